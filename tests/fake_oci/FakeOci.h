// Control interface of the client-library stand-in used by the tests.
#pragma once

#include <cstdint>

extern "C" {

struct FakeOciCounts {
  int32_t liveHandles[16];  // by handle type (1 environment, 2 error, 3 service context ...)
  int32_t liveDescriptors;
  int32_t envCreateCalls;
  int32_t envNlsCreateCalls;
  int32_t initializeCalls;
  int32_t envInitCalls;
  int32_t opinitCalls;
  int32_t attrSetCalls;
  int32_t sessions;      // sessions begun and not ended
  int32_t attachments;   // servers attached and not detached
  uint32_t lastEnvMode;
  uint32_t lastCharset;
  uint32_t lastNCharset;
  uint32_t lastPort;     // notification port set on an environment
};

typedef void (*FakeOciCountsFn)(FakeOciCounts*);
typedef void (*FakeOciResetFn)();
typedef void (*FakeOciSetVersionFn)(int, int, int, int, int);
typedef void (*FakeOciFailNextFn)(const char*, int);

// fakeoci_counts(FakeOciCounts*), fakeoci_reset(),
// fakeoci_set_version(major, minor, update, patch, port),
// fakeoci_fail_next(function name, status): the next call of that function
// returns the status.
}
