/*
 * Answers type questions for a record store and keeps field descriptors in step with those
 * answers. A descriptor points at a store class, falling back to the base one, and asks its
 * virtual predicates for the flags whenever the data type is set. Assign then overwrites those
 * flags with the source's, so a copy can carry the answers of a different store class. The list
 * functions search the descriptors linearly by name or by actual number.
 */
#include "memdata/MemData.FieldDesc.h"

#include "base/KwFormat.h"
#include "base/KwTextUtils.h"
#include "memdata/MemData.Errors.h"
#include "memdata/MemData.ObjectTypes.h"

namespace kw {

bool TDataClass::IsBlobDataType(TDataTypeCode t) const { return t == dtBlob || t == dtMemo || t == dtWideMemo; }

bool TDataClass::IsObjectDataType(TDataTypeCode) const { return false; }

// Calls the other predicates virtually, so a derived class that overrides IsObjectDataType changes
// this answer and, through it, the one from IsComplexDataType.
bool TDataClass::IsSharedObjectDataType(TDataTypeCode t) const { return IsBlobDataType(t) || IsObjectDataType(t); }

bool TDataClass::IsComplexDataType(TDataTypeCode t) const {
  return t == dtAnsiStringRef || t == dtWideStringRef || t == dtVarBytesRef || t == dtVariant ||
         IsSharedObjectDataType(t);
}

bool TDataClass::DataTypeHasValueLen(TDataTypeCode t) const {
  return (t >= dtAnsiString && t <= dtFixedWideChar) || t == dtFixedBytes || t == dtVarBytes || t == dtVarBytesRef ||
         t == dtGuid;
}

// Variable-length types add a fixed overhead to the length: for length 10, dtAnsiString takes 13
// bytes and dtWideString takes 24. The reference types take 10 bytes whatever the length.
int32_t TDataClass::GetBufferSize(TDataTypeCode t, int32_t length) const {
  switch (t) {
    case dtAnsiString: return length + 3;
    case dtAnsiStringRef:
    case dtWideStringRef:
    case dtVarBytesRef: return 10;
    case dtWideString: return 2 * length + 4;
    case dtInt8:
    case dtInt16:
    case dtUInt8:
    case dtUInt16:
    case dtBoolean: return 2;
    case dtInt32:
    case dtUInt32:
    case dtSingle: return 4;
    case dtExtended: return 10;
    case dtDecimalBCD: return 34;
    case dtSQLTimeStamp: return 16;
    case dtSQLTimeStampOffset: return 20;
    case dtFixedBytes:
    case dtVarBytes: return length + 2;
    case dtGuid: return 41;
    case 251: return 12;
    case 252: return 16;
    default: return 8;
  }
}

TRecordSetClass TDataRecordSetClass() {
  static const TDataClass instance;
  return &instance;
}

TFieldDesc::TFieldDesc(TRecordSetClass recordSetClass)
    : recordSetClass_(recordSetClass ? recordSetClass : TDataRecordSetClass()) {}

TFieldDesc::~TFieldDesc() { ReleaseShared(objectType_); }

void TFieldDesc::SetDataType(TDataTypeCode value) {
  dataType_ = value;
  IsBlob = recordSetClass_->IsBlobDataType(value);
  IsObject = recordSetClass_->IsObjectDataType(value);
  IsSharedObject = recordSetClass_->IsSharedObjectDataType(value);
  IsComplex = recordSetClass_->IsComplexDataType(value);
  HasValueLen = recordSetClass_->DataTypeHasValueLen(value);
}

// SetDataType has to run before the flags are copied, because it recomputes them from this
// descriptor's own store class. Object type, parent, Kind and ActualFieldNo are not copied.
void TFieldDesc::Assign(const TFieldDesc& source) {
  Name = source.Name;
  ActualName = source.ActualName;
  SetDataType(source.dataType_);
  SetSubDataType(source.subDataType_);
  Length = source.Length;
  Scale = source.Scale;
  Size = source.Size;
  DataOffset = source.DataOffset;
  Offset = source.Offset;
  Required = source.Required;
  FieldNo = source.FieldNo;
  IsBlob = source.IsBlob;
  IsObject = source.IsObject;
  IsSharedObject = source.IsSharedObject;
  IsComplex = source.IsComplex;
  HasValueLen = source.HasValueLen;
}

void TFieldDesc::SetObjectType(TObjectType* value) {
  if (value == objectType_) return;
  // The new reference is taken before the old one is released, so the new object survives even if
  // the old one held the last other reference to it.
  if (value) value->AddRef();
  ReleaseShared(objectType_);
  objectType_ = value;
}

void TFieldDesc::SetParentField(TFieldDesc* parent) {
  parentField_ = parent;
  hasParent_ = parent != nullptr;
}

bool SameFieldName(const std::string& a, const std::string& b) {
  return a.size() == b.size() && SameText(a, b);
}

TFieldDesc* TFieldDescs::FindField(const std::string& name) const {
  // A top-level field matching by Name wins. Only when there is none does the second pass try the
  // names of child fields and the ActualName of any field.
  for (const auto& f : *this)
    if (!f->ParentField() && SameFieldName(f->Name, name)) return f.get();
  for (const auto& f : *this)
    if ((f->HasParent() && SameFieldName(f->Name, name)) || SameFieldName(f->ActualName, name)) return f.get();
  return nullptr;
}

TFieldDesc* TFieldDescs::FieldByName(const std::string& name) const {
  TFieldDesc* f = FindField(name);
  if (!f) throw Exception(Format(memdata_msg::FieldNotFound, {name}));
  return f;
}

TFieldDesc* TFieldDescs::FindFieldByActualNo(int32_t number) const {
  // ActualFieldNo starts at -1, so searching for -1 finds the first descriptor that has not been
  // numbered.
  for (const auto& f : *this)
    if (f->ActualFieldNo == number) return f.get();
  return nullptr;
}

}  // namespace kw
