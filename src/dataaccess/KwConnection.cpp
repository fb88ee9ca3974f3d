/*
 * Supplies the part of a database connection that does not depend on the server; server classes
 * fill in the factories and the real connect and disconnect. Commands and record sets come from
 * those factories, are bound to the connection and then get their default properties. ExecSQL and
 * OpenRecordSet borrow them from one-slot caches: ownership moves out of the slot under CacheLock
 * and comes back through the matching release method. ProcessError drives reconnecting after an
 * error, steered by the OnError callback. SetProp and GetProp map numeric property codes to fields
 * and option objects.
 */
#include "dataaccess/KwConnection.h"

#include "base/KwIOHandler.h"
#include "base/KwTimeZone.h"
#include "conversion/KwDataTypeMap.Rules.h"
#include "dataaccess/KwAccessConsts.h"
#include "dataaccess/KwCommand.h"
#include "dataaccess/KwConnectionPool.h"
#include "dataaccess/KwLoader.h"
#include "dataaccess/KwMetaData.h"
#include "dataaccess/KwPropCodes.h"
#include "dataaccess/KwRecordSet.h"
#include "dataaccess/KwSQLInfo.h"
#include "dataaccess/KwTransaction.h"

namespace kw {

// SetProp, GetProp and Assign use the option objects without a null check, so they must exist from
// the start.
TKwConnection::TKwConnection()
    : HttpOptions(std::make_unique<THttpOptions>()),
      ProxyOptions(std::make_unique<TProxyOptions>()),
      SSLOptions(std::make_unique<TSSLOptions>()) {}

// Disconnect cannot be called from here: the server part is already destroyed and the method is
// pure virtual at this level. CacheLock is not taken, so no other thread may still be using the
// connection.
TKwConnection::~TKwConnection() {
  InternalTransaction.reset();
  SQLInfo.reset();
  SSLOptions.reset();
  HttpOptions.reset();
  ProxyOptions.reset();
  MapRules.reset();
  InternalCommand.reset();
  InternalRecordSet.reset();
}

// The lexer class is named by the command class, so a throwaway command is asked for it. That
// command is freed on return, while GetSQLInfo keeps the result.
std::unique_ptr<TSQLInfo> TKwConnection::CreateSQLInfo() {
  std::unique_ptr<TKwCommand> probe = NewCommand();
  return probe->NewSQLInfo(probe->GetParserClass());
}

// CreateCommand goes through this too, so an override changes every command made there and not
// just the cached one.
std::unique_ptr<TKwCommand> TKwConnection::NewInternalCommand() { return NewCommand(); }

std::unique_ptr<TKwMapRules> TKwConnection::CreateMapRules() { return NewMapRules(); }

// The framework's own rules class, whatever the server's command class.
std::unique_ptr<TKwMapRules> TKwConnection::NewMapRules() { return std::make_unique<TKwMapRules>(); }

// Runs when CreateRecordSet makes a record set. One taken from the cache does not pass here again,
// so a property changed by a borrower stays changed.
void TKwConnection::InitRecordSetProp(TKwRecordSet* recordSet) {
  recordSet->SetProp(prOption15, Variant(false));
  recordSet->SetProp(prOption14, Variant(true));
  recordSet->SetProp(prFetchAll, Variant(true));
}

void* TKwConnection::CreateObject(uint16_t) { throw Exception(SOperationNotSupported); }

// The pool's lifetime check measures from ConnectTime, so an override has to see that it is set.
// Connected is not touched here.
void TKwConnection::Connect(const std::string&) {
  ConnectTime = static_cast<uint32_t>(GetTickCountMs());
  IsValid = true;
}

TKwTransaction* TKwConnection::GetInternalTransaction() {
  // Made on first use: the server's transaction class is reachable only
  // once the server connection is fully constructed.
  if (!InternalTransaction) {
    InternalTransaction = NewTransaction();
    InternalTransaction->AddConnection(this);
  }
  return InternalTransaction.get();
}

TSQLInfo* TKwConnection::GetSQLInfo() {
  if (!SQLInfo) SQLInfo = CreateSQLInfo();
  return SQLInfo.get();
}

TKwMapRules* TKwConnection::GetMapRules() {
  if (!MapRules) MapRules = CreateMapRules();
  return MapRules.get();
}

// Login values are written to the fields directly, past the virtual setters. The IO handler
// pointer is shared, while option values are copied into this connection's own objects. Connection
// state, pool membership, caches, AutoCommit and IsolationLevel stay as they are.
void TKwConnection::Assign(TKwConnection* source) {
  Server = source->Server;
  Username = source->Username;
  Password = source->Password;
  NumberAsScaledBCD = source->NumberAsScaledBCD;
  NumberAsDecimalBCD = source->NumberAsDecimalBCD;
  Option47 = source->Option47;
  TimeKind = source->TimeKind;
  OnError = source->OnError;
  IOHandler = source->IOHandler;
  HttpOptions->Assign(*source->HttpOptions);
  ProxyOptions->Assign(*source->ProxyOptions);
  SSLOptions->Assign(*source->SSLOptions);
}

// Connection and owner are set before InitCommandProp runs, so an override of that hook can rely
// on both.
std::unique_ptr<TKwCommand> TKwConnection::CreateCommand() {
  std::unique_ptr<TKwCommand> c = NewInternalCommand();
  c->SetConnection(this);
  c->Owner = Owner;
  InitCommandProp(c.get());
  return c;
}

std::unique_ptr<TKwRecordSet> TKwConnection::CreateRecordSet() {
  std::unique_ptr<TKwRecordSet> r = NewRecordSet();
  r->SetConnection(this);
  InitRecordSetProp(r.get());
  return r;
}

// Moving the command out empties the slot, so a nested call made while it is in use gets a command
// of its own instead of sharing this one. The caller owns the result until ReleaseInternalCommand.
std::unique_ptr<TKwCommand> TKwConnection::GetInternalCommand() {
  std::unique_ptr<TKwCommand> stale;
  {
    std::lock_guard<TCriticalSection> lock(CacheLock);
    if (InternalCommand) {
      if (CanReuseInternalCommand(InternalCommand.get())) return std::move(InternalCommand);
      stale = std::move(InternalCommand);
    }
  }
  // Freed after the lock is let go, so the command's destructor does not run under CacheLock.
  stale.reset();
  return CreateCommand();
}

// Leaves the caller's pointer null in either case. With two commands borrowed at once, the first
// one returned fills the slot and the second is freed, outside the lock.
void TKwConnection::ReleaseInternalCommand(std::unique_ptr<TKwCommand>& command) {
  if (!command) return;
  std::unique_ptr<TKwCommand> surplus;
  {
    std::lock_guard<TCriticalSection> lock(CacheLock);
    if (!InternalCommand)
      InternalCommand = std::move(command);
    else
      surplus = std::move(command);
  }
  command.reset();
}

std::unique_ptr<TKwRecordSet> TKwConnection::GetInternalRecordSet() {
  std::unique_ptr<TKwRecordSet> stale;
  {
    std::lock_guard<TCriticalSection> lock(CacheLock);
    if (InternalRecordSet) {
      if (CanReuseInternalRecordSet(InternalRecordSet.get())) return std::move(InternalRecordSet);
      stale = std::move(InternalRecordSet);
    }
  }
  stale.reset();
  return CreateRecordSet();
}

void TKwConnection::ReleaseInternalRecordSet(std::unique_ptr<TKwRecordSet>& recordSet) {
  if (!recordSet) return;
  try {
    // Closed before it can enter the slot, so the next borrower does not get an open one; if
    // closing fails, the record set is freed rather than cached.
    recordSet->Close();
  } catch (...) {
    recordSet.reset();
    throw;
  }
  std::unique_ptr<TKwRecordSet> surplus;
  {
    std::lock_guard<TCriticalSection> lock(CacheLock);
    if (!InternalRecordSet)
      InternalRecordSet = std::move(recordSet);
    else
      surplus = std::move(recordSet);
  }
  recordSet.reset();
}

void TKwConnection::ExecSQL(const std::string& text) {
  std::unique_ptr<TKwCommand> c = GetInternalCommand();
  try {
    c->SetSQL(text);
    c->Execute();
  } catch (...) {
    // A failed command still goes back to the slot, unlike a failed record set in OpenRecordSet,
    // which is dropped.
    ReleaseInternalCommand(c);
    throw;
  }
  ReleaseInternalCommand(c);
}

std::unique_ptr<TKwRecordSet> TKwConnection::OpenRecordSet(const std::string& text) {
  std::unique_ptr<TKwRecordSet> r = GetInternalRecordSet();
  try {
    r->SetSQL(text);
    r->Open();
    if (r->GetRecordCount() == 0) {
      ReleaseInternalRecordSet(r);
      return nullptr;
    }
  } catch (...) {
    r.reset();
    throw;
  }
  return r;
}

void TKwConnection::SetConnected(bool value) {
  if (value)
    Connect(std::string());
  else
    Disconnect();
}

bool TKwConnection::ReturnToPool() {
  KW_ASSERT(Pool != nullptr, kAccessUnit);
  // The next user of the connection must not reach this one's callback or owner.
  OnError = nullptr;
  Owner = nullptr;
  TKwIOHandler* handler = IOHandler;
  // When this gives false the object has already been freed. That is why the handler was copied to
  // a local beforehand, and why the connection is used again only if it was kept.
  const bool kept = Pool->ReturnConnection(this);
  if (kept && handler) TKwIOHandlerUtils::RegisterClient(*handler, this);
  return kept;
}

// Example: OnError asks for a reconnect and the server answers on the third try. OnError is called
// with attempt 0, 1 and 2, two connects fail, the third sets Reconnected, and the loop ends or
// throws EFailOver if reexecute was set. A nested call made from a callback or the connect finds
// InProcessError set and skips the loop.
void TKwConnection::ProcessError(const std::exception& e, bool& fail) {
  int32_t attempt = 0;
  while (!InProcessError) {
    // Off for the first call and on for later ones: OnError has to ask for the first reconnect and
    // has to clear the flag to stop retrying. The loop itself has no pause and no limit.
    bool reconnect = attempt > 0;
    bool reexecute = false;
    TConnLostCause cause = clUnknown;
    if (OnError) {
      InProcessError = true;
      try {
        OnError(e, fail, reconnect, reexecute, attempt, cause);
      } catch (...) {
        InProcessError = false;
        throw;
      }
      InProcessError = false;
    }
    if (reconnect) {
      Reconnected = false;
      InProcessError = true;
      if (attempt == 0) {
        try {
          Variant saved;
          GetProp(prConnectionTimeout, saved);
          // The timeout is lowered just for Disconnect and put back whether or not that fails.
          // Errors are swallowed, since a failed close must not prevent the reconnect. Later
          // attempts skip this step.
          SetProp(prConnectionTimeout, Variant(1));
          try {
            Disconnect();
          } catch (...) {
            SetProp(prConnectionTimeout, saved);
            throw;
          }
          SetProp(prConnectionTimeout, saved);
        } catch (...) {
        }
      }
      try {
        Connect(std::string());
        // An exception from this callback counts as a failed reconnect, because Reconnected is set
        // after it.
        if (OnAfterReconnect) OnAfterReconnect();
        Reconnected = true;
      } catch (...) {
      }
      InProcessError = false;
      // InProcessError is already cleared here, so an error during the repeated execution can be
      // handled again.
      if (Reconnected && reexecute) throw EFailOver(cause);
      ++attempt;
    } else if (attempt > 0 && !Reconnected && OnConnectionLost) {
      // Reached when OnError gives up after at least one failed attempt. Connected reads true
      // during the callback and false after it.
      InProcessError = true;
      Connected = true;
      try {
        OnConnectionLost();
      } catch (...) {
      }
      InProcessError = false;
      Connected = false;
    }
    if (!reconnect || Reconnected) break;
  }
}

bool TKwConnection::SetProp(int32_t prop, const Variant& value) {
  switch (prop) {
    case prUsername:
      SetUsername(VarToStr(value));
      return true;
    case prPassword:
      SetPassword(VarToStr(value));
      return true;
    case prServer:
      SetServer(VarToStr(value));
      return true;
    // Accepted and dropped: ProcessError sets the timeout on whatever connection it runs for, so
    // the code must be known here.
    case prConnectionTimeout:
    case prIgnored24:
    case prIgnored25:
      return true;
    case prAutoCommit:
      AutoCommit = VarToBoolean(value);
      return true;
    case prConvertEOL:
      ConvertEOL = VarToBoolean(value);
      return true;
    case prOption19:
      Option19 = VarToBoolean(value);
      return true;
    case prIsolationLevel:
      // Cut to one byte without a range check: 256 would become 0.
      SetDefaultIsolationLevel(static_cast<uint8_t>(VarToInt32(value)));
      return true;
    case prNumberAsScaledBCD:
      NumberAsScaledBCD = VarToBoolean(value);
      return true;
    case prNumberAsDecimalBCD:
      NumberAsDecimalBCD = VarToBoolean(value);
      return true;
    case prDefaultSortType:
      DefaultSortType = static_cast<uint8_t>(VarToInt32(value));
      return true;
    case prOption47:
      Option47 = VarToBoolean(value);
      return true;
    case prUseHttp:
      HttpOptions->Enabled = VarToBoolean(value);
      return true;
    case prHttpUrl:
      HttpOptions->Url = VarToStr(value);
      return true;
    case prHttpUsername:
      HttpOptions->Username = VarToStr(value);
      return true;
    case prHttpPassword:
      HttpOptions->Password = VarToStr(value);
      return true;
    case prHttpTrustServerCertificate:
      HttpOptions->TrustServerCertificate = VarToBoolean(value);
      return true;
    case prProxyHostname:
      ProxyOptions->Hostname = VarToStr(value);
      return true;
    case prProxyPort:
      ProxyOptions->Port = VarToInt32(value);
      return true;
    case prProxyUsername:
      ProxyOptions->Username = VarToStr(value);
      return true;
    case prProxyPassword:
      ProxyOptions->Password = VarToStr(value);
      return true;
    case prProxySocksVersion:
      ProxyOptions->SocksVersion = static_cast<TKwSocksVersion>(static_cast<uint8_t>(VarToInt32(value)));
      return true;
    case prProxyResolveDNS:
      ProxyOptions->ResolveDNS = VarToBoolean(value);
      return true;
    case prUseSSL:
      SSLOptions->Enabled = VarToBoolean(value);
      return true;
    case prSSLCA:
      SSLOptions->CA = VarToStr(value);
      return true;
    case prSSLCert:
      SSLOptions->Cert = VarToStr(value);
      return true;
    case prSSLKey:
      SSLOptions->Key = VarToStr(value);
      return true;
    case prSSLCipherList:
      SSLOptions->Cipher = VarToStr(value);
      return true;
    case prSSLIgnoreServerCertificateValidity:
      SSLOptions->IgnoreServerCertificateValidity = VarToBoolean(value);
      return true;
    case prSSLIgnoreServerCertificateConstraints:
      SSLOptions->IgnoreServerCertificateConstraints = VarToBoolean(value);
      return true;
    case prSSLTrustServerCertificate:
      SSLOptions->TrustServerCertificate = VarToBoolean(value);
      return true;
    case prSSLIgnoreServerCertificateInsecurity:
      SSLOptions->IgnoreServerCertificateInsecurity = VarToBoolean(value);
      return true;
    case prTimeKind:
      TimeKind = static_cast<TTimeKind>(static_cast<uint8_t>(VarToInt32(value)));
      return true;
    default:
      KW_UNKNOWN_PROP(prop);
  }
}

// The codes differ from those of SetProp: ConvertEOL, Option19, the two BCD flags and
// DefaultSortType can be set but not read here, while prMaxStringSize and prZero35 can only be
// read.
bool TKwConnection::GetProp(int32_t prop, Variant& value) {
  switch (prop) {
    case prUsername:
      value = Variant(Username);
      return true;
    case prPassword:
      value = Variant(Password);
      return true;
    case prServer:
      value = Variant(Server);
      return true;
    case prConnectionTimeout:
    case prMaxStringSize:
    case prZero35:
      value = Variant(0);
      return true;
    case prAutoCommit:
      value = Variant(AutoCommit);
      return true;
    case prIsolationLevel:
      value = Variant(static_cast<int32_t>(IsolationLevel));
      return true;
    case prOption47:
      value = Variant(Option47);
      return true;
    case prUseHttp:
      value = Variant(HttpOptions->Enabled);
      return true;
    case prHttpUrl:
      value = Variant(HttpOptions->Url);
      return true;
    case prHttpUsername:
      value = Variant(HttpOptions->Username);
      return true;
    case prHttpPassword:
      value = Variant(HttpOptions->Password);
      return true;
    case prHttpTrustServerCertificate:
      value = Variant(HttpOptions->TrustServerCertificate);
      return true;
    case prProxyHostname:
      value = Variant(ProxyOptions->Hostname);
      return true;
    case prProxyPort:
      value = Variant(ProxyOptions->Port);
      return true;
    case prProxyUsername:
      value = Variant(ProxyOptions->Username);
      return true;
    case prProxyPassword:
      value = Variant(ProxyOptions->Password);
      return true;
    case prProxySocksVersion:
      value = Variant(static_cast<int32_t>(ProxyOptions->SocksVersion));
      return true;
    case prProxyResolveDNS:
      value = Variant(ProxyOptions->ResolveDNS);
      return true;
    case prUseSSL:
      value = Variant(SSLOptions->Enabled);
      return true;
    case prSSLCA:
      value = Variant(SSLOptions->CA);
      return true;
    case prSSLCert:
      value = Variant(SSLOptions->Cert);
      return true;
    case prSSLKey:
      value = Variant(SSLOptions->Key);
      return true;
    case prSSLCipherList:
      value = Variant(SSLOptions->Cipher);
      return true;
    case prSSLIgnoreServerCertificateValidity:
      value = Variant(SSLOptions->IgnoreServerCertificateValidity);
      return true;
    case prSSLIgnoreServerCertificateConstraints:
      value = Variant(SSLOptions->IgnoreServerCertificateConstraints);
      return true;
    case prSSLTrustServerCertificate:
      value = Variant(SSLOptions->TrustServerCertificate);
      return true;
    case prSSLIgnoreServerCertificateInsecurity:
      value = Variant(SSLOptions->IgnoreServerCertificateInsecurity);
      return true;
    case prTimeKind:
      value = Variant(static_cast<int32_t>(TimeKind));
      return true;
    default:
      KW_UNKNOWN_PROP(prop);
  }
}

}  // namespace kw
