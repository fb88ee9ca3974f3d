/*
 * Executes a command and keeps its rows as a linked list of items stored in blocks. InternalOpenEx
 * executes, describes the fields if needed and fetches one block or the whole result. Fetch checks
 * the cursor state and calls FetchBlock, which a derived class must supply; AddFetchedBlock links
 * and numbers the rows of a filled block. GetNextRecord and GetPriorRecord call Fetch when they
 * run off the list. The command, table list and mapping rules are created together on first use,
 * so reach them through GetCommand, GetTablesInfo and GetMapRules.
 */
#include "dataaccess/KwRecordSet.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "base/KwFormatSettings.h"
#include "conversion/KwDataTypeMap.Rules.h"
#include "conversion/KwTimeStamp.h"
#include "dataaccess/KwAccessConsts.h"
#include "dataaccess/KwConnection.h"
#include "dataaccess/KwPropCodes.h"
#include "dataaccess/KwTransaction.h"
#include "memdata/MemData.Filter.h"

namespace kw {

TRecordSetClass KwRecordSetClass() { return TDataRecordSetClass(); }

TKwRecordSet::TKwRecordSet() = default;

TKwRecordSet::~TKwRecordSet() {
  // An exception leaving a destructor would end the program, so a failed Close is dropped and the
  // release goes on.
  try {
    Close();
  } catch (...) {
  }
  FreeFetchBuffer();
  command_.reset();
  SetCommand(nullptr);
  tablesInfo_.reset();
  DestroyStore();
  mapRules_.reset();
}

std::unique_ptr<TFieldDesc> TKwRecordSet::NewFieldDesc() const {
  return std::make_unique<TKwFieldDesc>(GetRecordSetClass());
}

void TKwRecordSet::EnsureCommand() {
  // The flag stops endless recursion if CreateCommand calls back into GetCommand, which returns
  // null during that time.
  if (command_ || creatingCommand_) return;
  creatingCommand_ = true;
  try {
    command_ = CreateCommand();
  } catch (...) {
    // Reset on failure as well, so a later call can try to create the command again.
    creatingCommand_ = false;
    throw;
  }
  creatingCommand_ = false;
  SetCommand(command_.get());
  tablesInfo_ = std::make_unique<TKwTablesInfo>(command_->GetTableInfoClass());
  mapRules_ = command_->NewMapRules();
}

TKwCommand* TKwRecordSet::GetCommand() {
  EnsureCommand();
  return command_.get();
}

// The next GetCommand then creates a new command, and with it a new table list and new mapping
// rules.
std::unique_ptr<TKwCommand> TKwRecordSet::DetachCommand() { return std::move(command_); }

TKwMapRules* TKwRecordSet::GetMapRules() {
  EnsureCommand();
  return mapRules_.get();
}

TKwTablesInfo* TKwRecordSet::GetTablesInfo() {
  EnsureCommand();
  return tablesInfo_.get();
}

void TKwRecordSet::SetCommand(TKwCommand*) {}

bool TKwRecordSet::IsCursorCommand() { return GetCommand()->CommandType == ctCursor; }

// The buffer is released with std::free, so it must be allocated by the malloc family.
void TKwRecordSet::FreeFetchBuffer() {
  if (FetchBuffer) std::free(FetchBuffer);
  FetchBuffer = nullptr;
  FetchBufferSize = 0;
}

bool TKwRecordSet::FetchBlock(bool) { AbstractMethodAssertion(kAccessUnit, __LINE__); }

// Unfiltered rows are simply added to RecordCount on a forward fetch. Under a filter the rows are
// renumbered instead, because count includes rows the filter may omit.
void TKwRecordSet::AfterFetchRows(PBlockHeader block, int32_t count, bool fetchBack) {
  if (count <= 0) return;
  if (IsFiltered()) {
    PItemHeader first = BlockManager->ItemAt(block, fetchBack ? count - 1 : 0);
    RenumberFrom(fetchBack ? LastItem : first, false, fetchBack);
  } else if (!fetchBack) {
    RecordCount += count;
  }
}

void TKwRecordSet::DoBeforeFetch(bool& cancel) {
  if (OnBeforeFetch) OnBeforeFetch(cancel);
}

void TKwRecordSet::DoAfterFetch() {
  if (OnAfterFetch) OnAfterFetch();
}

void TKwRecordSet::InternalUnprepareAll() {
  InternalUnprepare();
  Prepared = false;
}

void TKwRecordSet::ExecCommand(int32_t iters, int32_t offset) {
  TKwCommand* c = GetCommand();
  bool ok = false;
  try {
    // An array in the first parameter is enough to choose the batch path: iters 1 and offset 0
    // with a ValueCount of 5 still go to ExecuteBatch. Later parameters are not looked at.
    if (iters != 1 || offset != 0 || (c->Params.Count() > 0 && c->Params.Items(0)->GetValueCount() > 1)) {
      c->ExecuteBatch(iters, offset);
    } else {
      c->BatchIters = 1;
      c->BatchOffset = 0;
      c->Execute();
    }
    ok = true;
  } catch (...) {
    if (OnAfterExecute) OnAfterExecute(this, false);
    throw;
  }
  FetchCanceled = false;
  // The success call stands outside the try block, so an exception from the handler does not call
  // it a second time with false.
  if (ok && OnAfterExecute) OnAfterExecute(this, true);
}

void TKwRecordSet::ExecuteAndFetch(bool reexecute) {
  ExecCommand();
  if (!reexecute || NeedDescribeFields()) {
    if (NeedDescribeFields()) InitFields();
  }
  // A unidirectional set starts its list anew with each block, so fetching everything would leave
  // just the last block reachable.
  if (FetchAllOption && !UniDirectional)
    FetchAll();
  else
    Fetch(false);
}

void TKwRecordSet::FetchAll() {
  // The loop also ends when OnBeforeFetch cancels, so rows may still be waiting on the server
  // afterwards.
  while (Fetch(false)) {
  }
}

void TKwRecordSet::SetConnection(TKwConnection* value) { GetCommand()->SetConnection(value); }
void TKwRecordSet::SetTransaction(TKwTransaction* value) { GetCommand()->SetTransaction(value); }
void TKwRecordSet::SetSQL(const std::string& value) { GetCommand()->SetSQL(value); }

bool TKwRecordSet::SetProp(int32_t prop, const Variant& value) {
  switch (prop) {
    case prUniDirectional:
      UniDirectional = VarToBoolean(value);
      // One-way reading and fetching everything exclude each other; prFetchAll applies the same
      // rule when it is set later.
      if (UniDirectional) FetchAllOption = false;
      return true;
    case prFetchRows: {
      const int32_t v = VarToInt32(value);
      if (v != FetchRows) {
        // Dropped so that the next fetch does not reuse a buffer made for the old row count.
        FreeFetchBuffer();
        FetchRows = v;
      }
      return true;
    }
    case prFetchAll:
      // While locked, the new value is ignored, yet the call still reports success.
      if (!LockFetchAll) FetchAllOption = VarToBoolean(value) && !UniDirectional;
      return true;
    case prOption14:
      Option14 = VarToBoolean(value);
      return true;
    case prOption15:
      Option15 = VarToBoolean(value);
      return true;
    case prIndexFieldNames:
      // The check throws for a unidirectional set before the names change; an empty list passes,
      // so sorting can be cleared.
      if (!VarToStr(value).empty()) CheckIndexFieldNames();
      SetIndexFieldNames(VarToStr(value));
      return true;
    case prOption30:
      Option30 = VarToBoolean(value);
      return true;
    case prLockFetchAll:
      LockFetchAll = VarToBoolean(value);
      return true;
    case prOption37:
      Option37 = VarToBoolean(value);
      return true;
    case prDefaultValues:
      Option38 = VarToBoolean(value);
      return true;
    case prFieldOrigins:
      FieldOrigins = static_cast<TFieldOrigins>(static_cast<uint8_t>(VarToInt32(value)));
      return true;
    case prIgnored41:
      return true;
    case prEncryptedFields:
      EncryptedFieldsText = VarToStr(value);
      return true;
    case prOption81:
      Option81 = VarToBoolean(value);
      return true;
    case prReadOnlyOtherTables:
      Option82 = VarToBoolean(value);
      return true;
    case prKeyFields:
      KeyFields = VarToStr(value);
      // The data field caches stay, because KeyFields plays no part in choosing data fields.
      ClearKeyCaches();
      return true;
    case prUpdatingTable:
      UpdatingTable = VarToStr(value);
      // Key fields, data fields and the identity field all depend on the updating table, so they
      // are dropped before the new name is resolved. If ResolveUpdatingTable throws on an unknown
      // name, the set is left with index -1 and no identity field.
      ClearAllCaches();
      UpdatingTableIndex = -1;
      IdentityField = nullptr;
      IdentityNotKey = false;
      if (Active) {
        ResolveUpdatingTable();
        FindIdentityField();
      }
      return true;
    case prSmartFetchText:
      SmartFetchText = VarToStr(value);
      return true;
    case prSmartFetch:
      SmartFetchSwitch = VarToBoolean(value);
      return true;
    case prTrackChangedFields:
      TrackChangedFields = VarToBoolean(value);
      return true;
    default:
      KW_UNKNOWN_PROP(prop);
  }
}

bool TKwRecordSet::GetProp(int32_t prop, Variant& value) {
  switch (prop) {
    case prFetchAll:
      value = Variant(FetchAllOption);
      return true;
    case prOption30:
      value = Variant(Option30);
      return true;
    case prOption37:
      value = Variant(Option37);
      return true;
    case prDefaultValues:
      value = Variant(Option38);
      return true;
    case prFieldOrigins:
      value = Variant(static_cast<int32_t>(FieldOrigins));
      return true;
    case prOption81:
      value = Variant(Option81);
      return true;
    case prReadOnlyOtherTables:
      value = Variant(Option82);
      return true;
    case prKeyFields:
      value = Variant(KeyFields);
      return true;
    case prTrackChangedFields:
      value = Variant(TrackChangedFields);
      return true;
    default:
      KW_UNKNOWN_PROP(prop);
  }
}

// ---------------------------------------------------------------- store overrides

void TKwRecordSet::SetTrimFixedChar(bool value) {
  TMemData::SetTrimFixedChar(value);
  // The command holds its own copy of the flag, so both must change together.
  GetCommand()->TrimFixedChar = value;
}

// Lays out a record as field values, indicators, changed-field bits and a filler to an even size.
// With DataSize at 5, a wide string with a length word gets one pad byte, DataOffset 6 and Offset
// 8, so its text starts on an even offset. Calculated and nested fields take no room of their own.
void TKwRecordSet::InitRecordSize() {
  DataSize = 0;
  for (int32_t i = 0; i < Fields->Count(); ++i) {
    TFieldDesc* f = Fields->Items(i);
    if (f->Kind == fdkCalculated || f->HasParent()) continue;
    int32_t pad = 0;
    if (f->DataType() == dtWideString && (DataSize & 1)) pad = 1;
    f->DataOffset = DataSize + pad;
    f->Offset = f->HasValueLen ? f->DataOffset + 2 : f->DataOffset;
    DataSize += f->Size + pad;
  }
  RecordSize = DataSize + GetIndicatorsSize();
  ChangedFieldsOffset = RecordSize;
  // One bit per field, rounded up to bytes: 8 fields take 1 byte and 9 take 2. InitRecord repeats
  // this formula and must change with it.
  if (TrackChangedFields && Fields->Count() > 0) RecordSize += (Fields->Count() - 1) / 8 + 1;
  if (RecordSize & 1) ++RecordSize;
}

void TKwRecordSet::Prepare() {
  if (Prepared) return;
  TMemData::Prepare();
  // Fields are described early just for a cursor command, unless DescribeAtOpen postpones it. A
  // failure unprepares, so the next Prepare starts over.
  if (!DescribeAtOpen && IsCursorCommand()) {
    try {
      InitFields();
      Prepared = true;
    } catch (...) {
      Prepared = false;
      InternalUnprepare();
      throw;
    }
  }
}

void TKwRecordSet::Unprepare() {
  try {
    TMemData::Unprepare();
  } catch (...) {
    // The table list is emptied on both paths, so a failed unprepare does not leave tables of the
    // old statement behind.
    GetTablesInfo()->Clear();
    throw;
  }
  GetTablesInfo()->Clear();
}

void TKwRecordSet::Reopen() {
  if (IsAttached()) return;
  TKwCommand* c = GetCommand();
  // Stepping back to csPrepared lets the command execute again without a new prepare. Old rows are
  // freed before the new execution fills the list.
  if (c->GetCursorState() > csPrepared) c->SetCursorState(csPrepared);
  FreeData();
  InitData();
  InternalOpenEx(true);
  if (IsFiltered()) Refilter();
}

bool TKwRecordSet::NeedAddCR() {
  TKwConnection* c = GetCommand()->GetConnection();
  return c ? c->ConvertEOL : false;
}

void TKwRecordSet::InternalOpenEx(bool reexecute) {
  FetchCanceled = false;
  AllFetched = false;
  EOF_ = false;
  try {
    ExecuteAndFetch(reexecute);
  } catch (...) {
    if (!Prepared) InternalUnprepare();
    TKwCommand* c = GetCommand();
    // After a failed open the cursor falls back to the state that matches Prepared, so a prepared
    // command can be opened again and others start from csInactive.
    if (c->GetCursorState() >= csExecuted) c->SetCursorState(Prepared ? csPrepared : csInactive);
    throw;
  }
}

void TKwRecordSet::InternalClose() {
  AllFetched = false;
  FreeFetchBuffer();
}

bool TKwRecordSet::GetChanged(TFieldDesc* field, void* recBuf) {
  if (!TrackChangedFields || !recBuf || field->FieldNo == 0) return false;
  // FieldNo counts from 1, and 0 marks a field without a bit. FieldNo 10 gives n = 9, which is bit
  // 1 of byte 1; SetChanged uses the same mapping.
  const int32_t n = field->FieldNo - 1;
  const uint8_t* bits = static_cast<uint8_t*>(recBuf) + ChangedFieldsOffset;
  return (bits[n / 8] >> (n % 8)) & 1;
}

void TKwRecordSet::SetChanged(TFieldDesc* field, void* recBuf, bool value) {
  if (!TrackChangedFields || !recBuf || field->FieldNo == 0) return;
  const int32_t n = field->FieldNo - 1;
  uint8_t* bits = static_cast<uint8_t*>(recBuf) + ChangedFieldsOffset;
  if (value)
    bits[n / 8] = static_cast<uint8_t>(bits[n / 8] | (1u << (n % 8)));
  else
    bits[n / 8] = static_cast<uint8_t>(bits[n / 8] & ~(1u << (n % 8)));
}

void TKwRecordSet::InitRecord(void* recBuf) {
  TMemData::InitRecord(recBuf);
  if (TrackChangedFields && Fields->Count() > 0)
    std::memset(static_cast<uint8_t*>(recBuf) + ChangedFieldsOffset, 0,
                static_cast<size_t>((Fields->Count() - 1) / 8 + 1));
}

// Moves to the next row that passes the filters, fetching as needed. EOF_ is set when a fetch
// brings nothing more, and the record is copied out just when recBuf is given.
void TKwRecordSet::GetNextRecord(void* recBuf) {
  if (EOF_) return;
  if (!FirstItem) {
    if (!Fetch(false)) {
      EOF_ = true;
      CurrentItem = nullptr;
      return;
    }
    CurrentItem = FirstItem;
  } else {
    CurrentItem = CurrentItem ? CurrentItem->Next : FirstItem;
  }
  // Nothing filters (the common case): an item not yet checked stays, and
  // is marked so here without the full verdict.
  const bool unfiltered =
      !NoFilterCache && !CachedUpdates && !FilterFunc && !FilterFunc2 && !FinalFilterFunc && (!Filter || !Filter->Root);
  for (;;) {
    while (!CurrentItem) {
      // Remembered before the fetch, which may replace the list; the new rows are then found
      // behind this item or, failing that, at FirstItem.
      PItemHeader last = LastItem;
      if (!Fetch(false)) {
        EOF_ = true;
        return;
      }
      if (UniDirectional || CanReuseFetchBlock()) {
        // The block before this one is gone or reused, so the ends are cut to keep navigation from
        // following links into it.
        FirstItem->Prev = nullptr;
        LastItem->Next = nullptr;
      }
      // The remembered last item may have left the list during the fetch (a
      // refilled block, a scrollable window that dropped it, its block freed):
      // only an item still live in a block has successors of its own.
      CurrentItem =
          (last && !UniDirectional && BlockManager->IsLiveItem(last) && last->Next) ? last->Next : FirstItem;
    }
    if (unfiltered && CurrentItem->FilterState == fsNotChecked) {
      CurrentItem->FilterState = fsNotOmitted;
      break;
    }
    // Omitted rows are stepped over, and running past the end of the block returns to the fetch
    // loop above.
    if (!ItemIsFilteredOut(CurrentItem)) break;
    CurrentItem = CurrentItem->Next;
  }
  BOF_ = false;
  EOF_ = false;
  if (recBuf) GetRecord(recBuf);
}

// Shortcut for an unfiltered step to a row already in the list; it neither fetches nor copies the
// record. Null means that nothing was moved and the caller must use GetNextRecord.
PItemHeader TKwRecordSet::StepToListedNext() {
  if (EOF_ || !FirstItem || !CurrentItem) return nullptr;
  PItemHeader item = CurrentItem->Next;
  if (!item || item->FilterState != fsNotChecked || NoFilterCache || CachedUpdates || FilterFunc || FilterFunc2 ||
      FinalFilterFunc || (Filter && Filter->Root))
    return nullptr;
  item->FilterState = fsNotOmitted;
  CurrentItem = item;
  BOF_ = false;
  return item;
}

void TKwRecordSet::GetPriorRecord(void* recBuf) {
  if (UniDirectional) {
    BOF_ = true;
    CurrentItem = nullptr;
    return;
  }
  // If fetch blocks are not reused, the base class's walk back through the list is used, without a
  // backward fetch here.
  if (!CanReuseFetchBlock()) {
    TMemData::GetPriorRecord(recBuf);
    return;
  }
  if (BOF_) return;
  if (!LastItem) {
    if (!Fetch(true)) {
      BOF_ = true;
      return;
    }
    CurrentItem = LastItem;
  } else {
    CurrentItem = CurrentItem ? CurrentItem->Prev : LastItem;
  }
  for (;;) {
    while (!CurrentItem) {
      PItemHeader first = FirstItem;
      if (!Fetch(true)) {
        BOF_ = true;
        return;
      }
      FirstItem->Prev = nullptr;
      LastItem->Next = nullptr;
      // The old first item counts just while it is still in use and has gained a predecessor;
      // otherwise the walk goes on from the end of the new list.
      CurrentItem = (first && first->Marker == kItemUsed && first->Prev) ? first->Prev : LastItem;
    }
    if (!ItemIsFilteredOut(CurrentItem)) break;
    CurrentItem = CurrentItem->Prev;
  }
  BOF_ = false;
  EOF_ = false;
  if (recBuf) GetRecord(recBuf);
}

void TKwRecordSet::DeleteRecord() {
  if (!UniDirectional) {
    TMemData::DeleteRecord();
    return;
  }
  DoDeleteRecord();
  if (!CurrentItem) return;
  const int32_t n = CurrentItem->RecNo;
  if (CurrentItem->Next) {
    RemoveCurrentItem();
    // A sole remaining row takes over the deleted number: with row 7 deleted, its successor
    // becomes row 7.
    if (CurrentItem && !CurrentItem->Prev && !CurrentItem->Next) CurrentItem->RecNo = n;
    return;
  }
  // The last row held: the next block takes the list over, numbered on from
  // the row before the deleted one.
  PItemHeader item = CurrentItem;
  // Asked before the fetch, which may overwrite this item with a new row.
  const bool visible = !ItemIsFilteredOut(item);
  // AddFetchedBlock numbers on from the last item. Deleting row 7 sets 6 here, so the first row of
  // the next block becomes 7 again.
  item->RecNo = n - 1;
  bool fetched = false;
  try {
    fetched = Fetch(false);
  } catch (...) {
    item->RecNo = n;
    throw;
  }
  if (fetched) {
    // The new rows have been counted by now, so the deleted one is taken off, unless the filter
    // had already left it out.
    if (visible) --RecordCount;
    CurrentItem = FirstItem;
  } else {
    // Nothing more came: the deleted row still leaves the list.
    item->RecNo = n;
    CurrentItem = item;
    RemoveCurrentItem();
  }
}

void TKwRecordSet::Refilter() {
  TMemData::Refilter();
  if (EOF_) {
    const TCursorState s = GetCommand()->GetCursorState();
    // EOF_ may date from a walk under the old filter. While the cursor can still deliver rows it
    // is cleared, so that navigation fetches again.
    if (!(s == csInactive || s >= csFetched)) EOF_ = false;
  }
}

void TKwRecordSet::CheckIndexFieldNames() {
  if (UniDirectional) throw Exception(SIndexFieldNamesUniDir);
}

void TKwRecordSet::InitSortColumn(TSortColumn& column) {
  TMemData::InitSortColumn(column);
  if (TKwConnection* c = GetCommand()->GetConnection()) column.SortType = static_cast<TSortType>(c->DefaultSortType);
}

void TKwRecordSet::SortItems() {
  // Without sort columns or a saved order to restore, the costly full fetch is avoided; a sort
  // needs the whole result in the list.
  if (SortColumns->Count() == 0 && !OrderSaved) return;
  FetchAll();
  TMemData::SortItems();
}

// ---------------------------------------------------------------- fetch

bool TKwRecordSet::Fetch(bool fetchBack) {
  // The lock is taken just when other sets are attached to this one. It is recursive so that the
  // same thread can enter Fetch again from within.
  std::unique_ptr<std::lock_guard<std::recursive_mutex>> guard;
  if (!AttachedList.empty()) {
    if (!AttachLock) AttachLock = std::make_unique<std::recursive_mutex>();
    guard = std::make_unique<std::lock_guard<std::recursive_mutex>>(*AttachLock);
  }
  // An attached set has its parent fetch for it, under the parent's lock, and does not touch its
  // own command.
  if (Parent) {
    std::unique_ptr<std::lock_guard<std::recursive_mutex>> parentGuard;
    if (!Parent->AttachedList.empty()) {
      if (!Parent->AttachLock) Parent->AttachLock = std::make_unique<std::recursive_mutex>();
      parentGuard = std::make_unique<std::lock_guard<std::recursive_mutex>>(*Parent->AttachLock);
    }
    auto* p = dynamic_cast<TMemData*>(Parent);
    return p ? p->Fetch(fetchBack) : false;
  }
  TKwCommand* c = GetCommand();
  bool result = false;
  const TCursorState state = c->GetCursorState();
  if (state != csInactive && state != csFetched) {
    bool cancel = false;
    DoBeforeFetch(cancel);
    // A canceled fetch returns false without calling DoAfterFetch and leaves BOF_ and EOF_ to the
    // caller.
    if (cancel) return false;
    try {
      result = FetchBlock(fetchBack);
    } catch (...) {
      // Marking the end in the direction of travel keeps navigation from repeating the failed
      // fetch at once.
      if (fetchBack)
        BOF_ = true;
      else
        EOF_ = true;
      DoAfterFetch();
      throw;
    }
    DoAfterFetch();
  }
  if (c->GetCursorState() == csFetched && UnprepareAfterFetchAll()) {
    // The command type is saved and put back, so it outlasts the unprepare that follows the last
    // row.
    const TCommandType kind = c->CommandType;
    InternalUnprepare();
    c->CommandType = kind;
    Prepared = false;
  }
  return result;
}

void TKwRecordSet::AddFetchedBlock(PBlockHeader block, int32_t count, bool fetchBack) {
  // Saved before the loop below, since a block refilled in place holds the old end items and they
  // are initialised again there.
  const int32_t firstNo = FirstItem ? FirstItem->RecNo : 0;
  const int32_t lastNo = LastItem ? LastItem->RecNo : 0;
  for (int32_t i = 0; i < count; ++i) {
    PItemHeader item = BlockManager->ItemAt(block, i);
    item->Block = block;
    item->Marker = kItemUsed;
    InitItem(item);
  }
  // The items past the rows are free (one run, not linked item by item),
  // then their values, if they hold any, go.
  const int32_t firstPast = std::max<int32_t>(count, 0);
  if (firstPast < block->ItemCount) {
    BlockManager->AddFreeRun(block, firstPast);
    if (HasComplexFields && ItemsPastRowsHoldValues())
      for (int32_t i = firstPast; i < block->ItemCount; ++i)
        FreeComplexFields(ItemRecord(BlockManager->ItemAt(block, i)), true);
  }
  block->UsedItems = static_cast<uint16_t>(count);
  if (count <= 0) {
    // A forward block that is not full means the end of the data: 40 rows in a block of 100 items
    // set AllFetched. A short backward block says nothing about the end.
    if (!fetchBack && block->ItemCount > count) AllFetched = true;
    return;
  }
  PItemHeader firstNew = BlockManager->ItemAt(block, 0);
  PItemHeader lastNew = BlockManager->ItemAt(block, count - 1);
  if (!fetchBack) {
    const bool restart = UniDirectional || !FirstItem;
    // Puts the old number back after the item was initialised again, so numbering runs on: after
    // row 10, three new rows become 11, 12 and 13. An empty list starts at 1.
    if (LastItem) LastItem->RecNo = lastNo;
    for (int32_t i = 0; i < count; ++i) {
      PItemHeader item = BlockManager->ItemAt(block, i);
      // In a refilled block the old last item can be the very item being linked; it must not
      // become its own predecessor.
      PItemHeader last = (LastItem == item) ? nullptr : LastItem;
      item->Prev = last;
      item->Next = nullptr;
      item->RecNo = last ? last->RecNo + 1 : (LastItem ? lastNo + 1 : 1);
      // The old last item may lie past the rows of a shorter refill and be free by now, so it gets
      // no link to the new row.
      if (last && last->Marker != kItemFree) last->Next = item;
      LastItem = item;
    }
    if (restart) FirstItem = firstNew;
  } else {
    // A block refilled in place holds the old last item: the new rows
    // replace the list's tail, so the last new row becomes the last item.
    if (LastItem && LastItem->Block == block) LastItem = nullptr;
    if (!LastItem) LastItem = lastNew;
    if (FirstItem) FirstItem->RecNo = firstNo;
    // Runs from the last row to the first, putting each in front of the list. Before a first row
    // numbered 21, ten rows become 20 down to 11; in an empty list the last row takes RecordCount.
    for (int32_t i = count - 1; i >= 0; --i) {
      PItemHeader item = BlockManager->ItemAt(block, i);
      PItemHeader first = (FirstItem == item) ? nullptr : FirstItem;
      item->Prev = nullptr;
      item->Next = first;
      if (first) first->Prev = item;
      item->RecNo = first ? first->RecNo - 1 : RecordCount;
      FirstItem = item;
    }
  }
  // The loops can leave links into rows that were replaced, so both ends are cut before the hook
  // and the renumbering walk the list.
  if (FirstItem) FirstItem->Prev = nullptr;
  if (LastItem) LastItem->Next = nullptr;
  ApplyRecordHook(firstNew, lastNew);
  AfterFetchRows(block, count, fetchBack);
  if (!fetchBack && block->ItemCount > count) AllFetched = true;
}

void TKwRecordSet::FreeBlockComplexFields(PBlockHeader block) {
  if (!HasComplexFields) return;
  // Runs to ItemCount and not UsedItems, so it also reaches items past the fetched rows.
  for (int32_t i = 0; i < block->ItemCount; ++i) FreeComplexFields(ItemRecord(BlockManager->ItemAt(block, i)), true);
}

}  // namespace kw
