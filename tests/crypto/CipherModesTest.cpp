// Cipher base behaviour: key and IV rules, chaining, partial blocks, GCM
// tags; and every cipher and mode against OpenSSL on random data.
#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "CryptoTestUtil.h"
#include "base/KwErrors.h"
#include "crypto/KwCipher.h"

using namespace kw;
using namespace kwtest;

namespace {

// Returns the message of a kw::Exception, or an empty string when the call succeeds; tests below
// therefore compare with "" to say "no error".
std::string ErrorOf(const std::function<void()>& f) {
  try {
    f();
  } catch (const kw::Exception& e) {
    return e.what();
  }
  return "";
}

// Runs each test once per engine: the parameter is true for the hardware code and false for the
// portable code.
class EngineTest : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    // The skip returns from SetUp, so the switch below is not touched and the test body does not
    // run.
    if (GetParam() && !CryptoHardwareAvailable()) GTEST_SKIP() << "no AES-NI/PCLMULQDQ";
    SetCryptoHardwareEnabled(GetParam());
  }
  // The switch is set by a free function and outlives the test object. Without this line, tests
  // that run after a portable one would stay on the portable code.
  void TearDown() override { SetCryptoHardwareEnabled(true); }
};

std::string EngineName(const ::testing::TestParamInfo<bool>& info) {
  return info.param ? "Hardware" : "Portable";
}

// One row of the comparison table. It holds a factory rather than an object, because every round
// needs fresh ciphers without a key or chain left from the last one.
struct CipherKind {
  const char* name;
  std::function<std::unique_ptr<TSymmetricAlgorithm>()> make;
  std::vector<size_t> keyLengths;
  const char* osslEcb;  // OpenSSL names, nullptr when there is none
  const char* osslCbc;
  // RC2 has an effective key length in bits apart from the key bytes, so the reference must be
  // told it. The test passes keyLen * 8.
  bool rc2 = false;
};

template <class T>
std::function<std::unique_ptr<TSymmetricAlgorithm>()> Make() {
  // The lambda captures nothing and builds a new T per call; the unique_ptr<T> converts to a
  // pointer to the base class.
  return [] { return std::make_unique<T>(); };
}

// One class can fill several rows when OpenSSL names its key sizes separately, as with AES and the
// two forms of 3DES. CAST-128 includes 10 and 11 bytes because its round count changes between
// them.
std::vector<CipherKind> Kinds() {
  return {
      {"AES-128", Make<TCipher_Rijndael>(), {16}, "AES-128-ECB", "AES-128-CBC"},
      {"AES-192", Make<TCipher_Rijndael>(), {24}, "AES-192-ECB", "AES-192-CBC"},
      {"AES-256", Make<TCipher_Rijndael>(), {32}, "AES-256-ECB", "AES-256-CBC"},
      {"DES", Make<TCipher_1DES>(), {8}, "DES-ECB", "DES-CBC"},
      {"3DES", Make<TCipher_3DES>(), {24}, "DES-EDE3-ECB", "DES-EDE3-CBC"},
      {"3DES-2key", Make<TCipher_3DES>(), {16}, "DES-EDE-ECB", "DES-EDE-CBC"},
      {"Blowfish", Make<TCipher_Blowfish>(), {4, 16, 56}, "BF-ECB", "BF-CBC"},
      {"CAST-128", Make<TCipher_Cast128>(), {5, 10, 11, 16}, "CAST5-ECB", "CAST5-CBC"},
      {"RC2", Make<TCipher_RC2>(), {1, 5, 16, 128}, "RC2-ECB", "RC2-CBC", true},
  };
}

}  // namespace

// Adds nothing to EngineTest; it gives these tests a suite name of their own, which the
// instantiation below refers to.
class CipherAgainstOpenSsl : public EngineTest {};

// Whole blocks in ECB and CBC, random keys, IVs and lengths; decryption
// gives the input back.
TEST_P(CipherAgainstOpenSsl, EcbAndCbcWholeBlocks) {
  // A fixed seed makes a failure repeatable and gives both engines the same keys and data.
  std::mt19937 rng(2024);
  for (const auto& k : Kinds()) {
    for (size_t keyLen : k.keyLengths) {
      for (int round = 0; round < 12; ++round) {
        auto c = k.make();
        size_t b = c->GetBlockSize();
        // Gives 0 to 69 blocks, so empty input is covered too.
        size_t blocks = rng() % 70;
        Bytes key = RandomBytes(rng, keyLen), iv = RandomBytes(rng, b), data = RandomBytes(rng, blocks * b);
        unsigned rc2Bits = k.rc2 ? unsigned(keyLen * 8) : 0;
        // ECB
        c->SetMode(cmECB);
        c->SetKey(key);
        Bytes out(data.size());
        c->EncryptBuffer(data.data(), out.data(), uint32_t(data.size()));
        Bytes ref = OsslCipher(k.osslEcb, key, {}, data, true, rc2Bits);
        ASSERT_EQ(ref.size(), data.size()) << k.osslEcb;
        EXPECT_EQ(Hex(out), Hex(ref)) << k.name << " ECB key " << keyLen;
        // Source and destination are the same buffer, so this also checks decryption in place.
        c->DecryptBuffer(out.data(), out.data(), uint32_t(out.size()));
        EXPECT_EQ(out, data);
        // CBC
        auto d = k.make();
        // No SetMode here: a new cipher starts in cmCBC.
        d->SetKey(key);
        d->SetIV(iv);
        d->EncryptBuffer(data.data(), out.data(), uint32_t(data.size()));
        ref = OsslCipher(k.osslCbc, key, iv, data, true, rc2Bits);
        EXPECT_EQ(Hex(out), Hex(ref)) << k.name << " CBC key " << keyLen << " blocks " << blocks;
        // Encryption has moved the chain on to the last ciphertext block. Decryption must start
        // from the IV again, or the first block would come out wrong.
        d->SetIV(iv);
        d->DecryptBuffer(out.data(), out.data(), uint32_t(out.size()));
        EXPECT_EQ(out, data);
      }
    }
  }
}

TEST_P(CipherAgainstOpenSsl, AesCtrAnyLength) {
  std::mt19937 rng(31);
  // The fixed lengths sit on and next to 16, 128, 256 and 16384 bytes, where a loop over blocks or
  // groups of blocks could lose or repeat a piece. Random lengths fill the gaps.
  std::vector<size_t> lengths = {0, 1, 15, 16, 17, 127, 128, 129, 255, 256, 257, 16384, 16385};
  for (int i = 0; i < 30; ++i) lengths.push_back(rng() % 3000);
  for (size_t keyLen : {16u, 24u, 32u}) {
    const char* name = keyLen == 16 ? "AES-128-CTR" : keyLen == 24 ? "AES-192-CTR" : "AES-256-CTR";
    for (size_t n : lengths) {
      Bytes key = RandomBytes(rng, keyLen), iv = RandomBytes(rng, 16), data = RandomBytes(rng, n);
      // With the low eight bytes at 0xFF, the first increment clears them and must carry into the
      // upper half. For n = 129 this happens between the first and second block.
      if (n % 3 == 0) std::fill(iv.begin() + 8, iv.end(), 0xFF);  // carry across the counter words
      TCipher_Rijndael c;
      c.SetMode(cmCTR);
      c.SetKey(key);
      c.SetIV(iv);
      Bytes out(n);
      c.EncryptBuffer(data.data(), out.data(), uint32_t(n));
      // Empty input has no reference to compare with, but the calls must still succeed.
      if (n > 0) {
        EXPECT_EQ(Hex(out), Hex(OsslCipher(name, key, iv, data, true))) << name << " " << n;
      }
      // CTR decryption applies the same key stream, so the counter must go back to the IV;
      // otherwise it would go on after the blocks already used.
      c.SetIV(iv);
      c.DecryptBuffer(out.data(), out.data(), uint32_t(n));
      EXPECT_EQ(out, data);
    }
  }
}

TEST_P(CipherAgainstOpenSsl, AesCtrContinuesAcrossCalls) {
  std::mt19937 rng(8);
  Bytes key = RandomBytes(rng, 16), iv = RandomBytes(rng, 16), data = RandomBytes(rng, 999);
  TCipher_Rijndael c;
  c.SetMode(cmCTR);
  c.SetKey(key);
  c.SetIV(iv);
  Bytes out = data;
  // Whole blocks per call keep one key stream.
  c.EncryptBuffer(out.data(), out.data(), 160);
  // The first call used 160 / 16 = 10 whole blocks, so this one starts at counter IV + 10. Its 839
  // bytes are 52 blocks and 7 bytes, which puts the partial block at the very end.
  c.EncryptBuffer(out.data() + 160, out.data() + 160, 839);
  EXPECT_EQ(Hex(out), Hex(OsslCipher("AES-128-CTR", key, iv, data, true)));
}

TEST_P(CipherAgainstOpenSsl, AesGcmAnyLengthAndIv) {
  std::mt19937 rng(55);
  std::vector<size_t> lengths = {0, 1, 15, 16, 17, 127, 128, 129, 255, 256, 16384, 16385};
  for (int i = 0; i < 25; ++i) lengths.push_back(rng() % 3000);
  for (size_t keyLen : {16u, 24u, 32u}) {
    // GCM builds the start counter directly from a 12-byte IV but hashes an IV of another length,
    // so both paths are covered.
    for (size_t ivLen : {12u, 16u, 8u, 1u, 60u}) {
      for (size_t n : lengths) {
        Bytes key = RandomBytes(rng, keyLen), iv = RandomBytes(rng, ivLen), data = RandomBytes(rng, n);
        Bytes refOut, refTag;
        if (ivLen > 16) {
          // A GCM IV longer than the block is refused by this cipher base.
          TCipher_Rijndael c;
          c.SetMode(cmGCM);
          c.SetKey(key);
          EXPECT_EQ(ErrorOf([&] { c.SetIV(iv); }), "Invalid Initialization Vector");
          continue;
        }
        ASSERT_TRUE(OsslGcmEncrypt(key, iv, data, refOut, refTag));
        TCipher_Rijndael c;
        c.SetMode(cmGCM);
        c.SetKey(key);
        c.SetIV(iv);
        Bytes out(n);
        c.EncryptBuffer(data.data(), out.data(), uint32_t(n));
        EXPECT_EQ(Hex(out), Hex(refOut)) << keyLen << "/" << ivLen << "/" << n;
        EXPECT_EQ(Hex(c.GetTag()), Hex(refTag)) << keyLen << "/" << ivLen << "/" << n;
        c.SetIV(iv);
        // The expected tag must be set before DecryptBuffer, which checks it; without a tag the
        // decryption fails.
        c.SetTagRange(refTag.data(), 0, 16);
        c.DecryptBuffer(out.data(), out.data(), uint32_t(n));
        EXPECT_EQ(out, data);
      }
    }
  }
}

TEST_P(CipherAgainstOpenSsl, Rc4AnyLength) {
  std::mt19937 rng(3);
  for (size_t keyLen : {5u, 7u, 16u, 32u, 256u}) {
    // The lengths include 31, 32 and 33 because GetInfo reports a block of 32 bytes for RC4,
    // although it encrypts byte by byte.
    for (size_t n : {1u, 31u, 32u, 33u, 1000u, 16384u}) {
      Bytes key = RandomBytes(rng, keyLen), data = RandomBytes(rng, n);
      TCipher_RC4 c;
      // In cmECB the output is the data xored with the bare RC4 key stream, which is what OpenSSL
      // gives. The default cmCBC has to be replaced first.
      c.SetMode(cmECB);
      c.SetKey(key);
      Bytes out(n);
      c.EncryptBuffer(data.data(), out.data(), uint32_t(n));
      EXPECT_EQ(Hex(out), Hex(OsslCipher("RC4", key, {}, data, true))) << keyLen << "/" << n;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Engines, CipherAgainstOpenSsl, ::testing::Values(true, false), EngineName);

// ---- base behaviour ----

TEST(CipherBaseTest, KeySizeRules) {
  TCipher_Rijndael aes;
  // 20 lies between 16 and 32 but is no valid AES length: the sizes go in steps of 8 bytes, so
  // being inside the range named in the message is not enough.
  EXPECT_EQ(ErrorOf([&] { aes.SetKey(Bytes(20, 1)); }),
            "Length from Encryption key is invalid.\r\nKeysize for TCipher_Rijndael must be 16-32 bytes");
  EXPECT_FALSE(aes.KeySet());
  for (size_t n : {16u, 24u, 32u}) {
    EXPECT_EQ(ErrorOf([&] { aes.SetKey(Bytes(n, 1)); }), "") << n;
    EXPECT_EQ(aes.KeySize(), n);
  }
  TCipher_1DES des;
  EXPECT_EQ(ErrorOf([&] { des.SetKey(Bytes(7, 1)); }),
            "Length from Encryption key is invalid.\r\nKeysize for TCipher_1DES must be 8-8 bytes");
  EXPECT_EQ(ErrorOf([&] { des.SetKey(Bytes(8, 1)); }), "");
  TCipher_Blowfish bf;
  EXPECT_EQ(bf.KeySize(), 56u);  // default: the largest
  EXPECT_NE(ErrorOf([&] { bf.SetKey(Bytes(3, 1)); }), "");
  EXPECT_NE(ErrorOf([&] { bf.SetKey(Bytes(57, 1)); }), "");
  TCipher_RC4 rc4;
  EXPECT_NE(ErrorOf([&] { rc4.SetKey(Bytes(4, 1)); }), "");
  EXPECT_EQ(ErrorOf([&] { rc4.SetKey(Bytes(256, 1)); }), "");
}

TEST(CipherBaseTest, FailedKeyScheduleLeavesObjectBurned) {
  TCipher_Rijndael aes;
  aes.SetKey(Bytes(16, 7));
  aes.SetIV(Bytes(16, 9));
  // A rejected key does not leave the earlier one in force: the key is gone and the IV is zeroed.
  // A caller that catches the error can't go on encrypting until a new SetKey succeeds.
  EXPECT_THROW(aes.SetKey(Bytes(17, 1)), kw::Exception);
  EXPECT_FALSE(aes.KeySet());
  EXPECT_EQ(Bytes(aes.IV(), aes.IV() + 16), Bytes(16, 0));
  uint8_t buf[16] = {};
  EXPECT_EQ(ErrorOf([&] { aes.EncryptBuffer(buf, buf, 16); }), "TCipher_Rijndael is not initialized. Set Key first");
  aes.SetKey(Bytes(16, 7));
  EXPECT_TRUE(aes.KeySet());
}

TEST(CipherBaseTest, BufferOperationsNeedAKeyEvenForZeroBytes) {
  TCipher_Blowfish bf;
  uint8_t buf[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  // The key check comes before the length is looked at, so even an empty call fails without a key.
  // Once a key is set, zero bytes are accepted and the buffer stays unchanged.
  EXPECT_EQ(ErrorOf([&] { bf.EncryptBuffer(buf, buf, 0); }), "TCipher_Blowfish is not initialized. Set Key first");
  EXPECT_EQ(ErrorOf([&] { bf.DecryptBuffer(buf, buf, 8); }), "TCipher_Blowfish is not initialized. Set Key first");
  bf.SetKey(Bytes(16, 1));
  bf.EncryptBuffer(buf, buf, 0);
  EXPECT_EQ(Hex(Bytes(buf, buf + 8)), "0102030405060708");
}

TEST(CipherBaseTest, IvRules) {
  TCipher_RC4 rc4;
  rc4.SetKey(Bytes(16, 1));
  // RC4 accepts an empty IV, while AES needs 1 to 16 bytes.
  EXPECT_EQ(ErrorOf([&] { rc4.SetIV(Bytes{}); }), "");
  TCipher_Rijndael aes;
  aes.SetKey(Bytes(16, 1));
  EXPECT_EQ(ErrorOf([&] { aes.SetIV(Bytes{}); }), "Invalid Initialization Vector");
  EXPECT_EQ(ErrorOf([&] { aes.SetIV(Bytes(17, 0)); }), "Invalid Initialization Vector");
  // A shorter IV replaces only the first bytes.
  aes.SetIV(Bytes(16, 0xAA));
  // The remaining twelve bytes keep their 0xAA from the IV before; nothing is padded with zeros.
  // Call ClearIV first if the rest should be zero. The feedback takes the same value, so the chain
  // restarts as well.
  aes.SetIV(Bytes(4, 0x11));
  EXPECT_EQ(Hex(Bytes(aes.IV(), aes.IV() + 16)), "11111111aaaaaaaaaaaaaaaaaaaaaaaa");
  EXPECT_EQ(Hex(Bytes(aes.Feedback(), aes.Feedback() + 16)), "11111111aaaaaaaaaaaaaaaaaaaaaaaa");
}

TEST(CipherBaseTest, InitKeyWithoutIvUsesEncryptedZeroBlock) {
  Bytes key = FromHex("000102030405060708090a0b0c0d0e0f");
  TCipher_Rijndael a;
  // With a null IV, the IV becomes the encryption of a zero block under the new key. It therefore
  // depends on the key alone and repeats whenever the key does.
  a.InitKey(key, nullptr);
  EXPECT_EQ(Hex(Bytes(a.IV(), a.IV() + 16)), Hex(OsslCipher("AES-128-ECB", key, {}, Bytes(16, 0), true)));
  Bytes iv = Bytes(16, 0x5A);
  TCipher_Rijndael b;
  b.InitKey(key, iv.data());
  EXPECT_EQ(Bytes(b.IV(), b.IV() + 16), iv);
}

// CBC without SetIV chains from a zero IV; whole blocks match OpenSSL; a
// partial tail is xored with E(last ciphertext block, or the IV); every
// length round-trips.
TEST(CipherBaseTest, CbcLengthsAndPartialTail) {
  std::mt19937 rng(11);
  Bytes key = RandomBytes(rng, 16), iv = RandomBytes(rng, 16);
  for (size_t n : {0u, 1u, 15u, 16u, 17u, 32u, 33u}) {
    Bytes data = RandomBytes(rng, n);
    TCipher_Rijndael c;
    c.SetKey(key);
    Bytes out(n);
    c.EncryptBuffer(data.data(), out.data(), uint32_t(n));
    // Rounds down to whole blocks: 33 gives 32 and 15 gives 0. The reference covers this part, and
    // the tail is checked by hand below.
    size_t whole = n / 16 * 16;
    Bytes zeroIv(16, 0);
    Bytes ref = OsslCipher("AES-128-CBC", key, zeroIv, Bytes(data.begin(), data.begin() + long(whole)), true);
    EXPECT_EQ(Hex(Bytes(out.begin(), out.begin() + long(whole))), Hex(ref)) << n;
    if (n % 16) {
      // The mask comes from the last ciphertext block, or from the zero IV when there is no whole
      // block. For n = 17, byte 16 is the data byte xored with the first byte of E(out[0..15]).
      Bytes last = whole ? Bytes(out.begin() + long(whole) - 16, out.begin() + long(whole)) : zeroIv;
      Bytes mask = OsslCipher("AES-128-ECB", key, {}, last, true);
      for (size_t i = whole; i < n; ++i) EXPECT_EQ(out[i], data[i] ^ mask[i - whole]) << n;
    }
    // A fresh object starts from the same zero IV as the encryption did.
    TCipher_Rijndael d;
    d.SetKey(key);
    d.DecryptBuffer(out.data(), out.data(), uint32_t(n));
    EXPECT_EQ(out, data) << n;
  }
  // With an IV, for every short length too.
  for (size_t n = 0; n < 50; ++n) {
    Bytes data = RandomBytes(rng, n), out(n);
    // Blowfish has 8-byte blocks, so the lengths 0 to 49 pass through every possible tail size
    // several times. The 16-byte IV is cut to 8 because a longer one is refused.
    TCipher_Blowfish c;
    c.SetKey(key);
    c.SetIV(Bytes(iv.begin(), iv.begin() + 8));
    c.EncryptBuffer(data.data(), out.data(), uint32_t(n));
    c.SetIV(Bytes(iv.begin(), iv.begin() + 8));
    c.DecryptBuffer(out.data(), out.data(), uint32_t(n));
    EXPECT_EQ(out, data) << n;
  }
}

TEST(CipherBaseTest, CbcChainsAcrossCallsAndResetRestarts) {
  std::mt19937 rng(12);
  Bytes key = RandomBytes(rng, 24), iv = RandomBytes(rng, 8), data = RandomBytes(rng, 64);
  TCipher_3DES one;
  one.SetKey(key);
  one.SetIV(iv);
  Bytes whole(64);
  one.EncryptBuffer(data.data(), whole.data(), 64);
  TCipher_3DES two;
  two.SetKey(key);
  two.SetIV(iv);
  Bytes parts(64);
  // 24 and 40 bytes are three and five whole blocks. The last ciphertext block of the first call
  // feeds the second, so the split must not show in the output.
  two.EncryptBuffer(data.data(), parts.data(), 24);
  two.EncryptBuffer(data.data() + 24, parts.data() + 24, 40);
  EXPECT_EQ(parts, whole);
  // Reset returns the chain to the IV and keeps key and IV, so the same input gives the same first
  // three blocks again.
  two.Reset();
  Bytes again(24);
  two.EncryptBuffer(data.data(), again.data(), 24);
  EXPECT_EQ(Hex(again), Hex(Bytes(whole.begin(), whole.begin() + 24)));
  // EncryptAndReset leaves the chain at the IV.
  two.EncryptAndReset(again.data(), 24);
  EXPECT_EQ(Bytes(two.Feedback(), two.Feedback() + 8), iv);
}

TEST(CipherBaseTest, ClearIVKeepsKey) {
  TCipher_Rijndael c;
  Bytes key(16, 3);
  c.SetKey(key);
  c.SetIV(Bytes(16, 0x77));
  // Clears the IV and the chain but not the key: the next encryption equals CBC with a zero IV and
  // needs no new SetKey.
  c.ClearIV();
  EXPECT_TRUE(c.KeySet());
  EXPECT_EQ(Bytes(c.IV(), c.IV() + 16), Bytes(16, 0));
  Bytes data(32, 1), out(32);
  c.EncryptBuffer(data.data(), out.data(), 32);
  EXPECT_EQ(Hex(out), Hex(OsslCipher("AES-128-CBC", key, Bytes(16, 0), data, true)));
}

TEST(CipherBaseTest, EcbRefusesPartialBlockOfABlockCipher) {
  TCipher_Rijndael c;
  c.SetMode(cmECB);
  c.SetKey(Bytes(16, 1));
  Bytes data(20, 5);
  Bytes before = data;
  // 20 bytes are one block and 4 bytes over. The length is checked before anything is written, so
  // even the first whole block stays as it was.
  EXPECT_EQ(ErrorOf([&] { c.EncryptBuffer(data.data(), data.data(), 20); }), "ECB mode needs data of whole blocks");
  EXPECT_EQ(data, before);
}

TEST(CipherBaseTest, Rc4EcbStreamsAcrossCallsAndReset) {
  std::mt19937 rng(13);
  Bytes key = RandomBytes(rng, 16), data = RandomBytes(rng, 40);
  TCipher_RC4 a, b;
  a.SetMode(cmECB);
  b.SetMode(cmECB);
  a.SetKey(key);
  b.SetKey(key);
  Bytes one(40), two(40);
  a.EncryptBuffer(data.data(), one.data(), 40);
  // Splits at 33, one byte past a multiple of 32. The key stream must go on at the next byte and
  // not start anew with each call.
  b.EncryptBuffer(data.data(), two.data(), 33);
  b.EncryptBuffer(data.data() + 33, two.data() + 33, 7);
  EXPECT_EQ(one, two);
  // Rewinds the key stream to its start without another SetKey.
  a.Reset();
  Bytes three(40);
  a.EncryptBuffer(data.data(), three.data(), 40);
  EXPECT_EQ(three, one);
  EXPECT_EQ(a.GetBlockSize(), 1u);
}

TEST(CipherBaseTest, Cast128Rounds) {
  TCipher_Cast128 c;
  // 10 bytes (80 bits) is the longest key that gets 12 rounds; from 11 bytes on there are 16.
  c.SetKey(Bytes(10, 1));
  EXPECT_EQ(c.Rounds(), 12u);
  c.SetKey(Bytes(11, 1));
  EXPECT_EQ(c.Rounds(), 16u);
}

TEST(CipherBaseTest, GcmModeRules) {
  TCipher_1DES des;
  EXPECT_EQ(ErrorOf([&] { des.SetMode(cmGCM); }), "GCM supports only symmetric block ciphers whose block size is 128 bits");
  // The refused mode must not be stored: the object stays in the cmCBC it started with.
  EXPECT_EQ(des.Mode(), cmCBC);
  TCipher_Rijndael aes;
  EXPECT_EQ(ErrorOf([&] { aes.GetTag(); }), "GCM mode must be used");
}

// A wrong, missing or short tag fails and releases no plaintext: the
// buffer still holds the ciphertext, and no valid tag can be read back.
TEST(CipherBaseTest, GcmWrongTagReleasesNothing) {
  std::mt19937 rng(14);
  Bytes key = RandomBytes(rng, 16), iv = RandomBytes(rng, 12), data = RandomBytes(rng, 100);
  TCipher_Rijndael c;
  c.SetMode(cmGCM);
  c.SetKey(key);
  c.SetIV(iv);
  Bytes ct = data;
  c.EncryptBuffer(ct.data(), ct.data(), 100);
  Bytes tag = c.GetTag();

  // Every attempt uses a new object, so no tag or chain from an earlier one can affect it. A null
  // expected leaves the tag unset; otherwise its own length is passed along, which lets the
  // 12-byte tag through to the check.
  auto attempt = [&](const Bytes& cipher, const Bytes* expected) {
    TCipher_Rijndael d;
    d.SetMode(cmGCM);
    d.SetKey(key);
    d.SetIV(iv);
    if (expected) d.SetTagRange(expected->data(), 0, int32_t(expected->size()));
    Bytes buf = cipher;
    std::string err = ErrorOf([&] { d.DecryptBuffer(buf.data(), buf.data(), uint32_t(buf.size())); });
    EXPECT_EQ(err, "Encrypted data is corrupt");
    // Decryption runs in place, so an unchanged buffer proves that the tag was checked before any
    // plaintext was written.
    EXPECT_EQ(buf, cipher) << "plaintext released";
    // In the first three attempts the ciphertext is intact, so the tag computed for it would be
    // the true one. After the failure it must not be readable.
    EXPECT_NE(d.GetTag(), tag);
  };
  attempt(ct, nullptr);  // no tag set
  Bytes wrong = tag;
  wrong[5] ^= 1;
  attempt(ct, &wrong);
  // A correct prefix is not enough: the first 12 bytes of the right tag still fail.
  Bytes shortTag(tag.begin(), tag.begin() + 12);
  attempt(ct, &shortTag);
  Bytes tampered = ct;
  tampered[50] ^= 0x80;
  attempt(tampered, &tag);
}

TEST(CipherBaseTest, TransformInterfaceFollowsLastDirection) {
  Bytes key(16, 9), data(32, 4);
  TCipher_Rijndael c;
  c.SetKey(key);
  ICryptoTransform* enc = c.CreateEncryptor();
  Bytes out(40, 0);
  // Reads 32 bytes from offset 0 and writes them from offset 8, which fills the 40-byte output
  // exactly.
  EXPECT_EQ(enc->TransformBlock(data.data(), 0, 32, out.data(), 8), 32u);
  EXPECT_EQ(Hex(Bytes(out.begin() + 8, out.end())), Hex(OsslCipher("AES-128-CBC", key, Bytes(16, 0), data, true)));
  // Returns the chain to the zero IV. Otherwise decryption would start from the last ciphertext
  // block and get the first block wrong. The test deletes neither transform pointer and resets
  // through c, so c has to stay alive while they are used.
  c.Reset();
  ICryptoTransform* dec = c.CreateDecryptor();
  dec->TransformInPlace(out.data(), 8, 32);
  EXPECT_EQ(Bytes(out.begin() + 8, out.end()), data);
  EXPECT_EQ(dec->GetBlockSize(), 16u);
}

TEST(CipherBaseTest, GeneratedKeysAndIvsDiffer) {
  TCipher_Blowfish a, b;
  a.GenerateKey();
  b.GenerateKey();
  a.GenerateIV();
  b.GenerateIV();
  EXPECT_TRUE(a.KeySet());
  EXPECT_NE(Bytes(a.IV(), a.IV() + 8), Bytes(b.IV(), b.IV() + 8));
  uint8_t x[8] = {}, y[8] = {};
  // Both objects encrypt the same zero block in CBC, so a difference must come from the generated
  // key and IV.
  a.EncryptBuffer(x, x, 8);
  b.EncryptBuffer(y, y, 8);
  EXPECT_NE(Bytes(x, x + 8), Bytes(y, y + 8));
}

TEST(CipherBaseTest, BlowfishLEExpandKey) {
  TCipher_BlowfishLE c;
  EXPECT_EQ(ErrorOf([&] { c.ExpandKey(Bytes(8, 1), Bytes{}); }), "Invalid Initialization Vector");
  // The second argument must have a usable length: 0 and 6 bytes are refused with the IV message,
  // 16 bytes are taken.
  EXPECT_EQ(ErrorOf([&] { c.ExpandKey(Bytes(8, 1), Bytes(6, 1)); }), "Invalid Initialization Vector");
  c.ExpandKey(Bytes(8, 1), Bytes(16, 2));
  EXPECT_TRUE(c.KeySet());
  // The same expansion on a fresh object gives the same schedule.
  TCipher_BlowfishLE d;
  d.ExpandKey(Bytes(8, 1), Bytes(16, 2));
  uint8_t x[8] = {1, 2, 3, 4, 5, 6, 7, 8}, y[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  // The mode may change after the expansion without losing the key. ECB keeps the IV out of the
  // result, so equal output points to equal key schedules.
  c.SetMode(cmECB);
  d.SetMode(cmECB);
  c.EncryptBuffer(x, x, 8);
  d.EncryptBuffer(y, y, 8);
  EXPECT_EQ(Bytes(x, x + 8), Bytes(y, y + 8));
  c.DecryptBuffer(x, x, 8);
  EXPECT_EQ(Hex(Bytes(x, x + 8)), "0102030405060708");
}

TEST(CipherBaseTest, ClassSizes) {
  // The key limits are in bits but defaultKey is in bytes. In each row the default is the largest
  // key: 448 / 8 = 56 for Blowfish.
  struct Row {
    std::unique_ptr<TSymmetricAlgorithm> c;
    uint32_t block, context, maxBits, minBits, skip, defaultKey;
  };
  // skip is the step between valid key lengths, so 128, 256 and 64 allow 128, 192 and 256 bits for
  // AES. It is 0 for DES, where the smallest and largest key are the same.
  Row rows[] = {{std::make_unique<TCipher_Blowfish>(), 8, 4168, 448, 32, 8, 56},
                {std::make_unique<TCipher_BlowfishLE>(), 8, 4168, 448, 32, 8, 56},
                {std::make_unique<TCipher_Rijndael>(), 16, 480, 256, 128, 64, 32},
                {std::make_unique<TCipher_1DES>(), 8, 256, 64, 64, 0, 8},
                {std::make_unique<TCipher_3DES>(), 8, 768, 192, 128, 64, 24},
                {std::make_unique<TCipher_Cast128>(), 8, 128, 128, 40, 8, 16},
                {std::make_unique<TCipher_RC2>(), 8, 128, 1024, 8, 8, 128},
                {std::make_unique<TCipher_RC4>(), 32, 512, 2048, 40, 8, 256}};
  for (auto& r : rows) {
    TCipherInfo info = r.c->GetInfo();
    EXPECT_EQ(info.BlockSize, r.block) << r.c->ClassName();
    EXPECT_EQ(info.ContextSize, r.context) << r.c->ClassName();
    EXPECT_EQ(info.KeySizes.MaxSize, r.maxBits) << r.c->ClassName();
    EXPECT_EQ(info.KeySizes.MinSize, r.minBits) << r.c->ClassName();
    EXPECT_EQ(info.KeySizes.SkipSize, r.skip) << r.c->ClassName();
    EXPECT_EQ(r.c->KeySize(), r.defaultKey) << r.c->ClassName();
    EXPECT_EQ(r.c->Mode(), cmCBC);
    // CreateNew is called through the base class and must still give an object of the same
    // concrete class.
    EXPECT_EQ(std::string(r.c->CreateNew()->ClassName()), r.c->ClassName());
  }
}
