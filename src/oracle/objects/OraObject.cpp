#include "oracle/objects/OraObject.h"

#include <algorithm>
#include <cstring>

#include "base/KwErrors.h"
#include "oracle/OraDataTypeMap.h"
#include "oracle/client/OraCall.h"
#include "oracle/client/OraOCINames.h"
#include "oracle/objects/OraCollection.h"
#include "oracle/objects/OraObjectCalls.h"
#include "oracle/objects/OraObjectTypes.h"
#include "oracle/objects/OraXml.h"

namespace kw {

namespace objcall {
void RaiseNotLinked() { throw Exception("OCI function is not linked"); }
}  // namespace objcall

namespace {
constexpr const char* kNoSvcCtx = "OCISvcCtx is not defined";
constexpr const char* kNoType = "Type of object must be defined";
constexpr const char* kNotAllocated = "Object is not allocated";
constexpr const char* kCached = "Object is cached";
}  // namespace

TOraObjectMakers& OraObjectMakers() {
  static TOraObjectMakers makers{&NewOraArray, &NewOraNestTable, &NewOraXML};
  return makers;
}

TOraObject::TOraObject(TOraType* type) {
  if (type != nullptr && type->SvcCtx() != nullptr) {
    // The type knows its connection's mode already.
    svcCtx_ = type->SvcCtx();
    oci_ = svcCtx_->OCI8();
    direct_ = type->IsDirect();
  }
  SetOraType(type);
}

TOraObject::~TOraObject() {
  try {
    FreeObject(true);
  } catch (...) {
  }
  FreeChildren();
  SetObjectType(nullptr);
  oraType_ = nullptr;
}

void* TOraObject::InstanceHandle() const {
  const bool element = owner_ != nullptr && owner_->oraType_ != nullptr &&
                       owner_->oraType_->TypeCode == OCI_TYPECODE_NAMEDCOLLECTION;
  if (!element || instanceCell_ == nullptr || oraType_ == nullptr || oraType_->TypeCode != OCI_TYPECODE_OBJECT ||
      !IsDirect())
    return instanceCell_;
  void* handle = nullptr;
  std::memcpy(&handle, instanceCell_, sizeof handle);
  return handle;
}

void TOraObject::Check(int32_t status) const {
  if (status != OCI_SUCCESS) oci_->RaiseSvcCtxError(status, svcCtx_);
}

void TOraObject::CheckSvcCtx() const {
  if (svcCtx_ == nullptr) RaiseError(kNoSvcCtx);
}

void TOraObject::CheckNotCached() const {
  if (Cached) RaiseError(kCached);
}

void TOraObject::SetSvcCtx(TOCISvcCtx* svcCtx) {
  if (svcCtx == svcCtx_) return;
  svcCtx_ = svcCtx;
  oci_ = svcCtx != nullptr ? svcCtx->OCI8() : nullptr;
  direct_ = svcCtx != nullptr && svcCtx->Home() != nullptr && svcCtx->Home()->IsDirect();
}

void TOraObject::SetOraType(TOraType* type) {
  if (type == oraType_) return;
  FreeObject(true);
  SetObjectType(type);
  oraType_ = type;
  if (type != nullptr && type->SvcCtx() != nullptr) SetSvcCtx(type->SvcCtx());
}

void TOraObject::Disconnect() {
  FreeObject(true);
  SetSvcCtx(nullptr);
}

void TOraObject::CheckType() {
  if (oraType_ == nullptr) RaiseError(kNoType);
  if (oraType_->SvcCtx() != nullptr) return;
  CheckSvcCtx();
  TOraType* found = ObjectTypes().FindType(svcCtx_, oraType_->Name);
  if (found != nullptr) {
    // The object now holds the connection's descriptor instead.
    SetObjectType(found);
    oraType_ = found;
  } else {
    oraType_->Init(svcCtx_);
  }
}

void TOraObject::CheckAlloc(bool raiseIfMissing) {
  if (instanceCell_ == nullptr || indicatorCell_ == nullptr) AllocObject();
  if (raiseIfMissing && instanceCell_ == nullptr) RaiseError(kNotAllocated);
}

void TOraObject::AllocInstance() {
  uint16_t typeCode = 0;
  switch (oraType_->DataType) {
    case dtObject: typeCode = uint16_t(oraType_->TypeCode); break;
    case dtXML: typeCode = OCI_TYPECODE_OPAQUE; break;
    case dtReference: typeCode = OCI_TYPECODE_REF; break;
    case dtArray:
    case dtTable: typeCode = OCI_TYPECODE_NAMEDCOLLECTION; break;
    default:
      if (int(oraType_->DataType) == dtOraAnyDataObj) typeCode = OCI_TYPECODE_OPAQUE;
      break;
  }
  void* instance = nullptr;
  Check(oci_->Call<oci8::OCIObjectNew>(
      svcCtx_->EnvHandle(), svcCtx_->ErrorHandle(), svcCtx_->SvcCtxHandle(), typeCode, oraType_->TDO, nullptr,
      OCI_DURATION_SESSION, 1, &instance));
  instanceCell_ = instance;
  instanceOwned_ = true;
}

void TOraObject::AllocObject() {
  CheckType();
  CheckSvcCtx();
  if (owner_ != nullptr) {
    owner_->AllocChildObject(this);
    return;
  }
  bool isNew = false;
  if (instanceCell_ == nullptr) {
    AllocInstance();
    isNew = true;
  }
  if (indicatorCell_ == nullptr)
    Check(oci_->Call<oci8::OCIObjectGetInd>(
        svcCtx_->EnvHandle(), svcCtx_->ErrorHandle(), instanceCell_, &indicatorCell_));
  if (isNew && oraType_->DataType == dtObject && indicatorCell_ != nullptr)
    *static_cast<int16_t*>(indicatorCell_) = kIndNull;
}

void TOraObject::AllocObjectFor(TOCISvcCtx* svcCtx) {
  SetSvcCtx(svcCtx);
  AllocObject();
}

void TOraObject::AllocObjectOfType(const std::string& typeName) {
  CheckSvcCtx();
  if (!typeName.empty()) {
    TOraType* type = ObjectTypes().FindType(svcCtx_, typeName);
    if (type != nullptr) {
      SetOraType(type);
    } else {
      type = TOraType::Create(svcCtx_, typeName);
      SetOraType(type);
      type->Release();
    }
  }
  AllocObject();
}

void TOraObject::AllocObjectWithSvcCtx(TOCISvcCtx* svcCtx, const std::string& typeName) {
  SetSvcCtx(svcCtx);
  AllocObjectOfType(typeName);
}

void TOraObject::FreeObject(bool freeChildren) {
  if (instanceOwned_ && instanceCell_ != nullptr) {
    const bool mayFree = !Cached && oraType_ != nullptr && oraType_->State == tsInit &&
                         (owner_ == nullptr || oraType_->TypeCode != OCI_TYPECODE_OBJECT);
    if (mayFree && oci_ != nullptr && oci_->IsLinked(oci8::OCIObjectFree))
      oci_->Call<oci8::OCIObjectFree>(svcCtx_->EnvHandle(), svcCtx_->ErrorHandle(),
                                                                     instanceCell_, OCI_OBJECTFREE_FORCE);
    instanceOwned_ = false;
  }
  instanceCell_ = nullptr;
  indicatorCell_ = nullptr;
  if (freeChildren) FreeChildren();
}

void TOraObject::SetInstance(void* instance) {
  if (instance == instanceCell_) return;
  FreeObject(true);
  InternalSetInstance(instance);
}

void TOraObject::TakeFetchedInstance(void* instance) {
  if (instance != instanceCell_) {
    FreeObject(true);
    InternalSetInstance(instance);
  } else {
    // Child values stand for the contents the instance had before.
    FreeChildren();
  }
  if (instance != nullptr && owner_ == nullptr) instanceOwned_ = true;
}

bool TOraObject::KeepInstanceForRefetch() {
  if (!instanceOwned_ || instanceCell_ == nullptr || Cached || owner_ != nullptr) return false;
  FreeChildren();
  return true;
}

void TOraObject::ReleaseChildren() {
  std::vector<TSharedObject*> children;
  children.swap(children_);
  for (TSharedObject* c : children) ReleaseShared(c);
}

TSharedObject* TOraObject::GetChild(int32_t index) const {
  return index >= 0 && size_t(index) < children_.size() ? children_[size_t(index)] : nullptr;
}

void TOraObject::PutChild(int32_t index, TSharedObject* child) {
  if (size_t(index) >= children_.size()) children_.resize(size_t(index) + 1, nullptr);
  ReleaseShared(children_[size_t(index)]);
  children_[size_t(index)] = child;
}

int32_t TOraObject::IndexOfChild(const TSharedObject* child) const {
  auto it = std::find(children_.begin(), children_.end(), child);
  return it == children_.end() ? -1 : int32_t(it - children_.begin());
}

int32_t TOraObject::GetIndexInOwner() {
  if (indexInOwner_ == -2)
    indexInOwner_ = owner_ != nullptr && owner_->oraType_ != nullptr && owner_->oraType_->DataType == dtObject
                        ? owner_->IndexOfChild(this)
                        : -1;
  return indexInOwner_;
}

int16_t TOraObject::GetNullIndicator() const {
  if (oraType_ != nullptr && oraType_->DataType == dtObject && !oraType_->IsFinal && owner_ != nullptr &&
      owner_->indicatorCell_ != nullptr) {
    const int32_t index = const_cast<TOraObject*>(this)->GetIndexInOwner();
    if (index >= 0) {
      TAttribute* a = owner_->oraType_->GetAttribute(index);
      return *reinterpret_cast<int16_t*>(static_cast<uint8_t*>(owner_->indicatorCell_) + a->IndicatorOffset);
    }
  }
  return indicatorCell_ != nullptr ? *static_cast<int16_t*>(indicatorCell_) : kIndNull;
}

void TOraObject::SetNullIndicator(int16_t value) {
  if (oraType_ != nullptr && oraType_->DataType == dtObject && !oraType_->IsFinal && owner_ != nullptr &&
      owner_->indicatorCell_ != nullptr) {
    const int32_t index = GetIndexInOwner();
    if (index >= 0) {
      TAttribute* a = owner_->oraType_->GetAttribute(index);
      *reinterpret_cast<int16_t*>(static_cast<uint8_t*>(owner_->indicatorCell_) + a->IndicatorOffset) = value;
    }
  }
  if (indicatorCell_ != nullptr) *static_cast<int16_t*>(indicatorCell_) = value;
}

bool TOraObject::GetIsNull() const {
  if (oraType_ != nullptr && oraType_->TypeCode == OCI_TYPECODE_OPAQUE) return instanceCell_ == nullptr;
  if (oraType_ != nullptr && (owner_ != nullptr || instanceCell_ != nullptr))
    const_cast<TOraObject*>(this)->CheckAlloc(true);
  return GetNullIndicator() != kIndNotNull;
}

void TOraObject::SetIsNull(bool value) {
  if (owner_ != nullptr) CheckAlloc(true);
  SetNullIndicator(value ? kIndNull : kIndNotNull);
}

void TOraObject::AllocChildObject(TOraObject* child) {
  const bool collection = oraType_ != nullptr && (oraType_->DataType == dtArray || oraType_->DataType == dtTable);
  const int32_t position = collection ? IndexOfChild(child) : child->GetIndexInOwner();
  if (position < 0) return;
  CheckType();
  TAttribute* a = collection ? oraType_->GetAttribute(0) : oraType_->GetAttribute(position);
  TLocation at = LocateAttributeItem(a, collection ? position : -1, true, false);
  // An XMLTYPE slot holds the pointer to its instance.
  void* instance = at.Value;
  if (a->DataType == dtXML) {
    instance = nullptr;
    if (at.Value != nullptr) std::memcpy(&instance, at.Value, sizeof instance);
  }
  child->InternalSetInstance(instance);
  child->indicatorCell_ = at.IndPtr;
}

void* TOraObject::GetInstanceData(TOraType* ownerType, TOraType* type, void* instance) const {
  if (!IsDirect() || type == nullptr || type->TypeCode != OCI_TYPECODE_OBJECT || instance == nullptr)
    return instance;
  auto image = oci_->Proc<oci8::DirectObjectImage>();
  if (ownerType == nullptr) return image(instance, nullptr, nullptr, 0);
  if (ownerType->TypeCode == OCI_TYPECODE_NAMEDCOLLECTION)
    return image(*static_cast<void**>(instance), nullptr, nullptr, 0);
  return instance;
}

}  // namespace kw
