#include "dataaccess/KwAccessConsts.h"

#include "base/KwFormat.h"

namespace kw {

void UnknownPropAssertion(int32_t prop, int line) {
  throw EAssertionFailed(std::to_string(prop), kAccessUnit, line);
}

void AbstractMethodAssertion(const char* unit, int line) {
  throw EAssertionFailed("Abstract method", unit, line);
}

}  // namespace kw
