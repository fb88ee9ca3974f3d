// The body of one SHA-512 compression engine, included by KwCryptoHw.cpp once
// per instruction set with these defined (and undefined here afterwards):
// KW_SHA512_NAME, the function's name; KW_SHA512_TARGET, its target
// attribute; KW_SHA512_SIGMA0 and KW_SHA512_SIGMA1, the schedule's small
// sigmas of two words in a vector.
// No include guard: meant to be included more than once.

// One round; the callers rename the variables instead of moving them. wk
// holds message word plus round constant; bc carries b ^ c, the a ^ b of the
// round before (Maj as ((a ^ b) & (b ^ c)) ^ b).
#define KW_SHA512_ROUND(a, b, c, d, e, f, g, h, j)                                \
  do {                                                                            \
    uint64_t t1 = h + wk[j];                                                      \
    t1 += (Ror64(e, 14) ^ Ror64(e, 18) ^ Ror64(e, 41)) + (g ^ (e & (f ^ g)));     \
    const uint64_t ab = a ^ b;                                                    \
    d += t1;                                                                      \
    h = t1 + (Ror64(a, 28) ^ Ror64(a, 34) ^ Ror64(a, 39)) + ((ab & bc) ^ b);      \
    bc = ab;                                                                      \
  } while (0)
// Words 2m and 2m + 1 of the next sixteen: x[m] holds them of these sixteen
// (w[i - 16]); w[i - 15], w[i - 7] and w[i - 2] lie in x[m + 1], x[m + 4..5]
// and x[m + 7], modulo 8. wk[2m..2m + 1] receives them plus the constants.
#define KW_SHA512_SCHEDULE(m)                                                                            \
  do {                                                                                                   \
    const __m128i w15 = _mm_alignr_epi8(x[((m) + 1) & 7], x[m], 8);                                      \
    const __m128i w7 = _mm_alignr_epi8(x[((m) + 5) & 7], x[((m) + 4) & 7], 8);                           \
    x[m] = _mm_add_epi64(_mm_add_epi64(x[m], KW_SHA512_SIGMA0(w15)),                                     \
                         _mm_add_epi64(w7, KW_SHA512_SIGMA1(x[((m) + 7) & 7])));                          \
    _mm_store_si128(reinterpret_cast<__m128i*>(wk + 2 * (m)),                                            \
                    _mm_add_epi64(x[m], _mm_loadu_si128(reinterpret_cast<const __m128i*>(kn + 2 * (m))))); \
  } while (0)
#define KW_SHA512_NO_SCHEDULE(m) \
  do {                           \
  } while (0)
// Sixteen rounds over wk, with the next sixteen words scheduled meanwhile.
#define KW_SHA512_SIXTEEN(SCHEDULE)              \
  KW_SHA512_ROUND(a, b, c, d, e, f, g, h, 0);    \
  KW_SHA512_ROUND(h, a, b, c, d, e, f, g, 1);    \
  SCHEDULE(0);                                   \
  KW_SHA512_ROUND(g, h, a, b, c, d, e, f, 2);    \
  KW_SHA512_ROUND(f, g, h, a, b, c, d, e, 3);    \
  SCHEDULE(1);                                   \
  KW_SHA512_ROUND(e, f, g, h, a, b, c, d, 4);    \
  KW_SHA512_ROUND(d, e, f, g, h, a, b, c, 5);    \
  SCHEDULE(2);                                   \
  KW_SHA512_ROUND(c, d, e, f, g, h, a, b, 6);    \
  KW_SHA512_ROUND(b, c, d, e, f, g, h, a, 7);    \
  SCHEDULE(3);                                   \
  KW_SHA512_ROUND(a, b, c, d, e, f, g, h, 8);    \
  KW_SHA512_ROUND(h, a, b, c, d, e, f, g, 9);    \
  SCHEDULE(4);                                   \
  KW_SHA512_ROUND(g, h, a, b, c, d, e, f, 10);   \
  KW_SHA512_ROUND(f, g, h, a, b, c, d, e, 11);   \
  SCHEDULE(5);                                   \
  KW_SHA512_ROUND(e, f, g, h, a, b, c, d, 12);   \
  KW_SHA512_ROUND(d, e, f, g, h, a, b, c, 13);   \
  SCHEDULE(6);                                   \
  KW_SHA512_ROUND(c, d, e, f, g, h, a, b, 14);   \
  KW_SHA512_ROUND(b, c, d, e, f, g, h, a, 15);   \
  SCHEDULE(7)

KW_SHA512_TARGET void KW_SHA512_NAME(uint64_t* state, const uint8_t* data, size_t blocks, const uint64_t* k) {
  const __m128i swap = _mm_set_epi64x(0x08090a0b0c0d0e0fLL, 0x0001020304050607LL);
  for (; blocks > 0; --blocks, data += 128) {
    alignas(16) uint64_t wk[16];
    __m128i x[8];
    for (int m = 0; m < 8; ++m) {
      x[m] = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(data + 16 * m)), swap);
      _mm_store_si128(reinterpret_cast<__m128i*>(wk + 2 * m),
                      _mm_add_epi64(x[m], _mm_loadu_si128(reinterpret_cast<const __m128i*>(k + 2 * m))));
    }
    uint64_t a = state[0], b = state[1], c = state[2], d = state[3];
    uint64_t e = state[4], f = state[5], g = state[6], h = state[7];
    uint64_t bc = b ^ c;
    const uint64_t* kn = k + 16;
    for (; kn < k + 80; kn += 16) {
      KW_SHA512_SIXTEEN(KW_SHA512_SCHEDULE);
    }
    KW_SHA512_SIXTEEN(KW_SHA512_NO_SCHEDULE);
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
#undef KW_SHA512_SCHEDULE
#undef KW_SHA512_NO_SCHEDULE
#undef KW_SHA512_SIXTEEN
#undef KW_SHA512_NAME
#undef KW_SHA512_TARGET
#undef KW_SHA512_SIGMA0
#undef KW_SHA512_SIGMA1
