/*
 * Keeps the part of a transaction that does not depend on a database: its list of connections, two
 * options reached by property code, and checks on the active state. The real work is left to
 * derived classes. Start, commit and rollback end in an abstract-method assertion here, while the
 * retaining and savepoint calls throw that the operation is not supported, so a database without
 * them needs no override.
 */
#include "dataaccess/KwTransaction.h"

#include "dataaccess/KwAccessConsts.h"
#include "dataaccess/KwPropCodes.h"

namespace kw {

// Compares addresses, not contents. AddConnection and RemoveConnection both rely on -1 for a
// missing connection.
int32_t TKwConnections::IndexOf(const TKwConnection* c) const {
  for (size_t i = 0; i < items_.size(); ++i)
    if (items_[i] == c) return static_cast<int32_t>(i);
  return -1;
}

TKwTransaction::TKwTransaction() = default;
TKwTransaction::~TKwTransaction() = default;

bool TKwTransaction::AddConnection(TKwConnection* connection) {
  // A connection is listed once at most, so a single RemoveConnection takes it out for good.
  if (Connections.IndexOf(connection) >= 0) return false;
  Connections.Add(connection);
  return true;
}

bool TKwTransaction::RemoveConnection(TKwConnection* connection) {
  const int32_t i = Connections.IndexOf(connection);
  if (i < 0) return false;
  Connections.Delete(i);
  return true;
}

bool TKwTransaction::SetProp(int32_t prop, const Variant& value) {
  switch (prop) {
    case prIsolationLevel:
      IsolationLevel = static_cast<TKwIsolationLevel>(VarToInt32(value));
      return true;
    case prReadOnly:
      ReadOnly = VarToBoolean(value);
      return true;
    default:
      // Nothing is returned after this macro, so it has to leave the function itself.
      KW_UNKNOWN_PROP(prop);
  }
}

bool TKwTransaction::GetProp(int32_t prop, Variant& value) {
  switch (prop) {
    case prIsolationLevel:
      value = Variant(static_cast<int32_t>(IsolationLevel));
      return true;
    case prReadOnly:
      value = Variant(ReadOnly);
      return true;
    default:
      KW_UNKNOWN_PROP(prop);
  }
}

void TKwTransaction::AssignConnect(TKwTransaction* source) {
  Active = source->Active;
  // An active source means the transaction was started elsewhere. With an inactive source the flag
  // keeps its earlier value.
  if (Active) NativeTransaction = false;
}

void TKwTransaction::StartTransaction() { AbstractMethodAssertion(kAccessUnit, __LINE__); }
void TKwTransaction::Commit() { AbstractMethodAssertion(kAccessUnit, __LINE__); }
void TKwTransaction::Rollback() { AbstractMethodAssertion(kAccessUnit, __LINE__); }
void TKwTransaction::CommitRetaining() { throw Exception(SOperationNotSupported); }
void TKwTransaction::RollbackRetaining() { throw Exception(SOperationNotSupported); }
void TKwTransaction::Savepoint(const std::string&) { throw Exception(SOperationNotSupported); }
void TKwTransaction::ReleaseSavepoint(const std::string&) { throw Exception(SOperationNotSupported); }
void TKwTransaction::RollbackToSavepoint(const std::string&) { throw Exception(SOperationNotSupported); }

void TKwTransaction::CheckInactive() {
  // Asks the virtual GetActive and not the Active field, so an override decides what counts as
  // active. CheckActive does the same.
  if (GetActive()) throw Exception(SActiveTransaction);
}

void TKwTransaction::CheckActive() {
  if (!GetActive()) throw Exception(SInactiveTransaction);
}

}  // namespace kw
