// Connection layer under the HTTP client: a reference-counted connection
// over a plain TCP stream or a TLS stream of the outside provider, its
// parameters (also the pool key), a bounded pool of idle connections per
// key, the process-wide pool manager with its validation thread, and the
// small settings classes of the client.
#pragma once

#include <array>
#include <atomic>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "base/KwIOHandler.h"
#include "base/KwOptions.h"
#include "base/KwPersistent.h"
#include "base/KwStream.h"
#include "base/KwVio.h"
#include "base/KwVioSync.h"
#include "base/KwWebStream.h"

namespace kw {

class TJtCancellationToken;
class TJtConnectionPool;
class TJtConnectionPoolManager;

class TJtVersion : public TPersistent {
 public:
  TJtVersion() = default;
  TJtVersion(int32_t major, int32_t minor, int32_t build = -1, int32_t revision = -1)
      : Major(major), Minor(minor), Build(build), Revision(revision) {}
  int32_t Major = 0;
  int32_t Minor = 0;
  int32_t Build = -1;
  int32_t Revision = -1;

  std::string ToString() const;
  // Raises EConvertError "Invalid version format".
  static TJtVersion Parse(const std::string& text);
  bool Equals(const TJtVersion& other) const {
    return Major == other.Major && Minor == other.Minor && Build == other.Build && Revision == other.Revision;
  }

 protected:
  void AssignTo(TPersistent& dest) const override;
};

class TJtNetworkCredential : public TPersistent {
 public:
  std::string Domain;
  std::string Password;
  std::string UserName;

 protected:
  void AssignTo(TPersistent& dest) const override;
};

class TJtWebProxy : public TPersistent {
 public:
  std::string Address;  // empty: no proxy
  int32_t Port = 8080;
  TKwSocksVersion SocksVersion = svNoSocks;
  TJtNetworkCredential& Credentials() { return credentials_; }
  const TJtNetworkCredential& Credentials() const { return credentials_; }
  void SetCredentials(const TJtNetworkCredential& value) { credentials_.Assign(value); }
  // An address with svNoSocks: an HTTP proxy.
  bool IsHttpProxy() const { return !Address.empty() && SocksVersion == svNoSocks; }

 protected:
  void AssignTo(TPersistent& dest) const override;

 private:
  TJtNetworkCredential credentials_;
};

class TJtSecureConnectionParameters : public TPersistent {
 public:
  TProxyOptions ProxyOptions;
  TSSLOptions SSLOptions;
  int32_t MinPoolSize = 0;
  int32_t MaxPoolSize = 100;
  int32_t ConnectionLifetime = 0;  // ms after Open; 0: no limit
  std::string ConnectionGroupName;
  std::string UserAgent;
  std::string BindAddress;
  std::string Hostname;
  int32_t Port = 0;
  TIPVersion IPVersion = ivIPv4;
  int32_t Timeout = 0;  // seconds
  bool IsSecure = false;
  TKwIOHandler* IOHandler = nullptr;

  // The pool key: Timeout, IOHandler, TLS options and ResolveDNS are not
  // part of it; names compare ignoring case.
  bool Equals(const TJtSecureConnectionParameters* other) const;

 protected:
  void AssignTo(TPersistent& dest) const override;
};

class TJtSecureConnection : public TKwWebHandler {
 public:
  TJtSecureConnection();
  ~TJtSecureConnection() override;
  const char* HandlerClassName() const override { return "TJtSecureConnection"; }

  int32_t WriteRaw(const uint8_t* buffer, int32_t offset, int32_t count) override;
  bool IsConnected() override;
  void ConnectionLost() override { RaiseConnectionError(); }
  [[noreturn]] void RaiseConnectionError();
  int32_t ReadRaw(uint8_t* buffer, int32_t offset, int32_t count) override;
  bool WaitForData(int32_t timeoutMs) override;

  // Creates the stream (no network activity yet).
  void Connect(const TJtSecureConnectionParameters& parameters);
  // The same over a ready plain stream, which the connection takes over.
  void ConnectWithStream(const TJtSecureConnectionParameters& parameters, std::unique_ptr<TKwVio> stream);
  // Connects the stream; a token's cancellation closes it meanwhile.
  void Open(TJtCancellationToken* token);
  // Marks it closed, then returns it to its pool or closes the stream.
  void Close();
  // Marks it closed and closes the stream at once (from any thread).
  void Disconnect();
  void ReturnToPool();
  void SetIsSecure(bool value);
  bool GetIsSecure();
  void SetTimeout(int32_t seconds);
  bool Validate();

  // TCP streams only (otherwise no effect, "" or 0).
  void SetSocketOption(int level, int name, int32_t value);
  std::string GetLocalIP();
  int32_t GetLocalPort();
  std::string GetRemoteIP();
  int32_t GetRemotePort();

  TKwVioNotifyEvent GetOnClose();
  void SetOnClose(TKwVioNotifyEvent handler);
  // Switches the stream's data notification on (set) or off (empty).
  void SetOnDataReady(TKwVioNotifyEvent handler);

  bool Ready() const { return ready_.load(); }
  bool Closed() const { return closed_.load(); }
  bool IsSecureStream() const { return isSecure_; }
  TKwVio* Stream() const { return stream_.get(); }
  int64_t OpenTick() const { return openTick_; }
  int32_t ValidatedVersion = 0;
  TJtConnectionPool* Pool() const { return pool_; }

 private:
  friend class TJtConnectionPool;
  void CreateStream(const TJtSecureConnectionParameters& parameters, std::unique_ptr<TKwVio> plain);

  std::recursive_mutex lock_;
  std::unique_ptr<TKwVio> stream_;
  bool isSecure_ = false;
  int64_t openTick_ = 0;
  std::atomic<TJtConnectionPool*> pool_{nullptr};
  std::atomic<bool> ready_{false};
  std::atomic<bool> closed_{false};
  TKwVioNotifyEvent onDataReady_;
  bool hasDataReady_ = false;
};

// A bounded pool of idle connections for one parameter set.
class TJtConnectionPool {
 public:
  TJtConnectionPool(TJtConnectionPoolManager* manager, const TJtSecureConnectionParameters& parameters);
  ~TJtConnectionPool();  // frees the idle connections, detaches handed-out ones

  const TJtSecureConnectionParameters& Parameters() const { return parameters_; }
  // Waits for a free slot, then reuses the oldest idle connection or makes
  // a new one; raises "Maximum connections reached in pool".
  TJtSecureConnection* GetConnection();
  void PutConnection(TJtSecureConnection* connection);
  // One validation pass (the manager's thread runs one every 30 s).
  void Validate();
  void Clear();
  int32_t GetTotalCount();
  int32_t IdleCount();
  int32_t HandedOutCount();
  std::atomic<int32_t> Version{0};
  std::mutex PoolLock;
  int32_t Users = 0;  // guarded by the manager's lock

 private:
  friend class TJtSecureConnection;
  bool TakeIdle(TJtSecureConnection*& connection, int32_t& stamp, bool counting);
  void PutIdle(TJtSecureConnection* connection, int32_t stamp);
  bool Revalidate(TJtSecureConnection* connection);
  void FreeConnection(TJtSecureConnection* connection);
  void GiveBackSlot(TJtSecureConnection* connection);
  bool WithinLifetime(TJtSecureConnection* connection) const;

  TJtConnectionPoolManager* manager_;
  TJtSecureConnectionParameters parameters_;
  std::mutex ringLock_, countLock_, stampLock_;
  std::vector<TJtSecureConnection*> ring_;
  std::vector<int32_t> stamps_;
  int32_t idleCount_ = 0, takeIndex_ = 0, putIndex_ = 0;
  int32_t useCounter_ = 0;
  std::array<int32_t, 8> history_{};
  int32_t excess_ = 0;
  vio_detail::ManualResetEvent freeSlot_{true};
  int32_t handedOut_ = 0;
  std::set<TJtSecureConnection*> out_;  // handed-out connections
};

class TJtConnectionPoolManager {
 public:
  TJtConnectionPoolManager();
  ~TJtConnectionPoolManager();

  // The pooled connection for the parameters, making the process manager
  // and the pool on first use.
  static TJtSecureConnection* GetConnection(const TJtSecureConnectionParameters& parameters);
  static void ClearAll();
  // The process manager, or none before the first pooled request.
  static TJtConnectionPoolManager* Instance();
  static bool Exists();

  void Clear();
  // One validation pass over every pool (what the thread does every 30 s).
  void ValidateAll();
  int32_t PoolCount();
  TJtConnectionPool* GetPool(const TJtSecureConnectionParameters& parameters);
  void ReleasePool(TJtConnectionPool* pool);

 private:
  void Execute();
  std::recursive_mutex lock_;
  std::vector<std::unique_ptr<TJtConnectionPool>> pools_;
  vio_detail::ManualResetEvent stop_;
  std::atomic<bool> terminated_{false};
  std::thread thread_;
};

// A stream view of a connection.
class TJtSecureConnectionStream : public TStream {
 public:
  explicit TJtSecureConnectionStream(TJtSecureConnection* connection);
  int32_t Read(void* buffer, int32_t count) override;
  int32_t Write(const void* buffer, int32_t count) override;
  int64_t Seek(int64_t, TSeekOrigin) override { return 0; }
  void SetSize(int64_t) override {}
  int64_t GetSize() override { return 0; }

 private:
  TJtSecureConnection* connection_;
};

}  // namespace kw
