// A stand-in for the Oracle client library, for testing OCI mode where no
// client library can be installed: it exports the client-interface
// functions the module calls, by their C names, and answers them with the
// module's own Direct-mode entry points (its own copy, linked in),
// translating where the client library behaves otherwise:
// - environment creation (OCIEnvCreate, OCIEnvNlsCreate, OCIInitialize
//   with OCIEnvInit for 8.0);
// - attributes only a client library takes (statement cache size, failover
//   callback, internal name, bind size limits, the environment's
//   character set);
// - OCIStmtPrepare2/OCIStmtRelease, OCIStmtFetch2, OCILobRead2, OCIPing and
//   the implicit-result walk of OCIStmtGetNextResult;
// - the lengths of UTF-16 defines, which a client library counts in bytes;
// - the OCI 7 calls (logon data area, cursor data area) over OCI 8 handles;
// - transparent failover: a dropped session logs on again and calls the
//   registered failover callback;
// - object instances: an object is handed out as its image in the client
//   library's layout, with its null structure (StandInObjects.h);
// - the direct path (StandInDirPath.h), which Direct mode refuses: its
//   handles and calls are the stand-in's own, over the server's calls.
// It counts live handles and descriptors so that tests can see them
// balanced. Built in three levels: 19 (reports 19.3), 11 (11.2.0.4) and 8
// (an 8.0 client: no OCIEnvCreate, no version call).
#include <algorithm>
#include <cstring>
#include <iterator>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <type_traits>

#include "StandInDirPath.h"
#include "base/KwUtf.h"
#include "StandInOci.h"
#include "StandInObjects.h"
#include "oracle/client/OraOCITypes.h"
#include "oracle/OraValueCalls.h"
#include "oracle/OraValueLob.h"
#include "oracle/client/OraCall.h"
#include "oracle/client/OraCallSignatures.h"
#include "oracle/client/OraOCITypes.h"
#include "oracle/direct/OraNetEntries.h"
#include "oracle/direct/OraNetEntryChecks.h"
#include "oracle/direct/OraNetHandles.h"
#include "oracle/direct/OraNetInstances.h"
#include "oracle/direct/OraNetTypeDescriptor.h"
#include "oracle/direct/OraNetLob.h"
#include "oracle/direct/OraNetServiceContext.h"
#include "oracle/direct/OraNetSession.h"
#include "oracle/direct/OraNetStatement.h"
#include "oracle/direct/OraNetValueAccess.h"

#ifndef STANDIN_LEVEL
#define STANDIN_LEVEL 19
#endif

#define STANDIN_EXPORT extern "C" __attribute__((visibility("default")))

using namespace kw;

namespace {

// Errors the stand-in reports itself.
constexpr sb4 kErrNotImplemented = 3001;
constexpr sb4 kErrInvalidHandle = 24324;
constexpr sb4 kErrScrollable = 24391;
constexpr ub4 kEnvCharsetId = 873;
constexpr ub2 kOCI7NoMoreRows = 4;
constexpr sb2 kNoDataFound = 1403;
// Modes of the environment that Direct mode reads.
constexpr ub4 kUtf16Mode = 0x4000;
constexpr ub4 kNCharLiteralMode = 0x400000;
// Codes of a broken connection that start a failover.
bool IsConnectionLost(sb4 code) { return code == 3113 || code == 3114 || code == 3135 || code == 12571; }

struct HandleInfo {
  ub4 type = 0;
  void* env = nullptr;  // the environment the handle belongs to
};

struct Failover {
  OCICallbackFailover callback = nullptr;
  void* context = nullptr;
};

struct LdaState {
  void* env = nullptr;
  void* err = nullptr;
  void* srv = nullptr;
  void* svc = nullptr;
  void* usr = nullptr;
};

struct CdaState {
  void* lda = nullptr;
  void* stmt = nullptr;
  ub2 statementType = 0;
};

struct State {
  std::recursive_mutex lock;
  std::map<void*, HandleInfo> handles;
  std::set<void*> descriptors;
  std::map<void*, Failover> failovers;   // by server handle
  std::map<void*, void*> serverOfSvc;    // service context -> server handle
  std::map<void*, void*> sessionOfSvc;   // service context -> session handle
  std::map<void*, ub4> sessionModes;     // service context -> credentials and mode
  std::map<void*, ub4> credentialsOfSvc;
  std::map<void*, ub4> nextResult;       // statement -> next implicit result
  std::map<void*, void*> resultOf;       // implicit result -> the statement that returned it
  std::map<void*, LdaState> ldas;
  std::map<void*, CdaState> cdas;
  std::map<void*, std::pair<sb4, std::string>> ldaErrors;
  StandInCounts counts{};
  std::string prepared;  // the statement texts prepared since the last reset, each ended by a line feed
};

State& S() {
  static State* state = new State;  // never destroyed: handles may be freed at exit
  return *state;
}

template <class Fn>
Fn Direct(int entry) {
  static const bool registered = (RegisterDirectEntryPoints(), true);
  (void)registered;
  return reinterpret_cast<Fn>(DirectEntryPoint(entry));
}

sword SetError(void* err, sb4 code, const std::string& text) {
  if (err) {
    auto* e = static_cast<TNetErrorHandle*>(static_cast<TNetHandle*>(err));
    e->LastCode = code;
    e->LastMessage = text;
  }
  return OCI_ERROR;
}

std::string OraMessage(sb4 code, const char* text) {
  char head[16];
  std::snprintf(head, sizeof head, "ORA-%05d: ", code);
  return std::string(head) + text;
}

sword NotImplemented(void* err, const char* what) {
  return SetError(err, kErrNotImplemented, OraMessage(kErrNotImplemented, what));
}

// Runs a forwarded call, turning an exception into an error record.
template <class F>
sword Guard(void* err, F&& f) {
  try {
    return f();
  } catch (const std::exception& e) {
    return SetError(err, kErrNotImplemented, OraMessage(kErrNotImplemented, e.what()));
  } catch (...) {
    return SetError(err, kErrNotImplemented, OraMessage(kErrNotImplemented, "unknown failure"));
  }
}

sb4 LastCode(void* err) {
  return err ? static_cast<TNetErrorHandle*>(static_cast<TNetHandle*>(err))->LastCode : 0;
}

bool Known(void* h) { return S().handles.count(h) != 0 || S().resultOf.count(h) != 0; }

// An implicit result's handle lives as long as the statement that returned
// it is neither executed again nor freed.
void ForgetResultsOf(void* stmt) {
  for (auto it = S().resultOf.begin(); it != S().resultOf.end();)
    it = it->second == stmt ? S().resultOf.erase(it) : std::next(it);
}

// A client library reports the lengths of UTF-16 defines in bytes, Direct
// mode in characters. The length slots of the rows a fetch may store are
// marked before it; those it stored are doubled after it (a truncated
// value's full length in its indicator too), the others keep what they held.
class TWideDefineLengths {
 public:
  TWideDefineLengths(void* stmt, ub4 rows) {
    auto* st = TNetHandle::Checked<TNetStatement>(stmt);
    if (st == nullptr) return;
    for (const auto& d : st->DefineList()) {
      if (d == nullptr || d->CharsetId != OCI_UTF16ID || d->Length == nullptr) continue;
      TSlots s{d.get(), std::vector<ub2>(rows)};
      for (ub4 k = 0; k < rows; ++k) {
        std::memcpy(&s.saved[k], Slot(*d, k), sizeof(ub2));
        netparam::PutAt<ub2>(d->Length, k, d->LengthSkip, kUnset);
      }
      slots_.push_back(std::move(s));
    }
  }
  ~TWideDefineLengths() {
    for (TSlots& s : slots_) {
      TNetDefineParam& d = *s.define;
      for (ub4 k = 0; k < s.saved.size(); ++k) {
        ub2 units = 0;
        std::memcpy(&units, Slot(d, k), sizeof units);
        if (units == kUnset) {
          netparam::PutAt<ub2>(d.Length, k, d.LengthSkip, s.saved[k]);
          continue;
        }
        netparam::PutAt<ub2>(d.Length, k, d.LengthSkip, static_cast<ub2>(units * 2u));
        sb2 indicator = 0;
        if (d.Indicator == nullptr) continue;
        std::memcpy(&indicator, netparam::At(d.Indicator, k, d.IndicatorSkip), sizeof indicator);
        if (indicator > 0)
          netparam::PutAt<sb2>(d.Indicator, k, d.IndicatorSkip,
                               indicator > INT16_MAX / 2 ? kLengthTooLarge : static_cast<sb2>(indicator * 2));
      }
    }
  }
  TWideDefineLengths(const TWideDefineLengths&) = delete;
  TWideDefineLengths& operator=(const TWideDefineLengths&) = delete;

 private:
  // No UTF-16 value of a two-byte length in bytes has this many characters.
  static constexpr ub2 kUnset = UINT16_MAX;
  static constexpr sb2 kLengthTooLarge = -2;
  struct TSlots {
    TNetDefineParam* define;
    std::vector<ub2> saved;
  };
  static const uint8_t* Slot(const TNetDefineParam& d, ub4 k) { return netparam::At(d.Length, k, d.LengthSkip); }
  std::vector<TSlots> slots_;
};

void Track(void* h, ub4 type, void* env) {
  S().handles[h] = {type, env};
  if (type < std::size(S().counts.liveHandles)) ++S().counts.liveHandles[type];
}

void* EnvOfHandle(void* h) {
  auto it = S().handles.find(h);
  return it == S().handles.end() ? nullptr : it->second.env;
}

sword NewEnv(void** envp, ub4 mode) {
  auto create = Direct<ocifn::OCIEnvCreate>(oci8::OCIEnvCreate);
  const sword status = create(envp, mode & (kUtf16Mode | kNCharLiteralMode), nullptr, nullptr, nullptr, nullptr,
                              size_t{0}, nullptr);
  if (status == OCI_SUCCESS) {
    Track(*envp, OCI_HTYPE_ENV, *envp);
    S().counts.envCreateMode = static_cast<int32_t>(mode);
  }
  return status;
}

// Logs a dropped session on again and tells the failover callback.
void RunFailover(void* svc, void* err) {
  auto server = S().serverOfSvc.find(svc);
  if (server == S().serverOfSvc.end()) return;
  auto fo = S().failovers.find(server->second);
  if (fo == S().failovers.end() || !fo->second.callback) return;
  void* env = EnvOfHandle(svc);
  constexpr ub4 kFailoverSession = 2, kFailoverBegin = 8, kFailoverEnd = 1, kFailoverError = 0x10;
  fo->second.callback(svc, env, fo->second.context, kFailoverSession, kFailoverBegin);
  void* usr = S().sessionOfSvc[svc];
  Direct<ocifn::OCISessionEnd>(oci8::OCISessionEnd)(svc, err, usr, ub4{0});
  const sword status =
      Direct<ocifn::OCISessionBegin>(oci8::OCISessionBegin)(svc, err, usr, S().credentialsOfSvc[svc], S().sessionModes[svc]);
  ++S().counts.failovers;
  fo->second.callback(svc, env, fo->second.context, kFailoverSession,
                      status == OCI_SUCCESS ? kFailoverEnd : kFailoverError);
}

// After a server call on a service context: a lost connection fails over.
sword AfterCall(void* svc, void* err, sword status) {
  if (status == OCI_ERROR && IsConnectionLost(LastCode(err))) {
    const sb4 code = LastCode(err);
    const std::string text = static_cast<TNetErrorHandle*>(static_cast<TNetHandle*>(err))->LastMessage;
    RunFailover(svc, err);
    SetError(err, code, text);
  }
  return status;
}

}  // namespace

// ---------------------------------------------------------------- control

STANDIN_EXPORT void standin_counts(StandInCounts* out) {
  std::lock_guard<std::recursive_mutex> g(S().lock);
  *out = S().counts;
  out->liveDescriptors = static_cast<int32_t>(S().descriptors.size());
}

STANDIN_EXPORT void standin_reset() {
  std::lock_guard<std::recursive_mutex> g(S().lock);
  StandInCounts fresh{};
  std::memcpy(fresh.liveHandles, S().counts.liveHandles, sizeof fresh.liveHandles);
  fresh.sessions = S().counts.sessions;
  fresh.attachments = S().counts.attachments;
  fresh.lda = S().counts.lda;
  fresh.cda = S().counts.cda;
  S().counts = fresh;
  S().prepared.clear();
}

STANDIN_EXPORT int standin_prepared(char* out, int size) {
  std::lock_guard<std::recursive_mutex> g(S().lock);
  const int n = static_cast<int>(S().prepared.size());
  if (out && size > 0) std::memcpy(out, S().prepared.data(), static_cast<size_t>(std::min(n, size)));
  return n;
}

STANDIN_EXPORT int standin_drop(void* svc) {
  std::lock_guard<std::recursive_mutex> g(S().lock);
  if (!Known(svc)) return -1;
  try {
    static_cast<TNetServiceContext*>(static_cast<TNetHandle*>(svc))->GetSession().Close();
  } catch (...) {
    return -1;
  }
  return 0;
}

// ---------------------------------------------------------------- environments

#if STANDIN_LEVEL >= 9
STANDIN_EXPORT sword OCIEnvCreate(void** envp, ub4 mode, void*, void*, void*, void*, size_t, void**) {
  std::lock_guard<std::recursive_mutex> g(S().lock);
  return NewEnv(envp, mode);
}

STANDIN_EXPORT sword OCIEnvNlsCreate(void** envp, ub4 mode, void*, void*, void*, void*, size_t, void**, ub2 charset,
                                     ub2) {
  std::lock_guard<std::recursive_mutex> g(S().lock);
  return NewEnv(envp, charset == kUTF16CharsetId ? mode | kUtf16Mode : mode);
}
#endif

STANDIN_EXPORT sword OCIInitialize(ub4, void*, void*, void*, void*) { return OCI_SUCCESS; }

STANDIN_EXPORT sword OCIEnvInit(void** envp, ub4 mode, size_t, void**) {
  std::lock_guard<std::recursive_mutex> g(S().lock);
  return NewEnv(envp, mode);
}

// ---------------------------------------------------------------- handles

STANDIN_EXPORT sword OCIHandleAlloc(const void* parent, void** handle, ub4 type, size_t size, void** extra) {
  std::lock_guard<std::recursive_mutex> g(S().lock);
  void* p = const_cast<void*>(parent);
  if (!Known(p) || !handle) return OCI_INVALID_HANDLE;
  if (standin::IsDirPathHandleType(type)) {
    const auto* env = TNetHandle::Checked<TNetEnvHandle>(EnvOfHandle(p));
    const sword status = standin::DirPathHandleAlloc(p, handle, type, env != nullptr && env->Utf16Mode);
    if (status == OCI_SUCCESS) Track(*handle, type, EnvOfHandle(p));
    return status;
  }
  const sword status = Direct<ocifn::OCIHandleAlloc>(oci8::OCIHandleAlloc)(parent, handle, type, size, extra);
  if (status == OCI_SUCCESS) Track(*handle, type, EnvOfHandle(p));
  return status;
}

STANDIN_EXPORT sword OCIHandleFree(void* handle, ub4 type) {
  std::lock_guard<std::recursive_mutex> g(S().lock);
  auto it = S().handles.find(handle);
  if (it == S().handles.end() || it->second.type != type) return OCI_INVALID_HANDLE;
  if (type == OCI_HTYPE_ENV) {
    // Its children go with it, as with a client library.
    for (auto c = S().handles.begin(); c != S().handles.end();) {
      if (c->first != handle && c->second.env == handle) {
        if (c->second.type < std::size(S().counts.liveHandles)) --S().counts.liveHandles[c->second.type];
        if (standin::IsDirPathHandleType(c->second.type)) standin::DirPathHandleFree(c->first, c->second.type);
        ForgetResultsOf(c->first);
        c = S().handles.erase(c);
      } else {
        ++c;
      }
    }
  }
  S().handles.erase(handle);
  if (type < std::size(S().counts.liveHandles)) --S().counts.liveHandles[type];
  S().failovers.erase(handle);
  S().serverOfSvc.erase(handle);
  S().sessionOfSvc.erase(handle);
  S().nextResult.erase(handle);
  ForgetResultsOf(handle);
  if (standin::IsDirPathHandleType(type)) return standin::DirPathHandleFree(handle, type);
  const sword status = Direct<ocifn::OCIHandleFree>(oci8::OCIHandleFree)(handle, type);
  if (type == OCI_HTYPE_ENV) standin::ForgetDeadImages();
  return status;
}

STANDIN_EXPORT sword OCIDescriptorAlloc(const void* parent, void** descriptor, ub4 type, size_t size, void** extra) {
  std::lock_guard<std::recursive_mutex> g(S().lock);
  if (!Known(const_cast<void*>(parent)) || !descriptor) return OCI_INVALID_HANDLE;
  const sword status = Direct<ocifn::OCIDescriptorAlloc>(oci8::OCIDescriptorAlloc)(parent, descriptor, type, size, extra);
  if (status == OCI_SUCCESS) S().descriptors.insert(*descriptor);
  return status;
}

STANDIN_EXPORT sword OCIDescriptorFree(void* descriptor, ub4 type) {
  std::lock_guard<std::recursive_mutex> g(S().lock);
  if (type == OCI_DTYPE_PARAM) return OCI_SUCCESS;
  if (!S().descriptors.erase(descriptor)) return OCI_INVALID_HANDLE;
  return Direct<ocifn::OCIDescriptorFree>(oci8::OCIDescriptorFree)(descriptor, type);
}

// ---------------------------------------------------------------- attributes

STANDIN_EXPORT sword OCIAttrSet(void* target, ub4 type, void* value, ub4 size, ub4 attribute, void* err) {
  std::lock_guard<std::recursive_mutex> g(S().lock);
  if (standin::OwnsDirPathObject(target)) return standin::DirPathAttrSet(target, type, value, size, attribute, err);
  auto read32 = [&]() {
    ub4 v = 0;
    if (value) std::memcpy(&v, value, size == 2 ? 2 : size == 1 ? 1 : 4);
    return v;
  };
  switch (attribute) {
    case OCI_ATTR_STMTCACHESIZE:
      if (type == OCI_HTYPE_SVCCTX) {
        S().counts.statementCacheSize = read32();
        return OCI_SUCCESS;
      }
      break;
    case OCI_ATTR_FOCBK:
      if (type == OCI_HTYPE_SERVER) {
        const auto* record = static_cast<const TOCIFocbkStruct*>(value);
        S().failovers[target] = {record->Callback, record->Context};
        S().counts.failoverRegistered = 1;
        return OCI_SUCCESS;
      }
      break;
    case OCI_ATTR_INTERNAL_NAME:
      if (type == OCI_HTYPE_SERVER) {
        const size_t n = std::min<size_t>(size, sizeof S().counts.lastInternalName - 1);
        std::memset(S().counts.lastInternalName, 0, sizeof S().counts.lastInternalName);
        if (value && n) std::memcpy(S().counts.lastInternalName, value, n);
        return OCI_SUCCESS;
      }
      break;
    case OCI_ATTR_MAXDATA_SIZE:
      if (type == OCI_HTYPE_BIND) {
        S().counts.lastMaxDataSize = read32();
        return OCI_SUCCESS;
      }
      break;
    case OCI_ATTR_MAXCHAR_SIZE:
      if (type == OCI_HTYPE_BIND) {
        S().counts.lastMaxCharSize = read32();
        return OCI_SUCCESS;
      }
      break;
    case OCI_ATTR_PROXY_CREDENTIALS:
      // Kept for the session begin, which refuses proxy sessions.
      if (type == OCI_HTYPE_SESSION) return OCI_SUCCESS;
      break;
    case OCI_ATTR_SUBSCR_PORT:
      if (type == OCI_HTYPE_ENV) return OCI_SUCCESS;
      break;
    case OCI_ATTR_PREFETCH_ROWS:
      if (type == OCI_HTYPE_STMT) S().counts.lastPrefetchRows = read32();
      break;
    case OCI_ATTR_SERVER:
      if (type == OCI_HTYPE_SVCCTX) S().serverOfSvc[target] = value;
      break;
    case OCI_ATTR_SESSION:
      if (type == OCI_HTYPE_SVCCTX) S().sessionOfSvc[target] = value;
      break;
    default:
      break;
  }
  return Guard(err, [&] { return Direct<ocifn::OCIAttrSet>(oci8::OCIAttrSet)(target, type, value, size, attribute, err); });
}

#if STANDIN_LEVEL < 9
namespace {
// Texts of a describe that an 8.0 client hands out terminated by a zero:
// names of columns, types, attributes and their schemas.
bool IsDescribeText(ub4 type, ub4 attribute) {
  return type == OCI_DTYPE_PARAM &&
         (attribute == OCI_ATTR_NAME || attribute == OCI_ATTR_TYPE_NAME || attribute == OCI_ATTR_SCHEMA_NAME);
}
// A terminated copy of a text, kept until as many later texts were asked for.
const char* TerminatedText(const void* text, ub4 size) {
  static std::string ring[16];
  static size_t next = 0;
  std::string& copy = ring[next++ % std::size(ring)];
  copy.assign(static_cast<const char*>(text), size);
  return copy.c_str();
}
}  // namespace
#endif

STANDIN_EXPORT sword OCIAttrGet(const void* target, ub4 type, void* value, ub4* size, ub4 attribute, void* err) {
  std::lock_guard<std::recursive_mutex> g(S().lock);
  if (standin::OwnsDirPathObject(target)) return standin::DirPathAttrGet(target, type, value, size, attribute, err);
  if (type == OCI_HTYPE_ENV && attribute == OCI_ATTR_CHARSET_ID) {
    const ub2 id = kEnvCharsetId;
    std::memcpy(value, &id, sizeof id);
    if (size) *size = sizeof id;
    return OCI_SUCCESS;
  }
#if STANDIN_LEVEL < 9
  if (value != nullptr && IsDescribeText(type, attribute)) {
    ub4 length = 0;
    const sword status = Guard(
        err, [&] { return Direct<ocifn::OCIAttrGet>(oci8::OCIAttrGet)(target, type, value, &length, attribute, err); });
    const void* text = nullptr;
    std::memcpy(&text, value, sizeof text);
    if (status == OCI_SUCCESS && text != nullptr) {
      const char* copy = TerminatedText(text, length);
      std::memcpy(value, &copy, sizeof copy);
    }
    if (size != nullptr) *size = length;
    return status;
  }
#endif
  return Guard(err, [&] { return Direct<ocifn::OCIAttrGet>(oci8::OCIAttrGet)(target, type, value, size, attribute, err); });
}

STANDIN_EXPORT sword OCIParamGet(const void* handle, ub4 type, void* err, void** param, ub4 position) {
  std::lock_guard<std::recursive_mutex> g(S().lock);
  if (standin::OwnsDirPathObject(handle)) return standin::DirPathParamGet(handle, type, err, param, position);
  return Guard(err, [&] { return Direct<ocifn::OCIParamGet>(oci8::OCIParamGet)(handle, type, err, param, position); });
}

STANDIN_EXPORT sword OCIErrorGet(void* handle, ub4 record, OraText* sqlState, sb4* code, OraText* buffer, ub4 size,
                                 ub4 type) {
  std::lock_guard<std::recursive_mutex> g(S().lock);
  if (!Known(handle)) return OCI_INVALID_HANDLE;
  return Direct<TOCIErrorGet>(oci8::OCIErrorGet)(handle, record, sqlState, code, buffer, size, type);
}

// ---------------------------------------------------------------- server and sessions

STANDIN_EXPORT sword OCIServerAttach(void* server, void* err, const OraText* text, sb4 length, ub4 mode) {
  std::lock_guard<std::recursive_mutex> g(S().lock);
  if (!Known(server) || !Known(err)) return OCI_INVALID_HANDLE;
  const sword status = Guard(err, [&] {
    return Direct<ocifn::OCIServerAttach>(oci8::OCIServerAttach)(server, err, text, length, mode);
  });
  if (status == OCI_SUCCESS) ++S().counts.attachments;
  return status;
}

STANDIN_EXPORT sword OCIServerDetach(void* server, void* err, ub4 mode) {
  std::lock_guard<std::recursive_mutex> g(S().lock);
  if (!Known(server) || !Known(err)) return OCI_INVALID_HANDLE;
  const sword status = Direct<ocifn::OCIServerDetach>(oci8::OCIServerDetach)(server, err, mode);
  if (status == OCI_SUCCESS) --S().counts.attachments;
  return status;
}

STANDIN_EXPORT sword OCISessionBegin(void* svc, void* err, void* usr, ub4 credentials, ub4 mode) {
  std::lock_guard<std::recursive_mutex> g(S().lock);
  if (!Known(svc) || !Known(err) || !Known(usr)) return OCI_INVALID_HANDLE;
  S().counts.lastSessionMode = mode;
  S().counts.lastCredentials = credentials;
  // Direct mode logs on by itself: a proxy session has no session to use.
  constexpr sb4 kErrProxyRefused = 28150;
  if (credentials == OCI_CRED_PROXY)
    return SetError(err, kErrProxyRefused,
                    OraMessage(kErrProxyRefused, "proxy not authorized to connect as client (the stand-in serves no proxy sessions)"));
  // The statement cache bit is the client library's own.
  const ub4 directMode = mode & ~OCI_STMT_CACHE;
  const sword status = Guard(err, [&] {
    return Direct<ocifn::OCISessionBegin>(oci8::OCISessionBegin)(svc, err, usr, credentials, directMode);
  });
  if (status == OCI_SUCCESS || status == OCI_SUCCESS_WITH_INFO) {
    ++S().counts.sessions;
    S().sessionOfSvc[svc] = usr;
    S().credentialsOfSvc[svc] = credentials;
    S().sessionModes[svc] = directMode;
  }
  return status;
}

STANDIN_EXPORT sword OCISessionEnd(void* svc, void* err, void* usr, ub4 mode) {
  std::lock_guard<std::recursive_mutex> g(S().lock);
  if (!Known(svc) || !Known(err)) return OCI_INVALID_HANDLE;
  const sword status = Direct<ocifn::OCISessionEnd>(oci8::OCISessionEnd)(svc, err, usr, mode);
  --S().counts.sessions;
  return status == OCI_SUCCESS || status == OCI_ERROR ? OCI_SUCCESS : status;
}

STANDIN_EXPORT sword OCIServerVersion(void* handle, void* err, OraText* buffer, ub4 size, ub1 type) {
  std::lock_guard<std::recursive_mutex> g(S().lock);
  return Guard(err, [&] {
    return Direct<ocifn::OCIServerVersion>(oci8::OCIServerVersion)(handle, err, buffer, size, type);
  });
}

STANDIN_EXPORT sword OCIBreak(void* handle, void* err) {
  // No lock: it runs while another thread is inside a call.
  return Guard(err, [&] { return Direct<ocifn::OCIBreak>(oci8::OCIBreak)(handle, err); });
}

STANDIN_EXPORT sword OCIPasswordChange(void* svc, void* err, const OraText* user, ub4 userLength,
                                       const OraText* oldPassword, ub4 oldLength, const OraText* newPassword,
                                       ub4 newLength, ub4 mode) {
  std::lock_guard<std::recursive_mutex> g(S().lock);
  return Guard(err, [&] {
    return Direct<ocifn::OCIPasswordChange>(oci8::OCIPasswordChange)(svc, err, user, userLength, oldPassword,
                                                                     oldLength, newPassword, newLength, mode);
  });
}

STANDIN_EXPORT sword OCITransCommit(void* svc, void* err, ub4 flags) {
  std::lock_guard<std::recursive_mutex> g(S().lock);
  return AfterCall(svc, err, Guard(err, [&] { return Direct<ocifn::OCITransCommit>(oci8::OCITransCommit)(svc, err, flags); }));
}

STANDIN_EXPORT sword OCITransRollback(void* svc, void* err, ub4 flags) {
  std::lock_guard<std::recursive_mutex> g(S().lock);
  return AfterCall(svc, err,
                   Guard(err, [&] { return Direct<ocifn::OCITransRollback>(oci8::OCITransRollback)(svc, err, flags); }));
}

STANDIN_EXPORT sword OCISvcCtxToLda(void* svc, void* err, void*) {
  return Known(svc) && Known(err) ? OCI_SUCCESS : OCI_INVALID_HANDLE;
}

STANDIN_EXPORT sword OCILdaToSvcCtx(void**, void* err, void*) { return Known(err) ? OCI_SUCCESS : OCI_INVALID_HANDLE; }

// ---------------------------------------------------------------- statements

namespace {

void NotePrepared(const OraText* text, ub4 length) {
  if (text) S().prepared.append(reinterpret_cast<const char*>(text), length).push_back('\n');
}

[[maybe_unused]] sword PrepareOn(void* svc, void* stmt, void* err, const OraText* text, ub4 length) {
  NotePrepared(text, length);
  auto direct = Direct<ocifn::DirectStmtPrepare>(oci8::DirectStmtPrepare);
  if (!direct) return NotImplemented(err, "statements are not available");
  return direct(svc, stmt, err, text, length, OCI_NTV_SYNTAX, OCI_DEFAULT);
}

// The service context a statement was prepared on.
[[maybe_unused]] std::map<void*, void*>& SvcOfStmt() {
  static auto* map = new std::map<void*, void*>;
  return *map;
}

}  // namespace

STANDIN_EXPORT sword OCIStmtPrepare(void* stmt, void* err, const OraText* text, ub4 length, ub4 language, ub4 mode) {
  std::lock_guard<std::recursive_mutex> g(S().lock);
  if (!Known(stmt)) return OCI_INVALID_HANDLE;
  return Guard(err, [&] {
    auto direct = Direct<ocifn::OCIStmtPrepare>(oci8::OCIStmtPrepare);
    if (!direct) return NotImplemented(err, "statements are not available");
    NotePrepared(text, length);
    standin::ForgetStatementParams(stmt);
    return direct(stmt, err, text, length, language, mode);
  });
}

#if STANDIN_LEVEL >= 9
STANDIN_EXPORT sword OCIStmtPrepare2(void* svc, void** stmt, void* err, const OraText* text, ub4 length, const OraText*,
                                     ub4, ub4, ub4) {
  std::lock_guard<std::recursive_mutex> g(S().lock);
  if (!Known(svc) || !stmt) return OCI_INVALID_HANDLE;
  ++S().counts.prepare2Calls;
  void* handle = nullptr;
  sword status = OCIHandleAlloc(EnvOfHandle(svc), &handle, OCI_HTYPE_STMT, 0, nullptr);
  if (status != OCI_SUCCESS) return status;
  status = Guard(err, [&] { return PrepareOn(svc, handle, err, text, length); });
  if (status != OCI_SUCCESS && status != OCI_SUCCESS_WITH_INFO) {
    OCIHandleFree(handle, OCI_HTYPE_STMT);
    *stmt = nullptr;
    return status;
  }
  SvcOfStmt()[handle] = svc;
  *stmt = handle;
  return status;
}

STANDIN_EXPORT sword OCIStmtRelease(void* stmt, void*, const OraText*, ub4, ub4) {
  std::lock_guard<std::recursive_mutex> g(S().lock);
  if (!Known(stmt)) return OCI_INVALID_HANDLE;
  ++S().counts.releaseCalls;
  SvcOfStmt().erase(stmt);
  return OCIHandleFree(stmt, OCI_HTYPE_STMT);
}

STANDIN_EXPORT sword OCIStmtGetNextResult(void* stmt, void* err, void** result, ub4* type, ub4) {
  std::lock_guard<std::recursive_mutex> g(S().lock);
  if (!Known(stmt)) return OCI_INVALID_HANDLE;
  const ub4 index = S().nextResult[stmt]++;
  return Guard(err, [&] {
    auto direct = Direct<ocifn::OCIStmtGetNextResult>(oci8::OCIStmtGetNextResult);
    if (!direct) return NotImplemented(err, "implicit results are not available");
    const sword status = direct(stmt, err, result, type, index);
    if (status == OCI_SUCCESS && result && *result) S().resultOf[*result] = stmt;
    return status;
  });
}

STANDIN_EXPORT sword OCIStmtFetch2(void* stmt, void* err, ub4 rows, ub2 orientation, sb4, ub4 mode) {
  std::lock_guard<std::recursive_mutex> g(S().lock);
  if (!Known(stmt)) return OCI_INVALID_HANDLE;
  ++S().counts.fetch2Calls;
  constexpr ub2 kFetchDefault = 0;
  if (orientation != OCI_FETCH_NEXT && orientation != kFetchDefault)
    return SetError(err, kErrScrollable, OraMessage(kErrScrollable, "scrollable fetches are not supported"));
  standin::TObjectCallScope objects;
  standin::CellsToHandles(stmt, rows);
  const sword status = Guard(err, [&] {
    auto direct = Direct<ocifn::OCIStmtFetch>(oci8::OCIStmtFetch);
    if (!direct) return NotImplemented(err, "fetches are not available");
    TWideDefineLengths wide(stmt, rows);
    return direct(stmt, err, rows, OCI_FETCH_NEXT, mode);
  });
  standin::CellsToImages(stmt, rows);
  return status;
}
#endif

STANDIN_EXPORT sword OCIStmtExecute(void* svc, void* stmt, void* err, ub4 iterations, ub4 offset, const void* in,
                                    void* out, ub4 mode) {
  std::unique_lock<std::recursive_mutex> g(S().lock);
  if (!Known(svc) || !Known(stmt)) return OCI_INVALID_HANDLE;
  S().nextResult[stmt] = 0;
  ForgetResultsOf(stmt);
  // Committing in the call is the client library's own.
  const ub4 directMode = mode & ~OCI_COMMIT_ON_SUCCESS;
  standin::TObjectCallScope objects;
  // Define cells are the caller's only while rows are fetched into them:
  // an execute that fetches none leaves them alone (they may be freed).
  standin::CellsToHandles(stmt, iterations, standin::TParamKinds::Binds);
  // A threaded client library runs calls of other sessions meanwhile: a
  // statement that waits in the server (DBMS_ALERT, DBMS_PIPE, a lock)
  // holds up no other thread (an OCI 7 call made under the lock keeps it).
  objects.Release();
  g.unlock();
  sword status = Guard(err, [&] {
    auto direct = Direct<ocifn::OCIStmtExecute>(oci8::OCIStmtExecute);
    if (!direct) return NotImplemented(err, "statements are not available");
    return direct(svc, stmt, err, iterations, offset, in, out, directMode);
  });
  g.lock();
  objects.Reacquire();
  // A client library fetches the first rows of a query into its defines
  // when asked for iterations; Direct mode leaves them for the fetch.
  ub2 type = 0;
  if ((status == OCI_SUCCESS || status == OCI_SUCCESS_WITH_INFO) && iterations > 0 && !(mode & OCI_DESCRIBE_ONLY) &&
      Direct<ocifn::OCIAttrGet>(oci8::OCIAttrGet)(stmt, OCI_HTYPE_STMT, &type, nullptr, OCI_ATTR_STMT_TYPE, err) ==
          OCI_SUCCESS &&
      type == OCI_STMT_SELECT) {
    standin::CellsToHandles(stmt, iterations, standin::TParamKinds::Defines);
    const sword fetched = Guard(err, [&] {
      TWideDefineLengths wide(stmt, iterations);
      return Direct<ocifn::OCIStmtFetch>(oci8::OCIStmtFetch)(stmt, err, iterations, OCI_FETCH_NEXT, 0);
    });
    standin::CellsToImages(stmt, iterations, standin::TParamKinds::Defines);
    if (fetched != OCI_SUCCESS) status = fetched;
  }
  if ((status == OCI_SUCCESS || status == OCI_SUCCESS_WITH_INFO) && (mode & OCI_COMMIT_ON_SUCCESS)) {
    const sword commit = Direct<ocifn::OCITransCommit>(oci8::OCITransCommit)(svc, err, ub4{0});
    if (commit != OCI_SUCCESS) status = commit;
  }
  standin::CellsToImages(stmt, iterations, standin::TParamKinds::Binds);
  return AfterCall(svc, err, status);
}

STANDIN_EXPORT sword OCIStmtFetch(void* stmt, void* err, ub4 rows, ub2 orientation, ub4 mode) {
  std::lock_guard<std::recursive_mutex> g(S().lock);
  if (!Known(stmt)) return OCI_INVALID_HANDLE;
  standin::TObjectCallScope objects;
  standin::CellsToHandles(stmt, rows);
  const sword status = Guard(err, [&] {
    auto direct = Direct<ocifn::OCIStmtFetch>(oci8::OCIStmtFetch);
    if (!direct) return NotImplemented(err, "fetches are not available");
    TWideDefineLengths wide(stmt, rows);
    return direct(stmt, err, rows, orientation, mode);
  });
  standin::CellsToImages(stmt, rows);
  return status;
}

#define STANDIN_FORWARD(Name, Signature, Params, Args)                          \
  STANDIN_EXPORT sword Name Params {                                            \
    std::lock_guard<std::recursive_mutex> g(S().lock);                         \
    auto direct = Direct<Signature>(oci8::Name);                                \
    if (!direct) return NotImplemented(nullptr, #Name " is not available");     \
    try {                                                                       \
      return direct Args;                                                       \
    } catch (...) {                                                             \
      return OCI_ERROR;                                                         \
    }                                                                           \
  }

STANDIN_FORWARD(OCIBindByName, ocifn::OCIBindByName,
                (void* stmt, void** bind, void* err, const OraText* name, sb4 nameLength, void* value, sb4 valueSize,
                 ub2 type, void* indicator, ub2* length, ub2* returnCode, ub4 maxElements, ub4* currentElements,
                 ub4 mode),
                (stmt, bind, err, name, nameLength, value, valueSize, type, indicator, length, returnCode, maxElements,
                 currentElements, mode))
STANDIN_FORWARD(OCIBindByPos, ocifn::OCIBindByPos,
                (void* stmt, void** bind, void* err, ub4 position, void* value, sb4 valueSize, ub2 type,
                 void* indicator, ub2* length, ub2* returnCode, ub4 maxElements, ub4* currentElements, ub4 mode),
                (stmt, bind, err, position, value, valueSize, type, indicator, length, returnCode, maxElements,
                 currentElements, mode))
STANDIN_FORWARD(OCIBindArrayOfStruct, ocifn::OCIBindArrayOfStruct,
                (void* bind, void* err, ub4 valueSkip, ub4 indicatorSkip, ub4 lengthSkip, ub4 returnCodeSkip),
                (bind, err, valueSkip, indicatorSkip, lengthSkip, returnCodeSkip))
STANDIN_FORWARD(OCIBindDynamic, ocifn::OCIBindDynamic,
                (void* bind, void* err, void* inContext, OCICallbackInBind inCallback, void* outContext,
                 OCICallbackOutBind outCallback),
                (bind, err, inContext, inCallback, outContext, outCallback))
// The instance cells of object binds and defines hold images on the
// caller's side and Direct handles while the statement runs.
STANDIN_EXPORT sword OCIBindObject(void* bind, void* err, const void* type, void** instance, ub4* instanceSize,
                                   void** indicator, ub4* indicatorSize) {
  std::lock_guard<std::recursive_mutex> g(S().lock);
  auto direct = Direct<ocifn::OCIBindObject>(oci8::OCIBindObject);
  if (!direct) return NotImplemented(err, "OCIBindObject is not available");
  standin::TObjectCallScope scope;
  try {
    if (instance) *instance = standin::ToHandle(*instance);
    const sword status = direct(bind, err, type, instance, instanceSize, indicator, indicatorSize);
    if (instance && *instance) *instance = standin::ToImage(*instance, true);
    if (status == OCI_SUCCESS) standin::NoteObjectParam(bind, instance, false);
    return status;
  } catch (...) {
    return OCI_ERROR;
  }
}
STANDIN_EXPORT sword OCIDefineObject(void* define, void* err, const void* type, void** instance, ub4* instanceSize,
                                     void** indicator, ub4* indicatorSize) {
  std::lock_guard<std::recursive_mutex> g(S().lock);
  auto direct = Direct<ocifn::OCIDefineObject>(oci8::OCIDefineObject);
  if (!direct) return NotImplemented(err, "OCIDefineObject is not available");
  standin::TObjectCallScope scope;
  try {
    const sword status = direct(define, err, type, instance, instanceSize, indicator, indicatorSize);
    if (status == OCI_SUCCESS) standin::NoteObjectParam(define, instance, true);
    return status;
  } catch (...) {
    return OCI_ERROR;
  }
}
// A define made again no longer holds the object cells noted for it.
STANDIN_EXPORT sword OCIDefineByPos(void* stmt, void** define, void* err, ub4 position, void* value, sb4 valueSize,
                                    ub2 type, void* indicator, ub2* length, ub2* returnCode, ub4 mode) {
  std::lock_guard<std::recursive_mutex> g(S().lock);
  auto direct = Direct<ocifn::OCIDefineByPos>(oci8::OCIDefineByPos);
  if (!direct) return NotImplemented(err, "OCIDefineByPos is not available");
  try {
    const sword status = direct(stmt, define, err, position, value, valueSize, type, indicator, length, returnCode, mode);
    if (define && *define) standin::ForgetObjectParam(*define);
    return status;
  } catch (...) {
    return OCI_ERROR;
  }
}
STANDIN_FORWARD(OCIDefineArrayOfStruct, ocifn::OCIDefineArrayOfStruct,
                (void* define, void* err, ub4 valueSkip, ub4 indicatorSkip, ub4 lengthSkip, ub4 returnCodeSkip),
                (define, err, valueSkip, indicatorSkip, lengthSkip, returnCodeSkip))
STANDIN_FORWARD(OCIDefineDynamic, ocifn::OCIDefineDynamic,
                (void* define, void* err, void* context, OCICallbackDefine callback), (define, err, context, callback))
STANDIN_FORWARD(OCIDescribeAny, ocifn::OCIDescribeAny,
                (void* svc, void* err, void* object, ub4 objectLength, ub1 objectPtrType, ub1 infoLevel,
                 ub1 objectType, void* describe),
                (svc, err, object, objectLength, objectPtrType, infoLevel, objectType, describe))
#if STANDIN_LEVEL >= 9
STANDIN_FORWARD(OCIRowidToChar, ocifn::OCIRowidToChar, (void* rowid, OraText* buffer, ub2* length, void* err),
                (rowid, buffer, length, err))
#endif

// A round trip: the stand-in's server has no ping call; a query of DUAL
// stands in for it.
#if STANDIN_LEVEL >= 11
STANDIN_EXPORT sword OCIPing(void* svc, void* err, ub4) {
  std::lock_guard<std::recursive_mutex> g(S().lock);
  if (!Known(svc)) return OCI_INVALID_HANDLE;
  ++S().counts.pingCalls;
  void* stmt = nullptr;
  sword status = OCIHandleAlloc(EnvOfHandle(svc), &stmt, OCI_HTYPE_STMT, 0, nullptr);
  if (status != OCI_SUCCESS) return status;
  static const char kText[] = "SELECT NULL FROM DUAL";
  status = Guard(err, [&] { return PrepareOn(svc, stmt, err, reinterpret_cast<const OraText*>(kText), sizeof kText - 1); });
  if (status == OCI_SUCCESS) status = OCIStmtExecute(svc, stmt, err, 0, 0, nullptr, nullptr, OCI_DEFAULT);
  OCIHandleFree(stmt, OCI_HTYPE_STMT);
  return status;
}
#endif

namespace kw::standin {

std::recursive_mutex& StandInLock() { return S().lock; }

void CountDirPathStream() { ++S().counts.dirPathStreams; }

// The first character of NLS_NUMERIC_CHARACTERS, asked of the session as a
// character code (no text crosses in the environment's form).
char SessionDecimalSeparator(void* svc, void* err) {
  std::lock_guard<std::recursive_mutex> g(S().lock);
  if (!Known(svc)) return 0;
  void* stmt = nullptr;
  if (OCIHandleAlloc(EnvOfHandle(svc), &stmt, OCI_HTYPE_STMT, 0, nullptr) != OCI_SUCCESS) return 0;
  static const char kText[] =
      "SELECT ASCII(SUBSTR(VALUE, 1, 1)) FROM NLS_SESSION_PARAMETERS WHERE PARAMETER = 'NLS_NUMERIC_CHARACTERS'";
  int32_t code = 0;
  sb2 indicator = 0;
  // the statement text in the environment's form
  const auto* env = TNetHandle::Checked<TNetEnvHandle>(EnvOfHandle(svc));
  const std::u16string wide = ConvertAnsiToWide(kText);
  const bool utf16 = env != nullptr && env->Utf16Mode;
  const void* text = utf16 ? static_cast<const void*>(wide.data()) : kText;
  const ub4 textSize = utf16 ? ub4(wide.size() * 2) : ub4(sizeof kText - 1);
  sword status = Guard(err, [&] {
    auto prepare = Direct<ocifn::DirectStmtPrepare>(oci8::DirectStmtPrepare);
    sword st = prepare(svc, stmt, err, static_cast<const OraText*>(text), textSize, OCI_NTV_SYNTAX, OCI_DEFAULT);
    void* define = nullptr;
    if (st == OCI_SUCCESS)
      st = Direct<ocifn::OCIDefineByPos>(oci8::OCIDefineByPos)(stmt, &define, err, ub4{1}, &code, sb4(sizeof code),
                                                                ub2(SQLT_INT), &indicator, nullptr, nullptr,
                                                                OCI_DEFAULT);
    if (st == OCI_SUCCESS)
      st = Direct<ocifn::OCIStmtExecute>(oci8::OCIStmtExecute)(svc, stmt, err, ub4{0}, ub4{0}, nullptr, nullptr,
                                                                OCI_DEFAULT);
    if (st == OCI_SUCCESS)
      st = Direct<ocifn::OCIStmtFetch>(oci8::OCIStmtFetch)(stmt, err, ub4{1}, ub2(OCI_FETCH_NEXT), ub4{0});
    return st;
  });
  OCIHandleFree(stmt, OCI_HTYPE_STMT);
  if (status != OCI_SUCCESS || indicator != 0 || code <= 0 || code > 127) return 0;
  return static_cast<char>(code);
}

}  // namespace kw::standin

// ---------------------------------------------------------------- OCI 7

namespace {

LdaState* LdaOf(void* lda) {
  auto it = S().ldas.find(lda);
  return it == S().ldas.end() ? nullptr : &it->second;
}

CdaState* CdaOf(void* cda) {
  auto it = S().cdas.find(cda);
  return it == S().cdas.end() ? nullptr : &it->second;
}

// The status of an OCI 7 call: 0, or the Oracle error code negated (the
// message is kept for oerhms).
sword Oci7Status(void* lda, void* err, sword status, TOCI7Cda* cda = nullptr) {
  if (status == OCI_SUCCESS || status == OCI_SUCCESS_WITH_INFO) {
    if (cda) cda->ReturnCode = 0;
    return 0;
  }
  const sb4 code = LastCode(err) ? LastCode(err) : kErrNotImplemented;
  S().ldaErrors[lda] = {code, err ? static_cast<TNetErrorHandle*>(static_cast<TNetHandle*>(err))->LastMessage
                                  : OraMessage(code, "error")};
  if (cda) cda->ReturnCode = static_cast<ub2>(code);
  return -code;
}

std::string Oci7Text(const OraText* text, sword length) {
  if (!text) return {};
  const char* p = reinterpret_cast<const char*>(text);
  return length < 0 ? std::string(p) : std::string(p, static_cast<size_t>(length));
}

}  // namespace

STANDIN_EXPORT sword olog(void* lda, ub1*, const OraText* user, sword userLength, const OraText* password,
                          sword passwordLength, const OraText* server, sword serverLength, ub4) {
  std::lock_guard<std::recursive_mutex> g(S().lock);
  LdaState l;
  sword status = NewEnv(&l.env, 0);
  if (status != OCI_SUCCESS) return -kErrNotImplemented;
  OCIHandleAlloc(l.env, &l.err, OCI_HTYPE_ERROR, 0, nullptr);
  OCIHandleAlloc(l.env, &l.srv, OCI_HTYPE_SERVER, 0, nullptr);
  OCIHandleAlloc(l.env, &l.svc, OCI_HTYPE_SVCCTX, 0, nullptr);
  OCIHandleAlloc(l.env, &l.usr, OCI_HTYPE_SESSION, 0, nullptr);
  const std::string u = Oci7Text(user, userLength), p = Oci7Text(password, passwordLength),
                    s = Oci7Text(server, serverLength);
  status = OCIServerAttach(l.srv, l.err, reinterpret_cast<const OraText*>(s.data()), static_cast<sb4>(s.size()), 0);
  if (status == OCI_SUCCESS) {
    OCIAttrSet(l.svc, OCI_HTYPE_SVCCTX, l.srv, 0, OCI_ATTR_SERVER, l.err);
    OCIAttrSet(l.usr, OCI_HTYPE_SESSION, const_cast<char*>(u.data()), static_cast<ub4>(u.size()), OCI_ATTR_USERNAME,
               l.err);
    OCIAttrSet(l.usr, OCI_HTYPE_SESSION, const_cast<char*>(p.data()), static_cast<ub4>(p.size()), OCI_ATTR_PASSWORD,
               l.err);
    status = OCISessionBegin(l.svc, l.err, l.usr, u.empty() ? OCI_CRED_EXT : OCI_CRED_RDBMS, OCI_DEFAULT);
    if (status == OCI_SUCCESS) OCIAttrSet(l.svc, OCI_HTYPE_SVCCTX, l.usr, 0, OCI_ATTR_SESSION, l.err);
    else OCIServerDetach(l.srv, l.err, 0);
  }
  if (status != OCI_SUCCESS) {
    const sword result = Oci7Status(lda, l.err, status);
    OCIHandleFree(l.env, OCI_HTYPE_ENV);
    return result;
  }
  S().ldas[lda] = l;
  ++S().counts.lda;
  return 0;
}

STANDIN_EXPORT sword ologof(void* lda) {
  std::lock_guard<std::recursive_mutex> g(S().lock);
  LdaState* l = LdaOf(lda);
  if (!l) return -kErrInvalidHandle;
  OCISessionEnd(l->svc, l->err, l->usr, 0);
  OCIServerDetach(l->srv, l->err, 0);
  OCIHandleFree(l->usr, OCI_HTYPE_SESSION);
  OCIHandleFree(l->svc, OCI_HTYPE_SVCCTX);
  OCIHandleFree(l->srv, OCI_HTYPE_SERVER);
  OCIHandleFree(l->err, OCI_HTYPE_ERROR);
  OCIHandleFree(l->env, OCI_HTYPE_ENV);
  S().ldas.erase(lda);
  --S().counts.lda;
  return 0;
}

STANDIN_EXPORT sword oerhms(void* lda, sb2 code, OraText* buffer, sword size) {
  std::lock_guard<std::recursive_mutex> g(S().lock);
  std::string text;
  auto it = S().ldaErrors.find(lda);
  const sb4 wanted = code < 0 ? -code : code;
  if (it != S().ldaErrors.end() && it->second.first == wanted)
    text = it->second.second;
  else
    text = OraMessage(wanted, "message not found");
  if (size <= 0) return 0;
  const size_t n = std::min<size_t>(text.size(), static_cast<size_t>(size - 1));
  std::memcpy(buffer, text.data(), n);
  buffer[n] = 0;
  return static_cast<sword>(n);
}

STANDIN_EXPORT sword ocom(void* lda) {
  std::lock_guard<std::recursive_mutex> g(S().lock);
  LdaState* l = LdaOf(lda);
  if (!l) return -kErrInvalidHandle;
  return Oci7Status(lda, l->err, OCITransCommit(l->svc, l->err, 0));
}

STANDIN_EXPORT sword orol(void* lda) {
  std::lock_guard<std::recursive_mutex> g(S().lock);
  LdaState* l = LdaOf(lda);
  if (!l) return -kErrInvalidHandle;
  return Oci7Status(lda, l->err, OCITransRollback(l->svc, l->err, 0));
}

STANDIN_EXPORT sword opinit(ub4) { return 0; }
STANDIN_EXPORT sword onbset(void* lda) { return LdaOf(lda) ? 0 : -kErrInvalidHandle; }
STANDIN_EXPORT sword onbclr(void* lda) { return LdaOf(lda) ? 0 : -kErrInvalidHandle; }

STANDIN_EXPORT sword obreak(void* lda) {
  LdaState* l = LdaOf(lda);
  if (!l) return -kErrInvalidHandle;
  return Oci7Status(lda, l->err, OCIBreak(l->svc, l->err));
}

STANDIN_EXPORT sword oopen(void* cda, void* lda, OraText*, sword, sword, OraText*, sword) {
  std::lock_guard<std::recursive_mutex> g(S().lock);
  LdaState* l = LdaOf(lda);
  if (!l) return -kErrInvalidHandle;
  CdaState c;
  c.lda = lda;
  const sword status = OCIHandleAlloc(l->env, &c.stmt, OCI_HTYPE_STMT, 0, nullptr);
  if (status != OCI_SUCCESS) return Oci7Status(lda, l->err, status, static_cast<TOCI7Cda*>(cda));
  S().cdas[cda] = c;
  ++S().counts.cda;
  return 0;
}

STANDIN_EXPORT sword oclose(void* cda) {
  std::lock_guard<std::recursive_mutex> g(S().lock);
  CdaState* c = CdaOf(cda);
  if (!c) return -kErrInvalidHandle;
  OCIHandleFree(c->stmt, OCI_HTYPE_STMT);
  S().cdas.erase(cda);
  --S().counts.cda;
  return 0;
}

STANDIN_EXPORT sword ocan(void* cda) { return CdaOf(cda) ? 0 : -kErrInvalidHandle; }

STANDIN_EXPORT sword oparse(void* cda, const OraText* text, sb4 length, sword, ub4) {
  std::lock_guard<std::recursive_mutex> g(S().lock);
  CdaState* c = CdaOf(cda);
  if (!c) return -kErrInvalidHandle;
  LdaState* l = LdaOf(c->lda);
  auto* area = static_cast<TOCI7Cda*>(cda);
  std::string sql = length < 0 ? std::string(reinterpret_cast<const char*>(text))
                               : std::string(reinterpret_cast<const char*>(text), static_cast<size_t>(length));
  while (!sql.empty() && sql.back() == '\0') sql.pop_back();
  sword status = Guard(l->err, [&] {
    return PrepareOn(l->svc, c->stmt, l->err, reinterpret_cast<const OraText*>(sql.data()), static_cast<ub4>(sql.size()));
  });
  if (status == OCI_SUCCESS) {
    ub2 type = 0;
    OCIAttrGet(c->stmt, OCI_HTYPE_STMT, &type, nullptr, OCI_ATTR_STMT_TYPE, l->err);
    c->statementType = type;
    area->FunctionCode = type == OCI_STMT_SELECT   ? 4
                         : type == OCI_STMT_INSERT ? 3
                         : type == OCI_STMT_UPDATE ? 5
                         : type == OCI_STMT_DELETE ? 9
                         : type == OCI_STMT_BEGIN || type == OCI_STMT_DECLARE ? 34
                                                                              : 0;
  }
  ub2 offset = 0;
  OCIAttrGet(c->stmt, OCI_HTYPE_STMT, &offset, nullptr, OCI_ATTR_PARSE_ERROR_OFFSET, l->err);
  area->ParseErrorOffset = offset;
  return Oci7Status(c->lda, l->err, status, area);
}

STANDIN_EXPORT sword obndrv(void* cda, const OraText* name, sword nameLength, ub1* value, sword valueLength, sword type,
                            sword, sb2* indicator, OraText*, sword, sword) {
  std::lock_guard<std::recursive_mutex> g(S().lock);
  CdaState* c = CdaOf(cda);
  if (!c) return -kErrInvalidHandle;
  LdaState* l = LdaOf(c->lda);
  const std::string n = Oci7Text(name, nameLength);
  void* bind = nullptr;
  const sword status = OCIBindByName(c->stmt, &bind, l->err, reinterpret_cast<const OraText*>(n.data()),
                                     static_cast<sb4>(n.size()), value, valueLength, static_cast<ub2>(type), indicator,
                                     nullptr, nullptr, 0, nullptr, OCI_DEFAULT);
  return Oci7Status(c->lda, l->err, status, static_cast<TOCI7Cda*>(cda));
}

STANDIN_EXPORT sword obndra(void* cda, const OraText* name, sword nameLength, ub1* value, sword valueLength, sword type,
                            sword, sb2* indicator, ub2* length, ub2* returnCode, ub4 maxElements, ub4* currentElements,
                            OraText*, sword, sword) {
  std::lock_guard<std::recursive_mutex> g(S().lock);
  CdaState* c = CdaOf(cda);
  if (!c) return -kErrInvalidHandle;
  LdaState* l = LdaOf(c->lda);
  const std::string n = Oci7Text(name, nameLength);
  void* bind = nullptr;
  const sword status = OCIBindByName(c->stmt, &bind, l->err, reinterpret_cast<const OraText*>(n.data()),
                                     static_cast<sb4>(n.size()), value, valueLength, static_cast<ub2>(type), indicator,
                                     length, returnCode, maxElements, currentElements, OCI_DEFAULT);
  return Oci7Status(c->lda, l->err, status, static_cast<TOCI7Cda*>(cda));
}

STANDIN_EXPORT sword obindps(void* cda, ub1 operation, const OraText* name, sword nameLength, ub1* value,
                             sb4 valueLength, sword type, sword, sb2* indicator, ub2* length, ub2* returnCode,
                             sb4 valueSkip, sb4 indicatorSkip, sb4 lengthSkip, sb4 returnCodeSkip, ub4 maxElements,
                             ub4* currentElements, OraText*, sb4, sword) {
  std::lock_guard<std::recursive_mutex> g(S().lock);
  CdaState* c = CdaOf(cda);
  if (!c) return -kErrInvalidHandle;
  LdaState* l = LdaOf(c->lda);
  if (operation == 0)
    return Oci7Status(c->lda, l->err, NotImplemented(l->err, "piecewise OCI 7 binds"), static_cast<TOCI7Cda*>(cda));
  const std::string n = Oci7Text(name, nameLength);
  void* bind = nullptr;
  sword status = OCIBindByName(c->stmt, &bind, l->err, reinterpret_cast<const OraText*>(n.data()),
                               static_cast<sb4>(n.size()), value, valueLength, static_cast<ub2>(type), indicator, length,
                               returnCode, maxElements, currentElements, OCI_DEFAULT);
  if (status == OCI_SUCCESS)
    status = OCIBindArrayOfStruct(bind, l->err, static_cast<ub4>(valueSkip), static_cast<ub4>(indicatorSkip),
                                  static_cast<ub4>(lengthSkip), static_cast<ub4>(returnCodeSkip));
  return Oci7Status(c->lda, l->err, status, static_cast<TOCI7Cda*>(cda));
}

STANDIN_EXPORT sword odefin(void* cda, sword position, ub1* buffer, sword bufferLength, sword type, sword,
                            sb2* indicator, OraText*, sword, sword, ub2* length, ub2* returnCode) {
  std::lock_guard<std::recursive_mutex> g(S().lock);
  CdaState* c = CdaOf(cda);
  if (!c) return -kErrInvalidHandle;
  LdaState* l = LdaOf(c->lda);
  void* define = nullptr;
  const sword status = OCIDefineByPos(c->stmt, &define, l->err, static_cast<ub4>(position), buffer, bufferLength,
                                      static_cast<ub2>(type), indicator, length, returnCode, OCI_DEFAULT);
  return Oci7Status(c->lda, l->err, status, static_cast<TOCI7Cda*>(cda));
}

STANDIN_EXPORT sword odefinps(void* cda, ub1 operation, sword position, ub1* buffer, sb4 bufferLength, sword type,
                              sword, sb2* indicator, OraText*, sb4, sword, ub2* length, ub2* returnCode, sb4 bufferSkip,
                              sb4 indicatorSkip, sb4 lengthSkip, sb4 returnCodeSkip) {
  std::lock_guard<std::recursive_mutex> g(S().lock);
  CdaState* c = CdaOf(cda);
  if (!c) return -kErrInvalidHandle;
  LdaState* l = LdaOf(c->lda);
  if (operation == 0)
    return Oci7Status(c->lda, l->err, NotImplemented(l->err, "piecewise OCI 7 defines"), static_cast<TOCI7Cda*>(cda));
  void* define = nullptr;
  sword status = OCIDefineByPos(c->stmt, &define, l->err, static_cast<ub4>(position), buffer, bufferLength,
                                static_cast<ub2>(type), indicator, length, returnCode, OCI_DEFAULT);
  if (status == OCI_SUCCESS)
    status = OCIDefineArrayOfStruct(define, l->err, static_cast<ub4>(bufferSkip), static_cast<ub4>(indicatorSkip),
                                    static_cast<ub4>(lengthSkip), static_cast<ub4>(returnCodeSkip));
  return Oci7Status(c->lda, l->err, status, static_cast<TOCI7Cda*>(cda));
}

STANDIN_EXPORT sword oexn(void* cda, sword iterations, sword offset) {
  std::lock_guard<std::recursive_mutex> g(S().lock);
  CdaState* c = CdaOf(cda);
  if (!c) return -kErrInvalidHandle;
  LdaState* l = LdaOf(c->lda);
  auto* area = static_cast<TOCI7Cda*>(cda);
  // A query is executed without rows; ofen fetches them.
  const ub4 iters = c->statementType == OCI_STMT_SELECT ? 0 : static_cast<ub4>(iterations);
  const sword status = OCIStmtExecute(l->svc, c->stmt, l->err, iters, static_cast<ub4>(offset), nullptr, nullptr,
                                      OCI_DEFAULT);
  ub4 rows = 0;
  OCIAttrGet(c->stmt, OCI_HTYPE_STMT, &rows, nullptr, OCI_ATTR_ROW_COUNT, l->err);
  area->RowsProcessed = rows;
  return Oci7Status(c->lda, l->err, status, area);
}

STANDIN_EXPORT sword ofen(void* cda, sword rows) {
  std::lock_guard<std::recursive_mutex> g(S().lock);
  CdaState* c = CdaOf(cda);
  if (!c) return -kErrInvalidHandle;
  LdaState* l = LdaOf(c->lda);
  auto* area = static_cast<TOCI7Cda*>(cda);
  const sword status = OCIStmtFetch(c->stmt, l->err, static_cast<ub4>(rows), OCI_FETCH_NEXT, OCI_DEFAULT);
  ub4 count = 0;
  OCIAttrGet(c->stmt, OCI_HTYPE_STMT, &count, nullptr, OCI_ATTR_ROW_COUNT, l->err);
  area->RowsProcessed = count;
  if (status == OCI_NO_DATA) {
    area->ReturnCode = kNoDataFound;
    return kOCI7NoMoreRows;
  }
  return Oci7Status(c->lda, l->err, status, area);
}


// ---------------------------------------------------------------- values and LOBs

// The error handle among a value call's arguments, or null.
template <class... A>
void* ErrorHandleAmong(A... args) {
  void* found = nullptr;
  auto check = [&found](auto arg) {
    using T = decltype(arg);
    if constexpr (std::is_pointer_v<T> && !std::is_function_v<std::remove_pointer_t<T>>) {
      if (!found && TNetHandle::Checked<TNetErrorHandle>(arg)) found = const_cast<void*>(static_cast<const void*>(arg));
    }
  };
  (check(args), ...);
  return found;
}

// A value call whose failure carries an Oracle error records it on the
// call's error handle, as the client library does.
#define STANDIN_VALUE(Name, Signature, Params, Args)                            \
  STANDIN_EXPORT sword Name Params {                                            \
    auto direct = Direct<Signature>(oci8::Name);                                \
    if (!direct) return OCI_ERROR;                                              \
    try {                                                                       \
      return direct Args;                                                       \
    } catch (const EKwError& e) {                                               \
      return SetError(ErrorHandleAmong Args, e.ErrorCode(), e.Message());       \
    } catch (...) {                                                             \
      return OCI_ERROR;                                                         \
    }                                                                           \
  }

using ocival::uword;
STANDIN_VALUE(OCINumberAssign, ocival::NumberAssign, (void* err, const void* from, void* to), (err, from, to))
STANDIN_VALUE(OCINumberCmp, ocival::NumberCmp, (void* err, const void* a, const void* b, sword* result),
              (err, a, b, result))
STANDIN_VALUE(OCINumberFromInt, ocival::NumberFromInt,
              (void* err, const void* value, uword length, uword flag, void* number), (err, value, length, flag, number))
STANDIN_VALUE(OCINumberToInt, ocival::NumberToInt,
              (void* err, const void* number, uword length, uword flag, void* result),
              (err, number, length, flag, result))
STANDIN_VALUE(OCINumberFromReal, ocival::NumberFromReal, (void* err, const void* value, uword length, void* number),
              (err, value, length, number))
STANDIN_VALUE(OCINumberToReal, ocival::NumberToReal, (void* err, const void* number, uword length, void* result),
              (err, number, length, result))
STANDIN_VALUE(OCINumberFromText, ocival::NumberFromText,
              (void* err, const OraText* text, ub4 length, const OraText* format, ub4 formatLength,
               const OraText* nls, ub4 nlsLength, void* number),
              (err, text, length, format, formatLength, nls, nlsLength, number))
STANDIN_VALUE(OCINumberToText, ocival::NumberToText,
              (void* err, const void* number, const OraText* format, ub4 formatLength, const OraText* nls,
               ub4 nlsLength, ub4* size, OraText* buffer),
              (err, number, format, formatLength, nls, nlsLength, size, buffer))
#if STANDIN_LEVEL >= 9
STANDIN_VALUE(OCIDateTimeConstruct, ocival::DateTimeConstruct,
              (void* env, void* err, void* dt, sb2 year, ub1 month, ub1 day, ub1 hour, ub1 minute, ub1 second,
               ub4 fraction, const OraText* zone, size_t zoneLength),
              (env, err, dt, year, month, day, hour, minute, second, fraction, zone, zoneLength))
STANDIN_VALUE(OCIDateTimeGetDate, ocival::DateTimeGetDate,
              (void* env, void* err, const void* dt, sb2* year, ub1* month, ub1* day), (env, err, dt, year, month, day))
STANDIN_VALUE(OCIDateTimeGetTime, ocival::DateTimeGetTime,
              (void* env, void* err, void* dt, ub1* hour, ub1* minute, ub1* second, ub4* fraction),
              (env, err, dt, hour, minute, second, fraction))
STANDIN_VALUE(OCIDateTimeGetTimeZoneOffset, ocival::DateTimeGetTimeZoneOffset,
              (void* env, void* err, const void* dt, sb1* hour, sb1* minute), (env, err, dt, hour, minute))
STANDIN_VALUE(OCIDateTimeGetTimeZoneName, ocival::DateTimeGetTimeZoneName,
              (void* env, void* err, const void* dt, ub1* buffer, ub4* length), (env, err, dt, buffer, length))
STANDIN_VALUE(OCIDateTimeAssign, ocival::DateTimeAssign, (void* env, void* err, const void* from, void* to),
              (env, err, from, to))
STANDIN_VALUE(OCIDateTimeCompare, ocival::DateTimeCompare,
              (void* env, void* err, const void* a, const void* b, sword* result), (env, err, a, b, result))
STANDIN_VALUE(OCIDateTimeFromText, ocival::DateTimeFromText,
              (void* env, void* err, const OraText* text, size_t length, const OraText* format, ub1 formatLength,
               const OraText* language, size_t languageLength, void* dt),
              (env, err, text, length, format, formatLength, language, languageLength, dt))
STANDIN_VALUE(OCIIntervalFromText, ocival::IntervalFromText,
              (void* env, void* err, const OraText* text, size_t length, void* interval),
              (env, err, text, length, interval))
STANDIN_VALUE(OCIIntervalToText, ocival::IntervalToText,
              (void* env, void* err, const void* interval, ub1 leading, ub1 fraction, OraText* buffer, size_t size,
               size_t* resultLength),
              (env, err, interval, leading, fraction, buffer, size, resultLength))
STANDIN_VALUE(OCIIntervalCheck, ocival::IntervalCheck, (void* env, void* err, const void* interval, ub4* valid),
              (env, err, interval, valid))
STANDIN_VALUE(OCIIntervalAssign, ocival::IntervalAssign, (void* env, void* err, const void* from, void* to),
              (env, err, from, to))
STANDIN_VALUE(OCIIntervalCompare, ocival::IntervalCompare, (void* env, void* err, void* a, void* b, sword* result),
              (env, err, a, b, result))
STANDIN_VALUE(OCIIntervalSetYearMonth, ocival::IntervalSetYearMonth,
              (void* env, void* err, sb4 years, sb4 months, void* interval), (env, err, years, months, interval))
STANDIN_VALUE(OCIIntervalGetYearMonth, ocival::IntervalGetYearMonth,
              (void* env, void* err, sb4* years, sb4* months, const void* interval), (env, err, years, months, interval))
STANDIN_VALUE(OCIIntervalSetDaySecond, ocival::IntervalSetDaySecond,
              (void* env, void* err, sb4 days, sb4 hours, sb4 minutes, sb4 seconds, sb4 fraction, void* interval),
              (env, err, days, hours, minutes, seconds, fraction, interval))
STANDIN_VALUE(OCIIntervalGetDaySecond, ocival::IntervalGetDaySecond,
              (void* env, void* err, sb4* days, sb4* hours, sb4* minutes, sb4* seconds, sb4* fraction,
               const void* interval),
              (env, err, days, hours, minutes, seconds, fraction, interval))
STANDIN_VALUE(OCIIntervalFromNumber, ocival::IntervalFromNumber,
              (void* env, void* err, const void* number, void* interval), (env, err, number, interval))
#endif

STANDIN_VALUE(OCILobRead, ocilob::Read,
              (void* svc, void* err, void* locator, ub4* amount, ub4 offset, void* buffer, ub4 bufferLength,
               void* context, ocilob::ReadCallback callback, ub2 charsetId, ub1 charsetForm),
              (svc, err, locator, amount, offset, buffer, bufferLength, context, callback, charsetId, charsetForm))
STANDIN_VALUE(OCILobWrite, ocilob::Write,
              (void* svc, void* err, void* locator, ub4* amount, ub4 offset, void* buffer, ub4 bufferLength,
               ub1 piece, void* context, ocilob::ReadCallback callback, ub2 charsetId, ub1 charsetForm),
              (svc, err, locator, amount, offset, buffer, bufferLength, piece, context, callback, charsetId,
               charsetForm))
STANDIN_VALUE(OCILobTrim, ocilob::Trim, (void* svc, void* err, void* locator, ub4 newLength),
              (svc, err, locator, newLength))
STANDIN_VALUE(OCILobGetLength, ocilob::GetLength, (void* svc, void* err, void* locator, ub4* length),
              (svc, err, locator, length))
STANDIN_VALUE(OCILobIsTemporary, ocilob::IsTemporary, (void* env, void* err, void* locator, int* temporary),
              (env, err, locator, temporary))
STANDIN_VALUE(OCILobLocatorIsInit, ocilob::LocatorIsInit, (void* env, void* err, const void* locator, int* init),
              (env, err, locator, init))
STANDIN_VALUE(OCILobCharSetForm, ocilob::CharSetForm, (void* env, void* err, const void* locator, ub1* form),
              (env, err, locator, form))
STANDIN_VALUE(OCILobCreateTemporary, ocilob::CreateTemporary,
              (void* svc, void* err, void* locator, ub2 charsetId, ub1 charsetForm, ub1 lobType, int cache,
               ub2 duration),
              (svc, err, locator, charsetId, charsetForm, lobType, cache, duration))
STANDIN_VALUE(OCILobFreeTemporary, ocilob::FreeTemporary, (void* svc, void* err, void* locator), (svc, err, locator))
STANDIN_VALUE(OCILobFileOpen, ocilob::FileOpen, (void* svc, void* err, void* file, ub1 mode), (svc, err, file, mode))
STANDIN_VALUE(OCILobFileClose, ocilob::FileClose, (void* svc, void* err, void* file), (svc, err, file))
STANDIN_VALUE(OCILobFileExists, ocilob::FileExists, (void* svc, void* err, void* file, int* exists),
              (svc, err, file, exists))
STANDIN_VALUE(OCILobFileGetName, ocilob::FileGetName,
              (void* env, void* err, const void* file, OraText* directory, ub2* directoryLength, OraText* name,
               ub2* nameLength),
              (env, err, file, directory, directoryLength, name, nameLength))
STANDIN_VALUE(OCILobFileSetName, ocilob::FileSetName,
              (void* env, void* err, void** file, const OraText* directory, ub2 directoryLength, const OraText* name,
               ub2 nameLength),
              (env, err, file, directory, directoryLength, name, nameLength))

#if STANDIN_LEVEL >= 11
// 64-bit amounts and offsets over the 32-bit LOB read. A read of the first
// piece (or the next) polls Direct mode's streaming read: pieces of at most
// the buffer until the value ends; the amounts come back in bytes.
STANDIN_EXPORT sword OCILobRead2(void* svc, void* err, void* locator, ocilob::oraub8* byteAmount,
                                 ocilob::oraub8* charAmount, ocilob::oraub8 offset, void* buffer,
                                 ocilob::oraub8 bufferLength, ub1 piece, void* context, ocilob::ReadCallback callback,
                                 ub2 charsetId, ub1 charsetForm) {
  auto direct = Direct<ocilob::Read>(oci8::OCILobRead);
  if (!direct) return NotImplemented(err, "LOB reads are not available");
  const bool polling = piece == OCI_FIRST_PIECE || piece == OCI_NEXT_PIECE;
  if ((!polling && piece != OCI_ONE_PIECE) || offset > UINT32_MAX || callback != nullptr)
    return NotImplemented(err, "LOB reads of this kind");
  const ocilob::oraub8 asked = charAmount && *charAmount ? *charAmount : byteAmount ? *byteAmount : 0;
  ub4 amount = polling ? 0 : static_cast<ub4>(std::min<ocilob::oraub8>(asked, UINT32_MAX));
  const sword status = Guard(err, [&] {
    return direct(svc, err, locator, &amount, static_cast<ub4>(offset), buffer,
                  static_cast<ub4>(std::min<ocilob::oraub8>(bufferLength, UINT32_MAX)), context, callback, charsetId,
                  charsetForm);
  });
  // Direct mode counts UTF-16 text in characters.
  const auto* lob = HandleAs<TNetLobLocator>(locator);
  const ocilob::oraub8 bytes =
      lob && lob->IsCharacter() && charsetId == OCI_UTF16ID ? ocilob::oraub8(amount) * 2 : ocilob::oraub8(amount);
  if (byteAmount) *byteAmount = bytes;
  if (charAmount) *charAmount = amount;
  return status;
}
#endif

// ---------------------------------------------------------------- objects

STANDIN_FORWARD(OCITypeByName, ociobj::TypeByName,
                (void* env, void* err, const void* svc, const OraText* schema, ub4 schemaLength, const OraText* name,
                 ub4 nameLength, const OraText* version, ub4 versionLength, ub2 duration, int option, void** type),
                (env, err, svc, schema, schemaLength, name, nameLength, version, versionLength, duration, option, type))
// Object calls run in an object scope: the images the caller holds and the
// Direct instances behind them are equal on both sides of the call. An
// object instance handed out is its image; one handed in is translated.
#define STANDIN_OBJECT(Name, Signature, Params, Before, Args, After)           \
  STANDIN_EXPORT sword Name Params {                                            \
    auto direct = Direct<Signature>(oci8::Name);                                \
    if (!direct) return OCI_ERROR;                                              \
    standin::TObjectCallScope scope;                                            \
    try {                                                                       \
      Before;                                                                   \
      const sword status = direct Args;                                         \
      if (status == OCI_SUCCESS) { After; }                                     \
      return status;                                                            \
    } catch (const EKwError& e) {                                               \
      return SetError(ErrorHandleAmong Args, e.ErrorCode(), e.Message());       \
    } catch (...) {                                                             \
      return OCI_ERROR;                                                         \
    }                                                                           \
  }

using standin::ToHandle;
using standin::ToImage;

STANDIN_OBJECT(OCIObjectNew, ociobj::ObjectNew,
               (void* env, void* err, const void* svc, ub2 typeCode, void* type, void* table, ub2 duration, int value,
                void** instance),
               (void)0, (env, err, svc, typeCode, type, table, duration, value, instance),
               if (instance && *instance) *instance = ToImage(*instance, true))
STANDIN_OBJECT(OCIObjectCopy, ociobj::ObjectCopy,
               (void* env, void* err, const void* svc, void* source, void* sourceInd, void* target, void* targetInd,
                void* type, ub2 duration, ub1 option),
               (source = ToHandle(source), target = ToHandle(target)),
               (env, err, svc, source, sourceInd, target, targetInd, type, duration, option), (void)0)
STANDIN_OBJECT(OCIObjectFree, ociobj::ObjectFree, (void* env, void* err, void* instance, ub2 flags),
               void* image = instance; instance = ToHandle(instance), (env, err, instance, flags),
               if (image != instance) standin::ForgetImage(image))
STANDIN_OBJECT(OCIObjectGetAttr, ociobj::ObjectGetAttr,
               (void* env, void* err, void* instance, void* nullStruct, void* type, const OraText** names,
                const ub4* lengths, ub4 nameCount, const ub4* indexes, ub4 indexCount, sb2* attrNull,
                void** attrNullStruct, void** attrValue, void** attrType),
               instance = ToHandle(instance),
               (env, err, instance, nullStruct, type, names, lengths, nameCount, indexes, indexCount, attrNull,
                attrNullStruct, attrValue, attrType),
               if (attrValue) *attrValue = standin::AttributeOut(instance, *attrValue))
STANDIN_OBJECT(OCIObjectSetAttr, ociobj::ObjectSetAttr,
               (void* env, void* err, void* instance, void* nullStruct, void* type, const OraText** names,
                const ub4* lengths, ub4 nameCount, const ub4* indexes, ub4 indexCount, sb2 nullStatus,
                const void* attrNullStruct, const void* attrValue),
               (instance = ToHandle(instance), attrValue = ToHandle(attrValue)),
               (env, err, instance, nullStruct, type, names, lengths, nameCount, indexes, indexCount, nullStatus,
                attrNullStruct, attrValue),
               (void)0)
STANDIN_OBJECT(OCIObjectGetInd, ociobj::ObjectGetInd, (void* env, void* err, void* instance, void** nullStruct),
               instance = ToHandle(instance), (env, err, instance, nullStruct), (void)0)
STANDIN_OBJECT(OCICollSize, ociobj::CollSize, (void* env, void* err, const void* coll, sb4* size), (void)0,
               (env, err, coll, size), (void)0)
STANDIN_OBJECT(OCITableSize, ociobj::CollSize, (void* env, void* err, const void* coll, sb4* size), (void)0,
               (env, err, coll, size), (void)0)
// The bound a VARRAY's type declares (the client library's own answer;
// Direct mode has no such call); 0 for a nested table.
STANDIN_EXPORT sb4 OCICollMax(void*, const void* coll) {
  standin::TObjectCallScope scope;
  const auto* varray = dynamic_cast<const TNetVarrayInstance*>(HandleAs<TNetCollectionInstance>(coll));
  return varray != nullptr ? sb4(varray->ElementDescriptor().MaxElements) : 0;
}
STANDIN_OBJECT(OCICollTrim, ociobj::CollTrim, (void* env, void* err, sb4 count, void* coll), (void)0,
               (env, err, count, coll), (void)0)
STANDIN_OBJECT(OCICollAppend, ociobj::CollAppend,
               (void* env, void* err, const void* elem, const void* elemInd, void* coll),
               elem = standin::ElementIn(coll, elem), (env, err, elem, elemInd, coll), (void)0)
STANDIN_OBJECT(OCICollAssign, ociobj::CollAssign, (void* env, void* err, const void* source, void* target), (void)0,
               (env, err, source, target), (void)0)
STANDIN_OBJECT(OCICollAssignElem, ociobj::CollAssignElem,
               (void* env, void* err, sb4 index, const void* elem, const void* elemInd, void* coll),
               elem = standin::ElementIn(coll, elem), (env, err, index, elem, elemInd, coll), (void)0)
STANDIN_OBJECT(OCICollGetElem, ociobj::CollGetElem,
               (void* env, void* err, const void* coll, sb4 index, int* exists, void** elem, void** elemInd), (void)0,
               (env, err, coll, index, exists, elem, elemInd),
               if (elem) *elem = standin::ElementOut(const_cast<void*>(coll), *elem))
STANDIN_OBJECT(OCITableNext, ociobj::TableNext,
               (void* env, void* err, sb4 index, const void* table, sb4* next, int* exists), (void)0,
               (env, err, index, table, next, exists), (void)0)
STANDIN_OBJECT(OCITableDelete, ociobj::TableDelete, (void* env, void* err, sb4 index, void* table), (void)0,
               (env, err, index, table), (void)0)
STANDIN_VALUE(OCIStringAllocSize, ociobj::StringAllocSize, (void* env, void* err, const void* text, ub4* size),
              (env, err, text, size))
STANDIN_VALUE(OCIStringResize, ociobj::StringResize, (void* env, void* err, ub4 size, void** text),
              (env, err, size, text))
STANDIN_VALUE(OCIStringAssign, ociobj::StringAssign, (void* env, void* err, const void* source, void** target),
              (env, err, source, target))
STANDIN_VALUE(OCIStringAssignText, ociobj::StringAssignText,
              (void* env, void* err, const OraText* source, ub4 length, void** target),
              (env, err, source, length, target))

// RAW values: Direct mode keeps them in text handles, their byte count the
// allocated size (zeros included).
STANDIN_EXPORT sword OCIRawAssignBytes(void* env, void* err, const ub1* source, ub4 length, void** target) {
  auto direct = Direct<ociobj::StringAssignText>(oci8::OCIStringAssignText);
  if (!direct) return OCI_ERROR;
  try {
    return direct(env, err, source, length, target);
  } catch (const EKwError& e) {
    return SetError(err, e.ErrorCode(), e.Message());
  } catch (...) {
    return OCI_ERROR;
  }
}
STANDIN_EXPORT ub1* OCIRawPtr(void* env, const void* raw) {
  auto direct = Direct<ociobj::StringPtr>(oci8::OCIStringPtr);
  return direct && raw ? direct(env, raw) : nullptr;
}
STANDIN_EXPORT ub4 OCIRawSize(void* env, const void* raw) {
  auto direct = Direct<ociobj::StringAllocSize>(oci8::OCIStringAllocSize);
  ub4 size = 0;
  if (direct && raw && direct(env, nullptr, raw, &size) != OCI_SUCCESS) size = 0;
  return size;
}

STANDIN_OBJECT(OCIAnyDataGetType, ocianydata::GetType,
               (void* svc, void* err, void* anyData, ub2* typeCode, void** type), (void)0,
               (svc, err, anyData, typeCode, type), (void)0)
// An object value is handed out as its image.
STANDIN_OBJECT(OCIAnyDataAccess, ocianydata::Access,
               (void* svc, void* err, void* anyData, ub2 typeCode, void* type, void* indicator, void* value,
                ub4* length),
               (void)0, (svc, err, anyData, typeCode, type, indicator, value, length),
               if (value && typeCode == OCI_TYPECODE_OBJECT) {
                 void* held = nullptr;
                 std::memcpy(&held, value, sizeof held);
                 held = ToImage(held, false);
                 std::memcpy(value, &held, sizeof held);
               })
STANDIN_OBJECT(OCIAnyDataConvert, ocianydata::Convert,
               (void* svc, void* err, ub2 typeCode, void* type, ub2 duration, const void* indicator,
                const void* value, ub4 length, void** anyData),
               if (typeCode == OCI_TYPECODE_OBJECT) value = ToHandle(value),
               (svc, err, typeCode, type, duration, indicator, value, length, anyData), (void)0)

STANDIN_VALUE(OCIRefAssign, ociobj::RefAssign, (void* env, void* err, const void* source, void** target),
              (env, err, source, target))
STANDIN_VALUE(OCIRefToHex, ociobj::RefToHex, (void* env, void* err, const void* ref, OraText* hex, ub4* hexLength),
              (env, err, ref, hex, hexLength))

// The client library pins through the REF alone: the REF's type knows the
// connection that Direct mode's pin takes.
STANDIN_EXPORT sword OCIObjectPin(void* env, void* err, void* ref, void* complexObject, int pinOption, ub2 duration,
                                  int lockOption, void** object) {
  auto direct = Direct<ociobj::ObjectFromRef>(oci8::DirectObjectFromRef);
  if (!direct) return OCI_ERROR;
  const auto* held = HandleAs<TNetRefInstance>(ref);
  const TNetTypeDescriptor* type = held != nullptr ? held->Type() : nullptr;
  TNetServiceContext* context = type != nullptr ? type->Context() : nullptr;
  void* svc = context != nullptr ? context->GetHandle() : nullptr;
  standin::TObjectCallScope scope;
  try {
    const sword status = direct(env, svc, err, ref, complexObject, pinOption, duration, lockOption, object);
    // The pinned object belongs to the REF: its image is the caller's to read.
    if (status == OCI_SUCCESS && object && *object) *object = ToImage(*object, false);
    return status;
  } catch (const EKwError& e) {
    return SetError(err, e.ErrorCode(), e.Message());
  } catch (...) {
    return OCI_ERROR;
  }
}

STANDIN_EXPORT void OCIRefClear(void* env, void* ref) {
  if (auto direct = Direct<ociobj::RefClear>(oci8::OCIRefClear)) direct(env, ref);
}
STANDIN_EXPORT int OCIRefIsEqual(void* env, const void* x, const void* y) {
  auto direct = Direct<ociobj::RefIsEqual>(oci8::OCIRefIsEqual);
  return direct ? direct(env, x, y) : 0;
}

// XMLTYPE constructors (a client library offers no XML stream entries
// to this module).
#if STANDIN_LEVEL >= 11
STANDIN_VALUE(OCIXMLTypeNew, ocixml::XMLTypeNew,
              (void* svc, void* err, ub2 duration, const OraText* schemaUrl, ub4 schemaUrlLength,
               const OraText* rootElement, ub4 rootElementLength, void** instance),
              (svc, err, duration, schemaUrl, schemaUrlLength, rootElement, rootElementLength, instance))
STANDIN_VALUE(OCIXMLTypeCreateFromSrc, ocixml::XMLTypeCreateFromSrc,
              (void* svc, void* err, ub2 duration, ub1 sourceType, void* source, sb4 indicator, void** instance),
              (svc, err, duration, sourceType, source, indicator, instance))
#endif

STANDIN_EXPORT int OCIRefIsNull(void* env, const void* ref) {
  auto direct = Direct<ociobj::RefIsNull>(oci8::OCIRefIsNull);
  return direct ? direct(env, ref) : 1;
}
STANDIN_EXPORT ub4 OCIStringSize(void* env, const void* text) {
  auto direct = Direct<ociobj::StringSize>(oci8::OCIStringSize);
  return direct ? direct(env, text) : 0;
}
STANDIN_EXPORT OraText* OCIStringPtr(void* env, const void* text) {
  auto direct = Direct<ociobj::StringPtr>(oci8::OCIStringPtr);
  return direct ? direct(env, text) : nullptr;
}

// ---------------------------------------------------------------- version probes

#if STANDIN_LEVEL >= 19
// Functions only a newer client exports (the binding's version probes).
STANDIN_EXPORT sword OCISessionPoolCreate() { return OCI_ERROR; }
STANDIN_EXPORT sword OCILobWrite2() { return OCI_ERROR; }
STANDIN_EXPORT sword OCIArrayDescriptorFree() { return OCI_ERROR; }
#endif

#if STANDIN_LEVEL >= 11
STANDIN_EXPORT void OCIClientVersion(sword* major, sword* minor, sword* update, sword* patch, sword* port) {
#if STANDIN_LEVEL >= 19
  *major = 19, *minor = 3, *update = 0, *patch = 0, *port = 0;
#else
  *major = 11, *minor = 2, *update = 0, *patch = 4, *port = 0;
#endif
}
#endif
