#include <gtest/gtest.h>
#include <sys/mman.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "memdata/MemData.Blocks.h"
#include "memdata/MemData.Heap.h"
#include "memdata/MemData.LargeMemory.h"

namespace kw {
namespace {

uintptr_t ChunkOf(const void* p) { return reinterpret_cast<uintptr_t>(p) / kLargeBlockSize * kLargeBlockSize; }

// Whether the page at address a is mapped (msync fails with ENOMEM where
// nothing is).
bool Mapped(uintptr_t a) { return msync(reinterpret_cast<void*>(a), 4096, MS_ASYNC) == 0; }

void Fill(void* p, size_t n, uint8_t seed) { std::memset(p, seed, n); }
bool Holds(const void* p, size_t n, uint8_t seed) {
  const auto* b = static_cast<const uint8_t*>(p);
  return std::all_of(b, b + n, [&](uint8_t x) { return x == seed; });
}

TEST(MemDataLargeMemory, BlocksOfTwoMiBAndMoreAreMappedAloneAndGoWhenFreed) {
  for (size_t size : {kLargeBlockSize - kLargeBlockPrefix, kLargeBlockSize, 5 * kLargeBlockSize / 2}) {
    void* p = AllocBlockMemory(size);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 16, 0u);
    const uintptr_t chunk = ChunkOf(p);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(p) - chunk, kLargeBlockPrefix) << size;
    Fill(p, size, 0x5A);
    EXPECT_TRUE(Holds(p, size, 0x5A));
    FreeBlockMemory(p);
    EXPECT_FALSE(Mapped(chunk)) << size;
  }
  FreeBlockMemory(nullptr);
}

TEST(MemDataLargeMemory, CarvedChunksLiveUntilTheirLastBlockWhateverTheOrder) {
  constexpr size_t kSize = 401428;  // a fetch block of 4,096 rows of 98 bytes
  // The first blocks come from malloc, until the carver has been asked for
  // kCarveAfter bytes.
  constexpr size_t kFirstCarved = (TBlockCarver::kCarveAfter + kSize - 1) / kSize;
  std::mt19937 rng(7);
  for (int round = 0; round < 3; ++round) {
    TBlockCarver carver;
    struct Block {
      void* p;
      uint8_t seed;
      bool carved;
    };
    std::vector<Block> blocks;
    for (size_t i = 0; i < 40; ++i) {
      void* p = carver.Alloc(kSize);
      ASSERT_EQ(reinterpret_cast<uintptr_t>(p) % 16, 0u);
      const auto seed = static_cast<uint8_t>(i + 1);
      Fill(p, kSize, seed);
      blocks.push_back({p, seed, i >= kFirstCarved});
    }
    // Carved blocks share 2 MiB chunks, five of this size to a chunk.
    std::vector<uintptr_t> chunks;
    for (auto& b : blocks) chunks.push_back(b.carved ? ChunkOf(b.p) : 0);
    EXPECT_EQ(std::count(chunks.begin(), chunks.end(), chunks[kFirstCarved]), 5);
    EXPECT_EQ(std::count(chunks.begin(), chunks.end(), chunks[kFirstCarved + 5]), 5);
    EXPECT_NE(chunks[kFirstCarved], chunks[kFirstCarved + 5]);
    for (auto& b : blocks) EXPECT_TRUE(Holds(b.p, kSize, b.seed));

    std::shuffle(blocks.begin(), blocks.end(), rng);
    if (round == 1) carver.Reset();  // the carver lets go first
    for (size_t i = 0; i < blocks.size(); ++i) {
      const uintptr_t chunk = ChunkOf(blocks[i].p);
      FreeBlockMemory(blocks[i].p);
      bool othersLeft = false;
      for (size_t j = i + 1; j < blocks.size(); ++j) {
        othersLeft = othersLeft || (blocks[j].carved && ChunkOf(blocks[j].p) == chunk);
        // Freeing a neighbour leaves every other block's bytes alone.
        EXPECT_TRUE(Holds(blocks[j].p, kSize, blocks[j].seed));
      }
      if (blocks[i].carved && othersLeft) EXPECT_TRUE(Mapped(chunk));
      // With the carver gone first, the last block takes its chunk along.
      if (blocks[i].carved && !othersLeft && round == 1) EXPECT_FALSE(Mapped(chunk));
    }
    if (round == 2) {
      // The carver's chunk stays for its next block until it lets go.
      void* p = carver.Alloc(kSize);
      Fill(p, kSize, 1);
      FreeBlockMemory(p);
      EXPECT_TRUE(Mapped(ChunkOf(p)));
      carver.Reset();
      EXPECT_FALSE(Mapped(ChunkOf(p)));
    }
  }
}

TEST(MemDataLargeMemory, ALargeResultsItemsKeepTheirRecords) {
  // 60 blocks of 4,096 items pass the carving threshold; every record
  // keeps its bytes until the blocks go, then again after a refill.
  for (int pass = 0; pass < 2; ++pass) {
    TBlockManager m;
    m.RecordSize = 54;
    std::vector<PBlockHeader> blocks;
    for (int b = 0; b < 60; ++b) {
      PBlockHeader block = nullptr;
      m.AllocBlock(block, 4096);
      blocks.push_back(block);
      for (int i = 0; i < 4096; ++i) {
        uint8_t* rec = TBlockManager::GetRecordPtr(m.ItemAt(block, i));
        std::memset(rec, (b * 31 + i) & 0xFF, 54);
      }
    }
    for (int b = 0; b < 60; ++b)
      for (int i = 0; i < 4096; i += 97)
        ASSERT_TRUE(Holds(TBlockManager::GetRecordPtr(m.ItemAt(blocks[b], i)), 54, (b * 31 + i) & 0xFF));
    for (int b = 0; b < 60; b += 2) m.FreeBlock(blocks[b]);
    for (int b = 1; b < 60; b += 2)
      ASSERT_TRUE(Holds(TBlockManager::GetRecordPtr(m.ItemAt(blocks[b], 4095)), 54, (b * 31 + 4095) & 0xFF));
    if (pass == 1) m.FreeAllBlocks();
  }
}

TEST(MemDataLargeMemory, AStringHeapGrowsIntoLargeBlocksAndStartsSmallAfterClear) {
  TStringHeap heap;
  std::vector<std::pair<char*, int>> texts;
  for (int i = 0; i < 200000; ++i) {
    char buf[32];
    const int n = std::snprintf(buf, sizeof buf, "text %d", i * 7919);
    texts.emplace_back(heap.AllocStr(buf, n), i * 7919);
  }
  // 64 small blocks, then 2 MiB ones.
  EXPECT_GT(heap.BlockCount(), TStringHeap::kSmallBlocksBeforeLarge);
  EXPECT_LT(heap.BlockCount(), TStringHeap::kSmallBlocksBeforeLarge + 4);
  for (auto& [p, v] : texts) {
    char want[32];
    std::snprintf(want, sizeof want, "text %d", v);
    ASSERT_STREQ(p, want);
  }
  heap.Clear();
  EXPECT_EQ(heap.BlockCount(), 0);
  char* p = heap.AllocStr("again", 5);
  EXPECT_STREQ(p, "again");
  EXPECT_EQ(heap.BlockCount(), 1);
  heap.Clear();
  EXPECT_EQ(heap.BlockCount(), 1);  // a small block is kept
}

}  // namespace
}  // namespace kw
