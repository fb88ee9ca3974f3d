// What every Direct-mode entry point does with the handle values it is
// given: a value that is no live handle of the expected class (a freed
// handle, another kind of handle, any other pointer) makes the call return
// OCI_INVALID_HANDLE (entries that return no status: zero or nil), never
// touch it. Nothing the function throws leaves the entry: it becomes
// OCI_ERROR and a record on the call's error handle (entries that return
// no status: zero or nil).
//
// The functions behind the entries declare their handle parameters by
// class (T*: a live handle of class T; TOptionalHandle<T>: nil or one), and
// TDirectEntry<id, function> makes the entry: a function of the signature
// the id is paired with, which checks each handle argument against the
// live-handle registry before the function runs and turns what escapes it
// into a status.
#pragma once

#include <cstddef>
#include <tuple>
#include <type_traits>
#include <utility>

#include "oracle/client/OraCallSignatures.h"
#include "oracle/client/OraOCITypes.h"
#include "oracle/direct/OraNetHandles.h"

namespace kw {

class TNetServiceContext;

// A handle of class T: the object, or nullptr.
template <class T>
T* HandleAs(const void* value) {
  return TNetHandle::Checked<T>(value);
}

// A handle parameter that may be nil (errors then go unrecorded, for
// example); anything else must be a live handle of class T.
template <class T>
struct TOptionalHandle {
  T* Handle = nullptr;
  operator T*() const { return Handle; }
  T* operator->() const { return Handle; }
};
using TOptionalError = TOptionalHandle<TNetErrorHandle>;

// Whether the handle's environment speaks UTF-16.
inline bool Utf16Of(TNetHandle* handle) {
  TNetEnvHandle* env = handle != nullptr ? EnvOf(handle) : nullptr;
  return env != nullptr && env->Utf16Mode;
}

// How an entry's argument becomes its function's parameter: values pass as
// they are; handles are looked up.
template <class P>
struct TEntryArg {
  static constexpr bool kHandle = false;
  template <class V>
  static bool Take(V value, P& out) {
    out = value;
    return true;
  }
};

template <class T>
  requires std::is_base_of_v<TNetHandle, T>
struct TEntryArg<T*> {
  static constexpr bool kHandle = true;
  static constexpr bool kNilAccepted = false;
  static bool Accepts(const void* value) { return TNetHandle::Checked<T>(value) != nullptr; }
  static bool Take(const void* value, T*& out) {
    out = TNetHandle::Checked<T>(value);
    return out != nullptr;
  }
};

template <class T>
struct TEntryArg<TOptionalHandle<T>> {
  static constexpr bool kHandle = true;
  static constexpr bool kNilAccepted = true;
  static bool Accepts(const void* value) { return value == nullptr || TNetHandle::Checked<T>(value) != nullptr; }
  static bool Take(const void* value, TOptionalHandle<T>& out) {
    out.Handle = value != nullptr ? TNetHandle::Checked<T>(value) : nullptr;
    return value == nullptr || out.Handle != nullptr;
  }
};

// One handle parameter of an entry, for whoever checks the checks: its
// position and whether a value would pass.
struct TEntryHandleParam {
  int Position;
  bool NilAccepted;
  bool (*Accepts)(const void* value);
};
inline constexpr int kMaxEntryHandles = 6;

// A Direct entry: its id, the function the table holds, and its handle
// parameters. Raising is the same entry over a function that calls the
// raise argument in place of the entry's own (of type R (*)(void (*raise)(),
// arguments of the entry...)): what the entry makes of an exception, for
// whoever checks that.
struct TDirectEntryInfo {
  oci8::TEntry Id;
  void* Function;
  void* Raising;
  int HandleCount;
  TEntryHandleParam Handles[kMaxEntryHandles];
};

template <auto Id, auto Function, class Signature = TEntryFn<Id>>
struct TDirectEntry;

// The status of an entry whose function threw, called inside the handler:
// an EOraError's code and text are recorded on the error handle; any other
// exception goes through the call's service context when it has one
// (TNetServiceContext::ExceptionToError: a reply broken off closes the
// session), else its code and text (EKwError) or its text under code -1.
// OCI_ERROR, or OCI_NO_DATA where the context reads ORA-01403.
sword CaughtEntryStatus(TNetErrorHandle* error, TNetServiceContext* context) noexcept;

// The error handle and the service context among an entry's parameters
// (the first of each), or nullptr.
template <class P>
TNetErrorHandle* ErrorParam(const P& p) {
  if constexpr (std::is_same_v<P, TNetErrorHandle*>)
    return p;
  else if constexpr (std::is_same_v<P, TOptionalError>)
    return p.Handle;
  else
    return nullptr;
}
template <class P>
TNetServiceContext* ContextParam(const P& p) {
  if constexpr (std::is_same_v<P, TNetServiceContext*>)
    return p;
  else if constexpr (std::is_same_v<P, TOptionalHandle<TNetServiceContext>>)
    return p.Handle;
  else
    return nullptr;
}

// What an entry that returns no status gives for a refused handle (an
// entry that returns nothing does nothing).
template <class R>
constexpr R RefusedHandleResult() {
  if constexpr (std::is_same_v<R, sword>)
    return OCI_INVALID_HANDLE;
  else if constexpr (std::is_void_v<R>)
    return;
  else
    return R{};
}

template <auto Id, class R, class... In, R (*Function)(In...), class... Ext>
struct TDirectEntry<Id, Function, R (*)(Ext...)> {
  static_assert(sizeof...(In) == sizeof...(Ext), "the function takes the arguments of the entry's signature");
  static_assert((0 + ... + int(TEntryArg<In>::kHandle)) <= kMaxEntryHandles);

  static R Run(Ext... args) {
    return Guarded([](std::tuple<In...>& in) { return std::apply(Function, in); },
                   std::index_sequence_for<Ext...>{}, args...);
  }
  static R RunRaising(void (*raise)(), Ext... args) {
    return Guarded(
        [raise](std::tuple<In...>&) -> R {
          raise();
          return RefusedHandleResult<R>();
        },
        std::index_sequence_for<Ext...>{}, args...);
  }

  static TDirectEntryInfo Info() {
    TDirectEntryInfo info{Id, reinterpret_cast<void*>(&Run), reinterpret_cast<void*>(&RunRaising), 0, {}};
    AddHandles(info, std::index_sequence_for<In...>{});
    return info;
  }

 private:
  template <class Body, size_t... I>
  static R Guarded(Body body, std::index_sequence<I...>, Ext... args) {
    std::tuple<In...> in{};
    if (!(TEntryArg<In>::Take(args, std::get<I>(in)) && ...)) return RefusedHandleResult<R>();
    try {
      return body(in);
    } catch (...) {
      if constexpr (std::is_same_v<R, sword>) {
        TNetErrorHandle* error = nullptr;
        TNetServiceContext* context = nullptr;
        ((error = error != nullptr ? error : ErrorParam(std::get<I>(in))), ...);
        ((context = context != nullptr ? context : ContextParam(std::get<I>(in))), ...);
        return CaughtEntryStatus(error, context);
      } else {
        return RefusedHandleResult<R>();
      }
    }
  }
  template <size_t... I>
  static void AddHandles(TDirectEntryInfo& info, std::index_sequence<I...>) {
    (AddHandle<I, In>(info), ...);
  }
  template <size_t I, class P>
  static void AddHandle(TDirectEntryInfo& info) {
    if constexpr (TEntryArg<P>::kHandle)
      info.Handles[info.HandleCount++] = {int(I), TEntryArg<P>::kNilAccepted, &TEntryArg<P>::Accepts};
  }
};

// The entry of an id, made from its function.
template <auto Id, auto Function>
TDirectEntryInfo DirectEntry() {
  return TDirectEntry<Id, Function>::Info();
}

}  // namespace kw
