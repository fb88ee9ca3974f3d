/*
 * Tests the connection pools, first directly and then through the class-level manager calls, with
 * fake connections in place of a server. A local pool makes connections itself; an overflow pool
 * hands out only idle ones, otherwise returning nullptr and counting a pending request until the
 * caller returns a connection of its own or cancels. A request through a manager leaves its pool
 * in LastPool, and ReturnToPool tells whether the connection was kept. Managers live in a shared
 * list that is freed after each test. The later tests race requests, returns, clears and
 * maintenance passes against each other.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

#include "Fakes.h"
#include "base/KwTimeZone.h"
#include "dataaccess/KwAccessConsts.h"
#include "dataaccess/KwConnectionPool.h"

using namespace kw;
using namespace fake;

namespace {

// A local pool that makes fake connections.
class FakeLocalPool : public TKwLocalConnectionPool {
 public:
  using TKwLocalConnectionPool::TKwLocalConnectionPool;
  // The failure setting is handed to one connection and then reset, so later connections succeed
  // again.
  std::unique_ptr<TKwConnection> NewConnection() override {
    ++Created;
    auto c = std::make_unique<FakeConnection>();
    c->FailConnect = FailNextConnects;
    FailNextConnects = 0;
    return c;
  }
  // Lets a test tell a reused connection from a newly made one.
  int Created = 0;
  int FailNextConnects = 0;
};

// Makes the class-level calls end up in a FakeLocalPool, which can create connections.
class LocalManager : public TKwConnectionPoolManager {
 public:
  using TKwConnectionPoolManager::TKwConnectionPoolManager;
  std::unique_ptr<TKwConnectionPool> CreateConnectionPool(const TKwConnectionParameters& p) override {
    return std::make_unique<FakeLocalPool>(this, p);
  }
};

// Adds no behaviour; the separate type gives it a class object, and so a manager, of its own.
class OverflowManager : public TKwOverflowConnectionPoolManager {
 public:
  using TKwOverflowConnectionPoolManager::TKwOverflowConnectionPoolManager;
};

class SecondOverflowManager : public TKwOverflowConnectionPoolManager {
 public:
  using TKwOverflowConnectionPoolManager::TKwOverflowConnectionPoolManager;
};

// A pool whose maintenance pass fails.
class FailingPool : public TKwOverflowConnectionPool {
 public:
  using TKwOverflowConnectionPool::TKwOverflowConnectionPool;
  // Counts before it throws, so that failed passes are visible to the test.
  void Validate() override {
    ++*Passes();
    throw Exception("pass failed");
  }
  // Shared by all pools of this type and atomic, because the validation thread increments it while
  // the test reads it. It is never reset, so tests compare with an earlier reading.
  static std::atomic<int>* Passes() {
    static std::atomic<int> n{0};
    return &n;
  }
};
class FailingManager : public TKwOverflowConnectionPoolManager {
 public:
  using TKwOverflowConnectionPoolManager::TKwOverflowConnectionPoolManager;
  std::unique_ptr<TKwConnectionPool> CreateConnectionPool(const TKwConnectionParameters& p) override {
    return std::make_unique<FailingPool>(this, p);
  }
};

struct PoolFixture : ::testing::Test {
  TKwConnectionParameters params;
  void SetUp() override {
    params.Username = "scott";
    params.Password = "tiger";
    params.Server = "srv";
    params.MaxPoolSize = 3;
  }
  // Without this the next test would find the managers and pools of this one. A pool with requests
  // still pending outlives the call, which is why the tests cancel or return what they asked for.
  void TearDown() override { TKwConnectionPoolManager::FreeManagerList(); }
};

// A stand-in manager for pools tested directly (no thread use).
struct DirectManager : TKwOverflowConnectionPoolManager {
  // Supplies the class object itself, so a test can simply declare a manager as a local. Declare
  // it before the pool: locals are destroyed in reverse, and the pool refers to its manager.
  DirectManager() : TKwOverflowConnectionPoolManager(TKwPoolManagerClassOf<DirectManager>::Instance()) {}
  explicit DirectManager(const TKwPoolManagerClass& cls) : TKwOverflowConnectionPoolManager(cls) {}
};

}  // namespace

TEST_F(PoolFixture, ParametersIdentity) {
  TKwConnectionParameters other;
  other.Assign(params);
  EXPECT_TRUE(params.Equals(&other));
  // User name and server are compared without regard to case, the password exactly.
  other.Username = "SCOTT";
  other.Server = "SRV";
  EXPECT_TRUE(params.Equals(&other));
  other.Password = "TIGER";
  EXPECT_FALSE(params.Equals(&other));
  other.Password = "tiger";
  // Options present on one side only make the parameters differ; once both sides have them, their
  // contents are compared.
  other.CreateOptions();
  EXPECT_FALSE(params.Equals(&other));
  params.CreateOptions();
  EXPECT_TRUE(params.Equals(&other));
  other.ProxyOptions->Port = 1;
  EXPECT_FALSE(params.Equals(&other));
  EXPECT_FALSE(params.Equals(nullptr));
  const std::string text = params.AsText();
  EXPECT_EQ(text.find("tiger"), std::string::npos);
  // The text leaves out the password, and each entry ends in a carriage return.
  EXPECT_EQ(text,
            "Username=scott\rServer=srv\rPoolId=0\rMinPoolSize=0\rMaxPoolSize=3\rConnectionLifeTime=0\rValidate=False\r");
  EXPECT_TRUE(params.SetProp(58, Variant("pp")));
  EXPECT_EQ(params.ProxyOptions->Password, "pp");
  // This property number is refused by an assertion, where 58 above reached the proxy password.
  EXPECT_THROW(params.SetProp(61, Variant(true)), EAssertionFailed);
}

TEST_F(PoolFixture, LocalPoolCreatesKeepsAndLimits) {
  DirectManager m;
  FakeLocalPool pool(&m, params);
  std::unique_ptr<TKwConnection> a = pool.GetConnection();
  ASSERT_NE(a, nullptr);
  EXPECT_TRUE(a->GetConnected());
  EXPECT_EQ(a->GetUsername(), "scott");
  EXPECT_EQ(a->Pool, &pool);
  std::unique_ptr<TKwConnection> b = pool.GetConnection();
  std::unique_ptr<TKwConnection> c = pool.GetConnection();
  EXPECT_EQ(pool.InUseCount, 3);
  // Kept only to compare addresses later; the pool owns the object after the return.
  TKwConnection* aRaw = a.get();
  // The unique_ptr must let go first, because ReturnToPool passes the connection to the pool or
  // destroys it. Using get() here would lead to a second delete.
  EXPECT_TRUE(a.release()->ReturnToPool());
  EXPECT_EQ(pool.IdleCount(), 1);
  std::unique_ptr<TKwConnection> again = pool.GetConnection();
  EXPECT_EQ(again.get(), aRaw);
  // Still 3 after four requests: the last one was served from the idle connection.
  EXPECT_EQ(pool.Created, 3);
  // Failing connects release their place.
  b.release()->ReturnToPool();
  c.release()->ReturnToPool();
  again.release()->ReturnToPool();
  // Empties the pool so that the next request has to make a connection. With an idle one left, the
  // failure set below would never be reached.
  pool.Clear();
  EXPECT_EQ(pool.GetTotalConnections(), 0);
  pool.FailNextConnects = 1;
  EXPECT_THROW(pool.GetConnection(), Exception);
  EXPECT_EQ(pool.InUseCount, 0);
}

TEST_F(PoolFixture, OverflowPoolCountsNothingItDoesNotHandOut) {
  DirectManager m;
  TKwOverflowConnectionPool pool(&m, params);
  // An overflow pool with nothing idle returns nullptr. The request counts as pending, not as in
  // use.
  EXPECT_EQ(pool.GetConnection(), nullptr);
  EXPECT_EQ(pool.InUseCount, 0);
  EXPECT_EQ(pool.PendingCount(), 1);
  EXPECT_EQ(pool.GetTotalConnections(), 1);  // the pending request keeps the pool alive
  // The caller's own connect failed: it gives the place back.
  pool.CancelPendingConnection();
  EXPECT_EQ(pool.GetTotalConnections(), 0);
  // The caller makes its own connection and returns it: it is kept.
  EXPECT_EQ(pool.GetConnection(), nullptr);
  auto mine = std::make_unique<FakeConnection>();
  mine->Connect("");
  // A connection made by the caller needs its pool and the pool's version set by hand, since no
  // pool has done it.
  mine->Pool = &pool;
  mine->PoolVersion = pool.Version();
  EXPECT_TRUE(mine.release()->ReturnToPool());
  EXPECT_EQ(pool.IdleCount(), 1);
  EXPECT_EQ(pool.InUseCount, 0);
  // The return settled the pending request and left the connection idle, so neither of the other
  // two counters may keep a trace of it.
  EXPECT_EQ(pool.PendingCount(), 0);
  std::unique_ptr<TKwConnection> got = pool.GetConnection();
  ASSERT_NE(got, nullptr);
  EXPECT_EQ(pool.InUseCount, 1);
  got.release()->ReturnToPool();
  EXPECT_EQ(pool.InUseCount, 0);
}

TEST_F(PoolFixture, OverflowRingFullClosesSurplus) {
  DirectManager m;
  params.MaxPoolSize = 1;
  TKwOverflowConnectionPool pool(&m, params);
  // Both requests are let through although MaxPoolSize is 1: in this pool the limit applies to the
  // idle connections kept, not to the requests.
  for (int i = 0; i < 2; ++i) EXPECT_EQ(pool.GetConnection(), nullptr);
  // Raw pointers, because each connection is given away by its return. The second is closed there
  // and must not be touched afterwards.
  std::vector<FakeConnection*> mine;
  for (int i = 0; i < 2; ++i) {
    auto c = std::make_unique<FakeConnection>();
    c->Pool = &pool;
    mine.push_back(c.release());
  }
  EXPECT_TRUE(mine[0]->ReturnToPool());
  EXPECT_FALSE(mine[1]->ReturnToPool());  // no room: closed
  EXPECT_EQ(pool.GetTotalConnections(), 1);
}

TEST_F(PoolFixture, ExpiryAfterEightIdlePasses) {
  DirectManager m;
  FakeLocalPool pool(&m, params);
  std::unique_ptr<TKwConnection> a = pool.GetConnection();
  // Gives access to Checks while the pool owns the connection; it dangles once the last pass has
  // closed it.
  auto* fa = static_cast<FakeConnection*>(a.get());
  a.release()->ReturnToPool();
  // Returned since the last pass: kept without a round trip.
  pool.Validate();
  EXPECT_EQ(fa->Checks, 0);
  EXPECT_EQ(pool.IdleCount(), 1);
  // The first pass saw a fresh return and does not count as idle, so passes 2 to 8 make seven idle
  // ones and the ninth makes eight. Trimming plays no part here: for one connection it gives (1 +
  // 6) div 8 = 0.
  for (int pass = 2; pass <= 8; ++pass) {
    pool.Validate();
    EXPECT_EQ(pool.IdleCount(), 1) << pass;
  }
  EXPECT_GT(fa->Checks, 0);  // idle since: validated with the server
  pool.Validate();           // idle through eight passes
  EXPECT_EQ(pool.IdleCount(), 0);
  EXPECT_EQ(pool.GetTotalConnections(), 0);
}

TEST_F(PoolFixture, SurplusTrimming) {
  DirectManager m;
  // Large enough for all 17 to be out together and then idle together, so that only trimming can
  // close any.
  params.MaxPoolSize = 30;
  params.MinPoolSize = 0;
  FakeLocalPool pool(&m, params);
  std::vector<std::unique_ptr<TKwConnection>> out;
  for (int i = 0; i < 17; ++i) out.push_back(pool.GetConnection());
  for (auto& c : out) c.release()->ReturnToPool();
  pool.Validate();  // Surplus := 17
  // The first pass only notes the surplus; closing starts with the second.
  EXPECT_EQ(pool.Surplus(), 17);
  EXPECT_EQ(pool.IdleCount(), 17);
  pool.Validate();  // (17 + 6) div 8 = 2 closed
  EXPECT_EQ(pool.IdleCount(), 15);
  // The surplus goes down by the number closed, leaving 15.
  EXPECT_EQ(pool.Surplus(), 17 - 2);
}

TEST_F(PoolFixture, InvalidateAndVersions) {
  DirectManager m;
  FakeLocalPool pool(&m, params);
  std::unique_ptr<TKwConnection> a = pool.GetConnection();
  std::unique_ptr<TKwConnection> b = pool.GetConnection();
  // Affects connections that are out as well: they are closed when they come back, whatever their
  // state.
  pool.Invalidate();
  EXPECT_FALSE(a.release()->ReturnToPool());  // handed out before: closed
  pool.IncVersion();
  auto* fb = static_cast<FakeConnection*>(b.get());
  EXPECT_FALSE(b.release()->ReturnToPool());  // also from before the invalidation
  // Made after the invalidation, so it is judged by its version alone.
  std::unique_ptr<TKwConnection> c = pool.GetConnection();
  auto* fc = static_cast<FakeConnection*>(c.get());
  // A raised version does not condemn the connection. On return its older version triggers one
  // check with the server, and a connection that passes is kept and brought up to date.
  pool.IncVersion();
  EXPECT_TRUE(c.release()->ReturnToPool());  // validated once with the server
  EXPECT_EQ(fc->Checks, 1);
  std::unique_ptr<TKwConnection> d = pool.GetConnection();
  EXPECT_EQ(d.get(), fc);
  EXPECT_EQ(fc->Checks, 1);  // version current again: no second round trip
  fc->Valid = false;
  // Needed as well as Valid = false: with a current version the return would skip the check and
  // the bad connection would not be noticed.
  pool.IncVersion();
  EXPECT_FALSE(d.release()->ReturnToPool());
  (void)fb;
}

TEST_F(PoolFixture, LifeTimeOnReturn) {
  DirectManager m;
  params.ConnectionLifeTime = 1000;
  FakeLocalPool pool(&m, params);
  std::unique_ptr<TKwConnection> a = pool.GetConnection();
  // Backdates the connection by 5000 ms against a life time of 1000 ms, which avoids a real wait.
  // The subtraction is unsigned and wraps if the tick count is below 5000.
  a->ConnectTime = static_cast<uint32_t>(GetTickCountMs()) - 5000;
  EXPECT_FALSE(a.release()->ReturnToPool());
  std::unique_ptr<TKwConnection> b = pool.GetConnection();
  EXPECT_TRUE(b.release()->ReturnToPool());
}

TEST_F(PoolFixture, ManagersPerClassAndSharedPools) {
  const auto& cls = TKwPoolManagerClassOf<OverflowManager>::Instance();
  const auto& cls2 = TKwPoolManagerClassOf<SecondOverflowManager>::Instance();
  EXPECT_EQ(TKwConnectionPoolManager::GetConnection(cls, params, nullptr), nullptr);
  // Remembered because the request for the second class overwrites LastPool.
  TKwConnectionPool* first = params.LastPool;
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(params.LastPoolVersion, 0);
  TKwConnectionParameters same;
  same.Assign(params);
  // Differs only in case, so the request must be sent to the same pool.
  same.Username = "SCOTT";
  TKwConnectionPoolManager::GetConnection(cls, same, nullptr);
  EXPECT_EQ(same.LastPool, first);
  TKwConnectionPoolManager* m1 = TKwConnectionPoolManager::FindManager(cls);
  // Equal parameters under another manager class get another manager and a pool of their own.
  TKwConnectionPoolManager::GetConnection(cls2, params, nullptr);
  TKwConnectionPoolManager* m2 = TKwConnectionPoolManager::FindManager(cls2);
  EXPECT_NE(m1, m2);
  EXPECT_NE(params.LastPool, first);
  EXPECT_EQ(m1->PoolCount(), 1);
  TKwConnectionPoolManager::Invalidate(cls);
  EXPECT_EQ(static_cast<TKwLocalConnectionPool*>(first)->Version(), 1);
  // The three requests bring no connection back.
  first->CancelPendingConnection();
  // Two of the requests went to the first pool, one through params and one through same; the third
  // went to the pool of the second class.
  first->CancelPendingConnection();
  params.LastPool->CancelPendingConnection();
}

TEST_F(PoolFixture, ValidationDropsUnusedEmptyPools) {
  const auto& cls = TKwPoolManagerClassOf<OverflowManager>::Instance();
  TKwConnectionPoolManager::GetConnection(cls, params, nullptr);
  auto* pool = static_cast<TKwOverflowConnectionPool*>(params.LastPool);
  TKwConnectionPoolManager* m = TKwConnectionPoolManager::FindManager(cls);
  m->ValidatePools();
  EXPECT_EQ(m->PoolCount(), 1);  // a request is pending
  pool->CancelPendingConnection();
  // With nothing pending, in use or idle, this pass drops the pool, and the pool pointer is not
  // valid after it.
  m->ValidatePools();
  EXPECT_EQ(m->PoolCount(), 0);
}

TEST_F(PoolFixture, AbstractManagerClass) {
  struct NoIndex : TKwPoolManagerClass {
    // A class object that produces no manager leads to an assertion, not to a nullptr result that
    // a caller might take for an empty overflow pool.
    std::unique_ptr<TKwConnectionPoolManager> CreateManager() const override { return nullptr; }
  } cls;
  EXPECT_THROW(TKwConnectionPoolManager::GetConnection(cls, params, nullptr), EAssertionFailed);
}

TEST_F(PoolFixture, ValidationThreadSurvivesFailedPassesAndStopsQuickly) {
  const auto& cls = TKwPoolManagerClassOf<FailingManager>::Instance();
  TKwConnectionPoolManager::GetConnection(cls, params, nullptr);  // pending: keeps the pool
  TKwConnectionPoolManager* m = TKwConnectionPoolManager::FindManager(cls);
  // Shortened so that several passes fit into the test.
  m->ValidateIntervalMs = 200;
  const int before = FailingPool::Passes()->load();
  // Bounds the wait, so a validation thread that has died makes the test fail instead of hang.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (FailingPool::Passes()->load() < before + 3 && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  // Three more passes are required because a thread that ended with its first exception would
  // still have counted one.
  EXPECT_GE(FailingPool::Passes()->load(), before + 3);  // later passes still run
  const auto start = std::chrono::steady_clock::now();
  TKwConnectionPoolManager::FreeManagerList();
  const auto took = std::chrono::steady_clock::now() - start;
  // Freeing the managers also has to end the validation thread, and the limit catches a stop that
  // takes too long.
  EXPECT_LT(took, std::chrono::seconds(2));
  // The pending request kept the pool alive past its manager. This call gives up the last claim,
  // so LastPool dangles afterwards.
  params.LastPool->CancelPendingConnection();  // frees the retired pool
}

namespace {

// Handshake between threads: the pool sets g_entered once a request is inside, and the test sets
// g_release to let it go on.
std::atomic<bool> g_entered{false}, g_release{false};

struct SlowPool : TKwOverflowConnectionPool {
  using TKwOverflowConnectionPool::TKwOverflowConnectionPool;
  // Holds the request inside the pool until released, then does the normal work, which counts it
  // as pending.
  std::unique_ptr<TKwConnection> GetConnection() override {
    g_entered = true;
    while (!g_release) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return TKwOverflowConnectionPool::GetConnection();
  }
};
struct SlowManager : TKwOverflowConnectionPoolManager {
  using TKwOverflowConnectionPoolManager::TKwOverflowConnectionPoolManager;
  std::unique_ptr<TKwConnectionPool> CreateConnectionPool(const TKwConnectionParameters& p) override {
    return std::make_unique<SlowPool>(this, p);
  }
};

// Runs action on another thread while a request is inside the pool; the
// action must wait for the request and then finish.
void WhileRequestInFlight(const TKwConnectionParameters& params, const std::function<void()>& action) {
  // Both flags are still set from an earlier use. Without the reset, the request would run
  // straight through and nothing would be in flight.
  g_entered = false;
  g_release = false;
  const auto& cls = TKwPoolManagerClassOf<SlowManager>::Instance();
  std::thread request([&] {
    // A copy for this thread alone, as the request writes LastPool into the parameters.
    TKwConnectionParameters p;
    p.Assign(params);
    TKwConnectionPoolManager::GetConnection(cls, p, nullptr);
    // It got none and brings none back (its pool may be cleared by now).
    p.LastPool->CancelPendingConnection();
  });
  while (!g_entered) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  std::atomic<bool> done{false};
  // Started only after the request is known to be inside, otherwise the action could finish before
  // there was anything to wait for.
  std::thread actor([&] {
    action();
    done = true;
  });
  // Gives an action that doesn't wait the time to finish and be noticed. A slow machine can hide
  // such an error but can't make a correct run fail, since done stays false until the release.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_FALSE(done.load());  // waiting for the request
  // Must come before the joins, because the request thread loops until it sees the flag.
  g_release = true;
  request.join();
  actor.join();
  EXPECT_TRUE(done.load());
}

}  // namespace

TEST_F(PoolFixture, DestroyingManagerWaitsForRequestInFlight) {
  WhileRequestInFlight(params, [] { TKwConnectionPoolManager::FreeManagerList(); });
}

TEST_F(PoolFixture, ClearingPoolsWaitsForRequestInFlight) {
  const auto& cls = TKwPoolManagerClassOf<SlowManager>::Instance();
  WhileRequestInFlight(params, [&] { TKwConnectionPoolManager::Clear(cls); });
  // Clearing removes the pools but leaves the manager in the list.
  ASSERT_NE(TKwConnectionPoolManager::FindManager(cls), nullptr);
  EXPECT_EQ(TKwConnectionPoolManager::FindManager(cls)->PoolCount(), 0);
}

TEST_F(PoolFixture, ManyThreadsTakeAndReturn) {
  const auto& cls = TKwPoolManagerClassOf<LocalManager>::Instance();
  params.MaxPoolSize = 4;
  std::atomic<int> maxOut{0}, out{0}, errors{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t)
    threads.emplace_back([&] {
      // Each thread needs its own parameters, because GetConnection writes the last pool into
      // them. Their contents are equal, so all threads share one pool.
      TKwConnectionParameters p;
      p.Assign(params);
      for (int i = 0; i < 200; ++i) {
        try {
          std::unique_ptr<TKwConnection> c = TKwConnectionPoolManager::GetConnection(cls, p, nullptr);
          if (!c) continue;
          const int now = ++out;
          int seen = maxOut.load();
          // Raises the maximum without a lock. If another thread changed it first, the exchange
          // fails and reloads seen, and the loop ends once the stored value is at least now.
          while (now > seen && !maxOut.compare_exchange_weak(seen, now)) {
          }
          // Lowered before the return. Afterwards another thread could already hold the same
          // connection, and five might be counted when only four are out.
          --out;
          c.release()->ReturnToPool();
        } catch (const Exception&) {
          ++errors;  // "Maximum connections reached in pool" under contention
        }
      }
    });
  for (auto& t : threads) t.join();
  EXPECT_LE(maxOut.load(), 4);
  TKwConnectionPoolManager* m = TKwConnectionPoolManager::FindManager(cls);
  ASSERT_NE(m, nullptr);
  // Eight threads may ask for the first pool at the same moment, yet only one may be created.
  EXPECT_EQ(m->PoolCount(), 1);
  EXPECT_EQ(params.MaxPoolSize, 4);
  (void)errors;
}

TEST_F(PoolFixture, FullRingTestsNothingButStillTrims) {
  DirectManager m;
  params.MaxPoolSize = 2;
  FakeLocalPool pool(&m, params);
  std::unique_ptr<TKwConnection> a = pool.GetConnection();
  std::unique_ptr<TKwConnection> b = pool.GetConnection();
  auto* fa = static_cast<FakeConnection*>(a.get());
  auto* fb = static_cast<FakeConnection*>(b.get());
  a.release()->ReturnToPool();
  b.release()->ReturnToPool();
  // Both places are taken, so the ring has wrapped round and no connection can be told to be older
  // than the last pass. None is checked with the server.
  pool.Validate();  // the ring is full: Head equals the noted Tail
  EXPECT_EQ(fa->Checks + fb->Checks, 0);
  EXPECT_EQ(pool.IdleCount(), 2);
  pool.Validate();
  // One of the two connections is gone by now, so fa and fb must not be read any more.
  EXPECT_EQ(pool.IdleCount(), 1);  // Surplus 2 -> (2 + 6) div 8 = 1 closed
}

TEST_F(PoolFixture, NewConnectionsGetTheParametersOptions) {
  DirectManager m;
  // Creates the option objects that the lines below fill in; all of it is done before the pool is
  // built from the parameters.
  params.CreateOptions();
  params.SSLOptions->Cipher = "AES256";
  params.HttpOptions->Url = "https://h/tunnel";
  params.ProxyOptions->Hostname = "proxy";
  params.ProxyOptions->Port = 3128;
  FakeLocalPool pool(&m, params);
  std::unique_ptr<TKwConnection> c = pool.GetConnection();
  EXPECT_EQ(c->SSLOptions->Cipher, "AES256");
  EXPECT_EQ(c->HttpOptions->Url, "https://h/tunnel");
  EXPECT_EQ(c->ProxyOptions->Hostname, "proxy");
  EXPECT_EQ(c->ProxyOptions->Port, 3128);
  EXPECT_EQ(c->GetServer(), "srv");
  EXPECT_EQ(c->GetPassword(), "tiger");
  c.release()->ReturnToPool();
}

namespace {

// Counts the pools alive, to see when a cleared pool is freed.
std::atomic<int> g_livePools{0};
struct CountedPool : TKwOverflowConnectionPool {
  // Constructor and destructor keep the count in step. It is atomic because a pool may be freed by
  // whichever thread gives up the last claim on it.
  CountedPool(TKwConnectionPoolManager* m, const TKwConnectionParameters& p) : TKwOverflowConnectionPool(m, p) {
    ++g_livePools;
  }
  ~CountedPool() override { --g_livePools; }
};
struct CountedManager : TKwOverflowConnectionPoolManager {
  using TKwOverflowConnectionPoolManager::TKwOverflowConnectionPoolManager;
  std::unique_ptr<TKwConnectionPool> CreateConnectionPool(const TKwConnectionParameters& p) override {
    return std::make_unique<CountedPool>(this, p);
  }
};

// The caller's own connection for a request that got none.
std::unique_ptr<FakeConnection> OwnConnection(const TKwConnectionParameters& p) {
  // The parameters must have been through GetConnection first, since pool and version come from
  // that request. Returning the connection settles the pending request.
  auto c = std::make_unique<FakeConnection>();
  c->Connect("");
  c->Pool = p.LastPool;
  c->PoolVersion = p.LastPoolVersion;
  return c;
}

}  // namespace

// A pool cleared (or whose manager goes) while connections of it are out or
// requests are pending stays until they come back; they are closed, not kept.
TEST_F(PoolFixture, ClearedPoolOutlivesItsOutstandingConnections) {
  const auto& cls = TKwPoolManagerClassOf<CountedManager>::Instance();
  // Every check below is relative to this reading, so pools left from elsewhere don't matter.
  const int before = g_livePools.load();
  // Request 1 gets nothing, makes its own connection and returns it (idle).
  TKwConnectionParameters p1;
  p1.Assign(params);
  EXPECT_EQ(TKwConnectionPoolManager::GetConnection(cls, p1, nullptr), nullptr);
  EXPECT_TRUE(OwnConnection(p1).release()->ReturnToPool());
  // Request 2 gets that idle one; request 3 and 4 get nothing (pending).
  std::unique_ptr<TKwConnection> out = TKwConnectionPoolManager::GetConnection(cls, p1, nullptr);
  ASSERT_NE(out, nullptr);
  TKwConnectionParameters p3, p4;
  p3.Assign(params);
  p4.Assign(params);
  EXPECT_EQ(TKwConnectionPoolManager::GetConnection(cls, p3, nullptr), nullptr);
  EXPECT_EQ(TKwConnectionPoolManager::GetConnection(cls, p4, nullptr), nullptr);
  // All requests share one pool, which now has one connection out and two requests pending: three
  // claims to be settled after the clear.
  ASSERT_EQ(p3.LastPool, out->Pool);
  EXPECT_EQ(g_livePools.load(), before + 1);

  TKwConnectionPoolManager::Clear(cls);
  TKwConnectionPoolManager* m = TKwConnectionPoolManager::FindManager(cls);
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(m->PoolCount(), 0);                // gone from the manager
  EXPECT_EQ(g_livePools.load(), before + 1);   // but still alive
  EXPECT_TRUE(p3.LastPool->Retired());

  // A new request gets a new pool.
  TKwConnectionParameters p5;
  p5.Assign(params);
  EXPECT_EQ(TKwConnectionPoolManager::GetConnection(cls, p5, nullptr), nullptr);
  // A retired pool takes no new requests, even for equal parameters.
  EXPECT_NE(p5.LastPool, p3.LastPool);
  EXPECT_EQ(g_livePools.load(), before + 2);

  const int destroyed = FakeConnection::Destroyed()->load();
  // First claim settled. The result is false because a retired pool keeps nothing, whatever the
  // connection's condition.
  EXPECT_FALSE(out.release()->ReturnToPool());  // closed, not kept
  EXPECT_EQ(FakeConnection::Destroyed()->load(), destroyed + 1);
  // Second claim: a request that got nothing may still bring its own connection, and that one is
  // closed too.
  EXPECT_FALSE(OwnConnection(p3).release()->ReturnToPool());
  EXPECT_EQ(FakeConnection::Destroyed()->load(), destroyed + 2);
  EXPECT_EQ(g_livePools.load(), before + 2);   // request 4 is still pending
  // Third and last claim, given up without a connection. The pool is freed inside this call, so
  // p3.LastPool and p4.LastPool dangle from here on.
  p4.LastPool->CancelPendingConnection();
  EXPECT_EQ(g_livePools.load(), before + 1);   // freed with its last one

  // The manager goes while request 5 is pending: it returns afterwards.
  TKwConnectionPoolManager::FreeManagerList();
  EXPECT_EQ(g_livePools.load(), before + 1);
  // The pool is cut off from its manager, so the return below has to work without one.
  EXPECT_EQ(p5.LastPool->Manager, nullptr);
  EXPECT_FALSE(OwnConnection(p5).release()->ReturnToPool());
  EXPECT_EQ(g_livePools.load(), before);
}

// A pool with nothing out is freed by the clear itself.
TEST_F(PoolFixture, ClearFreesIdleOnlyPoolsAtOnce) {
  const auto& cls = TKwPoolManagerClassOf<CountedManager>::Instance();
  const int before = g_livePools.load();
  TKwConnectionParameters p;
  p.Assign(params);
  EXPECT_EQ(TKwConnectionPoolManager::GetConnection(cls, p, nullptr), nullptr);
  EXPECT_TRUE(OwnConnection(p).release()->ReturnToPool());
  const int destroyed = FakeConnection::Destroyed()->load();
  // No later return would come to free the pool, so the clear has to do it; p.LastPool is invalid
  // afterwards.
  TKwConnectionPoolManager::Clear(cls);
  EXPECT_EQ(g_livePools.load(), before);
  EXPECT_EQ(FakeConnection::Destroyed()->load(), destroyed + 1);  // the idle one closed
}

// Returns racing with the clear: every connection is closed and the pool is
// freed exactly once (AddressSanitizer catches a late or double free).
TEST_F(PoolFixture, ReturnsRacingWithClear) {
  const auto& cls = TKwPoolManagerClassOf<CountedManager>::Instance();
  // Room for all 16 connections, so a return is not refused merely because the ring is full.
  params.MaxPoolSize = 64;
  const int start = g_livePools.load();
  // Repeated because the outcome depends on timing; each round starts with a new pool.
  for (int round = 0; round < 20; ++round) {
    const int before = g_livePools.load();
    std::vector<std::unique_ptr<TKwConnection>> out;
    std::vector<TKwConnectionParameters> ps(16);
    for (auto& p : ps) {
      p.Assign(params);
      EXPECT_EQ(TKwConnectionPoolManager::GetConnection(cls, p, nullptr), nullptr);
      out.push_back(OwnConnection(p));
    }
    // Holds the threads back until all exist, which makes the returns overlap with the clear.
    std::atomic<bool> go{false};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
      threads.emplace_back([&, t] {
        while (!go) std::this_thread::yield();
        // Steps of four give each thread its own connections: thread 1 takes 1, 5, 9 and 13. No
        // element is shared, so the vector needs no lock.
        for (size_t i = static_cast<size_t>(t); i < out.size(); i += 4) out[i].release()->ReturnToPool();
      });
    go = true;
    // A connection returned before the clear is closed by it; one returned later is closed by its
    // own return. Whichever comes last frees the pool.
    TKwConnectionPoolManager::Clear(cls);
    for (auto& t : threads) t.join();
    EXPECT_EQ(g_livePools.load(), before);
  }
  EXPECT_EQ(g_livePools.load(), start);
}

// Returns that close their connection racing with maintenance passes that
// drop the emptied pool: the pool is freed once, after the last return.
TEST_F(PoolFixture, ClosingReturnsRacingWithMaintenance) {
  const auto& cls = TKwPoolManagerClassOf<CountedManager>::Instance();
  const int start = g_livePools.load();
  for (int round = 0; round < 20; ++round) {
    std::vector<std::unique_ptr<FakeConnection>> out;
    for (int i = 0; i < 8; ++i) {
      TKwConnectionParameters p;
      p.Assign(params);
      EXPECT_EQ(TKwConnectionPoolManager::GetConnection(cls, p, nullptr), nullptr);
      out.push_back(OwnConnection(p));
      // The return closes the connection instead of keeping it, so the pool empties as the threads
      // proceed.
      out.back()->IsValid = false;  // closed when it comes back
    }
    TKwConnectionPoolManager* m = TKwConnectionPoolManager::FindManager(cls);
    ASSERT_NE(m, nullptr);
    std::atomic<bool> go{false};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
      threads.emplace_back([&, t] {
        while (!go) std::this_thread::yield();
        for (size_t i = static_cast<size_t>(t); i < out.size(); i += 4) out[i].release()->ReturnToPool();
      });
    // Passes now run back to back until the manager has dropped the pool, which can happen only
    // after all eight claims are settled.
    go = true;
    while (m->PoolCount() > 0) m->ValidatePools();
    // Joined before counting, because a returning thread may still be inside the pool when the
    // manager drops it, and the pool is freed only after that.
    for (auto& t : threads) t.join();
    EXPECT_EQ(g_livePools.load(), start);
  }
}

// Class-level clears and invalidations racing with the end of the manager
// list: the manager they act on is never freed under them.
TEST_F(PoolFixture, ClassLevelCallsRacingWithFreeManagerList) {
  const auto& cls = TKwPoolManagerClassOf<OverflowManager>::Instance();
  std::atomic<bool> stop{false};
  std::thread clearer([&] {
    // Runs without pause, so the calls meet the list while it is present, being freed and absent.
    while (!stop) {
      TKwConnectionPoolManager::Clear(cls);
      TKwConnectionPoolManager::Invalidate(cls);
    }
  });
  for (int i = 0; i < 50; ++i) {
    TKwConnectionParameters p;
    p.Assign(params);
    // The list was freed at the end of the round before and has to exist again for the request.
    TKwConnectionPoolManager::CreateManagerList();
    EXPECT_EQ(TKwConnectionPoolManager::GetConnection(cls, p, nullptr), nullptr);
    // The other thread may have cleared the pool already. The pending request keeps it alive until
    // here, so LastPool can still be used, but not after this call.
    p.LastPool->CancelPendingConnection();
    TKwConnectionPoolManager::FreeManagerList();
  }
  // Must precede the join, as the clearing thread ends only when it sees the flag.
  stop = true;
  clearer.join();
}
