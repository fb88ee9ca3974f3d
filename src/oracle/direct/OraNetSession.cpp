/*
 * Runs the client side of a TNS connection, from choosing a transport to exchanging packets.
 * Connect tries its addresses through ConnectAddress, which sends a connect descriptor and follows
 * resends and redirects until an accept settles the packet sizes. From then on buf_ is the shared
 * state: written values gather in its send half, SendDataPacket frames them, and ReceiveData first
 * sends what is pending and then refills the receive half. Packet reads wait in short slices, so
 * that a logon deadline, an unanswered break or a user's interrupt is noticed. A marker from the
 * server makes ReceiveData finish a reset handshake before it hands on further data.
 */
#include "oracle/direct/OraNetSession.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <exception>

#include "base/KwErrors.h"
#include "base/KwFormat.h"
#include "base/KwInterrupt.h"
#include "oracle/direct/OraNetAno.h"
#include "oracle/direct/OraNetBytes.h"
#include "oracle/direct/OraNetErrors.h"
#include "oracle/direct/OraNetOptions.h"
#include "oracle/client/OraOCINames.h"
#include "transport/KwSocketApi.h"

namespace kw {
namespace {

std::string ReplaceParens(std::string s, char with) {
  for (char& c : s)
    if (c == '(' || c == ')') c = with;
  return s;
}

std::string UpperAscii(std::string s) {
  for (char& c : s)
    if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
  return s;
}

// A value placed into the connect descriptor must not open, close or
// assign: such characters would let the text change the descriptor.
void CheckDescriptorValue(const std::string& value, bool allowEquals) {
  for (char c : value) {
    if (c == '(' || c == ')' || uint8_t(c) < ' ' || (!allowEquals && c == '='))
      throw Exception(Format(net_msg::sBadDescriptorValue, {value}));
  }
}

// The decimal digits of the largest 32-bit value.
constexpr size_t kMaxInt32Digits = 10;
constexpr int kDecimalBase = 10;

// Leaves value untouched on failure, so callers must test the result. At most ten characters are
// taken, any sign included: 2147483647 passes, 2147483648 fails the range test.
bool TryParseInt(const std::string& text, int32_t& value) {
  if (text.empty() || text.size() > kMaxInt32Digits) return false;
  int64_t v = 0;
  size_t i = 0;
  bool negative = false;
  if (text[0] == '-' || text[0] == '+') {
    negative = text[0] == '-';
    i = 1;
    if (text.size() == 1) return false;
  }
  for (; i < text.size(); ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
    // Ten digits at most fit easily into 64 bits, so the sum cannot overflow before the range
    // test.
    v = v * kDecimalBase + (text[i] - '0');
  }
  if (negative) v = -v;
  if (v > INT32_MAX || v < INT32_MIN) return false;
  value = int32_t(v);
  return true;
}

int32_t ParsePort(const std::string& text) {
  int32_t port = 0;
  if (!TryParseInt(text, port)) throw Exception(Format(net_msg::sInvalidPort, {text}));
  return port;
}

[[noreturn]] void RaiseEndOfFile() { RaiseOraError(oraEndOfFile); }

// ORA-12561 (a packet of a type the connect exchange does not know) and
// ORA-12564 (refused without a reason).
constexpr int32_t kOraUnknownTnsError = 12561;
constexpr int32_t kOraConnectionRefused = 12564;

// The block of the ciphers that seal packets.
constexpr int32_t kCipherBlockSize = 16;

}  // namespace

TNetClientInfo::TNetClientInfo() {
  Machine = Domain.empty() ? Terminal : Domain + "\\" + Terminal;
  ProgramName = "ZEMB Direct";
  for (char& c : ProgramName)
    if (c == '(' || c == ')') c = '?';
}

// Finds the key in any letter case, followed by optional spaces and an equals sign, and returns
// the trimmed text up to the closing parenthesis: HOST in "(host = db1 )" gives "db1". A missing
// key and an empty value both give an empty string.
std::string FindConnectValue(const std::string& text, const std::string& key) {
  if (key.empty()) return std::string();
  const std::string upperText = UpperAscii(text);
  const std::string upperKey = UpperAscii(key);
  size_t from = 0;
  for (;;) {
    size_t p = upperText.find(upperKey, from);
    if (p == std::string::npos) return std::string();
    size_t q = p + upperKey.size();
    while (q < text.size() && text[q] == ' ') ++q;
    if (q >= text.size() || text[q] != '=') {
      // Without an equals sign this was only text that contains the key, so the search goes on
      // behind it.
      from = q > p ? q : p + 1;
      continue;
    }
    ++q;
    size_t end = q;
    while (end < text.size() && text[end] != ')' && text[end] != '\0') ++end;
    size_t b = q, e = end;
    while (b < e && uint8_t(text[b]) <= ' ') ++b;
    while (e > b && uint8_t(text[e - 1]) <= ' ') --e;
    return text.substr(b, e - b);
  }
}

TNetSession::TNetSession() : negotiator_(std::make_unique<TNetAnoNegotiator>(*this)) {
  const TDirectOptions& o = DirectOptions();
  requestedSdu_ = o.RequestedSDU;
  // A request outside 1 to DefaultSDU falls back to the default: with a default of 8192, 4096 is
  // kept, while 0 and 9000 become 8192.
  sdu_ = (requestedSdu_ < 1 || requestedSdu_ > o.DefaultSDU) ? o.DefaultSDU : requestedSdu_;
  tdu_ = o.DefaultTDU;
  buf_.Room = sdu_;
  buf_.Receive.assign(size_t(std::max(requestedSdu_, tdu_)), 0);
  // The size of this buffer is a lasting limit: ReadAccept cuts the agreed unit to it, and
  // SendConnect refuses a descriptor that does not fit.
  buf_.Send.assign(size_t(std::max(requestedSdu_, sdu_)), 0);
}

TNetSession::~TNetSession() {
  // An exception leaving a destructor would end the program.
  try {
    Close();
  } catch (...) {
  }
}

// Unsent and unread bytes of an earlier transport are dropped. Writing starts behind the space
// that the packet header and the data flags need.
void TNetSession::AttachTransport(std::unique_ptr<TNetTransport> transport) {
  transport_ = std::move(transport);
  buf_.SendPos = kDataPayloadOffset;
  buf_.ReceivedLength = buf_.ReadPos = 0;
}

bool TNetSession::IsConnected() const { return transport_ && transport_->Connected(); }

void TNetSession::CheckConnected() const {
  if (!IsConnected()) RaiseOraError(oraNotConnected);
}

// May rewrite protocol_: tunnelled connections become TCP, so descriptors built afterwards name
// TCP. Connect therefore sets protocol_ again for each address. An unknown protocol raises an
// error.
std::unique_ptr<TNetTransport> TNetSession::CreateTransport(const std::string& certName) {
  if (protocol_.empty() || protocol_ == "TCP") return std::make_unique<TNetTcpTransport>();
  if (protocol_ == "TCPS" || protocol_ == "SSL") {
    protocol_ = "TCPS";
    if (!certName.empty() && SSLOptions != nullptr) {
      SSLOptions->ServerCertDN = certName;
      SSLOptions->MatchServerCertDN = true;
    }
    return std::make_unique<TNetSslTransport>(IOHandler, SSLOptions);
  }
  if (protocol_ == "SSH") {
    protocol_ = "TCP";
    return std::make_unique<TNetSshTransport>(IOHandler, SSHOptions);
  }
  if (protocol_ == "HTTP") {
    protocol_ = "TCP";
    return std::make_unique<TNetHttpTransport>(IOHandler, HttpOptions, ProxyOptions);
  }
  if (protocol_ == "HTTPS") {
    protocol_ = "TCP";
    return std::make_unique<TNetHttpsTransport>(IOHandler, HttpOptions, ProxyOptions);
  }
  RaiseOraError(oraNoProtocolAdapter);
}

std::string TNetSession::BuildConnectText(const std::string& sid, const std::string& serviceName,
                                          const std::string& serverKind, const std::string& certName) const {
  CheckDescriptorValue(protocol_, false);
  CheckDescriptorValue(host_, false);
  CheckDescriptorValue(sid, false);
  CheckDescriptorValue(serviceName, false);
  CheckDescriptorValue(serverKind, false);
  // A certificate name consists of assignments such as CN=db1, so the equals sign is allowed here
  // alone.
  CheckDescriptorValue(certName, true);
  std::string t = "(DESCRIPTION=(ADDRESS=(PROTOCOL=" + UpperAscii(protocol_) + ")(HOST=" + host_ +
                  ")(PORT=" + std::to_string(port_) + "))(CONNECT_DATA=";
  if (!serverKind.empty()) t += "(SERVER=" + serverKind + ")";
  // SID wins when both names are given. With neither, an empty SID entry is sent.
  if (!sid.empty() || serviceName.empty())
    t += "(SID=" + sid + ")";
  else
    t += "(SERVICE_NAME=" + serviceName + ")";
  // The client's own names are mended instead of refused: a program called "app(x)" is sent as
  // "app_x_".
  t += "(CID=(PROGRAM=" + ReplaceParens(clientInfo_.ProgramName, '_') + ")" + "(HOST=" +
       ReplaceParens(clientInfo_.Terminal, '_') + ")" + "(USER=" + ReplaceParens(clientInfo_.OSUser, '_') +
       ")))";
  // The CONNECT_DATA group is already closed here, so SECURITY stands beside it, inside
  // DESCRIPTION.
  if (!certName.empty()) t += "(SECURITY=(SSL_SERVER_CERT_DN=" + certName + "))";
  t += ")";
  return t;
}

// Tries each address at most once, beginning at addressIndex_: with three addresses and index 1
// the order is 1, 2, 0. A success leaves the index where it is, so the next Connect begins with
// the address that worked.
void TNetSession::Connect(const TNetAddressList& addresses, int32_t connectTimeout, bool noUserName) {
  addressListText_.clear();
  for (size_t i = 0; i < addresses.size(); ++i) {
    if (i > 0) addressListText_ += ",";
    addressListText_ += addresses[i]->GetHost() + ":" + addresses[i]->GetPort();
  }
  const int32_t count = int32_t(addresses.size());
  // The list may be shorter than at the last call, so a stale index starts over.
  if (addressIndex_ >= count) addressIndex_ = 0;
  const int32_t start = addressIndex_;
  std::exception_ptr lastDB, lastSocket, lastOther;
  do {
    // An empty list gives a null address, for which the local defaults are tried once.
    const TNetAddress* a = count > 0 ? addresses[size_t(addressIndex_)].get() : nullptr;
    std::string sid, service, kind, cert;
    try {
      if (a != nullptr) {
        protocol_ = a->Protocol.empty() ? "TCP" : a->Protocol;
        host_ = a->GetHost();
        std::string portText = a->Port;
        port_ = portText.empty() ? tns::kDefaultPort : ParsePort(portText);
        sid = a->SID;
        service = a->ServiceName;
        kind = a->ServerKind;
        cert = a->CertName;
      } else {
        protocol_ = "TCP";
        host_ = "localhost";
        port_ = tns::kDefaultPort;
        sid = "orcl";
      }
      ConnectAddress(sid, service, kind, cert, connectTimeout, noUserName);
      break;
    } catch (const ENetInterrupted&) {
      // A cancel by the user ends the whole attempt; the remaining addresses are not tried.
      throw;
    } catch (const EDBError&) {
      lastDB = std::current_exception();
    } catch (const SocketException&) {
      lastSocket = std::current_exception();
    } catch (const std::bad_alloc&) {
      throw;
    } catch (const std::exception&) {
      lastOther = std::current_exception();
    }
    // Reached only after a failure, because success leaves the loop by break.
    if (count > 0) addressIndex_ = (addressIndex_ + 1) % count;
  } while (count > 0 && addressIndex_ != start);
  if (IsConnected()) return;
  // Only the last error of each kind is kept. A database error is preferred because it carries an
  // answer or a code, then a socket error, then the rest.
  if (lastDB) std::rethrow_exception(lastDB);
  if (lastSocket) std::rethrow_exception(lastSocket);
  if (lastOther) std::rethrow_exception(lastOther);
  RaiseDBError(0, net_msg::sConnectionRefused);
}

namespace {

// A listener may redirect or ask for a resend a few times; more is a loop.
constexpr int kMaxRedirects = 8;
constexpr int kMaxResends = 8;

// The connect time-out of one whole connect exchange, redirects included.
class TConnectDeadline {
 public:
  explicit TConnectDeadline(int32_t seconds)
      : seconds_(seconds), start_(std::chrono::steady_clock::now()) {}
  // Whole seconds left (0: no limit); none left raises the time-out.
  int32_t Remaining() const {
    // Callers pass the result on as a time-out, where 0 stands for no limit.
    if (seconds_ <= 0) return 0;
    const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start_);
    constexpr int64_t kMsPerSecond = 1000;
    const int64_t left = int64_t(seconds_) * kMsPerSecond - elapsed.count();
    if (left <= 0) RaiseOraError(oraConnectTimeout);
    // Rounds up, so that a remainder below one second does not turn into 0, which would mean no
    // limit. With a limit of 5 seconds and 3200 ms gone, 1800 ms are left and the result is 2.
    return int32_t((left + kMsPerSecond - 1) / kMsPerSecond);
  }
  // Unlike Remaining this does not raise, so an error handler can use it to classify a failure.
  bool Passed() const {
    return seconds_ > 0 && std::chrono::steady_clock::now() - start_ >= std::chrono::seconds(seconds_);
  }

 private:
  int32_t seconds_;
  std::chrono::steady_clock::time_point start_;
};

}  // namespace

// Each pass of the loop sends connect data and acts on the answer: an accept returns, a resend
// repeats the pass, a redirect changes the target first, and a refusal raises. On failure the
// transport is dropped, so that Connect finds no connection and can try the next address.
void TNetSession::ConnectAddress(const std::string& sid, const std::string& serviceName,
                                 const std::string& serverKind, const std::string& certName,
                                 int32_t connectTimeout, bool noUserName) {
  negotiator_->SetWanted(DirectOptions().UseAno);
  sid_ = sid;
  serviceName_ = serviceName;
  std::string redirectData;
  const TConnectDeadline deadline(connectTimeout);
  // Alone, the exchange is bounded by its own time-out; within a logon, by
  // the logon's.
  const bool ownDeadline = !inLogon_;
  // Skipped within a logon, since it would replace the logon's deadline and the matching EndLogon
  // would end the logon's state too early.
  if (ownDeadline) BeginLogon(connectTimeout);
  int redirects = 0, resends = 0;
  try {
    const std::string connectText = BuildConnectText(sid, serviceName, serverKind, certName);
    transport_ = CreateTransport(certName);
    transport_->Connect(IPVersion, host_, port_, deadline.Remaining(), requestedSdu_);
    buf_.ResetPositions();
    for (;;) {
      // After a redirect this sends the redirect's data, and a resend that follows repeats that
      // same data.
      SendConnect(redirectData.empty() ? connectText : redirectData);
      uint8_t type = 0, flags = 0;
      int32_t length = ReceivePacket(type, flags);
      if (type == tnsAccept) {
        ReadAccept(length);
        if (negotiator_->IsNeeded()) {
          negotiator_->SetSendAdapterList(noUserName);
          negotiator_->Negotiate();
        } else {
          negotiator_->SetWanted(false);
          negotiator_->CheckRequiredServices();
        }
        if (ownDeadline) EndLogon();
        return;
      }
      if (type == tnsResend) {
        if (++resends > kMaxResends) RaiseOraError(oraResendLoop, resends - 1);
        transport_->Renegotiate();
        continue;
      }
      // HandleRefuse ends in an error on every path, so the code below it never sees a refusal.
      if (type == tnsRefuse) HandleRefuse(length);
      if (type == tnsRedirect) {
        if (++redirects > kMaxRedirects) RaiseOraError(oraRedirectLoop, redirects - 1);
        std::string data = ReadRedirect(length);
        // The data holds an address, then optionally a zero byte and the connect data for the new
        // target. With "A", a zero and "B", A says where to connect and B is sent there.
        size_t zero = data.find('\0');
        std::string addressPart = zero == std::string::npos ? data : data.substr(0, zero);
        if (addressPart.empty()) throw Exception(net_msg::sInvalidRedirect);
        host_ = FindConnectValue(addressPart, "HOST");
        std::string portText = FindConnectValue(addressPart, "PORT");
        // The port has no default here: a redirect without one raises the invalid port error.
        port_ = ParsePort(portText);
        std::string newSid = FindConnectValue(addressPart, "SID");
        std::string newService = FindConnectValue(addressPart, "SERVICE_NAME");
        // The two names exclude each other. An old SID left in place would win in BuildConnectText
        // over a new service name. If the redirect brings both, the service name stays.
        if (!newSid.empty()) {
          sid_ = newSid;
          serviceName_.clear();
        }
        if (!newService.empty()) {
          serviceName_ = newService;
          sid_.clear();
        }
        transport_->Disconnect();
        // Takes only the time that is left, so redirects cannot stretch the limit of the whole
        // exchange.
        transport_->Connect(IPVersion, host_, port_, deadline.Remaining(), requestedSdu_);
        buf_.ResetPositions();
        redirectData = zero == std::string::npos ? std::string() : data.substr(zero + 1);
        // No connect data came with the redirect, so the descriptor is rebuilt from the host, port
        // and names just taken over.
        if (redirectData.empty()) redirectData = BuildConnectText(sid_, serviceName_, serverKind, certName);
        continue;
      }
      RaiseDBError(kOraUnknownTnsError, net_msg::sUnknownTns);
    }
  } catch (const EDBError& e) {
    transport_.reset();
    if (ownDeadline) EndLogon();
    // A read that gave up when the time was over is the connect time-out.
    if (e.ErrorCode() == NetOraError(oraEndOfFile).Number && deadline.Passed()) RaiseOraError(oraConnectTimeout);
    throw;
  } catch (...) {
    transport_.reset();
    if (ownDeadline) EndLogon();
    throw;
  }
}

// Short data travels inside the connect packet. Longer data follows at once in a data packet,
// while the connect packet holds only its fixed part and the stated length.
void TNetSession::SendConnect(const std::string& data) {
  const int32_t n = int32_t(data.size());
  if (n + kDataPayloadOffset > int32_t(buf_.Send.size()))
    throw Exception(Format(net_msg::sBadDescriptorValue, {data}));
  uint8_t* p = buf_.Send.data();
  std::memset(p, 0, kConnectHeaderSize);  // the fields not set below are 0
  const bool inline_ = n <= kMaxInlineConnectData;
  const int32_t length = inline_ ? kConnectHeaderSize + n : kConnectHeaderSize;
  StoreBE16(p + tns::kConnectVersionAt, kProtocolVersion);
  StoreBE16(p + tns::kConnectLowestVersionAt, kLowestVersion);
  StoreBE16(p + tns::kConnectServiceOptionsAt, 0);
  StoreBE16(p + tns::kConnectSduAt, uint32_t(sdu_));
  StoreBE16(p + tns::kConnectTduAt, uint32_t(tdu_));
  StoreBE16(p + tns::kConnectCharacteristicsAt, tns::kProtocolCharacteristics);
  StoreBE16(p + tns::kConnectValueOfOneAt, 1);
  StoreBE16(p + tns::kConnectDataLengthAt, uint32_t(n));
  StoreBE16(p + tns::kConnectDataOffsetAt, kConnectHeaderSize);
  p[tns::kConnectNaFlags0At] = p[tns::kConnectNaFlags1At] = negotiator_->Wanted() ? tns::connectNaWanted
                                                                                  : tns::connectNaOff;
  if (inline_) std::memcpy(p + kConnectHeaderSize, data.data(), size_t(n));
  WritePacketHeader(p, length, tnsConnect, 0);  // no flags
  if (transport_->Write(p, 0, length) < length) RaiseEndOfFile();  // from offset 0
  if (!inline_) {
    // The send buffer can be reused because the connect packet has already been written out.
    std::memcpy(p + kDataPayloadOffset, data.data(), size_t(n));
    StoreBE16(p + tns::kDataFlagsAt, 0);
    SendPacket(kDataPayloadOffset + n, tnsData, 0);
  }
  buf_.SendPos = kDataPayloadOffset;
}

void TNetSession::ReadAccept(int32_t length) {
  const uint8_t* p = buf_.Receive.data();
  if (length < int32_t(tns::kAcceptMinSize)) RaiseNetError(tns::nerrPacketTooShort);
  uint16_t version = LoadBE16(p + tns::kAcceptVersionAt);
  uint16_t options = LoadBE16(p + tns::kAcceptOptionsAt);
  int32_t sdu = LoadBE16(p + tns::kAcceptSduAt);
  int32_t tdu = LoadBE16(p + tns::kAcceptTduAt);
  uint16_t byteOrder = LoadBE16(p + tns::kAcceptByteOrderAt);
  uint8_t flags0 = p[tns::kAcceptFlags0At], flags1 = p[tns::kAcceptFlags1At];
  // The smaller of the two units counts: an SDU of 8192 with a TDU of 4096 gives 4096, before the
  // limits below are applied.
  if (tdu < sdu) sdu = tdu;
  // A unit too small to hold a sealed packet's overhead is refused; one
  // beyond our buffers is cut to them.
  if (sdu < tns::kMinSdu) RaiseNetError(tns::nerrPacketTooShort);
  sdu_ = std::min<int32_t>(sdu, int32_t(buf_.Send.size()));
  tdu_ = tdu;
  // The whole unit is usable until SetPacketRoom takes off the space that sealing needs.
  buf_.Room = sdu_;
  negotiator_->SetAcceptInfo(version, options, byteOrder, flags0, flags1);
  buf_.ReceivedLength = buf_.ReadPos = 0;
}

// Turns the refusal text into an error and does not return. A missing, unreadable or negative ERR
// value ends in the general refusal; a positive one outside the list below is raised under its own
// number.
void TNetSession::HandleRefuse(int32_t length) {
  std::string text;
  constexpr int32_t kTextAt = int32_t(tns::kRefuseTextAt);
  if (length > kTextAt) text.assign(reinterpret_cast<const char*>(buf_.Receive.data()) + kTextAt, size_t(length - kTextAt));
  std::string errText = FindConnectValue(text, "ERR");
  int32_t err = 0;
  if (!TryParseInt(errText, err)) err = 0;
  // The refusals with a text of their own.
  for (TNetOraError known : {oraUnknownSid, oraUnknownService, oraNoHandOff, oraNoListener})
    if (err == NetOraError(known).Number) RaiseOraError(known);
  if (err > 0) RaiseDBError(err, Format(net_msg::sRefusedWithError, {errText}));
  RaiseDBError(kOraConnectionRefused, net_msg::sRefused);
}

// The text can run over several packets, so the stated total decides when it is complete. With a
// total of 300, a first part of 200 and a next one of 120, the 320 bytes are cut to 300.
std::string TNetSession::ReadRedirect(int32_t length) {
  const uint8_t* p = buf_.Receive.data();
  constexpr int32_t kDataAt = int32_t(tns::kRedirectDataAt);
  if (length < kDataAt) RaiseNetError(tns::nerrPacketTooShort);
  const int32_t total = LoadBE16(p + tns::kRedirectLengthAt);
  // Copied before the loop, because ReceivePacket overwrites the buffer that p points into.
  std::string data(reinterpret_cast<const char*>(p) + kDataAt, size_t(std::min(length - kDataAt, total)));
  while (int32_t(data.size()) < total) {
    uint8_t type = 0, flags = 0;
    int32_t n = ReceivePacket(type, flags);
    if (type != tnsData) RaiseNetError(tns::nerrUnexpectedPacket);
    if (n > kDataPayloadOffset)
      data.append(reinterpret_cast<const char*>(buf_.Receive.data()) + kDataPayloadOffset,
                  size_t(n - kDataPayloadOffset));
  }
  data.resize(size_t(total));
  buf_.ReceivedLength = buf_.ReadPos = 0;
  return data;
}

// Can be called again, as without a transport it only clears fields. addressIndex_ is kept for the
// next Connect.
void TNetSession::Close() {
  if (transport_) {
    try {
      if (transport_->Connected()) {
        // Drops a half-written request, so that the goodbye packet carries no payload.
        buf_.SendPos = kDataPayloadOffset;
        buf_.ReceivedLength = buf_.ReadPos = 0;
        SendDataPacket(tns::dataEof);
      }
    } catch (...) {
    }
    transport_.reset();
  }
  host_.clear();
  port_ = 0;
  sid_.clear();
  serviceName_.clear();
  addressListText_.clear();
  buf_.SendPos = kDataPayloadOffset;
  buf_.ReceivedLength = buf_.ReadPos = 0;
}

// Sealing comes before the header because it changes the length that the header must state.
// Markers and data packets without a payload go out unsealed.
void TNetSession::SendPacket(int32_t length, uint8_t type, uint8_t flags) {
  if (!transport_) RaiseOraError(oraNotConnected);
  uint8_t* p = buf_.Send.data();
  if (negotiator_->Active() && type != tnsMarker && length > kDataPayloadOffset)
    length = negotiator_->SealPacket(p, length);
  WritePacketHeader(p, length, type, flags);
  if (transport_->Write(p, 0, length) < length) RaiseEndOfFile();  // from offset 0
}

void TNetSession::WritePacketHeader(uint8_t* p, int32_t length, uint8_t type, uint8_t flags) {
  StoreBE16(p + tns::kLengthAt, uint32_t(length));
  StoreBE16(p + tns::kPacketChecksumAt, 0);
  p[tns::kTypeAt] = type;
  p[tns::kFlagsAt] = flags;
  StoreBE16(p + tns::kHeaderChecksumAt, 0);
}

namespace {
int64_t SteadyMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}
}  // namespace

// Zero or negative seconds set no deadline, but inLogon_ is still set and changes what an
// interrupt does in ReadAvailable.
void TNetSession::BeginLogon(int32_t seconds) {
  inLogon_ = true;
  hasDeadline_ = seconds > 0;
  if (hasDeadline_) deadline_ = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
}

void TNetSession::GiveUpWait(int id) {
  // What the server sends later would be out of step: the connection goes,
  // without a goodbye a silent peer might not take.
  transport_.reset();
  buf_.SendPos = kDataPayloadOffset;
  buf_.ReceivedLength = buf_.ReadPos = 0;
  // A break that is still open must not count against the next connection.
  breakAnswerBy_.store(0);
  // The cancel has its own exception type, by which Connect knows to stop instead of trying
  // another address.
  if (id == oraUserCancel) throw ENetInterrupted(NetOraError(oraUserCancel).Number, NetOraErrorText(oraUserCancel));
  RaiseOraError(TNetOraError(id));
}

// Returns as soon as something has arrived. A negative result from the transport only means that
// the slice passed, so the limits and the interrupt are looked at again.
int32_t TNetSession::ReadAvailable(uint8_t* buffer, int32_t count) {
  for (;;) {
    int64_t slice = kWaitSliceMs;
    const int64_t now = SteadyMs();
    if (hasDeadline_) {
      const int64_t left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline_ - std::chrono::steady_clock::now()).count();
      if (left <= 0) GiveUpWait(oraConnectTimeout);
      // Shortens the slice to the time left: with 30 ms to go, the wait is at most 30 ms.
      slice = std::min(slice, left);
    }
    const int64_t answerBy = breakAnswerBy_.load();
    // Zero means that no break is waiting for an answer; otherwise this is the time by which the
    // server must have reacted.
    if (answerBy != 0) {
      if (answerBy <= now) GiveUpWait(oraBreakUnanswered);
      slice = std::min(slice, answerBy - now);
    }
    const int32_t n = transport_->ReadAvailableWithin(buffer, 0, count, int32_t(slice));
    if (n >= 0) return n;
    // While a break is open no second one is sent. During a logon the connection is given up
    // instead; afterwards a break goes out and the loop waits for its answer.
    if (answerBy == 0 && InterruptRequested()) {
      if (inLogon_) GiveUpWait(oraUserCancel);
      SendBreak(kInterruptAnswerMs);
    }
  }
}

void TNetSession::ReadExact(uint8_t* buffer, int32_t count) {
  int32_t done = 0;
  while (done < count) {
    // Only what has arrived is taken, so that the next wait is a sliced one.
    const int32_t n = ReadAvailable(buffer + done, count - done);
    // Zero bytes mean that the peer closed the connection, which inside a packet is an error.
    if (n <= 0) RaiseEndOfFile();
    done += n;
  }
}

// Returns the length after any unsealing, and leaves ReceivedLength at 0: the caller decides
// whether the content becomes readable.
int32_t TNetSession::ReceivePacket(uint8_t& type, uint8_t& flags) {
  if (!transport_) RaiseOraError(oraNotConnected);
  uint8_t* p = buf_.Receive.data();
  buf_.ReceivedLength = buf_.ReadPos = 0;
  constexpr int32_t kHeaderSize = int32_t(tns::kHeaderSize);
  ReadExact(p, kHeaderSize);
  int32_t length = LoadBE16(p + tns::kLengthAt);
  type = p[tns::kTypeAt];
  flags = p[tns::kFlagsAt];
  if (type > tns::kMaxPacketType) RaiseNetError(tns::nerrBadPacketType);
  // The length comes from the peer, so both bounds must hold before the body is read into the
  // buffer.
  if (length > int32_t(buf_.Receive.size())) RaiseNetError(tns::nerrPacketTooLong);
  if (length < kHeaderSize) RaiseNetError(tns::nerrPacketTooShort);
  ReadExact(p + kHeaderSize, length - kHeaderSize);
  bytesReceived_ += uint64_t(length);
  if (negotiator_->Active() && type != tnsMarker && length > kDataPayloadOffset)
    length = negotiator_->OpenPacket(p, length);
  return length;
}

void TNetSession::SendDataPacket(uint16_t dataFlags) {
  StoreBE16(buf_.Send.data() + tns::kDataFlagsAt, dataFlags);
  const int32_t length = buf_.SendPos;
  // Position and counter change before the send. If it fails, the buffer counts as empty, and
  // AbandonRequest sees that a packet may have gone out.
  buf_.SendPos = kDataPayloadOffset;
  ++dataPacketsSent_;
  SendPacket(length, tnsData, 0);
}

// If no packet was sent since the mark and nothing is unread, stepping back is enough: a position
// of 90 returns to a mark of 40. Otherwise the server may hold part of the request, and only
// closing the connection gets both sides out of it.
void TNetSession::AbandonRequest(const TRequestMark& mark) {
  if (dataPacketsSent_ == mark.PacketsSent && buf_.ReadPos >= buf_.ReceivedLength) {
    buf_.SendPos = mark.SendPos;
    return;
  }
  Close();
}

void TNetSession::ReceiveData() {
  // The server cannot answer a request that still sits in the send buffer.
  if (buf_.SendPos > kDataPayloadOffset) SendDataPacket(0);
  bool markerSeen = false;
  for (;;) {
    uint8_t type = 0, flags = 0;
    int32_t length = ReceivePacket(type, flags);
    buf_.ReceivedLength = std::max(length, 0);
    if (type == tnsData) {
      buf_.ReadPos = kDataPayloadOffset;
      // A data packet with flags but no payload has nothing to read, so the next one is awaited.
      if (buf_.ReceivedLength <= kDataPayloadOffset) continue;
      if (!markerSeen) return;
      // After a break: the server's flush request, or the error that ends
      // the call (no data found is the normal end of a fetch).
      uint8_t first = buf_.Receive[kDataPayloadOffset];
      if (first == ttc::msgFlushOutBinds) {
        SendMessage19Reply();
        // The flush ends the special treatment: the next data packet is handed on unexamined.
        markerSeen = false;
        continue;
      }
      if (first == ttc::msgError) {
        // Looks ahead past the message byte to find the error code. Both ways out set the read
        // position back.
        buf_.ReadPos = kDataPayloadOffset + 1;
        ttc_.ReadUB4();  // ub4 the call status
        int32_t code = ttc_.ReadUB2();
        if (code == NetOraError(oraNoDataFound).Number) {
          // The caller gets the message from its first byte, as in an ordinary reply.
          buf_.ReadPos = kDataPayloadOffset;
          return;
        }
        // The exception leaves the position just behind the message byte, where the error's fields
        // begin.
        buf_.ReadPos = kDataPayloadOffset + 1;
        throw ENetMarkerError();
      }
      return;
    }
    if (type == tnsMarker) {
      markerSeen = true;
      const uint8_t* p = buf_.Receive.data();
      // A plain marker, or a data marker other than a reset, means that the server's own reset is
      // still to come, and SendResetAndWait must wait for it. If this marker was the reset,
      // sending ours completes the handshake.
      resetPending_ = length >= int32_t(tns::kMarkerSize) &&
                      (p[tns::kMarkerKindAt] == tns::markerKindPlain ||
                       (p[tns::kMarkerKindAt] == tns::markerKindData && p[tns::kMarkerValueAt] != tns::markerReset));
      buf_.ReceivedLength = buf_.ReadPos = 0;
      SendResetAndWait();
      negotiator_->ResetStreams();
      // Cleared only after the handshake, so the time limit for the answer also covers the wait
      // for the server's reset.
      breakAnswerBy_.store(0);
      continue;
    }
    RaiseNetError(tns::nerrUnexpectedPacket);
  }
}

// The buffer must hold kMarkerSize bytes. The marker goes straight to the transport, past
// SendPacket and its sealing.
void TNetSession::SendMarker(uint8_t value, uint8_t* buffer) {
  constexpr int32_t kSize = int32_t(tns::kMarkerSize);
  std::memset(buffer, 0, kSize);
  WritePacketHeader(buffer, kSize, tnsMarker, 0);  // no flags
  buffer[tns::kMarkerKindAt] = tns::markerKindData;
  buffer[tns::kMarkerValueAt] = value;
  if (transport_->WriteNoWait(buffer, 0, kSize) < kSize) RaiseEndOfFile();  // from offset 0
}

void TNetSession::SendBreak(int32_t answerMs) {
  CheckConnected();
  // A buffer of its own, because the shared send buffer may hold a partly written request.
  uint8_t marker[tns::kMarkerSize];
  // Set before the marker is sent, so that a reader already waiting finds the limit as soon as an
  // answer can come.
  breakAnswerBy_.store(SteadyMs() + answerMs);
  SendMarker(tns::markerBreak, marker);
}

// Building the marker in the send buffer overwrites any pending request, which is why the write
// position is reset. Packets that arrive before the server's reset belong to the broken call and
// are dropped.
void TNetSession::SendResetAndWait() {
  CheckConnected();
  SendMarker(tns::markerReset, buf_.Send.data());
  buf_.SendPos = kDataPayloadOffset;
  while (resetPending_) {
    uint8_t type = 0, flags = 0;
    int32_t length = ReceivePacket(type, flags);
    const uint8_t* p = buf_.Receive.data();
    if (type == tnsMarker && length >= int32_t(tns::kMarkerSize) && p[tns::kMarkerKindAt] == tns::markerKindData &&
        p[tns::kMarkerValueAt] == tns::markerReset)
      resetPending_ = false;
  }
  buf_.ReceivedLength = buf_.ReadPos = 0;
}

void TNetSession::SendMessage19Reply() {
  buf_.SendPos = kDataPayloadOffset;
  buf_.Send[kDataPayloadOffset] = ttc::msgFlushOutBinds;  // the one-byte answer
  buf_.SendPos = kDataPayloadOffset + 1;
  buf_.ReceivedLength = buf_.ReadPos = 0;
  SendDataPacket(0);
}

// Works out how much of a packet plain data may fill so that the sealed packet still fits the
// unit. If the payload starts at 10, a unit of 8192 with a 16-byte digest and a cipher leaves
// 8175; 8175 - 10 - 1 = 8164 is rounded down to 8160, and the room is 8170.
void TNetSession::SetPacketRoom(int32_t digestSize, bool cipher) {
  int32_t room = sdu_;
  if (digestSize > 0 || cipher) room -= 1;
  if (digestSize > 0) room -= digestSize;
  // A sealed payload is a whole number of cipher blocks, with a byte more.
  constexpr int32_t kBlockMask = ~(kCipherBlockSize - 1);
  if (cipher) room = ((room - kDataPayloadOffset - 1) & kBlockMask) + kDataPayloadOffset;
  buf_.Room = room;
}

}  // namespace kw
