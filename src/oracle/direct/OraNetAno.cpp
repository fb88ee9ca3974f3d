#include "oracle/direct/OraNetAno.h"

#include <cstring>

#include "crypto/KwHash.h"
#include "oracle/direct/OraNetErrors.h"
#include "oracle/direct/OraNetOptions.h"
#include "oracle/direct/OraNetSession.h"

namespace kw {
namespace {

constexpr uint32_t kMagic = 0xDEADBEEF;
// The largest Diffie-Hellman prime whose public values fit the 64 bytes sent.
constexpr uint16_t kMaxDhPrimeBits = 512;
const uint8_t kSupervisorClientId[8] = {0x00, 0x00, 0x10, 0x1C, 0x66, 0xEC, 0x28, 0xEA};

uint32_t ReadBE(TNetSession& s, int width) {
  uint8_t b[4];
  s.Ttc().ReadBytes(b, size_t(width));
  uint32_t v = 0;
  for (int i = 0; i < width; ++i) v = (v << 8) | b[i];
  return v;
}

}  // namespace

// ---- service base ----

int32_t TNetAnoService::ParseLevel(const std::string& text) {
  if (text.empty() || text == "ACCEPTED") return 0;
  if (text == "REJECTED") return 1;
  if (text == "REQUESTED") return 2;
  if (text == "REQUIRED") return 3;
  return -1;
}

TBytes TNetAnoService::OfferedAt(int32_t level, std::initializer_list<uint8_t> supported) {
  if (level == anoRejected) return TBytes{0};
  TBytes offered(supported);
  if (level != anoRequired) offered.insert(offered.begin(), 0);
  return offered;
}

void TNetAnoService::WriteU8(uint8_t v) { negotiator_.Session().Ttc().WriteBytes(&v, 1); }

void TNetAnoService::WriteU16(uint16_t v) {
  uint8_t b[2] = {uint8_t(v >> 8), uint8_t(v)};
  negotiator_.Session().Ttc().WriteBytes(b, 2);
}

void TNetAnoService::WriteU32(uint32_t v) {
  uint8_t b[4] = {uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)};
  negotiator_.Session().Ttc().WriteBytes(b, 4);
}

void TNetAnoService::WriteRaw(const TBytes& bytes) { negotiator_.Session().Ttc().WriteBytes(bytes.data(), bytes.size()); }

void TNetAnoService::WriteServiceHeader(uint16_t subPackets) {
  WriteU16(id_);
  WriteU16(subPackets);
  WriteU32(0);
}

void TNetAnoService::WriteSubHeader(int32_t length, int32_t type) {
  if (type > 7 || type < 0) RaiseNetError(-6313);
  static const int32_t maxLength[7] = {65535, 65535, 1, 2, 4, 4, 2};
  if (type < 7 ? length > maxLength[type] : length < 10) RaiseNetError(-6312);
  WriteU16(uint16_t(length));
  WriteU16(uint16_t(type));
}

void TNetAnoService::WriteVersion() {
  WriteSubHeader(4, 5);
  WriteU32(AnoVersion);
}

void TNetAnoService::WriteUB2Array(const std::vector<uint16_t>& values) {
  WriteSubHeader(10 + 2 * int32_t(values.size()), 1);
  WriteU32(kMagic);
  WriteU16(3);
  WriteU32(uint32_t(values.size()));
  for (uint16_t v : values) WriteU16(v);
}

int32_t TNetAnoService::ReadSubHeader(int32_t expectedType) {
  TNetSession& s = negotiator_.Session();
  int32_t length = int32_t(ReadBE(s, 2));
  int32_t type = int32_t(ReadBE(s, 2));
  if (type > 7) RaiseNetError(-6313);
  if (type != expectedType) RaiseNetError(-6314);
  static const int32_t maxLength[7] = {65535, 65535, 1, 2, 4, 4, 2};
  if (type < 7 ? length > maxLength[type] : length < 10) RaiseNetError(-6312);
  return length;
}

uint32_t TNetAnoService::ReadVersion() {
  ReadSubHeader(5);
  return ReadBE(negotiator_.Session(), 4);
}

uint8_t TNetAnoService::ReadByteValue() {
  ReadSubHeader(2);
  return uint8_t(ReadBE(negotiator_.Session(), 1));
}

uint16_t TNetAnoService::ReadU16Value() {
  ReadSubHeader(3);
  return uint16_t(ReadBE(negotiator_.Session(), 2));
}

uint32_t TNetAnoService::ReadU32Value() {
  ReadSubHeader(4);
  return ReadBE(negotiator_.Session(), 4);
}

uint16_t TNetAnoService::ReadStatus() {
  ReadSubHeader(6);
  return uint16_t(ReadBE(negotiator_.Session(), 2));
}

TBytes TNetAnoService::ReadBytesValue() {
  int32_t n = ReadSubHeader(1);
  return negotiator_.Session().Ttc().ReadBytesToArray(size_t(n));
}

std::string TNetAnoService::ReadTextValue() {
  int32_t n = ReadSubHeader(0);
  TBytes b = negotiator_.Session().Ttc().ReadBytesToArray(size_t(n));
  return std::string(b.begin(), b.end());
}

std::vector<uint16_t> TNetAnoService::ReadUB2Array() {
  int32_t n = ReadSubHeader(1);
  TNetSession& s = negotiator_.Session();
  if (n < 10) RaiseNetError(-6310);
  uint32_t magic = ReadBE(s, 4);
  uint32_t three = ReadBE(s, 2);
  if (magic != kMagic || three != 3) RaiseNetError(-6310);
  uint32_t count = ReadBE(s, 4);
  if (int64_t(count) * 2 + 10 != n) RaiseNetError(-6310);
  std::vector<uint16_t> values(count);
  for (uint32_t i = 0; i < count; ++i) values[i] = uint16_t(ReadBE(s, 2));
  return values;
}

// ---- authentication ----

void TNetAnoAuthService::InitLevel() { TNetAnoService::InitLevel(); }

int32_t TNetAnoAuthService::PacketSize() const {
  int32_t size = 20;
  if (SendAdapterList)
    for (const std::string& name : adapterNames_) size += 9 + int32_t(name.size());
  return size;
}

void TNetAnoAuthService::WriteRequest() {
  const size_t adapters = SendAdapterList ? adapterNames_.size() : 0;
  WriteServiceHeader(uint16_t(3 + 2 * adapters));
  WriteVersion();
  WriteSubHeader(2, 3);
  WriteU16(0xE0E1);
  WriteSubHeader(2, 6);
  WriteU16(0xFCFF);
  for (size_t i = 0; i < adapters; ++i) {
    WriteSubHeader(1, 2);
    WriteU8(adapterIds_[i]);
    WriteSubHeader(int32_t(adapterNames_[i].size()), 0);
    WriteRaw(TBytes(adapterNames_[i].begin(), adapterNames_[i].end()));
  }
}

void TNetAnoAuthService::ReadResponse(int32_t subPackets) {
  version_ = ReadVersion();
  status_ = ReadStatus();
  if (status_ == 0xFAFF && subPackets > 2) {
    ReadByteValue();
    adapterName_ = ReadTextValue();
    if (subPackets > 4) {
      ReadVersion();
      ReadU32Value();
      ReadU32Value();
    }
    accepted_ = true;
  } else if (status_ == 0xFBFF) {
    accepted_ = false;
  } else {
    RaiseNetError(-6307);
  }
}

// ---- encryption ----

void TNetAnoEncryptionService::InitLevel() {
  TNetAnoService::InitLevel();
  level_ = DirectOptions().AnoEncryptionLevel;
  offered_ = OfferedAt(level_, {1, 8, 10, 6, 11, 12, 15, 16, 17});
}

void TNetAnoEncryptionService::WriteRequest() {
  WriteServiceHeader(3);
  WriteVersion();
  WriteSubHeader(int32_t(offered_.size()), 1);
  WriteRaw(offered_);
  WriteSubHeader(1, 2);
  WriteU8(1);
}

void TNetAnoEncryptionService::ReadResponse(int32_t) {
  version_ = ReadVersion();
  uint8_t chosen = ReadByteValue();
  for (uint8_t id : offered_)
    if (id == chosen) selected_ = chosen;
}

void TNetAnoEncryptionService::Activate() {
  if (selected_ == 0) return;
  const TBytes& iv = negotiator_.IV();
  std::unique_ptr<TNetCipher> cipher;
  switch (selected_) {
    case 1: cipher = std::make_unique<TNetRC4Cipher>(5, iv, false); break;
    case 8: cipher = std::make_unique<TNetRC4Cipher>(7, iv, false); break;
    case 10: cipher = std::make_unique<TNetRC4Cipher>(16, iv, false); break;
    case 6: cipher = std::make_unique<TNetRC4Cipher>(32, iv, false); break;
    case 11: cipher = std::make_unique<TNet3DESCipher>(16); break;
    case 12: cipher = std::make_unique<TNet3DESCipher>(24); break;
    case 15: cipher = std::make_unique<TNetAESCipher>(16, iv, false); break;
    case 16: cipher = std::make_unique<TNetAESCipher>(24, iv, false); break;
    case 17: cipher = std::make_unique<TNetAESCipher>(32, iv, false); break;
    default:
      negotiator_.SetCipher(nullptr);
      RaiseNetError(12649);
  }
  // Without a Diffie-Hellman key there is nothing to key the cipher with.
  if (negotiator_.SharedKey().size() < 32) {
    negotiator_.SetCipher(nullptr);
    RaiseNetError(12649);
  }
  cipher->SetKey(negotiator_.SharedKey());
  negotiator_.SetCipher(std::move(cipher));
}

// ---- integrity ----

void TNetAnoIntegrityService::InitLevel() {
  TNetAnoService::InitLevel();
  level_ = DirectOptions().AnoIntegrityLevel;
  offered_ = OfferedAt(level_, {1, 3, 4, 5, 6});
}

void TNetAnoIntegrityService::WriteRequest() {
  WriteServiceHeader(2);
  WriteVersion();
  WriteSubHeader(int32_t(offered_.size()), 1);
  WriteRaw(offered_);
}

void TNetAnoIntegrityService::ReadResponse(int32_t subPackets) {
  version_ = ReadVersion();
  uint8_t chosen = ReadByteValue();
  selected_ = (chosen == 0 || chosen == 1 || chosen == 3 || chosen == 4 || chosen == 5 || chosen == 6) ? chosen : -1;
  if (subPackets != 8) return;
  uint16_t privateBits = ReadU16Value();
  uint16_t primeBits = ReadU16Value();
  TBytes generator = ReadBytesValue();
  TBytes prime = ReadBytesValue();
  TBytes serverPublic = ReadBytesValue();
  TBytes iv = ReadBytesValue();
  // The client's public value travels in 64 bytes, so a prime beyond 512
  // bits cannot be used; a private value longer than the prime adds
  // nothing. Both are refused before the (costly) exponentiation.
  if (privateBits == 0 || primeBits == 0 || primeBits > kMaxDhPrimeBits || privateBits > primeBits)
    throw Exception(net_msg::sBadDhParameters);
  const size_t n = (size_t(primeBits) + 7) / 8;
  if (serverPublic.size() != n || prime.size() != n) throw Exception(net_msg::sDhOutOfSync);
  TNetDiffieHellman dh(generator, prime, privateBits, primeBits);
  TBytes clientPublic = dh.GetPublicValue();
  TBytes shared = dh.GetSharedKey(serverPublic);
  negotiator_.SetDiffieHellman(clientPublic, iv, shared);
}

void TNetAnoIntegrityService::Activate() {
  if (!Active()) return;
  const TBytes& iv = negotiator_.IV();
  std::unique_ptr<THashAlgorithm> hash;
  std::unique_ptr<TNetKeyStream> keys;
  switch (selected_) {
    case 1:
      hash = std::make_unique<THash_MD5>();
      keys = std::make_unique<TNetRC4Cipher>(5, iv, true);
      break;
    case 3:
      hash = std::make_unique<THash_SHA1>();
      keys = std::make_unique<TNetRC4Cipher>(5, iv, true);
      break;
    case 4:
      hash = std::make_unique<THash_SHA2_512>();
      keys = std::make_unique<TNetAESCipher>(16, iv, true);
      break;
    case 5:
      hash = std::make_unique<THash_SHA2_256>();
      keys = std::make_unique<TNetAESCipher>(16, iv, true);
      break;
    case 6:
      hash = std::make_unique<THash_SHA2_384>();
      keys = std::make_unique<TNetAESCipher>(16, iv, true);
      break;
    default:
      negotiator_.SetChecksum(nullptr, nullptr);
      RaiseNetError(12649);
  }
  // The integrity streams are keyed from the Diffie-Hellman key and IV; a
  // reply without them cannot give a checksum the server would match.
  if (negotiator_.SharedKey().size() < 5 || iv.size() < 16) {
    negotiator_.SetChecksum(nullptr, nullptr);
    RaiseNetError(12649);
  }
  keys->SetKey(negotiator_.SharedKey());
  negotiator_.SetChecksum(std::move(hash), std::move(keys));
}

// ---- supervisor ----

void TNetAnoSupervisorService::InitLevel() { TNetAnoService::InitLevel(); }

void TNetAnoSupervisorService::WriteRequest() {
  WriteServiceHeader(3);
  WriteVersion();
  WriteSubHeader(8, 1);
  WriteRaw(TBytes(kSupervisorClientId, kSupervisorClientId + 8));
  WriteUB2Array(services_);
}

void TNetAnoSupervisorService::ReadResponse(int32_t) {
  version_ = ReadVersion();
  if (ReadStatus() != 31) RaiseNetError(-6306);
  serverServices_ = ReadUB2Array();
}

void TNetAnoSupervisorService::ValidateResponse() {
  int32_t matches = 0;
  for (uint16_t s : serverServices_)
    for (uint16_t o : services_)
      if (s == o) {
        ++matches;
        break;
      }
  if (matches != 2) RaiseNetError(-6321);
}

// ---- negotiator ----

TNetAnoNegotiator::TNetAnoNegotiator(TNetSession& session)
    : session_(session),
      auth_(std::make_unique<TNetAnoAuthService>(*this)),
      encryption_(std::make_unique<TNetAnoEncryptionService>(*this)),
      integrity_(std::make_unique<TNetAnoIntegrityService>(*this)),
      supervisor_(std::make_unique<TNetAnoSupervisorService>(*this)) {
  auth_->InitLevel();
  encryption_->InitLevel();
  integrity_->InitLevel();
  supervisor_->InitLevel();
}

TNetAnoNegotiator::~TNetAnoNegotiator() = default;

void TNetAnoNegotiator::SetAcceptInfo(uint16_t version, uint16_t options, uint16_t byteOrder, uint8_t flags0,
                                      uint8_t flags1) {
  acceptVersion_ = version;
  acceptOptions_ = options;
  acceptByteOrder_ = byteOrder;
  acceptFlags0_ = flags0;
  acceptFlags1_ = flags1;
}

bool TNetAnoNegotiator::IsNeeded() const { return (acceptFlags0_ & 5) == 1 && (acceptFlags1_ & 8) == 0; }

void TNetAnoNegotiator::WriteHeader(int32_t length, uint16_t services) {
  uint8_t h[13] = {0xDE, 0xAD, 0xBE, 0xEF, uint8_t(length >> 8), uint8_t(length), 0x0A, 0x20, 0, 0,
                   uint8_t(services >> 8), uint8_t(services), 0};
  session_.Ttc().WriteBytes(h, 13);
}

void TNetAnoNegotiator::ReadHeader(uint16_t& services) {
  if (ReadBE(session_, 4) != kMagic) RaiseNetError(2514);
  ReadBE(session_, 2);
  ReadBE(session_, 4);
  services = uint16_t(ReadBE(session_, 2));
  ReadBE(session_, 1);
}

void TNetAnoNegotiator::Negotiate() {
  // Fresh state for this connection.
  cipher_.reset();
  checksum_.reset();
  keyStream_.reset();
  clientPublic_.clear();
  iv_.clear();
  sharedKey_.clear();
  renegotiated_ = false;
  active_ = false;
  auto sendAdapters = auth_->SendAdapterList;
  auth_ = std::make_unique<TNetAnoAuthService>(*this);
  auth_->SendAdapterList = sendAdapters;
  encryption_ = std::make_unique<TNetAnoEncryptionService>(*this);
  integrity_ = std::make_unique<TNetAnoIntegrityService>(*this);
  supervisor_ = std::make_unique<TNetAnoSupervisorService>(*this);
  auth_->InitLevel();
  encryption_->InitLevel();
  integrity_->InitLevel();
  supervisor_->InitLevel();

  TNetAnoService* byId[5] = {nullptr, auth_.get(), encryption_.get(), integrity_.get(), supervisor_.get()};
  int32_t length = 13;
  for (int id = 1; id <= 4; ++id) length += 8 + byId[id]->PacketSize();
  WriteHeader(length, 4);
  supervisor_->WriteRequest();
  auth_->WriteRequest();
  encryption_->WriteRequest();
  integrity_->WriteRequest();
  session_.SendDataPacket(0);

  uint16_t services = 0;
  ReadHeader(services);
  for (uint16_t i = 0; i < services; ++i) {
    uint16_t id = uint16_t(ReadBE(session_, 2));
    uint16_t subPackets = uint16_t(ReadBE(session_, 2));
    int32_t error = int32_t(ReadBE(session_, 4));
    if (error != 0) {
      // The negotiation's own refusals have Oracle texts; others are Net errors.
      for (TNetOraError known : {oraAnoListEmpty, oraAnoUnknownAlgorithm, oraAnoNoCommonAlgorithm,
                                 oraAnoUnacceptable, oraAnoNoAlgorithms, oraAnoIncompatible})
        if (NetOraError(known).Number == error) RaiseOraError(known);
      RaiseNetError(error);
    }
    if (id < 1 || id > 4) RaiseNetError(-6311);
    byId[id]->ReadResponse(subPackets);
    byId[id]->ValidateResponse();
  }
  session_.Ttc().SkipReceived();
  for (int id = 1; id <= 4; ++id) byId[id]->Activate();

  int32_t second = 0;
  uint16_t count = 0;
  if (!clientPublic_.empty()) {
    second += 12 + int32_t(clientPublic_.size());
    ++count;
  }
  const bool kerberos = auth_->Accepted() && auth_->AdapterName() == "KERBEROS5";
  if (kerberos) {
    second += 37;
    ++count;
  } else if (auth_->Accepted() && auth_->AdapterName() == "NTS") {
    second += 130;
    ++count;
  }
  if (second > 0) {
    WriteHeader(second + 13, count);
    if (!clientPublic_.empty()) {
      uint8_t h[8] = {0, 3, 0, 1, 0, 0, 0, 0};
      session_.Ttc().WriteBytes(h, 8);
      uint8_t sh[4] = {uint8_t(clientPublic_.size() >> 8), uint8_t(clientPublic_.size()), 0, 1};
      session_.Ttc().WriteBytes(sh, 4);
      session_.Ttc().WriteBytes(clientPublic_.data(), clientPublic_.size());
    }
    if (kerberos) {
      uint8_t k[] = {0, 1, 0, 4, 0, 0, 0, 0,  0, 4, 0, 5, 0x0A, 0x20, 0, 0, 0, 4, 0, 4, 0, 0, 0, 9,
                     0, 4, 0, 4, 0, 0, 0, 2, 0, 1, 0, 2, 1};
      session_.Ttc().WriteBytes(k, sizeof k);
    }
    session_.SendDataPacket(0);
  }
  CheckRequiredServices();
  active_ = cipher_ != nullptr || checksum_ != nullptr;
  session_.SetPacketRoom(checksum_ ? checksum_->GetHashSize() : 0, cipher_ != nullptr);
}

void TNetAnoNegotiator::CheckRequiredServices() const {
  // A service this client requires must be in force, whatever the server
  // answered (or when it skipped the exchange).
  if ((DirectOptions().AnoEncryptionLevel == anoRequired && cipher_ == nullptr) ||
      (DirectOptions().AnoIntegrityLevel == anoRequired && checksum_ == nullptr))
    RaiseOraError(oraAnoIncompatible);
}

int32_t TNetAnoNegotiator::SealPacket(uint8_t* buffer, int32_t length) {
  int32_t n = length - 10;
  uint8_t* body = buffer + 10;
  if (checksum_) {
    const int32_t size = checksum_->GetHashSize();
    checksum_->Initialize();
    checksum_->TransformBlock(body, 0, uint32_t(n));
    TBytes key = keyStream_ ? keyStream_->SendKeyBlock(size_t(size)) : TBytes(size_t(size), 0);
    checksum_->TransformFinalBlock(key.data(), 0, uint32_t(size));
    std::memcpy(body + n, checksum_->Hash().data(), size_t(size));
    n += size;
  }
  if (cipher_) n = cipher_->SealData(body, n);
  int32_t result = n + 10;
  if (cipher_ || checksum_) buffer[result++] = renegotiated_ ? 1 : 0;
  return result;
}

int32_t TNetAnoNegotiator::OpenPacket(uint8_t* buffer, int32_t length) {
  if (cipher_ || checksum_) {
    if (length <= 10 || buffer[length - 1] != (renegotiated_ ? 1 : 0)) RaiseOraError(oraEndOfFile);
    --length;
  }
  int32_t n = length - 10;
  uint8_t* body = buffer + 10;
  if (cipher_) {
    n = cipher_->OpenData(body, n);
    if (n < 0) RaiseOraError(oraEndOfFile);
  }
  if (checksum_) {
    const int32_t size = checksum_->GetHashSize();
    n -= size;
    if (n < 0) RaiseOraError(oraChecksumMismatch);
    checksum_->Initialize();
    checksum_->TransformBlock(body, 0, uint32_t(n));
    TBytes key = keyStream_ ? keyStream_->ReceiveKeyBlock(size_t(size)) : TBytes(size_t(size), 0);
    checksum_->TransformFinalBlock(key.data(), 0, uint32_t(size));
    const TBytes& digest = checksum_->Hash();
    uint8_t diff = 0;
    for (int32_t i = 0; i < size; ++i) diff |= uint8_t(digest[size_t(i)] ^ body[n + i]);
    if (diff != 0) RaiseOraError(oraChecksumMismatch);
  }
  return n + 10;
}

void TNetAnoNegotiator::ResetStreams() {
  if (cipher_) cipher_->ResetStreams();
  if (keyStream_) keyStream_->ResetStreams();
}

void TNetAnoNegotiator::Rekey(const TBytes& key) {
  if (key.empty() || sharedKey_.empty()) return;
  for (size_t i = 0; i < key.size() && i < sharedKey_.size(); ++i) sharedKey_[i] ^= key[i];
  if (cipher_) {
    cipher_->SetKey(sharedKey_);
    renegotiated_ = true;
  }
  if (checksum_) {
    if (keyStream_) keyStream_->SetKey(sharedKey_);
    renegotiated_ = true;
  }
}

}  // namespace kw
