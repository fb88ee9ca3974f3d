// The Oracle connection: an Oracle internal connection (TOCIConnection)
// whose server commits each statement unless its automatic-commit option
// is off, the default NUMBER casts, and a connect string that carries the
// module's keys with the Oracle keys nested.
#pragma once

#include "python_module/Python_Connection.h"

namespace kw {

class TPythonOracleConnection : public TPythonConnection {
 public:
  bool HasServerAutoCommit() const override { return true; }
  std::unique_ptr<TKwConnection> NewInternalConnection() override;
  TConnectionStringBuilderClass GetConnectStringBuilderClass() const override;
  // NUMBER columns of up to 18 digits without decimals arrive as integers.
  // TIMESTAMP columns keep their value objects (microseconds and zones
  // survive), DATE columns their date-time type.
  void SetDefaultTypeCasts() override;
};

class TPythonOracleConnectionType : public TPythonConnectionType {
 public:
  using TPythonConnectionType::TPythonConnectionType;
  std::unique_ptr<TPythonConnection> NewConnection() const override;
};

}  // namespace kw
