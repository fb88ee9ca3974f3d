// Exceptions of Direct mode and the routines that raise them.
#pragma once

#include <cstdint>
#include <string>

#include "base/KwErrors.h"

namespace kw {

// An Oracle error produced or reported in Direct mode; the message is the
// server-style text ("ORA-03113: ...\n").
class EDBError : public EKwError {
 public:
  EDBError(int32_t number, std::string message) : EKwError(number, std::move(message)) {}
};

// An Oracle Net protocol failure: "Net error " and the number.
class ENetError : public EKwError {
 public:
  explicit ENetError(int32_t number);
};

// A break marker was followed by an error message the caller must read.
class ENetMarkerError : public Exception {
 public:
  ENetMarkerError() = default;
};

namespace net_msg {
inline constexpr const char* sEndOfFile = "ORA-03113: end-of-file on communication channel\n";
inline constexpr const char* sNotConnected = "ORA-03114: not connected to ORACLE\n";
inline constexpr const char* sPacketWriterFailure = "ORA-12571: TNS:packet writer failure\n";
inline constexpr const char* sNoProtocolAdapter = "ORA-12538: TNS:no such protocol adapter\n";
inline constexpr const char* sUnknownSid =
    "ORA-12505: TNS:listener does not currently know of SID given in connect descriptor\n";
inline constexpr const char* sUnknownService =
    "ORA-12514: TNS:listener does not currently know of service requested in connect descriptor\n";
inline constexpr const char* sNoHandOff = "ORA-12518: TNS:listener could not hand off client connection\n";
inline constexpr const char* sNoListener = "ORA-12541: TNS:no listener\n";
inline constexpr const char* sRefusedWithError = "TNS:connection refused with error: ORA-%s\n";
inline constexpr const char* sRefused = "TNS:connection refused\n";
inline constexpr const char* sUnknownTns = "TNS:unknown error\n";
inline constexpr const char* sConnectionRefused = "Connection was refused\n";
inline constexpr const char* sInvalidRedirect = "Invalid redirect adress";
inline constexpr const char* sInvalidPort = "Invalid port: %s";
inline constexpr const char* sUnknownError = "Unknown error %d";
inline constexpr const char* sNetError = "Net error %d";
inline constexpr const char* sNotSupported = "Function is not supported";
inline constexpr const char* sCannotResolve =
    "ORA-12154: TNS:could not resolve the connect identifier specified";
inline constexpr const char* sChecksumMismatch = "ORA-12656: Cryptographic checksum mismatch\n";
inline constexpr const char* sUnknownCharset = "Unknown charset";
inline constexpr const char* sNullPassword = "ORA-01005: null password given; logon denied\n";
inline constexpr const char* sBadDhParameters = "Bad parameters from server";
inline constexpr const char* sDhOutOfSync = "DiffieHellman negotiation out of synch";
inline constexpr const char* sDhBadPublicValue = "DiffieHellman public value of the server is out of range";
inline constexpr const char* sInvalidVerifierType = "Invalid VerifierType";
inline constexpr const char* sInvalidConcatLength = "Invalid concat length";
inline constexpr const char* sSessionKeyUnreadable = "ORA-28041: Authentication protocol internal error\n";
inline constexpr const char* sServerProofWrong =
    "ORA-28041: Authentication protocol internal error (server proof mismatch)\n";
inline constexpr const char* sSSLOptionsMissing = "SSLOptions is not specified";
inline constexpr const char* sIOHandlerMissing = "IOHandler is not specified";
inline constexpr const char* sHttpOptionsMissing = "HttpOptions is not specified";
inline constexpr const char* sBadDescriptorValue = "Invalid character in connect descriptor value: %s";
}  // namespace net_msg

// A plain exception with the message.
[[noreturn]] void RaiseNetException(const std::string& message);
[[noreturn]] void RaiseDBError(int32_t number, const std::string& message);
[[noreturn]] void RaiseNetError(int32_t number);
// EDBError number, "Unknown error <number>": a protocol value out of range.
[[noreturn]] void RaiseUnknownError(int32_t number);
[[noreturn]] void RaiseNotSupported();

}  // namespace kw
