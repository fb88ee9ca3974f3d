/*
 * Converts between text and the two time-of-day types in both directions, and registers those
 * conversions with a converter manager. Reading text goes through one parser, which needs a date
 * as well as a time and so puts today's date before a bare time. Writing builds the time from the
 * format settings, adds the fraction by hand at the source's scale and copies the result into the
 * caller's buffer. Each converter takes its buffers, offsets, lengths and settings from the
 * TConvertInfo and reports a bad value through its returned status.
 */
#include "python_module/Python_DataTypeMap.h"

#include <ctime>
#include <string>

#include "base/KwTextUtils.h"
#include "base/KwUtf.h"
#include "conversion/KwDataTypeMap.Primitives.h"
#include "conversion/KwTimeStamp.h"
#include "memdata/MemData.Types.h"
#include "python_module/Python_Consts.h"

namespace kw {

namespace {

constexpr int kMicrosecondDigits = 6;

// Settings carried by the conversion win; the binding's own settings are used only when the
// pointer is null.
const TFormatSettings& Settings(const TConvertInfo& info) {
  return info.FormatSettings ? *info.FormatSettings : BindingFormatSettings();
}

// The first `scale` of six digits of a microsecond fraction, after ".".
std::string FractionText(uint32_t fractions, int32_t scale) {
  // Cuts digits and never rounds: fractions 1500 with scale 3 is padded to "001500" and gives
  // ".001". A scale of 0 or less leaves out the point too, and one above 6 counts as 6.
  if (scale <= 0) return std::string();
  if (scale > kMicrosecondDigits) scale = kMicrosecondDigits;
  // The remainder has at most six digits, so the unsigned subtraction that sizes the zero padding
  // cannot wrap around.
  std::string digits = std::to_string(fractions % 1000000u);
  digits.insert(0, static_cast<size_t>(kMicrosecondDigits) - digits.size(), '0');
  return "." + digits.substr(0, static_cast<size_t>(scale));
}

// Trimmed of characters up to the blank at both ends.
std::string TrimmedText(std::string_view text) {
  size_t b = 0, e = text.size();
  while (b < e && static_cast<unsigned char>(text[b]) <= ' ') ++b;
  while (e > b && static_cast<unsigned char>(text[e - 1]) <= ' ') --e;
  return std::string(text.substr(b, e - b));
}

// A negative SourceLen means the text ends at its NUL, so the length is measured from the offset
// position.
std::string SourceAnsiText(const TConvertInfo& info) {
  const char* s = static_cast<const char*>(info.Source) + info.SourceOffset;
  int32_t len = info.SourceLen;
  if (len < 0) len = static_cast<int32_t>(std::char_traits<char>::length(s));
  return std::string(s, static_cast<size_t>(len));
}

// The offset is added to a char16_t pointer, so it counts UTF-16 units here, as does the length.
std::string SourceWideText(const TConvertInfo& info) {
  const char16_t* s = static_cast<const char16_t*>(info.Source) + info.SourceOffset;
  int32_t len = info.SourceLen;
  if (len < 0) len = static_cast<int32_t>(std::char_traits<char16_t>::length(s));
  return ConvertWideToAnsi(std::u16string_view(s, static_cast<size_t>(len)));
}

// Only the date is filled in; the time of day stays zero. The C library counts years from 1900 and
// months from 0, hence the two additions.
TSQLTimeStamp Today() {
  const std::time_t now = std::time(nullptr);
  std::tm tm{};
  localtime_r(&now, &tm);
  TSQLTimeStamp ts{};
  ts.Year = static_cast<uint16_t>(tm.tm_year + 1900);
  ts.Month = static_cast<uint16_t>(tm.tm_mon + 1);
  ts.Day = static_cast<uint16_t>(tm.tm_mday);
  return ts;
}

// Parses a time (with today's date when the text has no date) into a time
// stamp whose Fractions are microseconds.
bool ParseTimeText(std::string_view source, const TFormatSettings& fs, TSQLTimeStamp& ts) {
  std::string text = TrimmedText(source);
  if (text.empty()) return false;
  // A blank inside the trimmed text is taken as the sign that a date is present. "12:30:05" has
  // none, so today's date in the short date format and a blank go before it.
  if (text.find(' ') == std::string::npos) text = SQLTimeStampToStr(fs.ShortDateFormat, Today(), fs) + " " + text;
  TFormatSettings parse = fs;
  parse.ShortDateFormat = fs.ShortDateFormat;
  parse.LongTimeFormat = fs.LongTimeFormat;
  if (!TryStrToSQLTimeStampFmt(text, ts, parse)) return false;
  // The fraction is read from the text separately, scaled to six digits, and replaces whatever the
  // parse left in Fractions.
  ts.Fractions = ExtractSQLTimeStampFractions(text, parse, kMicrosecondDigits);
  return true;
}

// The time of day of a stamp written with the long time format.
std::string TimeText(uint16_t hour, uint16_t minute, uint16_t second, const TFormatSettings& fs) {
  // The date 1/1/1 only makes the stamp a valid calendar date; the long time format decides what
  // is written.
  TSQLTimeStamp ts{};
  ts.Year = 1;
  ts.Month = 1;
  ts.Day = 1;
  ts.Hour = hour;
  ts.Minute = minute;
  ts.Second = second;
  return SQLTimeStampToStr(fs.LongTimeFormat, ts, fs);
}

// Copies the text into the destination; a text that does not fit is a
// value overflow.
TConvertStatus CopyResult(TConvertInfo& info, const std::string& text, TConvertStatus status) {
  int32_t sourceLen = static_cast<int32_t>(text.size());
  const TConvertStatus copy =
      CopyAnsiChars(text.c_str(), 0, sourceLen, info.Dest, info.DestOffset, info.DestLen, info.IgnoreConvertErrors);
  // An earlier failure outranks the outcome of the copy, which has already run by then.
  if (status != csSuccess) return status;
  return copy == csStringTruncated ? csValueOverflow : copy;
}

// Converts before measuring, because the length passed on must count UTF-16 units and not the
// bytes of the narrow text.
TConvertStatus CopyWideResult(TConvertInfo& info, const std::string& text, TConvertStatus status) {
  const std::u16string wide = ConvertAnsiToWide(text);
  int32_t sourceLen = static_cast<int32_t>(wide.size());
  const TConvertStatus copy =
      CopyWideChars(wide.c_str(), 0, sourceLen, info.Dest, info.DestOffset, info.DestLen, info.IgnoreConvertErrors);
  if (status != csSuccess) return status;
  return copy == csStringTruncated ? csValueOverflow : copy;
}

TConvertStatus ToPySQLTime(TConvertInfo& info, const std::string& text) {
  auto* dest = reinterpret_cast<TSQLTimeStamp*>(static_cast<char*>(info.Dest) + info.DestOffset);
  TSQLTimeStamp ts{};
  // On a failed parse the destination is written only if errors are to be ignored, and then with
  // date-time zero; the status reports the failure either way.
  if (!ParseTimeText(text, Settings(info), ts)) {
    if (info.IgnoreConvertErrors) *dest = DateTimeToSQLTimeStamp(0);
    return csInvalidDateTimeValue;
  }
  *dest = ts;
  return csSuccess;
}

std::string PySQLTimeText(const TConvertInfo& info) {
  const auto* src = reinterpret_cast<const TSQLTimeStamp*>(static_cast<const char*>(info.Source) + info.SourceOffset);
  const TFormatSettings& fs = Settings(info);
  const std::string format = FitDateTimeFormat(info.Format, info.DestLen);
  TSQLTimeStamp whole = *src;
  whole.Fractions = 0;  // written below, as microseconds
  std::string text = SQLTimeStampToStr(format, whole, fs);
  // At exact midnight the time is appended explicitly, so that even a format result holding just a
  // date has a blank to cut at below.
  if (src->Hour == 0 && src->Minute == 0 && src->Second == 0 && src->Fractions == 0)
    text += " " + TimeText(0, 0, 0, fs);
  text += FractionText(src->Fractions, info.SourceScale);
  // Drops everything up to the first blank, which removes the date: "2024-03-05 10:20:30.250"
  // becomes "10:20:30.250". Text without a blank is kept whole.
  const size_t blank = text.find(' ');
  if (blank != std::string::npos) text = TrimmedText(std::string_view(text).substr(blank + 1));
  return text;
}

}  // namespace

TConvertStatus TPythonDataConverters::TextToPyTime(TConvertInfo& info, TDataTypeCode, TDataTypeCode) {
  TSQLTimeStamp ts{};
  // The destination stays untouched when the parse fails. On success only the time fields are
  // copied, so a date in the text is dropped.
  if (!ParseTimeText(SourceAnsiText(info), Settings(info), ts)) return csInvalidDateTimeValue;
  auto* dest = reinterpret_cast<TPyTimeRec*>(static_cast<char*>(info.Dest) + info.DestOffset);
  dest->Hour = ts.Hour;
  dest->Minute = ts.Minute;
  dest->Second = ts.Second;
  dest->Fractions = ts.Fractions;
  return csSuccess;
}

TConvertStatus TPythonDataConverters::TextToPySQLTime(TConvertInfo& info, TDataTypeCode, TDataTypeCode) {
  return ToPySQLTime(info, SourceAnsiText(info));
}

TConvertStatus TPythonDataConverters::WideTextToPySQLTime(TConvertInfo& info, TDataTypeCode, TDataTypeCode) {
  return ToPySQLTime(info, SourceWideText(info));
}

TConvertStatus TPythonDataConverters::PyTimeToText(TConvertInfo& info, TDataTypeCode, TDataTypeCode) {
  const auto* src = reinterpret_cast<const TPyTimeRec*>(static_cast<const char*>(info.Source) + info.SourceOffset);
  TDateTime encoded;
  std::string text;
  TConvertStatus status = csSuccess;
  // Serves purely as a range check on hour, minute and second; the encoded value is not used. On
  // failure the text stays empty and the status passes through CopyResult.
  if (!TryEncodeTime(src->Hour, src->Minute, src->Second, 0, encoded)) {
    status = csInvalidDateTimeValue;
  } else {
    text = TimeText(src->Hour, src->Minute, src->Second, Settings(info)) + FractionText(src->Fractions, info.SourceScale);
  }
  return CopyResult(info, text, status);
}

TConvertStatus TPythonDataConverters::PySQLTimeToText(TConvertInfo& info, TDataTypeCode, TDataTypeCode) {
  return CopyResult(info, PySQLTimeText(info), csSuccess);
}

TConvertStatus TPythonDataConverters::PySQLTimeToWideText(TConvertInfo& info, TDataTypeCode, TDataTypeCode) {
  return CopyWideResult(info, PySQLTimeText(info), csSuccess);
}

void TPythonConverterManager::RegisterConverters(TConverterManager& manager) {
  using C = TPythonDataConverters;
  auto proc = [](TConvertProcedure::Code code, TDataTypeCode s, TDataTypeCode d) { return TConvertProcedure{code, s, d}; };
  // Each registration names the converter for its direction first and the one for the way back
  // second, so both directions of a pair must stay in step.
  manager.AddOnDemandConverter(dtPyTime, dtAnsiString, proc(&C::PyTimeToText, dtPyTime, dtAnsiString),
                               proc(&C::TextToPyTime, dtAnsiString, dtPyTime));
  manager.AddOnDemandConverter(dtAnsiString, dtPyTime, proc(&C::TextToPyTime, dtAnsiString, dtPyTime),
                               proc(&C::PyTimeToText, dtPyTime, dtAnsiString));
  manager.AddOnDemandConverter(dtPySQLTime, dtAnsiString, proc(&C::PySQLTimeToText, dtPySQLTime, dtAnsiString),
                               proc(&C::TextToPySQLTime, dtAnsiString, dtPySQLTime));
  manager.AddOnDemandConverter(dtAnsiString, dtPySQLTime, proc(&C::TextToPySQLTime, dtAnsiString, dtPySQLTime),
                               proc(&C::PySQLTimeToText, dtPySQLTime, dtAnsiString));
  manager.AddOnDemandConverter(dtPySQLTime, dtWideString, proc(&C::PySQLTimeToWideText, dtPySQLTime, dtWideString),
                               proc(&C::WideTextToPySQLTime, dtWideString, dtPySQLTime));
  manager.AddOnDemandConverter(dtWideString, dtPySQLTime, proc(&C::WideTextToPySQLTime, dtWideString, dtPySQLTime),
                               proc(&C::PySQLTimeToWideText, dtPySQLTime, dtWideString));
}

}  // namespace kw
