/*
 * Imports array.array on first need and shares one holder of it. EnsurePythonArray makes the
 * holder or throws EPythonError with a Python error set, PythonArray gives the holder or nullptr,
 * and FreePythonArray destroys it, so pointers taken earlier end there.
 */
#include "python_module/Python_Array.h"

#include <memory>

namespace kw {

namespace {

std::unique_ptr<TPythonArray_CAPI>& Instance() {
  static std::unique_ptr<TPythonArray_CAPI> instance;
  return instance;
}

}  // namespace

TPythonArray_CAPI::TPythonArray_CAPI() {
  PyObject* module = PyImport_ImportModule("array");
  if (!module) return;
  array = PyObject_GetAttrString(module, "array");
  Py_DECREF(module);
}

TPythonArray_CAPI::~TPythonArray_CAPI() {
  // The static holder may outlive the interpreter, and a reference must not be dropped after
  // finalization.
  if (Py_IsInitialized()) Py_XDECREF(array);
}

const TPythonArray_CAPI* PythonArray() { return Instance().get(); }

const TPythonArray_CAPI& EnsurePythonArray() {
  auto& instance = Instance();
  if (!instance || !instance->array) {
    instance = std::make_unique<TPythonArray_CAPI>();
    if (!instance->array) {
      instance.reset();
      if (!PyErr_Occurred()) PyErr_SetString(PyExc_ImportError, "cannot import array.array");
      throw EPythonError();
    }
  }
  return *instance;
}

void FreePythonArray() { Instance().reset(); }

}  // namespace kw
