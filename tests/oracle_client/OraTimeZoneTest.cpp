/*
 * Checks the time zone region table, the offsets looked up in it, the decoding of a session time
 * zone, and the conversion of timestamp images between UTC and local time. Images are written as
 * hex: century and year each plus 100, month, day, then hour, minute and second each plus 1, four
 * fraction bytes and two zone bytes. The zone bytes hold either an offset (hour plus 20, minute
 * plus 60) or a region id. Lookups take a table index rather than an id, so the helpers below
 * translate ids and names first.
 */
#include <gtest/gtest.h>

#include <ctime>
#include <random>
#include <string>

#include "oracle/client/OraDateTime.h"
#include "oracle/client/OraTimeZone.h"
#include "OraTestUtil.h"

namespace kw {
namespace {

using test::Hex;
using test::ToHex;

// Returns the position of the first row with this id, or -1. Callers that go on to use the index
// need a row that exists.
int IndexOfId(int id) {
  for (int i = 0; i < TimeZoneRegionCount(); ++i)
    if (TimeZoneRegionId(i) == id) return i;
  return -1;
}

int IndexOfName(const std::string& name) {
  for (int i = 0; i < TimeZoneRegionCount(); ++i)
    if (name == TimeZoneRegionName(i)) return i;
  return -1;
}

TEST(OraTimeZoneTable, TellingRows) {
  struct Row {
    int id;
    const char* name;
  };
  for (const Row& r : {Row{42, "Africa/Abidjan"}, Row{50, "Africa/Accra"}, Row{2076, "Zulu"},
                       Row{30, "Africa/Algiers"}, Row{44, "Africa/Cairo"},
                       Row{61, "Africa/Casablanca"}, Row{258, "Asia/Tbilisi"}, Row{365, "WET"}}) {
    const int i = IndexOfId(r.id);
    ASSERT_GE(i, 0) << r.id;
    EXPECT_STREQ(TimeZoneRegionName(i), r.name);
  }
  // Abidjan: -0:16 from 1800, UTC from 1912.
  const int abidjan = IndexOfId(42);
  EXPECT_EQ(TimeZoneRegionEntryCount(abidjan), 2);
  EXPECT_EQ(RegionOffsetMinutesAt(abidjan, 1900, 1, 1, 0, 0, 0), -16);
  EXPECT_EQ(RegionOffsetMinutesAt(abidjan, 1913, 1, 1, 0, 0, 0), 0);
  EXPECT_GT(TimeZoneRegionEntryCount(IndexOfId(50)), 40);
  EXPECT_EQ(TimeZoneRegionEntryCount(IndexOfId(2076)), 1);
  // Ids are unique and within 13 bits.
  for (int i = 0; i < TimeZoneRegionCount(); ++i) {
    EXPECT_GE(TimeZoneRegionId(i), 1);
    EXPECT_LE(TimeZoneRegionId(i), 8191);
    // IndexOfId stops at the first match, so a repeated id would yield an index below i.
    EXPECT_EQ(IndexOfId(TimeZoneRegionId(i)), i);
  }
}

TEST(OraTimeZoneTable, RegionCodes) {
  struct Row {
    uint16_t code;
    int hour, minute;
  };
  for (const Row& r : {Row{0x7880, 1, 0}, Row{0xB080, 2, 0}, Row{0xF480, 0, 0},
                       Row{0x0884, 4, 0}, Row{0xB485, 0, 0}}) {
    EXPECT_GE(FindRegionCode(r.code), 0) << std::hex << r.code;
    // The code's standard offset appears when an image comes from the wire.
    TBytes wire = Hex("78 78 01 01 01 01 01 00 00 00 00");
    // The code goes out low byte first: 0x7880 becomes 80 78, the zone bytes of region 30.
    wire.push_back(static_cast<uint8_t>(r.code & 0xFF));
    wire.push_back(static_cast<uint8_t>(r.code >> 8));
    TBytes out;
    TimeStampTZFromWireImage(out, wire);
    // The region is replaced by its standard offset: +1:00 is stored as 21 and 60.
    EXPECT_EQ(out[11], r.hour + 20);
    EXPECT_EQ(out[12], r.minute + 60);
    EXPECT_EQ(TBytes(out.begin(), out.begin() + 11), TBytes(wire.begin(), wire.begin() + 11));
  }
  EXPECT_EQ(FindRegionCode(0x0001), -1);
}

TEST(OraTimeZoneLookup, FindRegionAndOffsets) {
  // The low seven bits of the first byte are the high part of the id, and the second byte shifted
  // right by two is the rest: 0 * 64 + 0x78 / 4 = 30.
  const int algiers = FindTimeZoneRegion(0x80, 0x78);
  ASSERT_GE(algiers, 0);
  EXPECT_EQ(TimeZoneRegionId(algiers), 30);
  EXPECT_EQ(FindTimeZoneRegion(0xFF, 0xFC), -1);  // id 8191
  // The two low bits of byte 12 are not part of the id.
  EXPECT_EQ(FindTimeZoneRegion(0x80, 0x7B), algiers);

  const int paris = IndexOfName("Europe/Paris");
  int h, m;
  GetRegionOffsetAt(Hex("75 96 01 01 01 01 01"), paris, h, m);  // 1750: the first entry
  EXPECT_EQ(h * 60 + m, 9);
  // July still gives 60 minutes, so no summer time is projected past the end of the table.
  GetRegionOffsetAt(Hex("79 96 07 01 01 01 01"), paris, h, m);  // 2150: the last entry
  EXPECT_EQ(h * 60 + m, 60);
  const int zulu = IndexOfId(2076);
  for (const char* image : {"75 96 01 01 01 01 01", "78 78 07 01 01 01 01", "79 96 07 01 01 01 01"}) {
    GetRegionOffsetAt(Hex(image), zulu, h, m);
    EXPECT_EQ(h * 60 + m, 0);
  }
  const int stJohns = IndexOfName("America/St_Johns");
  GetRegionOffsetAt(Hex("78 78 01 01 01 01 01"), stJohns, h, m);
  // Hour and minute both carry the sign, so that h * 60 + m gives -210.
  EXPECT_EQ(h, -3);
  EXPECT_EQ(m, -30);
}

// The region table agrees with the C library reading the same tzdata.
TEST(OraTimeZoneLookup, AgreesWithSystemTzdata) {
  std::mt19937 rng(3);
  for (const char* name : {"Europe/Paris", "America/New_York", "Australia/Sydney",
                           "Asia/Kolkata", "America/Sao_Paulo", "Pacific/Chatham", "Africa/Cairo"}) {
    const int index = IndexOfName(name);
    ASSERT_GE(index, 0) << name;
    // ScopedTZ also calls tzset, which matters because localtime_r is not required to reread TZ
    // itself.
    test::ScopedTZ tz(name);
    for (int i = 0; i < 400; ++i) {
      // 1970 .. 2024: past rules, which later tzdata releases keep.
      const time_t t = static_cast<time_t>(rng() % 1735689600u);
      struct tm utc {}, local {};
      gmtime_r(&t, &utc);
      localtime_r(&t, &local);
      const int want = static_cast<int>(local.tm_gmtoff / 60);
      // The table is asked with the UTC fields, not the local ones; local time would be ambiguous
      // around an offset change.
      ASSERT_EQ(RegionOffsetMinutesAt(index, utc.tm_year + 1900, utc.tm_mon + 1, utc.tm_mday,
                                      utc.tm_hour, utc.tm_min, utc.tm_sec),
                want)
          << name << " at " << t;
    }
  }
}

TEST(OraTimeZoneSession, DecodeSessionTimeZone) {
  {
    // POSIX TZ strings count hours west of Greenwich, so "UTC-2" lies two hours east and gives
    // +120.
    test::ScopedTZ tz("UTC-2");
    // Five bytes end before the zone minute at index 5, so the process time zone is used.
    const TZoneValue z = DecodeSessionTimeZone(Hex("00 00 00 00 00"));
    EXPECT_EQ(z.RegionIndex, -1);
    EXPECT_EQ(z.Minutes, 120);
  }
  // Here hour and minute are both stored plus 60: 65 and 90 mean 5:30, or 330 minutes.
  TZoneValue z = DecodeSessionTimeZone({0, 0, 0x00, 0, 65, 90});
  EXPECT_EQ(z.RegionIndex, -1);
  EXPECT_EQ(z.Minutes, 330);
  z = DecodeSessionTimeZone({0, 0, 0x80, 0x78, 0, 0});
  EXPECT_EQ(z.RegionIndex, FindTimeZoneRegion(0x80, 0x78));
  EXPECT_EQ(z.Minutes, 0);
  test::ScopedTZ tz("UTC+1");
  // The bytes hold id 8191, which is not in the table, so decoding falls back to the process zone,
  // one hour west.
  z = DecodeSessionTimeZone({0, 0, 0xFF, 0xFC, 0, 0});
  EXPECT_EQ(z.RegionIndex, -1);
  EXPECT_EQ(z.Minutes, -60);
}

TEST(OraTimeZoneWire, OffsetFormRoundTrip) {
  const TBytes image = Hex("78 78 01 01 01 01 01 00 00 00 00 15 3C");  // 2020-01-01 00:00 UTC +01:00
  TBytes wire;
  // With true the fields move from UTC to local time and bit 0x40 is set in the zone hour: 0x15
  // becomes 0x55. That bit tells a reader that the image is already local.
  TimeStampTZToWireImage(wire, image, true);
  EXPECT_EQ(ToHex(wire), "78 78 01 01 02 01 01 00 00 00 00 55 3C");
  TBytes back;
  TimeStampTZFromWireImage(back, wire);
  EXPECT_EQ(back, image);
  TimeStampTZToWireImage(wire, image, false);
  EXPECT_EQ(wire, image);
  // Zone 0:00 is marked but not moved.
  TimeStampTZToWireImage(wire, Hex("78 78 01 01 01 01 01 00 00 00 00 14 3C"), true);
  EXPECT_EQ(ToHex(wire), "78 78 01 01 01 01 01 00 00 00 00 54 3C");
  // A negative zone moves the other way, across the year.
  const TBytes west = Hex("78 78 01 01 02 01 01 00 00 00 05 0F 3C");  // 01:00 UTC, -05:00
  TimeStampTZToWireImage(wire, west, true);
  // 01:00 less five hours is 20:00 on 31 December 2019; the hour byte is 0x15 because it holds 21.
  EXPECT_EQ(ToHex(wire), "78 77 0C 1F 15 01 01 00 00 00 05 4F 3C");
  TimeStampTZFromWireImage(back, wire);
  EXPECT_EQ(back, west);
}

TEST(OraTimeZoneWire, RegionFormKeepsRegionBytes) {
  const int paris = IndexOfName("Europe/Paris");
  const int id = TimeZoneRegionId(paris);
  TBytes image = Hex("78 78 07 01 0B 01 01 00 00 00 00");  // 2020-07-01 10:00 UTC
  // Bit 0x80 marks a region. The id is split into its high bits here and its low six bits in the
  // next byte, above two spare bits.
  image.push_back(static_cast<uint8_t>(0x80 | (id >> 6)));
  image.push_back(static_cast<uint8_t>((id & 0x3F) << 2));
  TBytes wire;
  TimeStampTZToWireImage(wire, image, true);
  EXPECT_EQ(wire[4], 13);  // 12:00 local
  EXPECT_EQ(wire[11], image[11]);
  // In region form the local mark is the two spare low bits, which leaves the id readable.
  EXPECT_EQ(wire[12], image[12] | 3);
  TBytes local;
  TimeStampTZToLocalImage(local, Hex("78 78 01 01 01 01 01 00 00 00 00 15 3C"));
  EXPECT_EQ(ToHex(local), "78 78 01 01 02 01 01");
  // Bit 0x40 says the image is already local, so only the zone bytes are dropped and the hour
  // stays. The unmarked image above was shifted, and its zero fraction was cut off.
  TimeStampTZToLocalImage(local, Hex("78 78 01 01 01 01 01 00 00 00 00 55 3C"));
  EXPECT_EQ(ToHex(local), "78 78 01 01 01 01 01 00 00 00 00");
}

TEST(OraTimeZoneShift, ShiftImages) {
  TBytes out;
  ShiftTimeStampImage(out, Hex("78 78 0C 1F 18 3C 01"), 1);
  EXPECT_EQ(ToHex(out), "78 79 01 01 01 01 01");
  // One minute before 1 March 2020 is 29 February, 23:59. A fraction that is not zero is kept, so
  // the result has eleven bytes.
  ShiftTimeStampImage(out, Hex("78 78 03 01 01 01 01 00 00 00 07"), -1);
  EXPECT_EQ(ToHex(out), "78 78 02 1D 18 3C 01 00 00 00 07");
  ShiftTimeStampImage(out, Hex("78 78 03 01 01 01 01 00 00 00 00 14 3C"), 0);
  EXPECT_EQ(ToHex(out), "78 78 03 01 01 01 01");
  // With region index -1 the zone's own minutes count: 90 plus the extra 30 move midnight to
  // 02:00.
  ShiftTimeStampByZone(out, Hex("78 78 03 01 01 01 01"), {-1, 90}, 30);
  EXPECT_EQ(ToHex(out), "78 78 03 01 03 01 01");
  const int ny = IndexOfName("America/New_York");
  ShiftTimeStampByZone(out, Hex("78 78 07 01 11 01 01"), {ny, 0}, 0);  // 16:00 UTC
  EXPECT_EQ(ToHex(out), "78 78 07 01 0D 01 01");                      // 12:00 EDT
}

}  // namespace
}  // namespace kw
