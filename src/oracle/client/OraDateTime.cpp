/*
 * Packs and unpacks Oracle's date-time byte images and wraps one in a value that hides the zone
 * arithmetic. Free functions code the date, time and fraction bytes; the class keeps the image,
 * its descriptor type and the session zone. Values with a zone hold UTC in those bytes: the Stored
 * accessors work on them as they are, while GetDate, SetDate, GetTime, SetTime and Construct use
 * ShiftOraDateTime to go between UTC and local time. The offset comes from bytes 11 and 12 for
 * TIMESTAMP WITH TIME ZONE and from the session zone for the LOCAL kind.
 */
#include "oracle/client/OraDateTime.h"

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <typeinfo>

#include "base/KwErrors.h"
#include "base/KwFormat.h"
#include "base/KwTimeZone.h"
#include "oracle/client/OraDetail.h"

namespace kw {

namespace {

const char kNotComparable[] = "ORA-01870 the intervals or datetimes are not mutually comparable";
const char kFieldNotFound[] = "ORA-01878 specified field not found in datetime or interval";
const char kTzHour[] = "ORA-01874 time zone hour must be between -12 and 13";
const char kTzMinute[] = "ORA-01875 time zone minute must be between -59 and 59";
const char kFormatNotRecognized[] = "ORA-01821 date format not recognized";
const char kNonNumeric[] =
    "ORA-01858 a non-numeric character was found where a numeric was expected";

// The Gregorian calendar repeats every 400 years, so moving a year by 4000 keeps leap years and
// month lengths as they are.
constexpr int kYearStep = 4000;

// Reads up to two digits at pos; raises ORA-01858 when none is there.
int ReadZoneNumber(const std::string& text, size_t& pos) {
  if (pos >= text.size() || text[pos] < '0' || text[pos] > '9') throw Exception(kNonNumeric);
  int value = 0;
  for (int k = 0; k < 2 && pos < text.size() && text[pos] >= '0' && text[pos] <= '9'; ++k, ++pos)
    value = value * 10 + (text[pos] - '0');
  return value;
}

}  // namespace

// Century and year of the century are each stored plus 100: 2024 becomes 120 and 124. Both parts
// of a negative year truncate toward zero, so -44 becomes 100 and 56, which GetOraDate turns back
// into -44.
void SetOraDate(TBytes& image, int year, int month, int day) {
  if (image.size() < 4) image.resize(7, 0);
  image[0] = static_cast<uint8_t>(year / 100 + 100);
  image[1] = static_cast<uint8_t>(year % 100 + 100);
  image[2] = static_cast<uint8_t>(month);
  image[3] = static_cast<uint8_t>(day);
}

void GetOraDate(const TBytes& image, int& year, int& month, int& day) {
  if (image.size() < 4) {
    year = month = day = 0;
    return;
  }
  year = (image[0] - 100) * 100 + (image[1] - 100);
  month = image[2];
  day = image[3];
}

// Hour, minute and second are stored plus 1, so midnight is 1, 1, 1. A 7-byte image has no room
// for a fraction and nanoseconds are dropped; callers that need them grow the image first, as
// SetStoredTime does.
void SetOraTime(TBytes& image, int hour, int minute, int second, uint32_t nanoseconds) {
  if (image.size() < 7) image.resize(7, 0);
  image[4] = static_cast<uint8_t>(hour + 1);
  image[5] = static_cast<uint8_t>(minute + 1);
  image[6] = static_cast<uint8_t>(second + 1);
  if (image.size() > 7) {
    if (image.size() < 11) image.resize(11, 0);
    image[7] = static_cast<uint8_t>(nanoseconds >> 24);
    image[8] = static_cast<uint8_t>(nanoseconds >> 16);
    image[9] = static_cast<uint8_t>(nanoseconds >> 8);
    image[10] = static_cast<uint8_t>(nanoseconds);
  }
}

void GetOraTime(const TBytes& image, int& hour, int& minute, int& second, uint32_t& nanoseconds) {
  if (image.size() < 7) {
    hour = minute = second = 0;
    nanoseconds = 0;
    return;
  }
  hour = image[4] - 1;
  minute = image[5] - 1;
  second = image[6] - 1;
  nanoseconds = 0;
  if (image.size() >= 11)
    nanoseconds = (uint32_t(image[7]) << 24) | (uint32_t(image[8]) << 16) |
                  (uint32_t(image[9]) << 8) | image[10];
}

// Zone bytes count when they are set or the type requires them; otherwise a zero fraction is
// dropped and 7 bytes remain.
int GetOraDateTimeSize(const TBytes& image, ub4 descriptorType) {
  if (image.size() >= 13 &&
      (image[11] != 0 || image[12] != 0 || descriptorType == OCI_DTYPE_TIMESTAMP_TZ))
    return 13;
  if (image.size() < 11 || (image[7] == 0 && image[8] == 0 && image[9] == 0 && image[10] == 0))
    return 7;
  return 11;
}

void ShiftOraDateTime(int& year, int& month, int& day, int& hour, int& minute, int minutes,
                      bool forward) {
  int steps = 0;
  // Early years are lifted by whole 4000-year steps for the calendar functions and brought back at
  // the end: -44 is worked out as 3956.
  while (year < 1901) {
    year += kYearStep;
    ++steps;
  }
  int64_t delta = forward ? minutes : -static_cast<int64_t>(minutes);
  // A value with no month and day counts as the day before 1 January of its year; the 1440 minutes
  // taken off make up for the day lent here.
  if (month == 0 && day == 0) {
    month = 1;
    day = 1;
    delta -= 1440;
  }
  const int64_t days = ora_detail::EncodeDate(year, month, day);
  // Needs 64 bits: dates near year 9999 exceed 4 billion minutes.
  int64_t total = days * 1440 + hour * 60 + minute + delta;
  int64_t d = total / 1440, m = total % 1440;
  if (m < 0) {
    m += 1440;
    --d;
  }
  ora_detail::DecodeDate(d, year, month, day);
  hour = static_cast<int>(m / 60);
  minute = static_cast<int>(m % 60);
  year -= steps * kYearStep;
}

void GetLocalTimeZoneOffset(int& hour, int& minute) {
  const int offset = GetUtcOffsetMinutes();
  // Quotient and remainder carry the same sign: -210 gives -3 and -30, which add up again as hour
  // * 60 + minute.
  hour = offset / 60;
  minute = offset % 60;
}

TOraToday OraTodayLocal() {
  time_t now = time(nullptr);
  struct tm local {};
  localtime_r(&now, &local);
  return {local.tm_year + 1900, local.tm_mon + 1, local.tm_mday};
}

TOCIDateTime::TOCIDateTime(ub4 descriptorType) : descriptorType_(descriptorType) {}

void TOCIDateTime::AllocData(size_t size) { image_.resize(size, 0); }

void TOCIDateTime::EnsureSize(bool withFraction, bool withZone) {
  const size_t needed = withZone ? 13 : (withFraction ? 11 : 7);
  if (image_.size() < needed) AllocData(needed);
}

void TOCIDateTime::SetStoredDate(int year, int month, int day) {
  EnsureSize(false, false);
  SetOraDate(image_, year, month, day);
}

void TOCIDateTime::GetStoredDate(int& year, int& month, int& day) const {
  GetOraDate(image_, year, month, day);
}

void TOCIDateTime::SetStoredTime(int hour, int minute, int second, uint32_t nanoseconds) {
  // The fraction bytes must exist before SetOraTime runs, as it skips them on a 7-byte image. The
  // trim below drops them again when they are zero, unless zone bytes that count follow them.
  EnsureSize(nanoseconds != 0, false);
  SetOraTime(image_, hour, minute, second, nanoseconds);
  const size_t significant = static_cast<size_t>(GetOraDateTimeSize(image_, descriptorType_));
  if (significant < image_.size()) image_.resize(significant);
}

void TOCIDateTime::GetStoredTime(int& hour, int& minute, int& second,
                                 uint32_t& nanoseconds) const {
  GetOraTime(image_, hour, minute, second, nanoseconds);
}

int TOCIDateTime::ZoneMinutes() const {
  int hour, minute;
  GetTimeZoneOffset(hour, minute);
  return hour * 60 + minute;
}

int TOCIDateTime::SessionOffsetAtUtc(int year, int month, int day, int hour, int minute) const {
  return ZoneOffsetMinutesAt(sessionZone_, year, month, day, hour, minute, 0);
}

int TOCIDateTime::SessionOffsetForLocal(int year, int month, int day, int hour,
                                        int minute) const {
  // The offset at the UTC instant that shows as this local time: guess with
  // the offset at the local time read as UTC, then correct once.
  int guess = SessionOffsetAtUtc(year, month, day, hour, minute);
  int y = year, mo = month, d = day, h = hour, mi = minute;
  // Take local 03:30 on 10 March 2024 in US Eastern time. Read as UTC it lies before the change to
  // daylight time at 07:00 UTC, so the guess is -300. Taking that away gives 08:30 UTC, past the
  // change, and the second lookup returns -240.
  ShiftOraDateTime(y, mo, d, h, mi, guess, false);
  return SessionOffsetAtUtc(y, mo, d, h, mi);
}

void TOCIDateTime::GetDate(int& year, int& month, int& day) const {
  int hour, minute, second;
  uint32_t ns;
  GetStoredDate(year, month, day);
  if (IsEmpty()) return;
  // The time is needed although just the date is returned, because the shift can cross midnight:
  // 23:30 UTC at +01:00 is the next day.
  GetStoredTime(hour, minute, second, ns);
  int shift = 0;
  if (descriptorType_ == OCI_DTYPE_TIMESTAMP_TZ) shift = ZoneMinutes();
  else if (descriptorType_ == OCI_DTYPE_TIMESTAMP_LTZ)
    shift = SessionOffsetAtUtc(year, month, day, hour, minute);
  if (shift != 0) ShiftOraDateTime(year, month, day, hour, minute, shift, true);
}

void TOCIDateTime::GetTime(int& hour, int& minute, int& second, uint32_t& nanoseconds) const {
  int year, month, day;
  GetStoredDate(year, month, day);
  GetStoredTime(hour, minute, second, nanoseconds);
  if (IsEmpty()) return;
  int shift = 0;
  if (descriptorType_ == OCI_DTYPE_TIMESTAMP_TZ) shift = ZoneMinutes();
  else if (descriptorType_ == OCI_DTYPE_TIMESTAMP_LTZ)
    shift = SessionOffsetAtUtc(year, month, day, hour, minute);
  if (shift != 0) ShiftOraDateTime(year, month, day, hour, minute, shift, true);
}

bool TOCIDateTime::IsZoned() const {
  // A zone of +00:00 needs no shifting, so it takes the plain path. The type is tested first
  // because ZoneMinutes throws for a plain TIMESTAMP.
  if (descriptorType_ == OCI_DTYPE_TIMESTAMP_TZ) return ZoneMinutes() != 0;
  return descriptorType_ == OCI_DTYPE_TIMESTAMP_LTZ;
}

void TOCIDateTime::SetDate(int year, int month, int day) {
  if (!IsZoned()) {
    SetStoredDate(year, month, day);
    return;
  }
  // The local time of day with the new date, back to UTC.
  int hour = 0, minute = 0, second = 0;
  uint32_t ns = 0;
  // Read the local time before anything is stored, as GetTime depends on the old date. For a LOCAL
  // value the offset below is then taken for the new date, so the wall-clock time survives a
  // daylight-saving change.
  if (!IsEmpty()) GetTime(hour, minute, second, ns);
  const int shift = descriptorType_ == OCI_DTYPE_TIMESTAMP_TZ
                        ? ZoneMinutes()
                        : SessionOffsetForLocal(year, month, day, hour, minute);
  ShiftOraDateTime(year, month, day, hour, minute, shift, false);
  SetStoredDate(year, month, day);
  SetStoredTime(hour, minute, second, ns);
}

void TOCIDateTime::SetTime(int hour, int minute, int second, uint32_t nanoseconds) {
  // An empty value has no date to work out an offset from, so its time goes in unshifted.
  if (!IsZoned() || IsEmpty()) {
    SetStoredTime(hour, minute, second, nanoseconds);
    return;
  }
  // The local date with the new time, back to UTC.
  int year, month, day;
  GetDate(year, month, day);
  const int shift = descriptorType_ == OCI_DTYPE_TIMESTAMP_TZ
                        ? ZoneMinutes()
                        : SessionOffsetForLocal(year, month, day, hour, minute);
  ShiftOraDateTime(year, month, day, hour, minute, shift, false);
  SetStoredDate(year, month, day);
  SetStoredTime(hour, minute, second, nanoseconds);
}

void TOCIDateTime::Construct(int year, int month, int day, int hour, int minute, int second,
                             uint32_t nanoseconds, const std::string& zoneText) {
  int zh = 0, zm = 0;
  if (descriptorType_ == OCI_DTYPE_TIMESTAMP_TZ) {
    if (zoneText.empty()) {
      GetLocalTimeZoneOffset(zh, zm);
    } else {
      size_t pos = 0;
      bool negative = false;
      if (zoneText[pos] == '-' || zoneText[pos] == '+') negative = zoneText[pos++] == '-';
      zh = ReadZoneNumber(zoneText, pos);
      // Checked before the sign is applied, so -14 fails here and -13 fails on the lower bound
      // below.
      if (zh > 13) throw Exception(kTzHour);
      if (negative) zh = -zh;
      if (zh < -12) throw Exception(kTzHour);
      if (pos >= zoneText.size() || zoneText[pos] != ':') throw Exception(kFormatNotRecognized);
      ++pos;
      // The sign on the minutes is skipped; the one before the hour governs both parts, so -03:30
      // gives -3 and -30.
      if (pos < zoneText.size() && (zoneText[pos] == '-' || zoneText[pos] == '+')) ++pos;
      zm = ReadZoneNumber(zoneText, pos);
      if (zm > 59) throw Exception(kTzMinute);
      if (negative) zm = -zm;
    }
    SetTimeZoneOffset(zh, zm);
    // The arguments are local time: 10:00 at -03:30 is a shift of -210 minutes, taken away to
    // store 13:30 UTC.
    if (zh != 0 || zm != 0) ShiftOraDateTime(year, month, day, hour, minute, zh * 60 + zm, false);
  } else if (descriptorType_ == OCI_DTYPE_TIMESTAMP_LTZ) {
    const int shift = SessionOffsetForLocal(year, month, day, hour, minute);
    if (shift != 0) ShiftOraDateTime(year, month, day, hour, minute, shift, false);
  }
  SetStoredDate(year, month, day);
  SetStoredTime(hour, minute, second, nanoseconds);
}

void TOCIDateTime::GetTimeZoneOffset(int& hour, int& minute) const {
  hour = minute = 0;
  switch (descriptorType_) {
    case OCI_DTYPE_TIMESTAMP_TZ:
      if (image_.size() >= 13) {
        // The high bit of byte 11 tells a region id from a fixed offset. Fixed offsets are stored
        // plus 20 and plus 60, so 25 and 90 mean +05:30. An image without zone bytes, or a region
        // that is not found, gives zero.
        if ((image_[11] & 0x80) == 0) {
          hour = image_[11] - 20;
          minute = image_[12] - 60;
        } else {
          const int index = FindTimeZoneRegion(image_[11], image_[12]);
          if (index >= 0) GetRegionOffsetAt(image_, index, hour, minute);
        }
      }
      return;
    case OCI_DTYPE_TIMESTAMP_LTZ: {
      if (IsEmpty()) return;
      int y, mo, d, h, mi, s;
      uint32_t ns;
      GetStoredDate(y, mo, d);
      GetStoredTime(h, mi, s, ns);
      const int offset = SessionOffsetAtUtc(y, mo, d, h, mi);
      hour = offset / 60;
      minute = offset % 60;
      return;
    }
    default:
      throw Exception(kFieldNotFound);
  }
}

// Replaces the zone bytes without moving the stored UTC date and time, so the instant stays and
// the local reading changes. Does nothing for other descriptor types.
void TOCIDateTime::SetTimeZoneOffset(int hour, int minute) {
  if (descriptorType_ != OCI_DTYPE_TIMESTAMP_TZ) return;
  EnsureSize(false, true);
  image_[11] = static_cast<uint8_t>(hour + 20);
  image_[12] = static_cast<uint8_t>(minute + 60);
  const size_t significant = static_cast<size_t>(GetOraDateTimeSize(image_, descriptorType_));
  if (significant < image_.size()) image_.resize(significant);
}

void TOCIDateTime::GetZoneOrLocalOffset(int& hour, int& minute) const {
  if (descriptorType_ == OCI_DTYPE_TIMESTAMP) GetLocalTimeZoneOffset(hour, minute);
  else GetTimeZoneOffset(hour, minute);
}

void TOCIDateTime::GetTimeZoneName(std::string& text) const {
  int hour, minute;
  GetTimeZoneOffset(hour, minute);
  // The hour alone cannot carry the sign when it is 0: an offset of 0 and -30 must print as
  // -00:30.
  const bool negative = hour < 0 || (hour == 0 && minute < 0);
  text = Format("%s%.2d:%.2d", {negative ? "-" : "+", std::abs(hour), std::abs(minute)});
}

void TOCIDateTime::Assign(const TOCIDateTime& source) {
  if (typeid(source) != typeid(*this)) throw Exception(kNotComparable);
  image_ = source.image_;
  precision_ = source.precision_;
  descriptorType_ = source.descriptorType_;
  sessionZone_ = source.sessionZone_;
}

// Fields run from the most to the least significant, and the biased year bytes keep negative years
// in order, so comparing bytes compares times. Missing bytes count as 0, so a 7-byte value equals
// an 11-byte one with no fraction.
int TOCIDateTime::Compare(const TOCIDateTime& other) const {
  if (descriptorType_ != other.descriptorType_ || IsEmpty() || other.IsEmpty())
    throw Exception(kNotComparable);
  const size_t n = std::max(image_.size(), other.image_.size());
  for (size_t i = 0; i < n; ++i) {
    const uint8_t a = i < image_.size() ? image_[i] : 0;
    const uint8_t b = i < other.image_.size() ? other.image_[i] : 0;
    if (a != b) return a > b ? 1 : -1;
  }
  return 0;
}

// Collects problems as bits, without throwing. An empty value reads as zeros and gives 0x200F: one
// bit for year 0 and two each for month 0 and day 0.
uint16_t TOCIDateTime::Check() const {
  uint16_t flags = 0;
  int year, month, day, hour, minute, second;
  uint32_t ns;
  GetStoredDate(year, month, day);
  GetStoredTime(hour, minute, second, ns);
  if (descriptorType_ == OCI_DTYPE_TIMESTAMP_TZ && image_.size() >= 13 &&
      (image_[11] & 0x80) == 0) {
    const int zh = image_[11] - 20, zm = image_[12] - 60;
    if (zh < -12 || zh > 14 || (zh > 0 && zm < 0) || (zh < 0 && zm > 0) || zm < -59 || zm > 59)
      flags |= 0x4000;
  }
  if (year < -4712 || year > 9999) flags |= 0x10;
  if (year < -4712) flags |= 0x20;
  if (year == 0) flags |= 0x2000;
  if (month == 0 || month > 12) flags |= 0x4;
  if (month == 0) flags |= 0x8;
  // Lifts a negative year to a positive one with the same month lengths, such as -4712 to 3288.
  int y = year;
  while (y < 0) y += kYearStep;
  if (day == 0 || day > DaysInMonth(y, month)) flags |= 0x1;
  if (day == 0) flags |= 0x2;
  if (hour > 23) flags |= 0x40;
  if (minute > 59) flags |= 0x100;
  if (second > 59) flags |= 0x400;
  return flags;
}

}  // namespace kw
