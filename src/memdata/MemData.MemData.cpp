// TMemData: life cycle, item list, navigation, record numbers, bookmarks.
#include "memdata/MemData.MemData.h"

#include <cstdlib>
#include <cstring>

#include "memdata/MemData.Errors.h"

namespace kw {

namespace {
// Generation counter of record-store data (one thread at a time).
int32_t g_refreshIteration = 0;

// Takes 64 bits so that the caller's sum of number, offset and index cannot overflow before the
// sign is dropped.
int32_t Abs32(int64_t v) { return static_cast<int32_t>(v < 0 ? -v : v); }
}  // namespace

// The components come first because InitData uses BlockManager and RecordNoCache, and skips them
// when they are null.
TMemData::TMemData() {
  CreateMemComponents();
  InitData();
}

TMemData::~TMemData() { DestroyStore(); }

void TMemData::CreateMemComponents() {
  SortColumns = new TKwObjectList<TSortColumn>();
  BlockManager = new TBlockManager();
  RecordNoCache = new TRecordNoCache();
}

// The pointers are set to null as well, since InitData, FreeData and ClearRecordNoCache test them
// before use.
void TMemData::FreeMemComponents() {
  delete SortColumns;
  SortColumns = nullptr;
  delete BlockManager;
  BlockManager = nullptr;
  delete RecordNoCache;
  RecordNoCache = nullptr;
}

void TMemData::CreateComponents() {
  TData::CreateComponents();
  CreateMemComponents();
}

// Only a store without a Parent deletes its components. An attached one holds the parent's
// pointers, copied in Attach, and deleting them would leave the parent with dangling ones.
void TMemData::FreeComponents() {
  if (!Parent) {
    FreeMemComponents();
  } else if (RecordNoCache) {
    RecordNoCache->clear();
  }
  TData::FreeComponents();
}

void TMemData::ClearRecordNoCache() {
  if (RecordNoCache) RecordNoCache->clear();
}

void TMemData::InitData() {
  TData::InitData();
  FirstItem = LastItem = CurrentItem = nullptr;
  FirstCacheItem = LastCacheItem = nullptr;
  BOF_ = true;
  EOF_ = true;
  FetchedCount = 0;
  RecordCount = 0;
  RecNoOffset = 0;
  OrderSaved = false;
  // An attached store shares the block manager, number cache and generation with its parent, so
  // resetting its own cursor and list must not touch them.
  if (!IsAttached()) {
    if (BlockManager) BlockManager->ForgetFree();
    // A new generation makes older bookmarks miss the match in SetToBookmark, so their item
    // pointers are no longer followed.
    RefreshIteration = ++g_refreshIteration;
    ClearRecordNoCache();
  }
}

// Tells whether the items must be walked before their blocks go. String and VarBytes references
// count only if withStrings is set, because otherwise clearing the heap drops them together; one
// complex field of another type is enough for true.
bool TMemData::NeedsComplexFree(bool withStrings) const {
  bool heapKinds = false;
  for (const auto& f : *Fields) {
    if (!f->IsComplex) continue;
    const TDataTypeCode t = f->DataType();
    if (t == dtAnsiStringRef || t == dtWideStringRef || t == dtVarBytesRef)
      heapKinds = true;
    else
      return true;
  }
  return heapKinds && withStrings;
}

void TMemData::FreeItemsComplexFields() {
  for (PItemHeader i = FirstItem; i; i = i->Next) FreeComplexFields(ItemRecord(i), true);
  // Rollback copies are reached through the cache list, not the item list, and may hold complex
  // values of their own.
  for (TCacheItem* e = FirstCacheItem; e; e = e->Next)
    if (e->Item->Rollback) FreeComplexFields(ItemRecord(e->Item->Rollback), true);
}

void TMemData::FreeData() {
  if (!IsAttached() && BlockManager && Fields) {
    const bool largeBuffers = StringHeap->HasLargeBuffers();
    // Without large buffers the whole heap can be dropped at once. With them, Clear would leave
    // the single allocations behind, so the items are walked first to release each string and the
    // heap is cleared after that.
    if (!largeBuffers) StringHeap->Clear();
    if (NeedsComplexFree(largeBuffers)) FreeItemsComplexFields();
    while (FirstCacheItem) {
      TCacheItem* next = FirstCacheItem->Next;
      FreeCacheItem(FirstCacheItem);
      FirstCacheItem = next;
    }
    LastCacheItem = nullptr;
    // Cleared above unless large buffers had their strings freed one by one.
    if (largeBuffers) StringHeap->Clear();
    // The blocks go last, because the walks above still read the items and their rollback copies
    // inside them.
    BlockManager->FreeAllBlocks();
  }
  TData::FreeData();
}

void TMemData::InitFields() {
  TData::InitFields();
  BlockManager->RecordSize = RecordSize;
  ParseIndexFieldNames();
}

void TMemData::ClearFields() {
  FreeSortResources();
  TData::ClearFields();
}

void TMemData::Reopen() {
  TData::Reopen();
  ClearRecordNoCache();
  if (!GetFilterText().empty()) Refilter();
  if (SortColumns && SortColumns->Count() > 0) SortItems();
}

// The new store shares the parent's items, blocks, sort columns and number cache by pointer but
// keeps its own cursor, which starts on no item. If the parent is not a TMemData, only the base
// part is attached and Active is not set here.
void TMemData::Attach(TData* parent) {
  TData::Attach(parent);
  auto* p = dynamic_cast<TMemData*>(parent);
  if (!p) return;
  BlockManager = p->BlockManager;
  FirstItem = p->FirstItem;
  LastItem = p->LastItem;
  FirstCacheItem = p->FirstCacheItem;
  LastCacheItem = p->LastCacheItem;
  RecordNoCache = p->RecordNoCache;
  SortColumns = p->SortColumns;
  IndexFieldNames = p->IndexFieldNames;
  OrderSaved = p->OrderSaved;
  RefreshIteration = p->RefreshIteration;
  CurrentItem = nullptr;
  Active = true;
}

void TMemData::Detach() {
  Active = false;
  // Asked before the base call, so that the answer describes the store as it was on entry.
  bool wasAttached = IsAttached();
  TData::Detach();
  // The shared items stay with the parent; this store starts empty.
  if (wasAttached) InitData();
}

// Takes over the ends of the list, which edits in the parent can move. The block manager and
// number cache need no copy, being the same objects since Attach.
void TMemData::SyncWithParent() {
  if (auto* p = dynamic_cast<TMemData*>(Parent)) {
    OrderSaved = p->OrderSaved;
    FirstItem = p->FirstItem;
    LastItem = p->LastItem;
  }
  TData::SyncWithParent();
}

// ---- items

void TMemData::InitItem(PItemHeader item) {
  item->Rollback = nullptr;
  item->Status = isUnmodified;
  item->UpdateResult = urNone;
  // Not checked means that the first ItemIsFilteredOut works out the verdict. RecNo stays 0 until
  // a renumbering pass reaches the item.
  item->FilterState = fsNotChecked;
  item->RecNo = 0;
  item->SavedRecNo = 0;
}

// The base store has no further rows to bring, so SetRecNo's forward walk ends at the last item.
// An override may append items and let the walk go on.
bool TMemData::Fetch(bool) { return false; }

bool TMemData::GetSortExpression(TFieldDesc*, int32_t& kind, std::string& text, int32_t& a, int32_t& b) {
  kind = 0;
  text.clear();
  a = -1;
  b = -1;
  return false;
}

// ---- cursor

void TMemData::SetToBegin() {
  // The cursor stands before the first item, and the next GetNextRecord enters at FirstItem. On an
  // empty list EOF_ is left as it is, so an empty store can be at both ends.
  CurrentItem = nullptr;
  BOF_ = true;
  if (LastItem) EOF_ = false;
}

void TMemData::SetToEnd() {
  CurrentItem = nullptr;
  EOF_ = true;
  if (FirstItem) BOF_ = false;
}

bool TMemData::SetToItem(PItemHeader item) {
  // The item may come from a bookmark: accept it only when it still lies in
  // a live block and is in use.
  if (!BlockManager || !BlockManager->IsLiveItem(item)) return false;
  // The filter is not asked here. If the item is hidden, a later GetRecord moves on to the next
  // visible one.
  CurrentItem = item;
  BOF_ = false;
  EOF_ = false;
  return true;
}

void TMemData::GetRecord(void* recBuf) {
  if (GetEOF() || GetBOF()) return;
  // GetNextRecord and this method call each other: that one settles on an item that passed the
  // filter, then comes back here to copy it.
  if (!CurrentItem || ItemIsFilteredOut(CurrentItem)) {
    GetNextRecord(recBuf);
    return;
  }
  BlockManager->GetRecord(CurrentItem, recBuf);
}

// Moves to the next visible item and copies it if recBuf is given; null only moves the cursor.
// Running off the list leaves CurrentItem null and EOF_ set, from where GetPriorRecord enters
// again at LastItem.
void TMemData::GetNextRecord(void* recBuf) {
  if (GetEOF()) return;
  PItemHeader item;
  if (GetBOF()) {
    BOF_ = false;
    item = FirstItem;
  } else {
    item = CurrentItem ? CurrentItem->Next : FirstItem;
  }
  while (item && ItemIsFilteredOut(item)) item = item->Next;
  CurrentItem = item;
  if (!item) {
    EOF_ = true;
    return;
  }
  if (recBuf) GetRecord(recBuf);
}

// Mirror of GetNextRecord: from the end it enters at LastItem, and running off the front sets
// BOF_.
void TMemData::GetPriorRecord(void* recBuf) {
  if (GetBOF()) return;
  PItemHeader item;
  if (GetEOF()) {
    EOF_ = false;
    item = LastItem;
  } else {
    item = CurrentItem ? CurrentItem->Prev : LastItem;
  }
  while (item && ItemIsFilteredOut(item)) item = item->Prev;
  CurrentItem = item;
  if (!item) {
    BOF_ = true;
    return;
  }
  if (recBuf) GetRecord(recBuf);
}

void TMemData::PutRecord(void* recBuf) {
  KW_ASSERT(CurrentItem != nullptr, "MemData");
  ClearRecordNoCache();
  // The new values may change the filter verdict, so the kept one is dropped. The record numbers
  // are not redone here.
  CurrentItem->FilterState = fsNotChecked;
  BlockManager->PutRecord(CurrentItem, recBuf);
}

void TMemData::GetOldRecord(void* recBuf) {
  if (GetEOF() || GetBOF() || !CurrentItem) return;
  // On a hidden item this moves the cursor, and it may run off the end, hence the second test of
  // CurrentItem. The record it copies is then overwritten by the rollback copy, if there is one.
  if (ItemIsFilteredOut(CurrentItem)) GetNextRecord(recBuf);
  if (!CurrentItem) return;
  PItemHeader src = CurrentItem->Rollback ? CurrentItem->Rollback : CurrentItem;
  BlockManager->GetRecord(src, recBuf);
}

// ---- record numbers

int32_t TMemData::GetRecNo() const { return CurrentItem ? CurrentItem->RecNo + RecNoOffset : 0; }

// Moves to the visible record numbered index, counted from 1. A filled number cache answers
// directly, with null for an index past its end; otherwise the list is walked from the nearest
// known place. A walk that finds nothing leaves the cursor where it was.
void TMemData::SetRecNo(int32_t index) {
  if (!FirstItem || index < 1) return;
  if (RecordNoCache && !RecordNoCache->empty()) {
    CurrentItem = static_cast<size_t>(index) <= RecordNoCache->size() ? (*RecordNoCache)[static_cast<size_t>(index - 1)]
                                                                       : nullptr;
    return;
  }
  PItemHeader p = CurrentItem ? CurrentItem : FirstItem;
  // Hidden items have RecNo 0 after RenumberItems, so the last visible one is needed to measure
  // the distance from the end.
  PItemHeader q = LastItem;
  while (q && ItemIsFilteredOut(q)) q = q->Prev;
  if (!q) return;
  const int32_t dQ = Abs32(static_cast<int64_t>(q->RecNo) + RecNoOffset - index);
  const int32_t dP = Abs32(static_cast<int64_t>(p->RecNo) + RecNoOffset - index);
  PItemHeader item;
  bool forward;
  // With 1000 records and the cursor on 400, index 900 is 100 from the end and 500 from the
  // cursor, so the walk goes back from the end. For index 50 the distances are 950 and 350, both
  // above 50, so it starts at the first item.
  if (dQ > index && dP > index) {
    item = FirstItem;
    forward = true;
  } else {
    item = dQ < dP ? q : p;
    forward = item->RecNo + RecNoOffset < index;
  }
  while (item) {
    if (item->RecNo + RecNoOffset == index && !ItemIsFilteredOut(item)) {
      CurrentItem = item;
      return;
    }
    if (forward) {
      // At the last item, more rows are fetched before the walk gives up.
      if (!item->Next) Fetch(false);
      item = item->Next;
    } else {
      item = item->Prev;
    }
  }
}

// Gives visible items consecutive numbers and hidden ones 0. The position is RecNo + RecNoOffset,
// so an edit near the start renumbers only the items before it and shifts the offset for the rest.
// roFull walks the whole list and also sets RecordCount; the other modes start at the edited item
// and leave the count alone.
void TMemData::RenumberItems(PItemHeader item, TReorderOption mode) {
  ClearRecordNoCache();
  bool forward;
  PItemHeader start;
  if (mode == roFull) {
    if (!FirstItem) {
      RecordCount = 0;
      RecNoOffset = 0;
      SyncAttachedData();
      return;
    }
    start = FirstItem;
    forward = true;
  } else {
    if (!item) return;
    int32_t ref;
    if (item->Next) {
      ref = item->Next->RecNo;
    } else if (item->Prev) {
      ref = item->Prev->RecNo;
    } else {
      item->RecNo = ItemIsFilteredOut(item) ? 0 : 1;
      RecNoOffset = 0;
      SyncAttachedData();
      return;
    }
    start = item;
    // The shorter side is renumbered: of 1000 records with offset 0, a neighbour numbered 800
    // means walking forward, one numbered 100 means walking back.
    forward = ref > (RecordCount + RecNoOffset) / 2;
  }
  if (forward) {
    PItemHeader p = start->Prev;
    while (p && ItemIsFilteredOut(p)) p = p->Prev;
    int32_t n;
    if (p) {
      n = p->RecNo + 1;
    } else {
      // No visible item comes before, so all visible ones are renumbered from 1 and the offset can
      // go back to 0.
      n = 1;
      RecNoOffset = 0;
    }
    // Only the first full pass saves the old positions; later ones must not overwrite them.
    const bool save = mode == roFull && !OrderSaved;
    for (PItemHeader i = start; i; i = i->Next) {
      const bool hidden = ItemIsFilteredOut(i);
      // Saved as the position, so that offsets from edits near the start
      // never turn a fetched record into an "inserted later" one.
      if (save) i->SavedRecNo = hidden ? 0 : i->RecNo + RecNoOffset;
      i->RecNo = hidden ? 0 : n++;
    }
    if (save) OrderSaved = true;
    if (mode == roFull) RecordCount = n - 1;
  } else {
    PItemHeader nx = start->Next;
    while (nx && ItemIsFilteredOut(nx)) nx = nx->Next;
    int32_t n;
    // Inserting before the item numbered 3 with offset 0: n = 2 and the offset becomes 1. The new
    // item gets 2 and those before it 1 and 0, which read as positions 3, 2 and 1, while the
    // untouched 3 now reads as 4.
    if (nx) {
      n = nx->RecNo - 1;
      if (mode == roDelete)
        --RecNoOffset;
      else if (mode == roInsert && !ItemIsFilteredOut(start))
        ++RecNoOffset;
    } else {
      // No visible item follows, so numbering runs down from the total. RecordCount must therefore
      // already include the edit.
      n = RecordCount;
      RecNoOffset = 0;
    }
    for (PItemHeader i = start; i; i = i->Prev) i->RecNo = ItemIsFilteredOut(i) ? 0 : n--;
  }
  SyncAttachedData();
}

// Numbers visible items from item to one end of the list. Backward keeps item's own number and
// counts down; forward goes on from the visible item before it. Hidden items keep their old RecNo,
// unlike in RenumberItems, and RecNoOffset does not change.
void TMemData::RenumberFrom(PItemHeader item, bool keepCount, bool backward) {
  if (!item) return;
  int32_t n;
  if (backward) {
    n = item->RecNo;
  } else {
    PItemHeader p = item->Prev;
    while (p && ItemIsFilteredOut(p)) p = p->Prev;
    n = p ? p->RecNo + 1 : 1;
  }
  for (PItemHeader i = item; i; i = backward ? i->Prev : i->Next) {
    if (ItemIsFilteredOut(i)) continue;
    i->RecNo = backward ? n-- : n++;
    // For items not yet in the total, such as newly appended ones; with keepCount the caller has
    // counted them already.
    if (!keepCount && !backward) ++RecordCount;
  }
}

// Lists the visible items in order, so that element index - 1 is record index. It reads
// FilterState directly, so items not yet checked are left out and a filter pass must come first. A
// filled cache is returned as it is, which is why changes to items or numbers clear it.
int32_t TMemData::BuildRecordNoCache() {
  if (!RecordNoCache->empty()) return static_cast<int32_t>(RecordNoCache->size());
  RecordNoCache->reserve(static_cast<size_t>(RecordCount > 0 ? RecordCount : 0));
  for (PItemHeader i = FirstItem; i; i = i->Next)
    if (i->FilterState == fsNotOmitted) RecordNoCache->push_back(i);
  return static_cast<int32_t>(RecordNoCache->size());
}

// Runs the hook over the records from first to last, both included; null stands for the end of the
// list on that side. With calculated fields nothing happens here, as ItemIsFilteredOut then calls
// the hook with its own buffer.
void TMemData::ApplyRecordHook(PItemHeader first, PItemHeader last) {
  if (!OnGetCachedBuffer || CalcRecordSize > 0) return;
  if (!first) first = FirstItem;
  if (!last) last = LastItem;
  for (PItemHeader i = first; i; i = i->Next) {
    OnGetCachedBuffer(ItemRecord(i), nullptr);
    if (i == last) break;
  }
}

// ---- bookmarks

void TMemData::GetBookmark(TRecBookmark& bookmark) {
  bookmark.RefreshIteration = RefreshIteration;
  bookmark.Item = CurrentItem;
  // Both the item and its position are kept, so the bookmark still has a number when the item
  // pointer no longer counts. -1 means there was no current item.
  bookmark.RecNo = CurrentItem ? CurrentItem->RecNo + RecNoOffset : -1;
}

void TMemData::SetToBookmark(const TRecBookmark* bookmark) {
  if (!bookmark) return;
  // The generation is compared first, so a pointer from older data is never looked up. If it does
  // not match or the item is no longer live, the base class takes over.
  if (bookmark->RefreshIteration == RefreshIteration && bookmark->Item &&
      SetToItem(static_cast<PItemHeader>(bookmark->Item)))
    return;
  TData::SetToBookmark(bookmark);
}

bool TMemData::BookmarkValid(const TRecBookmark* bookmark) {
  if (!bookmark) return false;
  // The item is read only if it belongs to this generation and is still live; otherwise the number
  // alone decides.
  const bool current = bookmark->RefreshIteration == RefreshIteration && bookmark->Item &&
                       BlockManager->IsLiveItem(bookmark->Item);
  auto* item = current ? static_cast<PItemHeader>(bookmark->Item) : nullptr;
  bool valid = (bookmark->RecNo != -1 && bookmark->RecNo <= RecordCount) ||
               (item && item->RecNo != -1 && item->RecNo <= RecordCount);
  // A number within range is not enough when the item is known: if the filter hides it, the
  // bookmark is not valid.
  if (valid && item && IsFiltered()) valid = !ItemIsFilteredOut(item);
  return valid;
}

// Two null bookmarks are equal, and a null one sorts after any other. Live items of the current
// generation are ordered by their present numbers, so edits made since the bookmarks were taken
// count.
int32_t TMemData::CompareBookmarks(const TRecBookmark* b1, const TRecBookmark* b2) {
  if (!b1 && !b2) return 0;
  if (!b1) return 1;
  if (!b2) return -1;
  if (b1->RefreshIteration == b2->RefreshIteration && b1->RefreshIteration == RefreshIteration) {
    if (b1->Item == b2->Item) return 0;
    if (b1->Item && b2->Item && BlockManager->IsLiveItem(b1->Item) && BlockManager->IsLiveItem(b2->Item)) {
      // RecNoOffset is left out because it would add the same amount to both sides.
      int32_t r1 = static_cast<PItemHeader>(b1->Item)->RecNo;
      int32_t r2 = static_cast<PItemHeader>(b2->Item)->RecNo;
      return r1 < r2 ? -1 : r1 > r2 ? 1 : 0;
    }
  }
  return TData::CompareBookmarks(b1, b2);
}

}  // namespace kw
