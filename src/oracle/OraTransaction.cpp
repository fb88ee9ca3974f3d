/*
 * Runs Oracle transactions in two ways, chosen by IsLocal: on the first connection through SQL
 * statements and plain commit or rollback calls, or as OCI branches, one per connection, each with
 * its own transaction handle. A local transaction is known by the id read from the server, which
 * GetInTransaction compares later. A distributed one keeps a state per branch: starting makes it
 * active, Commit, Rollback or Detach finish it, and Finish then frees the handle. Branches and
 * Connections are matched by index, so the connections must keep their order while a transaction
 * runs.
 */
#include "oracle/OraTransaction.h"

#include <cstring>
#include <exception>

#include "base/KwErrors.h"
#include "base/KwFormat.h"
#include "dataaccess/KwAccessConsts.h"
#include "dataaccess/KwCommand.h"
#include "dataaccess/KwPropCodes.h"
#include "oracle/OraConnection.h"
#include "oracle/OraMessages.h"
#include "oracle/OraPropCodes.h"
#include "oracle/OraRecordSetMessages.h"
#include "oracle/client/OraCallSignatures.h"
#include "oracle/client/OraText.h"

namespace kw {

namespace {

// Size given to the output parameter that receives the transaction id.
constexpr size_t kResultSize = 4000;

// The connection's lock (when its thread safety is on) for a scope.
class TTransactionLock {
 public:
  explicit TTransactionLock(TOCIConnection* c) : c_(c) { c_->Lock(); }
  ~TTransactionLock() { c_->Unlock(); }
  // A copy would unlock the connection a second time, so copying is ruled out.
  TTransactionLock(const TTransactionLock&) = delete;
  TTransactionLock& operator=(const TTransactionLock&) = delete;

 private:
  TOCIConnection* c_;
};

}  // namespace

TOCITransaction::TOCITransaction() = default;
TOCITransaction::~TOCITransaction() = default;

// The cast is unchecked: every entry of Connections has to be a TOCIConnection.
TOCIConnection* TOCITransaction::ConnectionAt(int32_t index) const {
  return static_cast<TOCIConnection*>(Connections.GetItem(index));
}

namespace {

// The service context of a session of the transaction; a session that lost
// it (disconnected) is refused instead of being called.
TOCISvcCtx* SvcOf(TOCIConnection* connection) {
  TOCISvcCtx* s = connection->GetSvcCtx();
  if (!s || !s->OCI8()) throw Exception(SConnectionInTransactionNotActive);
  return s;
}

}  // namespace

// Any status but OCI_SUCCESS goes to the error handler, OCI_SUCCESS_WITH_INFO included. Commit
// therefore looks at the result of OCITransPrepare itself, where that status is a normal outcome.
void TOCITransaction::CheckStatus(TOCIConnection* connection, sword status) {
  if (status != OCI_SUCCESS) connection->OCIErrorHandler(kCallStyleOCI80, status, true, nullptr);
}

bool TOCITransaction::SetProp(int32_t prop, const Variant& value) {
  switch (prop) {
    case prTransactionTimeout: Timeout = VarToInt32(value); return true;
    case prResumeTimeout: ResumeTimeout = VarToInt32(value); return true;
    case prTransactionName: TransactionName = VarToStr(value); return true;
    case prRollbackSegment: RollbackSegment = VarToStr(value); return true;
    case prTransactionResume: Resume = VarToBoolean(value); return true;
    default: return TKwTransaction::SetProp(prop, value);
  }
}

bool TOCITransaction::GetProp(int32_t prop, Variant& value) { return TKwTransaction::GetProp(prop, value); }

void TOCITransaction::SetBranchQualifier(int32_t index, const TBytes& qualifier) {
  if (index < 0) throw Exception(Format(SListIndexOutOfBounds, {index}));
  // Qualifiers may be set before the connections are added. Index 2 on an empty list makes three
  // branches, the first two with default values; the list can thus be longer than Connections,
  // which is why the loops below test both sizes.
  if (static_cast<size_t>(index) >= Branches.size()) Branches.resize(static_cast<size_t>(index) + 1);
  Branches[static_cast<size_t>(index)].BranchQualifier = qualifier;
}

void TOCITransaction::AssignConnect(TKwTransaction* source) {
  TKwTransaction::AssignConnect(source);
  // With the same id, GetInTransaction on this object compares against the transaction the source
  // started. A source of another class has no such id and leaves this one unchanged.
  if (auto* other = dynamic_cast<TOCITransaction*>(source)) LocalTransactionId = other->LocalTransactionId;
}

// ---------------------------------------------------------------- internal statements

void TOCITransaction::RunStatement(TOCIConnection* connection, const std::string& sql) {
  // The command is borrowed from the connection and has to go back on both paths. Its parameters
  // are cleared before and after use so that none carry over from one statement to the next.
  std::unique_ptr<TKwCommand> command = connection->GetInternalCommand();
  try {
    // The statement belongs to the transaction: nothing commits it.
    command->SetProp(prAutoCommit, Variant(false));
    command->ClearParams();
    command->SetSQL(sql);
    command->Execute();
  } catch (...) {
    command->ClearParams();
    connection->ReleaseInternalCommand(command);
    throw;
  }
  command->ClearParams();
  connection->ReleaseInternalCommand(command);
}

std::string TOCITransaction::ReadLocalTransactionId(bool create) {
  TOCIConnection* connection = ConnectionAt(0);
  std::unique_ptr<TKwCommand> command = connection->GetInternalCommand();
  std::string id;
  try {
    command->SetProp(prAutoCommit, Variant(false));
    command->ClearParams();
    command->SetSQL(LocalTransactionIdBlock(create));
    // ClearParams has emptied the list, so item 0 exists only because SetSQL built it from the
    // block's text; the order of these calls matters.
    TParamDesc* result = command->Params.Items(0);
    result->SetParamType(pdOutput);
    result->SetDataType(dtAnsiString);
    result->SetSize(static_cast<int32_t>(kResultSize));
    command->Execute();
    const Variant value = result->GetValue();
    // A null result leaves the id empty, which callers read as no transaction open on the server.
    if (!VarIsNull(value) && !VarIsEmpty(value)) id = VarToStr(value);
    command->ClearParams();
  } catch (...) {
    command->ClearParams();
    connection->ReleaseInternalCommand(command);
    throw;
  }
  connection->ReleaseInternalCommand(command);
  return id;
}

bool TOCITransaction::GetInTransaction(bool checkServer) {
  if (Connections.Count() == 0) return Active;
  // A transaction with a stored id counts as active only while the server still reports that id; a
  // commit made through plain SQL changes or empties it, and Active drops to false. Distributed
  // transactions store no id, so for them Active is returned without a server call. With
  // checkServer, a transaction found open on the session is taken over along with its id.
  if (Active && !LocalTransactionId.empty()) {
    const std::string current = ReadLocalTransactionId(false);
    Active = current == LocalTransactionId;
    if (!Active) LocalTransactionId.clear();
  } else if (!Active && checkServer) {
    LocalTransactionId = ReadLocalTransactionId(false);
    Active = !LocalTransactionId.empty();
  }
  return Active;
}

// ---------------------------------------------------------------- start

void TOCITransaction::StartTransaction() {
  if (Connections.Count() == 0) throw Exception(SNoConnectionsInTransaction);
  if (Connections.Count() > 1 && TransactionName.empty() && TransactionId.empty())
    throw Exception(SNoTransactionNameOrXid);
  // All connections are tested before any work starts, so a closed one is reported while no branch
  // is open yet.
  for (int32_t i = 0; i < Connections.Count(); ++i)
    if (!ConnectionAt(i)->Connected) throw Exception(SConnectionInTransactionNotActive);
  if (IsLocal())
    StartLocal();
  else
    StartDistributed();
}

void TOCITransaction::StartLocal() {
  // Commits work still pending on the session, so that the statements below open a new transaction
  // instead of landing in the middle of an old one.
  EndLocal(true);
  TOCIConnection* connection = ConnectionAt(0);
  for (const std::string& statement :
       LocalTransactionStatements(TransactionName, RollbackSegment, ReadOnly, IsolationLevel))
    RunStatement(connection, statement);
  // This id is the reference for later GetInTransaction calls, so it is read after the opening
  // statements have run.
  LocalTransactionId = ReadLocalTransactionId(true);
  Active = true;
  NativeTransaction = true;
}

void TOCITransaction::StartDistributed() {
  CheckInactive();
  const auto count = static_cast<size_t>(Connections.Count());
  if (Branches.size() < count) Branches.resize(count);
  if (!TransactionId.empty()) {
    if (!xid_) xid_ = std::make_unique<TOraXid>();
    PackXid(*xid_, TransactionId, TBytes());
  }
  ub4 flags;
  // ReadOnly takes precedence over IsolationLevel. An unsupported level throws here, before Active
  // is set or a handle allocated, so there is nothing to undo.
  if (ReadOnly)
    flags = OCI_TRANS_READONLY;
  else if (IsolationLevel == ilReadCommitted)
    flags = OCI_TRANS_READWRITE;
  else if (IsolationLevel == ilSnapshot)
    flags = OCI_TRANS_SERIALIZABLE;
  else
    throw Exception(SUnsupportedIsolationLevel);
  // Set before the first branch starts because the handler below calls Rollback or Detach, and
  // both begin with CheckActive.
  Active = true;
  LocalTransactionId.clear();
  try {
    for (int32_t i = 0; i < Connections.Count(); ++i) {
      TOCIConnection* connection = ConnectionAt(i);
      TOraTransactionBranch& branch = Branches[static_cast<size_t>(i)];
      if (connection->IsDirect()) throw Exception(SDistributedDirect);
      if (connection->CallStyle != kCallStyleOCI80) throw Exception(SNeedOCI80);
      TOCISvcCtx* s = SvcOf(connection);
      TOCI8API* api = s->OCI8();
      // Allocated outside the inner try: if this call fails there is no handle to free, and only
      // the branches started earlier need undoing.
      CheckStatus(connection, api->Call<oci8::OCIHandleAlloc>(s->EnvHandle(),
                                                              &branch.TransHandle, OCI_HTYPE_TRANS, size_t{0},
                                                              nullptr));
      try {
        if (!TransactionId.empty()) {
          // The branches share TransactionId and differ in their qualifier, so the single xid_
          // buffer is packed anew for each of them.
          PackXid(*xid_, TransactionId, branch.BranchQualifier);
          CheckStatus(connection, api->Call<oci8::OCIAttrSet>(branch.TransHandle, OCI_HTYPE_TRANS,
                                                              static_cast<void*>(xid_.get()),
                                                              static_cast<ub4>(sizeof(TOraXid)), OCI_ATTR_XID,
                                                              s->ErrorHandle()));
        } else if (!TransactionName.empty()) {
          const TOCITextBuffer name(TransactionName, s->UnicodeEnv());
          CheckStatus(connection, api->Call<oci8::OCIAttrSet>(branch.TransHandle, OCI_HTYPE_TRANS,
                                                              static_cast<void*>(const_cast<OraText*>(name.Data())),
                                                              static_cast<ub4>(name.Size()), OCI_ATTR_TRANS_NAME,
                                                              s->ErrorHandle()));
        }
        // OCITransStart works on the transaction handle attached to the service context, so the
        // handle gets its id or name first, is attached next and started last.
        CheckStatus(connection, api->Call<oci8::OCIAttrSet>(s->SvcCtxHandle(), OCI_HTYPE_SVCCTX,
                                                            branch.TransHandle, ub4{0}, OCI_ATTR_TRANS,
                                                            s->ErrorHandle()));
        // Only 16 bits are kept, so a value fits from 0 to 65535. A resumed transaction uses
        // ResumeTimeout, a new one Timeout.
        const ub4 timeout = static_cast<uint16_t>(Resume ? ResumeTimeout : Timeout);
        CheckStatus(connection,
                    api->Call<oci8::OCITransStart>(s->SvcCtxHandle(), s->ErrorHandle(),
                                                   static_cast<unsigned int>(timeout),
                                                   flags | (Resume ? OCI_TRANS_RESUME : OCI_TRANS_NEW)));
      } catch (...) {
        // The service context must let go of the handle before it is freed, or it would keep a
        // dangling pointer. The results are not checked, so that the first error is the one that
        // reaches the caller.
        api->Call<oci8::OCIAttrSet>(s->SvcCtxHandle(), OCI_HTYPE_SVCCTX,
                                    static_cast<void*>(nullptr), ub4{0}, OCI_ATTR_TRANS, s->ErrorHandle());
        api->Call<oci8::OCIHandleFree>(branch.TransHandle, OCI_HTYPE_TRANS);
        branch.TransHandle = nullptr;
        throw;
      }
      // Marked only after a successful start, so the cleanup below skips the branch that failed,
      // whose handle is already freed.
      branch.State = tsActive;
    }
  } catch (...) {
    try {
      // A resumed transaction holds work done before this call, so its branches are detached and
      // can be resumed again; branches of a new one are rolled back. A second error here is
      // dropped in favour of the first.
      if (Resume)
        Detach();
      else
        Rollback();
    } catch (...) {
    }
    // Finish also clears this, but is not reached when the cleanup itself throws.
    Active = false;
    throw;
  }
}

// ---------------------------------------------------------------- local end

void TOCITransaction::EndLocal(bool commit) {
  // Cleared before the server is called, so a commit or rollback that fails still leaves this
  // object inactive.
  LocalTransactionId.clear();
  Active = false;
  TOCIConnection* connection = ConnectionAt(0);
  TOCISvcCtx* s = connection->GetSvcCtx();
  // A session that is gone holds no transaction to end.
  if (NativeTransaction && connection->Connected && s) {
    if (connection->CallStyle == kCallStyleOCI73) {
      TOCI7API* api = s ? s->OCI7() : nullptr;
      if (!api) throw Exception(SNeedOCI73);
      sword status;
      if (commit) {
        TTransactionLock lock(connection);
        status = api->Call<oci7::ocom>(connection->GetLda());
      } else {
        status = api->Call<oci7::orol>(connection->GetLda());
      }
      if (status != OCI_SUCCESS) connection->OCIErrorHandler(kCallStyleOCI73, status, true, nullptr);
    } else if (connection->CallStyle == kCallStyleOCI80) {
      TOCI8API* api = s->OCI8();
      sword status;
      if (commit) {
        TTransactionLock lock(connection);
        status = api->Call<oci8::OCITransCommit>(s->SvcCtxHandle(), s->ErrorHandle(), ub4{0});
      } else {
        status =
            api->Call<oci8::OCITransRollback>(s->SvcCtxHandle(), s->ErrorHandle(), ub4{0});
      }
      CheckStatus(connection, status);
    } else {
      throw Exception(SOCINotInitialized);
    }
  }
  // With the flag false the server call above is skipped once; setting it again makes the next
  // transaction end on the server as usual.
  NativeTransaction = true;
}

// ---------------------------------------------------------------- commit and rollback

void TOCITransaction::Commit() {
  if (IsLocal()) {
    EndLocal(true);
    return;
  }
  CheckActive();
  // Several connections need two phases: every active branch is prepared before any is committed.
  // If three branches return success, success with info and success, they become prepared,
  // finished and prepared; the second loop commits the first and third, and Finish releases all
  // three.
  if (Connections.Count() > 1) {
    for (size_t i = 0; i < Branches.size() && i < static_cast<size_t>(Connections.Count()); ++i) {
      TOraTransactionBranch& branch = Branches[i];
      if (branch.State != tsActive) continue;
      TOCIConnection* connection = ConnectionAt(static_cast<int32_t>(i));
      TOCISvcCtx* s = SvcOf(connection);
      const sword status =
          s->OCI8()->Call<oci8::OCITransPrepare>(s->SvcCtxHandle(), s->ErrorHandle(), ub4{0});
      if (status == OCI_SUCCESS) {
        branch.State = tsPrepared;
      } else if (status == OCI_SUCCESS_WITH_INFO) {
        // Nothing to commit on this branch.
        branch.State = tsFinished;
      } else {
        // The error is turned into an exception before Rollback runs, because the rollback calls
        // use the same error handle and could overwrite its details. The caller gets the prepare
        // error even if the rollback fails too.
        std::exception_ptr failure;
        try {
          CheckStatus(connection, status);
        } catch (...) {
          failure = std::current_exception();
        }
        try {
          Rollback();
        } catch (...) {
        }
        if (failure) std::rethrow_exception(failure);
      }
    }
    for (size_t i = 0; i < Branches.size() && i < static_cast<size_t>(Connections.Count()); ++i) {
      TOraTransactionBranch& branch = Branches[i];
      // Branches that had nothing to commit are already finished and must not be committed again.
      if (branch.State != tsPrepared) continue;
      TOCIConnection* connection = ConnectionAt(static_cast<int32_t>(i));
      TOCISvcCtx* s = SvcOf(connection);
      CheckStatus(connection, s->OCI8()->Call<oci8::OCITransCommit>(s->SvcCtxHandle(),
                                                                    s->ErrorHandle(), OCI_TRANS_TWOPHASE));
      branch.State = tsFinished;
    }
  } else if (!Branches.empty() && Branches[0].State == tsActive) {
    // A single branch has nobody to agree with, so it is committed in one step without
    // OCI_TRANS_TWOPHASE.
    TOCIConnection* connection = ConnectionAt(0);
    TOCISvcCtx* s = SvcOf(connection);
    CheckStatus(connection, s->OCI8()->Call<oci8::OCITransCommit>(s->SvcCtxHandle(),
                                                                  s->ErrorHandle(), ub4{0}));
    Branches[0].State = tsFinished;
  }
  Finish();
}

void TOCITransaction::Rollback() {
  if (IsLocal()) {
    EndLocal(false);
    return;
  }
  CheckActive();
  for (size_t i = 0; i < Branches.size() && i < static_cast<size_t>(Connections.Count()); ++i) {
    TOraTransactionBranch& branch = Branches[i];
    // Prepared branches are included because Commit comes here when a later branch fails to
    // prepare; finished ones are left to Finish.
    if (branch.State != tsActive && branch.State != tsPrepared) continue;
    TOCIConnection* connection = ConnectionAt(static_cast<int32_t>(i));
    TOCISvcCtx* s = SvcOf(connection);
    CheckStatus(connection, s->OCI8()->Call<oci8::OCITransRollback>(s->SvcCtxHandle(),
                                                                    s->ErrorHandle(), ub4{0}));
    branch.State = tsFinished;
  }
  Finish();
}

// Leaves the branches open on the server without committing or rolling back, so that a later start
// with Resume can pick them up. For this object the transaction is over: the handles are freed and
// Active becomes false.
void TOCITransaction::Detach() {
  CheckActive();
  for (size_t i = 0; i < Branches.size() && i < static_cast<size_t>(Connections.Count()); ++i) {
    TOraTransactionBranch& branch = Branches[i];
    if (branch.State != tsActive) continue;
    TOCIConnection* connection = ConnectionAt(static_cast<int32_t>(i));
    TOCISvcCtx* s = SvcOf(connection);
    CheckStatus(connection,
                s->OCI8()->Call<oci8::OCITransDetach>(s->SvcCtxHandle(), s->ErrorHandle(), ub4{0}));
    branch.State = tsFinished;
  }
  Finish();
}

// Releases finished branches only. A branch turns inactive after both calls have succeeded, so if
// one throws, Active stays true and a later Rollback comes back here for the rest. The branch
// entries stay in the list, and with them the qualifiers for the next start.
void TOCITransaction::Finish() {
  for (size_t i = 0; i < Branches.size() && i < static_cast<size_t>(Connections.Count()); ++i) {
    TOraTransactionBranch& branch = Branches[i];
    if (branch.State != tsFinished) continue;
    TOCIConnection* connection = ConnectionAt(static_cast<int32_t>(i));
    TOCISvcCtx* s = SvcOf(connection);
    TOCI8API* api = s->OCI8();
    // Detaching comes before freeing, so the service context never points to a freed handle.
    CheckStatus(connection, api->Call<oci8::OCIAttrSet>(s->SvcCtxHandle(), OCI_HTYPE_SVCCTX,
                                                        static_cast<void*>(nullptr), ub4{0}, OCI_ATTR_TRANS,
                                                        s->ErrorHandle()));
    CheckStatus(connection, api->Call<oci8::OCIHandleFree>(branch.TransHandle, OCI_HTYPE_TRANS));
    branch.TransHandle = nullptr;
    branch.State = tsInactive;
  }
  Active = false;
}

// ---------------------------------------------------------------- savepoints

void TOCITransaction::Savepoint(const std::string& name) {
  // A savepoint belongs to one session, so the same statement runs on each connection in turn; an
  // exception ends the loop and the remaining connections do not get it.
  const std::string sql = SavepointStatement(name);
  for (int32_t i = 0; i < Connections.Count(); ++i) RunStatement(ConnectionAt(i), sql);
}

void TOCITransaction::RollbackToSavepoint(const std::string& name) {
  // Goes back to the savepoint on every session but ends nothing: Active, the stored id and the
  // branch states stay as they are.
  const std::string sql = RollbackToSavepointStatement(name);
  for (int32_t i = 0; i < Connections.Count(); ++i) RunStatement(ConnectionAt(i), sql);
}

}  // namespace kw
