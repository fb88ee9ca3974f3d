// TMemData: inserting, appending, updating, deleting and posting records.
#include "memdata/MemData.Blob.h"
#include "memdata/MemData.Errors.h"
#include "memdata/MemData.MemData.h"

namespace kw {

// Links a new item in front of CurrentItem and makes it current; at EOF the work goes to
// AppendItem instead. This path sets no RecNo itself, so InsertRecord renumbers afterwards.
void TMemData::InsertItem() {
  if (GetEOF()) {
    AppendItem();
    return;
  }
  if (GetBOF()) CurrentItem = FirstItem;
  PItemHeader item = nullptr;
  BlockManager->AllocItem(item);
  InitItem(item);
  if (!CurrentItem) {
    item->Prev = item->Next = nullptr;
    FirstItem = LastItem = item;
  } else {
    item->Next = CurrentItem;
    item->Prev = CurrentItem->Prev;
    if (CurrentItem->Prev)
      CurrentItem->Prev->Next = item;
    else
      FirstItem = item;
    CurrentItem->Prev = item;
  }
  CurrentItem = item;
  BOF_ = EOF_ = false;
}

void TMemData::AppendItem() {
  PItemHeader item = nullptr;
  BlockManager->AllocItem(item);
  InitItem(item);
  item->Next = nullptr;
  item->Prev = LastItem;
  // Numbering continues from the tail: after record 7 the new one gets 8, and an empty list starts
  // at 1.
  item->RecNo = LastItem ? LastItem->RecNo + 1 : 1;
  if (LastItem)
    LastItem->Next = item;
  else
    FirstItem = item;
  LastItem = item;
  CurrentItem = item;
  BOF_ = EOF_ = false;
}

// Unlinks the item, moves the cursor off it, then frees it together with its rollback copy.
// FreeItem comes last because the links, the record fields and Rollback are all read from the item
// first.
void TMemData::DeleteItem(PItemHeader item) {
  if (item->Prev)
    item->Prev->Next = item->Next;
  else
    FirstItem = item->Next;
  if (item->Next)
    item->Next->Prev = item->Prev;
  else
    LastItem = item->Prev;
  // The cursor prefers the following item; deleting the tail falls back to the previous one, and
  // deleting the sole item leaves null.
  if (CurrentItem == item) CurrentItem = item->Next ? item->Next : item->Prev;
  ClearRecordNoCache();
  FreeComplexFields(ItemRecord(item), true);
  if (item->Rollback) ReleaseItem(item->Rollback);
  item->Rollback = nullptr;
  BlockManager->FreeItem(item);
  if (!FirstItem) {
    CurrentItem = nullptr;
    BOF_ = EOF_ = true;
  }
}

// Frees a record without touching list links, which suits a rollback copy, as that is not linked
// into the list.
void TMemData::ReleaseItem(PItemHeader item) {
  FreeComplexFields(ItemRecord(item), true);
  BlockManager->FreeItem(item);
}

void TMemData::InsertRecord(void* recBuf) {
  if (!CachedUpdates) DoInsertRecord();
  // Taken before InsertItem moves CurrentItem, since the sort comparison below needs the former
  // neighbour.
  PItemHeader old = CurrentItem;
  InsertItem();
  PutRecord(recBuf);
  if (HasBlobFields) {
    for (const auto& f : *Fields)
      if (f->IsBlob && !f->HasParent() && f->Kind != fdkCalculated)
        if (auto* blob = dynamic_cast<TBlob*>(GetFieldObject(f.get(), recBuf))) blob->Commit();
  }
  if (SortColumns->Count() > 0) {
    int32_t direction = old ? CompareRecords(recBuf, ItemRecord(old)) : -1;
    MoveToSortedPosition(direction);
  }
  const bool cached = CachedUpdates && !LocalUpdate;
  if (cached) {
    CurrentItem->Status = isAppended;
    CurrentItem->UpdateResult = urNone;
  }
  if (!ItemIsFilteredOut(CurrentItem)) ++RecordCount;
  RenumberItems(CurrentItem, roInsert);
  if (cached) {
    auto* entry = new TCacheItem();
    entry->Item = CurrentItem;
    AddCacheItem(entry);
  }
}

void TMemData::AppendRecord(void* recBuf) {
  SetToEnd();
  InsertRecord(recBuf);
}

void TMemData::UpdateRecord(void* recBuf) {
  KW_ASSERT(CurrentItem != nullptr, "MemData");
  PItemHeader item = CurrentItem;
  if (!CachedUpdates) DoUpdateRecord();
  if (CachedUpdates && !LocalUpdate) {
    if (item->Status == isUnmodified) {
      auto* entry = new TCacheItem();
      entry->Item = item;
      AddCacheItem(entry);
    }
    // An append still waiting to be applied stays isAppended and takes no rollback copy; one
    // already applied turns into isUpdated.
    if (!(item->Status == isAppended && item->UpdateResult != urApplied)) {
      item->Status = isUpdated;
      // Just the first edit takes a copy, so after edits from A to B to C the rollback still holds
      // A.
      if (!item->Rollback) {
        PItemHeader rb = nullptr;
        BlockManager->AllocItem(rb);
        InitItem(rb);
        BlockManager->CopyRecord(item, rb);
        // The copied record shares its object fields with the item, so both need their own
        // references before either is freed.
        AddRefComplexFields(ItemRecord(rb));
        item->Rollback = rb;
        if (HasBlobFields) {
          for (const auto& f : *Fields) {
            if (!f->IsBlob || f->HasParent() || f->Kind == fdkCalculated) continue;
            void* rbSlot = static_cast<uint8_t*>(ItemRecord(rb)) + f->Offset;
            void* itSlot = static_cast<uint8_t*>(ItemRecord(item)) + f->Offset;
            auto* shared = dynamic_cast<TBlob*>(GetObjectRef(rbSlot));
            if (!shared || shared != GetObjectRef(itSlot) || !shared->HasRollback()) continue;
            // The rollback record keeps the pre-edit contents in a blob of
            // its own; the item keeps the edited blob.
            TBlob* old = shared->Clone(true, false);
            old->SetCached();
            shared->Commit();
            SetObjectRef(rbSlot, old);
            shared->Release();
          }
        }
      }
    }
    item->UpdateResult = urNone;
  }
  PostingRecord = false;
  // Compared before PutRecord overwrites the old values; 0 means the record keeps its sorted
  // position.
  int32_t direction = SortColumns->Count() > 0 ? CompareRecords(recBuf, ItemRecord(item)) : 0;
  PutRecord(recBuf);
  if (direction != 0) {
    MoveToSortedPosition(direction);
    RenumberItems(nullptr, roFull);
  } else if (ItemIsFilteredOut(item)) {
    --RecordCount;
  }
}

void TMemData::DeleteRecord() {
  if (CurrentItem && CurrentItem == LastItem) Fetch(false);
  if (!CurrentItem) return;
  if (!CachedUpdates) {
    CompleteRecord(ItemRecord(CurrentItem));
    DoDeleteRecord();
    RemoveCurrentItem();
    return;
  }
  if (LocalUpdate) {
    RemoveCurrentItem();
    return;
  }
  PItemHeader item = CurrentItem;
  switch (item->Status) {
    // Returning here keeps RecordCount from dropping twice for one record.
    case isDeleted: return;
    case isUnmodified: {
      auto* entry = new TCacheItem();
      entry->Item = item;
      AddCacheItem(entry);
      item->Status = isDeleted;
      item->UpdateResult = urNone;
      break;
    }
    case isAppended:
      if (item->UpdateResult != urApplied) {
        // A pending append disappears outright instead of being marked isDeleted. Its cache entry
        // goes first, because DeleteItem frees the item.
        RemoveCacheItem(item);
        DeleteItem(item);
        break;
      }
      [[fallthrough]];
    default:
      if (item->Status == isUpdated) RevertItemValues(item);
      item->Status = isDeleted;
      item->UpdateResult = urNone;
      item->RecNo = 0;
      break;
  }
  if (CurrentItem) CurrentItem->FilterState = fsNotChecked;
  --RecordCount;
  RenumberItems(CurrentItem, roDelete);
}

void TMemData::RemoveCurrentItem() {
  PItemHeader item = CurrentItem;
  if (!item) return;
  if (CachedUpdates) {
    // Saved before RevertRecord, which may change the status. An appended item is left to
    // RevertRecord, so DeleteItem is not run on it here.
    const bool appended = item->Status == isAppended;
    RevertRecord();
    if (!appended) {
      bool visible = !ItemIsFilteredOut(item);
      DeleteItem(item);
      if (visible) --RecordCount;
    }
  } else {
    bool visible = !ItemIsFilteredOut(item);
    DeleteItem(item);
    if (visible) --RecordCount;
  }
  RenumberItems(CurrentItem, roDelete);
}

// Takes FilterFunc out while the base class posts, so the filter is not called on a half-finished
// record. It is put back on success and on failure, then applied once to the current record.
void TMemData::PostRecord(void* recBuf) {
  TFilterFunc saved = std::move(FilterFunc);
  FilterFunc = nullptr;
  try {
    TData::PostRecord(recBuf);
  } catch (...) {
    FilterFunc = std::move(saved);
    throw;
  }
  FilterFunc = std::move(saved);
  if (FilterFunc && CurrentItem) {
    // The state may have been worked out while FilterFunc was empty, so it has to be evaluated
    // again.
    CurrentItem->FilterState = fsNotChecked;
    if (ItemIsFilteredOut(CurrentItem)) --RecordCount;
  }
}

}  // namespace kw
