#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "base/KwCancellationToken.h"
#include "base/KwErrors.h"

namespace kw {
namespace {

struct Counter {
  std::atomic<int> calls{0};
  std::thread::id lastThread;
};

void Count(void* data) {
  auto* c = static_cast<Counter*>(data);
  c->lastThread = std::this_thread::get_id();
  ++c->calls;
}

TEST(CancellationToken, SamePairOnceDistinctDataTwice) {
  TJtCancellationToken token;
  Counter a, b;
  token.Register(Count, &a);
  token.Register(Count, &a);
  token.Register(Count, &b);
  token.Register(nullptr, &a);  // ignored
  token.Cancel();
  EXPECT_EQ(a.calls, 1);
  EXPECT_EQ(b.calls, 1);
  EXPECT_EQ(token.State(), TJtCancellationToken::csCancelled);
}

TEST(CancellationToken, UnregisterAndResetDropRegistrations) {
  TJtCancellationToken token;
  Counter a, b;
  token.Register(Count, &a);
  token.Register(Count, &b);
  token.Unregister(Count, &a);
  token.Unregister(Count, &a);  // no longer there: nothing happens
  token.Cancel();
  EXPECT_EQ(a.calls, 0);
  EXPECT_EQ(b.calls, 1);
  token.Reset();
  EXPECT_FALSE(token.IsCancellationRequested());
  token.Register(Count, &a);
  token.Reset();  // drops it
  token.Cancel();
  EXPECT_EQ(a.calls, 0);
  EXPECT_EQ(b.calls, 1);
}

TEST(CancellationToken, LateRegistrationRunsAtOnceOnTheRegisteringThread) {
  TJtCancellationToken token;
  token.Cancel();
  Counter c;
  std::thread other([&] { token.Register(Count, &c); });
  const std::thread::id otherId = other.get_id();
  other.join();
  EXPECT_EQ(c.calls, 1);
  EXPECT_EQ(c.lastThread, otherId);
  EXPECT_THROW(token.ThrowIfCancellationRequested(), OperationCanceledException);
  try {
    token.ThrowIfCancellationRequested();
  } catch (const OperationCanceledException& e) {
    EXPECT_STREQ(e.what(), "Operation canceled");
  }
}

struct Reentrant {
  TJtCancellationToken* token;
  Counter inner;
};

// A callback may register and unregister on its own token: callbacks run
// outside the token's lock.
void RegisterFromCallback(void* data) {
  auto* r = static_cast<Reentrant*>(data);
  r->token->Unregister(RegisterFromCallback, data);
  r->token->Register(Count, &r->inner);  // cancelling: runs at once
}

TEST(CancellationToken, CallbacksMayUseTheToken) {
  TJtCancellationToken token;
  Reentrant r{&token, {}};
  token.Register(RegisterFromCallback, &r);
  token.Cancel();
  EXPECT_EQ(r.inner.calls, 1);
}

TEST(CancellationToken, WaitersWakeOnCancel) {
  TJtCancellationToken token;
  EXPECT_FALSE(token.WaitForCancellation(10));  // times out
  std::atomic<int> canceled{0};
  std::vector<std::thread> waiters;
  for (int i = 0; i < 3; ++i) {
    waiters.emplace_back([&] {
      try {
        token.WaitForCancellation(10000);
      } catch (const OperationCanceledException&) {
        ++canceled;
      }
    });
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  token.Cancel();
  for (auto& t : waiters) t.join();
  EXPECT_EQ(canceled, 3);
  EXPECT_THROW(token.WaitForCancellation(0), OperationCanceledException);
}

TEST(CancellationToken, ConcurrentCancelRunsCallbacksOnce) {
  for (int round = 0; round < 20; ++round) {
    TJtCancellationToken token;
    Counter c;
    token.Register(Count, &c);
    std::vector<std::thread> threads;
    for (int i = 0; i < 4; ++i) threads.emplace_back([&] { token.Cancel(); });
    for (auto& t : threads) t.join();
    EXPECT_EQ(c.calls, 1);
  }
}

TEST(CancellationToken, OnlyLibraryExceptionsAreAggregated) {
  TJtCancellationToken token;
  Counter after;
  token.Register([](void*) { throw InvalidOperationException("one"); }, nullptr);
  token.Register(Count, &after);
  try {
    token.Cancel();
    FAIL();
  } catch (const AggregateException& e) {
    EXPECT_STREQ(e.what(), "one");
    ASSERT_EQ(e.InnerExceptions().size(), 1u);
    EXPECT_EQ(typeid(*e.InnerExceptions()[0]), typeid(InvalidOperationException));
  }
  EXPECT_EQ(after.calls, 1);  // the next callback still ran
  EXPECT_TRUE(token.CanBeCanceled());
}

}  // namespace
}  // namespace kw
