#include "oracle/direct/OraNetImage.h"

#include <cstring>

#include "oracle/client/OraOCINames.h"
#include "oracle/direct/OraNetBytes.h"
#include "oracle/direct/OraNetErrors.h"

namespace kw {

void TNetImageReader::Need(size_t count, int32_t error) const {
  if (count > size_ - position_) RaiseNetError(error);
}

void TNetImageReader::RaisePastEnd(TPastEnd what) {
  RaiseNetError(what == kNumberPastEnd ? pickle::errNumberPastEnd : pickle::errBytesPastEnd);
}

uint8_t TNetImageReader::PeekUB1() const {
  Need(1, pickle::errNumberPastEnd);
  return data_[position_];
}

uint16_t TNetImageReader::ReadUB2() {
  Need(2, pickle::errNumberPastEnd);
  uint16_t v = LoadBE16(data_ + position_);
  position_ += 2;
  return v;
}

uint32_t TNetImageReader::ReadUB4() {
  Need(4, pickle::errNumberPastEnd);
  uint32_t v = LoadBE32(data_ + position_);
  position_ += 4;
  return v;
}

TBytes TNetImageReader::ReadBytes(size_t count) {
  if (count == 0) return {};
  const uint8_t* p = Take(count);
  return TBytes(p, p + count);
}

void TNetImageReader::ReadBytesInto(uint8_t* target, size_t count) {
  const uint8_t* p = Take(count);
  if (count > 0) std::memcpy(target, p, count);
}

void TNetImageReader::Skip(size_t count) { Take(count); }

void TNetImageReader::Seek(size_t position) {
  if (position > size_) RaiseNetError(pickle::errNumberPastEnd);
  position_ = position;
}

uint8_t* TNetImageWriter::Reserve(size_t count) {
  size_t need = position_ + count;
  if (need > buffer_.size()) {
    size_t capacity = buffer_.empty() ? pickle::kInitialImageCapacity : buffer_.size();
    while (capacity < need) capacity *= 2;
    buffer_.resize(capacity);
  }
  uint8_t* p = buffer_.data() + position_;
  position_ = need;
  if (position_ > size_) size_ = position_;
  return p;
}

void TNetImageWriter::WriteUB1(uint8_t value) { *Reserve(1) = value; }
void TNetImageWriter::WriteUB2(uint16_t value) { StoreBE16(Reserve(2), value); }
void TNetImageWriter::WriteUB4(uint32_t value) { StoreBE32(Reserve(4), value); }

void TNetImageWriter::WriteBytes(const uint8_t* bytes, size_t count) {
  if (count == 0) return;
  std::memcpy(Reserve(count), bytes, count);
}

void TNetImageWriter::SetPosition(size_t position) {
  // Never beyond what was written.
  position_ = position <= size_ ? position : size_;
}

TBytes TNetImageWriter::CopyRange(size_t start, size_t count) const {
  if (start > size_ || count > size_ - start) RaiseNetError(pickle::errBytesPastEnd);
  return TBytes(buffer_.begin() + ptrdiff_t(start), buffer_.begin() + ptrdiff_t(start + count));
}

}  // namespace kw
