/*
 * Owns the statement resource behind a cursor: a CDA buffer in the OCI 7 call style, a statement
 * handle in the OCI 8 style. Init binds the cursor to a service context, on which it holds a
 * reference, and allocation then waits until a CDA or handle is asked for. The mode recorded with
 * a handle decides how it is given back. Freeing needs the service context, so that reference goes
 * last.
 */
#include "oracle/OraCursor.h"

#include <cstring>

#include "oracle/OraMessages.h"
#include "oracle/client/OraOCITypes.h"
#include "oracle/client/OraCallSignatures.h"

namespace kw {

TOraCursor::TOraCursor() = default;

TOraCursor::~TOraCursor() {
  try {
    FreeCursor();
  } catch (...) {
  }
  // Runs again because a throw inside FreeCursor skips its own release; after a normal pass it
  // does nothing.
  ReleaseSvcCtx();
}

bool TOraCursor::CanFetch() { return State == csExecuted || State == csFetching || State == csFetchingAll; }

void TOraCursor::Init(TOCISvcCtx* svcCtx, uint8_t callStyle) {
  if (svcCtx == svcCtx_ && callStyle == callStyle_) return;
  FreeCursor();
  SetSvcCtx(svcCtx);
  callStyle_ = callStyle;
}

void TOraCursor::SetSvcCtx(TOCISvcCtx* svcCtx) {
  if (svcCtx == svcCtx_) return;
  // The new reference is taken before the old one is dropped.
  if (svcCtx) svcCtx->AddRef();
  ReleaseSvcCtx();
  svcCtx_ = svcCtx;
  oci_ = svcCtx ? svcCtx->OCI8() : nullptr;
}

void TOraCursor::ReleaseSvcCtx() {
  if (!svcCtx_) return;
  TOCISvcCtx* s = svcCtx_;
  svcCtx_ = nullptr;
  oci_ = nullptr;
  s->Release();
}

void TOraCursor::CheckStyle(uint8_t style) const {
  // An unset style is reported as not initialized before the two styles are compared.
  if (callStyle_ != kCallStyleOCI73 && callStyle_ != kCallStyleOCI80) throw Exception(SOCINotInitialized);
  if (callStyle_ != style) throw Exception(style == kCallStyleOCI73 ? SNeedOCI73 : SNeedOCI80);
}

void TOraCursor::Check(sword status) {
  if (status != OCI_SUCCESS) oci_->RaiseSvcCtxError(status, svcCtx_);
}

void TOraCursor::AllocCursor(TStatementMode mode) {
  // An unset style is taken from the home.
  if (callStyle_ == kCallStyleNone && svcCtx_) callStyle_ = svcCtx_->Home()->OCICallStyle;
  if (callStyle_ == kCallStyleOCI73) {
    if (!cda_) {
      cda_ = std::make_unique<uint8_t[]>(sizeof(TOCI7Cda));
      std::memset(cda_.get(), 0, sizeof(TOCI7Cda));
    }
  } else if (callStyle_ == kCallStyleOCI80) {
    if (handle_) return;
    TOracleHome* home = svcCtx_->Home();
    // A cached statement never gets its own handle here. A prepared one does in Direct mode or
    // with a client below 12000: 11200 allocates, 12100 only records the mode and leaves the
    // handle null.
    if (mode == smAllocated || (mode != smCached && (home->IsDirect() || home->OCIVersion < 12000))) {
      void* h = nullptr;
      Check(oci_->Call<oci8::OCIHandleAlloc>(svcCtx_->EnvHandle(), &h, OCI_HTYPE_STMT,
                                             size_t{0}, nullptr));
      SetOCIStmt(h);
      statementMode_ = smAllocated;
    } else {
      statementMode_ = mode;
    }
  } else {
    throw Exception(SOCINotInitialized);
  }
}

void* TOraCursor::GetCda() {
  CheckStyle(kCallStyleOCI73);
  if (!cda_) AllocCursor(smAllocated);
  return cda_.get();
}

void* TOraCursor::MakeOCIStmt() {
  CheckStyle(kCallStyleOCI80);
  if (!handle_) AllocCursor(smAllocated);
  return handle_;
}

void** TOraCursor::GetOCIStmtPtr() {
  CheckStyle(kCallStyleOCI80);
  if (!handle_) AllocCursor(smAllocated);
  return &handle_;
}

void TOraCursor::SetOCIStmt(void* handle) {
  handle_ = handle;
  if (handle) ApplyPrefetch();
}

// Forgets the handle without freeing it.
void TOraCursor::DropOCIStmt() {
  handle_ = nullptr;
  statementMode_ = smUnknown;
}

void TOraCursor::FreeStatement() {
  if (!handle_) return;
  void* h = handle_;
  const TStatementMode mode = statementMode_;
  // Cleared before the client call, so that a failing status cannot lead to a second free of the
  // same handle.
  handle_ = nullptr;
  statementMode_ = smUnknown;
  // Without a service context handle, outside Direct mode, the statement is dropped with no client
  // call.
  if (!svcCtx_ || !(svcCtx_->SvcCtxHandle() || svcCtx_->Home()->IsDirect())) return;
  switch (mode) {
    case smPrepared:
      Check(oci_->Call<oci8::OCIStmtRelease>(h, svcCtx_->ErrorHandle(),
                                             static_cast<const OraText*>(nullptr), ub4{0}, OCI_DEFAULT));
      break;
    case smCached:
      Check(oci_->Call<oci8::OCIStmtRelease>(h, svcCtx_->ErrorHandle(),
                                             static_cast<const OraText*>(nullptr), ub4{0}, OCI_STRLS_CACHE_DELETE));
      break;
    case smAllocated:
      Check(oci_->Call<oci8::OCIHandleFree>(h, OCI_HTYPE_STMT));
      break;
    default:
      // A handle the cursor was lent (an implicit result): its statement
      // frees it.
      break;
  }
}

void TOraCursor::FreeCursor() {
  if (cda_) {
    CheckStyle(kCallStyleOCI73);
    cda_.reset();
  }
  if (handle_) {
    CheckStyle(kCallStyleOCI80);
    FreeStatement();
  }
  ReleaseSvcCtx();
}

void TOraCursor::SetPrefetchRows(int32_t rows) {
  if (rows == prefetchRows_) return;
  prefetchRows_ = rows;
  ApplyPrefetch();
}

void TOraCursor::SetFetchRows(int32_t rows) {
  if (rows == fetchRows_) return;
  fetchRows_ = rows;
  ApplyPrefetch();
}

// Negative means no prefetch and a positive setting wins. Zero derives it from the fetch size plus
// one, capped at 101: 25 gives 26, 500 gives 101, 0 gives 1.
int32_t TOraCursor::EffectivePrefetch() const {
  if (prefetchRows_ < 0) return 0;
  if (prefetchRows_ > 0) return prefetchRows_;
  if (fetchRows_ > 100) return 101;
  if (fetchRows_ >= 1) return fetchRows_ + 1;
  return 1;
}

void TOraCursor::ApplyPrefetch() {
  // Settings made before a handle exists are only stored; SetOCIStmt applies them later.
  if (!svcCtx_ || !handle_ || !oci_ || svcCtx_->Home()->OCIVersion < 9000) return;
  ub4 value = static_cast<ub4>(EffectivePrefetch());
  Check(oci_->Call<oci8::OCIAttrSet>(handle_, OCI_HTYPE_STMT, &value, ub4{0},
                                     OCI_ATTR_PREFETCH_ROWS, svcCtx_->ErrorHandle()));
  // Zero rows alone would leave the memory limit in force, so it is zeroed too.
  if (value == 0) {
    ub4 zero = 0;
    Check(oci_->Call<oci8::OCIAttrSet>(handle_, OCI_HTYPE_STMT, &zero, ub4{0},
                                       OCI_ATTR_PREFETCH_MEMORY, svcCtx_->ErrorHandle()));
  }
}

}  // namespace kw
