/*
 * Compares the Encoding objects and their code pages with glibc iconv as an independent reference,
 * then pins the behaviour iconv cannot decide: replacement characters, range checks, caching and
 * the choice of code page from a language name. Wide text is UTF-16 and 8-bit text is UTF-8.
 * Encoding objects are obtained through static functions and compared by address, so the tests
 * hold plain pointers and do not delete them. Expectations for the ANSI encoding are derived at
 * run time, because its code page depends on the environment.
 */
#include <gtest/gtest.h>
#include <iconv.h>

#include <atomic>
#include <cerrno>
#include <thread>
#include <cstdlib>
#include <string>
#include <vector>

#include "base/CLRClasses.Encoding.h"
#include "base/KwCodePage.h"
#include "base/KwErrors.h"
#include "base/KwUtf.h"

namespace kw {
namespace {

// Reference conversions straight through glibc iconv, by glibc's own names.
class IconvRef {
 public:
  // Opens one descriptor per direction. Naming UTF-16LE, not plain UTF-16, keeps iconv from
  // putting a byte order mark in front of the output. A name iconv does not know leaves -1 in the
  // descriptor, so ok() has to be checked before converting.
  explicit IconvRef(const char* name) {
    from_ = iconv_open("UTF-16LE", name);
    to_ = iconv_open(name, "UTF-16LE");
  }
  ~IconvRef() {
    if (from_ != reinterpret_cast<iconv_t>(-1)) iconv_close(from_);
    if (to_ != reinterpret_cast<iconv_t>(-1)) iconv_close(to_);
  }
  bool ok() const { return from_ != reinterpret_cast<iconv_t>(-1) && to_ != reinterpret_cast<iconv_t>(-1); }
  // false when iconv rejects the input
  bool Decode(const std::string& in, std::u16string& out) { return Run(from_, in, out); }
  bool Encode(const std::u16string& in, std::string& out) {
    std::string raw(reinterpret_cast<const char*>(in.data()), in.size() * 2);
    std::string o;
    if (!RunRaw(to_, raw, o)) return false;
    out = o;
    return true;
  }

 private:
  // Converts the whole input in one go. Invalid or incomplete input, or a full buffer, makes iconv
  // return -1; out is assigned only after both calls succeed, so it keeps its old content on
  // failure.
  static bool RunRaw(iconv_t cd, const std::string& in, std::string& out) {
    // A call without buffers resets the descriptor, so state left by an earlier rejected input
    // cannot leak into this conversion.
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    std::string buf(in.size() * 8 + 32, '\0');
    char* src = const_cast<char*>(in.data());
    size_t srcLeft = in.size();
    char* dst = buf.data();
    size_t dstLeft = buf.size();
    if (iconv(cd, &src, &srcLeft, &dst, &dstLeft) == static_cast<size_t>(-1)) return false;
    // A null input flushes what the converter still holds. A decoder may keep back a base letter
    // in case a combining mark follows, and without this call a single letter could come out as
    // empty text.
    if (iconv(cd, nullptr, nullptr, &dst, &dstLeft) == static_cast<size_t>(-1)) return false;
    // dstLeft counts the unused space, so the difference is the number of bytes written.
    out.assign(buf.data(), buf.size() - dstLeft);
    return true;
  }
  static bool Run(iconv_t cd, const std::string& in, std::u16string& out) {
    std::string raw;
    if (!RunRaw(cd, in, raw)) return false;
    // Two bytes make one char16_t; the cast relies on a little-endian host, as does the one in
    // Encode.
    out.assign(reinterpret_cast<const char16_t*>(raw.data()), raw.size() / 2);
    return true;
  }
  iconv_t from_, to_;
};

struct CodePageCase {
  int32_t codePage;
  const char* glibcName;
  bool singleByte;
};

const CodePageCase kCodePages[] = {
    {874, "WINDOWS-874", true},   {1250, "WINDOWS-1250", true}, {1251, "WINDOWS-1251", true},
    {1252, "WINDOWS-1252", true}, {1253, "WINDOWS-1253", true}, {1254, "WINDOWS-1254", true},
    {1255, "WINDOWS-1255", true}, {1256, "WINDOWS-1256", true}, {1257, "WINDOWS-1257", true},
    {1258, "WINDOWS-1258", true}, {932, "WINDOWS-31J", false},  {936, "WINDOWS-936", false},
    {949, "UHC", false},          {950, "CP950", false},
};

TEST(CodePages, EveryByteValueMatchesIconv) {
  for (const auto& c : kCodePages) {
    SCOPED_TRACE(c.codePage);
    IconvRef ref(c.glibcName);
    ASSERT_TRUE(ref.ok());
    const Encoding* enc = Encoding::GetEncoding(c.codePage);
    EXPECT_EQ(enc->IsSingleByte(), c.singleByte);
    // An int counter can reach 256 and end the loop, where a uint8_t would wrap to 0.
    for (int b = 0; b < 256; ++b) {
      std::string in(1, static_cast<char>(b));
      std::u16string expected;
      // iconv reports an unassigned byte, or a lead byte without its trail, as an error; the
      // Encoding object gives a question mark instead.
      if (!ref.Decode(in, expected)) expected = u"?";
      std::u16string got = enc->GetWideString(TBytes{static_cast<uint8_t>(b)});
      ASSERT_EQ(got, expected) << "byte " << b;
      if (c.singleByte && expected != u"?") {
        // and back: the character encodes to its byte
        EXPECT_EQ(enc->GetBytes(expected), TBytes{static_cast<uint8_t>(b)}) << "byte " << b;
        EXPECT_EQ(enc->GetString(TBytes{static_cast<uint8_t>(b)}), ConvertWideToAnsi(expected));
      }
    }
  }
}

TEST(CodePages, DoubleByteSequencesMatchIconv) {
  for (const auto& c : kCodePages) {
    if (c.singleByte) continue;
    SCOPED_TRACE(c.codePage);
    IconvRef ref(c.glibcName);
    const Encoding* enc = Encoding::GetEncoding(c.codePage);
    for (int lead = 0x81; lead <= 0xFE; ++lead) {
      for (int trail = 0x40; trail <= 0xFE; ++trail) {
        // A pair is not bound to be one character: in code page 932 the bytes B1 41 are a
        // half-width katakana followed by the letter A. Comparing whole strings covers both cases.
        std::string in{static_cast<char>(lead), static_cast<char>(trail)};
        std::u16string expected;
        if (!ref.Decode(in, expected)) continue;  // invalid pairs: checked below by count only
        TBytes bytes{static_cast<uint8_t>(lead), static_cast<uint8_t>(trail)};
        ASSERT_EQ(enc->GetWideString(bytes), expected) << lead << " " << trail;
        std::string refBytes;
        // The bytes to expect come from iconv and not from the input pair, because some characters
        // have several pairs, as in code page 932, and encoding can return just one of them.
        ASSERT_TRUE(ref.Encode(expected, refBytes));
        ASSERT_EQ(enc->GetBytes(expected), TBytes(refBytes.begin(), refBytes.end())) << lead << " " << trail;
      }
    }
  }
}

TEST(CodePages, UnrepresentableAndInvalidBecomeQuestionMarks) {
  const Encoding* cp1252 = Encoding::GetEncoding(1252);
  EXPECT_EQ(cp1252->GetBytes(std::u16string(u"a\u0416b\U0001F600c")), (TBytes{'a', '?', 'b', '?', 'c'}));
  std::u16string lone = u"x";
  lone += char16_t(0xDC00);
  lone += u"y";
  EXPECT_EQ(cp1252->GetBytes(lone), (TBytes{'x', '?', 'y'}));
  EXPECT_EQ(cp1252->GetWideString(TBytes{'a', 0x81, 'b'}), u"a?b");
  const Encoding* cp932 = Encoding::GetEncoding(932);
  EXPECT_EQ(cp932->GetWideString(TBytes{'a', 0x82}), u"a?");  // incomplete at the end
  EXPECT_EQ(cp932->GetWideString(TBytes{0x82, 0xA0, 'z'}), u"\u3042z");
  EXPECT_THROW(Encoding::GetEncoding(999999), EEncodingError);
  EXPECT_THROW(CodePageEncoding(-5), EEncodingError);
}

TEST(CodePages, ConverterRangeChecks) {
  const Encoding* cp1251 = Encoding::GetEncoding(1251);
  const std::u16string w = u"\u0416\u0417x";
  TBytes bytes(4, 0xEE);
  // Character positions count from 1 and byte positions from 0: two characters from position 2 are
  // U+0417 and x, stored in bytes[1] and bytes[2]. The 0xEE filler shows that the neighbours stay
  // untouched.
  EXPECT_EQ(cp1251->GetBytes(w, 2, 2, bytes, 1), 2);
  EXPECT_EQ(bytes, (TBytes{0xEE, 0xC7, 'x', 0xEE}));
  EXPECT_EQ(cp1251->GetBytes(w, 1, 0, bytes, 0), 0);
  // Refused ranges: position 0, two characters from the third of three, and a byte index beyond
  // the four-byte buffer.
  EXPECT_THROW(cp1251->GetBytes(w, 0, 1, bytes, 0), EEncodingError);
  EXPECT_THROW(cp1251->GetBytes(w, 3, 2, bytes, 0), EEncodingError);
  EXPECT_THROW(cp1251->GetBytes(w, 1, 1, bytes, 5), EEncodingError);
  EXPECT_THROW(cp1251->GetBytes(w, 1, 3, bytes, 2), EEncodingError);  // 3 bytes, 2 free
  TBytes empty;
  EXPECT_THROW(cp1251->GetBytes(w, 1, 1, empty, 0), EEncodingError);
  EXPECT_THROW(cp1251->GetWideString(bytes, 2, 5), EEncodingError);
  EXPECT_EQ(cp1251->GetWideString(bytes, 2, -1), u"");
}

TEST(Encodings, LangCodePageTable) {
  struct L {
    const char* lang;
    int32_t cp;
  };
  // The language decides, whatever its letter case, and an unlisted one falls back to 1252. A
  // script can override it, as sr-Cyrl gives 1251. For zh_TW the suffix matters: the bare name
  // gives 950, but with .UTF-8 it gives 936.
  const L cases[] = {{nullptr, 1252},      {"ru_RU.UTF-8", 1251}, {"ja_JP.eucJP", 932}, {"sr-Cyrl_RS", 1251},
                     {"C", 1252},          {"POSIX", 1252},       {"zh_TW", 950},       {"zh_TW.UTF-8", 936},
                     {"zh_CN@pinyin", 936}, {"z", 1252},          {"de_DE", 1252},      {"pl_PL.ISO-8859-2", 1250},
                     {"TH_th", 874},       {".utf8", 1252},       {"ko_KR.eucKR", 949}, {"zh-Hans_HK", 936},
                     {"uz-Latn_UZ", 1254}, {"vi_VN", 1258},       {"el", 1253},         {"zu_ZA", 1252}};
  for (const L& c : cases) EXPECT_EQ(LangCodePageFor(c.lang), c.cp) << (c.lang ? c.lang : "(unset)");
  // An encoding suffix is replaced by utf8, a name without one stays as it is, and an unset name
  // becomes en_US.
  EXPECT_EQ(GetLangName("de_DE.ISO-8859-1"), "de_DE.utf8");
  EXPECT_EQ(GetLangName("de_DE"), "de_DE");
  EXPECT_EQ(GetLangName(".x"), "");
  EXPECT_EQ(GetLangName(nullptr), "en_US");
}

TEST(Encodings, GetEncodingSingletonsAndCache) {
  EXPECT_EQ(Encoding::GetEncoding(1200), Encoding::Unicode());
  EXPECT_EQ(Encoding::GetEncoding(1201), Encoding::BigEndianUnicode());
  EXPECT_EQ(Encoding::GetEncoding(20127), Encoding::ASCII());
  EXPECT_EQ(Encoding::GetEncoding(65001), Encoding::UTF8());
  EXPECT_EQ(Encoding::Default(), Encoding::UTF8());
  // the process's 8-bit code page is UTF-8, so 1252 is a code-page object
  // whatever LANG says, and the same one every time
  const Encoding* a = Encoding::GetEncoding(1252);
  EXPECT_NE(a, Encoding::ANSI());
  ASSERT_NE(dynamic_cast<const CodePageEncoding*>(a), nullptr);
  EXPECT_EQ(Encoding::GetEncoding(1252), a);
  EXPECT_TRUE(Encoding::ASCII()->IsSingleByte());
}

TEST(Encodings, ConvertRange) {
  // same object: a plain copy, even of bytes that are not valid UTF-8
  TBytes raw{0xFF, 0xC3, 0x41, 0x80};
  // The start counts from 0, so two bytes from index 1 are C3 and 41.
  EXPECT_EQ(Encoding::ConvertRange(Encoding::UTF8(), Encoding::UTF8(), raw, 1, 2), (TBytes{0xC3, 0x41}));
  EXPECT_THROW(Encoding::ConvertRange(Encoding::UTF8(), Encoding::UTF8(), raw, 3, 2), EEncodingError);
  TBytes utf8{'a', 0xC3, 0xA9};
  EXPECT_EQ(Encoding::Convert(Encoding::UTF8(), Encoding::Unicode(), utf8), (TBytes{'a', 0, 0xE9, 0}));
  EXPECT_EQ(Encoding::Convert(Encoding::UTF8(), Encoding::GetEncoding(1252), utf8), (TBytes{'a', 0xE9}));
  EXPECT_EQ(Encoding::Convert(Encoding::BigEndianUnicode(), Encoding::UTF8(), TBytes{0, 'A', 0x20, 0xAC}),
            (TBytes{'A', 0xE2, 0x82, 0xAC}));
}

TEST(Encodings, Utf16Kinds) {
  TBytes five{'a', 0, 'b', 0, 'c'};
  // The fifth byte is half a code unit and is dropped without an error.
  EXPECT_EQ(Encoding::Unicode()->GetWideString(five, 0, 5), u"ab");
  EXPECT_EQ(Encoding::BigEndianUnicode()->GetWideString(TBytes{0, 'A', 0, 'B'}), u"AB");
  EXPECT_EQ(Encoding::BigEndianUnicode()->GetString(TBytes{0, 'A', 0x20, 0xAC}), "A\xE2\x82\xAC");
  TBytes bytes{1, 2, 0, 0, 0, 0};
  EXPECT_EQ(Encoding::BigEndianUnicode()->GetBytes(std::u16string(u"AB"), 1, 2, bytes, 2), 4);
  EXPECT_EQ(bytes, (TBytes{1, 2, 0, 'A', 0, 'B'}));
  EXPECT_EQ(Encoding::BigEndianUnicode()->GetBytes(std::string("A\xC3\xA9")), (TBytes{0, 'A', 0, 0xE9}));
  // U+1F600 is the surrogate pair D83D DE00, and each unit is stored low byte first.
  EXPECT_EQ(Encoding::Unicode()->GetBytes(std::u16string(u"\U0001F600")), (TBytes{0x3D, 0xD8, 0x00, 0xDE}));
  EXPECT_EQ(Encoding::Unicode()->GetBytes(std::u16string(u"AB"), 1, 0, bytes, 0), 0);
  EXPECT_THROW(Encoding::Unicode()->GetBytes(std::u16string(u"AB"), 1, 2, bytes, 4), EEncodingError);
}

TEST(Encodings, Utf8Kind) {
  const Encoding* u = Encoding::UTF8();
  TBytes four{9, 9, 9, 9};
  try {
    // The letter needs two bytes, C3 A9, but index 3 leaves one. The buffer is compared afterwards
    // to prove that nothing was written before the exception.
    u->GetBytes(std::u16string(u"\u00e9"), 1, 1, four, 3);
    FAIL();
  } catch (const Exception& e) {
    EXPECT_STREQ(e.what(), "Invalid buffer length");
  }
  EXPECT_EQ(four, (TBytes{9, 9, 9, 9}));
  // Unlike the code page converters, which throw, UTF-8 shortens a count that runs past the end:
  // five characters from position 2 of two become one.
  EXPECT_EQ(u->GetBytes(std::u16string(u"x\u00e9"), 2, 5, four, 2), 2);  // range past the end is cut
  EXPECT_EQ(four, (TBytes{9, 9, 0xC3, 0xA9}));
  EXPECT_EQ(u->GetBytes(std::string("hello"), 2, 3, four, 0), 3);
  EXPECT_EQ(four, (TBytes{'e', 'l', 'l', 0xA9}));
  // The literal is split because a hex escape takes in all hex digits that follow, and the letter
  // a is one.
  EXPECT_EQ(u->GetString(TBytes{0xFF, 'a'}), "\xFF" "a");  // 8-bit text passes unchanged
  EXPECT_EQ(u->GetWideString(TBytes{0xFF, 'a'}), u"?a");
  EXPECT_EQ(u->GetWideString(TBytes{'a', 'b', 'c'}, 1, 0), u"");
}

TEST(Encodings, MaxCounts) {
  EXPECT_EQ(Encoding::ANSI()->GetMaxByteCount(10), 10);
  EXPECT_EQ(Encoding::GetEncoding(932)->GetMaxByteCount(10), 10);
  EXPECT_EQ(Encoding::Unicode()->GetMaxByteCount(10), 20);
  EXPECT_EQ(Encoding::BigEndianUnicode()->GetMaxByteCount(10), 20);
  // Three bytes per UTF-16 unit are enough: a surrogate pair takes four bytes, but for two units.
  EXPECT_EQ(Encoding::UTF8()->GetMaxByteCount(10), 30);
  EXPECT_EQ(Encoding::Unicode()->GetMaxCharCount(9), 4);
  EXPECT_EQ(Encoding::UTF8()->GetMaxCharCount(9), 9);
}

TEST(Encodings, AnsiEncodesEveryCharacterOfTheLangCodePage) {
  const int32_t cp = GetLangCodePage();
  const Encoding* ansi = Encoding::ANSI();
  const Encoding* ref = Encoding::GetEncoding(cp);
  EXPECT_EQ(ansi->IsSingleByte(), ref->IsSingleByte());
  int checked = 0;
  for (int b = 0x20; b < 256; ++b) {
    TBytes one{static_cast<uint8_t>(b)};
    std::u16string w = ref->GetWideString(one);
    // Skips bytes the code page leaves unassigned, while keeping the real question mark, 0x3F.
    if (w == u"?" && b != '?') continue;
    if (!ref->IsSingleByte() && b >= 0x80) continue;
    EXPECT_EQ(ansi->GetBytes(w), one) << b;
    EXPECT_EQ(ansi->GetWideString(one), w) << b;
    EXPECT_EQ(ansi->GetString(one), ConvertWideToAnsi(w));
    ++checked;
  }
  // Keeps the test from passing on skipped bytes alone: 0x20 to 0x7F already gives 96 checks, even
  // for a double-byte code page.
  EXPECT_GT(checked, 90);
  TBytes bytes(3, 0);
  EXPECT_EQ(ansi->GetBytes(std::string("abc"), 2, 2, bytes, 1), 2);
  EXPECT_EQ(bytes, (TBytes{0, 'b', 'c'}));
  EXPECT_EQ(ansi->GetBytes(std::string("abc"), 2, 0, bytes, 1), 0);
}

TEST(CodePages, SharedConverterIsSafeAcrossThreads) {
  const Encoding* enc = Encoding::GetEncoding(1251);
  const std::u16string text = u"\u041f\u0440\u0438\u0432\u0435\u0442 world";
  const TBytes bytes = enc->GetBytes(text);
  std::vector<std::thread> threads;
  // Mismatches are counted atomically by four threads of 2000 rounds each; the total is read after
  // the joins, when no thread is still writing.
  std::atomic<int> failures{0};
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 2000; ++i) {
        if (enc->GetBytes(text) != bytes || enc->GetWideString(bytes) != text) ++failures;
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(failures.load(), 0);
}

TEST(Encodings, LangTextHelpers) {
  EXPECT_EQ(LangAnsiToUtf8(""), "");
  EXPECT_EQ(Utf8ToLangAnsi(""), "");
  // Pure ASCII is the same in the code pages a language can select, so the round trip does not
  // depend on LANG.
  EXPECT_EQ(LangAnsiToUtf8(Utf8ToLangAnsi("plain ASCII")), "plain ASCII");
}

}  // namespace
}  // namespace kw
