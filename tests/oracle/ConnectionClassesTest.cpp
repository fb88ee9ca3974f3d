// The partner classes the Oracle connection hands out (command, record set,
// transaction, mapping rules), and what is made through them working
// against the test server in every mode, as the Python cursor uses them.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "OraModes.h"
#include "OraTestServer.h"
#include "dataaccess/KwPropCodes.h"
#include "oracle/OraCommand.h"
#include "oracle/OraConnection.h"
#include "oracle/OraDataTypeMap.h"
#include "oracle/OraPropCodes.h"
#include "oracle/OraRecordSet.h"
#include "oracle/OraTransaction.h"

namespace kw::test {
namespace {

using Rows = std::vector<std::vector<std::string>>;

class OraConnectionClassesTest : public ::testing::TestWithParam<OraMode> {
 protected:
  void SetUp() override {
    KW_NEED_TEST_SERVER(server_.Running());
    connection_ = Connect();
  }
  void TearDown() override {
    connection_.reset();
    other_.reset();
    const OraHandleReport left = LeftOverHandles(GetParam());
    EXPECT_EQ(left.Handles + left.Descriptors + left.Sessions + left.Attachments, 0) << left.Text();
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
  TOCIConnection* Other() {
    if (!other_) other_ = Connect();
    return other_.get();
  }
  static void Run(TOCIConnection* c, const std::string& sql) {
    std::unique_ptr<TKwCommand> command = c->GetInternalCommand();
    command->ClearParams();
    command->SetSQL(sql);
    try {
      command->Execute();
    } catch (...) {
      c->ReleaseInternalCommand(command);
      throw;
    }
    c->ReleaseInternalCommand(command);
  }
  // Every row of an open record set as texts, "<null>" for NULL.
  static Rows ReadAll(TKwRecordSet& rs) {
    Rows rows;
    rs.SetToBegin();
    void* buf = rs.AllocRecBuf();
    for (;;) {
      rs.GetNextRecord(buf);
      if (rs.GetEOF()) break;
      std::vector<std::string> row;
      for (int32_t i = 0; i < rs.Fields->Count(); ++i) {
        Variant v;
        rs.GetFieldAsVariant(rs.Fields->Items(i), buf, v);
        row.push_back(VarIsNull(v) || VarIsEmpty(v) ? std::string("<null>") : VarToStr(v));
      }
      rows.push_back(std::move(row));
    }
    rs.FreeRecBuf(buf);
    return rows;
  }
  // A query through a record set of the connection's own class.
  static Rows Query(TOCIConnection* c, const std::string& sql) {
    std::unique_ptr<TKwRecordSet> rs = c->CreateRecordSet();
    rs->SetSQL(sql);
    rs->SetProp(prFetchAll, Variant(true));
    rs->Open();
    return ReadAll(*rs);
  }

  OraTestServer server_;
  std::unique_ptr<TOCIConnection> connection_;

 private:
  std::unique_ptr<TOCIConnection> other_;
};

TEST_P(OraConnectionClassesTest, TheGettersGiveTheOracleClasses) {
  std::unique_ptr<TKwCommand> command = connection_->NewCommand();
  EXPECT_NE(dynamic_cast<TOCICommand*>(command.get()), nullptr);
  std::unique_ptr<TKwRecordSet> recordSet = connection_->NewRecordSet();
  ASSERT_NE(dynamic_cast<TOCIRecordSet*>(recordSet.get()), nullptr);
  std::unique_ptr<TKwTransaction> transaction = connection_->NewTransaction();
  EXPECT_NE(dynamic_cast<TOCITransaction*>(transaction.get()), nullptr);
  EXPECT_NE(dynamic_cast<TOCITransaction*>(connection_->GetInternalTransaction()), nullptr);
  EXPECT_NE(dynamic_cast<TOraMapRules*>(connection_->GetMapRules()), nullptr);
  // A record set made by the connection works over an Oracle command.
  std::unique_ptr<TKwRecordSet> made = connection_->CreateRecordSet();
  made->SetSQL("SELECT 1 FROM DUAL");
  EXPECT_NE(dynamic_cast<TOCICommand*>(made->GetCommand()), nullptr);
}

// A record set from the getter, set up as the Python cursor sets up its
// own, runs a query with a bound value and reads every row, NULLs and
// blank-padded CHAR values among them; it is opened again with another
// value and closed.
TEST_P(OraConnectionClassesTest, ARecordSetFromTheGetterRunsAQuery) {
  Run(connection_.get(), "CREATE TABLE cc_rows (id NUMBER(9), name VARCHAR2(20), code CHAR(4))");
  Run(connection_.get(),
      "INSERT INTO cc_rows SELECT LEVEL, 'row ' || LEVEL, CASE WHEN MOD(LEVEL, 3) = 0 THEN NULL ELSE 'c' || LEVEL END "
      "FROM DUAL CONNECT BY LEVEL <= 300");
  std::unique_ptr<TKwRecordSet> rs = connection_->NewRecordSet();
  rs->SetConnection(connection_.get());
  rs->SetTrimFixedChar(true);
  rs->SetProp(15, Variant(false));
  rs->SetProp(14, Variant(true));
  rs->SetProp(12, Variant(true));
  rs->SetSQL("SELECT id, name, code FROM cc_rows WHERE id <= :last ORDER BY id");
  TKwCommand* command = rs->GetCommand();
  ASSERT_EQ(command->Params.Count(), 1);
  TParamDesc* last = command->Params.Items(0);
  last->SetParamType(pdInput);
  last->SetDataType(dtInt32);
  last->SetValue(Variant(int32_t{250}));
  rs->Open();
  Rows rows = ReadAll(*rs);
  ASSERT_EQ(rows.size(), 250u);
  EXPECT_EQ(rows[0], (std::vector<std::string>{"1", "row 1", "c1"}));
  EXPECT_EQ(rows[2], (std::vector<std::string>{"3", "row 3", "<null>"}));
  EXPECT_EQ(rows[249], (std::vector<std::string>{"250", "row 250", "c250"}));
  ASSERT_EQ(rs->Fields->Count(), 3);
  EXPECT_EQ(rs->Fields->Items(1)->Name, "NAME");
  rs->Close();
  last->SetValue(Variant(int32_t{2}));
  rs->Open();
  EXPECT_EQ(ReadAll(*rs), (Rows{{"1", "row 1", "c1"}, {"2", "row 2", "c2"}}));
  rs->Close();
}

// The transaction the connection makes for itself ends the session's work:
// another session sees it only after the commit, and a rollback undoes it.
TEST_P(OraConnectionClassesTest, TheConnectionsTransactionCommitsAndRollsBack) {
  Run(connection_.get(), "CREATE TABLE cc_tx (id NUMBER)");
  connection_->SetProp(prAutoCommit, Variant(false));
  TKwTransaction* t = connection_->GetInternalTransaction();
  Run(connection_.get(), "INSERT INTO cc_tx VALUES (1)");
  EXPECT_EQ(Query(Other(), "SELECT COUNT(*) FROM cc_tx"), (Rows{{"0"}}));
  t->Commit();
  EXPECT_EQ(Query(Other(), "SELECT COUNT(*) FROM cc_tx"), (Rows{{"1"}}));
  Run(connection_.get(), "INSERT INTO cc_tx VALUES (2)");
  EXPECT_EQ(Query(connection_.get(), "SELECT COUNT(*) FROM cc_tx"), (Rows{{"2"}}));
  t->Rollback();
  EXPECT_EQ(Query(connection_.get(), "SELECT COUNT(*) FROM cc_tx"), (Rows{{"1"}}));
  EXPECT_FALSE(t->GetInTransaction());
}

INSTANTIATE_TEST_SUITE_P(Modes, OraConnectionClassesTest, ::testing::ValuesIn(AllModes()), ModeName);

}  // namespace
}  // namespace kw::test
