// Small synchronisation helpers private to the byte-stream layer and the
// transports: a manual-reset event and a joinable worker thread.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>

namespace kw::vio_detail {

// Manual-reset event: stays signalled until Reset.
class ManualResetEvent {
 public:
  explicit ManualResetEvent(bool initial = false) : signalled_(initial) {}
  void Set() {
    std::lock_guard<std::mutex> g(m_);
    signalled_ = true;
    cv_.notify_all();
  }
  void Reset() {
    std::lock_guard<std::mutex> g(m_);
    signalled_ = false;
  }
  bool IsSet() {
    std::lock_guard<std::mutex> g(m_);
    return signalled_;
  }
  // Waits up to ms milliseconds (negative: no limit); true when signalled.
  bool Wait(int64_t ms) {
    std::unique_lock<std::mutex> l(m_);
    if (ms < 0) {
      cv_.wait(l, [this] { return signalled_; });
      return true;
    }
    return cv_.wait_for(l, std::chrono::milliseconds(ms), [this] { return signalled_; });
  }

 private:
  std::mutex m_;
  std::condition_variable cv_;
  bool signalled_;
};

// Milliseconds of a monotonic clock.
inline int64_t MonotonicMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

}  // namespace kw::vio_detail
