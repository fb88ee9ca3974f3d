#include "oracle/direct/OraNetServiceContext.h"

#include <algorithm>
#include <cstring>

#include "base/KwErrors.h"
#include "base/KwFormat.h"
#include "base/KwTimeZone.h"
#include "base/KwUtf.h"
#include "base/CLRClasses.Encoding.h"
#include "base/KwVio.h"
#include "oracle/direct/OraNetAddress.h"
#include "oracle/direct/OraNetAno.h"
#include "oracle/direct/OraNetContextCalls.h"
#include "oracle/direct/OraNetDataTypes.h"
#include "oracle/direct/OraNetErrors.h"
#include "oracle/direct/OraNetLogon.h"
#include "oracle/direct/OraNetOptions.h"
#include "oracle/direct/OraNetSession.h"
#include "oracle/client/OraCharsets.h"
#include "oracle/direct/OraNetText.h"

namespace kw {
namespace {

const uint8_t kProtocolVersions[7] = {6, 5, 4, 3, 2, 1, 0};
const char kClientName[] = "NET_TTC-8.1.0";
const uint8_t kCompileCaps[38] = {0, 0, 0, 0, 15, 0, 0, 7, 0, 0, 0, 0, 0, 0, 0, 0, 0, 3, 0,
                                  0, 0, 0, 0, 1, 0, 0, 5, 1, 0, 0, 0, 0, 0, 0, 0, 0, 2, 26};
const uint8_t kRuntimeCaps[7] = {2, 1, 0, 0, 0, 0, 6};

const char* kNotLoggedOn = "Direct service context is not logged on";

}  // namespace

TNetServiceContext::TNetServiceContext(TNetHandle* env)
    : TNetHandle(env),
      env_(EnvOf(env)),
      sessionRef_(new TNetSessionRef(std::make_unique<TNetSession>())) {
  ExtraCapability = !DirectOptions().NoExtraCapability;
}

TNetServiceContext::~TNetServiceContext() {
  logon_.reset();
  sessionRef_->Close();
}

TNetSession& TNetServiceContext::GetSession() {
  if (!sessionRef_->HasSession()) RaiseOraError(oraPacketWriterFailure);
  return *sessionRef_->Session();
}

bool TNetServiceContext::UnicodeCharset() const { return IsUnicodeCharsetId(ClientCharsetId); }

namespace {
// The process code page; this platform has none.
constexpr int32_t kProcessCodePage = 0;
}  // namespace

uint16_t TNetServiceContext::GetCharsetId() {
  if (ClientCharsetId == 0) ClientCharsetId = GetCallerCharsetId();
  return ClientCharsetId;
}

uint16_t TNetServiceContext::GetCallerCharsetId() const {
  if (!caller_.Valid || caller_.ClientCharsetId != ClientCharsetId || caller_.ProtocolVersion != ProtocolVersion) {
    caller_.ClientCharsetId = ClientCharsetId;
    caller_.ProtocolVersion = ProtocolVersion;
    caller_.Id = CharsetIdForCodePage(kProcessCodePage, ClientCharsetId);
    caller_.Caller = GetEncodingForCharset(caller_.Id);
    caller_.Valid = true;
  }
  return caller_.Id;
}

const Encoding* TNetServiceContext::GetCallerEncoding() const {
  GetCallerCharsetId();
  return caller_.Caller;
}

uint16_t TNetServiceContext::CharsetIdForCodePage(int32_t codePage, uint16_t fallback) const {
  int id = CodePageToCharsetId(codePage, ProtocolVersion);
  return id != 0 ? uint16_t(id) : fallback;
}

const Encoding* TNetServiceContext::GetEncodingForCharset(uint16_t id) const {
  if (IsUnicodeCharsetId(id)) return Encoding::UTF8();
  if (id == ClientCharsetId) return Encoding::Default();
  if (id == 1000) return Encoding::Unicode();
  if (id == 2000) return Encoding::BigEndianUnicode();
  return Encoding::GetEncoding(CharsetIdToCodePage(id));
}

const Encoding* TNetServiceContext::GetNationalEncoding() const {
  if (TtcLevel >= 13) return Encoding::BigEndianUnicode();
  if (TtcLevel >= 8) return GetEncodingForCharset(ServerNCharsetId);
  return GetClientEncoding();
}

int32_t TNetServiceContext::AttrGet(void* value, uint32_t* size, uint32_t attribute, TNetErrorHandle* error) {
  switch (attribute) {
    case OCI_ATTR_ENV:
      if (value) *static_cast<void**>(value) = env_ ? env_->GetHandle() : nullptr;
      return 0;
    case OCI_ATTR_CHARSET_ID:
      if (value) *static_cast<uint16_t*>(value) = ClientCharsetId;
      return 0;
    default:
      return TNetHandle::AttrGet(value, size, attribute, error);
  }
}

int32_t TNetServiceContext::AttrSet(void* value, uint32_t size, uint32_t attribute, TNetErrorHandle* error) {
  TNetSession& s = GetSession();
  switch (attribute) {
    case OCI_ATTR_SERVER: Server = static_cast<TNetServerHandle*>(value); return 0;
    case OCI_ATTR_SESSION: UserSession = static_cast<TNetUserSessionHandle*>(value); return 0;
    case OCI_ATTR_CHARSET: {
      std::string name(static_cast<const char*>(value), value ? size : 0);
      size_t b = name.find_first_not_of(' '), e = name.find_last_not_of(' ');
      name = b == std::string::npos ? std::string() : name.substr(b, e - b + 1);
      int32_t id = 0;
      if (!FindCharsetByName(name, id)) throw Exception(net_msg::sUnknownCharset);
      if (IsUnicodeCharsetId(id)) id = DefaultUnicodeCharsetId(ProtocolVersion);
      ClientCharsetId = uint16_t(id);
      return 0;
    }
    case OCI_ATTR_CHARSET_ID: {
      uint16_t id = value ? *static_cast<uint16_t*>(value) : 0;
      if (IsUnicodeCharsetId(id) || id == 1000) id = uint16_t(DefaultUnicodeCharsetId(ProtocolVersion));
      ClientCharsetId = id;
      return 0;
    }
    case OCI_ATTR_DIRECT_CONNECT_TIMEOUT: ConnectTimeout = value ? *static_cast<int32_t*>(value) : 0; return 0;
    case OCI_ATTR_DIRECT_IP_VERSION: s.IPVersion = TIPVersion(value ? *static_cast<uint8_t*>(value) : 0); return 0;
    case OCI_ATTR_DIRECT_IOHANDLER: s.IOHandler = static_cast<TKwIOHandler*>(value); return 0;
    case OCI_ATTR_DIRECT_SSL_OPTIONS: s.SSLOptions = static_cast<TSSLOptions*>(value); return 0;
    case OCI_ATTR_DIRECT_HTTP_OPTIONS: s.HttpOptions = static_cast<THttpOptions*>(value); return 0;
    case OCI_ATTR_DIRECT_PROXY_OPTIONS: s.ProxyOptions = static_cast<const TProxyOptions*>(value); return 0;
    default: return TNetHandle::AttrSet(value, size, attribute, error);
  }
}

// ---- exceptions to error records ----

namespace {

// The Oracle error a client gives for a transport failure: the error number
// of the socket layer, or the failure its text names.
TNetOraError TransportError(const SocketException& e) {
  constexpr int32_t kRefused = 111, kTimedOut = 110, kReset = 104, kBrokenPipe = 32, kWinReset = 10054,
                    kWinTimedOut = 10060;
  const std::string& m = e.Message();
  if (m.rfind("Unknown host", 0) == 0) return oraUnknownHost;
  switch (e.ErrorCode()) {
    case kRefused: return oraNoListener;
    case kTimedOut:
    case kWinTimedOut: return oraConnectTimeout;
    case kReset:
    case kBrokenPipe:
    case kWinReset: return oraEndOfFile;
    default: break;
  }
  if (m.find("Connection timed out") != std::string::npos) return oraConnectTimeout;
  return oraAdapterError;
}

}  // namespace

int32_t TNetServiceContext::ExceptionToError(const std::exception& e, TNetErrorHandle* error,
                                             TNetStatementStatus* statement) {
  if (dynamic_cast<const ENetMarkerError*>(&e) != nullptr) {
    int32_t code = 0;
    try {
      try {
        ReadErrorEx(error, code, statement);
      } catch (const std::exception& inner) {
        // The error after the marker could not be read: the stream is out
        // of step.
        if (sessionRef_->HasSession()) sessionRef_->Session()->Close();
        RaiseBrokenReply(inner);
      }
    } catch (const std::exception& broken) {
      return ExceptionToError(broken, error, statement);
    }
    return code == 1403 ? 100 : -1;
  }
  if (error == nullptr) return -1;
  error->LastCode = -1;
  if (const auto* protocol = dynamic_cast<const ENetProtocolError*>(&e)) {
    error->LastCode = NetOraError(oraMalformedReply).Number;
    error->LastMessage = NetOraErrorText(oraMalformedReply, protocol->Message());
  } else if (const auto* db = dynamic_cast<const EDBError*>(&e)) {
    error->LastCode = db->ErrorCode();
    error->LastMessage = db->Message();
  } else if (const auto* se = dynamic_cast<const SocketException*>(&e)) {
    std::string m = se->Message();
    int32_t number = 0;
    size_t p = m.find("(1");
    if (p != std::string::npos) {
      size_t q = m.find(')', p);
      std::string digits = m.substr(p + 1, q == std::string::npos ? std::string::npos : q - p - 1);
      bool ok = !digits.empty() && digits.size() < 10;
      for (char c : digits) ok = ok && c >= '0' && c <= '9';
      if (ok) number = std::stoi(digits);
    }
    std::string text;
    switch (number) {
      case 0: text = "NET: Network error (" + m + ")"; break;
      case 111: text = "NET: Service unavailable"; break;
      case 10049: text = "NET: Invalid host"; break;
      case 10054: text = NetOraError(oraEndOfFile).Text; break;
      case 10060: text = "NET: Connection timed out"; break;
      default: text = "NET: Network error (" + std::to_string(number - 10000) + ")"; break;
    }
    // A code no server error can have, so that a caller can tell a
    // failure of the way to the server from an answer of it.
    error->LastCode = number == 10054 ? NetOraError(oraEndOfFile).Number : NetOraError(TransportError(*se)).Number;
    std::string hosts = sessionRef_->HasSession() ? sessionRef_->Session()->AddressListText() : std::string();
    error->LastMessage = text + "\r<Host = " + hosts + "> ";
  } else if (const auto* ne = dynamic_cast<const ENetError*>(&e)) {
    if (ne->ErrorCode() == 0) {
      error->Set(oraPacketWriterFailure);
    } else {
      // A TNS packet the client cannot read (positive numbers) or a fault
      // of the native-encryption negotiation (negative numbers).
      const TNetOraError id = ne->ErrorCode() > 0 ? oraBadPacket : oraAnoInternal;
      error->LastCode = NetOraError(id).Number;
      error->LastMessage = NetOraErrorText(id, ne->ErrorCode());
    }
  } else {
    error->LastMessage = "NET: " + UserErrorText(e);
  }
  return -1;
}

// ---- error and warning replies ----

int32_t TNetServiceContext::ReadErrorEx(TNetErrorHandle* error, int32_t& code, TNetStatementStatus* st) {
  TNetTtc& s = GetSession().Ttc();
  uint32_t rowCount = s.ReadUB4();
  code = s.ReadUB2();
  s.ReadUB2();
  s.ReadUB2();
  uint32_t cursor = s.ReadUB2();
  uint16_t parseOffset = s.ReadUB2();
  uint8_t function = s.ReadUB1();
  s.ReadUB1();
  s.ReadUB2();
  s.ReadUB2();
  s.ReadUB1();
  uint8_t warnings = s.ReadUB1();
  TBytes rowid = s.ReadRowid();
  s.ReadUB4();
  s.ReadUB1();
  s.ReadUB1();
  s.ReadUB2();
  s.ReadUB4();
  TBytes extraRowid;
  std::vector<uint32_t> codes, offsets;
  std::vector<std::string> messages;
  // A batch list of n values comes in one of two forms: a byte with the
  // packed size, then the n values; or 0xFE, each value behind its chunk
  // length (a ub4 with big chunks, else one byte), and a closing 0 byte.
  // Values past the n-th are read and dropped.
  auto readList = [&](uint32_t n, std::vector<uint32_t>& list, bool wide) {
    if (n == 0) return;
    auto value = [&]() -> uint32_t { return wide ? s.ReadUB4() : s.ReadUB2(); };
    auto chunkLength = [&] {
      if (s.BigChunks())
        s.ReadUB4();
      else
        s.ReadUB1();
    };
    if (s.ReadUB1() != 0xFE) {
      for (uint32_t i = 0; i < n; ++i) list.push_back(value());
      return;
    }
    for (uint32_t i = 0; i < n; ++i) {
      chunkLength();
      list.push_back(value());
    }
    while (s.PeekUB1() != 0) {
      chunkLength();
      value();
    }
    s.ReadUB1();
  };
  if (TtcLevel >= 6) {
    int kind = 0;
    TBytes run = s.ReadRowidRun(kind);
    if (kind == 1)
      rowid = run;
    else if (kind == 2)
      extraRowid = run;
    readList(s.ReadUB2(), codes, false);
    readList(s.ReadUB4(), offsets, true);
    uint32_t k = s.ReadUB2();
    if (k > 0) {
      s.ReadUB1();
      for (uint32_t i = 0; i < k; ++i) {
        s.ReadUB4();  // the text's length; the run that follows holds it whole
        TBytes t = s.ReadRun();
        messages.push_back(DecodeServerText(UnicodeCharset(), false, t.data(), t.size()));
        s.ReadUB1();
        s.ReadUB1();
      }
    }
  }
  if (st != nullptr) {
    st->RowCount = rowCount;
    if (st->CursorId == 0) st->CursorId = cursor;
    st->ParseErrorOffset = parseOffset;
    st->SqlFunctionCode = function;
    st->Rowid = rowid;
    if (!extraRowid.empty()) st->ExtraRowid = extraRowid;
  }
  if (error != nullptr) {
    error->Entries.clear();
    error->LastCode = code;
    // One entry per failing row: its code, its row offset and its text.
    const size_t count = std::max({codes.size(), offsets.size(), messages.size()});
    for (size_t i = 0; i < count; ++i) {
      TNetErrorEntry entry;
      if (i < codes.size()) entry.Code = int32_t(codes[i]);
      if (i < offsets.size()) entry.RowOffset = int32_t(offsets[i]);
      if (i < messages.size()) entry.Message = messages[i];
      error->Entries.push_back(std::move(entry));
    }
  }
  if (code != 0) {
    TBytes text = s.ReadRun();
    if (error != nullptr) error->LastMessage = DecodeServerText(UnicodeCharset(), false, text.data(), text.size());
    return -1;
  }
  if ((warnings & 0x21) == 0x21) {
    if (error != nullptr) {
      error->Set(oraCompilationError);
    }
    return 1;
  }
  if (error != nullptr) error->LastMessage.clear();
  return 0;
}

int32_t TNetServiceContext::ReadWarning(TNetErrorHandle* error) {
  TNetTtc& s = GetSession().Ttc();
  uint16_t code = s.ReadUB2();
  s.ReadUB2();
  s.ReadUB2();
  int32_t status = 0;
  if (code != 0) {
    TBytes text = s.ReadRun();
    if (error != nullptr) {
      error->LastCode = code;
      error->LastMessage = DecodeServerText(UnicodeCharset(), false, text.data(), text.size());
    }
    status = 1;
  } else if (error != nullptr) {
    error->LastCode = 0;
  }
  s.SkipReceived();
  return status;
}

// ---- protocol and data-type negotiation ----

void TNetServiceContext::WriteProtocolRequest() {
  TNetTtc& s = GetSession().Ttc();
  s.WriteUB1(1);
  s.WriteBytes(kProtocolVersions, sizeof kProtocolVersions);
  s.WriteBytes(reinterpret_cast<const uint8_t*>(kClientName), sizeof kClientName);
}

void TNetServiceContext::ReadProtocolReply() {
  TNetTtc& s = GetSession().Ttc();
  if (s.ReadUB1() != 1) RaiseUnknownError(1);
  uint8_t version = s.ReadUB1();
  s.ReadUB1();
  s.ReadZeroTerminated(50);
  switch (version) {
    case 4: ProtocolVersion = 7230; break;
    case 5: ProtocolVersion = 8030; break;
    case 6: ProtocolVersion = 8100; break;
    default: RaiseUnknownError(444);
  }
  ServerCharsetId = s.ReadUB2();
  s.ReadUB1();
  uint32_t n = s.ReadUB2();
  if (n > 0) s.Skip(size_t(n) * 5);
  if (version >= 5) {
    uint32_t len = uint32_t(s.ReadUB1()) << 8;
    len |= s.ReadUB1();
    TBytes fdo = s.ReadBytesToArray(len);
    if (fdo.size() >= 7) {
      size_t at = size_t(fdo[5]) + fdo[6] + 9;
      if (at + 1 < fdo.size()) ServerNCharsetId = uint16_t(fdo[at] << 8 | fdo[at + 1]);
    }
  }
  TtcLevel = version;
  s.SetBigChunks(false);
  if (version >= 6) {
    ServerCompileCaps = s.ReadBytesToArray(s.ReadUB1());
    ServerRuntimeCaps = s.ReadBytesToArray(s.ReadUB1());
    s.SetBigChunks(ServerCompileCaps.size() > 37 && (ServerCompileCaps[37] & 0x20) != 0);
    uint8_t f = ServerCompileCaps.size() >= 8 ? std::min<uint8_t>(ServerCompileCaps[7], 15) : 0;
    TtcLevel = uint8_t(version + f);
    static const uint16_t versions[16] = {0,     8200,  9020,  10100, 10200, 11100, 11200, 12000,
                                          12100, 12200, 12200, 18000, 19000, 19000, 19000, 20000};
    if (f > 0) ProtocolVersion = versions[f];
  }
  s.SetTtcLevel(TtcLevel);
}

void TNetServiceContext::WriteDataTypeRequest(uint8_t tzVersion, bool passwordChange) {
  TNetTtc& s = GetSession().Ttc();
  s.WriteUB1(2);
  s.WriteUB2(ClientCharsetId);
  s.WriteUB2(ClientCharsetId);
  s.SetRunMode(2);
  s.WriteUB1(2);
  if (TtcLevel >= 6) {
    const bool full = TtcLevel >= 13;
    TBytes ct(kCompileCaps, kCompileCaps + (full ? 38 : 24)), rt(kRuntimeCaps, kRuntimeCaps + (full ? 7 : 1));
    if (TtcLevel >= 9) ct[23] |= 0x02;
    if (TtcLevel >= 11) ct[23] |= 0x40;
    if (ServerCompileCaps.size() >= 5) {
      ct[4] = full && !DirectOptions().LimitCompileCaps ? 47 : passwordChange ? 5 : 15;
      ct[4] &= ServerCompileCaps[4];
    }
    if (ExtraCapability) ct[15] = 40;
    s.WriteUB1(uint8_t(ct.size()));
    s.WriteBytes(ct.data(), ct.size());
    s.WriteUB1(uint8_t(rt.size()));
    s.WriteBytes(rt.data(), rt.size());
  }
  if (TtcLevel >= 13) {
    uint8_t tz[15] = {};
    tz[0] = 0x80;
    int32_t o = GetUtcOffsetMinutes();
    tz[4] = uint8_t(-o / 60 + 60);
    tz[5] = uint8_t(-o % 60 + 60);
    tz[7] = 0x80;
    tz[14] = tzVersion;
    s.WriteBytes(tz, 15);
    const uint8_t trailer[2] = {0xD0, 0x07};
    s.WriteBytes(trailer, 2);
  }
  WriteNetDataTypeTable(s, TtcLevel);
}

void TNetServiceContext::ReadDataTypeReply(uint8_t tzVersion) {
  TNetTtc& s = GetSession().Ttc();
  if (s.ReadUB1() != 2) RaiseUnknownError(1);
  TimeZoneMismatch = false;
  if (TtcLevel >= 13) {
    uint8_t tz[15];
    s.ReadBytes(tz, 15);
    TimeZoneMismatch = tz[14] != tzVersion;
  }
  s.SetIntegerRep(0, 0, 1, 1);
  int zeros = 0;
  while (zeros < 2) {
    uint32_t v = TtcLevel >= 13 ? s.ReadUB2() : s.ReadUB1();
    zeros = v == 0 ? zeros + 1 : 0;
  }
  s.SetIntegerRep(0, 1, 1, 1);
}

// ---- connect, logon, calls ----

void TNetServiceContext::Connect(bool passwordChange) {
  TNetSession& session = GetSession();
  TNetTtc& s = session.Ttc();
  TNetAddressList addresses;
  BuildAddressList(Server ? Server->ServerText : std::string(), addresses);
  s.ResetIntegerRep();
  s.SetRunMode(0);
  const bool noUser = UserSession == nullptr || UserSession->UserName.empty();
  // The connect time-out bounds the whole logon, not only the connect
  // exchange; the caller of Connect clears it when the logon is over.
  session.BeginLogon(ConnectTimeout);
  session.Connect(addresses, ConnectTimeout, noUser);
  s.SetIntegerRep(s.IntegerRep()[0], 2, 1, s.IntegerRep()[3]);
  WriteProtocolRequest();
  ReadProtocolReply();
  if (ClientCharsetId == 0) ClientCharsetId = uint16_t(DefaultUnicodeCharsetId(ProtocolVersion));
  if (IsUnicodeCharsetId(ClientCharsetId))
    ClientCharsetId = (ServerCharsetId == 871 || ServerCharsetId == 873) ? ServerCharsetId
                                                                        : uint16_t(DefaultUnicodeCharsetId(ProtocolVersion));
  MaxIdentifierLength = TtcLevel >= 15 ? 128 : 30;
  MaxStringSize = TtcLevel >= 5 ? 4000 : 2000;
  ExtendedStringSize = TtcLevel >= 15 ? 32767 : MaxStringSize;
  uint8_t tzVersion = 0;
  if (TtcLevel >= 13)
    tzVersion = ServerCompileCaps.size() < 42 ? 18 : TtcLevel == 18 ? 32 : TtcLevel == 17 ? 31 : 26;
  WriteDataTypeRequest(tzVersion, passwordChange);
  ReadDataTypeReply(tzVersion);
}

void TNetServiceContext::Disconnect() {
  try {
    if (sessionRef_->HasSession()) sessionRef_->Session()->Close();
  } catch (...) {
  }
  LoggedOn = false;
  cursorCloses_.clear();
  lobFrees_.clear();
  logon_.reset();
}

void TNetServiceContext::VersionCall() {
  TNetVersionCall call(*this);
  TNetErrorHandle scratch(nullptr);
  // The call ends with end of call, or a status message from servers that
  // send one instead; an error before the return values fails it.
  call.Run(&scratch);
  if (!call.Received) RaiseDBError(scratch.LastCode, scratch.LastMessage);
  ServerBanner = call.Banner;
  const uint32_t v = call.Version;
  ServerVersion = int32_t((v >> 24) * 1000 + ((v >> 20) & 15) * 100 + ((v >> 12) & 15) * 10 + ((v >> 8) & 15));
}

namespace {
// Clears the session's logon deadline when the logon is over, however it ends.
class TLogonDeadline {
 public:
  explicit TLogonDeadline(TNetSessionRef& ref) : ref_(ref) {}
  ~TLogonDeadline() {
    if (ref_.HasSession()) ref_.Session()->EndLogon();
  }
  TLogonDeadline(const TLogonDeadline&) = delete;
  TLogonDeadline& operator=(const TLogonDeadline&) = delete;

 private:
  TNetSessionRef& ref_;
};
}  // namespace

int32_t TNetServiceContext::Logon(TNetErrorHandle* error, uint32_t, uint32_t mode) {
  if (LoggedOn) return -1;
  const TLogonDeadline deadline(*sessionRef_);
  try {
    Connect(false);
  } catch (const std::exception& e) {
    // A connect exchange broken off leaves nothing usable: no later call
    // may read what is left of it.
    const int32_t status = ExceptionToError(e, error, nullptr);
    Disconnect();
    return status;
  }
  try {
    const std::string user = UserSession ? UserSession->UserName : std::string();
    const std::string password = UserSession ? UserSession->Password : std::string();
    if (!user.empty() && password.empty()) RaiseOraError(oraNullPassword);
    logon_.reset();
    if (TtcLevel < 5)
      logon_ = std::make_unique<TNetLegacyLogon>(*this);
    else
      logon_ = std::make_unique<TNetAuthLogon>(*this);
    int32_t status;
    if (TtcLevel >= 6 && user.empty()) {
      auto* auth = static_cast<TNetAuthLogon*>(logon_.get());
      auth->WriteExternal();
      status = auth->ReadExternal(error);
    } else {
      logon_->WritePhase1(user, mode);
      status = logon_->ReadPhase1(error);
      if (status == 0 || status == 1) {
        logon_->WritePhase2(user, password, mode);
        status = logon_->ReadPhase2(error);
      }
    }
    // A refused logon leaves the connection open, not logged on.
    if (status != 0 && status != 1) return status;
    TNetAnoNegotiator& ano = GetSession().Negotiator();
    TBytes key = logon_->CombinedKey();
    if (ano.Active() && TtcLevel >= 5 && !key.empty()) ano.Rekey(key);
    VersionCall();
    RunSessionSetup();
    LoggedOn = true;
    return status;
  } catch (const std::exception& e) {
    int32_t status = ExceptionToError(e, error, nullptr);
    Disconnect();
    return status;
  }
}

int32_t TNetServiceContext::Logoff(TNetErrorHandle*) {
  if (!LoggedOn) return -1;
  FreeLobStatements();
  try {
    TNetSimpleCall(*this, ttc::fnLogoff).Run(nullptr);
  } catch (...) {
  }
  Disconnect();
  return 0;
}

int32_t TNetServiceContext::Commit(TNetErrorHandle* error) {
  try {
    if (!LoggedOn) throw Exception(kNotLoggedOn);
    FlushPendingCalls();
    return TNetSimpleCall(*this, ttc::fnCommit).Run(error);
  } catch (const std::exception& e) {
    return ExceptionToError(e, error, nullptr);
  }
}

int32_t TNetServiceContext::Rollback(TNetErrorHandle* error) {
  try {
    if (!LoggedOn) throw Exception(kNotLoggedOn);
    FlushPendingCalls();
    return TNetSimpleCall(*this, ttc::fnRollback).Run(error);
  } catch (const std::exception& e) {
    return ExceptionToError(e, error, nullptr);
  }
}

int32_t TNetServiceContext::Break(TNetErrorHandle* error) {
  try {
    GetSession().SendBreak();
    return 0;
  } catch (const std::exception& e) {
    return ExceptionToError(e, error, nullptr);
  }
}

int32_t TNetServiceContext::GetServerVersionText(void* buffer, uint32_t size) {
  const std::string text = ProtocolVersion < 8001 ? std::string("Oracle7") : ServerBanner;
  StringToOCIBuffer(text, buffer, size, env_ != nullptr && env_->Utf16Mode);
  return 0;
}

int32_t TNetServiceContext::ChangePassword(TNetErrorHandle* error, const std::string& user,
                                           const std::string& oldPassword, const std::string& newPassword) {
  const TLogonDeadline deadline(*sessionRef_);
  try {
    if (!LoggedOn) {
      try {
        Connect(true);
        if (TtcLevel < 5) RaiseNotSupported();
        logon_ = std::make_unique<TNetAuthLogon>(*this);
        logon_->WritePhase1(user, 0);
        int32_t status = logon_->ReadPhase1(error);
        if (status != 0 && status != 1) return status;
      } catch (...) {
        Disconnect();
        throw;
      }
    }
    auto* auth = dynamic_cast<TNetAuthLogon*>(logon_.get());
    if (auth == nullptr) RaiseNotSupported();
    auth->WritePasswordChange(user, oldPassword, newPassword, 0);
    int32_t status = auth->ReadPasswordChange(error);
    if (status == 0 || status == 1) LoggedOn = true;
    return status;
  } catch (const std::exception& e) {
    return ExceptionToError(e, error, nullptr);
  }
}

void TNetServiceContext::QueueTempLobFree(const TBytes& locator) {
  if (locator.size() < 2) return;
  size_t n = size_t(locator[0] << 8 | locator[1]) + 2;
  if (locator.size() < n) return;
  lobFrees_.emplace_back(locator.begin(), locator.begin() + long(n));
}

void TNetServiceContext::FlushPendingCalls() {
  TNetTtc& w = GetSession().Ttc();
  // At most this many locators travel in one piggy-backed free.
  constexpr size_t kLobFreesPerCall = 25000;
  for (size_t start = 0; start < lobFrees_.size(); start += kLobFreesPerCall)
    TNetFreeLobsPiggyback(*this, lobFrees_, start, std::min(lobFrees_.size(), start + kLobFreesPerCall))
        .WriteRequest(w);
  lobFrees_.clear();
  if (!cursorCloses_.empty()) {
    TNetCloseCursorsPiggyback(*this, cursorCloses_).WriteRequest(w);
    cursorCloses_.clear();
  }
}

}  // namespace kw
