#include "oracle/direct/OraNetObjectValues.h"

#include <cstring>
#include <memory>

#include "base/KwPointerUtils.h"
#include "oracle/client/OraOCINames.h"
#include "oracle/direct/OraNetAttrResults.h"
#include "oracle/direct/OraNetErrors.h"
#include "oracle/direct/OraNetInstances.h"
#include "oracle/direct/OraNetRowBuffer.h"
#include "oracle/direct/OraNetServiceContext.h"
#include "oracle/direct/OraNetStatement.h"
#include "oracle/direct/OraNetText.h"
#include "oracle/direct/OraNetTtc.h"
#include "oracle/direct/OraNetTypeCache.h"
#include "oracle/direct/OraNetTypeDescriptor.h"

namespace kw {

namespace {

// The instance handle in a caller's slot: nil, or a live instance.
TNetObjectInstance* InstanceIn(const void* slot) {
  void* handle = LoadUnaligned<void*>(static_cast<const uint8_t*>(slot));
  if (handle == nullptr) return nullptr;
  TNetObjectInstance* instance =
      TNetHandle::IsLive(handle) ? static_cast<TNetHandle*>(handle)->AsObjectInstance() : nullptr;
  if (instance == nullptr) RaiseOraError(oraInconsistentTypes);
  return instance;
}

}  // namespace

// ---- a described column of a named type ----

TNetTypeDescriptor* TNetColumnParam::LoadObjectType() {
  if (ObjectType != nullptr) return ObjectType;
  if ((DataType != SQLT_NTY && DataType != SQLT_REF) || (TypeOid.empty() && TypeName.empty())) return nullptr;
  auto* statement = dynamic_cast<TNetStatement*>(Owner());
  TNetServiceContext* context = statement != nullptr ? statement->ServiceContext() : nullptr;
  if (context == nullptr) RaiseOraError(oraNotConnected);
  // By name when the column names its type (one lookup the cache keeps
  // under both keys), else by OID.
  TNetTypeDescriptor* type =
      TypeName.empty() ? context->GetTypeByOID(TypeOid) : context->GetTypeByName(TypeSchema, TypeName);
  // The column's type was replaced (another OID) or changed (another
  // version) since the cache loaded it: never decoded with the old layout.
  if (type != nullptr && !TypeOid.empty() && type->Oid.size() == TypeOid.size() &&
      (type->Oid != TypeOid || (TypeVersion != 0 && type->Version != 0 && type->Version != TypeVersion)))
    type = context->TypeCache().GetTypeByOID(TypeOid, TypeVersion);
  ObjectType = type;
  return type;
}

int32_t TNetColumnParam::AttrGet(void* value, uint32_t* size, uint32_t attribute, TNetErrorHandle* error) {
  switch (attribute) {
    case OCI_ATTR_TYPE_NAME:
      if (TypeName.empty()) return -1;
      return PutAttrText(*this, value, size, TypeName);
    case OCI_ATTR_SCHEMA_NAME:
      if (TypeName.empty()) return -1;
      return PutAttrText(*this, value, size, TypeSchema);
    case OCI_ATTR_TDO:
    case OCI_ATTR_TYPECODE: {
      TNetTypeDescriptor* type = nullptr;
      try {
        type = LoadObjectType();
      } catch (const std::exception& e) {
        auto* statement = dynamic_cast<TNetStatement*>(Owner());
        if (statement != nullptr && statement->ServiceContext() != nullptr)
          return statement->ServiceContext()->ExceptionToError(e, error, nullptr);
        return -1;
      }
      if (type == nullptr) return -1;
      if (attribute == OCI_ATTR_TDO) return PutAttrValue<void*>(value, size, type->GetHandle());
      return PutAttrValue<uint16_t>(value, size, type->TypeCode);
    }
    default: return TNetParam::AttrGet(value, size, attribute, error);
  }
}

// ---- object binds and defines ----

int32_t TNetStatement::BindObject(TNetBindParam* bind, TNetErrorHandle* error, TNetTypeDescriptor* type,
                                  void** instance, void** indicator) {
  try {
    // The caller keeps the instance's handle (a new one is handed there).
    if (instance == nullptr) RaiseOraError(oraNotAllBound);
    TNetObjectInstance* given = InstanceIn(instance);
    if (type == nullptr && given != nullptr) type = const_cast<TNetTypeDescriptor*>(given->Type());
    if (type == nullptr) RaiseOraError(oraInconsistentTypes);
    // A REF bind holds a REF.
    const bool ref = bind->DataType == SQLT_REF;
    if (given != nullptr && ref != (dynamic_cast<TNetRefInstance*>(given) != nullptr))
      RaiseOraError(oraInconsistentTypes);
    if (given == nullptr) {
      std::unique_ptr<TNetObjectInstance> made =
          ref ? std::make_unique<TNetRefInstance>(type->ValueOwner(), type, OCI_DURATION_SESSION)
              : type->CreateInstance(OCI_DURATION_SESSION);
      if (!made) RaiseOraError(oraUnsupportedType);
      given = made.release();
      // The caller owns it from now on (it frees it as any instance).
      *instance = given->GetHandle();
    }
    // Every occurrence of a name takes the object.
    for (TNetBindParam* b = bind; b != nullptr; b = b->NextSameName) {
      b->ObjectType = type;
      b->TypeOid = type->Oid;
      b->Value = given;
      b->ValueSkip = 0;
      b->InstanceHandles = instance;
      // The caller's null structure begins with the object's own indicator;
      // without one the instance's own null flag decides.
      if (indicator != nullptr && *indicator != nullptr) {
        b->Indicator = static_cast<int16_t*>(*indicator);
        b->IndicatorSkip = 0;
      }
    }
    reexecuteReady_ = false;
    return 0;
  } catch (const std::exception& e) {
    return ToError(e, error);
  }
}

int32_t TNetStatement::DefineObject(TNetDefineParam* define, TNetErrorHandle* error, TNetTypeDescriptor* type,
                                    void** instance, void** indicator) {
  try {
    define->ObjectType = type;
    define->TypeOid = type != nullptr ? type->Oid : TBytes();
    // The caller's array of instance handles, one a row.
    define->Value = instance;
    if (define->ValueSkip == 0) define->ValueSkip = sizeof(void*);
    if (indicator != nullptr && *indicator != nullptr) {
      define->Indicator = static_cast<int16_t*>(*indicator);
      define->IndicatorSkip = 0;
    }
    rows_.Replan();
    reexecuteReady_ = false;
    return 0;
  } catch (const std::exception& e) {
    return ToError(e, error);
  }
}

namespace netobject {

TNetObjectInstance* BoundInstance(const TNetParam& p, uint32_t row) {
  // Checked as the caller's slots are: the caller may have freed it.
  if (row == 0 || p.InstanceHandles == nullptr) return InstanceIn(&p.Value);
  return InstanceIn(p.InstanceHandles + row);
}

void WriteObjectValue(TNetTtc& s, const TNetParam& p, uint32_t row, TBytes& image) {
  const TNetObjectInstance* instance = BoundInstance(p, row);
  const uint8_t* ind = reinterpret_cast<const uint8_t*>(p.Indicator);
  if (ind != nullptr) ind += size_t(row) * p.IndicatorSkip;
  const bool null = instance == nullptr ||
                    (ind != nullptr ? LoadUnaligned<int16_t>(ind) != 0 : instance->GetNull());
  image.clear();
  if (!null) {
    const TNetTypeDescriptor* type = instance->Type();
    if (type == nullptr) RaiseOraError(oraInconsistentTypes);
    image = type->Pickle(*instance);
  }
  s.WriteUB4(0);  // type OID: none (the define's type)
  s.WriteUB4(0);  // object OID: none
  s.WriteUB4(0);  // snapshot: none
  s.WriteUB2(0);  // type version
  s.WriteUB4(uint32_t(image.size()));
  s.WriteUB4(1);  // flags: a top-level image
  if (!image.empty()) s.WriteRun(image);
}

void PrefetchInstance(const uint8_t* slot) { PrefetchInstanceHandle(LoadUnaligned<void*>(slot)); }

void PrefetchInstanceHandle(const void* handle) {
  if (handle == nullptr) return;
  TNetHandle::PrefetchLive(handle);
  // The lines of a struct instance, the usual class: a prefetch past a
  // smaller instance's end reads nothing.
  constexpr size_t kLine = 64;
  for (size_t at = 0; at < sizeof(TNetStructInstance); at += kLine)
    __builtin_prefetch(static_cast<const uint8_t*>(handle) + at);
}

uint32_t StoreObjectValue(TNetParam& p, const TNetRowEntry& e, uint8_t* slot, bool isBind, uint32_t row,
                          TNetImageTextsCache* texts) {
  // Only a buffer of instance handles takes an object.
  if (p.DataType != SQLT_NTY) RaiseOraError(oraInconsistentTypes);
  const bool null = e.Indicator == -1 || e.Value.empty();
  TNetObjectInstance* instance = nullptr;
  if (isBind) {
    instance = BoundInstance(p, row);
  } else if (slot != nullptr) {
    instance = InstanceIn(slot);
    if (instance == nullptr && !null) {
      if (p.ObjectType == nullptr) RaiseOraError(oraInconsistentTypes);
      std::unique_ptr<TNetObjectInstance> made = p.ObjectType->TakeFetchInstance();
      if (!made) RaiseOraError(oraUnsupportedType);
      instance = made.release();
      void* handle = instance->GetHandle();
      std::memcpy(slot, &handle, sizeof handle);
    }
  }
  if (instance == nullptr) return 0;
  if (null) {
    instance->SetNull(true);
    return 0;
  }
  const TNetTypeDescriptor* type = instance->Type();
  if (type == nullptr) RaiseOraError(oraInconsistentTypes);
  try {
    type->Unpickle(e.Value, *instance, texts);
  } catch (...) {
    // No part of this value, nor an earlier row's, is left as the row's.
    instance->SetAllNull();
    throw;
  }
  instance->SetNull(false);
  return uint32_t(e.Value.size());
}

namespace {

TNetRefInstance* AsRef(TNetObjectInstance* instance) {
  if (instance == nullptr) return nullptr;
  auto* ref = dynamic_cast<TNetRefInstance*>(instance);
  if (ref == nullptr) RaiseOraError(oraInconsistentTypes);
  return ref;
}

}  // namespace

void WriteRefValue(TNetTtc& s, const TNetParam& p, uint32_t row) {
  const TNetRefInstance* ref = AsRef(BoundInstance(p, row));
  const uint8_t* ind = reinterpret_cast<const uint8_t*>(p.Indicator);
  if (ind != nullptr) ind += size_t(row) * p.IndicatorSkip;
  const bool null = ref == nullptr || ref->Bytes().empty() ||
                    (ind != nullptr ? LoadUnaligned<int16_t>(ind) != 0 : ref->GetNull());
  if (null)
    s.WriteUB1(0);  // an empty run: no REF
  else
    s.WriteRun(ref->Bytes());
}

uint32_t StoreRefValue(TNetParam& p, const TNetRowEntry& e, uint8_t* slot, bool isBind, uint32_t row) {
  // Only a buffer of REF handles takes a REF.
  if (p.DataType != SQLT_REF) RaiseOraError(oraInconsistentTypes);
  const bool null = e.Indicator == -1 || e.Value.empty();
  TNetRefInstance* ref = nullptr;
  if (isBind) {
    ref = AsRef(BoundInstance(p, row));
  } else if (slot != nullptr) {
    ref = AsRef(InstanceIn(slot));
    if (ref == nullptr && !null) {
      if (p.ObjectType == nullptr) RaiseOraError(oraInconsistentTypes);
      auto made = std::make_unique<TNetRefInstance>(p.ObjectType->ValueOwner(), p.ObjectType, OCI_DURATION_SESSION);
      ref = made.release();
      void* handle = ref->GetHandle();
      std::memcpy(slot, &handle, sizeof handle);
    }
  }
  if (ref == nullptr) return 0;
  if (null) {
    ref->Clear();
    return 0;
  }
  ref->SetBytes(e.Value.data(), e.Value.size());
  return uint32_t(e.Value.size());
}

}  // namespace netobject
}  // namespace kw
