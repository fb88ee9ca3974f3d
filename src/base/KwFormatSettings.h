// The platform's format-settings record: separators, date and time formats,
// names, used by every number and date text conversion.
#pragma once

#include <array>
#include <string>

namespace kw {

struct TFormatSettings {
  std::string CurrencyString;
  unsigned char CurrencyFormat = 0;
  unsigned char NegCurrFormat = 0;
  unsigned char CurrencyDecimals = 2;
  char ThousandSeparator = ' ';
  char DecimalSeparator = '.';
  char DateSeparator = '-';
  char TimeSeparator = ':';
  char ListSeparator = ',';
  std::string ShortDateFormat = "yyyy-mm-dd";
  std::string LongDateFormat = "yyyy-mm-dd";
  std::string ShortTimeFormat = "hh:mm";
  std::string LongTimeFormat = "hh:mm:ss";
  std::string TimeAMString = "AM";
  std::string TimePMString = "PM";
  std::array<std::string, 12> ShortMonthNames{"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                              "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  std::array<std::string, 12> LongMonthNames{"January", "February", "March",     "April",
                                             "May",     "June",     "July",      "August",
                                             "September", "October", "November", "December"};
  std::array<std::string, 7> ShortDayNames{"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  std::array<std::string, 7> LongDayNames{"Sunday",   "Monday", "Tuesday", "Wednesday",
                                          "Thursday", "Friday", "Saturday"};
  unsigned short TwoDigitYearCenturyWindow = 50;
};

// The process default settings (decimal ".", thousand " ", date "-", time
// ":", short date "yyyy-mm-dd", long time "hh:mm:ss"). Written only during
// start-up, read afterwards.
TFormatSettings& DefaultFormatSettings();

}  // namespace kw
