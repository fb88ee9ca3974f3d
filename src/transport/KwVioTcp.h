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
};

}  // namespace kw
