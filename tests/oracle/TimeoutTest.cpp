// The call time-out thread: a call that outlasts the command time-out is
// broken with the server's break exchange; a call that ends in time is
// left alone.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>

#include "OraModes.h"
#include "OraTestServer.h"
#include "oracle/OraConnection.h"
#include "oracle/OraPropCodes.h"
#include "oracle/direct/OraNetHandles.h"
#include "oracle/direct/OraNetServiceContext.h"
#include "oracle/direct/OraNetStatement.h"

namespace kw::test {
namespace {

// A long call: the server counts a billion generated rows.
const char kLongQuery[] = "SELECT COUNT(*) FROM DUAL CONNECT BY LEVEL <= 1000000000";
const char kShortQuery[] = "SELECT COUNT(*) FROM DUAL CONNECT BY LEVEL <= 10";

class OraTimeoutTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!server_.Running()) GTEST_SKIP() << "test server not built";
    connection_.SetProp(prDirect, Variant(true));
    connection_.SetProp(prUsername, Variant("scott"));
    connection_.SetProp(prPassword, Variant("tiger"));
    connection_.SetProp(prServer, Variant(server_.Address()));
    connection_.Connect("");
  }

  // Runs a query straight on the Direct statement of the session, with the
  // connection's time-out armed around it as the command arms it.
  int32_t RunArmed(const char* sql, int32_t seconds, TNetErrorHandle& error) {
    auto* context = static_cast<TNetServiceContext*>(static_cast<TNetHandle*>(connection_.GetSvcCtx()->SvcCtxHandle()));
    TNetStatement statement(context->GetEnvHandle());
    statement.SetServiceContext(context);
    statement.SetSql(sql);
    if (statement.Prepare(&error) != 0) return -1;
    int32_t count = 0;
    statement.DefineByPos(nullptr, &error, 1, &count, 4, 3, nullptr, nullptr);
    connection_.StartTimeout(seconds);
    const int32_t status = statement.Execute(&error, 1, 0, 0);
    connection_.StopTimeout();
    return status;
  }

  OraTestServer server_;
  TOCIConnection connection_;
};

TEST_F(OraTimeoutTest, ALongCallIsBrokenAndTheSessionGoesOn) {
  TNetErrorHandle error(static_cast<TNetHandle*>(connection_.GetSvcCtx()->EnvHandle()));
  const auto start = std::chrono::steady_clock::now();
  const int32_t status = RunArmed(kLongQuery, 1, error);
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  EXPECT_EQ(status, -1);
  EXPECT_EQ(error.LastCode, 1013) << error.LastMessage;
  EXPECT_EQ(connection_.TimeoutBreakCount(), 1);
  EXPECT_LT(seconds, 30.0);
  // The session answers the next call.
  TNetErrorHandle next(static_cast<TNetHandle*>(connection_.GetSvcCtx()->EnvHandle()));
  EXPECT_EQ(RunArmed(kShortQuery, 5, next), 0) << next.LastMessage;
  EXPECT_EQ(connection_.TimeoutBreakCount(), 1);
}

TEST_F(OraTimeoutTest, ACallThatEndsInTimeIsNotBroken) {
  for (int i = 0; i < 3; ++i) {
    TNetErrorHandle error(static_cast<TNetHandle*>(connection_.GetSvcCtx()->EnvHandle()));
    EXPECT_EQ(RunArmed(kShortQuery, 2, error), 0) << error.LastMessage;
  }
  // Nothing is broken later either: the thread waits for the next call.
  std::this_thread::sleep_for(std::chrono::milliseconds(2500));
  EXPECT_EQ(connection_.TimeoutBreakCount(), 0);
  connection_.Disconnect();
  EXPECT_FALSE(connection_.Connected);
}

TEST(OraTimeoutThread, StartTimeoutNeedsTheOci8CallStyle) {
  TOCIConnection c;
  c.CallStyle = kCallStyleOCI73;
  c.StartTimeout(5);
  EXPECT_EQ(c.TimeoutBreakCount(), 0);
  c.StopTimeout();
}

}  // namespace
}  // namespace kw::test
