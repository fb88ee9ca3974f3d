/*
 * Tests TKwVioHttp, a byte stream carried by HTTP requests to a tunnel script, in three stages.
 * URL building, keep-alive arithmetic and reply parsing come first and need no connection. Then
 * servers inside the test give chosen answers, good and bad, and the command letters they record
 * show what the stream sent. Last, a PHP script relays to an echo peer, directly, through proxies
 * and over https. The leak checks count descriptors and threads before the streams exist and
 * compare once they are destroyed, hence the inner blocks.
 */
#include <gtest/gtest.h>

#include <chrono>

#include "Echo.h"
#include "HttpServer.h"
#include "Peers.h"
#include "transport/KwHttp.h"
#include "transport/KwVioHttp.h"
#include "transport/tls/KwTlsIOHandler.h"

namespace kw::test {
namespace {

using Clock = std::chrono::steady_clock;

// A port of 0 stands for the IPv4 echo peer, and a null proxy means that requests go straight to
// the script's web server.
std::unique_ptr<TKwVioHttp> Tunnel(const std::string& url, const TProxyOptions* proxy = nullptr,
                                   const std::string& host = "127.0.0.1", int port = 0) {
  THttpOptions http;
  http.Url = url;
  return std::make_unique<TKwVioHttp>(nullptr, &http, proxy, host, port ? port : Peers::Get().Echo4(), ivIPv4);
}

TEST(TunnelUrlTest, BaseAndTestUrls) {
  // Outer spaces are trimmed, and a slash is added unless the URL ends in ".php". That ending is
  // compared with case, so "t.PHP" counts as a directory and becomes "t.PHP/".
  struct {
    const char* url;
    const char* base;
  } cases[] = {{"http://h/tunnel", "http://h/tunnel/"},
               {"  http://h/dir/  ", "http://h/dir/"},
               {"http://h/t.php", "http://h/t.php"},
               {"http://h/t.PHP", "http://h/t.PHP/"}};
  for (auto& c : cases) {
    THttpOptions http;
    http.Url = c.url;
    TKwVioHttp t(nullptr, &http, nullptr, "db", 1521, ivIPv4);
    EXPECT_EQ(t.BaseUrl(), c.base);
    // The comparison stops at "id=", so the id itself is left open.
    EXPECT_EQ(t.TestUrl().rfind(std::string(c.base) + "?a=t&s=db&p=1521&id=", 0), 0u) << t.TestUrl();
    EXPECT_FALSE(t.GetConnected());
    EXPECT_EQ(t.GetConnectionTimeout(), 30);
    EXPECT_EQ(t.GetReceiveTimeout(), 30);
  }
  // A host cannot add parameters of its own.
  THttpOptions http;
  http.Url = "http://h/t.php";
  TKwVioHttp t(nullptr, &http, nullptr, "db&p=22", 1521, ivIPv4);
  // The & and = of the host arrive as %26 and %3D, so "db&p=22" stays one value of s and the port
  // remains 1521.
  EXPECT_EQ(t.TestUrl().rfind("http://h/t.php?a=t&s=db%26p%3D22&p=1521&id=", 0), 0u) << t.TestUrl();
}

TEST(TunnelUrlTest, KeepAliveAndTestReply) {
  // The result is in milliseconds and normally leaves a margin before the script's limit: with 0
  // as second argument 60 gives (60 - 7) * 1000 = 53000, and 90 with 30 gives (90 - 30) * 1000 =
  // 60000. Short limits do not follow this subtraction: 10 gives 5000 and 1 gives 1000, so the
  // interval stays positive.
  EXPECT_EQ(TKwVioHttp::KeepAliveFor(60, 0), 53000);
  EXPECT_EQ(TKwVioHttp::KeepAliveFor(10, 0), 5000);
  EXPECT_EQ(TKwVioHttp::KeepAliveFor(1, 0), 1000);
  EXPECT_EQ(TKwVioHttp::KeepAliveFor(90, 30), 60000);
  // (2147483 - 7) * 1000 = 2147476000 still fits into 32 bits. The next case would overflow, and
  // its result is held at the largest int32_t, 2147483647.
  EXPECT_EQ(TKwVioHttp::KeepAliveFor(2147483, 7), 2147476000);
  EXPECT_EQ(TKwVioHttp::KeepAliveFor(2147483647, 7), 2147483647);
  int32_t port = 0, seconds = 0;
  TKwVioHttp::ParseTestReplyText("5000\n60\n", port, seconds);
  EXPECT_EQ(port, 5000);
  EXPECT_EQ(seconds, 60);
  TKwVioHttp::ParseTestReplyText(" 17 \r\n 9\r\n", port, seconds);
  EXPECT_EQ(port, 17);
  // Both lines must hold a number and end in a newline. "12\n60" has both numbers but is refused
  // because the second line is not finished, which is how a reply that was cut off looks.
  for (const char* bad : {"", "12\n", "x\n60\n", "12\n60", "\n\n\n\n"}) {
    try {
      TKwVioHttp::ParseTestReplyText(bad, port, seconds);
      ADD_FAILURE() << bad;
    } catch (const HttpException& e) {
      EXPECT_STREQ(e.what(), "Invalid HTTP script response on connection");
    }
  }
}

// A scripted tunnel script: answers by command letter.
class FakeScript {
 public:
  // The answer function picks the body by command letter, and the letter is logged before the
  // answer is made. A test that has seen a reply can therefore rely on finding its command in
  // Letters.
  explicit FakeScript(std::function<std::string(char, const std::string&)> answer)
      : server_([this, answer](const std::string& request) {
          size_t a = request.find("?a=");
          // The letter follows the three characters of "?a=", so "/tunnel.php?a=t&s=db" yields
          // 't'. A request without that parameter is logged as '?'.
          char letter = a == std::string::npos ? '?' : request[a + 3];
          {
            // The lock covers only the log, not the call of the answer function, so Letters can be
            // read from the test while a request is being answered.
            std::lock_guard<std::mutex> g(m_);
            letters_.push_back(letter);
          }
          std::string body = answer(letter, request);
          if (letter == 'c' && body.empty()) return std::string("HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n");
          return HttpServer::Ok(body);
        }) {}
  std::string Url() const { return server_.Base() + "/tunnel.php"; }
  std::string Letters() {
    std::lock_guard<std::mutex> g(m_);
    return letters_;
  }

 private:
  // The mutex and the log stand before the server because its handler uses them: members are
  // destroyed in reverse order, so the server goes first and the handler never meets a destroyed
  // log.
  std::mutex m_;
  std::string letters_;
  HttpServer server_;
};

// A script that agrees to everything. Its test reply carries the tunnel port 4242 and the limit of
// 60 seconds, each on its own line after "OK:".
std::string Standard(char letter, const std::string&) {
  switch (letter) {
    case 't': return "OK:4242\n60\n";
    case 'c': return "";
    default: return "OK:";
  }
}

TEST(TunnelScriptTest, CommandsRepliesAndClose) {
  FakeScript script(Standard);
  int fds = CountOpenFds(), threads = CountThreads();
  {
    auto t = Tunnel(script.Url(), nullptr, "db", 1521);
    t->Connect();
    EXPECT_TRUE(t->GetConnected());
    EXPECT_EQ(t->TunnelPort(), 4242);
    // The script's 60 seconds less the default receive timeout of 30 leave 30 seconds.
    EXPECT_EQ(t->KeepAliveInterval(), 30000);
    uint8_t b[16];
    EXPECT_EQ(t->ReadNoWait(b, 0, 16), 0);  // "OK:" without data
    EXPECT_EQ(t->LastError(), "");
    // 5 MiB is more than one request carries: the log checked at the end shows three w commands
    // for this single Write, which still returns the full count.
    std::vector<uint8_t> big(5u << 20, 'w');
    EXPECT_EQ(t->Write(big.data(), 0, static_cast<int32_t>(big.size())), static_cast<int32_t>(big.size()));
    EXPECT_TRUE(t->WaitForData(-1));
    EXPECT_FALSE(t->WaitForData(0));
    t->Close();
    EXPECT_FALSE(t->GetConnected());
    std::string before = script.Letters();
    t->Close();  // sends nothing
    EXPECT_EQ(script.Letters(), before);
    EXPECT_EQ(t->ReadNoWait(b, 0, 16), 0);
    EXPECT_EQ(t->WriteNoWait(b, 0, 16), 0);
    EXPECT_TRUE(t->WaitForData(100));  // closed: true at once
  }
  EXPECT_TRUE(BackTo(fds, threads));
  // Read after the stream is destroyed, so the log also holds anything its destructor might send.
  // The close command x must be the last letter, with no keep-alive behind it.
  std::string letters = script.Letters();
  // connect and test (in either order), read, three writes, status, close
  EXPECT_NE(letters.find("rwwws"), std::string::npos) << letters;
  EXPECT_EQ(letters.back(), 'x');
}

TEST(TunnelScriptTest, ScriptErrorsAndKeepAlive) {
  // The answer function reads mode while the server handles requests and the test changes it in
  // between, hence the atomic. It is declared before the script and so outlives it.
  std::atomic<int> mode{0};
  FakeScript script([&](char letter, const std::string& request) -> std::string {
    if (letter == 't') return "OK:7\n1\n";  // keep-alive 1 s
    if (letter == 'r') return mode == 0 ? "ER:" : "XX:garbage";
    if (letter == 'w') return "ER:disk full";
    return Standard(letter, request);
  });
  auto t = Tunnel(script.Url(), nullptr, "db", 1521);
  // With a receive timeout of 0 the script's limit of 1 second gives an interval of 1000 ms. The
  // sleep of 1600 ms below lies past the first keep-alive and leaves 600 ms for it to arrive.
  t->SetReceiveTimeout(0);
  t->Connect();
  EXPECT_EQ(t->KeepAliveInterval(), 1000);
  std::this_thread::sleep_for(std::chrono::milliseconds(1600));
  EXPECT_NE(script.Letters().find('l'), std::string::npos);  // idle: a keep-alive went out
  uint8_t b[8] = {};
  EXPECT_EQ(t->ReadNoWait(b, 0, 8), 0);
  // A bare "ER:" has no text of its own, so a general message takes its place. With text, as in
  // "ER:disk full", the text alone is the error, and a reply with an unknown flag is quoted whole.
  EXPECT_EQ(t->LastError(), "HTTP script reported error");
  EXPECT_FALSE(t->GetConnected());  // a failed reply check closes the stream

  mode = 1;
  // Each error case needs a new stream, because the failed reply has closed the one before.
  auto u = Tunnel(script.Url(), nullptr, "db", 1521);
  u->Connect();
  EXPECT_EQ(u->ReadNoWait(b, 0, 8), 0);
  EXPECT_EQ(u->LastError(), "HTTP script unknown error: XX:garbage");
  auto w = Tunnel(script.Url(), nullptr, "db", 1521);
  w->Connect();
  // A failed write does not throw: it returns 0 and leaves the reason in LastError.
  EXPECT_EQ(w->Write(b, 0, 8), 0);
  EXPECT_EQ(w->LastError(), "disk full");
}

TEST(TunnelScriptTest, ConnectFailures) {
  int fds = CountOpenFds(), threads = CountThreads();
  {
    // The connect request gets an empty answer without a reason while the other commands get an
    // "ER:" text, so the reason can only come from them.
    FakeScript refusing([](char letter, const std::string&) -> std::string {
      return letter == 'c' ? std::string() : "ER:Tunnel is not ready";
    });
    auto t = Tunnel(refusing.Url(), nullptr, "db", 1521);
    t->SetConnectionTimeout(1);
    auto t0 = Clock::now();
    try {
      t->Connect();
      FAIL();
    } catch (const HttpException& e) {
      // The test commands' failure is the cause the connect request lacks.
      EXPECT_STREQ(e.what(), "Cannot establish HTTP connection: Tunnel is not ready");
    }
    // The bound is well above the connection timeout of 1 second. It catches a Connect that hangs
    // or goes on retrying, without failing on a slow machine.
    EXPECT_LT(std::chrono::duration<double>(Clock::now() - t0).count(), 5.0);
    EXPECT_EQ(t->LastError(), "Cannot establish HTTP connection: Tunnel is not ready");
  }
  {
    // FreePort gives a port for which no server is started here, so this attempt fails before any
    // script can answer. Only the start of the message is compared.
    auto t = Tunnel("http://127.0.0.1:" + std::to_string(FreePort()) + "/tunnel.php", nullptr, "db", 1521);
    try {
      t->Connect();
      FAIL();
    } catch (const HttpException& e) {
      EXPECT_EQ(std::string(e.what()).rfind("Cannot establish HTTP connection: Cannot connect to server on host '127.0.0.1'", 0), 0u) << e.what();
    }
  }
  EXPECT_TRUE(BackTo(fds, threads));
}

// An HTTP proxy that closes in the middle of its answer to the CONNECT of
// each request: the connect fails saying so, with how much of the answer
// had come, not with a bare "Cannot establish HTTP connection".
TEST(TunnelScriptTest, ProxyClosingDuringItsReplyIsNamed) {
  const std::string partial = "HTTP/1.1 200 Conn";
  FakeServer proxy([&](int fd) {
    // The whole request head is read before the partial answer goes out, so the stream meets the
    // close while it reads the reply and not while it is still sending.
    if (FakeServer::ReadUntil(fd, "\r\n\r\n").empty()) return;
    FakeServer::Send(fd, partial);
  });
  TProxyOptions options;
  options.Hostname = "127.0.0.1";
  options.Port = proxy.Port();
  auto t = Tunnel("http://127.0.0.1:" + std::to_string(FreePort()) + "/tunnel.php", &options, "db", 1521);
  t->SetConnectionTimeout(1);
  const auto t0 = Clock::now();
  try {
    t->Connect();
    FAIL();
  } catch (const HttpException& e) {
    // The partial answer has 17 characters, so the text must end in "after 17 bytes of its reply".
    const std::string expected = "Cannot establish HTTP connection: Error on data reading from the connection: "
                                 "\r\nThe remote host closed the connection after " +
                                 std::to_string(partial.size()) + " bytes of its reply";
    EXPECT_EQ(e.what(), expected);
  }
  EXPECT_LT(std::chrono::duration<double>(Clock::now() - t0).count(), 5.0);
}

struct TunnelPath {
  std::string name;
  size_t size;
};
// GoogleTest finds this function through the namespace of TunnelPath and prints a parameter as
// name/size instead of dumping its bytes.
void PrintTo(const TunnelPath& p, std::ostream* os) { *os << p.name << "/" << p.size; }

class TunnelEchoTest : public ::testing::TestWithParam<TunnelPath> {};

// The proxy that the tunnel's HTTP requests go through, by path name.
TProxyOptions TunnelProxy(const std::string& path) {
  Peers& peers = Peers::Get();
  TProxyOptions proxy;
  // Default options have no host name and mean a direct connection, so the caller can pass their
  // address for this path too.
  if (path == "plain") return proxy;
  proxy.Hostname = "127.0.0.1";
  // SocksVersion keeps its default here, which selects HTTP CONNECT instead of a SOCKS handshake.
  if (path == "httpconnect") {
    proxy.Port = peers.TinyProxy();
  } else if (path == "socks4") {
    proxy.Port = peers.Dante();
    proxy.SocksVersion = svSocks4;
  } else if (path == "socks5") {
    proxy.Port = peers.Dante();
    proxy.SocksVersion = svSocks5;
  } else if (path == "socks5open") {
    proxy.Port = peers.MicroSocksOpen();
    proxy.SocksVersion = svSocks5;
  } else if (path == "socks5auth") {
    proxy.Port = peers.MicroSocks();
    proxy.SocksVersion = svSocks5;
  }
  // The other proxies are used without a login, so for them the user name and password stay empty.
  if (path == "httpconnect" || path == "socks5auth") {
    proxy.Username = kProxyUser;
    proxy.Password = kProxyPassword;
  }
  return proxy;
}

TEST_P(TunnelEchoTest, RoundTripThroughThePhpScript) {
  Peers& peers = Peers::Get();
  std::string url = "http://127.0.0.1:" + std::to_string(peers.PhpTunnel()) + "/tunnel.php";
  TProxyOptions proxy = TunnelProxy(GetParam().name);
  int echo = peers.Echo4();
  // Counted after the script, the proxy and the echo peer have been asked for, since anything they
  // start would otherwise look like a leak.
  int fds = CountOpenFds(), threads = CountThreads();
  {
    auto t = Tunnel(url, &proxy, "127.0.0.1", echo);
    t->SetConnectionTimeout(10);
    t->Connect();
    EXPECT_TRUE(EchoRoundTrip(*t, GetParam().size, 1u << 20));
    t->Close();
  }
  EXPECT_TRUE(BackTo(fds, threads));
}

std::vector<TunnelPath> TunnelPaths() {
  std::vector<TunnelPath> out;
  // Every path is combined with every size, so a fault that shows only at one size behind one
  // proxy gets a test of its own.
  for (const char* name : {"plain", "httpconnect", "socks4", "socks5", "socks5open", "socks5auth"})
    for (size_t n : EchoSizes()) out.push_back({name, n});
  return out;
}

// Test names must be unique and may hold only letters, digits and underscores. Path and size
// together ensure the first, for example "socks4_1000", and a new path name has to keep to the
// second.
INSTANTIATE_TEST_SUITE_P(Paths, TunnelEchoTest, ::testing::ValuesIn(TunnelPaths()),
                         [](const auto& info) { return info.param.name + "_" + std::to_string(info.param.size); });

// A SOCKS proxy that refuses the tunnel's requests: the connect fails with
// the proxy's own reason, and nothing is left open.
TEST(TunnelPhpTest, SocksProxyRefusal) {
  Peers& peers = Peers::Get();
  std::string url = "http://127.0.0.1:" + std::to_string(peers.PhpTunnel()) + "/tunnel.php";
  int echo = peers.Echo4();
  TProxyOptions wrongPassword = TunnelProxy("socks5auth");
  // The two cases differ in what the proxy sees: a known user with a wrong password, and no login
  // at all.
  wrongPassword.Password = "not-the-password";
  TProxyOptions noUser = TunnelProxy("socks5auth");
  noUser.Username.clear();
  noUser.Password.clear();
  int fds = CountOpenFds(), threads = CountThreads();
  for (const TProxyOptions& proxy : {wrongPassword, noUser}) {
    auto t = Tunnel(url, &proxy, "127.0.0.1", echo);
    t->SetConnectionTimeout(2);
    try {
      t->Connect();
      ADD_FAILURE() << "connected with user '" << proxy.Username << "'";
    } catch (const HttpException& e) {
      EXPECT_EQ(std::string(e.what()).rfind("Cannot establish HTTP connection", 0), 0u) << e.what();
      // "Socks" in the text shows that the proxy handshake is reported as the cause, not just that
      // the tunnel failed.
      EXPECT_NE(std::string(e.what()).find("Socks"), std::string::npos) << e.what();
    }
    EXPECT_FALSE(t->GetConnected());
  }
  EXPECT_TRUE(BackTo(fds, threads));
}

// Plain and secure script URLs both reach the script through the SOCKS
// proxy, never around it: a proxy that is not there stops the tunnel.
TEST(TunnelPhpTest, SecureAndPlainRequestsGoThroughTheSocksProxy) {
  Peers& peers = Peers::Get();
  int plain = peers.PhpTunnel();
  // The TLS front is given the port of the plain script, so both URLs end at the same script and
  // differ only in how it is reached.
  int https = peers.TlsFront(plain);
  int echo = peers.Echo4();
  TKwTlsIOHandler provider;
  provider.CAFile = peers.CaFile();
  struct {
    std::string url;
    TKwIOHandler* handler;
  } scripts[] = {{"http://127.0.0.1:" + std::to_string(plain) + "/tunnel.php", nullptr},
                 {"https://localhost:" + std::to_string(https) + "/tunnel.php", &provider}};
  int fds = CountOpenFds(), threads = CountThreads();
  for (auto& script : scripts) {
    THttpOptions http;
    http.Url = script.url;
    for (const char* path : {"socks4", "socks5", "socks5auth"}) {
      TProxyOptions proxy = TunnelProxy(path);
      TKwVioHttp t(script.handler, &http, &proxy, "127.0.0.1", echo, ivIPv4);
      t.SetConnectionTimeout(10);
      t.Connect();
      EXPECT_TRUE(EchoRoundTrip(t, 100000, 1u << 20)) << script.url << " " << path;
      t.Close();
    }
    // The script itself can still be reached, so a Connect that went around the missing proxy
    // would succeed and fail the test.
    TProxyOptions gone = TunnelProxy("socks5");
    gone.Port = FreePort();
    TKwVioHttp t(script.handler, &http, &gone, "127.0.0.1", echo, ivIPv4);
    t.SetConnectionTimeout(2);
    EXPECT_THROW(t.Connect(), HttpException) << script.url;
    EXPECT_FALSE(t.GetConnected());
  }
  EXPECT_TRUE(BackTo(fds, threads));
}

TEST(TunnelPhpTest, HttpsTunnelVerifiesTheWebServer) {
  Peers& peers = Peers::Get();
  int https = peers.TlsFront(peers.PhpTunnel());
  int echo = peers.Echo4();
  TKwTlsIOHandler provider;
  provider.CAFile = peers.CaFile();
  THttpOptions http;
  http.Url = "https://localhost:" + std::to_string(https) + "/tunnel.php";
  int fds = CountOpenFds(), threads = CountThreads();
  {
    TKwVioHttp t(&provider, &http, nullptr, "127.0.0.1", echo, ivIPv4);
    t.SetConnectionTimeout(10);
    t.Connect();
    EXPECT_TRUE(EchoRoundTrip(t, 100000, 1u << 20));
    t.Close();
  }
  EXPECT_TRUE(BackTo(fds, threads));
  // Another CA: refused, unless the options trust the server explicitly.
  provider.CAFile = peers.OtherCaFile();
  {
    TKwVioHttp t(&provider, &http, nullptr, "127.0.0.1", echo, ivIPv4);
    t.SetConnectionTimeout(3);
    try {
      t.Connect();
      FAIL();
    } catch (const HttpException& e) {
      EXPECT_NE(std::string(e.what()).find("refused"), std::string::npos) << e.what();
    }
  }
  // The provider still holds the other CA, so the success below is due to this option alone.
  http.TrustServerCertificate = true;
  {
    TKwVioHttp t(&provider, &http, nullptr, "127.0.0.1", echo, ivIPv4);
    t.SetConnectionTimeout(10);
    t.Connect();
    EXPECT_TRUE(EchoRoundTrip(t, 10));
  }
  // Without a provider an https script cannot be reached.
  TKwVioHttp none(nullptr, &http, nullptr, "127.0.0.1", echo, ivIPv4);
  none.SetConnectionTimeout(2);
  try {
    none.Connect();
    FAIL();
  } catch (const HttpException& e) {
    EXPECT_STREQ(e.what(), "Cannot establish HTTP connection: Secure connection is not available");
  }
}

TEST(TunnelPhpTest, RefusesTargetsOutsideTheAllowList) {
  Peers& peers = Peers::Get();
  std::string url = "http://127.0.0.1:" + std::to_string(peers.PhpTunnel()) + "/tunnel.php";
  // What differs from the working direct path is the target, db.example.com:1521 in place of the
  // echo peer. Any HttpException passes, as the text is not compared.
  auto t = Tunnel(url, nullptr, "db.example.com", 1521);
  t->SetConnectionTimeout(2);
  EXPECT_THROW(t->Connect(), HttpException);
}

}  // namespace
}  // namespace kw::test
