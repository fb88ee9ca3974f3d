// The Direct client, through the entry-point table, against a test server
// that announces TTC level 4 and so asks for the legacy logon (functions 82
// and 81). The client does not carry the fixed data-type tables that levels
// below 13 need, so it refuses such a server in the data-type negotiation,
// before any logon call: both passwords end there with the client's
// "not supported" error, and the refusal is clean and repeatable. The
// client's own legacy logon object is then driven over the same wire, with
// the data-type exchange written by the test in its place.
#include <gtest/gtest.h>

#include <string>

#include "TestServerProcess.h"
#include "oracle/client/OraCall.h"
#include "oracle/client/OraOCITypes.h"
#include "oracle/direct/OraNetAddress.h"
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
};

// One logon attempt on fresh handles; returns the status and the error text.
sword TryLogon(LegacyApi& api, int port, const std::string& user, const std::string& password, std::string& message) {
  void *env = nullptr, *err = nullptr, *srv = nullptr, *svc = nullptr, *ses = nullptr;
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
  sword status = api.sessionBegin(svc, err, ses, 1, 0);
  message.clear();
  if (status != 0) {
    sb4 code = 0;
    OraText buf[512] = {};
    api.errorGet(err, 1, nullptr, &code, buf, sizeof buf, OCI_HTYPE_ERROR);
    message = reinterpret_cast<char*>(buf);
  }
  for (void* h : {ses, svc, srv, err, env}) api.handleFree(h, 0);
  return status;
}

TEST(DirectLegacyLogon, LevelFourServerIsRefusedCleanlyBeforeTheLogon) {
  TestServerProcess server({"--user", "old/pw10/2361", "--service", "XEPDB1", "--legacy-logon"});
  if (!server.Running()) GTEST_SKIP() << "test server not built";
  LegacyApi api;
  for (const char* password : {"pw10", "wrong", "pw10"}) {
    SCOPED_TRACE(password);
    std::string message;
    EXPECT_EQ(TryLogon(api, server.Port(), "old", password, message), -1);
    EXPECT_NE(message.find(net_msg::sNotSupported), std::string::npos) << message;
    EXPECT_EQ(message.find("ORA-01017"), std::string::npos) << message;
  }
}

TEST(DirectLegacyLogon, SameServerWithoutTheFlagLogsOn) {
  TestServerProcess server({"--user", "old/pw10/2361", "--service", "XEPDB1"});
  if (!server.Running()) GTEST_SKIP() << "test server not built";
  LegacyApi api;
  std::string message;
  EXPECT_EQ(TryLogon(api, server.Port(), "old", "pw10", message), 0) << message;
  EXPECT_EQ(TryLogon(api, server.Port(), "old", "wrong", message), -1);
  EXPECT_EQ(message.rfind("ORA-01017", 0), 0u) << message;
}

// The connect steps of the service context up to the logon, at TTC level 4:
// TNS connect, protocol negotiation, and a data-type request with a short
// one-byte table (the client has no table of its own for this level).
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
    s.ResetIntegerRep();
    s.SetRunMode(0);
    s.Connect(addresses, 0, false);
    s.SetIntegerRep(s.IntegerRep()[0], 2, 1, s.IntegerRep()[3]);
    context_.WriteProtocolRequest();
    context_.ReadProtocolReply();
    ASSERT_EQ(context_.TtcLevel, 4);
    ASSERT_EQ(context_.ProtocolVersion, 7230);
    context_.ClientCharsetId = 873;
    s.WriteUB1(2);
    s.WriteUB2(873);
    s.WriteUB2(873);
    s.SetRunMode(2);
    s.WriteUB1(2);
    const uint8_t table[] = {1, 1, 1, 0, 2, 2, 10, 0, 8, 8, 1, 0, 12, 12, 10, 0, 23, 23, 1, 0, 0};
    s.WriteBytes(table, sizeof table);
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
  if (!server.Running()) GTEST_SKIP() << "test server not built";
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
