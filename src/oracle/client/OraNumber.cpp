#include "oracle/client/OraNumber.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <system_error>

#include "base/KwErrors.h"
#include "base/KwFormat.h"
#include "base/KwFormatSettings.h"
#include "base/KwNumber.h"
#include "oracle/client/OraError.h"
#include "oracle/direct/OraNetNumberImage.h"

namespace kw {

namespace {

const char kInvalidNumber[] = "'%s' is not a valid Oracle Number value";
const char kCannotConvertToBCD[] = "Cannot convert to Number to BCD";
const char kOverflow[] = "ORA-22053: overflow error";
constexpr int32_t kOverflowCode = 22053;
const char kNumericOverflow[] = "ORA-01426: numeric overflow";
const char kBcdOverflow[] = "BCD overflow";

constexpr uint8_t kZeroByte = 0x80;
constexpr uint8_t kTerminator = 102;
constexpr int kMaxMantissa = 20;
constexpr int kMinExponent = -65;
constexpr int kMaxExponent = 62;

bool IsNegative(const TBytes& image) { return !image.empty() && (image[0] & 0x80) == 0; }

bool IsZeroImage(const uint8_t* p, size_t n) { return n == 1 && (p[0] == 0x80 || p[0] == 0x00); }
bool IsPosInfinity(const uint8_t* p, size_t n) { return n == 2 && p[0] == 0xFF && p[1] == 101; }
bool IsNegInfinity(const uint8_t* p, size_t n) { return n == 1 && p[0] == 0x00; }

// Exponent and base-100 digits of a non-zero image.
struct TDecoded {
  bool negative = false;
  int exponent = 0;
  std::vector<int> digits;
};

TDecoded Decode(const uint8_t* p, size_t n) {
  TDecoded d;
  if (n == 0) return d;
  d.negative = (p[0] & 0x80) == 0;
  size_t len = n;
  if (d.negative) {
    d.exponent = ((~p[0]) & 0x7F) - 65;
    if (!(n == 21 && p[20] != kTerminator)) len = n - 1;
  } else {
    d.exponent = (p[0] & 0x7F) - 65;
  }
  for (size_t i = 1; i < len; ++i) d.digits.push_back(d.negative ? 101 - p[i] : p[i] - 1);
  return d;
}

// A decimal value: significant decimal digits (no leading or trailing zeros)
// and the number of integer digits counted from the first of them (it can be
// zero, negative or beyond the digit count).
struct TDecimal {
  bool negative = false;
  std::string digits;
  int pointPos = 0;
};

// Encodes decimal digits (the first one non-zero) with pointPos integer
// digits counted from the first into out (room for kMaxImageSize bytes);
// returns the image's length, or 0 when the value needs more than 20
// mantissa bytes or lies beyond the exponent range at the top.
size_t EncodeDigitsTo(uint8_t* out, bool negative, const char* digits, int count, int pointPos) {
  while (count > 0 && digits[count - 1] == '0') --count;
  if (count == 0) {
    out[0] = kZeroByte;
    return 1;
  }
  // Align to base-100 pairs: the point must fall on an even position, so an
  // odd count of integer digits gets a leading zero.
  const int pad = pointPos % 2 != 0 ? 1 : 0;
  const int exponent = (pointPos + pad) / 2 - 1;
  const int total = count + pad;
  const int m = (total + 1) / 2;
  if (m > kMaxMantissa) return 0;
  if (exponent > kMaxExponent) return 0;
  if (exponent < kMinExponent) {  // below 10^-130: Oracle's underflow to zero
    out[0] = kZeroByte;
    return 1;
  }
  auto digitAt = [&](int j) { return j < pad || j >= total ? 0 : digits[j - pad] - '0'; };
  out[0] = static_cast<uint8_t>(negative ? 62 - exponent : 193 + exponent);
  for (int i = 0; i < m; ++i) {
    const int d = digitAt(2 * i) * 10 + digitAt(2 * i + 1);
    out[i + 1] = static_cast<uint8_t>(negative ? 101 - d : d + 1);
  }
  if (!negative || m == kMaxMantissa) return static_cast<size_t>(1 + m);
  out[m + 1] = kTerminator;
  return static_cast<size_t>(2 + m);
}

bool EncodeDigits(TBytes& image, bool negative, const char* digits, int count, int pointPos) {
  uint8_t bytes[TOCINumber::kMaxImageSize];
  const size_t n = EncodeDigitsTo(bytes, negative, digits, count, pointPos);
  if (n == 0) return false;
  image.assign(bytes, bytes + n);
  return true;
}

// The image of count base-100 digits (least significant first, the most
// significant not zero, count at most 10) whose first has the given
// exponent, into out; trailing zero digits are dropped. Returns its length.
size_t Base100To(uint8_t* out, bool negative, const uint8_t* digits, int count, int exponent) {
  int last = 0;
  while (digits[last] == 0) ++last;
  uint8_t* p = out;
  *p++ = static_cast<uint8_t>(negative ? 62 - exponent : 193 + exponent);
  if (negative) {
    for (int i = count - 1; i >= last; --i) *p++ = static_cast<uint8_t>(101 - digits[i]);
    *p++ = kTerminator;  // ten digits at most: below the 20 that leave it out
  } else {
    for (int i = count - 1; i >= last; --i) *p++ = static_cast<uint8_t>(digits[i] + 1);
  }
  return static_cast<size_t>(p - out);
}

bool EncodeDecimal(TBytes& image, const TDecimal& v) {
  return EncodeDigits(image, v.negative, v.digits.data(), static_cast<int>(v.digits.size()), v.pointPos);
}

// The decimal form of a non-zero, finite image.
TDecimal ToDecimal(const TDecoded& d) {
  TDecimal v;
  v.negative = d.negative;
  std::string s;
  for (int x : d.digits) {
    s.push_back(static_cast<char>('0' + x / 10));
    s.push_back(static_cast<char>('0' + x % 10));
  }
  int pointPos = 2 * (d.exponent + 1);
  size_t lead = 0;
  while (lead < s.size() && s[lead] == '0') ++lead;
  s.erase(0, lead);
  pointPos -= static_cast<int>(lead);
  while (!s.empty() && s.back() == '0') s.pop_back();
  v.digits = s;
  v.pointPos = pointPos;
  return v;
}

}  // namespace

bool TOCINumber::IsZero(const TBytes& image) { return IsZeroImage(image.data(), image.size()); }

int TOCINumber::Compare(const TBytes& a, const TBytes& b) {
  if (IsZero(a) && IsZero(b)) return 0;
  const bool na = IsNegative(a), nb = IsNegative(b);
  if (na != nb) return na ? -1 : 1;
  const TDecoded da = Decode(a.data(), a.size()), db = Decode(b.data(), b.size());
  const int sign = na ? -1 : 1;
  if (da.exponent != db.exponent) return da.exponent < db.exponent ? -sign : sign;
  // Compare the stored bytes: negative digits are stored as 101 - d, so a
  // greater byte is the greater value for both signs.
  const size_t la = da.digits.size(), lb = db.digits.size();
  for (size_t i = 0; i < la && i < lb; ++i) {
    if (a[i + 1] != b[i + 1]) return a[i + 1] > b[i + 1] ? 1 : -1;
  }
  if (la == lb) return 0;
  return la > lb ? sign : -sign;
}

void TOCINumber::FromInt(TBytes& image, int64_t value) {
  uint8_t bytes[kMaxImageSize];
  image.assign(bytes, bytes + EncodeInt(bytes, value));
}

void TOCINumber::FromInt(TBytes& image, uint64_t bits, int size, bool isSigned) {
  uint8_t bytes[kMaxImageSize];
  image.assign(bytes, bytes + EncodeInt(bytes, bits, size, isSigned));
}

size_t TOCINumber::EncodeInt(uint8_t* out, int64_t value) {
  const bool negative = value < 0;
  return EncodeMagnitude(out, negative,
                         negative ? uint64_t(0) - static_cast<uint64_t>(value) : static_cast<uint64_t>(value));
}

size_t TOCINumber::EncodeInt(uint8_t* out, uint64_t bits, int size, bool isSigned) {
  KW_ASSERT(size == 1 || size == 2 || size == 4 || size == 8, "OraNumber");
  const int shift = 64 - 8 * size;
  if (isSigned) return EncodeInt(out, static_cast<int64_t>(bits << shift) >> shift);
  return EncodeMagnitude(out, false, shift ? (bits << shift) >> shift : bits);
}

size_t TOCINumber::EncodeMagnitude(uint8_t* out, bool negative, uint64_t u) {
  if (u == 0) {
    out[0] = kZeroByte;
    return 1;
  }
  if (u < 10000) {
    // One or two base-100 digits (a trailing zero digit dropped).
    const uint32_t high = uint32_t(u) / 100, low = uint32_t(u) % 100;
    uint8_t* p = out;
    if (high == 0) {
      *p++ = negative ? 62 : 193;
      *p++ = uint8_t(negative ? 101 - low : low + 1);
    } else {
      *p++ = negative ? 61 : 194;
      *p++ = uint8_t(negative ? 101 - high : high + 1);
      if (low != 0) *p++ = uint8_t(negative ? 101 - low : low + 1);
    }
    if (negative) *p++ = kTerminator;
    return size_t(p - out);
  }
  // Base-100 digits, least significant first (a 64-bit value has at most
  // ten); the most significant is never zero, trailing zeros are dropped.
  uint8_t digits[10];
  int count = 0;
  for (; u != 0; u /= 100) digits[count++] = static_cast<uint8_t>(u % 100);
  return Base100To(out, negative, digits, count, count - 1);
}

namespace {

// The integer part of an image (truncated towards zero), checked against
// [minimum, maximum].
// Reads the digits in place: no copy of the image, no digit list.
__int128 IntegerPart(const uint8_t* p, size_t n, __int128 minimum, __int128 maximum) {
  if (n == 0 || (n == 1 && p[0] == kZeroByte)) return 0;
  if (IsNegInfinity(p, n) || IsPosInfinity(p, n)) throw EOraError(kOverflowCode, kOverflow);
  // The sign, exponent and digit bytes as Decode reads them.
  const bool negative = (p[0] & 0x80) == 0;
  const int exponent = negative ? ((~p[0]) & 0x7F) - 65 : (p[0] & 0x7F) - 65;
  const size_t len = negative && !(n == 21 && p[20] != kTerminator) ? n - 1 : n;
  if (exponent < 0) return 0;
  // At most 10 base-100 integer digits can fit into 64 bits.
  if (exponent > 9) throw EOraError(kOverflowCode, kOverflow);
  __int128 value = 0;
  for (int i = 0; i <= exponent; ++i) {
    value *= 100;
    const size_t at = size_t(i) + 1;
    if (at < len) value += negative ? 101 - p[at] : p[at] - 1;
  }
  if (negative) value = -value;
  if (value < minimum || value > maximum) throw EOraError(kOverflowCode, kOverflow);
  return value;
}

}  // namespace

int64_t TOCINumber::ToInt(const TBytes& image) {
  return static_cast<int64_t>(IntegerPart(image.data(), image.size(), INT64_MIN, INT64_MAX));
}

bool TOCINumber::ShortIntegerToInt(const uint8_t* image, size_t length, int64_t& value) {
  constexpr uint8_t kZero = 0x80;           // the image of 0
  constexpr uint8_t kPositiveBase = 0xC1;   // exponent byte of 1..99
  constexpr uint8_t kNegativeBase = 0x3E;   // exponent byte of -1..-99
  constexpr uint8_t kNegativeEnd = 102;     // end mark of a short negative image
  constexpr int kMaxExponent = 8;           // 100^9 = 10^18
  if (length == 0) return false;
  const uint8_t head = image[0];
  if (length == 1) {
    if (head != kZero) return false;
    value = 0;
    return true;
  }
  const bool negative = head < kZero;
  size_t n = length;
  if (negative && image[n - 1] == kNegativeEnd) --n;
  const int exponent = negative ? int(kNegativeBase) - int(head) : int(head) - int(kPositiveBase);
  // Every mantissa byte is a digit before the point: an integer.
  if (n < 2 || exponent < 0 || exponent > kMaxExponent || int(n) - 2 > exponent) return false;
  int64_t m = 0;
  for (size_t i = 1; i < n; ++i) {
    const int d = negative ? 101 - int(image[i]) : int(image[i]) - 1;
    if (d < 0 || d > 99) return false;
    m = m * 100 + d;
  }
  for (int i = int(n) - 2; i < exponent; ++i) m *= 100;
  value = negative ? -m : m;
  return true;
}

uint64_t TOCINumber::ToInt(const TBytes& image, int size, bool isSigned) {
  return ToInt(image.data(), image.size(), size, isSigned);
}

uint64_t TOCINumber::ToInt(const uint8_t* image, size_t length, int size, bool isSigned) {
  KW_ASSERT(size == 1 || size == 2 || size == 4 || size == 8, "OraNumber");
  const int bits = 8 * size;
  const __int128 one = 1;
  const __int128 minimum = isSigned ? -(one << (bits - 1)) : 0;
  const __int128 maximum = isSigned ? (one << (bits - 1)) - 1 : (one << bits) - 1;
  // A whole number of few digits in one pass; the rest, and values out of
  // range, take the general read.
  int64_t whole = 0;
  if (ShortIntegerToInt(image, length, whole) && whole >= minimum && whole <= maximum)
    return static_cast<uint64_t>(whole);
  return static_cast<uint64_t>(IntegerPart(image, length, minimum, maximum));
}

namespace {

// A positive double that is m / 10^k for an integer m below 2^50 and k up
// to kMaxShortScale: the shortest decimal reading back as the double is
// then m * 10^-k at the least such k. Below 2^50 a double's spacing scaled
// by 10^k stays under a quarter, so at most one integer of each scale reads
// back as the double, and the scaled product rounded to the nearest integer
// finds it. Returns false for any other double (the general path decides).
constexpr int kMaxShortScale = 15;
constexpr double kShortLimit = 1125899906842624.0;  // 2^50
constexpr double kRoundingBias = 4503599627370496.0;  // 2^52

// The image of m / 10^k (m from 1 below 2^50, k up to kMaxShortScale)
// from the base-100 digits of m, scaled to an even k: the same bytes as
// the decimal digits of m would give.
size_t EncodeScaledInteger(uint8_t* out, bool negative, uint64_t m, int k) {
  if (k % 2 != 0) {
    m *= 10;
    ++k;
  }
  // Base-100 digits, least significant first (below 2^54: at most nine).
  uint8_t digits[10];
  int count = 0;
  for (; m != 0; m /= 100) digits[count++] = static_cast<uint8_t>(m % 100);
  return Base100To(out, negative, digits, count, count - 1 - k / 2);
}

// The image's length, or 0 for a double that is no short decimal.
size_t EncodeShortDecimal(uint8_t* out, bool negative, double ax) {
  static constexpr double kScales[kMaxShortScale + 1] = {1e0, 1e1, 1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                                         1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};
  for (int k = 0; k <= kMaxShortScale; ++k) {
    const double scaled = ax * kScales[k];
    if (!(scaled < kShortLimit)) return 0;
    // Rounded to the nearest integer, ties to even (as nearbyint in the
    // default rounding mode): below 2^52, adding 2^52 leaves no fraction.
    const double m = (scaled + kRoundingBias) - kRoundingBias;
    if (m == 0 || m / kScales[k] != ax) continue;
    return EncodeScaledInteger(out, negative, static_cast<uint64_t>(m), k);
  }
  return 0;
}

}  // namespace

void TOCINumber::FromReal(TBytes& image, int /*size*/, double value) {
  uint8_t bytes[kMaxImageSize];
  image.assign(bytes, bytes + EncodeReal(bytes, value));
}

size_t TOCINumber::EncodeReal(uint8_t* out, double value) {
  if (std::isnan(value)) throw Exception(Format(kInvalidNumber, {"NaN"}));
  if (value == 0.0) {
    out[0] = kZeroByte;
    return 1;
  }
  if (std::isinf(value)) {
    if (value < 0) {
      out[0] = 0x00;
      return 1;
    }
    out[0] = 0xFF;
    out[1] = 101;
    return 2;
  }
  const bool negative = value < 0;
  const double ax = std::fabs(value);
  if (ax >= 1e126) throw Exception(kNumericOverflow);
  if (ax < 1e-130) {
    out[0] = kZeroByte;
    return 1;
  }
  if (const size_t n = EncodeShortDecimal(out, negative, ax)) return n;
  // The shortest decimal that reads back as the same double, as d.ddde+XX
  // (at most 17 digits, so at most 9 mantissa bytes).
  char text[32];
  const char* end = std::to_chars(text, text + sizeof text, ax, std::chars_format::scientific).ptr;
  char digits[20];
  int count = 0;
  const char* q = text;
  for (; q < end && *q != 'e'; ++q)
    if (*q != '.') digits[count++] = *q;
  int exp10 = 0;
  const bool negativeExponent = q + 1 < end && q[1] == '-';
  std::from_chars(q + 2, end, exp10);
  if (negativeExponent) exp10 = -exp10;
  const size_t n = EncodeDigitsTo(out, negative, digits, count, exp10 + 1);
  if (n == 0) throw Exception(kNumericOverflow);
  return n;
}

namespace {

// Sign, base-100 exponent and digits of an image read in place, without
// allocating. A negative image's last byte is its terminator only when it
// is 102 (no digit is), as the Direct fetch path reads it. Digits outside
// 0..99 (a malformed image) clear wellFormed.
struct TImageDigits {
  bool negative = false;
  bool wellFormed = true;
  int exponent = 0;
  int count = 0;
  int digits[kMaxMantissa];
};

void ReadImageDigits(const uint8_t* p, size_t n, TImageDigits& d) {
  d.negative = (p[0] & 0x80) == 0;
  size_t len = n;
  if (d.negative) {
    d.exponent = ((~p[0]) & 0x7F) - 65;
    if (p[n - 1] == kTerminator) len = n - 1;
  } else {
    d.exponent = (p[0] & 0x7F) - 65;
  }
  if (len > kMaxMantissa + 1) len = kMaxMantissa + 1;
  d.count = 0;
  for (size_t i = 1; i < len; ++i) {
    const int x = d.negative ? 101 - p[i] : p[i] - 1;
    if (x < 0 || x > 99) d.wellFormed = false;
    d.digits[d.count++] = x;
  }
}

template <typename Real>
struct TExactPowers;
template <>
struct TExactPowers<double> {
  // Powers of ten a double holds exactly and integers it holds exactly.
  static constexpr int kMaxPower = 22;
  static constexpr uint64_t kMaxInteger = uint64_t(1) << 53;
  static constexpr double kPowers[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                       1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
};
template <>
struct TExactPowers<float> {
  static constexpr int kMaxPower = 10;
  static constexpr uint64_t kMaxInteger = uint64_t(1) << 24;
  static constexpr float kPowers[] = {1e0f, 1e1f, 1e2f, 1e3f, 1e4f, 1e5f, 1e6f, 1e7f, 1e8f, 1e9f, 1e10f};
};

// The Real nearest the value of an image's digits (the image neither zero
// nor an infinity). A NUMBER lies well inside the range of a double, and a
// float's range covers it except at the ends, where from_chars gives the
// infinity or zero the value rounds to.
template <typename Real>
Real DigitsToReal(const TImageDigits& d) {
  int first = 0, count = d.count;
  while (first < count && d.digits[first] == 0) ++first;
  while (count > first && d.digits[count - 1] == 0) --count;
  if (first == count) return d.negative ? -Real(0) : Real(0);
  // Decimal exponent of the last digit kept.
  const int exp10 = 2 * (d.exponent - (count - 1));
  using P = TExactPowers<Real>;
  if (count - first <= 9) {
    // One exact integer and one exact power of ten: a single rounding.
    uint64_t m = 0;
    for (int i = first; i < count; ++i) m = m * 100 + static_cast<uint64_t>(d.digits[i]);
    if (m <= P::kMaxInteger && exp10 >= -P::kMaxPower && exp10 <= P::kMaxPower) {
      const Real r = exp10 >= 0 ? Real(m) * P::kPowers[exp10] : Real(m) / P::kPowers[-exp10];
      return d.negative ? -r : r;
    }
  }
  // Otherwise the digits as text, read with correct rounding.
  char text[2 * kMaxMantissa + 8];
  char* out = text;
  for (int i = first; i < count; ++i) {
    *out++ = static_cast<char>('0' + d.digits[i] / 10);
    *out++ = static_cast<char>('0' + d.digits[i] % 10);
  }
  *out++ = 'e';
  out = std::to_chars(out, text + sizeof text, exp10).ptr;
  Real r = 0;
  const auto result = std::from_chars(text, out, r);
  if (result.ec == std::errc::result_out_of_range)
    r = d.exponent >= 0 ? std::numeric_limits<Real>::infinity() : Real(0);
  return d.negative ? -r : r;
}

// A malformed image (digits beyond 0..99) has no exact value; this reads
// it approximately, with the digits as they stand.
double MalformedDigitsToReal(const TImageDigits& d) {
  double value = 0;
  for (int i = 0; i < d.count; ++i) value = value * 100 + d.digits[i];
  int e = 2 * (d.exponent - (d.count - 1));
  if (e > 0) {
    value *= PowerOfTen(static_cast<uint32_t>(e));
  } else {
    for (e = -e; e > 300; e -= 300) value /= PowerOfTen(300);
    value /= PowerOfTen(static_cast<uint32_t>(e));
  }
  return d.negative ? -value : value;
}

}  // namespace

double TOCINumber::ToReal(const TBytes& image) { return ToReal(image, 8); }

double TOCINumber::ToReal(const TBytes& image, int size) { return ToReal(image.data(), image.size(), size); }

double TOCINumber::ToReal(const uint8_t* p, size_t n, int size) {
  if (n == 0 || (n == 1 && p[0] == kZeroByte)) return 0.0;
  // A short image whose double comes of one rounding: the same double the
  // general read gives, in one pass.
  netnumber::TShortNumber shortNumber;
  double value = 0;
  if (size == 8 && netnumber::ReadShortNumber(p, n, shortNumber) &&
      netnumber::ShortNumberToDouble(shortNumber, value))
    return value;
  if (IsNegInfinity(p, n)) return -INFINITY;
  if (IsPosInfinity(p, n)) return INFINITY;
  TImageDigits d;
  ReadImageDigits(p, n, d);
  if (!d.wellFormed) {
    const double value = MalformedDigitsToReal(d);
    return size == 4 ? static_cast<double>(static_cast<float>(value)) : value;
  }
  return size == 4 ? static_cast<double>(DigitsToReal<float>(d)) : DigitsToReal<double>(d);
}

void TOCINumber::FromText(const std::string& text, TBytes& image) {
  const char sep = DefaultFormatSettings().DecimalSeparator;
  auto invalid = [&]() { throw Exception(Format(kInvalidNumber, {text})); };
  size_t i = 0;
  const size_t n = text.size();
  while (i < n && text[i] == ' ') ++i;
  TDecimal v;
  if (i < n && (text[i] == '-' || text[i] == '+')) {
    v.negative = text[i] == '-';
    ++i;
  }
  std::string all;
  int intDigits = -1;
  bool anyDigit = false;
  for (; i < n; ++i) {
    const char c = text[i];
    if (c >= '0' && c <= '9') {
      all.push_back(c);
      anyDigit = true;
    } else if (c == sep && intDigits < 0) {
      intDigits = static_cast<int>(all.size());
    } else if (c == ' ') {
      break;
    } else {
      invalid();
    }
  }
  // Only blanks may follow a blank that ends the number.
  for (; i < n; ++i)
    if (text[i] != ' ') invalid();
  if (!anyDigit) invalid();
  if (intDigits < 0) intDigits = static_cast<int>(all.size());
  size_t first = all.find_first_not_of('0');
  if (first == std::string::npos) {
    image.assign(1, kZeroByte);
    return;
  }
  size_t last = all.find_last_not_of('0');
  v.digits = all.substr(first, last - first + 1);
  v.pointPos = intDigits - static_cast<int>(first);
  if (!EncodeDecimal(image, v)) invalid();
}

void TOCINumber::ToText(std::string& text, const TBytes& image, const std::string& /*format*/) {
  if (image.empty() || IsZero(image)) {
    text = "0";
    return;
  }
  if (IsPosInfinity(image.data(), image.size())) {
    text = "~";
    return;
  }
  const TDecimal v = ToDecimal(Decode(image.data(), image.size()));
  if (v.digits.empty()) {  // an exponent byte without digits
    text = "0";
    return;
  }
  const char sep = DefaultFormatSettings().DecimalSeparator;
  std::string out;
  const int len = static_cast<int>(v.digits.size());
  if (v.pointPos >= len) {
    out = v.digits + std::string(static_cast<size_t>(v.pointPos - len), '0');
  } else if (v.pointPos > 0) {
    out = v.digits.substr(0, static_cast<size_t>(v.pointPos)) + sep +
          v.digits.substr(static_cast<size_t>(v.pointPos));
  } else {
    out = std::string(1, sep) + std::string(static_cast<size_t>(-v.pointPos), '0') + v.digits;
  }
  text = v.negative ? "-" + out : out;
}

void TOCINumber::FromBCD(TBytes& image, const TBcd& bcd) {
  const int precision = bcd.Precision;
  if (precision == 0 || precision > 64 || (bcd.SignSpecialPlaces & 0x40)) {
    image.assign(1, kZeroByte);
    return;
  }
  const int places = bcd.SignSpecialPlaces & 0x3F;
  std::string all;
  for (int i = 0; i < precision; ++i) {
    const uint8_t b = bcd.Fraction[i / 2];
    all.push_back(static_cast<char>('0' + ((i % 2 == 0) ? (b >> 4) : (b & 0x0F)) % 10));
  }
  const int intDigits = precision - places;
  size_t first = all.find_first_not_of('0');
  if (first == std::string::npos) {
    image.assign(1, kZeroByte);
    return;
  }
  size_t last = all.find_last_not_of('0');
  TDecimal v;
  v.negative = (bcd.SignSpecialPlaces & 0x80) != 0;
  v.digits = all.substr(first, last - first + 1);
  v.pointPos = intDigits - static_cast<int>(first);
  if (!EncodeDecimal(image, v)) throw Exception(kCannotConvertToBCD);
}

void TOCINumber::ToBCD(TBcd& bcd, const uint8_t* image, uint8_t length) {
  bcd = TBcd{};
  if (length == 0 || (length == 1 && image[0] == kZeroByte)) {
    bcd.Precision = 1;
    return;
  }
  if (IsNegInfinity(image, length) || IsPosInfinity(image, length)) throw Exception(kBcdOverflow);
  const TDecimal v = ToDecimal(Decode(image, length));
  std::string digits;
  int places;
  const int len = static_cast<int>(v.digits.size());
  if (v.pointPos >= len) {
    digits = v.digits + std::string(static_cast<size_t>(v.pointPos - len), '0');
    places = 0;
  } else if (v.pointPos > 0) {
    digits = v.digits;
    places = len - v.pointPos;
  } else {
    digits = std::string(static_cast<size_t>(-v.pointPos), '0') + v.digits;
    places = static_cast<int>(digits.size());
  }
  if (digits.size() > 64 || places > 63) throw Exception(kCannotConvertToBCD);
  for (size_t i = 0; i < digits.size(); ++i) {
    const uint8_t d = static_cast<uint8_t>(digits[i] - '0');
    if (i % 2 == 0) bcd.Fraction[i / 2] = static_cast<uint8_t>(d << 4);
    else bcd.Fraction[i / 2] |= d;
  }
  bcd.Precision = static_cast<uint8_t>(digits.size());
  bcd.SignSpecialPlaces = static_cast<uint8_t>((v.negative ? 0x80 : 0) | places);
}

}  // namespace kw
