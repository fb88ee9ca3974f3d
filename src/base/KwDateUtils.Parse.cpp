// Lenient date and time text readers under a TFormatSettings.
#include <cctype>
#include <ctime>

#include "base/KwDateUtils.h"

namespace kw {

namespace {

enum class DateOrder { MDY, DMY, YMD };

// The first y, m or d in the format settles the order: "dd/mm/yyyy" gives DMY, and a format with
// none of them counts as MDY.
DateOrder GetDateOrder(std::string_view format) {
  for (char c : format) {
    switch (std::toupper(static_cast<unsigned char>(c))) {
      case 'Y':
        return DateOrder::YMD;
      case 'M':
        return DateOrder::MDY;
      case 'D':
        return DateOrder::DMY;
      default:
        break;
    }
  }
  return DateOrder::MDY;
}

int CurrentYear() {
  const time_t now = time(nullptr);
  tm local{};
  localtime_r(&now, &local);
  return local.tm_year + 1900;
}

bool EqualsNoCase(std::string_view text, size_t pos, std::string_view what) {
  // An empty marker must not match, or an empty TimeAMString would be found at once in any text.
  // pos must not exceed text.size(), as the subtraction is unsigned.
  if (what.empty() || text.size() - pos < what.size()) return false;
  for (size_t i = 0; i < what.size(); ++i) {
    if (std::toupper(static_cast<unsigned char>(text[pos + i])) !=
        std::toupper(static_cast<unsigned char>(what[i]))) {
      return false;
    }
  }
  return true;
}

// A cursor over the text. The readers move pos_ as they accept characters and do not put it back
// when they fail, so a second attempt needs a new Scanner. Text left over is for the caller to
// detect with AtEnd.
class Scanner {
 public:
  Scanner(std::string_view text, const TFormatSettings& fs) : s_(text), fs_(fs) {}

  size_t pos() const { return pos_; }
  void set_pos(size_t pos) { pos_ = pos; }
  void SkipBlanks() {
    while (pos_ < s_.size() && (s_[pos_] == ' ' || s_[pos_] == '\t')) ++pos_;
  }
  bool AtEnd() const { return pos_ >= s_.size(); }

  // Up to nine digits; digits receives their count.
  bool Number(int& value, int& digits) {
    value = 0;
    digits = 0;
    while (pos_ < s_.size() && std::isdigit(static_cast<unsigned char>(s_[pos_]))) {
      // A tenth digit fails the read instead of ending the number, which keeps value below
      // 1000000000 and inside an int.
      if (digits == 9) return false;
      value = value * 10 + (s_[pos_] - '0');
      ++digits;
      ++pos_;
    }
    return digits > 0;
  }

  bool Char(char c) {
    if (pos_ < s_.size() && s_[pos_] == c) {
      ++pos_;
      return true;
    }
    return false;
  }

  bool Date(TDateTime& value) {
    int n[3] = {0, 0, 0};
    int len[3] = {0, 0, 0};
    int count = 0;
    SkipBlanks();
    if (!Number(n[0], len[0])) return false;
    count = 1;
    if (!Char(fs_.DateSeparator)) return false;
    if (!Number(n[1], len[1])) return false;
    count = 2;
    if (Char(fs_.DateSeparator)) {
      if (!Number(n[2], len[2])) return false;
      count = 3;
    }
    const DateOrder order = GetDateOrder(fs_.ShortDateFormat);
    int year, month, day, yearDigits;
    if (count == 2) {
      // yearDigits of 4 keeps the current year out of the two-digit rule below. A year-first order
      // reads the pair as month, then day.
      year = CurrentYear();
      yearDigits = 4;
      if (order == DateOrder::DMY) {
        day = n[0];
        month = n[1];
      } else {
        month = n[0];
        day = n[1];
      }
    } else {
      switch (order) {
        case DateOrder::MDY:
          month = n[0], day = n[1], year = n[2], yearDigits = len[2];
          break;
        case DateOrder::DMY:
          day = n[0], month = n[1], year = n[2], yearDigits = len[2];
          break;
        default:
          year = n[0], month = n[1], day = n[2], yearDigits = len[0];
          break;
      }
    }
    if (year <= 99 && yearDigits <= 2) {
      // The century that puts the year at or after the window's start.
      const int pivot = CurrentYear() - fs_.TwoDigitYearCenturyWindow;
      year += pivot / 100 * 100;
      if (fs_.TwoDigitYearCenturyWindow > 0 && year < pivot) year += 100;
    }
    return TryEncodeDate(year, month, day, value);
  }

  // 0 none, 1 morning, 2 afternoon.
  int AmPm() {
    SkipBlanks();
    // The markers from the settings are tried first, then the plain AM and PM.
    const std::string_view am[] = {fs_.TimeAMString, "AM"};
    const std::string_view pm[] = {fs_.TimePMString, "PM"};
    for (int i = 0; i < 2; ++i) {
      if (EqualsNoCase(s_, pos_, am[i])) {
        pos_ += am[i].size();
        return 1;
      }
      if (EqualsNoCase(s_, pos_, pm[i])) {
        pos_ += pm[i].size();
        return 2;
      }
    }
    return 0;
  }

  bool Time(TDateTime& value) {
    // A marker may stand before the time or after it; the place after is tried only if none was
    // found here.
    int ampm = AmPm();
    SkipBlanks();
    int hour, minute = 0, second = 0, msec = 0, digits;
    if (!Number(hour, digits)) return false;
    bool hasMinutes = false;
    if (Char(fs_.TimeSeparator)) {
      if (!Number(minute, digits)) return false;
      hasMinutes = true;
      if (Char(fs_.TimeSeparator)) {
        if (!Number(second, digits)) return false;
        const size_t save = pos_;
        if (Char(fs_.DecimalSeparator)) {
          int scale = 100;
          bool any = false;
          while (pos_ < s_.size() && std::isdigit(static_cast<unsigned char>(s_[pos_]))) {
            // The weights run 100, 10, 1 and then 0, so .5 gives 500 and .1239 gives 123: digits
            // past the third are read but not rounded in.
            msec += (s_[pos_] - '0') * scale;
            scale /= 10;
            any = true;
            ++pos_;
          }
          if (!any) pos_ = save;
        }
      }
    }
    if (ampm == 0) ampm = AmPm();
    // A lone number is a time only with a marker: "3 PM" passes, "3" does not.
    if (!hasMinutes && ampm == 0) return false;
    if (ampm != 0) {
      // With a marker the hour must be 1 to 12. 12 AM becomes 0, 12 PM stays 12, 3 PM becomes 15.
      if (hour > 12 || hour == 0) return false;
      if (ampm == 1 && hour == 12) hour = 0;
      if (ampm == 2 && hour < 12) hour += 12;
    }
    return TryEncodeTime(hour, minute, second, msec, value);
  }

 private:
  std::string_view s_;
  const TFormatSettings& fs_;
  size_t pos_ = 0;
};

}  // namespace

bool TryStrToDate(std::string_view text, TDateTime& value, const TFormatSettings& settings) {
  Scanner scan(text, settings);
  TDateTime date;
  // Reads into a local, so value stays untouched when the text fails or has something left over.
  if (!scan.Date(date)) return false;
  scan.SkipBlanks();
  if (!scan.AtEnd()) return false;
  value = date;
  return true;
}

bool TryStrToTime(std::string_view text, TDateTime& value, const TFormatSettings& settings) {
  Scanner scan(text, settings);
  TDateTime time;
  if (!scan.Time(time)) return false;
  scan.SkipBlanks();
  if (!scan.AtEnd()) return false;
  value = time;
  return true;
}

bool TryStrToDateTime(std::string_view text, TDateTime& value, const TFormatSettings& settings) {
  Scanner scan(text, settings);
  TDateTime date = 0, time = 0;
  // After a date, the rest must be blank or a time that uses up the text. If no date can be read,
  // the text is read again from its start as a time alone, which falls on day 0, 1899-12-30.
  if (scan.Date(date)) {
    scan.SkipBlanks();
    if (!scan.AtEnd()) {
      if (!scan.Time(time)) return false;
      scan.SkipBlanks();
      if (!scan.AtEnd()) return false;
    }
    value = ComposeDateTime(date, time);
    return true;
  }
  return TryStrToTime(text, value, settings);
}

bool TryStrToDate(std::string_view text, TDateTime& value) {
  return TryStrToDate(text, value, DefaultFormatSettings());
}
bool TryStrToTime(std::string_view text, TDateTime& value) {
  return TryStrToTime(text, value, DefaultFormatSettings());
}
bool TryStrToDateTime(std::string_view text, TDateTime& value) {
  return TryStrToDateTime(text, value, DefaultFormatSettings());
}

}  // namespace kw
