/*
 * Runs a byte stream over a connection supplied by an outside provider. TKwVioHandler keeps the
 * host, port and its own copies of the options, and Connect passes them to the provider, which
 * returns a handle. Later reads, writes, waits and timeouts are forwarded with that handle. Until
 * a handle exists, reads and writes return 0 and the timeout is only stored. Base operations that
 * a provider has to supply raise an assertion error when they are reached.
 */
#include "base/KwIOHandler.h"

#include <algorithm>

#include "base/KwErrors.h"
#include "base/KwFormat.h"

namespace kw {

namespace {

// The line is a parameter so that the error names the operation that was called, not this helper.
[[noreturn]] void NotOverridden(int line) {
  throw EAssertionFailed("Not overriden in an inherited class", "KwVio", line);
}

const char* const kIOError = "Input/Output error";

}  // namespace

// ------------------------------------------------------------ TKwIOHandler

void TKwIOHandler::SetIsSecure(TKwIOHandle&, bool) {}
bool TKwIOHandler::GetIsSecure(TKwIOHandle&) { return false; }
void TKwIOHandler::Disconnect(TKwIOHandle&) { NotOverridden(__LINE__); }
int32_t TKwIOHandler::ReadNoWait(TKwIOHandle&, uint8_t*, int32_t, int32_t) { NotOverridden(__LINE__); }
int32_t TKwIOHandler::Write(TKwIOHandle&, const uint8_t*, int32_t, int32_t) { NotOverridden(__LINE__); }
bool TKwIOHandler::WaitForData(TKwIOHandle&, int32_t) { NotOverridden(__LINE__); }
int32_t TKwIOHandler::GetTimeout(TKwIOHandle&) { NotOverridden(__LINE__); }
void TKwIOHandler::SetTimeout(TKwIOHandle&, int32_t) { NotOverridden(__LINE__); }

// Removes one entry per call, so a client added twice must be removed twice. An unknown client is
// ignored.
void TKwIOHandler::RemoveClient(void* client) {
  auto it = std::find(clients_.begin(), clients_.end(), client);
  if (it != clients_.end()) clients_.erase(it);
}

// ----------------------------------------------------------- TKwVioHandler

TKwVioHandler::TKwVioHandler(const std::string& host, int32_t port, TKwIOHandler* ioHandler,
                             const THttpOptions* httpOptions, const TProxyOptions* proxyOptions,
                             const TSSLOptions* sslOptions, const TSSHOptions* sshOptions,
                             TIPVersion ipVersion)
    : ioHandler_(ioHandler), host_(host), port_(port), ipVersion_(ipVersion) {
  // Only the pointer is kept and the provider is not owned: it must outlive this stream, whose
  // destructor still calls it.
  KW_ASSERT(ioHandler != nullptr, "KwVio");
  if (httpOptions) httpOptions_.Assign(*httpOptions);
  if (proxyOptions) proxyOptions_.Assign(*proxyOptions);
  if (sslOptions) sslOptions_.Assign(*sslOptions);
  if (sshOptions) sshOptions_.Assign(*sshOptions);
}

TKwVioHandler::~TKwVioHandler() {
  // Disconnect may throw, and an exception leaving a destructor would end the process, so it is
  // swallowed.
  try {
    Close();
  } catch (...) {
  }
  // Frees the handle while the option members still exist. Left to member destruction it would go
  // after them, though the provider was given their addresses.
  handle_.reset();
}

int32_t TKwVioHandler::GetTimeout() {
  return handle_ ? ioHandler_->GetTimeout(*handle_) : timeout_;
}

// With a handle the value goes to the provider alone. timeout_ keeps what was set before
// connecting, and a later Connect applies that value.
void TKwVioHandler::SetTimeout(int32_t value) {
  if (handle_)
    ioHandler_->SetTimeout(*handle_, value);
  else
    timeout_ = value;
}

void TKwVioHandler::Connect() {
  TryConnect();
  // The old handle goes before the new one is requested, so two never coexist. If the provider
  // throws, the stream is left without a handle.
  handle_.reset();
  handle_ = ioHandler_->Connect(host_, port_, &httpOptions_, &proxyOptions_, &sslOptions_,
                                &sshOptions_, ipVersion_);
  // A stored timeout of 0 means none was chosen, and the provider's own setting stays.
  if (handle_ && timeout_ > 0) ioHandler_->SetTimeout(*handle_, timeout_);
}

void TKwVioHandler::Close() {
  // The handle is not reset, so later calls still reach the provider, and a second Close
  // disconnects again.
  if (handle_) ioHandler_->Disconnect(*handle_);
}

int32_t TKwVioHandler::ReadNoWait(uint8_t* buffer, int32_t offset, int32_t count) {
  return handle_ ? ioHandler_->ReadNoWait(*handle_, buffer, offset, count) : 0;
}

int32_t TKwVioHandler::WriteNoWait(const uint8_t* buffer, int32_t offset, int32_t count) {
  return handle_ ? ioHandler_->Write(*handle_, buffer, offset, count) : 0;
}

int32_t TKwVioHandler::Read(uint8_t* buffer, int32_t offset, int32_t count) {
  return handle_ ? TKwVio::Read(buffer, offset, count) : 0;
}

int32_t TKwVioHandler::Write(const uint8_t* buffer, int32_t offset, int32_t count) {
  // One provider call, with its count returned as it is; nothing here repeats a partial write.
  return WriteNoWait(buffer, offset, count);
}

bool TKwVioHandler::WaitForData(int32_t timeoutMs) {
  return handle_ ? ioHandler_->WaitForData(*handle_, timeoutMs) : false;
}

void TKwVioHandler::BeginReceive(uint8_t*, int32_t, int32_t, void** asyncResult,
                                 TKwAsyncCallback) {
  // Cleared before the throw, so the caller is not left with an unset pointer. Asynchronous
  // receiving always fails in this class.
  if (asyncResult) *asyncResult = nullptr;
  throw Exception(kIOError);
}

int32_t TKwVioHandler::EndReceive(void*) { throw Exception(kIOError); }

void TKwVioHandler::SetIsSecure(bool value) {
  // Without a handle the request is dropped, not remembered for the next Connect, so it has to
  // follow Connect.
  if (handle_) ioHandler_->SetIsSecure(*handle_, value);
}

bool TKwVioHandler::GetIsSecure() { return handle_ ? ioHandler_->GetIsSecure(*handle_) : false; }

}  // namespace kw
