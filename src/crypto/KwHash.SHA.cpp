// SHA-1, SHA-224 and SHA-256 (FIPS 180-4).
#include <cstring>

#include "crypto/KwCryptoHw.h"
#include "crypto/KwHash.h"
#include "crypto/KwSymmetricAlgorithm.h"
#include "crypto/KwRNG.Utils.h"

namespace kw {

// Pads as the MD4 version does, but stores the bit count big-endian. With 60 bytes held, p becomes
// 61: three zeros close that block, and a second block of 56 zeros carries the count.
void THash_SHA::Finish() {
  uint32_t p = count_ % 64;
  buffer_[p++] = 0x80;
  if (p > 56) {
    std::memset(buffer_ + p, 0, 64 - p);
    Compress(buffer_, 1);
    p = 0;
  }
  std::memset(buffer_ + p, 0, 64 - p);
  WriteUInt64BE(uint64_t(count_) * 8, buffer_, 56);
  Compress(buffer_, 1);
}

void THash_SHA::WriteDigest(uint8_t* out, int size) const {
  for (int i = 0; i < size; i += 4) WriteUInt32BE(digest_[i / 4], out, uint32_t(i));
}

void THash_SHA1::Initialize() {
  // The base call resets the count and buffer and sets the first four words, which SHA-1 shares
  // with MD4. Only the fifth is its own.
  THash_MD4::Initialize();
  digest_[4] = 0xC3D2E1F0;
}

namespace {
inline uint32_t Rol(uint32_t x, int n) { return (x << n) | (x >> (32 - n)); }
inline uint32_t Ror(uint32_t x, int n) { return (x >> n) | (x << (32 - n)); }
}  // namespace

void THash_SHA1::Compress(const uint8_t* data, size_t blocks) {
  // The switch and the CPU are checked on each call, and both paths keep the chaining state in
  // digest_.
  if (CryptoHardwareEnabled() && crypto_hw::CpuHasSha()) {
    crypto_hw::Sha1Compress(digest_, data, blocks);
    return;
  }
  for (; blocks > 0; --blocks, data += 64) {
    uint32_t w[16];
    for (int i = 0; i < 16; ++i) w[i] = ReadUInt32BE(data, uint32_t(4 * i));
    uint32_t a = digest_[0], b = digest_[1], c = digest_[2], d = digest_[3], e = digest_[4];
    for (int i = 0; i < 80; ++i) {
      uint32_t wi;
      if (i < 16) {
        wi = w[i];
      } else {
        // w is a ring of 16 words. Modulo 16, i + 13, i + 8 and i + 2 are the words 3, 8 and 14
        // back, and slot i & 15 still holds the word 16 back. For i = 16 the slots are 13, 8, 2
        // and 0. The new word may overwrite the oldest, as no later step reads it.
        wi = Rol(w[(i + 13) & 15] ^ w[(i + 8) & 15] ^ w[(i + 2) & 15] ^ w[i & 15], 1);
        w[i & 15] = wi;
      }
      uint32_t f, k;
      if (i < 20) {
        // Takes each bit from c where b has a 1 and from d where b has a 0, without needing a NOT.
        f = d ^ (b & (c ^ d));
        k = 0x5A827999;
      } else if (i < 40) {
        f = b ^ c ^ d;
        k = 0x6ED9EBA1;
      } else if (i < 60) {
        // The majority of the three bits: set when b and c agree on 1, or when d and at least one
        // of them are 1.
        f = (b & c) | (d & (b | c));
        k = 0x8F1BBCDC;
      } else {
        f = b ^ c ^ d;
        k = 0xCA62C1D6;
      }
      uint32_t t = Rol(a, 5) + f + e + k + wi;
      e = d;
      d = c;
      c = Rol(b, 30);
      b = a;
      a = t;
    }
    digest_[0] += a;
    digest_[1] += b;
    digest_[2] += c;
    digest_[3] += d;
    digest_[4] += e;
  }
}

void THash_SHA2_256::Initialize() {
  THash_MD4::Initialize();
  static const uint32_t iv[8] = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                                 0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};
  // Has to follow the base call, which would otherwise put the MD4 start values into the first
  // four words.
  std::memcpy(digest_, iv, sizeof iv);
}

// Uses its own start values. All eight words are needed although the digest has only 28 bytes,
// because the compression works on the full state.
void THash_SHA2_224::Initialize() {
  THash_MD4::Initialize();
  static const uint32_t iv[8] = {0xc1059ed8, 0x367cd507, 0x3070dd17, 0xf70e5939,
                                 0xffc00b31, 0x68581511, 0x64f98fa7, 0xbefa4fa4};
  std::memcpy(digest_, iv, sizeof iv);
}

namespace {
constexpr uint32_t kSha256K[64] = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2};
}  // namespace

void THash_SHA2_256::Compress(const uint8_t* data, size_t blocks) {
  if (CryptoHardwareEnabled() && crypto_hw::CpuHasSha()) {
    crypto_hw::Sha256Compress(digest_, data, blocks, kSha256K);
    return;
  }
  for (; blocks > 0; --blocks, data += 64) {
    uint32_t w[64];
    for (int i = 0; i < 16; ++i) w[i] = ReadUInt32BE(data, uint32_t(4 * i));
    // Each word depends on those 2, 7, 15 and 16 places back, so the table must be filled in
    // ascending order.
    for (int i = 16; i < 64; ++i) {
      uint32_t s0 = Ror(w[i - 15], 7) ^ Ror(w[i - 15], 18) ^ (w[i - 15] >> 3);
      uint32_t s1 = Ror(w[i - 2], 17) ^ Ror(w[i - 2], 19) ^ (w[i - 2] >> 10);
      w[i] = w[i - 16] + s0 + w[i - 7] + s1;
    }
    uint32_t a = digest_[0], b = digest_[1], c = digest_[2], d = digest_[3];
    uint32_t e = digest_[4], f = digest_[5], g = digest_[6], h = digest_[7];
    for (int i = 0; i < 64; ++i) {
      uint32_t s1 = Ror(e, 6) ^ Ror(e, 11) ^ Ror(e, 25);
      uint32_t ch = g ^ (e & (f ^ g));
      uint32_t t1 = h + s1 + ch + kSha256K[i] + w[i];
      uint32_t s0 = Ror(a, 2) ^ Ror(a, 13) ^ Ror(a, 22);
      uint32_t maj = (a & b) | (c & (a | b));
      uint32_t t2 = s0 + maj;
      // The values move from h towards a, so that each is read before it is overwritten. t1 enters
      // the state twice, in e and in a.
      h = g;
      g = f;
      f = e;
      e = d + t1;
      d = c;
      c = b;
      b = a;
      a = t1 + t2;
    }
    digest_[0] += a;
    digest_[1] += b;
    digest_[2] += c;
    digest_[3] += d;
    digest_[4] += e;
    digest_[5] += f;
    digest_[6] += g;
    digest_[7] += h;
  }
}

}  // namespace kw
