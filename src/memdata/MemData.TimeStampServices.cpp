/*
 * Orders SQL time stamps from the most significant field down and keeps the one table of
 * conversion callbacks. The plain comparison takes the fields as they are; the offset comparison
 * first moves both values to zone offset 0, so 12:00 at +2:00 equals 10:00 at offset 0 on the same
 * day.
 */
#include "memdata/MemData.TimeStampServices.h"

#include "base/KwDateUtils.h"

namespace kw {

int SQLTimeStampCompare(const TSQLTimeStampImage& a, const TSQLTimeStampImage& b) {
  const uint32_t fa[] = {a.Year, a.Month, a.Day, a.Hour, a.Minute, a.Second, a.Fractions};
  const uint32_t fb[] = {b.Year, b.Month, b.Day, b.Hour, b.Minute, b.Second, b.Fractions};
  for (int i = 0; i < 7; ++i)
    if (fa[i] != fb[i]) return fa[i] > fb[i] ? 1 : -1;
  return 0;
}

namespace {

// The same instant at zone offset 0.
TSQLTimeStampImage ToUtc(const TSQLTimeStampOffsetImage& v) {
  TSQLTimeStampImage t = v.TimeStamp;
  if (v.TimeZoneHour == 0 && v.TimeZoneMinute == 0) return t;
  // The minutes take the sign of a negative hour: -5 and 30 give -330, so 22:00 becomes 1650
  // minutes, which is 03:30 on the next day.
  const int offset = v.TimeZoneHour >= 0 ? v.TimeZoneHour * 60 + v.TimeZoneMinute
                                         : v.TimeZoneHour * 60 - v.TimeZoneMinute;
  int minutes = t.Hour * 60 + t.Minute - offset;
  int dayShift = 0;
  while (minutes < 0) {
    minutes += 1440;
    --dayShift;
  }
  while (minutes >= 1440) {
    minutes -= 1440;
    ++dayShift;
  }
  t.Hour = static_cast<uint16_t>(minutes / 60);
  t.Minute = static_cast<uint16_t>(minutes % 60);
  if (dayShift != 0) {
    TDateTime d;
    if (TryEncodeDate(t.Year, t.Month, t.Day, d)) {
      int y, m, dd;
      DecodeDate(d + dayShift, y, m, dd);
      t.Year = static_cast<uint16_t>(y);
      t.Month = static_cast<uint16_t>(m);
      t.Day = static_cast<uint16_t>(dd);
    }
  }
  return t;
}

}  // namespace

int SQLTimeStampOffsetCompare(const TSQLTimeStampOffsetImage& a, const TSQLTimeStampOffsetImage& b) {
  TSQLTimeStampImage x = ToUtc(a), y = ToUtc(b);
  // Widened to signed 64 bits because the fields are unsigned and the difference must be able to
  // go below zero.
  const int64_t fa[] = {x.Year, x.Month, x.Day, x.Hour, x.Minute, x.Second, x.Fractions};
  const int64_t fb[] = {y.Year, y.Month, y.Day, y.Hour, y.Minute, y.Second, y.Fractions};
  for (int i = 0; i < 7; ++i)
    if (fa[i] != fb[i]) return static_cast<int>(fa[i] - fb[i]);
  return 0;
}

TSQLTimeStampServices& SQLTimeStampServices() {
  static TSQLTimeStampServices services;
  return services;
}

}  // namespace kw
