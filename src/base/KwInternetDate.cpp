/*
 * Writes dates in the two internet text forms and reads them back leniently. TryParseInternetDate
 * does the reading: it eats the text from the left with FetchToken, turns names into numbers
 * through the tables here, and leaves what follows the time in the caller's string.
 * InternetDateToLocal hands that rest to ParseZoneOffset, so the zone can only be read after the
 * date has been parsed. Unreadable input mostly gives 0 or false instead of an exception, while
 * DateOfNthWeekday throws on a bad weekday or week. The tables are constant, so the functions
 * share no changing state.
 */
#include "base/KwInternetDate.h"

#include <cctype>
#include <cerrno>
#include <cstdlib>

#include "base/KwErrors.h"
#include "base/KwFormat.h"
#include "base/KwTimeZone.h"

namespace kw {

const std::array<const char*, 7> InternetDayNames = {"Sun", "Mon", "Tue", "Wed",
                                                     "Thu", "Fri", "Sat"};
const std::array<const char*, 12> InternetMonthNames = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                        "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

namespace {

// Fields here are texts already padded by TwoDigits, whereas kInternetDateFormat takes day and
// year as integers; the argument types must follow the format when either is changed.
constexpr const char* kHttpDateFormat = "%s, %s %s %s %s:%s:%s GMT";
constexpr const char* kInternetDateFormat = "%s, %d %s %d %s:%s:%s %s";
constexpr const char* kInvalidWeekday = "Invalid weekday arguments: week %d, day of week %d";

// Month names by row (English, English long forms, Spanish, German, Dutch,
// Danish/Slavic, French, French variants); accented letters in code page
// 1252 upper case (\xC9 = E acute, \xDB = U circumflex).
constexpr const char* kMonthNames[8][12] = {
    {"JAN", "FEB", "MAR", "APR", "MAY", "JUN", "JUL", "AUG", "SEP", "OCT", "NOV", "DEC"},
    {"", "", "", "", "", "JUNE", "JULY", "", "SEPT", "", "", ""},
    {"ENO", "FBRO", "MZO", "AB", "", "", "", "AGTO", "SBRE", "OBRE", "NBRE", "DBRE"},
    {"", "", "MRZ", "", "MAI", "", "", "", "", "OKT", "", "DEZ"},
    {"", "", "MRT", "", "MEI", "", "", "", "", "OKT", "", ""},
    {"", "", "", "", "MAJ", "", "", "AVG", "", "", "", ""},
    {"JANV", "F\xC9V", "MARS", "AVR", "MAI", "JUIN", "JUIL", "AO\xDB", "SEPT", "", "", "D\xC9" "C"},
    {"", "F\xC9VR", "", "", "", "", "JUI", "AO\xDBT", "", "", "", ""},
};

// Each offset is a sign and four digits, hhmm. ParseZoneOffset cuts it by position, so a new row
// must keep exactly this five-character form.
struct ZoneRow {
  const char* abbreviation;
  const char* offset;
};

// Zone names of RFC 822/1123, which keep their RFC meaning.
constexpr ZoneRow kRfcZones[] = {{"UT", "+0000"},  {"GMT", "+0000"}, {"Z", "+0000"},
                                 {"EST", "-0500"}, {"EDT", "-0400"}, {"CST", "-0600"},
                                 {"CDT", "-0500"}, {"MST", "-0700"}, {"MDT", "-0600"},
                                 {"PST", "-0800"}, {"PDT", "-0700"}};

// Other abbreviations; where one occurs twice the first row wins.
constexpr ZoneRow kZones[] = {
    {"A", "+0100"}, {"ACDT", "+1030"}, {"ACST", "+0930"}, {"ACT", "+0800"}, {"ADT", "-0300"},
    {"AEDT", "+1100"}, {"AEST", "+1000"}, {"AFT", "+0430"}, {"AKDT", "-0800"}, {"AKST", "-0900"},
    {"AMST", "-0300"}, {"AMST", "+0500"}, {"AMT", "-0400"}, {"AMT", "+0400"}, {"ART", "-0300"},
    {"AST", "-0400"}, {"AST", "+0300"}, {"AWDT", "+0900"}, {"AWST", "+0800"}, {"AZOST", "-0100"},
    {"AZT", "+0400"}, {"B", "+0200"}, {"BDT", "+0800"}, {"BIOT", "+0600"}, {"BIT", "-1200"},
    {"BOT", "-0400"}, {"BRT", "-0300"}, {"BST", "+0100"}, {"BST", "+0600"}, {"BTT", "+0600"},
    {"C", "+0300"}, {"CAT", "+0200"}, {"CCT", "+0630"}, {"CDT", "+1030"}, {"CDT", "-0500"},
    {"CEDT", "+0200"}, {"CEST", "+0200"}, {"CET", "+0100"}, {"CHADT", "+1345"}, {"CHAST", "+1245"},
    {"CHOT", "+0800"}, {"ChST", "+1000"}, {"CHUT", "+1000"}, {"CIST", "-0800"}, {"CIT", "+0800"},
    {"CKT", "-1000"}, {"CLST", "-0300"}, {"CLT", "-0400"}, {"COST", "-0400"}, {"COT", "-0500"},
    {"CST", "+1030"}, {"CST", "+0930"}, {"CST", "-0600"}, {"CST", "+0800"}, {"CST", "-0500"},
    {"CT", "+0800"}, {"CVT", "-0100"}, {"CWST", "+0845"}, {"CXT", "+0700"}, {"D", "+0400"},
    {"DAVT", "+0700"}, {"DDUT", "+1000"}, {"DFT", "+0100"}, {"E", "+0500"}, {"EASST", "-0500"},
    {"EAST", "-0600"}, {"EAT", "+0300"}, {"ECT", "-0400"}, {"ECT", "-0500"}, {"EDT", "+1100"},
    {"EDT", "-0400"}, {"EEDT", "+0300"}, {"EEST", "+0300"}, {"EET", "+0200"}, {"EGST", "+0000"},
    {"EGT", "-0100"}, {"EIT", "+0900"}, {"EST", "+1100"}, {"EST", "+1000"}, {"EST", "-0500"},
    {"F", "+0600"}, {"FET", "+0300"}, {"FJT", "+1200"}, {"FKST", "-0300"}, {"FKST", "-0300"},
    {"FKT", "-0400"}, {"FNT", "-0200"}, {"G", "+0700"}, {"GALT", "-0600"}, {"GAMT", "-0900"},
    {"GET", "+0400"}, {"GFT", "-0300"}, {"GILT", "+1200"}, {"GIT", "-0900"}, {"GMT", "+0000"},
    {"GST", "-0200"}, {"GST", "+0400"}, {"GYT", "-0400"}, {"H", "+0800"}, {"HAA", "-0300"},
    {"HAC", "-0500"}, {"HADT", "-0900"}, {"HAE", "-0400"}, {"HAEC", "+0200"}, {"HAP", "-0700"},
    {"HAR", "-0600"}, {"HAST", "-1000"}, {"HAT", "-0230"}, {"HAY", "-0800"}, {"HKT", "+0800"},
    {"HMT", "+0500"}, {"HNA", "-0400"}, {"HNC", "-0600"}, {"HNE", "-0500"}, {"HNP", "-0800"},
    {"HNR", "-0700"}, {"HNT", "-0330"}, {"HNY", "-0900"}, {"HOVT", "+0700"}, {"HST", "-1000"},
    {"I", "+0900"}, {"ICT", "+0700"}, {"IDT", "+0300"}, {"IOT", "+0300"}, {"IRDT", "+0430"},
    {"IRKT", "+0900"}, {"IRST", "+0330"}, {"IST", "+0100"}, {"IST", "+0530"}, {"IST", "+0200"},
    {"JST", "+0900"}, {"K", "+1000"}, {"KGT", "+0600"}, {"KOST", "+1100"}, {"KRAT", "+0700"},
    {"KST", "+0900"}, {"L", "+1100"}, {"LHST", "+1030"}, {"LHST", "+1100"}, {"LINT", "+1400"},
    {"M", "+1200"}, {"MAGT", "+1200"}, {"MART", "-0930"}, {"MAWT", "+0500"}, {"MDT", "-0600"},
    {"MEHSZ", "+0300"}, {"MEST", "+0200"}, {"MESZ", "+0200"}, {"MET", "+0100"}, {"MEZ", "+0100"},
    {"MHT", "+1200"}, {"MIST", "+1100"}, {"MIT", "-0930"}, {"MMT", "+0630"}, {"MSD", "+0400"},
    {"MSK", "+0300"}, {"MST", "-0700"}, {"MST", "+0800"}, {"MST", "+0630"}, {"MUT", "+0400"},
    {"MVT", "+0500"}, {"MYT", "+0800"}, {"N", "-0100"}, {"NCT", "+1100"}, {"NDT", "-0230"},
    {"NFT", "+1130"}, {"NPT", "+0545"}, {"NST", "-0330"}, {"NT", "-0330"}, {"NUT", "-1100"},
    {"NZDT", "+1300"}, {"NZST", "+1200"}, {"O", "-0200"}, {"OMST", "+0700"}, {"ORAT", "+0500"},
    {"P", "-0300"}, {"PDT", "-0700"}, {"PET", "-0500"}, {"PETT", "+1200"}, {"PGT", "+1000"},
    {"PHOT", "+1300"}, {"PKT", "+0500"}, {"PMDT", "-0200"}, {"PMST", "-0300"}, {"PONT", "+1100"},
    {"PST", "-0800"}, {"PST", "+0800"}, {"PYST", "-0300"}, {"PYT", "-0400"}, {"Q", "-0400"},
    {"R", "-0500"}, {"RET", "+0400"}, {"ROTT", "-0300"}, {"S", "-0600"}, {"SAKT", "+1100"},
    {"SAMT", "+0400"}, {"SAST", "+0200"}, {"SBT", "+1100"}, {"SCT", "+0400"}, {"SGT", "+0800"},
    {"SLST", "+0530"}, {"SRT", "-0300"}, {"SST", "-1100"}, {"SST", "+0800"}, {"SYOT", "+0300"},
    {"T", "-0700"}, {"TAHT", "-1000"}, {"THA", "+0700"}, {"TFT", "+0500"}, {"TJT", "+0500"},
    {"TKT", "+1300"}, {"TLT", "+0900"}, {"TMT", "+0500"}, {"TOT", "+1300"}, {"TVT", "+1200"},
    {"U", "-0800"}, {"UCT", "+0000"}, {"ULAT", "+0800"}, {"UT", "+0000"}, {"UTC", "+0000"},
    {"UYST", "-0200"}, {"UYT", "-0300"}, {"UZT", "+0500"}, {"V", "-0900"}, {"VET", "-0430"},
    {"VLAT", "+1000"}, {"VOLT", "+0400"}, {"VOST", "+0600"}, {"VUT", "+1100"}, {"W", "-1000"},
    {"WAKT", "+1200"}, {"WAST", "+0200"}, {"WAT", "+0100"}, {"WDT", "+0900"}, {"WEDT", "+0100"},
    {"WEST", "+0100"}, {"WET", "+0000"}, {"WIT", "+0700"}, {"WST", "+0900"}, {"WST", "+0800"},
    {"X", "-1100"}, {"Y", "-1200"}, {"YAKT", "+1000"}, {"YEKT", "+0600"}, {"Z", "+0000"},
};

// The casts to unsigned char matter because std::toupper is undefined for negative values, which
// bytes above 127 become where char is signed.
bool SameTextAscii(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (std::toupper(static_cast<unsigned char>(a[i])) !=
        std::toupper(static_cast<unsigned char>(b[i]))) {
      return false;
    }
  }
  return true;
}

// Upper case with the accented letters of the month table folded to their
// code-page 1252 upper-case bytes, from code page 1252 or UTF-8.
std::string FoldMonthName(std::string_view s) {
  std::string r;
  r.reserve(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    const auto c = static_cast<unsigned char>(s[i]);
    // A UTF-8 pair is two bytes for one letter, so the second byte is skipped by hand. A 0xC3 at
    // the end of the text or before another byte falls through and is copied unchanged.
    if (c == 0xC3 && i + 1 < s.size()) {
      const auto next = static_cast<unsigned char>(s[i + 1]);
      if (next == 0x89 || next == 0xA9) {  // E acute
        r += '\xC9';
        ++i;
        continue;
      }
      if (next == 0x9B || next == 0xBB) {  // U circumflex
        r += '\xDB';
        ++i;
        continue;
      }
    }
    if (c == 0xE9) {
      r += '\xC9';
    } else if (c == 0xFB) {
      r += '\xDB';
    } else {
      r += (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : static_cast<char>(c);
    }
  }
  return r;
}

// Cuts everything up to code 32, so tabs, line ends and NUL go as well as blanks. The unsigned
// cast keeps accented bytes from counting as negative and being cut too.
std::string TrimBoth(std::string_view s) {
  size_t b = 0;
  size_t e = s.size();
  while (b < e && static_cast<unsigned char>(s[b]) <= 32) ++b;
  while (e > b && static_cast<unsigned char>(s[e - 1]) <= 32) --e;
  return std::string(s.substr(b, e - b));
}

std::string TrimLeftText(std::string_view s) {
  size_t b = 0;
  while (b < s.size() && static_cast<unsigned char>(s[b]) <= 32) ++b;
  return std::string(s.substr(b));
}

std::string TrimRightText(std::string_view s) {
  size_t e = s.size();
  while (e > 0 && static_cast<unsigned char>(s[e - 1]) <= 32) --e;
  return std::string(s.substr(0, e));
}

int64_t ToInt64(std::string_view s) { return std::strtoll(std::string(s).c_str(), nullptr, 10); }

// Falls back both for text that is no integer and for a number that fits 64 bits but not an int,
// so "3000000000" gives the fallback instead of a truncated value.
int IntOrDefault(std::string_view s, int fallback) {
  if (!IsIntegerText(s)) return fallback;
  const int64_t v = ToInt64(s);
  return (v < INT32_MIN || v > INT32_MAX) ? fallback : static_cast<int>(v);
}

bool EndsWith(std::string_view s, std::string_view tail) {
  return s.size() >= tail.size() && s.substr(s.size() - tail.size()) == tail;
}

}  // namespace

std::string TwoDigits(int n) { return Format("%.2d", {n}); }

// The sign is taken off before dividing so that hours and minutes are both positive: 90 gives 1
// and 30, hence "+0130".
std::string FormatZoneOffset(int32_t offsetMinutes, bool gmtForZero) {
  if (offsetMinutes == 0 && gmtForZero) return "GMT";
  const int32_t a = offsetMinutes < 0 ? -offsetMinutes : offsetMinutes;
  return std::string(offsetMinutes < 0 ? "-" : "+") + TwoDigits(a / 60) + TwoDigits(a % 60);
}

std::string FormatHttpDate(TDateTime value) {
  int y, m, d, dow, h, n, s, ms;
  DecodeDateFully(value, y, m, d, dow);
  DecodeTime(value, h, n, s, ms);
  // Both numbers become table indexes after subtracting 1, so they are checked before the lookups
  // below.
  if (dow < 1 || dow > 7) AssertionFailure("KwFunctions", 2564);
  if (m < 1 || m > 12) AssertionFailure("KwFunctions", 2565);
  return Format(kHttpDateFormat, {InternetDayNames[static_cast<size_t>(dow - 1)], TwoDigits(d),
                                  InternetMonthNames[static_cast<size_t>(m - 1)],
                                  std::to_string(y), TwoDigits(h), TwoDigits(n), TwoDigits(s)});
}

std::string FormatInternetDate(TDateTime value, bool gmtForZero) {
  int y, m, d, dow, h, n, s, ms;
  DecodeDateFully(value, y, m, d, dow);
  DecodeTime(value, h, n, s, ms);
  // The offset is looked up for the date being written, not for the present moment, so a summer
  // date keeps its summer offset when written in winter. The division drops any seconds.
  const int32_t offset = LocalOffsetSecondsAtLocal(value) / 60;
  return Format(kInternetDateFormat,
                {InternetDayNames[static_cast<size_t>(dow - 1)], d,
                 InternetMonthNames[static_cast<size_t>(m - 1)], y, TwoDigits(h), TwoDigits(n),
                 TwoDigits(s), FormatZoneOffset(offset, gmtForZero)});
}

TDateTime DateOfNthWeekday(int year, int month, int dayOfWeek, int week, int hour, int minute,
                           int second, int msec) {
  // Only the weekday and week are checked here; year, month and time go to the encoding functions
  // as they are.
  if (dayOfWeek < 0 || dayOfWeek > 6 || week < 1) {
    throw EConvertError(Format(kInvalidWeekday, {week, dayOfWeek}));
  }
  TDateTime date;
  if (week < 5) {
    const TDateTime first = EncodeDate(year, month, 1);
    const int firstDow = DayOfWeek(first) - 1;
    // The remainder is the number of days from the 1st to the first wanted weekday, and adding 7
    // keeps it from going negative. For the first Sunday of November 1994, the 1st is a Tuesday
    // (2), so (0 - 2 + 7) % 7 = 5 leads to the 6th; each further week adds 7.
    date = first + (dayOfWeek - firstDow + 7) % 7 + 7 * (week - 1);
  } else {
    const TDateTime last = EncodeDate(year, month, DaysInMonth(year, month));
    const int lastDow = DayOfWeek(last) - 1;
    // Counts back from the month's end in the same way. 30 November 1994 is a Wednesday (3), so
    // the last Sunday lies (3 - 0 + 7) % 7 = 3 days earlier, on the 27th.
    date = last - (lastDow - dayOfWeek + 7) % 7;
  }
  return ComposeDateTime(date, EncodeTime(hour, minute, second, msec));
}

int DayNameIndex(std::string_view s) {
  for (size_t i = 0; i < InternetDayNames.size(); ++i) {
    if (SameTextAscii(s, InternetDayNames[i])) return static_cast<int>(i) + 1;
  }
  return 0;
}

int MonthNumber(std::string_view s) {
  if (s.empty()) return 0;
  const std::string folded = FoldMonthName(s);
  for (const auto& row : kMonthNames) {
    for (int month = 0; month < 12; ++month) {
      const char* name = row[month];
      // Empty cells mark months for which a row adds no spelling and must be skipped. The whole
      // name has to match, so "JUNE" is found through its own cell and not as a longer "JUN".
      if (name[0] != '\0' && folded == name) return month + 1;
    }
  }
  return 0;
}

// Searching the RFC names first is what settles clashes with the larger table: "CDT" gives "-0500"
// although the first CDT row of kZones says "+1030". Among the remaining names row order decides,
// so "BST" gives "+0100".
std::string ZoneOffsetText(std::string_view abbreviation) {
  for (const ZoneRow& row : kRfcZones) {
    if (SameTextAscii(abbreviation, row.abbreviation)) return row.offset;
  }
  for (const ZoneRow& row : kZones) {
    if (SameTextAscii(abbreviation, row.abbreviation)) return row.offset;
  }
  return "-0000";
}

TDateTime ParseZoneOffset(std::string_view text) {
  std::string token = TextBefore(TrimBoth(text), " ");
  if (token.empty()) return 0;
  if (token[0] == '+' || token[0] == '-') {
    // Brings the accepted spellings to sign plus hhmm: "+05:30" loses its colon and "+05" gains
    // "00". Whatever does not have five characters afterwards counts as no zone.
    if (token.size() == 6 && token[3] == ':') token.erase(3, 1);
    if (token.size() == 3) token += "00";
    if (token.size() != 5 || !IsIntegerText(token.substr(1, 2)) ||
        !IsIntegerText(token.substr(3, 2))) {
      return 0;
    }
  } else {
    token = ZoneOffsetText(token);
  }
  // From here on typed offsets and table offsets have the same form. Text that is no number
  // becomes -1 and is caught by the range check.
  const int hours = IntOrDefault(token.substr(1, 2), -1);
  const int minutes = IntOrDefault(token.substr(3, 2), -1);
  if (hours < 0 || hours > 23 || minutes < 0 || minutes > 59) return 0;
  // A day has 1440 minutes, so "+0530" gives 330 / 1440, about 0.229.
  const TDateTime offset = (hours * 60 + minutes) / 1440.0;
  return token[0] == '-' ? -offset : offset;
}

std::string FetchToken(std::string& source, std::string_view delimiter) {
  // An empty delimiter would be found at position 0 and never consume anything, so it is treated
  // as not found and the whole source is taken.
  const size_t at = delimiter.empty() ? std::string::npos : source.find(delimiter);
  if (at == std::string::npos) {
    std::string result = std::move(source);
    // A moved-from string has an unspecified value, so it is cleared to keep the promise that
    // source ends up empty.
    source.clear();
    return result;
  }
  std::string result = source.substr(0, at);
  source.erase(0, at + delimiter.size());
  return result;
}

bool IsIntegerText(std::string_view s) {
  size_t i = 0;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
  // Rejects empty text and a lone sign, which the digit loop would let through.
  if (i == s.size()) return false;
  for (size_t j = i; j < s.size(); ++j) {
    if (!std::isdigit(static_cast<unsigned char>(s[j]))) return false;
  }
  // strtoll reports overflow through errno but does not reset it on success, so an older ERANGE
  // would otherwise make a good number fail.
  errno = 0;
  std::strtoll(std::string(s).c_str(), nullptr, 10);
  return errno != ERANGE;
}

// Works on the caller's string throughout, so after a failure text may already have lost its
// leading parts; callers that still need the original must pass a copy, as ParseInternetDate does.
bool TryParseInternetDate(std::string& text, TDateTime& value) {
  value = 0;
  try {
    text = TrimBoth(text);
    if (text.empty()) return false;
    // Day name: "Sun," "Sunday," "Mon,07" ...
    if (DayNameIndex(std::string_view(text).substr(0, 3)) > 0) {
      // "Sun,06 Nov 1994" has no blank after the comma, and fetching up to the next one would lose
      // the day number, so a blank is put in first.
      if (text.size() > 4 && text[3] == ',' && text[4] != ' ') text.insert(4, " ");
      FetchToken(text, " ");
      text = TrimLeftText(text);
    }
    const size_t blank = text.find(' ');
    const size_t dash = text.find('-');
    // A dash counts as separator only when it comes before the first blank, as in "06-Nov-94
    // 08:49:37". In "6 Nov 1994 08:49:37 -0500" the blank comes first, so the dash of the zone is
    // left alone.
    const std::string delimiter =
        (dash != std::string::npos && dash > 0 && blank != std::string::npos && dash < blank)
            ? "-"
            : " ";
    int day;
    int month;
    // Peeks at the first field without consuming it: a month name there means month before day, as
    // in "Nov  6"; anything else is read as the day. A day that is no number becomes 1.
    if (MonthNumber(TextBefore(text, delimiter)) == 0) {
      day = IntOrDefault(FetchToken(text, delimiter), 1);
      text = TrimLeftText(text);
      month = MonthNumber(FetchToken(text, delimiter));
    } else {
      month = MonthNumber(FetchToken(text, delimiter));
      text = TrimLeftText(text);
      day = IntOrDefault(FetchToken(text, delimiter), 1);
    }
    text = TrimLeftText(text);
    std::string yearText = FetchToken(text, " ");
    if (!IsIntegerText(yearText)) {
      // The time comes before the year ("Nov  6 08:49:37 1994").
      const std::string aside = yearText;
      // Takes the next field as the year and puts the time back in front of the rest. "08:49:37
      // 1994" thus leaves "08:49:37", and the code below sees the same layout in both cases.
      text = TrimLeftText(text);
      yearText = FetchToken(text, " ");
      text = TrimRightText(aside + " " + text);
      if (!IsIntegerText(yearText)) return false;
    }
    int year = IntOrDefault(yearText, -1);
    // Short years are completed by their number of characters: "94" becomes 1994, "49" becomes
    // 2049, "50" becomes 1950, and a three-character "100" becomes 2000.
    if (yearText.size() == 2) {
      year += year < 50 ? 2000 : 1900;
    } else if (yearText.size() == 3) {
      year += 1900;
    }
    TDateTime result = EncodeDate(year, month, day);
    // Time: the first token, with an AM/PM marker at its end or as the
    // token after it. The zone that follows is left in text.
    text = TrimLeftText(text);
    std::string timeText = TextBefore(text, " ");
    const char* timeDelimiter = timeText.find('.') != std::string::npos ? "." : ":";
    // The token is removed only if it holds a delimiter. In "06 Nov 1994 GMT" the time is missing,
    // so "GMT" stays in text for the zone and the time of day remains midnight.
    if (timeText.find(timeDelimiter) != std::string::npos) {
      FetchToken(text, " ");
      text = TrimLeftText(text);
      int ampm = 0;
      // Only upper-case markers are recognised. An attached one is cut off, because "37PM" would
      // otherwise fail as a number and read as 0.
      if (EndsWith(timeText, "AM") || EndsWith(timeText, "PM")) {
        ampm = timeText[timeText.size() - 2] == 'A' ? 1 : 2;
        timeText.resize(timeText.size() - 2);
      } else {
        const std::string next = TextBefore(text, " ");
        if (next == "AM" || next == "PM") {
          ampm = next == "AM" ? 1 : 2;
          FetchToken(text, " ");
        }
      }
      // Missing or unreadable parts count as 0, so "08:49" is read as 08:49:00.
      const int hourValue = IntOrDefault(FetchToken(timeText, timeDelimiter), 0);
      const int minuteValue = IntOrDefault(FetchToken(timeText, timeDelimiter), 0);
      const int secondValue = IntOrDefault(TextBefore(timeText, timeDelimiter), 0);
      int hour = hourValue;
      // On the 12-hour clock 12 AM is hour 0 and 12 PM stays 12, while 8 PM becomes 20. Hours
      // already above 12 are not shifted.
      if (ampm == 1 && hour == 12) hour = 0;
      if (ampm == 2 && hour < 12) hour += 12;
      result = ComposeDateTime(result, EncodeTime(hour, minuteValue, secondValue, 0));
    }
    text = TrimLeftText(text);
    value = result;
    return true;
  } catch (const EConvertError&) {
    // An EConvertError raised while encoding the date or time is turned into a plain false here.
    value = 0;
    return false;
  }
}

TDateTime ParseInternetDate(std::string_view text) {
  std::string copy(text);
  TDateTime value = 0;
  return TryParseInternetDate(copy, value) ? value : 0;
}

TDateTime InternetDateToLocal(std::string_view text) {
  std::string rest(text);
  TDateTime value = 0;
  if (!TryParseInternetDate(rest, value)) return 0;
  // The offset is local minus UTC, so it is subtracted: 08:49 with "-0500" becomes 13:49 UTC. Text
  // without a zone gives offset 0 and is therefore taken as UTC.
  const TDateTime utc = AddDateTime(value, -ParseZoneOffset(rest));
  return UtcToLocalDateTime(utc);
}

}  // namespace kw
