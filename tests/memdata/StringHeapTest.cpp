#include <gtest/gtest.h>

#include <cstring>
#include <thread>
#include <vector>

#include "base/KwErrors.h"
#include "memdata/MemData.Heap.h"

namespace kw {
namespace {

TEST(MemDataStringHeap, SizeClassesAtTheBoundaries) {
  TStringHeap heap;
  struct Case {
    int32_t request;
    int32_t sizeField;
  } cases[] = {{1, 8}, {8, 8}, {9, 16}, {1999, 2000}, {2000, 2000}, {2001, 2001}};
  for (const auto& c : cases) {
    void* p = heap.NewBuf(c.request);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(TStringHeap::BufSize(p), c.sizeField) << c.request;
    EXPECT_EQ(TStringHeap::RefWord(p), 101);
    heap.DisposeBuf(p);
  }
  EXPECT_EQ(heap.NewBuf(0), nullptr);
  EXPECT_EQ(heap.NewBuf(-5), nullptr);
}

TEST(MemDataStringHeap, LargeBufferIsSeparateAndFlagged) {
  TStringHeap heap;
  void* big = heap.NewBuf(2001);
  EXPECT_TRUE(heap.HasLargeBuffers());
  std::memset(big, 'x', 2001);
  heap.DisposeBuf(big);  // returned to the platform at once
  heap.Clear();
  EXPECT_FALSE(heap.HasLargeBuffers());
}

TEST(MemDataStringHeap, DisposedBufferIsReusedBySameClass) {
  TStringHeap heap;
  void* a = heap.NewBuf(20);
  heap.DisposeBuf(a);
  EXPECT_EQ(TStringHeap::RefWord(a), 100);
  void* b = heap.NewBuf(24);
  EXPECT_EQ(a, b);
  EXPECT_EQ(TStringHeap::RefWord(b), 101);
}

TEST(MemDataStringHeap, AddRefThenTwoDisposes) {
  TStringHeap heap;
  void* a = heap.NewBuf(10);
  heap.AddRef(a);
  EXPECT_EQ(TStringHeap::RefWord(a), 102);
  heap.DisposeBuf(a);
  EXPECT_EQ(TStringHeap::RefWord(a), 101);
  heap.DisposeBuf(a);
  EXPECT_EQ(TStringHeap::RefWord(a), 100);
}

TEST(MemDataStringHeap, DoubleDisposeAndAddRefOfFreeBufferAreCaught) {
  TStringHeap heap;
  void* a = heap.NewBuf(10);
  heap.DisposeBuf(a);
  try {
    heap.DisposeBuf(a);
    FAIL() << "double dispose not caught";
  } catch (const EAssertionFailed& e) {
    EXPECT_NE(std::string(e.what()).find("DisposeBuf failed"), std::string::npos);
  }
  EXPECT_THROW(heap.AddRef(a), EAssertionFailed);
}

TEST(MemDataStringHeap, BlockRemainderGoesToItsFreeList) {
  TStringHeap heap;
  // 16376 usable bytes: seven buffers of 2000 (+6 header) take 14042, leaving
  // 2334; the next 2000-byte request does not fit after a 400-byte request
  // (406), leaving 1928 -> a free buffer of class (1928 - 6) / 8 = 240.
  for (int i = 0; i < 7; ++i) heap.NewBuf(2000);
  heap.NewBuf(400);
  void* next = heap.NewBuf(2000);  // starts a new block
  ASSERT_NE(next, nullptr);
  void* rest = heap.NewBuf(240 * 8);
  EXPECT_EQ(TStringHeap::BufSize(rest), 1920);
  // The remainder lies in the first block, right after the 400-byte buffer.
  void* again = heap.NewBuf(1920);
  EXPECT_NE(again, rest);
}

TEST(MemDataStringHeap, LastBufferOfBlockAbsorbsSmallRest) {
  TStringHeap heap;
  // 8 x 2006 = 16048 leaves 328; a 320-byte request leaves 2 bytes (< 14).
  for (int i = 0; i < 8; ++i) heap.NewBuf(2000);
  void* p = heap.NewBuf(320);
  EXPECT_EQ(TStringHeap::BufSize(p), 320);  // 2 bytes: no multiple of 8 to add
  TStringHeap heap2;
  for (int i = 0; i < 8; ++i) heap2.NewBuf(2000);
  void* q = heap2.NewBuf(312);  // leaves 10 bytes: absorbs 8
  EXPECT_EQ(TStringHeap::BufSize(q), 320);
}

// A heap without a lock cuts most buffers inline; one with a lock always
// takes the out-of-line path. The same requests and disposals give both
// the same sizes, block counts and reuse of disposed buffers.
TEST(MemDataStringHeap, InlineCutAgreesWithTheBlockRules) {
  struct Step {
    int32_t size;
    int32_t blocks;
    int reused;  // the step whose disposed buffer came back, or -1
    bool operator==(const Step&) const = default;
  };
  auto run = [](bool locked) {
    TStringHeap heap;
    heap.SetThreadSafe(locked);
    std::vector<void*> live;
    std::vector<std::pair<void*, int>> disposed;  // buffer, step that made it
    std::vector<Step> steps;
    uint32_t x = 7;
    for (int i = 0; i < 6000; ++i) {
      x = x * 1103515245u + 12345u;
      const uint32_t pick = (x >> 8) % 100;
      if (pick < 20 && !live.empty()) {
        const size_t at = (x >> 16) % live.size();
        disposed.emplace_back(live[at], int(at));
        heap.DisposeBuf(live[at]);
        live[at] = live.back();
        live.pop_back();
        continue;
      }
      // Mostly short texts, some near a class's end, a few large ones.
      const int32_t size = pick < 70 ? int32_t(1 + (x >> 12) % 40) : pick < 97 ? int32_t(1 + (x >> 12) % 2000)
                                                                               : int32_t(2001 + (x >> 12) % 100);
      void* p = heap.NewBuf(size);
      std::memset(p, 0x5A, size_t(size));
      int reused = -1;
      for (size_t d = 0; d < disposed.size(); ++d)
        if (disposed[d].first == p) {
          reused = int(d);
          disposed.erase(disposed.begin() + std::ptrdiff_t(d));
          break;
        }
      steps.push_back({TStringHeap::BufSize(p), heap.BlockCount(), reused});
      live.push_back(p);
    }
    for (void* p : live) heap.DisposeBuf(p);
    return steps;
  };
  const std::vector<Step> inlineCut = run(false);
  const std::vector<Step> locked = run(true);
  ASSERT_EQ(inlineCut.size(), locked.size());
  for (size_t i = 0; i < inlineCut.size(); ++i) ASSERT_TRUE(inlineCut[i] == locked[i]) << "step " << i;
  EXPECT_GT(inlineCut.back().blocks, 3);
}

TEST(MemDataStringHeap, AllocStrVariants) {
  TStringHeap heap;
  char* s = heap.AllocStr("hello", -1);
  EXPECT_STREQ(s, "hello");
  EXPECT_EQ(heap.AllocStr(nullptr, 3), nullptr);
  int32_t len = 6;
  char* t = heap.AllocTrimmedStr("ab  \0\0", len);
  EXPECT_EQ(len, 2);
  EXPECT_STREQ(t, "ab");
  len = 3;
  char* blanks = heap.AllocTrimmedStr("   ", len);
  EXPECT_EQ(len, 0);
  EXPECT_EQ(blanks[0], 0);
  char16_t* w = heap.AllocWideStr(u"xyz", -1);
  EXPECT_EQ(std::u16string(w), u"xyz");
  len = 4;
  char16_t* wt = heap.AllocTrimmedWideStr(u"q   ", len);
  EXPECT_EQ(len, 1);
  EXPECT_EQ(std::u16string(wt), u"q");
  // A negative length keeps nothing (and never writes before the buffer).
  len = -1;
  char* none = heap.AllocTrimmedStr("x", len);
  EXPECT_EQ(len, 0);
  EXPECT_STREQ(none, "");
  len = -2;
  char16_t* wnone = heap.AllocTrimmedWideStr(u"x", len);
  EXPECT_EQ(len, 0);
  EXPECT_EQ(wnone[0], 0);
}

TEST(MemDataStringHeap, ClearStartsFresh) {
  TStringHeap heap;
  heap.Clear();  // empty: nothing
  EXPECT_TRUE(heap.Empty());
  void* a = heap.NewBuf(16);
  EXPECT_FALSE(heap.Empty());
  heap.Clear();
  EXPECT_TRUE(heap.Empty());
  void* b = heap.NewBuf(16);
  EXPECT_NE(b, nullptr);
  (void)a;
}

TEST(MemDataStringHeap, ClearKeepsOneBlockAndRefillsItWhole) {
  struct Case {
    const char* name;
    int firstFill;   // buffers of `size` before Clear
    int size;
    int blocksBefore;
  };
  const Case cases[] = {
      {"part of one block", 10, 100, 1},
      {"three blocks", 20, 2000, 3},
      {"a few large buffers in one block", 3, 2000, 1},
  };
  for (const auto& c : cases) {
    TStringHeap heap;
    std::vector<void*> first;
    for (int i = 0; i < c.firstFill; ++i) first.push_back(heap.NewBuf(c.size));
    EXPECT_EQ(heap.BlockCount(), c.blocksBefore) << c.name;
    // Disposed buffers sit on free lists that must not survive Clear.
    for (size_t i = 0; i < first.size(); i += 2) heap.DisposeBuf(first[i]);
    heap.Clear();
    EXPECT_TRUE(heap.Empty()) << c.name;
    EXPECT_EQ(heap.BlockCount(), 1) << c.name;
    // A refill as large as the first: every buffer distinct and intact.
    std::vector<unsigned char*> again;
    for (int i = 0; i < c.firstFill; ++i) {
      auto* p = static_cast<unsigned char*>(heap.NewBuf(c.size));
      EXPECT_EQ(TStringHeap::RefWord(p), TStringHeap::kRefOne) << c.name;
      std::memset(p, i + 1, static_cast<size_t>(c.size));
      again.push_back(p);
    }
    for (int i = 0; i < c.firstFill; ++i)
      for (int k = 0; k < c.size; ++k)
        ASSERT_EQ(again[i][k], static_cast<unsigned char>(i + 1)) << c.name << " buffer " << i;
    EXPECT_EQ(heap.BlockCount(), c.blocksBefore) << c.name;
  }
  TStringHeap unused;
  unused.Clear();
  EXPECT_EQ(unused.BlockCount(), 0);
}

TEST(MemDataStringHeap, ThreadSafeAddRefAndDisposeDoNotRace) {
  TStringHeap heap;
  heap.SetThreadSafe(true);
  void* shared = heap.NewBuf(16);
  constexpr int kRounds = 20000;
  // Each thread adds and drops references; the word must end at 101.
  auto work = [&] {
    for (int i = 0; i < kRounds; ++i) {
      heap.AddRef(shared);
      heap.DisposeBuf(shared);
    }
  };
  std::vector<std::thread> ts;
  for (int i = 0; i < 4; ++i) ts.emplace_back(work);
  for (auto& t : ts) t.join();
  EXPECT_EQ(TStringHeap::RefWord(shared), 101);
  heap.SetThreadSafe(false);
}

}  // namespace
}  // namespace kw
