/*
 * Low-level helpers for date values, raw memory, blank trimming, collation and hexadecimal text.
 * Dates are doubles counting days, with the time of day as the fraction. The comparisons all lead
 * to one path: byte strings are converted to UTF-16, then to wide characters, and CollateWide
 * orders them by the current C locale. The buffer functions work on plain pointers and counts
 * without knowing the buffer's size, so the caller must provide enough room.
 */
#include "base/KwMemUtils.h"

#include <algorithm>
#include <cstring>
#include <cwchar>
#include <cwctype>

#include "base/CLRClasses.Encoding.h"
#include "base/CLRClasses.Marshal.h"
#include "base/KwErrors.h"
#include "base/KwFormat.h"
#include "base/KwFunctions.Guid.h"
#include "base/KwUtf.h"

namespace kw {

namespace {

constexpr const char* kInvalidTimeStamp = "'%d.%d' is not a valid timestamp";
constexpr const char* kInvalidDateEncode = "Invalid argument to date encode";

constexpr int32_t kMSecsPerDay = 86400000;
constexpr int32_t kDateDelta = 693594;

// NUL counts as a blank, so padding of either kind is trimmed from fixed-length fields.
inline bool IsBlank(char16_t c) { return c == 32 || c == 0; }

// UTF-16 -> wide characters (lone surrogates kept as their unit values).
std::wstring ToWide(std::u16string_view s, bool upper) {
  std::wstring w;
  w.reserve(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    char32_t c = s[i];
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < s.size() && s[i + 1] >= 0xDC00 && s[i + 1] <= 0xDFFF) {
      // Joins a surrogate pair into one code point: D83D DE00 gives 0x10000 + 0xF400 + 0x200 =
      // 0x1F600.
      c = 0x10000 + ((c - 0xD800) << 10) + (s[i + 1] - 0xDC00);
      ++i;
    }
    wchar_t wc = static_cast<wchar_t>(c);
    w += upper ? static_cast<wchar_t>(std::towupper(static_cast<wint_t>(wc))) : wc;
  }
  return w;
}

// Collates two wide texts of known length, NUL characters included: the
// NUL-separated pieces are collated in turn.
int CollateWide(const std::wstring& a, const std::wstring& b) {
  size_t i = 0, j = 0;
  for (;;) {
    // wcscoll stops at the first NUL, so each call compares one piece. Pieces that collate as
    // equal may differ in length, which is why the two positions advance separately.
    int c = std::wcscoll(a.c_str() + i, b.c_str() + j);
    if (c != 0) return c < 0 ? -1 : 1;
    size_t la = std::wcslen(a.c_str() + i), lb = std::wcslen(b.c_str() + j);
    i += la;
    j += lb;
    bool endA = i >= a.size(), endB = j >= b.size();
    // The text that runs out of pieces first sorts first: "a" comes before "a", NUL, "b".
    if (endA || endB) return endA == endB ? 0 : (endA ? -1 : 1);
    ++i;  // past the NUL
    ++j;
  }
}

// Count is in 16-bit units, not bytes. Copying with memcpy also allows p to be unaligned.
std::u16string UnitsAt(const void* p, int32_t count) {
  std::u16string s(count > 0 ? static_cast<size_t>(count) : 0, u'\0');
  if (!s.empty()) std::memcpy(s.data(), p, s.size() * 2);
  return s;
}

template <class Char>
int32_t HexToBytes(const Char* source, void* dest, int32_t count) {
  auto* out = static_cast<uint8_t*>(dest);
  auto value = [](Char c, bool& ok) -> int {
    uint32_t u = static_cast<uint32_t>(c);
    // Where char is signed, a byte above 127 would widen to a huge value; the mask keeps it within
    // 0..255.
    if constexpr (sizeof(Char) == 1) u &= 0xFF;
    if (u < '0' || u > 'f') {
      ok = false;
      return 0;
    }
    if (u <= '9') return static_cast<int>(u - '0');
    if (u >= 'A' && u <= 'F') return static_cast<int>(u - 'A' + 10);
    if (u >= 'a' && u <= 'f') return static_cast<int>(u - 'a' + 10);
    return 0;
  };
  int32_t n = 0;
  for (; n < count; ++n) {
    bool ok = true;
    int hi = value(source[2 * n], ok);
    if (!ok) break;
    int lo = value(source[2 * n + 1], ok);
    if (!ok) break;
    // A byte is stored only once both digits have been accepted, so the result counts whole bytes:
    // "4A7" followed by NUL stores 0x4A and returns 1.
    out[n] = static_cast<uint8_t>(hi << 4 | lo);
  }
  return n;
}

constexpr char kHex[] = "0123456789ABCDEF";

}  // namespace

// ---- time and date ----

double ConvertTimeStampToDateTime(const TTimeStamp& timeStamp) {
  return ConvertTimeStampToDateTime(timeStamp.Date, timeStamp.Time);
}

double ConvertTimeStampToDateTime(int32_t date, int32_t time) {
  if (time < 0 || date <= 0) throw EConvertError(Format(kInvalidTimeStamp, {date, time}));
  double d = static_cast<double>(date - kDateDelta);
  double f = static_cast<double>(time) / kMSecsPerDay;
  // The fraction always points away from zero, so before day 0 it is subtracted: day -1 at 06:00
  // is -1.25, not -0.75.
  return d >= 0 ? d + f : d - f;
}

bool TryEncodeDateValue(uint16_t year, uint16_t month, uint16_t day, double& date) {
  // The order matters, as DaysInMonth is asked only about a year and month already known to be in
  // range.
  if (year < 1 || year > 9999 || month < 1 || month > 12 || day < 1 || day > DaysInMonth(year, month)) return false;
  int32_t n = day;
  for (int m = 1; m < month; ++m) n += DaysInMonth(year, m);
  int32_t y = year - 1;
  // Counts the days of all full years with their leap days, then the days of this year. For 30
  // December 1899 this is 692770 + 474 - 18 + 4 + 364 = 693594, so that date is day 0.
  date = static_cast<double>(y * 365 + y / 4 - y / 100 + y / 400 + n - kDateDelta);
  return true;
}

bool TryEncodeTimeValue(uint16_t hour, uint16_t minute, uint16_t second, uint16_t millisecond, double& time) {
  if (hour > 23 || minute >= 60 || second >= 60 || millisecond >= 1000) return false;
  // The sum is in milliseconds, so 06:00 gives 21600000 / 86400000 = 0.25.
  time = (hour * 3600000.0 + minute * 60000.0 + second * 1000.0 + millisecond) / kMSecsPerDay;
  return true;
}

bool TryEncodeDateTimeValue(uint16_t year, uint16_t month, uint16_t day, uint16_t hour, uint16_t minute,
                            uint16_t second, uint16_t millisecond, double& dateTime) {
  double date, time;
  if (!TryEncodeDateValue(year, month, day, date) || !TryEncodeTimeValue(hour, minute, second, millisecond, time))
    return false;
  dateTime = date >= 0 ? date + time : date - time;
  return true;
}

double EncodeDateTimeValue(uint16_t year, uint16_t month, uint16_t day, uint16_t hour, uint16_t minute,
                           uint16_t second, uint16_t millisecond) {
  double value;
  if (!TryEncodeDateTimeValue(year, month, day, hour, minute, second, millisecond, value))
    throw EConvertError(kInvalidDateEncode);
  return value;
}

// ---- bytes, strings and arrays ----

void MoveBytes(const void* source, void* dest, int32_t count) {
  // memmove allows source and dest to overlap.
  if (count > 0) std::memmove(dest, source, static_cast<size_t>(count));
}

// When count exceeds the text and its NUL, the remaining bytes of dest keep their old content.
void CopyStringBytes(const std::string& text, void* dest, int32_t count) {
  // c_str() holds the terminating NUL, so an empty string reads as one NUL
  if (count > 0) std::memcpy(dest, text.c_str(), std::min(static_cast<size_t>(count), text.size() + 1));
}

void CopyBufferBytes(const char* source, void* dest, int32_t count) {
  if (count <= 0) return;
  // A null source reads as an empty string: one NUL is written and the rest of dest is left alone.
  if (!source) {
    static_cast<char*>(dest)[0] = '\0';
    return;
  }
  std::memcpy(dest, source, static_cast<size_t>(count));
}

void BytesFromBuffer(TBytes& bytes, const void* source, int32_t count) {
  bytes.resize(count > 0 ? static_cast<size_t>(count) : 0);
  if (count > 0) std::memcpy(bytes.data(), source, static_cast<size_t>(count));
}

void BytesFromZString(TBytes& bytes, const char* source, int32_t length) {
  // Length excludes the terminating NUL, which is copied too, so source must have length + 1
  // readable bytes.
  size_t n = static_cast<size_t>(length > 0 ? length : 0) + 1;
  bytes.resize(n);
  std::memcpy(bytes.data(), source, n);
}

void FillBytes(void* dest, int32_t count, uint8_t value) {
  if (count > 0) std::memset(dest, value, static_cast<size_t>(count));
}

// Source and dest may be the same array. Neither index is checked and dest does not grow, so both
// ranges must already lie inside their arrays.
void CopyByteArray(const TBytes& source, int32_t sourceIndex, TBytes& dest, int32_t destIndex, int32_t count) {
  if (count > 0) std::memmove(dest.data() + destIndex, source.data() + sourceIndex, static_cast<size_t>(count));
}

int32_t WideStrLength(const char16_t* p) {
  if (!p) return 0;
  int32_t n = 0;
  while (p[n]) ++n;
  return n;
}

// ---- trimming ----

int32_t TrimTrailingBlanks(char* buffer, int32_t length) {
  int32_t n = length;
  while (n > 0 && IsBlank(static_cast<unsigned char>(buffer[n - 1]))) --n;
  // If nothing is trimmed, the NUL lands at buffer[length], so the buffer needs room for one
  // character more than length.
  buffer[n] = '\0';
  return n;
}

void TrimTrailingBlanksToString(std::string& text, const char* buffer, int32_t length) {
  // A length of -1 means that buffer ends with a NUL and is to be measured here.
  if (length == -1) length = static_cast<int32_t>(std::strlen(buffer));
  int32_t n = length;
  while (n > 0 && IsBlank(static_cast<unsigned char>(buffer[n - 1]))) --n;
  if (n > 0) text.assign(buffer, static_cast<size_t>(n));
}

int32_t TrimTrailingBlanksWide(char16_t* buffer, int32_t length) {
  int32_t n = length;
  while (n > 0 && IsBlank(buffer[n - 1])) --n;
  buffer[n] = 0;
  return n;
}

void TrimTrailingBlanksToWideString(std::u16string& text, const char16_t* buffer, int32_t length) {
  if (length == -1) length = WideStrLength(buffer);
  int32_t n = length;
  while (n > 0 && IsBlank(buffer[n - 1])) --n;
  if (n > 0) text.assign(buffer, static_cast<size_t>(n));
}

// ---- comparisons ----

int CompareWideBytes(const void* p1, const void* p2, int32_t count) {
  return WideCompareCase(UnitsAt(p1, count), UnitsAt(p2, count));
}

int CompareWideBytesNoCase(const void* p1, const void* p2, int32_t count) {
  return WideCompareNoCase(UnitsAt(p1, count), UnitsAt(p2, count));
}

int WideCompareCase(std::u16string_view s1, std::u16string_view s2) {
  return CollateWide(ToWide(s1, false), ToWide(s2, false));
}

int WideCompareNoCase(std::u16string_view s1, std::u16string_view s2) {
  return CollateWide(ToWide(s1, true), ToWide(s2, true));
}

// Null pointers are compared as empty strings, so null and "" are equal.
int StrCompLocale(const char* s1, const char* s2) {
  return CompareStrLocale(s1 ? std::string_view(s1) : std::string_view(), s2 ? std::string_view(s2) : std::string_view());
}

int StrICompLocale(const char* s1, const char* s2) {
  return CompareTextLocale(s1 ? std::string_view(s1) : std::string_view(), s2 ? std::string_view(s2) : std::string_view());
}

int CompareStrLocale(std::string_view s1, std::string_view s2) {
  return WideCompareCase(ConvertAnsiToWide(s1), ConvertAnsiToWide(s2));
}

int CompareTextLocale(std::string_view s1, std::string_view s2) {
  return WideCompareNoCase(ConvertAnsiToWide(s1), ConvertAnsiToWide(s2));
}

// ---- hexadecimal ----

void BytesToHexAnsi(const void* source, char* dest, int32_t count) {
  const auto* s = static_cast<const uint8_t*>(source);
  for (int32_t i = 0; i < count; ++i) {
    dest[2 * i] = kHex[s[i] >> 4];
    dest[2 * i + 1] = kHex[s[i] & 15];
  }
}

void BytesToHexWide(const void* source, char16_t* dest, int32_t count) {
  const auto* s = static_cast<const uint8_t*>(source);
  for (int32_t i = 0; i < count; ++i) {
    dest[2 * i] = static_cast<char16_t>(kHex[s[i] >> 4]);
    dest[2 * i + 1] = static_cast<char16_t>(kHex[s[i] & 15]);
  }
}

int32_t HexToBytesAnsi(const char* source, void* dest, int32_t count) { return HexToBytes(source, dest, count); }

int32_t HexToBytesWide(const char16_t* source, void* dest, int32_t count) { return HexToBytes(source, dest, count); }

// ---- further helpers ----

bool GuidsEqual(const TGUID& g1, const TGUID& g2) { return std::memcmp(&g1, &g2, sizeof(TGUID)) == 0; }

void BytesFromChars(TBytes& bytes, const char16_t* p, int32_t count) {
  bytes = Encoding::Default()->GetBytes(std::u16string(p, count > 0 ? static_cast<size_t>(count) : 0));
}

// The block is to be released with FreePointerBlock, which goes back to the same allocator.
void* AllocPointerBlock() { return Marshal::AllocHGlobal(8); }

void FreePointerBlock(void* p) { Marshal::FreeHGlobal(p); }

char16_t* WideStrCopyChars(char16_t* dest, const char16_t* source) {
  for (size_t i = 0; source[i]; ++i) dest[i] = source[i];
  return dest;
}

char16_t* WideStrLCopy(char16_t* dest, const char16_t* source, int32_t count) {
  int32_t i = 0;
  for (; i < count && source[i]; ++i) dest[i] = source[i];
  // The terminator comes on top of the count copied, so dest needs room for count + 1 units.
  dest[i] = 0;
  return dest;
}

}  // namespace kw
