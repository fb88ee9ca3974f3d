// Direct sessions over the HTTP tunnel script (directly and through an
// HTTP proxy), and the transports' own checks.
#include <dirent.h>
#include <gtest/gtest.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <thread>

#include "ChildProcess.h"
#include "FirstLogon.h"
#include "TestNeeds.h"
#include "TestServerProcess.h"
#include "oracle/direct/OraNetErrors.h"
#include "oracle/direct/OraNetServiceContext.h"
#include "oracle/direct/OraNetSession.h"
#include "oracle/direct/OraNetTransport.h"
#include "transport/KwVioTcp.h"
#include "transport/tls/KwTlsIOHandler.h"

namespace kw::test {
namespace {

struct Logon {
  TNetEnvHandle env{0};
  TNetErrorHandle error{&env};
  TNetServerHandle server{&env};
  TNetUserSessionHandle user{&env};
  TNetServiceContext context{&env};
  Logon(const std::string& text) {
    server.ServerText = text;
    user.UserName = "scott";
    user.Password = "tiger";
    context.Server = &server;
    context.UserSession = &user;
  }
};

// The test server (after its first logon) and the tunnel script under
// php -S, in a state folder of their own. Start() skips the test when a
// program is missing (fails it under CI).
struct TunnelServers {
  TestServerProcess db{{"--user", "scott/tiger/18453", "--service", "XEPDB1"}};
  char stateDir[28] = "/tmp/kwdirect_tunnel_XXXXXX";
  bool madeDir = false;
  int web = 0;
  std::unique_ptr<ChildProcess> php;

  void Start() {
    KW_NEED_TEST_SERVER(db.Running());
    std::string why;
    ASSERT_TRUE(FirstLogon(db.Port(), "XEPDB1", why)) << why;
    ASSERT_NE(mkdtemp(stateDir), nullptr);
    madeDir = true;
    web = FreePort();
    // The tunnel holds one request open per connection: the server needs workers.
    php = std::make_unique<ChildProcess>(
        std::vector<std::string>{"/usr/bin/php", "-S", "127.0.0.1:" + std::to_string(web), "-t", KW_TUNNEL_DIR},
        std::vector<std::string>{"PHP_CLI_SERVER_WORKERS=4", std::string("KW_TUNNEL_STATE_DIR=") + stateDir});
    KW_NEED(php->Started() && WaitForPort(web), "php not installed");
  }
  std::string TunnelUrl() const { return "http://127.0.0.1:" + std::to_string(web) + "/tunnel.php"; }
  ~TunnelServers() {
    php.reset();
    std::error_code ignored;
    if (madeDir) std::filesystem::remove_all(stateDir, ignored);
  }
};

TEST(DirectTransports, HttpTunnelDirectAndThroughAnHttpProxy) {
  TunnelServers t;
  ASSERT_NO_FATAL_FAILURE(t.Start());
  if (IsSkipped()) return;
  const std::string stateDir = t.stateDir;
  const int proxyPort = FreePort();
  const std::string conf = std::string(stateDir) + "/tinyproxy.conf";
  if (FILE* f = fopen(conf.c_str(), "w")) {
    fprintf(f, "User nobody\nGroup nogroup\nPort %d\nListen 127.0.0.1\nTimeout 60\nMaxClients 50\nAllow 127.0.0.1\n",
            proxyPort);
    fclose(f);
  }
  ChildProcess tinyproxy({"/usr/bin/tinyproxy", "-d", "-c", conf});
  const bool haveProxy = tinyproxy.Started() && WaitForPort(proxyPort);
  if (UnderCI()) EXPECT_TRUE(haveProxy) << "tinyproxy not installed (required in CI)";
  for (int viaProxy = 0; viaProxy < (haveProxy ? 2 : 1); ++viaProxy) {
    THttpOptions http;
    http.Url = t.TunnelUrl();
    TProxyOptions proxy;
    if (viaProxy) {
      proxy.Hostname = "127.0.0.1";
      proxy.Port = proxyPort;
    }
    Logon l("HTTP://127.0.0.1:" + std::to_string(t.db.Port()) + "/XEPDB1");
    // The connect time-out bounds the tunnel's reads during the exchange;
    // PHP's server on a loaded machine may need a while.
    l.context.ConnectTimeout = 30;
    l.context.AttrSet(&http, 0, 10007, &l.error);
    l.context.AttrSet(&proxy, 0, 10008, &l.error);
    ASSERT_EQ(l.context.Logon(&l.error, 1, 0), 0) << viaProxy << ": " << l.error.LastMessage;
    EXPECT_TRUE(http.Enabled);
    EXPECT_EQ(l.context.Commit(&l.error), 0) << l.error.LastMessage;
    EXPECT_EQ(l.context.Logoff(&l.error), 0);
  }
}

// The processes whose parent is pid.
std::vector<pid_t> ChildrenOf(pid_t pid) {
  std::vector<pid_t> children;
  if (DIR* d = opendir("/proc")) {
    while (dirent* e = readdir(d)) {
      const pid_t p = static_cast<pid_t>(std::atoi(e->d_name));
      if (p <= 0) continue;
      std::ifstream stat("/proc/" + std::string(e->d_name) + "/stat");
      std::string line;
      std::getline(stat, line);
      // pid (name) state ppid ...
      const size_t close = line.rfind(')');
      int ppid = 0;
      char state = 0;
      if (close != std::string::npos && std::sscanf(line.c_str() + close + 1, " %c %d", &state, &ppid) == 2 &&
          ppid == pid)
        children.push_back(p);
    }
    closedir(d);
  }
  return children;
}

// PHP's built-in server lets a worker take several connections and run their
// requests one after another. With all workers stopped while a logon starts
// and one woken first, that one takes the held connect request and the first
// test command together and never answers the test; the logon still succeeds.
TEST(DirectTransports, HttpTunnelLogonWhenOneWorkerTakesTheConnectAndTheTest) {
  TunnelServers t;
  ASSERT_NO_FATAL_FAILURE(t.Start());
  if (IsSkipped()) return;
  ChildProcess& php = *t.php;
  // php listens before it forks its workers: wait for all four.
  std::vector<pid_t> workers = ChildrenOf(php.Pid());
  for (int i = 0; i < 250 && workers.size() < 4; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    workers = ChildrenOf(php.Pid());
  }
  ASSERT_GE(workers.size(), 2u);
  THttpOptions http;
  http.Url = t.TunnelUrl();
  Logon l("HTTP://127.0.0.1:" + std::to_string(t.db.Port()) + "/XEPDB1");
  l.context.ConnectTimeout = 30;
  l.context.AttrSet(&http, 0, 10007, &l.error);
  php.Signal(SIGSTOP);
  std::thread resume([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    kill(workers[0], SIGCONT);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    php.Signal(SIGCONT);
  });
  const int32_t status = l.context.Logon(&l.error, 1, 0);
  resume.join();
  ASSERT_EQ(status, 0) << l.error.LastMessage;
  EXPECT_TRUE(http.Enabled);
  EXPECT_EQ(l.context.Commit(&l.error), 0) << l.error.LastMessage;
  EXPECT_EQ(l.context.Logoff(&l.error), 0);
}

bool Shell(const std::string& command) { return std::system(command.c_str()) == 0; }

// TCPS through a TLS terminator in front of the test server: the provider
// verifies the terminator's certificate against the test's own CA.
TEST(DirectTransports, TcpsThroughATlsTerminator) {
  TestServerProcess db({"--user", "scott/tiger/18453", "--service", "XEPDB1"});
  KW_NEED_TEST_SERVER(db.Running());
  char dirTemplate[] = "/tmp/kwdirect_tls_XXXXXX";
  ASSERT_NE(mkdtemp(dirTemplate), nullptr);
  const std::string d = std::string(dirTemplate) + "/";
  const std::string q = " >/dev/null 2>&1";
  ASSERT_TRUE(Shell("openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -keyout " + d +
                  "ca.key -out " + d + "ca.pem -days 2 -subj /CN=DirectTestCA" + q));
  {
    FILE* f = fopen((d + "ext.cnf").c_str(), "w");
    ASSERT_NE(f, nullptr);
    fputs("subjectAltName=DNS:localhost,IP:127.0.0.1\n", f);
    fclose(f);
  }
  ASSERT_TRUE(Shell("openssl req -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -keyout " + d +
                  "server.key -out " + d + "server.csr -subj /CN=localhost" + q));
  ASSERT_TRUE(Shell("openssl x509 -req -in " + d + "server.csr -CA " + d + "ca.pem -CAkey " + d +
                  "ca.key -CAcreateserial -out " + d + "server.pem -days 2 -extfile " + d + "ext.cnf" + q));
  const int tlsPort = FreePort();
  std::string why;
  ASSERT_TRUE(FirstLogon(db.Port(), "XEPDB1", why)) << why;
  ChildProcess socat({"/usr/bin/socat",
                      "OPENSSL-LISTEN:" + std::to_string(tlsPort) + ",bind=127.0.0.1,reuseaddr,fork,cert=" + d +
                          "server.pem,key=" + d + "server.key,verify=0",
                      "TCP4:127.0.0.1:" + std::to_string(db.Port())});
  KW_NEED(socat.Started() && WaitForPort(tlsPort), "socat not installed");
  for (bool trusted : {true, false}) {
    TKwTlsIOHandler provider;
    TSSLOptions ssl;
    ssl.CA = trusted ? d + "ca.pem" : d + "server.key";  // a file that holds no CA
    Logon l("TCPS://localhost:" + std::to_string(tlsPort) + "/XEPDB1");
    l.context.ConnectTimeout = 30;  // a loaded machine may be slow to answer
    l.context.AttrSet(&provider, 0, 10004, &l.error);
    l.context.AttrSet(&ssl, 0, 10005, &l.error);
    int32_t status = l.context.Logon(&l.error, 1, 0);
    if (!trusted) {
      EXPECT_EQ(status, -1) << "an unverified certificate must not be accepted";
      continue;
    }
    ASSERT_EQ(status, 0) << l.error.LastMessage;
    EXPECT_TRUE(ssl.Enabled);
    EXPECT_EQ(l.context.Commit(&l.error), 0) << l.error.LastMessage;
    EXPECT_EQ(l.context.Logoff(&l.error), 0);
  }
  std::error_code ignored;
  std::filesystem::remove_all(dirTemplate, ignored);
}

TEST(DirectTransports, OptionChecksComeBeforeAnyStream) {
  TNetSslTransport ssl(nullptr, nullptr);
  try {
    ssl.Connect(ivIPv4, "127.0.0.1", 1, 1, 0);
    FAIL();
  } catch (const Exception& e) {
    EXPECT_STREQ(e.what(), "SSLOptions is not specified");
  }
  TSSLOptions options;
  TNetSslTransport noHandler(nullptr, &options);
  EXPECT_THROW(noHandler.Connect(ivIPv4, "127.0.0.1", 1, 1, 0), Exception);
  EXPECT_TRUE(options.Enabled);
  THttpOptions http;
  TNetHttpsTransport https(nullptr, &http, nullptr);
  try {
    https.Connect(ivIPv4, "127.0.0.1", 1, 1, 0);
    FAIL();
  } catch (const Exception& e) {
    EXPECT_STREQ(e.what(), "IOHandler is not specified");
  }
  TNetHttpTransport noOptions(nullptr, nullptr, nullptr);
  EXPECT_THROW(noOptions.Connect(ivIPv4, "127.0.0.1", 1, 1, 0), Exception);
  // An SSH transport without a user name uses "opc"; without a provider it
  // stops before any stream.
  TNetSshTransport ssh(nullptr, nullptr);
  EXPECT_THROW(ssh.Connect(ivIPv4, "127.0.0.1", 1, 1, 0), Exception);
  ASSERT_NE(ssh.OwnOptions(), nullptr);
  EXPECT_EQ(ssh.OwnOptions()->Username, "opc");
  EXPECT_FALSE(ssh.Connected());
}

TEST(DirectTransports, TcpBufferSizesAndFailedConnects) {
  TestServerProcess db({"--user", "scott/tiger/18453"});
  KW_NEED_TEST_SERVER(db.Running());
  TNetTcpTransport t;
  t.Connect(ivIPv4, "127.0.0.1", db.Port(), 5, 65536);
  ASSERT_TRUE(t.Connected());
  auto* tcp = static_cast<TKwVioTcp*>(t.Stream());
  int value = 0;
  socklen_t len = sizeof value;
  getsockopt(int(tcp->GetHandle()), SOL_SOCKET, SO_SNDBUF, &value, &len);
  EXPECT_GE(value, 65536);
  // Request/reply round trips are not held back by Nagle's algorithm.
  int nodelay = 0;
  len = sizeof nodelay;
  getsockopt(int(tcp->GetHandle()), IPPROTO_TCP, TCP_NODELAY, &nodelay, &len);
  EXPECT_NE(nodelay, 0);
  t.Disconnect();
  EXPECT_FALSE(t.Connected());
  t.Disconnect();
  TNetTcpTransport refused;
  EXPECT_THROW(refused.Connect(ivIPv4, "127.0.0.1", FreePort(), 2, 0), Exception);
  EXPECT_FALSE(refused.Connected());
}

}  // namespace
}  // namespace kw::test
