// The module's connect-string keys through the framework's builder.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "base/KwVariant.h"
#include "python_module/Python_ConnectionString.h"

namespace kw {
namespace {

// Records every property the builder sets, in order.
struct Owner {
  // Defaults set by the builder are recorded here too, not just the pairs of the text.
  std::vector<std::pair<int32_t, std::string>> sets;
  std::map<int32_t, Variant> values;

  // Both callbacks capture this, so the Owner must stay in place and outlive the builder. The
  // tests declare it first for that reason.
  std::unique_ptr<TConnectionStringBuilder> Builder() {
    return TConnectionStringBuilder::Create<TPythonOracleConnectionStringBuilder>(
        [this](int32_t code) {
          auto it = values.find(code);
          // Null tells the builder that the code was never set.
          return it == values.end() ? Variant::Null() : it->second;
        },
        [this](int32_t code, const Variant& v) {
          sets.emplace_back(code, VarToStr(v));
          values[code] = v;
        });
  }
  // The last value set for a code ("" when none).
  std::string Last(int32_t code) const {
    std::string s;
    for (auto& [c, v] : sets)
      if (c == code) s = v;
    return s;
  }
};

TEST(PyConnectionString, KeysAndSynonyms) {
  Owner o;
  auto b = o.Builder();
  b->SetConnectionString("disable_pooling=true;pool_id=3;Autocommit=False;TimeKind=UTC;Data Source=db1");
  EXPECT_EQ(o.Last(prPyDisablePooling), "True");
  EXPECT_EQ(o.Last(prPyPoolId), "3");
  EXPECT_EQ(o.Last(prPyAutocommit), "False");
  // The kind is stored as its enum number, so the test compares with the number's text and not
  // with "UTC".
  EXPECT_EQ(o.Last(prPyTimeKind), std::to_string(tkUTC));
  EXPECT_EQ(o.Last(prPyServer), "db1");
}

TEST(PyConnectionString, GroupsApplyFromTheHighest) {
  Owner o;
  auto b = o.Builder();
  b->SetConnectionString("PoolId=2;Autocommit=False;DSN=x");
  // The keys are reset to their defaults first; the pairs of the text come
  // after, so each code's last setting is the applied pair.
  std::vector<int32_t> order;
  for (auto& [code, v] : o.sets) order.push_back(code);
  // Searching backwards finds the last setting, and base() points one past it, so pos is a
  // position counted from 1. In {A, B, A}, pos(A) is 3; a code that was never set gives 0.
  const auto pos = [&](int32_t code) { return std::find(order.rbegin(), order.rend(), code).base() - order.begin(); };
  // The text names PoolId, Autocommit, DSN, but they are applied in the reverse order: server,
  // autocommit, pool.
  EXPECT_LT(pos(prPyServer), pos(prPyAutocommit));
  EXPECT_LT(pos(prPyAutocommit), pos(prPyPoolId));
}

TEST(PyConnectionString, ServerSynonymsAndTheLaterPairWins) {
  for (const char* key : {"DSN", "Data Source", "Server", "server"}) {
    Owner o;
    o.Builder()->SetConnectionString(std::string(key) + "=host1");
    EXPECT_EQ(o.Last(prPyServer), "host1") << key;
  }
  Owner o;
  // Two synonyms share one code, so the second pair overwrites the first.
  o.Builder()->SetConnectionString("Server=a;DSN=b");
  EXPECT_EQ(o.Last(prPyServer), "b");
}

TEST(PyConnectionString, EmptyTextLeavesTheDefaults) {
  Owner o;
  auto b = o.Builder();
  b->SetConnectionString("Autocommit=False");
  // Dropping the first call's records makes Last show what the empty text itself sets. The stored
  // values stay, with Autocommit still False.
  o.sets.clear();
  b->SetConnectionString("");
  EXPECT_EQ(o.Last(prPyAutocommit), "True");
  EXPECT_EQ(o.Last(prPyDisablePooling), "False");
  EXPECT_EQ(o.Last(prPyPoolId), "0");
  EXPECT_EQ(o.Last(prPyTimeKind), std::to_string(tkLocal));
}

TEST(PyConnectionString, IgnorableKeys) {
  Owner o;
  auto b = o.Builder();
  // These keys pass while their value is empty, in either case of letters.
  EXPECT_NO_THROW(b->SetConnectionString("database=;host=;PORT=;user=;password="));
  try {
    b->SetConnectionString("database=orcl");
    FAIL() << "an unknown key with a value is refused";
  } catch (const EConnectionStringError& e) {
    EXPECT_STREQ(e.what(), "Connection parameter name is unknown: database");
  }
  // A key outside that list is refused even when it is empty.
  EXPECT_THROW(b->SetConnectionString("other="), EConnectionStringError);
}

TEST(PyConnectionString, BadValues) {
  Owner o;
  auto b = o.Builder();
  EXPECT_THROW(b->SetConnectionString("Autocommit=maybe"), EConnectionStringError);
  EXPECT_THROW(b->SetConnectionString("PoolId=x"), EConnectionStringError);
}

TEST(PyConnectionString, QuotedValuesKeepSeparators) {
  Owner o;
  o.Builder()->SetConnectionString("DSN=\"a;b=c\"");
  EXPECT_EQ(o.Last(prPyServer), "a;b=c");
}

TEST(PyConnectionString, WrittenBack) {
  Owner o;
  auto b = o.Builder();
  b->SetConnectionString("pool_id=4;DisablePooling=True;DSN=h");
  // The text is built from what the getter returns, and synonyms come back under their main name:
  // pool_id is written as PoolId. Searching for parts leaves the order of the keys open.
  const std::string text = b->GetConnectionString();
  EXPECT_NE(text.find("PoolId=4"), std::string::npos) << text;
  EXPECT_NE(text.find("DisablePooling=True"), std::string::npos) << text;
  EXPECT_NE(text.find("DSN=h"), std::string::npos) << text;
}

}  // namespace
}  // namespace kw
