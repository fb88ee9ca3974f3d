#include <gtest/gtest.h>

#include <utility>

#include "StoreFixture.h"
#include "base/KwBcdVariant.h"
#include "base/KwErrors.h"
#include "memdata/MemData.Blob.h"

namespace kw {
namespace {

using test::FieldSpec;
using test::FieldStore;
using test::RecordBuf;

TEST(MemDataVariantAccess, RoundTripByType) {
  struct Case {
    FieldSpec def;
    Variant in;
    std::string expectText;
  };
  const Case cases[] = {
      {{"F", dtAnsiString, 10}, Variant(std::string("hello")), "hello"},
      {{"F", dtAnsiStringRef, 3}, Variant(std::string("a\xC3\xA9\xC3\xA9")), "a\xC3\xA9"},
      {{"F", dtWideString, 5}, Variant(std::u16string(u"wide")), "wide"},
      {{"F", dtWideStringRef, 5}, Variant(std::string("heap")), "heap"},
      {{"F", dtWideString, 2}, Variant(std::u16string(u"x\U0001F600")), "x"},
      {{"F", dtWideStringRef, 2}, Variant(std::string("x\xF0\x9F\x98\x80")), "x"},
      {{"F", dtInt16}, Variant(std::string("-32768")), "-32768"},
      {{"F", dtUInt32}, Variant(std::string("4294967295")), "4294967295"},
      {{"F", dtInt8, 1}, Variant(int32_t(-7)), "-7"},
      {{"F", dtInt16}, Variant(std::string("12")), "12"},
      {{"F", dtInt32}, Variant(std::string("12")), "12"},
      {{"F", dtInt64}, Variant(std::string("9000000000")), "9000000000"},
      {{"F", dtUInt16}, Variant(int32_t(65535)), "65535"},
      {{"F", dtUInt32}, Variant(4294967295.0), "4294967295"},
      {{"F", dtUInt64}, Variant(static_cast<unsigned long long>(~0ull)), "18446744073709551615"},
      {{"F", dtBoolean}, Variant(true), "True"},
      {{"F", dtBoolean}, Variant(int32_t(65536)), "True"},
      {{"F", dtBoolean}, Variant(static_cast<unsigned long long>(1) << 63), "True"},
      {{"F", dtBoolean}, Variant(1e30), "True"},
      {{"F", dtBoolean}, Variant(int32_t(0)), "False"},
      {{"F", dtDouble, 0, 2}, Variant(1.005), "1"},
      {{"F", dtScaledBCD}, Variant(Currency::FromScaled(123456)), "12.3456"},
      {{"F", dtDecimalBCD}, VarFMTBcdCreate(StrToBcd("-1.25")), "-1.25"},
      {{"F", dtGuid, 38}, Variant(std::string("")), "{00000000-0000-0000-0000-000000000000}"},
      {{"F", dtMemo}, Variant(std::string("memo")), "memo"},
      {{"F", dtWideMemo}, Variant(std::string("wmemo")), "wmemo"},
      {{"F", dtVariant}, Variant(int32_t(77)), "77"},
  };
  // Each value alone, and after a 5-byte string that puts it at an odd
  // offset (records do not align their fields).
  for (const bool padded : {false, true}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(static_cast<int>(c.def.type) * (padded ? -1 : 1));
      FieldStore s(padded ? std::vector<FieldSpec>{{"P", dtAnsiString, 2}, c.def} : std::vector<FieldSpec>{c.def});
      RecordBuf rec(s);
      TFieldDesc* f = (*s.Fields)[padded ? 1 : 0];
      if (padded && c.def.type != dtWideString) {
        EXPECT_EQ(f->Offset % 2, 1);
      }
      Variant out;
      s.GetFieldAsVariant(f, rec.buf, out);
      EXPECT_TRUE(VarIsNull(out));
      s.PutFieldAsVariant(f, rec.buf, c.in);
      s.GetFieldAsVariant(f, rec.buf, out);
      EXPECT_EQ(VarToStr(out), c.expectText);
      s.PutFieldAsVariant(f, rec.buf, Variant::Null());
      EXPECT_TRUE(s.GetNull(f, rec.buf));
    }
  }
}

TEST(MemDataVariantAccess, DoubleRoundingAndRaw) {
  FieldStore s({{"F", dtDouble, 0, 2}});
  RecordBuf rec(s);
  TFieldDesc* f = (*s.Fields)[0];
  Variant out;
  s.PutFieldAsVariant(f, rec.buf, Variant(2.675));
  s.GetFieldAsVariant(f, rec.buf, out);
  EXPECT_EQ(out.VDouble(), 2.68);
  s.PutFieldAsVariant(f, rec.buf, Variant(2.675), true);
  s.GetFieldAsVariant(f, rec.buf, out);
  EXPECT_EQ(out.VDouble(), 2.675);
}

TEST(MemDataVariantAccess, OutOfRangeAndWrongKindsFail) {
  FieldStore s({{"I16", dtInt16}, {"U32", dtUInt32}, {"I32", dtInt32}, {"U16", dtUInt16}, {"I64", dtInt64},
                {"U64", dtUInt64}});
  RecordBuf rec(s);
  auto put = [&](int i, const Variant& v) { s.PutFieldAsVariant((*s.Fields)[i], rec.buf, v); };
  EXPECT_THROW(put(0, Variant(int32_t(40000))), EVariantError);
  EXPECT_THROW(put(1, Variant(-1.0)), EVariantError);
  EXPECT_THROW(put(1, Variant(static_cast<long long>(1) << 33)), EVariantError);
  EXPECT_THROW(put(3, Variant(int32_t(-1))), EVariantError);
  EXPECT_THROW(put(0, Variant(std::string("40000"))), EVariantError);
  EXPECT_THROW(put(0, Variant(-32769.0)), EVariantError);
  EXPECT_THROW(put(1, Variant(std::string("4294967296"))), EVariantError);
  EXPECT_THROW(put(2, Variant(static_cast<unsigned long long>(1) << 63)), EVariantError);
  EXPECT_THROW(put(3, Variant(65536.0)), EVariantError);
  try {
    put(2, Variant::FromDate(45000));
    FAIL();
  } catch (const EConvertError& e) {
    EXPECT_STREQ(e.what(), "Cannot convert type 9");
  }
  put(4, Variant(std::string("-9223372036854775808")));
  Variant out;
  s.GetFieldAsVariant((*s.Fields)[4], rec.buf, out);
  EXPECT_EQ(VarToInt64(out), INT64_MIN);
  // 8-bit kinds: their 8-bit range, whatever width (1 or 2 bytes) stores them.
  FieldStore b({{"I8", dtInt8, 1}, {"U8", dtUInt8, 1}, {"I8W", dtInt8, 2}, {"U8W", dtUInt8, 2}});
  RecordBuf brec(b);
  auto putb = [&](int i, const Variant& v) { b.PutFieldAsVariant((*b.Fields)[i], brec.buf, v); };
  const struct {
    int field;
    int32_t value;
  } inRange[] = {{0, -128}, {0, 127}, {1, 0}, {1, 255}, {2, -100}, {2, 127}, {3, 200}};
  for (const auto& c : inRange) {
    putb(c.field, Variant(c.value));
    b.GetFieldAsVariant((*b.Fields)[c.field], brec.buf, out);
    EXPECT_EQ(VarToInt64(out), c.value) << c.field;
  }
  for (const auto& c : {std::pair{0, 128}, std::pair{0, -129}, std::pair{1, 256}, std::pair{1, -1},
                        std::pair{2, -300}, std::pair{2, 128}, std::pair{3, 256}})
    EXPECT_THROW(putb(c.first, Variant(int32_t(c.second))), EVariantError) << c.first << " " << c.second;
  FieldStore odd({{"I8X", dtInt8, 3}});
  RecordBuf orec(odd);
  EXPECT_THROW(odd.PutFieldAsVariant((*odd.Fields)[0], orec.buf, Variant(int32_t(1))), EAssertionFailed);
  // Unsigned 64-bit: negatives fail, the whole unsigned range is kept.
  EXPECT_THROW(put(5, Variant(int32_t(-1))), EVariantError);
  EXPECT_THROW(put(5, Variant(std::string("-1"))), EVariantError);
  EXPECT_THROW(put(5, Variant(-0.75)), EVariantError);
  EXPECT_THROW(put(5, Variant(std::string("18446744073709551616"))), EVariantError);
  put(5, Variant(std::string("18446744073709551615")));
  s.GetFieldAsVariant((*s.Fields)[5], rec.buf, out);
  EXPECT_EQ(VarToUInt64(out), UINT64_MAX);
  put(5, Variant(Currency::FromScaled(123456)));  // 12.3456
  s.GetFieldAsVariant((*s.Fields)[5], rec.buf, out);
  EXPECT_EQ(VarToUInt64(out), 12u);
}

TEST(MemDataVariantAccess, BytesDatesAndErrors) {
  FieldStore s({{"VB", dtVarBytes, 8}, {"D", dtDate}, {"T", dtTime}, {"DT", dtDateTime}, {"VR", dtVarBytesRef, 4}});
  RecordBuf rec(s);
  Variant out;
  s.PutFieldAsVariant((*s.Fields)[0], rec.buf, VarArrayOfBytes("abc", 3));
  s.GetFieldAsVariant((*s.Fields)[0], rec.buf, out);
  EXPECT_EQ(VarArrayHighBound(out, 1), 2);
  try {
    s.PutFieldAsVariant((*s.Fields)[0], rec.buf, VarArrayOfBytes("0123456789", 10));
    FAIL();
  } catch (const EAssertionFailed& e) {
    EXPECT_NE(std::string(e.what()).find("Invalid data size"), std::string::npos);
  }
  s.PutFieldAsVariant((*s.Fields)[1], rec.buf, Variant::FromDate(45000.75));
  s.GetFieldAsVariant((*s.Fields)[1], rec.buf, out);
  EXPECT_EQ(out.VDate(), 45000.0);  // midnight
  s.PutFieldAsVariant((*s.Fields)[2], rec.buf, Variant::FromDate(0.5));
  s.GetFieldAsVariant((*s.Fields)[2], rec.buf, out);
  EXPECT_DOUBLE_EQ(out.VDate(), 0.5);
  s.PutFieldAsVariant((*s.Fields)[3], rec.buf, Variant::FromDate(45000.123456789));
  s.GetFieldAsVariant((*s.Fields)[3], rec.buf, out);
  EXPECT_NEAR(out.VDate(), 45000.123456789, 1.0 / 86400000);
  s.PutFieldAsVariant((*s.Fields)[4], rec.buf, VarArrayOfBytes("wxyz", 4));
  s.GetFieldAsVariant((*s.Fields)[4], rec.buf, out);
  EXPECT_EQ(VarArrayHighBound(out, 1), 3);
  try {
    s.GetDataAsVariant("", 0, dtBytesByPointer, 0, false, false, out, false);
    FAIL();
  } catch (const EConvertError& e) {
    EXPECT_STREQ(e.what(), "Cannot convert type 29");
  }
}

TEST(MemDataVariantAccess, BlobOldValueAndTrimming) {
  FieldStore s({{"M", dtMemo}, {"S", dtAnsiString, 8, 0, true}});
  s.TrimFixedChar = true;
  RecordBuf rec(s);
  TBlob* blob = s.GetBlob((*s.Fields)[0], rec.buf);
  blob->SetAsString("before");
  blob->Commit();
  blob->SetAsString("after");
  Variant out;
  s.GetFieldAsVariant((*s.Fields)[0], rec.buf, out, true);
  EXPECT_EQ(VarToStr(out), "before");
  s.GetFieldAsVariant((*s.Fields)[0], rec.buf, out, false);
  EXPECT_EQ(VarToStr(out), "after");
  s.PutFieldAsVariant((*s.Fields)[1], rec.buf, Variant(std::string("ab   ")));
  s.GetFieldAsVariant((*s.Fields)[1], rec.buf, out);
  EXPECT_EQ(VarToStr(out), "ab");
}

}  // namespace
}  // namespace kw
