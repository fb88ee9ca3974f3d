// Messages and shared helpers of the data-access framework.
#pragma once

#include <cstdint>

#include "base/KwErrors.h"

namespace kw {

inline constexpr const char* kAccessUnit = "KwAccess";

inline constexpr const char* SOperationNotSupported = "Operation is not supported by the database";
inline constexpr const char* SActiveTransaction = "Can't perform operation on active transaction";
inline constexpr const char* SInactiveTransaction = "Can't perform operation on inactive transaction";
inline constexpr const char* SNotAllowableForBulk = "The SQL statement is not allowable for a bulk operation";
inline constexpr const char* SInvalidBatchParamsCount = "Invalid batch parameters count";
inline constexpr const char* SListIndexOutOfBounds = "List index (%d) out of bounds";
inline constexpr const char* SArrayIndexOutOfRange = "Array index out of range";
inline constexpr const char* SCannotEncryptType = "Data type can't be encrypted: %s";
inline constexpr const char* SMaxConnectionsReached = "Maximum connections reached in pool";
inline constexpr const char* SIndexFieldNamesUniDir = "IndexFieldNames must be empty when UniDirectional is True";
inline constexpr const char* SWrongUpdatingTable = "Wrong UpdatingTable value - table %s is unknown";
inline constexpr const char* SFieldNotFound = "Field %s not found";
inline constexpr const char* SUnsupportedMetaDataKind = "Unsupported metadata kind";
inline constexpr const char* SInvalidColumnNumber = "Invalid column number";
inline constexpr const char* SInvalidRowNumber = "Invalid row number";
inline constexpr const char* SPutDataOnlyInEvent = "The PutColumnData method must be called from the OnPutData event only";
inline constexpr const char* STableNameNotDefined = "TableName must be defined";
inline constexpr const char* SInvalidColumnName = "Invalid column name";
inline constexpr const char* STableInfoNameMissing = "TableInfo name must be provided";
inline constexpr const char* SBadStatementType = "Bad statement type";
inline constexpr const char* SKeyFieldsNotFound = "Key fields not found";
inline constexpr const char* SNoSQLStatement = "No SQL statement provided";

// An option code that no class of a SetProp/GetProp chain knows: an
// assertion failure whose text is the code, naming the unit KwAccess.
[[noreturn]] void UnknownPropAssertion(int32_t prop, int line);
#define KW_UNKNOWN_PROP(prop) ::kw::UnknownPropAssertion((prop), __LINE__)

// An abstract operation reached in a base class.
[[noreturn]] void AbstractMethodAssertion(const char* unit, int line);

}  // namespace kw
