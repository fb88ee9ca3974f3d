// VARRAY and nested-table values. Elements are reached through the object
// model's element slots, so the typed readers and writers are those of
// attributes; element value objects are cached by index and re-pointed
// whenever the collection's storage may have moved.
#include "oracle/objects/OraCollection.h"

#include <cstring>

#include "base/KwErrors.h"
#include "oracle/OraDataTypeMap.h"
#include "oracle/client/OraCall.h"
#include "oracle/client/OraOCINames.h"
#include "oracle/OraValueInterval.h"
#include "oracle/OraValueLob.h"
#include "oracle/OraValueTimeStamp.h"
#include "oracle/objects/OraRef.h"

namespace kw {

namespace {

constexpr const char* kNotArray = "Type of object must be Array";
constexpr const char* kNotTable = "Type of object must be Table";
constexpr const char* kInvalidAttributeName = "Invalid attribute name";
constexpr const char* kToDateTime = "Cannot convert type to DateTime";
constexpr const char* kToFloat = "Cannot convert type to Float";
constexpr const char* kToInteger = "Cannot convert type to Integer";
constexpr const char* kToInt64 = "Cannot convert type to Int64";
constexpr const char* kToString = "Cannot convert type to String";
constexpr const char* kToWideString = "Cannot convert type to WideString";
constexpr const char* kToObject = "Cannot convert type to Object";
constexpr const char* kToArray = "Cannot convert type to Array";
constexpr const char* kToReference = "Cannot convert type to Reference";
constexpr const char* kToLob = "Cannot convert type to Lob";
constexpr const char* kToOraTimeStamp = "Cannot convert type to OraTimeStamp";
constexpr const char* kToOraInterval = "Cannot convert type to OraInterval";
constexpr const char* kToOpaque = "Cannot convert type to Opaque";
constexpr const char* kNegativeIndex = "Collection index %d is negative";
constexpr const char* kNoProgress = "The element after index %d was given as %d";

bool IsNumberKind(int dt) { return dt == dtInt32 || dt == dtInt64 || dt == dtDouble; }
bool IsStringKind(int dt) { return dt == dtAnsiString || dt == dtWideString; }
bool IsLobElement(int dt) {
  return dt == dtBlob || dt == dtOraBlobObj || dt == dtOraClobObj || dt == dtOraWideClobObj || dt == dtOraNClobObj;
}
bool IsTimeStampElement(int dt) { return dt >= dtOraTimeStampObj && dt <= dtOraTimeStampLTZObj; }
bool IsIntervalElement(int dt) { return dt == dtOraIntervalYMObj || dt == dtOraIntervalDSObj; }

void CheckIndex(int32_t index) {
  if (index < 0) RaiseError(Format(kNegativeIndex, {int64_t(index)}));
}

void* SlotPointer(const void* slot) {
  void* p = nullptr;
  if (slot != nullptr) std::memcpy(&p, slot, sizeof p);
  return p;
}

}  // namespace

TOraObject* NewOraArray(TOraType* type) { return new TOraArray(type); }
TOraObject* NewOraNestTable(TOraType* type) { return new TOraNestTable(type); }

// ---------------------------------------------------------------------------
// Type and size

void TOraArray::CheckType() {
  TOraObject::CheckType();
  if (oraType_->DataType != dtArray && oraType_->DataType != dtTable) RaiseError(kNotArray);
}

void TOraNestTable::CheckType() {
  TOraArray::CheckType();
  if (oraType_->DataType != dtTable) RaiseError(kNotTable);
}

TAttribute* TOraArray::Element() {
  if (oraType_->AttributeCount() < 1) RaiseError(kInvalidAttributeName);
  return oraType_->GetAttribute(0);
}

int TOraArray::ItemType() {
  CheckType();
  return Element()->DataType;
}

int TOraArray::ItemSubType() {
  CheckType();
  return Element()->SubDataType;
}

// The index range of the client interface: deleted elements included.
int32_t TOraArray::CollSize() {
  CheckType();
  CheckAlloc(true);
  sb4 size = 0;
  Check(oci_->Call<oci8::OCICollSize>(svcCtx_->EnvHandle(), svcCtx_->ErrorHandle(), instanceCell_, &size));
  return size;
}

int32_t TOraArray::GetSize() { return CollSize(); }

int32_t TOraNestTable::GetSize() {
  CheckType();
  CheckAlloc(true);
  sb4 size = 0;
  Check(oci_->Call<oci8::OCITableSize>(svcCtx_->EnvHandle(), svcCtx_->ErrorHandle(), instanceCell_, &size));
  return size;
}

void TOraArray::SetSize(int32_t count) {
  CheckIndex(count);
  // Works from the index range, not the count left after deletions.
  const int32_t size = CollSize();
  if (size < count) {
    GrowTo(count - 1);
  } else if (size > count) {
    Check(oci_->Call<oci8::OCICollTrim>(svcCtx_->EnvHandle(), svcCtx_->ErrorHandle(), sb4(size - count),
                                        instanceCell_));
    // Values of trimmed elements go; the others may have moved.
    for (size_t i = size_t(count); i < children_.size(); ++i) PutChild(int32_t(i), nullptr);
    if (children_.size() > size_t(count)) children_.resize(size_t(count));
    for (int32_t i = 0; i < int32_t(children_.size()); ++i)
      if (auto* child = dynamic_cast<TOraObject*>(GetChild(i))) AllocChildObject(child);
  }
}

int32_t TOraArray::GetMaxSize() {
  CheckType();
  CheckAlloc(true);
  return oci_->Call<oci8::OCICollMax>(svcCtx_->EnvHandle(), static_cast<const void*>(instanceCell_));
}

void TOraArray::Clear() {
  const int32_t size = CollSize();
  FreeChildren();
  Check(oci_->Call<oci8::OCICollTrim>(svcCtx_->EnvHandle(), svcCtx_->ErrorHandle(), sb4(size), instanceCell_));
}

void TOraArray::Assign(TOraObject* source) {
  auto* s = dynamic_cast<TOraArray*>(source);
  if (s == nullptr) {
    TOraObject::Assign(source);
    return;
  }
  CheckType();
  CheckAlloc(true);
  s->CheckAlloc(true);
  // Element values of the old content are dropped with it.
  FreeChildren();
  Check(oci_->Call<oci8::OCICollAssign>(svcCtx_->EnvHandle(), svcCtx_->ErrorHandle(), s->instanceCell_,
                                        instanceCell_));
  SetNullIndicator(s->GetNullIndicator());
}

void TOraNestTable::Assign(TOraObject* source) {
  TOraArray::Assign(source);
  auto* s = dynamic_cast<TOraNestTable*>(source);
  if (s == nullptr || IsDirect()) return;  // Direct mode copies elements in the assignment
  if (svcCtx_->Home() != nullptr && svcCtx_->Home()->OCIVersion >= 9000)
    CopyTableElements(s->instanceCell_, instanceCell_, oraType_);
}

void TOraNestTable::DeleteItem(int32_t index) {
  CheckIndex(index);
  CheckType();
  CheckAlloc(true);
  Check(oci_->Call<oci8::OCITableDelete>(svcCtx_->EnvHandle(), svcCtx_->ErrorHandle(), sb4(index),
                                         instanceCell_));
  PutChild(index, nullptr);
}

// ---------------------------------------------------------------------------
// Growth

int32_t TOraArray::AppendItem() {
  const int32_t size = CollSize();
  // Appends exactly one NULL element; a full VARRAY raises.
  LocateAttributeItem(Element(), size, true, false);
  return CollSize() - 1;
}

void TOraArray::GrowTo(int32_t index) {
  CheckIndex(index);
  if (CollSize() > index) return;
  LocateAttributeItem(Element(), index, true, false);
  // Appending may move element storage: cached values follow.
  for (int32_t i = 0; i < int32_t(children_.size()); ++i)
    if (auto* child = dynamic_cast<TOraObject*>(GetChild(i))) AllocChildObject(child);
}

void TOraArray::EnsureIndex(int32_t index) {
  CheckIndex(index);
  if (index >= CollSize()) GrowTo(index);
}

void TOraArray::AllocChildObject(TOraObject* child) {
  const int32_t index = IndexOfChild(child);
  if (index < 0) return;
  GrowTo(index);
  ociobj::boolean exists = 0;
  void* elem = nullptr;
  void* elemInd = nullptr;
  Check(oci_->Call<oci8::OCICollGetElem>(svcCtx_->EnvHandle(), svcCtx_->ErrorHandle(), instanceCell_, sb4(index),
                                         &exists, &elem, &elemInd));
  const int dt = Element()->DataType;
  if (dt == dtReference) {
    // A REF value reads the element's slot (none for a missing element).
    if (auto* ref = dynamic_cast<TOraRef*>(child))
      ref->BorrowSlot(exists == 1 ? static_cast<void**>(elem) : nullptr,
                      exists == 1 ? static_cast<int16_t*>(elemInd) : nullptr);
    return;
  }
  if (exists != 1) return;
  if (dt == dtXML || dt == dtOraAnyDataObj) {
    // An opaque element's slot holds the pointer to its instance.
    child->indicatorCell_ = elemInd;
    child->InternalSetInstance(SlotPointer(elem));
    return;
  }
  // Direct mode keeps a nested collection's handle in the element slot.
  void* instance = (dt == dtArray || dt == dtTable) && IsDirect() ? SlotPointer(elem) : elem;
  child->instanceCell_ = instance;
  child->indicatorCell_ = elemInd;
}

// ---------------------------------------------------------------------------
// Element state

bool TOraArray::ItemExists(int32_t index) {
  CheckIndex(index);
  CheckType();
  CheckAlloc(true);
  ociobj::boolean exists = 0;
  void* elem = nullptr;
  void* elemInd = nullptr;
  Check(oci_->Call<oci8::OCICollGetElem>(svcCtx_->EnvHandle(), svcCtx_->ErrorHandle(), instanceCell_, sb4(index),
                                         &exists, &elem, &elemInd));
  return exists == 1;
}

bool TOraArray::NextItem(int32_t index, int32_t& next) {
  CheckType();
  CheckAlloc(true);
  sb4 found = 0;
  ociobj::boolean exists = 0;
  Check(oci_->Call<oci8::OCITableNext>(svcCtx_->EnvHandle(), svcCtx_->ErrorHandle(), sb4(index), instanceCell_,
                                       &found, &exists));
  if (exists != 1) return false;
  // A reply that does not move forward would repeat rows for ever.
  if (found <= index) RaiseError(Format(kNoProgress, {int64_t(index), int64_t(found)}));
  next = found;
  return true;
}

bool TOraArray::GetItemIsNull(int32_t index) {
  if (!ItemExists(index)) return false;
  return ItemForRead(index).IndValue != kIndNotNull;
}

void TOraArray::SetItemIsNull(int32_t index, bool value) {
  CheckIndex(index);
  CheckType();
  EnsureIndex(index);
  TLocation at = LocateAttributeItem(Element(), index, true, false);
  if (at.IndPtr != nullptr) *at.IndPtr = value ? kIndNull : kIndNotNull;
  SetNullIndicator(kIndNotNull);
}

void* TOraArray::ElementHandle(int32_t index) {
  TLocation at = ItemForRead(index);
  if (at.IndValue != kIndNotNull) return nullptr;
  return SlotPointer(at.Value);
}

void* TOraArray::GetItemData(int32_t index) { return ElementHandle(index); }

void TOraArray::SetItemData(int32_t index, const void* element) {
  CheckIndex(index);
  CheckType();
  EnsureIndex(index);
  AssignHandle(index, element, nullptr);
}

void TOraArray::AssignHandle(int32_t index, const void* handle, const TSharedObject* given) {
  static const int16_t notNull = kIndNotNull;
  // An element already holding the handle keeps it (a copy onto itself
  // would free what it copies).
  if (handle == nullptr || handle != ElementHandle(index))
    Check(oci_->Call<oci8::OCICollAssignElem>(svcCtx_->EnvHandle(), svcCtx_->ErrorHandle(), sb4(index), handle,
                                              static_cast<const void*>(&notNull), instanceCell_));
  else
    SetItemIsNull(index, false);
  SetNullIndicator(kIndNotNull);
  TSharedObject* cached = GetChild(index);
  if (cached == nullptr || cached == given) return;
  // The value handed out for the element stands for its new content.
  void* now = ElementHandle(index);
  if (auto* o = dynamic_cast<TOraObject*>(cached)) {
    AllocChildObject(o);
  } else if (auto* lob = dynamic_cast<TOraLob*>(cached)) {
    if (lob->GetOCILobLocator() != now) {
      lob->SetOCILobLocator(now);
      if (now != nullptr) lob->ReadLob();
    }
  } else if (auto* ts = dynamic_cast<TOraTimeStamp*>(cached)) {
    if (now != nullptr && ts->GetOCIDateTime() != now) ts->SetOCIDateTime(now);
    ts->SetIsNull(now == nullptr);
  } else if (auto* iv = dynamic_cast<TOraInterval*>(cached)) {
    if (now != nullptr && iv->GetOCIInterval() != now) iv->SetOCIInterval(now);
    iv->SetIsNull(now == nullptr);
  }
}

TOraObject::TLocation TOraArray::ItemForRead(int32_t index) {
  CheckIndex(index);
  CheckType();
  return LocateAttributeItem(Element(), index, false, false);
}

TOraObject::TLocation TOraArray::ItemForWrite(int32_t index) {
  return LocateAttributeItem(Element(), index, true, true);
}

// ---------------------------------------------------------------------------
// Typed elements: setters grow to the index before the type is examined.

TDateTime TOraArray::GetItemAsDateTime(int32_t index) {
  TLocation at = ItemForRead(index);
  if (at.IndValue != kIndNotNull) return 0;
  if (at.Attribute->DataType != dtDateTime) throw EConvertError(kToDateTime);
  return GetAsDateTime(at);
}

void TOraArray::SetItemAsDateTime(int32_t index, TDateTime value) {
  CheckType();
  EnsureIndex(index);
  if (Element()->DataType != dtDateTime) throw EConvertError(kToDateTime);
  SetAsDateTime(ItemForWrite(index), value);
}

double TOraArray::GetItemAsFloat(int32_t index) {
  if (!IsNumberKind(ItemType())) throw EConvertError(kToFloat);
  return GetAsFloat(ItemForRead(index));
}

void TOraArray::SetItemAsFloat(int32_t index, double value) {
  CheckType();
  EnsureIndex(index);
  if (!IsNumberKind(Element()->DataType)) throw EConvertError(kToFloat);
  SetAsFloat(ItemForWrite(index), value);
}

int32_t TOraArray::GetItemAsInteger(int32_t index) {
  if (!IsNumberKind(ItemType())) throw EConvertError(kToInteger);
  return int32_t(GetAsInteger(ItemForRead(index), 4));
}

void TOraArray::SetItemAsInteger(int32_t index, int32_t value) {
  CheckType();
  EnsureIndex(index);
  if (!IsNumberKind(Element()->DataType)) throw EConvertError(kToInteger);
  SetAsInteger(ItemForWrite(index), value, 4);
}

int64_t TOraArray::GetItemAsLargeInt(int32_t index) {
  if (!IsNumberKind(ItemType())) throw EConvertError(kToInt64);
  return GetAsInteger(ItemForRead(index), 8);
}

void TOraArray::SetItemAsLargeInt(int32_t index, int64_t value) {
  CheckType();
  EnsureIndex(index);
  if (!IsNumberKind(Element()->DataType)) throw EConvertError(kToInt64);
  SetAsInteger(ItemForWrite(index), value, 8);
}

std::string TOraArray::GetItemAsString(int32_t index) {
  if (!IsStringKind(ItemType())) throw EConvertError(kToString);
  // The whole stored text: never cut to the declared length.
  return GetAsAnsiString(ItemForRead(index));
}

void TOraArray::SetItemAsString(int32_t index, const std::string& value) {
  CheckType();
  EnsureIndex(index);
  if (!IsStringKind(Element()->DataType)) throw EConvertError(kToString);
  if (value.empty()) {
    SetItemIsNull(index, true);
    return;
  }
  SetAsAnsiString(ItemForWrite(index), value);
}

std::u16string TOraArray::GetItemAsWideString(int32_t index) {
  if (!IsStringKind(ItemType())) throw EConvertError(kToWideString);
  return GetAsWideString(ItemForRead(index));
}

void TOraArray::SetItemAsWideString(int32_t index, const std::u16string& value) {
  CheckType();
  EnsureIndex(index);
  if (!IsStringKind(Element()->DataType)) throw EConvertError(kToWideString);
  if (value.empty()) {
    SetItemIsNull(index, true);
    return;
  }
  SetAsWideString(ItemForWrite(index), value);
}

// ---------------------------------------------------------------------------
// Object and collection elements

TOraObject* TOraArray::ElementValue(int32_t index, int dataType) {
  CheckIndex(index);
  GrowTo(index);
  SetNullIndicator(kIndNotNull);
  auto* value = dynamic_cast<TOraObject*>(GetChild(index));
  if (value == nullptr) {
    auto* nested = static_cast<TOraType*>(Element()->ObjectType());
    TOraObject* made = dataType == dtObject  ? new TOraObject(nested)
                       : dataType == dtArray ? static_cast<TOraObject*>(new TOraArray(nested))
                                             : new TOraNestTable(nested);
    made->SetSvcCtx(svcCtx_);
    made->owner_ = this;
    PutChild(index, made);
    value = made;
  }
  AllocChildObject(value);
  return value;
}

TOraObject* TOraArray::GetItemAsObject(int32_t index) {
  if (ItemType() != dtObject) throw EConvertError(kToObject);
  return ElementValue(index, dtObject);
}

TOraArray* TOraArray::GetItemAsArray(int32_t index) {
  const int dt = ItemType();
  if (dt != dtArray && dt != dtTable) throw EConvertError(kToArray);
  return static_cast<TOraArray*>(ElementValue(index, dt));
}

void TOraArray::AssignElement(int32_t index, TOraObject* value) {
  value->CheckAlloc(true);
  Check(oci_->Call<oci8::OCICollAssignElem>(svcCtx_->EnvHandle(), svcCtx_->ErrorHandle(), sb4(index),
                                            value->InstanceHandle(), value->indicatorCell_, instanceCell_));
  if (auto* child = dynamic_cast<TOraObject*>(GetChild(index))) AllocChildObject(child);
  SetNullIndicator(kIndNotNull);
}

void TOraArray::SetItemAsObject(int32_t index, TOraObject* value) {
  CheckType();
  EnsureIndex(index);
  if (Element()->DataType != dtObject) throw EConvertError(kToObject);
  if (value == nullptr || value->GetIsNull()) {
    SetItemIsNull(index, true);
    return;
  }
  AssignElement(index, value);
}

TOraRef* TOraArray::GetItemAsRef(int32_t index) {
  if (ItemType() != dtReference) throw EConvertError(kToReference);
  CheckIndex(index);
  GrowTo(index);
  SetNullIndicator(kIndNotNull);
  auto* value = dynamic_cast<TOraRef*>(GetChild(index));
  if (value == nullptr) {
    auto* made = new TOraRef(static_cast<TOraType*>(Element()->ObjectType()));
    made->SetSvcCtx(svcCtx_);
    PutChild(index, made);
    value = made;
  }
  AllocChildObject(value);
  return value;
}

void TOraArray::SetItemAsRef(int32_t index, TOraRef* value) {
  CheckType();
  EnsureIndex(index);
  if (Element()->DataType != dtReference) throw EConvertError(kToReference);
  if (value == nullptr || value->GetIsNull()) {
    SetItemIsNull(index, true);
    return;
  }
  static const int16_t notNull = kIndNotNull;
  Check(oci_->Call<oci8::OCICollAssignElem>(svcCtx_->EnvHandle(), svcCtx_->ErrorHandle(), sb4(index),
                                            static_cast<const void*>(value->GetOCIRef()),
                                            static_cast<const void*>(&notNull), instanceCell_));
  if (auto* child = dynamic_cast<TOraObject*>(GetChild(index))) AllocChildObject(child);
  SetNullIndicator(kIndNotNull);
}

void TOraArray::SetItemAsArray(int32_t index, TOraArray* value) {
  CheckType();
  EnsureIndex(index);
  if (Element()->DataType != dtArray) throw EConvertError(kToArray);
  if (value == nullptr) {
    SetItemIsNull(index, true);
    return;
  }
  AssignElement(index, value);
}

// ---------------------------------------------------------------------------
// LOB, TIMESTAMP and INTERVAL elements

TSharedObject* TOraArray::ScalarValue(int32_t index) {
  CheckIndex(index);
  TAttribute* element = Element();
  GrowTo(index);
  SetNullIndicator(kIndNotNull);
  if (TSharedObject* cached = GetChild(index)) return cached;
  const int dt = element->DataType;
  void* handle = ElementHandle(index);
  TSharedObject* made = nullptr;
  if (IsLobElement(dt)) {
    auto* lob = new TOraLob(svcCtx_);
    try {
      const bool national = dt == dtOraNClobObj || element->SubDataType == dtOraNClobObj;
      if (dt == dtBlob || dt == dtOraBlobObj) {
        lob->LobType = ltBlob;
      } else {
        lob->LobType = national ? ltNClob : ltClob;
        lob->CharsetForm = national ? SQLCS_NCHAR : SQLCS_IMPLICIT;
        lob->SetIsUnicode(true);
      }
      if (handle != nullptr) {
        lob->SetOCILobLocator(handle);
        lob->ReadLob();
      }
    } catch (...) {
      lob->Release();
      throw;
    }
    made = lob;
  } else if (IsTimeStampElement(dt)) {
    auto* ts = new TOraTimeStamp(svcCtx_, uint16_t(dt));
    if (handle != nullptr) ts->SetOCIDateTime(handle);
    ts->SetIsNull(handle == nullptr);
    made = ts;
  } else {
    auto* iv = new TOraInterval(svcCtx_, uint16_t(dt));
    if (handle != nullptr) iv->SetOCIInterval(handle);
    iv->SetIsNull(handle == nullptr);
    made = iv;
  }
  PutChild(index, made);
  return made;
}

TOraLob* TOraArray::GetItemAsLob(int32_t index) {
  if (!IsLobElement(ItemType())) throw EConvertError(kToLob);
  return static_cast<TOraLob*>(ScalarValue(index));
}

void TOraArray::SetItemAsLob(int32_t index, TOraLob* value) {
  CheckType();
  EnsureIndex(index);
  if (!IsLobElement(Element()->DataType)) throw EConvertError(kToLob);
  if (value == nullptr || value->GetOCILobLocator() == nullptr) {
    SetItemIsNull(index, true);
    return;
  }
  AssignHandle(index, value->GetOCILobLocator(), value);
}

TOraTimeStamp* TOraArray::GetItemAsOraTimeStamp(int32_t index) {
  if (!IsTimeStampElement(ItemType())) throw EConvertError(kToOraTimeStamp);
  return static_cast<TOraTimeStamp*>(ScalarValue(index));
}

void TOraArray::SetItemAsOraTimeStamp(int32_t index, TOraTimeStamp* value) {
  CheckType();
  EnsureIndex(index);
  if (!IsTimeStampElement(Element()->DataType)) throw EConvertError(kToOraTimeStamp);
  if (value == nullptr || value->GetIsNull()) {
    SetItemIsNull(index, true);
    return;
  }
  AssignHandle(index, value->GetOCIDateTime(), value);
}

TOraInterval* TOraArray::GetItemAsOraInterval(int32_t index) {
  if (!IsIntervalElement(ItemType())) throw EConvertError(kToOraInterval);
  return static_cast<TOraInterval*>(ScalarValue(index));
}

void TOraArray::SetItemAsOraInterval(int32_t index, TOraInterval* value) {
  CheckType();
  EnsureIndex(index);
  if (!IsIntervalElement(Element()->DataType)) throw EConvertError(kToOraInterval);
  if (value == nullptr || value->GetIsNull()) {
    SetItemIsNull(index, true);
    return;
  }
  AssignHandle(index, value->GetOCIInterval(), value);
}

TOraObject* TOraArray::GetItemAsOpaque(int32_t index) {
  const int dt = ItemType();
  if (dt != dtXML && dt != dtOraAnyDataObj) throw EConvertError(kToOpaque);
  CheckIndex(index);
  if (auto* cached = dynamic_cast<TOraObject*>(GetChild(index))) {
    AllocChildObject(cached);
    return cached;
  }
  return static_cast<TOraObject*>(GetChildObject(Element(), index));
}

}  // namespace kw
