// The module's time-of-day data types (251 and 252) and their text
// conversions, registered into a converter manager.
#pragma once

#include <cstdint>

#include "conversion/KwDataTypeMap.Manager.h"

namespace kw {

inline constexpr uint16_t dtPyTime = 251;     // TPyTimeRec
inline constexpr uint16_t dtPySQLTime = 252;  // TSQLTimeStamp; Fractions in microseconds

// A time of day: Fractions in microseconds.
struct TPyTimeRec {
  uint16_t Hour, Minute, Second;
  uint32_t Fractions;
};

class TPythonDataConverters {
 public:
  static TConvertStatus TextToPyTime(TConvertInfo& info, TDataTypeCode, TDataTypeCode);
  static TConvertStatus TextToPySQLTime(TConvertInfo& info, TDataTypeCode, TDataTypeCode);
  static TConvertStatus WideTextToPySQLTime(TConvertInfo& info, TDataTypeCode, TDataTypeCode);
  static TConvertStatus PyTimeToText(TConvertInfo& info, TDataTypeCode, TDataTypeCode);
  static TConvertStatus PySQLTimeToText(TConvertInfo& info, TDataTypeCode, TDataTypeCode);
  static TConvertStatus PySQLTimeToWideText(TConvertInfo& info, TDataTypeCode, TDataTypeCode);
};

class TPythonConverterManager {
 public:
  // Registers the six conversions (raises "List does not allow duplicates"
  // when they are registered already).
  static void RegisterConverters(TConverterManager& manager);
};

}  // namespace kw
