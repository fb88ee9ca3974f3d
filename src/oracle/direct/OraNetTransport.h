// The byte stream under a Direct-mode TNS session: plain TCP, TLS or SSH
// through an outside provider, or the HTTP tunnel.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "base/KwIOHandler.h"
#include "base/KwOptions.h"
#include "base/KwVio.h"

namespace kw {

class TNetTransport {
 public:
  TNetTransport() = default;
  TNetTransport(const TNetTransport&) = delete;
  TNetTransport& operator=(const TNetTransport&) = delete;
  virtual ~TNetTransport();

  // Creates and connects the stream; on failure holds no stream and raises.
  virtual void Connect(TIPVersion ipVersion, const std::string& host, int32_t port, int32_t connectTimeout,
                       int32_t bufferSize) = 0;
  virtual void Renegotiate() {}
  // Frees the stream (which closes it).
  virtual void Disconnect();

  bool Connected() const;
  int32_t Read(uint8_t* buffer, int32_t offset, int32_t count);
  // Up to count bytes with at most one receive (see TKwVio::ReadAvailable).
  int32_t ReadAvailable(uint8_t* buffer, int32_t offset, int32_t count);
  int32_t ReadNoWait(uint8_t* buffer, int32_t offset, int32_t count);
  int32_t Write(const uint8_t* buffer, int32_t offset, int32_t count);
  int32_t WriteNoWait(const uint8_t* buffer, int32_t offset, int32_t count);
  bool WaitForData(int32_t timeoutMs);
  // ReadAvailable waiting up to timeoutMs for the first bytes: -1 when none
  // came in that time. A transport whose stream cannot wait for a part of
  // a receive reads at once, and its reads block as they are.
  virtual int32_t ReadAvailableWithin(uint8_t* buffer, int32_t offset, int32_t count, int32_t timeoutMs);
  // Bounds every later receive (seconds; 0: no limit).
  void SetReceiveTimeout(int32_t seconds);
  TKwVio* Stream() const { return stream_.get(); }

 protected:
  // Common time-outs, then the stream's connect; frees the stream and
  // raises again on failure.
  void ConnectStream(std::unique_ptr<TKwVio> stream, int32_t connectTimeout);
  std::unique_ptr<TKwVio> stream_;
};

class TNetTcpTransport : public TNetTransport {
 public:
  void Connect(TIPVersion ipVersion, const std::string& host, int32_t port, int32_t connectTimeout,
               int32_t bufferSize) override;
};

class TNetSslTransport : public TNetTcpTransport {
 public:
  TNetSslTransport(TKwIOHandler* ioHandler, TSSLOptions* sslOptions)
      : ioHandler_(ioHandler), sslOptions_(sslOptions) {}
  void Connect(TIPVersion ipVersion, const std::string& host, int32_t port, int32_t connectTimeout,
               int32_t bufferSize) override;
  void Renegotiate() override;

 private:
  TKwIOHandler* ioHandler_;
  TSSLOptions* sslOptions_;
};

class TNetSshTransport : public TNetTcpTransport {
 public:
  TNetSshTransport(TKwIOHandler* ioHandler, const TSSHOptions* sshOptions)
      : ioHandler_(ioHandler), sshOptions_(sshOptions) {}
  ~TNetSshTransport() override;
  void Connect(TIPVersion ipVersion, const std::string& host, int32_t port, int32_t connectTimeout,
               int32_t bufferSize) override;
  void Disconnect() override;
  int32_t ReadAvailableWithin(uint8_t* buffer, int32_t offset, int32_t count, int32_t) override {
    return ReadAvailable(buffer, offset, count);
  }
  const TSSHOptions* OwnOptions() const { return ownOptions_.get(); }

 private:
  TKwIOHandler* ioHandler_;
  const TSSHOptions* sshOptions_;
  std::unique_ptr<TSSHOptions> ownOptions_;
};

class TNetHttpTransport : public TNetTcpTransport {
 public:
  TNetHttpTransport(TKwIOHandler* ioHandler, THttpOptions* httpOptions, const TProxyOptions* proxyOptions)
      : ioHandler_(ioHandler), httpOptions_(httpOptions), proxyOptions_(proxyOptions) {}
  void Connect(TIPVersion ipVersion, const std::string& host, int32_t port, int32_t connectTimeout,
               int32_t bufferSize) override;
  // The provider for the tunnel's requests (may be none for plain HTTP).
  virtual TKwIOHandler* GetIOHandler() { return ioHandler_; }
  // The tunnel's wait polls its script until data comes.
  int32_t ReadAvailableWithin(uint8_t* buffer, int32_t offset, int32_t count, int32_t) override {
    return ReadAvailable(buffer, offset, count);
  }

 protected:
  TKwIOHandler* ioHandler_;
  THttpOptions* httpOptions_;
  const TProxyOptions* proxyOptions_;
};

class TNetHttpsTransport : public TNetHttpTransport {
 public:
  using TNetHttpTransport::TNetHttpTransport;
  TKwIOHandler* GetIOHandler() override;
};

}  // namespace kw
