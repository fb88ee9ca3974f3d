#include <gtest/gtest.h>

#include "base/KwErrors.h"
#include "base/KwTextUtils.h"

namespace kw {
namespace {

TEST(TextUtils, Trimming) {
  EXPECT_EQ(Trim("\t\r\n ab c \x01"), "ab c");
  EXPECT_EQ(Trim(" \x1F "), "");
  EXPECT_EQ(TrimLeft("  a  "), "a  ");
  EXPECT_EQ(TrimRight("  a \n"), "  a");
  EXPECT_EQ(Trim("\xC3\xA9 "), "\xC3\xA9");  // bytes above 127 stay
}

TEST(TextUtils, CaseInsensitiveAscii) {
  EXPECT_TRUE(SameText("Select", "SELECT"));
  EXPECT_FALSE(SameText("\xC3\xA9", "\xC3\x89"));
  EXPECT_EQ(CompareText("a", "B"), -1);
  EXPECT_EQ(CompareText("b", "A"), 1);
  EXPECT_EQ(UpperCase("abc\xC3\xA9"), "ABC\xC3\xA9");
  EXPECT_EQ(LowerCase("ABC"), "abc");
}

TEST(TextUtils, NumbersAndReplace) {
  EXPECT_EQ(IntToHex(0xAB, 4), "00AB");
  EXPECT_EQ(IntToHex(0, 0), "0");
  EXPECT_EQ(IntToHex(0xFFFFFFFFFFFFFFFFull, 8), "FFFFFFFFFFFFFFFF");
  EXPECT_EQ(IntToStr(-42), "-42");
  EXPECT_EQ(StrToInt("17"), 17);
  EXPECT_THROW(StrToInt("1x"), EConvertError);
  EXPECT_EQ(StringReplaceAll("a.b.c", ".", "::"), "a::b::c");
  EXPECT_EQ(StringReplaceAll("aaa", "a", "aa"), "aaaaaa");
  EXPECT_EQ(StringReplaceAll("abc", "", "x"), "abc");
  EXPECT_EQ(Format("%s=%d", {"n", 3}), "n=3");
}

}  // namespace
}  // namespace kw
