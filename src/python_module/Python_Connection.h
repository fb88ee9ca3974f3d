// The `connection` type: the DB-API session over one internal connection of
// the framework (its own, or one taken from a pool), with its open cursors,
// the autocommit switch and the data-type cast rules of its fetches.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "base/KwThread.h"
#include "base/KwVariant.h"
#include "dataaccess/KwConnection.h"
#include "dataaccess/KwConnectionPool.h"
#include "dataaccess/KwConnectionString.h"
#include "python_module/Python_Types.h"

namespace kw {

class TPythonConnection;
class TPythonCursor;

struct TPythonConnectionRecord {
  PyObject_HEAD
  char* connectString;  // owned copy of the text built at initialisation (secrets masked)
  TPythonConnection* impl;  // nullptr once closed
};

enum TPythonListOperation : uint8_t { olAdd, olRemove };

// The property code of the internal connection's automatic-commit option.
inline constexpr int32_t prConnAutoCommit = 5;

class TPythonConnection : public TPythonDbObject {
 public:
  // Changes with every change of the connection's type casts.
  uint32_t CastVersion() const { return castVersion_; }
  TPythonConnection();
  ~TPythonConnection() override;

  // Second construction step (the class getters of a subclass are reached
  // only here): the connect-string builder. The own internal connection is
  // made by Open.
  void Init();

  // Cast rules of the internal connection: user rules come before the
  // default ones, in the order they were added.
  void AddTypeCast(uint16_t dbType, uint16_t fieldType, int32_t fieldLength) override;
  void AddTypeCastByName(const std::string& fieldName, uint16_t fieldType, int32_t fieldLength) override;
  void ClearTypeCast() override;

  // The builder's callbacks: the codes 50002-50004 are the connection's
  // own, every other code goes to the internal connection.
  virtual Variant GetProp(int32_t code);
  virtual void SetProp(int32_t code, const Variant& value);
  virtual std::string GetConnectString();
  virtual void SetConnectString(const std::string& text);
  virtual void AfterPoolDecision() {}
  // True when the server commits each statement unless the internal
  // connection's automatic-commit option is off (the implicit transaction
  // is that option switched off); False when an implicit transaction is
  // the internal transaction started.
  virtual bool HasServerAutoCommit() const { return false; }
  virtual bool SupportsTwoPhaseCommit() const { return false; }
  virtual bool InTransaction();
  virtual void StartTransaction();
  virtual void Connect();
  virtual void Disconnect();
  virtual void SetDefaultTypeCasts();
  // Class getters.
  virtual std::unique_ptr<TKwConnection> NewInternalConnection();
  virtual TConnectionStringBuilderClass GetConnectStringBuilderClass() const;
  virtual const TKwPoolManagerClass& GetPoolManagerClass() const;
  virtual bool CommitsAfterEachStatement() const { return false; }
  virtual void Commit();
  virtual void CommitRetaining();
  virtual void Rollback();

  // connect(): applies the text's keys, takes the internal connection from
  // a pool when pooling is on, and connects.
  void Open(const std::string& connectString);
  // The pool decision (after the keys, before Connect).
  void PrepareInternalConnection();

  bool Autocommit() const { return autocommit_; }
  // Turning it on inside an open transaction commits it.
  void SetAutocommit(bool value);
  // True when the builder declares the key Autocommit.
  bool SupportsAutocommit() const;
  bool Pooled() const { return pooled_; }
  bool DisablePooling() const { return disablePooling_; }
  int32_t PoolId() const { return poolId_; }
  TKwConnection* InternalConnection() const { return internal_.get(); }
  bool Connected() const { return internal_ && internal_->GetConnected(); }

  // The cursor list: cursors are held without a reference (a cursor holds
  // one on its connection and unregisters itself when it closes).
  void RegisterCursor(TPythonCursor* cursor, TPythonListOperation operation);
  size_t CursorCount();

  // Around a statement that returns no rows: True when an implicit
  // transaction was opened for it; End is called only then.
  bool StartStatementTransaction();
  void EndStatementTransaction(bool success);

  // Closes every cursor, rolls back an open transaction, resets the
  // session and gives it back to its pool, or disconnects it. Every step
  // runs; the first failure is raised afterwards.
  void Close();

 protected:
  // How many rules at the end of the list are the default ones.
  void SetDefaultRuleCount(int32_t count) { defaultRuleCount_ = count; }

  // The internal connection's automatic-commit option.
  void SetInternalAutoCommit(bool on);
  bool InternalAutoCommit();

 private:
  // Gives the internal connection back to its pool or frees it; a session
  // whose state is not known to be clean (usable False) never goes back.
  void ReleaseInternalConnection(bool usable);

  std::unique_ptr<TConnectionStringBuilder> builder_;
  bool pooled_ = false;
  bool disablePooling_ = false;
  int32_t poolId_ = 0;
  std::unique_ptr<TKwConnectionParameters> poolParameters_;
  bool autocommit_ = true;
  int32_t defaultRuleCount_ = 0;
  uint32_t castVersion_ = 0;
  TCriticalSection cursorsLock_;
  std::vector<TPythonCursor*> cursors_;
  std::unique_ptr<TKwConnection> internal_;
};

class TPythonConnectionType : public TPythonObjectType {
 public:
  using TPythonObjectType::TPythonObjectType;

  // A new implementing object of this type's connection class.
  virtual std::unique_ptr<TPythonConnection> NewConnection() const;
  // The implementing object of a connection record, or nullptr when the
  // object is not a connection or is closed.
  static TPythonConnection* Implementation(PyObject* connection);

 protected:
  void Register() override;
};

}  // namespace kw
