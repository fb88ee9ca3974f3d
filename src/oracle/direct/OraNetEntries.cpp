#include "oracle/direct/OraNetEntries.h"

#include <cstddef>
#include <cstring>

#include "base/KwUtf.h"
#include "oracle/client/OraCall.h"
#include "oracle/client/OraError.h"
#include "oracle/client/OraOCITypes.h"
#include "oracle/direct/OraNetDescribe.h"
#include "oracle/direct/OraNetEntryChecks.h"
#include "oracle/direct/OraNetHandles.h"
#include "oracle/direct/OraNetServiceContext.h"
#include "oracle/direct/OraNetStatement.h"
#include "oracle/direct/OraNetText.h"

namespace kw {

void* DirectValueEntryPoint(int entry);
void* DirectStatementEntryPoint(int entry);
void* DirectLobEntryPoint(int entry);

namespace {

sword DirectEnvCreate(void** env, ub4 mode, void*, void*, void*, void*, size_t, void**) {
  if (env == nullptr) return OCI_INVALID_HANDLE;
  auto* h = new TNetEnvHandle(mode);
  *env = h->GetHandle();
  return OCI_SUCCESS;
}

sword DirectHandleAlloc(const void* parent, void** handle, ub4 type, size_t, void**) {
  TNetHandle* owner = HandleAs<TNetHandle>(parent);
  if (owner == nullptr || handle == nullptr) return OCI_INVALID_HANDLE;
  TNetHandle* h = nullptr;
  switch (type) {
    case OCI_HTYPE_ERROR: h = new TNetErrorHandle(owner); break;
    case OCI_HTYPE_SVCCTX: h = new TNetServiceContext(owner); break;
    case OCI_HTYPE_SERVER: h = new TNetServerHandle(owner); break;
    case OCI_HTYPE_SESSION: h = new TNetUserSessionHandle(owner); break;
    case OCI_HTYPE_STMT: h = new TNetStatement(EnvOf(owner)); break;
    case OCI_HTYPE_DESCRIBE: h = new TNetDescribeHandle(owner); break;
    default: return OCI_INVALID_HANDLE;  // environments come from OCIEnvCreate only
  }
  *handle = h->GetHandle();
  return OCI_SUCCESS;
}

// Frees a handle the caller allocated, whatever type it names; handles that
// belong to another object (binds, defines, parameters) are not the
// caller's to free.
sword DirectHandleFree(void* handle, ub4) {
  TNetHandle* h = HandleAs<TNetHandle>(handle);
  if (h == nullptr) return handle == nullptr ? OCI_SUCCESS : OCI_INVALID_HANDLE;
  if (!h->FreedByCaller()) return OCI_INVALID_HANDLE;
  delete h;
  return OCI_SUCCESS;
}

sword DirectDescriptorFree(void* descriptor, ub4 type) {
  // Parameter descriptors belong to their statement or describe handle.
  if (descriptor == nullptr || type == OCI_DTYPE_PARAM) return OCI_SUCCESS;
  TNetHandle* h = HandleAs<TNetDescriptor>(descriptor);
  if (h == nullptr || !h->FreedByCaller()) return OCI_INVALID_HANDLE;
  delete h;
  return OCI_SUCCESS;
}

sword DirectAttrGet(const void* target, ub4, void* value, ub4* size, ub4 attribute, void* errorHandle) {
  TNetHandle* h = HandleAs<TNetHandle>(target);
  TNetErrorHandle* error = nullptr;
  if (h == nullptr || !OptionalErrorHandle(errorHandle, error)) return OCI_INVALID_HANDLE;
  return h->AttrGet(value, size, attribute, error);
}

sword DirectAttrGetInt(const void* target, ub4 type, void* value, ub4* size, ub4 attribute, void* error) {
  if (value != nullptr) std::memset(value, 0, 4);
  return DirectAttrGet(target, type, value, size, attribute, error);
}

sword DirectAttrSet(void* target, ub4, void* value, ub4 size, ub4 attribute, void* errorHandle) {
  TNetHandle* h = HandleAs<TNetHandle>(target);
  TNetErrorHandle* error = nullptr;
  if (h == nullptr || !OptionalErrorHandle(errorHandle, error)) return OCI_INVALID_HANDLE;
  return h->AttrSet(value, size, attribute, error);
}

sword DirectParamGet(const void* handle, ub4, void* errorHandle, void** param, ub4 position) {
  TNetHandle* h = HandleAs<TNetHandle>(handle);
  TNetErrorHandle* error = nullptr;
  if (h == nullptr || !OptionalErrorHandle(errorHandle, error)) return OCI_INVALID_HANDLE;
  return h->ParamGet(error, param, position);
}

sword DirectErrorGet(void* handle, ub4, OraText*, sb4* code, OraText* buffer, ub4 size, ub4 type) {
  if (type != OCI_HTYPE_ERROR) return OCI_INVALID_HANDLE;
  TNetErrorHandle* e = HandleAs<TNetErrorHandle>(handle);
  if (e == nullptr) return OCI_INVALID_HANDLE;
  if (code != nullptr) *code = e->LastCode;
  if (e->LastCode == 0) return OCI_NO_DATA;
  StringToOCIBuffer(e->LastMessage, buffer, size, Utf16Of(e));
  return OCI_SUCCESS;
}

sword DirectServerAttach(void* server, void*, const OraText* text, sb4 length, ub4) {
  auto* s = HandleAs<TNetServerHandle>(server);
  if (s == nullptr) return OCI_INVALID_HANDLE;
  s->ServerText = OCITextLenToString(Utf16Of(s), text, length < 0 ? 0 : ub4(length));
  return OCI_SUCCESS;
}

sword DirectServerDetach(void* server, void*, ub4) {
  return HandleAs<TNetServerHandle>(server) != nullptr ? OCI_SUCCESS : OCI_INVALID_HANDLE;
}

// The service context and the optional error handle of a call; false when
// either is no live handle of its kind.
bool ContextAndError(void* context, void* errorHandle, TNetServiceContext*& ctx, TNetErrorHandle*& error) {
  ctx = HandleAs<TNetServiceContext>(context);
  return ctx != nullptr && OptionalErrorHandle(errorHandle, error);
}

sword DirectSessionBegin(void* context, void* errorHandle, void* session, ub4 credentials, ub4 mode) {
  TNetServiceContext* ctx;
  TNetErrorHandle* error;
  auto* user = HandleAs<TNetUserSessionHandle>(session);
  if (!ContextAndError(context, errorHandle, ctx, error) || (session != nullptr && user == nullptr))
    return OCI_INVALID_HANDLE;
  ctx->UserSession = user;
  return ctx->Logon(error, credentials, mode);
}

sword DirectSessionEnd(void* context, void* errorHandle, void*, ub4) {
  TNetServiceContext* ctx;
  TNetErrorHandle* error;
  if (!ContextAndError(context, errorHandle, ctx, error)) return OCI_INVALID_HANDLE;
  return ctx->Logoff(error);
}

sword DirectServerVersion(void* handle, void*, OraText* buffer, ub4 size, ub1 type) {
  if (type != OCI_HTYPE_SVCCTX) return OCI_SUCCESS;
  TNetServiceContext* ctx = HandleAs<TNetServiceContext>(handle);
  if (ctx == nullptr) return OCI_INVALID_HANDLE;
  return ctx->GetServerVersionText(buffer, size);
}

sword DirectBreak(void* handle, void* errorHandle) {
  TNetServiceContext* ctx;
  TNetErrorHandle* error;
  if (!ContextAndError(handle, errorHandle, ctx, error)) return OCI_INVALID_HANDLE;
  return ctx->Break(error);
}

sword DirectPasswordChange(void* context, void* errorHandle, const OraText* user, ub4 userLength,
                           const OraText* oldPw, ub4 oldLength, const OraText* newPw, ub4 newLength, ub4) {
  TNetServiceContext* ctx;
  TNetErrorHandle* error;
  if (!ContextAndError(context, errorHandle, ctx, error)) return OCI_INVALID_HANDLE;
  bool utf16 = Utf16Of(ctx);
  return ctx->ChangePassword(error, OCITextLenToString(utf16, user, userLength),
                             OCITextLenToString(utf16, oldPw, oldLength), OCITextLenToString(utf16, newPw, newLength));
}

sword DirectTransCommit(void* context, void* errorHandle, ub4) {
  TNetServiceContext* ctx;
  TNetErrorHandle* error;
  if (!ContextAndError(context, errorHandle, ctx, error)) return OCI_INVALID_HANDLE;
  return ctx->Commit(error);
}

sword DirectTransRollback(void* context, void* errorHandle, ub4) {
  TNetServiceContext* ctx;
  TNetErrorHandle* error;
  if (!ContextAndError(context, errorHandle, ctx, error)) return OCI_INVALID_HANDLE;
  return ctx->Rollback(error);
}

template <class F>
void* P(F f) {
  return reinterpret_cast<void*>(f);
}

}  // namespace

void* DirectEntryPoint(int entry) {
  switch (entry) {
    case oci8::OCIEnvCreate: return P(&DirectEnvCreate);
    case oci8::OCIHandleAlloc: return P(&DirectHandleAlloc);
    case oci8::OCIHandleFree: return P(&DirectHandleFree);
    case oci8::OCIDescriptorFree: return P(&DirectDescriptorFree);
    case oci8::OCIAttrGet: return P(&DirectAttrGet);
    case oci8::OCIAttrGetInt: return P(&DirectAttrGetInt);
    case oci8::OCIAttrSet:
    case oci8::OCIAttrSetInt: return P(&DirectAttrSet);
    case oci8::OCIParamGet: return P(&DirectParamGet);
    case oci8::OCIErrorGet: return P(&DirectErrorGet);
    case oci8::OCIServerAttach: return P(&DirectServerAttach);
    case oci8::OCIServerDetach: return P(&DirectServerDetach);
    case oci8::OCISessionBegin: return P(&DirectSessionBegin);
    case oci8::OCISessionEnd: return P(&DirectSessionEnd);
    case oci8::OCIServerVersion: return P(&DirectServerVersion);
    case oci8::OCIBreak: return P(&DirectBreak);
    case oci8::OCIPasswordChange: return P(&DirectPasswordChange);
    case oci8::OCITransCommit: return P(&DirectTransCommit);
    case oci8::OCITransRollback: return P(&DirectTransRollback);
    default:
      if (void* p = DirectStatementEntryPoint(entry)) return p;
      if (void* p = DirectLobEntryPoint(entry)) return p;
      return DirectValueEntryPoint(entry);
  }
}

void RegisterDirectEntryPoints() { SetDirectEntryResolver(&DirectEntryPoint); }

namespace {
// Start-up: the entry-point table of Direct mode finds these functions.
const bool kRegistered = (RegisterDirectEntryPoints(), true);
}  // namespace

void CheckDirectStatus(int32_t status, TNetErrorHandle* error) {
  if (status == OCI_SUCCESS) return;
  TOraError::RaiseError(&DirectErrorGet, status, Utf16Of(error), error);
}

}  // namespace kw
