// Digests against the standards' vectors and against OpenSSL.
#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "CryptoTestUtil.h"
#include "base/KwErrors.h"
#include "crypto/KwCipher.Tables.h"
#include "crypto/KwCryptoHw.h"
#include "crypto/KwHash.h"
#include "crypto/KwSymmetricAlgorithm.h"

using namespace kw;
using namespace kwtest;

namespace {

// One row per digest class, used by the loops that run a check over all of them. make is a factory
// and not an object, so that each check can start from an untouched instance. A null ossl leaves
// the class out of the random comparison with OpenSSL, and size is the digest length in bytes.
struct HashKind {
  const char* name;        // our class
  const char* ossl;        // OpenSSL's name, or nullptr
  std::function<std::unique_ptr<THashAlgorithm>()> make;
  int size;
};

std::vector<HashKind> Kinds() {
  return {
      {"MD2", nullptr, [] { return std::make_unique<THash_MD2>(); }, 16},
      {"MD4", "MD4", [] { return std::make_unique<THash_MD4>(); }, 16},
      {"MD5", "MD5", [] { return std::make_unique<THash_MD5>(); }, 16},
      {"SHA1", "SHA1", [] { return std::make_unique<THash_SHA1>(); }, 20},
      {"SHA224", "SHA224", [] { return std::make_unique<THash_SHA2_224>(); }, 28},
      {"SHA256", "SHA256", [] { return std::make_unique<THash_SHA2_256>(); }, 32},
      {"SHA384", "SHA384", [] { return std::make_unique<THash_SHA2_384>(); }, 48},
      {"SHA512", "SHA512", [] { return std::make_unique<THash_SHA2_512>(); }, 64},
      {"BLAKE2b", "BLAKE2B-512", [] { return std::make_unique<THash_Blake2b>(); }, 64},
  };
}

// Linear search by name in a table that is built on the first call. The table is static because
// the function returns a reference into it. An unknown name throws, so a misspelt row in kVectors
// fails its test instead of being passed over.
const HashKind& Kind(const std::string& name) {
  static const auto kinds = Kinds();
  for (const auto& k : kinds)
    if (name == k.name) return k;
  throw std::runtime_error("no such hash");
}

// hash must equal the name of a HashKind, since the factory is looked up by it. digest has to be
// lower-case hex, because it is compared as text with the output of Hex.
struct Vector {
  const char* hash;
  std::string message;
  const char* digest;
};

// 56 bytes. With the 0x80 byte and the 8-byte length that makes 65, one more than a 64-byte block
// holds, so the padding needs a second block.
const std::string kLong448 = "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq";
// 112 bytes, the same case for 128-byte blocks: 112 + 1 + 16 = 129, so SHA-384 and SHA-512 have to
// pad into a second block.
const std::string kLong896 =
    "abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklmnopqrlmnopqrsmnopqrstnopqrstu";

// The rows copy kLong448 and kLong896 at start-up. Objects in one source file are initialised in
// order of definition, so both strings must stay above this table.
const Vector kVectors[] = {
    // RFC 1319
    {"MD2", "", "8350e5a3e24c153df2275c9f80692773"},
    {"MD2", "a", "32ec01ec4a6dac72c0ab96fb34c0b5d1"},
    {"MD2", "abc", "da853b0d3f88d99b30283a69e6ded6bb"},
    {"MD2", "message digest", "ab4f496bfb2a530b219ff33031fe06b0"},
    {"MD2", "abcdefghijklmnopqrstuvwxyz", "4e8ddff3650292ab5a4108c3aa47940b"},
    {"MD2", "12345678901234567890123456789012345678901234567890123456789012345678901234567890",
     "d5976f79d83d3a0dc9806c3c66f3efd8"},
    // RFC 1320
    {"MD4", "", "31d6cfe0d16ae931b73c59d7e0c089c0"},
    {"MD4", "abc", "a448017aaf21d8525fc10ae87aa6729d"},
    {"MD4", "message digest", "d9130a8164549fe818874806e1c7014b"},
    {"MD4", "12345678901234567890123456789012345678901234567890123456789012345678901234567890",
     "e33b4ddc9c38f2199c3e7b164fcc0536"},
    // RFC 1321
    {"MD5", "", "d41d8cd98f00b204e9800998ecf8427e"},
    {"MD5", "abc", "900150983cd24fb0d6963f7d28e17f72"},
    {"MD5", "message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
    {"MD5", "12345678901234567890123456789012345678901234567890123456789012345678901234567890",
     "57edf4a22be3c955ac49da2e2107b67a"},
    // FIPS 180-4 examples
    {"SHA1", "", "da39a3ee5e6b4b0d3255bfef95601890afd80709"},
    {"SHA1", "abc", "a9993e364706816aba3e25717850c26c9cd0d89d"},
    {"SHA1", kLong448, "84983e441c3bd26ebaae4aa1f95129e5e54670f1"},
    {"SHA224", "abc", "23097d223405d8228642a477bda255b32aadbce4bda0b3f7e36c9da7"},
    {"SHA224", "", "d14a028c2a3a2bc9476102bb288234c415a2b01f828ea62ac5b3e42f"},
    {"SHA256", "", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
    {"SHA256", "abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
    {"SHA256", kLong448, "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
    {"SHA384", "",
     "38b060a751ac96384cd9327eb1b1e36a21fdb71114be07434c0cc7bf63f6e1da274edebfe76f65fbd51ad2f14898b95b"},
    {"SHA384", "abc",
     "cb00753f45a35e8bb5a03d699ac65007272c32ab0eded1631a8b605a43ff5bed8086072ba1e7cc2358baeca134c825a7"},
    {"SHA384", kLong896,
     "09330c33f71147e83d192fc782cd1b4753111b173b3b05d22fa08086e3b0f712fcc7c71a557e2db966c3e9fa91746039"},
    {"SHA512", "",
     "cf83e1357eefb8bdf1542850d66d8007d620e4050b5715dc83f4a921d36ce9ce47d0d13c5d85f2b0ff8318d2877eec2f"
     "63b931bd47417a81a538327af927da3e"},
    {"SHA512", "abc",
     "ddaf35a193617abacc417349ae20413112e6fa4e89a97ea20a9eeee64b55d39a2192992a274fc1a836ba3c23a3feebbd"
     "454d4423643ce80e2a9ac94fa54ca49f"},
    {"SHA512", kLong896,
     "8e959b75dae313da8cf4f72814fc143f8f7779c6eb9f7fa17299aeadb6889018501d289e4900f7e4331b99dec4b5433a"
     "c7d329eeb6dd26545e96e55b874be909"},
    // RFC 7693 appendix A
    {"BLAKE2b", "abc",
     "ba80a53f981c4d0d6a2797b69f12f6e94c212f14685ac4b74b12bb6fdbffa2d17d87c5392aab792dc252d5de4533cc95"
     "18d38aa8dbf1925ab92386edd4009923"},
    {"BLAKE2b", "",
     "786a02f742015903c6c6fd852552d272912f4740e15847618a86e217f71f5419d25e1031afee585313896444934eb04b"
     "903a685b1448b755d56f701afe9be2ce"},
};

}  // namespace

TEST(HashTest, PublishedVectors) {
  for (const auto& v : kVectors) {
    // Each vector gets a new object, so a wrong digest cannot be caused by the vector before it.
    // Reuse of one object has its own test below.
    auto h = Kind(v.hash).make();
    EXPECT_EQ(Hex(h->ComputeHash(Text(v.message))), v.digest) << v.hash << " of \"" << v.message << "\"";
  }
}

TEST(HashTest, MillionA) {
  // 1,000,000 is 15625 * 64, so the message ends exactly on a block boundary for both digests and
  // the padding makes up a whole block of its own.
  Bytes a(1000000, 'a');
  THash_SHA1 sha1;
  EXPECT_EQ(Hex(sha1.ComputeHash(a)), "34aa973cd4c4daa4f61eeb2bdbad27316534016f");
  THash_SHA2_256 sha256;
  EXPECT_EQ(Hex(sha256.ComputeHash(a)), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0");
}

TEST(HashTest, HashSizes) {
  for (const auto& k : Kinds()) EXPECT_EQ(k.make()->GetHashSize(), k.size) << k.name;
}

// Lengths that straddle the one- and two-block padding boundaries, and
// random lengths, against OpenSSL.
TEST(HashTest, MatchesOpenSslAcrossPaddingBoundaries) {
  // The sequence of mt19937 is fixed by the C++ standard, so a constant seed gives the same
  // lengths and data on each run and a failure can be repeated.
  std::mt19937 rng(1234);
  // With 64-byte blocks and an 8-byte length, 55 bytes still pad into one block (55 + 1 + 8 = 64)
  // and 56 need two. With 128-byte blocks and a 16-byte length the step is between 111 (111 + 1 +
  // 16 = 128) and 112.
  std::vector<size_t> lengths = {0, 1, 15, 16, 17, 55, 56, 57, 63, 64, 65, 111, 112, 113, 127, 128, 129, 255, 256, 1000};
  for (int i = 0; i < 40; ++i) lengths.push_back(rng() % 5000);
  // With the processor's SHA extensions where it has them, and without.
  for (bool hardware : {true, false}) {
    // Switched before the objects are made, so the setting already holds when each one is
    // constructed and for everything it hashes.
    kw::SetCryptoHardwareEnabled(hardware);
    for (const auto& k : Kinds()) {
      if (k.ossl == nullptr) continue;
      // One object serves all lengths, so each ComputeHash must also leave nothing behind that
      // would change the next digest.
      auto h = k.make();
      for (size_t n : lengths) {
        Bytes data = RandomBytes(rng, n);
        Bytes ref = OsslDigest(k.ossl, data);
        // Without a reference digest the comparison below would say nothing about our class, so
        // the test stops here and names the algorithm.
        ASSERT_FALSE(ref.empty()) << k.ossl;
        EXPECT_EQ(Hex(h->ComputeHash(data)), Hex(ref)) << k.name << " length " << n << " hardware " << hardware;
      }
    }
  }
  // Leaves the hardware paths switched on for tests that run later in the same process.
  kw::SetCryptoHardwareEnabled(true);
}

TEST(HashTest, PiecewiseFeedingEqualsOneShot) {
  std::mt19937 rng(99);
  for (const auto& k : Kinds()) {
    Bytes data = RandomBytes(rng, 3000);
    auto one = k.make()->ComputeHash(data);
    auto h = k.make();
    size_t pos = 0;
    while (pos < data.size()) {
      // A piece is 0 to 149 bytes long, cut to what is left. Pieces therefore end in the middle of
      // blocks, span several of them, and are sometimes empty; an empty one leaves pos alone and
      // the loop simply draws again.
      size_t n = std::min<size_t>(data.size() - pos, rng() % 150);
      h->TransformBlock(data.data(), uint32_t(pos), uint32_t(n));
      pos += n;
    }
    // All the data has been fed already, so the final call brings no bytes and only closes the
    // message.
    h->TransformFinalBlock(nullptr, 0, 0);
    EXPECT_EQ(Hex(h->Hash()), Hex(one)) << k.name;
    // State is back at 0 once the message is finished; the next test shows it at 1 while one is
    // open.
    EXPECT_EQ(h->State(), 0);
  }
}

TEST(HashTest, StateAndReuse) {
  for (const auto& k : Kinds()) {
    auto h = k.make();
    Bytes msg = Text("The quick brown fox");
    auto first = h->ComputeHash(msg);
    EXPECT_EQ(Hex(h->ComputeHash(msg)), Hex(first)) << k.name;
    EXPECT_EQ(Hex(h->Hash()), Hex(first));
    // Follows ComputeHash directly, with no Initialize between them: ComputeHash has to leave the
    // object ready for a new message, which TransformFinalBlock does not.
    h->TransformBlock(msg.data(), 0, uint32_t(msg.size()));
    EXPECT_EQ(h->State(), 1);
    h->TransformFinalBlock(nullptr, 0, 0);
    EXPECT_EQ(Hex(h->Hash()), Hex(first));
    // Without Initialize the next message would continue the finished one.
    h->Initialize();
    // The whole message goes through the final call alone, so that call must hash full data and
    // not just a leftover tail.
    h->TransformFinalBlock(msg.data(), 0, uint32_t(msg.size()));
    EXPECT_EQ(Hex(h->Hash()), Hex(first)) << k.name;
    // The empty message through TransformFinalBlock(nil, 0).
    h->Initialize();
    h->TransformFinalBlock(nullptr, 0, 0);
    EXPECT_EQ(Hex(h->Hash()), Hex(k.make()->ComputeHash(Bytes{}))) << k.name;
  }
}

TEST(HashTest, TransformBlockCopyCopiesToAnotherBuffer) {
  THash_SHA1 h;
  Bytes in = Text("0123456789"), out(12, 0);
  // Takes 5 bytes from offset 2 of the input, \"23456\", writes them from offset 1 of the output
  // and returns the count. The digest further down shows that exactly this slice was hashed, not
  // the whole input.
  EXPECT_EQ(h.TransformBlockCopy(in.data(), 2, 5, out.data(), 1), 5u);
  EXPECT_EQ(std::string(out.begin() + 1, out.begin() + 6), "23456");
  h.TransformFinalBlock(nullptr, 0, 0);
  EXPECT_EQ(Hex(h.Hash()), Hex(THash_SHA1().ComputeHash(Text("23456"))));
}

TEST(HashTest, Blake2bDigestLengthAndKey) {
  THash_Blake2b h;
  // Digest lengths run from 1 to 64 bytes and keys go up to 64, so 0 and 65 are the nearest values
  // that must be refused.
  EXPECT_THROW(h.SetDigestLength(0), kw::Exception);
  EXPECT_THROW(h.SetDigestLength(65), kw::Exception);
  EXPECT_THROW(h.SetKey(Bytes(65, 1)), kw::Exception);
  h.SetDigestLength(32);
  EXPECT_EQ(h.GetHashSize(), 32);
  // RFC 7693 keyed self-test shape: compare with OpenSSL's BLAKE2b MAC.
  EnsureOpenSslProviders();
  std::mt19937 rng(5);
  // Lengths on both sides of the 128-byte block, plus the empty message, for which the key block
  // is the only input.
  for (size_t n : {0u, 1u, 127u, 128u, 129u, 300u}) {
    Bytes key = RandomBytes(rng, 1 + rng() % 64), msg = RandomBytes(rng, n);
    THash_Blake2b k;
    // The key has to be set before any data: BLAKE2b hashes it first, padded with zeros to a full
    // block.
    k.SetKey(key);
    k.TransformFinalBlock(msg.data(), 0, uint32_t(msg.size()));
    EVP_MAC* mac = EVP_MAC_fetch(nullptr, "BLAKE2BMAC", nullptr);
    ASSERT_NE(mac, nullptr);
    EVP_MAC_CTX* ctx = EVP_MAC_CTX_new(mac);
    ASSERT_EQ(EVP_MAC_init(ctx, key.data(), key.size(), nullptr), 1);
    EVP_MAC_update(ctx, msg.data(), msg.size());
    unsigned char out[64];
    size_t outLen = 0;
    EVP_MAC_final(ctx, out, &outLen, sizeof out);
    EVP_MAC_CTX_free(ctx);
    EVP_MAC_free(mac);
    // Neither side sets an output length, so both produce the full 64 bytes.
    EXPECT_EQ(Hex(k.Hash()), Hex(Bytes(out, out + outLen))) << "length " << n;
  }
  // BLAKE2b-256 of "abc".
  THash_Blake2b s;
  // BLAKE2b mixes the digest length into its starting state. The 32-byte result is therefore a
  // digest of its own and not the first half of the 64-byte one.
  s.SetDigestLength(32);
  EXPECT_EQ(Hex(s.ComputeHash(Text("abc"))), "bddd813c634239723171ef3fee98579b94964e3bb1cb3e427262c8c068d52319");
}

TEST(HashTest, Blake2bExactBlockIsOneFinalCompression) {
  // 128 bytes: one block, compressed once with the final flag; the result
  // must equal OpenSSL's (which would differ if an extra empty block ran).
  std::mt19937 rng(7);
  // A full block has to be held back until it is known whether more data follows, because the last
  // block is compressed with a different flag. A length of exactly 128 is where that matters.
  Bytes msg = RandomBytes(rng, 128);
  THash_Blake2b h;
  EXPECT_EQ(Hex(h.ComputeHash(msg)), Hex(OsslDigest("BLAKE2B-512", msg)));
}

// A second object takes over a message part way and finishes it; the first
// finishes its own copy; both give the one-shot digest.
TEST(HashTest, AssignStateContinuesTheMessage) {
  std::mt19937 rng(31);
  for (const auto& k : Kinds()) {
    for (size_t split : {0u, 1u, 63u, 64u, 65u, 127u, 128u, 129u, 300u}) {
      // At least one byte more than split, so the final call always has between 1 and 200 bytes
      // left to hash.
      Bytes msg = RandomBytes(rng, split + 1 + rng() % 200);
      const Bytes one = k.make()->ComputeHash(msg);
      auto first = k.make(), second = k.make();
      second->TransformBlock(msg.data(), 0, uint32_t(msg.size()));  // state to be overwritten
      first->TransformBlock(msg.data(), 0, uint32_t(split));
      // Has to bring over the buffered partial block and the length so far as well as the chaining
      // value. A split of 65, for instance, leaves one byte waiting in a 64-byte block.
      second->AssignState(*first);
      second->TransformFinalBlock(msg.data(), uint32_t(split), uint32_t(msg.size() - split));
      // The first object finishes after the second, so if the two shared a buffer instead of each
      // having its own, this digest would come out wrong.
      first->TransformFinalBlock(msg.data(), uint32_t(split), uint32_t(msg.size() - split));
      EXPECT_EQ(Hex(second->Hash()), Hex(one)) << k.name << " split " << split;
      EXPECT_EQ(Hex(first->Hash()), Hex(one)) << k.name << " split " << split;
    }
  }
}

TEST(HashTest, AssignStateRefusesAnotherClass) {
  THash_SHA2_256 sha256;
  THash_SHA2_224 sha224;
  THash_SHA2_512 sha512;
  THash_SHA2_384 sha384;
  THash_MD5 md5;
  THash_MD4 md4;
  // SHA-224 and SHA-256 work on the same kind of state and differ in starting values and output
  // length, as do SHA-384 and SHA-512. A copy would fit but give a digest of neither, so the class
  // itself must match.
  EXPECT_THROW(sha256.AssignState(sha224), kw::Exception);
  EXPECT_THROW(sha224.AssignState(sha256), kw::Exception);
  EXPECT_THROW(sha512.AssignState(sha384), kw::Exception);
  EXPECT_THROW(md5.AssignState(md4), kw::Exception);
  EXPECT_THROW(md4.AssignState(sha512), kw::Exception);
}

// Each SHA-512 engine the processor can run, over whole padded messages of
// one to several blocks, against OpenSSL's digest.
TEST(HashTest, Sha512EnginesMatchOpenSsl) {
  using Engine = void (*)(uint64_t*, const uint8_t*, size_t, const uint64_t*);
  std::vector<std::pair<const char*, Engine>> engines;
  // An engine is listed only if the processor has its instructions; calling it elsewhere would
  // stop the program with an illegal instruction.
  if (crypto_hw::CpuHasAvxBmi2()) engines.push_back({"AVX", crypto_hw::Sha512Compress});
  if (crypto_hw::CpuHasAvx512Vl()) engines.push_back({"AVX-512", crypto_hw::Sha512CompressAvx512});
  if (engines.empty()) GTEST_SKIP() << "no SHA-512 engine for this processor";
  std::mt19937 rng(512);
  for (const auto& [name, engine] : engines) {
    for (size_t n : {0u, 111u, 112u, 128u, 500u, 1000u, 4096u}) {
      Bytes msg = RandomBytes(rng, n);
      Bytes padded = msg;  // FIPS 180-4 padding to whole 128-byte blocks
      padded.push_back(0x80);
      while (padded.size() % 128 != 112) padded.push_back(0);
      // The length field is 16 bytes, big-endian, and counts bits. These 8 zero bytes are its
      // upper half. For n = 112 the message grows to 113, then with zeros to 240, and ends at 256
      // bytes, two blocks; the field's last two bytes are 03 80, for 896 bits.
      padded.resize(padded.size() + 8, 0);
      for (int i = 7; i >= 0; --i) padded.push_back(uint8_t((uint64_t(n) * 8) >> (8 * i)));
      // The SHA-512 starting value from FIPS 180-4. The engine updates it in place, so each
      // message needs a fresh copy.
      uint64_t state[8] = {0x6a09e667f3bcc908ULL, 0xbb67ae8584caa73bULL, 0x3c6ef372fe94f82bULL,
                           0xa54ff53a5f1d36f1ULL, 0x510e527fade682d1ULL, 0x9b05688c2b3e6c1fULL,
                           0x1f83d9abfb41bd6bULL, 0x5be0cd19137e2179ULL};
      engine(state, padded.data(), padded.size() / 128, crypto_tables::kSha512K);
      Bytes digest;
      // The digest is the eight state words written with the most significant byte first, whatever
      // the byte order of the machine.
      for (uint64_t w : state)
        for (int i = 7; i >= 0; --i) digest.push_back(uint8_t(w >> (8 * i)));
      EXPECT_EQ(Hex(digest), Hex(OsslDigest("SHA512", msg))) << name << " length " << n;
    }
  }
}
