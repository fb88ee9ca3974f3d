// The Oracle command against the test server in every mode: prepare, bind
// (scalars, arrays, PL/SQL tables, NULLs), execute with row counts and
// statement kinds, define and fetch, errors, ROWIDs and session set-up.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <thread>
#include <utility>
#include <vector>
#include <memory>

#include "OraModes.h"
#include "OraServerFixture.h"
#include "StandInOci.h"
#include "base/KwDateUtils.h"
#include "base/KwErrors.h"
#include "conversion/KwTimeStamp.h"
#include "conversion/KwTimeStampVariant.h"
#include "dataaccess/KwTransaction.h"
#include "oracle/OraCommand.h"
#include "oracle/OraConnection.h"
#include "oracle/OraHelpers.h"
#include "oracle/OraPropCodes.h"
#include "oracle/client/OraCall.h"

namespace kw::test {
namespace {

// The stand-in of OCI mode answers statements with the same Direct-mode
// functions.
bool StatementsAvailable(const OraMode&) {
  TOracleHome* home = OracleHomes().GetDirectHome();
  home->Load();
  TOCI8API* api = home->GetOCI8();
  return api && api->IsLinked(oci8::DirectStmtPrepare) && api->IsLinked(oci8::OCIStmtExecute);
}

class OraCommandTest : public OraServerTest {
 protected:
  void SetUp() override {
    OraServerTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    ApplyMode(GetParam(), connection_);
    if (!StatementsAvailable(GetParam())) GTEST_SKIP() << "Direct mode has no statement entry points yet";
    Open(connection_);
  }
  void TearDown() override {
    command_.reset();
    OraServerTest::TearDown();
  }

  // A table name of this test and mode (tests share one server).
  std::string Table(const std::string& stem) const {
    static int counter = 0;
    return "T" + std::to_string(++counter) + "_" + stem + "_" + GetParam().Name;
  }

  TOCICommand& NewCommand(const std::string& sql) {
    command_ = std::make_unique<TOCICommand>();
    command_->SetConnection(&connection_);
    command_->SetSQL(sql);
    return *command_;
  }

  TOraParamDesc* Param(TOCICommand& c, const char* name) {
    return static_cast<TOraParamDesc*>(c.Params.ParamByName(name));
  }

  // One integer column of a one-row query.
  int64_t QueryInt(const std::string& sql) {
    TOCICommand c;
    c.SetConnection(&connection_);
    c.SetSQL(sql);
    c.Prepare();
    c.BindParams();
    int32_t value = 0;
    sb2 indicator = -1;
    TOraColumnDefine column;
    column.DataType = dtInt32;
    column.Size = sizeof value;
    column.Position = 1;
    c.DefineField(column, &value, &indicator, nullptr, 0, 0, 0);
    EXPECT_EQ(c.Fetch(1, OCI_FETCH_NEXT, 0), 1u) << sql;
    c.FinishFetch();
    return indicator < 0 ? -1 : value;
  }

  std::unique_ptr<TOCICommand> command_;
};


TEST_P(OraCommandTest, DmlWithParametersCountsRows) {
  const std::string t = Table("dml");
  Run("CREATE TABLE " + t + " (id NUMBER(9), name VARCHAR2(20))");
  TOCICommand& ins = NewCommand("INSERT INTO " + t + " (id, name) VALUES (:id, :name)");
  ins.Prepare();
  EXPECT_EQ(ins.SQLFunctionCode, fcInsert);
  Param(ins, "id")->SetValue(Variant(7));
  Param(ins, "name")->SetValue(Variant("seven"));
  ins.Execute();
  EXPECT_EQ(ins.GetCursorState(), csExecuted) << "a prepared command stays prepared";
  Variant rows;
  ins.GetProp(prRowsProcessed, rows);
  EXPECT_EQ(VarToInt32(rows), 1);
  // Executed again on the same prepared statement with new values.
  Param(ins, "id")->SetValue(Variant(8));
  Param(ins, "name")->SetValue(Variant("eight"));
  ins.Execute();
  EXPECT_EQ(ins.RowsProcessed, 1u);
  TOCICommand& upd = NewCommand("UPDATE " + t + " SET name = 'x' WHERE id >= ?");
  EXPECT_EQ(upd.FinalSQL, "UPDATE " + t + " SET name = 'x' WHERE id >= :p1");
  Param(upd, "p1")->SetValue(Variant(7));
  upd.Execute();
  EXPECT_EQ(upd.RowsProcessed, 2u);
  EXPECT_EQ(upd.PreparedFunctionCode, fcUpdate);
  EXPECT_EQ(upd.GetCursorState(), csInactive) << "an unprepared command is unprepared again";
  EXPECT_EQ(QueryInt("SELECT COUNT(*) FROM " + t + " WHERE name = 'x'"), 2);
  TOCICommand& del = NewCommand("DELETE FROM " + t + " WHERE id = :id");
  Param(del, "id")->SetValue(Variant(8));
  del.Execute();
  EXPECT_EQ(del.PreparedFunctionCode, fcDelete);
  EXPECT_EQ(del.RowsProcessed, 1u);
}

TEST_P(OraCommandTest, PlsqlOutputParameters) {
  TOCICommand& c = NewCommand("BEGIN :r := :a + 1; :t := 'v' || :a; :n := NULL; END;");
  EXPECT_EQ(c.Params.Count(), 4);
  TOraParamDesc* r = Param(c, "r");
  r->SetParamType(pdOutput);
  r->SetDataType(dtInt32);
  Param(c, "a")->SetValue(Variant(41));
  TOraParamDesc* text = Param(c, "t");
  text->SetParamType(pdOutput);
  text->SetDataType(dtAnsiString);
  text->SetSize(20);
  TOraParamDesc* n = Param(c, "n");
  n->SetParamType(pdOutput);
  n->SetDataType(dtAnsiString);
  n->SetSize(5);
  c.Execute();
  EXPECT_EQ(c.PreparedFunctionCode, fcPlsql);
  EXPECT_EQ(VarToInt32(r->GetValue()), 42);
  EXPECT_EQ(VarToStr(text->GetValue()), "v41");
  EXPECT_TRUE(n->GetNull());
}

TEST_P(OraCommandTest, ArrayInsertOfManyRowsInOneCall) {
  const std::string t = Table("arr");
  Run("CREATE TABLE " + t + " (id NUMBER(9), name VARCHAR2(30))");
  TOCICommand& ins = NewCommand("INSERT INTO " + t + " (id, name) VALUES (:id, :name)");
  TOraParamDesc* id = Param(ins, "id");
  TOraParamDesc* name = Param(ins, "name");
  id->SetDataType(dtInt32);
  name->SetDataType(dtAnsiString);
  name->SetSize(5);
  id->SetValueCount(3);
  name->SetValueCount(3);
  for (int i = 0; i < 3; ++i) id->SetItemValue(i, Variant(i + 1));
  name->SetItemValue(0, Variant("one"));
  name->SetItemValue(1, Variant::Null());
  name->SetItemValue(2, Variant("three, which grows the size"));
  ins.ExecuteBatch(3, 0);
  EXPECT_EQ(ins.RowsAffected, 3);
  EXPECT_EQ(QueryInt("SELECT COUNT(*) FROM " + t), 3);
  EXPECT_EQ(QueryInt("SELECT COUNT(*) FROM " + t + " WHERE name IS NULL"), 1);
  EXPECT_EQ(QueryInt("SELECT id FROM " + t + " WHERE name = 'three, which grows the size'"), 3);
  // An array shorter than the iterations asked for.
  TOCICommand& shorter = NewCommand("INSERT INTO " + t + " (id) VALUES (:id)");
  TOraParamDesc* only = Param(shorter, "id");
  only->SetValueCount(3);
  for (int i = 0; i < 3; ++i) only->SetItemValue(i, Variant(i));
  try {
    shorter.ExecuteBatch(5, 0);
    FAIL() << "five iterations of three values";
  } catch (const Exception& e) {
    EXPECT_TRUE(std::string(e.Message()).find("id parameter must be array with length 5") != std::string::npos ||
                std::string(e.Message()) == "Invalid batch parameters count")
        << e.Message();
  }
}

TEST_P(OraCommandTest, ParameterWithoutADataType) {
  const std::string t = Table("nul");
  Run("CREATE TABLE " + t + " (v VARCHAR2(10))");
  TOCICommand& ins = NewCommand("INSERT INTO " + t + " (v) VALUES (:v)");
  Param(ins, "v")->SetNull(true);
  ins.Execute();
  EXPECT_EQ(QueryInt("SELECT COUNT(*) FROM " + t + " WHERE v IS NULL"), 1);
}

TEST_P(OraCommandTest, ErrorsCarryTheServerCodeAndTheCommandGoesOn) {
  TOCICommand& c = NewCommand("SELECT * FROM no_such_table_at_all");
  try {
    c.Execute();
    FAIL() << "no error";
  } catch (const EOraError& e) {
    EXPECT_EQ(e.ErrorCode(), 942);
    EXPECT_NE(e.Message().find("ORA-00942"), std::string::npos);
  }
  EXPECT_EQ(c.GetCursorState(), csInactive);
  EXPECT_EQ(connection_.LastErrorCode, 942u);
  EXPECT_EQ(QueryInt("SELECT 5 FROM DUAL"), 5);
}

TEST_P(OraCommandTest, FetchRowsIntoArraysWithStrides) {
  const std::string t = Table("fetch");
  Run("CREATE TABLE " + t + " (id NUMBER(9), name VARCHAR2(10))");
  TOCICommand& ins = NewCommand("INSERT INTO " + t + " (id, name) VALUES (:id, :name)");
  TOraParamDesc* id = Param(ins, "id");
  TOraParamDesc* name = Param(ins, "name");
  id->SetValueCount(10);
  name->SetValueCount(10);
  for (int i = 0; i < 10; ++i) {
    id->SetItemValue(i, Variant(i));
    name->SetItemValue(i, Variant("row" + std::to_string(i)));
  }
  ins.ExecuteBatch(10, 0);
  TOCICommand& q = NewCommand("SELECT id, name FROM " + t + " ORDER BY id");
  q.Prepare();
  q.BindParams();
  struct Row {
    int32_t id;
    char name[11];
  } rows[4];
  sb2 idInd[4], nameInd[4];
  ub2 nameLen[4];
  TOraColumnDefine c1, c2;
  c1.DataType = dtInt32;
  c1.Size = sizeof(int32_t);
  c1.Position = 1;
  c2.DataType = dtAnsiString;
  c2.Length = 10;
  c2.Position = 2;
  q.DefineField(c1, &rows[0].id, idInd, nullptr, sizeof(Row), sizeof(sb2), 0);
  q.DefineField(c2, rows[0].name, nameInd, nameLen, sizeof(Row), sizeof(sb2), sizeof(ub2));
  EXPECT_NE(c1.DefineHandle, nullptr);
  std::vector<std::string> names;
  uint32_t got;
  int calls = 0;
  while (q.GetCursorState() != csFetched && (got = q.Fetch(4, OCI_FETCH_NEXT, 0)) > 0) {
    ++calls;
    for (uint32_t i = 0; i < got; ++i) names.push_back(std::string(rows[i].name, nameLen[i]));
  }
  EXPECT_EQ(names.size(), 10u);
  EXPECT_EQ(names.front(), "row0");
  EXPECT_EQ(names.back(), "row9");
  EXPECT_EQ(q.RowsFetched, 10u);
  EXPECT_EQ(q.GetCursorState(), csFetched);
  EXPECT_EQ(calls, 3);
}

TEST_P(OraCommandTest, ReadsTheRowidOfTheLastRow) {
  const std::string t = Table("rid");
  Run("CREATE TABLE " + t + " (n NUMBER)");
  TOCICommand& ins = NewCommand("INSERT INTO " + t + " (n) VALUES (1)");
  ins.SetProp(prReadRowId, Variant(true));
  ins.Execute();
  EXPECT_FALSE(ins.LastRowId.empty());
}

TEST_P(OraCommandTest, ParseErrorOffsetInTheCallersText) {
  TOCICommand& c = NewCommand("SELECT\r\n1\r\nFROM DUAL WHERE ((");
  EXPECT_THROW(c.Execute(), EOraError);
  Variant offset;
  c.GetProp(prErrorOffset, offset);
  EXPECT_GE(VarToInt32(offset), 0);
}

TEST_P(OraCommandTest, SessionSettingsAndRoundTrips) {
  connection_.SetProp(prDateFormat, Variant("YYYY-MM-DD"));
  Variant v;
  connection_.GetProp(prDateFormat, v);
  EXPECT_EQ(VarToStr(v), "YYYY-MM-DD");
  EXPECT_TRUE(connection_.CheckIsValid());
}

// The command's time-out: a call that outlasts it is broken with the
// server's break exchange (ORA-01013) and the session answers the next
// call; calls that end in time are left alone.
TEST_P(OraCommandTest, ACommandTimeOutBreaksALongCall) {
  TOCICommand& c = NewCommand("BEGIN SELECT COUNT(*) INTO :n FROM DUAL CONNECT BY LEVEL <= 1000000000; END;");
  c.SetProp(prCommandTimeout, Variant(1));
  Param(c, "n")->SetParamType(pdOutput);
  Param(c, "n")->SetDataType(dtInt32);
  const auto start = std::chrono::steady_clock::now();
  try {
    c.Execute();
    FAIL() << "the long call was not broken";
  } catch (const EOraError& e) {
    EXPECT_EQ(e.ErrorCode(), 1013) << e.Message();
  }
  EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(), 30.0);
  EXPECT_EQ(connection_.TimeoutBreakCount(), 1);
  EXPECT_FALSE(c.Executing);
  TOCICommand& next = NewCommand("BEGIN SELECT COUNT(*) INTO :n FROM DUAL CONNECT BY LEVEL <= 10; END;");
  next.SetProp(prCommandTimeout, Variant(2));
  Param(next, "n")->SetParamType(pdOutput);
  Param(next, "n")->SetDataType(dtInt32);
  for (int i = 0; i < 3; ++i) {
    next.Execute();
    EXPECT_EQ(VarToInt32(Param(next, "n")->GetValue()), 10);
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(2500));
  EXPECT_EQ(connection_.TimeoutBreakCount(), 1) << "nothing broken after calls that ended in time";
  EXPECT_EQ(QueryInt("SELECT 5 FROM DUAL"), 5);
}

// The statement cache of OCI mode: the session begins with the cache, the
// service context gets its size, and a cached command prepares with
// OCIStmtPrepare2 and gives its statement back with OCIStmtRelease. An 8.0
// client has no cache (its commands prepare plainly); Direct mode refuses
// it.
TEST_P(OraCommandTest, TheStatementCache) {
  connection_.Disconnect();
  connection_.SetProp(prStatementCache, Variant(true));
  connection_.SetProp(prStatementCacheSize, Variant(7));
  ClearPreparedTexts(GetParam());
  connection_.Connect("");
  const std::string sql = "SELECT 3 FROM DUAL";
  if (GetParam().Direct) {
    TOCICommand& c = NewCommand(sql);
    c.SetProp(prStatementCache, Variant(true));
    try {
      c.Prepare();
      FAIL() << "Direct mode took a cached statement";
    } catch (const Exception& e) {
      EXPECT_EQ(e.Message(), "Statement cache is not supported in Direct mode");
    }
    EXPECT_EQ(c.GetCursorState(), csInactive);
    return;
  }
  const StandInCounts atLogon = StandInRecord(GetParam());
  for (int i = 0; i < 3; ++i) {
    TOCICommand& c = NewCommand(sql);
    c.SetProp(prStatementCache, Variant(true));
    c.Prepare();
    c.Unprepare();
  }
  command_.reset();
  const StandInCounts after = StandInRecord(GetParam());
  if (GetParam().ClientVersion < 9000) {
    EXPECT_EQ(after.prepare2Calls, 0);
    EXPECT_EQ(after.releaseCalls, 0);
    EXPECT_EQ(after.statementCacheSize, 0u);
    EXPECT_EQ(atLogon.lastSessionMode & OCI_STMT_CACHE, 0u);
    return;
  }
  EXPECT_NE(atLogon.lastSessionMode & OCI_STMT_CACHE, 0u);
  EXPECT_EQ(atLogon.statementCacheSize, 7u);
  EXPECT_EQ(after.prepare2Calls - atLogon.prepare2Calls, 3);
  EXPECT_EQ(after.releaseCalls - atLogon.releaseCalls, 3);
  // The size follows the option while connected.
  connection_.SetProp(prStatementCacheSize, Variant(11));
  EXPECT_EQ(StandInRecord(GetParam()).statementCacheSize, 11u);
}

// A block without binds runs on the server; Ping asks the server: it
// answers on a live session and fails on one the server has ended.
TEST_P(OraCommandTest, BlockWithoutBindsAndPing) {
  const std::string t = Table("blk");
  Run("CREATE TABLE " + t + " (a NUMBER)");
  Run("Begin Insert Into " + t + " Values (5); Insert Into " + t + " Values (6); End;");
  EXPECT_EQ(QueryInt("SELECT SUM(a) FROM " + t), 11);

  const int32_t pings = StandInRecord(GetParam()).pingCalls;
  connection_.Ping();
  const bool ociPing = GetParam().IsOCI() && connection_.ClientVersionNumber() >= 10200;
  EXPECT_EQ(StandInRecord(GetParam()).pingCalls - pings, ociPing ? 1 : 0);

  TOCIConnection victim;
  Open(victim);
  TOCICommand who;
  who.SetConnection(&victim);
  who.SetSQL("begin select sid, serial# into :sid, :serial from v$session; end;");
  for (const char* name : {"sid", "serial"}) {
    who.Params.ParamByName(name)->SetParamType(pdOutput);
    who.Params.ParamByName(name)->SetDataType(dtInt32);
  }
  who.Execute();
  victim.Ping();
  Run("ALTER SYSTEM KILL SESSION '" + VarToStr(who.Params.ParamByName("sid")->GetValue()) + "," +
      VarToStr(who.Params.ParamByName("serial")->GetValue()) + "'");
  try {
    victim.Ping();
    ADD_FAILURE() << "Ping answered on a killed session";
  } catch (const EOraError& e) {
    EXPECT_EQ(e.ErrorCode(), 28) << e.what();
  }
  who.SetConnection(nullptr);
  victim.Disconnect();
  connection_.Ping();
}

TEST_P(OraCommandTest, SchemaAndSessionUser) {
  auto sessionValue = [&](const char* name) {
    TOCICommand& c = NewCommand(std::string("BEGIN :x := SYS_CONTEXT ('USERENV', '") + name + "'); END;");
    TOraParamDesc* x = Param(c, "x");
    x->SetParamType(pdOutput);
    x->SetDataType(dtAnsiString);
    x->SetSize(30);
    c.Execute();
    return VarToStr(x->GetValue());
  };
  EXPECT_EQ(sessionValue("SESSION_USER"), "SCOTT");
  EXPECT_EQ(connection_.GetCurrentSchema(), "SCOTT");
  EXPECT_EQ(connection_.GetSessionUser(), "SCOTT");
  // Another schema: the server's current schema follows, the session user
  // stays.
  connection_.SetProp(prSchema, Variant("sys"));
  EXPECT_EQ(connection_.GetCurrentSchema(), "SYS");
  EXPECT_EQ(sessionValue("CURRENT_SCHEMA"), "SYS");
  EXPECT_EQ(connection_.GetSessionUser(), "SCOTT");
  try {
    connection_.SetProp(prSchema, Variant("NO_SUCH_SCHEMA; drop"));
    FAIL() << "switched to a schema that does not exist";
  } catch (const EOraError& e) {
    EXPECT_EQ(e.ErrorCode(), 1435);
    EXPECT_EQ(e.Message(), "Schema does not exist\n");
  }
  EXPECT_EQ(sessionValue("CURRENT_SCHEMA"), "SYS") << "a refused schema leaves the current one";
}

// The key columns of a table: its primary key in key order, else its
// first unique index, else none.
TEST_P(OraCommandTest, KeyListOfATable) {
  const std::string primary = Table("pk"), unique = Table("uk"), plain = Table("nokey");
  Run("CREATE TABLE " + primary + " (a NUMBER, b NUMBER, c NUMBER, PRIMARY KEY (c, a))");
  Run("CREATE TABLE " + unique + " (a NUMBER, b NUMBER, c NUMBER, CONSTRAINT " + unique + "_u UNIQUE (b, a))");
  Run("CREATE TABLE " + plain + " (a NUMBER)");
  EXPECT_EQ(connection_.GetKeyList(primary), "C;A");
  EXPECT_EQ(connection_.GetKeyList("scott." + primary), "C;A");
  EXPECT_EQ(connection_.GetKeyList(unique), "B;A");
  EXPECT_EQ(connection_.GetKeyList(plain), "");
  EXPECT_EQ(connection_.GetKeyList("no_such_table"), "");
  EXPECT_EQ(connection_.GetCurrentSchema(), "SCOTT");
}

// Every row of a cursor's one integer column, fetched through a command
// over the cursor.
std::vector<int32_t> FetchAllOf(TOCIConnection& connection, TOraCursor* cursor) {
  TOCICommand q;
  q.SetConnection(&connection);
  q.SetCursor(cursor);
  int32_t value = 0;
  sb2 indicator = 0;
  TOraColumnDefine column;
  column.DataType = dtInt32;
  column.Size = sizeof value;
  column.Position = 1;
  q.DefineField(column, &value, &indicator, nullptr, 0, 0, 0);
  std::vector<int32_t> rows;
  while (q.Fetch(1, OCI_FETCH_NEXT, 0) == 1) rows.push_back(value);
  return rows;
}

TEST_P(OraCommandTest, RefCursorOutOfPlsql) {
  TOCICommand& c = NewCommand("BEGIN OPEN :rc FOR SELECT LEVEL FROM DUAL CONNECT BY LEVEL <= 3; END;");
  auto* out = new TOraCursor();
  Param(c, "rc")->SetAsCursor(out);
  out->Release();
  c.Execute();
  EXPECT_EQ(FetchAllOf(connection_, Param(c, "rc")->GetAsCursor()), (std::vector<int32_t>{1, 2, 3}));
}

TEST_P(OraCommandTest, ImplicitResults) {
  TOCICommand& block = NewCommand(
      "DECLARE c1 SYS_REFCURSOR; c2 SYS_REFCURSOR; BEGIN "
      "OPEN c1 FOR SELECT 1 FROM DUAL; DBMS_SQL.RETURN_RESULT(c1); "
      "OPEN c2 FOR SELECT 2 FROM DUAL UNION ALL SELECT 3 FROM DUAL; DBMS_SQL.RETURN_RESULT(c2); "
      ":n := 2; END;");
  Param(block, "n")->SetParamType(pdOutput);
  Param(block, "n")->SetDataType(dtInt32);
  // The results belong to the statement: a command that was not prepared
  // releases its statement, and them, at the end of the execute.
  block.Prepare();
  block.Execute();
  EXPECT_EQ(VarToInt32(Param(block, "n")->GetValue()), 2);
  if (GetParam().IsOCI() && GetParam().ClientVersion < 12000) {
    EXPECT_TRUE(block.ImplicitResults.empty()) << "a client before 12.1 has no implicit results";
    return;
  }
  ASSERT_EQ(block.ImplicitResults.size(), 2u);
  EXPECT_EQ(FetchAllOf(connection_, block.ImplicitResults[0]), (std::vector<int32_t>{1}));
  EXPECT_EQ(FetchAllOf(connection_, block.ImplicitResults[1]), (std::vector<int32_t>{2, 3}));
}

TEST_P(OraCommandTest, PlsqlIndexByTables) {
  TOCICommand& c = NewCommand("begin :n := :a.count; :x := :a(2) + :a(3); end;");
  TOraParamDesc* n = Param(c, "n");
  n->SetParamType(pdOutput);
  n->SetDataType(dtInt32);
  TOraParamDesc* a = Param(c, "a");
  a->IsTable = true;
  a->SetParamType(pdInput);
  a->SetDataType(dtInt32);
  a->SetValueCount(3);
  for (int i = 0; i < 3; ++i) a->SetItemValue(i, Variant((i + 1) * 10));
  TOraParamDesc* x = Param(c, "x");
  x->SetParamType(pdOutput);
  x->SetDataType(dtInt32);
  c.Execute();
  EXPECT_EQ(VarToInt32(n->GetValue()), 3);
  EXPECT_EQ(VarToInt32(x->GetValue()), 50);
  EXPECT_EQ(a->TableLength, 3u);
}

TEST_P(OraCommandTest, LargeIntegersThroughNumbers) {
  const std::string t = Table("big");
  Run("CREATE TABLE " + t + " (n NUMBER(19))");
  TOCICommand& ins = NewCommand("INSERT INTO " + t + " (n) VALUES (:n)");
  const int64_t big = (int64_t{1} << 40) + 7;
  Param(ins, "n")->SetValue(Variant(big));
  EXPECT_EQ(Param(ins, "n")->GetDataType(), dtInt64);
  ins.Execute();
  TOCICommand& q = NewCommand("BEGIN SELECT n INTO :v FROM " + t + "; END;");
  TOraParamDesc* v = Param(q, "v");
  v->SetParamType(pdOutput);
  v->SetDataType(dtInt64);
  q.Execute();
  EXPECT_EQ(VarToInt64(v->GetValue()), big);
  // An array of them.
  TOCICommand& many = NewCommand("INSERT INTO " + t + " (n) VALUES (:n)");
  TOraParamDesc* m = Param(many, "n");
  m->SetDataType(dtInt64);
  m->SetValueCount(3);
  for (int i = 0; i < 3; ++i) m->SetItemValue(i, Variant(big + i + 1));
  many.ExecuteBatch(3, 0);
  EXPECT_EQ(QueryInt("SELECT COUNT(*) FROM " + t), 4);
}

TEST_P(OraCommandTest, WideStringsInEitherByteOrder) {
  const std::string t = Table("wide");
  Run("CREATE TABLE " + t + " (s VARCHAR2(20))");
  TOCICommand& ins = NewCommand("INSERT INTO " + t + " (s) VALUES (:s)");
  const std::u16string text = u"h\u00E9llo \u20AC";
  TOraParamDesc* p = Param(ins, "s");
  p->SetValue(Variant(text));
  EXPECT_EQ(p->GetDataType(), dtWideString);
  EXPECT_EQ(p->WideLittleEndian(), GetParam().Direct || GetParam().ClientVersion >= 12200);
  ins.Execute();
  TOCICommand& q = NewCommand("BEGIN SELECT s INTO :v FROM " + t + "; END;");
  TOraParamDesc* v = Param(q, "v");
  v->SetParamType(pdOutput);
  v->SetDataType(dtWideString);
  v->SetSize(20);
  q.Execute();
  EXPECT_EQ(VarToWideStr(v->GetValue()), text);
}

TEST_P(OraCommandTest, LongValuesGoInPieces) {
  const std::string t = Table("long");
  Run("CREATE TABLE " + t + " (id NUMBER(9), l LONG)");
  std::string value;
  for (int i = 0; i < 150000; ++i) value.push_back(static_cast<char>('a' + i % 26));
  TOCICommand& ins = NewCommand("INSERT INTO " + t + " (id, l) VALUES (1, :l)");
  TOraParamDesc* l = Param(ins, "l");
  l->SetParamType(pdInput);
  l->SetDataType(dtMemo);
  l->SetValue(Variant(value));
  ins.Execute();
  // The value comes back through a dynamic define in pieces.
  struct Pieces {
    std::string received;
    std::vector<char> chunk = std::vector<char>(4096);
    ub4 length = 0;
    sb2 indicator = 0;
    static sb4 Callback(void* context, void*, ub4, void** buffer, ub4** length, ub1*, void** indicator, ub2**) {
      auto* self = static_cast<Pieces*>(context);
      if (self->length > 0) self->received.append(self->chunk.data(), self->length);
      self->length = static_cast<ub4>(self->chunk.size());
      *buffer = self->chunk.data();
      *length = &self->length;
      *indicator = &self->indicator;
      return OCI_CONTINUE;
    }
  } pieces;
  TOCICommand& q = NewCommand("SELECT l FROM " + t);
  q.Prepare();
  q.InternalExecute(OCI_DEFAULT, 0);
  TOraColumnDefine column;
  column.DataType = dtMemo;
  column.Position = 1;
  q.DefineDynamic(column, &pieces, &Pieces::Callback, 0);
  EXPECT_EQ(q.Fetch(1, OCI_FETCH_NEXT, 0), 1u);
  pieces.received.append(pieces.chunk.data(), pieces.length);
  EXPECT_EQ(pieces.received.size(), value.size());
  EXPECT_EQ(pieces.received, value);
}

TEST_P(OraCommandTest, DatesAndTimeStamps) {
  const std::string t = Table("when");
  Run("CREATE TABLE " + t + " (d DATE, ts TIMESTAMP)");
  TOCICommand& ins = NewCommand("INSERT INTO " + t + " (d, ts) VALUES (:d, :ts)");
  const TDateTime when = EncodeDateTime(2024, 2, 29, 13, 14, 15, 0);
  Param(ins, "d")->SetValue(Variant::FromDate(when));
  TOraParamDesc* ts = Param(ins, "ts");
  ts->SetDataType(dtSQLTimeStamp);
  if (GetParam().IsOCI() && GetParam().ClientVersion < 9000) {
    // An 8.0 client has no time-stamp values.
    EXPECT_THROW(ts->SetValue(VarSQLTimeStampCreate(TSQLTimeStampImage{2024, 2, 29, 13, 14, 15, 250})), Exception);
    return;
  }
  ts->SetValue(VarSQLTimeStampCreate(TSQLTimeStampImage{2024, 2, 29, 13, 14, 15, 250}));
  ins.Execute();
  TOCICommand& q = NewCommand("BEGIN SELECT d, ts INTO :d, :ts FROM " + t + "; END;");
  TOraParamDesc* d = Param(q, "d");
  d->SetParamType(pdOutput);
  d->SetDataType(dtDateTime);
  TOraParamDesc* back = Param(q, "ts");
  back->SetParamType(pdOutput);
  back->SetDataType(dtSQLTimeStamp);
  q.Execute();
  EXPECT_DOUBLE_EQ(d->GetValue().VDate(), when);
  const TSQLTimeStampImage got = back->GetAsSQLTimeStamp(0);
  EXPECT_EQ(got.Year, 2024);
  EXPECT_EQ(got.Day, 29);
  EXPECT_EQ(got.Second, 15);
  EXPECT_EQ(got.Fractions, 250u);
}

// A date before year 1 goes to the server and comes back with its sign.
TEST_P(OraCommandTest, DatesBeforeYearOne) {
  const uint8_t bc[kOraDateSize] = {100, 56, 3, 15, 13, 1, 1};  // 44 BC, 12:00
  const TDateTime ides = OraDateToDateTime(bc);
  TOCICommand& c = NewCommand("BEGIN :y := EXTRACT(YEAR FROM :d); :back := :d; END;");
  Param(c, "d")->SetValue(Variant::FromDate(ides));
  Param(c, "y")->SetParamType(pdOutput);
  Param(c, "y")->SetDataType(dtInt32);
  Param(c, "back")->SetParamType(pdOutput);
  Param(c, "back")->SetDataType(dtDateTime);
  c.Execute();
  EXPECT_EQ(VarToInt32(Param(c, "y")->GetValue()), -44);
  uint8_t back[kOraDateSize];
  DateTimeToOraDate(Param(c, "back")->GetValue().VDate(), back);
  EXPECT_EQ(std::memcmp(back, bc, kOraDateSize), 0);
}

TEST_P(OraCommandTest, TheOci7CallStyle) {
  if (!GetParam().IsOCI()) GTEST_SKIP() << "the Direct home offers no OCI 7 interface";
  TOCIConnection c7;
  ApplyMode(GetParam(), c7);
  c7.SetProp(prUseOCI7, Variant(true));
  c7.SetProp(prUsername, Variant("scott"));
  c7.SetProp(prPassword, Variant("tiger"));
  c7.SetProp(prServer, Variant(server_->Address()));
  c7.Connect("");
  // The OCI 7 style reads the server's version from its product table.
  EXPECT_EQ(c7.GetServerVersionNumber(), connection_.GetServerVersionNumber());
  ASSERT_EQ(c7.CallStyle, kCallStyleOCI73);
  ASSERT_EQ(c7.StatementCallStyle, kCallStyleOCI73);
  const std::string t = Table("oci7");
  {
    TOCICommand create;
    create.SetConnection(&c7);
    create.SetSQL("CREATE TABLE " + t + " (id NUMBER(9), name VARCHAR2(10))");
    create.Execute();
  }
  // Null-terminated text bound and defined whole: a short value, one that
  // fills the column, one character.
  const std::pair<int, std::string> rows[] = {{5, "five"}, {10, "ten chars!"}, {1, "x"}};
  for (const auto& [rowId, rowName] : rows) {
    TOCICommand ins;
    ins.SetConnection(&c7);
    ins.SetSQL("INSERT INTO " + t + " (id, name) VALUES (:id, :name)");
    static_cast<TOraParamDesc*>(ins.Params.ParamByName("id"))->SetValue(Variant(rowId));
    static_cast<TOraParamDesc*>(ins.Params.ParamByName("name"))->SetValue(Variant(rowName));
    ins.Prepare();
    EXPECT_EQ(ins.SQLFunctionCode, fcInsert);
    ins.Execute();
    EXPECT_EQ(ins.RowsProcessed, 1u);
  }
  c7.GetInternalTransaction()->Commit();
  {
    // Text out of PL/SQL, and text in and out through one parameter.
    TOCICommand block;
    block.SetConnection(&c7);
    block.SetSQL("BEGIN SELECT name INTO :n FROM " + t + " WHERE id = 10; :io := :io || '!'; END;");
    auto* n = static_cast<TOraParamDesc*>(block.Params.ParamByName("n"));
    n->SetParamType(pdOutput);
    n->SetDataType(dtAnsiString);
    n->SetSize(10);
    auto* io = static_cast<TOraParamDesc*>(block.Params.ParamByName("io"));
    io->SetParamType(pdInputOutput);
    io->SetDataType(dtAnsiString);
    io->SetSize(8);
    io->SetValue(Variant("seven"));
    block.Execute();
    EXPECT_EQ(VarToStr(n->GetValue()), "ten chars!");
    EXPECT_EQ(VarToStr(io->GetValue()), "seven!");
  }
  TOCICommand q;
  q.SetConnection(&c7);
  q.SetSQL("SELECT id, name FROM " + t + " ORDER BY id");
  q.Prepare();
  q.InternalExecute(OCI_DEFAULT, 0);
  int32_t id = 0;
  char name[11] = {};
  sb2 idInd = -1, nameInd = -1;
  ub2 nameLen = 0;
  TOraColumnDefine c1, c2;
  c1.DataType = dtInt32;
  c1.Size = 4;
  c1.Position = 1;
  c2.DataType = dtAnsiString;
  c2.Length = 10;
  c2.Position = 2;
  q.DefineField(c1, &id, &idInd, nullptr, 0, 0, 0);
  q.DefineField(c2, name, &nameInd, &nameLen, 0, 0, 0);
  std::vector<std::pair<int, std::string>> fetched;
  while (q.Fetch(1, OCI_FETCH_NEXT, 0) == 1) {
    EXPECT_EQ(nameInd, 0);
    EXPECT_EQ(nameLen, std::strlen(name));
    fetched.emplace_back(id, name);
  }
  EXPECT_EQ(fetched, (std::vector<std::pair<int, std::string>>{{1, "x"}, {5, "five"}, {10, "ten chars!"}}));
  EXPECT_EQ(q.GetCursorState(), csFetched);
  TOCICommand bad;
  bad.SetConnection(&c7);
  bad.SetSQL("SELECT * FROM no_such_table_7");
  try {
    bad.Execute();
    FAIL() << "no error";
  } catch (const EOraError& e) {
    EXPECT_EQ(e.ErrorCode(), 942);
  }
}

INSTANTIATE_TEST_SUITE_P(Modes, OraCommandTest, ::testing::ValuesIn(AllModes()), ModeName);

}  // namespace
}  // namespace kw::test
