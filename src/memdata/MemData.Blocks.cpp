/*
 * Hands out fixed-size record items cut from blocks and takes them back, giving up a block's
 * memory when its last used item is freed. A free item sits either on the linked list that
 * FirstFree starts or in the single run at the end of runBlock_. AllocItem draws on the list, then
 * on the run, then on a new block, while FreeItem returns items to the list. RecordSize has to be
 * set before the first block is allocated and stay the same while blocks exist, since item
 * addresses are computed from it.
 */
#include "memdata/MemData.Blocks.h"

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "base/KwFormat.h"
#include "memdata/MemData.Errors.h"
#include "memdata/MemData.LargeMemory.h"

namespace kw {

namespace {
constexpr int64_t kItemHeaderSize = sizeof(TItemHeader);
constexpr int64_t kBlockHeaderSize = sizeof(TBlockHeader);
}  // namespace

// Leaves the items themselves unprepared: markers and links are set later, by PushFree or
// AddFreeRun. With RecordSize 100 and count 25 the size is 25 * (100 + 44) + 20 = 3,620 bytes.
void TBlockManager::AllocBlock(PBlockHeader& block, uint16_t count, bool standAlone) {
  // Computed in 64 bits for every count, so that nothing wraps.
  const int64_t size = static_cast<int64_t>(count) * (RecordSize + kItemHeaderSize) + kBlockHeaderSize;
  if (count > 200 && size > 2147483647LL) {
    throw Exception(Format(memdata_msg::BlockTooLarge, {std::to_string(count), std::to_string(RecordSize)}));
  }
  auto* b = static_cast<PBlockHeader>(carver_.Alloc(static_cast<size_t>(size)));
  b->ItemCount = count;
  b->UsedItems = 0;
  if (standAlone) {
    b->Prev = nullptr;
    b->Next = nullptr;
  } else {
    b->Next = FirstBlock;
    b->Prev = nullptr;
    if (FirstBlock) FirstBlock->Prev = b;
    FirstBlock = b;
  }
  block = b;
}

// Swaps the block for an empty one of newCount items at the same place in the list. The copied
// header brings the old Prev and Next along, so just the neighbours and FirstBlock need
// repointing. Pointers to the old items die here, and the free list is not searched for them, so
// none of them may still be on it.
void TBlockManager::ReAllocBlock(PBlockHeader& block, uint16_t newCount) {
  const int64_t size = static_cast<int64_t>(newCount) * (RecordSize + kItemHeaderSize) + kBlockHeaderSize;
  auto* b = static_cast<PBlockHeader>(carver_.Alloc(static_cast<size_t>(size)));
  std::memcpy(b, block, sizeof(TBlockHeader));
  b->ItemCount = newCount;
  b->UsedItems = 0;
  if (b->Next) b->Next->Prev = b;
  if (b->Prev) b->Prev->Next = b;
  if (FirstBlock == block) FirstBlock = b;
  if (runBlock_ == block) DropRun();  // the items are not copied
  FreeBlockMemory(block);
  block = b;
}

// Does not look at the free list: FreeItem unlinks the block's free items before it calls this,
// and FreeAllBlocks forgets the whole list afterwards.
void TBlockManager::FreeBlock(PBlockHeader block, bool standAlone) {
  if (block == runBlock_) DropRun();
  if (!standAlone) {
    if (block == FirstBlock) {
      FirstBlock = block->Next;
      if (FirstBlock) FirstBlock->Prev = nullptr;
    } else {
      if (block->Prev) block->Prev->Next = block->Next;
      if (block->Next) block->Next->Prev = block->Prev;
    }
  }
  FreeBlockMemory(block);
}

void TBlockManager::LinkBlock(PBlockHeader block) {
  block->Prev = nullptr;
  block->Next = FirstBlock;
  if (FirstBlock) FirstBlock->Prev = block;
  FirstBlock = block;
}

PBlockHeader TBlockManager::UnlinkOnlyBlock() {
  PBlockHeader block = FirstBlock;
  if (!block || block->Next) return nullptr;
  FirstBlock = nullptr;
  // The free list and the run may point into the block that is leaving, so both are dropped with
  // it.
  ForgetFree();
  block->Prev = nullptr;
  return block;
}

void TBlockManager::FreeAllBlocks() {
  while (FirstBlock) FreeBlock(FirstBlock);
  ForgetFree();
  carver_.Reset();
}

void TBlockManager::AddFreeBlock() {
  PBlockHeader block = nullptr;
  AllocBlock(block, DefaultItemCount);
  // Each push goes to the head, so the last item of the block is handed out first: with 25 items,
  // item 24 and then item 23.
  for (int32_t i = 0; i < block->ItemCount; ++i) PushFree(ItemAt(block, i), block, FirstFree);
  block->UsedItems = 0;
}

void TBlockManager::AddFreeRun(PBlockHeader block, int32_t from) {
  // The run before goes to the list: one run at a time.
  if (runNext_ < runEnd_) {
    // The earlier run is pushed in ascending order, so its highest item ends up at the head of the
    // list.
    PItemHeader head = FirstFree;
    for (int32_t i = runNext_; i < runEnd_; ++i) PushFree(ItemAt(runBlock_, i), runBlock_, head);
    FirstFree = head;
  }
  DropRun();
  if (from >= block->ItemCount) return;
  // The count is read once: a store through a byte pointer could change
  // it for all the compiler knows.
  const int32_t count = block->ItemCount;
  const int64_t stride = kItemHeaderSize + RecordSize;
  auto* marker = reinterpret_cast<uint8_t*>(ItemAt(block, from)) + offsetof(TItemHeader, Marker);
  const uint8_t* const end = marker + stride * (count - from);
  // Writes just the marker byte of each item, one stride apart; AllocItem fills in the other
  // header fields when it hands the item out. For from = 1 and a count of 25 this marks 24 items.
  for (; marker != end; marker += stride) *marker = kItemFree;
  runBlock_ = block;
  runNext_ = from;
  runEnd_ = count;
}

int32_t TBlockManager::FreeCount() const {
  int32_t n = runEnd_ - runNext_;
  for (PItemHeader i = FirstFree; i; i = i->Next) ++n;
  return n;
}

// The run is used only once the list is empty. An item from the list keeps its old link, status
// and rollback fields, so the caller has to initialise it, as ApplyUpdates does with InitItem.
void TBlockManager::AllocItem(PItemHeader& item) {
  if (!FirstFree && runNext_ < runEnd_) {
    // The run's next item: linked nowhere yet.
    PItemHeader it = ItemAt(runBlock_, runNext_);
    KW_ASSERT(it->Marker == kItemFree, "MemData");
    // As a free item of a fetched block is left: no rollback, unmodified.
    it->Block = runBlock_;
    it->Prev = it->Next = nullptr;
    it->Rollback = nullptr;
    it->Status = isUnmodified;
    it->UpdateResult = urNone;
    it->Marker = kItemUsed;
    ++runBlock_->UsedItems;
    if (++runNext_ == runEnd_) DropRun();
    item = it;
    return;
  }
  if (!FirstFree) AddFreeBlock();
  PItemHeader it = FirstFree;
  KW_ASSERT(it->Marker == kItemFree, "MemData");
  it->Marker = kItemUsed;
  FirstFree = it->Next;
  if (FirstFree) FirstFree->Prev = nullptr;
  ++it->Block->UsedItems;
  item = it;
}

void TBlockManager::FreeItem(PItemHeader item) {
  KW_ASSERT(item->Marker == kItemUsed, "MemData");
  item->Marker = kItemFree;
  PBlockHeader block = item->Block;
  // This was the block's last used item, so the whole block goes. Its other free items must leave
  // the list first, or FirstFree and the links would point into freed memory. If the run starts at
  // item 3 of 25, items 0 to 2 are unlinked and 3 to 24 are skipped.
  if (block->UsedItems == 1) {
    // The run's items are on no list: they go with the block.
    const int32_t runFrom = block == runBlock_ ? runNext_ : block->ItemCount;
    for (int32_t i = 0; i < runFrom; ++i) {
      PItemHeader other = ItemAt(block, i);
      if (other == item) continue;
      KW_ASSERT(other->Marker == kItemFree, "MemData");
      if (other == FirstFree) {
        FirstFree = other->Next;
        if (FirstFree) FirstFree->Prev = nullptr;
      } else {
        if (other->Prev) other->Prev->Next = other->Next;
        if (other->Next) other->Next->Prev = other->Prev;
      }
    }
    FreeBlock(block);
    return;
  }
  item->Prev = nullptr;
  item->Next = FirstFree;
  if (FirstFree) FirstFree->Prev = item;
  FirstFree = item;
  --block->UsedItems;
}

void TBlockManager::PutRecord(PItemHeader item, const void* buffer) const {
  std::memcpy(GetRecordPtr(item), buffer, static_cast<size_t>(RecordSize));
}

void TBlockManager::GetRecord(PItemHeader item, void* buffer) const {
  std::memcpy(buffer, GetRecordPtr(item), static_cast<size_t>(RecordSize));
}

// Copies raw bytes, so references held in complex fields are not counted. A caller that keeps both
// records must call AddRefComplexFields on the copy.
void TBlockManager::CopyRecord(PItemHeader source, PItemHeader dest) const {
  std::memcpy(GetRecordPtr(dest), GetRecordPtr(source), static_cast<size_t>(RecordSize));
}

// Compares addresses before reading anything through item, so a pointer to an item already freed
// can be asked about. The marker is read only when the address falls exactly on an item boundary
// of a listed block; stand-alone blocks are not searched.
bool TBlockManager::IsLiveItem(const void* item) const {
  if (!item) return false;
  const auto* p = static_cast<const uint8_t*>(item);
  const int64_t stride = kItemHeaderSize + RecordSize;
  for (PBlockHeader b = FirstBlock; b; b = b->Next) {
    const auto* first = reinterpret_cast<const uint8_t*>(b) + kBlockHeaderSize;
    const auto* end = first + stride * b->ItemCount;
    if (p >= first && p < end) {
      if ((p - first) % stride != 0) return false;
      return static_cast<const TItemHeader*>(item)->Marker == kItemUsed;
    }
  }
  return false;
}

}  // namespace kw
