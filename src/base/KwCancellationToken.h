// Cancellation token: one party requests that running operations stop;
// the operations test it, raise, wait for it or register callbacks.
#pragma once

#include <cstdint>
#include <mutex>
#include <vector>

#include "base/KwVioSync.h"

namespace kw {

class TJtCancellationToken {
 public:
  using TCallback = void (*)(void* data);
  enum TState { csNone = 0, csCancelling = 1, csCancelled = 2 };

  TJtCancellationToken() = default;
  ~TJtCancellationToken();  // signals the event so that waiters wake
  TJtCancellationToken(const TJtCancellationToken&) = delete;
  TJtCancellationToken& operator=(const TJtCancellationToken&) = delete;

  bool CanBeCanceled() const { return true; }
  bool IsCancellationRequested();
  TState State();
  // Raises OperationCanceledException "Operation canceled" when a request
  // exists; otherwise answers False.
  bool ThrowIfCancellationRequested();
  // Nothing for a null code; runs at once when already cancelled; a pair
  // already registered is not added twice.
  void Register(TCallback code, void* data);
  void Unregister(TCallback code, void* data);
  // Calls the registered callbacks once; their errors become one
  // AggregateException.
  void Cancel();
  void Reset();
  // Waits up to ms for a request; raises when one exists. Answers False
  // when the wait ended without a request.
  bool WaitForCancellation(int32_t ms);

 private:
  struct Registration {
    TCallback Code;
    void* Data;
  };
  std::mutex lock_;
  TState state_ = csNone;
  std::vector<Registration> callbacks_;
  vio_detail::ManualResetEvent event_;
};

}  // namespace kw
