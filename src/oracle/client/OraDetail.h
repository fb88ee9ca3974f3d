// Gregorian calendar arithmetic on whole day numbers for any year (the
// date-time images carry years from -4712 on, shifted by 4000-year steps).
#pragma once

#include <cstdint>
#include <ctime>
#include <string>

#include "base/KwDateUtils.h"

namespace kw::ora_detail {

// Gregorian calendar (proleptic, astronomical years); day numbers since
// 1970-01-01 are base/KwDateUtils' DaysFromCivil and CivilFromDays.
bool IsLeapYear(int year);
int DaysInMonthOf(int year, int month);  // 0 for a month outside 1..12
// Days since 1899-12-30 of a date; years below 1 or impossible dates raise
// EConvertError naming the year, month and day.
int64_t EncodeDate(int year, int month, int day);
// The inverse of EncodeDate for any day number.
void DecodeDate(int64_t days, int& year, int& month, int& day);
// 1 = Sunday .. 7 = Saturday.
int DayOfWeek(int64_t days);

}  // namespace kw::ora_detail
