// NUMBER images read in place on the fetch path: a view of any image, and
// a one-pass reader of the short ones (at most 9 base-100 digits) with
// their integer part and nearest double.
#pragma once

#include <cstdint>
#include <cstring>

namespace kw::netnumber {

// The longest NUMBER image: an exponent byte and 20 base-100 digits.
inline constexpr uint32_t kMaxNumberImage = 21;
inline constexpr uint8_t kPositiveBit = 0x80;     // the exponent byte of a positive number (and of zero)
inline constexpr uint8_t kExponentMask = 0x7F;
inline constexpr int kExponentBias = 65;          // base-100 exponent + 65 in the low 7 bits
inline constexpr uint8_t kNegativeTerminator = 102;  // ends a negative image shorter than 21 bytes
inline constexpr uint8_t kNegativeBase = 101;        // a negative digit d travels as 101 - d
inline constexpr uint8_t kPositiveInfinity[] = {0xFF, 101};

// A NUMBER image read in place: sign, base-100 exponent of the first digit
// and the digits (0..99).
struct TNumberView {
  bool Negative = false;
  int Exponent = 0;
  int Count = 0;  // 0: zero
  uint8_t Digits[20];
};

// False for infinities and images that are no NUMBER.
inline bool ViewNumber(const uint8_t* p, size_t n, TNumberView& v) {
  if (n == 0 || n > kMaxNumberImage) return false;
  const uint8_t b0 = p[0];
  if (n == 1 && b0 == kPositiveBit) {
    v.Count = 0;
    return true;
  }
  size_t last = n;
  if (b0 & kPositiveBit) {
    if (b0 == kPositiveInfinity[0] && n == 2 && p[1] == kPositiveInfinity[1]) return false;
    v.Negative = false;
    v.Exponent = (b0 & kExponentMask) - kExponentBias;
    for (size_t i = 1; i < last; ++i) {
      if (p[i] < 1 || p[i] > 100) return false;
      v.Digits[i - 1] = uint8_t(p[i] - 1);
    }
  } else {
    if (n == 1) return false;
    v.Negative = true;
    v.Exponent = (uint8_t(~b0) & kExponentMask) - kExponentBias;
    if (p[n - 1] == kNegativeTerminator) --last;
    for (size_t i = 1; i < last; ++i) {
      if (p[i] < 2 || p[i] > kNegativeBase) return false;
      v.Digits[i - 1] = uint8_t(kNegativeBase - p[i]);
    }
  }
  v.Count = int(last - 1);
  return true;
}

// The integer part (truncated toward zero); false beyond 2^100.
inline bool NumberIntegerPart(const TNumberView& v, __int128& out) {
  out = 0;
  if (v.Count == 0 || v.Exponent < 0) return true;
  if (v.Exponent > 18) return false;
  for (int i = 0; i <= v.Exponent; ++i) out = out * 100 + (i < v.Count ? v.Digits[i] : 0);
  if (v.Negative) out = -out;
  return true;
}

// A NUMBER image of at most 9 base-100 digits read in one pass: the digits
// as one integer, their count, the base-100 exponent of the first and the
// sign. False for longer or malformed images and for the infinities (the
// general path then decides).
struct TShortNumber {
  uint64_t Mantissa = 0;
  int Exponent = 0;
  int Count = 0;  // 0: zero
  bool Negative = false;
};

// The base-100 digits of count bytes as one integer, two at a time: each
// byte holds d + 1 in a positive image, 101 - d in a negative one. False
// for a byte that is no digit.
template <bool kNegative>
[[gnu::always_inline]] inline bool ReadDigits(const uint8_t* q, size_t count, uint64_t& m) {
  auto digit = [](uint8_t b) -> unsigned { return kNegative ? unsigned(kNegativeBase) - b : unsigned(b) - 1u; };
  uint64_t r = 0;
  size_t i = 0;
  for (; i + 2 <= count; i += 2) {
    const unsigned a = digit(q[i]), b = digit(q[i + 1]);
    if (a > 99 || b > 99) return false;
    r = r * 10000 + a * 100 + b;
  }
  if (i < count) {
    const unsigned a = digit(q[i]);
    if (a > 99) return false;
    r = r * 100 + a;
  }
  m = r;
  return true;
}

[[gnu::always_inline]] inline bool ReadShortNumber(const uint8_t* p, size_t n, TShortNumber& v) {
  if (n == 0 || n > 11) return false;
  const uint8_t b0 = p[0];
  uint64_t m = 0;
  if (b0 & kPositiveBit) {
    if (n == 1) {
      if (b0 != kPositiveBit) return false;
      v = TShortNumber();
      return true;
    }
    if (n > 10 || !ReadDigits<false>(p + 1, n - 1, m)) return false;
    v.Negative = false;
    v.Exponent = (b0 & kExponentMask) - kExponentBias;
    v.Count = int(n - 1);
  } else {
    const size_t last = p[n - 1] == kNegativeTerminator ? n - 1 : n;
    if (last < 2 || last > 10 || !ReadDigits<true>(p + 1, last - 1, m)) return false;
    v.Negative = true;
    v.Exponent = (uint8_t(~b0) & kExponentMask) - kExponentBias;
    v.Count = int(last - 1);
  }
  v.Mantissa = m;
  return true;
}

inline constexpr uint64_t kPowersOf100[] = {1ULL,
                                     100ULL,
                                     10000ULL,
                                     1000000ULL,
                                     100000000ULL,
                                     10000000000ULL,
                                     1000000000000ULL,
                                     100000000000000ULL,
                                     10000000000000000ULL,
                                     1000000000000000000ULL};

// The integer part (truncated toward zero) of a short number below 100^9;
// false when it may be larger.
inline bool ShortIntegerPart(const TShortNumber& v, int64_t& out) {
  if (v.Count == 0 || v.Exponent < 0) {
    out = 0;
    return true;
  }
  if (v.Exponent > 8) return false;
  const int shift = v.Exponent - (v.Count - 1);
  const uint64_t magnitude =
      shift >= 0 ? v.Mantissa * kPowersOf100[shift] : v.Mantissa / kPowersOf100[-shift];
  out = v.Negative ? -int64_t(magnitude) : int64_t(magnitude);
  return true;
}

// The double nearest a short number when it can be had exactly with one
// rounding; false otherwise (TOCINumber::ToReal then serves).
inline bool ShortNumberToDouble(const TShortNumber& v, double& out) {
  if (v.Count == 0) {
    out = 0.0;
    return true;
  }
  static const double kPowers[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                   1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
  const int e = 2 * (v.Exponent - (v.Count - 1));
  if (v.Mantissa > (uint64_t(1) << 53) || e > 22 || e < -22) return false;
  out = e >= 0 ? double(v.Mantissa) * kPowers[e] : double(v.Mantissa) / kPowers[-e];
  if (v.Negative) out = -out;
  return true;
}

// Stores the low width bytes of bits.
inline void PutInteger(uint8_t* dest, uint64_t bits, int width) {
  switch (width) {
    case 8: std::memcpy(dest, &bits, 8); break;
    case 4: {
      const uint32_t w = uint32_t(bits);
      std::memcpy(dest, &w, 4);
      break;
    }
    case 2: {
      const uint16_t w = uint16_t(bits);
      std::memcpy(dest, &w, 2);
      break;
    }
    default: dest[0] = uint8_t(bits);
  }
}

}  // namespace kw::netnumber
