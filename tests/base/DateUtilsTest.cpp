/*
 * Checks how a TDateTime, a double counting days from 1899-12-30 with the time as its fraction, is
 * converted to and from calendar fields, time stamps and text. Many later tests build their
 * expected values with EncodeDate, EncodeTime or EncodeDateTime, so an error in encoding shows up
 * far from its own test. Formatting and parsing follow a TFormatSettings that is either passed in
 * or left at its defaults.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "base/KwDateUtils.h"
#include "base/KwErrors.h"

namespace kw {
namespace {

// The century years pin the Gregorian rule: 1900 divides by 100 but not by 400, so its February
// has 28 days, while 2000 keeps 29. Month 13 yields a length of 0 instead of an exception.
TEST(DateUtils, LeapYearsAndMonthLengths) {
  EXPECT_TRUE(IsLeapYear(2000));
  EXPECT_FALSE(IsLeapYear(1900));
  EXPECT_TRUE(IsLeapYear(2024));
  EXPECT_FALSE(IsLeapYear(2023));
  EXPECT_EQ(DaysInMonth(2000, 2), 29);
  EXPECT_EQ(DaysInMonth(1900, 2), 28);
  EXPECT_EQ(DaysInMonth(2023, 4), 30);
  EXPECT_EQ(DaysInMonth(2023, 13), 0);
}

struct EncodeCase {
  int y, m, d;
  double expected;
};

TEST(DateUtils, EncodeDateKnownDays) {
  // Day 0 is 1899-12-30, so 1900-01-01 is 2 and the day before day 0 is -1. Exact comparison works
  // because whole day counts fit a double without rounding.
  const EncodeCase cases[] = {{1899, 12, 30, 0},     {1899, 12, 29, -1},  {1900, 1, 1, 2},
                              {2000, 2, 29, 36585},  {1, 1, 1, -693593},  {9999, 12, 31, 2958465},
                              {1970, 1, 1, 25569},   {2024, 3, 31, 45382}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.y << "-" << c.m << "-" << c.d);
    EXPECT_EQ(EncodeDate(c.y, c.m, c.d), c.expected);
    int y, m, d;
    DecodeDate(c.expected, y, m, d);
    EXPECT_EQ(y, c.y);
    EXPECT_EQ(m, c.m);
    EXPECT_EQ(d, c.d);
  }
}

TEST(DateUtils, EncodeRejectsImpossibleValues) {
  // 123 is a marker: it must still be there after the rejected calls, since a failed Try call
  // leaves its output alone.
  TDateTime v = 123;
  EXPECT_FALSE(TryEncodeDate(1900, 2, 29, v));
  EXPECT_FALSE(TryEncodeDate(10000, 1, 1, v));
  EXPECT_FALSE(TryEncodeDate(0, 1, 1, v));
  EXPECT_FALSE(TryEncodeDate(2023, 4, 31, v));
  EXPECT_FALSE(TryEncodeTime(24, 0, 0, 0, v));
  EXPECT_FALSE(TryEncodeTime(0, 60, 0, 0, v));
  EXPECT_FALSE(TryEncodeTime(0, 0, 0, 1000, v));
  EXPECT_EQ(v, 123);
  EXPECT_THROW(EncodeDate(2023, 2, 29), EConvertError);
  EXPECT_THROW(EncodeTime(23, 59, 60, 0), EConvertError);
  EXPECT_TRUE(TryEncodeTime(23, 59, 59, 999, v));
  EXPECT_DOUBLE_EQ(v, 86399999.0 / 86400000.0);
}

TEST(DateUtils, NegativeValuesKeepTheTimeForward) {
  // -1.25 is 1899-12-29 06:00.
  EXPECT_EQ(EncodeDateTime(1899, 12, 29, 6, 0, 0, 0), -1.25);
  int y, m, d, h, n, s, ms;
  // The whole part, cut toward zero, picks the day, and the size of the fraction is the time:
  // -1.25 is day -1 at 0.25 of a day. For -0.5 the whole part is 0, so noon falls on 1899-12-30.
  DecodeDateTime(-1.25, y, m, d, h, n, s, ms);
  EXPECT_EQ(y * 10000 + m * 100 + d, 18991229);
  EXPECT_EQ(h, 6);
  DecodeDateTime(-0.5, y, m, d, h, n, s, ms);  // 1899-12-30 12:00
  EXPECT_EQ(d, 30);
  EXPECT_EQ(h, 12);
}

TEST(DateUtils, DayOfWeekOneIsSunday) {
  EXPECT_EQ(DayOfWeek(EncodeDate(1994, 11, 6)), 1);  // a Sunday
  EXPECT_EQ(DayOfWeek(EncodeDate(1899, 12, 30)), 7);
  EXPECT_EQ(DayOfWeek(EncodeDate(1, 1, 1)), 2);  // a Monday
}

TEST(DateUtils, DecodeRoundsToTheMillisecondAcrossMidnight) {
  int h, n, s, ms, y, m, d;
  // 86.4 nanoseconds before midnight, which rounds to a full 86400000 ms. The time wraps to
  // 00:00:00, so the date has to carry from the 30th to the 31st, or the two halves would disagree
  // by a day.
  DecodeTime(0.999999999999, h, n, s, ms);
  EXPECT_EQ(h * 10000 + n * 100 + s, 0);
  DecodeDate(0.999999999999, y, m, d);
  EXPECT_EQ(d, 31);
  const TDateTime t = EncodeDateTime(2021, 7, 4, 13, 14, 15, 16);
  DecodeTime(t, h, n, s, ms);
  EXPECT_EQ(h * 10000000 + n * 100000 + s * 1000 + ms, 131415016);
}

TEST(DateUtils, DecodeRejectsValuesOutsideTheCalendar) {
  int y, m, d;
  // The accepted days run from -693593 (0001-01-01) to 2958465 (9999-12-31); these two values lie
  // one day outside.
  EXPECT_THROW(DecodeDate(-693594.5, y, m, d), EConvertError);
  EXPECT_THROW(DecodeDate(2958466.0, y, m, d), EConvertError);
  EXPECT_THROW(DecodeDate(std::nan(""), y, m, d), EConvertError);
}

TEST(DateUtils, TimeStamps) {
  // Date counts 0001-01-01 as day 1, so it is the TDateTime day plus 693594, and Time is
  // milliseconds since midnight. For -1.5 that gives 693593 and 43200000.
  TTimeStamp ts = DateTimeToTimeStamp(0.5);
  EXPECT_EQ(ts.Date, 693594);
  EXPECT_EQ(ts.Time, 43200000);
  ts = DateTimeToTimeStamp(-1.5);
  EXPECT_EQ(ts.Date, 693593);
  EXPECT_EQ(ts.Time, 43200000);
  EXPECT_EQ(TimeStampToDateTime({43200000, 693593}), -1.5);
  EXPECT_EQ(TimeStampToDateTime({0, 1}), -693593.0);
  EXPECT_EQ(TimeStampToMSecs({1, 2}), 2.0 * 86400000 + 1);
  const TTimeStamp back = MSecsToTimeStamp(TimeStampToMSecs({12345, 738000}));
  EXPECT_EQ(back.Date, 738000);
  EXPECT_EQ(back.Time, 12345);
  try {
    // Date 0 is before the first valid day. FAIL returns from the test at once, so the handler
    // runs only for the expected exception.
    TimeStampToDateTime({43200000, 0});
    FAIL();
  } catch (const EConvertError& e) {
    EXPECT_STREQ(e.what(), "'0.43200000' is not a valid timestamp");
  }
  EXPECT_THROW(TimeStampToDateTime({-1, 5}), EConvertError);
  EXPECT_THROW(TimeStampToDateTime({86400000, 5}), EConvertError);
}

TEST(DateUtils, FormatLetters) {
  TFormatSettings fs;
  fs.DateSeparator = '/';
  fs.TimeSeparator = '.';
  fs.ShortDateFormat = "dd/mm/yyyy";
  fs.LongDateFormat = "dddd, d mmmm yyyy";
  fs.LongTimeFormat = "hh:nn:ss";
  fs.ShortTimeFormat = "h:nn";
  // One-digit day and month tell d from dd, and an afternoon hour tells the 12-hour clock from the
  // 24-hour one. A colon in the format stands for TimeSeparator, hence the dots in the results.
  const TDateTime v = EncodeDateTime(2007, 3, 4, 15, 6, 7, 89);
  const struct {
    const char* fmt;
    const char* expected;
  } cases[] = {
      {"yyyy-mm-dd hh:nn:ss.zzz", "2007-03-04 15.06.07.089"},
      {"d/m/yy", "4/3/07"},
      {"ddd dddd mmm mmmm", "Sun Sunday Mar March"},
      {"ddddd", "04/03/2007"},
      {"dddddd", "Sunday, 4 March 2007"},
      {"c", "04/03/2007 15.06.07"},
      {"", "04/03/2007 15.06.07"},
      {"t|tt", "15.06|15.06.07"},
      {"hh:mm", "15.06"},                   // m right after h is the minute
      {"h:nn am/pm", "3.06 pm"},
      {"h:nn AM/PM", "3.06 PM"},
      {"h a/p", "3 p"},
      {"hh ampm", "03 PM"},
      {"'yyyy' \"dd\" yyyy", "yyyy dd 2007"},
      {"z s n", "89 7 6"},
      {"x 'ab", "x ab"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(FormatDateTime(c.fmt, v, fs), c.expected) << c.fmt;
  }
  // Midnight: "c" leaves the time out; 12-hour clock shows 12.
  EXPECT_EQ(FormatDateTime("c", EncodeDate(2007, 3, 4), fs), "04/03/2007");
  EXPECT_EQ(FormatDateTime("h am/pm", EncodeDate(2007, 3, 4), fs), "12 am");
}

TEST(DateUtils, FormatSettingsThatNameThemselvesDoNotRecurse) {
  TFormatSettings fs;
  // The c format expands to ShortDateFormat, here c again, and LongTimeFormat names itself through
  // tt. The value 1.5 is not midnight, so the time part is needed too.
  fs.ShortDateFormat = "c";
  fs.LongTimeFormat = "tt";
  EXPECT_NO_THROW(FormatDateTime("c", 1.5, fs));
}

TEST(DateUtils, DefaultSettingsRoundTrip) {
  const TDateTime v = EncodeDateTime(2024, 2, 29, 23, 59, 58, 0);
  EXPECT_EQ(FormatDateTime("c", v), "2024-02-29 23:59:58");
  EXPECT_EQ(DateTimeToStr(v), "2024-02-29 23:59:58");
  EXPECT_EQ(DateTimeToStr(EncodeDate(2024, 2, 29)), "2024-02-29");
  EXPECT_EQ(DateToStr(v), "2024-02-29");
  EXPECT_EQ(TimeToStr(v), "23:59:58");
  EXPECT_EQ(TimeToStr(0), "00:00:00");
  TDateTime back = 0;
  ASSERT_TRUE(TryStrToDateTime(FormatDateTime("c", v), back));
  EXPECT_DOUBLE_EQ(back, v);
}

TEST(DateUtils, ParseByTheShortDateOrder) {
  TFormatSettings dmy;
  dmy.DateSeparator = '.';
  dmy.ShortDateFormat = "dd.mm.yyyy";
  TFormatSettings mdy;
  mdy.DateSeparator = '/';
  mdy.ShortDateFormat = "m/d/yyyy";
  TFormatSettings ymd;  // defaults: yyyy-mm-dd
  TDateTime v = 0;
  ASSERT_TRUE(TryStrToDate("4.3.2007", v, dmy));
  EXPECT_EQ(v, EncodeDate(2007, 3, 4));
  ASSERT_TRUE(TryStrToDate(" 3/4/2007 ", v, mdy));
  EXPECT_EQ(v, EncodeDate(2007, 3, 4));
  ASSERT_TRUE(TryStrToDate("2007-3-4", v, ymd));
  EXPECT_EQ(v, EncodeDate(2007, 3, 4));
  // Refused in turn: 29 February in a common year, a separator other than the configured one,
  // trailing text, empty text, and a year beyond 32 bits.
  EXPECT_FALSE(TryStrToDate("2007-2-29", v, ymd));
  EXPECT_FALSE(TryStrToDate("2007/3/4", v, ymd));
  EXPECT_FALSE(TryStrToDate("2007-3-4x", v, ymd));
  EXPECT_FALSE(TryStrToDate("", v, ymd));
  EXPECT_FALSE(TryStrToDate("99999999999-1-1", v, ymd));
}

TEST(DateUtils, TwoDigitYearsFollowTheCenturyWindow) {
  TFormatSettings fs;
  fs.ShortDateFormat = "dd-mm-yy";
  TDateTime v = 0;
  int y, m, d;
  // The window covers 100 years starting 50 before the current one, so the pivot comes from the
  // clock. In 2024 it would be 1974, and 00 would mean 2000.
  const int pivot = []() {
    int cy, cm, cd;
    DecodeDate(Now(), cy, cm, cd);
    return cy - 50;
  }();
  ASSERT_TRUE(TryStrToDate("01-02-00", v, fs));
  DecodeDate(v, y, m, d);
  EXPECT_GE(y, pivot);
  EXPECT_LT(y, pivot + 100);
  EXPECT_EQ(y % 100, 0);
  ASSERT_TRUE(TryStrToDate("01-02-0099", v, fs));  // four digits: literal
  DecodeDate(v, y, m, d);
  EXPECT_EQ(y, 99);
}

TEST(DateUtils, ParseTimes) {
  TFormatSettings fs;
  TDateTime v = 0;
  // Digits after the seconds are a decimal fraction, so .5 means 500 ms, not 5. A lone hour counts
  // as a time only with a marker: "3 pm" passes, "10" does not. With a marker, 12 am is hour 0 and
  // hour 13 is refused.
  const struct {
    const char* text;
    bool ok;
    int h, n, s, ms;
  } cases[] = {
      {"10:11", true, 10, 11, 0, 0},     {"10:11:12", true, 10, 11, 12, 0},
      {"10:11:12.5", true, 10, 11, 12, 500}, {"10:11:12.345", true, 10, 11, 12, 345},
      {"10:00 PM", true, 22, 0, 0, 0},   {"12:30 am", true, 0, 30, 0, 0},
      {"12:30 PM", true, 12, 30, 0, 0},  {"PM 1:05", true, 13, 5, 0, 0},
      {"3 pm", true, 15, 0, 0, 0},       {"13:00 PM", false, 0, 0, 0, 0},
      {"24:00", false, 0, 0, 0, 0},      {"10", false, 0, 0, 0, 0},
      {"10:", false, 0, 0, 0, 0},        {"10:11 xyz", false, 0, 0, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    ASSERT_EQ(TryStrToTime(c.text, v, fs), c.ok);
    if (!c.ok) continue;
    int h, n, s, ms;
    DecodeTime(v, h, n, s, ms);
    EXPECT_EQ(h, c.h);
    EXPECT_EQ(n, c.n);
    EXPECT_EQ(s, c.s);
    EXPECT_EQ(ms, c.ms);
  }
}

TEST(DateUtils, ParseDateTimes) {
  TDateTime v = 0;
  ASSERT_TRUE(TryStrToDateTime("2024-01-02 03:04:05", v));
  EXPECT_DOUBLE_EQ(v, EncodeDateTime(2024, 1, 2, 3, 4, 5, 0));
  ASSERT_TRUE(TryStrToDateTime("2024-01-02", v));
  EXPECT_EQ(v, EncodeDate(2024, 1, 2));
  // A time without a date gives the bare day fraction, which is 03:04 on day 0.
  ASSERT_TRUE(TryStrToDateTime("03:04", v));
  EXPECT_DOUBLE_EQ(v, EncodeTime(3, 4, 0, 0));
  ASSERT_TRUE(TryStrToDateTime("1899-12-29 06:00", v));
  EXPECT_EQ(v, -1.25);
  EXPECT_FALSE(TryStrToDateTime("2024-01-02 junk", v));
  EXPECT_FALSE(TryStrToDateTime("junk", v));
}

}  // namespace
}  // namespace kw
