/*
 * Replaces v only after VarArrayCreate has returned without raising.
 */
#include "base/KwVariantArrays.h"

namespace kw {

void CreateVariantArray(Variant& v, const std::vector<int32_t>& bounds, TVarType elementType) {
  v = VarArrayCreate(bounds, elementType);
}

}  // namespace kw
