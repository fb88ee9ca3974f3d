/*
 * Converts texts between the caller's encoding, the module's 8-bit strings and the server's bytes,
 * splits and normalizes object names, and codes binary floats for the wire. Callers' texts come in
 * through OCITextLenToString and go out through StringToOCIBuffer, with the UTF-16 mode choosing
 * the unit width. The functions keep no state between calls.
 */
#include "oracle/direct/OraNetText.h"

#include <climits>
#include <cstring>

#include "base/CLRClasses.Encoding.h"
#include "base/KwErrors.h"
#include "base/KwUtf.h"
#include "oracle/client/OraOCINames.h"

namespace kw {
namespace text_msg {
constexpr const char* sTextRangeOutside = "Server text range lies outside its bytes";
}  // namespace text_msg

// Versions from 10000 up give kAl32Utf8, 8000 to 9999 kUtf8, and lower ones kUnicode1.
int32_t DefaultUnicodeCharsetId(int32_t protocolVersion) {
  constexpr int32_t kVersion10 = 10000, kVersion8 = 8000;
  if (protocolVersion >= kVersion10) return charset::kAl32Utf8;
  if (protocolVersion < kVersion8) return charset::kUnicode1;
  return charset::kUtf8;
}

// UTF-8 from a Unicode server is the module's own encoding: kept as it is,
// like the bytes of any other charset.
std::string DecodeServerText(bool, bool, const uint8_t* bytes, size_t count) {
  if (bytes == nullptr || count == 0) return std::string();
  return std::string(reinterpret_cast<const char*>(bytes), count);
}

// Same result as DecodeServerText, but written into the caller's string, whose storage can be
// reused from value to value.
void DecodeServerTextTo(bool, bool, const uint8_t* bytes, size_t count, std::string& out) {
  if (bytes == nullptr || count == 0) {
    out.clear();
    return;
  }
  out.assign(reinterpret_cast<const char*>(bytes), count);
}

std::string DecodeServerTextAt(bool unicodeCharset, bool utf16Mode, const TBytes& bytes, size_t offset, size_t count) {
  // An empty range is answered before the check, so its offset may lie anywhere.
  if (count == 0) return std::string();
  // The count is compared with what remains after the offset, because offset + count could
  // overflow. With 10 bytes, offset 8 and count 3, 3 is more than the 2 left and the call throws.
  if (offset > bytes.size() || count > bytes.size() - offset) throw EOutOfRange(text_msg::sTextRangeOutside);
  return DecodeServerText(unicodeCharset, utf16Mode, bytes.data() + offset, count);
}

std::string OCITextLenToString(bool utf16Mode, const void* text, uint32_t byteLength) {
  if (text == nullptr) return std::string();
  if (utf16Mode) {
    // Whole units only: 5 bytes give 2 characters and the odd byte is left out. The copy also
    // spares the caller's buffer from having to be aligned for char16_t.
    std::u16string w(byteLength / sizeof(char16_t), u'\0');
    std::memcpy(w.data(), text, w.size() * sizeof(char16_t));
    return ConvertWideToAnsi(w);
  }
  return std::string(static_cast<const char*>(text), byteLength);
}

TBytes StringToServerBytes(bool utf16Mode, bool unicodeCharset, const std::string& s) {
  if (unicodeCharset) {
    if (utf16Mode) return TBytes(s.begin(), s.end());
    return Encoding::UTF8()->GetBytes(s);
  }
  if (utf16Mode) return Encoding::ANSI()->GetBytes(ConvertAnsiToWide(s));
  return TBytes(s.begin(), s.end());
}

uint32_t StringToOCIBuffer(const std::string& s, void* buffer, uint32_t bufferSize, bool utf16Mode) {
  if (buffer == nullptr) return 0;
  auto* out = static_cast<uint8_t*>(buffer);
  if (utf16Mode) {
    constexpr uint32_t kUnit = sizeof(char16_t);
    if (bufferSize < kUnit) return 0;
    TBytes b = Encoding::Unicode()->GetBytes(ConvertAnsiToWide(s));
    // Room for the terminator is taken off first, then the rest is rounded down to whole units. A
    // buffer of 7 bytes leaves 5, so at most 4 bytes of text are copied and 2 zeros follow. The
    // result counts the text without the terminator.
    uint32_t n = std::min<uint32_t>(uint32_t(b.size()), (bufferSize - kUnit) & ~(kUnit - 1));  // whole units
    if (n > 0) std::memcpy(out, b.data(), n);
    out[n] = out[n + 1] = 0;
    return n;
  }
  if (bufferSize < 1) return 0;
  TBytes b = Encoding::Default()->GetBytes(s);
  uint32_t n = std::min<uint32_t>(uint32_t(b.size()), bufferSize - 1);
  if (n > 0) std::memcpy(out, b.data(), n);
  out[n] = 0;
  return n;
}

// Dots and the @ count only outside double quotes, and the quotes stay in the parts. For a.b.c@d
// the link is d, the name c and the schema b; what stands before the second last dot is not
// returned. Without a dot the schema stays empty.
TObjectName SplitObjectName(const std::string& text) {
  TObjectName r;
  bool quoted = false;
  size_t at = std::string::npos;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '"') quoted = !quoted;
    if (text[i] == '@' && !quoted) {
      at = i;
      break;
    }
  }
  std::string main = at == std::string::npos ? text : text.substr(0, at);
  if (at != std::string::npos) r.Link = text.substr(at + 1);
  quoted = false;
  size_t lastDot = std::string::npos, prevDot = std::string::npos;
  for (size_t i = 0; i < main.size(); ++i) {
    if (main[i] == '"') quoted = !quoted;
    if (main[i] == '.' && !quoted) {
      prevDot = lastDot;
      lastDot = i;
    }
  }
  if (lastDot == std::string::npos) {
    r.Name = main;
    return r;
  }
  r.Name = main.substr(lastDot + 1);
  size_t start = prevDot == std::string::npos ? 0 : prevDot + 1;
  r.Schema = main.substr(start, lastDot - start);
  return r;
}

std::string NormalizeIdentifier(const std::string& text) {
  constexpr size_t kQuotes = 2;
  // Quoted text keeps its case and loses the outer quotes: "emp" in quotes gives emp, while bare
  // emp gives EMP. The size test keeps a lone quote from counting as both ends. Only a to z are
  // raised, so the bytes of multi-byte characters stay intact.
  if (text.size() >= kQuotes && text.front() == '"' && text.back() == '"') return text.substr(1, text.size() - kQuotes);
  std::string r = text;
  for (char& c : r)
    if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
  return r;
}

namespace {
// The IEEE bits big-endian, the sign bit set for a positive value and all
// bits inverted for a negative one, so that the bytes sort as the values.
template <class T, class U>
void EncodeOrdered(T value, uint8_t* wire) {
  constexpr int kBits = int(sizeof(U)) * CHAR_BIT;
  constexpr U kSign = U(1) << (kBits - 1);
  U bits;
  std::memcpy(&bits, &value, sizeof bits);
  const int n = int(sizeof bits);
  // The sign is noted before the bit is set. As a float, 1.0 has the bits 3F800000 and goes out as
  // BF 80 00 00; -1.0 has BF800000 and goes out inverted as 40 7F FF FF, which sorts lower.
  const bool negative = (bits & kSign) != 0;
  if (!negative) bits |= kSign;
  for (int i = 0; i < n; ++i) {
    uint8_t b = uint8_t(bits >> (CHAR_BIT * (n - 1 - i)));
    wire[i] = negative ? uint8_t(~b) : b;
  }
}

template <class T, class U>
T DecodeOrdered(const uint8_t* wire) {
  constexpr int kBits = int(sizeof(U)) * CHAR_BIT;
  constexpr U kSign = U(1) << (kBits - 1);
  constexpr uint8_t kSignByte = uint8_t(1) << (CHAR_BIT - 1);
  const int n = int(sizeof(U));
  // A set top bit on the wire means a positive value, the reverse of IEEE. BF 80 00 00 loses that
  // bit and gives 1.0; 40 7F FF FF is inverted to BF800000, whose sign bit is already right for
  // -1.0.
  const bool positive = (wire[0] & kSignByte) != 0;
  U bits = 0;
  for (int i = 0; i < n; ++i) bits = U(bits << CHAR_BIT) | U(positive ? wire[i] : uint8_t(~wire[i]));
  if (positive) bits &= ~kSign;
  T value;
  std::memcpy(&value, &bits, sizeof value);
  return value;
}
}  // namespace

// The wire must hold 4 bytes for a float and 8 for a double, as no length is passed or checked.
float TNetBinaryFloat::Decode(const uint8_t* wire) { return DecodeOrdered<float, uint32_t>(wire); }
void TNetBinaryFloat::Encode(float value, uint8_t* wire) { EncodeOrdered<float, uint32_t>(value, wire); }
double TNetBinaryDouble::Decode(const uint8_t* wire) { return DecodeOrdered<double, uint64_t>(wire); }
void TNetBinaryDouble::Encode(double value, uint8_t* wire) { EncodeOrdered<double, uint64_t>(value, wire); }

}  // namespace kw
