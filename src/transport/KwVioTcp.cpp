/*
 * Opens, uses and closes TCP streams, as a client, through a proxy or as a listening server.
 * Connect runs TryConnect, which picks the target and either connects on the calling thread or
 * hands the work to a TConnector thread and waits for its event; a proxy handshake then follows
 * over the same stream. Reads and writes block on the handle, return 0 on failure and leave the
 * reason in the last error, which the handshakes turn into exceptions. Delivery by a connector
 * takes its lock before socketLock_, and StopConnector keeps the same order.
 */
#include "transport/KwVioTcp.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <climits>
#include <cstring>
#include <thread>

#include "base/KwFormat.h"
#include "transport/KwBasicAuth.h"
#include "transport/KwTransportMessages.h"

namespace kw {

// A pending connect with a time-out, run on its own thread. The stream
// and the thread share it; whoever holds the socket last closes it.
struct TConnector {
  std::mutex lock;  // guards owner
  // Non-null while a stream still waits for the result. Delivery and StopConnector both clear it,
  // and whichever comes first decides who gets the socket.
  TKwVioTcp* owner = nullptr;
  // Separate from the stream's aborted_, because a detached thread may outlive the stream.
  std::atomic<bool> abort{false};
  std::string host;
  int32_t port = 0;
  TIPVersion ipVersion = ivIPv4;
  bool clientMode = true;
  TSocketHandle socket = kInvalidSocket;
  std::thread thread;

  // Resolves and connects without holding a lock, so StopConnector can step in at any time during
  // the network calls; only the handover at the end is locked.
  void Execute() {
    std::unique_ptr<sockaddr_storage> address;
    std::string text;
    int32_t code = 0;
    try {
      TKwVioTcp::CreateSocketAndConnect(host, port, ipVersion, clientMode, abort, socket, address,
                                        text, code);
    } catch (const std::exception& e) {
      // An exception must not leave the thread function, as that would end the process; its text
      // is delivered like a connect error instead.
      text = e.what();
    }
    // Held until the event is set, which keeps the owner alive during the delivery: its destructor
    // goes through StopConnector, which needs this same lock.
    std::lock_guard<std::mutex> l(lock);
    if (owner) {
      std::lock_guard<std::recursive_mutex> g(owner->socketLock_);
      owner->handle_.store(socket);
      owner->remoteAddress_ = std::move(address);
      owner->SetLastError(text, code);
      // Set last, so the woken thread finds the handle, the address and the error text in place.
      owner->connectorEvent_.Set();
      // Tells StopConnector that the result was delivered, so it joins this thread instead of
      // detaching it.
      owner = nullptr;
    } else {
      CloseSocketHandle(socket);
    }
    socket = kInvalidSocket;
  }
};

namespace {

// Limits one poll, and so roughly the delay before an abort request is noticed while connecting.
constexpr int kAbortPollSliceMs = 50;

std::string ErrorText(const char* format, const std::string& host, int err) {
  return Format(format, {host, SystemErrorText(err), err, err});
}

// Connects a blocking socket in slices so that an abort request is seen
// within a fraction of a second.
bool ConnectAbortable(int s, const sockaddr* address, socklen_t length,
                      const std::atomic<bool>& abortFlag, int& err) {
  // The connect must be non-blocking to be polled in slices. The saved flags are put back at the
  // end because reads and writes on this socket rely on blocking calls.
  int flags = fcntl(s, F_GETFL, 0);
  fcntl(s, F_SETFL, flags | O_NONBLOCK);
  bool ok = false;
  err = 0;
  if (::connect(s, address, length) == 0) {
    ok = true;
  } else if (errno != EINPROGRESS) {
    err = errno;
  } else {
    for (;;) {
      // Leaves err at 0, which sets an abort apart from a failed connect: the caller then reports
      // the abort text instead of a system error.
      if (abortFlag.load()) break;
      pollfd p{s, POLLOUT, 0};
      int rc = ::poll(&p, 1, kAbortPollSliceMs);
      if (rc < 0) {
        if (errno == EINTR) continue;
        err = errno;
        break;
      }
      if (rc == 0) continue;
      // Poll reports the socket as ready after a refused connect as well, so SO_ERROR has to tell
      // success from failure.
      int soError = 0;
      socklen_t len = sizeof soError;
      getsockopt(s, SOL_SOCKET, SO_ERROR, &soError, &len);
      if (soError == 0)
        ok = true;
      else
        err = soError;
      break;
    }
  }
  fcntl(s, F_SETFL, flags);
  return ok;
}

// Compares as unsigned char, since with a signed one bytes from 0x80 up would be negative and
// count as control characters. A UTF-8 name passes, while a tab, CR, LF, space or DEL is found.
bool HasControlOrSpace(const std::string& s) {
  for (unsigned char c : s)
    if (c <= 0x20 || c == 0x7F) return true;
  return false;
}

// Trims spaces and control characters at both ends and drops any inside,
// so the text cannot start a header line of its own.
std::string CleanHeaderValue(const std::string& s) {
  size_t b = 0, e = s.size();
  while (b < e && static_cast<unsigned char>(s[b]) <= 0x20) ++b;
  while (e > b && static_cast<unsigned char>(s[e - 1]) <= 0x20) --e;
  std::string out;
  // Inner spaces stay and inner control characters go: "My", CR, LF, "App 1" comes out as "MyApp
  // 1".
  for (size_t i = b; i < e; ++i) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    if (c >= 0x20 && c != 0x7F) out.push_back(static_cast<char>(c));
  }
  return out;
}

}  // namespace

TKwVioTcp::TKwVioTcp() = default;

TKwVioTcp::TKwVioTcp(const TProxyOptions* proxyOptions, const std::string& userAgent,
                     const std::string& host, int32_t port, TIPVersion ipVersion)
    : TKwVioSocket(host, port, ipVersion), userAgent_(userAgent) {
  if (proxyOptions) proxyOptions_.Assign(*proxyOptions);
}

TKwVioTcp::~TKwVioTcp() {
  // Must come first, because a running connector holds a raw pointer to this object and would
  // otherwise deliver into it after its end.
  StopConnector();
  CloseForDestroy();
  CloseSocket();
}

// Waits with a time-out of 0, so it answers at once; a closed stream throws instead of returning
// false.
bool TKwVioTcp::CanRead() {
  if (handle_.load() == kInvalidSocket) throw SocketException(msg::kSocketNotConnected);
  return WaitForData(0);
}

void TKwVioTcp::FreeAddresses() {
  std::lock_guard<std::recursive_mutex> g(socketLock_);
  localAddress_.reset();
  remoteAddress_.reset();
}

void TKwVioTcp::CloseSocket() {
  TKwVioSocket::CloseSocket();
  FreeAddresses();
}

// Ends a connector in one of two ways: a thread still connecting is told to abort and detached,
// one that has delivered is joined. Without a connector it does nothing.
void TKwVioTcp::StopConnector() {
  std::shared_ptr<TConnector> c;
  {
    std::lock_guard<std::recursive_mutex> g(socketLock_);
    // Taken out under the lock, so of two threads stopping at once only one gets the connector and
    // deals with its thread.
    c = std::move(connector_);
    connector_.reset();
  }
  if (!c) return;
  bool detached = false;
  {
    std::lock_guard<std::mutex> l(c->lock);
    if (c->owner) {
      // Still connecting: let it go; it closes its own socket and ends.
      c->abort.store(true);
      c->owner = nullptr;
      detached = true;
      // Same order as in Execute, connector lock before socketLock_; the reverse in one of them
      // could deadlock the two threads.
      std::lock_guard<std::recursive_mutex> g(socketLock_);
      SetLastError(msg::kSocketAborted, 0);
    }
  }
  // Wakes a TryConnect waiting on another thread, which then finds the abort text and reports
  // failure.
  connectorEvent_.Set();
  if (detached)
    c->thread.detach();
  else if (c->thread.joinable())
    c->thread.join();
}

// True when the event was set, by a delivery or by StopConnector; false when the time ran out. The
// message stays empty, so TryConnect writes its own time-out text.
bool TKwVioTcp::WaitForConnector(TConnector*, int32_t ms, std::string& message) {
  message.clear();
  return connectorEvent_.Wait(ms);
}

// Resolves the host, creates a socket if none was passed in, and connects it or, outside client
// mode, binds it. On success the socket stays open and address holds a copy of the address used.
// On failure the socket is closed and set to kInvalidSocket, so the caller has nothing to release.
// An abort gives the abort text and leaves errorCode as it was passed.
bool TKwVioTcp::CreateSocketAndConnect(const std::string& host, int32_t port, TIPVersion ipVersion,
                                       bool clientMode, const std::atomic<bool>& abortFlag,
                                       TSocketHandle& socket,
                                       std::unique_ptr<sockaddr_storage>& address,
                                       std::string& errorText, int32_t& errorCode) {
  std::unique_ptr<TAddressEntry> entry;
  if (ResolveAddress(host, ipVersion, entry) != 0) {
    int err = errno;
    errorCode = err;
    errorText = Format(msg::kUnknownHost, {host, err, err});
    CloseSocketHandle(socket);
    socket = kInvalidSocket;
    return false;
  }
  // The name lookup does not see the flag, so an abort that arrived meanwhile is honoured before a
  // socket is made.
  if (abortFlag.load()) {
    errorText = msg::kSocketAborted;
    CloseSocketHandle(socket);
    socket = kInvalidSocket;
    return false;
  }
  if (socket == kInvalidSocket) {
    socket = CreateStreamSocket(entry->Family, SOCK_STREAM, IPPROTO_TCP);
    if (socket == kInvalidSocket) {
      int err = errno;
      errorCode = err;
      errorText = Format(msg::kCannotCreateSocket, {SystemErrorText(err), err, err});
      return false;
    }
    SetKeepAlive(socket, true);
  }
  bool ok = false;
  if (!abortFlag.load()) {
    // The port goes into the resolved address in network byte order: 443 is 0x01BB and is stored
    // as the bytes 01 BB.
    uint16_t netPort = htons(static_cast<uint16_t>(port));
    if (entry->Family == AF_INET6)
      reinterpret_cast<sockaddr_in6*>(&entry->Address)->sin6_port = netPort;
    else
      reinterpret_cast<sockaddr_in*>(&entry->Address)->sin_port = netPort;
    int s = static_cast<int>(socket);
    int err = 0;
    if (clientMode) {
      ok = ConnectAbortable(s, entry->Addr(), entry->AddressLength, abortFlag, err);
      if (!ok && err != 0) errorText = ErrorText(msg::kCannotConnect, host, err);
    } else {
      // Lets a restarted server bind its port while old connections on it are still in TIME_WAIT.
      int one = 1;
      setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
      ok = ::bind(s, entry->Addr(), entry->AddressLength) == 0;
      if (!ok) {
        err = errno;
        errorText = ErrorText(msg::kCannotBind, host, err);
      }
    }
    if (!ok) errorCode = err;
  }
  // The flag is checked once more because an abort may arrive just after the connect succeeded;
  // the socket is then closed below.
  if (ok && !abortFlag.load()) {
    address = std::make_unique<sockaddr_storage>();
    std::memcpy(address.get(), &entry->Address, entry->AddressLength);
    return true;
  }
  if (errorText.empty()) errorText = msg::kSocketAborted;
  CloseSocketHandle(socket);
  socket = kInvalidSocket;
  return false;
}

// Settings made before there was a descriptor reach the socket here. A send time-out of 0 and
// buffer sizes of 8192 are not applied, which leaves the system's own values, while the receive
// time-out is applied in every case.
void TKwVioTcp::ApplyOptionsAfterConnect() {
  TSocketHandle h = handle_.load();
  if (clientMode_) RequestNoDelay(h);
  if (sendTimeout_ != 0) ApplySendTimeout(h, sendTimeout_);
  ApplyReceiveTimeout(h, receiveTimeout_);
  if (sendBuffer_ != kDefaultBufferSize) ApplySendBufferSize(h, sendBuffer_);
  if (receiveBuffer_ != kDefaultBufferSize) ApplyReceiveBufferSize(h, receiveBuffer_);
}

// Makes the connection or, when clientMode_ is false, the bound socket, and returns false with the
// reason in the last error. What an earlier attempt left is cleared first: its connector, the
// abort flag, the addresses and the error.
bool TKwVioTcp::TryConnect() {
  TKwVio::TryConnect();
  StopConnector();
  aborted_.store(false);
  FreeAddresses();
  SetLastError("", 0);
  if (host_.empty()) host_ = "localhost";
  std::string targetHost = host_;
  int32_t targetPort = port_;
  // With a proxy the TCP connection goes to the proxy, while host_ and port_ keep the final target
  // for the handshake.
  if (!clientMode_) {
    targetHost = bindAddress_;
  } else if (!proxyOptions_.Hostname.empty()) {
    targetHost = proxyOptions_.Hostname;
    targetPort = proxyOptions_.Port;
  }

  bool result = false;
  // Without a time-out the work runs on this thread with aborted_ as its flag, so CloseSocket from
  // another thread ends the connect at the next poll slice.
  if (connectionTimeout_ <= 0) {
    TSocketHandle s = handle_.load();
    std::unique_ptr<sockaddr_storage> address;
    std::string text;
    int32_t code = 0;
    result = CreateSocketAndConnect(targetHost, targetPort, ipVersion_, clientMode_, aborted_, s,
                                    address, text, code);
    {
      // CloseSocket sets aborted_ under this lock. Testing it and storing the handle in one locked
      // step means a close is either seen here or finds the new handle.
      std::lock_guard<std::recursive_mutex> g(socketLock_);
      if (aborted_.load() && result) {  // closed from another thread meanwhile
        CloseSocketHandle(s);
        s = kInvalidSocket;
        result = false;
        if (text.empty()) text = msg::kSocketAborted;
      }
      handle_.store(s);
      remoteAddress_ = std::move(address);
    }
    SetLastError(text, code);
  } else {
    // Reset before the thread starts; later it could wipe out the signal of a fast connect.
    connectorEvent_.Reset();
    auto c = std::make_shared<TConnector>();
    c->owner = this;
    c->host = targetHost;
    c->port = targetPort;
    c->ipVersion = ipVersion_;
    c->clientMode = clientMode_;
    {
      std::lock_guard<std::recursive_mutex> g(socketLock_);
      // The connector takes over an existing handle, so CloseSocket cannot close it while the
      // thread is using it.
      c->socket = handle_.exchange(kInvalidSocket);
      connector_ = c;
    }
    // The lambda holds its own shared_ptr, so a detached connector can outlive the stream. After a
    // success the finished thread stays in connector_ until the next StopConnector joins it.
    c->thread = std::thread([c] { c->Execute(); });
    // Computed in 64 bits: 30 seconds gives 30000, but from 2147484 seconds up the product no
    // longer fits an int32_t and is capped.
    int64_t wait = static_cast<int64_t>(connectionTimeout_) * 1000;
    if (wait > INT32_MAX) wait = INT32_MAX;
    std::string message;
    if (WaitForConnector(c.get(), static_cast<int32_t>(wait), message)) {
      // The event alone is no proof of success, as StopConnector sets it too.
      result = LastError().empty() && handle_.load() != kInvalidSocket;
    } else {
      // Let the connector go now, so it cannot deliver into this stream
      // after the time-out was reported.
      StopConnector();
      aborted_.store(true);
      // Written after StopConnector, which may have put its own abort text in the last error.
      SetLastError(message.empty() ? Format(msg::kConnectTimedOut, {targetHost}) : message, 0);
      result = false;
    }
  }
  if (result) {
    try {
      ApplyOptionsAfterConnect();
    } catch (...) {
      CloseSocket();
      throw;
    }
  } else {
    // Saved and written back around the close, so the caller still reads why the connect failed.
    std::string text = LastError();
    int32_t code = LastErrorCode();
    CloseSocket();
    SetLastError(text, code);
  }
  return result;
}

void TKwVioTcp::RaiseLastError() { throw SocketException(LastError(), LastErrorCode()); }

// Connects and, when a proxy is set, finishes its handshake before returning, so the caller's
// first byte already belongs to the target. A failed handshake closes the socket, since the stream
// then stands somewhere inside the proxy dialogue.
void TKwVioTcp::Connect() {
  clientMode_ = true;
  if (!TryConnect()) {
    std::string error = LastError();
    throw SocketException(error.empty() ? std::string(msg::kUnknownSocketError) : error, LastErrorCode());
  }
  if (proxyOptions_.Hostname.empty()) return;
  try {
    switch (proxyOptions_.SocksVersion) {
      case svSocks4: Socks4Handshake(); break;
      case svSocks5: Socks5Handshake(); break;
      default: HttpConnectHandshake(); break;
    }
  } catch (...) {
    CloseSocket();
    throw;
  }
}

// A pending connect is stopped before the base class closes, so its thread cannot deliver a handle
// afterwards.
void TKwVioTcp::Close() {
  StopConnector();
  TKwVio::Close();
}

namespace {
// After a signal broke a blocked receive: waits until the socket is
// readable within what is left before the deadline (none: without limit).
// False when the time ran out.
bool ReadableAfterSignal(TSocketHandle h, const std::chrono::steady_clock::time_point* deadline) {
  // Without a deadline the receive is simply repeated and blocks again by itself.
  if (deadline == nullptr) return true;
  for (;;) {
    // Worked out again on each pass, so repeated signals cannot stretch the total wait.
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(*deadline - std::chrono::steady_clock::now()).count();
    if (left <= 0) return false;
    pollfd p{static_cast<int>(h), POLLIN, 0};
    const int rc = ::poll(&p, 1, left > INT_MAX ? INT_MAX : static_cast<int>(left));
    if (rc > 0) return true;
    if (rc == 0) return false;
    if (errno != EINTR) return true;  // the receive reports it
  }
}
}  // namespace

// The receive time-out (SO_RCVTIMEO) ends a blocked receive with EAGAIN:
// that is the time-out, reported at once. A signal does not end the wait;
// it goes on for what is left of the time-out.
int32_t TKwVioTcp::ReadNoWait(uint8_t* buffer, int32_t offset, int32_t count) {
  TSocketHandle h = handle_.load();
  if (h == kInvalidSocket) throw SocketException(msg::kSocketNotConnected);
  SetLastError("", 0);
  if (waitSliceMs_.load() != 0) {
    // A sliced wait left its time-out on the socket: this receive blocks
    // as the caller's own time-out says.
    waitSliceMs_.store(0);
    ApplyReceiveTimeout(h, GetReceiveTimeout());
  }
  const int32_t timeout = GetReceiveTimeout();
  // Fixed before the first receive, so time already spent counts: with 30 seconds, a signal after
  // 10 leaves 20 for the poll.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeout > 0 ? timeout : 0);
  for (;;) {
    ssize_t r = ::recv(static_cast<int>(h), buffer + offset, static_cast<size_t>(count), 0);
    // For a non-zero count, 0 with an empty last error means the peer ended the stream; a failure
    // also returns 0 but sets the error.
    if (r >= 0) return static_cast<int32_t>(r);
    int err = errno;
    if (err == EINTR && ReadableAfterSignal(h, timeout > 0 ? &deadline : nullptr)) continue;
    if (err == EINTR) err = EAGAIN;  // the time-out ran out between signals
    SetLastError(Format(msg::kReadError, {SystemErrorText(err), err, err}), err);
    return 0;
  }
}

// Waits about timeoutMs at most and returns -1 when nothing has arrived yet, keeping 0 for end of
// stream or an error. This path serves streams without a receive time-out of their own; the others
// use the base class version.
int32_t TKwVioTcp::ReadNoWaitWithin(uint8_t* buffer, int32_t offset, int32_t count, int32_t timeoutMs) {
  if (GetReceiveTimeout() > 0) return TKwVio::ReadNoWaitWithin(buffer, offset, count, timeoutMs);
  TSocketHandle h = handle_.load();
  if (h == kInvalidSocket) throw SocketException(msg::kSocketNotConnected);
  SetLastError("", 0);
  int flags = 0;
  if (timeoutMs <= 0) {
    flags = MSG_DONTWAIT;  // a time-out of 0 on the socket would wait for ever
  } else if (waitSliceMs_.load() != timeoutMs) {
    // The slice stays on the socket and is remembered, so a loop with the same value sets it only
    // once. 1500 ms becomes 1 second and 500000 microseconds.
    timeval tv{timeoutMs / 1000, (timeoutMs % 1000) * 1000};
    if (setsockopt(static_cast<int>(h), SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv) != 0)
      return TKwVio::ReadNoWaitWithin(buffer, offset, count, timeoutMs);
    waitSliceMs_.store(timeoutMs);
  }
  const ssize_t r = ::recv(static_cast<int>(h), buffer + offset, static_cast<size_t>(count), flags);
  if (r >= 0) return static_cast<int32_t>(r);
  const int err = errno;
  // The slice ran out, or a signal ended it: the caller looks at what the
  // signal asked for and waits again.
  if (err == EAGAIN || err == EWOULDBLOCK || err == EINTR) return -1;
  SetLastError(Format(msg::kReadError, {SystemErrorText(err), err, err}), err);
  return 0;
}

int32_t TKwVioTcp::WriteNoWait(const uint8_t* buffer, int32_t offset, int32_t count) {
  TSocketHandle h = handle_.load();
  if (h == kInvalidSocket) throw SocketException(msg::kSocketNotConnected);
  SetLastError("", 0);
  // MSG_NOSIGNAL turns a write to a closed peer into an error instead of a SIGPIPE, which by
  // default ends the process. Fewer than count bytes may be taken, so the result must be looked
  // at.
  ssize_t r = ::send(static_cast<int>(h), buffer + offset, static_cast<size_t>(count), MSG_NOSIGNAL);
  if (r < 0) {
    int err = errno;
    SetLastError(Format(msg::kWriteError, {SystemErrorText(err), err, err}), err);
    return 0;
  }
  return static_cast<int32_t>(r);
}

// Reports a missing socket by returning 0 with an error text, where WriteNoWait throws.
int32_t TKwVioTcp::Write(const uint8_t* buffer, int32_t offset, int32_t count) {
  if (handle_.load() == kInvalidSocket) {
    SetLastError(msg::kWriteInvalidSocket, 0);
    return 0;
  }
  return TKwVio::Write(buffer, offset, count);
}

// Binds by way of TryConnect with clientMode_ off, so time-out and abort handling are shared. The
// flag is restored on the exception path too, or a later TryConnect would bind instead of connect.
bool TKwVioTcp::TryBind() {
  if (handle_.load() != kInvalidSocket) throw SocketException(msg::kSocketError);
  if (bindAddress_.empty()) bindAddress_ = ipVersion_ == ivIPv4 ? "0.0.0.0" : "::";
  clientMode_ = false;
  bool result;
  try {
    result = TryConnect();
  } catch (...) {
    clientMode_ = true;
    throw;
  }
  clientMode_ = true;
  return result;
}

void TKwVioTcp::Bind() {
  if (!TryBind()) {
    std::string error = LastError();
    throw SocketException(error.empty() ? std::string(msg::kUnknownSocketError) : error, LastErrorCode());
  }
}

// ------------------------------------------------------------- addresses

const sockaddr* TKwVioTcp::GetRemoteAddress() {
  // The pointer refers to a block this stream owns and is valid only until a close or a new
  // connect frees it. After a bind it gives the bound address, which TryConnect stores in the same
  // field.
  std::lock_guard<std::recursive_mutex> g(socketLock_);
  if (!remoteAddress_) throw SocketException(msg::kSocketNotConnected);
  return reinterpret_cast<const sockaddr*>(remoteAddress_.get());
}

const sockaddr* TKwVioTcp::GetLocalAddress() {
  std::lock_guard<std::recursive_mutex> g(socketLock_);
  // Asked from the system on first use and kept until FreeAddresses. The remote address must
  // exist, since its family gives the length. After a bind to port 0 this yields the port the
  // system chose.
  if (!localAddress_ && remoteAddress_) {
    auto block = std::make_unique<sockaddr_storage>();
    socklen_t len = remoteAddress_->ss_family == AF_INET6 ? sizeof(sockaddr_in6) : sizeof(sockaddr_in);
    if (getsockname(static_cast<int>(handle_.load()), reinterpret_cast<sockaddr*>(block.get()), &len) != 0) {
      int err = errno;
      throw SocketException(Format(msg::kSocketErrorCode, {err, err}), err);
    }
    localAddress_ = std::move(block);
  }
  if (!localAddress_) throw SocketException(msg::kSocketNotConnected);
  return reinterpret_cast<const sockaddr*>(localAddress_.get());
}

std::string TKwVioTcp::AddressToText(const sockaddr* address) {
  if (address->sa_family == AF_INET) {
    const auto* a = reinterpret_cast<const sockaddr_in*>(address);
    return IPv4AddressToText(reinterpret_cast<const uint8_t*>(&a->sin_addr));
  }
  if (address->sa_family == AF_INET6) {
    const auto* a = reinterpret_cast<const sockaddr_in6*>(address);
    const uint8_t* b = a->sin6_addr.s6_addr;
    std::string out;
    static const char* const hex = "0123456789ABCDEF";
    // Writes all eight groups with four digits each and no shortening: ::1 ends in ":0000:0001"
    // after six more groups of zeros.
    for (int i = 0; i < 16; i += 2) {
      if (i) out.push_back(':');
      out.push_back(hex[b[i] >> 4]);
      out.push_back(hex[b[i] & 15]);
      out.push_back(hex[b[i + 1] >> 4]);
      out.push_back(hex[b[i + 1] & 15]);
    }
    return out;
  }
  throw SocketException(msg::kUnknownSocketError);
}

int32_t TKwVioTcp::AddressPort(const sockaddr* address) {
  if (address->sa_family == AF_INET)
    return ntohs(reinterpret_cast<const sockaddr_in*>(address)->sin_port);
  if (address->sa_family == AF_INET6)
    return ntohs(reinterpret_cast<const sockaddr_in6*>(address)->sin6_port);
  throw SocketException(msg::kUnknownSocketError);
}

// ----------------------------------------------------------- server side

void TKwVioTcp::Listen(int32_t backlog) {
  int s = static_cast<int>(handle_.load());
  linger l{1, 5};
  setsockopt(s, SOL_SOCKET, SO_LINGER, &l, sizeof l);
  if (::listen(s, backlog) != 0) {
    int err = errno;
    SetLastError(Format(msg::kListenError, {SystemErrorText(err), err, err}), err);
    RaiseLastError();
  }
}

std::unique_ptr<TKwVioTcp> TKwVioTcp::CreateAccepted(TSocketHandle socket, TIPVersion ipVersion, bool keepAlive) {
  auto s = std::make_unique<TKwVioTcp>(nullptr, "", "", 0, ipVersion);
  // Runs the base class step only, because the override would open a connection of its own.
  s->TKwVio::TryConnect();
  s->handle_.store(socket);
  SetKeepAlive(socket, keepAlive);
  sockaddr_storage peer{};
  socklen_t len = sizeof peer;
  // If the peer's address cannot be read, the stream is still returned, with an empty host and
  // port 0, and GetRemoteAddress throws on it.
  if (getpeername(static_cast<int>(socket), reinterpret_cast<sockaddr*>(&peer), &len) == 0) {
    s->remoteAddress_ = std::make_unique<sockaddr_storage>(peer);
    s->host_ = AddressToText(reinterpret_cast<sockaddr*>(&peer));
    s->port_ = AddressPort(reinterpret_cast<sockaddr*>(&peer));
  }
  s->ApplyOptionsAfterConnect();
  return s;
}

std::unique_ptr<TKwVioTcp> TKwVioTcp::Accept() {
  int fd;
  do {
    // SOCK_CLOEXEC keeps the new descriptor out of programs started later by exec; a wait broken
    // by a signal is begun again.
    fd = ::accept4(static_cast<int>(handle_.load()), nullptr, nullptr, SOCK_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    int err = errno;
    SetLastError(Format(msg::kAcceptError, {SystemErrorText(err), err, err}), err);
    RaiseLastError();
  }
  // The accepted stream takes over the listener's keep-alive setting.
  int keepAlive = 0;
  socklen_t len = sizeof keepAlive;
  getsockopt(static_cast<int>(handle_.load()), SOL_SOCKET, SO_KEEPALIVE, &keepAlive, &len);
  return CreateAccepted(fd, ipVersion_, keepAlive != 0);
}

int32_t TKwVioTcp::GetSocketOption(int level, int name) {
  int32_t value = 0;
  socklen_t len = sizeof value;
  if (getsockopt(static_cast<int>(handle_.load()), level, name, &value, &len) != 0) {
    int err = errno;
    SetLastError(Format(msg::kGetOptionError, {SystemErrorText(err), err, err}), err);
    RaiseLastError();
  }
  return value;
}

void TKwVioTcp::SetSocketOption(int level, int name, int32_t value) {
  setsockopt(static_cast<int>(handle_.load()), level, name, &value, sizeof value);
}

void TKwVioTcp::ShutdownHow(int how) { ShutdownSocket(handle_.load(), how); }

// Reads a SOCKS client's request and stores its target in host_ and port_, without connecting to
// it. The client's final answer is sent separately by WriteSocksReply.
void TKwVioTcp::ReadSocksRequest() {
  // The longest piece read at once is a 255-byte name with two port bytes, 257 in all.
  uint8_t b[262];
  auto need = [this](uint8_t* buffer, int32_t offset, int32_t count) {
    if (ReadAtLeast(buffer, offset, count, count) == count) return;
    if (!LastError().empty()) RaiseLastError();
    throw SocketException(msg::kClientClosedDuringRequest, ECONNRESET);
  };
  need(b, 0, 1);
  // Kept because b is reused for later parts and WriteSocksReply must answer in the same version.
  serverSocksVersion_ = b[0];
  if (b[0] == 4) {
    need(b, 1, 7);
    if (b[1] != 1) throw SocketException(msg::kUnsupportedSocksCommand);
    // High byte first: 01 BB gives 1 * 256 + 187 = 443.
    port_ = (b[2] << 8) | b[3];
    host_ = IPv4AddressToText(b + 4);
    // The user id up to its zero byte.
    for (int i = 0; i < 256; ++i) {
      // Read one byte at a time, so nothing after the zero byte is taken from the client's data.
      // The limit leaves room for 255 characters before it.
      uint8_t c;
      need(&c, 0, 1);
      if (c == 0) return;
    }
    throw SocketException(msg::kSocksResponseTooLarge);
  }
  if (b[0] != 5) throw SocketException(msg::kUnknownSocksVersion);
  need(b, 0, 1);
  int methods = b[0];
  need(b, 0, methods);
  bool none = false;
  // Only method 0, no authentication, is accepted; a client that offers no method at all is
  // refused as well.
  for (int i = 0; i < methods; ++i) none = none || b[i] == 0;
  if (!none) {
    WriteAll(std::string("\x05\xFF", 2));
    throw SocketException(msg::kUnsupportedSocksAuth);
  }
  // The length is given because the second byte is zero and would otherwise end the string.
  WriteAll(std::string("\x05\x00", 2));
  need(b, 0, 4);
  if (b[1] != 1) throw SocketException(msg::kUnsupportedSocksCommand);
  // Type 1 is IPv4, 3 a name led by its length and 4 IPv6. Two port bytes follow each, hence the
  // reads of 6, n + 2 and 18.
  switch (b[3]) {
    case 1:
      need(b, 0, 6);
      host_ = IPv4AddressToText(b);
      port_ = (b[4] << 8) | b[5];
      break;
    case 3: {
      need(b, 0, 1);
      int n = b[0];
      need(b, 0, n + 2);
      host_.assign(reinterpret_cast<char*>(b), static_cast<size_t>(n));
      port_ = (b[n] << 8) | b[n + 1];
      break;
    }
    case 4: {
      need(b, 0, 18);
      sockaddr_in6 a{};
      a.sin6_family = AF_INET6;
      std::memcpy(&a.sin6_addr, b, 16);
      host_ = AddressToText(reinterpret_cast<sockaddr*>(&a));
      port_ = (b[16] << 8) | b[17];
      break;
    }
    default:
      throw SocketException(std::string(msg::kUnknownSocksAddressType) + " [" + std::to_string(b[3]) + "]");
  }
}

// Needs ReadSocksRequest first, which sets the version. A version 4 reply takes 8 bytes and a
// version 5 reply 10, with zeros for the address and port.
void TKwVioTcp::WriteSocksReply(bool granted) {
  if (serverSocksVersion_ == 4)
    WriteAll(std::string(granted ? "\x00\x5A" : "\x00\x5B", 2) + std::string(6, '\0'));
  else if (serverSocksVersion_ == 5)
    WriteAll(std::string(granted ? "\x05\x00\x00\x01" : "\x05\x01\x00\x01", 4) + std::string(6, '\0'));
  else
    throw SocketException(msg::kUnknownSocksVersion);
}

// ------------------------------------------------------- proxy handshakes

void TKwVioTcp::WriteAll(const std::string& bytes) {
  int32_t n = Write(reinterpret_cast<const uint8_t*>(bytes.data()), 0, static_cast<int32_t>(bytes.size()));
  if (n != static_cast<int32_t>(bytes.size())) RaiseLastError();
}

// Repeats reads until min bytes are in, without asking for more than max in total. A result below
// min means the stream ended or failed, and the last error tells which.
int32_t TKwVioTcp::ReadAtLeast(uint8_t* buffer, int32_t offset, int32_t min, int32_t max) {
  int32_t total = 0;
  while (total < min) {
    int32_t n = ReadNoWait(buffer, offset + total, max - total);
    if (n <= 0) break;
    total += n;
  }
  return total;
}

void TKwVioTcp::RaiseProxyClosed(const char* kind, int32_t received) {
  // A read that failed has its own reason; an orderly end of stream has none.
  if (!LastError().empty()) RaiseLastError();
  throw SocketException(Format(msg::kProxyClosedDuringReply, {kind, received}), ECONNRESET);
}

// The received argument counts bytes of the same reply read earlier, so the error text gives the
// total.
void TKwVioTcp::ReadProxyReply(uint8_t* buffer, int32_t offset, int32_t count, const char* kind,
                               int32_t received) {
  int32_t got = ReadAtLeast(buffer, offset, count, count);
  if (got < count) RaiseProxyClosed(kind, received + got);
}

// This request carries an IPv4 address only, so a name is resolved on this side of the proxy,
// whatever ResolveDNS says.
void TKwVioTcp::Socks4Handshake() {
  uint8_t address[4];
  int64_t v4 = ParseIPv4Address(host_);
  if (v4 != -1) {
    uint32_t a = static_cast<uint32_t>(v4);
    std::memcpy(address, &a, 4);
  } else {
    std::unique_ptr<TAddressEntry> entry;
    if (ResolveAddress(host_, ivIPv4, entry) != 0) {
      int err = errno;
      SetLastError(Format(msg::kUnknownHost, {host_, err, err}), err);
      RaiseLastError();
    }
    std::memcpy(address, &reinterpret_cast<sockaddr_in*>(&entry->Address)->sin_addr, 4);
  }
  std::string req;
  // Version 4 and command 1 (connect), then the port with its high byte first, the address, and
  // the user name closed by a zero byte.
  req.push_back(4);
  req.push_back(1);
  req.push_back(static_cast<char>((port_ >> 8) & 0xFF));
  req.push_back(static_cast<char>(port_ & 0xFF));
  req.append(reinterpret_cast<char*>(address), 4);
  req.append(proxyOptions_.Username);
  req.push_back('\0');
  WriteAll(req);
  uint8_t reply[8];
  ReadProxyReply(reply, 0, 8, "SOCKS4");
  if (reply[1] != 0x5A) throw SocketException(msg::kSocksAccessDenied);
}

void TKwVioTcp::Socks5Handshake() {
  const std::string& user = proxyOptions_.Username;
  const std::string& password = proxyOptions_.Password;
  // Each length goes out in one byte, so 256 would be sent as 0.
  if (user.size() > 255) throw SocketException(Format(msg::kSocksFieldTooLong, {"Username"}));
  if (password.size() > 255) throw SocketException(Format(msg::kSocksFieldTooLong, {"Password"}));
  // The bytes are the version, the number of methods and the methods: 0 for no authentication, 2
  // for user name and password.
  if (user.empty())
    WriteAll(std::string("\x05\x01\x00", 3));
  else
    WriteAll(std::string("\x05\x02\x00\x02", 4));
  uint8_t reply[1024];
  ReadProxyReply(reply, 0, 2, "SOCKS5 method selection");
  if (reply[0] != 5 || reply[1] == 0xFF) throw SocketException(msg::kSocksAccessDenied);
  // User name and password only when offered (a user name is set).
  if (reply[1] == 2 && !user.empty()) {
    std::string sub;
    sub.push_back(1);
    sub.push_back(static_cast<char>(user.size()));
    sub.append(user);
    sub.push_back(static_cast<char>(password.size()));
    sub.append(password);
    WriteAll(sub);
    ReadProxyReply(reply, 0, 2, "SOCKS5 authentication");
    if (reply[1] != 0) throw SocketException(msg::kSocksAccessDenied);
  } else if (reply[1] != 0) {
    // A method we did not offer.
    throw SocketException(msg::kSocksAccessDenied);
  }

  std::string req("\x05\x01\x00", 3);
  int64_t v4 = ParseIPv4Address(host_);
  // A literal IPv4 address is sent as it is; a name is resolved here when ResolveDNS is set and
  // otherwise left to the proxy.
  if (v4 != -1) {
    uint32_t a = static_cast<uint32_t>(v4);
    req.push_back(1);
    req.append(reinterpret_cast<char*>(&a), 4);
  } else if (proxyOptions_.ResolveDNS) {
    std::unique_ptr<TAddressEntry> entry;
    if (ResolveAddress(host_, ipVersion_, entry) != 0) {
      int err = errno;
      SetLastError(Format(msg::kUnknownHost, {host_, err, err}), err);
      RaiseLastError();
    }
    if (entry->Family == AF_INET6) {
      req.push_back(4);
      req.append(reinterpret_cast<char*>(&reinterpret_cast<sockaddr_in6*>(&entry->Address)->sin6_addr), 16);
    } else {
      req.push_back(1);
      req.append(reinterpret_cast<char*>(&reinterpret_cast<sockaddr_in*>(&entry->Address)->sin_addr), 4);
    }
  } else {
    if (host_.size() > 255) throw SocketException(Format(msg::kSocksFieldTooLong, {"Host"}));
    req.push_back(3);
    req.push_back(static_cast<char>(host_.size()));
    req.append(host_);
  }
  req.push_back(static_cast<char>((port_ >> 8) & 0xFF));
  req.push_back(static_cast<char>(port_ & 0xFF));
  WriteAll(req);

  // Read the fixed part and the first address byte, then exactly the rest,
  // so no byte of the tunnelled stream is taken.
  int32_t got = ReadAtLeast(reply, 0, 5, 5);
  // Checked before the length, because a refusing proxy may close after a short reply and its code
  // says more than a closed connection.
  if (got >= 2 && reply[1] != 0)
    throw SocketException(std::string(msg::kSocksAccessDenied) + " [" + std::to_string(reply[1]) + "]");
  if (got < 5) RaiseProxyClosed("SOCKS5 connect", got);
  int32_t expected;
  // Whole length by address type: 4 fixed bytes, the address and 2 port bytes. IPv4 gives 4 + 4 +
  // 2 = 10 and IPv6 4 + 16 + 2 = 22; a name adds its length byte, so 9 characters give 16.
  switch (reply[3]) {
    case 1: expected = 10; break;
    case 3: expected = reply[4] + 7; break;
    case 4: expected = 22; break;
    default:
      throw SocketException(std::string(msg::kUnknownSocksAddressType) + " [" + std::to_string(reply[3]) + "]");
  }
  ReadProxyReply(reply, got, expected - got, "SOCKS5 connect", got);
}

void TKwVioTcp::HttpConnectHandshake() {
  // The host goes straight into the request line, where a space or line break would change the
  // request.
  if (host_.empty() || HasControlOrSpace(host_))
    throw SocketException(Format(msg::kInvalidProxyTarget, {host_}));
  std::string agent = CleanHeaderValue(userAgent_);
  // Starts with CR LF instead of ending with it, so an empty agent leaves no blank line that would
  // end the header early.
  std::string agentPart = agent.empty() ? std::string() : "\r\nUser-Agent: " + agent;
  std::string request;
  if (proxyOptions_.Username.empty()) {
    request = Format("CONNECT %s:%d HTTP/1.0%s\r\n\r\n", {host_, port_, agentPart});
  } else {
    request = Format("CONNECT %s:%d HTTP/1.1%s\r\nProxy-Authorization: Basic %s\r\n\r\n",
                     {host_, port_, agentPart, BasicCredentials(proxyOptions_.Username, proxyOptions_.Password)});
  }
  WriteAll(request);
  CheckHttpProxyStatus(ReadHttpProxyReply());
}

// Returns the reply's header without its closing CR LF CR LF. It must not read past that mark,
// since the bytes after it belong to the tunnelled stream and cannot be put back.
std::string TKwVioTcp::ReadHttpProxyReply() {
  uint8_t buf[1024];
  int32_t total = 0;
  int matched = 0;  // bytes of CR LF CR LF matched so far
  static const uint8_t kEnd[4] = {'\r', '\n', '\r', '\n'};
  // The shortest status line with its end mark has 9 + 3 + 4 = 16 bytes: version and space, three
  // digits, CR LF CR LF.
  int32_t want = 16;
  for (;;) {
    // Later reads ask for 4 bytes at most, so this test keeps them inside the buffer.
    if (total + 4 >= 1024) throw SocketException(msg::kHttpResponseTooLarge);
    int32_t n = ReadNoWait(buf, total, want);
    if (n <= 0) RaiseProxyClosed("HTTP CONNECT", total);
    for (int32_t i = total; i < total + n; ++i) {
      // The match carries over from one read to the next, and a CR that breaks it may start a new
      // one.
      if (buf[i] == kEnd[matched])
        ++matched;
      else
        matched = buf[i] == '\r' ? 1 : 0;
      if (matched == 4) {
        return std::string(reinterpret_cast<char*>(buf), static_cast<size_t>(i - 3));
      }
    }
    total += n;
    // At least this many bytes are missing from the end mark, so the read cannot pass it: after CR
    // LF, 2 are asked for.
    want = 4 - matched;
  }
}

void TKwVioTcp::CheckHttpProxyStatus(const std::string& reply) {
  std::string version = reply.substr(0, 9);
  if (version != "HTTP/1.1 " && version != "HTTP/1.0 ")
    throw SocketException(std::string(msg::kUnknownHttpVersion) + version);
  // The status code stands at characters 9 to 11 and only 200 passes. The error text takes the
  // reply from the code on, header lines included.
  if (reply.size() < 12 || reply.compare(9, 3, "200") != 0)
    throw SocketException(std::string(msg::kHttpError) + (reply.size() > 9 ? reply.substr(9) : std::string()));
}

}  // namespace kw
