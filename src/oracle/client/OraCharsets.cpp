/*
 * Maps code pages and client versions to Oracle character-set ids, gives the byte widths of those
 * ids, and turns date and time display patterns into Oracle format models. The two halves share no
 * state. For a format model, the date pattern and the time pattern are scanned separately from
 * left to right, each branch appending its output and moving the position past what it consumed,
 * and the results are joined with a space.
 */
#include "oracle/client/OraCharsets.h"

#include <cctype>
#include <utility>

#include "base/KwFormatSettings.h"

namespace kw {

// Upper bound in bytes for one character. Ids not listed fall back to a split at 800: 178 gives 1,
// 832 gives 2.
int GetMaxCharSize(int charsetId) {
  switch (charsetId) {
    case 830: case 831: case 870: case 871:
      return 3;
    case 854: case 860: case 861: case 863: case 872: case 873: case 1860: case 1863:
      return 4;
    case 1000: case 2000:
      return 2;
    default:
      return charsetId < 800 ? 1 : 2;
  }
}

// Width of the code unit, not of a whole character: 873 has 1-byte units although one character
// may take 4 bytes.
int GetCharUnitSize(int charsetId) {
  if (charsetId >= 0 && charsetId <= 999) return 1;
  if (charsetId == 1860 || charsetId == 1863) return 4;
  return 2;
}

// The thresholds are tested from highest to lowest, so the first match wins; 8170 fails the 9000
// test and yields 871.
int GetUTF8CharsetId(int version) {
  if (version >= 9000) return 873;
  if (version >= 8000) return 871;
  if (version >= 7000) return 870;
  return 0;
}

int CodePageToCharsetId(int codePage, int version) {
  static const std::pair<int, int> kTable[] = {
      {37, 5},       {437, 4},      {500, 6},      {850, 10},     {852, 150},    {855, 155},
      {857, 156},    {858, 28},     {860, 160},    {861, 161},    {862, 154},    {863, 390},
      {865, 190},    {866, 152},    {869, 385},    {870, 184},    {874, 41},     {921, 176},
      {923, 172},    {932, 832},    {936, 852},    {949, 846},    {950, 867},    {1026, 93},
      {1140, 7},     {1141, 189},   {1142, 198},   {1143, 199},   {1144, 200},   {1145, 98},
      {1146, 9},     {1147, 208},   {1148, 27},    {1200, 1000},  {1201, 2000},  {1250, 170},
      {1251, 171},   {1252, 178},   {1253, 174},   {1254, 177},   {1255, 175},   {1256, 560},
      {1257, 179},   {1258, 45},    {10000, 351},  {20106, 11},   {20107, 15},   {20108, 204},
      {20127, 1},    {20273, 180},  {20277, 182},  {20278, 183},  {20280, 181},  {20284, 95},
      {20285, 8},    {20297, 186},  {20420, 70},   {20423, 327},  {20424, 92},   {20866, 196},
      {20871, 94},   {20924, 101},  {21866, 51},   {28591, 31},   {28592, 32},   {28593, 33},
      {28594, 34},   {28595, 35},   {28596, 36},   {28597, 37},   {28599, 39},   {28603, 47},
      {28605, 46},   {38598, 38},   {51932, 829},  {51949, 840},  {54936, 854}};
  static_assert(sizeof(kTable) / sizeof(kTable[0]) == 77);
  // UTF-8 stays out of the table because its id depends on the client version. It can therefore
  // also yield 0, for versions below 7000.
  if (codePage == 65001) return GetUTF8CharsetId(version);
  for (const auto& [cp, id] : kTable)
    if (cp == codePage) return id;
  return 0;
}

namespace {

// The cast matters: passing a negative char to tolower or toupper is undefined behaviour.
char Lower(char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); }
char Upper(char c) { return static_cast<char>(std::toupper(static_cast<unsigned char>(c))); }

// A literal in '...' or "..." at pos, written in double quotes; pos moves
// past it.
std::string QuotedLiteral(const std::string& f, size_t& pos) {
  const char quote = f[pos];
  const size_t end = f.find(quote, pos + 1);
  std::string text;
  // With no closing quote, the rest of the pattern becomes the literal and the scan ends.
  if (end == std::string::npos) {
    text = "\"" + f.substr(pos + 1) + "\"";
    pos = f.size();
  } else {
    text = "\"" + f.substr(pos + 1, end - pos - 1) + "\"";
    pos = end + 1;
  }
  return text;
}

// The letters must be given in lower case, since only the pattern's characters are folded. A run
// may mix them: with "mn", "mnm" counts as 3.
size_t RunLength(const std::string& f, size_t pos, const char* letters) {
  size_t n = 0;
  while (pos + n < f.size()) {
    const char c = Lower(f[pos + n]);
    bool match = false;
    for (const char* l = letters; *l; ++l) match = match || c == *l;
    if (!match) break;
    ++n;
  }
  return n;
}

bool StartsWithNoCase(const std::string& f, size_t pos, const char* word) {
  for (size_t i = 0; word[i]; ++i)
    if (pos + i >= f.size() || Lower(f[pos + i]) != Lower(word[i])) return false;
  return true;
}

bool ContainsMeridian(const std::string& rest) {
  for (size_t i = 0; i < rest.size(); ++i) {
    if (rest[i] == 't') return true;
    if (StartsWithNoCase(rest, i, "A/P") || StartsWithNoCase(rest, i, "AMPM") ||
        StartsWithNoCase(rest, i, "AM/PM"))
      return true;
  }
  return false;
}

// With '.' as separator, "d/m/yyyy" becomes "fmDDfm.fmMMfm.YYYY". The fm pair switches Oracle's
// fill mode on and off again, so padding is dropped for that one element only.
std::string DatePart(const std::string& f, char dateSeparator) {
  std::string out;
  size_t pos = 0;
  while (pos < f.size()) {
    const char c = f[pos];
    if (c == '\'' || c == '"') {
      out += QuotedLiteral(f, pos);
    } else if (c == '/') {
      out.push_back(dateSeparator);
      ++pos;
    } else if (Lower(c) == 'd' || Lower(c) == 'm') {
      size_t run = RunLength(f, pos, Lower(c) == 'd' ? "d" : "m");
      pos += run;
      static const char* const kDay[] = {"", "fmDDfm", "DD", "DY", "fmDAYfm"};
      static const char* const kMonth[] = {"", "fmMMfm", "MM", "MON", "MONTH"};
      // The tables end at index 4, so a longer run is emitted in pieces of up to four letters.
      while (run > 0) {
        const size_t n = run > 4 ? 4 : run;
        out += Lower(c) == 'd' ? kDay[n] : kMonth[n];
        run -= n;
      }
    } else if (Lower(c) == 'g') {
      out += "E";
      ++pos;
    } else {
      out.push_back(Upper(c));
      ++pos;
    }
  }
  return out;
}

std::string TimePart(const std::string& f, int withFraction, char timeSeparator,
                     char decimalSeparator) {
  // A pattern with z places FF itself, so the seconds must not add a second one. Otherwise
  // "hh:nn:ss" with fractions and '.' gives "HH24:MI:SS.FF".
  const bool hasZ = f.find('z') != std::string::npos || f.find('Z') != std::string::npos;
  const std::string fraction =
      withFraction != 0 && !hasZ ? std::string(1, decimalSeparator) + "FF" : std::string();
  std::string out;
  size_t pos = 0;
  while (pos < f.size()) {
    const char c = f[pos];
    const char lc = Lower(c);
    if (c == '\'' || c == '"') {
      out += QuotedLiteral(f, pos);
    } else if (c == ':') {
      out.push_back(timeSeparator);
      ++pos;
    } else if (StartsWithNoCase(f, pos, "AM/PM")) {
      out += "AM";
      pos += 5;
    } else if (StartsWithNoCase(f, pos, "AMPM")) {
      out += "AM";
      pos += 4;
    } else if (StartsWithNoCase(f, pos, "A/P")) {
      out += "AM";
      pos += 3;
    } else if (lc == 'h') {
      // The hour needs its clock before the marker is reached, so the text after it is searched:
      // "h:nn AM/PM" gives "fmHH12fm:MI AM". The bounds test keeps substr from throwing when a
      // single h ends the pattern.
      const std::string clock = ContainsMeridian(pos + 2 <= f.size() ? f.substr(pos + 2) : "") ? "12" : "24";
      const size_t run = RunLength(f, pos, "h");
      if (run >= 2) {
        out += "HH" + clock;
        pos += 2;
      } else {
        out += "fmHH" + clock + "fm";
        pos += 1;
      }
    } else if (lc == 'm' || lc == 'n') {
      // Both m and n mean minutes here, whereas DatePart reads m as the month.
      const size_t run = RunLength(f, pos, "mn");
      if (run >= 2) {
        out += "MI";
        pos += 2;
      } else {
        out += "fmMIfm";
        pos += 1;
      }
    } else if (lc == 's') {
      const size_t run = RunLength(f, pos, "s");
      if (run >= 2) {
        out += "SS" + fraction;
        pos += 2;
      } else {
        out += "fmSSfm" + fraction;
        pos += 1;
      }
    } else if (lc == 't') {
      out += "AM";
      pos += RunLength(f, pos, "t");
    } else if (lc == 'z') {
      out += "FF";
      // The whole run yields one FF, so the number of z letters does not set a precision.
      pos += RunLength(f, pos, "z");
    } else {
      out.push_back(Upper(c));
      ++pos;
    }
  }
  return out;
}

}  // namespace

std::string GetTimeStampFormat(int withFraction) {
  return GetTimeStampFormat(withFraction, DefaultFormatSettings());
}

std::string GetTimeStampFormat(int withFraction, const TFormatSettings& fs) {
  // For example, "yyyy-mm-dd" and "hh:nn:ss" without fractions give "YYYY-MM-DD HH24:MI:SS".
  return DatePart(fs.ShortDateFormat, fs.DateSeparator) + " " +
         TimePart(fs.LongTimeFormat, withFraction, fs.TimeSeparator, fs.DecimalSeparator);
}

// The precision has no effect on the result; fractions are requested through a bare FF, without a
// digit count.
std::string GetTimeStampTZFormat(int /*precision*/) { return GetTimeStampFormat(1) + " TZH:TZM"; }

}  // namespace kw
