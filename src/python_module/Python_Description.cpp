/*
 * Implements the Python object that describes one result column, readable by member name, by index
 * or by slice. The C++ side creates it with NewDescription and fills it through SetName and
 * SetField; to Python its members are read-only. DescriptionItem defines the order of the seven
 * items, and DescriptionTuple collects them so that slicing, comparing, hashing and concatenating
 * can be left to the tuple type.
 */
#include "python_module/Python_Description.h"

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <string>

#include "conversion/KwDataTypeMap.Types.h"
#include "python_module/Python_Consts.h"
#include "python_module/Python_Error.h"
#include "python_module/Python_Module.h"

namespace kw {

namespace {

constexpr const char* kSIndexOutOfRange = "index out of range";

TPythonDescriptionRecord* Rec(PyObject* self) { return reinterpret_cast<TPythonDescriptionRecord*>(self); }

PyObject* DescriptionNew(PyTypeObject* type, PyObject*, PyObject*) {
  PyObject* self = type->tp_alloc(type, 0);
  if (!self) return nullptr;
  TPythonDescriptionRecord* r = Rec(self);
  r->name = nullptr;
  r->typeCode = 0;
  // Each field owns its own reference to None, so DescriptionItem can hand the fields out without
  // null checks.
  r->displaySize = PyNewRef(Py_None);
  r->internalSize = PyNewRef(Py_None);
  r->precision = PyNewRef(Py_None);
  r->scale = PyNewRef(Py_None);
  r->nullOk = PyNewRef(Py_None);
  return self;
}

void DescriptionDealloc(PyObject* self) {
  TPythonDescriptionRecord* r = Rec(self);
  // The name comes from malloc in SetName, so it must be released with free.
  std::free(r->name);
  r->name = nullptr;
  Py_CLEAR(r->displaySize);
  Py_CLEAR(r->internalSize);
  Py_CLEAR(r->precision);
  Py_CLEAR(r->scale);
  Py_CLEAR(r->nullOk);
  Py_TYPE(self)->tp_free(self);
}

Py_ssize_t DescriptionLength(PyObject*) { return 7; }

PyObject* DescriptionItem(PyObject* self, Py_ssize_t index) {
  TPythonDescriptionRecord* r = Rec(self);
  switch (index) {
    case 0:
      // Bytes that are not valid UTF-8 become replacement characters, so a badly encoded name does
      // not make the access fail.
      return r->name ? PyUnicode_DecodeUTF8(r->name, static_cast<Py_ssize_t>(std::strlen(r->name)), "replace")
                     : PyNewRef(Py_None);
    case 1:
      return PyLong_FromLong(r->typeCode);
    case 2:
      return PyNewRef(r->displaySize);
    case 3:
      return PyNewRef(r->internalSize);
    case 4:
      return PyNewRef(r->precision);
    case 5:
      return PyNewRef(r->scale);
    case 6:
      return PyNewRef(r->nullOk);
    default:
      TPythonErrorHandler::SetErrorText(PyExc_IndexError, kSIndexOutOfRange);
      return nullptr;
  }
}

// The seven items as a tuple: slices, comparisons and hashes go through it.
PyObject* DescriptionTuple(PyObject* self) {
  PyRef tuple(PyTuple_New(7));
  if (!tuple) return nullptr;
  for (Py_ssize_t i = 0; i < 7; ++i) {
    PyObject* item = DescriptionItem(self, i);
    // The tuple's owner releases the items stored so far; slots still empty are allowed when a
    // tuple is destroyed.
    if (!item) return nullptr;
    // Takes over the reference DescriptionItem returned, so no release follows.
    PyTuple_SET_ITEM(tuple.get(), i, item);
  }
  return tuple.release();
}

// d[i] (negative counts from the end) and d[a:b:c], as a tuple gives them.
PyObject* DescriptionSubscript(PyObject* self, PyObject* key) {
  if (PyIndex_Check(key)) {
    Py_ssize_t index = PyNumber_AsSsize_t(key, PyExc_IndexError);
    // -1 is also a valid index, so only a pending error marks a failed conversion.
    if (index == -1 && PyErr_Occurred()) return nullptr;
    // Index -1 becomes 6, the null_ok item. Index -8 becomes -1, which DescriptionItem rejects
    // with IndexError.
    if (index < 0) index += 7;
    return DescriptionItem(self, index);
  }
  if (PySlice_Check(key)) {
    PyRef tuple(DescriptionTuple(self));
    return tuple ? PyObject_GetItem(tuple.get(), key) : nullptr;
  }
  return PyErr_Format(PyExc_TypeError, "description indices must be integers or slices, not %.200s",
                      Py_TYPE(key)->tp_name);
}

// Equal to a tuple (or another description) of the same seven items;
// ordered as tuples are.
PyObject* DescriptionCompare(PyObject* self, PyObject* other, int op) {
  const bool otherIsDescription = Py_TYPE(other) == Py_TYPE(self);
  // NotImplemented lets Python try the other operand's comparison before it settles the result.
  if (!otherIsDescription && !PyTuple_Check(other)) Py_RETURN_NOTIMPLEMENTED;
  PyRef mine(DescriptionTuple(self));
  if (!mine) return nullptr;
  PyRef theirs(otherIsDescription ? DescriptionTuple(other) : PyNewRef(other));
  if (!theirs) return nullptr;
  return PyObject_RichCompare(mine.get(), theirs.get(), op);
}

// Because the tuple's hash is used, a description hashes like the tuple it equals, as dicts and
// sets require. A field that cannot be hashed makes this fail with -1.
Py_hash_t DescriptionHash(PyObject* self) {
  PyRef tuple(DescriptionTuple(self));
  return tuple ? PyObject_Hash(tuple.get()) : -1;
}

// The result is a plain tuple, and the right operand must be a tuple too; adding two descriptions
// raises TypeError.
PyObject* DescriptionConcat(PyObject* self, PyObject* other) {
  PyRef tuple(DescriptionTuple(self));
  return tuple ? PySequence_Concat(tuple.get(), other) : nullptr;
}

// The null third slot leaves item assignment unsupported. The type keeps a pointer to this table,
// so it needs static lifetime.
PyMappingMethods descriptionMapping = {DescriptionLength, DescriptionSubscript, nullptr};

// "None" or the object's text.
std::string FieldText(PyObject* o) {
  if (!o || o == Py_None) return "None";
  PyRef s(PyObject_Str(o));
  if (!s) {
    // An object whose text cannot be made is shown as "?", so the error must not stay pending.
    PyErr_Clear();
    return "?";
  }
  return PyObjectText(s.get());
}

PyObject* DescriptionRepr(PyObject* self) {
  TPythonDescriptionRecord* r = Rec(self);
  std::string typeName;
  // The range is checked before narrowing to 16 bits; otherwise 65537 would be looked up as type
  // 1.
  if (r->typeCode > 0 && r->typeCode <= 0xFFFF) {
    if (const TDBTypeInfo* info = DBTypeInfos().FindTypeInfo(static_cast<uint16_t>(r->typeCode)))
      typeName = " (" + info->Name + ")";
  }
  long internal = 0;
  // A size that is not an integer, None included, is printed as 0. One too large for a long gives
  // -1, and the overflow error is cleared below.
  if (r->internalSize && PyLong_Check(r->internalSize)) internal = PyLong_AsLong(r->internalSize);
  if (PyErr_Occurred()) PyErr_Clear();
  return PyUnicode_FromFormat(
      "<description object at %p; name=\"%s\", type_code=%d%s, display_size=%s, internal_size=%ld, "
      "precision=%s, scale=%s, null_ok=%s>",
      self, r->name ? r->name : "", static_cast<int>(r->typeCode), typeName.c_str(), FieldText(r->displaySize).c_str(),
      internal, FieldText(r->precision).c_str(), FieldText(r->scale).c_str(),
      PyObject_IsTrue(r->nullOk) == 1 ? "True" : "False");
}

}  // namespace

// Calls the allocator function directly. Failure comes back as nullptr with the Python error set,
// not as an exception.
PyObject* TPythonDescriptionType::NewDescription() const {
  return DescriptionNew(TypeObject(), nullptr, nullptr);
}

void TPythonDescriptionType::SetName(PyObject* description, std::string_view text) {
  TPythonDescriptionRecord* r = Rec(description);
  char* copy = static_cast<char*>(std::malloc(text.size() + 1));
  if (!copy) throw std::bad_alloc();
  std::memcpy(copy, text.data(), text.size());
  copy[text.size()] = '\0';
  // The old name is freed only after the copy is complete, so a failed allocation keeps it and
  // text may even point into it.
  std::free(r->name);
  r->name = copy;
}

void TPythonDescriptionType::SetField(PyObject*& field, PyObject* value) {
  PyObject* old = field;
  field = value;
  // Released last, because dropping a reference can run other code, which must already find the
  // new value in the field.
  Py_XDECREF(old);
}

void TPythonDescriptionType::Register() {
  AddMember("name", T_STRING, offsetof(TPythonDescriptionRecord, name), READONLY, DocString(dsDescriptionName));
  AddMember("type_code", T_INT, offsetof(TPythonDescriptionRecord, typeCode), READONLY,
            DocString(dsDescriptionTypeCode));
  AddMember("display_size", T_OBJECT, offsetof(TPythonDescriptionRecord, displaySize), READONLY,
            DocString(dsDescriptionDisplaySize));
  AddMember("internal_size", T_OBJECT, offsetof(TPythonDescriptionRecord, internalSize), READONLY,
            DocString(dsDescriptionInternalSize));
  AddMember("precision", T_OBJECT, offsetof(TPythonDescriptionRecord, precision), READONLY,
            DocString(dsDescriptionPrecision));
  AddMember("scale", T_OBJECT, offsetof(TPythonDescriptionRecord, scale), READONLY, DocString(dsDescriptionScale));
  AddMember("null_ok", T_OBJECT, offsetof(TPythonDescriptionRecord, nullOk), READONLY,
            DocString(dsDescriptionNullOk));
  SetTypeInfo("description", sizeof(TPythonDescriptionRecord), DocString(dsDescription));
  PyTypeObject* t = TypeObject();
  t->tp_new = DescriptionNew;
  t->tp_dealloc = DescriptionDealloc;
  t->tp_repr = DescriptionRepr;
  SequenceMethods().sq_length = DescriptionLength;
  SequenceMethods().sq_item = DescriptionItem;
  SequenceMethods().sq_concat = DescriptionConcat;
  t->tp_as_mapping = &descriptionMapping;
  t->tp_richcompare = DescriptionCompare;
  // A type that defines comparison without a hash would be made unhashable by Python, so the two
  // slots belong together.
  t->tp_hash = DescriptionHash;
  InstallSequenceMethods();
}

}  // namespace kw
