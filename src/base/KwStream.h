// TStream: the byte-stream interface of files and memory (read, write,
// seek, size), with a file stream over a POSIX descriptor and a stream
// over a byte array.
#pragma once

#include <cstdint>
#include <string>

#include "base/KwBytes.h"

namespace kw {

enum class TSeekOrigin { soBeginning, soCurrent, soEnd };

// Open modes of TFileStream (share flags are accepted and ignored).
inline constexpr uint16_t fmCreate = 0xFF00;
inline constexpr uint16_t fmOpenRead = 0x0000;
inline constexpr uint16_t fmOpenWrite = 0x0001;
inline constexpr uint16_t fmOpenReadWrite = 0x0002;
inline constexpr uint16_t fmShareDenyNone = 0x0040;

class TStream {
 public:
  TStream() = default;
  TStream(const TStream&) = delete;
  TStream& operator=(const TStream&) = delete;
  virtual ~TStream() = default;

  // Bytes read (0 at the end) / written.
  virtual int32_t Read(void* buffer, int32_t count) = 0;
  virtual int32_t Write(const void* buffer, int32_t count) = 0;
  virtual int64_t Seek(int64_t offset, TSeekOrigin origin) = 0;
  virtual void SetSize(int64_t newSize) = 0;
  virtual int64_t GetSize();

  int64_t Position() { return Seek(0, TSeekOrigin::soCurrent); }
  void SetPosition(int64_t position) { Seek(position, TSeekOrigin::soBeginning); }
  int64_t Size() { return GetSize(); }

  // Exactly Count bytes or EReadError / EWriteError.
  void ReadBuffer(void* buffer, int32_t count);
  void WriteBuffer(const void* buffer, int32_t count);
};

// A file opened by name. Open failures raise EFOpenError / EFCreateError;
// system read and write errors raise EReadError / EWriteError.
class TFileStream : public TStream {
 public:
  TFileStream(const std::string& fileName, uint16_t mode, uint32_t rights = 0666);
  ~TFileStream() override;

  const std::string& FileName() const noexcept { return fileName_; }
  int Handle() const noexcept { return fd_; }

  int32_t Read(void* buffer, int32_t count) override;
  int32_t Write(const void* buffer, int32_t count) override;
  int64_t Seek(int64_t offset, TSeekOrigin origin) override;
  // Seeks to NewSize (through the virtual Seek), then cuts or extends.
  void SetSize(int64_t newSize) override;

 private:
  std::string fileName_;
  int fd_ = -1;
};

// A stream over an owned, growable byte array.
class TBytesStream : public TStream {
 public:
  TBytesStream() = default;
  explicit TBytesStream(TBytes bytes) : bytes_(std::move(bytes)) {}

  const TBytes& Bytes() const noexcept { return bytes_; }
  int32_t Read(void* buffer, int32_t count) override;
  int32_t Write(const void* buffer, int32_t count) override;
  int64_t Seek(int64_t offset, TSeekOrigin origin) override;
  void SetSize(int64_t newSize) override;
  int64_t GetSize() override { return static_cast<int64_t>(bytes_.size()); }

 private:
  TBytes bytes_;
  int64_t position_ = 0;
};

}  // namespace kw
