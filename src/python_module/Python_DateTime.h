// The classes of the standard module datetime, imported once.
#pragma once

#include "python_module/Python_Types.h"

namespace kw {

struct TPythonDateTime_CAPI {
  // Imports datetime; the fields stay nullptr when the import fails.
  TPythonDateTime_CAPI();
  ~TPythonDateTime_CAPI();
  TPythonDateTime_CAPI(const TPythonDateTime_CAPI&) = delete;
  TPythonDateTime_CAPI& operator=(const TPythonDateTime_CAPI&) = delete;

  PyObject* date = nullptr;
  PyObject* datetime = nullptr;
  PyObject* time = nullptr;
  PyObject* timedelta = nullptr;
  PyObject* tzinfo = nullptr;
  PyObject* timezone = nullptr;
};

// The process-wide instance; nullptr before the module object made it.
const TPythonDateTime_CAPI* PythonDateTime();
// Makes the instance when missing; raises EPythonError when datetime
// cannot be imported (the module needs its classes).
const TPythonDateTime_CAPI& EnsurePythonDateTime();
void FreePythonDateTime();

}  // namespace kw
