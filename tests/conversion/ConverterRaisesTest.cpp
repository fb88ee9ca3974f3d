// Conversions that raise instead of reporting, and the zone of a local
// offset of -90 minutes.
#include <gtest/gtest.h>

#include "ConverterFixture.h"
#include "base/KwDateUtils.h"

namespace kw::test {
namespace {

// Checks conversions that throw rather than return a status, then how stamps gain and lose a zone
// offset under a pinned local zone. RunOne sends one value through a fresh ConvertRun with
// destination length, offset and scale at 0, and hands back an Outcome that outlives the run. The
// blob cases call TDataConverters::Get directly, since they need a destination cell that the test
// itself sets up. PinTimeZone stays in force after the call, so the zone tests end by pinning
// XXX-1 again.
Outcome RunOne(TDataTypeCode src, const Bytes& value, TDataTypeCode dst, bool ignore = false) {
  ConvertRun run;
  return run.Run(src, value, Variant(), kAuto, 0, 0, dst, 0, 0, 0, ignore, "");
}

TEST(ConverterRaises, DecimalBeyond64BitsOrNegativeToUnsigned) {
  EXPECT_THROW(RunOne(dtDecimalBCD, Bcd("10000000000000000000000000"), dtInt64), EConvertError);
  // The ignore flag doesn't turn this into a status: 1E25 lies far past the 64-bit limit of about
  // 9.2E18.
  EXPECT_THROW(RunOne(dtDecimalBCD, Bcd("10000000000000000000000000"), dtBoolean, true), EConvertError);
  EXPECT_THROW(RunOne(dtDecimalBCD, Bcd("-3"), dtUInt64, true), EConvertError);
}

TEST(ConverterRaises, DateTimeBelowOneDayToStampOrText) {
  // 1000 ms is less than the 86400000 ms of one day, so the day number comes out as 0.
  EXPECT_THROW(RunOne(dtDateTime, F64(1000.0), dtSQLTimeStamp), EConvertError);
  EXPECT_THROW(RunOne(dtDateTime, F64(1000.0), dtAnsiString), EConvertError);
  EXPECT_THROW(RunOne(dtDate, I32(0), dtVariant), EConvertError);
  EXPECT_THROW(RunOne(dtTime, I32(-1), dtVariant), EConvertError);
}

TEST(ConverterRaises, StampFractionOfAThousandToDate) {
  EXPECT_THROW(RunOne(dtSQLTimeStamp, TS(2024, 5, 6, 1, 0, 0, 1000), dtDate), EConvertError);
  // A stamp with offset is moved to local time before any check.
  EXPECT_THROW(RunOne(dtSQLTimeStampOffset, TSO(2024, 13, 6, 1, 0, 0, 0, 0, 0), dtDate), EConvertError);
}

TEST(ConverterRaises, MissingBlobIsAnInternalError) {
  TBlob* none = nullptr;
  int16_t value = 1;
  TConvertInfo info;
  info.Source = &value;
  // Dest points at the cell that holds the blob pointer, so it's the cell's content that is null
  // here, not Dest.
  info.Dest = &none;
  EXPECT_THROW(TDataConverters::Get(dtInt16, dtMemo)(info), EAssertionFailed);
}

// 8-bit text never goes into a blob that already holds UTF-16 text.
TEST(ConverterRaises, EightBitTextIntoAFilledUnicodeBlob) {
  auto* blob = new TCompressedBlob(true);
  const std::u16string old = u"old";
  blob->Write(0, static_cast<int64_t>(old.size() * 2), old.data());
  TBlob* cell = blob;
  const char text[] = "abc";
  const double number = 2.5;
  TConvertInfo info;
  info.Source = text;
  info.SourceLen = 3;
  info.Dest = &cell;
  EXPECT_THROW(TDataConverters::Get(dtAnsiString, dtMemo)(info), EAssertionFailed);
  info.Source = &number;
  info.SourceLen = 0;
  EXPECT_THROW(TDataConverters::Get(dtDouble, dtMemo)(info), EAssertionFailed);
  EXPECT_EQ(blob->GetSize(), 6);  // untouched
  blob->Release();
}

TEST(LocalZone, MinusNinetyMinutes) {
  // POSIX zone strings count west as positive: +1:30 is 90 minutes behind UTC. The expected offset
  // carries the sign on the hour, -1, with the minutes as a plain 30.
  PinTimeZone("XXX+1:30");
  Outcome out = RunOne(dtSQLTimeStamp, TS(2024, 5, 6, 10), dtSQLTimeStampOffset);
  EXPECT_EQ(out.status, csSuccess);
  EXPECT_EQ(*out.written, TSO(2024, 5, 6, 10, 0, 0, 0, -1, 30));
  out = RunOne(dtDate, I32(739012), dtSQLTimeStampOffset);
  EXPECT_EQ(*out.written, TSO(2024, 5, 6, 0, 0, 0, 0, -1, 30));
  // 10:00 UTC is 08:30 local.
  out = RunOne(dtSQLTimeStampOffset, TSO(2024, 5, 6, 10, 0, 0, 0, 0, 0), dtSQLTimeStamp);
  EXPECT_EQ(*out.written, TS(2024, 5, 6, 8, 30));
  PinTimeZone("XXX-1");
}

// The zone of the stamp's own date, not today's: a zone with summer time.
TEST(LocalZone, OffsetOfTheConvertedDate) {
  // XXX is UTC+1 and YYY is UTC+2, in force from the last Sunday of March to the last Sunday of
  // October.
  PinTimeZone("XXX-1YYY-2,M3.5.0,M10.5.0/3");
  Outcome out = RunOne(dtSQLTimeStamp, TS(2024, 1, 15, 10), dtSQLTimeStampOffset);
  EXPECT_EQ(*out.written, TSO(2024, 1, 15, 10, 0, 0, 0, 1, 0));
  out = RunOne(dtSQLTimeStamp, TS(2024, 7, 15, 10), dtSQLTimeStampOffset);
  EXPECT_EQ(*out.written, TSO(2024, 7, 15, 10, 0, 0, 0, 2, 0));
  // 10:00 UTC is 11:00 in January and 12:00 in July.
  out = RunOne(dtSQLTimeStampOffset, TSO(2024, 1, 15, 10, 0, 0, 0, 0, 0), dtSQLTimeStamp);
  EXPECT_EQ(*out.written, TS(2024, 1, 15, 11));
  out = RunOne(dtSQLTimeStampOffset, TSO(2024, 7, 15, 10, 0, 0, 0, 0, 0), dtSQLTimeStamp);
  EXPECT_EQ(*out.written, TS(2024, 7, 15, 12));
  out = RunOne(dtSQLTimeStampOffset, TSO(2024, 7, 15, 10, 0, 0, 0, 0, 0), dtDateTime);
  const TTimeStamp noon = DateTimeToTimeStamp(EncodeDateTime(2024, 7, 15, 12, 0, 0, 0));
  EXPECT_EQ(*out.written, F64(double(noon.Date) * MSecsPerDay + noon.Time));
  out = RunOne(dtDateTime, F64(double(noon.Date) * MSecsPerDay + noon.Time), dtSQLTimeStampOffset);
  EXPECT_EQ(*out.written, TSO(2024, 7, 15, 12, 0, 0, 0, 2, 0));
  PinTimeZone("XXX-1");
}

}  // namespace
}  // namespace kw::test
