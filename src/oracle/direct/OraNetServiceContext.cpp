/*
 * Drives one direct connection to an Oracle server: protocol and data-type negotiation, logon,
 * commit, rollback, break, password change and logoff. Connect runs the negotiation in a fixed
 * order, because the reply to each request sets the level, character set and capabilities that
 * shape the next one; Logon then authenticates, reads the server version and sets LoggedOn last.
 * Freed temporary LOBs and closed cursors wait in two queues, which FlushPendingCalls writes ahead
 * of a commit or rollback. Several entry points catch exceptions and pass them to
 * ExceptionToError, which fills the caller's error record and gives the status. Encodings are
 * worked out on demand and cached against the ids they were derived from.
 */
#include "oracle/direct/OraNetServiceContext.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "base/KwErrors.h"
#include "base/KwFormat.h"
#include "base/KwTimeZone.h"
#include "base/KwUtf.h"
#include "base/CLRClasses.Encoding.h"
#include "base/KwVio.h"
#include "oracle/direct/OraNetAddress.h"
#include "oracle/direct/OraNetAno.h"
#include "oracle/direct/OraNetBytes.h"
#include "oracle/direct/OraNetContextCalls.h"
#include "oracle/direct/OraNetDataTypes.h"
#include "oracle/direct/OraNetErrors.h"
#include "oracle/direct/OraNetLogon.h"
#include "oracle/direct/OraNetOptions.h"
#include "oracle/direct/OraNetSession.h"
#include "oracle/client/OraCharsets.h"
#include "oracle/direct/OraNetText.h"
#include "oracle/direct/OraNetTypeCache.h"
#include "oracle/direct/OraNetTypeDescriptor.h"

namespace kw {
namespace {

// The offer runs from the highest version down, and the closing 0 is sent with the rest because
// WriteProtocolRequest writes the whole array.
const uint8_t kProtocolVersions[7] = {6, 5, 4, 3, 2, 1, 0};
const char kClientName[] = "NET_TTC-8.1.0";

// The capabilities this client sends, slot by slot; the logon-type and
// TTC1 slots and the LOB bits of later levels are set per connection.
constexpr std::array<uint8_t, ttc::kCompileCapsFull> CompileCaps() {
  // Value initialization zeroes the array, so a slot that is not assigned below goes out as 0,
  // meaning nothing is claimed for it.
  std::array<uint8_t, ttc::kCompileCapsFull> c{};
  c[ttc::ccapLogonTypes] = ttc::logonTypesLimited;
  // The field version travels as a distance from level81. ReadProtocolReply does the reverse with
  // the server's value, adding it to the protocol version to get TtcLevel.
  c[ttc::ccapFieldVersion] = ttc::level121 - ttc::level81;
  c[ttc::ccapTdsVersion] = ttc::kTdsVersion;
  c[ttc::ccapLob] = ttc::lobUb8Size;
  c[ttc::ccapTtc2] = ttc::ttc2Offered;
  c[ttc::ccapUb2DataTypes] = 1;
  c[ttc::ccapSlot36] = ttc::kSlot36Value;
  c[ttc::ccapTtc3] = ttc::ttc3Offered;
  return c;
}
constexpr std::array<uint8_t, ttc::kRuntimeCapsFull> RuntimeCaps() {
  std::array<uint8_t, ttc::kRuntimeCapsFull> c{};
  c[ttc::rcapCompat] = ttc::rcapCompat81;
  c[ttc::rcapVersion] = ttc::rcapVersionOffered;
  c[ttc::rcapTtc] = ttc::rcapTtcOffered;
  return c;
}
constexpr std::array<uint8_t, ttc::kCompileCapsFull> kCompileCaps = CompileCaps();
constexpr std::array<uint8_t, ttc::kRuntimeCapsFull> kRuntimeCaps = RuntimeCaps();

constexpr int32_t kMinutesPerHour = 60;

const char* kNotLoggedOn = "Direct service context is not logged on";

}  // namespace

TNetServiceContext::TNetServiceContext(TNetHandle* env)
    : TNetHandle(env),
      env_(EnvOf(env)),
      sessionRef_(new TNetSessionRef(std::make_unique<TNetSession>())) {
  ExtraCapability = !DirectOptions().NoExtraCapability;
}

// Cached types and the logon object are dropped while the session still exists, since the logon
// was built on this context; the session is closed last.
TNetServiceContext::~TNetServiceContext() {
  ClearTypeCache();
  logon_.reset();
  sessionRef_->Close();
}

// Raises an Oracle error when the session is gone, so callers can use the returned reference
// without a check. Code that must also work without a session, such as Disconnect, asks HasSession
// itself.
TNetSession& TNetServiceContext::GetSession() {
  if (!sessionRef_->HasSession()) RaiseOraError(oraPacketWriterFailure);
  return *sessionRef_->Session();
}

bool TNetServiceContext::UnicodeCharset() const { return IsUnicodeCharsetId(ClientCharsetId); }

namespace {
// The process code page; this platform has none.
constexpr int32_t kProcessCodePage = 0;
}  // namespace

// An id of 0 means that no character set has been chosen yet. The first call replaces it for good
// with the caller's id, and from then on this method returns the stored value.
uint16_t TNetServiceContext::GetCharsetId() {
  if (ClientCharsetId == 0) ClientCharsetId = GetCallerCharsetId();
  return ClientCharsetId;
}

// The result depends on ClientCharsetId and ProtocolVersion, which AttrSet and the negotiation can
// change at any time. Both are kept beside the cached id and compared on each call, so a change
// leads to a new lookup without an explicit reset. The matching Encoding is cached in the same
// step.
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

// The call is made for its effect on the cache: it refreshes caller_ if needed, after which the
// encoding stored there fits the current ids.
const Encoding* TNetServiceContext::GetCallerEncoding() const {
  GetCallerCharsetId();
  return caller_.Caller;
}

// Gives the pair of encodings used between the wire and the caller, cached under the four values
// it depends on. The returned reference points into that cache, so a later call after a change of
// character set, protocol version or UTF-16 mode overwrites what it refers to. Neither pointer is
// null, because UTF-8 stands in for an encoding that could not be found.
const TNetServiceContext::TImageEncodings& TNetServiceContext::GetImageEncodings() const {
  const bool utf16 = env_ != nullptr && env_->Utf16Mode;
  TImageCache& c = image_;
  if (!c.Valid || c.ServerCharsetId != ServerCharsetId || c.ClientCharsetId != ClientCharsetId ||
      c.ProtocolVersion != ProtocolVersion || c.Utf16 != utf16) {
    const Encoding* wire = GetServerEncoding();
    const Encoding* caller = utf16 ? Encoding::Unicode() : GetCallerEncoding();
    c.Encodings.Wire = wire != nullptr ? wire : Encoding::UTF8();
    c.Encodings.Caller = caller != nullptr ? caller : Encoding::UTF8();
    c.Encodings.Utf16 = utf16;
    c.ServerCharsetId = ServerCharsetId;
    c.ClientCharsetId = ClientCharsetId;
    c.ProtocolVersion = ProtocolVersion;
    c.Utf16 = utf16;
    c.Valid = true;
  }
  return c.Encodings;
}

// CodePageToCharsetId reports an unmapped code page as 0; the fallback then keeps the caller's own
// id instead of passing 0 on.
uint16_t TNetServiceContext::CharsetIdForCodePage(int32_t codePage, uint16_t fallback) const {
  int id = CodePageToCharsetId(codePage, ProtocolVersion);
  return id != 0 ? uint16_t(id) : fallback;
}

// The order of the tests matters. A Unicode id gives UTF-8 even when it is also the client's id,
// while any other id equal to ClientCharsetId gives the default encoding before its code page is
// looked up.
const Encoding* TNetServiceContext::GetEncodingForCharset(uint16_t id) const {
  if (IsUnicodeCharsetId(id)) return Encoding::UTF8();
  if (id == ClientCharsetId) return Encoding::Default();
  if (id == OCI_UTF16ID) return Encoding::Unicode();
  if (id == OCI_UTF16BEID) return Encoding::BigEndianUnicode();
  return Encoding::GetEncoding(CharsetIdToCodePage(id));
}

// The level decides where the national encoding comes from: from level121 it is big-endian UTF-16
// whatever ServerNCharsetId says, from level92 it follows ServerNCharsetId, and below that
// national text uses the client encoding.
const Encoding* TNetServiceContext::GetNationalEncoding() const {
  if (TtcLevel >= ttc::level121) return Encoding::BigEndianUnicode();
  if (TtcLevel >= ttc::level92) return GetEncodingForCharset(ServerNCharsetId);
  return GetClientEncoding();
}

// A null value pointer is accepted for the two attributes handled here: nothing is written and the
// call still succeeds. The character set is reported as stored, so 0 is returned as 0 and not
// resolved the way GetCharsetId does it.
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

// The session is fetched before the switch, so setting any attribute raises an error once the
// session is gone, even one that is only stored in this context. The handles and option objects
// are kept as plain pointers: the caller must keep them alive while this context may use them.
int32_t TNetServiceContext::AttrSet(void* value, uint32_t size, uint32_t attribute, TNetErrorHandle* error) {
  TNetSession& s = GetSession();
  switch (attribute) {
    case OCI_ATTR_SERVER: Server = static_cast<TNetServerHandle*>(value); return 0;
    case OCI_ATTR_SESSION: UserSession = static_cast<TNetUserSessionHandle*>(value); return 0;
    case OCI_ATTR_CHARSET: {
      std::string name(static_cast<const char*>(value), value ? size : 0);
      // The name may arrive padded with blanks, which are cut at both ends. A null value, or one
      // made of blanks alone, becomes an empty name and goes through the same lookup.
      size_t b = name.find_first_not_of(' '), e = name.find_last_not_of(' ');
      name = b == std::string::npos ? std::string() : name.substr(b, e - b + 1);
      int32_t id = 0;
      if (!FindCharsetByName(name, id)) throw Exception(net_msg::sUnknownCharset);
      // Any Unicode set is replaced by the default one for the protocol version known now. Connect
      // makes the choice again when the server's own set is known.
      if (IsUnicodeCharsetId(id)) id = DefaultUnicodeCharsetId(ProtocolVersion);
      ClientCharsetId = uint16_t(id);
      return 0;
    }
    case OCI_ATTR_CHARSET_ID: {
      // A null pointer stores 0, which leaves the choice to Connect or GetCharsetId. OCI_UTF16ID
      // is turned into the default Unicode set too, so it is not the id that the data-type request
      // later sends as the client's set.
      uint16_t id = value ? *static_cast<uint16_t*>(value) : 0;
      if (IsUnicodeCharsetId(id) || id == OCI_UTF16ID) id = uint16_t(DefaultUnicodeCharsetId(ProtocolVersion));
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
  // The text is tested before the number, so a failed name lookup is reported as an unknown host
  // whatever error number comes with it. Searching from the end with position 0 matches only at
  // the start of the message.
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

// Turns an exception into an error record and returns the call status: 100 for no data, otherwise
// -1. The marker case stands before the null check because the server's error reply must be taken
// off the stream even if the caller wants no record. For the other cases the first matching type
// decides the code and text.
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
      // The failure that replaced the marker is handled by the same method, so it gets its code
      // and text like any other exception.
      return ExceptionToError(broken, error, statement);
    }
    // Oracle error 1403 means no data found, which OCI callers expect as status 100 and not as a
    // failure.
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
    // Some socket messages carry their number in parentheses, so "(10060)" gives 10060. Only a
    // group that starts with 1 is looked for. The digit check and the limit of nine characters
    // keep std::stoi from throwing on other text or on overflow; number then stays 0 and the whole
    // message is quoted.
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
      // Socket numbers based on 10000 are shown without the base: 10061 appears as 61.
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
  return TNetReplyDispatcher::ReadError(GetSession().Ttc(), ReplyFormat(), error, code, st);
}

int32_t TNetServiceContext::ReadWarning(TNetErrorHandle* error) {
  return TNetReplyDispatcher::ReadWarning(GetSession().Ttc(), ReplyFormat(), error);
}

// ---- protocol and data-type negotiation ----

namespace {

// The format descriptor of the protocol reply (ub2 big-endian length, then
// the bytes): the national character set stands behind two counted areas.
void ReadFormatDescriptor(TNetTtc& s, uint16_t& nationalCharsetId) {
  // The offset follows from two count bytes in the descriptor. With counts of 4 and 3 the id
  // stands at 4 + 3 + 9 = 16, so at least 18 bytes are needed. A descriptor too short for the
  // counts or for the id leaves nationalCharsetId unchanged. All announced bytes are read before
  // these tests, so the stream stays in step either way.
  constexpr size_t kFirstCountAt = 5, kSecondCountAt = 6, kCountedAreasAt = 9;
  uint8_t length[2];
  s.ReadBytes(length, sizeof length);
  const TBytes fdo = s.ReadBytesToArray(LoadBE16(length));
  if (fdo.size() <= kSecondCountAt) return;
  const size_t at = size_t(fdo[kFirstCountAt]) + fdo[kSecondCountAt] + kCountedAreasAt;
  if (at + 1 < fdo.size()) nationalCharsetId = LoadBE16(&fdo[at]);
}

}  // namespace

void TNetServiceContext::WriteProtocolRequest() {
  TNetTtc& s = GetSession().Ttc();
  s.WriteUB1(ttc::msgProtocol);
  s.WriteBytes(kProtocolVersions, sizeof kProtocolVersions);
  // The size of the array includes its terminating zero, so 14 bytes are written for the 13
  // characters of the name.
  s.WriteBytes(reinterpret_cast<const uint8_t*>(kClientName), sizeof kClientName);
}

// Reads the fields strictly in wire order, including those whose values are not used, since
// skipping one would shift all that follow. It leaves behind the server's character sets, its
// capabilities, ProtocolVersion and TtcLevel, on which the rest of the connection depends.
void TNetServiceContext::ReadProtocolReply() {
  TNetTtc& s = GetSession().Ttc();
  if (s.ReadUB1() != ttc::msgProtocol) RaiseUnknownError(ttc::perrBadValue);
  uint8_t version = s.ReadUB1();
  s.ReadUB1();  // ub1 0
  s.ReadZeroTerminated(ttc::kMaxProtocolBanner);  // the server's banner
  // The server release each protocol version stands for.
  constexpr int32_t kRelease723 = 7230, kRelease803 = 8030, kRelease81 = 8100;
  switch (version) {
    case ttc::protocol72: ProtocolVersion = kRelease723; break;
    case ttc::protocol80: ProtocolVersion = kRelease803; break;
    case ttc::protocol81: ProtocolVersion = kRelease81; break;
    default: RaiseUnknownError(ttc::perrBadProtocol);
  }
  ServerCharsetId = s.ReadUB2();
  s.ReadUB1();  // ub1 the server's flags
  uint32_t n = s.ReadUB2();
  if (n > 0) s.Skip(size_t(n) * ttc::kCharsetEntrySize);  // the server's character sets
  if (version >= ttc::protocol80) ReadFormatDescriptor(s, ServerNCharsetId);
  TtcLevel = version;
  // Cleared first because the setting may remain from an earlier connection; a server below
  // protocol81 sends no capabilities that would set it again.
  s.SetBigChunks(false);
  if (version >= ttc::protocol81) {
    // Each capability list has a one-byte length and may be shorter than the slots known here, so
    // each slot is compared with the size before it is read.
    ServerCompileCaps = s.ReadBytesToArray(s.ReadUB1());
    ServerRuntimeCaps = s.ReadBytesToArray(s.ReadUB1());
    s.SetBigChunks(ServerCompileCaps.size() > ttc::ccapTtc3 &&
                   (ServerCompileCaps[ttc::ccapTtc3] & ttc::ttc3BigChunks) != 0);
    // The server's field version is capped at the highest one supported here, and a list without
    // that slot counts as 0. With f = 3 the level is version + 3 and ProtocolVersion becomes
    // 10100; with f = 0 the release set by the switch stays.
    uint8_t f = ServerCompileCaps.size() > ttc::ccapFieldVersion
                    ? std::min<uint8_t>(ServerCompileCaps[ttc::ccapFieldVersion], ttc::kMaxFieldVersion)
                    : 0;
    TtcLevel = uint8_t(version + f);
    static const uint16_t versions[16] = {0,     8200,  9020,  10100, 10200, 11100, 11200, 12000,
                                          12100, 12200, 12200, 18000, 19000, 19000, 19000, 20000};
    if (f > 0) ProtocolVersion = versions[f];
  }
  // The stream needs the final level before the data-type messages are exchanged.
  s.SetTtcLevel(TtcLevel);
}

// Sends the client's character set, capabilities, time zone block and type table. TtcLevel decides
// which parts are present, so ReadProtocolReply must have run, and ClientCharsetId must be settled
// because it is written here.
void TNetServiceContext::WriteDataTypeRequest(uint8_t tzVersion, bool passwordChange) {
  TNetTtc& s = GetSession().Ttc();
  s.WriteUB1(ttc::msgDataTypes);
  s.WriteUB2(ClientCharsetId);  // the client's character set
  s.WriteUB2(ClientCharsetId);  // and its national one
  s.SetRunMode(ttc::kRunModeCounted);
  s.WriteUB1(ttc::kRunModeCounted);  // ub1 the client's flags: counted runs
  if (TtcLevel >= ttc::level81) {
    const bool full = TtcLevel >= ttc::level121;
    // Servers below level121 get only the leading slots of the same lists. These are copies, so
    // the changes made below for one connection do not touch the shared constants.
    TBytes ct(kCompileCaps.begin(), kCompileCaps.begin() + (full ? ttc::kCompileCapsFull : ttc::kCompileCapsShort));
    TBytes rt(kRuntimeCaps.begin(), kRuntimeCaps.begin() + (full ? ttc::kRuntimeCapsFull : ttc::kRuntimeCapsShort));
    if (TtcLevel >= ttc::level101) ct[ttc::ccapLob] |= ttc::lobEncodings;
    if (TtcLevel >= ttc::level111) ct[ttc::ccapLob] |= ttc::lobPrefetchLength;
    if (ServerCompileCaps.size() > ttc::ccapLogonTypes) {
      // From level121 all logon types are offered unless the LimitCompileCaps option is set;
      // otherwise passwordChange decides between the two smaller sets. The mask then removes what
      // the server did not announce. If the server's list has no such slot, the limited value from
      // the template is sent.
      ct[ttc::ccapLogonTypes] = full && !DirectOptions().LimitCompileCaps ? ttc::logonTypesAll
                                : passwordChange                         ? ttc::logonTypesPasswordChange
                                                                         : ttc::logonTypesLimited;
      ct[ttc::ccapLogonTypes] &= ServerCompileCaps[ttc::ccapLogonTypes];
    }
    if (ExtraCapability) ct[ttc::ccapTtc1] = ttc::ttc1IndicatorRecords | ttc::ttc1FastBitVector;
    s.WriteUB1(uint8_t(ct.size()));
    s.WriteBytes(ct.data(), ct.size());
    s.WriteUB1(uint8_t(rt.size()));
    s.WriteBytes(rt.data(), rt.size());
  }
  if (TtcLevel >= ttc::level121) {
    uint8_t tz[ttc::kTzBlockSize] = {};
    tz[ttc::kTzFlagsAt] = ttc::kTzFlag;
    int32_t o = GetUtcOffsetMinutes();
    // The offset is sent with its sign reversed, split into hours and minutes. Division truncates
    // toward zero, so both parts have the same sign: an offset of 330 minutes gives -5 and -30.
    // The bias is added before each is narrowed to an unsigned byte.
    tz[ttc::kTzHoursAt] = uint8_t(-o / kMinutesPerHour + ttc::kTzOffsetBias);
    tz[ttc::kTzMinutesAt] = uint8_t(-o % kMinutesPerHour + ttc::kTzOffsetBias);
    tz[ttc::kTzFlags2At] = ttc::kTzFlag;
    tz[ttc::kTzVersionAt] = tzVersion;
    s.WriteBytes(tz, sizeof tz);
    s.WriteBytes(ttc::kDataTypesTrailer, sizeof ttc::kDataTypesTrailer);
  }
  WriteNetDataTypeTable(s, TtcLevel);
}

void TNetServiceContext::ReadDataTypeReply(uint8_t tzVersion) {
  TNetTtc& s = GetSession().Ttc();
  if (s.ReadUB1() != ttc::msgDataTypes) RaiseUnknownError(ttc::perrBadValue);
  // Reset first, because servers below level121 send no time zone block and a value from an
  // earlier connection would otherwise remain.
  TimeZoneMismatch = false;
  if (TtcLevel >= ttc::level121) {
    uint8_t tz[ttc::kTzBlockSize];
    s.ReadBytes(tz, sizeof tz);
    TimeZoneMismatch = tz[ttc::kTzVersionAt] != tzVersion;
  }
  // The integer representation is switched for the type list alone and set again after the loop
  // for the calls that follow.
  s.SetIntegerRep(0, 0, repVariable, repVariable);
  // The server's data-type list ends with two zero entries in a row.
  constexpr int kListEnd = 2;
  int zeros = 0;
  while (zeros < kListEnd) {
    uint32_t v = TtcLevel >= ttc::level121 ? s.ReadUB2() : s.ReadUB1();
    // A single zero does not end the list: the values 5, 0, 7, 0, 0 give counts of 0, 1, 0, 1, 2,
    // and reading stops at the last one.
    zeros = v == 0 ? zeros + 1 : 0;
  }
  s.SetIntegerRep(0, repVariable, repVariable, repVariable);
}

// ---- connect, logon, calls ----

void TNetServiceContext::Connect(bool passwordChange) {
  // The session may have been used before, so the integer representation and run mode are put back
  // to their starting state before anything is sent.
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
  // The protocol exchange needs this representation; the entries for UB1 and UB8 are passed back
  // as they are.
  s.SetIntegerRep(s.IntegerRep()[ttcUB1], repLittleEndian, repVariable, s.IntegerRep()[ttcUB8]);
  WriteProtocolRequest();
  ReadProtocolReply();
  // The character set can be settled only now, with the protocol version and the server's set
  // known, and must be settled before the data-type request sends it. A Unicode client takes over
  // the server's set if that is kUtf8 or kAl32Utf8, and the default Unicode set for the version
  // otherwise. A client set that is not Unicode is kept.
  if (ClientCharsetId == 0) ClientCharsetId = uint16_t(DefaultUnicodeCharsetId(ProtocolVersion));
  if (IsUnicodeCharsetId(ClientCharsetId))
    ClientCharsetId = (ServerCharsetId == charset::kUtf8 || ServerCharsetId == charset::kAl32Utf8)
                          ? ServerCharsetId
                          : uint16_t(DefaultUnicodeCharsetId(ProtocolVersion));
  MaxIdentifierLength = TtcLevel >= ttc::level122Ext1 ? ttc::kMaxIdentifierLong : ttc::kMaxIdentifierShort;
  MaxStringSize = TtcLevel >= ttc::level80 ? ttc::kMaxString : ttc::kMaxStringOld;
  ExtendedStringSize = TtcLevel >= ttc::level122Ext1 ? ttc::kMaxStringExtended : MaxStringSize;
  uint8_t tzVersion = 0;
  // The same version goes into the request and into the comparison in ReadDataTypeReply. Below
  // level121 it stays 0 and neither method uses it.
  if (TtcLevel >= ttc::level121)
    tzVersion = ServerCompileCaps.size() < ttc::ccapLob2   ? ttc::tzVersionOld
                : TtcLevel == ttc::level191     ? ttc::tzVersion191
                : TtcLevel == ttc::level181Ext1 ? ttc::tzVersion181
                                                : ttc::tzVersion121;
  WriteDataTypeRequest(tzVersion, passwordChange);
  ReadDataTypeReply(tzVersion);
}

// Lets no exception out of the close, so it can be used while another error is being handled. The
// queued cursors and locators belong to the connection that ends here and are dropped without
// being sent. The session object stays in place, so Connect can be called again.
void TNetServiceContext::Disconnect() {
  try {
    if (sessionRef_->HasSession()) sessionRef_->Session()->Close();
  } catch (...) {
  }
  LoggedOn = false;
  cursorCloses_.clear();
  lobFrees_.clear();
  logon_.reset();
  ClearTypeCache();
}

// The cache is created on first use and keeps a reference to this context. ClearTypeCache empties
// it but does not destroy it.
TNetTypeCache& TNetServiceContext::TypeCache() {
  if (!typeCache_) typeCache_ = std::make_unique<TNetTypeCache>(*this);
  return *typeCache_;
}

TNetTypeDescriptor* TNetServiceContext::GetTypeByName(const std::string& schema, const std::string& name) {
  return TypeCache().GetTypeByName(schema, name);
}

TNetTypeDescriptor* TNetServiceContext::GetTypeByOID(const TBytes& oid) { return TypeCache().GetTypeByOID(oid); }

void TNetServiceContext::ClearTypeCache() {
  if (typeCache_) typeCache_->Clear();
}

void TNetServiceContext::VersionCall() {
  TNetVersionCall call(*this);
  // A local record takes any error of this call, so the caller's record keeps the status and
  // warnings of the logon.
  TNetErrorHandle scratch(nullptr);
  // The call ends with end of call, or a status message from servers that
  // send one instead; an error before the return values fails it.
  call.Run(&scratch);
  if (!call.Received) RaiseDBError(scratch.LastCode, scratch.LastMessage);
  ServerBanner = call.Banner;
  // The release number: major (8 bits), then maintenance, application
  // server, component and platform (4 bits each); the application server
  // is left out: 0x0A200300 (10.2.0.0.3) is kept as 10203.
  const uint32_t v = call.Version;
  constexpr uint32_t kDigit = 0xF;
  constexpr int32_t kMajorShift = 24, kMaintenanceShift = 20, kComponentShift = 12, kPatchShift = 8;
  constexpr int32_t kMajor = 1000, kMaintenance = 100, kComponent = 10;
  ServerVersion = int32_t((v >> kMajorShift) * kMajor + ((v >> kMaintenanceShift) & kDigit) * kMaintenance +
                          ((v >> kComponentShift) & kDigit) * kComponent + ((v >> kPatchShift) & kDigit));
}

namespace {
// Clears the session's logon deadline when the logon is over, however it ends.
class TLogonDeadline {
 public:
  explicit TLogonDeadline(TNetSessionRef& ref) : ref_(ref) {}
  // The session is looked up again here and not remembered, since it may have gone while the logon
  // ran.
  ~TLogonDeadline() {
    if (ref_.HasSession()) ref_.Session()->EndLogon();
  }
  TLogonDeadline(const TLogonDeadline&) = delete;
  TLogonDeadline& operator=(const TLogonDeadline&) = delete;

 private:
  TNetSessionRef& ref_;
};
}  // namespace

// Returns 0, or 1 for success with information, once logged on, and -1 at once if a logon is
// already in place. The deadline object is declared before both try blocks, so the time limit ends
// on every way out.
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
    if (TtcLevel < ttc::level80)
      logon_ = std::make_unique<TNetLegacyLogon>(*this);
    else
      logon_ = std::make_unique<TNetAuthLogon>(*this);
    int32_t status;
    // An empty user name at this level means external authentication, with one request and one
    // reply instead of two phases. The cast holds because levels from level80 get a TNetAuthLogon
    // just above.
    if (TtcLevel >= ttc::level81 && user.empty()) {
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
    // If native encryption is active, it takes up the key agreed in the logon before VersionCall
    // sends the next request.
    if (ano.Active() && TtcLevel >= ttc::level80 && !key.empty()) ano.Rekey(key);
    VersionCall();
    RunSessionSetup();
    // Set only after the version call and session setup have succeeded; an exception from either
    // goes to the handler below, which disconnects.
    LoggedOn = true;
    return status;
  } catch (const std::exception& e) {
    int32_t status = ExceptionToError(e, error, nullptr);
    Disconnect();
    return status;
  }
}

// The server is told on a best-effort basis: a failure of the logoff call is ignored, because the
// connection is closed in any case.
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

// Queued LOB frees and cursor closes are written first, so they travel ahead of the commit. A
// missing logon is thrown and caught here, so it reaches the caller as an error record and status
// -1 like any other failure.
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

// Does not ask whether a logon is in place and leaves the queued frees and closes where they are.
int32_t TNetServiceContext::Break(TNetErrorHandle* error) {
  try {
    GetSession().SendBreak();
    return 0;
  } catch (const std::exception& e) {
    return ExceptionToError(e, error, nullptr);
  }
}

int32_t TNetServiceContext::GetServerVersionText(void* buffer, uint32_t size) {
  // Server banners are used from version 8001 on: a ProtocolVersion of 7230 gives the fixed text,
  // 8030 the banner read by VersionCall.
  const std::string text = ProtocolVersion < 8001 ? std::string("Oracle7") : ServerBanner;
  StringToOCIBuffer(text, buffer, size, env_ != nullptr && env_->Utf16Mode);
  return 0;
}

// Works in two situations. When logged on, it reuses the logon object that Logon left in logon_;
// otherwise it connects for a password change and runs the first logon phase itself. A successful
// change counts as a logon.
int32_t TNetServiceContext::ChangePassword(TNetErrorHandle* error, const std::string& user,
                                           const std::string& oldPassword, const std::string& newPassword) {
  const TLogonDeadline deadline(*sessionRef_);
  try {
    if (!LoggedOn) {
      try {
        Connect(true);
        if (TtcLevel < ttc::level80) RaiseNotSupported();
        logon_ = std::make_unique<TNetAuthLogon>(*this);
        logon_->WritePhase1(user, OCI_DEFAULT);  // no privilege
        int32_t status = logon_->ReadPhase1(error);
        if (status != 0 && status != 1) return status;
      } catch (...) {
        Disconnect();
        throw;
      }
    }
    // A TNetLegacyLogon, or no logon object at all, gives null here and is reported as not
    // supported.
    auto* auth = dynamic_cast<TNetAuthLogon*>(logon_.get());
    if (auth == nullptr) RaiseNotSupported();
    auth->WritePasswordChange(user, oldPassword, newPassword, OCI_DEFAULT);  // no privilege
    int32_t status = auth->ReadPasswordChange(error);
    if (status == 0 || status == 1) LoggedOn = true;
    return status;
  } catch (const std::exception& e) {
    return ExceptionToError(e, error, nullptr);
  }
}

// Stores a copy of the locator for the next FlushPendingCalls. A prefix of 38 means 40 bytes in
// all: bytes beyond that are cut off, and a buffer shorter than that is ignored.
void TNetServiceContext::QueueTempLobFree(const TBytes& locator) {
  // A locator begins with the ub2 length (big-endian) of what follows.
  constexpr size_t kLengthSize = sizeof(uint16_t);
  if (locator.size() < kLengthSize) return;
  size_t n = size_t(LoadBE16(locator.data())) + kLengthSize;
  if (locator.size() < n) return;
  lobFrees_.emplace_back(locator.begin(), locator.begin() + long(n));
}

// Only writes the requests; no reply is read here, so a call must follow for them to travel with.
// With 60000 locators three requests are written, covering 0 to 25000, 25000 to 50000 and 50000 to
// 60000. Each queue is cleared after its requests are written, so nothing is freed or closed
// twice.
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
