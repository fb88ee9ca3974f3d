// The Oracle command: construction, preparing, the execution road with its
// status handling, the cursor state, row counts and releasing.
#include "oracle/OraCommand.h"

#include <cstring>
#include <mutex>

#include "base/KwFormat.h"
#include "conversion/KwDataTypeMap.Rules.h"
#include "dataaccess/KwAccessConsts.h"
#include "dataaccess/KwTransaction.h"
#include "oracle/OraDataTypeMap.h"
#include "oracle/OraHelpers.h"
#include "oracle/OraMessages.h"
#include "oracle/OraParser.h"
#include "oracle/client/OraOCITypes.h"
#include "oracle/OraPropCodes.h"
#include "oracle/OraUnit.h"
#include "oracle/client/OraText.h"

namespace kw {

namespace {

// The connection's lock around one client call (when its thread safety is
// on).
class TConnectionLock {
 public:
  explicit TConnectionLock(TOCIConnection* connection) : connection_(connection) { connection_->Lock(); }
  ~TConnectionLock() { connection_->Unlock(); }
  TConnectionLock(const TConnectionLock&) = delete;
  TConnectionLock& operator=(const TConnectionLock&) = delete;

 private:
  TOCIConnection* connection_;
};

// Statement types the client interface reports for statements that take no
// parameters (the names header has no names for them).
constexpr ub2 kStmtTypeNoBindFirst = 14;
constexpr ub2 kStmtTypeNoBindLast = 15;

uint16_t FunctionCodeOfStatementType(ub2 type) {
  switch (type) {
    case OCI_STMT_SELECT: return fcSelect;
    case OCI_STMT_UPDATE: return fcUpdate;
    case OCI_STMT_DELETE: return fcDelete;
    case OCI_STMT_INSERT: return fcInsert;
    case OCI_STMT_BEGIN:
    case OCI_STMT_DECLARE: return fcPlsql;
    case kStmtTypeNoBindFirst:
    case kStmtTypeNoBindLast: return fcNoBind;
    default: return fcUnknown;
  }
}

// The parse-error offset attribute of 8.0 clients.
constexpr ub4 kOCI80ParseErrorOffset = 128;

}  // namespace

TOCICommand::TOCICommand() {
  CallStyle = kCallStyleNone;
  OwnCursor = new TOraCursor();
  Cursor = OwnCursor;
  AutoCommit = true;
  CacheLobs = true;
  BindUnassigned = true;
  NumberLimits = {-1, -1, -1, -1, -1, 0, -1, 0};
  RawAsString = true;
}

TOCICommand::~TOCICommand() {
  try {
    if (GetCursorState() != csInactive) ReleaseResources();
  } catch (...) {
  }
  FreeImplicitResults();
  Params.Clear();
  KW_ASSERT(Cursor != nullptr, kOraClassesUnit);
  if (Cursor != OwnCursor) Cursor->Release();
  OwnCursor->Release();
  ReleaseSvcCtx();
}

[[noreturn]] void TOCICommand::RaiseError(const std::string& message) { throw Exception(message); }

const TSQLParserClass* TOCICommand::GetParserClass() const { return &OraParserClass(); }

std::unique_ptr<TSQLInfo> TOCICommand::NewSQLInfo(const TSQLParserClass*) const { return NewOraSQLInfo(); }

std::unique_ptr<TKwMapRules> TOCICommand::NewMapRules() const { return std::make_unique<TOraMapRules>(); }

bool TOCICommand::IsSupportedDataType(TDataTypeCode dataType) const {
  if ((dataType >= dtOraBlobObj && dataType <= dtOraWideClobObj) ||
      (dataType >= dtOraTimeStampObj && dataType <= dtOraNClobObj))
    return true;
  return TKwCommand::IsSupportedDataType(dataType);
}

TParamDesc* TOCICommand::AddParam() {
  TParamDesc* p = TKwCommand::AddParam();
  static_cast<TOraParamDesc*>(p)->OCICommand = this;
  return p;
}

void TOCICommand::SetConnection(TKwConnection* value) {
  if (value == Connection) return;
  if (GetCursorState() != csInactive) ReleaseResources();
  TKwCommand::SetConnection(value);
  OCIConnection = dynamic_cast<TOCIConnection*>(value);
}

bool TOCICommand::IsDirect() const {
  if (SvcCtx) return SvcCtx->Home()->IsDirect();
  return OCIConnection && OCIConnection->IsDirect();
}

uint16_t TOCICommand::ClientVersionNumber() const {
  if (SvcCtx) return SvcCtx->Home()->OCIVersion;
  return OCIConnection ? OCIConnection->ClientVersionNumber() : 0;
}

uint16_t TOCICommand::ServerVersionNumber() const {
  return OCIConnection ? OCIConnection->GetServerVersionNumber() : 0;
}

// ---------------------------------------------------------------- checks

void TOCICommand::CheckSession() {
  if (!OCIConnection) RaiseError(SSessionNotDefined);
  if (!OCIConnection->Connected) RaiseError(SSessionNotConnected);
}

void TOCICommand::CheckCursorOpen() {
  if (GetCursorState() == csInactive) RaiseError(SCursorMustBeOpened);
}

void TOCICommand::CheckStyle(uint8_t style) {
  if (CallStyle != kCallStyleOCI73 && CallStyle != kCallStyleOCI80) RaiseError(SOCINotInitialized);
  if (CallStyle != style) RaiseError(style == kCallStyleOCI73 ? SNeedOCI73 : SNeedOCI80);
}

void TOCICommand::Check(sword status) {
  if (status == OCI_SUCCESS) return;
  OCIConnection->OCIErrorHandler(CallStyle, status, true, Owner);
}

void TOCICommand::TakeSvcCtx() {
  TOCISvcCtx* s = OCIConnection ? OCIConnection->GetSvcCtx() : nullptr;
  if (s == SvcCtx) return;
  if (s) s->AddRef();
  ReleaseSvcCtx();
  SvcCtx = s;
}

void TOCICommand::ReleaseSvcCtx() {
  if (!SvcCtx) return;
  TOCISvcCtx* s = SvcCtx;
  SvcCtx = nullptr;
  s->Release();
}

// ---------------------------------------------------------------- prepare

void TOCICommand::Prepare() {
  CheckSession();
  if (GetCursorState() != csInactive) return;
  TakeSvcCtx();
  CallStyle = OCIConnection->StatementCallStyle;
  Cursor->Init(SvcCtx, CallStyle);
  RowsProcessed = 0;
  ParseErrorOffset = 0;
  try {
    // A client without a statement cache prepares plainly (Direct mode
    // refuses the cache at the prepare).
    const bool cached =
        OCIConnection->StatementCache && StatementCache && (IsDirect() || OCIConnection->StatementCacheUsable());
    Cursor->AllocCursor(cached ? smCached : smUnknown);
    if (CallStyle == kCallStyleOCI73)
      PrepareOCI7();
    else if (CallStyle == kCallStyleOCI80)
      PrepareOCI8();
    else
      RaiseError(SOCINotInitialized);
  } catch (...) {
    // The statement goes, and with it the cursor's hold on the session.
    try {
      Cursor->FreeCursor();
    } catch (...) {
    }
    SetCursorState(csInactive);
    ReleaseSvcCtx();
    throw;
  }
  TKwCommand::Prepare();
}

void TOCICommand::PrepareOCI7() {
  CheckStyle(kCallStyleOCI73);
  TOCI7API* api = OCI7();
  if (!api) RaiseError(SNeedOCI73);
  {
    TConnectionLock lock(OCIConnection);
    Check(api->Call<oci7::oopen>(Cursor->GetCda(), OCIConnection->GetLda(),
                                 static_cast<OraText*>(nullptr), sword{-1}, sword{-1},
                                 static_cast<OraText*>(nullptr), sword{-1}));
  }
  SetCursorState(csOpen);
  try {
    ParseOCI7();
  } catch (...) {
    try {
      TConnectionLock lock(OCIConnection);
      api->Call<oci7::oclose>(Cursor->GetCda());
    } catch (...) {
    }
    SetCursorState(csInactive);
    throw;
  }
}

void TOCICommand::ParseOCI7() {
  CheckStyle(kCallStyleOCI73);
  CheckCursorOpen();
  int32_t offset = -1;
  std::string text = NormalizeSQL(FinalSQL, offset);
  if (text.empty()) text = " ";
  auto* cda = static_cast<TOCI7Cda*>(Cursor->GetCda());
  sword status;
  {
    TConnectionLock lock(OCIConnection);
    status = OCI7()->Call<oci7::oparse>(cda, reinterpret_cast<const OraText*>(text.c_str()),
                                        static_cast<sb4>(text.size() + 1), sword{0}, ub4{2});
  }
  ParseErrorOffset = cda->ParseErrorOffset;
  if (status == OCI_SUCCESS && (cda->WarningFlags & kOCI7WarningAny) && (cda->WarningFlags & kOCI7WarningCompile))
    OCIConnection->LastErrorCode = kErrCompiledWithErrors;
  Check(status);
  SQLFunctionCode = cda->FunctionCode;
  PreparedFunctionCode = SQLFunctionCode;
  SetCursorState(csParsed);
}

void TOCICommand::PrepareText(const std::string& text) {
  TOCI8API* api = OCI8();
  sword status;
  {
    TConnectionLock lock(OCIConnection);
    const TOCITextBuffer buffer(text, SvcCtx->UnicodeEnv());
    auto prepare2 = [&]() {
      void* stmt = nullptr;
      const sword s = api->Call<oci8::OCIStmtPrepare2>(SvcCtx->SvcCtxHandle(), &stmt,
                                                       ErrorHandle(), buffer.Data(), buffer.Size(),
                                                       static_cast<const OraText*>(nullptr), ub4{0},
                                                       OCI_NTV_SYNTAX, OCI_DEFAULT);
      if (stmt) Cursor->SetOCIStmt(stmt);
      return s;
    };
    if (Cursor->StatementMode() == smCached) {
      if (IsDirect()) RaiseError(SStatementCacheDirect);
      Cursor->FreeStatement();
      status = prepare2();
      Cursor->SetStatementMode(smCached);
    } else if (IsDirect()) {
      status = api->Call<oci8::DirectStmtPrepare>(SvcCtx->SvcCtxHandle(),
                                                  Cursor->GetOCIStmt(), ErrorHandle(), buffer.Data(), buffer.Size(),
                                                  OCI_NTV_SYNTAX, OCI_DEFAULT);
    } else if (ClientVersionNumber() < 12000) {
      status = api->Call<oci8::OCIStmtPrepare>(Cursor->GetOCIStmt(), ErrorHandle(),
                                               buffer.Data(), buffer.Size(), OCI_NTV_SYNTAX, OCI_DEFAULT);
    } else {
      Cursor->FreeStatement();
      status = prepare2();
      Cursor->SetStatementMode(OCIConnection->StatementCache ? smCached : smPrepared);
    }
  }
  Check(status);
}

void TOCICommand::PrepareOCI8() {
  CheckStyle(kCallStyleOCI80);
  CheckSession();
  TakeSvcCtx();
  for (int32_t i = 0; i < Params.Count(); ++i) {
    GetParam(i)->BindHandle = nullptr;
    GetParam(i)->BindDone = false;
  }
  int32_t offset = -1;
  std::string text = NormalizeSQL(FinalSQL, offset);
  if (text.empty()) text = " ";
  const uint16_t client = ClientVersionNumber();
  if (SvcCtx->UnicodeEnv() && client >= 10200 && client <= 10999 && text.back() == 'n') text += ' ';
  PrepareText(text);
  ub2 type = 0;
  Check(OCI8()->Call<oci8::OCIAttrGet>(Cursor->GetOCIStmt(), OCI_HTYPE_STMT, &type,
                                       static_cast<ub4*>(nullptr), OCI_ATTR_STMT_TYPE, ErrorHandle()));
  SQLFunctionCode = FunctionCodeOfStatementType(type);
  PreparedFunctionCode = SQLFunctionCode;
  if (!IsDirect() &&
      (SQLFunctionCode == fcInsert || SQLFunctionCode == fcSelect || SQLFunctionCode == fcUpdate ||
       SQLFunctionCode == fcDelete) &&
      text.back() == ';') {
    text.back() = ' ';
    if (Cursor->StatementMode() == smCached) {
      void* stmt = Cursor->GetOCIStmt();
      Cursor->DropOCIStmt();
      Check(OCI8()->Call<oci8::OCIStmtRelease>(stmt, ErrorHandle(),
                                               static_cast<const OraText*>(nullptr), ub4{0}, OCI_DEFAULT));
      Cursor->SetStatementMode(smCached);
    }
    PrepareText(text);
  }
  SetCursorState(csPrepared);
}

void TOCICommand::Unprepare() {
  ReleaseResources();
  TKwCommand::Unprepare();
}

void TOCICommand::ReleaseResources() {
  FreeImplicitResults();
  CloseStatement();
  ReleaseSvcCtx();
  TKwCommand::ReleaseResources();
}

void TOCICommand::CloseStatement() {
  CheckCursorOpen();
  if (CallStyle == kCallStyleOCI73) {
    {
      TConnectionLock lock(OCIConnection);
      if (TOCI7API* api = OCI7()) Check(api->Call<oci7::oclose>(Cursor->GetCda()));
    }
    Cursor->FreeCursor();
  } else {
    TConnectionLock lock(OCIConnection);
    Cursor->FreeStatement();
  }
  SetCursorState(csInactive);
  SQLFunctionCode = fcUnknown;
}

// ---------------------------------------------------------------- execute

void TOCICommand::Execute() {
  if (GetCursorState() == csExecuting) RaiseError(SStatementExecuting);
  Executing = true;
  try {
    ExecuteBody();
  } catch (...) {
    Executing = false;
    if (OnBatchExecuted) OnBatchExecuted(false);
    throw;
  }
  Executing = false;
  if (OnBatchExecuted) OnBatchExecuted(true);
}

void TOCICommand::ExecuteBody() {
  const bool wasPrepared = GetPrepared();
  auto finish = [&]() {
    if ((!wasPrepared || UnprepareAfterExecute) && GetCursorState() != csInactive) Unprepare();
    UnprepareAfterExecute = false;
    BatchIters = 1;
    BatchOffset = 0;
  };
  try {
    if (!wasPrepared) Prepare();
    if (SQLFunctionCode != fcNoBind) BindParams();
    ExecuteStatement();
  } catch (...) {
    ReleaseObjectScratch(true);
    try {
      finish();
    } catch (...) {
    }
    throw;
  }
  ReleaseObjectScratch(false);
  finish();
}

void TOCICommand::InternalExecuteBatch(int32_t iters, int32_t offset) {
  BatchIters = iters;
  BatchOffset = offset;
  RowsAffected = 0;
  Execute();
}

void TOCICommand::ExecuteStatement() {
  bool commitInCall = CallStyle == kCallStyleOCI80 && SQLFunctionCode != fcSelect && AutoCommit &&
                      OCIConnection->AutoCommit;
  if (!TemporaryLobUpdate)
    for (int32_t i = 0; i < Params.Count(); ++i) {
      const TDataTypeCode t = GetParam(i)->GetDataType();
      if ((t >= dtOraBlobObj && t <= dtOraWideClobObj) || t == dtOraNClobObj) commitInCall = false;
    }
  LobsBeforeExecute();
  ub4 mode = OCI_DEFAULT;
  if (SQLFunctionCode == fcSelect && Cursor->Scrollable)
    mode = OCI_STMT_SCROLLABLE_READONLY;
  else if (commitInCall)
    mode = OCI_COMMIT_ON_SUCCESS;
  sword status = InternalExecute(mode, 0);
  LastRowId = ReadRowId ? ReadLastRowId() : std::string();
  CollectImplicitResults();
  if ((CallStyle == kCallStyleOCI80 && status == OCI_NEED_DATA) ||
      (CallStyle == kCallStyleOCI73 && (status == -3129 || status == -3130)))
    RunPiecewise(status);
  if (CallStyle == kCallStyleOCI80 && RowsProcessed > 0) TakeOutputValues();
  if (SQLFunctionCode != fcSelect && AutoCommit && OCIConnection->AutoCommit && !commitInCall)
    OCIConnection->GetInternalTransaction()->Commit();
}

sword TOCICommand::InternalExecute(ub4 mode, ub4 iterations) {
  CheckCursorOpen();
  sword status = OCI_SUCCESS;
  const TCursorState remembered = GetCursorState();
  SetCursorState(csExecuting);
  auto readParseOffset = [&]() {
    if (GetCursorState() == csInactive || CallStyle != kCallStyleOCI80 || ClientVersionNumber() <= 8049) return;
    ub2 offset = 0;
    const ub4 attribute = ClientVersionNumber() > 8099 ? OCI_ATTR_PARSE_ERROR_OFFSET : kOCI80ParseErrorOffset;
    const sword s = OCI8()->Call<oci8::OCIAttrGet>(Cursor->GetOCIStmt(), OCI_HTYPE_STMT, &offset,
                                                   static_cast<ub4*>(nullptr), attribute, ErrorHandle());
    if (s == OCI_SUCCESS) ParseErrorOffset = offset;
  };
  try {
    if (CallStyle == kCallStyleOCI80) {
      ub4 iters = iterations, offset = 0;
      if (SQLFunctionCode != fcSelect) {
        iters = static_cast<ub4>(BatchIters + BatchOffset);
        offset = static_cast<ub4>(BatchOffset);
      }
      {
        TConnectionLock lock(OCIConnection);
        if (Timeout > 0) OCIConnection->StartTimeout(Timeout);
        try {
          status = OCI8()->Call<oci8::OCIStmtExecute>(SvcCtx->SvcCtxHandle(),
                                                      Cursor->GetOCIStmt(), ErrorHandle(), iters, offset,
                                                      static_cast<const void*>(nullptr), static_cast<void*>(nullptr),
                                                      mode);
        } catch (...) {
          if (Timeout > 0) OCIConnection->StopTimeout();
          throw;
        }
        if (Timeout > 0) OCIConnection->StopTimeout();
      }
      if (!(mode & OCI_DESCRIBE_ONLY)) {
        ub4 rows = 0;
        Check(OCI8()->Call<oci8::OCIAttrGet>(Cursor->GetOCIStmt(), OCI_HTYPE_STMT, &rows,
                                             static_cast<ub4*>(nullptr), OCI_ATTR_ROW_COUNT, ErrorHandle()));
        RowsProcessed = rows;
        if (BatchIters > 1 || BatchOffset > 0) RowsAffected = BatchIters;
        if (SQLFunctionCode == fcUnknown) {
          ub2 code = 0;
          Check(OCI8()->Call<oci8::OCIAttrGet>(Cursor->GetOCIStmt(), OCI_HTYPE_STMT, &code,
                                               static_cast<ub4*>(nullptr), OCI_ATTR_SQLFNCODE, ErrorHandle()));
          SQLFunctionCode = code;
          PreparedFunctionCode = code;
        }
      }
      if (status != OCI_SUCCESS && status != OCI_NEED_DATA && !(status == OCI_NO_DATA && SQLFunctionCode == fcSelect)) {
        if (OCI8()->GetErrorCode(status, SvcCtx) == kErrNotConnected)
          status = kErrNotConnected;
        else
          Check(status);
      }
    } else if (CallStyle == kCallStyleOCI73) {
      auto* cda = static_cast<TOCI7Cda*>(Cursor->GetCda());
      {
        TConnectionLock lock(OCIConnection);
        status = OCI7()->Call<oci7::oexn>(cda, static_cast<sword>(BatchIters + BatchOffset),
                                          static_cast<sword>(BatchOffset));
      }
      if (status != OCI_SUCCESS && status != -kErrNotConnected && status != -3129 && status != -3130) {
        ParseErrorOffset = cda->ParseErrorOffset;
        Check(status);
      }
      if (status == OCI_SUCCESS) {
        RowsProcessed = cda->RowsProcessed;
        if (BatchIters > 1 || BatchOffset > 0) RowsAffected = BatchIters;
      }
    } else {
      RaiseError(SOCINotInitialized);
    }
  } catch (...) {
    if (GetCursorState() != csInactive) SetCursorState(remembered);
    try {
      readParseOffset();
    } catch (...) {
    }
    throw;
  }
  if (mode & OCI_DESCRIBE_ONLY) {
    SetCursorState(remembered);
  } else {
    SetCursorState(csExecuted);
    for (int32_t i = 0; i < Params.Count(); ++i)
      if (GetParam(i)->GetDataType() == dtCursor)
        if (TOraCursor* c = GetParam(i)->GetAsCursor()) c->State = csExecuted;
  }
  readParseOffset();
  RowsFetched = 0;
  return status;
}

std::string TOCICommand::ReadLastRowId() {
  if (GetCursorState() == csInactive) return LastRowId;
  if (CallStyle == kCallStyleOCI73) {
    TOCI7RowId rowId;
    std::memcpy(&rowId, static_cast<TOCI7Cda*>(Cursor->GetCda())->RowId, sizeof rowId);
    return RowidToString(rowId);
  }
  TOCI8API* api = OCI8();
  void* rowid = nullptr;
  Check(api->Call<oci8::OCIDescriptorAlloc>(SvcCtx->EnvHandle(), &rowid, OCI_DTYPE_ROWID,
                                            size_t{0}, nullptr));
  std::string text;
  try {
    const sword status = api->Call<oci8::OCIAttrGet>(Cursor->GetOCIStmt(), OCI_HTYPE_STMT, rowid,
                                                     static_cast<ub4*>(nullptr), OCI_ATTR_ROWID, ErrorHandle());
    if (status != OCI_NO_DATA) {
      Check(status);
      const uint16_t client = ClientVersionNumber();
      if (client > 8999) {
        char buffer[4000];
        ub2 length = sizeof buffer;
        Check(api->Call<oci8::OCIRowidToChar>(rowid, reinterpret_cast<OraText*>(buffer),
                                              &length, ErrorHandle()));
        text.assign(buffer, length);
      } else {
        TOCI80RowId body;
        std::memcpy(&body, rowid, sizeof body);
        if (client <= 8099) body.ObjectNo = 0;
        text = RowidToString(body);
      }
    }
  } catch (...) {
    api->Call<oci8::OCIDescriptorFree>(rowid, OCI_DTYPE_ROWID);
    throw;
  }
  Check(api->Call<oci8::OCIDescriptorFree>(rowid, OCI_DTYPE_ROWID));
  return text;
}

bool TOCICommand::CursorCanFetch() const {
  if (SQLFunctionCode == fcSelect) return true;
  return Cursor != OwnCursor && Cursor->State >= csExecuted;
}

void TOCICommand::SetCursor(void* value) {
  auto* cursor = static_cast<TOraCursor*>(value);
  if (cursor == Cursor) return;
  if (Cursor != OwnCursor) Cursor->Release();
  if (cursor && cursor != OwnCursor) {
    cursor->AddRef();
    Cursor = cursor;
    if (!SvcCtx && cursor->GetSvcCtx()) {
      SvcCtx = cursor->GetSvcCtx();
      SvcCtx->AddRef();
    }
    CallStyle = cursor->CallStyle();
  } else {
    Cursor = OwnCursor;
  }
  RowsFetched = 0;
}

void TOCICommand::BreakExec() {
  if (GetCursorState() != csInactive && OCIConnection) OCIConnection->Break();
}

// ---------------------------------------------------------------- implicit results

void TOCICommand::FreeImplicitResults() {
  for (TOraCursor* c : ImplicitResults) c->Release();
  ImplicitResults.clear();
}

void TOCICommand::CollectImplicitResults() {
  if (CallStyle != kCallStyleOCI80 || !(IsDirect() || ClientVersionNumber() >= 12000)) return;
  FreeImplicitResults();
  // Only PL/SQL returns implicit results; a query has none to ask for.
  if (SQLFunctionCode == fcSelect) return;
  TOCI8API* api = OCI8();
  ub4 count = 0;
  Check(api->Call<oci8::OCIAttrGet>(Cursor->GetOCIStmt(), OCI_HTYPE_STMT, &count,
                                    static_cast<ub4*>(nullptr), OCI_ATTR_IMPLICIT_RESULT_COUNT, ErrorHandle()));
  for (ub4 i = 0; i < count; ++i) {
    auto* cursor = new TOraCursor();
    try {
      cursor->Init(SvcCtx, Cursor->CallStyle());
      void* result = nullptr;
      ub4 type = 0;
      Check(api->Call<oci8::OCIStmtGetNextResult>(Cursor->GetOCIStmt(), ErrorHandle(),
                                                  &result, &type, IsDirect() ? i : OCI_DEFAULT));
      if (type != OCI_RESULT_TYPE_SELECT) throw Exception(SUnknownResultType);
      // The handle belongs to the statement that returned it.
      cursor->SetOCIStmt(result);
      cursor->SetStatementMode(smUnknown);
      cursor->State = csExecuted;
    } catch (...) {
      cursor->DropOCIStmt();
      cursor->Release();
      throw;
    }
    ImplicitResults.push_back(cursor);
  }
}

// ---------------------------------------------------------------- options

int32_t TOCICommand::NumberLimit(TNumberLimit limit) const {
  const bool pairScale = limit == nlBCDScale || limit == nlFmtBCDScale;
  const int precisionSlot = pairScale ? limit - 1 : limit;
  if (NumberLimits[precisionSlot] == -1 && OCIConnection) return OCIConnection->NumberLimits[limit];
  return NumberLimits[limit];
}

bool TOCICommand::SetProp(int32_t prop, const Variant& value) {
  switch (prop) {
    case prFieldsAsString: FieldsAsString = VarToBoolean(value); return true;
    case prKeepPrepared: KeepPrepared = VarToBoolean(value); return true;
    case prPrefetchRows: OwnCursor->SetPrefetchRows(VarToInt32(value)); return true;
    case prCommandTimeout: Timeout = VarToInt32(value); return true;
    case prNonBlocking: return true;
    case prCacheLobs: CacheLobs = VarToBoolean(value); return true;
    case prScrollableCursor: Cursor->Scrollable = VarToBoolean(value); return true;
    case prReadRowId: ReadRowId = VarToBoolean(value); return true;
    case prRawAsString: RawAsString = VarToBoolean(value); return true;
    case prNumberAsString: NumberAsString = VarToBoolean(value); return true;
    case prIntegerPrecision: NumberLimits[nlInteger] = VarToInt32(value); return true;
    case prFloatPrecision: NumberLimits[nlFloat] = VarToInt32(value); return true;
    case prTemporaryLobUpdate: TemporaryLobUpdate = VarToBoolean(value); return true;
    case prStatementCache: StatementCache = VarToBoolean(value); return true;
    case prSmallIntPrecision: NumberLimits[nlSmallInt] = VarToInt32(value); return true;
    case prLargeIntPrecision: NumberLimits[nlLargeInt] = VarToInt32(value); return true;
    case prBCDPrecision:
      ParsePrecisionScale(VarToStr(value), NumberLimits[nlBCDPrecision], NumberLimits[nlBCDScale]);
      return true;
    case prFmtBCDPrecision:
      ParsePrecisionScale(VarToStr(value), NumberLimits[nlFmtBCDPrecision], NumberLimits[nlFmtBCDScale]);
      return true;
    case prBindUnassigned: BindUnassigned = VarToBoolean(value); return true;
    case prPlainNumberTypes: PlainNumberTypes = VarToBoolean(value); return true;
    case prNamedNotation: NamedNotation = VarToBoolean(value); return true;
    case prLobPrefetchSize: LobPrefetchSize = VarToInt32(value); return true;
    default: return TKwCommand::SetProp(prop, value);
  }
}

bool TOCICommand::GetProp(int32_t prop, Variant& value) {
  switch (prop) {
    case prSQLFunctionCode: value = Variant(static_cast<int32_t>(SQLFunctionCode)); return true;
    case prRowsProcessed:
      value = Variant(static_cast<int64_t>(RowsFetched > 0 ? RowsFetched : RowsProcessed));
      return true;
    case prFieldsAsString: value = Variant(FieldsAsString); return true;
    case prKeepPrepared: value = Variant(KeepPrepared); return true;
    case prCommandTimeout: value = Variant(Timeout); return true;
    case prNonBlocking: value = Variant(false); return true;
    case prErrorOffset: {
      int32_t offset = ParseErrorOffset;
      NormalizeSQL(FinalSQL, offset);
      value = Variant(offset);
      return true;
    }
    case prCacheLobs: value = Variant(CacheLobs); return true;
    case prReadRowId: value = Variant(ReadRowId); return true;
    case prRawAsString: value = Variant(RawAsString); return true;
    case prNumberAsString: value = Variant(NumberAsString); return true;
    case prTemporaryLobUpdate: value = Variant(TemporaryLobUpdate); return true;
    case prNamedNotation: value = Variant(NamedNotation); return true;
    case prLobPrefetchSize: value = Variant(LobPrefetchSize); return true;
    default: return TKwCommand::GetProp(prop, value);
  }
}

}  // namespace kw
