// HMAC against RFC 2202 / RFC 4231 and OpenSSL.
#include <gtest/gtest.h>
#include <openssl/hmac.h>

#include "CryptoTestUtil.h"
#include "base/KwErrors.h"
#include "crypto/KwHMAC.h"
#include "crypto/KwHash.h"

using namespace kw;
using namespace kwtest;

namespace {

// One published case. cls is the factory from which THMAC makes its digest, so the same loop can
// run every hash, and mac is lower-case hex to match the output of Hex.
struct HmacVector {
  THashAlgorithmClass cls;
  Bytes key;
  Bytes data;
  const char* mac;
  size_t truncate;  // compare only the first bytes (RFC 4231 case 5)
};

// The value comes first and the count second, the reverse of the vector constructor. The round
// brackets matter: braces would ask for a list of two elements.
Bytes Rep(uint8_t v, size_t n) { return Bytes(n, v); }

}  // namespace

// The 80-byte and 131-byte keys are longer than the blocks of their digests, 64 and 128 bytes, so
// they take the path on which the key is hashed before use. The short keys are padded with zeros
// instead.
TEST(HmacTest, RfcVectors) {
  const Bytes k20 = Rep(0x0b, 20), k25 = FromHex("0102030405060708090a0b0c0d0e0f10111213141516171819");
  const HmacVector vectors[] = {
      // RFC 2202, HMAC-MD5
      {CreateHashOf<THash_MD5>, Rep(0x0b, 16), Text("Hi There"), "9294727a3638bb1c13f48ef8158bfc9d", 0},
      {CreateHashOf<THash_MD5>, Text("Jefe"), Text("what do ya want for nothing?"),
       "750c783e6ab0b503eaa86e310a5db738", 0},
      {CreateHashOf<THash_MD5>, Rep(0xaa, 80), Text("Test Using Larger Than Block-Size Key - Hash Key First"),
       "6b1ab7fe4bd7bf8f0b62e6ce61b9d0cd", 0},
      // RFC 2202, HMAC-SHA-1
      {CreateHashOf<THash_SHA1>, k20, Text("Hi There"), "b617318655057264e28bc0b6fb378c8ef146be00", 0},
      {CreateHashOf<THash_SHA1>, k25, Rep(0xcd, 50), "4c9007f4026250c6bc8414f9bf50c86c2d7235da", 0},
      {CreateHashOf<THash_SHA1>, Rep(0xaa, 80), Text("Test Using Larger Than Block-Size Key - Hash Key First"),
       "aa4ae5e15272d00e95705637ce8a3b55ed402112", 0},
      // RFC 4231 cases 1, 2, 6, 7
      {CreateHashOf<THash_SHA2_256>, k20, Text("Hi There"),
       "b0344c61d8db38535ca8afceaf0bf12b881dc200c9833da726e9376c2e32cff7", 0},
      {CreateHashOf<THash_SHA2_512>, k20, Text("Hi There"),
       "87aa7cdea5ef619d4ff0b4241a1d6cb02379f4e2ce4ec2787ad0b30545e17cdedaa833b7d6b8a702038b274eaea3f4e4"
       "be9d914eeb61f1702e696c203a126854", 0},
      {CreateHashOf<THash_SHA2_256>, Text("Jefe"), Text("what do ya want for nothing?"),
       "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843", 0},
      {CreateHashOf<THash_SHA2_512>, Text("Jefe"), Text("what do ya want for nothing?"),
       "164b7a7bfcf819e2e395fbe73b56e0a387bd64222e831fd610270cd7ea2505549758bf75c05a994a6d034f65f8f0e6fd"
       "caeab1a34d4a6b4b636e070a38bce737", 0},
      {CreateHashOf<THash_SHA2_256>, Rep(0xaa, 131), Text("Test Using Larger Than Block-Size Key - Hash Key First"),
       "60e431591ee0b67f0d8a26aacbf5b77f8e0bc6213728c5140546040f0ee37f54", 0},
      {CreateHashOf<THash_SHA2_512>, Rep(0xaa, 131), Text("Test Using Larger Than Block-Size Key - Hash Key First"),
       "80b24263c7c1a3ebb71493c1dd7be8b49b46d1f41b4aeec1121b013783f8f3526b56d037e05f2598bd0fd2215d6a1e52"
       "95e64f73f63f0aec8b915a985d786598", 0},
      {CreateHashOf<THash_SHA2_256>, FromHex("0c0c0c0c0c0c0c0c0c0c0c0c0c0c0c0c0c0c0c0c"), Text("Test With Truncation"),
       "a3b6167473100ee06e0c796c2955552b", 16},
  };
  for (const auto& v : vectors) {
    THMAC mac(v.cls, v.key);
    Bytes out = mac.ComputeHash(v.data);
    // The standard publishes only the first 16 of the 32 bytes for this case, so the rest is cut
    // off before comparing.
    if (v.truncate) out.resize(v.truncate);
    EXPECT_EQ(Hex(out), v.mac);
  }
}

TEST(HmacTest, MissingDigestClass) {
  try {
    // The constructor itself must throw; FAIL is reached only if it accepts the null class. The
    // text is compared exactly, so rewording the message breaks this test.
    THMAC mac(nullptr, Bytes{1});
    FAIL();
  } catch (const kw::Exception& e) {
    EXPECT_STREQ(e.what(), "Invalid input arguments");
  }
}

TEST(HmacTest, KeyLengthsAroundTheBlockAgainstOpenSsl) {
  // block is the digest's block size in bytes, from which the key lengths below are worked out.
  struct Kind {
    THashAlgorithmClass cls;
    const EVP_MD* md;
    size_t block;
  };
  const Kind kinds[] = {{CreateHashOf<THash_MD5>, EVP_md5(), 64},
                        {CreateHashOf<THash_SHA1>, EVP_sha1(), 64},
                        {CreateHashOf<THash_SHA2_256>, EVP_sha256(), 64},
                        {CreateHashOf<THash_SHA2_384>, EVP_sha384(), 128},
                        {CreateHashOf<THash_SHA2_512>, EVP_sha512(), 128}};
  std::mt19937 rng(77);
  for (const auto& k : kinds) {
    // For a 64-byte block these are 0, 1, 63, 64, 65 and 131. A key of exactly one block is used
    // as it is, while one byte more means that it is hashed first, so the middle three straddle
    // the change.
    for (size_t keyLen : {size_t(0), size_t(1), k.block - 1, k.block, k.block + 1, 2 * k.block + 3}) {
      for (size_t msgLen : {0u, 1u, 63u, 64u, 65u, 200u}) {
        Bytes key = RandomBytes(rng, keyLen), msg = RandomBytes(rng, msgLen);
        unsigned char ref[EVP_MAX_MD_SIZE];
        unsigned int refLen = 0;
        // data() of an empty vector may be null. OpenSSL is given this valid address with a length
        // of zero instead, so the byte is never read.
        static const unsigned char kEmpty[1] = {0};
        HMAC(k.md, key.empty() ? kEmpty : key.data(), int(key.size()), msg.empty() ? kEmpty : msg.data(), msg.size(), ref, &refLen);
        THMAC mac(k.cls, key);
        EXPECT_EQ(mac.GetHashSize(), int(refLen));
        Bytes first = mac.ComputeHash(msg);
        EXPECT_EQ(Hex(first), Hex(Bytes(ref, ref + refLen))) << "key " << keyLen << " msg " << msgLen;
        EXPECT_EQ(Hex(mac.ComputeHash(msg)), Hex(first));  // twice in a row
        // Streaming: pieces, TransformFinalBlock, Initialize.
        mac.TransformBlock(msg.data(), 0, uint32_t(msg.size() / 2));
        // The first half is rounded down and this call takes the rest: 65 bytes split into 32 and
        // 33, and a one-byte message into an empty piece and the whole byte.
        mac.TransformFinalBlock(msg.data(), uint32_t(msg.size() / 2), uint32_t(msg.size() - msg.size() / 2));
        EXPECT_EQ(Hex(mac.Hash()), Hex(first));
        mac.Initialize();
      }
    }
  }
}

// One object over many messages in a row, ended every way the base allows:
// the keyed states set up at construction must serve each message afresh.
TEST(HmacTest, KeyedStateServesEveryMessage) {
  struct Kind {
    THashAlgorithmClass cls;
    const EVP_MD* md;
  };
  const Kind kinds[] = {{CreateHashOf<THash_SHA1>, EVP_sha1()}, {CreateHashOf<THash_SHA2_512>, EVP_sha512()}};
  std::mt19937 rng(4096);
  for (const auto& k : kinds) {
    // 1 to 200 bytes, so depending on the draw the key is padded or hashed first. It is fixed for
    // the 60 messages that follow.
    Bytes key = RandomBytes(rng, 1 + rng() % 200);
    THMAC mac(k.cls, key);
    for (int i = 0; i < 60; ++i) {
      Bytes msg = RandomBytes(rng, rng() % 300);
      unsigned char ref[EVP_MAX_MD_SIZE];
      unsigned int refLen = 0;
      static const unsigned char kEmpty[1] = {0};
      HMAC(k.md, key.data(), int(key.size()), msg.empty() ? kEmpty : msg.data(), msg.size(), ref, &refLen);
      const std::string want = Hex(Bytes(ref, ref + refLen));
      // The three endings take turns, so each of them is followed by a different one and must
      // leave the object fit for it.
      switch (i % 3) {
        // No Initialize here, because ComputeHash resets the object itself. The next round feeds
        // data straight away and would show it if that were not so.
        case 0:
          EXPECT_EQ(Hex(mac.ComputeHash(msg)), want) << i;
          break;
        case 1:
          mac.TransformFinalBlock(msg.data(), 0, uint32_t(msg.size()));
          EXPECT_EQ(Hex(mac.Hash()), want) << i;
          // TransformFinalBlock leaves the object on the finished message so that Hash can be
          // read. Initialize has to come after that read and before the next message.
          mac.Initialize();
          break;
        default: {
          // Rounded down, with the remainder going to the last piece: 200 bytes become 66, 66 and
          // 68. Messages under 3 bytes have a cut of 0 and go wholly into the final call.
          size_t cut = msg.size() / 3;
          mac.TransformBlock(msg.data(), 0, uint32_t(cut));
          mac.TransformBlock(msg.data(), uint32_t(cut), uint32_t(cut));
          mac.TransformFinalBlock(msg.data(), uint32_t(2 * cut), uint32_t(msg.size() - 2 * cut));
          EXPECT_EQ(Hex(mac.Hash()), want) << i;
          mac.Initialize();
        }
      }
    }
  }
}

TEST(HmacTest, AssignStateContinuesUnderTheSameKeyOnly) {
  const Bytes key = Text("key"), msg = Text("a message of some length, longer than nothing");
  THMAC a(CreateHashOf<THash_SHA2_512>, key), b(CreateHashOf<THash_SHA2_512>, key);
  const Bytes one = THMAC(CreateHashOf<THash_SHA2_512>, key).ComputeHash(msg);
  a.TransformBlock(msg.data(), 0, 10);
  // b now stands 10 bytes into the message without having seen them, so it must go on from offset
  // 10 to reach the one-shot result.
  b.AssignState(a);
  b.TransformFinalBlock(msg.data(), 10, uint32_t(msg.size() - 10));
  EXPECT_EQ(Hex(b.Hash()), Hex(one));
  // Each of these differs from a in one respect only, the key or the digest, so each refusal is
  // tested by itself.
  THMAC otherKey(CreateHashOf<THash_SHA2_512>, Text("another"));
  THMAC otherDigest(CreateHashOf<THash_SHA2_256>, key);
  EXPECT_THROW(otherKey.AssignState(a), kw::Exception);
  EXPECT_THROW(otherDigest.AssignState(a), kw::Exception);
  THash_SHA2_512 plain;
  // A plain SHA-512 must not take over an HMAC either, even though the HMAC is built on the same
  // digest.
  EXPECT_THROW(plain.AssignState(a), kw::Exception);
}
