// A Direct connection to the project's test server for end-to-end cases:
// one server per test suite, a logon per test, and prepared statements.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>

#include "TestServerProcess.h"
#include "oracle/direct/OraNetServiceContext.h"
#include "oracle/direct/OraNetStatement.h"

namespace kw::test {

// Base is the gtest fixture kind (a parameterised suite passes its own);
// envMode and clientCharsetId set up the environment and the connection
// (0: the defaults).
template <class Base = ::testing::Test>
class DirectServerTestOf : public Base {
 protected:
  explicit DirectServerTestOf(uint32_t envMode = 0, uint16_t clientCharsetId = 0)
      : clientCharsetId_(clientCharsetId), env{envMode} {}

  static void SetUpTestSuite() {
    server_ = new TestServerProcess({"--user", "scott/tiger/18453", "--service", "XEPDB1"});
  }
  static void TearDownTestSuite() {
    delete server_;
    server_ = nullptr;
  }

  void SetUp() override {
    KW_NEED_TEST_SERVER(server_->Running());
    server.ServerText = "127.0.0.1:" + std::to_string(server_->Port()) + "/XEPDB1";
    user.UserName = "scott";
    user.Password = "tiger";
    context.Server = &server;
    context.UserSession = &user;
    if (clientCharsetId_ != 0) context.ClientCharsetId = clientCharsetId_;
    ASSERT_EQ(context.Logon(&error, 1, 0), 0) << error.LastMessage;
  }
  void TearDown() override {
    if (context.LoggedOn) context.Logoff(&error);
  }

  std::unique_ptr<TNetStatement> Prepared(const std::string& sql) {
    auto st = std::make_unique<TNetStatement>(&env);
    st->SetServiceContext(&context);
    st->SetSql(sql);
    EXPECT_EQ(st->Prepare(&error), 0) << error.LastMessage;
    return st;
  }

  static inline TestServerProcess* server_ = nullptr;
  uint16_t clientCharsetId_;
  TNetEnvHandle env;
  TNetErrorHandle error{&env};
  TNetServerHandle server{&env};
  TNetUserSessionHandle user{&env};
  TNetServiceContext context{&env};
};

using DirectServerTest = DirectServerTestOf<>;

}  // namespace kw::test
