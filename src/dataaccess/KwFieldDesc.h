// The field descriptor of the framework's record sets: the store's field
// plus the server's description, the chosen mapping and the table of origin.
#pragma once

#include <cstdint>
#include <string>

#include "dataaccess/KwParamDesc.h"
#include "memdata/MemData.FieldDesc.h"

namespace kw {

class TKwMapRule;
struct TOnDemandConverter;
class TKwTableInfo;
class TSQLInfo;

class TKwFieldDesc : public TFieldDesc {
 public:
  explicit TKwFieldDesc(TRecordSetClass recordSetClass);

  virtual int32_t GetMappedLength() const;
  virtual TDataTypeCode GetMappedDataType() const;
  // Asserts that source is a TKwFieldDesc.
  void Assign(const TFieldDesc& source) override;
  virtual void SetReadOnlyByTable(bool readOnly, TKwTableInfo* table);
  // The actual name, quoted when quoteAlways or when it needs quotes;
  // cached per value of quoteAlways.
  virtual std::string GetQuotedActualName(TSQLInfo* sqlInfo, bool quoteAlways);

  // DBType is the base descriptor's.
  int32_t DBLength = 0;
  int32_t DBScale = 0;
  TKwMapRule* MapRule = nullptr;
  int32_t MappedLength = -1;
  int32_t MappedScale = -1;
  bool HasMappedValueLength = false;
  TOnDemandConverter* Converter = nullptr;
  TEncryptionHandler EncryptionHandler;
  int32_t FieldStateBit = -1;
  bool ParamFlag = false;
  TKwTableInfo* TableInfo = nullptr;
  std::string QuotedNames[2];
  bool QuotedNameSet[2] = {false, false};
  std::string OriginColumn;
  bool IsDataField = true;
  bool National = false;
};

}  // namespace kw
