/*
 * Checks that connection string values with awkward characters survive being written and read. A
 * builder reaches its options through a getter and a setter callback, here backed by a map of
 * property codes. One builder writes a filled map as text, a second parses that text into an empty
 * map, and the values must agree. The last test asks ReadsBackAs directly which values need
 * quotes.
 */
#include <gtest/gtest.h>

#include <map>

#include "dataaccess/KwConnectionString.h"

using namespace kw;

namespace {

class QuotingBuilder : public TKwConnectionStringBuilder {
 protected:
  void InitParams() override {
    TKwConnectionStringBuilder::InitParams();
    AddParam(ppNormal, "User ID", {}, 1, cptString, Variant(std::string()));
    AddParam(ppNormal, "Password", {}, 2, cptString, Variant(std::string()));
    AddParam(ppNormal, "Data Source", {}, 3, cptString, Variant(std::string()));
  }
};

// Stands in for the object that holds the options; a code that was never set reads as Null.
struct Owner {
  std::map<int32_t, Variant> values;
  Variant Get(int32_t code) {
    auto it = values.find(code);
    return it == values.end() ? Variant::Null() : it->second;
  }
};

// Every awkward value is written so that reading the text back gives it
// unchanged and leaves the keys after it alone.
TEST(ConnStrQuoting, AwkwardValuesReadBackEqual) {
  const std::string values[] = {
      "ops/*admin",        // a comment opener that swallowed the password
      "a*/b",              //
      "/*",                //
      "x;y",               //
      "k=v",               //
      "say \"hi\"",        // paired quotes
      "it\"s",             // a lone quote
      "\"quoted\"",        // a value that itself looks quoted
      "\"",                //
      "tab\there",         //
      "bell\x07",          // a control character at the end
      "\x01lead",          //
      "nul\x7f",           //
      "line\nbreak",       //
      "and",               // words the lexer knows
      "x or y",            //
      "--not a comment",   //
      "# nor this",        //
      "'single'",          //
      "caf\xc3\xa9 \xe2\x82\xac",  // UTF-8
      "(DESCRIPTION=(ADDRESS=(HOST=a)(PORT=1)))",
  };
  for (const std::string& v : values) {
    Owner owner;
    // The awkward value goes into the first key, so a quoting mistake would damage the password or
    // data source written after it.
    owner.values[1] = Variant(v);
    owner.values[2] = Variant(std::string("secret"));
    owner.values[3] = Variant(std::string("db1"));
    auto writer = TConnectionStringBuilder::Create<QuotingBuilder>(
        [&owner](int32_t c) { return owner.Get(c); }, [&owner](int32_t c, const Variant& x) { owner.values[c] = x; });
    const std::string text = writer->GetConnectionString();

    Owner back;
    auto reader = TConnectionStringBuilder::Create<QuotingBuilder>(
        [&back](int32_t c) { return back.Get(c); }, [&back](int32_t c, const Variant& x) { back.values[c] = x; });
    ASSERT_NO_THROW(reader->SetConnectionString(text)) << text;
    // The text is attached to each failure, since it shows how the value was quoted.
    EXPECT_EQ(VarToStr(back.Get(1)), v) << text;
    EXPECT_EQ(VarToStr(back.Get(2)), "secret") << text;
    EXPECT_EQ(VarToStr(back.Get(3)), "db1") << text;
  }
}

TEST(ConnStrQuoting, PlainValuesStayUnquoted) {
  const struct {
    const char* value;
    bool quoted;
  } cases[] = {
      {"scott", false}, {"a b", false}, {"a\"b\"c", false}, {"x.y:1521/orcl", false},
      {"a/b", false},   {"a;b", true},  {"ops/*x", true},   {"\"q\"", true},
  };
  for (const auto& c : cases) {
    const std::string v = c.value;
    // A value needs quotes when its bare text would not read back as itself: "q" in quotes would
    // lose them, and a;b would end at the semicolon.
    EXPECT_EQ(!TConnectionStringBuilder::ReadsBackAs(v, v), c.quoted) << v;
  }
}

}  // namespace
