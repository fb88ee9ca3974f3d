/*
 * Turns failed internal checks into EAssertionFailed exceptions naming the MemData unit.
 */
#include "memdata/MemData.Errors.h"

#include "base/KwFormat.h"

namespace kw {

void MemDataAssertion(std::string_view text, int line) {
  throw EAssertionFailed(std::string(text), "MemData", line);
}

}  // namespace kw
