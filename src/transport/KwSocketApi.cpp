/*
 * Turns host names into socket addresses and wraps the system's socket, option, poll and close
 * calls behind one handle type with one invalid value. ResolveAddress drives the first part: it
 * tries the host as a literal and falls back to LookupFirst, which leaves the reason for a failure
 * in errno. The remaining routines work on a handle the caller owns and share no state.
 * WaitReadable hands its error number back through a parameter, so its caller need not read errno.
 */
#include "transport/KwSocketApi.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace kw {

namespace {

// Folds ASCII letters by hand, so the locale plays no part, and drops trailing dots.
// "Foo.INVALID." becomes "foo.invalid" and matches; "xinvalid" does not, because the dot belongs
// to the eight characters compared.
bool IsReservedInvalidName(const std::string& host) {
  // RFC 6761: "invalid" and names under it never resolve.
  std::string h;
  h.reserve(host.size());
  for (char c : host) h.push_back(static_cast<char>((c >= 'A' && c <= 'Z') ? c + 32 : c));
  while (!h.empty() && h.back() == '.') h.pop_back();
  return h == "invalid" || (h.size() > 8 && h.compare(h.size() - 8, 8, ".invalid") == 0);
}

// First address of a lookup for one family; false when there is none.
bool LookupFirst(const std::string& host, int family, sockaddr_storage& out) {
  if (host.empty() || IsReservedInvalidName(host)) {
    errno = EHOSTUNREACH;
    return false;
  }
  addrinfo hints{};
  hints.ai_family = family;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_protocol = IPPROTO_TCP;
  addrinfo* res = nullptr;
  int rc = getaddrinfo(host.c_str(), nullptr, &hints, &res);
  if (rc != 0 || !res) {
    // getaddrinfo reports through its return code and leaves a reason in errno only for
    // EAI_SYSTEM. Other codes become EHOSTUNREACH, so the caller never reads a stale errno.
    if (rc != EAI_SYSTEM || errno == 0) errno = EHOSTUNREACH;
    if (res) freeaddrinfo(res);
    return false;
  }
  // The address must be copied out before freeaddrinfo releases the list that holds it.
  std::memcpy(&out, res->ai_addr, res->ai_addrlen);
  freeaddrinfo(res);
  return true;
}

}  // namespace

int64_t ParseIPv4Address(const std::string& text) {
  uint8_t bytes[4];
  size_t pos = 0;
  for (int part = 0; part < 4; ++part) {
    // The last part runs to the end of the text, so the "4.5" left over from "1.2.3.4.5" fails the
    // digit test below.
    size_t end = part < 3 ? text.find('.', pos) : text.size();
    if (end == std::string::npos || end == pos || end - pos > 3) return -1;
    int value = 0;
    for (size_t i = pos; i < end; ++i) {
      if (text[i] < '0' || text[i] > '9') return -1;
      value = value * 10 + (text[i] - '0');
    }
    if (value > 255) return -1;
    bytes[part] = static_cast<uint8_t>(value);
    pos = end + 1;
  }
  uint32_t addr;
  std::memcpy(&addr, bytes, 4);
  if (addr == 0xFFFFFFFFu) return -1;
  return static_cast<int64_t>(addr);
}

std::string IPv4AddressToText(const uint8_t bytes[4]) {
  return std::to_string(bytes[0]) + "." + std::to_string(bytes[1]) + "." + std::to_string(bytes[2]) +
         "." + std::to_string(bytes[3]);
}

int ResolveAddress(const std::string& host, TIPVersion ipVersion, std::unique_ptr<TAddressEntry>& entry) {
  // Cleared first, so that a failed call leaves no entry from an earlier one.
  entry.reset();
  if (ipVersion != ivIPv4) {
    in6_addr a6{};
    bool ok = inet_pton(AF_INET6, host.c_str(), &a6) == 1 && !IN6_IS_ADDR_UNSPECIFIED(&a6);
    if (!ok) {
      sockaddr_storage ss{};
      if (LookupFirst(host, AF_INET6, ss)) {
        a6 = reinterpret_cast<sockaddr_in6*>(&ss)->sin6_addr;
        ok = true;
      }
    }
    if (ok) {
      auto e = std::make_unique<TAddressEntry>();
      e->Family = AF_INET6;
      e->AddressLength = sizeof(sockaddr_in6);
      auto* sa = reinterpret_cast<sockaddr_in6*>(&e->Address);
      sa->sin6_family = AF_INET6;
      sa->sin6_addr = a6;
      entry = std::move(e);
      return 0;
    }
    // Only a strict IPv6 request stops here; other settings go on to IPv4.
    if (ipVersion == ivIPv6) return -1;
  }
  int64_t v4 = ParseIPv4Address(host);
  in_addr a4{};
  if (v4 != -1) {
    a4.s_addr = static_cast<uint32_t>(v4);
  } else {
    sockaddr_storage ss{};
    if (!LookupFirst(host, AF_INET, ss)) return -1;
    a4 = reinterpret_cast<sockaddr_in*>(&ss)->sin_addr;
  }
  auto e = std::make_unique<TAddressEntry>();
  e->Family = AF_INET;
  e->AddressLength = sizeof(sockaddr_in);
  auto* sa = reinterpret_cast<sockaddr_in*>(&e->Address);
  sa->sin_family = AF_INET;
  sa->sin_addr = a4;
  entry = std::move(e);
  return 0;
}

TSocketHandle CreateStreamSocket(int family, int type, int protocol) {
  // SOCK_CLOEXEC keeps the descriptor from being inherited by a program started with exec.
  int s = ::socket(family, type | SOCK_CLOEXEC, protocol);
  return s < 0 ? kInvalidSocket : s;
}

int SetKeepAlive(TSocketHandle s, bool on) {
  int v = on ? 1 : 0;
  return setsockopt(static_cast<int>(s), SOL_SOCKET, SO_KEEPALIVE, &v, sizeof v) == 0 ? 0 : -1;
}

int RequestNoDelay(TSocketHandle s) {
  int v = 1;
  return setsockopt(static_cast<int>(s), IPPROTO_TCP, TCP_NODELAY, &v, sizeof v) == 0 ? 0 : -1;
}

void ApplySendTimeout(TSocketHandle s, int32_t seconds) {
  // Zero or less leaves the present send time-out as it is, whereas ApplyReceiveTimeout writes 0
  // in that case and so turns its time-out off.
  if (s == kInvalidSocket || seconds <= 0) return;
  timeval tv{seconds, 0};
  setsockopt(static_cast<int>(s), SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
}

void ApplyReceiveTimeout(TSocketHandle s, int32_t seconds) {
  if (s == kInvalidSocket) return;
  timeval tv{seconds > 0 ? seconds : 0, 0};
  setsockopt(static_cast<int>(s), SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
}

void ApplySendBufferSize(TSocketHandle s, int32_t bytes) {
  if (s == kInvalidSocket || bytes <= 0) return;
  setsockopt(static_cast<int>(s), SOL_SOCKET, SO_SNDBUF, &bytes, sizeof bytes);
}

void ApplyReceiveBufferSize(TSocketHandle s, int32_t bytes) {
  if (s == kInvalidSocket) return;
  setsockopt(static_cast<int>(s), SOL_SOCKET, SO_RCVBUF, &bytes, sizeof bytes);
}

void ShutdownSocket(TSocketHandle s, int how) {
  if (s != kInvalidSocket) ::shutdown(static_cast<int>(s), how);
}

void CloseSocketHandle(TSocketHandle s) {
  if (s != kInvalidSocket) ::close(static_cast<int>(s));
}

bool WaitReadable(TSocketHandle s, int32_t ms, int& errorNumber) {
  pollfd p{static_cast<int>(s), POLLIN, 0};
  int rc;
  // Only an unlimited wait is restarted after a signal; restarting a bounded one would grant it
  // the full time again.
  do {
    rc = ::poll(&p, 1, ms < 0 ? -1 : ms);
  } while (rc < 0 && errno == EINTR && ms < 0);
  if (rc > 0) {
    // poll counts a handle that is not open as a result, not as a failure, so it has to be turned
    // into an error here.
    if (p.revents & POLLNVAL) {
      errorNumber = EBADF;
      return false;
    }
    errorNumber = 0;
    // A hang-up or error also means a read will not block.
    return (p.revents & (POLLIN | POLLHUP | POLLERR)) != 0;
  }
  // A signal ends a bounded wait early, with nothing to read yet: the
  // caller looks at what the signal asked for and waits again.
  if (rc == 0 || errno == EINTR) {
    errorNumber = 0;
    return false;
  }
  errorNumber = errno;
  return false;
}

std::string SystemErrorText(int errorNumber) {
  char buf[256];
  // The returned pointer is used, not buf, because the GNU strerror_r may return a fixed string
  // and leave buf untouched.
  return std::string(strerror_r(errorNumber, buf, sizeof buf));
}

}  // namespace kw
