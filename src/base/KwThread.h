// Locks, events and threads.
#pragma once

#include <pthread.h>

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <memory>
#include <mutex>

namespace kw {

// Re-entrant lock. Also usable with std::lock_guard / std::unique_lock.
class TCriticalSection {
 public:
  void Enter() { mutex_.lock(); }
  void Leave() { mutex_.unlock(); }
  bool TryEnter() { return mutex_.try_lock(); }
  void lock() { mutex_.lock(); }
  void unlock() { mutex_.unlock(); }
  bool try_lock() { return mutex_.try_lock(); }

 private:
  std::recursive_mutex mutex_;
};

enum TWaitResult { wrSignaled, wrTimeout, wrAbandoned, wrError };

// Event with manual reset: once set it stays signalled until ResetEvent.
class TEvent {
 public:
  static constexpr uint32_t INFINITE = 0xFFFFFFFFu;

  explicit TEvent(bool initialState = false) : signaled_(initialState) {}
  void SetEvent();
  void ResetEvent();
  bool IsSet() const;
  // Waits up to timeoutMs milliseconds (INFINITE: without limit).
  TWaitResult WaitFor(uint32_t timeoutMs = INFINITE);

 private:
  mutable std::mutex mutex_;
  std::condition_variable cond_;
  bool signaled_;
};

using TSimpleEvent = TEvent;

// A new unnamed manual-reset event with the given state; the caller owns it.
std::unique_ptr<TEvent> CreateManualResetEvent(bool initialState);

using TThreadID = pthread_t;

// A thread running Execute. Created suspended; Start runs it on a pthread
// with a 4 MiB stack (changeable before Start). The owner joins it with
// WaitFor; the destructor terminates and joins a thread still running.
// Descendants that own data used by Execute must call TerminateAndWait in
// their own destructor.
class TKwThread {
 public:
  static constexpr size_t DefaultStackSize = 4u * 1024u * 1024u;

  TKwThread();
  virtual ~TKwThread();
  TKwThread(const TKwThread&) = delete;
  TKwThread& operator=(const TKwThread&) = delete;

  void SetStackSize(size_t bytes) { stackSize_ = bytes; }
  size_t StackSize() const { return stackSize_; }

  // Starts the thread once; raises EInvalidOperation when already started
  // or when the system cannot create it.
  void Start();
  // Asks Execute to stop; Execute polls Terminated().
  virtual void Terminate() { terminated_ = true; }
  bool Terminated() const { return terminated_; }
  bool Started() const { return started_; }
  bool Finished() const { return finished_; }
  // Joins the thread (nothing when it never started or is joined already).
  void WaitFor();
  void TerminateAndWait();
  TThreadID ThreadID() const { return thread_; }
  // An exception that escaped Execute, or null.
  std::exception_ptr FatalException() const { return fatal_; }

 protected:
  virtual void Execute() = 0;

 private:
  static void* Entry(void* self);

  size_t stackSize_ = DefaultStackSize;
  pthread_t thread_{};
  std::atomic<bool> terminated_{false};
  std::atomic<bool> finished_{false};
  bool started_ = false;
  bool joined_ = false;
  std::mutex joinMutex_;
  std::exception_ptr fatal_;
};

using TThread = TKwThread;

}  // namespace kw
