/*
 * Lets other threads run a callback on the main thread and wait for it, and finds the path of the
 * binary that holds this code. A caller off the main thread puts a request in one process-wide
 * queue and sleeps until CheckSynchronize, called on the main thread, has run it. One mutex guards
 * the queue and the done flags; "queued" wakes the main thread, "finished" wakes the callers. The
 * main thread must not block on a waiting caller without calling CheckSynchronize, or both stand
 * still.
 */
#include "base/KwModuleInfo.h"

#include <dlfcn.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>

namespace kw {

// On Linux the kernel thread id of the main thread equals the process id.
bool IsMainThread() { return static_cast<pid_t>(syscall(SYS_gettid)) == getpid(); }

bool IsCurrentThread(pthread_t threadId) { return pthread_equal(threadId, pthread_self()) != 0; }

namespace {

// Lives on the waiting caller's stack; the queue holds only its address, which stays valid because
// the caller cannot leave before done is set.
struct SyncRequest {
  TCallbackProc code;
  void* data;
  bool done = false;
  std::exception_ptr error;
};

struct SyncQueue {
  std::mutex mutex;
  std::condition_variable queued;
  std::condition_variable finished;
  std::deque<SyncRequest*> requests;
};

SyncQueue& Queue() {
  static SyncQueue queue;
  return queue;
}

std::string ModulePath() {
  Dl_info info{};
  if (dladdr(reinterpret_cast<void*>(&ModulePath), &info) == 0 || info.dli_fname == nullptr) {
    return std::string();
  }
  std::string path = info.dli_fname;
  char target[4096];
  // readlink fails for a file that is no link, which keeps the path as it is. It writes no NUL, so
  // n gives the length.
  const ssize_t n = readlink(path.c_str(), target, sizeof(target) - 1);
  if (n > 0) {
    std::string link(target, static_cast<size_t>(n));
    if (link[0] != '/') {
      // A relative target is relative to the link's own directory.
      const size_t slash = path.rfind('/');
      // "/opt/a/x.so" with the target "../b/x.so" becomes "/opt/a/../b/x.so"; the dots stay in the
      // path.
      link = (slash == std::string::npos ? std::string() : path.substr(0, slash + 1)) + link;
    }
    path = link;
  }
  return path;
}

}  // namespace

void SynchronizeCall(TKwThread* /*thread*/, TCallbackProc code, void* data) {
  if (code == nullptr) return;
  if (IsMainThread()) {
    code(data);
    return;
  }
  SyncQueue& q = Queue();
  SyncRequest request{code, data, false, nullptr};
  std::unique_lock<std::mutex> lock(q.mutex);
  q.requests.push_back(&request);
  q.queued.notify_all();
  // The wait releases the mutex while it sleeps. notify_all wakes every caller, so each one tests
  // its own flag.
  q.finished.wait(lock, [&request] { return request.done; });
  if (request.error) std::rethrow_exception(request.error);
}

void SynchronizeCall(TCallbackProc code) { SynchronizeCall(nullptr, code, nullptr); }

void SynchronizeCall(TCallbackProc code, void* data) { SynchronizeCall(nullptr, code, data); }

bool CheckSynchronize(uint32_t timeoutMs) {
  if (!IsMainThread()) return false;
  SyncQueue& q = Queue();
  std::unique_lock<std::mutex> lock(q.mutex);
  if (q.requests.empty() && timeoutMs > 0) {
    q.queued.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                      [&q] { return !q.requests.empty(); });
  }
  bool ran = false;
  while (!q.requests.empty()) {
    SyncRequest* request = q.requests.front();
    q.requests.pop_front();
    // Callbacks run without the mutex, so other threads can queue requests meanwhile.
    lock.unlock();
    try {
      request->code(request->data);
    } catch (...) {
      request->error = std::current_exception();
    }
    lock.lock();
    // Set under the mutex and last: once the lock is released, the caller may return and the
    // request is gone.
    request->done = true;
    ran = true;
    q.finished.notify_all();
  }
  return ran;
}

std::string GetModuleDirectory() {
  const std::string path = ModulePath();
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

std::string GetModuleFileName() {
  const std::string path = ModulePath();
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace kw
