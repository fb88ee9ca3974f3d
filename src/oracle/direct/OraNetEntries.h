// The Direct-mode functions of the client-interface entry-point table:
// environments, handles, attributes, errors, server attach, sessions and
// transactions here; statements, LOBs and values in their own units. Every
// entry is made by TDirectEntry (OraNetEntryChecks.h), which checks the
// handles it is given.
#pragma once

#include <cstdint>
#include <span>

namespace kw {

struct TDirectEntryInfo;

// The Direct function for an entry id of the OCI 8+ table, or nullptr for
// an entry that keeps the table's stub.
void* DirectEntryPoint(int entry);
// The Direct entry of an id (function and handle parameters), or nullptr.
const TDirectEntryInfo* DirectEntryInfo(int entry);
// Every Direct entry, in no particular order.
std::span<const TDirectEntryInfo* const> AllDirectEntries();
// Registers DirectEntryPoint as the table's resolver.
void RegisterDirectEntryPoints();

// The entries of each unit.
std::span<const TDirectEntryInfo> DirectStatementEntries();
std::span<const TDirectEntryInfo> DirectLobEntries();
std::span<const TDirectEntryInfo> DirectValueEntries();
std::span<const TDirectEntryInfo> DirectObjectEntries();
std::span<const TDirectEntryInfo> DirectXmlEntries();
std::span<const TDirectEntryInfo> DirectAnyDataEntries();

class TNetErrorHandle;
// Nothing for status 0; otherwise the Oracle error read from the error
// handle through the Direct OCIErrorGet (status 1 raises nothing).
void CheckDirectStatus(int32_t status, TNetErrorHandle* error);

}  // namespace kw
