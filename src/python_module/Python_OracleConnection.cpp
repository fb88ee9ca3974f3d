#include "python_module/Python_OracleConnection.h"

#include "python_module/Python_ConnectionString.h"

namespace kw {

TConnectionStringBuilderClass TPythonOracleConnection::GetConnectStringBuilderClass() const {
  return TConnectionStringBuilder::ClassOf<TPythonOracleConnectionStringBuilder>();
}

std::unique_ptr<TPythonConnection> TPythonOracleConnectionType::NewConnection() const {
  auto connection = std::make_unique<TPythonOracleConnection>();
  connection->Init();
  return connection;
}

}  // namespace kw
