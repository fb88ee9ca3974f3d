/*
 * Converts between calendar fields, day-fraction doubles and millisecond time stamps. Encoding
 * checks the fields, turns the date into a day number and shifts it by DateDelta; ComposeDateTime
 * then joins the time to it. Decoding goes through DateTimeToTimeStamp, which rounds and checks
 * the range, so date, time and weekday agree on the same millisecond. The Try encoders return
 * false for bad fields, while the plain encoders and the decoders throw EConvertError.
 */
#include "base/KwDateUtils.h"

#include <cmath>
#include <ctime>

#include "base/KwErrors.h"
#include "base/KwFormat.h"

namespace kw {

namespace {

constexpr const char* kInvalidDateEncode = "Invalid argument to date encode";
constexpr const char* kInvalidTimeEncode = "Invalid argument to time encode";
constexpr const char* kInvalidTimeStamp = "'%d.%d' is not a valid timestamp";
constexpr const char* kInvalidDateTimeValue = "Invalid date-time value: %g";

constexpr int32_t kMaxDayNumber = 3652059;  // 9999-12-31

// Days before each month, common years first, leap years second. The zero at index 0 is filler so
// that months index as 1 to 12.
constexpr int kDaysBeforeMonth[2][13] = {
    {0, 0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334},
    {0, 0, 31, 60, 91, 121, 152, 182, 213, 244, 274, 305, 335}};

// Day number (0001-01-01 = 1) of a valid date.
int32_t DayNumber(int year, int month, int day) {
  const int y = year - 1;
  // For 1899-12-30, y is 1898: 692770 + 474 - 18 + 4 + 334 + 30 = 693594, which is DateDelta.
  return y * 365 + y / 4 - y / 100 + y / 400 + kDaysBeforeMonth[IsLeapYear(year)][month] + day;
}

void DayNumberToDate(int32_t dayNumber, int& year, int& month, int& day) {
  int32_t d = dayNumber - 1;
  const int32_t n400 = d / 146097;
  d %= 146097;
  int32_t n100 = d / 36524;
  // The last day of a 400-year cycle would count as a fifth century, and the last day of a leap
  // year as a fifth year below; both are held at 3. Day 146097 has d = 146096, hits both, and ends
  // as 0400-12-31.
  if (n100 == 4) n100 = 3;
  d -= n100 * 36524;
  const int32_t n4 = d / 1461;
  d %= 1461;
  int32_t n1 = d / 365;
  if (n1 == 4) n1 = 3;
  d -= n1 * 365;
  year = static_cast<int>(n400 * 400 + n100 * 100 + n4 * 4 + n1 + 1);
  const int leap = IsLeapYear(year) ? 1 : 0;
  month = 12;
  while (kDaysBeforeMonth[leap][month] > d) --month;
  day = static_cast<int>(d - kDaysBeforeMonth[leap][month] + 1);
}

bool ValidTimeStamp(const TTimeStamp& ts) {
  return ts.Time >= 0 && ts.Time < MSecsPerDay && ts.Date > 0;
}

void CheckTimeStamp(const TTimeStamp& ts) {
  if (!ValidTimeStamp(ts)) {
    throw EConvertError(Format(kInvalidTimeStamp, {ts.Date, ts.Time}));
  }
}

}  // namespace

bool IsLeapYear(int year) {
  return (year % 4 == 0) && (year % 100 != 0 || year % 400 == 0);
}

int DaysInMonth(int year, int month) {
  static constexpr int kDays[13] = {0, 31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (month < 1 || month > 12) return 0;
  return (month == 2 && IsLeapYear(year)) ? 29 : kDays[month];
}

TDateTime ComposeDateTime(TDateTime date, TDateTime time) {
  // Date -1 with time 0.25 gives -1.25; adding would give -0.75, which decodes as 18:00 on
  // 1899-12-30.
  return date >= 0 ? date + time : date - time;
}

bool TryEncodeDate(int year, int month, int day, TDateTime& value) {
  // DayNumber indexes its table by month without a check, so this test has to come first. value is
  // written only on success.
  if (year < 1 || year > 9999 || month < 1 || month > 12 || day < 1 ||
      day > DaysInMonth(year, month)) {
    return false;
  }
  value = static_cast<TDateTime>(DayNumber(year, month, day) - DateDelta);
  return true;
}

bool TryEncodeTime(int hour, int minute, int second, int msec, TDateTime& value) {
  if (hour < 0 || hour > 23 || minute < 0 || minute > 59 || second < 0 || second > 59 ||
      msec < 0 || msec > 999) {
    return false;
  }
  // The sum is at most 86399999, so it fits an int and the fraction stays below 1. 06:00 gives
  // 21600000 / 86400000 = 0.25.
  value = static_cast<TDateTime>(hour * 3600000 + minute * 60000 + second * 1000 + msec) /
          MSecsPerDay;
  return true;
}

TDateTime EncodeDate(int year, int month, int day) {
  TDateTime value;
  if (!TryEncodeDate(year, month, day, value)) throw EConvertError(kInvalidDateEncode);
  return value;
}

TDateTime EncodeTime(int hour, int minute, int second, int msec) {
  TDateTime value;
  if (!TryEncodeTime(hour, minute, second, msec, value)) throw EConvertError(kInvalidTimeEncode);
  return value;
}

TDateTime EncodeDateTime(int year, int month, int day, int hour, int minute, int second,
                         int msec) {
  return ComposeDateTime(EncodeDate(year, month, day), EncodeTime(hour, minute, second, msec));
}

TTimeStamp DateTimeToTimeStamp(TDateTime value) {
  // A coarse test that keeps the later cast to int32_t in range. The slack below is needed because
  // times on 0001-01-01 lie under MinDateTime: its noon is -693593.5. The exact test follows the
  // rounding.
  if (!std::isfinite(value) || value < MinDateTime - 1 || value > MaxDateTime + 1) {
    throw EConvertError(Format(kInvalidDateTimeValue, {value}));
  }
  double days = std::trunc(value);
  const double frac = std::fabs(value - days);
  int64_t ms = std::llround(frac * MSecsPerDay);
  if (ms >= MSecsPerDay) {  // rounded up to the next midnight
    ms -= MSecsPerDay;
    days += 1;
  }
  TTimeStamp ts{static_cast<int32_t>(ms), static_cast<int32_t>(days) + DateDelta};
  if (ts.Date < 1 || ts.Date > kMaxDayNumber) {
    throw EConvertError(Format(kInvalidDateTimeValue, {value}));
  }
  return ts;
}

TDateTime TimeStampToDateTime(const TTimeStamp& ts) {
  CheckTimeStamp(ts);
  return ComposeDateTime(static_cast<TDateTime>(ts.Date - DateDelta),
                         static_cast<TDateTime>(ts.Time) / MSecsPerDay);
}

double TimeStampToMSecs(const TTimeStamp& ts) {
  CheckTimeStamp(ts);
  // The cast makes the product a double; in int32_t it would overflow from day 25 on.
  return static_cast<double>(ts.Date) * MSecsPerDay + ts.Time;
}

TTimeStamp MSecsToTimeStamp(double msecs) {
  // Day 1 is the first day, so the smallest value accepted is 86400000. A fraction of a
  // millisecond is dropped, not rounded.
  if (!std::isfinite(msecs) || msecs < MSecsPerDay ||
      msecs >= (static_cast<double>(kMaxDayNumber) + 1) * MSecsPerDay) {
    throw EConvertError(Format(kInvalidDateTimeValue, {msecs}));
  }
  const int64_t total = static_cast<int64_t>(msecs);
  return TTimeStamp{static_cast<int32_t>(total % MSecsPerDay),
                    static_cast<int32_t>(total / MSecsPerDay)};
}

void DecodeDateFully(TDateTime value, int& year, int& month, int& day, int& dayOfWeek) {
  const TTimeStamp ts = DateTimeToTimeStamp(value);
  DayNumberToDate(ts.Date, year, month, day);
  // Day 1, 0001-01-01, is a Monday: 1 % 7 + 1 = 2.
  dayOfWeek = ts.Date % 7 + 1;
}

void DecodeDate(TDateTime value, int& year, int& month, int& day) {
  int dow;
  DecodeDateFully(value, year, month, day, dow);
}

void DecodeTime(TDateTime value, int& hour, int& minute, int& second, int& msec) {
  int32_t t = DateTimeToTimeStamp(value).Time;
  msec = t % 1000;
  t /= 1000;
  second = t % 60;
  t /= 60;
  minute = t % 60;
  hour = t / 60;
}

void DecodeDateTime(TDateTime value, int& year, int& month, int& day, int& hour, int& minute,
                    int& second, int& msec) {
  DecodeDate(value, year, month, day);
  DecodeTime(value, hour, minute, second, msec);
}

int DayOfWeek(TDateTime value) { return DateTimeToTimeStamp(value).Date % 7 + 1; }

TDateTime Now() {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  tm local{};
  localtime_r(&now.tv_sec, &local);
  // A leap second can give tm_sec 60, which EncodeTime would reject, so it is held at 59.
  return EncodeDateTime(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour,
                        local.tm_min, local.tm_sec > 59 ? 59 : local.tm_sec,
                        static_cast<int>(now.tv_nsec / 1000000));
}

}  // namespace kw
