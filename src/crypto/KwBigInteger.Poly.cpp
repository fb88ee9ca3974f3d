// TBigInteger: arithmetic in GF(2^m), polynomial basis.
#include <string>

#include "base/KwErrors.h"
#include "crypto/KwBigInteger.Mag.h"
#include "crypto/KwBigInteger.h"
#include "crypto/KwCryptoConsts.h"

namespace kw {

using bigint::Mag;

namespace {

[[noreturn]] void Raise(const char* message) { throw Exception(std::string(message)); }

// Gives 0 for 0, 1 for 1 and 8 for 255. v must not be negative, or the shift would never reach
// zero.
constexpr uint8_t MakeBits(int v) {
  uint8_t n = 0;
  while (v) {
    ++n;
    v >>= 1;
  }
  return n;
}

struct ByteTables {
  uint8_t bits[256];
};
constexpr ByteTables MakeByteTables() {
  ByteTables t{};
  for (int i = 0; i < 256; ++i) t.bits[i] = MakeBits(i);
  return t;
}
constexpr ByteTables kBytes = MakeByteTables();

// Each 4-bit value spread to every second bit.
constexpr uint8_t kSpread[16] = {0, 1, 4, 5, 16, 17, 20, 21, 64, 65, 68, 69, 80, 81, 84, 85};

// Carry-less 32 x 32 -> 64 product with 3-bit windows.
uint64_t PolyMul32(uint32_t a, uint32_t b) {
  // u[k] is b times the 3-bit polynomial k, kept in 64 bits so that the shifts lose no top bit of
  // b.
  uint64_t u[8];
  u[0] = 0;
  u[1] = b;
  u[2] = uint64_t(b) << 1;
  u[3] = u[2] ^ b;
  u[4] = uint64_t(b) << 2;
  u[5] = u[4] ^ b;
  u[6] = u[4] ^ u[2];
  u[7] = u[6] ^ b;
  uint64_t r = 0;
  // Each round moves the sum up one window and adds the next multiple; the window at 30 has just
  // two bits. For a = 5 and b = 3 the last round adds u[5] = 15, which is (x^2 + 1)(x + 1).
  for (int s = 30; s >= 0; s -= 3) r = (r << 3) ^ u[(a >> s) & 7];
  return r;
}

// Carry-less 64 x 64 -> 128 product (Karatsuba over 32-bit halves).
void PolyMul64(uint64_t a, uint64_t b, uint64_t& hi, uint64_t& lo) {
  uint32_t a0 = uint32_t(a), a1 = uint32_t(a >> 32), b0 = uint32_t(b), b1 = uint32_t(b >> 32);
  uint64_t l = PolyMul32(a0, b0), h = PolyMul32(a1, b1);
  // Xor both adds and subtracts here, so removing l and h leaves the cross terms a0*b1 and a1*b0.
  // They start at bit 32 and straddle lo and hi.
  uint64_t m = PolyMul32(a0 ^ a1, b0 ^ b1) ^ l ^ h;
  lo = l ^ (m << 32);
  hi = h ^ (m >> 32);
}

std::vector<uint64_t> ToBlocks(const Mag& m) {
  std::vector<uint64_t> b((m.size() + 1) / 2, 0);
  for (size_t i = 0; i < m.size(); ++i) b[i / 2] |= uint64_t(m[i]) << (32 * (i % 2));
  return b;
}

Mag FromBlocks(const std::vector<uint64_t>& b) {
  Mag m(b.size() * 2);
  for (size_t i = 0; i < b.size(); ++i) {
    m[2 * i] = uint32_t(b[i]);
    m[2 * i + 1] = uint32_t(b[i] >> 32);
  }
  bigint::Trim(m);
  return m;
}

inline bool BitOf(const Mag& m, size_t bit) { return bit / 32 < m.size() && ((m[bit / 32] >> (bit % 32)) & 1u); }
inline void FlipBit(Mag& m, size_t bit) {
  if (bit / 32 >= m.size()) m.resize(bit / 32 + 1, 0);
  m[bit / 32] ^= uint32_t(1) << (bit % 32);
}

}  // namespace

// Counts positions from 1, with 0 for a zero word: 0x10000 gives 16 + 1 = 17.
int TBigInteger::HighBit(uint32_t word) {
  if (word >> 24) return 24 + kBytes.bits[word >> 24];
  if (word >> 16) return 16 + kBytes.bits[(word >> 16) & 0xFF];
  if (word >> 8) return 8 + kBytes.bits[(word >> 8) & 0xFF];
  return kBytes.bits[word & 0xFF];
}

// Lists the set bits from the highest down, so the first entry is the degree: 0x13 gives 4, 1, 0.
// The list is cached under the lock and returned as a copy. A value without three or five terms
// throws and is not cached.
std::vector<int32_t> TBigInteger::GetPolyExponents() const {
  std::lock_guard<std::recursive_mutex> guard(*lock_);
  if (!polyPrepared_) {
    std::vector<int32_t> exps;
    Mag m = GetMagnitude();
    for (size_t bit = m.size() * 32; bit-- > 0;)
      if (BitOf(m, bit)) exps.push_back(int32_t(bit));
    if (exps.size() != 3 && exps.size() != 5) {
      polyExponents_.clear();
      Raise(crypto_msg::seInvalidInputArgs);
    }
    polyExponents_ = std::move(exps);
    polyPrepared_ = true;
  }
  return polyExponents_;
}

TBigInteger TBigInteger::PolyMod(const TBigInteger& a, const TBigInteger& p) {
  std::vector<int32_t> exps = p.GetPolyExponents();
  if (exps.empty()) Raise(crypto_msg::seInvalidInputArgs);
  size_t m = size_t(exps[0]);
  Mag r = a.GetMagnitude();
  // Fold from the top word down: each set bit i >= m becomes the bits
  // i - m + e for every lower exponent e.
  for (size_t bit = r.size() * 32; bit-- > m;) {
    if (!BitOf(r, bit)) continue;
    FlipBit(r, bit);
    // The lower exponents are below m, so the flipped bits land below the current one and a single
    // downward pass is enough. With p = 0x13, bit 5 becomes bits 2 and 1.
    for (size_t k = 1; k < exps.size(); ++k) FlipBit(r, bit - m + size_t(exps[k]));
  }
  return FromMagnitude(std::move(r), false);
}

TBigInteger TBigInteger::PolyMulMod(const TBigInteger& a, const TBigInteger& b, const TBigInteger& p) {
  if (&a == &b) return PolySquareMod(a, p);
  std::vector<uint64_t> x = ToBlocks(a.GetMagnitude()), y = ToBlocks(b.GetMagnitude());
  std::vector<uint64_t> prod(x.size() + y.size() + 1, 0);
  for (size_t i = 0; i < x.size(); ++i)
    for (size_t j = 0; j < y.size(); ++j) {
      uint64_t hi, lo;
      PolyMul64(x[i], y[j], hi, lo);
      prod[i + j] ^= lo;
      prod[i + j + 1] ^= hi;
    }
  return PolyMod(FromMagnitude(FromBlocks(prod), false), p);
}

// In GF(2) the cross terms of a square cancel in pairs, so squaring just puts a zero between
// neighbouring bits: 3 becomes 5. The reduction then follows as for a product.
TBigInteger TBigInteger::PolySquareMod(const TBigInteger& a, const TBigInteger& p) {
  Mag m = a.GetMagnitude();
  Mag sq(m.size() * 2, 0);
  for (size_t i = 0; i < m.size(); ++i) {
    uint32_t w = m[i];
    uint32_t lo = 0, hi = 0;
    for (int n = 0; n < 4; ++n) lo |= uint32_t(kSpread[(w >> (4 * n)) & 0xF]) << (8 * n);
    for (int n = 0; n < 4; ++n) hi |= uint32_t(kSpread[(w >> (16 + 4 * n)) & 0xF]) << (8 * n);
    sq[2 * i] = lo;
    sq[2 * i + 1] = hi;
  }
  return PolyMod(FromMagnitude(std::move(sq), false), p);
}

TBigInteger TBigInteger::PolyInverse(const TBigInteger& a, const TBigInteger& p) {
  // Extended Euclid over GF(2): u·g1 + ... keeps u = g1·a (mod p).
  Mag u = PolyMod(a, p).GetMagnitude();
  Mag v = p.GetMagnitude();
  Mag g1{1}, g2;
  if (u.empty()) Raise(crypto_msg::seInvalidInputArgs);
  auto degree = [](const Mag& x) { return bigint::BitLength(x) - 1; };
  while (!(u.size() == 1 && u[0] == 1)) {
    // u reaches zero when a and p share a factor, and then no inverse exists.
    if (u.empty()) Raise(crypto_msg::seInvalidInputArgs);
    int j = degree(u) - degree(v);
    // Keeps u the operand of higher degree. g1 and g2 must swap along with u and v, or the
    // relation above breaks.
    if (j < 0) {
      std::swap(u, v);
      std::swap(g1, g2);
      j = -j;
    }
    // Shifting v by j lines up the top terms, so the xor lowers the degree of u; g1 gets the same
    // step. For a = 2 and p = 0x13, u goes 0x13, 3, 1 and g1 goes 0, 8, 9, and 2 times 9 is 1 mod
    // p.
    Mag vs = bigint::Shl(v, uint32_t(j)), gs = bigint::Shl(g2, uint32_t(j));
    if (u.size() < vs.size()) u.resize(vs.size(), 0);
    for (size_t i = 0; i < vs.size(); ++i) u[i] ^= vs[i];
    bigint::Trim(u);
    if (g1.size() < gs.size()) g1.resize(gs.size(), 0);
    for (size_t i = 0; i < gs.size(); ++i) g1[i] ^= gs[i];
    bigint::Trim(g1);
  }
  return PolyMod(FromMagnitude(std::move(g1), false), p);
}

TBigInteger TBigInteger::PolyDivMod(const TBigInteger& a, const TBigInteger& b, const TBigInteger& p) {
  TBigInteger inv = PolyInverse(b, p);
  return PolyMulMod(a, inv, p);
}

}  // namespace kw
