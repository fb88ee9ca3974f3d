// What every Direct-mode entry point does with the handle values it is
// given: a value that is no live handle of the expected class (a freed
// handle, another kind of handle, any other pointer) makes the call return
// OCI_INVALID_HANDLE, never touch it.
#pragma once

#include "oracle/client/OraOCITypes.h"
#include "oracle/direct/OraNetHandles.h"

namespace kw {

// A handle of class T: the object, or nullptr.
template <class T>
T* HandleAs(const void* value) {
  return TNetHandle::Checked<T>(value);
}

// An optional error handle: nil is accepted (errors then go unrecorded);
// anything else must be a live error handle. False for a bad value.
inline bool OptionalErrorHandle(void* value, TNetErrorHandle*& error) {
  error = nullptr;
  if (value == nullptr) return true;
  error = TNetHandle::Checked<TNetErrorHandle>(value);
  return error != nullptr;
}

// Whether the handle's environment speaks UTF-16.
inline bool Utf16Of(TNetHandle* handle) {
  TNetEnvHandle* env = handle != nullptr ? EnvOf(handle) : nullptr;
  return env != nullptr && env->Utf16Mode;
}

}  // namespace kw
