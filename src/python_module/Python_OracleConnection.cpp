#include "python_module/Python_OracleConnection.h"

#include "conversion/KwDataTypeMap.Rules.h"
#include "memdata/MemData.Types.h"
#include "oracle/OraConnection.h"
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

constexpr uint16_t kDbNumber = 105;

}  // namespace

std::unique_ptr<TKwConnection> TPythonOracleConnection::NewInternalConnection() {
  auto connection = std::make_unique<TOCIConnection>();
  // NUMBER up to 18 digits is read as a 64-bit integer itself: stored as a
  // double and converted by the cast rule it would lose the digits beyond
  // 2**53.
  connection->EnableLargeInt = true;
  return connection;
}

TConnectionStringBuilderClass TPythonOracleConnection::GetConnectStringBuilderClass() const {
  return &NewOracleConnectStringBuilder;
}

void TPythonOracleConnection::SetDefaultTypeCasts() {
  TKwMapRules* rules = InternalConnection()->GetMapRules();
  rules->Clear();
  // First match wins: precision 9 is a 32-bit integer.
  rules->AddRule(std::string(), kDbNumber, 1, 4, 0, 0, dtInt16, -1, -1, false, std::string());
  rules->AddRule(std::string(), kDbNumber, 5, 9, 0, 0, dtInt32, -1, -1, false, std::string());
  rules->AddRule(std::string(), kDbNumber, 9, 18, 0, 0, dtInt64, -1, -1, false, std::string());
  SetDefaultRuleCount(rules->Count());
}

std::unique_ptr<TPythonConnection> TPythonOracleConnectionType::NewConnection() const {
  auto connection = std::make_unique<TPythonOracleConnection>();
  connection->Init();
  return connection;
}

}  // namespace kw
