/*
 * Converts between UTF-16 and numbered code pages through iconv, and derives a code page from
 * LANG. A TCodePageConverter opens one descriptor per direction; Encode and Decode pass them to
 * RunIconv, which grows the output and asks a callback for a replacement when input is bad.
 * Descriptors carry conversion state, so both methods hold lock_ meanwhile. On the LANG side,
 * GetLangName trims the value, LangCodePageFor maps it to a number, and GetLangEncoding keeps one
 * converter for the process.
 */
#include "base/KwCodePage.h"

#include <iconv.h>

#include <bit>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "base/KwErrors.h"
#include "base/KwFormat.h"

namespace kw {

namespace {

constexpr const char* kUnsupportedCodePage = "Code page %d is not supported";
constexpr const char* kCharIndexOutOfRange = "Character index %d is outside the text";
constexpr const char* kCharCountOutOfRange = "Character count %d is outside the text";
constexpr const char* kByteIndexOutOfRange = "Byte index %d is outside the byte array";
constexpr const char* kDestinationTooSmall = "The byte array is too small for the encoded text";

// Naming the byte order keeps byte order marks out of the data and lets char16_t memory be passed
// to iconv unchanged.
const char* WideName() { return std::endian::native == std::endian::little ? "UTF-16LE" : "UTF-16BE"; }

iconv_t AsCd(void* p) { return static_cast<iconv_t>(p); }

// Runs iconv over the input, growing out as needed. onInvalid is called on
// EILSEQ / EINVAL with the remaining input; it returns the bytes to skip
// (0 ends the conversion) after appending its replacement.
template <class OnInvalid>
void RunIconv(iconv_t cd, const uint8_t* in, size_t inLen, std::string& out, OnInvalid onInvalid) {
  // Puts the descriptor back in its initial shift state, since an earlier conversion may have
  // stopped midway.
  iconv(cd, nullptr, nullptr, nullptr, nullptr);
  size_t used = 0;
  // Only a first estimate, 56 bytes for 10 bytes of input; E2BIG enlarges it later.
  if (out.size() < inLen * 4 + 16) out.resize(inLen * 4 + 16);
  auto* src = reinterpret_cast<char*>(const_cast<uint8_t*>(in));
  size_t srcLeft = inLen;
  auto flush = [&]() {
    for (;;) {
      char* dst = out.data() + used;
      size_t dstLeft = out.size() - used;
      // With no input, iconv writes the sequence that returns a stateful encoding such as
      // ISO-2022-JP to its initial state.
      size_t r = iconv(cd, nullptr, nullptr, &dst, &dstLeft);
      used = out.size() - dstLeft;
      if (r != static_cast<size_t>(-1) || errno != E2BIG) return;
      out.resize(out.size() * 2 + 16);
    }
  };
  while (srcLeft > 0) {
    char* dst = out.data() + used;
    size_t dstLeft = out.size() - used;
    size_t r = iconv(cd, &src, &srcLeft, &dst, &dstLeft);
    // iconv advances dst even when it fails, so the progress is recorded before the error is
    // examined.
    used = out.size() - dstLeft;
    if (r != static_cast<size_t>(-1)) break;
    // src and srcLeft have also advanced, so the retry continues where the output ran out.
    if (errno == E2BIG) {
      out.resize(out.size() * 2 + 16);
      continue;
    }
    if (errno != EILSEQ && errno != EINVAL) break;
    // Saved before flush, whose own iconv call may overwrite errno.
    bool incomplete = errno == EINVAL;
    // The replacement is appended as raw bytes, so the output must first be back in its initial
    // state or they could be read in the wrong character set.
    flush();
    // Cuts off the spare room so that the callback's append lands directly after the converted
    // text.
    out.resize(used);
    size_t skip = onInvalid(reinterpret_cast<const uint8_t*>(src), srcLeft, incomplete, out);
    used = out.size();
    out.resize(used + srcLeft * 4 + 16);
    // A skip larger than the rest would make srcLeft wrap around.
    if (skip == 0 || skip > srcLeft) break;
    src += skip;
    srcLeft -= skip;
  }
  flush();
  out.resize(used);
}

}  // namespace

std::string TCodePageConverter::IconvName(int32_t codePage) {
  switch (codePage) {
    case 1200: return "UTF-16LE";
    case 1201: return "UTF-16BE";
    case 12000: return "UTF-32LE";
    case 12001: return "UTF-32BE";
    case 65000: return "UTF-7";
    case 65001: return "UTF-8";
    case 20127: return "ASCII";
    case 20866: return "KOI8-R";
    case 21866: return "KOI8-U";
    case 20932: return "EUC-JP-MS";
    case 50220: return "ISO-2022-JP";
    case 51932: return "EUC-JP";
    case 51936: return "EUC-CN";
    case 51949: return "EUC-KR";
    case 52936: return "HZ";
    case 54936: return "GB18030";
    case 1361: return "JOHAB";
    case 10000: return "MACINTOSH";
    case 10007: return "MAC-CYRILLIC";
    case 28603: return "ISO-8859-13";
    case 28605: return "ISO-8859-15";
    default: break;
  }
  // For example, 28592 gives ISO-8859-2.
  if (codePage >= 28591 && codePage <= 28599) return "ISO-8859-" + std::to_string(codePage - 28590);
  // No check is made here; an unknown number is found out when the constructor's iconv_open fails.
  return "CP" + std::to_string(codePage);
}

TCodePageConverter::TCodePageConverter(int32_t codePage) : codePage_(codePage) {
  std::string name = IconvName(codePage);
  // Zero and negative numbers are never offered to iconv; they take the same failure path as an
  // unknown name.
  iconv_t to = codePage > 0 ? iconv_open(name.c_str(), WideName()) : reinterpret_cast<iconv_t>(-1);
  iconv_t from = codePage > 0 ? iconv_open(WideName(), name.c_str()) : reinterpret_cast<iconv_t>(-1);
  if (to == reinterpret_cast<iconv_t>(-1) || from == reinterpret_cast<iconv_t>(-1)) {
    // The destructor does not run when a constructor throws, so a descriptor that did open is
    // closed here.
    if (to != reinterpret_cast<iconv_t>(-1)) iconv_close(to);
    if (from != reinterpret_cast<iconv_t>(-1)) iconv_close(from);
    throw EEncodingError(Format(kUnsupportedCodePage, {codePage}));
  }
  toCp_ = to;
  fromCp_ = from;
  // Encode falls back on question_ for what it cannot encode, so a plain byte must be in place
  // before the call that finds the real form. For code page 1200 that form is two bytes, 3F 00.
  question_ = {'?'};
  question_ = Encode(u"?");
  // Single-byte when no byte value on its own is the start of a longer sequence.
  for (int b = 0; b < 256 && singleByte_; ++b) {
    char in = static_cast<char>(b);
    char* src = &in;
    size_t srcLeft = 1;
    char outBuf[16];
    char* dst = outBuf;
    size_t dstLeft = sizeof outBuf;
    // Each byte value is tried from the initial state, unaffected by the one before.
    iconv(AsCd(fromCp_), nullptr, nullptr, nullptr, nullptr);
    // EINVAL marks an incomplete sequence: in UTF-8 the byte C2 waits for another. A byte that is
    // merely invalid gives EILSEQ and does not count against single-byte.
    if (iconv(AsCd(fromCp_), &src, &srcLeft, &dst, &dstLeft) == static_cast<size_t>(-1) && errno == EINVAL)
      singleByte_ = false;
  }
}

TCodePageConverter::~TCodePageConverter() {
  iconv_close(AsCd(toCp_));
  iconv_close(AsCd(fromCp_));
}

TBytes TCodePageConverter::Encode(std::u16string_view w) const {
  if (w.empty()) return {};
  std::string out;
  {
    std::lock_guard<std::mutex> guard(lock_);
    RunIconv(AsCd(toCp_), reinterpret_cast<const uint8_t*>(w.data()), w.size() * 2, out,
             [this](const uint8_t* rest, size_t left, bool incomplete, std::string& o) -> size_t {
               o.append(question_.begin(), question_.end());
               // Text that ends in a high surrogate gets one '?' and the conversion stops.
               if (incomplete || left < 2) return 0;
               char16_t u;
               std::memcpy(&u, rest, 2);
               // A full surrogate pair is one character, so it is skipped as 4 bytes for one '?'.
               // U+1F600, stored as D83D DE00, becomes a single '?' in code page 1252; a lone
               // surrogate skips 2 bytes.
               if (u >= 0xD800 && u <= 0xDBFF && left >= 4) {
                 char16_t v;
                 std::memcpy(&v, rest + 2, 2);
                 if (v >= 0xDC00 && v <= 0xDFFF) return 4;
               }
               return 2;
             });
  }
  return TBytes(out.begin(), out.end());
}

int32_t TCodePageConverter::EncodeRange(std::u16string_view w, int32_t charIndex, int32_t charCount, TBytes& bytes,
                                        int32_t byteIndex) const {
  if (charIndex < 1) throw EEncodingError(Format(kCharIndexOutOfRange, {charIndex}));
  // Computed in 64 bits so that a large index plus count cannot overflow. Index 3 with count 2
  // needs a text of at least 4 units.
  if (charCount < 0 || static_cast<int64_t>(charIndex) - 1 + charCount > static_cast<int64_t>(w.size()))
    throw EEncodingError(Format(kCharCountOutOfRange, {charCount}));
  if (bytes.empty() && charCount > 0) throw EEncodingError(kDestinationTooSmall);
  if (byteIndex < 0 || static_cast<size_t>(byteIndex) > bytes.size())
    throw EEncodingError(Format(kByteIndexOutOfRange, {byteIndex}));
  // Encoding into a temporary first leaves the caller's array untouched when the result does not
  // fit.
  TBytes encoded = Encode(w.substr(static_cast<size_t>(charIndex - 1), static_cast<size_t>(charCount)));
  // The subtraction cannot wrap, because byteIndex was checked against the size above.
  if (encoded.size() > bytes.size() - static_cast<size_t>(byteIndex)) throw EEncodingError(kDestinationTooSmall);
  if (!encoded.empty()) std::memcpy(bytes.data() + byteIndex, encoded.data(), encoded.size());
  return static_cast<int32_t>(encoded.size());
}

std::u16string TCodePageConverter::Decode(const uint8_t* p, size_t n) const {
  if (n == 0) return {};
  std::string out;
  {
    std::lock_guard<std::mutex> guard(lock_);
    RunIconv(AsCd(fromCp_), p, n, out, [](const uint8_t*, size_t, bool incomplete, std::string& o) -> size_t {
      char16_t q = u'?';
      o.append(reinterpret_cast<const char*>(&q), 2);
      // After an invalid byte decoding resumes at the next one; an incomplete sequence ends it.
      return incomplete ? 0 : 1;
    });
  }
  std::u16string w(out.size() / 2, u'\0');
  if (!w.empty()) std::memcpy(w.data(), out.data(), w.size() * 2);
  return w;
}

int32_t DefaultSystemCodePage() noexcept { return 65001; }

// ---- LANG rule ----

namespace {

struct LangEntry {
  const char* name;
  int32_t codePage;
};

// Looked up by exact name; entries of one first letter keep their order.
constexpr LangEntry kLangTable[] = {
    {"ar", 1256},      {"az-cyrl", 1251}, {"az-latn", 1254}, {"be", 1251},         {"bg", 1251},
    {"cs", 1250},      {"el", 1253},      {"et", 1257},      {"fa", 1256},         {"he", 1255},
    {"hr", 1250},      {"hu", 1250},      {"ja", 932},       {"kk", 1251},         {"ko", 949},
    {"lt", 1257},      {"lv", 1257},      {"mk", 1251},      {"pa-arab", 1256},    {"pl", 1250},
    {"ro", 1250},      {"ru", 1251},      {"sk", 1250},      {"sl", 1250},         {"sq", 1250},
    {"sr-cyrl", 1251}, {"sr-latn", 1250}, {"th", 874},       {"tr", 1254},         {"uk", 1251},
    {"ur", 1256},      {"uz-arab", 1256}, {"uz-cyrl", 1251}, {"uz-latn", 1254},    {"vi", 1258},
    {"zh_cn", 936},    {"zh_hk", 950},    {"zh-hans_hk", 936}, {"zh_mo", 950},     {"zh-hans_mo", 936},
    {"zh_sg", 936},    {"zh_tw", 950},
};

std::string LowerAscii(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  return s;
}

int32_t LookUp(const std::string& name, int32_t fallback) {
  for (const auto& e : kLangTable)
    if (name == e.name) return e.codePage;
  return fallback;
}

}  // namespace

std::string GetLangName(const char* langValue) {
  std::string value = langValue ? langValue : "en_US";
  size_t dot = value.find('.');
  if (dot == std::string::npos) return value;
  // The charset part is replaced, not kept: "ja_JP.eucJP" becomes "ja_JP.utf8", and a value
  // starting with '.' becomes empty.
  std::string name = value.substr(0, dot);
  if (dot > 0) name += ".utf8";
  return name;
}

int32_t LangCodePageFor(const char* langValue) {
  std::string name = GetLangName(langValue);
  std::string lang = LowerAscii(name);
  size_t us = lang.find('_');
  // Only the language decides outside the 'z' branch: "ja_JP.utf8" is cut to "ja" and gives 932.
  if (us != std::string::npos) lang.resize(us);
  if (lang.empty()) return 1252;
  // Chinese depends on the region, so the name is looked up with it: "zh_CN" gives 936 and "zh_TW"
  // 950.
  if (lang[0] == 'z') {
    std::string full = LowerAscii(name);
    size_t at = full.find('@');
    if (at != std::string::npos) full.resize(at);
    int32_t cp = LookUp(full, 0);
    if (cp != 0) return cp;
    // Names starting with "zh" that the table lacks get 936; other 'z' languages, such as "zu_ZA",
    // get 1252.
    return (name.size() >= 2 && full.size() >= 2 && full[1] == 'h') ? 936 : 1252;
  }
  return LookUp(lang, 1252);
}

int32_t GetLangCodePage() { return LangCodePageFor(std::getenv("LANG")); }

namespace {

// The LANG code page; when the system's converter lacks it (no conversion
// modules installed), 1252, and last ASCII, which the converter always has.
std::unique_ptr<TCodePageConverter> MakeLangConverter() {
  for (int32_t cp : {GetLangCodePage(), 1252, 20127}) {
    try {
      // The constructor throws for an unsupported page, which moves the loop on to the next
      // candidate.
      return std::make_unique<TCodePageConverter>(cp);
    } catch (const EEncodingError&) {
    }
  }
  throw EEncodingError(Format(kUnsupportedCodePage, {20127}));
}

}  // namespace

TCodePageConverter& GetLangEncoding() {
  // Initialised once, even with several threads calling, so a later change of LANG has no effect.
  // If creation throws, the next call tries again.
  static std::unique_ptr<TCodePageConverter> converter = MakeLangConverter();
  return *converter;
}

}  // namespace kw
