// The server-neutral connection: login, options by property code, owned
// partner objects, one-slot caches of an internal command and record set,
// the failover loop and the hooks of connection pooling.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "base/KwErrors.h"
#include "base/KwOptions.h"
#include "base/KwThread.h"
#include "base/KwVariant.h"

namespace kw {

class TKwCommand;
class TKwRecordSet;
class TKwTransaction;
class TKwLoader;
class TKwMetaData;
class TKwMapRules;
class TSQLInfo;
class TKwConnectionPool;
class TKwIOHandler;
class TKwConnection;

enum TConnLostCause : uint8_t {
  clUnknown,
  clExecute,
  clOpen,
  clRefresh,
  clApply,
  clServiceQuery,
  clTransStart,
  clConnectionApply,
  clConnect
};

enum TTimeKind : uint8_t { tkLocal = 0, tkUTC = 1 };

// Raised by the failover loop when a reconnect succeeded and the handler
// asked for re-execution. Its message is one NUL character.
class EFailOver : public Exception {
 public:
  explicit EFailOver(TConnLostCause cause) : Exception(std::string(1, '\0')), ConnLostCause(cause) {}
  TConnLostCause ConnLostCause;
};

using TErrorProc = std::function<void(const std::exception& e, bool& fail, bool& reconnect, bool& reexecute,
                                      int32_t reconnectAttempt, TConnLostCause& connLostCause)>;

// Declared for server bindings; nothing in the system creates one.
class TKwConnector {
 public:
  explicit TKwConnector(void* owner) : Owner(owner) {}
  virtual ~TKwConnector() = default;
  virtual Exception CreateException(const std::string& message) { return Exception(message); }
  virtual std::string EmptyText() { return std::string(); }
  virtual void Connect() = 0;
  virtual void Disconnect() = 0;
  void* Owner;
};

class TKwConnection {
 public:
  TKwConnection();
  // A server connection calls Disconnect in its own destructor; the base
  // then frees the owned objects.
  virtual ~TKwConnection();
  TKwConnection(const TKwConnection&) = delete;
  TKwConnection& operator=(const TKwConnection&) = delete;

  virtual std::unique_ptr<TSQLInfo> CreateSQLInfo();
  virtual std::unique_ptr<TKwMapRules> CreateMapRules();
  virtual std::unique_ptr<TKwCommand> NewInternalCommand();
  virtual bool CanReuseInternalCommand(TKwCommand*) { return true; }
  virtual void InitCommandProp(TKwCommand*) {}
  virtual bool CanReuseInternalRecordSet(TKwRecordSet*) { return true; }
  virtual void InitRecordSetProp(TKwRecordSet* recordSet);
  // Class getters.
  virtual std::unique_ptr<TKwCommand> NewCommand() = 0;
  virtual std::unique_ptr<TKwRecordSet> NewRecordSet() = 0;
  virtual std::unique_ptr<TKwTransaction> NewTransaction() = 0;
  virtual std::unique_ptr<TKwLoader> NewLoader() = 0;
  virtual std::unique_ptr<TKwMetaData> NewMetaData() = 0;
  virtual std::unique_ptr<TKwMapRules> NewMapRules();
  virtual void* CreateObject(uint16_t dataType);
  virtual void ProcessError(const std::exception& e, bool& fail);
  virtual void Connect(const std::string& connectString);
  virtual void Disconnect() = 0;
  virtual void Ping() = 0;
  virtual void Assign(TKwConnection* source);
  virtual void AssignConnect(TKwConnection* source) = 0;
  virtual TKwTransaction* GetInternalTransaction();
  virtual void SetDefaultIsolationLevel(uint8_t level) { IsolationLevel = level; }
  virtual void SetUsername(const std::string& value) { Username = value; }
  virtual void SetPassword(const std::string& value) { Password = value; }
  virtual void SetServer(const std::string& value) { Server = value; }
  virtual bool CheckIsValid() = 0;
  // Hands the connection over to its pool (Pool must be set): True when
  // the pool kept it; otherwise the pool has closed and freed it. Either
  // way the caller no longer owns it.
  virtual bool ReturnToPool();
  virtual std::string GetServerVersion() = 0;
  virtual std::string GetServerVersionFull() = 0;
  virtual std::string GetClientVersion() = 0;
  virtual int32_t ConstQuery0() { return 0; }
  virtual bool ConstQueryTrue() { return true; }
  virtual bool ConstQueryFalse() { return false; }
  virtual bool SetProp(int32_t prop, const Variant& value);
  virtual bool GetProp(int32_t prop, Variant& value);

  TSQLInfo* GetSQLInfo();
  TKwMapRules* GetMapRules();
  std::unique_ptr<TKwCommand> CreateCommand();
  std::unique_ptr<TKwRecordSet> CreateRecordSet();
  std::unique_ptr<TKwCommand> GetInternalCommand();
  void ReleaseInternalCommand(std::unique_ptr<TKwCommand>& command);
  std::unique_ptr<TKwRecordSet> GetInternalRecordSet();
  void ReleaseInternalRecordSet(std::unique_ptr<TKwRecordSet>& recordSet);
  void ExecSQL(const std::string& text);
  // The open record set (the caller releases it), or null without rows.
  std::unique_ptr<TKwRecordSet> OpenRecordSet(const std::string& text);
  bool GetConnected() const { return Connected; }
  void SetConnected(bool value);
  const std::string& GetUsername() const { return Username; }
  const std::string& GetPassword() const { return Password; }
  const std::string& GetServer() const { return Server; }
  // True while a cached internal command / record set waits in its slot.
  bool HasCachedInternalCommand() const { return InternalCommand != nullptr; }
  bool HasCachedInternalRecordSet() const { return InternalRecordSet != nullptr; }

  TErrorProc OnError;
  std::function<void()> OnConnectionLost;
  std::function<void()> OnAfterReconnect;
  uint32_t ConnectTime = 0;
  bool Connected = false;
  bool OwnsSession = true;
  std::string Username, Password, Server;
  bool AutoCommit = false;
  bool ConvertEOL = false;
  bool IsValid = true;
  TKwConnectionPool* Pool = nullptr;
  int32_t PoolVersion = 0;
  // Set by a pool that counted this connection in use when handing it out.
  bool PoolCounted = false;
  void* Owner = nullptr;
  bool Option19 = false;
  uint8_t IsolationLevel = 0;
  bool NumberAsScaledBCD = false;
  bool NumberAsDecimalBCD = false;
  bool Option47 = true;
  TTimeKind TimeKind = tkLocal;
  bool InProcessError = false;
  bool Reconnected = false;
  uint8_t DefaultSortType = 0;
  TKwIOHandler* IOHandler = nullptr;
  std::unique_ptr<THttpOptions> HttpOptions;
  std::unique_ptr<TProxyOptions> ProxyOptions;
  std::unique_ptr<TSSLOptions> SSLOptions;

 protected:
  std::unique_ptr<TSQLInfo> SQLInfo;
  std::unique_ptr<TKwMapRules> MapRules;
  std::unique_ptr<TKwCommand> InternalCommand;
  std::unique_ptr<TKwRecordSet> InternalRecordSet;
  TCriticalSection CacheLock;
  std::unique_ptr<TKwTransaction> InternalTransaction;
};

}  // namespace kw
