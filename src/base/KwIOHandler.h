// Plug-in interface of an outside secure-connection provider (TLS, SSH)
// and the byte stream that runs a connection through such a provider.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "base/KwOptions.h"
#include "base/KwVio.h"

namespace kw {

// A provider's connection handle: everything the provider needs for one
// connection lives in it. Owned by the caller of TKwIOHandler::Connect.
class TKwIOHandle {
 public:
  virtual ~TKwIOHandle() = default;
};

// Interface of a provider. The operations taking a handle work from the
// handle alone. Base operations that a provider must supply fail an
// internal assertion "Not overriden in an inherited class".
class TKwIOHandler {
 public:
  explicit TKwIOHandler(void* owner = nullptr) : owner_(owner) {}
  virtual ~TKwIOHandler() = default;
  TKwIOHandler(const TKwIOHandler&) = delete;
  TKwIOHandler& operator=(const TKwIOHandler&) = delete;

  std::string Name;
  intptr_t Tag = 0;
  void* Owner() const { return owner_; }

  // Switches the secure layer of an open connection on or off.
  virtual void SetIsSecure(TKwIOHandle& handle, bool value);
  virtual bool GetIsSecure(TKwIOHandle& handle);
  virtual std::unique_ptr<TKwIOHandle> Connect(const std::string& host, int32_t port,
                                               const THttpOptions* httpOptions,
                                               const TProxyOptions* proxyOptions,
                                               const TSSLOptions* sslOptions,
                                               const TSSHOptions* sshOptions,
                                               TIPVersion ipVersion) = 0;
  virtual void Disconnect(TKwIOHandle& handle);
  virtual int32_t ReadNoWait(TKwIOHandle& handle, uint8_t* buffer, int32_t offset, int32_t count);
  virtual int32_t Write(TKwIOHandle& handle, const uint8_t* buffer, int32_t offset, int32_t count);
  virtual bool WaitForData(TKwIOHandle& handle, int32_t timeoutMs);
  virtual int32_t GetTimeout(TKwIOHandle& handle);
  virtual void SetTimeout(TKwIOHandle& handle, int32_t value);

  // Clients registered by the framework's connections (not owned, not
  // locked; a client may appear more than once).
  void AddClient(void* client) { clients_.push_back(client); }
  void RemoveClient(void* client);
  const std::vector<void*>& Clients() const { return clients_; }

 private:
  void* owner_;
  std::vector<void*> clients_;
};

class TKwIOHandlerUtils {
 public:
  static void RegisterClient(TKwIOHandler& ioHandler, void* client) { ioHandler.AddClient(client); }
  static void UnregisterClient(TKwIOHandler& ioHandler, void* client) {
    ioHandler.RemoveClient(client);
  }
};

// Byte stream over a provider connection.
class TKwVioHandler : public TKwVio {
 public:
  // Copies the options given (nothing leaves the defaults); requires a
  // provider (internal assertion).
  TKwVioHandler(const std::string& host, int32_t port, TKwIOHandler* ioHandler,
                const THttpOptions* httpOptions, const TProxyOptions* proxyOptions,
                const TSSLOptions* sslOptions, const TSSHOptions* sshOptions,
                TIPVersion ipVersion);
  ~TKwVioHandler() override;

  int32_t GetTimeout() override;
  void SetTimeout(int32_t value) override;
  int32_t GetReceiveTimeout() override { return GetTimeout(); }
  void SetReceiveTimeout(int32_t value) override { SetTimeout(value); }
  void Connect() override;
  // Disconnects the provider connection; the handle stays until the next
  // connect or destruction.
  void Close() override;
  int32_t ReadNoWait(uint8_t* buffer, int32_t offset, int32_t count) override;
  int32_t WriteNoWait(const uint8_t* buffer, int32_t offset, int32_t count) override;
  int32_t Read(uint8_t* buffer, int32_t offset, int32_t count) override;
  int32_t Write(const uint8_t* buffer, int32_t offset, int32_t count) override;
  bool WaitForData(int32_t timeoutMs) override;
  void BeginReceive(uint8_t* buffer, int32_t offset, int32_t count, void** asyncResult,
                    TKwAsyncCallback callback) override;
  int32_t EndReceive(void* asyncResult) override;

  void SetIsSecure(bool value);
  bool GetIsSecure();

  TKwIOHandler* IOHandler() const { return ioHandler_; }
  TKwIOHandle* Handle() const { return handle_.get(); }
  const THttpOptions& HttpOptions() const { return httpOptions_; }
  const TProxyOptions& ProxyOptions() const { return proxyOptions_; }
  const TSSLOptions& SSLOptions() const { return sslOptions_; }
  const TSSHOptions& SSHOptions() const { return sshOptions_; }

 private:
  TKwIOHandler* ioHandler_;
  std::unique_ptr<TKwIOHandle> handle_;
  std::string host_;
  int32_t port_;
  TIPVersion ipVersion_;
  int32_t timeout_ = 0;
  THttpOptions httpOptions_;
  TProxyOptions proxyOptions_;
  TSSLOptions sslOptions_;
  TSSHOptions sshOptions_;
};

}  // namespace kw
