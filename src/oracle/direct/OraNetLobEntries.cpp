// Direct entry points of LOB and BFILE locators.
#include <cstring>
#include <string>

#include "oracle/client/OraCall.h"
#include "oracle/client/OraOCITypes.h"
#include "oracle/direct/OraNetEntryChecks.h"
#include "oracle/direct/OraNetLob.h"
#include "oracle/direct/OraNetServiceContext.h"
#include "oracle/direct/OraNetText.h"

namespace kw {

void* DirectLobEntryPoint(int entry);

namespace {

using boolean = int;

// The locator and the optional error handle of a call that needs no
// server; false for a bad handle.
bool LocatorAndError(const void* locator, void* errorHandle, TNetLobLocator*& lob, TNetErrorHandle*& error) {
  lob = HandleAs<TNetLobLocator>(locator);
  return lob != nullptr && OptionalErrorHandle(errorHandle, error);
}

// The same with the service context of a call that reaches the server.
bool ContextLocatorAndError(void* context, const void* locator, void* errorHandle, TNetServiceContext*& ctx,
                            TNetLobLocator*& lob, TNetErrorHandle*& error) {
  ctx = HandleAs<TNetServiceContext>(context);
  return ctx != nullptr && LocatorAndError(locator, errorHandle, lob, error);
}

sword LobCharSetForm(void*, void* errorHandle, const void* locator, ub1* form) {
  TNetLobLocator* lob;
  TNetErrorHandle* error;
  if (!LocatorAndError(locator, errorHandle, lob, error)) return OCI_INVALID_HANDLE;
  if (form != nullptr) *form = lob->CharsetForm;
  return OCI_SUCCESS;
}

sword LobGetLength(void* context, void* errorHandle, void* locator, ub4* length) {
  TNetServiceContext* ctx;
  TNetLobLocator* lob;
  TNetErrorHandle* error;
  if (!ContextLocatorAndError(context, locator, errorHandle, ctx, lob, error)) return OCI_INVALID_HANDLE;
  uint32_t n = 0;
  const sword status = lob->GetLength(*ctx, error, n);
  if (length != nullptr) *length = n;
  return status;
}

sword LobIsTemporary(void*, void* errorHandle, void* locator, boolean* temporary) {
  TNetLobLocator* lob;
  TNetErrorHandle* error;
  if (!LocatorAndError(locator, errorHandle, lob, error)) return OCI_INVALID_HANDLE;
  if (temporary != nullptr) *temporary = lob->IsTemporary();
  return OCI_SUCCESS;
}

sword LobLocatorIsInit(void*, void* errorHandle, const void* locator, boolean* initialized) {
  TNetLobLocator* lob;
  TNetErrorHandle* error;
  if (!LocatorAndError(locator, errorHandle, lob, error)) return OCI_INVALID_HANDLE;
  if (initialized != nullptr) *initialized = lob->IsInitialized() ? 1 : 0;
  return OCI_SUCCESS;
}

sword LobCreateTemporary(void* context, void* errorHandle, void* locator, ub2 charsetId, ub1 charsetForm,
                         ub1 lobKind, boolean cache, ub2 duration) {
  TNetServiceContext* ctx;
  TNetLobLocator* lob;
  TNetErrorHandle* error;
  if (!ContextLocatorAndError(context, locator, errorHandle, ctx, lob, error)) return OCI_INVALID_HANDLE;
  return lob->CreateTemporary(*ctx, error, charsetId, charsetForm, lobKind, cache != 0, duration);
}

sword LobFreeTemporary(void* context, void* errorHandle, void* locator) {
  TNetServiceContext* ctx;
  TNetLobLocator* lob;
  TNetErrorHandle* error;
  if (!ContextLocatorAndError(context, locator, errorHandle, ctx, lob, error)) return OCI_INVALID_HANDLE;
  return lob->FreeTemporary(*ctx, error);
}

sword LobRead(void* context, void* errorHandle, void* locator, ub4* amount, ub4 offset, void* buffer, ub4 size,
              void*, void*, ub2 charsetId, ub1 charsetForm) {
  TNetServiceContext* ctx;
  TNetLobLocator* lob;
  TNetErrorHandle* error;
  if (!ContextLocatorAndError(context, locator, errorHandle, ctx, lob, error) || amount == nullptr)
    return OCI_INVALID_HANDLE;
  uint32_t n = *amount;
  const sword status = lob->Read(*ctx, error, n, offset, buffer, size, charsetId, charsetForm);
  *amount = n;
  return status;
}

sword LobWrite(void* context, void* errorHandle, void* locator, ub4* amount, ub4 offset, void* buffer, ub4 size,
               ub1, void*, void*, ub2 charsetId, ub1 charsetForm) {
  TNetServiceContext* ctx;
  TNetLobLocator* lob;
  TNetErrorHandle* error;
  if (!ContextLocatorAndError(context, locator, errorHandle, ctx, lob, error) || amount == nullptr)
    return OCI_INVALID_HANDLE;
  uint32_t n = *amount;
  const sword status = lob->Write(*ctx, error, n, offset, buffer, size, charsetId, charsetForm);
  *amount = n;
  return status;
}

sword LobTrim(void* context, void* errorHandle, void* locator, ub4 length) {
  TNetServiceContext* ctx;
  TNetLobLocator* lob;
  TNetErrorHandle* error;
  if (!ContextLocatorAndError(context, locator, errorHandle, ctx, lob, error)) return OCI_INVALID_HANDLE;
  return lob->Trim(*ctx, error, length);
}

sword LobFileOpen(void* context, void* errorHandle, void* locator, ub1) {
  TNetServiceContext* ctx;
  TNetLobLocator* lob;
  TNetErrorHandle* error;
  if (!ContextLocatorAndError(context, locator, errorHandle, ctx, lob, error)) return OCI_INVALID_HANDLE;
  return lob->FileOpen(*ctx, error);
}

sword LobFileClose(void* context, void* errorHandle, void* locator) {
  TNetServiceContext* ctx;
  TNetLobLocator* lob;
  TNetErrorHandle* error;
  if (!ContextLocatorAndError(context, locator, errorHandle, ctx, lob, error)) return OCI_INVALID_HANDLE;
  return lob->FileClose(*ctx, error);
}

sword LobFileExists(void* context, void* errorHandle, void* locator, boolean* flag) {
  TNetServiceContext* ctx;
  TNetLobLocator* lob;
  TNetErrorHandle* error;
  if (!ContextLocatorAndError(context, locator, errorHandle, ctx, lob, error)) return OCI_INVALID_HANDLE;
  bool exists = false;
  const sword status = lob->FileExists(*ctx, error, exists);
  if (flag != nullptr) *flag = exists ? 1 : 0;
  return status;
}

sword LobFileIsOpen(void* context, void* errorHandle, void* locator, boolean* flag) {
  TNetServiceContext* ctx;
  TNetLobLocator* lob;
  TNetErrorHandle* error;
  if (!ContextLocatorAndError(context, locator, errorHandle, ctx, lob, error)) return OCI_INVALID_HANDLE;
  bool open = false;
  const sword status = lob->FileIsOpen(open);
  if (flag != nullptr) *flag = open ? 1 : 0;
  return status;
}

// One name into the caller's buffer: the length is reported; a buffer
// smaller than the name fails the call.
bool PutName(const std::string& text, OraText* buffer, ub2* length) {
  if (buffer == nullptr || length == nullptr) return true;
  const size_t room = *length;
  *length = ub2(text.size());
  if (room < text.size()) return false;
  if (!text.empty()) std::memcpy(buffer, text.data(), text.size());
  return true;
}

sword LobFileGetName(void*, void* errorHandle, const void* locator, OraText* alias, ub2* aliasLength,
                     OraText* name, ub2* nameLength) {
  TNetLobLocator* lob;
  TNetErrorHandle* error;
  if (!LocatorAndError(locator, errorHandle, lob, error)) return OCI_INVALID_HANDLE;
  std::string a, n;
  const sword status = lob->FileGetName(a, n);
  if (status != OCI_SUCCESS) return status;
  if (!PutName(a, alias, aliasLength) || !PutName(n, name, nameLength)) return OCI_ERROR;
  return OCI_SUCCESS;
}

sword LobFileSetName(void* env, void* errorHandle, void** locator, const OraText* alias, ub2 aliasLength,
                     const OraText* name, ub2 nameLength) {
  TNetErrorHandle* error;
  if (!OptionalErrorHandle(errorHandle, error)) return OCI_INVALID_HANDLE;
  // A pointer that holds no locator: -1 with no error record.
  TNetLobLocator* lob = locator != nullptr ? HandleAs<TNetLobLocator>(*locator) : nullptr;
  if (lob == nullptr) return OCI_ERROR;
  const bool utf16 = Utf16Of(HandleAs<TNetHandle>(env)) || Utf16Of(lob);
  const std::string a = OCITextLenToString(utf16, alias, aliasLength);
  const std::string n = OCITextLenToString(utf16, name, nameLength);
  return lob->FileSetName(alias != nullptr ? &a : nullptr, name != nullptr ? &n : nullptr);
}

template <class F>
void* P(F f) {
  return reinterpret_cast<void*>(f);
}

}  // namespace

void* DirectLobEntryPoint(int entry) {
  switch (entry) {
    case oci8::OCILobCharSetForm: return P(&LobCharSetForm);
    case oci8::OCILobGetLength: return P(&LobGetLength);
    case oci8::OCILobIsTemporary: return P(&LobIsTemporary);
    case oci8::OCILobLocatorIsInit: return P(&LobLocatorIsInit);
    case oci8::OCILobCreateTemporary: return P(&LobCreateTemporary);
    case oci8::OCILobFreeTemporary: return P(&LobFreeTemporary);
    case oci8::OCILobRead: return P(&LobRead);
    case oci8::OCILobWrite: return P(&LobWrite);
    case oci8::OCILobTrim: return P(&LobTrim);
    case oci8::OCILobFileOpen: return P(&LobFileOpen);
    case oci8::OCILobFileClose: return P(&LobFileClose);
    case oci8::OCILobFileExists: return P(&LobFileExists);
    case oci8::OCILobFileIsOpen: return P(&LobFileIsOpen);
    case oci8::OCILobFileGetName: return P(&LobFileGetName);
    case oci8::OCILobFileSetName: return P(&LobFileSetName);
    default: return nullptr;
  }
}

}  // namespace kw
