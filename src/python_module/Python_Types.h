// Python object records, the kinds of Python values, the builders of the
// module's type objects and the sequence wrapper over tuples, lists, dicts,
// arrays and iterators.
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>
#include <structmember.h>

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace kw {

class TPythonModuleType;
class TPythonErrorHandler;

// Kinds of Python values; every conversion is chosen by (kind, data type).
enum TPythonType : uint8_t {
  ptUnknown = 0,
  ptNone,
  ptType,
  ptLong,
  ptFloat,
  ptUnicode,
  ptBytes,
  ptBinary,
  ptDate,
  ptTime,
  ptDateTime,
  ptBool,
  ptTuple,
  ptList,
  ptDict,
  ptArray,
  ptDbType,
  ptDescription,
  ptCallable,
  ptIterator,
  ptSpecific,
  ptNaN,
  ptInfinity,
  ptNegInfinity,
};

// Display name of a kind ("int", "datetime.date", ...).
const char* PythonTypeName(TPythonType kind);

// Kind of a type object and of an object (the order of the tests matters:
// bool before int, datetime before date).
TPythonType GetTypeKind(PyTypeObject* type);
TPythonType GetObjectKind(PyObject* object);

// ---------------------------------------------------------------- helpers

// A new reference to an object.
inline PyObject* PyNewRef(PyObject* o) {
  Py_INCREF(o);
  return o;
}
// The value of an int of at most one digit (below 2^30 in magnitude),
// read in place; false for any other object, which PyLong_As... reads.
inline bool SmallIntValue(PyObject* o, long long& value) {
  if (Py_TYPE(o) != &PyLong_Type) return false;
  const Py_ssize_t digits = Py_SIZE(o);
  if (digits < -1 || digits > 1) return false;
  // Zero has no digit to read.
  value = digits == 0 ? 0 : digits * static_cast<long long>(reinterpret_cast<PyLongObject*>(o)->ob_digit[0]);
  return true;
}
// Positional plus keyword argument count (absent or None count 0).
Py_ssize_t PyArgumentCount(PyObject* args, PyObject* kwargs);
// The text of an object: empty for None, UTF-8 of a str, the bytes of a
// bytes object, empty otherwise. Never raises.
std::string PyObjectText(PyObject* o);
// UTF-8 of a str; raises on a str that cannot be encoded.
std::string PyUnicodeText(PyObject* o);

// Owns one reference.
class PyRef {
 public:
  PyRef() = default;
  explicit PyRef(PyObject* o) : o_(o) {}  // steals
  PyRef(const PyRef&) = delete;
  PyRef& operator=(const PyRef&) = delete;
  PyRef(PyRef&& other) noexcept : o_(other.o_) { other.o_ = nullptr; }
  PyRef& operator=(PyRef&& other) noexcept {
    if (this != &other) {
      Py_XDECREF(o_);
      o_ = other.o_;
      other.o_ = nullptr;
    }
    return *this;
  }
  ~PyRef() { Py_XDECREF(o_); }
  PyObject* get() const { return o_; }
  PyObject* release() {
    PyObject* o = o_;
    o_ = nullptr;
    return o;
  }
  void reset(PyObject* o = nullptr) {
    Py_XDECREF(o_);
    o_ = o;
  }
  explicit operator bool() const { return o_ != nullptr; }

 private:
  PyObject* o_ = nullptr;
};

// Raised inside the module when a Python call has left an error set; the
// entry point returns its failure value with that error untouched.
class EPythonError : public std::exception {
 public:
  const char* what() const noexcept override { return "Python error"; }
};

// ---------------------------------------------------------------- objects

// The implementing object of a Python record.
class TPythonObject {
 public:
  TPythonObject() = default;
  virtual ~TPythonObject() = default;
  TPythonObject(const TPythonObject&) = delete;
  TPythonObject& operator=(const TPythonObject&) = delete;

  PyObject* PythonObject() const { return pyObject_; }
  void SetPythonObject(PyObject* o) { pyObject_ = o; }

 private:
  PyObject* pyObject_ = nullptr;
};

// An implementing object that raises its errors through its own handler.
class TPythonInformativeObject : public TPythonObject {
 public:
  TPythonInformativeObject();
  ~TPythonInformativeObject() override;
  TPythonErrorHandler& ErrorHandler() const { return *errorHandler_; }

 private:
  std::unique_ptr<TPythonErrorHandler> errorHandler_;
};

// An object that takes data-type casts (connection and cursor).
class TPythonDbObject : public TPythonInformativeObject {
 public:
  virtual void AddTypeCast(uint16_t dbType, uint16_t fieldType, int32_t fieldLength);
  virtual void AddTypeCastByName(const std::string& fieldName, uint16_t fieldType, int32_t fieldLength);
  virtual void ClearTypeCast();
};

// ---------------------------------------------------------------- builders

// A table of method definitions ending in an all-zero entry; names and
// docs are private copies.
class TPythonCustomType {
 public:
  TPythonCustomType();
  virtual ~TPythonCustomType() = default;
  TPythonCustomType(const TPythonCustomType&) = delete;
  TPythonCustomType& operator=(const TPythonCustomType&) = delete;

  void AddMethod(const char* name, PyCFunction function, int flags, const char* doc);
  PyMethodDef* Methods() { return methods_.data(); }

 protected:
  const char* Keep(std::string_view text);

 private:
  std::vector<PyMethodDef> methods_;
  std::deque<std::string> texts_;
};

// Builds one type object at run time: the object in zero-filled memory,
// the member and get/set tables, then readies it.
class TPythonObjectType : public TPythonCustomType {
 public:
  explicit TPythonObjectType(TPythonModuleType* owner);
  ~TPythonObjectType() override;

  TPythonModuleType* Owner() const { return owner_; }
  PyTypeObject* TypeObject() const { return type_; }

  void AddMember(const char* name, int type, Py_ssize_t offset, int flags, const char* doc);
  void AddGetSet(const char* name, getter get, setter set, const char* doc, void* closure = nullptr);
  // Name, basic size, flags 0x40400 and doc of the type object.
  void SetTypeInfo(std::string_view name, Py_ssize_t basicSize, const char* doc);

  // Registers the type's tables and slots (each type family overrides it),
  // then readies the type object; False when readying failed.
  virtual bool Ready();
  bool IsReady() const { return ready_; }

 protected:
  virtual void Register() {}

 private:
  TPythonModuleType* owner_;
  PyTypeObject* type_;
  std::vector<PyMemberDef> members_;
  std::vector<PyGetSetDef> getsets_;
  bool ready_ = false;
};

// A type object with a sequence-methods record of its own.
class TPythonSequenceType : public TPythonObjectType {
 public:
  using TPythonObjectType::TPythonObjectType;

 protected:
  PySequenceMethods& SequenceMethods() { return sequence_; }
  // Points the type object's sequence slot at the record.
  void InstallSequenceMethods();

 private:
  PySequenceMethods sequence_{};
};

// ---------------------------------------------------------------- sequence

// Reads a tuple, list, dict (values named by their keys), array.array (as
// its tolist()), iterator (drained into a list) or a single value as a
// sequence of items; builds new tuples and lists.
class TPythonSequence {
 public:
  // Wraps an existing object (nullptr: no items); may raise EPythonError.
  explicit TPythonSequence(PyObject* object);
  ~TPythonSequence();
  TPythonSequence(const TPythonSequence&) = delete;
  TPythonSequence& operator=(const TPythonSequence&) = delete;

  // A new tuple or list of count Nones (count below 1 taken as 1).
  static std::unique_ptr<TPythonSequence> CreateNew(TPythonType kind, Py_ssize_t count);

  TPythonType Kind() const { return kind_; }
  Py_ssize_t Count() const { return count_; }
  PyObject* Object() const { return object_; }
  // Borrowed item; name is the dict key's text (empty otherwise).
  PyObject* GetItem(Py_ssize_t index, std::string* name = nullptr) const;
  // Store the item after those written so far / at a column (steal).
  void Append(PyObject* item);
  void SetItem(Py_ssize_t row, Py_ssize_t column, PyObject* item);

 private:
  TPythonSequence() = default;

  TPythonType kind_ = ptUnknown;
  PyObject* object_ = nullptr;
  PyObject* keys_ = nullptr;    // dict: list of keys
  PyObject* values_ = nullptr;  // dict: list of values
  Py_ssize_t count_ = 0;
  Py_ssize_t written_ = 0;
};

}  // namespace kw
