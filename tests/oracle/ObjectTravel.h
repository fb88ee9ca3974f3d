// Object values through statements on the raw entry points: a named-type
// value bound at the first placeholder of an INSERT, or defined at the
// first column of a SELECT and fetched once.
#pragma once

#include <string>

#include "oracle/OraConnection.h"

namespace kw::test {

// "" on success, else the failing step with the server's error. instance
// and indicator are the value's cells (a fetch fills them).
std::string TravelObject(TOCIConnection& connection, const std::string& sql, const void* tdo, void** instance,
                         void** indicator, bool bind);

}  // namespace kw::test
