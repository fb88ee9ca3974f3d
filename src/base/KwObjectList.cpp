/*
 * Builds and throws the index error shared by the TKwObjectList instantiations, outside the
 * template.
 */
#include "base/KwObjectList.h"

namespace kw {

namespace {
constexpr const char* kListIndexError = "List index out of bounds (%d)";
}

void RaiseListIndexError(int64_t index) { throw EListError(Format(kListIndexError, {static_cast<long long>(index)})); }

}  // namespace kw
