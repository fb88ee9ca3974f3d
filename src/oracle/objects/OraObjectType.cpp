#include "oracle/objects/OraObjectType.h"

#include <memory>

#include "base/KwErrors.h"
#include "base/KwFormat.h"
#include "oracle/OraDataTypeMap.h"
#include "oracle/OraSQLInfo.h"
#include "oracle/client/OraCall.h"
#include "oracle/client/OraOCINames.h"
#include "oracle/client/OraText.h"
#include "oracle/objects/OraObjectCalls.h"
#include "oracle/objects/OraObjectTypes.h"

namespace kw {

namespace {

constexpr const char* kUnit = "OraObjects";
constexpr const char* kNoSvcCtx = "OCISvcCtx is not defined";
constexpr const char* kNotSupported = "Data type is not supported";
constexpr const char* kUnknownDataType = "Unknown data type";
constexpr const char* kLayoutMismatch =
    "Attribute %s: the server holds this object attribute in a form its type's finality does not allow";

bool IsCharCode(uint16_t code) {
  return code == OCI_TYPECODE_VARCHAR || code == OCI_TYPECODE_VARCHAR2 || code == OCI_TYPECODE_CHAR ||
         code == OCI_TYPECODE_NCHAR || code == OCI_TYPECODE_NVARCHAR2;
}

bool IsObjectLikeCode(uint16_t code) {
  return code == OCI_TYPECODE_OPAQUE || code == OCI_TYPECODE_OBJECT || code == OCI_TYPECODE_REF ||
         code == OCI_TYPECODE_NAMEDCOLLECTION || code == OCI_TYPECODE_VARRAY || code == OCI_TYPECODE_TABLE;
}

bool NeedsAlign8(const TAttribute& a) {
  const int dt = a.DataType;
  return dt == dtAnsiString || dt == dtWideString || dt == dtReference || dt == dtArray || dt == dtTable ||
         (dt >= dtOraBlobObj && dt <= dtOraCFileObj) || (dt >= dtOraTimeStampObj && dt <= dtOraIntervalDSObj) ||
         (dt == dtDouble && (a.SubDataType == dtOraBinaryFloat || a.SubDataType == dtOraBinaryDouble));
}

uint32_t RoundUp(uint32_t value, uint32_t to) { return (value + to - 1) / to * to; }

// Running layout sizes are 16-bit: a type that outgrows them is refused.
uint16_t Checked16(uint32_t value) {
  if (value > 0xFFFF) RaiseError("Object type is too large");
  return uint16_t(value);
}

}  // namespace

TOraType* TOraType::Create(TOCISvcCtx* svcCtx, const std::string& typeName) {
  auto* type = new TOraType();
  type->SetSvcCtx(svcCtx);
  ObjectTypes().Add(type);
  try {
    type->Describe(svcCtx, typeName);
  } catch (...) {
    type->Release();
    throw;
  }
  return type;
}

TOraType* TOraType::CreateDetached(const std::string& name, bool direct) {
  auto* type = new TOraType();
  type->Name = name;
  type->direct_ = direct;
  return type;
}

TOraType::~TOraType() {
  ObjectTypes().Remove(this);
  // Nested types held by attributes go with the attributes.
  ClearAttributes();
}

void TOraType::SetSvcCtx(TOCISvcCtx* svcCtx) {
  svcCtx_ = svcCtx;
  oci_ = svcCtx != nullptr ? svcCtx->OCI8() : nullptr;
  direct_ = svcCtx != nullptr && svcCtx->Home() != nullptr && svcCtx->Home()->IsDirect();
}

uint16_t TOraType::ClientVersion() const {
  return svcCtx_ != nullptr && svcCtx_->Home() != nullptr ? svcCtx_->Home()->OCIVersion : 0;
}

void TOraType::Check(int32_t status) const {
  if (status != OCI_SUCCESS) oci_->RaiseSvcCtxError(status, svcCtx_);
}

void TOraType::Init(TOCISvcCtx* svcCtx) {
  switch (State) {
    case tsUnknown: Describe(svcCtx, Name); break;
    case tsDisconnected: ResolveTDO(svcCtx); break;
    case tsInit: break;
  }
}

namespace {

// Schema and name of a normalised type name, each unquoted.
void SplitTypeName(const std::string& normalised, std::string& schema, std::string& name) {
  TSQLObjectInfo info;
  OCISQLInfo().SplitObjectName(normalised, info);
  name = OCISQLInfo().UnQuote(info.Name);
  schema = info.Schema.empty() ? std::string() : OCISQLInfo().UnQuote(info.Schema);
}

}  // namespace

void TOraType::Describe(TOCISvcCtx* svcCtx, const std::string& typeName) {
  if (svcCtx == nullptr) RaiseError(kNoSvcCtx);
  SetSvcCtx(svcCtx);
  plainScalars_ = false;
  ClearAttributes();
  DataSize = 0;
  IndicatorSize = 2;
  Align8 = false;
  Name = NormalizeTypeName(typeName);

  std::string schema, name;
  SplitTypeName(Name, schema, name);
  const bool unicode = svcCtx_->UnicodeEnv();
  TOCITextBuffer schemaText(schema, unicode), nameText(name, unicode);
  Check(oci_->Call<oci8::OCITypeByName>(
      svcCtx_->EnvHandle(), svcCtx_->ErrorHandle(), svcCtx_->SvcCtxHandle(),
      schema.empty() ? nullptr : schemaText.Data(), schema.empty() ? 0 : schemaText.Size(), nameText.Data(),
      nameText.Size(), nullptr, 0, OCI_DURATION_SESSION, OCI_TYPEGET_HEADER, &TDO));

  void* describe = nullptr;
  try {
    void* param = DescribeByName(Name, describe);
    TypeCode = AttrInt(param, OCI_ATTR_TYPECODE);
    IsFinal = ClientVersion() < 9000 || AttrInt(param, OCI_ATTR_IS_FINAL_TYPE) != 0;
    const std::vector<int32_t> supers = SupertypeCounts(param, 0);

    if (TypeCode == OCI_TYPECODE_OBJECT || TypeCode == OCI_TYPECODE_OPAQUE) {
      DataType = dtObject;
      if (ClientVersion() >= 9200) {
        if (Name == "SYS.XMLTYPE" || Name == "PUBLIC.XMLTYPE")
          DataType = dtXML;
        else if (Name == "SYS.ANYDATA" || Name == "PUBLIC.ANYDATA")
          DataType = TDataTypeCode(dtOraAnyDataObj);
      }
      Size = 0;
      const int16_t count = int16_t(AttrInt(param, OCI_ATTR_NUM_TYPE_ATTRS));
      void* list = nullptr;
      Check(oci_->Call<oci8::OCIAttrGet>(param, OCI_DTYPE_PARAM, &list, nullptr, OCI_ATTR_LIST_TYPE_ATTRS,
                                         svcCtx_->ErrorHandle()));
      bool aligned8 = false;
      for (int32_t i = 1; i <= count; ++i) {
        void* attrParam = nullptr;
        Check(oci_->Call<oci8::OCIParamGet>(list, OCI_DTYPE_PARAM, svcCtx_->ErrorHandle(), &attrParam, ub4(i)));
        bool levelStart = false;
        for (int32_t n : supers)
          if (i == n + 1) levelStart = true;
        try {
          if (DescribeAttribute(attrParam, levelStart && aligned8)) aligned8 = true;
        } catch (...) {
          oci_->Call<oci8::OCIDescriptorFree>(attrParam, OCI_DTYPE_PARAM);
          throw;
        }
        oci_->Call<oci8::OCIDescriptorFree>(attrParam, OCI_DTYPE_PARAM);
      }
    } else if (TypeCode == OCI_TYPECODE_NAMEDCOLLECTION) {
      const uint32_t kind = AttrInt(param, OCI_ATTR_COLLECTION_TYPECODE);
      KW_ASSERT(kind == OCI_TYPECODE_VARRAY || kind == OCI_TYPECODE_TABLE, kUnit);
      DataType = kind == OCI_TYPECODE_VARRAY ? dtArray : dtTable;
      void* element = nullptr;
      Check(oci_->Call<oci8::OCIAttrGet>(param, OCI_DTYPE_PARAM, &element, nullptr, OCI_ATTR_COLLECTION_ELEMENT,
                                         svcCtx_->ErrorHandle()));
      Size = int32_t(AttrInt(element, OCI_ATTR_NUM_ELEMS));
      DescribeAttribute(element, false);
    } else {
      KW_ASSERT(false, kUnit);
    }
  } catch (...) {
    FreeDescribeHandle(describe);
    throw;
  }
  FreeDescribeHandle(describe);
  bool plain = DataType == dtObject;
  for (int32_t i = 0, n = AttributeCount(); plain && i < n; ++i) {
    const TDataTypeCode t = GetAttribute(i)->DataType;
    plain = (t >= dtAnsiString && t <= dtVarBytes) || (t >= dtOraNumberObj && t <= dtOraWideNVarChar);
  }
  plainScalars_ = plain;
  State = tsInit;
}

void* TOraType::DescribeByName(const std::string& name, void*& describeHandle) {
  Check(oci_->Call<oci8::OCIHandleAlloc>(svcCtx_->EnvHandle(), &describeHandle, OCI_HTYPE_DESCRIBE, size_t(0),
                                         nullptr));
  TOCITextBuffer text(name, svcCtx_->UnicodeEnv());
  Check(oci_->Call<oci8::OCIDescribeAny>(svcCtx_->SvcCtxHandle(), svcCtx_->ErrorHandle(), text.Data(), text.Size(),
                                         ub1(OCI_OTYPE_NAME), ub1(0), ub1(OCI_PTYPE_TYPE), describeHandle));
  void* param = nullptr;
  Check(oci_->Call<oci8::OCIAttrGet>(describeHandle, OCI_HTYPE_DESCRIBE, &param, nullptr, OCI_ATTR_PARAM,
                                     svcCtx_->ErrorHandle()));
  return param;
}

void TOraType::FreeDescribeHandle(void* describeHandle) {
  if (describeHandle != nullptr) oci_->Call<oci8::OCIHandleFree>(describeHandle, OCI_HTYPE_DESCRIBE);
}

std::vector<int32_t> TOraType::SupertypeCounts(void* param, int32_t level) {
  if (ClientVersion() < 9000) return {};
  const std::string superName = OCISQLInfo().QuoteIfNeeded(AttrText(param, OCI_ATTR_SUPERTYPE_NAME, true));
  if (superName.empty()) return std::vector<int32_t>(size_t(level), 0);
  const std::string superSchema =
      OCISQLInfo().QuoteIfNeeded(AttrText(param, OCI_ATTR_SUPERTYPE_SCHEMA_NAME, true));
  void* describe = nullptr;
  std::vector<int32_t> result;
  try {
    void* superParam = DescribeByName(superSchema + "." + superName, describe);
    result = SupertypeCounts(superParam, level + 1);
    result[size_t(level)] = int32_t(int16_t(AttrInt(superParam, OCI_ATTR_NUM_TYPE_ATTRS)));
  } catch (...) {
    FreeDescribeHandle(describe);
    throw;
  }
  FreeDescribeHandle(describe);
  return result;
}

std::string TOraType::AttrText(void* param, uint32_t attribute, bool checked) {
  const bool unicode = svcCtx_->UnicodeEnv();
  void* text = nullptr;
  ub4 size = 0;
  const sword status =
      oci_->Call<oci8::OCIAttrGet>(param, OCI_DTYPE_PARAM, &text, &size, attribute, svcCtx_->ErrorHandle());
  if (status != OCI_SUCCESS) {
    if (checked) Check(status);
    return {};
  }
  if (text == nullptr) return {};
  return ClientVersion() > 8099 ? CountedOCITextToString(text, size, unicode) : OCITextToString(text, unicode);
}

uint32_t TOraType::AttrInt(void* param, uint32_t attribute, bool checked) {
  // Attributes come as 1-, 2- or 4-byte cells: read into a zeroed word.
  uint32_t value = 0;
  const sword status =
      oci_->Call<oci8::OCIAttrGet>(param, OCI_DTYPE_PARAM, &value, nullptr, attribute, svcCtx_->ErrorHandle());
  if (checked) Check(status);
  return value;
}

bool TOraType::DescribeAttribute(void* param, bool forceAlign8) {
  auto owned = std::make_unique<TAttribute>();
  TAttribute& attr = *AddAttribute(std::move(owned));
  attr.Length = 0;
  attr.Scale = 0;
  attr.Name = AttrText(param, OCI_ATTR_NAME, false);
  if (attr.Name.empty()) attr.Name = "ELEMENT";

  const uint16_t typeCode = uint16_t(AttrInt(param, OCI_ATTR_TYPECODE));
  uint16_t length = uint16_t(AttrInt(param, OCI_ATTR_DATA_SIZE));
  bool national = false;
  uint8_t precision = 0;
  int8_t scale = 0;
  std::string typeName;
  const bool v9 = ClientVersion() >= 9000;
  if (IsCharCode(typeCode) && v9) {
    // The length in characters only where the attribute counts characters:
    // a byte length divided by the widest character would cut text.
    const uint16_t chars = uint16_t(AttrInt(param, OCI_ATTR_CHAR_SIZE));
    const bool charSemantics = uint8_t(AttrInt(param, OCI_ATTR_CHAR_USED)) != 0;
    if (chars > 0 && charSemantics) length = chars;
    national = uint8_t(AttrInt(param, OCI_ATTR_CHARSET_FORM)) == SQLCS_NCHAR;
  } else if (typeCode == OCI_TYPECODE_NUMBER || typeCode == OCI_TYPECODE_DECIMAL) {
    precision = uint8_t(AttrInt(param, OCI_ATTR_PRECISION));
    scale = int8_t(uint8_t(AttrInt(param, OCI_ATTR_SCALE)));
  } else if (IsObjectLikeCode(typeCode)) {
    const std::string schema = OCISQLInfo().QuoteIfNeeded(AttrText(param, OCI_ATTR_SCHEMA_NAME, true));
    typeName = schema + "." + OCISQLInfo().QuoteIfNeeded(AttrText(param, OCI_ATTR_TYPE_NAME, true));
  } else if ((typeCode == OCI_TYPECODE_CLOB || typeCode == OCI_TYPECODE_NCLOB) && v9) {
    national = uint8_t(AttrInt(param, OCI_ATTR_CHARSET_FORM)) == SQLCS_NCHAR;
  }
  const uint16_t indicatorSize = MapTypeCode(attr, typeCode, national, length, precision, scale, typeName);
  if (direct_ && TypeCode == OCI_TYPECODE_OBJECT && attr.DataType == dtObject && typeCode == OCI_TYPECODE_OBJECT) {
    // Direct mode holds an object attribute as the server's type image
    // says: in place, or by pointer (the data type of a REF). That must be
    // this layout's choice by finality, or the attribute would be read
    // through a wrong slot.
    const bool byPointer = uint16_t(AttrInt(param, OCI_ATTR_DATA_TYPE)) == SQLT_REF;
    if (byPointer == static_cast<TOraType*>(attr.ObjectType())->IsFinal)
      RaiseError(Format(kLayoutMismatch, {attr.Name}));
  }
  return PlaceAttribute(attr, indicatorSize, forceAlign8);
}

bool TOraType::PlaceAttribute(TAttribute& attr, uint16_t indicatorSize, bool forceAlign8) {
  bool aligned8 = false;
  uint32_t offset = DataSize;
  // Direct mode lays attributes out without padding.
  if (!direct_) {
    if (forceAlign8 || NeedsAlign8(attr)) {
      offset = RoundUp(offset, 8);
      Align8 = true;
      aligned8 = true;
    } else if (attr.DataType == dtObject) {
      auto* nested = static_cast<TOraType*>(attr.ObjectType());
      if (!nested->IsFinal) {
        offset = RoundUp(offset, 4);
        Align8 = true;
      } else if (nested->Align8) {
        offset = RoundUp(offset, 8);
        Align8 = true;
      }
    }
  }
  attr.Offset = int32_t(offset);
  DataSize = Checked16(offset + uint32_t(attr.DataSize));
  attr.IndicatorOffset = IndicatorSize;
  IndicatorSize = Checked16(uint32_t(IndicatorSize) + indicatorSize);
  return aligned8;
}

uint16_t TOraType::MapTypeCode(TAttribute& attr, uint16_t typeCode, bool national, uint16_t length,
                               uint8_t precision, int8_t scale, const std::string& typeName) {
  uint16_t indicatorSize = 2;
  auto set = [&](int dataType, int subType, int32_t size, int32_t dataSize) {
    attr.DataType = TDataTypeCode(dataType);
    attr.SubDataType = uint16_t(subType);
    attr.Size = size;
    attr.DataSize = dataSize;
  };
  switch (typeCode) {
    case OCI_TYPECODE_VARCHAR:
    case OCI_TYPECODE_VARCHAR2:
    case OCI_TYPECODE_CHAR:
    case OCI_TYPECODE_NCHAR:
    case OCI_TYPECODE_NVARCHAR2: {
      const bool nat = national || typeCode == OCI_TYPECODE_NCHAR || typeCode == OCI_TYPECODE_NVARCHAR2;
      attr.Length = length;
      // Length counts characters: a character may take two UTF-16 units or
      // several 8-bit bytes.
      if (svcCtx_ != nullptr && svcCtx_->UnicodeEnv())
        set(dtWideString, nat ? int(dtOraWideNVarChar) : int(dtWideString), (int32_t(length) * 2 + 1) * 2, 8);
      else
        set(dtAnsiString, nat ? int(dtOraNVarChar) : int(dtAnsiString), int32_t(length) * kMaxCharBytes + 1, 8);
      attr.Fixed = typeCode == OCI_TYPECODE_CHAR || typeCode == OCI_TYPECODE_NCHAR;
      break;
    }
    case OCI_TYPECODE_NUMBER:
    case OCI_TYPECODE_INTEGER:
    case OCI_TYPECODE_DECIMAL: {
      // INTEGER and an unconstrained NUMBER (precision 0) hold any value:
      // 32 bits only for 0 < precision <= the integer limit.
      const int p = precision;
      const int s = scale < 0 ? -scale : scale;
      attr.Length = precision;
      attr.Scale = int16_t(s);
      if (s == 0 && p > 0 && p <= kIntegerPrecision)
        set(dtInt32, 0, 4, 22);
      else if (s == 0 && p > 0 && p <= kLargeIntPrecision)
        set(dtInt64, 0, 8, 22);
      else
        set(dtDouble, 0, 8, 22);
      break;
    }
    case OCI_TYPECODE_FLOAT:
    case OCI_TYPECODE_DOUBLE:
      // FLOAT values are NUMBER bytes: the same 22-byte slot.
      set(dtDouble, 0, 8, 22);
      break;
    case OCI_TYPECODE_DATE: set(dtDateTime, 0, 8, 8); break;
    case OCI_TYPECODE_UNSIGNED8: set(dtUInt8, 0, 1, 1); break;
    case OCI_TYPECODE_UNSIGNED16: set(dtUInt16, 0, 2, 2); break;
    case OCI_TYPECODE_UNSIGNED32: set(dtUInt32, 0, 4, 4); break;
    case OCI_TYPECODE_SIGNED8: set(dtInt8, 0, 1, 1); break;
    case OCI_TYPECODE_SIGNED16: set(dtInt16, 0, 2, 2); break;
    case OCI_TYPECODE_SIGNED32: set(dtInt32, 0, 4, 4); break;
    case OCI_TYPECODE_RAW:
      // Handed out as hexadecimal text; the sub type marks the bytes behind.
      attr.Length = Checked16(uint32_t(length) * 2);
      set(dtAnsiString, dtVarBytes, int32_t(length) * 2 + 1, 8);
      break;
    case OCI_TYPECODE_BFLOAT: set(dtDouble, dtOraBinaryFloat, 8, 4); break;
    case OCI_TYPECODE_BDOUBLE: set(dtDouble, dtOraBinaryDouble, 8, 8); break;
    case OCI_TYPECODE_CLOB:
    case OCI_TYPECODE_NCLOB: {
      const bool nat = national || typeCode == OCI_TYPECODE_NCLOB;
      if (svcCtx_ != nullptr && svcCtx_->UseUnicode())
        set(dtOraWideClobObj, nat ? dtOraNClobObj : dtOraWideClobObj, 8, 8);
      else
        set(dtOraClobObj, nat ? dtOraNClobObj : dtOraClobObj, 8, 8);
      break;
    }
    case OCI_TYPECODE_BLOB: set(dtOraBlobObj, 0, 8, 8); break;
    case OCI_TYPECODE_BFILE: set(dtOraBFileObj, 0, 8, 8); break;
    case OCI_TYPECODE_CFILE: set(dtOraCFileObj, 0, 8, 8); break;
    case OCI_TYPECODE_TIMESTAMP:
    case OCI_TYPECODE_TIMESTAMP_TZ:
    case OCI_TYPECODE_TIMESTAMP_LTZ:
    case OCI_TYPECODE_INTERVAL_YM:
    case OCI_TYPECODE_INTERVAL_DS: {
      if (ClientVersion() < 9000) RaiseError(kNotSupported);
      const int dt = typeCode == OCI_TYPECODE_TIMESTAMP      ? dtOraTimeStampObj
                     : typeCode == OCI_TYPECODE_TIMESTAMP_TZ ? dtOraTimeStampTZObj
                     : typeCode == OCI_TYPECODE_TIMESTAMP_LTZ ? dtOraTimeStampLTZObj
                     : typeCode == OCI_TYPECODE_INTERVAL_YM   ? dtOraIntervalYMObj
                                                              : dtOraIntervalDSObj;
      set(dt, 0, 8, 8);
      break;
    }
    case OCI_TYPECODE_OPAQUE:
    case OCI_TYPECODE_OBJECT:
    case OCI_TYPECODE_REF:
    case OCI_TYPECODE_NAMEDCOLLECTION:
    case OCI_TYPECODE_VARRAY:
    case OCI_TYPECODE_TABLE: {
      TOraType* nested = ObjectTypes().FindType(svcCtx_, typeName);
      if (nested != nullptr) {
        attr.SetObjectType(nested);
      } else {
        nested = Create(svcCtx_, typeName);
        attr.SetObjectType(nested);
        nested->Release();
      }
      KW_ASSERT(attr.ObjectType() != nullptr, kUnit);
      int dt = typeCode == OCI_TYPECODE_OBJECT ? int(dtObject)
               : typeCode == OCI_TYPECODE_REF  ? int(dtReference)
                                               : int(nested->DataType);
      set(dt, 0, 8, 8);
      if (dt == dtObject && typeCode == OCI_TYPECODE_OBJECT && nested->IsFinal) {
        uint32_t size = nested->DataSize;
        if (nested->Align8 && !direct_) size = RoundUp(size, 4);
        attr.DataSize = int32_t(size);
        indicatorSize = nested->IndicatorSize;
      }
      break;
    }
    default:
      throw EAssertionFailed(kUnknownDataType, kUnit, __LINE__);
  }
  return indicatorSize;
}

void TOraType::ResolveTDO(TOCISvcCtx* svcCtx) {
  if (svcCtx == nullptr) RaiseError(kNoSvcCtx);
  SetSvcCtx(svcCtx);
  std::string schema, name;
  const size_t dot = Name.find('.');
  if (dot == std::string::npos) {
    name = OCISQLInfo().UnQuote(Name);
  } else {
    schema = OCISQLInfo().UnQuote(Name.substr(0, dot));
    name = OCISQLInfo().UnQuote(Name.substr(dot + 1));
  }
  const bool unicode = svcCtx_->UnicodeEnv();
  TOCITextBuffer schemaText(schema, unicode), nameText(name, unicode);
  Check(oci_->Call<oci8::OCITypeByName>(
      svcCtx_->EnvHandle(), svcCtx_->ErrorHandle(), svcCtx_->SvcCtxHandle(),
      schema.empty() ? nullptr : schemaText.Data(), schema.empty() ? 0 : schemaText.Size(), nameText.Data(),
      nameText.Size(), nullptr, 0, OCI_DURATION_SESSION, OCI_TYPEGET_HEADER, &TDO));
  State = tsInit;
}

}  // namespace kw
