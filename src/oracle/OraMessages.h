// Messages, Oracle error codes and defaults of the Oracle data access.
#pragma once

#include <cstdint>

namespace kw {

inline constexpr const char* kOraClassesUnit = "OraClasses";

inline constexpr const char* SOCINotInitialized = "OCI is not inizialized";
inline constexpr const char* SNeedOCI73 = "Need Oracle 7.3 Call Interface";
inline constexpr const char* SNeedOCI80 = "Need Oracle 8 Call Interface";
inline constexpr const char* SNeedOCI81 = "Need Oracle 8i Call Interface";
inline constexpr const char* SUseUnicodeRequired = "UseUnicode option must be set to True for Unicode OCI environment";
inline constexpr const char* SUnicodeEnvironmentClient = "A Unicode OCI environment needs an Oracle client 9.0 or later";
inline constexpr const char* SInvalidObjectType = "Invalid object type";
inline constexpr const char* SConnectionClosed = "Operation is not allowed when the connection is closed";
inline constexpr const char* SClientIdentifierColon = "The first character of the ClientIdentifier should not be ':'";
inline constexpr const char* SGrantDbmsSession = "Please execute GRANT EXECUTE ON DBMS_SESSION TO %s as SYS\r\r%s";
inline constexpr const char* SSchemaNotExists = "Schema does not exist\n";
inline constexpr const char* SObjectNotExists = "Object %s does not exist";
inline constexpr const char* SSessionNotDefined = "Session is not defined";
inline constexpr const char* SSessionNotConnected = "Session is not connected";
inline constexpr const char* SCursorMustBeOpened = "Cursor must be opened";
inline constexpr const char* SProxyDirect = "Proxy sessions are not supported in Direct mode";
inline constexpr const char* SStatementCacheDirect = "Statement cache is not supported in Direct mode";
inline constexpr const char* SStatementExecuting = "The statement is already executing";
inline constexpr const char* SDataTypeNotSupported = "Data type is not supported";
inline constexpr const char* SParamObjectKind = "Parameter %s: the value is not an object of the parameter's type";
inline constexpr const char* SUnknownParamDataType = "Unknown data type of parameter %s";
inline constexpr const char* SParamArrayLength = "%s parameter must be array with length %d";
inline constexpr const char* SLobDirection = "Lob parameter should be Input or Output";
inline constexpr const char* SUnknownResultType = "Unknown result set rtype.";
inline constexpr const char* SUnsupportedArgumentType = "Unsupported data type [%d]";
inline constexpr const char* SUnknownDataType = "Unknown data type";
inline constexpr const char* SCannotConvertType = "Cannot convert type";
inline constexpr const char* SInvalidParamName = "Invalid parameter name: %s";
inline constexpr const char* SParamValueTooLong = "Parameter '%s': value  is too long";
inline constexpr const char* SGrantDbmsAlert = "Please execute GRANT EXECUTE ON DBMS_ALERT TO %s as SYS\r\r%s";
inline constexpr const char* SMessageSendFailed = "Message send failed";
inline constexpr const char* SMessageReceiveFailed = "Message receive failed. Status: %d";
inline constexpr const char* SAlerterNoEvents = "The alerter has no event names";
inline constexpr const char* SAlerterStopInEvent = "The alerter cannot be stopped from inside its event handler";

// Oracle error codes the data access reacts to.
inline constexpr int32_t kErrCompiledWithErrors = 24344;
inline constexpr int32_t kErrPlsqlCompilation = 6550;
inline constexpr int32_t kErrSchemaNotExists = 1435;
inline constexpr int32_t kErrObjectNotExists = 4043;
inline constexpr int32_t kErrNotConnected = 3123;

// An internal consistency check with its message: EAssertionFailed
// "message (OraClasses, line N)".
[[noreturn]] void OraAssertion(const char* message, int line);

// Character-set id of big-endian UTF-16 (AL16UTF16).
inline constexpr uint16_t kAL16UTF16CharsetId = 2000;

// Default texts of the BCD precision options.
inline constexpr const char* kDefaultBCDPrecision = "14,4";
inline constexpr const char* kDefaultFmtBCDPrecision = "39,39";

}  // namespace kw
