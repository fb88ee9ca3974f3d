/*
 * Sorts Python objects into the module's kinds, builds its type objects at run time, and gives
 * tuples, lists, dicts, arrays and iterators one indexed view. The kind found for an object drives
 * that view: it decides what the sequence holds on to and how items are read and written. The
 * builders collect methods, members and properties in tables closed by an empty entry, and Ready
 * hands these to Python, so entries have to be added before it takes the tables' addresses.
 */
#include "python_module/Python_Types.h"

#include <cstdlib>
#include <cstring>

#include "base/KwErrors.h"
#include "base/KwFormat.h"
#include "python_module/Python_Array.h"
#include "python_module/Python_Binary.h"
#include "python_module/Python_DateTime.h"
#include "python_module/Python_DbTypes.h"
#include "python_module/Python_Description.h"
#include "python_module/Python_Error.h"
#include "python_module/Python_Module.h"

namespace kw {

namespace {

constexpr const char* kSCannotAddItem = "cannot add an item to the %s";
constexpr const char* kSUnsupportedSequence = "unsupported seqence type";
constexpr const char* kSAddTypeCastNotOverriden = "The AddTypeCast procedure must be overriden";
constexpr const char* kSClearTypeCastNotOverriden = "The ClearTypeCast procedure must be overriden";

// Indexed by the numeric value of TPythonType, so the order here must follow the enumeration; a
// kind added there needs its name at the same place.
const char* const kTypeNames[] = {
    "Unknown",  "None",         "type",          "int",         "float",    "Unicode",
    "bytes",    "binary",       "datetime.date", "datetime.time", "datetime.datetime", "bool",
    "tuple",    "list",         "dict",          "array.array", "dbtype",   "description",
    "callable", "iterator",     "specific",      "NaN",         "Infinity", "-Infinity",
};

bool IsSubtype(PyTypeObject* type, PyObject* base) {
  return base && PyType_Check(base) && PyType_IsSubtype(type, reinterpret_cast<PyTypeObject*>(base));
}

// A builder that is missing or not yet readied matches nothing, as its type object is not complete
// before Ready succeeds.
bool IsSubtype(PyTypeObject* type, const TPythonObjectType* builder) {
  return builder && builder->IsReady() && PyType_IsSubtype(type, builder->TypeObject());
}

}  // namespace

const char* PythonTypeName(TPythonType kind) {
  return kind <= ptNegInfinity ? kTypeNames[kind] : kTypeNames[0];
}

// The first match wins, so a derived type must be tested before its base. Subclasses count as
// their base's kind, and null gives ptUnknown.
TPythonType GetTypeKind(PyTypeObject* type) {
  if (!type) return ptUnknown;
  if (PyType_IsSubtype(type, &PyType_Type)) return ptType;
  // Python's bool is a subclass of int; tested after int, True would be classified as ptLong.
  if (PyType_IsSubtype(type, &PyBool_Type)) return ptBool;
  if (PyType_IsSubtype(type, &PyLong_Type)) return ptLong;
  if (PyType_IsSubtype(type, &PyUnicode_Type)) return ptUnicode;
  if (PyType_IsSubtype(type, &PyFloat_Type)) return ptFloat;
  if (PyType_IsSubtype(type, &PyTuple_Type)) return ptTuple;
  if (PyType_IsSubtype(type, &PyList_Type)) return ptList;
  if (PyType_IsSubtype(type, &PyDict_Type)) return ptDict;
  if (PyType_IsSubtype(type, &PyBytes_Type)) return ptBytes;
  TPythonModuleType* module = TPythonModuleType::Instance();
  if (module && IsSubtype(type, module->BinaryType())) return ptBinary;
  if (const TPythonArray_CAPI* array = PythonArray(); array && IsSubtype(type, array->array)) return ptArray;
  if (const TPythonDateTime_CAPI* dt = PythonDateTime()) {
    // datetime.datetime derives from datetime.date, so it has to come first or its time part would
    // be lost to the date kind.
    if (IsSubtype(type, dt->datetime)) return ptDateTime;
    if (IsSubtype(type, dt->date)) return ptDate;
    if (IsSubtype(type, dt->time)) return ptTime;
  }
  if (module && IsSubtype(type, module->DbTypesType())) return ptDbType;
  if (module && IsSubtype(type, module->DescriptionType())) return ptDescription;
  // Python can fill this slot with a placeholder that only raises an error, so a filled slot alone
  // does not prove an iterator.
  if (type->tp_iternext && type->tp_iternext != &_PyObject_NextNotImplemented) return ptIterator;
  return ptUnknown;
}

TPythonType GetObjectKind(PyObject* object) {
  if (!object) return ptUnknown;
  if (object == Py_None) return ptNone;
  // The common exact types first: parameters are classified value by value.
  PyTypeObject* type = Py_TYPE(object);
  // These compare exact types only. A subclass of int, for instance, matches none of them and is
  // classified by GetTypeKind below.
  if (type == &PyLong_Type) return ptLong;
  if (type == &PyUnicode_Type) return ptUnicode;
  if (type == &PyFloat_Type) return ptFloat;
  if (type == &PyBytes_Type) return ptBytes;
  if (type == &PyBool_Type) return ptBool;
  if (type == &PyDict_Type) return ptDict;
  if (type == &PyTuple_Type) return ptTuple;
  if (const TPythonDateTime_CAPI* dt = PythonDateTime(); dt && reinterpret_cast<PyObject*>(type) == dt->datetime) return ptDateTime;
  TPythonType kind = GetTypeKind(type);
  // Callability is asked last, so a class stays ptType and an iterator stays ptIterator even if
  // they can be called.
  if (kind == ptUnknown && PyCallable_Check(object)) kind = ptCallable;
  return kind;
}

Py_ssize_t PyArgumentCount(PyObject* args, PyObject* kwargs) {
  Py_ssize_t n = 0;
  if (args && args != Py_None && PyTuple_Check(args)) n += PyTuple_GET_SIZE(args);
  if (kwargs && kwargs != Py_None && PyDict_Check(kwargs)) n += PyDict_GET_SIZE(kwargs);
  return n;
}

// The lenient reader: null, None and objects other than str and bytes give an empty string. Use
// PyUnicodeText where a failure must be noticed.
std::string PyObjectText(PyObject* o) {
  if (!o || o == Py_None) return std::string();
  if (PyUnicode_Check(o)) {
    Py_ssize_t size = 0;
    const char* s = PyUnicode_AsUTF8AndSize(o, &size);
    // A str with a lone surrogate cannot be encoded in UTF-8. The error is cleared so that it does
    // not surface in a later, unrelated call.
    if (!s) {
      PyErr_Clear();
      return std::string();
    }
    return std::string(s, static_cast<size_t>(size));
  }
  if (PyBytes_Check(o)) return std::string(PyBytes_AS_STRING(o), static_cast<size_t>(PyBytes_GET_SIZE(o)));
  return std::string();
}

// Expects a str. On failure it throws with the Python error still set, so the catcher only has to
// return nullptr.
std::string PyUnicodeText(PyObject* o) {
  Py_ssize_t size = 0;
  const char* s = PyUnicode_AsUTF8AndSize(o, &size);
  if (!s) throw EPythonError();
  return std::string(s, static_cast<size_t>(size));
}

// ---------------------------------------------------------------- objects

TPythonInformativeObject::TPythonInformativeObject() : errorHandler_(std::make_unique<TPythonErrorHandler>(this)) {}
TPythonInformativeObject::~TPythonInformativeObject() = default;

// The base versions refuse the call; an object that supports casts overrides them.
void TPythonDbObject::AddTypeCast(uint16_t, uint16_t, int32_t) { throw Exception(kSAddTypeCastNotOverriden); }
void TPythonDbObject::AddTypeCastByName(const std::string&, uint16_t, int32_t) {
  throw Exception(kSAddTypeCastNotOverriden);
}
void TPythonDbObject::ClearTypeCast() { throw Exception(kSClearTypeCastNotOverriden); }

// ---------------------------------------------------------------- builders

TPythonCustomType::TPythonCustomType() { methods_.push_back(PyMethodDef{nullptr, nullptr, 0, nullptr}); }

// Copies text into the builder and returns the copy's address, so names may come from temporary
// strings. Python keeps these pointers in the type, so the copies must not move or be freed while
// it is in use.
const char* TPythonCustomType::Keep(std::string_view text) {
  texts_.emplace_back(text);
  return texts_.back().c_str();
}

void TPythonCustomType::AddMethod(const char* name, PyCFunction function, int flags, const char* doc) {
  // New entries go in front of the empty one that ends the table, because Python reads up to that
  // entry.
  methods_.insert(methods_.end() - 1, PyMethodDef{Keep(name), function, flags, doc ? Keep(doc) : nullptr});
}

TPythonObjectType::TPythonObjectType(TPythonModuleType* owner)
    : owner_(owner), type_(static_cast<PyTypeObject*>(std::calloc(1, sizeof(PyTypeObject)))) {
  // The block is zeroed, so slots that nobody sets are null and PyType_Ready can inherit them from
  // the base type.
  if (!type_) throw std::bad_alloc();
  members_.push_back(PyMemberDef{nullptr, 0, 0, 0, nullptr});
  getsets_.push_back(PyGetSetDef{nullptr, nullptr, nullptr, nullptr, nullptr});
}

TPythonObjectType::~TPythonObjectType() {
  // A type object that was readied may still be referenced by objects the
  // interpreter holds; it is kept for the life of the process.
  if (!ready_) std::free(type_);
}

void TPythonObjectType::AddMember(const char* name, int type, Py_ssize_t offset, int flags, const char* doc) {
  members_.insert(members_.end() - 1, PyMemberDef{Keep(name), type, offset, flags, doc ? Keep(doc) : nullptr});
}

void TPythonObjectType::AddGetSet(const char* name, getter get, setter set, const char* doc, void* closure) {
  getsets_.insert(getsets_.end() - 1, PyGetSetDef{Keep(name), get, set, doc ? Keep(doc) : nullptr, closure});
}

void TPythonObjectType::SetTypeInfo(std::string_view name, Py_ssize_t basicSize, const char* doc) {
  type_->tp_name = Keep(name);
  type_->tp_basicsize = basicSize;
  type_->tp_itemsize = 0;
  // The base type flag lets Python code derive from these types, which is why kinds are found with
  // subtype tests and not only by exact type.
  type_->tp_flags = Py_TPFLAGS_DEFAULT | Py_TPFLAGS_BASETYPE;
  type_->tp_doc = doc ? Keep(doc) : nullptr;
}

bool TPythonObjectType::Ready() {
  if (ready_) return true;
  // The header of a type object that lives as long as the process.
  Py_SET_REFCNT(reinterpret_cast<PyObject*>(type_), 1);
  Py_SET_TYPE(reinterpret_cast<PyObject*>(type_), &PyType_Type);
  // Register comes before the table addresses are read, since an entry inserted later could move
  // the storage and leave the type with a stale pointer.
  Register();
  if (Methods()[0].ml_name) type_->tp_methods = Methods();
  // A size of 1 means only the closing entry is there, and the slot stays null.
  if (members_.size() > 1) type_->tp_members = members_.data();
  if (getsets_.size() > 1) type_->tp_getset = getsets_.data();
  // After a failure ready_ stays false and the Python error stays set for the caller.
  ready_ = PyType_Ready(type_) >= 0;
  return ready_;
}

// The type points into this builder, so the builder must outlive its use. Call this before Ready
// completes the type, as slots are inherited there.
void TPythonSequenceType::InstallSequenceMethods() { TypeObject()->tp_as_sequence = &sequence_; }

// ---------------------------------------------------------------- sequence

TPythonSequence::TPythonSequence(PyObject* object) {
  kind_ = GetObjectKind(object);
  if (!object) {
    kind_ = ptUnknown;
    return;
  }
  switch (kind_) {
    // An object of unknown kind is kept but counts as empty, unlike the single values of the
    // default branch, which count as one item.
    case ptUnknown:
      count_ = 0;
      object_ = PyNewRef(object);
      break;
    case ptTuple:
      object_ = PyNewRef(object);
      count_ = PyTuple_GET_SIZE(object);
      break;
    case ptList:
      object_ = PyNewRef(object);
      count_ = PyList_GET_SIZE(object);
      break;
    case ptDict: {
      // Keys and values are copied into two parallel lists, so one index names both halves of a
      // pair and later changes of the dict do not shift them.
      keys_ = PyDict_Keys(object);
      values_ = keys_ ? PyDict_Values(object) : nullptr;
      if (!keys_ || !values_) {
        // The destructor does not run when a constructor throws, so the keys are released by hand.
        // values_ is null on both ways into this branch.
        Py_CLEAR(keys_);
        throw EPythonError();
      }
      object_ = PyNewRef(object);
      count_ = PyList_GET_SIZE(values_);
      break;
    }
    case ptArray: {
      PyObject* list = PyObject_CallMethod(object, "tolist", nullptr);
      if (!list) throw EPythonError();
      if (!PyList_Check(list)) {
        Py_DECREF(list);
        PyErr_SetString(PyExc_TypeError, "array.tolist() did not return a list");
        throw EPythonError();
      }
      // The new list's reference is taken over as it is. The sequence therefore works on a copy,
      // and writes to it do not reach the array.
      object_ = list;
      count_ = PyList_GET_SIZE(list);
      break;
    }
    case ptIterator: {
      // This runs the iterator to its end and keeps the results, so that items can be counted and
      // read by index. The iterator itself is used up afterwards.
      PyObject* list = PySequence_List(object);
      if (!list) throw EPythonError();
      object_ = list;
      count_ = PyList_GET_SIZE(list);
      break;
    }
    default:
      // Any other object, None included, acts as a sequence of one item, and GetItem returns the
      // object itself.
      object_ = PyNewRef(object);
      count_ = 1;
      break;
  }
}

TPythonSequence::~TPythonSequence() {
  Py_XDECREF(values_);
  Py_XDECREF(keys_);
  Py_XDECREF(object_);
}

std::unique_ptr<TPythonSequence> TPythonSequence::CreateNew(TPythonType kind, Py_ssize_t count) {
  // There is at least one slot: a count of 0 gives a tuple or list with a single None.
  if (count < 1) count = 1;
  std::unique_ptr<TPythonSequence> s(new TPythonSequence());
  s->kind_ = kind;
  if (kind == ptTuple)
    s->object_ = PyTuple_New(count);
  else if (kind == ptList)
    s->object_ = PyList_New(count);
  else
    throw Exception(kSUnsupportedSequence);
  if (!s->object_) throw EPythonError();
  // Python creates the slots as null pointers, which code reading the container could trip over.
  // Filling them with None makes it valid before the real values arrive.
  for (Py_ssize_t i = 0; i < count; ++i) {
    if (kind == ptTuple)
      PyTuple_SET_ITEM(s->object_, i, PyNewRef(Py_None));
    else
      PyList_SET_ITEM(s->object_, i, PyNewRef(Py_None));
  }
  s->count_ = count;
  return s;
}

// Returns a borrowed reference, valid while the sequence holds it; the caller adds its own
// reference to keep it longer. The index is not checked and must be below the count. Only a dict
// fills name, with the key's text; for other kinds it is left empty.
PyObject* TPythonSequence::GetItem(Py_ssize_t index, std::string* name) const {
  if (name) name->clear();
  switch (kind_) {
    case ptNone:
      return Py_None;
    case ptTuple:
      return PyTuple_GET_ITEM(object_, index);
    case ptList:
    case ptArray:
    case ptIterator:
      return PyList_GET_ITEM(object_, index);
    case ptDict:
      if (name) *name = PyObjectText(PyList_GET_ITEM(keys_, index));
      return PyList_GET_ITEM(values_, index);
    default:
      return object_;
  }
}

// Takes over the caller's reference to item, whether the call succeeds or throws. A tuple cannot
// grow, so written_ is its next slot: with two slots, the third append is refused.
void TPythonSequence::Append(PyObject* item) {
  int rc = 0;
  switch (kind_) {
    case ptTuple:
      if (written_ >= PyTuple_GET_SIZE(object_)) {
        Py_DECREF(item);
        rc = -1;
        break;
      }
      // PyTuple_SetItem takes the reference even when it fails, and it fails if anyone else holds
      // the tuple. A tuple must therefore be filled before it is shared.
      rc = PyTuple_SetItem(object_, written_, item);
      break;
    case ptList:
    case ptArray:
      // PyList_Append adds a reference of its own, so the caller's is dropped here to keep the
      // count right.
      rc = PyList_Append(object_, item);
      Py_DECREF(item);
      break;
    default:
      Py_XDECREF(item);
      return;
  }
  if (rc < 0) {
    // The Python error is cleared because the failure goes on as a C++ exception that names the
    // kind.
    PyErr_Clear();
    throw Exception(Format(kSCannotAddItem, {PythonTypeName(kind_)}));
  }
  ++written_;
}

// Writes one column and ignores the row index. The reference to item is taken over in every case;
// for kinds not listed it is released and nothing is stored.
void TPythonSequence::SetItem(Py_ssize_t, Py_ssize_t column, PyObject* item) {
  int rc = 0;
  switch (kind_) {
    case ptTuple:
      rc = PyTuple_SetItem(object_, column, item);
      break;
    case ptList:
    // An iterator's items sit in the list made by the constructor, so they are replaced there. The
    // old item is released by PyList_SetItem.
    case ptIterator:
      rc = PyList_SetItem(object_, column, item);
      break;
    default:
      Py_XDECREF(item);
      return;
  }
  if (rc < 0) {
    PyErr_Clear();
    throw Exception(Format(kSCannotAddItem, {PythonTypeName(kind_)}));
  }
  ++written_;
}

}  // namespace kw
