// One Oracle Net (TNS) connection: transport choice, the connect exchange
// with failover, DATA/MARKER framing, and the TTC primitive readers and
// writers over the packet buffers.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "base/KwBytes.h"
#include "base/KwIOHandler.h"
#include "base/KwOptions.h"
#include "oracle/direct/OraNetAddress.h"
#include "oracle/direct/OraNetTransport.h"
#include "oracle/direct/OraNetTtc.h"

namespace kw {

class TNetAnoNegotiator;

// TNS packet types.
enum : uint8_t {
  tnsConnect = 1,
  tnsAccept = 2,
  tnsRefuse = 4,
  tnsRedirect = 5,
  tnsData = 6,
  tnsResend = 11,
  tnsMarker = 12
};

// The client's identity in the connect data and the logon.
struct TNetClientInfo {
  TNetClientInfo();
  std::string Domain;
  std::string Terminal = "UNKNOWN";
  std::string Machine;
  std::string OSUser = "Unknown";
  std::string ProcessId;
  std::string ProgramName;
};

class TNetSession : public TNetPacketLayer {
 public:
  static constexpr int32_t kProtocolVersion = 314;
  static constexpr int32_t kLowestVersion = 300;
  static constexpr int32_t kConnectHeaderSize = 58;
  static constexpr int32_t kMaxInlineConnectData = 230;
  // Waits for the server look at the time and for an interrupt this often.
  static constexpr int32_t kWaitSliceMs = 50;
  // The time the server has to answer a break of the command time-out, and
  // one sent because the user interrupted the call.
  static constexpr int32_t kBreakAnswerMs = 3000;
  static constexpr int32_t kInterruptAnswerMs = 500;

  TNetSession();
  ~TNetSession();
  TNetSession(const TNetSession&) = delete;
  TNetSession& operator=(const TNetSession&) = delete;

  // Connect, address by address, until one accepts.
  void Connect(const TNetAddressList& addresses, int32_t connectTimeout, bool noUserName);
  // The connect exchange with the address already in the session's fields.
  void ConnectAddress(const std::string& sid, const std::string& serviceName, const std::string& serverKind,
                      const std::string& certName, int32_t connectTimeout, bool noUserName);
  std::unique_ptr<TNetTransport> CreateTransport(const std::string& certName);
  void Close();
  // Puts an already connected transport under the session (loopback tests
  // and callers that open the stream themselves).
  void AttachTransport(std::unique_ptr<TNetTransport> transport);
  bool IsConnected() const;
  void CheckConnected() const;

  // The connect data for the session's fields; characters that would change
  // the descriptor's structure are refused.
  std::string BuildConnectText(const std::string& sid, const std::string& serviceName,
                               const std::string& serverKind, const std::string& certName) const;

  // Packets.
  void SendPacket(int32_t length, uint8_t type, uint8_t flags);
  // The 8-byte header of a packet of length bytes.
  static void WritePacketHeader(uint8_t* p, int32_t length, uint8_t type, uint8_t flags);
  int32_t ReceivePacket(uint8_t& type, uint8_t& flags);
  void SendDataPacket(uint16_t dataFlags);
  // A break marker; the server then has answerMs to answer it before a
  // wait for it closes the connection. Callable from another thread.
  void SendBreak(int32_t answerMs = kBreakAnswerMs);
  void SendResetAndWait();
  void SendMessage19Reply();
  void SetPacketRoom(int32_t digestSize, bool cipher);
  // A logon begins: until it ends every wait for the server ends by the
  // connect time-out, seconds from now (0: no limit), with the time-out
  // error, and an interrupt closes the connection (there is no call to
  // break yet).
  void BeginLogon(int32_t connectTimeout);
  void EndLogon() { inLogon_ = hasDeadline_ = false; }
  bool InLogon() const { return inLogon_; }

  // The TTC codec over this session's packet buffers.
  TNetTtc& Ttc() { return ttc_; }
  // TNetPacketLayer: the buffered payload out as a DATA packet; the next
  // DATA packet's payload in (answering markers on the way).
  void FlushData() override { SendDataPacket(0); }
  void ReceiveData() override;
  void OutOfStep() override { Close(); }

  // State.
  TNetAnoNegotiator& Negotiator() { return *negotiator_; }
  TNetClientInfo& ClientInfo() { return clientInfo_; }
  int32_t SDU() const { return sdu_; }
  int32_t TDU() const { return tdu_; }
  int32_t Room() const { return buf_.Room; }
  int32_t SendPosition() const { return buf_.SendPos; }
  int32_t AddressIndex() const { return addressIndex_; }
  // Scratch space of value conversions, kept from value to value.
  TBytes& Scratch() { return scratch_; }
  std::u16string& WideScratch() { return wideScratch_; }
  // Bytes of every packet received so far.
  uint64_t BytesReceived() const { return bytesReceived_; }
  // Where a request starts: the send position and the DATA packets sent.
  struct TRequestMark {
    int32_t SendPos;
    uint64_t PacketsSent;
  };
  TRequestMark MarkRequest() const { return {buf_.SendPos, dataPacketsSent_}; }
  // A request whose writing failed: what of it is still buffered is
  // dropped (what was written before the mark stays); when part of it has
  // already left, the server holds half a call, and when bytes of the last
  // reply are still unread, the stream is out of step: then the connection
  // is closed (the next call reports it not connected).
  void AbandonRequest(const TRequestMark& mark);
  const std::string& AddressListText() const { return addressListText_; }
  const std::string& Host() const { return host_; }
  int32_t Port() const { return port_; }
  bool ResetPending() const { return resetPending_; }
  TNetTransport* Transport() const { return transport_.get(); }
  uint8_t* SendBuffer() { return buf_.Send.data(); }
  uint8_t* ReceiveBuffer() { return buf_.Receive.data(); }
  int32_t ReceivedLength() const { return buf_.ReceivedLength; }
  int32_t ReadPosition() const { return buf_.ReadPos; }
  void SetReadPosition(int32_t pos) { buf_.ReadPos = pos; }

  // Settings the service context passes on.
  TIPVersion IPVersion = ivIPv4;
  TKwIOHandler* IOHandler = nullptr;
  TSSLOptions* SSLOptions = nullptr;
  const TSSHOptions* SSHOptions = nullptr;
  THttpOptions* HttpOptions = nullptr;
  const TProxyOptions* ProxyOptions = nullptr;

 private:
  void SendConnect(const std::string& connectData);
  void ReadAccept(int32_t length);
  void HandleRefuse(int32_t length);
  std::string ReadRedirect(int32_t length);
  void SendMarker(uint8_t value, uint8_t* buffer);
  void ReadExact(uint8_t* buffer, int32_t count);
  // Up to count bytes with at most one receive (0 at the end of the
  // stream), waiting for them in slices: between them the deadline, an
  // unanswered break and the user's interrupt are looked at. Raises (the
  // connection closed) when one of them ends the wait.
  int32_t ReadAvailable(uint8_t* buffer, int32_t count);
  [[noreturn]] void GiveUpWait(int id);

  std::unique_ptr<TNetTransport> transport_;
  TNetClientInfo clientInfo_;
  std::unique_ptr<TNetAnoNegotiator> negotiator_;
  int32_t addressIndex_ = 0;
  std::string addressListText_;
  std::string protocol_;
  std::string host_;
  int32_t port_ = 0;
  std::string sid_;
  std::string serviceName_;
  int32_t requestedSdu_ = 0;
  int32_t sdu_ = 0;
  int32_t tdu_ = 0;
  uint64_t bytesReceived_ = 0;
  uint64_t dataPacketsSent_ = 0;
  TBytes scratch_;
  std::u16string wideScratch_;
  TNetPacketBuffers buf_;
  TNetTtc ttc_{buf_, *this};
  bool resetPending_ = false;
  bool inLogon_ = false;
  bool hasDeadline_ = false;
  std::chrono::steady_clock::time_point deadline_{};
  // Steady-clock milliseconds by which the last break must be answered; 0
  // when none is outstanding.
  std::atomic<int64_t> breakAnswerBy_{0};
};

// Finds the value of key in a connect text ("(ERR=12514)" gives "12514").
std::string FindConnectValue(const std::string& text, const std::string& key);

}  // namespace kw
