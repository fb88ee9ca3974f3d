// One row a case: source kind and value, destination kind, length and
// scale, the ignore flag -> status, the bytes written (or untouched) and
// the new destination length. Covers every converter family.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "ConverterFixture.h"
#include "base/KwDateUtils.h"

namespace kw::test {
namespace {

// Runs a table of conversions through ConvertRun, one parameterised test per row, and compares the
// status, the stored bytes and the new destination length. A Row carries the inputs first and the
// expectations after them, then further settings with defaults. Converts passes the inputs on and
// checks the Outcome; the instantiation at the end feeds it the table and names the tests. Before
// the first test the suite pins the local zone to UTC+1, which the rows on stamps with an offset
// rely on. Rows are filled by position, so a new field belongs at the end, with a default.
struct Row {
  // Shows up in failure output and, with other characters turned into underscores, in the test
  // name. It must be non-null and end in a zero, because the name generator walks it up to that
  // zero. The row keeps only the pointer, so the text has to outlive the tests, as a string
  // literal does. It needn't be unique, since the row's index is added to the name.
  const char* what;
  // Together with dst it decides which conversion runs, and the helper that builds value has to
  // match it: I16 for dtInt16 and also for dtBoolean, I64 for dtScaledBCD, F64 for dtDouble,
  // dtCurrency and dtDateTime, I32 for dtDate and dtTime. Blobs and byte kinds take the bytes of
  // whatever value the destination should find in them.
  TDataTypeCode src;
  // The raw source. Scaled BCD is an integer of ten-thousandths, so I64(12345) is 1.2345; a dtDate
  // is a day number, where 739012 is 6 May 2024; a dtTime is milliseconds of the day, where
  // 45000000 is 12:30. Empty bytes are a real case: an empty blob reads as 0 for an int32, while
  // empty fixed bytes give csInvalidBinaryValue. Variant rows leave it empty and use var.
  Bytes value;
  // Decides the form of written as well. A Boolean is stored as a 16-bit 0 or -1, though a Boolean
  // source turned into an int32 gives 1. A date-time is a double of milliseconds. A variant result
  // is compared as text, a type number and the value, so an int8 of -5 appears as 16:-5.
  TDataTypeCode dst;
  // Room in the destination: characters for text, bytes for byte kinds, total digits for decimal
  // BCD. With precision 4 the number 12345 doesn't fit and becomes 9999 when ignore is set. For
  // decimal BCD and memos 0 means no limit, so 12345 and 1234.5 pass whole. In text the sign takes
  // room too: -5 in 1 character overflows and is cut to the minus sign alone.
  int32_t destLen;
  // Digits kept after the point; surplus ones are cut, not rounded, so 123.456 at 5,2 gives 123.45
  // with csInvalidValueScale. Scaled BCD applies the scale once length or scale is non-zero: 2.5
  // stays 25000 at 0,0 but becomes 20000 at 10,0, and 12345 becomes 12300 at 0,2. The scale also
  // takes room from the whole part: 5,2 leaves three digits before the point, so 12345.6 gives
  // 999.99 and csValueOutOfRange.
  int32_t destScale;
  // Asks for a stored result even when the value doesn't fit; the status normally still names the
  // problem, so 300 to int8 reports csValueOutOfRange and stores 127. Without it a failed
  // conversion mostly leaves the destination alone, but there are exceptions: decimal 1E25 to
  // scaled BCD stores INT64_MAX, and a date-time text to a date stores 739012 beside
  // csDataTruncated. An error status alone therefore doesn't tell whether something was written.
  bool ignore;
  // The code depends on the destination as much as on the value: False in 4 characters is
  // csValueOverflow for text but csStringTruncated for a memo. Number to text also tells the lost
  // part apart. 1234.5 in 5 characters loses only its fraction, which is csFractionTruncated,
  // while 3 characters would lose whole digits, which is csValueOverflow.
  TConvertStatus status;
  // No value means that the destination must stay as it was, which isn't the same as empty bytes:
  // a null variant writes an empty text into dtAnsiString, yet leaves a dtVarBytes buffer alone.
  // Bytes of 0xAA mark places the converter didn't reach: a 3-byte blob put into an int32 with
  // ignore expects 1, 2, 3, 0xAA, so the fourth byte keeps its fill.
  std::optional<Bytes> written;
  // The destination length after the call; kAny skips the check. The unit follows the destination:
  // -12345 as wide text counts 6 characters, while wide AB in fixed bytes counts 4 bytes. A
  // destination offset is included, so xy stored at offset 3 gives 5. The length can exceed the
  // text that is compared: AB followed by two zero bytes gives the text AB with length 4 from var
  // bytes, but length 2 from fixed bytes.
  int32_t newLen = kAny;
  // The source for rows whose src is dtVariant. The default is an empty Variant, and the same
  // empty value is a case of its own in the row that converts it to fixed bytes. Text inside a
  // variant is parsed before the range is checked, so 300 as text clamps to 127 for an int8, while
  // abc gives csInvalidIntegerValue.
  Variant var = {};
  // An explicit -1 isn't the same as the default: between 8-bit texts it still copies the whole
  // ABC, while from 8-bit to wide text it gives an empty text and length 0. kAuto must therefore
  // stay distinct from -1, or the plain UTF-8 to wide rows would come out empty.
  int32_t srcLen = kAuto;
  // Where reading starts, counted in the source's own units. Text counts characters, not bytes: in
  // the UTF-8 row the first letter takes two bytes, and offset 1 still lands on the x after it.
  // Blobs count bytes: offset 1 into 1, 2, 3 gives 2, 3 and a new length of 2, since the skipped
  // part isn't counted.
  int32_t srcOffset = 0;
  // Set only by rows that turn a stamp into text, where it's the number of fraction digits. 123 ms
  // at scale 6 gives .123000, and scale 3 prints .000 even for midnight, while scale 0 leaves out
  // a zero fraction together with its point.
  int32_t srcScale = 0;
  // Where writing starts in the destination. The result is compared from the start of the buffer,
  // so the bytes before the offset belong in written with their 0xAA fill: xy at offset 3 expects
  // three fill bytes and then x and y. The field stands apart from destLen and destScale, which is
  // easy to miss in a row filled by position.
  int32_t destOffset = 0;
  // The date format, applied in both directions: dd.mm.yyyy reads 06.05.2024 as day 739012. For a
  // stamp it shapes the date part and the time is still added, as in 06.05.2024 00:00:00. With
  // yyyy, day 738000 prints as 2021, where the row that leaves the format out prints 2021-07-29. A
  // fraction in stamp text is read even though the format names none: 07:08:09.5 with hh:nn:ss
  // gives 500 ms.
  std::string format = {};
};

// GoogleTest prints a parameter through this operator; without it a failure would show a dump of
// the Row's raw bytes. The operator is found by the type of its argument, so it has to stay in the
// same namespace as Row.
std::ostream& operator<<(std::ostream& os, const Row& r) { return os << r.what; }

// These fill the ignore column. Pairs of rows with the same input show both behaviours: -200 to
// uint8 leaves the destination alone with N and stores 0 with Y, and the status is
// csValueOutOfRange both times.
constexpr bool N = false, Y = true;
// Day 693594, which is 30 December 1899, times 86400000 ms. A bare time is placed on this day, so
// 1000 becomes kZeroMs + 1000, and noon of this day converts back to a time without loss, whereas
// noon of 1 January 2024 gives csDataTruncated. Ignored failures such as date 0 or unreadable text
// also fall back to it; an unreadable variant gives 0 instead.
const double kZeroMs = 59926521600000.0;

// Builds the double that a dtDateTime cell holds: the day number times the milliseconds of a day,
// plus the milliseconds since midnight. For 1 January 2024 the day is 738886, so the result is
// 63839750400000, and noon adds 43200000. Values of this size lie far below 2^53, about 9.0E15, so
// a double holds them to the exact millisecond and they can be compared byte by byte.
double Ms(int y, int mo, int d, int h = 0, int mi = 0, int s = 0, int ms = 0) {
  // DateTimeToTimeStamp splits the encoded value into Date, a day count, and Time, the
  // milliseconds since midnight. For 6 May 2024 at 07:08:09.500 Date is 739012, the same number
  // the dtDate rows use, and Time is 7 * 3600000 + 8 * 60000 + 9 * 1000 + 500 = 25689500.
  const TTimeStamp ts = DateTimeToTimeStamp(EncodeDateTime(y, mo, d, h, mi, s, ms));
  // The cast comes before the multiplication, since the product soon outgrows 32 bits: 25 days are
  // already 2160000000 ms, more than 2147483647.
  return double(ts.Date) * MSecsPerDay + ts.Time;
}

// The round brackets matter: they ask for 256 copies of one digit, while braces would be read as a
// list of two characters, and 256 doesn't fit in one. It must stand above kRows, because objects
// in one source file are initialised from top to bottom and a row reads it. That row expects
// csInvalidIntegerValue, whereas shorter numbers that are merely too big, such as 1E30, give
// csValueOutOfRange.
const std::string k256Digits(256, '7');

// clang-format off
const Row kRows[] = {
  // ---- integers: the clamp matrix and the other destinations
  {"int16 -200 to uint8", dtInt16, I16(-200), dtUInt8, 0, 0, N, csValueOutOfRange, kUntouched},
  {"int16 -200 to uint8 ignored", dtInt16, I16(-200), dtUInt8, 0, 0, Y, csValueOutOfRange, U8(0)},
  {"uint16 40000 to int16", dtUInt16, U16(40000), dtInt16, 0, 0, Y, csValueOutOfRange, I16(32767)},
  {"int64 -129 to int8", dtInt64, I64(-129), dtInt8, 0, 0, Y, csValueOutOfRange, I8(-128)},
  {"int64 128 to int8", dtInt64, I64(128), dtInt8, 0, 0, Y, csValueOutOfRange, I8(127)},
  {"uint64 max to int64", dtUInt64, U64(UINT64_MAX), dtInt64, 0, 0, Y, csValueOutOfRange, I64(INT64_MAX)},
  {"uint64 max to uint8", dtUInt64, U64(UINT64_MAX), dtUInt8, 0, 0, Y, csValueOutOfRange, U8(255)},
  {"int8 -1 to uint64", dtInt8, I8(-1), dtUInt64, 0, 0, Y, csValueOutOfRange, U64(0)},
  {"uint8 200 to int32 widens", dtUInt8, U8(200), dtInt32, 0, 0, N, csSuccess, I32(200)},
  {"uint32 max to double", dtUInt32, U32(4294967295u), dtDouble, 0, 0, N, csSuccess, F64(4294967295.0)},
  {"int64 to scaled bcd out of range", dtInt64, I64(922337203685478), dtScaledBCD, 0, 0, N, csValueOutOfRange, kUntouched},
  {"int64 to scaled bcd clamped", dtInt64, I64(922337203685478), dtScaledBCD, 0, 0, Y, csValueOutOfRange, I64(9223372036854770000)},
  {"int64 to scaled bcd exact", dtInt64, I64(922337203685477), dtScaledBCD, 0, 0, N, csSuccess, I64(9223372036854770000)},
  {"int32 to decimal bcd precision 4", dtInt32, I32(12345), dtDecimalBCD, 4, 0, N, csValueOutOfRange, kUntouched},
  {"int32 to decimal bcd nines", dtInt32, I32(12345), dtDecimalBCD, 4, 0, Y, csValueOutOfRange, Txt("9999")},
  {"int32 to decimal bcd unfitted", dtInt32, I32(12345), dtDecimalBCD, 0, 0, N, csSuccess, Txt("12345")},
  {"int8 -5 to text of 1", dtInt8, I8(-5), dtAnsiString, 1, 0, N, csValueOverflow, kUntouched},
  {"int8 -5 to text of 1 cut", dtInt8, I8(-5), dtAnsiString, 1, 0, Y, csValueOverflow, Txt("-"), 1},
  {"int32 to wide text", dtInt32, I32(-12345), dtWideString, 20, 0, N, csSuccess, Wide(u"-12345"), 6},
  {"int32 to heap text", dtInt32, I32(77), dtAnsiStringRef, 20, 0, N, csSuccess, Txt("77"), 2},
  {"int32 258 to fixed bytes", dtInt32, I32(258), dtFixedBytes, 4, 0, N, csSuccess, Raw({2, 1, 0, 0})},
  {"int32 258 to 2 fixed bytes", dtInt32, I32(258), dtFixedBytes, 2, 0, Y, csBinaryTruncated, Raw({2, 1})},
  {"int32 258 to var bytes", dtInt32, I32(258), dtVarBytes, 10, 0, N, csSuccess, Raw({2, 1, 0, 0})},
  {"int32 to bytes by pointer", dtInt32, I32(258), dtBytesByPointer, 10, 0, N, csSuccess, Raw({2, 1, 0, 0}), 4},
  {"int16 to var bytes ref", dtInt16, I16(258), dtVarBytesRef, 10, 0, N, csSuccess, Raw({2, 1})},
  {"int16 to blob", dtInt16, I16(258), dtBlob, 0, 0, N, csSuccess, Raw({2, 1})},
  {"int16 to memo", dtInt16, I16(123), dtMemo, 0, 0, N, csSuccess, Txt("123"), 3},
  {"int16 to wide memo", dtInt16, I16(12), dtWideMemo, 0, 0, N, csSuccess, Wide(u"12"), 2},
  {"int32 7 to boolean", dtInt32, I32(7), dtBoolean, 0, 0, N, csSuccess, I16(-1)},
  {"int32 0 to boolean", dtInt32, I32(0), dtBoolean, 0, 0, N, csSuccess, I16(0)},
  {"int8 to variant", dtInt8, I8(-5), dtVariant, 0, 0, N, csSuccess, Txt("16:-5")},
  {"uint64 to variant", dtUInt64, U64(18446744073709551615ull), dtVariant, 0, 0, N, csSuccess, Txt("21:18446744073709551615")},
  {"uint64 max to text", dtUInt64, U64(UINT64_MAX), dtAnsiString, 30, 0, N, csSuccess, Txt("18446744073709551615"), 20},
  // ---- Single
  {"single 70000 to uint16", dtSingle, F32(70000.0f), dtUInt16, 0, 0, Y, csValueOutOfRange, U16(65535)},
  {"single 40000 to uint16", dtSingle, F32(40000.0f), dtUInt16, 0, 0, N, csSuccess, U16(40000)},
  {"single 2^63 to int64", dtSingle, F32(9.223372e18f), dtInt64, 0, 0, Y, csValueOutOfRange, I64(0)},
  {"single 2^63 to uint64", dtSingle, F32(9.223372e18f), dtUInt64, 0, 0, N, csSuccess, U64(9223372036854775808ull)},
  {"single 1e19 to int8", dtSingle, F32(1e19f), dtInt8, 0, 0, Y, csValueOutOfRange, I8(0)},
  {"single 300 to int8", dtSingle, F32(300.0f), dtInt8, 0, 0, Y, csValueOutOfRange, I8(127)},
  {"single 2.5 to int32", dtSingle, F32(2.5f), dtInt32, 0, 0, Y, csFractionTruncated, I32(2)},
  {"single 1.5 to text", dtSingle, F32(1.5f), dtAnsiString, 10, 0, N, csSuccess, Txt("1.5"), 3},
  // ---- Double, Currency, Extended
  {"double 127.9 to int8", dtDouble, F64(127.9), dtInt8, 0, 0, N, csFractionTruncated, kUntouched},
  {"double 127.9 to int8 ignored", dtDouble, F64(127.9), dtInt8, 0, 0, Y, csFractionTruncated, I8(127)},
  {"double 128 to int8", dtDouble, F64(128.0), dtInt8, 0, 0, Y, csValueOutOfRange, I8(127)},
  {"double -129.5 to int8", dtDouble, F64(-129.5), dtInt8, 0, 0, Y, csFractionTruncated, I8(-128)},
  {"double -1 to uint16", dtDouble, F64(-1.0), dtUInt16, 0, 0, Y, csValueOutOfRange, U16(0)},
  {"double 1e10 to int8", dtDouble, F64(1e10), dtInt8, 0, 0, Y, csValueOutOfRange, I8(127)},
  {"double 1e19 to uint64", dtDouble, F64(1e19), dtUInt64, 0, 0, N, csSuccess, U64(10000000000000000000ull)},
  {"double 2^64 to uint64", dtDouble, F64(18446744073709551616.0), dtUInt64, 0, 0, Y, csValueOutOfRange, U64(0)},
  {"double 2^63 to int64", dtDouble, F64(9223372036854775808.0), dtInt64, 0, 0, N, csValueOutOfRange, kUntouched},
  {"double 9.3e18 to int64", dtDouble, F64(9.3e18), dtInt64, 0, 0, Y, csValueOutOfRange, I64(0)},
  {"double 3.5e38 to single", dtDouble, F64(3.5e38), dtSingle, 0, 0, N, csValueOutOfRange, kUntouched},
  {"double 3.5e38 to single ignored", dtDouble, F64(3.5e38), dtSingle, 0, 0, Y, csValueOutOfRange, F32(3.4e38f)},
  {"double 1e-50 to single", dtDouble, F64(1e-50), dtSingle, 0, 0, N, csSuccess, F32(0.0f)},
  {"double 0.12345 to scaled bcd", dtDouble, F64(0.12345), dtScaledBCD, 0, 0, Y, csFractionTruncated, I64(1234)},
  {"double 0.12340001 to scaled bcd", dtDouble, F64(0.12340001), dtScaledBCD, 0, 0, N, csFractionTruncated, kUntouched},
  {"currency 0.12340001 to scaled bcd", dtCurrency, F64(0.12340001), dtScaledBCD, 0, 0, N, csSuccess, I64(1234)},
  {"double -1.5 to scaled bcd", dtDouble, F64(-1.5), dtScaledBCD, 0, 0, N, csSuccess, I64(-15000)},
  {"double 1e15 to scaled bcd", dtDouble, F64(1e15), dtScaledBCD, 0, 0, Y, csValueOutOfRange, I64(9223372036854770000)},
  {"double 2.5 to scaled bcd scale 0", dtDouble, F64(2.5), dtScaledBCD, 10, 0, Y, csInvalidValueScale, I64(20000)},
  {"double -2.5 to scaled bcd scale 0", dtDouble, F64(-2.5), dtScaledBCD, 10, 0, Y, csInvalidValueScale, I64(-20000)},
  {"double 2.5 to scaled bcd unchecked", dtDouble, F64(2.5), dtScaledBCD, 0, 0, N, csSuccess, I64(25000)},
  {"double 123.456 to decimal 5,2", dtDouble, F64(123.456), dtDecimalBCD, 5, 2, Y, csInvalidValueScale, Txt("123.45")},
  {"double 12345.6 to decimal 5,2", dtDouble, F64(12345.6), dtDecimalBCD, 5, 2, Y, csValueOutOfRange, Txt("999.99")},
  {"double -12345.6 to decimal 5,2", dtDouble, F64(-12345.6), dtDecimalBCD, 5, 2, Y, csValueOutOfRange, Txt("-999.99")},
  {"double 100 to decimal precision 2", dtDouble, F64(100.0), dtDecimalBCD, 2, 0, N, csValueOutOfRange, kUntouched},
  {"double 99 to decimal precision 2", dtDouble, F64(99.0), dtDecimalBCD, 2, 0, N, csSuccess, Txt("99")},
  {"double 1234.5 to text of 5", dtDouble, F64(1234.5), dtAnsiString, 5, 0, N, csFractionTruncated, kUntouched},
  {"double 1234.5 to text of 5 cut", dtDouble, F64(1234.5), dtAnsiString, 5, 0, Y, csFractionTruncated, Txt("1234."), 5},
  {"double 1234.5 to text of 3", dtDouble, F64(1234.5), dtAnsiString, 3, 0, N, csValueOverflow, kUntouched},
  {"double to memo unlimited", dtDouble, F64(1234.5), dtMemo, 0, 0, N, csSuccess, Txt("1234.5"), 6},
  {"double -0.5 to boolean", dtDouble, F64(-0.5), dtBoolean, 0, 0, N, csSuccess, I16(-1)},
  {"double 0 to boolean", dtDouble, F64(0.0), dtBoolean, 0, 0, N, csSuccess, I16(0)},
  {"double to 4 fixed bytes", dtDouble, F64(1.0), dtFixedBytes, 4, 0, Y, csBinaryTruncated, Raw({0, 0, 0, 0})},
  {"double to variant", dtDouble, F64(1.5), dtVariant, 0, 0, N, csSuccess, Txt("5:1.5")},
  {"double to currency copies", dtDouble, F64(2.25), dtCurrency, 0, 0, N, csSuccess, F64(2.25)},
  {"extended 1.5 to double", dtExtended, Ext(1.5L), dtDouble, 0, 0, N, csSuccess, F64(1.5)},
  {"double to extended", dtDouble, F64(-2.75), dtExtended, 0, 0, N, csSuccess, Ext(-2.75L)},
  {"extended 9223372036854775807 to int64", dtExtended, Ext(9223372036854775807.0L), dtInt64, 0, 0, N, csSuccess, I64(INT64_MAX)},
  // ---- scaled and decimal BCD
  {"scaled 1.2345 to int32", dtScaledBCD, I64(12345), dtInt32, 0, 0, N, csFractionTruncated, kUntouched},
  {"scaled 1.2345 to int32 ignored", dtScaledBCD, I64(12345), dtInt32, 0, 0, Y, csFractionTruncated, I32(1)},
  {"scaled -1.5 to int32", dtScaledBCD, I64(-15000), dtInt32, 0, 0, Y, csFractionTruncated, I32(-1)},
  {"scaled 300 to int8", dtScaledBCD, I64(3000000), dtInt8, 0, 0, Y, csValueOutOfRange, I8(127)},
  {"scaled -1 to uint64", dtScaledBCD, I64(-10000), dtUInt64, 0, 0, Y, csValueOutOfRange, U64(0)},
  {"scaled -1 to uint32", dtScaledBCD, I64(-10000), dtUInt32, 0, 0, Y, csValueOutOfRange, U32(0)},
  {"scaled 0.5 to boolean", dtScaledBCD, I64(5000), dtBoolean, 0, 0, Y, csFractionTruncated, I16(0)},
  {"scaled 1 to boolean", dtScaledBCD, I64(10000), dtBoolean, 0, 0, N, csSuccess, I16(-1)},
  {"scaled 1.2345 to text", dtScaledBCD, I64(12345), dtAnsiString, 20, 0, N, csSuccess, Txt("1.2345"), 6},
  {"scaled 2 to text", dtScaledBCD, I64(20000), dtAnsiString, 20, 0, N, csSuccess, Txt("2")},
  {"scaled -0.0005 to text", dtScaledBCD, I64(-5), dtAnsiString, 20, 0, N, csSuccess, Txt("-0.0005")},
  {"scaled 1.2345 to text of 3", dtScaledBCD, I64(12345), dtAnsiString, 3, 0, Y, csFractionTruncated, Txt("1.2")},
  {"scaled to decimal 10,2", dtScaledBCD, I64(12345), dtDecimalBCD, 10, 2, Y, csInvalidValueScale, Txt("1.23")},
  {"scaled to scaled scale 2", dtScaledBCD, I64(12345), dtScaledBCD, 0, 2, Y, csInvalidValueScale, I64(12300)},
  {"scaled negative to scaled scale 2", dtScaledBCD, I64(-12345), dtScaledBCD, 0, 2, Y, csInvalidValueScale, I64(-12300)},
  {"scaled 1.5 to double", dtScaledBCD, I64(15000), dtDouble, 0, 0, N, csSuccess, F64(1.5)},
  {"decimal 1e25 to double", dtDecimalBCD, Bcd("10000000000000000000000000"), dtDouble, 0, 0, N, csSuccess, F64(1e25)},
  {"decimal 1e25 to scaled stores max", dtDecimalBCD, Bcd("10000000000000000000000000"), dtScaledBCD, 0, 0, N, csValueOutOfRange, I64(INT64_MAX)},
  {"decimal -3 to uint32", dtDecimalBCD, Bcd("-3"), dtUInt32, 0, 0, Y, csValueOutOfRange, U32(0)},
  {"decimal 2.50 to int16", dtDecimalBCD, Bcd("2.50"), dtInt16, 0, 0, Y, csFractionTruncated, I16(2)},
  {"decimal 2.00 to int16", dtDecimalBCD, Bcd("2.00"), dtInt16, 0, 0, N, csSuccess, I16(2)},
  {"decimal 1.23456 to scaled", dtDecimalBCD, Bcd("1.23456"), dtScaledBCD, 0, 0, Y, csFractionTruncated, I64(12345)},
  {"decimal 1.0 to scaled", dtDecimalBCD, Bcd("1.0"), dtScaledBCD, 0, 0, N, csSuccess, I64(10000)},
  {"decimal 0.5 to boolean", dtDecimalBCD, Bcd("0.5"), dtBoolean, 0, 0, Y, csFractionTruncated, I16(0)},
  {"decimal to text", dtDecimalBCD, Bcd("-12.5"), dtAnsiString, 20, 0, N, csSuccess, Txt("-12.5")},
  {"decimal 123.456 to decimal 5,2", dtDecimalBCD, Bcd("123.456"), dtDecimalBCD, 5, 2, N, csInvalidValueScale, kUntouched},
  // ---- Boolean
  {"boolean 5 to int32", dtBoolean, I16(5), dtInt32, 0, 0, N, csSuccess, I32(1)},
  {"boolean 5 to text", dtBoolean, I16(5), dtAnsiString, 10, 0, N, csSuccess, Txt("True"), 4},
  {"boolean 0 to text", dtBoolean, I16(0), dtAnsiString, 10, 0, N, csSuccess, Txt("False"), 5},
  {"boolean to fixed bytes", dtBoolean, I16(5), dtFixedBytes, 2, 0, N, csSuccess, Raw({1, 0})},
  {"False to text of 4", dtBoolean, I16(0), dtAnsiString, 4, 0, N, csValueOverflow, kUntouched},
  {"False to text of 4 cut", dtBoolean, I16(0), dtAnsiString, 4, 0, Y, csValueOverflow, Txt("Fals")},
  {"False to memo of 4", dtBoolean, I16(0), dtMemo, 4, 0, N, csStringTruncated, kUntouched},
  {"boolean to scaled", dtBoolean, I16(1), dtScaledBCD, 0, 0, N, csSuccess, I64(10000)},
  {"boolean to variant", dtBoolean, I16(1), dtVariant, 0, 0, N, csSuccess, Txt("11:True")},
  // ---- dates and times (external forms)
  {"date 693594 to date-time", dtDate, I32(693594), dtDateTime, 0, 0, N, csSuccess, F64(kZeroMs)},
  {"date 0 to date-time", dtDate, I32(0), dtDateTime, 0, 0, N, csInvalidDateTimeValue, kUntouched},
  {"date 0 to date-time ignored", dtDate, I32(0), dtDateTime, 0, 0, Y, csInvalidDateTimeValue, F64(kZeroMs)},
  {"date to text", dtDate, I32(738000), dtAnsiString, 20, 0, N, csSuccess, Txt("2021-07-29")},
  {"date to text with yyyy", dtDate, I32(738000), dtAnsiString, 20, 0, N, csSuccess, Txt("2021"), kAny, {}, kAuto, 0, 0, 0, "yyyy"},
  {"date to time stamp", dtDate, I32(739012), dtSQLTimeStamp, 0, 0, N, csSuccess, TS(2024, 5, 6)},
  {"date 0 to text", dtDate, I32(0), dtAnsiString, 20, 0, N, csInvalidDateTimeValue, Txt(""), 0},
  {"time 12:30 to time stamp", dtTime, I32(45000000), dtSQLTimeStamp, 0, 0, N, csSuccess, TS(1899, 12, 30, 12, 30)},
  {"time -1 to time stamp", dtTime, I32(-1), dtSQLTimeStamp, 0, 0, N, csInvalidDateTimeValue, kUntouched},
  {"time to text", dtTime, I32(45000000), dtAnsiString, 20, 0, N, csSuccess, Txt("12:30:00")},
  {"time to date-time", dtTime, I32(1000), dtDateTime, 0, 0, N, csSuccess, F64(kZeroMs + 1000)},
  {"date-time noon 1899 to time", dtDateTime, F64(kZeroMs + 43200000), dtTime, 0, 0, N, csSuccess, I32(43200000)},
  {"date-time 2024 noon to time", dtDateTime, F64(Ms(2024, 1, 1, 12)), dtTime, 0, 0, N, csDataTruncated, kUntouched},
  {"date-time 2024 midnight to date", dtDateTime, F64(Ms(2024, 1, 1)), dtDate, 0, 0, N, csSuccess, I32(738886)},
  {"date-time 2024 plus 1 ms to date", dtDateTime, F64(Ms(2024, 1, 1, 0, 0, 0, 1)), dtDate, 0, 0, N, csDataTruncated, kUntouched},
  {"negative date-time to date", dtDateTime, F64(-5.0), dtDate, 0, 0, N, csInvalidDateTimeValue, kUntouched},
  {"date-time to text", dtDateTime, F64(Ms(2024, 5, 6, 7, 8, 9)), dtAnsiString, 30, 0, N, csSuccess, Txt("2024-05-06 07:08:09")},
  {"date-time to time stamp", dtDateTime, F64(Ms(2024, 5, 6, 7, 8, 9, 250)), dtSQLTimeStamp, 0, 0, N, csSuccess, TS(2024, 5, 6, 7, 8, 9, 250)},
  // ---- SQL time stamps (local zone pinned to +01:00)
  {"stamp midnight to date", dtSQLTimeStamp, TS(2024, 5, 6), dtDate, 0, 0, N, csSuccess, I32(739012)},
  {"stamp 10:30 to date", dtSQLTimeStamp, TS(2024, 5, 6, 10, 30), dtDate, 0, 0, N, csDataTruncated, kUntouched},
  {"stamp 10:30 to date ignored", dtSQLTimeStamp, TS(2024, 5, 6, 10, 30), dtDate, 0, 0, Y, csDataTruncated, I32(739012)},
  {"stamp 1899 10:30 to time", dtSQLTimeStamp, TS(1899, 12, 30, 10, 30), dtTime, 0, 0, N, csSuccess, I32(37800000)},
  {"stamp 2024 10:30 to time", dtSQLTimeStamp, TS(2024, 5, 6, 10, 30), dtTime, 0, 0, N, csDataTruncated, kUntouched},
  {"blank stamp to date", dtSQLTimeStamp, TS(0, 0, 0), dtDate, 0, 0, N, csSuccess, I32(693594)},
  {"blank stamp to date-time", dtSQLTimeStamp, TS(0, 0, 0), dtDateTime, 0, 0, N, csSuccess, F64(kZeroMs)},
  {"month 13 to date", dtSQLTimeStamp, TS(2024, 13, 1), dtDate, 0, 0, N, csInvalidSQLTimeStampValue, kUntouched},
  {"month 13 to date ignored", dtSQLTimeStamp, TS(2024, 13, 1), dtDate, 0, 0, Y, csInvalidSQLTimeStampValue, I32(693594)},
  {"stamp midnight to text", dtSQLTimeStamp, TS(2024, 5, 6), dtAnsiString, 60, 0, N, csSuccess, Txt("2024-05-06 00:00:00")},
  {"stamp fraction scale 6", dtSQLTimeStamp, TS(2024, 5, 6, 0, 0, 0, 123), dtAnsiString, 60, 0, N, csSuccess, Txt("2024-05-06 00:00:00.123000"), kAny, {}, kAuto, 0, 6},
  {"stamp midnight scale 3", dtSQLTimeStamp, TS(2024, 5, 6), dtAnsiString, 60, 0, N, csSuccess, Txt("2024-05-06 00:00:00.000"), kAny, {}, kAuto, 0, 3},
  {"stamp half second scale 3", dtSQLTimeStamp, TS(2024, 5, 6, 7, 8, 9, 500), dtAnsiString, 60, 0, N, csSuccess, Txt("2024-05-06 07:08:09.500"), kAny, {}, kAuto, 0, 3},
  {"stamp to text with date format", dtSQLTimeStamp, TS(2024, 5, 6), dtAnsiString, 60, 0, N, csSuccess, Txt("06.05.2024 00:00:00"), kAny, {}, kAuto, 0, 0, 0, "dd.mm.yyyy"},
  {"stamp to text of 5", dtSQLTimeStamp, TS(2024, 5, 6), dtAnsiString, 5, 0, N, csValueOverflow, kUntouched},
  {"stamp to fixed bytes", dtSQLTimeStamp, TS(2024, 5, 6), dtFixedBytes, 16, 0, N, csSuccess, TS(2024, 5, 6)},
  {"offset -08:00 to stamp", dtSQLTimeStampOffset, TSO(2024, 5, 6, 10, 0, 0, 0, -8, 0), dtSQLTimeStamp, 0, 0, N, csSuccess, TS(2024, 5, 6, 19)},
  {"offset -08:00 to time", dtSQLTimeStampOffset, TSO(2024, 5, 6, 10, 0, 0, 0, -8, 0), dtTime, 0, 0, N, csDataTruncated, kUntouched},
  {"offset -08:00 to time ignored", dtSQLTimeStampOffset, TSO(2024, 5, 6, 10, 0, 0, 0, -8, 0), dtTime, 0, 0, Y, csDataTruncated, I32(68400000)},
  {"offset 23:30 UTC to date", dtSQLTimeStampOffset, TSO(2024, 5, 6, 23, 30, 0, 0, 0, 0), dtDate, 0, 0, Y, csDataTruncated, I32(739013)},
  {"offset minute 75 to stamp", dtSQLTimeStampOffset, TSO(2024, 5, 6, 10, 0, 0, 0, 5, 75), dtSQLTimeStamp, 0, 0, N, csInvalidSQLTimeStampValue, kUntouched},
  {"offset minute 75 to stamp ignored", dtSQLTimeStampOffset, TSO(2024, 5, 6, 10, 0, 0, 0, 5, 75), dtSQLTimeStamp, 0, 0, Y, csInvalidSQLTimeStampValue, TS(2024, 5, 6, 6)},
  {"offset -03:30 to text", dtSQLTimeStampOffset, TSO(2024, 5, 6, 10, 0, 0, 0, -3, 30), dtAnsiString, 60, 0, N, csSuccess, Txt("2024-05-06 10:00:00 -03:30")},
  {"offset +14:00 to text", dtSQLTimeStampOffset, TSO(2024, 5, 6, 10, 0, 0, 0, 14, 0), dtAnsiString, 60, 0, N, csSuccess, Txt("2024-05-06 10:00:00 +14:00")},
  {"stamp to offset keeps wall time", dtSQLTimeStamp, TS(2024, 5, 6, 10), dtSQLTimeStampOffset, 0, 0, N, csSuccess, TSO(2024, 5, 6, 10, 0, 0, 0, 1, 0)},
  // ---- text to numbers
  {"blanks around 42", dtAnsiString, Txt(" 42 "), dtInt32, 0, 0, N, csSuccess, I32(42)},
  {"4 blank 2", dtAnsiString, Txt("4 2"), dtInt32, 0, 0, N, csInvalidIntegerValue, kUntouched},
  {"$7F to int8", dtAnsiString, Txt("$7F"), dtInt8, 0, 0, N, csSuccess, I8(127)},
  {"$80 to int8", dtAnsiString, Txt("$80"), dtInt8, 0, 0, N, csValueOutOfRange, kUntouched},
  {"0x10", dtAnsiString, Txt("0x10"), dtInt32, 0, 0, N, csSuccess, I32(16)},
  {"&17 octal", dtAnsiString, Txt("&17"), dtInt32, 0, 0, N, csSuccess, I32(15)},
  {"%101 binary", dtAnsiString, Txt("%101"), dtInt32, 0, 0, N, csSuccess, I32(5)},
  {"1E3 through the float reading", dtAnsiString, Txt("1E3"), dtInt32, 0, 0, N, csSuccess, I32(1000)},
  {"$FFFFFFFFFFFFFFFF signed", dtAnsiString, Txt("$FFFFFFFFFFFFFFFF"), dtInt64, 0, 0, N, csSuccess, I64(-1)},
  {"1,5 to int32", dtAnsiString, Txt("1,5"), dtInt32, 0, 0, N, csInvalidIntegerValue, kUntouched},
  {"1,5 to double", dtAnsiString, Txt("1,5"), dtDouble, 0, 0, N, csInvalidNumericValue, kUntouched},
  {"256 digits to int32", dtAnsiString, Txt(k256Digits), dtInt32, 0, 0, N, csInvalidIntegerValue, kUntouched},
  {"int64 max text", dtAnsiString, Txt("9223372036854775807"), dtInt64, 0, 0, N, csSuccess, I64(INT64_MAX)},
  {"int64 min text", dtAnsiString, Txt("-9223372036854775808"), dtInt64, 0, 0, N, csSuccess, I64(INT64_MIN)},
  {"2^63 text to int64", dtAnsiString, Txt("9223372036854775808"), dtInt64, 0, 0, N, csValueOutOfRange, kUntouched},
  {"uint64 max text", dtAnsiString, Txt("18446744073709551615"), dtUInt64, 0, 0, N, csSuccess, U64(UINT64_MAX)},
  {"-1 text to uint64", dtAnsiString, Txt("-1"), dtUInt64, 0, 0, N, csValueOutOfRange, kUntouched},
  {"1.8E19 to uint64", dtAnsiString, Txt("1.8E19"), dtUInt64, 0, 0, N, csSuccess, U64(18000000000000000000ull)},
  {"-1 to uint8 ignored", dtAnsiString, Txt("-1"), dtUInt8, 0, 0, Y, csValueOutOfRange, U8(0)},
  {"-129.5 to int8 ignored", dtAnsiString, Txt("-129.5"), dtInt8, 0, 0, Y, csValueOutOfRange, I8(-128)},
  {"127.5 to int8 ignored", dtAnsiString, Txt("127.5"), dtInt8, 0, 0, Y, csFractionTruncated, I8(127)},
  {"12.7 to int32", dtAnsiString, Txt("12.7"), dtInt32, 0, 0, N, csFractionTruncated, kUntouched},
  {"-12.7 to int32 ignored", dtAnsiString, Txt("-12.7"), dtInt32, 0, 0, Y, csFractionTruncated, I32(-12)},
  {"1E30 to int32 ignored", dtAnsiString, Txt("1E30"), dtInt32, 0, 0, Y, csValueOutOfRange, I32(0)},
  {"3.4E38 to single", dtAnsiString, Txt("3.4E38"), dtSingle, 0, 0, N, csSuccess, F32(3.4e38f)},
  {"3.41E38 to single ignored", dtAnsiString, Txt("3.41E38"), dtSingle, 0, 0, Y, csValueOutOfRange, F32(3.4e38f)},
  {"1.5 to single", dtAnsiString, Txt(" 1.5 "), dtSingle, 0, 0, N, csSuccess, F32(1.5f)},
  {"abc to single ignored", dtAnsiString, Txt("abc"), dtSingle, 0, 0, Y, csInvalidNumericValue, F32(0.0f)},
  {"inf to double", dtAnsiString, Txt("inf"), dtDouble, 0, 0, N, csSuccess, F64(std::numeric_limits<double>::infinity())},
  {"-INF to double", dtAnsiString, Txt("-INF"), dtDouble, 0, 0, N, csSuccess, F64(-std::numeric_limits<double>::infinity())},
  {"1E400 to double", dtAnsiString, Txt("1E400"), dtDouble, 0, 0, N, csSuccess, F64(std::numeric_limits<double>::infinity())},
  {"text to currency", dtAnsiString, Txt("2.5"), dtCurrency, 0, 0, N, csSuccess, F64(2.5)},
  {"text to extended", dtAnsiString, Txt("2.5"), dtExtended, 0, 0, N, csSuccess, Ext(2.5L)},
  {"true to boolean", dtAnsiString, Txt("true"), dtBoolean, 0, 0, N, csSuccess, I16(-1)},
  {"False to boolean", dtAnsiString, Txt("False"), dtBoolean, 0, 0, N, csSuccess, I16(0)},
  {"1 to boolean", dtAnsiString, Txt("1"), dtBoolean, 0, 0, N, csSuccess, I16(-1)},
  {"0.0 to boolean", dtAnsiString, Txt("0.0"), dtBoolean, 0, 0, N, csSuccess, I16(0)},
  {"-2 to boolean", dtAnsiString, Txt("-2"), dtBoolean, 0, 0, N, csSuccess, I16(-1)},
  {"yes to boolean", dtAnsiString, Txt("yes"), dtBoolean, 0, 0, N, csInvalidBooleanValue, kUntouched},
  {"empty to int32", dtAnsiString, Txt(""), dtInt32, 0, 0, N, csInvalidIntegerValue, kUntouched},
  {"empty to double", dtAnsiString, Txt(""), dtDouble, 0, 0, N, csInvalidNumericValue, kUntouched},
  {"empty to boolean", dtAnsiString, Txt(""), dtBoolean, 0, 0, N, csInvalidBooleanValue, kUntouched},
  {"empty to scaled bcd", dtAnsiString, Txt(""), dtScaledBCD, 0, 0, N, csSuccess, I64(0)},
  {"text to scaled bcd", dtAnsiString, Txt("12.5"), dtScaledBCD, 0, 0, N, csSuccess, I64(125000)},
  {"text to decimal bcd 5,2", dtAnsiString, Txt("123.456"), dtDecimalBCD, 5, 2, Y, csInvalidValueScale, Txt("123.45")},
  {"bad text to decimal bcd", dtAnsiString, Txt("1,5"), dtDecimalBCD, 0, 0, N, csInvalidNumericValue, kUntouched},
  {"wide 42 to int32", dtWideString, Wide(u"42"), dtInt32, 0, 0, N, csSuccess, I32(42)},
  {"heap 42 to int16", dtAnsiStringRef, Txt("42"), dtInt16, 0, 0, N, csSuccess, I16(42)},
  {"wide heap 42 to uint8", dtWideStringRef, Wide(u"42"), dtUInt8, 0, 0, N, csSuccess, U8(42)},
  // ---- text to dates and time stamps
  {"date text to date", dtAnsiString, Txt("2024-05-06"), dtDate, 0, 0, N, csSuccess, I32(739012)},
  {"date-time text to date", dtAnsiString, Txt("2024-05-06 10:00"), dtDate, 0, 0, N, csDataTruncated, I32(739012)},
  {"date with format", dtAnsiString, Txt("06.05.2024"), dtDate, 0, 0, N, csSuccess, I32(739012), kAny, {}, kAuto, 0, 0, 0, "dd.mm.yyyy"},
  {"bad text to date-time ignored", dtAnsiString, Txt("nonsense"), dtDateTime, 0, 0, Y, csInvalidDateTimeValue, F64(kZeroMs)},
  {"empty text to date ignored", dtAnsiString, Txt(""), dtDate, 0, 0, Y, csInvalidDateTimeValue, I32(693594)},
  {"empty text to time ignored", dtAnsiString, Txt(""), dtTime, 0, 0, Y, csInvalidDateTimeValue, I32(0)},
  {"empty text to time", dtAnsiString, Txt(""), dtTime, 0, 0, N, csInvalidDateTimeValue, kUntouched},
  {"time text", dtAnsiString, Txt("12:30:00"), dtTime, 0, 0, N, csSuccess, I32(45000000)},
  {"date-time text", dtAnsiString, Txt("2024-05-06 07:08:09.5"), dtDateTime, 0, 0, N, csSuccess, F64(Ms(2024, 5, 6, 7, 8, 9, 500))},
  {"stamp text with format", dtAnsiStringRef, Txt("2024-05-06 07:08:09.5"), dtSQLTimeStamp, 0, 0, N, csSuccess, TS(2024, 5, 6, 7, 8, 9, 500), kAny, {}, kAuto, 0, 0, 0, "yyyy-mm-dd hh:nn:ss"},
  {"stamp text without fraction", dtAnsiStringRef, Txt("2024-05-06 07:08:09"), dtSQLTimeStamp, 0, 0, N, csSuccess, TS(2024, 5, 6, 7, 8, 9), kAny, {}, kAuto, 0, 0, 0, "yyyy-mm-dd hh:nn:ss"},
  {"stamp text by settings", dtAnsiString, Txt("2024-05-06 07:08:09.25"), dtSQLTimeStamp, 0, 0, N, csSuccess, TS(2024, 5, 6, 7, 8, 9, 250)},
  {"bad stamp text ignored", dtWideString, Wide(u"x"), dtSQLTimeStamp, 0, 0, Y, csInvalidDateTimeValue, TS(1899, 12, 30)},
  {"stamp text to offset", dtAnsiString, Txt("2024-05-06 07:08:09"), dtSQLTimeStampOffset, 0, 0, N, csSuccess, TSO(2024, 5, 6, 7, 8, 9, 0, 0, 0)},
  {"bad text to offset", dtAnsiString, Txt("x"), dtSQLTimeStampOffset, 0, 0, N, csInvalidDateTimeValue, kUntouched},
  // ---- strings between kinds, GUID text
  {"ABC to text of 10", dtAnsiString, Txt("ABC"), dtAnsiString, 10, 0, N, csSuccess, Txt("ABC"), 3, {}, -1},
  {"ABC to text of 2", dtAnsiString, Txt("ABC"), dtAnsiString, 2, 0, N, csStringTruncated, kUntouched, kAny, {}, -1},
  {"ABC to text of 2 cut", dtAnsiString, Txt("ABC"), dtAnsiString, 2, 0, Y, csStringTruncated, Txt("AB"), 2, {}, -1},
  {"ABC exactly fits", dtAnsiString, Txt("ABC"), dtAnsiString, 3, 0, N, csSuccess, Txt("ABC"), 3},
  {"ABC from offset 1", dtAnsiString, Txt("ABC"), dtAnsiString, 10, 0, N, csSuccess, Txt("BC"), 2, {}, kAuto, 1},
  {"ansi -1 to wide writes nothing", dtAnsiString, Txt("ABC"), dtWideString, 10, 0, N, csSuccess, Wide(u""), 0, {}, -1},
  {"utf-8 to wide", dtAnsiString, Txt("\xC3\xA9\xC3\xA9"), dtWideString, 10, 0, N, csSuccess, Wide(u"\u00E9\u00E9"), 2},
  {"utf-8 to wide from offset 1", dtAnsiString, Txt("\xC3\xA9x"), dtWideString, 10, 0, N, csSuccess, Wide(u"x"), 1, {}, kAuto, 1},
  {"wide to text of 3 cut", dtWideString, Wide(u"ABCDE"), dtAnsiString, 3, 0, Y, csStringTruncated, Txt("ABC"), 3},
  {"wide to heap wide", dtWideString, Wide(u"hello"), dtWideStringRef, 10, 0, N, csSuccess, Wide(u"hello"), 5},
  {"heap to heap", dtAnsiStringRef, Txt("abc"), dtAnsiStringRef, 10, 0, N, csSuccess, Txt("abc"), 3},
  {"0123 to guid", dtAnsiString, Txt("0123"), dtGuid, 38, 0, N, csInvalidGUIDValue, kUntouched},
  {"0123 to guid ignored", dtAnsiString, Txt("0123"), dtGuid, 38, 0, Y, csInvalidGUIDValue, Txt("{00000000-0000-0000-0000-000000000000}")},
  {"guid text gets braces", dtAnsiString, Txt("00000000-0000-0000-0000-00000000000A"), dtGuid, 38, 0, N, csSuccess, Txt("{00000000-0000-0000-0000-00000000000A}"), 38},
  // ---- strings to large values, bytes, variants
  {"wide AB to fixed bytes", dtWideString, Wide(u"AB"), dtFixedBytes, 10, 0, N, csSuccess, Raw({0x41, 0, 0x42, 0}), 4},
  {"ansi to var bytes at offset", dtAnsiString, Txt("xy"), dtVarBytes, 10, 0, N, csSuccess, Raw({0xAA, 0xAA, 0xAA, 'x', 'y'}), 5, {}, kAuto, 0, 0, 3},
  {"ansi to bytes too long", dtAnsiString, Txt("hello"), dtFixedBytes, 3, 0, N, csBinaryTruncated, kUntouched},
  {"text 12 to variant", dtAnsiString, Txt("12"), dtVariant, 0, 0, N, csSuccess, Txt("256:12")},
  {"wide text to variant", dtWideString, Wide(u"12"), dtVariant, 0, 0, N, csSuccess, Txt("258:12")},
  {"text to memo unlimited", dtAnsiString, Txt("hello"), dtMemo, 0, 0, N, csSuccess, Txt("hello"), 5},
  {"text to memo of 3", dtAnsiString, Txt("hello"), dtMemo, 3, 0, N, csStringTruncated, kUntouched},
  {"text to wide memo", dtAnsiString, Txt("hi"), dtWideMemo, 0, 0, N, csSuccess, Wide(u"hi"), 2},
  {"wide text to blob", dtWideString, Wide(u"hi"), dtBlob, 0, 0, N, csSuccess, Wide(u"hi"), 2},
  {"ansi text to bytes by pointer", dtAnsiString, Txt("abc"), dtBytesByPointer, 10, 0, N, csSuccess, Txt("abc"), 3},
  // ---- blobs and memos
  {"empty blob to int32", dtBlob, Bytes{}, dtInt32, 0, 0, N, csSuccess, I32(0)},
  {"3-byte blob to int32", dtBlob, Raw({1, 2, 3}), dtInt32, 0, 0, N, csInvalidBlobValue, kUntouched},
  {"3-byte blob to int32 ignored", dtBlob, Raw({1, 2, 3}), dtInt32, 0, 0, Y, csInvalidBlobValue, Raw({1, 2, 3, 0xAA})},
  {"4-byte blob to int32", dtBlob, I32(-7), dtInt32, 0, 0, N, csSuccess, I32(-7)},
  {"blob month 13 to stamp", dtBlob, TS(2024, 13, 1), dtSQLTimeStamp, 0, 0, N, csInvalidSQLTimeStampValue, kUntouched},
  {"blob month 13 to stamp ignored", dtBlob, TS(2024, 13, 1), dtSQLTimeStamp, 0, 0, Y, csInvalidSQLTimeStampValue, TS(1899, 12, 30)},
  {"blob of zeros to stamp", dtBlob, TS(0, 0, 0), dtSQLTimeStamp, 0, 0, N, csSuccess, TS(0, 0, 0)},
  {"blob negative to date-time", dtBlob, F64(-1.0), dtDateTime, 0, 0, N, csInvalidDateTimeValue, kUntouched},
  {"blob negative to date-time ignored", dtBlob, F64(-1.0), dtDateTime, 0, 0, Y, csInvalidDateTimeValue, F64(kZeroMs)},
  {"blob to wide text", dtBlob, Raw({0x41, 0, 0x42, 0, 0x43}), dtWideString, 10, 0, N, csSuccess, Wide(u"AB"), 2},
  {"blob to text", dtBlob, Txt("raw"), dtAnsiString, 10, 0, N, csSuccess, Txt("raw"), 3},
  {"blob to var bytes", dtBlob, Raw({1, 2, 3}), dtVarBytes, 10, 0, N, csSuccess, Raw({1, 2, 3}), 3},
  {"blob to var bytes from 1", dtBlob, Raw({1, 2, 3}), dtVarBytesRef, 10, 0, N, csSuccess, Raw({2, 3}), 2, {}, kAuto, 1},
  {"empty blob to variant", dtBlob, Bytes{}, dtVariant, 0, 0, N, csSuccess, Txt("8209:[0]")},
  {"blob to variant", dtBlob, Raw({1, 2, 3}), dtVariant, 0, 0, N, csSuccess, Txt("8209:[3]")},
  {"memo 300 to int8", dtMemo, Txt(" 300 "), dtInt8, 0, 0, N, csValueOutOfRange, kUntouched},
  {"memo 300 to int8 ignored", dtMemo, Txt(" 300 "), dtInt8, 0, 0, Y, csValueOutOfRange, I8(127)},
  {"memo -300 to int8 ignored", dtMemo, Txt("-300"), dtInt8, 0, 0, Y, csValueOutOfRange, I8(-128)},
  {"memo 12.75 to int16", dtMemo, Txt("12.75"), dtInt16, 0, 0, N, csFractionTruncated, kUntouched},
  {"memo 12.75 to int16 ignored", dtMemo, Txt("12.75"), dtInt16, 0, 0, Y, csFractionTruncated, I16(12)},
  {"memo abc to uint32 ignored", dtMemo, Txt("abc"), dtUInt32, 0, 0, Y, csInvalidIntegerValue, U32(0)},
  {"memo 5E38 to single ignored", dtMemo, Txt("5E38"), dtSingle, 0, 0, Y, csValueOutOfRange, F32(3.4e38f)},
  {"memo to date", dtMemo, Txt("2024-05-06"), dtDate, 0, 0, N, csSuccess, I32(739012)},
  {"memo to text of 4", dtMemo, Txt("0123456789"), dtAnsiString, 4, 0, N, csStringTruncated, kUntouched},
  {"memo to text of 4 cut", dtMemo, Txt("0123456789"), dtAnsiString, 4, 0, Y, csStringTruncated, Txt("0123"), 4},
  {"memo to wide text", dtMemo, Txt("\xC3\xA9t\xC3\xA9"), dtWideString, 10, 0, N, csSuccess, Wide(u"\u00E9t\u00E9"), 3},
  {"wide memo to fixed bytes", dtWideMemo, Wide(u"abc"), dtFixedBytes, 10, 0, N, csSuccess, Raw({'a', 0, 'b', 0, 'c', 0}), 6},
  {"wide memo to text", dtWideMemo, Wide(u"abc"), dtAnsiString, 10, 0, N, csSuccess, Txt("abc"), 3},
  {"wide memo to int32", dtWideMemo, Wide(u" 17 "), dtInt32, 0, 0, N, csSuccess, I32(17)},
  // ---- byte kinds
  {"3 fixed bytes to int32", dtFixedBytes, Raw({1, 2, 3}), dtInt32, 0, 0, N, csInvalidBinaryValue, kUntouched},
  {"3 fixed bytes to int32 ignored", dtFixedBytes, Raw({1, 2, 3}), dtInt32, 0, 0, Y, csInvalidBinaryValue, Raw({1, 2, 3, 0xAA})},
  {"empty fixed bytes to int32", dtFixedBytes, Bytes{}, dtInt32, 0, 0, N, csInvalidBinaryValue, kUntouched},
  {"fixed bytes to boolean", dtFixedBytes, Raw({0, 1}), dtBoolean, 0, 0, N, csSuccess, I16(-1)},
  {"fixed bytes AB00 to text", dtFixedBytes, Raw({0x41, 0x42, 0, 0}), dtAnsiString, 10, 0, N, csSuccess, Txt("AB"), 2},
  {"var bytes AB00 to text", dtVarBytes, Raw({0x41, 0x42, 0, 0}), dtAnsiString, 10, 0, N, csSuccess, Txt("AB"), 4},
  {"var bytes ABC to wide", dtVarBytes, Raw({0x41, 0x42, 0x43}), dtWideString, 10, 0, N, csSuccess, Raw({0x41, 0x42, 0x43, 0}), 2},
  {"fixed bytes 00..0F to guid", dtFixedBytes, Raw({0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}), dtGuid, 38, 0, N, csSuccess, Txt("{00010203-0405-0607-0809-0A0B0C0D0E0F}"), 38},
  {"15 bytes to guid", dtFixedBytes, Raw({0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14}), dtGuid, 38, 0, N, csInvalidGUIDValue, kUntouched},
  {"var bytes month 0 to stamp", dtVarBytes, TS(2024, 0, 5), dtSQLTimeStamp, 0, 0, N, csInvalidSQLTimeStampValue, kUntouched},
  {"var bytes month 0 to stamp ignored", dtVarBytes, TS(2024, 0, 5), dtSQLTimeStamp, 0, 0, Y, csInvalidSQLTimeStampValue, TS(1899, 12, 30)},
  {"10 bytes to 4 fixed bytes", dtFixedBytes, Raw({1, 2, 3, 4, 5, 6, 7, 8, 9, 10}), dtFixedBytes, 4, 0, Y, csBinaryTruncated, Raw({1, 2, 3, 4}), 4},
  {"bytes by pointer to var bytes ref", dtBytesByPointer, Raw({9, 8, 7}), dtVarBytesRef, 10, 0, N, csSuccess, Raw({9, 8, 7}), 3},
  {"var bytes ref to blob", dtVarBytesRef, Raw({9, 8, 7}), dtBlob, 0, 0, N, csSuccess, Raw({9, 8, 7}), 3},
  {"bytes to variant", dtVarBytes, Raw({9, 8, 7}), dtVariant, 0, 0, N, csSuccess, Txt("8209:[3]")},
  {"bytes by pointer to int16", dtBytesByPointer, I16(300), dtInt16, 0, 0, N, csSuccess, I16(300)},
  {"var bytes to half-size wide text", dtVarBytesRef, Raw({0x41, 0, 0x42, 0}), dtWideStringRef, 10, 0, N, csSuccess, Wide(u"AB"), 2},
  // ---- variants
  {"variant 300 text to int8", dtVariant, Bytes{}, dtInt8, 0, 0, Y, csValueOutOfRange, I8(127), kAny, Variant("300")},
  {"variant abc to int8", dtVariant, Bytes{}, dtInt8, 0, 0, N, csInvalidIntegerValue, kUntouched, kAny, Variant("abc")},
  {"variant abc to int8 ignored", dtVariant, Bytes{}, dtInt8, 0, 0, Y, csInvalidIntegerValue, I8(0), kAny, Variant("abc")},
  {"variant -1 to uint32", dtVariant, Bytes{}, dtUInt32, 0, 0, Y, csValueOutOfRange, U32(0), kAny, Variant(int32_t(-1))},
  {"variant 5e9 to uint32", dtVariant, Bytes{}, dtUInt32, 0, 0, Y, csValueOutOfRange, U32(4294967295u), kAny, Variant(5000000000LL)},
  {"variant 12.34567 to scaled", dtVariant, Bytes{}, dtScaledBCD, 0, 0, N, csFractionTruncated, kUntouched, kAny, Variant(12.34567)},
  {"variant 12.34567 to scaled ignored", dtVariant, Bytes{}, dtScaledBCD, 0, 0, Y, csFractionTruncated, I64(123456), kAny, Variant(12.34567)},
  {"variant 1.5 to scaled scale 0", dtVariant, Bytes{}, dtScaledBCD, 10, 0, Y, csInvalidValueScale, I64(10000), kAny, Variant(1.5)},
  {"variant -1.5 to scaled scale 0", dtVariant, Bytes{}, dtScaledBCD, 10, 0, Y, csInvalidValueScale, I64(-10000), kAny, Variant(-1.5)},
  {"variant date-time to date", dtVariant, Bytes{}, dtDate, 0, 0, N, csDataTruncated, kUntouched, kAny, Variant::FromDate(EncodeDateTime(2024, 5, 1, 12, 0, 0, 0))},
  {"variant date to date", dtVariant, Bytes{}, dtDate, 0, 0, N, csSuccess, I32(739007), kAny, Variant::FromDate(EncodeDate(2024, 5, 1))},
  {"variant abc to date", dtVariant, Bytes{}, dtDateTime, 0, 0, Y, csInvalidDateTimeValue, F64(0), kAny, Variant("abc")},
  {"null variant to text", dtVariant, Bytes{}, dtAnsiString, 10, 0, N, csSuccess, Txt(""), 0, Variant::Null()},
  {"null variant to var bytes", dtVariant, Bytes{}, dtVarBytes, 10, 0, N, csSuccess, kUntouched, 0, Variant::Null()},
  {"variant 258 to fixed bytes", dtVariant, Bytes{}, dtFixedBytes, 10, 0, N, csSuccess, Raw({2, 1, 0, 0}), 4, Variant(int32_t(258))},
  {"empty variant to fixed bytes", dtVariant, Bytes{}, dtFixedBytes, 10, 0, N, csSuccess, kUntouched, 0, Variant()},
  {"variant to boolean", dtVariant, Bytes{}, dtBoolean, 0, 0, N, csSuccess, I16(-1), kAny, Variant(true)},
  {"variant to wide text", dtVariant, Bytes{}, dtWideString, 10, 0, N, csSuccess, Wide(u"42"), 2, Variant(int32_t(42))},
  {"variant to decimal", dtVariant, Bytes{}, dtDecimalBCD, 0, 0, N, csSuccess, Txt("2.5"), kAny, Variant(2.5)},
  // ---- GUID text
  {"guid to fixed bytes", dtGuid, Txt("{00010203-0405-0607-0809-0A0B0C0D0E0F}"), dtFixedBytes, 16, 0, N, csSuccess, Raw({0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15})},
  {"guid to 8 fixed bytes", dtGuid, Txt("{00010203-0405-0607-0809-0A0B0C0D0E0F}"), dtFixedBytes, 8, 0, N, csBinaryTruncated, kUntouched},
  {"guid to 8 fixed bytes ignored", dtGuid, Txt("{00010203-0405-0607-0809-0A0B0C0D0E0F}"), dtFixedBytes, 8, 0, Y, csSuccess, Raw({0, 0, 0, 0, 0, 0, 0, 0})},
  {"guid to text", dtGuid, Txt("{00010203-0405-0607-0809-0A0B0C0D0E0F}"), dtAnsiString, 38, 0, N, csSuccess, Txt("{00010203-0405-0607-0809-0A0B0C0D0E0F}"), 38},
  {"guid to short text", dtGuid, Txt("{00010203-0405-0607-0809-0A0B0C0D0E0F}"), dtAnsiString, 10, 0, N, csStringTruncated, kUntouched},
  {"guid to wide text", dtGuid, Txt("{00010203-0405-0607-0809-0A0B0C0D0E0F}"), dtWideStringRef, 38, 0, N, csSuccess, Wide(u"{00010203-0405-0607-0809-0A0B0C0D0E0F}"), 38},
  {"guid to var bytes ref", dtGuid, Txt("{00010203-0405-0607-0809-0A0B0C0D0E0F}"), dtVarBytesRef, 20, 0, N, csSuccess, Raw({0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}), 16},
};
// clang-format on

class ConverterTable : public ::testing::TestWithParam<Row> {
 protected:
  // GoogleTest calls this once before the suite's first test. POSIX zone text counts west as
  // positive, so XXX-1 is one hour ahead of UTC, without summer time. 10:00 at -08:00 is 18:00 UTC
  // and 19:00 local; 23:30 UTC is 00:30 on the next day, which is why that row expects 739013 and
  // not 739012. The ignored offset minute 75 doesn't count: 10:00 at +05 is 05:00 UTC and 06:00
  // local. In another zone these rows would fail.
  static void SetUpTestSuite() { PinTimeZone("XXX-1"); }
};

// Checks one row: the status first, then whether the destination was written, then the bytes, and
// the length last. EXPECT lets the test go on after a mismatch, so a wrong status doesn't hide
// what was stored; the single ASSERT stops it where going on would read a value that isn't there.
// An exception from the converter fails the test, so conversions that are meant to raise can't be
// expressed as rows here.
TEST_P(ConverterTable, Converts) {
  // A reference is enough, as GoogleTest keeps the parameter alive for the whole test.
  const Row& r = GetParam();
  // A new object per row, so bytes and lengths that an earlier row left in its run aren't carried
  // over into this one.
  ConvertRun run;
  // The order differs from that of the fields: the source's value, variant, length, offset and
  // scale come first, then the destination's kind, length, offset and scale. Lengths, offsets and
  // scales are all int32_t, so two that changed places would compile without complaint. Note that
  // destOffset goes before destScale here, while in Row it comes after it.
  const Outcome out = run.Run(r.src, r.value, r.var, r.srcLen, r.srcOffset, r.srcScale, r.dst, r.destLen,
                              r.destOffset, r.destScale, r.ignore, r.format);
  // Cast to int so that a mismatch prints as two plain numbers, whatever kind of enum the status
  // is.
  EXPECT_EQ(int(out.status), int(r.status));
  // Fatal, because the lines below read both optionals: if the row expects bytes and none were
  // written, reading *out.written would be undefined behaviour. It catches the opposite as well, a
  // write where the row expects none, as for int16 -200 to uint8 without ignore. When it fails,
  // the bytes and the length aren't compared.
  ASSERT_EQ(out.written.has_value(), r.written.has_value()) << "touched vs untouched";
  // The assertion above has made both sides agree, so a value in the row means that out has one
  // too. Rows that expect no write skip the comparison and go on to the length.
  if (r.written) {
    // Compares the bytes and their number, with no tolerance for floating-point results: 3.5E38 to
    // a Single must store exactly the bits of 3.4e38f. The literal in a row therefore has to be
    // built with the helper of the destination type, F32 for a Single and F64 for a Double; the
    // same number from the other helper would already differ in size.
    EXPECT_EQ(*out.written, *r.written);
  }
  // kAny marks a row that says nothing about the length. 0 couldn't serve for that, because it's a
  // real expectation: a null variant converted to text must end with length 0.
  if (r.newLen != kAny) {
    // Applies to untouched destinations too: an empty variant converted to fixed bytes writes no
    // bytes and must still end with length 0, so the caller doesn't take old contents for the
    // result.
    EXPECT_EQ(out.destLen, r.newLen);
  }
}

// TEST_P only defines the test body; this line gives it parameters, and without it no row would
// run. ValuesIn works on a copy of the rows and deduces the size of the array, so a new row needs
// no count to be updated. The lambda replaces GoogleTest's default names, which are bare indexes.
INSTANTIATE_TEST_SUITE_P(AllFamilies, ConverterTable, ::testing::ValuesIn(kRows),
                         [](const ::testing::TestParamInfo<Row>& info) {
                           // GoogleTest accepts only letters, digits and underscores in a
                           // parameter's name and rejects duplicates, hence two steps: replace the
                           // other characters, then add the index. The first row, int16 -200 to
                           // uint8, becomes int16__200_to_uint8_0, with two underscores in a row
                           // for the blank and the minus sign.
                           std::string name;
                           // Walks the text up to its closing zero. The cast to unsigned char in
                           // the loop body is needed because std::isalnum has undefined behaviour
                           // for negative values other than EOF, and a plain char may be negative
                           // for bytes above 127.
                           for (const char* p = info.param.what; *p; ++p)
                             name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
                           // The index keeps names apart when two texts are equal or differ only
                           // in replaced characters: 1.5 and 1,5 both turn into 1_5. It's the
                           // row's position in the table, counted from 0, so inserting a row
                           // renumbers those after it, and a saved test filter lasts longer with a
                           // wildcard in place of the number.
                           return name + "_" + std::to_string(info.index);
                         });

}  // namespace
}  // namespace kw::test
