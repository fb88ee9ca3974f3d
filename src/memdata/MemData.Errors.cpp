#include "memdata/MemData.Errors.h"

#include "base/KwFormat.h"

namespace kw {

void MemDataAssertion(std::string_view text, int line) {
  throw EAssertionFailed(Format("%s (MemData, line %d)", {text, line}));
}

}  // namespace kw
