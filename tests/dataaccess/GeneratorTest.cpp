/*
 * Checks the exact SQL text and the parameter list that TNvSQLGenerator produces for the different
 * statement types. The fixture opens an in-memory record set, allocates an old and a new record
 * buffer from it and publishes them through the static TestService::Current, from which the
 * generator's service reads. Put then writes a field's old and new value, and Gen returns the text
 * while filling params. A buffer must be released before its record set is opened again with other
 * columns, which is why some tests call TearDown before Open.
 */
#include <gtest/gtest.h>

#include "Fakes.h"
#include "dataaccess/KwAccessConsts.h"
#include "dataaccess/NvSQLGenerator.h"

using namespace kw;
using namespace fake;

namespace {

// A record set whose describe sets each field's table of origin.
class TableRecordSet : public FakeRecordSet {
 public:
  // The fields must exist before a table can be attached to them, so the base describe runs first.
  // All fields get the first table of the query, which suits the single-table statements used
  // here.
  void InternalCreateFieldDescs() override {
    FakeRecordSet::InternalCreateFieldDescs();
    TKwTablesInfo* tables = GetTablesInfo();
    // Cleared so that a second describe does not add to the tables of the first.
    tables->Clear();
    GetCommand()->GetSQLInfo()->ParseTablesInfo(GetCommand()->UserSQL, *tables);
    for (int32_t i = 0; i < Fields->Count(); ++i)
      if (tables->Count() > 0) static_cast<TKwFieldDesc*>(Fields->Items(i))->TableInfo = tables->GetItem(0);
  }
  void ExecuteAndFetch(bool reexecute) override {
    FakeRecordSet::ExecuteAndFetch(reexecute);
    // The generator needs the updating table: with UpdatingTableIndex at -1 it leaves the text
    // empty.
    ResolveUpdatingTable();
  }
};

// The two record buffers are allocated and freed through the record set; this struct does not
// release them itself.
struct Buffers {
  void* Old = nullptr;
  void* New = nullptr;
  std::string User;
  std::string Final;
};

// The generator obtains its service from a factory, so a test has no instance to configure; a
// static pointer carries the data instead. Current must point to live buffers whenever SQL is
// generated.
class TestService : public TSQLGeneratorService {
 public:
  static Buffers* Current;
  void* GetOldRecBuf() override { return Current->Old; }
  void* GetNewRecBuf() override { return Current->New; }
  std::string GetUserSQL() override { return Current->User; }
  std::string GetFinalSQL() override { return Current->Final; }
  std::string GetFurtherText() override { return std::string(); }
};
Buffers* TestService::Current = nullptr;

struct GeneratorFixture : ::testing::Test {
  TableRecordSet rs;
  Buffers bufs;
  TNvSQLGenerator gen{[] { return std::make_unique<TestService>(); }};
  TNvParamsInfo params;

  // Replaces the query and its columns. The buffers are allocated after opening because the record
  // layout depends on the described fields, and FinalSQL is read then too. The old buffer pointers
  // are overwritten without being freed, so call TearDown first when reopening.
  void Open(const std::string& sql, std::vector<Column> columns) {
    rs.Close();
    rs.Columns = std::move(columns);
    rs.SetSQL(sql);
    rs.Rows = {};
    rs.Open();
    bufs.User = sql;
    bufs.Final = rs.GetCommand()->FinalSQL;
    bufs.Old = rs.AllocRecBuf();
    bufs.New = rs.AllocRecBuf();
    rs.InitRecord(bufs.Old);
    rs.InitRecord(bufs.New);
    TestService::Current = &bufs;
    gen.SetRecordSet(&rs);
  }
  // ID has the same value in both buffers and counts as unchanged, while NAME goes from "a" to
  // "b"; a modified-only update therefore sets NAME alone. With property 83 set to "ID", the
  // conditions are expected to use that field.
  void SetUp() override {
    Open("SELECT id, name FROM emp", {{"ID", dtInt32, 0, 0}, {"NAME", dtAnsiString, 20, 0}});
    rs.SetProp(83, Variant("ID"));
    Put(0, Variant(1), Variant(1));
    Put(1, Variant("a"), Variant("b"));
  }
  void TearDown() override {
    if (bufs.Old) rs.FreeRecBuf(bufs.Old);
    if (bufs.New) rs.FreeRecBuf(bufs.New);
    // Clearing the pointers allows a test to call this itself; the framework's later call then
    // frees just what a new Open allocated.
    bufs.Old = bufs.New = nullptr;
  }
  // The field is a zero-based index. A null value has to go through SetNull, separately for each
  // buffer.
  void Put(int field, const Variant& oldValue, const Variant& newValue) {
    TFieldDesc* f = rs.Fields->Items(field);
    if (VarIsNull(oldValue))
      rs.SetNull(f, bufs.Old, true);
    else
      rs.PutFieldAsVariant(f, bufs.Old, oldValue);
    if (VarIsNull(newValue))
      rs.SetNull(f, bufs.New, true);
    else
      rs.PutFieldAsVariant(f, bufs.New, newValue);
  }
  // Leaves the parameters of the generated statement in params, where the tests inspect them
  // afterwards. An index of -1 gives plain parameter names; see NamedMarkers for the effect of
  // others.
  std::string Gen(TStatementType type, bool modifiedOnly = false, int32_t index = -1) {
    std::string sql;
    gen.GenerateSQL(sql, params, type, modifiedOnly, index);
    return sql;
  }
  std::vector<std::string> Names() {
    std::vector<std::string> out;
    for (int32_t i = 0; i < params.Count(); ++i) out.push_back(params.Items(i).Name);
    return out;
  }
};

}  // namespace

TEST_F(GeneratorFixture, InsertUpdateDeleteGolden) {
  EXPECT_EQ(Gen(stInsert), "INSERT INTO emp\n  (ID, NAME)\nVALUES\n  (?, ?)");
  EXPECT_EQ(Names(), (std::vector<std::string>{"ID", "NAME"}));
  EXPECT_EQ(Gen(stUpdate), "UPDATE emp\nSET\n  ID = ?, NAME = ?\nWHERE\n  ID = ?");
  // ID is dropped from the SET list as unchanged but still identifies the row in the condition.
  EXPECT_EQ(Gen(stUpdate, true), "UPDATE emp\nSET\n  NAME = ?\nWHERE\n  ID = ?");
  EXPECT_EQ(Names(), (std::vector<std::string>{"NAME", "Old_ID"}));
  EXPECT_TRUE(params.Items(1).Old);
  // A parameter refers to the buffer its marker was written to, and StartPosition counts from 1
  // within that buffer, hence the subtraction below.
  EXPECT_EQ(params.Items(1).SB, &gen.ConditionSB);
  EXPECT_EQ(gen.ConditionSB.substr(static_cast<size_t>(params.Items(1).StartPosition - 1), 1), "?");
  EXPECT_EQ(Gen(stDelete), "DELETE FROM emp\nWHERE\n  ID = ?");
  EXPECT_EQ(Gen(stLock), "");
}

TEST_F(GeneratorFixture, NamedMarkers) {
  gen.UseUnnamedParams = false;
  EXPECT_EQ(Gen(stUpdate, true), "UPDATE emp\nSET\n  NAME = :NAME\nWHERE\n  ID = :Old_ID");
  // The index is put in front of the whole name, including the Old_ part: index 3 turns Old_ID
  // into P_3_Old_ID.
  EXPECT_EQ(Gen(stUpdate, true, 3), "UPDATE emp\nSET\n  NAME = :P_3_NAME\nWHERE\n  ID = :P_3_Old_ID");
  EXPECT_EQ(Names(), (std::vector<std::string>{"P_3_NAME", "P_3_Old_ID"}));
  EXPECT_EQ(Gen(stInsert, false, 2), "INSERT INTO emp\n  (ID, NAME)\nVALUES\n  (:P_2_ID, :P_2_NAME)");
}

TEST_F(GeneratorFixture, NullKeyAndNothingModified) {
  // Comparing with null by "=" matches no row in SQL, so a null key must become IS NULL, which
  // needs no parameter.
  Put(0, Variant::Null(), Variant::Null());
  EXPECT_EQ(Gen(stDelete), "DELETE FROM emp\nWHERE\n  ID IS NULL");
  EXPECT_EQ(params.Count(), 0);
  Put(1, Variant("same"), Variant("same"));
  // With no changed field there is nothing to set; the whole statement is empty and the condition
  // text goes with it.
  EXPECT_EQ(Gen(stUpdate, true), "");
  EXPECT_EQ(gen.ConditionSB, "");
}

// An insert with no values still yields a statement with empty lists, unlike an update with
// nothing modified.
TEST_F(GeneratorFixture, InsertModifiedOnlyWithNothingSet) {
  Put(0, Variant::Null(), Variant::Null());
  Put(1, Variant::Null(), Variant::Null());
  EXPECT_EQ(Gen(stInsert, true), "INSERT INTO emp\n  ()\nVALUES\n  ()");
}

TEST_F(GeneratorFixture, RefreshForms) {
  // The aliases carry the field index, _0 for ID and _1 for NAME, and ParamIndexFromName turns
  // them back into numbers.
  EXPECT_EQ(Gen(stRefresh), "SELECT ID AS _0, NAME AS _1 FROM emp\nWHERE\n  ID = ?");
  EXPECT_FALSE(params.Items(0).Old);
  EXPECT_TRUE(gen.RefreshSelectMade);
  EXPECT_EQ(Gen(stRefreshQuick), "SELECT id, name FROM emp\nWHERE ID = ? ");
  EXPECT_EQ(Gen(stRefreshCheckDeleted), "SELECT ID FROM emp ORDER BY ID");
  // With this property on, the refresh extends the user's own query instead of listing the fields
  // with aliases.
  rs.SetProp(30, Variant(true));
  EXPECT_EQ(Gen(stRefresh), "SELECT id, name FROM emp\nWHERE \n  ID = ? ");
  EXPECT_EQ(TNvSQLGenerator::ParamIndexFromName("_1"), 1);
}

TEST_F(GeneratorFixture, CheckDeletedKeepsWhere) {
  TearDown();
  Open("SELECT id, name FROM emp e WHERE id > 1", {{"ID", dtInt32, 0, 0}, {"NAME", dtAnsiString, 20, 0}});
  rs.SetProp(83, Variant("ID"));
  // The query's own condition is kept here, since the statement covers the whole result; the
  // refresh below replaces it with the key of one record.
  EXPECT_EQ(Gen(stRefreshCheckDeleted), "SELECT ID FROM emp e WHERE id > 1 ORDER BY ID");
  Put(0, Variant(1), Variant(1));
  EXPECT_EQ(Gen(stRefresh), "SELECT ID AS _0, NAME AS _1 FROM emp e\nWHERE\n  ID = ?");
}

TEST_F(GeneratorFixture, NoUpdatingTableGivesEmptyText) {
  // A dummy entry shows that the generator returns before touching the parameter list.
  params.Add(TNvParamInfo{});
  rs.UpdatingTableIndex = -1;
  for (TStatementType t : {stInsert, stUpdate, stDelete, stRefresh}) EXPECT_EQ(Gen(t), "");
  EXPECT_EQ(params.Count(), 1);  // untouched
}

TEST_F(GeneratorFixture, KeyFieldsNotFound) {
  TearDown();
  Open("SELECT b FROM docs", {{"B", dtBlob, 0, 0}});
  rs.SetProp(83, Variant(""));
  // The hook supplies no names either and the one field is a blob, so no key can be found.
  rs.OnGetKeyFieldNames = [](const std::string&) { return std::string(); };
  try {
    Gen(stDelete);
    // FAIL records the failure and returns from the test; it does not throw, so the handler below
    // cannot hide it.
    FAIL();
  } catch (const Exception& e) {
    EXPECT_STREQ(e.what(), "Key fields not found");
  }
  EXPECT_THROW(Gen(stRefresh), Exception);
  EXPECT_THROW(Gen(stQuery), Exception);
}

TEST_F(GeneratorFixture, BadStatementType) {
  try {
    Gen(stBatchUpdate);
    FAIL();
  } catch (const Exception& e) {
    EXPECT_STREQ(e.what(), "Bad statement type");
  }
}

TEST_F(GeneratorFixture, SelectBasedStatements) {
  std::string sql;
  gen.GenerateTableSQL(sql, "emp", " name ");
  EXPECT_EQ(sql, "SELECT * FROM emp\nORDER BY name\n");
  // Blank order fields count as none, so no ORDER BY is written.
  gen.GenerateTableSQL(sql, "emp", "   ");
  EXPECT_EQ(sql, "SELECT * FROM emp\n");
  // Changing the text after Open works because the service reads it through Current on each call.
  bufs.User = "SELECT * FROM T";
  gen.GenerateRecCountSQL(sql, true);
  EXPECT_EQ(sql, "SELECT COUNT(*) FROM (SELECT * FROM T)");
  EXPECT_EQ(Gen(stRecCount), "SELECT COUNT(*) FROM (SELECT * FROM T)");
  bufs.User.clear();
  try {
    gen.GenerateRecCountSQL(sql, true);
    FAIL();
  } catch (const Exception& e) {
    EXPECT_STREQ(e.what(), "No SQL statement provided");
  }
  gen.GenerateSelectValues(sql, "1, 2");
  EXPECT_EQ(sql, "SELECT 1, 2");
  gen.GenerateEmptyTableSQL(sql, "emp");
  EXPECT_EQ(sql, "DELETE FROM emp");
  // User is empty by now, yet the select is still produced, so this statement does not depend on
  // the user text.
  gen.GenerateEmptyResultSQL(sql);
  EXPECT_EQ(sql, "SELECT id, name FROM emp\nWHERE 1=0 ");
}

TEST_F(GeneratorFixture, NamesAreQuotedNeverRaw) {
  std::string sql;
  gen.GenerateTableSQL(sql, "my table", "");
  EXPECT_EQ(sql, "SELECT * FROM \"my table\"\n");
  // The name begins and ends with a quote but has a bare quote inside, so it is not accepted as
  // already quoted. It is wrapped whole and each inner quote is doubled, which makes three quotes
  // at the start and keeps the rest inside one identifier.
  gen.GenerateEmptyTableSQL(sql, "\"x\"; DROP TABLE t; --\"");
  EXPECT_EQ(sql, "DELETE FROM \"\"\"x\"\"; DROP TABLE t; --\"\"\"");
  // Now even plain names such as emp are quoted.
  rs.GetCommand()->SetProp(21, Variant(true));
  EXPECT_EQ(Gen(stDelete), "DELETE FROM \"emp\"\nWHERE\n  \"ID\" = ?");
}

TEST_F(GeneratorFixture, ParamNamesFromAwkwardFieldNames) {
  TearDown();
  Open("SELECT \"my col\", \"a-b\" FROM emp", {{"my col", dtInt32, 0, 0}, {"a-b", dtInt32, 0, 0}});
  // The key name is passed in quotes because it contains a character that a plain name may not
  // have.
  rs.SetProp(83, Variant("\"a-b\""));
  Put(0, Variant(1), Variant(2));
  Put(1, Variant(1), Variant(1));
  gen.UseUnnamedParams = false;
  // The base dialect accepts quoted parameter names.
  EXPECT_EQ(Gen(stUpdate, true), "UPDATE emp\nSET\n  \"my col\" = :\"my col\"\nWHERE\n  \"a-b\" = :\"Old_a-b\"");
}

namespace {
// Models a dialect without quoted parameter names. The two classes below pass it on: the record
// set creates the command, and the command creates this info.
class NoQuotedParamsInfo : public TSQLInfo {
 public:
  using TSQLInfo::TSQLInfo;
  bool QuotedParamNamesAllowed() const override { return false; }
};
class NoQuotedParamsCommand : public FakeCommand {
 public:
  std::unique_ptr<TSQLInfo> NewSQLInfo(const TSQLParserClass* p) const override {
    return std::make_unique<NoQuotedParamsInfo>(p);
  }
};
class NoQuotedParamsRecordSet : public TableRecordSet {
 public:
  std::unique_ptr<TKwCommand> CreateCommand() override { return std::make_unique<NoQuotedParamsCommand>(); }
};
}  // namespace

TEST(Generator, ParamNamesWithoutQuotedNames) {
  NoQuotedParamsRecordSet rs;
  rs.Columns = {{"my col", dtInt32, 0, 0}, {"a-b", dtInt32, 0, 0}, {"X", dtInt32, 0, 0}};
  rs.SetSQL("SELECT \"my col\", \"a-b\", x FROM emp");
  rs.Open();
  rs.SetProp(83, Variant("\"a-b\""));
  Buffers bufs;
  bufs.Old = rs.AllocRecBuf();
  bufs.New = rs.AllocRecBuf();
  rs.InitRecord(bufs.Old);
  rs.InitRecord(bufs.New);
  for (int i = 0; i < 3; ++i) {
    rs.PutFieldAsVariant(rs.Fields->Items(i), bufs.Old, Variant(1));
    // Index 1 is the key "a-b" and stays unchanged at 1; the other two fields go from 1 to 2 and
    // land in the SET list.
    rs.PutFieldAsVariant(rs.Fields->Items(i), bufs.New, Variant(i == 1 ? 1 : 2));
  }
  TestService::Current = &bufs;
  TNvSQLGenerator gen([] { return std::make_unique<TestService>(); });
  gen.SetRecordSet(&rs);
  gen.UseUnnamedParams = false;
  TNvParamsInfo params;
  std::string sql;
  gen.GenerateSQL(sql, params, stUpdate, true);
  // Blanks become "_"; a name that needs quotes is replaced by the field number.
  EXPECT_EQ(sql, "UPDATE emp\nSET\n  \"my col\" = :my_col, X = :X\nWHERE\n  \"a-b\" = :Old_2");
  // Allocated without the fixture, so freed by hand. EXPECT_EQ does not leave the test, so this
  // runs after a mismatch as well.
  rs.FreeRecBuf(bufs.Old);
  rs.FreeRecBuf(bufs.New);
}

// A name counts when it is an underscore followed by a number; a missing underscore, missing
// digits or other characters give -1.
TEST(GeneratorStatic, ParamIndexFromName) {
  EXPECT_EQ(TNvSQLGenerator::ParamIndexFromName("_12"), 12);
  EXPECT_EQ(TNvSQLGenerator::ParamIndexFromName("12"), -1);
  EXPECT_EQ(TNvSQLGenerator::ParamIndexFromName("_"), -1);
  EXPECT_EQ(TNvSQLGenerator::ParamIndexFromName("_x"), -1);
}
