/*
 * Converts between calendar dates and day numbers counted from 1899-12-30 by shifting the
 * 1970-based numbers of DaysFromCivil and CivilFromDays, and works out leap years, month lengths
 * and weekdays.
 */
#include "oracle/client/OraDetail.h"

#include "base/KwErrors.h"
#include "base/KwFormat.h"

namespace kw::ora_detail {

namespace {
const char kInvalidDate[] = "%d-%d-%d is not a valid date specification";
constexpr int64_t kDays1970From1899 = 25569;  // 1970-01-01 - 1899-12-30
}  // namespace

bool IsLeapYear(int year) {
  return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

int DaysInMonthOf(int year, int month) {
  static const int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (month < 1 || month > 12) return 0;
  if (month == 2 && IsLeapYear(year)) return 29;
  return kDays[month - 1];
}

int64_t EncodeDate(int year, int month, int day) {
  if (year < 1 || month < 1 || month > 12 || day < 1 || day > DaysInMonthOf(year, month))
    throw EConvertError(Format(kInvalidDate, {year, month, day}));
  return DaysFromCivil(year, month, day) + kDays1970From1899;
}

void DecodeDate(int64_t days, int& year, int& month, int& day) {
  int64_t y = 0;
  CivilFromDays(days - kDays1970From1899, y, month, day);
  year = static_cast<int>(y);
}

int DayOfWeek(int64_t days) {
  // 1899-12-30 was a Saturday (7).
  int64_t r = (days + 6) % 7;
  // The remainder takes the sign of the dividend, so day -7, also a Saturday, gives -1 here and
  // must become 6 before the 1 is added.
  if (r < 0) r += 7;
  return static_cast<int>(r) + 1;
}

}  // namespace kw::ora_detail
