#include "oracle/objects/OraTableData.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "base/KwErrors.h"
#include "base/KwFormat.h"
#include "oracle/OraDataTypeMap.h"
#include "oracle/OraFieldDesc.h"
#include "oracle/client/OraError.h"
#include "oracle/objects/OraCollection.h"
#include "oracle/objects/OraFieldValues.h"
#include "oracle/objects/OraObject.h"
#include "oracle/objects/OraObjectType.h"
#include "oracle/objects/OraRef.h"

namespace kw {

namespace {

constexpr const char* kUnit = "OraObjects";
constexpr const char* kUnknownDataType = "Unknown data type";
constexpr const char* kNotTable = "Type of object must be Table";
constexpr const char* kNoTable = "No collection is set for the record store";
constexpr const char* kTooLong = "Element %d holds %d characters, more than its field's %d";
// Room for the length word and the NUL beside the text of a 16-bit length.
constexpr int32_t kMaxFieldLength = 0xFFFF - 3;

uint8_t* At(void* base, int32_t offset) { return static_cast<uint8_t*>(base) + offset; }
const uint8_t* At(const void* base, int32_t offset) { return static_cast<const uint8_t*>(base) + offset; }

template <class T>
T Load(const void* p) {
  T v;
  std::memcpy(&v, p, sizeof v);
  return v;
}
template <class T>
void Store(void* p, T v) {
  std::memcpy(p, &v, sizeof v);
}

bool IsObjectValueKind(int t) { return t == dtObject || t == dtReference || t == dtXML || t == dtOraAnyDataObj; }
bool IsCollectionKind(int t) { return t == dtArray || t == dtTable; }

}  // namespace

TTableData::TTableData() { EmptyStrToNull = true; }

TTableData::~TTableData() {
  // Records hold element values of the collection: they go first.
  DestroyStore();
  if (table_ != nullptr) table_->Release();
}

void TTableData::SetTable(TOraArray* table) {
  if (table == table_) return;
  if (table != nullptr) table->AddRef();
  if (table_ != nullptr) table_->Release();
  table_ = table;
}

TRecordSetClass TTableData::GetRecordSetClass() const { return OCIRecordSetClass(); }

int TTableData::ElementType() const {
  if (table_ == nullptr) RaiseError(kNoTable);
  return table_->ItemType();
}

// ---------------------------------------------------------------------------
// Life cycle and fields

void TTableData::InternalOpen() {
  EOF_ = false;
  lastIndex_ = -1;
  InitFields();
}

void TTableData::Reopen() {
  FreeData();
  InitData();
  InternalOpen();
}

void TTableData::InitFields() {
  TMemData::InitFields();
  indexOffset_ = RecordSize - 4;
}

void TTableData::InternalCreateFieldDescs() {
  if (table_ == nullptr) return;
  const int elementType = ElementType();
  TAttribute* element = table_->GetOraType()->GetAttribute(0);
  std::unique_ptr<TFieldDesc> made = CreateFieldDesc();
  TFieldDesc* f = made.get();
  f->Name = element->Name;
  f->ActualName = element->Name;
  f->FieldNo = 1;
  if (elementType == dtObject) {
    f->SetDataType(element->ObjectType()->DataType);
    f->SetObjectType(element->ObjectType());
  } else {
    f->SetDataType(element->DataType);
    f->SetSubDataType(element->SubDataType);
    f->SetObjectType(element->ObjectType());
    f->Length = element->Length;
    f->Scale = element->Scale;
    f->Fixed = element->Fixed;
  }
  Fields->Add(std::move(made));
  switch (elementType) {
    case dtAnsiString:
      // The whole text the element may hold, in bytes: never cut.
      f->Length = uint16_t(std::clamp<int32_t>(element->Size - 1, 1, kMaxFieldLength));
      f->Size = f->Length + 3;
      break;
    case dtWideString:
      f->Length = uint16_t(std::clamp<int32_t>(element->Size / 2 - 1, 1, kMaxFieldLength));
      f->Size = 2 * f->Length + 4;
      break;
    case dtInt32: f->Size = 4; break;
    case dtInt64:
    case dtDouble:
    case dtDateTime: f->Size = 8; break;
    case dtObject:
      f->Size = int32_t(sizeof(void*));
      InitObjectFields(f->ObjectType(), f);
      break;
    case dtArray:
    case dtTable:
    case dtReference:
    case dtXML:
    case dtOraAnyDataObj: f->Size = int32_t(sizeof(void*)); break;
    default: throw EAssertionFailed(kUnknownDataType, kUnit, __LINE__);
  }
}

int32_t TTableData::RecordIndex(const void* recBuf) const { return Load<int32_t>(At(recBuf, indexOffset_)); }

void TTableData::SetRecordIndex(void* recBuf, int32_t index) const { Store(At(recBuf, indexOffset_), index); }

// ---------------------------------------------------------------------------
// Fetching and navigation

bool TTableData::Fetch(bool) {
  if (table_ == nullptr) return false;
  // A NULL collection has no elements.
  if (table_->GetIsNull()) return false;
  int32_t next = 0;
  if (!table_->NextItem(lastIndex_, next)) return false;
  const int elementType = ElementType();
  PItemHeader item = nullptr;
  BlockManager->AllocItem(item);
  void* rec = ItemRecord(item);
  try {
    InitItem(item);
    InitRecord(rec);
    SetRecordIndex(rec, next);
    if (IsObjectValueKind(elementType)) {
      TFieldDesc* first = Fields->GetItem(0);
      for (const auto& f : *Fields) {
        if (!f->IsComplex || f->HasParent() || f->Kind == fdkCalculated) continue;
        if (f.get() == first) {
          TSharedObject* value = ElementValue(next);
          value->AddRef();
          SetObjectRef(At(rec, f->Offset), value);
        } else {
          CreateComplexField(rec, f.get());
        }
      }
    }
  } catch (...) {
    FreeComplexFields(rec, true);
    BlockManager->FreeItem(item);
    throw;
  }
  lastIndex_ = next;
  item->Next = nullptr;
  item->Prev = LastItem;
  item->RecNo = LastItem != nullptr ? LastItem->RecNo + 1 : 1;
  if (LastItem != nullptr)
    LastItem->Next = item;
  else
    FirstItem = item;
  LastItem = item;
  ++RecordCount;
  return true;
}

void TTableData::SetToEnd() {
  // The last row is the last element's.
  while (Fetch(false)) {
  }
  TMemData::SetToEnd();
}

void TTableData::GetNextRecord(void* recBuf) {
  if (GetEOF()) return;
  if (GetBOF()) {
    if (FirstItem != nullptr || Fetch(false))
      BOF_ = false;
    else
      EOF_ = true;
    CurrentItem = FirstItem;
  } else {
    PItemHeader next = CurrentItem != nullptr ? CurrentItem->Next : FirstItem;
    if (next == nullptr && Fetch(false)) next = LastItem;
    CurrentItem = next;
  }
  if (CurrentItem == nullptr) {
    EOF_ = true;
    return;
  }
  if (recBuf != nullptr) GetRecord(recBuf);
}

void TTableData::GetRecord(void* recBuf) {
  TMemData::GetRecord(recBuf);
  if (GetBOF() || GetEOF() || CurrentItem == nullptr) return;
  ReadElement(recBuf, RecordIndex(recBuf));
}

void TTableData::ReadElement(void* recBuf, int32_t index) {
  TFieldDesc* f = Fields->GetItem(0);
  const int elementType = ElementType();
  const bool isNull = table_->GetItemIsNull(index);
  SetNull(f, recBuf, isNull);
  if (isNull) return;
  uint8_t* value = At(recBuf, f->Offset);
  switch (elementType) {
    case dtAnsiString: {
      const std::string text = table_->GetItemAsString(index);
      if (text.size() > f->Length)
        RaiseError(Format(kTooLong, {int64_t(index), int64_t(text.size()), int64_t(f->Length)}));
      std::memcpy(value, text.data(), text.size());
      value[text.size()] = 0;
      Store(At(recBuf, f->DataOffset), uint16_t(text.size()));
      break;
    }
    case dtWideString: {
      const std::u16string text = table_->GetItemAsWideString(index);
      if (text.size() > f->Length)
        RaiseError(Format(kTooLong, {int64_t(index), int64_t(text.size()), int64_t(f->Length)}));
      std::memcpy(value, text.data(), text.size() * 2);
      Store(value + text.size() * 2, char16_t(0));
      Store(At(recBuf, f->DataOffset), uint16_t(text.size()));
      break;
    }
    case dtInt32: Store(value, table_->GetItemAsInteger(index)); break;
    case dtInt64: Store(value, table_->GetItemAsLargeInt(index)); break;
    case dtDouble: Store(value, table_->GetItemAsFloat(index)); break;
    case dtDateTime: Store(value, table_->GetItemAsDateTime(index)); break;
    case dtObject:
    case dtReference:
    case dtXML:
    case dtOraAnyDataObj: break;  // the item holds the element's value object
    case dtArray:
    case dtTable: {
      // The collection keeps the nested value; the record borrows it.
      void* nested = table_->GetItemAsArray(index)->GetHandle();
      Store(value, nested);
      break;
    }
    default: throw EAssertionFailed(kUnknownDataType, kUnit, __LINE__);
  }
}

// ---------------------------------------------------------------------------
// Writing

void TTableData::PutRecord(void* recBuf) {
  TMemData::PutRecord(recBuf);
  if (GetBOF() || GetEOF() || CurrentItem == nullptr) return;
  WriteElement(recBuf, RecordIndex(recBuf));
}

void TTableData::WriteElement(void* recBuf, int32_t index) {
  const int elementType = ElementType();
  // Object and nested-collection values are edited in place.
  if (elementType == dtObject || IsCollectionKind(elementType)) return;
  TFieldDesc* f = Fields->GetItem(0);
  // So are REF, XMLTYPE and ANYDATA values, save for a NULL.
  if (IsObjectValueKind(elementType)) {
    if (GetNull(f, recBuf)) table_->SetItemIsNull(index, true);
    return;
  }
  if (GetNull(f, recBuf)) {
    table_->SetItemIsNull(index, true);
    return;
  }
  const uint8_t* value = At(recBuf, f->Offset);
  switch (elementType) {
    case dtAnsiString: {
      const uint16_t length = Load<uint16_t>(At(recBuf, f->DataOffset));
      table_->SetItemAsString(index, std::string(reinterpret_cast<const char*>(value), length));
      break;
    }
    case dtWideString: {
      const uint16_t length = Load<uint16_t>(At(recBuf, f->DataOffset));
      std::u16string text(length, u'\0');
      std::memcpy(text.data(), value, size_t(length) * 2);
      table_->SetItemAsWideString(index, text);
      break;
    }
    case dtInt32: table_->SetItemAsInteger(index, Load<int32_t>(value)); break;
    case dtInt64: table_->SetItemAsLargeInt(index, Load<int64_t>(value)); break;
    case dtDouble: table_->SetItemAsFloat(index, Load<double>(value)); break;
    case dtDateTime: table_->SetItemAsDateTime(index, Load<double>(value)); break;
    default: throw EAssertionFailed(kUnknownDataType, kUnit, __LINE__);
  }
}

TSharedObject* TTableData::ElementValue(int32_t index) {
  switch (ElementType()) {
    case dtObject: return table_->GetItemAsObject(index);
    case dtReference: return table_->GetItemAsRef(index);
    default: return table_->GetItemAsOpaque(index);
  }
}

void TTableData::BindElementObject(void* recBuf, int32_t index) {
  void* slot = At(recBuf, Fields->GetItem(0)->Offset);
  TOraObject* value = table_->GetItemAsObject(index);
  TSharedObject* old = GetObjectRef(slot);
  if (old == value) return;
  value->AddRef();
  SetObjectRef(slot, value);
  if (old != nullptr) old->Release();
}

void TTableData::InsertRecord(void* recBuf) {
  const int elementType = ElementType();
  // Every element has its row before the new one, which is the last.
  while (Fetch(false)) {
  }
  TMemData::SetToEnd();
  int32_t index;
  switch (elementType) {
    case dtAnsiString:
    case dtWideString:
    case dtInt32:
    case dtInt64:
    case dtDouble:
    case dtDateTime: index = table_->AppendItem(); break;
    case dtObject: {
      auto* given = dynamic_cast<TOraObject*>(GetObjectRef(At(recBuf, Fields->GetItem(0)->Offset)));
      index = table_->AppendItem();
      if (given != nullptr) table_->SetItemAsObject(index, given);
      // The row edits the element itself from now on.
      BindElementObject(recBuf, index);
      break;
    }
    default: throw EAssertionFailed(kUnknownDataType, kUnit, __LINE__);
  }
  lastIndex_ = index;
  SetRecordIndex(recBuf, index);
  TMemData::InsertRecord(recBuf);
}

void TTableData::DoDeleteRecord() {
  auto* table = dynamic_cast<TOraNestTable*>(table_);
  if (table == nullptr) RaiseError(kNotTable);
  KW_ASSERT(CurrentItem != nullptr, kUnit);
  table->DeleteItem(RecordIndex(ItemRecord(CurrentItem)));
  TMemData::DoDeleteRecord();
}

void TTableData::CancelRecord(void* recBuf) {
  TMemData::CancelRecord(recBuf);
  if (CurrentItem == nullptr || ElementType() != dtObject) return;
  void* rec = ItemRecord(CurrentItem);
  const int32_t index = RecordIndex(rec);
  // The item holds the values from before the edit: they go back into the
  // element, and the item edits the element again.
  auto* saved = dynamic_cast<TOraObject*>(GetObjectRef(At(rec, Fields->GetItem(0)->Offset)));
  if (saved != nullptr && saved != table_->GetItemAsObject(index)) table_->SetItemAsObject(index, saved);
  BindElementObject(rec, index);
}

// ---------------------------------------------------------------------------
// Complex fields

void TTableData::CreateComplexField(void* recBuf, TFieldDesc* field) {
  TSharedObject* value = NewObjectFieldValue(field, table_ != nullptr ? table_->GetSvcCtx() : nullptr);
  if (value == nullptr) {
    TMemData::CreateComplexField(recBuf, field);
    return;
  }
  SetObjectRef(At(recBuf, field->Offset), value);
}

void TTableData::FreeComplexField(void* recBuf, TFieldDesc* field) {
  if (!IsObjectValueKind(field->DataType())) {
    // Nested collections stay the collection's.
    if (!IsCollectionKind(field->DataType())) TMemData::FreeComplexField(recBuf, field);
    return;
  }
  void* slot = At(recBuf, field->Offset);
  TSharedObject* value = GetObjectRef(slot);
  if (value == nullptr) return;
  const bool last = value->RefCount() == 1;
  value->Release();
  if (last) SetObjectRef(slot, nullptr);
}

void TTableData::CopyComplexField(void* source, void* dest, TFieldDesc* field) {
  const TDataTypeCode t = field->DataType();
  if (t != dtObject && t != dtReference) {
    if (!IsCollectionKind(t)) TMemData::CopyComplexField(source, dest, field);
    return;
  }
  auto* from = dynamic_cast<TOraObject*>(GetObjectRef(At(source, field->Offset)));
  auto* to = dynamic_cast<TOraObject*>(GetObjectRef(At(dest, field->Offset)));
  if (from != nullptr && to != nullptr && from != to) to->Assign(from);
}

}  // namespace kw
