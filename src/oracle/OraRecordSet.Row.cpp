// The Oracle record set's single-row fetch and the window it keeps over a
// scrollable cursor: one row per server call, defined straight into its
// own record (LONG values in pieces), positioned by absolute row numbers;
// the window holds rows WindowFirstRowNo + 1 .. WindowLastRowNo.
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "base/KwErrors.h"
#include "memdata/MemData.Blob.h"
#include "oracle/OraConnection.h"
#include "oracle/OraDataTypeMap.h"
#include "oracle/OraMessages.h"
#include "oracle/OraRecordSet.h"
#include "oracle/OraRecordSetMessages.h"
#include "oracle/OraValueFile.h"
#include "oracle/OraValueInterval.h"
#include "oracle/OraValueLob.h"
#include "oracle/OraValueNumber.h"
#include "oracle/OraValueTimeStamp.h"
#include "oracle/objects/OraObject.h"
#include "oracle/objects/OraRef.h"
#include "oracle/objects/OraXml.h"

namespace kw {

namespace {

// The OCI7 call style reports these two conditions with codes of its own. FetchRow and
// FetchRowPieces therefore choose either this pair or OCI_NEED_DATA and OCI_NO_DATA from the
// command's CallStyle before they compare a status.
constexpr sword kOCI7NeedData = -3130;
constexpr sword kOCI7NoData = 4;

// Goes through memcpy because a length word may lie at any offset in a record, where a direct
// 16-bit read could be misaligned.
uint16_t LoadUInt16(const void* p) {
  uint16_t v;
  std::memcpy(&v, p, 2);
  return v;
}
void StoreUInt16(void* p, uint16_t v) { std::memcpy(p, &v, 2); }
void StorePtr(void* p, const void* v) { std::memcpy(p, &v, sizeof v); }

bool IsAnsiCharSubType(uint16_t t) {
  return t == dtAnsiString || t == dtFixedAnsiChar || t == dtOraFixedNChar || t == dtOraNVarChar;
}
bool IsWideCharSubType(uint16_t t) {
  return t == dtWideString || t == dtFixedWideChar || t == dtOraFixedWideNChar || t == dtOraWideNVarChar;
}

// Holds the connection's lock for a scope, but only when ThreadSafety is set. The choice is made
// once in the constructor and kept as a null or non-null c_, so lock and unlock stay paired even
// if the flag changes meanwhile. Copying is barred because a copy would unlock a second time.
class TRowLock {
 public:
  explicit TRowLock(TOCIConnection* c) : c_(c && c->ThreadSafety ? c : nullptr) {
    if (c_) c_->Lock();
  }
  ~TRowLock() {
    if (c_) c_->Unlock();
  }
  TRowLock(const TRowLock&) = delete;
  TRowLock& operator=(const TRowLock&) = delete;

 private:
  TOCIConnection* c_;
};

// Frees a piece that may be linked into a blob or loose.
void FreeLoosePiece(PPieceHeader piece) {
  if (!piece) return;
  // A piece with an owner goes back through its blob, which can unlink it; a plain free would
  // leave the blob's chain pointing at released memory.
  if (piece->Owner)
    static_cast<TKwBlobData*>(piece->Owner)->FreePiece(piece);
  else
    std::free(piece);
}

}  // namespace

// ---------------------------------------------------------------- one row

void TOCIRecordSet::DefineRow(PItemHeader item) {
  // Points each top-level data column at its place in this one record. The targets are addresses
  // inside the record and its value objects, so this runs again for each new record, and only
  // after CreateComplexFields has filled the slots that GetObjectRef reads here.
  TOCICommand* c = OCICommand();
  TRowLock lock(connection_);
  auto* rec = static_cast<uint8_t*>(ItemRecord(item));
  // One length cell per field, found by field index. The vector gets its full size before the loop
  // hands out addresses of its cells; growing it later would move the storage the client library
  // is to write into. FinishRowValues reads the cells by the same index.
  rowLengths_.assign(static_cast<size_t>(Fields->Count()), 0);
  for (int32_t i = 0; i < Fields->Count(); ++i) {
    auto* f = static_cast<TOCIFieldDesc*>(Fields->Items(i));
    // Child fields arrive with their parent's value and have no column of their own.
    // FetchRowPieces and FinishRowValues apply this same test, and the three must agree, or a
    // field would be finished without having been defined.
    if (f->Kind != fdkData || f->HasParent() || f->ActualFieldNo <= 0) continue;
    TOraColumnDefine column;
    column.DataType = f->DataType();
    column.SubDataType = f->SubDataType();
    column.Length = f->Length;
    column.Size = (f->DataType() == dtVarBytes || f->DataType() == dtFixedBytes) ? f->Length : f->Size;
    column.Position = static_cast<uint32_t>(f->ActualFieldNo);
    column.National = f->National;
    if (const auto* type = dynamic_cast<const TOraType*>(f->ObjectType())) column.ObjectTypeDescriptor = type->TDO;
    auto* indicator = reinterpret_cast<sb2*>(IndicatorPtr(f, rec));
    // Zero means not NULL and -1 means NULL, so a word left over from earlier use must not survive
    // into this fetch.
    std::memset(indicator, 0, 2);
    // A LONG column gets no buffer here. Its data is asked for during the fetch, through the
    // piecewise define in OCI7 style or through LobPieceCallback otherwise.
    if (IsLongField(f)) {
      if (c->CallStyle == kCallStyleOCI73)
        c->DefinePiecewiseOCI7(column, this, indicator);
      else
        c->DefineDynamic(column, this, &LobPieceCallback, LongCharsetId(f, rec));
      f->DefineHandle = column.DefineHandle;
      continue;
    }
    const TDataTypeCode t = f->DataType();
    uint8_t* slot = rec + f->Offset;
    TSharedObject* obj = f->IsComplex ? GetObjectRef(slot) : nullptr;
    void* value = slot;
    ub2* length = f->HasValueLen ? reinterpret_cast<ub2*>(rec + f->DataOffset) : nullptr;
    switch (t) {
      case dtAnsiStringRef:
      case dtWideStringRef:
      case dtVarBytesRef: {
        // Strings get room for a terminator and raw bytes do not: a Length of 10 gives 11 bytes
        // for ANSI, 22 for wide and 10 for raw. The lower bound of 1 keeps a zero-length column
        // from asking for an empty buffer. FinishRowValues relies on the extra character when it
        // writes the terminator.
        const int32_t size = t == dtAnsiStringRef ? f->Length + 1 : t == dtWideStringRef ? 2 * (f->Length + 1)
                                                                                         : f->Length;
        void* buffer = StringHeap->NewBuf(std::max(size, 1));
        StorePtr(slot, buffer);
        StoreUInt16(rec + f->DataOffset, 0);
        value = buffer;
        break;
      }
      case dtMemo:
      case dtWideMemo: {
        auto* blob = static_cast<TBlob*>(obj);
        // The memo is fetched whole into a single piece. It is linked to the blob at once, so the
        // blob owns it if a later define throws. The returned length is a 16-bit value and cannot
        // go straight into Used; it lands in rowLengths_ and FinishRowValues carries it over.
        const int32_t size = t == dtMemo ? f->Length + 1 : 2 * f->Length + 2;
        PPieceHeader piece = TBlob::AllocPiece(size);
        std::memset(TKwBlobData::GetPieceData(piece), 0, static_cast<size_t>(size));
        piece->Used = 0;
        blob->AppendPiece(piece);
        value = TKwBlobData::GetPieceData(piece);
        length = &rowLengths_[static_cast<size_t>(i)];
        break;
      }
      case dtCursor: {
        auto* cursor = static_cast<TOraCursor*>(obj);
        cursor->State = csExecuted;
        value = cursor->GetOCIStmtPtr();
        break;
      }
      case dtOraBlobObj:
      case dtOraClobObj:
      case dtOraWideClobObj:
      case dtOraBFileObj:
      case dtOraCFileObj:
        value = static_cast<TOraLob*>(obj)->GetOCILobLocatorPtr();
        break;
      case dtOraTimeStampObj:
      case dtOraTimeStampTZObj:
      case dtOraTimeStampLTZObj:
        value = static_cast<TOraTimeStamp*>(obj)->GetOCIDateTimePtr();
        break;
      case dtOraIntervalYMObj:
      case dtOraIntervalDSObj:
        value = static_cast<TOraInterval*>(obj)->GetDescriptorSlot();
        break;
      case dtOraNumberObj:
        value = static_cast<TOraNumber*>(obj)->OCINumberPtr();
        break;
      case dtObject:
      case dtArray:
      case dtTable:
      case dtXML:
      case dtOraAnyDataObj:
        value = static_cast<TOraObject*>(obj)->GetInstancePtr();
        break;
      case dtReference:
        value = static_cast<TOraRef*>(obj)->GetOCIRefPtr();
        break;
      default:
        // Plain kinds are fetched straight into the slot. An object kind without a case above has
        // no known target and is refused, as its slot holds a pointer that a fetch must not
        // overwrite.
        if (f->IsObject) throw Exception(SDataTypeNotSupported);
        if (c->CallStyle == kCallStyleOCI73 && t == dtVarBytes) value = rec + f->DataOffset;
        break;
    }
    c->DefineField(column, value, indicator, length, 0, 0, 0);
    f->DefineHandle = column.DefineHandle;
  }
}

// Collects the LONG columns of one row after a fetch has answered that it needs data. Fields are
// walked in order, on the premise that the client library asks for the columns in that same order.
// The status comes in as the need-data code and goes out as the result of the last fetch call,
// which FetchRow then judges.
void TOCIRecordSet::FetchRowPieces(sword& status, void* record) {
  TOCICommand* c = OCICommand();
  const bool oci7 = c->CallStyle == kCallStyleOCI73;
  const sword needData = oci7 ? kOCI7NeedData : OCI_NEED_DATA;
  const sword noData = oci7 ? kOCI7NoData : OCI_NO_DATA;
  pieceScratch_.fill(0);
  bool nextIsFirst = false;
  for (const auto& owned : *Fields) {
    TFieldDesc* f = owned.get();
    if (f->Kind != fdkData || f->HasParent() || f->ActualFieldNo <= 0 || !IsLongField(f)) continue;
    if (status != needData) break;
    void* handle = nullptr;
    ub1 piece = 0, direction = 0;
    // The first column has to ask which define wants data. For a later one the question was
    // already answered when the previous column ended, so the handle is taken from pendingHandle_,
    // and the real piece registered below replaces the scratch cell.
    if (!nextIsFirst) {
      c->GetPieceInfo(handle, piece, direction);
      KW_ASSERT(piece == OCI_FIRST_PIECE || piece == OCI_ONE_PIECE, kOraRecordSetUnit);
    } else {
      handle = pendingHandle_;
      piece = OCI_FIRST_PIECE;
    }
    nextIsFirst = false;
    auto* blob = static_cast<TBlob*>(GetObjectRef(static_cast<uint8_t*>(record) + f->Offset));
    KW_ASSERT(blob != nullptr, kOraRecordSetUnit);
    for (;;) {
      PPieceHeader p = TBlob::AllocPiece(blob->GetPieceSize());
      // Carries the capacity into the call and the number of bytes delivered out of it. Until
      // AppendPiece the piece belongs to nobody else, hence the release when either call throws.
      ub4 length = static_cast<ub4>(p->Size);
      try {
        c->SetPieceInfo(handle, OCI_HTYPE_DEFINE, piece, TKwBlobData::GetPieceData(p), length);
        status = c->FetchPiece(OCI_FETCH_NEXT, 0);
      } catch (...) {
        FreeLoosePiece(p);
        throw;
      }
      if (length > 0) {
        p->Used = static_cast<int32_t>(std::min<ub4>(length, static_cast<ub4>(p->Size)));
        if (p->Used < p->Size) blob->CompressPiece(p);
        blob->AppendPiece(p);
      } else {
        FreeLoosePiece(p);
      }
      // Either code ends the whole row, not just this column, so both loops are left. Any further
      // LONG field then keeps a blob without pieces.
      if (status == OCI_SUCCESS || status == noData) return;
      if (oci7 && status != needData) KW_ASSERT(false, kOraRecordSetUnit);
      c->GetPieceInfo(handle, piece, direction);
      if (piece == OCI_FIRST_PIECE) {
        // The next column's first piece: it is given the scratch cell
        // until its own turn comes.
        ub4 four = 4;
        pendingHandle_ = handle;
        c->SetPieceInfo(handle, OCI_HTYPE_DEFINE, OCI_FIRST_PIECE, pieceScratch_.data(), four);
        nextIsFirst = true;
        break;
      }
      piece = OCI_NEXT_PIECE;
    }
  }
}

// Turns what the client library wrote into the form the record store expects: clipped lengths,
// terminators, blob sizes and adopted instances. It must run exactly once per row, because wide
// lengths are rewritten in characters; with a unit of 2, a fetched 20 becomes 10, and a second
// pass would make it 5.
void TOCIRecordSet::FinishRowValues(void* record) {
  auto* rec = static_cast<uint8_t*>(record);
  PPieceHeader scratch = nullptr;
  // Holds a reference to the scratch pointer rather than its value, so it frees whatever piece
  // FinishValueObject has left there by the end, also when a field throws.
  struct TScratch {
    PPieceHeader& piece;
    ~TScratch() {
      if (piece) FreeLoosePiece(piece);
    }
  } releaser{scratch};
  const int32_t wideUnit = WideLengthUnit();
  for (int32_t i = 0; i < Fields->Count(); ++i) {
    auto* f = static_cast<TOCIFieldDesc*>(Fields->Items(i));
    if (f->Kind != fdkData || f->HasParent() || f->ActualFieldNo <= 0) continue;
    const TDataTypeCode t = f->DataType();
    const int16_t ind = *IndicatorPtr(f, rec);
    uint8_t* slot = rec + f->Offset;
    const bool trim = f->Fixed && TrimFixedChar;
    switch (t) {
      case dtAnsiString:
      case dtAnsiStringRef: {
        char* text = t == dtAnsiString ? reinterpret_cast<char*>(slot) : static_cast<char*>(LoadPtrOf(slot));
        // The clip to Length keeps the terminator inside the buffer. Trimming then drops trailing
        // blanks and zero bytes: "AB" followed by two blanks comes in as 4 and is stored as 2. A
        // value of blanks alone becomes an empty string, yet its indicator still says not NULL.
        int32_t n = ind == -1 || !text ? 0 : std::min<int32_t>(LoadUInt16(rec + f->DataOffset), f->Length);
        if (trim && text)
          while (n > 0 && (text[n - 1] == ' ' || text[n - 1] == '\0')) --n;
        if (text) text[n] = 0;
        StoreUInt16(rec + f->DataOffset, static_cast<uint16_t>(n));
        break;
      }
      case dtWideString:
      case dtWideStringRef: {
        auto* text = t == dtWideString ? slot : static_cast<uint8_t*>(LoadPtrOf(slot));
        int32_t n = ind == -1 || !text ? 0 : std::min<int32_t>(LoadUInt16(rec + f->DataOffset) / wideUnit, f->Length);
        if (trim && text)
          while (n > 0) {
            const uint16_t ch = LoadUInt16(text + (n - 1) * 2);
            if (ch != u' ' && ch != 0) break;
            --n;
          }
        if (text) text[n * 2] = text[n * 2 + 1] = 0;
        StoreUInt16(rec + f->DataOffset, static_cast<uint16_t>(n));
        break;
      }
      case dtVarBytesRef:
        if (ind == -1) StoreUInt16(rec + f->DataOffset, 0);
        break;
      case dtBlob:
      case dtMemo:
      case dtWideMemo: {
        auto* blob = static_cast<TBlob*>(GetObjectRef(slot));
        if (!blob) break;
        PPieceHeader first = blob->FirstPiece();
        // With a character subtype the memo sits in the one piece DefineRow made, and its size is
        // in rowLengths_. An empty or NULL value gives that piece back, leaving a blob with no
        // pieces. Other memos and blobs already know their piece sizes and only have spare room
        // removed.
        if (t == dtMemo && IsAnsiCharSubType(f->SubDataType()) && first) {
          first->Used = ind == -1 ? 0 : std::min<int32_t>(rowLengths_[static_cast<size_t>(i)], first->Size);
          if (first->Used == 0) {
            blob->FreePiece(first);
          } else {
            blob->CompressPiece(first);
          }
        } else if (t == dtWideMemo && IsWideCharSubType(f->SubDataType()) && first) {
          // Converts the delivered length to bytes. With a unit of 1 a length of 10 gives 20
          // bytes; with a unit of 2 a length of 20 also gives 20.
          first->Used = ind == -1 ? 0 : std::min<int32_t>(rowLengths_[static_cast<size_t>(i)] / wideUnit * 2, first->Size);
          if (first->Used == 0) {
            blob->FreePiece(first);
          } else {
            blob->CompressPiece(first);
          }
        } else {
          blob->CompressPieces();
        }
        break;
      }
      case dtObject:
      case dtArray:
      case dtTable:
      case dtXML:
      case dtOraAnyDataObj:
        // The fetch filled the instance cell, or made an instance in it.
        if (auto* obj = static_cast<TOraObject*>(GetObjectRef(slot))) {
          obj->TakeFetchedInstance(obj->GetInstance());
          if (t == dtXML) static_cast<TOraXML*>(obj)->ReadXML();
          if (connection_ && connection_->KeepOCIData) obj->DisableInstanceFree();
        }
        break;
      case dtReference:
        // The fetch wrote the REF into the value's own cell.
        if (auto* ref = static_cast<TOraRef*>(GetObjectRef(slot))) FinishRef(ref, ind);
        break;
      default:
        // The row's number objects were fetched into themselves.
        FinishValueObject(f, slot, ind, nullptr, scratch);
        break;
    }
  }
}

void* TOCIRecordSet::LoadPtrOf(const void* slot) {
  void* v;
  std::memcpy(&v, slot, sizeof v);
  return v;
}

// Reads one row and links it at the head of the list when fetching back, else at the tail. False
// means that no row was added: the cursor is not bound, the direction is not possible, or the
// server had no row. Failures after the record has been allocated release it and are rethrown.
bool TOCIRecordSet::FetchRow(bool fetchBack) {
  TOCICommand* c = OCICommand();
  if (c->GetCursorState() < csBound) return false;
  const bool scrollable = IsScrollableCursor();
  if (scrollable) {
    // Nothing lies before the first row or after the last known one, so no server call is made.
    // The EOF_ and BOF_ exceptions let a fetch through because the window is about to be moved to
    // that end further down.
    if (fetchBack && WindowFirstRowNo == 0 && !EOF_) return false;
    if (!fetchBack && WindowMode && windowRowCount_ == WindowLastRowNo && !BOF_) return false;
  } else if (fetchBack) {
    return false;
  }
  PItemHeader item = nullptr;
  // A forward-only set keeps a single record. Its value objects are released and the same memory
  // takes the next row, so pointers to the previous row's values do not outlive this call.
  if (UniDirectional && FirstItem) {
    item = FirstItem;
    FreeComplexFields(ItemRecord(item), true);
    FirstItem = LastItem = CurrentItem = nullptr;
  } else {
    // A full window gives up the row at the end away from the fetch. With rows 1 to 25 held
    // (bounds 0 and 25), a forward fetch drops row 1 and sets the lower bound to 1; once the new
    // row is linked the upper bound is 26.
    if (scrollable && !BlockManager->HasFree() && FirstItem) {
      PItemHeader drop = fetchBack ? LastItem : FirstItem;
      if (fetchBack) {
        LastItem = drop->Prev;
        if (LastItem) LastItem->Next = nullptr; else FirstItem = nullptr;
        --WindowLastRowNo;
      } else {
        FirstItem = drop->Next;
        if (FirstItem) FirstItem->Prev = nullptr; else LastItem = nullptr;
        ++WindowFirstRowNo;
      }
      if (CurrentItem == drop) CurrentItem = nullptr;
      FreeComplexFields(ItemRecord(drop), true);
      BlockManager->FreeItem(drop);
    }
    BlockManager->AllocItem(item);
  }
  if (scrollable) {
    // At either end with no current row the window is emptied and both bounds meet at that end.
    // SetToBegin leaves an upper bound of 0, which is copied to the lower one here. The new item
    // is not linked yet, so the release does not touch it.
    if (BOF_ && !CurrentItem) {
      if (FirstItem) ReleaseWindowItems();
      WindowFirstRowNo = WindowLastRowNo;
    } else if (EOF_ && !CurrentItem) {
      if (FirstItem) ReleaseWindowItems();
      WindowLastRowNo = WindowFirstRowNo;
    }
  }
  void* rec = ItemRecord(item);
  // Zeroed slots read as null references, which FreeComplexField skips. That lets the handler
  // below clean up a record whose objects were only partly created.
  std::memset(rec, 0, static_cast<size_t>(RecordSize));
  bool linked = false;
  try {
    CreateComplexFields(rec, true);
    DefineRow(item);
    fetchBase_ = item;
    ub2 orientation = OCI_FETCH_NEXT;
    sb4 offset = 0;
    // The window starts at row WindowFirstRowNo + 1, so the row before it has the number
    // WindowFirstRowNo itself: a bound of 20 fetches row 20 and then becomes 19. Going forward, a
    // plain next is enough unless the server cursor was left elsewhere; then row WindowLastRowNo +
    // 1 is named outright.
    if (fetchBack) {
      orientation = OCI_FETCH_ABSOLUTE;
      offset = WindowFirstRowNo;
    } else if (AbsoluteNext && scrollable) {
      orientation = OCI_FETCH_ABSOLUTE;
      offset = WindowLastRowNo + 1;
    }
    // After a backward fetch the server cursor stands at the head of the window, so the next
    // forward fetch has to be absolute. After a forward one it stands at the tail again.
    AbsoluteNext = fetchBack;
    sword status = c->FetchPiece(orientation, offset);
    const bool oci7 = c->CallStyle == kCallStyleOCI73;
    const sword needData = oci7 ? kOCI7NeedData : OCI_NEED_DATA;
    const sword noData = oci7 ? kOCI7NoData : OCI_NO_DATA;
    if (status == needData) FetchRowPieces(status, rec);
    if (oci7 && status != OCI_SUCCESS) KW_ASSERT(status == noData, kOraRecordSetUnit);
    if (status != OCI_SUCCESS) {
      FreeComplexFields(rec, true);
      BlockManager->FreeItem(item);
      return false;
    }
    FinishRowValues(rec);
    InitItem(item);
    item->Marker = kItemUsed;
    if (fetchBack) {
      item->Prev = nullptr;
      item->Next = FirstItem;
      // RecNo only numbers the items in the list relative to each other, and starts at 1 when a
      // forward fetch finds the list empty. The absolute row number comes from GetWindowRowNo
      // instead.
      item->RecNo = FirstItem ? FirstItem->RecNo - 1 : RecordCount;
      if (FirstItem) FirstItem->Prev = item;
      FirstItem = item;
      if (!LastItem) LastItem = item;
      --WindowFirstRowNo;
    } else {
      item->Next = nullptr;
      item->Prev = LastItem;
      item->RecNo = LastItem ? LastItem->RecNo + 1 : 1;
      if (LastItem) LastItem->Next = item;
      LastItem = item;
      if (!FirstItem) FirstItem = item;
      // In window mode rows can leave and be fetched again, so counting fetches would overstate
      // the totals.
      if (!WindowMode) {
        ++RecordCount;
        ++FetchedCount;
      }
      ++WindowLastRowNo;
    }
    // From here the list owns the item. If the hook throws, the handler must leave the record
    // alone, or the list would hold a freed item.
    linked = true;
    ApplyRecordHook(item, item);
    return true;
  } catch (...) {
    if (!linked) {
      // An error during cleanup is swallowed so that the caller sees the one that stopped the
      // fetch.
      try {
        FreeComplexFields(rec, true);
      } catch (...) {
      }
      if (BlockManager->FirstBlock) BlockManager->FreeItem(item);
    }
    throw;
  }
}

// ---------------------------------------------------------------- the window

void TOCIRecordSet::ReleaseWindowItems() {
  // The list heads are cleared before anything is freed, and each successor is read before its
  // item goes. The window bounds are left as they are; each caller sets them to suit its new
  // position.
  PItemHeader item = FirstItem;
  FirstItem = LastItem = CurrentItem = nullptr;
  while (item) {
    PItemHeader next = item->Next;
    if (item->Marker == kItemUsed) {
      FreeComplexFields(ItemRecord(item), true);
      BlockManager->FreeItem(item);
    }
    item = next;
  }
}

// The result counts from zero: with a lower bound of 20 the first item, row 21 on the server,
// gives 20. An item that is not in the list gives the bound plus the length of the list. Each call
// walks the list from its head.
int32_t TOCIRecordSet::GetWindowRowNo(PItemHeader item) const {
  int32_t before = 0;
  for (PItemHeader i = FirstItem; i && i != item; i = i->Next) ++before;
  return WindowFirstRowNo + before;
}

void TOCIRecordSet::SetToBegin() {
  TKwRecordSet::SetToBegin();
  if (IsScrollableCursor() && WindowFirstRowNo != 0) {
    // If row 1 is still held, the window stays and nothing is read again. Otherwise the upper
    // bound of 0 together with AbsoluteNext makes the next forward fetch ask for row 1.
    AbsoluteNext = true;
    ReleaseWindowItems();
    WindowLastRowNo = 0;
  }
}

void TOCIRecordSet::SetToEnd() {
  TOCICommand* c = static_cast<TOCICommand*>(GetCommand());
  NotifyLongOperationStart(this, nullptr);
  try {
    if (IsScrollableCursor()) {
      // Skipped when the window already ends at the known last row. Otherwise fetching the last
      // row is the way to learn how many rows there are: its contents are thrown away and only
      // RowsFetched is kept.
      if (c->GetCursorState() < csFetched && !(WindowMode && WindowLastRowNo == windowRowCount_)) {
        // The last row is read into a record of its own, so that nothing
        // defined earlier is written to.
        PItemHeader scratch = nullptr;
        BlockManager->AllocItem(scratch);
        void* rec = ItemRecord(scratch);
        std::memset(rec, 0, static_cast<size_t>(RecordSize));
        try {
          CreateComplexFields(rec, true);
          DefineRow(scratch);
          fetchBase_ = scratch;
          c->Fetch(1, OCI_FETCH_LAST, 0);
        } catch (...) {
          FreeComplexFields(rec, true);
          BlockManager->FreeItem(scratch);
          throw;
        }
        FreeComplexFields(rec, true);
        BlockManager->FreeItem(scratch);
        windowRowCount_ = static_cast<int32_t>(c->RowsFetched);
        WindowMode = true;
        ReleaseWindowItems();
        // An empty window placed behind the last row. With 100 rows both bounds are 100, so the
        // next backward fetch reads row 100 and leaves the bounds at 99 and 100.
        WindowFirstRowNo = windowRowCount_;
        WindowLastRowNo = windowRowCount_;
      }
    } else {
      FetchAll();
    }
    TKwRecordSet::SetToEnd();
  } catch (...) {
    NotifyLongOperationEnd();
    throw;
  }
  NotifyLongOperationEnd();
}

void TOCIRecordSet::GetBookmark(TRecBookmark& bookmark) {
  if (!IsScrollableCursor()) {
    TKwRecordSet::GetBookmark(bookmark);
    return;
  }
  bookmark.RefreshIteration = RefreshIteration;
  bookmark.Item = CurrentItem;
  // The number is zero-based, as GetWindowRowNo gives it. SetToBookmark takes the -1 as a bookmark
  // without a position.
  bookmark.RecNo = CurrentItem ? GetWindowRowNo(CurrentItem) : -1;
}

void TOCIRecordSet::SetToBookmark(const TRecBookmark* bookmark) {
  if (!IsScrollableCursor()) {
    TKwRecordSet::SetToBookmark(bookmark);
    return;
  }
  if (!bookmark || !bookmark->Item || bookmark->RecNo < 0) {
    CurrentItem = nullptr;
    return;
  }
  BOF_ = false;
  EOF_ = false;
  auto* item = static_cast<PItemHeader>(bookmark->Item);
  // The item's memory may have been freed or given to another row since the bookmark was taken, so
  // it must both be live and still stand at the same row number.
  if (BlockManager->IsLiveItem(item) && GetWindowRowNo(item) == bookmark->RecNo) {
    CurrentItem = item;
    return;
  }
  const int32_t target = bookmark->RecNo;
  // Decides between walking and jumping. With 24 items per block half is 12, so for bounds 100 and
  // 124 the targets 88 to 135 are reached row by row; anything further away empties the window and
  // is fetched directly.
  const int32_t half = std::max<int32_t>(1, BlockManager->DefaultItemCount / 2);
  if (target < WindowFirstRowNo - half || target >= WindowLastRowNo + half || !FirstItem) {
    ReleaseWindowItems();
    AbsoluteNext = true;
    // The target is zero-based, so the absolute fetch of WindowLastRowNo + 1 reads exactly the
    // bookmarked row.
    WindowFirstRowNo = target;
    WindowLastRowNo = target;
    if (Fetch(false)) CurrentItem = FirstItem;
    return;
  }
  // Each backward fetch lowers the bound by one, and the wanted row is the first item once the
  // bound equals the target. If the fetches stop short, there is no current row.
  if (target < WindowFirstRowNo) {
    while (WindowFirstRowNo > target)
      if (!Fetch(true)) break;
    CurrentItem = WindowFirstRowNo == target ? FirstItem : nullptr;
  } else {
    while (WindowLastRowNo < target + 1)
      if (!Fetch(false)) break;
    CurrentItem = WindowLastRowNo == target + 1 ? LastItem : nullptr;
  }
  if (FirstItem) FirstItem->Prev = nullptr;
  if (LastItem) LastItem->Next = nullptr;
}

}  // namespace kw
