#include <gtest/gtest.h>

#include <clocale>
#include <random>
#include <string>
#include <vector>

#include "base/CLRClasses.Encoding.h"
#include "base/KwCodePage.h"
#include "base/KwErrors.h"
#include "base/KwStrUtils.h"
#include "base/KwUtf.h"

namespace kw {
namespace {

std::vector<uint8_t> B(std::initializer_list<int> v) {
  std::vector<uint8_t> r;
  for (int x : v) r.push_back(static_cast<uint8_t>(x));
  return r;
}

std::string S(const std::vector<uint8_t>& v) { return std::string(v.begin(), v.end()); }

TEST(Utf, WideToUtf8RoundTrip) {
  const std::u16string text = u"a\u00e9\u20ac\U0001F600z\uFFFF";
  const std::string utf8 = "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80z\xEF\xBF\xBF";
  EXPECT_EQ(ConvertWideToAnsi(text), utf8);
  EXPECT_EQ(ConvertAnsiToWide(utf8), text);
  EXPECT_EQ(ConvertWideToAnsi(u""), "");
  EXPECT_EQ(ConvertAnsiToWide(""), u"");
}

TEST(Utf, LoneSurrogatesAreLeftOut) {
  std::u16string w = u"a";
  w += char16_t(0xD800);
  w += u"b";
  w += char16_t(0xDC00);
  w += char16_t(0xDBFF);  // high surrogate at the end
  EXPECT_EQ(ConvertWideToAnsi(w), "ab");
}

TEST(Utf, NoncharactersAreKept) {
  // Valid scalar values, however rarely used: they must travel unchanged.
  const std::string utf8 = "\xEF\xBF\xBE\xEF\xBF\xBF\xEF\xB7\x90\xF4\x8F\xBF\xBF";
  const std::u16string wide = u"\uFFFE\uFFFF\uFDD0\U0010FFFF";
  EXPECT_EQ(ConvertAnsiToWide(utf8), wide);
  EXPECT_EQ(ConvertWideToAnsi(wide), utf8);
}

struct BadCase {
  std::vector<uint8_t> in;
  std::u16string out;
};

TEST(Utf, InvalidSequencesBecomeOneQuestionMarkEach) {
  const std::vector<BadCase> cases = {
      {B({0x61, 0x80, 0x62}), u"a?b"},                    // stray continuation byte
      {B({0x80, 0xBF}), u"??"},                           // two stray bytes
      {B({0xC0, 0x80}), u"?"},                            // overlong NUL
      {B({0xE0, 0x80, 0xAF}), u"?"},                      // overlong three-byte
      {B({0xF0, 0x80, 0x80, 0xAF}), u"?"},                // overlong four-byte
      {B({0xE2, 0x82, 0x41}), u"?A"},                     // incomplete, then a letter
      {B({0x61, 0xC3}), u"a?"},                           // incomplete at the end
      {B({0xED, 0xA0, 0x80}), u"?"},                      // encoded surrogate
      {B({0xEF, 0xBF, 0xBD}), u"\uFFFD"},                 // U+FFFD itself is kept
      {B({0xF4, 0x90, 0x80, 0x80}), u"?"},                // above U+10FFFF
      {B({0xF8, 0x88, 0x80, 0x80, 0x80, 0x41}), u"?A"},   // five-byte form
      {B({0xFC, 0x84, 0x80, 0x80, 0x80, 0x80}), u"?"},    // six-byte form
      {B({0xFE, 0xFF, 0x41}), u"??A"},
      {B({0xF0, 0x9F, 0x98}), u"?"},                      // truncated four-byte
  };
  for (const auto& c : cases) EXPECT_EQ(ConvertAnsiToWide(S(c.in)), c.out) << ::testing::PrintToString(c.in);
}

TEST(Utf, RandomTextRoundTripsAndRandomBytesNeverFail) {
  std::mt19937 rng(12345);
  for (int round = 0; round < 2000; ++round) {
    std::u16string w;
    int n = static_cast<int>(rng() % 20);
    for (int i = 0; i < n; ++i) {
      uint32_t cp;
      switch (rng() % 4) {
        case 0: cp = rng() % 0x80; break;
        case 1: cp = 0x80 + rng() % 0x780; break;
        case 2: cp = 0x800 + rng() % (0xD800 - 0x800); break;
        default: cp = 0x10000 + rng() % 0x100000; break;
      }
      if (cp >= 0x10000) {
        cp -= 0x10000;
        w += char16_t(0xD800 + (cp >> 10));
        w += char16_t(0xDC00 + (cp & 0x3FF));
      } else {
        w += char16_t(cp);
      }
    }
    ASSERT_EQ(ConvertAnsiToWide(ConvertWideToAnsi(w)), w);
    std::string junk;
    for (int i = 0; i < n; ++i) junk += static_cast<char>(rng() & 0xFF);
    std::u16string decoded = ConvertAnsiToWide(junk);
    ASSERT_LE(decoded.size(), junk.size());
    // what decodes re-encodes to valid UTF-8 that decodes to the same text
    ASSERT_EQ(ConvertAnsiToWide(ConvertWideToAnsi(decoded)), decoded);
  }
}

TEST(Utf, WideToUtf8BufferKeepsLastCharacterWhole) {
  const std::u16string w = u"a\u00e9\u20ac";
  EXPECT_EQ(WideToUtf8Buffer(nullptr, 0, w.data(), 3), 6);
  uint8_t buf[8] = {};
  EXPECT_EQ(WideToUtf8Buffer(buf, 6, w.data(), 3), 6);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(buf), 6), "a\xC3\xA9\xE2\x82\xAC");
  std::fill(std::begin(buf), std::end(buf), 0xEE);
  EXPECT_EQ(WideToUtf8Buffer(buf, 5, w.data(), 3), 4);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(buf), 4), "a\xC3\xA9?");
  EXPECT_EQ(buf[4], 0xEE);  // nothing written past the result
  EXPECT_EQ(WideToUtf8Buffer(buf, 5, w.data(), 0), 0);

  const std::u16string pair = u"x\U0001F600";
  EXPECT_EQ(WideToUtf8Buffer(buf, 8, pair.data(), 3), 5);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(buf), 5), "x\xF0\x9F\x98\x80");
}

TEST(Utf, BuffersNeverSplitACharacter) {
  const std::u16string w = u"\u00e9\U0001F600a\u20ac\u00e9\U0001F600";
  const std::string full = ConvertWideToAnsi(w);
  const int32_t n = static_cast<int32_t>(w.size());
  for (int32_t size = 1; size <= static_cast<int32_t>(full.size()) + 2; ++size) {
    std::vector<uint8_t> buf(static_cast<size_t>(size) + 4, 0xEE);
    int32_t written = WideToUtf8Buffer(buf.data(), size, w.data(), n);
    ASSERT_LE(written, size);
    ASSERT_EQ(buf[static_cast<size_t>(size)], 0xEE);
    std::string out(buf.begin(), buf.begin() + written);
    bool endsInQuestion = !out.empty() && out.back() == '?' && written < static_cast<int32_t>(full.size());
    std::string body = endsInQuestion ? out.substr(0, out.size() - 1) : out;
    ASSERT_EQ(full.compare(0, body.size(), body), 0) << size;
    ASSERT_EQ(ConvertWideToAnsi(ConvertAnsiToWide(body)), body) << "split sequence at size " << size;
  }
  for (int32_t size = 1; size <= n + 1; ++size) {
    std::vector<char16_t> buf(static_cast<size_t>(size) + 2, u'#');
    int32_t written = Utf8ToWideBuffer(buf.data(), size, reinterpret_cast<const uint8_t*>(full.data()),
                                       static_cast<int32_t>(full.size()));
    ASSERT_LE(written, size);
    ASSERT_EQ(buf[static_cast<size_t>(size)], u'#');
    std::u16string out(buf.begin(), buf.begin() + written);
    ASSERT_EQ(w.compare(0, out.size(), out), 0) << size;
    if (!out.empty()) {
      ASSERT_FALSE(out.back() >= 0xD800 && out.back() <= 0xDBFF) << "split pair at size " << size;
    }
  }
}

TEST(Utf, Utf8ToWideBufferDecodesTailOnItsOwn) {
  char16_t buf[8] = {};
  const auto a = B({0x61, 0xC3});
  EXPECT_EQ(Utf8ToWideBuffer(nullptr, 0, a.data(), 2), 2);
  EXPECT_EQ(Utf8ToWideBuffer(buf, 8, a.data(), 2), 2);
  EXPECT_EQ(std::u16string(buf, 2), u"a?");
  const auto smile = B({0x61, 0xF0, 0x9F, 0x98, 0x80});
  EXPECT_EQ(Utf8ToWideBuffer(buf, 3, smile.data(), 5), 3);
  EXPECT_EQ(std::u16string(buf, 3), u"a\U0001F600");
  EXPECT_EQ(Utf8ToWideBuffer(buf, 2, smile.data(), 5), 1);  // the pair does not fit: not cut
  EXPECT_EQ(Utf8ToWideBuffer(buf, 8, smile.data(), 0), 0);
}

TEST(Utf, SequenceBoundaries) {
  const auto euroTail = B({0x61, 0xE2, 0x82});
  const auto euro = B({0x61, 0xE2, 0x82, 0xAC});
  const auto six = B({0x80, 0x80, 0x80, 0x80, 0x80, 0x80});
  const auto seven = B({0x61, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80});
  EXPECT_EQ(Utf8IncompleteTailLength(euroTail.data(), 3), 2);
  EXPECT_EQ(Utf8IncompleteTailLength(euro.data(), 4), 0);
  EXPECT_EQ(Utf8IncompleteTailLength(euro.data(), 1), 0);
  EXPECT_EQ(Utf8IncompleteTailLength(euro.data(), 0), 0);
  EXPECT_EQ(Utf8IncompleteTailLength(six.data(), 6), 0);
  EXPECT_EQ(Utf8IncompleteTailLength(euro.data() + 1, 1), 1);  // a lone lead byte
  EXPECT_EQ(Utf8LastCharStart(euro.data(), 4), 1);
  EXPECT_EQ(Utf8LastCharStart(six.data(), 6), 5);
  EXPECT_EQ(Utf8LastCharStart(seven.data(), 7), 6);  // only the last six are looked at
  EXPECT_EQ(Utf8LastCharStart(euro.data(), 0), -1);
}

TEST(Utf, ByteSwaps) {
  auto v = B({1, 2, 3, 4, 5, 6, 7});
  SwapUtf16BytesInPlace(v.data(), 7);
  EXPECT_EQ(v, B({2, 1, 4, 3, 6, 5, 7}));
  std::vector<uint8_t> src(15), dst(15, 0xEE);
  for (int i = 0; i < 15; ++i) src[static_cast<size_t>(i)] = static_cast<uint8_t>(i);
  SwapUtf16Bytes(src.data(), dst.data(), 15);
  for (int i = 0; i + 1 < 15; i += 2) {
    EXPECT_EQ(dst[static_cast<size_t>(i)], i + 1);
    EXPECT_EQ(dst[static_cast<size_t>(i + 1)], i);
  }
  EXPECT_EQ(dst[14], 0xEE);
  EXPECT_EQ(SwapUInt32(0x11223344u), 0x44332211u);
}

TEST(Utf, WideToUtf8RawStopsBeforeACharacterThatDoesNotFit) {
  const std::u16string w = u"a\u20ac";
  uint8_t buf[4] = {};
  EXPECT_EQ(WideToUtf8Raw(buf, 4, w.data(), 2), 5);  // 4 bytes written, plus one
  EXPECT_EQ(WideToUtf8Raw(buf, 3, w.data(), 2), 2);  // the euro sign does not fit
  EXPECT_EQ(buf[0], 'a');
}

TEST(Utf, LangCodePageTextRoundTrip) {
  // whatever LANG names, the text of its code page comes back unchanged
  const Encoding* lang = Encoding::GetEncoding(GetLangCodePage());
  for (int b = 0x20; b < 0x100; ++b) {
    std::u16string w = lang->GetWideString(TBytes{static_cast<uint8_t>(b)});
    if (w == u"?" || (!lang->IsSingleByte() && b >= 0x80)) continue;
    std::string utf8 = ConvertWideToAnsi(w);
    std::string raw = Utf8ToLangAnsi(utf8);
    EXPECT_EQ(raw, std::string(1, static_cast<char>(b))) << b;
    EXPECT_EQ(LangAnsiToUtf8(raw), utf8) << b;
  }
}

// ---- string helpers ----

TEST(StrUtils, GetCodePointAt) {
  int32_t len = 0;
  EXPECT_EQ(GetCodePointAt("a\xE9", 2, len), 0xE9u);
  EXPECT_EQ(len, 1);
  try {
    GetCodePointAt("abc", 4, len);
    FAIL();
  } catch (const EArgumentOutOfRangeException& e) {
    EXPECT_STREQ(e.what(), "String index out of range (4).  Must be >= 1 and <= 3");
  }
  EXPECT_THROW(GetCodePointAt("abc", 0, len), EArgumentException);
}

TEST(StrUtils, NextCharIndex) {
  EXPECT_EQ(NextCharIndex("abc", 1), 2);
  EXPECT_EQ(NextCharIndex("abc", 3), 4);
  try {
    NextCharIndex("abc", 4);
    FAIL();
  } catch (const EAssertionFailed& e) {
    EXPECT_STREQ(e.what(), "Assertion failure (KwFunctions, line 1536)");
  }
}

TEST(StrUtils, NextCharIndexStepsOverMultiByteCharacters) {
  const char* old = std::setlocale(LC_CTYPE, nullptr);
  std::string saved = old ? old : "C";
  if (!std::setlocale(LC_CTYPE, "C.UTF-8")) GTEST_SKIP() << "no C.UTF-8 locale";
  EXPECT_EQ(NextCharIndex("\xC3\xA9x", 1), 3);
  EXPECT_EQ(NextCharIndex("\xC3\xA9x", 3), 4);
  EXPECT_EQ(NextCharIndex("\xE2\x82\xAC", 1), 4);
  std::setlocale(LC_CTYPE, saved.c_str());
  EXPECT_EQ(NextCharIndex("\xC3\xA9x", 1), 2);  // single-byte locale
}

TEST(StrUtils, SplitAndDequote) {
  EXPECT_EQ(SplitString("a,,b", ","), (std::vector<std::string>{"a", "", "b"}));
  EXPECT_EQ(SplitString(",,,", ","), (std::vector<std::string>{"", "", "", ""}));
  EXPECT_TRUE(SplitString("", ",").empty());
  EXPECT_EQ(SplitString("a;b,c", ",;"), (std::vector<std::string>{"a", "b", "c"}));
  struct D {
    const char* in;
    const char* out;
  };
  for (const D& d : {D{"'ab'", "ab"}, D{"'a''b'", "a'b"}, D{"'ab'cd", "ab"}, D{"'ab", "'ab"}, D{"abc", "abc"},
                     D{"''", ""}, D{"", ""}})
    EXPECT_EQ(DequoteString(d.in, '\''), d.out) << d.in;
}

TEST(StrUtils, SmallFunctions) {
  EXPECT_EQ(PosFrom("b", "abcb", 1), 2);
  EXPECT_EQ(PosFrom("b", "abcb", 3), 4);
  EXPECT_EQ(PosFrom("b", "abcb", 5), 0);
  EXPECT_EQ(PosFrom("", "abcb", 1), 0);
  EXPECT_EQ(LeftString("abc", 5), "abc");
  EXPECT_EQ(LeftString("abc", 2), "ab");
  EXPECT_EQ(RightString("abc", 2), "bc");
  EXPECT_EQ(RightString("abc", 9), "abc");
  EXPECT_EQ(TextBefore("key=value", "="), "key");
  EXPECT_EQ(TextBefore("key", "="), "key");
  EXPECT_EQ(IndexOfString("B", {"a", "B", "B"}), 1);
  EXPECT_EQ(IndexOfString("b", {"a", "B"}), -1);
  std::string s;
  FillString(s, 'x', 3);
  EXPECT_EQ(s, "xxx");
  std::u16string w;
  FillWideString(w, u'\u20ac', 2);
  EXPECT_EQ(w, u"\u20ac\u20ac");
  uint8_t set[32] = {};
  set[65 / 8] |= 1 << (65 % 8);
  EXPECT_TRUE(IsByteInSet(65, set));
  EXPECT_FALSE(IsByteInSet(66, set));
  EXPECT_TRUE(CharInString('c', "abc"));
  EXPECT_FALSE(CharInString('d', "abc"));
  SetStringLength(s, 1);
  EXPECT_EQ(StringLength(s), 1);
}

}  // namespace
}  // namespace kw
