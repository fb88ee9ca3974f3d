// The Direct client, through the entry-point table, against a test server
// that announces TTC level 4 and so asks for the legacy logon (functions 82
// and 81) after the byte-sized data-type table. The client's own legacy
// logon object is also driven over the same wire, case by case.
#include <gtest/gtest.h>

#include <string>

#include "TestServerProcess.h"
#include "oracle/client/OraCall.h"
#include "oracle/client/OraOCITypes.h"
#include "oracle/direct/OraNetAddress.h"
#include "oracle/direct/OraNetAno.h"
#include "oracle/direct/OraNetEntries.h"
#include "oracle/direct/OraNetErrors.h"
#include "oracle/direct/OraNetHandles.h"
#include "oracle/direct/OraNetLogon.h"
#include "oracle/direct/OraNetServiceContext.h"
#include "oracle/direct/OraNetSession.h"

namespace kw::test {
namespace {

using EnvCreate = sword (*)(void**, ub4, void*, void*, void*, void*, size_t, void**);
using HandleAlloc = sword (*)(const void*, void**, ub4, size_t, void**);
using HandleFree = sword (*)(void*, ub4);
using AttrSet = sword (*)(void*, ub4, void*, ub4, ub4, void*);
using ErrorGet = sword (*)(void*, ub4, OraText*, sb4*, OraText*, ub4, ub4);
using ServerAttach = sword (*)(void*, void*, const OraText*, sb4, ub4);
using SessionBegin = sword (*)(void*, void*, void*, ub4, ub4);
using SessionEnd = sword (*)(void*, void*, void*, ub4);
using TransCommit = sword (*)(void*, void*, ub4);
using ServerVersion = sword (*)(void*, void*, OraText*, ub4, ub1);
using PasswordChange = sword (*)(void*, void*, const OraText*, ub4, const OraText*, ub4, const OraText*, ub4, ub4);

template <class F>
F Entry(int entry) {
  void* p = DirectEntryPoint(entry);
  EXPECT_NE(p, nullptr) << entry;
  return reinterpret_cast<F>(p);
}

struct LegacyApi {
  EnvCreate envCreate = Entry<EnvCreate>(oci8::OCIEnvCreate);
  HandleAlloc handleAlloc = Entry<HandleAlloc>(oci8::OCIHandleAlloc);
  HandleFree handleFree = Entry<HandleFree>(oci8::OCIHandleFree);
  AttrSet attrSet = Entry<AttrSet>(oci8::OCIAttrSet);
  ErrorGet errorGet = Entry<ErrorGet>(oci8::OCIErrorGet);
  ServerAttach serverAttach = Entry<ServerAttach>(oci8::OCIServerAttach);
  SessionBegin sessionBegin = Entry<SessionBegin>(oci8::OCISessionBegin);
  SessionEnd sessionEnd = Entry<SessionEnd>(oci8::OCISessionEnd);
  TransCommit commit = Entry<TransCommit>(oci8::OCITransCommit);
  ServerVersion serverVersion = Entry<ServerVersion>(oci8::OCIServerVersion);
  PasswordChange passwordChange = Entry<PasswordChange>(oci8::OCIPasswordChange);
};

std::string ErrorText(LegacyApi& api, void* err) {
  sb4 code = 0;
  OraText buf[512] = {};
  api.errorGet(err, 1, nullptr, &code, buf, sizeof buf, OCI_HTYPE_ERROR);
  return reinterpret_cast<char*>(buf);
}

// Handles of one connection, freed at the end.
struct Connection {
  LegacyApi& api;
  void *env = nullptr, *err = nullptr, *srv = nullptr, *svc = nullptr, *ses = nullptr;
  Connection(LegacyApi& a, int port, const std::string& user, const std::string& password) : api(a) {
    EXPECT_EQ(api.envCreate(&env, 0, nullptr, nullptr, nullptr, nullptr, 0, nullptr), 0);
    api.handleAlloc(env, &err, OCI_HTYPE_ERROR, 0, nullptr);
    api.handleAlloc(env, &srv, OCI_HTYPE_SERVER, 0, nullptr);
    api.handleAlloc(env, &svc, OCI_HTYPE_SVCCTX, 0, nullptr);
    api.handleAlloc(env, &ses, OCI_HTYPE_SESSION, 0, nullptr);
    std::string text = "127.0.0.1:" + std::to_string(port) + "/XEPDB1";
    EXPECT_EQ(api.serverAttach(srv, err, reinterpret_cast<const OraText*>(text.data()), sb4(text.size()), 0), 0);
    api.attrSet(svc, OCI_HTYPE_SVCCTX, srv, 0, 6, err);
    std::string u = user, p = password;
    api.attrSet(ses, OCI_HTYPE_SESSION, u.data(), ub4(u.size()), 22, err);
    api.attrSet(ses, OCI_HTYPE_SESSION, p.data(), ub4(p.size()), 23, err);
  }
  ~Connection() {
    for (void* h : {ses, svc, srv, err, env}) api.handleFree(h, 0);
  }
  sword Begin() { return api.sessionBegin(svc, err, ses, 1, 0); }
};

TEST(DirectLegacyLogon, LevelFourServerLogsOnCommitsAndLogsOff) {
  TestServerProcess server({"--user", "old/pw10/2361", "--user", "intl/p\xC3\xA9\xD0\xB6/2361", "--service",
                            "XEPDB1", "--legacy-logon"});
  KW_NEED_TEST_SERVER(server.Running());
  LegacyApi api;
  for (const char* cred : {"old/pw10", "intl/p\xC3\xA9\xD0\xB6", "intl/P\xC3\x89\xD0\x96", "old/PW10"}) {
    SCOPED_TRACE(cred);
    const std::string c = cred;
    Connection conn(api, server.Port(), c.substr(0, c.find('/')), c.substr(c.find('/') + 1));
    ASSERT_EQ(conn.Begin(), 0) << ErrorText(api, conn.err);
    auto* ctx = static_cast<TNetServiceContext*>(conn.svc);
    EXPECT_EQ(ctx->TtcLevel, 4);
    EXPECT_TRUE(ctx->LoggedOn);
    EXPECT_NE(dynamic_cast<TNetLegacyLogon*>(ctx->LogonObject()), nullptr);
    // Below protocol version 8001 the version text is "Oracle7".
    OraText banner[64] = {};
    EXPECT_EQ(api.serverVersion(conn.svc, conn.err, banner, sizeof banner, OCI_HTYPE_SVCCTX), 0);
    EXPECT_STREQ(reinterpret_cast<char*>(banner), "Oracle7");
    EXPECT_GT(ctx->ServerVersion, 0);
    EXPECT_EQ(api.commit(conn.svc, conn.err, 0), 0) << ErrorText(api, conn.err);
    EXPECT_EQ(api.sessionEnd(conn.svc, conn.err, conn.ses, 0), 0);
    EXPECT_FALSE(ctx->LoggedOn);
    EXPECT_FALSE(ctx->GetSession().IsConnected());
    // Ended once: a second end reports that it is not logged on.
    EXPECT_EQ(api.sessionEnd(conn.svc, conn.err, conn.ses, 0), -1);
  }
}

// Below TTC level 5 neither side switches the native-encryption key after
// the logon: the calls that follow still open on both ends.
TEST(DirectLegacyLogon, UnderNativeEncryption) {
  for (const char* cipher : {"AES256", "3DES168", "RC4_128"}) {
    SCOPED_TRACE(cipher);
    TestServerProcess server({"--user", "old/pw10/2361", "--service", "XEPDB1", "--legacy-logon", "--encryption",
                              "REQUIRED", "--encryption-types", cipher, "--crypto-checksum", "REQUIRED",
                              "--crypto-checksum-types", "SHA1"});
    KW_NEED_TEST_SERVER(server.Running());
    LegacyApi api;
    Connection conn(api, server.Port(), "old", "pw10");
    ASSERT_EQ(conn.Begin(), 0) << ErrorText(api, conn.err);
    auto* ctx = static_cast<TNetServiceContext*>(conn.svc);
    EXPECT_EQ(ctx->TtcLevel, 4);
    EXPECT_TRUE(ctx->GetSession().Negotiator().Active());
    EXPECT_FALSE(ctx->GetSession().Negotiator().Renegotiated());
    EXPECT_EQ(api.commit(conn.svc, conn.err, 0), 0) << ErrorText(api, conn.err);
    EXPECT_EQ(api.commit(conn.svc, conn.err, 0), 0) << ErrorText(api, conn.err);
    EXPECT_EQ(api.sessionEnd(conn.svc, conn.err, conn.ses, 0), 0);
  }
}

TEST(DirectLegacyLogon, WrongPasswordsAreOra1017) {
  TestServerProcess server({"--user", "old/pw10/2361", "--user", "intl/p\xC3\xA9\xD0\xB6/2361", "--user",
                            "modern/pw12/18453", "--service", "XEPDB1", "--legacy-logon"});
  KW_NEED_TEST_SERVER(server.Running());
  LegacyApi api;
  // The accented password differs from the right one only in a character
  // the verifier table maps: a table that mapped every such character to
  // one code would let it in.
  for (const char* cred : {"old/wrong", "nobody/pw10", "modern/pw12", "intl/p\xC3\xA8\xD0\xB6"}) {
    SCOPED_TRACE(cred);
    const std::string c = cred;
    Connection conn(api, server.Port(), c.substr(0, c.find('/')), c.substr(c.find('/') + 1));
    EXPECT_EQ(conn.Begin(), -1);
    const std::string message = ErrorText(api, conn.err);
    EXPECT_EQ(message.rfind("ORA-01017", 0), 0u) << message;
    auto* ctx = static_cast<TNetServiceContext*>(conn.svc);
    EXPECT_FALSE(ctx->LoggedOn);
    // The refused logon leaves the connection open for another try.
    EXPECT_TRUE(ctx->GetSession().IsConnected());
  }
}

TEST(DirectLegacyLogon, PasswordChangeIsNotSupportedBelowLevel5) {
  TestServerProcess server({"--user", "old/pw10/2361", "--service", "XEPDB1", "--legacy-logon"});
  KW_NEED_TEST_SERVER(server.Running());
  LegacyApi api;
  Connection conn(api, server.Port(), "old", "pw10");
  const std::string user = "old", oldPw = "pw10", newPw = "pw11";
  auto text = [](const std::string& s) { return reinterpret_cast<const OraText*>(s.data()); };
  // Not logged on: the password-change connect finds a level-4 server.
  EXPECT_EQ(api.passwordChange(conn.svc, conn.err, text(user), ub4(user.size()), text(oldPw), ub4(oldPw.size()),
                               text(newPw), ub4(newPw.size()), 0),
            -1);
  EXPECT_NE(ErrorText(api, conn.err).find(net_msg::sNotSupported), std::string::npos) << ErrorText(api, conn.err);
  auto* ctx = static_cast<TNetServiceContext*>(conn.svc);
  EXPECT_FALSE(ctx->GetSession().IsConnected());
  // Logged on with the legacy logon object: not supported either, and the
  // session goes on.
  ASSERT_EQ(conn.Begin(), 0) << ErrorText(api, conn.err);
  EXPECT_EQ(api.passwordChange(conn.svc, conn.err, text(user), ub4(user.size()), text(oldPw), ub4(oldPw.size()),
                               text(newPw), ub4(newPw.size()), 0),
            -1);
  EXPECT_NE(ErrorText(api, conn.err).find(net_msg::sNotSupported), std::string::npos);
  EXPECT_EQ(api.commit(conn.svc, conn.err, 0), 0) << ErrorText(api, conn.err);
  EXPECT_EQ(api.sessionEnd(conn.svc, conn.err, conn.ses, 0), 0);
}

TEST(DirectLegacyLogon, SameServerWithoutTheFlagLogsOn) {
  TestServerProcess server({"--user", "old/pw10/2361", "--service", "XEPDB1"});
  KW_NEED_TEST_SERVER(server.Running());
  LegacyApi api;
  {
    Connection conn(api, server.Port(), "old", "pw10");
    EXPECT_EQ(conn.Begin(), 0) << ErrorText(api, conn.err);
    EXPECT_GE(static_cast<TNetServiceContext*>(conn.svc)->TtcLevel, 13);
  }
  Connection conn(api, server.Port(), "old", "wrong");
  EXPECT_EQ(conn.Begin(), -1);
  EXPECT_EQ(ErrorText(api, conn.err).rfind("ORA-01017", 0), 0u);
}

// The connect steps of the service context up to the logon, at TTC level 4:
// TNS connect, protocol negotiation and the data-type exchange with the
// fixed one-byte table.
class LegacyWire : public ::testing::Test {
 protected:
  void Open(int port) {
    server_.ServerText = "127.0.0.1:" + std::to_string(port) + "/XEPDB1";
    user_.UserName = "old";
    context_.Server = &server_;
    context_.UserSession = &user_;
    TNetAddressList addresses;
    BuildAddressList(server_.ServerText, addresses);
    TNetSession& s = context_.GetSession();
    s.Ttc().ResetIntegerRep();
    s.Ttc().SetRunMode(0);
    s.Connect(addresses, 0, false);
    s.Ttc().SetIntegerRep(s.Ttc().IntegerRep()[0], 2, 1, s.Ttc().IntegerRep()[3]);
    context_.WriteProtocolRequest();
    context_.ReadProtocolReply();
    ASSERT_EQ(context_.TtcLevel, 4);
    ASSERT_EQ(context_.ProtocolVersion, 7230);
    context_.ClientCharsetId = 873;
    context_.WriteDataTypeRequest(0, false);
    context_.ReadDataTypeReply(0);
  }

  // Both phases of the client's legacy logon; the status of the last one run.
  int32_t LogOn(const std::string& user, const std::string& password) {
    TNetLegacyLogon logon(context_);
    logon.WritePhase1(user, 0);
    int32_t status = logon.ReadPhase1(&error_);
    if (status != 0 && status != 1) return status;
    EXPECT_EQ(logon.ServerKeyText.size(), 16u);
    logon.WritePhase2(user, password, 0);
    return logon.ReadPhase2(&error_);
  }

  TNetEnvHandle env_{0};
  TNetErrorHandle error_{&env_};
  TNetServerHandle server_{&env_};
  TNetUserSessionHandle user_{&env_};
  TNetServiceContext context_{&env_};
};

TEST_F(LegacyWire, ClientLegacyLogonAgainstTheServer) {
  TestServerProcess server({"--user", "old/pw10/2361", "--user", "eight/pw123456/2361", "--user",
                            "modern/pw12/18453", "--service", "XEPDB1", "--legacy-logon"});
  KW_NEED_TEST_SERVER(server.Running());
  ASSERT_NO_FATAL_FAILURE(Open(server.Port()));
  struct Case {
    const char* user;
    const char* password;
    int32_t status;
  } cases[] = {
      {"old", "wrong", -1},           // wrong password
      {"nobody", "pw10", -1},         // unknown user
      {"modern", "pw12", -1},         // no DES verifier for the legacy logon
      {"  old ", " pw10 ", 0},        // name and password sent trimmed
      {"eight", "pw123456", 0},       // eight characters: no padding
      {"old", "pw10", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.user);
    error_.LastCode = 0;
    EXPECT_EQ(LogOn(c.user, c.password), c.status) << error_.LastMessage;
    if (c.status != 0) {
      EXPECT_EQ(error_.LastCode, 1017);
      EXPECT_EQ(error_.LastMessage.rfind("ORA-01017", 0), 0u) << error_.LastMessage;
    }
    EXPECT_TRUE(context_.GetSession().IsConnected());
  }
  context_.GetSession().Close();  // before the server stops
}

}  // namespace
}  // namespace kw::test
