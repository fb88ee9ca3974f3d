#include "dataaccess/KwAccessConsts.h"

#include "base/KwFormat.h"

namespace kw {

void UnknownPropAssertion(int32_t prop, int line) {
  throw EAssertionFailed(Format("%d (%s, line %d)", {prop, kAccessUnit, line}));
}

void AbstractMethodAssertion(const char* unit, int line) {
  throw EAssertionFailed(Format("Abstract method (%s, line %d)", {unit, line}));
}

}  // namespace kw
