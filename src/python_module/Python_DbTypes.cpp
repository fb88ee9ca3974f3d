/*
 * Implements a Python sequence type over a dict that maps database type ids to names.
 * CreateTypeObject builds an instance through the type's own constructor and fills the dict from
 * the type registry; the slot functions then read from that dict. Positions follow the dict's
 * insertion order, which is the order of the ids passed in.
 */
#include "python_module/Python_DbTypes.h"

#include <cstddef>
#include <string>

#include "base/KwErrors.h"
#include "conversion/KwDataTypeMap.Types.h"
#include "python_module/Python_Consts.h"
#include "python_module/Python_Error.h"
#include "python_module/Python_Module.h"

namespace kw {

namespace {

constexpr const char* kSIncorrectArgType = "incorrect argument type";
constexpr const char* kSIndexOutOfRange = "index out of range";

TPythonDbTypeRecord* Rec(PyObject* self) { return reinterpret_cast<TPythonDbTypeRecord*>(self); }

PyObject* DbTypeNew(PyTypeObject* type, PyObject*, PyObject*) {
  PyObject* self = type->tp_alloc(type, 0);
  if (!self) return nullptr;
  // Literal text, so the name can be read before CreateTypeObject sets it and needs no freeing.
  Rec(self)->name = "";
  Rec(self)->values = PyDict_New();
  if (!Rec(self)->values) {
    // Deallocation copes with the missing dict, because Py_CLEAR accepts a null pointer.
    Py_DECREF(self);
    return nullptr;
  }
  return self;
}

void DbTypeDealloc(PyObject* self) {
  Py_CLEAR(Rec(self)->values);
  Py_TYPE(self)->tp_free(self);
}

Py_ssize_t DbTypeLength(PyObject* self) { return PyDict_Size(Rec(self)->values); }

// Walks the dict from its start to the requested position, so the cost of one access grows with
// the index. The IndexError past the end is also what stops Python's index-based iteration.
PyObject* DbTypeItem(PyObject* self, Py_ssize_t index) {
  PyObject* values = Rec(self)->values;
  if (index < 0 || index >= PyDict_Size(values)) {
    TPythonErrorHandler::SetErrorText(PyExc_IndexError, kSIndexOutOfRange);
    return nullptr;
  }
  Py_ssize_t pos = 0, i = 0;
  PyObject *key, *value;
  while (PyDict_Next(values, &pos, &key, &value)) {
    if (i++ == index) return PyTuple_Pack(2, key, value);
  }
  TPythonErrorHandler::SetErrorText(PyExc_IndexError, kSIndexOutOfRange);
  return nullptr;
}

// An integer is looked up as a key, while a string is compared with each name in turn, case
// included. Other kinds raise an error instead of answering False.
int DbTypeContains(PyObject* self, PyObject* x) {
  PyObject* values = Rec(self)->values;
  const TPythonType kind = GetObjectKind(x);
  if (kind == ptLong) return PyDict_Contains(values, x);
  if (kind == ptUnicode) {
    Py_ssize_t pos = 0;
    PyObject *key, *value;
    while (PyDict_Next(values, &pos, &key, &value)) {
      const int eq = PyUnicode_Check(value) ? PyUnicode_Compare(value, x) : 1;
      // PyUnicode_Compare returns -1 both for "less" and for failure; only the pending error tells
      // them apart.
      if (eq == -1 && PyErr_Occurred()) return -1;
      if (eq == 0) return 1;
    }
    return 0;
  }
  ModuleErrorHandler().RaiseError("NotSupportedError", kSIncorrectArgType);
  return -1;
}

PyObject* DbTypeStr(PyObject* self) { return PyObject_Str(Rec(self)->values); }

}  // namespace

PyObject* TPythonDbTypesType::CreateTypeObject(const char* name, const std::vector<uint16_t>& ids) const {
  PyRef object(PyObject_CallNoArgs(reinterpret_cast<PyObject*>(TypeObject())));
  if (!object) throw EPythonError();
  for (uint16_t id : ids) {
    const TDBTypeInfo* info = DBTypeInfos().FindTypeInfo(id);
    if (!info) throw Exception("cannot find type info for " + std::to_string(id));
    PyRef key(PyLong_FromLong(id));
    PyRef text(PyUnicode_FromStringAndSize(info->Name.data(), static_cast<Py_ssize_t>(info->Name.size())));
    // The dict takes its own references, so key and text can be released at the end of each pass.
    // A repeated id overwrites its entry and does not lengthen the sequence.
    if (!key || !text || PyDict_SetItem(Rec(object.get())->values, key.get(), text.get()) < 0) throw EPythonError();
  }
  // The pointer is stored without copying, so the text must outlive the object.
  Rec(object.get())->name = name;
  return object.release();
}

void TPythonDbTypesType::Register() {
  AddMember("name", T_STRING, offsetof(TPythonDbTypeRecord, name), READONLY, nullptr);
  AddMember("values", T_OBJECT, offsetof(TPythonDbTypeRecord, values), READONLY, nullptr);
  SetTypeInfo(Owner()->ModuleInfo().GetModuleName() + ".dbtype", sizeof(TPythonDbTypeRecord), DocString(dsDbType));
  PyTypeObject* t = TypeObject();
  t->tp_new = DbTypeNew;
  t->tp_dealloc = DbTypeDealloc;
  t->tp_str = DbTypeStr;
  SequenceMethods().sq_length = DbTypeLength;
  SequenceMethods().sq_item = DbTypeItem;
  SequenceMethods().sq_contains = DbTypeContains;
  InstallSequenceMethods();
}

}  // namespace kw
