// TLS provider behind the I/O-handler interface, built on OpenSSL. A
// connection starts as plain TCP (through a SOCKS or HTTP proxy when the
// proxy options name one); SetIsSecure(true) runs the TLS handshake on it.
// The server's certificate chain and host name are verified unless an
// option explicitly switches a check off:
//   CA                                   CA file (else the provider's CAFile,
//                                        else the system's store)
//   Cert / Key                           client certificate and key files
//   Cipher                               OpenSSL cipher list (TLS 1.2)
//   TrustServerCertificate               no chain or name check at all
//   IgnoreServerCertificateValidity      certificate dates are not checked
//   IgnoreServerCertificateConstraints   the host name is not checked
//   IgnoreServerCertificateInsecurity    weak keys and digests accepted
//   ServerHostName                       the name to check (else the host)
//   ServerCertDN (MatchServerCertDN or DirectTransport)
//                                        the subject must equal this DN
#pragma once

#include <string>

#include "base/KwIOHandler.h"

namespace kw {

class TKwTlsIOHandler : public TKwIOHandler {
 public:
  explicit TKwTlsIOHandler(void* owner = nullptr) : TKwIOHandler(owner) {}

  // Seconds allowed for the TCP connect and for the handshake (0: none).
  int32_t ConnectionTimeout = 0;
  // CA file for connections whose options name none (HTTPS tunnels).
  std::string CAFile;

  void SetIsSecure(TKwIOHandle& handle, bool value) override;
  bool GetIsSecure(TKwIOHandle& handle) override;
  std::unique_ptr<TKwIOHandle> Connect(const std::string& host, int32_t port,
                                       const THttpOptions* httpOptions,
                                       const TProxyOptions* proxyOptions,
                                       const TSSLOptions* sslOptions,
                                       const TSSHOptions* sshOptions,
                                       TIPVersion ipVersion) override;
  void Disconnect(TKwIOHandle& handle) override;
  int32_t ReadNoWait(TKwIOHandle& handle, uint8_t* buffer, int32_t offset, int32_t count) override;
  int32_t Write(TKwIOHandle& handle, const uint8_t* buffer, int32_t offset, int32_t count) override;
  bool WaitForData(TKwIOHandle& handle, int32_t timeoutMs) override;
  int32_t GetTimeout(TKwIOHandle& handle) override;
  void SetTimeout(TKwIOHandle& handle, int32_t value) override;
};

}  // namespace kw
