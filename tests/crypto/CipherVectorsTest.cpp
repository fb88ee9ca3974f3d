// Ciphers against the standards' published vectors, on the portable code
// and, where the processor has it, on the hardware engines.
#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "CryptoTestUtil.h"
#include "base/KwErrors.h"
#include "crypto/KwCipher.h"

using namespace kw;
using namespace kwtest;

namespace {

// Runs each test once with the hardware engines and once without.
class HardwareParam : public ::testing::TestWithParam<bool> {
 protected:
  // A skip returns from SetUp before the switch is touched; gtest then leaves out the test body
  // but still runs TearDown.
  void SetUp() override {
    if (GetParam() && !CryptoHardwareAvailable()) GTEST_SKIP() << "no AES-NI/PCLMULQDQ";
    SetCryptoHardwareEnabled(GetParam());
  }
  // Switches the engines back on whatever the parameter was, because the setting is not tied to a
  // cipher object and a portable run would leave it off for later tests.
  void TearDown() override { SetCryptoHardwareEnabled(true); }
};

// Gives the last part of the test name, as in Engines/CipherVectorsTest.Rc4Rfc6229/Portable; gtest
// needs these suffixes to differ within a suite.
std::string ParamName(const ::testing::TestParamInfo<bool>& info) {
  return info.param ? "Hardware" : "Portable";
}

// Runs the whole buffer through c in one call and returns a result of the same length. The object
// belongs to the caller, so what was set on it beforehand, such as RC2's effective key bits, takes
// part in the key schedule that SetKey builds.
Bytes Ecb(TSymmetricAlgorithm& c, const Bytes& key, const Bytes& data, bool encrypt) {
  c.SetMode(cmECB);
  c.SetKey(key);
  Bytes out(data.size());
  if (encrypt)
    c.EncryptBuffer(data.data(), out.data(), uint32_t(data.size()));
  else
    c.DecryptBuffer(data.data(), out.data(), uint32_t(data.size()));
  return out;
}

struct BlockVector {
  // A factory rather than an object, because SingleBlockVectors takes a new cipher for each
  // direction, so decryption cannot lean on state left by encryption. The hex fields are
  // lower-case, since they are compared as text with what Hex returns.
  std::function<std::unique_ptr<TSymmetricAlgorithm>()> make;
  const char* key;
  const char* plain;
  const char* cipher;
};

template <class T>
std::function<std::unique_ptr<TSymmetricAlgorithm>()> Make() {
  return [] { return std::make_unique<T>(); };
}

}  // namespace

class CipherVectorsTest : public HardwareParam {};

TEST_P(CipherVectorsTest, SingleBlockVectors) {
  // The key's length picks the variant: the three Rijndael rows share one plaintext under keys of
  // 16, 24 and 32 bytes, and the Cast128 rows go from 16 down to 10 and 5 bytes.
  const BlockVector vectors[] = {
      // FIPS 197 appendix C
      {Make<TCipher_Rijndael>(), "000102030405060708090a0b0c0d0e0f", "00112233445566778899aabbccddeeff",
       "69c4e0d86a7b0430d8cdb78070b4c55a"},
      {Make<TCipher_Rijndael>(), "000102030405060708090a0b0c0d0e0f1011121314151617",
       "00112233445566778899aabbccddeeff", "dda97ca4864cdfe06eaf70a0ec0d7191"},
      {Make<TCipher_Rijndael>(), "000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f",
       "00112233445566778899aabbccddeeff", "8ea2b7ca516745bfeafc49904b496089"},
      // DES (FIPS 46-3 worked example)
      {Make<TCipher_1DES>(), "133457799bbcdff1", "0123456789abcdef", "85e813540f0ab405"},
      // Blowfish reference vectors
      {Make<TCipher_Blowfish>(), "0000000000000000", "0000000000000000", "4ef997456198dd78"},
      {Make<TCipher_Blowfish>(), "ffffffffffffffff", "ffffffffffffffff", "51866fd5b85ecb8a"},
      {Make<TCipher_Blowfish>(), "3000000000000000", "1000000000000001", "7d856f9a613063f2"},
      {Make<TCipher_Blowfish>(), "0123456789abcdef", "1111111111111111", "61f9c3802281b096"},
      {Make<TCipher_Blowfish>(), "fedcba9876543210", "0123456789abcdef", "0aceab0fc6a0a28d"},
      // CAST-128, RFC 2144 appendix B.1
      {Make<TCipher_Cast128>(), "0123456712345678234567893456789a", "0123456789abcdef", "238b4fe5847e44b2"},
      {Make<TCipher_Cast128>(), "01234567123456782345", "0123456789abcdef", "eb6a711a2c02271b"},
      {Make<TCipher_Cast128>(), "0123456712", "0123456789abcdef", "7ac816d16e9b302e"},
      // RC2, RFC 2268 section 5 (effective key bits = key bits)
      {Make<TCipher_RC2>(), "ffffffffffffffff", "ffffffffffffffff", "278b27e42e2f0d49"},
      {Make<TCipher_RC2>(), "3000000000000000", "1000000000000001", "30649edf9be7d2c2"},
      {Make<TCipher_RC2>(), "88bca90e90875a7f0f79c384627bafb2", "0000000000000000", "2269552ab0f85ca6"},
  };
  for (const auto& v : vectors) {
    auto c = v.make();
    EXPECT_EQ(Hex(Ecb(*c, FromHex(v.key), FromHex(v.plain), true)), v.cipher) << c->ClassName() << " " << v.key;
    auto d = v.make();
    EXPECT_EQ(Hex(Ecb(*d, FromHex(v.key), FromHex(v.cipher), false)), v.plain) << c->ClassName() << " " << v.key;
  }
}

TEST_P(CipherVectorsTest, RC2EffectiveKeyBits) {
  struct V {
    const char* key;
    uint32_t bits;
    const char* plain;
    const char* cipher;
  };
  // Key length and effective bits vary apart here: the key 88 is one byte but runs with 64 bits.
  // The last row repeats the key and plaintext of the last row in SingleBlockVectors, yet 64 bits
  // instead of 128 give a different ciphertext.
  const V vectors[] = {{"0000000000000000", 63, "0000000000000000", "ebb773f993278eff"},
                       {"88", 64, "0000000000000000", "61a8a244adacccf0"},
                       {"88bca90e90875a", 64, "0000000000000000", "6ccf4308974c267f"},
                       {"88bca90e90875a7f0f79c384627bafb2", 64, "0000000000000000", "1a807d272bbe5db1"}};
  for (const auto& v : vectors) {
    TCipher_RC2 c;
    // Has to come before Ecb, whose SetKey call builds the schedule. Left at 0, the 7-byte key
    // would get its own 56 bits instead of 64.
    c.SetEffectiveKeyBits(v.bits);
    EXPECT_EQ(Hex(Ecb(c, FromHex(v.key), FromHex(v.plain), true)), v.cipher) << v.key;
  }
  // The first key schedule fixes the effective bits; later ones keep them.
  TCipher_RC2 c;
  // 0 stands for not chosen yet. The 16-byte key then turns it into 16 * 8 = 128, and the 8-byte
  // key after it does not bring it down to 64.
  EXPECT_EQ(c.EffectiveKeyBits(), 0u);
  c.SetKey(FromHex("88bca90e90875a7f0f79c384627bafb2"));
  EXPECT_EQ(c.EffectiveKeyBits(), 128u);
  c.SetKey(FromHex("ffffffffffffffff"));
  EXPECT_EQ(c.EffectiveKeyBits(), 128u);
}

TEST_P(CipherVectorsTest, Sp80038aAes) {
  const Bytes plain = FromHex(
      "6bc1bee22e409f96e93d7e117393172aae2d8a571e03ac9c9eb76fac45af8e5130c81c46a35ce411e5fbc1191a0a52ef"
      "f69f2445df4f9b17ad2b417be66c3710");
  const Bytes key128 = FromHex("2b7e151628aed2a6abf7158809cf4f3c");
  const Bytes key256 = FromHex("603deb1015ca71be2b73aef0857d77811f352c073b6108d72d9810a30914dff4");
  struct V {
    TCipherMode mode;
    Bytes key;
    const char* iv;
    const char* cipher;
  };
  // The CTR row's start value ends in fe ff, so the step to the second block must give ff 00,
  // which only comes out right if the carry moves into the next byte.
  const V vectors[] = {
      {cmECB, key128, "",
       "3ad77bb40d7a3660a89ecaf32466ef97f5d3d58503b9699de785895a96fdbaaf43b1cd7f598ece23881b00e3ed030688"
       "7b0c785e27e8ad3f8223207104725dd4"},
      {cmCBC, key128, "000102030405060708090a0b0c0d0e0f",
       "7649abac8119b246cee98e9b12e9197d5086cb9b507219ee95db113a917678b273bed6b8e3c1743b7116e69e22229516"
       "3ff1caa1681fac09120eca307586e1a7"},
      {cmCBC, key256, "000102030405060708090a0b0c0d0e0f",
       "f58c4c04d6e5f1ba779eabfb5f7bfbd69cfc4e967edb808d679f777bc6702c7d39f23369a9d9bacfa530e26304231461"
       "b2eb05e2c39be9fcda6c19078c6a9d1b"},
      {cmCTR, key128, "f0f1f2f3f4f5f6f7f8f9fafbfcfdfeff",
       "874d6191b620e3261bef6864990db6ce9806f66b7970fdff8617187bb9fffdff5ae4df3edbd5d35e5b4f09020db03eab"
       "1e031dda2fbe03d1792170a0f3009cee"},
  };
  for (const auto& v : vectors) {
    TCipher_Rijndael c;
    c.SetMode(v.mode);
    c.SetKey(v.key);
    // Looks at the first character of the hex text, so a row with an empty IV makes no SetIV call;
    // ECB uses none. Where there is an IV, it is set after the key.
    if (*v.iv) c.SetIV(FromHex(v.iv));
    Bytes out(plain.size());
    c.EncryptBuffer(plain.data(), out.data(), uint32_t(out.size()));
    EXPECT_EQ(Hex(out), v.cipher) << int(v.mode);
    // Encrypting has moved the chain or counter past the fourth block, so decryption starts over
    // from the key and the IV.
    c.SetKey(v.key);
    if (*v.iv) c.SetIV(FromHex(v.iv));
    // Source and destination are the same buffer. CBC needs each ciphertext block again for the
    // block after it, so the cipher has to keep it before overwriting it.
    c.DecryptBuffer(out.data(), out.data(), uint32_t(out.size()));
    EXPECT_EQ(out, plain) << int(v.mode);
  }
}

TEST_P(CipherVectorsTest, TripleDesSp80067) {
  TCipher_3DES c;
  Bytes key = FromHex("0123456789abcdef23456789abcdef01456789abcdef0123");
  // The example's plaintext, with its well-known typo.
  Bytes plain = Text("The qufck brown fox jump");
  // Checks the constant itself against OpenSSL first, so a failure of the next line alone points
  // to TCipher_3DES. The text is 24 bytes, three whole DES blocks, as this unpadded run requires.
  EXPECT_EQ(Hex(OsslCipher("DES-EDE3-ECB", key, {}, plain, true)), "a826fd8ce53b855fcce21c8112256fe668d5c05dd9b6b900");
  EXPECT_EQ(Hex(Ecb(c, key, plain, true)), "a826fd8ce53b855fcce21c8112256fe668d5c05dd9b6b900");
  // A 16-byte key K1||K2 equals the 24-byte key K1||K2||K1.
  Bytes k2 = FromHex("0123456789abcdef23456789abcdef01");
  Bytes k3 = FromHex("0123456789abcdef23456789abcdef010123456789abcdef");
  TCipher_3DES a, b;
  EXPECT_EQ(Hex(Ecb(a, k2, plain, true)), Hex(Ecb(b, k3, plain, true)));
}

TEST_P(CipherVectorsTest, BlowfishLittleEndianHalves) {
  const char* vectors[][3] = {{"0000000000000000", "0000000000000000", "4ef997456198dd78"},
                              {"0123456789abcdef", "1111111111111111", "61f9c3802281b096"},
                              {"fedcba9876543210", "0123456789abcdef", "0aceab0fc6a0a28d"}};
  // Reverses the bytes within each 4-byte half: 0123456789abcdef becomes 67452301efcdab89. The
  // length must be a multiple of 4, or the last reverse would run past the end.
  auto swapHalves = [](Bytes b) {
    for (size_t i = 0; i < b.size(); i += 4) std::reverse(b.begin() + long(i), b.begin() + long(i) + 4);
    return b;
  };
  for (auto& v : vectors) {
    TCipher_BlowfishLE c;
    // Only the data is swapped, on the way in and in the expected result; the key goes in as it
    // stands.
    EXPECT_EQ(Hex(Ecb(c, FromHex(v[0]), swapHalves(FromHex(v[1])), true)), Hex(swapHalves(FromHex(v[2]))));
  }
}

TEST_P(CipherVectorsTest, Rc4Rfc6229) {
  struct V {
    const char* key;
    const char* stream;  // the first 32 key-stream bytes
  };
  const V vectors[] = {
      {"0102030405", "b2396305f03dc027ccc3524a0a1118a86982944f18fc82d589c403a47a0d0919"},
      {"0102030405060708", "97ab8a1bf0afb96132f2f67258da15a88263efdb45c4a18684ef87e6b19e5b09"},
  };
  for (const auto& v : vectors) {
    TCipher_RC4 c;
    // RC4 XORs its key stream onto the data, so zeros come out as the stream itself.
    Bytes zeros(32, 0);
    EXPECT_EQ(Hex(Ecb(c, FromHex(v.key), zeros, true)), v.stream) << v.key;
  }
}

TEST_P(CipherVectorsTest, GcmMcGrewViegaVectors) {
  struct V {
    const char* key;
    const char* iv;
    const char* plain;
    const char* cipher;
    const char* tag;
  };
  const char* p3 =
      "d9313225f88406e5a55909c5aff5269a86a7a9531534f7da2e4c303d8a318a721c3c0c95956809532fcf0e2449a6b525"
      "b16aedf5aa0de657ba637b391aafd255";
  const V vectors[] = {
      {"00000000000000000000000000000000", "000000000000000000000000", "", "", "58e2fccefa7e3061367f1d57a4e7455a"},
      {"00000000000000000000000000000000", "000000000000000000000000", "00000000000000000000000000000000",
       "0388dace60b6a392f328c2b971b2fe78", "ab6e47d42cec13bdf53a67b21257bddf"},
      {"feffe9928665731c6d6a8f9467308308", "cafebabefacedbaddecaf888", p3,
       "42831ec2217774244b7221b784d0d49ce3aa212f2c02a4e035c17e2329aca12e21d514b25466931c7d8f6a5aac84aa05"
       "1ba30b396a0aac973d58e091473f5985",
       "4d5c2af327cd64a62cf35abd2ba6fab4"},
      {"0000000000000000000000000000000000000000000000000000000000000000", "000000000000000000000000", "", "",
       "530f8afbc74536b9a963b4f1c4cb738b"},
      {"0000000000000000000000000000000000000000000000000000000000000000", "000000000000000000000000",
       "00000000000000000000000000000000", "cea7403d4d606b6e074ec5d3baf39d18", "d0d1c8a799996bf0265b98b5d48ab919"},
      {"feffe9928665731c6d6a8f9467308308feffe9928665731c6d6a8f9467308308", "cafebabefacedbaddecaf888", p3,
       "522dc1f099567d07f47f37a32a84427d643a8cdcbfe5c0c97598a2bd2555d1aa8cb08e48590dbb3da7b08b1056828838"
       "c5f61e6393ba7a0abcc9f662898015ad",
       "b094dac5d93471bdec1a502270e3cc6c"},
  };
  for (const auto& v : vectors) {
    TCipher_Rijndael c;
    c.SetMode(cmGCM);
    c.SetKey(FromHex(v.key));
    c.SetIV(FromHex(v.iv));
    Bytes data = FromHex(v.plain);
    // The buffer is both source and destination. For the rows without plaintext data() may be
    // null, but the call is still made with length 0, and a tag is expected after it.
    c.EncryptBuffer(data.data(), data.data(), uint32_t(data.size()));
    EXPECT_EQ(Hex(data), v.cipher);
    EXPECT_EQ(Hex(c.GetTag()), v.tag);
    // Decryption with the right tag gives the plaintext back.
    c.SetIV(FromHex(v.iv));
    Bytes tag = FromHex(v.tag);
    // The expected tag is handed over after the IV and before the data; 0 and 16 cover all of its
    // 16 bytes. The key from the encryption is kept and only the IV is set again.
    c.SetTagRange(tag.data(), 0, 16);
    c.DecryptBuffer(data.data(), data.data(), uint32_t(data.size()));
    EXPECT_EQ(Hex(data), v.plain);
  }
}

INSTANTIATE_TEST_SUITE_P(Engines, CipherVectorsTest, ::testing::Values(true, false), ParamName);
