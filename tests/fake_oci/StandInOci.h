// Control interface of the forwarding client-library stand-in: a library
// loaded through OCIDLL like an Oracle client that answers the client
// interface with the module's own Direct-mode entry points.
#pragma once

#include <cstdint>

extern "C" {

struct StandInCounts {
  int32_t liveHandles[17];  // by handle type (1 environment, 2 error, 3 service context, 4 statement ...
                            // 14-16 direct-path context, column array, stream)
  int32_t liveDescriptors;
  int32_t sessions;     // sessions begun and not ended
  int32_t attachments;  // servers attached and not detached
  int32_t lda;          // OCI 7 logon data areas logged on
  int32_t cda;          // OCI 7 cursor data areas open
  // What the OCI-only attributes and calls received last.
  uint32_t lastSessionMode;
  uint32_t lastCredentials;
  uint32_t statementCacheSize;
  uint32_t lastMaxDataSize;
  uint32_t lastMaxCharSize;
  uint32_t lastPrefetchRows;
  int32_t failoverRegistered;  // a failover callback is set on a server handle
  int32_t failovers;           // failovers run
  int32_t prepare2Calls;
  int32_t releaseCalls;
  int32_t fetch2Calls;
  int32_t pingCalls;
  int32_t envCreateMode;
  char lastInternalName[64];
  int32_t dirPathStreams;  // direct-path streams sent to the server
};

typedef void (*StandInCountsFn)(StandInCounts*);
typedef void (*StandInResetFn)();
// Closes the network session of a service context as a broken connection
// would: its next call fails and, with a failover callback, fails over.
typedef int (*StandInDropFn)(void* svcCtx);

// The statement texts prepared since the last reset (OCIStmtPrepare,
// OCIStmtPrepare2, oparse and the ping's query), each ended by a line feed:
// copies up to size bytes, returns the length of them all.
typedef int (*StandInPreparedFn)(char* out, int size);

// standin_counts(StandInCounts*), standin_reset() (clears everything but the
// live counts, and the prepared texts), standin_drop(svcCtx),
// standin_prepared(out, size).
}
