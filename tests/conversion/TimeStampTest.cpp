// SQL time stamps: records, checks, conversions, parsing, formatting and
// their variant kinds.
#include <gtest/gtest.h>

#include "conversion/KwDataTypeMap.Types.h"
#include "conversion/KwTimeStamp.h"
#include "conversion/KwTimeStampVariant.h"

namespace kw {

// Checks time-stamp records as they pass through TDateTime, text and variants, then the start-up
// and shutdown of the unit behind them. Stamp fills a record without checking it, so tests can
// hand over impossible values such as month 13; Fractions counts milliseconds. The last two tests
// tear down shared state and bring it up again, so they leave the services installed for whatever
// runs next.
TSQLTimeStamp Stamp(int y, int mo, int d, int h = 0, int mi = 0, int s = 0, uint32_t f = 0) {
  TSQLTimeStamp t;
  t.Year = static_cast<uint16_t>(y);
  t.Month = static_cast<uint16_t>(mo);
  t.Day = static_cast<uint16_t>(d);
  t.Hour = static_cast<uint16_t>(h);
  t.Minute = static_cast<uint16_t>(mi);
  t.Second = static_cast<uint16_t>(s);
  t.Fractions = f;
  return t;
}

namespace {

TEST(SQLTimeStampFractions, HalfSecondRoundTripsAsMilliseconds) {
  TSQLTimeStamp t;
  // The tail ".5" is a decimal fraction, so it becomes 500 milliseconds and not 5.
  ASSERT_TRUE(TryStrToSQLTimeStamp("2024-05-06 07:08:09.5", t));
  EXPECT_EQ(t.Fractions, 500u);
  EXPECT_EQ(SQLTimeStampToStr("yyyy-mm-dd hh:nn:ss.zzz", t), "2024-05-06 07:08:09.500");
  const TDateTime dt = SQLTimeStampToDateTime(t);
  const TSQLTimeStamp back = DateTimeToSQLTimeStamp(dt);
  EXPECT_EQ(SQLTimeStampCompare(t, back), 0);
}

}  // namespace
}  // namespace kw

namespace kw {
namespace {

TEST(SQLTimeStamp, DateTimeRoundTrip) {
  const TDateTime dt = EncodeDateTime(2020, 2, 29, 13, 45, 30, 250);
  const TSQLTimeStamp t = DateTimeToSQLTimeStamp(dt);
  EXPECT_EQ(SQLTimeStampCompare(t, Stamp(2020, 2, 29, 13, 45, 30, 250)), 0);
  EXPECT_DOUBLE_EQ(SQLTimeStampToDateTime(t), dt);
  // Blank and zero are not symmetric: a blank stamp becomes 0.0, but 0 turns back into 1899-12-30,
  // not into a blank stamp.
  EXPECT_EQ(SQLTimeStampToDateTime(TSQLTimeStamp{}), 0.0);
  EXPECT_EQ(SQLTimeStampCompare(DateTimeToSQLTimeStamp(0), Stamp(1899, 12, 30)), 0);
  // Before 1899-12-30 the time is subtracted from the date.
  EXPECT_DOUBLE_EQ(SQLTimeStampToDateTime(Stamp(1899, 12, 29, 6)), -1.25);
}

TEST(SQLTimeStamp, ImpossibleValuesRaise) {
  try {
    SQLTimeStampToDateTime(Stamp(2024, 13, 1));
    FAIL();
  } catch (const EConvertError& e) {
    EXPECT_STREQ(e.what(), "2024-13-1 is not a valid date specification");
  }
  try {
    // 1000 is one past the last valid millisecond, 999. The date is fine here, so the message
    // names the time alone.
    SQLTimeStampToDateTime(Stamp(2024, 1, 1, 10, 0, 0, 1000));
    FAIL();
  } catch (const EConvertError& e) {
    EXPECT_STREQ(e.what(), "10:0:0.1000 is not a valid time specification");
  }
}

TEST(SQLTimeStamp, ValidateRaisesPlatformMessages) {
  EXPECT_NO_THROW(ValidateSQLTimeStamp(TSQLTimeStamp{}));
  EXPECT_NO_THROW(ValidateSQLTimeStamp(Stamp(2021, 3, 1)));
  // An all-zero date with a time passes, so a stamp may carry only a time of day.
  EXPECT_NO_THROW(ValidateSQLTimeStamp(Stamp(0, 0, 0, 10, 30)));
  try {
    ValidateSQLTimeStamp(Stamp(2021, 2, 29));
    FAIL();
  } catch (const EConvertError& e) {
    EXPECT_STREQ(e.what(), "Invalid date/timestamp : \"%s\"");
  }
  try {
    ValidateSQLTimeStamp(Stamp(2021, 3, 1, 25));
    FAIL();
  } catch (const EConvertError& e) {
    EXPECT_STREQ(e.what(), "Invalid SQL date/time values");
  }
  EXPECT_FALSE(IsSQLTimeStampValid(Stamp(2021, 2, 29)));
  EXPECT_TRUE(IsSQLTimeStampValid(Stamp(2020, 2, 29, 23, 59, 59)));
  // The limit applies to hour and minute together: hour 14 is in range, but 14:30 lies beyond
  // +14:00.
  EXPECT_FALSE(IsSQLTimeStampOffsetValid(WithZone(Stamp(2020, 1, 1), 14, 30)));
  EXPECT_TRUE(IsSQLTimeStampOffsetValid(WithZone(Stamp(2020, 1, 1), -12, 0)));
  EXPECT_THROW(ValidateSQLTimeStampOffset(WithZone(Stamp(2020, 1, 1, 1), 15, 0)), EConvertError);
}

TEST(SQLTimeStamp, OffsetsInUtc) {
  // UTC is local time minus the offset: 23:30 at -01:00 gives 00:30 on the next day, so the date
  // has to roll over as well.
  TSQLTimeStamp u = SQLTimeStampOffsetToUTC(WithZone(Stamp(2020, 1, 1, 23, 30), -1, 0));
  EXPECT_EQ(SQLTimeStampCompare(u, Stamp(2020, 1, 2, 0, 30)), 0);
  u = SQLTimeStampOffsetToUTC(WithZone(Stamp(2020, 1, 1, 23, 30), 0, 30));
  EXPECT_EQ(SQLTimeStampCompare(u, Stamp(2020, 1, 1, 23, 0)), 0);
  // Both sides are 08:00 UTC and so compare equal. In the next check 10:00 at +02:00 is 08:00 and
  // 10:00 at +01:00 is 09:00, hence less.
  EXPECT_EQ(SQLTimeStampOffsetCompareUTC(WithZone(Stamp(2020, 1, 1, 10), 2, 0), WithZone(Stamp(2020, 1, 1, 9), 1, 0)), 0);
  EXPECT_LT(SQLTimeStampOffsetCompareUTC(WithZone(Stamp(2020, 1, 1, 10), 2, 0), WithZone(Stamp(2020, 1, 1, 10), 1, 0)), 0);
  // The minutes take the sign of the hour: -(5 * 60 + 30) = -330, not -270.
  EXPECT_EQ(ZoneOffsetMinutes(WithZone(TSQLTimeStamp{}, -5, 30)), -330);
}

TEST(SQLTimeStamp, ParsesTextWithAndWithoutZone) {
  TSQLTimeStampOffset o;
  ASSERT_TRUE(TryStrToSQLTimeStampOffset("2020-01-01 10:20:30 -05:30", o));
  EXPECT_EQ(o.TimeZoneHour, -5);
  EXPECT_EQ(o.TimeZoneMinute, 30);
  EXPECT_EQ(o.Hour, 10);
  // The same variable still holds -05:30 here, so the zeros prove that text without a zone resets
  // the offset.
  ASSERT_TRUE(TryStrToSQLTimeStampOffset("2020-01-01 10:20:30", o));
  EXPECT_EQ(o.TimeZoneHour, 0);
  EXPECT_EQ(o.TimeZoneMinute, 0);
  EXPECT_FALSE(TryStrToSQLTimeStampOffset("nonsense", o));
  EXPECT_TRUE(IsSQLTimeStampOffsetBlank(o));

  // A non-blank start value separates two kinds of failure: empty text leaves the record
  // untouched, while an impossible date blanks it.
  TSQLTimeStamp t = Stamp(1, 1, 1);
  EXPECT_FALSE(TryStrToSQLTimeStamp("", t));
  EXPECT_EQ(t.Year, 1);  // left as it was
  EXPECT_FALSE(TryStrToSQLTimeStamp("2021-02-29", t));
  EXPECT_TRUE(IsSQLTimeStampBlank(t));
  try {
    StrToSQLTimeStamp("x");
    FAIL();
  } catch (const EConvertError& e) {
    EXPECT_STREQ(e.what(), "Could not parse SQL TimeStamp string");
  }
  EXPECT_THROW(StrToSQLTimeStampOffset(o, "x"), EConvertError);
  // Digits beyond milliseconds are cut, short tails padded.
  EXPECT_EQ(ExtractSQLTimeStampFractions("2024-05-06 07:08:09.123456", DefaultFormatSettings()), 123u);
  EXPECT_EQ(ExtractSQLTimeStampFractions("2024-05-06 07:08:09.05", DefaultFormatSettings()), 50u);
  EXPECT_EQ(ExtractSQLTimeStampFractions("2024-05-06 07:08:09", DefaultFormatSettings()), 0u);
}

TEST(SQLTimeStamp, FormatsByFormatLetters) {
  const TSQLTimeStamp t = Stamp(2020, 1, 2, 3, 4, 5, 6);
  EXPECT_EQ(SQLTimeStampToStr("yyyy-mm-dd hh:nn:ss.zzz", t), "2020-01-02 03:04:05.006");
  // After an hour, mm stands for minutes, giving 04 here, although the same letters give the month
  // in a date.
  EXPECT_EQ(SQLTimeStampToStr("h:mm AM/PM", t), "3:04 AM");
  EXPECT_EQ(SQLTimeStampToStr("h:mm a/p", Stamp(2020, 1, 2, 15, 4)), "3:04 p");
  EXPECT_EQ(SQLTimeStampToStr("", t), "2020-01-02 03:04:05");
  // With an empty format the time is left out when it is midnight.
  EXPECT_EQ(SQLTimeStampToStr("", Stamp(2020, 1, 2)), "2020-01-02");
  EXPECT_EQ(SQLTimeStampToStr("dddd d mmmm yy", t), "Thursday 2 January 20");
  // Text in either kind of quotes is copied literally, so the quoted h is not replaced by the
  // hour.
  EXPECT_EQ(SQLTimeStampToStr("'at' hh\"h\"", t), "at 03h");
  // The z letters give digits of the fraction, not a padded number: 500 ms is .500, so one letter
  // shows 5 and six show 500000.
  EXPECT_EQ(SQLTimeStampToStr("z|zz|zzzzzz", Stamp(2020, 1, 2, 0, 0, 0, 500)), "5|50|500000");
  EXPECT_EQ(SQLTimeStampToStr("c", t), "2020-01-02 03:04:05");
  // The separator is changed in a local copy, which keeps the defaults intact for other tests.
  TFormatSettings fs = DefaultFormatSettings();
  fs.DateSeparator = '/';
  EXPECT_EQ(SQLTimeStampToStr("dd/mm/yyyy", t, fs), "02/01/2020");
}

// ---------------------------------------------------------------- variants

TEST(SQLTimeStampVariant, CreateReadCopyCompare) {
  InitializeDataTypeMap();
  // An empty variant reads as a blank stamp, whereas a double is taken as a TDateTime, so 0.0
  // becomes 1899-12-30.
  EXPECT_TRUE(IsSQLTimeStampBlank(VarToSQLTimeStamp(Variant())));
  EXPECT_EQ(SQLTimeStampCompare(VarToSQLTimeStamp(Variant(0.0)), Stamp(1899, 12, 30)), 0);
  Variant a = VarSQLTimeStampCreate(Stamp(2024, 5, 6, 7, 8, 9, 10));
  EXPECT_TRUE(VarIsSQLTimeStamp(a));
  // Clearing the source after the copy shows that b holds its own stamp and does not share a's.
  Variant b = a;
  a.Clear();
  EXPECT_TRUE(VarIsSQLTimeStamp(b));
  EXPECT_EQ(VarToSQLTimeStamp(b).Fractions, 10u);
  const Variant later = VarSQLTimeStampCreate(Stamp(2024, 5, 6, 7, 8, 10));
  EXPECT_EQ(VarCompareValue(b, later), TVariantRelationship::vrLessThan);
  try {
    // Doubles convert but integers do not; the cast raises instead of treating 5 as a day number.
    VarToSQLTimeStamp(Variant(int32_t(5)));
    FAIL();
  } catch (const EVariantError& e) {
    EXPECT_STREQ(e.what(), "Invalid variant type cast");
  }
  EXPECT_THROW(VarSQLTimeStampCreate(Stamp(2024, 13, 1)), EConvertError);
  // The default text form drops the 10 milliseconds, so going through a string loses precision.
  EXPECT_EQ(VarToStr(b), "2024-05-06 07:08:09");
}

TEST(SQLTimeStampVariant, OffsetKind) {
  const Variant x = VarSQLTimeStampOffsetCreate(WithZone(Stamp(2020, 1, 1, 10), 2, 0));
  const Variant y = VarSQLTimeStampOffsetCreate(WithZone(Stamp(2020, 1, 1, 9), 1, 0));
  // Variants with a zone compare by instant: both are 08:00 UTC, though their clock times differ.
  EXPECT_EQ(VarCompareValue(x, y), TVariantRelationship::vrEqual);
  const TSQLTimeStampOffset o = VarToSQLTimeStampOffset(Variant("2020-01-01 10:00:00 +01:00"));
  EXPECT_EQ(o.TimeZoneHour, 1);
  EXPECT_EQ(o.TimeZoneMinute, 0);
  EXPECT_TRUE(IsSQLTimeStampOffsetBlank(VarToSQLTimeStampOffset(Variant::Null())));
  // A kind that cannot hold a stamp raises EVariantError, while text that fails to parse raises
  // EConvertError, so callers may need to handle both.
  EXPECT_THROW(VarToSQLTimeStampOffset(Variant(true)), EVariantError);
  EXPECT_THROW(VarToSQLTimeStampOffset(Variant("garbage")), EConvertError);
}

// ---------------------------------------------------------------- unit start-up

TEST(DataTypeMapUnit, StartUpCopiesTheFormatFieldsAndInstallsServices) {
  FinalizeDataTypeMap();  // a fresh start: parses with formats change the record
  InitializeDataTypeMap();
  InitializeDataTypeMap();  // idempotent
  const TFormatSettings& fs = DataTypeMapFormatSettings();
  const TFormatSettings& d = DefaultFormatSettings();
  EXPECT_EQ(fs.ShortDateFormat, d.ShortDateFormat);
  EXPECT_EQ(fs.LongTimeFormat, d.LongTimeFormat);
  EXPECT_EQ(fs.DecimalSeparator, d.DecimalSeparator);
  EXPECT_EQ(fs.TimeAMString, d.TimeAMString);
  // Only part of the settings is copied. Thousand separator, month names and currency stay empty,
  // so code that needs them cannot take them from this record.
  EXPECT_EQ(fs.ThousandSeparator, '\0');
  EXPECT_TRUE(fs.LongMonthNames[0].empty());
  EXPECT_TRUE(fs.CurrencyString.empty());
  const TSQLTimeStampServices& s = SQLTimeStampServices();
  // The services are plain pointers that may be null, so the test stops here before calling
  // through them.
  ASSERT_NE(s.VarSQLTimeStampCreate, nullptr);
  ASSERT_NE(s.SQLTimeStampToStr, nullptr);
  Variant v;
  s.VarSQLTimeStampCreate(v, Stamp(2024, 5, 6));
  EXPECT_EQ(SQLTimeStampCompare(s.VarToSQLTimeStamp(v), Stamp(2024, 5, 6)), 0);
  EXPECT_EQ(s.SQLTimeStampToStr("yyyy", Stamp(2024, 5, 6), d), "2024");
}

TEST(DataTypeMapUnit, ShutdownReleasesAndStartsAgain) {
  InitializeDataTypeMap();
  // 150 serves as a marker: if it is still found after shutdown, the old registry survived.
  DBTypeInfos().Add(150, "Temp", false, false);
  FinalizeDataTypeMap();
  // This check has to come before DBTypeInfos() is called. Asking for the services does not start
  // the unit, but asking for the registry does, which is why the pointer is set again two lines
  // below.
  EXPECT_EQ(SQLTimeStampServices().VarToSQLTimeStamp, nullptr);
  EXPECT_EQ(DBTypeInfos().FindTypeInfo(150), nullptr);  // a new, empty registry
  EXPECT_NE(SQLTimeStampServices().VarToSQLTimeStamp, nullptr);
}

}  // namespace
}  // namespace kw
