#include <gtest/gtest.h>

#include "base/CLRClasses.Encoding.h"
#include "base/KwErrors.h"
#include "transport/KwHttpParser.h"
#include "transport/KwSecureConnection.h"

namespace kw::test {
namespace {

TEST(HttpParserTest, ParseUrlAllParts) {
  TJtUrlParts u = TJtHttpParser::ParseURL("https://u:p@h:8443/dir/file.txt;x?a=1#top");
  EXPECT_EQ(u.Scheme, "https:");
  EXPECT_EQ(u.User, "u");
  EXPECT_EQ(u.Password, "p");
  EXPECT_EQ(u.Host, "h");
  EXPECT_EQ(u.PortText, ":8443");
  EXPECT_EQ(u.Path, "/dir/");
  EXPECT_EQ(u.Document, "file.txt");
  EXPECT_EQ(u.Params, ";x");
  EXPECT_EQ(u.Query, "?a=1");
  EXPECT_EQ(u.Fragment, "#top");
}

struct UrlCase {
  const char* uri;
  const char *scheme, *host, *port, *path, *document;
};

void PrintTo(const UrlCase& c, std::ostream* os) { *os << c.uri; }

class ParseUrlTest : public ::testing::TestWithParam<UrlCase> {};

TEST_P(ParseUrlTest, Parts) {
  const UrlCase& c = GetParam();
  TJtUrlParts u = TJtHttpParser::ParseURL(c.uri);
  EXPECT_EQ(u.Scheme, c.scheme);
  EXPECT_EQ(u.Host, c.host);
  EXPECT_EQ(u.PortText, c.port);
  EXPECT_EQ(u.Path, c.path);
  EXPECT_EQ(u.Document, c.document);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ParseUrlTest,
    ::testing::Values(UrlCase{"/a/b", "", "", "", "/a/b", ""},
                      UrlCase{"h:81/x", "", "h", ":81", "/x", ""},
                      UrlCase{"http://[::1]:8080/t.php", "http:", "[", "::1]:8080", "/", "t.php"},
                      UrlCase{"http://host", "http:", "host", "", "/", ""},
                      UrlCase{"host.example", "", "host.example", "", "/", ""},
                      UrlCase{"http://h/dir.v2/", "http:", "h", "", "/dir.v2/", ""},
                      UrlCase{"ab", "", "ab", "", "/", ""}),
    [](const auto& info) { return "Case" + std::to_string(info.index); });

TEST(HttpParserTest, HeaderLinesAndSplit) {
  std::string n, v;
  TJtHttpParser::ParseHeaderLine("Content-Type :  text/plain ", n, v);
  EXPECT_EQ(n, "Content-Type ");
  EXPECT_EQ(v, "text/plain");
  TJtHttpParser::ParseHeaderLine("NoColon", n, v);
  EXPECT_EQ(n, "NoColon");
  EXPECT_EQ(v, "");
  using V = std::vector<std::string>;
  EXPECT_EQ(TJtHttpParser::Split("a=1; Path=/; HttpOnly", ';'), (V{"a=1", "Path=/", "HttpOnly"}));
  EXPECT_EQ(TJtHttpParser::Split("a;;b", ';'), (V{"a", "", "b"}));
  EXPECT_EQ(TJtHttpParser::Split("a;", ';'), (V{"a"}));
  EXPECT_EQ(TJtHttpParser::Split("", ';'), V{});
}

TEST(HttpParserTest, Tokens) {
  EXPECT_TRUE(TJtHttpParser::ContainsToken("chunked", "gzip , CHUNKED"));
  EXPECT_FALSE(TJtHttpParser::ContainsToken("chunked", "gzip"));
  EXPECT_FALSE(TJtHttpParser::ContainsToken("chunked", ""));
  EXPECT_EQ(TJtHttpParser::ReplaceToken("Upgrade, close", "close", ""), "Upgrade");
  EXPECT_EQ(TJtHttpParser::ReplaceToken("close, Upgrade", "close", ""), " Upgrade");
  EXPECT_EQ(TJtHttpParser::ReplaceToken("", "keep-alive", "keep-alive"), "keep-alive");
  EXPECT_EQ(TJtHttpParser::ReplaceToken("Upgrade", "keep-alive", "keep-alive"), "Upgrade, keep-alive");
  EXPECT_EQ(TJtHttpParser::ReplaceToken("a, close, b", "CLOSE", "keep-alive"), "a, keep-alive, b");
  EXPECT_EQ(TJtHttpParser::ReplaceToken("close, b", "close", "x"), "x, b");
  EXPECT_EQ(TJtHttpParser::ReplaceToken("close", "close", ""), "");
  EXPECT_EQ(TJtHttpParser::ReplaceToken("a, close", "close", "x"), "a, x");
  EXPECT_EQ(TJtHttpParser::ReplaceToken("a", "close", ""), "a");
}

TEST(HttpParserTest, UrlEncode) {
  EXPECT_EQ(TJtHttpParser::UrlEncode("a b*c"), "a+b*c");
  EXPECT_EQ(TJtHttpParser::UrlEncode("x/y"), "x%2Fy");
  EXPECT_EQ(TJtHttpParser::UrlEncode(""), "");
  EXPECT_EQ(TJtHttpParser::UrlEncode("caf\xC3\xA9&?"), "caf%C3%A9%26%3F");
  // A character the code page cannot hold becomes a character reference.
  EXPECT_EQ(TJtHttpParser::UrlEncode("\xE9", Encoding::ASCII()), "&#233;");
  EXPECT_TRUE(TJtHttpParser::IsUnreservedChar('_'));
  EXPECT_FALSE(TJtHttpParser::IsUnreservedChar('~'));
}

TEST(HttpParserTest, Fields) {
  EXPECT_EQ(TJtHttpParser::GetField("a,b,,c", ',', 2), "b");
  EXPECT_EQ(TJtHttpParser::GetField("a,b,,c", ',', 3), "");
  EXPECT_EQ(TJtHttpParser::GetField("a,b,,c", ',', 4), "c");
  EXPECT_EQ(TJtHttpParser::GetField("a,b", ',', 5), "");
  EXPECT_EQ(TJtHttpParser::GetFieldCount("a,b,,c", ','), 4);
  EXPECT_EQ(TJtHttpParser::GetFieldCount("", ','), 0);
}

TEST(VersionTest, ParseAndText) {
  auto v = TJtVersion::Parse("1.1");
  EXPECT_EQ(v.ToString(), "1.1");
  EXPECT_EQ(v.Build, -1);
  v = TJtVersion::Parse("2.0.5");
  EXPECT_EQ(v.Build, 5);
  EXPECT_EQ(v.Revision, -1);
  v = TJtVersion::Parse("1.2.3.4");
  EXPECT_EQ(v.Revision, 4);
  for (const char* bad : {"1", "1.2.3.4.5", "1.x", "", "1.134217728"}) {
    try {
      TJtVersion::Parse(bad);
      ADD_FAILURE() << bad;
    } catch (const EConvertError& e) {
      EXPECT_STREQ(e.what(), "Invalid version format");
    }
  }
  EXPECT_EQ(TJtVersion(1, 1, -1, 7).ToString(), "1.1.7");
}

}  // namespace
}  // namespace kw::test
