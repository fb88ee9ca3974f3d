/*
 * Checks how TParamDesc stores parameter values and how TSQLInfo treats SQL names and statements.
 * The parameter tests write through single-value or indexed setters and read back nulls, arrays,
 * blobs and encrypted text. The name tests feed strings to a TSQLInfo built on the parser class
 * and compare the normalised, split or parsed result. Objects are local to each test, so the tests
 * need no particular order.
 */
#include <gtest/gtest.h>

#include "Fakes.h"
#include "dataaccess/KwAccessConsts.h"
#include "memdata/MemData.Blob.h"
#include "memdata/MemData.VariantObject.h"

using namespace kw;
using namespace fake;

// ---------------------------------------------------------------- parameters

TEST(ParamDesc, SingleValue) {
  TParamDesc p;
  EXPECT_TRUE(p.GetNull());
  EXPECT_EQ(p.GetValueCount(), 1);
  EXPECT_EQ(p.GetItemPtr(0), p.GetItemPtr(0));
  // A try block is used because EXPECT_THROW can't check the message; FAIL() reports a call that
  // returns normally.
  try {
    p.GetItemPtr(1);
    FAIL();
  } catch (const ERangeError& e) {
    EXPECT_STREQ(e.what(), "Array index out of range");
  }
  EXPECT_THROW(p.GetItemPtr(-1), ERangeError);
  p.SetValue(Variant(5));
  EXPECT_FALSE(p.GetNull());
  p.SetNull(true);
  EXPECT_TRUE(p.GetNull());
  EXPECT_TRUE(VarIsNull(p.GetValue()));
}

TEST(ParamDesc, ValueArrays) {
  TParamDesc p;
  p.SetValueCount(3);
  for (int32_t i = 0; i < 3; ++i) EXPECT_TRUE(p.GetItemNull(i));
  // With three cells the valid indexes are 0 to 2, so 3 is the first one refused.
  EXPECT_THROW(p.SetItemValue(3, Variant(1)), ERangeError);
  p.SetItemValue(1, Variant("x"));
  EXPECT_FALSE(p.GetItemNull(1));
  EXPECT_EQ(VarToStr(p.GetItemValue(1)), "x");
  p.SetItemNull(1, true);
  EXPECT_TRUE(p.GetItemNull(1));
  p.SetItemValue(2, Variant(7));
  // Changing the data type empties the cells but keeps their number: the 7 in cell 2 is gone, the
  // count is still 3.
  p.SetDataType(dtInt32);
  EXPECT_EQ(p.GetValueCount(), 3);
  for (int32_t i = 0; i < 3; ++i) EXPECT_TRUE(VarIsEmpty(p.GetItemValue(i)));
  p.SetValueCount(1);
  EXPECT_EQ(p.GetValueCount(), 1);
}

TEST(ParamDesc, TakesOverValueArray) {
  TParamDesc p;
  // Allocated with new and not deleted here, because SetValue takes the array over through the
  // variant reference.
  auto* cell = new TParamValueArray{Variant(1), Variant(2)};
  p.SetValue(Variant::FromRef(varArray | varVariant, cell));
  EXPECT_EQ(p.GetValueCount(), 2);
  EXPECT_FALSE(p.GetNull());
  EXPECT_EQ(VarToInt32(p.GetItemValue(1)), 2);
}

TEST(ParamDesc, BlobObjects) {
  TParamDesc p;
  p.SetDataType(dtBlob);
  p.AllocObjectValues();
  // The cast yields nullptr for an object of another class, so the assertion checks the type as
  // well as the presence.
  auto* blob = dynamic_cast<TBlob*>(p.GetObject());
  ASSERT_NE(blob, nullptr);
  p.SetValueCount(2);
  // Called again after the count has changed, so that both cells have an object.
  p.AllocObjectValues();
  ASSERT_NE(p.GetItemObject(0), nullptr);
  ASSERT_NE(p.GetItemObject(1), nullptr);
  EXPECT_TRUE(p.GetItemNull(0));  // an empty blob reads as NULL
  TBlob* mine = new TBlob(false);
  p.SetItemObject(0, mine);
  EXPECT_EQ(p.GetItemObject(0), mine);
  // One reference is the test's own from new, the other is the parameter's. Release() below gives
  // up the first, so mine must not be used once the cell is replaced.
  EXPECT_EQ(mine->RefCount(), 2);
  mine->Release();
  p.SetItemObject(0, nullptr);
  EXPECT_TRUE(p.GetItemNull(0));
}

TEST(ParamDesc, EncryptionHandler) {
  TParamDesc p;
  p.SetDataType(dtAnsiString);
  int kind = 0;
  // The handler gets the raw bytes and their length, and answers through dest and length. Setting
  // length to 0 means "not encrypted", and the original value is then stored.
  p.SetEncryptionHandler([&](Variant& dest, const void* src, int k, int32_t& length) {
    kind = k;
    std::string s(static_cast<const char*>(src), static_cast<size_t>(length));
    if (s == "plain") {
      length = 0;
      return;
    }
    dest = Variant("enc:" + s);
    // The length must cover the added prefix: "abc" has 3 characters, "enc:" adds 4, so 7 are
    // reported.
    length = static_cast<int32_t>(s.size()) + 4;
  });
  p.SetValue(Variant("plain"));
  EXPECT_EQ(VarToStr(p.GetValue()), "plain");
  EXPECT_EQ(kind, kEncryptAnsiText);
  p.SetValue(Variant("abc"));
  EXPECT_EQ(VarToStr(p.GetValue()), "enc:abc");
  // Null stays Null and does not turn into encrypted text.
  p.SetValue(Variant::Null());
  EXPECT_TRUE(VarIsNull(p.GetValue()));
  p.SetDataType(dtInt32);
  try {
    p.SetValue(Variant(1));
    FAIL();
  } catch (const Exception& e) {
    EXPECT_STREQ(e.what(), "Data type can't be encrypted: 9");
  }
}

TEST(ParamDesc, ListLookupAndAssign) {
  FakeCommand cmd;
  // Setting the SQL fills the parameter list in order of appearance: abc is item 0, Def is item 1.
  // Lookups ignore case.
  cmd.SetSQL("SELECT :abc, :Def FROM t");
  EXPECT_EQ(cmd.Params.FindParam("ABC"), cmd.Params.Items(0));
  EXPECT_EQ(cmd.Params.FindIndex("def"), 1);
  EXPECT_EQ(cmd.Params.FindIndex("x"), -1);
  // FindIndex reports an unknown name as -1, while ParamByName raises an assertion.
  EXPECT_THROW(cmd.Params.ParamByName("x"), EAssertionFailed);
  TParamDesc q;
  cmd.Params.Items(0)->SetDataType(dtWideString);
  cmd.Params.Items(0)->SetSize(20);
  // Given a value so that the Empty result in q proves that Assign copies the description but not
  // the value.
  cmd.Params.Items(0)->SetValue(Variant(1));
  q.Assign(*cmd.Params.Items(0));
  EXPECT_EQ(q.GetName(), "abc");
  EXPECT_EQ(q.GetDataType(), dtWideString);
  EXPECT_EQ(q.GetSize(), 20);
  EXPECT_TRUE(VarIsEmpty(q.GetValue()));
  EXPECT_EQ(cmd.Params.Items(0)->Command, &cmd);
  FakeConnection c;
  EXPECT_EQ(q.GetMaxStringSize(&c), 0);
}

// ---------------------------------------------------------------- SQL names

namespace {
// Folds unquoted names to upper case, so one table of cases can be run against both folding and
// non-folding rules.
class UpperInfo : public TSQLInfo {
 public:
  using TSQLInfo::TSQLInfo;
  TIdentCase IdentCase() const override { return icUpper; }
};
}  // namespace

TEST(SQLInfo, QuotingAndNormalising) {
  TSQLInfo mixed(&SQLParserClass());
  UpperInfo upper(&SQLParserClass());
  // A lone quote character can't both open and close a name, so it counts as unquoted and UnQuote
  // leaves it alone.
  EXPECT_FALSE(mixed.IsQuoted("\""));
  EXPECT_EQ(mixed.UnQuote("\""), "\"");
  EXPECT_EQ(mixed.UnQuote("\"a b\""), "a b");
  EXPECT_EQ(mixed.Quote("x"), "\"x\"");
  EXPECT_EQ(mixed.Quote("\"x\""), "\"x\"");
  // Each row goes through both infos. Names already in quotes keep their case, even when the
  // quotes are removed: "ab" gives ab under upper-case rules too. An unquoted a b is folded first
  // and quoted afterwards, giving "A B". With quoteNames set, the parts of s.t are quoted one by
  // one and not folded.
  struct Case {
    const char* name;
    bool quoteNames, unQuote;
    const char* upperResult;
    const char* mixedResult;
  } cases[] = {
      {"abc", false, false, "ABC", "abc"},
      {"\"a b\"", false, false, "\"a b\"", "\"a b\""},
      {"a b", false, false, "\"A B\"", "\"a b\""},
      {"\"ab\"", false, true, "ab", "ab"},
      {"\"AB\"", false, false, "\"AB\"", "\"AB\""},
      {"s.t", true, false, "\"s\".\"t\"", "\"s\".\"t\""},
      {"\"a.b\".c", false, false, "\"a.b\".C", "\"a.b\".c"},
      {"x1$_", false, false, "X1$_", "x1$_"},
      {"1x", false, false, "\"1X\"", "\"1x\""},
      {"", false, false, "", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(upper.NormalizeName(c.name, c.quoteNames, c.unQuote), c.upperResult) << c.name;
    EXPECT_EQ(mixed.NormalizeName(c.name, c.quoteNames, c.unQuote), c.mixedResult) << c.name;
  }
  EXPECT_EQ(mixed.QuoteIfNeeded("a-b"), "\"a-b\"");
  EXPECT_EQ(mixed.QuoteIfNeeded("ab"), "ab");
}

TEST(SQLInfo, SafeNamesNeverCarrySQL) {
  TSQLInfo info(&SQLParserClass());
  EXPECT_EQ(info.NormalizeNameSafe("s.t", false), "s.t");
  EXPECT_EQ(info.NormalizeNameSafe("\"x\"\"y\"", false), "\"x\"\"y\"");
  // The quote after x ends the name too early, so the whole text is taken as one name: its three
  // quotes are doubled and an outer pair is added, eight in all.
  EXPECT_EQ(info.NormalizeNameSafe("\"x\"; DROP TABLE t; --\"", false), "\"\"\"x\"\"; DROP TABLE t; --\"\"\"");
  EXPECT_TRUE(info.IsSafeQualifiedName("a.\"b c\""));
  EXPECT_FALSE(info.IsSafeQualifiedName("a b"));
}

TEST(SQLInfo, SplitObjectName) {
  TSQLInfo info(&SQLParserClass());
  TSQLObjectInfo o;
  info.SplitObjectName("a.b.c", o);
  EXPECT_EQ(o.Name, "c");
  EXPECT_EQ(o.Schema, "b");
  EXPECT_EQ(o.Catalog, "a");
  // A dot inside quotes does not split. Schema must also be reset, since o still holds b from the
  // call before.
  info.SplitObjectName("\"a.b\"", o);
  EXPECT_EQ(o.Name, "\"a.b\"");
  EXPECT_EQ(o.Schema, "");
  // Parts are counted from the right, so with four of them Catalog is y, not x.
  info.SplitObjectName("x.y.z.w", o);
  EXPECT_EQ(o.Name, "w");
  EXPECT_EQ(o.Catalog, "y");
}

TEST(SQLInfo, ParseTablesInfo) {
  TSQLInfo info(&SQLParserClass());
  TKwTablesInfo tables;
  // The second "t1 a" repeats both name and alias and adds no entry, which leaves two.
  info.ParseTablesInfo("SELECT * FROM t1 a JOIN t2 b ON a.x = b.x, t1 a WHERE 1=1", tables);
  ASSERT_EQ(tables.Count(), 2);
  EXPECT_EQ(tables.GetItem(0)->TableName(), "t1");
  EXPECT_EQ(tables.GetItem(0)->TableAlias(), "a");
  EXPECT_EQ(tables.GetItem(1)->TableName(), "t2");
  EXPECT_EQ(tables.GetItem(1)->TableAlias(), "b");
  EXPECT_EQ(tables.IndexByAlias("B"), 1);
  EXPECT_EQ(tables.IndexByName("T2"), 1);
  EXPECT_EQ(tables.IndexByName("t3"), -1);
  try {
    tables.GetItem(2);
    FAIL();
  } catch (const Exception& e) {
    EXPECT_STREQ(e.what(), "List index (2) out of bounds");
  }
  tables.Clear();
  // The subquery adds nothing to the list, neither its inner table u nor its alias v. The schema
  // stays part of TableName.
  info.ParseTablesInfo("SELECT x FROM s.t AS q LEFT OUTER JOIN (SELECT 1 FROM u) v ON 1=1 ORDER BY 1", tables);
  ASSERT_EQ(tables.Count(), 1);
  EXPECT_EQ(tables.GetItem(0)->TableName(), "s.t");
  EXPECT_EQ(tables.GetItem(0)->TableAlias(), "q");
  tables.Clear();
  info.ParseTablesInfo("UPDATE t SET a = 1", tables);
  EXPECT_EQ(tables.Count(), 0);
  // A missing parser class is accepted by the constructor and only raises the assertion when
  // something is parsed.
  TSQLInfo noParser(nullptr);
  EXPECT_THROW(noParser.ParseTablesInfo("SELECT 1", tables), EAssertionFailed);
}

TEST(SQLInfo, ParseColumnsInfo) {
  TSQLInfo info(&SQLParserClass());
  TKwColumnsInfo cols;
  info.ParseColumnsInfo("SELECT a.x, y AS z, COUNT(*) n, NULL FROM t", cols);
  ASSERT_EQ(cols.Count(), 4);
  EXPECT_EQ(cols.GetItem(0)->Table, "a");
  EXPECT_EQ(cols.GetItem(0)->Name, "x");
  EXPECT_EQ(cols.GetItem(1)->Name, "y");
  EXPECT_EQ(cols.GetItem(1)->Alias, "z");
  EXPECT_EQ(cols.GetItem(2)->Expr, "COUNT()");
  EXPECT_EQ(cols.GetItem(2)->Alias, "n");
  EXPECT_EQ(cols.GetItem(3)->Expr, "NULL");
  // Parsing the columns alone ties no column to a table entry, even where a prefix such as a is
  // present.
  EXPECT_EQ(cols.GetItem(0)->TableIndex, -1);
}

TEST(SQLInfo, NamesTextAndListItems) {
  TSQLInfo info(&SQLParserClass());
  std::vector<std::string> names;
  // Comma and semicolon both separate, blanks are trimmed and empty items are dropped.
  info.TextToNames(" a , b;;c ,, ", names, false);
  EXPECT_EQ(names, (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_EQ(info.NamesToText({"a", "b c"}, true, ", "), "a, \"b c\"");
  EXPECT_EQ(QuoteSQLString("it's"), "'it''s'");
  // The caller keeps the position between calls. The last semicolon is consumed with b, so pos
  // ends at 7, the length of the list, and no empty third item follows.
  size_t pos = 0;
  const std::string list = " a ; b;";
  EXPECT_EQ(NextListItem(list, pos), "a");
  EXPECT_EQ(NextListItem(list, pos), "b");
  EXPECT_EQ(pos, list.size());
}
