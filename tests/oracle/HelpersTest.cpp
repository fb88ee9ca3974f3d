// ROWID texts, Oracle DATE bytes, the precision-and-scale option texts and
// the classic logon text.
#include <gtest/gtest.h>

#include <cstring>

#include "base/KwDateUtils.h"
#include "base/KwErrors.h"
#include "oracle/OraHelpers.h"
#include "oracle/OraUnit.h"

namespace kw {
namespace {

std::string ErrorOf(void (*f)(const uint8_t*), const uint8_t* bytes) {
  try {
    f(bytes);
  } catch (const EConvertError& e) {
    return e.Message();
  }
  return "no error";
}

TEST(OraRowid, RestrictedAndExtendedForms) {
  TOCI7RowId r7{};
  r7.BlockNo = 0x1234;
  r7.RowNo = 5;
  r7.FileNo = 7;
  EXPECT_EQ(RowidToString(r7), "00001234.0005.0007");
  r7.BlockNo = 0x1200;  // a low byte of 0 moves the value down a byte
  EXPECT_EQ(RowidToString(r7), "00000012.0005.0007");

  const uint8_t binary[kBinaryRowIdSize] = {1, 0, 0, 0, 1, 0, 1, 0, 0, 0, 1, 0, 0};
  EXPECT_EQ(BinaryRowidToString(binary), "AAAAABAABAAAAABAAA");

  TOCI80RowId r80{};
  r80.ObjectNo = 1;
  r80.FileNo = 1;
  r80.BlockNo = 1;
  r80.RowNo = 0;
  EXPECT_EQ(RowidToString(r80), "AAAAABAABAAAAABAAA");
  r7 = {};
  r7.ObjectNo = 1;
  r7.FileNo = 1;
  r7.BlockNo = 1;
  EXPECT_EQ(RowidToString(r7), "AAAAABAABAAAAABAAA");

  const uint8_t universal[] = {kUniversalRowIdKind, 0xFF, 0x00, 0x10};
  EXPECT_EQ(UniversalRowidToString(universal, 4), "*/wAQ");
}

TEST(OraRowid, Base64Padding) {
  const uint8_t four[] = {0, 0, 0, 1};
  EXPECT_EQ(EncodeRowidBase64(four, 4, -4), "AAAAAB");
  EXPECT_EQ(EncodeRowidBase64(four, 4, 0), "AAAAAQ");  // the last two bits fill a group
  const uint8_t two[] = {0xFF, 0xFF};
  EXPECT_EQ(EncodeRowidBase64(two, 2, -2), "P//");
}

TEST(OraDate, BytesToDateTimeAndBack) {
  const uint8_t last[kOraDateSize] = {120, 125, 12, 31, 24, 60, 60};
  const TDateTime d = OraDateToDateTime(last);
  int y, m, day, h, mi, s, ms;
  DecodeDateTime(d, y, m, day, h, mi, s, ms);
  EXPECT_EQ(y, 2025);
  EXPECT_EQ(m, 12);
  EXPECT_EQ(day, 31);
  EXPECT_EQ(h, 23);
  EXPECT_EQ(mi, 59);
  EXPECT_EQ(s, 59);
  uint8_t back[kOraDateSize];
  DateTimeToOraDate(d, back);
  EXPECT_EQ(std::memcmp(back, last, kOraDateSize), 0);

  // Milliseconds are dropped.
  DateTimeToOraDate(EncodeDateTime(1999, 1, 2, 3, 4, 5, 678), back);
  const uint8_t expected[kOraDateSize] = {119, 199, 1, 2, 4, 5, 6};
  EXPECT_EQ(std::memcmp(back, expected, kOraDateSize), 0);
}

TEST(OraDate, DatesBeforeYearOneKeepTheirSign) {
  // Century byte 100, year byte 56: the year -44 (44 BC).
  const uint8_t bc[kOraDateSize] = {100, 56, 3, 15, 1, 1, 1};
  int32_t dayNumber = 0, msecs = -1;
  OraDateToTimeStamp(bc, dayNumber, msecs);
  EXPECT_LT(dayNumber, 1) << "a BC date lies before 0001-01-01";
  EXPECT_EQ(msecs, 0);
  const uint8_t ad[kOraDateSize] = {100, 144, 3, 15, 1, 1, 1};
  int32_t adDay = 0;
  OraDateToTimeStamp(ad, adDay, msecs);
  EXPECT_GT(adDay, 0);
  EXPECT_NE(dayNumber, adDay);

  uint8_t back[kOraDateSize];
  DateTimeToOraDate(OraDateToDateTime(bc), back);
  EXPECT_EQ(std::memcmp(back, bc, kOraDateSize), 0);
  MillisecondsToOraDate(OraDateToMilliseconds(bc), back);
  EXPECT_EQ(std::memcmp(back, bc, kOraDateSize), 0);

  // 1 BC is followed by AD 1 (no year 0); -4712-01-01 is the first date.
  const uint8_t oneBC[kOraDateSize] = {100, 99, 12, 31, 1, 1, 1};
  const uint8_t oneAD[kOraDateSize] = {100, 101, 1, 1, 1, 1, 1};
  int32_t d1, d2;
  OraDateToTimeStamp(oneBC, d1, msecs);
  OraDateToTimeStamp(oneAD, d2, msecs);
  EXPECT_EQ(d2, 1);
  EXPECT_EQ(d1, 0);
  const uint8_t first[kOraDateSize] = {53, 88, 1, 1, 1, 1, 1};
  DateTimeToOraDate(OraDateToDateTime(first), back);
  EXPECT_EQ(std::memcmp(back, first, kOraDateSize), 0);
}

TEST(OraDate, InvalidBytesRaise) {
  const uint8_t hour25[kOraDateSize] = {120, 125, 12, 31, 26, 1, 1};
  EXPECT_EQ(ErrorOf([](const uint8_t* b) { OraDateToDateTime(b); }, hour25), "Invalid argument to time encode");
  const uint8_t feb30[kOraDateSize] = {120, 125, 2, 30, 1, 1, 1};
  EXPECT_EQ(ErrorOf([](const uint8_t* b) { OraDateToDateTime(b); }, feb30), "Invalid argument to date encode");
  const uint8_t yearZero[kOraDateSize] = {101, 0, 1, 1, 1, 1, 1};
  EXPECT_EQ(ErrorOf([](const uint8_t* b) { OraDateToDateTime(b); }, yearZero), "Invalid argument to date encode");
  const uint8_t month13[kOraDateSize] = {120, 100, 13, 1, 1, 1, 1};
  EXPECT_EQ(ErrorOf([](const uint8_t* b) { OraDateToDateTime(b); }, month13), "Invalid argument to date encode");
}

TEST(OraOptions, PrecisionScaleTexts) {
  struct Case {
    const char* text;
    int32_t precision, scale;
  } cases[] = {{"39,39", 39, 39}, {"14", 14, 0}, {"10", 10, 0}, {" 16 , 2 ", 16, 2}, {"\t8,\n3", 8, 3}};
  for (const auto& c : cases) {
    int32_t p = -1, s = -1;
    ParsePrecisionScale(c.text, p, s);
    EXPECT_EQ(p, c.precision) << c.text;
    EXPECT_EQ(s, c.scale) << c.text;
  }
  int32_t p, s;
  EXPECT_THROW(ParsePrecisionScale("x,2", p, s), EConvertError);
}

TEST(OraLogonText, Parts) {
  struct Case {
    const char* text;
    const char *user, *password, *server;
    TConnectMode mode;
  } cases[] = {
      {"scott/tiger@orcl as sysdba", "scott", "tiger", "orcl", cmSysDBA},
      {"scott@orcl", "scott", "", "orcl", cmNormal},
      {"scott/tiger@host:1521/service", "scott", "tiger", "host:1521/service", cmNormal},
      {"scott/tiger@a@b", "scott", "tiger", "a@b", cmNormal},
      {"\"Scott\"/\"Tiger\"@orcl", "\"Scott\"", "Tiger", "orcl", cmNormal},
      {"scott as", "scott", "", "", cmNormal},
      {"/ as sysdba", "", "as", "", cmNormal},
      {"sys/pw AS SYSOPER", "sys", "pw", "", cmSysOper},
      {"u/p@s as sysasm", "u", "p", "s", cmSysASM},
      {"u/p@s as sysbackup", "u", "p", "s", cmSysBackup},
      {"u/p@s as sysdg", "u", "p", "s", cmSysDG},
      {"u/p@s as syskm", "u", "p", "s", cmSysKM},
  };
  for (const auto& c : cases) {
    std::string u, p, s;
    TConnectMode m;
    ParseConnectString(c.text, u, p, s, m);
    EXPECT_EQ(u, c.user) << c.text;
    EXPECT_EQ(p, c.password) << c.text;
    EXPECT_EQ(s, c.server) << c.text;
    EXPECT_EQ(m, c.mode) << c.text;
  }
  std::string u, p, s;
  TConnectMode m;
  try {
    ParseConnectString("scott as nobody", u, p, s, m);
    ADD_FAILURE() << "no error";
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(), "Invalid connect string");
  }
}

}  // namespace
}  // namespace kw
