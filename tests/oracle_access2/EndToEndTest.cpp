// The Oracle record set and transactions against the project's test server
// in every mode: Direct, and OCI through the forwarding stand-in of each
// client level. A statement the test server does not know skips its case
// with the reason.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "OraModes.h"
#include "OraTestServer.h"
#include "base/KwErrors.h"
#include "dataaccess/KwPropCodes.h"
#include "oracle/OraConnection.h"
#include "oracle/OraDataTypeMap.h"
#include "oracle/OraParamDesc.h"
#include "oracle/OraPropCodes.h"
#include "oracle/OraRecordSet.h"
#include "oracle/OraSQLGenerator.h"
#include "oracle/OraTransaction.h"
#include "oracle/OraValueInterval.h"
#include "oracle/OraValueNumber.h"
#include "oracle/OraValueTimeStamp.h"
#include "oracle/direct/OraNetEntries.h"

namespace kw::test {
namespace {

class EndToEndTest : public ::testing::TestWithParam<OraMode> {
 protected:
  void SetUp() override {
    KW_NEED_TEST_SERVER(server_.Running());
    connection = Connect();
  }
  void TearDown() override {
    recordSets_.clear();
    others_.clear();
    connection.reset();
    const OraHandleReport left = LeftOverHandles(GetParam());
    EXPECT_EQ(left.Handles + left.Descriptors + left.Sessions + left.Attachments, 0) << left.Text();
  }

  // A second session; it lives until the record sets over it are gone.
  TOCIConnection* Other() {
    others_.push_back(Connect());
    return others_.back().get();
  }

  std::unique_ptr<TOCIConnection> Connect() {
    auto c = std::make_unique<TOCIConnection>();
    ApplyMode(GetParam(), *c);
    c->SetProp(prUsername, Variant(std::string("scott")));
    c->SetProp(prPassword, Variant(std::string("tiger")));
    c->SetProp(prServer, Variant(server_.Address()));
    c->Connect(std::string());
    return c;
  }
  // Runs a statement; a statement the test server does not know skips the
  // case.
  void Run(TOCIConnection* c, const std::string& sql) {
    std::unique_ptr<TKwCommand> command = c->GetInternalCommand();
    try {
      command->ClearParams();
      command->SetSQL(sql);
      command->Execute();
    } catch (...) {
      c->ReleaseInternalCommand(command);
      throw;
    }
    c->ReleaseInternalCommand(command);
  }
  TOCIRecordSet* Open(TOCIConnection* c, const std::string& sql, int32_t fetchRows = 25) {
    auto rs = std::make_unique<TOCIRecordSet>();
    rs->SetConnection(c);
    rs->SetSQL(sql);
    rs->SetProp(prFetchRows, Variant(fetchRows));
    rs->SetProp(prFetchAll, Variant(true));
    rs->Open();
    recordSets_.push_back(std::move(rs));
    return recordSets_.back().get();
  }
  // The record set's parameter name as a REF CURSOR output.
  static void BindCursorOutput(TOCIRecordSet& rs, const char* name) {
    auto* c = static_cast<TOraParamDesc*>(rs.GetCommand()->Params.ParamByName(name));
    c->SetParamType(pdOutput);
    c->SetDataType(dtCursor);
    auto* cursor = new TOraCursor();
    c->SetAsCursor(cursor);
    cursor->Release();
  }
  static std::vector<std::vector<std::string>> Rows(TOCIRecordSet* rs) {
    std::vector<std::vector<std::string>> rows;
    rs->SetToBegin();
    void* buf = rs->AllocRecBuf();
    for (;;) {
      rs->GetNextRecord(buf);
      if (rs->GetEOF()) break;
      std::vector<std::string> row;
      for (int32_t i = 0; i < rs->Fields->Count(); ++i) {
        Variant v;
        rs->GetFieldAsVariant(rs->Fields->Items(i), buf, v);
        row.push_back(VarIsNull(v) || VarIsEmpty(v) ? std::string("<null>") : VarToStr(v));
      }
      rows.push_back(row);
    }
    rs->FreeRecBuf(buf);
    return rows;
  }

  OraTestServer server_;
  std::unique_ptr<TOCIConnection> connection;

 private:
  std::vector<std::unique_ptr<TOCIRecordSet>> recordSets_;
  std::vector<std::unique_ptr<TOCIConnection>> others_;
};

TEST_P(EndToEndTest, FetchAllWithBlockSizes) {
  Run(connection.get(), "CREATE TABLE rs_big (id NUMBER(9), name VARCHAR2(30), code CHAR(6), amount NUMBER(12,2))");
  std::string insert = "INSERT INTO rs_big SELECT LEVEL, 'name ' || LEVEL, 'c' || MOD(LEVEL, 10), LEVEL / 4 "
                       "FROM DUAL CONNECT BY LEVEL <= 2500";
  Run(connection.get(), insert);
  for (int32_t fetchRows : {1, 25, 600, 1000}) {
    TOCIRecordSet* rs = Open(connection.get(), "SELECT id, name, code, amount FROM rs_big ORDER BY id", fetchRows);
    EXPECT_EQ(rs->GetRecordCount(), 2500) << fetchRows;
    EXPECT_EQ(rs->FetchRows, fetchRows);
    auto rows = Rows(rs);
    ASSERT_EQ(rows.size(), 2500u);
    EXPECT_EQ(rows[0], (std::vector<std::string>{"1", "name 1", "c1    ", "0.25"}));
    EXPECT_EQ(rows[2499][0], "2500");
  }
  // CHAR values lose their trailing blanks when asked to.
  auto rs = std::make_unique<TOCIRecordSet>();
  rs->SetConnection(connection.get());
  rs->SetSQL("SELECT code FROM rs_big WHERE id = 3");
  rs->SetTrimFixedChar(true);
  rs->SetProp(prFetchAll, Variant(true));
  rs->Open();
  EXPECT_EQ(Rows(rs.get())[0][0], "c3");
}

// One record set over one statement after another (each its own statement
// handle, text columns where the last had none or others): every result's
// values come back whole.
TEST_P(EndToEndTest, OneRecordSetOverStatementsOneAfterAnother) {
  Run(connection.get(), "CREATE TABLE rs_turns (id NUMBER(9), name VARCHAR2(40), code VARCHAR2(300))");
  Run(connection.get(), "INSERT INTO rs_turns SELECT LEVEL, 'name ' || LEVEL, RPAD('c', 200 + LEVEL, 'x') "
                        "FROM DUAL CONNECT BY LEVEL <= 30");
  auto rs = std::make_unique<TOCIRecordSet>();
  rs->SetConnection(connection.get());
  rs->SetProp(prFetchRows, Variant(8));
  rs->SetProp(prFetchAll, Variant(true));
  const std::string code1 = "c" + std::string(200, 'x');
  const std::string code30 = "c" + std::string(229, 'x');
  const struct {
    const char* sql;
    std::vector<std::string> first, last;
  } cases[] = {
      {"SELECT id FROM rs_turns ORDER BY id", {"1"}, {"30"}},
      {"SELECT name, id FROM rs_turns ORDER BY id", {"name 1", "1"}, {"name 30", "30"}},
      {"SELECT id, code, name FROM rs_turns ORDER BY id", {"1", code1, "name 1"}, {"30", code30, "name 30"}},
      {"SELECT name FROM rs_turns ORDER BY id", {"name 1"}, {"name 30"}},
  };
  for (int turn = 0; turn < 2; ++turn)
    for (const auto& c : cases) {
      SCOPED_TRACE(c.sql);
      rs->Close();
      rs->SetSQL(c.sql);
      rs->Open();
      auto rows = Rows(rs.get());
      ASSERT_EQ(rows.size(), 30u);
      EXPECT_EQ(rows[0], c.first);
      EXPECT_EQ(rows[29], c.last);
    }
  rs->Close();
}

TEST_P(EndToEndTest, LongValueOf200000Bytes) {
  Run(connection.get(), "CREATE TABLE rs_long (id NUMBER, txt LONG)");
  std::string text(200000, 'x');
  for (size_t i = 0; i < text.size(); i += 1000) text[i] = static_cast<char>('a' + (i / 1000) % 26);
  auto command = connection->GetInternalCommand();
  command->ClearParams();
  command->SetSQL("INSERT INTO rs_long VALUES (1, :txt)");
  TParamDesc* p = command->Params.Items(0);
  p->SetDataType(dtMemo);
  p->SetParamType(pdInput);
  p->SetValue(Variant(text));
  command->Execute();
  command->ClearParams();
  connection->ReleaseInternalCommand(command);
  TOCIRecordSet* rs = Open(connection.get(), "SELECT id, txt FROM rs_long");
  auto rows = Rows(rs);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0][1].size(), 200000u);
  EXPECT_EQ(rows[0][1], text);
}

// Changes of a session are seen by another one only after the commit; a
// rollback undoes them.
TEST_P(EndToEndTest, CommitAndRollbackAcrossTwoSessions) {
  Run(connection.get(), "CREATE TABLE rs_tx (id NUMBER)");
  TOCIConnection* other = Other();
  connection->SetProp(prAutoCommit, Variant(false));
  TKwTransaction* t = connection->GetInternalTransaction();
  Run(connection.get(), "INSERT INTO rs_tx VALUES (1)");
  EXPECT_EQ(Rows(Open(other, "SELECT COUNT(*) FROM rs_tx"))[0][0], "0");
  t->Commit();
  EXPECT_EQ(Rows(Open(other, "SELECT COUNT(*) FROM rs_tx"))[0][0], "1");
  Run(connection.get(), "INSERT INTO rs_tx VALUES (2)");
  t->Rollback();
  EXPECT_EQ(Rows(Open(connection.get(), "SELECT COUNT(*) FROM rs_tx"))[0][0], "1");
  EXPECT_EQ(Rows(Open(other, "SELECT COUNT(*) FROM rs_tx"))[0][0], "1");
}

// A rollback to a savepoint undoes only what came after it.
TEST_P(EndToEndTest, RollbackToSavepoint) {
  Run(connection.get(), "CREATE TABLE rs_sp (id NUMBER)");
  connection->SetProp(prAutoCommit, Variant(false));
  Run(connection.get(), "INSERT INTO rs_sp VALUES (1)");
  TOCITransaction local;
  local.AddConnection(connection.get());
  local.Savepoint("sp1");
  Run(connection.get(), "INSERT INTO rs_sp VALUES (2)");
  local.RollbackToSavepoint("sp1");
  connection->GetInternalTransaction()->Commit();
  EXPECT_EQ(Rows(Open(Other(), "SELECT id FROM rs_sp")), (std::vector<std::vector<std::string>>{{"1"}}));
}

// A local transaction: one opened by plain SQL is found on the server by
// its local transaction id; one started by the object is known by the id
// it creates, and its work is seen by another session after the commit.
TEST_P(EndToEndTest, LocalTransactions) {
  Run(connection.get(), "CREATE TABLE rs_local (id NUMBER)");
  connection->GetInternalTransaction()->Commit();
  connection->SetProp(prAutoCommit, Variant(false));
  TOCIConnection* other = Other();
  TOCITransaction t;
  t.AddConnection(connection.get());
  // Plain SQL opens a transaction; the object finds it on the server. The
  // test server reports one at the first call of the package in a session
  // (its own set-up there); asked again it answers for the session.
  if (t.GetInTransaction(true)) EXPECT_FALSE(t.GetInTransaction(true));
  Run(connection.get(), "INSERT INTO rs_local VALUES (1)");
  EXPECT_TRUE(t.GetInTransaction(true));
  EXPECT_FALSE(t.LocalTransactionId.empty());
  t.Rollback();
  EXPECT_FALSE(t.GetActive());
  EXPECT_EQ(Rows(Open(other, "SELECT COUNT(*) FROM rs_local"))[0][0], "0");
  t.StartTransaction();
  EXPECT_TRUE(t.GetActive());
  EXPECT_FALSE(t.LocalTransactionId.empty());
  Run(connection.get(), "INSERT INTO rs_local VALUES (2)");
  EXPECT_TRUE(t.GetInTransaction(false));
  EXPECT_EQ(Rows(Open(other, "SELECT COUNT(*) FROM rs_local"))[0][0], "0");
  t.Commit();
  EXPECT_FALSE(t.GetActive());
  EXPECT_EQ(Rows(Open(other, "SELECT COUNT(*) FROM rs_local"))[0][0], "1");
}

// SET TRANSACTION at the start: a read-only transaction refuses a write
// and ends clean, a serializable one and a named one (its name with a
// quote, kept a literal) work and commit for the other session to see.
TEST_P(EndToEndTest, SetTransactionKinds) {
  Run(connection.get(), "CREATE TABLE rs_kinds (id NUMBER)");
  connection->GetInternalTransaction()->Commit();
  connection->SetProp(prAutoCommit, Variant(false));
  TOCIConnection* other = Other();
  struct Case {
    bool readOnly;
    TKwIsolationLevel isolation;
    const char* name;
  };
  const Case cases[] = {{true, ilReadCommitted, ""}, {false, ilSnapshot, ""}, {false, ilReadCommitted, "it's; drop"}};
  int32_t id = 0;
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    SCOPED_TRACE(k.readOnly);
    TOCITransaction t;
    t.AddConnection(connection.get());
    t.ReadOnly = k.readOnly;
    t.IsolationLevel = k.isolation;
    t.TransactionName = k.name;
    ++id;
    t.StartTransaction();
    EXPECT_TRUE(t.GetActive());
    if (k.readOnly) {
      EXPECT_THROW(Run(connection.get(), "INSERT INTO rs_kinds VALUES (" + std::to_string(id) + ")"), EOraError);
      t.Rollback();
      continue;
    }
    Run(connection.get(), "INSERT INTO rs_kinds VALUES (" + std::to_string(id) + ")");
    t.Commit();
    EXPECT_FALSE(t.GetActive());
  }
  EXPECT_EQ(Rows(Open(other, "SELECT id FROM rs_kinds ORDER BY id")), (std::vector<std::vector<std::string>>{{"2"}, {"3"}}));
}

// Direct mode refuses distributed transactions; through the stand-in, which
// forwards to Direct mode and has no transaction handles, the start fails
// with the client's error. Either way nothing is left started.
TEST_P(EndToEndTest, DistributedTransactions) {
  TOCIConnection* other = Other();
  TOCITransaction t;
  t.AddConnection(connection.get());
  t.AddConnection(other);
  t.TransactionName = "xa";
  try {
    t.StartTransaction();
    ADD_FAILURE();
  } catch (const EOraError& e) {
    EXPECT_FALSE(GetParam().Direct) << e.what();
  } catch (const Exception& e) {
    EXPECT_TRUE(GetParam().Direct) << e.what();
    EXPECT_STREQ(e.what(), "Distributed transactions are not supported in Direct mode");
  }
  EXPECT_FALSE(t.GetActive());
  for (const auto& branch : t.Branches) EXPECT_EQ(branch.TransHandle, nullptr);
}

// The texts of the record set whose statements are generated.
class RecordSetTexts : public TSQLGeneratorService {
 public:
  static TKwRecordSet*& Current() {
    static TKwRecordSet* rs = nullptr;
    return rs;
  }
  void* GetOldRecBuf() override { return nullptr; }
  void* GetNewRecBuf() override { return nullptr; }
  std::string GetUserSQL() override { return Current()->GetCommand()->UserSQL; }
  std::string GetFinalSQL() override { return Current()->GetCommand()->FinalSQL; }
  std::string GetFurtherText() override { return std::string(); }
};

// The record-count statement of a query, run on a record set of its own.
TEST_P(EndToEndTest, RecordCountStatement) {
  Run(connection.get(), "CREATE TABLE rs_count (id NUMBER)");
  Run(connection.get(), "INSERT INTO rs_count SELECT LEVEL FROM DUAL CONNECT BY LEVEL <= 37");
  TOCIRecordSet* rs = Open(connection.get(), "SELECT id FROM rs_count WHERE id > 5 ORDER BY id");
  RecordSetTexts::Current() = rs;
  TCustomOraSQLGenerator generator([] { return std::make_unique<RecordSetTexts>(); });
  generator.SetRecordSet(rs);
  std::string count;
  generator.GenerateRecCountSQL(count, true);
  EXPECT_EQ(Rows(Open(connection.get(), count))[0][0], "32");
}

// TIMESTAMP (all three kinds), INTERVAL and NUMBER values of the server in
// their value objects.
TEST_P(EndToEndTest, ValueObjects) {
  if (GetParam().ClientVersion < 9000) GTEST_SKIP() << "TIMESTAMP and INTERVAL values need a 9.0 client";
  Run(connection.get(),
      "CREATE TABLE rs_vals (ts TIMESTAMP(6), tz TIMESTAMP(3) WITH TIME ZONE, lt TIMESTAMP WITH LOCAL TIME ZONE, "
      "ym INTERVAL YEAR(3) TO MONTH, ds INTERVAL DAY(2) TO SECOND(6), n NUMBER)");
  Run(connection.get(),
      "INSERT INTO rs_vals VALUES (TIMESTAMP '2023-07-01 12:30:45.123456', "
      "TIMESTAMP '2023-07-01 12:30:45.123 +02:00', TIMESTAMP '2023-07-01 12:30:45', '+002-03', "
      "'+01 02:03:04.500000', 12345678901234567890.123)");
  Run(connection.get(), "INSERT INTO rs_vals (n) VALUES (NULL)");
  connection->SetProp(prEnableNumbers, Variant(true));
  connection->SetProp(prFloatPrecision, Variant(int32_t(0)));
  TOCIRecordSet* rs = Open(connection.get(), "SELECT ts, tz, lt, ym, ds, n FROM rs_vals WHERE n IS NOT NULL");
  const TDataTypeCode types[] = {dtOraTimeStampObj, dtOraTimeStampTZObj, dtOraTimeStampLTZObj,
                                 dtOraIntervalYMObj, dtOraIntervalDSObj, dtOraNumberObj};
  for (int i = 0; i < 6; ++i) EXPECT_EQ(rs->Fields->Items(i)->DataType(), types[i]) << i;
  rs->SetToBegin();
  rs->GetNextRecord(nullptr);
  auto* rec = static_cast<uint8_t*>(rs->ItemRecord(rs->GetCurrentItem()));
  auto object = [&](int i) { return TData::GetObjectRef(rec + rs->Fields->Items(i)->Offset); };
  auto* ts = dynamic_cast<TOraTimeStamp*>(object(0));
  ASSERT_NE(ts, nullptr);
  int y, m, d, h, mi, s;
  uint32_t ns;
  ts->GetDate(y, m, d);
  ts->GetTime(h, mi, s, ns);
  EXPECT_EQ(std::vector<int>({y, m, d, h, mi, s}), std::vector<int>({2023, 7, 1, 12, 30, 45}));
  EXPECT_EQ(ns, 123456000u);
  // The same instant (the server may keep it at another offset).
  auto* tz = dynamic_cast<TOraTimeStamp*>(object(1));
  int zh = 0, zm = 0;
  tz->GetTimeZoneOffset(zh, zm);
  tz->GetTime(h, mi, s, ns);
  EXPECT_EQ((h - zh) * 60 + mi - zm, 10 * 60 + 30);
  EXPECT_EQ(s, 45);
  EXPECT_EQ(ns, 123000000u);
  auto* lt = dynamic_cast<TOraTimeStamp*>(object(2));
  EXPECT_FALSE(lt->GetIsNull());
  EXPECT_EQ(dynamic_cast<TOraInterval*>(object(3))->GetAsString(), "+002-03");
  EXPECT_EQ(dynamic_cast<TOraInterval*>(object(4))->GetAsString(), "+01 02:03:04.500000");
  EXPECT_EQ(dynamic_cast<TOraNumber*>(object(5))->GetAsString(), "12345678901234567890.123");
  rs = Open(connection.get(), "SELECT ts, tz, lt, ym, ds, n FROM rs_vals WHERE n IS NULL");
  rs->SetToBegin();
  rs->GetNextRecord(nullptr);
  rec = static_cast<uint8_t*>(rs->ItemRecord(rs->GetCurrentItem()));
  for (int i = 0; i < 6; ++i) EXPECT_TRUE(rs->GetNull(rs->Fields->Items(i), rec)) << i;
}

// The first implicit result of a block opens like a query.
TEST_P(EndToEndTest, ImplicitResultOfABlock) {
  if (GetParam().ClientVersion < 12000 && !GetParam().Direct)
    GTEST_SKIP() << "implicit results need a 12.1 client";
  Run(connection.get(), "CREATE TABLE rs_impl (id NUMBER)");
  Run(connection.get(), "INSERT INTO rs_impl SELECT LEVEL FROM DUAL CONNECT BY LEVEL <= 3");
  const std::string block =
      "declare c sys_refcursor; begin open c for select id from rs_impl order by id; dbms_sql.return_result(c); end;";
  TOCIRecordSet* rs = Open(connection.get(), block);
  EXPECT_EQ(Rows(rs), (std::vector<std::vector<std::string>>{{"1"}, {"2"}, {"3"}}));
}

// A REF CURSOR a block opens is fetched by the record set (CHAR values as
// the server pads them); each open runs the block again with the parameters of the moment.
// (No table: the test server describes a REF CURSOR as having no columns
// once DDL has run on it.)
TEST_P(EndToEndTest, RefCursorOfABlock) {
  auto rs = std::make_unique<TOCIRecordSet>();
  rs->SetConnection(connection.get());
  rs->SetSQL("begin open :c for select level as id, cast('r' || level as char(4)) as name from dual "
             "where level > :low connect by level <= 30; end;");
  auto* low = static_cast<TOraParamDesc*>(rs->GetCommand()->Params.ParamByName("low"));
  low->SetDataType(dtInt32);
  low->SetValue(Variant(int32_t(25)));
  BindCursorOutput(*rs, "c");
  rs->SetProp(prFetchRows, Variant(int32_t(2)));
  rs->Open();
  EXPECT_TRUE(rs->IsCursorCommand());
  ASSERT_EQ(rs->Fields->Count(), 2);
  EXPECT_EQ(rs->Fields->Items(1)->Name, "NAME");
  EXPECT_EQ(Rows(rs.get()), (std::vector<std::vector<std::string>>{
                                {"26", "r26 "}, {"27", "r27 "}, {"28", "r28 "}, {"29", "r29 "}, {"30", "r30 "}}));
  rs->Close();
  low->SetValue(Variant(int32_t(28)));
  rs->Open();
  EXPECT_EQ(Rows(rs.get()), (std::vector<std::vector<std::string>>{{"29", "r29 "}, {"30", "r30 "}}));
  rs->Close();
}

// A REF CURSOR over a table, its CHAR values trimmed by the record set.
TEST_P(EndToEndTest, RefCursorOverATable) {
  Run(connection.get(), "CREATE TABLE rs_ref (id NUMBER, name CHAR(4))");
  Run(connection.get(), "INSERT INTO rs_ref SELECT LEVEL, 'r' || LEVEL FROM DUAL CONNECT BY LEVEL <= 3");
  auto rs = std::make_unique<TOCIRecordSet>();
  rs->SetConnection(connection.get());
  rs->SetSQL("begin open :c for select id, name from rs_ref order by id; end;");
  BindCursorOutput(*rs, "c");
  rs->SetTrimFixedChar(true);
  rs->Open();
  if (rs->Fields->Count() == 0)
    GTEST_SKIP() << "the test server describes a REF CURSOR as having no columns once DDL has run on it";
  EXPECT_EQ(Rows(rs.get()), (std::vector<std::vector<std::string>>{{"1", "r1"}, {"2", "r2"}, {"3", "r3"}}));
  rs->Close();
}

INSTANTIATE_TEST_SUITE_P(Modes, EndToEndTest, ::testing::ValuesIn(AllModes()), ModeName);

}  // namespace
}  // namespace kw::test
