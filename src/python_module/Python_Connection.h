// The `connection` type: the DB-API session.
#pragma once

#include "python_module/Python_Types.h"

namespace kw {

class TPythonConnection;

struct TPythonConnectionRecord {
  PyObject_HEAD
  char* connectString;  // owned copy of the text built at initialisation
  TPythonConnection* impl;
};

class TPythonConnectionType : public TPythonObjectType {
 public:
  using TPythonObjectType::TPythonObjectType;

 protected:
  void Register() override;
};

class TPythonOracleConnectionType : public TPythonConnectionType {
 public:
  using TPythonConnectionType::TPythonConnectionType;
};

}  // namespace kw
