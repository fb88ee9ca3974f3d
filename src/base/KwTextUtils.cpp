/*
 * Builds new strings from views for trimming, ASCII case changes, hexadecimal output and
 * replacement, leaving the input untouched. The functions share no state, and bytes from 0x80 up
 * pass through the trimming and case functions unchanged.
 */
#include "base/KwTextUtils.h"

#include "base/KwNameValueLists.h"

namespace kw {

namespace {
// Where char is signed, bytes from 0x80 up would be negative without the cast and would be trimmed
// as blanks.
inline bool IsSpaceOrControl(char c) { return static_cast<unsigned char>(c) <= 32; }
}  // namespace

std::string Trim(std::string_view s) {
  size_t b = 0, e = s.size();
  while (b < e && IsSpaceOrControl(s[b])) ++b;
  while (e > b && IsSpaceOrControl(s[e - 1])) --e;
  return std::string(s.substr(b, e - b));
}

std::string TrimLeft(std::string_view s) {
  size_t b = 0;
  while (b < s.size() && IsSpaceOrControl(s[b])) ++b;
  return std::string(s.substr(b));
}

std::string TrimRight(std::string_view s) {
  size_t e = s.size();
  while (e > 0 && IsSpaceOrControl(s[e - 1])) --e;
  return std::string(s.substr(0, e));
}

int CompareText(std::string_view a, std::string_view b) noexcept {
  int c = CompareNamesNoCase(a, b);
  return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

std::string UpperCase(std::string_view s) {
  std::string r(s);
  for (char& c : r)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
  return r;
}

std::string LowerCase(std::string_view s) {
  std::string r(s);
  for (char& c : r)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  return r;
}

std::string IntToHex(uint64_t value, int digits) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string r;
  // The body runs before the test, so 0 still gives one digit. 0x1F with four digits grows as "F",
  // "1F" and is then padded to "001F".
  do {
    r.insert(r.begin(), kHex[value & 15]);
    value >>= 4;
  } while (value != 0);
  if (digits > static_cast<int>(r.size())) r.insert(0, static_cast<size_t>(digits) - r.size(), '0');
  return r;
}

std::string StringReplaceAll(std::string_view s, std::string_view oldPattern, std::string_view newPattern) {
  // An empty pattern would match at pos without advancing it, and the loop would not end.
  if (oldPattern.empty()) return std::string(s);
  std::string r;
  r.reserve(s.size());
  size_t pos = 0;
  for (;;) {
    size_t hit = s.find(oldPattern, pos);
    if (hit == std::string_view::npos) break;
    r.append(s.substr(pos, hit - pos));
    r.append(newPattern);
    // Continues behind the match, so inserted text is not searched again: "aa" to "b" turns "aaa"
    // into "ba".
    pos = hit + oldPattern.size();
  }
  r.append(s.substr(pos));
  return r;
}

}  // namespace kw
