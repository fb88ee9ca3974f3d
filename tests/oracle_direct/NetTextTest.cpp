// Character-set ids and names, text conversions and the binary float forms.
#include <gtest/gtest.h>

#include <cstring>

#include "oracle/direct/OraNetText.h"

namespace kw::test {
namespace {

// Pins text handling to fixed answers: character-set ids, names and code pages, strings cut to fit
// a caller's buffer, object names split and normalized, and floating-point values in wire form.
// The tests share no state, and many inputs lie on edges, such as the ids 869 and 874 just outside
// the Unicode range.
TEST(NetCharsets, UnicodeIdsAndDefaults) {
  EXPECT_FALSE(IsUnicodeCharsetId(869));
  EXPECT_TRUE(IsUnicodeCharsetId(870));
  EXPECT_TRUE(IsUnicodeCharsetId(873));
  EXPECT_FALSE(IsUnicodeCharsetId(874));
  EXPECT_EQ(DefaultUnicodeCharsetId(9999), 871);
  EXPECT_EQ(DefaultUnicodeCharsetId(10000), 873);
  EXPECT_EQ(DefaultUnicodeCharsetId(7999), 870);
}

TEST(NetCharsets, NameTable) {
  EXPECT_EQ(CharsetNameCount(), 224u);
  struct Case {
    const char* name;
    int32_t id;
  } cases[] = {{"al32utf8", 873}, {"ZHS32GB18030", 854}, {"ZHS16MSWIN936", 854}, {"DEFAULT", -1},
               {"we8mswin1252", 178}, {"UNICODE_2", 871}, {"AL16UTF16", 2000}, {"ASCII", 1}};
  for (const Case& c : cases) {
    int32_t id = 0;
    // Lookup ignores case, two names may share an id, and -1 is the id found for DEFAULT, so
    // failure shows only in the returned bool.
    ASSERT_TRUE(FindCharsetByName(c.name, id)) << c.name;
    EXPECT_EQ(id, c.id) << c.name;
  }
  int32_t id = 0;
  EXPECT_FALSE(FindCharsetByName("NOSUCH", id));
  EXPECT_EQ(CharsetIdToCodePage(178), 1252);
  EXPECT_EQ(CharsetIdToCodePage(2000), 1201);
  EXPECT_EQ(CharsetIdToCodePage(12345), 0);
}

TEST(NetText, OCIBufferCuts) {
  char buf[16];
  std::memset(buf, 'x', sizeof buf);
  EXPECT_EQ(StringToOCIBuffer("hello", buf, 6, false), 5u);
  EXPECT_EQ(std::string(buf, 6), std::string("hello\0", 6));
  EXPECT_EQ(StringToOCIBuffer("hello", buf, 4, false), 3u);
  EXPECT_EQ(std::string(buf, 4), std::string("hel\0", 4));
  std::memset(buf, 'x', sizeof buf);
  // Sizes are in bytes and include the terminator, which the result leaves out: 10 bytes hold four
  // UTF-16 units, low byte first, and a two-byte zero.
  EXPECT_EQ(StringToOCIBuffer("hello", buf, 10, true), 8u);
  EXPECT_EQ(buf[8], 0);
  EXPECT_EQ(buf[9], 0);
  EXPECT_EQ(buf[0], 'h');
  EXPECT_EQ(buf[6], 'l');
}

TEST(NetText, Utf16Arguments) {
  const char16_t w[] = u"Zürich";
  EXPECT_EQ(OCITextLenToString(true, w, 12), "Zürich");
  EXPECT_EQ(OCITextLenToString(false, "abc", 2), "ab");
  EXPECT_EQ(OCITextLenToString(false, nullptr, 5), "");
}

TEST(NetText, ObjectNames) {
  TObjectName n = SplitObjectName("a.b@l");
  EXPECT_EQ(n.Schema, "a");
  EXPECT_EQ(n.Name, "b");
  EXPECT_EQ(n.Link, "l");
  n = SplitObjectName("\"my.schema\".tab");
  EXPECT_EQ(n.Schema, "\"my.schema\"");
  EXPECT_EQ(n.Name, "tab");
  n = SplitObjectName("plain");
  EXPECT_EQ(n.Name, "plain");
  EXPECT_EQ(n.Schema, "");
  // Quotes keep the case and are removed; a lone quote is no pair and stays.
  EXPECT_EQ(NormalizeIdentifier("\"MiXed\""), "MiXed");
  EXPECT_EQ(NormalizeIdentifier("mixed"), "MIXED");
  EXPECT_EQ(NormalizeIdentifier("\""), "\"");
}

TEST(NetText, BinaryFloatForms) {
  struct Case {
    float v;
    uint8_t wire[4];
  } cases[] = {{1.0f, {0xBF, 0x80, 0, 0}}, {-1.0f, {0x40, 0x7F, 0xFF, 0xFF}}, {0.0f, {0x80, 0, 0, 0}}};
  for (const Case& c : cases) {
    uint8_t w[4];
    // Non-negative values get the sign bit set, 0x3F800000 becoming 0xBF800000; negative ones have
    // every bit inverted, so -1, 0xBF800000, becomes 0x407FFFFF.
    TNetBinaryFloat::Encode(c.v, w);
    EXPECT_EQ(std::memcmp(w, c.wire, 4), 0) << c.v;
    EXPECT_EQ(TNetBinaryFloat::Decode(c.wire), c.v);
  }
  for (double d : {0.0, 1.5, -2.25e300, 3.141592653589793}) {
    uint8_t w[8];
    TNetBinaryDouble::Encode(d, w);
    EXPECT_EQ(TNetBinaryDouble::Decode(w), d);
  }
  // The order of the wire bytes is the order of the values.
  uint8_t a[8], b[8];
  TNetBinaryDouble::Encode(-3.0, a);
  TNetBinaryDouble::Encode(2.0, b);
  EXPECT_LT(std::memcmp(a, b, 8), 0);
}

}  // namespace
}  // namespace kw::test
