// Connection pooling: the parameter set that identifies a pool, pools that
// keep idle connections in a ring, the pool managers and their validation
// thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "base/KwOptions.h"
#include "base/KwPersistent.h"
#include "base/KwThread.h"
#include "base/KwVariant.h"

namespace kw {

class TKwConnection;
class TKwConnectionPool;
class TKwConnectionPoolManager;
class TKwIOHandler;

class TKwConnectionParameters : public TPersistent {
 public:
  TKwConnectionParameters() = default;
  ~TKwConnectionParameters() override = default;

  virtual std::string ServerInfoText() const;
  virtual std::string PoolInfoText() const;
  // A new, empty instance of this class.
  virtual std::unique_ptr<TKwConnectionParameters> NewInstance() const {
    return std::make_unique<TKwConnectionParameters>();
  }
  virtual bool Equals(const TKwConnectionParameters* other) const;
  virtual bool SetProp(int32_t code, const Variant& value);
  // Never holds the password.
  std::string AsText() const { return ServerInfoText() + PoolInfoText(); }
  void CreateOptions();

  std::unique_ptr<TSSLOptions> SSLOptions;
  std::unique_ptr<THttpOptions> HttpOptions;
  std::unique_ptr<TProxyOptions> ProxyOptions;
  int32_t PoolId = 0;
  std::string ConnectionString;
  int32_t MinPoolSize = 0;
  int32_t MaxPoolSize = 100;
  std::string Username;
  std::string Server;
  std::string Password;
  int32_t ConnectionLifeTime = 0;
  bool Validate = false;
  TKwIOHandler* IOHandler = nullptr;
  void* Extra1 = nullptr;
  void* Extra2 = nullptr;
  TKwConnectionPool* LastPool = nullptr;
  int32_t LastPoolVersion = 0;

 protected:
  void AssignTo(TPersistent& dest) const override;
};

class TKwConnectionPool {
 public:
  TKwConnectionPool(TKwConnectionPoolManager* manager, const TKwConnectionParameters& parameters);
  virtual ~TKwConnectionPool();
  TKwConnectionPool(const TKwConnectionPool&) = delete;
  TKwConnectionPool& operator=(const TKwConnectionPool&) = delete;

  virtual void Validate() {}
  virtual void Clear() {}
  virtual void Invalidate() {}
  virtual int32_t GetTotalConnections();
  // Takes the connection over: True when kept, else it was closed.
  virtual bool PutConnection(TKwConnection* connection) = 0;
  // A connection (the caller owns it until it returns it), or none.
  virtual std::unique_ptr<TKwConnection> GetConnection() = 0;
  virtual void IncVersion() {}
  // A request that got no connection gives up on bringing one back (its
  // own connect failed): the place it kept for it is released.
  virtual void CancelPendingConnection() {}

  // Hands a returned connection to PutConnection. A pool its manager has
  // let go of is freed here once nothing of it is out any more.
  bool ReturnConnection(TKwConnection* connection);

  // The manager lets go of the pool: its idle connections are closed, and
  // it is freed at once when nothing of it is out; otherwise it stays until
  // its last connection or pending request comes back, keeping none.
  static void Retire(std::unique_ptr<TKwConnectionPool> pool);
  bool Retired() const { return retired_.load(); }

  // None once the pool is retired.
  TKwConnectionPoolManager* Manager;
  std::unique_ptr<TKwConnectionParameters> Parameters;
  TCriticalSection Lock;
  int32_t UsageCount = 0;
  bool Overflow = false;
  int32_t InUseCount = 0;

 protected:
  // Around a return or a cancelled request: a retired pool is not freed
  // while one is under way. EndUse frees it when it was the last thing out,
  // so it must be the last use of this.
  void BeginUse();
  void EndUse() { FreeIfDone(true, false); }

 private:
  void FreeIfDone(bool endUse, bool retire);

  std::atomic<bool> retired_{false};
  bool freeing_ = false;
  int32_t busy_ = 0;
  TCriticalSection retireLock_;
};

class TKwLocalConnectionPool : public TKwConnectionPool {
 public:
  TKwLocalConnectionPool(TKwConnectionPoolManager* manager, const TKwConnectionParameters& parameters);
  ~TKwLocalConnectionPool() override;

  void Validate() override;
  void Clear() override;
  void Invalidate() override;
  int32_t GetTotalConnections() override;
  bool PutConnection(TKwConnection* connection) override;
  std::unique_ptr<TKwConnection> GetConnection() override;
  void IncVersion() override;
  void CancelPendingConnection() override;

  virtual std::unique_ptr<TKwConnection> NewConnection();  // GetConnectionClass
  virtual std::unique_ptr<TKwConnection> CreateNewConnection();
  virtual void ConnectConnection(std::unique_ptr<TKwConnection>& connection);
  virtual void InitConnection(TKwConnection* connection);
  virtual void CopyOptions(TKwConnection* connection);
  virtual void PushConnection(TKwConnection* connection, int32_t tag);

  bool PopConnection(TKwConnection*& connection, int32_t& tag, bool checkLimit);
  void FreeConnection(TKwConnection*& connection, bool keepCount);
  void IncInUse();
  bool CheckLifeTime(TKwConnection* connection) const;
  bool ValidateConnection(TKwConnection* connection);

  int32_t IdleCount() const { return idleCount_; }
  int32_t Version() const { return version_; }
  int32_t InvalidVersion() const { return invalidVersion_; }
  int32_t Surplus() const { return surplus_; }
  int32_t PendingCount() const { return pendingCount_; }
  int32_t ReturnCount() const { return returnCount_; }

 protected:
  std::vector<TKwConnection*> idle_;
  int32_t idleCount_ = 0;
  int32_t head_ = 0;
  int32_t tail_ = 0;
  std::vector<int32_t> idleTags_;
  int32_t returnCount_ = 0;
  int32_t returnCountHistory_[8] = {};
  int32_t surplus_ = 0;
  std::atomic<int32_t> version_{0};
  std::atomic<int32_t> invalidVersion_{0};
  // Requests of an overflow pool that got no connection and may bring one
  // back; they keep the pool alive.
  int32_t pendingCount_ = 0;
  TEvent freeSlotEvent_{true};
  TCriticalSection ringLock_;
  TCriticalSection countLock_;
  TCriticalSection returnLock_;
};

class TKwOverflowConnectionPool : public TKwLocalConnectionPool {
 public:
  TKwOverflowConnectionPool(TKwConnectionPoolManager* manager, const TKwConnectionParameters& parameters);
  std::unique_ptr<TKwConnection> CreateNewConnection() override { return nullptr; }
  void ConnectConnection(std::unique_ptr<TKwConnection>&) override {}
  void InitConnection(TKwConnection*) override {}
};

// A manager class: its class-level manager index and its factory.
class TKwPoolManagerClass {
 public:
  virtual ~TKwPoolManagerClass() = default;
  // -1 when the class has no manager; "Abstract method" in the base.
  virtual int32_t GetPoolManagerIndex() const;
  virtual void SetPoolManagerIndex(int32_t index) const;
  virtual std::unique_ptr<TKwConnectionPoolManager> CreateManager() const = 0;
};

// The class of manager M, keeping its index in class-level storage.
template <class M>
class TKwPoolManagerClassOf : public TKwPoolManagerClass {
 public:
  int32_t GetPoolManagerIndex() const override { return Index().load(); }
  void SetPoolManagerIndex(int32_t index) const override { Index().store(index); }
  std::unique_ptr<TKwConnectionPoolManager> CreateManager() const override { return std::make_unique<M>(*this); }
  static const TKwPoolManagerClassOf& Instance() {
    static const TKwPoolManagerClassOf cls;
    return cls;
  }

 private:
  static std::atomic<int32_t>& Index() {
    static std::atomic<int32_t> index{-1};
    return index;
  }
};

class TValidateThread : public TKwThread {
 public:
  explicit TValidateThread(TKwConnectionPoolManager* manager);
  ~TValidateThread() override;
  void Terminate() override;

 protected:
  void Execute() override;

 private:
  TKwConnectionPoolManager* manager_;
  TEvent wake_{false};
};

class TKwConnectionPoolManager {
 public:
  explicit TKwConnectionPoolManager(const TKwPoolManagerClass& managerClass);
  virtual ~TKwConnectionPoolManager();
  TKwConnectionPoolManager(const TKwConnectionPoolManager&) = delete;
  TKwConnectionPoolManager& operator=(const TKwConnectionPoolManager&) = delete;

  virtual std::unique_ptr<TKwConnectionPool> CreateConnectionPool(const TKwConnectionParameters& parameters) = 0;
  virtual std::unique_ptr<TKwConnection> InternalGetConnection(TKwConnectionPool* pool,
                                                               TKwConnectionParameters& parameters);
  // Runs under the pool's retire lock, which the manager takes while it
  // holds its own lock: it must not take the manager's lock.
  virtual TKwConnection* InternalReturnConnection(TKwConnection* connection) { return connection; }

  static std::unique_ptr<TKwConnection> GetConnection(const TKwPoolManagerClass& managerClass,
                                                      TKwConnectionParameters& parameters, void* ownerValue);
  static void Clear(const TKwPoolManagerClass& managerClass);
  static void Invalidate(const TKwPoolManagerClass& managerClass);
  static void CreateManagerList();
  static void FreeManagerList();
  // The manager of a class, or none.
  static TKwConnectionPoolManager* FindManager(const TKwPoolManagerClass& managerClass);

  TKwConnectionPool* GetPool(const TKwConnectionParameters& parameters);
  void ReleasePool(TKwConnectionPool* pool);
  void ClearPools();
  void InvalidatePools();
  // One maintenance pass over every pool (what the thread runs).
  void ValidatePools(const std::atomic<bool>* terminated = nullptr);
  int32_t PoolCount();

  void* OwnerValue = nullptr;
  // Milliseconds between maintenance passes.
  std::atomic<int32_t> ValidateIntervalMs{30000};

 protected:
  friend class TValidateThread;
  const TKwPoolManagerClass& class_;
  std::vector<std::unique_ptr<TKwConnectionPool>> pools_;
  std::unique_ptr<TValidateThread> validateThread_;
  TCriticalSection lock_;
  // Requests between the manager lookup and the release of their pool.
  std::atomic<int32_t> activeRequests_{0};
};

class TKwOverflowConnectionPoolManager : public TKwConnectionPoolManager {
 public:
  using TKwConnectionPoolManager::TKwConnectionPoolManager;
  std::unique_ptr<TKwConnectionPool> CreateConnectionPool(const TKwConnectionParameters& parameters) override;
  std::unique_ptr<TKwConnection> InternalGetConnection(TKwConnectionPool* pool,
                                                       TKwConnectionParameters& parameters) override;
};

}  // namespace kw
