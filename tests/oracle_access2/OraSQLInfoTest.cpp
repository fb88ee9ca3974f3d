/*
 * Checks how Oracle names are quoted, normalised and split, how tables and aliases are pulled out
 * of SQL text, how an overload number is cut off a procedure name, and which flags and buffer
 * sizes follow from a field's data type. The name tests mostly run tables of cases through one
 * call each and stream the input into the failure message, since the loop's line alone would not
 * tell which row failed. The field tests instead reuse one descriptor, so they also prove that a
 * new type clears what the last one set.
 */
#include <gtest/gtest.h>

#include "oracle/OraDataTypeMap.h"
#include "oracle/OraFieldDesc.h"
#include "oracle/OraParser.h"
#include "oracle/OraSQLInfo.h"

namespace kw {
namespace {

TEST(OraSQLInfo, CharactersAndCase) {
  TOCISQLInfo& info = OCISQLInfo();
  EXPECT_EQ(info.IdentCase(), icUpper);
  EXPECT_FALSE(info.CharNeedsQuote('#', icUpper));
  EXPECT_FALSE(info.CharNeedsQuote('$', icUpper));
  EXPECT_FALSE(info.CharNeedsQuote('_', icUpper));
  EXPECT_FALSE(info.CharNeedsQuote('7', icUpper));
  // Oracle folds unquoted names to upper case, so a lower-case letter survives only inside quotes.
  // Under icMixed the same letter passes, while a space needs quotes even there.
  EXPECT_TRUE(info.CharNeedsQuote('a', icUpper));
  EXPECT_FALSE(info.CharNeedsQuote('a', icMixed));
  EXPECT_TRUE(info.CharNeedsQuote(' ', icMixed));
  EXPECT_FALSE(info.QuotesNeeded("EMP#1"));
  EXPECT_TRUE(info.QuotesNeeded("_X"));  // an unquoted name may not begin with "_"
  EXPECT_TRUE(info.QuotesNeeded("emp"));
  EXPECT_EQ(info.ParserClass, &OraParserClass());
}

TEST(OraSQLInfo, NormalizeName) {
  TOCISQLInfo& info = OCISQLInfo();
  // With keepCase off, unquoted parts are folded to upper case before the need for quotes is
  // judged: "my table" becomes MY TABLE and is quoted for its space alone. With keepCase on, "emp"
  // stays lower case and so has to be quoted. noQuotes strips the quotes from the result, after
  // which a.b.C no longer shows that its first dot belonged to a name. Dots and @ inside quotes do
  // not separate parts.
  const struct {
    const char* name;
    bool keepCase;
    bool noQuotes;
    const char* expected;
  } cases[] = {
      {"emp", false, true, "EMP"},
      {"\"Emp\"", false, true, "Emp"},
      {"sales.emp@Link", false, true, "SALES.EMP@LINK"},
      {"my table", false, false, "\"MY TABLE\""},
      {"emp", false, false, "EMP"},
      {"emp", true, false, "\"emp\""},
      {"\"a.b\".c", false, true, "a.b.C"},
      {"\"a.b\".c", false, false, "\"a.b\".C"},
      {"s.\"T@x\"@db.world", false, false, "S.\"T@x\"@DB.WORLD"},
      {"", false, false, ""},
  };
  for (const auto& c : cases)
    EXPECT_EQ(info.NormalizeName(c.name, c.keepCase, c.noQuotes), c.expected)
        << c.name << " " << c.keepCase << c.noQuotes;
}

TEST(OraSQLInfo, SplitObjectName) {
  // The text after @ is the link, and its own dots do not split it. Of the dotted parts before it,
  // the last is the object and the one before that the schema; in a.b.c the leading a is dropped
  // and not reported as a catalog. Case and quotes stay as written, unlike in NormalizeName.
  const struct {
    const char* name;
    const char* objectName;
    const char* schema;
    const char* link;
  } cases[] = {
      {"sales.emp@link1", "emp", "sales", "link1"},
      {"a.b.c", "c", "b", ""},
      {"emp", "emp", "", ""},
      {"\"S.x\".\"T\"", "\"T\"", "\"S.x\"", ""},
      {"emp@remote.db", "emp", "", "remote.db"},
  };
  for (const auto& c : cases) {
    TSQLObjectInfo info;
    OCISQLInfo().SplitObjectName(c.name, info);
    EXPECT_EQ(info.Name, c.objectName) << c.name;
    EXPECT_EQ(info.Schema, c.schema) << c.name;
    EXPECT_EQ(info.DBLink, c.link) << c.name;
    EXPECT_EQ(info.Catalog, "") << c.name;
  }
}

// Returns name and alias pairs in the order of the FROM list, with an empty alias where none was
// given.
std::vector<std::pair<std::string, std::string>> Tables(const std::string& sql) {
  TKwTablesInfo tables;
  OCISQLInfo().ParseTablesInfo(sql, tables);
  std::vector<std::pair<std::string, std::string>> out;
  for (int32_t i = 0; i < tables.Count(); ++i)
    out.emplace_back(tables.GetItem(i)->TableName(), tables.GetItem(i)->TableAlias());
  return out;
}

TEST(OraSQLInfo, FromLists) {
  using T = std::vector<std::pair<std::string, std::string>>;
  // The PARTITION clause between a table and its alias is stepped over, so e is still found. Both
  // name and alias come back in upper case.
  EXPECT_EQ(Tables("select * from sales.emp@remote1 PARTITION (p1) e where 1=1"),
            (T{{"SALES.EMP@REMOTE1", "E"}}));
  EXPECT_EQ(Tables("select * from emp@lnk.world.com x, dept d"), (T{{"EMP@LNK.WORLD.COM", "X"}, {"DEPT", "D"}}));
  EXPECT_EQ(Tables("select * from emp partition (p2), dept"), (T{{"EMP", ""}, {"DEPT", ""}}));
  // AS is not skipped: e is not the alias of emp.
  const T withAs = Tables("select * from emp AS e");
  // This has to be an ASSERT, because the next line indexes the first element.
  ASSERT_EQ(withAs.size(), 1u);
  EXPECT_NE(withAs[0].second, "E");
}

TEST(OraSQLInfo, OverloadSuffix) {
  // A suffix counts only if a single colon outside quotes stands between a non-empty name and a
  // number; spaces around either are trimmed. In all other rows the whole input comes back as the
  // base, with overload 0.
  const struct {
    const char* name;
    bool ok;
    const char* base;
    int32_t overload;
  } cases[] = {
      {"pkg.proc:2", true, "pkg.proc", 2},
      {"proc : 12 ", true, "proc", 12},
      {"proc:x", false, "proc:x", 0},
      {"a:1:2", false, "a:1:2", 0},
      {"proc", false, "proc", 0},
      {"\"a:b\".proc", false, "\"a:b\".proc", 0},
      {":3", false, ":3", 0},
  };
  for (const auto& c : cases) {
    std::string base;
    // Starts at a value no row expects, so the zeros below prove that a failed parse writes the
    // output too.
    int32_t overload = -1;
    EXPECT_EQ(ParseOverloadSuffix(c.name, base, overload), c.ok) << c.name;
    EXPECT_EQ(base, c.base) << c.name;
    EXPECT_EQ(overload, c.overload) << c.name;
  }
}

TEST(OraFieldDesc, FlagsFromTypes) {
  TOCIFieldDesc f;
  EXPECT_EQ(f.FetchOffset, -1);
  EXPECT_EQ(f.FetchLengthOffset, -1);
  f.SetSubDataType(dtOraNClobObj);
  EXPECT_TRUE(f.National);
  EXPECT_TRUE(f.SubTypeIsBlob);
  f.SetSubDataType(dtOraNVarChar);
  EXPECT_TRUE(f.National);
  EXPECT_FALSE(f.SubTypeIsBlob);
  // National was true for the previous type, so this catches a setter that only ever switches
  // flags on.
  f.SetSubDataType(dtAnsiString);
  EXPECT_FALSE(f.National);
  for (TDataTypeCode t : {dtInt64, dtUInt64, dtScaledBCD, dtDecimalBCD, dtSQLTimeStamp}) {
    f.SetDataType(t);
    EXPECT_TRUE(f.NeedsConversion) << t;
  }
  f.SetDataType(dtInt32);
  EXPECT_FALSE(f.NeedsConversion);
  f.SetDataType(dtOraNumberObj);
  EXPECT_TRUE(f.IsSharedObject);
  EXPECT_TRUE(f.IsComplex);
  EXPECT_FALSE(f.IsBlob);
  f.SetDataType(dtOraBFileObj);
  EXPECT_TRUE(f.IsBlob);
  f.SetDataType(dtOraAnyDataObj);
  EXPECT_TRUE(f.IsObject);
  f.SetDataType(dtVariant);
  EXPECT_FALSE(f.IsComplex);
  f.SetDataType(dtAnsiStringRef);
  EXPECT_TRUE(f.IsComplex);
  EXPECT_FALSE(f.IsSharedObject);
}

TEST(OraFieldDesc, RecordSizes) {
  TRecordSetClass c = OCIRecordSetClass();
  // A type of fixed size ignores the length argument, here 0, while dtOraUnknown on the next line
  // takes its size from it.
  EXPECT_EQ(c->GetBufferSize(dtDateTime, 0), 7);
  EXPECT_EQ(c->GetBufferSize(dtOraUnknown, 13), 13);
  EXPECT_EQ(c->GetBufferSize(dtOraTimeStampObj, 0), 8);
  EXPECT_EQ(c->GetBufferSize(dtInt32, 0), 4);
  EXPECT_TRUE(c->IsSharedObjectDataType(dtCursor));
  EXPECT_TRUE(c->IsBlobDataType(dtOraCFileObj));
  EXPECT_FALSE(c->IsBlobDataType(dtOraNumberObj));
}

}  // namespace
}  // namespace kw
