// connect()'s arguments joined into a connect string: keyword values stay
// single values whatever they hold, and what is shown hides passwords.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "base/KwVariant.h"
#include "python_module/Python_ConnectArguments.h"
#include "python_module/Python_ConnectionString.h"

namespace kw {
namespace {

// The values a builder with the module's keys sets from a text.
std::map<int32_t, std::string> Apply(const std::string& text) {
  std::map<int32_t, std::string> got;
  // The getter has no stored values to offer. The setter overwrites by code, so the map ends with
  // the last value set for each key, defaults included.
  auto b = TConnectionStringBuilder::Create<TPythonOracleConnectionStringBuilder>(
      [](int32_t) { return Variant::Null(); }, [&got](int32_t code, const Variant& v) { got[code] = VarToStr(v); });
  b->SetConnectionString(text);
  return got;
}

TEST(ConnectArguments, JoinsPositionalAndKeywords) {
  // The positional text comes first and the keywords follow in the order given. An empty part adds
  // no stray separator.
  EXPECT_EQ(JoinConnectArguments("DSN=a", {{"Autocommit", "False"}}), "DSN=a;Autocommit=False");
  EXPECT_EQ(JoinConnectArguments("", {{"Port", "1521"}, {"DSN", "h"}}), "Port=1521;DSN=h");
  EXPECT_EQ(JoinConnectArguments("DSN=a", {}), "DSN=a");
}

TEST(ConnectArguments, ValuesCannotInjectKeys) {
  struct Case {
    std::string value;
  } cases[] = {{"h;Autocommit=False"}, {"a=b"}, {"say \"hi\""}, {"\"quoted\""}, {"x;\";y"}, {"plain"}};
  // Each value must survive joining and parsing unchanged. Unquoted, the first one would end at
  // "h" and switch Autocommit off.
  for (const Case& c : cases) {
    const std::string text = JoinConnectArguments("", {{"DSN", c.value}});
    const auto got = Apply(text);
    EXPECT_EQ(got.at(prPyServer), c.value) << text;
    EXPECT_EQ(got.at(prPyAutocommit), "True") << text;  // the default: nothing was injected
  }
}

TEST(ConnectArguments, KeysCannotHoldSeparators) {
  // Quoting protects values, not keys, so a key holding a separator or a quote is refused.
  for (const char* key : {"a;b", "a=b", "a\"b"}) EXPECT_THROW(JoinConnectArguments("", {{key, "1"}}), Exception) << key;
}

TEST(ConnectArguments, MaskedText) {
  EXPECT_EQ(MaskConnectString("User ID=scott;Password=tiger;DSN=h"), "User ID=scott;Password=***;DSN=h");
  // The quoted value is masked as a whole; stopping at its inner semicolon would show the rest of
  // the password.
  EXPECT_EQ(MaskConnectString("pwd=x;proxy password=\"a;b\""), "pwd=***;proxy password=***");
  EXPECT_EQ(MaskConnectString("DSN=h;Autocommit=False"), "DSN=h;Autocommit=False");
  // A password key without "=" cannot be split into key and value, so the whole text is hidden.
  EXPECT_EQ(MaskConnectString("Password"), "<hidden>");
  EXPECT_EQ(MaskConnectString(""), "");
  const std::string masked = MaskConnectString(JoinConnectArguments("", {{"password", "s;e=c\"r"}, {"DSN", "a;b"}}));
  // Values that are not secret keep the quotes the join gave them.
  EXPECT_EQ(masked, "password=***;DSN=\"a;b\"");
}

}  // namespace
}  // namespace kw
