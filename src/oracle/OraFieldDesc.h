// The record-store class of Oracle record sets (type predicates and value
// sizes of the Oracle data types) and the Oracle field descriptor.
#pragma once

#include <cstdint>

#include "dataaccess/KwFieldDesc.h"

namespace kw {

class TOCIRecordSetClass : public TDataClass {
 public:
  const char* Name() const override { return "TOCIRecordSet"; }
  // LOBs, BFILEs and the blob and memo kinds.
  bool IsBlobDataType(TDataTypeCode t) const override;
  // Objects, REFs, VARRAYs, nested tables, XMLTYPE, ANYDATA.
  bool IsObjectDataType(TDataTypeCode t) const override;
  // Also cursors and the TIMESTAMP, INTERVAL and NUMBER value objects.
  bool IsSharedObjectDataType(TDataTypeCode t) const override;
  bool IsComplexDataType(TDataTypeCode t) const override;
  // A DATE takes its 7 bytes; an unknown Oracle type its length.
  int32_t GetBufferSize(TDataTypeCode t, int32_t length) const override;
  // Types fetched into the side buffer and converted afterwards (64-bit
  // integers, the BCD kinds, SQL time stamps).
  static bool NeedsFetchConversion(TDataTypeCode t);
};

TRecordSetClass OCIRecordSetClass();

class TOCIFieldDesc : public TKwFieldDesc {
 public:
  explicit TOCIFieldDesc(TRecordSetClass recordSetClass = OCIRecordSetClass());

  void SetDataType(TDataTypeCode value) override;
  // Also the national-character flag (sub types 118-122) and whether the
  // sub type is a blob kind.
  void SetSubDataType(uint16_t value) override;

  int32_t FetchOffset = -1;        // place in a row of the fetch side buffer
  int32_t FetchLengthOffset = -1;  // the 16-bit length after a memo's place
  bool NeedsConversion = false;
  bool SubTypeIsBlob = false;
};

}  // namespace kw
