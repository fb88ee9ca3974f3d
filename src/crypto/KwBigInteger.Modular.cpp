// TBigInteger: remainder, inverse, GCD, modular power with Barrett
// reduction, random values and probable primes.
#include <array>
#include <string>

#include "base/KwErrors.h"
#include "crypto/KwBigInteger.Mag.h"
#include "crypto/KwBigInteger.h"
#include "crypto/KwCryptoConsts.h"
#include "crypto/KwRNG.h"

namespace kw {

using bigint::Mag;

// mu is floor(b^(2k) / m) for a modulus m of k words, with b = 2^32; BarrettReduce multiplies by
// it in place of dividing.
struct TBigInteger::Cache {
  TBigInteger work1, work2, mu;
};

namespace {

[[noreturn]] void Raise(const char* message) { throw Exception(std::string(message)); }

// Sieve usable at compile time. Crossing out starts at i * i because smaller multiples have a
// smaller prime factor; the assertion on the last entry confirms that the table is exactly full.
constexpr std::array<uint16_t, 303> MakePrimes() {
  std::array<uint16_t, 303> primes{};
  bool composite[2000] = {};
  size_t n = 0;
  for (int i = 2; i < 2000; ++i) {
    if (composite[i]) continue;
    primes[n++] = uint16_t(i);
    for (int j = i * i; j < 2000; j += i) composite[j] = true;
  }
  return primes;
}
constexpr std::array<uint16_t, 303> kPrimes = MakePrimes();
static_assert(kPrimes[302] == 1999);

// |a| mod |m| as a magnitude; m non-zero.
Mag ModMag(const Mag& a, const Mag& m) {
  Mag q, r;
  bigint::DivMod(a, m, q, r);
  return r;
}

}  // namespace

IJtRandom* BigIntegerRandom() {
  static TJtRandomLFSR generator;
  return &generator;
}

// The sign of m is ignored and the result lies in 0..|m|-1: -7 mod 3 has remainder 1 by magnitude
// and becomes 3 - 1 = 2.
TBigInteger TBigInteger::Mod(const TBigInteger& m) const {
  Mag mm = m.GetMagnitude(), a = GetMagnitude();
  if (mm.empty()) Raise(crypto_msg::sDivisionByZero);
  if (bigint::Cmp(a, mm) < 0) {
    if (IsNegative()) return FromMagnitude(bigint::Sub(mm, a), false);
    return FromMagnitude(a, false);
  }
  Mag r = ModMag(a, mm);
  // An exact multiple stays 0; without the emptiness test -6 mod 3 would return 3.
  if (IsNegative() && !r.empty()) return FromMagnitude(bigint::Sub(mm, r), false);
  return FromMagnitude(std::move(r), false);
}

TBigInteger TBigInteger::ModInt64(int64_t m) const { return Mod(CreateFromInt64(m)); }

// Extended Euclid that keeps p0 * a = r0 and p1 * a = r1 modulo the modulus, so when r0 ends as 1,
// p0 is the inverse. For 3 modulo 7, r1 goes 3, 1, 0 while p1 goes 1, 5, 0, leaving p0 = 5; 3 * 5
// = 15 leaves 1.
TBigInteger TBigInteger::ModInverse(const TBigInteger& m) const {
  TBigInteger modulus = m.Abs();
  if (modulus.IsNotPositive()) Raise(crypto_msg::sDivisionByZero);
  TBigInteger one = CreateFromInt64(1);
  TBigInteger a = Mod(modulus);
  if (a.Equals(&one) && !modulus.Equals(&one)) return one;
  TBigInteger r0 = modulus, r1 = a;
  TBigInteger p0 = CreateFromInt64(0), p1 = one;
  while (!r1.IsNotPositive()) {
    TBigInteger q = r0.Divide(r1);
    TBigInteger r2 = r0.Subtract(q.Multiply(r1));
    TBigInteger p2 = p0.Subtract(p1.Multiply(q)).Mod(modulus);
    r0 = std::move(r1);
    r1 = std::move(r2);
    p0 = std::move(p1);
    p1 = std::move(p2);
  }
  if (!r0.Equals(&one)) Raise(crypto_msg::seValueHasNoInverse);
  return p0.Mod(modulus);
}

TBigInteger TBigInteger::GCD(const TBigInteger& other) const {
  Mag a = GetMagnitude(), b = other.GetMagnitude();
  while (!b.empty()) {
    Mag r = ModMag(a, b);
    a = std::move(b);
    b = std::move(r);
  }
  return FromMagnitude(std::move(a), false);
}

bool TBigInteger::BarrettPrepared() const {
  std::lock_guard<std::recursive_mutex> guard(*lock_);
  return prepared_;
}

void TBigInteger::PrepareBarrett() const {
  if (prepared_) return;
  std::lock_guard<std::recursive_mutex> guard(*lock_);
  // Tested again under the lock, since another thread may have finished the work while this one
  // waited.
  if (prepared_) return;
  if (IsNotPositive()) Raise(crypto_msg::sDivisionByZero);
  size_t k = GetMagnitude().size();
  auto cache = std::make_unique<Cache>();
  cache->work1 = FromMagnitude(Mag(k + 2, 0), false);
  cache->work2 = FromMagnitude(Mag(k + 2, 0), false);
  Mag dividend(2 * k + 1, 0);
  dividend[2 * k] = 1;
  cache->mu = FromMagnitude(dividend, false).Divide(*this);
  cache_ = std::move(cache);
  prepared_ = true;
  ++barrettPreparations_;
}

// Has to run when the value changes, as in SetRandomBits, because mu belongs to the old value.
void TBigInteger::ClearBarrett() const {
  std::lock_guard<std::recursive_mutex> guard(*lock_);
  if (!prepared_) return;
  prepared_ = false;
  cache_.reset();
}

TBigInteger TBigInteger::BarrettReduce(const TBigInteger& x, const TBigInteger& m) {
  if (!m.prepared_) Raise(crypto_msg::seInvalidInputArgs);
  std::lock_guard<std::recursive_mutex> guard(*m.lock_);
  if (!m.prepared_) Raise(crypto_msg::seInvalidInputArgs);
  Mag mm = m.GetMagnitude(), xm = x.GetMagnitude();
  size_t k = mm.size();
  // Outside the reduction's domain (negative or too long): plain remainder.
  if (x.IsNegative() || xm.size() > 2 * k) return x.Mod(m);
  // q3 estimates x / m: drop k - 1 words of x, multiply by mu, drop k + 1 more. The estimate is
  // never too high and at most 2 too low.
  Mag q1 = xm.size() >= k ? Mag(xm.begin() + long(k - 1), xm.end()) : Mag{};
  bigint::Trim(q1);
  Mag q2 = bigint::Mul(q1, m.cache_->mu.GetMagnitude());
  Mag q3 = q2.size() > k + 1 ? Mag(q2.begin() + long(k + 1), q2.end()) : Mag{};
  // r1 = x mod b^(k+1), r2 = (q3 * m) mod b^(k+1), in the work values.
  Mag r1(xm.begin(), xm.begin() + long(std::min(xm.size(), k + 1)));
  bigint::Trim(r1);
  // Words from k + 1 up are not formed, because x - q3 * m is below 3m and fits in k + 1 words.
  Mag r2(k + 1, 0);
  for (size_t i = 0; i < q3.size() && i < k + 1; ++i) {
    uint64_t carry = 0;
    for (size_t j = 0; j < mm.size() && i + j < k + 1; ++j) {
      uint64_t t = uint64_t(q3[i]) * mm[j] + r2[i + j] + carry;
      r2[i + j] = uint32_t(t);
      carry = t >> 32;
    }
    if (i + mm.size() < k + 1) r2[i + mm.size()] = uint32_t(carry);
  }
  bigint::Trim(r2);
  m.cache_->work1 = FromMagnitude(r1, false);
  m.cache_->work2 = FromMagnitude(r2, false);
  Mag r;
  if (bigint::Cmp(r1, r2) >= 0) {
    r = bigint::Sub(r1, r2);
  } else {
    // Truncation can make r1 the smaller one; adding b^(k+1) undoes the wrap.
    Mag base(k + 2, 0);
    base[k + 1] = 1;
    r = bigint::Sub(bigint::Add(r1, base), r2);
  }
  while (bigint::Cmp(r, mm) >= 0) r = bigint::Sub(r, mm);
  return FromMagnitude(std::move(r), false);
}

// m must have been prepared with PrepareBarrett beforehand, or BarrettReduce raises.
TBigInteger TBigInteger::MulMod(const TBigInteger& other, const TBigInteger& m) const {
  return BarrettReduce(Multiply(other), m);
}

TBigInteger TBigInteger::ModPow(const TBigInteger& exponent, const TBigInteger& modulus) const {
  if (exponent.IsNegative() || IsNegative()) Raise(crypto_msg::seNotPositiveExponents);
  if (modulus.IsNotPositive() && !modulus.IsNegative()) Raise(crypto_msg::sDivisionByZero);
  TBigInteger temp;
  const TBigInteger* m = &modulus;
  if (modulus.IsNegative()) {
    temp = modulus.Abs();
    m = &temp;
  }
  // The cache stays with a positive modulus for later calls; for a negative one it goes with temp.
  m->PrepareBarrett();
  size_t k = m->GetMagnitude().size();
  TBigInteger one = CreateFromInt64(1);
  TBigInteger x = Mod(*m);
  // Reduced so that a modulus of 1 gives 0, even for exponent 0.
  TBigInteger result = one.Mod(*m);
  int32_t e = exponent.BitCount();
  auto reduce = [&](TBigInteger&& product) {
    if (product.GetMagnitude().size() < k) return std::move(product);
    return BarrettReduce(product, *m);
  };
  // Walks the exponent from its lowest bit while x is squared step by step. Exponent 13 (1101 in
  // binary) multiplies in x, x^4 and x^8. Once x is 1, later factors change nothing, and the
  // squaring after the last bit is skipped.
  for (int32_t bit = 0; bit < e; ++bit) {
    if (exponent.TestBit(uint32_t(bit))) result = reduce(result.Multiply(x));
    if (bit + 1 == e) break;
    x = reduce(x.Multiply(x));
    if (x.Equals(&one)) break;
  }
  return result;
}

// ---- random values and primes ----

void TBigInteger::SetRandomBits(int32_t bits, IJtRandom* generator) {
  if (generator == nullptr) Raise(crypto_msg::sInternalError);
  if (bits < 1) Raise(crypto_msg::seInvalidInputArgs);
  ClearBarrett();
  size_t used = size_t(bits - 1) / 32 + 1;
  Magnitude words(used + 1, 0);
  generator->Random(words.data(), int32_t(used * 4));
  words[used] = 0;
  uint32_t& top = words[used - 1];
  // The top bit is forced, so the number has exactly the requested length: 40 bits give two words,
  // with a mask of 0xFF and a forced 0x80 in the upper one. Whole-word lengths get their two top
  // bits set.
  if (bits % 32 != 0) {
    uint32_t topBit = uint32_t(bits - 1) % 32;
    top &= (uint32_t(1) << topBit) - 1 + (uint32_t(1) << topBit);
    top |= uint32_t(1) << topBit;
  } else {
    top |= 0xC0000000u;
  }
  words_ = std::move(words);
  used_ = int32_t(used);
  Normalize();
}

bool TBigInteger::IsProbablePrime(int32_t trials) const {
  IJtRandom* generator = BigIntegerRandom();
  if (generator == nullptr) Raise(crypto_msg::sInternalError);
  TBigInteger n = Abs();
  Mag nm = n.GetMagnitude();
  if (nm.size() <= 1) {
    uint32_t v = nm.empty() ? 0 : nm[0];
    if (v < 2) return false;
    if (v < 4) return true;
  }
  if (!n.IsOdd()) return false;
  TBigInteger one = CreateFromInt64(1);
  TBigInteger nMinus1 = n.Subtract(one);
  int32_t s = 0;
  while (!nMinus1.TestBit(uint32_t(s))) ++s;
  // n - 1 = q * 2^s with q odd; n = 13 gives q = 3 and s = 2.
  TBigInteger q = nMinus1.ShiftRight(uint32_t(s));
  int32_t bitCount = n.BitCount();
  if (trials < 1) return true;
  TBigInteger nMinus3 = n.Subtract(CreateFromInt64(3));
  TBigInteger two = CreateFromInt64(2);
  for (int32_t t = 0; t < trials; ++t) {
    TBigInteger base;
    do {
      uint32_t r = 0;
      do {
        uint32_t word = 0;
        generator->Random(&word, 4);
        r = (word & 0x7FFFFFFFu) % uint32_t(bitCount + 1);
      } while (r < 2);
      base.SetRandomBits(int32_t(r), generator);
    } while (base.Equals(&one));
    // Bases are kept in [2, n - 2], so that a small prime is never
    // tested against itself.
    if (base.GreaterOrEqual(nMinus1)) base = base.Mod(nMinus3).Add(two);
    if (!base.GCD(n).Equals(&one)) return false;
    TBigInteger y = base.ModPow(q, n);
    bool pass = y.Equals(&one);
    // The round passes if base^q is 1, or if n - 1 turns up among the s values that start at
    // base^q and are squared in turn. For n = 13 and base 2, y is 8, then 64 mod 13 = 12, which
    // passes.
    for (int32_t i = 0; !pass && i < s; ++i) {
      if (y.Equals(&nMinus1)) {
        pass = true;
        break;
      }
      y = y.Multiply(y).Mod(n);
    }
    if (!pass) return false;
  }
  return true;
}

bool TBigInteger::CheckPrime(int32_t trials) const {
  TBigInteger n = Abs();
  for (uint16_t p : kPrimes) {
    TBigInteger pv = CreateFromInt64(p);
    // A table prime as large as n ends the division, so 7 is not rejected for dividing itself; 0
    // and 1 also leave here and fail the test.
    if (pv.GreaterOrEqual(n)) return n.IsProbablePrime(trials);
    Mag q;
    if (bigint::DivSmall(n.GetMagnitude(), p, q) == 0) return false;
  }
  return n.IsProbablePrime(trials);
}

TBigInteger TBigInteger::GeneratePrime(int32_t bits, int32_t trials, IJtRandom* generator) {
  TBigInteger candidate;
  do {
    candidate.SetRandomBits(bits, generator);
    // Makes the candidate odd without changing its bit length; a failed candidate is replaced by a
    // fresh draw.
    candidate.SetBit(0);
  } while (!candidate.CheckPrime(trials));
  return candidate;
}

}  // namespace kw
