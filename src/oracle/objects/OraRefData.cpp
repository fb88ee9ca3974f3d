#include "oracle/objects/OraRefData.h"

#include "base/KwErrors.h"
#include "oracle/OraDataTypeMap.h"
#include "oracle/OraFieldDesc.h"
#include "oracle/client/OraError.h"
#include "oracle/objects/OraFieldValues.h"
#include "oracle/objects/OraObject.h"
#include "oracle/objects/OraObjectType.h"
#include "oracle/objects/OraRef.h"

namespace kw {

namespace {

constexpr const char* kUnit = "OraObjects";
constexpr const char* kRefNotDefined = "Reference is not defined";

uint8_t* At(void* base, int32_t offset) { return static_cast<uint8_t*>(base) + offset; }

}  // namespace

TRefData::TRefData() { EmptyStrToNull = true; }

TRefData::~TRefData() {
  DestroyStore();
  DropSaved();
  if (ref_ != nullptr) ref_->Release();
}

void TRefData::SetRef(TOraRef* ref) {
  if (ref == ref_) return;
  DropSaved();
  if (ref != nullptr) ref->AddRef();
  if (ref_ != nullptr) ref_->Release();
  ref_ = ref;
}

TRecordSetClass TRefData::GetRecordSetClass() const { return OCIRecordSetClass(); }

void TRefData::DropSaved() {
  if (saved_ != nullptr) saved_->Release();
  saved_ = nullptr;
}

// ---------------------------------------------------------------------------
// Life cycle and fields

void TRefData::InternalPrepare() {
  if (ref_ == nullptr) RaiseError(kRefNotDefined);
}

void TRefData::InternalOpen() {
  if (ref_ == nullptr) RaiseError(kRefNotDefined);
  EOF_ = false;
  InitFields();
}

void TRefData::Reopen() {
  FreeData();
  InitData();
  InternalOpen();
}

void TRefData::InternalCreateFieldDescs() {
  if (ref_ == nullptr) return;
  TOraType* type = ref_->GetOraType();
  if (type == nullptr) RaiseError(kRefNotDefined);
  std::unique_ptr<TFieldDesc> made = CreateFieldDesc();
  TFieldDesc* f = made.get();
  f->Name = "REF";
  f->ActualName = f->Name;
  f->SetDataType(type->DataType);
  f->Size = int32_t(sizeof(void*));
  f->SetObjectType(type);
  f->FieldNo = 1;
  Fields->Add(std::move(made));
  InitObjectFields(type, f);
}

int32_t TRefData::GetRecordCount() const { return ref_ != nullptr && !ref_->GetIsNull() ? 1 : 0; }

// ---------------------------------------------------------------------------
// Navigation

void TRefData::GetRecord(void* recBuf) {
  if (GetBOF() || GetEOF() || ref_ == nullptr || ref_->GetIsNull()) return;
  // The record borrows the REF: its attributes are read through it.
  TFieldDesc* f = Fields->GetItem(0);
  SetObjectRef(At(recBuf, f->Offset), ref_);
  SetNull(f, recBuf, false);
}

void TRefData::GetNextRecord(void* recBuf) {
  if (GetEOF()) return;
  if (GetBOF()) {
    if (ref_ == nullptr || ref_->GetIsNull()) {
      EOF_ = true;
      return;
    }
    BOF_ = false;
    if (recBuf != nullptr) GetRecord(recBuf);
    return;
  }
  EOF_ = true;
}

void TRefData::GetPriorRecord(void* recBuf) {
  if (GetBOF()) return;
  if (GetEOF()) {
    if (ref_ == nullptr || ref_->GetIsNull()) {
      BOF_ = true;
      return;
    }
    EOF_ = false;
    if (recBuf != nullptr) GetRecord(recBuf);
    return;
  }
  BOF_ = true;
}

void TRefData::SetToBookmark(const TRecBookmark*) {
  BOF_ = false;
  EOF_ = false;
}

// ---------------------------------------------------------------------------
// Writing

void TRefData::PutRecord(void* recBuf) {
  if (GetBOF() || GetEOF() || ref_ == nullptr || ref_->GetIsNull()) return;
  KW_ASSERT(GetObjectRef(At(recBuf, Fields->GetItem(0)->Offset)) == ref_, kUnit);
}

void TRefData::EditRecord(void* recBuf) {
  CompleteRecord(recBuf);
  if (ref_ == nullptr || ref_->GetIsNull()) return;
  // Attribute writes go straight to the pinned object: keep it as it was
  // for a cancel.
  DropSaved();
  auto* saved = new TOraObject(ref_->GetOraType());
  try {
    saved->AllocObjectFor(ref_->GetSvcCtx());
    saved->Assign(ref_);
  } catch (...) {
    saved->Release();
    throw;
  }
  saved_ = saved;
}

void TRefData::UpdateRecord(void* recBuf) {
  PutRecord(recBuf);
  if (ref_ == nullptr || ref_->GetIsNull()) return;
  ref_->MarkUpdate();
  ref_->Flush();
}

void TRefData::PostRecord(void* recBuf) {
  PostingRecord = true;
  try {
    UpdateRecord(recBuf);
  } catch (...) {
    PostingRecord = false;
    throw;
  }
  PostingRecord = false;
  DropSaved();
}

void TRefData::CancelRecord(void*) {
  if (saved_ == nullptr) return;
  // Back to the values from before the edit (the REF itself stays).
  if (ref_ != nullptr && !ref_->GetIsNull()) ref_->TOraObject::Assign(saved_);
  DropSaved();
}

// ---------------------------------------------------------------------------
// Complex fields

void TRefData::CreateComplexField(void* recBuf, TFieldDesc* field) {
  TSharedObject* value = NewObjectFieldValue(field, ref_ != nullptr ? ref_->GetSvcCtx() : nullptr);
  if (value == nullptr) {
    TData::CreateComplexField(recBuf, field);
    return;
  }
  SetObjectRef(At(recBuf, field->Offset), value);
}

void TRefData::FreeComplexField(void* recBuf, TFieldDesc* field) {
  const TDataTypeCode t = field->DataType();
  if (t != dtObject && t != dtReference && t != dtXML && t != dtOraAnyDataObj) {
    TData::FreeComplexField(recBuf, field);
    return;
  }
  void* slot = At(recBuf, field->Offset);
  TSharedObject* value = GetObjectRef(slot);
  // A record of the row borrows the REF; it holds no reference to it.
  if (value == nullptr || value == ref_) return;
  const bool last = value->RefCount() == 1;
  value->Release();
  if (last) SetObjectRef(slot, nullptr);
}

void TRefData::CopyComplexField(void* source, void* dest, TFieldDesc* field) {
  const TDataTypeCode t = field->DataType();
  if (t != dtObject && t != dtReference) {
    TData::CopyComplexField(source, dest, field);
    return;
  }
  auto* from = dynamic_cast<TOraObject*>(GetObjectRef(At(source, field->Offset)));
  auto* to = dynamic_cast<TOraObject*>(GetObjectRef(At(dest, field->Offset)));
  if (from != nullptr && to != nullptr && from != to) to->Assign(from);
}

}  // namespace kw
