// The module's connect-string keys: pooling and autocommit switches, the
// time kind, and (Oracle) the data-source key with the Oracle keys nested.
#pragma once

#include <cstdint>
#include <string>

#include "dataaccess/KwConnection.h"  // TTimeKind
#include "dataaccess/KwConnectionString.h"

namespace kw {

// Property codes the module's keys set.
inline constexpr int32_t prPyAutocommit = 50002;
inline constexpr int32_t prPyDisablePooling = 50003;
inline constexpr int32_t prPyPoolId = 50004;
inline constexpr int32_t prPyTimeKind = 97;
inline constexpr int32_t prPyServer = 3;

class TPythonConnectionStringBuilder : public TConnectionStringBuilder {
 public:
  // True when the builder declares the key Autocommit.
  virtual bool SupportsAutocommit() const { return true; }
  // Unknown keys with an empty value among DSN, HOST, PORT, USER,
  // PASSWORD, DATABASE are dropped.
  bool IsIgnorableKey(const std::string& name, const std::string& value) override;

 protected:
  void InitParams() override;
};

class TPythonOracleConnectionStringBuilder : public TPythonConnectionStringBuilder {
 protected:
  void InitParams() override;
};

}  // namespace kw
