// The Oracle connection: the server commits each statement unless the
// internal connection's automatic-commit option is off, and the connect
// string carries the module's keys with the Oracle keys nested.
#pragma once

#include "python_module/Python_Connection.h"

namespace kw {

class TPythonOracleConnection : public TPythonConnection {
 public:
  bool HasServerAutoCommit() const override { return true; }
  TConnectionStringBuilderClass GetConnectStringBuilderClass() const override;
};

class TPythonOracleConnectionType : public TPythonConnectionType {
 public:
  using TPythonConnectionType::TPythonConnectionType;
  std::unique_ptr<TPythonConnection> NewConnection() const override;
};

}  // namespace kw
