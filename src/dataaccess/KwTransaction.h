// The server-neutral transaction: its connections, active flag, isolation
// level and read-only option, and the lock batch execution holds.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/KwThread.h"
#include "base/KwVariant.h"

namespace kw {

class TKwConnection;

// SetProp and GetProp pass these as integers, from ilReadCommitted = 0 to ilCustom = 5, so a new
// value in the middle would change the meaning of numbers that callers hold.
enum TKwIsolationLevel : uint8_t { ilReadCommitted, ilReadUnCommitted, ilRepeatableRead, ilIsolated, ilSnapshot, ilCustom };
enum TKwTransactionAction : uint8_t { taCommit, taRollback };

// The connections of a transaction (not owned).
class TKwConnections {
 public:
  int32_t Count() const { return static_cast<int32_t>(items_.size()); }
  TKwConnection* GetItem(int32_t index) const { return items_.at(static_cast<size_t>(index)); }
  int32_t IndexOf(const TKwConnection* c) const;
  void Add(TKwConnection* c) { items_.push_back(c); }
  // The index must be valid, as erase does not check it the way GetItem does. RemoveConnection
  // tests the result of IndexOf first.
  void Delete(int32_t index) { items_.erase(items_.begin() + index); }

 private:
  std::vector<TKwConnection*> items_;
};

class TKwTransaction {
 public:
  TKwTransaction();
  virtual ~TKwTransaction();
  TKwTransaction(const TKwTransaction&) = delete;
  TKwTransaction& operator=(const TKwTransaction&) = delete;

  virtual bool AddConnection(TKwConnection* connection);
  virtual bool RemoveConnection(TKwConnection* connection);
  virtual bool SetProp(int32_t prop, const Variant& value);
  virtual bool GetProp(int32_t prop, Variant& value);
  // CheckActive, CheckInactive and GetInTransaction go through this method, so overriding it
  // changes all three.
  virtual bool GetActive() { return Active; }
  virtual bool GetInTransaction() { return GetActive(); }
  virtual void AssignConnect(TKwTransaction* source);
  virtual void StartTransaction();
  virtual void Commit();
  virtual void Rollback();
  virtual int32_t Query0() { return 0; }
  virtual void CommitRetaining();
  virtual void RollbackRetaining();
  virtual void Savepoint(const std::string& name);
  virtual void ReleaseSavepoint(const std::string& name);
  virtual void RollbackToSavepoint(const std::string& name);
  // Clears the flag alone; nothing is rolled back and the connections stay listed.
  virtual void Reset() { Active = false; }
  virtual bool QueryBool() { return false; }

  // Pair it with UnlockTransaction on every path out, exceptions included, or other threads stay
  // blocked.
  void LockTransaction() { Lock.Enter(); }
  void UnlockTransaction() { Lock.Leave(); }
  void CheckInactive();
  void CheckActive();

  TCriticalSection Lock;
  // In the base class AssignConnect and Reset are the methods that write this; the base
  // StartTransaction does not set it.
  bool Active = false;
  TKwConnections Connections;
  TKwIsolationLevel IsolationLevel = ilReadCommitted;
  bool ReadOnly = false;
  // False after AssignConnect took over an active transaction.
  bool NativeTransaction = true;
};

}  // namespace kw
