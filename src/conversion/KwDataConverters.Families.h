// The family functions behind TDataConverters (private to the library).
#pragma once

#include "conversion/KwDataTypeMap.Types.h"

namespace kw::conv {

// Declares the converters as free functions with one common signature, so a caller can pick one by
// source kind and call them all alike. The value travels through the memory that info points to,
// and the return value carries only the status. A family that serves several source kinds relies
// on s to know how many bytes to read, so s must match the data.
TConvertStatus FromInteger(TConvertInfo& info, TDataTypeCode s, TDataTypeCode d);
TConvertStatus FromFloat(TConvertInfo& info, TDataTypeCode s, TDataTypeCode d);
// Separate from FromFloat because it passes true, not false, as the last argument of
// FloatToScaledBCD. It ignores both type codes.
TConvertStatus FromCurrencyToScaledBCD(TConvertInfo& info, TDataTypeCode s, TDataTypeCode d);
TConvertStatus FromScaledBCD(TConvertInfo& info, TDataTypeCode s, TDataTypeCode d);
TConvertStatus FromDecimalBCD(TConvertInfo& info, TDataTypeCode s, TDataTypeCode d);
TConvertStatus FromBoolean(TConvertInfo& info, TDataTypeCode s, TDataTypeCode d);
TConvertStatus FromDateKind(TConvertInfo& info, TDataTypeCode s, TDataTypeCode d);      // 21, 22, 23
TConvertStatus FromSQLTimeStamp(TConvertInfo& info, TDataTypeCode s, TDataTypeCode d);  // 24, 25
TConvertStatus FromString(TConvertInfo& info, TDataTypeCode s, TDataTypeCode d);        // 1..4
TConvertStatus FromMemo(TConvertInfo& info, TDataTypeCode s, TDataTypeCode d);          // 32, 33
TConvertStatus FromBlob(TConvertInfo& info, TDataTypeCode s, TDataTypeCode d);          // 31
TConvertStatus FromBytes(TConvertInfo& info, TDataTypeCode s, TDataTypeCode d);         // 27..30
TConvertStatus FromVariant(TConvertInfo& info, TDataTypeCode s, TDataTypeCode d);       // 34
TConvertStatus FromGuid(TConvertInfo& info, TDataTypeCode s, TDataTypeCode d);          // 39
TConvertStatus CopyFloat64(TConvertInfo& info, TDataTypeCode s, TDataTypeCode d);
TConvertStatus CopyBlobRef(TConvertInfo& info, TDataTypeCode s, TDataTypeCode d);
TConvertStatus CopyFixedValue(TConvertInfo& info, TDataTypeCode s, TDataTypeCode d);  // width in s

}  // namespace kw::conv
