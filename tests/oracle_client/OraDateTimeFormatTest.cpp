/*
 * Checks the conversion between text and TOCIDateTime values under Oracle format models, in both
 * directions. FromText reads a text by its model, fills missing fields from a supplied current
 * date and stores the result as an image; ToText renders that image again. Small helpers run one
 * conversion and hand back fields, an error message or text, so most tests are tables of cases.
 * Zoned and local-zone values are also compared byte by byte, because their images hold UTC while
 * their text shows local time.
 */
#include <gtest/gtest.h>

#include "base/KwErrors.h"
#include "oracle/client/OraDateTime.h"
#include "OraTestUtil.h"

namespace kw {
namespace {

using test::ToHex;

// Fixed so that defaults do not depend on the day of the run. Year and month come from here when
// the model lacks them, but the day becomes 1: "12:30 AM" reads as 2021-06-01 00:30, not the 15th.
const TOraToday kToday{2021, 6, 15};

struct Parsed {
  int y, mo, d, h, mi, s;
  uint32_t ns;
};

// Reads back through the getters, so a case covers both the parsing and the stored image. An
// exception from FromText passes through to the caller, which the year 0 check relies on.
Parsed Parse(const std::string& text, const std::string& model,
             ub4 type = OCI_DTYPE_TIMESTAMP) {
  TOCIDateTime v(type);
  v.FromText(text, model, kToday);
  Parsed p{};
  v.GetDate(p.y, p.mo, p.d);
  v.GetTime(p.h, p.mi, p.s, p.ns);
  return p;
}

// Success returns a text that matches no Oracle message, so a case that wrongly parses fails its
// comparison and shows why.
std::string ErrorOf(const std::string& text, const std::string& model,
                    ub4 type = OCI_DTYPE_TIMESTAMP) {
  TOCIDateTime v(type);
  try {
    v.FromText(text, model, kToday);
  } catch (const Exception& e) {
    return e.Message();
  }
  return "no error";
}

TEST(OraFormatFromText, Values) {
  struct Case {
    const char* text;
    const char* model;
    Parsed want;
  };
  // Short years lean on the current date: "07" under YY takes its century and gives 2007, "7"
  // under Y takes its decade and gives 2027. Day 060 is 1 March in 2021 (31 + 28 + 1) but 29
  // February in 2020. FF3 keeps three digits and cuts the rest, so .123456789 becomes 123000000
  // ns. Separators may differ from the model, text after the last element is ignored, and D counts
  // from Sunday, making Tuesday 3.
  const Case cases[] = {
      {"2020-02-29 13:45:30.5", "YYYY-MM-DD HH24:MI:SS.FF", {2020, 2, 29, 13, 45, 30, 500000000}},
      {"12:30 AM", "HH:MI AM", {2021, 6, 1, 0, 30, 0, 0}},
      {"12:30 PM", "HH:MI AM", {2021, 6, 1, 12, 30, 0, 0}},
      {"01:15 P.M.", "HH12:MI P.M.", {2021, 6, 1, 13, 15, 0, 0}},
      {"2021-001", "YYYY-DDD", {2021, 1, 1, 0, 0, 0, 0}},
      {"2021-060", "YYYY-DDD", {2021, 3, 1, 0, 0, 0, 0}},
      {"2020-060", "YYYY-DDD", {2020, 2, 29, 0, 0, 0, 0}},
      {"15-JANUARY-2021", "DD-MONTH-YYYY", {2021, 1, 15, 0, 0, 0, 0}},
      {"15-jan-2021", "DD-MON-YYYY", {2021, 1, 15, 0, 0, 0, 0}},
      {"X-2021", "RM-YYYY", {2021, 10, 1, 0, 0, 0, 0}},
      {"49", "RR", {2049, 6, 1, 0, 0, 0, 0}},
      {"51", "RR", {1951, 6, 1, 0, 0, 0, 0}},
      {"1999", "RRRR", {1999, 6, 1, 0, 0, 0, 0}},
      {"07", "YY", {2007, 6, 1, 0, 0, 0, 0}},
      {"7", "Y", {2027, 6, 1, 0, 0, 0, 0}},
      {"20210102", "YYYYMMDD", {2021, 1, 2, 0, 0, 0, 0}},
      {"2021/1/2", "YYYY-MM-DD", {2021, 1, 2, 0, 0, 0, 0}},
      {"on 2021", "\"ON\" YYYY", {2021, 6, 1, 0, 0, 0, 0}},
      {"-0044-03-15", "SYYYY-MM-DD", {-44, 3, 15, 0, 0, 0, 0}},
      {"0044-03-15 BC", "YYYY-MM-DD BC", {-44, 3, 15, 0, 0, 0, 0}},
      {"2021-01-05 TUE", "YYYY-MM-DD DY", {2021, 1, 5, 0, 0, 0, 0}},
      {"2021-01-05 3", "YYYY-MM-DD D", {2021, 1, 5, 0, 0, 0, 0}},
      {"10:11:12.123456789", "HH24:MI:SS.FF3", {2021, 6, 1, 10, 11, 12, 123000000}},
      {"10:11:12", "HH24:MI:SS X FF", {2021, 6, 1, 10, 11, 12, 0}},
      {"2021-07-04  trailing", "YYYY-MM-DD", {2021, 7, 4, 0, 0, 0, 0}},
      // Y,YYY reads as Y (plus the current decade), a comma and YYY.
      {"7,021", "Y,YYY", {2021, 6, 1, 0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.text) + " / " + c.model);
    const Parsed p = Parse(c.text, c.model);
    EXPECT_EQ(p.y, c.want.y);
    EXPECT_EQ(p.mo, c.want.mo);
    EXPECT_EQ(p.d, c.want.d);
    EXPECT_EQ(p.h, c.want.h);
    EXPECT_EQ(p.mi, c.want.mi);
    EXPECT_EQ(p.s, c.want.s);
    EXPECT_EQ(p.ns, c.want.ns);
  }
}

TEST(OraFormatFromText, RRRuleAcrossCenturies) {
  // Current year 1975: c >= 50.
  TOCIDateTime v(OCI_DTYPE_TIMESTAMP);
  int y, mo, d;
  // 1975 lies in the upper half of its century, so a two-digit year below 50 moves to the next
  // century, while 51 stays in the 1900s.
  v.FromText("49", "RR", {1975, 1, 1});
  v.GetDate(y, mo, d);
  EXPECT_EQ(y, 2049);
  v.FromText("51", "RR", {1975, 1, 1});
  v.GetDate(y, mo, d);
  EXPECT_EQ(y, 1951);
  // In the lower half of a century the rule turns round: with 2049 as the current year 49 stays in
  // the 2000s, and below, with 2000 as the current year, 99 goes back to 1999.
  v.FromText("49", "RR", {2049, 1, 1});
  v.GetDate(y, mo, d);
  EXPECT_EQ(y, 2049);
  v.FromText("99", "RR", {2000, 1, 1});
  v.GetDate(y, mo, d);
  EXPECT_EQ(y, 1999);
}

TEST(OraFormatFromText, Errors) {
  struct Case {
    const char* text;
    const char* model;
    const char* message;
  };
  // Some rows fail on a single field, others on fields that disagree. Day 060 of 2021 is 1 March,
  // so it conflicts with month 02 and also with 2 March; 5 January 2021 is a Tuesday, not WED.
  // Leap years follow the Gregorian rule, which refuses 29 February in 1900 and 2100. The TZH row
  // fails because ErrorOf uses a plain TIMESTAMP here, a type without zone elements.
  const Case cases[] = {
      {"13:00", "HH12:MI", "ORA-01849 hour must be between 1 and 12"},
      {"24:00", "HH24:MI", "ORA-01850 hour must be between 0 and 23"},
      {"10:00 AM", "HH24:MI AM", "ORA-01818 'HH24' precludes use of meridian indicator"},
      {"-2021 BC", "SYYYY BC", "ORA-01819 signed year precludes use of BC/AD"},
      {"2021-366", "YYYY-DDD", "ORA-01848 day of year must be between 1 and 365 (366 for leap year)"},
      {"31-04-2021", "DD-MM-YYYY", "ORA-01839 date not valid for month specified"},
      {"1900-02-29", "YYYY-MM-DD", "ORA-01839 date not valid for month specified"},
      {"2100-02-29", "YYYY-MM-DD", "ORA-01839 date not valid for month specified"},
      {"2021", "Q", "ORA-01821 date format not recognized"},
      {"2021", "E", "ORA-01821 date format not recognized"},
      {"x", "YYYY", "ORA-01858 a non-numeric character was found where a numeric was expected"},
      {"2021-13", "YYYY-MM", "ORA-01843 not a valid month"},
      {"2021-FOO", "YYYY-MON", "ORA-01843 not a valid month"},
      {"32", "DD", "ORA-01847 day of month must be between 1 and last day of month"},
      {"10:61", "HH24:MI", "ORA-01851 minutes must be between 0 and 59"},
      {"10:10:60", "HH24:MI:SS", "ORA-01852 seconds must be between 0 and 59"},
      {"2021 XX", "YYYY AD", "ORA-01856 BC/B.C. or AD/A.D. required"},
      {"10 XM", "HH MI", "ORA-01858 a non-numeric character was found where a numeric was expected"},
      {"10 XM", "HH AM", "ORA-01855 AM/A.M. or PM/P.M. required"},
      {"2021-01-05 WED", "YYYY-MM-DD DY", "ORA-01835 day of week conflicts with Julian date"},
      {"2021-02-060", "YYYY-MM-DDD", "ORA-01833 month conflicts with Julian date"},
      {"2021-03-02-060", "YYYY-MM-DD-DDD", "ORA-01834 day of month conflicts with Julian date"},
      {"abc", "\"abd\"", "ORA-01861 literal does not match format string"},
      {"-5000", "SYYYY", "ORA-01841 (full) year must be between -4713 and +9999, and not be 0"},
      {"JA", "MON", "ORA-01840 input value not long enough for date format"},
      {"01:00", "HH24:MI TZH", "ORA-01821 date format not recognized"},
      {"XIII-2021", "RM-YYYY", "ORA-01843 not a valid month"},
  };
  for (const Case& c : cases) EXPECT_EQ(ErrorOf(c.text, c.model), c.message) << c.text << " / " << c.model;
  // Year 0 is no date of the calendar.
  EXPECT_THROW(Parse("0000-01-01", "YYYY-MM-DD"), EConvertError);
}

// Parsing is all or nothing: 30 February has readable fields but is no date, and the image must
// stay as the first call left it. The copy is taken beforehand because the second call works on
// the same object.
TEST(OraFormatFromText, FailureKeepsThePreviousValue) {
  TOCIDateTime v(OCI_DTYPE_TIMESTAMP);
  v.FromText("2020-01-02", "YYYY-MM-DD", kToday);
  const TBytes before = v.Image();
  EXPECT_THROW(v.FromText("2020-02-30", "YYYY-MM-DD", kToday), Exception);
  EXPECT_EQ(v.Image(), before);
}

TEST(OraFormatFromText, ZonedValues) {
  TOCIDateTime v(OCI_DTYPE_TIMESTAMP_TZ);
  v.FromText("2020-01-01 00:30 +01:00", "YYYY-MM-DD HH24:MI TZH:TZM", kToday);
  // 00:30 at +01:00 is 23:30 UTC on 31 December 2019, so the stored date moves back a day. Hour
  // and minute are stored plus one (24 is 18, 31 is 1F), and the zone ends the image as hour + 20
  // and minute + 60: 21 is 15, 60 is 3C.
  EXPECT_EQ(ToHex(v.Image()), "78 77 0C 1F 18 1F 01 00 00 00 00 15 3C");
  v.FromText("2020-01-01 00:30 -00:30", "YYYY-MM-DD HH24:MI TZH:TZM", kToday);
  std::string name;
  v.GetTimeZoneName(name);
  // With a zone hour of 0 the sign can only live in the minutes: 60 - 30 gives the last byte 1E
  // below. Taking the sign from the hour would turn this into +00:30.
  EXPECT_EQ(name, "-00:30");
  EXPECT_EQ(ToHex(v.Image()), "78 78 01 01 02 01 01 00 00 00 00 14 1E");
  v.FromText("2020-01-01 00:30 +05:45", "YYYY-MM-DD HH24:MI TZR", kToday);
  v.GetTimeZoneName(name);
  EXPECT_EQ(name, "+05:45");
  EXPECT_EQ(ErrorOf("2020-01-01 +14:00", "YYYY-MM-DD TZH:TZM", OCI_DTYPE_TIMESTAMP_TZ),
            "ORA-01874 time zone hour must be between -12 and 13");
  EXPECT_EQ(ErrorOf("2020-01-01 +01:60", "YYYY-MM-DD TZH:TZM", OCI_DTYPE_TIMESTAMP_TZ),
            "ORA-01875 time zone minute must be between -59 and 59");
  // TZR accepts an offset, as with +05:45 above, but it needs the colon.
  EXPECT_EQ(ErrorOf("2020-01-01 +0100", "YYYY-MM-DD TZR", OCI_DTYPE_TIMESTAMP_TZ),
            "ORA-01821 date format not recognized");
  {
    test::ScopedTZ tz("UTC+3");  // POSIX sign: three hours west
    // Neither text nor model names a zone, so the value takes the process zone.
    v.FromText("2020-01-01 00:30", "YYYY-MM-DD HH24:MI", kToday);
    v.GetTimeZoneName(name);
    EXPECT_EQ(name, "-03:00");
  }
}

// Writes the fields straight into a plain TIMESTAMP and renders them. The precision sets the
// digits of an FF without a number of its own.
std::string Format(int y, int mo, int d, int h, int mi, int s, uint32_t ns,
                   const std::string& model, int precision = 9) {
  TOCIDateTime v(OCI_DTYPE_TIMESTAMP);
  v.SetStoredDate(y, mo, d);
  v.SetStoredTime(h, mi, s, ns);
  std::string text;
  v.ToText(text, model, precision);
  return text;
}

TEST(OraFormatToText, Elements) {
  struct Case {
    int y, mo, d, h, mi, s;
    uint32_t ns;
    const char* model;
    int precision;
    const char* want;
  };
  // FF3 prints three digits despite precision 9, while a bare FF follows precision 6. Full names
  // are padded to nine characters unless fm is on, and a second fm restores padding and leading
  // zeros. The letter case of an element sets the case of its output. SYYYY puts a space before a
  // positive year. SSSSS counts seconds since midnight: 3600 + 120 + 3 is 03723. For 15 March 2021
  // DDD is 31 + 28 + 15 = 074, which falls in week 11 of the year.
  const Case cases[] = {
      {2020, 2, 29, 13, 45, 30, 500000000, "YYYY-MM-DD HH24:MI:SS.FF3", 9, "2020-02-29 13:45:30.500"},
      {2020, 2, 29, 13, 45, 30, 500000000, "HH24:MI:SS.FF", 6, "13:45:30.500000"},
      {2021, 1, 5, 0, 0, 0, 0, "fmDay, DD Month YYYY", 9, "Tuesday, 5 January 2021"},
      {2021, 1, 5, 0, 0, 0, 0, "DY", 9, "TUE"},
      {2021, 1, 5, 0, 0, 0, 0, "Dy dy", 9, "Tue tue"},
      {2021, 1, 5, 0, 0, 0, 0, "DAY\"|\"", 9, "TUESDAY  |"},
      {2021, 1, 5, 0, 0, 0, 0, "MONTH/Mon/mon", 9, "JANUARY  /Jan/jan"},
      {2000, 1, 1, 0, 0, 0, 0, "J", 9, "2451545"},
      {1858, 11, 17, 0, 0, 0, 0, "J", 9, "2400001"},
      {2021, 1, 5, 15, 4, 5, 0, "HH12:MI:SS AM a.m.", 9, "03:04:05 PM p.m."},
      {2021, 1, 5, 0, 4, 5, 0, "HH:MI AM", 9, "12:04 AM"},
      {2021, 1, 5, 1, 2, 3, 0, "SSSSS", 9, "03723"},
      {2021, 10, 5, 0, 0, 0, 0, "RM rm Q", 9, "X x 4"},
      {2021, 3, 15, 0, 0, 0, 0, "CC DDD W WW", 9, "21 074 3 11"},
      {2000, 3, 15, 0, 0, 0, 0, "CC", 9, "20"},
      {-44, 3, 15, 0, 0, 0, 0, "SYYYY BC b.c. YYYY", 9, "-0044 BC b.c. 0044"},
      {2021, 3, 15, 0, 0, 0, 0, "SYYYY AD Y,YYY YYY YY Y", 9, " 2021 AD 2,021 021 21 1"},
      {2021, 3, 15, 0, 0, 0, 0, "RRRR RR IYYY IY I", 9, "2021 21 2021 21 1"},
      {2021, 3, 5, 7, 8, 9, 0, "fmDD-MM HH24fm:MI", 9, "5-3 7:08"},
      {2021, 3, 5, 0, 0, 0, 0, "\"Day\" DD", 9, "Day 05"},
      {2021, 3, 5, 0, 0, 0, 0, "YYYYXDD", 9, "2021.05"},
      // ISO weeks: 2021-01-03 (Sunday) still belongs to 2020's week 53.
      {2021, 1, 3, 0, 0, 0, 0, "IW", 9, "53"},
      {2021, 1, 4, 0, 0, 0, 0, "IW", 9, "01"},
      {2020, 12, 31, 0, 0, 0, 0, "IW", 9, "53"},
      {2019, 12, 30, 0, 0, 0, 0, "IW", 9, "01"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(Format(c.y, c.mo, c.d, c.h, c.mi, c.s, c.ns, c.model, c.precision), c.want)
        << c.model;
  try {
    Format(2021, 1, 1, 0, 0, 0, 0, "YYYY E");
    FAIL();
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(), "ORA-01821 date format not recognized");
  }
}

// The image holds UTC, and ToText adds the stored offset before it formats, which here also moves
// the date into the next year.
TEST(OraFormatToText, ZonedValueShowsLocalTime) {
  TOCIDateTime v(OCI_DTYPE_TIMESTAMP_TZ);
  v.Image() = test::Hex("78 77 0C 1F 18 1F 01 00 00 00 00 15 3C");  // 2019-12-31 23:30 UTC, +01:00
  std::string text;
  v.ToText(text, "YYYY-MM-DD HH24:MI TZR", 9);
  EXPECT_EQ(text, "2020-01-01 00:30 +01:00");
  v.ToText(text, "TZH:TZM", 9);
  EXPECT_EQ(text, "+01:00");
  v.Construct(2020, 6, 1, 8, 0, 0, 0, "-00:30");
  v.ToText(text, "HH24:MI TZH:TZM", 9);
  EXPECT_EQ(text, "08:00 -00:30");
}

TEST(OraFormatProperty, TextRoundTripOverRandomTimestamps) {
  // A fixed seed and unsigned arithmetic, which wraps by definition, make the generator
  // repeatable. The shift drops the low bits, the least random ones in a generator of this kind.
  uint32_t seed = 12345;
  auto next = [&](uint32_t n) {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 8) % n;
  };
  // The round trip needs a model that loses nothing: SYYYY carries the sign of BC years and FF9
  // every nanosecond.
  const std::string model = "SYYYY-MM-DD HH24:MI:SS.FF9";
  for (int i = 0; i < 3000; ++i) {
    // Years run from 1 to 9999; about one in ten is replaced by -1 to -4712. Year 0 is not
    // produced, since FromText refuses it.
    int y = static_cast<int>(next(9999)) + 1;
    if (next(10) == 0) y = -static_cast<int>(next(4712) + 1);
    const int mo = static_cast<int>(next(12)) + 1;
    // Adding 8000, twenty Gregorian cycles of 400 years, makes a BC year positive without changing
    // its leap status: -4712 becomes 3288, and both are leap years.
    const int d = static_cast<int>(next(static_cast<uint32_t>(DaysInMonth(y < 0 ? y + 8000 : y, mo)))) + 1;
    TOCIDateTime a(OCI_DTYPE_TIMESTAMP);
    a.SetStoredDate(y, mo, d);
    a.SetStoredTime(static_cast<int>(next(24)), static_cast<int>(next(60)),
                    static_cast<int>(next(60)), next(1000000000));
    std::string text;
    a.ToText(text, model, 9);
    TOCIDateTime b(OCI_DTYPE_TIMESTAMP);
    b.FromText(text, model, kToday);
    // Stops at the first mismatch and prints the text that failed to come back.
    ASSERT_EQ(b.Image(), a.Image()) << text;
  }
}

}  // namespace
}  // namespace kw

namespace kw {
namespace {

TEST(OraFormatLocalZone, TextIsInTheSessionZone) {
  TOCIDateTime v(OCI_DTYPE_TIMESTAMP_LTZ);
  // The pair holds a region index and an offset in minutes; with -1 for the region the offset
  // applies, here +05:30. Noon therefore becomes 06:30 UTC in the image below, which carries no
  // zone bytes.
  v.SetSessionTimeZone({-1, 330});
  v.FromText("2020-01-01 12:00", "YYYY-MM-DD HH24:MI", kToday);
  EXPECT_EQ(ToHex(v.Image()), "78 78 01 01 07 1F 01");
  std::string text;
  v.ToText(text, "YYYY-MM-DD HH24:MI", 0);
  EXPECT_EQ(text, "2020-01-01 12:00");
  // Changing the session zone leaves the stored instant alone and changes only how it reads: 06:30
  // UTC less ten hours is 20:30 of the day before.
  v.SetSessionTimeZone({-1, -600});
  v.ToText(text, "YYYY-MM-DD HH24:MI", 0);
  EXPECT_EQ(text, "2019-12-31 20:30");
  // Zone elements belong to TIMESTAMP WITH TIME ZONE only.
  EXPECT_THROW(v.FromText("2020-01-01 +01:00", "YYYY-MM-DD TZH:TZM", kToday), Exception);
}

}  // namespace
}  // namespace kw
