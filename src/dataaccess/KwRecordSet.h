// The server-neutral record set: an in-memory store filled block by block
// by running a command, with key fields, an updating table and data-type
// mapping of its fields.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "conversion/KwDataTypeMap.Types.h"
#include "dataaccess/KwCommand.h"
#include "dataaccess/KwFieldDesc.h"
#include "dataaccess/KwSQLInfo.h"
#include "memdata/MemData.MemData.h"

namespace kw {

class TKwConnection;
class TKwTransaction;
class TKwMapRules;
class TKwMapRule;
struct TOnDemandConverter;
struct TFetchConverter;

enum TFieldOrigins : uint8_t { foNone, foField, foTableAndField, foTableAliasAndField };
enum TSmartFetchState : uint8_t { sfNone, sfMetaInfo, sfKeyOnly, sfDataByKey };

using TKwFieldDescList = std::vector<TKwFieldDesc*>;

// The record-store class of the framework's record sets.
TRecordSetClass KwRecordSetClass();

class TKwRecordSet : public TMemData {
 public:
  TKwRecordSet();
  ~TKwRecordSet() override;

  TRecordSetClass GetRecordSetClass() const override { return KwRecordSetClass(); }
  std::unique_ptr<TFieldDesc> NewFieldDesc() const override;

  // ---- own virtual operations
  // The command of the server's command class (made on first use).
  virtual std::unique_ptr<TKwCommand> CreateCommand() = 0;
  virtual void SetCommand(TKwCommand* value);
  virtual bool IsKeyFieldsForAll() { return false; }
  virtual bool IncludeIdentityField() { return false; }
  virtual void DetectKeyFieldNames(TKwFieldDescList& fields, bool forAll);
  virtual void GetDataFieldDescs(TKwFieldDescList& fields, bool forAll);
  virtual int32_t FindTableIndex(const std::string&) { return -1; }
  virtual bool IsCursorCommand();
  virtual void AllocFetchBuffer() {}
  virtual void FreeFetchBuffer();
  virtual void AfterBlockFetched(PBlockHeader, bool) {}
  // One block: True when rows were added (through AddFetchedBlock).
  virtual bool FetchBlock(bool fetchBack);
  virtual void InitFetchBlock(PBlockHeader) {}
  // Whether the items of a block past its fetched rows may hold values
  // that must be freed (as InitFetchBlock left them).
  virtual bool ItemsPastRowsHoldValues() const { return true; }
  virtual bool CanReuseFetchBlock() { return false; }
  virtual void AfterFetchRows(PBlockHeader block, int32_t count, bool fetchBack);
  virtual void DoBeforeFetch(bool& cancel);
  virtual void DoAfterFetch();
  virtual bool NeedDescribeFields() { return Fields->Count() == 0; }
  virtual bool UnprepareAfterFetchAll() { return false; }
  virtual void InternalUnprepareAll();
  virtual void ExecCommand(int32_t iters = 1, int32_t offset = 0);
  virtual void FindIdentityField() {}
  // Executes, describes the fields when needed and fetches the first rows.
  virtual void ExecuteAndFetch(bool reexecute);
  virtual void FetchAll();
  virtual bool IsCursorCommand2() { return IsCursorCommand(); }
  virtual void SetConnection(TKwConnection* value);
  virtual void SetTransaction(TKwTransaction* value);
  virtual void SetSQL(const std::string& value);
  virtual bool SetProp(int32_t prop, const Variant& value);
  virtual bool GetProp(int32_t prop, Variant& value);
  virtual TOnDemandConverter* FindMapRuleForField(TKwFieldDesc* field, TKwMapRule*& rule);
  virtual TOnDemandConverter* FindMapRule(const std::string& name, TDataTypeCode dataType, uint16_t dbType,
                                          int32_t dbLength, int32_t dbScale, TKwMapRule*& rule);
  virtual bool IsSmartFetchActive() override { return false; }
  virtual bool IsEncryptableDataType(TDataTypeCode) { return false; }
  virtual TDataTypeCode GetEncryptedDataType(TDataTypeCode dataType) { return dataType; }

  // ---- overrides of the store
  void SetTrimFixedChar(bool value) override;
  void InitRecordSize() override;
  void Prepare() override;
  void Unprepare() override;
  void Reopen() override;
  bool NeedAddCR() override;
  void CreateFieldDescs() override;
  void* GetValueBuffer(TFieldDesc* field, void* value) override;
  bool GetChanged(TFieldDesc* field, void* recBuf) override;
  void SetChanged(TFieldDesc* field, void* recBuf, bool value) override;
  void InitRecord(void* recBuf) override;
  void GetNextRecord(void* recBuf) override;
  // GetNextRecord(nullptr) for the common step of a walk: the item after
  // the current one is in the list, not yet checked, and nothing filters;
  // it becomes the current item and is returned. nullptr (nothing changed)
  // when GetNextRecord must decide.
  PItemHeader StepToListedNext();
  void GetPriorRecord(void* recBuf) override;
  void DeleteRecord() override;
  void Refilter() override;
  void CheckIndexFieldNames() override;
  void InitSortColumn(TSortColumn& column) override;
  bool Fetch(bool fetchBack) override;
  void SortItems() override;
  // The text of a value that a conversion refused, for its error message.
  virtual std::string ValueTextForError(TFieldDesc* field, TDataTypeCode dataType, const void* value,
                                        int32_t length);

  // ---- own operations
  TKwCommand* GetCommand();
  std::unique_ptr<TKwCommand> DetachCommand();
  TKwMapRules* GetMapRules();
  TKwTablesInfo* GetTablesInfo();
  // The fetch conversion of the rule that applies to a column (its fetch
  // type becomes the field's data type), or null.
  const TFetchConverter* GetFieldConverter(const std::string& fieldName, uint16_t dbType, int32_t dbLength,
                                           int32_t dbScale);
  // The changed-field bit of a field in a record.
  void SetFieldStateBit(TFieldDesc* field, void* recBuf, bool value) { SetChanged(field, recBuf, value); }
  // Fields of the current smart-fetch stage: the normal describe.
  void CreateSmartFetchFields() { InternalCreateFieldDescs(); }

  // Mapped values. Converter reads and writes through the field's rule;
  // a refused conversion raises EDataMappingError naming the field.
  void GetMappedDataToExternal(TKwFieldDesc* field, void* recBuf, void* dest, int32_t& valueLen);
  void PutMappedDataFromExternal(TKwFieldDesc* field, void* recBuf, const void* source, int32_t sourceLen);
  // The field's value as a variant in its mapped type (Null when NULL).
  void GetMappedFieldValue(TFieldDesc* field, void* recBuf, Variant& value);
  // For dtDate, dtTime, dtDateTime a new buffer in the external form
  // (filled from value when read); value itself for other types.
  void* PrepareDateTimeBuffer(void* value, TDataTypeCode dataType, bool read);
  void StoreDateTimeBuffer(void* buffer, void* dest, TDataTypeCode dataType);

  // Fetch.
  void AddFetchedBlock(PBlockHeader block, int32_t count, bool fetchBack);
  void FreeBlockComplexFields(PBlockHeader block);

  // Key fields and the updating table.
  void ResolveUpdatingTable();
  TKwTableInfo* GetUpdatingTableInfo();
  void GetKeyFieldDescs(TKwFieldDescList& fields, bool forAll);
  void GetDataFieldsCached(TKwFieldDescList& fields, bool forAll);
  void GetKeyAndDataFields(TKwFieldDescList& keyFields, TKwFieldDescList& dataFields, bool forAll);
  void FieldNamesToFields(TKwFieldDescList& fields, const std::string& names, bool raiseIfMissing);

  // ---- state
  bool UniDirectional = false;
  int32_t FetchRows = 25;
  bool FetchAllOption = false;  // prFetchAll
  // Columns are described when the record set opens, after its command ran
  // with its parameters (so that the server types a select list from the
  // binds), not when it is prepared.
  bool DescribeAtOpen = false;
  bool LockFetchAll = false;
  bool AllFetched = false;
  bool Option14 = true, Option15 = true, Option37 = false, Option38 = false;
  TFieldOrigins FieldOrigins = foNone;
  bool Option30 = false, Option81 = false, Option82 = false;
  std::string KeyFields;
  std::string UpdatingTable;
  void* FetchBuffer = nullptr;
  int32_t FetchBufferSize = 0;
  bool FetchCanceled = false;
  int32_t RowsFetched = 0;
  bool TrackChangedFields = false;
  int32_t ChangedFieldsOffset = 0;
  TConvertInfo ConvertInfo;
  std::string EncryptedFieldsText;  // prEncryptedFields
  std::string SmartFetchText;       // prSmartFetchText
  bool SmartFetchSwitch = true;     // prSmartFetch
  TSmartFetchState SmartFetchState = sfNone;
  bool UpdatingTableAdded = false;
  int32_t UpdatingTableIndex = 0;
  TKwFieldDesc* IdentityField = nullptr;
  bool IdentityNotKey = false;
  // The key column names of a table, ";"-separated (no default source).
  std::function<std::string(const std::string& tableName)> OnGetKeyFieldNames;
  std::function<void(TKwRecordSet* sender, bool succeeded)> OnAfterExecute;
  std::function<void(bool& cancel)> OnBeforeFetch;
  std::function<void()> OnAfterFetch;

 protected:
  void InternalOpen() override { InternalOpenEx(false); }
  virtual void InternalOpenEx(bool reexecute);
  void InternalClose() override;
  void ClearKeyCaches();
  void ClearAllCaches();

 private:
  void EnsureCommand();
  void MappingPass();
  void GetDataToExternalAt(TKwFieldDesc* field, void* place, int32_t storedLen, void* dest, int32_t& valueLen);

  std::unique_ptr<TKwCommand> command_;
  std::unique_ptr<TKwTablesInfo> tablesInfo_;
  std::unique_ptr<TKwMapRules> mapRules_;
  bool creatingCommand_ = false;
  TKwFieldDescList keyCache_[2];
  bool keyCacheValid_[2] = {false, false};
  TKwFieldDescList dataCache_[2];
  bool dataCacheValid_[2] = {false, false};
};

}  // namespace kw
