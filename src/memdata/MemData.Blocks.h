// Record items cut out of blocks: the item header, the block header and
// the block manager that hands items out and takes them back.
#pragma once

#include <cstdint>

#include "memdata/MemData.LargeMemory.h"
#include "memdata/MemData.Types.h"

namespace kw {

struct TBlockHeader;

#pragma pack(push, 1)
struct TItemHeader {
  TBlockHeader* Block;
  TItemHeader* Prev;
  TItemHeader* Next;
  TItemHeader* Rollback;
  uint8_t Status;        // TItemStatus
  uint8_t UpdateResult;  // TUpdateRecAction
  int32_t RecNo;
  int32_t SavedRecNo;
  uint8_t Marker;        // 0xDD free, 0xEE in use
  uint8_t FilterState;   // TItemFilterState
};

struct TBlockHeader {
  uint16_t ItemCount;
  uint16_t UsedItems;
  TBlockHeader* Prev;
  TBlockHeader* Next;
};
#pragma pack(pop)
static_assert(sizeof(TItemHeader) == 44, "item header is packed");
static_assert(sizeof(TBlockHeader) == 20, "block header is packed");
using PItemHeader = TItemHeader*;
using PBlockHeader = TBlockHeader*;

constexpr uint8_t kItemFree = 0xDD;
constexpr uint8_t kItemUsed = 0xEE;

class TBlockManager {
 public:
  TBlockManager() = default;
  ~TBlockManager() { FreeAllBlocks(); }
  TBlockManager(const TBlockManager&) = delete;
  TBlockManager& operator=(const TBlockManager&) = delete;

  void AllocBlock(PBlockHeader& block, uint16_t count, bool standAlone = false);
  void ReAllocBlock(PBlockHeader& block, uint16_t newCount);
  void FreeBlock(PBlockHeader block, bool standAlone = false);
  // Takes a stand-alone block (out of the list, as FreeBlock's standAlone
  // leaves it) into the list as the first block.
  void LinkBlock(PBlockHeader block);
  // Takes the only block out of the list and gives it to the caller
  // (nullptr when there is not exactly one); the free items go.
  PBlockHeader UnlinkOnlyBlock();
  void FreeAllBlocks();
  void AddFreeBlock();
  // Puts item (of block) at the head of the free list that head starts.
  static void PushFree(PItemHeader item, PBlockHeader block, PItemHeader& head) {
    item->Prev = nullptr;
    item->Block = block;
    item->Marker = kItemFree;
    item->Next = head;
    if (head) head->Prev = item;
    head = item;
  }
  // Items from..end of block are free: marked so, and handed out by
  // AllocItem before the free list without being linked one by one (a
  // one-row fetch into a block of 25 leaves 24). An earlier run goes to
  // the free list first.
  void AddFreeRun(PBlockHeader block, int32_t from);
  // Whether an item is free to be handed out (on the list or in the run).
  bool HasFree() const { return FirstFree != nullptr || runNext_ < runEnd_; }
  // No item stays free: the list and the run are dropped (their blocks
  // are refilled or go).
  void ForgetFree() {
    FirstFree = nullptr;
    DropRun();
  }
  // Where block's free run begins: items from there on have not been
  // handed out since the run was made (the block's count when it has none).
  int32_t FreeRunStart(PBlockHeader block) const {
    return block == runBlock_ && runNext_ < runEnd_ ? runNext_ : block->ItemCount;
  }
  // The free items: those on the list and those of the run.
  int32_t FreeCount() const;
  void AllocItem(PItemHeader& item);
  void FreeItem(PItemHeader item);

  void PutRecord(PItemHeader item, const void* buffer) const;
  void GetRecord(PItemHeader item, void* buffer) const;
  static uint8_t* GetRecordPtr(PItemHeader item) { return reinterpret_cast<uint8_t*>(item) + sizeof(TItemHeader); }
  void CopyRecord(PItemHeader source, PItemHeader dest) const;

  // Item i of a block (0-based); inline, as the fetch path asks it for
  // every item of a block.
  PItemHeader ItemAt(PBlockHeader block, int32_t i) const {
    return reinterpret_cast<PItemHeader>(reinterpret_cast<uint8_t*>(block) + int64_t(sizeof(TBlockHeader)) +
                                         static_cast<int64_t>(i) * (int64_t(sizeof(TItemHeader)) + RecordSize));
  }
  // True when item points at an item in use inside one of the live blocks.
  bool IsLiveItem(const void* item) const;

  int32_t RecordSize = 0;
  PItemHeader FirstFree = nullptr;
  PBlockHeader FirstBlock = nullptr;
  uint16_t DefaultItemCount = 25;

 private:
  void DropRun() {
    runBlock_ = nullptr;
    runNext_ = runEnd_ = 0;
  }
  TBlockCarver carver_;  // block memory; large results in huge-page chunks
  // The run: items runNext_..runEnd_-1 of runBlock_, free, not on the list.
  PBlockHeader runBlock_ = nullptr;
  int32_t runNext_ = 0;
  int32_t runEnd_ = 0;
};

}  // namespace kw
