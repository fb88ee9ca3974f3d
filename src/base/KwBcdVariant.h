// The decimal BCD custom variant kind: a variant that owns a TBcd.
#pragma once

#include "base/KwBcd.h"
#include "base/KwVariant.h"

namespace kw {

// The kind's type code (registered on first use).
TVarType VarFMTBcd();
// A variant holding a copy of the value.
Variant VarFMTBcdCreate(const TBcd& value);
bool VarIsFMTBcd(const Variant& v);
// Empty gives 0; a BCD variant its value; numbers and number text convert
// exactly where they can (doubles through their 15-digit text); Null and
// other kinds raise EVariantTypeCastError.
TBcd VarToBcd(const Variant& v);

}  // namespace kw
