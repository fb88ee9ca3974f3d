/*
 * Checks the TCP stream and its address helpers over loopback: defaults, resolving, options on an
 * open socket, failing and slow connects, reads from a closing or silent peer, binding, the
 * receive thread, and echo round trips, direct or through proxies. Connect reports failure by
 * raising SocketException and TryConnect by returning false, with the reason left in LastError and
 * LastErrorCode. The peers come from three places: Peers gives the ports of the echo servers and
 * proxies, FakeServer runs a scripted handler, and BlackHole makes connects hang. Tests that look
 * for leaks compare descriptor and thread counts before and after.
 */
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <pthread.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstring>
#include <thread>

#include "Echo.h"
#include "FakeServer.h"
#include "Peers.h"
#include "transport/KwSocketApi.h"
#include "transport/KwVioTcp.h"

namespace kw::test {
namespace {

using Clock = std::chrono::steady_clock;

// Clock is the steady clock, so a change of the system time cannot distort the measured spans.
double SecondsSince(Clock::time_point t0) {
  return std::chrono::duration<double>(Clock::now() - t0).count();
}

TEST(SocketTest, NewStreamDefaults) {
  TKwVioTcp s;
  EXPECT_EQ(s.GetReceiveTimeout(), 30);
  EXPECT_EQ(s.GetTimeout(), 30);
  EXPECT_EQ(s.GetSendTimeout(), 0);
  EXPECT_EQ(s.GetConnectionTimeout(), 0);
  EXPECT_EQ(s.SendBuffer(), 8192);
  EXPECT_EQ(s.ReceiveBuffer(), 8192);
  EXPECT_FALSE(s.GetConnected());
  EXPECT_EQ(s.IPVersion(), ivIPv4);
  // One call moves two time-outs: receive goes from 30 to 12 and connection from 0 to 12.
  s.SetTimeout(12);
  EXPECT_EQ(s.GetReceiveTimeout(), 12);
  EXPECT_EQ(s.GetConnectionTimeout(), 12);
}

// A row of the resolver table. When text is null the lookup has to fail, and family is not looked
// at.
struct ResolveCase {
  const char* host;
  TIPVersion version;
  int family;
  const char* text;  // expected address, or nullptr for a failure
};

// GoogleTest finds this by argument-dependent lookup; without it a failing case would be shown as
// the raw bytes of the struct.
void PrintTo(const ResolveCase& c, std::ostream* os) { *os << c.host << "/" << static_cast<int>(c.version); }

class ResolveTest : public ::testing::TestWithParam<ResolveCase> {};

TEST_P(ResolveTest, Literals) {
  const ResolveCase& c = GetParam();
  std::unique_ptr<TAddressEntry> e;
  int rc = ResolveAddress(c.host, c.version, e);
  if (!c.text) {
    EXPECT_EQ(rc, -1);
    return;
  }
  // Stops the test here on failure, because the lines below dereference the entry.
  ASSERT_EQ(rc, 0);
  EXPECT_EQ(e->Family, c.family);
  // 16 and 28 are the sizes of sockaddr_in and sockaddr_in6, so the length must fit the family for
  // the entry to be usable in a connect.
  EXPECT_EQ(e->AddressLength, c.family == AF_INET ? 16u : 28u);
  // IPv6 text is written out in full, as eight groups of four upper-case digits with nothing
  // shortened: fe80::a:b ends in 000A:000B.
  EXPECT_EQ(TKwVioTcp::AddressToText(e->Addr()), c.text);
  // Only a host was resolved, so the port in the entry stays zero.
  EXPECT_EQ(TKwVioTcp::AddressPort(e->Addr()), 0);
}

// A literal resolves under its own version or ivIPBoth and fails under the other one. The invalid
// top-level domain is reserved and never resolves, in either case. Tests are named by index
// because hosts contain dots and colons, which GoogleTest does not allow in names.
INSTANTIATE_TEST_SUITE_P(
    Cases, ResolveTest,
    ::testing::Values(ResolveCase{"127.0.0.1", ivIPv4, AF_INET, "127.0.0.1"},
                      ResolveCase{"127.0.0.1", ivIPBoth, AF_INET, "127.0.0.1"},
                      ResolveCase{"::1", ivIPBoth, AF_INET6, "0000:0000:0000:0000:0000:0000:0000:0001"},
                      ResolveCase{"::1", ivIPv6, AF_INET6, "0000:0000:0000:0000:0000:0000:0000:0001"},
                      ResolveCase{"fe80::a:b", ivIPv6, AF_INET6, "FE80:0000:0000:0000:0000:0000:000A:000B"},
                      ResolveCase{"::1", ivIPv4, 0, nullptr},
                      ResolveCase{"127.0.0.1", ivIPv6, 0, nullptr},
                      ResolveCase{"db.invalid", ivIPBoth, 0, nullptr},
                      ResolveCase{"INVALID", ivIPv4, 0, nullptr}),
    [](const auto& info) { return "Case" + std::to_string(info.index); });

TEST(SocketTest, DottedQuadLiterals) {
  EXPECT_EQ(ParseIPv4Address("1.2.3.4"), static_cast<int64_t>(htonl(0x01020304)));
  EXPECT_EQ(ParseIPv4Address("0.0.0.0"), 0);
  for (const char* bad : {"1.2.3.4.5", "1.2.3", "1.2.3.x", "256.1.1.1", "", "1..2.3", "255.255.255.255", "1.2.3.4 "})
    EXPECT_EQ(ParseIPv4Address(bad), -1) << bad;
  // 200 and 255 would print as negative numbers if the bytes were taken as signed.
  uint8_t b[4] = {10, 0, 200, 255};
  EXPECT_EQ(IPv4AddressToText(b), "10.0.200.255");
}

// Fixture that holds the echo port and the descriptor and thread counts from before the test body.
class TcpTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Fetched before counting, so that whatever the peers open on first use belongs to the
    // baseline and does not look like a leak.
    echo = Peers::Get().Echo4();
    fds = CountOpenFds();
    threads = CountThreads();
  }
  // Call this after the streams are destroyed; that is why the tests keep them in an inner block.
  void ExpectNoLeaks() { EXPECT_TRUE(BackTo(fds, threads)) << "fds " << CountOpenFds() << " vs " << fds << ", threads " << CountThreads() << " vs " << threads; }
  int echo = 0;
  int fds = 0;
  int threads = 0;
};

TEST_F(TcpTest, ChangesRefusedWhileConnected) {
  {
    TKwVioTcp s(nullptr, "", "127.0.0.1", echo, ivIPv4);
    s.Connect();
    ASSERT_TRUE(s.GetConnected());
    struct Case {
      std::function<void()> call;
      const char* message;
    } cases[] = {
        {[&] { s.SetHost("other"); }, "Cannot change host for the active connection"},
        {[&] { s.SetBindAddress("127.0.0.1"); }, "Cannot change host for the active connection"},
        {[&] { s.SetPort(1); }, "Cannot change port for the active connection"},
        {[&] { s.SetIPVersion(ivIPv6); }, "Cannot change TCP/IP version for the active connection"},
    };
    for (auto& c : cases) {
      try {
        c.call();
        ADD_FAILURE() << c.message;
      } catch (const SocketException& e) {
        EXPECT_STREQ(e.what(), c.message);
        // The stream itself refuses the change and no socket call fails, so the code is 0 while
        // the text is still recorded as the last error.
        EXPECT_EQ(e.ErrorCode(), 0);
        EXPECT_EQ(s.LastErrorCode(), 0);
        EXPECT_EQ(s.LastError(), c.message);
      }
    }
    EXPECT_EQ(s.Host(), "127.0.0.1");
    // Options that may change at any time reach the open socket.
    s.SetReceiveBuffer(65536);
    int v = 0;
    socklen_t len = sizeof v;
    getsockopt(static_cast<int>(s.GetHandle()), SOL_SOCKET, SO_RCVBUF, &v, &len);
    // A lower bound, because Linux reports twice the buffer size that was asked for to cover its
    // own bookkeeping.
    EXPECT_GE(v, 65536);
    int nodelay = 0;
    len = sizeof nodelay;
    getsockopt(static_cast<int>(s.GetHandle()), IPPROTO_TCP, TCP_NODELAY, &nodelay, &len);
    EXPECT_EQ(nodelay, 1);
    int keepalive = 0;
    len = sizeof keepalive;
    getsockopt(static_cast<int>(s.GetHandle()), SOL_SOCKET, SO_KEEPALIVE, &keepalive, &len);
    EXPECT_EQ(keepalive, 1);
    timeval tv{};
    len = sizeof tv;
    getsockopt(static_cast<int>(s.GetHandle()), SOL_SOCKET, SO_RCVTIMEO, &tv, &len);
    // The default receive time-out of 30 has been handed to the socket as whole seconds.
    EXPECT_EQ(tv.tv_sec, 30);
    EXPECT_EQ(s.GetRemoteIP(), "127.0.0.1");
    EXPECT_EQ(s.GetRemotePort(), echo);
    EXPECT_EQ(s.GetLocalIP(), "127.0.0.1");
    EXPECT_GT(s.GetLocalPort(), 0);
    s.Close();
    EXPECT_FALSE(s.GetConnected());
    s.SetHost("localhost");  // allowed again
  }
  ExpectNoLeaks();
}

TEST_F(TcpTest, WaitForDataPolls) {
  TKwVioTcp s(nullptr, "", "127.0.0.1", echo, ivIPv4);
  // Waiting on a stream that was never connected raises instead of returning false.
  EXPECT_THROW(s.WaitForData(0), SocketException);
  s.Connect();
  auto t0 = Clock::now();
  EXPECT_FALSE(s.WaitForData(0));
  EXPECT_FALSE(s.CanRead());
  EXPECT_FALSE(s.WaitForData(100));
  // The two polls and the one short wait together stay well under a second, so a zero wait really
  // returns at once.
  EXPECT_LT(SecondsSince(t0), 1.0);
  uint8_t b = 'x';
  // Writes on the same stream while the main thread waits on it. The echo of this byte is what
  // ends the endless wait below, so a wait that kept Write out would hang.
  std::thread later([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    s.Write(&b, 0, 1);
  });
  EXPECT_TRUE(s.WaitForData(-1));
  later.join();
  uint8_t r = 0;
  EXPECT_EQ(s.Read(&r, 0, 1), 1);
  EXPECT_EQ(r, 'x');
}

TEST_F(TcpTest, EmptyHostMeansLocalhost) {
  TKwVioTcp s(nullptr, "", "", echo, ivIPv4);
  s.Connect();
  EXPECT_TRUE(EchoRoundTrip(s, 10));
  // The empty host is replaced in the stream itself and not only for the lookup.
  EXPECT_EQ(s.Host(), "localhost");
}

TEST_F(TcpTest, ConnectionRefused) {
  int port = FreePort();
  {
    TKwVioTcp s(nullptr, "", "127.0.0.1", port, ivIPv4);
    EXPECT_FALSE(s.TryConnect());
    // 111 is ECONNREFUSED on Linux, and the text shows it in decimal and in hex: 6 * 16 + 15 =
    // 111.
    EXPECT_EQ(s.LastError(), "Cannot connect to server on host '127.0.0.1':\r\nConnection refused.\r\nSocket Error Code: 111($6F)");
    EXPECT_EQ(s.LastErrorCode(), 111);
    EXPECT_FALSE(s.GetConnected());
    try {
      // The same failure through Connect must surface as an exception that carries the same code.
      s.Connect();
      FAIL();
    } catch (const SocketException& e) {
      EXPECT_EQ(e.ErrorCode(), 111);
    }
    // The same stream connects once the address is right.
    s.SetPort(echo);
    s.Connect();
    EXPECT_TRUE(EchoRoundTrip(s, 1));
  }
  ExpectNoLeaks();
}

TEST_F(TcpTest, UnknownHost) {
  {
    for (TIPVersion v : {ivIPv4, ivIPv6, ivIPBoth}) {
      TKwVioTcp s(nullptr, "", "no-such-host.invalid", echo, v);
      s.SetConnectionTimeout(v == ivIPBoth ? 5 : 0);  // also through the connector
      try {
        s.Connect();
        FAIL();
      } catch (const SocketException& e) {
        // Only the start of the text is compared, since the resolver's own code at the end can
        // differ between systems; rfind from position 0 works as a starts-with test.
        EXPECT_EQ(std::string(e.what()).rfind("Unknown host 'no-such-host.invalid'.\r\nSocket Error Code: ", 0), 0u) << e.what();
      }
      EXPECT_FALSE(s.GetConnected());
    }
  }
  ExpectNoLeaks();
}

// A listener whose accept queue is full: further connects hang in SYN.
class BlackHole {
 public:
  // Binds to port 0 so that the kernel picks a free port, then reads it back with getsockname.
  // Nothing ever calls accept, so the connections made here stay in the queue and keep it full.
  BlackHole() {
    listen_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(listen_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t len = sizeof a;
    getsockname(listen_, reinterpret_cast<sockaddr*>(&a), &len);
    port = ntohs(a.sin_port);
    // Even with a backlog of 0 Linux queues a connection, so several fillers are needed before
    // further connects stall.
    listen(listen_, 0);
    for (int i = 0; i < 4; ++i) {
      // Non-blocking, otherwise the constructor would itself hang on the first filler that no
      // longer fits.
      int c = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
      connect(c, reinterpret_cast<sockaddr*>(&a), sizeof a);
      fillers_.push_back(c);
    }
    // Gives the loopback handshakes time to finish, so the queue is full before a test connects.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  ~BlackHole() {
    for (int c : fillers_) close(c);
    close(listen_);
  }
  // In host byte order, ready to be passed to a stream.
  int port = 0;

 private:
  int listen_;
  std::vector<int> fillers_;
};

TEST(TcpTimeoutTest, ConnectTimesOutWithinTheBound) {
  BlackHole hole;
  int echo = Peers::Get().Echo4();
  // Counted after the hole is set up, because its listener and four fillers stay open until the
  // end of the test.
  int fds = CountOpenFds(), threads = CountThreads();
  {
    TKwVioTcp s(nullptr, "", "127.0.0.1", hole.port, ivIPv4);
    s.SetConnectionTimeout(1);
    auto t0 = Clock::now();
    EXPECT_FALSE(s.TryConnect());
    double took = SecondsSince(t0);
    // The lower bound shows that the one-second limit was really waited for; the upper one leaves
    // room for a busy machine.
    EXPECT_GE(took, 0.9);
    EXPECT_LT(took, 2.5);
    EXPECT_EQ(s.LastError(), "Cannot connect to server on host '127.0.0.1': Connection timed out");
    // The limit is the stream's own and not a failed socket call, so there is no system code to
    // report.
    EXPECT_EQ(s.LastErrorCode(), 0);
    EXPECT_FALSE(s.GetConnected());
    // A later connect on the same stream works.
    s.SetPort(echo);
    // The abandoned attempt must not disturb the next one: the stream gets a working port and has
    // to carry data on it.
    ASSERT_TRUE(s.TryConnect()) << s.LastError();
    EXPECT_TRUE(EchoRoundTrip(s, 1000));
  }
  EXPECT_TRUE(BackTo(fds, threads)) << CountOpenFds() << "/" << fds << " " << CountThreads() << "/" << threads;
}

TEST(TcpTimeoutTest, CloseFromAnotherThreadBreaksAPendingConnect) {
  BlackHole hole;
  int fds = CountOpenFds(), threads = CountThreads();
  {
    TKwVioTcp s(nullptr, "", "127.0.0.1", hole.port, ivIPv4);  // no time-out: caller's thread
    // With no time-out set, nothing else in the test ends the connect, so Close has to interrupt
    // it after 300 ms. Left alone, the kernel would go on resending its SYN far beyond the two
    // seconds allowed.
    std::thread closer([&] {
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
      s.Close();
    });
    auto t0 = Clock::now();
    EXPECT_FALSE(s.TryConnect());
    EXPECT_LT(SecondsSince(t0), 2.0);
    // Joined before the block ends, because the thread uses the stream by reference.
    closer.join();
  }
  EXPECT_TRUE(BackTo(fds, threads));
}

TEST_F(TcpTest, PeerClosingMidRead) {
  // The handler waits for some input, sends ten bytes and returns, after which the client sees the
  // end of the stream.
  FakeServer server([](int fd) {
    FakeServer::ReadSome(fd, 100);
    FakeServer::Send(fd, "0123456789");
  });
  // Taken with the server already running, so its listener is part of the baseline.
  int fds0 = CountOpenFds();
  {
    TKwVioTcp s(nullptr, "", "127.0.0.1", server.Port(), ivIPv4);
    s.Connect();
    uint8_t ping = 'p';
    ASSERT_EQ(s.Write(&ping, 0, 1), 1);
    std::vector<uint8_t> buf(5000);
    // Read tries to fill the whole 5000 bytes but gives back the 10 that came before the close,
    // without raising.
    EXPECT_EQ(s.Read(buf.data(), 0, 5000), 10);
    EXPECT_EQ(s.ReadNoWait(buf.data(), 0, 100), 0);  // orderly close
    // A zero count alone is ambiguous: an empty last error means an orderly close, while a
    // time-out also returns 0 but leaves EAGAIN.
    EXPECT_EQ(s.LastError(), "");
    EXPECT_EQ(s.LastErrorCode(), 0);
    s.Close();
    // Writing on a closed stream.
    EXPECT_EQ(s.Write(buf.data(), 0, 10), 0);
    EXPECT_EQ(s.LastError(), "Error on data writing to the connection: Invalid socket");
    EXPECT_THROW(s.ReadNoWait(buf.data(), 0, 1), SocketException);
  }
  EXPECT_TRUE(BackTo(fds0, threads + 1));  // the server's thread is still up
}

// A peer that sends nothing: the read ends after the receive time-out as
// set, once, with the time-out's error; signals arriving meanwhile neither
// end it early nor stretch it.
void NoteSignal(int) {}

TEST_F(TcpTest, ReceiveTimeoutHoldsAsSet) {
  FakeServer server([](int fd) { FakeServer::ReadSome(fd, 10, 10000); });  // never answers
  struct sigaction action {}, saved{};
  action.sa_handler = NoteSignal;  // no SA_RESTART: a signal breaks the receive
  sigemptyset(&action.sa_mask);
  ASSERT_EQ(sigaction(SIGUSR2, &action, &saved), 0);
  // The second pass sends a signal every 150 ms, about six within the one-second time-out. If each
  // interrupted receive began again with the full second, the read could not end while signals
  // kept coming.
  for (const bool signals : {false, true}) {
    SCOPED_TRACE(signals ? "with signals" : "quiet");
    TKwVioTcp s(nullptr, "", "127.0.0.1", server.Port(), ivIPv4);
    s.SetReceiveTimeout(1);
    s.Connect();
    std::atomic<bool> done{false};
    // Signals go to this very thread, as only the thread blocked in the receive can have it
    // interrupted.
    const pthread_t reader = pthread_self();
    std::thread signaller([&] {
      // In the quiet pass the loop ends at once and the thread does nothing.
      while (signals && !done) {
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
        if (!done) pthread_kill(reader, SIGUSR2);
      }
    });
    uint8_t b[4];
    auto t0 = Clock::now();
    EXPECT_EQ(s.ReadNoWait(b, 0, 4), 0);
    double took = SecondsSince(t0);
    // Has to be set before the join, or the signalling loop would never finish.
    done = true;
    signaller.join();
    EXPECT_GE(took, 0.9);
    EXPECT_LT(took, 1.8) << "one receive time-out, not several";
    // EAGAIN is what the kernel returns when the socket's receive time-out runs out.
    EXPECT_EQ(s.LastErrorCode(), EAGAIN);
    EXPECT_EQ(s.LastError().rfind("Error on data reading from the connection:\r\n", 0), 0u);
  }
  // Signal handling belongs to the whole process, so the earlier action is put back for the tests
  // that follow.
  sigaction(SIGUSR2, &saved, nullptr);
}

TEST_F(TcpTest, BindThenConnect) {
  TKwVioTcp s(nullptr, "", "127.0.0.1", echo, ivIPv4);
  s.SetBindAddress("127.0.0.2");  // the local port is the server's port
  s.Bind();
  // Connected here means that the socket is open; there is no peer until Connect is called.
  EXPECT_TRUE(s.GetConnected());
  EXPECT_THROW(s.Bind(), SocketException);  // already open
  // Must go on with the bound socket and not open a fresh one, which the local address and port
  // below confirm.
  s.Connect();
  EXPECT_EQ(s.GetLocalPort(), echo);  // the one Port field serves both ends
  EXPECT_EQ(s.GetLocalIP(), "127.0.0.2");
  EXPECT_TRUE(EchoRoundTrip(s, 100));
}

TEST_F(TcpTest, AsynchronousReceiveThreadStopsOnClose) {
  {
    TKwVioTcp s(nullptr, "", "127.0.0.1", echo, ivIPv4);
    s.Connect();
    std::atomic<int> ready{0};
    s.SetOnDataReady([&](TKwVio* v) {
      uint8_t b[16];
      if (v->ReadNoWait(b, 0, 16) > 0) ++ready;
    });
    // Setting the handler is not all it takes on a bare stream; the test turns notification on
    // explicitly.
    s.SetNotifyOnData(true);
    uint8_t msg[3] = {'a', 'b', 'c'};
    s.Write(msg, 0, 3);
    for (int i = 0; i < 300 && ready.load() == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_GE(ready.load(), 1);
    // Close has to end the receive thread: the leak check below counts threads, and the handler
    // refers to a local of this block.
    s.Close();
  }
  ExpectNoLeaks();
}

// One echo run: the route by name and the number of bytes to send through it.
struct EchoParam {
  std::string path;
  size_t size;
};
void PrintTo(const EchoParam& p, std::ostream* os) { *os << p.path << "/" << p.size; }

// Builds an unconnected stream for a named route, starting from direct IPv4 and changing only what
// the route needs. A port of 0 means that the peer is not available, and the result is then null.
std::unique_ptr<TKwVioTcp> MakeStream(const std::string& path) {
  Peers& peers = Peers::Get();
  TProxyOptions proxy;
  std::string host = "127.0.0.1";
  int port = peers.Echo4();
  TIPVersion v = ivIPv4;
  if (path == "direct6") {
    port = peers.Echo6();
    host = "::1";
    v = ivIPv6;
  } else if (path == "direct6both") {
    port = peers.Echo6();
    host = "::1";
    v = ivIPBoth;
  } else if (path == "socks4") {
    proxy.Hostname = "127.0.0.1";
    proxy.Port = peers.Dante();
    proxy.SocksVersion = svSocks4;
  } else if (path == "socks5" || path == "socks5name") {
    proxy.Hostname = "localhost";
    proxy.Port = peers.Dante();
    proxy.SocksVersion = svSocks5;
    if (path == "socks5name") {
      host = "localhost";  // the proxy resolves it
      // With ResolveDNS off the name goes to the proxy as it is, so this route covers names while
      // plain socks5 covers an address.
      proxy.ResolveDNS = false;
    }
  } else if (path == "socks5auth") {
    proxy.Hostname = "127.0.0.1";
    proxy.Port = peers.MicroSocks();
    proxy.SocksVersion = svSocks5;
    proxy.Username = kProxyUser;
    proxy.Password = kProxyPassword;
  } else if (path == "httpconnect") {
    // SocksVersion is left at its default here, unlike in the SOCKS routes.
    proxy.Hostname = "127.0.0.1";
    proxy.Port = peers.TinyProxy();
    proxy.Username = kProxyUser;
    proxy.Password = kProxyPassword;
  }
  if (port == 0) return nullptr;
  return std::make_unique<TKwVioTcp>(&proxy, "kw-test/1.0", host, port, v);
}

class EchoPathTest : public ::testing::TestWithParam<EchoParam> {};

TEST_P(EchoPathTest, RoundTrip) {
  const EchoParam& p = GetParam();
  auto s = MakeStream(p.path);
  if (!s) GTEST_SKIP() << "no IPv6 loopback";
  // Taken after MakeStream, so peers started on first use are already counted.
  int fds = CountOpenFds(), threads = CountThreads();
  s->SetConnectionTimeout(5);
  s->Connect();
  EXPECT_TRUE(EchoRoundTrip(*s, p.size));
  s->Close();
  EXPECT_FALSE(s->GetConnected());
  // The stream object is still alive here, so Close alone, and not the destructor, has to give
  // back the socket and any thread.
  EXPECT_TRUE(BackTo(fds, threads));
}

// Pairs each of the eight routes with every size from EchoSizes, giving a separate test for each
// pair.
std::vector<EchoParam> EchoParams() {
  std::vector<EchoParam> out;
  for (const char* path : {"direct4", "direct6", "direct6both", "socks4", "socks5", "socks5name", "socks5auth", "httpconnect"})
    for (size_t n : EchoSizes()) out.push_back({path, n});
  return out;
}

// Route and size make a unique, valid test name such as socks5_10 for ten bytes, because the route
// names hold only letters and digits.
INSTANTIATE_TEST_SUITE_P(Paths, EchoPathTest, ::testing::ValuesIn(EchoParams()),
                         [](const auto& info) { return info.param.path + "_" + std::to_string(info.param.size); });

}  // namespace
}  // namespace kw::test
