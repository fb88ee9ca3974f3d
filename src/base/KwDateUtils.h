// Calendar arithmetic, time stamps, and date/time text under a
// TFormatSettings. Date-time values are days since 1899-12-30 with the time
// of day as the fraction; below 0 the date is trunc(value) and the time is
// abs(frac(value)), so -1.25 is 1899-12-29 06:00.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "base/KwFormatSettings.h"

namespace kw {

using TDateTime = double;

// Milliseconds since midnight and a day number with 0001-01-01 = day 1.
struct TTimeStamp {
  int32_t Time;
  int32_t Date;
};

inline constexpr int32_t DateDelta = 693594;  // day number of 1899-12-30
inline constexpr int32_t MSecsPerDay = 86400000;
inline constexpr int32_t SecsPerDay = 86400;
inline constexpr int32_t MinsPerDay = 1440;
inline constexpr int32_t HoursPerDay = 24;
// 0001-01-01 00:00 and 9999-12-31 23:59:59.999 as date-time values.
inline constexpr TDateTime MinDateTime = -693593.0;
inline constexpr TDateTime MaxDateTime = 2958465.99999999;

bool IsLeapYear(int year);
// Days since 1970-01-01 of a date of the proleptic Gregorian calendar
// (astronomical years, any range), and the date of such a day number.
inline int64_t DaysFromCivil(int64_t y, int m, int d) {
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const int64_t yoe = y - era * 400;
  const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

inline void CivilFromDays(int64_t days, int64_t& y, int& m, int& d) {
  const int64_t z = days + 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const int64_t doe = z - era * 146097;
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const int64_t mp = (5 * doy + 2) / 153;
  d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  y = yoe + era * 400 + (m <= 2);
}

// Days of Month in Year (1..12); 0 for a month outside 1..12.
int DaysInMonth(int year, int month);

// Composes a date part and a time fraction by the split rule: the time is
// added to a date of 0 or more and subtracted from a negative date.
TDateTime ComposeDateTime(TDateTime date, TDateTime time);

bool TryEncodeDate(int year, int month, int day, TDateTime& value);
bool TryEncodeTime(int hour, int minute, int second, int msec, TDateTime& value);
// Raise EConvertError for impossible values.
TDateTime EncodeDate(int year, int month, int day);
TDateTime EncodeTime(int hour, int minute, int second, int msec);
TDateTime EncodeDateTime(int year, int month, int day, int hour, int minute, int second,
                         int msec);

// Decoders raise EConvertError for values outside 0001-01-01..9999-12-31
// (and for NaN or infinities). DayOfWeek: 1 = Sunday .. 7 = Saturday.
void DecodeDate(TDateTime value, int& year, int& month, int& day);
void DecodeDateFully(TDateTime value, int& year, int& month, int& day, int& dayOfWeek);
void DecodeTime(TDateTime value, int& hour, int& minute, int& second, int& msec);
void DecodeDateTime(TDateTime value, int& year, int& month, int& day, int& hour, int& minute,
                    int& second, int& msec);
int DayOfWeek(TDateTime value);

// Time stamps. DateTimeToTimeStamp rounds to the millisecond and raises
// EConvertError outside the supported range; TimeStampToDateTime and
// TimeStampToMSecs raise EConvertError "'%d.%d' is not a valid timestamp"
// (date, time) for a negative or too large time or a date of 0 or less.
TTimeStamp DateTimeToTimeStamp(TDateTime value);
TDateTime TimeStampToDateTime(const TTimeStamp& ts);
double TimeStampToMSecs(const TTimeStamp& ts);  // Date * 86400000 + Time
TTimeStamp MSecsToTimeStamp(double msecs);

// The current local date and time.
TDateTime Now();

// Writes Value by the format letters c, d..dddddd, m..mmmm, yy, yyyy, h, hh,
// n, nn, s, ss, z, zzz, t, tt, am/pm, a/p, ampm, "/" (date separator), ":"
// (time separator) and quoted text; other characters are copied. An empty
// format means "c".
std::string FormatDateTime(std::string_view format, TDateTime value,
                           const TFormatSettings& settings);
std::string FormatDateTime(std::string_view format, TDateTime value);

// The platform's short forms: the short date format ("ddddd"), the long
// time format ("tt"), and both ("c": the time left out at midnight).
std::string DateToStr(TDateTime value, const TFormatSettings& settings);
std::string TimeToStr(TDateTime value, const TFormatSettings& settings);
std::string DateTimeToStr(TDateTime value, const TFormatSettings& settings);
std::string DateToStr(TDateTime value);
std::string TimeToStr(TDateTime value);
std::string DateTimeToStr(TDateTime value);

// Lenient readers: numbers separated by the date separator in the order of
// the short date format (two numbers: day and month of the current year),
// two-digit years by TwoDigitYearCenturyWindow; times h[:n[:s[.fff]]] with
// an optional AM/PM marker. Blanks around the text are ignored.
bool TryStrToDate(std::string_view text, TDateTime& value, const TFormatSettings& settings);
bool TryStrToTime(std::string_view text, TDateTime& value, const TFormatSettings& settings);
bool TryStrToDateTime(std::string_view text, TDateTime& value, const TFormatSettings& settings);
bool TryStrToDate(std::string_view text, TDateTime& value);
bool TryStrToTime(std::string_view text, TDateTime& value);
bool TryStrToDateTime(std::string_view text, TDateTime& value);

}  // namespace kw
