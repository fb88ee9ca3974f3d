// Advanced Networking Option: the NA exchange after ACCEPT, and the sealing
// and opening of every later packet with the negotiated cipher and checksum.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "base/KwBytes.h"
#include "crypto/KwHashAlgorithm.h"
#include "oracle/client/OraOCINames.h"
#include "oracle/direct/OraNetCrypt.h"

namespace kw {

class TNetSession;
// Declared ahead because the two classes need each other: a service keeps a reference to its
// negotiator, and the negotiator owns the services.
class TNetAnoNegotiator;

// One part of the negotiation. The calls come in a fixed order: InitLevel, PacketSize,
// WriteRequest, then ReadResponse and ValidateResponse if the server answers for this service, and
// finally Activate.
class TNetAnoService {
 public:
  static constexpr uint32_t AnoVersion = 0x0A200000;
  // The version sub-packet's size and the supervisor's client id's.
  static constexpr int32_t kVersionSize = int32_t(ano::kSubHeaderSize + sizeof AnoVersion);
  static constexpr size_t kClientIdSize = 8;
  TNetAnoService(TNetAnoNegotiator& negotiator, uint16_t id) : negotiator_(negotiator), id_(id) {}
  virtual ~TNetAnoService() = default;

  // Puts what was agreed into force. It runs for each service, answered or not, so an override
  // must cope with the initial selected_.
  virtual void Activate() {}
  virtual void ValidateResponse() {}
  // Bytes of the request without the service header, which Negotiate adds. A change to
  // WriteRequest needs the same change here.
  virtual int32_t PacketSize() const = 0;
  virtual void WriteRequest() = 0;
  // Gets the count of sub-packets from the service header, which some services need to tell a
  // short reply from a long one.
  virtual void ReadResponse(int32_t subPackets) = 0;
  // Kept apart from the constructor because a virtual call made there would not reach the derived
  // class.
  virtual void InitLevel() { level_ = 1; }

  // "ACCEPTED" 0, "REJECTED" 1, "REQUESTED" 2, "REQUIRED" 3, "" 0, else -1.
  static int32_t ParseLevel(const std::string& text);

  uint16_t Id() const { return id_; }
  int32_t Level() const { return level_; }
  int32_t Selected() const { return selected_; }
  uint32_t Version() const { return version_; }

 protected:
  // The algorithms offered at a level: none (0) alone when rejected, else
  // the supported ones, after none unless required.
  static TBytes OfferedAt(int32_t level, std::initializer_list<uint8_t> supported);
  void WriteServiceHeader(uint16_t subPackets);
  void WriteSubHeader(int32_t length, int32_t type);
  // Raises when a sub-packet of the type cannot be length bytes long.
  static void CheckSubPacketLength(int32_t length, int32_t type);
  void WriteVersion();
  void WriteRaw(const TBytes& bytes);
  void WriteU8(uint8_t v);
  void WriteU16(uint16_t v);
  void WriteU32(uint32_t v);
  void WriteUB2Array(const std::vector<uint16_t>& values);
  // Readers of sub-packets of the expected type.
  uint32_t ReadVersion();
  uint8_t ReadByteValue();
  uint16_t ReadU16Value();
  uint32_t ReadU32Value();
  uint16_t ReadStatus();
  TBytes ReadBytesValue();
  std::string ReadTextValue();
  std::vector<uint16_t> ReadUB2Array();
  int32_t ReadSubHeader(int32_t expectedType);

  TNetAnoNegotiator& negotiator_;
  uint16_t id_;
  uint32_t version_ = 0;
  int32_t level_ = 0;
  // -1 means no usable choice, 0 no algorithm, and a positive value the id of the algorithm.
  int32_t selected_ = -1;
};

// Announces the client type and, if asked, the adapters for external authentication. When the
// server accepts one, its name decides what Negotiate adds to the second packet.
class TNetAnoAuthService : public TNetAnoService {
 public:
  explicit TNetAnoAuthService(TNetAnoNegotiator& n) : TNetAnoService(n, ano::svcAuth) {}
  int32_t PacketSize() const override;
  void WriteRequest() override;
  void ReadResponse(int32_t subPackets) override;
  void InitLevel() override;
  // Survives Negotiate, which copies it to the service object it creates anew.
  bool SendAdapterList = false;
  bool Accepted() const { return accepted_; }
  const std::string& AdapterName() const { return adapterName_; }

 private:
  TBytes adapterIds_;
  std::vector<std::string> adapterNames_;
  uint16_t status_ = 0;
  bool accepted_ = false;
  std::string adapterName_;
};

class TNetAnoEncryptionService : public TNetAnoService {
 public:
  explicit TNetAnoEncryptionService(TNetAnoNegotiator& n) : TNetAnoService(n, ano::svcEncryption) {}
  void Activate() override;
  // The version, the offered algorithms and the closing byte.
  int32_t PacketSize() const override {
    // With 4-byte sub-headers the version takes 8 bytes. At the required level nine algorithms are
    // offered, giving 8 + 4 + 9 + 4 + 1 = 26; the extra 0 of the requested and accepted levels
    // makes it 27.
    return kVersionSize + int32_t(ano::kSubHeaderSize + offered_.size() + ano::kSubHeaderSize + 1);
  }
  void WriteRequest() override;
  void ReadResponse(int32_t subPackets) override;
  void InitLevel() override;
  const TBytes& Offered() const { return offered_; }

 private:
  TBytes offered_;
};

// Agrees on the packet checksum and also carries the Diffie-Hellman exchange, so encryption
// depends on this service's reply even when no checksum is chosen.
class TNetAnoIntegrityService : public TNetAnoService {
 public:
  explicit TNetAnoIntegrityService(TNetAnoNegotiator& n) : TNetAnoService(n, ano::svcIntegrity) {}
  void Activate() override;
  // The version and the offered algorithms.
  int32_t PacketSize() const override { return kVersionSize + int32_t(ano::kSubHeaderSize + offered_.size()); }
  void WriteRequest() override;
  void ReadResponse(int32_t subPackets) override;
  void InitLevel() override;
  const TBytes& Offered() const { return offered_; }
  bool Active() const { return selected_ > 0; }

 private:
  TBytes offered_;
};

// Exchanges the lists of services, so that both sides agree on which ones take part.
class TNetAnoSupervisorService : public TNetAnoService {
 public:
  explicit TNetAnoSupervisorService(TNetAnoNegotiator& n) : TNetAnoService(n, ano::svcSupervisor) {}
  void ValidateResponse() override;
  // The version, the client's id and the array of services.
  int32_t PacketSize() const override {
    // The version takes 8 bytes, the client id 4 + 8, the array's sub-header 4 and its own header
    // 10, and four services 8, which makes 42.
    return kVersionSize + int32_t(ano::kSubHeaderSize + kClientIdSize + ano::kSubHeaderSize) + ano::kArrayHeaderSize +
           int32_t(sizeof(uint16_t) * services_.size());
  }
  void WriteRequest() override;
  void ReadResponse(int32_t subPackets) override;
  void InitLevel() override;

 private:
  std::vector<uint16_t> services_{ano::svcSupervisor, ano::svcAuth, ano::svcEncryption, ano::svcIntegrity};
  std::vector<uint16_t> serverServices_;
};

// Belongs to one session and holds the outcome of the exchange. SetAcceptInfo comes first, as
// IsNeeded reads its flags; SealPacket and OpenPacket protect nothing until Negotiate has
// installed a cipher or checksum.
class TNetAnoNegotiator {
 public:
  explicit TNetAnoNegotiator(TNetSession& session);
  ~TNetAnoNegotiator();

  void SetAcceptInfo(uint16_t version, uint16_t options, uint16_t byteOrder, uint8_t flags0, uint8_t flags1);
  bool IsNeeded() const;
  // Can be called again for a new connection, since it discards the earlier state first. It raises
  // if the exchange fails or a required service is not in force.
  void Negotiate();
  void SetSendAdapterList(bool on) { auth_->SendAdapterList = on; }
  // Raises ORA-12660 when a service the options require is not in force.
  void CheckRequiredServices() const;

  // Packet sealing; buffer holds a whole packet with its 10-byte head.
  int32_t SealPacket(uint8_t* buffer, int32_t length);
  int32_t OpenPacket(uint8_t* buffer, int32_t length);
  void ResetStreams();
  void Rekey(const TBytes& key);

  bool Active() const { return active_; }
  bool Wanted() const { return wanted_; }
  void SetWanted(bool on) { wanted_ = on; }
  bool Renegotiated() const { return renegotiated_; }
  TNetSession& Session() { return session_; }
  // Negotiate replaces the service objects, so a reference from these accessors must not be kept
  // across it.
  TNetAnoAuthService& AuthService() { return *auth_; }
  TNetAnoEncryptionService& EncryptionService() { return *encryption_; }
  TNetAnoIntegrityService& IntegrityService() { return *integrity_; }
  const TBytes& ClientPublicValue() const { return clientPublic_; }
  const TBytes& IV() const { return iv_; }
  void SetIV(const TBytes& iv) { iv_ = iv; }
  const TBytes& SharedKey() const { return sharedKey_; }
  TNetCipher* Cipher() const { return cipher_.get(); }
  THashAlgorithm* Checksum() const { return checksum_.get(); }

  // Used by the services.
  void SetCipher(std::unique_ptr<TNetCipher> cipher) { cipher_ = std::move(cipher); }
  // Takes ownership of both. Two null pointers switch the checksum off.
  void SetChecksum(std::unique_ptr<THashAlgorithm> checksum, std::unique_ptr<TNetKeyStream> keys) {
    checksum_ = std::move(checksum);
    keyStream_ = std::move(keys);
  }
  // Called by the integrity service while its reply is read. A public value that is not empty
  // makes Negotiate send the second packet.
  void SetDiffieHellman(const TBytes& clientPublic, const TBytes& iv, const TBytes& shared) {
    clientPublic_ = clientPublic;
    iv_ = iv;
    sharedKey_ = shared;
  }

 private:
  void WriteHeader(int32_t length, uint16_t services);
  void ReadHeader(uint16_t& services);

  // Only a reference, so the session must outlive the negotiator.
  TNetSession& session_;
  uint16_t acceptVersion_ = 0, acceptOptions_ = 0, acceptByteOrder_ = 0;
  uint8_t acceptFlags0_ = 0, acceptFlags1_ = 0;
  // sharedKey_ changes with each effective Rekey, while iv_ stays as the server sent it unless
  // SetIV replaces it.
  TBytes clientPublic_, iv_, sharedKey_;
  // Goes out as the last byte of each sealed packet and returns to false only in Negotiate.
  bool renegotiated_ = false;
  std::unique_ptr<TNetAnoAuthService> auth_;
  std::unique_ptr<TNetAnoEncryptionService> encryption_;
  std::unique_ptr<TNetAnoIntegrityService> integrity_;
  std::unique_ptr<TNetAnoSupervisorService> supervisor_;
  std::unique_ptr<THashAlgorithm> checksum_;
  // Supplies the key blocks mixed into the digests. It is separate from cipher_, so checksums work
  // without encryption.
  std::unique_ptr<TNetKeyStream> keyStream_;
  std::unique_ptr<TNetCipher> cipher_;
  bool active_ = false;
  bool wanted_ = false;
};

}  // namespace kw
