#include "oracle/OraHelpers.h"

#include <cmath>
#include <cstring>

#include "base/KwErrors.h"
#include "base/KwNumber.h"
#include "base/KwTextUtils.h"
#include "base/KwFormat.h"
#include "conversion/KwTimeStamp.h"
#include "oracle/OraMessages.h"
#include "oracle/OraValueTimeStamp.h"
#include "oracle/client/OraDetail.h"

namespace kw {

namespace {

const char kRowidAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
const char kInvalidDateEncode[] = "Invalid argument to date encode";
const char kInvalidTimeEncode[] = "Invalid argument to time encode";

constexpr int32_t kMinOraYear = -4712;
constexpr int32_t kMaxOraYear = 9999;
// Day number (0001-01-01 = 1) of 1970-01-01.
constexpr int64_t kDayNumber1970 = 719163;

bool LeapYear(int64_t y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

int DaysInMonthOf(int64_t y, int m) {
  static const int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return m == 2 && LeapYear(y) ? 29 : kDays[m - 1];
}

// Oracle years have no year 0: 1 BC is -1, the astronomical year 0.
int64_t AstronomicalYear(int32_t oraYear) { return oraYear < 0 ? oraYear + 1 : oraYear; }
int32_t OraYear(int64_t astronomical) {
  return static_cast<int32_t>(astronomical <= 0 ? astronomical - 1 : astronomical);
}

void DayNumberToOraDate(int64_t dayNumber, int64_t msecs, uint8_t* date) {
  int64_t y;
  int m, d;
  CivilFromDays(dayNumber - kDayNumber1970, y, m, d);
  const int32_t year = OraYear(y);
  if (year < kMinOraYear || year > kMaxOraYear) throw EConvertError(kInvalidDateEncode);
  const int64_t secs = msecs / 1000;
  date[0] = static_cast<uint8_t>(year / 100 + 100);
  date[1] = static_cast<uint8_t>(year % 100 + 100);
  date[2] = static_cast<uint8_t>(m);
  date[3] = static_cast<uint8_t>(d);
  date[4] = static_cast<uint8_t>(secs / 3600 + 1);
  date[5] = static_cast<uint8_t>(secs / 60 % 60 + 1);
  date[6] = static_cast<uint8_t>(secs % 60 + 1);
}

}  // namespace

void ToBigEndian16(uint16_t value, uint8_t (&bytes)[2]) {
  bytes[0] = static_cast<uint8_t>(value >> 8);
  bytes[1] = static_cast<uint8_t>(value);
}

void ToBigEndian32(uint32_t value, uint8_t (&bytes)[4]) {
  bytes[0] = static_cast<uint8_t>(value >> 24);
  bytes[1] = static_cast<uint8_t>(value >> 16);
  bytes[2] = static_cast<uint8_t>(value >> 8);
  bytes[3] = static_cast<uint8_t>(value);
}

uint32_t AdjustRowidPart(uint32_t value) { return value != 0 && (value & 0xFF) == 0 ? value >> 8 : value; }

std::string EncodeRowidBase64(const uint8_t* bytes, int count, int padding) {
  std::string out;
  out.reserve(static_cast<size_t>((count * 8 - padding + 5) / 6));
  uint32_t acc = 0;  // pending bits, right-aligned
  int bits = -padding;
  for (int i = 0; i < count; ++i) {
    acc = (acc << 8) | bytes[i];
    bits += 8;
    while (bits >= 6) {
      bits -= 6;
      out += kRowidAlphabet[(acc >> bits) & 0x3F];
    }
  }
  if (bits > 0) out += kRowidAlphabet[(acc << (6 - bits)) & 0x3F];
  return out;
}

namespace {

std::string ExtendedRowid(uint32_t object, uint16_t file, uint32_t block, uint16_t row) {
  uint8_t o[4], f[2], b[4], r[2];
  ToBigEndian32(object, o);
  ToBigEndian16(file, f);
  ToBigEndian32(block, b);
  ToBigEndian16(row, r);
  return EncodeRowidBase64(o, 4, -4) + EncodeRowidBase64(f, 2, -2) + EncodeRowidBase64(b, 4, -4) +
         EncodeRowidBase64(r, 2, -2);
}

std::string RestrictedRowid(uint32_t block, uint32_t row, uint32_t file) {
  return IntToHex(AdjustRowidPart(block), 8) + "." + IntToHex(AdjustRowidPart(row), 4) + "." + IntToHex(file, 4);
}

uint32_t BigEndian32At(const uint8_t* p) {
  return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}
uint16_t BigEndian16At(const uint8_t* p) { return static_cast<uint16_t>((p[0] << 8) | p[1]); }

}  // namespace

std::string RowidToString(const TOCI7RowId& rowId) {
  if (rowId.ObjectNo != 0)
    return ExtendedRowid(rowId.ObjectNo, rowId.FileNo, AdjustRowidPart(rowId.BlockNo),
                         static_cast<uint16_t>(AdjustRowidPart(rowId.RowNo)));
  return RestrictedRowid(rowId.BlockNo, rowId.RowNo, rowId.FileNo);
}

std::string RowidToString(const TOCI80RowId& rowId) {
  if (rowId.ObjectNo != 0) return ExtendedRowid(rowId.ObjectNo, rowId.FileNo, rowId.BlockNo, rowId.RowNo);
  return RestrictedRowid(rowId.BlockNo, rowId.RowNo, rowId.FileNo);
}

std::string BinaryRowidToString(const uint8_t* bytes) {
  if (BigEndian32At(bytes + 1) != 0)
    return EncodeRowidBase64(bytes + 1, 4, -4) + EncodeRowidBase64(bytes + 5, 2, -2) +
           EncodeRowidBase64(bytes + 7, 4, -4) + EncodeRowidBase64(bytes + 11, 2, -2);
  return RestrictedRowid(BigEndian32At(bytes + 7), BigEndian16At(bytes + 11), BigEndian16At(bytes + 5));
}

std::string UniversalRowidToString(const uint8_t* bytes, int length) {
  if (length <= 1) return "*";
  return "*" + EncodeRowidBase64(bytes + 1, length - 1, 0);
}

// ---------------------------------------------------------------- dates

void OraDateToTimeStamp(const uint8_t* date, int32_t& dayNumber, int32_t& msecs) {
  const int32_t year = 100 * date[0] + date[1] - 10100;
  const int month = date[2];
  const int day = date[3];
  if (year == 0 || year < kMinOraYear || year > kMaxOraYear || month < 1 || month > 12 || day < 1)
    throw EConvertError(kInvalidDateEncode);
  const int64_t astro = AstronomicalYear(year);
  if (day > DaysInMonthOf(astro, month)) throw EConvertError(kInvalidDateEncode);
  if (date[4] < 1 || date[4] > 24 || date[5] < 1 || date[5] > 60 || date[6] < 1 || date[6] > 60)
    throw EConvertError(kInvalidTimeEncode);
  dayNumber = static_cast<int32_t>(DaysFromCivil(astro, month, day) + kDayNumber1970);
  msecs = ((date[4] - 1) * 3600 + (date[5] - 1) * 60 + (date[6] - 1)) * 1000;
}

TDateTime OraDateToDateTime(const uint8_t* date) {
  int32_t dayNumber, msecs;
  OraDateToTimeStamp(date, dayNumber, msecs);
  // Days before 1899-12-30 count back, the time of day forward from them.
  const double d = static_cast<double>(dayNumber - DateDelta);
  const double f = static_cast<double>(msecs) / MSecsPerDay;
  return d >= 0 ? d + f : d - f;
}

double OraDateToMilliseconds(const uint8_t* date) {
  int32_t dayNumber, msecs;
  OraDateToTimeStamp(date, dayNumber, msecs);
  return static_cast<double>(dayNumber) * MSecsPerDay + msecs;
}

void DateTimeToOraDate(TDateTime value, uint8_t* date) {
  if (!std::isfinite(value)) throw EConvertError(kInvalidDateEncode);
  const double whole = std::trunc(value);
  if (std::fabs(whole) > 1e8) throw EConvertError(kInvalidDateEncode);
  int64_t dayNumber = static_cast<int64_t>(whole) + DateDelta;
  int64_t msecs = std::llround(std::fabs(value - whole) * MSecsPerDay);
  if (msecs >= MSecsPerDay) {
    msecs -= MSecsPerDay;
    ++dayNumber;
  }
  DayNumberToOraDate(dayNumber, msecs, date);
}

void MillisecondsToOraDate(double msecs, uint8_t* date) {
  if (!std::isfinite(msecs) || std::fabs(msecs) > 1e17) throw EConvertError(kInvalidDateEncode);
  const double dayPart = std::floor(msecs / MSecsPerDay);
  const int64_t dayNumber = static_cast<int64_t>(dayPart);
  int64_t rest = std::llround(msecs - dayPart * MSecsPerDay);
  if (rest >= MSecsPerDay) rest = MSecsPerDay - 1;
  if (rest < 0) rest = 0;
  DayNumberToOraDate(dayNumber, rest, date);
}

// ---------------------------------------------------------------- time stamps

namespace {
constexpr uint32_t kNanosecondsPerFraction = 1000000;  // fractions are milliseconds
}

TSQLTimeStampImage OraTimeStampToSQLTimeStamp(TOraTimeStamp& value) {
  TSQLTimeStampImage r{};
  if (value.GetIsNull()) return r;
  int y, m, d, h, mi, sec;
  uint32_t ns;
  value.GetDate(y, m, d);
  value.GetTime(h, mi, sec, ns);
  r.Year = static_cast<uint16_t>(y);
  r.Month = static_cast<uint16_t>(m);
  r.Day = static_cast<uint16_t>(d);
  r.Hour = static_cast<uint16_t>(h);
  r.Minute = static_cast<uint16_t>(mi);
  r.Second = static_cast<uint16_t>(sec);
  r.Fractions = ns / kNanosecondsPerFraction;
  return r;
}

void SQLTimeStampToOraTimeStamp(const TSQLTimeStampImage& value, TOraTimeStamp& dest) {
  if (value.Year == 0 && value.Month == 0 && value.Day == 0 && value.Hour == 0 && value.Minute == 0 &&
      value.Second == 0 && value.Fractions == 0) {
    dest.SetIsNull(true);
    return;
  }
  dest.Construct(value.Year, value.Month, value.Day, value.Hour, value.Minute, value.Second,
                 value.Fractions * kNanosecondsPerFraction, std::string());
}

TSQLTimeStampOffset OraTimeStampToSQLTimeStampOffset(TOraTimeStamp& value) {
  TSQLTimeStampOffset r{};
  if (value.GetIsNull()) return r;
  const TSQLTimeStampImage plain = OraTimeStampToSQLTimeStamp(value);
  std::memcpy(&r, &plain, sizeof plain);
  int zoneHour = 0, zoneMinute = 0;
  value.GetTimeZoneOffset(zoneHour, zoneMinute);
  r.TimeZoneHour = static_cast<int16_t>(zoneHour);
  r.TimeZoneMinute = static_cast<int16_t>(zoneMinute);
  return r;
}

void SQLTimeStampOffsetToOraTimeStamp(const TSQLTimeStampOffset& value, TOraTimeStamp& dest) {
  if (value.Year == 0 && value.Month == 0 && value.Day == 0 && value.Hour == 0 && value.Minute == 0 &&
      value.Second == 0 && value.Fractions == 0) {
    dest.SetIsNull(true);
    return;
  }
  const int minute = value.TimeZoneMinute < 0 ? -value.TimeZoneMinute : value.TimeZoneMinute;
  const std::string zone = (value.TimeZoneHour >= 0 ? "+" : "") + IntToStr(value.TimeZoneHour) + ":" +
                           (minute < 10 ? "0" : "") + IntToStr(minute);
  dest.Construct(value.Year, value.Month, value.Day, value.Hour, value.Minute, value.Second,
                 value.Fractions * kNanosecondsPerFraction, zone);
}

// ---------------------------------------------------------------- options

void ParsePrecisionScale(const std::string& text, int32_t& precision, int32_t& scale) {
  const size_t comma = text.find(',');
  if (comma == std::string::npos) {
    precision = StrToInt(Trim(text));
    scale = 0;
    return;
  }
  precision = StrToInt(Trim(std::string_view(text).substr(0, comma)));
  scale = StrToInt(Trim(std::string_view(text).substr(comma + 1)));
}

void OraAssertion(const char* message, int line) {
  throw EAssertionFailed(message, kOraClassesUnit, line);
}

}  // namespace kw
