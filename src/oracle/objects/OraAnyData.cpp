#include "oracle/objects/OraAnyData.h"

#include <algorithm>
#include <cstring>
#include <type_traits>

#include "base/KwErrors.h"
#include "oracle/OraDataTypeMap.h"
#include "oracle/OraMessages.h"
#include "oracle/OraValueInterval.h"
#include "oracle/OraValueLob.h"
#include "oracle/OraValueTimeStamp.h"
#include "oracle/client/OraCall.h"
#include "oracle/client/OraOCINames.h"
#include "oracle/objects/OraObjectTypes.h"
#include "oracle/objects/OraRef.h"

namespace kw {

namespace {

constexpr const char* kUnit = "OraObjects";
constexpr const char* kAnyDataName = "SYS.ANYDATA";
constexpr const char* kMustBeAnyData = "Type of object must be AnyData";
constexpr const char* kMustBeANYDATA = "Type of object must be ANYDATA";
constexpr const char* kToObject = "Cannot convert type to Object";
constexpr const char* kToReference = "Cannot convert type to Reference";
constexpr const char* kToArray = "Cannot convert type to Array";
constexpr const char* kToLob = "Cannot convert type to Lob";
constexpr const char* kToTimeStamp = "Cannot convert type to TimeStamp";
constexpr const char* kToInterval = "Cannot convert type to Interval";
constexpr const char* kToVariant = "Cannot convert type to Variant";
// A content described through the client interface: every NUMBER a double.
constexpr uint8_t kDescribedPrecision = 39;
constexpr int8_t kDescribedScale = 39;

// The indicator cells handed out for the value as a whole.
struct TIndicatorCells {
  int16_t NotNull = kIndNotNull;
  int16_t Null = kIndNull;
  void* NotNullCell = &NotNull;
  void* NullCell = &Null;
};
TIndicatorCells& Cells() {
  static TIndicatorCells cells;
  return cells;
}

bool IsLobKind(int dt) { return dt == dtOraBlobObj || dt == dtOraClobObj || dt == dtOraWideClobObj || dt == dtOraNClobObj; }
bool IsTimeStampKind(int dt) { return dt >= dtOraTimeStampObj && dt <= dtOraTimeStampLTZObj; }
bool IsIntervalKind(int dt) { return dt == dtOraIntervalYMObj || dt == dtOraIntervalDSObj; }
// Contents held as an instance with a null-indicator structure.
// Contents handed out as an instance with its null structure; a REF is
// handed out as the slot holding it, with a scalar indicator.
bool IsInstanceKind(int dt) {
  return dt == dtObject || dt == dtArray || dt == dtTable || dt == dtXML || dt == dtOraAnyDataObj;
}

void CheckAnyDataType(TOraType* type, const char* message) {
  if (type != nullptr && int(type->DataType) != dtOraAnyDataObj) RaiseError(message);
}

}  // namespace

TOraObject* NewOraAnyData(TOCISvcCtx* svcCtx, TOraType* type) { return new TOraAnyData(svcCtx, type); }

TOraAnyData::TOraAnyData(TOCISvcCtx* svcCtx, TOraType* type)
    : TOraObject((CheckAnyDataType(type, kMustBeAnyData), type)) {
  if (svcCtx != nullptr) SetSvcCtx(svcCtx);
}

TOraAnyData::~TOraAnyData() {
  ClearValue();
  // The base part frees the instance.
}

// ---------------------------------------------------------------------------
// State

void TOraAnyData::CheckType() {
  if (oraType_ == nullptr) {
    CheckSvcCtx();
    // Taking a type keeps an instance the value already holds.
    void* instance = instanceCell_;
    void* indicator = TOraObject::indicatorCell_;
    const bool owned = instanceOwned_;
    instanceOwned_ = false;
    if (TOraType* found = ObjectTypes().FindType(svcCtx_, kAnyDataName)) {
      SetOraType(found);
    } else {
      TOraType* made = TOraType::Create(svcCtx_, kAnyDataName);
      SetOraType(made);
      made->Release();
    }
    instanceCell_ = instance;
    TOraObject::indicatorCell_ = indicator;
    instanceOwned_ = owned;
  } else {
    TOraObject::CheckType();
  }
  CheckAnyDataType(oraType_, kMustBeANYDATA);
}

void TOraAnyData::AllocObject() {
  CheckType();
  CheckSvcCtx();
  // The instance is made by the first write; an attribute's belongs to its
  // owner.
  if (owner_ == nullptr) instanceOwned_ = true;
}

void** TOraAnyData::GetIndicatorPtr() {
  TIndicatorCells& cells = Cells();
  // A value object is asked only while it still belongs to the value the
  // instance holds (a fetch may have filled the instance again).
  if (valueObject_ != nullptr && instanceCell_ != nullptr && valueTypeCode_ != 0) {
    try {
      RefreshValue();
    } catch (...) {
      ClearValue();
    }
  }
  if (valueObject_ != nullptr && valueDescriptor_ != nullptr) {
    const int dt = valueDescriptor_->DataType;
    bool null = false;
    if (IsInstanceKind(dt)) {
      auto* o = dynamic_cast<TOraObject*>(valueObject_);
      null = o == nullptr || o->GetIsNull();
    } else if (IsLobKind(dt)) {
      auto* lob = dynamic_cast<TOraLob*>(valueObject_);
      null = lob == nullptr || lob->IsNull();
    } else if (IsTimeStampKind(dt)) {
      auto* ts = dynamic_cast<TOraTimeStamp*>(valueObject_);
      null = ts == nullptr || ts->GetIsNull();
    } else if (IsIntervalKind(dt)) {
      auto* iv = dynamic_cast<TOraInterval*>(valueObject_);
      null = iv == nullptr || iv->GetIsNull();
    } else {
      null = instanceCell_ == nullptr;
    }
    return null ? &cells.NullCell : &cells.NotNullCell;
  }
  return instanceCell_ != nullptr ? &cells.NotNullCell : &cells.NullCell;
}

bool TOraAnyData::GetIsNull() const {
  void** cell = const_cast<TOraAnyData*>(this)->GetIndicatorPtr();
  return *static_cast<int16_t*>(*cell) == kIndNull;
}

void TOraAnyData::SetIsNull(bool value) {
  ClearValue();
  if (!value) return;
  // A null value holds no instance: a later bind sends NULL, never the
  // value it held before.
  if (owner_ != nullptr && TOraObject::indicatorCell_ != nullptr)
    *static_cast<int16_t*>(TOraObject::indicatorCell_) = kIndNull;
  if (owner_ == nullptr) FreeObject(true);
}

void TOraAnyData::Assign(TOraObject* source) {
  auto* other = dynamic_cast<TOraAnyData*>(source);
  if (other == nullptr) RaiseError(kMustBeANYDATA);
  if (other == this) return;
  ClearValue();
  if (owner_ == nullptr) FreeObject(true);
  other->DescribeValue();
  if (other->valueDescriptor_ != nullptr && other->valueDescriptor_->DataType == dtObject &&
      !other->GetValueIsNull()) {
    SetAsObject(other->GetAsObject());
    return;
  }
  if (other->valueDescriptor_ != nullptr && other->valueDescriptor_->DataType == dtReference) {
    SetAsRef(dynamic_cast<TOraRef*>(other->GetAsRef()));
    return;
  }
  SetAsVariant(other->GetAsVariant());
}

void TOraAnyData::ClearValue() {
  valueTypeCode_ = 0;
  valueTypeName_.clear();
  valuePtr_ = nullptr;
  floatBuffer_.clear();
  std::memset(indicator_, 0, sizeof indicator_);
  valueDescriptor_.reset();
  if (valueObject_ != nullptr) ReleaseShared(valueObject_);
  valueObject_ = nullptr;
  valueTypeDescriptor_ = nullptr;
  preparedType_ = 0;
}

void TOraAnyData::DropDescription() {
  valueDescriptor_.reset();
  valueTypeName_.clear();
  valueTypeCode_ = 0;
  valueTypeDescriptor_ = nullptr;
  preparedType_ = 0;
}

// ---------------------------------------------------------------------------
// Describing the content

void TOraAnyData::RefreshValue() {
  ub2 typeCode = 0;
  void* tdo = nullptr;
  Check(oci_->Call<oci8::OCIAnyDataGetType>(svcCtx_->SvcCtxHandle(), svcCtx_->ErrorHandle(), instanceCell_,
                                             &typeCode, &tdo));
  if (typeCode != valueTypeCode_ || tdo != valueTypeDescriptor_) {
    ClearValue();
    DescribeValue();
    return;
  }
  void* before = valuePtr_;
  ub4 length = 0;
  std::memset(indicator_, 0, sizeof indicator_);
  Check(oci_->Call<oci8::OCIAnyDataAccess>(svcCtx_->SvcCtxHandle(), svcCtx_->ErrorHandle(), instanceCell_, typeCode,
                                            tdo, static_cast<void*>(indicator_), static_cast<void*>(&valuePtr_),
                                            &length));
  if (valueObject_ == nullptr) return;
  // An object or collection handed out follows the instance's current
  // value (its address may be the old one's again).
  if (IsInstanceKind(valueDescriptor_->DataType)) {
    if (auto* o = dynamic_cast<TOraObject*>(valueObject_)) {
      void* structure = nullptr;
      std::memcpy(&structure, indicator_, sizeof structure);
      o->FreeChildren();
      o->instanceCell_ = valuePtr_;
      o->TOraObject::indicatorCell_ = structure;
      return;
    }
  }
  // Other value objects stay with the value they were made of.
  if (valuePtr_ != before) {
    ReleaseShared(valueObject_);
    valueObject_ = nullptr;
  }
}

void TOraAnyData::DescribeValue() {
  // The instance may have been filled again since (a fetch into the same
  // instance): the description is checked against it on every read.
  if (valueDescriptor_ != nullptr) {
    if (instanceCell_ != nullptr && valueTypeCode_ != 0) RefreshValue();
    return;
  }
  if (instanceCell_ == nullptr) {
    std::memset(indicator_, 0, sizeof indicator_);
    return;
  }
  CheckType();
  CheckSvcCtx();
  auto descriptor = std::make_unique<TAttribute>();
  ub2 typeCode = 0;
  void* tdo = nullptr;
  Check(oci_->Call<oci8::OCIAnyDataGetType>(svcCtx_->SvcCtxHandle(), svcCtx_->ErrorHandle(), instanceCell_,
                                             &typeCode, &tdo));
  std::memset(indicator_, 0, sizeof indicator_);
  if (typeCode == OCI_TYPECODE_NONE) {
    // An ANYDATA without a type holds no value.
    *reinterpret_cast<int16_t*>(indicator_) = kIndNull;
    return;
  }
  if (!IsDirect() && (typeCode == OCI_TYPECODE_BFLOAT || typeCode == OCI_TYPECODE_BDOUBLE)) {
    floatBuffer_.assign(typeCode == OCI_TYPECODE_BFLOAT ? 4 : 8, 0);
    valuePtr_ = floatBuffer_.data();
  }
  ub4 length = 0;
  try {
    Check(oci_->Call<oci8::OCIAnyDataAccess>(svcCtx_->SvcCtxHandle(), svcCtx_->ErrorHandle(), instanceCell_,
                                              typeCode, tdo, static_cast<void*>(indicator_),
                                              static_cast<void*>(&valuePtr_), &length));
    const std::string typeName = tdo != nullptr ? ObjectTypes().GetTypeName(svcCtx_, tdo) : std::string();
    oraType_->MapTypeCode(*descriptor, typeCode, false, uint16_t(std::min<ub4>(length, 0xFFFF)),
                          kDescribedPrecision, kDescribedScale, typeName);
  } catch (...) {
    valuePtr_ = nullptr;
    std::memset(indicator_, 0, sizeof indicator_);
    throw;
  }
  valueTypeCode_ = typeCode;
  valueTypeDescriptor_ = tdo;
  valueDescriptor_ = std::move(descriptor);
}

int TOraAnyData::GetValueType() {
  DescribeValue();
  if (GetIsNull() || valueDescriptor_ == nullptr) return 0;
  return valueDescriptor_->DataType;
}

void TOraAnyData::SetValueType(int dataType) {
  // The content's type code is known from now on: a value object made for
  // the content is stored under it.
  if (valueDescriptor_ == nullptr || valueDescriptor_->DataType != dataType)
    valueTypeCode_ = PrepareValue(dataType, 0, 0, 0, std::string());
}

uint16_t TOraAnyData::GetValueTypeCode() {
  DescribeValue();
  return valueTypeCode_;
}

bool TOraAnyData::GetValueIsNull() {
  DescribeValue();
  return GetIsNull() || valueDescriptor_ == nullptr || ContentIndicator() != kIndNotNull;
}

std::string TOraAnyData::GetValueTypeName() {
  DescribeValue();
  if (valueDescriptor_ == nullptr) return {};
  auto* nested = static_cast<TOraType*>(valueDescriptor_->ObjectType());
  if (nested == nullptr) return {};
  // The name the server gives the content's type, whatever name its
  // descriptor was first registered under.
  if (valueTypeName_.empty() && valueTypeDescriptor_ != nullptr) {
    std::string schema, name;
    TObjectTypes::DescribeTypeName(svcCtx_, valueTypeDescriptor_, schema, name);
    valueTypeName_ = schema.empty() ? name : schema + "." + name;
  }
  return valueTypeName_.empty() ? nested->Name : valueTypeName_;
}

int16_t TOraAnyData::ContentIndicator() const {
  if (valueDescriptor_ == nullptr) return kIndNull;
  if (IsInstanceKind(valueDescriptor_->DataType)) {
    void* structure = nullptr;
    std::memcpy(&structure, indicator_, sizeof structure);
    return structure != nullptr ? *static_cast<const int16_t*>(structure) : kIndNull;
  }
  int16_t v;
  std::memcpy(&v, indicator_, sizeof v);
  return v;
}

TOraObject::TLocation TOraAnyData::Content(uint8_t* value) {
  TLocation at;
  at.Attribute = valueDescriptor_.get();
  at.Value = value;
  at.IndValue = ContentIndicator();
  return at;
}

// ---------------------------------------------------------------------------
// Typed reading

TDateTime TOraAnyData::GetAsDateTime() {
  DescribeValue();
  if (valueDescriptor_ == nullptr) return 0;
  return TOraObject::GetAsDateTime(Content(static_cast<uint8_t*>(valuePtr_)));
}

double TOraAnyData::GetAsFloat() {
  DescribeValue();
  if (valueDescriptor_ == nullptr) return 0;
  return TOraObject::GetAsFloat(Content(static_cast<uint8_t*>(valuePtr_)));
}

int32_t TOraAnyData::GetAsInteger() {
  DescribeValue();
  if (valueDescriptor_ == nullptr) return 0;
  return int32_t(TOraObject::GetAsInteger(Content(static_cast<uint8_t*>(valuePtr_)), 4));
}

int64_t TOraAnyData::GetAsLargeInt() {
  DescribeValue();
  if (valueDescriptor_ == nullptr) return 0;
  return TOraObject::GetAsInteger(Content(static_cast<uint8_t*>(valuePtr_)), 8);
}

std::string TOraAnyData::GetAsString() {
  DescribeValue();
  if (valueDescriptor_ == nullptr) return {};
  return TOraObject::GetAsAnsiString(Content(static_cast<uint8_t*>(valuePtr_)));
}

std::u16string TOraAnyData::GetAsWideString() {
  DescribeValue();
  if (valueDescriptor_ == nullptr) return {};
  return TOraObject::GetAsWideString(Content(static_cast<uint8_t*>(valuePtr_)));
}

template <class T>
T* TOraAnyData::ValueObjectAs(int wantedType, const char* message) {
  DescribeValue();
  const int dt = valueDescriptor_ != nullptr ? int(valueDescriptor_->DataType) : 0;
  auto fits = [&](int have) {
    if (wantedType == dtOraBlobObj) return IsLobKind(have);
    if (wantedType == dtOraTimeStampObj) return have == dtSQLTimeStamp || IsTimeStampKind(have);
    if (wantedType == dtOraIntervalYMObj) return IsIntervalKind(have);
    return have == wantedType;
  };
  if (valueObject_ != nullptr) {
    if (auto* held = dynamic_cast<T*>(valueObject_); held != nullptr && fits(dt)) return held;
    throw EConvertError(message);
  }
  if (!fits(dt)) throw EConvertError(message);
  TSharedObject* made = nullptr;
  if (instanceCell_ != nullptr && valuePtr_ != nullptr) {
    // An instance content is handed out as the instance; other handles sit
    // in the slot valuePtr_ points at.
    TLocation at = Content(IsInstanceKind(dt) ? reinterpret_cast<uint8_t*>(&valuePtr_)
                                                : static_cast<uint8_t*>(valuePtr_));
    if (IsInstanceKind(dt)) std::memcpy(&at.IndPtr, indicator_, sizeof at.IndPtr);
    valueDescriptor_->AttributeNo = 0;
    made = CreateChildObject(nullptr, valueDescriptor_.get(), -1, at);
  } else if constexpr (std::is_same_v<T, TOraLob>) {
    auto* lob = new TOraLob(svcCtx_);
    lob->LobType = dt == dtOraClobObj || dt == dtOraWideClobObj ? ltClob : dt == dtOraNClobObj ? ltNClob : ltBlob;
    made = lob;
  } else if constexpr (std::is_same_v<T, TOraTimeStamp>) {
    made = new TOraTimeStamp(svcCtx_, uint16_t(dt == dtSQLTimeStamp ? int(dtOraTimeStampObj) : dt));
  } else if constexpr (std::is_same_v<T, TOraInterval>) {
    made = new TOraInterval(svcCtx_, uint16_t(dt));
  } else if constexpr (std::is_same_v<T, TOraRef>) {
    auto* ref = new TOraRef(static_cast<TOraType*>(valueDescriptor_->ObjectType()));
    ref->SetSvcCtx(svcCtx_);
    made = ref;
  } else {
    auto* o = new TOraObject(nullptr);
    o->SetSvcCtx(svcCtx_);
    made = o;
  }
  auto* result = dynamic_cast<T*>(made);
  if (result == nullptr) {
    ReleaseShared(made);
    throw EConvertError(message);
  }
  valueObject_ = made;
  return result;
}

TOraObject* TOraAnyData::GetAsObject() { return ValueObjectAs<TOraObject>(dtObject, kToObject); }

TOraObject* TOraAnyData::GetAsRef() { return ValueObjectAs<TOraRef>(dtReference, kToReference); }

TOraObject* TOraAnyData::GetAsArray() { return ValueObjectAs<TOraObject>(dtArray, kToArray); }

TOraLob* TOraAnyData::GetAsLob() { return ValueObjectAs<TOraLob>(dtOraBlobObj, kToLob); }

TOraTimeStamp* TOraAnyData::GetAsOraTimeStamp() { return ValueObjectAs<TOraTimeStamp>(dtOraTimeStampObj, kToTimeStamp); }

TOraInterval* TOraAnyData::GetAsOraInterval() { return ValueObjectAs<TOraInterval>(dtOraIntervalYMObj, kToInterval); }

Variant TOraAnyData::GetAsVariant() {
  DescribeValue();
  // A described NULL content is a NULL value, never 0 or empty text.
  if (GetIsNull() || valueDescriptor_ == nullptr) return Variant::Null();
  const int dt = valueDescriptor_->DataType;
  if (!IsTimeStampKind(dt) && dt != dtSQLTimeStamp && ContentIndicator() != kIndNotNull) return Variant::Null();
  switch (dt) {
    case dtAnsiString:
    case dtAnsiStringRef:
    case dtFixedAnsiChar:
    case dtOraFixedNChar:
    case dtOraNVarChar:
      return Variant(GetAsString());
    case dtWideString:
    case dtWideStringRef:
    case dtFixedWideChar:
    case dtOraFixedWideNChar:
    case dtOraWideNVarChar:
      return Variant(GetAsWideString());
    case dtInt8:
    case dtInt16:
    case dtInt32:
      return Variant(GetAsInteger());
    case dtInt64:
      return Variant(GetAsLargeInt());
    case dtDouble:
      return Variant(GetAsFloat());
    case dtDateTime:
      return Variant::FromDate(GetAsDateTime());
    default:
      if (dt == dtSQLTimeStamp || IsTimeStampKind(dt)) {
        TOraTimeStamp* ts = GetAsOraTimeStamp();
        if (ts->GetIsNull()) return Variant::Null();
        return Variant::FromDate(ts->GetAsDateTime());
      }
      throw EConvertError(kToVariant);
  }
}

// ---------------------------------------------------------------------------
// Typed writing

uint16_t TOraAnyData::TypeCodeOf(int dataType) {
  switch (dataType) {
    case dtAnsiString:
    case dtAnsiStringRef:
    case dtWideString:
    case dtWideStringRef:
      return OCI_TYPECODE_VARCHAR2;
    case dtFixedAnsiChar:
    case dtFixedWideChar:
      return OCI_TYPECODE_CHAR;
    case dtInt8:
    case dtInt16:
    case dtInt32:
    case dtInt64:
    case dtUInt8:
    case dtUInt16:
    case dtUInt32:
    case dtUInt64:
    case dtSingle:
    case dtDouble:
    case dtExtended:
    case dtScaledBCD:
    case dtDecimalBCD:
      return OCI_TYPECODE_NUMBER;
    case dtDateTime:
      return OCI_TYPECODE_DATE;
    case dtSQLTimeStamp:
    case dtOraTimeStampObj:
      return OCI_TYPECODE_TIMESTAMP;
    case dtFixedBytes:
    case dtVarBytes:
    case dtVarBytesRef:
      return OCI_TYPECODE_RAW;
    case dtObject:
      return OCI_TYPECODE_OBJECT;
    case dtReference:
      return OCI_TYPECODE_REF;
    case dtArray:
      return OCI_TYPECODE_NAMEDCOLLECTION;
    case dtXML:
    case dtOraAnyDataObj:
      return OCI_TYPECODE_OPAQUE;
    case dtOraBlobObj:
      return OCI_TYPECODE_BLOB;
    case dtOraClobObj:
      return OCI_TYPECODE_CLOB;
    case dtOraTimeStampTZObj:
      return OCI_TYPECODE_TIMESTAMP_TZ;
    case dtOraTimeStampLTZObj:
      return OCI_TYPECODE_TIMESTAMP_LTZ;
    case dtOraIntervalYMObj:
      return OCI_TYPECODE_INTERVAL_YM;
    case dtOraIntervalDSObj:
      return OCI_TYPECODE_INTERVAL_DS;
    case dtOraFixedNChar:
    case dtOraFixedWideNChar:
      return OCI_TYPECODE_NCHAR;
    case dtOraNVarChar:
    case dtOraWideNVarChar:
      return OCI_TYPECODE_NVARCHAR2;
    case dtOraNClobObj:
      return OCI_TYPECODE_NCLOB;
    default:
      // Currency among them.
      throw EAssertionFailed(SUnknownDataType, kUnit, __LINE__);
  }
}

uint16_t TOraAnyData::PrepareValue(int dataType, uint16_t length, uint8_t precision, int8_t scale,
                                   const std::string& typeName) {
  CheckType();
  ClearValue();
  const uint16_t typeCode = TypeCodeOf(dataType);
  auto descriptor = std::make_unique<TAttribute>();
  oraType_->MapTypeCode(*descriptor, typeCode, false, length, precision, scale, typeName);
  // An integer stays an integer: the NUMBER it travels as would read back
  // through a narrower or inexact kind.
  if (dataType == dtInt32 || dataType == dtInt64) {
    descriptor->DataType = TDataTypeCode(dataType);
    descriptor->SubDataType = 0;
    descriptor->Size = dataType == dtInt32 ? 4 : 8;
  }
  valueDescriptor_ = std::move(descriptor);
  preparedType_ = dataType;
  return typeCode;
}

void TOraAnyData::ConvertValue(uint16_t typeCode, void* typeDescriptor, const void* value, const void* indicator) {
  try {
    CheckSvcCtx();
    const ub4 length = valueDescriptor_ != nullptr ? ub4(std::max<int32_t>(valueDescriptor_->DataSize, 0)) : 0;
    const bool made = instanceCell_ == nullptr;
    Check(oci_->Call<oci8::OCIAnyDataConvert>(svcCtx_->SvcCtxHandle(), svcCtx_->ErrorHandle(), typeCode,
                                               typeDescriptor, ub2(OCI_DURATION_SESSION), indicator, value, length,
                                               &instanceCell_));
    if (made && owner_ == nullptr) instanceOwned_ = true;
    std::memset(indicator_, 0, sizeof indicator_);
    ub4 size = 0;
    Check(oci_->Call<oci8::OCIAnyDataAccess>(svcCtx_->SvcCtxHandle(), svcCtx_->ErrorHandle(), instanceCell_,
                                              typeCode, typeDescriptor, static_cast<void*>(indicator_),
                                              static_cast<void*>(&valuePtr_), &size));
    valueTypeCode_ = typeCode;
    if (typeDescriptor != valueTypeDescriptor_) valueTypeName_.clear();
    valueTypeDescriptor_ = typeDescriptor;
  } catch (...) {
    DropDescription();
    valuePtr_ = nullptr;
    throw;
  }
}

void TOraAnyData::WriteValue(uint16_t typeCode, const void* value) {
  ConvertValue(typeCode, nullptr, value, &Cells().NotNull);
}

template <class F>
void TOraAnyData::WriteScalar(uint16_t typeCode, F write) {
  try {
    std::vector<uint8_t> buffer(size_t(std::max<int32_t>(valueDescriptor_->DataSize, int32_t(sizeof(void*)))), 0);
    TLocation at = Content(buffer.data());
    at.IndValue = kIndNotNull;
    write(at);
    const bool text = typeCode == OCI_TYPECODE_VARCHAR2 || typeCode == OCI_TYPECODE_CHAR;
    if (!text) {
      WriteValue(typeCode, buffer.data());
      return;
    }
    // A text content is handed over as its string; the string is the
    // writer's own and goes when written.
    void* str = nullptr;
    std::memcpy(&str, buffer.data(), sizeof str);
    try {
      WriteValue(typeCode, str);
    } catch (...) {
      if (str != nullptr)
        oci_->Call<oci8::OCIStringResize>(svcCtx_->EnvHandle(), svcCtx_->ErrorHandle(), ub4(0), &str);
      throw;
    }
    if (str != nullptr)
      oci_->Call<oci8::OCIStringResize>(svcCtx_->EnvHandle(), svcCtx_->ErrorHandle(), ub4(0), &str);
  } catch (...) {
    DropDescription();
    throw;
  }
}

void TOraAnyData::SetAsDateTime(TDateTime value) {
  const uint16_t code = PrepareValue(dtDateTime, 0, 0, 0, std::string());
  WriteScalar(code, [&](const TLocation& at) { TOraObject::SetAsDateTime(at, value); });
}

void TOraAnyData::SetAsFloat(double value) {
  const uint16_t code = PrepareValue(dtDouble, 0, kDescribedPrecision, kDescribedScale, std::string());
  WriteScalar(code, [&](const TLocation& at) { TOraObject::SetAsFloat(at, value); });
}

void TOraAnyData::SetAsInteger(int32_t value) {
  const uint16_t code = PrepareValue(dtInt32, 0, 0, 0, std::string());
  WriteScalar(code, [&](const TLocation& at) { TOraObject::SetAsInteger(at, value, 4); });
}

void TOraAnyData::SetAsLargeInt(int64_t value) {
  const uint16_t code = PrepareValue(dtInt64, 0, 0, 0, std::string());
  WriteScalar(code, [&](const TLocation& at) { TOraObject::SetAsInteger(at, value, 8); });
}

void TOraAnyData::SetAsString(const std::string& value) {
  const uint16_t code = PrepareValue(dtAnsiString, uint16_t(std::min<size_t>(value.size(), 0xFFFF)), 0, 0, {});
  WriteScalar(code, [&](const TLocation& at) { TOraObject::SetAsAnsiString(at, value); });
}

void TOraAnyData::SetAsWideString(const std::u16string& value) {
  const uint16_t code = PrepareValue(dtWideString, uint16_t(std::min<size_t>(value.size(), 0xFFFF)), 0, 0, {});
  WriteScalar(code, [&](const TLocation& at) { TOraObject::SetAsWideString(at, value); });
}

void TOraAnyData::SetAsObject(TOraObject* value) {
  if (value == nullptr || dynamic_cast<TOraAnyData*>(value) != nullptr) throw EConvertError(kToObject);
  value->CheckType();
  TOraType* type = value->GetOraType();
  if (type == nullptr || type->DataType != dtObject) throw EConvertError(kToObject);
  value->CheckAlloc(true);
  value->WriteLobs();
  const uint16_t code = PrepareValue(dtObject, 0, 0, 0, type->Name);
  ConvertValue(code, type->TDO, value->GetInstance(), value->GetIndicator());
}

void TOraAnyData::SetAsRef(TOraRef* value) {
  if (value == nullptr) throw EConvertError(kToReference);
  value->CheckType();
  TOraType* type = value->GetOraType();
  if (type == nullptr || type->DataType != dtObject || type->TDO == nullptr) throw EConvertError(kToReference);
  if (value == valueObject_) {
    // The content's own REF lives in the value it replaces: a copy travels.
    TOraRef* copy = new TOraRef(type);
    try {
      copy->SetSvcCtx(value->GetSvcCtx());
      copy->Assign(value);
      SetAsRef(copy);
    } catch (...) {
      copy->Release();
      throw;
    }
    copy->Release();
    return;
  }
  const uint16_t code = PrepareValue(dtReference, 0, 0, 0, type->Name);
  CheckSvcCtx();
  // The REF itself travels (a dangling one too); a null REF is a typed NULL.
  void* ref = value->GetOCIRef();
  const bool null = ref == nullptr || oci_->Call<oci8::OCIRefIsNull>(svcCtx_->EnvHandle(),
                                                                    static_cast<const void*>(ref)) == 1;
  ConvertValue(code, type->TDO, ref, null ? &Cells().Null : &Cells().NotNull);
}

void TOraAnyData::SetAsVariant(const Variant& value) {
  switch (value.VType()) {
    case varEmpty:
    case varNull:
      SetIsNull(true);
      return;
    case varSmallint:
    case varInteger:
    case varShortInt:
    case varByte:
    case varWord:
      SetAsInteger(VarToInt32(value));
      return;
    case varSingle:
    case varDouble:
    case varCurrency:
      SetAsFloat(VarToDouble(value));
      return;
    case varDate:
      SetAsDateTime(value.VDate());
      return;
    case varOleStr:
      SetAsWideString(value.VUString());
      return;
    case varLongWord:
    case varInt64:
    case varUInt64:
      // A 64-bit unsigned value beyond the signed range raises.
      SetAsLargeInt(VarToInt64(value));
      return;
    case varString:
      SetAsString(value.VString());
      return;
    default:
      throw EConvertError(SCannotConvertType);
  }
}

void TOraAnyData::StoreValueObject() {
  if (GetIsNull() || valueObject_ == nullptr || valueDescriptor_ == nullptr) return;
  const int dt = valueDescriptor_->DataType;
  if (dt == dtObject) {
    auto* o = dynamic_cast<TOraObject*>(valueObject_);
    if (o == nullptr || o->GetOraType() == nullptr) return;
    o->WriteLobs();
    ConvertValue(valueTypeCode_, o->GetOraType()->TDO, o->GetInstance(), o->GetIndicator());
    o->instanceOwned_ = false;
    return;
  }
  if (IsLobKind(dt)) {
    auto* lob = dynamic_cast<TOraLob*>(valueObject_);
    if (lob == nullptr) return;
    lob->CreateTemporary(valueTypeCode_ == OCI_TYPECODE_CLOB    ? ltClob
                         : valueTypeCode_ == OCI_TYPECODE_NCLOB ? ltNClob
                                                                : ltBlob);
    lob->WriteLob();
    WriteValue(valueTypeCode_, lob->GetOCILobLocator());
    return;
  }
  if (IsTimeStampKind(dt)) {
    auto* ts = dynamic_cast<TOraTimeStamp*>(valueObject_);
    if (ts == nullptr) return;
    // The ANYDATA takes a copy of the value, in Direct mode and from the
    // client library alike: the descriptor stays the value object's, which
    // frees it once. A value read from the content it replaces first takes
    // a descriptor of its own (the content's goes with the content).
    if (ts->HandleType() == htShared) {
      auto* copy = new TOraTimeStamp(svcCtx_, uint16_t(dt));
      try {
        ts->AssignTo(*copy);
        ts->SetOCIDateTime(nullptr);
        copy->AssignTo(*ts);
      } catch (...) {
        copy->Release();
        throw;
      }
      copy->Release();
    }
    WriteValue(valueTypeCode_, ts->GetOCIDateTime());
    return;
  }
  if (IsIntervalKind(dt)) {
    auto* iv = dynamic_cast<TOraInterval*>(valueObject_);
    if (iv == nullptr) return;
    if (iv->HandleType() == htShared) {
      auto* copy = new TOraInterval(svcCtx_, uint16_t(dt));
      try {
        iv->AssignTo(*copy);
        iv->SetOCIInterval(nullptr);
        copy->AssignTo(*iv);
      } catch (...) {
        copy->Release();
        throw;
      }
      copy->Release();
    }
    WriteValue(valueTypeCode_, iv->GetOCIInterval());
  }
}

}  // namespace kw
