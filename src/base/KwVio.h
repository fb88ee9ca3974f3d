// Abstract connection-oriented byte stream: the base of every transport.
// It owns the closed flag with a once-only close, a 32 KiB read buffer for
// small reads, a write loop with short retries, the last transport error
// and an optional receive thread that waits for data and calls back.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "base/KwErrors.h"
#include "base/KwFormat.h"

namespace kw {

// The exception of the byte-stream layer; ErrorCode is the system's socket
// error number, 0 when none applies.
class SocketException : public Exception {
 public:
  explicit SocketException(std::string message, int32_t errorCode = 0)
      : Exception(std::move(message)), errorCode_(errorCode) {}
  int32_t ErrorCode() const noexcept { return errorCode_; }
  // The message formatted from a constant format (kw::Format) and a code.
  static SocketException CreateFmt(std::string_view format, std::initializer_list<FormatArg> args, int32_t code) {
    return SocketException(Format(format, args), code);
  }

 private:
  int32_t errorCode_;
};

class TKwVio;
class TAsyncReceiveThread;

// Event with the stream as its only argument.
using TKwVioNotifyEvent = std::function<void(TKwVio* sender)>;
// Completion callback of an asynchronous receive (the result is always none).
using TKwAsyncCallback = std::function<void(void* asyncResult)>;

class TKwVio {
 public:
  static constexpr int32_t kReadBufferSize = 32768;
  static constexpr int32_t kDirectReadThreshold = 2048;

  TKwVio();
  // Closes the stream (errors dropped) and frees the receive thread.
  // Descendants that override Close call it from their own destructor.
  virtual ~TKwVio();
  TKwVio(const TKwVio&) = delete;
  TKwVio& operator=(const TKwVio&) = delete;

  virtual int32_t GetTimeout();
  virtual void SetTimeout(int32_t value);
  virtual int32_t GetConnectionTimeout() { return 0; }
  virtual void SetConnectionTimeout(int32_t) {}
  virtual int32_t GetSendTimeout() { return 0; }
  virtual void SetSendTimeout(int32_t) {}
  virtual int32_t GetReceiveTimeout() { return 0; }
  virtual void SetReceiveTimeout(int32_t) {}
  virtual bool GetConnected();
  virtual void Shutdown() {}
  virtual void Abort() {}
  virtual bool CanRead();
  virtual bool TryConnect();
  virtual void Connect() = 0;
  virtual void Close();
  virtual int32_t ReadNoWait(uint8_t* buffer, int32_t offset, int32_t count) = 0;
  virtual int32_t WriteNoWait(const uint8_t* buffer, int32_t offset, int32_t count) = 0;
  virtual int32_t Read(uint8_t* buffer, int32_t offset, int32_t count);
  // Up to count bytes with at most one receive: what the read buffer holds,
  // else what one receive brings (a small request through the buffer).
  // Blocks only when nothing has arrived; 0 or less at the end or on error.
  int32_t ReadAvailable(uint8_t* buffer, int32_t offset, int32_t count);
  // The same, waiting at most timeoutMs for the first bytes: -1 when none
  // came in that time (or a signal ended the wait).
  int32_t ReadAvailableWithin(uint8_t* buffer, int32_t offset, int32_t count, int32_t timeoutMs);
  virtual int32_t Write(const uint8_t* buffer, int32_t offset, int32_t count);
  virtual bool WaitForData(int32_t timeoutMs);
  virtual void BeginReceive(uint8_t* buffer, int32_t offset, int32_t count,
                            void** asyncResult, TKwAsyncCallback callback);
  virtual int32_t EndReceive(void* asyncResult);

  bool Closed() const { return closed_.load(); }
  // The last transport error; a reader and a writer thread may set it at
  // the same time.
  std::string LastError() const {
    std::lock_guard<std::mutex> g(errorLock_);
    return lastError_;
  }
  int32_t LastErrorCode() const { return lastErrorCode_.load(); }
  void SetLastError(std::string text, int32_t code) {
    std::lock_guard<std::mutex> g(errorLock_);
    lastError_ = std::move(text);
    lastErrorCode_.store(code);
  }

  void SetOnClose(TKwVioNotifyEvent handler);
  TKwVioNotifyEvent GetOnClose();
  void SetOnDataReady(TKwVioNotifyEvent handler) { onDataReady_ = std::move(handler); }
  bool NotifyOnData() const { return notifyOnData_; }
  void SetNotifyOnData(bool value);
  // Terminates the receive thread and signals it, without waiting.
  void StopAsyncReceive();
  bool HasReceiveThread() const { return receiveThread_ != nullptr; }
  const TAsyncReceiveThread* ReceiveThread() const { return receiveThread_.get(); }

  // Bytes held in the read buffer and not yet handed out.
  int32_t BufferedCount() const { return bufCount_ - bufPos_; }

 protected:
  std::recursive_mutex lock_;  // guards the closed flag and OnClose

  void SetClosedFlag(bool v) { closed_.store(v); }
  // One receive that waits at most timeoutMs: -1 when nothing came in that
  // time, else as ReadNoWait. By default a readiness wait, then the
  // receive (a failed wait is left for the receive to report).
  virtual int32_t ReadNoWaitWithin(uint8_t* buffer, int32_t offset, int32_t count, int32_t timeoutMs);
  // Waits for and frees a receive thread left behind (not from itself).
  void DetachReceiveThread();
  void FireOnClose();
  // For descendant destructors: closes (errors dropped) and joins the
  // receive thread while the descendant is still whole.
  void CloseForDestroy() noexcept;

 private:
  friend class TAsyncReceiveThread;
  void DataReadyCallback();

  mutable std::mutex errorLock_;
  std::string lastError_;
  std::atomic<int32_t> lastErrorCode_{0};
  std::atomic<bool> closed_{false};
  TKwVioNotifyEvent onClose_;
  std::unique_ptr<TAsyncReceiveThread> receiveThread_;
  bool notifyOnData_ = false;
  TKwVioNotifyEvent onDataReady_;
  std::vector<uint8_t> readBuffer_;
  int32_t bufCount_ = 0;
  int32_t bufPos_ = 0;
};

// Background thread that waits for data on its owner and calls back.
class TAsyncReceiveThread {
 public:
  TAsyncReceiveThread(TKwVio* owner, TKwAsyncCallback callback, uint8_t* buffer,
                      int32_t offset, int32_t count);
  void Start();  // after the owner holds it
  ~TAsyncReceiveThread();  // terminates, signals, waits for the thread
  TAsyncReceiveThread(const TAsyncReceiveThread&) = delete;
  TAsyncReceiveThread& operator=(const TAsyncReceiveThread&) = delete;

  void Arm(TKwVio* owner, TKwAsyncCallback callback, uint8_t* buffer, int32_t offset,
           int32_t count);
  void Disarm();
  bool Armed();
  void Terminate();
  void Signal();
  void WaitFor();  // joins (never from the thread itself)
  bool IsCurrentThread() const { return std::this_thread::get_id() == threadId_.load(); }

  uint8_t* ArmedBuffer() const { return buffer_; }
  int32_t ArmedOffset() const { return offset_; }
  int32_t ArmedCount() const { return count_; }

 private:
  void Execute();

  std::recursive_mutex lock_;
  std::mutex eventMutex_;
  std::condition_variable eventCv_;
  bool eventSet_ = false;
  std::atomic<bool> terminated_{false};
  TKwVio* owner_;
  TKwAsyncCallback callback_;
  uint8_t* buffer_ = nullptr;
  int32_t offset_ = 0;
  int32_t count_ = 0;
  std::atomic<std::thread::id> threadId_{};
  std::thread thread_;
};

}  // namespace kw
