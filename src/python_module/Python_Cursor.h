// The `cursor` type: runs statements and fetches their rows.
#pragma once

#include "python_module/Python_Types.h"

namespace kw {

class TPythonCursor;

struct TPythonCursorRecord {
  PyObject_HEAD
  PyObject* description;
  TPythonCursor* impl;
  PyObject* connection;
  int32_t arraysize;
  char closed;
};

class TPythonCursorType : public TPythonObjectType {
 public:
  using TPythonObjectType::TPythonObjectType;

 protected:
  void Register() override;
};

class TPythonOracleCursorType : public TPythonCursorType {
 public:
  using TPythonCursorType::TPythonCursorType;
};

}  // namespace kw
