/*
 * Edits text in place in one buffer, for char and char16_t. The text is the first length_
 * characters; an edit that needs space makes room first, then shifts the tail if there is one,
 * then adjusts length_. Making room may move the buffer, so pointers into it are taken afterwards.
 */
#include "base/CLRClasses.StringBuilder.h"

#include <algorithm>
#include <cstring>

#include "base/KwErrors.h"
#include "base/KwObjectList.h"

namespace kw {

template <class Char>
void BasicStringBuilder<Char>::SetLength(int32_t newLength) {
  if (newLength < 0) newLength = 0;
  if (Capacity() - length_ < newLength) GrowTo(newLength + length_ + Capacity() / 2);
  length_ = newLength;
}

template <class Char>
void BasicStringBuilder<Char>::AppendRange(const Char* data, int32_t count) {
  if (count <= 0) return;
  EnsureRoom(count);
  std::memmove(buffer_.data() + length_, data, static_cast<size_t>(count) * sizeof(Char));
  length_ += count;
}

template <class Char>
void BasicStringBuilder<Char>::AppendChar(Char c) {
  if (length_ >= Capacity()) GrowTo(Capacity() / 2 + length_ + 1);
  buffer_[static_cast<size_t>(length_++)] = c;
}

template <class Char>
void BasicStringBuilder<Char>::AppendRepeat(Char c, int32_t count) {
  if (count <= 0) return;
  Append(String(static_cast<size_t>(count), c));
}

template <class Char>
void BasicStringBuilder<Char>::Insert(int32_t index, View s) {
  // An index equal to the length appends. This test comes before the empty-text one, so a bad
  // index raises even with nothing to insert.
  if (index < 0 || index > length_) RaiseListIndexError(index);
  int32_t n = static_cast<int32_t>(s.size());
  if (n == 0) return;
  String copy(s);  // s may point into this builder
  EnsureRoom(n);
  Char* p = buffer_.data();
  std::memmove(p + index + n, p + index, static_cast<size_t>(length_ - index) * sizeof(Char));
  std::memcpy(p + index, copy.data(), static_cast<size_t>(n) * sizeof(Char));
  length_ += n;
}

template <class Char>
void BasicStringBuilder<Char>::Replace(View oldValue, View newValue) {
  const int32_t lo = static_cast<int32_t>(oldValue.size());
  const int32_t ln = static_cast<int32_t>(newValue.size());
  if (lo == 0) return;
  // Either view may point into the buffer that the loop rewrites.
  const String oldCopy(oldValue), newCopy(newValue);
  int32_t p = 0;
  while (p <= length_ - lo) {
    Char* buf = buffer_.data();
    if (std::memcmp(buf + p, oldCopy.data(), static_cast<size_t>(lo) * sizeof(Char)) != 0) {
      ++p;
      continue;
    }
    if (ln < lo) {
      std::memcpy(buf + p, newCopy.data(), static_cast<size_t>(ln) * sizeof(Char));
      std::memmove(buf + p + ln, buf + p + lo, static_cast<size_t>(length_ - p - lo) * sizeof(Char));
    } else if (ln > lo) {
      const int32_t extra = ln - lo;
      EnsureRoom(extra);
      buf = buffer_.data();
      // Only lo characters fit until the tail has moved; writing more would overwrite it.
      // Replacing "b" with "xyz" in "abc" puts x at 1, moves c from 2 to 4, then fills 2 and 3
      // with yz.
      std::memcpy(buf + p, newCopy.data(), static_cast<size_t>(lo) * sizeof(Char));
      std::memmove(buf + p + ln, buf + p + lo, static_cast<size_t>(length_ - p - lo) * sizeof(Char));
      std::memcpy(buf + p + lo, newCopy.data() + lo, static_cast<size_t>(extra) * sizeof(Char));
    } else {
      std::memcpy(buf + p, newCopy.data(), static_cast<size_t>(ln) * sizeof(Char));
    }
    length_ += ln - lo;
    // Steps over the new text, so it is not searched again and replacing "a" with "aa" comes to an
    // end.
    p += ln;
  }
}

// The member bodies are in this .cpp, so these members would not link for a character type not
// listed here.
template class BasicStringBuilder<char>;
template class BasicStringBuilder<char16_t>;

}  // namespace kw
