// Client-interface names used here until the shared names header of
// oracle/client holds them; removed then.
#pragma once

#include "oracle/client/OraOCITypes.h"

namespace kw {

constexpr ub4 OCI_ATTR_DIRECT_IO_HANDLER = 10004;
constexpr ub4 OCI_STRLS_CACHE_DELETE = 0x10;

}  // namespace kw
