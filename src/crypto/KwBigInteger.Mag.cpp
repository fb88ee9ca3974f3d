/*
 * Does unsigned big-number arithmetic on vectors of 32-bit words, with 64-bit intermediates to
 * catch carries and borrows. Computed results are trimmed of high zero words, and Cmp, BitLength
 * and DivMod rely on trimmed operands because they take the length or the top word as significant.
 * DivMod hands one-word divisors to DivSmall and uses Shl and Shr to scale longer ones.
 */
#include "crypto/KwBigInteger.Mag.h"

namespace kw::bigint {

void Trim(Mag& a) {
  while (!a.empty() && a.back() == 0) a.pop_back();
}

int Cmp(const Mag& a, const Mag& b) {
  if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
  for (size_t i = a.size(); i-- > 0;)
    if (a[i] != b[i]) return a[i] < b[i] ? -1 : 1;
  return 0;
}

Mag Add(const Mag& a, const Mag& b) {
  const Mag& x = a.size() >= b.size() ? a : b;
  const Mag& y = a.size() >= b.size() ? b : a;
  Mag r(x.size() + 1);
  uint64_t carry = 0;
  for (size_t i = 0; i < x.size(); ++i) {
    uint64_t s = uint64_t(x[i]) + (i < y.size() ? y[i] : 0) + carry;
    r[i] = uint32_t(s);
    carry = s >> 32;
  }
  r[x.size()] = uint32_t(carry);
  Trim(r);
  return r;
}

Mag Sub(const Mag& a, const Mag& b) {
  Mag r(a.size());
  int64_t borrow = 0;
  for (size_t i = 0; i < a.size(); ++i) {
    // d can fall to -2^32, and adding borrow * 2^32 brings it back into word range. For {0, 1} -
    // {1} the low word gives -1, stored as 0xFFFFFFFF with a borrow that clears the upper word.
    int64_t d = int64_t(a[i]) - (i < b.size() ? int64_t(b[i]) : 0) - borrow;
    borrow = d < 0 ? 1 : 0;
    r[i] = uint32_t(d + (borrow << 32));
  }
  Trim(r);
  return r;
}

Mag Mul(const Mag& a, const Mag& b) {
  if (a.empty() || b.empty()) return {};
  Mag r(a.size() + b.size(), 0);
  for (size_t i = 0; i < a.size(); ++i) {
    if (a[i] == 0) continue;
    uint64_t carry = 0;
    for (size_t j = 0; j < b.size(); ++j) {
      // Cannot overflow: (2^32-1)^2 + 2 * (2^32-1) is exactly 2^64-1.
      uint64_t t = uint64_t(a[i]) * b[j] + r[i + j] + carry;
      r[i + j] = uint32_t(t);
      carry = t >> 32;
    }
    // Plain assignment is enough, as earlier rows ended at least one word lower.
    r[i + b.size()] = uint32_t(carry);
  }
  Trim(r);
  return r;
}

// q must not be the same object as a, which is still read after q is zeroed.
uint32_t DivSmall(const Mag& a, uint32_t d, Mag& q) {
  q.assign(a.size(), 0);
  uint64_t rem = 0;
  for (size_t i = a.size(); i-- > 0;) {
    uint64_t cur = (rem << 32) | a[i];
    q[i] = uint32_t(cur / d);
    rem = cur % d;
  }
  Trim(q);
  return uint32_t(rem);
}

void DivMod(const Mag& u0, const Mag& v0, Mag& q, Mag& r) {
  if (Cmp(u0, v0) < 0) {
    q.clear();
    r = u0;
    return;
  }
  if (v0.size() == 1) {
    uint32_t rem = DivSmall(u0, v0[0], q);
    r = rem ? Mag{rem} : Mag{};
    return;
  }
  // Normalise so that the divisor's top bit is set.
  int s = __builtin_clz(v0.back());
  Mag v = Shl(v0, uint32_t(s));
  Mag u = Shl(u0, uint32_t(s));
  size_t n = v.size();
  // Shl trims, so the extra top word is put back when the shift spilled nothing; the first step
  // reads u[j + n].
  if (u.size() == u0.size()) u.push_back(0);
  if (u.size() < u0.size() + 1) u.resize(u0.size() + 1, 0);
  size_t m = u.size() - n;
  q.assign(m, 0);
  const uint64_t b = uint64_t(1) << 32;
  for (size_t jj = m; jj-- > 0;) {
    size_t j = jj;
    uint64_t num = (uint64_t(u[j + n]) << 32) | u[j + n - 1];
    uint64_t qhat = num / v[n - 1];
    uint64_t rhat = num % v[n - 1];
    // Corrects the estimate with the divisor's second word until it is at most one too large. Once
    // rhat reaches b the test can no longer hold, and rhat << 32 would overflow.
    while (qhat >= b || qhat * v[n - 2] > ((rhat << 32) | u[j + n - 2])) {
      --qhat;
      rhat += v[n - 1];
      if (rhat >= b) break;
    }
    // Multiply and subtract.
    int64_t borrow = 0;
    uint64_t carry = 0;
    for (size_t i = 0; i < n; ++i) {
      uint64_t p = qhat * v[i] + carry;
      carry = p >> 32;
      int64_t t = int64_t(u[i + j]) - borrow - int64_t(uint32_t(p));
      u[i + j] = uint32_t(t);
      borrow = t < 0 ? 1 : 0;
    }
    int64_t t = int64_t(u[j + n]) - borrow - int64_t(carry);
    u[j + n] = uint32_t(t);
    if (t < 0) {
      // Added back: qhat was one too large.
      --qhat;
      uint64_t c = 0;
      for (size_t i = 0; i < n; ++i) {
        uint64_t sum = uint64_t(u[i + j]) + v[i] + c;
        u[i + j] = uint32_t(sum);
        c = sum >> 32;
      }
      // The carry out of this word is dropped; it cancels the borrow left by the subtraction.
      u[j + n] = uint32_t(uint64_t(u[j + n]) + c);
    }
    q[j] = uint32_t(qhat);
  }
  Trim(q);
  u.resize(n);
  Trim(u);
  r = Shr(u, uint32_t(s));
}

Mag Shl(const Mag& a, uint32_t bits) {
  if (a.empty()) return {};
  size_t words = bits / 32;
  uint32_t rest = bits % 32;
  Mag r(a.size() + words + 1, 0);
  for (size_t i = 0; i < a.size(); ++i) {
    r[i + words] |= a[i] << rest;
    // Shifting a 32-bit word by 32 is undefined, hence the test of rest.
    if (rest) r[i + words + 1] |= a[i] >> (32 - rest);
  }
  Trim(r);
  return r;
}

Mag Shr(const Mag& a, uint32_t bits) {
  size_t words = bits / 32;
  uint32_t rest = bits % 32;
  if (words >= a.size()) return {};
  Mag r(a.size() - words, 0);
  for (size_t i = 0; i < r.size(); ++i) {
    r[i] = a[i + words] >> rest;
    if (rest && i + words + 1 < a.size()) r[i] |= a[i + words + 1] << (32 - rest);
  }
  Trim(r);
  return r;
}

Mag FromU64(uint64_t v) {
  Mag r{uint32_t(v), uint32_t(v >> 32)};
  Trim(r);
  return r;
}

int BitLength(const Mag& a) {
  if (a.empty()) return 0;
  return int(32 * (a.size() - 1)) + (32 - __builtin_clz(a.back()));
}

}  // namespace kw::bigint
