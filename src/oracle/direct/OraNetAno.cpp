/*
 * Negotiates encryption and integrity with the server, then protects packets with the result.
 * Negotiate sends one request made of four service parts, hands each part of the reply to its
 * service and then activates the services, which place a cipher, a hash and a key stream in the
 * negotiator. The integrity reply also brings the Diffie-Hellman values behind the shared key that
 * both encryption and checksums use, and the client's public value returns in a second packet.
 * SealPacket and OpenPacket work from this state, and Rekey and ResetStreams change it.
 */
#include "oracle/direct/OraNetAno.h"

#include <climits>
#include <cstring>
#include <iterator>

#include "crypto/KwHash.h"
#include "oracle/direct/OraNetBytes.h"
#include "oracle/direct/OraNetErrors.h"
#include "oracle/client/OraOCINames.h"
#include "oracle/direct/OraNetOptions.h"
#include "oracle/direct/OraNetSession.h"

namespace kw {
namespace {

using namespace ano;

// The largest Diffie-Hellman prime whose public values fit the 64 bytes sent.
constexpr uint16_t kMaxDhPrimeBits = 512;
const uint8_t kSupervisorClientId[TNetAnoService::kClientIdSize] = {0x00, 0x00, 0x10, 0x1C, 0x66, 0xEC, 0x28, 0xEA};
// The shared key must be this long to key a cipher, and the key and IV of
// the checksum streams at least these.
constexpr size_t kMinCipherKey = 32;
constexpr size_t kMinChecksumKey = 5;
constexpr size_t kMinChecksumIv = 16;
// The key lengths (bytes) of the algorithms.
constexpr size_t kRc4Key40 = 5, kRc4Key56 = 7, kKey128 = 16, kKey192 = 24, kKey256 = 32;
// The second exchange: the Diffie-Hellman public value as the integrity
// service's one sub-packet; for Kerberos a fixed authentication packet.
constexpr uint16_t kDhSubPackets = 1;
constexpr uint8_t kKerberosPacket[] = {0, 1, 0, 4, 0, 0, 0, 0,  0, 4, 0, 5, 0x0A, 0x20, 0, 0, 0, 4, 0, 4, 0, 0, 0, 9,
                                       0, 4, 0, 4, 0, 0, 0, 2, 0, 1, 0, 2, 1};
// The room the NTS adapter's second packet takes.
constexpr int32_t kNtsPacketSize = 130;

// Big-endian fields of the negotiation, width 1, 2 or 4 bytes.
uint32_t ReadBE(TNetSession& s, size_t width) {
  // The buffer holds four bytes, so width must not exceed that.
  uint8_t b[sizeof(uint32_t)];
  s.Ttc().ReadBytes(b, width);
  return LoadBE(b, width);
}

}  // namespace

// ---- service base ----

int32_t TNetAnoService::ParseLevel(const std::string& text) {
  // An unset option counts as ACCEPTED. The match is exact, upper case included, and the caller
  // has to deal with -1 for other text.
  if (text.empty() || text == "ACCEPTED") return anoAccepted;
  if (text == "REJECTED") return anoRejected;
  if (text == "REQUESTED") return anoRequested;
  if (text == "REQUIRED") return anoRequired;
  return -1;
}

TBytes TNetAnoService::OfferedAt(int32_t level, std::initializer_list<uint8_t> supported) {
  if (level == anoRejected) return TBytes{0};
  TBytes offered(supported);
  // The leading 0 lets the server choose no algorithm. When the level is required it is left out:
  // an encryption reply of 0 then matches nothing in offered_, selected_ stays -1 and Activate
  // raises.
  if (level != anoRequired) offered.insert(offered.begin(), 0);
  return offered;
}

void TNetAnoService::WriteU8(uint8_t v) { negotiator_.Session().Ttc().WriteBytes(&v, sizeof v); }

void TNetAnoService::WriteU16(uint16_t v) {
  uint8_t b[sizeof v];
  StoreBE16(b, v);
  negotiator_.Session().Ttc().WriteBytes(b, sizeof b);
}

void TNetAnoService::WriteU32(uint32_t v) {
  uint8_t b[sizeof v];
  StoreBE32(b, v);
  negotiator_.Session().Ttc().WriteBytes(b, sizeof b);
}

void TNetAnoService::WriteRaw(const TBytes& bytes) { negotiator_.Session().Ttc().WriteBytes(bytes.data(), bytes.size()); }

// Writes eight bytes: id, sub-packet count and error. The count must equal the number of
// sub-packets the caller writes next.
void TNetAnoService::WriteServiceHeader(uint16_t subPackets) {
  WriteU16(id_);
  WriteU16(subPackets);
  WriteU32(0);  // ub4 error, 0
}

void TNetAnoService::WriteSubHeader(int32_t length, int32_t type) {
  // The type is checked first because CheckSubPacketLength uses it as a table index.
  if (type > kMaxSubPacketType || type < 0) RaiseNetError(aerrBadType);
  CheckSubPacketLength(length, type);
  WriteU16(uint16_t(length));
  WriteU16(uint16_t(type));
}

void TNetAnoService::WriteVersion() {
  WriteSubHeader(sizeof AnoVersion, spVersion);
  WriteU32(AnoVersion);
}

// The array travels as a bytes sub-packet with its own header of magic, element type and count, 4
// + 2 + 4 = 10 bytes. Four services thus make a sub-packet of 10 + 8 = 18 bytes.
void TNetAnoService::WriteUB2Array(const std::vector<uint16_t>& values) {
  WriteSubHeader(kArrayHeaderSize + int32_t(sizeof(uint16_t) * values.size()), spBytes);
  WriteU32(kMagic);
  WriteU16(spUb2);  // the element type
  WriteU32(uint32_t(values.size()));
  for (uint16_t v : values) WriteU16(v);
}

void TNetAnoService::CheckSubPacketLength(int32_t length, int32_t type) {
  // Types below spArray have a greatest length in the table; from spArray on there is a least
  // length instead, that of the array header. The caller must have checked the type's range.
  if (type < spArray ? length > kSubPacketMaxLength[type] : length < kArrayHeaderSize) RaiseNetError(aerrBadLength);
}

int32_t TNetAnoService::ReadSubHeader(int32_t expectedType) {
  TNetSession& s = negotiator_.Session();
  // Both fields are read as unsigned 16-bit values, so neither can be negative and the length is
  // at most 65535. The value readers rely on this when they cast the length to size_t.
  int32_t length = int32_t(ReadBE(s, sizeof(uint16_t)));
  int32_t type = int32_t(ReadBE(s, sizeof(uint16_t)));
  if (type > kMaxSubPacketType) RaiseNetError(aerrBadType);
  // Replies are read strictly in sequence, so a sub-packet of another type means the reader and
  // the reply no longer agree, and nothing after it could be interpreted.
  if (type != expectedType) RaiseNetError(aerrUnexpectedType);
  CheckSubPacketLength(length, type);
  return length;
}

uint32_t TNetAnoService::ReadVersion() {
  ReadSubHeader(spVersion);
  return ReadBE(negotiator_.Session(), sizeof(uint32_t));
}

uint8_t TNetAnoService::ReadByteValue() {
  ReadSubHeader(spUb1);
  return uint8_t(ReadBE(negotiator_.Session(), sizeof(uint8_t)));
}

uint16_t TNetAnoService::ReadU16Value() {
  ReadSubHeader(spUb2);
  return uint16_t(ReadBE(negotiator_.Session(), sizeof(uint16_t)));
}

uint32_t TNetAnoService::ReadU32Value() {
  ReadSubHeader(spUb4);
  return ReadBE(negotiator_.Session(), sizeof(uint32_t));
}

uint16_t TNetAnoService::ReadStatus() {
  ReadSubHeader(spStatus);
  return uint16_t(ReadBE(negotiator_.Session(), sizeof(uint16_t)));
}

TBytes TNetAnoService::ReadBytesValue() {
  int32_t n = ReadSubHeader(spBytes);
  return negotiator_.Session().Ttc().ReadBytesToArray(size_t(n));
}

std::string TNetAnoService::ReadTextValue() {
  int32_t n = ReadSubHeader(spText);
  TBytes b = negotiator_.Session().Ttc().ReadBytesToArray(size_t(n));
  return std::string(b.begin(), b.end());
}

std::vector<uint16_t> TNetAnoService::ReadUB2Array() {
  int32_t n = ReadSubHeader(spBytes);
  TNetSession& s = negotiator_.Session();
  // The length must cover the array header before its three fields are read, otherwise they would
  // come from the next sub-packet.
  if (n < kArrayHeaderSize) RaiseNetError(aerrBadArray);
  uint32_t magic = ReadBE(s, sizeof(uint32_t));
  uint32_t elementType = ReadBE(s, sizeof(uint16_t));
  if (magic != kMagic || elementType != spUb2) RaiseNetError(aerrBadArray);
  uint32_t count = ReadBE(s, sizeof(uint32_t));
  // The product is taken in 64 bits, since a count of 0x80000004 doubled would wrap to 8 in 32
  // bits and pass as four elements. The check also bounds count by the 16-bit sub-packet length
  // before the vector is allocated.
  if (int64_t(count) * int64_t(sizeof(uint16_t)) + kArrayHeaderSize != n) RaiseNetError(aerrBadArray);
  std::vector<uint16_t> values(count);
  for (uint32_t i = 0; i < count; ++i) values[i] = uint16_t(ReadBE(s, sizeof(uint16_t)));
  return values;
}

// ---- authentication ----

void TNetAnoAuthService::InitLevel() { TNetAnoService::InitLevel(); }

// The fixed part plus, when adapters are sent, a fixed share and the name's length for each. It
// has to match what WriteRequest writes, because Negotiate sends the total length ahead of the
// services.
int32_t TNetAnoAuthService::PacketSize() const {
  int32_t size = kAuthRequestSize;
  if (SendAdapterList)
    for (const std::string& name : adapterNames_) size += kAuthAdapterSize + int32_t(name.size());
  return size;
}

void TNetAnoAuthService::WriteRequest() {
  const size_t adapters = SendAdapterList ? adapterNames_.size() : 0;
  constexpr size_t kPerAdapter = 2;  // its id and its name
  WriteServiceHeader(uint16_t(kAuthSubPackets + kPerAdapter * adapters));
  WriteVersion();
  WriteSubHeader(sizeof kAuthClientType, spUb2);
  WriteU16(kAuthClientType);
  WriteSubHeader(sizeof kAuthStatusRequest, spStatus);
  WriteU16(kAuthStatusRequest);
  // Ids and names are parallel lists: entry i of one belongs to entry i of the other, and both
  // need the same length.
  for (size_t i = 0; i < adapters; ++i) {
    WriteSubHeader(sizeof(uint8_t), spUb1);
    WriteU8(adapterIds_[i]);
    WriteSubHeader(int32_t(adapterNames_[i].size()), spText);
    WriteRaw(TBytes(adapterNames_[i].begin(), adapterNames_[i].end()));
  }
}

void TNetAnoAuthService::ReadResponse(int32_t subPackets) {
  version_ = ReadVersion();
  status_ = ReadStatus();
  // An accepted status counts only when enough sub-packets follow to name the adapter. With too
  // few, the status matches neither branch and ends in aerrBadAuthStatus.
  if (status_ == kAuthStatusAccepted && subPackets > kAuthAdapterReply) {
    ReadByteValue();  // the adapter's id
    adapterName_ = ReadTextValue();
    if (subPackets > kAuthFullReply) {
      // These values are not needed, but they must be consumed so that the next service's header
      // is read from the right place.
      ReadVersion();    // the adapter's version
      ReadU32Value();   // ub4, not kept
      ReadU32Value();   // ub4, not kept
    }
    accepted_ = true;
  } else if (status_ == kAuthStatusRejected) {
    accepted_ = false;
  } else {
    RaiseNetError(aerrBadAuthStatus);
  }
}

// ---- encryption ----

void TNetAnoEncryptionService::InitLevel() {
  TNetAnoService::InitLevel();
  // Taken from the options on each call, so a changed level takes effect with the next Negotiate.
  // PacketSize and WriteRequest both depend on offered_, which makes this a required step before
  // either.
  level_ = DirectOptions().AnoEncryptionLevel;
  offered_ = OfferedAt(level_, {encRc4_40, encRc4_56, encRc4_128, encRc4_256, enc3Des112, enc3Des168, encAes128,
                                encAes192, encAes256});
}

void TNetAnoEncryptionService::WriteRequest() {
  WriteServiceHeader(kEncryptionSubPackets);
  WriteVersion();
  WriteSubHeader(int32_t(offered_.size()), spBytes);
  WriteRaw(offered_);
  WriteSubHeader(sizeof kEncryptionClosing, spUb1);
  WriteU8(kEncryptionClosing);
}

void TNetAnoEncryptionService::ReadResponse(int32_t) {
  version_ = ReadVersion();
  uint8_t chosen = ReadByteValue();
  // A choice that was not offered leaves selected_ at -1, which Activate turns into an error. A
  // choice of 0 is taken only if the level let 0 be offered.
  for (uint8_t id : offered_)
    if (id == chosen) selected_ = chosen;
}

void TNetAnoEncryptionService::Activate() {
  // 0 means both sides agreed on no encryption, and the negotiator stays without a cipher. The
  // initial -1, left when the server gave no usable answer, goes on to the default case and
  // raises.
  if (selected_ == 0) return;
  // The IV and the shared key come from the integrity service's reply, so this must run after all
  // replies have been read.
  const TBytes& iv = negotiator_.IV();
  std::unique_ptr<TNetCipher> cipher;
  switch (selected_) {
    case encRc4_40: cipher = std::make_unique<TNetRC4Cipher>(kRc4Key40, iv, false); break;
    case encRc4_56: cipher = std::make_unique<TNetRC4Cipher>(kRc4Key56, iv, false); break;
    case encRc4_128: cipher = std::make_unique<TNetRC4Cipher>(kKey128, iv, false); break;
    case encRc4_256: cipher = std::make_unique<TNetRC4Cipher>(kKey256, iv, false); break;
    case enc3Des112: cipher = std::make_unique<TNet3DESCipher>(kKey128); break;
    case enc3Des168: cipher = std::make_unique<TNet3DESCipher>(kKey192); break;
    case encAes128: cipher = std::make_unique<TNetAESCipher>(kKey128, iv, false); break;
    case encAes192: cipher = std::make_unique<TNetAESCipher>(kKey192, iv, false); break;
    case encAes256: cipher = std::make_unique<TNetAESCipher>(kKey256, iv, false); break;
    default:
      negotiator_.SetCipher(nullptr);
      RaiseNetError(aerrUnknownAlgorithm);
  }
  // Without a Diffie-Hellman key there is nothing to key the cipher with.
  if (negotiator_.SharedKey().size() < kMinCipherKey) {
    negotiator_.SetCipher(nullptr);
    RaiseNetError(aerrUnknownAlgorithm);
  }
  // The cipher receives the whole shared key; the length given to its constructor is the key size
  // of the chosen algorithm. It is handed to the negotiator only once it is keyed, so SealPacket
  // cannot meet an unkeyed one.
  cipher->SetKey(negotiator_.SharedKey());
  negotiator_.SetCipher(std::move(cipher));
}

// ---- integrity ----

void TNetAnoIntegrityService::InitLevel() {
  TNetAnoService::InitLevel();
  level_ = DirectOptions().AnoIntegrityLevel;
  offered_ = OfferedAt(level_, {intMd5, intSha1, intSha512, intSha256, intSha384});
}

void TNetAnoIntegrityService::WriteRequest() {
  WriteServiceHeader(kIntegritySubPackets);
  WriteVersion();
  WriteSubHeader(int32_t(offered_.size()), spBytes);
  WriteRaw(offered_);
}

void TNetAnoIntegrityService::ReadResponse(int32_t subPackets) {
  version_ = ReadVersion();
  uint8_t chosen = ReadByteValue();
  // An unknown id becomes -1. Active() is false for both -1 and 0, so Activate then installs no
  // checksum, and a required level is enforced later by CheckRequiredServices.
  selected_ = (chosen == intNone || chosen == intMd5 || chosen == intSha1 || chosen == intSha512 ||
               chosen == intSha256 || chosen == intSha384)
                  ? chosen
                  : -1;
  // Only the long form of the reply carries key material. After the short form the shared key
  // stays empty, and a cipher or checksum that was chosen is refused in Activate.
  if (subPackets != kIntegrityDhReply) return;
  // The order of these six reads is the order of the sub-packets; each reader raises on a type it
  // does not expect.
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
  // Rounds the bits up to whole bytes: 512 gives 64, 505 also gives 64, and 504 gives 63. The
  // prime and the server's public value must have exactly this length.
  const size_t n = (size_t(primeBits) + CHAR_BIT - 1) / CHAR_BIT;
  if (serverPublic.size() != n || prime.size() != n) throw Exception(net_msg::sDhOutOfSync);
  TNetDiffieHellman dh(generator, prime, privateBits, primeBits);
  TBytes clientPublic = dh.GetPublicValue();
  TBytes shared = dh.GetSharedKey(serverPublic);
  // Hands the results to the negotiator because they serve more than this service: encryption is
  // keyed from the shared key too, and Negotiate sends the public value in its second packet.
  negotiator_.SetDiffieHellman(clientPublic, iv, shared);
}

void TNetAnoIntegrityService::Activate() {
  if (!Active()) return;
  const TBytes& iv = negotiator_.IV();
  std::unique_ptr<THashAlgorithm> hash;
  std::unique_ptr<TNetKeyStream> keys;
  // Each hash is paired with the stream that supplies its key blocks: MD5 and SHA-1 use RC4 with a
  // 5-byte key, and the SHA-2 hashes use AES with a 16-byte key. Both sides must use the same
  // pair, or the digests differ.
  switch (selected_) {
    case intMd5:
      hash = std::make_unique<THash_MD5>();
      keys = std::make_unique<TNetRC4Cipher>(kRc4Key40, iv, true);
      break;
    case intSha1:
      hash = std::make_unique<THash_SHA1>();
      keys = std::make_unique<TNetRC4Cipher>(kRc4Key40, iv, true);
      break;
    case intSha512:
      hash = std::make_unique<THash_SHA2_512>();
      keys = std::make_unique<TNetAESCipher>(kKey128, iv, true);
      break;
    case intSha256:
      hash = std::make_unique<THash_SHA2_256>();
      keys = std::make_unique<TNetAESCipher>(kKey128, iv, true);
      break;
    case intSha384:
      hash = std::make_unique<THash_SHA2_384>();
      keys = std::make_unique<TNetAESCipher>(kKey128, iv, true);
      break;
    default:
      negotiator_.SetChecksum(nullptr, nullptr);
      RaiseNetError(aerrUnknownAlgorithm);
  }
  // The integrity streams are keyed from the Diffie-Hellman key and IV; a
  // reply without them cannot give a checksum the server would match.
  if (negotiator_.SharedKey().size() < kMinChecksumKey || iv.size() < kMinChecksumIv) {
    negotiator_.SetChecksum(nullptr, nullptr);
    RaiseNetError(aerrUnknownAlgorithm);
  }
  // As with the cipher, the stream is keyed before ownership passes to the negotiator. The hash
  // and its stream are set together so that SealPacket and OpenPacket see a matching pair.
  keys->SetKey(negotiator_.SharedKey());
  negotiator_.SetChecksum(std::move(hash), std::move(keys));
}

// ---- supervisor ----

void TNetAnoSupervisorService::InitLevel() { TNetAnoService::InitLevel(); }

void TNetAnoSupervisorService::WriteRequest() {
  WriteServiceHeader(kSupervisorSubPackets);
  WriteVersion();
  WriteSubHeader(sizeof kSupervisorClientId, spBytes);
  WriteRaw(TBytes(std::begin(kSupervisorClientId), std::end(kSupervisorClientId)));
  // Announces the services this client takes part in; ValidateResponse later compares the server's
  // list with the same array.
  WriteUB2Array(services_);
}

void TNetAnoSupervisorService::ReadResponse(int32_t) {
  version_ = ReadVersion();
  // The status comes before the service list, so a refusal is reported without reading the rest.
  if (ReadStatus() != kSupervisorStatusOk) RaiseNetError(aerrBadSupervisorStatus);
  serverServices_ = ReadUB2Array();
}

void TNetAnoSupervisorService::ValidateResponse() {
  // Counts the server's entries that this client also lists. The break ends the search at the
  // first hit, so one server entry adds at most 1, and the order of the two lists does not matter.
  int32_t matches = 0;
  for (uint16_t s : serverServices_)
    for (uint16_t o : services_)
      if (s == o) {
        ++matches;
        break;
      }
  if (matches != kSupervisorMatches) RaiseNetError(aerrServicesMismatch);
}

// ---- negotiator ----

TNetAnoNegotiator::TNetAnoNegotiator(TNetSession& session)
    : session_(session),
      auth_(std::make_unique<TNetAnoAuthService>(*this)),
      encryption_(std::make_unique<TNetAnoEncryptionService>(*this)),
      integrity_(std::make_unique<TNetAnoIntegrityService>(*this)),
      supervisor_(std::make_unique<TNetAnoSupervisorService>(*this)) {
  // InitLevel is virtual and depends on the derived class, so it is called once the services are
  // fully built. This first round gives the accessors meaningful levels before Negotiate creates
  // the services anew.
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

// True when the server's first flag byte has the wanted bit set and the off bit clear, and the
// second byte does not have the declined bit. Masking both bits and comparing with one tests the
// two conditions at once.
bool TNetAnoNegotiator::IsNeeded() const {
  return (acceptFlags0_ & (tns::acceptNaWanted | tns::acceptNaOff)) == tns::acceptNaWanted &&
         (acceptFlags1_ & tns::acceptNaDeclined) == 0;
}

// The length covers the header itself and all the services that follow.
void TNetAnoNegotiator::WriteHeader(int32_t length, uint16_t services) {
  // magic ub4, length ub2, version ub4, services ub2, flags ub1 (0)
  uint8_t h[kHeaderSize] = {};
  uint8_t* p = h;
  StoreBE32(p, kMagic);
  // p advances by the size of the field just written, which puts the length at offset 4, the
  // version at 6 and the service count at 10. The flag byte at 12 keeps the 0 from the
  // initializer.
  StoreBE16(p += sizeof kMagic, uint32_t(length));
  StoreBE32(p += sizeof(uint16_t), kHeaderVersion);
  StoreBE16(p += sizeof kHeaderVersion, services);
  session_.Ttc().WriteBytes(h, sizeof h);
}

void TNetAnoNegotiator::ReadHeader(uint16_t& services) {
  if (ReadBE(session_, sizeof kMagic) != kMagic) RaiseNetError(aerrBadMagic);
  // The server's length, version and flags are read only to move past them; the service count
  // alone controls the loop in Negotiate.
  ReadBE(session_, sizeof(uint16_t));         // ub2 length
  ReadBE(session_, sizeof kHeaderVersion);    // ub4 version
  services = uint16_t(ReadBE(session_, sizeof services));
  ReadBE(session_, sizeof(uint8_t));          // ub1 flags
}

void TNetAnoNegotiator::Negotiate() {
  // Fresh state for this connection.
  cipher_.reset();
  // Leftovers of an earlier connection must not survive: an old public value would trigger the
  // second packet, and an old cipher or checksum would satisfy CheckRequiredServices.
  checksum_.reset();
  keyStream_.reset();
  clientPublic_.clear();
  iv_.clear();
  sharedKey_.clear();
  renegotiated_ = false;
  active_ = false;
  // The services are replaced because they remember earlier choices in selected_, accepted_ and
  // the adapter's name. SendAdapterList is a caller's setting, so it is carried over to the new
  // object.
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

  // Indexed directly by service id, with slot 0 unused. The entries must stay in the order of the
  // ids, or replies would reach the wrong service.
  TNetAnoService* byId[kServiceCount + 1] = {nullptr, auth_.get(), encryption_.get(), integrity_.get(),
                                              supervisor_.get()};
  int32_t length = kHeaderSize;
  // The length goes out before the services, so each PacketSize must equal the bytes its
  // WriteRequest produces after the 8-byte service header.
  for (int id = svcAuth; id <= kServiceCount; ++id) length += kServiceHeaderSize + byId[id]->PacketSize();
  WriteHeader(length, kServiceCount);
  // The supervisor goes first although its id is the last. The order does not affect the length
  // computed above.
  supervisor_->WriteRequest();
  auth_->WriteRequest();
  encryption_->WriteRequest();
  integrity_->WriteRequest();
  session_.SendDataPacket(0);

  uint16_t services = 0;
  ReadHeader(services);
  for (uint16_t i = 0; i < services; ++i) {
    uint16_t id = uint16_t(ReadBE(session_, sizeof(uint16_t)));
    uint16_t subPackets = uint16_t(ReadBE(session_, sizeof(uint16_t)));
    // An error is checked before the id and the body, so a refused service is reported by its
    // number and its ReadResponse never runs.
    int32_t error = int32_t(ReadBE(session_, sizeof(uint32_t)));
    if (error != 0) {
      // The negotiation's own refusals have Oracle texts; others are Net errors.
      for (TNetOraError known : {oraAnoListEmpty, oraAnoUnknownAlgorithm, oraAnoNoCommonAlgorithm,
                                 oraAnoUnacceptable, oraAnoNoAlgorithms, oraAnoIncompatible})
        if (NetOraError(known).Number == error) RaiseOraError(known);
      RaiseNetError(error);
    }
    // Guards the index into byId, since the id comes from the server.
    if (id < svcAuth || id > kServiceCount) RaiseNetError(aerrBadServiceId);
    // Reading must consume exactly the service's sub-packets, because the next service's header
    // follows directly.
    byId[id]->ReadResponse(subPackets);
    byId[id]->ValidateResponse();
  }
  session_.Ttc().SkipReceived();
  // Activation waits until the whole reply has been read: encryption has a lower id than integrity
  // but needs the shared key that integrity's reply supplies.
  for (int id = svcAuth; id <= kServiceCount; ++id) byId[id]->Activate();

  int32_t second = 0;
  uint16_t count = 0;
  if (!clientPublic_.empty()) {
    // For a 64-byte public value this adds 8 + 4 + 64 = 76 bytes. With the 13-byte header, the
    // second packet announces a length of 89 if nothing else is sent.
    second += int32_t(kServiceHeaderSize + kSubHeaderSize + clientPublic_.size());
    ++count;
  }
  const bool kerberos = auth_->Accepted() && auth_->AdapterName() == "KERBEROS5";
  if (kerberos) {
    second += int32_t(sizeof kKerberosPacket);
    ++count;
  } else if (auth_->Accepted() && auth_->AdapterName() == "NTS") {
    second += kNtsPacketSize;
    ++count;
  }
  if (second > 0) {
    WriteHeader(second + kHeaderSize, count);
    if (!clientPublic_.empty()) {
      // The integrity service's header (id, one sub-packet, error 0) and the
      // public value as a bytes sub-packet.
      uint8_t h[kServiceHeaderSize + kSubHeaderSize] = {};
      // The id is at offset 0 and the sub-packet count at 2, and the error at 4 stays 0. The
      // sub-packet's length follows at 8 and its type at 10.
      StoreBE16(h, svcIntegrity);
      StoreBE16(h + sizeof(uint16_t), kDhSubPackets);
      StoreBE16(h + kServiceHeaderSize, uint32_t(clientPublic_.size()));
      StoreBE16(h + kServiceHeaderSize + sizeof(uint16_t), spBytes);
      session_.Ttc().WriteBytes(h, sizeof h);
      session_.Ttc().WriteBytes(clientPublic_.data(), clientPublic_.size());
    }
    if (kerberos) session_.Ttc().WriteBytes(kKerberosPacket, sizeof kKerberosPacket);
    session_.SendDataPacket(0);
  }
  CheckRequiredServices();
  // Set only after the second packet has been sent, so Active() stays false throughout the
  // exchange. It turns true if at least one of the two protections is in force.
  active_ = cipher_ != nullptr || checksum_ != nullptr;
  // Tells the session the digest's size and whether a cipher is used, the two things that make a
  // sealed packet longer than its plain form.
  session_.SetPacketRoom(checksum_ ? checksum_->GetHashSize() : 0, cipher_ != nullptr);
}

void TNetAnoNegotiator::CheckRequiredServices() const {
  // A service this client requires must be in force, whatever the server
  // answered (or when it skipped the exchange).
  if ((DirectOptions().AnoEncryptionLevel == anoRequired && cipher_ == nullptr) ||
      (DirectOptions().AnoIntegrityLevel == anoRequired && checksum_ == nullptr))
    RaiseOraError(oraAnoIncompatible);
}

// Works in place and returns the new packet length. The buffer needs room beyond length for the
// digest, for any growth by the cipher and for the final flag byte. With a 20-byte digest and no
// cipher, a packet of 110 bytes has a body of 100, which grows to 120, and the result is 10 + 120
// + 1 = 131.
int32_t TNetAnoNegotiator::SealPacket(uint8_t* buffer, int32_t length) {
  int32_t n = length - kDataPayloadOffset;
  uint8_t* body = buffer + kDataPayloadOffset;
  if (checksum_) {
    const int32_t size = checksum_->GetHashSize();
    checksum_->Initialize();
    checksum_->TransformBlock(body, 0, uint32_t(n));
    // The digest covers the body followed by a key block of the digest's size, so it depends on
    // the shared key as well as on the data. The key block itself is not sent.
    TBytes key = keyStream_ ? keyStream_->SendKeyBlock(size_t(size)) : TBytes(size_t(size), 0);
    checksum_->TransformFinalBlock(key.data(), 0, uint32_t(size));
    std::memcpy(body + n, checksum_->Hash().data(), size_t(size));
    n += size;
  }
  // The cipher runs after the digest is appended and so covers it too. OpenPacket has to undo the
  // steps in the reverse order.
  if (cipher_) n = cipher_->SealData(body, n);
  int32_t result = n + kDataPayloadOffset;
  // The last byte is outside the encryption and tells whether a new key has been set by Rekey.
  // Without a cipher or checksum it is not added, and the packet keeps its length.
  if (cipher_ || checksum_) buffer[result++] = renegotiated_ ? 1 : 0;
  return result;
}

// Reverses SealPacket in place and returns the length of the plain packet, head included. In the
// example there, 131 bytes lose the flag byte and the 20-byte digest and 110 are returned.
int32_t TNetAnoNegotiator::OpenPacket(uint8_t* buffer, int32_t length) {
  if (cipher_ || checksum_) {
    // The length test comes first, as it keeps the look at the last byte inside the packet. The
    // flag must agree with this side's own state, otherwise the two ends would be using different
    // keys.
    if (length <= kDataPayloadOffset || buffer[length - 1] != (renegotiated_ ? 1 : 0)) RaiseOraError(oraEndOfFile);
    --length;
  }
  int32_t n = length - kDataPayloadOffset;
  uint8_t* body = buffer + kDataPayloadOffset;
  if (cipher_) {
    n = cipher_->OpenData(body, n);
    if (n < 0) RaiseOraError(oraEndOfFile);
  }
  if (checksum_) {
    const int32_t size = checksum_->GetHashSize();
    n -= size;
    // A body shorter than the digest is refused before n is used as an unsigned length.
    if (n < 0) RaiseOraError(oraChecksumMismatch);
    checksum_->Initialize();
    checksum_->TransformBlock(body, 0, uint32_t(n));
    TBytes key = keyStream_ ? keyStream_->ReceiveKeyBlock(size_t(size)) : TBytes(size_t(size), 0);
    checksum_->TransformFinalBlock(key.data(), 0, uint32_t(size));
    const TBytes& digest = checksum_->Hash();
    uint8_t diff = 0;
    // Collects the differences of all bytes before deciding, so the time taken does not tell where
    // the first mismatch is.
    for (int32_t i = 0; i < size; ++i) diff |= uint8_t(digest[size_t(i)] ^ body[n + i]);
    if (diff != 0) RaiseOraError(oraChecksumMismatch);
  }
  return n + kDataPayloadOffset;
}

// The hash needs no reset here, since it is initialized anew for each packet.
void TNetAnoNegotiator::ResetStreams() {
  if (cipher_) cipher_->ResetStreams();
  if (keyStream_) keyStream_->ResetStreams();
}

// Combines the new key with the shared key by XOR over their common length, so 0x5A with 0x0F
// becomes 0x55, and sets the result in the cipher and the key stream. An empty key, or no shared
// key, changes nothing. The mixed value stays in sharedKey_, which makes a second call build on
// the first.
void TNetAnoNegotiator::Rekey(const TBytes& key) {
  if (key.empty() || sharedKey_.empty()) return;
  for (size_t i = 0; i < key.size() && i < sharedKey_.size(); ++i) sharedKey_[i] ^= key[i];
  if (cipher_) {
    cipher_->SetKey(sharedKey_);
    // From here on SealPacket ends packets with 1 and OpenPacket expects 1, so both ends have to
    // change keys at the same point.
    renegotiated_ = true;
  }
  if (checksum_) {
    if (keyStream_) keyStream_->SetKey(sharedKey_);
    renegotiated_ = true;
  }
}

}  // namespace kw
