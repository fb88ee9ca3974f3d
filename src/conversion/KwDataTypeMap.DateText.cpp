// Date and time-stamp text parsers, time-stamp routines, GUID text and
// variant buffers.
#include <cmath>
#include <cstring>

#include "base/KwFormat.h"
#include "base/KwFunctions.Guid.h"
#include "base/KwMemUtils.h"
#include "base/KwNumber.h"
#include "base/KwTimeZone.h"
#include "conversion/KwDataTypeMap.Primitives.h"

namespace kw {

namespace {

constexpr const char* kInvalidFractionText = "\"%s\" is an invalid integer";

// Settings for a parse: the unit's record with the format applied, or the
// process defaults when the format is empty.
const TFormatSettings& ParseSettings(const std::string& format, int kind) {
  if (format.empty()) return DefaultFormatSettings();
  // The record is shared and edited in place, and each kind sets only its own format fields. A
  // returned reference therefore reflects the latest call with a non-empty format, so finish using
  // it before parsing with another one.
  TFormatSettings& fs = DataTypeMapFormatSettings();
  if (kind == 0) {
    fs.ShortDateFormat = format;
  } else if (kind == 1) {
    fs.LongTimeFormat = format;
  } else {
    // The first blank divides the format: "yyyy-mm-dd hh:nn:ss" gives the date part "yyyy-mm-dd"
    // and the time part "hh:nn:ss". Without a blank, substr with npos takes the whole text as the
    // date part and the time part becomes empty.
    const size_t blank = format.find(' ');
    fs.ShortDateFormat = format.substr(0, blank);
    fs.LongTimeFormat = blank == std::string::npos ? std::string() : format.substr(blank + 1);
  }
  // A dash anywhere in the format selects '-', otherwise '.' is used. The decimal mark is fixed as
  // well, so SplitTimeStampFraction looks for '.' whatever the process settings say.
  fs.DateSeparator = format.find('-') != std::string::npos ? '-' : '.';
  fs.DecimalSeparator = '.';
  return fs;
}

}  // namespace

bool TryTextToDate(std::string_view text, const std::string& format, TDateTime& value) {
  return TryStrToDateTime(TrimBlanks(text), value, ParseSettings(format, 0));
}

bool TryTextToTime(std::string_view text, const std::string& format, TDateTime& value) {
  return TryStrToDateTime(TrimBlanks(text), value, ParseSettings(format, 1));
}

bool TryTextToDateTime(std::string_view text, const std::string& format, TDateTime& value) {
  return TryStrToDateTime(TrimBlanks(text), value, ParseSettings(format, 2));
}

// Text that does not parse and a value that has no time stamp end in the same status. On failure
// dest is written only with ignoreErrors, and then gets DateDelta, the day number of TDateTime
// zero.
TConvertStatus TextToDate(std::string_view text, const std::string& format, int32_t& dest, bool ignoreErrors) {
  TDateTime v;
  TTimeStamp ts{};
  bool ok = TryTextToDate(text, format, v);
  if (ok) {
    try {
      ts = DateTimeToTimeStamp(v);
    } catch (const EConvertError&) {
      ok = false;
    }
  }
  if (!ok) {
    if (ignoreErrors) dest = DateDelta;
    return csInvalidDateTimeValue;
  }
  dest = ts.Date;
  // The date is already stored here; a time of day that does not fit into dest is reported as
  // truncation, so "success" means the text held midnight or no time.
  return ts.Time != 0 ? csDataTruncated : csSuccess;
}

TConvertStatus TextToTime(std::string_view text, const std::string& format, int32_t& dest, bool ignoreErrors) {
  TDateTime v;
  TTimeStamp ts{};
  bool ok = TryTextToTime(text, format, v);
  if (ok) {
    try {
      ts = DateTimeToTimeStamp(v);
    } catch (const EConvertError&) {
      ok = false;
    }
  }
  if (!ok) {
    if (ignoreErrors) dest = 0;
    return csInvalidDateTimeValue;
  }
  // Only the milliseconds within the day are kept. Unlike TextToDate, the part left out, here the
  // date, does not change the status.
  dest = ts.Time;
  return csSuccess;
}

TConvertStatus TextToDateTime(std::string_view text, const std::string& format, double& dest,
                              bool ignoreErrors) {
  TDateTime v;
  TTimeStamp ts{};
  bool ok = TryTextToDateTime(text, format, v);
  if (ok) {
    try {
      ts = DateTimeToTimeStamp(v);
    } catch (const EConvertError&) {
      ok = false;
    }
  }
  if (!ok) {
    if (ignoreErrors) dest = double(DateDelta) * MSecsPerDay;
    return csInvalidDateTimeValue;
  }
  // One linear millisecond count, the scale MSecsToTimeStampRec splits again: day 2 at 1000 ms
  // gives 2 * 86400000 + 1000 = 172801000. The cast comes first because real day numbers times
  // 86400000 exceed 32 bits.
  dest = double(ts.Date) * MSecsPerDay + ts.Time;
  return csSuccess;
}

void SplitTimeStampFraction(std::string_view text, const TFormatSettings& fs, std::string& dateTimeText,
                            int32_t& fraction) {
  // These defaults are the answer for every early return below: the whole text and no fraction.
  dateTimeText = std::string(text);
  fraction = 0;
  // The scan runs from the end because a fraction can only follow the last time component. Meeting
  // a blank or a time separator first means that component has no decimal mark.
  for (size_t k = text.size(); k-- > 0;) {
    const char c = text[k];
    if (c == ' ' || c == fs.TimeSeparator) return;
    if (c == fs.DecimalSeparator) {
      // A mark with no blank before it belongs to a date on its own. In "31.12.2020" the last '.'
      // is at index 5 and "31.12" has no blank, so the text stays whole.
      if (text.substr(0, k).find(' ') == std::string_view::npos) return;
      std::string tail(text.substr(k + 1));
      // Milliseconds: short tails are padded, longer ones cut to 3 digits.
      // Only decimal digits make a fraction (no sign, no radix prefix).
      for (const char d : tail)
        if (d < '0' || d > '9') throw EConvertError(Format(kInvalidFractionText, {tail}));
      if (tail.size() < kSQLTimeStampFractionDigits) tail.resize(kSQLTimeStampFractionDigits, '0');
      // The tail "5" becomes "500" and gives 500, "123456" is cut to "123", and an empty tail
      // becomes "000". The cut does not round.
      fraction = StrToInt(tail.substr(0, kSQLTimeStampFractionDigits));
      dateTimeText = std::string(text.substr(0, k));
      return;
    }
  }
}

bool StrToSQLTimeStampWithFormat(std::string_view text, const std::string& format, TSQLTimeStamp& dest) {
  if (format.empty()) return TryStrToSQLTimeStamp(TrimBlanks(text), dest, kSQLTimeStampFractionDigits);
  const TFormatSettings& fs = ParseSettings(format, 2);
  std::string dateTimeText;
  int32_t fraction;
  // The fraction is taken off before parsing, so the settings-based parser sees only date and
  // time. It is put back after the parse, because the parser fills dest, and a failed parse then
  // clears the whole record including the fraction.
  SplitTimeStampFraction(text, fs, dateTimeText, fraction);
  const bool ok = TryStrToSQLTimeStampWithSettings(TrimBlanks(dateTimeText), dest, fs, kSQLTimeStampFractionDigits);
  dest.Fractions = static_cast<uint32_t>(fraction);
  if (!ok) dest = TSQLTimeStamp{};
  return ok;
}

TConvertStatus TextToSQLTimeStamp(std::string_view text, const std::string& format, TSQLTimeStamp& dest,
                                  bool ignoreErrors) {
  if (StrToSQLTimeStampWithFormat(text, format, dest)) return csSuccess;
  if (ignoreErrors) dest = DateTimeToSQLTimeStamp(0);
  return csInvalidDateTimeValue;
}

TConvertStatus TextToSQLTimeStampOffset(std::string_view text, const std::string& format,
                                        TSQLTimeStampOffset& dest, bool ignoreErrors) {
  // Parsing goes into a local stamp, so dest keeps its old value when the error is not ignored.
  // The result carries a zero offset, since no zone is read from the text.
  TSQLTimeStamp ts{};
  if (!StrToSQLTimeStampWithFormat(text, format, ts)) {
    if (!ignoreErrors) return csInvalidDateTimeValue;
    dest = WithZone(DateTimeToSQLTimeStamp(0), 0, 0);
    return csInvalidDateTimeValue;
  }
  dest = WithZone(ts, 0, 0);
  return csSuccess;
}

// ---------------------------------------------------------------- time stamps

TConvertStatus ValidateSQLTimeStampStatus(TSQLTimeStamp& v) {
  bool valid = true;
  // An all-zero date is accepted as a stamp holding only a time; once one part is set, all three
  // must be. The month is checked before the day so that DaysInMonth is not asked about a month
  // above 12.
  if (v.Year != 0 || v.Month != 0 || v.Day != 0) {
    valid = v.Year != 0 && v.Month != 0 && v.Day != 0 && v.Month <= 12 && v.Day <= DaysInMonth(v.Year, v.Month);
  }
  // The limits are strict, so hour 24 and second 60 are rejected. Fractions take no part in the
  // check.
  if (valid && (v.Hour != 0 || v.Minute != 0 || v.Second != 0))
    valid = v.Hour <= 23 && v.Minute <= 59 && v.Second <= 59;
  if (valid) return csSuccess;
  // A rejected stamp is overwritten with the one for TDateTime zero, so the caller goes on with a
  // usable value; callers that need the original must validate a copy.
  v = DateTimeToSQLTimeStamp(0);
  return csInvalidSQLTimeStampValue;
}

TConvertStatus ValidateSQLTimeStampOffsetStatus(TSQLTimeStampOffset& v) {
  TSQLTimeStamp t = OffsetStamp(v);
  TConvertStatus st = ValidateSQLTimeStampStatus(t);
  // Copies the stamp, possibly replaced by the validation, back over the start of v. This relies
  // on TSQLTimeStampOffset beginning with the same fields in the same layout as TSQLTimeStamp.
  std::memcpy(&v, &t, sizeof t);
  if (st == csSuccess && (v.TimeZoneMinute < 0 || v.TimeZoneMinute > 59)) {
    v.TimeZoneMinute = 0;
    st = csInvalidSQLTimeStampValue;
  }
  return st;
}

TConvertStatus SQLTimeStampToTimeStampRec(const TSQLTimeStamp& source, TTimeStamp& dest) {
  // Validation may overwrite its argument, so it works on a copy and source stays as it was. An
  // invalid stamp yields midnight of day DateDelta.
  TSQLTimeStamp copy = source;
  if (ValidateSQLTimeStampStatus(copy) != csSuccess) {
    dest = TTimeStamp{0, DateDelta};
    return csInvalidSQLTimeStampValue;
  }
  dest = DateTimeToTimeStamp(SQLTimeStampToDateTime(copy));
  return csSuccess;
}

TConvertStatus MSecsToTimeStampRec(double msecs, TTimeStamp& dest) {
  TConvertStatus st = csSuccess;
  // Splits the linear count: 172801500 gives day 2 and 1500 ms. Dropping parts of a millisecond
  // first keeps the remainder whole.
  const double n = std::trunc(msecs);
  double day = std::trunc(n / MSecsPerDay);
  double time = n - day * MSecsPerDay;
  // The negated comparison also catches NaN, which is not >= 0. Both parts must be in range before
  // the casts below, because converting an out-of-range double to int32_t is undefined. A count of
  // -1 passes here as day zero but is caught by the time check.
  if (!(day >= 0) || day > 2147483647.0) {
    day = DateDelta;
    st = csInvalidDateTimeValue;
  }
  if (!(time >= 0)) {
    time = 0;
    st = csInvalidDateTimeValue;
  }
  dest.Date = static_cast<int32_t>(day);
  dest.Time = static_cast<int32_t>(time);
  return st;
}

void LocalZone(TDateTime at, int16_t& zoneHour, int16_t& zoneMinute) {
  // An offset of -12600 seconds gives m = -210, hour -3 and minute 30. The minute is made positive
  // because ValidateSQLTimeStampOffsetStatus accepts only 0 to 59.
  const int m = LocalOffsetSecondsAtLocal(at) / 60;
  zoneHour = static_cast<int16_t>(m / 60);
  zoneMinute = static_cast<int16_t>(std::abs(m) % 60);
}

TSQLTimeStamp SQLTimeStampOffsetToLocal(const TSQLTimeStampOffset& value) {
  // Shift in linear milliseconds: a date-time before 1899-12-30 is negative
  // with a positive time of day, so minutes are never added to it directly.
  const TDateTime v = SQLTimeStampToDateTime(OffsetStamp(value));
  const double ms = TimeStampToMSecs(DateTimeToTimeStamp(v));
  // Taking off the value's own offset leads to UTC: 12:00 at +02:00 becomes 10:00.
  const double utcMs = ms - ZoneOffsetMinutes(value) * 60000.0;
  // The local offset is looked up for this very instant, not for the current moment, so a value
  // from another season gets the offset that applied then.
  const int m = LocalOffsetSecondsAtUtc(TimeStampToDateTime(MSecsToTimeStamp(utcMs))) / 60;
  TSQLTimeStamp r = DateTimeToSQLTimeStamp(TimeStampToDateTime(MSecsToTimeStamp(utcMs + m * 60000.0)));
  // The shift is a whole number of minutes and cannot change the fraction, so the original is
  // restored in place of one that went through floating point.
  r.Fractions = value.Fractions;
  return r;
}

namespace {

// The format writes a time of day itself (hour, minute, second, fraction
// or time-format letters outside quotes).
bool FormatHasTimePart(const std::string& format) {
  // Holds the quote character that opened a literal, so the other kind of quote inside it is plain
  // text. A format such as yyyy-mm-dd'T' has no time part, because its T is quoted.
  char quote = 0;
  for (char c : format) {
    if (quote) {
      if (c == quote) quote = 0;
      continue;
    }
    if (c == '"' || c == '\'') {
      quote = c;
      continue;
    }
    // The letter m is not counted because it also stands for the month; "hh:mm" is recognised by
    // its h.
    switch (c) {
      case 'h': case 'H': case 'n': case 'N': case 's': case 'S':
      case 'z': case 'Z': case 't': case 'T':
        return true;
      default:
        break;
    }
  }
  return false;
}

}  // namespace

std::string SQLTimeStampToText(const TSQLTimeStamp& ts, int32_t precision, const std::string& format,
                               const TFormatSettings& fs) {
  std::string t = SQLTimeStampToStr(format, ts, fs);
  // Midnight is written when the form left the time out, never twice.
  if (ts.Hour == 0 && ts.Minute == 0 && ts.Second == 0 && ts.Fractions == 0 && !FormatHasTimePart(format))
    t += " " + FormatDateTime(fs.LongTimeFormat, 0.0, fs);
  if (precision > 0) {
    // Fractions are milliseconds, so 7 must read "007" before digits are chosen. Precision 2 then
    // writes ".00", precision 3 ".007" and precision 6 ".007000"; digits are cut, not rounded.
    std::string f = UIntToStr(ts.Fractions);
    if (f.size() < kSQLTimeStampFractionDigits) f.insert(0, kSQLTimeStampFractionDigits - f.size(), '0');
    if (static_cast<int32_t>(f.size()) < precision) f.append(static_cast<size_t>(precision) - f.size(), '0');
    t += "." + f.substr(0, static_cast<size_t>(precision));
  }
  return t;
}

std::string SQLTimeStampOffsetToText(const TSQLTimeStampOffset& ts, int32_t precision,
                                     const std::string& format) {
  // The stamp is written in its own zone, unshifted, followed by the offset. Hour -3 and minute 30
  // give " -03:30": the sign comes from the hour, which is why its absolute value is formatted.
  std::string t = SQLTimeStampToText(OffsetStamp(ts), precision, format, DefaultFormatSettings());
  std::string hours = IntToStr(std::abs(static_cast<int>(ts.TimeZoneHour)));
  if (hours.size() < 2) hours.insert(0, "0");
  std::string minutes = IntToStr(ts.TimeZoneMinute);
  if (minutes.size() < 2) minutes.insert(0, "0");
  t += " ";
  t += ts.TimeZoneHour < 0 ? "-" : "+";
  t += hours + ":" + minutes;
  return t;
}

// Shortens a format by dropping an AM/PM marker or trailing fraction letters: "hh:nn:ss.zzz" with
// maxLen 8 loses its three z and then the bare '.', leaving "hh:nn:ss". With nothing to drop, the
// result can stay longer than maxLen.
std::string FitDateTimeFormat(const std::string& format, int32_t maxLen) {
  const int32_t len = static_cast<int32_t>(format.size());
  if (maxLen >= len) return format;
  std::string f = format;
  auto endsWith = [&](const char* s) {
    const size_t n = std::strlen(s);
    return f.size() > n && f.compare(f.size() - n, n, s) == 0;
  };
  if (endsWith("AM/PM")) {
    f.resize(f.size() - 5);
  } else if (endsWith("AMPM")) {
    f.resize(f.size() - 4);
  } else if (endsWith("A/P")) {
    f.resize(f.size() - 3);
  } else {
    while (static_cast<int32_t>(f.size()) > maxLen && !f.empty() && f.back() == 'z') f.pop_back();
    if (!f.empty() && f.back() == '.') f.pop_back();
  }
  // Removes the blank left in front of a dropped marker, so "hh:nn AM/PM" ends as "hh:nn".
  return TrimBlanks(f);
}

// ---------------------------------------------------------------- GUIDs

const char* const ZeroGuidText = "{00000000-0000-0000-0000-000000000000}";

// Missing braces are added first, so the 36-character and the 38-character forms are both
// accepted. sourceLen is purely an output here and receives the length of the braced text.
TConvertStatus GuidTextToChars(std::string_view text, int32_t& sourceLen, void* dest, int32_t& destLen,
                               bool ignoreErrors) {
  std::string t = TrimBlanks(text);
  if (t.size() > 1) {
    if (t.front() != '{') t.insert(0, "{");
    if (t.back() != '}') t += "}";
  }
  TConvertStatus st = csSuccess;
  TGUID g;
  if (!TryStringToGuid(t, g)) {
    st = csInvalidGUIDValue;
    if (!ignoreErrors) return st;
    t = ZeroGuidText;
  }
  sourceLen = static_cast<int32_t>(t.size());
  // The braced form has 32 hex digits, 4 dashes and 2 braces, 38 characters in all, and dest must
  // have room for them.
  destLen = 38;
  const TConvertStatus copy = CopyAnsiChars(t.c_str(), 0, sourceLen, dest, 0, destLen, ignoreErrors);
  // A failed parse outranks the copy status, so a substituted zero GUID is still reported as
  // invalid.
  return st != csSuccess ? st : copy;
}

TConvertStatus GuidBytesToChars(const void* source, int32_t& sourceLen, void* dest, int32_t& destLen,
                                bool ignoreErrors) {
  std::string text;
  TConvertStatus st = csSuccess;
  if (sourceLen == 16) {
    char hex[33] = {};
    BytesToHexAnsi(source, hex, 16);
    // The 32 digits are cut into groups of 8, 4, 4, 4 and 12 without swapping bytes.
    // GuidTextToBytes reads the digits in the same plain order.
    const std::string h(hex, 32);
    text = "{" + h.substr(0, 8) + "-" + h.substr(8, 4) + "-" + h.substr(12, 4) + "-" + h.substr(16, 4) + "-" +
           h.substr(20, 12) + "}";
  } else {
    st = csInvalidGUIDValue;
    if (!ignoreErrors) return st;
    text = ZeroGuidText;
  }
  const TConvertStatus r = GuidTextToChars(text, sourceLen, dest, destLen, ignoreErrors);
  // The substituted zero text parses well, so the length error must be restored here; if the
  // second step fails too, its status is returned.
  return st != csSuccess && r == csSuccess ? st : r;
}

TConvertStatus GuidTextToBytes(const char* source, int32_t sourceLen, void* dest, int32_t destLen,
                               bool ignoreErrors) {
  if (destLen < 16) {
    if (!ignoreErrors) return csBinaryTruncated;
    if (destLen > 0) std::memset(dest, 0, static_cast<size_t>(destLen));
    return csSuccess;
  }
  std::string t(source, sourceLen > 0 ? static_cast<size_t>(sourceLen) : 0);
  // After an opening brace, 36 characters are taken, which leaves the closing brace out.
  if (!t.empty() && t.front() == '{') t = t.substr(1, 36);
  std::string hex;
  for (char c : t)
    if (c != '-') hex += c;
  uint8_t bytes[16] = {};
  // Digits are read in pairs until 16 bytes are filled, the text runs out or a pair is not hex;
  // the remaining bytes stay zero. "0A1" sets the first byte to 10 and ignores the single last
  // digit.
  for (size_t i = 0; i < 16 && i * 2 + 1 < hex.size(); ++i) {
    auto nib = [](char c) -> int {
      if (c >= '0' && c <= '9') return c - '0';
      if (c >= 'a' && c <= 'f') return c - 'a' + 10;
      if (c >= 'A' && c <= 'F') return c - 'A' + 10;
      return -1;
    };
    const int hi = nib(hex[i * 2]), lo = nib(hex[i * 2 + 1]);
    if (hi < 0 || lo < 0) break;
    bytes[i] = static_cast<uint8_t>(hi * 16 + lo);
  }
  std::memcpy(dest, bytes, 16);
  return csSuccess;
}

// ---------------------------------------------------------------- variants

TConvertStatus GetVariantBuffer(const Variant& value, const void*& data, int32_t& size) {
  data = nullptr;
  size = 0;
  const TVarType t = value.VType();
  // For arrays, size is the element count of the first dimension, which equals the byte count only
  // for one-byte elements.
  if (t & varArray) {
    const VarArrayData& a = value.VArray();
    data = a.Data();
    size = a.Bounds().empty() ? 0 : a.Bounds()[0].ElementCount;
    return csSuccess;
  }
  switch (t) {
    case varEmpty:
    case varNull: return csSuccess;
    case varSmallint:
    case varWord: size = 2; break;
    case varInteger:
    case varSingle:
    case varLongWord: size = 4; break;
    case varDouble:
    case varCurrency:
    case varDate:
    case varInt64:
    case varUInt64: size = 8; break;
    case varBoolean:
    case varShortInt:
    case varByte: size = 1; break;
    case varOleStr:
    case varUString:
      // The pointer is borrowed from the variant, so it is usable only while value is alive and
      // unchanged. The size is in bytes and includes the terminator: three characters give 8 here
      // and 4 for varString.
      data = value.VUString().c_str();
      size = static_cast<int32_t>(value.VUString().size() + 1) * 2;
      return csSuccess;
    case varString:
      data = value.VString().c_str();
      size = static_cast<int32_t>(value.VString().size() + 1);
      return csSuccess;
    default: return csInvalidDataMapping;
  }
  // Reached only by the fixed-size types, whose data lies inside the variant itself.
  data = value.ValueAddress();
  return csSuccess;
}

}  // namespace kw
