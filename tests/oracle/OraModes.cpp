#include <gtest/gtest.h>

#include <dlfcn.h>

#include <iterator>
#include <map>
#include <mutex>

#include "OraModes.h"
#include "StandInOci.h"
#include "dataaccess/KwPropCodes.h"
#include "oracle/client/OraCall.h"
#include "oracle/client/OraCallSignatures.h"
#include "oracle/client/OraOCINames.h"
#include "oracle/direct/OraNetEntries.h"
#include "oracle/direct/OraNetHandles.h"

namespace kw::test {

namespace {

// What the Direct entries were asked to allocate and not yet asked to free:
// each handle and descriptor with its type, the servers attached and the
// sessions begun. A handle its owner freed (a statement with its service
// context, a descriptor with its environment) is no longer live in Direct
// mode's own registry and is dropped when counted.
struct TDirectTally {
  std::mutex Lock;
  std::map<const void*, ub4> Handles;
  std::map<const void*, ub4> Descriptors;
  int Sessions = 0;
  int Attachments = 0;
  std::string Prepared;  // statement texts, each ended by a line feed
};
TDirectTally& Tally() {
  static TDirectTally* tally = new TDirectTally;
  return *tally;
}

template <class F>
F DirectEntry(int entry) {
  return reinterpret_cast<F>(DirectEntryPoint(entry));
}

sword CountingEnvCreate(void** env, ub4 mode, void* ctx, void* m, void* r, void* f, size_t extra, void** user) {
  const sword status = DirectEntry<ocifn::OCIEnvCreate>(oci8::OCIEnvCreate)(env, mode, ctx, m, r, f, extra, user);
  if (status == OCI_SUCCESS && env && *env) {
    std::lock_guard<std::mutex> guard(Tally().Lock);
    Tally().Handles[*env] = OCI_HTYPE_ENV;
  }
  return status;
}

sword CountingHandleAlloc(const void* parent, void** handle, ub4 type, size_t extra, void** user) {
  const sword status = DirectEntry<ocifn::OCIHandleAlloc>(oci8::OCIHandleAlloc)(parent, handle, type, extra, user);
  if (status == OCI_SUCCESS && handle && *handle) {
    std::lock_guard<std::mutex> guard(Tally().Lock);
    Tally().Handles[*handle] = type;
  }
  return status;
}

sword CountingHandleFree(void* handle, ub4 type) {
  const sword status = DirectEntry<ocifn::OCIHandleFree>(oci8::OCIHandleFree)(handle, type);
  if (status == OCI_SUCCESS) {
    std::lock_guard<std::mutex> guard(Tally().Lock);
    Tally().Handles.erase(handle);
  }
  return status;
}

sword CountingDescriptorAlloc(const void* parent, void** descriptor, ub4 type, size_t extra, void** user) {
  const sword status =
      DirectEntry<ocifn::OCIDescriptorAlloc>(oci8::OCIDescriptorAlloc)(parent, descriptor, type, extra, user);
  if (status == OCI_SUCCESS && descriptor && *descriptor) {
    std::lock_guard<std::mutex> guard(Tally().Lock);
    Tally().Descriptors[*descriptor] = type;
  }
  return status;
}

sword CountingDescriptorFree(void* descriptor, ub4 type) {
  const sword status = DirectEntry<ocifn::OCIDescriptorFree>(oci8::OCIDescriptorFree)(descriptor, type);
  if (status == OCI_SUCCESS) {
    std::lock_guard<std::mutex> guard(Tally().Lock);
    Tally().Descriptors.erase(descriptor);
  }
  return status;
}

void NotePrepared(const OraText* text, ub4 length) {
  std::lock_guard<std::mutex> guard(Tally().Lock);
  if (text) Tally().Prepared.append(reinterpret_cast<const char*>(text), length).push_back('\n');
}

sword CountingStmtPrepare(void* stmt, void* error, const OraText* text, ub4 length, ub4 language, ub4 mode) {
  NotePrepared(text, length);
  return DirectEntry<ocifn::OCIStmtPrepare>(oci8::OCIStmtPrepare)(stmt, error, text, length, language, mode);
}

sword CountingDirectStmtPrepare(void* svc, void* stmt, void* error, const OraText* text, ub4 length, ub4 language,
                                ub4 mode) {
  NotePrepared(text, length);
  return DirectEntry<ocifn::DirectStmtPrepare>(oci8::DirectStmtPrepare)(svc, stmt, error, text, length, language,
                                                                         mode);
}

sword CountingStmtPrepare2(void* svc, void** stmt, void* error, const OraText* text, ub4 length, const OraText* key,
                           ub4 keyLength, ub4 language, ub4 mode) {
  NotePrepared(text, length);
  const sword status = DirectEntry<ocifn::OCIStmtPrepare2>(oci8::OCIStmtPrepare2)(svc, stmt, error, text, length,
                                                                                   key, keyLength, language, mode);
  if ((status == OCI_SUCCESS || status == OCI_SUCCESS_WITH_INFO) && stmt && *stmt) {
    std::lock_guard<std::mutex> guard(Tally().Lock);
    Tally().Handles[*stmt] = OCI_HTYPE_STMT;
  }
  return status;
}

// A released statement belongs to the library (its cache) from then on.
sword CountingStmtRelease(void* stmt, void* error, const OraText* key, ub4 keyLength, ub4 mode) {
  const sword status = DirectEntry<ocifn::OCIStmtRelease>(oci8::OCIStmtRelease)(stmt, error, key, keyLength, mode);
  std::lock_guard<std::mutex> guard(Tally().Lock);
  Tally().Handles.erase(stmt);
  return status;
}

sword CountingServerAttach(void* server, void* error, const OraText* link, sb4 length, ub4 mode) {
  const sword status = DirectEntry<ocifn::OCIServerAttach>(oci8::OCIServerAttach)(server, error, link, length, mode);
  if (status == OCI_SUCCESS || status == OCI_SUCCESS_WITH_INFO) {
    std::lock_guard<std::mutex> guard(Tally().Lock);
    ++Tally().Attachments;
  }
  return status;
}

sword CountingServerDetach(void* server, void* error, ub4 mode) {
  const sword status = DirectEntry<ocifn::OCIServerDetach>(oci8::OCIServerDetach)(server, error, mode);
  std::lock_guard<std::mutex> guard(Tally().Lock);
  --Tally().Attachments;
  return status;
}

sword CountingSessionBegin(void* svc, void* error, void* session, ub4 credentials, ub4 mode) {
  const sword status =
      DirectEntry<ocifn::OCISessionBegin>(oci8::OCISessionBegin)(svc, error, session, credentials, mode);
  if (status == OCI_SUCCESS || status == OCI_SUCCESS_WITH_INFO) {
    std::lock_guard<std::mutex> guard(Tally().Lock);
    ++Tally().Sessions;
  }
  return status;
}

sword CountingSessionEnd(void* svc, void* error, void* session, ub4 mode) {
  const sword status = DirectEntry<ocifn::OCISessionEnd>(oci8::OCISessionEnd)(svc, error, session, mode);
  std::lock_guard<std::mutex> guard(Tally().Lock);
  --Tally().Sessions;
  return status;
}

// Direct mode's entry points as the module installs them, with the
// allocating and freeing ones counted on the way.
void* CountingDirectEntry(int entry) {
  switch (entry) {
    case oci8::OCIEnvCreate: return reinterpret_cast<void*>(&CountingEnvCreate);
    case oci8::OCIHandleAlloc: return reinterpret_cast<void*>(&CountingHandleAlloc);
    case oci8::OCIHandleFree: return reinterpret_cast<void*>(&CountingHandleFree);
    case oci8::OCIDescriptorAlloc: return reinterpret_cast<void*>(&CountingDescriptorAlloc);
    case oci8::OCIDescriptorFree: return reinterpret_cast<void*>(&CountingDescriptorFree);
    case oci8::OCIStmtPrepare: return reinterpret_cast<void*>(&CountingStmtPrepare);
    case oci8::DirectStmtPrepare: return reinterpret_cast<void*>(&CountingDirectStmtPrepare);
    case oci8::OCIStmtPrepare2: return reinterpret_cast<void*>(&CountingStmtPrepare2);
    case oci8::OCIStmtRelease: return reinterpret_cast<void*>(&CountingStmtRelease);
    case oci8::OCIServerAttach: return reinterpret_cast<void*>(&CountingServerAttach);
    case oci8::OCIServerDetach: return reinterpret_cast<void*>(&CountingServerDetach);
    case oci8::OCISessionBegin: return reinterpret_cast<void*>(&CountingSessionBegin);
    case oci8::OCISessionEnd: return reinterpret_cast<void*>(&CountingSessionEnd);
    default: return DirectEntryPoint(entry);
  }
}

// Installs the counting entries (Direct mode registers its own at start-up,
// in whichever order the units start) and fills the Direct home's table
// with them again if it was filled before.
void CountDirectEntries() {
  if (GetDirectEntryResolver() == &CountingDirectEntry) return;
  SetDirectEntryResolver(&CountingDirectEntry);
  TOCI8API* table = OracleHomes().GetDirectHome()->GetOCI8Table();
  if (table != nullptr) table->Load();
}

OraHandleReport DirectLeftOver() {
  OraHandleReport r;
  TDirectTally& tally = Tally();
  std::lock_guard<std::mutex> guard(tally.Lock);
  std::map<ub4, int> byType;
  for (auto it = tally.Handles.begin(); it != tally.Handles.end();) {
    if (!TNetHandle::IsLive(it->first)) {
      it = tally.Handles.erase(it);
      continue;
    }
    ++byType[it->second];
    ++it;
  }
  for (auto it = tally.Descriptors.begin(); it != tally.Descriptors.end();) {
    if (!TNetHandle::IsLive(it->first)) {
      it = tally.Descriptors.erase(it);
      continue;
    }
    ++r.Descriptors;
    ++it;
  }
  // Environments stay pooled with their error handles, as in OCI mode.
  for (const auto& [type, count] : byType) {
    if (type > OCI_HTYPE_ERROR) r.Handles += count;
    r.ByType += " type " + std::to_string(type) + ": " + std::to_string(count);
  }
  r.Handles += byType[OCI_HTYPE_ERROR] - byType[OCI_HTYPE_ENV];
  r.Sessions = tally.Sessions;
  r.Attachments = tally.Attachments;
  return r;
}

}  // namespace

std::vector<OraMode> AllModes() {
  std::vector<OraMode> modes{{"Direct", true, "", 9200}};
#ifdef KW_OCI_STANDIN19
  modes.push_back({"OCI19", false, KW_OCI_STANDIN19, 19300});
#endif
#ifdef KW_OCI_STANDIN11
  modes.push_back({"OCI11", false, KW_OCI_STANDIN11, 11204});
#endif
#ifdef KW_OCI_STANDIN8
  modes.push_back({"OCI8", false, KW_OCI_STANDIN8, 8000});
#endif
  return modes;
}

std::vector<OraMode> WithUtf16(const std::vector<OraMode>& modes) {
  std::vector<OraMode> out = modes;
  for (const OraMode& m : modes) {
    if (m.IsOCI() && m.ClientVersion < 9000) continue;
    OraMode wide = m;
    wide.Name += "Utf16";
    wide.Utf16 = true;
    out.push_back(wide);
  }
  return out;
}

void ApplyMode(const OraMode& mode, TOCIConnection& connection) {
  if (mode.Utf16) {
    connection.SetProp(prUnicodeEnvironment, Variant(true));
    connection.SetProp(prUseUnicode, Variant(true));
  }
  if (mode.Direct) {
    CountDirectEntries();
    connection.SetProp(prDirect, Variant(true));
    return;
  }
  TOracleHomes& homes = OracleHomes();
  if (!homes.FindHome(mode.Name)) homes.AddHome(mode.Name, mode.Library, "");
  connection.SetProp(prHomeName, Variant(mode.Name));
}

std::string OraHandleReport::Text() const {
  return "handles " + std::to_string(Handles) + ", descriptors " + std::to_string(Descriptors) + ", sessions " +
         std::to_string(Sessions) + ", attachments " + std::to_string(Attachments) + " (" + ByType + ")";
}

OraHandleReport LeftOverHandles(const OraMode& mode) {
  if (mode.Direct) return DirectLeftOver();
  OraHandleReport r;
  void* lib = dlopen(mode.Library.c_str(), RTLD_NOW | RTLD_NOLOAD);
  if (!lib) return r;
  auto counts = reinterpret_cast<StandInCountsFn>(dlsym(lib, "standin_counts"));
  StandInCounts c{};
  counts(&c);
  dlclose(lib);
  // Environments stay pooled with their error handles (the environment's
  // own and the one of each service context that used it is freed).
  for (int type = 3; type < int(std::size(c.liveHandles)); ++type) r.Handles += c.liveHandles[type];
  r.Handles += c.liveHandles[2] - c.liveHandles[1];
  for (int type = 1; type < int(std::size(c.liveHandles)); ++type)
    if (c.liveHandles[type]) r.ByType += " type " + std::to_string(type) + ": " + std::to_string(c.liveHandles[type]);
  r.Descriptors = c.liveDescriptors;
  r.Sessions = c.sessions;
  r.Attachments = c.attachments;
  return r;
}

StandInCounts StandInRecord(const OraMode& mode) {
  StandInCounts c{};
  if (mode.Direct) return c;
  void* lib = dlopen(mode.Library.c_str(), RTLD_NOW | RTLD_NOLOAD);
  if (!lib) return c;
  reinterpret_cast<StandInCountsFn>(dlsym(lib, "standin_counts"))(&c);
  dlclose(lib);
  return c;
}

std::string PreparedTexts(const OraMode& mode) {
  if (mode.Direct) {
    std::lock_guard<std::mutex> guard(Tally().Lock);
    return Tally().Prepared;
  }
  void* lib = dlopen(mode.Library.c_str(), RTLD_NOW | RTLD_NOLOAD);
  if (!lib) return "";
  auto prepared = reinterpret_cast<StandInPreparedFn>(dlsym(lib, "standin_prepared"));
  std::string text(static_cast<size_t>(prepared(nullptr, 0)), '\0');
  prepared(text.data(), static_cast<int>(text.size()));
  dlclose(lib);
  return text;
}

void ClearPreparedTexts(const OraMode& mode) {
  if (mode.Direct) {
    std::lock_guard<std::mutex> guard(Tally().Lock);
    Tally().Prepared.clear();
    return;
  }
  void* lib = dlopen(mode.Library.c_str(), RTLD_NOW | RTLD_NOLOAD);
  if (!lib) return;
  reinterpret_cast<StandInResetFn>(dlsym(lib, "standin_reset"))();
  dlclose(lib);
}

std::string ModeName(const testing::TestParamInfo<OraMode>& info) { return info.param.Name; }

}  // namespace kw::test
