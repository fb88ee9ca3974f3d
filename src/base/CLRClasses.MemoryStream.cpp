/*
 * Keeps a byte buffer with two marks: position_, where reads and writes take place, and length_,
 * the logical end. The buffer's size is the capacity. Writing pushes the length out through
 * SetLength, while Seek is bounded by the capacity and may leave the position past the length.
 */
#include "base/CLRClasses.MemoryStream.h"

#include <algorithm>
#include <cstring>

namespace kw {

void MemoryStream::Close() noexcept {
  buffer_.clear();
  buffer_.shrink_to_fit();
  position_ = 0;
  length_ = 0;
}

void MemoryStream::SetLength(int32_t n) {
  if (n < 0) n = 0;
  // Growing by half keeps repeated small writes cheap: at capacity 100, a length of 101 gives 150
  // bytes and a length of 400 gives 400.
  if (Capacity() < n) buffer_.resize(static_cast<size_t>(std::max(n, Capacity() + Capacity() / 2)));
  length_ = n;
}

void MemoryStream::SetPosition(int32_t n) {
  if (length_ < n) SetLength(n);
  position_ = n;
}

void MemoryStream::Write(const void* data, int32_t offset, int32_t count) {
  if (count <= 0 || position_ < 0) return;
  if (length_ < position_ + count) SetLength(position_ + count);
  std::memcpy(buffer_.data() + position_, static_cast<const uint8_t*>(data) + offset, static_cast<size_t>(count));
  position_ += count;
}

int32_t MemoryStream::Read(TBytes& buffer, int32_t offset, int32_t count) { return Read(buffer.data(), offset, count); }

int32_t MemoryStream::Read(void* buffer, int32_t offset, int32_t count) {
  if (position_ < 0 || count <= 0) return 0;
  // Turns negative when Seek left the position past the length, hence the second test.
  count = std::min(count, length_ - position_);
  if (count <= 0) return 0;
  std::memcpy(static_cast<uint8_t*>(buffer) + offset, buffer_.data() + position_, static_cast<size_t>(count));
  position_ += count;
  return count;
}

int32_t MemoryStream::ReadByte() {
  if (position_ < 0 || position_ >= length_) return -1;
  return buffer_[static_cast<size_t>(position_++)];
}

int32_t MemoryStream::Seek(int32_t offset, int32_t origin) {
  int64_t p = origin == 0 ? offset : origin == 1 ? static_cast<int64_t>(position_) + offset
                                                 : static_cast<int64_t>(Capacity()) - offset;
  position_ = static_cast<int32_t>(std::clamp<int64_t>(p, 0, Capacity()));
  return position_;
}

TBytes MemoryStream::ToArray() const {
  // After writing 10 bytes and seeking to 4, the copy has 4 bytes.
  size_t n = static_cast<size_t>(std::clamp(position_, 0, Capacity()));
  return TBytes(buffer_.begin(), buffer_.begin() + static_cast<std::ptrdiff_t>(n));
}

}  // namespace kw
