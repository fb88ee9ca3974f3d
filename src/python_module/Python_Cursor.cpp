#include "python_module/Python_Cursor.h"

#include "python_module/Python_Consts.h"
#include "python_module/Python_Error.h"
#include "python_module/Python_Module.h"

namespace kw {

namespace {

constexpr const char* kSNotAvailable = "cursors need the Oracle data access layer, which this build lacks";

TPythonCursorRecord* Rec(PyObject* self) { return reinterpret_cast<TPythonCursorRecord*>(self); }

PyObject* CursorNew(PyTypeObject* type, PyObject*, PyObject*) {
  PyObject* self = type->tp_alloc(type, 0);
  if (self) {
    Rec(self)->description = PyNewRef(Py_None);
    Rec(self)->impl = nullptr;
    Rec(self)->connection = nullptr;
    Rec(self)->arraysize = 1;
    Rec(self)->closed = 0;
  }
  return self;
}

int CursorInit(PyObject*, PyObject*, PyObject*) {
  ModuleErrorHandler().RaiseError("NotSupportedError", kSNotAvailable);
  return -1;
}

void CursorDealloc(PyObject* self) {
  Py_CLEAR(Rec(self)->description);
  Py_CLEAR(Rec(self)->connection);
  Py_TYPE(self)->tp_free(self);
}

}  // namespace

void TPythonCursorType::Register() {
  SetTypeInfo("cursor", sizeof(TPythonCursorRecord), DocString(dsCursor));
  PyTypeObject* t = TypeObject();
  t->tp_new = CursorNew;
  t->tp_init = CursorInit;
  t->tp_dealloc = CursorDealloc;
}

}  // namespace kw
