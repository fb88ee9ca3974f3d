// One Oracle Net (TNS) connection: transport choice, the connect exchange
// with failover, DATA/MARKER framing, and the TTC primitive readers and
// writers over the packet buffers.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "base/KwBytes.h"
#include "base/KwIOHandler.h"
#include "base/KwOptions.h"
#include "oracle/direct/OraNetAddress.h"
#include "oracle/direct/OraNetTransport.h"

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

// Integer size classes of the TTC representation bytes.
enum : int { ttcUB1 = 0, ttcUB2 = 1, ttcUB4 = 2, ttcUB8 = 3 };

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

class TNetSession {
 public:
  static constexpr int32_t kProtocolVersion = 314;
  static constexpr int32_t kLowestVersion = 300;
  static constexpr int32_t kConnectHeaderSize = 58;
  static constexpr int32_t kMaxInlineConnectData = 230;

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
  int32_t ReceivePacket(uint8_t& type, uint8_t& flags);
  void SendDataPacket(uint16_t dataFlags);
  void ReceiveData();
  void SendBreak();
  void SendResetAndWait();
  void SendMessage19Reply();
  void SetPacketRoom(int32_t digestSize, bool cipher);

  // TTC writers.
  void ResetIntegerRep();
  void SetIntegerRep(uint8_t ub1, uint8_t ub2, uint8_t ub4, uint8_t ub8);
  void WriteBytes(const uint8_t* buffer, size_t count);
  void WriteUB1(uint8_t value);
  void WriteBool(bool value) { WriteUB1(value ? 1 : 0); }
  void WriteUB2(uint32_t value);
  void WriteUB4(uint32_t value);
  void WriteChunked(const uint8_t* buffer, size_t count);
  void WriteRun(const TBytes& bytes) { WriteChunked(bytes.data(), bytes.size()); }
  void WriteRunIfAny(const TBytes& bytes) {
    if (!bytes.empty()) WriteChunked(bytes.data(), bytes.size());
  }
  void WriteTextRun(const std::string& text);
  void WriteSizedBytes(const TBytes& bytes);
  void WriteSizedText(const std::string& text);
  void WriteSizedRun(const TBytes& bytes);
  void WriteArrayBytes(const TBytes& bytes) { WriteBytes(bytes.data(), bytes.size()); }
  void WriteUB4Array(const std::vector<uint32_t>& values);
  void WriteZeros(size_t count);

  // TTC readers.
  void ReadBytes(uint8_t* buffer, size_t count);
  void Skip(size_t count);
  uint8_t ReadUB1();
  uint8_t PeekUB1();
  int64_t ReadInt(int sizeClass);
  uint16_t ReadUB2() { return uint16_t(ReadInt(ttcUB2)); }
  uint32_t ReadUB4() { return uint32_t(ReadInt(ttcUB4)); }
  int64_t ReadVarInt();
  TBytes ReadBytesToArray(size_t count);
  TBytes ReadRun();
  size_t ReadRunInto(uint8_t* buffer, size_t limit);
  TBytes ReadCountedRun();
  std::string ReadCountedText();
  TBytes ReadSizedRun();
  TBytes ReadLengthRun(int32_t length);
  std::string ReadLengthText(int32_t length);
  TBytes ReadZeroTerminated(size_t limit);
  std::string ReadZeroTerminatedText(size_t limit);
  TBytes ReadRowid();
  // A counted run holding a ROWID: kind 2 gives a logical-ROWID text
  // (zero-terminated), kind 1 of 13 bytes a binary ROWID whose first byte
  // is 0; else nothing. kind receives 2, 1 or 0.
  TBytes ReadRowidRun(int& kind);
  // Discards the rest of the received packet.
  void SkipReceived() { readPos_ = receivedLength_; }

  // State.
  TNetAnoNegotiator& Negotiator() { return *negotiator_; }
  TNetClientInfo& ClientInfo() { return clientInfo_; }
  uint8_t RunMode() const { return runMode_; }
  void SetRunMode(uint8_t mode) { runMode_ = mode; }
  uint8_t TtcLevel() const { return ttcLevel_; }
  void SetTtcLevel(uint8_t level) { ttcLevel_ = level; }
  // Long runs give their chunk lengths as ub4 when the server announced
  // big chunks (compile-time capability 37, bit 0x20), else as one byte.
  bool BigChunks() const { return bigChunks_; }
  void SetBigChunks(bool on) { bigChunks_ = on; }
  const uint8_t* IntegerRep() const { return intRep_; }
  int32_t SDU() const { return sdu_; }
  int32_t TDU() const { return tdu_; }
  int32_t Room() const { return room_; }
  int32_t SendPosition() const { return sendPos_; }
  int32_t AddressIndex() const { return addressIndex_; }
  const std::string& AddressListText() const { return addressListText_; }
  const std::string& Host() const { return host_; }
  int32_t Port() const { return port_; }
  bool ResetPending() const { return resetPending_; }
  TNetTransport* Transport() const { return transport_.get(); }
  uint8_t* SendBuffer() { return sendBuffer_.data(); }
  uint8_t* ReceiveBuffer() { return receiveBuffer_.data(); }
  int32_t ReceivedLength() const { return receivedLength_; }
  int32_t ReadPosition() const { return readPos_; }
  void SetReadPosition(int32_t pos) { readPos_ = pos; }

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
  void CheckWriteAllowed() const;
  void SendMarker(uint8_t value, uint8_t* buffer);
  void ReadExact(uint8_t* buffer, int32_t count);
  uint32_t ReadChunkLength();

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
  int32_t room_ = 0;
  std::vector<uint8_t> receiveBuffer_;
  std::vector<uint8_t> sendBuffer_;
  int32_t sendPos_ = 10;
  int32_t receivedLength_ = 0;
  int32_t readPos_ = 0;
  uint8_t intRep_[4] = {0, 0, 0, 1};
  uint8_t runMode_ = 0;
  uint8_t ttcLevel_ = 0;
  bool resetPending_ = false;
  bool bigChunks_ = false;
};

// Finds the value of key in a connect text ("(ERR=12514)" gives "12514").
std::string FindConnectValue(const std::string& text, const std::string& key);

}  // namespace kw
