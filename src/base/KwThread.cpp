/*
 * Implements a manual-reset event on a mutex and condition variable, and a pthread wrapper that
 * runs Execute once. Start hands the object to Entry, which records an escaped exception and then
 * marks the thread finished; WaitFor joins it, and the destructor requests termination before
 * joining.
 */
#include "base/KwThread.h"

#include <chrono>
#include <cstring>

#include "base/KwErrors.h"
#include "base/KwFormat.h"

namespace kw {

namespace {
constexpr const char* kThreadStarted = "Thread already started";
constexpr const char* kThreadCreate = "Thread creation error: %s";
}  // namespace

void TEvent::SetEvent() {
  {
    std::lock_guard<std::mutex> guard(mutex_);
    signaled_ = true;
  }
  // The event stays set, so all waiters may pass, not just one.
  cond_.notify_all();
}

void TEvent::ResetEvent() {
  std::lock_guard<std::mutex> guard(mutex_);
  signaled_ = false;
}

bool TEvent::IsSet() const {
  std::lock_guard<std::mutex> guard(mutex_);
  return signaled_;
}

TWaitResult TEvent::WaitFor(uint32_t timeoutMs) {
  std::unique_lock<std::mutex> lock(mutex_);
  if (timeoutMs == INFINITE) {
    // The predicate returns at once when the event is already set and ignores spurious wake-ups.
    cond_.wait(lock, [this] { return signaled_; });
    return wrSignaled;
  }
  return cond_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [this] { return signaled_; })
             ? wrSignaled
             : wrTimeout;
}

std::unique_ptr<TEvent> CreateManualResetEvent(bool initialState) {
  return std::make_unique<TEvent>(initialState);
}

TKwThread::TKwThread() = default;

TKwThread::~TKwThread() { TerminateAndWait(); }

void* TKwThread::Entry(void* self) {
  auto* thread = static_cast<TKwThread*>(self);
  try {
    thread->Execute();
  } catch (...) {
    thread->fatal_ = std::current_exception();
  }
  // Set after fatal_, so whoever sees Finished() true can also read the stored exception.
  thread->finished_ = true;
  return nullptr;
}

void TKwThread::Start() {
  if (started_) throw EInvalidOperation(kThreadStarted);
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, stackSize_);
  const int rc = pthread_create(&thread_, &attr, &TKwThread::Entry, this);
  pthread_attr_destroy(&attr);
  // pthread_create returns its error code instead of setting errno. started_ is still false here,
  // so Start may be tried again.
  if (rc != 0) throw EInvalidOperation(Format(kThreadCreate, {std::strerror(rc)}));
  started_ = true;
}

void TKwThread::WaitFor() {
  std::lock_guard<std::mutex> guard(joinMutex_);
  // A pthread may be joined only once, and not by itself. A second caller blocks on joinMutex_
  // until the first join ends, then finds joined_ set.
  if (!started_ || joined_ || pthread_equal(pthread_self(), thread_)) return;
  pthread_join(thread_, nullptr);
  joined_ = true;
}

void TKwThread::TerminateAndWait() {
  if (!started_) return;
  Terminate();
  WaitFor();
}

}  // namespace kw
