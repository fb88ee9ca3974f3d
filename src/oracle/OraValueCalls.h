// What the Oracle value objects share: the kind of descriptor they hold,
// the signatures of the client-interface value functions they call, and
// the status check through an environment.
#pragma once

#include <cstddef>
#include <cstdint>

#include "oracle/client/OraCall.h"
#include "oracle/client/OraOCITypes.h"

namespace kw {

// How a value object holds its value: the system's own value (no
// environment), a descriptor it allocated, or one borrowed from elsewhere.
enum THandleType : uint8_t { htLocal, htNative, htShared };

// The entry table of an environment's home.
inline TOCI8API& ValueAPI(const TOCIEnvironment* env) { return *env->Home()->GetOCI8(); }

// A non-zero status of a call made for a value: EOraError with the text
// read through the environment's error handle.
inline void CheckValueStatus(const TOCIEnvironment* env, sword status) {
  if (status != OCI_SUCCESS) TOraError::Check(ValueAPI(env), status, env->UnicodeEnv(), env->ErrorHandle());
}

// Holds one use of an environment (AddRef / Release).
class TEnvironmentRef {
 public:
  TEnvironmentRef() = default;
  explicit TEnvironmentRef(TOCIEnvironment* env) { Reset(env); }
  ~TEnvironmentRef() { Reset(nullptr); }
  TEnvironmentRef(const TEnvironmentRef&) = delete;
  TEnvironmentRef& operator=(const TEnvironmentRef&) = delete;

  void Reset(TOCIEnvironment* env) {
    if (env == env_) return;
    if (env) env->AddRef();
    TOCIEnvironment* old = env_;
    env_ = env;
    if (old) old->Release();
  }
  TOCIEnvironment* get() const { return env_; }
  TOCIEnvironment* operator->() const { return env_; }
  explicit operator bool() const { return env_ != nullptr; }

 private:
  TOCIEnvironment* env_ = nullptr;
};

}  // namespace kw
