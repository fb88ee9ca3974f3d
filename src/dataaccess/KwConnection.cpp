#include "dataaccess/KwConnection.h"

#include "base/KwIOHandler.h"
#include "base/KwTimeZone.h"
#include "conversion/KwDataTypeMap.Rules.h"
#include "dataaccess/KwAccessConsts.h"
#include "dataaccess/KwCommand.h"
#include "dataaccess/KwConnectionPool.h"
#include "dataaccess/KwLoader.h"
#include "dataaccess/KwMetaData.h"
#include "dataaccess/KwRecordSet.h"
#include "dataaccess/KwSQLInfo.h"
#include "dataaccess/KwTransaction.h"

namespace kw {

TKwConnection::TKwConnection()
    : HttpOptions(std::make_unique<THttpOptions>()),
      ProxyOptions(std::make_unique<TProxyOptions>()),
      SSLOptions(std::make_unique<TSSLOptions>()) {}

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

std::unique_ptr<TSQLInfo> TKwConnection::CreateSQLInfo() {
  std::unique_ptr<TKwCommand> probe = NewCommand();
  return probe->NewSQLInfo(probe->GetParserClass());
}

std::unique_ptr<TKwCommand> TKwConnection::NewInternalCommand() { return NewCommand(); }

std::unique_ptr<TKwMapRules> TKwConnection::CreateMapRules() { return NewMapRules(); }

// The framework's own rules class, whatever the server's command class.
std::unique_ptr<TKwMapRules> TKwConnection::NewMapRules() { return std::make_unique<TKwMapRules>(); }

void TKwConnection::InitRecordSetProp(TKwRecordSet* recordSet) {
  recordSet->SetProp(15, Variant(false));
  recordSet->SetProp(14, Variant(true));
  recordSet->SetProp(12, Variant(true));
}

void* TKwConnection::CreateObject(uint16_t) { throw Exception(SOperationNotSupported); }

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

std::unique_ptr<TKwCommand> TKwConnection::GetInternalCommand() {
  std::unique_ptr<TKwCommand> stale;
  {
    std::lock_guard<TCriticalSection> lock(CacheLock);
    if (InternalCommand) {
      if (CanReuseInternalCommand(InternalCommand.get())) return std::move(InternalCommand);
      stale = std::move(InternalCommand);
    }
  }
  stale.reset();
  return CreateCommand();
}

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
  OnError = nullptr;
  Owner = nullptr;
  TKwIOHandler* handler = IOHandler;
  const bool kept = Pool->ReturnConnection(this);
  if (kept && handler) TKwIOHandlerUtils::RegisterClient(*handler, this);
  return kept;
}

void TKwConnection::ProcessError(const std::exception& e, bool& fail) {
  int32_t attempt = 0;
  while (!InProcessError) {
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
          GetProp(4, saved);
          SetProp(4, Variant(1));
          try {
            Disconnect();
          } catch (...) {
            SetProp(4, saved);
            throw;
          }
          SetProp(4, saved);
        } catch (...) {
        }
      }
      try {
        Connect(std::string());
        if (OnAfterReconnect) OnAfterReconnect();
        Reconnected = true;
      } catch (...) {
      }
      InProcessError = false;
      if (Reconnected && reexecute) throw EFailOver(cause);
      ++attempt;
    } else if (attempt > 0 && !Reconnected && OnConnectionLost) {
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
    case 1:
      SetUsername(VarToStr(value));
      return true;
    case 2:
      SetPassword(VarToStr(value));
      return true;
    case 3:
      SetServer(VarToStr(value));
      return true;
    case 4:
    case 24:
    case 25:
      return true;
    case 5:
      AutoCommit = VarToBoolean(value);
      return true;
    case 16:
      ConvertEOL = VarToBoolean(value);
      return true;
    case 19:
      Option19 = VarToBoolean(value);
      return true;
    case 22:
      SetDefaultIsolationLevel(static_cast<uint8_t>(VarToInt32(value)));
      return true;
    case 27:
      NumberAsScaledBCD = VarToBoolean(value);
      return true;
    case 28:
      NumberAsDecimalBCD = VarToBoolean(value);
      return true;
    case 34:
      DefaultSortType = static_cast<uint8_t>(VarToInt32(value));
      return true;
    case 47:
      Option47 = VarToBoolean(value);
      return true;
    case 50:
      HttpOptions->Enabled = VarToBoolean(value);
      return true;
    case 51:
      HttpOptions->Url = VarToStr(value);
      return true;
    case 52:
      HttpOptions->Username = VarToStr(value);
      return true;
    case 53:
      HttpOptions->Password = VarToStr(value);
      return true;
    case 54:
      HttpOptions->TrustServerCertificate = VarToBoolean(value);
      return true;
    case 55:
      ProxyOptions->Hostname = VarToStr(value);
      return true;
    case 56:
      ProxyOptions->Port = VarToInt32(value);
      return true;
    case 57:
      ProxyOptions->Username = VarToStr(value);
      return true;
    case 58:
      ProxyOptions->Password = VarToStr(value);
      return true;
    case 59:
      ProxyOptions->SocksVersion = static_cast<TKwSocksVersion>(static_cast<uint8_t>(VarToInt32(value)));
      return true;
    case 60:
      ProxyOptions->ResolveDNS = VarToBoolean(value);
      return true;
    case 61:
      SSLOptions->Enabled = VarToBoolean(value);
      return true;
    case 62:
      SSLOptions->CA = VarToStr(value);
      return true;
    case 63:
      SSLOptions->Cert = VarToStr(value);
      return true;
    case 64:
      SSLOptions->Key = VarToStr(value);
      return true;
    case 65:
      SSLOptions->Cipher = VarToStr(value);
      return true;
    case 66:
      SSLOptions->IgnoreServerCertificateValidity = VarToBoolean(value);
      return true;
    case 67:
      SSLOptions->IgnoreServerCertificateConstraints = VarToBoolean(value);
      return true;
    case 68:
      SSLOptions->TrustServerCertificate = VarToBoolean(value);
      return true;
    case 69:
      SSLOptions->IgnoreServerCertificateInsecurity = VarToBoolean(value);
      return true;
    case 97:
      TimeKind = static_cast<TTimeKind>(static_cast<uint8_t>(VarToInt32(value)));
      return true;
    default:
      KW_UNKNOWN_PROP(prop);
  }
}

bool TKwConnection::GetProp(int32_t prop, Variant& value) {
  switch (prop) {
    case 1:
      value = Variant(Username);
      return true;
    case 2:
      value = Variant(Password);
      return true;
    case 3:
      value = Variant(Server);
      return true;
    case 4:
    case 26:
    case 35:
      value = Variant(0);
      return true;
    case 5:
      value = Variant(AutoCommit);
      return true;
    case 22:
      value = Variant(static_cast<int32_t>(IsolationLevel));
      return true;
    case 47:
      value = Variant(Option47);
      return true;
    case 50:
      value = Variant(HttpOptions->Enabled);
      return true;
    case 51:
      value = Variant(HttpOptions->Url);
      return true;
    case 52:
      value = Variant(HttpOptions->Username);
      return true;
    case 53:
      value = Variant(HttpOptions->Password);
      return true;
    case 54:
      value = Variant(HttpOptions->TrustServerCertificate);
      return true;
    case 55:
      value = Variant(ProxyOptions->Hostname);
      return true;
    case 56:
      value = Variant(ProxyOptions->Port);
      return true;
    case 57:
      value = Variant(ProxyOptions->Username);
      return true;
    case 58:
      value = Variant(ProxyOptions->Password);
      return true;
    case 59:
      value = Variant(static_cast<int32_t>(ProxyOptions->SocksVersion));
      return true;
    case 60:
      value = Variant(ProxyOptions->ResolveDNS);
      return true;
    case 61:
      value = Variant(SSLOptions->Enabled);
      return true;
    case 62:
      value = Variant(SSLOptions->CA);
      return true;
    case 63:
      value = Variant(SSLOptions->Cert);
      return true;
    case 64:
      value = Variant(SSLOptions->Key);
      return true;
    case 65:
      value = Variant(SSLOptions->Cipher);
      return true;
    case 66:
      value = Variant(SSLOptions->IgnoreServerCertificateValidity);
      return true;
    case 67:
      value = Variant(SSLOptions->IgnoreServerCertificateConstraints);
      return true;
    case 68:
      value = Variant(SSLOptions->TrustServerCertificate);
      return true;
    case 69:
      value = Variant(SSLOptions->IgnoreServerCertificateInsecurity);
      return true;
    case 97:
      value = Variant(static_cast<int32_t>(TimeKind));
      return true;
    default:
      KW_UNKNOWN_PROP(prop);
  }
}

}  // namespace kw
