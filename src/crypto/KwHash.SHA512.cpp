// SHA-384 and SHA-512 (FIPS 180-4).
#include <cstring>

#include "crypto/KwCipher.Tables.h"
#include "crypto/KwCryptoHw.h"
#include "crypto/KwHash.h"
#include "crypto/KwSymmetricAlgorithm.h"
#include "crypto/KwRNG.Utils.h"

namespace kw {

THash_SHA2_512::~THash_SHA2_512() {
  SecureWipe(buffer_, sizeof buffer_);
  SecureWipe(digest_, sizeof digest_);
}

void THash_SHA2_512::Initialize() {
  count_ = 0;
  std::memset(buffer_, 0, sizeof buffer_);
  static const uint64_t iv[8] = {0x6a09e667f3bcc908ULL, 0xbb67ae8584caa73bULL, 0x3c6ef372fe94f82bULL,
                                 0xa54ff53a5f1d36f1ULL, 0x510e527fade682d1ULL, 0x9b05688c2b3e6c1fULL,
                                 0x1f83d9abfb41bd6bULL, 0x5be0cd19137e2179ULL};
  std::memcpy(digest_, iv, sizeof iv);
}

void THash_SHA2_384::Initialize() {
  // Resets the count and buffer through the SHA-512 version, then replaces all eight start words.
  // In the other order the SHA-512 values would win.
  THash_SHA2_512::Initialize();
  static const uint64_t iv[8] = {0xcbbb9d5dc1059ed8ULL, 0x629a292a367cd507ULL, 0x9159015a3070dd17ULL,
                                 0x152fecd8f70e5939ULL, 0x67332667ffc00b31ULL, 0x8eb44a8768581511ULL,
                                 0xdb0c2e0d64f98fa7ULL, 0x47b5481dbefa4fa4ULL};
  std::memcpy(digest_, iv, sizeof iv);
}

// Between calls buffer_ holds count_ % 128 bytes and never a full block, because a block is
// compressed as soon as it is complete. With 100 bytes held and 300 arriving, 28 complete the
// block, two more blocks are read directly from data, and 16 bytes are kept.
void THash_SHA2_512::HashCore(const uint8_t* data, uint32_t count) {
  if (data == nullptr || count == 0) return;
  uint32_t p = uint32_t(count_ % 128);
  count_ += count;
  if (p > 0) {
    if (count < 128 - p) {
      std::memcpy(buffer_ + p, data, count);
      return;
    }
    std::memcpy(buffer_ + p, data, 128 - p);
    Compress(buffer_, 1);
    data += 128 - p;
    count -= 128 - p;
  }
  if (count >= 128) {
    Compress(data, count / 128);
    // The mask rounds count down to whole blocks, so 272 bytes advance data by 256. This must come
    // before count is cut to the remainder.
    data += count & ~127u;
    count &= 127;
  }
  std::memcpy(buffer_, data, count);
}

// Bytes in buffer_ past the held ones keep their old content. HashCore overwrites them with data,
// or HashFinalInto with padding, before a block is compressed.
void THash_SHA2_512::AssignState(const THashAlgorithm& source) {
  CheckSameClass(source);
  const auto& s = static_cast<const THash_SHA2_512&>(source);
  count_ = s.count_;
  std::memcpy(buffer_, s.buffer_, count_ % 128);  // only the held bytes count
  std::memcpy(digest_, s.digest_, sizeof digest_);
}

// The length field takes 16 bytes, which leaves 112 for the held bytes and the 0x80. With 111
// held, p becomes 112 and one block is enough; with 112 it becomes 113, so a second block is
// needed.
void THash_SHA2_512::HashFinalInto(uint8_t* out) {
  uint32_t p = uint32_t(count_ % 128);
  buffer_[p++] = 0x80;
  if (p > 112) {
    std::memset(buffer_ + p, 0, 128 - p);
    Compress(buffer_, 1);
    p = 0;
  }
  std::memset(buffer_ + p, 0, 128 - p);
  // The count in bits fills bytes 120 to 127. Bytes 112 to 119, the high half of the length field,
  // stay zero from the memset.
  WriteUInt64BE(count_ * 8, buffer_, 120);
  Compress(buffer_, 1);
  // Writes whole 8-byte words, so a 48-byte digest takes the first six of the eight.
  const int size = GetHashSize();
  for (int i = 0; i < size / 8; ++i) WriteUInt64BE(digest_[i], out, uint32_t(8 * i));
}

namespace {
// n must be from 1 to 63; a shift by the full 64 bits is undefined.
inline uint64_t Ror(uint64_t x, int n) { return (x >> n) | (x << (64 - n)); }

// One round with the variables renamed in place of moving them; bc carries
// b ^ c of this round, which is a ^ b of the round before (Maj as
// ((a ^ b) & (b ^ c)) ^ b).
#define KW_SHA512_ROUND(a, b, c, d, e, f, g, h, k, w)                       \
  do {                                                                     \
    uint64_t t1 = h + ((k) + (w));                                         \
    t1 += (Ror(e, 14) ^ Ror(e, 18) ^ Ror(e, 41)) + (g ^ (e & (f ^ g)));    \
    const uint64_t ab = a ^ b;                                             \
    d += t1;                                                               \
    h = t1 + (Ror(a, 28) ^ Ror(a, 34) ^ Ror(a, 39)) + ((ab & bc) ^ b);     \
    bc = ab;                                                               \
  } while (0)
// The message word of round 16 + j of a group, kept in a ring of 16.
#define KW_SHA512_NEXT(j)                                                                 \
  (w[(j) & 15] += (Ror(w[((j) + 14) & 15], 19) ^ Ror(w[((j) + 14) & 15], 61) ^              \
                   (w[((j) + 14) & 15] >> 6)) +                                           \
                  w[((j) + 9) & 15] +                                                     \
                  (Ror(w[((j) + 1) & 15], 1) ^ Ror(w[((j) + 1) & 15], 8) ^ (w[((j) + 1) & 15] >> 7)))
// Sixteen rounds, with W(j) supplying the message word of round j. The names turn by one place per
// round and are back after eight, so the macro can be repeated without moving values. It relies on
// a to h, bc, k and w in the function that uses it. KW_SHA512_ROUND must go on using its w
// argument exactly once, because KW_SHA512_NEXT changes the ring each time it is evaluated.
#define KW_SHA512_16(W)                                                                              \
  KW_SHA512_ROUND(a, b, c, d, e, f, g, h, k[0], W(0));                                               \
  KW_SHA512_ROUND(h, a, b, c, d, e, f, g, k[1], W(1));                                               \
  KW_SHA512_ROUND(g, h, a, b, c, d, e, f, k[2], W(2));                                               \
  KW_SHA512_ROUND(f, g, h, a, b, c, d, e, k[3], W(3));                                               \
  KW_SHA512_ROUND(e, f, g, h, a, b, c, d, k[4], W(4));                                               \
  KW_SHA512_ROUND(d, e, f, g, h, a, b, c, k[5], W(5));                                               \
  KW_SHA512_ROUND(c, d, e, f, g, h, a, b, k[6], W(6));                                               \
  KW_SHA512_ROUND(b, c, d, e, f, g, h, a, k[7], W(7));                                               \
  KW_SHA512_ROUND(a, b, c, d, e, f, g, h, k[8], W(8));                                               \
  KW_SHA512_ROUND(h, a, b, c, d, e, f, g, k[9], W(9));                                               \
  KW_SHA512_ROUND(g, h, a, b, c, d, e, f, k[10], W(10));                                             \
  KW_SHA512_ROUND(f, g, h, a, b, c, d, e, k[11], W(11));                                             \
  KW_SHA512_ROUND(e, f, g, h, a, b, c, d, k[12], W(12));                                             \
  KW_SHA512_ROUND(d, e, f, g, h, a, b, c, k[13], W(13));                                             \
  KW_SHA512_ROUND(c, d, e, f, g, h, a, b, k[14], W(14));                                             \
  KW_SHA512_ROUND(b, c, d, e, f, g, h, a, k[15], W(15))
// The first group reads the words as loaded. It must not go through KW_SHA512_NEXT, which would
// already replace them with words 16 to 31.
#define KW_SHA512_LOAD(j) w[j]

// The compression in portable code.
void CompressBlocks(uint64_t* state, const uint8_t* data, size_t blocks) {
  for (; blocks > 0; --blocks, data += 128) {
    uint64_t w[16];
    for (int i = 0; i < 16; ++i) w[i] = ReadUInt64BE(data, uint32_t(8 * i));
    uint64_t a = state[0], b = state[1], c = state[2], d = state[3];
    uint64_t e = state[4], f = state[5], g = state[6], h = state[7];
    // The first round has no round before it to leave bc, so it is set here, anew for each block.
    uint64_t bc = b ^ c;
    const uint64_t* k = crypto_tables::kSha512K;
    KW_SHA512_16(KW_SHA512_LOAD);
    // Four more groups bring the total to 80 rounds, with k moving on 16 constants each time.
    // Every KW_SHA512_NEXT adds to the slot that holds the word 16 back, using slots j + 1, j + 9
    // and j + 14, so the words have to be made in order. For j = 0 those are words 1, 9 and 14.
    for (k += 16; k < crypto_tables::kSha512K + 80; k += 16) {
      KW_SHA512_16(KW_SHA512_NEXT);
    }
    // After 16 rounds per group the names stand in their first places again, so a goes back to
    // state[0] and h to state[7]. The next block starts from these sums.
    state[0] += a;
    state[1] += b;
    state[2] += c;
    state[3] += d;
    state[4] += e;
    state[5] += f;
    state[6] += g;
    state[7] += h;
  }
}

#undef KW_SHA512_ROUND
#undef KW_SHA512_NEXT
#undef KW_SHA512_16
#undef KW_SHA512_LOAD

}  // namespace

// Advances the state passed in, not digest_, over whole blocks. AVX-512VL is tested first, because
// a CPU that has both feature sets would otherwise take the AVX and BMI2 branch. With hardware use
// switched off, the portable code runs whatever the CPU offers.
void THash_SHA2_512::CompressInto(uint64_t* state, const uint8_t* data, size_t blocks) {
  if (CryptoHardwareEnabled() && crypto_hw::CpuHasAvx512Vl())
    crypto_hw::Sha512CompressAvx512(state, data, blocks, crypto_tables::kSha512K);
  else if (CryptoHardwareEnabled() && crypto_hw::CpuHasAvxBmi2())
    crypto_hw::Sha512Compress(state, data, blocks, crypto_tables::kSha512K);
  else
    CompressBlocks(state, data, blocks);
}

}  // namespace kw
