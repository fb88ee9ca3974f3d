/*
 * Implements the Python connection type and the object that does its work. The Python record owns
 * a TPythonConnection and a masked copy of the connect string; ConnectionNew creates the former,
 * ConnectionInit opens it, and close() or deallocation takes it out and destroys it. Open feeds
 * the connect string through the builder into properties, decides between a pooled and a new
 * internal connection, and connects. Transactions then open per statement, depending on autocommit
 * and on whether the server commits by itself. The Python entry points turn C++ exceptions into
 * Python errors before returning.
 */
#include "python_module/Python_Connection.h"

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "conversion/KwDataTypeMap.Rules.h"
#include "dataaccess/KwTransaction.h"
#include "python_module/Python_ConnectArguments.h"
#include "python_module/Python_ConnectionPool.h"
#include "python_module/Python_ConnectionString.h"
#include "python_module/Python_Consts.h"
#include "python_module/Python_Cursor.h"
#include "python_module/Python_Error.h"
#include "python_module/Python_Module.h"
#include "python_module/Python_TypeCast.h"

namespace kw {

namespace {

constexpr const char* kSNoArguments = "no arguments specified";
constexpr const char* kSIncorrectArgCount = "incorrect number of arguments";
constexpr const char* kSConnectionClosed = "connection is closed";
constexpr const char* kSConnectionOpen = "connection is open already";
constexpr const char* kSInvalidParamType = "invalid param type";
constexpr const char* kSAutocommitNotSupported = "autocommit is not supported";
constexpr const char* kSNoInternalConnection = "connections need the Oracle data access layer, which this build lacks";

TPythonConnectionRecord* Rec(PyObject* self) { return reinterpret_cast<TPythonConnectionRecord*>(self); }

// After close() the record has no implementing object, so the module's handler stands in for the
// connection's own.
const TPythonErrorHandler& HandlerOf(PyObject* self) {
  TPythonConnection* impl = Rec(self)->impl;
  return impl ? impl->ErrorHandler() : ModuleErrorHandler();
}

// The implementing object of a connected connection, or nullptr with
// InterfaceError "connection is closed".
TPythonConnection* CheckConnected(PyObject* self) {
  TPythonConnection* impl = Rec(self)->impl;
  // Two states end here: impl is null after close(), and impl exists but is not connected before a
  // successful __init__.
  if (!impl || !impl->Connected()) {
    HandlerOf(self).RaiseError("InterfaceError", kSConnectionClosed);
    return nullptr;
  }
  return impl;
}

char* CopyText(const std::string& text) {
  // The record releases this copy with std::free, so it has to come from malloc. The extra byte
  // takes the terminating NUL, which the T_STRING member and the repr rely on.
  char* copy = static_cast<char*>(std::malloc(text.size() + 1));
  if (!copy) throw std::bad_alloc();
  std::memcpy(copy, text.c_str(), text.size() + 1);
  return copy;
}

// The connect string of connect()'s arguments: the positional text and the
// keyword pairs, each value as str() gives it.
std::string ConnectText(PyObject* args, PyObject* kwargs) {
  std::string positional;
  if (args && PyTuple_GET_SIZE(args) == 1) {
    const char* text = nullptr;
    // The "s" format accepts str only and refuses embedded NULs; the Python error it sets travels
    // on as EPythonError.
    if (!PyArg_ParseTuple(args, "s", &text)) throw EPythonError();
    positional = text;
  }
  std::vector<std::pair<std::string, std::string>> keywords;
  if (kwargs && kwargs != Py_None) {
    Py_ssize_t pos = 0;
    PyObject *key, *value;
    // PyDict_Next lends key and value without new references, so only the result of str() is owned
    // here. The pairs keep the order of the call, and a number such as port=1521 becomes the text
    // 1521.
    while (PyDict_Next(kwargs, &pos, &key, &value)) {
      PyRef text(PyObject_Str(value));
      if (!text) throw EPythonError();
      keywords.emplace_back(PyUnicodeText(key), PyUnicodeText(text.get()));
    }
  }
  return JoinConnectArguments(positional, keywords);
}

PyObject* ConnectionNew(PyTypeObject* type, PyObject*, PyObject*) {
  PyObject* self = type->tp_alloc(type, 0);
  if (!self) return nullptr;
  // Both fields must be null before anything can fail, because the Py_DECREF below runs
  // ConnectionDealloc, which reads them.
  Rec(self)->connectString = nullptr;
  Rec(self)->impl = nullptr;
  TPythonModuleType* module = TPythonModuleType::Instance();
  try {
    std::unique_ptr<TPythonConnection> impl = module->ConnectionType()->NewConnection();
    impl->SetPythonObject(self);
    // From here on the record owns the object through a raw pointer; ConnectionClose and
    // ConnectionDealloc each take it back into a unique_ptr.
    Rec(self)->impl = impl.release();
  } catch (const std::exception& e) {
    ModuleErrorHandler().RaiseFromException("OperationalError", e);
    Py_DECREF(self);
    return nullptr;
  }
  return self;
}

int ConnectionInit(PyObject* self, PyObject* args, PyObject* kwargs) {
  const Py_ssize_t n = args && args != Py_None ? PyTuple_GET_SIZE(args) : 0;
  // The total covers keywords too, so connect(port=1) passes; the check on n below limits the
  // positional arguments alone to one.
  if (PyArgumentCount(args, kwargs) == 0) {
    HandlerOf(self).RaiseError("ProgrammingError", kSNoArguments);
    return -1;
  }
  if (n >= 2) {
    HandlerOf(self).RaiseError("ProgrammingError", kSIncorrectArgCount);
    return -1;
  }
  TPythonConnection* impl = Rec(self)->impl;
  // A second __init__ on an open connection is refused. After close() impl is null, so a closed
  // connection cannot be opened again, whereas one whose Open failed can be tried once more.
  if (!impl || impl->Connected()) {
    HandlerOf(self).RaiseError("InterfaceError", impl ? kSConnectionOpen : kSConnectionClosed);
    return -1;
  }
  std::string text;
  try {
    text = ConnectText(args, kwargs);
  } catch (const EPythonError&) {
    // EPythonError means that the Python error is already set, so it must not be replaced by
    // another.
    return -1;
  } catch (const std::exception& e) {
    impl->ErrorHandler().RaiseFromException("ProgrammingError", e);
    return -1;
  }
  // What the connection shows never holds a password.
  std::free(Rec(self)->connectString);
  // The pointer is cleared right after the free because CopyText may throw, and ConnectionDealloc
  // would then free the same memory again.
  Rec(self)->connectString = nullptr;
  return GuardedCall<int>(impl->ErrorHandler(), "OperationalError", -1, [&] {
    // The masked text is stored before Open, so the repr shows it even when the connection fails.
    // The full text goes to Open alone.
    Rec(self)->connectString = CopyText(MaskConnectString(text));
    impl->Open(text);
    return 0;
  });
}

void ConnectionDealloc(PyObject* self) {
  std::unique_ptr<TPythonConnection> impl(Rec(self)->impl);
  Rec(self)->impl = nullptr;
  if (impl) {
    // Nothing is raised from here: an error of the close is reported as
    // unraisable, and the session is freed either way.
    PyObject *type, *value, *traceback;
    // Deallocation can happen while another exception is on its way. It is set aside here, so that
    // the close neither sees nor loses it, and put back once impl is destroyed.
    PyErr_Fetch(&type, &value, &traceback);
    try {
      impl->Close();
    } catch (const std::exception& e) {
      ModuleErrorHandler().RaiseFromException("OperationalError", e);
      PyErr_WriteUnraisable(self);
    }
    impl.reset();
    PyErr_Restore(type, value, traceback);
  }
  std::free(Rec(self)->connectString);
  Rec(self)->connectString = nullptr;
  Py_TYPE(self)->tp_free(self);
}

PyObject* ConnectionRepr(PyObject* self) {
  // The connect string outlives close(), so a closed connection still shows it, with
  // connected=False. The placeholder appears before a string is stored or when it is empty.
  const char* text = Rec(self)->connectString;
  TPythonConnection* impl = Rec(self)->impl;
  return PyUnicode_FromFormat("<connection object at %p; connectstring=\"%s\", connected=%s>", self,
                              text && *text ? text : "<unintialized>",
                              impl && impl->Connected() ? "True" : "False");
}

PyObject* ConnectionClose(PyObject* self, PyObject*) {
  std::unique_ptr<TPythonConnection> impl(Rec(self)->impl);
  if (!impl) {
    ModuleErrorHandler().RaiseError("InterfaceError", kSConnectionClosed);
    return nullptr;
  }
  // The record gives up the object before Close runs. Even if Close throws, the unique_ptr
  // destroys the object on return, and a second close() raises InterfaceError. A connection that
  // was never opened can be closed once without error.
  Rec(self)->impl = nullptr;
  return GuardedCall<PyObject*>(ModuleErrorHandler(), "OperationalError", nullptr, [&]() -> PyObject* {
    impl->Close();
    Py_RETURN_NONE;
  });
}

PyObject* ConnectionCursor(PyObject* self, PyObject* args, PyObject* kwargs) {
  static const char* kKeywords[] = {"name", nullptr};
  PyObject* name = Py_None;
  if (!PyArg_ParseTupleAndKeywords(args, kwargs, "|O", const_cast<char**>(kKeywords), &name)) return nullptr;
  if (!CheckConnected(self)) return nullptr;
  // A cursor is made by calling its Python type with the connection and the name, which is None
  // when the caller gave none.
  PyObject* cursorType = reinterpret_cast<PyObject*>(TPythonModuleType::Instance()->CursorType()->TypeObject());
  return PyObject_CallFunctionObjArgs(cursorType, self, name, nullptr);
}

PyObject* ConnectionCommit(PyObject* self, PyObject*) {
  TPythonConnection* impl = CheckConnected(self);
  if (!impl) return nullptr;
  return GuardedCall<PyObject*>(impl->ErrorHandler(), "OperationalError", nullptr, [&]() -> PyObject* {
    // Without an open transaction commit() does nothing and still succeeds; rollback() follows the
    // same rule.
    if (impl->InTransaction()) impl->Commit();
    Py_RETURN_NONE;
  });
}

PyObject* ConnectionRollback(PyObject* self, PyObject*) {
  TPythonConnection* impl = CheckConnected(self);
  if (!impl) return nullptr;
  return GuardedCall<PyObject*>(impl->ErrorHandler(), "OperationalError", nullptr, [&]() -> PyObject* {
    if (impl->InTransaction()) impl->Rollback();
    Py_RETURN_NONE;
  });
}

PyObject* ConnectionAddTypeCast(PyObject* self, PyObject* args) {
  TPythonConnection* impl = CheckConnected(self);
  if (!impl) return nullptr;
  return AddTypeCastWorker(*impl, args, impl->ErrorHandler());
}

PyObject* ConnectionClearTypeCast(PyObject* self, PyObject*) {
  TPythonConnection* impl = CheckConnected(self);
  if (!impl) return nullptr;
  return GuardedCall<PyObject*>(impl->ErrorHandler(), "OperationalError", nullptr, [&]() -> PyObject* {
    impl->ClearTypeCast();
    Py_RETURN_NONE;
  });
}

// Needs the implementing object but no open session, since the setting is kept in the object
// itself.
PyObject* GetAutocommit(PyObject* self, void*) {
  TPythonConnection* impl = Rec(self)->impl;
  if (!impl) {
    ModuleErrorHandler().RaiseError("InterfaceError", kSConnectionClosed);
    return nullptr;
  }
  return PyBool_FromLong(impl->Autocommit());
}

int SetAutocommit(PyObject* self, PyObject* value, void*) {
  TPythonConnection* impl = Rec(self)->impl;
  if (!impl) {
    ModuleErrorHandler().RaiseError("InterfaceError", kSConnectionClosed);
    return -1;
  }
  // Deleting the attribute arrives as a null value and is refused like any non-bool; the integer 1
  // is refused as well.
  if (!value || !PyBool_Check(value)) {
    impl->ErrorHandler().RaiseError("ProgrammingError", kSInvalidParamType);
    return -1;
  }
  if (!impl->SupportsAutocommit()) {
    impl->ErrorHandler().RaiseError("NotSupportedError", kSAutocommitNotSupported);
    return -1;
  }
  return GuardedCall<int>(impl->ErrorHandler(), "OperationalError", -1, [&] {
    impl->SetAutocommit(value == Py_True);
    return 0;
  });
}

PyObject* GetId(PyObject* self, void*) {
  TPythonConnection* impl = Rec(self)->impl;
  // The id is the address of the internal connection, so it stands for the session object and not
  // for the Python connection.
  if (!impl || !impl->InternalConnection()) Py_RETURN_NONE;
  return PyLong_FromVoidPtr(impl->InternalConnection());
}

PyObject* GetPooled(PyObject* self, void*) {
  TPythonConnection* impl = Rec(self)->impl;
  if (!impl) Py_RETURN_NONE;
  return PyBool_FromLong(impl->Pooled());
}

PyObject* GetPoolId(PyObject* self, void*) {
  TPythonConnection* impl = Rec(self)->impl;
  if (!impl) Py_RETURN_NONE;
  return PyLong_FromLong(impl->PoolId());
}

// The exception classes as attributes: the closure is the class name.
PyObject* GetExceptionClass(PyObject*, void* closure) {
  TPythonModuleType* module = TPythonModuleType::Instance();
  PyObject* cls = module ? module->ErrorType()->FindClass(static_cast<const char*>(closure)) : nullptr;
  if (!cls) Py_RETURN_NONE;
  return PyNewRef(cls);
}

}  // namespace

// ---------------------------------------------------------------- implementing object

TPythonConnection::TPythonConnection() : poolParameters_(std::make_unique<TKwConnectionParameters>()) {}

TPythonConnection::~TPythonConnection() {
  try {
    // After a Close there is nothing left to release. Otherwise the session is given up as
    // unusable, since its transaction state was not cleaned up, and no exception may leave a
    // destructor.
    ReleaseInternalConnection(false);
  } catch (...) {
  }
}

void TPythonConnection::Init() {
  // The builder reads and writes properties through these two callbacks, so setting a connect
  // string arrives in SetProp. Both capture this, so the object must stay at its address. Init has
  // to run before the connect string is used, because builder_ is not checked there.
  builder_ = GetConnectStringBuilderClass()([this](int32_t code) { return GetProp(code); },
                                            [this](int32_t code, const Variant& value) { SetProp(code, value); });
}

std::unique_ptr<TKwConnection> TPythonConnection::NewInternalConnection() {
  // This implementation supplies no connection; Open then fails before it has read the connect
  // string.
  throw EPythonClassError("NotSupportedError", kSNoInternalConnection);
}

TConnectionStringBuilderClass TPythonConnection::GetConnectStringBuilderClass() const {
  return TConnectionStringBuilder::ClassOf<TPythonConnectionStringBuilder>();
}

const TKwPoolManagerClass& TPythonConnection::GetPoolManagerClass() const {
  return TPythonConnectionPoolManager::Class();
}

// Answers the three Python-level settings from fields and passes other codes to the internal
// connection. An empty Variant means that there is no such connection or that it does not know the
// code.
Variant TPythonConnection::GetProp(int32_t code) {
  switch (code) {
    case prPyAutocommit:
      return Variant(autocommit_);
    case prPyDisablePooling:
      return Variant(disablePooling_);
    case prPyPoolId:
      return Variant(poolId_);
    default: {
      Variant value;
      if (internal_ && internal_->GetProp(code, value)) return value;
      return Variant();
    }
  }
}

namespace {

// Keeps a value that does not convert to a boolean from stopping the whole connect string; the
// caller chooses what it counts as.
bool BooleanOr(const Variant& value, bool otherwise) {
  try {
    return VarToBoolean(value);
  } catch (const std::exception&) {
    return otherwise;
  }
}

}  // namespace

void TPythonConnection::SetProp(int32_t code, const Variant& value) {
  switch (code) {
    case prPyAutocommit:
      // An unconvertible autocommit value counts as true and an unconvertible pooling switch as
      // false. The pool id has no such fallback: a bad number throws.
      SetAutocommit(BooleanOr(value, true));
      return;
    case prPyDisablePooling:
      disablePooling_ = BooleanOr(value, false);
      return;
    case prPyPoolId:
      poolId_ = VarToInt32(value);
      return;
    default:
      // internal_ is not checked, so it must exist before a connect string is set; Open sees to
      // that.
      internal_->SetProp(code, value);
      return;
  }
}

std::string TPythonConnection::GetConnectString() { return builder_->GetConnectionString(); }

void TPythonConnection::SetConnectString(const std::string& text) { builder_->SetConnectionString(text); }

bool TPythonConnection::SupportsAutocommit() const {
  // The connect-string builder decides: autocommit is supported when it has a parameter with that
  // code.
  return builder_ && builder_->FindParamByCode(prPyAutocommit) != nullptr;
}

void TPythonConnection::Open(const std::string& connectString) {
  // The order of these steps matters. The internal connection must exist to receive the parsed
  // properties, the pool decision needs the pool id and pooling switch from the text, and only
  // then is it known which connection to connect. One left over from a failed Open is used again.
  if (!internal_) internal_ = NewInternalConnection();
  SetConnectString(connectString);
  PrepareInternalConnection();
  Connect();
}

void TPythonConnection::PrepareInternalConnection() {
  TPythonModule* module = TPythonModule::Instance();
  TPythonConnectionPooling* pooling =
      module ? TPythonConnectionPoolingType::Pooling(module->Pooling()) : nullptr;
  // The switch in the connect string turns pooling off for this connection alone, even while the
  // module has it enabled.
  if (pooling && pooling->Enabled() && !disablePooling_) {
    TKwConnectionParameters& p = *poolParameters_;
    // The pool gets the text as the builder writes it back from the properties, not the text the
    // user passed.
    p.ConnectionString = GetConnectString();
    p.PoolId = poolId_;
    const TPythonConnectionPool& settings = pooling->GetPool(poolId_);
    p.MinPoolSize = settings.MinPoolSize();
    p.MaxPoolSize = settings.MaxPoolSize();
    p.ConnectionLifeTime = settings.ConnectionLifeTime();
    p.Validate = settings.Validate();
    std::unique_ptr<TKwConnection> pooled = TKwConnectionPoolManager::GetConnection(GetPoolManagerClass(), p, nullptr);
    if (pooled) {
      // The pooled connection replaces the one that Open created and filled, which is destroyed by
      // this assignment.
      internal_ = std::move(pooled);
      pooled_ = true;
    } else {
      // The pool had none to give: this connection joins it when closed.
      internal_->Pool = p.LastPool;
      // Having a pool set is what later makes ReleaseInternalConnection hand the session over and
      // not disconnect it.
      internal_->PoolVersion = p.LastPoolVersion;
    }
  }
  // Runs with or without pooling, once internal_ is the connection that Connect will use.
  AfterPoolDecision();
}

void TPythonConnection::Connect() {
  internal_->Connect(std::string());
  // A session taken from a pool starts as a new one would.
  if (HasServerAutoCommit()) SetInternalAutoCommit(true);
  // Also drops the mapping rules that an earlier user may have left in a pooled session.
  SetDefaultTypeCasts();
}

void TPythonConnection::Disconnect() { internal_->Disconnect(); }

void TPythonConnection::SetDefaultTypeCasts() {
  // The number goes up with each change of the rules here and in both AddTypeCast methods, so a
  // stored copy that differs shows that the rules have changed.
  ++castVersion_;
  internal_->GetMapRules()->Clear();
  defaultRuleCount_ = internal_->GetMapRules()->Count();
}

void TPythonConnection::AddTypeCast(uint16_t dbType, uint16_t fieldType, int32_t fieldLength) {
  ++castVersion_;
  TKwMapRules* rules = internal_->GetMapRules();
  rules->AddRule(std::string(), dbType, -1, -1, -1, -1, fieldType, fieldLength, -1, true, std::string());
  // Puts the new rule after the earlier user rules and before the defaults. With one user rule and
  // two defaults the count is 4 after adding, so the rule moves from index 3 to 4 - 2 - 1 = 1.
  // Without defaults it stays in place.
  rules->Move(rules->Count() - 1, rules->Count() - defaultRuleCount_ - 1);
}

void TPythonConnection::AddTypeCastByName(const std::string& fieldName, uint16_t fieldType, int32_t fieldLength) {
  ++castVersion_;
  TKwMapRules* rules = internal_->GetMapRules();
  // This rule selects by field name, with 0 passed as the database type, and takes the same place
  // ahead of the defaults.
  rules->AddRule(fieldName, 0, -1, -1, -1, -1, fieldType, fieldLength, -1, true, std::string());
  rules->Move(rules->Count() - 1, rules->Count() - defaultRuleCount_ - 1);
}

void TPythonConnection::ClearTypeCast() {
  internal_->GetMapRules()->Clear();
  SetDefaultTypeCasts();
}

void TPythonConnection::SetInternalAutoCommit(bool on) { internal_->SetProp(prConnAutoCommit, Variant(on)); }

bool TPythonConnection::InternalAutoCommit() {
  Variant value;
  // A connection that does not know the property counts as committing by itself, so InTransaction
  // reports nothing open for it.
  if (!internal_->GetProp(prConnAutoCommit, value)) return true;
  return VarToBoolean(value);
}

bool TPythonConnection::InTransaction() {
  // On a server with its own autocommit, the option being off is the mark of an open transaction;
  // elsewhere the internal transaction object keeps the state. internal_ must exist in both cases.
  if (HasServerAutoCommit()) return !InternalAutoCommit();
  return internal_->GetInternalTransaction()->GetActive();
}

void TPythonConnection::StartTransaction() { internal_->GetInternalTransaction()->StartTransaction(); }
// After a commit or rollback nothing is open: on a server that commits
// each statement the option goes back on, so that the next statement opens
// a transaction of its own (and one that fails takes back only its own
// work).
void TPythonConnection::Commit() {
  internal_->GetInternalTransaction()->Commit();
  if (HasServerAutoCommit()) SetInternalAutoCommit(true);
}
void TPythonConnection::CommitRetaining() { internal_->GetInternalTransaction()->CommitRetaining(); }
void TPythonConnection::Rollback() {
  internal_->GetInternalTransaction()->Rollback();
  if (HasServerAutoCommit()) SetInternalAutoCommit(true);
}

void TPythonConnection::SetAutocommit(bool value) {
  if (value == autocommit_) return;
  // Turning autocommit on commits the work that is still open. If that commit throws, autocommit_
  // keeps its old value. Turning it off touches no session: the next statement opens the
  // transaction.
  if (value && internal_ && InTransaction()) {
    if (HasServerAutoCommit()) SetInternalAutoCommit(true);
    Commit();
  }
  autocommit_ = value;
}

void TPythonConnection::RegisterCursor(TPythonCursor* cursor, TPythonListOperation operation) {
  std::lock_guard<TCriticalSection> guard(cursorsLock_);
  auto at = std::find(cursors_.begin(), cursors_.end(), cursor);
  if (operation == olAdd) {
    // Adding a cursor twice keeps one entry, and removing an absent one does nothing, so a cursor
    // that Close has already taken off may still be removed. The list holds plain pointers and
    // owns nothing: a cursor must be taken off before it is destroyed.
    if (at == cursors_.end()) cursors_.push_back(cursor);
  } else if (at != cursors_.end()) {
    cursors_.erase(at);
  }
}

size_t TPythonConnection::CursorCount() {
  std::lock_guard<TCriticalSection> guard(cursorsLock_);
  return cursors_.size();
}

bool TPythonConnection::StartStatementTransaction() {
  // True means that this very call opened a transaction. With autocommit off, the first statement
  // gets true and the second false, as the transaction is then open already.
  // EndStatementTransaction belongs to the true case only; otherwise a failing second statement
  // would undo the first one's work.
  if (autocommit_ || InTransaction()) return false;
  if (HasServerAutoCommit())
    SetInternalAutoCommit(false);
  else
    StartTransaction();
  return true;
}

void TPythonConnection::EndStatementTransaction(bool success) {
  // A successful statement leaves its transaction open until commit() or rollback().
  if (success) return;
  // The statement that opened the transaction failed: what it did before
  // failing (the rows of an array before the failing one) is undone, so
  // that no later commit takes it along.
  try {
    Rollback();
  } catch (...) {
    // A failed Rollback has skipped its own reset of the option, so it is done here before the
    // error goes on.
    if (HasServerAutoCommit()) SetInternalAutoCommit(true);
    throw;
  }
  if (HasServerAutoCommit()) SetInternalAutoCommit(true);
}

void TPythonConnection::Close() {
  // Each step runs even if an earlier one failed, and the first error is thrown again at the end.
  // Cursors go first, while the session still exists, then the open transaction is rolled back,
  // and the session is released last.
  std::exception_ptr first;
  // The cursors: each is taken off the list before its close, so a cursor
  // whose close fails is not met again.
  for (;;) {
    TPythonCursor* cursor = nullptr;
    {
      // The lock covers the list only and is gone before the cursor closes, so a close that calls
      // RegisterCursor does not find it held.
      std::lock_guard<TCriticalSection> guard(cursorsLock_);
      if (cursors_.empty()) break;
      cursor = cursors_.front();
      cursors_.erase(cursors_.begin());
    }
    Remember(first, [&] { cursor->Close(); });
  }
  bool clean = true;
  if (Connected()) {
    Remember(first, [&] {
      try {
        if (InTransaction()) Rollback();
        // The session goes back as a new one starts: autocommit on.
        if (HasServerAutoCommit()) SetInternalAutoCommit(true);
      } catch (...) {
        // A session whose rollback or reset failed is in an unknown state. This flag keeps it from
        // returning to the pool as valid, and the rethrow lets the error be remembered.
        clean = false;
        throw;
      }
    });
  }
  Remember(first, [&] { ReleaseInternalConnection(clean); });
  if (first) std::rethrow_exception(first);
}

void TPythonConnection::ReleaseInternalConnection(bool usable) {
  if (!internal_) return;
  // Moving the pointer out first leaves this object without a session whatever happens below, and
  // the local owner destroys the connection on the paths that do not hand it to a pool.
  std::unique_ptr<TKwConnection> connection = std::move(internal_);
  if (connection->Pool) {
    if (!connection->PoolCounted && !connection->GetConnected()) {
      // Never connected: the place the pool kept for it is given up.
      TKwConnectionPool* pool = connection->Pool;
      // The link is cut before the connection is destroyed at the return, so it no longer refers
      // to the pool whose reserved place is being given up.
      connection->Pool = nullptr;
      pool->CancelPendingConnection();
      return;
    }
    // A session that was not cleaned up or has lost its connection still goes back to its pool,
    // but marked invalid.
    if (!usable || !connection->GetConnected()) connection->IsValid = false;
    connection.release()->ReturnToPool();  // the pool owns it either way
    return;
  }
  connection->Disconnect();
}

// ---------------------------------------------------------------- type

std::unique_ptr<TPythonConnection> TPythonConnectionType::NewConnection() const {
  auto connection = std::make_unique<TPythonConnection>();
  // Init installs the builder, which the constructor leaves out, so the object is not ready for
  // Open before this call.
  connection->Init();
  return connection;
}

// Gives nullptr for an object of another type and also for a connection after close(). The pointer
// is borrowed and ends with that close.
TPythonConnection* TPythonConnectionType::Implementation(PyObject* connection) {
  TPythonModuleType* module = TPythonModuleType::Instance();
  if (!connection || !module || !PyObject_TypeCheck(connection, module->ConnectionType()->TypeObject()))
    return nullptr;
  return Rec(connection)->impl;
}

void TPythonConnectionType::Register() {
  AddMethod("close", ConnectionClose, METH_NOARGS, DocString(dsConnectionClose));
  // The function takes three parameters, unlike PyCFunction, and the step through void (*)() makes
  // that cast explicit. METH_KEYWORDS makes Python call it with all three.
  AddMethod("cursor", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(ConnectionCursor)),
            METH_VARARGS | METH_KEYWORDS, DocString(dsConnectionCursor));
  AddMethod("commit", ConnectionCommit, METH_NOARGS, DocString(dsConnectionCommit));
  AddMethod("rollback", ConnectionRollback, METH_NOARGS, DocString(dsConnectionRollback));
  AddMethod("addtypecast", ConnectionAddTypeCast, METH_VARARGS, DocString(dsConnectionAddTypeCast));
  AddMethod("cleartypecast", ConnectionClearTypeCast, METH_NOARGS, DocString(dsConnectionClearTypeCast));
  // Python reads the char pointer straight from the record and shows None while it is null, so the
  // field must hold either null or a NUL-terminated string.
  AddMember("connectstring", T_STRING, offsetof(TPythonConnectionRecord, connectString), READONLY,
            DocString(dsConnectionConnectString));
  AddGetSet("autocommit", GetAutocommit, SetAutocommit, DocString(dsConnectionAutocommit));
  AddGetSet("id", GetId, nullptr, DocString(dsConnectionId));
  AddGetSet("pooled", GetPooled, nullptr, DocString(dsConnectionPooled));
  AddGetSet("pool_id", GetPoolId, nullptr, DocString(dsConnectionPoolId));
  static const struct {
    const char* name;
    int doc;
  } kClasses[] = {
      {"Warning", dsWarning},
      {"Error", dsError},
      {"InterfaceError", dsInterfaceError},
      {"DatabaseError", dsDatabaseError},
      {"DataError", dsDataError},
      {"OperationalError", dsOperationalError},
      {"IntegrityError", dsIntegrityError},
      {"InternalError", dsInternalError},
      {"ProgrammingError", dsProgrammingError},
      {"NotSupportedError", dsNotSupportedError},
  };
  // The class name serves as both attribute name and closure. It is a string literal, so the
  // pointer stays valid for as long as the getters exist.
  for (const auto& c : kClasses)
    AddGetSet(c.name, GetExceptionClass, nullptr, DocString(c.doc), const_cast<char*>(c.name));
  SetTypeInfo("connection", sizeof(TPythonConnectionRecord), DocString(dsConnection));
  PyTypeObject* t = TypeObject();
  t->tp_new = ConnectionNew;
  t->tp_init = ConnectionInit;
  t->tp_dealloc = ConnectionDealloc;
  t->tp_repr = ConnectionRepr;
}

}  // namespace kw
