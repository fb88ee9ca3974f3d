// Password change through the entry point against the test server: the new
// password logs on afterwards and the old one is refused, for every
// verifier kind, before and after a logon, with and without native
// encryption.
#include <gtest/gtest.h>

#include <string>

#include "TestServerProcess.h"
#include "oracle/client/OraCall.h"
#include "oracle/client/OraOCITypes.h"
#include "oracle/direct/OraNetAno.h"
#include "oracle/direct/OraNetEntries.h"
#include "oracle/direct/OraNetErrors.h"
#include "oracle/direct/OraNetHandles.h"
#include "oracle/direct/OraNetLogon.h"
#include "oracle/direct/OraNetServiceContext.h"
#include "oracle/direct/OraNetSession.h"

namespace kw::test {
namespace {

using PasswordChange = sword (*)(void*, void*, const OraText*, ub4, const OraText*, ub4, const OraText*, ub4, ub4);

struct Handles {
  TNetEnvHandle env;
  TNetErrorHandle error{&env};
  TNetServerHandle server{&env};
  TNetUserSessionHandle user{&env};
  TNetServiceContext context{&env};
  Handles(int port, const std::string& name, const std::string& password, uint32_t mode = 0) : env(mode) {
    server.ServerText = "127.0.0.1:" + std::to_string(port) + "/XEPDB1";
    user.UserName = name;
    user.Password = password;
    context.Server = &server;
    context.UserSession = &user;
  }
  // Through the client interface's entry point.
  sword Change(const std::string& name, const std::string& oldPw, const std::string& newPw) {
    auto fn = reinterpret_cast<PasswordChange>(DirectEntryPoint(oci8::OCIPasswordChange));
    auto t = [](const std::string& s) { return reinterpret_cast<const OraText*>(s.data()); };
    return fn(context.GetHandle(), error.GetHandle(), t(name), ub4(name.size()), t(oldPw), ub4(oldPw.size()), t(newPw),
              ub4(newPw.size()), 0);
  }
};

// The same call with UTF-16 texts, as a UTF-16 environment passes them.
sword ChangeWide(Handles& h, const std::u16string& name, const std::u16string& oldPw, const std::u16string& newPw) {
  auto fn = reinterpret_cast<PasswordChange>(DirectEntryPoint(oci8::OCIPasswordChange));
  auto t = [](const std::u16string& s) { return reinterpret_cast<const OraText*>(s.data()); };
  return fn(h.context.GetHandle(), h.error.GetHandle(), t(name), ub4(name.size() * 2), t(oldPw), ub4(oldPw.size() * 2),
            t(newPw), ub4(newPw.size() * 2), 0);
}

// A fresh logon: its status, with the error code in code.
int32_t TryLogon(int port, const std::string& name, const std::string& password, int32_t& code) {
  Handles h(port, name, password);
  int32_t status = h.context.Logon(&h.error, 1, 0);
  code = status == 0 ? 0 : h.error.LastCode;
  if (status == 0) {
    EXPECT_EQ(h.context.Logoff(&h.error), 0);
  }
  return status;
}

const std::vector<std::string> kServerArgs = {"--user", "scott/tiger/18453", "--user", "eleven/pw11/6949", "--user",
                                              "old/pw10/2361", "--service", "XEPDB1"};

TEST(DirectPasswordChange, BeforeALogonForEveryVerifierKind) {
  TestServerProcess server(kServerArgs);
  KW_NEED_TEST_SERVER(server.Running());
  struct Case {
    const char *user, *oldPw, *newPw;
  } cases[] = {{"scott", "tiger", "lion"}, {"eleven", "pw11", "n\xC3\xA9w-11"}, {"old", "pw10", "pw10b"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.user);
    {
      Handles h(server.Port(), c.user, c.oldPw);
      ASSERT_EQ(h.Change(c.user, c.oldPw, c.newPw), 0) << h.error.LastMessage;
      // The change logs the context on; its session works and ends.
      EXPECT_TRUE(h.context.LoggedOn);
      EXPECT_NE(dynamic_cast<TNetAuthLogon*>(h.context.LogonObject()), nullptr);
      EXPECT_EQ(h.context.Commit(&h.error), 0) << h.error.LastMessage;
      EXPECT_EQ(h.context.Logoff(&h.error), 0);
    }
    int32_t code = 0;
    EXPECT_EQ(TryLogon(server.Port(), c.user, c.newPw, code), 0);
    EXPECT_EQ(TryLogon(server.Port(), c.user, c.oldPw, code), -1);
    EXPECT_EQ(code, 1017);
  }
}

TEST(DirectPasswordChange, Utf16Texts) {
  TestServerProcess server(kServerArgs);
  KW_NEED_TEST_SERVER(server.Running());
  {
    Handles h(server.Port(), "scott", "tiger", 0x4000);
    ASSERT_EQ(ChangeWide(h, u"scott", u"tiger", u"gr\u00FC\u00DFe"), 0) << h.error.LastMessage;
    EXPECT_EQ(h.context.Logoff(&h.error), 0);
  }
  int32_t code = 0;
  EXPECT_EQ(TryLogon(server.Port(), "scott", "gr\xC3\xBC\xC3\x9F" "e", code), 0);
  EXPECT_EQ(TryLogon(server.Port(), "scott", "tiger", code), -1);
}

TEST(DirectPasswordChange, WrongOldPasswordChangesNothing) {
  TestServerProcess server(kServerArgs);
  KW_NEED_TEST_SERVER(server.Running());
  Handles h(server.Port(), "scott", "tiger");
  EXPECT_EQ(h.Change("scott", "wrong", "lion"), -1);
  EXPECT_EQ(h.error.LastCode, 1017);
  EXPECT_EQ(h.error.LastMessage.rfind("ORA-01017", 0), 0u) << h.error.LastMessage;
  EXPECT_FALSE(h.context.LoggedOn);
  // The refused change leaves the connection as a refused logon does.
  EXPECT_TRUE(h.context.GetSession().IsConnected());
  int32_t code = 0;
  EXPECT_EQ(TryLogon(server.Port(), "scott", "lion", code), -1);
  EXPECT_EQ(TryLogon(server.Port(), "scott", "tiger", code), 0);
  // An unknown user cannot change anything either.
  Handles nobody(server.Port(), "nobody", "x");
  EXPECT_EQ(nobody.Change("nobody", "x", "y"), -1);
  EXPECT_EQ(nobody.error.LastCode, 1017);
}

TEST(DirectPasswordChange, OnALoggedOnSession) {
  TestServerProcess server(kServerArgs);
  KW_NEED_TEST_SERVER(server.Running());
  Handles h(server.Port(), "eleven", "pw11");
  ASSERT_EQ(h.context.Logon(&h.error, 1, 0), 0) << h.error.LastMessage;
  ASSERT_EQ(h.Change("eleven", "pw11", "second"), 0) << h.error.LastMessage;
  EXPECT_TRUE(h.context.LoggedOn);
  EXPECT_EQ(h.context.Commit(&h.error), 0) << h.error.LastMessage;
  // A second change on the same session, from the new password.
  ASSERT_EQ(h.Change("eleven", "second", "third"), 0) << h.error.LastMessage;
  // The old password is refused by the server; the session goes on.
  EXPECT_EQ(h.Change("eleven", "pw11", "fourth"), -1);
  EXPECT_EQ(h.error.LastCode, 1017);
  EXPECT_EQ(h.context.Rollback(&h.error), 0) << h.error.LastMessage;
  EXPECT_EQ(h.context.Logoff(&h.error), 0);
  int32_t code = 0;
  EXPECT_EQ(TryLogon(server.Port(), "eleven", "third", code), 0);
  EXPECT_EQ(TryLogon(server.Port(), "eleven", "second", code), -1);
  EXPECT_EQ(TryLogon(server.Port(), "eleven", "fourth", code), -1);
}

TEST(DirectPasswordChange, UnderNativeEncryption) {
  std::vector<std::string> args = kServerArgs;
  for (const char* a : {"--encryption", "REQUIRED", "--encryption-types", "AES256", "--crypto-checksum", "REQUIRED",
                        "--crypto-checksum-types", "SHA256"})
    args.push_back(a);
  TestServerProcess server(args);
  KW_NEED_TEST_SERVER(server.Running());
  {
    Handles h(server.Port(), "scott", "tiger");
    ASSERT_EQ(h.Change("scott", "tiger", "lion"), 0) << h.error.LastMessage;
    EXPECT_TRUE(h.context.GetSession().Negotiator().Active());
    // Neither side switches keys after a change: the next call still opens.
    EXPECT_EQ(h.context.Commit(&h.error), 0) << h.error.LastMessage;
    EXPECT_EQ(h.context.Logoff(&h.error), 0);
  }
  Handles h(server.Port(), "scott", "lion");
  ASSERT_EQ(h.context.Logon(&h.error, 1, 0), 0) << h.error.LastMessage;
  ASSERT_EQ(h.Change("scott", "lion", "tiger"), 0) << h.error.LastMessage;
  EXPECT_EQ(h.context.Commit(&h.error), 0) << h.error.LastMessage;
  EXPECT_EQ(h.context.Logoff(&h.error), 0);
  int32_t code = 0;
  EXPECT_EQ(TryLogon(server.Port(), "scott", "tiger", code), 0);
}

}  // namespace
}  // namespace kw::test
