// Metadata provider: the kinds of metadata, their restrictions and result
// columns; the catalogue queries of the real kinds are the server's.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "base/KwNameValueLists.h"
#include "base/KwVariant.h"
#include "memdata/MemData.MemData.h"

namespace kw {

class TKwConnection;
class TKwTransaction;
class TKwRecordSet;

// Builds rows of a store: one record buffer, filled and appended.
class TDataHelper {
 public:
  explicit TDataHelper(TData* data) : data_(data) {}
  ~TDataHelper();
  TDataHelper(const TDataHelper&) = delete;
  TDataHelper& operator=(const TDataHelper&) = delete;
  void InitRecord();
  // Field n is 1-based.
  void FieldValue(int32_t fieldNo, const Variant& value);
  void Append();

 private:
  TData* data_;
  void* recBuf_ = nullptr;
  int32_t recSize_ = 0;
};

// The result store of a metadata request; its fields are the provider's.
class TKwMetaDataStore : public TMemData {
 public:
  TKwMetaDataStore() { FieldsFromSource = false; }
  ~TKwMetaDataStore() override { DestroyStore(); }
};

class TKwMetaData {
 public:
  TKwMetaData();
  virtual ~TKwMetaData();
  TKwMetaData(const TKwMetaData&) = delete;
  TKwMetaData& operator=(const TKwMetaData&) = delete;

  virtual std::unique_ptr<TKwRecordSet> CreateRecordSet() = 0;
  virtual TData* InternalGetMetaData(const std::string& kind, TStrValueStringList& restrictions);
  virtual void CreateMetaDataKindsFields();
  virtual void GetMetaDataKindsList(std::vector<std::string>& list);
  virtual TData* GetMetaDataKinds();
  virtual void CreateRestrictionsFields();
  virtual void GetRestrictionsList(std::vector<std::string>& list, const std::string& kind);
  virtual TData* GetRestrictions(TStrValueStringList& restrictions);
  virtual void CreateTablesFields();
  virtual TData* GetTables(TStrValueStringList& restrictions);
  virtual void CreateColumnsFields();
  virtual TData* GetColumns(TStrValueStringList& restrictions);
  virtual void CreateProceduresFields();
  virtual TData* GetProcedures(TStrValueStringList& restrictions);
  virtual void CreateProcedureParametersFields();
  virtual TData* GetProcedureParameters(TStrValueStringList& restrictions);
  virtual void CreateIndexesFields();
  virtual TData* GetIndexes(TStrValueStringList& restrictions);
  virtual void CreateIndexColumnsFields();
  virtual TData* GetIndexColumns(TStrValueStringList& restrictions);
  virtual void CreateConstraintsFields();
  virtual TData* GetConstraints(TStrValueStringList& restrictions);
  virtual void CreateConstraintColumnsFields();
  virtual TData* GetConstraintColumns(TStrValueStringList& restrictions);
  virtual TData* GetDatabases(TStrValueStringList& restrictions);
  virtual void CreateDatabasesFields();
  virtual TData* GetDataTypes(TStrValueStringList& restrictions);
  virtual TData* GetUsers(TStrValueStringList& restrictions);
  virtual TData* GetRoles(TStrValueStringList& restrictions);
  virtual TData* GetUserDefinedTypes(TStrValueStringList& restrictions);
  virtual TData* GetPackages(TStrValueStringList& restrictions);

  // Closes the store and the query record set, binds the record set and
  // answers the request for the trimmed, lower-cased kind.
  TData* GetMetaData(TKwConnection* connection, TKwTransaction* transaction, const std::string& kind,
                     TStrValueStringList& restrictions);
  TKwRecordSet* RecordSet();
  TKwMetaDataStore* Store() { return &store_; }

  // Adds a field to the result store (before InitFields).
  void AddField(const std::string& name, TDataTypeCode dataType, int32_t length = 0);
  void ResetFields() { store_.Fields->Clear(); }
  void FinishFields() { store_.InitFields(); }
  static std::vector<bool> ParseTypeList(const std::string& value, const std::vector<std::string>& allowed);
  // Appends "column = 'value'" (value normalised and quoted as a string
  // literal) or "column IS NULL", joined with " AND ".
  void AddCondition(std::string& where, const std::string& column, const std::string& value, bool isNullTest);

 protected:
  TKwMetaDataStore store_;
  TDataHelper storeHelper_{&store_};
  std::unique_ptr<TKwRecordSet> recordSet_;
  std::unique_ptr<TDataHelper> recordSetHelper_;
  std::string operator_ = "=";
};

}  // namespace kw
