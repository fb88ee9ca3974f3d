// The Oracle connection: construction, logon and logoff in both call
// styles, sharing a session, the error path and the time-out thread.
#include "oracle/OraConnection.h"

#include <cstring>
#include <mutex>

#include "base/KwFormat.h"
#include "base/KwTextUtils.h"
#include "dataaccess/KwAccessConsts.h"
#include "dataaccess/KwRecordSet.h"
#include "dataaccess/KwTransaction.h"
#include "oracle/OraDataTypeMap.h"
#include "oracle/objects/OraObjectTypes.h"
#include "oracle/OraCommand.h"
#include "oracle/OraHelpers.h"
#include "oracle/OraMessages.h"
#include "oracle/client/OraOCITypes.h"
#include "oracle/OraPropCodes.h"
#include "oracle/OraTimeout.h"
#include "oracle/OraUnit.h"
#include "oracle/client/OraCallSignatures.h"
#include "oracle/client/OraText.h"
#include "oracle/objects/OraAnyData.h"
#include "oracle/objects/OraCollection.h"
#include "oracle/objects/OraRef.h"
#include "oracle/objects/OraXml.h"

namespace kw {

namespace {

// The order matters: the constructor copies these names into Nls by index, so entry i here names
// the parameter held in Nls[i].
const char* const kNlsNames[kNlsParamCount] = {"NLS_DATE_LANGUAGE", "NLS_DATE_FORMAT", "NLS_NUMERIC_CHARACTERS",
                                               "NLS_TIMESTAMP_FORMAT", "NLS_TIMESTAMP_TZ_FORMAT"};

// Locks the connection around a region when its thread safety is on.
struct TLogonGuard {
  // Takes the lock from LogonLock() whatever ThreadSafety says. Being a guard object, it also lets
  // go when the call it surrounds ends in an exception.
  TLogonGuard() { LogonLock().Enter(); }
  ~TLogonGuard() { LogonLock().Leave(); }
};

}  // namespace

// Maps the connect mode to the OCI session mode passed to OCISessionBegin. A mode without its own
// case gives OCI_DEFAULT, an ordinary session.
ub4 ConnectModeSessionMode(TConnectMode mode) {
  switch (mode) {
    case cmSysOper: return OCI_SYSOPER;
    case cmSysDBA: return OCI_SYSDBA;
    case cmSysASM: return OCI_SYSASM;
    case cmSysBackup: return OCI_SYSBKP;
    case cmSysDG: return OCI_SYSDGD;
    case cmSysKM: return OCI_SYSKMT;
    default: return OCI_DEFAULT;
  }
}

// ---------------------------------------------------------------- life

TOCIConnection::TOCIConnection() {
  AutoCommit = true;
  ThreadSafety = true;
  // With no style chosen, Connect takes the preferred style of the Oracle home it finds.
  CallStyle = kCallStyleNone;
  EnableIntegers = true;
  UnicodeClobs = true;
  // Zero stands for not yet known. While MaxCharSizeAuto is on, ClearSessionState puts it back to
  // zero at each disconnect; a size set by hand survives.
  MaxCharSize = 0;
  MaxCharSizeAuto = true;
  NumberLimits = {0, 9, 0, 15, 0, 0, 0, 0};
  // These two calls replace the BCD and FmtBCD entries of the list above with the parts of the
  // default texts, so editing those entries in the list has no effect.
  ParsePrecisionScale(kDefaultBCDPrecision, NumberLimits[nlBCDPrecision], NumberLimits[nlBCDScale]);
  ParsePrecisionScale(kDefaultFmtBCDPrecision, NumberLimits[nlFmtBCDPrecision], NumberLimits[nlFmtBCDScale]);
  UnicodeAsNational = false;
  for (int i = 0; i < kNlsParamCount; ++i) Nls[i].Name = kNlsNames[i];
  ConnectionList().Add(this);
}

// A failing logoff is swallowed, because an exception leaving a destructor would end the program.
// The timer thread was given a pointer to this object, so it goes while the members are still
// alive; Disconnect only disarms it.
TOCIConnection::~TOCIConnection() {
  try {
    Disconnect();
  } catch (...) {
  }
  ConnectionList().Remove(this);
  timeoutThread_.reset();
  // The cached partners may hold the session; they go before the base.
  InternalCommand.reset();
  InternalRecordSet.reset();
  InternalTransaction.reset();
}

void TOCIConnection::InitCommandProp(TKwCommand* command) { command->SetProp(prAutoCommit, Variant(false)); }

std::unique_ptr<TKwCommand> TOCIConnection::NewCommand() { return std::make_unique<TOCICommand>(); }

[[noreturn]] void TOCIConnection::RaiseError(const std::string& message) { throw Exception(message); }

// Home, the API tables and the error handle are all reached through SvcCtx. They are null before
// Connect and again after Disconnect, so callers have to test them or know that a context exists.
TOracleHome* TOCIConnection::Home() const { return SvcCtx ? SvcCtx->Home() : nullptr; }
TOCI8API* TOCIConnection::OCI8() const { return SvcCtx ? SvcCtx->OCI8() : nullptr; }
TOCI7API* TOCIConnection::OCI7() const { return SvcCtx ? SvcCtx->OCI7() : nullptr; }
void* TOCIConnection::ErrorHandle() const { return SvcCtx ? SvcCtx->ErrorHandle() : nullptr; }

// Once there is a context, the home really in use decides; before that only the Direct setting can
// answer.
bool TOCIConnection::IsDirect() const {
  if (TOracleHome* home = Home()) return home->IsDirect();
  return Direct;
}

// Gives 0 without a service context, so a test such as "< 9000" is then true and one such as ">=
// 9000" is false.
uint16_t TOCIConnection::ClientVersionNumber() const {
  TOracleHome* home = Home();
  return home ? home->OCIVersion : 0;
}

uint8_t TOCIConnection::HomeCapabilities() const {
  TOracleHome* home = Home();
  return home ? home->Capabilities : 0;
}

// Lock and Unlock each test ThreadSafety for themselves, so the setting must not change between
// the two calls of a pair, or the lock is left without being entered or never left.
void TOCIConnection::Lock() {
  if (ThreadSafety) lock_.Enter();
}

void TOCIConnection::Unlock() {
  if (ThreadSafety) lock_.Leave();
}

// ---------------------------------------------------------------- errors

void TOCIConnection::OCIErrorHandler(uint8_t callStyle, sword status, bool useCallback, void*) {
  // Turns a failed status into an exception. The call style decides where the code and text come
  // from; the only way to return normally is a success-with-info status in the OCI 8 style.
  int32_t code = 0;
  std::string message;
  if (callStyle == kCallStyleOCI73) {
    // OCI 7 statuses are negative error codes. A status of -1017 is looked up as -1017 and
    // reported as 1017; -9 is replaced by -1 first and so reported as 1.
    code = status == -9 ? -1 : status;
    char buffer[513] = {};
    // If the client library has no oerhms, the message stays empty but the code is still reported.
    if (TOCI7API* api = OCI7(); api && api->IsLinked(oci7::oerhms))
      api->Call<oci7::oerhms>(Lda, static_cast<sb2>(code), reinterpret_cast<OraText*>(buffer),
                              sword{512});
    message = buffer;
    code = code < 0 ? -code : code;
  } else if (callStyle == kCallStyleOCI80) {
    if (!SvcCtx || !SvcCtx->OCI8()) RaiseError(SOCINotInitialized);
    code = SvcCtx->OCI8()->GetErrorText(status, SvcCtx, message);
    // Cuts line ends, blanks and other control characters off the tail. The cast to unsigned keeps
    // bytes above 127, as in UTF-8 text, from counting as negative and being cut too.
    size_t end = message.size();
    while (end > 0 && static_cast<unsigned char>(message[end - 1]) <= 32) --end;
    message.resize(end);
  } else {
    RaiseError(SOCINotInitialized);
  }
  // Stored before anything is raised, so it also holds the code when the error ends as an
  // information message or a silent abort.
  LastErrorCode = static_cast<uint32_t>(code);
  EOraError error(code, message);
  // A success with information is no failure: it goes to OnInfoMessage, or is dropped without a
  // handler, and the caller carries on. Compilation errors arrive with the same status but are
  // raised as real errors.
  if (callStyle == kCallStyleOCI80 && status == OCI_SUCCESS_WITH_INFO && code != kErrCompiledWithErrors) {
    if (OnInfoMessage) OnInfoMessage(error);
    return;
  }
  bool fail = true;
  // ProcessError may clear fail to suppress the error. The caller still cannot go on as if the
  // call had worked, so EAbort is thrown in place of EOraError.
  if (useCallback) ProcessError(error, fail);
  if (fail) throw error;
  throw EAbort(std::string());
}

// ---------------------------------------------------------------- helpers

void TOCIConnection::AttrSet(void* handle, ub4 handleType, const void* value, ub4 size, ub4 attribute) {
  Check(OCI8()->Call<oci8::OCIAttrSet>(handle, handleType, const_cast<void*>(value), size,
                                       attribute, ErrorHandle()));
}

// Encodes the text to suit the environment, UTF-16 or 8-bit, and passes its size along with it.
// The buffer lives only until AttrSet returns.
void TOCIConnection::AttrSetText(void* handle, ub4 handleType, const std::string& text, ub4 attribute) {
  const TOCITextBuffer buffer(text, SvcCtx->UnicodeEnv());
  AttrSet(handle, handleType, buffer.Data(), buffer.Size(), attribute);
}

// Clears the caller's variable before the call, so freeing the same handle twice does nothing. The
// API is found through SvcCtx, so handles must be freed before the context is released.
void TOCIConnection::FreeHandle(void*& handle, ub4 handleType) {
  if (!handle) return;
  void* h = handle;
  handle = nullptr;
  if (TOCI8API* api = OCI8()) api->Call<oci8::OCIHandleFree>(h, handleType);
}

// Frees only the areas this connection allocated. An Lda set from outside is left in place, since
// Lda is cleared only when it points to the owned buffer.
void TOCIConnection::FreeLda() {
  if (ownedLda_ && Lda == ownedLda_.get()) Lda = nullptr;
  ownedLda_.reset();
  ownedHda_.reset();
  Hda = nullptr;
}

// Drops the one reference that Connect, SetLda or SetSvcCtx took. The context lives on if another
// connection shares it.
void TOCIConnection::ReleaseSvcCtx() {
  if (!SvcCtx) return;
  TOCISvcCtx* s = SvcCtx;
  SvcCtx = nullptr;
  s->Release();
}

// ---------------------------------------------------------------- connect

TOCIEnvironment* TOCIConnection::ChooseEnvironment() {
  // Environments are shared: exclusive environments are not used.
  constexpr bool kExclusiveEnvironments = false;
  // With the constant false, the first argument is false in both calls, whatever ThreadSafety is.
  // Only a home with a client library gets the subscription port; Direct passes 0.
  if (Direct)
    return OracleHomes().GetDirectHome()->AllocEnvironment(ThreadSafety && kExclusiveEnvironments,
                                                           UnicodeEnvironment, 0);
  TOracleHome* home = OracleHomes().GetHome(HomeName);
  return home->AllocEnvironment(ThreadSafety && kExclusiveEnvironments && ConnectionType != ctOCIPooled,
                                UnicodeEnvironment, static_cast<int32_t>(SubscriptionPort));
}

void TOCIConnection::Connect(const std::string& poolName) {
  // A second call while connected does nothing. Otherwise the steps run in a fixed order:
  // environment and context, call style, logon, then the session settings, which need a working
  // session.
  if (Connected) return;
  TOCIEnvironment* environment = ChooseEnvironment();
  SvcCtx = new TOCISvcCtx(environment, UseUnicode);
  SvcCtx->AddRef();
  try {
    ServerVersionFull.clear();
    ServerVersion.clear();
    ServerVersionNumber = 0;
    TOracleHome* home = Home();
    const uint8_t offered = CallStyle == kCallStyleOCI73 ? kCapOCI7 : kCapOCI8;
    // Keeps the requested style only if the home offers it. If OCI73 is asked of a home whose
    // Capabilities lack kCapOCI7, the home's own OCICallStyle is used instead, without an error.
    if (CallStyle == kCallStyleNone || !(home->Capabilities & offered)) CallStyle = home->OCICallStyle;
    if (ProxyConnection && CallStyle != kCallStyleOCI80) RaiseError(SNeedOCI80);
    // A Direct session logs on by itself: it cannot borrow another session.
    if (ProxyConnection && home->IsDirect()) RaiseError(SProxyDirect);
    // Statements start with the connection's style; Logon may lower this to OCI73 for an old
    // server.
    StatementCallStyle = CallStyle;
    // Rewrites the paths in SSLOptions themselves, so they stay changed after Connect:
    // "C:\certs\ca.pem" becomes "C:/certs/ca.pem".
    for (std::string* name : {&SSLOptions->CA, &SSLOptions->Cert, &SSLOptions->Key})
      *name = StringReplaceAll(*name, "\\", "/");
    if (CallStyle == kCallStyleOCI73)
      LogonOCI7();
    else if (CallStyle == kCallStyleOCI80)
      ConnectionType == ctOCIPooled ? (PoolName = poolName, PooledLogon()) : Logon();
    else
      RaiseError(SOCINotInitialized);
    // Set before the settings below, because SetStatementCache does nothing until it is true. It
    // also tells the handler at the end whether there is a session to log off.
    Connected = true;
    SetStatementCache();
    SetFailoverCallback();
    ApplyNlsSettings();
    ReadSessionInformation();
    SetOptimizerMode();
    // This is the route for clients older than 9000. For newer ones Logon sets the identifier as
    // an attribute of the session handle before the session begins.
    if (!ClientIdentifier.empty() && ClientVersionNumber() < 9000) SetClientIdentifier();
    if (!Schema.empty()) SetCurrentSchema(Schema);
    TKwConnection::Connect(poolName);
  } catch (...) {
    // A failure after the logon needs a full Disconnect; a failure before it only has the context
    // to release, as the logon methods free their own handles. An error during this clean-up is
    // dropped so that the first one reaches the caller.
    if (Connected) {
      try {
        Disconnect();
      } catch (...) {
      }
    } else {
      ReleaseSvcCtx();
    }
    SvcCtx = nullptr;
    throw;
  }
}

void TOCIConnection::LogonOCI7() {
  TOCI7API* api = OCI7();
  if (!api) RaiseError(SNeedOCI73);
  try {
    // An Lda already set is used as it is; only a missing one is allocated, and only that one is
    // freed by FreeLda later.
    if (!Lda) {
      ownedLda_ = std::make_unique<uint8_t[]>(kOCI7LdaSize);
      std::memset(ownedLda_.get(), 0, kOCI7LdaSize);
      Lda = ownedLda_.get();
    }
    if (!ownedHda_) ownedHda_ = std::make_unique<uint8_t[]>(kOCI7HdaSize);
    Hda = ownedHda_.get();
    // olog expects the host data area to be all zeros, so a buffer kept from an earlier logon is
    // wiped too.
    std::memset(Hda, 0, kOCI7HdaSize);
    // The length -1 tells OCI 7 that the text ends with a null character.
    const sword status = api->Call<oci7::olog>(Lda, static_cast<ub1*>(Hda), reinterpret_cast<const OraText*>(Username.c_str()), sword{-1},
        reinterpret_cast<const OraText*>(Password.c_str()), sword{-1},
        reinterpret_cast<const OraText*>(Server.c_str()), sword{-1}, ub4{0});
    Check(status);
    if (ThreadSafety && !TOCI7API::GetOCI7ThreadMode()) api->InitThreads(true);
  } catch (...) {
    FreeLda();
    throw;
  }
}

void TOCIConnection::Logon() {
  // A UTF-16 environment returns its texts in UTF-16, so it is refused unless the connection works
  // in Unicode as well.
  if (SvcCtx->UnicodeEnv() && !UseUnicode) RaiseError(SUseUnicodeRequired);
  // An older client makes an 8-bit environment whatever was asked, and
  // would take the UTF-16 texts for 8-bit ones.
  if (SvcCtx->UnicodeEnv() && !IsDirect() && ClientVersionNumber() < 9000) RaiseError(SUnicodeEnvironmentClient);
  TOCI8API* api = OCI8();
  void* env = SvcCtx->EnvHandle();
  SvcCtx->AllocSvcCtxHandle();
  void* svc = SvcCtx->SvcCtxHandle();
  try {
    // A proxy session runs over the server handle of ProxyConnection, so ServerHandle stays null
    // here. The clean-up and DisconnectOCI8 rely on that to leave the other connection attached.
    if (!ProxyConnection && !ServerHandle)
      Check(api->Call<oci8::OCIHandleAlloc>(env, &ServerHandle, OCI_HTYPE_SERVER,
                                            size_t{0}, nullptr));
    if (!SessionHandle)
      Check(api->Call<oci8::OCIHandleAlloc>(env, &SessionHandle, OCI_HTYPE_SESSION,
                                            size_t{0}, nullptr));
    if (!ClientIdentifier.empty() && ClientVersionNumber() >= 9000)
      AttrSetText(SessionHandle, OCI_HTYPE_SESSION, ClientIdentifier, OCI_ATTR_CLIENT_IDENTIFIER);
    if (!ProxyConnection) {
      const TOCITextBuffer server(Server, SvcCtx->UnicodeEnv());
      // One lock serves attaching here and beginning the session below, so logons on different
      // threads take turns at these calls. It is held just for the call itself.
      TLogonGuard logon;
      Check(api->Call<oci8::OCIServerAttach>(ServerHandle, ErrorHandle(), server.Data(),
                                             static_cast<sb4>(server.Size()), ub4{0}));
    }
    const bool hasLibrary = HomeCapabilities() & kCapOCI7;
    if (hasLibrary && !ProxyConnection) AttrSetText(ServerHandle, OCI_HTYPE_SERVER, InternalName, OCI_ATTR_INTERNAL_NAME);
    // This inner block starts after the attach, so its handler can detach. If the attach itself
    // fails, the outer handler only frees the handles.
    try {
      // The service context must know its server before OCISessionBegin can use it. For a handle
      // attribute the pointer itself is the value, hence the size 0.
      AttrSet(svc, OCI_HTYPE_SVCCTX, ProxyConnection ? ProxyConnection->ServerHandle : ServerHandle, 0,
              OCI_ATTR_SERVER);
      ub4 credentials;
      if (ProxyConnection) {
        AttrSetText(SessionHandle, OCI_HTYPE_SESSION, Username, OCI_ATTR_USERNAME);
        // A proxy session may go without a password, because the session of ProxyConnection
        // vouches for it through the proxy credentials.
        if (!Password.empty()) AttrSetText(SessionHandle, OCI_HTYPE_SESSION, Password, OCI_ATTR_PASSWORD);
        AttrSet(SessionHandle, OCI_HTYPE_SESSION, ProxyConnection->SessionHandle, 0, OCI_ATTR_PROXY_CREDENTIALS);
        credentials = OCI_CRED_PROXY;
      } else if (!Username.empty()) {
        AttrSetText(SessionHandle, OCI_HTYPE_SESSION, Username, OCI_ATTR_USERNAME);
        AttrSetText(SessionHandle, OCI_HTYPE_SESSION, Password, OCI_ATTR_PASSWORD);
        credentials = OCI_CRED_RDBMS;
      } else {
        // With no user name the logon is left to external authentication, and neither name nor
        // password is set.
        credentials = OCI_CRED_EXT;
      }
      ub4 mode = ConnectModeSessionMode(ConnectMode);
      // The cache has to be asked for when the session begins. SetStatementCache later sets its
      // size under the same condition, so the two must keep using StatementCacheUsable.
      if (StatementCacheUsable())
        mode += OCI_STMT_CACHE;
      // These attributes exist only for the Direct home and must be set before the session begins,
      // which is when the logon uses them.
      if (IsDirect()) {
        ub4 timeout = ConnectionTimeout;
        AttrSet(svc, OCI_HTYPE_SVCCTX, &timeout, sizeof timeout, OCI_ATTR_DIRECT_CONNECT_TIMEOUT);
        // The character set is picked in this order: UTF-16 when UseUnicode is on, then
        // CharsetName if given, then the numeric CharsetId.
        if (UseUnicode) {
          ub2 id = kUTF16CharsetId;
          AttrSet(svc, OCI_HTYPE_SVCCTX, &id, sizeof id, OCI_ATTR_CHARSET_ID);
        } else if (!CharsetName.empty()) {
          AttrSet(svc, OCI_HTYPE_SVCCTX, CharsetName.data(), static_cast<ub4>(CharsetName.size()), OCI_ATTR_CHARSET);
        } else {
          ub2 id = CharsetId;
          AttrSet(svc, OCI_HTYPE_SVCCTX, &id, sizeof id, OCI_ATTR_CHARSET_ID);
        }
        ub4 ipVersion = IPVersion;
        AttrSet(svc, OCI_HTYPE_SVCCTX, &ipVersion, sizeof ipVersion, OCI_ATTR_DIRECT_IP_VERSION);
        AttrSet(svc, OCI_HTYPE_SVCCTX, IOHandler, 0, OCI_ATTR_DIRECT_IOHANDLER);
        AttrSet(svc, OCI_HTYPE_SVCCTX, HttpOptions.get(), 0, OCI_ATTR_DIRECT_HTTP_OPTIONS);
        AttrSet(svc, OCI_HTYPE_SVCCTX, ProxyOptions.get(), 0, OCI_ATTR_DIRECT_PROXY_OPTIONS);
        AttrSet(svc, OCI_HTYPE_SVCCTX, SSLOptions.get(), 0, OCI_ATTR_DIRECT_SSL_OPTIONS);
      }
      {
        TLogonGuard logon;
        Check(api->Call<oci8::OCISessionBegin>(svc, ErrorHandle(), SessionHandle,
                                               credentials, mode));
      }
      // Binds the begun session to the service context; calls made through the context run in this
      // session from here on. The version query on the next line already needs it.
      AttrSet(svc, OCI_HTYPE_SVCCTX, SessionHandle, 0, OCI_ATTR_SESSION);
      // A server older than 8000 gets its statements in the OCI 7 style, while the connection
      // itself stays in the OCI 8 style.
      if (hasLibrary && GetServerVersionNumber() < 8000) StatementCallStyle = kCallStyleOCI73;
    } catch (...) {
      // Detaches only a server this connection attached. An error here is dropped so that the
      // original one is thrown on.
      if (ServerHandle && !ProxyConnection) {
        try {
          Check(api->Call<oci8::OCIServerDetach>(ServerHandle, ErrorHandle(), ub4{0}));
        } catch (...) {
        }
      }
      throw;
    }
  } catch (const EFailOver&) {
    // The error handling reconnected: the session is the new one.
  } catch (...) {
    // Puts the connection back to having no handles, so a later Connect allocates new ones.
    // Handles that were never allocated are null and are skipped.
    FreeHandle(SessionHandle, OCI_HTYPE_SESSION);
    FreeHandle(ServerHandle, OCI_HTYPE_SERVER);
    SvcCtx->FreeSvcCtxHandle();
    throw;
  }
}

// Takes a ready session from the pool instead of opening one. Connect stores PoolName just before
// the call, and the user name and password travel in AuthInfoHandle, which DisconnectOCI8 frees.
void TOCIConnection::PooledLogon() {
  if (SvcCtx->UnicodeEnv() && !UseUnicode) RaiseError(SUseUnicodeRequired);
  TOCI8API* api = OCI8();
  try {
    if (!AuthInfoHandle)
      Check(api->Call<oci8::OCIHandleAlloc>(SvcCtx->EnvHandle(), &AuthInfoHandle,
                                            OCI_HTYPE_SESSION, size_t{0}, nullptr));
    AttrSetText(AuthInfoHandle, OCI_HTYPE_SESSION, Username, OCI_ATTR_USERNAME);
    AttrSetText(AuthInfoHandle, OCI_HTYPE_SESSION, Password, OCI_ATTR_PASSWORD);
    SvcCtx->GetPooledSvcCtx(PoolName, AuthInfoHandle);
  } catch (...) {
    FreeHandle(AuthInfoHandle, OCI_HTYPE_SESSION);
    throw;
  }
}

// The version test is strict: a client numbered 9200 does not get the cache, one numbered 10200
// does.
bool TOCIConnection::StatementCacheUsable() const {
  return StatementCache && (HomeCapabilities() & kCapOCI7) && CallStyle == kCallStyleOCI80 &&
         ClientVersionNumber() > 9200;
}

void TOCIConnection::SetStatementCache() {
  if (!Connected || !StatementCacheUsable()) return;
  ub4 size = StatementCacheSize;
  AttrSet(SvcCtx->SvcCtxHandle(), OCI_HTYPE_SVCCTX, &size, sizeof size, OCI_ATTR_STMTCACHESIZE);
}

// Registers the callback only where this connection has its own attached server handle, in the OCI
// 8 style against a server of 8000 or later. The record carries this as context, which
// FailoverCallback casts back.
void TOCIConnection::SetFailoverCallback() {
  if (ProxyConnection || !(HomeCapabilities() & kCapOCI7) || CallStyle != kCallStyleOCI80 ||
      ConnectionType != ctDefault || GetServerVersionNumber() < 8000)
    return;
  TOCIFocbkStruct record{&TOCIConnection::FailoverCallback, this};
  AttrSet(ServerHandle, OCI_HTYPE_SERVER, &record, 0, OCI_ATTR_FOCBK);
}

// Sends only the parameters marked as changed, so the others keep the session's own defaults.
// Connect runs it for a new session and FailoverCallback after a failover.
void TOCIConnection::ApplyNlsSettings() {
  for (int i = 0; i < kNlsParamCount; ++i)
    if (Nls[i].Changed) SetSessionParameter(Nls[i].Name, Nls[i].Value);
}

// ---------------------------------------------------------------- disconnect

void TOCIConnection::Disconnect() {
  // Safe to repeat: the flag is cleared before any work, so a second or nested call returns at
  // once.
  if (!Connected) return;
  Connected = false;
  std::exception_ptr failure;
  if (SvcCtx) {
    // Object types described through this session let go of it.
    ObjectTypes().ClearTypes(SvcCtx, KeepOCIData);
    try {
      if (CallStyle == kCallStyleOCI73)
        DisconnectOCI7();
      else if (CallStyle == kCallStyleOCI80)
        DisconnectOCI8();
      else
        RaiseError(SOCINotInitialized);
    } catch (...) {
      // Kept until the end, so that the context is released and the state cleared even when the
      // logoff fails.
      failure = std::current_exception();
    }
  }
  // Comes after the logoff, because the API, the error handle and FreeHandle all work through
  // SvcCtx.
  ReleaseSvcCtx();
  // A borrowed session is gone now, and the next one that Connect opens belongs to this
  // connection.
  OwnsSession = true;
  ClearSessionState();
  if (failure) std::rethrow_exception(failure);
}

void TOCIConnection::DisconnectOCI7() {
  std::exception_ptr failure;
  // A session borrowed through SetLda or AssignConnect is not logged off; the connection only
  // forgets it.
  if (OwnsSession) {
    try {
      if (TOCI7API* api = OCI7()) Check(api->Call<oci7::ologof>(Lda));
    } catch (...) {
      failure = std::current_exception();
    }
  }
  ownedHda_.reset();
  Hda = nullptr;
  if (ownedLda_)
    FreeLda();
  else
    Lda = nullptr;
  if (failure) std::rethrow_exception(failure);
}

void TOCIConnection::DisconnectOCI8() {
  std::exception_ptr failure;
  TOCI8API* api = OCI8();
  try {
    // Disarms the timer first, so that it does not break into the logoff calls.
    StopTimeout();
    if (ConnectionType == ctOCIPooled) {
      // The session goes back to the pool and stays open there, so neither session end nor server
      // detach is called.
      Check(api->Call<oci8::OCISessionRelease>(SvcCtx->SvcCtxHandle(), ErrorHandle(),
                                               static_cast<OraText*>(nullptr), ub4{0}, ub4{0}));
      SvcCtx->FreeSvcCtxHandle();
    } else if (OwnsSession) {
      // Holds the first error, so a failed session end still lets the detach run, and the error
      // reported is the one that came first.
      std::exception_ptr first;
      if (ErrorHandle() && SvcCtx->SvcCtxHandle()) {
        try {
          Check(api->Call<oci8::OCISessionEnd>(SvcCtx->SvcCtxHandle(), ErrorHandle(),
                                               SessionHandle, ub4{0}));
        } catch (...) {
          first = std::current_exception();
        }
      }
      if (ServerHandle) {
        try {
          Check(api->Call<oci8::OCIServerDetach>(ServerHandle, ErrorHandle(), ub4{0}));
        } catch (...) {
          if (!first) first = std::current_exception();
        }
      }
      SvcCtx->FreeSvcCtxHandle();
      if (first) std::rethrow_exception(first);
    }
  } catch (...) {
    failure = std::current_exception();
  }
  // Reached on every path, with or without an error. With a borrowed session these handles are
  // null and the calls do nothing.
  FreeHandle(AuthInfoHandle, OCI_HTYPE_SESSION);
  FreeHandle(SessionHandle, OCI_HTYPE_SESSION);
  FreeHandle(ServerHandle, OCI_HTYPE_SERVER);
  if (ownedLda_) FreeLda();
  svcLda_.reset();
  if (failure) std::rethrow_exception(failure);
}

void TOCIConnection::ClearSessionState() {
  // The cached internal partners hold the session's service context.
  {
    // The partners are moved out under CacheLock but destroyed after it is left, when the outer
    // block ends, so their destructors do not run while the lock is held.
    std::unique_ptr<TKwCommand> command;
    std::unique_ptr<TKwRecordSet> recordSet;
    {
      std::lock_guard<TCriticalSection> guard(CacheLock);
      command = std::move(InternalCommand);
      recordSet = std::move(InternalRecordSet);
    }
  }
  ServerVersionFull.clear();
  ServerVersion.clear();
  ServerVersionNumber = 0;
  CachedCurrentSchema.clear();
  CachedSessionUser.clear();
  MaxStringSize = 0;
  CharsetId = 0;
  ComputedCharsetId = 0;
  if (MaxCharSizeAuto) MaxCharSize = 0;
  // Values the user changed are kept for the next Connect to send again; values that merely
  // mirrored the old session are dropped.
  for (TNlsParam& p : Nls)
    if (!p.Changed) p.Value.clear();
}

// ---------------------------------------------------------------- sharing

void* TOCIConnection::GetLda() {
  // In the OCI 7 style this is the logon area itself. In the OCI 8 style the service context is
  // converted into a buffer owned by the connection, filled again on each call and freed by
  // DisconnectOCI8, so callers must not keep the pointer past a disconnect.
  if (CallStyle == kCallStyleOCI73) return Lda;
  if (!SvcCtx) return nullptr;
  if (!svcLda_) {
    svcLda_ = std::make_unique<uint8_t[]>(kOCI7LdaSize);
    std::memset(svcLda_.get(), 0, kOCI7LdaSize);
  }
  SvcCtx->ToLda(svcLda_.get());
  return svcLda_.get();
}

// Takes over a session opened elsewhere, without owning it; null only disconnects. CallStyle must
// be set beforehand, as it decides whether the area is used directly or turned into a service
// context.
void TOCIConnection::SetLda(void* lda) {
  if (lda == Lda) return;
  Disconnect();
  // Stored only after Disconnect, which clears Lda in the OCI 7 style.
  Lda = lda;
  OwnsSession = lda == nullptr;
  Connected = lda != nullptr;
  StatementCallStyle = CallStyle;
  if (CallStyle == kCallStyleOCI80 && lda) {
    if (!SvcCtx) {
      SvcCtx = new TOCISvcCtx(ChooseEnvironment(), UseUnicode);
      SvcCtx->AddRef();
    }
    // The handle comes from the foreign logon area, so the context is told that it does not own
    // it.
    SvcCtx->OwnsHandle = false;
    SvcCtx->FromLda(lda);
  }
}

void TOCIConnection::SetSvcCtx(TOCISvcCtx* svcCtx) {
  if (svcCtx == SvcCtx) return;
  Disconnect();
  // The new context gains its reference before the old one loses its own, so the new one cannot
  // vanish in between. Disconnect has already released the old one if the connection was open;
  // ReleaseSvcCtx covers the other case.
  if (svcCtx) svcCtx->AddRef();
  ReleaseSvcCtx();
  SvcCtx = svcCtx;
  OwnsSession = svcCtx == nullptr;
  // A context without a handle is kept but does not count as connected.
  Connected = svcCtx && svcCtx->SvcCtxHandle();
  StatementCallStyle = CallStyle;
}

// Makes this connection work in the source's session. The context is shared by reference and
// OwnsSession ends up false, so disconnecting here does not log the source off. A source of
// another kind just leaves this connection empty.
void TOCIConnection::AssignConnect(TKwConnection* source) {
  if (source == this) return;
  Disconnect();
  auto* s = dynamic_cast<TOCIConnection*>(source);
  if (!s) {
    Lda = nullptr;
    SetSvcCtx(nullptr);
    return;
  }
  CallStyle = s->CallStyle;
  if (CallStyle == kCallStyleOCI73) {
    SetSvcCtx(s->SvcCtx);
    // In the OCI 7 style the session lives in the logon area, so ownership and Connected follow
    // from it and override what SetSvcCtx worked out from the context.
    Lda = s->GetLda();
    OwnsSession = false;
    Connected = Lda != nullptr;
  } else if (CallStyle == kCallStyleOCI80) {
    SetSvcCtx(s->SvcCtx);
  } else {
    RaiseError(SOCINotInitialized);
  }
  // Overrides the value SetSvcCtx took from CallStyle, because the source may use OCI 7 statements
  // on an OCI 8 connection.
  StatementCallStyle = s->StatementCallStyle;
  Assign(source);
  // The session is the same, so what the source has already learned about it holds here and need
  // not be asked again.
  CachedCurrentSchema = s->CachedCurrentSchema;
  CachedSessionUser = s->CachedSessionUser;
  CharsetId = s->CharsetId;
  ComputedCharsetId = s->ComputedCharsetId;
  MaxStringSize = s->MaxStringSize;
  GetInternalTransaction()->AssignConnect(s->GetInternalTransaction());
}

void TOCIConnection::Assign(TKwConnection* source) {
  // Copies settings, not the session. A source that is not an Oracle connection contributes only
  // what the base class copies.
  TKwConnection::Assign(source);
  auto* s = dynamic_cast<TOCIConnection*>(source);
  if (!s) return;
  ThreadSafety = s->ThreadSafety;
  ConnectMode = s->ConnectMode;
  EnableIntegers = s->EnableIntegers;
  EnableLargeInt = s->EnableLargeInt;
  EnableNumbers = s->EnableNumbers;
  UnicodeClobs = s->UnicodeClobs;
  ConnectionTimeout = s->ConnectionTimeout;
  StatementCache = s->StatementCache;
  StatementCacheSize = s->StatementCacheSize;
  HomeName = s->HomeName;
  Direct = s->Direct;
  IPVersion = s->IPVersion;
  ConnectionType = s->ConnectionType;
  ClientIdentifier = s->ClientIdentifier;
  OptimizerMode = s->OptimizerMode;
  Schema = s->Schema;
  TimeStampAsString = s->TimeStampAsString;
  IntervalAsString = s->IntervalAsString;
  NumberLimits = s->NumberLimits;
  CharsetName = s->CharsetName;
  MaxCharSize = s->MaxCharSize;
  MaxCharSizeAuto = s->MaxCharSizeAuto;
  UseUnicode = s->UseUnicode;
  // The Changed flags come along with the values, so the next Connect sends the same parameters as
  // the source would.
  Nls = s->Nls;
  UnicodeAsNational = s->UnicodeAsNational;
}

void TOCIConnection::SetCallStyle(uint8_t style) {
  if (style == CallStyle) return;
  // Must come before the change, because Disconnect picks the logoff calls by the style the
  // session was opened with.
  Disconnect();
  CallStyle = style;
}

void TOCIConnection::SetConnectionType(TConnectionType type) {
  // The type may not change while connected: DisconnectOCI8 uses it to choose between returning
  // the session to the pool and ending it.
  KW_ASSERT(!Connected, kOraClassesUnit);
  ConnectionType = type;
}

void TOCIConnection::SetNonBlocking(bool value) {
  // Without a session the request is ignored and not remembered, so it has to be repeated after a
  // connect.
  if (!Connected) return;
  if (CallStyle != kCallStyleOCI73 && CallStyle != kCallStyleOCI80) RaiseError(SOCINotInitialized);
  TOCI7API* api = OCI7();
  if (!api) RaiseError(SNeedOCI73);
  // The switch uses OCI 7 calls even in the OCI 8 style, where GetLda converts the service context
  // into the logon area they need.
  void* lda = GetLda();
  Check(value ? api->Call<oci7::onbset>(lda) : api->Call<oci7::onbclr>(lda));
}

// ---------------------------------------------------------------- calls

void TOCIConnection::Break() {
  // Asks the server to stop the running call. It does not take lock_, since a thread holding that
  // lock during the call would block the very request meant to interrupt it.
  if (!Connected || !SvcCtx) return;
  if (CallStyle == kCallStyleOCI73) {
    if (TOCI7API* api = OCI7()) Check(api->Call<oci7::obreak>(Lda));
  } else {
    Check(OCI8()->Call<oci8::OCIBreak>(SvcCtx->SvcCtxHandle(), ErrorHandle()));
  }
}

// Creates the thread at first use and only arms it again afterwards. In the OCI 7 style nothing is
// timed.
void TOCIConnection::StartTimeout(int32_t seconds) {
  if (CallStyle != kCallStyleOCI80) return;
  if (!timeoutThread_) {
    timeoutThread_ = std::make_unique<TTimeoutThread>(this);
    timeoutThread_->Start();
  }
  timeoutThread_->Arm(seconds);
}

void TOCIConnection::StopTimeout() {
  if (timeoutThread_) timeoutThread_->Disarm();
}

int32_t TOCIConnection::TimeoutBreakCount() const { return timeoutThread_ ? timeoutThread_->BreakCount() : 0; }

sb4 TOCIConnection::FailoverCallback(void*, void*, void* context, ub4 type, ub4 event) {
  auto* connection = static_cast<TOCIConnection*>(context);
  if (event == OCI_FO_END) {
    // The session after a failover starts with default NLS values, so the changed ones are sent
    // again. Errors are swallowed because an exception must not pass through the client library
    // that makes this call.
    try {
      connection->ApplyNlsSettings();
    } catch (...) {
    }
  }
  if (!connection->OnFailover) return 0;
  bool retry = false;
  connection->OnFailover(event, type, retry);
  // OCI_FO_RETRY asks the client library to try the failover again; 0 lets it carry on.
  return retry ? OCI_FO_RETRY : 0;
}

void TOCIConnection::ChangePassword(const std::string& newPassword) {
  // Works with or without an open session. When connected it uses the current context; otherwise
  // it builds a temporary one with its own server and session handles and takes it down again
  // afterwards.
  const bool wasConnected = Connected;
  TOCISvcCtx* svcCtx = SvcCtx;
  TOCISvcCtx* own = nullptr;
  void* server = nullptr;
  void* session = nullptr;
  if (!wasConnected) {
    own = new TOCISvcCtx(ChooseEnvironment(), UseUnicode);
    own->AddRef();
    svcCtx = own;
  }
  TOCI8API* api = svcCtx->OCI8();
  const bool unicode = svcCtx->UnicodeEnv();
  // Checks against the context in use, because SvcCtx may be null when the temporary one does the
  // work.
  auto check = [&](sword status) { api->Check(status, svcCtx); };
  try {
    if (!wasConnected) {
      svcCtx->AllocSvcCtxHandle();
      check(api->Call<oci8::OCIHandleAlloc>(svcCtx->EnvHandle(), &server, OCI_HTYPE_SERVER,
                                            size_t{0}, nullptr));
      check(api->Call<oci8::OCIHandleAlloc>(svcCtx->EnvHandle(), &session,
                                            OCI_HTYPE_SESSION, size_t{0}, nullptr));
      const TOCITextBuffer text(Server, unicode);
      check(api->Call<oci8::OCIServerAttach>(server, svcCtx->ErrorHandle(), text.Data(),
                                             static_cast<sb4>(text.Size()), ub4{0}));
      check(api->Call<oci8::OCIAttrSet>(svcCtx->SvcCtxHandle(), OCI_HTYPE_SVCCTX, server, ub4{0},
                                        OCI_ATTR_SERVER, svcCtx->ErrorHandle()));
      // The session handle is attached without being begun; the password call below authenticates
      // it.
      check(api->Call<oci8::OCIAttrSet>(svcCtx->SvcCtxHandle(), OCI_HTYPE_SVCCTX, session,
                                        ub4{0}, OCI_ATTR_SESSION, svcCtx->ErrorHandle()));
      if (svcCtx->Home()->IsDirect()) {
        ub4 timeout = ConnectionTimeout;
        check(api->Call<oci8::OCIAttrSet>(svcCtx->SvcCtxHandle(), OCI_HTYPE_SVCCTX, &timeout,
                                          ub4{sizeof timeout}, OCI_ATTR_DIRECT_CONNECT_TIMEOUT,
                                          svcCtx->ErrorHandle()));
        if (UseUnicode) {
          ub2 id = kUTF16CharsetId;
          check(api->Call<oci8::OCIAttrSet>(svcCtx->SvcCtxHandle(), OCI_HTYPE_SVCCTX, &id,
                                            ub4{sizeof id}, OCI_ATTR_CHARSET_ID, svcCtx->ErrorHandle()));
        } else if (!CharsetName.empty()) {
          check(api->Call<oci8::OCIAttrSet>(svcCtx->SvcCtxHandle(), OCI_HTYPE_SVCCTX,
                                            CharsetName.data(), static_cast<ub4>(CharsetName.size()),
                                            OCI_ATTR_CHARSET, svcCtx->ErrorHandle()));
        }
      }
    }
    const TOCITextBuffer user(Username, unicode), oldPw(Password, unicode), newPw(newPassword, unicode);
    // OCI_AUTH makes this call log the user on with the old password where no session has begun,
    // so it also works without a prior OCISessionBegin.
    check(api->Call<oci8::OCIPasswordChange>(svcCtx->SvcCtxHandle(), svcCtx->ErrorHandle(),
                                             user.Data(), user.Size(), oldPw.Data(), oldPw.Size(), newPw.Data(),
                                             newPw.Size(), OCI_AUTH));
  } catch (...) {
    if (own) {
      if (server) api->Call<oci8::OCIHandleFree>(server, OCI_HTYPE_SERVER);
      if (session) api->Call<oci8::OCIHandleFree>(session, OCI_HTYPE_SESSION);
      own->Release();
    }
    throw;
  }
  // The password is changed by now; this only closes the temporary session. Both handles and the
  // context are freed even if the logoff fails, the context last because the handles came from its
  // environment.
  if (own) {
    std::exception_ptr failure;
    try {
      check(api->Call<oci8::OCISessionEnd>(own->SvcCtxHandle(), own->ErrorHandle(), session,
                                           ub4{0}));
      check(api->Call<oci8::OCIServerDetach>(server, own->ErrorHandle(), ub4{0}));
    } catch (...) {
      failure = std::current_exception();
    }
    api->Call<oci8::OCIHandleFree>(server, OCI_HTYPE_SERVER);
    api->Call<oci8::OCIHandleFree>(session, OCI_HTYPE_SESSION);
    own->Release();
    if (failure) std::rethrow_exception(failure);
  }
  // Stored only after the server has accepted the change, so a refused one leaves the old password
  // for the next logon.
  Password = newPassword;
}

// The result is a TOraObject pointer passed as void*, so the caller must cast it back to
// TOraObject* first, not straight to a derived class. An unknown data type raises an error instead
// of returning null.
void* TOCIConnection::CreateObject(uint16_t dataType) {
  TOraObject* made = nullptr;
  switch (dataType) {
    case dtObject: made = new TOraObject(); break;
    case dtArray: made = NewOraArray(nullptr); break;
    case dtTable: made = NewOraNestTable(nullptr); break;
    case dtReference: made = new TOraRef(); break;
    case dtXML: made = new TOraXML(GetSvcCtx()); break;
    case dtOraAnyDataObj: made = new TOraAnyData(GetSvcCtx()); break;
    default:
      RaiseError(SInvalidObjectType);
      return nullptr;
  }
  // Made without a type, bound to this connection.
  made->SetSvcCtx(GetSvcCtx());
  return made;
}

}  // namespace kw
