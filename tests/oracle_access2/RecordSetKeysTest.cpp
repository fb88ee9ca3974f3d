// The tables behind a record set: fields' tables of origin from the
// select list, the updating table, the ROWID identity field, key fields,
// refreshing by reopening, mapping rules and the record set's options.
#include <gtest/gtest.h>

#include "RecordSetFixture.h"
#include "conversion/KwDataTypeMap.Rules.h"
#include "dataaccess/KwSQLInfo.h"
#include "oracle/OraDataTypeMap.h"

namespace kw::test {
namespace {

// Runs record sets against an in-memory server that answers registered SQL texts, and checks what
// they derive from the statement text besides the rows. A test registers a result under the exact
// text, builds a record set with NewRecordSet or Open, sets properties, and then inspects fields,
// tables and keys. The column order of a result has to match the select list, because fields are
// addressed by position. Results are shared with the server, so a test can edit rows between two
// runs.
const char* kJoin = "SELECT e.ROWID, e.name, d.dname, 1 + 1 two FROM emp e, dept d WHERE e.deptno = d.deptno";
// The same text as a std::string, so that the case table further down can hold pointers to
// strings.
const std::string kJoinText = kJoin;

// The columns follow the select list of kJoin one by one, so field 0 is the ROWID and field 3 the
// computed column. Each call builds a new result.
FakeResultPtr JoinResult() {
  return Result({Typed("ROWID", SQLT_RID, 10), Varchar("NAME", 10), Varchar("DNAME", 14), Number("TWO", 0, 0)},
                {{"AAAR3sAAEAAAACXAAA", "SMITH", "RESEARCH", "2"}});
}

// Gives "-" for a field without a table, such as the expression 1 + 1, so expected values can be
// written as plain strings and a null TableInfo is not dereferenced.
std::string TableOf(TOCIRecordSet* rs, int field) {
  auto* f = static_cast<TKwFieldDesc*>(rs->Fields->Items(field));
  return f->TableInfo ? f->TableInfo->TableName() : std::string("-");
}

TEST_F(RecordSetTest, TablesOfOriginAndTheIdentityField) {
  fake.AddQuery(kJoin, JoinResult());
  TOCIRecordSet* rs = NewRecordSet(kJoin);
  // The name is given in lower case, yet the table is reported as EMP below.
  rs->SetProp(prUpdatingTable, Variant(std::string("emp")));
  rs->SetProp(prFetchAll, Variant(true));
  rs->Open();
  ASSERT_EQ(rs->GetTablesInfo()->Count(), 2);
  EXPECT_EQ(TableOf(rs, 0), "EMP");
  // The qualifier e is an alias; the field has to resolve through the FROM list to EMP.
  EXPECT_EQ(TableOf(rs, 1), "EMP");
  EXPECT_EQ(TableOf(rs, 2), "DEPT");
  EXPECT_EQ(TableOf(rs, 3), "-");
  EXPECT_EQ(rs->GetUpdatingTableInfo()->TableName(), "EMP");
  ASSERT_NE(rs->IdentityField, nullptr);
  EXPECT_EQ(rs->IdentityField->Name, "ROWID");
  // With DEPT updating, the ROWID of EMP is no identity.
  rs->SetProp(prUpdatingTable, Variant(std::string("d")));
  // The property took the alias d on an open record set: the updating table and the identity field
  // both follow at once, without a reopen.
  EXPECT_EQ(rs->GetUpdatingTableInfo()->TableName(), "DEPT");
  EXPECT_EQ(rs->IdentityField, nullptr);
  // An unknown table is refused when the property is set, not at some later open.
  EXPECT_THROW(rs->SetProp(prUpdatingTable, Variant(std::string("nosuch"))), Exception);
}

TEST_F(RecordSetTest, StarSelectsOfOneTable) {
  // The star names no columns, so the fields can get their table only from the FROM list, which
  // holds a single one.
  fake.AddQuery("SELECT * FROM emp", Result({Varchar("NAME", 10), Number("SAL", 7, 2)}, {{"A", "1"}}));
  TOCIRecordSet* rs = Open("SELECT * FROM emp");
  EXPECT_EQ(TableOf(rs, 0), "EMP");
  EXPECT_EQ(TableOf(rs, 1), "EMP");
  // No updating table was set; the only table of the query is taken.
  EXPECT_EQ(rs->GetUpdatingTableInfo()->TableName(), "EMP");
}

// One record set run over texts in turn, each again after another: the
// tables and each field's table of origin are those of the text now set.
TEST_F(RecordSetTest, TablesOfOriginFollowTheTextRunAgain) {
  const std::string star = "SELECT * FROM emp";
  const std::string single = "SELECT dname, 2 two FROM dept";
  fake.AddQuery(kJoin, JoinResult());
  fake.AddQuery(star, Result({Varchar("NAME", 10), Number("SAL", 7, 2)}, {{"A", "1"}}));
  fake.AddQuery(single, Result({Varchar("DNAME", 14), Number("TWO", 0, 0)}, {{"X", "2"}}));
  // The order matters: the join runs twice in a row, then after the star select, and the last text
  // is repeated too. Tables left over from an earlier text would show as a wrong name or a wrong
  // count.
  struct Case {
    const std::string* sql;
    std::vector<std::string> tables;  // of each field
  } cases[] = {
      {&kJoinText, {"EMP", "EMP", "DEPT", "-"}}, {&kJoinText, {"EMP", "EMP", "DEPT", "-"}},
      {&star, {"EMP", "EMP"}},                   {&kJoinText, {"EMP", "EMP", "DEPT", "-"}},
      {&single, {"DEPT", "-"}},                  {&single, {"DEPT", "-"}},
  };
  TOCIRecordSet* rs = NewRecordSet(kJoin);
  rs->SetProp(prFetchAll, Variant(true));
  for (const Case& k : cases) {
    // On the first pass nothing has been opened yet, so Close and Unprepare also have to work on
    // an unused record set.
    rs->Close();
    rs->Unprepare();
    rs->SetSQL(*k.sql);
    rs->Open();
    // An assertion and not an expectation, because the loop below indexes k.tables by field
    // number.
    ASSERT_EQ(rs->Fields->Count(), static_cast<int32_t>(k.tables.size())) << *k.sql;
    for (int i = 0; i < rs->Fields->Count(); ++i) EXPECT_EQ(TableOf(rs, i), k.tables[size_t(i)]) << *k.sql << " field " << i;
    ASSERT_NE(rs->GetUpdatingTableInfo(), nullptr) << *k.sql;
    // With no updating table set, the first table of the FROM list is expected, which is also the
    // table of field 0 in these texts.
    EXPECT_EQ(rs->GetUpdatingTableInfo()->TableName(), k.tables[0]) << *k.sql;
  }
}

TEST_F(RecordSetTest, KeyFields) {
  fake.AddQuery(kJoin, JoinResult());
  TOCIRecordSet* rs = NewRecordSet(kJoin);
  // Names are separated by semicolons and match whatever their case. DNAME comes from DEPT, so key
  // fields may span tables.
  rs->SetProp(prKeyFields, Variant(std::string("name;DNAME")));
  rs->SetProp(prFetchAll, Variant(true));
  rs->Open();
  TKwFieldDescList keys;
  rs->GetKeyFieldDescs(keys, false);
  ASSERT_EQ(keys.size(), 2u);
  // The descriptors come back in the order of the property.
  EXPECT_EQ(keys[0]->Name, "NAME");
  EXPECT_EQ(keys[1]->Name, "DNAME");
}

// Refreshing a record set reads the rows again.
TEST_F(RecordSetTest, ReopenReadsTheRowsAgain) {
  // The server keeps the same shared result, so the edits below are what the next execute returns.
  auto result = Counted(3);
  fake.AddQuery("SELECT ID, NAME FROM T", result);
  TOCIRecordSet* rs = Open("SELECT ID, NAME FROM T");
  EXPECT_EQ(Rows(rs).size(), 3u);
  result->Rows.push_back({"4", "r4"});
  // The added row shows in the count; the changed cell shows that rows already fetched are read
  // anew and not just appended to.
  result->Rows[0][1] = "changed";
  rs->Reopen();
  auto rows = Rows(rs);
  ASSERT_EQ(rows.size(), 4u);
  EXPECT_EQ(rows[0][1], "changed");
  // One execute for the open and one for the reopen. This has to be checked before the cursor part
  // below, which executes more texts.
  EXPECT_EQ(fake.Executed.size(), 2u);
  // A record set over a cursor it did not open cannot run it again.
  fake.AddCursorResult("inner", Counted(2));
  // The cell "inner" is the name under which the cursor result was added.
  fake.AddQuery("SELECT CURSOR(...) FROM DUAL", Result({Typed("C", SQLT_RSET, 8)}, {{"inner"}}));
  TOCIRecordSet* outer = Open("SELECT CURSOR(...) FROM DUAL");
  outer->SetToBegin();
  outer->GetNextRecord(nullptr);
  // The record's slot holds a reference to the cursor object, which is read at the field's offset.
  auto* cursor = dynamic_cast<TOraCursor*>(
      TData::GetObjectRef(static_cast<uint8_t*>(CurrentRecord(outer)) + outer->Fields->Items(0)->Offset));
  // It has no SQL text of its own; its rows come from the cursor set on its command.
  TOCIRecordSet* inner = NewRecordSet("");
  inner->GetCommand()->SetCursor(cursor);
  inner->SetProp(prFetchAll, Variant(true));
  inner->Open();
  // Caught by hand so that the message can be compared; ADD_FAILURE reports the case where nothing
  // is thrown.
  try {
    inner->Reopen();
    ADD_FAILURE();
  } catch (const Exception& e) {
    EXPECT_STREQ(e.what(), "Reopen is not allowed");
  }
}

// A mapping rule chooses the field's type by the column's database type or
// name.
TEST_F(RecordSetTest, MappingRules) {
  fake.AddQuery("SELECT N, CODE FROM T", Result({Number("N", 10, 0), Number("CODE", 5, 0)}, {{"42", "7"}}));
  RegisterOraDBTypes();
  TOCIRecordSet* rs = NewRecordSet("SELECT N, CODE FROM T");
  // This rule names a database type and no column, so it fits both NUMBER columns. The next one
  // names CODE, and that one has to prevail for CODE.
  rs->GetMapRules()->AddRule("", oraNumber, -1, -1, -1, -1, dtInt64, -1, -1, false, "");
  rs->GetMapRules()->AddRule("CODE", 0, -1, -1, -1, -1, dtAnsiString, 10, -1, false, "");
  rs->SetProp(prFetchAll, Variant(true));
  rs->Open();
  auto* n = static_cast<TKwFieldDesc*>(rs->Fields->Items(0));
  auto* code = static_cast<TKwFieldDesc*>(rs->Fields->Items(1));
  EXPECT_EQ(n->GetMappedDataType(), dtInt64);
  EXPECT_EQ(code->GetMappedDataType(), dtAnsiString);
  rs->SetToBegin();
  rs->GetNextRecord(nullptr);
  Variant v;
  // The value is converted to the mapped type on reading: 42 comes back as a 64-bit integer, and 7
  // as the text "7".
  rs->GetMappedFieldValue(n, CurrentRecord(rs), v);
  EXPECT_EQ(VarToInt64(v), 42);
  rs->GetMappedFieldValue(code, CurrentRecord(rs), v);
  EXPECT_EQ(VarToStr(v), "7");
}

TEST_F(RecordSetTest, Options) {
  fake.AddQuery("SELECT ID, NAME FROM T", Counted(10));
  TOCIRecordSet* rs = NewRecordSet("SELECT ID, NAME FROM T");
  Variant v;
  // This flag is on by default, before anything sets it.
  ASSERT_TRUE(rs->GetProp(prRecordSetFlag1069, v));
  EXPECT_TRUE(VarToBoolean(v));
  // Sets each option both ways and reads it back. The loop leaves all three off, which is why
  // prCloseAfterLastRow is set again further down.
  for (int32_t code : {prCloseAfterLastRow, prDeferLobRead, prRecordSetFlag1069}) {
    EXPECT_TRUE(rs->SetProp(code, Variant(true)));
    ASSERT_TRUE(rs->GetProp(code, v));
    EXPECT_TRUE(VarToBoolean(v)) << code;
    EXPECT_TRUE(rs->SetProp(code, Variant(false)));
    ASSERT_TRUE(rs->GetProp(code, v));
    EXPECT_FALSE(VarToBoolean(v)) << code;
  }
  rs->SetProp(prCommandTimeout, Variant(int32_t(30)));
  ASSERT_TRUE(rs->GetProp(prCommandTimeout, v));
  EXPECT_EQ(VarToInt32(v), 30);
  // The timeout has to reach the command as well, not just be remembered by the record set.
  EXPECT_EQ(rs->OCICommand()->Timeout, 30);
  rs->SetProp(prKeepPrepared, Variant(true));
  EXPECT_TRUE(rs->OCICommand()->KeepPrepared);
  // Read before the open, when no columns have been described.
  ASSERT_TRUE(rs->GetProp(prHasObjectColumns, v));
  EXPECT_FALSE(VarToBoolean(v));
  EXPECT_TRUE(rs->IsEncryptableDataType(dtOraClobObj));
  EXPECT_FALSE(rs->IsEncryptableDataType(dtInt32));
  EXPECT_EQ(rs->GetEncryptedDataType(dtOraBlobObj), dtBlob);
  EXPECT_EQ(rs->GetEncryptedDataType(dtOraNClobObj), dtWideMemo);
  // CloseAfterLastRow: the statement is released once every row is read.
  rs->SetProp(prKeepPrepared, Variant(false));
  // Fetching everything makes the open itself reach the last row, which triggers the close.
  rs->SetProp(prCloseAfterLastRow, Variant(true));
  rs->SetProp(prFetchAll, Variant(true));
  rs->Open();
  // The ten rows stay available although their statement is gone.
  EXPECT_EQ(rs->GetRecordCount(), 10);
  EXPECT_EQ(rs->OCICommand()->GetCursorState(), csInactive);
  // Counted at the server, so the handle has really been freed and not just marked inactive.
  EXPECT_EQ(fake.LiveStatements(), 0);
}

}  // namespace
}  // namespace kw::test
