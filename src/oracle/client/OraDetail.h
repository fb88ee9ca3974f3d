// Small helpers of the Oracle client binding that the base library does not
// offer yet: Gregorian calendar arithmetic, local time-zone offsets, powers
// of ten and UTF-8/UTF-16 conversion.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>

namespace kw::ora_detail {

// Gregorian calendar (proleptic, astronomical years).
bool IsLeapYear(int year);
int DaysInMonthOf(int year, int month);  // 0 for a month outside 1..12
// Days since 1899-12-30 of a date; years below 1 or impossible dates raise
// EConvertError "%d-%d-%d is not a valid date specification".
int64_t EncodeDate(int year, int month, int day);
// The inverse of EncodeDate for any day number.
void DecodeDate(int64_t days, int& year, int& month, int& day);
// 1 = Sunday .. 7 = Saturday.
int DayOfWeek(int64_t days);

// The process's offset of local time from UTC, in minutes east of UTC,
// now and at a given UTC instant (seconds since 1970).
int GetUtcOffsetMinutes();
int UtcOffsetMinutesAt(int64_t unixSeconds);

// 10^n as a double: exact from a table up to 18, by repeated
// multiplication with 10^18 above.
double PowerOfTen(int n);

std::u16string Utf8ToUtf16(const std::string& text);
std::string Utf16ToUtf8(const std::u16string& text);

}  // namespace kw::ora_detail
