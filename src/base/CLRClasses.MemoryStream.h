// MemoryStream: a small growable in-memory byte stream (not a TStream).
#pragma once

#include <cstddef>
#include <cstdint>

#include "base/KwBytes.h"

namespace kw {

class MemoryStream {
 public:
  explicit MemoryStream(int32_t capacity = 0) : buffer_(capacity > 0 ? static_cast<size_t>(capacity) : 0) {}

  // Empties the buffer.
  void Close() noexcept;
  int32_t Length() const noexcept { return length_; }
  int32_t Position() const noexcept { return position_; }
  int32_t Capacity() const noexcept { return static_cast<int32_t>(buffer_.size()); }
  // Grows the buffer to the larger of N and 1.5 times its size when needed.
  void SetLength(int32_t n);
  // Extends the length first when N lies past it.
  void SetPosition(int32_t n);

  void Write(const TBytes& data, int32_t offset, int32_t count) { Write(data.data(), offset, count); }
  void Write(const void* data, int32_t offset, int32_t count);
  void WriteByte(uint8_t b) { Write(&b, 0, 1); }
  // Reads at most to the logical length; returns the bytes read.
  int32_t Read(TBytes& buffer, int32_t offset, int32_t count);
  int32_t Read(void* buffer, int32_t offset, int32_t count);
  // The byte at the position (then position + 1), or -1 past the length.
  int32_t ReadByte();
  // Origin 0: from the start, 1: from the position, 2: buffer size - Offset;
  // clamped to 0..buffer size.
  int32_t Seek(int32_t offset, int32_t origin);

  TBytes& GetBuffer() noexcept { return buffer_; }
  // A copy of the bytes before the position.
  TBytes ToArray() const;

 private:
  TBytes buffer_;
  int32_t position_ = 0;
  int32_t length_ = 0;
};

}  // namespace kw
