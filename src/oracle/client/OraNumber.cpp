#include "oracle/client/OraNumber.h"

#include <cmath>
#include <cstring>

#include "base/KwErrors.h"
#include "base/KwFormat.h"
#include "base/KwFormatSettings.h"
#include "base/KwNumber.h"

namespace kw {

namespace {

const char kInvalidNumber[] = "'%s' is not a valid Oracle Number value";
const char kCannotConvertToBCD[] = "Cannot convert to Number to BCD";
const char kOverflow[] = "ORA-22053: overflow error";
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

// Writes an image of base-100 digits (leading and trailing zeros are
// dropped here) with the exponent of the first digit.
void Encode(TBytes& image, bool negative, int exponent, std::vector<int> digits) {
  size_t first = 0;
  while (first < digits.size() && digits[first] == 0) {
    ++first;
    --exponent;
  }
  digits.erase(digits.begin(), digits.begin() + static_cast<long>(first));
  while (!digits.empty() && digits.back() == 0) digits.pop_back();
  if (digits.empty()) {
    image.assign(1, kZeroByte);
    return;
  }
  image.clear();
  if (negative) {
    image.push_back(static_cast<uint8_t>(62 - exponent));
    for (int d : digits) image.push_back(static_cast<uint8_t>(101 - d));
    if (digits.size() < kMaxMantissa) image.push_back(kTerminator);
  } else {
    image.push_back(static_cast<uint8_t>(193 + exponent));
    for (int d : digits) image.push_back(static_cast<uint8_t>(d + 1));
  }
}

// A decimal value: significant decimal digits (no leading or trailing zeros)
// and the number of integer digits counted from the first of them (it can be
// zero, negative or beyond the digit count).
struct TDecimal {
  bool negative = false;
  std::string digits;
  int pointPos = 0;
};

// Encodes a decimal value; returns false when it needs more than 20
// mantissa bytes or lies beyond the exponent range at the top.
bool EncodeDecimal(TBytes& image, const TDecimal& v) {
  if (v.digits.empty()) {
    image.assign(1, kZeroByte);
    return true;
  }
  // Align to base-100 pairs: the point must fall on an even position.
  std::string s = v.digits;
  int k = v.pointPos;
  if (k % 2 != 0) {
    s.insert(s.begin(), '0');
    ++k;
  }
  if (s.size() % 2 != 0) s.push_back('0');
  const int exponent = k / 2 - 1;  // k is even
  const int m = static_cast<int>(s.size() / 2);
  if (m > kMaxMantissa) return false;
  if (exponent > kMaxExponent) return false;
  if (exponent < kMinExponent) {  // below 10^-130: Oracle's underflow to zero
    image.assign(1, kZeroByte);
    return true;
  }
  std::vector<int> digits(static_cast<size_t>(m));
  for (int i = 0; i < m; ++i) digits[i] = (s[2 * i] - '0') * 10 + (s[2 * i + 1] - '0');
  Encode(image, v.negative, exponent, std::move(digits));
  return true;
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
  const bool negative = value < 0;
  FromMagnitude(image, negative,
                negative ? uint64_t(0) - static_cast<uint64_t>(value) : static_cast<uint64_t>(value));
}

void TOCINumber::FromInt(TBytes& image, uint64_t bits, int size, bool isSigned) {
  KW_ASSERT(size == 1 || size == 2 || size == 4 || size == 8, "OraNumber");
  const int shift = 64 - 8 * size;
  if (isSigned) {
    const int64_t value = static_cast<int64_t>(bits << shift) >> shift;
    FromInt(image, value);
  } else {
    FromMagnitude(image, false, shift ? (bits << shift) >> shift : bits);
  }
}

void TOCINumber::FromMagnitude(TBytes& image, bool negative, uint64_t u) {
  if (u == 0) {
    image.assign(1, kZeroByte);
    return;
  }
  std::vector<int> digits;
  while (u) {
    digits.insert(digits.begin(), static_cast<int>(u % 100));
    u /= 100;
  }
  const int exponent = static_cast<int>(digits.size()) - 1;
  Encode(image, negative, exponent, std::move(digits));
}

namespace {

// The integer part of an image (truncated towards zero), checked against
// [minimum, maximum].
__int128 IntegerPart(const TBytes& image, __int128 minimum, __int128 maximum) {
  if (image.empty() || image == TBytes{kZeroByte}) return 0;
  if (IsNegInfinity(image.data(), image.size()) || IsPosInfinity(image.data(), image.size()))
    throw Exception(kOverflow);
  const TDecoded d = Decode(image.data(), image.size());
  if (d.exponent < 0) return 0;
  // At most 10 base-100 integer digits can fit into 64 bits.
  if (d.exponent > 9) throw Exception(kOverflow);
  __int128 value = 0;
  for (int i = 0; i <= d.exponent; ++i) {
    value *= 100;
    if (i < static_cast<int>(d.digits.size())) value += d.digits[i];
  }
  if (d.negative) value = -value;
  if (value < minimum || value > maximum) throw Exception(kOverflow);
  return value;
}

}  // namespace

int64_t TOCINumber::ToInt(const TBytes& image) {
  return static_cast<int64_t>(IntegerPart(image, INT64_MIN, INT64_MAX));
}

uint64_t TOCINumber::ToInt(const TBytes& image, int size, bool isSigned) {
  KW_ASSERT(size == 1 || size == 2 || size == 4 || size == 8, "OraNumber");
  const int bits = 8 * size;
  const __int128 one = 1;
  const __int128 minimum = isSigned ? -(one << (bits - 1)) : 0;
  const __int128 maximum = isSigned ? (one << (bits - 1)) - 1 : (one << bits) - 1;
  return static_cast<uint64_t>(IntegerPart(image, minimum, maximum));
}

void TOCINumber::FromReal(TBytes& image, int /*size*/, double value) {
  if (std::isnan(value)) throw Exception(Format(kInvalidNumber, {"NaN"}));
  if (value == 0.0) {
    image.assign(1, kZeroByte);
    return;
  }
  if (std::isinf(value)) {
    if (value > 0) image.assign({0xFF, 101});
    else image.assign(1, 0x00);
    return;
  }
  const bool negative = value < 0;
  const double ax = std::fabs(value);
  if (ax >= 1e126) throw Exception(kNumericOverflow);
  if (ax < 1e-130) {
    image.assign(1, kZeroByte);
    return;
  }
  // Base-100 exponent of the first digit.
  static const int kSteps[] = {128, 64, 32, 16, 8, 4, 2, 1};
  int n = 0;
  double y = ax;
  if (y >= 1) {
    for (int step : kSteps) {
      const double p = PowerOfTen(static_cast<uint32_t>(2 * step));
      if (y * (1 + 1e-16) >= p) {
        y /= p;
        n += step;
      }
    }
  } else {
    for (int step : kSteps) {
      const double p = PowerOfTen(static_cast<uint32_t>(2 * step));
      if (y <= 1 / p) {
        y *= p;
        n -= step;
      }
    }
    n -= 1;
  }
  // Normalise to 8 base-100 digits before the point (in two steps for very
  // small values, whose scale is beyond the double range).
  const int scale = 2 * (7 - n);
  double xs = ax;
  if (scale > 300) {
    xs *= PowerOfTen(static_cast<uint32_t>(scale - 300));
    xs *= PowerOfTen(static_cast<uint32_t>(300));
  } else if (scale > 0) {
    xs *= PowerOfTen(static_cast<uint32_t>(scale));
  } else if (scale < 0) {
    xs /= PowerOfTen(static_cast<uint32_t>(-scale));
  }
  const double whole = std::trunc(xs);
  const double frac = xs - whole;
  const uint64_t w = static_cast<uint64_t>(whole);
  uint64_t hi = w / 100000000ULL;
  uint64_t lo = w % 100000000ULL;
  if (n < 7 && hi >= 10000000ULL) {
    const uint64_t f = lo % 100;
    if (f == 99) lo = lo - f + 100;
    else if (f <= 1) lo -= f;
    else if (frac >= 0.5) lo += 1;
  } else if (frac >= 0.5) {
    lo += 1;
  }
  if (lo >= 100000000ULL) {
    hi += lo / 100000000ULL;
    lo %= 100000000ULL;
  }
  // hi holds 4 base-100 digits, 5 when the estimate of n was one too low;
  // lo holds 4.
  std::vector<int> hiDigits;
  for (uint64_t h = hi; h; h /= 100) hiDigits.insert(hiDigits.begin(), static_cast<int>(h % 100));
  while (hiDigits.size() < 4) hiDigits.insert(hiDigits.begin(), 0);
  std::vector<int> digits = hiDigits;
  for (uint64_t scale = 1000000; scale; scale /= 100) digits.push_back(static_cast<int>(lo / scale % 100));
  int exponent = n + static_cast<int>(hiDigits.size()) - 4;
  // Leading zero digits (the estimate was one too high) move the exponent.
  size_t lead = 0;
  while (lead < digits.size() && digits[lead] == 0) ++lead;
  digits.erase(digits.begin(), digits.begin() + static_cast<long>(lead));
  exponent -= static_cast<int>(lead);
  if (digits.size() > 8) digits.resize(8);
  if (exponent > kMaxExponent) throw Exception(kNumericOverflow);
  if (exponent < kMinExponent) {
    image.assign(1, kZeroByte);
    return;
  }
  Encode(image, negative, exponent, std::move(digits));
}

double TOCINumber::ToReal(const TBytes& image) {
  if (image.empty() || image == TBytes{kZeroByte}) return 0.0;
  if (IsNegInfinity(image.data(), image.size())) return -INFINITY;
  if (IsPosInfinity(image.data(), image.size())) return INFINITY;
  const TDecoded d = Decode(image.data(), image.size());
  const int count = static_cast<int>(d.digits.size());
  int64_t first = 0, second = 0;
  int i = 0;
  for (; i < count && i < 4; ++i) first = first * 100 + d.digits[i];
  int secondCount = 0;
  for (; i < count && i < 8; ++i, ++secondCount) second = second * 100 + d.digits[i];
  static const int64_t kScale[5] = {1, 100, 10000, 1000000, 100000000};
  double value = static_cast<double>(first * kScale[secondCount] + second);
  if (count > 8) value += d.digits[8] / 100.0;
  const int whole = count < 8 ? count : 8;
  const int s = d.exponent + 1 - whole;
  if (s > 0) value *= PowerOfTen(static_cast<uint32_t>(2 * s));
  else if (s < 0) {
    // Split very small scales so that the divisor stays finite.
    int e = -2 * s;
    while (e > 300) {
      value /= PowerOfTen(static_cast<uint32_t>(300));
      e -= 300;
    }
    value /= PowerOfTen(static_cast<uint32_t>(e));
  }
  return d.negative ? -value : value;
}

double TOCINumber::ToReal(const TBytes& image, int size) {
  const double value = ToReal(image);
  return size == 4 ? static_cast<double>(static_cast<float>(value)) : value;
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
