/*
 * Converts text between UTF-16, UTF-8 and the current language encoding, and swaps the byte order
 * of 16-bit units. DecodeOne and NextWide each read one character, PutUnits and PutUtf8 each write
 * one, and the loops around them track position and room. Malformed input passes between these
 * halves as kBad, which becomes '?' in UTF-16 but nothing in UTF-8. The buffer functions write no
 * terminator.
 */
#include "base/KwUtf.h"

#include <cstring>

#include "base/CLRClasses.Encoding.h"
#include "base/KwCodePage.h"

namespace kw {

namespace {

// Lies above 0x10FFFF, so it cannot collide with a decoded character.
constexpr char32_t kBad = 0xFFFFFFFF;

// Decodes one character at p[0..n); returns its code point or kBad (one '?')
// and sets len to the bytes it takes.
char32_t DecodeOne(const uint8_t* p, size_t n, size_t& len) {
  uint8_t b = p[0];
  len = 1;
  if (b < 0x80) return b;
  if (b < 0xC0 || b >= 0xFE) return kBad;  // stray continuation byte, 0xFE, 0xFF
  size_t want = b >= 0xFC ? 6 : b >= 0xF8 ? 5 : b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : 2;
  size_t have = 1;
  while (have < want && have < n && (p[have] & 0xC0) == 0x80) ++have;
  // A broken sequence is consumed as far as it fits the pattern, giving one '?' for the whole: E2
  // 82 41 takes two bytes, and 41 is then read as 'A'.
  len = have;
  if (have < want || want > 4) return kBad;  // incomplete, or a five/six-byte form
  // The shift leaves only the payload bits of the lead byte. For E2 82 AC the value goes 0x02,
  // 0x82, 0x20AC.
  char32_t cp = b & (0x7F >> want);
  for (size_t i = 1; i < want; ++i) cp = (cp << 6) | (p[i] & 0x3F);
  // Refuses overlong forms, encoded surrogates and values above 0x10FFFF. C0 80 would decode to 0
  // but gives kBad.
  switch (want) {
    case 2: return cp < 0x80 ? kBad : cp;
    case 3: return (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF)) ? kBad : cp;
    default: return (cp < 0x10000 || cp > 0x10FFFF) ? kBad : cp;
  }
}

// kBad is numerically above 0x10000, so it needs its own test to count as the single '?' that
// PutUnits writes. The two must agree, because callers check room with this count.
size_t UnitsOf(char32_t cp) { return cp != kBad && cp >= 0x10000 ? 2 : 1; }

void PutUnits(char16_t* out, char32_t cp) {
  if (cp == kBad) {
    out[0] = u'?';
  } else if (cp >= 0x10000) {
    // U+1F600 leaves 0xF600, whose upper ten bits give D83D and lower ten DE00.
    cp -= 0x10000;
    out[0] = static_cast<char16_t>(0xD800 + (cp >> 10));
    out[1] = static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
  } else {
    out[0] = static_cast<char16_t>(cp);
  }
}

// Next UTF-16 character at w[i..n): code point, or kBad for a lone surrogate.
char32_t NextWide(const char16_t* w, size_t n, size_t& i) {
  char16_t u = w[i++];
  if (u < 0xD800 || u > 0xDFFF) return u;
  // The second unit is consumed only if it completes the pair. After a lone high surrogate, the
  // next unit is left for the following call.
  if (u <= 0xDBFF && i < n && w[i] >= 0xDC00 && w[i] <= 0xDFFF) {
    char32_t cp = 0x10000 + ((static_cast<char32_t>(u) - 0xD800) << 10) + (w[i] - 0xDC00);
    ++i;
    return cp;
  }
  return kBad;
}

// Writes the UTF-8 form of cp (nothing for kBad); returns its length.
size_t PutUtf8(uint8_t* out, char32_t cp) {
  if (cp == kBad) return 0;
  if (cp < 0x80) {
    out[0] = static_cast<uint8_t>(cp);
    return 1;
  }
  if (cp < 0x800) {
    out[0] = static_cast<uint8_t>(0xC0 | (cp >> 6));
    out[1] = static_cast<uint8_t>(0x80 | (cp & 0x3F));
    return 2;
  }
  if (cp < 0x10000) {
    out[0] = static_cast<uint8_t>(0xE0 | (cp >> 12));
    out[1] = static_cast<uint8_t>(0x80 | ((cp >> 6) & 0x3F));
    out[2] = static_cast<uint8_t>(0x80 | (cp & 0x3F));
    return 3;
  }
  out[0] = static_cast<uint8_t>(0xF0 | (cp >> 18));
  out[1] = static_cast<uint8_t>(0x80 | ((cp >> 12) & 0x3F));
  out[2] = static_cast<uint8_t>(0x80 | ((cp >> 6) & 0x3F));
  out[3] = static_cast<uint8_t>(0x80 | (cp & 0x3F));
  return 4;
}

// Must match the lengths PutUtf8 returns, because EncodedLength uses it to measure a buffer that
// PutUtf8 later fills.
size_t Utf8Length(char32_t cp) {
  if (cp == kBad) return 0;
  return cp < 0x80 ? 1 : cp < 0x800 ? 2 : cp < 0x10000 ? 3 : 4;
}

// Encodes w[0..n) into dest (room bytes), stopping before a character that
// does not fit; returns bytes written.
size_t EncodeInto(uint8_t* dest, size_t room, const char16_t* w, size_t n) {
  size_t out = 0, i = 0;
  uint8_t tmp[4];
  while (i < n) {
    size_t next = i;
    char32_t cp = NextWide(w, n, next);
    // Encoding into tmp first keeps a partial character out of dest, and i moves on only once the
    // whole character has fitted.
    size_t len = PutUtf8(tmp, cp);
    if (out + len > room) break;
    std::memcpy(dest + out, tmp, len);
    out += len;
    i = next;
  }
  return out;
}

// Decodes s[0..n) into dest (room units), stopping before a character that
// does not fit; returns units written and sets consumed to the bytes used.
size_t DecodeInto(char16_t* dest, size_t room, const uint8_t* s, size_t n, size_t& consumed) {
  size_t out = 0, i = 0;
  while (i < n) {
    size_t len;
    char32_t cp = DecodeOne(s + i, n - i, len);
    size_t units = UnitsOf(cp);
    if (out + units > room) break;
    PutUnits(dest + out, cp);
    out += units;
    i += len;
  }
  // Less than n means that dest ran out of room; Utf8ToWideBuffer relies on this.
  consumed = i;
  return out;
}

// Steps through the input as DecodeInto does, so each malformed sequence is counted as one unit.
size_t DecodedLength(const uint8_t* s, size_t n) {
  size_t units = 0, i = 0;
  while (i < n) {
    size_t len;
    units += UnitsOf(DecodeOne(s + i, n - i, len));
    i += len;
  }
  return units;
}

size_t EncodedLength(const char16_t* w, size_t n) {
  size_t bytes = 0, i = 0;
  while (i < n) bytes += Utf8Length(NextWide(w, n, i));
  return bytes;
}

}  // namespace

// The result is UTF-8. Three bytes per unit are enough because a surrogate pair needs four bytes
// for its two units. Lone surrogates are dropped.
std::string ConvertWideToAnsi(std::u16string_view w) {
  // one pass into the worst case (three bytes per unit), then cut
  std::string out(w.size() * 3, '\0');
  size_t n = 0, i = 0;
  auto* dst = reinterpret_cast<uint8_t*>(out.data());
  while (i < w.size()) {
    if (w[i] < 0x80) {
      dst[n++] = static_cast<uint8_t>(w[i++]);
      continue;
    }
    n += PutUtf8(dst + n, NextWide(w.data(), w.size(), i));
  }
  out.resize(n);
  return out;
}

// Reads the input as UTF-8. No sequence yields more units than it has bytes: a four-byte form
// gives two, a malformed one gives one.
std::u16string ConvertAnsiToWide(std::string_view s) {
  // one pass into the worst case (one unit per byte), then cut
  const auto* p = reinterpret_cast<const uint8_t*>(s.data());
  std::u16string out(s.size(), u'\0');
  size_t n = 0, i = 0;
  while (i < s.size()) {
    if (p[i] < 0x80) {
      out[n++] = p[i++];
      continue;
    }
    size_t len;
    char32_t cp = DecodeOne(p + i, s.size() - i, len);
    PutUnits(out.data() + n, cp);
    n += UnitsOf(cp);
    i += len;
  }
  out.resize(n);
  return out;
}

std::string LangAnsiToUtf8(std::string_view s) {
  if (s.empty()) return {};
  // Goes through UTF-16: the language encoding decodes the bytes and ConvertWideToAnsi writes them
  // as UTF-8. Utf8ToLangAnsi takes the reverse path.
  return ConvertWideToAnsi(GetLangEncoding().Decode(reinterpret_cast<const uint8_t*>(s.data()), s.size()));
}

std::string Utf8ToLangAnsi(std::string_view s) {
  if (s.empty()) return {};
  TBytes bytes = GetLangEncoding().Encode(ConvertAnsiToWide(s));
  return std::string(bytes.begin(), bytes.end());
}

// Returns the bytes written plus one, though no zero byte is stored. A null dest, an empty source
// or no room gives 1.
int32_t WideToUtf8Raw(uint8_t* dest, int32_t destSize, const char16_t* source, int32_t count) {
  if (!dest || destSize <= 0 || count <= 0) return 1;
  return static_cast<int32_t>(EncodeInto(dest, static_cast<size_t>(destSize), source, static_cast<size_t>(count))) + 1;
}

// With a null dest, returns the size needed. Otherwise the last character is handled apart from
// the rest, so that '?' can stand in for it when it does not fit.
int32_t WideToUtf8Buffer(uint8_t* dest, int32_t destSize, const char16_t* source, int32_t count) {
  if (count <= 0) return 0;
  size_t n = static_cast<size_t>(count);
  if (!dest) return static_cast<int32_t>(EncodedLength(source, n));
  if (destSize <= 0) return 0;
  // the last character: one unit, or two when they form a surrogate pair
  size_t lastStart = n - 1;
  if (n >= 2 && source[n - 1] >= 0xDC00 && source[n - 1] <= 0xDFFF && source[n - 2] >= 0xD800 && source[n - 2] <= 0xDBFF)
    lastStart = n - 2;
  size_t room = static_cast<size_t>(destSize);
  // One byte is held back, so the '?' below always has a place. "a" and U+20AC into three bytes:
  // 'a' takes one, the three-byte form no longer fits, and the result is "a?" with length 2.
  size_t written = EncodeInto(dest, room - 1, source, lastStart);
  size_t i = lastStart;
  uint8_t tmp[4];
  size_t len = PutUtf8(tmp, NextWide(source, n, i));
  if (written + len <= room) {
    std::memcpy(dest + written, tmp, len);
    written += len;
  } else {
    dest[written++] = '?';
  }
  return static_cast<int32_t>(written);
}

// With a null dest, returns the units needed. Otherwise it decodes everything before the last
// character, then that character, which is left out if it does not fit.
int32_t Utf8ToWideBuffer(char16_t* dest, int32_t destSize, const uint8_t* source, int32_t count) {
  if (count <= 0) return 0;
  size_t n = static_cast<size_t>(count);
  if (!dest) return static_cast<int32_t>(DecodedLength(source, n));
  if (destSize <= 0) return 0;
  size_t room = static_cast<size_t>(destSize);
  size_t k = static_cast<size_t>(Utf8LastCharStart(source, count));
  size_t written = 0;
  if (k > 0) {
    size_t consumed;
    written = DecodeInto(dest, room, source, k, consumed);
    // Without this return, a short last character could land in the remaining unit after a
    // surrogate pair that did not fit.
    if (consumed < k) return static_cast<int32_t>(written);  // full: never skip a character
  }
  size_t consumed;
  written += DecodeInto(dest + written, room - written, source + k, n - k, consumed);
  return static_cast<int32_t>(written);
}

// Steps back over continuation bytes to the last lead or ASCII byte: 61 E2 82 AC gives 1. The
// search covers six bytes, the longest form DecodeOne recognises; if all are continuation bytes,
// the last one counts as a character by itself. Empty input gives -1.
int32_t Utf8LastCharStart(const uint8_t* source, int32_t count) {
  if (count <= 0) return -1;
  int32_t stop = count > 6 ? count - 6 : 0;
  for (int32_t i = count - 1; i >= stop; --i)
    if ((source[i] & 0xC0) != 0x80) return i;
  return count - 1;
}

// Counts the bytes at the end that begin a character but do not finish it: a tail of E2 82 wants
// three bytes and has two, so the result is 2. A complete character, or an ASCII byte at the end,
// gives 0.
int32_t Utf8IncompleteTailLength(const uint8_t* p, int32_t len) {
  if (len <= 0) return 0;
  int32_t stop = len > 6 ? len - 6 : 0;
  for (int32_t i = len - 1; i >= stop && p[i] >= 0x80; --i) {
    uint8_t b = p[i];
    if ((b & 0xC0) != 0xC0) continue;  // continuation byte
    int32_t want = (b & 0xE0) == 0xC0 ? 2 : (b & 0xF0) == 0xE0 ? 3 : (b & 0xF8) == 0xF0 ? 4 : (b & 0xFC) == 0xF8 ? 5
                 : (b & 0xFE) == 0xFC ? 6 : 1;
    int32_t present = len - i;
    return present < want ? present : 0;
  }
  return 0;
}

void SwapUtf16BytesInPlace(void* p, int32_t byteCount) { SwapUtf16Bytes(p, p, byteCount); }

// Works in blocks of eight, then four, then two bytes, so 14 bytes take one of each. An odd last
// byte is not written to dest. Each block is loaded in full before it is stored, which lets source
// and dest be the same buffer.
void SwapUtf16Bytes(const void* source, void* dest, int32_t byteCount) {
  const auto* s = static_cast<const uint8_t*>(source);
  auto* d = static_cast<uint8_t*>(dest);
  int32_t i = 0;
  for (; i + 8 <= byteCount; i += 8) {
    uint64_t v;
    std::memcpy(&v, s + i, 8);
    // The masks exchange the two bytes of each unit, turning 11 22 33 44 into 22 11 44 33 on
    // either host byte order.
    v = ((v & 0x00FF00FF00FF00FFull) << 8) | ((v >> 8) & 0x00FF00FF00FF00FFull);
    std::memcpy(d + i, &v, 8);
  }
  if (i + 4 <= byteCount) {
    uint32_t v;
    std::memcpy(&v, s + i, 4);
    v = ((v & 0x00FF00FFu) << 8) | ((v >> 8) & 0x00FF00FFu);
    std::memcpy(d + i, &v, 4);
    i += 4;
  }
  if (i + 2 <= byteCount) {
    uint8_t a = s[i], b = s[i + 1];
    d[i] = b;
    d[i + 1] = a;
  }
}

uint32_t SwapUInt32(uint32_t v) { return __builtin_bswap32(v); }

}  // namespace kw
