// Oracle DATE, TIMESTAMP and TIMESTAMP WITH (LOCAL) TIME ZONE byte images
// and TOCIDateTime, the value that holds one.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/KwBytes.h"
#include "base/KwDateUtils.h"  // DaysInMonth (Gregorian)
#include "oracle/client/OraOCITypes.h"
#include "oracle/client/OraTimeZone.h"

namespace kw {

// Field access on an image (bytes 0-3 date, 4-6 time, 7-10 nanoseconds).
void SetOraDate(TBytes& image, int year, int month, int day);
void GetOraDate(const TBytes& image, int& year, int& month, int& day);
void SetOraTime(TBytes& image, int hour, int minute, int second, uint32_t nanoseconds);
void GetOraTime(const TBytes& image, int& hour, int& minute, int& second, uint32_t& nanoseconds);
// The significant length of an image (7, 11 or 13).
int GetOraDateTimeSize(const TBytes& image, ub4 descriptorType);
// Moves a broken-down value by minutes (forward adds). Impossible dates
// raise EConvertError.
void ShiftOraDateTime(int& year, int& month, int& day, int& hour, int& minute, int minutes,
                      bool forward);
// The process's current offset from UTC, as hour and minute with the sign.
void GetLocalTimeZoneOffset(int& hour, int& minute);

// Today's date as a format model reads it for missing fields.
struct TOraToday {
  int Year;
  int Month;
  int Day;
};
TOraToday OraTodayLocal();

class TOCIDateTime {
 public:
  explicit TOCIDateTime(ub4 descriptorType);
  virtual ~TOCIDateTime() = default;

  virtual void AllocData(size_t size);
  bool IsEmpty() const { return image_.empty(); }
  const TBytes& Image() const { return image_; }
  TBytes& Image() { return image_; }
  ub4 DescriptorType() const { return descriptorType_; }
  uint8_t Precision() const { return precision_; }
  void SetPrecision(uint8_t precision) { precision_ = precision; }

  // The session time zone that TIMESTAMP WITH LOCAL TIME ZONE values are
  // shown in (their stored bytes are UTC). Unset, it is the process's
  // local zone at the value's instant.
  void SetSessionTimeZone(const TZoneValue& zone) { sessionZone_ = zone; }
  const TZoneValue& SessionTimeZone() const { return sessionZone_; }

  void EnsureSize(bool withFraction, bool withZone);
  void SetStoredDate(int year, int month, int day);
  void GetStoredDate(int& year, int& month, int& day) const;
  void SetStoredTime(int hour, int minute, int second, uint32_t nanoseconds);
  void GetStoredTime(int& hour, int& minute, int& second, uint32_t& nanoseconds) const;

  void GetDate(int& year, int& month, int& day) const;
  void GetTime(int& hour, int& minute, int& second, uint32_t& nanoseconds) const;
  void SetDate(int year, int month, int day);
  void SetTime(int hour, int minute, int second, uint32_t nanoseconds);
  void Construct(int year, int month, int day, int hour, int minute, int second,
                 uint32_t nanoseconds, const std::string& zoneText);

  void GetTimeZoneOffset(int& hour, int& minute) const;
  void SetTimeZoneOffset(int hour, int minute);
  void GetZoneOrLocalOffset(int& hour, int& minute) const;
  void GetTimeZoneName(std::string& text) const;

  void Assign(const TOCIDateTime& source);
  int Compare(const TOCIDateTime& other) const;
  uint16_t Check() const;

  // Format models (YYYY-MM-DD HH24:MI:SS.FF TZH:TZM ...).
  void FromText(const std::string& text, const std::string& model);
  void FromText(const std::string& text, const std::string& model, const TOraToday& today);
  void ToText(std::string& text, const std::string& model, int fractionalPrecision) const;

 private:
  // Offset in minutes of the session zone at the stored UTC instant, and
  // the one that applies to a local date and time.
  int SessionOffsetAtUtc(int year, int month, int day, int hour, int minute) const;
  int SessionOffsetForLocal(int year, int month, int day, int hour, int minute) const;
  int ZoneMinutes() const;
  bool IsZoned() const;

  TBytes image_;
  uint8_t precision_ = 9;
  ub4 descriptorType_;
  TZoneValue sessionZone_;
};

}  // namespace kw
