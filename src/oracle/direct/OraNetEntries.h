// The Direct-mode functions of the client-interface entry-point table:
// environments, handles, attributes, errors, server attach, sessions and
// transactions.
#pragma once

#include <cstdint>

namespace kw {

// The Direct function for an entry id of the OCI 8+ table, or nullptr for
// an entry that keeps the table's stub.
void* DirectEntryPoint(int entry);
// Registers DirectEntryPoint as the table's resolver.
void RegisterDirectEntryPoints();

class TNetErrorHandle;
// Nothing for status 0; otherwise the Oracle error read from the error
// handle through the Direct OCIErrorGet (status 1 raises nothing).
void CheckDirectStatus(int32_t status, TNetErrorHandle* error);

}  // namespace kw
