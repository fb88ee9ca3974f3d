#include "oracle/OraParamDesc.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "base/KwFormat.h"
#include "base/KwNumber.h"
#include "base/KwUtf.h"
#include "base/KwDateUtils.h"
#include "conversion/KwTimeStamp.h"
#include "conversion/KwTimeStampVariant.h"
#include "dataaccess/KwAccessConsts.h"
#include "memdata/MemData.Blob.h"
#include "memdata/MemData.VariantObject.h"
#include "oracle/OraCommand.h"
#include "oracle/OraDataTypeMap.h"
#include "oracle/OraHelpers.h"
#include "oracle/OraMessages.h"
#include "oracle/OraValueInterval.h"
#include "oracle/OraValueLob.h"
#include "oracle/OraValueNumber.h"
#include "oracle/OraValueTimeStamp.h"
#include "oracle/client/OraOCINames.h"
#include "oracle/objects/OraObject.h"
#include "oracle/objects/OraRef.h"
#include "base/KwBcdVariant.h"
#include "base/KwFunctions.Number.h"

namespace kw {

namespace {

// Largest values the buffers take (their lengths are 16-bit).
constexpr int32_t kMaxAnsiBytes = 65534;
constexpr int32_t kMaxWideChars = 32767;

bool IsAnsiText(TDataTypeCode t) { return t == dtAnsiString || t == dtFixedAnsiChar; }
bool IsWideText(TDataTypeCode t) { return t == dtWideString || t == dtFixedWideChar; }
bool IsBytes(TDataTypeCode t) { return t == dtFixedBytes || t == dtVarBytes; }
bool IsBlobKind(TDataTypeCode t) { return t == dtBlob || t == dtMemo || t == dtWideMemo; }
bool IsNumberType(TDataTypeCode t) {
  return t == dtInt64 || t == dtUInt64 || t == dtScaledBCD || t == dtDecimalBCD || t == dtOraNumberObj;
}
bool IsTimeStampType(TDataTypeCode t) {
  return t == dtSQLTimeStamp || t == dtOraTimeStampObj || t == dtOraTimeStampTZObj || t == dtOraTimeStampLTZObj;
}
bool IsIntervalType(TDataTypeCode t) { return t == dtOraIntervalYMObj || t == dtOraIntervalDSObj; }
bool IsLobType(TDataTypeCode t) {
  return t == dtOraBlobObj || t == dtOraClobObj || t == dtOraWideClobObj || t == dtOraNClobObj;
}
TLobType LobTypeOf(TDataTypeCode t) {
  return t == dtOraBlobObj ? ltBlob : t == dtOraClobObj ? ltClob : t == dtOraWideClobObj ? ltClob : ltNClob;
}

// The types whose array elements live in value objects.
bool HasItemObjects(TDataTypeCode t) {
  switch (t) {
    case dtInt64: case dtUInt64: case dtScaledBCD: case dtDecimalBCD: case dtSQLTimeStamp:
    case dtBlob: case dtMemo: case dtWideMemo:
    case dtOraBlobObj: case dtOraClobObj: case dtOraWideClobObj:
    case dtOraTimeStampObj: case dtOraTimeStampTZObj: case dtOraTimeStampLTZObj:
    case dtOraIntervalYMObj: case dtOraIntervalDSObj: case dtOraNumberObj: case dtOraNClobObj:
    case dtObject: case dtReference: case dtArray: case dtTable: case dtXML: case dtOraAnyDataObj:
      return true;
    default:
      return false;
  }
}

bool TypeHasValueLen(TDataTypeCode t) {
  return (t >= dtAnsiString && t <= dtFixedWideChar) || t == dtFixedBytes || t == dtVarBytes ||
         t == dtVarBytesRef || t == dtGuid || t == dtOraTimeStampImage;
}

TSharedObject* ObjectOf(const Variant& v) {
  if (VarType(v) != varByRef) return nullptr;
  return VariantToSharedObject(v);
}

Variant VariantOf(TSharedObject* obj) {
  Variant v;
  SharedObjectToVariant(obj, v);
  return v;
}

std::string AddCR(const std::string& s) {
  std::string out;
  out.reserve(s.size() + s.size() / 16);
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '\n' && (i == 0 || s[i - 1] != '\r')) out += '\r';
    out += s[i];
  }
  return out;
}

std::string RemoveCR(const std::string& s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size(); ++i)
    if (!(s[i] == '\r' && i + 1 < s.size() && s[i + 1] == '\n')) out += s[i];
  return out;
}

}  // namespace

TOraParamDesc::TOraParamDesc() : indicatorPtr_(&Indicator) {}

TOraParamDesc::~TOraParamDesc() {
  try {
    FreeValueArray();
  } catch (...) {
  }
}

TOCIConnection* TOraParamDesc::GetConnection() const {
  if (OCICommand) return OCICommand->GetOCIConnection();
  if (Command) return dynamic_cast<TOCIConnection*>(Command->GetConnection());
  return nullptr;
}

TOCISvcCtx* TOraParamDesc::GetSvcCtx() const {
  if (OCICommand && OCICommand->SvcCtx) return OCICommand->SvcCtx;
  TOCIConnection* c = GetConnection();
  return c ? c->GetSvcCtx() : nullptr;
}

bool TOraParamDesc::WideLittleEndian() const {
  TOCISvcCtx* s = GetSvcCtx();
  if (!s) {
    TOCIConnection* c = GetConnection();
    return !c || c->Direct;
  }
  return s->Home()->IsDirect() || s->Home()->OCIVersion >= 12200;
}

bool TOraParamDesc::IsNumberKind() const {
  return dataType_ == dtInt64 || dataType_ == dtUInt64 || dataType_ == dtScaledBCD || dataType_ == dtDecimalBCD ||
         dataType_ == dtOraNumberObj;
}

TParamValueArray* TOraParamDesc::ItemArray() const {
  if (value_.VType() != kParamArrayVarType) return nullptr;
  return static_cast<TParamValueArray*>(value_.VPointer());
}

void TOraParamDesc::CheckItem(int32_t index) const {
  if (index < 0 || (index >= 1 && index >= valueCount_)) throw ERangeError(SArrayIndexOutOfRange);
}

// ---------------------------------------------------------------- layout

int32_t TOraParamDesc::ValueSizeFor(TDataTypeCode type, int32_t size) const {
  const bool many = valueCount_ > 1;
  switch (type) {
    case dtAnsiString:
    case dtFixedAnsiChar:
      return size >= 1 ? size + 1 : 2;
    case dtWideString:
    case dtFixedWideChar:
      return size >= 1 ? (size + 1) * 2 : 4;
    case dtInt8:
    case dtUInt8:
      return 1;
    case dtInt16:
    case dtUInt16:
      return 2;
    case dtInt32:
    case dtUInt32:
    case dtSingle:
    case dtBoolean:
      return 4;
    case dtDouble:
    case dtCurrency:
      return 8;
    case dtExtended:
      return 10;
    case dtDate:
    case dtTime:
    case dtDateTime:
      return kOraDateSize;
    case dtOraTimeStampImage:
      return static_cast<int32_t>(ttc::kTimestampImageSize);
    case dtFixedBytes:
    case dtVarBytes:
      return size;
    case dtInt64:
    case dtUInt64:
    case dtScaledBCD:
    case dtDecimalBCD:
    case dtOraNumberObj:
      return many ? 22 : 0;
    case dtSQLTimeStamp:
    case dtOraTimeStampObj:
    case dtOraTimeStampTZObj:
    case dtOraTimeStampLTZObj:
    case dtOraIntervalYMObj:
    case dtOraIntervalDSObj:
    case dtBlob:
    case dtMemo:
    case dtWideMemo:
    case dtOraBlobObj:
    case dtOraClobObj:
    case dtOraWideClobObj:
    case dtOraBFileObj:
    case dtOraCFileObj:
      return many ? 8 : 0;
    case dtObject:
    case dtReference:
    case dtArray:
    case dtTable:
    case dtXML:
    case dtOraAnyDataObj:
      // An array binds one instance (or REF) pointer a value.
      return many ? 8 : 0;
    case dtCursor:
    case dtOraLabel:
      return 0;
    default:
      OraAssertion(SUnknownDataType, __LINE__);
  }
}

void TOraParamDesc::AllocValueArray() {
  if (bufferAllocated_ || dataType_ == dtNone) return;
  valueSize_ = ValueSizeFor(dataType_, size_);
  valueBuffer_.assign(valueSize_ > 0 ? static_cast<size_t>(valueSize_) * valueCount_ : 0, 0);
  if (valueCount_ <= 1) {
    lengths_.assign(hasValueLen_ ? 1 : 0, 0);
    *indicatorPtr_ = -1;
  } else {
    lengths_.assign(hasValueLen_ ? static_cast<size_t>(valueCount_) : 0, 0);
    indicatorArray_.assign(static_cast<size_t>(valueCount_), -1);
    indicatorPtr_ = indicatorArray_.data();
    if (!ItemArray() && HasItemObjects(dataType_))
      value_ = Variant::FromRef(varArray | varVariant, new TParamValueArray(static_cast<size_t>(valueCount_)));
  }
  bufferAllocated_ = true;
  if (IsNumberType(dataType_) || IsTimeStampType(dataType_) || IsIntervalType(dataType_) || IsLobType(dataType_)) {
    if (valueCount_ <= 1) {
      if (!ObjectOf(value_)) {
        TSharedObject* obj = NewValueObject();
        value_ = VariantOf(obj);
        AttachIndicator(obj);
      }
    } else {
      for (Variant& item : *ItemArray())
        if (!ObjectOf(item)) item = VariantOf(NewValueObject());
    }
  }
  if (IsBlobKind(dataType_)) {
    if (valueCount_ <= 1) {
      if (!ObjectOf(value_)) {
        TBlob* blob = new TCompressedBlob(dataType_ == dtWideMemo);
        value_ = VariantOf(blob);
      }
    } else {
      for (Variant& item : *ItemArray())
        if (!ObjectOf(item)) item = VariantOf(new TCompressedBlob(dataType_ == dtWideMemo));
    }
  }
}

TBlob* TOraParamDesc::GetItemBlob(int32_t index) { return dynamic_cast<TBlob*>(GetItemObject(index)); }

TSharedObject* TOraParamDesc::NewValueObject() const {
  TOCISvcCtx* svc = GetSvcCtx();
  if (IsNumberType(dataType_)) return new TOraNumber(svc);
  if (IsTimeStampType(dataType_)) return new TOraTimeStamp(svc, dataType_);
  if (IsIntervalType(dataType_)) return new TOraInterval(svc, dataType_);
  auto* lob = new TOraLob(svc);
  lob->LobType = LobTypeOf(dataType_);
  return lob;
}

void TOraParamDesc::AttachIndicator(TSharedObject* obj) {
  if (auto* n = dynamic_cast<TOraNumber*>(obj)) indicatorPtr_ = n->IndicatorPtr();
  else if (auto* t = dynamic_cast<TOraTimeStamp*>(obj)) indicatorPtr_ = t->IndicatorPtr();
  else if (auto* i = dynamic_cast<TOraInterval*>(obj)) indicatorPtr_ = i->IndicatorPtr();
}

TOraNumber* TOraParamDesc::GetItemNumber(int32_t index) { return dynamic_cast<TOraNumber*>(GetItemObject(index)); }
TOraTimeStamp* TOraParamDesc::GetItemTimeStamp(int32_t index) {
  return dynamic_cast<TOraTimeStamp*>(GetItemObject(index));
}
TOraInterval* TOraParamDesc::GetItemInterval(int32_t index) {
  return dynamic_cast<TOraInterval*>(GetItemObject(index));
}
TOraLob* TOraParamDesc::GetItemLob(int32_t index) { return dynamic_cast<TOraLob*>(GetItemObject(index)); }

TSharedObject* TOraParamDesc::ItemValueObject(int32_t index) {
  AllocValueArray();
  TSharedObject* obj = GetItemObject(index);
  if (!obj) {
    obj = NewValueObject();
    SetItemObject(index, obj);
    obj->Release();
  }
  return obj;
}

void TOraParamDesc::FreeValueArray() {
  if (!bufferAllocated_) {
    // A single object value may be held without buffers.
    if (valueCount_ <= 1 && ObjectOf(value_)) {
      TSharedObject* obj = ObjectOf(value_);
      value_ = Variant();
      obj->Release();
    }
    return;
  }
  if (TParamValueArray* cell = ItemArray()) {
    for (Variant& item : *cell)
      if (TSharedObject* obj = ObjectOf(item)) {
        item = Variant();
        obj->Release();
      }
    value_ = Variant();
    delete cell;
  }
  valueBuffer_.clear();
  valueBuffer_.shrink_to_fit();
  lengths_.clear();
  indicatorArray_.clear();
  indicatorPtr_ = &Indicator;
  if (TSharedObject* obj = ObjectOf(value_)) {
    value_ = Variant();
    obj->Release();
  }
  value_ = Variant();
  BindHandle = nullptr;
  BindDone = false;
  bufferAllocated_ = false;
}

void TOraParamDesc::SetDataTypeDirect(TDataTypeCode type) {
  dataType_ = type;
  hasValueLen_ = TypeHasValueLen(type);
}

void TOraParamDesc::SetDataType(TDataTypeCode value) {
  if (value == dataType_) return;
  FreeValueArray();
  TOCISvcCtx* s = GetSvcCtx();
  if (s && s->UnicodeEnv()) {
    if (value == dtAnsiString) value = dtWideString;
    else if (value == dtFixedAnsiChar) value = dtFixedWideChar;
    else if (value == dtMemo) value = dtWideMemo;
  }
  SetDataTypeDirect(value);
}

void TOraParamDesc::PrepareType(TDataTypeCode type) {
  // The type the buffers already hold (every value of a batch after the
  // first): nothing to do.
  if (bufferAllocated_ && type == dataType_ && (!hasValueLen_ || !lengths_.empty())) return;
  if (bufferAllocated_ && type != dataType_ && ValueSizeFor(type, size_) != valueSize_) {
    // Another element size: the values of other elements cannot be kept.
    const int32_t count = valueCount_;
    FreeValueArray();
    valueCount_ = count;
  }
  SetDataTypeDirect(type);
  AllocValueArray();
  if (hasValueLen_ && lengths_.empty()) lengths_.assign(valueCount_ > 1 ? static_cast<size_t>(valueCount_) : 1, 0);
}

TOraParamDesc::TArraySlots TOraParamDesc::ArraySlots(TDataTypeCode type) {
  TArraySlots slots;
  if (type != dataType_ || valueCount_ <= 1) return slots;
  if (type != dtInt32 && type != dtDouble && type != dtAnsiString && type != dtOraTimeStampImage) return slots;
  if (type == dtAnsiString && ConvertEOL) return slots;
  PrepareType(type);
  const size_t count = static_cast<size_t>(valueCount_);
  if (!bufferAllocated_ || valueBuffer_.size() < count * static_cast<size_t>(valueSize_) ||
      indicatorArray_.size() < count || indicatorPtr_ != indicatorArray_.data())
    return slots;
  const bool lengths = type == dtAnsiString || type == dtOraTimeStampImage;
  if (lengths && lengths_.size() < count) return slots;
  if (type == dtOraTimeStampImage && valueSize_ < static_cast<int32_t>(ttc::kTimestampImageSize)) return slots;
  if (type == dtAnsiString) {
    slots.TextRoom = std::min({size_, kMaxAnsiBytes, valueSize_ - 1});
    if (slots.TextRoom <= 0) return slots;
  }
  slots.Values = valueBuffer_.data();
  slots.ValueSize = valueSize_;
  slots.Indicators = indicatorArray_.data();
  slots.Lengths = lengths ? lengths_.data() : nullptr;
  return slots;
}

void TOraParamDesc::SetParamType(TParamDirection value) {
  if (value == pdOutput && paramType_ == pdResult) return;
  if (value == pdResult && Command)
    for (int32_t i = 0; i < Command->Params.Count(); ++i) {
      TParamDesc* p = Command->Params.Items(i);
      if (p != this && p->GetParamType() == pdResult) p->TParamDesc::SetParamType(pdOutput);
    }
  TParamDesc::SetParamType(value);
}

void TOraParamDesc::SetValueCount(int32_t count) {
  if (count == valueCount_) return;
  FreeValueArray();
  valueCount_ = count;
  AllocValueArray();
}

void TOraParamDesc::SetSize(int32_t value) {
  if (value == size_) return;
  if (bufferAllocated_ && hasValueLen_ && value > size_) {
    GrowSize(value);
    return;
  }
  if (hasValueLen_) FreeValueArray();
  size_ = value;
}

void TOraParamDesc::GrowSize(int32_t size) {
  // Every value set so far moves into the larger elements.
  const int32_t oldSize = valueSize_;
  const int32_t newSize = ValueSizeFor(dataType_, size);
  const int32_t count = valueCount_ > 1 ? valueCount_ : 1;
  std::vector<uint8_t> moved(static_cast<size_t>(newSize) * count, 0);
  if (oldSize > 0)
    for (int32_t i = 0; i < count; ++i)
      std::memcpy(moved.data() + static_cast<size_t>(i) * newSize,
                  valueBuffer_.data() + static_cast<size_t>(i) * oldSize, static_cast<size_t>(oldSize));
  valueBuffer_ = std::move(moved);
  valueSize_ = newSize;
  size_ = size;
  BindHandle = nullptr;
  BindDone = false;
}

int32_t TOraParamDesc::GetMaxStringSize(TKwConnection* connection) {
  auto* c = dynamic_cast<TOCIConnection*>(connection);
  if (!c) return TParamDesc::GetMaxStringSize(connection);
  if (IsTable && c->UnicodeEnvironment && !c->IsDirect() && c->ClientVersionNumber() < 10200) return 1999;
  return c->GetMaxStringSize();
}

// ---------------------------------------------------------------- null

bool TOraParamDesc::GetItemNull(int32_t index) {
  switch (dataType_) {
    case dtCursor:
      return false;
    default:
      break;
  }
  if (IsNumberType(dataType_) || IsTimeStampType(dataType_) || IsIntervalType(dataType_)) {
    CheckItem(index);
    TSharedObject* obj = ItemArray() || index == 0 ? GetItemObject(index) : nullptr;
    if (auto* n = dynamic_cast<TOraNumber*>(obj)) return n->GetIsNull();
    if (auto* t = dynamic_cast<TOraTimeStamp*>(obj)) return t->GetIsNull();
    if (auto* i = dynamic_cast<TOraInterval*>(obj)) return i->GetIsNull();
    return true;
  }
  if (IsObjectValueType(dataType_)) {
    // The object's own null test (its instance indicator, ANYDATA's
    // content, XMLTYPE's text).
    auto* obj = dynamic_cast<TOraObject*>(GetItemObject(index));
    return obj == nullptr || obj->GetIsNull();
  }
  if (IsObjectDataType()) {
    TSharedObject* obj = GetItemObject(index);
    if (!obj) return true;
    if (auto* blob = dynamic_cast<TBlob*>(obj)) return blob->IsNull();
    return false;
  }
  CheckItem(index);
  if (!bufferAllocated_) return *indicatorPtr_ < 0;
  return IndicatorAt(index) < 0;
}

void TOraParamDesc::SetItemNullFlag(int32_t index, bool null) { IndicatorAt(index) = null ? -1 : 0; }

void TOraParamDesc::SetItemNull(int32_t index, bool value) {
  CheckItem(index);
  AllocValueArray();
  if (!value) {
    if (bufferAllocated_) SetItemNullFlag(index, false);
    return;
  }
  if (!bufferAllocated_) {
    Indicator = -1;
    return;
  }
  SetItemNullFlag(index, true);
  if (IsObjectValueType(dataType_)) {
    if (auto* obj = dynamic_cast<TOraObject*>(GetItemObject(index))) obj->SetIsNull(true);
    return;
  }
  if (valueSize_ > 0 && !valueBuffer_.empty()) std::memset(ValuePtr(valueCount_ > 1 ? index : 0), 0, valueSize_);
  if (hasValueLen_ && !lengths_.empty()) lengths_[valueCount_ > 1 ? index : 0] = 0;
  if (IsObjectDataType() && (ItemArray() || index == 0)) {
    TSharedObject* obj = GetItemObject(index);
    if (auto* n = dynamic_cast<TOraNumber*>(obj)) n->SetIsNull(true);
    else if (auto* t = dynamic_cast<TOraTimeStamp*>(obj)) t->SetIsNull(true);
    else if (auto* i = dynamic_cast<TOraInterval*>(obj)) i->SetIsNull(true);
    else if (auto* blob = dynamic_cast<TBlob*>(obj)) blob->Clear();
  }
}

bool TOraParamDesc::GetNull() const { return const_cast<TOraParamDesc*>(this)->GetItemNull(0); }
void TOraParamDesc::SetNull(bool value) { SetItemNull(0, value); }

// ---------------------------------------------------------------- objects

bool TOraParamDesc::IsObjectDataType() const {
  switch (dataType_) {
    case dtBlob:
    case dtMemo:
    case dtWideMemo:
    case dtOraBlobObj:
    case dtOraClobObj:
    case dtOraWideClobObj:
    case dtOraTimeStampObj:
    case dtOraTimeStampTZObj:
    case dtOraTimeStampLTZObj:
    case dtOraIntervalYMObj:
    case dtOraIntervalDSObj:
    case dtOraNumberObj:
    case dtOraNClobObj:
      return true;
    default:
      return false;
  }
}

TSharedObject* TOraParamDesc::GetItemObject(int32_t index) {
  CheckItem(index);
  if (TParamValueArray* cell = ItemArray()) {
    if (static_cast<size_t>(index) >= cell->size()) return nullptr;
    return ObjectOf((*cell)[static_cast<size_t>(index)]);
  }
  KW_ASSERT(index == 0, kOraClassesUnit);
  return ObjectOf(value_);
}

void TOraParamDesc::SetItemObject(int32_t index, TSharedObject* obj) {
  CheckItem(index);
  AllocValueArray();
  if (TParamValueArray* cell = ItemArray()) {
    Variant& item = (*cell)[static_cast<size_t>(index)];
    TSharedObject* old = ObjectOf(item);
    if (old == obj) return;
    if (obj) obj->AddRef();
    item = obj ? VariantOf(obj) : Variant::Null();
    if (old) old->Release();
    return;
  }
  TSharedObject* old = ObjectOf(value_);
  if (old == obj) return;
  if (obj) obj->AddRef();
  value_ = obj ? VariantOf(obj) : Variant::Null();
  if (old) old->Release();
}

TSharedObject* TOraParamDesc::GetObject() const { return ObjectOf(value_); }

void TOraParamDesc::SetObject(TSharedObject* obj) {
  if (obj == GetObject()) return;
  FreeValueArray();
  if (obj) {
    obj->AddRef();
    value_ = VariantOf(obj);
    AttachIndicator(obj);
  } else {
    value_ = Variant::Null();
  }
  bufferAllocated_ = true;
}

void TOraParamDesc::AllocObjectValues() {
  AllocValueArray();
  if (subDataType_ == dtOraNClobObj) SetFieldFlag(true);
}

TOraCursor* TOraParamDesc::GetAsCursor() { return dynamic_cast<TOraCursor*>(GetObject()); }

void TOraParamDesc::SetAsCursor(TOraCursor* cursor) {
  if (dataType_ != dtCursor) SetDataTypeDirect(dtCursor);
  SetObject(cursor);
}

// ---------------------------------------------------------------- texts

std::string TOraParamDesc::GetAsString(int32_t index) {
  if (GetItemNull(index)) return {};
  const int32_t i = valueCount_ > 1 ? index : 0;
  if (IsAnsiText(dataType_)) {
    std::string s(reinterpret_cast<const char*>(ValuePtr(i)), lengths_[static_cast<size_t>(i)]);
    return ConvertEOL ? AddCR(s) : s;
  }
  if (IsWideText(dataType_)) return ConvertWideToAnsi(GetAsWideString(index));
  return VarToStr(GetItemValue(index));
}

void TOraParamDesc::SetAsString(int32_t index, const std::string& value) { SetAsText(index, value.data(), value.size()); }

void TOraParamDesc::SetAsText(int32_t index, const char* data, size_t size) {
  CheckItem(index);
  std::string withoutCR;
  if (ConvertEOL) {
    withoutCR = RemoveCR(std::string(data, size));
    data = withoutCR.data();
    size = withoutCR.size();
  }
  if (size > static_cast<size_t>(kMaxAnsiBytes)) RaiseParamTooLong();
  const auto length = static_cast<int32_t>(size);
  PrepareType(dataType_ == dtFixedAnsiChar ? dtFixedAnsiChar : dtAnsiString);
  if (length > size_) SetSize(length);
  AllocValueArray();
  const int32_t i = valueCount_ > 1 ? index : 0;
  uint8_t* p = ValuePtr(i);
  if (size > 0) std::memcpy(p, data, size);
  p[size] = 0;
  lengths_[static_cast<size_t>(i)] = static_cast<ub2>(size);
  SetItemNullFlag(i, size == 0);
}

std::u16string TOraParamDesc::GetAsWideString(int32_t index) {
  if (GetItemNull(index)) return {};
  const int32_t i = valueCount_ > 1 ? index : 0;
  if (IsWideText(dataType_)) {
    const bool le = WideLittleEndian();
    const size_t chars = le ? lengths_[static_cast<size_t>(i)] : lengths_[static_cast<size_t>(i)] / 2u;
    std::u16string w(chars, u'\0');
    const uint8_t* p = ValuePtr(i);
    for (size_t k = 0; k < chars; ++k)
      w[k] = le ? static_cast<char16_t>(p[2 * k] | (p[2 * k + 1] << 8))
                : static_cast<char16_t>((p[2 * k] << 8) | p[2 * k + 1]);
    if (!ConvertEOL) return w;
    std::u16string out;
    for (size_t k = 0; k < w.size(); ++k) {
      if (w[k] == u'\n' && (k == 0 || w[k - 1] != u'\r')) out += u'\r';
      out += w[k];
    }
    return out;
  }
  return ConvertAnsiToWide(GetAsString(index));
}

void TOraParamDesc::SetAsWideString(int32_t index, const std::u16string& value) {
  CheckItem(index);
  std::u16string text;
  if (ConvertEOL) {
    for (size_t k = 0; k < value.size(); ++k)
      if (!(value[k] == u'\r' && k + 1 < value.size() && value[k + 1] == u'\n')) text += value[k];
  } else {
    text = value;
  }
  if (static_cast<int32_t>(text.size()) > kMaxWideChars) RaiseParamTooLong();
  PrepareType(dataType_ == dtFixedWideChar ? dtFixedWideChar : dtWideString);
  if (static_cast<int32_t>(text.size()) > size_) SetSize(static_cast<int32_t>(text.size()));
  AllocValueArray();
  const int32_t i = valueCount_ > 1 ? index : 0;
  uint8_t* p = ValuePtr(i);
  const bool le = WideLittleEndian();
  for (size_t k = 0; k < text.size(); ++k) {
    const char16_t c = text[k];
    p[2 * k] = static_cast<uint8_t>(le ? c : c >> 8);
    p[2 * k + 1] = static_cast<uint8_t>(le ? c >> 8 : c);
  }
  p[2 * text.size()] = 0;
  p[2 * text.size() + 1] = 0;
  lengths_[static_cast<size_t>(i)] = static_cast<ub2>(le ? text.size() : text.size() * 2);
  SetItemNullFlag(i, text.empty());
}

std::vector<uint8_t> TOraParamDesc::GetAsBytes(int32_t index) {
  if (GetItemNull(index) || !IsBytes(dataType_)) return {};
  const int32_t i = valueCount_ > 1 ? index : 0;
  const uint8_t* p = ValuePtr(i);
  return std::vector<uint8_t>(p, p + lengths_[static_cast<size_t>(i)]);
}

void TOraParamDesc::SetAsBytes(int32_t index, const void* data, int32_t length) {
  CheckItem(index);
  if (length > kMaxAnsiBytes) RaiseParamTooLong();
  PrepareType(IsBytes(dataType_) ? dataType_ : TDataTypeCode{dtVarBytes});
  if (length > size_) SetSize(length);
  AllocValueArray();
  const int32_t i = valueCount_ > 1 ? index : 0;
  if (length > 0) std::memcpy(ValuePtr(i), data, static_cast<size_t>(length));
  lengths_[static_cast<size_t>(i)] = static_cast<ub2>(length);
  SetItemNullFlag(i, length == 0);
}

// ---------------------------------------------------------------- scalars

int64_t TOraParamDesc::GetAsInteger(int32_t index) {
  if (GetItemNull(index)) return 0;
  const uint8_t* p = ValuePtr(valueCount_ > 1 ? index : 0);
  switch (dataType_) {
    case dtInt8: return static_cast<int8_t>(*p);
    case dtUInt8: return *p;
    case dtInt16: { int16_t v; std::memcpy(&v, p, 2); return v; }
    case dtUInt16: { uint16_t v; std::memcpy(&v, p, 2); return v; }
    case dtInt32: { int32_t v; std::memcpy(&v, p, 4); return v; }
    case dtUInt32: { uint32_t v; std::memcpy(&v, p, 4); return v; }
    default: return 0;
  }
}

void TOraParamDesc::SetAsInteger(int32_t index, int64_t value, TDataTypeCode type) {
  CheckItem(index);
  PrepareType(type);
  const int32_t i = valueCount_ > 1 ? index : 0;
  uint8_t* p = ValuePtr(i);
  switch (type) {
    case dtInt8: case dtUInt8: *p = static_cast<uint8_t>(value); break;
    case dtInt16: case dtUInt16: { const uint16_t v = static_cast<uint16_t>(value); std::memcpy(p, &v, 2); break; }
    default: { const uint32_t v = static_cast<uint32_t>(value); std::memcpy(p, &v, 4); }
  }
  SetItemNullFlag(i, false);
}

double TOraParamDesc::GetAsFloat(int32_t index) {
  if (GetItemNull(index)) return 0;
  const uint8_t* p = ValuePtr(valueCount_ > 1 ? index : 0);
  if (dataType_ == dtSingle) {
    float f;
    std::memcpy(&f, p, 4);
    return f;
  }
  if (dataType_ == dtDouble || dataType_ == dtCurrency) {
    double d;
    std::memcpy(&d, p, 8);
    return d;
  }
  return 0;
}

void TOraParamDesc::SetAsFloat(int32_t index, double value) {
  CheckItem(index);
  PrepareType(dataType_ == dtCurrency ? dtCurrency : dtDouble);
  const int32_t i = valueCount_ > 1 ? index : 0;
  std::memcpy(ValuePtr(i), &value, 8);
  SetItemNullFlag(i, false);
}

void TOraParamDesc::SetAsSingle(int32_t index, float value) {
  CheckItem(index);
  PrepareType(dtSingle);
  const int32_t i = valueCount_ > 1 ? index : 0;
  std::memcpy(ValuePtr(i), &value, 4);
  SetItemNullFlag(i, false);
}

double TOraParamDesc::GetAsDateTime(int32_t index) {
  if (GetItemNull(index)) return 0;
  if (dataType_ == dtDate || dataType_ == dtTime || dataType_ == dtDateTime)
    return OraDateToDateTime(ValuePtr(valueCount_ > 1 ? index : 0));
  return 0;
}

void TOraParamDesc::SetAsDateTime(int32_t index, double value) {
  CheckItem(index);
  uint8_t date[kOraDateSize];
  DateTimeToOraDate(value, date);
  PrepareType(dtDateTime);
  const int32_t i = valueCount_ > 1 ? index : 0;
  std::memcpy(ValuePtr(i), date, kOraDateSize);
  SetItemNullFlag(i, false);
}

bool TOraParamDesc::GetAsBoolean(int32_t index) {
  if (GetItemNull(index) || dataType_ != dtBoolean) return false;
  int32_t v;
  std::memcpy(&v, ValuePtr(valueCount_ > 1 ? index : 0), 4);
  return v != 0;
}

void TOraParamDesc::SetAsBoolean(int32_t index, bool value) {
  CheckItem(index);
  PrepareType(dtBoolean);
  const int32_t i = valueCount_ > 1 ? index : 0;
  const int32_t v = value ? 1 : 0;
  std::memcpy(ValuePtr(i), &v, 4);
  SetItemNullFlag(i, false);
}

// ---------------------------------------------------------------- value objects

int64_t TOraParamDesc::GetAsLargeInt(int32_t index) {
  if (GetItemNull(index)) return 0;
  TOraNumber* n = GetItemNumber(index);
  return n ? n->GetAsLargeInt() : GetAsInteger(index);
}

void TOraParamDesc::SetAsLargeInt(int32_t index, int64_t value) {
  CheckItem(index);
  PrepareType(dataType_ == dtUInt64 ? TDataTypeCode{dtUInt64} : TDataTypeCode{dtInt64});
  auto* n = static_cast<TOraNumber*>(ItemValueObject(index));
  n->SetAsLargeInt(value);
}

Currency TOraParamDesc::GetAsBCD(int32_t index) {
  if (GetItemNull(index)) return Currency{};
  TOraNumber* n = GetItemNumber(index);
  return n ? BcdToCurrency(n->GetAsBCD()) : Currency{};
}

void TOraParamDesc::SetAsBCD(int32_t index, Currency value) {
  CheckItem(index);
  PrepareType(dtScaledBCD);
  static_cast<TOraNumber*>(ItemValueObject(index))->SetAsBCD(CurrencyToBcd(value));
}

TBcd TOraParamDesc::GetAsFMTBCD(int32_t index) {
  if (GetItemNull(index)) return TBcd{};
  TOraNumber* n = GetItemNumber(index);
  return n ? n->GetAsBCD() : TBcd{};
}

void TOraParamDesc::SetAsFMTBCD(int32_t index, const TBcd& value) {
  CheckItem(index);
  PrepareType(dtDecimalBCD);
  static_cast<TOraNumber*>(ItemValueObject(index))->SetAsBCD(value);
}

void TOraParamDesc::SetAsTimeStampFields(int32_t index, int year, int month, int day, int hour, int minute,
                                         int second, uint32_t nanoseconds) {
  CheckItem(index);
  if (dataType_ != dtOraTimeStampImage) PrepareType(dtOraTimeStampImage);
  AllocValueArray();
  const int32_t i = valueCount_ > 1 ? index : 0;
  uint8_t* d = ValuePtr(i);
  d[0] = static_cast<uint8_t>(year / 100 + 100);
  d[1] = static_cast<uint8_t>(year % 100 + 100);
  d[2] = static_cast<uint8_t>(month);
  d[3] = static_cast<uint8_t>(day);
  d[4] = static_cast<uint8_t>(hour + 1);
  d[5] = static_cast<uint8_t>(minute + 1);
  d[6] = static_cast<uint8_t>(second + 1);
  uint32_t size = ttc::kDateImageSize;
  if (nanoseconds != 0) {
    d[7] = static_cast<uint8_t>(nanoseconds >> 24);
    d[8] = static_cast<uint8_t>(nanoseconds >> 16);
    d[9] = static_cast<uint8_t>(nanoseconds >> 8);
    d[10] = static_cast<uint8_t>(nanoseconds);
    size = ttc::kTimestampImageSize;
  }
  lengths_[static_cast<size_t>(i)] = static_cast<ub2>(size);
  SetItemNullFlag(index, false);
}

TSQLTimeStampImage TOraParamDesc::GetAsSQLTimeStamp(int32_t index) {
  if (GetItemNull(index)) return TSQLTimeStampImage{};
  if (dataType_ == dtDateTime) return DateTimeToSQLTimeStamp(GetAsDateTime(index));
  if (dataType_ == dtOraTimeStampImage) {
    const uint8_t* d = ValuePtr(valueCount_ > 1 ? index : 0);
    const uint32_t nanoseconds = lengths_[static_cast<size_t>(valueCount_ > 1 ? index : 0)] >= ttc::kTimestampImageSize
                                     ? uint32_t(d[7]) << 24 | uint32_t(d[8]) << 16 | uint32_t(d[9]) << 8 | d[10]
                                     : 0;
    TSQLTimeStampImage t{};
    t.Year = static_cast<uint16_t>((d[0] - 100) * 100 + (d[1] - 100));
    t.Month = d[2];
    t.Day = d[3];
    t.Hour = static_cast<uint16_t>(d[4] - 1);
    t.Minute = static_cast<uint16_t>(d[5] - 1);
    t.Second = static_cast<uint16_t>(d[6] - 1);
    t.Fractions = nanoseconds / 1000000;  // milliseconds
    return t;
  }
  TOraTimeStamp* t = GetItemTimeStamp(index);
  return t ? OraTimeStampToSQLTimeStamp(*t) : TSQLTimeStampImage{};
}

void TOraParamDesc::SetAsSQLTimeStamp(int32_t index, const TSQLTimeStampImage& value) {
  CheckItem(index);
  if (!IsTimeStampType(dataType_)) PrepareType(dtSQLTimeStamp);
  AllocValueArray();
  SQLTimeStampToOraTimeStamp(value, *static_cast<TOraTimeStamp*>(ItemValueObject(index)));
}

TSQLTimeStampOffset TOraParamDesc::GetAsSQLTimeStampOffset(int32_t index) {
  if (GetItemNull(index)) return TSQLTimeStampOffset{};
  TOraTimeStamp* t = GetItemTimeStamp(index);
  return t ? OraTimeStampToSQLTimeStampOffset(*t) : TSQLTimeStampOffset{};
}

void TOraParamDesc::SetAsSQLTimeStampOffset(int32_t index, const TSQLTimeStampOffset& value) {
  CheckItem(index);
  if (!IsTimeStampType(dataType_)) PrepareType(dtOraTimeStampTZObj);
  AllocValueArray();
  SQLTimeStampOffsetToOraTimeStamp(value, *static_cast<TOraTimeStamp*>(ItemValueObject(index)));
}

void TOraParamDesc::TakeOutputValues() {
  if (valueCount_ <= 1 || !bufferAllocated_) return;
  if (!IsNumberType(dataType_) && !IsTimeStampType(dataType_) && !IsIntervalType(dataType_)) return;
  for (int32_t i = 0; i < valueCount_; ++i) {
    const bool null = indicatorPtr_[i] < 0;
    if (IsNumberType(dataType_)) {
      auto* n = static_cast<TOraNumber*>(ItemValueObject(i));
      if (null)
        n->SetIsNull(true);
      else
        n->SetOCINumber(ValuePtr(i));
    } else if (IsTimeStampType(dataType_)) {
      if (auto* t = GetItemTimeStamp(i)) t->SetIsNull(null);
    } else if (IsIntervalType(dataType_)) {
      if (auto* iv = GetItemInterval(i)) iv->SetIsNull(null);
    }
  }
}

// ---------------------------------------------------------------- variants

void TOraParamDesc::SetItemValue(int32_t index, const Variant& value) {
  CheckItem(index);
  if (VarIsNull(value) || VarIsEmpty(value)) {
    SetItemNull(index, true);
    return;
  }
  const TVarType vt = VarType(value);
  if (dataType_ == dtNone) {
    switch (vt) {
      case varSmallint: case varInteger: case varShortInt: case varByte: case varWord:
        SetDataType(dtInt32);
        break;
      case varSingle:
        SetDataType(dtSingle);
        break;
      case varDouble: case varCurrency:
        SetDataType(dtDouble);
        break;
      case varDate:
        SetDataType(dtDateTime);
        break;
      case varLongWord: case varInt64: case varUInt64:
        SetDataType(dtInt64);
        break;
      case varString:
        SetDataType(dtAnsiString);
        SetSize(static_cast<int32_t>(VarToStr(value).size()));
        break;
      case varOleStr: case varUString:
        SetDataType(dtWideString);
        SetSize(static_cast<int32_t>(VarToWideStr(value).size()));
        break;
      default:
        throw EConvertError(SUnknownDataType);
    }
  }
  AllocValueArray();
  switch (dataType_) {
    case dtAnsiString:
    case dtFixedAnsiChar:
      SetAsString(index, VarToStr(value));
      return;
    case dtWideString:
    case dtFixedWideChar:
      SetAsWideString(index, VarToWideStr(value));
      return;
    case dtInt8: case dtInt16: case dtInt32: case dtUInt8: case dtUInt16: case dtUInt32:
      SetAsInteger(index, VarIsStr(value) ? StrToInt64(VarToStr(value)) : VarToInt64(value), dataType_);
      return;
    case dtSingle:
      SetAsSingle(index, static_cast<float>(VarIsStr(value) ? StrToFloat(VarToStr(value)) : VarToDouble(value)));
      return;
    case dtDouble:
    case dtCurrency:
      SetAsFloat(index, VarIsStr(value) ? StrToFloat(VarToStr(value)) : VarToDouble(value));
      return;
    case dtDate:
    case dtTime:
    case dtDateTime: {
      if (VarIsSQLTimeStamp(value)) {
        SetAsDateTime(index, SQLTimeStampToDateTime(VarToSQLTimeStamp(value)));
        return;
      }
      if (vt == varSingle || vt == varDouble || vt == varCurrency || vt == varDate) {
        SetAsDateTime(index, VarToDouble(value));
        return;
      }
      if (VarIsStr(value)) {
        TDateTime d;
        if (!TryStrToDateTime(VarToStr(value), d)) throw EConvertError(SCannotConvertType);
        SetAsDateTime(index, d);
        return;
      }
      break;
    }
    case dtBoolean:
      SetAsBoolean(index, vt == varBoolean ? value.VBoolean() : VarToDouble(value) != 0);
      return;
    case dtFixedBytes:
    case dtVarBytes:
      if (VarIsArray(value)) {
        const VarArrayData& a = value.VArray();
        SetAsBytes(index, a.Data(), static_cast<int32_t>(a.ElementCount() * a.ElementSize()));
      } else {
        const std::string s = VarToStr(value);
        SetAsBytes(index, s.data(), static_cast<int32_t>(s.size()));
      }
      return;
    case dtCursor:
      if (TSharedObject* obj = ObjectOf(value)) {
        SetItemObject(index, obj);
        return;
      }
      break;
    case dtInt64:
    case dtUInt64:
    case dtOraNumberObj:
      if (vt == varByRef) break;
      if (VarIsStr(value)) {
        PrepareType(dataType_);
        static_cast<TOraNumber*>(ItemValueObject(index))->SetAsString(VarToStr(value));
      } else if (VarIsFMTBcd(value)) {
        SetAsFMTBCD(index, VarToBcd(value));
        if (dataType_ != dtOraNumberObj) PrepareType(dtInt64);
      } else if (vt == varSingle || vt == varDouble || vt == varCurrency) {
        PrepareType(dataType_);
        static_cast<TOraNumber*>(ItemValueObject(index))->SetAsFloat(VarToDouble(value));
      } else if (vt == varUInt64) {
        PrepareType(dataType_);
        static_cast<TOraNumber*>(ItemValueObject(index))->SetAsString(UIntToStr(value.VUInt64()));
      } else {
        SetAsLargeInt(index, VarToInt64(value));
      }
      return;
    case dtScaledBCD:
      if (VarIsStr(value))
        SetAsBCD(index, StrToCurr(VarToStr(value)));
      else if (vt == varCurrency)
        SetAsBCD(index, value.VCurrency());
      else
        SetAsBCD(index, Currency::FromScaled(static_cast<int64_t>(std::llround(VarToDouble(value) * Currency::kScale))));
      return;
    case dtDecimalBCD:
      if (VarIsFMTBcd(value))
        SetAsFMTBCD(index, VarToBcd(value));
      else if (VarIsStr(value))
        SetAsFMTBCD(index, StrToBcd(VarToStr(value)));
      else if (vt == varInt64 || vt == varUInt64 || VarIsOrdinal(value))
        SetAsFMTBCD(index, StrToBcd(VarToStr(value)));
      else
        SetAsFMTBCD(index, StrToBcd(FloatToStr(VarToDouble(value))));
      return;
    case dtOraTimeStampImage: {
      TSQLTimeStampImage t{};
      if (VarIsSQLTimeStamp(value))
        t = VarToSQLTimeStamp(value);
      else if (vt == varDate || vt == varDouble)
        t = DateTimeToSQLTimeStamp(VarToDouble(value));
      else
        break;
      SetAsTimeStampFields(index, t.Year, t.Month, t.Day, t.Hour, t.Minute, t.Second, t.Fractions * 1000000u);
      return;
    }
    case dtSQLTimeStamp:
    case dtOraTimeStampObj:
    case dtOraTimeStampTZObj:
    case dtOraTimeStampLTZObj:
    case dtOraIntervalYMObj:
    case dtOraIntervalDSObj: {
      if (vt == varByRef) break;
      PrepareType(dataType_);
      TSharedObject* obj = ItemValueObject(index);
      if (auto* t = dynamic_cast<TOraTimeStamp*>(obj)) {
        if (vt == varDate || vt == varDouble) {
          t->SetAsDateTime(VarToDouble(value));
        } else if (VarIsSQLTimeStamp(value)) {
          SQLTimeStampToOraTimeStamp(VarToSQLTimeStamp(value), *t);
        } else if (VarIsSQLTimeStampOffset(value)) {
          SQLTimeStampOffsetToOraTimeStamp(VarToSQLTimeStampOffset(value), *t);
        } else if (VarIsStr(value)) {
          t->SetAsString(VarToStr(value));
        } else {
          throw EConvertError(SCannotConvertType);
        }
        return;
      }
      auto* iv = static_cast<TOraInterval*>(obj);
      if (!VarIsStr(value)) throw EConvertError(SCannotConvertType);
      iv->SetAsString(VarToStr(value));
      return;
    }
    case dtOraBlobObj:
    case dtOraClobObj:
    case dtOraWideClobObj:
    case dtOraNClobObj:
    case dtBlob:
    case dtMemo:
    case dtWideMemo: {
      if (vt == varByRef) {
        TSharedObject* obj = ObjectOf(value);
        if (!obj) {
          SetItemNull(index, true);
          return;
        }
        SetItemObject(index, obj);
        return;
      }
      TBlob* blob = GetItemBlob(index);
      KW_ASSERT(blob != nullptr, kOraClassesUnit);
      blob->Clear();
      if (VarIsArray(value)) {
        const VarArrayData& a = value.VArray();
        if (a.ElementCount()) blob->Write(0, static_cast<int64_t>(a.ElementCount() * a.ElementSize()), a.Data());
      } else if (vt == varString) {
        blob->WriteAsString(VarToStr(value));
      } else if (VarIsStr(value)) {
        blob->SetAsWideString(VarToWideStr(value));
      } else {
        throw EConvertError(SCannotConvertType);
      }
      return;
    }
    default:
      if (TSharedObject* obj = ObjectOf(value)) {
        SetItemObject(index, obj);
        return;
      }
      throw Exception(SDataTypeNotSupported);
  }
  throw EConvertError(SCannotConvertType);
}

Variant TOraParamDesc::GetItemValue(int32_t index) {
  CheckItem(index);
  if (dataType_ == dtNone) return Variant();
  if (GetItemNull(index)) return Variant::Null();
  switch (dataType_) {
    case dtAnsiString:
    case dtFixedAnsiChar:
      return Variant(GetAsString(index));
    case dtWideString:
    case dtFixedWideChar:
      return Variant(GetAsWideString(index));
    case dtInt8: return Variant(static_cast<int8_t>(GetAsInteger(index)));
    case dtInt16: return Variant(static_cast<int16_t>(GetAsInteger(index)));
    case dtInt32: return Variant(static_cast<int32_t>(GetAsInteger(index)));
    case dtUInt8: return Variant(static_cast<uint8_t>(GetAsInteger(index)));
    case dtUInt16: return Variant(static_cast<uint16_t>(GetAsInteger(index)));
    case dtUInt32: return Variant(static_cast<uint32_t>(GetAsInteger(index)));
    case dtSingle: return Variant(static_cast<float>(GetAsFloat(index)));
    case dtDouble:
    case dtCurrency:
      return Variant(GetAsFloat(index));
    case dtDate:
    case dtTime:
    case dtDateTime:
      return Variant::FromDate(GetAsDateTime(index));
    case dtBoolean:
      return Variant(GetAsBoolean(index));
    case dtFixedBytes:
    case dtVarBytes: {
      const std::vector<uint8_t> bytes = GetAsBytes(index);
      auto a = std::make_unique<VarArrayData>(varByte, std::vector<TVarArrayBound>{{0, static_cast<int32_t>(bytes.size())}});
      if (!bytes.empty()) std::memcpy(a->Data(), bytes.data(), bytes.size());
      return Variant::FromArray(std::move(a));
    }
    case dtCursor:
      if (TSharedObject* obj = GetItemObject(index)) return VariantOf(obj);
      return Variant::Null();
    case dtInt64: return Variant(GetAsLargeInt(index));
    case dtUInt64: {
      TOraNumber* n = GetItemNumber(index);
      return n ? Variant(static_cast<uint64_t>(StrToInt64(n->GetAsString()))) : Variant::Null();
    }
    case dtScaledBCD: return Variant(GetAsBCD(index));
    case dtDecimalBCD: return VarFMTBcdCreate(GetAsFMTBCD(index));
    case dtSQLTimeStamp:
    case dtOraTimeStampImage:
      return VarSQLTimeStampCreate(GetAsSQLTimeStamp(index));
    case dtOraTimeStampObj:
    case dtOraTimeStampTZObj:
    case dtOraTimeStampLTZObj: {
      TOraTimeStamp* t = GetItemTimeStamp(index);
      return t ? Variant::FromDate(t->GetAsDateTime()) : Variant::Null();
    }
    case dtOraBlobObj:
    case dtOraClobObj:
    case dtOraWideClobObj:
    case dtOraNClobObj:
    case dtBlob:
    case dtMemo:
    case dtWideMemo: {
      TBlob* blob = GetItemBlob(index);
      if (!blob) return Variant::Null();
      if (blob->IsUnicode()) return Variant(blob->GetAsWideString());
      return Variant(blob->GetAsString());
    }
    default:
      return Variant::Null();
  }
}

Variant TOraParamDesc::GetValue() const {
  auto* self = const_cast<TOraParamDesc*>(this);
  if (valueCount_ <= 1) return self->GetItemValue(0);
  auto a = std::make_unique<VarArrayData>(varVariant, std::vector<TVarArrayBound>{{0, valueCount_}});
  for (int32_t i = 0; i < valueCount_; ++i) a->Put(static_cast<size_t>(i), self->GetItemValue(i));
  return Variant::FromArray(std::move(a));
}

void TOraParamDesc::SetValue(const Variant& value) {
  if (value.VType() == kParamArrayVarType) {
    std::unique_ptr<TParamValueArray> cell(static_cast<TParamValueArray*>(value.VPointer()));
    SetValueArray(*cell);
    return;
  }
  if (IsBytes(dataType_) && (VarIsArray(value) || VarIsStr(value))) {
    SetItemValue(0, value);
    return;
  }
  if (VarIsArray(value) && value.VArray().Bounds().size() == 1) {
    const VarArrayData& a = value.VArray();
    const int32_t n = static_cast<int32_t>(a.ElementCount());
    SetValueCount(std::max(n, 1));
    for (int32_t i = 0; i < n; ++i) SetItemValue(i, a.Get(static_cast<size_t>(i)));
    return;
  }
  SetItemValue(0, value);
}

void TOraParamDesc::SetValueArray(const std::vector<Variant>& values) {
  SetValueCount(std::max<int32_t>(static_cast<int32_t>(values.size()), 1));
  for (size_t i = 0; i < values.size(); ++i) SetItemValue(static_cast<int32_t>(i), values[i]);
}

void TOraParamDesc::SetValueArray(std::unique_ptr<TParamValueArray> cell) {
  FreeValueArray();
  valueCount_ = static_cast<int32_t>(cell->size());
  value_ = Variant::FromRef(varArray | varVariant, cell.release());
  AllocValueArray();
}

// ---------------------------------------------------------------- binding

void TOraParamDesc::PrepareBuffers() {
  if (valueCount_ <= 1) {
    switch (dataType_) {
      case dtCursor:
        Indicator = 0;
        return;
      case dtBlob:
      case dtMemo:
      case dtWideMemo:
      case dtOraBlobObj:
      case dtOraClobObj:
      case dtOraWideClobObj:
      case dtOraNClobObj: {
        TBlob* blob = GetItemBlob(0);
        *indicatorPtr_ = !blob || blob->IsNull() ? -1 : 0;
        return;
      }
      case dtObject:
      case dtReference:
      case dtArray:
      case dtTable:
      case dtXML:
      case dtOraAnyDataObj:
        *indicatorPtr_ = GetItemNull(0) ? -1 : 0;
        return;
      default:
        if (IsNumberType(dataType_) || IsTimeStampType(dataType_) || IsIntervalType(dataType_)) return;
        if (!bufferAllocated_ || (valueBuffer_.empty() && valueSize_ > 0)) *indicatorPtr_ = -1;
    }
    return;
  }
  // Plain values (texts, integers, doubles, date images) are in their
  // buffers already: only values held by objects are copied out.
  if (!IsBlobKind(dataType_) && !IsNumberType(dataType_) && !IsTimeStampType(dataType_) &&
      !IsIntervalType(dataType_) && !IsLobType(dataType_))
    return;
  const bool output = paramType_ == pdOutput || paramType_ == pdInputOutput || paramType_ == pdResult;
  for (int32_t i = 0; i < valueCount_; ++i) {
    sb2& indicator = indicatorPtr_[i];
    if (IsBlobKind(dataType_)) {
      TBlob* blob = GetItemBlob(i);
      indicator = !blob || blob->IsNull() ? -1 : 0;
    } else if (IsNumberType(dataType_)) {
      TOraNumber* n = output ? static_cast<TOraNumber*>(ItemValueObject(i)) : GetItemNumber(i);
      if (n && !n->GetIsNull()) {
        n->GetOCINumber(ValuePtr(i));
        indicator = 0;
      } else {
        indicator = -1;
      }
    } else if (IsTimeStampType(dataType_) || IsIntervalType(dataType_)) {
      TSharedObject* obj = ItemValueObject(i);
      void* descriptor = nullptr;
      bool null = true;
      if (auto* t = dynamic_cast<TOraTimeStamp*>(obj)) {
        if (TOCISvcCtx* svc = GetSvcCtx()) t->SetEnvironment(svc->Environment());
        descriptor = t->GetOCIDateTime();
        null = t->GetIsNull();
      } else if (auto* iv = dynamic_cast<TOraInterval*>(obj)) {
        if (TOCISvcCtx* svc = GetSvcCtx()) iv->SetEnvironment(svc->Environment());
        descriptor = iv->GetOCIInterval();
        null = iv->GetIsNull();
      }
      std::memcpy(ValuePtr(i), &descriptor, sizeof descriptor);
      indicator = null ? -1 : 0;
    } else if (IsLobType(dataType_)) {
      auto* lob = static_cast<TOraLob*>(ItemValueObject(i));
      if (TOCISvcCtx* svc = GetSvcCtx()) lob->SetSvcCtx(svc);
      void* locator = lob->GetOCILobLocator();
      std::memcpy(ValuePtr(i), &locator, sizeof locator);
      indicator = lob->IsNull() ? -1 : 0;
    }
  }
}

void TOraParamDesc::DowngradeWideStrings() {
  if (!IsWideText(dataType_)) return;
  const TDataTypeCode narrow = dataType_ == dtWideString ? dtAnsiString : dtFixedAnsiChar;
  if (!bufferAllocated_) {
    SetDataTypeDirect(narrow);
    return;
  }
  const int32_t count = valueCount_ > 1 ? valueCount_ : 1;
  std::vector<std::string> texts(static_cast<size_t>(count));
  std::vector<bool> nulls(static_cast<size_t>(count));
  for (int32_t i = 0; i < count; ++i) {
    nulls[static_cast<size_t>(i)] = GetItemNull(i);
    texts[static_cast<size_t>(i)] = ConvertWideToAnsi(GetAsWideString(i));
  }
  FreeValueArray();
  valueCount_ = count;
  SetDataTypeDirect(narrow);
  for (int32_t i = 0; i < count; ++i) {
    if (nulls[static_cast<size_t>(i)])
      SetItemNull(i, true);
    else
      SetAsString(i, texts[static_cast<size_t>(i)]);
  }
}

void TOraParamDesc::TrimFixedChars() {
  if (!bufferAllocated_ || lengths_.empty()) return;
  const int32_t count = valueCount_ > 1 ? valueCount_ : 1;
  for (int32_t i = 0; i < count; ++i) {
    uint8_t* p = ValuePtr(i);
    ub2& len = lengths_[static_cast<size_t>(i)];
    if (IsAnsiText(dataType_)) {
      while (len > 0 && p[len - 1] == ' ') p[--len] = 0;
    } else if (IsWideText(dataType_)) {
      const bool le = WideLittleEndian();
      size_t chars = le ? len : len / 2u;
      while (chars > 0) {
        const uint8_t* u = p + 2 * (chars - 1);
        const char16_t c = le ? static_cast<char16_t>(u[0] | (u[1] << 8)) : static_cast<char16_t>((u[0] << 8) | u[1]);
        if (c != u' ') break;
        --chars;
        p[2 * chars] = p[2 * chars + 1] = 0;
      }
      len = static_cast<ub2>(le ? chars : chars * 2);
    }
  }
}

void TOraParamDesc::RaiseParamTooLong() const { throw Exception(Format(SParamValueTooLong, {name_})); }

}  // namespace kw
