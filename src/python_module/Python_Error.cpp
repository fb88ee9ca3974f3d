/*
 * Creates the module's exception classes and turns C++ exceptions into pending Python errors.
 * Ready fills a name-sorted registry, and the handler resolves a class name there through
 * LookupForRaise, which tries the prefixed name first. RaiseFromException then builds an instance
 * with CreateErrorObject and sets it as the error. The handler's functions do not throw Python
 * errors as C++ exceptions; they leave them pending in the interpreter for the caller to return
 * on.
 */
#include "python_module/Python_Error.h"

#include <algorithm>
#include <new>

#include "base/KwErrors.h"
#include "base/KwFormat.h"
#include "base/KwNameValueLists.h"
#include "python_module/Python_Consts.h"
#include "python_module/Python_Module.h"

namespace kw {

namespace {

// An internal check that failed, as the module's InternalError shows it.
constexpr const char* kSInternalCheckFailed = "internal error of the module: %s";

std::string MissingClassText(std::string_view name) {
  std::string text = "exception class \"";
  text += name;
  text += "\" does not exist";
  return text;
}

// The message of an exception as valid UTF-8 text for Python.
PyObject* MessageObject(std::string_view text) {
  // Decoding with replacement keeps a message with invalid bytes from hiding the error it
  // describes.
  return PyUnicode_DecodeUTF8(text.data(), static_cast<Py_ssize_t>(text.size()), "replace");
}

}  // namespace

TPythonErrorType::TPythonErrorType(TPythonModuleType* owner) : TPythonObjectType(owner) {}

TPythonErrorType::~TPythonErrorType() {
  // Classes are owned references; dropped only while the interpreter runs.
  if (Py_IsInitialized()) {
    for (auto& entry : classes_) Py_XDECREF(entry.second);
  }
  classes_.clear();
}

PyObject* TPythonErrorType::FindClass(std::string_view name) const {
  for (const auto& entry : classes_)
    if (CompareNamesNoCase(entry.first, name) == 0) return entry.second;
  return nullptr;
}

// With the prefix "Ora", "OperationalError" finds OraOperationalError, while "DataError" has no
// prefixed class and falls back to the plain one.
PyObject* TPythonErrorType::LookupForRaise(std::string_view name) const {
  if (PyObject* cls = FindClass(GetErrorPrefix() + std::string(name))) return cls;
  return FindClass(name);
}

bool TPythonErrorType::AddClass(const std::string& name, const char* base, const char* doc) {
  // A named base must already be registered, so classes have to be added parents first. Without a
  // base the class derives from Exception.
  PyObject* baseClass = base ? FindClass(base) : PyExc_Exception;
  if (!baseClass) return false;
  const std::string fullName = Owner()->ModuleInfo().GetModuleName() + "." + name;
  PyObject* cls = PyErr_NewExceptionWithDoc(fullName.c_str(), doc, baseClass, nullptr);
  if (!cls) return false;
  // Finds the first entry not less than name, which is both the insertion point that keeps the
  // order and the only place a duplicate can be.
  auto at = std::lower_bound(classes_.begin(), classes_.end(), name, [](const auto& entry, const std::string& n) {
    return CompareNamesNoCase(entry.first, n) < 0;
  });
  if (at != classes_.end() && CompareNamesNoCase(at->first, name) == 0) {
    Py_DECREF(cls);
    return false;
  }
  // The registry takes over the new reference; FindClass and GetClass lend it out.
  classes_.insert(at, {name, cls});
  return true;
}

bool TPythonErrorType::Ready() {
  struct Entry {
    const char* name;
    const char* base;
    int doc;
  };
  // Order matters: each base stands above the classes that name it.
  static const Entry kClasses[] = {
      {"Warning", nullptr, dsWarning},
      {"Error", nullptr, dsError},
      {"InterfaceError", "Error", dsInterfaceError},
      {"DatabaseError", "Error", dsDatabaseError},
      {"DataError", "DatabaseError", dsDataError},
      {"OperationalError", "DatabaseError", dsOperationalError},
      {"IntegrityError", "DatabaseError", dsIntegrityError},
      {"InternalError", "DatabaseError", dsInternalError},
      {"ProgrammingError", "DatabaseError", dsProgrammingError},
      {"NotSupportedError", "DatabaseError", dsNotSupportedError},
  };
  if (!classes_.empty()) return true;
  for (const Entry& e : kClasses)
    if (!AddClass(e.name, e.base, DocString(e.doc))) return false;
  return true;
}

bool TPythonOracleErrorType::Ready() {
  // Testing for the class added last makes a repeated call do nothing.
  if (FindClass("OraOperationalError")) return true;
  if (!TPythonErrorType::Ready()) return false;
  // Deriving from OperationalError means a Python handler for that class also catches the prefixed
  // one.
  return AddClass(GetErrorPrefix() + "OperationalError", "OperationalError", DocString(dsOperationalError));
}

PyObject* TPythonErrorType::CreateErrorObject(PyObject* cls, const std::exception& e) {
  // The "s" format needs valid UTF-8, so a message with other bytes ends in the nullptr return;
  // RaiseFromException then sets the text with replacement characters.
  PyObject* instance = PyObject_CallFunction(cls, "s", e.what());
  if (!instance) {
    PyErr_Clear();
    return nullptr;
  }
  const auto* named = dynamic_cast<const EPythonClassError*>(&e);
  // A class-named error with code 0 gets no error_code. Other EKwError values do, as text: code
  // 1017 becomes the string "1017".
  if (const auto* kwError = dynamic_cast<const EKwError*>(&e); kwError && !(named && named->ErrorCode() == 0)) {
    PyObject* code = PyUnicode_FromString(std::to_string(kwError->ErrorCode()).c_str());
    // The attribute is optional: if it cannot be set, the error is cleared and the instance is
    // still used.
    if (!code || PyObject_SetAttrString(instance, "error_code", code) < 0) PyErr_Clear();
    Py_XDECREF(code);
  }
  return instance;
}

// ---------------------------------------------------------------- handler

void TPythonErrorHandler::SetErrorText(PyObject* cls, std::string_view text) {
  PyObject* message = MessageObject(text);
  if (!message) return;  // MemoryError is set
  PyErr_SetObject(cls, message);
  // The interpreter took its own reference when the error was set, so this one is released.
  Py_DECREF(message);
}

void TPythonErrorHandler::SetErrorObject(PyObject* cls, PyObject* value) { PyErr_SetObject(cls, value); }

void TPythonErrorHandler::RaiseError(std::string_view className, std::string_view text) const {
  // ImportError is a Python built-in and not in the registry, so it is handled before the lookup.
  if (className == "ImportError") {
    SetErrorText(PyExc_ImportError, text);
    return;
  }
  TPythonModuleType* module = TPythonModuleType::Instance();
  PyObject* cls = module && module->ErrorType() ? module->ErrorType()->LookupForRaise(className) : nullptr;
  if (!cls) {
    SetErrorText(PyExc_ImportError, MissingClassText(className));
    return;
  }
  SetErrorText(cls, text);
}

// The order of the tests decides the result. A pending Python error wins over e, memory failure
// comes next, and an entry point that raises ImportError does so even for failed checks and
// class-named errors. After that, a class named by the exception replaces className.
void TPythonErrorHandler::RaiseFromException(std::string_view className, const std::exception& e) const {
  if (dynamic_cast<const EPythonError*>(&e)) {
    if (!PyErr_Occurred()) PyErr_SetString(PyExc_SystemError, "error return without exception set");
    return;
  }
  // An error already set caused this one (a KeyboardInterrupt that broke a
  // wait on the network): it is the one raised.
  if (PyErr_Occurred()) return;
  if (dynamic_cast<const std::bad_alloc*>(&e)) {
    PyErr_NoMemory();
    return;
  }
  if (className == "ImportError") {
    SetErrorText(PyExc_ImportError, UserErrorText(e));
    return;
  }
  if (const auto* failed = dynamic_cast<const EAssertionFailed*>(&e)) {
    // Never the source place of the check: the module's InternalError.
    RaiseError("InternalError", Format(kSInternalCheckFailed, {failed->Text()}));
    return;
  }
  if (const auto* named = dynamic_cast<const EPythonClassError*>(&e)) className = named->ClassName();
  TPythonModuleType* module = TPythonModuleType::Instance();
  TPythonErrorType* errors = module ? module->ErrorType() : nullptr;
  PyObject* cls = errors ? errors->LookupForRaise(className) : nullptr;
  if (!cls) {
    SetErrorText(PyExc_ImportError, MissingClassText(className));
    return;
  }
  if (PyObject* instance = errors->CreateErrorObject(cls, e)) {
    // The class is taken from the instance, so an override of CreateErrorObject may return one of
    // a different class than cls.
    PyErr_SetObject(reinterpret_cast<PyObject*>(Py_TYPE(instance)), instance);
    Py_DECREF(instance);
    return;
  }
  SetErrorText(cls, e.what());
}

}  // namespace kw
