// The Direct client against the project's test server on loopback.
#include <gtest/gtest.h>

#include <cstring>

#include "TestServerProcess.h"
#include "oracle/direct/OraNetAno.h"
#include "oracle/direct/OraNetErrors.h"
#include "oracle/direct/OraNetOptions.h"
#include "oracle/direct/OraNetServiceContext.h"
#include "oracle/direct/OraNetSession.h"

namespace kw::test {
namespace {

class DirectEndToEnd : public ::testing::Test {
 protected:
  void SetUp() override { saved_ = DirectOptions(); }
  void TearDown() override { DirectOptions() = saved_; }

  struct Handles {
    TNetEnvHandle env{0};
    TNetErrorHandle error{&env};
    TNetServerHandle server{&env};
    TNetUserSessionHandle user{&env};
    TNetServiceContext context{&env};
  };

  static void Prepare(Handles& h, int port, const std::string& user, const std::string& password) {
    h.server.ServerText = "127.0.0.1:" + std::to_string(port) + "/XEPDB1";
    h.user.UserName = user;
    h.user.Password = password;
    h.context.Server = &h.server;
    h.context.UserSession = &h.user;
  }

  TDirectOptions saved_;
};

TEST_F(DirectEndToEnd, LogsOnWithEachVerifierKind) {
  TestServerProcess server({"--user", "scott/tiger/18453", "--user", "eleven/pw11/6949", "--user",
                            "old/pw10/2361", "--service", "XEPDB1"});
  KW_NEED_TEST_SERVER(server.Running());
  for (const char* cred : {"scott/tiger", "eleven/pw11", "old/pw10"}) {
    std::string c = cred;
    Handles h;
    Prepare(h, server.Port(), c.substr(0, c.find('/')), c.substr(c.find('/') + 1));
    int32_t status = h.context.Logon(&h.error, 1, 0);
    ASSERT_EQ(status, 0) << cred << ": " << h.error.LastCode << " " << h.error.LastMessage;
    EXPECT_TRUE(h.context.LoggedOn);
    EXPECT_GE(h.context.TtcLevel, 13);
    EXPECT_GT(h.context.ServerVersion, 0);
    char banner[200];
    h.context.GetServerVersionText(banner, sizeof banner);
    EXPECT_NE(std::string(banner).find("Oracle"), std::string::npos);
    EXPECT_EQ(h.context.Commit(&h.error), 0) << h.error.LastMessage;
    EXPECT_EQ(h.context.Rollback(&h.error), 0) << h.error.LastMessage;
    EXPECT_EQ(h.context.Logoff(&h.error), 0);
    EXPECT_FALSE(h.context.LoggedOn);
  }
}

TEST_F(DirectEndToEnd, WrongPasswordIsOra1017) {
  TestServerProcess server({"--user", "scott/tiger/18453", "--service", "XEPDB1"});
  KW_NEED_TEST_SERVER(server.Running());
  Handles h;
  Prepare(h, server.Port(), "scott", "lion");
  EXPECT_EQ(h.context.Logon(&h.error, 1, 0), -1);
  EXPECT_EQ(h.error.LastCode, 1017);
  EXPECT_NE(h.error.LastMessage.find("ORA-01017"), std::string::npos);
  EXPECT_FALSE(h.context.LoggedOn);
  // The refused logon keeps the connection; a second try with the right
  // password logs on.
  EXPECT_TRUE(h.context.GetSession().IsConnected());
  h.user.Password = "tiger";
  EXPECT_EQ(h.context.Logon(&h.error, 1, 0), 0) << h.error.LastMessage;
  h.context.Logoff(&h.error);
  // Empty password with a user name: refused after the connect, which is
  // then closed.
  Handles e;
  Prepare(e, server.Port(), "scott", "");
  EXPECT_EQ(e.context.Logon(&e.error, 1, 0), -1);
  EXPECT_EQ(e.error.LastCode, 1005);
  EXPECT_FALSE(e.context.GetSession().IsConnected());
}

TEST_F(DirectEndToEnd, EveryCipherWithEveryChecksumAndTheKeySwitch) {
  const char* ciphers[] = {"RC4_40", "RC4_56", "RC4_128", "RC4_256", "3DES112", "3DES168", "AES128", "AES192", "AES256"};
  const char* checksums[] = {"MD5", "SHA1", "SHA256", "SHA384", "SHA512"};
  for (const char* cipher : ciphers) {
    for (const char* checksum : checksums) {
      TestServerProcess server({"--user", "scott/tiger/18453", "--service", "XEPDB1", "--encryption", "REQUIRED",
                                "--encryption-types", cipher, "--crypto-checksum", "REQUIRED",
                                "--crypto-checksum-types", checksum});
      KW_NEED_TEST_SERVER(server.Running());
      Handles h;
      Prepare(h, server.Port(), "scott", "tiger");
      ASSERT_EQ(h.context.Logon(&h.error, 1, 0), 0) << cipher << "/" << checksum << ": " << h.error.LastMessage;
      TNetAnoNegotiator& ano = h.context.GetSession().Negotiator();
      EXPECT_TRUE(ano.Active());
      EXPECT_NE(ano.Cipher(), nullptr);
      EXPECT_NE(ano.Checksum(), nullptr);
      EXPECT_TRUE(ano.Renegotiated()) << "key switch after logon";
      EXPECT_EQ(h.context.Commit(&h.error), 0) << cipher << "/" << checksum << ": " << h.error.LastMessage;
      EXPECT_EQ(h.context.Rollback(&h.error), 0) << h.error.LastMessage;
      EXPECT_EQ(h.context.Logoff(&h.error), 0);
    }
  }
}

TEST_F(DirectEndToEnd, LevelCombinations) {
  struct Case {
    int32_t client;
    const char* server;
    bool sealed;
    bool refused;
  } cases[] = {
      {anoAccepted, "ACCEPTED", false, false},  {anoAccepted, "REQUESTED", true, false},
      {anoAccepted, "REQUIRED", true, false},   {anoRequested, "ACCEPTED", false, false},
      {anoRequired, "ACCEPTED", true, false},   {anoRejected, "ACCEPTED", false, false},
      {anoRejected, "REQUESTED", false, false}, {anoRejected, "REQUIRED", false, true},
      {anoRequired, "REJECTED", false, true},   {anoRequested, "REJECTED", false, false},
  };
  for (const Case& c : cases) {
    DirectOptions().AnoEncryptionLevel = c.client;
    DirectOptions().AnoIntegrityLevel = c.client;
    TestServerProcess server({"--user", "scott/tiger/18453", "--service", "XEPDB1", "--encryption", c.server,
                              "--crypto-checksum", c.server});
    KW_NEED_TEST_SERVER(server.Running());
    Handles h;
    Prepare(h, server.Port(), "scott", "tiger");
    int32_t status = h.context.Logon(&h.error, 1, 0);
    const std::string what = std::to_string(c.client) + "/" + c.server + ": " + h.error.LastMessage;
    if (c.refused) {
      EXPECT_EQ(status, -1) << what;
      EXPECT_TRUE(h.error.LastCode == 12660 || h.error.LastCode == 12650) << what;
      EXPECT_FALSE(h.context.LoggedOn) << what;
      continue;
    }
    ASSERT_EQ(status, 0) << what;
    EXPECT_EQ(h.context.GetSession().Negotiator().Active(), c.sealed) << what;
    EXPECT_EQ(h.context.Commit(&h.error), 0) << what;
    h.context.Logoff(&h.error);
  }
}

}  // namespace
}  // namespace kw::test

namespace kw::test {
namespace {

// A break marker sent between calls: the server answers the next call with
// the break/reset exchange and its error, and the session stays usable.
TEST(DirectBreak, MarkerExchangeThenTheSessionGoesOn) {
  TestServerProcess server({"--user", "scott/tiger/18453", "--service", "XEPDB1"});
  KW_NEED_TEST_SERVER(server.Running());
  TNetEnvHandle env(0);
  TNetErrorHandle error(&env);
  TNetServerHandle srv(&env);
  TNetUserSessionHandle user(&env);
  TNetServiceContext ctx(&env);
  srv.ServerText = "127.0.0.1:" + std::to_string(server.Port()) + "/XEPDB1";
  user.UserName = "scott";
  user.Password = "tiger";
  ctx.Server = &srv;
  ctx.UserSession = &user;
  ASSERT_EQ(ctx.Logon(&error, 1, 0), 0) << error.LastMessage;
  EXPECT_EQ(ctx.Break(&error), 0);
  EXPECT_EQ(ctx.Commit(&error), -1);
  EXPECT_EQ(error.LastCode, 1013);
  EXPECT_EQ(error.LastMessage.rfind("ORA-01013", 0), 0u) << error.LastMessage;
  EXPECT_EQ(ctx.Commit(&error), 0) << error.LastMessage;
  EXPECT_EQ(ctx.Logoff(&error), 0);
}

}  // namespace
}  // namespace kw::test
