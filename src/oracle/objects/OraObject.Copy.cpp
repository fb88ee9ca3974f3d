// Copying object values, the object-cache operations, and the LOB
// attributes around binds.
#include <cstring>

#include "base/KwErrors.h"
#include "oracle/OraDataTypeMap.h"
#include "oracle/OraValueInterval.h"
#include "oracle/OraValueLob.h"
#include "oracle/OraValueTimeStamp.h"
#include "oracle/client/OraCall.h"
#include "oracle/client/OraOCINames.h"
#include "oracle/client/OraText.h"
#include "oracle/objects/OraObject.h"
#include "oracle/objects/OraRef.h"
#include "oracle/objects/OraObjectCalls.h"
#include "oracle/objects/OraXml.h"

namespace kw {

namespace {

bool IsLobKind(int dt) { return dt >= dtOraBlobObj && dt <= dtOraWideClobObj; }

void* SlotPointer(const uint8_t* slot) {
  void* p = nullptr;
  if (slot != nullptr) std::memcpy(&p, slot, sizeof p);
  return p;
}

constexpr uint16_t kMinVersionLobs = 8100;

uint16_t ClientVersion(TOCISvcCtx* svcCtx) {
  return svcCtx != nullptr && svcCtx->Home() != nullptr ? svcCtx->Home()->OCIVersion : 0;
}

}  // namespace

void TOraObject::Assign(TOraObject* source) {
  CheckSvcCtx();
  CheckAlloc(true);
  if (source == nullptr || source->instanceCell_ == nullptr) return;
  Check(oci_->Call<oci8::OCIObjectCopy>(
      svcCtx_->EnvHandle(), svcCtx_->ErrorHandle(), svcCtx_->SvcCtxHandle(), source->InstanceHandle(),
      source->indicatorCell_, InstanceHandle(), indicatorCell_, oraType_->TDO, OCI_DURATION_SESSION, 0));
  if (ClientVersion(svcCtx_) >= 9000) {
    auto* s = static_cast<uint8_t*>(GetInstanceData(source->owner_ ? source->owner_->oraType_ : nullptr,
                                                    source->oraType_, source->instanceCell_));
    auto* t = static_cast<uint8_t*>(GetInstanceData(owner_ ? owner_->oraType_ : nullptr, oraType_, instanceCell_));
    CopyNestedTables(s, t, oraType_);
  }
  // XMLTYPE values made before hold the old documents.
  if (oraType_->DataType == dtObject)
    for (size_t i = 0; i < children_.size(); ++i)
      if (auto* xml = dynamic_cast<TOraXML*>(children_[i])) PointXmlChild(xml, oraType_->GetAttribute(int32_t(i)), -1);
}

void TOraObject::CopyNestedTables(uint8_t* source, uint8_t* target, TOraType* type) {
  if (source == nullptr || target == nullptr || type == nullptr) return;
  for (int32_t i = 0; i < type->AttributeCount(); ++i) {
    TAttribute* a = type->GetAttribute(i);
    auto* nested = static_cast<TOraType*>(a->ObjectType());
    if (nested == nullptr) continue;
    if (a->DataType == dtObject) {
      if (nested->IsFinal)
        CopyNestedTables(source + a->Offset, target + a->Offset, nested);
      else
        CopyNestedTables(static_cast<uint8_t*>(SlotPointer(source + a->Offset)),
                         static_cast<uint8_t*>(SlotPointer(target + a->Offset)), nested);
    } else if (a->DataType == dtTable) {
      CopyTableElements(SlotPointer(source + a->Offset), SlotPointer(target + a->Offset), nested);
    }
  }
}

void TOraObject::CopyTableElements(void* source, void* target, TOraType* tableType) {
  if (source == nullptr || target == nullptr || tableType->AttributeCount() == 0) return;
  TAttribute* element = tableType->GetAttribute(0);
  const int dt = element->DataType;
  if (dt != dtObject && dt != dtArray && dt != dtTable) return;
  void* env = svcCtx_->EnvHandle();
  void* err = svcCtx_->ErrorHandle();
  // Indexes run to the size before deletions; deleted ones are passed over.
  sb4 size = 0;
  Check(oci_->Call<oci8::OCICollSize>(env, err, source, &size));
  auto getElem = oci_->Proc<oci8::OCICollGetElem>();
  for (sb4 i = 0; i < size; ++i) {
    ociobj::boolean exists = 0;
    void* elem = nullptr;
    void* ind = nullptr;
    Check(getElem(env, err, source, i, &exists, &elem, &ind));
    if (!exists) continue;
    void* targetElem = nullptr;
    void* targetInd = nullptr;
    Check(getElem(env, err, target, i, &exists, &targetElem, &targetInd));
    if (!exists) continue;
    Check(oci_->Call<oci8::OCICollAssignElem>(env, err, i, elem, ind, target));
    Check(getElem(env, err, target, i, &exists, &targetElem, &targetInd));
    if (!exists) continue;
    if (dt == dtObject) {
      auto* nested = static_cast<TOraType*>(element->ObjectType());
      auto* s = static_cast<uint8_t*>(GetInstanceData(tableType, nested, elem));
      auto* t = static_cast<uint8_t*>(GetInstanceData(tableType, nested, targetElem));
      CopyNestedTables(s + element->Offset, t + element->Offset, nested);
    }
  }
}

void* TOraObject::GetObjectRef() {
  CheckAlloc(true);
  void* ref = nullptr;
  Check(oci_->Call<oci8::OCIObjectNew>(
      svcCtx_->EnvHandle(), svcCtx_->ErrorHandle(), svcCtx_->SvcCtxHandle(), OCI_TYPECODE_REF, oraType_->TDO,
      nullptr, OCI_DURATION_DEFAULT, 1, &ref));
  Check(objcall::Entry<objcall::ObjectGetObjectRef>(*oci_, oci8::OCIObjectGetObjectRef)(
      svcCtx_->EnvHandle(), svcCtx_->ErrorHandle(), instanceCell_, ref));
  return ref;
}

void TOraObject::CacheCall(oci8::TEntry id) {
  CheckAlloc(true);
  CheckNotCached();
  Check(objcall::Entry<objcall::ObjectCacheCall>(*oci_, id)(svcCtx_->EnvHandle(), svcCtx_->ErrorHandle(),
                                                            instanceCell_));
}

bool TOraObject::FlagCall(oci8::TEntry id, bool checkCached) {
  CheckAlloc(true);
  if (checkCached) CheckNotCached();
  ociobj::boolean flag = 0;
  Check(objcall::Entry<objcall::ObjectFlag>(*oci_, id)(svcCtx_->EnvHandle(), svcCtx_->ErrorHandle(),
                                                       instanceCell_, &flag));
  return flag == 1;
}

void TOraObject::Lock() { CacheCall(oci8::OCIObjectLock); }
void TOraObject::Flush() { CacheCall(oci8::OCIObjectFlush); }
void TOraObject::Refresh() { CacheCall(oci8::OCIObjectRefresh); }
void TOraObject::MarkDelete() { CacheCall(oci8::OCIObjectMarkDelete); }
void TOraObject::MarkUpdate() { CacheCall(oci8::OCIObjectMarkUpdate); }
void TOraObject::Unmark() { CacheCall(oci8::OCIObjectUnmark); }
bool TOraObject::Exists() { return FlagCall(oci8::OCIObjectExists, true); }
bool TOraObject::IsLocked() { return FlagCall(oci8::OCIObjectIsLocked, true); }
bool TOraObject::IsDirty() { return FlagCall(oci8::OCIObjectIsDirty, false); }

void TOraObject::WriteLobs() {
  if (children_.empty() || ClientVersion(svcCtx_) < kMinVersionLobs || oraType_ == nullptr) return;
  const bool collection = oraType_->DataType == dtArray || oraType_->DataType == dtTable;
  for (size_t i = 0; i < children_.size(); ++i) {
    TSharedObject* child = children_[i];
    if (child == nullptr) continue;
    TAttribute* a = collection ? oraType_->GetAttribute(0) : oraType_->GetAttribute(int32_t(i));
    const int32_t index = collection ? int32_t(i) : -1;
    const int dt = a->DataType;
    if (dt == dtObject || dt == dtArray || dt == dtTable) {
      // Nested objects and collections write their own LOB and XMLTYPE values.
      if (auto* o = dynamic_cast<TOraObject*>(child)) o->WriteLobs();
    } else if (IsLobKind(dt)) {
      auto* lob = dynamic_cast<TOraLob*>(child);
      TLocation at = LocateAttributeItem(a, index, false, false);
      // A LOB given data is written even while the attribute still reads
      // NULL: the value is never dropped.
      if (lob == nullptr || (at.IndValue != kIndNotNull && lob->IsNull())) continue;
      const TLobType kind = dt == dtOraBlobObj                                      ? ltBlob
                            : a->SubDataType == dtOraNClobObj                       ? ltNClob
                                                                                    : ltClob;
      lob->CreateTemporary(kind);
      lob->WriteLob();
      void* locator = lob->GetOCILobLocator();
      if (collection) {
        at = LocateAttributeItem(a, index, true, false);
        const int16_t notNull = kIndNotNull;
        Check(oci_->Call<oci8::OCICollAssignElem>(
            svcCtx_->EnvHandle(), svcCtx_->ErrorHandle(), index, locator, &notNull, instanceCell_));
      } else {
        TOCITextBuffer name(a->Name, svcCtx_->UnicodeEnv());
        const OraText* names[1] = {name.Data()};
        const ub4 lengths[1] = {name.Size()};
        Check(oci_->Call<oci8::OCIObjectSetAttr>(
            svcCtx_->EnvHandle(), svcCtx_->ErrorHandle(), instanceCell_, indicatorCell_, oraType_->TDO, names,
            lengths, 1, nullptr, 0, kIndNotNull, nullptr, locator));
      }
      if (indicatorCell_ != nullptr) *static_cast<int16_t*>(indicatorCell_) = kIndNotNull;
    } else if (dt == dtXML) {
      // Only text set since the value was last read or written: setting
      // text drops the instance.
      auto* xml = dynamic_cast<TOraXML*>(child);
      if (xml != nullptr && xml->instanceCell_ == nullptr) WriteXmlChild(xml, a, index);
    } else if (dt >= dtOraTimeStampObj && dt <= dtOraIntervalDSObj && indicatorCell_ != nullptr) {
      int16_t value = kIndNull;
      if (auto* ts = dynamic_cast<TOraTimeStamp*>(child)) value = *ts->IndicatorPtr();
      if (auto* iv = dynamic_cast<TOraInterval*>(child)) value = *iv->IndicatorPtr();
      *reinterpret_cast<int16_t*>(static_cast<uint8_t*>(indicatorCell_) + a->IndicatorOffset) = value;
    }
  }
}

void TOraObject::FreeTemporaryLobs() noexcept {
  for (TSharedObject* child : children_) {
    if (auto* o = dynamic_cast<TOraObject*>(child)) {
      o->FreeTemporaryLobs();
      continue;
    }
    auto* lob = dynamic_cast<TOraLob*>(child);
    if (lob == nullptr || svcCtx_ == nullptr || oci_ == nullptr) continue;
    try {
      if (lob->IsTemporary())
        oci_->Call<oci8::OCILobFreeTemporary>(svcCtx_->SvcCtxHandle(), svcCtx_->ErrorHandle(),
                                              lob->GetOCILobLocator());
    } catch (...) {
    }
  }
}

void TOraObject::ReadLobs() {
  if (children_.empty() || ClientVersion(svcCtx_) < kMinVersionLobs || oraType_ == nullptr) return;
  const bool collection = oraType_->DataType == dtArray || oraType_->DataType == dtTable;
  for (size_t i = 0; i < children_.size(); ++i) {
    TSharedObject* child = children_[i];
    if (child == nullptr) continue;
    TAttribute* a = collection ? oraType_->GetAttribute(0) : oraType_->GetAttribute(int32_t(i));
    const int dt = a->DataType;
    if (dt == dtObject || dt == dtArray || dt == dtTable) {
      if (auto* o = dynamic_cast<TOraObject*>(child)) o->ReadLobs();
    } else if (IsLobKind(dt)) {
      auto* lob = dynamic_cast<TOraLob*>(child);
      if (lob == nullptr) continue;
      TLocation at = LocateAttributeItem(a, collection ? int32_t(i) : -1, false, false);
      if (at.IndValue != kIndNotNull) {
        lob->FreeLob();
        lob->Clear();
        continue;
      }
      void* locator = SlotPointer(at.Value);
      if (locator != lob->GetOCILobLocator()) lob->SetOCILobLocator(locator);
      lob->ReadLob();
    } else if (dt == dtXML) {
      if (auto* xml = dynamic_cast<TOraXML*>(child)) PointXmlChild(xml, a, collection ? int32_t(i) : -1);
    }
  }
}

void TOraObject::WriteXmlChild(TOraXML* xml, TAttribute* a, int32_t index) {
  void* env = svcCtx_->EnvHandle();
  void* err = svcCtx_->ErrorHandle();
  void* made = xml->NewInstanceFromText();
  try {
    if (made == nullptr) {
      // Empty text is NULL; a NULL element is made when missing.
      TLocation at = LocateAttributeItem(a, index, index >= 0, false);
      if (at.IndPtr != nullptr) *at.IndPtr = kIndNull;
      if (index >= 0) SetNullIndicator(kIndNotNull);
    } else if (index >= 0) {
      LocateAttributeItem(a, index, true, false);
      const int16_t notNull = kIndNotNull;
      Check(oci_->Call<oci8::OCICollAssignElem>(env, err, index, made, &notNull, instanceCell_));
      // A collection with an element is not NULL.
      SetNullIndicator(kIndNotNull);
    } else {
      TOCITextBuffer name(a->Name, svcCtx_->UnicodeEnv());
      const OraText* names[1] = {name.Data()};
      const ub4 lengths[1] = {name.Size()};
      Check(oci_->Call<oci8::OCIObjectSetAttr>(env, err, instanceCell_, indicatorCell_, oraType_->TDO, names,
                                               lengths, 1, nullptr, 0, kIndNotNull, nullptr, made));
      if (indicatorCell_ != nullptr) *static_cast<int16_t*>(indicatorCell_) = kIndNotNull;
    }
  } catch (...) {
    xml->FreeInstance(made);
    throw;
  }
  xml->FreeInstance(made);
  // The value now stands for the slot's instance, its text kept.
  TLocation at = LocateAttributeItem(a, index, false, false);
  xml->instanceCell_ = SlotPointer(at.Value);
  xml->indicatorCell_ = at.IndPtr;
}

void TOraObject::PointXmlChild(TOraXML* xml, TAttribute* a, int32_t index) {
  TLocation at = LocateAttributeItem(a, index, false, false);
  xml->instanceCell_ = SlotPointer(at.Value);
  xml->indicatorCell_ = at.IndPtr;
  xml->ReadXML();
}

void TOraObject::ReplaceInstance(void* instance, void* indicator) {
  if (instance == instanceCell_) return;
  FreeObject(false);
  instanceCell_ = instance;
  indicatorCell_ = indicator;
  if (oraType_ == nullptr) return;
  const bool collection = oraType_->DataType == dtArray || oraType_->DataType == dtTable;
  for (size_t i = 0; i < children_.size(); ++i) {
    TSharedObject* child = children_[i];
    if (child == nullptr) continue;
    TAttribute* a = collection ? oraType_->GetAttribute(0) : oraType_->GetAttribute(int32_t(i));
    TLocation at = LocateAttributeItem(a, collection ? int32_t(i) : -1, false, false);
    if (a->DataType == dtObject) {
      if (auto* o = dynamic_cast<TOraObject*>(child)) o->ReplaceInstance(at.Value, at.IndPtr);
    } else if (IsLobKind(a->DataType)) {
      if (auto* lob = dynamic_cast<TOraLob*>(child)) lob->SetOCILobLocator(SlotPointer(at.Value));
    } else if (a->DataType == dtReference) {
      if (auto* ref = dynamic_cast<TOraRef*>(child)) {
        ref->FreeObject(true);
        ref->BorrowSlot(reinterpret_cast<void**>(at.Value), at.IndPtr);
      }
    } else if (a->DataType == dtXML) {
      if (auto* xml = dynamic_cast<TOraXML*>(child)) PointXmlChild(xml, a, collection ? int32_t(i) : -1);
    }
  }
}

}  // namespace kw
