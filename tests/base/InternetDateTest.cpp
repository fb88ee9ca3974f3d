/*
 * Checks reading and writing of dates as used in HTTP and mail headers, and the zone arithmetic
 * behind them. Parsing splits the work: TryParseInternetDate reads the clock time as written and
 * leaves the zone in the text, ParseZoneOffset turns such a zone into a part of a day, and
 * InternetDateToLocal gives the final local time. Tests whose results depend on the process's zone
 * run on a fixture that sets TZ.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>

#include "base/KwErrors.h"
#include "base/KwInternetDate.h"
#include "base/KwTimeZone.h"

namespace kw {
namespace {

// Pins the process's zone for the test and restores it afterwards.
class ZoneFixture : public testing::Test {
 protected:
  void SetUp() override {
    const char* tz = std::getenv("TZ");
    hadTz_ = tz != nullptr;
    // Copied into a string because the pointer from getenv may become invalid once setenv changes
    // TZ. The flag separates an unset variable from an empty one.
    if (hadTz_) savedTz_ = tz;
    UseZone("Europe/Berlin");
  }
  void TearDown() override {
    if (hadTz_) {
      setenv("TZ", savedTz_.c_str(), 1);
    } else {
      unsetenv("TZ");
    }
    tzset();
  }
  static void UseZone(const char* zone) {
    setenv("TZ", zone, 1);
    // The C library picks up the changed TZ through tzset.
    tzset();
  }

 private:
  bool hadTz_ = false;
  std::string savedTz_;
};

TDateTime At(int y, int m, int d, int h = 0, int n = 0, int s = 0) {
  return EncodeDateTime(y, m, d, h, n, s, 0);
}

// Equal to within half a millisecond, since sums of day fractions in doubles need not match bit
// for bit.
void ExpectSameMoment(TDateTime actual, TDateTime expected) {
  EXPECT_NEAR(actual, expected, 0.5 / 86400000.0)
      << FormatDateTime("yyyy-mm-dd hh:nn:ss.zzz", actual) << " vs "
      << FormatDateTime("yyyy-mm-dd hh:nn:ss.zzz", expected);
}

TEST(InternetDate, ParsesTheThreeHttpForms) {
  // The value is the time as written: +0100 stays in the rest and does not shift it. Two-digit
  // years below 50 belong to 2000 and the others to 1900, so 49 is 2049 and 50 is 1950, and 094 is
  // taken as 1994. An unreadable day counts as the 1st, and a missing time as midnight.
  const struct {
    const char* text;
    TDateTime expected;
    const char* rest;
  } cases[] = {
      {"Sun, 06 Nov 1994 08:49:37 GMT", At(1994, 11, 6, 8, 49, 37), "GMT"},      // RFC 1123
      {"Sunday, 06-Nov-94 08:49:37 GMT", At(1994, 11, 6, 8, 49, 37), "GMT"},     // RFC 850
      {"Sun Nov  6 08:49:37 1994", At(1994, 11, 6, 8, 49, 37), ""},             // asctime
      {"  Sun, 06 Nov 1994 08:49:37 +0100  ", At(1994, 11, 6, 8, 49, 37), "+0100"},
      {"Mon,07 Nov 1994 10:00:00 PM", At(1994, 11, 7, 22, 0, 0), ""},
      {"Mon, 07 Nov 1994 12:30:00 AM", At(1994, 11, 7, 0, 30, 0), ""},
      {"Mon, 07 Nov 1994 12:30:00 PM", At(1994, 11, 7, 12, 30, 0), ""},
      {"Mon, 07 Nov 1994 10:00:00PM", At(1994, 11, 7, 22, 0, 0), ""},
      {"Saturday, 06-Nov-49 08:49:37 GMT", At(2049, 11, 6, 8, 49, 37), "GMT"},
      {"06-Nov-50 00:00:01 GMT", At(1950, 11, 6, 0, 0, 1), "GMT"},
      {"06 Nov 094", At(1994, 11, 6), ""},
      {"xx Nov 1994", At(1994, 11, 1), ""},
      {"Nov 6 1994", At(1994, 11, 6), ""},
      {"Sun, 06 Nov 1994 08.49.37 GMT", At(1994, 11, 6, 8, 49, 37), "GMT"},
      {"6 Nov 1994 08:49", At(1994, 11, 6, 8, 49, 0), ""},
      {"1 sept 2020", At(2020, 9, 1), ""},
      {"1 MRZ 2020", At(2020, 3, 1), ""},
      {"1 mei 2020", At(2020, 5, 1), ""},
      {"1 F\xC9V 2020", At(2020, 2, 1), ""},          // code page 1252
      {"1 f\xC3\xA9vr 2020", At(2020, 2, 1), ""},     // UTF-8, lower case
      {"1 ao\xC3\xBBt 2020", At(2020, 8, 1), ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    std::string text = c.text;
    TDateTime value = -1;
    ASSERT_TRUE(TryParseInternetDate(text, value));
    ExpectSameMoment(value, c.expected);
    EXPECT_EQ(text, c.rest);
  }
}

TEST(InternetDate, RejectsUnreadableTexts) {
  for (const char* bad : {"", "   ", "Sun,", "06 Foo 1994", "06 Nov", "06 Nov 1994 25:00:00",
                          "Sun, 06 Nov 1994 08:61:00 GMT", "06 Nov 99999999999999999999",
                          "29 Feb 1800 00:00:00 GMT"}) {
    std::string text = bad;
    // Starts at -1 so that the 0 checked below must have been stored by the failed call.
    // ParseInternetDate also reports failure as 0, which is the same number as midnight on
    // 1899-12-30.
    TDateTime value = -1;
    EXPECT_FALSE(TryParseInternetDate(text, value)) << bad;
    EXPECT_EQ(value, 0) << bad;
    EXPECT_EQ(ParseInternetDate(bad), 0) << bad;
  }
}

// AM and PM are read only in the time field: zone names that contain the
// letters keep the time as it is and stay in the text.
TEST(InternetDate, ZoneNamesAreNotAmPmMarkers) {
  // A marker counts only as a word of its own: PM followed by GMT turns 8 into 20, while PMDT
  // leaves the hour at 8.
  const struct {
    const char* text;
    int hour;
    const char* rest;
  } cases[] = {
      {"Sun, 06 Nov 1994 08:49:37 AMST", 8, "AMST"},
      {"Sun, 06 Nov 1994 08:49:37 PMDT", 8, "PMDT"},
      {"Sun, 06 Nov 1994 08:49:37 PM GMT", 20, "GMT"},
      {"Sun, 06 Nov 1994 12:49:37 AM +0100", 0, "+0100"},
  };
  for (const auto& c : cases) {
    std::string text = c.text;
    TDateTime value = 0;
    ASSERT_TRUE(TryParseInternetDate(text, value)) << c.text;
    int h, n, s, ms;
    DecodeTime(value, h, n, s, ms);
    EXPECT_EQ(h, c.hour) << c.text;
    EXPECT_EQ(text, c.rest) << c.text;
  }
}

TEST(InternetDate, ZoneOffsets) {
  const struct {
    const char* text;
    double hours;
  } cases[] = {
      {"+0530", 5.5},  {"-05:30", -5.5}, {"+05", 5},      {"-0000", 0},    {"GMT", 0},
      {"UT", 0},       {"Z", 0},         {"utc", 0},      {"EST", -5},     {"EDT", -4},
      {"CST", -6},     {"CDT", -5},      {"MST", -7},     {"MDT", -6},     {"PST", -8},
      {"PDT", -7},     {"AEST", 10},     {"IST", 1},      {"NPT", 5.75},   {"CHADT", 13.75},
      {"nowhere", 0},  {"+2500", 0},     {"+0560", 0},    {"+05x0", 0},    {"+5", 0},
      {"", 0},         {"  +0100 rest", 1}, {"+-100", 0},
  };
  for (const auto& c : cases) {
    // The offset is a fraction of a day, so 5.5 hours is 5.5/24. Unknown names and malformed
    // numbers give 0, among them minutes of 60 and a single-digit hour.
    EXPECT_NEAR(ParseZoneOffset(c.text) * 24, c.hours, 1e-9) << c.text;
  }
  EXPECT_EQ(ZoneOffsetText("nowhere"), "-0000");
  EXPECT_EQ(ZoneOffsetText("est"), "-0500");
  EXPECT_EQ(ZoneOffsetText("chst"), "+1000");
}

TEST(InternetDate, Formatting) {
  EXPECT_EQ(TwoDigits(7), "07");
  EXPECT_EQ(TwoDigits(42), "42");
  // Minutes are split into hours and minutes after the sign is taken off: 330 is 5 times 60 plus
  // 30. The flag matters just for offset 0, where it selects GMT over +0000.
  EXPECT_EQ(FormatZoneOffset(-330, false), "-0530");
  EXPECT_EQ(FormatZoneOffset(0, true), "GMT");
  EXPECT_EQ(FormatZoneOffset(0, false), "+0000");
  EXPECT_EQ(FormatZoneOffset(60, true), "+0100");
  const TDateTime v = At(1994, 11, 6, 8, 49, 37);
  EXPECT_EQ(FormatHttpDate(v), "Sun, 06 Nov 1994 08:49:37 GMT");
  EXPECT_EQ(FormatHttpDate(At(2024, 2, 29, 23, 59, 59)), "Thu, 29 Feb 2024 23:59:59 GMT");
  ExpectSameMoment(ParseInternetDate(FormatHttpDate(v)), v);
  EXPECT_THROW(FormatHttpDate(1e9), EConvertError);
}

TEST_F(ZoneFixture, FormatInternetDateUsesTheOffsetOfThatDate) {
  // The same zone yields +0100 in November and +0200 in July, so the offset has to come from the
  // date being written, not from today. The day has no leading zero here, unlike in
  // FormatHttpDate.
  EXPECT_EQ(FormatInternetDate(At(1994, 11, 6, 8, 49, 37), false), "Sun, 6 Nov 1994 08:49:37 +0100");
  EXPECT_EQ(FormatInternetDate(At(1994, 7, 6, 8, 49, 37), false), "Wed, 6 Jul 1994 08:49:37 +0200");
  UseZone("UTC");
  EXPECT_EQ(FormatInternetDate(At(1994, 7, 6, 8, 49, 37), true), "Wed, 6 Jul 1994 08:49:37 GMT");
  UseZone("America/New_York");
  EXPECT_EQ(FormatInternetDate(At(1994, 7, 6, 8, 49, 37), false), "Wed, 6 Jul 1994 08:49:37 -0400");
}

TEST_F(ZoneFixture, InternetDateToLocalUsesTheZoneRulesOfThatDate) {
  ExpectSameMoment(InternetDateToLocal("Sun, 06 Nov 1994 08:49:37 GMT"), At(1994, 11, 6, 9, 49, 37));
  ExpectSameMoment(InternetDateToLocal("Wed, 06 Jul 1994 08:49:37 GMT"), At(1994, 7, 6, 10, 49, 37));
  // EST is five hours behind, so 08:49:37 is 13:49:37 UTC, and Berlin adds one hour in November.
  ExpectSameMoment(InternetDateToLocal("Sun, 06 Nov 1994 08:49:37 EST"), At(1994, 11, 6, 14, 49, 37));
  ExpectSameMoment(InternetDateToLocal("Sun, 06 Nov 1994 08:49:37 +0530"), At(1994, 11, 6, 4, 19, 37));
  // Both steps go forward: 23:30 at -0100 is 00:30 UTC on the 7th, then 01:30 in Berlin.
  ExpectSameMoment(InternetDateToLocal("Sun, 06 Nov 1994 23:30:00 -0100"), At(1994, 11, 7, 1, 30, 0));
  EXPECT_EQ(InternetDateToLocal("not a date"), 0);
}

TEST_F(ZoneFixture, UtcAndLocalAcrossDaylightSavingChanges) {
  EXPECT_EQ(LocalOffsetSecondsAtUtc(At(2024, 1, 15, 12)), 3600);
  EXPECT_EQ(LocalOffsetSecondsAtUtc(At(2024, 7, 15, 12)), 7200);
  // Clocks went forward at 01:00 UTC on 2024-03-31.
  ExpectSameMoment(UtcToLocalDateTime(At(2024, 3, 31, 0, 59, 59)), At(2024, 3, 31, 1, 59, 59));
  // One second after the previous case the local clock jumps from 01:59:59 to 03:00:00.
  ExpectSameMoment(UtcToLocalDateTime(At(2024, 3, 31, 1, 0, 0)), At(2024, 3, 31, 3, 0, 0));
  ExpectSameMoment(LocalToUtcDateTime(At(2024, 7, 15, 14)), At(2024, 7, 15, 12));
  ExpectSameMoment(LocalToUtcDateTime(At(2024, 1, 15, 13)), At(2024, 1, 15, 12));
  // Before 1899-12-30 the split rule holds through the conversion.
  ExpectSameMoment(UtcToLocalDateTime(At(1899, 12, 29, 23, 30)), At(1899, 12, 30, 0, 30));
  ExpectSameMoment(LocalToUtcDateTime(At(1899, 12, 30, 0, 30)), At(1899, 12, 29, 23, 30));
  const int32_t now = GetLocalTimeOffsetSeconds();
  // Either value is right, depending on whether the test runs in winter or summer.
  EXPECT_TRUE(now == 3600 || now == 7200);
  EXPECT_EQ(GetUtcOffsetMinutes(), now / 60);
}

TEST(TimeZone, AddDateTimeKeepsTheSplitRule) {
  // Plain addition fails below zero: -1.25 + 0.5 is -0.75, which reads as 18:00 on 12-30, a day
  // late. The right result, 18:00 on 12-29, is -1.75.
  EXPECT_DOUBLE_EQ(AddDateTime(-1.25, 0.5), -1.75);   // 12-29 06:00 + 12h
  EXPECT_DOUBLE_EQ(AddDateTime(-1.25, 1.0), 0.25);    // into 12-30
  EXPECT_DOUBLE_EQ(AddDateTime(-1.25, -0.5), -2.75);  // back over midnight
  EXPECT_DOUBLE_EQ(AddDateTime(0.75, 0.5), 1.25);
  EXPECT_DOUBLE_EQ(AddDateTime(1.25, -0.5), 0.75);
  EXPECT_DOUBLE_EQ(AddDateTime(0.25, -0.5), -1.75);   // 12-30 06:00 - 12h = 12-29 18:00
  // Noon on 0001-01-01 minus a day would leave the calendar, so the result stops at that first
  // day, just before its midnight.
  EXPECT_DOUBLE_EQ(AddDateTimeClamped(-693593.5, -1.0), -693593.99999999);
  EXPECT_DOUBLE_EQ(AddDateTimeClamped(10.5, 1.0), 11.5);
}

TEST(TimeZone, Ticks) {
  // The unsigned difference survives the counter's wrap: six ticks from 0xFFFFFFFA to 0, then five
  // more.
  EXPECT_EQ(TickInterval(0xFFFFFFFFu - 5u, 5u), 11u);
  EXPECT_EQ(TickInterval(5u, 9u), 4u);
  EXPECT_EQ(TickInterval64(-5, 5), 10);
  const int64_t ms = GetTickCountMs();
  const int64_t wall = static_cast<int64_t>(time(nullptr)) * 1000;
  // time() drops the fraction of the second, so the two clocks can differ by almost 1000 ms even
  // when read together.
  EXPECT_LE(std::llabs(ms - wall), 2000);
}

TEST(DateHelpers, NthWeekday) {
  // The arguments after the month are the weekday, with 0 for Sunday, and its occurrence. A number
  // beyond the last occurrence means the last one: October 2024 has four Sundays, so 9 gives the
  // 27th.
  ExpectSameMoment(DateOfNthWeekday(2024, 3, 0, 5, 2, 0, 0, 0), At(2024, 3, 31, 2));
  ExpectSameMoment(DateOfNthWeekday(2024, 3, 0, 2, 2, 0, 0, 0), At(2024, 3, 10, 2));
  ExpectSameMoment(DateOfNthWeekday(2024, 3, 5, 1, 0, 0, 0, 0), At(2024, 3, 1));   // a Friday
  ExpectSameMoment(DateOfNthWeekday(2024, 10, 0, 9, 3, 0, 0, 0), At(2024, 10, 27, 3));
  ExpectSameMoment(DateOfNthWeekday(2024, 2, 4, 5, 0, 0, 0, 0), At(2024, 2, 29));  // last Thursday
  EXPECT_THROW(DateOfNthWeekday(2024, 3, 7, 1, 0, 0, 0, 0), EConvertError);
  EXPECT_THROW(DateOfNthWeekday(2024, 3, 0, 0, 0, 0, 0, 0), EConvertError);
  EXPECT_THROW(DateOfNthWeekday(2024, 13, 0, 1, 0, 0, 0, 0), EConvertError);
}

TEST(DateHelpers, NamesAndTokens) {
  // Counts from 1 for Sunday, unlike the weekday argument above, and knows the three-letter names
  // but not the full word.
  EXPECT_EQ(DayNameIndex("sun"), 1);
  EXPECT_EQ(DayNameIndex("SAT"), 7);
  EXPECT_EQ(DayNameIndex("Sunday"), 0);
  EXPECT_EQ(MonthNumber(""), 0);
  EXPECT_EQ(MonthNumber("sept"), 9);
  EXPECT_EQ(MonthNumber("June"), 6);
  EXPECT_EQ(MonthNumber("d\xE9" "c"), 12);
  EXPECT_EQ(MonthNumber("okt"), 10);
  EXPECT_EQ(MonthNumber("foo"), 0);
  std::string source = "a, b, c";
  // The token and its separator are cut from source. Without a separator the whole text is the
  // token and source ends up empty.
  EXPECT_EQ(FetchToken(source, ", "), "a");
  EXPECT_EQ(source, "b, c");
  EXPECT_EQ(FetchToken(source, ";"), "b, c");
  EXPECT_EQ(source, "");
  EXPECT_EQ(TextBefore("x-y-z", "-"), "x");
  EXPECT_TRUE(IsIntegerText("-42"));
  EXPECT_TRUE(IsIntegerText("9223372036854775807"));
  // One more than the largest signed 64-bit value, so digits alone are not enough.
  EXPECT_FALSE(IsIntegerText("9223372036854775808"));
  EXPECT_FALSE(IsIntegerText(""));
  EXPECT_FALSE(IsIntegerText("-"));
  EXPECT_FALSE(IsIntegerText("1x"));
}

}  // namespace
}  // namespace kw
