/*
 * Looks up time zone offsets and moves Oracle date and time images by them. An image keeps date
 * and time in its first seven bytes, the fraction of a second in the next four and, when it has 13
 * bytes, a zone in bytes 11 and 12. Region offsets come from the oratz tables, and
 * ShiftTimeStampImage does the moving for the other image functions. TimeStampTZToWireImage marks
 * the zone bytes that TimeStampTZFromWireImage later interprets.
 */
#include "oracle/client/OraTimeZone.h"

#include "base/KwTimeZone.h"
#include "oracle/client/OraDateTime.h"
#include "oracle/client/OraDetail.h"
#include "oracle/client/OraTimeZoneData.h"

namespace kw {

namespace {

// The month is tested first, so DaysInMonth is reached only with 1 to 12.
bool ValidDate(int year, int month, int day) {
  return month >= 1 && month <= 12 && day >= 1 && day <= DaysInMonth(year, month);
}

// Days since 1899-12-30 with the time of day as the fraction.
double InstantOf(int year, int month, int day, int hour, int minute, int second) {
  return static_cast<double>(ora_detail::EncodeDate(year, month, day)) +
         (hour * 3600 + minute * 60 + second) / 86400.0;
}


}  // namespace

int TimeZoneRegionCount() { return oratz::kTzRegionCount; }
int TimeZoneRegionId(int regionIndex) { return oratz::kTzRegions[regionIndex].RegionId; }
const char* TimeZoneRegionName(int regionIndex) { return oratz::kTzRegions[regionIndex].Name; }
int TimeZoneRegionEntryCount(int regionIndex) {
  return oratz::kTzRegions[regionIndex].LastIndex + 1;
}
int RegionCodeCount() { return oratz::kTzRegionCodeCount; }

int FindTimeZoneRegion(uint8_t byte11, uint8_t byte12) {
  // The id takes seven bits from byte11 and six from byte12; the top bit of byte11 and the low two
  // of byte12 are left out. 0x81 and 0x08 give 64 + 2 = 66.
  const int id = ((byte11 & 0x7F) << 6) | (byte12 >> 2);
  for (int i = 0; i < oratz::kTzRegionCount; ++i)
    if (oratz::kTzRegions[i].RegionId == id) return i;
  return -1;
}

int RegionOffsetMinutesAt(int regionIndex, int year, int month, int day, int hour, int minute,
                          int second) {
  const oratz::TTzRegion& r = oratz::kTzRegions[regionIndex];
  const oratz::TTzTransition* t = oratz::kTzTransitions + r.First;
  if (year > 2100) return t[r.LastIndex].Offset;
  if (year < 1800 || !ValidDate(year, month, day)) return t[0].Offset;
  const double instant = InstantOf(year, month, day, hour, minute, second);
  // The entries must be in ascending order of Instant, since the walk stops at the first one later
  // than the given time. A time before the second entry gets the first offset.
  int k = 0;
  while (k < r.LastIndex && t[k + 1].Instant <= instant) ++k;
  return t[k].Offset;
}

void GetRegionOffsetAt(const TBytes& image, int regionIndex, int& hour, int& minute) {
  int year, month, day, h, mi, s;
  uint32_t ns;
  GetOraDate(image, year, month, day);
  GetOraTime(image, h, mi, s, ns);
  const int offset = RegionOffsetMinutesAt(regionIndex, year, month, day, h, mi, s);
  // Division and remainder both truncate toward zero, so the parts share a sign: -210 gives -3 and
  // -30, and hour * 60 + minute restores it.
  hour = offset / 60;
  minute = offset % 60;
}

int FindRegionCode(uint16_t code) {
  for (int i = 0; i < oratz::kTzRegionCodeCount; ++i)
    if (oratz::kTzRegionCodes[i].Code == code) return i;
  return -1;
}

// Without the region bit, bytes 4 and 5 hold hour and minute with 60 added: 62 and 90 give 150
// minutes. Short input or an unknown region yields the fixed offset from GetUtcOffsetMinutes.
TZoneValue DecodeSessionTimeZone(const TBytes& bytes) {
  TZoneValue local{-1, GetUtcOffsetMinutes()};
  if (bytes.size() < 6) return local;
  if ((bytes[2] & 0x80) == 0) return {-1, (bytes[4] - 60) * 60 + (bytes[5] - 60)};
  const int index = FindTimeZoneRegion(bytes[2], bytes[3]);
  if (index < 0) return local;
  return {index, 0};
}

// RegionIndex picks the rule: 0 and up is a table region, -1 the fixed Minutes, and anything lower
// the local zone at the given moment.
int ZoneOffsetMinutesAt(const TZoneValue& zone, int year, int month, int day, int hour,
                        int minute, int second) {
  if (zone.RegionIndex >= 0)
    return RegionOffsetMinutesAt(zone.RegionIndex, year, month, day, hour, minute, second);
  if (zone.RegionIndex == -1) return zone.Minutes;
  if (!ValidDate(year, month, day) || year < 1) return GetUtcOffsetMinutes();
  const double instant = InstantOf(year, month, day, hour, minute, second);
  return LocalOffsetSecondsAtUtc(instant) / 60;
}

void ShiftTimeStampImage(TBytes& out, const TBytes& image, int minutes) {
  int year, month, day, hour, minute, second;
  uint32_t ns;
  GetOraDate(image, year, month, day);
  GetOraTime(image, hour, minute, second, ns);
  ShiftOraDateTime(year, month, day, hour, minute, minutes, true);
  // Zone bytes are not carried over: the result starts with 7 or 11 bytes, and only an image that
  // had a zone is then cut to the size its value needs.
  out.assign(image.size() < 8 ? 7 : 11, 0);
  SetOraDate(out, year, month, day);
  SetOraTime(out, hour, minute, second, ns);
  if (image.size() >= 13) out.resize(static_cast<size_t>(GetOraDateTimeSize(out, OCI_DTYPE_TIMESTAMP)));
}

void ShiftTimeStampByZone(TBytes& out, const TBytes& image, const TZoneValue& zone,
                          int extraMinutes) {
  int minutes = extraMinutes;
  if (zone.RegionIndex < 0) {
    int year, month, day, hour, minute, second;
    uint32_t ns;
    GetOraDate(image, year, month, day);
    GetOraTime(image, hour, minute, second, ns);
    minutes += zone.RegionIndex == -1
                   ? zone.Minutes
                   : ZoneOffsetMinutesAt(zone, year, month, day, hour, minute, second);
  } else {
    int hour, minute;
    GetRegionOffsetAt(image, zone.RegionIndex, hour, minute);
    minutes += hour * 60 + minute;
  }
  ShiftTimeStampImage(out, image, minutes);
}

void TimeStampTZToLocalImage(TBytes& out, const TBytes& image) {
  if (image.size() < 13) {
    out = image;
    return;
  }
  // Bit 0x40 says the fields already hold the zone's own time, so only the zone bytes are cut off.
  if (image[11] & 0x40) {
    out.assign(image.begin(), image.begin() + 11);
    return;
  }
  // Hour is stored plus 20 and minute plus 60, so 22 and 90 mean 150 minutes.
  const int hour = image[11] - 20, minute = image[12] - 60;
  ShiftTimeStampImage(out, image, hour * 60 + minute);
}

void TimeStampTZToWireImage(TBytes& out, const TBytes& image, bool convert) {
  if (!convert || image.size() < 13) {
    out = image;
    return;
  }
  out = image;
  int hour = 0, minute = 0;
  if ((image[11] & 0x80) == 0) {
    hour = image[11] - 20;
    minute = image[12] - 60;
    // The mark is set even when the offset is zero and nothing moves. An hour byte of 22 becomes
    // 0x56, and masking with 0x3F gives 22 back.
    out[11] = static_cast<uint8_t>(image[11] | 0x40);
  } else {
    const int index = FindTimeZoneRegion(image[11], image[12]);
    if (index >= 0) GetRegionOffsetAt(image, index, hour, minute);
    // These two bits lie outside the region id, so the region can still be found; bit 0x02 tells
    // TimeStampTZFromWireImage to mask them off.
    out[12] = static_cast<uint8_t>(image[12] | 3);
  }
  if (hour == 0 && minute == 0) return;
  TBytes shifted;
  // Leaving the zone bytes off makes the shifted image eleven bytes long, so copying it back keeps
  // bytes 11 and 12 of out as set above.
  TBytes head(image.begin(), image.begin() + 11);
  ShiftTimeStampImage(shifted, head, hour * 60 + minute);
  shifted.resize(11, 0);
  std::copy(shifted.begin(), shifted.end(), out.begin());
}

void TimeStampTZFromWireImage(TBytes& out, const TBytes& image) {
  out = image;
  if (image.size() < 13) return;
  if (image[11] & 0x80) {
    // Byte 12 is the high half of the code. 0x81 with 0x0B gives 0x0881, the same as 0x81 with
    // 0x08.
    const uint16_t code =
        (image[12] & 0x02) ? static_cast<uint16_t>(((image[12] & 0xFC) << 8) + image[11])
                           : static_cast<uint16_t>((image[12] << 8) + image[11]);
    const int index = FindRegionCode(code);
    if (index >= 0) {
      out[11] = static_cast<uint8_t>(oratz::kTzRegionCodes[index].StdHour + 20);
      out[12] = static_cast<uint8_t>(oratz::kTzRegionCodes[index].StdMinute + 60);
    }
    return;
  }
  if (image[11] & 0x40) {
    out[11] = static_cast<uint8_t>(image[11] & 0x3F);
    const int hour = (image[11] & 0x3F) - 20, minute = image[12] - 60;
    if (hour == 0 && minute == 0) return;
    TBytes shifted;
    TBytes head(image.begin(), image.begin() + 11);
    // The minus sign undoes the shift made for the wire: at +2:30 the fields go back 150 minutes.
    ShiftTimeStampImage(shifted, head, -(hour * 60 + minute));
    shifted.resize(11, 0);
    std::copy(shifted.begin(), shifted.end(), out.begin());
  }
}

}  // namespace kw
