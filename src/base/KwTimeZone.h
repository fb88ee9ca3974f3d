// Local time zone, date-time sums and millisecond ticks. Local time and UTC
// are converted with the zone rules in force at the date being converted.
#pragma once

#include <cstdint>

#include "base/KwDateUtils.h"

namespace kw {

// The local zone's offset from UTC now, in seconds, east positive.
int32_t GetLocalTimeOffsetSeconds();
// The same in whole minutes (seconds / 60, toward zero).
int32_t GetUtcOffsetMinutes();

// The local zone's offset (seconds, east positive) in force at the UTC
// instant utcValue, or at the local time localValue. Values the calendar
// cannot hold fall back to the offset in force now.
int32_t LocalOffsetSecondsAtUtc(TDateTime utcValue);
int32_t LocalOffsetSecondsAtLocal(TDateTime localValue);

// Sum of a date-time A and a signed duration B (days), keeping the split
// rule for negative values.
TDateTime AddDateTime(TDateTime a, TDateTime b);
// AddDateTime, but never below 0001-01-01's last moment (-693593.99999999).
TDateTime AddDateTimeClamped(TDateTime a, TDateTime b);
inline constexpr TDateTime MinClampedDateTime = -693593.99999999;

// A UTC value as local time, and a local value as UTC, each with the offset
// in force at that date.
TDateTime UtcToLocalDateTime(TDateTime value);
TDateTime LocalToUtcDateTime(TDateTime value);

// Milliseconds of the wall clock: seconds * 1000 + microseconds / 1000.
int64_t GetTickCountMs();
// Finish - Start modulo 2^32 (correct across one wrap).
inline uint32_t TickInterval(uint32_t start, uint32_t finish) { return finish - start; }
inline int64_t TickInterval64(int64_t start, int64_t finish) { return finish - start; }

}  // namespace kw
