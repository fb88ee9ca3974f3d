// Direct sessions over the HTTP tunnel script whose HTTP requests go
// through a SOCKS proxy: dante (SOCKS4, SOCKS5) and microsocks (SOCKS5 with
// a user name and password).
#include <dirent.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

#include "ChildProcess.h"
#include "FirstLogon.h"
#include "SocksPeers.h"
#include "TestNeeds.h"
#include "TestServerProcess.h"
#include "oracle/direct/OraNetErrors.h"
#include "oracle/direct/OraNetServiceContext.h"
#include "oracle/direct/OraNetSession.h"

namespace kw::test {
namespace {

int OpenFds() {
  int n = 0;
  if (DIR* d = opendir("/proc/self/fd")) {
    while (dirent* e = readdir(d))
      if (e->d_name[0] != '.') ++n;
    closedir(d);
  }
  return n - 1;  // the one opendir holds
}

// Waits briefly for the descriptor count to come back.
bool FdsBackTo(int fds) {
  for (int i = 0; i < 150; ++i) {
    if (OpenFds() == fds) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

struct Logon {
  TNetEnvHandle env{0};
  TNetErrorHandle error{&env};
  TNetServerHandle server{&env};
  TNetUserSessionHandle user{&env};
  TNetServiceContext context{&env};
  THttpOptions http;
  TProxyOptions proxy;
  Logon(int dbPort, int webPort, int proxyPort, TKwSocksVersion version) {
    server.ServerText = "HTTP://127.0.0.1:" + std::to_string(dbPort) + "/XEPDB1";
    user.UserName = "scott";
    user.Password = "tiger";
    context.Server = &server;
    context.UserSession = &user;
    // The connect time-out bounds the tunnel's reads during the exchange;
    // PHP's server on a loaded machine may need a while.
    context.ConnectTimeout = 30;
    http.Url = "http://127.0.0.1:" + std::to_string(webPort) + "/tunnel.php";
    proxy.Hostname = "127.0.0.1";
    proxy.Port = proxyPort;
    proxy.SocksVersion = version;
    context.AttrSet(&http, 0, 10007, &error);
    context.AttrSet(&proxy, 0, 10008, &error);
  }
};

// The test server, the tunnel script under php -S and both SOCKS proxies.
class DirectTunnelSocks : public ::testing::Test {
 protected:
  void SetUp() override {
    db_ = std::make_unique<TestServerProcess>(
        std::vector<std::string>{"--user", "scott/tiger/18453", "--service", "XEPDB1"});
    KW_NEED_TEST_SERVER(db_->Running());
    std::string why;
    ASSERT_TRUE(FirstLogon(db_->Port(), "XEPDB1", why)) << why;
    ASSERT_NE(mkdtemp(dir_), nullptr);
    web_ = FreePort();
    // The tunnel holds one request open per connection: the server needs workers.
    php_ = std::make_unique<ChildProcess>(
        std::vector<std::string>{"/usr/bin/php", "-S", "127.0.0.1:" + std::to_string(web_), "-t", KW_TUNNEL_DIR},
        std::vector<std::string>{"PHP_CLI_SERVER_WORKERS=4", std::string("KW_TUNNEL_STATE_DIR=") + dir_});
    KW_NEED(php_->Started() && WaitForPort(web_), "php not installed");
    dante_ = StartDante(danteProcess_, dir_);
    microsocks_ = StartMicroSocks(microsocksProcess_);
    KW_NEED(dante_ && microsocks_, "dante-server or microsocks not installed");
  }
  void TearDown() override {
    danteProcess_.Stop();
    microsocksProcess_.Stop();
    php_.reset();
    db_.reset();
    if (dir_[0] != 'X') {
      std::error_code ignored;
      std::filesystem::remove_all(dir_, ignored);
    }
  }

  std::unique_ptr<TestServerProcess> db_;
  std::unique_ptr<ChildProcess> php_;
  ProxyProcess danteProcess_, microsocksProcess_;
  char dir_[40] = "/tmp/kwdirect_socks_XXXXXX";
  int web_ = 0, dante_ = 0, microsocks_ = 0;
};

TEST_F(DirectTunnelSocks, LogsOnCommitsAndLogsOffThroughEachProxy) {
  struct Case {
    const char* name;
    int port;
    TKwSocksVersion version;
    bool withPassword;
  } cases[] = {{"dante SOCKS4", dante_, svSocks4, false},
               {"dante SOCKS5", dante_, svSocks5, false},
               {"microsocks SOCKS5 with password", microsocks_, svSocks5, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Logon l(db_->Port(), web_, c.port, c.version);
    if (c.withPassword) {
      l.proxy.Username = kSocksUser;
      l.proxy.Password = kSocksPassword;
    }
    ASSERT_EQ(l.context.Logon(&l.error, 1, 0), 0) << l.error.LastMessage;
    EXPECT_TRUE(l.http.Enabled);
    EXPECT_TRUE(l.context.LoggedOn);
    EXPECT_EQ(l.context.Commit(&l.error), 0) << l.error.LastMessage;
    EXPECT_EQ(l.context.Logoff(&l.error), 0) << l.error.LastMessage;
    EXPECT_FALSE(l.context.LoggedOn);
  }
  // The requests go through the proxy, never around it: a proxy that is
  // not there stops the logon.
  for (TKwSocksVersion version : {svSocks4, svSocks5}) {
    Logon l(db_->Port(), web_, FreePort(), version);
    l.context.ConnectTimeout = 3;
    EXPECT_EQ(l.context.Logon(&l.error, 1, 0), -1) << int(version);
    EXPECT_FALSE(l.context.GetSession().IsConnected());
  }
}

// Microsocks refuses a wrong password and a missing user: the logon fails
// with the proxy's reason, and no connection or descriptor stays open.
TEST_F(DirectTunnelSocks, RefusedSocksLogonLeavesNothingOpen) {
  const int fds = OpenFds();
  for (const char* user : {kSocksUser, ""}) {
    SCOPED_TRACE(user);
    {
      Logon l(db_->Port(), web_, microsocks_, svSocks5);
      l.proxy.Username = user;
      l.proxy.Password = *user ? "not-the-password" : "";
      l.context.ConnectTimeout = 5;
      EXPECT_EQ(l.context.Logon(&l.error, 1, 0), -1);
      EXPECT_NE(l.error.LastMessage.find("Socks"), std::string::npos) << l.error.LastMessage;
      EXPECT_FALSE(l.context.LoggedOn);
      EXPECT_FALSE(l.context.GetSession().IsConnected());
    }
    EXPECT_TRUE(FdsBackTo(fds)) << OpenFds() << " descriptors, " << fds << " before";
  }
  // The proxy and the script are still fine for the right password.
  Logon l(db_->Port(), web_, microsocks_, svSocks5);
  l.proxy.Username = kSocksUser;
  l.proxy.Password = kSocksPassword;
  ASSERT_EQ(l.context.Logon(&l.error, 1, 0), 0) << l.error.LastMessage;
  EXPECT_EQ(l.context.Logoff(&l.error), 0) << l.error.LastMessage;
}

}  // namespace
}  // namespace kw::test
