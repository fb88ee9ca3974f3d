/*
 * Checks the printf-like Format and how exceptions carry their text. An assertion keeps its place
 * in the source beside the text, so what() shows both while UserErrorText shows the text alone.
 */
#include <gtest/gtest.h>

#include "base/KwErrors.h"
#include "base/KwFormat.h"

namespace kw {
namespace {

struct FormatCase {
  const char* fmt;
  std::string expected;
};

TEST(Format, Placeholders) {
  EXPECT_EQ(Format("Value is out of range: %s", {"a%sb%d"}), "Value is out of range: a%sb%d");
  // A precision on an integer is a minimum digit count, so 5 becomes 005.
  EXPECT_EQ(Format("%d|%5d|%-5d|%.3d", {-42, 7, 7, 5}), "-42|    7|7    |005");
  EXPECT_EQ(Format("%x %X %.8x", {255u, 255u, 0x8002000Bu}), "ff FF 8002000b");
  EXPECT_EQ(Format("%.2f %g", {2.5, 0.125}), "2.50 0.125");
  EXPECT_EQ(Format("100%% %s", {"done"}), "100% done");
  EXPECT_EQ(Format("%d", {static_cast<long long>(INT64_MIN)}), "-9223372036854775808");
}

TEST(Format, MissingAndMismatchedArgumentsAreHarmless) {
  // A placeholder without an argument is copied as it stands, and text given to %d is inserted as
  // text.
  EXPECT_EQ(Format("%s and %s", {"one"}), "one and %s");
  EXPECT_EQ(Format("%d", {"text"}), "text");
  EXPECT_EQ(Format("tail %", {}), "tail %");
  EXPECT_EQ(Format("%.2s", {"abcdef"}), "ab");
}

TEST(Assert, NamesUnitAndLine) {
  try {
    KW_ASSERT(1 + 1 == 3, "MemData");
    FAIL();
  } catch (const EAssertionFailed& e) {
    // The number is left out of the comparison because it moves with edits.
    EXPECT_NE(e.Message().find("MemData, line "), std::string::npos);
    // What a user is shown keeps the text and leaves the place out.
    EXPECT_EQ(e.Text(), "Assertion failure");
    EXPECT_EQ(UserErrorText(e), "Assertion failure");
  }
  const EAssertionFailed named("Unknown data type", "OraClasses", 212);
  EXPECT_STREQ(named.what(), "Unknown data type (OraClasses, line 212)");
  EXPECT_EQ(UserErrorText(named), "Unknown data type");
  // The place is dropped by exception type, not by pattern: a similar ending in an ordinary error
  // stays.
  EXPECT_EQ(UserErrorText(EConvertError("bad (x, line 1)")), "bad (x, line 1)");
}

TEST(Errors, CodeAndMessage) {
  EKwError e(1017, "ORA-01017: invalid username/password; logon denied");
  EXPECT_EQ(e.ErrorCode(), 1017);
  EXPECT_STREQ(e.what(), "ORA-01017: invalid username/password; logon denied");
}

}  // namespace
}  // namespace kw
