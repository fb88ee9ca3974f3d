#include "oracle/OraFieldDesc.h"

#include "oracle/OraDataTypeMap.h"

namespace kw {

bool TOCIRecordSetClass::IsBlobDataType(TDataTypeCode t) const {
  switch (t) {
    case dtBlob:
    case dtMemo:
    case dtWideMemo:
    case dtOraBlobObj:
    case dtOraClobObj:
    case dtOraWideClobObj:
    case dtOraBFileObj:
    case dtOraCFileObj:
    case dtOraNClobObj:
      return true;
    default:
      return false;
  }
}

bool TOCIRecordSetClass::IsObjectDataType(TDataTypeCode t) const {
  return (t >= dtObject && t <= dtTable) || t == dtXML || t == dtOraAnyDataObj;
}

bool TOCIRecordSetClass::IsSharedObjectDataType(TDataTypeCode t) const {
  return IsBlobDataType(t) || IsObjectDataType(t) || t == dtCursor ||
         (t >= dtOraTimeStampObj && t <= dtOraNumberObj);
}

bool TOCIRecordSetClass::IsComplexDataType(TDataTypeCode t) const {
  return t == dtAnsiStringRef || t == dtWideStringRef || t == dtVarBytesRef || IsSharedObjectDataType(t);
}

int32_t TOCIRecordSetClass::GetBufferSize(TDataTypeCode t, int32_t length) const {
  if (t == dtDateTime) return 7;
  if (t == dtOraUnknown) return length;
  return TDataClass::GetBufferSize(t, length);
}

bool TOCIRecordSetClass::NeedsFetchConversion(TDataTypeCode t) {
  return t == dtInt64 || t == dtUInt64 || t == dtScaledBCD || t == dtDecimalBCD || t == dtSQLTimeStamp;
}

TRecordSetClass OCIRecordSetClass() {
  static const TOCIRecordSetClass instance;
  return &instance;
}

TOCIFieldDesc::TOCIFieldDesc(TRecordSetClass recordSetClass) : TKwFieldDesc(recordSetClass) {}

void TOCIFieldDesc::SetDataType(TDataTypeCode value) {
  TKwFieldDesc::SetDataType(value);
  NeedsConversion = TOCIRecordSetClass::NeedsFetchConversion(value);
}

void TOCIFieldDesc::SetSubDataType(uint16_t value) {
  TKwFieldDesc::SetSubDataType(value);
  SubTypeIsBlob = RecordSetClass()->IsBlobDataType(value);
  National = value >= dtOraFixedNChar && value <= dtOraNClobObj;
}

}  // namespace kw
