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

// A value from the server that the protocol does not allow ("Unknown error "
// and a number naming the check): the reply is malformed and the stream out
// of step.
class ENetProtocolError : public EDBError {
 public:
  explicit ENetProtocolError(int32_t number);
};

// An Oracle Net protocol failure: "Net error " and the number.
class ENetError : public EKwError {
 public:
  explicit ENetError(int32_t number);
};

// The user interrupted a wait for the server (see KwInterrupt.h).
class ENetInterrupted : public EDBError {
 public:
  using EDBError::EDBError;
};

// A break marker was followed by an error message the caller must read.
class ENetMarkerError : public Exception {
 public:
  ENetMarkerError() = default;
};

namespace net_msg {
inline constexpr const char* sRefusedWithError = "TNS:connection refused with error: ORA-%s\n";
inline constexpr const char* sRefused = "TNS:connection refused\n";
inline constexpr const char* sUnknownTns = "TNS:unknown error\n";
inline constexpr const char* sConnectionRefused = "Connection was refused\n";
inline constexpr const char* sInvalidRedirect = "Invalid redirect adress";
inline constexpr const char* sInvalidPort = "Invalid port: %s";
inline constexpr const char* sUnknownError = "Unknown error %d";
inline constexpr const char* sNetError = "Net error %d";
inline constexpr const char* sNotSupported = "Function is not supported";
inline constexpr const char* sUnknownCharset = "Unknown charset";
inline constexpr const char* sBadDhParameters = "Bad parameters from server";
inline constexpr const char* sDhOutOfSync = "DiffieHellman negotiation out of synch";
inline constexpr const char* sDhBadPublicValue = "DiffieHellman public value of the server is out of range";
inline constexpr const char* sInvalidVerifierType = "Invalid VerifierType";
inline constexpr const char* sInvalidConcatLength = "Invalid concat length";
inline constexpr const char* sSSLOptionsMissing = "SSLOptions is not specified";
inline constexpr const char* sIOHandlerMissing = "IOHandler is not specified";
inline constexpr const char* sHttpOptionsMissing = "HttpOptions is not specified";
inline constexpr const char* sBadDescriptorValue = "Invalid character in connect descriptor value: %s";
}  // namespace net_msg

// The Oracle errors Direct mode raises or reports itself, each with its
// number and its text in the server's form (one table, OraNetErrors.cpp).
// Some numbers have more than one text: the id names the text.
enum TNetOraError : int32_t {
  oraInconsistentTypes,    // 932
  oraNullPassword,         // 1005
  oraUserCancel,           // 1013
  oraBreakUnanswered,      // 1013, the connection closed
  oraNotAllBound,          // 1008
  oraFetchOutOfSequence,   // 1002
  oraIllegalVariable,      // 1036
  oraNoDataFound,          // 1403
  oraIntegerOverflow,      // 1455
  oraStrBindUnterminated,  // 1480
  oraInvalidNumber,        // 1722
  oraStringTooLong,        // 1877
  oraEndOfFile,            // 3113
  oraNotConnected,         // 3114
  oraMalformedReply,       // 3106, with what the reader met (%s)
  oraCannotResolve,        // 12154
  oraConnectTimeout,       // 12170
  oraUnknownSid,           // 12505
  oraUnknownService,       // 12514
  oraNoHandOff,            // 12518
  oraNoProtocolAdapter,    // 12538
  oraNoListener,           // 12541
  oraUnknownHost,          // 12545
  oraAdapterError,         // 12560
  oraRedirectLoop,         // 12564, with the redirects followed
  oraResendLoop,           // 12564, with the resends answered
  oraPacketWriterFailure,  // 12571
  oraBytesAfterReply,      // 12592, with the number of bytes
  oraTooManyRows,          // 12592, with the rows asked for
  oraBadPacket,            // 12592, with the Net error number
  oraAnoListEmpty,         // 12648
  oraAnoUnknownAlgorithm,  // 12649
  oraAnoNoCommonAlgorithm, // 12650
  oraAnoUnacceptable,      // 12651
  oraChecksumMismatch,     // 12656
  oraAnoNoAlgorithms,      // 12657
  oraAnoIncompatible,      // 12660
  oraAnoInternal,          // 12699, with the Net error number
  oraObjectMissing,        // 21700 (a dangling REF)
  oraInvalidLobLocator,    // 22275
  oraCompilationError,     // 24344
  oraTruncationOrNull,     // 24345
  oraSessionKeyUnreadable, // 28041
  oraServerProofWrong,     // 28041
  oraUnsupportedType,      // 3115
  oraTypeMissing,          // 4043, with the type's name (%s)
  oraErrorCount
};

struct TNetOraErrorText {
  int32_t Number;
  const char* Text;  // may hold one %d or %s (see the id's comment)
};
const TNetOraErrorText& NetOraError(TNetOraError id);
// The id of a number, for the texts that have one number only; false when
// the number is not in the table.
bool FindNetOraError(int32_t number, TNetOraError& id);
// The error's text, a %d placeholder filled with the argument.
std::string NetOraErrorText(TNetOraError id, int64_t argument = 0);
// The error's text, a %s placeholder filled with the argument.
std::string NetOraErrorText(TNetOraError id, const std::string& argument);
[[noreturn]] void RaiseOraError(TNetOraError id, int64_t argument = 0);
// ORA-03106 for a reply that could not be read, with the reader's reason.
[[noreturn]] void RaiseMalformedReply(const std::string& reason);

// A plain exception with the message.
[[noreturn]] void RaiseNetException(const std::string& message);
[[noreturn]] void RaiseDBError(int32_t number, const std::string& message);
[[noreturn]] void RaiseNetError(int32_t number);
// ENetProtocolError number, "Unknown error <number>": a protocol value out
// of range.
[[noreturn]] void RaiseUnknownError(int32_t number);
[[noreturn]] void RaiseNotSupported();

}  // namespace kw
