// PBKDF2, Diffie-Hellman and the native-encryption cipher wrappers, checked
// against OpenSSL and Python.
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <unistd.h>

#include <cstdio>
#include <string>

#include "base/KwErrors.h"
#include "oracle/direct/OraNetCrypt.h"

namespace kw::test {
namespace {

using Bytes = std::vector<uint8_t>;

// Checks key derivation, random bytes, key agreement and packet ciphers against answers computed
// elsewhere: OpenSSL for PBKDF2 and CBC, a Python interpreter for big-integer arithmetic, and a
// small RC4 written in place. The packet tests work in place on a buffer longer than the payload,
// because sealing appends a trailing byte, with fill before it where blocks need it, and opening
// returns the payload length or -1. Where two cipher objects stand for the two ends, both get the
// same key and must handle the packets in the same order, since the triple DES chain runs on from
// packet to packet.
Bytes OpenSslPbkdf2(const Bytes& password, const Bytes& salt, int iterations, size_t n) {
  Bytes out(n);
  PKCS5_PBKDF2_HMAC(reinterpret_cast<const char*>(password.data()), int(password.size()), salt.data(),
                    int(salt.size()), iterations, EVP_sha512(), int(n), out.data());
  return out;
}

Bytes B(const std::string& s) { return Bytes(s.begin(), s.end()); }

TEST(NetPbkdf2, MatchesOpenSsl) {
  struct Case {
    std::string password, salt;
    int iterations;
    size_t n;
  } cases[] = {{"password", "salt", 1, 64}, {"password", "salt", 2, 64}, {"tiger", "AUTH_PBKDF2_SPEEDY_KEY", 4096, 64},
               {"p", "", 3, 100}, {"longer password text", "0123456789abcdef", 10, 130},
               // A key longer than SHA-512's block is hashed first; one of
               // exactly a block is not; an empty key is all padding.
               {std::string(200, 'k'), "salt", 7, 64}, {std::string(129, 'k'), "s", 4, 64},
               {std::string(128, 'k'), "s", 4, 64}, {"", "salt", 5, 64}};
  for (const Case& c : cases) {
    TNetPBKDF2 k(B(c.password), B(c.salt), c.iterations);
    EXPECT_EQ(k.GetBytes(c.n), OpenSslPbkdf2(B(c.password), B(c.salt), c.iterations, c.n)) << c.password.size();
  }
}

// The requests of 16, 0, 48 and 100 bytes must continue one stream: the first three end exactly at
// byte 64, a block edge, and the last runs on to byte 164 inside the third block. The length asked
// of OpenSSL does not alter the leading bytes, so a prefix of its 200 can be compared.
TEST(NetPbkdf2, StreamingMatchesOneRequest) {
  Bytes whole = OpenSslPbkdf2(B("pw"), B("salt"), 5, 200);
  TNetPBKDF2 k(B("pw"), B("salt"), 5);
  Bytes a = k.GetBytes(16);
  Bytes b = k.GetBytes(0);
  Bytes c = k.GetBytes(48);
  Bytes d = k.GetBytes(100);
  Bytes joined = a;
  joined.insert(joined.end(), c.begin(), c.end());
  joined.insert(joined.end(), d.begin(), d.end());
  EXPECT_TRUE(b.empty());
  EXPECT_EQ(joined, Bytes(whole.begin(), whole.begin() + 164));
}

TEST(NetPbkdf2, NonPositiveCountsGiveTheFirstBlock) {
  Bytes u1 = OpenSslPbkdf2(B("pw"), B("s"), 1, 64);
  // A new object for each count, since GetBytes moves on through the stream; 0 and -5 must act as
  // 1.
  for (int c : {0, 1, -5}) EXPECT_EQ(TNetPBKDF2(B("pw"), B("s"), c).GetBytes(64), u1) << c;
}

TEST(NetRandom, SystemSourceGivesDistinctBytes) {
  EXPECT_TRUE(NetRandomBytes(0).empty());
  Bytes a = NetRandomBytes(32), b = NetRandomBytes(32);
  EXPECT_EQ(a.size(), 32u);
  EXPECT_NE(a, b);
}

// Two digits per byte, leading zeros kept, so that 38 bytes compare equal to Python's %076x text.
std::string Hex(const Bytes& b) {
  static const char* d = "0123456789abcdef";
  std::string s;
  for (uint8_t x : b) {
    s += d[x >> 4];
    s += d[x & 15];
  }
  return s;
}

// Runs the code as a script in a temporary file and returns what it prints, less the trailing line
// ends. If the file cannot be made the result is empty; error output is not captured, so a failing
// script shows up as a mismatch in the caller.
std::string Python(const std::string& code) {
  char path[] = "/tmp/netcrypt_XXXXXX";
  int fd = mkstemp(path);
  if (fd < 0) return std::string();
  FILE* w = fdopen(fd, "w");
  fputs(code.c_str(), w);
  fclose(w);
  std::string cmd = std::string("python3 ") + path;
  FILE* f = popen(cmd.c_str(), "r");
  std::string out;
  char buf[512];
  while (f && fgets(buf, sizeof buf, f)) out += buf;
  if (f) pclose(f);
  unlink(path);
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
  return out;
}

TEST(NetDiffieHellman, AgreesWithPythonOnBothSides) {
  // The server's side computed with Python's integers.
  TNetDiffieHellman dh(Bytes(), Bytes(), 0, 0);  // built-in group A
  ASSERT_EQ(dh.Prime().size(), 38u);
  EXPECT_EQ(dh.PrivateBits(), 80);
  // The built-in primes are safe primes.
  std::string p = Hex(dh.Prime());
  // Miller-Rabin with 13 fixed bases: n passes a base when a^d is 1 or n - 1, or when repeated
  // squaring reaches n - 1; the else of the inner for runs only if no squaring did.
  const std::string millerRabin =
      "def mr(n):\n"
      "  for a in [2,3,5,7,11,13,17,19,23,29,31,37,41]:\n"
      "    d, s = n - 1, 0\n"
      "    while d % 2 == 0:\n"
      "      d //= 2; s += 1\n"
      "    x = pow(a, d, n)\n"
      "    if x in (1, n - 1): continue\n"
      "    for _ in range(s - 1):\n"
      "      x = x * x % n\n"
      "      if x == n - 1: break\n"
      "    else:\n"
      "      return False\n"
      "  return True\n";
  EXPECT_EQ(Python(millerRabin + "p = int('" + p + "', 16)\nprint(mr(p) and mr((p - 1) // 2))\n"), "True");
  Bytes clientPublic = dh.GetPublicValue();
  ASSERT_EQ(clientPublic.size(), 64u);
  EXPECT_EQ(clientPublic[0], 0);  // a 38-byte value at width 64
  const std::string serverPrivate = "1234567890abcdef1234";
  // The server's half is 2^b mod p, printed at 76 digits so that the loop below gets whole byte
  // pairs even when the value starts with zeros.
  std::string serverPublic = Python("p=int('" + p + "',16); print('%076x' % pow(2, int('" + serverPrivate + "',16), p))");
  Bytes y;
  for (size_t i = 0; i + 1 < serverPublic.size(); i += 2) y.push_back(uint8_t(std::stoi(serverPublic.substr(i, 2), nullptr, 16)));
  Bytes shared = dh.GetSharedKey(y);
  EXPECT_EQ(shared.size(), 38u);
  // The client's public value raised to the server's exponent must equal what dh made of the
  // server's public value and its own exponent, which the test never sees.
  std::string expect = Python("p=int('" + p + "',16); print('%076x' % pow(int('" + Hex(clientPublic) + "',16), int('" +
                              serverPrivate + "',16), p))");
  EXPECT_EQ(Hex(shared), expect);
}

TEST(NetDiffieHellman, ServerValueOutsideTheGroupIsRefused) {
  Bytes prime(64, 0xFF);
  prime[63] = 0xC5;  // any odd modulus: the check is on the range
  Bytes g(64, 0);
  g[63] = 2;
  TNetDiffieHellman dh(g, prime, 512, 512);
  dh.GetPublicValue();
  // The refused values sit on both edges of the range: 0 and 1 below it, p - 1, p and 2^512 - 1
  // above it. The 2 tried afterwards is the smallest value taken.
  Bytes zero(64, 0), one(64, 0), pMinus1 = prime, p = prime, big(64, 0xFF);
  one[63] = 1;
  pMinus1[63] = 0xC4;
  for (const Bytes& y : {zero, one, pMinus1, p, big}) EXPECT_THROW(dh.GetSharedKey(y), Exception);
  Bytes two(64, 0);
  two[63] = 2;
  EXPECT_EQ(dh.GetSharedKey(two).size(), 64u);
}

TEST(NetDiffieHellman, PrivateBitsThatAreNoMultipleOfEight) {
  Bytes prime(64, 0xFF), g(64, 0);
  g[63] = 2;
  TNetDiffieHellman dh(g, prime, 81, 512);
  // 2^x mod p with x < 2^81 stays below 2^(2^81)... just check the width.
  EXPECT_EQ(dh.GetPublicValue().size(), 64u);
}

Bytes OpenSslCbc(const EVP_CIPHER* type, const Bytes& key, const Bytes& iv, const Bytes& data, bool enc) {
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  EVP_CipherInit_ex(ctx, type, nullptr, key.data(), iv.data(), enc ? 1 : 0);
  // Set after the init call, as OpenSSL expects. Without padding the data must be whole blocks,
  // and callers add any fill themselves.
  EVP_CIPHER_CTX_set_padding(ctx, 0);
  Bytes out(data.size() + 32);
  int n = 0, m = 0;
  EVP_CipherUpdate(ctx, out.data(), &n, data.data(), int(data.size()));
  EVP_CipherFinal_ex(ctx, out.data() + n, &m);
  EVP_CIPHER_CTX_free(ctx);
  out.resize(size_t(n + m));
  return out;
}

// A repeatable pattern, wrapping at 256: seed 1 gives 1, 14, 27. As 13 is odd, no byte value
// recurs within 256 bytes.
Bytes Seq(size_t n, uint8_t seed = 1) {
  Bytes b(n);
  for (size_t i = 0; i < n; ++i) b[i] = uint8_t(seed + i * 13);
  return b;
}

TEST(NetCiphers, AesLogonModesMatchOpenSsl) {
  Bytes key = Seq(32, 7), zero(16, 0);
  TNetAESCipher aes(-1, Bytes(), false);
  aes.SetKey(key);
  Bytes data = Seq(20);
  Bytes padded = data;
  padded.insert(padded.end(), 12, 12);
  EXPECT_EQ(aes.EncryptPadded(data), OpenSslCbc(EVP_aes_256_cbc(), key, zero, padded, true));
  Bytes raw = Seq(48);
  Bytes enc = OpenSslCbc(EVP_aes_256_cbc(), key, zero, raw, true);
  EXPECT_EQ(aes.EncryptRaw(raw), enc);
  EXPECT_EQ(aes.DecryptRaw(enc), raw);
  int32_t code = -1;
  EXPECT_EQ(aes.DecryptPadded(aes.EncryptPadded(data), code), data);
  EXPECT_EQ(code, 0);
  // Not a multiple of 16: the code and zeros, nothing decrypted.
  EXPECT_EQ(aes.DecryptPadded(Seq(20), code), Bytes(20, 0));
  EXPECT_EQ(code, 4);
  // A last byte above 16 gives nothing.
  Bytes block = Seq(31);
  block.push_back(0x20);
  EXPECT_TRUE(aes.DecryptPadded(OpenSslCbc(EVP_aes_256_cbc(), key, zero, block, true), code).empty());
}

TEST(NetCiphers, DesAndTripleDesMatchOpenSsl) {
  Bytes key8 = Seq(8, 3), zero(8, 0), data = Seq(24);
  TNetDESCipher des;
  des.SetKey(key8);
  Bytes enc = des.Encrypt(data);
  // Single DES is triple DES with three equal keys.
  Bytes k3 = key8;
  k3.insert(k3.end(), key8.begin(), key8.end());
  k3.insert(k3.end(), key8.begin(), key8.end());
  EXPECT_EQ(enc, OpenSslCbc(EVP_des_ede3_cbc(), k3, zero, data, true));
  // The key is set again so that EncryptTail starts from the same state as Encrypt did; it returns
  // just the last 8-byte block.
  des.SetKey(key8);
  EXPECT_EQ(des.EncryptTail(data), Bytes(enc.end() - 8, enc.end()));
  Bytes key24 = Seq(24, 9);
  Bytes iv(TNet3DESCipher::kFixedIV, TNet3DESCipher::kFixedIV + 8);
  TNet3DESCipher tdes(24);
  tdes.SetKey(key24);
  EXPECT_EQ(tdes.Encrypt(data), OpenSslCbc(EVP_des_ede3_cbc(), key24, iv, data, true));
}

TEST(NetCiphers, TripleDesPacketChainRunsBothWays) {
  Bytes key = Seq(24, 5);
  TNet3DESCipher client(24), server(24);
  client.SetKey(key);
  server.SetKey(key);
  // A payload of 8 bytes gets no fill here (digest handled by the caller).
  for (size_t n : {size_t(8), size_t(13), size_t(1), size_t(40)}) {
    Bytes body = Seq(n);
    body.resize(n + 9);
    int32_t sealed = client.SealData(body.data(), int32_t(n));
    EXPECT_EQ(sealed % 8, 1);
    // The count byte is the fill plus one: 13 bytes take 3 of fill, so sealed is 17 and the byte
    // is 4; 8 bytes take none, giving 9 and 1. The largest, for 1 byte, is 8.
    EXPECT_EQ(body[size_t(sealed - 1)], uint8_t(sealed - 1 - int32_t(n) + 1));
    int32_t opened = server.OpenData(body.data(), sealed);
    ASSERT_EQ(opened, int32_t(n));
    EXPECT_EQ(Bytes(body.begin(), body.begin() + long(n)), Seq(n));
  }
  // A pad count above 8 is refused.
  Bytes bad(17, 0);
  bad[16] = 9;
  EXPECT_EQ(server.OpenData(bad.data(), 17), -1);
  // After a restart both chains begin again from the fixed IV.
  client.ResetChain();
  server.ResetChain();
  Bytes body = Seq(16);
  body.resize(32);
  int32_t sealed = client.SealData(body.data(), 16);
  EXPECT_EQ(server.OpenData(body.data(), sealed), 16);
  EXPECT_EQ(Bytes(body.begin(), body.begin() + 16), Seq(16));
}

TEST(NetCiphers, AesPacketsStartFromAZeroIV) {
  Bytes key = Seq(32, 11);
  // The 16 bytes given here do not start the chain: the text sealed below matches CBC from an
  // all-zero IV.
  TNetAESCipher a(32, Seq(16), false), b(32, Seq(16), false);
  a.SetKey(key);
  b.SetKey(key);
  Bytes body = Seq(32);
  body.resize(64);
  int32_t sealed = a.SealData(body.data(), 32);
  EXPECT_EQ(sealed, 33);  // no fill, count byte 1
  EXPECT_EQ(body[32], 1);
  Bytes zero(16, 0);
  EXPECT_EQ(Bytes(body.begin(), body.begin() + 32), OpenSslCbc(EVP_aes_256_cbc(), key, zero, Seq(32), true));
  EXPECT_EQ(b.OpenData(body.data(), sealed), 32);
  EXPECT_EQ(Bytes(body.begin(), body.begin() + 32), Seq(32));
}

// A plain RC4 written here as the reference of the wrapper's derivation.
struct RefRc4 {
  uint8_t s[256];
  uint8_t i = 0, j = 0;
  explicit RefRc4(const Bytes& k) {
    for (int n = 0; n < 256; ++n) s[n] = uint8_t(n);
    uint8_t jj = 0;
    for (int n = 0; n < 256; ++n) {
      jj = uint8_t(jj + s[n] + k[size_t(n) % k.size()]);
      std::swap(s[n], s[jj]);
    }
  }
  // i, j and s carry over between calls, so successive calls continue one key stream; XOR makes
  // the same call encrypt and decrypt.
  void Apply(Bytes& d) {
    for (uint8_t& x : d) {
      i = uint8_t(i + 1);
      j = uint8_t(j + s[i]);
      std::swap(s[i], s[j]);
      x ^= s[uint8_t(s[i] + s[j])];
    }
  }
};

TEST(NetCiphers, Rc4StreamsFollowTheDerivation) {
  Bytes shared = Seq(64, 21), iv = Seq(16, 99);
  for (int keySize : {5, 7, 16, 32}) {
    TNetRC4Cipher c(keySize, iv, false);
    c.SetKey(shared);
    // The derivation key is the tail of the shared secret, the byte 0x7B and the IV, in that
    // order.
    Bytes dk(shared.end() - keySize, shared.end());
    dk.push_back(0x7B);
    dk.insert(dk.end(), iv.begin(), iv.end());
    RefRc4 derive(dk);
    Bytes b(size_t(keySize), 0);
    // Positions from 15 on hold 0x20: sizes 5 and 7 stay all zeros, 16 has one such byte and 32
    // has 17.
    for (int n = 15; n < keySize; ++n) b[size_t(n)] = 0x20;
    derive.Apply(b);
    RefRc4 send(b);
    Bytes rb = b;
    // The receiving key differs from the sending key only in its last byte, which keeps the two
    // streams apart.
    rb.back() ^= 0xAA;
    RefRc4 recv(rb);
    Bytes payload = Seq(100), body = payload;
    body.resize(101);
    EXPECT_EQ(c.SealData(body.data(), 100), 101);
    EXPECT_EQ(body[100], 0);
    Bytes expect = payload;
    send.Apply(expect);
    EXPECT_EQ(Bytes(body.begin(), body.begin() + 100), expect) << keySize;
    // What the server sends is opened with the receiving stream.
    Bytes incoming = payload;
    recv.Apply(incoming);
    incoming.push_back(0);
    EXPECT_EQ(c.OpenData(incoming.data(), 101), 100);
    EXPECT_EQ(Bytes(incoming.begin(), incoming.begin() + 100), payload);
    incoming[100] = 1;
    EXPECT_EQ(c.OpenData(incoming.data(), 101), -1);
  }
}

}  // namespace
}  // namespace kw::test
