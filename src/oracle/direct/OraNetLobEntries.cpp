// Direct entry points of LOB and BFILE locators.
#include <cstring>
#include <string>
#include <vector>

#include "oracle/client/OraCall.h"
#include "oracle/client/OraOCITypes.h"
#include "oracle/direct/OraNetEntries.h"
#include "oracle/direct/OraNetEntryChecks.h"
#include "oracle/direct/OraNetLob.h"
#include "oracle/direct/OraNetServiceContext.h"
#include "oracle/direct/OraNetText.h"

namespace kw {

namespace {

using boolean = int;

// The environment argument of calls that need no server: any live handle
// or nil.
using TAnyHandle = TOptionalHandle<TNetHandle>;

sword LobCharSetForm(TAnyHandle, TOptionalError, TNetLobLocator* lob, ub1* form) {
  if (form != nullptr) *form = lob->CharsetForm;
  return OCI_SUCCESS;
}

sword LobGetLength(TNetServiceContext* ctx, TOptionalError error, TNetLobLocator* lob, ub4* length) {
  uint32_t n = 0;
  const sword status = lob->GetLength(*ctx, error, n);
  if (length != nullptr) *length = n;
  return status;
}

sword LobIsTemporary(TAnyHandle, TOptionalError, TNetLobLocator* lob, boolean* temporary) {
  if (temporary != nullptr) *temporary = lob->IsTemporary();
  return OCI_SUCCESS;
}

sword LobLocatorIsInit(TAnyHandle, TOptionalError, TNetLobLocator* lob, boolean* initialized) {
  if (initialized != nullptr) *initialized = lob->IsInitialized() ? 1 : 0;
  return OCI_SUCCESS;
}

sword LobCreateTemporary(TNetServiceContext* ctx, TOptionalError error, TNetLobLocator* lob, ub2 charsetId, ub1 charsetForm,
                         ub1 lobKind, boolean cache, ub2 duration) {
  return lob->CreateTemporary(*ctx, error, charsetId, charsetForm, lobKind, cache != 0, duration);
}

sword LobFreeTemporary(TNetServiceContext* ctx, TOptionalError error, TNetLobLocator* lob) {
  return lob->FreeTemporary(*ctx, error);
}

sword LobRead(TNetServiceContext* ctx, TOptionalError error, TNetLobLocator* lob, ub4* amount, ub4 offset, void* buffer, ub4 size,
              void*, ocilob::ReadCallback, ub2 charsetId, ub1 charsetForm) {
  if (amount == nullptr) return OCI_INVALID_HANDLE;
  uint32_t n = *amount;
  const sword status = lob->Read(*ctx, error, n, offset, buffer, size, charsetId, charsetForm);
  *amount = n;
  return status;
}

sword LobWrite(TNetServiceContext* ctx, TOptionalError error, TNetLobLocator* lob, ub4* amount, ub4 offset, void* buffer, ub4 size,
               ub1, void*, ocilob::ReadCallback, ub2 charsetId, ub1 charsetForm) {
  if (amount == nullptr) return OCI_INVALID_HANDLE;
  uint32_t n = *amount;
  const sword status = lob->Write(*ctx, error, n, offset, buffer, size, charsetId, charsetForm);
  *amount = n;
  return status;
}

sword LobTrim(TNetServiceContext* ctx, TOptionalError error, TNetLobLocator* lob, ub4 length) {
  return lob->Trim(*ctx, error, length);
}

sword LobFileOpen(TNetServiceContext* ctx, TOptionalError error, TNetLobLocator* lob, ub1) {
  return lob->FileOpen(*ctx, error);
}

sword LobFileClose(TNetServiceContext* ctx, TOptionalError error, TNetLobLocator* lob) {
  return lob->FileClose(*ctx, error);
}

sword LobFileExists(TNetServiceContext* ctx, TOptionalError error, TNetLobLocator* lob, boolean* flag) {
  bool exists = false;
  const sword status = lob->FileExists(*ctx, error, exists);
  if (flag != nullptr) *flag = exists ? 1 : 0;
  return status;
}

sword LobFileIsOpen(TNetServiceContext*, TOptionalError, TNetLobLocator* lob, boolean* flag) {
  bool open = false;
  const sword status = lob->FileIsOpen(open);
  if (flag != nullptr) *flag = open ? 1 : 0;
  return status;
}

// One name into the caller's buffer, UTF-16 in a UTF-16 environment (as
// names are read in): the length in bytes is reported; a buffer smaller
// than the name fails the call.
bool PutName(const std::string& text, bool utf16, OraText* buffer, ub2* length) {
  if (buffer == nullptr || length == nullptr) return true;
  const size_t room = *length;
  std::vector<uint8_t> bytes(text.size() * 4 + 4);
  const uint32_t size = StringToOCIBuffer(text, bytes.data(), uint32_t(bytes.size()), utf16);
  *length = ub2(size);
  if (room < size) return false;
  if (size > 0) std::memcpy(buffer, bytes.data(), size);
  return true;
}

sword LobFileGetName(TAnyHandle env, TOptionalError, TNetLobLocator* lob, OraText* alias, ub2* aliasLength,
                     OraText* name, ub2* nameLength) {
  std::string a, n;
  const sword status = lob->FileGetName(a, n);
  if (status != OCI_SUCCESS) return status;
  const bool utf16 = Utf16Of(env) || Utf16Of(lob);
  if (!PutName(a, utf16, alias, aliasLength) || !PutName(n, utf16, name, nameLength)) return OCI_ERROR;
  return OCI_SUCCESS;
}

sword LobFileSetName(TAnyHandle env, TOptionalError, void** locator, const OraText* alias, ub2 aliasLength,
                     const OraText* name, ub2 nameLength) {
  // A pointer that holds no locator: -1 with no error record.
  TNetLobLocator* lob = locator != nullptr ? HandleAs<TNetLobLocator>(*locator) : nullptr;
  if (lob == nullptr) return OCI_ERROR;
  const bool utf16 = Utf16Of(env) || Utf16Of(lob);
  const std::string a = OCITextLenToString(utf16, alias, aliasLength);
  const std::string n = OCITextLenToString(utf16, name, nameLength);
  return lob->FileSetName(alias != nullptr ? &a : nullptr, name != nullptr ? &n : nullptr);
}

}  // namespace

std::span<const TDirectEntryInfo> DirectLobEntries() {
  static const TDirectEntryInfo entries[] = {
      DirectEntry<oci8::OCILobCharSetForm, &LobCharSetForm>(),
      DirectEntry<oci8::OCILobGetLength, &LobGetLength>(),
      DirectEntry<oci8::OCILobIsTemporary, &LobIsTemporary>(),
      DirectEntry<oci8::OCILobLocatorIsInit, &LobLocatorIsInit>(),
      DirectEntry<oci8::OCILobCreateTemporary, &LobCreateTemporary>(),
      DirectEntry<oci8::OCILobFreeTemporary, &LobFreeTemporary>(),
      DirectEntry<oci8::OCILobRead, &LobRead>(),
      DirectEntry<oci8::OCILobWrite, &LobWrite>(),
      DirectEntry<oci8::OCILobTrim, &LobTrim>(),
      DirectEntry<oci8::OCILobFileOpen, &LobFileOpen>(),
      DirectEntry<oci8::OCILobFileClose, &LobFileClose>(),
      DirectEntry<oci8::OCILobFileExists, &LobFileExists>(),
      DirectEntry<oci8::OCILobFileIsOpen, &LobFileIsOpen>(),
      DirectEntry<oci8::OCILobFileGetName, &LobFileGetName>(),
      DirectEntry<oci8::OCILobFileSetName, &LobFileSetName>(),
  };
  return entries;
}

}  // namespace kw
