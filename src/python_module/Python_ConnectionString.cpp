/*
 * Declares the module's own connect-string keys, each with a property code and a default. The
 * Oracle builder extends the common list by calling the inherited InitParams first.
 */
#include "python_module/Python_ConnectionString.h"

#include "base/KwTextUtils.h"

namespace kw {

namespace {

const TConnectionStringEnum kTimeKinds{{"tkLocal", "tkUTC"}};

}  // namespace

void TPythonConnectionStringBuilder::InitParams() {
  AddParam(ppLow, "DisablePooling", {"disable_pooling"}, prPyDisablePooling, cptBoolean, Variant(false));
  AddParam(ppLow, "PoolId", {"pool_id"}, prPyPoolId, cptInteger, Variant(int32_t{0}));
  if (SupportsAutocommit())
    AddParam(ppNormal, "Autocommit", {}, prPyAutocommit, cptBoolean, Variant(true));
  AddParam(ppNormal, "TimeKind", {}, prPyTimeKind, cptEnum, Variant(int32_t{tkLocal}), &kTimeKinds, "tk");
}

bool TPythonConnectionStringBuilder::IsIgnorableKey(const std::string& name, const std::string& value) {
  if (!value.empty()) return false;
  // Upper-casing makes the match independent of case: an empty dsn is ignorable, while an empty
  // key outside this list is not.
  const std::string upper = UpperCase(name);
  return upper == "DSN" || upper == "HOST" || upper == "PORT" || upper == "USER" || upper == "PASSWORD" ||
         upper == "DATABASE";
}

void TPythonOracleConnectionStringBuilder::InitParams() {
  TPythonConnectionStringBuilder::InitParams();
  AddParam(ppHigh, "DSN", {"Data Source", "Server"}, prPyServer, cptString, Variant(std::string()));
}

}  // namespace kw
