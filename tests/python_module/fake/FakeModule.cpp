// The test-only build of the module: the same units, with connections to
// the fake server (FakeServer.h) and module functions that script it:
//   _fake_reset()                        forget tables, failures, log
//   _fake_table(name, columns)           columns: (name, data type, length,
//                                        database type[, scale[, required]])
//   _fake_insert(name, rows)             committed rows (Python values)
//   _fake_fail(fragment, code, message, phase="execute", at=-1, times=-1)
//   _fake_log(), _fake_clear_log()
//   _fake_committed(name)                committed row count of a table
//   _fake_sessions()                     live server sessions
//   _fake_pending(connection)            uncommitted changes of its session
//   _fake_clear_pools()                  close the idle pooled sessions
//   _fake_server_autocommit(flag)        the implicit transaction is the
//                                        automatic-commit option switched
//                                        off (True) or a started one (False)
#include <string>

#include "FakeServer.h"
#include "base/KwDateUtils.h"
#include "conversion/KwTimeStamp.h"
#include "conversion/KwTimeStampVariant.h"
#include "python_module/Python_Connection.h"
#include "python_module/Python_ConnectionPool.h"
#include "python_module/Python_ConnectionString.h"
#include "python_module/Python_Cursor.h"
#include "python_module/Python_Error.h"
#include "python_module/Python_Module.h"
#include "python_module/Python_OracleCursor.h"

#include <datetime.h>  // after Python.h

using namespace kw;
using namespace fakeserver;

namespace {

// The module's keys with the server's keys nested (the nested builder
// needs the callbacks, which exist once the outer builder is made).
std::unique_ptr<TConnectionStringBuilder> NewFakeConnectionStringBuilder(TGetConnectionStringParamMethod get,
                                                                         TSetConnectionStringParamMethod set) {
  // Nesting the server's builder lets one connect string carry both sets of keys.
  auto builder = TConnectionStringBuilder::Create<TPythonOracleConnectionStringBuilder>(std::move(get), std::move(set));
  builder->SetNestedBuilderClass(TConnectionStringBuilder::ClassOf<FakeServerConnectionStringBuilder>());
  return builder;
}

// Swaps the server below an otherwise unchanged module connection: the internal connection, the
// builder of connect strings and the autocommit capability are replaced, and the rest is inherited
// code under test.
class TFakePythonConnection : public TPythonConnection {
 public:
  // The flag is read at each call, so _fake_server_autocommit also affects connections that
  // already exist.
  bool HasServerAutoCommit() const override { return Server::Instance().ServerAutoCommit; }
  std::unique_ptr<TKwConnection> NewInternalConnection() override { return std::make_unique<FakeServerConnection>(); }
  TConnectionStringBuilderClass GetConnectStringBuilderClass() const override {
    // The builder "class" is a function, so a factory that sets up the nesting can stand in for a
    // plain builder type.
    return &NewFakeConnectionStringBuilder;
  }
};

class TFakeConnectionType : public TPythonConnectionType {
 public:
  using TPythonConnectionType::TPythonConnectionType;
  std::unique_ptr<TPythonConnection> NewConnection() const override {
    auto connection = std::make_unique<TFakePythonConnection>();
    // Init runs on the finished object, so virtual calls it makes reach the overrides above. From
    // a base constructor they would not.
    connection->Init();
    return connection;
  }
};

// ---------------------------------------------------------------- control functions

Variant ToVariant(PyObject* value, TDataTypeCode type) {
  if (value == Py_None) return Variant::Null();
  // Tested before the integers, because Python's bool is a subclass of int and True would
  // otherwise be stored as 1.
  if (PyBool_Check(value)) return Variant(value == Py_True);
  if (PyLong_Check(value)) {
    const long long n = PyLong_AsLongLong(value);
    // -1 is both a valid result and the error mark, so the error indicator decides. An integer
    // beyond 64 bits ends here with Python's OverflowError.
    if (n == -1 && PyErr_Occurred()) throw EPythonError();
    return Variant(n);
  }
  if (PyFloat_Check(value)) {
    const double d = PyFloat_AsDouble(value);
    // A float in a date column is the raw date-time number.
    if (type == dtDate || type == dtDateTime || type == dtTime) return Variant::FromDate(d);
    return Variant(d);
  }
  if (PyUnicode_Check(value)) return Variant(PyUnicodeText(value));
  if (PyBytes_Check(value) && (type == dtBlob || type == dtMemo || type == dtWideMemo))  // the blob's bytes as text
    return Variant(std::string(PyBytes_AS_STRING(value), static_cast<size_t>(PyBytes_GET_SIZE(value))));
  // Bytes for a column that is not one of the blob or memo types above become a byte array.
  if (PyBytes_Check(value))
    return VarArrayOfBytes(PyBytes_AS_STRING(value), static_cast<size_t>(PyBytes_GET_SIZE(value)));
  // The datetime macros work through this pointer, which is null in each translation unit until it
  // is imported there. The check must come before PyDate_Check.
  if (!PyDateTimeAPI) PyDateTime_IMPORT;
  // datetime is a subclass of date, so this accepts both. hasTime tells them apart, and a plain
  // date gets midnight.
  if (PyDate_Check(value)) {
    const bool hasTime = PyDateTime_Check(value);
    const int y = PyDateTime_GET_YEAR(value), mo = PyDateTime_GET_MONTH(value), d = PyDateTime_GET_DAY(value);
    // The time accessors read fields that a plain date object does not have, hence the test before
    // each one.
    const int h = hasTime ? PyDateTime_DATE_GET_HOUR(value) : 0, mi = hasTime ? PyDateTime_DATE_GET_MINUTE(value) : 0,
              s = hasTime ? PyDateTime_DATE_GET_SECOND(value) : 0,
              us = hasTime ? PyDateTime_DATE_GET_MICROSECOND(value) : 0;
    TSQLTimeStamp ts{static_cast<uint16_t>(y), static_cast<uint16_t>(mo), static_cast<uint16_t>(d),
                     static_cast<uint16_t>(h), static_cast<uint16_t>(mi), static_cast<uint16_t>(s),
                     static_cast<uint32_t>(us / 1000)};
    if (type == dtSQLTimeStampOffset) {
      // Minutes from UTC; a value without a time zone keeps 0.
      int offset = 0;
      if (hasTime && PyDateTime_DATE_GET_TZINFO(value) != Py_None) {
        PyRef delta(PyObject_CallMethod(value, "utcoffset", nullptr));
        if (!delta) throw EPythonError();
        // Python normalises a negative delta to negative days and positive seconds. For -05:30
        // that is -1 day and 66600 seconds: -86400 + 66600 = -19800, which is -330 minutes. The
        // seconds alone would give +18:30.
        offset = (PyDateTime_DELTA_GET_DAYS(delta.get()) * 86400 + PyDateTime_DELTA_GET_SECONDS(delta.get())) / 60;
      }
      return VarSQLTimeStampOffsetCreate(
          WithZone(ts, static_cast<int16_t>(offset / 60), static_cast<int16_t>(std::abs(offset % 60))));
    }
    if (type == dtSQLTimeStamp) return VarSQLTimeStampCreate(ts);
    // EncodeTime takes milliseconds, so 123456 microseconds are stored as 123.
    return Variant::FromDate(ComposeDateTime(EncodeDate(y, mo, d), EncodeTime(h, mi, s, us / 1000)));
  }
  PyErr_Format(PyExc_TypeError, "cannot store %s in the fake server", Py_TYPE(value)->tp_name);
  // The Python error is already set; the exception just unwinds to Control, which returns nullptr
  // and leaves that error in place.
  throw EPythonError();
}

// Runs the body of a control function and keeps C++ exceptions from crossing the interpreter's C
// frames. EPythonError means that Python's error indicator is set already, so it is left alone;
// another std::exception becomes a RuntimeError with its text.
template <class F>
PyObject* Control(F&& body) {
  try {
    return body();
  } catch (const EPythonError&) {
    return nullptr;
  } catch (const std::exception& e) {
    PyErr_SetString(PyExc_RuntimeError, e.what());
    return nullptr;
  }
}

PyObject* FakeReset(PyObject*, PyObject*) {
  return Control([] {
    Server::Instance().Reset();
    Py_RETURN_NONE;
  });
}

PyObject* FakeTable(PyObject*, PyObject* args) {
  const char* name = nullptr;
  PyObject* columns = nullptr;
  // Both results are borrowed from the argument tuple, which the caller keeps alive during the
  // call.
  if (!PyArg_ParseTuple(args, "sO", &name, &columns)) return nullptr;
  return Control([&]() -> PyObject* {
    // PySequence_Fast returns a new reference, owned by items. The elements taken from it in the
    // loop are borrowed and need no release.
    PyRef items(PySequence_Fast(columns, "columns must be a sequence"));
    if (!items) throw EPythonError();
    std::vector<Column> list;
    for (Py_ssize_t i = 0; i < PySequence_Fast_GET_SIZE(items.get()); ++i) {
      const char* columnName = nullptr;
      int type = 0, length = 0, dbType = 0, scale = 0, required = 0;
      // A column must itself be a tuple, as PyArg_ParseTuple accepts nothing else. Four entries
      // are required; scale and required keep their zeros when left out.
      if (!PyArg_ParseTuple(PySequence_Fast_GET_ITEM(items.get(), i), "siii|ip", &columnName, &type, &length,
                            &dbType, &scale, &required))
        throw EPythonError();
      list.push_back(Column{columnName, static_cast<TDataTypeCode>(type), static_cast<uint16_t>(length),
                            static_cast<uint16_t>(dbType), static_cast<int16_t>(scale), required != 0});
    }
    Server::Instance().AddTable(name, std::move(list));
    Py_RETURN_NONE;
  });
}

PyObject* FakeInsert(PyObject*, PyObject* args) {
  const char* name = nullptr;
  PyObject* rows = nullptr;
  if (!PyArg_ParseTuple(args, "sO", &name, &rows)) return nullptr;
  return Control([&]() -> PyObject* {
    Server& server = Server::Instance();
    std::vector<Column> columns;
    {
      // The lock covers the lookup and the copy of the columns. Converting the cells can run
      // Python code, such as a time zone's utcoffset, and that happens after the lock is released.
      std::lock_guard<std::recursive_mutex> guard(server.Lock);
      Table* t = server.FindTable(name);
      if (!t) throw Exception(std::string("no table ") + name);
      columns = t->Columns;
    }
    PyRef list(PySequence_Fast(rows, "rows must be a sequence"));
    if (!list) throw EPythonError();
    // Rows are gathered here and handed over together, so a cell that cannot be converted in the
    // last row leaves the table without any of them.
    std::vector<Row> stored;
    for (Py_ssize_t r = 0; r < PySequence_Fast_GET_SIZE(list.get()); ++r) {
      PyRef cells(PySequence_Fast(PySequence_Fast_GET_ITEM(list.get(), r), "a row must be a sequence"));
      if (!cells) throw EPythonError();
      Row row;
      // The column type steers the conversion of a cell. A cell past the last column, such as the
      // third in a table of two, is converted with type 0 and not refused here.
      for (Py_ssize_t c = 0; c < PySequence_Fast_GET_SIZE(cells.get()); ++c)
        row.push_back(ToVariant(PySequence_Fast_GET_ITEM(cells.get(), c),
                                static_cast<size_t>(c) < columns.size() ? columns[static_cast<size_t>(c)].Type : 0));
      stored.push_back(std::move(row));
    }
    server.Insert(name, std::move(stored));
    Py_RETURN_NONE;
  });
}

PyObject* FakeFail(PyObject*, PyObject* args, PyObject* kwargs) {
  // The order must follow the format string "sis|sii", and the closing nullptr marks the end of
  // the list for the parser.
  static const char* kKeywords[] = {"fragment", "code", "message", "phase", "at", "times", nullptr};
  // The parser leaves the variables of omitted arguments untouched, so these initial values are
  // the defaults a script gets.
  const char *fragment = nullptr, *message = nullptr, *phase = "execute";
  int code = 0, at = -1, times = -1;
  if (!PyArg_ParseTupleAndKeywords(args, kwargs, "sis|sii", const_cast<char**>(kKeywords), &fragment, &code, &message,
                                   &phase, &at, &times))
    return nullptr;
  return Control([&]() -> PyObject* {
    // The fields of Failure are not in the order of the Python arguments: phase comes second here
    // but fourth in the call.
    Server::Instance().AddFailure(Failure{fragment, phase, code, message, at, times});
    Py_RETURN_NONE;
  });
}

PyObject* FakeLog(PyObject*, PyObject*) {
  return Control([]() -> PyObject* {
    // A local copy of the lines, so building the Python list does not walk the server's own log.
    const std::vector<std::string> lines = Server::Instance().LogLines();
    PyRef list(PyList_New(0));
    if (!list) throw EPythonError();
    for (const std::string& line : lines) {
      // "replace" puts a substitute character where a line is not valid UTF-8, so one odd line
      // does not make the whole log unreadable.
      PyRef text(PyUnicode_DecodeUTF8(line.data(), static_cast<Py_ssize_t>(line.size()), "replace"));
      // PyList_Append takes a reference of its own, so text still drops its reference at the end
      // of each turn.
      if (!text || PyList_Append(list.get(), text.get()) < 0) throw EPythonError();
    }
    // Passes the reference on to the caller. Returning list.get() would hand out an object that
    // the PyRef releases on leaving.
    return list.release();
  });
}

PyObject* FakeClearLog(PyObject*, PyObject*) {
  Server::Instance().ClearLog();
  Py_RETURN_NONE;
}

PyObject* FakeCommitted(PyObject*, PyObject* args) {
  const char* name = nullptr;
  if (!PyArg_ParseTuple(args, "s", &name)) return nullptr;
  return PyLong_FromSize_t(Server::Instance().Committed(name));
}

PyObject* FakeSessions(PyObject*, PyObject*) { return PyLong_FromLong(Server::Instance().LiveSessions()); }

PyObject* FakePending(PyObject*, PyObject* args) {
  PyObject* connection = nullptr;
  if (!PyArg_ParseTuple(args, "O", &connection)) return nullptr;
  TPythonConnection* impl = TPythonConnectionType::Implementation(connection);
  // Ends as null for an object without an implementation, for a connection with no internal
  // connection and for one of another class, so all three give the same ValueError.
  auto* internal = impl ? dynamic_cast<FakeServerConnection*>(impl->InternalConnection()) : nullptr;
  if (!internal) {
    PyErr_SetString(PyExc_ValueError, "not an open connection of the fake server");
    return nullptr;
  }
  return PyLong_FromSize_t(Server::Instance().Pending(internal->Session()));
}

PyObject* FakeClearPools(PyObject*, PyObject*) {
  return Control([] {
    TKwConnectionPoolManager::Clear(TPythonConnectionPoolManager::Class());
    Py_RETURN_NONE;
  });
}

PyObject* FakeServerAutoCommit(PyObject*, PyObject* args) {
  int flag = 1;
  if (!PyArg_ParseTuple(args, "p", &flag)) return nullptr;
  // The flag belongs to the single server instance and so applies to all connections, not to one.
  Server::Instance().ServerAutoCommit = flag != 0;
  Py_RETURN_NONE;
}

// The module object: the type objects of the Oracle module, the
// server-neutral binding of values (long text as a memo, binary as a blob).
class TFakeModule : public TPythonOracleModule {
 public:
  using TPythonOracleModule::TPythonOracleModule;
  uint16_t GetDataType(TPythonType kind, int64_t size, uint16_t& subType) const override {
    // The qualified call goes straight to TPythonModule and passes over the Oracle module's choice
    // of data types.
    return TPythonModule::GetDataType(kind, size, subType);
  }
};

// Puts the fake parts into the module's start-up: the hooks below supply the module object, the
// connection type and the cursor type, and InitModuleDef adds the control functions to the
// inherited ones.
class TFakeModuleType : public TPythonOracleModuleType {
 public:
  static std::unique_ptr<TPythonModuleType> Create() {
    std::unique_ptr<TPythonModuleType> type(new TFakeModuleType());
    // Construct runs after the constructor has finished, so virtual calls it makes find the
    // overrides of this class.
    static_cast<TFakeModuleType*>(type.get())->Construct();
    return type;
  }

 protected:
  std::unique_ptr<TPythonModule> NewModule() override { return std::make_unique<TFakeModule>(this); }
  std::unique_ptr<TPythonConnectionType> NewConnectionType() override {
    return std::make_unique<TFakeConnectionType>(this);
  }
  // The server-neutral cursor: the fake server has no Oracle record sets.
  std::unique_ptr<TPythonCursorType> NewCursorType() override { return std::make_unique<TPythonCursorType>(this); }
  void InitModuleDef() override {
    // The inherited definition comes first; the control functions are then appended to its method
    // table.
    TPythonOracleModuleType::InitModuleDef();
    AddMethod("_fake_reset", FakeReset, METH_NOARGS, "");
    AddMethod("_fake_table", FakeTable, METH_VARARGS, "");
    AddMethod("_fake_insert", FakeInsert, METH_VARARGS, "");
    // FakeFail takes a third argument for the keywords, which PyCFunction does not have. The
    // detour through void (*)() makes the cast explicit, and METH_KEYWORDS makes the interpreter
    // call it with three arguments.
    AddMethod("_fake_fail", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(FakeFail)),
              METH_VARARGS | METH_KEYWORDS, "");
    AddMethod("_fake_log", FakeLog, METH_NOARGS, "");
    AddMethod("_fake_clear_log", FakeClearLog, METH_NOARGS, "");
    AddMethod("_fake_committed", FakeCommitted, METH_VARARGS, "");
    AddMethod("_fake_sessions", FakeSessions, METH_NOARGS, "");
    AddMethod("_fake_pending", FakePending, METH_VARARGS, "");
    AddMethod("_fake_clear_pools", FakeClearPools, METH_NOARGS, "");
    AddMethod("_fake_server_autocommit", FakeServerAutoCommit, METH_VARARGS, "");
    ModuleDef()->m_methods = Methods();  // the table may have moved
  }
};

}  // namespace

// Python looks for PyInit_ followed by the module's name, so this build is imported as "oracle". C
// linkage keeps the name unmangled, and the attribute exports it even when symbols are hidden by
// default.
extern "C" __attribute__((visibility("default"))) PyObject* PyInit_oracle() {
  return TPythonModuleType::Start(&TFakeModuleType::Create);
}
