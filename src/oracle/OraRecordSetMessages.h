// Messages of the Oracle record set and transactions.
#pragma once

namespace kw {

// Holds inline constexpr pointers to string literals, so several sources can include them without
// duplicate definitions or start-up initialization; no text has a placeholder to fill in.
inline constexpr const char* kOraRecordSetUnit = "OraClasses";

inline constexpr const char* SNotRows = "SQL statement doesn't return rows";
inline constexpr const char* SReopenNotAllowed = "Reopen is not allowed";
inline constexpr const char* SUnsupportedDisconnectedType = "Unsupported Disconnected mode type";

// From here on the texts concern transactions, which can span several connections, rather than the
// record set.
inline constexpr const char* SNoConnectionsInTransaction = "There are no connections in the transaction";
inline constexpr const char* SNoTransactionNameOrXid =
    "Cannot start distributed transaction without transaction name or XID";
inline constexpr const char* SConnectionInTransactionNotActive =
    "One of the connections in the transaction is not active";
inline constexpr const char* SUnsupportedIsolationLevel = "Unsupported transaction isolation level";
inline constexpr const char* SDistributedDirect = "Distributed transactions are not supported in Direct mode";

}  // namespace kw
