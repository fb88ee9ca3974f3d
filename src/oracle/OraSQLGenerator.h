// Oracle SQL generation: the Oracle form of the framework's statement
// generator, and the detector that finds the column type each parameter of
// an INSERT or UPDATE is written to.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "dataaccess/NvSQLGenerator.h"

namespace kw {

// Table and record-count statements, LOB columns written as EMPTY_BLOB() /
// EMPTY_CLOB() and returned into parameters, ":" parameters of at most 30
// characters, SELECT ... FOR UPDATE NOWAIT as the lock statement.
class TCustomOraSQLGenerator : public TNvSQLGenerator {
 public:
  explicit TCustomOraSQLGenerator(TSQLGeneratorServiceClass serviceClass);

  std::unique_ptr<TSQLGenerator> CloneGenerator() override;
  void GenerateTableSQL(std::string& sql, const std::string& tableName, const std::string& orderFields) override;
  void GenerateRecCountSQL(std::string& sql, bool useUserSQL) override;
  void GenerateSelectValues(std::string& sql, const std::string& valuesList) override;
  void GenerateEmptyTableSQL(std::string& sql, const std::string& tableName) override;
  void GenerateEmptyResultSQL(std::string& sql) override;

  // Refresh aliases in double quotes: an unquoted name may not begin "_".
  std::string IndexSuffix(const std::string& text) override { return "\"_" + text + "\""; }
  int32_t MaxParamNameLength() override { return 30; }
  bool GetUseUnnamedParams() override { return false; }
  void GenerateParamName(TNvParamsInfo& paramsInfo, std::string& builder, TKwFieldDesc* field,
                         TStatementType statementType, TParamDirection direction, int32_t index, bool old,
                         bool allowDuplicates) override;
  void AddFieldToInsertSQL(TNvParamsInfo& paramsInfo, TKwFieldDesc* field, int32_t index) override;
  void AddFieldToUpdateSQL(TNvParamsInfo& paramsInfo, TKwFieldDesc* field, bool modifiedOnly, int32_t index) override;
  void GenerateInsertSQL(TNvParamsInfo& paramsInfo, const TKwFieldDescList& keyFields,
                         const TKwFieldDescList& dataFields, bool modifiedOnly, int32_t index) override;
  void GenerateUpdateSQL(TNvParamsInfo& paramsInfo, const TKwFieldDescList& keyFields,
                         const TKwFieldDescList& dataFields, bool modifiedOnly, int32_t index) override;
  void GenerateLockSQL(TNvParamsInfo& paramsInfo, const TKwFieldDescList& keyFields,
                       const TKwFieldDescList& dataFields, int32_t index) override;

 protected:
  // The key fields of a table as the service finds them; none here.
  virtual std::string DetectKeyFields(const std::string& tableName);

 private:
  // LOB values are written by EMPTY_*() and RETURNING unless the command
  // binds LOB columns as ordinary parameters (its prTemporaryLobUpdate).
  bool LobsAsParameters() const;
  static bool IsLobField(const TKwFieldDesc* field);
  void AddReturning(TNvParamsInfo& paramsInfo, const TKwFieldDescList& lobs, TStatementType statementType,
                    int32_t index);
};

// The column each parameter of an INSERT or UPDATE goes to.
struct TOraParamInfo {
  std::string FieldName;  // empty when not known
  std::string ParamName;  // without ":"; empty when the value is no parameter
  TDataTypeCode DataType = 0;
  uint16_t SubDataType = 0;
};

class TOraParamDataTypeDetector {
 public:
  ~TOraParamDataTypeDetector() { Reset(); }

  // For an INSERT or UPDATE: the first time after Reset the statement is
  // parsed and a query on its table described; a parameter written to a
  // string, LOB or national column takes that column's data type and sub
  // type. Nothing changes otherwise (also when the describe fails).
  void DetectParamDataType(TKwCommand& command, const std::string& paramName, TDataTypeCode& dataType,
                           uint16_t& subDataType);
  void Reset() { infos_.reset(); }

 private:
  void Build(TKwCommand& command);

  std::unique_ptr<std::vector<TOraParamInfo>> infos_;
};

}  // namespace kw
