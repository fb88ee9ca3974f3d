#include "base/KwErrors.h"

#include "base/KwFormat.h"

namespace kw {

void AssertionFailure(const char* unit, int line) {
  throw EAssertionFailed(Format("Assertion failure (%s, line %d)", {unit, line}));
}

}  // namespace kw
