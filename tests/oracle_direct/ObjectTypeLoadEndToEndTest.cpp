// Loading object types from the test server: a failed load leaves no
// cache entry and the connection usable; names by OID run their query.
#include <gtest/gtest.h>

#include "TestServerProcess.h"
#include "oracle/direct/OraNetErrors.h"
#include "oracle/direct/OraNetServiceContext.h"
#include "oracle/direct/OraNetStatement.h"
#include "oracle/direct/OraNetTypeCache.h"
#include "oracle/direct/OraNetTypeDescriptor.h"

namespace kw::test {
namespace {

class DirectTypeLoad : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    server_ = new TestServerProcess({"--user", "scott/tiger/18453", "--service", "XEPDB1"});
  }
  static void TearDownTestSuite() {
    delete server_;
    server_ = nullptr;
  }
  void SetUp() override {
    if (!server_->Running()) GTEST_SKIP() << "test server not built";
    server.ServerText = "127.0.0.1:" + std::to_string(server_->Port()) + "/XEPDB1";
    user.UserName = "scott";
    user.Password = "tiger";
    context.Server = &server;
    context.UserSession = &user;
    ASSERT_EQ(context.Logon(&error, 1, 0), 0) << error.LastMessage;
  }
  void TearDown() override {
    if (context.LoggedOn) context.Logoff(&error);
  }
  int32_t Run(const std::string& sql) {
    TNetStatement st(&env);
    st.SetServiceContext(&context);
    st.SetSql(sql);
    int32_t status = st.Prepare(&error);
    if (status == 0) status = st.Execute(&error, 1, 0, 0);
    return status;
  }

  static TestServerProcess* server_;
  TNetEnvHandle env{0};
  TNetErrorHandle error{&env};
  TNetServerHandle server{&env};
  TNetUserSessionHandle user{&env};
  TNetServiceContext context{&env};
};
TestServerProcess* DirectTypeLoad::server_ = nullptr;

TEST_F(DirectTypeLoad, AFailedLoadLeavesNoEntry) {
  for (int round = 0; round < 2; ++round) {
    try {
      context.GetTypeByName("SCOTT", "NO_SUCH_TYPE");
      FAIL() << "no error";
    } catch (const EKwError& e) {
      EXPECT_NE(e.ErrorCode(), 0) << e.what();
    }
    EXPECT_EQ(context.TypeCache().Count(), 0u);
  }
  EXPECT_EQ(Run("begin null; end;"), 0) << error.LastMessage;
}

TEST_F(DirectTypeLoad, NamesByOidOfAnUnknownOidStayEmpty) {
  TNetTypeDescriptor type(&context, TBytes(16, 0xAB));
  try {
    type.LoadNamesByOID();
    EXPECT_TRUE(type.Name.empty());
    EXPECT_TRUE(type.Schema.empty());
  } catch (const EDBError& e) {
    // A server without the catalogue view answers with its error.
    EXPECT_NE(e.ErrorCode(), 0) << e.what();
  }
  EXPECT_EQ(Run("begin null; end;"), 0) << error.LastMessage;
}

}  // namespace
}  // namespace kw::test
