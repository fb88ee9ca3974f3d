// Direct entry points of LOB and BFILE locators.
#include "oracle/client/OraCall.h"

namespace kw {

void* DirectLobEntryPoint(int) { return nullptr; }

}  // namespace kw
