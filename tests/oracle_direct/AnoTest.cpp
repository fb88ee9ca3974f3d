// The ANO exchange and sealed packets, with the server's side computed
// here from OpenSSL digests and ciphers.
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include "MemoryPeer.h"
#include "crypto/KwBigInteger.h"
#include "oracle/direct/OraNetAno.h"
#include "oracle/direct/OraNetErrors.h"
#include "oracle/direct/OraNetOptions.h"

namespace kw::test {
namespace {

using Bytes = std::vector<uint8_t>;

// Writes big-endian and keeps only the low 16 bits of v, since each cast drops whatever lies above
// its byte.
void U16(Bytes& b, uint32_t v) {
  b.push_back(uint8_t(v >> 8));
  b.push_back(uint8_t(v));
}
// High half first, so 0xDEADBEEF goes out as DE AD BE EF.
void U32(Bytes& b, uint32_t v) {
  U16(b, v >> 16);
  U16(b, v & 0xFFFF);
}
// The length written ahead of the data covers the data alone, not the four bytes of length and
// type: a one-byte algorithm id becomes 00 01 00 02 and then the id.
void Sub(Bytes& b, uint16_t type, const Bytes& data) {
  U16(b, uint16_t(data.size()));
  U16(b, type);
  b.insert(b.end(), data.begin(), data.end());
}
void Version(Bytes& b) { Sub(b, 5, {0x0A, 0x20, 0, 0}); }
// Eight bytes that open a service. subs has to equal the number of Sub and Version calls that
// follow for it, because nothing here counts them.
void Service(Bytes& b, uint16_t id, uint16_t subs, uint32_t error = 0) {
  U16(b, id);
  U16(b, subs);
  U32(b, error);
}

// The defaults describe a server that picks id 0 for both encryption and integrity and sends no
// keys, so a test sets only the fields it is about. errorOn takes effect for services 4 and 2
// alone; Build writes error 0 for the other two.
struct Reply {
  std::vector<uint16_t> supervisorServices{4, 1};
  int encryption = 0;      // -1 leaves the service out
  int integrity = 0;       // -1 leaves the service out
  uint32_t errorOn = 0, errorNumber = 0;
  Bytes dhGenerator, dhPrime, dhPublic, dhIV;
  uint16_t privateBits = 0, primeBits = 0;

  Bytes Build() const {
    // The services are collected first because the header carries their total length and their
    // number, both known only at the end.
    Bytes s;
    int count = 0;
    Service(s, 4, 3, errorOn == 4 ? errorNumber : 0);
    Version(s);
    Sub(s, 6, {0, 31});
    // The supervisor's array repeats the magic, then holds a 3, a four-byte element count and two
    // bytes for each service id. The default {4, 1} gives a count of 2 and 00 04 00 01.
    Bytes arr;
    U32(arr, 0xDEADBEEF);
    U16(arr, 3);
    U32(arr, uint32_t(supervisorServices.size()));
    for (uint16_t v : supervisorServices) U16(arr, v);
    Sub(s, 1, arr);
    ++count;
    Service(s, 1, 2);
    Version(s);
    Sub(s, 6, {0xFB, 0xFF});
    ++count;
    if (encryption >= 0) {
      Service(s, 2, 2, errorOn == 2 ? errorNumber : 0);
      Version(s);
      Sub(s, 2, {uint8_t(encryption)});
      ++count;
    }
    if (integrity >= 0) {
      // A prime is what switches the key exchange on. The service then has eight parts: version,
      // algorithm, the two bit sizes, generator, prime, public value and IV. The private size goes
      // before the prime size, and both share type 3, so their order alone tells them apart.
      bool dh = !dhPrime.empty();
      Service(s, 3, dh ? 8 : 2);
      Version(s);
      Sub(s, 2, {uint8_t(integrity)});
      if (dh) {
        Bytes v;
        U16(v, privateBits);
        Sub(s, 3, v);
        v.clear();
        U16(v, primeBits);
        Sub(s, 3, v);
        Sub(s, 1, dhGenerator);
        Sub(s, 1, dhPrime);
        Sub(s, 1, dhPublic);
        Sub(s, 1, dhIV);
      }
      ++count;
    }
    Bytes h;
    U32(h, 0xDEADBEEF);
    // 13 is the size of this header itself: magic 4, length 2, version 4, service count 2 and one
    // closing zero byte.
    U16(h, uint16_t(13 + s.size()));
    U32(h, 0x0A200000);
    U16(h, uint16_t(count));
    h.push_back(0);
    h.insert(h.end(), s.begin(), s.end());
    return h;
  }
};

// DirectOptions() hands out a reference to shared settings, and some tests here change the levels.
// The copy taken before each test is put back after it, also when an ASSERT ended the test early,
// so the order of tests doesn't matter.
class AnoTest : public ::testing::Test {
 protected:
  void SetUp() override { saved_ = DirectOptions(); }
  void TearDown() override { DirectOptions() = saved_; }
  TDirectOptions saved_;
};

TEST_F(AnoTest, RequestIs152BytesWithEveryAlgorithmOffered) {
  MemorySession m;
  m.session.Negotiator().SetAcceptInfo(314, 0, 1, 1, 0);
  ASSERT_TRUE(m.session.Negotiator().IsNeeded());
  m.Queue(DataPacket(Reply().Build()));
  m.session.Negotiator().Negotiate();
  Bytes expect = {0xDE, 0xAD, 0xBE, 0xEF, 0x00, 0x98, 0x0A, 0x20, 0x00, 0x00, 0x00, 0x04, 0x00,
                  // supervisor
                  0x00, 0x04, 0x00, 0x03, 0, 0, 0, 0, 0x00, 0x04, 0x00, 0x05, 0x0A, 0x20, 0, 0, 0x00, 0x08, 0x00,
                  0x01, 0x00, 0x00, 0x10, 0x1C, 0x66, 0xEC, 0x28, 0xEA, 0x00, 0x12, 0x00, 0x01, 0xDE, 0xAD, 0xBE,
                  0xEF, 0x00, 0x03, 0, 0, 0, 4, 0, 4, 0, 1, 0, 2, 0, 3,
                  // authentication
                  0x00, 0x01, 0x00, 0x03, 0, 0, 0, 0, 0x00, 0x04, 0x00, 0x05, 0x0A, 0x20, 0, 0, 0x00, 0x02, 0x00,
                  0x03, 0xE0, 0xE1, 0x00, 0x02, 0x00, 0x06, 0xFC, 0xFF,
                  // encryption
                  0x00, 0x02, 0x00, 0x03, 0, 0, 0, 0, 0x00, 0x04, 0x00, 0x05, 0x0A, 0x20, 0, 0, 0x00, 0x0A, 0x00,
                  0x01, 0, 1, 8, 10, 6, 11, 12, 15, 16, 17, 0x00, 0x01, 0x00, 0x02, 0x01,
                  // integrity
                  0x00, 0x03, 0x00, 0x02, 0, 0, 0, 0, 0x00, 0x04, 0x00, 0x05, 0x0A, 0x20, 0, 0, 0x00, 0x06, 0x00,
                  0x01, 0, 1, 3, 4, 5, 6};
  // 0x98 in the header is 152: 13 for the header, 50 for the supervisor, 28 for authentication, 35
  // for encryption and 26 for integrity. This guards the hand-written table before it is compared
  // with the packet.
  ASSERT_EQ(expect.size(), 152u);
  auto packets = m.Packets();
  ASSERT_EQ(packets.size(), 1u);  // no Diffie-Hellman, no second packet
  // The first ten bytes belong to the packet around the negotiation and are skipped.
  EXPECT_EQ(Bytes(packets[0].begin() + 10, packets[0].end()), expect);
  EXPECT_FALSE(m.session.Negotiator().Active());
}

// Id 0 means no algorithm. Rejected offers nothing else, required leaves it out so that the server
// has to pick a real one, and requested puts it ahead of the real ones. The order within each list
// is checked too.
TEST_F(AnoTest, LevelsChooseTheOfferedLists) {
  struct Case {
    int32_t level;
    Bytes enc, integ;
  } cases[] = {{anoRejected, {0}, {0}},
               {anoRequired, {1, 8, 10, 6, 11, 12, 15, 16, 17}, {1, 3, 4, 5, 6}},
               {anoRequested, {0, 1, 8, 10, 6, 11, 12, 15, 16, 17}, {0, 1, 3, 4, 5, 6}}};
  for (const Case& c : cases) {
    DirectOptions().AnoEncryptionLevel = c.level;
    DirectOptions().AnoIntegrityLevel = c.level;
    // The session is created after the levels are set, and a new one is made for each case, so no
    // list is left over from the case before.
    MemorySession m;
    EXPECT_EQ(m.session.Negotiator().EncryptionService().Offered(), c.enc);
    EXPECT_EQ(m.session.Negotiator().IntegrityService().Offered(), c.integ);
  }
}

// Each reply differs from a good one in a single respect. The netError flag says which handler
// must have caught the error: 12650 on a service arrives as an EDBError with its ORA text, while
// another number such as 777 arrives as an ENetError carrying that number.
TEST_F(AnoTest, ReplyFaults) {
  struct Case {
    const char* name;
    Reply reply;
    int32_t code;
    bool netError;
  };
  Reply allFour;
  allFour.supervisorServices = {4, 1, 2, 3};
  Reply notOffered;
  notOffered.encryption = 2;  // id 2 is not offered
  Reply noEncryption;
  noEncryption.encryption = -1;
  Reply refused;
  refused.errorOn = 2;
  refused.errorNumber = 12650;
  Reply otherError;
  otherError.errorOn = 4;
  otherError.errorNumber = 777;
  Reply noDh;
  // Algorithm 5 is among those offered, so the choice itself is fine. dhPrime stays empty,
  // however, and Build therefore sends two parts instead of eight.
  noDh.integrity = 5;  // a checksum without Diffie-Hellman keys
  Case cases[] = {{"all four services", allFour, -6321, true},
                  {"not offered", notOffered, 12649, true},
                  {"service left out", noEncryption, 12649, true},
                  {"12650", refused, 12650, false},
                  {"other number", otherError, 777, true},
                  {"integrity without keys", noDh, 12649, true}};
  for (const Case& c : cases) {
    MemorySession m;
    m.session.Negotiator().SetAcceptInfo(314, 0, 1, 1, 0);
    m.Queue(DataPacket(c.reply.Build()));
    try {
      m.session.Negotiator().Negotiate();
      ADD_FAILURE() << c.name;
    } catch (const ENetError& e) {
      EXPECT_TRUE(c.netError) << c.name;
      EXPECT_EQ(e.ErrorCode(), c.code) << c.name;
    } catch (const EDBError& e) {
      EXPECT_FALSE(c.netError) << c.name;
      EXPECT_EQ(e.ErrorCode(), c.code) << c.name;
      EXPECT_STREQ(e.what(), "ORA-12650: No common encryption or data integrity algorithm\n");
    }
  }
  // A bad magic.
  MemorySession m;
  // The rest of the reply stays valid, so the changed first byte of the magic is the only cause of
  // error 2514.
  Bytes bad = Reply().Build();
  bad[0] = 0;
  m.Queue(DataPacket(bad));
  try {
    m.session.Negotiator().Negotiate();
    FAIL();
  } catch (const ENetError& e) {
    EXPECT_EQ(e.ErrorCode(), 2514);
  }
}

// Hashing a and then b in one context gives the digest of the two joined. Callers pass the payload
// first and the key block second, which is the order the packet checksum uses.
Bytes Sha256(const Bytes& a, const Bytes& b) {
  Bytes out(32);
  unsigned n = 0;
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  EVP_DigestInit_ex(ctx, EVP_sha256(), nullptr);
  EVP_DigestUpdate(ctx, a.data(), a.size());
  EVP_DigestUpdate(ctx, b.data(), b.size());
  EVP_DigestFinal_ex(ctx, out.data(), &n);
  EVP_MD_CTX_free(ctx);
  return out;
}

// Each call starts from a zero IV, so a packet can be opened without the ones before it. OpenSSL's
// own padding is off because the packets carry their own fill; data must therefore be a whole
// number of 16-byte blocks, and key must hold 32 bytes.
Bytes Aes256Cbc(const Bytes& key, const Bytes& data, bool enc) {
  Bytes iv(16, 0), out(data.size() + 16);
  int n = 0, m = 0;
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  EVP_CipherInit_ex(ctx, EVP_aes_256_cbc(), nullptr, key.data(), iv.data(), enc ? 1 : 0);
  EVP_CIPHER_CTX_set_padding(ctx, 0);
  EVP_CipherUpdate(ctx, out.data(), &n, data.data(), int(data.size()));
  EVP_CipherFinal_ex(ctx, out.data() + n, &m);
  EVP_CIPHER_CTX_free(ctx);
  out.resize(size_t(n + m));
  return out;
}

// AES-256 with SHA-256 after a Diffie-Hellman exchange; the server side
// is built from OpenSSL and a second key stream on the same shared key.
TEST_F(AnoTest, Aes256WithSha256SealsBothWaysAndRekeys) {
  TNetDiffieHellman group(Bytes(), Bytes(), 0, 0);  // a 300-bit prime
  const Bytes prime = group.Prime();
  Bytes generator(prime.size(), 0);
  generator.back() = 2;
  const TBigInteger p = TBigInteger::CreateFromBytes(prime);
  // A fixed secret lets the test play the server: the public value sent is 2^secret mod p, and the
  // same secret later turns the client's public value into the shared key.
  const TBigInteger serverSecret = TBigInteger::CreateFromBytes(Bytes{0x31, 0x41, 0x59, 0x26, 0x53, 0x58, 0x97});
  Reply r;
  r.encryption = 17;
  r.integrity = 5;
  r.privateBits = 80;
  r.primeBits = 300;
  r.dhGenerator = generator;
  r.dhPrime = prime;
  r.dhPublic = TBigInteger::CreateFromBytes(generator).ModPow(serverSecret, p).ToBytes(int32_t(prime.size()));
  r.dhIV = Bytes(16, 0x42);

  MemorySession m;
  TNetAnoNegotiator& ano = m.session.Negotiator();
  ano.SetAcceptInfo(314, 0, 1, 1, 0);
  m.Queue(DataPacket(r.Build()));
  ano.Negotiate();
  ASSERT_TRUE(ano.Active());
  auto packets = m.Packets();
  ASSERT_EQ(packets.size(), 2u);
  // Second NA packet: header, service 3 with the client's 64-byte value.
  const Bytes& second = packets[1];
  // 13 bytes of negotiation header, then 12 for one service header (8) and one part header (4),
  // then the value.
  ASSERT_EQ(second.size(), 10u + 13 + 12 + 64);
  Bytes clientPublic(second.end() - 64, second.end());
  EXPECT_EQ(clientPublic, ano.ClientPublicValue());
  // Both sides reach the same number because (g^c)^s equals (g^s)^c mod p. Comparing it with the
  // client's key proves the exchange without looking at the client's secret.
  Bytes shared = TBigInteger::CreateFromBytes(clientPublic).ModPow(serverSecret, p).ToBytes(int32_t(prime.size()));
  ASSERT_EQ(ano.SharedKey(), shared);
  // Room: SDU less 1, less 32, then the cipher's block rounding.
  EXPECT_EQ(m.session.Room(), ((8192 - 1 - 32 - 11) & ~0xF) + 10);

  // AES-256 takes the first 32 bytes of the shared key, while the two stream ciphers below are
  // given all of it. clientSend yields the blocks for packets the client sends, serverSend those
  // for packets it receives.
  Bytes key(shared.begin(), shared.begin() + 32);
  TNetAESCipher clientSend(16, r.dhIV, true), serverSend(16, r.dhIV, true);
  clientSend.SetKey(shared);
  serverSend.SetKey(shared);

  // The first round runs on the negotiated key. Its end re-keys both sides, and the second round
  // repeats the same traffic on the new key.
  for (int round = 0; round < 2; ++round) {
    // This is the last byte of every sealed packet: 0 before the re-key, 1 after it.
    const uint8_t mark = round == 0 ? 0 : 1;
    // Client to server.
    m.vio->written.clear();
    Bytes payload{3, 14, 0, 1, 2, 3};
    m.session.Ttc().WriteBytes(payload.data(), payload.size());
    m.session.SendDataPacket(0);
    Bytes sealed = m.Packets().at(0);
    // The 10-byte packet start, 48 encrypted bytes, the fill byte and the mark make 60. The fill
    // byte holds the fill plus one, here 10 + 1 = 11. It and the mark lie outside the encrypted
    // part, which is why only bytes 10 to 57 are decrypted below.
    ASSERT_EQ(sealed.size(), 10u + 48 + 1 + 1);  // 6 + 32 digest, filled to 48
    EXPECT_EQ(sealed.back(), mark);
    EXPECT_EQ(sealed[sealed.size() - 2], 10 + 1);
    Bytes plain = Aes256Cbc(key, Bytes(sealed.begin() + 10, sealed.begin() + 58), false);
    EXPECT_EQ(Bytes(plain.begin(), plain.begin() + 6), payload);
    EXPECT_EQ(Bytes(plain.begin() + 6, plain.begin() + 38), Sha256(payload, clientSend.SendKeyBlock(32)));
    // Server to client.
    Bytes reply{8, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    Bytes body = reply;
    Bytes digest = Sha256(reply, serverSend.ReceiveKeyBlock(32));
    body.insert(body.end(), digest.begin(), digest.end());
    // 11 bytes of reply and 32 of digest make 43, so 5 zeros fill up to 48 and the fill byte sent
    // is 6. An exact multiple of 16 gets no fill at all.
    size_t fill = body.size() % 16 ? 16 - body.size() % 16 : 0;
    body.insert(body.end(), fill, 0);
    Bytes enc = Aes256Cbc(key, body, true);
    enc.push_back(uint8_t(fill + 1));
    enc.push_back(mark);
    m.Queue(DataPacket(enc));
    Bytes got(reply.size());
    m.session.Ttc().ReadBytes(got.data(), got.size());
    EXPECT_EQ(got, reply);
    if (round == 0) {
      Bytes logonKey(32, 0x5C);
      ano.Rekey(logonKey);
      // Re-keying XORs the logon key into the first 32 bytes of the shared key and leaves the rest
      // as it was. The test's AES key and both streams must then be set again, or the second round
      // would be checked against the old key.
      for (size_t i = 0; i < 32; ++i) shared[i] ^= 0x5C;
      EXPECT_EQ(ano.SharedKey(), shared);
      key.assign(shared.begin(), shared.begin() + 32);
      clientSend.SetKey(shared);
      serverSend.SetKey(shared);
      EXPECT_TRUE(ano.Renegotiated());
    }
  }

  // A packet whose mark is 0 after the re-key, and one changed byte.
  {
    Bytes reply{1, 2, 3};
    Bytes body = reply;
    Bytes digest = Sha256(reply, serverSend.ReceiveKeyBlock(32));
    body.insert(body.end(), digest.begin(), digest.end());
    body.insert(body.end(), 16 - body.size() % 16, 0);
    Bytes enc = Aes256Cbc(key, body, true);
    // 35 % 16 is 3, so the fill is 13 and this byte is 14. Digest, encryption and fill all match
    // the current key, which leaves the mark as the one thing wrong.
    enc.push_back(uint8_t(16 - 35 % 16 + 1));
    enc.push_back(0);
    m.Queue(DataPacket(enc));
    try {
      m.session.Ttc().ReadUB1();
      FAIL();
    } catch (const EDBError& e) {
      EXPECT_EQ(e.ErrorCode(), 3113);
    }
  }
}

TEST_F(AnoTest, ChangedByteFailsTheChecksum) {
  // With encryption rejected, the server has to answer with id 0, and the packets carry a checksum
  // only.
  DirectOptions().AnoEncryptionLevel = anoRejected;
  TNetDiffieHellman group(Bytes(), Bytes(), 0, 0);
  const Bytes prime = group.Prime();
  Bytes generator(prime.size(), 0);
  generator.back() = 2;
  const TBigInteger p = TBigInteger::CreateFromBytes(prime);
  const TBigInteger secret = TBigInteger::CreateFromInt64(987654321);
  Reply r;
  r.encryption = 0;
  r.integrity = 5;
  r.privateBits = 80;
  r.primeBits = 300;
  r.dhGenerator = generator;
  r.dhPrime = prime;
  r.dhPublic = TBigInteger::CreateFromBytes(generator).ModPow(secret, p).ToBytes(int32_t(prime.size()));
  r.dhIV = Bytes(16, 7);
  MemorySession m;
  m.session.Negotiator().SetAcceptInfo(314, 0, 1, 1, 0);
  m.Queue(DataPacket(r.Build()));
  m.session.Negotiator().Negotiate();
  ASSERT_TRUE(m.session.Negotiator().Active());
  ASSERT_EQ(m.session.Negotiator().Cipher(), nullptr);
  Bytes shared = m.session.Negotiator().SharedKey();
  // The checksum's key blocks come from an AES stream even though Cipher() is null and nothing is
  // encrypted.
  TNetAESCipher serverSend(16, r.dhIV, true);
  serverSend.SetKey(shared);
  Bytes reply{9, 9, 9};
  Bytes body = reply;
  Bytes digest = Sha256(reply, serverSend.ReceiveKeyBlock(32));
  body.insert(body.end(), digest.begin(), digest.end());
  // The digest was taken before this change, so 9 becoming 8 no longer matches it. ReadUB1 asks
  // only for the first byte, which is intact, and still fails: the whole packet is checked before
  // any of it is handed out.
  body[1] ^= 1;
  // Without a cipher there is no fill byte, only the mark.
  body.push_back(0);
  m.Queue(DataPacket(body));
  try {
    m.session.Ttc().ReadUB1();
    FAIL();
  } catch (const EDBError& e) {
    EXPECT_EQ(e.ErrorCode(), 12656);
    EXPECT_STREQ(e.what(), "ORA-12656: Cryptographic checksum mismatch\n");
  }
}

// 1 raised to any client secret is 1, so the shared key would be the same whatever the client
// chose. The negotiator has to throw and stay inactive.
TEST_F(AnoTest, ServerPublicValueOfOneIsRefused) {
  TNetDiffieHellman group(Bytes(), Bytes(), 0, 0);
  Reply r;
  r.integrity = 5;
  r.privateBits = 80;
  r.primeBits = 300;
  r.dhPrime = group.Prime();
  r.dhGenerator = Bytes(r.dhPrime.size(), 0);
  r.dhGenerator.back() = 2;
  r.dhPublic = Bytes(r.dhPrime.size(), 0);
  r.dhPublic.back() = 1;
  r.dhIV = Bytes(16, 1);
  MemorySession m;
  m.session.Negotiator().SetAcceptInfo(314, 0, 1, 1, 0);
  m.Queue(DataPacket(r.Build()));
  EXPECT_THROW(m.session.Negotiator().Negotiate(), Exception);
  EXPECT_FALSE(m.session.Negotiator().Active());
}

}  // namespace
}  // namespace kw::test
