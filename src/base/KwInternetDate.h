// Internet date texts: the HTTP date written in requests, and a lenient
// reader of RFC 1123, RFC 850 and asctime dates (with foreign month names)
// for HTTP responses.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/KwDateUtils.h"
#include "base/KwStrUtils.h"  // TextBefore

namespace kw {

// "Sun" .. "Sat" for days of week 1..7, "Jan" .. "Dec".
extern const std::array<const char*, 7> InternetDayNames;
extern const std::array<const char*, 12> InternetMonthNames;

// N (0..99) as two digits: 7 gives "07".
std::string TwoDigits(int n);
// "GMT" for 0 with gmtForZero, else a sign and hhmm: -330 gives "-0530".
std::string FormatZoneOffset(int32_t offsetMinutes, bool gmtForZero);
// "Sun, 06 Nov 1994 08:49:37 GMT" of a UTC value, without zone conversion.
std::string FormatHttpDate(TDateTime value);
// "Sun, 6 Nov 1994 08:49:37 +0100" of a local value, with the local zone's
// offset in force at that date.
std::string FormatInternetDate(TDateTime value, bool gmtForZero);

// Weekday of the given week of a month: dayOfWeek 0 = Sunday .. 6, week
// 1..4, or 5 and above for the last one. Raises EConvertError for
// impossible arguments.
TDateTime DateOfNthWeekday(int year, int month, int dayOfWeek, int week, int hour, int minute,
                           int second, int msec);

// 1..7 for a day name ("sun", case-insensitive), else 0.
int DayNameIndex(std::string_view s);
// 1..12 for a known month name or abbreviation in English, Spanish,
// German, Dutch, Danish or French (accents in code page 1252 or UTF-8,
// case-insensitive); 0 otherwise, and for empty text.
int MonthNumber(std::string_view s);
// Offset text (+hhmm / -hhmm) of a zone abbreviation: the RFC 822/1123
// names (UT, GMT, Z, EST, EDT, CST, CDT, MST, MDT, PST, PDT) keep their RFC
// meaning, other names take the first row of the table; "-0000" when none.
std::string ZoneOffsetText(std::string_view abbreviation);
// The zone of the first token of text ("+0530", "-05:30", "+05", "EST") as
// a fraction of a day, negative west of Greenwich; 0 when it gives none.
TDateTime ParseZoneOffset(std::string_view text);

// Reads a date and an optional time (with AM/PM in the time field) from
// text; on success text keeps what followed the time (normally the zone).
// On failure value is 0.
bool TryParseInternetDate(std::string& text, TDateTime& value);
// The date and time of text ignoring any zone; 0 when it cannot be read.
TDateTime ParseInternetDate(std::string_view text);
// The date of text converted from its zone to local time; 0 when it cannot
// be read.
TDateTime InternetDateToLocal(std::string_view text);

// Text before the first delimiter; source keeps what follows it (or the
// whole source when there is no delimiter, leaving source empty).
std::string FetchToken(std::string& source, std::string_view delimiter);
// All of s reads as a 64-bit decimal integer (optional sign).
bool IsIntegerText(std::string_view s);

}  // namespace kw
