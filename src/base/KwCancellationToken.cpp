/*
 * Carries a cancellation request from one thread to others through a state, an event and a
 * callback list. lock_ guards the state and the list, but callbacks run outside it. Cancel sets
 * the event, takes the list and moves the state through csCancelling to csCancelled; Register
 * queues a callback before that and runs it directly afterwards. Reset returns the token to csNone
 * with an empty list.
 */
#include "base/KwCancellationToken.h"

#include <memory>
#include <typeinfo>

#include "base/KwErrors.h"

namespace kw {

namespace {

const char* const kCanceled = "Operation canceled";

// A copy of E's message in a class recognised by exact class only.
std::unique_ptr<Exception> CloneException(const Exception& e) {
  const std::type_info& t = typeid(e);
  if (t == typeid(ArgumentException)) return std::make_unique<ArgumentException>(e.Message());
  if (t == typeid(InvalidDataException)) return std::make_unique<InvalidDataException>(e.Message());
  if (t == typeid(InvalidOperationException))
    return std::make_unique<InvalidOperationException>(e.Message());
  if (t == typeid(JSONException)) return std::make_unique<JSONException>(e.Message());
  if (t == typeid(OperationCanceledException))
    return std::make_unique<OperationCanceledException>(e.Message());
  // A class derived from a listed one also ends here and keeps only its message.
  return std::make_unique<Exception>(e.Message());
}

}  // namespace

TJtCancellationToken::~TJtCancellationToken() { event_.Set(); }

bool TJtCancellationToken::IsCancellationRequested() {
  std::lock_guard<std::mutex> g(lock_);
  // csCancelling counts as well, so a callback that tests the token during Cancel sees the
  // request.
  return state_ != csNone;
}

TJtCancellationToken::TState TJtCancellationToken::State() {
  std::lock_guard<std::mutex> g(lock_);
  return state_;
}

bool TJtCancellationToken::ThrowIfCancellationRequested() {
  if (IsCancellationRequested()) throw OperationCanceledException(kCanceled);
  return false;
}

void TJtCancellationToken::Register(TCallback code, void* data) {
  if (!code) return;
  bool runNow = false;
  {
    std::lock_guard<std::mutex> g(lock_);
    // Testing the state and adding the entry under one lock means a registration racing with
    // Cancel is either in the list Cancel takes or runs at once.
    if (state_ != csNone) {
      runNow = true;
    } else {
      for (const auto& r : callbacks_)
        if (r.Code == code && r.Data == data) return;
      callbacks_.push_back({code, data});
    }
  }
  // Called after lock_ is released, because the mutex is not recursive and the callback may use
  // this token.
  if (runNow) code(data);
}

void TJtCancellationToken::Unregister(TCallback code, void* data) {
  if (!code) return;
  // Once Cancel has taken the list, nothing is found here and the callback may still run, so its
  // data must outlive that Cancel.
  std::lock_guard<std::mutex> g(lock_);
  for (auto it = callbacks_.begin(); it != callbacks_.end(); ++it) {
    if (it->Code == code && it->Data == data) {
      callbacks_.erase(it);
      return;
    }
  }
}

void TJtCancellationToken::Cancel() {
  std::vector<Registration> taken;
  {
    std::lock_guard<std::mutex> g(lock_);
    if (state_ != csNone) return;
    // A waiter woken here needs lock_ to read the state, so it sees csCancelling although the
    // event is set first.
    event_.Set();
    state_ = csCancelling;
    taken.swap(callbacks_);
  }
  std::vector<std::unique_ptr<Exception>> errors;
  for (const auto& r : taken) {
    try {
      r.Code(r.Data);
    } catch (const Exception& e) {
      // The caught object ends with its handler, so a copy is kept and the remaining callbacks
      // still run.
      errors.push_back(CloneException(e));
    }
  }
  {
    std::lock_guard<std::mutex> g(lock_);
    state_ = csCancelled;
  }
  if (!errors.empty()) throw AggregateException(std::move(errors));
}

void TJtCancellationToken::Reset() {
  {
    std::lock_guard<std::mutex> g(lock_);
    state_ = csNone;
    callbacks_.clear();
  }
  event_.Reset();
}

bool TJtCancellationToken::WaitForCancellation(int32_t ms) {
  ThrowIfCancellationRequested();
  if (!event_.Wait(ms)) return false;
  if (IsCancellationRequested()) throw OperationCanceledException(kCanceled);
  // The event can be set without a request, for example between the two steps of Reset; the
  // leftover signal is cleared.
  event_.Reset();
  return false;
}

}  // namespace kw
