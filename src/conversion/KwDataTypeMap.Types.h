// The converter call: TConvertInfo, TConvertStatus with its messages, the
// converter and size-function types, the mapping exceptions and the
// process-wide registry of database types.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/KwErrors.h"
#include "base/KwFormatSettings.h"
#include "memdata/MemData.Types.h"

namespace kw {

class TStringHeap;

// ---------------------------------------------------------------- errors

class EDataTypeMappingError : public Exception {
 public:
  EDataTypeMappingError() : Exception("Unexpected data type mapping error") {}
  explicit EDataTypeMappingError(std::string message) : Exception(std::move(message)) {}
};
KW_DECLARE_EXCEPTION(EInvalidMapRuleExpression, EDataTypeMappingError);
KW_DECLARE_EXCEPTION(EUnsupportedDataTypeMapping, EDataTypeMappingError);
KW_DECLARE_EXCEPTION(EInvalidDBTypeMapping, EDataTypeMappingError);
KW_DECLARE_EXCEPTION(EInvalidFieldTypeMapping, EDataTypeMappingError);
KW_DECLARE_EXCEPTION(EDataMappingError, EDataTypeMappingError);

// ---------------------------------------------------------------- statuses

enum TConvertStatus : uint8_t {
  csSuccess = 0,
  csBinaryTruncated = 1,
  csStringTruncated = 2,
  csDataTruncated = 3,
  csFractionTruncated = 4,
  csInvalidBinaryValue = 5,
  csInvalidBlobValue = 6,
  csInvalidDataMapping = 7,
  csInvalidValueScale = 8,
  csValueOverflow = 9,
  csValueOutOfRange = 10,
  csInvalidBooleanValue = 11,
  csInvalidGUIDValue = 12,
  csInvalidIntervalValue = 13,
  csInvalidDateTimeValue = 14,
  csInvalidSQLTimeStampValue = 15,
  csInvalidIntegerValue = 16,
  csInvalidNumericValue = 17,
};

// One "%s" each (filled with the source value as text); csSuccess: empty.
extern const std::array<const char*, 18> ConvertStatusMessages;

inline TConvertStatus MaxConvertStatus(TConvertStatus a, TConvertStatus b) { return a > b ? a : b; }

// The message of a failed conversion of a record-set field: "Field: " +
// name + CR LF + the status message with the value text in its "%s". The
// field name never becomes part of a format.
std::string ConvertErrorMessage(std::string_view fieldName, TConvertStatus status,
                                std::string_view valueText);
// EDataMappingError with that message.
[[noreturn]] void RaiseDataMappingError(std::string_view fieldName, TConvertStatus status,
                                        std::string_view valueText);

// ---------------------------------------------------------------- the call

// Operands and limits of one conversion. Date and time kinds are seen in
// their external forms: dtDate int32 day number, dtTime int32 ms of the
// day, dtDateTime double ms since day 0. Heap-held and object kinds pass
// the address of the cell that holds the buffer or object.
struct TConvertInfo {
  TStringHeap* StringHeap = nullptr;
  const void* Source = nullptr;
  int32_t SourceOffset = 0;
  int32_t SourceLen = 0;
  int32_t SourceScale = 0;
  void* Dest = nullptr;
  int32_t DestOffset = 0;
  int32_t DestLen = 0;
  int32_t DestScale = 0;
  bool IgnoreConvertErrors = false;
  std::string Format;
  const TFormatSettings* FormatSettings = nullptr;
};

// A converter: code plus the pair it was made for (a converter of a family
// serves every pair of its source kind). Two values are the same converter
// when code and pair agree.
struct TConvertProcedure {
  using Code = TConvertStatus (*)(TConvertInfo& info, TDataTypeCode source, TDataTypeCode dest);
  Code code = nullptr;
  TDataTypeCode source = 0;
  TDataTypeCode dest = 0;

  TConvertStatus operator()(TConvertInfo& info) const { return code(info, source, dest); }
  explicit operator bool() const { return code != nullptr; }
  friend bool operator==(const TConvertProcedure&, const TConvertProcedure&) = default;
};

// Destination length or scale from a source length or scale.
using TCalcSizeFunc = int32_t (*)(int32_t value);

struct TSizeConverters {
  static int32_t SameSize(int32_t v) { return v; }
  static int32_t DoubleSize(int32_t v) { return static_cast<int32_t>(static_cast<uint32_t>(v) * 2u); }
  static int32_t HalfSize(int32_t v) { return static_cast<int32_t>(static_cast<uint32_t>(v) >> 1); }
  static int32_t ZeroSize(int32_t) { return 0; }
  static int32_t Size20(int32_t) { return 20; }
  static int32_t Size32(int32_t) { return 32; }
  static int32_t GuidSize(int32_t) { return 38; }
};

// ---------------------------------------------------------------- registry

class TDBTypeInfo {
 public:
  TDBTypeInfo(uint16_t dbType, std::string name, bool hasLength, bool hasScale)
      : DBType(dbType), Name(std::move(name)), HasLength(hasLength), HasScale(hasScale) {}
  uint16_t GetDBProvider() const { return static_cast<uint16_t>(DBType / 100 * 100); }

  const uint16_t DBType;
  const std::string Name;
  const bool HasLength;
  const bool HasScale;
};

class TDBTypeInfos {
 public:
  int Count() const { return static_cast<int>(items_.size()); }
  TDBTypeInfo* Items(int index) const;
  // Appends unless the id is registered already (the first one stays).
  void Add(uint16_t dbType, std::string name, bool hasLength, bool hasScale);
  void Delete(int index);
  void Clear() { items_.clear(); }
  TDBTypeInfo* FindTypeInfo(uint16_t dbType) const;
  // Name compared upper-cased and trimmed; provider 0 searches all.
  TDBTypeInfo* FindTypeInfoByName(std::string_view name, uint16_t provider) const;
  // The first problem of a rule's database-type part, or nullptr.
  std::unique_ptr<EInvalidDBTypeMapping> CheckDBTypeMapping(uint16_t dbType, int32_t lengthMin,
                                                            int32_t lengthMax, int32_t scaleMin,
                                                            int32_t scaleMax, bool noFieldName) const;

 private:
  std::vector<std::unique_ptr<TDBTypeInfo>> items_;
};

// ---------------------------------------------------------------- unit state

// Start-up of the mapping unit: the registry, the parsers' own format
// settings (copied from the defaults) and the time-stamp services of the
// record store. Runs once; later calls do nothing.
void InitializeDataTypeMap();
// Shutdown: frees the registry and uninstalls the services.
void FinalizeDataTypeMap();

// The process-wide registry (the unit is started when needed).
TDBTypeInfos& DBTypeInfos();
// The parsers' format-settings record (changed by every parse with a format).
TFormatSettings& DataTypeMapFormatSettings();

}  // namespace kw
