// What the record store needs of the conversion layer's SQL time stamps:
// the two records (read here only through their byte images), their
// comparisons, and the services that the conversion layer installs at
// start-up (variant creation and reading, with and without zone; text
// rendering).
#pragma once

#include <cstdint>
#include <string>

#include "base/KwFormatSettings.h"
#include "base/KwVariant.h"

namespace kw {

// Byte image of TSQLTimeStamp: Year, Month, Day, Hour, Minute, Second
// (uint16 each) and Fractions (uint32): 16 bytes.
struct TSQLTimeStampImage {
  uint16_t Year, Month, Day, Hour, Minute, Second;
  uint32_t Fractions;
};
static_assert(sizeof(TSQLTimeStampImage) == 16);

// TSQLTimeStamp followed by TimeZoneHour and TimeZoneMinute (int16 each).
struct TSQLTimeStampOffsetImage {
  TSQLTimeStampImage TimeStamp;
  int16_t TimeZoneHour, TimeZoneMinute;
};
static_assert(sizeof(TSQLTimeStampOffsetImage) == 20);

// -1, 0 or 1, field by field from Year to Fractions.
int SQLTimeStampCompare(const TSQLTimeStampImage& a, const TSQLTimeStampImage& b);
// Both normalised to zone offset 0 first; the signed difference of the
// first differing field.
int SQLTimeStampOffsetCompare(const TSQLTimeStampOffsetImage& a, const TSQLTimeStampOffsetImage& b);

// Services of the conversion layer. Until one is installed, a call raises
// EConvertError "Cannot convert type %d" with the time-stamp type code.
struct TSQLTimeStampServices {
  void (*VarSQLTimeStampCreate)(Variant& v, const TSQLTimeStampImage& ts) = nullptr;
  TSQLTimeStampImage (*VarToSQLTimeStamp)(const Variant& v) = nullptr;
  // The same for time stamps with their zone offset (data type 25).
  void (*VarSQLTimeStampOffsetCreate)(Variant& v, const TSQLTimeStampOffsetImage& ts) = nullptr;
  bool (*VarIsSQLTimeStampOffset)(const Variant& v) = nullptr;
  TSQLTimeStampOffsetImage (*VarToSQLTimeStampOffset)(const Variant& v) = nullptr;
  std::string (*SQLTimeStampToStr)(const std::string& format, const TSQLTimeStampImage& ts,
                                   const TFormatSettings& settings) = nullptr;
};
TSQLTimeStampServices& SQLTimeStampServices();

}  // namespace kw
