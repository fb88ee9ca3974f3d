// Entry-point tables: loading by version group, the unresolved stub and the
// Direct-mode table.
#include <dlfcn.h>

#include <algorithm>

#include "oracle/client/OraCall.h"

namespace kw {

namespace {

const char kNotLinked[] = "OCI function is not linked";

const char* const kOCI8Names[] = {
#define KW_OCI_ENTRY_NAME(id, name) name,
    KW_OCI8_ENTRIES(KW_OCI_ENTRY_NAME)
#undef KW_OCI_ENTRY_NAME
};

const char* const kOCI7Names[] = {
#define KW_OCI_ENTRY_NAME(id, name) name,
    KW_OCI7_ENTRIES(KW_OCI_ENTRY_NAME)
#undef KW_OCI_ENTRY_NAME
};

std::atomic<bool> gOCI7ThreadMode{false};
std::atomic<TDirectEntryResolver> gDirectResolver{nullptr};

}  // namespace

const char* oci8::EntryName(int entry) { return kOCI8Names[entry]; }
const char* oci7::EntryName(int entry) { return kOCI7Names[entry]; }

sword OCINotLinked(...) { throw Exception(kNotLinked); }

void* NotLinkedProc() { return reinterpret_cast<void*>(&OCINotLinked); }

template <class TId>
void TOCIEntryTable<TId>::RaiseNotLinked() {
  throw Exception(kNotLinked);
}
template class TOCIEntryTable<oci7::TEntry>;
template class TOCIEntryTable<oci8::TEntry>;

void* TOCIAPI::GetProc(const char* name) const {
  void* library = home_ ? home_->LibraryHandle() : nullptr;
  if (!library) return NotLinkedProc();
  void* proc = dlsym(library, name);
  return proc ? proc : NotLinkedProc();
}

bool TOCIAPI::HasProc(void* libraryHandle, const char* name) {
  return libraryHandle && dlsym(libraryHandle, name) != nullptr;
}

// OCI 7.

TOCI7API::TOCI7API(TOracleHome* home) : TOCIEntryTable(home) { Unload(); }

TOCI7API::~TOCI7API() { Unload(); }

void TOCI7API::Load() {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  if (loaded_) return;
  if (home_->Capabilities & kCapOCI7)
    for (int i = 0; i < kCount; ++i) SetEntry(i, GetProc(kOCI7Names[i]));
  loaded_ = true;
}

void TOCI7API::Unload() {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  loaded_ = false;
  ClearEntries();
}

void TOCI7API::InitThreads(bool threadMode) {
  if (!(home_->Capabilities & kCapOCI7)) return;
  gOCI7ThreadMode = threadMode;
  // A client without the OCI 7 calls still serves OCI 8 sessions.
  if (IsLinked(oci7::opinit)) Call<oci7::opinit>(ub4{0});
}

bool TOCI7API::GetOCI7ThreadMode() { return gOCI7ThreadMode; }

// OCI 8+.

TOCI8API::TOCI8API(TOracleHome* home) : TOCIEntryTable(home) { ClearEntries(); }

TOCI8API::~TOCI8API() { ClearEntries(); }

void TOCI8API::Load() {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  if (loaded_) return;
  auto byName = [&](int first, int last) {
    for (int i = first; i <= last; ++i) SetEntry(i, GetProc(kOCI8Names[i]));
  };
  if (home_->Capabilities & kCapOCI8) {
    byName(oci8::OCIAttrGet, oci8::OCIStmtPrepare);
    byName(oci8::OCIStmtSetPieceInfo, oci8::OCILobRead);
    byName(oci8::OCILobTrim, oci8::OCILobWrite);
    byName(oci8::ociepgoe, oci8::OCISubscriptionDisable);
    if (TOCIOptions::ObjectEntryPoints) {
      byName(oci8::OCICacheFlush, oci8::OCITableSize);
      byName(oci8::OCIRawAssignBytes, oci8::OCIRawSize);
      SetEntry(oci8::DirectObjectImage, nullptr);
      SetEntry(oci8::DirectObjectText, nullptr);
      SetEntry(oci8::DirectObjectPrefetch, nullptr);
      SetEntry(oci8::DirectObjectFromRef, nullptr);
    }
  }
  const uint16_t version = home_->OCIVersion;
  if (version >= 8100) {
    byName(oci8::OCIEnvCreate, oci8::OCIEnvCreate);
    byName(oci8::OCIDirPathAbort, oci8::OCIDirPathStreamReset);
  }
  if (version >= 9000) {
    byName(oci8::OCIEnvNlsCreate, oci8::OCIEnvNlsCreate);
    byName(oci8::OCIDateTimeConstruct, oci8::OCIAnyDataGetType);
    byName(oci8::OCIRowidToChar, oci8::OCIRowidToChar);
    SetEntry(oci8::OCIPStreamFromXMLType, nullptr);
    SetEntry(oci8::OCIPStreamRead, nullptr);
    SetEntry(oci8::OCIPStreamClose, nullptr);
    byName(oci8::OCIStmtPrepare2, oci8::OCIStmtPrepare2);
    byName(oci8::OCIStmtRelease, oci8::OCIStmtGetNextResult);
    SetEntry(oci8::DirectStmtPrepare, nullptr);
  }
  if (version >= 10000) byName(oci8::OCILobRead2, oci8::OCILobRead2);
  loaded_ = true;
}

void TOCI8API::Unload() {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  loaded_ = false;
  ClearEntries();
}

void TOCI8API::RaiseSvcCtxError(sword status, const TOCISvcCtx* svcCtx) const {
  RaiseHandleError(status, svcCtx->UnicodeEnv(), svcCtx->ErrorHandle());
}

void TOCI8API::RaiseHandleError(sword status, bool unicodeEnv, void* errorHandle) const {
  TOraError::RaiseError(ErrorGet(), status, unicodeEnv, errorHandle);
}

int32_t TOCI8API::GetErrorText(sword status, const TOCISvcCtx* svcCtx,
                               std::string& message) const {
  return TOraError::GetErrorText(ErrorGet(), status, svcCtx->UnicodeEnv(), svcCtx->ErrorHandle(),
                                 message);
}

int32_t TOCI8API::GetErrorCode(sword status, const TOCISvcCtx* svcCtx) const {
  std::string message;
  return GetErrorText(status, svcCtx, message);
}

void TOraError::Check(const TOCI8API& api, sword status, bool unicodeEnv, void* errorHandle) {
  if (status != OCI_SUCCESS) RaiseError(api.ErrorGet(), status, unicodeEnv, errorHandle);
}

// Direct mode.

void SetDirectEntryResolver(TDirectEntryResolver resolver) { gDirectResolver = resolver; }
TDirectEntryResolver GetDirectEntryResolver() { return gDirectResolver; }

const std::vector<int>& DirectEntries() {
  using namespace oci8;
  // Never destroyed: the process's homes, freed at exit after this
  // function's statics, still load the Direct table while they go.
  static const std::vector<int>& entries = *new std::vector<int>([] {
    std::vector<int> e = {
        // Handles and attributes.
        OCIAttrGet, OCIAttrGetInt, OCIAttrSet, OCIAttrSetInt, OCIDescriptorAlloc,
        OCIDescriptorFree, OCIErrorGet, OCIHandleAlloc, OCIHandleFree, OCIParamGet, OCIEnvCreate,
        // Bind, define, describe.
        OCIBindArrayOfStruct, OCIBindByName, OCIBindByPos, OCIBindDynamic, OCIBindObject,
        OCIDefineArrayOfStruct, OCIDefineByPos, OCIDefineDynamic, OCIDefineObject, OCIDescribeAny,
        // Server, session, transaction, statement.
        OCIBreak, OCIPasswordChange, OCIServerAttach, OCIServerDetach, OCIServerVersion,
        OCISessionBegin, OCISessionEnd, OCITransRollback, OCITransCommit, OCIStmtExecute,
        OCIStmtFetch, OCIStmtPrepare, OCIStmtPrepare2, DirectStmtPrepare, OCIStmtGetNextResult,
        OCIRowidToChar,
        // LOBs and files.
        OCILobCharSetForm, OCILobCreateTemporary, OCILobFreeTemporary, OCILobIsTemporary,
        OCILobFileClose, OCILobFileExists, OCILobFileGetName, OCILobFileIsOpen, OCILobFileOpen,
        OCILobFileSetName, OCILobGetLength, OCILobLocatorIsInit, OCILobRead, OCILobTrim,
        OCILobWrite,
        // Objects and collections.
        OCIObjectCopy, OCIObjectFree, DirectObjectImage, DirectObjectText, DirectObjectPrefetch,
        OCIObjectGetAttr, OCIObjectGetInd, OCIObjectNew, DirectObjectFromRef, OCIObjectSetAttr, OCITypeByName,
        OCICollAppend, OCICollAssign, OCICollAssignElem, OCICollGetElem, OCICollSize, OCICollTrim, OCIRefAssign,
        OCIRefClear, OCIRefIsEqual, OCIRefIsNull, OCIRefToHex,
        OCITableDelete, OCITableNext, OCITableSize, OCIStringAllocSize, OCIStringAssign,
        OCIStringAssignText, OCIStringPtr, OCIStringResize, OCIStringSize,
        // XML and ANYDATA.
        OCIXMLTypeNew, OCIXMLTypeCreateFromSrc, OCIAnyDataAccess, OCIAnyDataConvert,
        OCIAnyDataGetType, OCIPStreamFromXMLType, OCIPStreamRead, OCIPStreamClose};
    // Numbers, date-times and intervals.
    for (int i = OCINumberAssign; i <= OCINumberToText; ++i) e.push_back(i);
    for (int i = OCIDateTimeConstruct; i <= OCIDateTimeCompare; ++i) e.push_back(i);
    for (int i = OCIIntervalFromText; i <= OCIIntervalFromNumber; ++i) e.push_back(i);
    std::sort(e.begin(), e.end());
    return e;
  }());
  return entries;
}

void TDirectAPI::Load() {
  const TDirectEntryResolver resolver = GetDirectEntryResolver();
  if (loaded_ && resolver_.load() == resolver) return;
  std::lock_guard<std::recursive_mutex> guard(lock_);
  for (int entry : DirectEntries()) SetEntry(entry, resolver ? resolver(entry) : nullptr);
  resolver_ = resolver;
  loaded_ = true;
}

}  // namespace kw
