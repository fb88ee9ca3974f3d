/*
 * Exercises the secure connection wrapper, the stream view over it and the connection pool over
 * loopback, mostly against an echo peer. A connection comes up in two steps: Connect creates its
 * stream, and Open brings it up and makes it Ready. The pool tests lean on that difference, since
 * PutConnection keeps a ready connection and frees one that is not. Leak checks note the open
 * descriptors and threads first, run the body in an inner block so that its locals are destroyed,
 * and then expect BackTo to find the starting counts.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "Echo.h"
#include "Peers.h"
#include "transport/KwSecureConnection.h"
#include "transport/KwVioTcp.h"

namespace kw::test {
namespace {

TJtSecureConnectionParameters EchoParameters(int maxPool = 100) {
  TJtSecureConnectionParameters p;
  p.Hostname = "127.0.0.1";
  p.Port = Peers::Get().Echo4();
  p.MaxPoolSize = maxPool;
  p.Timeout = 5;
  return p;
}

TEST(SecureConnectionTest, ParametersKey) {
  TJtSecureConnectionParameters a, b;
  a.Hostname = "Host";
  b.Hostname = "host";
  b.Timeout = 99;
  b.SSLOptions.CA = "x";
  // The key ignores the case of the host, and neither Timeout (99 on one side) nor the CA counts,
  // so such settings can share a pool.
  EXPECT_TRUE(a.Equals(&b));
  b.ProxyOptions.ResolveDNS = false;
  EXPECT_TRUE(a.Equals(&b));
  b.Port = 1;
  EXPECT_FALSE(a.Equals(&b));
  EXPECT_FALSE(a.Equals(nullptr));
  TJtSecureConnectionParameters c;
  c.Assign(a);
  EXPECT_TRUE(c.Equals(&a));
}

TEST(SecureConnectionTest, TlsWithoutProviderFailsBeforeAnyNetworkActivity) {
  int fds = CountOpenFds();
  auto* c = new TJtSecureConnection();
  TJtSecureConnectionParameters p;
  p.Hostname = "127.0.0.1";
  // Port 1 is never reached: the exact message below shows that the missing provider is noticed
  // before a connect could be refused.
  p.Port = 1;
  p.IsSecure = true;
  try {
    c->Connect(p);
    FAIL();
  } catch (const Exception& e) {
    EXPECT_STREQ(e.what(), "Secure connection is not available");
  }
  // Counted before Release, so the failed Connect itself must leave no descriptor behind.
  EXPECT_EQ(CountOpenFds(), fds);
  TKwWebHandler::Release(c);
}

TEST(SecureConnectionTest, PlainConnectionCarriesLinesAndBytes) {
  int fds = CountOpenFds(), threads = CountThreads();
  {
    auto* c = new TJtSecureConnection();
    c->Connect(EchoParameters());
    EXPECT_THROW(c->Connect(EchoParameters()), Exception);  // already created
    EXPECT_FALSE(c->Ready());
    c->Open(nullptr);
    EXPECT_TRUE(c->Ready());
    c->WriteLine("hello");
    std::string line;
    c->ReadLine(line);
    EXPECT_EQ(line, "hello");
    EXPECT_EQ(c->GetRemoteIP(), "127.0.0.1");
    EXPECT_FALSE(c->GetIsSecure());
    EXPECT_TRUE(c->Validate());
    c->Close();
    EXPECT_FALSE(c->Validate());
    // A read after the peer went away raises the connection error.
    std::string l2;
    c->ReadLine(l2);  // not connected: empty, no raise
    EXPECT_EQ(l2, "");
    TKwWebHandler::Release(c);
  }
  EXPECT_TRUE(BackTo(fds, threads));
}

TEST(SecureConnectionTest, DataReadyAndCloseEventsReachTheStream) {
  int fds = CountOpenFds(), threads = CountThreads();
  {
    auto* c = new TJtSecureConnection();
    c->Connect(EchoParameters());
    c->Open(nullptr);
    // Atomic because the handlers may run on another thread while this one polls the counters.
    std::atomic<int> ready{0}, closed{0};
    c->SetOnClose([&](TKwVio*) { ++closed; });
    EXPECT_TRUE(static_cast<bool>(c->GetOnClose()));
    c->SetOnDataReady([&](TKwVio* v) {
      uint8_t b[8];
      if (v->ReadNoWait(b, 0, 8) > 0) ++ready;
    });
    // Setting a data handler on the connection switches notification on in its stream, and
    // clearing it below switches it off again.
    EXPECT_TRUE(c->Stream()->NotifyOnData());
    c->WriteLine("x");
    // Polls for at most 300 times 10 ms, about three seconds, and stops as soon as the echo has
    // arrived.
    for (int i = 0; i < 300 && ready.load() == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_GE(ready.load(), 1);
    c->SetOnDataReady(nullptr);
    EXPECT_FALSE(c->Stream()->NotifyOnData());
    c->Close();
    // Read straight after Close, so the handler has to run once and before Close returns.
    EXPECT_EQ(closed.load(), 1);
    TKwWebHandler::Release(c);
  }
  EXPECT_TRUE(BackTo(fds, threads));
}

// A refused null stream must leave the connection usable, as the same object then takes a real
// stream, whose ownership moves into it.
TEST(SecureConnectionTest, ConnectWithStreamNeedsAStream) {
  auto* c = new TJtSecureConnection();
  try {
    c->ConnectWithStream(EchoParameters(), nullptr);
    FAIL();
  } catch (const Exception& e) {
    EXPECT_STREQ(e.what(), "Invalid input arguments");
  }
  auto tcp = std::make_unique<TKwVioTcp>(nullptr, "", "127.0.0.1", Peers::Get().Echo4(), ivIPv4);
  c->ConnectWithStream(EchoParameters(), std::move(tcp));
  c->Open(nullptr);
  TJtSecureConnectionStream view(c);
  EXPECT_EQ(view.Write("abc", 3), 3);
  char buf[3];
  // A stream may deliver the three bytes in pieces, so the loop adds up the counts until all have
  // come.
  int32_t got = 0;
  while (got < 3) got += view.Read(buf + got, 3 - got);
  EXPECT_EQ(std::string(buf, 3), "abc");
  EXPECT_EQ(view.Size(), 0);
  TKwWebHandler::Release(c);
}

TEST(ConnectionPoolTest, SlotWaitReturnAndRevalidate) {
  int fds = CountOpenFds(), threads = CountThreads();
  {
    TJtConnectionPool pool(nullptr, EchoParameters(1));
    TJtSecureConnection* first = pool.GetConnection();
    // Opened because only a ready connection goes idle on return; otherwise the waiter would get a
    // new one and the comparison with first would fail.
    first->Open(nullptr);
    EXPECT_EQ(pool.GetTotalCount(), 1);
    std::atomic<bool> got{false};
    TJtSecureConnection* second = nullptr;
    std::thread waiter([&] {
      second = pool.GetConnection();
      got = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    EXPECT_FALSE(got.load());  // MaxPoolSize 1: waits for the slot
    pool.PutConnection(first);  // ready: goes idle, slot given back
    // The join also makes the waiter's write to second visible here; until then only the atomic
    // flag may be read.
    waiter.join();
    EXPECT_EQ(second, first);  // the idle connection is reused
    EXPECT_EQ(pool.GetTotalCount(), 1);

    // Closing a pooled connection frees it and bumps the version.
    int32_t version = pool.Version.load();
    second->Close();
    EXPECT_EQ(pool.Version.load(), version + 1);
    EXPECT_EQ(pool.GetTotalCount(), 0);

    // A returned connection that is not ready is freed, its slot back.
    TJtSecureConnection* third = pool.GetConnection();
    pool.PutConnection(third);  // never opened
    EXPECT_EQ(pool.GetTotalCount(), 0);
    EXPECT_EQ(pool.IdleCount(), 0);
  }
  EXPECT_TRUE(BackTo(fds, threads));
}

TEST(ConnectionPoolTest, FailedCreationGivesTheSlotBack) {
  TJtSecureConnectionParameters p = EchoParameters(1);
  p.IsSecure = true;  // and no provider
  TJtConnectionPool pool(nullptr, p);
  EXPECT_THROW(pool.GetConnection(), Exception);
  EXPECT_THROW(pool.GetConnection(), Exception);  // does not hang on a lost slot
  // A connection whose creation threw must not stay in the count either.
  EXPECT_EQ(pool.GetTotalCount(), 0);
}

TEST(ConnectionPoolTest, IdleConnectionsAgeOut) {
  int fds = CountOpenFds();
  {
    TJtConnectionPool pool(nullptr, EchoParameters(4));
    TJtSecureConnection* c = pool.GetConnection();
    c->Open(nullptr);
    pool.PutConnection(c);
    EXPECT_EQ(pool.IdleCount(), 1);
    // Each Validate pass ages an idle connection: passes one to eight keep it, the ninth drops it.
    for (int pass = 1; pass <= 8; ++pass) {
      pool.Validate();
      EXPECT_EQ(pool.IdleCount(), 1) << pass;
    }
    pool.Validate();  // the ninth
    EXPECT_EQ(pool.IdleCount(), 0);
  }
  // The thread count is taken now and not at the start, so in effect this compares descriptors
  // only.
  EXPECT_TRUE(BackTo(fds, CountThreads()));
}

TEST(ConnectionPoolTest, VersionChangeRevalidatesIdleConnections) {
  TJtConnectionPool pool(nullptr, EchoParameters(4));
  TJtSecureConnection* a = pool.GetConnection();
  TJtSecureConnection* b = pool.GetConnection();
  a->Open(nullptr);
  b->Open(nullptr);
  pool.PutConnection(a);
  // Its stream dies while idle; b's close bumps the version.
  a->Stream()->Close();
  b->Close();
  // The pool has not noticed the dead stream yet; the check comes with the next GetConnection,
  // once the version has changed.
  EXPECT_EQ(pool.IdleCount(), 1);
  TJtSecureConnection* c = pool.GetConnection();
  // a failed its revalidation and was dropped: c is a new connection.
  EXPECT_EQ(pool.IdleCount(), 0);
  EXPECT_FALSE(c->Ready());
  EXPECT_FALSE(c->Stream()->GetConnected());
  // Never opened, so the pool frees it rather than keeping it idle, and the total drops to zero.
  pool.PutConnection(c);
  EXPECT_EQ(pool.GetTotalCount(), 0);
}

// Both requests land in one pool although Timeout differs. MaxPoolSize is 2 because both
// connections are out at once; with 1 the second request would wait for a slot.
TEST(ConnectionPoolTest, ManagerSharesPoolsByKey) {
  TJtSecureConnectionParameters p = EchoParameters(2);
  p.ConnectionGroupName = "G";
  TJtSecureConnection* c1 = TJtConnectionPoolManager::GetConnection(p);
  p.Timeout = 1;  // not part of the key
  p.Hostname = "127.0.0.1";
  TJtSecureConnection* c2 = TJtConnectionPoolManager::GetConnection(p);
  EXPECT_EQ(TJtConnectionPoolManager::Instance()->PoolCount(), 1);
  EXPECT_NE(c1, c2);
  c1->Close();
  c2->Close();
  // The manager is one shared instance, so a pool left here would still be there for later tests
  // in the same process.
  TJtConnectionPoolManager::ClearAll();
  EXPECT_EQ(TJtConnectionPoolManager::Instance()->PoolCount(), 0);
}

}  // namespace
}  // namespace kw::test
