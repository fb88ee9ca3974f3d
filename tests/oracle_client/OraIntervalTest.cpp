/*
 * Checks the two interval classes through their byte images, their text form, assignment,
 * comparison and range flags. Values enter through the setters or FromText and are read back
 * through Image, the getters or ToText, so both directions are covered. The leading precision
 * limits FromText and is reported by Check, but the setters store larger values anyway. A test
 * that parses more than two leading digits therefore has to call SetLeadingPrecision first.
 */
#include <gtest/gtest.h>

#include <random>

#include "base/KwErrors.h"
#include "oracle/client/OraInterval.h"
#include "OraTestUtil.h"

namespace kw {
namespace {

using test::ToHex;

// Returns "no error" when parsing succeeds, so an unexpected success shows up as a text mismatch.
// The interval is taken by reference, which lets the caller check its state after a failure.
std::string ErrorOf(TOCIInterval& v, const std::string& text) {
  try {
    v.FromText(text);
  } catch (const Exception& e) {
    return e.Message();
  }
  return "no error";
}

TEST(OraInterval, YearToMonthImages) {
  struct Case {
    int32_t years, months;
    const char* image;
  };
  // The year is stored big-endian with 0x80000000 added, the month as one byte with 60 added. For
  // 1 year 6 months that gives 80 00 00 01 and 66 = 0x42; for -1 and -6 it gives 7F FF FF FF and
  // 54 = 0x36.
  const Case cases[] = {
      {0, 0, "80 00 00 00 3C"},
      {1, 6, "80 00 00 01 42"},
      {-1, -6, "7F FF FF FF 36"},
      {999999999, 11, "BB 9A C9 FF 47"},
      {-999999999, -11, "44 65 36 01 31"},
  };
  for (const Case& c : cases) {
    TOCIIntervalYM v;
    v.SetYearMonth(c.years, c.months);
    EXPECT_EQ(ToHex(v.Image()), c.image);
    int32_t y, m;
    v.GetYearMonth(y, m);
    EXPECT_EQ(y, c.years);
    EXPECT_EQ(m, c.months);
  }
}

TEST(OraInterval, DayToSecondImages) {
  TOCIIntervalDS v;
  // Days and nanoseconds take the 0x80000000 offset, and hours, minutes and seconds the offset of
  // 60: 500000000 is 0x1DCD6500 and is stored as 9D CD 65 00.
  v.SetDaySecond(1, 2, 3, 4, 500000000);
  EXPECT_EQ(ToHex(v.Image()), "80 00 00 01 3E 3F 40 9D CD 65 00");
  v.SetDaySecond(-1, -2, -3, -4, -500000000);
  EXPECT_EQ(ToHex(v.Image()), "7F FF FF FF 3A 39 38 62 32 9B 00");
  int32_t d, h, mi, s, ns;
  v.GetDaySecond(d, h, mi, s, ns);
  EXPECT_EQ(d, -1);
  EXPECT_EQ(h, -2);
  EXPECT_EQ(mi, -3);
  EXPECT_EQ(s, -4);
  EXPECT_EQ(ns, -500000000);
  TOCIIntervalDS empty;
  empty.GetDaySecond(d, h, mi, s, ns);
  EXPECT_EQ(d + h + mi + s + ns, 0);
}

TEST(OraInterval, YearToMonthText) {
  TOCIIntervalYM v;
  // The single leading sign applies to both parts, so the month comes back as -6 too.
  v.FromText("-1-6");
  int32_t y, m;
  v.GetYearMonth(y, m);
  EXPECT_EQ(y, -1);
  EXPECT_EQ(m, -6);
  std::string text;
  v.ToText(text, 2);
  EXPECT_EQ(text, "-01-06");
  v.FromText(" +2-3");
  v.ToText(text, 2);
  EXPECT_EQ(text, "+02-03");
  v.SetYearMonth(5, 3);
  v.ToText(text, 4);
  EXPECT_EQ(text, "+0005-03");
  TOCIIntervalYM w;
  // Months run from 0 to 11, so 12 is refused instead of being carried into the year.
  EXPECT_EQ(ErrorOf(w, "1-12"), "ORA-01843: not a valid month");
  EXPECT_EQ(ErrorOf(w, "123-1"), "ORA-01873: the leading pricision of interval is too small");
  EXPECT_EQ(ErrorOf(w, "1"), "ORA-01867: the interval is invalid");
  EXPECT_EQ(ErrorOf(w, "a-1"), "ORA-01867: the interval is invalid");
  EXPECT_EQ(ErrorOf(w, "1-1x"), "ORA-01867: the interval is invalid");
  EXPECT_TRUE(w.IsEmpty());  // failures leave the value alone
  w.SetLeadingPrecision(3);
  w.FromText("123-1");
  w.GetYearMonth(y, m);
  EXPECT_EQ(y, 123);
}

TEST(OraInterval, DayToSecondText) {
  TOCIIntervalDS v;
  // The fraction is required: leaving it out fails, and so does a point with no digits after it,
  // as in the last case below.
  EXPECT_EQ(ErrorOf(v, "1 02:03:04"), "ORA-01867: the interval is invalid");
  v.FromText("1 02:03:04.5");
  int32_t d, h, mi, s, ns;
  v.GetDaySecond(d, h, mi, s, ns);
  EXPECT_EQ(ns, 500000000);
  std::string text;
  v.ToText(text, 2, 6);
  EXPECT_EQ(text, "+01 02:03:04.500000");
  v.ToText(text, 3, 9);
  EXPECT_EQ(text, "+001 02:03:04.500000000");
  // A fraction precision of 0 does not drop the fraction: 500000000 ns still prints as ".5".
  v.ToText(text, 2, 0);
  EXPECT_EQ(text, "+01 02:03:04.5");
  v.FromText("-3 04:05:06.000000007");
  v.GetDaySecond(d, h, mi, s, ns);
  EXPECT_EQ(d, -3);
  EXPECT_EQ(ns, -7);
  v.ToText(text, 2, 9);
  EXPECT_EQ(text, "-03 04:05:06.000000007");
  // Messages are compared whole, and these three have no colon after the error number, unlike the
  // others here.
  EXPECT_EQ(ErrorOf(v, "1 24:00:00.0"), "ORA-01850 hour must be between 0 and 23");
  EXPECT_EQ(ErrorOf(v, "1 23:60:00.0"), "ORA-01851 minutes must be between 0 and 59");
  EXPECT_EQ(ErrorOf(v, "1 23:59:60.0"), "ORA-01852 seconds must be between 0 and 59");
  EXPECT_EQ(ErrorOf(v, "100 23:59:59.0"), "ORA-01873: the leading pricision of interval is too small");
  EXPECT_EQ(ErrorOf(v, "1 23:59:59."), "ORA-01867: the interval is invalid");
}

TEST(OraInterval, AssignAndCompare) {
  TOCIIntervalYM a, b;
  TOCIIntervalDS c;
  a.SetYearMonth(1, 2);
  b.SetYearMonth(1, 3);
  EXPECT_EQ(a.Compare(b), -1);
  EXPECT_EQ(b.Compare(a), 1);
  b.Assign(a);
  EXPECT_EQ(a.Compare(b), 0);
  c.SetDaySecond(1, 0, 0, 0, 0);
  try {
    a.Compare(c);
    FAIL();
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(), "ORA-01870 the intervals or datetimes are not mutually comparable");
  }
  EXPECT_THROW(c.Assign(a), Exception);
  TOCIIntervalYM empty;
  EXPECT_THROW(a.Compare(empty), Exception);
  TOCIIntervalYM neg;
  neg.SetYearMonth(-1, 0);
  // The images start with 7F FF FF FF for -1 and 80 00 00 01 for 1, so plain byte order agrees
  // with numeric order.
  EXPECT_EQ(neg.Compare(a), -1);  // the flipped top bit orders signed values
}

TEST(OraInterval, CheckFlags) {
  TOCIIntervalYM ym;
  ym.SetYearMonth(100, 0);
  EXPECT_EQ(ym.Check(), 0x10);
  ym.SetYearMonth(-100, 0);
  EXPECT_EQ(ym.Check(), 0x10 | 0x20);
  // A month whose sign differs from the year's raises the same flag as a month of 12.
  ym.SetYearMonth(1, -1);
  EXPECT_EQ(ym.Check(), 0x4);
  ym.SetYearMonth(1, 12);
  EXPECT_EQ(ym.Check(), 0x4);
  ym.SetYearMonth(-1, -11);
  EXPECT_EQ(ym.Check(), 0);
  TOCIIntervalDS ds;
  ds.SetDaySecond(100, 0, 0, 0, 0);
  EXPECT_EQ(ds.Check(), 0x1);
  ds.SetDaySecond(-100, 0, 0, 0, 0);
  EXPECT_EQ(ds.Check(), 0x1 | 0x2);
  // Flags combine: hour 24, minute 60 and second 60 each add their own bit.
  ds.SetDaySecond(1, 24, 60, 60, 0);
  EXPECT_EQ(ds.Check(), 0x40 | 0x100 | 0x400);
  ds.SetDaySecond(1, -1, 0, 0, -5);
  EXPECT_EQ(ds.Check(), 0x40 | 0x1000);
  // With zero days the smaller parts may be negative, as long as they agree with each other.
  ds.SetDaySecond(0, -1, -2, -3, -4);
  EXPECT_EQ(ds.Check(), 0);
}

TEST(OraIntervalProperty, DayToSecondTextRoundTrip) {
  std::mt19937 rng(5);
  for (int i = 0; i < 5000; ++i) {
    // One sign is shared by all parts because the text carries only one; mixed signs could not
    // survive the round trip.
    const int sign = rng() % 2 ? -1 : 1;
    TOCIIntervalDS a;
    // Days may have nine digits, so both intervals need this precision, and ToText prints nine
    // fraction digits so that no nanosecond is lost.
    a.SetLeadingPrecision(9);
    // The cast comes before the multiplication because rng() is unsigned, and a product with -1
    // would wrap.
    a.SetDaySecond(sign * static_cast<int32_t>(rng() % 999999999), sign * static_cast<int32_t>(rng() % 24),
                   sign * static_cast<int32_t>(rng() % 60), sign * static_cast<int32_t>(rng() % 60),
                   sign * static_cast<int32_t>(rng() % 1000000000));
    std::string text;
    a.ToText(text, 9, 9);
    TOCIIntervalDS b;
    b.SetLeadingPrecision(9);
    b.FromText(text);
    ASSERT_EQ(b.Image(), a.Image()) << text;
  }
}

}  // namespace
}  // namespace kw

namespace kw {
namespace {

// Both classes accept these calls at compile time, so the refusal happens at run time, and a
// refused setter must leave the interval empty.
TEST(OraInterval, PartsOfTheOtherClassAreRefused) {
  TOCIIntervalYM ym;
  TOCIIntervalDS ds;
  int32_t a, b, c, d, e;
  EXPECT_THROW(ym.SetDaySecond(1, 2, 3, 4, 5), EInvalidOperation);
  EXPECT_THROW(ym.GetDaySecond(a, b, c, d, e), EInvalidOperation);
  EXPECT_THROW(ds.SetYearMonth(1, 2), EInvalidOperation);
  EXPECT_THROW(ds.GetYearMonth(a, b), EInvalidOperation);
  EXPECT_TRUE(ym.IsEmpty());
  EXPECT_TRUE(ds.IsEmpty());
}

}  // namespace
}  // namespace kw
