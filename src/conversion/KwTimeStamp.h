// SQL time stamps: the broken-down records of data types 24 and 25, their
// tests, comparisons, conversions to and from date-time values, parsing and
// formatting. Fractions count milliseconds (0..999) throughout.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "base/KwDateUtils.h"
#include "base/KwErrors.h"
#include "base/KwFormatSettings.h"
#include "memdata/MemData.TimeStampServices.h"

namespace kw {

// Year, Month, Day, Hour, Minute, Second (uint16 each), Fractions (uint32).
using TSQLTimeStamp = TSQLTimeStampImage;

// TSQLTimeStamp followed by the zone: the offset in minutes is
// TimeZoneHour * 60 + TimeZoneMinute for a zone hour of 0 or more and
// TimeZoneHour * 60 - TimeZoneMinute for a negative one.
struct TSQLTimeStampOffset {
  uint16_t Year, Month, Day, Hour, Minute, Second;
  uint32_t Fractions;
  int16_t TimeZoneHour, TimeZoneMinute;
};
static_assert(sizeof(TSQLTimeStampOffset) == 20);

// Digits of the fraction that every parser keeps: milliseconds.
inline constexpr int kSQLTimeStampFractionDigits = 3;

TSQLTimeStamp OffsetStamp(const TSQLTimeStampOffset& v);  // the first seven fields
TSQLTimeStampOffset WithZone(const TSQLTimeStamp& v, int16_t zoneHour, int16_t zoneMinute);
int ZoneOffsetMinutes(const TSQLTimeStampOffset& v);
TSQLTimeStampOffsetImage ToImage(const TSQLTimeStampOffset& v);
TSQLTimeStampOffset FromImage(const TSQLTimeStampOffsetImage& v);

bool IsSQLTimeStampBlank(const TSQLTimeStamp& v);
bool IsSQLTimeStampOffsetBlank(const TSQLTimeStampOffset& v);

// SQLTimeStampCompare (-1, 0, 1) comes with the record store's image types.
TSQLTimeStamp SQLTimeStampOffsetToUTC(const TSQLTimeStampOffset& v);
// The first non-zero field difference of the two instants in UTC, or 0.
int SQLTimeStampOffsetCompareUTC(const TSQLTimeStampOffset& a, const TSQLTimeStampOffset& b);

bool IsSQLTimeStampValid(const TSQLTimeStamp& v);
bool IsSQLTimeStampOffsetValid(const TSQLTimeStampOffset& v);
// Raise EConvertError for an impossible date or time (blank parts pass).
void ValidateSQLTimeStamp(const TSQLTimeStamp& v);
void ValidateSQLTimeStampOffset(const TSQLTimeStampOffset& v);

TSQLTimeStamp DateTimeToSQLTimeStamp(TDateTime value);
// 0 for the blank value; EConvertError for an impossible date or time
// (Fractions of 1000 or more included).
TDateTime SQLTimeStampToDateTime(const TSQLTimeStamp& v);
// The zone is the process's local offset (at the value's date).
TSQLTimeStampOffset DateTimeToSQLTimeStampOffset(TDateTime value);
TSQLTimeStampOffset MakeSQLTimeStampOffset(TDateTime value, int16_t zoneHour, int16_t zoneMinute);

// Parsing. An empty text gives false and leaves Value alone (TryStr forms);
// a failed parse or check leaves Value blank. Fraction digits after the
// seconds are read as a decimal fraction of fractionDigits digits.
bool TryStrToSQLTimeStamp(std::string_view text, TSQLTimeStamp& value,
                          int fractionDigits = kSQLTimeStampFractionDigits);
bool TryStrToSQLTimeStampFmt(std::string_view text, TSQLTimeStamp& value,
                             const TFormatSettings& settings,
                             int fractionDigits = kSQLTimeStampFractionDigits);
// TryStrToSQLTimeStampFmt without the empty-text shortcut.
bool TryStrToSQLTimeStampWithSettings(std::string_view text, TSQLTimeStamp& value,
                                      const TFormatSettings& settings,
                                      int fractionDigits = kSQLTimeStampFractionDigits);
// EConvertError "Could not parse SQL TimeStamp string".
TSQLTimeStamp StrToSQLTimeStamp(std::string_view text,
                                int fractionDigits = kSQLTimeStampFractionDigits);
// "date time [blanks] +hh:mm"; without a zone part the zone is +00:00.
bool TryStrToSQLTimeStampOffset(std::string_view text, TSQLTimeStampOffset& value,
                                int fractionDigits = kSQLTimeStampFractionDigits);
// EConvertError "Could not parse SQL TimeStamp Offset string".
void StrToSQLTimeStampOffset(TSQLTimeStampOffset& value, std::string_view text,
                             int fractionDigits = kSQLTimeStampFractionDigits);
// The fraction digits that follow the seconds of a date-time text, as a
// fraction of fractionDigits digits (extra digits are cut); 0 when none.
uint32_t ExtractSQLTimeStampFractions(std::string_view text, const TFormatSettings& settings,
                                      int fractionDigits = kSQLTimeStampFractionDigits);

// Writes the stamp by the date/time format letters (empty format: "C").
// "z".."zzzzzzz" write the fraction as a decimal fraction of n digits.
std::string SQLTimeStampToStr(std::string_view format, const TSQLTimeStamp& ts,
                              const TFormatSettings& settings);
std::string SQLTimeStampToStr(std::string_view format, const TSQLTimeStamp& ts);

}  // namespace kw
