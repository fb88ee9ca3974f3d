/*
 * Tests the connection string builder: splitting text into items, converting and applying them,
 * writing options back and nesting one builder in another. The builder holds key definitions,
 * while the values live in an owner reached through getter and setter callbacks by property code.
 * ApplyConnectionString sets just the keys named in the text, whereas SetConnectionString also
 * resets the others to their defaults and restores the old options on failure. FakeOwner records
 * the order of successful assignments so that priorities can be checked.
 */
#include <gtest/gtest.h>

#include <map>

#include "dataaccess/KwConnectionString.h"

using namespace kw;

namespace {

// The position of a name is its value: tkLocal is 0 and tkUTC is 1.
const TConnectionStringEnum kTimeKinds{{"tkLocal", "tkUTC"}};

// Owner of the options: a map of property codes; code 4 refuses negative
// numbers so that an assignment can fail in the middle.
struct FakeOwner {
  std::map<int32_t, Variant> values;
  // Codes in the order they were stored; a refused assignment leaves no entry.
  std::vector<int32_t> setOrder;
  Variant Get(int32_t code) {
    auto it = values.find(code);
    return it == values.end() ? Variant::Null() : it->second;
  }
  void Set(int32_t code, const Variant& v) {
    // Throws before anything is stored, so the old value of code 4 survives a refusal.
    if (code == 4 && VarToInt32(v) < 0) throw Exception("negative time-out");
    values[code] = v;
    setOrder.push_back(code);
  }
};

class TestBuilder : public TKwConnectionStringBuilder {
 protected:
  // Each key has a priority, name, synonyms, property code, type and default. Enum keys add their
  // name table and a prefix that may be left out in the text. The last argument of Mode lists
  // further values that are not worth writing, next to its default. The negative code of Ignored
  // marks a key that is accepted but never passed to the owner.
  void InitParams() override {
    TKwConnectionStringBuilder::InitParams();
    AddParam(ppNormal, "User ID", {"User", "UID"}, 1, cptString, Variant(std::string()));
    AddParam(ppNormal, "Password", {"PWD"}, 2, cptString, Variant(std::string()));
    AddParam(ppHigh, "Data Source", {"Server", "DSN"}, 3, cptString, Variant(std::string()));
    AddParam(ppNormal, "Connection Timeout", {}, 4, cptInteger, Variant(15));
    AddParam(ppLow, "Auto", {}, 5, cptBoolean, Variant(false));
    AddParam(ppLowest, "TimeKind", {}, 97, cptEnum, Variant(0), &kTimeKinds, "tk");
    AddParam(ppNormal, "Ignored", {}, -8, cptString, Variant::Null());
    AddParam(ppNormal, "Mode", {}, 40, cptString, Variant::Null(), nullptr, "", {Variant("none"), Variant("off")});
  }
};

class NestedBuilder : public TKwConnectionStringBuilder {
 protected:
  // Does not call the base registration, so this builder contributes exactly one key.
  void InitParams() override { AddParam(ppHighest, "Pool Id", {}, 50004, cptInteger, Variant(0)); }
};

// The callbacks capture the fixture and work on owner, which is declared before the builder and so
// outlives it.
struct ConnStr : ::testing::Test {
  FakeOwner owner;
  std::unique_ptr<TConnectionStringBuilder> b = TConnectionStringBuilder::Create<TestBuilder>(
      [this](int32_t c) { return owner.Get(c); }, [this](int32_t c, const Variant& v) { owner.Set(c, v); });
  std::string S(int32_t code) { return VarToStr(owner.Get(code)); }
};

}  // namespace

// Only the first equals sign splits an item, so x=a=b has the value a=b. Quotes around a value are
// removed, blanks just inside them are trimmed and doubled quotes become one, while quotes around
// a name are kept. Empty items between semicolons are skipped, but x= yields an empty value.
TEST_F(ConnStr, ParsesItemsTable) {
  struct Case {
    const char* text;
    std::vector<std::pair<std::string, std::string>> items;
  } cases[] = {
      {"", {}},
      {" ; ;; ", {}},
      {"a=1", {{"a", "1"}}},
      {"  User ID  =  scott  ;Password= tiger ", {{"User ID", "scott"}, {"Password", "tiger"}}},
      {"x=\" a;b=c \"", {{"x", "a;b=c"}}},
      {"x=\"say \"\"hi\"\"\"", {{"x", "say \"hi\""}}},
      {"x=a=b", {{"x", "a=b"}}},
      {"\"q\"=1", {{"\"q\"", "1"}}},
      {"x=/* a;b */", {{"x", "/* a;b */"}}},
      {"p=and;q=Or;r=\"not\"", {{"p", "and"}, {"q", "Or"}, {"r", "not"}}},
      {"x=;y=2", {{"x", ""}, {"y", "2"}}},
      {"x=it's", {{"x", "it's"}}},
  };
  for (const auto& c : cases) {
    TStrValueStringList list;
    b->ParseConnectionString(c.text, list);
    ASSERT_EQ(list.GetCount(), static_cast<int32_t>(c.items.size())) << c.text;
    for (size_t i = 0; i < c.items.size(); ++i) {
      EXPECT_EQ(list.GetName(static_cast<int32_t>(i)), c.items[i].first) << c.text;
      EXPECT_EQ(list.GetValueByIndex(static_cast<int32_t>(i)), c.items[i].second) << c.text;
    }
  }
}

// Names are compared without regard to case, so a and A collide. A name without an equals sign is
// an error both before a semicolon and at the end of the text.
TEST_F(ConnStr, ParseErrors) {
  struct Case {
    const char* text;
    const char* message;
  } cases[] = {
      {"=1", "Connection parameter name missing"},
      {"a=1;A=2", "Connection parameter can't be added twice: A"},
      {"Password;x=1", "Connection parameter value missing: Password"},
      {"x=1;Auto", "Connection parameter value missing: Auto"},
  };
  for (const auto& c : cases) {
    TStrValueStringList list;
    try {
      b->ParseConnectionString(c.text, list);
      ADD_FAILURE() << c.text;
    } catch (const EConnectionStringError& e) {
      EXPECT_STREQ(e.what(), c.message) << c.text;
    }
  }
}

TEST_F(ConnStr, AppliesByPriorityAndSynonyms) {
  // The text order differs from the priority order on purpose. Within one priority the text order
  // is kept: uid=a is applied before User ID=b, which leaves b.
  b->ApplyConnectionString("Auto=true;uid=a;Server=s;User ID=b;TimeKind=UTC");
  EXPECT_EQ(S(1), "b");  // the later of name and synonym wins
  EXPECT_EQ(S(3), "s");
  EXPECT_TRUE(VarToBoolean(owner.Get(5)));
  EXPECT_EQ(VarToInt32(owner.Get(97)), 1);
  // Highest priority first (3: ppHigh), then ppNormal (1 twice), ppLow (5), ppLowest (97).
  EXPECT_EQ(owner.setOrder, (std::vector<int32_t>{3, 1, 1, 5, 97}));
}

TEST_F(ConnStr, ValuesAreNeverAltered) {
  b->ApplyConnectionString("User ID=and;Password=Or;Data Source=not");
  EXPECT_EQ(S(1), "and");
  EXPECT_EQ(S(2), "Or");
  EXPECT_EQ(S(3), "not");
}

// A number given for a boolean is true unless it is zero. Enum names match with or without the tk
// prefix and in either case, and an unknown name stores the default instead of raising an error.
TEST_F(ConnStr, ConversionTable) {
  struct Case {
    const char* text;
    int32_t code;
    Variant expected;
  } cases[] = {
      {"Connection Timeout=30", 4, Variant(30)},
      {"Auto=TRUE", 5, Variant(true)},
      {"Auto=false", 5, Variant(false)},
      {"Auto=2", 5, Variant(true)},
      {"Auto=0", 5, Variant(false)},
      {"TimeKind=tkUTC", 97, Variant(1)},
      {"TimeKind=utc", 97, Variant(1)},
      {"TimeKind=Mars", 97, Variant(0)},  // unknown name: the default
  };
  for (const auto& c : cases) {
    // Clears the values left by the previous row, so that a row cannot pass on an old result.
    owner.values.clear();
    b->ApplyConnectionString(c.text);
    EXPECT_TRUE(VarEquals(owner.Get(c.code), c.expected)) << c.text;
  }
}

TEST_F(ConnStr, BadValuesNameTheKey) {
  try {
    b->ApplyConnectionString("Connection Timeout=abc");
    FAIL();
  } catch (const EConnectionStringError& e) {
    // Only the start of the message is compared, as the text after the key line is not fixed here.
    // An unknown key, below, gives a complete message of its own.
    EXPECT_EQ(std::string(e.what()).rfind("Invalid connection parameter or value:\r\n  Connection Timeout=abc\r\n", 0), 0u)
        << e.what();
  }
  try {
    b->ApplyConnectionString("Nope=1");
    FAIL();
  } catch (const EConnectionStringError& e) {
    EXPECT_STREQ(e.what(), "Connection parameter name is unknown: Nope");
  }
}

// A password key whose setter refuses the value: the message names the key
// and never carries the value.
class SecretBuilder : public TKwConnectionStringBuilder {
 protected:
  void InitParams() override {
    // The two keys fail at different points: Password is an integer key, so its text cannot be
    // converted, while Proxy Password converts and is then refused by the setter.
    AddParam(ppNormal, "Password", {}, 2, cptInteger, Variant::Null());
    AddParam(ppNormal, "Proxy Password", {}, 58, cptString, Variant::Null());
  }
};

TEST(ConnStrSecrets, NeverEchoed) {
  auto b = TConnectionStringBuilder::Create<SecretBuilder>(
      [](int32_t) { return Variant::Null(); },
      [](int32_t code, const Variant&) {
        if (code == 58) throw Exception("rejected");
      });
  for (const char* text : {"Password=s3cr3t", "Proxy Password=s3cr3t"}) {
    try {
      b->ApplyConnectionString(text);
      ADD_FAILURE() << text;
    } catch (const EConnectionStringError& e) {
      EXPECT_EQ(std::string(e.what()).find("s3cr3t"), std::string::npos) << e.what();
      EXPECT_NE(std::string(e.what()).find("Password"), std::string::npos) << e.what();
    }
  }
}

TEST_F(ConnStr, IgnoredCodeIsRecognisedButNotApplied) {
  b->ApplyConnectionString("Ignored=x");
  // Looks in the map directly, because Get returns Null both for a missing code and for a stored
  // Null.
  EXPECT_EQ(owner.values.count(-8), 0u);
}

TEST_F(ConnStr, WritesBack) {
  // The time-out of 15 equals its default and "none" is on Mode's list, so neither is written.
  // Data Source comes first through its high priority, and the password is quoted with its inner
  // quote doubled. TimeKind loses its prefix.
  owner.values = {{1, Variant("scott")}, {2, Variant("a;b\"c")}, {3, Variant("srv")},
                  {4, Variant(15)},       {5, Variant(true)},       {97, Variant(1)},
                  {40, Variant("none")}};
  EXPECT_EQ(b->GetConnectionString(),
            "Data Source=srv;User ID=scott;Password=\"a;b\"\"c\";Auto=True;TimeKind=UTC");
  owner.values[2] = Variant("x\"y");
  // A value outside Mode's list is written; its normal priority puts it after the password and
  // before Auto.
  owner.values[40] = Variant("on");
  owner.values[4] = Variant("");  // a non-string key holding an empty string
  // A lone quote is quoted so that the items after it survive a read back.
  EXPECT_EQ(b->GetConnectionString(),
            "Data Source=srv;User ID=scott;Password=\"x\"\"y\";Mode=on;Auto=True;TimeKind=UTC");
  owner.values[2] = Variant("a\"b\"c");  // quotes in pairs stay unquoted
  EXPECT_EQ(b->GetConnectionString(), "Data Source=srv;User ID=scott;Password=a\"b\"c;Mode=on;Auto=True;TimeKind=UTC");
}

// What is written reads back to the same values.
TEST_F(ConnStr, WrittenTextReadsBack) {
  for (const char* password : {"x\"y", "\"a", "a\"", "a\"b\"c", "p\"w;x", "a=b", "p\"\"\"q", "plain"}) {
    owner.values = {{1, Variant("scott")}, {2, Variant(password)}, {3, Variant("srv")}, {5, Variant(true)}};
    const std::string text = b->GetConnectionString();
    // A separate owner for the reader, so that a value lost in the text cannot be hidden by the
    // writer's options.
    FakeOwner other;
    auto reader = TConnectionStringBuilder::Create<TestBuilder>(
        [&](int32_t c) { return other.Get(c); }, [&](int32_t c, const Variant& v) { other.Set(c, v); });
    reader->SetConnectionString(text);
    EXPECT_EQ(VarToStr(other.Get(2)), password) << text;
    EXPECT_EQ(VarToStr(other.Get(1)), "scott") << text;
    EXPECT_TRUE(VarToBoolean(other.Get(5))) << text;
  }
}

TEST_F(ConnStr, SetConnectionStringResetsDefaultsAndRoundTrips) {
  b->SetConnectionString("User ID=u;Password=\"p;w\";Connection Timeout=20");
  EXPECT_EQ(S(1), "u");
  EXPECT_EQ(S(2), "p;w");
  EXPECT_EQ(VarToInt32(owner.Get(4)), 20);
  const std::string text = b->GetConnectionString();
  b->SetConnectionString("");
  // An empty text still assigns: the user name becomes empty again and the time-out goes from 20
  // back to 15.
  EXPECT_EQ(S(1), "");
  EXPECT_EQ(VarToInt32(owner.Get(4)), 15);
  b->SetConnectionString(text);
  EXPECT_EQ(S(2), "p;w");
  EXPECT_EQ(b->GetConnectionString(), text);
}

TEST_F(ConnStr, FailedAssignmentRestoresPreviousOptions) {
  b->SetConnectionString("User ID=u;Connection Timeout=20");
  // The owner refuses the negative time-out while the assignment is under way. Afterwards both
  // options must hold their earlier values, not a mix of old and new.
  EXPECT_THROW(b->SetConnectionString("User ID=other;Connection Timeout=-1"), EConnectionStringError);
  EXPECT_EQ(S(1), "u");
  EXPECT_EQ(VarToInt32(owner.Get(4)), 20);
  // An unknown key must likewise leave the earlier options in place.
  EXPECT_THROW(b->SetConnectionString("User ID=other;Bogus=1"), EConnectionStringError);
  EXPECT_EQ(S(1), "u");
}

TEST_F(ConnStr, NestedBuilderKeysCount) {
  b->SetNestedBuilderClassProp(TConnectionStringBuilder::ClassOf<NestedBuilder>());
  ASSERT_NE(b->NestedBuilder(), nullptr);
  b->ApplyConnectionString("Pool Id=7;User ID=x");
  EXPECT_EQ(VarToInt32(owner.Get(50004)), 7);
  EXPECT_EQ(b->FindParamByName("pool id")->Code, 50004);
  EXPECT_EQ(b->FindParamByCode(2)->Name, "Password");
  // The nested builder adds its single key to the full list but not to ParamCount.
  EXPECT_EQ(b->GetAllParams().size(), static_cast<size_t>(b->ParamCount() + 1));
  // Own keys are written before the nested builder's.
  const std::string text = b->GetConnectionString();
  // The compared tail, Pool Id=7, is nine characters long. It comes last although its priority is
  // ppHighest, so priority orders keys only within their own builder.
  EXPECT_EQ(text.substr(text.size() - 9), "Pool Id=7");
}

// Builders that choose their nested builder while they are made: in the
// key registration and in the constructor.
class NestingInInitParams : public TestBuilder {
 protected:
  void InitParams() override {
    TestBuilder::InitParams();
    // The leading colons are needed: inside a builder class the plain name NestedBuilder finds the
    // inherited method, not the type.
    SetNestedBuilderClass(TConnectionStringBuilder::ClassOf<::NestedBuilder>());
  }
};
class NestingInConstructor : public TestBuilder {
 public:
  NestingInConstructor() { SetNestedBuilderClassProp(TConnectionStringBuilder::ClassOf<::NestedBuilder>()); }
};

TEST(ConnStrNesting, ChosenWhileTheBuilderIsMade) {
  using Factory = TConnectionStringBuilderClass;
  for (Factory make : {TConnectionStringBuilder::ClassOf<NestingInInitParams>(),
                       TConnectionStringBuilder::ClassOf<NestingInConstructor>()}) {
    FakeOwner owner;
    std::unique_ptr<TConnectionStringBuilder> b =
        make([&owner](int32_t c) { return owner.Get(c); }, [&owner](int32_t c, const Variant& v) { owner.Set(c, v); });
    ASSERT_NE(b->NestedBuilder(), nullptr);
    // Relies on ClassOf giving equal values for the same type on each call.
    EXPECT_EQ(b->NestedBuilderClass(), TConnectionStringBuilder::ClassOf<NestedBuilder>());
    b->SetConnectionString("Pool Id=7;User ID=x");
    EXPECT_EQ(VarToInt32(owner.Get(50004)), 7);
    EXPECT_EQ(VarToStr(owner.Get(1)), "x");
    const std::string text = b->GetConnectionString();
    EXPECT_EQ(text.substr(text.size() - 9), "Pool Id=7");
    // Choosing it again after the builder is made keeps working.
    b->SetNestedBuilderClass(nullptr);
    EXPECT_EQ(b->NestedBuilder(), nullptr);
    b->SetNestedBuilderClass(TConnectionStringBuilder::ClassOf<NestedBuilder>());
    ASSERT_NE(b->NestedBuilder(), nullptr);
    b->SetConnectionString("Pool Id=9");
    EXPECT_EQ(VarToInt32(owner.Get(50004)), 9);
  }
}

// The property code identifies a key. Adding Login under code 1 replaces User ID, so the count
// stays the same and the old name is no longer found.
TEST_F(ConnStr, AddParamReplacesSameCode) {
  const int32_t n = b->ParamCount();
  b->AddParam(ppNormal, "Login", {}, 1, cptString, Variant(std::string()));
  EXPECT_EQ(b->ParamCount(), n);
  EXPECT_EQ(b->FindParamByCode(1)->Name, "Login");
  EXPECT_EQ(b->FindParamByName("User ID"), nullptr);
  b->RemoveParam(1);
  EXPECT_EQ(b->FindParamByCode(1), nullptr);
}

// An unset Variant, Null and a fraction are all refused for an integer key, while a smaller
// integer type is accepted. For the enum, 0 gives Local without its prefix and 5 lies outside the
// two names. A key of unknown type 99 cannot convert text.
TEST(ConnStrParam, ValueToTextErrors) {
  TConnectionStringParam p(ppNormal, "n", {}, 1, cptInteger, Variant::Null(), nullptr, "");
  EXPECT_THROW(p.ValueToText(Variant()), Exception);
  EXPECT_THROW(p.ValueToText(Variant::Null()), Exception);
  EXPECT_THROW(p.ValueToText(Variant(1.5)), Exception);
  EXPECT_EQ(p.ValueToText(Variant(int16_t(7))), "7");
  TConnectionStringParam e(ppNormal, "n", {}, 1, cptEnum, Variant::Null(), &kTimeKinds, "tk");
  EXPECT_EQ(e.ValueToText(Variant(0)), "Local");
  EXPECT_THROW(e.ValueToText(Variant(5)), Exception);
  TConnectionStringParam u(ppNormal, "n", {}, 1, 99, Variant::Null(), nullptr, "");
  EXPECT_THROW(u.TextToValue("x"), Exception);
}
