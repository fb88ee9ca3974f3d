// The default converters. Each source kind has one family function that
// serves all its destinations; a converter is that function bound to its
// pair (TConvertProcedure). Families: integers and Single, the floats, the
// BCD kinds, Boolean, dates and times, SQL time stamps, the string kinds,
// memos, blobs, the byte kinds, variants and GUID text.
#pragma once

#include "conversion/KwDataTypeMap.Types.h"

namespace kw {

struct TDataConverters {
  // The converter of the pair (A, B) as the default table registers it
  // (currency served by the double converters, shared blob and memo
  // converters); a converter with no code when the family has none.
  static TConvertProcedure Get(TDataTypeCode source, TDataTypeCode dest);
  // Copies 8 bytes: double <-> currency.
  static TConvertProcedure CopyFloat64Value();
  // Copies the blob reference itself (memo kinds and blob among themselves).
  static TConvertProcedure CopyBlobReference();
  // Currency to scaled BCD, tolerating noise below the fourth decimal.
  static TConvertProcedure FromCurrencyToScaledBCD();
  // Fixed-width copies registered nowhere.
  static TConvertProcedure Copy8BitValue();
  static TConvertProcedure Copy16BitValue();
  static TConvertProcedure Copy32BitValue();
};

}  // namespace kw
