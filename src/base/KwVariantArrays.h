// Variant-array creation for the converters and the Python layer.
#pragma once

#include <cstdint>
#include <vector>

#include "base/KwVariant.h"

namespace kw {

// V becomes a variant array of elementType with the (low, high) bound pairs
// of `bounds`, one pair per dimension. An odd number of bounds or an element
// type that arrays cannot hold raises EVariantError.
void CreateVariantArray(Variant& v, const std::vector<int32_t>& bounds, TVarType elementType);

}  // namespace kw
