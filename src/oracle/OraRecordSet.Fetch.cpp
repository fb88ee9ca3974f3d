// The Oracle record set's block fetch: a block of FetchRows rows per server
// call with array defines straight into the records (or into the side
// buffer for values the client cannot write in record form), the values
// finished after the fetch, LONG pieces through the dynamic-define
// callback, and fetching everything with growing blocks.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "base/KwBcd.h"
#include "base/KwErrors.h"
#include "memdata/MemData.Blob.h"
#include "memdata/MemData.TimeStampServices.h"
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
#include "oracle/client/OraNumber.h"
#include "oracle/objects/OraCollection.h"
#include "oracle/objects/OraObject.h"
#include "oracle/objects/OraRef.h"
#include "oracle/objects/OraXml.h"

namespace kw {

namespace {

// Fetching everything, blocks double up to this many rows; rows that hold
// no value object (no complex field, a side buffer only of values the fetch
// writes) go on to as many as fit the bytes below, up to the larger count.
constexpr int32_t kMaxGrownFetchRows = 800;
constexpr int32_t kMaxGrownPlainRows = 4096;
constexpr int64_t kMaxGrownPlainBytes = 512 * 1024;
constexpr int32_t kItemHeaderSize = static_cast<int32_t>(sizeof(TItemHeader));

int16_t LoadInt16(const void* p) {
  int16_t v;
  std::memcpy(&v, p, 2);
  return v;
}
uint16_t LoadUInt16(const void* p) {
  uint16_t v;
  std::memcpy(&v, p, 2);
  return v;
}
void StoreUInt16(void* p, uint16_t v) { std::memcpy(p, &v, 2); }
void* LoadPtr(const void* p) {
  void* v;
  std::memcpy(&v, p, sizeof v);
  return v;
}
void StorePtr(void* p, const void* v) { std::memcpy(p, &v, sizeof v); }

bool IsCharSubType(uint16_t t) {
  return t == dtAnsiString || t == dtWideString || t == dtFixedAnsiChar || t == dtFixedWideChar ||
         (t >= dtOraFixedNChar && t <= dtOraWideNVarChar);
}
bool IsAnsiCharSubType(uint16_t t) {
  return t == dtAnsiString || t == dtFixedAnsiChar || t == dtOraFixedNChar || t == dtOraNVarChar;
}
bool IsWideCharSubType(uint16_t t) {
  return t == dtWideString || t == dtFixedWideChar || t == dtOraFixedWideNChar || t == dtOraWideNVarChar;
}
bool IsObjectKind(TDataTypeCode t) {
  return t == dtObject || t == dtReference || t == dtArray || t == dtTable || t == dtXML || t == dtOraAnyDataObj;
}

// Length of 8-bit text without trailing blanks and NULs.
int32_t TrimmedAnsi(const char* s, int32_t n) {
  while (n > 0 && (s[n - 1] == ' ' || s[n - 1] == '\0')) --n;
  return n;
}
int32_t TrimmedWide(const uint8_t* s, int32_t chars) {
  while (chars > 0) {
    const uint16_t c = LoadUInt16(s + (chars - 1) * 2);
    if (c != u' ' && c != 0) break;
    --chars;
  }
  return chars;
}

class TRecordSetLock {
 public:
  explicit TRecordSetLock(TOCIConnection* c) : c_(c && c->ThreadSafety ? c : nullptr) {
    if (c_) c_->Lock();
  }
  ~TRecordSetLock() {
    if (c_) c_->Unlock();
  }
  TRecordSetLock(const TRecordSetLock&) = delete;
  TRecordSetLock& operator=(const TRecordSetLock&) = delete;

 private:
  TOCIConnection* c_;
};

TOraColumnDefine ColumnOf(const TOCIFieldDesc* f) {
  TOraColumnDefine c;
  c.DataType = f->DataType();
  c.SubDataType = f->SubDataType();
  c.Length = f->Length;
  c.Size = (f->DataType() == dtVarBytes || f->DataType() == dtFixedBytes) ? f->Length : f->Size;
  c.Position = static_cast<uint32_t>(f->ActualFieldNo);
  c.National = f->National;
  if (const auto* type = dynamic_cast<const TOraType*>(f->ObjectType())) c.ObjectTypeDescriptor = type->TDO;
  return c;
}

// Frees a piece that may be linked into a blob or loose.
void FreeLoosePiece(PPieceHeader piece) {
  if (!piece) return;
  if (piece->Owner)
    static_cast<TKwBlobData*>(piece->Owner)->FreePiece(piece);
  else
    std::free(piece);
}

}  // namespace

bool TOCIRecordSet::IsLongField(const TFieldDesc* field) const {
  const TDataTypeCode t = field->DataType();
  return t >= dtBlob && t <= dtWideMemo && !IsCharSubType(field->SubDataType());
}

ub2 TOCIRecordSet::LongCharsetId(TFieldDesc* field, void*) {
  if (field->DataType() == dtBlob) return 0;
  if (field->DataType() == dtWideMemo) return kUTF16CharsetId;
  if (!connection_) return 0;
  if (connection_->CharsetId != 0) return connection_->CharsetId;
  return connection_->UnicodeEnvironment ? connection_->ComputedCharsetId : 0;
}

int32_t TOCIRecordSet::WideLengthUnit() { return OCICommand()->IsDirect() ? 1 : 2; }

bool TOCIRecordSet::FetchBlock(bool fetchBack) {
  GetCommand();
  return singleRowMode_ ? FetchRow(fetchBack) : FetchBlockRows(fetchBack);
}

// ---------------------------------------------------------------- block fetch

namespace {

// A complex field whose slot holds nothing until the fetch: heap values
// made after the fetch, fields without a column.
bool EmptyBeforeFetch(const TOCIFieldDesc* f) {
  const TDataTypeCode t = f->DataType();
  return f->ActualFieldNo < 0 || t == dtAnsiStringRef || t == dtWideStringRef || t == dtVarBytesRef;
}

}  // namespace

void TOCIRecordSet::InitComplexFieldList() {
  complexFields_.clear();
  complexOffsets_.clear();
  otherComplexFields_ = false;
  for (const auto& owned : *Fields) {
    auto* f = static_cast<TOCIFieldDesc*>(owned.get());
    if (f->IsComplex && !f->HasParent() && f->Kind == fdkData) {
      complexFields_.push_back(f);
      complexOffsets_.push_back(f->Offset);
    } else if (f->IsComplex) {
      otherComplexFields_ = true;
    }
  }
  complexValuesMade_ = !std::all_of(complexFields_.begin(), complexFields_.end(), EmptyBeforeFetch);
}

void TOCIRecordSet::InitFetchBlock(PBlockHeader block) {
  blockHoldsObjects_ = true;
  if (!hasComplexOrSideFields_ || complexFields_.empty()) return;
  bool objects = otherComplexFields_;
  // Rows past the fetch hold nothing; from there on the slots are emptied.
  const int32_t fetchable = complexValuesMade_ ? std::min<int32_t>(block->ItemCount, FetchRows) : 0;
  const int64_t stride = kItemHeaderSize + RecordSize;
  auto* rec = static_cast<uint8_t*>(ItemRecord(BlockManager->ItemAt(block, 0)));
  // A value that cannot be made leaves every slot not yet filled empty,
  // so that the block's values can be freed.
  auto clearFrom = [&](int32_t row, size_t column) {
    auto* r = static_cast<uint8_t*>(ItemRecord(BlockManager->ItemAt(block, 0))) + row * stride;
    for (int32_t i = row; i < block->ItemCount; ++i, r += stride, column = 0)
      for (size_t k = column; k < complexOffsets_.size(); ++k) StorePtr(r + complexOffsets_[k], nullptr);
  };
  for (int32_t i = 0; i < fetchable; ++i, rec += stride) {
    for (size_t k = 0; k < complexFields_.size(); ++k) {
      TOCIFieldDesc* f = complexFields_[k];
      uint8_t* slot = rec + f->Offset;
      const TDataTypeCode t = f->DataType();
      if (EmptyBeforeFetch(f)) {
        StorePtr(slot, nullptr);
        continue;
      }
      try {
        CreateComplexField(rec, f);
      } catch (...) {
        clearFrom(i, k);
        blockHoldsObjects_ = true;
        throw;
      }
      objects = true;
      if (f->FetchOffset < 0 || !FetchBuffer) continue;
      uint8_t* place = SidePlace(i, f);
      TSharedObject* obj = GetObjectRef(slot);
      if (t == dtMemo && IsAnsiCharSubType(f->SubDataType())) {
        place[0] = 0;
      } else if (t == dtWideMemo && IsWideCharSubType(f->SubDataType())) {
        place[0] = place[1] = 0;
      } else if (t == dtReference) {
        StorePtr(place, static_cast<TOraRef*>(obj)->GetOCIRef());
      } else if (t == dtXML) {
        StorePtr(place, static_cast<TOraObject*>(obj)->GetInstance());
        StorePtr(place + 8, nullptr);
      } else if (t == dtObject || t == dtArray || t == dtTable || t == dtOraAnyDataObj) {
        // The fetch fills the instance there, or makes one where there is
        // none (a plain object until its first value).
        StorePtr(place, static_cast<TOraObject*>(obj)->GetInstance());
      } else if (t == dtCursor) {
        auto* cursor = static_cast<TOraCursor*>(obj);
        cursor->State = csExecuted;
        StorePtr(place, cursor->GetOCIStmt());
      } else if (t >= dtOraBlobObj && t <= dtOraCFileObj) {
        StorePtr(place, static_cast<TOraLob*>(obj)->GetOCILobLocator());
      } else if (t >= dtOraTimeStampObj && t <= dtOraTimeStampLTZObj) {
        StorePtr(place, static_cast<TOraTimeStamp*>(obj)->GetOCIDateTime());
      } else if (t == dtOraIntervalYMObj || t == dtOraIntervalDSObj) {
        StorePtr(place, static_cast<TOraInterval*>(obj)->GetOCIInterval());
      }
    }
  }
  // Column by column, so that each offset is read once, not again for
  // every row (a store through a byte pointer could change it for all the
  // compiler knows).
  const int32_t rest = std::min<int32_t>(block->ItemCount, blockNullFrom_) - std::max(fetchable, 0);
  for (const int64_t offset : complexOffsets_) {
    uint8_t* slot = rec + offset;
    for (int32_t i = 0; i < rest; ++i, slot += stride) StorePtr(slot, nullptr);
  }
  blockHoldsObjects_ = objects;
}

void TOCIRecordSet::FreeData() {
  // The one block of a result stays for the next execution when its
  // columns are defined on it, it holds no objects and it is small.
  constexpr int64_t kSpareBlockBytes = 64 * 1024;
  PBlockHeader keep = nullptr;
  int32_t nullFrom = 0;
  PBlockHeader first = BlockManager && Fields && !IsAttached() ? BlockManager->FirstBlock : nullptr;
  if (first && !first->Next && first == definedBlock_ && !blockHoldsObjects_ && Prepared && !singleRowMode_ &&
      static_cast<int64_t>(first->ItemCount) * (RecordSize + kItemHeaderSize) <= kSpareBlockBytes) {
    // Past the rows of its fetch (the free run not touched since), the
    // slots stay empty as InitFetchBlock left them.
    nullFrom = complexValuesMade_ ? first->ItemCount : BlockManager->FreeRunStart(first);
    keep = BlockManager->UnlinkOnlyBlock();
  }
  // The rows' values go through the record list; the block is not in the
  // block list any more. Their objects replace what the last result left.
  spareObjects_.StartRelease();
  TKwRecordSet::FreeData();
  spareObjects_.EndRelease();
  DropSpareBlock();
  spareBlock_ = keep;
  spareRecordSize_ = RecordSize;
  spareNullFrom_ = keep ? nullFrom : 0;
  if (keep) spareNullOffsets_ = complexOffsets_;
  if (!keep) definedBlock_ = nullptr;
}

void TOCIRecordSet::FreeItemsComplexFields() {
  // Every complex field is a column of the list: each row's values are
  // reached without a walk over all fields (an object's attributes).
  if (otherComplexFields_ || !HasComplexFields || IsAttached()) {
    TMemData::FreeItemsComplexFields();
    return;
  }
  auto freeRow = [this](PItemHeader item) {
    void* rec = ItemRecord(item);
    for (TOCIFieldDesc* f : complexFields_) FreeComplexField(rec, f);
  };
  for (PItemHeader i = FirstItem; i; i = i->Next) freeRow(i);
  for (TCacheItem* e = FirstCacheItem; e; e = e->Next)
    if (e->Item->Rollback) freeRow(e->Item->Rollback);
}

void TOCIRecordSet::DropSpareBlock() {
  if (!spareBlock_) return;
  if (definedBlock_ == spareBlock_) definedBlock_ = nullptr;
  BlockManager->FreeBlock(spareBlock_, true);
  spareBlock_ = nullptr;
}

void TOCIRecordSet::DefineBlock(PBlockHeader block) {
  TOCICommand* c = OCICommand();
  TRecordSetLock lock(connection_);
  uint8_t* base = static_cast<uint8_t*>(ItemRecord(BlockManager->ItemAt(block, 0)));
  const ub4 stride = static_cast<ub4>(kItemHeaderSize + RecordSize);
  auto* buffer = static_cast<uint8_t*>(FetchBuffer);
  int32_t refIndex = 0;
  for (const auto& owned : *Fields) {
    auto* f = static_cast<TOCIFieldDesc*>(owned.get());
    if (f->Kind != fdkData || f->HasParent() || f->ActualFieldNo <= 0) continue;
    TOraColumnDefine column = ColumnOf(f);
    if (IsLongField(f)) {
      c->DefineDynamic(column, this, &LobPieceCallback, LongCharsetId(f, base));
      f->DefineHandle = column.DefineHandle;
      continue;
    }
    const TDataTypeCode t = f->DataType();
    void* value;
    ub4 valueStep;
    if (f->FetchOffset >= 0 && buffer && PackedInRecord(f)) {
      value = base + f->Offset;
      valueStep = stride;
      column.Packed = true;
      column.Owner = &heapOwner_;
    } else if (f->FetchOffset >= 0 && buffer) {
      value = buffer + f->FetchOffset;
      valueStep = static_cast<ub4>(RowSize);
      column.Packed = PackedPlace(f);
      if (column.Packed) column.Owner = &heapOwner_;
    } else {
      value = base + f->Offset;
      valueStep = stride;
      // OCI 7 writes the length of bytes before them.
      if (c->CallStyle == kCallStyleOCI73 && t == dtVarBytes) value = base + f->DataOffset;
    }
    auto* indicator = reinterpret_cast<sb2*>(IndicatorPtr(f, base));
    ub4 indicatorStep = stride;
    ub2* length = nullptr;
    ub4 lengthStep = 0;
    if (f->FetchLengthOffset >= 0 && buffer) {
      length = reinterpret_cast<ub2*>(buffer + f->FetchLengthOffset);
      lengthStep = static_cast<ub4>(RowSize);
    } else if (f->HasValueLen) {
      length = reinterpret_cast<ub2*>(base + f->DataOffset);
      lengthStep = stride;
    }
    if (t == dtObject || t == dtArray || t == dtTable || t == dtOraAnyDataObj) {
      std::memset(indicator, 0, 2);
      indicator = nullptr;
      indicatorStep = 0;
    } else if (t == dtReference && buffer) {
      indicator = reinterpret_cast<sb2*>(buffer + static_cast<int64_t>(RowSize) * FetchRows +
                                         int64_t{2} * FetchRows * refIndex++);
      indicatorStep = 2;
    } else if (t == dtXML && f->FetchOffset >= 0 && buffer) {
      indicator = reinterpret_cast<sb2*>(buffer + f->FetchOffset + 8);
      indicatorStep = static_cast<ub4>(RowSize);
    }
    c->DefineField(column, value, indicator, length, valueStep, indicatorStep, lengthStep);
    f->DefineHandle = column.DefineHandle;
  }
  definedBlock_ = block;
  definedBuffer_ = FetchBuffer;
}

bool TOCIRecordSet::FetchBlockRows(bool fetchBack) {
  TOCICommand* c = OCICommand();
  // Blocks over a scrollable cursor are fetched row by row (a window); a
  // block fetch only goes forward.
  if (fetchBack) return false;
  if (c->GetCursorState() < csBound) return false;
  PBlockHeader block = nullptr;
  bool newBlock = false;
  bool defined = false;  // a new block that is the one the columns are defined for
  int32_t nullFrom = INT32_MAX;  // rows from here on hold no value already
  if (UniDirectional && BlockManager->FirstBlock) {
    block = BlockManager->FirstBlock;
    FreeBlockComplexFields(block);
    // The block is refilled in place: none of its items stays free.
    BlockManager->ForgetFree();
  } else {
    const auto count = static_cast<uint16_t>(std::clamp(FetchRows, 1, 65535));
    if (spareBlock_ && spareBlock_->ItemCount == count && spareRecordSize_ == RecordSize &&
        definedBlock_ == spareBlock_) {
      // The last result's block, defined already.
      block = std::exchange(spareBlock_, nullptr);
      block->UsedItems = 0;
      BlockManager->LinkBlock(block);
      defined = true;
      // Rows past the last fetch's need no emptying for the same layout.
      if (!complexValuesMade_ && spareNullOffsets_ == complexOffsets_) nullFrom = spareNullFrom_;
    } else {
      DropSpareBlock();
      BlockManager->AllocBlock(block, count);
    }
    newBlock = true;
  }
  const int32_t rows = std::min<int32_t>(block->ItemCount, FetchRows);
  try {
    if (hasComplexOrSideFields_ && !FetchBuffer) AllocFetchBuffer();
    blockNullFrom_ = nullFrom;
    InitFetchBlock(block);
    blockNullFrom_ = INT32_MAX;
    if ((newBlock && !defined) || block != definedBlock_ || FetchBuffer != definedBuffer_) DefineBlock(block);
    fetchBase_ = BlockManager->ItemAt(block, 0);
    FetchedRows = static_cast<int32_t>(c->Fetch(static_cast<uint32_t>(rows), OCI_FETCH_NEXT, 0));
    if (FetchedRows > rows) FetchedRows = rows;
    if (FetchedRows > 0) {
      // The rows past FetchedRows got no value: a fetch that returns
      // places values only into the rows it counts.
      AfterBlockFetched(block, false);
      AddFetchedBlock(block, FetchedRows, false);
      const TCursorState s = c->GetCursorState();
      if (hasComplexOrSideFields_ && (s == csInactive || s == csFetched)) FreeFetchBuffer();
      return true;
    }
    if (packedPlaces_) ReleasePackedPlaces(block, 0, rows);
    if (hasComplexOrSideFields_) FreeFetchBuffer();
    if (newBlock) {
      FreeBlockComplexFields(block);
      BlockManager->FreeBlock(block);
      if (definedBlock_ == block) definedBlock_ = nullptr;
    } else {
      // The reused block's earlier rows were given up for this fetch.
      FreeBlockComplexFields(block);
      FirstItem = LastItem = CurrentItem = nullptr;
    }
    return false;
  } catch (...) {
    try {
      FreeBlockComplexFields(block);
    } catch (...) {
    }
    if (packedPlaces_ && FetchBuffer) ReleasePackedPlaces(block, 0, rows);
    // The fetch buffer is laid out for these fields: a failed open must not
    // leave it to the next statement's fields.
    if (hasComplexOrSideFields_) FreeFetchBuffer();
    if (newBlock) {
      BlockManager->FreeBlock(block);
      if (definedBlock_ == block) definedBlock_ = nullptr;
    } else {
      // The reused block's rows are gone; the record list with them.
      FirstItem = LastItem = CurrentItem = nullptr;
      definedBlock_ = nullptr;
    }
    if (FirstItem) FirstItem->Prev = nullptr;
    if (LastItem) LastItem->Next = nullptr;
    throw;
  }
}

void TOCIRecordSet::ReadLobValue(TFieldDesc* field, TSharedObject* object, int16_t indicator,
                                 PPieceHeader& scratch) {
  const TDataTypeCode t = field->DataType();
  auto* lob = static_cast<TOraLob*>(object);
  if (!lob) return;
  if (indicator == -1) {
    lob->Clear();
    return;
  }
  lob->LoadPending = true;
  TOCICommand* c = OCICommand();
  if (t == dtOraBFileObj || t == dtOraCFileObj) {
    auto* file = static_cast<TOraFile*>(lob);
    if (DeferLobRead || !c->CacheLobs) {
      file->GetData()->SetIsNull(false);
      return;
    }
    // A missing file stays pending: it reads as an empty value, and
    // opening or reading it raises.
    if (!file->Exists()) return;
    file->Open();
    try {
      file->ReadLob();
    } catch (...) {
      try {
        file->Close();
      } catch (...) {
      }
      throw;
    }
    file->Close();
    return;
  }
  if (DeferLobRead || !c->CacheLobs) {
    lob->GetData()->SetIsNull(false);
    return;
  }
  if (!scratch) scratch = TBlob::AllocPiece(TKwBlobData::kDefaultPieceSize);
  const int32_t hint =
      c->LobPrefetchUsable(lob->CharsetForm == 2, lob->IsUnicode()) ? c->LobPrefetchSize : -1;
  lob->ReadLobData(scratch, hint);
}

void TOCIRecordSet::FinishRef(TOraRef* ref, int16_t indicator) {
  if (indicator == -1) {
    ref->Clear();
    return;
  }
  // A REF whose row is gone stays NULL.
  if (!ref->GetIsNull()) ref->Pin();
  if (connection_ && connection_->KeepOCIData) ref->DisableInstanceFree();
}

bool TOCIRecordSet::FinishValueObject(TFieldDesc* field, const void* slot, int16_t indicator,
                                      const uint8_t* numberImage, PPieceHeader& scratch) {
  switch (field->DataType()) {
    case dtOraBlobObj:
    case dtOraClobObj:
    case dtOraWideClobObj:
    case dtOraBFileObj:
    case dtOraCFileObj:
      ReadLobValue(field, GetObjectRef(slot), indicator, scratch);
      return true;
    case dtOraTimeStampObj:
    case dtOraTimeStampTZObj:
    case dtOraTimeStampLTZObj:
      if (auto* ts = static_cast<TOraTimeStamp*>(GetObjectRef(slot))) ts->SetIsNull(indicator == -1);
      return true;
    case dtOraIntervalYMObj:
    case dtOraIntervalDSObj:
      if (auto* interval = static_cast<TOraInterval*>(GetObjectRef(slot))) interval->SetIsNull(indicator == -1);
      return true;
    case dtOraNumberObj:
      if (auto* number = static_cast<TOraNumber*>(GetObjectRef(slot))) {
        if (indicator != -1 && numberImage) {
          number->SetOCINumber(numberImage);
        } else {
          number->SetIsNull(indicator == -1);
        }
      }
      return true;
    default:
      return false;
  }
}

uint8_t* TOCIRecordSet::TakeHeapRoom(void* context, size_t size) {
  auto* self = static_cast<TOCIRecordSet*>(context);
  if (size > size_t{INT32_MAX} - 2) throw std::bad_alloc();
  auto* room = static_cast<uint8_t*>(self->StringHeap->NewBuf(static_cast<int32_t>(size) + 2));
  room[size] = 0;
  room[size + 1] = 0;
  return room;
}

void TOCIRecordSet::ReleasePackedPlaces(PBlockHeader block, int32_t from, int32_t to) {
  if (!FetchBuffer || RowSize <= 0) return;
  to = std::min({to, bufferRows_, int32_t{block->ItemCount}});
  if (from >= to) return;
  const int64_t stride = kItemHeaderSize + RecordSize;
  auto* const records = static_cast<uint8_t*>(ItemRecord(BlockManager->ItemAt(block, 0)));
  for (const auto& owned : *Fields) {
    const auto* f = static_cast<const TOCIFieldDesc*>(owned.get());
    if (f->Kind != fdkData || f->HasParent() || f->ActualFieldNo <= 0 || !PackedPlace(f)) continue;
    const bool inRecord = PackedInRecord(f);
    uint8_t* const column = inRecord ? records + f->Offset : SidePlace(0, f);
    const int64_t step = inRecord ? stride : RowSize;
    // Mostly every place is empty already: one pass to see, without stores.
    uintptr_t held = 0;
    for (int32_t r = from; r < to; ++r) held |= reinterpret_cast<uintptr_t>(LoadPtr(column + r * step));
    if (held == 0) continue;
    for (int32_t r = from; r < to; ++r) {
      uint8_t* place = column + r * step;
      if (void* value = LoadPtr(place)) {
        StorePtr(place, nullptr);
        StringHeap->DisposeBuf(value);
      }
    }
  }
}

void TOCIRecordSet::AfterBlockFetched(PBlockHeader block, bool) {
  TOCICommand* c = OCICommand();
  TOraNumber* scratchNumber = nullptr;
  PPieceHeader scratchPiece = nullptr;
  struct TScratch {
    TOraNumber*& number;
    PPieceHeader& piece;
    ~TScratch() {
      if (number) number->Release();
      if (piece) FreeLoosePiece(piece);
    }
  } scratch{scratchNumber, scratchPiece};
  auto* buffer = static_cast<uint8_t*>(FetchBuffer);
  const bool oci7 = c->CallStyle == kCallStyleOCI73;
  const int32_t wideUnit = WideLengthUnit();
  int32_t refIndex = 0;
  for (const auto& owned : *Fields) {
    auto* f = static_cast<TOCIFieldDesc*>(owned.get());
    if (f->Kind != fdkData || f->HasParent() || f->ActualFieldNo <= 0) continue;
    const TDataTypeCode t = f->DataType();
    const bool side = f->FetchOffset >= 0 && buffer;
    // The fetch finished these in the records.
    if (side && PackedInRecord(f)) continue;
    const bool straightText = !side && (t == dtAnsiString || t == dtWideString);
    if (!side && !f->IsComplex && !straightText) continue;
    const bool trim = f->Fixed && TrimFixedChar;
    const int64_t stride = kItemHeaderSize + RecordSize;
    // Where the row's parts lie, worked out once per column.
    const int32_t indicatorAt = DataIndicatorOffset(f);
    const bool counted = t == dtAnsiString || t == dtWideString || t == dtAnsiStringRef || t == dtWideStringRef ||
                         t == dtVarBytesRef || t == dtMemo || t == dtWideMemo;
    // Object kinds and side-buffer REFs have no indicator word in the record (see the defines).
    const bool recordIndicator =
        !(t == dtObject || t == dtArray || t == dtTable || t == dtOraAnyDataObj || (t == dtReference && side));
    uint8_t* const sideBase = side ? SidePlace(0, f) : nullptr;
    // A packed place holds the address of the value (not read for NULLs).
    const bool packed = side && PackedPlace(f);
    uint8_t* const sideLength = f->FetchLengthOffset >= 0 && buffer ? buffer + f->FetchLengthOffset : nullptr;
    // A REF column's indicators lie in an array of their own after the rows.
    const uint8_t* const refIndicators =
        t == dtReference && side
            ? buffer + static_cast<int64_t>(RowSize) * FetchRows + int64_t{2} * FetchRows * refIndex++
            : nullptr;
    auto* rec = static_cast<uint8_t*>(ItemRecord(BlockManager->ItemAt(block, 0))) - stride;
    if (packed && !sideLength && f->HasValueLen && recordIndicator && (t == dtAnsiStringRef || t == dtVarBytesRef)) {
      // Each value is a heap buffer of its own (TakeHeapRoom): it goes to
      // its record as it is, and the place lets go of it.
      const bool text = t == dtAnsiStringRef;
      uint8_t* place = sideBase - RowSize;
      for (int32_t r = 0; r < FetchedRows; ++r) {
        rec += stride;
        place += RowSize;
        uint8_t* const lenAt = rec + f->DataOffset;
        uint8_t* value = nullptr;
        if (LoadInt16(rec + indicatorAt) != -1) {
          value = static_cast<uint8_t*>(LoadPtr(place));
          StorePtr(place, nullptr);
        }
        StorePtr(rec + f->Offset, value);
        if (!value) {
          StoreUInt16(lenAt, 0);
          continue;
        }
        int32_t n = std::min<int32_t>(LoadUInt16(lenAt), f->Length);
        if (text) {
          if (trim) n = TrimmedAnsi(reinterpret_cast<char*>(value), n);
          value[n] = 0;
        }
        StoreUInt16(lenAt, static_cast<uint16_t>(n));
      }
      continue;
    }
    for (int32_t r = 0; r < FetchedRows; ++r) {
      rec += stride;
      const int16_t ind = recordIndicator ? LoadInt16(rec + indicatorAt) : 0;
      const int64_t sideAt = static_cast<int64_t>(r) * RowSize;
      uint8_t* place = sideBase ? sideBase + sideAt : nullptr;
      if (packed) {
        // The value is a heap buffer of its own (TakeHeapRoom): the record
        // takes it as it is, and the place lets go of it.
        uint8_t* value = ind != -1 ? static_cast<uint8_t*>(LoadPtr(place)) : nullptr;
        StorePtr(place, nullptr);
        place = value;
      }
      uint8_t* lenPtr = sideLength ? sideLength + sideAt : (f->HasValueLen ? rec + f->DataOffset : nullptr);
      // Only a text, byte or memo value that is not NULL has its length word set.
      uint16_t len = counted && ind != -1 && lenPtr ? LoadUInt16(lenPtr) : 0;
      uint8_t* slot = rec + f->Offset;
      switch (t) {
        case dtAnsiString: {
          int32_t n = ind == -1 ? 0 : std::min<int32_t>(len, f->Length);
          if (trim) n = TrimmedAnsi(reinterpret_cast<char*>(slot), n);
          slot[n] = 0;
          StoreUInt16(lenPtr, static_cast<uint16_t>(n));
          break;
        }
        case dtWideString: {
          // The record counts characters.
          int32_t n = ind == -1 ? 0 : std::min<int32_t>(len / wideUnit, f->Length);
          if (trim) n = TrimmedWide(slot, n);
          slot[n * 2] = slot[n * 2 + 1] = 0;
          StoreUInt16(lenPtr, static_cast<uint16_t>(n));
          break;
        }
        case dtAnsiStringRef: {
          if (ind == -1 || (packed && !place)) {
            StorePtr(slot, nullptr);
            StoreUInt16(lenPtr, 0);
            break;
          }
          int32_t n = std::min<int32_t>(len, f->Length);
          char* text = nullptr;
          if (packed) {
            text = reinterpret_cast<char*>(place);
            if (trim) n = TrimmedAnsi(text, n);
            text[n] = 0;
          } else {
            text = trim ? StringHeap->AllocTrimmedStr(reinterpret_cast<char*>(place), n)
                        : StringHeap->AllocStr(reinterpret_cast<char*>(place), n);
          }
          StorePtr(slot, text);
          StoreUInt16(lenPtr, static_cast<uint16_t>(n));
          break;
        }
        case dtWideStringRef: {
          if (ind == -1 || (packed && !place)) {
            StorePtr(slot, nullptr);
            StoreUInt16(lenPtr, 0);
            break;
          }
          int32_t n = std::min<int32_t>(len / wideUnit, f->Length);
          char16_t* text = nullptr;
          if (packed) {
            if (trim) n = TrimmedWide(place, n);
            place[n * 2] = place[n * 2 + 1] = 0;
            text = reinterpret_cast<char16_t*>(place);
          } else {
            auto* from = reinterpret_cast<const char16_t*>(place);
            text = trim ? StringHeap->AllocTrimmedWideStr(from, n) : StringHeap->AllocWideStr(from, n);
          }
          StorePtr(slot, text);
          StoreUInt16(lenPtr, static_cast<uint16_t>(n));
          break;
        }
        case dtInt64:
        case dtUInt64:
        case dtScaledBCD:
        case dtDecimalBCD: {
          if (f->SubDataType() == 0 || ind == -1) break;
          // A short integer is read from its image here; any other number
          // goes through the number object.
          if (t == dtInt64) {
            int64_t v = 0;
            if (place[0] < kOCINumberSize && TOCINumber::ShortIntegerToInt(place + 1, place[0], v)) {
              std::memcpy(slot, &v, 8);
              break;
            }
          }
          if (!scratchNumber) scratchNumber = new TOraNumber(svcCtx_);
          scratchNumber->SetOCINumber(place);
          if (t == dtInt64) {
            const int64_t v = scratchNumber->GetAsLargeInt();
            std::memcpy(slot, &v, 8);
          } else if (t == dtUInt64) {
            const TBcd bcd = scratchNumber->GetAsBCD();
            const std::string digits = BcdToStr(bcd);
            if (!digits.empty() && digits[0] == '-') throw EConvertError(SCannotConvertType);
            const uint64_t v = std::strtoull(digits.c_str(), nullptr, 10);
            std::memcpy(slot, &v, 8);
          } else if (t == dtScaledBCD) {
            Currency value{0};
            if (!BcdToCurr(scratchNumber->GetAsBCD(), value)) throw EConvertError(SCannotConvertType);
            std::memcpy(slot, &value, 8);
          } else {
            const TBcd bcd = scratchNumber->GetAsBCD();
            std::memcpy(slot, &bcd, sizeof bcd);
          }
          break;
        }
        case dtSQLTimeStamp: {
          if (f->SubDataType() == 0) break;
          auto* ts = static_cast<TOraTimeStamp*>(LoadPtr(place + 8));
          TSQLTimeStampImage image{};
          if (ts && ind != -1) {
            ts->SetIsNull(false);
            int year, month, day, hour, minute, second;
            uint32_t ns;
            ts->GetDate(year, month, day);
            ts->GetTime(hour, minute, second, ns);
            image = {static_cast<uint16_t>(year), static_cast<uint16_t>(month), static_cast<uint16_t>(day),
                     static_cast<uint16_t>(hour), static_cast<uint16_t>(minute), static_cast<uint16_t>(second),
                     ns / 1000000};
          }
          std::memcpy(slot, &image, sizeof image);
          break;
        }
        case dtVarBytesRef: {
          if (ind == -1 || (packed && !place)) {
            StorePtr(slot, nullptr);
            StoreUInt16(lenPtr, 0);
            break;
          }
          const uint8_t* from = place;
          if (oci7) {
            len = LoadUInt16(place);
            from = place + 2;
          }
          const int32_t n = std::min<int32_t>(len, f->Length);
          void* heap = place;
          if (!packed) {
            heap = StringHeap->NewBuf(n);
            if (n > 0) std::memcpy(heap, from, static_cast<size_t>(n));
          }
          StorePtr(slot, heap);
          StoreUInt16(lenPtr, static_cast<uint16_t>(n));
          break;
        }
        case dtBlob:
        case dtMemo:
        case dtWideMemo: {
          auto* blob = static_cast<TBlob*>(GetObjectRef(slot));
          if (!blob) break;
          if (t == dtMemo && IsAnsiCharSubType(f->SubDataType()) && side) {
            const int32_t n = ind == -1 ? 0 : std::min<int32_t>(len, f->Length);
            if (n > 0) {
              PPieceHeader piece = TBlob::AllocPiece(n);
              std::memcpy(TKwBlobData::GetPieceData(piece), place, static_cast<size_t>(n));
              piece->Used = n;
              blob->AppendPiece(piece);
            }
          } else if (t == dtWideMemo && IsWideCharSubType(f->SubDataType()) && side) {
            const int32_t n = ind == -1 ? 0 : std::min<int32_t>(len / wideUnit, f->Length) * 2;
            if (n > 0) {
              PPieceHeader piece = TBlob::AllocPiece(n);
              std::memcpy(TKwBlobData::GetPieceData(piece), place, static_cast<size_t>(n));
              piece->Used = n;
              blob->AppendPiece(piece);
            }
          } else {
            blob->CompressPieces();
          }
          break;
        }
        case dtObject:
        case dtArray:
        case dtTable:
        case dtOraAnyDataObj:
          if (auto* obj = static_cast<TOraObject*>(GetObjectRef(slot))) {
            obj->TakeFetchedInstance(place ? LoadPtr(place) : obj->GetInstance());
            if (connection_ && connection_->KeepOCIData) obj->DisableInstanceFree();
          }
          break;
        case dtReference:
          if (auto* ref = static_cast<TOraRef*>(GetObjectRef(slot))) {
            int16_t refInd = ind;
            if (place) {
              std::memcpy(rec + indicatorAt, refIndicators + int64_t{2} * r, 2);
              refInd = LoadInt16(rec + indicatorAt);
              ref->SetOCIRef(LoadPtr(place));
            }
            FinishRef(ref, refInd);
          }
          break;
        case dtXML:
          if (auto* xml = static_cast<TOraXML*>(GetObjectRef(slot))) {
            xml->TakeFetchedInstance(place ? LoadPtr(place) : xml->GetInstance());
            xml->ReadXML();
            if (connection_ && connection_->KeepOCIData) xml->DisableInstanceFree();
          }
          break;
        default:
          if (!FinishValueObject(f, slot, ind, place, scratchPiece) && IsObjectKind(t))
            throw Exception(SDataTypeNotSupported);
          break;
      }
    }
  }
}

// ---------------------------------------------------------------- LONG pieces

sb4 TOCIRecordSet::LobPieceCallback(void* context, void* define, ub4 iteration, void** buffer, ub4** length,
                                    ub1* piece, void** indicator, ub2** returnCode) {
  auto* rs = static_cast<TOCIRecordSet*>(context);
  TFieldDesc* field = nullptr;
  for (const auto& f : *rs->Fields)
    if (f->DefineHandle == define) {
      field = f.get();
      break;
    }
  KW_ASSERT(field != nullptr, kOraRecordSetUnit);
  auto* item = static_cast<uint8_t*>(rs->fetchBase_) +
               static_cast<int64_t>(iteration) * (kItemHeaderSize + rs->RecordSize);
  uint8_t* rec = item + kItemHeaderSize;
  auto* blob = static_cast<TBlob*>(GetObjectRef(rec + field->Offset));
  KW_ASSERT(blob != nullptr, kOraRecordSetUnit);
  PPieceHeader p = TBlob::AllocPiece(blob->GetPieceSize());
  p->Used = p->Size;
  blob->AppendPiece(p);
  *buffer = TKwBlobData::GetPieceData(p);
  *length = reinterpret_cast<ub4*>(TKwBlobData::GetPieceUsedPtr(p));
  auto* ind = reinterpret_cast<uint8_t*>(rs->IndicatorPtr(field, rec));
  const uint16_t client = rs->svcCtx_ ? rs->svcCtx_->Home()->OCIVersion : 0;
  if (client >= 8160 && client <= 8999) ind -= static_cast<int64_t>(iteration) * 2;
  *indicator = ind;
  *piece = OCI_NEXT_PIECE;
  if (returnCode) *returnCode = nullptr;
  return OCI_CONTINUE;
}

// ---------------------------------------------------------------- fetch all

void TOCIRecordSet::FetchAll() {
  TOCICommand* c = static_cast<TOCICommand*>(GetCommand());
  const TCursorState s = c->GetCursorState();
  if (s >= csFetchingAll || s == csInactive) return;
  c->SetCursorState(s < csExecuting ? csExecuteFetchAll : csFetchingAll);
  BreakFetch = false;
  FetchAllRows();
}

void TOCIRecordSet::FetchAllRows() {
  TOCICommand* c = OCICommand();
  FetchAllRunning = true;
  FetchedRows = 0;
  const int32_t savedRows = FetchRows;
  // Known once the first block was fetched (the side row is laid out then).
  auto maxRows = [this]() {
    const bool side = hasComplexOrSideFields_;
    const bool plain = !complexValuesMade_ && !otherComplexFields_ &&
                       (!side || (sideLayout_.Valid && sideLayout_.Reusable && !sideLayout_.TimeStamps &&
                                  sideLayout_.RefFields == 0));
    if (!plain) return kMaxGrownFetchRows;
    const int64_t rowBytes = kItemHeaderSize + RecordSize + (side ? sideLayout_.RowSize : 0);
    return static_cast<int32_t>(
        std::clamp<int64_t>(kMaxGrownPlainBytes / rowBytes, kMaxGrownFetchRows, kMaxGrownPlainRows));
  };
  auto finish = [&]() {
    FetchAllRunning = false;
    if (FetchRows != savedRows) {
      FreeFetchBuffer();
      FetchRows = savedRows;
    }
  };
  try {
    if (IsScrollableCursor()) {
      SetToEnd();
      Fetch(true);
    } else {
      for (;;) {
        if (BreakFetch) {
          c->FinishFetch();
          break;
        }
        if (!UniDirectional && SmartFetchState == sfNone && FetchedRows == FetchRows && FetchRows < maxRows()) {
          FreeFetchBuffer();
          FetchRows = std::min(FetchRows * 2, maxRows());
        }
        if (!Fetch(false)) break;
      }
    }
  } catch (...) {
    try {
      finish();
    } catch (...) {
    }
    c->SetCursorState(csInactive);
    throw;
  }
  finish();
}

// A NUMBER in an error message: its own text, every digit.
std::string TOCIRecordSet::ValueTextForError(TFieldDesc* field, TDataTypeCode dataType, const void* value,
                                             int32_t length) {
  if (dataType == dtOraNumberObj)
    if (auto* number = static_cast<TOraNumber*>(GetObjectRef(value))) return number->GetAsString();
  return TKwRecordSet::ValueTextForError(field, dataType, value, length);
}

}  // namespace kw
