// TCP client stream: resolve, connect (on a connector thread when a
// connect time-out is set), socket options, the SOCKS4, SOCKS5 and HTTP
// CONNECT proxy handshakes, and bind mode.
#pragma once

#include <memory>
#include <string>

#include "base/KwOptions.h"
#include "base/KwVioSync.h"
#include "transport/KwVioSocket.h"

namespace kw {

struct TConnector;

class TKwVioTcp : public TKwVioSocket {
 public:
  TKwVioTcp();
  TKwVioTcp(const TProxyOptions* proxyOptions, const std::string& userAgent,
            const std::string& host, int32_t port, TIPVersion ipVersion);
  ~TKwVioTcp() override;

  bool CanRead() override;
  // Answers whether the connection is up; the reason of a failure is in
  // LastError / LastErrorCode. Does not raise for network failures.
  bool TryConnect() override;
  // TryConnect, raising on failure, then the proxy handshake.
  void Connect() override;
  void Close() override;
  int32_t ReadNoWait(uint8_t* buffer, int32_t offset, int32_t count) override;
  // Without a receive time-out of the caller's, the receive waits the
  // slice itself (the socket's receive time-out, set when the slice
  // changes): one system call where a readiness wait and a receive took two.
  int32_t ReadNoWaitWithin(uint8_t* buffer, int32_t offset, int32_t count, int32_t timeoutMs) override;
  int32_t WriteNoWait(const uint8_t* buffer, int32_t offset, int32_t count) override;
  int32_t Write(const uint8_t* buffer, int32_t offset, int32_t count) override;
  void CloseSocket() override;
  // Waits for the connector; a subclass may give a time-out message.
  virtual bool WaitForConnector(TConnector* connector, int32_t ms, std::string& message);

  bool TryBind();
  void Bind();

  const TProxyOptions& ProxyOptions() const { return proxyOptions_; }
  const std::string& UserAgent() const { return userAgent_; }

  // Addresses of the connection (raise "Socket not connected" without one).
  const sockaddr* GetRemoteAddress();
  const sockaddr* GetLocalAddress();
  static std::string AddressToText(const sockaddr* address);
  static int32_t AddressPort(const sockaddr* address);
  std::string GetLocalIP() { return AddressToText(GetLocalAddress()); }
  int32_t GetLocalPort() { return AddressPort(GetLocalAddress()); }
  std::string GetRemoteIP() { return AddressToText(GetRemoteAddress()); }
  int32_t GetRemotePort() { return AddressPort(GetRemoteAddress()); }

  // Server side: listen on the bound socket, accept a connection as a new
  // stream, socket options, and the server half of a SOCKS CONNECT.
  void Listen(int32_t backlog);
  std::unique_ptr<TKwVioTcp> Accept();
  static std::unique_ptr<TKwVioTcp> CreateAccepted(TSocketHandle socket, TIPVersion ipVersion, bool keepAlive);
  int32_t GetSocketOption(int level, int name);
  void SetSocketOption(int level, int name, int32_t value);
  void ShutdownHow(int how);
  // Reads a client's SOCKS4 or SOCKS5 CONNECT request (no authentication)
  // and takes its destination as Host and Port.
  void ReadSocksRequest();
  // Answers the request read before: granted or refused.
  void WriteSocksReply(bool granted);
  uint8_t ServerSocksVersion() const { return serverSocksVersion_; }

  // The connect step shared by the caller's thread and the connector.
  static bool CreateSocketAndConnect(const std::string& host, int32_t port, TIPVersion ipVersion,
                                     bool clientMode, const std::atomic<bool>& abortFlag,
                                     TSocketHandle& socket, std::unique_ptr<sockaddr_storage>& address,
                                     std::string& errorText, int32_t& errorCode);

 private:
  friend struct TConnector;
  void StopConnector();
  void FreeAddresses();
  void ApplyOptionsAfterConnect();
  void RaiseLastError();
  void WriteAll(const std::string& bytes);
  int32_t ReadAtLeast(uint8_t* buffer, int32_t offset, int32_t min, int32_t max);
  // Reads exactly count bytes of a proxy's reply of the given kind; a read
  // error raises it, an end of stream raises kProxyClosedDuringReply with
  // received + the bytes of this call as the count.
  void ReadProxyReply(uint8_t* buffer, int32_t offset, int32_t count, const char* kind, int32_t received = 0);
  [[noreturn]] void RaiseProxyClosed(const char* kind, int32_t received);
  void Socks4Handshake();
  void Socks5Handshake();
  void HttpConnectHandshake();
  std::string ReadHttpProxyReply();
  static void CheckHttpProxyStatus(const std::string& reply);

  std::string userAgent_;
  TProxyOptions proxyOptions_;
  std::shared_ptr<TConnector> connector_;
  vio_detail::ManualResetEvent connectorEvent_;
  std::unique_ptr<sockaddr_storage> localAddress_;
  std::unique_ptr<sockaddr_storage> remoteAddress_;
  bool clientMode_ = true;
  uint8_t serverSocksVersion_ = 0;
};

}  // namespace kw
