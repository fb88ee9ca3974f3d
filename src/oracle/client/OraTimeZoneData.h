// The built-in time-zone region tables (generated data, see
// tools/tzregions/).
#pragma once

#include <cstdint>

namespace kw::oratz {

// One offset change: the UTC instant (days since 1899-12-30) from which the
// offset (minutes east of UTC) applies.
struct TTzTransition {
  double Instant;
  int32_t Offset;
};

// A named region: its server id, its name and its transitions
// (kTzTransitions[First] .. kTzTransitions[First + LastIndex]).
struct TTzRegion {
  uint16_t RegionId;
  const char* Name;
  int32_t LastIndex;
  int32_t First;
};

// A zone code of the older wire form with the region's standard offset.
struct TTzRegionCode {
  uint16_t Code;
  int8_t StdHour;
  int8_t StdMinute;
};

extern const TTzTransition kTzTransitions[];
extern const TTzRegion kTzRegions[];
extern const TTzRegionCode kTzRegionCodes[];
extern const int kTzRegionCount;
extern const int kTzTransitionCount;
extern const int kTzRegionCodeCount;

}  // namespace kw::oratz
