#include "python_module/Python_OracleConnection.h"

#include "oracle/OraConnectionString.h"
#include "python_module/Python_ConnectionString.h"

namespace kw {

namespace {

// The module's keys with the Oracle keys nested; the nested builder is made
// once the outer one has its callbacks.
std::unique_ptr<TConnectionStringBuilder> NewOracleConnectStringBuilder(TGetConnectionStringParamMethod get,
                                                                        TSetConnectionStringParamMethod set) {
  auto builder =
      TConnectionStringBuilder::Create<TPythonOracleConnectionStringBuilder>(std::move(get), std::move(set));
  builder->SetNestedBuilderClass(TConnectionStringBuilder::ClassOf<TOraConnectionStringBuilder>());
  return builder;
}

}  // namespace

TConnectionStringBuilderClass TPythonOracleConnection::GetConnectStringBuilderClass() const {
  return &NewOracleConnectStringBuilder;
}

std::unique_ptr<TPythonConnection> TPythonOracleConnectionType::NewConnection() const {
  auto connection = std::make_unique<TPythonOracleConnection>();
  connection->Init();
  return connection;
}

}  // namespace kw
