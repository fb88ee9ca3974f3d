// The `binary` type: an immutable bytes value exported read-only through
// the buffer protocol, equal to str, bytes and binary of the same bytes.
#pragma once

#include "python_module/Python_Types.h"

namespace kw {

// The Python record: the held bytes object, or nullptr without a value.
struct TPythonBinaryRecord {
  PyObject_HEAD
  PyObject* value;
};

class TPythonBinaryType : public TPythonObjectType {
 public:
  using TPythonObjectType::TPythonObjectType;

  // A new binary of a bytes object (the bytes are shared, not copied).
  PyObject* FromBytes(PyObject* bytes) const;

 protected:
  void Register() override;

 private:
  PyBufferProcs buffer_{};
};

// The data of a binary record: false when it holds no value.
bool BinaryData(PyObject* binary, const char*& data, Py_ssize_t& length);

}  // namespace kw
