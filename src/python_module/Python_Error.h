// The DB-API exception classes and the raising operations every Python
// entry point of the module uses.
#pragma once

#include <exception>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "base/KwErrors.h"
#include "python_module/Python_Types.h"

namespace kw {

// The registry of the module's exception classes; its Ready creates them.
class TPythonErrorType : public TPythonObjectType {
 public:
  explicit TPythonErrorType(TPythonModuleType* owner);
  ~TPythonErrorType() override;

  bool Ready() override;
  virtual std::string GetErrorPrefix() const { return std::string(); }
  // An instance of cls for e (error_code set for an EKwError), or nullptr.
  virtual PyObject* CreateErrorObject(PyObject* cls, const std::exception& e);

  // Borrowed; nullptr when no class has that name.
  PyObject* FindClass(std::string_view name) const;
  Py_ssize_t Count() const { return static_cast<Py_ssize_t>(classes_.size()); }
  // In name order (case-insensitive).
  PyObject* GetClass(Py_ssize_t index) const { return classes_[static_cast<size_t>(index)].second; }
  const std::string& GetClassName(Py_ssize_t index) const { return classes_[static_cast<size_t>(index)].first; }
  // The class that raising under a name finds (prefix first), or nullptr.
  PyObject* LookupForRaise(std::string_view name) const;

 protected:
  // Creates "<module>.<name>" on the named base; false on failure.
  bool AddClass(const std::string& name, const char* base, const char* doc);

 private:
  std::vector<std::pair<std::string, PyObject*>> classes_;
};

class TPythonOracleErrorType : public TPythonErrorType {
 public:
  using TPythonErrorType::TPythonErrorType;
  bool Ready() override;
  std::string GetErrorPrefix() const override { return "Ora"; }
};

// An internal error that names the DB-API class it is raised as, whatever
// class the entry point raises other errors as ("NotSupportedError" for a
// value the module cannot carry, "DataError" for one out of range, ...).
class EPythonClassError : public EKwError {
 public:
  EPythonClassError(std::string className, std::string message, int32_t errorCode = 0)
      : EKwError(errorCode, std::move(message)), className_(std::move(className)) {}
  const std::string& ClassName() const noexcept { return className_; }

 private:
  std::string className_;
};

// Sets the interpreter's error on behalf of its owner. Every operation only
// sets the error; the caller returns its failure value.
class TPythonErrorHandler {
 public:
  explicit TPythonErrorHandler(TPythonObject* owner) : owner_(owner) {}
  TPythonObject* Owner() const { return owner_; }

  void RaiseError(std::string_view className, std::string_view text) const;
  void RaiseFromException(std::string_view className, const std::exception& e) const;
  static void SetErrorText(PyObject* cls, std::string_view text);
  static void SetErrorObject(PyObject* cls, PyObject* value);

 private:
  TPythonObject* owner_;
};

// Runs body; an EPythonError leaves the pending error, any other exception
// is raised as className through the handler. fail is the failure value.
// An error the body left set (a KeyboardInterrupt that broke a wait on the
// network) is what the call raises, even when the body ended otherwise.
template <class R, class Body>
R GuardedCall(const TPythonErrorHandler& handler, std::string_view className, R fail, Body&& body) {
  try {
    R result = body();
    if (PyErr_Occurred() && result != fail) [[unlikely]] {
      if constexpr (std::is_same_v<R, PyObject*>) Py_XDECREF(result);
      return fail;
    }
    return result;
  } catch (const EPythonError&) {
    if (!PyErr_Occurred()) PyErr_SetString(PyExc_SystemError, "error return without exception set");
    return fail;
  } catch (const std::exception& e) {
    handler.RaiseFromException(className, e);
    return fail;
  }
}

// Runs step; its exception is kept in first unless one is there already
// (for closing several things, then raising the first failure).
template <class F>
void Remember(std::exception_ptr& first, F&& step) {
  try {
    step();
  } catch (...) {
    if (!first) first = std::current_exception();
  }
}

}  // namespace kw
