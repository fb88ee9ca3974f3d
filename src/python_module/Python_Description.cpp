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
  r->displaySize = PyNewRef(Py_None);
  r->internalSize = PyNewRef(Py_None);
  r->precision = PyNewRef(Py_None);
  r->scale = PyNewRef(Py_None);
  r->nullOk = PyNewRef(Py_None);
  return self;
}

void DescriptionDealloc(PyObject* self) {
  TPythonDescriptionRecord* r = Rec(self);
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

// "None" or the object's text.
std::string FieldText(PyObject* o) {
  if (!o || o == Py_None) return "None";
  PyRef s(PyObject_Str(o));
  if (!s) {
    PyErr_Clear();
    return "?";
  }
  return PyObjectText(s.get());
}

PyObject* DescriptionRepr(PyObject* self) {
  TPythonDescriptionRecord* r = Rec(self);
  std::string typeName;
  if (r->typeCode > 0 && r->typeCode <= 0xFFFF) {
    if (const TDBTypeInfo* info = DBTypeInfos().FindTypeInfo(static_cast<uint16_t>(r->typeCode)))
      typeName = " (" + info->Name + ")";
  }
  long internal = 0;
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

PyObject* TPythonDescriptionType::NewDescription() const {
  return DescriptionNew(TypeObject(), nullptr, nullptr);
}

void TPythonDescriptionType::SetName(PyObject* description, std::string_view text) {
  TPythonDescriptionRecord* r = Rec(description);
  char* copy = static_cast<char*>(std::malloc(text.size() + 1));
  if (!copy) throw std::bad_alloc();
  std::memcpy(copy, text.data(), text.size());
  copy[text.size()] = '\0';
  std::free(r->name);
  r->name = copy;
}

void TPythonDescriptionType::SetField(PyObject*& field, PyObject* value) {
  PyObject* old = field;
  field = value;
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
  InstallSequenceMethods();
}

}  // namespace kw
