/*
 * Checks TOCIDateTime as a value: the bytes of its image, its zone handling, its calendar checks
 * and its comparisons. The SetStored methods write fields into the image as given, while
 * Construct, SetDate and SetTime take local time and convert it to UTC for the zoned types; the
 * getters convert back. The zone comes from the image itself, or for local-zone values from the
 * session zone or, by default, the process zone. Many tests therefore compare both the raw bytes
 * and the fields read back.
 */
#include <gtest/gtest.h>

#include "base/KwErrors.h"
#include "oracle/client/OraDateTime.h"
#include "oracle/client/OraTimeZone.h"
#include "OraTestUtil.h"

namespace kw {
namespace {

using test::Hex;
using test::ScopedTZ;
using test::ToHex;

TEST(OraDateTimeImage, DateAndTimeBytes) {
  struct Case {
    int year, month, day, hour, minute, second;
    uint32_t ns;
    const char* image;
  };
  // Century and year of century are stored plus 100, with both parts negative for BC: -4712 gives
  // 100 - 47 = 35 and 100 - 12 = 58 in hex. Month and day are stored as they are, and hour, minute
  // and second plus one. A nonzero fraction adds four bytes, high byte first: 500000000 is 1D CD
  // 65 00. Year 0 can be stored too; refusing it is the job of Check.
  const Case cases[] = {
      {2001, 2, 3, 4, 5, 6, 0, "78 65 02 03 05 06 07"},
      {2001, 2, 3, 4, 5, 6, 500000000, "78 65 02 03 05 06 07 1D CD 65 00"},
      {-4712, 1, 1, 0, 0, 0, 0, "35 58 01 01 01 01 01"},
      {0, 1, 1, 0, 0, 0, 0, "64 64 01 01 01 01 01"},
      {-44, 3, 15, 12, 0, 0, 0, "64 38 03 0F 0D 01 01"},  // 44 BC
      {-1, 12, 31, 23, 59, 59, 0, "64 63 0C 1F 18 3C 3C"},
      {9999, 12, 31, 23, 59, 59, 999999999, "C7 C7 0C 1F 18 3C 3C 3B 9A C9 FF"},
      {1899, 12, 30, 0, 0, 0, 0, "76 C7 0C 1E 01 01 01"},
  };
  for (const Case& c : cases) {
    TOCIDateTime v(OCI_DTYPE_TIMESTAMP);
    v.SetStoredDate(c.year, c.month, c.day);
    v.SetStoredTime(c.hour, c.minute, c.second, c.ns);
    EXPECT_EQ(ToHex(v.Image()), c.image);
    int y, mo, d, h, mi, s;
    uint32_t ns;
    v.GetDate(y, mo, d);
    v.GetTime(h, mi, s, ns);
    EXPECT_EQ(y, c.year);
    EXPECT_EQ(mo, c.month);
    EXPECT_EQ(d, c.day);
    EXPECT_EQ(h, c.hour);
    EXPECT_EQ(mi, c.minute);
    EXPECT_EQ(s, c.second);
    EXPECT_EQ(ns, c.ns);
  }
}

TEST(OraDateTimeImage, SignificantLength) {
  TOCIDateTime ts(OCI_DTYPE_TIMESTAMP);
  ts.SetStoredDate(2020, 1, 1);
  ts.SetStoredTime(1, 2, 3, 5);
  EXPECT_EQ(ts.Image().size(), 11u);
  ts.SetStoredTime(1, 2, 3, 0);
  // A zero fraction is cut off, so the image shrinks from 11 bytes back to 7 when the time is set
  // again.
  EXPECT_EQ(ts.Image().size(), 7u);
  TOCIDateTime tz(OCI_DTYPE_TIMESTAMP_TZ);
  tz.Construct(2020, 1, 1, 0, 0, 0, 0, "+00:00");
  EXPECT_EQ(tz.Image().size(), 13u);
  tz.SetStoredTime(1, 2, 3, 0);
  // With a zone the length stays 13 even when the fraction is zero, because the zone bytes sit
  // behind it.
  EXPECT_EQ(tz.Image().size(), 13u);
  EXPECT_EQ(GetOraDateTimeSize(Hex("78 65 02 03 05 06 07 00 00 00 00 00 00"), OCI_DTYPE_TIMESTAMP), 7);
  // The zone bytes are not zero here, so all 13 bytes count although the type passed is a plain
  // TIMESTAMP.
  EXPECT_EQ(GetOraDateTimeSize(Hex("78 65 02 03 05 06 07 00 00 00 00 14 3C"), OCI_DTYPE_TIMESTAMP), 13);
}

TEST(OraDateTimeZone, ConstructWithOffset) {
  TOCIDateTime v(OCI_DTYPE_TIMESTAMP_TZ);
  v.Construct(2020, 1, 1, 0, 30, 0, 0, "+01:00");
  EXPECT_EQ(ToHex(v.Image()), "78 77 0C 1F 18 1F 01 00 00 00 00 15 3C");
  int y, mo, d, h, mi, s;
  uint32_t ns;
  v.GetDate(y, mo, d);
  v.GetTime(h, mi, s, ns);
  // Packing the fields into one decimal number lets a single comparison cover the whole date.
  EXPECT_EQ(y * 10000 + mo * 100 + d, 20200101);
  EXPECT_EQ(h * 100 + mi, 30);
  std::string name;
  v.GetTimeZoneName(name);
  EXPECT_EQ(name, "+01:00");

  v.Construct(2020, 6, 1, 12, 0, 0, 0, "-00:30");
  v.GetTimeZoneName(name);
  EXPECT_EQ(name, "-00:30");
  int zh, zm;
  v.GetTimeZoneOffset(zh, zm);
  EXPECT_EQ(zh, 0);
  // Hour 0 cannot show a sign, so the minutes carry it: -00:30 comes back as 0 and -30.
  EXPECT_EQ(zm, -30);
  v.Construct(2020, 6, 1, 12, 0, 0, 0, "-03:00");
  v.GetTimeZoneName(name);
  EXPECT_EQ(name, "-03:00");
}

TEST(OraDateTimeZone, ConstructRejectsBadZones) {
  struct Case {
    const char* zone;
    const char* message;
  };
  // The allowed hours are not symmetric: -12 to +13, so +14 and -13 both fail. A text without sign
  // and colon is refused as a format, while a letter or a missing digit inside an offset is
  // reported as non-numeric.
  const Case cases[] = {
      {"+14:00", "ORA-01874 time zone hour must be between -12 and 13"},
      {"-13:00", "ORA-01874 time zone hour must be between -12 and 13"},
      {"0100", "ORA-01821 date format not recognized"},
      {"+01:75", "ORA-01875 time zone minute must be between -59 and 59"},
      {"x1:00", "ORA-01858 a non-numeric character was found where a numeric was expected"},
      {"+01:", "ORA-01858 a non-numeric character was found where a numeric was expected"},
  };
  for (const Case& c : cases) {
    TOCIDateTime v(OCI_DTYPE_TIMESTAMP_TZ);
    try {
      v.Construct(2020, 1, 1, 0, 0, 0, 0, c.zone);
      FAIL() << c.zone;
    } catch (const Exception& e) {
      EXPECT_EQ(e.Message(), c.message) << c.zone;
    }
  }
}

TEST(OraDateTimeZone, EmptyZoneTextTakesTheLocalOffset) {
  // POSIX zone texts count hours west of Greenwich, so -5:30 means +05:30. Noon becomes 06:30 UTC,
  // and the zone bytes are 20 + 5 = 19 and 60 + 30 = 5A in hex.
  ScopedTZ tz("IST-5:30");
  TOCIDateTime v(OCI_DTYPE_TIMESTAMP_TZ);
  v.Construct(2020, 1, 1, 12, 0, 0, 0, "");
  std::string name;
  v.GetTimeZoneName(name);
  EXPECT_EQ(name, "+05:30");
  EXPECT_EQ(ToHex(v.Image()), "78 78 01 01 07 1F 01 00 00 00 00 19 5A");
}

TEST(OraDateTimeZone, RegionImage) {
  // Europe/Paris: 13-bit id in bytes 11-12.
  int paris = -1;
  for (int i = 0; i < TimeZoneRegionCount(); ++i)
    if (std::string(TimeZoneRegionName(i)) == "Europe/Paris") paris = i;
  // The index stays -1 when the name is not in the table; stopping here keeps it out of
  // TimeZoneRegionId.
  ASSERT_GE(paris, 0);
  // The index is a position in the region table, while the id is the number stored in an image.
  const int id = TimeZoneRegionId(paris);
  // The high bit marks a region instead of an offset. The upper seven bits of the id follow it,
  // and the lower six go into the next byte, shifted left by two. An id of 100 would give 81 and
  // 90 in hex.
  const uint8_t b11 = static_cast<uint8_t>(0x80 | (id >> 6));
  const uint8_t b12 = static_cast<uint8_t>((id & 0x3F) << 2);
  TOCIDateTime summer(OCI_DTYPE_TIMESTAMP_TZ);
  summer.Image() = Hex("78 78 07 01 0B 01 01 00 00 00 00");  // 2020-07-01 10:00 UTC
  summer.Image().push_back(b11);
  summer.Image().push_back(b12);
  int h, mi, s;
  uint32_t ns;
  summer.GetTime(h, mi, s, ns);
  // The offset is worked out for the stored instant: 10:00 UTC reads as 12:00 in July, while the
  // same region gives +01:00 for the January value below.
  EXPECT_EQ(h, 12);
  std::string name;
  summer.GetTimeZoneName(name);
  EXPECT_EQ(name, "+02:00");
  TOCIDateTime winter(OCI_DTYPE_TIMESTAMP_TZ);
  winter.Image() = Hex("78 78 01 0F 0B 01 01 00 00 00 00");
  winter.Image().push_back(b11);
  winter.Image().push_back(b12);
  winter.GetTimeZoneName(name);
  EXPECT_EQ(name, "+01:00");
  EXPECT_EQ(winter.Check(), 0);
  // An unknown region reads as 0:00.
  TOCIDateTime unknown(OCI_DTYPE_TIMESTAMP_TZ);
  unknown.Image() = Hex("78 78 01 0F 0B 01 01 00 00 00 00 FF FC");
  unknown.GetTimeZoneName(name);
  EXPECT_EQ(name, "+00:00");
}

TEST(OraDateTimeZone, PlainTimestampHasNoZone) {
  TOCIDateTime v(OCI_DTYPE_TIMESTAMP);
  v.Construct(2020, 1, 1, 0, 0, 0, 0, "");
  int h, m;
  try {
    v.GetTimeZoneOffset(h, m);
    FAIL();
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(), "ORA-01878 specified field not found in datetime or interval");
  }
}

// TIMESTAMP WITH LOCAL TIME ZONE values hold UTC and show the session's
// zone (not a fixed shift).
TEST(OraDateTimeLocalZone, ShiftsBySessionZone) {
  TOCIDateTime v(OCI_DTYPE_TIMESTAMP_LTZ);
  // The session zone has to be set before Construct, which uses it to turn the local time into
  // UTC.
  v.SetSessionTimeZone({-1, 330});
  v.Construct(2020, 1, 1, 12, 0, 0, 0, "");
  EXPECT_EQ(ToHex(v.Image()), "78 78 01 01 07 1F 01");
  int y, mo, d, h, mi, s;
  uint32_t ns;
  v.GetTime(h, mi, s, ns);
  EXPECT_EQ(h * 100 + mi, 1200);
  int zh, zm;
  v.GetTimeZoneOffset(zh, zm);
  EXPECT_EQ(zh * 60 + zm, 330);
  // SetDate replaces the local date and keeps the local time, so noon is still noon after the
  // change. SetTime below keeps the local date in the same way, though the UTC day moves back.
  v.SetDate(2020, 3, 5);
  v.GetDate(y, mo, d);
  v.GetTime(h, mi, s, ns);
  EXPECT_EQ(y * 10000 + mo * 100 + d, 20200305);
  EXPECT_EQ(h * 100 + mi, 1200);
  v.SetTime(1, 0, 0, 0);  // 01:00 local is 19:30 UTC of the day before
  EXPECT_EQ(ToHex(v.Image()), "78 78 03 04 14 1F 01");
}

TEST(OraDateTimeLocalZone, RegionSessionZoneFollowsDaylightSaving) {
  int ny = -1;
  for (int i = 0; i < TimeZoneRegionCount(); ++i)
    if (std::string(TimeZoneRegionName(i)) == "America/New_York") ny = i;
  ASSERT_GE(ny, 0);
  TOCIDateTime v(OCI_DTYPE_TIMESTAMP_LTZ);
  // With a region index given, the offset of 0 beside it is not used: 08:00 is stored as 12:00 UTC
  // in July and 13:00 in January.
  v.SetSessionTimeZone({ny, 0});
  v.Construct(2021, 7, 1, 8, 0, 0, 0, "");
  EXPECT_EQ(ToHex(v.Image()), "78 79 07 01 0D 01 01");  // 12:00 UTC
  v.Construct(2021, 1, 15, 8, 0, 0, 0, "");
  EXPECT_EQ(ToHex(v.Image()), "78 79 01 0F 0E 01 01");  // 13:00 UTC
}

TEST(OraDateTimeLocalZone, DefaultIsTheProcessZoneAtTheInstant) {
  // No session zone is set here, so the process zone applies, with the offset valid on the date of
  // the value and not on the day of the run: 14:00 is 12:00 UTC in July and 13:00 in January.
  ScopedTZ tz("Europe/Berlin");
  TOCIDateTime v(OCI_DTYPE_TIMESTAMP_LTZ);
  v.Construct(2021, 7, 1, 14, 0, 0, 0, "");
  EXPECT_EQ(ToHex(v.Image()), "78 79 07 01 0D 01 01");
  v.Construct(2021, 1, 1, 14, 0, 0, 0, "");
  EXPECT_EQ(ToHex(v.Image()), "78 79 01 01 0E 01 01");
  int h, mi, s;
  uint32_t ns;
  v.GetTime(h, mi, s, ns);
  EXPECT_EQ(h, 14);
}

TEST(OraDateTimeCalendar, GregorianLeapYears) {
  EXPECT_EQ(DaysInMonth(1900, 2), 28);
  EXPECT_EQ(DaysInMonth(2100, 2), 28);
  EXPECT_EQ(DaysInMonth(2000, 2), 29);
  EXPECT_EQ(DaysInMonth(2024, 2), 29);
  EXPECT_EQ(DaysInMonth(2021, 13), 0);
  struct Case {
    int year, month, day;
    uint16_t flags;
  };
  // Check returns a sum of bits, so one date can report several faults. A bad month sets 0x4 and
  // also the day bit 0x1, as such a month has no days; 0x8, 0x2 and 0x20 are added when month, day
  // or year lies below its range. Year 0 has a bit of its own, 0x2000.
  const Case cases[] = {
      {1900, 2, 29, 0x1}, {2100, 2, 29, 0x1}, {2000, 2, 29, 0},     {2020, 2, 29, 0},
      {2021, 0, 10, 0x4 | 0x8 | 0x1},        {0, 5, 5, 0x2000},    {2021, 13, 1, 0x4 | 0x1},
      {2021, 4, 0, 0x1 | 0x2},               {-4713, 1, 1, 0x10 | 0x20}, {10000, 1, 1, 0x10},
      {-4712, 1, 1, 0},
  };
  for (const Case& c : cases) {
    TOCIDateTime v(OCI_DTYPE_TIMESTAMP);
    v.SetStoredDate(c.year, c.month, c.day);
    v.SetStoredTime(0, 0, 0, 0);
    EXPECT_EQ(v.Check(), c.flags) << c.year << "-" << c.month << "-" << c.day;
  }
  TOCIDateTime bad(OCI_DTYPE_TIMESTAMP);
  bad.SetStoredDate(2021, 1, 1);
  // Each field is one past its maximum, and each sets its own bit.
  bad.SetStoredTime(24, 60, 60, 0);
  EXPECT_EQ(bad.Check(), 0x40 | 0x100 | 0x400);
  TOCIDateTime zone(OCI_DTYPE_TIMESTAMP_TZ);
  zone.Construct(2021, 1, 1, 0, 0, 0, 0, "+01:00");
  // The byte holds the zone minute plus 60, so 30 reads as -30 next to an hour of +1. Check
  // reports the clash of signs as 0x4000.
  zone.Image()[12] = 60 - 30;  // +1:-30, signs disagree
  EXPECT_EQ(zone.Check(), 0x4000);
}

TEST(OraDateTimeCalendar, ShiftAcrossMonthsYearsAndEras) {
  struct Case {
    int y, mo, d, h, mi, minutes;
    bool forward;
    int ey, emo, ed, eh, emi;
  };
  // Going back 20 minutes from 00:10 on 1 March lands on 29 February in 2020 but on the 28th in
  // 1900. The year before -44 is -45. The last row shifts by nothing, yet month 0 and day 0 still
  // come out as 31 December of the year before.
  const Case cases[] = {
      {2019, 12, 31, 23, 30, 60, true, 2020, 1, 1, 0, 30},
      {2020, 3, 1, 0, 10, 20, false, 2020, 2, 29, 23, 50},
      {1900, 3, 1, 0, 10, 20, false, 1900, 2, 28, 23, 50},
      {-44, 1, 1, 0, 0, 1, false, -45, 12, 31, 23, 59},
      {2021, 0, 0, 0, 0, 0, true, 2020, 12, 31, 0, 0},
  };
  for (const Case& c : cases) {
    // The shift changes its arguments in place, so it works on copies of the row.
    int y = c.y, mo = c.mo, d = c.d, h = c.h, mi = c.mi;
    ShiftOraDateTime(y, mo, d, h, mi, c.minutes, c.forward);
    EXPECT_EQ(y, c.ey);
    EXPECT_EQ(mo, c.emo);
    EXPECT_EQ(d, c.ed);
    EXPECT_EQ(h, c.eh);
    EXPECT_EQ(mi, c.emi);
  }
  int y = 2021, mo = 2, d = 30, h = 0, mi = 0;
  // Ten minutes would not leave the day, but a date that does not exist is refused all the same.
  EXPECT_THROW(ShiftOraDateTime(y, mo, d, h, mi, 10, true), EConvertError);
}

TEST(OraDateTimeValue, AssignAndCompare) {
  TOCIDateTime a(OCI_DTYPE_TIMESTAMP_TZ), b(OCI_DTYPE_TIMESTAMP_TZ), c(OCI_DTYPE_TIMESTAMP);
  a.Construct(2020, 1, 1, 1, 0, 0, 0, "+01:00");
  b.Construct(2020, 1, 1, 0, 0, 0, 0, "+00:00");
  // Same instant, different zones: the zone bytes take part.
  EXPECT_NE(a.Compare(b), 0);
  // Assign takes over the zone bytes as well, so the images match byte for byte.
  b.Assign(a);
  EXPECT_EQ(a.Compare(b), 0);
  EXPECT_EQ(b.Image(), a.Image());
  c.Construct(2020, 1, 1, 0, 0, 0, 0, "");
  // Values of different types are not compared, even when both can be read as dates; nor, below,
  // is a value that has not been set.
  EXPECT_THROW(a.Compare(c), Exception);
  TOCIDateTime empty(OCI_DTYPE_TIMESTAMP);
  EXPECT_THROW(c.Compare(empty), Exception);
  TOCIDateTime later(OCI_DTYPE_TIMESTAMP);
  // One nanosecond is enough to order two values, and swapping the operands flips the sign.
  later.Construct(2020, 1, 1, 0, 0, 0, 1, "");
  EXPECT_EQ(later.Compare(c), 1);
  EXPECT_EQ(c.Compare(later), -1);
}

}  // namespace
}  // namespace kw
