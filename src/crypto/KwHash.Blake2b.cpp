// BLAKE2b (RFC 7693).
#include <cstring>
#include <string>

#include "base/KwErrors.h"
#include "crypto/KwCryptoConsts.h"
#include "crypto/KwHash.h"
#include "crypto/KwRNG.Utils.h"

namespace kw {

namespace {
constexpr uint64_t kBlakeIV[8] = {0x6a09e667f3bcc908ULL, 0xbb67ae8584caa73bULL, 0x3c6ef372fe94f82bULL,
                                  0xa54ff53a5f1d36f1ULL, 0x510e527fade682d1ULL, 0x9b05688c2b3e6c1fULL,
                                  0x1f83d9abfb41bd6bULL, 0x5be0cd19137e2179ULL};
// Row r is the order in which round r takes the sixteen message words. Rows 10 and 11 repeat rows
// 0 and 1, so the round number can index the table directly.
constexpr uint8_t kSigma[12][16] = {
    {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15},
    {14, 10, 4, 8, 9, 15, 13, 6, 1, 12, 0, 2, 11, 7, 5, 3},
    {11, 8, 12, 0, 5, 2, 15, 13, 10, 14, 3, 6, 7, 1, 9, 4},
    {7, 9, 3, 1, 13, 12, 11, 14, 2, 6, 5, 10, 4, 0, 15, 8},
    {9, 0, 5, 7, 2, 4, 10, 15, 14, 1, 11, 12, 6, 8, 3, 13},
    {2, 12, 6, 10, 0, 11, 8, 3, 4, 13, 7, 5, 15, 14, 1, 9},
    {12, 5, 1, 15, 14, 13, 4, 10, 0, 7, 6, 3, 9, 2, 8, 11},
    {13, 11, 7, 14, 12, 1, 3, 9, 5, 0, 15, 4, 8, 6, 2, 10},
    {6, 15, 14, 9, 11, 3, 0, 8, 12, 2, 13, 7, 1, 4, 10, 5},
    {10, 2, 8, 4, 7, 6, 1, 5, 15, 11, 9, 14, 3, 12, 13, 0},
    {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15},
    {14, 10, 4, 8, 9, 15, 13, 6, 1, 12, 0, 2, 11, 7, 5, 3}};

// Mixes two message words into one column or diagonal of v. Sums wrap at 2^64, and each line needs
// the value written just before it, so the order is fixed.
inline void G(uint64_t* v, int a, int b, int c, int d, uint64_t x, uint64_t y) {
  v[a] = v[a] + v[b] + x;
  v[d] = RotateRight64(v[d] ^ v[a], 32);
  v[c] = v[c] + v[d];
  v[b] = RotateRight64(v[b] ^ v[c], 24);
  v[a] = v[a] + v[b] + y;
  v[d] = RotateRight64(v[d] ^ v[a], 16);
  v[c] = v[c] + v[d];
  v[b] = RotateRight64(v[b] ^ v[c], 63);
}
}  // namespace

THash_Blake2b::~THash_Blake2b() {
  SecureWipe(buffer_, sizeof buffer_);
  SecureWipe(h_, sizeof h_);
}

void THash_Blake2b::Initialize() {
  counter_ = 0;
  bufferUsed_ = 0;
  std::memset(buffer_, 0, sizeof buffer_);
  std::memcpy(iv_, kBlakeIV, sizeof iv_);
  std::memcpy(h_, iv_, sizeof h_);
  // Folds the parameters into the first word: the digest length in the low byte, fanout and depth
  // of 1 above it, 0x01010040 for a 64-byte digest. The key length byte stays zero until SetKey.
  h_[0] ^= 0x01010000ULL ^ uint64_t(digestLength_);
}

void THash_Blake2b::SetDigestLength(int n) {
  if (n < 1 || n > 64) throw Exception(std::string(crypto_msg::seInvalidInputArgs));
  digestLength_ = n;
  // The length is part of h_[0], so the state has to be rebuilt. This also drops a key and any
  // data taken so far, so set the key afterwards.
  Initialize();
}

// Call it right after Initialize and before any data: it puts the key length into h_[0] and hashes
// the key, zero-filled to 128 bytes, as the first block. HashCore holds that block back, since
// without a message it is also the last one. An empty key leaves the unkeyed hash.
void THash_Blake2b::SetKey(const std::vector<uint8_t>& key) {
  if (key.size() > 64) throw Exception(std::string(crypto_msg::seInvalidInputArgs));
  if (key.empty()) return;
  h_[0] ^= uint64_t(key.size()) << 8;
  uint8_t block[128] = {};
  std::memcpy(block, key.data(), key.size());
  HashCore(block, 128);
  SecureWipe(block, sizeof block);
}

void THash_Blake2b::Compress(const uint8_t* block, bool last) {
  uint64_t m[16], v[16];
  for (int i = 0; i < 16; ++i) m[i] = ReadUInt64(block, uint32_t(8 * i));
  for (int i = 0; i < 8; ++i) {
    v[i] = h_[i];
    v[i + 8] = iv_[i];
  }
  // counter_ must already include this block's bytes when Compress is called. The word for the
  // counter's high half, v[13], keeps its IV value.
  v[12] ^= counter_;
  if (last) v[14] = ~v[14];
  for (int r = 0; r < 12; ++r) {
    const uint8_t* s = kSigma[r];
    G(v, 0, 4, 8, 12, m[s[0]], m[s[1]]);
    G(v, 1, 5, 9, 13, m[s[2]], m[s[3]]);
    G(v, 2, 6, 10, 14, m[s[4]], m[s[5]]);
    G(v, 3, 7, 11, 15, m[s[6]], m[s[7]]);
    G(v, 0, 5, 10, 15, m[s[8]], m[s[9]]);
    G(v, 1, 6, 11, 12, m[s[10]], m[s[11]]);
    G(v, 2, 7, 8, 13, m[s[12]], m[s[13]]);
    G(v, 3, 4, 9, 14, m[s[14]], m[s[15]]);
  }
  for (int i = 0; i < 8; ++i) h_[i] ^= v[i] ^ v[i + 8];
}

void THash_Blake2b::HashCore(const uint8_t* data, uint32_t count) {
  if (data == nullptr || count == 0) return;
  while (count > 0) {
    if (bufferUsed_ == 128) {
      // More data follows: the held block is not the last one.
      counter_ += 128;
      Compress(buffer_, false);
      bufferUsed_ = 0;
    }
    // Only when more than 128 bytes remain is this block certain not to be the last. From an empty
    // buffer, 300 bytes compress two blocks here and leave 44 held; exactly 128 bytes are all
    // held.
    if (bufferUsed_ == 0 && count > 128) {
      counter_ += 128;
      Compress(data, false);
      data += 128;
      count -= 128;
      continue;
    }
    uint32_t n = 128 - bufferUsed_;
    if (n > count) n = count;
    std::memcpy(buffer_ + bufferUsed_, data, n);
    bufferUsed_ += n;
    data += n;
    count -= n;
  }
}

void THash_Blake2b::HashFinalInto(uint8_t* out) {
  // Counts the held bytes but not the zero fill, so a 300-byte message ends with counter_ at 300.
  counter_ += bufferUsed_;
  std::memset(buffer_ + bufferUsed_, 0, 128 - bufferUsed_);
  Compress(buffer_, true);
  uint8_t all[64];
  for (int i = 0; i < 8; ++i) WriteUInt64(h_[i], all, uint32_t(8 * i));
  std::memcpy(out, all, size_t(digestLength_));
}

void THash_Blake2b::AssignState(const THashAlgorithm& source) {
  CheckSameClass(source);
  const auto& s = static_cast<const THash_Blake2b&>(source);
  digestLength_ = s.digestLength_;
  counter_ = s.counter_;
  bufferUsed_ = s.bufferUsed_;
  std::memcpy(buffer_, s.buffer_, sizeof buffer_);
  std::memcpy(h_, s.h_, sizeof h_);
  std::memcpy(iv_, s.iv_, sizeof iv_);
}

}  // namespace kw
