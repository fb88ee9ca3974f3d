// Data-type codes and the small enumerations shared by the record store,
// its providers and the converters.
#pragma once

#include <cstdint>

namespace kw {

using TDataTypeCode = uint16_t;

// Codes defined by the record store; providers add their own from 101.
enum : TDataTypeCode {
  dtNone = 0,
  dtAnsiString = 1,
  dtAnsiStringRef = 2,
  dtWideString = 3,
  dtWideStringRef = 4,
  dtFixedAnsiChar = 5,
  dtFixedWideChar = 6,
  dtInt8 = 7,
  dtInt16 = 8,
  dtInt32 = 9,
  dtInt64 = 10,
  dtUInt8 = 11,
  dtUInt16 = 12,
  dtUInt32 = 13,
  dtUInt64 = 14,
  dtSingle = 15,
  dtDouble = 16,
  dtExtended = 17,
  dtCurrency = 18,
  dtScaledBCD = 19,
  dtDecimalBCD = 20,
  dtDate = 21,
  dtTime = 22,
  dtDateTime = 23,
  dtSQLTimeStamp = 24,
  dtSQLTimeStampOffset = 25,
  dtBoolean = 26,
  dtFixedBytes = 27,
  dtVarBytes = 28,
  dtBytesByPointer = 29,
  dtVarBytesRef = 30,
  dtBlob = 31,
  dtMemo = 32,
  dtWideMemo = 33,
  dtVariant = 34,
  dtObject = 35,
  dtReference = 36,
  dtArray = 37,
  dtTable = 38,
  dtGuid = 39,
  dtCursor = 40,
  dtXML = 41,
};

// Where a field's value lives.
enum TFieldDescKind : uint8_t {
  fdkData = 0,
  fdkCached = 1,
  fdkCalculated = 2,
  fdkInternalCalc = 3,
};

// External forms of date and time values.
enum TDateFormat : uint8_t {
  dfMSecs = 0,     // double: day number x 86400000 + ms of the day
  dfDateTime = 1,  // the TDateTime itself
  dfTime = 2,      // int32 ms since midnight
  dfDate = 3,      // int32 day number (0001-01-01 is day 1)
};

enum TItemStatus : uint8_t {
  isUnmodified = 0,
  isUpdated = 1,
  isAppended = 2,
  isDeleted = 3,
};

// Set of TItemStatus as bits (1 << status).
using TItemTypes = uint8_t;

enum TUpdateRecAction : uint8_t {
  urFail = 0,
  urAbort = 1,
  urSkip = 2,
  urRetry = 3,
  urApplied = 4,
  urNone = 5,
  urSuspended = 6,
};

enum TUpdateRecKind : uint8_t {
  ukUpdate = 0,
  ukInsert = 1,
  ukDelete = 2,
};

// Set of update kinds as bits: 1 updates, 2 inserts, 4 deletes.
using TUpdateRecKinds = uint8_t;
constexpr TUpdateRecKinds ukAllKinds = 7;

enum TItemFilterState : uint8_t {
  fsNotChecked = 0,
  fsNotOmitted = 1,
  fsOmitted = 2,
};

// Comparison options as bits.
using TCompareOptions = uint8_t;
enum : TCompareOptions {
  coCaseInsensitive = 1,
  coPartialKey = 2,
  coPartialCompare = 4,
  coOrdinalCompare = 8,
  coInvertNullOrder = 16,
};

enum TSortType : uint8_t {
  stCaseSensitive = 0,
  stCaseInsensitive = 1,
  stBinary = 2,
};

using TDateTime = double;

}  // namespace kw
