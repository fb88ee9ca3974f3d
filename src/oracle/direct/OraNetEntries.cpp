#include "oracle/direct/OraNetEntries.h"

#include <cstddef>
#include <cstring>

#include "base/KwUtf.h"
#include "oracle/client/OraCall.h"
#include "oracle/client/OraError.h"
#include "oracle/client/OraOCITypes.h"
#include "oracle/direct/OraNetHandles.h"
#include "oracle/direct/OraNetServiceContext.h"
#include "oracle/direct/OraNetStatement.h"
#include "oracle/direct/OraNetText.h"

namespace kw {

void* DirectValueEntryPoint(int entry);

namespace {

TNetHandle* H(const void* handle) { return static_cast<TNetHandle*>(const_cast<void*>(handle)); }
TNetErrorHandle* E(void* handle) { return static_cast<TNetErrorHandle*>(H(handle)); }
bool Utf16Of(TNetHandle* h) {
  TNetEnvHandle* env = EnvOf(h);
  return env != nullptr && env->Utf16Mode;
}

sword DirectEnvCreate(void** env, ub4 mode, void*, void*, void*, void*, size_t, void**) {
  auto* h = new TNetEnvHandle(mode);
  *env = h->GetHandle();
  return OCI_SUCCESS;
}

sword DirectHandleAlloc(const void* parent, void** handle, ub4 type, size_t, void**) {
  TNetHandle* owner = H(parent);
  TNetHandle* h = nullptr;
  switch (type) {
    case OCI_HTYPE_ERROR: h = new TNetErrorHandle(owner); break;
    case OCI_HTYPE_SVCCTX: h = new TNetServiceContext(owner); break;
    case OCI_HTYPE_SERVER: h = new TNetServerHandle(owner); break;
    case OCI_HTYPE_SESSION: h = new TNetUserSessionHandle(owner); break;
    case OCI_HTYPE_STMT: h = new TNetStatement(EnvOf(owner)); break;
    default: return OCI_INVALID_HANDLE;  // describe handles come with the describe layer
  }
  *handle = h->GetHandle();
  return OCI_SUCCESS;
}

sword DirectHandleFree(void* handle, ub4) {
  delete H(handle);
  return OCI_SUCCESS;
}

sword DirectDescriptorFree(void* descriptor, ub4 type) {
  if (descriptor != nullptr && type != 53) delete H(descriptor);
  return OCI_SUCCESS;
}

sword DirectAttrGet(const void* target, ub4, void* value, ub4* size, ub4 attribute, void* error) {
  return H(target)->AttrGet(value, size, attribute, E(error));
}

sword DirectAttrGetInt(const void* target, ub4 type, void* value, ub4* size, ub4 attribute, void* error) {
  if (value != nullptr) std::memset(value, 0, 4);
  return DirectAttrGet(target, type, value, size, attribute, error);
}

sword DirectAttrSet(void* target, ub4, void* value, ub4 size, ub4 attribute, void* error) {
  return H(target)->AttrSet(value, size, attribute, E(error));
}

sword DirectParamGet(const void* handle, ub4, void* error, void** param, ub4 position) {
  return H(handle)->ParamGet(E(error), param, position);
}

sword DirectErrorGet(void* handle, ub4, OraText*, sb4* code, OraText* buffer, ub4 size, ub4 type) {
  if (type != OCI_HTYPE_ERROR) return OCI_INVALID_HANDLE;
  TNetErrorHandle* e = E(handle);
  if (code != nullptr) *code = e->LastCode;
  if (e->LastCode == 0) return OCI_NO_DATA;
  StringToOCIBuffer(e->LastMessage, buffer, size, Utf16Of(e));
  return OCI_SUCCESS;
}

sword DirectServerAttach(void* server, void*, const OraText* text, sb4 length, ub4) {
  auto* s = static_cast<TNetServerHandle*>(H(server));
  s->ServerText = OCITextLenToString(Utf16Of(s), text, length < 0 ? 0 : ub4(length));
  return OCI_SUCCESS;
}

sword DirectServerDetach(void*, void*, ub4) { return OCI_SUCCESS; }

TNetServiceContext* C(void* handle) { return static_cast<TNetServiceContext*>(H(handle)); }

sword DirectSessionBegin(void* context, void* error, void* session, ub4 credentials, ub4 mode) {
  C(context)->UserSession = static_cast<TNetUserSessionHandle*>(H(session));
  return C(context)->Logon(E(error), credentials, mode);
}

sword DirectSessionEnd(void* context, void* error, void*, ub4) { return C(context)->Logoff(E(error)); }

sword DirectServerVersion(void* handle, void*, OraText* buffer, ub4 size, ub1 type) {
  if (type != OCI_HTYPE_SVCCTX) return OCI_SUCCESS;
  return C(handle)->GetServerVersionText(buffer, size);
}

sword DirectBreak(void* handle, void* error) { return C(handle)->Break(E(error)); }

sword DirectPasswordChange(void* context, void* error, const OraText* user, ub4 userLength, const OraText* oldPw,
                           ub4 oldLength, const OraText* newPw, ub4 newLength, ub4) {
  bool utf16 = Utf16Of(C(context));
  return C(context)->ChangePassword(E(error), OCITextLenToString(utf16, user, userLength),
                                    OCITextLenToString(utf16, oldPw, oldLength),
                                    OCITextLenToString(utf16, newPw, newLength));
}

sword DirectTransCommit(void* context, void* error, ub4) { return C(context)->Commit(E(error)); }
sword DirectTransRollback(void* context, void* error, ub4) { return C(context)->Rollback(E(error)); }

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
    default: return DirectValueEntryPoint(entry);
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
