// The live-handle set against std::unordered_set as reference: long runs of
// inserts and erases (growth, wrap-around at the end of the slot array,
// entries moved back over a hole) must never lose or invent an address.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <atomic>
#include <random>
#include <thread>
#include <unordered_set>
#include <vector>

#include "oracle/direct/OraNetHandleSet.h"

namespace kw::test {
namespace {

const void* Address(uintptr_t n) { return reinterpret_cast<const void*>(n); }

void ExpectSame(const TNetHandleSet& set, const std::unordered_set<const void*>& reference,
                const std::vector<const void*>& universe) {
  ASSERT_EQ(set.Count(), reference.size());
  for (const void* p : universe) ASSERT_EQ(set.Contains(p), reference.count(p) != 0) << p;
}

struct PatternCase {
  const char* Name;
  uintptr_t Base;
  uintptr_t Stride;  // addresses of like-sized objects, dense or sparse
  size_t Universe;
};

TEST(DirectHandleSet, MatchesReferenceUnderRandomInsertsAndErases) {
  const PatternCase cases[] = {
      {"heap-like 48-byte objects", 0x5555'0000'1000, 48, 300},
      {"page-aligned objects", 0x7f00'0000'0000, 4096, 300},
      {"consecutive bytes", 0x1000, 1, 300},
      {"high addresses, large stride", 0xffff'8000'0000'0000, 1u << 20, 300},
      // Many addresses of one page share its window of homes: runs cross
      // into other pages' windows and entries move back across them.
      {"dense small objects over a few pages", 0x5555'0000'0ff0, 24, 1200},
  };
  for (const PatternCase& c : cases) {
    SCOPED_TRACE(c.Name);
    std::vector<const void*> universe;
    for (size_t i = 0; i < c.Universe; ++i) universe.push_back(Address(c.Base + i * c.Stride));
    TNetHandleSet set;
    std::unordered_set<const void*> reference;
    std::mt19937 random(7);
    for (int step = 0; step < 20000; ++step) {
      const void* p = universe[random() % universe.size()];
      // Phases of mostly inserting and mostly erasing grow and empty the set.
      const bool inserting = (step / 2500) % 2 == 0 ? random() % 4 != 0 : random() % 4 == 0;
      if (inserting) {
        set.Insert(p);
        reference.insert(p);
      } else {
        set.Erase(p);
        reference.erase(p);
      }
      if (step % 97 == 0) ExpectSame(set, reference, universe);
    }
    ExpectSame(set, reference, universe);
    for (const void* p : universe) set.Erase(p);
    EXPECT_EQ(set.Count(), 0u);
    for (const void* p : universe) EXPECT_FALSE(set.Contains(p));
  }
}

// A set of a large fetch's handles: its slot arrays outgrow the size from
// which they are laid out in huge pages, and no address is lost or
// invented on the way, nor after erases walk runs in such an array.
TEST(DirectHandleSet, LargeSetAcrossGrowthIntoLargeSlotArrays) {
  constexpr size_t kCount = 150000;
  const uintptr_t base = 0x5555'0000'1000;
  TNetHandleSet set;
  for (size_t i = 0; i < kCount; ++i) set.Insert(Address(base + i * 48));
  ASSERT_EQ(set.Count(), kCount);
  for (size_t i = 0; i < kCount; ++i) {
    ASSERT_TRUE(set.Contains(Address(base + i * 48))) << i;
    ASSERT_FALSE(set.Contains(Address(base + i * 48 + 8))) << i;
  }
  for (size_t i = 0; i < kCount; i += 2) set.Erase(Address(base + i * 48));
  ASSERT_EQ(set.Count(), kCount / 2);
  for (size_t i = 0; i < kCount; ++i) ASSERT_EQ(set.Contains(Address(base + i * 48)), i % 2 == 1) << i;
  for (size_t i = 1; i < kCount; i += 2) set.Erase(Address(base + i * 48));
  EXPECT_EQ(set.Count(), 0u);
  EXPECT_FALSE(set.Contains(Address(base + 48)));
}

TEST(DirectHandleSet, NullAndRepeatedAddresses) {
  TNetHandleSet set;
  EXPECT_FALSE(set.Contains(nullptr));
  set.Insert(nullptr);
  EXPECT_EQ(set.Count(), 0u);
  int a = 0, b = 0;
  set.Insert(&a);
  set.Insert(&a);
  EXPECT_EQ(set.Count(), 1u);
  set.Erase(&b);  // never present
  EXPECT_TRUE(set.Contains(&a));
  EXPECT_FALSE(set.Contains(&b));
  set.Erase(&a);
  set.Erase(&a);
  EXPECT_EQ(set.Count(), 0u);
  EXPECT_FALSE(set.Contains(&a));
}

// Lookups take no lock: while one thread inserts and erases (growing the
// slot arrays, moving entries back over holes), others must find every
// address that stays in the set all along and never one that is never in.
TEST(DirectHandleSet, LookupsDuringChangesOnAnotherThread) {
  TNetHandleSet set;
  std::vector<const void*> resident, churn, stranger;
  for (uintptr_t i = 0; i < 64; ++i) resident.push_back(Address(0x5555'0000'1000 + i * 48));
  for (uintptr_t i = 0; i < 4000; ++i) churn.push_back(Address(0x5555'0100'0000 + i * 48));
  for (uintptr_t i = 0; i < 64; ++i) stranger.push_back(Address(0x5555'0000'1018 + i * 48));
  for (const void* p : resident) set.Insert(p);
  std::atomic<bool> done{false};
  std::atomic<long> wrong{0}, lookups{0};
  std::atomic<int> started{0};
  std::vector<std::thread> readers;
  for (int r = 0; r < 3; ++r)
    readers.emplace_back([&] {
      ++started;
      long n = 0;
      while (!done.load(std::memory_order_relaxed)) {
        for (const void* p : resident) wrong += set.Contains(p) ? 0 : 1;
        for (const void* p : stranger) wrong += set.Contains(p) ? 1 : 0;
        n += 128;
      }
      lookups += n;
    });
  while (started.load() < 3) std::this_thread::yield();
  std::mt19937 random(11);
  for (int round = 0; round < 50; ++round) {
    // Fill (growing on the first rounds), then empty in random order.
    for (const void* p : churn) set.Insert(p);
    std::vector<const void*> order = churn;
    std::shuffle(order.begin(), order.end(), random);
    for (const void* p : order) set.Erase(p);
  }
  done = true;
  for (auto& t : readers) t.join();
  EXPECT_EQ(wrong.load(), 0);
  EXPECT_GT(lookups.load(), 0);
  EXPECT_EQ(set.Count(), resident.size());
}

}  // namespace
}  // namespace kw::test
