// Copy primitives with the length protocol, heap and blob destinations,
// number and BCD primitives, text grammars, GUID text and time-stamp
// routines.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "ConverterFixture.h"
#include "base/KwFormat.h"
#include "conversion/KwDataTypeMap.Extras.h"
#include "conversion/KwDataTypeMap.Primitives.h"

namespace kw {
namespace {

using test::Bytes;

// Entry 0 is the empty success text, so the loop starts at 1. The remaining messages must hold a
// %s, because the offending value is inserted there.
TEST(ConvertStatusMessages, TableAndFieldMessage) {
  EXPECT_STREQ(ConvertStatusMessages[csSuccess], "");
  EXPECT_EQ(kw::Format(ConvertStatusMessages[csInvalidIntegerValue], {"abc"}), "abc is an invalid integer value");
  for (size_t i = 1; i < ConvertStatusMessages.size(); ++i)
    EXPECT_NE(std::strstr(ConvertStatusMessages[i], "%s"), nullptr) << i;
  // A field name with '%' stays data: it never becomes part of the format.
  EXPECT_EQ(ConvertErrorMessage("RATE_%s_%d", csValueOutOfRange, "1e99"),
            "Field: RATE_%s_%d\r\nValue is out of range: 1e99");
  try {
    // Both the field name and the value carry format characters here and must come out unchanged.
    // FAIL is reached only if the call returns without throwing.
    RaiseDataMappingError("A%n", csStringTruncated, "%s%s");
    FAIL();
  } catch (const EDataMappingError& e) {
    EXPECT_STREQ(e.what(), "Field: A%n\r\nString value is too long: %s%s");
  }
}

// Both lengths work in two directions. A source length of -1 means up to the terminator and comes
// back as the count read; the destination length goes in as the room and comes back as the end of
// the text, offset included. They must therefore be set again before each call.
TEST(CopyPrimitives, AnsiCharsProtocol) {
  char dest[16];
  std::memset(dest, 'Z', sizeof dest);
  int32_t srcLen = -1, destLen = 10;
  EXPECT_EQ(CopyAnsiChars("ABC", 0, srcLen, dest, 0, destLen, false), csSuccess);
  EXPECT_STREQ(dest, "ABC");
  EXPECT_EQ(destLen, 3);
  EXPECT_EQ(srcLen, 3);

  std::memset(dest, 'Z', sizeof dest);
  srcLen = -1;
  destLen = 5;
  // Six characters do not fit into room for five. Without ignoring, nothing is written, so the
  // fill byte survives.
  EXPECT_EQ(CopyAnsiChars("123456", 0, srcLen, dest, 0, destLen, false), csStringTruncated);
  EXPECT_EQ(dest[0], 'Z');
  srcLen = -1;
  destLen = 5;
  // With ignoring, the cut text is written but the status still reports the cut. The terminator
  // lands at index 5, so the buffer must have one character more than the stated room.
  EXPECT_EQ(CopyAnsiChars("123456", 0, srcLen, dest, 0, destLen, true), csStringTruncated);
  EXPECT_STREQ(dest, "12345");
  EXPECT_EQ(destLen, 5);

  std::memcpy(dest, "XYZ", 4);
  srcLen = 3;
  destLen = 10;
  // Writing at offset 3 keeps the first three characters, and the resulting length is 3+3=6, not
  // the 3 characters copied.
  EXPECT_EQ(CopyAnsiChars("ABC", 0, srcLen, dest, 3, destLen, false), csSuccess);
  EXPECT_STREQ(dest, "XYZABC");
  EXPECT_EQ(destLen, 6);
  srcLen = 3;
  destLen = 10;
  // The source length includes the skipped part: 3 less the offset 1 leaves 2, which is what comes
  // back.
  EXPECT_EQ(CopyAnsiChars("ABC", 1, srcLen, dest, 0, destLen, false), csSuccess);
  EXPECT_STREQ(dest, "BC");
  EXPECT_EQ(srcLen, 2);
}

TEST(CopyPrimitives, HeapDestinationReleasesTheOldBufferOnce) {
  TStringHeap heap;
  for (int32_t size : {16, 5000}) {  // a pooled and a singly allocated buffer
    void* cell = heap.NewBuf(size);
    std::memcpy(cell, "XYold", 6);
    void* old = cell;
    int32_t srcLen = 3, destLen = 10;
    // The first two characters come from the old buffer and the rest from the source, so "XYold"
    // becomes "XYABC". The cell then points to another buffer, and pointers saved before the call
    // must not be used for its text.
    ASSERT_EQ(CopyAnsiCharsToHeap(&heap, "ABC", 0, srcLen, cell, 2, destLen, false), csSuccess);
    EXPECT_NE(cell, old);
    EXPECT_STREQ(static_cast<char*>(cell), "XYABC");
    EXPECT_EQ(destLen, 5);
    // The reference word of the old buffer is read only in the pooled case; memory allocated
    // singly may be gone once it is released.
    if (size < 2000) {
      EXPECT_EQ(TStringHeap::RefWord(old), TStringHeap::kRefFree);
    }
    // Not fitting without ignoring keeps the buffer.
    void* kept = cell;
    srcLen = 20;
    destLen = 4;
    EXPECT_EQ(CopyAnsiCharsToHeap(&heap, "01234567890123456789", 0, srcLen, cell, 0, destLen, false),
              csStringTruncated);
    EXPECT_EQ(cell, kept);
    heap.DisposeBuf(cell);
  }
  // A null cell is a valid destination with no prior buffer: the call allocates one and stores it
  // there.
  void* w = nullptr;
  int32_t srcLen = -1, destLen = 8;
  ASSERT_EQ(CopyWideCharsToHeap(&heap, u"hello", 0, srcLen, w, 0, destLen, false), csSuccess);
  EXPECT_EQ(std::u16string(static_cast<char16_t*>(w)), u"hello");
  void* vb = nullptr;
  srcLen = 3;
  destLen = 10;
  ASSERT_EQ(CopyBytesToHeapVarBytes(&heap, "abc", 0, srcLen, vb, 0, destLen, false), csSuccess);
  uint16_t n;
  // The first two bytes of the buffer hold the payload length. memcpy reads them without assuming
  // an alignment or a type.
  std::memcpy(&n, vb, 2);
  EXPECT_EQ(n, 3);
  srcLen = 2;
  destLen = 10;
  // The offset counts payload bytes and not the length prefix: "de" at offset 3 follows "abc", and
  // the prefix grows from 3 to 5.
  ASSERT_EQ(CopyBytesToHeapVarBytes(&heap, "de", 0, srcLen, vb, 3, destLen, false), csSuccess);
  std::memcpy(&n, vb, 2);
  EXPECT_EQ(n, 5);
  EXPECT_EQ(std::string(static_cast<char*>(vb) + 2, 5), "abcde");
  heap.DisposeBuf(w);
  heap.DisposeBuf(vb);
}

TEST(CopyPrimitives, FixedAndTrimmedBytes) {
  uint8_t dest[8] = {};
  const uint8_t src[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  // Eight bytes into four is an error either way. Without ignoring the destination stays as it
  // was; with ignoring the first four bytes are copied, and dest[4] shows that nothing goes
  // further.
  EXPECT_EQ(CopyFixedBytes(src, 8, dest, 4, false), csInvalidBinaryValue);
  EXPECT_EQ(dest[0], 0);
  EXPECT_EQ(CopyFixedBytes(src, 8, dest, 4, true), csInvalidBinaryValue);
  EXPECT_EQ(dest[3], 4);
  EXPECT_EQ(dest[4], 0);
  // Three little-endian UTF-16 units, the last of them zero. The length goes in as 6 bytes and
  // comes back as 2 characters once the trailing zero is trimmed.
  const uint8_t ab[] = {0x41, 0, 0x42, 0, 0, 0};
  int32_t len = 6;
  EXPECT_EQ(BytesToWideStringTrimmed(ab, len), u"AB");
  EXPECT_EQ(len, 2);
  // With an odd byte count the last byte is taken as a unit whose high byte is 0, so 0x42 still
  // gives 'B' and is not lost.
  const uint8_t odd[] = {0x41, 0, 0x42};
  len = 3;
  EXPECT_EQ(BytesToWideStringTrimmed(odd, len), std::u16string(u"A\u0042"));
  EXPECT_EQ(len, 2);
  const uint8_t t[] = {'h', 'i', 0, 0};
  len = 4;
  EXPECT_EQ(BytesToAnsiStringTrimmed(t, len), "hi");
  EXPECT_EQ(len, 2);
  // The length comes from the prefix 3, not from len, which only receives the result; the trailing
  // zero lies outside the payload.
  uint8_t vb[6] = {3, 0, 'a', 'b', 'c', 0};
  EXPECT_EQ(VarBytesToAnsiString(vb, len), "abc");
  EXPECT_EQ(len, 3);
  uint8_t fixed[3];
  EXPECT_EQ(CopyVarBytesToFixed(vb, fixed, 3, false), csSuccess);
  EXPECT_EQ(fixed[2], 'c');
}

TEST(BlobPrimitives, WritesAndReads) {
  auto* blob = new TCompressedBlob(false);
  int32_t srcLen = 5, destLen = 0;
  // A destination length of 0 does not limit a blob write; it comes back as 5, the size reached.
  ASSERT_EQ(WriteBytesToBlob("hello", 0, srcLen, blob, 0, destLen, false), csSuccess);
  EXPECT_EQ(destLen, 5);
  srcLen = 3;
  destLen = 0;
  ASSERT_EQ(WriteBytesToBlob("XYZ", 0, srcLen, blob, 5, destLen, false), csSuccess);
  EXPECT_EQ(blob->GetAsString(), "helloXYZ");
  srcLen = 2;
  destLen = 0;
  ASSERT_EQ(WriteBytesToBlob("ab", 0, srcLen, blob, 0, destLen, false), csSuccess);
  EXPECT_EQ(blob->GetAsString(), "ab");  // offset 0 empties the blob first
  srcLen = 4;
  destLen = 2;
  // The room is checked before the blob is emptied, so a refused write at offset 0 leaves "ab" in
  // place.
  EXPECT_EQ(WriteBytesToBlob("wxyz", 0, srcLen, blob, 0, destLen, false), csBinaryTruncated);
  EXPECT_EQ(blob->GetAsString(), "ab");

  int32_t off = 0, len = 0;
  std::string s;
  // Unlike the refused write, this read delivers the part that fits, "a", together with the
  // status.
  EXPECT_EQ(ReadBlobAsAnsiString(blob, off, len, 0, 1, s), csStringTruncated);
  EXPECT_EQ(s, "a");
  uint8_t fixed[4] = {9, 9, 9, 9};
  // Two bytes do not fill a buffer of four, so the read fails and leaves the buffer alone. An
  // empty blob is the exception below: it succeeds and clears the buffer.
  EXPECT_EQ(ReadBlobToFixedBuffer(blob, fixed, 4, false), csInvalidBlobValue);
  EXPECT_EQ(fixed[0], 9);
  blob->Clear();
  EXPECT_EQ(ReadBlobToFixedBuffer(blob, fixed, 4, false), csSuccess);
  EXPECT_EQ(fixed[0], 0);
  blob->Release();

  // Unicode kinds: an empty Unicode blob becomes 8-bit; a filled one fails.
  auto* uni = new TCompressedBlob(true);
  std::string text = "hi";
  srcLen = 0;
  destLen = 0;
  ASSERT_EQ(WriteAnsiStringToBlob(text, 0, srcLen, uni, 0, destLen, false), csSuccess);
  EXPECT_FALSE(uni->IsUnicode());
  // The blob now has content, so setting the flag again produces the filled Unicode blob that
  // byte-oriented writes and reads must refuse.
  uni->SetIsUnicode(true);
  EXPECT_THROW(WriteAnsiStringToBlob(text, 0, srcLen, uni, 0, destLen, false), EAssertionFailed);
  std::u16string w;
  off = 0;
  EXPECT_THROW(ReadBlobAsAnsiString(uni, off, len, 0, -1, s), EAssertionFailed);
  uni->Release();
  EXPECT_THROW(WriteBytesToBlob("x", 0, srcLen, nullptr, 0, destLen, false), EAssertionFailed);

  auto* bytes = new TCompressedBlob(false);
  bytes->SetAsString("abcdef");
  uint8_t vb[10] = {};
  int32_t sl = 0, dl = 10;
  // Offset 2 of "abcdef" leaves four bytes: the prefix becomes 4, the payload starts with 'c', and
  // the source length comes back as 4.
  EXPECT_EQ(ReadBlobToVarBytes(bytes, 2, sl, vb, 0, dl, false), csSuccess);
  EXPECT_EQ(vb[0], 4);
  EXPECT_EQ(vb[2], 'c');
  EXPECT_EQ(sl, 4);
  bytes->Release();
}

TEST(NumberPrimitives, SizeFunctionsAndScaledText) {
  // Halving rounds down, so an odd byte count loses its last byte. GuidSize ignores its argument:
  // 32 hex digits, four hyphens and two braces make 38.
  EXPECT_EQ(TSizeConverters::HalfSize(7), 3);
  EXPECT_EQ(TSizeConverters::DoubleSize(10), 20);
  EXPECT_EQ(TSizeConverters::GuidSize(123), 38);
  // A scaled BCD is a 64-bit integer counting ten-thousandths, so 12345678 reads as 1234.5678.
  // Trailing zeros go, and so does the point when no fraction is left.
  EXPECT_EQ(TextFromScaledBCD(10000), "1");
  EXPECT_EQ(TextFromScaledBCD(-10000), "-1");
  EXPECT_EQ(TextFromScaledBCD(1), "0.0001");
  EXPECT_EQ(TextFromScaledBCD(12345678), "1234.5678");
  EXPECT_EQ(TextFromScaledBCD(12340000), "1234");
  EXPECT_EQ(TextFromScaledBCD(12345000), "1234.5");
  EXPECT_EQ(TextFromScaledBCD(-5000), "-0.5");
  // The smallest value has no positive counterpart in int64_t, so its digits cannot be obtained by
  // simply negating it.
  EXPECT_EQ(TextFromScaledBCD(INT64_MIN), "-922337203685477.5808");
  // Precision 5 with scale 2 leaves three integer digits. "1234.5" has four and overflows,
  // although it has only five digits in all; "12.345" has one decimal place too many.
  EXPECT_EQ(CheckNumberTextPrecision("123.45", 5, 2), csSuccess);
  EXPECT_EQ(CheckNumberTextPrecision("1234.5", 5, 2), csValueOverflow);
  EXPECT_EQ(CheckNumberTextPrecision("12.345", 5, 2), csFractionTruncated);
  std::string t = "12";
  EXPECT_EQ(PadNumberTextFraction(t, 2, 10), csSuccess);
  EXPECT_EQ(t, "12.00");
}

TEST(NumberPrimitives, ScaleChecksAndFits) {
  int64_t d = 7;
  // 12345 stands for 1.2345, which has more than two places. Without ignoring d keeps its value;
  // with ignoring it gets 1.23, that is 12300. The negative case gives -12300, so the cut goes
  // towards zero.
  EXPECT_EQ(CheckScaledBCDScale(12345, d, 0, 2, false), csInvalidValueScale);
  EXPECT_EQ(d, 7);
  EXPECT_EQ(CheckScaledBCDScale(12345, d, 0, 2, true), csInvalidValueScale);
  EXPECT_EQ(d, 12300);
  EXPECT_EQ(CheckScaledBCDScale(-12345, d, 0, 2, true), csInvalidValueScale);
  EXPECT_EQ(d, -12300);
  // Precision and scale both 0 mean that no limit applies, so four places pass.
  EXPECT_EQ(CheckScaledBCDScale(12345, d, 0, 0, false), csSuccess);
  EXPECT_EQ(CheckScaledBCDScale(12345, d, 10, 4, false), csSuccess);
  // 1.23456 is 12345.6 ten-thousandths. The result 12345 shows that it is cut; rounding would give
  // 12346.
  EXPECT_EQ(FloatToScaledBCD(d, 0, 0, true, 1.23456L, false), csFractionTruncated);
  EXPECT_EQ(d, 12345);
  EXPECT_EQ(CurrencyToScaledBCD(d, 0, 0, false, 0.12340001L), csSuccess);
  EXPECT_EQ(d, 1234);
  // The limit INT64_MAX is stored although ignoring is off, unlike the scale check above, which
  // leaves d alone.
  EXPECT_EQ(DecimalBCDToScaledBCD(StrToBcd("100000000000000000000"), d, 0, 0, false), csValueOutOfRange);
  EXPECT_EQ(d, INT64_MAX);
  EXPECT_EQ(Int64FromScaledBCD(-15000, d), csFractionTruncated);
  EXPECT_EQ(d, -1);
  // __int128 holds the whole signed and unsigned 64-bit ranges, so the float can be cut first and
  // checked against the target type afterwards.
  __int128 n;
  EXPECT_EQ(TruncFloatToInt(-2.7L, false, n), csFractionTruncated);
  EXPECT_EQ(static_cast<int64_t>(n), -2);
  EXPECT_EQ(TruncFloatToInt(9223372036854775807.0L, false, n), csSuccess);
  uint32_t u32 = 5;
  // Without ignoring an out-of-range value leaves the target untouched. With ignoring it becomes
  // the nearest limit: 4294967296 is one above the largest uint32_t and turns into 4294967295.
  EXPECT_EQ(ClampInteger(-1, dtUInt32, &u32, false), csValueOutOfRange);
  EXPECT_EQ(u32, 5u);
  EXPECT_EQ(ClampInteger(4294967296LL, dtUInt32, &u32, true), csValueOutOfRange);
  EXPECT_EQ(u32, 4294967295u);
}

// The precision holds the integer digits and the scale's places: 100
// does not fit precision 2.
TEST(NumberPrimitives, FitDecimalCountsTheDigitsThePrecisionMustHold) {
  TBcd out = StrToBcd("7");
  EXPECT_EQ(FitDecimalBCD(out, 2, 0, false, StrToBcd("100")), csValueOutOfRange);
  EXPECT_EQ(BcdToStr(out), "7");
  // With ignoring, the value becomes the largest one the precision can hold, here two nines, while
  // the status still reports the range error.
  EXPECT_EQ(FitDecimalBCD(out, 2, 0, true, StrToBcd("100")), csValueOutOfRange);
  EXPECT_EQ(BcdToStr(out), "99");
  EXPECT_EQ(FitDecimalBCD(out, 3, 0, false, StrToBcd("100")), csSuccess);
  EXPECT_EQ(FitDecimalBCD(out, 4, 2, false, StrToBcd("12.50")), csSuccess);
  // Three integer digits plus the two places reserved by the scale need 5, more than the precision
  // of 4.
  EXPECT_EQ(FitDecimalBCD(out, 4, 2, false, StrToBcd("123.5")), csValueOutOfRange);
  EXPECT_EQ(FitDecimalBCD(out, 5, 2, true, StrToBcd("123.456")), csInvalidValueScale);
  EXPECT_EQ(BcdToStr(out), "123.45");
  // Precision 5 with scale 2 allows 999.99 at most, and the limit keeps the sign of the input.
  EXPECT_EQ(FitDecimalBCD(out, 5, 2, true, StrToBcd("-12345.6")), csValueOutOfRange);
  EXPECT_EQ(BcdToStr(out), "-999.99");
  // Precision 0 has no digit to hold anything but zero, so the limit itself is 0.
  EXPECT_EQ(FitDecimalBCD(out, 0, 2, true, StrToBcd("5")), csValueOutOfRange);
  EXPECT_EQ(BcdToStr(out), "0");
  EXPECT_EQ(FitDecimalBCD(out, 5, 2, false, StrToBcd("0.05")), csSuccess);
  // Leading zeros need no digit of the precision, and zero needs none.
  EXPECT_EQ(FitDecimalBCD(out, 1, 2, false, StrToBcd("0.05")), csSuccess);
  EXPECT_EQ(BcdToStr(out), "0.05");
  // 0.15 has the two significant digits 1 and 5, while 0.05 above has only one.
  EXPECT_EQ(FitDecimalBCD(out, 1, 2, false, StrToBcd("0.15")), csValueOutOfRange);
  EXPECT_EQ(FitDecimalBCD(out, 0, 2, false, StrToBcd("0")), csSuccess);
  EXPECT_EQ(FitDecimalBCD(out, 1, 0, false, StrToBcd("0.00")), csSuccess);
  EXPECT_EQ(FitDecimalBCD(out, 3, 2, false, StrToBcd("9.99")), csSuccess);
  EXPECT_EQ(FitDecimalBCD(out, 3, 2, false, StrToBcd("12.5")), csValueOutOfRange);
  // With scale -1 the value's own places count: 0.05 needs one digit and passes, 1.05 needs three
  // and does not fit into two.
  EXPECT_EQ(FitDecimalBCD(out, 2, -1, false, StrToBcd("0.05")), csSuccess);
  EXPECT_EQ(FitDecimalBCD(out, 2, -1, false, StrToBcd("1.05")), csValueOutOfRange);
}

TEST(TextGrammars, IntegersFloatsBooleansBcd) {
  int64_t v;
  // Leading blanks, then a sign, then a radix prefix are accepted in that order: $ is hexadecimal,
  // so $10 is 16, and % is binary, so %11 is 3. A trailing blank is refused, and so is a value too
  // large for 64 bits.
  EXPECT_TRUE(ParseIntegerText("  -$10", v));
  EXPECT_EQ(v, -16);
  EXPECT_FALSE(ParseIntegerText("12 ", v));
  EXPECT_FALSE(ParseIntegerText("$1FFFFFFFFFFFFFFFF", v));
  uint64_t u;
  EXPECT_FALSE(ParseUIntegerText("-1", u));
  EXPECT_TRUE(ParseUIntegerText("%11", u));
  EXPECT_EQ(u, 3u);
  long double x;
  EXPECT_FALSE(ParseFloatText("1 000", x));
  EXPECT_FALSE(ParseFloatText("1,5", x));
  EXPECT_FALSE(ParseFloatText("1e", x));
  EXPECT_TRUE(ParseFloatText("NaN", x));
  EXPECT_TRUE(std::isnan(x));
  EXPECT_TRUE(ParseFloatText("-.5e1", x));
  EXPECT_EQ(x, -5.0L);
  TBcd b;
  // BCD text is more lenient than integer text: blank input is accepted, and blanks may stand on
  // both sides of the number.
  EXPECT_TRUE(ParseBcdText("  ", b));
  EXPECT_TRUE(ParseBcdText(" -1.5E2 ", b));
  EXPECT_EQ(BcdToStr(b), "-150");
  EXPECT_FALSE(ParseBcdText("1.5E1000", b));
  EXPECT_FALSE(ParseBcdText("1,5", b));
  EXPECT_FALSE(ParseBcdText("1.2.3", b));
  float f = 1;
  // With ignoring, a number too large for a float becomes 3.4e38, and text that is no number
  // becomes 0; the status tells the two apart.
  EXPECT_EQ(TextToSingle("5e38", f, true), csValueOutOfRange);
  EXPECT_EQ(f, 3.4e38f);
  EXPECT_EQ(TextToSingle("abc", f, true), csInvalidNumericValue);
  EXPECT_EQ(f, 0.0f);
  // 1.5e19 lies above the signed 64-bit maximum but below the unsigned one, so it must not pass
  // through int64_t on the way.
  EXPECT_EQ(TextToUInt64("1.5e19", u), csSuccess);
  EXPECT_EQ(u, 15000000000000000000ull);
  std::string s = "1,25";
  NormalizeDecimalSeparator(s);
  EXPECT_EQ(s, "1.25");
}

TEST(DatePrimitives, ParsersFormatsAndStamps) {
  int32_t day = 0;
  // Day numbers count from 0001-01-01 as day 1. An empty format falls back to the default one.
  EXPECT_EQ(TextToDate("2024-05-06", "", day, false), csSuccess);
  EXPECT_EQ(day, 739012);
  // This call must come before the TryTextToTime check below. The "dd.mm.yyyy" it leaves behind is
  // what lets "07.05.2024" be read there, as the format passed then covers only the time.
  EXPECT_EQ(TextToDate("06.05.2024", "dd.mm.yyyy", day, false), csSuccess);
  EXPECT_EQ(day, 739012);
  // The short date format stays in the unit's record for the next parse.
  TDateTime dt;
  EXPECT_TRUE(TryTextToTime("07.05.2024 10:00", "hh:nn", dt));
  EXPECT_DOUBLE_EQ(dt, EncodeDateTime(2024, 5, 7, 10, 0, 0, 0));
  std::string text;
  int32_t fraction;
  // The digits after the separator come back in fraction, and the text is returned without
  // separator and digits, ready for a parser that knows no fraction.
  SplitTimeStampFraction("2024-05-06 07:08:09.123", DefaultFormatSettings(), text, fraction);
  EXPECT_EQ(fraction, 123);
  EXPECT_EQ(text, "2024-05-06 07:08:09");
  SplitTimeStampFraction("07:08:09.5", DefaultFormatSettings(), text, fraction);
  EXPECT_EQ(fraction, 0);  // no blank before the separator
  EXPECT_THROW(SplitTimeStampFraction("2024-05-06 07:08:09.1x", DefaultFormatSettings(), text, fraction),
               EConvertError);
  // Only digits make a fraction: a sign or a radix prefix is no fraction,
  // and a long tail is cut, never read as a whole number.
  for (const char* bad : {"2024-05-06 07:08:09.-5", "2024-05-06 07:08:09.+5", "2024-05-06 07:08:09.$A"})
    EXPECT_THROW(SplitTimeStampFraction(bad, DefaultFormatSettings(), text, fraction), EConvertError) << bad;
  // Three digits are kept and the rest is cut, so .98765 gives 987 and not the rounded 988.
  SplitTimeStampFraction("2024-05-06 07:08:09.98765432109876", DefaultFormatSettings(), text, fraction);
  EXPECT_EQ(fraction, 987);
  SplitTimeStampFraction("2024-05-06 07:08:09.", DefaultFormatSettings(), text, fraction);
  EXPECT_EQ(fraction, 0);
  EXPECT_EQ(text, "2024-05-06 07:08:09");
  TSQLTimeStamp ts{};
  EXPECT_TRUE(StrToSQLTimeStampWithFormat("2024-05-06 07:08:09", "yyyy-mm-dd hh:nn:ss", ts));
  EXPECT_EQ(ts.Fractions, 0u);

  // Shortens a format to the given number of characters without leaving a dangling separator: 8
  // drops ".zzz" whole, 10 keeps ".z". A format that already fits is not padded.
  EXPECT_EQ(FitDateTimeFormat("hh:nn:ss AM/PM", 8), "hh:nn:ss");
  EXPECT_EQ(FitDateTimeFormat("hh:nn:ss.zzz", 8), "hh:nn:ss");
  EXPECT_EQ(FitDateTimeFormat("hh:nn:ss.zzz", 10), "hh:nn:ss.z");
  EXPECT_EQ(FitDateTimeFormat("yyyy", 10), "yyyy");

  TSQLTimeStamp mid{2024, 5, 6, 0, 0, 0, 0};
  // A midnight value still shows its time: it is appended when the format writes only a date, and
  // a scale of 3 adds three zero places.
  EXPECT_EQ(SQLTimeStampToText(mid, 3, "", DefaultFormatSettings()), "2024-05-06 00:00:00.000");
  EXPECT_EQ(SQLTimeStampToText(mid, 0, "", DefaultFormatSettings()), "2024-05-06 00:00:00");
  // A format that already writes the time gets no second midnight.
  EXPECT_EQ(SQLTimeStampToText(mid, 0, "yyyy-mm-dd hh:nn:ss", DefaultFormatSettings()), "2024-05-06 00:00:00");
  EXPECT_EQ(SQLTimeStampToText(mid, 0, "yyyy-mm-dd", DefaultFormatSettings()), "2024-05-06 00:00:00");
  // The sign sits on the hour and the minutes stay positive, so -5 and 30 mean -05:30.
  TSQLTimeStampOffset o = WithZone(mid, -5, 30);
  EXPECT_EQ(SQLTimeStampOffsetToText(o, 0, "yyyy"), "2024 00:00:00 -05:30");
  o = WithZone(mid, 10, 0);
  EXPECT_EQ(SQLTimeStampOffsetToText(o, 0, "yyyy"), "2024 00:00:00 +10:00");

  // 2023 is not a leap year. The rejected stamp is also overwritten, with a date in 1899, so a
  // caller that needs the original must keep a copy.
  TSQLTimeStamp bad{2023, 2, 29, 0, 0, 0, 0};
  EXPECT_EQ(ValidateSQLTimeStampStatus(bad), csInvalidSQLTimeStampValue);
  EXPECT_EQ(bad.Year, 1899);
  TSQLTimeStamp blank{};
  // An all-zero stamp passes as valid although month 0 and day 0 are no date, whereas hour 24 is
  // refused.
  EXPECT_EQ(ValidateSQLTimeStampStatus(blank), csSuccess);
  TSQLTimeStamp late{2024, 1, 1, 24, 0, 0, 0};
  EXPECT_EQ(ValidateSQLTimeStampStatus(late), csInvalidSQLTimeStampValue);
  int32_t ms;
  // 1899-12-30 is the date of a plain time value, so nothing is lost: 12 hours are 43200000 ms.
  // With another date the time part alone drops information, hence csDataTruncated.
  EXPECT_EQ(SQLTimeStampToTimeMSecs(TSQLTimeStamp{1899, 12, 30, 12, 0, 0, 0}, ms), csSuccess);
  EXPECT_EQ(ms, 43200000);
  EXPECT_EQ(SQLTimeStampToTimeMSecs(TSQLTimeStamp{2024, 5, 6, 12, 0, 0, 0}, ms), csDataTruncated);
  EXPECT_EQ(SQLTimeStampToDateNumber(TSQLTimeStamp{2024, 5, 6, 0, 0, 0, 0}, day), csSuccess);
  EXPECT_EQ(day, 739012);
  TTimeStamp rec;
  EXPECT_EQ(MSecsToTimeStampRec(-1.0, rec), csInvalidDateTimeValue);
}

TEST(GuidPrimitives, TextAndBytes) {
  const uint8_t bytes[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
  char text[40] = {};
  int32_t srcLen = 16, destLen = 38;
  // The bytes are written in memory order, with no swapping in the first three groups: 1, 2, 3, 4
  // become 01020304. The array has 40 characters so that the terminator fits after the 38.
  ASSERT_EQ(GuidBytesToChars(bytes, srcLen, text, destLen, false), csSuccess);
  EXPECT_STREQ(text, "{01020304-0506-0708-090A-0B0C0D0E0F10}");
  uint8_t back[16] = {};
  EXPECT_EQ(GuidTextToBytes(text, 38, back, 16, false), csSuccess);
  EXPECT_EQ(std::memcmp(back, bytes, 16), 0);
  uint8_t small[8];
  std::memset(small, 7, 8);
  // Eight bytes cannot hold a GUID. Without ignoring nothing is written, so the fill value 7
  // survives.
  EXPECT_EQ(GuidTextToBytes(text, 38, small, 8, false), csBinaryTruncated);
  EXPECT_EQ(small[0], 7);
  EXPECT_EQ(GuidTextToBytes(text, 38, small, 8, true), csSuccess);
  EXPECT_EQ(small[0], 0);
  srcLen = 3;
  destLen = 38;
  // Even with ignoring, bad text keeps its error status; the destination receives the zero GUID
  // instead of the bad text.
  EXPECT_EQ(GuidTextToChars("xyz", srcLen, text, destLen, true), csInvalidGUIDValue);
  EXPECT_STREQ(text, "{00000000-0000-0000-0000-000000000000}");
  const void* data;
  int32_t size;
  EXPECT_EQ(GetVariantBuffer(Variant(std::u16string(u"ab")), data, size), csSuccess);
  // The size is in bytes and includes the terminator: three UTF-16 units of two bytes each.
  EXPECT_EQ(size, 6);
  // An error variant has no data to point to, so it is refused with a mapping error.
  EXPECT_EQ(GetVariantBuffer(Variant::FromError(1), data, size), csInvalidDataMapping);
}

}  // namespace
}  // namespace kw

namespace kw {
namespace {

TEST(SharedConverters, BlobReferenceAndFloatCopies) {
  auto* blob = new TCompressedBlob(false);
  blob->SetAsString("memo");
  TBlob* source = blob;
  TBlob* dest = nullptr;
  TConvertInfo info;
  // For blob kinds Source and Dest hold the address of a blob pointer, not the blob itself. The
  // copy only borrows the reference, so one Release ends the blob and dest must not be used after
  // it.
  info.Source = &source;
  info.Dest = &dest;
  EXPECT_EQ(TDataConverters::CopyBlobReference()(info), csSuccess);
  EXPECT_EQ(dest, blob);
  EXPECT_EQ(blob->RefCount(), 1);  // no reference added
  blob->Release();
  double d = 2.5, c = 0;
  info.Source = &d;
  info.Dest = &c;
  EXPECT_EQ(TDataConverters::CopyFloat64Value()(info), csSuccess);
  EXPECT_EQ(c, 2.5);
  uint16_t w = 0x1234, w2 = 0;
  info.Source = &w;
  info.Dest = &w2;
  EXPECT_EQ(TDataConverters::Copy16BitValue()(info), csSuccess);
  EXPECT_EQ(w2, 0x1234);
  // A pair without a converter yields an empty result that tests false, so callers must check it
  // before the call.
  EXPECT_FALSE(TDataConverters::Get(dtFixedAnsiChar, dtAnsiString));
}

}  // namespace
}  // namespace kw
