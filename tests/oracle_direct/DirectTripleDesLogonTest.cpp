// The Direct client, through the entry-point table, against test-server
// users whose DES verifier seals a 3DES session key (a 32-character key
// text): logon, commit and logoff, wrong passwords, password change, native
// encryption, and the same users on the legacy logon.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "TestServerProcess.h"
#include "oracle/client/OraCall.h"
#include "oracle/client/OraOCITypes.h"
#include "oracle/direct/OraNetAno.h"
#include "oracle/direct/OraNetEntries.h"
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
using PasswordChange = sword (*)(void*, void*, const OraText*, ub4, const OraText*, ub4, const OraText*, ub4, ub4);

template <class F>
F Entry(int entry) {
  void* p = DirectEntryPoint(entry);
  EXPECT_NE(p, nullptr) << entry;
  return reinterpret_cast<F>(p);
}

struct Api {
  EnvCreate envCreate = Entry<EnvCreate>(oci8::OCIEnvCreate);
  HandleAlloc handleAlloc = Entry<HandleAlloc>(oci8::OCIHandleAlloc);
  HandleFree handleFree = Entry<HandleFree>(oci8::OCIHandleFree);
  AttrSet attrSet = Entry<AttrSet>(oci8::OCIAttrSet);
  ErrorGet errorGet = Entry<ErrorGet>(oci8::OCIErrorGet);
  ServerAttach serverAttach = Entry<ServerAttach>(oci8::OCIServerAttach);
  SessionBegin sessionBegin = Entry<SessionBegin>(oci8::OCISessionBegin);
  SessionEnd sessionEnd = Entry<SessionEnd>(oci8::OCISessionEnd);
  TransCommit commit = Entry<TransCommit>(oci8::OCITransCommit);
  PasswordChange passwordChange = Entry<PasswordChange>(oci8::OCIPasswordChange);
};

// Handles of one connection, freed at the end.
struct Connection {
  Api& api;
  void *env = nullptr, *err = nullptr, *srv = nullptr, *svc = nullptr, *ses = nullptr;
  Connection(Api& a, int port, const std::string& user, const std::string& password) : api(a) {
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
  sword End() { return api.sessionEnd(svc, err, ses, 0); }
  sword Commit() { return api.commit(svc, err, 0); }
  sword Change(const std::string& user, const std::string& oldPw, const std::string& newPw) {
    auto t = [](const std::string& s) { return reinterpret_cast<const OraText*>(s.data()); };
    return api.passwordChange(svc, err, t(user), ub4(user.size()), t(oldPw), ub4(oldPw.size()), t(newPw),
                              ub4(newPw.size()), 0);
  }
  TNetServiceContext& Context() const { return *static_cast<TNetServiceContext*>(svc); }
  std::string ErrorText() const {
    sb4 code = 0;
    OraText buf[512] = {};
    api.errorGet(err, 1, nullptr, &code, buf, sizeof buf, OCI_HTYPE_ERROR);
    return reinterpret_cast<char*>(buf);
  }
};

// "user/password" split at the first slash.
std::pair<std::string, std::string> Split(const std::string& cred) {
  size_t slash = cred.find('/');
  return {cred.substr(0, slash), cred.substr(slash + 1)};
}

// The status of a fresh logon (logged off again when it succeeds).
sword TryLogon(Api& api, int port, const std::string& cred) {
  auto [user, password] = Split(cred);
  Connection conn(api, port, user, password);
  sword status = conn.Begin();
  if (status == 0) {
    EXPECT_EQ(conn.End(), 0);
  } else {
    EXPECT_EQ(conn.ErrorText().rfind("ORA-01017", 0), 0u) << conn.ErrorText();
  }
  return status;
}

// Passwords of 3, 11, 12, 19 and 20 bytes pad to 16, 16, 24, 24 and 32
// bytes; the non-ASCII one maps through the verifier's character table.
const std::vector<std::string> kServerArgs = {
    "--user", "nine/tiger/3des",      "--user",    "p3/abc/3des",
    "--user", "p11/abcdefghijk/3des", "--user",    "p12/abcdefghijkl/3des",
    "--user", "p19/0123456789abcdefg/9i", "--user", "p20/0123456789abcdefgh/3des",
    "--user", "intl/p\xC3\xA9\xD0\xB6-9/3des", "--user", "modern/pw12/18453",
    "--service", "XEPDB1"};

TEST(DirectTripleDesLogon, LogsOnCommitsAndLogsOff) {
  TestServerProcess server(kServerArgs);
  KW_NEED_TEST_SERVER(server.Running());
  Api api;
  // The DES verifier upper-cases: letter case of the password does not
  // matter; a name and password with blanks around them are sent trimmed.
  for (const char* cred : {"nine/tiger", "nine/TiGeR", " nine / tiger ", "p3/abc", "p11/abcdefghijk",
                           "p12/abcdefghijkl", "p19/0123456789abcdefg", "p20/0123456789abcdefgh",
                           "intl/p\xC3\xA9\xD0\xB6-9", "intl/P\xC3\x89\xD0\x96-9"}) {
    SCOPED_TRACE(cred);
    auto [user, password] = Split(cred);
    Connection conn(api, server.Port(), user, password);
    ASSERT_EQ(conn.Begin(), 0) << conn.ErrorText();
    TNetServiceContext& ctx = conn.Context();
    EXPECT_GE(ctx.TtcLevel, 5);
    EXPECT_TRUE(ctx.LoggedOn);
    auto* logon = dynamic_cast<TNetAuthLogon*>(ctx.LogonObject());
    ASSERT_NE(logon, nullptr);
    // A 32-character session key, no verifier type, no proof, no combined key.
    EXPECT_EQ(logon->ServerKeyText.size(), 32u);
    EXPECT_EQ(logon->Keys().VerifierType, 0u);
    EXPECT_TRUE(logon->ServerResponse.empty());
    EXPECT_TRUE(logon->CombinedKey().empty());
    EXPECT_EQ(conn.Commit(), 0) << conn.ErrorText();
    EXPECT_EQ(conn.End(), 0);
    EXPECT_FALSE(ctx.LoggedOn);
    EXPECT_FALSE(ctx.GetSession().IsConnected());
    EXPECT_EQ(conn.End(), -1);
  }
}

TEST(DirectTripleDesLogon, WrongPasswordsAreOra1017) {
  TestServerProcess server(kServerArgs);
  KW_NEED_TEST_SERVER(server.Running());
  Api api;
  // A prefix or an extension of the right password pads to the same or
  // another length; the accented one differs only in a character the
  // verifier table maps; "modern" has no DES verifier's password "tiger".
  for (const char* cred : {"nine/wrong", "nine/tige", "nine/tigers", "p12/abcdefghijk", "p11/abcdefghijkl",
                           "nobody/tiger", "intl/p\xC3\xA8\xD0\xB6-9", "modern/tiger", "p3/abd"}) {
    SCOPED_TRACE(cred);
    auto [user, password] = Split(cred);
    Connection conn(api, server.Port(), user, password);
    EXPECT_EQ(conn.Begin(), -1);
    EXPECT_EQ(conn.ErrorText().rfind("ORA-01017", 0), 0u) << conn.ErrorText();
    EXPECT_FALSE(conn.Context().LoggedOn);
    // The refused logon leaves the connection open for another try.
    EXPECT_TRUE(conn.Context().GetSession().IsConnected());
  }
  // A password too long for the cipher's 8-bit padded length is an error
  // of the client, not a crash.
  {
    Connection conn(api, server.Port(), "nine", std::string(300, 'x'));
    EXPECT_EQ(conn.Begin(), -1);
    EXPECT_FALSE(conn.ErrorText().empty());
    EXPECT_FALSE(conn.Context().LoggedOn);
  }
  // The refusals changed nothing.
  EXPECT_EQ(TryLogon(api, server.Port(), "nine/tiger"), 0);
}

TEST(DirectTripleDesLogon, PasswordChange) {
  TestServerProcess server(kServerArgs);
  KW_NEED_TEST_SERVER(server.Running());
  Api api;
  // Before a logon: the change logs the context on.
  {
    Connection conn(api, server.Port(), "nine", "tiger");
    ASSERT_EQ(conn.Change("nine", "tiger", "lion-of-12ch"), 0) << conn.ErrorText();
    EXPECT_TRUE(conn.Context().LoggedOn);
    auto* logon = dynamic_cast<TNetAuthLogon*>(conn.Context().LogonObject());
    ASSERT_NE(logon, nullptr);
    EXPECT_EQ(logon->ServerKeyText.size(), 32u);
    EXPECT_EQ(conn.Commit(), 0) << conn.ErrorText();
    EXPECT_EQ(conn.End(), 0);
  }
  EXPECT_EQ(TryLogon(api, server.Port(), "nine/lion-of-12ch"), 0);
  EXPECT_EQ(TryLogon(api, server.Port(), "nine/tiger"), -1);
  // On a logged-on session, to a non-ASCII password, and again from that
  // one (the session key was sealed under the first password); the session
  // goes on.
  {
    Connection conn(api, server.Port(), "p3", "abc");
    ASSERT_EQ(conn.Begin(), 0) << conn.ErrorText();
    ASSERT_EQ(conn.Change("p3", "abc", "second"), 0) << conn.ErrorText();
    EXPECT_TRUE(conn.Context().LoggedOn);
    EXPECT_EQ(conn.Commit(), 0) << conn.ErrorText();
    ASSERT_EQ(conn.Change("p3", "second", "n\xC3\xA9w"), 0) << conn.ErrorText();
    // the password before the last change is refused; the session goes on
    EXPECT_EQ(conn.Change("p3", "second", "fourth"), -1);
    EXPECT_EQ(conn.ErrorText().rfind("ORA-01017", 0), 0u) << conn.ErrorText();
    EXPECT_EQ(conn.Commit(), 0) << conn.ErrorText();
    EXPECT_EQ(conn.End(), 0);
  }
  EXPECT_EQ(TryLogon(api, server.Port(), "p3/N\xC3\x89W"), 0);
  for (const char* old : {"p3/abc", "p3/second", "p3/fourth"}) EXPECT_EQ(TryLogon(api, server.Port(), old), -1) << old;
  // A wrong old password changes nothing, before or after a logon.
  {
    Connection conn(api, server.Port(), "p11", "abcdefghijk");
    EXPECT_EQ(conn.Change("p11", "wrong", "other"), -1);
    EXPECT_EQ(conn.ErrorText().rfind("ORA-01017", 0), 0u) << conn.ErrorText();
    EXPECT_FALSE(conn.Context().LoggedOn);
  }
  {
    Connection conn(api, server.Port(), "p12", "abcdefghijkl");
    ASSERT_EQ(conn.Begin(), 0) << conn.ErrorText();
    EXPECT_EQ(conn.Change("p12", "abcdefghijk", "other"), -1);
    EXPECT_EQ(conn.ErrorText().rfind("ORA-01017", 0), 0u) << conn.ErrorText();
    EXPECT_EQ(conn.Commit(), 0) << conn.ErrorText();
    EXPECT_EQ(conn.End(), 0);
  }
  EXPECT_EQ(TryLogon(api, server.Port(), "p11/abcdefghijk"), 0);
  EXPECT_EQ(TryLogon(api, server.Port(), "p12/abcdefghijkl"), 0);
  EXPECT_EQ(TryLogon(api, server.Port(), "p11/other"), -1);
  EXPECT_EQ(TryLogon(api, server.Port(), "p12/other"), -1);
}

// No combined key comes out of this logon: neither side switches the
// native-encryption key afterwards, and the calls that follow still open.
TEST(DirectTripleDesLogon, UnderNativeEncryption) {
  for (const char* cipher : {"AES256", "3DES168"}) {
    SCOPED_TRACE(cipher);
    std::vector<std::string> args = kServerArgs;
    for (const char* a : {"--encryption", "REQUIRED", "--encryption-types", cipher, "--crypto-checksum",
                          "REQUIRED", "--crypto-checksum-types", "SHA1"})
      args.push_back(a);
    TestServerProcess server(args);
    KW_NEED_TEST_SERVER(server.Running());
    Api api;
    Connection conn(api, server.Port(), "nine", "tiger");
    ASSERT_EQ(conn.Begin(), 0) << conn.ErrorText();
    TNetAnoNegotiator& ano = conn.Context().GetSession().Negotiator();
    EXPECT_TRUE(ano.Active());
    EXPECT_FALSE(ano.Renegotiated());
    EXPECT_EQ(conn.Commit(), 0) << conn.ErrorText();
    EXPECT_EQ(conn.Change("nine", "tiger", "puma"), 0) << conn.ErrorText();
    EXPECT_EQ(conn.Commit(), 0) << conn.ErrorText();
    EXPECT_EQ(conn.End(), 0);
  }
}

// A server at TTC level 4 takes the same DES verifier through the legacy
// logon (16-character session key).
TEST(DirectTripleDesLogon, SameUsersOnTheLegacyLogon) {
  std::vector<std::string> args = kServerArgs;
  args.push_back("--legacy-logon");
  TestServerProcess server(args);
  KW_NEED_TEST_SERVER(server.Running());
  Api api;
  for (const char* cred : {"nine/tiger", "p12/ABCDEFGHIJKL", "intl/p\xC3\xA9\xD0\xB6-9"}) {
    SCOPED_TRACE(cred);
    auto [user, password] = Split(cred);
    Connection conn(api, server.Port(), user, password);
    ASSERT_EQ(conn.Begin(), 0) << conn.ErrorText();
    EXPECT_EQ(conn.Context().TtcLevel, 4);
    auto* logon = dynamic_cast<TNetLegacyLogon*>(conn.Context().LogonObject());
    ASSERT_NE(logon, nullptr);
    EXPECT_EQ(logon->ServerKeyText.size(), 16u);
    EXPECT_EQ(conn.Commit(), 0) << conn.ErrorText();
    EXPECT_EQ(conn.End(), 0);
  }
  EXPECT_EQ(TryLogon(api, server.Port(), "nine/wrong"), -1);
}

}  // namespace
}  // namespace kw::test
