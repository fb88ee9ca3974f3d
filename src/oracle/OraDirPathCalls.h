// The client-interface calls of direct-path loading, behind one interface
// so that a loader can be driven by a recording double in tests.
#pragma once

#include <cstdint>
#include <memory>

#include "oracle/client/OraOCITypes.h"

namespace kw {

class TOCIConnection;

class TOCIDirPathCalls {
 public:
  virtual ~TOCIDirPathCalls() = default;
  // Handles are allocated under the session's environment when parent is null.
  virtual sword HandleAlloc(void* parent, void** handle, ub4 type) = 0;
  virtual sword HandleFree(void* handle, ub4 type) = 0;
  virtual sword AttrSet(void* handle, ub4 type, const void* value, ub4 size, ub4 attr) = 0;
  virtual sword AttrGet(const void* handle, ub4 type, void* value, ub4 attr) = 0;
  virtual sword ParamGet(const void* handle, ub4 type, void** param, ub4 position) = 0;
  virtual sword DescriptorFree(void* descriptor, ub4 type) = 0;
  virtual sword Prepare(void* context) = 0;
  virtual sword ColArrayEntrySet(void* columnArray, ub4 row, ub2 column, ub1* value, ub4 length, ub1 flag) = 0;
  virtual sword ColArrayReset(void* columnArray) = 0;
  virtual sword ColArrayToStream(void* columnArray, void* context, void* stream, ub4 rows, ub4 offset) = 0;
  virtual sword StreamReset(void* stream) = 0;
  virtual sword LoadStream(void* context, void* stream) = 0;
  virtual sword Finish(void* context) = 0;
  // Raises the error of a status other than 0 (a warning may return).
  virtual void Check(sword status) = 0;
  // Whether texts go to the calls as UTF-16 (a Unicode environment).
  virtual bool UnicodeEnv() const { return false; }
};

// The calls through the connection's client library and service context.
std::unique_ptr<TOCIDirPathCalls> NewClientDirPathCalls(TOCIConnection* connection);

}  // namespace kw
