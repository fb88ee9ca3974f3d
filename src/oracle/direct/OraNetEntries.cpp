/*
 * Implements the handle-level client calls of Direct mode (allocation, attributes, errors, logon,
 * transactions) and the index that finds any Direct entry by its id. Most functions check the
 * handle against the type the caller names and pass the work to the handle object's own methods,
 * so the behaviour lives in the handle classes. At start-up a static initialiser hands
 * DirectEntryPoint to the resolver. Look-ups then go through one index, built on first use from
 * this unit's list and those of the other units.
 */
#include "oracle/direct/OraNetEntries.h"

#include <array>
#include <cstddef>
#include <cstring>
#include <vector>

#include "base/KwErrors.h"
#include "base/KwUtf.h"
#include "oracle/client/OraCall.h"
#include "oracle/client/OraError.h"
#include "oracle/client/OraOCITypes.h"
#include "oracle/direct/OraNetDescribe.h"
#include "oracle/direct/OraNetEntryChecks.h"
#include "oracle/direct/OraNetHandles.h"
#include "oracle/direct/OraNetLob.h"
#include "oracle/direct/OraNetParams.h"
#include "oracle/direct/OraNetServiceContext.h"
#include "oracle/direct/OraNetStatement.h"
#include "oracle/direct/OraNetText.h"

namespace kw {

namespace {

sword DirectEnvCreate(void** env, ub4 mode, void*, void*, void*, void*, size_t, void**) {
  if (env == nullptr) return OCI_INVALID_HANDLE;
  // The environment is the root, created without an owner. The caller receives the value of
  // GetHandle, not the object's address as such, and releases it through DirectHandleFree.
  auto* h = new TNetEnvHandle(mode);
  *env = h->GetHandle();
  return OCI_SUCCESS;
}

// Creates the object for a handle type under its owner. For an unsupported type nothing is
// allocated and *handle keeps its old value, so callers must test the status before using it.
sword DirectHandleAlloc(TNetHandle* owner, void** handle, ub4 type, size_t, void**) {
  if (handle == nullptr) return OCI_INVALID_HANDLE;
  TNetHandle* h = nullptr;
  switch (type) {
    case OCI_HTYPE_ERROR: h = new TNetErrorHandle(owner); break;
    case OCI_HTYPE_SVCCTX: h = new TNetServiceContext(owner); break;
    case OCI_HTYPE_SERVER: h = new TNetServerHandle(owner); break;
    case OCI_HTYPE_SESSION: h = new TNetUserSessionHandle(owner); break;
    // A statement is tied to the environment found from the owner, not to the owner itself as the
    // other types are.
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
sword DirectHandleFree(TOptionalHandle<TNetHandle> h, ub4) {
  if (h == nullptr) return OCI_SUCCESS;
  // Describe parameters and lists, for example, are held by unique_ptr in their parent; deleting
  // one here would free it a second time when the parent goes.
  if (!h->FreedByCaller()) return OCI_INVALID_HANDLE;
  delete h.Handle;
  return OCI_SUCCESS;
}

sword DirectDescriptorFree(void* descriptor, ub4 type) {
  // Parameter descriptors belong to their statement or describe handle.
  if (descriptor == nullptr || type == OCI_DTYPE_PARAM) return OCI_SUCCESS;
  // The object's class decides here, not the type passed in: beyond the parameter test above, type
  // is not compared with the descriptor.
  TNetHandle* h = HandleAs<TNetDescriptor>(descriptor);
  if (h == nullptr || !h->FreedByCaller()) return OCI_INVALID_HANDLE;
  delete h;
  return OCI_SUCCESS;
}

// Whether a live handle is of the class its handle or descriptor type
// names; types that several classes share (parameters) take any handle.
bool OfHandleType(TNetHandle* h, ub4 type) {
  // Handle and descriptor types share this one switch, which works only while their numbers do not
  // overlap. Type 53, a parameter descriptor, has no case and is accepted by the default.
  switch (type) {
    case OCI_HTYPE_ENV: return h->AsEnv() != nullptr;
    case OCI_HTYPE_ERROR: return TNetHandle::OfClass<TNetErrorHandle>(h) != nullptr;
    case OCI_HTYPE_SVCCTX: return TNetHandle::OfClass<TNetServiceContext>(h) != nullptr;
    case OCI_HTYPE_SERVER: return TNetHandle::OfClass<TNetServerHandle>(h) != nullptr;
    case OCI_HTYPE_SESSION: return TNetHandle::OfClass<TNetUserSessionHandle>(h) != nullptr;
    case OCI_HTYPE_STMT: return TNetHandle::OfClass<TNetStatement>(h) != nullptr;
    case OCI_HTYPE_DESCRIBE: return TNetHandle::OfClass<TNetDescribeHandle>(h) != nullptr;
    case OCI_HTYPE_BIND: return TNetHandle::OfClass<TNetBindParam>(h) != nullptr;
    case OCI_HTYPE_DEFINE: return TNetHandle::OfClass<TNetDefineParam>(h) != nullptr;
    case OCI_DTYPE_LOB:
    case OCI_DTYPE_FILE: return TNetHandle::OfClass<TNetLobLocator>(h) != nullptr;
    case OCI_DTYPE_ROWID: return TNetHandle::OfClass<TNetRowid>(h) != nullptr;
    default: return true;
  }
}

sword DirectAttrGet(TNetHandle* h, ub4 type, void* value, ub4* size, ub4 attribute, TOptionalError error) {
  // Without this test a describe attribute asked of a statement would reach the statement's
  // AttrGet and be read by that class's rules.
  if (!OfHandleType(h, type)) return OCI_INVALID_HANDLE;
  return h->AttrGet(value, size, attribute, error);
}

sword DirectAttrGetInt(TNetHandle* h, ub4 type, void* value, ub4* size, ub4 attribute, TOptionalError error) {
  // AttrGet may write fewer than four bytes: a describe parameter's precision is one byte. On a
  // little-endian machine a precision of 10 stored over CCCCCCCC hex would read as CCCCCC0A;
  // cleared first, it reads as 10. The caller's cell must therefore hold at least four bytes.
  if (value != nullptr) std::memset(value, 0, 4);
  return DirectAttrGet(h, type, value, size, attribute, error);
}

// Serves both OCIAttrSet and OCIAttrSetInt, as the entry list below shows.
sword DirectAttrSet(TNetHandle* h, ub4 type, void* value, ub4 size, ub4 attribute, TOptionalError error) {
  if (!OfHandleType(h, type)) return OCI_INVALID_HANDLE;
  return h->AttrSet(value, size, attribute, error);
}

// The position goes to the handle unchanged, and each class sets its own base. A describe list
// counts from 0 and includes a leading placeholder: with the placeholder and two arguments, its
// Count is 2 but positions 0 to 2 are valid.
sword DirectParamGet(TNetHandle* h, ub4 type, TOptionalError error, void** param, ub4 position) {
  if (!OfHandleType(h, type)) return OCI_INVALID_HANDLE;
  return h->ParamGet(error, param, position);
}

sword DirectErrorGet(TNetErrorHandle* e, ub4, OraText*, sb4* code, OraText* buffer, ub4 size, ub4 type) {
  if (type != OCI_HTYPE_ERROR) return OCI_INVALID_HANDLE;
  // The code is stored before the no-data test, so a caller without an error gets 0 along with
  // OCI_NO_DATA. Reading does not clear the error; a second call returns the same one.
  if (code != nullptr) *code = e->LastCode;
  if (e->LastCode == 0) return OCI_NO_DATA;
  StringToOCIBuffer(e->LastMessage, buffer, size, Utf16Of(e));
  return OCI_SUCCESS;
}

sword DirectServerAttach(TNetServerHandle* s, TOptionalError, const OraText* text, sb4 length, ub4) {
  // Only stores the server text; no connection is opened here. A negative length becomes 0, since
  // casting -1 to ub4 would give 4294967295.
  s->ServerText = OCITextLenToString(Utf16Of(s), text, length < 0 ? 0 : ub4(length));
  return OCI_SUCCESS;
}

sword DirectServerDetach(TNetServerHandle*, TOptionalError, ub4) { return OCI_SUCCESS; }

sword DirectSessionBegin(TNetServiceContext* ctx, TOptionalError error, TOptionalHandle<TNetUserSessionHandle> user,
                         ub4 credentials, ub4 mode) {
  // Must come before Logon, which is not passed the user handle. A null handle replaces an earlier
  // one too.
  ctx->UserSession = user;
  return ctx->Logon(error, credentials, mode);
}

sword DirectSessionEnd(TNetServiceContext* ctx, TOptionalError error, TOptionalHandle<TNetUserSessionHandle>, ub4) {
  return ctx->Logoff(error);
}

// Only a service context answers; other handles give no text.
sword DirectServerVersion(TNetHandle* handle, TOptionalError, OraText* buffer, ub4 size, ub1 type) {
  if (type != OCI_HTYPE_SVCCTX) return OCI_SUCCESS;
  // The parameter is a plain handle because the entry accepts several types, so the class is
  // checked here, after the type test.
  TNetServiceContext* ctx = HandleAs<TNetServiceContext>(handle);
  if (ctx == nullptr) return OCI_INVALID_HANDLE;
  return ctx->GetServerVersionText(buffer, size);
}

sword DirectBreak(TNetServiceContext* ctx, TOptionalError error) {
  return ctx->Break(error);
}

sword DirectPasswordChange(TNetServiceContext* ctx, TOptionalError error, const OraText* user, ub4 userLength,
                           const OraText* oldPw, ub4 oldLength, const OraText* newPw, ub4 newLength, ub4) {
  // One flag taken from the context decodes all three texts, so the user name and both passwords
  // must arrive in the same encoding.
  bool utf16 = Utf16Of(ctx);
  return ctx->ChangePassword(error, OCITextLenToString(utf16, user, userLength),
                             OCITextLenToString(utf16, oldPw, oldLength), OCITextLenToString(utf16, newPw, newLength));
}

sword DirectTransCommit(TNetServiceContext* ctx, TOptionalError error, ub4) {
  return ctx->Commit(error);
}

sword DirectTransRollback(TNetServiceContext* ctx, TOptionalError error, ub4) {
  return ctx->Rollback(error);
}

std::span<const TDirectEntryInfo> DirectHandleEntries() {
  // Static storage is required: the index keeps pointers to these elements for the rest of the
  // program.
  static const TDirectEntryInfo entries[] = {
      DirectEntry<oci8::OCIEnvCreate, &DirectEnvCreate>(),
      DirectEntry<oci8::OCIHandleAlloc, &DirectHandleAlloc>(),
      DirectEntry<oci8::OCIHandleFree, &DirectHandleFree>(),
      DirectEntry<oci8::OCIDescriptorFree, &DirectDescriptorFree>(),
      DirectEntry<oci8::OCIAttrGet, &DirectAttrGet>(),
      DirectEntry<oci8::OCIAttrGetInt, &DirectAttrGetInt>(),
      DirectEntry<oci8::OCIAttrSet, &DirectAttrSet>(),
      DirectEntry<oci8::OCIAttrSetInt, &DirectAttrSet>(),
      DirectEntry<oci8::OCIParamGet, &DirectParamGet>(),
      DirectEntry<oci8::OCIErrorGet, &DirectErrorGet>(),
      DirectEntry<oci8::OCIServerAttach, &DirectServerAttach>(),
      DirectEntry<oci8::OCIServerDetach, &DirectServerDetach>(),
      DirectEntry<oci8::OCISessionBegin, &DirectSessionBegin>(),
      DirectEntry<oci8::OCISessionEnd, &DirectSessionEnd>(),
      DirectEntry<oci8::OCIServerVersion, &DirectServerVersion>(),
      DirectEntry<oci8::OCIBreak, &DirectBreak>(),
      DirectEntry<oci8::OCIPasswordChange, &DirectPasswordChange>(),
      DirectEntry<oci8::OCITransCommit, &DirectTransCommit>(),
      DirectEntry<oci8::OCITransRollback, &DirectTransRollback>(),
  };
  return entries;
}

// Every entry by id: built once from the units' lists.
struct TEntryIndex {
  // Null for an id that no list implements.
  std::array<const TDirectEntryInfo*, oci8::kEntryCount> ById{};
  std::vector<const TDirectEntryInfo*> All;
  TEntryIndex() {
    for (auto list : {DirectHandleEntries(), DirectStatementEntries(), DirectLobEntries(), DirectValueEntries(),
                      DirectObjectEntries(), DirectXmlEntries(), DirectAnyDataEntries()})
      for (const TDirectEntryInfo& e : list) {
        // Two lists naming the same id would otherwise silently replace one another. Ids must lie
        // below kEntryCount, as they index the array directly.
        KW_ASSERT(ById[e.Id] == nullptr, "OraNetEntries");
        ById[e.Id] = &e;
        All.push_back(&e);
      }
  }
};

const TEntryIndex& EntryIndex() {
  // Built at the first look-up, not during static initialisation, so registering at start-up does
  // not depend on the order in which units are initialised. C++ guarantees that concurrent first
  // calls build it once.
  static const TEntryIndex index;
  return index;
}

}  // namespace

const TDirectEntryInfo* DirectEntryInfo(int entry) {
  // An id out of range and one without an implementation both give nullptr, so callers need a
  // single test.
  if (entry < 0 || entry >= oci8::kEntryCount) return nullptr;
  return EntryIndex().ById[entry];
}

std::span<const TDirectEntryInfo* const> AllDirectEntries() { return EntryIndex().All; }

void* DirectEntryPoint(int entry) {
  const TDirectEntryInfo* e = DirectEntryInfo(entry);
  return e != nullptr ? e->Function : nullptr;
}

// A reference to this function from elsewhere also makes the linker take this object file from a
// static library; with no reference at all it may be left out, and the initialiser below with it.
void RegisterDirectEntryPoints() { SetDirectEntryResolver(&DirectEntryPoint); }

namespace {
// Start-up: the entry-point table of Direct mode finds these functions.
const bool kRegistered = (RegisterDirectEntryPoints(), true);
}  // namespace

// Everything except OCI_SUCCESS goes to RaiseError, including OCI_NO_DATA and
// OCI_SUCCESS_WITH_INFO; callers that expect those must handle them first.
void CheckDirectStatus(int32_t status, TNetErrorHandle* error) {
  if (status == OCI_SUCCESS) return;
  // The error is fetched through the wrapped DirectErrorGet. The encoding flag comes from the same
  // handle that DirectErrorGet uses to write the text, so reader and writer agree.
  TOraError::RaiseError(&TDirectEntry<oci8::OCIErrorGet, &DirectErrorGet>::Run, status, Utf16Of(error), error);
}

}  // namespace kw
