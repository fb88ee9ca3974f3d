// Enumerations of the Oracle connection and cursor.
#pragma once

#include <cstdint>

namespace kw {

// Logon mode; the session mode each one passes is ConnectModeSessionMode.
enum TConnectMode : uint8_t {
  cmNormal,
  cmSysOper,
  cmSysDBA,
  cmSysASM,
  cmSysBackup,
  cmSysDG,
  cmSysKM,
};

enum TConnectionType : uint8_t {
  ctDefault,    // plain logon
  ctOCIPooled,  // session from an OCI session pool
};

// Indexes of the connection's NLS records.
enum TNlsParamType : uint8_t {
  nlsDateLanguage,
  nlsDateFormat,
  nlsNumericCharacters,
  nlsTimeStampFormat,
  nlsTimeStampTZFormat,
};
inline constexpr int kNlsParamCount = 5;

enum TOptimizerMode : uint8_t {
  omDefault,
  omFirstRows1000,
  omFirstRows100,
  omFirstRows10,
  omFirstRows1,
  omFirstRows,
  omAllRows,
  omChoose,
  omRule,
};

// How a cursor got its statement handle (and so how it gives it back).
enum TStatementMode : uint8_t {
  smUnknown,    // no handle
  smAllocated,  // OCIHandleAlloc
  smPrepared,   // OCIStmtPrepare2 without the cache
  smCached,     // OCIStmtPrepare2 through the statement cache
};

// No call style chosen yet (the others are kCallStyleOCI73 and
// kCallStyleOCI80 of the client binding).
inline constexpr uint8_t kCallStyleNone = 0;

}  // namespace kw
