// The server-neutral SQL command: user and final SQL text, parameter
// markers turned into parameter descriptors, statement-type detection and
// batch (array) execution inside an automatic transaction or savepoint.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/KwSqlParser.h"
#include "base/KwVariant.h"
#include "dataaccess/KwParamDesc.h"
#include "dataaccess/KwSQLInfo.h"

namespace kw {

class TKwConnection;
class TKwTransaction;
class TFieldDesc;
class TKwMapRules;

enum TCommandType : uint8_t { ctUnknown, ctStatement, ctCursor };

// The values are written out, so a new type can be added without renumbering the others.
// qtUnparsed is zero and is the state a new command starts in, before detection has run.
enum TParsedSQLType : uint8_t {
  qtUnparsed = 0,
  qtUnknown = 1,
  qtSelect = 2,
  qtCursor = 3,
  qtInsert = 4,
  qtUpdate = 5,
  qtDelete = 6,
  qtInsertReturning = 7,
  qtUpdateReturning = 8,
  qtExecuteBlock = 9,
  qtCreate = 10,
  qtDrop = 11,
  qtCallProc = 12,
  qtSelectProc = 13,
  qtSelectInto = 14,
  qtDeleteReturning = 15,
  qtInsertOnConflict = 16,
  qtUpdateOrInsert = 17,
  qtInsertOnConflictReturning = 18
};

// Values left implicit count up from the one before, so csBound is 4 and csFetchingAll 9, which
// makes the written 3 and 10 agree with their places. An entry slipped in just before csPrepared
// would share the value 3 with it.
enum TCursorState : uint8_t {
  csInactive = 0,
  csOpen,
  csParsed,
  csPrepared = 3,
  csBound,
  csExecuteFetchAll,
  csExecuting,
  csExecuted,
  csFetching,
  csFetchingAll,
  csFetched = 10
};

// One parameter marker of a statement. Positions are 1-based in the text
// the marker was written to (FinalSQL, or the generator's builder).
struct TNvParamInfo {
  std::string Name;
  // A plain pointer: dropping an entry leaves the descriptor it points to alone.
  TParamDesc* Param = nullptr;
  int32_t StartPosition = 0;
  int32_t EndPosition = 0;
  TFieldDesc* Field = nullptr;
  bool Old = false;
  TParamDirection ParamType = pdUnknown;
  std::string* SB = nullptr;
};

class TNvParamsInfo {
 public:
  int32_t Count() const { return static_cast<int32_t>(items_.size()); }
  // A bad index throws std::out_of_range instead of reading past the end; -1 becomes a huge size_t
  // in the cast and is caught the same way.
  TNvParamInfo& Items(int32_t index) { return items_.at(static_cast<size_t>(index)); }
  const TNvParamInfo& Items(int32_t index) const { return items_.at(static_cast<size_t>(index)); }
  void SetItem(int32_t index, const TNvParamInfo& item) { items_.at(static_cast<size_t>(index)) = item; }
  // The reference returned is good until the next Add or Clear, since growth may move the vector's
  // elements.
  TNvParamInfo& Add(TNvParamInfo item) {
    items_.push_back(std::move(item));
    return items_.back();
  }
  void Clear() { items_.clear(); }

 private:
  std::vector<TNvParamInfo> items_;
};

class TKwCommand {
 public:
  TKwCommand();
  virtual ~TKwCommand();
  // The batch savepoint name is made from the command's address, so a command has to stay one
  // object in one place; with copying deleted there is no implicit move either.
  TKwCommand(const TKwCommand&) = delete;
  TKwCommand& operator=(const TKwCommand&) = delete;

  virtual std::unique_ptr<TSQLInfo> CreateSQLInfo();
  virtual void ParamMarkerHook(std::string& builder, TSQLParser& parser, TParamDesc* param);
  virtual bool RejectParamLexeme(int32_t code, int32_t prevCode);
  virtual void CreateBatchCommand();
  virtual std::string GetBatchSQL(int32_t iters, int32_t offset);
  virtual int32_t GetBatchIters(int32_t iters) { return iters; }
  virtual bool NeedBatchTransaction() { return false; }
  virtual bool NeedBatchSavepoint() { return false; }
  virtual void InternalExecuteBatch(int32_t iters, int32_t offset);
  // Class getters.
  virtual TKwTableInfoFactory GetTableInfoClass() const { return &NewKwTableInfo; }
  // TKwConnection::CreateSQLInfo calls this on a throwaway command, together with GetParserClass,
  // so an override must not tie the result to the command's lifetime.
  virtual std::unique_ptr<TSQLInfo> NewSQLInfo(const TSQLParserClass* parserClass) const {
    return std::make_unique<TSQLInfo>(parserClass);
  }
  // Each server command names its lexer class; the base fails an assertion.
  virtual const TSQLParserClass* GetParserClass() const;
  virtual std::unique_ptr<TParamDesc> NewParamDesc() const { return std::make_unique<TParamDesc>(); }
  virtual std::unique_ptr<TKwMapRules> NewMapRules() const;
  virtual void Prepare();
  virtual void Unprepare();
  virtual bool GetPrepared() = 0;
  virtual void Execute() = 0;
  virtual void ExecuteBatch(int32_t iters, int32_t offset);
  virtual void ReleaseResources() {}
  // Stored as a plain pointer and not owned, so the connection has to outlive its use by the
  // command.
  virtual void SetConnection(TKwConnection* value) { Connection = value; }
  virtual void SetTransaction(TKwTransaction*) {}
  virtual void* QueryNil() { return nullptr; }
  virtual TCursorState GetCursorState() = 0;
  virtual void SetCursorState(TCursorState value) = 0;
  virtual void SetSQL(const std::string& value);
  virtual std::string ParseSQL(const std::string& sql, TParamDescs* params, const std::string& renamePrefix);
  // Works on FinalSQL, which must therefore be set first. A subclass that overrides just one of
  // the two overloads hides the other for calls through its own type.
  virtual void DetectSQLType() { DetectSQLType(FinalSQL); }
  virtual void DetectSQLType(const std::string& sql);
  virtual bool IsValidBatchSQL();
  virtual std::string CreateProcCall(const std::string& name, bool needDescribe, bool isQuery) = 0;
  virtual bool QueryBool() { return false; }
  // The limit itself is excluded: code 33 passes, 34 does not.
  virtual bool IsSupportedDataType(TDataTypeCode dataType) const { return dataType < 34; }
  virtual TParamDesc* AddParam();
  virtual void* GetCursor() { return nullptr; }
  virtual void SetCursor(void* value);
  virtual bool SetProp(int32_t prop, const Variant& value);
  virtual bool GetProp(int32_t prop, Variant& value);
  virtual void BreakExec() {}

  TSQLInfo* GetSQLInfo();
  TKwConnection* GetConnection() const { return Connection; }
  void ReParse();
  void AddParamInfo(const std::string& name, TParamDesc* param, int32_t start, int32_t end);
  void ClearParams() { Params.Clear(); }
  // "SAVEPOINT_BU_" and 16 hexadecimal digits of this command's address.
  std::string BatchSavepointName() const;

  std::unique_ptr<TSQLInfo> SQLInfo;
  // Not owned, whereas BatchCommand is: freeing a command frees its batch command but not its
  // batch owner.
  TKwCommand* BatchOwner = nullptr;
  std::unique_ptr<TKwCommand> BatchCommand;
  void* Owner = nullptr;
  TKwConnection* Connection = nullptr;
  std::string FinalSQL;
  std::string UserSQL;
  TParsedSQLType ParsedSQLType = qtUnparsed;
  TCommandType CommandType = ctUnknown;
  TParamDescs Params;
  TNvParamsInfo ParamsInfo;
  bool AutoCommit = false;
  // Empty until assigned, and calling an empty std::function throws, so it has to be tested first.
  std::function<void(bool succeeded)> OnBatchExecuted;
  bool ParamCheck = true;
  bool DisableParamParsing = false;
  bool QuoteNames = false;
  bool TrimFixedChar = false;
  bool NumberAsScaledBCD = false;
  bool NumberAsDecimalBCD = false;
  // The defaults describe one iteration starting at offset zero.
  int32_t BatchIters = 1;
  int32_t BatchOffset = 0;
  int32_t RowsAffected = 0;

 private:
  void ProcessMarker(std::string& builder, TSQLParser& parser, TParamDescs* params, const std::string& renamePrefix,
                     int32_t markerCode, int32_t prevCode, int32_t count, const std::string& sql, size_t& last);
};

}  // namespace kw
