// The Oracle record set: construction, the service-context reference,
// preparing, executing, finding the result cursor, closing and the
// record-set options.
#include "oracle/OraRecordSet.h"

#include "base/KwErrors.h"
#include "base/KwTextUtils.h"
#include "dataaccess/KwAccessConsts.h"
#include "dataaccess/KwPropCodes.h"
#include "oracle/OraConnection.h"
#include "oracle/OraDataTypeMap.h"
#include "oracle/OraMessages.h"
#include "oracle/OraPropCodes.h"
#include "oracle/OraRecordSetMessages.h"
#include "oracle/client/OraCallSignatures.h"

namespace kw {

TOCIRecordSet::TOCIRecordSet() {
  EmptyStrToNull = true;
  // FetchRows is used beyond plain fetching: ExecCommand hands it to the cursor of a select not
  // yet described, and ExecuteAndDescribe makes it the block's item count for a scrollable cursor.
  FetchRows = 25;
}

// An exception must not leave a destructor, so one from Close is swallowed. The steps after it
// still run, because a Close that stopped halfway may have left the buffer or the context
// reference behind.
TOCIRecordSet::~TOCIRecordSet() {
  try {
    Close();
  } catch (...) {
  }
  DropSpareBlock();
  FreeFetchBuffer();
  ReleaseSvcCtx();
}

std::unique_ptr<TFieldDesc> TOCIRecordSet::NewFieldDesc() const {
  return std::make_unique<TOCIFieldDesc>(GetRecordSetClass());
}

std::unique_ptr<TKwCommand> TOCIRecordSet::CreateCommand() { return std::make_unique<TOCICommand>(); }

void TOCIRecordSet::SetCommand(TKwCommand* value) {
  TKwRecordSet::SetCommand(value);
  // command_ is the typed view of the base class's command and is null for a command of another
  // class. In that case connection_ keeps its earlier value.
  command_ = dynamic_cast<TOCICommand*>(value);
  if (command_) connection_ = command_->GetOCIConnection();
}

void TOCIRecordSet::SetConnection(TKwConnection* value) {
  TKwRecordSet::SetConnection(value);
  connection_ = dynamic_cast<TOCIConnection*>(value);
}

// ---------------------------------------------------------------- service context

void TOCIRecordSet::AcquireSvcCtx() {
  // svcCtx_ holds one counted reference. Repeated calls with the same context return early and add
  // no count, so a single ReleaseSvcCtx balances them. Without a connection the held reference is
  // dropped and svcCtx_ ends up null.
  TOCISvcCtx* current = connection_ ? connection_->GetSvcCtx() : nullptr;
  if (current == svcCtx_) return;
  // The new context is referenced before the old one is let go, so it is already held when Release
  // runs on the other.
  if (current) current->AddRef();
  ReleaseSvcCtx();
  svcCtx_ = current;
}

void TOCIRecordSet::ReleaseSvcCtx() {
  if (!svcCtx_) return;
  TOCISvcCtx* s = svcCtx_;
  // The field is cleared before Release runs, so code reached from there finds no context and
  // cannot release it a second time.
  svcCtx_ = nullptr;
  s->Release();
}

void TOCIRecordSet::RefreshConnectionOptions() {
  if (!connection_) return;
  cachedOption19_ = connection_->Option19;
  cachedUseUnicode_ = connection_->UseUnicode;
  // The cached character length is at least 1: a MaxCharSize of 0 or less gives 1, while 4 stays
  // 4.
  cachedCharLength_ = connection_->MaxCharSize > 0 ? connection_->MaxCharSize : 1;
}

// ---------------------------------------------------------------- result cursor

bool TOCIRecordSet::IsExecutedCursor(TOraCursor* cursor) {
  if (!cursor || !cursor->HasHandle()) return false;
  AcquireSvcCtx();
  // A cursor's own context comes first, and the record set's is the fallback for a cursor that has
  // none.
  TOCISvcCtx* s = cursor->GetSvcCtx() ? cursor->GetSvcCtx() : svcCtx_;
  // The statement state is asked only with the OCI80 call style and a client version above 9099.
  // Otherwise having a handle is enough to count as executed.
  if (!s || cursor->CallStyle() != kCallStyleOCI80 || s->Home()->OCIVersion <= 9099) return true;
  ub4 state = 0;
  s->OCI8()->Check(s->OCI8()->Call<oci8::OCIAttrGet>(cursor->GetOCIStmt(), OCI_HTYPE_STMT, &state,
                                                       static_cast<ub4*>(nullptr), OCI_ATTR_STMT_STATE,
                                                       s->ErrorHandle()),
                   s);
  return state == OCI_STMT_STATE_EXECUTED;
}

// Tells whether the server reported changed columns for the executed statement. The status is
// compared and not passed to Check, so a failed call reads as "not changed" and raises nothing.
bool TOCIRecordSet::DescribeChanged() {
  TOCICommand* c = OCICommand();
  if (c->CallStyle != kCallStyleOCI80 || !c->Cursor || !c->Cursor->HasHandle() || !svcCtx_) return false;
  ub4 changed = 0;
  // A client library that does not know the attribute leaves it 0.
  const sword status = svcCtx_->OCI8()->Call<oci8::OCIAttrGet>(c->Cursor->GetOCIStmt(), OCI_HTYPE_STMT, &changed,
                                                              static_cast<ub4*>(nullptr), kAttrDescribeChanged,
                                                              svcCtx_->ErrorHandle());
  return status == OCI_SUCCESS && changed != 0;
}

bool TOCIRecordSet::PackedDefinesOffered() {
  TOCICommand* c = OCICommand();
  if (!c || c->CallStyle != kCallStyleOCI80 || !c->IsDirect() || !c->Cursor || !c->Cursor->HasHandle() || !svcCtx_)
    return false;
  // The answer is the statement handle's entry points': asked once per
  // handle (one made again at the same address answers alike).
  void* const handle = c->Cursor->GetOCIStmt();
  // The cached answer needs both the same handle and the same context. A change of either asks
  // again.
  if (handle == packedAskedOf_ && svcCtx_ == packedAskedIn_) return packedOffered_;
  ub4 offered = 0;
  // Entry points that do not know the attribute refuse it or leave it 0.
  const sword status = svcCtx_->OCI8()->Call<oci8::OCIAttrGet>(handle, OCI_HTYPE_STMT, &offered,
                                                              static_cast<ub4*>(nullptr), kAttrPackedValues,
                                                              svcCtx_->ErrorHandle());
  // A refusal is stored like a positive answer, so entry points without the attribute are not
  // asked before each use.
  packedAskedOf_ = handle;
  packedAskedIn_ = svcCtx_;
  packedOffered_ = status == OCI_SUCCESS && offered == 1;
  return packedOffered_;
}

void TOCIRecordSet::FindResultCursor() {
  TOCICommand* c = OCICommand();
  // For anything but a PL/SQL block run on the command's own cursor, the command's current cursor
  // is the result cursor.
  resultCursor_ = c->Cursor;
  if (c->IsOwnCursor() && c->SQLFunctionCode == fcPlsql) {
    resultCursor_ = nullptr;
    // A block can return several cursors and the first executed one wins, implicit results before
    // parameters. With no implicit results and parameters of integer, unexecuted cursor and
    // executed cursor, the one at index 2 is taken.
    for (TOraCursor* r : c->ImplicitResults)
      if (IsExecutedCursor(r)) {
        resultCursor_ = r;
        break;
      }
    for (int32_t i = 0; !resultCursor_ && i < c->Params.Count(); ++i) {
      TOraParamDesc* p = c->GetParam(i);
      if (p->GetDataType() != dtCursor) continue;
      TOraCursor* cursor = p->GetAsCursor();
      if (IsExecutedCursor(cursor)) resultCursor_ = cursor;
    }
  }
  // This is a first answer only: an update also has a cursor here and gets ctCursor.
  // SetCommandType, called next by InternalPrepare and ExecCommand, turns that into ctStatement
  // unless the cursor can fetch.
  c->CommandType = resultCursor_ ? ctCursor : ctStatement;
}

// Call this after FindResultCursor, since a PL/SQL block counts as a cursor command only through
// resultCursor_ or a cursor that can fetch. An unknown function code gives ctUnknown whatever
// cursor was found.
void TOCIRecordSet::SetCommandType() {
  TOCICommand* c = OCICommand();
  if (c->SQLFunctionCode == fcUnknown)
    c->CommandType = ctUnknown;
  else if (c->SQLFunctionCode == fcSelect || c->CursorCanFetch() ||
           (c->SQLFunctionCode == fcPlsql && resultCursor_))
    c->CommandType = ctCursor;
  else
    c->CommandType = ctStatement;
}

bool TOCIRecordSet::HasCursorParams() const {
  TOCICommand* c = OCICommand();
  for (int32_t i = 0; i < c->Params.Count(); ++i)
    if (c->GetParam(i)->GetDataType() == dtCursor) return true;
  return false;
}

bool TOCIRecordSet::IsCursorCommand() {
  GetCommand();
  return TKwRecordSet::IsCursorCommand() || HasCursorParams();
}

bool TOCIRecordSet::IsCursorCommand2() {
  TOCICommand* c = static_cast<TOCICommand*>(GetCommand());
  // A known command type decides alone; the cursor is asked only while the type is ctUnknown.
  if (c->CommandType != ctUnknown) return c->CommandType == ctCursor;
  return c->CursorCanFetch();
}

bool TOCIRecordSet::IsScrollableCursor() const {
  return command_ && command_->Cursor && command_->Cursor->Scrollable;
}

// ---------------------------------------------------------------- life cycle

void TOCIRecordSet::InternalPrepare() {
  TOCICommand* c = static_cast<TOCICommand*>(GetCommand());
  // A cursor that is not the command's own was opened elsewhere and is not prepared here; only its
  // type is worked out.
  if (c->IsOwnCursor()) c->Prepare();
  FindResultCursor();
  SetCommandType();
}

void TOCIRecordSet::InternalUnprepare() {
  DropSpareBlock();
  spareObjects_.Clear();
  TOCICommand* c = static_cast<TOCICommand*>(GetCommand());
  // With KeepPrepared the statement and its codes survive, and only the spare block and spare
  // objects are dropped.
  if (c->KeepPrepared) return;
  if (!c->IsOwnCursor()) {
    // The result cursor is detached from the command before it is freed, so the command does not
    // keep pointing at a freed cursor. The catch branch does the same steps when releasing fails,
    // then passes the error on.
    TOraCursor* result = resultCursor_;
    try {
      if (c->GetCursorState() != csInactive) c->ReleaseResources();
    } catch (...) {
      c->SetCursor(nullptr);
      if (result) result->FreeCursor();
      resultCursor_ = nullptr;
      throw;
    }
    c->SetCursor(nullptr);
    if (result) result->FreeCursor();
    resultCursor_ = nullptr;
  }
  if (c->GetCursorState() != csInactive) c->ReleaseResources();
  // Resetting both codes makes the next prepare work out the kind of statement afresh.
  c->CommandType = ctUnknown;
  c->SQLFunctionCode = fcUnknown;
}

void TOCIRecordSet::InternalUnprepareAll() {
  RefreshConnectionOptions();
  // Blob objects held in the rows are disconnected while the rows can still be walked, before the
  // base class unprepares. Calculated fields and fields with a parent are skipped, and so are
  // empty slots.
  if (HasBlobFields) {
    for (PItemHeader item = FirstItem; item; item = item->Next) {
      void* rec = ItemRecord(item);
      for (const auto& f : *Fields) {
        if (!f->IsBlob || f->HasParent() || f->Kind == fdkCalculated) continue;
        if (TSharedObject* blob = GetObjectRef(static_cast<uint8_t*>(rec) + f->Offset)) blob->Disconnect();
      }
    }
  }
  TKwRecordSet::InternalUnprepareAll();
}

void TOCIRecordSet::InternalOpen() {
  GetCommand();
  RefreshConnectionOptions();
  AcquireSvcCtx();
  try {
    TKwRecordSet::InternalOpen();
  } catch (...) {
    // A failed open gives the context reference back here; after a successful one InternalClose
    // does it.
    ReleaseSvcCtx();
    throw;
  }
}

void TOCIRecordSet::InternalClose() {
  TOCICommand* c = static_cast<TOCICommand*>(GetCommand());
  if (!c->IsOwnCursor()) {
    if (c->GetCursorState() != csInactive) {
      if (c->OwnCursor->State != csInactive)
        c->CloseStatement();
      else
        c->ReleaseResources();
    }
    if (resultCursor_) resultCursor_->FreeCursor();
    c->SetCursor(nullptr);
  }
  // A state left at csExecuted would make the next ExecuteAndDescribe skip binding and executing,
  // so the command goes back to csPrepared.
  if (c->GetCursorState() > csPrepared) c->SetCursorState(csPrepared);
  TKwRecordSet::InternalClose();
  FreeFetchBuffer();
  // definedBlock_ stays: FreeData keeps that block or forgets it.
  if (!Prepared) InternalUnprepare();
  // The context goes last, after the steps above that free statements and fetch buffers.
  ReleaseSvcCtx();
}

bool TOCIRecordSet::IsSmartFetchActive() {
  GetCommand();
  return TKwRecordSet::IsSmartFetchActive() || !command_->IsOwnCursor();
}

void TOCIRecordSet::Reopen() {
  GetCommand();
  // A cursor received from elsewhere comes with no known statement to run again, so reopening is
  // refused while the function code is unknown.
  if (IsSmartFetchActive() && command_->SQLFunctionCode == fcUnknown) throw Exception(SReopenNotAllowed);
  TKwRecordSet::Reopen();
}

bool TOCIRecordSet::NeedDescribeFields() {
  GetCommand();
  if (command_->IsOwnCursor()) return TKwRecordSet::NeedDescribeFields();
  // Columns of a cursor that is not the command's own are described on each open, as an earlier
  // description may belong to another cursor.
  return true;
}

void TOCIRecordSet::FindIdentityField() {
  IdentityField = nullptr;
  TKwTableInfo* updating = GetUpdatingTableInfo();
  for (const auto& f : *Fields) {
    auto* kf = static_cast<TKwFieldDesc*>(f.get());
    if (!SameText(kf->ActualName, "ROWID")) continue;
    // A join can select a ROWID from several tables; only the one from the table being updated
    // identifies the row. If none matches, IdentityField stays null.
    if (kf->TableInfo == updating) {
      IdentityField = kf;
      return;
    }
  }
}

// ---------------------------------------------------------------- execution

void TOCIRecordSet::ExecCommand(int32_t iters, int32_t offset) {
  TOCICommand* c = static_cast<TOCICommand*>(GetCommand());
  bool preparedHere = false;
  if (c->CommandType != ctCursor && !Prepared && !c->GetPrepared()) {
    c->Prepare();
    preparedHere = true;
  }
  // Undoes only a prepare made by this call, and leaves a statement that turned out to be a cursor
  // command prepared, because its rows are still to be fetched.
  auto unprepare = [&]() {
    if (preparedHere && c->CommandType != ctCursor && c->GetPrepared()) c->Unprepare();
  };
  // A query not described yet gets its prefetch from the fetch rows before
  // it runs, so that its execute brings the first rows (the describe sets
  // it again from the columns).
  if (c->IsOwnCursor() && c->SQLFunctionCode == fcSelect && Fields->Count() == 0 && c->Cursor)
    c->Cursor->SetFetchRows(FetchRows);
  try {
    TKwRecordSet::ExecCommand(iters, offset);
    // Searched again after the run, because a block's cursors become executed only by running it.
    FindResultCursor();
    SetCommandType();
  } catch (...) {
    // A failure while unpreparing is dropped so that the caller sees the error of the execute
    // itself.
    try {
      unprepare();
    } catch (...) {
    }
    throw;
  }
  unprepare();
}

void TOCIRecordSet::ExecuteAndFetch(bool fetchAll) {
  TOCICommand* c = static_cast<TOCICommand*>(GetCommand());
  c->Executing = true;
  StringHeap->SetThreadSafe(false);
  fetchAllArgument_ = fetchAll;
  try {
    ExecuteAndDescribe(fetchAll);
  } catch (...) {
    try {
      AfterExecute(false);
    } catch (...) {
    }
    throw;
  }
  AfterExecute(true);
}

void TOCIRecordSet::ExecuteAndDescribe(bool fetchAll) {
  TOCICommand* c = OCICommand();
  // The state is read before InternalPrepare can change it. A select prepared earlier can
  // therefore take the prepare-only path, while one prepared further down in this same call is
  // executed.
  const TCursorState state = c->GetCursorState();
  bool prepareOnly = false;
  if (state == csPrepared && c->SQLFunctionCode == fcSelect && c->CallStyle == kCallStyleOCI80 && connection_)
    prepareOnly = connection_->HomeCapabilities() != kCapOCI8;
  // A command already executed is neither bound nor run a second time; only its fields and cursor
  // are set up.
  const bool executed = state == csExecuted;
  if (c->IsOwnCursor() && !executed) {
    if (!Prepared) InternalPrepare();
    if (c->SQLFunctionCode != fcNoBind) c->BindParams();
    if (!prepareOnly) {
      c->Executing = true;
      c->ExecuteStatement();
      FetchCanceled = false;
    }
  }
  if (fetchAll || (Prepared && !NeedDescribeFields())) {
    FindResultCursor();
    // The columns changed since the fields were made (the table was
    // altered): the fields, the layout and the defines are made anew.
    if (c->IsOwnCursor() && !prepareOnly && DescribeChanged()) InitFields();
  } else {
    InitFields();
  }
  if (!IsCursorCommand2()) throw Exception(SNotRows);
  if (IsScrollableCursor()) {
    // Scrollable cursors need an Oracle 9.0 client, which is checked before the block size is
    // taken from FetchRows.
    if (svcCtx_) svcCtx_->Home()->CheckOCI90();
    singleRowMode_ = true;
    BlockManager->DefaultItemCount = static_cast<uint16_t>(FetchRows);
  } else {
    singleRowMode_ = false;
    // With the OCI73 call style, one blob or memo field of length 0 is enough to make the whole
    // record set fetch row by row.
    if (c->CallStyle == kCallStyleOCI73)
      for (const auto& f : *Fields)
        if (f->DataType() >= dtBlob && f->DataType() <= dtWideMemo && f->Length == 0) singleRowMode_ = true;
  }
  // When a block returned a cursor, the command is switched to it for fetching, and InternalClose
  // and InternalUnprepare then take their branches for a foreign cursor. Null selects the
  // command's own cursor.
  c->SetCursor(resultCursor_ && resultCursor_ != c->OwnCursor ? resultCursor_ : nullptr);
  WindowMode = false;
  AbsoluteNext = false;
  WindowFirstRowNo = 0;
  WindowLastRowNo = 0;
}

void TOCIRecordSet::AfterExecute(bool succeeded) {
  TOCICommand* c = OCICommand();
  try {
    if (OnAfterExecute) OnAfterExecute(this, succeeded);
    // The handler runs before the remaining rows are fetched. Fetching is skipped when the cursor
    // has already reached csFetched, and Executing is cleared whether or not this throws.
    if (succeeded && (FetchAllOption || SmartFetchState != sfNone) && c->GetCursorState() < csFetched) FetchAll();
  } catch (...) {
    c->Executing = false;
    throw;
  }
  c->Executing = false;
}

// ---------------------------------------------------------------- fetch hooks

void TOCIRecordSet::DoBeforeFetch(bool& cancel) {
  cancel = FetchCanceled || BreakFetch;
  // The handler receives the answer worked out so far and may change it either way.
  if (OnBeforeFetch) OnBeforeFetch(cancel);
  if (!cancel) return;
  TOCICommand* c = OCICommand();
  // A cancelled fetch either finishes the cursor or, if it was fetching all rows, returns it to
  // csFetching so that later fetches can continue.
  if (CloseAfterLastRow)
    c->FinishFetch();
  else if (c->GetCursorState() == csFetchingAll)
    c->SetCursorState(csFetching);
}

void TOCIRecordSet::DoAfterFetch() {
  if (OnAfterFetch) OnAfterFetch();
}

// ---------------------------------------------------------------- options

bool TOCIRecordSet::SetProp(int32_t prop, const Variant& value) {
  switch (prop) {
    case prFieldsAsString:
      GetCommand()->SetProp(prop, value);
      return true;
    case prKeepPrepared:
      GetCommand()->SetProp(prop, value);
      return true;
    case prCommandTimeout:
      KW_ASSERT(GetCommand() != nullptr, kOraRecordSetUnit);
      GetCommand()->SetProp(prop, value);
      return true;
    case prCloseAfterLastRow:
      CloseAfterLastRow = VarToBoolean(value);
      return true;
    case prDeferLobRead:
      DeferLobRead = VarToBoolean(value);
      return true;
    case prRecordSetFlag1069:
      Flag1069 = VarToBoolean(value);
      return true;
    default:
      return TKwRecordSet::SetProp(prop, value);
  }
}

bool TOCIRecordSet::GetProp(int32_t prop, Variant& value) {
  switch (prop) {
    case prKeepPrepared:
      return GetCommand()->GetProp(prop, value);
    case prCommandTimeout:
      KW_ASSERT(GetCommand() != nullptr, kOraRecordSetUnit);
      return GetCommand()->GetProp(prop, value);
    case prCloseAfterLastRow:
      value = Variant(CloseAfterLastRow);
      return true;
    case prDeferLobRead:
      value = Variant(DeferLobRead);
      return true;
    // Can only be read here: SetProp has no case for it and passes it to the base class.
    case prHasObjectColumns:
      value = Variant(hasObjectFields_);
      return true;
    case prRecordSetFlag1069:
      value = Variant(Flag1069);
      return true;
    default:
      return TKwRecordSet::GetProp(prop, value);
  }
}

bool TOCIRecordSet::IsEncryptableDataType(TDataTypeCode dataType) {
  // The range tests depend on the order of the type codes, so a code inserted inside a range
  // becomes encryptable too.
  if (dataType >= dtOraBlobObj && dataType <= dtOraWideClobObj) return true;
  return (dataType >= dtAnsiString && dataType <= dtWideStringRef) || dataType == dtVarBytes ||
         (dataType >= dtVarBytesRef && dataType <= dtWideMemo);
}

TDataTypeCode TOCIRecordSet::GetEncryptedDataType(TDataTypeCode dataType) {
  switch (dataType) {
    case dtOraBlobObj: return dtBlob;
    case dtOraClobObj: return dtMemo;
    // Both wide kinds of Oracle character LOB map to the same wide memo type.
    case dtOraWideClobObj:
    case dtOraNClobObj: return dtWideMemo;
    default: return TKwRecordSet::GetEncryptedDataType(dataType);
  }
}

}  // namespace kw
