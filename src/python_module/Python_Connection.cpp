#include "python_module/Python_Connection.h"

#include <cstdlib>

#include "python_module/Python_Consts.h"
#include "python_module/Python_Error.h"
#include "python_module/Python_Module.h"

namespace kw {

namespace {

constexpr const char* kSNotAvailable = "connections need the Oracle data access layer, which this build lacks";

TPythonConnectionRecord* Rec(PyObject* self) { return reinterpret_cast<TPythonConnectionRecord*>(self); }

PyObject* ConnectionNew(PyTypeObject* type, PyObject*, PyObject*) {
  PyObject* self = type->tp_alloc(type, 0);
  if (self) {
    Rec(self)->connectString = nullptr;
    Rec(self)->impl = nullptr;
  }
  return self;
}

int ConnectionInit(PyObject*, PyObject*, PyObject*) {
  ModuleErrorHandler().RaiseError("NotSupportedError", kSNotAvailable);
  return -1;
}

void ConnectionDealloc(PyObject* self) {
  std::free(Rec(self)->connectString);
  Rec(self)->connectString = nullptr;
  Py_TYPE(self)->tp_free(self);
}

}  // namespace

void TPythonConnectionType::Register() {
  SetTypeInfo("connection", sizeof(TPythonConnectionRecord), DocString(dsConnection));
  PyTypeObject* t = TypeObject();
  t->tp_new = ConnectionNew;
  t->tp_init = ConnectionInit;
  t->tp_dealloc = ConnectionDealloc;
}

}  // namespace kw
