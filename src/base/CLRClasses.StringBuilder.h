// Growable 8-bit and UTF-16 text buffers. Growth is geometric (by at least
// half the capacity); ToString makes the one final copy. Indices are 0-based.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kw {

template <class Char>
class BasicStringBuilder {
 public:
  using String = std::basic_string<Char>;
  using View = std::basic_string_view<Char>;

  explicit BasicStringBuilder(int32_t capacity = 16) : buffer_(capacity > 0 ? static_cast<size_t>(capacity) : 0) {}
  BasicStringBuilder(View s, int32_t capacity) : BasicStringBuilder(capacity) { Append(s); }

  int32_t Capacity() const noexcept { return static_cast<int32_t>(buffer_.size()); }
  int32_t Length() const noexcept { return length_; }
  // Grows when needed; characters between the old and new length keep what
  // the buffer holds there.
  void SetLength(int32_t newLength);
  // The character at Index, or 0 outside 0..Capacity-1.
  Char GetChar(int32_t index) const noexcept {
    return (index < 0 || index >= Capacity()) ? Char(0) : buffer_[static_cast<size_t>(index)];
  }

  void Append(View s) { AppendRange(s.data(), static_cast<int32_t>(s.size())); }
  void AppendRange(const Char* data, int32_t count);
  template <class Elem>
  void AppendRange(const std::vector<Elem>& data, int32_t offset, int32_t count) {
    static_assert(sizeof(Elem) == sizeof(Char));
    if (count <= 0) return;
    AppendRange(reinterpret_cast<const Char*>(data.data() + offset), count);
  }
  void AppendChar(Char c);
  void AppendRepeat(Char c, int32_t count);
  void AppendBuilder(const BasicStringBuilder* other) {
    if (other && other->length_ > 0) AppendRange(other->buffer_.data(), other->length_);
  }
  // Index must lie in 0..Length.
  void Insert(int32_t index, View s);
  // Every occurrence, left to right; replaced text is not searched again.
  void Replace(View oldValue, View newValue);
  String ToString() const { return String(buffer_.data(), static_cast<size_t>(length_)); }

 private:
  void GrowTo(int32_t size) {
    if (size > Capacity()) buffer_.resize(static_cast<size_t>(size));
  }
  // Room for `extra` more characters: grows to extra + Length + Capacity / 2.
  void EnsureRoom(int32_t extra) {
    if (Capacity() - length_ < extra) GrowTo(extra + length_ + Capacity() / 2);
  }

  std::vector<Char> buffer_;
  int32_t length_ = 0;
};

using AnsiStringBuilder = BasicStringBuilder<char>;
using WideStringBuilder = BasicStringBuilder<char16_t>;

extern template class BasicStringBuilder<char>;
extern template class BasicStringBuilder<char16_t>;

}  // namespace kw
