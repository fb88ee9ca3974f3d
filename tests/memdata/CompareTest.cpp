#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "StoreFixture.h"
#include "base/KwBcd.h"
#include "base/KwErrors.h"
#include "base/KwMemUtils.h"
#include "memdata/MemData.Compare.h"
#include "memdata/MemData.TimeStampServices.h"
#include "memdata/MemData.VariantObject.h"

namespace kw {
namespace {

using test::FieldStore;

template <class T>
int Cmp(TData& d, TDataTypeCode t, T a, T b) {
  return d.CompareFieldValue(&a, 0, t, &b, 0, t, false, false, 0);
}

TEST(MemDataCompare, NumbersByType) {
  FieldStore d({});
  EXPECT_EQ(Cmp<int8_t>(d, dtInt8, -1, 1), -1);
  EXPECT_EQ(Cmp<uint8_t>(d, dtUInt8, 255, 1), 1);
  EXPECT_EQ(Cmp<int16_t>(d, dtInt16, -300, -300), 0);
  EXPECT_EQ(Cmp<uint16_t>(d, dtUInt16, 65535, 1), 1);
  EXPECT_EQ(Cmp<int32_t>(d, dtInt32, -5, 3), -1);
  EXPECT_EQ(Cmp<uint32_t>(d, dtUInt32, 0x80000000u, 1), 1);
  EXPECT_EQ(Cmp<int64_t>(d, dtInt64, INT64_MIN, 0), -1);
  EXPECT_EQ(Cmp<uint64_t>(d, dtUInt64, 1ull << 63, 1), 1);  // unsigned
  EXPECT_EQ(Cmp<uint16_t>(d, dtBoolean, 2, 1), 0);
  EXPECT_EQ(Cmp<uint16_t>(d, dtBoolean, 0, 1), -1);
  EXPECT_EQ(Cmp<float>(d, dtSingle, 1.5f, 1.25f), 1);
  EXPECT_EQ(Cmp<double>(d, dtDouble, 1.0, std::nextafter(1.0, 2.0)), -1);  // last bit counts
  EXPECT_EQ(Cmp<double>(d, dtCurrency, 2.5, 2.5), 0);
}

TEST(MemDataCompare, ScaledBcdExactAbove2Pow53) {
  FieldStore d({});
  const int64_t a = (int64_t(1) << 60) + 1, b = (int64_t(1) << 60);
  EXPECT_EQ(Cmp<int64_t>(d, dtScaledBCD, a, b), 1);
  EXPECT_EQ(Cmp<int64_t>(d, dtScaledBCD, b, a), -1);
  EXPECT_EQ(Cmp<int64_t>(d, dtScaledBCD, -7, -7), 0);
}

TEST(MemDataCompare, DecimalBcd) {
  FieldStore d({});
  TBcd x = StrToBcd("12.50"), y = StrToBcd("12.5"), z = StrToBcd("-3");
  EXPECT_EQ(d.CompareFieldValue(&x, 0, dtDecimalBCD, &y, 0, dtDecimalBCD, false, false, 0), 0);
  EXPECT_EQ(d.CompareFieldValue(&z, 0, dtDecimalBCD, &x, 0, dtDecimalBCD, false, false, 0), -1);
}

TEST(MemDataCompare, DateTimesWithMillisecondTolerance) {
  FieldStore d({});
  const double base = 45000.25;
  const double half = base + 0.5 / 86400000.0, full = base + 1.0 / 86400000.0 * 1.5;
  EXPECT_EQ(Cmp<double>(d, dtDateTime, base, half), 0);
  EXPECT_EQ(Cmp<double>(d, dtDateTime, base, full), -1);
  EXPECT_EQ(d.CompareFieldValue(&base, 0, dtDouble, &half, 0, dtDate, false, false, 0), 0);
}

TEST(MemDataCompare, SqlTimeStamps) {
  FieldStore d({});
  TSQLTimeStampImage a{2024, 2, 29, 10, 0, 0, 5}, b{2024, 2, 29, 10, 0, 0, 6};
  EXPECT_EQ(d.CompareFieldValue(&a, 0, dtSQLTimeStamp, &b, 0, dtSQLTimeStamp, false, false, 0), -1);
  // 12:00 at +02:00 is 10:00 UTC; 09:30 at -00:30 is 10:00 UTC too.
  TSQLTimeStampOffsetImage x{{2024, 1, 1, 12, 0, 0, 0}, 2, 0}, y{{2024, 1, 1, 9, 30, 0, 0}, 0, 0};
  y.TimeZoneHour = -1;
  y.TimeZoneMinute = 30;  // -01:30 -> 11:00 UTC
  EXPECT_LT(d.CompareFieldValue(&x, 0, dtSQLTimeStampOffset, &y, 0, dtSQLTimeStampOffset, false, false, 0), 0);
  TSQLTimeStampOffsetImage p{{2024, 1, 1, 0, 30, 0, 0}, 1, 0}, q{{2023, 12, 31, 23, 30, 0, 0}, 0, 0};
  EXPECT_EQ(d.CompareFieldValue(&p, 0, dtSQLTimeStampOffset, &q, 0, dtSQLTimeStampOffset, false, false, 0), 0);
}

TEST(MemDataCompare, TextsHeapAndInline) {
  FieldStore d({});
  char* heap = d.StringHeap->AllocStr("abc", 3);
  const char* inl = "abd";
  EXPECT_EQ(d.CompareFieldValue(&heap, 3, dtAnsiStringRef, inl, 3, dtAnsiString, false, false, 0), -1);
  EXPECT_EQ(d.CompareFieldValue(&heap, 3, dtAnsiStringRef, "ABC", 3, dtAnsiString, false, false, coCaseInsensitive), 0);
  d.TrimVarChar = true;
  EXPECT_EQ(d.CompareFieldValue("ab  ", 4, dtAnsiString, "ab", 2, dtAnsiString, false, false, 0), 0);
  d.TrimVarChar = false;
  int32_t key = 42;
  EXPECT_EQ(d.CompareFieldValue("42", 2, dtAnsiString, &key, 0, dtInt32, false, false, 0), 0);
  uint64_t big = ~0ull;
  EXPECT_EQ(d.CompareFieldValue("18446744073709551615", 20, dtAnsiString, &big, 0, dtUInt64, false, false, 0), 0);
  std::u16string w = u"xyz";
  const char16_t* wp = w.c_str();
  EXPECT_EQ(d.CompareFieldValue(wp, 3, dtWideString, "XYZ", 3, dtAnsiString, false, false, coCaseInsensitive), 0);
  d.StringHeap->DisposeBuf(heap);
}

TEST(MemDataCompare, TextPrimitivesWithOptions) {
  EXPECT_EQ(CompareTextWithOptions("AB", "ABC", coPartialKey), 0);
  EXPECT_EQ(CompareTextWithOptions("AB", "A", coPartialKey), 1);
  EXPECT_EQ(CompareTextWithOptions("bc", "ABCD", coPartialCompare | coCaseInsensitive), 0);
  EXPECT_EQ(CompareTextWithOptions("bc", "ABCD", coPartialCompare), 1);
  EXPECT_EQ(CompareText8("a", "B", coOrdinalCompare), 1);
  EXPECT_EQ(CompareText8("a", "B", coCaseInsensitive), -1);
  EXPECT_EQ(CompareWideWithOptions(u"ab", u"abc", coPartialKey), 0);
  EXPECT_EQ(CompareWideText(u"A", u"a", coCaseInsensitive), 0);
}

// Without coOrdinalCompare texts go through the platform's locale-aware
// comparison (whole characters, NULs inside included); with it, UTF-16
// code units decide. In the C locale the two differ for a character above
// U+FFFF against one from U+E000 up.
TEST(MemDataCompare, LocaleAwareAgainstOrdinalText) {
  const std::u16string smiley = u"\U0001F600", fullA = u"\uFF21";
  EXPECT_EQ(CompareWideText(smiley, fullA, 0), WideCompareCase(smiley, fullA));
  EXPECT_EQ(CompareWideText(smiley, fullA, 0), 1);
  EXPECT_EQ(CompareWideText(smiley, fullA, coCaseInsensitive), 1);
  EXPECT_EQ(CompareWideText(smiley, fullA, coOrdinalCompare), -1);
  EXPECT_EQ(CompareWideOrdinal(smiley, fullA), -1);
  const std::string smiley8 = "\xF0\x9F\x98\x80", fullA8 = "\xEF\xBC\xA1";
  EXPECT_EQ(CompareAnsiText(smiley8, fullA8, 0), 1);
  EXPECT_EQ(CompareAnsiText(smiley8, fullA8, coOrdinalCompare), 1);  // bytes F0 > EF
  EXPECT_EQ(CompareAnsiText(std::string("a\0b", 3), std::string("a\0c", 3), 0), -1);
  EXPECT_EQ(CompareAnsiText(std::string("a\0B", 3), std::string("A\0b", 3), coCaseInsensitive), 0);
}

TEST(MemDataCompare, BytesPrimitives) {
  EXPECT_EQ(CompareBytes("\1\2", 2, "\1\2", 2, coPartialCompare), 0);
  EXPECT_EQ(CompareBytes("\3\4", 2, "\1\2\3\4", 4, coPartialCompare), 0);
  EXPECT_EQ(CompareBytes("\3\5", 2, "\1\2\3\4", 4, coPartialCompare), 1);
  EXPECT_EQ(CompareBytes("\1\2\3", 3, "\1\2", 2, coPartialKey), 1);
  EXPECT_EQ(CompareBytes("\1\2", 2, "\1\2\3", 3, 0), -1);
  int32_t kl = 4, vl = 2;
  TrimTrailingZeroBytes("\1\2\0\0", kl, "\1\2", vl);
  EXPECT_EQ(kl, 2);
  kl = 2;
  vl = 1;
  TrimTrailingZeroBytes("\0\0", kl, "\0", vl);
  EXPECT_EQ(kl, 1);
  FieldStore d({});
  EXPECT_EQ(d.CompareFieldValue("\1\2\0\0", 4, dtFixedBytes, "\1\2", 2, dtFixedBytes, false, false, 0), 0);
}

TEST(MemDataCompare, Variants) {
  auto a = MakeRef<TVariantObject>();
  auto b = MakeRef<TVariantObject>();
  a->Value = Variant(int32_t(3));
  b->Value = Variant(5.5);
  EXPECT_EQ(CompareVariantValues(a.get(), b.get()), -1);
  a->Value = VarArrayOfBytes("\1\2", 2);
  b->Value = VarArrayOfBytes("\1\2\3", 3);
  EXPECT_EQ(CompareVariantValues(a.get(), b.get()), -1);
  b->Value = Variant::Null();
  EXPECT_EQ(CompareVariantValues(a.get(), b.get()), 1);
  a->Value = Variant(std::string("abc"));
  b->Value = Variant(std::string("abd"));
  EXPECT_EQ(CompareVariantValues(a.get(), b.get()), -1);
  FieldStore d({});
  void* ha = a->GetHandle();
  void* hb = b->GetHandle();
  EXPECT_EQ(d.CompareFieldValue(&ha, 0, dtVariant, &hb, 0, dtVariant, false, false, 0), -1);
}

TEST(MemDataCompare, TextRenderingAndFailures) {
  FieldStore d({});
  TSQLTimeStampImage ts{2024, 3, 5, 7, 8, 9, 0};
  EXPECT_EQ(d.CompareAsText("2024-03-05 07:08:09", 0, &ts, 0, dtSQLTimeStamp, false, 0), 0);
  ts.Fractions = 120;
  EXPECT_EQ(d.CompareAsText("2024-03-05 07:08:09.120", 0, &ts, 0, dtSQLTimeStamp, false, 0), 0);
  int64_t scaled = 125000;  // 12.5
  EXPECT_EQ(d.CompareAsText("12.5", 0, &scaled, 0, dtScaledBCD, false, 0), 0);
  EXPECT_THROW(d.CompareAsText("x", 0, "12345678", 0, dtBytesByPointer, false, 0), EConvertError);
  long double ext = 1;
  EXPECT_THROW(d.CompareFieldValue(&ext, 0, dtExtended, &ext, 0, dtExtended, false, false, 0), EAssertionFailed);
}

}  // namespace
}  // namespace kw
