// The DES verifier's character table, the 3DES password cipher and the
// keys of a password change, checked against OpenSSL's DES, 3DES, AES, SHA-1
// and MD5.
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/sha.h>

#include "base/KwErrors.h"
#include "oracle/direct/OraNetCrypt.h"
#include "oracle/direct/OraNetErrors.h"
#include "oracle/direct/OraNetHandles.h"
#include "oracle/direct/OraNetLogon.h"
#include "oracle/direct/OraNetPassword.h"
#include "oracle/direct/OraNetServiceContext.h"

namespace kw::test {
namespace {

using Bytes = std::vector<uint8_t>;

// 3DES-CBC without padding; an 8-byte key is single DES (the key three times).
Bytes TripleDesCbc(Bytes key, const uint8_t* iv, const Bytes& data, bool encrypt) {
  if (key.size() == 8) {
    Bytes k = key;
    key.insert(key.end(), k.begin(), k.end());
    key.insert(key.end(), k.begin(), k.end());
  }
  key.resize(24);
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  EXPECT_EQ(EVP_CipherInit_ex(ctx, EVP_des_ede3_cbc(), nullptr, key.data(), iv, encrypt ? 1 : 0), 1);
  EVP_CIPHER_CTX_set_padding(ctx, 0);
  Bytes out(data.size() + 8);
  int n = 0, m = 0;
  EVP_CipherUpdate(ctx, out.data(), &n, data.data(), int(data.size()));
  EVP_CipherFinal_ex(ctx, out.data() + n, &m);
  EVP_CIPHER_CTX_free(ctx);
  out.resize(size_t(n + m));
  return out;
}

// The DES verifier of 16-bit codes, two DES-CBC passes from OpenSSL.
Bytes ReferenceVerifier(const std::vector<uint16_t>& codes) {
  Bytes buf;
  for (uint16_t c : codes) {
    buf.push_back(uint8_t(c >> 8));
    buf.push_back(uint8_t(c));
  }
  while (buf.size() % 8) buf.push_back(0);
  const uint8_t zero[8] = {};
  Bytes pass1 = TripleDesCbc({0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF}, zero, buf, true);
  Bytes pass2 = TripleDesCbc(Bytes(pass1.end() - 8, pass1.end()), zero, buf, true);
  return Bytes(pass2.end() - 8, pass2.end());
}

Bytes Sha1(const Bytes& data) {
  Bytes d(20);
  SHA1(data.data(), data.size(), d.data());
  return d;
}

// X(key, salt, n) with OpenSSL's SHA-1.
Bytes ReferenceExpand(const Bytes& key, const Bytes& salt, size_t n) {
  Bytes out, block;
  while (out.size() < n) {
    Bytes in = key;
    if (!block.empty()) {
      block[0] = 2;
      in.insert(in.end(), block.begin(), block.end());
    }
    in.insert(in.end(), salt.begin(), salt.end());
    block = Sha1(in);
    out.insert(out.end(), block.begin(), block.end());
  }
  out.resize(n);
  return out;
}

TEST(NetDesVerifier, CharacterTable) {
  EXPECT_EQ(DesVerifierTableSize(), 1150u);
  struct Case {
    uint16_t code, mapped;
  } cases[] = {{160, 155}, {161, 130}, {200, 318}, {201, 319}, {65533, 128}, {159, 63}, {127, 63}, {1328, 63},
               {2000, 63}, {65535, 63}};
  for (const Case& c : cases) EXPECT_EQ(DesVerifierCharCode(c.code), c.mapped) << c.code;
  size_t held = 0;
  for (uint32_t c = 0; c <= 0xFFFF; ++c) {
    uint16_t m = DesVerifierCharCode(uint16_t(c));
    if (m == 63) continue;
    ++held;
    EXPECT_GE(c, 160u);
    EXPECT_GE(m, 128);
    EXPECT_LE(m, 1999);
  }
  EXPECT_EQ(held, 1150u);
}

TEST(NetDesVerifier, NonAsciiTextsAgainstOpenSsl) {
  // é is upper-cased to É (201, mapped 319); ß has no single upper case
  // (223, mapped 341); ж becomes Ж (1046, mapped 1164); € is above 2000
  // and hashes as "?"; a character outside the table hashes as "?" too.
  const std::vector<uint16_t> codes{'S', 'C', 'O', 'T', 'T', 'P', 319, 341, 1164, 63, 63};
  const std::string password = "p\xC3\xA9\xC3\x9F\xD0\xB6\xE2\x82\xAC\xC2\x80";  // p é ß ж € U+0080
  EXPECT_EQ(HexText(DesVerifier("scott", password)), HexText(ReferenceVerifier(codes)));
  EXPECT_EQ(DesVerifier("SCOTT", "P\xC3\x89\xC3\x9F\xD0\x96\xE2\x82\xAC\xC2\x80"), DesVerifier("scott", password));
  // Plain ASCII keeps the known value.
  EXPECT_EQ(HexText(DesVerifier("scott", "tiger")), "F894844C34402B67");
  // Two different non-ASCII passwords no longer hash alike.
  EXPECT_NE(DesVerifier("scott", "\xC3\xA9"), DesVerifier("scott", "\xC3\xA8"));
}

TEST(NetDesVerifier, Sha1Expansion) {
  const Bytes key = NetRandomBytes(8), salt(kNet3DesFirstSalt, kNet3DesFirstSalt + 31);
  for (size_t n : {1u, 20u, 24u, 40u, 41u}) EXPECT_EQ(Sha1Expand(key, salt, n), ReferenceExpand(key, salt, n)) << n;
}

TEST(Net3DesPasswordCipher, PaddedLengths) {
  struct Case {
    size_t m;
    uint8_t l;
  } cases[] = {{0, 16}, {2, 16}, {3, 16}, {4, 16}, {10, 16}, {11, 16}, {12, 24}, {19, 24}, {20, 32}, {27, 32}};
  for (const Case& c : cases) EXPECT_EQ(TripleDesPaddedLength(c.m), c.l) << c.m;
}

// The server's half: a session key K2 sealed under X(V, first salt, 24).
struct Server3Des {
  Bytes k2 = NetRandomBytes(16);
  std::string KeyText(const std::string& user, const std::string& password) const {
    Bytes k1 = ReferenceExpand(DesVerifier(user, password), Bytes(kNet3DesFirstSalt, kNet3DesFirstSalt + 31), 24);
    return HexText(TripleDesCbc(k1, kNet3DesLogonIV, k2, true));
  }
  // Opens a password text and checks its padding; returns the text.
  Bytes Open(const std::string& sent) const {
    Bytes k3 = ReferenceExpand(k2, Bytes(kNet3DesSecondSalt, kNet3DesSecondSalt + 23), 40);
    Bytes buf = TripleDesCbc(Bytes(k3.begin(), k3.begin() + 24), kNet3DesLogonIV, HexBytes(sent), false);
    EXPECT_EQ(sent.size(), buf.size() * 2);
    const size_t l = buf.size();
    EXPECT_GE(l, 16u);
    for (size_t i = 0; i < 4; ++i) std::swap(buf[i], buf[l - 4 + i]);
    // The text ends where the parity mark is 1; every later mark is 0.
    size_t m = l;
    while (m > 0 && l - (m - 1) + 23 < k3.size() && (__builtin_popcount(unsigned(buf[m - 1] ^ k3[l - (m - 1) + 23])) & 1) == 0) --m;
    EXPECT_GT(m, 0u);
    --m;
    EXPECT_EQ(TripleDesPaddedLength(m), l);
    return Bytes(buf.begin(), buf.begin() + long(m));
  }
};

TEST(Net3DesPasswordCipher, ServerOpensWhatTheClientSealed) {
  for (const std::string text : {"", "abc", "tiger", "12345678901", "123456789012", "a longer pass phrase!"}) {
    SCOPED_TRACE(text);
    Server3Des server;
    const std::string key = server.KeyText("scott", "tiger");
    ASSERT_EQ(key.size(), 32u);
    std::string sent = TripleDesEncryptPassword(key, "scott", "tiger", Bytes(text.begin(), text.end()));
    EXPECT_EQ(sent.size(), size_t(TripleDesPaddedLength(text.size())) * 2);
    EXPECT_EQ(server.Open(sent), Bytes(text.begin(), text.end()));
    // Random padding: the same text seals differently each time.
    EXPECT_NE(TripleDesEncryptPassword(key, "scott", "tiger", Bytes(text.begin(), text.end())), sent);
  }
}

TEST(Net3DesPasswordCipher, KeyValueLogonChoosesItFor32Characters) {
  TNetEnvHandle env(0);
  TNetServiceContext ctx(&env);
  TNetAuthLogon logon(ctx);
  Server3Des server;
  logon.ServerKeyText = server.KeyText("Scott", "tiger");  // the client drops the quotes
  EXPECT_EQ(server.Open(logon.EncryptPassword("\"Scott\"", "tiger", "")), (Bytes{'t', 'i', 'g', 'e', 'r'}));
  // The new password of a change, with the same keys.
  EXPECT_EQ(server.Open(logon.EncryptPassword("\"Scott\"", "tiger", "lion")), (Bytes{'l', 'i', 'o', 'n'}));
  // A wrong password gives another key: the server does not get the text.
  Server3Des other;
  logon.ServerKeyText = other.KeyText("scott", "wrong");
  std::string sent = logon.EncryptPassword("scott", "tiger", "");
  Bytes k3 = ReferenceExpand(other.k2, Bytes(kNet3DesSecondSalt, kNet3DesSecondSalt + 23), 40);
  Bytes buf = TripleDesCbc(Bytes(k3.begin(), k3.begin() + 24), kNet3DesLogonIV, HexBytes(sent), false);
  for (size_t i = 0; i < 4 && buf.size() >= 8; ++i) std::swap(buf[i], buf[buf.size() - 4 + i]);
  EXPECT_EQ(std::string(buf.begin(), buf.end()).find("tiger"), std::string::npos);
}

TEST(Net3DesPasswordCipher, ServerKeyOfAnotherLengthIsNetError106) {
  for (size_t n : {31u, 33u, 16u}) {
    try {
      TripleDesEncryptPassword(std::string(n, 'A'), "scott", "tiger", Bytes{'x'});
      FAIL() << n;
    } catch (const ENetError& e) {
      EXPECT_EQ(e.ErrorCode(), 106);
    }
  }
  // Not hexadecimal: the decoded key is short.
  EXPECT_THROW(TripleDesEncryptPassword(std::string(32, 'Z'), "scott", "tiger", Bytes{'x'}), ENetError);
}

Bytes Aes128Cbc(const Bytes& key, const Bytes& data, bool encrypt) {
  const uint8_t iv[16] = {};
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  EXPECT_EQ(EVP_CipherInit_ex(ctx, EVP_aes_128_cbc(), nullptr, key.data(), iv, encrypt ? 1 : 0), 1);
  EVP_CIPHER_CTX_set_padding(ctx, 0);
  Bytes out(data.size() + 16);
  int n = 0, m = 0;
  EVP_CipherUpdate(ctx, out.data(), &n, data.data(), int(data.size()));
  EVP_CipherFinal_ex(ctx, out.data() + n, &m);
  EVP_CIPHER_CTX_free(ctx);
  out.resize(size_t(n + m));
  return out;
}

// Verifier type 2361 without a CSK salt: the combined key is the MD5 of the
// second halves of both session keys, xored; a password change seals the
// old and the new password under it, each behind its own random block.
TEST(NetAuthKeys, PasswordChangeSealsBothUnderTheCombinedKey) {
  Bytes key = DesVerifier("scott", "tiger");
  key.resize(16, 0);
  const Bytes serverKey = NetRandomBytes(32);
  TNetAuthKeys keys;
  keys.VerifierType = 2361;
  keys.ServerKeyText = HexText(Aes128Cbc(key, serverKey, true));
  keys.Derive("scott", "tiger");
  ASSERT_EQ(keys.ClientKey().size(), 32u);
  EXPECT_EQ(Aes128Cbc(key, HexBytes(keys.ClientKeyText()), false), keys.ClientKey());
  uint8_t d[16];
  for (int i = 0; i < 16; ++i) d[i] = serverKey[size_t(16 + i)] ^ keys.ClientKey()[size_t(16 + i)];
  Bytes md5(16);
  unsigned int md5Length = 0;
  ASSERT_EQ(EVP_Digest(d, 16, md5.data(), &md5Length, EVP_md5(), nullptr), 1);
  EXPECT_EQ(keys.CombinedKey(), md5);
  auto open = [&](const std::string& sent) {
    Bytes plain = Aes128Cbc(md5, HexBytes(sent), false);
    EXPECT_GE(plain.size(), 17u);
    uint8_t pad = plain.back();
    EXPECT_TRUE(pad >= 1 && pad <= 16);
    plain.resize(plain.size() - pad);
    return plain;
  };
  Bytes oldPlain = open(keys.EncryptPassword({'t', 'i', 'g', 'e', 'r'}, nullptr));
  Bytes newPlain = open(keys.EncryptPassword({'l', 'i', 'o', 'n'}, nullptr));
  EXPECT_EQ(Bytes(oldPlain.begin() + 16, oldPlain.end()), (Bytes{'t', 'i', 'g', 'e', 'r'}));
  EXPECT_EQ(Bytes(newPlain.begin() + 16, newPlain.end()), (Bytes{'l', 'i', 'o', 'n'}));
  EXPECT_NE(Bytes(oldPlain.begin(), oldPlain.begin() + 16), Bytes(newPlain.begin(), newPlain.begin() + 16));
}

}  // namespace
}  // namespace kw::test
