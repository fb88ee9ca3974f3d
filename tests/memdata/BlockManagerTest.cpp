#include <gtest/gtest.h>

#include <set>
#include <vector>

#include "base/KwErrors.h"
#include "memdata/MemData.Blocks.h"

namespace kw {
namespace {

// Packed header fields are read by value (no reference to a packed member).
template <class T>
T V(T x) {
  return x;
}

int FreeListLength(const TBlockManager& m) {
  int n = 0;
  for (PItemHeader i = m.FirstFree; i; i = i->Next) ++n;
  return n;
}

int BlockCount(const TBlockManager& m) {
  int n = 0;
  for (PBlockHeader b = m.FirstBlock; b; b = b->Next) ++n;
  return n;
}

TEST(MemDataBlocks, FirstItemIsLastOfNewBlock) {
  TBlockManager m;
  m.RecordSize = 16;
  PItemHeader first = nullptr;
  m.AllocItem(first);
  ASSERT_EQ(BlockCount(m), 1);
  EXPECT_EQ(first, m.ItemAt(m.FirstBlock, 24));
  EXPECT_EQ(V(first->Marker), kItemUsed);
  EXPECT_EQ(V(m.FirstBlock->UsedItems), 1);
  std::vector<PItemHeader> items{first};
  for (int i = 0; i < 24; ++i) {
    PItemHeader it = nullptr;
    m.AllocItem(it);
    items.push_back(it);
  }
  EXPECT_EQ(BlockCount(m), 1);
  PItemHeader extra = nullptr;
  m.AllocItem(extra);
  EXPECT_EQ(BlockCount(m), 2);
  m.FreeItem(extra);
  EXPECT_EQ(BlockCount(m), 1);
  EXPECT_EQ(FreeListLength(m), 0);
  for (PItemHeader it : items) m.FreeItem(it);
  EXPECT_EQ(BlockCount(m), 0);
}

TEST(MemDataBlocks, FreeingInAnyOrderReleasesBlock) {
  TBlockManager m;
  m.RecordSize = 3;
  std::vector<PItemHeader> items;
  for (int i = 0; i < 25; ++i) {
    PItemHeader it = nullptr;
    m.AllocItem(it);
    items.push_back(it);
  }
  const int order[] = {5, 0, 24, 12, 3, 7, 19, 1, 2, 4, 6, 8, 9, 10, 11, 13, 14, 15, 16, 17, 18, 20, 21, 22};
  for (int i : order) m.FreeItem(items[static_cast<size_t>(i)]);
  EXPECT_EQ(FreeListLength(m), 24);
  EXPECT_EQ(BlockCount(m), 1);
  m.FreeItem(items[23]);
  EXPECT_EQ(BlockCount(m), 0);
  EXPECT_EQ(FreeListLength(m), 0);
}

// The items past a fetch's rows are free as one run: handed out before a
// new block, never live, gone with their block, and an earlier run joins
// the list when a later block leaves one.
TEST(MemDataBlocks, FreeRunOfFetchedBlock) {
  struct Case {
    const char* name;
    int used;  // items of the block in use (a prefix, as a fetch fills it)
  };
  for (const Case& c : {Case{"one row", 1}, Case{"no row", 0}, Case{"all but one", 24}, Case{"full", 25}}) {
    SCOPED_TRACE(c.name);
    TBlockManager m;
    m.RecordSize = 8;
    PBlockHeader block = nullptr;
    m.AllocBlock(block, 25);
    // Stale headers, as a block used before holds them.
    for (int i = 0; i < 25; ++i) {
      PItemHeader it = m.ItemAt(block, i);
      it->Marker = kItemUsed;
      it->Block = block;
      it->Prev = it->Next = reinterpret_cast<PItemHeader>(0x10);
    }
    block->UsedItems = static_cast<uint16_t>(c.used);
    m.AddFreeRun(block, c.used);
    EXPECT_EQ(m.FreeCount(), 25 - c.used);
    EXPECT_EQ(m.HasFree(), c.used < 25);
    for (int i = c.used; i < 25; ++i) EXPECT_FALSE(m.IsLiveItem(m.ItemAt(block, i)));
    for (int i = 0; i < c.used; ++i) EXPECT_TRUE(m.IsLiveItem(m.ItemAt(block, i)));
    // Taken in order, as clean items of the block.
    std::vector<PItemHeader> taken;
    for (int i = c.used; i < 25; ++i) {
      PItemHeader it = nullptr;
      m.AllocItem(it);
      EXPECT_EQ(it, m.ItemAt(block, i));
      EXPECT_EQ(V(it->Marker), kItemUsed);
      EXPECT_TRUE(V(it->Block) == block);
      EXPECT_TRUE(V(it->Rollback) == nullptr);
      EXPECT_EQ(V(it->Status), isUnmodified);
      EXPECT_EQ(V(it->UpdateResult), urNone);
      taken.push_back(it);
    }
    EXPECT_EQ(BlockCount(m), 1);
    EXPECT_FALSE(m.HasFree());
    EXPECT_EQ(V(block->UsedItems), 25);
    // Half given back: the rest of the run is gone, the list holds them.
    for (size_t i = 0; i < taken.size(); i += 2) m.FreeItem(taken[i]);
    EXPECT_EQ(m.FreeCount(), int(taken.size() + 1) / 2);
  }
}

TEST(MemDataBlocks, FreeRunGoesWithItsBlock) {
  TBlockManager m;
  m.RecordSize = 8;
  PBlockHeader block = nullptr;
  m.AllocBlock(block, 25);
  PItemHeader row = m.ItemAt(block, 0);
  row->Marker = kItemUsed;
  row->Block = block;
  block->UsedItems = 1;
  m.AddFreeRun(block, 1);
  // Part of the run handed out and given back: on the list, beside the run.
  PItemHeader second = nullptr;
  m.AllocItem(second);
  EXPECT_EQ(second, m.ItemAt(block, 1));
  m.FreeItem(second);
  EXPECT_EQ(FreeListLength(m), 1);
  EXPECT_EQ(m.FreeCount(), 24);
  // The last row in use goes: so does the block, its list items and run.
  m.FreeItem(row);
  EXPECT_EQ(BlockCount(m), 0);
  EXPECT_FALSE(m.HasFree());
  EXPECT_EQ(m.FreeCount(), 0);
  PItemHeader fresh = nullptr;
  m.AllocItem(fresh);  // a new block, not the freed one's run
  EXPECT_EQ(BlockCount(m), 1);
  EXPECT_EQ(m.FreeCount(), 24);
}

TEST(MemDataBlocks, LaterFreeRunSendsEarlierToList) {
  TBlockManager m;
  m.RecordSize = 8;
  PBlockHeader a = nullptr;
  PBlockHeader b = nullptr;
  m.AllocBlock(a, 25);
  m.AllocBlock(b, 25);
  for (PBlockHeader blk : {a, b})
    for (int i = 0; i < 25; ++i) {
      PItemHeader it = m.ItemAt(blk, i);
      it->Marker = kItemUsed;
      it->Block = blk;
    }
  a->UsedItems = 20;
  b->UsedItems = 23;
  m.AddFreeRun(a, 20);
  m.AddFreeRun(b, 23);
  EXPECT_EQ(FreeListLength(m), 5);
  EXPECT_EQ(m.FreeCount(), 7);
  for (PItemHeader i = m.FirstFree; i; i = i->Next) {
    EXPECT_EQ(V(i->Marker), kItemFree);
    EXPECT_TRUE(V(i->Block) == a);
  }
  // Forgetting the free items drops both.
  m.ForgetFree();
  EXPECT_FALSE(m.HasFree());
  EXPECT_EQ(m.FreeCount(), 0);
  m.FreeAllBlocks();
}

TEST(MemDataBlocks, MarkerChecks) {
  TBlockManager m;
  m.RecordSize = 4;
  PItemHeader a = nullptr, b = nullptr;
  m.AllocItem(a);
  m.AllocItem(b);
  m.FreeItem(a);
  EXPECT_THROW(m.FreeItem(a), EAssertionFailed);
  m.FreeItem(b);
}

TEST(MemDataBlocks, SizeLimitText) {
  TBlockManager m;
  PBlockHeader b = nullptr;
  m.RecordSize = 11000000;
  try {
    m.AllocBlock(b, 201);
    FAIL();
  } catch (const Exception& e) {
    EXPECT_STREQ(e.what(), "Memory can't be allocated for 201 rows, size of 11000000 each");
  }
  EXPECT_EQ(m.FirstBlock, nullptr);
  m.RecordSize = 100;
  m.AllocBlock(b, 200);  // never checked
  m.FreeBlock(b);
}

TEST(MemDataBlocks, StandAloneBlockSurvivesFreeAll) {
  TBlockManager m;
  m.RecordSize = 8;
  PBlockHeader stand = nullptr, linked = nullptr;
  m.AllocBlock(stand, 10, true);
  m.AllocBlock(linked, 10);
  EXPECT_EQ(m.FirstBlock, linked);
  EXPECT_EQ(V(linked->Next), nullptr);
  m.FreeAllBlocks();
  EXPECT_EQ(m.FirstBlock, nullptr);
  stand->UsedItems = 3;  // still ours
  m.FreeBlock(stand, true);
}

TEST(MemDataBlocks, ReAllocFirstBlockKeepsList) {
  TBlockManager m;
  m.RecordSize = 8;
  PBlockHeader a = nullptr, b = nullptr;
  m.AllocBlock(a, 5);
  m.AllocBlock(b, 5);  // list: b, a
  PBlockHeader nb = b;
  m.ReAllocBlock(nb, 9);
  EXPECT_EQ(m.FirstBlock, nb);
  EXPECT_EQ(V(nb->ItemCount), 9);
  EXPECT_EQ(V(nb->Next), a);
  EXPECT_EQ(V(a->Prev), nb);
  m.FreeAllBlocks();
}

TEST(MemDataBlocks, RecordCopies) {
  TBlockManager m;
  m.RecordSize = 6;
  PItemHeader a = nullptr, b = nullptr;
  m.AllocItem(a);
  m.AllocItem(b);
  m.PutRecord(a, "abcdef");
  m.CopyRecord(a, b);
  char out[6];
  m.GetRecord(b, out);
  EXPECT_EQ(std::string(out, 6), "abcdef");
  EXPECT_TRUE(m.IsLiveItem(a));
  EXPECT_FALSE(m.IsLiveItem(reinterpret_cast<uint8_t*>(a) + 1));
  m.FreeItem(a);
  EXPECT_FALSE(m.IsLiveItem(a));
  m.FreeItem(b);
}

}  // namespace
}  // namespace kw
