/*
 * Implements a statement parameter and the list that finds parameters by name. value_ holds either
 * one value or, in array mode, a pointer to a cell with one Variant for each element, and
 * ValueArray tells the two apart for the other methods. Shared objects are reference-counted by
 * hand, with objectValue_ keeping the reference of a single object. When an encryption handler is
 * set, SetValue, SetItemValue and SetObject pass data through it, and encryptedBlob_ owns the
 * encrypted copy of a blob.
 */
#include "dataaccess/KwParamDesc.h"

#include "base/KwFormat.h"
#include "base/KwTextUtils.h"
#include "dataaccess/KwAccessConsts.h"
#include "dataaccess/KwConnection.h"
#include "dataaccess/KwPropCodes.h"
#include "memdata/MemData.Blob.h"
#include "memdata/MemData.VariantObject.h"

namespace kw {

namespace {

TSharedObject* ObjectOf(const Variant& v) {
  if (VarType(v) != varByRef) return nullptr;
  return VariantToSharedObject(v);
}

Variant VariantOfObject(TSharedObject* obj) {
  Variant v;
  SharedObjectToVariant(obj, v);
  return v;
}

}  // namespace

TParamDesc::TParamDesc() = default;

TParamDesc::~TParamDesc() {
  try {
    FreeObjectValues();
  } catch (...) {
  }
  ReleaseShared(encryptedBlob_);
  encryptedBlob_ = nullptr;
  FreeValueArray();
}

TParamValueArray* TParamDesc::ValueArray() const {
  if (value_.VType() != kParamArrayVarType) return nullptr;
  return static_cast<TParamValueArray*>(value_.VPointer());
}

// Below two elements value_ itself is the storage. An old cell must be freed beforehand, as value_
// is overwritten here.
void TParamDesc::AllocValueArray() {
  if (valueCount_ < 2) return;
  auto* cell = new TParamValueArray(static_cast<size_t>(valueCount_));
  value_ = Variant::FromRef(varArray | varVariant, cell);
}

// Objects are released before the cell that refers to them. That release depends on dataType_, so
// this must run while the old type is still set.
void TParamDesc::FreeValueArray() {
  FreeObjectValues();
  if (TParamValueArray* cell = ValueArray()) {
    value_ = Variant();
    delete cell;
  }
}

// Index 0 always passes, since it also addresses the single value. With five elements 0 to 4 pass;
// with one element 1 throws.
void TParamDesc::CheckIndex(int32_t index) const {
  if (index < 0 || (index >= 1 && index >= valueCount_)) throw ERangeError(SArrayIndexOutOfRange);
}

Variant* TParamDesc::GetItemPtr(int32_t index) {
  CheckIndex(index);
  TParamValueArray* cell = ValueArray();
  if (!cell) return &value_;
  return &(*cell)[static_cast<size_t>(index)];
}

bool TParamDesc::GetItemNull(int32_t index) {
  if (valueCount_ <= 1 || !ValueArray()) return GetNull();
  Variant* item = GetItemPtr(index);
  if (IsObjectDataType() && VarType(*item) == varByRef) {
    TSharedObject* obj = ObjectOf(*item);
    if (!obj) return true;
    // Items of type 35 are not treated as blobs; for them having an object is enough to be
    // non-null.
    if (dataType_ != 35) return static_cast<TBlob*>(obj)->IsNull();
    return false;
  }
  return VarIsEmpty(*item) || VarIsNull(*item);
}

// False does nothing: an item stops being null when a value is assigned. A blob is emptied in
// place and keeps its object; a plain item becomes an empty Variant, which GetItemNull reports as
// null.
void TParamDesc::SetItemNull(int32_t index, bool value) {
  if (!value) return;
  if (valueCount_ <= 1 || !ValueArray()) {
    SetNull(true);
    return;
  }
  Variant* item = GetItemPtr(index);
  if (IsObjectDataType()) {
    if (TSharedObject* obj = ObjectOf(*item)) {
      if (dataType_ != 35) static_cast<TBlob*>(obj)->Clear();
    }
  } else {
    *item = Variant();
  }
}

TSharedObject* TParamDesc::GetItemObject(int32_t index) { return ObjectOf(*GetItemPtr(index)); }

void TParamDesc::SetItemObject(int32_t index, TSharedObject* obj) {
  Variant* item = GetItemPtr(index);
  if (!ValueArray()) {
    // The single value's object reference is the one ObjectValue holds.
    if (objectValue_ == obj && ObjectOf(value_) == obj) return;
    // The new object is counted before the old one is released, in case both are the same.
    if (obj) obj->AddRef();
    TSharedObject* old = objectValue_;
    objectValue_ = obj;
    value_ = obj ? VariantOfObject(obj) : Variant::Null();
    ReleaseShared(old);
    return;
  }
  TSharedObject* old = ObjectOf(*item);
  // The same object must return here, because below the old one is released before the new one is
  // counted.
  if (old == obj) return;
  if (old) old->Release();
  if (obj) {
    obj->AddRef();
    *item = VariantOfObject(obj);
  } else {
    *item = Variant::Null();
  }
}

Variant TParamDesc::GetItemValue(int32_t index) { return *GetItemPtr(index); }

void TParamDesc::SetItemValue(int32_t index, const Variant& value) {
  Variant* item = GetItemPtr(index);
  if (encryptionHandler_)
    EncryptValue(*item, dataType_, value);
  else
    *item = value;
  if (valueCount_ <= 1 || !ValueArray()) isNull_ = VarIsEmpty(value) || VarIsNull(value);
}

// Copies the description and the flags, but not the value, the element count or the encryption
// handler.
void TParamDesc::Assign(const TParamDesc& source) {
  name_ = source.name_;
  dataType_ = source.dataType_;
  subDataType_ = source.subDataType_;
  paramType_ = source.paramType_;
  size_ = source.size_;
  isNull_ = source.isNull_;
  bound_ = source.bound_;
  sourceFlag_ = source.sourceFlag_;
  fieldFlag_ = source.fieldFlag_;
  national_ = source.national_;
}

void TParamDesc::Clear() {
  if (valueCount_ > 1) SetValueCount(1);
  if (objectValue_) {
    FreeObjectValues();
  }
}

int32_t TParamDesc::GetMaxStringSize(TKwConnection* connection) {
  Variant v;
  connection->GetProp(prMaxStringSize, v);
  return VarToInt32(v);
}

// Objects are released under the old type, because FreeObjectValues does nothing once dataType_ is
// no object type. An array is replaced by an empty one of the same count, so its values are lost.
void TParamDesc::SetDataType(TDataTypeCode value) {
  if (value == dataType_) return;
  FreeObjectValues();
  if (valueCount_ > 1) {
    FreeValueArray();
    AllocValueArray();
  }
  dataType_ = value;
}

// From 1 to 3 the single value gives way to three empty items; from 3 to 1 the value ends up
// empty.
void TParamDesc::SetValueCount(int32_t count) {
  if (count == valueCount_) return;
  FreeValueArray();
  valueCount_ = count;
  AllocValueArray();
}

// A changed size empties an array, so set it before the items.
void TParamDesc::SetSize(int32_t value) {
  if (value == size_) return;
  const bool array = valueCount_ > 1;
  if (array) FreeValueArray();
  size_ = value;
  if (array) AllocValueArray();
}

void TParamDesc::SetValue(const Variant& value) {
  // An array Variant hands over its cell: this parameter owns it from here on, and the caller must
  // not delete it or give it to a second parameter.
  if (value.VType() == kParamArrayVarType) {
    SetValueArray(std::unique_ptr<TParamValueArray>(static_cast<TParamValueArray*>(value.VPointer())));
    return;
  }
  if (encryptionHandler_)
    EncryptValue(value_, dataType_, value);
  else
    value_ = value;
  isNull_ = VarIsEmpty(value) || VarIsNull(value);
}

void TParamDesc::SetValueArray(std::unique_ptr<TParamValueArray> cell) {
  FreeValueArray();
  valueCount_ = static_cast<int32_t>(cell->size());
  value_ = Variant::FromRef(varArray | varVariant, cell.release());
  isNull_ = false;
}

// Items that already have an object keep it.
void TParamDesc::AllocObjectValues() {
  if (!IsObjectDataType()) return;
  if (TParamValueArray* cell = ValueArray()) {
    for (auto& item : *cell)
      if (!ObjectOf(item)) item = VariantOfObject(new TCompressedBlob(dataType_ == 33));
  } else if (!objectValue_) {
    objectValue_ = new TCompressedBlob(dataType_ == 33);
    SetObject(objectValue_);
  }
}

void TParamDesc::FreeObjectValues() {
  if (!IsObjectDataType()) return;
  if (TParamValueArray* cell = ValueArray()) {
    for (auto& item : *cell) {
      if (TSharedObject* obj = ObjectOf(item)) {
        obj->Release();
        item = Variant::Null();
      }
    }
  } else if (objectValue_) {
    TSharedObject* obj = objectValue_;
    objectValue_ = nullptr;
    // SetValue may have put something else into value_ since, and that must stay.
    if (ObjectOf(value_) == obj) value_ = Variant();
    obj->Release();
  }
}

bool TParamDesc::IsObjectDataType() const { return IsObjectType(dataType_); }

TSharedObject* TParamDesc::GetObject() const { return ObjectOf(value_); }

// Adds no reference. With encryption value_ refers to the copy held by encryptedBlob_, not to obj.
void TParamDesc::SetObject(TSharedObject* obj) {
  if (encryptionHandler_ && obj)
    value_ = VariantOfObject(EncryptBlob(dataType_, static_cast<TBlob*>(obj)));
  else
    value_ = VariantOfObject(obj);
}

// An object or an array keeps its content and just the flag changes. For a plain value even false
// empties value_, so call this before SetValue.
void TParamDesc::SetNull(bool value) {
  isNull_ = value;
  if (!ObjectOf(value_) && valueCount_ == 1) value_ = value ? Variant::Null() : Variant();
}

// Null and empty Variants pass unencrypted. An unsupported type throws before dest is changed.
void TParamDesc::EncryptValue(Variant& dest, TDataTypeCode dataType, const Variant& value) {
  KW_ASSERT(static_cast<bool>(encryptionHandler_), kAccessUnit);
  if (VarIsEmpty(value) || VarIsNull(value)) {
    dest = value;
    return;
  }
  // These buffers must live until the handler has run, since src points into one of them.
  std::string bytes8;
  std::u16string bytes16;
  std::vector<uint8_t> raw;
  const void* src = nullptr;
  int kind = 0;
  int32_t length = 0;
  switch (dataType) {
    case dtAnsiString:
    case dtAnsiStringRef:
      bytes8 = VarToStr(value);
      src = bytes8.data();
      length = static_cast<int32_t>(bytes8.size());
      kind = kEncryptAnsiText;
      break;
    case dtWideString:
    case dtWideStringRef:
      bytes16 = VarToWideStr(value);
      src = bytes16.data();
      length = static_cast<int32_t>(bytes16.size() * 2);
      kind = kEncryptWideText;
      break;
    case dtFixedBytes:
    case dtVarBytes:
    case dtVarBytesRef:
      kind = kEncryptBytes;
      if (VarIsArray(value) && value.VArray().ElementSize() == 1) {
        const VarArrayData& a = value.VArray();
        raw.assign(a.Data(), a.Data() + a.ElementCount());
        src = raw.data();
        length = static_cast<int32_t>(raw.size());
      } else {
        bytes8 = VarToStr(value);
        src = bytes8.data();
        length = static_cast<int32_t>(bytes8.size());
      }
      break;
    case dtBlob:
    case dtMemo:
    case dtWideMemo:
      kind = kEncryptBytes;
      bytes8 = VarToStr(value);
      src = bytes8.data();
      length = static_cast<int32_t>(bytes8.size());
      break;
    default:
      throw Exception(Format(SCannotEncryptType, {IntToStr(dataType)}));
  }
  dest = Variant();
  encryptionHandler_(dest, src, kind, length);
  // If length is 0 after the call, the value is stored as it was given.
  if (length == 0) dest = value;
}

// The result belongs to the parameter and lasts until the next call releases it. The source blob
// is read but not changed.
TBlob* TParamDesc::EncryptBlob(TDataTypeCode dataType, TBlob* blob) {
  KW_ASSERT(static_cast<bool>(encryptionHandler_), kAccessUnit);
  if (!blob) return nullptr;
  ReleaseShared(encryptedBlob_);
  encryptedBlob_ = nullptr;
  if (dataType != 31 && dataType != 32 && dataType != 33)
    throw Exception(Format(SCannotEncryptType, {IntToStr(dataType)}));
  auto* clone = new TCompressedBlob(blob->IsUnicode());
  encryptedBlob_ = clone;
  const int64_t size = blob->GetSize();
  std::vector<uint8_t> bytes(static_cast<size_t>(size));
  if (size > 0) blob->Read(0, size, bytes.data());
  // The plain bytes go in first and stay if length is 0 after the handler has run.
  if (size > 0) clone->Write(0, size, bytes.data());
  const int kind = dataType == 31 ? kEncryptBytes : (blob->IsUnicode() ? kEncryptWideBlob : kEncryptAnsiBlob);
  Variant dest;
  int32_t length = static_cast<int32_t>(size);
  encryptionHandler_(dest, bytes.data(), kind, length);
  if (length != 0) {
    clone->Clear();
    if (VarIsArray(dest) && dest.VArray().ElementSize() == 1) {
      const VarArrayData& a = dest.VArray();
      if (a.ElementCount()) clone->Write(0, static_cast<int64_t>(a.ElementCount()), a.Data());
    } else {
      const std::string s = VarToStr(dest);
      if (!s.empty()) clone->Write(0, static_cast<int64_t>(s.size()), s.data());
    }
  }
  return encryptedBlob_;
}

// ---------------------------------------------------------------- list

int32_t TParamDescs::ScanIndex(const std::string& name) const {
  for (int32_t i = 0; i < Count(); ++i)
    if (SameText(Items(i)->GetName(), name)) return i;
  return -1;
}

void TParamDescs::BuildNameIndex() const {
  nameIndex_.clear();
  nameIndex_.reserve(static_cast<size_t>(Count()));
  // For a duplicate name try_emplace keeps the first index, as ScanIndex does.
  for (int32_t i = 0; i < Count(); ++i) nameIndex_.try_emplace(UpperCase(Items(i)->GetName()), i);
  indexedCount_ = Count();
}

// Renames are not tracked, so a hit is checked against the current name and a miss rebuilds the
// index. After A is renamed to B, looking for B misses, rebuilds and finds it; a name that does
// not exist costs a rebuild each time.
int32_t TParamDescs::FindIndex(const std::string& name) const {
  // A few parameters are found faster by a scan than through the index.
  constexpr int32_t kIndexedFrom = 16;
  if (Count() < kIndexedFrom) return ScanIndex(name);
  const std::string key = UpperCase(name);
  auto lookup = [&]() -> int32_t {
    const auto it = nameIndex_.find(key);
    if (it == nameIndex_.end() || it->second >= Count()) return -1;
    // Here -2 means that the parameter at the stored index now has another name, while -1 means no
    // usable entry.
    return SameText(Items(it->second)->GetName(), name) ? it->second : -2;
  };
  if (indexedCount_ == Count()) {
    const int32_t i = lookup();
    if (i >= 0) return i;
  }
  // The list changed (or a name did): index it again.
  BuildNameIndex();
  const int32_t i = lookup();
  // With a fresh index -2 can remain where UpperCase and SameText disagree, so a scan decides.
  return i >= 0 ? i : (i == -1 ? -1 : ScanIndex(name));
}

TParamDesc* TParamDescs::FindParam(const std::string& name) const {
  const int32_t i = FindIndex(name);
  return i < 0 ? nullptr : Items(i);
}

TParamDesc* TParamDescs::ParamByName(const std::string& name) const {
  TParamDesc* p = FindParam(name);
  KW_ASSERT(p != nullptr, kAccessUnit);
  return p;
}

}  // namespace kw
