// Stored values converted straight from their place in a record: the
// column kinds a fetch meets most (integers, floats, text), planned once
// per fetch call so that a value costs no more than its Python object.
#pragma once

#include <cstdint>

#include "python_module/Python_Types.h"

namespace kw {

// One stored value (length: the stored length where the field has one)
// as a new reference. nullptr with a Python error set is a failure;
// nullptr without one sends the value down the general path.
using TPythonStoredConvert = PyObject* (*)(const uint8_t* value, int32_t length);

// The converter of a value stored as dataType for a Python kind, or
// nullptr where the general path converts it.
TPythonStoredConvert StoredConvertFor(uint16_t dataType, TPythonType kind);

// Text in UTF-8 (strict); ASCII goes straight into a compact string.
PyObject* Utf8TextToPython(const char* text, Py_ssize_t length);

}  // namespace kw
