// The Oracle transaction: a local transaction of one session (SET
// TRANSACTION statements, commit and rollback of the client interface,
// the server's local transaction id), or a distributed one driven through
// transaction handles, one branch per session, prepared and committed in
// two phases. Savepoints are statements on every session.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "base/KwBytes.h"
#include "dataaccess/KwTransaction.h"
#include "oracle/OraTransactionText.h"
#include "oracle/client/OraOCITypes.h"

namespace kw {

class TOCIConnection;

enum TOraTransactionState : uint8_t { tsInactive, tsActive, tsPrepared, tsFinished };

struct TOraTransactionBranch {
  TBytes BranchQualifier;
  TOraTransactionState State = tsInactive;
  void* TransHandle = nullptr;
};

class TOCITransaction : public TKwTransaction {
 public:
  TOCITransaction();
  ~TOCITransaction() override;

  bool SetProp(int32_t prop, const Variant& value) override;
  bool GetProp(int32_t prop, Variant& value) override;
  bool GetInTransaction() override { return GetInTransaction(false); }
  // Active after a look at the server: a local transaction that ended
  // there is no longer active; with checkServer an inactive one becomes
  // active when the session has a transaction open.
  bool GetInTransaction(bool checkServer);
  void AssignConnect(TKwTransaction* source) override;
  void StartTransaction() override;
  void Commit() override;
  void Rollback() override;
  void Savepoint(const std::string& name) override;
  void RollbackToSavepoint(const std::string& name) override;

  void SetTransactionId(const TBytes& id) { TransactionId = id; }
  void SetBranchQualifier(int32_t index, const TBytes& qualifier);

  // ---- state (design names)
  std::string LocalTransactionId;
  std::string TransactionName;  // prTransactionName
  std::string RollbackSegment;  // prRollbackSegment
  std::vector<TOraTransactionBranch> Branches;
  int32_t Timeout = 0;        // prTransactionTimeout
  int32_t ResumeTimeout = 0;  // prResumeTimeout
  bool Resume = false;        // prTransactionResume
  TBytes TransactionId;

 private:
  TOCIConnection* ConnectionAt(int32_t index) const;
  bool IsLocal() const { return Connections.Count() == 1 && TransactionId.empty(); }
  void StartLocal();
  void EndLocal(bool commit);
  void StartDistributed();
  void Detach();
  void Finish();
  std::string ReadLocalTransactionId(bool create);
  void RunStatement(TOCIConnection* connection, const std::string& sql);
  void CheckStatus(TOCIConnection* connection, sword status);

  std::unique_ptr<TOraXid> xid_;
};

}  // namespace kw
