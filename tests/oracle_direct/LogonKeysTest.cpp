// Password verifiers, session keys and the server's proof.
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include "base/KwErrors.h"
#include "crypto/KwHash.h"
#include "oracle/direct/OraNetCrypt.h"
#include "MemoryPeer.h"
#include "oracle/direct/OraNetErrors.h"
#include "oracle/direct/OraNetLogon.h"
#include "oracle/direct/OraNetServiceContext.h"
#include "oracle/direct/OraNetPassword.h"

namespace kw::test {
namespace {

using Bytes = std::vector<uint8_t>;

// Plain AES-CBC with a zero IV, the key length choosing the cipher: 16 bytes AES-128, 24 AES-192,
// otherwise AES-256. The data must be a multiple of 16 bytes, because padding is off.
Bytes AesCbc(const Bytes& key, const Bytes& data, bool enc) {
  const EVP_CIPHER* type = key.size() == 16 ? EVP_aes_128_cbc() : key.size() == 24 ? EVP_aes_192_cbc() : EVP_aes_256_cbc();
  Bytes iv(16, 0), out(data.size() + 16);
  int n = 0, m = 0;
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  EVP_CipherInit_ex(ctx, type, nullptr, key.data(), iv.data(), enc ? 1 : 0);
  // Without padding 48 bytes in give 48 bytes out, and a decrypted text keeps its padding bytes
  // for the tests to inspect.
  EVP_CIPHER_CTX_set_padding(ctx, 0);
  EVP_CipherUpdate(ctx, out.data(), &n, data.data(), int(data.size()));
  EVP_CipherFinal_ex(ctx, out.data() + n, &m);
  EVP_CIPHER_CTX_free(ctx);
  out.resize(size_t(n + m));
  return out;
}

Bytes Sha1(const Bytes& a) {
  THash_SHA1 h;
  return h.ComputeHash(a);
}

Bytes B(const std::string& s) { return Bytes(s.begin(), s.end()); }

TEST(NetPassword, HexAndQuotes) {
  EXPECT_EQ(HexText({0x01, 0xAB, 0xFF}), "01ABFF");
  EXPECT_EQ(HexBytes("01abFF"), (Bytes{0x01, 0xAB, 0xFF}));
  EXPECT_EQ(StripQuotes("\"Scott\""), "Scott");
  // A lone quote is not a pair, so it stays.
  EXPECT_EQ(StripQuotes("\""), "\"");
  EXPECT_EQ(StripQuotes("plain"), "plain");
}

TEST(NetPassword, DesVerifierIsTheKnownOracleHash) {
  // The published DES hash of SCOTT/TIGER.
  EXPECT_EQ(HexText(DesVerifier("scott", "tiger")), "F894844C34402B67");
  // User and password are case-insensitive in this verifier.
  EXPECT_EQ(DesVerifier("SCOTT", "TIGER"), DesVerifier("scott", "tiger"));
}

// The result is hex of the password filled up to 8-byte blocks, then one digit for the number of
// filler bytes. "pw" needs 6, giving 16 hex digits and '6'; eight characters need none and end in
// '0'.
TEST(NetPassword, LegacyDesPasswordLengths) {
  const std::string key(16, 'A');
  std::string two = DesEncryptPassword(key, "scott", "tiger", B("pw"));
  EXPECT_EQ(two.size(), 17u);
  EXPECT_EQ(two.back(), '6');
  std::string eight = DesEncryptPassword(key, "scott", "tiger", B("12345678"));
  EXPECT_EQ(eight.size(), 17u);
  EXPECT_EQ(eight.back(), '0');
  try {
    // One hex digit short of the 16 used above, so the key is refused before a result is returned.
    DesEncryptPassword(std::string(15, 'A'), "scott", "tiger", B("pw"));
    FAIL();
  } catch (const ENetError& e) {
    EXPECT_EQ(e.ErrorCode(), 106);
  }
}

// The server side of a 6949 logon, built here with OpenSSL.
struct Server6949 {
  Bytes salt = HexBytes("1B8E3C7F2A4D5E6F7081");
  Bytes serverKey;  // 48 bytes
  Bytes verifierKey;
  // The verifier key is SHA-1 of password and salt, 20 bytes, extended with four zeros to 24 so
  // that AesCbc picks AES-192.
  Server6949(const std::string& password) {
    Bytes in = B(password);
    in.insert(in.end(), salt.begin(), salt.end());
    verifierKey = Sha1(in);
    verifierKey.resize(24, 0);
    serverKey = NetRandomBytes(48);
  }
  // What the server sends as AUTH_SESSKEY: 48 bytes encrypted without padding, hence 96 hex
  // digits.
  std::string KeyText() const { return HexText(AesCbc(verifierKey, serverKey, true)); }
};

// A logon's phase 2 against a server of the SHA-1 verifier that knows the
// key (or only pretends to): its reply, with or without a proof.
TEST(NetPassword, ServersOfStrongVerifiersMustSendTheirProof) {
  auto ub4 = [](Bytes& b, uint32_t v) {
    int n = 0;
    for (uint32_t x = v; x != 0; x >>= 8) ++n;
    b.push_back(uint8_t(n));
    for (int i = n - 1; i >= 0; --i) b.push_back(uint8_t(v >> (8 * i)));
  };
  auto text = [&](Bytes& b, const std::string& t) {
    ub4(b, uint32_t(t.size()));
    if (t.empty()) return;
    b.push_back(uint8_t(t.size()));
    b.insert(b.end(), t.begin(), t.end());
  };
  for (int proof : {0, 1, 2}) {  // none, a right one, a wrong one
    SCOPED_TRACE(proof);
    Server6949 server("tiger");
    TNetEnvHandle env(0);
    TNetErrorHandle error(&env);
    TNetServiceContext ctx(&env);
    MemoryVio* vio = nullptr;
    TNetSession& s = ctx.GetSession();
    s.AttachTransport(std::make_unique<MemoryTransport>(vio));
    s.Ttc().SetIntegerRep(0, 1, 1, 1);
    s.Ttc().SetRunMode(2);
    ctx.TtcLevel = 13;
    ctx.ClientCharsetId = 873;
    // Every byte is 2, matching the unpadded session key that KeyText produces.
    ctx.ServerCompileCaps = Bytes(8, 0x02);
    auto queue = [&](const Bytes& payload) {
      Bytes p = DataPacket(payload);
      vio->input.insert(vio->input.end(), p.begin(), p.end());
    };
    TNetAuthLogon logon(ctx);
    // Message code 8, then a ub2 count of 2 for the two pairs below.
    Bytes one{8, 1, 2};
    text(one, "AUTH_SESSKEY");
    text(one, server.KeyText());
    ub4(one, 0);
    text(one, "AUTH_VFR_DATA");
    text(one, HexText(server.salt));
    ub4(one, vtSha1);
    one.push_back(4);
    one.insert(one.end(), 26, 0);
    queue(one);
    // Phase 2 builds on the server key, salt and verifier type read here, so a failure must end
    // the test.
    ASSERT_EQ(logon.ReadPhase1(&error), 0) << error.LastMessage;
    // This must precede the use of CombinedKey below: the key depends on the password, which
    // ReadPhase1 is not given.
    logon.WritePhase2("scott", "tiger", 0);
    Bytes two{8};
    if (proof != 0) {
      two.push_back(1);
      two.push_back(1);
      // The proof is 16 random bytes followed by the 16-byte tag, so the tag fills exactly the
      // second block.
      Bytes p = NetRandomBytes(16);
      Bytes tag = B("SERVER_TO_CLIENT");
      p.insert(p.end(), tag.begin(), tag.end());
      Bytes sealed = AesCbc(logon.Keys().CombinedKey(), p, true);
      // In CBC a flipped ciphertext bit garbles its own block and flips the same bit in the next
      // one. Byte 3 of the tag turns from V to W, so the decrypted tag reads SERWER_TO_CLIENT.
      if (proof == 2) sealed[3] ^= 1;
      text(two, "AUTH_SVR_RESPONSE");
      text(two, HexText(sealed));
      ub4(two, 0);
    } else {
      // A count of zero pairs is a single 0; the status that follows still reports success, so the
      // missing proof alone must fail the logon.
      two.push_back(0);
    }
    two.push_back(4);
    two.insert(two.end(), 26, 0);
    queue(two);
    if (proof == 1) {
      EXPECT_EQ(logon.ReadPhase2(&error), 0) << error.LastMessage;
    } else {
      try {
        logon.ReadPhase2(&error);
        // Records the failure without leaving the test, so the remaining proof cases still run.
        ADD_FAILURE() << "accepted";
      } catch (const EDBError& e) {
        EXPECT_EQ(e.ErrorCode(), 28041);
        EXPECT_NE(std::string(e.what()).find("server proof mismatch"), std::string::npos);
      }
    }
  }
}

TEST(NetPassword, Verifier6949CombinedKeyAndProof) {
  Server6949 server("tiger");
  TNetAuthKeys keys;
  keys.VerifierType = 6949;
  keys.VerifierSaltText = HexText(server.salt);
  keys.ServerKeyText = server.KeyText();
  keys.ServerCompileCap4 = 0x02;  // unpadded session keys
  keys.Derive("scott", "tiger");
  // The server decrypts the client's key and mixes both as the client did.
  Bytes clientKey = AesCbc(server.verifierKey, HexBytes(keys.ClientKeyText()), false);
  EXPECT_EQ(clientKey, keys.ClientKey());
  // No CSK salt and a 10-byte salt: MD5 mixing of bytes 16..39.
  uint8_t d[24];
  // Both keys are XORed over bytes 16 to 39, 24 bytes in all; the first 16 bytes of each key play
  // no part.
  for (int i = 0; i < 24; ++i) d[i] = server.serverKey[size_t(16 + i)] ^ clientKey[size_t(16 + i)];
  THash_MD5 md5;
  // MD5 of the first 16 mixed bytes gives 16 key bytes, and the first 8 bytes of the MD5 of the
  // other 8 complete a 24-byte AES-192 key.
  Bytes expect = md5.ComputeHash(d, 0, 16);
  Bytes tail = md5.ComputeHash(d + 16, 0, 8);
  expect.insert(expect.end(), tail.begin(), tail.begin() + 8);
  EXPECT_EQ(keys.CombinedKey(), expect);
  // The password travels as R || password under the combined key.
  std::string sent = keys.EncryptPassword(B("tiger"), nullptr);
  Bytes plain = AesCbc(expect, HexBytes(sent), false);
  // 16 random bytes, 5 of password and 11 of padding make 32; each padding byte holds the padding
  // length, which is why the last one is 11.
  ASSERT_EQ(plain.size(), 32u);
  EXPECT_EQ(Bytes(plain.begin() + 16, plain.begin() + 21), B("tiger"));
  EXPECT_EQ(plain.back(), 11);
  // The server's proof: "SERVER_TO_CLIENT" in the second block.
  Bytes proof = NetRandomBytes(16);
  Bytes text = B("SERVER_TO_CLIENT");
  proof.insert(proof.end(), text.begin(), text.end());
  EXPECT_TRUE(keys.CheckServerResponse(HexText(AesCbc(expect, proof, true))));
  // Byte 20 is the fifth byte of the tag, so E becomes D. Changing one of the first 16 bytes would
  // not touch the tag.
  proof[20] ^= 1;
  EXPECT_FALSE(keys.CheckServerResponse(HexText(AesCbc(expect, proof, true))));
  // One byte is no whole cipher block; the check answers false rather than throwing.
  EXPECT_FALSE(keys.CheckServerResponse("00"));
}

TEST(NetPassword, SessionKeyThatDoesNotDecryptFailsTheLogon) {
  Server6949 server("tiger");
  TNetAuthKeys keys;
  keys.VerifierType = 6949;
  keys.VerifierSaltText = HexText(server.salt);
  keys.ServerCompileCap4 = 0;  // padded mode
  // 40 bytes whose padding byte is not valid after decryption.
  Bytes block(48, 0x55);
  block.back() = 0x40;
  keys.ServerKeyText = HexText(AesCbc(server.verifierKey, block, true));
  try {
    keys.Derive("scott", "tiger");
    FAIL();
  } catch (const EDBError& e) {
    EXPECT_EQ(e.ErrorCode(), 28041);
  }
  // After a failed derivation the keys must not count as usable.
  EXPECT_FALSE(keys.Derived());
  // A length that is no multiple of 16 fails the same way.
  TNetAuthKeys odd;
  odd.VerifierType = 18453;
  // 40 hex digits are 20 bytes, one block and a quarter.
  odd.ServerKeyText = std::string(40, 'A');
  EXPECT_THROW(odd.Derive("scott", "tiger"), EDBError);
}

TEST(NetPassword, Verifier18453SpeedyKeyAndUnknownTypes) {
  Bytes salt = HexBytes("00112233445566778899AABBCCDDEEFF");
  Bytes speedySalt = salt;
  Bytes tag = B("AUTH_PBKDF2_SPEEDY_KEY");
  speedySalt.insert(speedySalt.end(), tag.begin(), tag.end());
  Bytes material(64);
  // The 4096 rounds here and the 3 for the combined key are the counts that apply when keys is
  // given none.
  PKCS5_PBKDF2_HMAC("tiger", 5, speedySalt.data(), int(speedySalt.size()), 4096, EVP_sha512(), 64, material.data());
  THash_SHA2_512 h;
  Bytes mix = material;
  mix.insert(mix.end(), salt.begin(), salt.end());
  // SHA-512 of the PBKDF2 material and the bare salt, without the tag, is cut to 32 bytes for
  // AES-256.
  Bytes key = h.ComputeHash(mix);
  key.resize(32);
  Bytes serverKey = NetRandomBytes(32);
  TNetAuthKeys keys;
  keys.VerifierType = 18453;
  keys.VerifierSaltText = HexText(salt);
  keys.CskSaltText = HexText(salt);
  keys.ServerKeyText = HexText(AesCbc(key, serverKey, true));
  keys.Derive("scott", "tiger");
  EXPECT_EQ(keys.Pbkdf2Material(), material);
  // Combined key: PBKDF2 of the hex of client key || server key.
  Bytes both = keys.ClientKey();
  both.insert(both.end(), serverKey.begin(), serverKey.end());
  std::string hex = HexText(both);
  Bytes combined(32);
  // The PBKDF2 password is the hex text, not the raw key bytes, and the order is client key first;
  // swapping either changes the result.
  PKCS5_PBKDF2_HMAC(hex.data(), int(hex.size()), salt.data(), int(salt.size()), 3, EVP_sha512(), 32, combined.data());
  EXPECT_EQ(keys.CombinedKey(), combined);
  std::string speedy;
  keys.EncryptPassword(B("tiger"), &speedy);
  Bytes plainSpeedy = AesCbc(combined, HexBytes(speedy), false);
  // 16 leading bytes and the 64 bytes of material make 80, already a multiple of 16, with no
  // padding block added. The leading bytes are skipped in the comparison.
  ASSERT_EQ(plainSpeedy.size(), 80u);
  EXPECT_EQ(Bytes(plainSpeedy.begin() + 16, plainSpeedy.end()), material);

  TNetAuthKeys unknown;
  unknown.VerifierType = 1234;
  // 64 hex digits are 32 bytes, a valid length, so the error comes from the verifier type.
  unknown.ServerKeyText = std::string(64, 'A');
  try {
    unknown.Derive("a", "b");
    FAIL();
  } catch (const Exception& e) {
    EXPECT_STREQ(e.what(), "Invalid VerifierType");
  }
}

}  // namespace
}  // namespace kw::test
