// Readers and writers of pickled images and type images: big-endian
// numbers and byte runs, every read bounded by the image.
#pragma once

#include <cstddef>
#include <cstdint>

#include "base/KwBytes.h"

namespace kw {

class TNetImageReader {
 public:
  TNetImageReader(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  explicit TNetImageReader(const TBytes& image) : TNetImageReader(image.data(), image.size()) {}
  // The reader does not hold the bytes: a temporary would be gone.
  explicit TNetImageReader(TBytes&&) = delete;

  // Numbers; a read past the end raises Net error 99.
  uint8_t ReadUB1() {
    if (position_ >= size_) RaisePastEnd(kNumberPastEnd);
    return data_[position_++];
  }
  uint8_t PeekUB1() const;
  uint16_t ReadUB2();
  uint32_t ReadUB4();
  // Byte runs; a run past the end raises Net error 17000.
  TBytes ReadBytes(size_t count);
  void ReadBytesInto(uint8_t* target, size_t count);
  void Skip(size_t count);
  // The next count bytes in place (bounded like ReadBytes).
  const uint8_t* Take(size_t count) {
    if (count > size_ - position_) RaisePastEnd(kBytesPastEnd);
    const uint8_t* p = data_ + position_;
    position_ += count;
    return p;
  }

  size_t Position() const { return position_; }
  // Moves to an absolute position; beyond the end raises Net error 99.
  void Seek(size_t position);
  size_t Size() const { return size_; }
  size_t Remaining() const { return size_ - position_; }

 private:
  enum TPastEnd { kNumberPastEnd, kBytesPastEnd };
  [[noreturn]] static void RaisePastEnd(TPastEnd what);
  void Need(size_t count, int32_t error) const;
  const uint8_t* data_;
  size_t size_;
  size_t position_ = 0;
};

class TNetImageWriter {
 public:
  explicit TNetImageWriter(size_t capacity = 1024) { buffer_.resize(capacity); }

  void WriteUB1(uint8_t value);
  void WriteUB2(uint16_t value);
  void WriteUB4(uint32_t value);
  void WriteBytes(const uint8_t* bytes, size_t count);
  void WriteByteArray(const TBytes& bytes) { WriteBytes(bytes.data(), bytes.size()); }

  size_t Position() const { return position_; }
  // Moving back (to patch a length) does not shrink the size.
  void SetPosition(size_t position);
  size_t Size() const { return size_; }
  TBytes GetBytes() const { return TBytes(buffer_.begin(), buffer_.begin() + ptrdiff_t(size_)); }
  TBytes CopyRange(size_t start, size_t count) const;

 private:
  uint8_t* Reserve(size_t count);
  TBytes buffer_;
  size_t position_ = 0;
  size_t size_ = 0;
};

}  // namespace kw
