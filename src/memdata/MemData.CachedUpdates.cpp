// TMemData: the cached-updates list and its apply, commit, cancel,
// restore and revert operations.
#include "memdata/MemData.Blob.h"
#include "memdata/MemData.Errors.h"
#include "memdata/MemData.MemData.h"

namespace kw {

// Switching off reverts the changes still in the list before the flag falls. Either way the status
// filter is reset to the three statuses other than isDeleted, which hides deleted items.
void TMemData::SetCachedUpdates(bool value) {
  if (CachedUpdates == value) return;
  if (!value) CancelUpdates();
  CachedUpdates = value;
  SetItemStatusFilter((1 << isUnmodified) | (1 << isUpdated) | (1 << isAppended));
}

void TMemData::SetCacheRecBufs(void* newBuf, void* oldBuf) {
  NewCacheRecBuf = newBuf;
  OldCacheRecBuf = oldBuf;
}

TItemStatus TMemData::GetUpdateStatus() {
  return CurrentItem ? static_cast<TItemStatus>(CurrentItem->Status) : isUnmodified;
}

TUpdateRecAction TMemData::GetUpdateResult() {
  return CurrentItem ? static_cast<TUpdateRecAction>(CurrentItem->UpdateResult) : urNone;
}

// Anything but urApplied counts as pending, so failed, skipped and suspended entries do too.
bool TMemData::UpdatesPending() {
  for (TCacheItem* e = FirstCacheItem; e; e = e->Next)
    if (e->Item->UpdateResult != urApplied) return true;
  return false;
}

bool TMemData::UpdatesOrDeletesPending() {
  for (TCacheItem* e = FirstCacheItem; e; e = e->Next)
    if ((e->Item->Status == isUpdated || e->Item->Status == isDeleted) && e->Item->UpdateResult != urApplied)
      return true;
  return false;
}

// Appends at the tail, so ApplyUpdates meets the entries in the order they were added.
void TMemData::AddCacheItem(TCacheItem* entry) {
  entry->Next = nullptr;
  if (LastCacheItem)
    LastCacheItem->Next = entry;
  else
    FirstCacheItem = entry;
  LastCacheItem = entry;
}

// Writes prev only on a match, and sets it to nullptr when the match is the first entry. Callers
// unlink through it without a second walk.
TCacheItem* TMemData::FindCacheItem(PItemHeader item, TCacheItem** prev) const {
  TCacheItem* p = nullptr;
  for (TCacheItem* e = FirstCacheItem; e; p = e, e = e->Next) {
    if (e->Item == item) {
      if (prev) *prev = p;
      return e;
    }
  }
  return nullptr;
}

void TMemData::RemoveCacheItem(PItemHeader item) {
  TCacheItem* prev = nullptr;
  TCacheItem* e = FindCacheItem(item, &prev);
  if (!e) return;
  if (prev)
    prev->Next = e->Next;
  else
    FirstCacheItem = e->Next;
  if (LastCacheItem == e) LastCacheItem = prev;
  FreeCacheItem(e);
}

// The entry must already be out of the list. The item it points at is left alone; only the saved
// rollback copy is released with it.
void TMemData::FreeCacheItem(TCacheItem* entry) {
  if (entry->SavedRollback) {
    ReleaseItem(entry->SavedRollback);
    entry->SavedRollback = nullptr;
  }
  delete entry;
}

void TMemData::PutRecordAsUnmodified(void* recBuf) {
  KW_ASSERT(CurrentItem != nullptr, "MemData");
  RemoveCacheItem(CurrentItem);
  CurrentItem->Status = isUnmodified;
  CurrentItem->UpdateResult = urNone;
  PutRecord(recBuf);
}

// Gives a finished batch one common result. If A and B were suspended and C then returns
// urApplied, all three become urApplied. While the action is urSuspended only the entry itself is
// marked, as the batch is still open.
void TMemData::SetBatchResults(TCacheItem* batchFirst, TCacheItem* entry, TUpdateRecAction action) {
  if (action != urSuspended)
    for (TCacheItem* e = batchFirst; e && e != entry; e = e->Next) e->Item->UpdateResult = action;
  entry->Item->UpdateResult = action;
}

// Runs the apply handler over the entries not yet applied, in list order. Bits 1, 2 and 4 of kinds
// select updates, inserts and deletes. A suspended entry opens a batch that the next entry with
// another result closes, with urRetry running the batch again.
void TMemData::ApplyUpdates(TUpdateRecKinds kinds) {
  if (!CachedUpdates) return;
  PItemHeader saved = CurrentItem;
  InCacheProcessing = true;
  TCacheItem* prev = nullptr;
  TCacheItem* batchFirst = nullptr;
  TCacheItem* batchPrev = nullptr;
  TCacheItem* entry = FirstCacheItem;
  bool moved = false;
  PItemHeader reached = nullptr;
  try {
    while (entry) {
      if (entry->Item->UpdateResult == urApplied) {
        prev = entry;
        entry = entry->Next;
        continue;
      }
      TCacheItem* nextEntry = entry->Next;
      PItemHeader item = entry->Item;
      reached = item;
      // Makes GetUpdateStatus and GetUpdateResult answer for this item while the handler runs.
      CurrentItem = item;
      // Starts as failure, so an entry whose handler throws before setting a result, or whose kind
      // is not selected, is recorded as urFail and stays pending.
      TUpdateRecAction action = urFail;
      // Tells the handler whether a later entry has the same status. For the order updated,
      // appended, updated, the values are false, true, true.
      bool lastOfKind = true;
      for (TCacheItem* e = entry->Next; e; e = e->Next)
        if (e->Item->Status == item->Status) {
          lastOfKind = false;
          break;
        }
      std::exception_ptr failure;
      try {
        switch (item->Status) {
          case isUpdated:
            if (kinds & 1) {
              BlockManager->GetRecord(item, NewCacheRecBuf);
              BlockManager->GetRecord(item->Rollback, OldCacheRecBuf);
              DoApplyRecord(ukUpdate, action, lastOfKind);
              if (action != urSkip) {
                // Compared before PutRecord overwrites the item, because the old sort key is gone
                // afterwards.
                int32_t direction =
                    SortColumns->Count() > 0 ? CompareRecords(NewCacheRecBuf, ItemRecord(item)) : 0;
                BlockManager->PutRecord(item, NewCacheRecBuf);
                // Keeps the rollback values from before the first apply, so RestoreUpdates can
                // bring them back. A later apply of the same entry finds the copy present and
                // leaves it. The copy takes its own references before the rollback record gives up
                // its own just below.
                if (!entry->SavedRollback) {
                  PItemHeader copy = nullptr;
                  BlockManager->AllocItem(copy);
                  InitItem(copy);
                  BlockManager->CopyRecord(item->Rollback, copy);
                  AddRefComplexFields(ItemRecord(copy));
                  entry->SavedRollback = copy;
                }
                FreeComplexFields(ItemRecord(item->Rollback), true);
                // The rollback record now holds the values just applied, so a further apply passes
                // these as the old record.
                BlockManager->CopyRecord(item, item->Rollback);
                AddRefComplexFields(ItemRecord(item->Rollback));
                if (direction != 0) {
                  MoveToSortedPosition(direction);
                  moved = true;
                }
              }
            }
            break;
          case isAppended:
            if (kinds & 2) {
              BlockManager->GetRecord(item, NewCacheRecBuf);
              // An inserted record has no earlier version, so both buffers start out equal.
              BlockManager->GetRecord(item, OldCacheRecBuf);
              DoApplyRecord(ukInsert, action, lastOfKind);
              int32_t direction = SortColumns->Count() > 0 ? CompareRecords(NewCacheRecBuf, ItemRecord(item)) : 0;
              BlockManager->PutRecord(item, NewCacheRecBuf);
              if (direction != 0) {
                MoveToSortedPosition(direction);
                moved = true;
              }
            }
            break;
          case isDeleted:
            if (kinds & 4) {
              BlockManager->GetRecord(item, NewCacheRecBuf);
              BlockManager->GetRecord(item, OldCacheRecBuf);
              DoApplyRecord(ukDelete, action, lastOfKind);
            }
            break;
          default: KW_ASSERT(false, "MemData");
        }
      } catch (...) {
        // Held back so that the result can be stored on the entry, and on its batch, before the
        // exception goes on.
        failure = std::current_exception();
      }
      // The handler may have taken this entry out of the list.
      const bool removed = prev ? prev->Next != entry : FirstCacheItem != entry;
      // The entry may already be deleted, so it is not touched again; the walk resumes with
      // whatever now follows prev.
      if (removed) {
        if (failure) std::rethrow_exception(failure);
        if (!FirstCacheItem) break;
        entry = prev ? prev->Next : FirstCacheItem;
        continue;
      }
      SetBatchResults(batchFirst, entry, action);
      if (failure) std::rethrow_exception(failure);
      if (action == urRetry) {
        // Goes back to the start of the batch. Its entries were just marked urRetry, not
        // urApplied, so the test at the top of the loop does not skip them.
        if (batchFirst) {
          entry = batchFirst;
          prev = batchPrev;
        }
        continue;  // the same entry (or the batch) again
      }
      if (action == urSuspended) {
        if (!batchFirst) {
          batchFirst = entry;
          batchPrev = prev;
        }
      } else {
        batchFirst = nullptr;
      }
      prev = entry;
      entry = nextEntry;
    }
    if (OnUpdatesApplied) OnUpdatesApplied();
  } catch (...) {
    InCacheProcessing = false;
    // After a failure the cursor stays on the item being applied if that item still exists;
    // otherwise it returns to the earlier position if that is still live.
    if (reached && FirstCacheItem && BlockManager->IsLiveItem(reached))
      CurrentItem = reached;
    else if (!saved || BlockManager->IsLiveItem(saved))
      CurrentItem = saved;
    throw;
  }
  InCacheProcessing = false;
  if (!saved || BlockManager->IsLiveItem(saved)) CurrentItem = saved;
  // Record numbers are rebuilt once, after all the moves.
  if (moved) RenumberItems(nullptr, roFull);
  DoAfterApply();
}

// Makes applied changes final and keeps the rest. With A applied, B failed and C applied, B
// remains as both first and last entry. An exception from ApplyUpdates leaves before anything is
// committed.
void TMemData::CommitUpdates() {
  if (UpdatesPending()) ApplyUpdates(ukAllKinds);
  InCacheProcessing = true;
  try {
    TCacheItem* keptLast = nullptr;
    TCacheItem* e = FirstCacheItem;
    // The list is rebuilt from the entries that stay, in their old order.
    FirstCacheItem = nullptr;
    while (e) {
      TCacheItem* next = e->Next;
      if (e->Item->UpdateResult != urApplied) {
        e->Next = nullptr;
        if (keptLast)
          keptLast->Next = e;
        else
          FirstCacheItem = e;
        keptLast = e;
      } else {
        PItemHeader item = e->Item;
        if (item->Rollback) {
          ReleaseItem(item->Rollback);
          item->Rollback = nullptr;
        }
        if (item->Status == isDeleted) {
          // A deleted item has stayed in memory until now so that it could be reverted; this is
          // where it really goes.
          DeleteItem(item);
        } else {
          item->Status = isUnmodified;
          item->UpdateResult = urNone;
        }
        FreeCacheItem(e);
      }
      e = next;
    }
    LastCacheItem = keptLast;
  } catch (...) {
    InCacheProcessing = false;
    throw;
  }
  InCacheProcessing = false;
}

// Puts the rollback record's values back into the item and frees the rollback item. Does nothing
// when there is none.
void TMemData::RevertItemValues(PItemHeader item) {
  PItemHeader rb = item->Rollback;
  if (!rb) return;
  if (HasBlobFields) {
    for (const auto& f : *Fields) {
      if (!f->IsBlob || f->HasParent() || f->Kind == fdkCalculated) continue;
      void* itSlot = static_cast<uint8_t*>(ItemRecord(item)) + f->Offset;
      void* rbSlot = static_cast<uint8_t*>(ItemRecord(rb)) + f->Offset;
      auto* cur = dynamic_cast<TBlob*>(GetObjectRef(itSlot));
      auto* old = dynamic_cast<TBlob*>(GetObjectRef(rbSlot));
      if (!cur || !old || cur == old) continue;
      // The item keeps its blob object, holding the old contents again.
      cur->SetData(old->GetData());
      cur->Commit();
      // The rollback slot takes over the item's blob object with a reference of its own.
      // FreeComplexFields below then drops the item's reference, and the copied bytes bring the
      // other one back: the count goes up by one and down by one, and the object survives.
      cur->AddRef();
      SetObjectRef(rbSlot, cur);
      old->Release();
    }
  }
  int32_t direction = SortColumns->Count() > 0 ? CompareRecords(ItemRecord(rb), ItemRecord(item)) : 0;
  FreeComplexFields(ItemRecord(item), true);
  BlockManager->CopyRecord(rb, item);
  // The references moved to the item with the bytes, so the rollback item is freed without
  // releasing its fields.
  BlockManager->FreeItem(rb);
  item->Rollback = nullptr;
  if (SortColumns->Count() > 0) MoveToSortedPosition(direction);
}

// Undoes one change according to the item's status. An appended item no longer exists afterwards,
// so callers must not use it again. Resetting FilterState has the filter look at the restored
// values afresh.
void TMemData::RevertItem(PItemHeader item) {
  switch (item->Status) {
    case isUnmodified:
      item->UpdateResult = urNone;
      item->FilterState = fsNotChecked;
      break;
    case isUpdated:
      RevertItemValues(item);
      item->Status = isUnmodified;
      item->UpdateResult = urNone;
      item->FilterState = fsNotChecked;
      break;
    case isAppended:
      DeleteItem(item);
      --RecordCount;
      break;
    case isDeleted:
      item->Status = isUnmodified;
      item->UpdateResult = urNone;
      item->FilterState = fsNotChecked;
      ++RecordCount;
      break;
  }
  DoRecordReverted();
}

void TMemData::RevertRecord() {
  TCacheItem* prev = nullptr;
  TCacheItem* e = FindCacheItem(CurrentItem, &prev);
  if (!e) return;
  if (prev)
    prev->Next = e->Next;
  else
    FirstCacheItem = e->Next;
  if (LastCacheItem == e) LastCacheItem = prev;
  // The entry is unlinked first, so the list no longer refers to an item that RevertItem may
  // delete or to an entry about to be freed.
  RevertItem(e->Item);
  FreeCacheItem(e);
}

// Takes entries off the head one by one, so the list stays consistent while RevertItem sends its
// notifications. With an empty list not even DoBeforeCancel is called.
void TMemData::CancelUpdates() {
  if (!FirstCacheItem) return;
  DoBeforeCancel();
  while (FirstCacheItem) {
    TCacheItem* e = FirstCacheItem;
    FirstCacheItem = e->Next;
    if (!FirstCacheItem) LastCacheItem = nullptr;
    RevertItem(e->Item);
    FreeCacheItem(e);
  }
  LastCacheItem = nullptr;
  RenumberItems(nullptr, roFull);
}

// Makes applied but uncommitted entries pending again. The saved copy's bytes and references move
// into the rollback record, which is why its old fields are released first and the copy is then
// freed with FreeItem. The item's current values are not changed.
void TMemData::RestoreUpdates() {
  if (!CachedUpdates) return;
  for (TCacheItem* e = FirstCacheItem; e; e = e->Next) {
    if (e->SavedRollback) {
      PItemHeader rb = e->Item->Rollback;
      FreeComplexFields(ItemRecord(rb), true);
      BlockManager->CopyRecord(e->SavedRollback, rb);
      BlockManager->FreeItem(e->SavedRollback);
      e->SavedRollback = nullptr;
    }
    e->Item->UpdateResult = urNone;
  }
}

}  // namespace kw
