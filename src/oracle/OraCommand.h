// The Oracle command: prepare, bind, execute, define and fetch of one SQL
// statement or PL/SQL block in either call style, procedure calls, implicit
// results and the command options.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "dataaccess/KwCommand.h"
#include "oracle/OraConnection.h"
#include "oracle/OraCursor.h"
#include "oracle/OraParamDesc.h"
#include "oracle/client/OraCallSignatures.h"
#include "oracle/client/OraPackedValueOwner.h"

namespace kw {

class TFieldDesc;

// SQL function codes the command tells statements apart by.
enum TSQLFunctionCode : uint16_t {
  fcUnknown = 0,
  fcInsert = 3,
  fcSelect = 4,
  fcUpdate = 5,
  fcDelete = 9,
  fcNoBind = 27,  // statement types 14 and 15: executed without binding
  fcPlsql = 34,
};

// What DefineField needs of a column (the record set's field descriptor
// supplies it).
struct TOraColumnDefine {
  TDataTypeCode DataType = 0;
  uint16_t SubDataType = 0;
  uint16_t Length = 0;  // characters for strings, bytes for bytes
  int32_t Size = 0;     // bytes of the value in the record
  uint32_t Position = 0;  // 1-based select-list position
  bool National = false;
  const void* ObjectTypeDescriptor = nullptr;
  // Direct mode: the value goes into the define's own store and the
  // buffer's place (8 bytes) gets its address (kAttrPackedValues); with
  // an owner, into the owner's room (kAttrPackedOwner).
  bool Packed = false;
  const TPackedValueOwner* Owner = nullptr;
  void* DefineHandle = nullptr;  // written by the define
};

class TOCICommand : public TKwCommand {
 public:
  TOCICommand();
  ~TOCICommand() override;

  // ---- framework operations
  void CreateBatchCommand() override {}
  bool NeedBatchSavepoint() override { return AutoCommit; }
  void InternalExecuteBatch(int32_t iters, int32_t offset) override;
  const TSQLParserClass* GetParserClass() const override;
  std::unique_ptr<TSQLInfo> NewSQLInfo(const TSQLParserClass* parserClass) const override;
  std::unique_ptr<TParamDesc> NewParamDesc() const override { return std::make_unique<TOraParamDesc>(); }
  std::unique_ptr<TKwMapRules> NewMapRules() const override;
  void Prepare() override;
  void Unprepare() override;
  bool GetPrepared() override { return GetCursorState() > csParsed; }
  void Execute() override;
  void ReleaseResources() override;
  void SetConnection(TKwConnection* value) override;
  TCursorState GetCursorState() override { return Cursor->State; }
  void SetCursorState(TCursorState value) override { Cursor->State = value; }
  std::string ParseSQL(const std::string& sql, TParamDescs* params, const std::string& renamePrefix) override;
  void DetectSQLType() override;
  bool IsValidBatchSQL() override { return true; }
  std::string CreateProcCall(const std::string& name, bool needDescribe, bool isQuery) override;
  bool IsSupportedDataType(TDataTypeCode dataType) const override;
  TParamDesc* AddParam() override;
  void* GetCursor() override { return Cursor; }
  void SetCursor(void* value) override;
  bool SetProp(int32_t prop, const Variant& value) override;
  bool GetProp(int32_t prop, Variant& value) override;
  void BreakExec() override;

  [[noreturn]] virtual void RaiseError(const std::string& message);

  // ---- checks and the service context
  void CheckSession();
  void CheckCursorOpen();
  void CheckStyle(uint8_t style);
  void Check(sword status);
  void TakeSvcCtx();
  void ReleaseSvcCtx();
  TOCI8API* OCI8() const { return SvcCtx ? SvcCtx->OCI8() : nullptr; }
  TOCI7API* OCI7() const { return SvcCtx ? SvcCtx->OCI7() : nullptr; }
  void* ErrorHandle() const { return SvcCtx ? SvcCtx->ErrorHandle() : nullptr; }
  TOCIConnection* GetOCIConnection() const { return OCIConnection; }
  bool IsDirect() const;
  uint16_t ClientVersionNumber() const;
  uint16_t ServerVersionNumber() const;

  // ---- execution
  sword InternalExecute(ub4 mode, ub4 iterations);
  void ExecuteStatement();
  void BindParams();
  void BindParam(TOraParamDesc* param);
  void CloseStatement();
  bool IsOwnCursor() const { return Cursor == OwnCursor; }
  bool CursorCanFetch() const;
  TOraParamDesc* GetParam(int32_t index) const { return static_cast<TOraParamDesc*>(Params.Items(index)); }
  std::string ReadLastRowId();
  // Whether BindParam binds the parameter at all.
  bool ParamNeedsBind(TOraParamDesc* param) const;
  bool PositionalParamsInCall() const { return !NamedNotation; }

  // ---- pieces and dynamic binds
  sword GetPieceInfo(void*& handle, ub1& piece, ub1& direction);
  void SetPieceInfo(void* handle, ub4 handleType, ub1 piece, void* buffer, ub4& length);
  static sb4 BindInCallback(void* context, void* bind, ub4 iteration, ub4 index, void** buffer, ub4* length,
                            ub1* piece, void** indicator);
  static sb4 BindOutCallback(void* context, void* bind, ub4 iteration, ub4 index, void** buffer, ub4** length,
                             ub1* piece, void** indicator, ub2** returnCode);

  // ---- type codes
  TDataTypeCode OraTypeToDataType(uint16_t dbType) const;
  TDataTypeCode GetFieldDataType(uint16_t dbType, int32_t length, int32_t scale, TDataTypeCode objectType,
                                 bool longStrings);
  ub2 GetOCIType(TDataTypeCode dataType, uint16_t subDataType, bool forDefine);
  int32_t NumberLimit(TNumberLimit limit) const;
  // The data type of a NUMBER of the precision and scale by the options.
  TDataTypeCode NumberDataType(int32_t precision, int32_t scale) const;

  // ---- define and fetch
  void DefineField(TOraColumnDefine& column, void* buffer, sb2* indicator, ub2* length, ub4 valueStride,
                   ub4 indicatorStride, ub4 lengthStride);
  void DefinePiecewiseOCI7(TOraColumnDefine& column, void* context, sb2* indicator);
  void DefineDynamic(TOraColumnDefine& column, void* context, OCICallbackDefine callback, ub2 charsetId);
  uint32_t Fetch(uint32_t rows, ub2 orientation, sb4 offset);
  sword FetchPiece(ub2 orientation, sb4 offset);
  void FinishFetch();
  bool LobPrefetchUsable(bool national, bool utf16Clob) const;

  // ---- procedures
  void DescribeProc(const std::string& name, int32_t overload);

  // ---- SQL text
  // Line ends outside literals become LF; offset (0-based in the result,
  // -1 for none) is mapped back to the source.
  static std::string NormalizeSQL(const std::string& source, int32_t& offset);
  void CollectImplicitResults();
  void FreeImplicitResults();

  // ---- state (design names)
  TOCISvcCtx* SvcCtx = nullptr;
  uint8_t CallStyle = 0;
  int32_t Timeout = 0;
  TOraCursor* OwnCursor = nullptr;
  TOraCursor* Cursor = nullptr;
  std::vector<TOraCursor*> ImplicitResults;
  uint16_t SQLFunctionCode = fcUnknown;
  uint16_t PreparedFunctionCode = fcUnknown;
  uint32_t RowsProcessed = 0;
  uint32_t RowsFetched = 0;
  uint16_t ParseErrorOffset = 0;
  bool FieldsAsString = false;
  bool CacheLobs = true;
  bool ReadRowId = false;
  std::string LastRowId;
  bool RawAsString = true;
  bool NumberAsString = false;
  bool PlainNumberTypes = false;
  bool NamedNotation = false;
  TNumberLimits NumberLimits{};
  bool UnprepareAfterExecute = false;
  bool TemporaryLobUpdate = false;
  int32_t LobPrefetchSize = 0;
  bool StatementCache = false;
  bool BindUnassigned = true;
  bool KeepPrepared = false;
  bool Executing = false;
  TOCIConnection* OCIConnection = nullptr;

 private:
  void PrepareOCI7();
  void ParseOCI7();
  void PrepareOCI8();
  void PrepareText(const std::string& text);
  void BindParamOCI7(TOraParamDesc* param, void* buffer, sb4 size, ub2 type, sb2* indicator, ub2* lengths,
                     ub4 stride);
  void RunPiecewise(sword& status);
  void TakeOutputValues();
  void LobsBeforeExecute();
  void LobsAfterExecute();
  void WriteLobParams(TOraParamDesc* param, bool beforeExecute);
  // Object values: instances made for the service context and their LOB
  // attributes written before the bind, the bind's object call, and after
  // execution the outputs read back and the client's spare instances freed.
  void PrepareObjectParam(TOraParamDesc* param);
  void BindObjectParam(TOraParamDesc* param, void* bind);
  void ObjectsAfterExecute(TOraParamDesc* param);
  // failed: the execution raised, and the temporary LOBs written for the
  // values are freed as well.
  void ReleaseObjectScratch(bool failed) noexcept;
  void* NullBuffer();
  TOraParamDesc* ParamByBindHandle(void* bind) const;
  void ExecuteBody();

  std::unique_ptr<void*> nullBuffer_;
  // An execution bound object values (their spare instances to free).
  bool objectBinds_ = false;

  // The last text parsed into an empty parameter list, with what the parse
  // gave: running the same text again re-creates its parameters without
  // scanning it again.
  struct TParseCache {
    bool Valid = false;
    std::string Text;
    std::string Result;
    std::vector<std::string> Names;
    TParsedSQLType Type = qtUnparsed;
  };
  TParseCache parseCache_;
};

}  // namespace kw
