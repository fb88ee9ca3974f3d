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

// Signatures of the value functions of the client interface.
namespace ocival {
using uword = unsigned int;
using DescriptorAlloc = sword (*)(const void* env, void** descriptor, ub4 type, size_t extra, void** mem);
using DescriptorFree = sword (*)(void* descriptor, ub4 type);

using NumberAssign = sword (*)(void* err, const void* from, void* to);
using NumberCmp = sword (*)(void* err, const void* a, const void* b, sword* result);
using NumberFromInt = sword (*)(void* err, const void* value, uword length, uword flag, void* number);
using NumberToInt = sword (*)(void* err, const void* number, uword length, uword flag, void* result);
using NumberFromReal = sword (*)(void* err, const void* value, uword length, void* number);
using NumberToReal = sword (*)(void* err, const void* number, uword length, void* result);
using NumberFromText = sword (*)(void* err, const OraText* text, ub4 length, const OraText* format, ub4 formatLength,
                                 const OraText* nls, ub4 nlsLength, void* number);
using NumberToText = sword (*)(void* err, const void* number, const OraText* format, ub4 formatLength,
                               const OraText* nls, ub4 nlsLength, ub4* size, OraText* buffer);

using DateTimeConstruct = sword (*)(void* env, void* err, void* dt, sb2 year, ub1 month, ub1 day, ub1 hour,
                                    ub1 minute, ub1 second, ub4 fraction, const OraText* zone, size_t zoneLength);
using DateTimeGetDate = sword (*)(void* env, void* err, const void* dt, sb2* year, ub1* month, ub1* day);
using DateTimeGetTime = sword (*)(void* env, void* err, void* dt, ub1* hour, ub1* minute, ub1* second,
                                  ub4* fraction);
using DateTimeGetTimeZoneOffset = sword (*)(void* env, void* err, const void* dt, sb1* hour, sb1* minute);
using DateTimeGetTimeZoneName = sword (*)(void* env, void* err, const void* dt, ub1* buffer, ub4* length);
using DateTimeAssign = sword (*)(void* env, void* err, const void* from, void* to);
using DateTimeCompare = sword (*)(void* env, void* err, const void* a, const void* b, sword* result);
using DateTimeFromText = sword (*)(void* env, void* err, const OraText* text, size_t length, const OraText* format,
                                   ub1 formatLength, const OraText* language, size_t languageLength, void* dt);

using IntervalFromText = sword (*)(void* env, void* err, const OraText* text, size_t length, void* interval);
using IntervalToText = sword (*)(void* env, void* err, const void* interval, ub1 leading, ub1 fraction,
                                 OraText* buffer, size_t size, size_t* resultLength);
using IntervalCheck = sword (*)(void* env, void* err, const void* interval, ub4* valid);
using IntervalAssign = sword (*)(void* env, void* err, const void* from, void* to);
using IntervalCompare = sword (*)(void* env, void* err, void* a, void* b, sword* result);
using IntervalSetYearMonth = sword (*)(void* env, void* err, sb4 years, sb4 months, void* interval);
using IntervalGetYearMonth = sword (*)(void* env, void* err, sb4* years, sb4* months, const void* interval);
using IntervalSetDaySecond = sword (*)(void* env, void* err, sb4 days, sb4 hours, sb4 minutes, sb4 seconds,
                                       sb4 fraction, void* interval);
using IntervalGetDaySecond = sword (*)(void* env, void* err, sb4* days, sb4* hours, sb4* minutes, sb4* seconds,
                                       sb4* fraction, const void* interval);
using IntervalFromNumber = sword (*)(void* env, void* err, const void* number, void* interval);
}  // namespace ocival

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
