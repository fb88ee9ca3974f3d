/*
 * Checks the lookups and conversions that stand between the program's text and Oracle: character
 * widths by charset id, charset ids by code page, Oracle format models built from process date
 * settings, and UTF-8 strings turned into 8-bit or UTF-16 buffers. The first three are
 * translations compared with tables of expected results. The buffer test sends text out and back,
 * and passes the same UTF-16 flag when a buffer is made, read and freed.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "base/KwFormatSettings.h"
#include "oracle/client/OraCharsets.h"
#include "oracle/client/OraText.h"

namespace kw {
namespace {

// The maximum size is the longest character in bytes, while the unit size is the step in which the
// text is stored. Charset 873 gives 4 and 1, since a character takes up to four single bytes; 2000
// gives 2 and 2.
TEST(OraCharsets, CharacterSizes) {
  struct Case {
    int id, maxSize, unitSize;
  };
  const Case cases[] = {{1, 1, 1},      {31, 1, 1},     {178, 1, 1},    {799, 1, 1},
                        {800, 2, 1},    {830, 3, 1},    {871, 3, 1},    {873, 4, 1},
                        {854, 4, 1},    {1000, 2, 2},   {2000, 2, 2},   {1860, 4, 4},
                        {1863, 4, 4},   {999, 2, 1},    {1001, 2, 2}};
  for (const Case& c : cases) {
    EXPECT_EQ(GetMaxCharSize(c.id), c.maxSize) << c.id;
    EXPECT_EQ(GetCharUnitSize(c.id), c.unitSize) << c.id;
  }
}

TEST(OraCharsets, CodePages) {
  // For code page 65001 the answer depends on the version in the second argument: 9200 gives 873,
  // 8170 gives 871, 7300 gives 870, and 6000 has no match and gives 0. Code page 1252 gives 178 at
  // both versions tried.
  EXPECT_EQ(CodePageToCharsetId(65001, 9200), 873);
  EXPECT_EQ(CodePageToCharsetId(65001, 8170), 871);
  EXPECT_EQ(CodePageToCharsetId(65001, 7300), 870);
  EXPECT_EQ(CodePageToCharsetId(65001, 6000), 0);
  EXPECT_EQ(CodePageToCharsetId(1252, 19300), 178);
  EXPECT_EQ(CodePageToCharsetId(1252, 8000), 178);
  EXPECT_EQ(CodePageToCharsetId(437, 0), 4);
  EXPECT_EQ(CodePageToCharsetId(1200, 0), 1000);
  EXPECT_EQ(CodePageToCharsetId(54936, 0), 854);
  EXPECT_EQ(CodePageToCharsetId(28591, 0), 31);
  EXPECT_EQ(CodePageToCharsetId(36, 0), 0);
  EXPECT_EQ(CodePageToCharsetId(12345, 0), 0);
  EXPECT_EQ(GetUTF8CharsetId(19300), 873);
  EXPECT_EQ(GetUTF8CharsetId(8999), 871);
}

TFormatSettings Settings(const char* shortDate, char dateSep, const char* longTime, char timeSep) {
  TFormatSettings fs;
  fs.ShortDateFormat = shortDate;
  fs.DateSeparator = dateSep;
  fs.LongTimeFormat = longTime;
  fs.TimeSeparator = timeSep;
  fs.DecimalSeparator = '.';
  return fs;
}

TEST(OraFormatModels, TranslatedFromProcessFormats) {
  struct Case {
    const char* shortDate;
    char dateSep;
    const char* longTime;
    int withFraction;
    const char* want;
  };
  // A slash in the date format stands for DateSeparator, so "d/m/yy" with '-' gives dashes.
  // Single-letter fields are wrapped in fm pairs to drop the leading zero. An AM/PM mark turns
  // HH24 into HH12, mm after hours means minutes, and six d's split into a day name and DD. A
  // nonzero withFraction adds a bare .FF, whether it is 1 or 6. An unclosed quote runs to the end
  // of the text.
  const Case cases[] = {
      {"d/m/yy", '-', "hh:nn:ss", 0, "fmDDfm-fmMMfm-YY HH24:MI:SS"},
      {"dd.mm.yyyy", '.', "hh:nn:ss", 1, "DD.MM.YYYY HH24:MI:SS.FF"},
      {"dd.mm.yyyy", '.', "h:nn:ss AM/PM", 0, "DD.MM.YYYY fmHH12fm:MI:SS AM"},
      {"yyyy-mm-dd", '-', "hh:mm:ss.zzz", 6, "YYYY-MM-DD HH24:MI:SS.FF"},
      {"ddd dddd mmm mmmm", '/', "h:n:s t", 1, "DY fmDAYfm MON MONTH fmHH12fm:fmMIfm:fmSSfm.FF AM"},
      {"dddddd", '/', "hh:nn ampm", 0, "fmDAYfmDD HH12:MI AM"},
      {"'Day' dd", '/', "\"at\" hh:nn", 0, "\"Day\" DD \"at\" HH24:MI"},
      {"yyyy/mm/dd", '-', "hh:nn:ss a/p", 0, "YYYY-MM-DD HH12:MI:SS AM"},
      {"gg yyyy", '-', "HH:NN", 0, "EE YYYY HH24:MI"},
      {"'open", '-', "hh", 0, "\"open\" HH24"},
  };
  for (const Case& c : cases) {
    const TFormatSettings fs = Settings(c.shortDate, c.dateSep, c.longTime, ':');
    EXPECT_EQ(GetTimeStampFormat(c.withFraction, fs), c.want) << c.shortDate << " " << c.longTime;
  }
  // The process defaults, and the zone form.
  EXPECT_EQ(GetTimeStampFormat(0), "YYYY-MM-DD HH24:MI:SS");
  // The zone form carries .FF even for 0, unlike the plain form above.
  EXPECT_EQ(GetTimeStampTZFormat(0), "YYYY-MM-DD HH24:MI:SS.FF TZH:TZM");
  // The time separator of the settings replaces ':'.
  EXPECT_EQ(GetTimeStampFormat(0, Settings("yyyy", '-', "hh:nn", '.')), "YYYY HH24.MI");
}

TEST(OraTextBuffers, EightBitAndUtf16) {
  uint32_t size = 0;
  const std::string text = "h\xC3\xA9llo";  // héllo
  unsigned char* wide = StringToOCIText(text, size, true);
  // Size is in bytes and leaves out the terminator: five UTF-16 units make 10. The copy below
  // takes 12 bytes to include the terminating zero unit.
  EXPECT_EQ(size, 10u);
  char16_t units[6];
  std::memcpy(units, wide, 12);
  EXPECT_EQ(units[1], u'\u00E9');
  EXPECT_EQ(units[5], 0);
  EXPECT_EQ(OCITextToString(wide, true), text);
  // The count is in bytes, so the odd seventh byte, half a unit, is dropped.
  EXPECT_EQ(CountedOCITextToString(wide, 7, true), "h\xC3\xA9l");  // 3 code units
  FreeOCIText(wide, true);
  unsigned char* narrow = StringToOCIText(text, size, false);
  EXPECT_EQ(size, 6u);
  EXPECT_EQ(OCITextToString(narrow, false), text);
  // The 8-bit form cuts at the byte, even in the middle of the two-byte é.
  EXPECT_EQ(CountedOCITextToString(narrow, 2, false), "h\xC3");
  FreeOCIText(narrow, false);
  const TOCITextBuffer empty("", true);
  // An empty text still has a terminator to read, though its size is 0.
  EXPECT_EQ(empty.Size(), 0u);
  EXPECT_EQ(OCITextToString(empty.Data(), true), "");
  EXPECT_EQ(OCICharSize(true), 2);
  EXPECT_EQ(OCICharSize(false), 1);
  // Text outside the basic plane travels as a surrogate pair.
  const TOCITextBuffer emoji("\xF0\x9F\x98\x80", true);
  EXPECT_EQ(emoji.Size(), 4u);
  EXPECT_EQ(OCITextToString(emoji.Data(), true), "\xF0\x9F\x98\x80");
  // A buffer made of a temporary text (a statement given as a C string)
  // keeps the text in both forms, past any short-string buffer.
  const char* statement = "DECLARE X VARCHAR2(4000) := :1; BEGIN :2 := X || 'y\xC3\xA9'; END;";
  for (const bool unicode : {false, true}) {
    SCOPED_TRACE(unicode ? "UTF-16" : "8-bit");
    const TOCITextBuffer made(statement, unicode);
    const std::string noise(std::strlen(statement), 'n');  // may take a freed temporary's memory
    EXPECT_EQ(CountedOCITextToString(made.Data(), made.Size(), unicode), statement);
    EXPECT_EQ(OCITextToString(made.Data(), unicode), statement);
    EXPECT_EQ(noise.size(), std::strlen(statement));
  }
}

}  // namespace
}  // namespace kw
