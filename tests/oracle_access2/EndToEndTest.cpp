// The Oracle record set and transactions against the project's test server
// in Direct mode. They need Direct mode's statement entry points; where the
// Direct table does not have them yet, or the test server does not know a
// statement, the cases are skipped with the reason.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "../oracle_direct/TestServerProcess.h"
#include "base/KwErrors.h"
#include "dataaccess/KwPropCodes.h"
#include "oracle/OraConnection.h"
#include "oracle/OraPropCodes.h"
#include "oracle/OraRecordSet.h"
#include "oracle/OraSQLGenerator.h"
#include "oracle/OraTransaction.h"
#include "oracle/direct/OraNetEntries.h"

namespace kw::test {
namespace {

bool DirectStatementsLinked() {
  RegisterDirectEntryPoints();
  TOracleHome* home = OracleHomes().GetDirectHome();
  if (!home->IsLoaded()) home->Load();
  TOCI8API* api = home->GetOCI8();
  for (int entry : {oci8::DirectStmtPrepare, oci8::OCIStmtExecute, oci8::OCIDefineByPos, oci8::OCIStmtFetch,
                    oci8::OCIParamGet})
    if (!api->IsLinked(entry)) return false;
  return true;
}

class EndToEndTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (DirectStatementsLinked())
      server_ = new TestServerProcess({"--user", "scott/tiger/18453", "--service", "XEPDB1"});
  }
  static void TearDownTestSuite() {
    delete server_;
    server_ = nullptr;
  }

  void SetUp() override {
    if (!DirectStatementsLinked()) GTEST_SKIP() << "Direct mode has no statement entry points yet";
    if (!server_ || !server_->Running()) GTEST_SKIP() << "test server not built";
    connection = Connect();
  }
  void TearDown() override {
    recordSets_.clear();
    others_.clear();
    connection.reset();
  }

  // A second session; it lives until the record sets over it are gone.
  TOCIConnection* Other() {
    others_.push_back(Connect());
    return others_.back().get();
  }

  std::unique_ptr<TOCIConnection> Connect() {
    auto c = std::make_unique<TOCIConnection>();
    c->Direct = true;
    c->SetServer("127.0.0.1:" + std::to_string(server_->Port()) + "/XEPDB1");
    c->SetUsername("scott");
    c->SetPassword("tiger");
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

  static TestServerProcess* server_;
  std::unique_ptr<TOCIConnection> connection;

 private:
  std::vector<std::unique_ptr<TOCIRecordSet>> recordSets_;
  std::vector<std::unique_ptr<TOCIConnection>> others_;
};

TestServerProcess* EndToEndTest::server_ = nullptr;

TEST_F(EndToEndTest, FetchAllWithBlockSizes) {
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

TEST_F(EndToEndTest, LongValueOf200000Bytes) {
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
TEST_F(EndToEndTest, CommitAndRollbackAcrossTwoSessions) {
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
TEST_F(EndToEndTest, RollbackToSavepoint) {
  Run(connection.get(), "CREATE TABLE rs_sp (id NUMBER)");
  connection->SetProp(prAutoCommit, Variant(false));
  Run(connection.get(), "INSERT INTO rs_sp VALUES (1)");
  TOCITransaction local;
  local.AddConnection(connection.get());
  try {
    local.Savepoint("sp1");
  } catch (const EOraError& e) {
    GTEST_SKIP() << "the test server does not know SAVEPOINT: " << e.what();
  }
  Run(connection.get(), "INSERT INTO rs_sp VALUES (2)");
  local.RollbackToSavepoint("sp1");
  connection->GetInternalTransaction()->Commit();
  EXPECT_EQ(Rows(Open(Other(), "SELECT id FROM rs_sp")), (std::vector<std::vector<std::string>>{{"1"}}));
}

TEST_F(EndToEndTest, LocalTransactionStatements) {
  TOCITransaction t;
  t.AddConnection(connection.get());
  t.ReadOnly = true;
  t.TransactionName = "e2e";
  try {
    t.StartTransaction();
  } catch (const EOraError& e) {
    GTEST_SKIP() << "the test server does not know SET TRANSACTION or dbms_transaction: " << e.what();
  }
  EXPECT_TRUE(t.GetActive());
  EXPECT_FALSE(t.LocalTransactionId.empty());
  EXPECT_TRUE(t.GetInTransaction(false));
  t.Commit();
  EXPECT_FALSE(t.GetActive());
}

TEST_F(EndToEndTest, DistributedIsRefusedInDirectMode) {
  TOCIConnection* other = Other();
  TOCITransaction t;
  t.AddConnection(connection.get());
  t.AddConnection(other);
  t.TransactionName = "xa";
  try {
    t.StartTransaction();
    ADD_FAILURE();
  } catch (const Exception& e) {
    EXPECT_STREQ(e.what(), "Distributed transactions are not supported in Direct mode");
  }
  EXPECT_FALSE(t.GetActive());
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
TEST_F(EndToEndTest, RecordCountStatement) {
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

}  // namespace
}  // namespace kw::test
