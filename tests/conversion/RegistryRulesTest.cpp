// Database type registry, mapping rules and their lookup order.
#include <gtest/gtest.h>

#include "conversion/KwDataTypeMap.Rules.h"

namespace kw {
namespace {

// Exercises the type registry on its own and then the rules that are checked against registered
// types. The Registry tests own a private TDBTypeInfos, while the Rules tests fill the shared one
// behind DBTypeInfos() once and get a new TestRules object per test. TestRules hands out a manager
// with fixed date formats, so a rule added without a format has a known default to pick up.
class DatedManager : public TConverterManager {
 public:
  std::string GetDateFormat() const override { return "dd.mm.yyyy"; }
  std::string GetDateTimeFormat() const override { return "dd.mm.yyyy hh:nn"; }
};

class TestRules : public TKwMapRules {
 public:
  TConverterManager* GetConverterManager() const override {
    // One static instance outlives the rules objects, so the returned pointer stays valid after
    // any of them is destroyed.
    static DatedManager manager;
    return &manager;
  }
};

class Registry : public ::testing::Test {
 protected:
  void SetUp() override {
    // Types 105 and 205 share a name on purpose: only the provider can tell them apart. Blob has
    // both flags off and so refuses length and scale.
    infos.Add(101, "Char", true, false);
    infos.Add(105, "Number", true, true);
    infos.Add(117, "Blob", false, false);
    infos.Add(205, "Number", true, true);
  }
  TDBTypeInfos infos;
};

TEST_F(Registry, CheckDBTypeMappingMessages) {
  // The error comes back as a result instead of being thrown, and -1 means a bound is not given.
  // Type 0 is an error only when the last argument is true.
  auto e = infos.CheckDBTypeMapping(0, -1, -1, -1, -1, true);
  ASSERT_TRUE(e);
  EXPECT_STREQ(e->what(), "Database type is not defined");
  EXPECT_FALSE(infos.CheckDBTypeMapping(0, -1, -1, -1, -1, false));
  e = infos.CheckDBTypeMapping(999, -1, -1, -1, -1, false);
  ASSERT_TRUE(e);
  EXPECT_STREQ(e->what(), "Unsupported database type: 999");
  // Length and scale are both given here, and the length message wins, so length is checked first.
  // One length bound is enough to be refused.
  e = infos.CheckDBTypeMapping(117, 5, -1, 0, 2, false);
  ASSERT_TRUE(e);
  EXPECT_STREQ(e->what(), "Length can't be specified for the \"Blob\" database type");
  e = infos.CheckDBTypeMapping(117, -1, -1, 0, 2, false);
  ASSERT_TRUE(e);
  EXPECT_STREQ(e->what(), "Scale can't be specified for the \"Blob\" database type");
  EXPECT_FALSE(infos.CheckDBTypeMapping(105, 1, 38, 0, 10, false));
}

TEST_F(Registry, FirstRegistrationStaysAndLookups) {
  infos.Add(105, "Other", false, false);
  EXPECT_EQ(infos.FindTypeInfo(105)->Name, "Number");
  EXPECT_EQ(infos.FindTypeInfo(106), nullptr);
  // Name lookup trims, ignores case and needs a matching provider: 100 finds 105, 200 finds 205,
  // and 300 has no such name.
  EXPECT_EQ(infos.FindTypeInfoByName("  number  ", 100)->DBType, 105);
  EXPECT_EQ(infos.FindTypeInfoByName("NUMBER", 200)->DBType, 205);
  EXPECT_EQ(infos.FindTypeInfoByName("number", 300), nullptr);
  EXPECT_EQ(infos.FindTypeInfo(205)->GetDBProvider(), 200);
  // Four entries less one leaves three, which also proves that the repeated Add of 105 made no
  // fifth entry.
  infos.Delete(0);
  EXPECT_EQ(infos.Count(), 3);
  EXPECT_STREQ(EDataTypeMappingError().what(), "Unexpected data type mapping error");
}

class Rules : public ::testing::Test {
 protected:
  // FinalizeDataTypeMap discards the shared registry, so calling it inside this suite would take
  // away the types these tests need.
  static void SetUpTestSuite() {
    DBTypeInfos().Add(105, "Number", true, true);
    DBTypeInfos().Add(117, "Blob", false, false);
  }
  TestRules rules;
};

TEST_F(Rules, AddRuleValidates) {
  try {
    rules.AddRule("", 0, -1, -1, -1, -1, dtInt32, -1, -1, false, "");
    FAIL();
  } catch (const EInvalidDBTypeMapping& e) {
    EXPECT_STREQ(e.what(), "Database type is not defined");
  }
  try {
    rules.AddRule("", 999, -1, -1, -1, -1, dtInt32, -1, -1, false, "");
    FAIL();
  } catch (const EInvalidDBTypeMapping& e) {
    EXPECT_STREQ(e.what(), "Unsupported database type: 999");
  }
  EXPECT_EQ(rules.Count(), 0);
  // With this flag a refused rule gives null instead of an exception, so callers must check the
  // result.
  rules.IgnoreInvalidRules = true;
  EXPECT_EQ(rules.AddRule("", 999, -1, -1, -1, -1, dtInt32, -1, -1, false, ""), nullptr);
  EXPECT_EQ(rules.Count(), 0);
  // Type 0 is accepted once a field name is given, and the rule then matches that field whatever
  // its type, here 117.
  TKwMapRule* r = rules.AddRule("ID", 0, -1, -1, -1, -1, dtInt32, -1, -1, true, "");
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(rules.FindRuleByFieldName("id", 117, -1, -1), r);
}

TEST_F(Rules, FieldNameLookupIsCaseInsensitiveWithoutTrimming) {
  TKwMapRule* r = rules.AddRule("id", 105, -1, -1, -1, -1, dtInt64, -1, -1, false, "");
  EXPECT_EQ(rules.FindRuleByFieldName("ID", 105, 10, 0), r);
  EXPECT_EQ(rules.FindRuleByFieldName("ID ", 105, 10, 0), nullptr);
  EXPECT_EQ(rules.FindRuleByDBType(105, 10, 0), r);  // a rule with a name also matches by type
}

TEST_F(Rules, BoundsAndOrder) {
  TKwMapRule* first = rules.AddRule("", 105, 1, 4, -1, -1, dtInt16, -1, -1, false, "");
  TKwMapRule* second = rules.AddRule("", 105, -1, -1, -1, -1, dtDouble, -1, -1, false, "");
  EXPECT_EQ(rules.FindRuleByDBType(105, 3, -1), first);
  // An unknown length (-1) is not held against the bounds 1 to 4, so the first rule still matches;
  // 5 lies outside and falls through to the second.
  EXPECT_EQ(rules.FindRuleByDBType(105, -1, -1), first);
  EXPECT_EQ(rules.FindRuleByDBType(105, 5, -1), second);
  // The first match wins, so an unbounded rule moved to the front hides the narrower one even for
  // length 3.
  rules.Move(1, 0);
  EXPECT_EQ(rules.FindRuleByDBType(105, 3, -1), second);
  EXPECT_EQ(rules.FindRuleByDBType(117, -1, -1), nullptr);
}

TEST_F(Rules, EmptyFormatTakesTheManagersDefault) {
  EXPECT_EQ(rules.AddRule("D", 0, -1, -1, -1, -1, dtDate, -1, -1, false, "")->Format, "dd.mm.yyyy");
  EXPECT_EQ(rules.AddRule("S", 0, -1, -1, -1, -1, dtSQLTimeStamp, -1, -1, false, "")->Format, "dd.mm.yyyy hh:nn");
  EXPECT_EQ(rules.AddRule("T", 0, -1, -1, -1, -1, dtTime, -1, -1, false, "")->Format, "");
  EXPECT_EQ(rules.AddRule("X", 0, -1, -1, -1, -1, dtDate, -1, -1, false, "yyyy")->Format, "yyyy");
  TKwMapRule copy;
  rules.Items(0)->AssignTo(copy);
  EXPECT_EQ(copy.FieldName, "D");
  EXPECT_EQ(copy.FieldType, dtDate);
}

TEST_F(Rules, BaseRulesHaveNoManager) {
  TKwMapRules base;
  // A manager is needed only where a default format must be fetched: the date rule asserts, the
  // integer rule is added normally.
  EXPECT_THROW(base.AddRule("D", 0, -1, -1, -1, -1, dtDate, -1, -1, false, ""), EAssertionFailed);
  EXPECT_NE(base.AddRule("N", 0, -1, -1, -1, -1, dtInt32, -1, -1, false, ""), nullptr);
}

}  // namespace
}  // namespace kw
