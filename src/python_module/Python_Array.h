// The array class of the standard module array, imported once.
#pragma once

#include "python_module/Python_Types.h"

namespace kw {

struct TPythonArray_CAPI {
  TPythonArray_CAPI();
  ~TPythonArray_CAPI();
  TPythonArray_CAPI(const TPythonArray_CAPI&) = delete;
  TPythonArray_CAPI& operator=(const TPythonArray_CAPI&) = delete;

  PyObject* array = nullptr;
};

const TPythonArray_CAPI* PythonArray();
const TPythonArray_CAPI& EnsurePythonArray();
void FreePythonArray();

}  // namespace kw
