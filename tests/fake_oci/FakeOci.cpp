// A stand-in for the Oracle client library: exports the OCI functions that
// the binding calls, by their C names, over fake handles and a fake session
// (server "fakedb", user scott/tiger). Built in three levels:
//   19: a 19.x client reporting its version through OCIClientVersion;
//    9: an old-style client without OCIClientVersion (probes give 9.0);
//    8: an 8.0-style client without OCIEnvCreate.
#include <cstring>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "FakeOci.h"

#ifndef FAKE_OCI_LEVEL
// Used when the build passes no level, so a plain compile gives the newest client with every
// function group.
#define FAKE_OCI_LEVEL 19
#endif

// C linkage keeps the names unmangled so they can be looked up as text, and default visibility
// keeps them exported even when the build hides symbols.
#define FAKE_EXPORT extern "C" __attribute__((visibility("default")))

typedef int32_t sword;
typedef uint32_t ub4;
typedef int32_t sb4;
typedef uint16_t ub2;
typedef unsigned char OraText;

namespace {

// One structure serves for each handle type. Its env leads to the environment, whose unicode flag
// decides how texts passed with this handle are read and how error texts are written.
struct Handle {
  ub4 type = 0;
  Handle* env = nullptr;
  bool unicode = false;
  // Raw bytes as the caller passed them, decoded when needed. Keys 1000 and 1001 are set by this
  // fake itself to mark an attached server and a running session.
  std::map<ub4, std::vector<unsigned char>> attrs;
  sb4 errCode = 0;
  std::string errText;
};

// The state behind the exported functions, guarded by one lock. The helpers below do not take the
// lock themselves, and it is not recursive, so an exported function must hold it before calling
// them and must not call another exported function.
struct State {
  std::mutex lock;
  // Handles that are alive. A pointer is looked up here before it is followed, so a freed or
  // foreign one is recognised without touching its memory.
  std::set<Handle*> handles;
  std::set<void*> descriptors;
  FakeOciCounts counts{};
  int version[5] = {19, 3, 0, 0, 0};
  std::map<std::string, int> failNext;
};

// Never destroyed: the binding may free handles during process exit.
State& S() {
  static State* state = new State;
  return *state;
}

// A planned failure is used up by the first matching call, so the call after it works again.
// Without a plan the status is left unset and must not be read. A name that no function asks for
// stays in the map until the reset.
bool TakeFailure(const char* function, sword& status) {
  auto it = S().failNext.find(function);
  if (it == S().failNext.end()) return false;
  status = it->second;
  S().failNext.erase(it);
  return true;
}

// Returns null for null, freed and unknown pointers alike; callers answer that with -2.
Handle* Valid(const void* p) {
  Handle* h = static_cast<Handle*>(const_cast<void*>(p));
  return S().handles.count(h) ? h : nullptr;
}

Handle* NewHandle(ub4 type, Handle* env) {
  Handle* h = new Handle;
  h->type = type;
  h->env = env;
  // An environment is its own env, so texts set on it are decoded by the same path as those of its
  // children.
  if (type == 1) h->env = h;
  S().handles.insert(h);
  if (type < 16) ++S().counts.liveHandles[type];
  return h;
}

std::string ReadText(const Handle* env, const void* p, size_t bytes) {
  if (!p) return {};
  if (env && env->unicode) {
    std::string out;
    const unsigned char* b = static_cast<const unsigned char*>(p);
    // Takes two bytes per character and ignores an odd byte at the end. Copying avoids an
    // unaligned read, and a character beyond ASCII becomes '?', which is enough to compare with
    // the fixed names used here.
    for (size_t i = 0; i + 1 < bytes; i += 2) {
      char16_t c;
      std::memcpy(&c, b + i, 2);
      out.push_back(c < 128 ? static_cast<char>(c) : '?');
    }
    return out;
  }
  return std::string(static_cast<const char*>(p), bytes);
}

// For text attributes only: 6 and 7 hold the bytes of a pointer. A missing attribute reads as
// empty and so fails the comparison in the logon.
std::string Attr(const Handle* h, ub4 attr) {
  auto it = h->attrs.find(attr);
  if (it == h->attrs.end()) return {};
  return ReadText(h->env, it->second.data(), it->second.size());
}

// Stores the record that OCIErrorGet returns later and gives back -1, so a caller can return the
// result directly. With an invalid error handle the status is the same but no text is kept.
sword SetError(void* errhp, sb4 code, const char* text) {
  if (Handle* e = Valid(errhp)) {
    e->errCode = code;
    e->errText = text;
  }
  return -1;
}

// Two-byte text is chosen either by the caller's flag or by bit 0x4000 of the mode. At level 8
// both callers are compiled out, hence the attribute against an unused warning.
[[maybe_unused]] sword CreateEnv(void** envhpp, ub4 mode, bool unicode) {
  Handle* env = NewHandle(1, nullptr);
  env->unicode = unicode || (mode & 0x4000);
  *envhpp = env;
  S().counts.lastEnvMode = mode;
  return 0;
}

}  // namespace

// Control interface.

FAKE_EXPORT void fakeoci_counts(FakeOciCounts* out) {
  std::lock_guard<std::mutex> g(S().lock);
  *out = S().counts;
  // Comes after the copy, which would overwrite it: the number of live descriptors is taken from
  // the set and not counted along the way.
  out->liveDescriptors = static_cast<int32_t>(S().descriptors.size());
}

FAKE_EXPORT void fakeoci_reset() {
  std::lock_guard<std::mutex> g(S().lock);
  FakeOciCounts fresh{};
  // Live handles survive a reset, so their counts are carried over. Starting from zero, a later
  // OCIHandleFree would take the count below it.
  for (int i = 0; i < 16; ++i) fresh.liveHandles[i] = S().counts.liveHandles[i];
  S().counts = fresh;
  S().failNext.clear();
  const int v[5] = {19, 3, 0, 0, 0};
  std::memcpy(S().version, v, sizeof v);
}

FAKE_EXPORT void fakeoci_set_version(int major, int minor, int update, int patch, int port) {
  std::lock_guard<std::mutex> g(S().lock);
  const int v[5] = {major, minor, update, patch, port};
  std::memcpy(S().version, v, sizeof v);
}

FAKE_EXPORT void fakeoci_fail_next(const char* function, int status) {
  std::lock_guard<std::mutex> g(S().lock);
  // Planning the same function twice before it is called keeps the later status; failures do not
  // queue up.
  S().failNext[function] = status;
}

// Environments and handles.

#if FAKE_OCI_LEVEL >= 9
FAKE_EXPORT sword OCIEnvCreate(void** envhpp, ub4 mode, void*, void*, void*, void*, size_t,
                               void**) {
  std::lock_guard<std::mutex> g(S().lock);
  // Counted before the planned failure is looked at, so a failing call shows up in the counts too.
  ++S().counts.envCreateCalls;
  sword status;
  if (TakeFailure("OCIEnvCreate", status)) return status;
  return CreateEnv(envhpp, mode, false);
}

FAKE_EXPORT sword OCIEnvNlsCreate(void** envhpp, ub4 mode, void*, void*, void*, void*, size_t,
                                  void**, ub2 charset, ub2 ncharset) {
  std::lock_guard<std::mutex> g(S().lock);
  ++S().counts.envNlsCreateCalls;
  S().counts.lastCharset = charset;
  S().counts.lastNCharset = ncharset;
  sword status;
  if (TakeFailure("OCIEnvNlsCreate", status)) return status;
  // Character set 1000 makes this an environment with two-byte texts; handles allocated under it
  // inherit that through their env.
  return CreateEnv(envhpp, mode, charset == 1000);
}
#endif

// Records the mode without creating anything. The environment comes from OCIEnvInit, which ignores
// its own mode and makes one with single-byte texts.
FAKE_EXPORT sword OCIInitialize(ub4 mode, void*, void*, void*, void*) {
  std::lock_guard<std::mutex> g(S().lock);
  ++S().counts.initializeCalls;
  S().counts.lastEnvMode = mode;
  return 0;
}

FAKE_EXPORT sword OCIEnvInit(void** envhpp, ub4, size_t, void**) {
  std::lock_guard<std::mutex> g(S().lock);
  ++S().counts.envInitCalls;
  Handle* env = NewHandle(1, nullptr);
  *envhpp = env;
  return 0;
}

FAKE_EXPORT sword OCIHandleAlloc(const void* parenth, void** hndlpp, ub4 type, size_t, void**) {
  std::lock_guard<std::mutex> g(S().lock);
  Handle* parent = Valid(parenth);
  // Type 1 is refused because environments come from their own functions, and 15 is the last index
  // of the live counts.
  if (!parent || !hndlpp || type < 2 || type > 15) return -2;
  sword status;
  if (TakeFailure("OCIHandleAlloc", status)) return status;
  *hndlpp = NewHandle(type, parent->env);
  return 0;
}

FAKE_EXPORT sword OCIHandleFree(void* hndlp, ub4 type) {
  std::lock_guard<std::mutex> g(S().lock);
  Handle* h = Valid(hndlp);
  // The type must be the one given at allocation. The handle leaves the set before it is deleted,
  // so a second free finds nothing and returns -2. Handles allocated under it stay alive.
  if (!h || h->type != type) return -2;
  S().handles.erase(h);
  --S().counts.liveHandles[type];
  delete h;
  return 0;
}

FAKE_EXPORT sword OCIDescriptorAlloc(const void* parenth, void** descpp, ub4, size_t, void**) {
  std::lock_guard<std::mutex> g(S().lock);
  if (!Valid(parenth) || !descpp) return -2;
  // Sixteen bytes with no meaning: a descriptor is just an address that can be counted and freed.
  // It must be released as the char array it is.
  void* d = new char[16];
  S().descriptors.insert(d);
  *descpp = d;
  return 0;
}

FAKE_EXPORT sword OCIDescriptorFree(void* descp, ub4) {
  std::lock_guard<std::mutex> g(S().lock);
  // erase gives 0 for an address that is not in the set, so freeing twice is reported and not
  // carried out.
  if (!S().descriptors.erase(descp)) return -2;
  delete[] static_cast<char*>(descp);
  return 0;
}

// Attributes: 6 (server) and 7 (session) hold handles; other values are
// bytes (size 0 means a 4-byte number).
FAKE_EXPORT sword OCIAttrSet(void* trgthndlp, ub4, void* attributep, ub4 size, ub4 attrtype,
                             void*) {
  std::lock_guard<std::mutex> g(S().lock);
  Handle* h = Valid(trgthndlp);
  if (!h) return -2;
  ++S().counts.attrSetCalls;
  std::vector<unsigned char> value;
  if (attrtype == 6 || attrtype == 7) {
    // Here the argument itself is the value, so the pointer's own bytes are stored, not what it
    // points to.
    value.resize(sizeof(void*));
    std::memcpy(value.data(), &attributep, sizeof(void*));
  } else {
    const ub4 n = size ? size : 4;
    value.assign(static_cast<unsigned char*>(attributep), static_cast<unsigned char*>(attributep) + n);
  }
  // Copies four bytes, so this attribute needs a value of at least that size; a size of 0 gives
  // exactly four.
  if (h->type == 1 && attrtype == 390) std::memcpy(&S().counts.lastPort, value.data(), 4);
  h->attrs[attrtype] = value;
  return 0;
}

FAKE_EXPORT sword OCIAttrGet(const void* trgthndlp, ub4, void* attributep, ub4* sizep,
                             ub4 attrtype, void*) {
  std::lock_guard<std::mutex> g(S().lock);
  Handle* h = Valid(trgthndlp);
  if (!h) return -2;
  auto it = h->attrs.find(attrtype);
  if (it == h->attrs.end()) return -1;
  // Copies as many bytes as were stored, so the caller's buffer must be that large. The length is
  // reported afterwards for callers that pass sizep.
  std::memcpy(attributep, it->second.data(), it->second.size());
  if (sizep) *sizep = static_cast<ub4>(it->second.size());
  return 0;
}

// Error records in the environment's encoding.
FAKE_EXPORT sword OCIErrorGet(void* hndlp, ub4 recordno, OraText*, sb4* errcodep, OraText* bufp,
                              ub4 bufsiz, ub4 type) {
  std::lock_guard<std::mutex> g(S().lock);
  Handle* h = Valid(hndlp);
  if (!h || type != 2 || h->type != 2) return -2;
  // There is one record per handle, so asking for the second ends the caller's loop with 100.
  // Reading does not clear it, and the same record can be fetched again.
  if (recordno != 1 || h->errCode == 0) return 100;
  *errcodep = h->errCode;
  if (h->env && h->env->unicode) {
    size_t i = 0;
    // Keeps room for the two-byte terminator: with bufsiz 8, i = 2 passes since (2 + 2) * 2 = 8
    // and i = 3 does not, giving three characters and the end mark.
    for (; i < h->errText.size() && (i + 2) * 2 <= bufsiz; ++i) {
      const char16_t c = static_cast<unsigned char>(h->errText[i]);
      std::memcpy(bufp + 2 * i, &c, 2);
    }
    std::memset(bufp + 2 * i, 0, 2);
  } else {
    // Cuts the text to leave one byte for the terminator; the buffer must have at least that one
    // byte.
    const size_t n = std::min<size_t>(h->errText.size(), bufsiz - 1);
    std::memcpy(bufp, h->errText.data(), n);
    bufp[n] = 0;
  }
  return 0;
}

// The fake session.

FAKE_EXPORT sword OCIServerAttach(void* srvhp, void* errhp, const OraText* dblink, sb4 len, ub4) {
  std::lock_guard<std::mutex> g(S().lock);
  Handle* srv = Valid(srvhp);
  if (!srv || srv->type != 8 || !Valid(errhp)) return -2;
  // The length is in bytes, so a two-byte environment passes 12 for the six characters of the
  // name.
  if (ReadText(srv->env, dblink, static_cast<size_t>(len)) != "fakedb")
    return SetError(errhp, 12154,
                    "ORA-12154: TNS:could not resolve the connect identifier specified\n");
  srv->attrs[1000] = {1};
  ++S().counts.attachments;
  return 0;
}

FAKE_EXPORT sword OCIServerDetach(void* srvhp, void* errhp, ub4) {
  std::lock_guard<std::mutex> g(S().lock);
  Handle* srv = Valid(srvhp);
  if (!srv || !Valid(errhp)) return -2;
  // Erasing the mark is also the test: without one the server was not attached, and a second
  // detach gets the error without lowering the count again.
  if (!srv->attrs.erase(1000)) return SetError(errhp, 24324, "ORA-24324: service handle not initialized\n");
  --S().counts.attachments;
  return 0;
}

FAKE_EXPORT sword OCISessionBegin(void* svchp, void* errhp, void* usrhp, ub4, ub4) {
  std::lock_guard<std::mutex> g(S().lock);
  Handle* svc = Valid(svchp);
  Handle* usr = Valid(usrhp);
  if (!svc || !usr || !Valid(errhp)) return -2;
  // User name and password must have been set as attributes 22 and 23 of the session handle before
  // this call; they are decoded in the environment's encoding.
  if (Attr(usr, 22) != "scott" || Attr(usr, 23) != "tiger")
    return SetError(errhp, 1017, "ORA-01017: invalid username/password; logon denied\n");
  usr->attrs[1001] = {1};
  ++S().counts.sessions;
  return 0;
}

FAKE_EXPORT sword OCISessionEnd(void* svchp, void* errhp, void* usrhp, ub4) {
  std::lock_guard<std::mutex> g(S().lock);
  Handle* usr = Valid(usrhp);
  if (!Valid(svchp) || !usr || !Valid(errhp)) return -2;
  // Removes the mark left by OCISessionBegin; ending a session that is not running gives an error
  // record and leaves the count alone.
  if (!usr->attrs.erase(1001)) return SetError(errhp, 1012, "ORA-01012: not logged on\n");
  --S().counts.sessions;
  return 0;
}

FAKE_EXPORT sword OCISessionGet(void* envhp, void* errhp, void** svchp, void*, OraText* poolName,
                                ub4 poolNameLen, const OraText*, ub4, OraText**, ub4*, int* found,
                                ub4) {
  std::lock_guard<std::mutex> g(S().lock);
  Handle* env = Valid(envhp);
  if (!env || !Valid(errhp)) return -2;
  if (ReadText(env, poolName, poolNameLen) != "pool1")
    return SetError(errhp, 24418, "ORA-24418: Cannot open further sessions.\n");
  *svchp = NewHandle(3, env);
  if (found) *found = 0;
  return 0;
}

FAKE_EXPORT sword OCISvcCtxToLda(void* svchp, void* errhp, void*) {
  std::lock_guard<std::mutex> g(S().lock);
  // No conversion takes place: the answer depends on both handles being alive.
  return Valid(svchp) && Valid(errhp) ? 0 : -2;
}

FAKE_EXPORT sword OCILdaToSvcCtx(void**, void* errhp, void*) {
  std::lock_guard<std::mutex> g(S().lock);
  return Valid(errhp) ? 0 : -2;
}

FAKE_EXPORT sword opinit(ub4) {
  std::lock_guard<std::mutex> g(S().lock);
  ++S().counts.opinitCalls;
  return 0;
}

// Functions present only so that the version groups resolve them.
#define FAKE_PRESENT(name) \
  FAKE_EXPORT sword name() { return 0; }

// This group is there at each level. The next is added from level 9 and the last at 19, so the
// level decides which names a lookup can find.
FAKE_PRESENT(OCIStmtPrepare)
FAKE_PRESENT(OCIStmtExecute)
FAKE_PRESENT(OCIPStreamRead)
FAKE_PRESENT(OCILobRead)
FAKE_PRESENT(OCITableSize)
FAKE_PRESENT(OCICollAppend)
FAKE_PRESENT(DirectStmtPrepare)
FAKE_PRESENT(DirectObjectImage)
#if FAKE_OCI_LEVEL >= 9
FAKE_PRESENT(OCIStmtFetch2)
FAKE_PRESENT(OCIStmtPrepare2)
FAKE_PRESENT(OCIStmtRelease)
FAKE_PRESENT(OCIStmtGetNextResult)
FAKE_PRESENT(OCIDateTimeCheck)
FAKE_PRESENT(OCIIntervalCheck)
FAKE_PRESENT(OCIPing)
FAKE_PRESENT(OCIRowidToChar)
FAKE_PRESENT(OCIDirPathPrepare)
#endif
#if FAKE_OCI_LEVEL >= 19
FAKE_PRESENT(OCISessionPoolCreate)
FAKE_PRESENT(OCILobWrite2)
FAKE_PRESENT(OCILobRead2)
FAKE_PRESENT(OCIArrayDescriptorFree)

FAKE_EXPORT void OCIClientVersion(sword* major, sword* minor, sword* update, sword* patch,
                                  sword* port) {
  std::lock_guard<std::mutex> g(S().lock);
  *major = S().version[0];
  *minor = S().version[1];
  *update = S().version[2];
  *patch = S().version[3];
  *port = S().version[4];
}
#endif
