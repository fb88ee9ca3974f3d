// The object-cache entries of the OCI 8 table that the object model calls
// (client library only; Direct mode offers none), with their signatures and
// the checked call helper.
#pragma once

#include "oracle/client/OraCall.h"

namespace kw::objcall {

// Lock, flush, refresh, marks: (env, err, instance).
using ObjectCacheCall = sword (*)(void* env, void* err, void* instance);
// Exists, is locked, is dirty: (env, err, instance, out flag).
using ObjectFlag = sword (*)(void* env, void* err, void* instance, ociobj::boolean* flag);
using ObjectGetObjectRef = sword (*)(void* env, void* err, void* instance, void* ref);

[[noreturn]] void RaiseNotLinked();

// The entry of the table as a function of type Fn; an unresolved entry
// raises "OCI function is not linked".
template <class Fn>
Fn Entry(const TOCI8API& api, oci8::TEntry id) {
  if (!api.IsLinked(id)) RaiseNotLinked();
  return reinterpret_cast<Fn>(api.Entry(id));
}

}  // namespace kw::objcall
