// TBufferedFileStream: a file stream that keeps one window of the file in
// memory, so that small reads and writes cost few system calls. Reads and
// writes of BufferSize bytes or more go straight to the file.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "base/KwStream.h"

namespace kw {

class TBufferedFileStream : public TFileStream {
 public:
  TBufferedFileStream(const std::string& fileName, uint16_t mode, int32_t bufferSize = 32768);
  TBufferedFileStream(const std::string& fileName, uint16_t mode, uint32_t rights, int32_t bufferSize);
  // Writes back a dirty buffer; an error there is lost: call Flush first to
  // see it.
  ~TBufferedFileStream() override;

  // Writes back a dirty buffer.
  void Flush() { SyncBuffer(false); }

  int32_t Read(void* buffer, int32_t count) override;
  int32_t Write(const void* buffer, int32_t count) override;
  // Moves the logical position only; seeking never reads.
  int64_t Seek(int64_t offset, TSeekOrigin origin) override;
  void SetSize(int64_t newSize) override;

  int32_t BufferSize() const noexcept { return bufferSize_; }

 protected:
  // Writes back a dirty buffer; then either refills the window from the
  // position or leaves it empty there.
  void SyncBuffer(bool refill);

 private:
  int64_t position_ = 0;
  int64_t bufStart_ = 0;
  int64_t bufEnd_ = 0;
  int32_t bufferSize_;
  std::unique_ptr<uint8_t[]> buffer_;
  bool dirty_ = false;
  bool buffered_ = true;
  bool readable_;
};

}  // namespace kw
