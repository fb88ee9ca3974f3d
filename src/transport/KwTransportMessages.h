// Message texts of the network transport.
#pragma once

namespace kw::msg {

inline constexpr const char* kCannotChangeHost = "Cannot change host for the active connection";
inline constexpr const char* kCannotChangePort = "Cannot change port for the active connection";
// TKwVioHttp::SetIPVersion both stores this text as the last error and throws it.
inline constexpr const char* kCannotChangeIPVersion = "Cannot change TCP/IP version for the active connection";
inline constexpr const char* kSocketNotConnected = "Socket not connected";
// Takes the system's text, then the same error number twice, for decimal and hexadecimal: 104
// prints as 104($68). The "$" is a literal mark for hexadecimal. Other texts with this ending
// expect the number twice as well, so a changed placeholder means changing the arguments at each
// use.
inline constexpr const char* kDataWaitError =
    "Error on data waiting from the connection:\r\n%s.\r\nSocket Error Code: %d($%X)";
inline constexpr const char* kUnknownSocketError = "Unknown socket error";
// The host comes first and the number follows twice; unlike the texts around it, this one has no
// place for the system's text.
inline constexpr const char* kUnknownHost = "Unknown host '%s'.\r\nSocket Error Code: %d($%X)";
inline constexpr const char* kCannotCreateSocket =
    "Cannot create TCP/IP socket:\r\n%s.\r\nSocket Error Code: %d($%X)";
inline constexpr const char* kSocketAborted = "Socket was aborted";
// Four arguments: the address, the system's text and the number twice.
inline constexpr const char* kCannotBind = "Cannot bind to address '%s':\r\n%s.\r\nSocket Error Code: %d($%X)";
inline constexpr const char* kCannotConnect =
    "Cannot connect to server on host '%s':\r\n%s.\r\nSocket Error Code: %d($%X)";
// Takes the host alone, with no error number.
inline constexpr const char* kConnectTimedOut = "Cannot connect to server on host '%s': Connection timed out";
inline constexpr const char* kReadError =
    "Error on data reading from the connection:\r\n%s.\r\nSocket Error Code: %d($%X)";
inline constexpr const char* kWriteError =
    "Error on data writing to the connection:\r\n%s.\r\nSocket Error Code: %d($%X)";
inline constexpr const char* kWriteInvalidSocket = "Error on data writing to the connection: Invalid socket";
// Takes only the number, twice: 111 prints as 111($6F).
inline constexpr const char* kSocketErrorCode = "Socket error.\r\nSocket Error Code = %d($%X)";
inline constexpr const char* kSocketError = "Socket error";
inline constexpr const char* kHttpResponseTooLarge = "HTTP response is too large";
// Has no placeholder and ends in a colon and a space, so the detail is joined on behind it, not
// formatted in. kHttpError is built the same way.
inline constexpr const char* kUnknownHttpVersion = "Unknown HTTP version: ";
inline constexpr const char* kHttpError = "HTTP error: ";
inline constexpr const char* kSocksAccessDenied = "Socks access denided";
inline constexpr const char* kSocksResponseTooLarge = "Socks response is too large";
inline constexpr const char* kUnknownSocksAddressType = "Unknown Socks address type";
inline constexpr const char* kListenError =
    "Error on listening for incoming connection:\r\n%s.\r\nSocket Error Code: %d($%X)";
inline constexpr const char* kAcceptError =
    "Error on accepting of incoming connection attempt:\r\n%s.\r\nSocket Error Code: %d($%X)";
inline constexpr const char* kGetOptionError =
    "Error on retrieving socket options:\r\n%s.\r\nSocket Error Code: %d($%X)";
inline constexpr const char* kUnknownSocksVersion = "Unknown Socks version";
inline constexpr const char* kUnsupportedSocksAuth = "Unsupported Socks auth type";
inline constexpr const char* kUnsupportedSocksCommand = "Unsupported Socks command type";
// Refusals of values the proxy protocols cannot carry.
inline constexpr const char* kSocksFieldTooLong = "Socks field is too long: %s";
// The quotes keep an empty or blank host name visible in the message.
inline constexpr const char* kInvalidProxyTarget = "Invalid host name for the proxy: '%s'";
// A proxy that ends the connection before its reply is complete (error code
// ECONNRESET); the reply kind and the bytes received so far.
inline constexpr const char* kProxyClosedDuringReply =
    "The proxy closed the connection during its %s reply, after %d bytes";
inline constexpr const char* kClientClosedDuringRequest = "The client closed the connection during its SOCKS request";

}  // namespace kw::msg
