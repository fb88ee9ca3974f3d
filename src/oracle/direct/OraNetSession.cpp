#include "oracle/direct/OraNetSession.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <exception>

#include "base/KwErrors.h"
#include "base/KwFormat.h"
#include "base/KwInterrupt.h"
#include "oracle/direct/OraNetAno.h"
#include "oracle/direct/OraNetErrors.h"
#include "oracle/direct/OraNetOptions.h"
#include "transport/KwSocketApi.h"

namespace kw {
namespace {

void PutBE16(uint8_t* p, uint32_t v) {
  p[0] = uint8_t(v >> 8);
  p[1] = uint8_t(v);
}

uint16_t GetBE16(const uint8_t* p) { return uint16_t((p[0] << 8) | p[1]); }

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
    if (c == '(' || c == ')' || uint8_t(c) < 0x20 || (!allowEquals && c == '='))
      throw Exception(Format(net_msg::sBadDescriptorValue, {value}));
  }
}

bool TryParseInt(const std::string& text, int32_t& value) {
  if (text.empty() || text.size() > 10) return false;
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
    v = v * 10 + (text[i] - '0');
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

}  // namespace

TNetClientInfo::TNetClientInfo() {
  Machine = Domain.empty() ? Terminal : Domain + "\\" + Terminal;
  ProgramName = "ZEMB Direct";
  for (char& c : ProgramName)
    if (c == '(' || c == ')') c = '?';
}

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
  sdu_ = (requestedSdu_ < 1 || requestedSdu_ > o.DefaultSDU) ? o.DefaultSDU : requestedSdu_;
  tdu_ = o.DefaultTDU;
  buf_.Room = sdu_;
  buf_.Receive.assign(size_t(std::max(requestedSdu_, tdu_)), 0);
  buf_.Send.assign(size_t(std::max(requestedSdu_, sdu_)), 0);
}

TNetSession::~TNetSession() {
  try {
    Close();
  } catch (...) {
  }
}

void TNetSession::AttachTransport(std::unique_ptr<TNetTransport> transport) {
  transport_ = std::move(transport);
  buf_.SendPos = 10;
  buf_.ReceivedLength = buf_.ReadPos = 0;
}

bool TNetSession::IsConnected() const { return transport_ && transport_->Connected(); }

void TNetSession::CheckConnected() const {
  if (!IsConnected()) RaiseOraError(oraNotConnected);
}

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
  CheckDescriptorValue(certName, true);
  std::string t = "(DESCRIPTION=(ADDRESS=(PROTOCOL=" + UpperAscii(protocol_) + ")(HOST=" + host_ +
                  ")(PORT=" + std::to_string(port_) + "))(CONNECT_DATA=";
  if (!serverKind.empty()) t += "(SERVER=" + serverKind + ")";
  if (!sid.empty() || serviceName.empty())
    t += "(SID=" + sid + ")";
  else
    t += "(SERVICE_NAME=" + serviceName + ")";
  t += "(CID=(PROGRAM=" + ReplaceParens(clientInfo_.ProgramName, '_') + ")" + "(HOST=" +
       ReplaceParens(clientInfo_.Terminal, '_') + ")" + "(USER=" + ReplaceParens(clientInfo_.OSUser, '_') +
       ")))";
  if (!certName.empty()) t += "(SECURITY=(SSL_SERVER_CERT_DN=" + certName + "))";
  t += ")";
  return t;
}

void TNetSession::Connect(const TNetAddressList& addresses, int32_t connectTimeout, bool noUserName) {
  addressListText_.clear();
  for (size_t i = 0; i < addresses.size(); ++i) {
    if (i > 0) addressListText_ += ",";
    addressListText_ += addresses[i]->GetHost() + ":" + addresses[i]->GetPort();
  }
  const int32_t count = int32_t(addresses.size());
  if (addressIndex_ >= count) addressIndex_ = 0;
  const int32_t start = addressIndex_;
  std::exception_ptr lastDB, lastSocket, lastOther;
  do {
    const TNetAddress* a = count > 0 ? addresses[size_t(addressIndex_)].get() : nullptr;
    std::string sid, service, kind, cert;
    try {
      if (a != nullptr) {
        protocol_ = a->Protocol.empty() ? "TCP" : a->Protocol;
        host_ = a->GetHost();
        std::string portText = a->Port;
        port_ = portText.empty() ? 1521 : ParsePort(portText);
        sid = a->SID;
        service = a->ServiceName;
        kind = a->ServerKind;
        cert = a->CertName;
      } else {
        protocol_ = "TCP";
        host_ = "localhost";
        port_ = 1521;
        sid = "orcl";
      }
      ConnectAddress(sid, service, kind, cert, connectTimeout, noUserName);
      break;
    } catch (const ENetInterrupted&) {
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
    if (count > 0) addressIndex_ = (addressIndex_ + 1) % count;
  } while (count > 0 && addressIndex_ != start);
  if (IsConnected()) return;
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
    if (seconds_ <= 0) return 0;
    const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start_);
    const int64_t left = int64_t(seconds_) * 1000 - elapsed.count();
    if (left <= 0) RaiseOraError(oraConnectTimeout);
    return int32_t((left + 999) / 1000);
  }
  bool Passed() const {
    return seconds_ > 0 && std::chrono::steady_clock::now() - start_ >= std::chrono::seconds(seconds_);
  }

 private:
  int32_t seconds_;
  std::chrono::steady_clock::time_point start_;
};

}  // namespace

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
  if (ownDeadline) BeginLogon(connectTimeout);
  int redirects = 0, resends = 0;
  try {
    const std::string connectText = BuildConnectText(sid, serviceName, serverKind, certName);
    transport_ = CreateTransport(certName);
    transport_->Connect(IPVersion, host_, port_, deadline.Remaining(), requestedSdu_);
    buf_.ResetPositions();
    for (;;) {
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
      if (type == tnsRefuse) HandleRefuse(length);
      if (type == tnsRedirect) {
        if (++redirects > kMaxRedirects) RaiseOraError(oraRedirectLoop, redirects - 1);
        std::string data = ReadRedirect(length);
        size_t zero = data.find('\0');
        std::string addressPart = zero == std::string::npos ? data : data.substr(0, zero);
        if (addressPart.empty()) throw Exception(net_msg::sInvalidRedirect);
        host_ = FindConnectValue(addressPart, "HOST");
        std::string portText = FindConnectValue(addressPart, "PORT");
        port_ = ParsePort(portText);
        std::string newSid = FindConnectValue(addressPart, "SID");
        std::string newService = FindConnectValue(addressPart, "SERVICE_NAME");
        if (!newSid.empty()) {
          sid_ = newSid;
          serviceName_.clear();
        }
        if (!newService.empty()) {
          serviceName_ = newService;
          sid_.clear();
        }
        transport_->Disconnect();
        transport_->Connect(IPVersion, host_, port_, deadline.Remaining(), requestedSdu_);
        buf_.ResetPositions();
        redirectData = zero == std::string::npos ? std::string() : data.substr(zero + 1);
        if (redirectData.empty()) redirectData = BuildConnectText(sid_, serviceName_, serverKind, certName);
        continue;
      }
      RaiseDBError(12561, net_msg::sUnknownTns);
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

void TNetSession::SendConnect(const std::string& data) {
  const int32_t n = int32_t(data.size());
  if (n + 10 > int32_t(buf_.Send.size())) throw Exception(Format(net_msg::sBadDescriptorValue, {data}));
  uint8_t* p = buf_.Send.data();
  std::memset(p, 0, kConnectHeaderSize);
  const bool inline_ = n <= kMaxInlineConnectData;
  const int32_t length = inline_ ? kConnectHeaderSize + n : kConnectHeaderSize;
  PutBE16(p + 8, kProtocolVersion);
  PutBE16(p + 10, kLowestVersion);
  PutBE16(p + 12, 0);
  PutBE16(p + 14, uint32_t(sdu_));
  PutBE16(p + 16, uint32_t(tdu_));
  PutBE16(p + 18, 0x4F98);
  p[22] = 0x00;
  p[23] = 0x01;
  PutBE16(p + 24, uint32_t(n));
  PutBE16(p + 26, kConnectHeaderSize);
  p[32] = p[33] = negotiator_->Wanted() ? 1 : 4;
  if (inline_) std::memcpy(p + kConnectHeaderSize, data.data(), size_t(n));
  PutBE16(p, uint32_t(length));
  p[2] = p[3] = 0;
  p[4] = tnsConnect;
  p[5] = 0;
  p[6] = p[7] = 0;
  if (transport_->Write(p, 0, length) < length) RaiseEndOfFile();
  if (!inline_) {
    std::memcpy(p + 10, data.data(), size_t(n));
    p[8] = p[9] = 0;
    SendPacket(10 + n, tnsData, 0);
  }
  buf_.SendPos = 10;
}

void TNetSession::ReadAccept(int32_t length) {
  const uint8_t* p = buf_.Receive.data();
  if (length < 24) RaiseNetError(207);
  uint16_t version = GetBE16(p + 8);
  uint16_t options = GetBE16(p + 10);
  int32_t sdu = GetBE16(p + 12);
  int32_t tdu = GetBE16(p + 14);
  uint16_t byteOrder = GetBE16(p + 16);
  uint8_t flags0 = p[22], flags1 = p[23];
  if (tdu < sdu) sdu = tdu;
  // A unit too small to hold a sealed packet's overhead is refused; one
  // beyond our buffers is cut to them.
  if (sdu < 256) RaiseNetError(207);
  sdu_ = std::min<int32_t>(sdu, int32_t(buf_.Send.size()));
  tdu_ = tdu;
  buf_.Room = sdu_;
  negotiator_->SetAcceptInfo(version, options, byteOrder, flags0, flags1);
  buf_.ReceivedLength = buf_.ReadPos = 0;
}

void TNetSession::HandleRefuse(int32_t length) {
  std::string text;
  if (length > 11) text.assign(reinterpret_cast<const char*>(buf_.Receive.data()) + 11, size_t(length - 11));
  std::string errText = FindConnectValue(text, "ERR");
  int32_t err = 0;
  if (!TryParseInt(errText, err)) err = 0;
  switch (err) {
    case 12505: RaiseOraError(oraUnknownSid);
    case 12514: RaiseOraError(oraUnknownService);
    case 12518: RaiseOraError(oraNoHandOff);
    case 12541: RaiseOraError(oraNoListener);
    default: break;
  }
  if (err > 0) RaiseDBError(err, Format(net_msg::sRefusedWithError, {errText}));
  RaiseDBError(12564, net_msg::sRefused);
}

std::string TNetSession::ReadRedirect(int32_t length) {
  const uint8_t* p = buf_.Receive.data();
  if (length < 10) RaiseNetError(207);
  const int32_t total = GetBE16(p + 8);
  std::string data(reinterpret_cast<const char*>(p) + 10, size_t(std::min(length - 10, total)));
  while (int32_t(data.size()) < total) {
    uint8_t type = 0, flags = 0;
    int32_t n = ReceivePacket(type, flags);
    if (type != tnsData) RaiseNetError(205);
    if (n > 10) data.append(reinterpret_cast<const char*>(buf_.Receive.data()) + 10, size_t(n - 10));
  }
  data.resize(size_t(total));
  buf_.ReceivedLength = buf_.ReadPos = 0;
  return data;
}

void TNetSession::Close() {
  if (transport_) {
    try {
      if (transport_->Connected()) {
        buf_.SendPos = 10;
        buf_.ReceivedLength = buf_.ReadPos = 0;
        SendDataPacket(0x40);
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
  buf_.SendPos = 10;
  buf_.ReceivedLength = buf_.ReadPos = 0;
}

void TNetSession::SendPacket(int32_t length, uint8_t type, uint8_t flags) {
  if (!transport_) RaiseOraError(oraNotConnected);
  uint8_t* p = buf_.Send.data();
  if (negotiator_->Active() && type != tnsMarker && length > 10) length = negotiator_->SealPacket(p, length);
  PutBE16(p, uint32_t(length));
  p[2] = p[3] = 0;
  p[4] = type;
  p[5] = flags;
  p[6] = p[7] = 0;
  if (transport_->Write(p, 0, length) < length) RaiseEndOfFile();
}

namespace {
int64_t SteadyMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}
}  // namespace

void TNetSession::BeginLogon(int32_t seconds) {
  inLogon_ = true;
  hasDeadline_ = seconds > 0;
  if (hasDeadline_) deadline_ = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
}

void TNetSession::GiveUpWait(int id) {
  // What the server sends later would be out of step: the connection goes,
  // without a goodbye a silent peer might not take.
  transport_.reset();
  buf_.SendPos = 10;
  buf_.ReceivedLength = buf_.ReadPos = 0;
  breakAnswerBy_.store(0);
  if (id == oraUserCancel) throw ENetInterrupted(NetOraError(oraUserCancel).Number, NetOraErrorText(oraUserCancel));
  RaiseOraError(TNetOraError(id));
}

void TNetSession::AwaitData() {
  for (;;) {
    int64_t slice = kWaitSliceMs;
    const int64_t now = SteadyMs();
    if (hasDeadline_) {
      const int64_t left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline_ - std::chrono::steady_clock::now()).count();
      if (left <= 0) GiveUpWait(oraConnectTimeout);
      slice = std::min(slice, left);
    }
    const int64_t answerBy = breakAnswerBy_.load();
    if (answerBy != 0) {
      if (answerBy <= now) GiveUpWait(oraBreakUnanswered);
      slice = std::min(slice, answerBy - now);
    }
    if (transport_->WaitReadable(int32_t(slice))) return;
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
    AwaitData();
    int32_t n = transport_->ReadAvailable(buffer, done, count - done);
    if (n <= 0) RaiseEndOfFile();
    done += n;
  }
}

int32_t TNetSession::ReceivePacket(uint8_t& type, uint8_t& flags) {
  if (!transport_) RaiseOraError(oraNotConnected);
  uint8_t* p = buf_.Receive.data();
  buf_.ReceivedLength = buf_.ReadPos = 0;
  ReadExact(p, 8);
  int32_t length = GetBE16(p);
  type = p[4];
  flags = p[5];
  if (type > 19) RaiseNetError(204);
  if (length > int32_t(buf_.Receive.size())) RaiseNetError(203);
  if (length < 8) RaiseNetError(207);
  ReadExact(p + 8, length - 8);
  bytesReceived_ += uint64_t(length);
  if (negotiator_->Active() && type != tnsMarker && length > 10) length = negotiator_->OpenPacket(p, length);
  return length;
}

void TNetSession::SendDataPacket(uint16_t dataFlags) {
  PutBE16(buf_.Send.data() + 8, dataFlags);
  const int32_t length = buf_.SendPos;
  buf_.SendPos = 10;
  ++dataPacketsSent_;
  SendPacket(length, tnsData, 0);
}

void TNetSession::AbandonRequest(const TRequestMark& mark) {
  if (dataPacketsSent_ == mark.PacketsSent && buf_.ReadPos >= buf_.ReceivedLength) {
    buf_.SendPos = mark.SendPos;
    return;
  }
  Close();
}

void TNetSession::ReceiveData() {
  if (buf_.SendPos > 10) SendDataPacket(0);
  bool markerSeen = false;
  for (;;) {
    uint8_t type = 0, flags = 0;
    int32_t length = ReceivePacket(type, flags);
    buf_.ReceivedLength = std::max(length, 0);
    if (type == tnsData) {
      buf_.ReadPos = 10;
      if (buf_.ReceivedLength <= 10) continue;
      if (!markerSeen) return;
      uint8_t first = buf_.Receive[10];
      if (first == 19) {
        SendMessage19Reply();
        markerSeen = false;
        continue;
      }
      if (first == 4) {
        buf_.ReadPos = 11;
        ttc_.ReadUB4();
        int32_t code = ttc_.ReadUB2();
        if (code == 1403) {
          buf_.ReadPos = 10;
          return;
        }
        buf_.ReadPos = 11;
        throw ENetMarkerError();
      }
      return;
    }
    if (type == tnsMarker) {
      markerSeen = true;
      const uint8_t* p = buf_.Receive.data();
      resetPending_ = length >= 11 && (p[8] == 0 || (p[8] == 1 && p[10] != 2));
      buf_.ReceivedLength = buf_.ReadPos = 0;
      SendResetAndWait();
      negotiator_->ResetStreams();
      breakAnswerBy_.store(0);
      continue;
    }
    RaiseNetError(205);
  }
}

void TNetSession::SendMarker(uint8_t value, uint8_t* buffer) {
  std::memset(buffer, 0, 11);
  PutBE16(buffer, 11);
  buffer[4] = tnsMarker;
  buffer[8] = 1;
  buffer[10] = value;
  if (transport_->WriteNoWait(buffer, 0, 11) < 11) RaiseEndOfFile();
}

void TNetSession::SendBreak(int32_t answerMs) {
  CheckConnected();
  uint8_t marker[11];
  breakAnswerBy_.store(SteadyMs() + answerMs);
  SendMarker(1, marker);
}

void TNetSession::SendResetAndWait() {
  CheckConnected();
  SendMarker(2, buf_.Send.data());
  buf_.SendPos = 10;
  while (resetPending_) {
    uint8_t type = 0, flags = 0;
    int32_t length = ReceivePacket(type, flags);
    const uint8_t* p = buf_.Receive.data();
    if (type == tnsMarker && length >= 11 && p[8] == 1 && p[10] == 2) resetPending_ = false;
  }
  buf_.ReceivedLength = buf_.ReadPos = 0;
}

void TNetSession::SendMessage19Reply() {
  buf_.SendPos = 10;
  buf_.Send[10] = 19;
  buf_.SendPos = 11;
  buf_.ReceivedLength = buf_.ReadPos = 0;
  SendDataPacket(0);
}

void TNetSession::SetPacketRoom(int32_t digestSize, bool cipher) {
  int32_t room = sdu_;
  if (digestSize > 0 || cipher) room -= 1;
  if (digestSize > 0) room -= digestSize;
  if (cipher) room = ((room - 11) & ~0xF) + 10;
  buf_.Room = room;
}

}  // namespace kw
