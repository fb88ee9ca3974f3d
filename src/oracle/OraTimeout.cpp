/*
 * Times server calls on a thread of its own. Execute sleeps until Arm sets the start event, then
 * waits on the stop event for the armed seconds; when that wait runs out, it tests the start event
 * again under lock_ and sends OCIBreak.
 */
#include "oracle/OraTimeout.h"

#include <mutex>

#include "oracle/OraConnection.h"
#include "oracle/client/OraCallSignatures.h"

namespace kw {

TTimeoutThread::TTimeoutThread(TOCIConnection* connection) : connection_(connection) {
  SetStackSize(DefaultStackSize);
}

TTimeoutThread::~TTimeoutThread() {
  Shut();
  TerminateAndWait();
}

void TTimeoutThread::Arm(int32_t seconds) {
  std::lock_guard<TCriticalSection> guard(lock_);
  timeout_ = seconds;
  stopEvent_.ResetEvent();
  startEvent_.SetEvent();
}

void TTimeoutThread::Disarm() {
  std::lock_guard<TCriticalSection> guard(lock_);
  startEvent_.ResetEvent();
  stopEvent_.SetEvent();
}

void TTimeoutThread::Shut() {
  std::lock_guard<TCriticalSection> guard(lock_);
  shut_ = true;
  Terminate();
  // Arm takes lock_ a second time here, so the lock has to be reentrant; the zero time-out lets
  // Execute go on to its shut_ test.
  Arm(0);
}

void TTimeoutThread::Execute() {
  for (;;) {
    if (startEvent_.WaitFor(TEvent::INFINITE) != wrSignaled) continue;
    int32_t seconds;
    {
      std::lock_guard<TCriticalSection> guard(lock_);
      seconds = timeout_;
    }
    const uint32_t ms = seconds > 0 ? static_cast<uint32_t>(seconds) * 1000u : 0u;
    if (stopEvent_.WaitFor(ms) != wrTimeout) continue;
    std::lock_guard<TCriticalSection> guard(lock_);
    if (shut_) return;
    // The call has just ended: Disarm reset the start event under the lock.
    if (!startEvent_.IsSet()) continue;
    TOCISvcCtx* svcCtx = connection_->SvcCtx;
    if (svcCtx && svcCtx->OCI8()) {
      try {
        svcCtx->OCI8()->Call<oci8::OCIBreak>(svcCtx->SvcCtxHandle(), svcCtx->ErrorHandle());
      } catch (...) {
      }
      ++breaks_;
    }
    // Without this reset the loop would break the same call again and again.
    startEvent_.ResetEvent();
  }
}

}  // namespace kw
