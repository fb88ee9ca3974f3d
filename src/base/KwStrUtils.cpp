/*
 * Provides byte-based string helpers for cutting, searching, unquoting and splitting text. The
 * functions keep no state and do not call each other. Counts and positions are in bytes, and
 * NextCharIndex alone looks at the C locale to step over a longer character. Counts of zero or
 * less give empty results, while the two functions that take a position to read from reject one
 * outside the text.
 */
#include "base/KwStrUtils.h"

#include <climits>
#include <cstdlib>
#include <cwchar>

#include "base/KwErrors.h"
#include "base/KwFormat.h"

namespace kw {

namespace {
constexpr const char* kStringIndexOutOfRange = "String index out of range (%d).  Must be >= %d and <= %d";
}

uint32_t GetCodePointAt(std::string_view s, int32_t index, int32_t& charLength) {
  if (index < 1 || static_cast<size_t>(index) > s.size())
    throw EArgumentOutOfRangeException(
        Format(kStringIndexOutOfRange, {index, 1, static_cast<unsigned long long>(s.size())}));
  charLength = 1;
  // The cast to uint8_t keeps bytes from 128 up from being sign-extended into huge values.
  return static_cast<uint8_t>(s[static_cast<size_t>(index - 1)]);
}

int32_t NextCharIndex(std::string_view s, int32_t index) {
  if (index < 1 || static_cast<size_t>(index) > s.size()) AssertionFailure("KwFunctions", 1536);
  if (MB_CUR_MAX > 1) {
    std::mbstate_t state{};
    size_t rest = s.size() - static_cast<size_t>(index - 1);
    size_t len = std::mbrlen(s.data() + index - 1, rest, &state);
    // -1 means an invalid sequence and -2 an incomplete one; both, like a NUL byte, fall through
    // to a step of one byte so that the caller still moves on. In a UTF-8 locale a two-byte
    // character at index 1 gives 3.
    if (len != static_cast<size_t>(-1) && len != static_cast<size_t>(-2) && len > 1) return index + static_cast<int32_t>(len);
  }
  return index + 1;
}

std::string LeftString(std::string_view s, int32_t n) {
  if (n <= 0) return {};
  return std::string(s.substr(0, static_cast<size_t>(n)));
}

std::string RightString(std::string_view s, int32_t n) {
  if (n <= 0) return {};
  size_t k = static_cast<size_t>(n);
  // Taking the whole text for a large n also keeps the subtraction from wrapping below zero.
  return std::string(k >= s.size() ? s : s.substr(s.size() - k));
}

// PosFrom("a", "banana", 3) searches from the first n and gives 4. An empty sub or an offset
// outside the text gives 0.
int32_t PosFrom(std::string_view sub, std::string_view s, int32_t offset) {
  if (sub.empty() || offset < 1 || static_cast<size_t>(offset) > s.size()) return 0;
  size_t p = s.find(sub, static_cast<size_t>(offset - 1));
  return p == std::string_view::npos ? 0 : static_cast<int32_t>(p + 1);
}

std::string TextBefore(std::string_view text, std::string_view delimiter) {
  // find would report an empty delimiter at position 0 and so return nothing; it is treated as not
  // found, which gives the whole text.
  size_t p = delimiter.empty() ? std::string_view::npos : text.find(delimiter);
  return std::string(p == std::string_view::npos ? text : text.substr(0, p));
}

// A text that does not begin with the quote comes back unchanged. Inside, a doubled quote becomes
// one, and a single quote ends the value.
std::string DequoteString(std::string_view s, char quote) {
  if (s.empty() || s[0] != quote) return std::string(s);
  std::string copied;
  size_t i = 1;
  while (i < s.size()) {
    if (s[i] == quote) {
      if (i + 1 < s.size() && s[i + 1] == quote) {
        copied += quote;
        i += 2;
        continue;
      }
      if (i + 1 < s.size()) return copied;  // text follows the closing quote: dropped
      break;
    }
    copied += s[i++];
  }
  // A text that breaks off without a closing quote, such as 'abc, is returned whole, with its
  // opening quote.
  return s.back() == quote ? copied : std::string(s);
}

int32_t IndexOfString(std::string_view s, const std::vector<std::string>& values) {
  for (size_t i = 0; i < values.size(); ++i)
    if (values[i] == s) return static_cast<int32_t>(i);
  return -1;
}

void FillString(std::string& s, char c, int32_t count) { s.assign(count > 0 ? static_cast<size_t>(count) : 0, c); }

void FillWideString(std::u16string& w, char16_t c, int32_t count) {
  w.assign(count > 0 ? static_cast<size_t>(count) : 0, c);
}

// Each byte of delimiters separates on its own, and neighbouring delimiters give empty parts:
// "a,b;;c" with ",;" gives "a", "b", "" and "c". A delimiter at the end adds a last empty part.
std::vector<std::string> SplitString(std::string_view s, std::string_view delimiters) {
  std::vector<std::string> parts;
  if (s.empty()) return parts;
  size_t start = 0;
  for (size_t i = 0; i < s.size(); ++i) {
    if (delimiters.find(s[i]) != std::string_view::npos) {
      parts.emplace_back(s.substr(start, i - start));
      start = i + 1;
    }
  }
  parts.emplace_back(s.substr(start));
  return parts;
}

// The lowest bit of a byte comes first: n = 10 tests bit 2 of byte 1.
bool IsByteInSet(uint8_t n, const uint8_t* set) { return (set[n / 8] >> (n % 8)) & 1; }

bool CharInString(char c, std::string_view s) { return s.find(c) != std::string_view::npos; }

int32_t StringLength(const std::string& s) { return static_cast<int32_t>(s.size()); }

// Growing pads the text with NUL bytes.
void SetStringLength(std::string& s, int32_t n) { s.resize(n > 0 ? static_cast<size_t>(n) : 0); }

}  // namespace kw
