// The Oracle connection: logon in either call style over an OCI
// environment (or Direct mode), session set-up, options by property code,
// the call time-out thread and the error path of every client status.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "base/KwThread.h"
#include "dataaccess/KwConnection.h"
#include "oracle/OraEnums.h"
#include "oracle/client/OraCall.h"
#include "oracle/client/OraError.h"

namespace kw {

class TOCICommand;
class TTimeoutThread;

// The session set-up statements: a value travels as a literal, a schema as
// one identifier, so that neither can change the statement.
std::string SessionParameterSQL(const std::string& name, const std::string& value);
std::string CurrentSchemaSQL(const std::string& schema);

// Session mode OCISessionBegin gets for a connect mode.
ub4 ConnectModeSessionMode(TConnectMode mode);

struct TNlsParam {
  std::string Name;
  std::string Value;
  bool Changed = false;
};

// The eight NUMBER mapping limits: 16-bit, 32-bit, 64-bit integer and
// double precisions, then the precision and scale of the scaled-BCD and of
// the decimal-BCD range.
enum TNumberLimit : int {
  nlSmallInt,
  nlInteger,
  nlLargeInt,
  nlFloat,
  nlBCDPrecision,
  nlBCDScale,
  nlFmtBCDPrecision,
  nlFmtBCDScale,
};
using TNumberLimits = std::array<int32_t, 8>;

class TOCIConnection : public TKwConnection {
 public:
  using TFailoverHandler = std::function<void(ub4 failoverState, ub4 failoverType, bool& retry)>;
  using TInfoMessageHandler = std::function<void(const EOraError& warning)>;

  TOCIConnection();
  ~TOCIConnection() override;

  // ---- framework operations
  void InitCommandProp(TKwCommand* command) override;
  std::unique_ptr<TKwCommand> NewCommand() override;
  std::unique_ptr<TKwRecordSet> NewRecordSet() override;
  std::unique_ptr<TKwTransaction> NewTransaction() override;
  std::unique_ptr<TKwLoader> NewLoader() override;
  std::unique_ptr<TKwMetaData> NewMetaData() override;
  std::unique_ptr<TKwMapRules> NewMapRules() override;
  void* CreateObject(uint16_t dataType) override;
  // The argument names the OCI session pool (pooled connection type only).
  void Connect(const std::string& poolName) override;
  void Disconnect() override;
  void Ping() override;
  void Assign(TKwConnection* source) override;
  void AssignConnect(TKwConnection* source) override;
  bool CheckIsValid() override;
  std::string GetServerVersion() override;
  std::string GetServerVersionFull() override;
  std::string GetClientVersion() override;
  bool SetProp(int32_t prop, const Variant& value) override;
  bool GetProp(int32_t prop, Variant& value) override;

  // ---- own virtual operations
  // A plain Exception with the message.
  [[noreturn]] virtual void RaiseError(const std::string& message);
  // Builds the error of a non-zero status: raises EOraError (or a silent
  // EAbort when the error handling withdrew it) or hands a warning to
  // OnInfoMessage.
  virtual void OCIErrorHandler(uint8_t callStyle, sword status, bool useCallback, void* component);

  // Nothing for status 0, else OCIErrorHandler with the call style.
  void Check(sword status) {
    if (status != OCI_SUCCESS) OCIErrorHandler(CallStyle, status, true, Owner);
  }

  // ---- session
  uint16_t GetServerVersionNumber();
  uint16_t GetMaxStringSize();
  void Break();
  void Lock();
  void Unlock();
  void* GetLda();
  void SetLda(void* lda);
  void SetSvcCtx(TOCISvcCtx* svcCtx);
  TOCISvcCtx* GetSvcCtx() const { return SvcCtx; }
  void SetCallStyle(uint8_t style);
  void SetConnectionType(TConnectionType type);
  void StartTimeout(int32_t seconds);
  void StopTimeout();
  // Breaks the time-out thread has sent (0 before it exists).
  int32_t TimeoutBreakCount() const;
  void ChangePassword(const std::string& newPassword);
  std::string GetKeyList(const std::string& tableName);
  std::string ResolveObjectName(const std::string& name);
  void SetNonBlocking(bool value);
  bool IsDirect() const;
  // The home's client version number (the Direct home's fixed 9200).
  uint16_t ClientVersionNumber() const;
  // The call-style capabilities of the home (2 OCI 7, 4 OCI 8).
  uint8_t HomeCapabilities() const;
  // Whether the session has a statement cache: the option is on and the
  // client library offers one (call style 2, a client above 9.2).
  bool StatementCacheUsable() const;

  // ---- session set-up (internal statements)
  void SetSessionParameter(const std::string& name, const std::string& value);
  void SetOptimizerMode();
  void SetClientIdentifier();
  void SetCurrentSchema(const std::string& schema);
  std::string GetCurrentSchema();
  std::string GetSessionUser();
  void ReadSessionInformation();
  // The NLS value (the session query runs first when it is not known).
  std::string GetNlsParameter(TNlsParamType type);
  void SetNlsParameter(TNlsParamType type, const std::string& value);
  // The default schema of the connect mode ("SYS" for the administrative
  // modes, else the user name as an identifier).
  std::string DefaultSchema() const;

  // The failover callback registered with the client library.
  static sb4 FailoverCallback(void* svcCtx, void* env, void* context, ub4 type, ub4 event);

  // ---- state (design names)
  TOCISvcCtx* SvcCtx = nullptr;
  uint8_t CallStyle = 0;
  uint8_t StatementCallStyle = 0;
  bool ThreadSafety = true;
  uint16_t MaxStringSize = 0;
  uint32_t LastErrorCode = 0;
  TConnectMode ConnectMode = cmNormal;
  bool EnableIntegers = true;
  bool EnableLargeInt = false;
  bool EnableNumbers = false;
  bool UnicodeClobs = true;
  std::string InternalName;
  std::string ServerVersion;
  std::string ServerVersionFull;
  uint16_t ServerVersionNumber = 0;
  TOCIConnection* ProxyConnection = nullptr;
  bool KeepOCIData = false;
  uint32_t ConnectionTimeout = 0;
  std::string PoolName;
  bool StatementCache = false;
  uint32_t StatementCacheSize = 0;
  std::string HomeName;
  bool UnicodeEnvironment = false;
  bool Direct = false;
  uint8_t IPVersion = 0;
  TConnectionType ConnectionType = ctDefault;
  std::string ClientIdentifier;
  TOptimizerMode OptimizerMode = omDefault;
  std::string Schema;
  std::string CachedCurrentSchema;
  std::string CachedSessionUser;
  uint32_t SubscriptionPort = 0;
  bool TimeStampAsString = false;
  bool IntervalAsString = false;
  bool UnicodeAsNational = false;
  TNumberLimits NumberLimits{};
  std::string CharsetName;
  uint16_t CharsetId = 0;
  uint16_t ComputedCharsetId = 0;
  int16_t MaxCharSize = 0;
  bool MaxCharSizeAuto = true;
  int16_t MaxCharLength = 0;
  int16_t MinCharLength = 0;
  bool UseUnicode = false;
  std::array<TNlsParam, kNlsParamCount> Nls;
  void* Lda = nullptr;
  void* Hda = nullptr;
  void* ServerHandle = nullptr;
  void* SessionHandle = nullptr;
  void* AuthInfoHandle = nullptr;
  TFailoverHandler OnFailover;
  TInfoMessageHandler OnInfoMessage;

 private:
  TOCIEnvironment* ChooseEnvironment();
  TOracleHome* Home() const;
  TOCI8API* OCI8() const;
  TOCI7API* OCI7() const;
  void* ErrorHandle() const;
  void LogonOCI7();
  void Logon();
  void PooledLogon();
  void SetStatementCache();
  void SetFailoverCallback();
  void ApplyNlsSettings();
  void DisconnectOCI7();
  void DisconnectOCI8();
  void ClearSessionState();
  void ReleaseSvcCtx();
  void AttrSet(void* handle, ub4 handleType, const void* value, ub4 size, ub4 attribute);
  void AttrSetText(void* handle, ub4 handleType, const std::string& text, ub4 attribute);
  void FreeHandle(void*& handle, ub4 handleType);
  void FreeLda();
  std::string ReadCurrentSchema();
  std::string ReadSessionUser();
  // The character-set id the session negotiated (the Direct service
  // context's or the environment's), 0 when it cannot be read.
  uint16_t NegotiatedCharsetId();

  std::unique_ptr<uint8_t[]> ownedLda_;
  std::unique_ptr<uint8_t[]> ownedHda_;
  std::unique_ptr<uint8_t[]> svcLda_;
  TCriticalSection lock_;
  std::unique_ptr<TTimeoutThread> timeoutThread_;
};

}  // namespace kw
