// C types and status codes of the Oracle Call Interface as this binding
// uses them; the names of its numbers are in OraOCINames.h.
#pragma once

#include <cstdint>

#include "oracle/client/OraOCINames.h"

namespace kw {

using sword = int32_t;
using sb4 = int32_t;
using ub4 = uint32_t;
using sb2 = int16_t;
using ub2 = uint16_t;
using sb1 = int8_t;
using ub1 = uint8_t;
using OraText = unsigned char;

// OCI statuses.
constexpr sword OCI_SUCCESS = 0;
constexpr sword OCI_SUCCESS_WITH_INFO = 1;
constexpr sword OCI_NEED_DATA = 99;
constexpr sword OCI_NO_DATA = 100;
constexpr sword OCI_ERROR = -1;
constexpr sword OCI_INVALID_HANDLE = -2;

// sword OCIErrorGet(void* hndlp, ub4 recordno, OraText* sqlstate,
//                   sb4* errcodep, OraText* bufp, ub4 bufsiz, ub4 type)
using TOCIErrorGet = sword (*)(void*, ub4, OraText*, sb4*, OraText*, ub4, ub4);

}  // namespace kw
