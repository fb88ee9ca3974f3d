/*
 * Finds the local zone's offset for a given moment through the C library and applies it to
 * day-based date-times. Both conversions look up the offset for their value, turn seconds into a
 * fraction of a day and add it through AddDateTimeClamped. Values that raise EConvertError use the
 * present offset instead.
 */
#include "base/KwTimeZone.h"

#include <sys/time.h>

#include <cerrno>
#include <cmath>
#include <ctime>

#include "base/KwErrors.h"

namespace kw {

namespace {

constexpr int64_t kUnixEpochDay = 719163;  // day number of 1970-01-01

int32_t OffsetAt(time_t t) {
  tm local{};
  if (localtime_r(&t, &local) == nullptr) return 0;
  return static_cast<int32_t>(local.tm_gmtoff);
}

}  // namespace

int32_t GetLocalTimeOffsetSeconds() { return OffsetAt(time(nullptr)); }

int32_t GetUtcOffsetMinutes() { return GetLocalTimeOffsetSeconds() / 60; }

int32_t LocalOffsetSecondsAtUtc(TDateTime utcValue) {
  try {
    const TTimeStamp ts = DateTimeToTimeStamp(utcValue);
    // Day 719164 with 3600000 ms gives 1 * 86400 + 3600 = 90000 seconds after the epoch.
    const time_t t = static_cast<time_t>((ts.Date - kUnixEpochDay) * 86400 + ts.Time / 1000);
    return OffsetAt(t);
  } catch (const EConvertError&) {
    return GetLocalTimeOffsetSeconds();
  }
}

int32_t LocalOffsetSecondsAtLocal(TDateTime localValue) {
  try {
    int y, m, d, h, n, s, ms;
    DecodeDateTime(localValue, y, m, d, h, n, s, ms);
    tm local{};
    local.tm_year = y - 1900;
    local.tm_mon = m - 1;
    local.tm_mday = d;
    local.tm_hour = h;
    local.tm_min = n;
    local.tm_sec = s;
    // A negative value lets mktime work out whether daylight saving applies; it then fills in
    // tm_gmtoff, read below.
    local.tm_isdst = -1;
    errno = 0;
    const time_t t = mktime(&local);
    // -1 is also the valid time one second before the epoch, so only errno tells a failure apart.
    if (t == static_cast<time_t>(-1) && errno != 0) return GetLocalTimeOffsetSeconds();
    return static_cast<int32_t>(local.tm_gmtoff);
  } catch (const EConvertError&) {
    return GetLocalTimeOffsetSeconds();
  }
}

// Below zero the fraction still counts forward from the start of the day, so -1.25 is day -1 at
// 06:00. Adding -0.5 gives day -1 and fraction -0.25, which borrows a day to become day -2 and
// 0.75, returned as -2.75. Plain addition would give -1.75, the wrong moment.
TDateTime AddDateTime(TDateTime a, TDateTime b) {
  double dayA = std::trunc(a);
  const double fracA = std::fabs(a - dayA);
  const double dayB = std::trunc(b);
  const double fracB = b - dayB;
  double day = dayA + dayB;
  double frac = fracA + fracB;
  if (frac < 0) {
    day -= 1;
    frac += 1;
  } else if (frac >= 1) {
    day += 1;
    frac -= 1;
  }
  return day >= 0 ? day + frac : day - frac;
}

TDateTime AddDateTimeClamped(TDateTime a, TDateTime b) {
  const TDateTime r = AddDateTime(a, b);
  return r < MinClampedDateTime ? MinClampedDateTime : r;
}

TDateTime UtcToLocalDateTime(TDateTime value) {
  return AddDateTimeClamped(value, LocalOffsetSecondsAtUtc(value) / 86400.0);
}

TDateTime LocalToUtcDateTime(TDateTime value) {
  // The offset is looked up by local time here, since the UTC value is not known yet.
  return AddDateTimeClamped(value, -LocalOffsetSecondsAtLocal(value) / 86400.0);
}

// Follows the wall clock, so a clock adjustment can make a later value smaller than an earlier
// one.
int64_t GetTickCountMs() {
  timeval tv{};
  gettimeofday(&tv, nullptr);
  return static_cast<int64_t>(tv.tv_sec) * 1000 + tv.tv_usec / 1000;
}

}  // namespace kw
