/*
 * Measures text without changing it. Cut lengths look only at the characters just before the
 * limit, and blank trimming walks back from the end. Lengths count bytes for char text and 16-bit
 * units for char16_t text.
 */
#include "memdata/MemData.Text.h"

#include <cstring>

#include "base/KwUtf.h"

namespace kw::memdata_detail {

namespace {

int32_t IncompleteTail(const char* s, size_t n) {
  // Only the last six bytes are looked at, so the count fits in int32_t.
  size_t from = n > 6 ? n - 6 : 0;
  return Utf8IncompleteTailLength(reinterpret_cast<const uint8_t*>(s + from), static_cast<int32_t>(n - from));
}

}  // namespace

size_t Utf8CutLength(const char* s, size_t len, size_t maxBytes) {
  if (len <= maxBytes) return len;
  return maxBytes - static_cast<size_t>(IncompleteTail(s, maxBytes));
}

size_t Utf8CompleteLength(const char* s, size_t n) { return n - static_cast<size_t>(IncompleteTail(s, n)); }

size_t Utf16CutLength(const char16_t* s, size_t len, size_t maxUnits) {
  if (len <= maxUnits) return len;
  if (maxUnits > 0) {
    char16_t last;
    // Copied by bytes because s may be unaligned. A high surrogate as the last kept unit would
    // lose its partner, so a limit of 5 then gives 4.
    std::memcpy(&last, s + (maxUnits - 1), 2);
    if (last >= 0xD800 && last <= 0xDBFF) return maxUnits - 1;
  }
  return maxUnits;
}

size_t TrimmedLength(const char* s, size_t len) {
  while (len > 0 && (s[len - 1] == ' ' || s[len - 1] == 0)) --len;
  return len;
}

size_t TrimmedLengthW(const char16_t* s, size_t len) {
  while (len > 0) {
    char16_t c;
    std::memcpy(&c, s + (len - 1), 2);
    if (c != u' ' && c != 0) break;
    --len;
  }
  return len;
}

}  // namespace kw::memdata_detail
