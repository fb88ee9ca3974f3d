/*
 * Tests the Oracle SQL generator and the detection of parameter types without a database. Fake
 * commands and record sets use the Oracle parser and field classes but take their columns from
 * lists in the tests. OraGenerator opens such a record set, hands its record buffers and texts to
 * the generator through a static pointer, and compares the generated SQL. ParamTypes sets a
 * statement on a command and lets the detector describe the table through a fake connection, which
 * counts the describes and can be told to fail.
 */
#include <gtest/gtest.h>

#include "../dataaccess/Fakes.h"
#include "memdata/MemData.Blob.h"
#include "oracle/OraDataTypeMap.h"
#include "oracle/OraFieldDesc.h"
#include "oracle/OraParser.h"
#include "oracle/OraSQLGenerator.h"
#include "oracle/OraSQLInfo.h"

namespace kw::test {
namespace {

// A command with Oracle's lexer and names, which knows property 1026 and
// takes every prepared statement for a query.
class OraFakeCommand : public fake::FakeCommand {
 public:
  const TSQLParserClass* GetParserClass() const override { return &OraParserClass(); }
  std::unique_ptr<TSQLInfo> NewSQLInfo(const TSQLParserClass* parserClass) const override {
    return std::make_unique<TOCISQLInfo>(parserClass);
  }
  // The type is set after the base call, so ctCursor is what remains whatever the base class does
  // with the text.
  void SetSQL(const std::string& value) override {
    fake::FakeCommand::SetSQL(value);
    CommandType = ctCursor;
  }
  // Answers property 1026 from the public flag, so a test can switch LOB handling between two
  // generator calls; other properties go to the base class.
  bool GetProp(int32_t prop, Variant& value) override {
    if (prop == 1026) {
      value = Variant(LobsAsParameters);
      return true;
    }
    return fake::FakeCommand::GetProp(prop, value);
  }
  bool LobsAsParameters = false;
};

struct OraColumn {
  std::string Name;
  TDataTypeCode Type;
  uint16_t Length;
  uint16_t SubType;
};

// A record set of Oracle fields whose describe gives Columns and the
// table of the statement.
class OraFakeRecordSet : public fake::FakeRecordSet {
 public:
  std::unique_ptr<TKwCommand> CreateCommand() override { return std::make_unique<OraFakeCommand>(); }
  TRecordSetClass GetRecordSetClass() const override { return OCIRecordSetClass(); }
  std::unique_ptr<TFieldDesc> NewFieldDesc() const override { return std::make_unique<TOCIFieldDesc>(); }
  // The cast is unchecked and relies on CreateCommand above, which makes the command of this
  // record set an OraFakeCommand.
  OraFakeCommand* OraCmd() { return static_cast<OraFakeCommand*>(GetCommand()); }
  // LOB values are blobs in these records.
  void CreateComplexField(void* recBuf, TFieldDesc* field) override {
    const TDataTypeCode t = field->DataType();
    if (t == dtOraBlobObj || t == dtOraClobObj || t == dtOraWideClobObj) {
      // The record slot holds the pointer to this blob, and FreeComplexField later gives up the
      // reference. The two methods must test the same three types, or a blob would leak or a
      // foreign value would be released as one.
      auto* blob = new TCompressedBlob(false);
      blob->SetCached();
      SetBlob(field, recBuf, blob);
      return;
    }
    fake::FakeRecordSet::CreateComplexField(recBuf, field);
  }
  void FreeComplexField(void* recBuf, TFieldDesc* field) override {
    const TDataTypeCode t = field->DataType();
    if (t == dtOraBlobObj || t == dtOraClobObj || t == dtOraWideClobObj) {
      uint8_t* slot = static_cast<uint8_t*>(recBuf) + field->Offset;
      void* object = nullptr;
      // The pointer is copied out and back with memcpy because a field offset inside the record
      // need not be aligned for a pointer. Writing null afterwards makes a second call on the same
      // slot harmless.
      std::memcpy(&object, slot, sizeof object);
      if (object) static_cast<TSharedObject*>(object)->Release();
      object = nullptr;
      std::memcpy(slot, &object, sizeof object);
      return;
    }
    fake::FakeRecordSet::FreeComplexField(recBuf, field);
  }

  // Takes the place of a describe on the server: each entry of OraColumns becomes a field,
  // numbered from 1, with its buffer size derived from type and length. OraColumns must therefore
  // be filled before the record set is opened.
  void InternalCreateFieldDescs() override {
    for (size_t i = 0; i < OraColumns.size(); ++i) {
      std::unique_ptr<TFieldDesc> f = NewFieldDesc();
      f->Name = OraColumns[i].Name;
      f->ActualName = OraColumns[i].Name;
      f->SetDataType(OraColumns[i].Type);
      f->SetSubDataType(OraColumns[i].SubType);
      f->Length = OraColumns[i].Length;
      f->Size = GetBufferSize(OraColumns[i].Type, OraColumns[i].Length);
      f->FieldNo = static_cast<uint16_t>(i + 1);
      Fields->Add(std::move(f));
    }
    TKwTablesInfo* tables = GetTablesInfo();
    tables->Clear();
    // The table comes from parsing the user's SQL, and each field is tied to the first table
    // found. A statement without a table leaves the fields without table information.
    GetCommand()->GetSQLInfo()->ParseTablesInfo(GetCommand()->UserSQL, *tables);
    for (int32_t i = 0; i < Fields->Count(); ++i)
      if (tables->Count() > 0) static_cast<TKwFieldDesc*>(Fields->Items(i))->TableInfo = tables->GetItem(0);
  }
  void ExecuteAndFetch(bool reexecute) override {
    fake::FakeRecordSet::ExecuteAndFetch(reexecute);
    // Runs after the base call, when the fields and the tables of the statement are known.
    ResolveUpdatingTable();
  }

  std::vector<OraColumn> OraColumns;
};

struct Texts {
  void* Old = nullptr;
  void* New = nullptr;
  std::string User;
  std::string Final;
};

// The generator creates its service through a factory without arguments, so the service finds the
// data of the running test through the static Current. It has to be set before a statement is
// generated, since the getters dereference it unchecked.
class TextService : public TSQLGeneratorService {
 public:
  static Texts* Current;
  void* GetOldRecBuf() override { return Current->Old; }
  void* GetNewRecBuf() override { return Current->New; }
  std::string GetUserSQL() override { return Current->User; }
  std::string GetFinalSQL() override { return Current->Final; }
  std::string GetFurtherText() override { return std::string(); }
};
Texts* TextService::Current = nullptr;

struct OraGenerator : ::testing::Test {
  // rs is declared before gen because the generator is given its address; members are destroyed in
  // reverse order, so the generator goes first.
  OraFakeRecordSet rs;
  Texts texts;
  TCustomOraSQLGenerator gen{[] { return std::make_unique<TextService>(); }};
  TNvParamsInfo params;

  void Open(const std::string& sql, std::vector<OraColumn> columns) {
    // The old buffers must be freed while the record set still has the fields they were laid out
    // for, hence before Close and the new columns. On the first call both pointers are null and
    // nothing happens.
    Release();
    rs.Close();
    rs.OraColumns = std::move(columns);
    rs.SetSQL(sql);
    rs.Open();
    texts.User = sql;
    texts.Final = rs.GetCommand()->FinalSQL;
    // Buffers are allocated only after Open, as their layout follows from the fields. InitRecord
    // comes before CreateComplexFields, which then puts the LOB objects into the prepared slots.
    texts.Old = rs.AllocRecBuf();
    texts.New = rs.AllocRecBuf();
    rs.InitRecord(texts.Old);
    rs.InitRecord(texts.New);
    rs.CreateComplexFields(texts.Old, true);
    rs.CreateComplexFields(texts.New, true);
    TextService::Current = &texts;
    gen.SetRecordSet(&rs);
  }
  void SetUp() override {
    Open("SELECT id, photo, notes FROM emp",
         {{"ID", dtInt32, 0, 0}, {"PHOTO", dtOraBlobObj, 0, 0}, {"NOTES", dtOraClobObj, 0, 0}});
    // Property 83 names the key field, which is why the WHERE clauses below read "ID = :Old_ID".
    // Old and new ID differ (1 and 2), so ID counts as modified.
    rs.SetProp(83, Variant("ID"));
    rs.PutFieldAsVariant(rs.Fields->Items(0), texts.Old, Variant(1));
    rs.PutFieldAsVariant(rs.Fields->Items(0), texts.New, Variant(2));
  }
  // Frees the objects inside a record before the record itself, since the buffer holds the only
  // pointers used to reach them. Resetting both pointers lets Open and TearDown call this
  // repeatedly.
  void Release() {
    for (void* buf : {texts.Old, texts.New})
      if (buf) {
        rs.FreeComplexFields(buf, true);
        rs.FreeRecBuf(buf);
      }
    texts.Old = texts.New = nullptr;
  }
  void TearDown() override { Release(); }
  std::string Gen(TStatementType type, bool modifiedOnly = false) {
    std::string sql;
    gen.GenerateSQL(sql, params, type, modifiedOnly);
    return sql;
  }
};

TEST_F(OraGenerator, LobColumnsAreWrittenThroughReturning) {
  // The row is first written with empty LOBs, and RETURNING then hands back their locators, into
  // which the data goes. The LOB parameters thus stand in the INTO list and not in VALUES.
  EXPECT_EQ(Gen(stInsert),
            "INSERT INTO EMP\n  (ID, PHOTO, NOTES)\nVALUES\n  (:ID, EMPTY_BLOB(), EMPTY_CLOB())"
            "\r\nRETURNING\r\n  PHOTO, NOTES\r\nINTO\r\n  :PHOTO, :NOTES");
  ASSERT_EQ(params.Count(), 3);
  EXPECT_EQ(params.Items(1).Name, "PHOTO");
  EXPECT_EQ(params.Items(1).ParamType, pdInput);  // a LOB locator goes in
  EXPECT_EQ(params.Items(2).SB, &gen.FooterSB);
  // StartPosition counts from 1 within the text that SB points to, here the footer, so 1 is
  // subtracted for substr. The length 6 is that of ":NOTES".
  EXPECT_EQ(gen.FooterSB.substr(static_cast<size_t>(params.Items(2).StartPosition - 1), 6), ":NOTES");
  EXPECT_EQ(Gen(stUpdate),
            "UPDATE EMP\nSET\n  ID = :ID, PHOTO=EMPTY_BLOB(), NOTES=EMPTY_CLOB()\nWHERE\n  ID = :Old_ID"
            "\r\nRETURNING\r\n  PHOTO, NOTES\r\nINTO\r\n  :PHOTO, :NOTES");
  // Property 1026 on: LOB columns are ordinary parameters.
  rs.OraCmd()->LobsAsParameters = true;
  EXPECT_EQ(Gen(stInsert), "INSERT INTO EMP\n  (ID, PHOTO, NOTES)\nVALUES\n  (:ID, :PHOTO, :NOTES)");
  EXPECT_EQ(Gen(stUpdate), "UPDATE EMP\nSET\n  ID = :ID, PHOTO = :PHOTO, NOTES = :NOTES\nWHERE\n  ID = :Old_ID");
}

TEST_F(OraGenerator, ModifiedOnlyUpdateOfANullLob) {
  // PHOTO becomes null in the new record only, and NOTES is left alone. The SET list is still
  // expected to hold just ID; the text is cut at WHERE, so what follows is not checked here.
  rs.SetNull(rs.Fields->Items(1), texts.New, true);
  const std::string sql = Gen(stUpdate, true);
  EXPECT_EQ(sql.substr(0, sql.find("\nWHERE")), "UPDATE EMP\nSET\n  ID = :ID");
}

TEST_F(OraGenerator, LockStatement) {
  // The columns get aliases numbered from 0 in field order, and the row is found by the old key
  // value.
  EXPECT_EQ(Gen(stLock),
            "SELECT ID AS \"_0\", PHOTO AS \"_1\", NOTES AS \"_2\" FROM EMP\r\nWHERE\r\n  ID = :Old_ID"
            "\r\nFOR UPDATE NOWAIT");
}

TEST_F(OraGenerator, ParameterNamesAreShort) {
  // A name of 35 characters exceeds the limit of 30 checked below, so the parameter cannot simply
  // take over the column name. It is item 1, because ID comes first.
  const std::string longName(35, 'C');
  Open("SELECT id, " + longName + " FROM emp", {{"ID", dtInt32, 0, 0}, {longName, dtAnsiString, 10, 0}});
  rs.SetProp(83, Variant("ID"));
  Gen(stInsert);
  ASSERT_EQ(params.Count(), 2);
  EXPECT_LE(params.Items(1).Name.size(), 30u);
}

TEST_F(OraGenerator, SelectBasedStatements) {
  std::string sql;
  texts.User = "select a, b from emp where x = 1 order by a for update of a nowait";
  // With true the user's text is counted, with false the final text. The outer ORDER BY and FOR
  // UPDATE are cut off, since neither affects the number of rows and a locking clause is not
  // allowed in a subquery.
  gen.GenerateRecCountSQL(sql, true);
  EXPECT_EQ(sql, "SELECT Count(*) FROM (\rselect a, b from emp where x = 1\r)");
  texts.Final = "select (select max(y) from t for update) z from dual order by 1";
  gen.GenerateRecCountSQL(sql, false);
  EXPECT_EQ(sql.find("order by"), std::string::npos);
  EXPECT_NE(sql.find("for update"), std::string::npos);  // inside parentheses it stays
  gen.GenerateSelectValues(sql, "SYSDATE, USER");
  EXPECT_EQ(sql, "SELECT SYSDATE, USER FROM SYS.Dual");
  gen.GenerateEmptyTableSQL(sql, "scott.emp");
  EXPECT_EQ(sql, "TRUNCATE TABLE SCOTT.EMP");
  gen.GenerateEmptyTableSQL(sql, "emp; drop table x");
  // A name that is no identifier stays one quoted identifier.
  EXPECT_EQ(sql, "TRUNCATE TABLE \"EMP; DROP TABLE X\"");
  rs.SmartFetchText = "select 1 from dual";
  gen.GenerateEmptyResultSQL(sql);
  EXPECT_EQ(sql, "select 1 from dual");
}

TEST_F(OraGenerator, TableStatement) {
  std::string sql;
  // The row id is selected when it is the key itself or when no key is given. With EMPNO as key it
  // is left out, and Option30 leaves it out even without a key.
  rs.KeyFields = "ROWID";
  gen.GenerateTableSQL(sql, "emp", "");
  EXPECT_EQ(sql, "SELECT T.RowId, T.*\r\nFROM EMP T\r\n");
  rs.KeyFields = "";
  // Order fields arrive separated by semicolons and leave separated by commas. They keep their
  // case, whereas the table name is raised to upper case.
  gen.GenerateTableSQL(sql, "scott.emp", "ename;sal");
  EXPECT_EQ(sql, "SELECT T.RowId, T.*\r\nFROM SCOTT.EMP T\r\nORDER BY ename,sal\r\n");
  rs.KeyFields = "EMPNO";
  gen.GenerateTableSQL(sql, "emp", "");
  EXPECT_EQ(sql, "SELECT T.*\r\nFROM EMP T\r\n");
  rs.KeyFields = "";
  rs.Option30 = true;
  gen.GenerateTableSQL(sql, "emp", "");
  EXPECT_EQ(sql, "SELECT T.*\r\nFROM EMP T\r\n");
}

// ---------------------------------------------------------------- parameter types

// A connection whose record sets describe the table EMP.
class EmpConnection : public fake::FakeConnection {
 public:
  // Each record set requested counts as one describe, so the tests can tell whether the detector
  // reused an earlier result.
  std::unique_ptr<TKwRecordSet> NewRecordSet() override {
    ++Describes;
    LastQuery.clear();
    auto rs = std::make_unique<DescribingRecordSet>(this);
    return rs;
  }
  std::unique_ptr<TKwCommand> NewCommand() override { return std::make_unique<OraFakeCommand>(); }

  class DescribingRecordSet : public OraFakeRecordSet {
   public:
    explicit DescribingRecordSet(EmpConnection* owner) : owner_(owner) {}
    void InternalCreateFieldDescs() override {
      // The query is recorded before the failure is raised, so LastQuery is set even for a
      // describe that fails.
      owner_->LastQuery = GetCommand()->UserSQL;
      if (owner_->Fail) throw Exception("ORA-00942: table or view does not exist");
      const std::vector<OraColumn> emp = {{"EMPNO", dtInt32, 0, 0},
                                          {"ENAME", dtAnsiString, 10, 0},
                                          {"NOTES", dtOraClobObj, 0, 0},
                                          {"NNAME", dtWideString, 10, dtOraWideNVarChar},
                                          {"SAL", dtDouble, 0, 0}};
      const std::string sql = owner_->LastQuery;
      // "select " is 7 characters long. For "select EMPNO,ENAME from EMP" the " from " is found at
      // 18, so 18 - 7 = 11 characters remain: "EMPNO,ENAME".
      const std::string list = sql.substr(7, sql.find(" from ") - 7);
      // Commas around both the list and the name make sure that whole names match, so SAL is not
      // found inside a longer name. The fields come out in table order, not in list order.
      for (const OraColumn& c : emp)
        if (list == "*" || ("," + list + ",").find("," + c.Name + ",") != std::string::npos) OraColumns.push_back(c);
      OraFakeRecordSet::InternalCreateFieldDescs();
    }

   private:
    // Not owned; the connection has to outlive the record sets it hands out.
    EmpConnection* owner_;
  };

  std::string LastQuery;
  int Describes = 0;
  bool Fail = false;
};

struct ParamTypes : ::testing::Test {
  // Must stay ahead of command, whose initializer already calls the connection.
  EmpConnection connection;
  std::unique_ptr<TKwCommand> command = connection.CreateCommand();
  TOraParamDataTypeDetector detector;

  std::pair<TDataTypeCode, uint16_t> Type(const std::string& param) {
    // 999 serves as a marker: if the detector decides nothing, both values come back untouched and
    // equal kUnchanged.
    TDataTypeCode t = 999;
    uint16_t sub = 999;
    detector.DetectParamDataType(*command, param, t, sub);
    return {t, sub};
  }
  void Sql(const std::string& text) {
    command->SetSQL(text);
    // Makes the detector forget the previous statement, whose items it would otherwise go on
    // using.
    detector.Reset();
  }
};

using TypePair = std::pair<TDataTypeCode, uint16_t>;
const TypePair kUnchanged{999, 999};

TEST_F(ParamTypes, InsertWithColumns) {
  Sql("insert into emp (empno, ename, notes, nname) values (:e, :n, :c, upper(:w))");
  EXPECT_EQ(Type("n"), TypePair(dtAnsiString, 0));
  EXPECT_EQ(Type("c"), TypePair(dtOraClobObj, 0));
  EXPECT_EQ(Type("e"), kUnchanged);  // a number column gives no type
  EXPECT_EQ(Type("w"), kUnchanged);  // the value does not begin with ':'
  EXPECT_EQ(connection.LastQuery, "select EMPNO,ENAME,NOTES,NNAME from EMP");
  // Four parameters were asked for, but the table is described once: the first call resolves the
  // whole statement and later calls read the stored items.
  EXPECT_EQ(connection.Describes, 1);
}

TEST_F(ParamTypes, InsertWithoutColumnsMapsByPosition) {
  // Without a column list the values pair up with the table's columns in order: :b meets ENAME, :d
  // meets NNAME and :a the number EMPNO. SAL has no value and is simply left over.
  Sql("insert into emp values (:a, :b, :c, :d)");
  EXPECT_EQ(Type("b"), TypePair(dtAnsiString, 0));
  EXPECT_EQ(Type("d"), TypePair(dtWideString, dtOraWideNVarChar));
  EXPECT_EQ(Type("a"), kUnchanged);
  EXPECT_EQ(connection.LastQuery, "select * from EMP");
}

TEST_F(ParamTypes, Update) {
  // Three ways to get no type: :s belongs to a number column, :n sits inside a function call, and
  // :k appears only in the WHERE clause.
  Sql("update emp e set sal = :s, notes = :c, ename = nvl(:n, 'x') where empno = :k");
  EXPECT_EQ(Type("c"), TypePair(dtOraClobObj, 0));
  EXPECT_EQ(Type("s"), kUnchanged);
  EXPECT_EQ(Type("n"), kUnchanged);
  EXPECT_EQ(Type("k"), kUnchanged);
}

TEST_F(ParamTypes, OnlyInsertsAndUpdatesAndFailuresLeaveTypes) {
  Sql("select * from emp where ename = :n");
  EXPECT_EQ(Type("n"), kUnchanged);
  // Another kind of statement is rejected before the table is described, so no query is spent on
  // it.
  EXPECT_EQ(connection.Describes, 0);
  connection.Fail = true;
  Sql("insert into emp (ename) values (:n)");
  // The exception from the describe must not leave the detector; an unknown type is the whole
  // effect.
  EXPECT_EQ(Type("n"), kUnchanged);
  // Turned off again so that the next result comes from the malformed column list and not from a
  // failing describe.
  connection.Fail = false;
  Sql("insert into emp (ename, 42) values (:n)");
  EXPECT_EQ(Type("n"), kUnchanged);
}

TEST_F(ParamTypes, ResetParsesTheNextStatement) {
  Sql("insert into emp (ename) values (:p)");
  EXPECT_EQ(Type("p"), TypePair(dtAnsiString, 0));
  // Without Reset the first statement's items stay.
  command->SetSQL("insert into emp (notes) values (:p)");
  // Both statements use the name p, so the stale answer is visible: ENAME's type is returned
  // although the command now writes NOTES.
  EXPECT_EQ(Type("p"), TypePair(dtAnsiString, 0));
  detector.Reset();
  EXPECT_EQ(Type("p"), TypePair(dtOraClobObj, 0));
  // One describe for each parsed statement; the call made before Reset added none.
  EXPECT_EQ(connection.Describes, 2);
}

}  // namespace
}  // namespace kw::test
