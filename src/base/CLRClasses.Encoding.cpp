/*
 * Converts between text and byte arrays for a set of built-in encodings and for code pages created
 * on demand. The encoding objects live in one shared registry that owns them; callers receive
 * plain pointers, must not delete them, and can compare them for identity. UTF-16 is the common
 * form: converting between two encodings decodes the source bytes to wide text and encodes that
 * with the destination. Narrow strings pass through the same wide form, except in the UTF-8 class,
 * which copies their bytes unchanged. Character positions count from 1 and byte positions from 0.
 */
#include "base/CLRClasses.Encoding.h"

#include <cstring>
#include <mutex>
#include <vector>

#include "base/KwCodePage.h"
#include "base/KwErrors.h"
#include "base/KwFormat.h"
#include "base/KwUtf.h"

namespace kw {

namespace {

constexpr const char* kInvalidBufferLength = "Invalid buffer length";
constexpr const char* kByteRangeOutOfBounds = "Byte range %d..%d is outside the byte array of %d bytes";
constexpr const char* kCharRangeOutOfBounds = "Character range %d..%d is outside the text of %d characters";

// Bytes [index, index + count) must lie inside the array.
void CheckByteRange(const TBytes& bytes, int32_t index, int32_t count) {
  // The sum is formed in 64 bits so that a large index plus count cannot wrap round and pass. For
  // 10 bytes, index 8 with count 3 gives 11 and throws, naming 8..10; index 10 with count 0 is
  // accepted as an empty range at the end.
  if (index < 0 || count < 0 || static_cast<int64_t>(index) + count > static_cast<int64_t>(bytes.size()))
    throw EEncodingError(Format(kByteRangeOutOfBounds, {index, static_cast<long long>(index) + count - 1,
                                                        static_cast<unsigned long long>(bytes.size())}));
}

// 1-based [charIndex, charIndex + count) must lie inside a text of length n.
void CheckCharRange(size_t n, int32_t charIndex, int32_t count) {
  // Subtracting 1 turns the position into an offset: in a text of 5, position 4 with count 2 gives
  // 3 + 2 = 5 and fits, while count 3 throws, naming 4..6.
  if (charIndex < 1 || count < 0 || static_cast<int64_t>(charIndex) - 1 + count > static_cast<int64_t>(n))
    throw EEncodingError(Format(kCharRangeOutOfBounds, {charIndex, static_cast<long long>(charIndex) + count - 1,
                                                        static_cast<unsigned long long>(n)}));
}

// Does no checking itself; callers run CheckByteRange first.
const uint8_t* At(const TBytes& bytes, int32_t index) { return bytes.data() + index; }

// The lock guards the cache alone. The built-in encodings are created with the registry and handed
// out without locking.
struct Registry {
  // Created in this order; destroyed in the reverse one.
  ASCIIEncoding ascii;
  UnicodeEncoding unicode;
  BigEndianUnicodeEncoding bigEndianUnicode;
  UTF8Encoding utf8;
  ANSIEncoding ansi;
  std::mutex cacheLock;
  // Held through pointers so that growth of the vector moves the pointers and not the encodings;
  // addresses already given to callers stay valid.
  std::vector<std::unique_ptr<CodePageEncoding>> cache;
};

Registry& Singletons() {
  // Built on first use, which the language makes thread-safe, so encodings can be requested even
  // while other static objects are being initialised.
  static Registry registry;
  return registry;
}

}  // namespace

// ---- Encoding ----

const Encoding* Encoding::Default() { return &Singletons().utf8; }
const Encoding* Encoding::UTF8() { return &Singletons().utf8; }
const Encoding* Encoding::ASCII() { return &Singletons().ascii; }
const Encoding* Encoding::ANSI() { return &Singletons().ansi; }
const Encoding* Encoding::Unicode() { return &Singletons().unicode; }
const Encoding* Encoding::BigEndianUnicode() { return &Singletons().bigEndianUnicode; }

// The order decides which object a number gets: the fixed numbers come before the system code
// page, so on a system whose code page is 65001 the result is the UTF-8 object, not the ANSI one.
// Other numbers are looked up in the cache and added when absent.
const Encoding* Encoding::GetEncoding(int32_t codePage) {
  Registry& r = Singletons();
  switch (codePage) {
    case 1200: return &r.unicode;
    case 1201: return &r.bigEndianUnicode;
    case 20127: return &r.ascii;
    case 65001: return &r.utf8;
    default: break;
  }
  if (codePage == DefaultSystemCodePage()) return &r.ansi;
  // Held over both the search and the insertion, so two threads asking for the same new page get
  // one object. If the constructor throws, nothing has been added yet.
  std::lock_guard<std::mutex> guard(r.cacheLock);
  for (const auto& e : r.cache)
    if (e->CodePage() == codePage) return e.get();
  r.cache.push_back(std::make_unique<CodePageEncoding>(codePage));
  return r.cache.back().get();
}

TBytes Encoding::Convert(const Encoding* source, const Encoding* destination, const TBytes& bytes) {
  return ConvertRange(source, destination, bytes, 0, static_cast<int32_t>(bytes.size()));
}

TBytes Encoding::ConvertRange(const Encoding* source, const Encoding* destination, const TBytes& bytes, int32_t index,
                              int32_t count) {
  // With the same encoding on both sides the bytes are copied without decoding, so malformed
  // sequences or an odd last byte come through unchanged. Since this path skips the decoder, it
  // has to check the range itself.
  if (source == destination) {
    CheckByteRange(bytes, index, count);
    return TBytes(bytes.begin() + index, bytes.begin() + index + count);
  }
  return destination->GetBytes(source->GetWideString(bytes, index, count));
}

// ---- ANSIEncoding ----

ANSIEncoding::ANSIEncoding() : converter_(GetLangEncoding()) { SetSingleByte(converter_.IsSingleByte()); }

TBytes ANSIEncoding::GetBytes(const std::string& s) const { return converter_.Encode(ConvertAnsiToWide(s)); }

// The text is widened before the range is applied, so charIndex and charCount refer to the wide
// text and not to the bytes of s.
int32_t ANSIEncoding::GetBytes(const std::string& s, int32_t charIndex, int32_t charCount, TBytes& bytes,
                               int32_t byteIndex) const {
  if (charCount <= 0) return 0;
  return converter_.EncodeRange(ConvertAnsiToWide(s), charIndex, charCount, bytes, byteIndex);
}

// Goes through the narrow overload, so wide text is turned into narrow text and back before the
// converter encodes it.
TBytes ANSIEncoding::GetBytes(const std::u16string& w) const { return GetBytes(ConvertWideToAnsi(w)); }

int32_t ANSIEncoding::GetBytes(const std::u16string& w, int32_t charIndex, int32_t charCount, TBytes& bytes,
                               int32_t byteIndex) const {
  return GetBytes(ConvertWideToAnsi(w), charIndex, charCount, bytes, byteIndex);
}

std::string ANSIEncoding::GetString(const TBytes& bytes) const {
  return GetString(bytes, 0, static_cast<int32_t>(bytes.size()));
}

std::string ANSIEncoding::GetString(const TBytes& bytes, int32_t index, int32_t count) const {
  // A count of 0 returns before the index is looked at; a negative count goes on to the range
  // check and throws.
  if (count == 0) return {};
  CheckByteRange(bytes, index, count);
  return ConvertWideToAnsi(converter_.Decode(At(bytes, index), static_cast<size_t>(count)));
}

std::u16string ANSIEncoding::GetWideString(const TBytes& bytes) const { return ConvertAnsiToWide(GetString(bytes)); }

std::u16string ANSIEncoding::GetWideString(const TBytes& bytes, int32_t index, int32_t count) const {
  return ConvertAnsiToWide(GetString(bytes, index, count));
}

ASCIIEncoding::ASCIIEncoding() { SetSingleByte(true); }

// ---- UnicodeEncoding ----

TBytes UnicodeEncoding::GetBytes(const std::string& s) const { return GetBytes(ConvertAnsiToWide(s)); }

// Positions count UTF-16 units, not bytes of s: a character held as three UTF-8 bytes in s is one
// position here.
int32_t UnicodeEncoding::GetBytes(const std::string& s, int32_t charIndex, int32_t charCount, TBytes& bytes,
                                  int32_t byteIndex) const {
  return GetBytes(ConvertAnsiToWide(s), charIndex, charCount, bytes, byteIndex);
}

TBytes UnicodeEncoding::GetBytes(const std::u16string& w) const {
  // Sized exactly, two bytes a unit, so the buffer check in the range overload passes. Empty text
  // returns there at once with 0.
  TBytes bytes(2 * w.size());
  GetBytes(w, 1, static_cast<int32_t>(w.size()), bytes, 0);
  return bytes;
}

int32_t UnicodeEncoding::GetBytes(const std::u16string& w, int32_t charIndex, int32_t charCount, TBytes& bytes,
                                  int32_t byteIndex) const {
  if (charCount <= 0) return 0;
  CheckCharRange(w.size(), charIndex, charCount);
  // Checked before the first write, so a failing call leaves the buffer untouched. Three units at
  // byteIndex 2 need a buffer of at least 8 bytes; it is not enlarged.
  if (byteIndex < 0 || static_cast<int64_t>(byteIndex) + 2 * static_cast<int64_t>(charCount) >
                           static_cast<int64_t>(bytes.size()))
    throw EEncodingError(kInvalidBufferLength);
  uint8_t* out = bytes.data() + byteIndex;
  for (int32_t i = 0; i < charCount; ++i) {
    char16_t u = w[static_cast<size_t>(charIndex - 1 + i)];
    // Low byte first: U+20AC is stored as AC 20.
    out[2 * i] = static_cast<uint8_t>(u & 0xFF);
    out[2 * i + 1] = static_cast<uint8_t>(u >> 8);
  }
  return 2 * charCount;
}

std::string UnicodeEncoding::GetString(const TBytes& bytes) const { return ConvertWideToAnsi(GetWideString(bytes)); }

std::string UnicodeEncoding::GetString(const TBytes& bytes, int32_t index, int32_t count) const {
  return ConvertWideToAnsi(GetWideString(bytes, index, count));
}

std::u16string UnicodeEncoding::GetWideString(const TBytes& bytes) const {
  return GetWideString(bytes, 0, static_cast<int32_t>(bytes.size()));
}

std::u16string UnicodeEncoding::GetWideString(const TBytes& bytes, int32_t index, int32_t count) const {
  if (count <= 0) return {};
  CheckByteRange(bytes, index, count);
  // Halving drops an odd last byte: a count of 5 gives 2 units, although the range check above
  // covers all 5 bytes.
  std::u16string w(static_cast<size_t>(count / 2), u'\0');
  const uint8_t* p = At(bytes, index);
  for (size_t i = 0; i < w.size(); ++i) w[i] = static_cast<char16_t>(p[2 * i] | (p[2 * i + 1] << 8));
  return w;
}

int32_t BigEndianUnicodeEncoding::GetBytes(const std::u16string& w, int32_t charIndex, int32_t charCount,
                                           TBytes& bytes, int32_t byteIndex) const {
  // The base class writes little-endian and does the range checks; the qualified name is needed,
  // as a plain call would come back to this method. Then just the bytes written are swapped,
  // leaving the rest of the buffer alone.
  int32_t written = UnicodeEncoding::GetBytes(w, charIndex, charCount, bytes, byteIndex);
  if (written > 0) SwapUtf16BytesInPlace(bytes.data() + byteIndex, written);
  return written;
}

std::u16string BigEndianUnicodeEncoding::GetWideString(const TBytes& bytes, int32_t index, int32_t count) const {
  std::u16string w = UnicodeEncoding::GetWideString(bytes, index, count);
  // The bytes 20 AC were read as 0xAC20; swapping the halves gives 0x20AC. The cast cuts off the
  // bits that the left shift pushes above 16.
  for (char16_t& u : w) u = static_cast<char16_t>((u >> 8) | (u << 8));
  return w;
}

// ---- UTF8Encoding ----

TBytes UTF8Encoding::GetBytes(const std::string& s) const { return TBytes(s.begin(), s.end()); }

// Here a position is a byte of s, unlike in the UTF-16 class, so a range can begin or end inside a
// multi-byte character. A count of 0 skips both checks.
int32_t UTF8Encoding::GetBytes(const std::string& s, int32_t charIndex, int32_t charCount, TBytes& bytes,
                               int32_t byteIndex) const {
  if (charCount > 0) {
    CheckCharRange(s.size(), charIndex, charCount);
    if (byteIndex < 0 || static_cast<int64_t>(byteIndex) + charCount > static_cast<int64_t>(bytes.size()))
      throw Exception(kInvalidBufferLength);
    std::memcpy(bytes.data() + byteIndex, s.data() + charIndex - 1, static_cast<size_t>(charCount));
  }
  return charCount;
}

TBytes UTF8Encoding::GetBytes(const std::u16string& w) const { return GetBytes(ConvertWideToAnsi(w)); }

int32_t UTF8Encoding::GetBytes(const std::u16string& w, int32_t charIndex, int32_t charCount, TBytes& bytes,
                               int32_t byteIndex) const {
  std::string encoded;
  if (charCount > 0) {
    // Only a position below 1 is refused. A start past the end encodes nothing, and substr
    // shortens a count that is too long: in a text of 5, position 4 with count 10 encodes the last
    // 2 units.
    if (charIndex < 1) CheckCharRange(w.size(), charIndex, charCount);
    size_t start = static_cast<size_t>(charIndex - 1);
    if (start < w.size()) encoded = ConvertWideToAnsi(std::u16string_view(w).substr(start, static_cast<size_t>(charCount)));
  }
  // The size is known only after encoding, as one unit may take up to three bytes: an "a" and a
  // euro sign need 4. The check also runs when nothing was encoded, so a bad byteIndex throws even
  // then.
  if (byteIndex < 0 || static_cast<int64_t>(bytes.size()) < static_cast<int64_t>(byteIndex) + static_cast<int64_t>(encoded.size()))
    throw Exception(kInvalidBufferLength);
  if (!encoded.empty()) std::memcpy(bytes.data() + byteIndex, encoded.data(), encoded.size());
  return static_cast<int32_t>(encoded.size());
}

std::string UTF8Encoding::GetString(const TBytes& bytes) const {
  return GetString(bytes, 0, static_cast<int32_t>(bytes.size()));
}

std::string UTF8Encoding::GetString(const TBytes& bytes, int32_t index, int32_t count) const {
  if (count == 0) return {};
  CheckByteRange(bytes, index, count);
  // The bytes are taken as they are, without testing that they form valid UTF-8.
  return std::string(reinterpret_cast<const char*>(At(bytes, index)), static_cast<size_t>(count));
}

std::u16string UTF8Encoding::GetWideString(const TBytes& bytes) const {
  return GetWideString(bytes, 0, static_cast<int32_t>(bytes.size()));
}

std::u16string UTF8Encoding::GetWideString(const TBytes& bytes, int32_t index, int32_t count) const {
  if (count == 0) return {};
  CheckByteRange(bytes, index, count);
  // The view lets the range be decoded in place, without first copying it into a string.
  return ConvertAnsiToWide(std::string_view(reinterpret_cast<const char*>(At(bytes, index)), static_cast<size_t>(count)));
}

// ---- CodePageEncoding ----

CodePageEncoding::CodePageEncoding(int32_t codePage)
    : codePage_(codePage), converter_(std::make_unique<TCodePageConverter>(codePage)) {
  // The converter is created in the initializer list, so it can be asked here whether the page is
  // single-byte.
  SetSingleByte(converter_->IsSingleByte());
}

// Defined here because destroying the unique_ptr member needs the complete TCodePageConverter
// type.
CodePageEncoding::~CodePageEncoding() = default;

TBytes CodePageEncoding::GetBytes(const std::string& s) const { return GetBytes(ConvertAnsiToWide(s)); }

int32_t CodePageEncoding::GetBytes(const std::string& s, int32_t charIndex, int32_t charCount, TBytes& bytes,
                                   int32_t byteIndex) const {
  return GetBytes(ConvertAnsiToWide(s), charIndex, charCount, bytes, byteIndex);
}

TBytes CodePageEncoding::GetBytes(const std::u16string& w) const {
  // Empty text gives an empty array without calling the converter.
  if (w.empty()) return {};
  return converter_->Encode(w);
}

int32_t CodePageEncoding::GetBytes(const std::u16string& w, int32_t charIndex, int32_t charCount, TBytes& bytes,
                                   int32_t byteIndex) const {
  // A count of zero or less writes nothing and returns 0, whatever the two indexes are.
  if (charCount <= 0) return 0;
  return converter_->EncodeRange(w, charIndex, charCount, bytes, byteIndex);
}

std::string CodePageEncoding::GetString(const TBytes& bytes) const { return ConvertWideToAnsi(GetWideString(bytes)); }

std::string CodePageEncoding::GetString(const TBytes& bytes, int32_t index, int32_t count) const {
  return ConvertWideToAnsi(GetWideString(bytes, index, count));
}

std::u16string CodePageEncoding::GetWideString(const TBytes& bytes) const {
  return GetWideString(bytes, 0, static_cast<int32_t>(bytes.size()));
}

std::u16string CodePageEncoding::GetWideString(const TBytes& bytes, int32_t index, int32_t count) const {
  // Zero and negative counts both give empty text before the range check, as in the UTF-16 class;
  // the UTF-8 and ANSI classes throw on a negative count.
  if (count <= 0) return {};
  CheckByteRange(bytes, index, count);
  return converter_->Decode(At(bytes, index), static_cast<size_t>(count));
}

}  // namespace kw
