/*
 * Adds buffered reads, retried writes and an ordered close on top of the stream's raw calls
 * ReadNoWait, WriteNoWait and WaitForData. Small reads pass through readBuffer_, larger ones go
 * straight to the caller's memory. For asynchronous receiving, one background thread parks on an
 * event; arming sets the event, the thread waits for data and runs the callback, and EndReceive
 * disarms it and fetches the bytes. When that thread leaves its loop, it aborts and closes the
 * stream itself.
 */
#include "base/KwVio.h"

#include <algorithm>
#include <chrono>
#include <cstring>

namespace kw {

namespace {
const char* const kIOError = "Input/Output error";
}

// ---------------------------------------------------------------- TKwVio

TKwVio::TKwVio() = default;

TKwVio::~TKwVio() {
  CloseForDestroy();
  receiveThread_.reset();
}

// Each step has its own try, so the thread is still collected when Close rethrows a failure.
void TKwVio::CloseForDestroy() noexcept {
  try {
    Close();
  } catch (...) {
  }
  try {
    DetachReceiveThread();
  } catch (...) {
  }
}

int32_t TKwVio::GetTimeout() { return GetReceiveTimeout(); }

void TKwVio::SetTimeout(int32_t value) {
  SetReceiveTimeout(value);
  SetConnectionTimeout(value);
}

bool TKwVio::GetConnected() { return !closed_.load(); }

bool TKwVio::CanRead() { return WaitForData(0); }

// Drops bytes left from an earlier connection. This base version opens nothing and so returns
// False.
bool TKwVio::TryConnect() {
  closed_.store(false);
  bufCount_ = 0;
  bufPos_ = 0;
  readBuffer_.assign(kReadBufferSize, 0);
  return false;
}

bool TKwVio::WaitForData(int32_t) {
  KW_ASSERT(false, "KwVio");
  return false;
}

// Reads on until count bytes are there or the stream gives no more. With 4 bytes buffered and
// count 10, it takes the 4, refills the buffer if the missing 6 are under kDirectReadThreshold,
// then reads any rest directly.
int32_t TKwVio::Read(uint8_t* buffer, int32_t offset, int32_t count) {
  int32_t result = 0;
  auto takeBuffered = [&] {
    int32_t n = std::min(count, bufCount_ - bufPos_);
    if (n > 0) {
      std::memcpy(buffer + offset, readBuffer_.data() + bufPos_, static_cast<size_t>(n));
      offset += n;
      result += n;
      count -= n;
      bufPos_ += n;
      if (bufPos_ == bufCount_) {
        bufPos_ = 0;
        bufCount_ = 0;
      }
    }
  };
  if (count <= 0) return 0;
  takeBuffered();
  if (count == 0) return result;
  KW_ASSERT(bufPos_ == 0, "KwVio");
  if (count < kDirectReadThreshold) {
    if (readBuffer_.size() < static_cast<size_t>(kReadBufferSize)) readBuffer_.assign(kReadBufferSize, 0);
    int32_t got = ReadNoWait(readBuffer_.data(), 0, kReadBufferSize);
    if (got <= 0) {
      // Without an error code an empty refill is not final: the direct loop below asks again.
      if (LastErrorCode() != 0) return result;
      got = 0;
    }
    bufCount_ = got;
    bufPos_ = 0;
    takeBuffered();
  }
  while (count > 0) {
    int32_t got = ReadNoWait(buffer, offset, count);
    if (got <= 0) break;
    result += got;
    offset += got;
    count -= got;
  }
  return result;
}

// Does not fill up to count: 4 buffered bytes and a count of 10 give 4.
int32_t TKwVio::ReadAvailable(uint8_t* buffer, int32_t offset, int32_t count) {
  if (count <= 0) return 0;
  if (bufCount_ == bufPos_ && count < kDirectReadThreshold) {
    if (readBuffer_.size() < static_cast<size_t>(kReadBufferSize)) readBuffer_.assign(kReadBufferSize, 0);
    const int32_t got = ReadNoWait(readBuffer_.data(), 0, kReadBufferSize);
    if (got <= 0) return got;
    bufCount_ = got;
    bufPos_ = 0;
  }
  if (bufCount_ == bufPos_) return ReadNoWait(buffer, offset, count);
  const int32_t n = std::min(count, bufCount_ - bufPos_);
  std::memcpy(buffer + offset, readBuffer_.data() + bufPos_, static_cast<size_t>(n));
  bufPos_ += n;
  if (bufPos_ == bufCount_) bufPos_ = bufCount_ = 0;
  return n;
}

int32_t TKwVio::ReadNoWaitWithin(uint8_t* buffer, int32_t offset, int32_t count, int32_t timeoutMs) {
  try {
    if (!WaitForData(timeoutMs)) return -1;
  } catch (const std::exception&) {
    // the receive reports it
  }
  return ReadNoWait(buffer, offset, count);
}

// The timeout matters only when the buffer is empty; buffered bytes are returned without a wait.
int32_t TKwVio::ReadAvailableWithin(uint8_t* buffer, int32_t offset, int32_t count, int32_t timeoutMs) {
  if (count <= 0) return 0;
  if (bufCount_ == bufPos_ && count < kDirectReadThreshold) {
    if (readBuffer_.size() < static_cast<size_t>(kReadBufferSize)) readBuffer_.assign(kReadBufferSize, 0);
    const int32_t got = ReadNoWaitWithin(readBuffer_.data(), 0, kReadBufferSize, timeoutMs);
    if (got <= 0) return got;
    bufCount_ = got;
    bufPos_ = 0;
  }
  if (bufCount_ == bufPos_) return ReadNoWaitWithin(buffer, offset, count, timeoutMs);
  return ReadAvailable(buffer, offset, count);
}

int32_t TKwVio::Write(const uint8_t* buffer, int32_t offset, int32_t count) {
  int32_t result = 0;
  // Three empty writes in a row end the loop, with a pause after the first two; any progress
  // restores the full three.
  int retries = 3;
  while (count > 0) {
    int32_t n = WriteNoWait(buffer, offset, count);
    if (n > 0) {
      result += n;
      offset += n;
      count -= n;
      retries = 3;
      continue;
    }
    if (LastErrorCode() != 0) break;
    if (--retries == 0) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return result;
}

// Only the caller that turns closed_ from false to true shuts the stream down. The flag flips
// before Shutdown, so an EndReceive that sees it raises no socket error.
void TKwVio::Close() {
  if (closed_.load()) {
    DetachReceiveThread();
    return;
  }
  bool raced = false;
  {
    std::lock_guard<std::recursive_mutex> g(lock_);
    raced = closed_.exchange(true);
  }
  if (raced) {
    // A racing close did the work; only collect the thread it left.
    DetachReceiveThread();
    return;
  }
  try {
    // Signal wakes a thread parked on its event, not one inside WaitForData(-1), so the stream is
    // shut down before the join.
    Shutdown();
    if (receiveThread_) {
      receiveThread_->Terminate();
      receiveThread_->Signal();
      // A thread cannot join itself, so a close from the callback leaves it for a later
      // DetachReceiveThread. Execute calls Abort on its way out.
      if (!receiveThread_->IsCurrentThread()) {
        receiveThread_->WaitFor();
        receiveThread_.reset();
      }
    } else {
      Abort();
    }
  } catch (...) {
    FireOnClose();
    throw;
  }
  FireOnClose();
}

void TKwVio::DetachReceiveThread() {
  if (receiveThread_ && !receiveThread_->IsCurrentThread()) {
    receiveThread_->WaitFor();
    receiveThread_.reset();
  }
}

// Moving the handler out under the lock makes it run at most once per SetOnClose; it is called
// with this lock released.
void TKwVio::FireOnClose() {
  TKwVioNotifyEvent handler;
  {
    std::lock_guard<std::recursive_mutex> g(lock_);
    handler = std::move(onClose_);
    onClose_ = nullptr;
  }
  if (handler) {
    try {
      handler(this);
    } catch (...) {
    }
  }
}

void TKwVio::SetOnClose(TKwVioNotifyEvent handler) {
  std::lock_guard<std::recursive_mutex> g(lock_);
  onClose_ = std::move(handler);
}

TKwVioNotifyEvent TKwVio::GetOnClose() {
  std::lock_guard<std::recursive_mutex> g(lock_);
  return onClose_;
}

void TKwVio::DataReadyCallback() {
  if (onDataReady_) onDataReady_(this);
}

// Arms the thread without a buffer, so the callback only reports data and repeats while data
// waits. Switching off parks the thread for reuse.
void TKwVio::SetNotifyOnData(bool value) {
  if (!value) {
    notifyOnData_ = false;
    if (receiveThread_) receiveThread_->Disarm();
    return;
  }
  if (notifyOnData_) return;
  notifyOnData_ = true;
  TKwAsyncCallback cb = [this](void*) { DataReadyCallback(); };
  if (!receiveThread_) {
    receiveThread_ = std::make_unique<TAsyncReceiveThread>(this, cb, nullptr, 0, 0);
    receiveThread_->Start();
  } else {
    receiveThread_->Arm(this, cb, nullptr, 0, 0);
  }
}

void TKwVio::StopAsyncReceive() {
  if (receiveThread_) {
    receiveThread_->Terminate();
    receiveThread_->Signal();
  }
}

// An armed callback, including that of SetNotifyOnData, makes this raise. The buffer must stay
// valid until EndReceive, which reads into it.
void TKwVio::BeginReceive(uint8_t* buffer, int32_t offset, int32_t count, void** asyncResult,
                          TKwAsyncCallback callback) {
  if (receiveThread_ && receiveThread_->Armed()) throw Exception(kIOError);
  if (asyncResult) *asyncResult = nullptr;
  if (!receiveThread_) {
    receiveThread_ = std::make_unique<TAsyncReceiveThread>(this, std::move(callback), buffer,
                                                           offset, count);
    receiveThread_->Start();
  } else {
    receiveThread_->Arm(this, std::move(callback), buffer, offset, count);
  }
}

int32_t TKwVio::EndReceive(void*) {
  if (!receiveThread_ || !receiveThread_->Armed()) throw Exception(kIOError);
  // Disarming first stops another callback for the same data; it clears only the callback, so
  // buffer, offset and count remain usable below.
  receiveThread_->Disarm();
  int32_t result = 0;
  if (GetConnected()) {
    result = ReadNoWait(receiveThread_->ArmedBuffer(), receiveThread_->ArmedOffset(),
                        receiveThread_->ArmedCount());
  }
  if (result <= 0) {
    receiveThread_->Terminate();
    receiveThread_->Signal();
    std::string error = LastError();
    if (!error.empty() && !closed_.load()) throw SocketException(error, LastErrorCode());
  }
  return result;
}

// ---------------------------------------------------- TAsyncReceiveThread

TAsyncReceiveThread::TAsyncReceiveThread(TKwVio* owner, TKwAsyncCallback callback,
                                         uint8_t* buffer, int32_t offset, int32_t count)
    : owner_(owner) {
  Arm(owner, std::move(callback), buffer, offset, count);
}

void TAsyncReceiveThread::Start() {
  thread_ = std::thread([this] { Execute(); });
}

TAsyncReceiveThread::~TAsyncReceiveThread() {
  Terminate();
  Signal();
  if (thread_.joinable()) {
    if (IsCurrentThread())
      thread_.detach();
    else
      thread_.join();
  }
}

void TAsyncReceiveThread::Arm(TKwVio* owner, TKwAsyncCallback callback, uint8_t* buffer,
                              int32_t offset, int32_t count) {
  {
    std::lock_guard<std::recursive_mutex> g(lock_);
    owner_ = owner;
    callback_ = std::move(callback);
    buffer_ = buffer;
    offset_ = offset;
    count_ = count;
  }
  Signal();
}

// Execute holds lock_ while the callback runs, so a Disarm from another thread returns only after
// that callback has ended.
void TAsyncReceiveThread::Disarm() {
  {
    std::lock_guard<std::mutex> g(eventMutex_);
    eventSet_ = false;
  }
  std::lock_guard<std::recursive_mutex> g(lock_);
  callback_ = nullptr;
}

bool TAsyncReceiveThread::Armed() {
  std::lock_guard<std::recursive_mutex> g(lock_);
  return static_cast<bool>(callback_);
}

void TAsyncReceiveThread::Terminate() { terminated_.store(true); }

void TAsyncReceiveThread::Signal() {
  std::lock_guard<std::mutex> g(eventMutex_);
  eventSet_ = true;
  eventCv_.notify_all();
}

void TAsyncReceiveThread::WaitFor() {
  if (thread_.joinable() && !IsCurrentThread()) thread_.join();
}

// The event is not reset here: without a Disarm, the callback runs again for as long as
// WaitForData answers True.
void TAsyncReceiveThread::Execute() {
  threadId_.store(std::this_thread::get_id());
  while (!terminated_.load()) {
    {
      std::unique_lock<std::mutex> l(eventMutex_);
      eventCv_.wait(l, [this] { return eventSet_ || terminated_.load(); });
    }
    if (terminated_.load()) break;
    bool ready = false;
    try {
      ready = owner_->WaitForData(-1);
    } catch (...) {
      break;
    }
    // An unlimited wait that answers False means the stream went away:
    // end instead of spinning.
    if (!ready) break;
    if (terminated_.load()) break;
    try {
      std::lock_guard<std::recursive_mutex> g(lock_);
      if (callback_) callback_(nullptr);
    } catch (...) {
      break;
    }
  }
  // Reached from each exit of the loop. If the stream is already closed, Close returns early;
  // otherwise this thread fires the close handler.
  try {
    owner_->Abort();
  } catch (...) {
  }
  try {
    owner_->Close();
  } catch (...) {
  }
  std::lock_guard<std::recursive_mutex> g(lock_);
  callback_ = nullptr;
}

}  // namespace kw
