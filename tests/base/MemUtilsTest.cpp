/*
 * Checks the low-level helpers for dates, hex text, blank trimming, string comparison, byte
 * copying, byte swapping, GUIDs and variants. Narrow and wide versions of a helper are often given
 * the same input so that they can be held to the same result. Buffers are commonly prefilled with
 * a marker value, which shows which positions a call wrote and which it left alone. The tests are
 * independent, but the copy test reuses its buffers, so its expected bytes depend on the order of
 * its steps.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "base/KwErrors.h"
#include "base/KwFunctions.Guid.h"
#include "base/KwMemUtils.h"
#include "base/KwVariant.h"

namespace kw {
namespace {

TEST(MemUtils, TimeStamps) {
  // The structure holds milliseconds first, then the day; 43200000 ms is half a day and day 693594
  // is date value 0.
  EXPECT_DOUBLE_EQ(ConvertTimeStampToDateTime(TTimeStamp{43200000, 693594}), 0.5);
  // Before day 0 the time is subtracted from the day number: day -1 with half a day gives -1.5,
  // not -0.5.
  EXPECT_DOUBLE_EQ(ConvertTimeStampToDateTime(TTimeStamp{43200000, 693593}), -1.5);
  // This overload takes the day first, the reverse of the field order in the structure.
  EXPECT_DOUBLE_EQ(ConvertTimeStampToDateTime(693595, 0), 1.0);
  try {
    ConvertTimeStampToDateTime(TTimeStamp{43200000, 0});
    FAIL();
  } catch (const EConvertError& e) {
    // The message shows the day, a dot and the milliseconds, so it is not a decimal fraction.
    EXPECT_STREQ(e.what(), "'0.43200000' is not a valid timestamp");
  }
  EXPECT_THROW(ConvertTimeStampToDateTime(1, -1), EConvertError);
}

TEST(MemUtils, EncodeDatesAndTimes) {
  double d = 0;
  EXPECT_TRUE(TryEncodeDateValue(2000, 2, 29, d));
  EXPECT_EQ(d, 36585);
  // 1899-12-30 is day 0 of the date value, so earlier dates come out negative.
  EXPECT_TRUE(TryEncodeDateValue(1899, 12, 30, d));
  EXPECT_EQ(d, 0);
  EXPECT_TRUE(TryEncodeDateValue(1, 1, 1, d));
  EXPECT_EQ(d, -693593);
  // 1900 is divisible by 100 but not by 400, so it has no 29 February, unlike 2000 above.
  EXPECT_FALSE(TryEncodeDateValue(1900, 2, 29, d));
  EXPECT_FALSE(TryEncodeDateValue(10000, 1, 1, d));
  EXPECT_FALSE(TryEncodeDateValue(2000, 13, 1, d));
  EXPECT_FALSE(TryEncodeDateValue(2000, 4, 31, d));
  double t = 0;
  EXPECT_TRUE(TryEncodeTimeValue(23, 59, 59, 999, t));
  EXPECT_NEAR(t, 86399999.0 / 86400000.0, 1e-15);
  EXPECT_FALSE(TryEncodeTimeValue(24, 0, 0, 0, t));
  EXPECT_FALSE(TryEncodeTimeValue(0, 60, 0, 0, t));
  EXPECT_FALSE(TryEncodeTimeValue(0, 0, 0, 1000, t));
  // The day is -1 and six hours are 0.25, which moves the value away from zero to -1.25.
  EXPECT_DOUBLE_EQ(EncodeDateTimeValue(1899, 12, 29, 6, 0, 0, 0), -1.25);
  EXPECT_DOUBLE_EQ(EncodeDateTimeValue(1900, 1, 1, 12, 0, 0, 0), 2.5);
  try {
    EncodeDateTimeValue(2001, 2, 29, 0, 0, 0, 0);
    FAIL();
  } catch (const EConvertError& e) {
    EXPECT_STREQ(e.what(), "Invalid argument to date encode");
  }
}

TEST(MemUtils, Hex) {
  const uint8_t bytes[] = {0x0A, 0xFF};
  char text[5] = {};
  BytesToHexAnsi(bytes, text, 2);
  EXPECT_STREQ(text, "0AFF");
  char16_t wide[5] = {};
  BytesToHexWide(bytes, wide, 2);
  EXPECT_EQ(std::u16string(wide), u"0AFF");

  struct H {
    const char* text;
    // Counts output bytes, not characters: "abcd" with 1 gives just AB. It is an upper limit, and
    // "ab" with 4 stops after one byte.
    int32_t count;
    std::vector<uint8_t> expected;
  };
  // The pair "0G" converts to 00 and the conversion goes on, while "0g" ends it with no bytes. A
  // single digit left without a partner gives no byte.
  const H cases[] = {
      {"0aff", 2, {0x0A, 0xFF}}, {"0G11", 2, {0x00, 0x11}}, {"0g11", 2, {}},
      {"abcd", 1, {0xAB}},       {"ab", 4, {0xAB}},          {"a", 1, {}},  // a NUL stops the text
  };
  for (const H& h : cases) {
    uint8_t out[8] = {};
    int32_t n = HexToBytesAnsi(h.text, out, h.count);
    EXPECT_EQ(std::vector<uint8_t>(out, out + n), h.expected) << h.text;
    // The texts are plain ASCII, so copying each char into a char16_t gives the same text in wide
    // form.
    std::u16string w(h.text, h.text + std::strlen(h.text));
    n = HexToBytesWide(w.c_str(), out, h.count);
    EXPECT_EQ(std::vector<uint8_t>(out, out + n), h.expected) << h.text;
  }
  char16_t accented[] = u"0\u00e9";
  uint8_t out[2];
  EXPECT_EQ(HexToBytesWide(accented, out, 1), 0);
  // in place
  char same[] = "DEADBEEF";
  // Converting in place works because each output byte lands at or before the two digits it was
  // made from.
  EXPECT_EQ(HexToBytesAnsi(same, same, 4), 4);
  EXPECT_EQ(static_cast<uint8_t>(same[0]), 0xDE);
  EXPECT_EQ(static_cast<uint8_t>(same[3]), 0xEF);
}

TEST(MemUtils, Trim) {
  char buf[] = "ab  ";
  EXPECT_EQ(TrimTrailingBlanks(buf, 4), 2);
  EXPECT_EQ(std::memcmp(buf, "ab\0", 3), 0);
  // Zero characters among the trailing blanks are trimmed as well, so nothing is left of this
  // text.
  char blanks[] = "  \0 ";
  EXPECT_EQ(TrimTrailingBlanks(blanks, 4), 0);
  EXPECT_EQ(blanks[0], '\0');
  std::string text = "keep";
  TrimTrailingBlanksToString(text, "    ", 4);
  // An all-blank source leaves the target string as it was; it does not empty it.
  EXPECT_EQ(text, "keep");
  TrimTrailingBlanksToString(text, "x y \0\0", 6);
  EXPECT_EQ(text, "x y");
  // A length of -1 means that the source runs to its terminating zero.
  TrimTrailingBlanksToString(text, "zz  ", -1);
  EXPECT_EQ(text, "zz");
  char16_t wbuf[] = u"a\u00e9 \0 ";
  EXPECT_EQ(TrimTrailingBlanksWide(wbuf, 5), 2);
  std::u16string w;
  TrimTrailingBlanksToWideString(w, u"q  ", -1);
  EXPECT_EQ(w, u"q");
}

TEST(MemUtils, CompareWideBytesComparesWholeStrings) {
  // UTF-16 "AB" and "AC" share the bytes 41 00 before they differ: the zero
  // byte must not end the comparison
  const std::u16string ab = u"AB", ac = u"AC";
  // The length counts characters. Read as two bytes, it would cover just the shared "A" and the
  // strings would compare equal.
  EXPECT_LT(CompareWideBytes(ab.data(), ac.data(), 2), 0);
  EXPECT_GT(CompareWideBytes(ac.data(), ab.data(), 2), 0);
  EXPECT_EQ(CompareWideBytes(ab.data(), ab.data(), 2), 0);
  // The explicit length keeps the embedded zero and the letter after it; without it the literal
  // would end at the zero.
  const std::u16string z1(u"a\0b", 3), z2(u"a\0c", 3);
  EXPECT_LT(CompareWideBytes(z1.data(), z2.data(), 3), 0);
  const std::u16string lower = u"abc", upper = u"ABC", other = u"ABD";
  EXPECT_EQ(CompareWideBytesNoCase(lower.data(), upper.data(), 3), 0);
  EXPECT_LT(CompareWideBytesNoCase(lower.data(), other.data(), 3), 0);
  EXPECT_NE(CompareWideBytes(lower.data(), upper.data(), 3), 0);
  EXPECT_EQ(WideCompareNoCase(u"Hello", u"hELLO"), 0);
  EXPECT_LT(WideCompareCase(u"a", u"ab"), 0);
  EXPECT_EQ(CompareStrLocale(std::string("x\0y", 3), std::string("x\0y", 3)), 0);
  EXPECT_NE(CompareStrLocale(std::string("x\0y", 3), std::string("x\0z", 3)), 0);
  EXPECT_EQ(CompareTextLocale("Abc", "aBC"), 0);
  EXPECT_EQ(StrICompLocale("Abc", "aBC"), 0);
  EXPECT_LT(StrCompLocale("abc", "abd"), 0);
}

TEST(MemUtils, BytesAndStrings) {
  uint8_t dst[8];
  std::memset(dst, 0xEE, sizeof dst);
  CopyStringBytes("", dst, 1);
  EXPECT_EQ(dst[0], 0);
  CopyStringBytes("abc", dst, 4);
  EXPECT_EQ(std::memcmp(dst, "abc", 4), 0);
  // The marker is written again so that the zero expected next must come from the call with the
  // null source.
  std::memset(dst, 0xEE, sizeof dst);
  CopyBufferBytes(nullptr, dst, 1);
  EXPECT_EQ(dst[0], 0);
  TBytes b;
  BytesFromBuffer(b, "xyz", 3);
  EXPECT_EQ(b, (TBytes{'x', 'y', 'z'}));
  BytesFromBuffer(b, nullptr, 0);
  EXPECT_TRUE(b.empty());
  BytesFromZString(b, "hi", 2);
  // The terminating zero is stored too, so two characters give three bytes.
  EXPECT_EQ(b, (TBytes{'h', 'i', 0}));
  FillBytes(dst, 3, 7);
  EXPECT_EQ(dst[2], 7);
  TBytes src{1, 2, 3, 4};
  // Source and destination overlap by two bytes. Copying upwards one byte at a time would repeat
  // the first byte and give 1, 1, 1, 1.
  CopyByteArray(src, 0, src, 1, 3);
  EXPECT_EQ(src, (TBytes{1, 1, 2, 3}));
  EXPECT_EQ(GetBytesPointer(src), src.data());
  EXPECT_EQ(WideStrLength(u"abc"), 3);
  EXPECT_EQ(WideStrLength(nullptr), 0);
  // Source comes first here, then destination: the first two bytes move up by one place, again
  // overlapping.
  MoveBytes(src.data(), src.data() + 1, 2);
  EXPECT_EQ(src, (TBytes{1, 1, 1, 3}));
  char16_t wdst[8];
  std::fill(std::begin(wdst), std::end(wdst), u'#');
  WideStrCopyChars(wdst, u"ab");
  // WideStrCopyChars adds no terminator, so the marker after "ab" survives; WideStrLCopy below
  // does end its text.
  EXPECT_EQ(wdst[2], u'#');
  WideStrLCopy(wdst, u"abcdef", 3);
  EXPECT_EQ(std::u16string(wdst), u"abc");
  BytesFromChars(b, u"\u00e9x", 2);
  // Characters are stored as UTF-8, so the two characters become three bytes.
  EXPECT_EQ(b, (TBytes{0xC3, 0xA9, 'x'}));
  void* p = AllocPointerBlock();
  FreePointerBlock(p);
}

TEST(MemUtils, ByteSwaps) {
  uint32_t v;
  const uint8_t in[] = {0x11, 0x22, 0x33, 0x44};
  // Going through memcpy compares the bytes as they lie in memory, so the expected order holds on
  // machines of either byte order.
  std::memcpy(&v, in, 4);
  v = ByteSwap32(v);
  uint8_t out[4];
  std::memcpy(out, &v, 4);
  EXPECT_EQ(std::vector<uint8_t>(out, out + 4), (std::vector<uint8_t>{0x44, 0x33, 0x22, 0x11}));
  EXPECT_EQ(ByteSwap16(0x1234), 0x3412);
  EXPECT_EQ(ByteSwap64(0x0102030405060708ull), 0x0807060504030201ull);
}

TEST(MemUtils, GuidsAndVariants) {
  TGUID a, b;
  a.D1 = 1;
  // The GUIDs differ just in D1; the later match relies on the other default-constructed fields
  // being equal.
  EXPECT_FALSE(GuidsEqual(a, b));
  b.D1 = 1;
  EXPECT_TRUE(GuidsEqual(a, b));

  // Wide and narrow strings compare as text, with the narrow one taken as UTF-8; the comparison is
  // case-sensitive.
  EXPECT_TRUE(VariantsEqual(Variant(std::u16string(u"\u00e9")), Variant(std::string("\xC3\xA9"))));
  EXPECT_FALSE(VariantsEqual(Variant(std::u16string(u"a")), Variant(std::string("A"))));
  Variant null1, null2;
  null1 = VarAsType(null1, varNull);
  null2 = VarAsType(null2, varNull);
  // Null equals Null here, but it is not equal to zero.
  EXPECT_TRUE(VariantsEqual(null1, null2));
  EXPECT_FALSE(VariantsEqual(null1, Variant(int32_t{0})));
  EXPECT_TRUE(VariantsEqual(Variant(std::string()), Variant(std::string())));
  // An empty string is a value of its own, distinct from an empty variant and from 0.
  EXPECT_FALSE(VariantsEqual(Variant(std::string()), Variant()));
  EXPECT_FALSE(VariantsEqual(Variant(std::string()), Variant(int32_t{0})));
  const uint8_t bytes[] = {1, 2, 3};
  EXPECT_TRUE(VariantsEqual(VarArrayOfBytes(bytes, 3), VarArrayOfBytes(bytes, 3)));
  EXPECT_FALSE(VariantsEqual(VarArrayOfBytes(bytes, 3), VarArrayOfBytes(bytes, 2)));
  EXPECT_FALSE(VariantsEqual(VarArrayOfBytes(bytes, 3), Variant(int32_t{1})));
  // Numbers of different types are compared by value.
  EXPECT_TRUE(VariantsEqual(Variant(int32_t{5}), Variant(5.0)));
  Variant v(int32_t{7}), copy;
  CopyVariant(copy, v);
  EXPECT_TRUE(VariantsEqual(copy, v));
  SetVariantEmpty(copy);
  EXPECT_TRUE(VarIsEmpty(copy));
}

}  // namespace
}  // namespace kw
