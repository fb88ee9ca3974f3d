/*
 * Tests the buffering, write retries, closing and receive thread that TKwVio builds on the raw
 * calls, with ScriptedVio as the transport. Reads and writes are checked through the counts
 * recorded for each raw call. The thread tests count the process's threads before and after, since
 * a leaked or duplicated receive thread shows up there. Handlers run on that thread, so the tests
 * poll for their effects, and a stream must be closed before the locals its handler captured go
 * away.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <dirent.h>
#include <thread>

#include "ScriptedVio.h"
#include "base/KwErrors.h"

namespace kw::test {

// Each thread has one entry named by its number, so skipping names that start with a dot leaves
// the thread count, the caller included. If the directory cannot be opened, the result is 0.
int CountThreads() {
  int n = 0;
  if (DIR* d = opendir("/proc/self/task")) {
    while (dirent* e = readdir(d))
      if (e->d_name[0] != '.') ++n;
    closedir(d);
  }
  return n;
}

namespace {

template <class Pred>
bool WaitUntil(Pred pred, int ms = 3000) {
  auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (std::chrono::steady_clock::now() < end) {
    if (pred()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  // One last check after the deadline catches a condition that became true during the final sleep.
  return pred();
}

// Every test gets a new, connected stream. As a fixture member, it is destroyed only after the
// test body and its locals are gone.
class VioTest : public ::testing::Test {
 protected:
  void SetUp() override { vio.Connect(); }
  ScriptedVio vio;
};

TEST_F(VioTest, SmallReadIsServedFromOneBufferedRead) {
  vio.Feed(std::string(100, 'a'));
  uint8_t buf[8000] = {};
  EXPECT_EQ(vio.Read(buf, 0, 10), 10);
  ASSERT_EQ(vio.readCalls.size(), 1u);
  // The caller wanted 10 bytes, but the refill asks for a whole buffer. It gets the 100 that are
  // queued and keeps 90.
  EXPECT_EQ(vio.readCalls[0], TKwVio::kReadBufferSize);
  EXPECT_EQ(vio.BufferedCount(), 90);

  // The next large read takes the 90 buffered bytes, then reads directly.
  vio.Feed(std::string(6000, 'b'));
  EXPECT_EQ(vio.Read(buf, 0, 5000), 5000);
  EXPECT_EQ(buf[89], 'a');
  EXPECT_EQ(buf[90], 'b');
  ASSERT_EQ(vio.readCalls.size(), 2u);
  // 5000 - 90 = 4910 bytes go straight to the caller's memory, so nothing is left in the buffer;
  // the other 1090 stay in the transport.
  EXPECT_EQ(vio.readCalls[1], 4910);
  EXPECT_EQ(vio.BufferedCount(), 0);
}

TEST_F(VioTest, ReadAssemblesChunksAndStopsAtEndOfStream) {
  vio.maxChunk = 700;
  vio.Feed(std::string(3000, 'x'));
  std::vector<uint8_t> buf(5000);
  // 3000 arrive in pieces of 700; the read stops at the first empty answer.
  EXPECT_EQ(vio.Read(buf.data(), 10, 5000 - 10), 3000);
  EXPECT_EQ(buf[10], 'x');
  // The data starts at offset 10, so the 3000 bytes fill indexes 10 to 3009. They come as four
  // pieces of 700 and one of 200.
  EXPECT_EQ(buf[3009], 'x');
}

TEST_F(VioTest, FailedRefillWithErrorCodeEndsTheRead) {
  vio.failReadWithCode = 104;
  uint8_t buf[16];
  EXPECT_EQ(vio.Read(buf, 0, 16), 0);
  // A single raw call shows that the error stops the read without another try.
  EXPECT_EQ(vio.readCalls.size(), 1u);
  EXPECT_EQ(vio.LastErrorCode(), 104);
}

// The script holds the raw write answers in order, and minMs is the least time the expected pauses
// must take.
struct WriteCase {
  const char* name;
  std::deque<int32_t> script;
  int32_t errorCode;
  int32_t expectedResult;
  size_t expectedCalls;
  int minMs;
};

// GoogleTest finds this overload by argument-dependent lookup and prints the case name instead of
// the raw bytes of the struct.
void PrintTo(const WriteCase& c, std::ostream* os) { *os << c.name; }

class VioWriteTest : public ::testing::TestWithParam<WriteCase> {};

TEST_P(VioWriteTest, RetriesShortWrites) {
  const WriteCase& c = GetParam();
  ScriptedVio vio;
  vio.Connect();
  vio.writeScript = c.script;
  vio.writeErrorCode = c.errorCode;
  std::string data(100, 'w');
  auto t0 = std::chrono::steady_clock::now();
  int32_t r = vio.Write(reinterpret_cast<const uint8_t*>(data.data()), 0, 100);
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0).count();
  EXPECT_EQ(r, c.expectedResult);
  EXPECT_EQ(vio.writeCalls.size(), c.expectedCalls);
  // The lower bound proves that the pauses took place; the upper one catches a loop that retries
  // far too long.
  EXPECT_GE(ms, c.minMs);
  EXPECT_LT(ms, 1000);
}

// In ProgressResetsRetries the answers 0, 0 cost two pauses, 40 bytes go out, 0, 0 cost two more,
// and 60 finish the job: 6 calls, 40 ms, 100 bytes. Without the reset, the third zero would end
// the write at 40. PartialThenStuck writes 30 and gives up after three zeros, so it returns 30
// after 4 calls and 20 ms.
INSTANTIATE_TEST_SUITE_P(
    Cases, VioWriteTest,
    ::testing::Values(
        WriteCase{"AllAtOnce", {}, 0, 100, 1, 0},
        // Three empty answers, two pauses of 10 ms, then give up.
        WriteCase{"StuckWithoutError", {0, 0, 0, 0}, 0, 0, 3, 20},
        // An error code ends the loop at the first empty answer.
        WriteCase{"StuckWithError", {0, 0, 0}, 32, 0, 1, 0},
        // Progress resets the retry counter.
        WriteCase{"ProgressResetsRetries", {0, 0, 40, 0, 0, 60}, 0, 100, 6, 40},
        WriteCase{"PartialThenStuck", {30, 0, 0, 0}, 0, 30, 4, 20}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(VioTest, TimeoutSetsReceiveAndConnectionTimeouts) {
  vio.SetTimeout(17);
  EXPECT_EQ(vio.GetReceiveTimeout(), 17);
  EXPECT_EQ(vio.GetConnectionTimeout(), 17);
  EXPECT_EQ(vio.GetTimeout(), 17);
}

TEST(VioBaseTest, BaseTimeoutsAnswerZero) {
  // Overrides just these three operations, so everything else checked below is the behaviour of
  // TKwVio itself.
  struct Bare : TKwVio {
    void Connect() override {}
    int32_t ReadNoWait(uint8_t*, int32_t, int32_t) override { return 0; }
    int32_t WriteNoWait(const uint8_t*, int32_t, int32_t) override { return 0; }
  } bare;
  bare.SetTimeout(5);
  // The base setters accept the 5 but keep nothing, so the getter still answers zero.
  EXPECT_EQ(bare.GetTimeout(), 0);
  EXPECT_EQ(bare.GetSendTimeout(), 0);
  EXPECT_TRUE(bare.GetConnected());  // not closed until Close
  EXPECT_THROW(bare.WaitForData(0), EAssertionFailed);
  bare.Close();
  EXPECT_FALSE(bare.GetConnected());
}

TEST_F(VioTest, CloseRunsOnceAndFiresOnCloseOnce) {
  int fired = 0;
  vio.SetOnClose([&](TKwVio* sender) {
    EXPECT_EQ(sender, &vio);
    ++fired;
    // An exception from the handler must not leave Close, or the test would end here with a
    // failure.
    throw Exception("dropped");
  });
  vio.Close();
  vio.Close();
  EXPECT_EQ(fired, 1);
  EXPECT_TRUE(vio.Closed());
  EXPECT_EQ(vio.shutdownCalls, 1);
  EXPECT_EQ(vio.abortCalls.load(), 1);
  // Close drops the handler. This matters here because the handler refers to a local, and the
  // stream closes again in its destructor after that local is gone.
  EXPECT_FALSE(vio.GetOnClose());
  // A new connect re-opens the stream object.
  vio.Connect();
  EXPECT_FALSE(vio.Closed());
}

TEST_F(VioTest, ConcurrentClosesRunTheWorkOnce) {
  std::atomic<int> fired{0};
  vio.SetOnClose([&](TKwVio*) { ++fired; });
  std::vector<std::thread> threads;
  for (int i = 0; i < 8; ++i) threads.emplace_back([&] { vio.Close(); });
  // All threads are joined before the plain shutdownCalls counter is read.
  for (auto& t : threads) t.join();
  EXPECT_EQ(fired.load(), 1);
  EXPECT_EQ(vio.shutdownCalls, 1);
}

TEST_F(VioTest, NotifyOnDataCreatesOneThreadAndRearmsIt) {
  // Taken before arming, as the process may already have other threads; only the difference
  // counts.
  int before = CountThreads();
  std::atomic<int> calls{0};
  std::string got;
  vio.SetOnDataReady([&](TKwVio* s) {
    uint8_t b[64];
    int32_t n = s->ReadNoWait(b, 0, 64);
    // Runs on the receive thread. The counter is raised after the append, so a test that sees the
    // new count also sees the text.
    got.append(reinterpret_cast<char*>(b), static_cast<size_t>(n));
    ++calls;
  });
  vio.SetNotifyOnData(true);
  const TAsyncReceiveThread* first = vio.ReceiveThread();
  vio.SetNotifyOnData(true);
  // Arming twice must keep the thread that exists; the count below rules out a hidden second one.
  EXPECT_EQ(vio.ReceiveThread(), first);
  EXPECT_EQ(CountThreads(), before + 1);

  vio.Feed("hello");
  ASSERT_TRUE(WaitUntil([&] { return calls.load() >= 1; }));
  EXPECT_TRUE(WaitUntil([&] { return got == "hello"; }));

  vio.SetNotifyOnData(false);
  int afterDisarm = calls.load();
  vio.Feed("quiet");
  // An absent call cannot be waited for, so the test allows 50 ms in which an armed thread would
  // have reacted.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(calls.load(), afterDisarm);

  vio.SetNotifyOnData(true);  // the same thread again
  EXPECT_EQ(vio.ReceiveThread(), first);
  // The bytes fed while disarmed were kept in the transport and are delivered after re-arming,
  // with no new Feed.
  ASSERT_TRUE(WaitUntil([&] { return got == "helloquiet"; }));

  vio.Close();
  EXPECT_FALSE(vio.HasReceiveThread());
  EXPECT_TRUE(WaitUntil([&] { return CountThreads() == before; }));
}

TEST_F(VioTest, CloseFromTheReceiveThreadDoesNotWaitForItself) {
  int before = CountThreads();
  std::atomic<bool> closedInCallback{false};
  vio.SetOnDataReady([&](TKwVio* s) {
    // Here Close runs on the very thread it would normally wait for, and joining itself would
    // never finish.
    s->Close();
    closedInCallback = true;
  });
  vio.SetNotifyOnData(true);
  vio.Feed("x");
  ASSERT_TRUE(WaitUntil([&] { return closedInCallback.load(); }));
  EXPECT_TRUE(vio.Closed());
  // The thread is left behind; a second Close collects it.
  vio.Close();
  EXPECT_FALSE(vio.HasReceiveThread());
  EXPECT_TRUE(WaitUntil([&] { return CountThreads() == before; }));
}

TEST_F(VioTest, DestroyingAStreamWithAnArmedThreadStopsIt) {
  int before = CountThreads();
  {
    // Leaving the scope without Close makes the destructor stop the thread.
    ScriptedVio v;
    v.Connect();
    v.SetOnDataReady([](TKwVio*) {});
    v.SetNotifyOnData(true);
    EXPECT_EQ(CountThreads(), before + 1);
  }
  EXPECT_TRUE(WaitUntil([&] { return CountThreads() == before; }));
}

TEST(SocketExceptionTest, Codes) {
  EXPECT_EQ(SocketException("m").ErrorCode(), 0);
  SocketException e = SocketException::CreateFmt("Error %d($%X)", {255, 255}, 255);
  // The format arguments fill the text, 255 giving both 255 and FF, while the last parameter
  // separately sets the error code.
  EXPECT_STREQ(e.what(), "Error 255($FF)");
  EXPECT_EQ(e.ErrorCode(), 255);
}

TEST_F(VioTest, EndReceiveWithoutBeginReceiveFails) {
  try {
    vio.EndReceive(nullptr);
    FAIL();
  } catch (const Exception& e) {
    EXPECT_STREQ(e.what(), "Input/Output error");
  }
}

TEST_F(VioTest, AsynchronousReceiveRoundTrip) {
  uint8_t buf[32] = {};
  std::atomic<int> callbacks{0};
  // A non-null start value lets the check below show that BeginReceive wrote null.
  void* result = reinterpret_cast<void*>(1);
  vio.BeginReceive(buf, 4, 16, &result, [&](void* r) {
    EXPECT_EQ(r, nullptr);
    ++callbacks;
  });
  EXPECT_EQ(result, nullptr);
  // A second BeginReceive while armed is refused.
  EXPECT_THROW(vio.BeginReceive(buf, 0, 1, &result, [](void*) {}), Exception);
  vio.Feed("abc");
  ASSERT_TRUE(WaitUntil([&] { return callbacks.load() >= 1; }));
  // The callback only signals that data is there; EndReceive does the read and puts the 3 bytes at
  // the offset given to BeginReceive, here 4.
  EXPECT_EQ(vio.EndReceive(nullptr), 3);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(buf + 4), 3), "abc");
  // Re-armed for another receive on the same thread.
  const TAsyncReceiveThread* t = vio.ReceiveThread();
  vio.BeginReceive(buf, 0, 16, &result, [&](void*) { ++callbacks; });
  EXPECT_EQ(vio.ReceiveThread(), t);
  // The pending receive refers to local variables, so it must be stopped before they go out of
  // scope.
  vio.Close();
}

TEST_F(VioTest, EndReceiveThatReadsNothingWithAnErrorRaises) {
  uint8_t buf[8];
  void* result;
  std::atomic<int> callbacks{0};
  vio.BeginReceive(buf, 0, 8, &result, [&](void*) { ++callbacks; });
  // Nothing was fed, so the armed thread stays waiting and the scripted failure is met by the read
  // inside EndReceive.
  vio.failReadWithCode = 104;
  try {
    vio.EndReceive(nullptr);
    FAIL();
  } catch (const SocketException& e) {
    EXPECT_EQ(e.ErrorCode(), 104);
    EXPECT_STREQ(e.what(), "read failed");
  }
  // Ends the still armed receive while buf and callbacks exist.
  vio.Close();
}

}  // namespace
}  // namespace kw::test
