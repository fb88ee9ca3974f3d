// A connection that drops: a call in flight ends with an Oracle error (no
// hang), later calls fail the same way, the connection disconnects and
// frees everything; in OCI mode a registered failover callback is told.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>
#include <thread>

#include "OraModes.h"
#include "OraTestServer.h"
#include "StandInOci.h"
#include "dataaccess/KwTransaction.h"
#include "oracle/OraCommand.h"
#include "oracle/OraConnection.h"
#include "oracle/OraPropCodes.h"
#include "oracle/direct/OraNetHandles.h"
#include "oracle/direct/OraNetServiceContext.h"
#include "oracle/direct/OraNetStatement.h"

namespace kw::test {
namespace {

class OraDroppedConnectionTest : public ::testing::TestWithParam<OraMode> {
 protected:
  void SetUp() override {
    KW_NEED_TEST_SERVER(server_.Running());
    ApplyMode(GetParam(), connection_);
    connection_.SetProp(prUsername, Variant("scott"));
    connection_.SetProp(prPassword, Variant("tiger"));
    connection_.SetProp(prServer, Variant(server_.Address()));
  }
  void TearDown() override {
    const OraHandleReport left = LeftOverHandles(GetParam());
    EXPECT_EQ(left.Handles + left.Descriptors + left.Sessions + left.Attachments, 0) << left.Text();
  }
  OraTestServer server_;
  TOCIConnection connection_;
};

TEST_P(OraDroppedConnectionTest, ACallWhoseServerGoesAwayFailsWithAnOracleError) {
  if (!GetParam().Direct) GTEST_SKIP() << "the call in flight runs on the Direct session itself";
  connection_.Connect("");
  auto* context = static_cast<TNetServiceContext*>(static_cast<TNetHandle*>(connection_.GetSvcCtx()->SvcCtxHandle()));
  TNetErrorHandle error(context->GetEnvHandle());
  auto call = std::async(std::launch::async, [&] {
    TNetStatement statement(context->GetEnvHandle());
    statement.SetServiceContext(context);
    statement.SetSql("SELECT COUNT(*) FROM DUAL CONNECT BY LEVEL <= 1000000000");
    if (statement.Prepare(&error) != 0) return -99;
    int32_t count = 0;
    statement.DefineByPos(nullptr, &error, 1, &count, 4, 3, nullptr, nullptr);
    return statement.Execute(&error, 1, 0, 0);
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  server_.Kill();
  ASSERT_EQ(call.wait_for(std::chrono::seconds(30)), std::future_status::ready) << "the call hangs";
  EXPECT_EQ(call.get(), -1);
  EXPECT_NE(error.LastCode, 0);
  // The next call on the connection raises an Oracle error too.
  try {
    connection_.GetInternalTransaction()->Commit();
    ADD_FAILURE() << "commit on a dropped connection succeeded";
  } catch (const EOraError& e) {
    EXPECT_NE(e.ErrorCode(), 0) << e.Message();
  }
  connection_.Disconnect();
  EXPECT_FALSE(connection_.Connected);
}

// The same through a command, in every mode: the execute in flight raises
// the module's Oracle error, and the command and the connection then free
// every handle.
TEST_P(OraDroppedConnectionTest, ACommandWhoseServerGoesAwayRaisesEOraError) {
  connection_.Connect("");
  auto command = std::make_unique<TOCICommand>();
  command->SetConnection(&connection_);
  command->SetSQL("BEGIN DBMS_LOCK.SLEEP(60); END;");
  command->Prepare();
  auto call = std::async(std::launch::async, [&]() -> int32_t {
    try {
      command->Execute();
      return 0;
    } catch (const EOraError& e) {
      return e.ErrorCode() == 0 ? -2 : e.ErrorCode();
    } catch (...) {
      return -1;
    }
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  server_.Kill();
  ASSERT_EQ(call.wait_for(std::chrono::seconds(30)), std::future_status::ready) << "the call hangs";
  EXPECT_GT(call.get(), 0) << "not an Oracle error with its code";
  command.reset();
  connection_.Disconnect();
  EXPECT_FALSE(connection_.Connected);
}

TEST_P(OraDroppedConnectionTest, CallsAfterTheServerIsGoneRaiseOracleErrors) {
  connection_.Connect("");
  server_.Kill();
  try {
    connection_.GetInternalTransaction()->Commit();
    ADD_FAILURE() << "commit on a dropped connection succeeded";
  } catch (const EOraError& e) {
    EXPECT_NE(e.ErrorCode(), 0) << e.Message();
  }
  EXPECT_FALSE(connection_.CheckIsValid());
  connection_.Disconnect();
  EXPECT_FALSE(connection_.Connected);
}

TEST_P(OraDroppedConnectionTest, FailoverCallbackOnADroppedSession) {
  if (GetParam().Direct) GTEST_SKIP() << "Direct mode registers no failover callback";
  std::vector<ub4> events;
  connection_.OnFailover = [&](ub4 event, ub4, bool& retry) {
    events.push_back(event);
    retry = false;
  };
  connection_.Connect("");
  void* lib = dlopen(GetParam().Library.c_str(), RTLD_NOW | RTLD_NOLOAD);
  ASSERT_NE(lib, nullptr);
  auto counts = reinterpret_cast<StandInCountsFn>(dlsym(lib, "standin_counts"));
  auto drop = reinterpret_cast<StandInDropFn>(dlsym(lib, "standin_drop"));
  StandInCounts c{};
  counts(&c);
  EXPECT_EQ(c.failoverRegistered, 1);
  const int32_t before = c.failovers;
  ASSERT_EQ(drop(connection_.GetSvcCtx()->SvcCtxHandle()), 0);
  // The call that finds the session gone fails; the session is back for
  // the next one.
  EXPECT_THROW(connection_.GetInternalTransaction()->Commit(), EOraError);
  counts(&c);
  EXPECT_EQ(c.failovers, before + 1);
  EXPECT_EQ(events, (std::vector<ub4>{OCI_FO_BEGIN, OCI_FO_END}));
  connection_.GetInternalTransaction()->Commit();
  dlclose(lib);
  connection_.Disconnect();
}

INSTANTIATE_TEST_SUITE_P(Modes, OraDroppedConnectionTest, ::testing::ValuesIn(AllModes()), ModeName);

}  // namespace
}  // namespace kw::test
