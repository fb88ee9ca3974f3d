// An in-memory transport for the byte-stream tests: the test feeds the
// bytes the "peer" sends and scripts the answers of the raw calls.
#pragma once

#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <vector>

#include "base/KwVio.h"

namespace kw::test {

// The mutex guards the incoming queue and the two closing flags, which the test thread and a
// receive thread can use at the same time. The public script fields and the write path are used
// without it.
class ScriptedVio : public TKwVio {
 public:
  // Closing has to happen here, while the overrides and the members they use still exist. In the
  // base destructor, virtual calls would no longer reach this class.
  ~ScriptedVio() override { CloseForDestroy(); }

  // Peer side.
  void Feed(const std::string& bytes) {
    std::lock_guard<std::mutex> g(m_);
    incoming_.insert(incoming_.end(), bytes.begin(), bytes.end());
    cv_.notify_all();
  }
  void PeerClose() {
    std::lock_guard<std::mutex> g(m_);
    // Queued bytes stay readable. Once they are gone, WaitForData still answers true and
    // ReadNoWait gives 0, which is how the end of the stream appears.
    peerClosed_ = true;
    cv_.notify_all();
  }

  void Connect() override {
    TryConnect();
    std::lock_guard<std::mutex> g(m_);
    // Without this reset, every wait after a reconnect would answer false.
    shut_ = false;
  }
  void Shutdown() override {
    std::lock_guard<std::mutex> g(m_);
    shutdownCalls++;
    shut_ = true;
    // Wakes a thread blocked in WaitForData, which then sees the flag and answers false.
    cv_.notify_all();
  }
  void Abort() override { abortCalls++; }

  int32_t ReadNoWait(uint8_t* buffer, int32_t offset, int32_t count) override {
    std::lock_guard<std::mutex> g(m_);
    readCalls.push_back(count);
    // Cleared on each call, so the code always describes the latest read.
    SetLastError("", 0);
    // Comes before the queue is touched, so a scripted failure loses no bytes.
    if (failReadWithCode != 0) {
      SetLastError("read failed", failReadWithCode);
      return 0;
    }
    int32_t n = std::min<int32_t>(count, static_cast<int32_t>(incoming_.size()));
    // Zero means no limit. With 700 and 3000 bytes queued, a large request gets 700.
    if (maxChunk > 0) n = std::min(n, maxChunk);
    for (int32_t i = 0; i < n; ++i) {
      buffer[offset + i] = incoming_.front();
      incoming_.pop_front();
    }
    return n;
  }

  int32_t WriteNoWait(const uint8_t* buffer, int32_t offset, int32_t count) override {
    writeCalls.push_back(count);
    SetLastError("", 0);
    // With an empty script the whole count is accepted.
    int32_t answer = count;
    if (!writeScript.empty()) {
      // Each call uses up one entry, capped at the count, so a script cannot claim more bytes than
      // were offered.
      answer = std::min(count, writeScript.front());
      writeScript.pop_front();
    }
    if (answer <= 0) {
      // Without a code, an empty answer leaves the error clear, so the caller can tell a stalled
      // write from a failed one.
      if (writeErrorCode) SetLastError("write failed", writeErrorCode);
      return answer;
    }
    written.append(reinterpret_cast<const char*>(buffer + offset), static_cast<size_t>(answer));
    return answer;
  }

  bool WaitForData(int32_t timeoutMs) override {
    std::unique_lock<std::mutex> l(m_);
    // The waits recheck this condition, so a spurious wake-up does not end them, and bytes fed
    // before the wait are noticed at once.
    auto ready = [this] { return !incoming_.empty() || peerClosed_ || shut_; };
    if (timeoutMs < 0)
      cv_.wait(l, ready);
    else
      cv_.wait_for(l, std::chrono::milliseconds(timeoutMs), ready);
    // Tested first, so a shut stream answers false even when bytes are still queued.
    if (shut_) return false;
    return !incoming_.empty() || peerClosed_;
  }

  int32_t GetReceiveTimeout() override { return receiveTimeout; }
  void SetReceiveTimeout(int32_t v) override { receiveTimeout = v; }
  int32_t GetConnectionTimeout() override { return connectionTimeout; }
  void SetConnectionTimeout(int32_t v) override { connectionTimeout = v; }

  std::vector<int32_t> readCalls;
  std::vector<int32_t> writeCalls;
  std::deque<int32_t> writeScript;
  int32_t writeErrorCode = 0;
  int32_t failReadWithCode = 0;
  int32_t maxChunk = 0;
  std::string written;
  int shutdownCalls = 0;
  std::atomic<int> abortCalls{0};
  int32_t receiveTimeout = 0;
  int32_t connectionTimeout = 0;

 private:
  std::mutex m_;
  std::condition_variable cv_;
  std::deque<uint8_t> incoming_;
  bool peerClosed_ = false;
  bool shut_ = false;
};

// Threads of this process (entries of /proc/self/task).
int CountThreads();

}  // namespace kw::test
