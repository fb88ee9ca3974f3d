// Generation of the statements that write back or re-read a record set's
// rows: INSERT, UPDATE, DELETE, LOCK, the REFRESH forms, and SELECT-based
// statements (table, record count, value selection, empty result).
// Every value becomes a parameter marker; names are quoted when needed.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "dataaccess/KwCommand.h"
#include "dataaccess/KwRecordSet.h"

namespace kw {

// A returned pointer is the one use of this class below, so the forward declaration is enough
// here.
class TKwConnection;

// The values are explicit and fit one byte. A new kind should take an unused number, such as 11,
// so that the existing kinds keep theirs.
enum TStatementType : uint8_t {
  stQuery = 0,
  stInsert = 1,
  stUpdate = 2,
  stDelete = 3,
  stLock = 4,
  stRefresh = 5,
  stCustom = 6,
  stRefreshQuick = 7,
  stRefreshCheckDeleted = 8,
  stBatchUpdate = 9,
  stRecCount = 10
};

// What the generator needs of its caller.
class TSQLGeneratorService {
 public:
  TSQLGeneratorService() = default;
  virtual ~TSQLGeneratorService() = default;
  // Copying is ruled out, so a second generator cannot duplicate the service of the first; it has
  // to get its own from a TSQLGeneratorServiceClass, whose call hands over ownership through a
  // unique_ptr.
  TSQLGeneratorService(const TSQLGeneratorService&) = delete;
  TSQLGeneratorService& operator=(const TSQLGeneratorService&) = delete;

  // Raises a plain exception with the message.
  virtual void RaiseError(const std::string& message);
  // This and the next call have no default, so a concrete service must supply both record buffers.
  virtual void* GetOldRecBuf() = 0;
  virtual void* GetNewRecBuf() = 0;
  // The default answers false for whatever field is passed. A service that can see blob changes
  // must override it, or they go unreported.
  virtual bool IsBlobModified(TFieldDesc*) { return false; }
  // A caller of this or Query2 must be ready for null, which is what a service without an override
  // returns.
  virtual void* Query1() { return nullptr; }
  virtual void* Query2() { return nullptr; }
  virtual std::string QueryText() { return std::string(); }
  // By default no name counts as taken; a service that knows of other parameters has to override
  // this to report a clash.
  virtual bool ParamNameUsed(const std::string&) { return false; }
  virtual std::string GetUserSQL() = 0;
  virtual std::string GetFinalSQL() = 0;
  virtual std::string GetFurtherText() = 0;
};

using TSQLGeneratorServiceClass = std::function<std::unique_ptr<TSQLGeneratorService>()>;

// The interface seen by code that does not depend on a particular SQL dialect. Its Generate
// methods hand back their text through the sql reference, not as a return value.
class TSQLGenerator {
 public:
  // It must be virtual, because a clone is held as a unique_ptr to this base class and is deleted
  // through it.
  virtual ~TSQLGenerator() = default;
  // The caller owns the result.
  virtual std::unique_ptr<TSQLGenerator> CloneGenerator() = 0;
  virtual void GenerateTableSQL(std::string& sql, const std::string& tableName, const std::string& orderFields) = 0;
  virtual void GenerateRecCountSQL(std::string& sql, bool useUserSQL) = 0;
  virtual void GenerateSelectValues(std::string& sql, const std::string& valuesList) = 0;
  virtual void GenerateEmptyTableSQL(std::string& sql, const std::string& tableName) = 0;
  virtual void GenerateEmptyResultSQL(std::string& sql) = 0;
  virtual void GenerateSmartFetchMetaInfoSQL(std::string& sql) = 0;
  virtual void GenerateSmartFetchKeyOnlySQL(std::string& sql) = 0;
  virtual void GenerateSmartFetchDataByKeySQL(std::string& sql) = 0;
};

class TNvSQLGenerator : public TSQLGenerator {
 public:
  // Takes a factory and not a finished service, so that the generator can own a service of its
  // own.
  explicit TNvSQLGenerator(TSQLGeneratorServiceClass serviceClass);
  ~TNvSQLGenerator() override;

  std::unique_ptr<TSQLGenerator> CloneGenerator() override;
  void GenerateTableSQL(std::string& sql, const std::string& tableName, const std::string& orderFields) override;
  void GenerateRecCountSQL(std::string& sql, bool useUserSQL) override;
  void GenerateSelectValues(std::string& sql, const std::string& valuesList) override;
  void GenerateEmptyTableSQL(std::string& sql, const std::string& tableName) override;
  void GenerateEmptyResultSQL(std::string& sql) override;
  // Staged fetching is never enabled: these give the record set's SQL.
  void GenerateSmartFetchMetaInfoSQL(std::string& sql) override;
  void GenerateSmartFetchKeyOnlySQL(std::string& sql) override;
  void GenerateSmartFetchDataByKeySQL(std::string& sql) override;

  virtual void Clear();
  // The short overload below takes just the field and the old flag, while this one is handed the
  // record set and both buffers. A subclass that overrides one overload hides the other for calls
  // through the subclass, unless it adds a using declaration. The same holds for FieldModified.
  virtual bool IsFieldNull(TKwFieldDesc* field, bool old, TKwRecordSet* recordSet, void* oldRecBuf, void* newRecBuf);
  virtual bool IsFieldNull(TKwFieldDesc* field, bool old);
  virtual bool FieldModified(TKwFieldDesc* field, TKwRecordSet* recordSet, void* oldRecBuf, void* newRecBuf);
  virtual bool FieldModified(TKwFieldDesc* field);
  virtual void GetFieldTableName(std::string& name, TKwFieldDesc* field);
  // Turns the text "3" into "_3", the same shape that ParamIndexFromName accepts. An override that
  // changes the shape breaks that match.
  virtual std::string IndexSuffix(const std::string& text) { return "_" + text; }
  // This is the largest int32_t, so in practice names have no limit unless a subclass sets one.
  virtual int32_t MaxParamNameLength() { return 0x7FFFFFFF; }
  virtual char ParamMarkerChar() { return ':'; }
  // Answers from the public UseUnnamedParams flag. An override can fix the answer whatever the
  // flag holds, so ask this method and not the field.
  virtual bool GetUseUnnamedParams() { return UseUnnamedParams; }
  // The default marker is the same for every parameter and ignores paramsInfo, so values are
  // matched to markers by position alone.
  virtual std::string UnnamedParamMarker(TNvParamsInfo&) { return "?"; }
  virtual void GenerateParamName(TNvParamsInfo& paramsInfo, std::string& builder, TKwFieldDesc* field,
                                 TStatementType statementType, TParamDirection direction, int32_t index, bool old,
                                 bool allowDuplicates);
  // Unlike AddFieldToCondition, the methods that add a field to an INSERT, UPDATE or REFRESH
  // receive no builder, so the buffers declared as members below are where their text can gather.
  virtual void AddFieldToInsertSQL(TNvParamsInfo& paramsInfo, TKwFieldDesc* field, int32_t index);
  virtual void AddFieldToUpdateSQL(TNvParamsInfo& paramsInfo, TKwFieldDesc* field, bool modifiedOnly, int32_t index);
  virtual void AddFieldToRefreshSQL(TKwFieldDesc* field);
  virtual void AddFieldToCondition(TNvParamsInfo& paramsInfo, std::string& builder, TKwFieldDesc* field,
                                   TStatementType statementType, int32_t index);
  virtual void GenerateInsertSQL(TNvParamsInfo& paramsInfo, const TKwFieldDescList& keyFields,
                                 const TKwFieldDescList& dataFields, bool modifiedOnly, int32_t index);
  virtual void GenerateUpdateSQL(TNvParamsInfo& paramsInfo, const TKwFieldDescList& keyFields,
                                 const TKwFieldDescList& dataFields, bool modifiedOnly, int32_t index);
  virtual void GenerateDeleteSQL(TNvParamsInfo& paramsInfo, const TKwFieldDescList& keyFields,
                                 const TKwFieldDescList& dataFields, int32_t index);
  virtual void GenerateLockSQL(TNvParamsInfo& paramsInfo, const TKwFieldDescList& keyFields,
                               const TKwFieldDescList& dataFields, int32_t index);
  virtual void GenerateRefreshSelectSQL(const TKwFieldDescList& keyFields, const TKwFieldDescList& dataFields);
  virtual void GenerateRefreshFromSQL();
  virtual void GenerateRefreshSQL(TNvParamsInfo& paramsInfo, const TKwFieldDescList& keyFields,
                                  const TKwFieldDescList& dataFields);
  virtual void GenerateRefreshQuickSQL(TNvParamsInfo& paramsInfo, const TKwFieldDescList& keyFields,
                                       const TKwFieldDescList& dataFields);
  virtual void GenerateRefreshCheckDeletedSQL(const TKwFieldDescList& keyFields, const TKwFieldDescList& dataFields);
  virtual void GenerateConditions(TNvParamsInfo& paramsInfo, std::string& builder, TStatementType statementType,
                                  const TKwFieldDescList& keyFields, const TKwFieldDescList& dataFields,
                                  int32_t index);
  // -1 unless the name is "_" followed by an integer.
  static int32_t ParamIndexFromName(const std::string& name);
  // The default of -1 equals the result ParamIndexFromName gives for a name without an index.
  // Default arguments follow the static type of the call and not the override that runs, so an
  // override should repeat the same default.
  virtual void GenerateSQL(std::string& sql, TNvParamsInfo& paramsInfo, TStatementType statementType,
                           bool modifiedOnly, int32_t index = -1);

  void SetRecordSet(TKwRecordSet* recordSet);
  // The record set is borrowed: the generator holds a plain pointer, which is null until one has
  // been set, and the record set must outlive its use here.
  TKwRecordSet* GetRecordSet() const { return RecordSet; }
  TKwConnection* GetConnection() const;
  TSQLInfo* GetSQLInfo() const;
  const TSQLParserClass& GetParserClass() const;
  bool GetQuoteNames() const;
  std::string GetParamNamePrefix() const { return "P_"; }
  void SetOrderBy(std::string& sql, const std::string& source, const std::string& fields) const;
  std::string AssembleSQL() const;
  // Lends the service, which stays owned by the generator; do not delete the pointer or keep it
  // beyond the generator's life.
  TSQLGeneratorService* Service() const { return service_.get(); }

  // The parts of a statement are kept apart so that two of them, such as a column list and its
  // value list, can grow side by side. They are members, so text from one statement is still there
  // for the next unless it is cleared.
  std::string HeaderSB, FieldsSB, MiddleSB, ValuesSB, ConditionSB, FooterSB;
  bool UseUnnamedParams = true;
  bool RefreshSelectMade = false;

 protected:
  // The field's column name as it goes into SQL; with qualify and a
  // statement over other than one table, prefixed by its table's alias or name.
  std::string FieldSQLName(TKwFieldDesc* field, bool qualify);
  std::string NormalizedTableName(const std::string& name) const;
  bool QualifyRefresh() const;
  void* OldRecBuf();
  void* NewRecBuf();

  // Kept after construction because the service itself cannot be copied, while the factory can
  // make another.
  TSQLGeneratorServiceClass serviceClass_;
  std::unique_ptr<TSQLGeneratorService> service_;
  // This pointer and the two after it are not owned, and they start as null.
  TKwRecordSet* RecordSet = nullptr;
  TKwCommand* Command = nullptr;
  TKwTableInfo* TableInfo = nullptr;
  void* oldRecBuf_ = nullptr;
  void* newRecBuf_ = nullptr;
  // Separate flags are needed because a null buffer pointer alone could not tell "not asked yet"
  // from "asked, and the answer was null".
  bool oldAsked_ = false;
  bool newAsked_ = false;
};

}  // namespace kw
