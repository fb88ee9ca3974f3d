// Thin routines over the system's socket calls, used by the socket and TCP
// byte streams.
#pragma once

#include <sys/socket.h>

#include <cstdint>
#include <memory>
#include <string>

#include "base/KwOptions.h"

namespace kw {

using TSocketHandle = int64_t;
constexpr TSocketHandle kInvalidSocket = -1;

// One resolved address: family, length and the socket address (port 0
// until the caller stores one).
struct TAddressEntry {
  int32_t Flags = 0;
  int32_t Family = 0;
  int32_t SocketType = SOCK_STREAM;
  int32_t Protocol = 6;
  socklen_t AddressLength = 0;
  sockaddr_storage Address{};
  sockaddr* Addr() { return reinterpret_cast<sockaddr*>(&Address); }
};

// Resolves host for the IP version: IPv6 first (literal, then lookup)
// unless IPv4 is asked for, then IPv4 (literal, then lookup). Only the
// first address of a lookup is used. Returns 0 with an entry, or -1; on
// failure errno holds the reason. Names under ".invalid" never resolve
// and cause no lookup.
int ResolveAddress(const std::string& host, TIPVersion ipVersion, std::unique_ptr<TAddressEntry>& entry);
// Dotted quad with exactly four decimal parts 0-255, in network order;
// -1 for anything else (255.255.255.255 too).
int64_t ParseIPv4Address(const std::string& text);
std::string IPv4AddressToText(const uint8_t bytes[4]);
TSocketHandle CreateStreamSocket(int family, int type, int protocol);
int SetKeepAlive(TSocketHandle s, bool on);
// Turns Nagle's algorithm off (TCP_NODELAY 1).
int RequestNoDelay(TSocketHandle s);
void ApplySendTimeout(TSocketHandle s, int32_t seconds);
void ApplyReceiveTimeout(TSocketHandle s, int32_t seconds);
void ApplySendBufferSize(TSocketHandle s, int32_t bytes);
void ApplyReceiveBufferSize(TSocketHandle s, int32_t bytes);
void ShutdownSocket(TSocketHandle s, int how);
void CloseSocketHandle(TSocketHandle s);
// Waits until s is readable (poll); ms < 0 waits without limit. Answers
// the ready flag; errorNumber is 0 or errno of a failed wait.
bool WaitReadable(TSocketHandle s, int32_t ms, int& errorNumber);
// The system's text for an error number.
std::string SystemErrorText(int errorNumber);

}  // namespace kw
