#include "oracle/direct/OraNetInstances.h"

#include <algorithm>
#include <cstring>

#include "base/KwErrors.h"
#include "oracle/client/OraDateTime.h"
#include "oracle/client/OraInterval.h"
#include "oracle/client/OraOCINames.h"
#include "oracle/direct/OraNetLob.h"
#include "oracle/direct/OraNetPicklers.h"
#include "oracle/direct/OraNetServiceContext.h"
#include "oracle/direct/OraNetSlots.h"
#include "oracle/direct/OraNetString.h"
#include "oracle/direct/OraNetTypeDescriptor.h"

namespace kw {

using namespace pickle;

namespace {

// Contents held as raw bytes of a fixed size: a slot of such a code holds
// no handle.
bool IsRawValueCode(uint16_t code) {
  return code == OCI_TYPECODE_NUMBER || code == OCI_TYPECODE_FLOAT || code == OCI_TYPECODE_DECIMAL ||
         code == OCI_TYPECODE_DOUBLE || code == OCI_TYPECODE_DATE || code == OCI_TYPECODE_BFLOAT ||
         code == OCI_TYPECODE_BDOUBLE;
}

bool IsTextCode(uint16_t code) {
  return code == OCI_TYPECODE_VARCHAR || code == OCI_TYPECODE_VARCHAR2 || code == OCI_TYPECODE_CHAR ||
         code == OCI_TYPECODE_NCHAR || code == OCI_TYPECODE_NVARCHAR2 || code == OCI_TYPECODE_RAW;
}

bool IsLobCode(uint16_t code) {
  return code == OCI_TYPECODE_CLOB || code == OCI_TYPECODE_BLOB || code == OCI_TYPECODE_BFILE ||
         code == OCI_TYPECODE_CFILE || code == OCI_TYPECODE_NCLOB;
}

bool IsDateTimeCode(uint16_t code) {
  return code == OCI_TYPECODE_TIMESTAMP || code == OCI_TYPECODE_TIMESTAMP_TZ || code == OCI_TYPECODE_TIMESTAMP_LTZ;
}

bool IsIntervalCode(uint16_t code) { return code == OCI_TYPECODE_INTERVAL_YM || code == OCI_TYPECODE_INTERVAL_DS; }

uint32_t DateTimeKind(uint16_t code) {
  return code == OCI_TYPECODE_TIMESTAMP      ? OCI_DTYPE_TIMESTAMP
         : code == OCI_TYPECODE_TIMESTAMP_TZ ? OCI_DTYPE_TIMESTAMP_TZ
                                             : OCI_DTYPE_TIMESTAMP_LTZ;
}

}  // namespace

uint32_t ValueSlotSize(const TNetObjectParam& e) {
  if (e.IsEmbedded()) return kEmbeddedObjectSlot;
  switch (e.TypeCode) {
    case OCI_TYPECODE_NUMBER:
    case OCI_TYPECODE_FLOAT:
    case OCI_TYPECODE_DECIMAL:
    case OCI_TYPECODE_DOUBLE:
      return kNumberSlot;
    case OCI_TYPECODE_DATE:
      return kDateSlot;
    case OCI_TYPECODE_BFLOAT:
      return kBinaryFloatSlot;
    case OCI_TYPECODE_BDOUBLE:
      return kBinaryDoubleSlot;
    default:
      return kHandleSlot;
  }
}

// ---------------------------------------------------------------------------
// TNetObjectInstance

TNetObjectInstance::TNetObjectInstance(TNetHandle* owner, const TNetTypeDescriptor* type, uint16_t duration,
                                       size_t indicatorCount)
    : TNetDescriptor(owner), type_(type), duration_(duration) {
  ResetIndicators(indicatorCount);
}

TNetObjectInstance::~TNetObjectInstance() = default;

void TNetObjectInstance::ResetIndicators(size_t count) {
  const bool redirected = ownIndicator_ != nullptr && !indicators_.empty() && ownIndicator_ != &indicators_[0];
  indicators_.assign(count, kIndNull);
  if (!redirected) ownIndicator_ = &indicators_[0];
}

void TNetObjectInstance::SetAllNull() {
  if (ownIndicator_ == nullptr) ownIndicator_ = &indicators_[0];
  std::fill(indicators_.begin(), indicators_.end(), kIndNull);
  *ownIndicator_ = kIndNull;
}

int16_t TNetObjectInstance::GetIndicator(int32_t n) {
  int16_t* p = GetIndicatorPtr(n);
  if (p == nullptr) RaiseNetError(errNoIndicator);
  return *p;
}

void TNetObjectInstance::SetIndicator(int32_t n, int16_t value) {
  int16_t* p = GetIndicatorPtr(n);
  if (p == nullptr) RaiseNetError(errNoIndicator);
  *p = value;
}

void TNetObjectInstance::CreateValue(const TNetObjectParam& e, uint8_t* slot, int16_t* indicator, bool redirect) {
  TNetHandle* owner = Owner();
  if (e.HoldsInstance()) {
    if (e.Type == nullptr) return;
    std::unique_ptr<TNetObjectInstance> instance = NewSlotInstance(e, e.Type, kDefaultDuration);
    if (!instance) return;
    if (redirect) instance->SetNullPointer(indicator);
    SetSlotHandle(slot, instance.release());
    return;
  }
  if (e.IsEmbedded()) return;
  if (IsDateTimeCode(e.TypeCode))
    SetSlotHandle(slot, new TNetDateTimeDescriptor(owner, DateTimeKind(e.TypeCode)));
  else if (IsIntervalCode(e.TypeCode))
    SetSlotHandle(slot, new TNetIntervalDescriptor(owner, e.TypeCode == OCI_TYPECODE_INTERVAL_YM
                                                              ? OCI_DTYPE_INTERVAL_YM
                                                              : OCI_DTYPE_INTERVAL_DS));
}

void TNetObjectInstance::FreeValue(const TNetObjectParam& e, uint8_t* slot) {
  // Most slots hold bytes: nothing to free.
  if (IsRawValueCode(e.TypeCode) || e.IsEmbedded()) return;
  TNetHandle* h = nullptr;
  if (e.HoldsInstance()) {
    h = SlotHandle<TNetObjectInstance>(slot);
  } else if (IsTextCode(e.TypeCode)) {
    auto* text = SlotHandle<TNetString>(slot);
    SetSlotHandle(slot, nullptr);
    TNetTextCells::FreeText(text);
    return;
  } else if (IsLobCode(e.TypeCode)) {
    auto* lob = SlotHandle<TNetLobLocator>(slot);
    // A locator the caller put there stays the caller's.
    if (lob != nullptr && lob->OwnedByInstance) h = lob;
    else if (lob != nullptr) SetSlotHandle(slot, nullptr);
  } else if (IsDateTimeCode(e.TypeCode)) {
    h = SlotHandle<TNetDateTimeDescriptor>(slot);
  } else if (IsIntervalCode(e.TypeCode)) {
    h = SlotHandle<TNetIntervalDescriptor>(slot);
  }
  if (h != nullptr) {
    SetSlotHandle(slot, nullptr);
    delete h;
  }
}

void TNetObjectInstance::AssignValue(const TNetObjectParam& e, const uint8_t* sourceSlot, int16_t sourceIndicator,
                                     uint8_t* targetSlot, int16_t* targetIndicator) {
  *targetIndicator = sourceIndicator;
  if (e.IsEmbedded()) return;
  TNetHandle* owner = Owner();
  if (e.HoldsInstance()) {
    auto* source = SlotHandle<TNetObjectInstance>(sourceSlot);
    auto* target = SlotHandle<TNetObjectInstance>(targetSlot);
    if (source == nullptr) return;
    if (target == nullptr) {
      if (source->Type() == nullptr) return;
      std::unique_ptr<TNetObjectInstance> made = NewSlotInstance(e, source->Type(), source->Duration());
      if (!made) return;
      made->SetNullPointer(targetIndicator);
      target = made.release();
      SetSlotHandle(targetSlot, target);
    }
    target->Assign(*source);
    *targetIndicator = sourceIndicator;
    return;
  }
  if (IsTextCode(e.TypeCode)) {
    auto* source = SlotHandle<TNetString>(sourceSlot);
    auto* target = SlotHandle<TNetString>(targetSlot);
    if (source == nullptr) {
      if (target != nullptr) {
        SetSlotHandle(targetSlot, nullptr);
        TNetTextCells::FreeText(target);
      }
      return;
    }
    if (target == nullptr) {
      target = new TNetString(owner);
      SetSlotHandle(targetSlot, target);
    }
    target->Assign(*source);
    return;
  }
  if (IsLobCode(e.TypeCode)) {
    // A copy gets a locator of its own: freeing either copy leaves the
    // other whole.
    auto* source = SlotHandle<TNetLobLocator>(sourceSlot);
    FreeValue(e, targetSlot);
    if (source == nullptr) return;
    auto* target = new TNetLobLocator(owner, source->TypeCode, true);
    target->Bytes = source->Bytes;
    target->CharsetForm = source->CharsetForm;
    SetSlotHandle(targetSlot, target);
    return;
  }
  if (IsDateTimeCode(e.TypeCode)) {
    auto* source = SlotHandle<TNetDateTimeDescriptor>(sourceSlot);
    auto* target = SlotHandle<TNetDateTimeDescriptor>(targetSlot);
    if (target == nullptr) {
      target = new TNetDateTimeDescriptor(owner, DateTimeKind(e.TypeCode));
      SetSlotHandle(targetSlot, target);
    }
    target->Value().Image() = source != nullptr ? source->Value().Image() : TBytes();
    return;
  }
  if (IsIntervalCode(e.TypeCode)) {
    auto* source = SlotHandle<TNetIntervalDescriptor>(sourceSlot);
    auto* target = SlotHandle<TNetIntervalDescriptor>(targetSlot);
    if (target == nullptr) {
      target = new TNetIntervalDescriptor(
          owner, e.TypeCode == OCI_TYPECODE_INTERVAL_YM ? OCI_DTYPE_INTERVAL_YM : OCI_DTYPE_INTERVAL_DS);
      SetSlotHandle(targetSlot, target);
    }
    target->Value().Image() = source != nullptr ? source->Value().Image() : TBytes();
    return;
  }
  std::memcpy(targetSlot, sourceSlot, ValueSlotSize(e));
}

bool TNetObjectInstance::AssignFromValue(int32_t n, const void* value, int16_t indicator) {
  const TNetObjectParam* e = EntryDescriptor(n);
  int16_t* target = GetIndicatorPtr(n);
  uint8_t* slot = GetValuePtr(n);
  if (e == nullptr || target == nullptr || slot == nullptr) return false;
  if (value == nullptr || e->IsEmbedded()) {
    *target = indicator;
    return true;
  }
  bool handle = true;
  if (e->HoldsInstance()) {
    // An instance of another type is refused by the assignment itself.
    if (TNetHandle::Checked<TNetObjectInstance>(value) == nullptr) return false;
  } else if (IsTextCode(e->TypeCode)) {
    if (TNetHandle::Checked<TNetString>(value) == nullptr) return false;
  } else if (IsLobCode(e->TypeCode)) {
    if (TNetHandle::Checked<TNetLobLocator>(value) == nullptr) return false;
  } else if (IsDateTimeCode(e->TypeCode)) {
    if (TNetHandle::Checked<TNetDateTimeDescriptor>(value) == nullptr) return false;
  } else if (IsIntervalCode(e->TypeCode)) {
    if (TNetHandle::Checked<TNetIntervalDescriptor>(value) == nullptr) return false;
  } else {
    handle = false;
  }
  if (!handle) {
    AssignValue(*e, static_cast<const uint8_t*>(value), indicator, slot, target);
    return true;
  }
  uint8_t source[kHandleSlot] = {};
  SetSlotHandle(source, value);
  AssignValue(*e, source, indicator, slot, target);
  return true;
}

// ---------------------------------------------------------------------------
// TNetStructInstance

TNetStructInstance::TNetStructInstance(TNetHandle* owner, const TNetTypeDescriptor* type, uint16_t duration)
    : TNetObjectInstance(owner, type, duration, type->Entries.size() + 1) {
  // The indicators are null already and no value is held yet.
  MakeValueArea();
}

TNetStructInstance::~TNetStructInstance() { FreeValues(); }

int16_t* TNetStructInstance::GetIndicatorPtr(int32_t n) {
  if (n < 0 || size_t(n) + 1 >= indicators_.size()) return nullptr;
  return &indicators_[size_t(n) + 1];
}

const TNetObjectParam* TNetStructInstance::EntryDescriptor(int32_t n) const {
  if (n < 0 || size_t(n) >= type_->Entries.size()) return nullptr;
  return type_->Entries[size_t(n)].get();
}

uint8_t* TNetStructInstance::GetValuePtr(int32_t n) {
  if (n < 0 || size_t(n) >= type_->Entries.size()) return nullptr;
  return values_ + type_->Entries[size_t(n)]->Offset;
}

bool TNetStructInstance::HoldsLayout() const {
  return values_ != nullptr && valueSize_ == type_->ValueAreaSize && indicators_.size() == type_->Entries.size() + 1;
}

bool TNetStructInstance::TextAt(uint32_t n, uint32_t offset, const TNetString*& text) const {
  text = nullptr;
  if (n >= type_->Entries.size() || values_ == nullptr) return false;
  const TNetObjectParam& e = *type_->Entries[n];
  if (e.Offset != offset || !IsTextCode(e.TypeCode) || size_t(offset) + sizeof(void*) > valueSize_) return false;
  // The slot's text is the instance's own (made, assigned or freed with it).
  text = SlotHandle<TNetString>(values_ + offset);
  return true;
}

void TNetStructInstance::SetAllNull() {
  FreeValues();
  ResetIndicators(type_->Entries.size() + 1);
  TNetObjectInstance::SetAllNull();
  MakeValueArea();
}

void TNetStructInstance::TakeLayout(const TNetTypeDescriptor& type) {
  if (&type == type_) return;
  // The values go with the old layout's entries.
  FreeValues();
  type_ = &type;
  ResetIndicators(type.Entries.size() + 1);
  TNetObjectInstance::SetAllNull();
  MakeValueArea();
}

void TNetStructInstance::MakeValueArea() {
  const size_t size = type_->ValueAreaSize;
  if (values_ == nullptr || size != valueSize_) {
    if (size <= kInlineValueArea) {
      heapValues_.reset();
      values_ = inlineValues_;
    } else {
      heapValues_ = std::make_unique<uint8_t[]>(size);
      values_ = heapValues_.get();
    }
    valueSize_ = size;
  }
  std::memset(values_, 0, size);
  if (!type_->EntriesMakeHandles()) return;
  for (size_t i = 0; i < type_->Entries.size(); ++i)
    CreateValue(*type_->Entries[i], values_ + type_->Entries[i]->Offset, &indicators_[i + 1], true);
}

void TNetStructInstance::FreeValues() {
  if (values_ == nullptr) return;
  for (const auto& e : type_->Entries)
    if (!IsRawValueCode(e->TypeCode)) FreeValue(*e, values_ + e->Offset);
}

void TNetStructInstance::Assign(const TNetObjectInstance& source) {
  if (&source == this) return;
  auto& s = const_cast<TNetStructInstance&>(dynamic_cast<const TNetStructInstance&>(source));
  if (s.Type() != type_) RaiseOraError(oraInconsistentTypes);
  for (size_t i = 0; i < type_->Entries.size(); ++i)
    AssignValue(*type_->Entries[i], s.GetValuePtr(int32_t(i)), *s.GetIndicatorPtr(int32_t(i)),
                GetValuePtr(int32_t(i)), GetIndicatorPtr(int32_t(i)));
  *ownIndicator_ = *s.ownIndicator_;
}

// ---------------------------------------------------------------------------
// Opaque instances

void TNetOpaqueInstance::Assign(const TNetObjectInstance& source) {
  if (&source == this) return;
  Image = dynamic_cast<const TNetOpaqueInstance&>(source).Image;
  *ownIndicator_ = *source.GetNullPointer();
}

TNetXMLTypeInstance::TNetXMLTypeInstance(TNetHandle* owner, const TNetTypeDescriptor* type, uint16_t duration)
    : TNetOpaqueInstance(owner, type, duration) {
  SetAllNull();
}

// ---------------------------------------------------------------------------
// ANYDATA

TNetAnyDataInstance::TNetAnyDataInstance(TNetHandle* owner, const TNetTypeDescriptor* type, uint16_t duration)
    : TNetOpaqueInstance(owner, type, duration) {
  SetAllNull();
}

TNetAnyDataInstance::~TNetAnyDataInstance() { DropValue(); }

bool TNetAnyDataInstance::HoldsTypeCode(uint16_t code) {
  return IsRawValueCode(code) || IsTextCode(code) || IsLobCode(code) || IsDateTimeCode(code) ||
         IsIntervalCode(code) || code == OCI_TYPECODE_OBJECT || code == OCI_TYPECODE_NAMEDCOLLECTION ||
         code == OCI_TYPECODE_OPAQUE || code == OCI_TYPECODE_REF;
}

uint16_t TNetAnyDataInstance::ValueTypeCode() const { return valueDesc_ ? valueDesc_->TypeCode : 0; }

bool TNetAnyDataInstance::HoldsInstanceCode() const {
  const uint16_t code = ValueTypeCode();
  return code == OCI_TYPECODE_OBJECT || code == OCI_TYPECODE_NAMEDCOLLECTION || code == OCI_TYPECODE_OPAQUE;
}

void TNetAnyDataInstance::DropValue() {
  if (valueDesc_ && !valueSlot_.empty()) FreeValue(*valueDesc_, valueSlot_.data());
  valueSlot_.clear();
  valueRead_ = false;
  valueIndicator_ = kIndNull;
}

void TNetAnyDataInstance::FreeValues() {
  DropValue();
  valueDesc_.reset();
  valueOid_.clear();
  ValueImage.clear();
  Image.clear();
}

void TNetAnyDataInstance::Assign(const TNetObjectInstance& source) {
  if (&source == this) return;
  auto& s = dynamic_cast<const TNetAnyDataInstance&>(source);
  FreeValues();
  if (s.valueDesc_) SetValueTypeByOID(s.valueDesc_->TypeCode, s.valueOid_, s.valueDesc_->ValueSize);
  if (valueDesc_ && s.valueDesc_) valueDesc_->Type = s.valueDesc_->Type;
  ValueImage = s.ValueImage;
  *ownIndicator_ = *source.GetNullPointer();
}

void TNetAnyDataInstance::SetValueTypeByOID(uint16_t typeCode, const TBytes& oid, uint32_t size) {
  if (!HoldsTypeCode(typeCode)) RaiseOraError(oraUnsupportedType);
  DropValue();
  if (!valueDesc_) valueDesc_ = std::make_unique<TNetObjectParam>(this);
  TNetObjectParam& d = *valueDesc_;
  d.TypeCode = typeCode;
  d.DataType = typeCode;
  // A named type's value is an instance of its own, never laid out in place.
  d.TypeKindOnly = true;
  d.Type = nullptr;
  d.CharsetForm = typeCode == OCI_TYPECODE_NCHAR || typeCode == OCI_TYPECODE_NVARCHAR2 ||
                          typeCode == OCI_TYPECODE_NCLOB
                      ? SQLCS_NCHAR
                      : SQLCS_IMPLICIT;
  d.SlotSize = -1;
  d.ValueSize = IsRawValueCode(typeCode) ? ValueSlotSize(d) : size;
  valueOid_ = oid;
}

void TNetAnyDataInstance::SetValueType(uint16_t typeCode, const TNetTypeDescriptor* type, uint32_t size) {
  SetValueTypeByOID(typeCode, type != nullptr ? type->Oid : TBytes(), size);
  valueDesc_->Type = const_cast<TNetTypeDescriptor*>(type);
}

const TNetTypeDescriptor* TNetAnyDataInstance::GetValueType() {
  if (!valueDesc_) return nullptr;
  if (valueDesc_->Type == nullptr && valueOid_.size() == kOidSize) {
    TNetServiceContext* context = type_ != nullptr ? type_->Context() : nullptr;
    if (context == nullptr) RaiseOraError(oraNotConnected);
    valueDesc_->Type = context->GetTypeByOID(valueOid_);
    if (valueDesc_->Type == nullptr) RaiseOraError(oraInconsistentTypes);
  }
  return valueDesc_->Type;
}

void TNetAnyDataInstance::SetValue(const void* value, int16_t indicator) {
  if (!valueDesc_) RaiseOraError(oraInconsistentTypes);
  TNetObjectParam& d = *valueDesc_;
  ValueImage.clear();
  if (d.TypeCode == OCI_TYPECODE_REF) {
    SetRefValue(value, indicator);
    return;
  }
  if (value == nullptr || indicator == kIndNull) {
    DropValue();
    return;
  }
  if (HoldsInstanceCode()) {
    auto* given = TNetHandle::Checked<TNetObjectInstance>(value);
    if (given == nullptr || given->Type() == nullptr) RaiseOraError(oraInconsistentTypes);
    if (d.Type != nullptr && d.Type != given->Type()) RaiseOraError(oraInconsistentTypes);
    if (d.TypeCode != given->Type()->TypeCode) RaiseOraError(oraInconsistentTypes);
    d.Type = const_cast<TNetTypeDescriptor*>(given->Type());
    valueOid_ = given->Type()->Oid;
    ValueImage = given->Type()->Pickle(*given);
    // The value handed out so far may be the one given: it stays and is
    // read again from the new image only when it is another.
    if (valueRead_ && !valueSlot_.empty() && SlotHandle<TNetObjectInstance>(valueSlot_.data()) == given) {
      valueIndicator_ = kIndNotNull;
      given->SetNull(false);
      return;
    }
    DropValue();
    return;
  }
  DropValue();
  const TNetImageTexts texts(*type_);
  uint8_t slot[kNumberSlot] = {};
  if (IsRawValueCode(d.TypeCode)) {
    std::memcpy(slot, value, ValueSlotSize(d));
  } else {
    // Texts, LOBs, date-times and intervals: the caller's handle, checked
    // against its kind.
    bool live = false;
    if (IsTextCode(d.TypeCode)) live = TNetHandle::Checked<TNetString>(value) != nullptr;
    else if (IsLobCode(d.TypeCode)) live = TNetHandle::Checked<TNetLobLocator>(value) != nullptr;
    else if (IsDateTimeCode(d.TypeCode)) live = TNetHandle::Checked<TNetDateTimeDescriptor>(value) != nullptr;
    else if (IsIntervalCode(d.TypeCode)) live = TNetHandle::Checked<TNetIntervalDescriptor>(value) != nullptr;
    if (!live) RaiseOraError(oraInconsistentTypes);
    SetSlotHandle(slot, value);
  }
  ValueImage = TNetObjectPickler::WriteScalar(texts, d, slot);
  if (!IsRawValueCode(d.TypeCode)) d.ValueSize = uint32_t(ValueImage.size());
}

void TNetAnyDataInstance::SetRefValue(const void* value, int16_t indicator) {
  TNetObjectParam& d = *valueDesc_;
  const TNetRefInstance* given = nullptr;
  if (value != nullptr) {
    given = TNetHandle::Checked<TNetRefInstance>(value);
    if (given == nullptr) RaiseOraError(oraInconsistentTypes);
    // A REF of another type than the one the content was given.
    const TNetTypeDescriptor* refType = given->Type();
    if (d.Type != nullptr && refType != nullptr && d.Type != refType && d.Type->Oid != refType->Oid)
      RaiseOraError(oraInconsistentTypes);
    if (d.Type == nullptr) d.Type = const_cast<TNetTypeDescriptor*>(refType);
  }
  // The image names the referenced type by its OID, a NULL content too.
  if (d.Type == nullptr || d.Type->Oid.size() != kOidSize) RaiseOraError(oraInconsistentTypes);
  valueOid_ = d.Type->Oid;
  if (given == nullptr || indicator == kIndNull || given->GetNull()) {
    DropValue();
    return;
  }
  ValueImage = given->Bytes();
  d.ValueSize = uint32_t(ValueImage.size());
  // The REF handed out so far may be the one given: it stays.
  if (valueRead_ && !valueSlot_.empty() && SlotHandle<TNetRefInstance>(valueSlot_.data()) == given) {
    valueIndicator_ = kIndNotNull;
    return;
  }
  DropValue();
}

TNetAnyDataInstance::TAccess TNetAnyDataInstance::GetValue() {
  TAccess a;
  if (!valueDesc_) return a;
  TNetObjectParam& d = *valueDesc_;
  a.IsInstance = HoldsInstanceCode();
  if (!valueRead_) {
    valueSlot_.assign(std::max<size_t>(ValueSlotSize(d), kHandleSlot), 0);
    valueIndicator_ = kIndNull;
    valueRead_ = true;
    try {
      if (a.IsInstance) {
        const TNetTypeDescriptor* type = GetValueType();
        if (type == nullptr) RaiseOraError(oraInconsistentTypes);
        std::unique_ptr<TNetObjectInstance> made = type->CreateInstance(kDefaultDuration);
        if (!made) RaiseOraError(oraUnsupportedType);
        if (!ValueImage.empty()) {
          type->Unpickle(ValueImage, *made);
          made->SetNull(false);
          valueIndicator_ = kIndNotNull;
        } else {
          made->SetNull(true);
        }
        SetSlotHandle(valueSlot_.data(), made.release());
      } else if (d.TypeCode == OCI_TYPECODE_REF) {
        // A REF's image is its bytes; the slot holds the REF (of the
        // type it refers to).
        if (!ValueImage.empty()) {
          const TNetTypeDescriptor* type = GetValueType();
          if (type == nullptr) RaiseOraError(oraInconsistentTypes);
          auto made = std::make_unique<TNetRefInstance>(type->ValueOwner(), type, kDefaultDuration);
          made->SetBytes(ValueImage.data(), ValueImage.size());
          SetSlotHandle(valueSlot_.data(), made.release());
          valueIndicator_ = kIndNotNull;
        }
      } else if (!ValueImage.empty()) {
        const TNetImageTexts texts(*type_);
        TNetObjectPickler::ReadScalar(texts, d, ValueImage.data(), ValueImage.size(), valueSlot_.data());
        valueIndicator_ = kIndNotNull;
      }
    } catch (...) {
      DropValue();
      throw;
    }
  }
  if (a.IsInstance) {
    auto* held = SlotHandle<TNetObjectInstance>(valueSlot_.data());
    a.Value = held;
    a.Indicator = held != nullptr ? held->GetNullPointer() : &valueIndicator_;
  } else {
    a.Value = valueSlot_.data();
    a.Indicator = &valueIndicator_;
  }
  a.Size = IsRawValueCode(d.TypeCode) ? ValueSlotSize(d) : d.ValueSize;
  if (valueIndicator_ == kIndNull && !a.IsInstance) a.Value = nullptr;
  return a;
}

// ---------------------------------------------------------------------------
// REFs

std::unique_ptr<TNetObjectInstance> NewSlotInstance(const TNetObjectParam& e, const TNetTypeDescriptor* type,
                                                    uint16_t duration) {
  if (type == nullptr) return nullptr;
  if (e.TypeCode == OCI_TYPECODE_REF) return std::make_unique<TNetRefInstance>(type->ValueOwner(), type, duration);
  return type->CreateInstance(duration);
}

TNetRefInstance::TNetRefInstance(TNetHandle* owner, const TNetTypeDescriptor* type, uint16_t duration)
    : TNetObjectInstance(owner, type, duration) {
  SetAllNull();
}

TNetRefInstance::~TNetRefInstance() { FreeValues(); }

void TNetRefInstance::SetAllNull() {
  FreeValues();
  bytes_.clear();
  ResetIndicators(1);
  TNetObjectInstance::SetAllNull();
}

void TNetRefInstance::FreeValues() {
  pinned_.reset();
  retired_.clear();
}

void TNetRefInstance::SetBytes(const uint8_t* bytes, size_t count) {
  const bool same = count == bytes_.size() && (count == 0 || std::memcmp(bytes, bytes_.data(), count) == 0);
  if (!same && pinned_) retired_.push_back(std::move(pinned_));
  if (count == 0)
    bytes_.clear();
  else
    bytes_.assign(bytes, bytes + count);
  SetNull(bytes_.empty());
}

void TNetRefInstance::Assign(const TNetObjectInstance& source) {
  if (&source == this) return;
  const auto& s = dynamic_cast<const TNetRefInstance&>(source);
  if (s.GetNull())
    Clear();
  else
    SetBytes(s.bytes_.data(), s.bytes_.size());
}

// ---------------------------------------------------------------------------
// Collections

TNetCollectionInstance::TNetCollectionInstance(TNetHandle* owner, const TNetTypeDescriptor* type, uint16_t duration)
    : TNetObjectInstance(owner, type, duration) {
  KW_ASSERT(type->Element != nullptr, "OraNetObjects");
  KW_ASSERT(ValueSlotSize(*type->Element) <= kMaxElementSlot, "OraNetObjects");
  SetAllNull();
}

TNetCollectionInstance::~TNetCollectionInstance() { TNetCollectionInstance::FreeValues(); }

const TNetObjectParam& TNetCollectionInstance::ElementDescriptor() const { return *type_->Element; }

const TNetObjectParam* TNetCollectionInstance::EntryDescriptor(int32_t n) const {
  return Exists(n) ? type_->Element.get() : nullptr;
}

void TNetCollectionInstance::SetAllNull() {
  FreeValues();
  ResetIndicators(1);
  TNetObjectInstance::SetAllNull();
}

void TNetCollectionInstance::FreeElement(TElement& e) {
  if (!e.Deleted) FreeValue(ElementDescriptor(), e.Value);
}

void TNetCollectionInstance::FreeValues() {
  while (!elements_.empty()) {
    FreeElement(elements_.back());
    elements_.pop_back();
  }
  existing_ = 0;
}

bool TNetCollectionInstance::Append() {
  elements_.emplace_back();
  TElement& e = elements_.back();
  e.Indicator = kIndNull;
  e.Deleted = false;
  std::memset(e.Value, 0, sizeof e.Value);
  // Element instances keep their own indicator.
  CreateValue(ElementDescriptor(), e.Value, &e.Indicator, false);
  ++existing_;
  return true;
}

bool TNetCollectionInstance::Trim(int32_t n) {
  if (n < 0 || n > Count()) return false;
  for (int32_t i = 0; i < n; ++i) {
    TElement& e = elements_.back();
    if (!e.Deleted) --existing_;
    FreeElement(e);
    elements_.pop_back();
  }
  return true;
}

int32_t TNetCollectionInstance::Next(int32_t n) const {
  for (int32_t i = n < 0 ? 0 : n + 1; i < Count(); ++i)
    if (!elements_[size_t(i)].Deleted) return i;
  return -1;
}

int16_t* TNetCollectionInstance::GetIndicatorPtr(int32_t n) {
  if (!Exists(n)) return nullptr;
  TElement& e = elements_[size_t(n)];
  if (ElementDescriptor().HoldsInstance()) {
    auto* instance = SlotHandle<TNetObjectInstance>(e.Value);
    if (instance != nullptr) return instance->GetNullPointer();
  }
  return &e.Indicator;
}

uint8_t* TNetCollectionInstance::GetValuePtr(int32_t n) {
  if (!Exists(n)) return nullptr;
  return elements_[size_t(n)].Value;
}

void TNetCollectionInstance::Assign(const TNetObjectInstance& source) {
  if (&source == this) return;
  auto& s = const_cast<TNetCollectionInstance&>(dynamic_cast<const TNetCollectionInstance&>(source));
  if (s.Type() != type_) RaiseOraError(oraInconsistentTypes);
  FreeValues();
  const TNetObjectParam& element = ElementDescriptor();
  for (int32_t i = 0; i < s.Count(); ++i) {
    if (!Append()) RaiseNetError(errVarrayFull);
    if (!s.Exists(i)) {
      // Deleted positions stay deleted in the copy: indexes keep their meaning.
      TElement& e = elements_.back();
      FreeValue(element, e.Value);
      e.Deleted = true;
      --existing_;
      continue;
    }
    int16_t* target = GetIndicatorPtr(i);
    AssignValue(element, s.GetValuePtr(i), *s.GetIndicatorPtr(i), GetValuePtr(i), target);
  }
  *ownIndicator_ = *s.ownIndicator_;
}

bool TNetVarrayInstance::Append() {
  const uint32_t max = ElementDescriptor().MaxElements;
  const uint32_t count = uint32_t(Count());
  if (count >= max) return false;
  if (count >= capacity_) {
    uint32_t grown = capacity_ == 0 ? kVarrayFirstCapacity : capacity_ * 2;
    grown = std::min(grown, max);
    capacity_ = std::max(grown, count);
  }
  return TNetCollectionInstance::Append();
}

void TNetVarrayInstance::FreeValues() { TNetCollectionInstance::FreeValues(); }

void TNetVarrayInstance::Assign(const TNetObjectInstance& source) {
  capacity_ = uint32_t(dynamic_cast<const TNetCollectionInstance&>(source).Count());
  TNetCollectionInstance::Assign(source);
}

void TNetNestedTableInstance::Delete(int32_t n) {
  KW_ASSERT(ElementDescriptor().DataType == OCI_TYPECODE_TABLE, "OraNetObjects");
  if (!Exists(n)) return;
  TElement& e = elements_[size_t(n)];
  FreeValue(ElementDescriptor(), e.Value);
  std::memset(e.Value, 0, sizeof e.Value);
  e.Indicator = kIndNull;
  e.Deleted = true;
  --existing_;
}

}  // namespace kw
