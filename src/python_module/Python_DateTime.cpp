#include "python_module/Python_DateTime.h"

#include <memory>

namespace kw {

namespace {

std::unique_ptr<TPythonDateTime_CAPI>& Instance() {
  static std::unique_ptr<TPythonDateTime_CAPI> instance;
  return instance;
}

}  // namespace

TPythonDateTime_CAPI::TPythonDateTime_CAPI() {
  PyObject* module = PyImport_ImportModule("datetime");
  if (!module) return;
  date = PyObject_GetAttrString(module, "date");
  datetime = PyObject_GetAttrString(module, "datetime");
  time = PyObject_GetAttrString(module, "time");
  timedelta = PyObject_GetAttrString(module, "timedelta");
  tzinfo = PyObject_GetAttrString(module, "tzinfo");
  timezone = PyObject_GetAttrString(module, "timezone");
  Py_DECREF(module);
}

TPythonDateTime_CAPI::~TPythonDateTime_CAPI() {
  if (!Py_IsInitialized()) return;
  Py_XDECREF(date);
  Py_XDECREF(datetime);
  Py_XDECREF(time);
  Py_XDECREF(timedelta);
  Py_XDECREF(tzinfo);
  Py_XDECREF(timezone);
}

const TPythonDateTime_CAPI* PythonDateTime() { return Instance().get(); }

const TPythonDateTime_CAPI& EnsurePythonDateTime() {
  auto& instance = Instance();
  if (!instance || !instance->datetime) {
    instance = std::make_unique<TPythonDateTime_CAPI>();
    if (!instance->date || !instance->datetime || !instance->time || !instance->timedelta) {
      instance.reset();
      if (!PyErr_Occurred()) PyErr_SetString(PyExc_ImportError, "cannot import the datetime classes");
      throw EPythonError();
    }
  }
  return *instance;
}

void FreePythonDateTime() { Instance().reset(); }

}  // namespace kw
