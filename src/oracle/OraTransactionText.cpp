/*
 * Builds the SQL text and the identifier block for Oracle transactions; nothing here talks to a
 * server. Caller names enter SQL by two routes: transaction names become string literals through
 * QuoteSQLString, while rollback segments and savepoints go through OraIdentifierText. No state is
 * kept between calls, and a name or id that cannot be used raises an exception before any text or
 * block is handed back.
 */
#include "oracle/OraTransactionText.h"

#include <cstring>

#include "base/KwFormat.h"
#include "dataaccess/KwSQLInfo.h"

namespace kw {

namespace {

constexpr const char* kInvalidName = "Invalid %s name";
constexpr const char* kUnsupportedIsolation = "Unsupported transaction isolation level";
constexpr const char* kTooLong = "%s cannot contain more than 64 elements";
constexpr size_t kMaxIdentifier = 128;
constexpr size_t kMaxXidPart = 64;

bool IsLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool IsNameChar(char c) { return IsLetter(c) || (c >= '0' && c <= '9') || c == '_' || c == '$' || c == '#'; }

}  // namespace

std::string OraIdentifierText(const std::string& name, const char* what) {
  auto invalid = [&]() { return Exception(Format(kInvalidName, {what})); };
  // The two extra bytes leave room for surrounding quotes: a quoted name may take 130 bytes, and
  // an unquoted one is held to 128 further down.
  if (name.empty() || name.size() > kMaxIdentifier + 2 || name.find('\0') != std::string::npos) throw invalid();
  if (name.size() >= 2 && name.front() == '"' && name.back() == '"') {
    const std::string inner = name.substr(1, name.size() - 2);
    if (inner.empty() || inner.find('"') != std::string::npos) throw invalid();
    return name;
  }
  if (name.size() > kMaxIdentifier) throw invalid();
  bool plain = IsLetter(name[0]);
  // One character outside the plain set is enough to send the name to the quoting path: sp_1 stays
  // as written, while 1sp or my point comes back in double quotes.
  for (char c : name) plain = plain && IsNameChar(c);
  if (plain) return name;
  if (name.find('"') != std::string::npos) throw invalid();
  return "\"" + name + "\"";
}

// Without a name or segment, read committed gives an empty list, so there is nothing to run. With
// only the name t1 the list is one block, begin SET TRANSACTION NAME 't1'; end;.
std::vector<std::string> LocalTransactionStatements(const std::string& name, const std::string& rollbackSegment,
                                                    bool readOnly, TKwIsolationLevel isolationLevel) {
  const std::string nameClause = name.empty() ? std::string() : " NAME " + QuoteSQLString(name);
  std::vector<std::string> statements;
  auto add = [&](const std::string& statement) { statements.push_back("begin " + statement + "; end;"); };
  if (!rollbackSegment.empty())
    add("SET TRANSACTION USE ROLLBACK SEGMENT " + OraIdentifierText(rollbackSegment, "rollback segment") +
        nameClause);
  // Read only wins over the isolation level, which is then not looked at, so an unsupported level
  // raises only for read-write transactions.
  if (readOnly) {
    add("SET TRANSACTION READ ONLY" + nameClause);
  } else if (isolationLevel == ilSnapshot) {
    add("SET TRANSACTION ISOLATION LEVEL SERIALIZABLE" + nameClause);
  } else if (isolationLevel != ilReadCommitted) {
    throw Exception(kUnsupportedIsolation);
  }
  if (!name.empty() && statements.empty()) add("SET TRANSACTION" + nameClause);
  return statements;
}

std::string SavepointStatement(const std::string& name) {
  return "SAVEPOINT " + OraIdentifierText(name, "savepoint");
}

std::string RollbackToSavepointStatement(const std::string& name) {
  return "ROLLBACK TO SAVEPOINT " + OraIdentifierText(name, "savepoint");
}

std::string LocalTransactionIdBlock(bool create) {
  return std::string("begin") + "  :result := sys.dbms_transaction.local_transaction_id" + (create ? "(true)" : "") +
         "; " + "end;";
}

void PackXid(TOraXid& xid, const TBytes& transactionId, const TBytes& branchQualifier) {
  // Both lengths are checked before xid is touched, so a refused id leaves the caller's block as
  // it was. Two parts of 64 bytes exactly fill the 128 bytes of Data.
  if (transactionId.size() > kMaxXidPart) throw Exception(Format(kTooLong, {"TransactionId"}));
  if (branchQualifier.size() > kMaxXidPart) throw Exception(Format(kTooLong, {"BranchQualifier"}));
  std::memset(&xid, 0, sizeof xid);
  xid.FormatId = 0;
  xid.TransactionIdLength = static_cast<long>(transactionId.size());
  xid.BranchQualifierLength = static_cast<long>(branchQualifier.size());
  if (!transactionId.empty()) std::memcpy(xid.Data, transactionId.data(), transactionId.size());
  // The qualifier follows the id with no gap, and only the two lengths tell them apart: a 3-byte
  // id and a 2-byte qualifier occupy Data[0..2] and Data[3..4], with zeros after.
  if (!branchQualifier.empty())
    std::memcpy(xid.Data + transactionId.size(), branchQualifier.data(), branchQualifier.size());
}

}  // namespace kw
