// Text cut to its room under ignored errors keeps whole characters.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "conversion/KwDataTypeMap.Primitives.h"
#include "conversion/KwDataTypeMap.Types.h"

namespace kw {
namespace {

// Copies text into too little room and checks the status, the terminated result and the reported
// length. The source length goes in as -1 for zero-terminated text; the destination length goes in
// as room and comes back as the units written. When errors are ignored the cut backs up to a whole
// character, otherwise nothing is written.
struct AnsiCut {
  const char* source;
  int32_t room;
  std::string expected;
};

TEST(TextCut, Utf8NeverSplitsACharacter) {
  const AnsiCut cases[] = {
      {"ab\xC3\xA9", 3, "ab"},                // 2-byte character over the cut
      {"ab\xC3\xA9", 4, "ab\xC3\xA9"},        // fits whole
      {"a\xE2\x82\xAC", 3, "a"},              // 3-byte character, two bytes in room
      {"\xF0\x9F\x98\x80x", 3, ""},          // 4-byte character, nothing whole fits
      {"abcd", 2, "ab"},                      // plain ASCII cut as before
  };
  for (const auto& c : cases) {
    char dest[16];
    // The filler exposes a missing terminator, since reading dest as a string would run on into
    // the Z bytes.
    std::memset(dest, 'Z', sizeof dest);
    int32_t sourceLen = -1;
    int32_t destLen = c.room;
    TConvertStatus st = CopyAnsiChars(c.source, 0, sourceLen, dest, 0, destLen, true);
    // Truncation is judged in bytes: "ab" plus a 2-byte character is 4 bytes, so room 3 truncates
    // and leaves 2.
    bool truncated = std::strlen(c.source) > static_cast<size_t>(c.room);
    EXPECT_EQ(st, truncated ? csStringTruncated : csSuccess) << c.source;
    EXPECT_EQ(std::string(dest), c.expected) << c.source;
    EXPECT_EQ(destLen, static_cast<int32_t>(c.expected.size())) << c.source;
  }
}

TEST(TextCut, Utf16NeverSplitsASurrogatePair) {
  const char16_t source[] = {u'a', 0xD83D, 0xDE00, u'b', 0};
  char16_t dest[8] = {};
  int32_t sourceLen = -1;
  // Room for two units would end between the surrogates, so only the 'a' is kept.
  int32_t destLen = 2;
  EXPECT_EQ(CopyWideChars(source, 0, sourceLen, dest, 0, destLen, true), csStringTruncated);
  EXPECT_EQ(destLen, 1);
  EXPECT_EQ(std::u16string(dest), u"a");

  // Both lengths are reset because the call writes to them; destLen is 1 by now.
  sourceLen = -1;
  destLen = 3;
  EXPECT_EQ(CopyWideChars(source, 0, sourceLen, dest, 0, destLen, true), csStringTruncated);
  EXPECT_EQ(destLen, 3);
  EXPECT_EQ(std::u16string(dest), std::u16string(source, 3));
}

TEST(TextCut, StrictCopyStillRefuses) {
  char dest[8] = "keep";
  int32_t sourceLen = -1;
  int32_t destLen = 3;
  EXPECT_EQ(CopyAnsiChars("ab\xC3\xA9", 0, sourceLen, dest, 0, destLen, false), csStringTruncated);
  EXPECT_STREQ(dest, "keep");
}

}  // namespace
}  // namespace kw
