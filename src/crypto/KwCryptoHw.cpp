// AES-NI and PCLMULQDQ engines, compiled for those instructions and called
// only when the processor reports them.
#include "crypto/KwCryptoHw.h"

#include <cpuid.h>
#include <immintrin.h>

#include <cstring>

// Runs AES in ECB, CBC, counter and GCM modes, GHASH, and the SHA-1, SHA-256 and SHA-512
// compression functions on processor instructions. The AES entry points pick a template by round
// count, load the expanded keys, work on the data in place, eight blocks at a time where the mode
// allows, and write the chaining value or counter back so that a later call can go on from there.
// GHASH needs the table of powers from ClmulInit first. Each group of engines has a CpuHas
// function that must return true before its engines are called, as they would otherwise hit
// illegal instructions.
#define KW_HW __attribute__((target("aes,pclmul,sse4.1,ssse3")))

namespace kw::crypto_hw {

// Tests the same four features that KW_HW turns on; the two lists have to stay in step.
bool CpuHasAesClmul() {
  static const bool has = [] {
    // Fills the data that __builtin_cpu_supports reads, which matters if the first call comes
    // before the runtime's own constructors have run. The static makes the test run once, even
    // with several threads.
    __builtin_cpu_init();
    return __builtin_cpu_supports("aes") && __builtin_cpu_supports("pclmul") &&
           __builtin_cpu_supports("sse4.1") && __builtin_cpu_supports("ssse3");
  }();
  return has;
}

namespace {

// The unaligned forms, so keys, data and counters may start at any address.
KW_HW inline __m128i Load(const uint8_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
KW_HW inline void Store(uint8_t* p, __m128i v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v); }

// The round keys of one call; R is the round count (10, 12 or 14), a
// constant so that the rounds unroll and the blocks stay in registers.
template <int R>
struct Keys {
  // One key more than rounds, since key 0 is mixed in before the first round: 11 keys, or 176
  // bytes, for R = 10.
  __m128i k[R + 1];
};

template <int R>
KW_HW inline void LoadKeys(const uint8_t* rk, Keys<R>& keys) {
#pragma GCC unroll 16
  for (int i = 0; i <= R; ++i) keys.k[i] = Load(rk + 16 * i);
}

template <int R>
KW_HW inline __m128i Enc1(const Keys<R>& ks, __m128i x) {
  x = _mm_xor_si128(x, ks.k[0]);
#pragma GCC unroll 16
  for (int r = 1; r < R; ++r) x = _mm_aesenc_si128(x, ks.k[r]);
  // The last AES round skips MixColumns and has its own instruction, so the loop above stops at R
  // - 1.
  return _mm_aesenclast_si128(x, ks.k[R]);
}

template <int R>
KW_HW inline __m128i Dec1(const Keys<R>& ks, __m128i x) {
  // Walks the keys from R down to 0. aesdec implements the equivalent inverse cipher, so keys 1 to
  // R - 1 must already have gone through InvMixColumns, while keys 0 and R are the encryption keys
  // unchanged. Encryption keys passed here give wrong plaintext.
  x = _mm_xor_si128(x, ks.k[R]);
#pragma GCC unroll 16
  for (int r = R - 1; r >= 1; --r) x = _mm_aesdec_si128(x, ks.k[r]);
  return _mm_aesdeclast_si128(x, ks.k[0]);
}

// Eight blocks through the rounds side by side.
template <int R>
KW_HW inline void Enc8(const Keys<R>& ks, __m128i& b0, __m128i& b1, __m128i& b2, __m128i& b3, __m128i& b4,
                       __m128i& b5, __m128i& b6, __m128i& b7) {
  // A round instruction takes several cycles but a new one can start before it ends; eight
  // independent blocks fill that wait, which a single block cannot.
  __m128i k = ks.k[0];
  b0 = _mm_xor_si128(b0, k); b1 = _mm_xor_si128(b1, k); b2 = _mm_xor_si128(b2, k); b3 = _mm_xor_si128(b3, k);
  b4 = _mm_xor_si128(b4, k); b5 = _mm_xor_si128(b5, k); b6 = _mm_xor_si128(b6, k); b7 = _mm_xor_si128(b7, k);
#pragma GCC unroll 16
  for (int r = 1; r < R; ++r) {
    k = ks.k[r];
    b0 = _mm_aesenc_si128(b0, k); b1 = _mm_aesenc_si128(b1, k); b2 = _mm_aesenc_si128(b2, k);
    b3 = _mm_aesenc_si128(b3, k); b4 = _mm_aesenc_si128(b4, k); b5 = _mm_aesenc_si128(b5, k);
    b6 = _mm_aesenc_si128(b6, k); b7 = _mm_aesenc_si128(b7, k);
  }
  k = ks.k[R];
  b0 = _mm_aesenclast_si128(b0, k); b1 = _mm_aesenclast_si128(b1, k); b2 = _mm_aesenclast_si128(b2, k);
  b3 = _mm_aesenclast_si128(b3, k); b4 = _mm_aesenclast_si128(b4, k); b5 = _mm_aesenclast_si128(b5, k);
  b6 = _mm_aesenclast_si128(b6, k); b7 = _mm_aesenclast_si128(b7, k);
}

template <int R>
KW_HW inline void Dec8(const Keys<R>& ks, __m128i& b0, __m128i& b1, __m128i& b2, __m128i& b3, __m128i& b4,
                       __m128i& b5, __m128i& b6, __m128i& b7) {
  __m128i k = ks.k[R];
  b0 = _mm_xor_si128(b0, k); b1 = _mm_xor_si128(b1, k); b2 = _mm_xor_si128(b2, k); b3 = _mm_xor_si128(b3, k);
  b4 = _mm_xor_si128(b4, k); b5 = _mm_xor_si128(b5, k); b6 = _mm_xor_si128(b6, k); b7 = _mm_xor_si128(b7, k);
#pragma GCC unroll 16
  for (int r = R - 1; r >= 1; --r) {
    k = ks.k[r];
    b0 = _mm_aesdec_si128(b0, k); b1 = _mm_aesdec_si128(b1, k); b2 = _mm_aesdec_si128(b2, k);
    b3 = _mm_aesdec_si128(b3, k); b4 = _mm_aesdec_si128(b4, k); b5 = _mm_aesdec_si128(b5, k);
    b6 = _mm_aesdec_si128(b6, k); b7 = _mm_aesdec_si128(b7, k);
  }
  k = ks.k[0];
  b0 = _mm_aesdeclast_si128(b0, k); b1 = _mm_aesdeclast_si128(b1, k); b2 = _mm_aesdeclast_si128(b2, k);
  b3 = _mm_aesdeclast_si128(b3, k); b4 = _mm_aesdeclast_si128(b4, k); b5 = _mm_aesdeclast_si128(b5, k);
  b6 = _mm_aesdeclast_si128(b6, k); b7 = _mm_aesdeclast_si128(b7, k);
}

// The next counter block; gcm: 32-bit increment before use, else a 128-bit
// increment after use.
KW_HW inline __m128i NextCounter(uint64_t& hi, uint64_t& lo, bool gcm, __m128i swap) {
  // GCM's inc32 wraps inside the low 32 bits: FFFFFFFF becomes 0 and the upper half of lo stays as
  // it was.
  if (gcm) lo = (lo & 0xFFFFFFFF00000000ULL) | uint32_t(uint32_t(lo) + 1);
  __m128i v = _mm_shuffle_epi8(_mm_set_epi64x(int64_t(hi), int64_t(lo)), swap);
  // Here the carry does go on: when lo wraps to 0, hi takes it. v was built before, so the caller
  // gets the old value.
  if (!gcm && ++lo == 0) ++hi;
  return v;
}

// Declares b0 to b7 in the enclosing scope, so it can stand only once per block; KW_STORE8 relies
// on those names.
#define KW_LOAD8(p) \
  __m128i b0 = Load((p)), b1 = Load((p) + 16), b2 = Load((p) + 32), b3 = Load((p) + 48), \
          b4 = Load((p) + 64), b5 = Load((p) + 80), b6 = Load((p) + 96), b7 = Load((p) + 112)
#define KW_STORE8(p) \
  Store((p), b0); Store((p) + 16, b1); Store((p) + 32, b2); Store((p) + 48, b3); \
  Store((p) + 64, b4); Store((p) + 80, b5); Store((p) + 96, b6); Store((p) + 112, b7)

template <int R>
KW_HW void EncryptEcbR(const uint8_t* rk, uint8_t* data, size_t blocks) {
  Keys<R> ks;
  LoadKeys(rk, ks);
  size_t i = 0;
  // With 19 blocks this loop takes 16 and the one below the last 3; with 0 neither runs.
  for (; i + 8 <= blocks; i += 8) {
    uint8_t* p = data + 16 * i;
    KW_LOAD8(p);
    Enc8(ks, b0, b1, b2, b3, b4, b5, b6, b7);
    KW_STORE8(p);
  }
  for (; i < blocks; ++i) Store(data + 16 * i, Enc1(ks, Load(data + 16 * i)));
}

template <int R>
KW_HW void DecryptEcbR(const uint8_t* drk, uint8_t* data, size_t blocks) {
  Keys<R> ks;
  LoadKeys(drk, ks);
  size_t i = 0;
  for (; i + 8 <= blocks; i += 8) {
    uint8_t* p = data + 16 * i;
    KW_LOAD8(p);
    Dec8(ks, b0, b1, b2, b3, b4, b5, b6, b7);
    KW_STORE8(p);
  }
  for (; i < blocks; ++i) Store(data + 16 * i, Dec1(ks, Load(data + 16 * i)));
}

template <int R>
KW_HW void EncryptCbcR(const uint8_t* rk, uint8_t* data, size_t blocks, uint8_t* iv) {
  Keys<R> ks;
  LoadKeys(rk, ks);
  __m128i prev = Load(iv);
  // One block at a time, because each input needs the ciphertext before it.
  for (size_t i = 0; i < blocks; ++i) {
    prev = Enc1(ks, _mm_xor_si128(Load(data + 16 * i), prev));
    Store(data + 16 * i, prev);
  }
  // The last ciphertext block becomes the IV of the next call, so a message may be split between
  // calls; with no blocks the IV is written back unchanged.
  Store(iv, prev);
}

template <int R>
KW_HW void DecryptCbcR(const uint8_t* drk, uint8_t* data, size_t blocks, uint8_t* iv) {
  Keys<R> ks;
  LoadKeys(drk, ks);
  __m128i prev = Load(iv);
  size_t i = 0;
  for (; i + 8 <= blocks; i += 8) {
    uint8_t* p = data + 16 * i;
    KW_LOAD8(p);
    // Decryption is in place, so the ciphertext is kept: each plaintext block needs the ciphertext
    // before it, which KW_STORE8 is about to overwrite.
    __m128i c0 = b0, c1 = b1, c2 = b2, c3 = b3, c4 = b4, c5 = b5, c6 = b6, c7 = b7;
    Dec8(ks, b0, b1, b2, b3, b4, b5, b6, b7);
    b0 = _mm_xor_si128(b0, prev); b1 = _mm_xor_si128(b1, c0); b2 = _mm_xor_si128(b2, c1);
    b3 = _mm_xor_si128(b3, c2); b4 = _mm_xor_si128(b4, c3); b5 = _mm_xor_si128(b5, c4);
    b6 = _mm_xor_si128(b6, c5); b7 = _mm_xor_si128(b7, c6);
    KW_STORE8(p);
    prev = c7;
  }
  for (; i < blocks; ++i) {
    __m128i c = Load(data + 16 * i);
    Store(data + 16 * i, _mm_xor_si128(Dec1(ks, c), prev));
    prev = c;
  }
  Store(iv, prev);
}

template <int R>
KW_HW void CtrR(const uint8_t* rk, uint8_t* data, size_t blocks, uint8_t* counter, bool gcm) {
  Keys<R> ks;
  LoadKeys(rk, ks);
  const __m128i swap = _mm_set_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
  // The counter as a native 128-bit number (hi, lo).
  uint64_t hi, lo;
  std::memcpy(&hi, counter, 8);
  std::memcpy(&lo, counter + 8, 8);
  // The counter is big-endian in memory; swapped, it can be incremented with ordinary additions.
  hi = __builtin_bswap64(hi);
  lo = __builtin_bswap64(lo);
  size_t i = 0;
  for (; i + 8 <= blocks; i += 8) {
    // The declarators are evaluated from left to right, so b0 gets the first counter and b7 the
    // eighth. As separate arguments of one call their order would not be fixed.
    __m128i b0 = NextCounter(hi, lo, gcm, swap), b1 = NextCounter(hi, lo, gcm, swap),
            b2 = NextCounter(hi, lo, gcm, swap), b3 = NextCounter(hi, lo, gcm, swap),
            b4 = NextCounter(hi, lo, gcm, swap), b5 = NextCounter(hi, lo, gcm, swap),
            b6 = NextCounter(hi, lo, gcm, swap), b7 = NextCounter(hi, lo, gcm, swap);
    Enc8(ks, b0, b1, b2, b3, b4, b5, b6, b7);
    uint8_t* p = data + 16 * i;
    b0 = _mm_xor_si128(b0, Load(p)); b1 = _mm_xor_si128(b1, Load(p + 16));
    b2 = _mm_xor_si128(b2, Load(p + 32)); b3 = _mm_xor_si128(b3, Load(p + 48));
    b4 = _mm_xor_si128(b4, Load(p + 64)); b5 = _mm_xor_si128(b5, Load(p + 80));
    b6 = _mm_xor_si128(b6, Load(p + 96)); b7 = _mm_xor_si128(b7, Load(p + 112));
    KW_STORE8(p);
  }
  for (; i < blocks; ++i) {
    uint8_t* p = data + 16 * i;
    Store(p, _mm_xor_si128(Load(p), Enc1(ks, NextCounter(hi, lo, gcm, swap))));
  }
  // With gcm the stored counter is the last one used, as the next call increments first; without
  // it, it is the next unused one.
  hi = __builtin_bswap64(hi);
  lo = __builtin_bswap64(lo);
  std::memcpy(counter, &hi, 8);
  std::memcpy(counter + 8, &lo, 8);
}

}  // namespace

// Uses the caller's variable rounds by name. Anything but 10 and 12 runs as 14 rounds and reads 15
// round keys.
#define KW_BY_ROUNDS(fn, ...)      \
  switch (rounds) {                \
    case 10: fn<10>(__VA_ARGS__); break; \
    case 12: fn<12>(__VA_ARGS__); break; \
    default: fn<14>(__VA_ARGS__); break; \
  }

void AesEncryptEcb(const uint8_t* rk, int rounds, uint8_t* data, size_t blocks) {
  KW_BY_ROUNDS(EncryptEcbR, rk, data, blocks)
}
// drk holds the decryption schedule described at Dec1, stored in encryption order, key 0 first.
void AesDecryptEcb(const uint8_t* drk, int rounds, uint8_t* data, size_t blocks) {
  KW_BY_ROUNDS(DecryptEcbR, drk, data, blocks)
}
void AesEncryptCbc(const uint8_t* rk, int rounds, uint8_t* data, size_t blocks, uint8_t* iv) {
  KW_BY_ROUNDS(EncryptCbcR, rk, data, blocks, iv)
}
void AesDecryptCbc(const uint8_t* drk, int rounds, uint8_t* data, size_t blocks, uint8_t* iv) {
  KW_BY_ROUNDS(DecryptCbcR, drk, data, blocks, iv)
}
void AesCtr(const uint8_t* rk, int rounds, uint8_t* data, size_t blocks, uint8_t* counter, bool gcm) {
  KW_BY_ROUNDS(CtrR, rk, data, blocks, counter, gcm)
}

// ---- GHASH with carry-less multiplication ----
// Blocks are byte-reversed so that the 128-bit lanes hold the field
// elements with bit order reflected; products then need a 1-bit shift.

namespace {

// Its own inverse, so the same function serves after loading and before storing.
KW_HW inline __m128i Reverse(__m128i v) {
  const __m128i swap = _mm_set_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
  return _mm_shuffle_epi8(v, swap);
}

// 256-bit carry-less product lo:hi of a and b (Karatsuba).
KW_HW inline void ClMul(__m128i a, __m128i b, __m128i& lo, __m128i& hi) {
  // Three multiplications instead of four: low halves, high halves, and the product of the xored
  // halves.
  __m128i l = _mm_clmulepi64_si128(a, b, 0x00);
  __m128i h = _mm_clmulepi64_si128(a, b, 0x11);
  __m128i m = _mm_clmulepi64_si128(_mm_xor_si128(a, _mm_srli_si128(a, 8)),
                                   _mm_xor_si128(b, _mm_srli_si128(b, 8)), 0x00);
  // (a0 ^ a1)(b0 ^ b1) also contains l and h; xoring them out leaves the cross terms a0 b1 ^ a1
  // b0, which straddle the middle of the result.
  m = _mm_xor_si128(m, _mm_xor_si128(l, h));
  lo = _mm_xor_si128(l, _mm_slli_si128(m, 8));
  hi = _mm_xor_si128(h, _mm_srli_si128(m, 8));
}

// Reduces the reflected 256-bit product modulo x^128 + x^7 + x^2 + x + 1.
KW_HW inline __m128i Reduce(__m128i lo, __m128i hi) {
  // Shift the 256-bit value left by one bit.
  __m128i lc = _mm_srli_epi32(lo, 31);
  // SSE has no shift across all 128 bits, so each 32-bit lane is shifted alone and its lost top
  // bit is saved to be put into the lane above.
  __m128i hc = _mm_srli_epi32(hi, 31);
  lo = _mm_slli_epi32(lo, 1);
  hi = _mm_slli_epi32(hi, 1);
  // The top bit of lo's highest lane belongs in the lowest bit of hi; it is taken out before lc is
  // moved up, which would drop it.
  __m128i cross = _mm_srli_si128(lc, 12);
  hc = _mm_slli_si128(hc, 4);
  lc = _mm_slli_si128(lc, 4);
  lo = _mm_or_si128(lo, lc);
  hi = _mm_or_si128(_mm_or_si128(hi, hc), cross);
  // First phase.
  __m128i a = _mm_slli_epi32(lo, 31);
  // The shifts 31, 30 and 25 are 32 - 1, 32 - 2 and 32 - 7: they yield the bits which the right
  // shifts by 1, 2 and 7 below lose at the lane edges.
  __m128i b = _mm_slli_epi32(lo, 30);
  __m128i c = _mm_slli_epi32(lo, 25);
  a = _mm_xor_si128(_mm_xor_si128(a, b), c);
  // The upper three lanes are kept for the second phase; the lowest one moves to the top of lo and
  // has to be folded in before lo is shifted right.
  __m128i carry = _mm_srli_si128(a, 4);
  a = _mm_slli_si128(a, 12);
  lo = _mm_xor_si128(lo, a);
  // Second phase.
  __m128i d = _mm_srli_epi32(lo, 1);
  __m128i e = _mm_srli_epi32(lo, 2);
  __m128i f = _mm_srli_epi32(lo, 7);
  d = _mm_xor_si128(_mm_xor_si128(d, e), _mm_xor_si128(f, carry));
  lo = _mm_xor_si128(lo, d);
  return _mm_xor_si128(hi, lo);
}

KW_HW inline __m128i GfMul(__m128i a, __m128i b) {
  __m128i lo, hi;
  ClMul(a, b, lo, hi);
  return Reduce(lo, hi);
}

}  // namespace

// Writes 128 bytes, H^1 to H^8 with H^(i + 1) at offset 16 * i, already byte-reversed. ClmulGhash
// and AesGcmEncrypt read them with a plain Load, so the format must stay the same in all three.
KW_HW void ClmulInit(const uint8_t* h, uint8_t* powers) {
  __m128i hr = Reverse(Load(h));
  __m128i p = hr;
  Store(powers, p);
  for (int i = 1; i < 8; ++i) {
    p = GfMul(p, hr);
    Store(powers + 16 * i, p);
  }
}

KW_HW void ClmulGhash(uint8_t* acc, const uint8_t* powers, const uint8_t* data, size_t blocks) {
  __m128i x = Reverse(Load(acc));
  __m128i hp[8];
#pragma GCC unroll 8
  for (int i = 0; i < 8; ++i) hp[i] = Load(powers + 16 * i);
  size_t i = 0;
  for (; i + 8 <= blocks; i += 8) {
    // (x + c0) H^8 + c1 H^7 + ... + c7 H, reduced once.
    __m128i lo = _mm_setzero_si128(), hi = _mm_setzero_si128();
    // Blocks 1..7 first: only block 0 waits for the previous result.
#pragma GCC unroll 8
    for (int n = 1; n <= 8; ++n) {
      // Gives the order 1, 2, ... 7, 0. The products are only xored together, so the order does
      // not alter the sum.
      int k = n % 8;
      __m128i c = Reverse(Load(data + 16 * (i + k)));
      if (k == 0) c = _mm_xor_si128(c, x);
      __m128i l, h;
      // Block k takes H^(8 - k), which is hp[7 - k]: block 0 gets H^8, block 7 gets H.
      ClMul(c, hp[7 - k], l, h);
      lo = _mm_xor_si128(lo, l);
      hi = _mm_xor_si128(hi, h);
    }
    // Reduction is linear over xor, so reducing the sum once equals reducing eight products.
    x = Reduce(lo, hi);
  }
  // The remaining blocks follow Horner's rule, x = (x ^ c) H, with one reduction each.
  for (; i < blocks; ++i) x = GfMul(_mm_xor_si128(x, Reverse(Load(data + 16 * i))), hp[0]);
  Store(acc, Reverse(x));
}

// ---- GCM encryption, counter mode and GHASH interleaved ----

namespace {

template <int R>
KW_HW void AesGcmEncryptR(const uint8_t* rk, uint8_t* data, size_t blocks, uint8_t* counter, uint8_t* acc,
                          const uint8_t* powers) {
  Keys<R> ks;
  LoadKeys(rk, ks);
  // The counter byte-reversed, so that inc32 is a 32-bit add in lane 0.
  __m128i ctr = Reverse(Load(counter));
  const __m128i one = _mm_set_epi32(0, 0, 0, 1);
  __m128i x = Reverse(Load(acc));
  size_t i = 0;
  // The ciphertext of one chunk of eight blocks is hashed while the next
  // chunk's counter blocks go through the rounds.
  const uint8_t* pending = nullptr;
  for (; i + 8 <= blocks; i += 8) {
    __m128i b[8];
#pragma GCC unroll 8
    for (int k = 0; k < 8; ++k) {
      // A 32-bit lane add drops its carry, which is the wrap that inc32 asks for. Adding before
      // use means the counter passed in is never encrypted itself.
      ctr = _mm_add_epi32(ctr, one);
      b[k] = _mm_xor_si128(Reverse(ctr), ks.k[0]);
    }
    __m128i glo = _mm_setzero_si128(), ghi = _mm_setzero_si128();
#pragma GCC unroll 16
    for (int r = 1; r < R; ++r) {
      __m128i k = Load(rk + 16 * r);
#pragma GCC unroll 8
      for (int j = 0; j < 8; ++j) b[j] = _mm_aesenc_si128(b[j], k);
      // Rounds 1 to 8 each hash one pending block. Even 10-round AES has nine passes of this loop,
      // so all eight blocks are always covered.
      if (pending && r <= 8) {
        int j = r % 8;  // block 0, which needs the previous result, last
        __m128i c = Reverse(Load(pending + 16 * j));
        if (j == 0) c = _mm_xor_si128(c, x);
        __m128i l, h;
        ClMul(c, Load(powers + 16 * (7 - j)), l, h);
        glo = _mm_xor_si128(glo, l);
        ghi = _mm_xor_si128(ghi, h);
      }
    }
    // The first chunk has nothing pending and keeps the incoming accumulator.
    if (pending) x = Reduce(glo, ghi);
    uint8_t* p = data + 16 * i;
#pragma GCC unroll 8
    for (int k = 0; k < 8; ++k) Store(p + 16 * k, _mm_xor_si128(_mm_aesenclast_si128(b[k], ks.k[R]), Load(p + 16 * k)));
    pending = p;
  }
  // The last full chunk is still unhashed here. It has to go into x before the tail, as GHASH
  // depends on block order.
  if (pending) {
    __m128i glo = _mm_setzero_si128(), ghi = _mm_setzero_si128();
#pragma GCC unroll 8
    for (int n = 1; n <= 8; ++n) {
      int j = n % 8;
      __m128i c = Reverse(Load(pending + 16 * j));
      if (j == 0) c = _mm_xor_si128(c, x);
      __m128i l, h;
      ClMul(c, Load(powers + 16 * (7 - j)), l, h);
      glo = _mm_xor_si128(glo, l);
      ghi = _mm_xor_si128(ghi, h);
    }
    x = Reduce(glo, ghi);
  }
  for (; i < blocks; ++i) {
    uint8_t* p = data + 16 * i;
    ctr = _mm_add_epi32(ctr, one);
    __m128i c = _mm_xor_si128(Load(p), Enc1(ks, Reverse(ctr)));
    // The hash covers ciphertext, so c serves for both the store and GHASH. For decryption this
    // would hash the plaintext, so the function fits encryption only.
    Store(p, c);
    x = GfMul(_mm_xor_si128(x, Reverse(c)), Load(powers));
  }
  Store(acc, Reverse(x));
  // Stores the last counter used, the same rule as AesCtr with gcm set.
  Store(counter, Reverse(ctr));
}

}  // namespace

void AesGcmEncrypt(const uint8_t* rk, int rounds, uint8_t* data, size_t blocks, uint8_t* counter, uint8_t* acc,
                   const uint8_t* powers) {
  KW_BY_ROUNDS(AesGcmEncryptR, rk, data, blocks, counter, acc, powers)
}

// ---- SHA-1 and SHA-256 with the SHA extensions ----

#define KW_SHA __attribute__((target("sha,sse4.1,ssse3")))

bool CpuHasSha() {
  static const bool has = [] {
    __builtin_cpu_init();
    // CPUID leaf 7, EBX bit 29: clang knows no "sha" for __builtin_cpu_supports.
    unsigned a = 0, b = 0, c = 0, d = 0;
    // __get_cpuid_count returns 0 where leaf 7 does not exist, and b is then not looked at.
    const bool sha = __get_cpuid_count(7, 0, &a, &b, &c, &d) != 0 && (b & (1u << 29)) != 0;
    return sha && __builtin_cpu_supports("sse4.1") && __builtin_cpu_supports("ssse3");
  }();
  return has;
}

KW_SHA void Sha1Compress(uint32_t* state, const uint8_t* data, size_t blocks) {
  const __m128i mask = _mm_set_epi64x(0x0001020304050607LL, 0x08090a0b0c0d0e0fLL);
  // Reverses the words, as the SHA-1 instructions want a in the highest lane; the same shuffle
  // undoes it at the end.
  __m128i abcd = _mm_shuffle_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(state)), 0x1B);
  __m128i e0 = _mm_set_epi32(int(state[4]), 0, 0, 0), e1 = _mm_setzero_si128();
  for (; blocks > 0; --blocks, data += 64) {
    __m128i abcdSave = abcd, e0Save = e0;
    __m128i m[4];
#pragma GCC unroll 20
    for (int g = 0; g < 20; ++g) {
      // Turns the big-endian words into native ones and puts the first word into the highest lane,
      // in line with abcd.
      if (g < 4) m[g] = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(data + 16 * g)), mask);
      // e0 and e1 take turns. enext keeps abcd from before the four rounds, and sha1nexte later
      // rotates its a by 30 to get the next e. Group 0 adds plainly because state[4] is already a
      // finished e.
      __m128i& ecur = (g % 2 == 0) ? e0 : e1;
      __m128i& enext = (g % 2 == 0) ? e1 : e0;
      if (g == 0)
        ecur = _mm_add_epi32(ecur, m[0]);
      else
        ecur = _mm_sha1nexte_epu32(ecur, m[g % 4]);
      enext = abcd;
      // Each new schedule vector takes three steps over three groups. Words 0 to 3 go through msg1
      // with words 4 to 7 at g = 1, are xored with words 8 to 11 at g = 2, and msg2 with words 12
      // to 15 makes them words 16 to 19 at g = 3. The bounds 1 to 16, 2 to 17 and 3 to 18 give 16
      // new vectors for groups 4 to 19.
      if (g >= 3 && g <= 18) m[(g + 1) % 4] = _mm_sha1msg2_epu32(m[(g + 1) % 4], m[g % 4]);
      // Five groups of four rounds share a round function and constant. The switch is there
      // because the intrinsic needs its last argument as a compile-time constant.
      switch (g / 5) {
        case 0: abcd = _mm_sha1rnds4_epu32(abcd, ecur, 0); break;
        case 1: abcd = _mm_sha1rnds4_epu32(abcd, ecur, 1); break;
        case 2: abcd = _mm_sha1rnds4_epu32(abcd, ecur, 2); break;
        default: abcd = _mm_sha1rnds4_epu32(abcd, ecur, 3); break;
      }
      if (g >= 1 && g <= 16) m[(g + 3) % 4] = _mm_sha1msg1_epu32(m[(g + 3) % 4], m[g % 4]);
      if (g >= 2 && g <= 17) m[(g + 2) % 4] = _mm_xor_si128(m[(g + 2) % 4], m[g % 4]);
    }
    // Does two things at once: derives the final e by rotating the saved a, and adds the e from
    // the start of the block.
    e0 = _mm_sha1nexte_epu32(e0, e0Save);
    abcd = _mm_add_epi32(abcd, abcdSave);
  }
  _mm_storeu_si128(reinterpret_cast<__m128i*>(state), _mm_shuffle_epi32(abcd, 0x1B));
  state[4] = uint32_t(_mm_extract_epi32(e0, 3));
}

KW_SHA void Sha256Compress(uint32_t* state, const uint8_t* data, size_t blocks, const uint32_t* k) {
  const __m128i mask = _mm_set_epi64x(0x0c0d0e0f08090a0bLL, 0x0405060700010203LL);
  // The round instruction wants the state as ABEF and CDGH, not in the order a to h; these
  // shuffles build s0 as ABEF and s1 as CDGH.
  __m128i tmp = _mm_shuffle_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(state)), 0xB1);
  __m128i s1 = _mm_shuffle_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(state + 4)), 0x1B);
  __m128i s0 = _mm_alignr_epi8(tmp, s1, 8);
  s1 = _mm_blend_epi16(s1, tmp, 0xF0);
  for (; blocks > 0; --blocks, data += 64) {
    __m128i s0Save = s0, s1Save = s1;
    __m128i m[4];
#pragma GCC unroll 16
    for (int g = 0; g < 16; ++g) {
      if (g < 4) m[g] = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(data + 16 * g)), mask);
      __m128i msg = _mm_add_epi32(m[g % 4], _mm_loadu_si128(reinterpret_cast<const __m128i*>(k + 4 * g)));
      // Does two rounds with the two low words of msg. The old ABEF becomes the new CDGH, so the
      // result goes into s1 and the registers swap roles without a move; the second call below
      // swaps them back.
      s1 = _mm_sha256rnds2_epu32(s1, s0, msg);
      if (g >= 3 && g <= 14) {
        // Picks the words seven back from the new ones. It must read m[(g + 3) % 4] before msg1
        // overwrites that vector at the end of this pass.
        __m128i t = _mm_alignr_epi8(m[g % 4], m[(g + 3) % 4], 4);
        m[(g + 1) % 4] = _mm_sha256msg2_epu32(_mm_add_epi32(m[(g + 1) % 4], t), m[g % 4]);
      }
      // Moves the two upper words down for the second pair of rounds.
      msg = _mm_shuffle_epi32(msg, 0x0E);
      s0 = _mm_sha256rnds2_epu32(s0, s1, msg);
      if (g >= 1 && g <= 12) m[(g + 3) % 4] = _mm_sha256msg1_epu32(m[(g + 3) % 4], m[g % 4]);
    }
    // Each block's result is added to the state it started from, as the compression function
    // requires.
    s0 = _mm_add_epi32(s0, s0Save);
    s1 = _mm_add_epi32(s1, s1Save);
  }
  // Undoes the ABEF and CDGH layout, so that state holds a to h in order again.
  tmp = _mm_shuffle_epi32(s0, 0x1B);
  s1 = _mm_shuffle_epi32(s1, 0xB1);
  s0 = _mm_blend_epi16(tmp, s1, 0xF0);
  s1 = _mm_alignr_epi8(s1, tmp, 8);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(state), s0);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(state + 4), s1);
}

// ---- SHA-512: scalar rounds with three-operand rotates, the message
// schedule two words at a time in vector registers, interleaved; with AVX, or
// with AVX-512VL's vector rotates and three-way logic ----

bool CpuHasAvxBmi2() {
  static const bool has = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx") && __builtin_cpu_supports("bmi2");
  }();
  return has;
}

bool CpuHasAvx512Vl() {
  static const bool has = [] {
    __builtin_cpu_init();
    // Includes the AVX and BMI2 test because the AVX-512 engine is compiled with bmi2 as well.
    return CpuHasAvxBmi2() && __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512vl");
  }();
  return has;
}

namespace {

#define KW_SHA512_AVX __attribute__((target("avx,bmi2")))
#define KW_SHA512_AVX512 __attribute__((target("avx512f,avx512vl,bmi2")))

// n must lie between 1 and 63, since n = 0 would shift by 64, which is undefined. With bmi2 the
// compiler can use a rotate that leaves its source intact.
KW_SHA512_AVX inline uint64_t Ror64(uint64_t x, int n) { return (x >> n) | (x << (64 - n)); }
KW_SHA512_AVX inline __m128i Ror64x2(__m128i x, int n) {
  return _mm_or_si128(_mm_srli_epi64(x, n), _mm_slli_epi64(x, 64 - n));
}
// The schedule's small sigmas of two words.
KW_SHA512_AVX inline __m128i SmallSigma0Avx(__m128i x) {
  return _mm_xor_si128(_mm_xor_si128(Ror64x2(x, 1), Ror64x2(x, 8)), _mm_srli_epi64(x, 7));
}
KW_SHA512_AVX inline __m128i SmallSigma1Avx(__m128i x) {
  return _mm_xor_si128(_mm_xor_si128(Ror64x2(x, 19), Ror64x2(x, 61)), _mm_srli_epi64(x, 6));
}
KW_SHA512_AVX512 inline __m128i SmallSigma0Avx512(__m128i x) {
  // 0x96 is the truth table of a three-way xor: bits 1, 2, 4 and 7 are set, the indexes with an
  // odd number of ones. One instruction replaces two.
  return _mm_ternarylogic_epi64(_mm_ror_epi64(x, 1), _mm_ror_epi64(x, 8), _mm_srli_epi64(x, 7), 0x96);
}
KW_SHA512_AVX512 inline __m128i SmallSigma1Avx512(__m128i x) {
  return _mm_ternarylogic_epi64(_mm_ror_epi64(x, 19), _mm_ror_epi64(x, 61), _mm_srli_epi64(x, 6), 0x96);
}

}  // namespace

// The four macros are the parameters of the included body, which undefines them at its end so that
// the second set can be defined.
#define KW_SHA512_NAME Sha512Compress
#define KW_SHA512_TARGET KW_SHA512_AVX
#define KW_SHA512_SIGMA0 SmallSigma0Avx
#define KW_SHA512_SIGMA1 SmallSigma1Avx
#include "crypto/KwCryptoHw.Sha512.h"

// The same body under a second name; only the target attribute and the sigma functions differ, so
// both engines give the same result.
#define KW_SHA512_NAME Sha512CompressAvx512
#define KW_SHA512_TARGET KW_SHA512_AVX512
#define KW_SHA512_SIGMA0 SmallSigma0Avx512
#define KW_SHA512_SIGMA1 SmallSigma1Avx512
#include "crypto/KwCryptoHw.Sha512.h"

}  // namespace kw::crypto_hw
