/*
 * Tests how TKwVioTcp connects through HTTP CONNECT, SOCKS4 and SOCKS5 proxies, and how its own
 * server half answers SOCKS clients. Refusals come from the real proxies of Peers, while exact,
 * broken or cut replies come from FakeServer handlers that read a known number of bytes and send
 * fixed ones. Where leaks are checked, the descriptor and thread counts are taken once the servers
 * are up, the client lives in an inner scope, and the counts must return to the same values after
 * it is gone. Expected errors are compared as text, so a changed message breaks these tests.
 */
#include <gtest/gtest.h>

#include "FakeServer.h"
#include "Peers.h"
#include "transport/KwVioTcp.h"

namespace kw::test {
namespace {

// Turns the outcome into a string, so a connection that wrongly succeeds shows up as a readable
// mismatch with "<connected>". In that case code keeps the value the caller gave it. Exceptions of
// other types pass through and fail the test.
std::string ConnectError(TKwVioTcp& s, int32_t* code = nullptr) {
  try {
    s.Connect();
  } catch (const SocketException& e) {
    EXPECT_FALSE(s.GetConnected()) << "a failed handshake closes the socket";
    if (code) *code = e.ErrorCode();
    return e.what();
  }
  return "<connected>";
}

class ProxyFailureTest : public ::testing::Test {
 protected:
  void SetUp() override { Snapshot(); }
  // SetUp calls this for a first baseline. A test that starts a server calls it again afterwards,
  // so that what the server holds in this process belongs to the baseline and does not count as a
  // leak.
  void Snapshot() {
    fds = CountOpenFds();
    threads = CountThreads();
  }
  // Polls through BackTo, because a thread or descriptor may take a moment to go away. The printed
  // count is read after the wait has ended.
  void ExpectNoLeaks() { EXPECT_TRUE(BackTo(fds, threads)) << CountOpenFds() << "/" << fds; }
  int fds = 0, threads = 0;
};

TEST_F(ProxyFailureTest, RealProxiesRefuse) {
  Peers& peers = Peers::Get();
  int dead = FreePort();  // nothing listens there
  int dante = peers.Dante(), micro = peers.MicroSocks(), tiny = peers.TinyProxy();
  // Counted again now that the proxies run. Echo4 may first start inside the table below, which
  // does not disturb the counts: StartProcess leaves no descriptor or thread behind in this
  // process.
  fds = CountOpenFds();
  threads = CountThreads();
  struct Case {
    const char* name;
    TKwSocksVersion version;
    int proxyPort;
    const char* user;
    const char* password;
    int targetPort;
    // Only the start of the message is compared, since the rest depends on the proxy. The SOCKS5
    // closed port case includes the "[" because a refused CONNECT carries a reply code, as in
    // "Socks access denided [5]".
    std::string expectPrefix;
  } cases[] = {
      {"socks4 to a closed port", svSocks4, dante, "", "", dead, "Socks access denided"},
      {"socks5 to a closed port", svSocks5, dante, "", "", dead, "Socks access denided ["},
      {"socks5 wrong password", svSocks5, micro, kProxyUser, "wrong", peers.Echo4(), "Socks access denided"},
      {"socks5 without credentials", svSocks5, micro, "", "", peers.Echo4(), "Socks access denided"},
      {"http without credentials", svNoSocks, tiny, "", "", peers.Echo4(), "HTTP error: 407"},
      // tinyproxy answers a wrong password with 401.
      {"http wrong password", svNoSocks, tiny, kProxyUser, "wrong", peers.Echo4(), "HTTP error: 401"},
  };
  for (const auto& c : cases) {
    TProxyOptions proxy;
    proxy.Hostname = "127.0.0.1";
    proxy.Port = c.proxyPort;
    proxy.SocksVersion = c.version;
    proxy.Username = c.user;
    proxy.Password = c.password;
    TKwVioTcp s(&proxy, "", "127.0.0.1", c.targetPort, ivIPv4);
    std::string error = ConnectError(s);
    // rfind with position 0 can match only at the start of the string, so a result of 0 means that
    // error begins with the prefix.
    EXPECT_EQ(error.rfind(c.expectPrefix, 0), 0u) << c.name << ": " << error;
    // No credential ever appears in an error.
    EXPECT_EQ(error.find("wrong"), std::string::npos) << c.name;
    EXPECT_EQ(error.find(kProxyPassword), std::string::npos) << c.name;
  }
  ExpectNoLeaks();
}

TEST_F(ProxyFailureTest, Http407CarriesStatusReasonAndHeaders) {
  FakeServer proxy([](int fd) {
    FakeServer::ReadUntil(fd, "\r\n\r\n");
    FakeServer::Send(fd, "HTTP/1.1 407 Proxy Authentication Required\r\nProxy-Authenticate: Basic realm=\"p\"\r\n\r\n");
  });
  // The FakeServer above was created after SetUp had counted, so the baseline is taken again.
  Snapshot();
  {
    TProxyOptions p;
    p.Hostname = "127.0.0.1";
    p.Port = proxy.Port();
    TKwVioTcp s(&p, "", "db", 1521, ivIPv4);
    // The status line loses its "HTTP/1.1 " and the closing blank line is dropped; the code, the
    // reason and the header stay as sent.
    EXPECT_EQ(ConnectError(s), "HTTP error: 407 Proxy Authentication Required\r\nProxy-Authenticate: Basic realm=\"p\"");
  }
  ExpectNoLeaks();
}

TEST_F(ProxyFailureTest, HttpConnectRequestForm) {
  std::string seen;
  FakeServer proxy([&](int fd) {
    // Stored before the reply goes out. Connect returns only after that reply, so seen is complete
    // when the test compares it.
    seen = FakeServer::ReadUntil(fd, "\r\n\r\n");
    // The reply is followed at once by tunnelled data.
    FakeServer::Send(fd, "HTTP/1.0 200 Connection established\r\n\r\nHELLO");
    // Waits for the client, so that the connection is not closed while the test is still reading
    // HELLO.
    FakeServer::ReadSome(fd, 10, 2000);
  });
  Snapshot();
  {
    TProxyOptions p;
    p.Hostname = "127.0.0.1";
    p.Port = proxy.Port();
    p.Username = "u";
    p.Password = "pw";
    // The agent has outer spaces and a line break inside. The expected request shows the spaces
    // trimmed and the CR and LF removed, so "X-Injected: 1" stays part of the User-Agent value and
    // does not become a header of its own.
    TKwVioTcp s(&p, "  agent\r\nX-Injected: 1  ", "db.example", 1521, ivIPv4);
    s.Connect();
    uint8_t buf[16];
    // The five bytes may arrive together with the reply headers. The handshake must stop reading
    // exactly at the blank line, or the start of the tunnelled data would be lost to the caller.
    ASSERT_EQ(s.ReadNoWait(buf, 0, 16), 5);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buf), 5), "HELLO");
    s.Close();
  }
  // dTpwdw== is the Base64 form of "u:pw". The whole request is compared, so an extra header or a
  // different order fails too.
  EXPECT_EQ(seen,
            "CONNECT db.example:1521 HTTP/1.1\r\nUser-Agent: agentX-Injected: 1\r\n"
            "Proxy-Authorization: Basic dTpwdw==\r\n\r\n");
  ExpectNoLeaks();
}

TEST_F(ProxyFailureTest, HostThatWouldBreakTheRequestIsRefused) {
  TProxyOptions p;
  p.Hostname = "127.0.0.1";
  p.Port = FreePort();
  FakeServer proxy([](int fd) { FakeServer::ReadSome(fd, 100, 500); });
  p.Port = proxy.Port();
  Snapshot();
  {
    // Written as is into the CONNECT line, this name would end the line after "db" and add a Host
    // header, so an error is expected in place of a connection.
    TKwVioTcp s(&p, "", "db\r\nHost: evil", 1521, ivIPv4);
    EXPECT_EQ(ConnectError(s).rfind("Invalid host name for the proxy", 0), 0u);
  }
  ExpectNoLeaks();
}

struct GarbageCase {
  // Becomes part of the test name through the lambda at the end of the suite, so it must be unique
  // and made of letters and digits.
  const char* name;
  TKwSocksVersion version;
  // Plays the proxy on one accepted connection. It has to read what the client sends in each step
  // before it answers that step.
  std::function<void(int)> server;
  std::string expected;
};
// GoogleTest finds this by argument-dependent lookup and prints the name where it would otherwise
// dump the bytes of the struct.
void PrintTo(const GarbageCase& c, std::ostream* os) { *os << c.name; }

class ProxyGarbageTest : public ::testing::TestWithParam<GarbageCase> {};

TEST_P(ProxyGarbageTest, GivesThePartsMessageAndCleansUp) {
  const GarbageCase& c = GetParam();
  FakeServer proxy(c.server);
  int fds = CountOpenFds(), threads = CountThreads();
  {
    TProxyOptions p;
    p.Hostname = "127.0.0.1";
    p.Port = proxy.Port();
    p.SocksVersion = c.version;
    // A dotted address without a user name gives requests of fixed length: 9 bytes for SOCKS4 (8
    // and the zero that ends the empty user) and 10 for a SOCKS5 CONNECT (4, the address 4, the
    // port 2).
    TKwVioTcp s(&p, "", "10.1.2.3", 1521, ivIPv4);  // the proxy is fake: nothing goes there
    s.SetReceiveTimeout(2);
    std::string error = ConnectError(s);
    EXPECT_EQ(error, c.expected);
  }
  EXPECT_TRUE(BackTo(fds, threads));
}

// Plays the part of SOCKS5 that goes well, up to the CONNECT request: reads the greeting 5, 1, 0,
// chooses method 0 and takes the 10-byte request. The caller then sends the CONNECT reply it wants
// to test.
void Socks5Greeting(int fd) {
  FakeServer::ReadExactly(fd, 3);
  // The length is given because the text holds a zero byte, where a plain C string would end.
  FakeServer::Send(fd, std::string("\x05\x00", 2));
  FakeServer::ReadExactly(fd, 10);
}

// The HTTP cases quote what the client saw: "SSH-2.0-O" is the first 9 characters, as many as
// "HTTP/1.1 " has, and "HTTP/1.1 200" is the 12 bytes counted before the close. HttpEndless sends
// 3017 bytes without a blank line, so the size limit must end the read. In SOCKS4 the second byte
// decides, with 0x5A for granted and 0x5B for refused. In SOCKS5 a bad method answer gives the
// plain message, while a refused CONNECT adds its code in brackets.
INSTANTIATE_TEST_SUITE_P(
    Cases, ProxyGarbageTest,
    ::testing::Values(
        GarbageCase{"HttpNotHttp", svNoSocks,
                    [](int fd) { FakeServer::ReadUntil(fd, "\r\n\r\n"); FakeServer::Send(fd, "SSH-2.0-OpenSSH_9\r\n\r\n"); },
                    "Unknown HTTP version: SSH-2.0-O"},
        GarbageCase{"HttpEndless", svNoSocks,
                    [](int fd) { FakeServer::ReadUntil(fd, "\r\n\r\n"); FakeServer::Send(fd, "HTTP/1.1 200 OK\r\n" + std::string(3000, 'x')); },
                    "HTTP response is too large"},
        GarbageCase{"HttpClosesEarly", svNoSocks,
                    [](int fd) { FakeServer::ReadUntil(fd, "\r\n\r\n"); FakeServer::Send(fd, "HTTP/1.1 200"); },
                    "The proxy closed the connection during its HTTP CONNECT reply, after 12 bytes"},
        GarbageCase{"HttpStatus500", svNoSocks,
                    [](int fd) { FakeServer::ReadUntil(fd, "\r\n\r\n"); FakeServer::Send(fd, "HTTP/1.0 500 Oops\r\n\r\n"); },
                    "HTTP error: 500 Oops"},
        GarbageCase{"Socks4Refused", svSocks4,
                    [](int fd) { FakeServer::ReadExactly(fd, 9); FakeServer::Send(fd, std::string("\x00\x5B\x00\x00\x00\x00\x00\x00", 8)); },
                    "Socks access denided"},
        GarbageCase{"Socks4Short", svSocks4,
                    [](int fd) { FakeServer::ReadExactly(fd, 9); FakeServer::Send(fd, std::string("\x00\x5A", 2)); },
                    "The proxy closed the connection during its SOCKS4 reply, after 2 bytes"},
        GarbageCase{"Socks5NotSocks", svSocks5,
                    [](int fd) { FakeServer::ReadExactly(fd, 3); FakeServer::Send(fd, "HTTP/1.1 400 Bad\r\n\r\n"); },
                    "Socks access denided"},
        GarbageCase{"Socks5NoAcceptableMethod", svSocks5,
                    [](int fd) { FakeServer::ReadExactly(fd, 3); FakeServer::Send(fd, std::string("\x05\xFF", 2)); },
                    "Socks access denided"},
        GarbageCase{"Socks5MethodNotOffered", svSocks5,
                    [](int fd) { FakeServer::ReadExactly(fd, 3); FakeServer::Send(fd, std::string("\x05\x01", 2)); },
                    "Socks access denided"},
        // Without a user name only "no authentication" is offered.
        GarbageCase{"Socks5PasswordNotOffered", svSocks5,
                    [](int fd) { FakeServer::ReadExactly(fd, 3); FakeServer::Send(fd, std::string("\x05\x02\x01\x00", 4)); },
                    "Socks access denided"},
        GarbageCase{"Socks5ReplyCode5", svSocks5,
                    [](int fd) { Socks5Greeting(fd); FakeServer::Send(fd, std::string("\x05\x05\x00\x01\x00\x00\x00\x00\x00\x00", 10)); },
                    "Socks access denided [5]"},
        GarbageCase{"Socks5UnknownAddressType", svSocks5,
                    [](int fd) { Socks5Greeting(fd); FakeServer::Send(fd, std::string("\x05\x00\x00\x09\x00\x00\x00\x00\x00\x00", 10)); },
                    "Unknown Socks address type [9]"},
        GarbageCase{"Socks5TruncatedReply", svSocks5,
                    [](int fd) { Socks5Greeting(fd); FakeServer::Send(fd, std::string("\x05\x00\x00\x01\x7F\x00", 6)); },
                    "The proxy closed the connection during its SOCKS5 connect reply, after 6 bytes"},
        GarbageCase{"Socks5Silent", svSocks5,
                    [](int fd) { FakeServer::ReadExactly(fd, 3); std::this_thread::sleep_for(std::chrono::milliseconds(200)); },
                    "The proxy closed the connection during its SOCKS5 method selection reply, after 0 bytes"}),
    [](const auto& info) { return std::string(info.param.name); });

// A proxy that closes part way through each kind of reply: the error says so,
// with ECONNRESET as its code, and nothing is left open.
struct CutCase {
  const char* name;
  TKwSocksVersion version;
  const char* user;  // a user name makes SOCKS5 authenticate
  // Empty means that the cut reply is the answer to the greeting itself.
  std::string before;  // what the proxy answers in full before the cut reply
  // Used only when before is not empty: 6 for the authentication request, 10 for the CONNECT
  // request.
  size_t requestBytes;  // what it reads before it answers
  // Its size is the number expected in the error. Socks5ConnectName announces a name of 0x14 = 20
  // characters but sends 10, so 5 + 10 = 15 bytes arrive out of 4 + 1 + 20 + 2 = 27.
  // Socks5ConnectIPv6 stops at 21 of 22 bytes, one short of the full port.
  std::string partial;  // the cut reply
  // Names the reply in the error text, so it also shows at which step the client noticed the
  // close.
  const char* kind;
};
void PrintTo(const CutCase& c, std::ostream* os) { *os << c.name; }

class ProxyClosesDuringReplyTest : public ::testing::TestWithParam<CutCase> {};

TEST_P(ProxyClosesDuringReplyTest, SaysSoWithACode) {
  const CutCase& c = GetParam();
  FakeServer proxy([&](int fd) {
    if (c.version == svNoSocks) {
      FakeServer::ReadUntil(fd, "\r\n\r\n");
    } else if (c.version == svSocks4) {
      FakeServer::ReadExactly(fd, 9);
    } else {
      // The greeting is the version, the number of methods and the methods: 5, 1, 0 without a user
      // name and 5, 2, 0, 2 with one.
      FakeServer::ReadExactly(fd, c.user[0] ? 4 : 3);
      if (!c.before.empty()) {
        FakeServer::Send(fd, c.before);
        // The request is read in full before the cut reply. Closing a TCP socket with unread input
        // can send a reset, and the client might then lose the partial bytes whose count is
        // checked.
        FakeServer::ReadExactly(fd, c.requestBytes);
      }
    }
    FakeServer::Send(fd, c.partial);
  });
  int fds = CountOpenFds(), threads = CountThreads();
  {
    TProxyOptions p;
    p.Hostname = "127.0.0.1";
    p.Port = proxy.Port();
    p.SocksVersion = c.version;
    p.Username = c.user;
    p.Password = c.user[0] ? "pw" : "";
    TKwVioTcp s(&p, "", "10.1.2.3", 1521, ivIPv4);
    s.SetReceiveTimeout(5);
    int32_t code = 0;
    // Only the bytes of the cut reply count. In Socks5AuthOneByte the two bytes of the method
    // answer came before, yet the text says "after 1 bytes".
    EXPECT_EQ(ConnectError(s, &code), "The proxy closed the connection during its " + std::string(c.kind) +
                                          " reply, after " + std::to_string(c.partial.size()) + " bytes");
    EXPECT_EQ(code, ECONNRESET);
  }
  EXPECT_TRUE(BackTo(fds, threads));
}

// Both method answers start with version 5; the second byte picks method 0, no authentication, or
// method 2, user name and password. The explicit lengths keep the zero bytes.
const std::string kMethodNone("\x05\x00", 2), kMethodPassword("\x05\x02", 2), kAuthOk("\x01\x00", 2);
// SOCKS5 CONNECT request for 10.1.2.3:1521 (10 bytes); authentication for
// user "u" and password "pw" (6 bytes).
INSTANTIATE_TEST_SUITE_P(
    Cases, ProxyClosesDuringReplyTest,
    ::testing::Values(
        CutCase{"HttpNothing", svNoSocks, "", "", 0, "", "HTTP CONNECT"},
        CutCase{"HttpStatusLine", svNoSocks, "", "", 0, "HTTP/1.1 20", "HTTP CONNECT"},
        CutCase{"HttpHeaders", svNoSocks, "", "", 0, "HTTP/1.1 200 OK\r\nVia: proxy\r\n", "HTTP CONNECT"},
        CutCase{"HttpBlankLine", svNoSocks, "", "", 0, "HTTP/1.1 200 OK\r\n\r", "HTTP CONNECT"},
        CutCase{"Socks4Nothing", svSocks4, "", "", 0, "", "SOCKS4"},
        CutCase{"Socks4SevenBytes", svSocks4, "", "", 0, std::string("\x00\x5A\x00\x00\x00\x00\x00", 7), "SOCKS4"},
        CutCase{"Socks5MethodNothing", svSocks5, "", "", 0, "", "SOCKS5 method selection"},
        CutCase{"Socks5MethodOneByte", svSocks5, "", "", 0, "\x05", "SOCKS5 method selection"},
        CutCase{"Socks5AuthNothing", svSocks5, "u", kMethodPassword, 6, "", "SOCKS5 authentication"},
        CutCase{"Socks5AuthOneByte", svSocks5, "u", kMethodPassword, 6, "\x01", "SOCKS5 authentication"},
        CutCase{"Socks5ConnectNothing", svSocks5, "", kMethodNone, 10, "", "SOCKS5 connect"},
        CutCase{"Socks5ConnectFixedPart", svSocks5, "", kMethodNone, 10, std::string("\x05\x00\x00", 3),
                "SOCKS5 connect"},
        CutCase{"Socks5ConnectIPv4", svSocks5, "", kMethodNone, 10, std::string("\x05\x00\x00\x01\x7F\x00\x00", 7),
                "SOCKS5 connect"},
        CutCase{"Socks5ConnectName", svSocks5, "", kMethodNone, 10,
                std::string("\x05\x00\x00\x03\x14", 5) + "proxy.exam", "SOCKS5 connect"},
        CutCase{"Socks5ConnectIPv6", svSocks5, "", kMethodNone, 10,
                std::string("\x05\x00\x00\x04", 4) + std::string(17, '\x01'), "SOCKS5 connect"}),
    [](const auto& info) { return std::string(info.param.name); });

// CutCase allows one full reply before the cut, while this path needs two: the method choice and
// the authentication result.
TEST(ProxyTest, Socks5AuthenticatedConnectCutAfterAuthentication) {
  // The whole authentication succeeds; the CONNECT reply is cut.
  FakeServer proxy([](int fd) {
    FakeServer::ReadExactly(fd, 4);
    FakeServer::Send(fd, std::string("\x05\x02", 2));
    // The authentication request is 1, the length 1, "u", the length 2 and "pw", which makes 6
    // bytes.
    FakeServer::ReadExactly(fd, 6);
    FakeServer::Send(fd, std::string("\x01\x00", 2));
    FakeServer::ReadExactly(fd, 10);
    FakeServer::Send(fd, std::string("\x05\x00", 2));
  });
  TProxyOptions p;
  p.Hostname = "127.0.0.1";
  p.Port = proxy.Port();
  p.SocksVersion = svSocks5;
  p.Username = "u";
  p.Password = "pw";
  TKwVioTcp s(&p, "", "10.1.2.3", 1521, ivIPv4);
  int32_t code = 0;
  EXPECT_EQ(ConnectError(s, &code), "The proxy closed the connection during its SOCKS5 connect reply, after 2 bytes");
  EXPECT_EQ(code, ECONNRESET);
}

// The client offers both methods because it has a user name, but the proxy picks 0. The next bytes
// must then be the CONNECT request, with no credentials sent.
TEST(ProxyTest, Socks5MethodZeroSkipsTheSubNegotiation) {
  std::string request;
  FakeServer proxy([&](int fd) {
    FakeServer::ReadExactly(fd, 4);  // 5, 2, 0, 2
    FakeServer::Send(fd, std::string("\x05\x00", 2));
    // The 4 fixed bytes, the length byte, the 9 characters of "db.domain" and 2 for the port, 16
    // in all.
    request = FakeServer::ReadExactly(fd, 4 + 1 + 9 + 2);
    // The bound address comes back as a name, so its length byte tells the client where the reply
    // ends: 4 + 1 + 9 + 2 = 16 bytes. DATA follows in the same send and must be left for the
    // reader.
    FakeServer::Send(fd, std::string("\x05\x00\x00\x03\x09localhost\x00\x50", 16) + "DATA");
    FakeServer::ReadSome(fd, 10, 1000);
  });
  TProxyOptions p;
  p.Hostname = "127.0.0.1";
  p.Port = proxy.Port();
  p.SocksVersion = svSocks5;
  p.Username = "u";
  p.Password = "p";
  // With this off the name travels to the proxy as address type 3 and is not looked up here, so
  // "db.domain" need not exist.
  p.ResolveDNS = false;
  TKwVioTcp s(&p, "", "db.domain", 1521, ivIPv4);
  s.Connect();
  // The port 1521 is 0x05F1, high byte first. The literal is split after \x09 because the d and b
  // that follow are hex digits and would be read as part of the escape.
  EXPECT_EQ(request, std::string("\x05\x01\x00\x03\x09", 5) + "db.domain" + std::string("\x05\xF1", 2));
  uint8_t buf[8];
  EXPECT_EQ(s.ReadNoWait(buf, 0, 8), 4);  // nothing of the data was taken by the handshake
  s.Close();
}

TEST(ProxyTest, Socks5SendsDottedQuadsAsType1AndRefusesLongFields) {
  std::string request;
  FakeServer proxy([&](int fd) {
    FakeServer::ReadExactly(fd, 3);
    FakeServer::Send(fd, std::string("\x05\x00", 2));
    request = FakeServer::ReadExactly(fd, 10);
    FakeServer::Send(fd, std::string("\x05\x00\x00\x01\x7F\x00\x00\x01\x00\x50", 10));
  });
  TProxyOptions p;
  p.Hostname = "127.0.0.1";
  p.Port = proxy.Port();
  p.SocksVersion = svSocks5;
  p.ResolveDNS = false;
  {
    TKwVioTcp s(&p, "", "192.0.2.7", 1521, ivIPv4);
    s.Connect();
    EXPECT_EQ(request, std::string("\x05\x01\x00\x01\xC0\x00\x02\x07\x05\xF1", 10));
  }
  // SOCKS5 stores the length of the user name in one byte, so 255 is the limit and 300 cannot be
  // sent.
  p.Username = std::string(300, 'u');
  TKwVioTcp s(&p, "", "192.0.2.7", 1521, ivIPv4);
  EXPECT_EQ(ConnectError(s), "Socks field is too long: Username");
}

}  // namespace
}  // namespace kw::test

namespace kw::test {
namespace {

// Our own server half of SOCKS against our own client half.
TEST(SocksServerTest, ListenAcceptAndServeARequest) {
  int fds = CountOpenFds(), threads = CountThreads();
  {
    // Port 0 lets the system choose, and GetLocalPort below tells which port the clients must use.
    TKwVioTcp listener(nullptr, "", "127.0.0.1", 0, ivIPv4);
    listener.SetBindAddress("127.0.0.1");
    listener.Bind();
    // Listening starts before any client exists, so a connect that comes earlier than Accept waits
    // in the backlog and is not refused.
    listener.Listen(4);
    int port = listener.GetLocalPort();
    EXPECT_EQ(listener.GetSocketOption(SOL_SOCKET, SO_REUSEADDR), 1);
    for (TKwSocksVersion version : {svSocks4, svSocks5}) {
      std::string seenHost;
      int seenPort = 0;
      uint8_t seenVersion = 0;
      // Needs its own thread, because Connect in the client blocks until this side has read the
      // request and written the reply. The seen variables are captured by reference and must
      // outlive the join.
      std::thread server([&] {
        auto client = listener.Accept();
        client->ReadSocksRequest();
        seenHost = client->Host();
        seenPort = client->Port();
        seenVersion = client->ServerSocksVersion();
        client->WriteSocksReply(true);
        uint8_t b[4];
        int32_t n = client->Read(b, 0, 4);
        client->Write(b, 0, n);
      });
      TProxyOptions p;
      p.Hostname = "127.0.0.1";
      p.Port = port;
      p.SocksVersion = version;
      p.ResolveDNS = false;
      // A plain SOCKS4 request carries an IPv4 address, so that round uses one. The SOCKS5 round
      // uses a name, which must reach the server unresolved.
      TKwVioTcp s(&p, "", version == svSocks4 ? "192.0.2.1" : "db.domain", 1521, ivIPv4);
      s.Connect();
      uint8_t ping[4] = {'p', 'i', 'n', 'g'}, pong[4] = {};
      s.Write(ping, 0, 4);
      EXPECT_EQ(s.Read(pong, 0, 4), 4);
      // The join comes before the seen values are read, so the server thread has finished writing
      // them.
      server.join();
      EXPECT_EQ(std::string(reinterpret_cast<char*>(pong), 4), "ping");
      EXPECT_EQ(seenHost, version == svSocks4 ? "192.0.2.1" : "db.domain");
      EXPECT_EQ(seenPort, 1521);
      EXPECT_EQ(seenVersion, version == svSocks4 ? 4 : 5);
    }
  }
  EXPECT_TRUE(BackTo(fds, threads));
}

// A client that stops part way through its request: the server half says so.
TEST(SocksServerTest, ClientClosingDuringTheRequest) {
  TKwVioTcp listener(nullptr, "", "127.0.0.1", 0, ivIPv4);
  listener.SetBindAddress("127.0.0.1");
  listener.Bind();
  listener.Listen(4);
  const int port = listener.GetLocalPort();
  // The client stops at four points: before the first byte; 3 bytes into a SOCKS4 request; in a
  // greeting that announces 2 methods but sends 1; and, after a whole greeting, in a CONNECT whose
  // name should have 9 characters but has only "db.".
  for (const std::string& partial : {std::string(), std::string("\x04\x01\x05", 3), std::string("\x05\x02\x00", 3),
                                     std::string("\x05\x01\x00", 3) + std::string("\x05\x01\x00\x03\x09", 5) + "db."}) {
    std::thread client([&] {
      int fd = socket(AF_INET, SOCK_STREAM, 0);
      sockaddr_in a{};
      a.sin_family = AF_INET;
      a.sin_port = htons(uint16_t(port));
      a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 && !partial.empty())
        FakeServer::Send(fd, partial);
      close(fd);
    });
    auto accepted = listener.Accept();
    // Joining first means that the bytes are sent and the client socket is closed before the
    // server reads, so the result does not depend on timing.
    client.join();
    try {
      accepted->ReadSocksRequest();
      ADD_FAILURE() << "no error";
    } catch (const SocketException& e) {
      EXPECT_STREQ(e.what(), "The client closed the connection during its SOCKS request") << partial.size();
      EXPECT_EQ(e.ErrorCode(), ECONNRESET);
    }
  }
}

}  // namespace
}  // namespace kw::test
