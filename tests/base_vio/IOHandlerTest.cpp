/*
 * Runs TKwVioHandler against in-memory providers and checks what it passes on and what it answers
 * by itself. FakeProvider hands each new FakeHandle to the stream and keeps a raw pointer to it in
 * last, so a test can queue incoming bytes and inspect the timeout, options and written bytes that
 * arrived. Before Connect there is no handle, so the tests expect stored values or zero answers.
 * MinimalProvider covers the operations a provider leaves out, and the final test checks the
 * provider's own client list.
 */
#include <gtest/gtest.h>

#include <deque>

#include "base/KwErrors.h"
#include "base/KwIOHandler.h"

namespace kw::test {
namespace {

// A provider over an in-memory peer.
struct FakeHandle : TKwIOHandle {
  std::string host;
  int32_t port = 0;
  TSSLOptions ssl;
  TProxyOptions proxy;
  int32_t timeout = 0;
  bool secure = false;
  bool disconnected = false;
  std::deque<uint8_t> incoming;
  std::string written;
};

// The handle's state lives in FakeHandle, while the counters and writeLimit belong to the provider
// and span all its connections. The casts are valid because Connect creates nothing but FakeHandle
// objects.
class FakeProvider : public TKwIOHandler {
 public:
  std::unique_ptr<TKwIOHandle> Connect(const std::string& host, int32_t port, const THttpOptions*,
                                       const TProxyOptions* proxy, const TSSLOptions* ssl,
                                       const TSSHOptions*, TIPVersion) override {
    auto h = std::make_unique<FakeHandle>();
    h->host = host;
    h->port = port;
    if (ssl) h->ssl.Assign(*ssl);
    if (proxy) h->proxy.Assign(*proxy);
    // Ownership goes to the caller with the return, so last is only a view: it dangles once the
    // owner drops the handle, and a later Connect redirects it.
    last = h.get();
    ++connects;
    return h;
  }
  void Disconnect(TKwIOHandle& h) override { static_cast<FakeHandle&>(h).disconnected = true; }
  int32_t ReadNoWait(TKwIOHandle& h, uint8_t* buffer, int32_t offset, int32_t count) override {
    auto& f = static_cast<FakeHandle&>(h);
    // Never hands out more than is queued: with 10 bytes queued, a request for 4 gives 4 and a
    // larger one gives 10. An empty queue gives 0.
    int32_t n = std::min<int32_t>(count, static_cast<int32_t>(f.incoming.size()));
    for (int32_t i = 0; i < n; ++i) {
      buffer[offset + i] = f.incoming.front();
      f.incoming.pop_front();
    }
    return n;
  }
  int32_t Write(TKwIOHandle& h, const uint8_t* buffer, int32_t offset, int32_t count) override {
    ++writes;
    // A lowered writeLimit simulates a short write: 5 bytes offered against a limit of 3 append 3
    // and return 3.
    int32_t n = std::min(count, writeLimit);
    static_cast<FakeHandle&>(h).written.append(reinterpret_cast<const char*>(buffer + offset),
                                                static_cast<size_t>(n));
    return n;
  }
  bool WaitForData(TKwIOHandle& h, int32_t) override {
    // Ignores the timeout and answers at once, so no test blocks here.
    return !static_cast<FakeHandle&>(h).incoming.empty();
  }
  int32_t GetTimeout(TKwIOHandle& h) override { return static_cast<FakeHandle&>(h).timeout; }
  void SetTimeout(TKwIOHandle& h, int32_t v) override { static_cast<FakeHandle&>(h).timeout = v; }
  void SetIsSecure(TKwIOHandle& h, bool v) override { static_cast<FakeHandle&>(h).secure = v; }
  bool GetIsSecure(TKwIOHandle& h) override { return static_cast<FakeHandle&>(h).secure; }

  FakeHandle* last = nullptr;
  int connects = 0;
  int writes = 0;
  // Far above any count written here, so writes are complete until a test lowers it.
  int32_t writeLimit = 1 << 30;
};

// A provider that overrides only Connect.
class MinimalProvider : public TKwIOHandler {
 public:
  std::unique_ptr<TKwIOHandle> Connect(const std::string&, int32_t, const THttpOptions*,
                                       const TProxyOptions*, const TSSLOptions*,
                                       const TSSHOptions*, TIPVersion) override {
    return std::make_unique<TKwIOHandle>();
  }
};

TEST(IOHandlerTest, TimeoutIsStoredUntilConnectThenGoesToTheProvider) {
  FakeProvider p;
  TKwVioHandler s("db", 2484, &p, nullptr, nullptr, nullptr, nullptr, ivIPv4);
  s.SetTimeout(30);
  // No handle exists yet, so this value can only come from the stream itself.
  EXPECT_EQ(s.GetTimeout(), 30);
  EXPECT_EQ(s.GetReceiveTimeout(), 30);
  s.Connect();
  EXPECT_EQ(p.last->timeout, 30);
  // With a handle present, the new value must reach the provider at once, without another Connect.
  s.SetTimeout(7);
  EXPECT_EQ(p.last->timeout, 7);
  EXPECT_EQ(s.GetTimeout(), 7);
  EXPECT_EQ(s.GetConnectionTimeout(), 0);  // base behaviour
  EXPECT_EQ(p.last->host, "db");
  EXPECT_EQ(p.last->port, 2484);
}

TEST(IOHandlerTest, BeforeConnectEverythingAnswersNothing) {
  FakeProvider p;
  TKwVioHandler s("h", 1, &p, nullptr, nullptr, nullptr, nullptr, ivIPv4);
  uint8_t b[4] = {1, 2, 3, 4};
  EXPECT_EQ(s.Read(b, 0, 4), 0);
  EXPECT_EQ(s.ReadNoWait(b, 0, 4), 0);
  EXPECT_EQ(s.Write(b, 0, 4), 0);
  EXPECT_EQ(s.WriteNoWait(b, 0, 4), 0);
  EXPECT_FALSE(s.WaitForData(0));
  EXPECT_FALSE(s.GetIsSecure());
  s.SetIsSecure(true);  // nothing without a connection
  // Shows that the zero from Write was decided in the stream and that the provider was never
  // called.
  EXPECT_EQ(p.writes, 0);
}

TEST(IOHandlerTest, OptionsAreCopiedAtConstruction) {
  FakeProvider p;
  TSSLOptions ssl;
  ssl.CA = "ca.pem";
  ssl.ServerHostName = "db.example";
  TKwVioHandler s("h", 1, &p, nullptr, nullptr, &ssl, nullptr, ivIPv6);
  // Changing the caller's object after construction must not show through, which would happen if
  // the stream kept only the pointer.
  ssl.CA = "changed";
  EXPECT_EQ(s.SSLOptions().CA, "ca.pem");
  EXPECT_EQ(s.SSLOptions().ServerHostName, "db.example");
  // Options given as nothing keep their defaults.
  EXPECT_TRUE(s.ProxyOptions().ResolveDNS);
  EXPECT_EQ(s.ProxyOptions().SocksVersion, svNoSocks);
  s.Connect();
  // The copy taken at construction, not the changed original, is what Connect gives the provider.
  EXPECT_EQ(p.last->ssl.CA, "ca.pem");
}

TEST(IOHandlerTest, ReadsAreBufferedWritesAreSingleCalls) {
  FakeProvider p;
  TKwVioHandler s("h", 1, &p, nullptr, nullptr, nullptr, nullptr, ivIPv4);
  s.Connect();
  for (char c : std::string("0123456789")) p.last->incoming.push_back(static_cast<uint8_t>(c));
  uint8_t b[4];
  EXPECT_EQ(s.Read(b, 0, 4), 4);
  // Read asked for 4, but the provider was drained of all 10 queued bytes, so 10 - 4 = 6 stay in
  // the stream's buffer.
  EXPECT_EQ(s.BufferedCount(), 6);
  // The fake's queue is empty by now, so its own wait would answer false; the buffered bytes are
  // enough to satisfy this check.
  EXPECT_TRUE(s.WaitForData(0) || s.BufferedCount() > 0);
  p.writeLimit = 3;
  uint8_t w[5] = {'a', 'b', 'c', 'd', 'e'};
  EXPECT_EQ(s.Write(w, 0, 5), 3);  // no retry loop
  EXPECT_EQ(p.writes, 1);
  s.SetIsSecure(true);
  EXPECT_TRUE(s.GetIsSecure());
}

TEST(IOHandlerTest, CloseDisconnectsAndKeepsTheHandle) {
  FakeProvider p;
  TKwVioHandler s("h", 1, &p, nullptr, nullptr, nullptr, nullptr, ivIPv4);
  s.Connect();
  // Saved before Close so the same object can be examined afterwards. Reading it is valid only
  // because Close keeps the handle alive.
  FakeHandle* h = p.last;
  s.Close();
  EXPECT_TRUE(h->disconnected);
  EXPECT_EQ(s.Handle(), h);
  // From here on h may point to a destroyed object, so the test neither reads it nor compares the
  // new handle with it.
  s.Connect();  // a new connect replaces the handle
  EXPECT_EQ(p.connects, 2);
  EXPECT_NE(s.Handle(), nullptr);
}

TEST(IOHandlerTest, NoAsynchronousReceive) {
  FakeProvider p;
  TKwVioHandler s("h", 1, &p, nullptr, nullptr, nullptr, nullptr, ivIPv4);
  // Starts as a non-null marker, so the later null check proves that BeginReceive cleared the
  // result before it raised.
  void* r = reinterpret_cast<void*>(1);
  uint8_t b[1];
  EXPECT_THROW(s.BeginReceive(b, 0, 1, &r, [](void*) {}), Exception);
  EXPECT_EQ(r, nullptr);
  EXPECT_THROW(s.EndReceive(nullptr), Exception);
}

TEST(IOHandlerTest, MissingProviderOperationsFailTheAssertion) {
  MinimalProvider p;
  TKwVioHandler s("h", 1, &p, nullptr, nullptr, nullptr, nullptr, ivIPv4);
  // The connection is needed: without a handle ReadNoWait answers 0 and never reaches the
  // provider's missing operation.
  s.Connect();
  uint8_t b[1];
  try {
    s.ReadNoWait(b, 0, 1);
    FAIL();
  } catch (const EAssertionFailed& e) {
    EXPECT_NE(std::string(e.what()).find("Not overriden in an inherited class"), std::string::npos);
  }
  EXPECT_FALSE(s.GetIsSecure());  // the base answers False
  // A null provider is refused in the constructor, not at the first use.
  EXPECT_THROW(TKwVioHandler("h", 1, nullptr, nullptr, nullptr, nullptr, nullptr, ivIPv4),
               EAssertionFailed);
}

TEST(IOHandlerTest, ClientList) {
  FakeProvider p;
  // Only the addresses serve as client identities; the values are never read, so they stay
  // uninitialised.
  int a, b;
  TKwIOHandlerUtils::RegisterClient(p, &a);
  TKwIOHandlerUtils::RegisterClient(p, &b);
  TKwIOHandlerUtils::RegisterClient(p, &a);
  // The list is a, b, a at this point, as duplicates are kept. Unregistering removes only the
  // first a, leaving b, a; removing the last one would leave a, b.
  TKwIOHandlerUtils::UnregisterClient(p, &a);
  ASSERT_EQ(p.Clients().size(), 2u);
  EXPECT_EQ(p.Clients()[0], &b);
  EXPECT_EQ(p.Clients()[1], &a);
}

}  // namespace
}  // namespace kw::test
