// The SQL and the identifier block that Oracle transactions send: SET
// TRANSACTION statements, savepoints, the local transaction id and the
// X/Open transaction id given to the client interface. Names from the
// caller never change what a statement does: transaction names are string
// literals with their quotes doubled, rollback segments and savepoints are
// single identifiers.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/KwBytes.h"
#include "base/KwErrors.h"
#include "dataaccess/KwTransaction.h"

namespace kw {

// An identifier as it goes into SQL: a plain name (letter, then letters,
// digits, "_", "$", "#") as written, a double-quoted one without inner
// quotes as written, anything else without double quotes and NULs in
// double quotes; raises "Invalid %s name" (what) otherwise or when empty
// or longer than 128 bytes.
std::string OraIdentifierText(const std::string& name, const char* what);

// The PL/SQL blocks that start a local transaction, in order: the
// rollback segment, then READ ONLY or SERIALIZABLE, each with the NAME
// clause when a name is given, or the name alone. Raises "Unsupported
// transaction isolation level" for levels other than read committed and
// snapshot (serializable).
std::vector<std::string> LocalTransactionStatements(const std::string& name, const std::string& rollbackSegment,
                                                    bool readOnly, TKwIsolationLevel isolationLevel);

std::string SavepointStatement(const std::string& name);
std::string RollbackToSavepointStatement(const std::string& name);

// The block that reads the server's local transaction id into :result
// (creating a transaction when asked).
std::string LocalTransactionIdBlock(bool create);

// The X/Open transaction id of a branch as the client interface takes it
// (the C layout of its XID: three longs, then 128 bytes of data): format
// id 0, the lengths of the global id and the branch qualifier, then both
// (at most 64 bytes each; "%s cannot contain more than 64 elements" with
// TransactionId or BranchQualifier otherwise).
struct TOraXid {
  long FormatId;
  long TransactionIdLength;
  long BranchQualifierLength;
  uint8_t Data[128];
};
void PackXid(TOraXid& xid, const TBytes& transactionId, const TBytes& branchQualifier);

}  // namespace kw
