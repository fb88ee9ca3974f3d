/*
 * Checks SQL time stamps, with or without a zone offset, and converts them to and from date-time
 * values and text. Parsing lets the general date-time parser read the text, splits the result into
 * fields, looks up the fraction digits in the text when no milliseconds came through, and then
 * validates. Formatting walks a format string letter by letter and calls itself for the formats
 * stored in the settings. The zone is kept beside the local clock fields, which stay unshifted
 * until a conversion to UTC is asked for. The overloads that take no settings use the process
 * defaults.
 */
#include "conversion/KwTimeStamp.h"

#include <cctype>
#include <cmath>
#include <cstring>

#include "base/KwFormat.h"
#include "base/KwNumber.h"
#include "base/KwTimeZone.h"

namespace kw {

namespace {

constexpr const char* SInvalidDateTimeStamp = "Invalid date/timestamp : \"%s\"";
constexpr const char* SInvalidSQLTimeValue = "Invalid SQL date/time values";
constexpr const char* SCouldNotParseTimeStamp = "Could not parse SQL TimeStamp string";
constexpr const char* SCouldNotParseOffset = "Could not parse SQL TimeStamp Offset string";
constexpr const char* SInvalidDateValue = "%d-%d-%d is not a valid date specification";
constexpr const char* SInvalidTimeValue = "%d:%d:%d.%d is not a valid time specification";

bool DatePartValid(const TSQLTimeStamp& v) {
  // An all-zero date means that there is no date, which a time-only stamp needs. Once one part is
  // set, all three must be.
  if (v.Year == 0 && v.Month == 0 && v.Day == 0) return true;
  // The month is limited before DaysInMonth is asked, so that call gets only months 1 to 12.
  if (v.Year == 0 || v.Month == 0 || v.Day == 0 || v.Month > 12) return false;
  return v.Day <= DaysInMonth(v.Year, v.Month);
}

bool TimePartValid(int hour, int minute, int second) {
  if (hour == 0 && minute == 0 && second == 0) return true;
  return hour <= 23 && minute <= 59 && second <= 59;
}

}  // namespace

// Copies the leading bytes of the offset record, so that record must begin with exactly the fields
// and layout of TSQLTimeStamp. WithZone relies on the same layout in the other direction.
TSQLTimeStamp OffsetStamp(const TSQLTimeStampOffset& v) {
  TSQLTimeStamp t;
  std::memcpy(&t, &v, sizeof t);
  return t;
}

TSQLTimeStampOffset WithZone(const TSQLTimeStamp& v, int16_t zoneHour, int16_t zoneMinute) {
  TSQLTimeStampOffset r;
  std::memcpy(&r, &v, sizeof v);
  r.TimeZoneHour = zoneHour;
  r.TimeZoneMinute = zoneMinute;
  return r;
}

// The hour carries the sign and the minute is a magnitude: -5 and 30 give -300 - 30 = -330, while
// 5 and 30 give 330. Adding the minute to a negative hour would yield -270.
int ZoneOffsetMinutes(const TSQLTimeStampOffset& v) {
  return v.TimeZoneHour >= 0 ? v.TimeZoneHour * 60 + v.TimeZoneMinute
                             : v.TimeZoneHour * 60 - v.TimeZoneMinute;
}

// A plain byte copy, like FromImage below; both records must keep the same size and field order.
TSQLTimeStampOffsetImage ToImage(const TSQLTimeStampOffset& v) {
  TSQLTimeStampOffsetImage r;
  std::memcpy(&r, &v, sizeof r);
  return r;
}

TSQLTimeStampOffset FromImage(const TSQLTimeStampOffsetImage& v) {
  TSQLTimeStampOffset r;
  std::memcpy(&r, &v, sizeof r);
  return r;
}

// Fractions count here, so a stamp that holds nothing but a fraction is not blank.
bool IsSQLTimeStampBlank(const TSQLTimeStamp& v) {
  return v.Year == 0 && v.Month == 0 && v.Day == 0 && v.Hour == 0 && v.Minute == 0 &&
         v.Second == 0 && v.Fractions == 0;
}

bool IsSQLTimeStampOffsetBlank(const TSQLTimeStampOffset& v) {
  return IsSQLTimeStampBlank(OffsetStamp(v)) && v.TimeZoneHour == 0 && v.TimeZoneMinute == 0;
}

TSQLTimeStamp SQLTimeStampOffsetToUTC(const TSQLTimeStampOffset& v) {
  TSQLTimeStamp t = OffsetStamp(v);
  if (v.TimeZoneHour == 0 && v.TimeZoneMinute == 0) return t;
  // Subtracting the offset turns local minutes of the day into UTC minutes. For 23:30 at -5:00
  // this is 1410 + 300 = 1710, which becomes 270, or 04:30 on the next day; 01:00 at +5:30 gives
  // -270, then 1170, or 19:30 on the day before.
  int m = t.Hour * 60 + t.Minute - ZoneOffsetMinutes(v);
  int shift = 0;
  // One day of correction is enough for zone offsets shorter than a day, since the result then
  // lies less than 1440 minutes outside the range.
  if (m < 0) {
    m += 1440;
    shift = -1;
  } else if (m >= 1440) {
    m -= 1440;
    shift = 1;
  }
  if (shift != 0) {
    TDateTime d;
    // When the date can't be encoded, as with an all-zero date, it stays as it is and only the
    // clock fields change. Seconds and fractions are the same in every zone here.
    if (TryEncodeDate(t.Year, t.Month, t.Day, d)) {
      int y, mo, dd;
      DecodeDate(d + shift, y, mo, dd);
      t.Year = static_cast<uint16_t>(y);
      t.Month = static_cast<uint16_t>(mo);
      t.Day = static_cast<uint16_t>(dd);
    }
  }
  t.Hour = static_cast<uint16_t>(m / 60);
  t.Minute = static_cast<uint16_t>(m % 60);
  return t;
}

int SQLTimeStampOffsetCompareUTC(const TSQLTimeStampOffset& a, const TSQLTimeStampOffset& b) {
  return SQLTimeStampOffsetCompare(ToImage(a), ToImage(b));
}

// A stamp without a date is refused because month 0 fails, whereas ValidateSQLTimeStamp accepts an
// all-zero date. Fractions are not checked.
bool IsSQLTimeStampValid(const TSQLTimeStamp& v) {
  if (v.Month < 1 || v.Month > 12) return false;
  if (v.Day > DaysInMonth(v.Year, v.Month)) return false;
  return v.Hour <= 23 && v.Minute <= 59 && v.Second <= 59;
}

bool IsSQLTimeStampOffsetValid(const TSQLTimeStampOffset& v) {
  if (!IsSQLTimeStampValid(OffsetStamp(v))) return false;
  // The lower limit is tighter than in ValidateSQLTimeStampOffset, which bounds the absolute hour
  // by 14: -13:00 fails here and passes there.
  if (v.TimeZoneHour < -12 || v.TimeZoneHour > 14) return false;
  if (v.TimeZoneMinute >= 60) return false;
  // Hour 14 is allowed only as a full hour, so +14:00 passes and +14:30 does not.
  return v.TimeZoneHour != 14 || v.TimeZoneMinute <= 0;
}

// Date and time are judged separately, so a date alone or a time alone passes. Fractions are not
// looked at.
void ValidateSQLTimeStamp(const TSQLTimeStamp& v) {
  if (v.Year == 0 && v.Month == 0 && v.Day == 0 && v.Hour == 0 && v.Minute == 0 && v.Second == 0)
    return;
  // The platform's message is raised as it stands, its placeholder unfilled.
  if (!DatePartValid(v)) throw EConvertError(SInvalidDateTimeStamp);
  if (!TimePartValid(v.Hour, v.Minute, v.Second)) throw EConvertError(SInvalidSQLTimeValue);
}

void ValidateSQLTimeStampOffset(const TSQLTimeStampOffset& v) {
  const TSQLTimeStamp t = OffsetStamp(v);
  // The absolute value lets one limit of 14 serve both signs of the zone hour.
  const int zoneHour = std::abs(static_cast<int>(v.TimeZoneHour));
  if (t.Year == 0 && t.Month == 0 && t.Day == 0 && t.Hour == 0 && t.Minute == 0 && t.Second == 0 &&
      zoneHour == 0 && v.TimeZoneMinute == 0)
    return;
  if (!DatePartValid(t)) throw EConvertError(SInvalidSQLTimeValue);
  const bool timeZero = t.Hour == 0 && t.Minute == 0 && t.Second == 0 && zoneHour == 0 &&
                        v.TimeZoneMinute == 0;
  if (!timeZero) {
    if (t.Hour > 23 || t.Minute > 59 || t.Second > 59 || zoneHour > 14 || v.TimeZoneMinute >= 60 ||
        (zoneHour == 14 && v.TimeZoneMinute > 0))
      throw EConvertError(SInvalidSQLTimeValue);
  }
}

TSQLTimeStamp DateTimeToSQLTimeStamp(TDateTime value) {
  int y, mo, d, h, mi, s, ms;
  DecodeDateTime(value, y, mo, d, h, mi, s, ms);
  TSQLTimeStamp t;
  t.Year = static_cast<uint16_t>(y);
  t.Month = static_cast<uint16_t>(mo);
  t.Day = static_cast<uint16_t>(d);
  t.Hour = static_cast<uint16_t>(h);
  t.Minute = static_cast<uint16_t>(mi);
  t.Second = static_cast<uint16_t>(s);
  // Fractions hold milliseconds here, 0 to 999, the unit SQLTimeStampToDateTime expects back.
  t.Fractions = static_cast<uint32_t>(ms);
  return t;
}

TDateTime SQLTimeStampToDateTime(const TSQLTimeStamp& v) {
  // A blank stamp becomes 0 instead of failing, as year 0 would in TryEncodeDate.
  if (IsSQLTimeStampBlank(v)) return 0;
  TDateTime date, time;
  if (!TryEncodeDate(v.Year, v.Month, v.Day, date))
    throw EConvertError(Format(SInvalidDateValue, {int(v.Year), int(v.Month), int(v.Day)}));
  // Fractions are taken as milliseconds and not scaled: 250 is a quarter of a second, while a
  // six-digit 250000 raises the error. The limit is tested before the narrowing to int.
  if (v.Fractions >= 1000 || !TryEncodeTime(v.Hour, v.Minute, v.Second, int(v.Fractions), time))
    throw EConvertError(Format(SInvalidTimeValue, {int(v.Hour), int(v.Minute), int(v.Second),
                                                  static_cast<long long>(v.Fractions)}));
  // In a date-time value the fraction is a magnitude even when the day number is negative. Day -2
  // at 06:00 is therefore -2.25; adding the time would give -1.75, which belongs to another day.
  return date >= 0 ? date + time : date - time;
}

// Attaches the zone without shifting the value, which is taken as the clock time in that zone.
TSQLTimeStampOffset MakeSQLTimeStampOffset(TDateTime value, int16_t zoneHour, int16_t zoneMinute) {
  return WithZone(DateTimeToSQLTimeStamp(value), zoneHour, zoneMinute);
}

TSQLTimeStampOffset DateTimeToSQLTimeStampOffset(TDateTime value) {
  // The value is read as local time. An offset of 19800 seconds is 330 minutes and becomes hour 5,
  // minute 30; -12600 seconds is -210 minutes and becomes -3 and 30.
  const int o = LocalOffsetSecondsAtLocal(value) / 60;
  return MakeSQLTimeStampOffset(value, static_cast<int16_t>(o / 60),
                                static_cast<int16_t>(std::abs(o) % 60));
}

// ---------------------------------------------------------------- parsing

uint32_t ExtractSQLTimeStampFractions(std::string_view text, const TFormatSettings& settings,
                                      int fractionDigits) {
  // Parses the text to learn its hour, minute and second, then looks for these numbers one after
  // another to find where the seconds end. With ":" and "." as separators and three digits,
  // "10:05:07.25" is cut to ":05:07.25", then to ":07.25", and yields 250. A return of 0 stands
  // for both a missing fraction and a text that could not be followed.
  TDateTime dt;
  if (!TryStrToDateTime(text, dt, settings)) return 0;
  int h, m, s, ms;
  DecodeTime(dt, h, m, s, ms);
  const std::string sep(1, settings.TimeSeparator);
  std::string_view rest = text;
  auto findFrom = [&](std::string_view hay, const std::string& needle) -> size_t {
    return hay.find(needle);
  };
  size_t p = findFrom(rest, IntToStr(h) + sep);
  // An afternoon hour may be written on a 12-hour clock: 15 is then found as "3:".
  if (p == std::string_view::npos && h > 12) p = findFrom(rest, IntToStr(h - 12) + sep);
  if (p == std::string_view::npos) return 0;
  // The rest starts at the separator after the hour, so the minute search can't match digits in
  // front of it. A leading zero does no harm, since "5:" is also found in "05:".
  rest = rest.substr(rest.find(sep, p));
  p = findFrom(rest, IntToStr(m) + sep);
  if (p == std::string_view::npos) return 0;
  rest = rest.substr(rest.find(sep, p));
  std::string secText = sep + IntToStr(s);
  p = findFrom(rest, secText);
  // The seconds are searched with the separator in front, so ":7" misses a text that says ":07"
  // and the padded form is tried.
  if (p == std::string_view::npos && s < 10) {
    secText = sep + "0" + IntToStr(s);
    p = findFrom(rest, secText);
  } else if (p == 0 && s == 0 && rest.substr(0, sep.size() + 2) == sep + "00") {
    // For zero seconds ":0" already matches the first digit of ":00". Taking both digits matters:
    // with ":00.5" the position would otherwise fall on the second zero instead of the decimal
    // separator, and the fraction would be lost.
    secText = sep + "00";
  }
  if (p == std::string_view::npos) return 0;
  size_t q = p + secText.size() + 1;  // past the seconds and the decimal separator
  // Guards the next access: after this test the character at q - 1 exists, though q itself may be
  // the end of the text.
  if (q > rest.size()) return 0;
  if (rest[q - 1] != settings.DecimalSeparator) return 0;
  std::string digits;
  while (q < rest.size() && std::isdigit(static_cast<unsigned char>(rest[q]))) digits += rest[q++];
  if (digits.empty()) return 0;
  if (fractionDigits < 1) fractionDigits = 1;
  // Nine digits give at most 999999999, which still fits the 32-bit result.
  if (fractionDigits > 9) fractionDigits = 9;
  // Fractions count fractionDigits digits: pad short tails, cut long ones.
  digits.resize(static_cast<size_t>(fractionDigits), '0');
  return static_cast<uint32_t>(std::stoul(digits));
}

bool TryStrToSQLTimeStampWithSettings(std::string_view text, TSQLTimeStamp& value,
                                      const TFormatSettings& settings, int fractionDigits) {
  TDateTime dt;
  bool ok = TryStrToDateTime(text, dt, settings);
  if (ok) {
    try {
      // The split into fields can throw, and the catch turns that into a plain false.
      value = DateTimeToSQLTimeStamp(dt);
    } catch (const EConvertError&) {
      ok = false;
    }
  }
  if (ok) {
    // The text is read again only when the parser delivered no milliseconds; a count other than
    // zero stays as it is. The validity check comes last, on the completed stamp.
    if (value.Fractions == 0) value.Fractions = ExtractSQLTimeStampFractions(text, settings, fractionDigits);
    ok = IsSQLTimeStampValid(value);
  }
  // A failed parse hands back a zeroed stamp, not the fields read so far.
  if (!ok) value = TSQLTimeStamp{};
  return ok;
}

bool TryStrToSQLTimeStampFmt(std::string_view text, TSQLTimeStamp& value,
                             const TFormatSettings& settings, int fractionDigits) {
  // Empty text is refused before value is touched, so the caller's former content remains; the
  // other failures clear it.
  if (text.empty()) return false;
  return TryStrToSQLTimeStampWithSettings(text, value, settings, fractionDigits);
}

bool TryStrToSQLTimeStamp(std::string_view text, TSQLTimeStamp& value, int fractionDigits) {
  return TryStrToSQLTimeStampFmt(text, value, DefaultFormatSettings(), fractionDigits);
}

TSQLTimeStamp StrToSQLTimeStamp(std::string_view text, int fractionDigits) {
  TSQLTimeStamp v;
  if (!TryStrToSQLTimeStamp(text, v, fractionDigits)) throw EConvertError(SCouldNotParseTimeStamp);
  return v;
}

bool TryStrToSQLTimeStampOffset(std::string_view text, TSQLTimeStampOffset& value,
                                int fractionDigits) {
  if (text.empty()) return false;
  const TFormatSettings& fs = DefaultFormatSettings();
  size_t p = text.find(fs.TimeSeparator);
  bool hasZone = false;
  if (p != std::string_view::npos) {
    // The zone is expected after the first blank that follows a time separator. In "2024-01-02
    // 10:00:00 +02:00" the blank between date and time comes before the first ":" and is passed
    // over. Without such a blank the whole text is the date and time, and the zone stays 0:00.
    const size_t blank = text.find(' ', p);
    if (blank != std::string_view::npos) {
      p = blank;
      hasZone = true;
    }
  }
  TDateTime dt;
  bool ok;
  int zoneHour = 0, zoneMinute = 0;
  std::string_view dateText = text;
  if (!hasZone) {
    ok = TryStrToDateTime(text, dt, fs);
  } else {
    dateText = text.substr(0, p);
    ok = TryStrToDateTime(dateText, dt, fs);
    if (ok) {
      size_t z = p;
      while (z < text.size() && text[z] == ' ') ++z;
      // Nothing but blanks after the time counts as a failure, not as a missing zone.
      if (z >= text.size()) {
        ok = false;
      } else {
        const char sign = text[z];
        TDateTime zt;
        const std::string_view zoneText = text.substr(z + 1);
        if (!TryStrToTime(zoneText, zt, fs))
          throw EConvertError(Format("\"%s\" is not a valid time", {std::string(zoneText)}));
        int h, m, s, ms;
        DecodeTime(zt, h, m, s, ms);
        // The sign goes to the hour alone and the minute stays positive: "-05:30" gives -5 and 30,
        // which ZoneOffsetMinutes reads as -330.
        zoneHour = sign == '-' ? -h : h;
        zoneMinute = m;
      }
    }
  }
  if (ok) {
    try {
      value = MakeSQLTimeStampOffset(dt, static_cast<int16_t>(zoneHour), static_cast<int16_t>(zoneMinute));
    } catch (const EConvertError&) {
      ok = false;
    }
  }
  if (ok) {
    // Only the part before the zone is searched, so zone digits can't be taken for the time of
    // day.
    if (value.Fractions == 0)
      value.Fractions = ExtractSQLTimeStampFractions(dateText, fs, fractionDigits);
    ok = IsSQLTimeStampOffsetValid(value);
  }
  if (!ok) value = TSQLTimeStampOffset{};
  return ok;
}

void StrToSQLTimeStampOffset(TSQLTimeStampOffset& value, std::string_view text, int fractionDigits) {
  if (!TryStrToSQLTimeStampOffset(text, value, fractionDigits)) throw EConvertError(SCouldNotParseOffset);
}

// ---------------------------------------------------------------- formatting

namespace {

// Day of the week, 1 = Sunday, for any field values.
int WeekDay(int y, int m, int d) {
  static const int t[] = {0, 3, 2, 5, 0, 3, 5, 1, 4, 6, 2, 4};
  // The table is read only for months 1 to 12; any other month counts as Sunday, so a damaged
  // stamp can still be formatted.
  if (m < 1 || m > 12) return 1;
  // January and February count with the year before, which puts the leap day at the end of the
  // counted year. For 2024-01-01 the year is 2023 and the sum 2023 + 505 - 20 + 5 + 0 + 1 = 2514
  // leaves 1, so the result is 2, a Monday.
  if (m < 3) y -= 1;
  int w = (y + y / 4 - y / 100 + y / 400 + t[m - 1] + d) % 7;
  // The remainder of a negative sum is negative in C++, as for January of year 0. The correction
  // keeps the result in 1 to 7, which callers use less one as an index into the day names.
  if (w < 0) w += 7;
  return w + 1;
}

// Pads but never cuts: 7 with two digits is "07", 2024 with two digits stays "2024".
std::string Pad(uint64_t v, int digits) {
  std::string s = UIntToStr(v);
  if (static_cast<int>(s.size()) < digits) s.insert(0, static_cast<size_t>(digits) - s.size(), '0');
  return s;
}

// Keeps references to the stamp and the settings, so both must outlive the formatter. Append adds
// to one shared buffer, nested calls included, and Result moves that buffer out, so it is meant to
// be called once, at the end.
class StampFormatter {
 public:
  StampFormatter(const TSQLTimeStamp& ts, const TFormatSettings& fs) : ts_(ts), fs_(fs) {}

  void Append(std::string_view format, int level) {
    // The formats in the settings may refer to each other or to themselves, for example a short
    // date format that contains C. Levels 0 to 2 are written and deeper ones add nothing, which
    // ends such a loop.
    if (level > 2) return;
    bool lastWasHour = false;
    size_t i = 0;
    const size_t n = format.size();
    while (i < n) {
      const char c = format[i];
      const char u = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
      if (std::isalpha(static_cast<unsigned char>(c)) == 0) {
        if (c == '"' || c == '\'') {
          // Text between equal quotes is copied without them; when the closing quote is missing,
          // everything up to the end counts as quoted.
          size_t j = i + 1;
          while (j < n && format[j] != c) ++j;
          out_.append(format.substr(i + 1, j - i - 1));
          i = j < n ? j + 1 : j;
        } else if (c == '/') {
          if (fs_.DateSeparator != '\0') out_ += fs_.DateSeparator;
          ++i;
        } else if (c == ':') {
          if (fs_.TimeSeparator != '\0') out_ += fs_.TimeSeparator;
          ++i;
        } else {
          out_ += c;
          ++i;
        }
        // Leaves lastWasHour alone, which is how the "mm" in "hh:mm" still knows about the hour
        // before the colon.
        continue;
      }
      // AM/PM style markers first.
      if (u == 'A') {
        if (MatchNoCase(format, i, "AM/PM")) {
          // The marker is cut from the format itself, so its letter case is kept: "am/pm" prints
          // "am" or "pm". AMPM below takes its text from the settings instead.
          out_.append(ts_.Hour < 12 ? format.substr(i, 2) : format.substr(i + 3, 2));
          i += 5;
          lastWasHour = false;
          continue;
        }
        if (MatchNoCase(format, i, "A/P")) {
          out_ += ts_.Hour < 12 ? format[i] : format[i + 2];
          i += 3;
          lastWasHour = false;
          continue;
        }
        if (MatchNoCase(format, i, "AMPM")) {
          out_ += ts_.Hour < 12 ? fs_.TimeAMString : fs_.TimePMString;
          i += 4;
          lastWasHour = false;
          continue;
        }
        // The four-letter form has to be tried before "AAA", which would match its first three
        // letters and leave one over.
        if (MatchNoCase(format, i, "AAAA")) {
          out_ += fs_.LongDayNames[WeekDay(ts_.Year, ts_.Month, ts_.Day) - 1];
          i += 4;
          continue;
        }
        if (MatchNoCase(format, i, "AAA")) {
          out_ += fs_.ShortDayNames[WeekDay(ts_.Year, ts_.Month, ts_.Day) - 1];
          i += 3;
          continue;
        }
        out_ += c;
        ++i;
        continue;
      }
      // A run of one letter in either case forms a single item, and its length selects the form.
      size_t j = i;
      while (j < n && std::toupper(static_cast<unsigned char>(format[j])) == u) ++j;
      const int count = static_cast<int>(j - i);
      const size_t next = j;
      bool hourLetter = false;
      switch (u) {
        case 'C':
          Append(fs_.ShortDateFormat, level + 1);
          // At midnight exactly, with no fraction, only the date is written.
          if (ts_.Hour != 0 || ts_.Minute != 0 || ts_.Second != 0 || ts_.Fractions != 0) {
            out_ += ' ';
            Append(fs_.LongTimeFormat, level + 1);
          }
          break;
        case 'D':
          // One or two letters give the day number, three and four the day names, five the short
          // date format and six or more the long one.
          if (count <= 2)
            out_ += Pad(ts_.Day, count);
          else if (count == 3)
            out_ += fs_.ShortDayNames[WeekDay(ts_.Year, ts_.Month, ts_.Day) - 1];
          else if (count == 4)
            out_ += fs_.LongDayNames[WeekDay(ts_.Year, ts_.Month, ts_.Day) - 1];
          else if (count == 5)
            Append(fs_.ShortDateFormat, level + 1);
          else
            Append(fs_.LongDateFormat, level + 1);
          break;
        case 'M':
          if (lastWasHour) {
            out_ += Pad(ts_.Minute, count >= 2 ? 2 : 1);
          } else if (count <= 2) {
            out_ += Pad(ts_.Month, count);
          } else if (ts_.Month >= 1 && ts_.Month <= 12) {
            out_ += count == 3 ? fs_.ShortMonthNames[ts_.Month - 1] : fs_.LongMonthNames[ts_.Month - 1];
          }
          break;
        case 'Y':
          // A single Y already prints two digits, 2024 as "24"; three or more print at least four.
          if (count <= 2)
            out_ += Pad(ts_.Year % 100, 2);
          else
            out_ += Pad(ts_.Year, 4);
          break;
        case 'H': {
          int h = ts_.Hour;
          // With a marker the clock has 12 hours: 0 becomes 12, 15 becomes 3, and 12 stays.
          if (TwelveHour(format, next)) {
            if (h == 0)
              h = 12;
            else if (h > 12)
              h -= 12;
          }
          out_ += Pad(static_cast<uint64_t>(h), count >= 2 ? 2 : 1);
          hourLetter = true;
          break;
        }
        case 'N':
          out_ += Pad(ts_.Minute, count >= 2 ? 2 : 1);
          break;
        case 'S':
          out_ += Pad(ts_.Second, count >= 2 ? 2 : 1);
          break;
        case 'Z': {
          const int digits = count > 7 ? 7 : count;
          // Padding on the left keeps the leading zeros of a small fraction. Zeros are then added
          // on the right or digits cut there, without rounding, until the requested count is met.
          std::string f = Pad(ts_.Fractions, kSQLTimeStampFractionDigits);
          if (static_cast<int>(f.size()) < digits) f.append(static_cast<size_t>(digits) - f.size(), '0');
          out_ += f.substr(0, static_cast<size_t>(digits));
          break;
        }
        case 'T':
          Append(count == 1 ? fs_.ShortTimeFormat : fs_.LongTimeFormat, level + 1);
          break;
        default:
          out_.append(format.substr(i, static_cast<size_t>(count)));
          break;
      }
      // "M" means minutes right after an hour letter with only non-letters between.
      if (hourLetter)
        lastWasHour = true;
      else
        lastWasHour = false;
      i = next;
    }
  }

  std::string Result() { return std::move(out_); }

 private:
  // Only the text is upper-cased, so the pattern must be given in capitals. The length test comes
  // first and keeps the loop inside the text.
  static bool MatchNoCase(std::string_view s, size_t at, std::string_view what) {
    if (at + what.size() > s.size()) return false;
    for (size_t k = 0; k < what.size(); ++k)
      if (std::toupper(static_cast<unsigned char>(s[at + k])) != what[k]) return false;
    return true;
  }

  // An AM/PM, A/P or AMPM marker follows before the next hour letter,
  // outside quotes.
  static bool TwelveHour(std::string_view f, size_t from) {
    char quote = 0;
    for (size_t k = from; k < f.size(); ++k) {
      const char c = f[k];
      if (quote) {
        if (c == quote) quote = 0;
        continue;
      }
      if (c == '"' || c == '\'') {
        quote = c;
        continue;
      }
      const char u = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
      // The next hour item decides on its own marker, so the search stops there. A marker written
      // before the hour is not seen, nor is one outside this format string when the call is
      // nested.
      if (u == 'H') return false;
      if (u == 'A' && (MatchNoCase(f, k, "AM/PM") || MatchNoCase(f, k, "A/P") || MatchNoCase(f, k, "AMPM")))
        return true;
    }
    return false;
  }

  const TSQLTimeStamp& ts_;
  const TFormatSettings& fs_;
  std::string out_;
};

}  // namespace

std::string SQLTimeStampToStr(std::string_view format, const TSQLTimeStamp& ts,
                              const TFormatSettings& settings) {
  StampFormatter f(ts, settings);
  // An empty format stands for "C", the short date followed by the time when there is one.
  f.Append(format.empty() ? std::string_view("C") : format, 0);
  return f.Result();
}

std::string SQLTimeStampToStr(std::string_view format, const TSQLTimeStamp& ts) {
  return SQLTimeStampToStr(format, ts, DefaultFormatSettings());
}

}  // namespace kw
