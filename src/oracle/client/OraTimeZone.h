// Time-zone regions of TIMESTAMP WITH TIME ZONE images, and the wire forms
// of time stamps with a zone.
#pragma once

#include <cstdint>
#include <vector>

#include "base/KwBytes.h"

namespace kw {

// A zone: a named region (RegionIndex 0.. with Minutes 0), a fixed offset
// (RegionIndex -1, Minutes east of UTC), or the process's local zone
// (RegionIndex kLocalZone).
struct TZoneValue {
  static constexpr int kLocalZone = -2;
  int RegionIndex = kLocalZone;
  int Minutes = 0;
};

int TimeZoneRegionCount();
// Region id, name and transitions of a region index.
int TimeZoneRegionId(int regionIndex);
const char* TimeZoneRegionName(int regionIndex);
int TimeZoneRegionEntryCount(int regionIndex);

// Index of the region whose id the two zone bytes hold, or -1.
int FindTimeZoneRegion(uint8_t byte11, uint8_t byte12);
// The region's offset at the image's instant (bytes 0-6 as UTC).
void GetRegionOffsetAt(const TBytes& image, int regionIndex, int& hour, int& minute);
// The region's offset in minutes at a UTC date and time.
int RegionOffsetMinutesAt(int regionIndex, int year, int month, int day, int hour, int minute,
                          int second);
// Index in the region-code table, or -1.
int FindRegionCode(uint16_t code);
int RegionCodeCount();

TZoneValue DecodeSessionTimeZone(const TBytes& bytes);
// The zone's offset in minutes at a UTC instant (seconds since 1970 for the
// local zone; the broken-down date for a region).
int ZoneOffsetMinutesAt(const TZoneValue& zone, int year, int month, int day, int hour,
                        int minute, int second);

void ShiftTimeStampImage(TBytes& out, const TBytes& image, int minutes);
void ShiftTimeStampByZone(TBytes& out, const TBytes& image, const TZoneValue& zone,
                          int extraMinutes);
void TimeStampTZToLocalImage(TBytes& out, const TBytes& image);
void TimeStampTZToWireImage(TBytes& out, const TBytes& image, bool convert);
void TimeStampTZFromWireImage(TBytes& out, const TBytes& image);

}  // namespace kw
