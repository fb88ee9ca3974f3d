// MD2, MD4 and MD5, and the streaming of the 64-byte-block family.
#include <cstring>

#include "crypto/KwCipher.Tables.h"
#include "crypto/KwHash.h"
#include "crypto/KwRNG.Utils.h"

namespace kw {

// ---- MD2 ----

THash_MD2::~THash_MD2() { SecureWipe(this->state_, sizeof state_); }

void THash_MD2::Initialize() {
  count_ = 0;
  std::memset(buffer_, 0, sizeof buffer_);
  std::memset(checksum_, 0, sizeof checksum_);
  std::memset(state_, 0, sizeof state_);
}

// state_ is three 16-byte parts: the running digest, the block, and the XOR of both. Eighteen
// passes run over all 48 bytes, each byte being changed by the table entry that the byte before it
// selects. The checksum then takes in the same block.
void THash_MD2::Compress(const uint8_t* block) {
  const uint8_t* s = crypto_tables::kMD2S;
  for (int i = 0; i < 16; ++i) {
    state_[16 + i] = block[i];
    state_[32 + i] = uint8_t(block[i] ^ state_[i]);
  }
  uint8_t t = 0;
  for (int round = 0; round < 18; ++round) {
    for (int k = 0; k < 48; ++k) t = state_[k] ^= s[t];
    // The last byte of a pass, plus the round number modulo 256, selects the first table entry of
    // the next pass.
    t = uint8_t(t + round);
  }
  uint8_t l = checksum_[15];
  for (int i = 0; i < 16; ++i) l = checksum_[i] ^= s[block[i] ^ l];
}

void THash_MD2::HashCore(const uint8_t* data, uint32_t count) {
  if (data == nullptr || count == 0) return;
  // p is the number of bytes held from earlier calls, so it must be taken before count_ grows.
  // With 10 held and 20 arriving, 6 complete the block and 14 are kept.
  uint32_t p = count_ % 16;
  count_ += count;
  if (p > 0) {
    if (count < 16 - p) {
      std::memcpy(buffer_ + p, data, count);
      return;
    }
    std::memcpy(buffer_ + p, data, 16 - p);
    Compress(buffer_);
    data += 16 - p;
    count -= 16 - p;
  }
  while (count >= 16) {
    Compress(data);
    data += 16;
    count -= 16;
  }
  std::memcpy(buffer_, data, count);
}

void THash_MD2::HashFinalInto(uint8_t* out) {
  uint32_t p = count_ % 16;
  // Padding is added even to a message that ends on a block boundary: n bytes of value n. Three
  // held bytes get 13 bytes of 13; none held gives a full block of 16s.
  uint8_t n = uint8_t(16 - p);
  std::memset(buffer_ + p, n, n);
  Compress(buffer_);
  uint8_t sum[16];
  // Compress rewrites checksum_ while taking in its block, so the checksum is passed as a copy.
  std::memcpy(sum, checksum_, 16);
  Compress(sum);
  std::memcpy(out, state_, 16);
}

void THash_MD2::AssignState(const THashAlgorithm& source) {
  CheckSameClass(source);
  const auto& s = static_cast<const THash_MD2&>(source);
  count_ = s.count_;
  std::memcpy(buffer_, s.buffer_, sizeof buffer_);
  std::memcpy(checksum_, s.checksum_, sizeof checksum_);
  std::memcpy(state_, s.state_, sizeof state_);
}

// ---- MD4 family streaming ----

THash_MD4::~THash_MD4() {
  SecureWipe(buffer_, sizeof buffer_);
  SecureWipe(digest_, sizeof digest_);
}

void THash_MD4::Initialize() {
  count_ = 0;
  std::memset(buffer_, 0, sizeof buffer_);
  // Clears every word and not just the four set below: HashFinalInto writes out eight words
  // whatever the digest size, so the unused ones need a defined value.
  std::memset(digest_, 0, sizeof digest_);
  digest_[0] = 0x67452301;
  digest_[1] = 0xEFCDAB89;
  digest_[2] = 0x98BADCFE;
  digest_[3] = 0x10325476;
}

void THash_MD4::HashCore(const uint8_t* data, uint32_t count) {
  if (data == nullptr || count == 0) return;
  uint32_t p = count_ % 64;
  count_ += count;
  if (p > 0) {
    if (count < 64 - p) {
      std::memcpy(buffer_ + p, data, count);
      return;
    }
    std::memcpy(buffer_ + p, data, 64 - p);
    Compress(buffer_, 1);
    data += 64 - p;
    count -= 64 - p;
  }
  // Whole blocks are read straight from the caller's data in one Compress call. 200 bytes make 3
  // blocks, move data on by 192 and leave 8 for buffer_.
  if (count >= 64) {
    Compress(data, count / 64);
    data += count & ~63u;
    count &= 63;
  }
  std::memcpy(buffer_, data, count);
}

// Appends 0x80, zeros, and the count in bits in the last 8 bytes of a block. With 55 bytes held, p
// becomes 56 and everything fits in one block; with 56 it becomes 57, so the first block is
// zero-filled and the count goes into a second. count_ is not reset here.
void THash_MD4::Finish() {
  uint32_t p = count_ % 64;
  buffer_[p++] = 0x80;
  if (p > 56) {
    std::memset(buffer_ + p, 0, 64 - p);
    Compress(buffer_, 1);
    p = 0;
  }
  std::memset(buffer_ + p, 0, 64 - p);
  WriteUInt64(uint64_t(count_) * 8, buffer_, 56);
  Compress(buffer_, 1);
}

// size is in bytes and should be a multiple of 4, because each turn writes a whole word.
void THash_MD4::WriteDigest(uint8_t* out, int size) const {
  for (int i = 0; i < size; i += 4) WriteUInt32(digest_[i / 4], out, uint32_t(i));
}

void THash_MD4::HashFinalInto(uint8_t* out) {
  Finish();
  // The words go through a local buffer because out need only have room for GetHashSize() bytes,
  // which is 16 for MD4, half of what WriteDigest produces here.
  uint8_t all[32];
  WriteDigest(all, 32);
  std::memcpy(out, all, size_t(GetHashSize()));
}

// MD5, SHA-1, SHA-224 and SHA-256 keep their whole state here.
void THash_MD4::AssignState(const THashAlgorithm& source) {
  CheckSameClass(source);
  const auto& s = static_cast<const THash_MD4&>(source);
  count_ = s.count_;
  std::memcpy(buffer_, s.buffer_, count_ % 64);  // only the held bytes count
  std::memcpy(digest_, s.digest_, sizeof digest_);
}

namespace {
// n must be from 1 to 31; with 0 the right shift would be by 32, which is undefined for a 32-bit
// value.
inline uint32_t Rol(uint32_t x, int n) { return (x << n) | (x >> (32 - n)); }
}  // namespace

void THash_MD4::Compress(const uint8_t* data, size_t blocks) {
  for (; blocks > 0; --blocks, data += 64) {
    uint32_t x[16];
    for (int i = 0; i < 16; ++i) x[i] = ReadUInt32(data, uint32_t(4 * i));
    uint32_t a = digest_[0], b = digest_[1], c = digest_[2], d = digest_[3];
#define KW_F(x, y, z) (((x) & (y)) | (~(x) & (z)))
#define KW_G(x, y, z) (((x) & (y)) | ((x) & (z)) | ((y) & (z)))
#define KW_H(x, y, z) ((x) ^ (y) ^ (z))
    static const int r1[4] = {3, 7, 11, 19}, r2[4] = {3, 5, 9, 13}, r3[4] = {3, 9, 11, 15};
    for (int i = 0; i < 16; ++i) {
      uint32_t t = Rol(a + KW_F(b, c, d) + x[i], r1[i % 4]);
      // The roles move one place per step. Sixteen steps are four full turns, so each round starts
      // with the names back in their places.
      a = d; d = c; c = b; b = t;
    }
    // The second round reads the words down the columns of a 4 by 4 grid, so its second step takes
    // word 4 and its fifth takes word 1.
    static const int o2[16] = {0, 4, 8, 12, 1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15};
    for (int i = 0; i < 16; ++i) {
      uint32_t t = Rol(a + KW_G(b, c, d) + x[o2[i]] + 0x5A827999u, r2[i % 4]);
      a = d; d = c; c = b; b = t;
    }
    // The third round's order is the 4-bit index reversed: step 1 takes word 8 and step 3 takes
    // word 12.
    static const int o3[16] = {0, 8, 4, 12, 2, 10, 6, 14, 1, 9, 5, 13, 3, 11, 7, 15};
    for (int i = 0; i < 16; ++i) {
      uint32_t t = Rol(a + KW_H(b, c, d) + x[o3[i]] + 0x6ED9EBA1u, r3[i % 4]);
      a = d; d = c; c = b; b = t;
    }
#undef KW_F
#undef KW_G
#undef KW_H
    // The block's result is added to the state it started from, wrapping at 2^32, and the sum is
    // where the next block starts.
    digest_[0] += a;
    digest_[1] += b;
    digest_[2] += c;
    digest_[3] += d;
  }
}

// ---- MD5 ----

namespace {
constexpr uint32_t kMD5K[64] = {
    0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
    0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
    0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
    0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
    0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
    0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
    0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
    0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391};
}  // namespace

// Works on the same digest_ words as MD4, with four rounds of 16 steps. Each step names a, b, c
// and d in rotated order instead of moving the values, so a loop turn must cover four steps to
// bring the names back into place.
void THash_MD5::Compress(const uint8_t* data, size_t blocks) {
  for (; blocks > 0; --blocks, data += 64) {
    uint32_t x[16];
    for (int i = 0; i < 16; ++i) x[i] = ReadUInt32(data, uint32_t(4 * i));
    uint32_t a = digest_[0], b = digest_[1], c = digest_[2], d = digest_[3];
// Word plus constant is added first, off the chain through a; G is taken
// as (b & d) + (c & ~d), whose halves never both have a bit set.
#define KW_STEP(f, a, b, c, d, xk, s, k) a = b + Rol((a + ((xk) + (k))) + (f), s)
#define F1(b, c, d) (d ^ (b & (c ^ d)))
#define F2(b, c, d) (((b) & (d)) + ((c) & ~(d)))
#define F3(b, c, d) (b ^ c ^ d)
#define F4(b, c, d) (c ^ (b | ~d))
#pragma GCC unroll 4
    for (int i = 0; i < 16; i += 4) {
      KW_STEP(F1(b, c, d), a, b, c, d, x[i], 7, kMD5K[i]);
      KW_STEP(F1(a, b, c), d, a, b, c, x[i + 1], 12, kMD5K[i + 1]);
      KW_STEP(F1(d, a, b), c, d, a, b, x[i + 2], 17, kMD5K[i + 2]);
      KW_STEP(F1(c, d, a), b, c, d, a, x[i + 3], 22, kMD5K[i + 3]);
    }
#pragma GCC unroll 4
    for (int i = 0; i < 16; i += 4) {
      // Step j of this round takes word 5j + 1 modulo 16; for i = 4 the four steps take words 5,
      // 10, 15 and 4.
      KW_STEP(F2(b, c, d), a, b, c, d, x[(5 * i + 1) & 15], 5, kMD5K[16 + i]);
      KW_STEP(F2(a, b, c), d, a, b, c, x[(5 * i + 6) & 15], 9, kMD5K[17 + i]);
      KW_STEP(F2(d, a, b), c, d, a, b, x[(5 * i + 11) & 15], 14, kMD5K[18 + i]);
      KW_STEP(F2(c, d, a), b, c, d, a, x[(5 * i + 16) & 15], 20, kMD5K[19 + i]);
    }
#pragma GCC unroll 4
    for (int i = 0; i < 16; i += 4) {
      // Here the order is 3j + 5 modulo 16, so i = 4 gives words 1, 4, 7 and 10.
      KW_STEP(F3(b, c, d), a, b, c, d, x[(3 * i + 5) & 15], 4, kMD5K[32 + i]);
      KW_STEP(F3(a, b, c), d, a, b, c, x[(3 * i + 8) & 15], 11, kMD5K[33 + i]);
      KW_STEP(F3(d, a, b), c, d, a, b, x[(3 * i + 11) & 15], 16, kMD5K[34 + i]);
      KW_STEP(F3(c, d, a), b, c, d, a, x[(3 * i + 14) & 15], 23, kMD5K[35 + i]);
    }
#pragma GCC unroll 4
    for (int i = 0; i < 16; i += 4) {
      // The last round uses 7j modulo 16, so i = 4 gives words 12, 3, 10 and 1.
      KW_STEP(F4(b, c, d), a, b, c, d, x[(7 * i) & 15], 6, kMD5K[48 + i]);
      KW_STEP(F4(a, b, c), d, a, b, c, x[(7 * i + 7) & 15], 10, kMD5K[49 + i]);
      KW_STEP(F4(d, a, b), c, d, a, b, x[(7 * i + 14) & 15], 15, kMD5K[50 + i]);
      KW_STEP(F4(c, d, a), b, c, d, a, x[(7 * i + 21) & 15], 21, kMD5K[51 + i]);
    }
#undef KW_STEP
#undef F1
#undef F2
#undef F3
#undef F4
    digest_[0] += a;
    digest_[1] += b;
    digest_[2] += c;
    digest_[3] += d;
  }
}

}  // namespace kw
