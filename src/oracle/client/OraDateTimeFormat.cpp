// Date-time format models: TOCIDateTime::FromText and TOCIDateTime::ToText.
#include <algorithm>
#include <array>
#include <cctype>
#include <cstdlib>
#include <string>
#include <string_view>

#include "base/KwErrors.h"
#include "base/KwFormat.h"
#include "base/KwFormatSettings.h"
#include "oracle/client/OraDateTime.h"
#include "oracle/client/OraDetail.h"

namespace kw {

namespace {

const char kFormatNotRecognized[] = "ORA-01821 date format not recognized";
const char kNonNumeric[] =
    "ORA-01858 a non-numeric character was found where a numeric was expected";
const char kNotLongEnough[] = "ORA-01840 input value not long enough for date format";
const char kLiteral[] = "ORA-01861 literal does not match format string";
const char kEraRequired[] = "ORA-01856 BC/B.C. or AD/A.D. required";
const char kSignedYear[] = "ORA-01819 signed year precludes use of BC/AD";
const char kMeridianRequired[] = "ORA-01855 AM/A.M. or PM/P.M. required";
const char kHH24Meridian[] = "ORA-01818 'HH24' precludes use of meridian indicator";
const char kDayOfYear[] = "ORA-01848 day of year must be between 1 and 365 (366 for leap year)";
const char kDayOfMonth[] = "ORA-01847 day of month must be between 1 and last day of month";
const char kDayOfWeek[] = "ORA-01846 not a valid day of the week";
const char kHour24[] = "ORA-01850 hour must be between 0 and 23";
const char kHour12[] = "ORA-01849 hour must be between 1 and 12";
const char kMinutes[] = "ORA-01851 minutes must be between 0 and 59";
const char kMonth[] = "ORA-01843 not a valid month";
const char kYear[] = "ORA-01841 (full) year must be between -4713 and +9999, and not be 0";
const char kSeconds[] = "ORA-01852 seconds must be between 0 and 59";
const char kTzHour[] = "ORA-01874 time zone hour must be between -12 and 13";
const char kTzMinute[] = "ORA-01875 time zone minute must be between -59 and 59";
const char kMonthJulian[] = "ORA-01833 month conflicts with Julian date";
const char kDayJulian[] = "ORA-01834 day of month conflicts with Julian date";
const char kDateForMonth[] = "ORA-01839 date not valid for month specified";
const char kWeekdayJulian[] = "ORA-01835 day of week conflicts with Julian date";

constexpr int kYearStep = 4000;
// 4000 years are 4000 * 365 days plus 970 leap days, which is also exactly 208,710 weeks. Moving a
// date by this much therefore keeps its weekday, and ToText takes it back off for J.
constexpr int64_t kDaysPer4000Years = 1460970;
constexpr size_t kPad = 24;

const char* const kRoman[12] = {"I", "II", "III", "IV", "V", "VI",
                                "VII", "VIII", "IX", "X", "XI", "XII"};

bool IsSeparator(char c) {
  switch (c) {
    case ' ': case '-': case '+': case '/': case ',': case '.': case ';': case ':': case '\'':
      return true;
    default:
      return false;
  }
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Changes one char at a time and keeps the length, so a position in the upper-cased copy is also
// valid in the original; FromText relies on this when it reads text[in.pos].
std::string Upper(const std::string& s) {
  std::string r = s;
  for (char& c : r) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return r;
}

std::string Lower(const std::string& s) {
  std::string r = s;
  for (char& c : r) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return r;
}

std::string TrimRight(const std::string& s) {
  size_t e = s.size();
  while (e > 0 && static_cast<unsigned char>(s[e - 1]) <= 32) --e;
  return s.substr(0, e);
}

// Model elements, longest first where one is a prefix of another.
const char* const kElements[] = {
    "A.D.", "B.C.", "A.M.", "P.M.", "AD",    "BC",   "AM",   "PM",   "CC",   "DDD",  "DAY",
    "DD",   "DY",   "D",    "FM",   "FX",    "FF1",  "FF2",  "FF3",  "FF4",  "FF5",  "FF6",
    "FF7",  "FF8",  "FF9",  "FF",   "HH24",  "HH12", "HH",   "IYYY", "IYY",  "IW",   "IY",
    "I",    "J",    "MI",   "MM",   "MONTH", "MON",  "Q",    "RM",   "RRRR", "RR",   "SYYYY",
    "SSSSS", "SS",  "TZH",  "TZM",  "TZR",   "TZD",  "WW",   "W",    "X",    "Y,YYY", "YYYY",
    "YYY",  "YY",   "Y"};

// The element at the upper-cased model position, or empty.
std::string_view MatchElement(const std::string& upper, size_t pos) {
  if (pos >= upper.size()) return {};
  const char first = upper[pos];
  // The first match wins, so the table order decides: DDD must come before DD and D or it could
  // never be found. The view points into the static table and outlives the call.
  for (const char* e : kElements) {
    if (e[0] != first) continue;
    const std::string_view element(e);
    if (upper.compare(pos, element.size(), element) == 0) return element;
  }
  return {};
}

int MonthFromRoman(const std::string& text, const char* message) {
  for (int i = 0; i < 12; ++i)
    if (text == kRoman[i]) return i + 1;
  throw Exception(message);
}

bool IsLeap(int year) { return ora_detail::IsLeapYear(year); }
int DaysInYear(int year) { return IsLeap(year) ? 366 : 365; }

// Reads model-driven tokens from the (upper-cased, padded) input text.
class TTextReader {
 public:
  // The padding lets the parser look at the current character past the end and see a blank. len_
  // excludes it, so Left and ReadToken still know where the input stops.
  TTextReader(const std::string& text) : text_(Upper(text) + std::string(kPad, ' ')), len_(text.size()) {}

  size_t pos = 0;
  char At(size_t i) const { return i < text_.size() ? text_[i] : ' '; }
  char Cur() const { return At(pos); }
  size_t Left() const { return pos < len_ ? len_ - pos : 0; }

  // Takes one to maxDigits digits and leaves the rest, so a limit of two turns 1230 into 12. A
  // maximum of 0 turns the range check off, which is why callers can then pass a null message.
  int ReadNumber(int maxDigits, int minimum, int maximum, const char* message) {
    if (!IsDigit(Cur())) throw Exception(kNonNumeric);
    int value = 0;
    for (int k = 0; k < maxDigits && IsDigit(Cur()); ++k, ++pos) value = value * 10 + (Cur() - '0');
    if (maximum > 0 && (value < minimum || value > maximum)) throw Exception(message);
    return value;
  }

  // A token of up to width characters (all when width <= 0); minimum is the
  // count that must be left; stopAtSeparator when the model goes on with a
  // separator.
  std::string ReadToken(int width, bool stopAtSeparator, int minimum, bool numeric) {
    // minimum is a count of characters left in the input, not a promise about the token: a
    // separator can still end it sooner, and the caller must check what it gets.
    const size_t need = static_cast<size_t>(std::max(0, width > 0 ? std::min(width, minimum) : minimum));
    if (Left() < need || Left() == 0) throw Exception(kNotLongEnough);
    if (numeric && !IsDigit(Cur())) throw Exception(kNonNumeric);
    std::string token;
    const size_t limit = width > 0 ? static_cast<size_t>(width) : Left();
    while (token.size() < limit && pos < len_) {
      const char c = Cur();
      if (stopAtSeparator && IsSeparator(c)) break;
      if (numeric && !IsDigit(c)) break;
      token.push_back(c);
      ++pos;
    }
    return token;
  }

 private:
  std::string text_;
  size_t len_;
};

// Collects what the model elements read, in whatever order they come. FromText combines the fields
// after the last one, because a check such as the length of February needs a year that may be read
// later.
struct TParsed {
  int year = 0;
  bool yearSet = false;
  int month = 0;
  bool monthSet = false;
  int day = 0;
  bool daySet = false;
  int hour = 0, minute = 0, second = 0;
  uint32_t fraction = 0;
  int dayOfYear = 0;
  int dayOfWeek = 0;
  std::string era;
  std::string meridian;
  int hourMode = 0;  // 0 none, 12, 24
  int eraMode = 0;   // 0 none, 1 BC/AD seen, 2 signed year seen
  int zoneHour = 0, zoneMinute = 0;
  // Kept apart from zoneHour, since -00:30 leaves an hour of 0 that cannot show the sign.
  bool zoneNegative = false;
  bool zoneRead = false;
  // -1 when the last run of separators ended in a minus, which may have been the sign of a year or
  // a zone.
  int sign = 0;
  // Starts true so that FF works in a model without X; X clears it when the text has no decimal
  // separator.
  bool decimalSeen = true;
};

// Returns 1 to 7, or 0 when no name matches. The token is already in upper case, so the names are
// raised to meet it.
int FindName(const std::array<std::string, 7>& names, const std::string& token) {
  for (int i = 0; i < 7; ++i)
    if (Upper(names[i]) == token) return i + 1;
  return 0;
}

int FindName(const std::array<std::string, 12>& names, const std::string& token) {
  for (int i = 0; i < 12; ++i)
    if (Upper(names[i]) == token) return i + 1;
  return 0;
}

// Week of the year, ISO 8601 (weeks begin on Monday; week 1 holds the
// year's first Thursday).
int IsoWeek(int64_t days, int year) {
  auto mondayIndex = [](int64_t d) { return (ora_detail::DayOfWeek(d) + 5) % 7; };  // Mon=0
  auto week1Start = [&](int y) {
    // 4 January always lies in ISO week 1, so the Monday on or before it starts the year.
    const int64_t jan4 = ora_detail::EncodeDate(y, 1, 4);
    return jan4 - mondayIndex(jan4);
  };
  int64_t start = week1Start(year);
  // Days before week 1 belong to the last week of the year before: 1 January 2021 is 368 days
  // after 30 December 2019, so 368 / 7 + 1 gives week 53. Days from the next year's week 1 on,
  // such as 30 December 2024, return 1. The test on 9999 avoids encoding year 10000.
  if (days < start) start = week1Start(year - 1);
  else if (year < 9999 && days >= week1Start(year + 1)) return 1;
  return static_cast<int>((days - start) / 7) + 1;
}

// fill is true while FM is on and then turns padding off: 7 at width 2 gives 07 without FM and 7
// with it. Longer values are not cut.
std::string Digits(long long value, int width, bool fill) {
  if (fill || width <= 1) return std::to_string(value);
  std::string s = std::to_string(value);
  if (static_cast<int>(s.size()) < width) s.insert(0, static_cast<size_t>(width) - s.size(), '0');
  return s;
}

// The case of the model's first two letters picks the style: MONTH gives MAY, Month gives May and
// month gives may.
std::string CaseFormatName(const std::string& name, bool lowerFirst, bool lowerRest) {
  if (name.empty()) return name;
  std::string r = (!lowerFirst && !lowerRest) ? Upper(name) : Lower(name);
  if (!lowerFirst) r[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(r[0])));
  return r;
}

bool IsLowerAt(const std::string& model, size_t pos) {
  return pos < model.size() && std::islower(static_cast<unsigned char>(model[pos]));
}

}  // namespace

void TOCIDateTime::FromText(const std::string& text, const std::string& model) {
  FromText(text, model, OraTodayLocal());
}

// Walks the model and the text side by side, gathers fields in p, then completes and checks them.
// The image is written at the very end, so text that does not fit the model leaves the old value
// in place.
void TOCIDateTime::FromText(const std::string& text, const std::string& model,
                            const TOraToday& today) {
  const std::string um = Upper(model);
  const size_t mlen = model.size();
  TTextReader in(text);
  TParsed p;
  const bool zoned = descriptorType_ == OCI_DTYPE_TIMESTAMP_TZ;
  const char decimal = DefaultFormatSettings().DecimalSeparator;

  size_t mp = 0;
  while (mp < mlen) {
    const char mc = um[mp];
    if (mc == '"') {
      ++mp;
      while (mp < mlen && um[mp] != '"') {
        // Compared in upper case, so a literal matches in any case. The Left test keeps a blank in
        // the literal from matching the padding past the end.
        if (in.Cur() != um[mp] || in.Left() == 0) throw Exception(kLiteral);
        ++in.pos;
        ++mp;
      }
      ++mp;
      continue;
    }
    // One separator in the model accepts any run of separators in the text, even none, so YYYY-MM
    // reads both 2024/05 and 202405. The run may swallow a minus that belongs to the next number;
    // for "10:00 -05" the blank in the model takes both characters and p.sign remembers the minus.
    if (IsSeparator(mc) && MatchElement(um, mp).empty()) {
      char last = 0;
      while (in.pos < text.size() && IsSeparator(in.Cur())) last = text[in.pos++];
      p.sign = last == '-' ? -1 : 0;
      ++mp;
      continue;
    }
    std::string_view e = MatchElement(um, mp);
    if (e.empty()) throw Exception(kFormatNotRecognized);
    if (e == "Y,YYY") e = e.substr(0, 1);  // read as Y, a comma and YYY
    mp += e.size();
    const bool sepNext = mp < mlen && IsSeparator(um[mp]);
    if (e == "AD" || e == "BC" || e == "A.D." || e == "B.C.") {
      if (p.eraMode == 2) throw Exception(kSignedYear);
      const int width = static_cast<int>(e.size());
      const std::string token = in.ReadToken(width, sepNext, width, false);
      // Either era fits either element, so AD in the model accepts BC in the text; just the use of
      // dots has to agree.
      if (width == 2 ? (token != "AD" && token != "BC") : (token != "A.D." && token != "B.C."))
        throw Exception(kEraRequired);
      p.era = token;
      p.eraMode = 1;
    } else if (e == "AM" || e == "PM" || e == "A.M." || e == "P.M.") {
      if (p.hourMode == 24) throw Exception(kHH24Meridian);
      const int width = static_cast<int>(e.size());
      const std::string token = in.ReadToken(width, sepNext, width, false);
      if (width == 2 ? (token != "AM" && token != "PM") : (token != "A.M." && token != "P.M."))
        throw Exception(kMeridianRequired);
      p.meridian = token;
      p.hourMode = 12;
    } else if (e == "CC" || e == "FM" || e == "FX" || e == "TZD") {
      if (e == "TZD" && !zoned) throw Exception(kFormatNotRecognized);
    } else if (e == "DDD") {
      p.dayOfYear = in.ReadNumber(3, 1, 366, kDayOfYear);
    } else if (e == "DD") {
      p.day = in.ReadNumber(2, 1, 31, kDayOfMonth);
      p.daySet = true;
    } else if (e == "DY" || e == "DAY") {
      const int width = e == "DY" ? 3 : 9;
      const std::string token = TrimRight(in.ReadToken(width, sepNext, width, false));
      const int dow = FindName(e == "DY" ? DefaultFormatSettings().ShortDayNames
                                         : DefaultFormatSettings().LongDayNames,
                               token);
      if (dow == 0) throw Exception(kDayOfWeek);
      // Does not choose a date; it is compared with the finished date below.
      p.dayOfWeek = dow;
    } else if (e == "D") {
      p.dayOfWeek = in.ReadNumber(1, 1, 7, kDayOfWeek);
    } else if (e.compare(0, 2, "FF") == 0) {
      if (p.decimalSeen) {
        const int width = e.size() == 3 ? e[2] - '0' : 9;
        const std::string token = in.ReadToken(width, false, 1, true);
        // Digits beyond the precision are dropped, not rounded, and the value is scaled to
        // nanoseconds: at precision 3, 123456 gives 123 and then 123000000.
        const int take = std::min<int>(static_cast<int>(token.size()), std::max<int>(precision_, 1));
        uint32_t value = 0;
        for (int k = 0; k < take; ++k) value = value * 10 + static_cast<uint32_t>(token[k] - '0');
        for (int k = take; k < 9; ++k) value *= 10;
        p.fraction = value;
      }
    } else if (e == "HH24") {
      if (p.hourMode == 12) throw Exception(kHH24Meridian);
      p.hour = in.ReadNumber(2, 0, 23, kHour24);
      p.hourMode = 24;
    } else if (e == "HH12" || e == "HH") {
      p.hour = in.ReadNumber(2, 1, 12, kHour12);
      p.hourMode = 12;
    } else if (e == "MI") {
      p.minute = in.ReadNumber(2, 0, 59, kMinutes);
    } else if (e == "MM") {
      p.month = in.ReadNumber(2, 1, 12, kMonth);
      p.monthSet = true;
    } else if (e == "MONTH" || e == "MON") {
      const bool full = e == "MONTH";
      // MONTH may be shorter than its 9 characters, so one is enough to start; blanks that ToText
      // adds after a short name are trimmed.
      const std::string token =
          TrimRight(full ? in.ReadToken(9, sepNext, 1, false) : in.ReadToken(3, sepNext, 3, false));
      const int m = FindName(full ? DefaultFormatSettings().LongMonthNames
                                  : DefaultFormatSettings().ShortMonthNames,
                             token);
      if (m == 0) throw Exception(kMonth);
      p.month = m;
      p.monthSet = true;
    } else if (e == "RM") {
      p.month = MonthFromRoman(TrimRight(in.ReadToken(4, sepNext, 1, false)), kMonth);
      p.monthSet = true;
    } else if (e == "RRRR" || e == "RR") {
      int v = in.ReadNumber(4, 0, 0, nullptr);
      // Years below 100 get their century from the half of it that they and today fall in: in
      // 2024, 49 gives 2049 and 50 gives 1950; in 2060, 49 gives 2149 and 50 gives 2050.
      if (v < 100) {
        const int c = today.Year % 100, base = today.Year / 100;
        if (v < 50 && c >= 50) v = (base + 1) * 100 + v;
        else if (v >= 50 && c < 50) v = (base - 1) * 100 + v;
        else v = base * 100 + v;
      }
      p.year = v;
      p.yearSet = true;
    } else if (e == "SYYYY") {
      if (p.eraMode == 1) throw Exception(kSignedYear);
      bool negative = p.sign == -1;
      // The blank that ToText writes for a positive year is read as a sign.
      while (in.Left() > 0 && in.Cur() == ' ') ++in.pos;
      if (in.Cur() == '-' || in.Cur() == '+') negative = text[in.pos++] == '-';
      int v = in.ReadNumber(4, 0, 0, nullptr);
      if (negative) v = -v;
      if (v < -4713) throw Exception(kYear);
      p.year = v;
      p.yearSet = true;
      p.eraMode = 2;
    } else if (e == "SS") {
      p.second = in.ReadNumber(2, 0, 59, kSeconds);
    } else if (e == "TZH" || e == "TZR") {
      if (!zoned) throw Exception(kFormatNotRecognized);
      bool negative = p.sign == -1;
      if (in.Cur() == '-' || in.Cur() == '+') negative = text[in.pos++] == '-';
      // A blank or the end of the text stands for a zero offset.
      if (in.Cur() == ' ') {
        p.zoneHour = 0;
        if (e == "TZR") p.zoneMinute = 0;
      } else {
        int h = in.ReadNumber(2, 0, 0, nullptr);
        // The limits differ by sign, so the range is tested by hand: 13 passes, -13 does not.
        if (h > 13) throw Exception(kTzHour);
        if (negative) h = -h;
        if (h < -12) throw Exception(kTzHour);
        p.zoneHour = h;
        if (e == "TZR") {
          if (in.Cur() != ':') throw Exception(kFormatNotRecognized);
          ++in.pos;
          if (in.Cur() == '-' || in.Cur() == '+') ++in.pos;
          p.zoneMinute = in.ReadNumber(2, 0, 59, kTzMinute);
        }
      }
      p.zoneNegative = negative;
      p.zoneRead = true;
    } else if (e == "TZM") {
      if (!zoned) throw Exception(kFormatNotRecognized);
      if (in.Cur() == '-' || in.Cur() == '+') ++in.pos;
      if (in.Cur() == ' ' && !p.zoneRead) p.zoneMinute = 0;
      else p.zoneMinute = in.ReadNumber(2, 0, 59, kTzMinute);
      p.zoneRead = true;
    } else if (e == "X") {
      while (in.pos < text.size() && IsSeparator(in.Cur()) && text[in.pos] != decimal) ++in.pos;
      // Separators ahead of the decimal character have been skipped. If it is there, FF reads the
      // digits that follow; if not, FF is passed over, so SSXFF accepts a time without a fraction.
      if (in.pos < text.size() && text[in.pos] == decimal) {
        ++in.pos;
        p.decimalSeen = true;
      } else {
        p.decimalSeen = false;
      }
      while (in.pos < text.size() && IsSeparator(in.Cur())) ++in.pos;
    } else if (e == "YYYY") {
      p.year = in.ReadNumber(4, 0, 0, nullptr);
      p.yearSet = true;
    } else if (e == "YYY") {
      // Missing leading digits come from today's year: 24 read in 2025 gives 2024 here, and a lone
      // 4 gives 2024 under Y.
      p.year = in.ReadNumber(3, 0, 0, nullptr) + today.Year / 1000 * 1000;
      p.yearSet = true;
    } else if (e == "YY") {
      int v = in.ReadNumber(4, 0, 0, nullptr);
      if (v < 100) v += today.Year / 100 * 100;
      p.year = v;
      p.yearSet = true;
    } else if (e == "Y") {
      p.year = in.ReadNumber(1, 0, 0, nullptr) + today.Year / 10 * 10;
      p.yearSet = true;
    } else {
      // Output-only elements (Q, J, IW, SSSSS ...).
      throw Exception(kFormatNotRecognized);
    }
  }

  // Complete the value.
  int year = p.yearSet ? p.year : today.Year;
  // BC years are negative from here on, and calYear lifts them to a year with the same calendar:
  // 44 BC becomes -44 and then 3956.
  if (p.era == "BC" || p.era == "B.C.") year = -year;
  int calYear = year;
  while (calYear < 0) calYear += kYearStep;
  int month = p.monthSet ? p.month : 0;
  int day = p.daySet ? p.day : 0;
  // The day of the year supplies month and day; MM or DD, if read as well, must agree with it. Day
  // 60 is 29 February in 2024 but 1 March in 2023.
  if (p.dayOfYear > 0) {
    if (p.dayOfYear > DaysInYear(calYear)) throw Exception(kDayOfYear);
    const int64_t d = ora_detail::EncodeDate(calYear, 1, 1) + p.dayOfYear - 1;
    int y, m, dd;
    ora_detail::DecodeDate(d, y, m, dd);
    if (p.monthSet && m != month) throw Exception(kMonthJulian);
    if (p.daySet && dd != day) throw Exception(kDayJulian);
    month = m;
    day = dd;
  }
  // Missing fields default to today's month and to day 1, not to today's day.
  if (month == 0) month = today.Month;
  if (day == 0) day = 1;
  if (day > DaysInMonth(calYear, month)) throw Exception(kDateForMonth);
  const int64_t dayNumber = ora_detail::EncodeDate(calYear, month, day);
  if (p.dayOfWeek != 0 && p.dayOfWeek != ora_detail::DayOfWeek(dayNumber))
    throw Exception(kWeekdayJulian);
  int hour = p.hour;
  if (p.hourMode == 12) {
    const bool am = p.meridian == "AM" || p.meridian == "A.M.";
    const bool pm = p.meridian == "PM" || p.meridian == "P.M.";
    // 12 AM is hour 0 and 12 PM stays 12, while 3 PM becomes 15. With no meridian the hour stays
    // as read.
    if (am && hour == 12) hour = 0;
    else if (pm && hour < 12) hour += 12;
  }
  int minute = p.minute;
  int shiftYear = year, shiftMonth = month, shiftDay = day;
  if (zoned) {
    int zh = p.zoneHour, zm = p.zoneMinute;
    // A model without a zone element gives the value the process's own offset.
    if (!p.zoneRead) {
      GetLocalTimeZoneOffset(zh, zm);
    } else if (p.zoneNegative && zm > 0) {
      zm = -zm;
    }
    // Turns local time into UTC. For 10:00 -05:30 the hour is -5 and the minutes have just become
    // -30; together they make -330 minutes, taken away to give 15:30.
    if (zh != 0 || zm != 0)
      ShiftOraDateTime(shiftYear, shiftMonth, shiftDay, hour, minute, zh * 60 + zm, false);
    SetTimeZoneOffset(zh, zm);
  } else if (descriptorType_ == OCI_DTYPE_TIMESTAMP_LTZ) {
    // The session zone decides here, and the offset is worked out for this date, so summer and
    // winter values can differ.
    const int shift = SessionOffsetForLocal(shiftYear, shiftMonth, shiftDay, hour, minute);
    if (shift != 0) ShiftOraDateTime(shiftYear, shiftMonth, shiftDay, hour, minute, shift, false);
  }
  SetStoredDate(shiftYear, shiftMonth, shiftDay);
  SetStoredTime(hour, minute, p.second, p.fraction);
}

// Brings a zoned value from UTC to its local time first, then writes the model's elements into
// out. text is assigned at the end, so a model that fails leaves it unchanged.
void TOCIDateTime::ToText(std::string& text, const std::string& model,
                          int fractionalPrecision) const {
  int year, month, day, hour, minute, second;
  uint32_t ns;
  GetStoredDate(year, month, day);
  GetStoredTime(hour, minute, second, ns);
  int zh = 0, zm = 0;
  if (descriptorType_ == OCI_DTYPE_TIMESTAMP_TZ) {
    GetZoneOrLocalOffset(zh, zm);
    if (zh != 0 || zm != 0) ShiftOraDateTime(year, month, day, hour, minute, zh * 60 + zm, true);
  } else if (descriptorType_ == OCI_DTYPE_TIMESTAMP_LTZ && !IsEmpty()) {
    // The offset also goes into zh and zm for TZH, TZM and TZR; a type without a zone leaves both
    // at 0.
    const int shift = SessionOffsetAtUtc(year, month, day, hour, minute);
    zh = shift / 60;
    zm = shift % 60;
    if (shift != 0) ShiftOraDateTime(year, month, day, hour, minute, shift, true);
  }
  int calYear = year, steps = 0;
  while (calYear < 1) {
    // Counts the steps so that J can take them off again. Weekday and day of the year are the same
    // in the lifted year, so -44 can be looked up as 3956.
    calYear += kYearStep;
    ++steps;
  }
  const int64_t dayNumber = ora_detail::EncodeDate(calYear, month, day);
  const int dayOfYear =
      static_cast<int>(dayNumber - ora_detail::EncodeDate(calYear, 1, 1)) + 1;
  const int dow = ora_detail::DayOfWeek(dayNumber);
  const TFormatSettings& fs = DefaultFormatSettings();
  // Year elements print the size of the year; the sign shows through an era element or SYYYY.
  const int ay = std::abs(year);

  const std::string um = Upper(model);
  std::string out;
  bool fill = false;
  size_t mp = 0;
  while (mp < model.size()) {
    const char mc = um[mp];
    if (mc == '"') {
      size_t end = model.find('"', mp + 1);
      if (end == std::string::npos) end = model.size();
      // Copied from the model as given, so case is kept. Without a closing quote the rest of the
      // model is literal.
      out += model.substr(mp + 1, end - mp - 1);
      mp = end + 1;
      continue;
    }
    const std::string_view e = MatchElement(um, mp);
    if (e.empty()) {
      if (IsSeparator(mc)) {
        out.push_back(model[mp++]);
        continue;
      }
      throw Exception(kFormatNotRecognized);
    }
    const bool lower1 = IsLowerAt(model, mp);
    const bool lower2 = IsLowerAt(model, mp + 1);
    mp += e.size();
    if (e == "AD" || e == "BC" || e == "A.D." || e == "B.C.") {
      std::string v = year < 0 ? (e.size() == 2 ? "BC" : "B.C.") : (e.size() == 2 ? "AD" : "A.D.");
      out += lower1 ? Lower(v) : v;
    } else if (e == "AM" || e == "PM" || e == "A.M." || e == "P.M.") {
      std::string v = hour < 12 ? (e.size() == 2 ? "AM" : "A.M.") : (e.size() == 2 ? "PM" : "P.M.");
      out += lower1 ? Lower(v) : v;
    } else if (e == "CC") {
      // Centuries end with the round year: 2000 gives 20, 2001 gives 21.
      out += Digits((ay - 1) / 100 + 1, 2, fill);
    } else if (e == "DDD") {
      out += Digits(dayOfYear, 3, fill);
    } else if (e == "DD") {
      out += Digits(day, 2, fill);
    } else if (e == "DY") {
      out += CaseFormatName(fs.ShortDayNames[dow - 1], lower1, lower2);
    } else if (e == "DAY") {
      std::string name = CaseFormatName(fs.LongDayNames[dow - 1], lower1, lower2);
      // Blank-padded to a fixed 9 characters unless FM is on.
      if (!fill && name.size() < 9) name.append(9 - name.size(), ' ');
      out += name;
    } else if (e == "D") {
      out += std::to_string(dow);
    } else if (e == "FM") {
      fill = !fill;
    } else if (e == "FX" || e == "TZD") {
    } else if (e.compare(0, 2, "FF") == 0) {
      // FF alone takes the caller's precision, held to 0 to 9. The nanoseconds are padded to 9
      // digits whatever FM says, then cut without rounding: 5000000 becomes 005000000, and FF3
      // prints 005.
      int n = e.size() == 3 ? e[2] - '0' : fractionalPrecision;
      n = std::clamp(n, 0, 9);
      std::string digits = Digits(ns, 9, false);
      out += digits.substr(0, static_cast<size_t>(n));
    } else if (e == "HH24") {
      out += Digits(hour, 2, fill);
    } else if (e == "HH12" || e == "HH") {
      // Hour 0 gives 12, 12 stays 12 and 13 gives 1.
      out += Digits((hour + 11) % 12 + 1, 2, fill);
    } else if (e == "IYYY") {
      out += Digits(ay, 4, fill);
    } else if (e == "IYY") {
      out += Digits(ay % 1000, 3, fill);
    } else if (e == "IY") {
      out += Digits(ay % 100, 2, fill);
    } else if (e == "I") {
      out += std::to_string(ay % 10);
    } else if (e == "IW") {
      out += Digits(IsoWeek(dayNumber, calYear), 2, fill);
    } else if (e == "WW") {
      out += Digits((dayOfYear - 1) / 7 + 1, 2, fill);
    } else if (e == "J") {
      // 2415019 is the Julian day of 30 December 1899, the date that encodes as 0; 1 January 2000
      // encodes as 36526 and gives 2451545. The days of the lifted years come off again.
      const int64_t j = dayNumber + 2415019 - steps * kDaysPer4000Years;
      out += Digits(j, 7, fill);
    } else if (e == "MI") {
      out += Digits(minute, 2, fill);
    } else if (e == "MM") {
      out += Digits(month, 2, fill);
    } else if (e == "MONTH" || e == "MON") {
      const bool full = e == "MONTH";
      std::string name = CaseFormatName(
          full ? fs.LongMonthNames[month - 1] : fs.ShortMonthNames[month - 1], lower1, lower2);
      if (full && !fill && name.size() < 9) name.append(9 - name.size(), ' ');
      out += name;
    } else if (e == "Q") {
      out += std::to_string((month - 1) / 3 + 1);
    } else if (e == "RM") {
      out += CaseFormatName(kRoman[month - 1], lower1, lower2);
    } else if (e == "RRRR") {
      out += Digits(ay, 4, fill);
    } else if (e == "RR") {
      out += Digits(ay % 100, 2, fill);
    } else if (e == "SYYYY") {
      // A positive year gets a blank where the minus would be, which FromText skips.
      out += year < 0 ? "-" : " ";
      out += Digits(ay, 4, fill);
    } else if (e == "SSSSS") {
      // Seconds since midnight, at most 86399 for 23:59:59.
      out += Digits(hour * 3600 + minute * 60 + second, 5, fill);
    } else if (e == "SS") {
      out += Digits(second, 2, fill);
    } else if (e == "TZH") {
      // The minutes are tested too, because at -00:30 the hour is 0. The digits ignore FM and keep
      // two places.
      out += (zh < 0 || (zh == 0 && zm < 0)) ? "-" : "+";
      out += Digits(std::abs(zh), 2, false);
    } else if (e == "TZM") {
      out += Digits(std::abs(zm), 2, false);
    } else if (e == "TZR") {
      out += (zh < 0 || (zh == 0 && zm < 0)) ? "-" : "+";
      out += Digits(std::abs(zh), 2, false) + ":" + Digits(std::abs(zm), 2, false);
    } else if (e == "W") {
      out += std::to_string((day - 1) / 7 + 1);
    } else if (e == "X") {
      out.push_back(fs.DecimalSeparator);
    } else if (e == "Y,YYY") {
      // The group after the comma needs its zeros even under FM: 2024 prints 2,024, not 2,24.
      out += std::to_string(ay / 1000) + "," + Digits(ay % 1000, 3, false);
    } else if (e == "YYYY") {
      out += Digits(ay, 4, fill);
    } else if (e == "YYY") {
      out += Digits(ay % 1000, 3, fill);
    } else if (e == "YY") {
      out += Digits(ay % 100, 2, fill);
    } else if (e == "Y") {
      out += std::to_string(ay % 10);
    } else {
      throw Exception(kFormatNotRecognized);
    }
  }
  text = out;
}

}  // namespace kw
