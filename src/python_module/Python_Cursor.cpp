/*
 * Implements the Python cursor object: the C functions Python calls, and the TPythonCursor behind
 * each record that runs statements on a record set. Executing passes the state check and then
 * RunStatement, which prepares the text, binds the parameters, executes, and publishes the column
 * description. Fetching and scrolling are let through only once a statement that returns rows has
 * been executed. The state field orders all this, rising from new through prepared and executed to
 * closed. The record owns the implementing object and a reference to the Python connection, while
 * the implementing object holds only a plain pointer to its connection.
 */
#include "python_module/Python_Cursor.h"

#include <cctype>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <string>
#include <string_view>
#include <utility>

#include "base/KwErrors.h"
#include "base/KwLexemList.h"
#include "base/KwSqlParser.h"
#include "conversion/KwDataTypeMap.Rules.h"
#include "dataaccess/KwCommand.h"
#include "dataaccess/KwConnection.h"
#include "dataaccess/KwRecordSet.h"
#include "dataaccess/KwSQLInfo.h"
#include "dataaccess/NvSQLGenerator.h"
#include "python_module/Python_Connection.h"
#include "python_module/Python_Consts.h"
#include "python_module/Python_Error.h"
#include "python_module/Python_Module.h"
#include "python_module/Python_TypeCast.h"

namespace kw {

namespace {

constexpr const char* kSCursorClosed = "the cursor already closed";
constexpr const char* kSNamedOnce = "named cursor can not be executed more than once";
constexpr const char* kSNotExecuted = "cannot fetch from a cursor which is not executed yet";
constexpr const char* kSNoRows = "the cursor does not return rows";
constexpr const char* kSNoQuery = "no query specified";
constexpr const char* kSInvalidQuery = "invalid query specified";
constexpr const char* kSEmptyQuery = "cannot execute a cursor with an empty query";
constexpr const char* kSConnectionClosed = "connection is closed";
constexpr const char* kSCursorInitialised = "the cursor is initialised already";
constexpr const char* kSMissingParams = "incorrect number of parameter values";

// Indexed by the state's numeric value in CursorStateName, so the order here must stay that of
// TPythonCursorState, with CLOSED last.
const char* const kStateNames[] = {"NEW",     "PREPARED", "PARAMETERS SET", "EXECUTED",
                                   "FETCHING", "FETCHED",  "CLOSING",        "CLOSED"};

TPythonCursorRecord* Rec(PyObject* self) { return reinterpret_cast<TPythonCursorRecord*>(self); }

// The text with leading and trailing blanks and control characters cut.
// The text without its outer blanks: a view into the caller's bytes.
std::string_view TrimText(const char* text, size_t length) {
  // The cast to unsigned char matters: where char is signed, the bytes of non-ASCII UTF-8
  // characters would be negative, compare as less than a blank and be cut. Text of blanks only
  // ends with begin equal to end, which gives an empty view.
  size_t begin = 0, end = length;
  while (begin < end && static_cast<unsigned char>(text[begin]) <= ' ') ++begin;
  while (end > begin && static_cast<unsigned char>(text[end - 1]) <= ' ') --end;
  // The view owns nothing, so the caller must keep the bytes alive and unchanged while using it.
  return std::string_view(text + begin, end - begin);
}

// The implementing object of a cursor record that may run action; nullptr
// with the guard's error set.
TPythonCursor* Guarded(PyObject* self, TPythonCursorState action) {
  TPythonCursor* impl = Rec(self)->impl;
  // Without an implementing object there is no cursor error handler to ask, so the module's
  // handler reports it, and the record counts as closed.
  if (!impl) {
    ModuleErrorHandler().RaiseError("InterfaceError", kSCursorClosed);
    return nullptr;
  }
  return impl->CheckState(action) ? impl : nullptr;
}

PyObject* CursorNew(PyTypeObject* type, PyObject*, PyObject*) {
  PyObject* self = type->tp_alloc(type, 0);
  if (!self) return nullptr;
  TPythonCursorRecord* r = Rec(self);
  // The fields are filled before the implementing object is created, because a failure below drops
  // the record and CursorDealloc then reads every one of them.
  r->description = PyNewRef(Py_None);
  r->impl = nullptr;
  r->connection = nullptr;
  r->arraysize = 1;
  r->closed = 0;
  try {
    std::unique_ptr<TPythonCursor> impl = TPythonModuleType::Instance()->CursorType()->NewCursor();
    impl->SetPythonObject(self);
    // From here the record owns the object through a plain pointer, until CursorDealloc takes it
    // back into a unique_ptr.
    r->impl = impl.release();
  } catch (const std::exception& e) {
    ModuleErrorHandler().RaiseFromException("OperationalError", e);
    Py_DECREF(self);
    return nullptr;
  }
  return self;
}

int CursorInit(PyObject* self, PyObject* args, PyObject* kwargs) {
  static const char* kKeywords[] = {"conn", "name", nullptr};
  PyObject* conn = nullptr;
  PyObject* name = Py_None;
  PyTypeObject* connectionType = TPythonModuleType::Instance()->ConnectionType()->TypeObject();
  // The "O!" format makes Python reject a conn of another type with a TypeError, so the cast to a
  // connection record below has the right object. The name is optional and stays None when left
  // out.
  if (!PyArg_ParseTupleAndKeywords(args, kwargs, "O!|O", const_cast<char**>(kKeywords), connectionType, &conn, &name))
    return -1;
  TPythonCursorRecord* r = Rec(self);
  // A record's connection is set only after a successful Init, so it marks a cursor as
  // initialised. A second __init__ call is refused, while one that failed earlier may be tried
  // again.
  if (!r->impl || r->connection) {
    ModuleErrorHandler().RaiseError("InterfaceError", r->impl ? kSCursorInitialised : kSCursorClosed);
    return -1;
  }
  TPythonConnection* connection = TPythonConnectionType::Implementation(conn);
  if (!connection || !connection->Connected()) {
    ModuleErrorHandler().RaiseError("InterfaceError", kSConnectionClosed);
    return -1;
  }
  std::string nameText;
  if (name != Py_None) {
    if (!PyUnicode_Check(name)) {
      PyErr_SetString(PyExc_TypeError, "the cursor name must be a str or None");
      return -1;
    }
    try {
      nameText = PyUnicodeText(name);
    } catch (const EPythonError&) {
      return -1;
    }
  }
  Py_CLEAR(r->description);
  r->description = PyNewRef(Py_None);
  r->arraysize = 1;
  return GuardedCall<int>(r->impl->ErrorHandler(), "OperationalError", -1, [&] {
    r->impl->Init(self, connection, nameText);
    // This reference keeps the Python connection object alive as long as the cursor record. It is
    // taken last, so an Init that throws leaves the record without a connection.
    r->connection = PyNewRef(conn);
    return 0;
  });
}

void CursorDealloc(PyObject* self) {
  TPythonCursorRecord* r = Rec(self);
  std::unique_ptr<TPythonCursor> impl(r->impl);
  r->impl = nullptr;
  if (impl) {
    // A deallocation can happen while another exception is on its way. That exception is put aside
    // here and restored below, so that closing the cursor neither sees nor replaces it.
    PyObject *type, *value, *traceback;
    PyErr_Fetch(&type, &value, &traceback);
    try {
      // A cursor still open is closed here rather than left to the destructor, which would swallow
      // the error. A deallocation cannot return a failure, so the error is only reported as
      // unraisable.
      if (impl->State() < psClosing) impl->Close();
    } catch (const std::exception& e) {
      ModuleErrorHandler().RaiseFromException("ProgrammingError", e);
      PyErr_WriteUnraisable(self);
    }
    // The implementing object must go before the reference to the connection is dropped below,
    // since it works with that connection through a plain pointer.
    impl.reset();
    PyErr_Restore(type, value, traceback);
  }
  Py_CLEAR(r->description);
  Py_CLEAR(r->connection);
  Py_TYPE(self)->tp_free(self);
}

PyObject* CursorRepr(PyObject* self) {
  TPythonCursor* impl = Rec(self)->impl;
  return PyUnicode_FromFormat("<cursor object at %p; cursor state: %s>", self,
                              CursorStateName(impl ? impl->State() : psClosed));
}

// Takes over the caller's reference to description. The old value is released only after the new
// one is in place, because releasing an object can run other code that looks at this record.
void SetDescription(PyObject* self, PyObject* description) {
  PyObject* old = Rec(self)->description;
  Rec(self)->description = description;
  Py_XDECREF(old);
}

// The parameters of execute and callproc: none with one argument, the
// second argument with two, a tuple of the rest with more.
PyObject* ParamsOf(PyObject* args, PyRef& holder) {
  const Py_ssize_t n = PyTuple_GET_SIZE(args);
  // The result is borrowed, from args or from holder, so both must outlive its use. As an example,
  // execute(q, 5) passes 5 itself, and execute(q, 5, 6) passes the new tuple (5, 6) kept by
  // holder.
  if (n <= 1) return nullptr;
  if (n == 2) return PyTuple_GET_ITEM(args, 1);
  holder.reset(PyTuple_GetSlice(args, 1, n));
  if (!holder) throw EPythonError();
  return holder.get();
}

PyObject* CursorExecute(PyObject* self, PyObject* args) {
  TPythonCursor* impl = Guarded(self, psExecuted);
  if (!impl) return nullptr;
  if (PyTuple_GET_SIZE(args) == 0) {
    impl->ErrorHandler().RaiseError("ProgrammingError", kSNoQuery);
    return nullptr;
  }
  PyObject* operation = PyTuple_GET_ITEM(args, 0);
  // A view of the str's own UTF-8, which lives as long as the str (held by
  // args for the whole call).
  std::string_view text;
  if (PyUnicode_Check(operation)) {
    Py_ssize_t size = 0;
    const char* utf8 = PyUnicode_AsUTF8AndSize(operation, &size);
    if (!utf8) return nullptr;
    text = TrimText(utf8, static_cast<size_t>(size));
  }
  // An operation that is not a str leaves text empty, so it ends in the same error as a str of
  // blanks.
  if (text.empty()) {
    impl->ErrorHandler().RaiseError("ProgrammingError", kSInvalidQuery);
    return nullptr;
  }
  // The description of the previous statement is dropped before the new one runs. It stays None if
  // that fails or returns no rows, and RunStatement sets it otherwise.
  SetDescription(self, PyNewRef(Py_None));
  PyRef holder;
  PyObject* params;
  try {
    params = ParamsOf(args, holder);
  } catch (const EPythonError&) {
    return nullptr;
  }
  return impl->RunStatement(text, false, params, false);
}

PyObject* CursorExecuteMany(PyObject* self, PyObject* args) {
  TPythonCursor* impl = Guarded(self, psExecuted);
  if (!impl) return nullptr;
  PyObject *operation, *rows;
  if (!PyArg_ParseTuple(args, "OO", &operation, &rows)) return nullptr;
  SetDescription(self, PyNewRef(Py_None));
  std::string text;
  // Unlike execute, a bytes operation is accepted here too. The text is therefore converted into a
  // string of this function's own instead of being viewed in place.
  if (PyUnicode_Check(operation) || PyBytes_Check(operation)) {
    text = PyObjectText(operation);
    text = std::string(TrimText(text.data(), text.size()));
  }
  if (text.empty()) {
    impl->ErrorHandler().RaiseError("ProgrammingError", kSEmptyQuery);
    return nullptr;
  }
  return impl->RunStatement(text, false, rows, true);
}

PyObject* CursorClose(PyObject* self, PyObject*) {
  // CheckState refuses a cursor that is already closed, so a second close() raises InterfaceError
  // instead of passing silently.
  TPythonCursor* impl = Guarded(self, psClosed);
  if (!impl) return nullptr;
  return GuardedCall<PyObject*>(impl->ErrorHandler(), "ProgrammingError", nullptr, [&]() -> PyObject* {
    // Set before the close is tried, so rowcount answers -1 from now on even if closing throws.
    Rec(self)->closed = 1;
    impl->Close();
    Py_RETURN_NONE;
  });
}

PyObject* CursorSetInputSizes(PyObject* self, PyObject* args) {
  TPythonCursor* impl = Guarded(self, psPrepared);
  if (!impl) return nullptr;
  return GuardedCall<PyObject*>(impl->ErrorHandler(), "OperationalError", nullptr, [&]() -> PyObject* {
    // The sizes may come as one tuple or as separate arguments: setinputsizes((a, b)) and
    // setinputsizes(a, b) both store the tuple (a, b). A call without arguments passes null, and
    // the other two paths hand over a new reference.
    const Py_ssize_t n = PyTuple_GET_SIZE(args);
    if (n == 0)
      impl->SetInputSizes(nullptr);
    else if (PyTuple_Check(PyTuple_GET_ITEM(args, 0)))
      impl->SetInputSizes(PyNewRef(PyTuple_GET_ITEM(args, 0)));
    else
      impl->SetInputSizes(PyNewRef(args));
    Py_RETURN_NONE;
  });
}

// Checks the cursor's state and the argument types, so a wrong call still raises, and then changes
// nothing.
PyObject* CursorSetOutputSize(PyObject* self, PyObject* args) {
  if (!Guarded(self, psPrepared)) return nullptr;
  int size = 0, column = 0;
  if (!PyArg_ParseTuple(args, "i|i", &size, &column)) return nullptr;
  Py_RETURN_NONE;
}

PyObject* CursorAddTypeCast(PyObject* self, PyObject* args) {
  TPythonCursor* impl = Rec(self)->impl;
  if (!impl || impl->State() == psClosed) {
    (impl ? impl->ErrorHandler() : ModuleErrorHandler()).RaiseError("InterfaceError", kSCursorClosed);
    return nullptr;
  }
  return AddTypeCastWorker(*impl, args, impl->ErrorHandler());
}

PyObject* CursorClearTypeCast(PyObject* self, PyObject*) {
  TPythonCursor* impl = Rec(self)->impl;
  if (!impl || impl->State() == psClosed) {
    (impl ? impl->ErrorHandler() : ModuleErrorHandler()).RaiseError("InterfaceError", kSCursorClosed);
    return nullptr;
  }
  return GuardedCall<PyObject*>(impl->ErrorHandler(), "OperationalError", nullptr, [&]() -> PyObject* {
    impl->ClearTypeCast();
    Py_RETURN_NONE;
  });
}

// ---------------------------------------------------------------- fetching

PyObject* CursorFetchOne(PyObject* self, PyObject*) {
  TPythonCursor* impl = Guarded(self, psFetching);
  if (!impl) return nullptr;
  return impl->FetchRows(fmOne, 1);
}

PyObject* CursorFetchMany(PyObject* self, PyObject* args) {
  TPythonCursor* impl = Guarded(self, psFetching);
  if (!impl) return nullptr;
  int size = 0;
  if (!PyArg_ParseTuple(args, "|i", &size)) return nullptr;
  // A size of 0, or none given, stands for arraysize. Python code can write that attribute freely,
  // so a value of 0 or less is first set back to 1. With arraysize 50, fetchmany() asks for 50
  // rows, and fetchmany(-3) asks for 1.
  if (size == 0) {
    if (Rec(self)->arraysize <= 0) Rec(self)->arraysize = 1;
    size = Rec(self)->arraysize;
  }
  if (size <= 0) size = 1;
  return impl->FetchRows(fmMany, size);
}

PyObject* CursorFetchAll(PyObject* self, PyObject*) {
  TPythonCursor* impl = Guarded(self, psFetching);
  if (!impl) return nullptr;
  return impl->FetchRows(fmAll, 0);
}

PyObject* CursorIterNext(PyObject* self) {
  TPythonCursor* impl = Guarded(self, psFetching);
  if (!impl) return nullptr;
  PyObject* row = impl->FetchRows(fmOne, 1);
  // FetchRows reports the end of the rows as None. The iterator protocol wants a null result with
  // no error set instead, so the None is released.
  if (row == Py_None) {
    Py_DECREF(row);
    return nullptr;  // the end: no error
  }
  return row;
}

PyObject* CursorNext(PyObject* self, PyObject*) {
  PyObject* row = CursorIterNext(self);
  // A method called by name must not return null without an error, as the iterator slot may. The
  // end of the rows is therefore turned into an explicit StopIteration here.
  if (!row && !PyErr_Occurred()) TPythonErrorHandler::SetErrorObject(PyExc_StopIteration, self);
  return row;
}

PyObject* CursorIter(PyObject* self) {
  // Checking here makes a loop over a cursor that was never executed, or that has no rows, fail at
  // its start.
  if (!Guarded(self, psFetching)) return nullptr;
  return PyNewRef(self);
}

// ---------------------------------------------------------------- position and counts

PyObject* CursorScroll(PyObject* self, PyObject* args, PyObject* kwargs) {
  TPythonCursor* impl = Guarded(self, psFetching);
  if (!impl) return nullptr;
  static const char* kKeywords[] = {"value", "mode", nullptr};
  int value = 0;
  const char* modeText = nullptr;
  if (!PyArg_ParseTupleAndKeywords(args, kwargs, "i|s", const_cast<char**>(kKeywords), &value, &modeText))
    return nullptr;
  TPythonCursorScrollMode mode = smRelative;
  const std::string m = modeText ? modeText : "";
  // Compares without regard to case, lowering only the caller's text, so the words passed in must
  // be in lower case. "Absolute" matches "absolute", while "abs" already fails on its length.
  auto same = [&](const char* word) {
    if (m.size() != std::char_traits<char>::length(word)) return false;
    for (size_t i = 0; i < m.size(); ++i)
      if (std::tolower(static_cast<unsigned char>(m[i])) != word[i]) return false;
    return true;
  };
  if (m.empty() || same("relative")) {
    mode = smRelative;
  } else if (same("absolute")) {
    mode = smAbsolute;
  } else {
    impl->ErrorHandler().RaiseError("ProgrammingError", "invalid scroll mode");
    return nullptr;
  }
  return GuardedCall<PyObject*>(impl->ErrorHandler(), "OperationalError", nullptr, [&]() -> PyObject* {
    if (!impl->MoveToRow(value, mode)) {
      TPythonErrorHandler::SetErrorText(PyExc_IndexError, "invalid scroll value");
      return nullptr;
    }
    // The cursor itself is returned, so a fetch can be chained to the scroll.
    return PyNewRef(self);
  });
}

PyObject* GetRowNumber(PyObject* self, void*) {
  TPythonCursor* impl = Rec(self)->impl;
  // The comparison with psClosing covers both closing and closed. Those states and a cursor that
  // has run nothing give None rather than an error.
  if (!impl || impl->State() == psNew || impl->State() >= psClosing) Py_RETURN_NONE;
  return PyLong_FromLong(impl->GetRowNumber());
}

PyObject* GetRowCount(PyObject* self, void*) {
  TPythonCursor* impl = Rec(self)->impl;
  // An unusable cursor gives -1, the value Execute also uses for a count not yet known.
  if (!impl || impl->State() >= psClosing || Rec(self)->closed) return PyLong_FromLong(-1);
  return GuardedCall<PyObject*>(impl->ErrorHandler(), "OperationalError", nullptr,
                                [&] { return PyLong_FromLong(impl->GetRowCount()); });
}

PyObject* GetLastRowId(PyObject* self, void*) {
  TPythonCursor* impl = Rec(self)->impl;
  if (!impl || impl->State() == psNew || impl->State() >= psClosing) Py_RETURN_NONE;
  return GuardedCall<PyObject*>(impl->ErrorHandler(), "OperationalError", nullptr,
                                [&] { return impl->GetLastRowId(); });
}

PyObject* GetConnection(PyObject* self, void*) {
  PyObject* connection = Rec(self)->connection;
  return PyNewRef(connection ? connection : Py_None);
}

}  // namespace

const char* CursorStateName(TPythonCursorState state) {
  // The bound check keeps a state value beyond the table from reading past its end.
  return state <= psClosed ? kStateNames[state] : "UNKNOWN";
}

// ---------------------------------------------------------------- implementing object

namespace {

// The generator's service: the texts of the cursor's main command.
class TPythonSQLGeneratorService : public TSQLGeneratorService {
 public:
  explicit TPythonSQLGeneratorService(TPythonCursor* cursor) : cursor_(cursor) {}
  void* GetOldRecBuf() override { return nullptr; }
  void* GetNewRecBuf() override { return nullptr; }
  // The texts are read from the command at each request, so the generator sees the statement the
  // cursor holds at that moment, not the one it had when the service was made.
  std::string GetUserSQL() override { return cursor_->RecordSet()->GetCommand()->UserSQL; }
  std::string GetFinalSQL() override { return cursor_->RecordSet()->GetCommand()->FinalSQL; }
  std::string GetFurtherText() override { return std::string(); }

 private:
  TPythonCursor* cursor_;
};

}  // namespace


TPythonCursor::TPythonCursor() { buffer_.resize(1024); }

TPythonCursor::~TPythonCursor() {
  // An exception leaving a destructor would end the process, so a failed close is dropped here.
  // Code that wants the error must call Close itself first, as CursorDealloc does.
  try {
    if (state_ < psClosing) Close();
  } catch (...) {
  }
}

TKwConnection* TPythonCursor::InternalConnection() const {
  return connection_ ? connection_->InternalConnection() : nullptr;
}

uint8_t* TPythonCursor::Buffer(size_t size) {
  // The buffer grows and never shrinks. Growing may move it, so a pointer from an earlier call is
  // no longer valid after a call that asks for a larger size.
  if (buffer_.size() < size) buffer_.resize(size);
  return buffer_.data();
}

std::unique_ptr<TKwRecordSet> TPythonCursor::NewRecordSet() { return InternalConnection()->NewRecordSet(); }

std::function<std::unique_ptr<TSQLGeneratorService>()> TPythonCursor::GeneratorServiceClass() {
  // The returned function and the services it makes hold this cursor's address and must not be
  // used after the cursor is gone.
  return [this]() -> std::unique_ptr<TSQLGeneratorService> { return std::make_unique<TPythonSQLGeneratorService>(this); };
}

std::unique_ptr<TNvSQLGenerator> TPythonCursor::NewSQLGenerator() {
  return std::make_unique<TNvSQLGenerator>(GeneratorServiceClass());
}

void TPythonCursor::InitRecordSet(TKwRecordSet& recordSet) {
  recordSet.SetTrimFixedChar(true);
  recordSet.SetProp(15, Variant(false));
  recordSet.SetProp(14, Variant(true));
  recordSet.SetProp(12, Variant(true));
  // A select list is typed from the values bound to it: the columns are
  // described from the executed statement.
  recordSet.DescribeAtOpen = true;
}

// Must run after InitRecordSet, because it turns off property 12, which that method has just
// turned on. In the other order the counting record set would keep the main one's setting.
void TPythonCursor::InitCountRecordSet(TKwRecordSet& recordSet) {
  recordSet.SetProp(12, Variant(false));
  recordSet.SetProp(37, Variant(false));
}

void TPythonCursor::Init(PyObject* cursorRecord, TPythonConnection* connection, const std::string& name) {
  record_ = cursorRecord;
  name_ = name;
  connection_ = connection;
  recordSet_ = NewRecordSet();
  recordSet_->SetConnection(InternalConnection());
  InitRecordSet(*recordSet_);
  plansValid_ = false;
  // Tells the cursor that its columns are no longer those it knew: the plans are marked invalid,
  // and fieldsChanged_ makes RunStatement build the Python description again.
  recordSet_->OnFieldsChanged = [this] {
    plansValid_ = false;
    fieldsChanged_ = true;
  };
  countRecordSet_ = NewRecordSet();
  countRecordSet_->SetConnection(InternalConnection());
  InitRecordSet(*countRecordSet_);
  InitCountRecordSet(*countRecordSet_);
  generator_ = NewSQLGenerator();
  generator_->SetRecordSet(recordSet_.get());
  rowCount_ = -1;
  rowCountKnown_ = false;
  rowNumber_ = 0;
  // The connection learns of the cursor only when everything above has been created, so an
  // exception during the setup leaves no half-built cursor registered.
  connection_->RegisterCursor(this, olAdd);
  state_ = psNew;
}

void TPythonCursor::AddTypeCast(uint16_t dbType, uint16_t fieldType, int32_t fieldLength) {
  // The version must change with every change of the rules. CastState carries it, and a different
  // value makes the next run of the same query describe its columns again. The rule added here has
  // an empty field name and goes by database type.
  ++castVersion_;
  recordSet_->GetMapRules()->AddRule(std::string(), dbType, -1, -1, -1, -1, fieldType, fieldLength, -1, true,
                                     std::string());
}

void TPythonCursor::AddTypeCastByName(const std::string& fieldName, uint16_t fieldType, int32_t fieldLength) {
  ++castVersion_;
  // The counterpart of AddTypeCast: the rule goes by field name, with 0 as the database type.
  recordSet_->GetMapRules()->AddRule(fieldName, 0, -1, -1, -1, -1, fieldType, fieldLength, -1, true,
                                     std::string());
}

void TPythonCursor::ClearTypeCast() {
  ++castVersion_;
  recordSet_->GetMapRules()->Clear();
}

uint64_t TPythonCursor::CastState() const {
  // Packs both versions into one number to compare: the cursor's in the upper 32 bits, the
  // connection's in the lower. Cursor version 2 and connection version 5 give 8589934597. The
  // connection's version must fit in 32 bits, or it would run into the cursor's part.
  return uint64_t(castVersion_) << 32 | (connection_ ? connection_->CastVersion() : 0);
}

PyObject* TPythonCursor::GetLastRowId() { Py_RETURN_NONE; }

void TPythonCursor::SetSQL(const std::string& text) { recordSet_->SetSQL(text); }

bool TPythonCursor::CheckState(TPythonCursorState action) {
  if (state_ == psClosed || state_ == psClosing) {
    ErrorHandler().RaiseError("InterfaceError", kSCursorClosed);
    return false;
  }
  // A named cursor is refused once a statement has gone through. A first attempt that failed
  // leaves the state below psExecuted, so it may be repeated.
  if (action == psExecuted && !name_.empty() && state_ >= psExecuted) {
    ErrorHandler().RaiseError("ProgrammingError", kSNamedOnce);
    return false;
  }
  if (action == psFetching) {
    if (state_ < psExecuted) {
      ErrorHandler().RaiseError("ProgrammingError", kSNotExecuted);
      return false;
    }
    bool rows = false;
    // Finding out whether there are rows may first have to detect the statement type and can
    // throw. The callers are C functions called by Python, so the exception is turned into a
    // Python error here.
    try {
      rows = ReturnsRows();
    } catch (const std::exception& e) {
      ErrorHandler().RaiseFromException("OperationalError", e);
      return false;
    }
    if (!rows) {
      ErrorHandler().RaiseError("ProgrammingError", kSNoRows);
      return false;
    }
  }
  return true;
}

bool TPythonCursor::ReturnsRows() {
  if (!recordSet_) return false;
  TKwCommand* command = recordSet_->GetCommand();
  if (command->UserSQL.empty()) return false;
  // A query gives rows whatever its cursor's state.
  if (command->ParsedSQLType == qtSelect) return true;
  if (recordSet_->IsCursorCommand2()) return true;
  // Detection runs only while the type is still unknown, and the result stays in the command for
  // later calls.
  if (command->ParsedSQLType == qtUnparsed) command->DetectSQLType();
  const TParsedSQLType t = command->ParsedSQLType;
  return t == qtSelect || t == qtCursor || t == qtSelectProc;
}

namespace {

constexpr int32_t kKeywordFor = 115;

// A query whose top level ends in FOR UPDATE: it locks the rows it reads.
bool LocksRows(const TKwCommand& command, std::string_view text) {
  const TSQLParserClass* parserClass = command.GetParserClass();
  if (!parserClass) return false;
  auto parser = parserClass->Create(std::string(text));
  parser->OmitBlank = true;
  parser->OmitComment = true;
  parser->QuotedString = true;
  // The depth keeps a FOR inside parentheses from counting, as in substring(a for 2) or a locking
  // subquery. The first FOR at depth 0 decides: "select a from t for update" gives true, and
  // "select a from t for share" gives false.
  int depth = 0;
  std::string lexeme;
  for (int32_t code; (code = parser->GetNext(lexeme)) != lcEnd;) {
    if (code == sqlcode::LeftParen) {
      ++depth;
    } else if (code == sqlcode::RightParen) {
      --depth;
    } else if (code == kKeywordFor && depth == 0) {
      return parser->GetNext(lexeme) == sqlcode::Update;
    }
  }
  return false;
}

}  // namespace

void TPythonCursor::Prepare(std::string_view text, bool& transactionStarted) {
  // Cleared first, so that a prepare that throws does not make RunStatement end a transaction this
  // statement never started.
  transactionStarted = false;
  TKwCommand* command = recordSet_->GetCommand();
  bool rows;
  if (text == sql_ && recordSet_->Prepared && !procedureCall_ && !command->UserSQL.empty() &&
      command->ParsedSQLType == qtSelect) {
    // The same query again: its prepared statement and its columns stay,
    // only the rows of the previous result go (Execute has the columns
    // described again when the parameters change type).
    recordSet_->Close();
    rows = true;
  } else if (text != sql_ || ReturnsRows() || !recordSet_->Prepared) {
    // The rows of the previous result go; a failed prepare leaves no text
    // behind, so the next execution prepares again.
    recordSet_->Close();
    recordSet_->Unprepare();
    description_.reset();
    describedFor_.clear();
    sql_.clear();
    locksRows_ = false;
    // A procedure call's text is set already, with its described
    // parameters.
    if (!procedureCall_) SetSQL(std::string(text));
    recordSet_->Prepare();
    sql_ = text;
    rows = ReturnsRows();
    // Worked out only when a new text is prepared and kept in locksRows_, so running the same
    // query again does not parse it a second time.
    locksRows_ = rows && LocksRows(*command, text);
  } else {
    // The same text, still prepared and without rows, is simply executed again: an insert repeated
    // in a loop is prepared once.
    rows = false;
  }
  // Every statement that returns no rows opens the implicit transaction
  // when none is open, also one run again with the same text (after a
  // failure ended the transaction it had opened); so does a query that
  // locks its rows, which a commit or rollback must release.
  if (!rows || locksRows_) transactionStarted = connection_->StartStatementTransaction();
  // Also steps back from psExecuted on a repeated run, so fetching is refused until Execute has
  // succeeded again.
  state_ = psPrepared;
}

namespace {

int32_t RowsProcessed(TKwCommand* command) {
  Variant value;
  try {
    // Property 9 is preferred when the command offers it and it converts to an integer. Otherwise,
    // also after an exception, the command's own RowsAffected is used.
    if (command->GetProp(9, value)) return VarToInt32(value);
  } catch (const std::exception&) {
  }
  return command->RowsAffected;
}

}  // namespace

bool TPythonCursor::Execute(TPythonParamInfoRec& rec) {
  rowCount_ = -1;
  rowCountKnown_ = false;
  rowNumber_ = 0;
  TKwCommand* command = recordSet_->GetCommand();
  TParamDescs& params = command->Params;
  // Checked before anything is sent: a statement with parameters must not run with whatever values
  // they held before.
  if (!rec.HasParams && params.Count() > 0) throw Exception(kSMissingParams);
  if (rec.HasParams && rec.Count == 0) {
    // executemany with no rows: nothing runs.
    rowCount_ = 0;
    rowCountKnown_ = true;
    state_ = psExecuted;
    return ReturnsRows();
  }
  const int32_t n = rec.Count > 0 ? rec.Count : 1;
  int32_t affected = 0;
  // Two or more rows go to the server as one batch when the statement allows it, with -1 as the
  // index to assign all rows at once. Otherwise each row is bound and executed by itself and the
  // counts are added up: three inserts of one row each give 3.
  if (n >= 2 && command->IsValidBatchSQL()) {
    AssignParams(params, n, rec.Params, -1);
    recordSet_->ExecCommand(n, 0);
    affected = RowsProcessed(command);
  } else {
    for (int32_t i = 0; i < n; ++i) {
      AssignParams(params, n, rec.Params, i);
      // Must follow AssignParams, since it compares the types and sizes just bound with those of
      // the last description.
      if (recordSet_->Fields->Count() > 0 && command->ParsedSQLType == qtSelect) KeepOrDropColumns(params);
      recordSet_->ExecCommand(1, 0);
      // A query's count is its rows, known once they are fetched.
      if (command->ParsedSQLType != qtSelect) affected += RowsProcessed(command);
    }
  }
  const bool rows = ReturnsRows();
  if (rows) {
    recordSet_->Open();
    // Noted only after Open has succeeded, so the record describes parameters for which the
    // columns were really read. The row count stays at -1 for a query.
    NoteDescribedParams(params);
  } else {
    rowCount_ = affected;
    rowCountKnown_ = true;
  }
  // Done before the state becomes psExecuted, so a commit that fails raises its error and leaves
  // the cursor without a result to fetch.
  if (connection_->CommitsAfterEachStatement() && connection_->Autocommit()) connection_->CommitRetaining();
  state_ = psExecuted;
  return rows;
}

// A query run again keeps the columns it was described with while its
// parameters keep their types and sizes; otherwise it is described anew
// from this execution.
void TPythonCursor::KeepOrDropColumns(TParamDescs& params) {
  const size_t count = size_t(params.Count());
  // The columns are kept only if the number of parameters, the cast rules and each type and size
  // are unchanged. A parameter noted with size 3 and now bound with size 8 is enough to drop them.
  bool same = describedFor_.size() == count && describedCasts_ == CastState();
  for (size_t i = 0; same && i < count; ++i) {
    const TParamDesc* p = params.GetItem(int32_t(i));
    same = describedFor_[i].first == p->GetDataType() && describedFor_[i].second == p->GetSize();
  }
  if (same) return;
  recordSet_->ClearFields();
  description_.reset();
}

void TPythonCursor::NoteDescribedParams(TParamDescs& params) {
  describedCasts_ = CastState();
  describedFor_.clear();
  for (int32_t i = 0; i < params.Count(); ++i) {
    const TParamDesc* p = params.GetItem(i);
    describedFor_.emplace_back(p->GetDataType(), p->GetSize());
  }
}

PyObject* TPythonCursor::RunStatement(std::string_view text, bool procedureCall, PyObject* params, bool many) {
  bool transactionStarted = false;
  bool success = false;
  PyObject* result = nullptr;
  procedureCall_ = procedureCall;
  // Taken out while this call uses it: a call made meanwhile starts empty.
  TPythonParamInfoRec rec = std::move(spareParams_);
  // Sets the reused record back to a single execution without parameters, which is what Execute
  // then does unless SetParameters fills it.
  rec.Count = 1;
  rec.HasParams = false;
  if (!params) rec.Params.clear();
  try {
    // Declared outside the condition because Prepare gets only a view of it, which must stay valid
    // throughout that call.
    std::string callText;
    if (procedureCall) callText = GetProcCallText(std::string(text));
    Prepare(procedureCall ? std::string_view(callText) : text, transactionStarted);
    if (params) SetParameters(rec, params, many);
    // Cleared after Prepare, so only a change of columns during the execution itself counts below.
    fieldsChanged_ = false;
    if (Execute(rec)) {
      // The columns were described again (the table changed).
      if (fieldsChanged_) description_.reset();
      // The built description is cached in the cursor and survives reruns of the same query.
      // Prepare and KeepOrDropColumns drop it when it no longer fits.
      if (!description_) description_.reset(BuildDescription());
      PyObject* old = Rec(record_)->description;
      Rec(record_)->description = PyNewRef(description_.get());
      Py_XDECREF(old);
    }
    result = procedureCall ? GetOutParams() : PyNewRef(record_);
    success = result != nullptr;
  } catch (const std::exception& e) {
    ErrorHandler().RaiseFromException("OperationalError", e);
  }
  // Kept for the next call without the values (borrowed from this call's
  // parameters); the lists of a large executemany are not kept.
  constexpr int32_t kSpareRows = 64;
  // A record of 64 rows is kept for reuse, and one of 65 is freed with this call.
  if (rec.Count <= kSpareRows) {
    for (TPythonParamInfo& p : rec.Params) p.Values.clear();
    spareParams_ = std::move(rec);
  }
  // Python requires an error to be set whenever null is returned, so a failure that set none gets
  // a general one.
  if (!success && !PyErr_Occurred()) PyErr_SetString(PyExc_SystemError, "error return without exception set");
  // The end of the statement's transaction; an error of its own is raised
  // only when the statement succeeded.
  try {
    if (transactionStarted) {
      connection_->EndStatementTransaction(success);
    } else if (!success && connection_ && connection_->Autocommit() && connection_->Connected() &&
               connection_->HasServerAutoCommit() && !ReturnsRows()) {
      // A failed statement of an autocommit session may have done part of
      // its work (the rows of an array before the failing one); it is
      // undone, so the next statement's commit does not take it along.
      connection_->Rollback();
    }
  } catch (const std::exception& e) {
    if (success) {
      // A result must not be returned along with an error, so the reference is released and null
      // returned.
      Py_CLEAR(result);
      ErrorHandler().RaiseFromException("OperationalError", e);
    }
  }
  return result;
}

std::string TPythonCursor::GetProcCallText(const std::string& name) {
  return recordSet_->GetCommand()->CreateProcCall(name, true, false);
}

// The answer is None, not null, because RunStatement takes a null from here for a failed
// statement.
PyObject* TPythonCursor::GetOutParams() { Py_RETURN_NONE; }

void TPythonCursor::FreeRecordSets() {
  // Each step runs even when an earlier one has failed, so nothing stays allocated. The first
  // exception is kept and thrown again at the end.
  std::exception_ptr first;
  if (recordSet_) {
    Remember(first, [&] { recordSet_->Close(); });
    Remember(first, [&] { recordSet_->Unprepare(); });
  }
  // The generator was given the record set's address in Init, so it is destroyed before the record
  // set.
  generator_.reset();
  Remember(first, [&] { countRecordSet_.reset(); });
  Remember(first, [&] { recordSet_.reset(); });
  if (first) std::rethrow_exception(first);
}

void TPythonCursor::Close() {
  if (state_ == psClosing || state_ == psClosed) return;
  // Set before any work, so a call that comes back into Close during the cleanup returns at once.
  state_ = psClosing;
  if (connection_) {
    // The cursor leaves the connection's list before its record sets are freed, so the connection
    // cannot reach it half closed.
    connection_->RegisterCursor(this, olRemove);
    connection_ = nullptr;
  }
  std::exception_ptr first;
  Remember(first, [&] { FreeRecordSets(); });
  description_.reset();
  inputSizes_.reset();
  // The cursor counts as closed even when freeing failed. The error is thrown only after that, and
  // a later Close does nothing.
  state_ = psClosed;
  if (first) std::rethrow_exception(first);
}

// ---------------------------------------------------------------- type

std::unique_ptr<TPythonCursor> TPythonCursorType::NewCursor() const { return std::make_unique<TPythonCursor>(); }

void TPythonCursorType::Register() {
  RegisterOwnMethods();
  AddMethod("setinputsizes", CursorSetInputSizes, METH_VARARGS, DocString(dsCursorSetInputSizes));
  AddMethod("execute", CursorExecute, METH_VARARGS, DocString(dsCursorExecute));
  AddMethod("executemany", CursorExecuteMany, METH_VARARGS, DocString(dsCursorExecuteMany));
  AddMethod("close", CursorClose, METH_NOARGS, DocString(dsCursorClose));
  AddMethod("fetchone", CursorFetchOne, METH_NOARGS, DocString(dsCursorFetchOne));
  AddMethod("fetchmany", CursorFetchMany, METH_VARARGS, DocString(dsCursorFetchMany));
  AddMethod("fetchall", CursorFetchAll, METH_NOARGS, DocString(dsCursorFetchAll));
  AddMethod("next", CursorNext, METH_NOARGS, DocString(dsCursorNext));
  // A function with keyword arguments takes three parameters, while PyCFunction has two. The cast
  // through void (*)() converts it, and METH_KEYWORDS makes Python call it with all three.
  AddMethod("scroll", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(CursorScroll)),
            METH_VARARGS | METH_KEYWORDS, DocString(dsCursorScroll));
  AddMethod("setoutputsize", CursorSetOutputSize, METH_VARARGS, DocString(dsCursorSetOutputSize));
  AddMethod("addtypecast", CursorAddTypeCast, METH_VARARGS, DocString(dsCursorAddTypeCast));
  AddMethod("cleartypecast", CursorClearTypeCast, METH_NOARGS, DocString(dsCursorClearTypeCast));
  // Python code may write arraysize, which is why CursorFetchMany checks its value. The
  // description below is read-only and is replaced only from C++.
  AddMember("arraysize", T_INT, offsetof(TPythonCursorRecord, arraysize), 0, DocString(dsCursorArraySize));
  AddMember("description", T_OBJECT, offsetof(TPythonCursorRecord, description), READONLY,
            DocString(dsCursorDescription));
  AddGetSet("connection", GetConnection, nullptr, DocString(dsCursorConnection));
  AddGetSet("rownumber", GetRowNumber, nullptr, DocString(dsCursorRowNumber));
  AddGetSet("rowcount", GetRowCount, nullptr, DocString(dsCursorRowCount));
  AddGetSet("lastrowid", GetLastRowId, nullptr, DocString(dsCursorLastRowId));
  SetTypeInfo("cursor", sizeof(TPythonCursorRecord), DocString(dsCursor));
  PyTypeObject* t = TypeObject();
  // Creation is split: CursorNew allocates the record with its implementing object, and CursorInit
  // ties it to a connection. A record can therefore exist without a connection, which
  // CursorDealloc and GetConnection allow for.
  t->tp_new = CursorNew;
  t->tp_init = CursorInit;
  t->tp_dealloc = CursorDealloc;
  t->tp_repr = CursorRepr;
  t->tp_iter = CursorIter;
  t->tp_iternext = CursorIterNext;
}

}  // namespace kw
