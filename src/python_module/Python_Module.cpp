/*
 * Builds the Python extension module and answers its module-level functions. Start makes one
 * process-wide module type on the first import: its factory methods create the type builders,
 * InitModuleDef fills the C module definition, and ReadyTypes readies the types. Each start then
 * creates a module object, which makes the Python module and adds exceptions, type objects, the
 * connection pool and the constants. Live module objects are kept in gModules, the newest in
 * gModule, until the interpreter calls ModuleFree; when the last one goes, the shared pool manager
 * list and the datetime and array imports go too. The module objects also translate between Python
 * kinds and data-type codes, with Oracle overrides that fall back to the base tables.
 */
#include "python_module/Python_Module.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <ctime>
#include <new>

#include "base/KwErrors.h"
#include "base/KwInterrupt.h"
#include "dataaccess/KwConnectionPool.h"
#include "oracle/OraDataTypeMap.h"
#include "memdata/MemData.Types.h"
#include "python_module/Python_Array.h"
#include "python_module/Python_Binary.h"
#include "python_module/Python_Connection.h"
#include "python_module/Python_ConnectionPool.h"
#include "python_module/Python_Consts.h"
#include "python_module/Python_Cursor.h"
#include "python_module/Python_DataTypeMap.h"
#include "python_module/Python_DateTime.h"
#include "python_module/Python_DbTypes.h"
#include "python_module/Python_Description.h"
#include "python_module/Python_Error.h"
#include "python_module/Python_OracleConnection.h"
#include "python_module/Python_OracleCursor.h"

namespace kw {

namespace {

constexpr const char* kSModuleNameNotOverriden = "the TPythonModuleInfo.GetModuleName method must be overriden";
constexpr const char* kSTicksOutOfRange = "ticks value is out of the range of dates";
// No public web page exists; the about text points at the package's README.
constexpr const char* kHomePage = "README.md of the source package";

// Process-wide singletons. The module type lives until the process ends
// (type objects it readied may be referenced by the interpreter to the
// end); every created module object lives until its Python module is freed.
TPythonModuleType* gModuleType = nullptr;
TPythonModule* gModule = nullptr;                 // of the last start
std::vector<TPythonModule*>* gModules = nullptr;  // every live module object

// ---------------------------------------------------------------- time functions

// Whole seconds and microseconds of a float number of seconds: floor, and
// the fraction rounded to the nearest microsecond (ties to even); a fraction
// that rounds to a whole second carries into the next second.
bool SplitSeconds(double seconds, long long& whole, long& micro) {
  // NaN and the infinities have no whole part, and casting them to an integer would be undefined.
  if (!std::isfinite(seconds)) return false;
  // Floor rather than truncation keeps the fraction non-negative: -0.25 gives whole -1 and micro
  // 750000, not 0 and -250000.
  const double fl = std::floor(seconds);
  // Half the long long range keeps the cast below defined and leaves room for the increment of the
  // carry.
  if (fl < static_cast<double>(LLONG_MIN / 2) || fl > static_cast<double>(LLONG_MAX / 2)) return false;
  whole = static_cast<long long>(fl);
  micro = static_cast<long>(std::nearbyint((seconds - fl) * 1e6));
  // For 1.9999999 the fraction is 999999.9 microseconds, which rounds to 1000000; the result is
  // whole 2 and micro 0.
  if (micro >= 1000000) {
    ++whole;
    micro -= 1000000;
  }
  return true;
}

// A seconds value that cannot be split is handed to the datetime class as
// -1, which it rejects with its own error.
void TimeFields(double seconds, int& hour, int& minute, int& second, long& micro) {
  long long whole = 0;
  micro = 0;
  // The range test comes before the narrowing cast to int, so a huge value is refused instead of
  // wrapping into a valid second. Hour and minute are left as they were.
  if (!SplitSeconds(seconds, whole, micro) || whole < INT_MIN || whole > INT_MAX) {
    second = -1;
    return;
  }
  // The unrounded second is computed again because SplitSeconds does not report whether it
  // carried; a difference from whole means that it did.
  const long long original = static_cast<long long>(std::floor(seconds));
  second = static_cast<int>(whole);
  // The test separates a real 60 from a 59.9999999 that rounded up to 60. The former has no carry,
  // stays 60 and is refused by the time class; the latter turns 10:59:59.9999999 into 11:00:00. An
  // original second outside 0..59 is also left alone, so that rounding never makes a bad argument
  // valid.
  if (whole != original && original >= 0 && original <= 59) {
    // The carry: the second, then the minute and the hour roll over.
    if (second == 60) {
      second = 0;
      // A minute outside 0..59 is not touched, so that the time class still sees the caller's bad
      // value.
      if (minute >= 0 && minute <= 59 && ++minute == 60) {
        minute = 0;
        if (hour >= 0 && hour <= 23) ++hour;  // 24 is refused by the time class
      }
    }
  }
}

// Filled by TicksToLocal in ranges that the datetime constructors accept: year 1..9999, month
// 1..12, second 0..59, micro 0..999999.
struct LocalParts {
  int year, month, day, hour, minute, second;
  long micro;
};

// The local date and time of an instant, with the zone offset in force at
// that instant.
LocalParts TicksToLocal(double ticks) {
  long long whole = 0;
  long micro = 0;
  if (!SplitSeconds(ticks, whole, micro)) throw EConvertError(kSTicksOutOfRange);
  // Instants within years 1..9999 in any zone.
  if (whole < -62135596800LL - 86400 || whole > 253402300799LL + 86400) throw EConvertError(kSTicksOutOfRange);
  const std::time_t t = static_cast<std::time_t>(whole);
  std::tm tm{};
  if (!localtime_r(&t, &tm)) throw EConvertError(kSTicksOutOfRange);
  // The C library counts years from 1900 and months from 0. The microseconds are taken over
  // unchanged from the split, since localtime_r works on whole seconds.
  LocalParts p{tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, micro};
  if (p.second > 59) p.second = 59;  // a leap second of the zone data
  // The limits above are wider by a day on each side to allow for the zone offset, so the local
  // year has the final say: an instant just past the end of 9999 in UTC passes if the local clock
  // still shows 9999, and fails otherwise.
  if (p.year < 1 || p.year > 9999) throw EConvertError(kSTicksOutOfRange);
  return p;
}

// Calling the connection type itself leaves the checking of positional and keyword arguments to
// that type; its result, or nullptr with the error set, is passed on as it is.
PyObject* ModConnect(PyObject*, PyObject* args, PyObject* kwargs) {
  TPythonModuleType* type = TPythonModuleType::Instance();
  return PyObject_Call(reinterpret_cast<PyObject*>(type->ConnectionType()->TypeObject()), args, kwargs);
}

PyObject* ModBinary(PyObject*, PyObject* args) {
  TPythonModuleType* type = TPythonModuleType::Instance();
  return PyObject_Call(reinterpret_cast<PyObject*>(type->BinaryType()->TypeObject()), args, nullptr);
}

// The datetime classes, imported again when a freed module took them
// along; nullptr with an error when that fails.
const TPythonDateTime_CAPI* DateTimeClasses() {
  try {
    return &EnsurePythonDateTime();
  } catch (const EPythonError&) {
    return nullptr;
  }
}

// The numbers are not range-checked here: the date class refuses an impossible date, and its error
// reaches the caller through the nullptr result.
PyObject* ModDate(PyObject*, PyObject* args) {
  int year = 0, month = 0, day = 0;
  if (!PyArg_ParseTuple(args, "iii", &year, &month, &day)) return nullptr;
  const TPythonDateTime_CAPI* dt = DateTimeClasses();
  if (!dt) return nullptr;
  return PyObject_CallFunction(dt->date, "iii", year, month, day);
}

// Seconds are read as a double, so that a fraction becomes microseconds: Time(12, 30, 15.5) calls
// the time class with 12, 30, 15, 500000. TimeFields must run before the class is called, as it
// may change hour and minute as well.
PyObject* ModTime(PyObject*, PyObject* args) {
  int hour = 0, minute = 0, second = 0;
  double seconds = 0;
  PyObject* tz = nullptr;
  if (!PyArg_ParseTuple(args, "iid|O", &hour, &minute, &seconds, &tz)) return nullptr;
  long micro = 0;
  TimeFields(seconds, hour, minute, second, micro);
  const TPythonDateTime_CAPI* dt = DateTimeClasses();
  if (!dt) return nullptr;
  // The zone needs a call of its own, because a null pointer cannot be passed for "O". The cast
  // matters too: "i" reads an int from the variable arguments, while micro is a long.
  if (tz) return PyObject_CallFunction(dt->time, "iiiiO", hour, minute, second, static_cast<int>(micro), tz);
  return PyObject_CallFunction(dt->time, "iiii", hour, minute, second, static_cast<int>(micro));
}

// Year, month and day are required; the time parts default to zero and the zone can follow only
// after the seconds. Unlike ModTime, a rounding carry out of 23:59:59 is valid here, since there
// is a date to move on.
PyObject* ModTimestamp(PyObject*, PyObject* args) {
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
  double seconds = 0;
  PyObject* tz = nullptr;
  if (!PyArg_ParseTuple(args, "iii|iidO", &year, &month, &day, &hour, &minute, &seconds, &tz)) return nullptr;
  long long whole = 0;
  long micro = 0;
  const TPythonDateTime_CAPI* dt = DateTimeClasses();
  if (!dt) return nullptr;
  if (!SplitSeconds(seconds, whole, micro) || whole < INT_MIN || whole > INT_MAX) {
    second = -1;  // refused by the datetime class
    micro = 0;
  } else {
    second = static_cast<int>(whole);
    const long long original = static_cast<long long>(std::floor(seconds));
    // Taken only when rounding carried out of a valid second. Timestamp(2024, 12, 31, 23, 59,
    // 59.9999999) builds 23:59:59 and adds one second, giving 2025-01-01 00:00:00. The
    // microseconds are passed as 0 because a carry leaves none. Building the base first also lets
    // the class refuse bad fields before anything is added.
    if (whole != original && original >= 0 && original <= 59) {
      // Carry into the next second through the datetime arithmetic, so
      // that minutes, hours and days roll over.
      PyRef base(tz ? PyObject_CallFunction(dt->datetime, "iiiiiiiO", year, month, day, hour, minute,
                                            static_cast<int>(original), 0, tz)
                    : PyObject_CallFunction(dt->datetime, "iiiiiii", year, month, day, hour, minute,
                                            static_cast<int>(original), 0));
      if (!base) return nullptr;
      // Zero days and one second.
      PyRef step(PyObject_CallFunction(dt->timedelta, "ii", 0, 1));
      if (!step) return nullptr;
      return PyNumber_Add(base.get(), step.get());
    }
  }
  if (tz)
    return PyObject_CallFunction(dt->datetime, "iiiiiiiO", year, month, day, hour, minute, second,
                                 static_cast<int>(micro), tz);
  return PyObject_CallFunction(dt->datetime, "iiiiiii", year, month, day, hour, minute, second,
                               static_cast<int>(micro));
}

// Shared frame of the three ...FromTicks functions: parses the single float, makes sure the
// datetime classes are there, then converts the ticks and hands the parts to make. TicksToLocal
// reports bad ticks by a C++ exception, which must not run through the interpreter's C frames, so
// the conversion and make both run inside GuardedCall, with ProgrammingError as the error class
// and nullptr as the result on failure.
template <class Make>
PyObject* FromTicks(PyObject* args, Make make) {
  double ticks = 0;
  if (!PyArg_ParseTuple(args, "d", &ticks)) return nullptr;
  if (!DateTimeClasses()) return nullptr;
  return GuardedCall<PyObject*>(ModuleErrorHandler(), "ProgrammingError", nullptr,
                                [&] { return make(TicksToLocal(ticks)); });
}

PyObject* ModDateFromTicks(PyObject*, PyObject* args) {
  return FromTicks(args, [](const LocalParts& p) {
    return PyObject_CallFunction(EnsurePythonDateTime().date, "iii", p.year, p.month, p.day);
  });
}

PyObject* ModTimeFromTicks(PyObject*, PyObject* args) {
  return FromTicks(args, [](const LocalParts& p) {
    return PyObject_CallFunction(EnsurePythonDateTime().time, "iiii", p.hour, p.minute, p.second,
                                 static_cast<int>(p.micro));
  });
}

// No zone object is passed, so the result is a naive datetime holding local time.
PyObject* ModTimestampFromTicks(PyObject*, PyObject* args) {
  return FromTicks(args, [](const LocalParts& p) {
    return PyObject_CallFunction(EnsurePythonDateTime().datetime, "iiiiiii", p.year, p.month, p.day, p.hour, p.minute,
                                 p.second, static_cast<int>(p.micro));
  });
}

}  // namespace

// Any value other than psQMark gives "named".
const char* ParamStyleName(TPythonParamStyle style) { return style == psQMark ? "qmark" : "named"; }

// Follows gModule, so the handler belongs to the newest live module object. With none alive,
// before the first start or after the last module is freed, the static handler without an owner
// answers, so callers always get a valid reference.
const TPythonErrorHandler& ModuleErrorHandler() {
  if (gModule) return gModule->ErrorHandler();
  static const TPythonErrorHandler noOwner(nullptr);
  return noOwner;
}

// ---------------------------------------------------------------- module info

std::string TPythonModuleInfo::GetWebPathPart() const {
  // Lower-cases by plain ASCII arithmetic, so the result does not depend on the locale: "Oracle"
  // gives "oracle", and GetWebPath then gives "python/oracle".
  std::string part;
  for (char c : GetDBMSName())
    if (c != ' ') part += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  return part;
}

std::string TPythonModuleInfo::GetWebPath() const { return "python/" + GetWebPathPart(); }
std::string TPythonModuleInfo::GetProductName() const { return "Quillet for " + GetDBMSName(); }
std::string TPythonModuleInfo::GetFullProductName() const { return "Velkora " + GetProductName(); }

std::string TPythonModuleInfo::GetAboutText() const {
  return GetFullProductName() + "\r\n\r\n" + DocString(dsModule) + "\r\n\r\nVersion: " + GetVersion() +
         "\r\n\r\nHomepage:\r\n    " + kHomePage;
}

// ---------------------------------------------------------------- module type

TPythonModuleType::TPythonModuleType() = default;

TPythonModuleType::~TPythonModuleType() {
  // The definition came from calloc, so it must go back through free. This runs for a type that
  // failed before Start published it; a published type is not deleted there, since the interpreter
  // keeps pointers into its definition.
  if (moduleDef_) std::free(moduleDef_);
}

TPythonModuleType* TPythonModuleType::Instance() { return gModuleType; }

// info_ and the builders have to exist before InitModuleDef, which reads the name and the about
// text from info_. A throw on the way leaves a half-built object that its owner can destroy, as
// the members not yet reached are still null.
void TPythonModuleType::Construct() {
  info_ = NewModuleInfo();
  moduleDef_ = static_cast<PyModuleDef*>(std::calloc(1, sizeof(PyModuleDef)));
  if (!moduleDef_) throw std::bad_alloc();
  errorType_ = NewErrorType();
  connectionType_ = NewConnectionType();
  descriptionType_ = NewDescriptionType();
  cursorType_ = NewCursorType();
  binaryType_ = NewBinaryType();
  dbTypesType_ = NewDbTypesType();
  poolType_ = NewConnectionPoolType();
  poolingType_ = NewConnectionPoolingType();
  InitModuleDef();
}

void TPythonModuleType::InitModuleDef() {
  // ModConnect takes a third argument, so its pointer is cast to the table's type by way of a
  // plain function pointer. The two flags make the interpreter call it with keyword arguments;
  // dropping METH_KEYWORDS would call it with the wrong signature.
  AddMethod("connect", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(ModConnect)),
            METH_VARARGS | METH_KEYWORDS, DocString(dsConnect));
  AddMethod("Date", ModDate, METH_VARARGS, DocString(dsDate));
  AddMethod("Time", ModTime, METH_VARARGS, DocString(dsTime));
  AddMethod("Timestamp", ModTimestamp, METH_VARARGS, DocString(dsTimestamp));
  AddMethod("DateFromTicks", ModDateFromTicks, METH_VARARGS, DocString(dsDateFromTicks));
  AddMethod("TimeFromTicks", ModTimeFromTicks, METH_VARARGS, DocString(dsTimeFromTicks));
  AddMethod("TimestampFromTicks", ModTimestampFromTicks, METH_VARARGS, DocString(dsTimestampFromTicks));
  AddMethod("Binary", ModBinary, METH_VARARGS, DocString(dsBinaryFunction));

  // The header macro is a brace initializer, so it first fills a local object, which is then
  // copied into the allocated definition.
  const PyModuleDef_Base base = PyModuleDef_HEAD_INIT;
  std::memcpy(&moduleDef_->m_base, &base, sizeof(base));
  moduleDef_->m_name = nullptr;
  moduleDef_->m_doc = nullptr;
  // -1 tells the interpreter that the module keeps its state in globals, as gModule and
  // gModuleType do, and does not support sub-interpreters.
  moduleDef_->m_size = -1;
  moduleDef_->m_methods = Methods();
  moduleDef_->m_slots = nullptr;
  moduleDef_->m_traverse = nullptr;
  moduleDef_->m_clear = nullptr;
  moduleDef_->m_free = &TPythonModuleType::ModuleFree;

  moduleName_ = info_->GetModuleName();
  // A missing doc string for the module or for connect is refused with the same message as an
  // empty name. The exception leaves Construct, so Start reports an ImportError and publishes no
  // type.
  if (moduleName_.empty() || !IsDocStringSet(dsModule) || !IsDocStringSet(dsConnect))
    throw Exception(kSModuleNameNotOverriden);
  moduleDoc_ = info_->GetAboutText();
  // The definition stores bare pointers into moduleName_ and moduleDoc_, so neither string may be
  // changed or destroyed while the definition is in use.
  moduleDef_->m_name = moduleName_.c_str();
  moduleDef_->m_doc = moduleDoc_.c_str();
}

// Readies the types in table order and stops at the first failure; types before it stay readied.
// The interpreter's own error is replaced by the message of the step, which Start turns into an
// ImportError.
void TPythonModuleType::ReadyTypes() {
  struct Step {
    TPythonObjectType* type;
    const char* message;
  };
  const Step steps[] = {
      {errorType_.get(), "Error type object initialization failed"},
      {connectionType_.get(), "connection type object initialization failed"},
      {cursorType_.get(), "cursor type object initialization failed"},
      {descriptionType_.get(), "description type object initialization failed"},
      {binaryType_.get(), "binary type object initialization failed"},
      {dbTypesType_.get(), "typecast type object initialization failed"},
      {poolType_.get(), "connection_pool type object initialization failed"},
      {poolingType_.get(), "connection_pool type object initialization failed"},
  };
  for (const Step& s : steps) {
    if (!s.type->Ready()) {
      PyErr_Clear();
      throw Exception(s.message);
    }
  }
}

// With nullptr Start skips the registration of converters; a subclass that has some overrides
// this.
TConverterManager* TPythonModuleType::GetConverterManager() const { return nullptr; }

// The factories below decide which classes Construct and Start use. The Oracle module type
// overrides those for the module, info, error, connection and cursor; description, binary,
// type-object and pool builders come from here.
std::unique_ptr<TPythonModule> TPythonModuleType::NewModule() { return std::make_unique<TPythonModule>(this); }
// TPythonModuleInfo is abstract, so even the base needs a concrete class here.
std::unique_ptr<TPythonModuleInfo> TPythonModuleType::NewModuleInfo() {
  return std::make_unique<TPythonOracleModuleInfo>();
}
std::unique_ptr<TPythonErrorType> TPythonModuleType::NewErrorType() {
  return std::make_unique<TPythonErrorType>(this);
}
std::unique_ptr<TPythonConnectionType> TPythonModuleType::NewConnectionType() {
  return std::make_unique<TPythonConnectionType>(this);
}
std::unique_ptr<TPythonCursorType> TPythonModuleType::NewCursorType() {
  return std::make_unique<TPythonCursorType>(this);
}
std::unique_ptr<TPythonDescriptionType> TPythonModuleType::NewDescriptionType() {
  return std::make_unique<TPythonDescriptionType>(this);
}
std::unique_ptr<TPythonBinaryType> TPythonModuleType::NewBinaryType() {
  return std::make_unique<TPythonBinaryType>(this);
}
std::unique_ptr<TPythonDbTypesType> TPythonModuleType::NewDbTypesType() {
  return std::make_unique<TPythonDbTypesType>(this);
}
std::unique_ptr<TPythonConnectionPoolType> TPythonModuleType::NewConnectionPoolType() {
  return std::make_unique<TPythonConnectionPoolType>(this);
}
std::unique_ptr<TPythonConnectionPoolingType> TPythonModuleType::NewConnectionPoolingType() {
  return std::make_unique<TPythonConnectionPoolingType>(this);
}

// Installed as m_free, so the interpreter calls it with the Python module being deallocated. A
// module whose creation failed is not in the list yet; for it nothing is done here, and Start's
// unique_ptr deletes the object.
void TPythonModuleType::ModuleFree(void* module) {
  // Only the module object of this Python module goes; one made by a later
  // start stays.
  if (!gModules) return;
  auto at = std::find_if(gModules->begin(), gModules->end(),
                         [module](TPythonModule* m) { return m->PythonObject() == static_cast<PyObject*>(module); });
  if (at == gModules->end()) return;
  TPythonModule* freed = *at;
  // Erased before the delete, because the destructor looks at whether the list is empty to decide
  // if the shared helpers go.
  gModules->erase(at);
  // Falls back to the newest module object left, so that Instance and ModuleErrorHandler do not
  // keep a dangling pointer.
  if (gModule == freed) gModule = gModules->empty() ? nullptr : gModules->back();
  delete freed;
}

namespace {
// The interrupt check of the module's waits on the network: a signal
// handler (for SIGINT, the one raising KeyboardInterrupt) that raised. It
// runs only on a thread holding the interpreter lock, and leaves the
// exception set for the entry point to report; an error already set is not
// run over.
bool PythonInterruptRequested() {
  if (!PyGILState_Check() || PyErr_Occurred()) return false;
  return PyErr_CheckSignals() != 0;
}
}  // namespace

// Failures come back in two ways: an EPythonError keeps the interpreter's error, and other
// standard exceptions become an ImportError with their text. The type is built only if no earlier
// start left a usable one, while the module object is new at each call.
PyObject* TPythonModuleType::Start(TCreateFunction create) {
  SetInterruptCheck(&PythonInterruptRequested);
  try {
    if (!gModuleType) {
      std::unique_ptr<TPythonModuleType> type = create();
      // The converters join the manager once, with the types.
      if (TConverterManager* manager = type->GetConverterManager())
        TPythonConverterManager::RegisterConverters(*manager);
      // From here Instance() answers with the type, even while ReadyTypes runs. Ownership is given
      // up for good: if readying fails the object stays allocated, since types already readied may
      // be referenced by the interpreter.
      gModuleType = type.release();
      try {
        gModuleType->ReadyTypes();
      } catch (...) {
        // Types that failed are not used by a later start: it builds anew.
        gModuleType = nullptr;
        throw;
      }
    }
    // Until the release below, a failure deletes the module object, and its destructor drops the
    // shared helpers if no other module is alive.
    std::unique_ptr<TPythonModule> module = gModuleType->NewModule();
    PyObject* python = module->Create();
    if (!python) return nullptr;  // the interpreter's error stands
    // The previous module object stays with its Python module until that
    // is freed (ModuleFree compares the Python module).
    if (!gModules) gModules = new std::vector<TPythonModule*>();
    // Added to the list while module still owns the object, so a failed allocation here does not
    // leak it.
    gModules->push_back(module.get());
    gModule = module.release();
    return PyNewRef(python);
  } catch (const EPythonError&) {
    // Returning nullptr without an error set would itself be an error for the interpreter, so one
    // is supplied if the exception came without.
    if (!PyErr_Occurred()) PyErr_SetString(PyExc_ImportError, "module initialization failed");
    return nullptr;
  } catch (const std::exception& e) {
    if (PyErr_Occurred()) PyErr_Clear();
    TPythonErrorHandler::SetErrorText(PyExc_ImportError, UserErrorText(e));
    return nullptr;
  }
}

// ---------------------------------------------------------------- Oracle module type

std::unique_ptr<TPythonModuleType> TPythonOracleModuleType::Create() {
  // The unique_ptr takes the object before Construct, so a throw there frees the half-built type.
  // The cast to the derived class is needed because Construct is protected and cannot be called
  // through a base pointer from here.
  std::unique_ptr<TPythonModuleType> type(new TPythonOracleModuleType());
  static_cast<TPythonOracleModuleType*>(type.get())->Construct();
  return type;
}

// The call has a side effect: the first returns the manager and later ones return nullptr, so it
// must not be used merely to look the manager up.
TConverterManager* TPythonOracleModuleType::GetConverterManager() const {
  // Registered only once per manager, even when a failed start built the
  // module type anew.
  static bool registered = false;
  if (registered) return nullptr;
  registered = true;
  return &OraConverterManager();
}

std::unique_ptr<TPythonModule> TPythonOracleModuleType::NewModule() {
  return std::make_unique<TPythonOracleModule>(this);
}
std::unique_ptr<TPythonModuleInfo> TPythonOracleModuleType::NewModuleInfo() {
  return std::make_unique<TPythonOracleModuleInfo>();
}
std::unique_ptr<TPythonErrorType> TPythonOracleModuleType::NewErrorType() {
  return std::make_unique<TPythonOracleErrorType>(this);
}
std::unique_ptr<TPythonConnectionType> TPythonOracleModuleType::NewConnectionType() {
  return std::make_unique<TPythonOracleConnectionType>(this);
}
std::unique_ptr<TPythonCursorType> TPythonOracleModuleType::NewCursorType() {
  return std::make_unique<TPythonOracleCursorType>(this);
}

// ---------------------------------------------------------------- module object

TPythonModule::TPythonModule(TPythonModuleType* type) : type_(type) {}

TPythonModule::~TPythonModule() {
  // The pool object is released before the manager list that may be freed below.
  pooling_.reset();
  // The last module object takes the process-wide helpers with it.
  if (!gModules || gModules->empty()) {
    TKwConnectionPoolManager::FreeManagerList();
    FreePythonDateTime();
    FreePythonArray();
  }
}

TPythonModule* TPythonModule::Instance() { return gModule; }

// Fails in two ways: by an exception from the imports or the attributes, or by returning nullptr
// when the interpreter could not create the module, with its error set. Start handles both.
PyObject* TPythonModule::Create() {
  TKwConnectionPoolManager::CreateManagerList();
  // The classes are needed by the attributes and every conversion.
  EnsurePythonDateTime();
  EnsurePythonArray();
  CreateModule();
  return PythonObject();
}

void TPythonModule::CreateModule() {
  PyObject* module = PyModule_Create2(type_->ModuleDef(), PYTHON_API_VERSION);
  if (!module) return;
  // Set before the attributes are added, because the Add methods reach the module through
  // PythonObject().
  SetPythonObject(module);
  try {
    AddExceptions();
    AddDbTypes();
    AddConnectionPool();
    // The names are those the Python DB-API asks for; threadsafety 2 declares that threads may
    // share the module and its connections.
    if (PyModule_AddStringConstant(module, "apilevel", "2.0") < 0 ||
        PyModule_AddIntConstant(module, "threadsafety", 2) < 0 ||
        PyModule_AddStringConstant(module, "paramstyle", ParamStyleName(GetParamStyle())) < 0 ||
        PyModule_AddStringConstant(module, "version", type_->ModuleInfo().GetVersion().c_str()) < 0)
      throw EPythonError();
  } catch (...) {
    // The pointer is cleared before the reference is dropped, so this object does not point at a
    // dead module. Dropping it may call ModuleFree, which finds no match because Start has not
    // listed the object yet.
    SetPythonObject(nullptr);
    pooling_.reset();
    Py_DECREF(module);
    throw;
  }
}

void TPythonModule::AddExceptions() {
  TPythonErrorType* errors = type_->ErrorType();
  // PyModule_AddType names the attribute after the class itself, so no separate table of names is
  // kept.
  for (Py_ssize_t i = 0; i < errors->Count(); ++i)
    if (PyModule_AddType(PythonObject(), reinterpret_cast<PyTypeObject*>(errors->GetClass(i))) < 0)
      throw EPythonError();
}

void TPythonModule::AddDbTypes() {
  // Indexed by TPythonDbTypeKind, so the order must match the enum from pdString (0) to pdRowId
  // (4). A new kind needs a name here and a new upper bound in the loop.
  static const char* const kNames[] = {"STRING", "BINARY", "NUMBER", "DATETIME", "ROWID"};
  for (int kind = pdString; kind <= pdRowId; ++kind) {
    PyObject* object =
        type_->DbTypesType()->CreateTypeObject(kNames[kind], GetDbTypeCodes(static_cast<TPythonDbTypeKind>(kind)));
    if (PyModule_AddObject(PythonObject(), kNames[kind], object) < 0) {
      Py_DECREF(object);
      throw EPythonError();
    }
  }
  if (PyModule_AddType(PythonObject(), type_->BinaryType()->TypeObject()) < 0) throw EPythonError();
}

void TPythonModule::AddConnectionPool() {
  pooling_.reset(PyObject_CallNoArgs(reinterpret_cast<PyObject*>(type_->PoolingType()->TypeObject())));
  if (!pooling_) throw EPythonError();
  // PyModule_AddObject takes over the reference only on success, hence the extra one made here and
  // its release on failure. pooling_ keeps its own reference throughout.
  if (PyModule_AddObject(PythonObject(), "connection_pool", PyNewRef(pooling_.get())) < 0) {
    Py_DECREF(pooling_.get());
    throw EPythonError();
  }
}

// No codes without a database; the Oracle module supplies them.
std::vector<uint16_t> TPythonModule::GetDbTypeCodes(TPythonDbTypeKind) const { return {}; }

// A hook of its own, so that a subclass can change the type for times without overriding
// GetDataType.
uint16_t TPythonModule::GetTimeDataType() const { return dtTime; }

// subType is reset on every path, so callers need not initialize it. Text of size 65535 is still
// dtAnsiString, 65536 becomes dtMemo. Kinds without a case, such as ptSpecific, give dtNone.
uint16_t TPythonModule::GetDataType(TPythonType kind, int64_t size, uint16_t& subType) const {
  subType = 0;
  switch (kind) {
    case ptLong:
      return dtInt64;
    case ptFloat:
      return dtDouble;
    case ptUnicode:
      return size < 65536 ? dtAnsiString : dtMemo;
    case ptBytes:
      return dtFixedBytes;
    case ptBinary:
      return dtBlob;
    case ptDate:
      return dtDate;
    case ptTime:
      return GetTimeDataType();
    case ptDateTime:
      return dtSQLTimeStamp;
    case ptBool:
      return dtBoolean;
    default:
      return dtNone;
  }
}

// Not a strict inverse of GetDataType: many data types fold into one kind, and the decimal and
// currency types come back as floats. A type that is not listed gives ptUnknown.
TPythonType TPythonModule::GetPythonType(uint16_t dataType, uint16_t) const {
  switch (dataType) {
    case dtAnsiString:
    case dtAnsiStringRef:
    case dtWideString:
    case dtWideStringRef:
    case dtFixedAnsiChar:
    case dtFixedWideChar:
    case dtMemo:
    case dtWideMemo:
    case dtGuid:
      return ptUnicode;
    case dtSingle:
    case dtDouble:
    case dtExtended:
    case dtCurrency:
    case dtScaledBCD:
    case dtDecimalBCD:
      return ptFloat;
    case dtDate:
      return ptDate;
    case dtTime:
    case dtPyTime:
    case dtPySQLTime:
      return ptTime;
    case dtDateTime:
    case dtSQLTimeStamp:
    case dtSQLTimeStampOffset:
      return ptDateTime;
    case dtBoolean:
      return ptBool;
    case dtFixedBytes:
    case dtVarBytes:
    case dtBytesByPointer:
    case dtVarBytesRef:
      return ptBytes;
    case dtBlob:
      return ptBinary;
    default:
      return dataType >= 7 && dataType <= 14 ? ptLong : ptUnknown;  // the integer kinds
  }
}

// ---------------------------------------------------------------- Oracle module object

std::vector<uint16_t> TPythonOracleModule::GetDbTypeCodes(TPythonDbTypeKind kind) const {
  RegisterOraDBTypes();
  // No code appears in two groups, so a column's type matches at most one of the type objects
  // built from these lists.
  switch (kind) {
    case pdString:
      return {101, 102, 103, 104, 122, 118, 119, 121};
    case pdBinary:
      return {123, 124, 117, 120};
    case pdNumber:
      return {105, 106, 107, 108, 109};
    case pdDateTime:
      return {111, 112, 113, 114};
    case pdRowId:
      return {125, 126};
  }
  return {};
}

uint16_t TPythonOracleModule::GetDataType(TPythonType kind, int64_t size, uint16_t& subType) const {
  subType = 0;
  switch (kind) {
    case ptUnicode:
      // The limit counts 4000 as the last size for a plain string: 4000 gives dtAnsiString, 4001 a
      // CLOB object. Bytes below follow the same limit, with a BLOB object above it.
      return size < 4001 ? uint16_t{dtAnsiString} : uint16_t{dtOraClobObj};
    case ptBytes:
    case ptBinary:
      return size < 4001 ? uint16_t{dtFixedBytes} : uint16_t{dtOraBlobObj};
    case ptLong:
      // Values within 32 bits travel as 32-bit integers.
      return size > 0 && size <= 4 ? uint16_t{dtInt32} : uint16_t{dtInt64};
    case ptDateTime:
      // The server's time stamp keeps the microseconds.
      return dtOraTimeStampObj;
    case ptSpecific:
      return dtCursor;  // a cursor object: a REF CURSOR output
    default:
      // Floats, dates, times and booleans use the base table; a time gets there through
      // GetTimeDataType.
      return TPythonModule::GetDataType(kind, size, subType);
  }
}

// Exact cases are tested first, then the two ranges, then the base table, so a type named in the
// switch keeps its kind even if a range also covers it. BLOB objects come back as ptBytes, whereas
// the base maps dtBlob to ptBinary.
TPythonType TPythonOracleModule::GetPythonType(uint16_t dataType, uint16_t subType) const {
  switch (dataType) {
    case dtOraRowId:
    case dtOraURowId:
    case dtOraClobObj:
    case dtOraWideClobObj:
    case dtOraCFileObj:
      return ptUnicode;
    case dtOraBlobObj:
    case dtOraBFileObj:
      return ptBytes;
    case dtOraTimeStampObj:
    case dtOraTimeStampTZObj:
    case dtOraTimeStampLTZObj:
      return ptDateTime;
    default:
      break;
  }
  // Both ranges rely on the numeric order of the constants: a type inserted between the bounds
  // silently takes the kind of its range.
  if (dataType >= dtOraFixedNChar && dataType <= dtOraNClobObj) return ptUnicode;
  if (dataType >= dtOraNumberObj && dataType <= dtOraBinaryDouble) return ptFloat;
  return TPythonModule::GetPythonType(dataType, subType);
}

}  // namespace kw
