// FormatDateTime: date/time text by format letters.
#include <cctype>
#include <string>

#include "base/KwDateUtils.h"

namespace kw {

namespace {

char Upper(char c) { return static_cast<char>(std::toupper(static_cast<unsigned char>(c))); }

// Needs pos to be no greater than s.size(), since the unsigned subtraction would wrap otherwise.
// Callers pass the index of a character they are looking at.
bool StartsWithNoCase(std::string_view s, size_t pos, std::string_view what) {
  if (s.size() - pos < what.size()) return false;
  for (size_t i = 0; i < what.size(); ++i) {
    if (Upper(s[pos + i]) != Upper(what[i])) return false;
  }
  return true;
}

// Pads with zeros on the left and never cuts: 7 at width 2 gives "07", and width 0 means no
// padding.
void AppendNumber(std::string& out, int value, int width) {
  std::string digits = std::to_string(value);
  if (static_cast<int>(digits.size()) < width) out.append(width - digits.size(), '0');
  out += digits;
}

// Decodes the value once, then walks the format and appends to out_. Nested formats go through the
// same Append, so their text lands in place. The settings are held by reference and must outlive
// the object. Run moves out_ away, so an object serves one call.
class DateFormatter {
 public:
  // Both decoders raise EConvertError for a value out of range, so such a value fails even if the
  // format holds nothing but quoted text.
  DateFormatter(TDateTime value, const TFormatSettings& fs) : fs_(fs) {
    DecodeDateFully(value, year_, month_, day_, dow_);
    DecodeTime(value, hour_, minute_, second_, msec_);
  }

  std::string Run(std::string_view format) {
    if (format.empty()) format = "C";
    Append(format, 0);
    return std::move(out_);
  }

 private:
  // Nested formats (c, ddddd, dddddd, t, tt) are expanded at most twice, so
  // settings that name themselves cannot recurse without end.
  void AppendNested(std::string_view format, int depth) {
    // Run starts at depth 0, so a "c" whose short date format holds "ddddd" expands that at depth
    // 2; a nested format met there adds nothing.
    if (depth < 2) Append(format, depth + 1);
  }

  // True when an am/pm, a/p or ampm marker follows before the next h or t.
  static bool HasAmPmAhead(std::string_view f, size_t pos) {
    while (pos < f.size()) {
      const char c = f[pos];
      // Quoted text is jumped over, so letters inside it do not count. Without a closing quote the
      // rest is literal and can hold no marker.
      if (c == '\'' || c == '"') {
        const size_t close = f.find(c, pos + 1);
        if (close == std::string_view::npos) return false;
        pos = close + 1;
        continue;
      }
      const char u = Upper(c);
      // A marker beyond the next hour belongs to that hour: in "hh hh am/pm" the first hour stays
      // on the 24-hour clock.
      if (u == 'H' || u == 'T') return false;
      if (u == 'A' && (StartsWithNoCase(f, pos, "AM/PM") || StartsWithNoCase(f, pos, "A/P") ||
                       StartsWithNoCase(f, pos, "AMPM"))) {
        return true;
      }
      ++pos;
    }
    return false;
  }

  void Append(std::string_view f, int depth) {
    // The last letter handled, in upper case. Separators and quoted text leave it alone, which is
    // how the mm in "hh:mm" is known to mean minutes.
    char lastToken = ' ';
    size_t i = 0;
    while (i < f.size()) {
      const char c = f[i];
      const char u = Upper(c);
      size_t count = 1;
      if (std::isalpha(static_cast<unsigned char>(c))) {
        while (i + count < f.size() && Upper(f[i + count]) == u) ++count;
      }
      switch (u) {
        case 'Y':
          if (count <= 2) {
            AppendNumber(out_, year_ % 100, 2);
          } else {
            AppendNumber(out_, year_, 4);
          }
          break;
        case 'M':
          // One or two m after an hour are minutes, three or more still name the month. In "hh:nn
          // mm" the n comes between, so mm is the month.
          if (lastToken == 'H' && count <= 2) {
            AppendNumber(out_, minute_, count == 2 ? 2 : 0);
          } else if (count == 1) {
            AppendNumber(out_, month_, 0);
          } else if (count == 2) {
            AppendNumber(out_, month_, 2);
          } else if (count == 3) {
            out_ += fs_.ShortMonthNames[month_ - 1];
          } else {
            out_ += fs_.LongMonthNames[month_ - 1];
          }
          break;
        case 'D':
          if (count == 1) {
            AppendNumber(out_, day_, 0);
          } else if (count == 2) {
            AppendNumber(out_, day_, 2);
          } else if (count == 3) {
            // DecodeDateFully counts days from 1 for Sunday, so entry 0 of the day names has to be
            // Sunday.
            out_ += fs_.ShortDayNames[dow_ - 1];
          } else if (count == 4) {
            out_ += fs_.LongDayNames[dow_ - 1];
          } else if (count == 5) {
            AppendNested(fs_.ShortDateFormat, depth);
          } else {
            AppendNested(fs_.LongDateFormat, depth);
          }
          break;
        case 'H': {
          int hour = hour_;
          // With a marker further on in this same format text the hour moves to the 12-hour clock:
          // 0 becomes 12, 14 becomes 2, and 12 stays 12 by way of 0.
          if (HasAmPmAhead(f, i + count)) {
            hour %= 12;
            if (hour == 0) hour = 12;
          }
          AppendNumber(out_, hour, count >= 2 ? 2 : 0);
          break;
        }
        case 'N':
          AppendNumber(out_, minute_, count >= 2 ? 2 : 0);
          break;
        case 'S':
          AppendNumber(out_, second_, count >= 2 ? 2 : 0);
          break;
        case 'Z':
          AppendNumber(out_, msec_, count >= 2 ? 3 : 0);
          break;
        case 'T':
          AppendNested(count == 1 ? fs_.ShortTimeFormat : fs_.LongTimeFormat, depth);
          break;
        case 'C':
          count = 1;
          AppendNested(fs_.ShortDateFormat, depth);
          if (hour_ != 0 || minute_ != 0 || second_ != 0 || msec_ != 0) {
            out_ += ' ';
            AppendNested(fs_.LongTimeFormat, depth);
          }
          break;
        case 'A':
          if (StartsWithNoCase(f, i, "AM/PM")) {
            // The marker is copied out of the format, which keeps its case: "am/pm" at 15:00 gives
            // "pm", taken from offset 3. count becomes the marker's length because the run of
            // equal letters covered just the a.
            out_ += hour_ < 12 ? f.substr(i, 2) : f.substr(i + 3, 2);
            count = 5;
          } else if (StartsWithNoCase(f, i, "A/P")) {
            out_ += hour_ < 12 ? f[i] : f[i + 2];
            count = 3;
          } else if (StartsWithNoCase(f, i, "AMPM")) {
            out_ += hour_ < 12 ? fs_.TimeAMString : fs_.TimePMString;
            count = 4;
          } else {
            out_.append(f.substr(i, count));
          }
          break;
        case '/':
          out_ += fs_.DateSeparator;
          break;
        case ':':
          out_ += fs_.TimeSeparator;
          break;
        case '\'':
        case '"': {
          const size_t close = f.find(c, i + 1);
          // An unclosed quote runs to the end of the format. For 'at' at index 0, close is 3, two
          // characters are copied, and count is 4 to step over both quotes.
          const size_t end = close == std::string_view::npos ? f.size() : close;
          out_.append(f.substr(i + 1, end - i - 1));
          count = (close == std::string_view::npos ? end : end + 1) - i;
          break;
        }
        default:
          out_.append(f.substr(i, count));
          break;
      }
      if (std::isalpha(static_cast<unsigned char>(c))) lastToken = u;
      i += count;
    }
  }

  const TFormatSettings& fs_;
  std::string out_;
  int year_ = 0, month_ = 0, day_ = 0, dow_ = 0;
  int hour_ = 0, minute_ = 0, second_ = 0, msec_ = 0;
};

}  // namespace

std::string FormatDateTime(std::string_view format, TDateTime value,
                           const TFormatSettings& settings) {
  return DateFormatter(value, settings).Run(format);
}

std::string FormatDateTime(std::string_view format, TDateTime value) {
  return FormatDateTime(format, value, DefaultFormatSettings());
}

std::string DateToStr(TDateTime value, const TFormatSettings& settings) {
  return FormatDateTime("ddddd", value, settings);
}
std::string TimeToStr(TDateTime value, const TFormatSettings& settings) {
  return FormatDateTime("tt", value, settings);
}
std::string DateTimeToStr(TDateTime value, const TFormatSettings& settings) {
  return FormatDateTime("c", value, settings);
}
std::string DateToStr(TDateTime value) { return DateToStr(value, DefaultFormatSettings()); }
std::string TimeToStr(TDateTime value) { return TimeToStr(value, DefaultFormatSettings()); }
std::string DateTimeToStr(TDateTime value) {
  return DateTimeToStr(value, DefaultFormatSettings());
}

}  // namespace kw
