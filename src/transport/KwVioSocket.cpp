/*
 * Holds the settings and the descriptor of one socket stream. Address settings may change only
 * while there is no descriptor, because they are read when connecting; time-outs and buffer sizes
 * are stored and handed to the current handle at once. CloseSocket gives up the descriptor, and
 * the other methods read it atomically, so a close from another thread shows up as kInvalidSocket.
 */
#include "transport/KwVioSocket.h"

#include <sys/socket.h>

#include "base/KwFormat.h"
#include "transport/KwTransportMessages.h"

namespace kw {

TKwVioSocket::TKwVioSocket() = default;

TKwVioSocket::TKwVioSocket(const std::string& host, int32_t port, TIPVersion ipVersion)
    : host_(host), port_(port), ipVersion_(ipVersion) {}

TKwVioSocket::~TKwVioSocket() {
  CloseForDestroy();
  CloseSocket();
}

void TKwVioSocket::RefuseChange(const char* message) {
  SetLastError(message, 0);
  throw SocketException(message);
}

void TKwVioSocket::SetBindAddress(const std::string& value) {
  if (GetConnected()) RefuseChange(msg::kCannotChangeHost);
  bindAddress_ = value;
}

void TKwVioSocket::SetHost(const std::string& value) {
  if (GetConnected()) RefuseChange(msg::kCannotChangeHost);
  host_ = value;
}

void TKwVioSocket::SetPort(int32_t value) {
  if (GetConnected()) RefuseChange(msg::kCannotChangePort);
  port_ = value;
}

void TKwVioSocket::SetIPVersion(TIPVersion value) {
  if (GetConnected()) RefuseChange(msg::kCannotChangeIPVersion);
  ipVersion_ = value;
}

void TKwVioSocket::SetSendBuffer(int32_t bytes) {
  if (bytes == sendBuffer_) return;
  sendBuffer_ = bytes;
  ApplySendBufferSize(handle_.load(), bytes);
}

void TKwVioSocket::SetReceiveBuffer(int32_t bytes) {
  if (bytes == receiveBuffer_) return;
  receiveBuffer_ = bytes;
  ApplyReceiveBufferSize(handle_.load(), bytes);
}

void TKwVioSocket::SetSendTimeout(int32_t value) {
  if (value == sendTimeout_) return;
  sendTimeout_ = value;
  ApplySendTimeout(handle_.load(), value);
}

void TKwVioSocket::SetReceiveTimeout(int32_t value) {
  // An equal value is skipped only when no sliced wait has changed the socket's own time-out: with
  // a slice of 200 ms in place, setting 30 again must still restore 30 seconds.
  if (value == receiveTimeout_ && waitSliceMs_.load() == 0) return;
  receiveTimeout_ = value;
  waitSliceMs_.store(0);
  ApplyReceiveTimeout(handle_.load(), value);
}

void TKwVioSocket::Shutdown() { ShutdownSocket(handle_.load(), SHUT_RDWR); }

bool TKwVioSocket::WaitForData(int32_t timeoutMs) {
  TSocketHandle h = handle_.load();
  if (h == kInvalidSocket) throw SocketException(msg::kSocketNotConnected);
  SetLastError("", 0);
  int err = 0;
  bool ready = WaitReadable(h, timeoutMs, err);
  if (err != 0) {
    SetLastError("", err);
    if (handle_.load() == kInvalidSocket) return false;  // closed by another thread
    std::string text = Format(msg::kDataWaitError, {SystemErrorText(err), err, err});
    SetLastError(text, err);
    throw SocketException(text, err);
  }
  return ready;
}

void TKwVioSocket::CloseSocket() {
  std::lock_guard<std::recursive_mutex> g(socketLock_);
  aborted_.store(true);
  // The exchange hands the descriptor to one caller only, so a second close cannot hit the same
  // number after the system has given it to another file.
  TSocketHandle h = handle_.exchange(kInvalidSocket);
  CloseSocketHandle(h);
  waitSliceMs_.store(0);  // a new socket starts with no slice
}

}  // namespace kw
