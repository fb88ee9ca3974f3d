// The module's time-of-day conversions (251 and 252) through a converter
// manager, as a record set or parameter conversion calls them.
#include <gtest/gtest.h>

#include <cstring>
#include <ctime>
#include <string>

#include "conversion/KwDataTypeMap.Manager.h"
#include "conversion/KwTimeStamp.h"
#include "memdata/MemData.Types.h"
#include "python_module/Python_Consts.h"
#include "python_module/Python_DataTypeMap.h"

namespace kw {
namespace {

class PyConverters : public ::testing::Test {
 protected:
  // The fixture gives each test its own manager, which matters because registering twice on one
  // manager throws.
  void SetUp() override { TPythonConverterManager::RegisterConverters(manager_); }

  // Calls a converter directly. dstLen holds the room in dst on entry and the resulting length on
  // return. Text lengths count characters, so wide text passes its number of char16_t units and
  // not bytes.
  TConvertStatus Run(TDataTypeCode source, TDataTypeCode dest, const void* src, int32_t srcLen, void* dst,
                     int32_t& dstLen, int32_t scale = 0, bool ignore = false, std::string format = {}) {
    TOnDemandConverter* c = manager_.FindOnDemandConverter(source, dest);
    EXPECT_NE(c, nullptr);
    TConvertInfo info;
    info.Source = src;
    info.SourceLen = srcLen;
    info.SourceScale = scale;
    info.Dest = dst;
    info.DestLen = dstLen;
    info.IgnoreConvertErrors = ignore;
    info.Format = std::move(format);
    info.FormatSettings = &BindingFormatSettings();
    const TConvertStatus st = c->Converter(info);
    // The length is handed back on failure as well; the tests of failing conversions read it.
    dstLen = info.DestLen;
    return st;
  }

  TConverterManager manager_;
};

TSQLTimeStamp TodayStamp() {
  const std::time_t now = std::time(nullptr);
  std::tm tm{};
  localtime_r(&now, &tm);
  TSQLTimeStamp ts{};
  // tm counts years from 1900 and months from 0, while the time stamp holds plain calendar
  // numbers. The time fields stay zero.
  ts.Year = static_cast<uint16_t>(tm.tm_year + 1900);
  ts.Month = static_cast<uint16_t>(tm.tm_mon + 1);
  ts.Day = static_cast<uint16_t>(tm.tm_mday);
  return ts;
}

TEST_F(PyConverters, AllSixPairsAreRegisteredAndTwiceIsRefused) {
  for (auto [s, d] : {std::pair<int, int>{dtPyTime, dtAnsiString}, {dtAnsiString, dtPyTime},
                      {dtPySQLTime, dtAnsiString}, {dtAnsiString, dtPySQLTime},
                      {dtPySQLTime, dtWideString}, {dtWideString, dtPySQLTime}})
    EXPECT_NE(manager_.FindOnDemandConverter(s, d), nullptr) << s << "->" << d;
  // dtPyTime has no wide-text partner; only dtPySQLTime converts to and from both kinds of text.
  EXPECT_EQ(manager_.FindOnDemandConverter(dtPyTime, dtWideString), nullptr);
  EXPECT_THROW(TPythonConverterManager::RegisterConverters(manager_), EDataTypeMappingError);
}

TEST_F(PyConverters, TimeTextWithoutDateGetsToday) {
  const std::string text = "10:20:30";
  TSQLTimeStamp ts{};
  int32_t len = sizeof(ts);
  ASSERT_EQ(Run(dtAnsiString, dtPySQLTime, text.data(), static_cast<int32_t>(text.size()), &ts, len), csSuccess);
  const TSQLTimeStamp today = TodayStamp();
  EXPECT_EQ(ts.Year, today.Year);
  EXPECT_EQ(ts.Month, today.Month);
  EXPECT_EQ(ts.Day, today.Day);
  EXPECT_EQ(ts.Hour, 10);
  EXPECT_EQ(ts.Minute, 20);
  EXPECT_EQ(ts.Second, 30);
  EXPECT_EQ(ts.Fractions, 0u);
}

TEST_F(PyConverters, DateAndTimeTextToPyTime) {
  // The spaces around the text are ignored, and the date is read but has no place in a TPyTimeRec.
  const std::string text = "  2024-01-02 10:20:30.123456 ";
  TPyTimeRec t{};
  int32_t len = sizeof(t);
  ASSERT_EQ(Run(dtAnsiString, dtPyTime, text.data(), static_cast<int32_t>(text.size()), &t, len), csSuccess);
  EXPECT_EQ(t.Hour, 10);
  EXPECT_EQ(t.Minute, 20);
  EXPECT_EQ(t.Second, 30);
  EXPECT_EQ(t.Fractions, 123456u);
}

TEST_F(PyConverters, WideTextToPySQLTime) {
  const std::u16string text = u"2024-01-02 07:08:09.5";
  TSQLTimeStamp ts{};
  int32_t len = sizeof(ts);
  ASSERT_EQ(Run(dtWideString, dtPySQLTime, text.data(), static_cast<int32_t>(text.size()), &ts, len), csSuccess);
  EXPECT_EQ(ts.Year, 2024);
  EXPECT_EQ(ts.Hour, 7);
  EXPECT_EQ(ts.Second, 9);
  // The fraction counts microseconds, so ".5" is 500000 and not 5.
  EXPECT_EQ(ts.Fractions, 500000u);
}

TEST_F(PyConverters, InvalidTimeText) {
  for (const std::string text : {"25:00:00", "10:61:00", "nonsense", ""}) {
    // The fields start with values that no case would produce, so a write to the destination would
    // show.
    TPyTimeRec t{1, 2, 3, 4};
    int32_t len = sizeof(t);
    EXPECT_EQ(Run(dtAnsiString, dtPyTime, text.data(), static_cast<int32_t>(text.size()), &t, len),
              csInvalidDateTimeValue)
        << text;
    EXPECT_EQ(t.Hour, 1) << "the destination is not written";
  }
  // 252 with IgnoreErrors: the time stamp of the date-time value 0.
  const std::string text = "25:00:00";
  TSQLTimeStamp ts{};
  ts.Hour = 5;
  int32_t len = sizeof(ts);
  // Ignoring errors does not change the status. It does make the converter write a substitute
  // value: 1899-12-30 00:00, the day that date-time 0 stands for. The preset hour of 5 proves that
  // the field was overwritten.
  EXPECT_EQ(Run(dtAnsiString, dtPySQLTime, text.data(), 8, &ts, len, 0, true), csInvalidDateTimeValue);
  EXPECT_EQ(ts.Year, 1899);
  EXPECT_EQ(ts.Month, 12);
  EXPECT_EQ(ts.Day, 30);
  EXPECT_EQ(ts.Hour, 0);
}

TEST_F(PyConverters, PyTimeToTextWithScale) {
  const TPyTimeRec t{10, 20, 30, 123456};
  struct Case {
    int32_t scale;
    const char* text;
  } cases[] = {{0, "10:20:30"}, {3, "10:20:30.123"}, {6, "10:20:30.123456"}, {9, "10:20:30.123456"}};
  for (const Case& c : cases) {
    char out[64];
    int32_t len = 63;
    EXPECT_EQ(Run(dtPyTime, dtAnsiString, &t, sizeof(t), out, len, c.scale), csSuccess);
    EXPECT_EQ(std::string(out, static_cast<size_t>(len)), c.text) << c.scale;
  }
  // 45 microseconds need leading zeros. Without them the text would read ".45", nearly half a
  // second.
  const TPyTimeRec early{1, 2, 3, 45};
  char out[64];
  int32_t len = 63;
  EXPECT_EQ(Run(dtPyTime, dtAnsiString, &early, sizeof(early), out, len, 6), csSuccess);
  EXPECT_EQ(std::string(out, static_cast<size_t>(len)), "01:02:03.000045");
}

TEST_F(PyConverters, PyTimeThatDoesNotEncode) {
  // Hours end at 23, so 24:00:00 is not taken as midnight. The call reports the error and sets the
  // length to 0.
  const TPyTimeRec t{24, 0, 0, 0};
  char out[64];
  int32_t len = 63;
  EXPECT_EQ(Run(dtPyTime, dtAnsiString, &t, sizeof(t), out, len), csInvalidDateTimeValue);
  EXPECT_EQ(len, 0);
}

TEST_F(PyConverters, TextThatDoesNotFit) {
  const TPyTimeRec t{10, 20, 30, 0};
  char out[16] = {};
  // "10:20:30" needs eight characters and there is room for five.
  int32_t len = 5;
  EXPECT_EQ(Run(dtPyTime, dtAnsiString, &t, sizeof(t), out, len), csValueOverflow);
  // The length was overwritten by the previous call and has to be set again.
  len = 5;
  EXPECT_EQ(Run(dtPyTime, dtAnsiString, &t, sizeof(t), out, len, 0, true), csValueOverflow);
  // With errors ignored, the part that fits is kept, though the status still says overflow.
  EXPECT_EQ(std::string(out, static_cast<size_t>(len)), "10:20");
}

TEST_F(PyConverters, PySQLTimeToText) {
  TSQLTimeStamp ts{2024, 1, 2, 10, 20, 30, 250000};
  char out[64];
  int32_t len = 63;
  // The date is left out of the text, and scale 2 shows 250000 microseconds as ".25".
  EXPECT_EQ(Run(dtPySQLTime, dtAnsiString, &ts, sizeof(ts), out, len, 2), csSuccess);
  EXPECT_EQ(std::string(out, static_cast<size_t>(len)), "10:20:30.25");

  // A zero time still gives the full text and not an empty string.
  TSQLTimeStamp midnight{2024, 1, 2, 0, 0, 0, 0};
  len = 63;
  EXPECT_EQ(Run(dtPySQLTime, dtAnsiString, &midnight, sizeof(midnight), out, len), csSuccess);
  EXPECT_EQ(std::string(out, static_cast<size_t>(len)), "00:00:00");

  char16_t wide[64];
  len = 63;
  // Scale is left at 0 here, so the quarter second of ts does not appear.
  EXPECT_EQ(Run(dtPySQLTime, dtWideString, &ts, sizeof(ts), wide, len), csSuccess);
  EXPECT_EQ(std::u16string(wide, static_cast<size_t>(len)), u"10:20:30");
}

}  // namespace
}  // namespace kw
