// One server cursor: the statement handle (OCI 8) or cursor data area
// (OCI 7) of a prepared statement, a REF CURSOR or an implicit result,
// shared by reference between commands, parameters and record sets.
#pragma once

#include <cstdint>
#include <memory>

#include "dataaccess/KwCommand.h"
#include "dataaccess/KwCursor.h"
#include "oracle/OraEnums.h"
#include "oracle/client/OraCall.h"

namespace kw {

class TOraCursor : public TKwCursor {
 public:
  TOraCursor();
  const char* ClassName() const override { return "TOraCursor"; }
  // Frees the server-side handle; the object lives on.
  void Disconnect() override { FreeCursor(); }
  bool CanFetch() override;

  void Init(TOCISvcCtx* svcCtx, uint8_t callStyle);
  void SetSvcCtx(TOCISvcCtx* svcCtx);
  void ReleaseSvcCtx();
  void AllocCursor(TStatementMode mode);
  void* GetCda();
  // Inline when the handle is there (asked several times per execute).
  void* GetOCIStmt() { return callStyle_ == kCallStyleOCI80 && handle_ ? handle_ : MakeOCIStmt(); }
  // The cell that holds the statement handle (binds and defines of REF
  // CURSORs write a handle into it).
  void** GetOCIStmtPtr();
  void SetOCIStmt(void* handle);
  // Forgets the handle without freeing it (a handle the cache owns again).
  void DropOCIStmt();
  void FreeStatement();
  void FreeCursor();
  void SetPrefetchRows(int32_t rows);
  void SetFetchRows(int32_t rows);
  void Check(sword status);

  TOCISvcCtx* GetSvcCtx() const { return svcCtx_; }
  uint8_t CallStyle() const { return callStyle_; }
  TStatementMode StatementMode() const { return statementMode_; }
  void SetStatementMode(TStatementMode mode) { statementMode_ = mode; }
  int32_t PrefetchRows() const { return prefetchRows_; }
  int32_t FetchRows() const { return fetchRows_; }
  // The prefetch the statement gets (ApplyPrefetch's value).
  int32_t EffectivePrefetch() const;
  bool HasHandle() const { return handle_ != nullptr || cda_ != nullptr; }

  TCursorState State = csInactive;
  bool Scrollable = false;

 protected:
  ~TOraCursor() override;

 private:
  void ApplyPrefetch();
  void CheckStyle(uint8_t style) const;
  void* MakeOCIStmt();  // GetOCIStmt's checks and first allocation

  std::unique_ptr<uint8_t[]> cda_;
  void* handle_ = nullptr;
  TStatementMode statementMode_ = smUnknown;
  TOCISvcCtx* svcCtx_ = nullptr;
  TOCI8API* oci_ = nullptr;
  uint8_t callStyle_ = 0;
  int32_t prefetchRows_ = 0;
  int32_t fetchRows_ = 0;
};

}  // namespace kw
