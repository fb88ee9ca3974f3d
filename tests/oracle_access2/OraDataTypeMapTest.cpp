/*
 * Checks the Oracle side of data type mapping: which type ids are registered, which id a server
 * type code gets, which converter a column and field type select, and what the converters do to
 * real values. The tests share one converter manager and one type registry, while NUMBER and
 * interval values are created per test without an environment handle. Conversions run through a
 * TConvertInfo that carries source, destination, limits and the choice to ignore errors, and they
 * answer with a status. Mapping rules come last, since they are validated against the same ids.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "ValueFixture.h"
#include "base/KwBcd.h"
#include "conversion/KwDataTypeMap.Primitives.h"
#include "memdata/MemData.Heap.h"
#include "oracle/OraDataTypeMap.h"
#include "oracle/OraValueInterval.h"
#include "oracle/OraValueNumber.h"

namespace kw::test {
namespace {

// Only Number has both a length and a scale. The other types with a length are the character types
// and Raw, and this decides which limits a mapping rule may set.
TEST(OraTypeIds, Registry) {
  // Called for its effect alone: the lookups below expect the Oracle types to be registered by
  // then.
  OraConverterManager();
  const struct {
    TOraDBType id;
    const char* name;
    bool length;
    bool scale;
  } expected[] = {
      {101, "Char", true, false},      {102, "Varchar2", true, false},
      {103, "NChar", true, false},     {104, "NVarchar2", true, false},
      {105, "Number", true, true},     {106, "Integer", false, false},
      {107, "Float", false, false},    {108, "BinaryFloat", false, false},
      {109, "BinaryDouble", false, false}, {111, "Date", false, false},
      {112, "TimeStamp", false, false}, {113, "Time Stamp With Time Zone", false, false},
      {114, "Time Stamp With Local Time Zone", false, false},
      {115, "IntervalYM", false, false}, {116, "IntervalDS", false, false},
      {117, "Blob", false, false},     {118, "Clob", false, false},
      {119, "NClob", false, false},    {120, "BFile", false, false},
      {121, "CFile", false, false},    {122, "Long", false, false},
      {123, "Raw", true, false},       {124, "LongRaw", false, false},
      {125, "RowID", false, false},    {126, "URowID", false, false},
      {127, "Cursor", false, false},   {128, "Object", false, false},
      {129, "Reference", false, false}, {130, "XML", false, false},
      {131, "AnyData", false, false},  {132, "Label", false, false},
      {133, "Undefined", false, false}, {153, "Decimal", false, false},
  };
  for (const auto& e : expected) {
    const TDBTypeInfo* info = DBTypeInfos().FindTypeInfo(e.id);
    // Asserted because the following lines read through the pointer.
    ASSERT_NE(info, nullptr) << e.id;
    EXPECT_EQ(info->Name, e.name);
    EXPECT_EQ(info->HasLength, e.length) << e.name;
    EXPECT_EQ(info->HasScale, e.scale) << e.name;
    EXPECT_EQ(info->GetDBProvider(), OraDBProvider);
  }
  // The ids have a gap at 110. The rule test at the end uses the same id as an unknown type.
  EXPECT_EQ(DBTypeInfos().FindTypeInfo(110), nullptr);
  EXPECT_EQ(OraConverterManager().GetDBProvider(), 100);
  // Registering again leaves the registry as it is.
  const int count = DBTypeInfos().Count();
  RegisterOraDBTypes();
  EXPECT_EQ(DBTypeInfos().Count(), count);
}

// The national flag matters for codes 1, 96 and 112, where it picks the N variant, such as 104
// instead of 102. The object code tells the cases of 108 apart: 41 is XML, 123 AnyData and 35 a
// plain object. Several codes may share an id, as 102 and 116 both give the cursor, and an
// unmapped code such as 9 gives 0.
TEST(OraTypeIds, ExternalTypesToIds) {
  const struct {
    uint16_t external;
    TDataTypeCode object;
    bool national;
    TOraDBType id;
  } cases[] = {
      {1, 0, false, 102},   {1, 0, true, 104},    {97, 0, false, 102},  {96, 0, false, 101},
      {96, 0, true, 103},   {2, 0, false, 105},   {3, 0, false, 106},   {4, 0, false, 107},
      {7, 0, false, 153},   {8, 0, false, 122},   {11, 0, false, 125},  {12, 0, false, 111},
      {23, 0, false, 123},  {24, 0, false, 124},  {25, 0, false, 133},  {100, 0, false, 108},
      {101, 0, false, 109}, {102, 0, false, 127}, {116, 0, false, 127}, {104, 0, false, 126},
      {106, 0, false, 132}, {108, 41, false, 130}, {108, 123, false, 131}, {108, 35, false, 128},
      {110, 0, false, 129}, {112, 0, false, 118}, {112, 0, true, 119},  {113, 0, false, 117},
      {114, 0, false, 120}, {115, 0, false, 121}, {187, 0, false, 112}, {188, 0, false, 113},
      {189, 0, false, 115}, {190, 0, false, 116}, {232, 0, false, 114}, {9, 0, false, 0},
  };
  for (const auto& c : cases)
    EXPECT_EQ(TOraConverterManager::GetDBType(c.external, c.object, c.national), c.id)
        << c.external << "/" << c.object << "/" << c.national;
}

// The expected type is the one the value is fetched in before it is converted to the field type.
// The count pins the size of the whole table, so a row added or removed shows up even if no case
// below touches it.
TEST(OraFetchConversions, TableOfRows) {
  TOraConverterManager& m = OraConverterManager();
  // The Oracle rows, and those that read a NUMBER beyond 18 digits, or one
  // with decimals, as an integer, and any NUMBER as text, from the NUMBER.
  EXPECT_EQ(m.FetchConverters().Count(), 129);
  // Precision picks the narrowest integer that holds every value: 4 digits fit 16 bits and 9
  // digits fit 32, but 10 digits can exceed 2147483647 and need 64. Up to 18 digits fit 64 bits;
  // at 19 the NUMBER object itself is fetched. The scaled BCD row ends at 14 digits with 4
  // decimals, so both 15,4 and 10,5 move on to the decimal BCD. Types without a length or scale
  // are looked up with -1.
  const struct {
    TOraDBType id;
    int32_t length;
    int32_t scale;
    TDataTypeCode field;
    TDataTypeCode fetch;  // 0: no registration
  } cases[] = {
      {oraNumber, 4, 0, dtInt32, dtInt16},       {oraNumber, 9, 0, dtInt32, dtInt32},
      {oraNumber, 10, 0, dtInt32, dtInt64},      {oraNumber, 38, 0, dtBoolean, dtInt64},
      {oraNumber, 9, 2, dtInt32, dtOraNumberObj}, {oraNumber, -1, 0, dtBoolean, dtInt16},
      {oraNumber, 18, 0, dtInt64, dtInt64},      {oraNumber, 19, 0, dtInt64, dtOraNumberObj},
      {oraNumber, 38, 0, dtUInt8, dtOraNumberObj}, {oraNumber, 38, 0, dtAnsiString, dtOraNumberObj},
      {oraNumber, 5, 2, dtWideStringRef, dtOraNumberObj}, {oraNumber, 9, 2, dtBoolean, 0},
      {oraNumber, 14, 4, dtScaledBCD, dtScaledBCD}, {oraNumber, 15, 4, dtScaledBCD, dtDecimalBCD},
      {oraNumber, 10, 5, dtScaledBCD, dtDecimalBCD}, {oraNumber, 5, 2, dtCurrency, dtDouble},
      {oraNumber, 5, 2, dtSingle, dtDouble},     {oraNumber, 5, 2, dtOraNumberObj, dtOraNumberObj},
      {oraChar, 10, -1, dtFixedAnsiChar, dtAnsiString}, {oraChar, 10, -1, dtFixedWideChar, dtWideString},
      {oraNChar, 10, -1, dtOraFixedWideNChar, dtWideString}, {oraNVarchar2, 5, -1, dtWideString, dtWideString},
      {oraBinaryFloat, -1, -1, dtSingle, dtSingle}, {oraBinaryDouble, -1, -1, dtOraNumberObj, dtOraNumberObj},
      {oraFloat, -1, -1, dtOraNumberObj, dtOraNumberObj},
      {oraTimeStamp, -1, -1, dtDate, dtDateTime}, {oraTimeStamp, -1, -1, dtAnsiString, dtSQLTimeStamp},
      {oraTimeStamp, -1, -1, dtOraTimeStampTZObj, dtOraTimeStampObj},
      {oraTimeStampTZ, -1, -1, dtOraTimeStampObj, dtOraTimeStampTZObj},
      {oraTimeStampLTZ, -1, -1, dtOraTimeStampObj, dtOraTimeStampLTZObj},
      {oraTimeStampLTZ, -1, -1, dtVarBytesRef, dtSQLTimeStamp},
      {oraIntervalDS, -1, -1, dtWideStringRef, dtWideStringRef},
      {oraBlob, -1, -1, dtBlob, dtOraBlobObj},  {oraClob, -1, -1, dtWideMemo, dtOraWideClobObj},
      {oraNClob, -1, -1, dtMemo, dtOraClobObj}, {oraLong, -1, -1, dtWideMemo, dtWideMemo},
      {oraDate, -1, -1, dtAnsiString, 0},       {oraRaw, 10, -1, dtAnsiString, 0},
  };
  for (const auto& c : cases) {
    const TFetchConverter* f = m.FindFetchConverter(c.id, c.length, c.scale, c.field);
    // A 0 demands that no converter is found, so a fallback row that quietly matched would fail.
    if (c.fetch == 0) {
      EXPECT_EQ(f, nullptr) << c.id << " " << c.field;
    } else {
      ASSERT_NE(f, nullptr) << c.id << " " << c.length << "," << c.scale << " " << c.field;
      EXPECT_EQ(f->FetchType, c.fetch) << c.id << " " << c.length << "," << c.scale << " " << c.field;
    }
  }
}

// A missing pair does not mean that the column cannot be read as that type. A timestamp object has
// no direct conversion to text, yet the fetch table reads such a column as dtSQLTimeStamp for a
// text field.
TEST(OraOnDemandConversions, WhichPairsExist) {
  TOraConverterManager& m = OraConverterManager();
  const struct {
    TDataTypeCode from, to;
    bool present;
  } cases[] = {
      {dtOraBFileObj, dtBlob, true},   {dtOraBFileObj, dtOraBlobObj, true}, {dtOraBlobObj, dtOraBFileObj, true},
      {dtOraBlobObj, dtBlob, true},    {dtOraClobObj, dtMemo, true},        {dtOraClobObj, dtOraNClobObj, true},
      {dtOraNClobObj, dtOraClobObj, true}, {dtOraWideClobObj, dtWideMemo, true},
      {dtOraClobObj, dtAnsiString, true},  {dtOraBlobObj, dtVarBytes, true},
      {dtOraCFileObj, dtBlob, false},  {dtOraTimeStampObj, dtAnsiString, false},
      {dtOraNumberObj, dtBoolean, false},  {dtOraNumberObj, dtInt32, true},
      {dtOraIntervalYMObj, dtWideString, true}, {dtOraIntervalDSObj, dtAnsiStringRef, false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(m.FindOnDemandConverter(c.from, c.to) != nullptr, c.present) << c.from << " -> " << c.to;
  // Between the LOB kinds the reference itself is copied.
  const TOnDemandConverter* c = m.FindOnDemandConverter(dtOraBFileObj, dtOraBlobObj);
  // The address points at no object, so the test works only with a converter that copies the
  // pointer without following it. Source and Dest are the addresses of the cells holding the
  // pointers, not the pointers themselves.
  void* object = reinterpret_cast<void*>(0x1234);
  void* dest = nullptr;
  TConvertInfo info;
  info.Source = &object;
  info.Dest = &dest;
  EXPECT_EQ(c->Converter(info), csSuccess);
  EXPECT_EQ(dest, object);
}

// ---------------------------------------------------------------- NUMBER conversions

struct NumberConversion : ::testing::Test {
  // The Ref keeps the number alive, and slot is a plain pointer to the same object. Converters
  // receive the address of slot, so a value written through it is visible in number. The order of
  // the two members matters, because slot is initialised from number.
  Ref<TOraNumber> number = Ref<TOraNumber>::Adopt(new TOraNumber(static_cast<TOCIEnvironment*>(nullptr)));
  TSharedObject* slot = number.get();
  TStringHeap heap;

  // Converts the number to dest. With ignore false a failed conversion leaves out untouched; with
  // ignore true the nearest value that fits is stored, and the same status is still returned. For
  // text, len is the room in characters without the terminator; for BCD, len and scale are
  // precision and decimals, and a len of 0 sets no such limit.
  TConvertStatus Read(TDataTypeCode dest, void* out, bool ignore, int32_t len = 0, int32_t scale = 0) {
    const TOnDemandConverter* c = OraConverterManager().FindOnDemandConverter(dtOraNumberObj, dest);
    EXPECT_NE(c, nullptr);
    TConvertInfo info;
    info.StringHeap = &heap;
    info.Source = &slot;
    info.Dest = out;
    info.DestLen = len;
    info.DestScale = scale;
    info.IgnoreConvertErrors = ignore;
    return c->Converter(info);
  }
  // The way back uses the same registered pair: the lookup is still from the NUMBER object to the
  // other type, and its ReverseConverter fills the number. The length matters for text sources;
  // fixed-size sources pass 0.
  TConvertStatus Write(TDataTypeCode source, const void* in, int32_t len, bool ignore) {
    const TOnDemandConverter* c = OraConverterManager().FindOnDemandConverter(dtOraNumberObj, source);
    TConvertInfo info;
    info.Source = in;
    info.SourceLen = len;
    info.Dest = &slot;
    info.IgnoreConvertErrors = ignore;
    return c->ReverseConverter(info);
  }
};

// 4294967301 is 2^32 + 5, so a conversion that kept only the low bits would give a harmless
// looking 5. The expected result is INT32_MAX for 32 bits and 127 for 8 bits.
TEST_F(NumberConversion, IntegersAreRangeChecked) {
  const struct {
    const char* value;
    TDataTypeCode dest;
    TConvertStatus status;
    int64_t stored;  // with IgnoreErrors
  } cases[] = {
      {"300", dtInt8, csValueOutOfRange, 127},
      {"-300", dtInt8, csValueOutOfRange, -128},
      {"-5", dtUInt16, csValueOutOfRange, 0},
      {"65535", dtUInt16, csSuccess, 65535},
      {"-32768", dtInt16, csSuccess, -32768},
      {"256", dtUInt8, csValueOutOfRange, 255},
      // Beyond 32 bits a 32-bit integer is out of range, not the low bits.
      {"4294967301", dtInt32, csValueOutOfRange, INT32_MAX},
      {"-2147483649", dtInt32, csValueOutOfRange, INT32_MIN},
      {"2147483647", dtInt32, csSuccess, INT32_MAX},
      {"4294967301", dtInt8, csValueOutOfRange, 127},
      {"4294967295", dtUInt32, csSuccess, 4294967295LL},
      {"4294967296", dtUInt32, csValueOutOfRange, 4294967295LL},
      {"-1", dtUInt32, csValueOutOfRange, 0},
      {"-9223372036854775808", dtInt64, csSuccess, INT64_MIN},
      // Beyond 64 bits: out of range on the sign's side.
      {"1e30", dtInt64, csValueOutOfRange, INT64_MAX},
      {"-1e30", dtInt16, csValueOutOfRange, -32768},
  };
  for (const auto& c : cases) {
    number->SetAsString(c.value);
    // The 77 marks the variable as untouched. It is 64 bits wide so that one variable can take
    // every integer type in the table.
    int64_t out = 77;
    EXPECT_EQ(Read(c.dest, &out, false), c.status) << c.value << " -> " << c.dest;
    if (c.status != csSuccess) {
      EXPECT_EQ(out, 77) << c.value;  // left alone
    }
    // Cleared because a narrow converter writes only its own bytes, and the 77 must not be taken
    // for a result.
    out = 0;
    EXPECT_EQ(Read(c.dest, &out, true), c.status) << c.value;
    const int width = IntegerWidth(c.dest);
    int64_t got = 0;
    const bool isSigned = c.dest == dtInt8 || c.dest == dtInt16 || c.dest == dtInt32 || c.dest == dtInt64;
    // Reads back only the bytes the type owns, which are the low ones on a little-endian machine,
    // and extends the sign. For -300 as dtInt8 the stored byte is 0x80, so out is 128, and the
    // cast to int8_t turns it into the expected -128.
    switch (width) {
      case 1:
        got = isSigned ? int64_t(int8_t(out)) : int64_t(uint8_t(out));
        break;
      case 2:
        got = isSigned ? int64_t(int16_t(out)) : int64_t(uint16_t(out));
        break;
      case 4:
        got = isSigned ? int64_t(int32_t(out)) : int64_t(uint32_t(out));
        break;
      default:
        got = out;
    }
    EXPECT_EQ(got, c.stored) << c.value << " -> " << c.dest;
  }
}

// The value is a 64-bit integer with four implied decimals, so 12.5 is 125000. When the field
// allows no decimals, the fraction is cut off and 12 is stored as 120000.
TEST_F(NumberConversion, ScaledBCD) {
  int64_t out = 5;
  number->SetAsString("12.5");
  EXPECT_EQ(Read(dtScaledBCD, &out, false, 10, 0), csInvalidValueScale);
  EXPECT_EQ(out, 5);
  EXPECT_EQ(Read(dtScaledBCD, &out, true, 10, 0), csInvalidValueScale);
  EXPECT_EQ(out, 120000);
  // A negative value with too many decimals is reported too.
  number->SetAsString("-12.5");
  out = 5;
  EXPECT_EQ(Read(dtScaledBCD, &out, false, 10, 0), csInvalidValueScale);
  EXPECT_EQ(out, 5);
  EXPECT_EQ(Read(dtScaledBCD, &out, true, 10, 0), csInvalidValueScale);
  EXPECT_EQ(out, -120000);
  EXPECT_EQ(Read(dtScaledBCD, &out, false, 10, 1), csSuccess);
  EXPECT_EQ(out, -125000);
  number->SetAsString("1.23456");
  // Without a precision the field limits are not checked, only the four decimals of the format:
  // 1.23456 is cut to 12345 and not rounded to 12346.
  EXPECT_EQ(Read(dtScaledBCD, &out, false), csFractionTruncated);
  EXPECT_EQ(Read(dtScaledBCD, &out, true), csFractionTruncated);
  EXPECT_EQ(out, 12345);
  // With four implied decimals, 1e20 would need 1e24, far beyond 64 bits.
  number->SetAsString("1e20");
  EXPECT_EQ(Read(dtScaledBCD, &out, false), csValueOutOfRange);
}

// Too many decimals are cut off, while too many integer digits give the largest value of the field
// with the sign kept.
TEST_F(NumberConversion, DecimalBCD) {
  TBcd out = IntegerToBcd(7);
  number->SetAsString("123.45");
  EXPECT_EQ(Read(dtDecimalBCD, &out, false, 4, 1), csInvalidValueScale);
  // The earlier 7 is still there, since the refused conversion must not touch the destination.
  EXPECT_EQ(BcdToStr(out), "7");
  EXPECT_EQ(Read(dtDecimalBCD, &out, true, 4, 1), csInvalidValueScale);
  EXPECT_EQ(BcdToStr(out), "123.4");
  EXPECT_EQ(Read(dtDecimalBCD, &out, true, 2, 0), csValueOutOfRange);
  EXPECT_EQ(BcdToStr(out), "99");
  number->SetAsString("-123.45");
  EXPECT_EQ(Read(dtDecimalBCD, &out, true, 2, 0), csValueOutOfRange);
  EXPECT_EQ(BcdToStr(out), "-99");
  // Four digits with two decimals leave two for the integer part. The 123 does not fit, so the
  // result is -99.99 and the status is out of range, although the decimals alone would fit.
  EXPECT_EQ(Read(dtDecimalBCD, &out, true, 4, 2), csValueOutOfRange);
  EXPECT_EQ(BcdToStr(out), "-99.99");
  // Trailing zeros of the integer part need their digits.
  number->SetAsString("100");
  EXPECT_EQ(Read(dtDecimalBCD, &out, false, 2, 0), csValueOutOfRange);
  EXPECT_EQ(Read(dtDecimalBCD, &out, false, 3, 0), csSuccess);
  EXPECT_EQ(BcdToStr(out), "100");
  number->SetAsString("0.05");
  // The zero before the point takes no digit, so 0.05 fits a field of two digits that are both
  // decimals.
  EXPECT_EQ(Read(dtDecimalBCD, &out, false, 2, 2), csSuccess);
  EXPECT_EQ(BcdToStr(out), "0.05");
  EXPECT_EQ(Read(dtDecimalBCD, &out, false), csSuccess);
}

// The text has nine characters. A length of 6 loses only decimals and reports a truncated
// fraction, leaving "12345." with its point; a length of 3 cuts into the integer digits and
// reports an overflow.
TEST_F(NumberConversion, TextsAndFloats) {
  char text[16] = "unchanged";
  number->SetAsString("12345.678");
  EXPECT_EQ(Read(dtAnsiString, text, false, 6), csFractionTruncated);
  EXPECT_STREQ(text, "unchanged");
  EXPECT_EQ(Read(dtAnsiString, text, true, 6), csFractionTruncated);
  EXPECT_STREQ(text, "12345.");
  EXPECT_EQ(Read(dtAnsiString, text, true, 3), csValueOverflow);
  EXPECT_STREQ(text, "123");
  EXPECT_EQ(Read(dtAnsiString, text, false, 15), csSuccess);
  EXPECT_STREQ(text, "12345.678");
  char16_t wide[16] = {};
  EXPECT_EQ(Read(dtWideString, wide, false, 15), csSuccess);
  EXPECT_EQ(std::u16string(wide), u"12345.678");
  void* cell = nullptr;
  EXPECT_EQ(Read(dtAnsiStringRef, &cell, false, 15), csSuccess);
  EXPECT_STREQ(static_cast<char*>(cell), "12345.678");
  // The reference type puts a buffer from the string heap into the cell, and whoever holds the
  // cell must give it back to the same heap.
  heap.DisposeBuf(cell);
  double d = 0;
  EXPECT_EQ(Read(dtDouble, &d, false), csSuccess);
  EXPECT_EQ(d, 12345.678);
  float f = 0;
  EXPECT_EQ(Read(dtSingle, &f, false), csSuccess);
  EXPECT_EQ(f, 12345.678f);
  // A null number converts to 0 with success, so the status alone does not tell a null from a real
  // zero.
  number->SetIsNull(true);
  EXPECT_EQ(Read(dtDouble, &d, false), csSuccess);
  EXPECT_EQ(d, 0);
}

TEST_F(NumberConversion, Writers) {
  const char letters[] = "abc";
  // Starts from 5 so that the 0 below shows what the write with errors ignored has stored.
  number->SetAsLargeInt(5);
  EXPECT_EQ(Write(dtAnsiString, letters, 3, false), csInvalidNumericValue);
  EXPECT_EQ(Write(dtAnsiString, letters, 3, true), csInvalidNumericValue);
  EXPECT_EQ(number->GetAsLargeInt(), 0);
  const char digits[] = "-42.5xyz";
  // The length of 5 ends the text before the letters; the converter must go by it and not by the
  // terminator.
  EXPECT_EQ(Write(dtAnsiString, digits, 5, false), csSuccess);
  EXPECT_EQ(number->GetAsString(), "-42.5");
  const char16_t wide[] = u"17";
  EXPECT_EQ(Write(dtWideString, wide, 2, false), csSuccess);
  EXPECT_EQ(number->GetAsLargeInt(), 17);
  // Above INT32_MAX, so a reader that took the source as signed would give -294967296.
  const uint32_t big = 4000000000u;
  // A write must also clear the null flag, not just store the value.
  number->SetIsNull(true);
  EXPECT_EQ(Write(dtUInt32, &big, 0, false), csSuccess);
  EXPECT_FALSE(number->GetIsNull());
  EXPECT_EQ(number->GetAsLargeInt(), 4000000000LL);
  const int8_t small = -7;
  EXPECT_EQ(Write(dtInt8, &small, 0, false), csSuccess);
  EXPECT_EQ(number->GetAsLargeInt(), -7);
  // A scaled BCD arrives exactly, without passing through a double.
  const int64_t scaled = 9223372036854775807LL;
  EXPECT_EQ(Write(dtScaledBCD, &scaled, 0, false), csSuccess);
  EXPECT_EQ(number->GetAsString(), "922337203685477.5807");
  const TBcd bcd = StrToBcd("-0.001");
  EXPECT_EQ(Write(dtDecimalBCD, &bcd, 0, false), csSuccess);
  EXPECT_EQ(number->GetAsString(), "-0.001");
  const float single = 0.5f;
  EXPECT_EQ(Write(dtSingle, &single, 0, false), csSuccess);
  EXPECT_EQ(number->GetAsString(), "0.5");
}

// The text is parsed and formatted anew, not stored: 3-4 comes back with a sign and two digits for
// each part.
TEST(IntervalConversion, TextBothWays) {
  auto v = Ref<TOraInterval>::Adopt(new TOraInterval(static_cast<TOCIEnvironment*>(nullptr), dtOraIntervalYMObj));
  TSharedObject* slot = v.get();
  const TOnDemandConverter* c = OraConverterManager().FindOnDemandConverter(dtOraIntervalYMObj, dtAnsiString);
  ASSERT_NE(c, nullptr);
  TConvertInfo w;
  const char text[] = "3-4";
  w.Source = text;
  w.SourceLen = 3;
  w.Dest = &slot;
  EXPECT_EQ(c->ReverseConverter(w), csSuccess);
  char out[20] = {};
  TConvertInfo r;
  r.Source = &slot;
  r.Dest = out;
  // One less than the buffer, which leaves room for the terminator.
  r.DestLen = 19;
  EXPECT_EQ(c->Converter(r), csSuccess);
  EXPECT_STREQ(out, "+03-04");
  // A parse failure is raised, not turned into a status.
  const char bad[] = "x";
  w.Source = bad;
  w.SourceLen = 1;
  EXPECT_ANY_THROW(c->ReverseConverter(w));
}

// A rule is checked when it is added. Raw of up to 16 bytes may map to a GUID, which has exactly
// that size. The scale range on Varchar2 is refused because the registry gives that type no scale,
// and 110 because it is not registered.
TEST(OraMapRules, ValidateAgainstOracleIds) {
  TOraMapRules rules;
  EXPECT_EQ(rules.GetConverterManager(), &OraConverterManager());
  EXPECT_NE(rules.AddRule("", oraNumber, 1, 9, 0, 0, dtInt32, -1, -1, false, ""), nullptr);
  EXPECT_NE(rules.AddRule("", oraRaw, 1, 16, -1, -1, dtGuid, -1, -1, false, ""), nullptr);
  EXPECT_THROW(rules.AddRule("", oraDate, 1, 9, -1, -1, dtAnsiString, -1, -1, false, ""), EInvalidDBTypeMapping);
  EXPECT_THROW(rules.AddRule("", oraVarchar2, -1, -1, 0, 2, dtAnsiString, -1, -1, false, ""),
               EInvalidDBTypeMapping);
  EXPECT_THROW(rules.AddRule("", 110, -1, -1, -1, -1, dtAnsiString, -1, -1, false, ""), EInvalidDBTypeMapping);
}

}  // namespace
}  // namespace kw::test
