/*
 * Does decimal arithmetic and conversions by unpacking a TBcd into a Dec, working on its digit
 * string as in written arithmetic, and packing the outcome again. FromBcd is the way in; ToBcd
 * chooses the smallest layout that holds the value, while NormalizeBcd and CurrToBCD ask WriteBcd
 * for a fixed one. Float conversions go through decimal text and share the parser with
 * TryStrToBcd. Operands are copied before the result is written, so a result may be the same
 * object as an operand, and it keeps its old value when an operation throws.
 */
#include "base/KwBcd.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

#include "base/KwFormat.h"

namespace kw {

namespace {

constexpr const char* kSInvalidBcd = "\"%s\" is not a valid BCD value";
constexpr const char* kSBcdOverflow = "BCD overflow";
constexpr const char* kSBcdDivByZero = "BCD division by zero";
constexpr const char* kSBcdNotFinite = "Cannot convert a non-finite float to BCD";
constexpr const char* kSBcdRange = "BCD value %s does not fit the target type";

// An exact decimal: digits ('0'..'9', most significant first, no leading
// zeros; empty for zero) times 10^-places.
struct Dec {
  bool negative = false;
  std::string digits;
  // May exceed the number of digits: 0.05 is "5" with 2 places.
  int places = 0;

  bool IsZero() const { return digits.empty(); }
  int IntDigits() const { return std::max(0, static_cast<int>(digits.size()) - places); }
};

void StripLeadingZeros(std::string& s) {
  size_t i = 0;
  while (i < s.size() && s[i] == '0') ++i;
  s.erase(0, i);
}

// Stripping leading zeros leaves places alone, since the digits are read as one whole number:
// "012340" with 2 places becomes "12340", still 123.40. A negative zero loses its sign here, so
// later code need not expect one.
Dec FromBcd(const TBcd& b) {
  Dec d;
  const int precision = std::min<int>(b.Precision, kMaxBcdDigits);
  d.digits.reserve(static_cast<size_t>(precision));
  for (int i = 0; i < precision; ++i) d.digits.push_back(static_cast<char>('0' + BcdGetDigit(b, i)));
  StripLeadingZeros(d.digits);
  d.places = BcdPlaces(b);
  d.negative = BcdIsNegative(b) && !d.IsZero();
  return d;
}

// Rounds half away from zero to `places` fraction digits (no-op when the
// value has no more).
void RoundTo(Dec& d, int places) {
  if (places < 0) places = 0;
  if (d.places <= places) return;
  const int drop = d.places - places;
  const int len = static_cast<int>(d.digits.size());
  bool up = false;
  std::string kept;
  // With drop equal to len nothing is kept, but the first digit still decides: 0.5 to 0 places
  // leaves "" and rounds up to "1".
  if (drop <= len) {
    kept = d.digits.substr(0, static_cast<size_t>(len - drop));
    up = d.digits[static_cast<size_t>(len - drop)] >= '5';
  }
  // drop > len: every digit is dropped and the first dropped one is an
  // implicit leading zero.
  if (up) {
    int i = static_cast<int>(kept.size()) - 1;
    // Carries through trailing nines. 9.99 to one place keeps "99", which turns into "00" and then
    // "100", that is 10.0; callers must therefore check the integer digits again after rounding.
    while (i >= 0 && kept[static_cast<size_t>(i)] == '9') {
      kept[static_cast<size_t>(i)] = '0';
      --i;
    }
    if (i >= 0) {
      ++kept[static_cast<size_t>(i)];
    } else {
      kept.insert(kept.begin(), '1');
    }
  }
  StripLeadingZeros(kept);
  d.digits = std::move(kept);
  d.places = places;
  if (d.IsZero()) d.negative = false;
}

// Stores d in b with exactly `precision` digits and `places` places; the
// caller has checked that it fits.
void WriteBcd(const Dec& d, TBcd& b, int precision, int places) {
  // Built apart from b, whose old content stays until the final assignment; the fresh record also
  // supplies the zero nibbles around the digits.
  TBcd r;
  r.Precision = static_cast<uint8_t>(precision);
  // The places share this byte with the flags and have six bits, so the caller must keep them
  // within 63.
  r.SignSpecialPlaces = static_cast<uint8_t>(places | (d.negative && !d.IsZero() ? kBcdSignBit : 0));
  // Digits aligned so that the last one is place `places`.
  std::string s = d.digits;
  // Only adds places; a d with more places than asked must be rounded beforehand, or its digits
  // would land at the wrong scale.
  if (d.places < places) s.append(static_cast<size_t>(places - d.places), '0');
  KW_ASSERT(static_cast<int>(s.size()) <= precision, "KwBcd");
  // Right-aligns the digits: 12.5 with precision 6 and 2 places is "1250" at offset 2, stored as
  // 001250.
  const int offset = precision - static_cast<int>(s.size());
  for (size_t i = 0; i < s.size(); ++i) BcdSetDigit(r, offset + static_cast<int>(i), s[i] - '0');
  b = r;
}

// Stores d with its own places (limited to what fits 64 digits, rounding
// half away) and the smallest precision that holds it.
void ToBcd(Dec d, TBcd& b) {
  if (d.IntDigits() > kMaxBcdDigits) throw EBcdException(kSBcdOverflow);
  // Two limits apply: 63 is the most the six-bit field can hold, and integer and fraction digits
  // together must fit 64.
  const int maxPlaces = std::min(63, kMaxBcdDigits - d.IntDigits());
  if (d.places > maxPlaces) {
    RoundTo(d, maxPlaces);
    if (d.IntDigits() > kMaxBcdDigits) throw EBcdException(kSBcdOverflow);
    // Rounding can carry into a new integer digit. A 9 followed by 64 fraction nines becomes 10
    // with 63 places, 65 digits in all, so one more place, by now a zero, is dropped.
    if (d.IntDigits() + d.places > kMaxBcdDigits) RoundTo(d, kMaxBcdDigits - d.IntDigits());
  }
  // Negative places stand for zeros not written out: "12" with -3 places becomes "12000".
  if (d.places < 0) {
    d.digits.append(static_cast<size_t>(-d.places), '0');
    d.places = 0;
    if (d.IntDigits() > kMaxBcdDigits) throw EBcdException(kSBcdOverflow);
  }
  // Zero without places still takes one digit, as a precision of 0 is not allowed.
  const int precision = std::max(1, d.IntDigits() + d.places);
  WriteBcd(d, b, precision, d.places);
}

// -1, 0, 1 comparing magnitudes.
int CompareMagnitude(const Dec& a, const Dec& b) {
  // Digits carry no leading zeros, so more integer digits means a larger magnitude.
  if (a.IntDigits() != b.IntDigits()) return a.IntDigits() < b.IntDigits() ? -1 : 1;
  // Same number of integer digits: compare digit by digit aligned at the
  // point.
  const int places = std::max(a.places, b.places);
  std::string x = a.digits + std::string(static_cast<size_t>(places - a.places), '0');
  std::string y = b.digits + std::string(static_cast<size_t>(places - b.places), '0');
  // Happens when both values lie below 1: 0.5 and 0.05 give "50" and "5", and the second needs a
  // leading zero before text order matches numeric order.
  if (x.size() != y.size()) {
    const size_t n = std::max(x.size(), y.size());
    x.insert(0, n - x.size(), '0');
    y.insert(0, n - y.size(), '0');
  }
  const int c = x.compare(y);
  return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

// Digit strings of equal scale: sum and difference (x >= y).
std::string AddDigits(const std::string& x, const std::string& y) {
  std::string r;
  int carry = 0;
  // The carry keeps the loop going after both strings have run out: "95" + "7" gives "102".
  for (int i = static_cast<int>(x.size()) - 1, j = static_cast<int>(y.size()) - 1; i >= 0 || j >= 0 || carry; --i, --j) {
    int s = carry + (i >= 0 ? x[static_cast<size_t>(i)] - '0' : 0) +
            (j >= 0 ? y[static_cast<size_t>(j)] - '0' : 0);
    r.push_back(static_cast<char>('0' + s % 10));
    carry = s / 10;
  }
  std::reverse(r.begin(), r.end());
  StripLeadingZeros(r);
  return r;
}

// A borrow left at the end would be lost, which is why callers compare first and pass the larger
// number as x. "100" minus "1" gives "099", stripped to "99".
std::string SubDigits(const std::string& x, const std::string& y) {
  std::string r;
  int borrow = 0;
  for (int i = static_cast<int>(x.size()) - 1, j = static_cast<int>(y.size()) - 1; i >= 0; --i, --j) {
    int s = (x[static_cast<size_t>(i)] - '0') - borrow - (j >= 0 ? y[static_cast<size_t>(j)] - '0' : 0);
    borrow = s < 0 ? 1 : 0;
    if (s < 0) s += 10;
    r.push_back(static_cast<char>('0' + s));
  }
  std::reverse(r.begin(), r.end());
  StripLeadingZeros(r);
  return r;
}

// Compares digit strings without leading zeros.
int CompareDigits(const std::string& x, const std::string& y) {
  if (x.size() != y.size()) return x.size() < y.size() ? -1 : 1;
  const int c = x.compare(y);
  return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

Dec AddDec(const Dec& a, const Dec& b) {
  const int places = std::max(a.places, b.places);
  // Brings both operands to the same scale: 1.5 + 0.25 adds "150" and "25" to get "175" with 2
  // places. Zero stays empty, because padding it would create leading zeros and mislead
  // CompareDigits.
  const std::string x = a.digits + std::string(a.IsZero() ? 0 : static_cast<size_t>(places - a.places), '0');
  const std::string y = b.digits + std::string(b.IsZero() ? 0 : static_cast<size_t>(places - b.places), '0');
  Dec r;
  r.places = places;
  if (a.negative == b.negative) {
    r.digits = AddDigits(x, y);
    r.negative = a.negative;
  } else if (CompareDigits(x, y) >= 0) {
    // With unlike signs the smaller magnitude is taken from the larger, whose sign the result
    // gets.
    r.digits = SubDigits(x, y);
    r.negative = a.negative;
  } else {
    r.digits = SubDigits(y, x);
    r.negative = b.negative;
  }
  if (r.IsZero()) r.negative = false;
  return r;
}

Dec MulDec(const Dec& a, const Dec& b) {
  Dec r;
  r.places = a.places + b.places;
  if (a.IsZero() || b.IsZero()) return r;
  // Column sums are gathered first and carried afterwards. For 12 * 34 the columns are 0, 3, 10,
  // 8, and carrying makes them 0, 4, 0, 8, so the result is "408". A product never needs more
  // digits than both factors together.
  std::vector<int> acc(a.digits.size() + b.digits.size(), 0);
  for (size_t i = a.digits.size(); i-- > 0;) {
    for (size_t j = b.digits.size(); j-- > 0;) {
      acc[i + j + 1] += (a.digits[i] - '0') * (b.digits[j] - '0');
    }
  }
  for (size_t k = acc.size(); k-- > 1;) {
    acc[k - 1] += acc[k] / 10;
    acc[k] %= 10;
  }
  for (int v : acc) r.digits.push_back(static_cast<char>('0' + v));
  StripLeadingZeros(r.digits);
  r.negative = a.negative != b.negative;
  return r;
}

// Truncated quotient with `places` fraction digits.
Dec DivDec(const Dec& a, const Dec& b, int places) {
  if (b.IsZero()) throw EBcdException(kSBcdDivByZero);
  Dec r;
  r.places = places;
  if (a.IsZero()) return r;
  // a/b = (A / 10^pa) / (B / 10^pb); quotient digits Q = A * 10^k / B with
  // k = places + pa' where the result has `places` places.
  const int k = places - a.places + b.places;
  std::string dividend = a.digits;
  std::string divisor = b.digits;
  if (k >= 0) {
    dividend.append(static_cast<size_t>(k), '0');
  } else {
    divisor.append(static_cast<size_t>(-k), '0');
  }
  std::string q;
  std::string rem;
  for (char c : dividend) {
    rem.push_back(c);
    // CompareDigits goes by length first, so a zero brought down onto an empty remainder must not
    // stay.
    StripLeadingZeros(rem);
    int digit = 0;
    // The remainder is below the divisor before a digit is brought down, so this runs at most nine
    // times and digit stays a single decimal digit.
    while (CompareDigits(rem, divisor) >= 0) {
      rem = SubDigits(rem, divisor);
      ++digit;
    }
    q.push_back(static_cast<char>('0' + digit));
  }
  StripLeadingZeros(q);
  r.digits = q;
  r.negative = (a.negative != b.negative) && !r.IsZero();
  return r;
}

// Parses decimal text keeping the written fraction digits.
bool ParseBcdText(std::string_view text, char separator, Dec& out) {
  size_t i = 0;
  const size_t n = text.size();
  auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  while (i < n && blank(text[i])) ++i;
  Dec d;
  if (i < n && (text[i] == '+' || text[i] == '-')) {
    d.negative = text[i] == '-';
    ++i;
  }
  bool any = false, point = false;
  int64_t places = 0;
  for (; i < n; ++i) {
    const char c = text[i];
    if (c >= '0' && c <= '9') {
      any = true;
      d.digits.push_back(c);
      if (point) ++places;
    } else if (c == separator && !point) {
      point = true;
    } else {
      break;
    }
  }
  // One digit on either side of the separator is enough: "5." and ".5" pass, a lone sign or
  // separator fails. On failure out keeps its old value.
  if (!any) return false;
  int64_t exponent = 0;
  if (i < n && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    bool expNegative = false;
    if (i < n && (text[i] == '+' || text[i] == '-')) {
      expNegative = text[i] == '-';
      ++i;
    }
    if (i >= n || text[i] < '0' || text[i] > '9') return false;
    for (; i < n && text[i] >= '0' && text[i] <= '9'; ++i) {
      exponent = exponent * 10 + (text[i] - '0');
      // Stops long before the accumulated exponent could overflow.
      if (exponent > 100000) return false;
    }
    if (expNegative) exponent = -exponent;
  }
  while (i < n && blank(text[i])) ++i;
  if (i != n) return false;
  StripLeadingZeros(d.digits);
  // A positive exponent uses up fraction places first: "1.5e3" has 1 - 3 = -2 places, so two zeros
  // are appended and the value is "1500" with no places.
  places -= exponent;
  if (places < 0) {
    if (!d.IsZero()) {
      // Subtracting the negative places gives the length after padding; the limit keeps a short
      // text with a huge exponent from building a huge string.
      if (static_cast<int64_t>(d.digits.size()) - places > 1000) return false;
      d.digits.append(static_cast<size_t>(-places), '0');
    }
    places = 0;
  }
  if (places > 100000) {
    // Far below any representable digit: the value rounds to zero.
    d.digits.clear();
    places = 63;
  }
  d.places = static_cast<int>(places);
  if (d.IsZero()) d.negative = false;
  out = std::move(d);
  return true;
}

// The float conversions write their text with these settings because FloatTextToBcd parses it with
// '.', whatever the caller's defaults are.
const TFormatSettings& DotSettings() {
  static const TFormatSettings fs;  // decimal separator '.'
  return fs;
}

Dec FromUnsigned(uint64_t m, bool negative) {
  Dec d;
  d.digits = UIntToStr(m);
  // Turns "0" into the empty string, the form in which Dec holds zero.
  StripLeadingZeros(d.digits);
  d.negative = negative && !d.IsZero();
  return d;
}

// Integer part (truncated) as int128; false beyond +-2^127.
bool IntegerPart(const Dec& d, __int128& out) {
  const int intDigits = d.IntDigits();
  // 38 digits always fit, since 10^38 - 1 is below 2^127, so the loop cannot overflow.
  if (intDigits > 38) return false;
  __int128 v = 0;
  for (int i = 0; i < intDigits; ++i) v = v * 10 + (d.digits[static_cast<size_t>(i)] - '0');
  out = d.negative ? -v : v;
  return true;
}

template <typename F>
F DecToFloat(const Dec& d) {
  if (d.IsZero()) return F{0};
  // 1.25 becomes "125e-2". The whole value reaches from_chars at once and is rounded a single
  // time; scaling by powers of ten in binary would add errors.
  std::string s = d.digits + "e-" + IntToStr(d.places);
  F v{};
  auto r = std::from_chars(s.data(), s.data() + s.size(), v, std::chars_format::scientific);
  if (r.ec == std::errc::result_out_of_range) v = 0;  // 64 digits cannot overflow
  return d.negative ? -v : v;
}

TBcd FloatTextToBcd(const std::string& text) {
  if (text == "NAN" || text == "INF" || text == "-INF") throw EBcdException(kSBcdNotFinite);
  TBcd b;
  Dec d;
  if (!ParseBcdText(text, '.', d)) throw EBcdException(kSBcdNotFinite);
  ToBcd(d, b);
  return b;
}

}  // namespace

int BcdGetDigit(const TBcd& b, int i) {
  KW_ASSERT(i >= 0 && i < kMaxBcdDigits, "KwBcd");
  // Even positions are high nibbles: digit 5 is the low nibble of Fraction[2].
  const uint8_t byte = b.Fraction[i / 2];
  return (i % 2 == 0) ? (byte >> 4) : (byte & 0x0F);
}

void BcdSetDigit(TBcd& b, int i, int digit) {
  KW_ASSERT(i >= 0 && i < kMaxBcdDigits && digit >= 0 && digit <= 9, "KwBcd");
  uint8_t& byte = b.Fraction[i / 2];
  if (i % 2 == 0) {
    // The mask preserves the neighbouring digit in the same byte.
    byte = static_cast<uint8_t>((byte & 0x0F) | (digit << 4));
  } else {
    byte = static_cast<uint8_t>((byte & 0xF0) | digit);
  }
}

int BcdSign(const TBcd& b) {
  const Dec d = FromBcd(b);
  return d.IsZero() ? 0 : (d.negative ? -1 : 1);
}

int BcdScale(const TBcd& b) { return BcdPlaces(b); }

int BcdPrecision(const TBcd& b) {
  const Dec d = FromBcd(b);
  return std::max(d.IntDigits(), 0) + d.places;
}

bool TryStrToBcd(std::string_view text, TBcd& value, const TFormatSettings& fs) {
  Dec d;
  if (!ParseBcdText(text, fs.DecimalSeparator, d)) return false;
  // Text can be well formed and still have too many integer digits; ToBcd throws then, before it
  // has touched value.
  try {
    ToBcd(d, value);
  } catch (const EBcdException&) {
    return false;
  }
  return true;
}

TBcd StrToBcd(std::string_view text, const TFormatSettings& fs) {
  TBcd b;
  if (!TryStrToBcd(text, b, fs)) throw EConvertError(Format(kSInvalidBcd, {text}));
  return b;
}

std::string BcdToStr(const TBcd& b, const TFormatSettings& fs) {
  Dec d = FromBcd(b);
  // Leave out trailing zeros of the fraction.
  while (d.places > 0 && !d.digits.empty() && d.digits.back() == '0') {
    d.digits.pop_back();
    --d.places;
  }
  // Tested before the sign and the fraction are written, so 0.00 also gives plain "0".
  if (d.IsZero()) return "0";
  std::string out = d.negative ? "-" : "";
  const int len = static_cast<int>(d.digits.size());
  if (d.places == 0) return out + d.digits;
  if (len > d.places) {
    out.append(d.digits, 0, static_cast<size_t>(len - d.places));
    out.push_back(fs.DecimalSeparator);
    out.append(d.digits, static_cast<size_t>(len - d.places), std::string::npos);
  } else {
    out.push_back('0');
    out.push_back(fs.DecimalSeparator);
    // Restores the zeros between the point and the first digit: "5" with 2 places needs one,
    // giving 0.05.
    out.append(static_cast<size_t>(d.places - len), '0');
    out += d.digits;
  }
  return out;
}

double BcdToDouble(const TBcd& b) { return DecToFloat<double>(FromBcd(b)); }

long double BcdToExtended(const TBcd& b) { return DecToFloat<long double>(FromBcd(b)); }

// Going through text makes 0.1 exactly one tenth instead of the long expansion of its binary
// value.
TBcd DoubleToBcd(double value) { return FloatTextToBcd(FloatToStr(value, DotSettings())); }

TBcd ExtendedToBcd(long double value) {
  return FloatTextToBcd(ExtendedToStr(value, DotSettings()));
}

TBcd IntegerToBcd(int64_t value) {
  // Negating in unsigned arithmetic also covers INT64_MIN, whose magnitude 2^63 has no int64_t
  // form.
  const uint64_t m = value < 0 ? uint64_t{0} - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
  TBcd b;
  ToBcd(FromUnsigned(m, value < 0), b);
  return b;
}

TBcd UInt64ToBcd(uint64_t value) {
  TBcd b;
  ToBcd(FromUnsigned(value, false), b);
  return b;
}

int64_t BcdToInt64(const TBcd& b) {
  __int128 v = 0;
  if (!IntegerPart(FromBcd(b), v) || v < INT64_MIN || v > INT64_MAX) {
    throw EBcdException(Format(kSBcdRange, {BcdToStr(b)}));
  }
  return static_cast<int64_t>(v);
}

uint64_t BcdToUInt64(const TBcd& b) {
  __int128 v = 0;
  // The sign is tested after truncation, so -0.5 is accepted and gives 0.
  if (!IntegerPart(FromBcd(b), v) || v < 0 || v > static_cast<__int128>(UINT64_MAX)) {
    throw EBcdException(Format(kSBcdRange, {BcdToStr(b)}));
  }
  return static_cast<uint64_t>(v);
}

int32_t BcdToInteger(const TBcd& b) {
  const int64_t v = BcdToInt64(b);
  if (v < INT32_MIN || v > INT32_MAX) throw EBcdException(Format(kSBcdRange, {BcdToStr(b)}));
  return static_cast<int32_t>(v);
}

bool CurrToBCD(Currency value, TBcd& b, int precision, int places) {
  const bool negative = value.value < 0;
  const uint64_t m = negative ? uint64_t{0} - static_cast<uint64_t>(value.value)
                              : static_cast<uint64_t>(value.value);
  Dec d = FromUnsigned(m, negative);
  // value.value counts ten-thousandths, so 12.5 arrives as 125000 and needs no scaling, just 4
  // places. NormalizeBcd then applies the requested layout and reports whether the amount fits.
  d.places = 4;
  TBcd exact;
  WriteBcd(d, exact, std::max(1, d.IntDigits() + 4), 4);
  return NormalizeBcd(exact, b, precision, places);
}

bool BcdToCurr(const TBcd& b, Currency& value) {
  Dec d = FromBcd(b);
  RoundTo(d, 4);
  // Scaled integer = digits * 10^(4 - places).
  std::string s = d.digits + std::string(d.IsZero() ? 0 : static_cast<size_t>(4 - d.places), '0');
  // INT64_MAX has 19 digits and s has no leading zeros, so a longer string is out of range.
  if (s.size() > 19) return false;
  unsigned __int128 m = 0;
  for (char c : s) m = m * 10 + static_cast<unsigned>(c - '0');
  // The negative side reaches one further, to 2^63; the unsigned negation below maps that to
  // INT64_MIN.
  const unsigned __int128 limit = d.negative ? (unsigned __int128)INT64_MAX + 1 : (unsigned __int128)INT64_MAX;
  if (m > limit) return false;
  const uint64_t bits = static_cast<uint64_t>(m);
  value = Currency{d.negative ? static_cast<int64_t>(uint64_t{0} - bits) : static_cast<int64_t>(bits)};
  return true;
}

int BcdCompare(const TBcd& a, const TBcd& b) {
  const Dec x = FromBcd(a);
  const Dec y = FromBcd(b);
  const int sx = x.IsZero() ? 0 : (x.negative ? -1 : 1);
  const int sy = y.IsZero() ? 0 : (y.negative ? -1 : 1);
  if (sx != sy) return sx < sy ? -1 : 1;
  if (sx == 0) return 0;
  const int m = CompareMagnitude(x, y);
  // For two negatives the larger magnitude is the smaller value: -3 against -2 gives -1.
  return sx > 0 ? m : -m;
}

bool NormalizeBcd(const TBcd& source, TBcd& dest, int precision, int places) {
  if (precision < 1 || precision > kMaxBcdDigits || places < 0 || places > 63 ||
      places > precision) {
    return false;
  }
  Dec d = FromBcd(source);
  RoundTo(d, places);
  // Checked after rounding, which can add an integer digit: 9.99 with precision 2 and 1 place
  // becomes 10.0 and is refused.
  if (d.IntDigits() > precision - places) return false;
  WriteBcd(d, dest, precision, places);
  return true;
}

void BcdAdd(const TBcd& a, const TBcd& b, TBcd& result) { ToBcd(AddDec(FromBcd(a), FromBcd(b)), result); }

void BcdSubtract(const TBcd& a, const TBcd& b, TBcd& result) {
  Dec y = FromBcd(b);
  // Subtraction adds the negated operand; zero is kept without a sign, as Dec expects.
  y.negative = !y.negative && !y.IsZero();
  ToBcd(AddDec(FromBcd(a), y), result);
}

void BcdMultiply(const TBcd& a, const TBcd& b, TBcd& result) {
  // The exact product may have up to 128 digits; ToBcd rounds it once at the end.
  ToBcd(MulDec(FromBcd(a), FromBcd(b)), result);
}

void BcdDivide(const TBcd& a, const TBcd& b, TBcd& result, int places) {
  const Dec x = FromBcd(a);
  const Dec y = FromBcd(b);
  // Enough places that one rounding gives the final value: the first
  // dropped digit decides under half-away rounding.
  constexpr int kWorkPlaces = 140;
  Dec q = DivDec(x, y, kWorkPlaces);
  if (q.IntDigits() > kMaxBcdDigits) throw EBcdException(kSBcdOverflow);
  // The quotient's integer digits come first and the fraction gets the room that is left, so a
  // request for more places is cut down.
  int target = std::min(63, kMaxBcdDigits - q.IntDigits());
  if (places >= 0) target = std::min(target, places);
  RoundTo(q, target);
  // Trailing zeros of an exact quotient are not kept beyond what was asked.
  if (places < 0) {
    // 1 / 4 thus ends as 0.25 and not with 63 places, while a request for 4 places keeps 0.2500.
    while (q.places > 0 && !q.digits.empty() && q.digits.back() == '0') {
      q.digits.pop_back();
      --q.places;
    }
  }
  ToBcd(q, result);
}

TBcd BcdRoundToInteger(const TBcd& b) {
  Dec d = FromBcd(b);
  if (d.places > 0) {
    const int len = static_cast<int>(d.digits.size());
    // Negative when the fraction starts with zeros beyond the stored digits: 0.05 gives -1, and
    // dropped is refilled to "05" so that its first character is the tenths digit.
    const int keep = len - d.places;
    std::string kept = keep > 0 ? d.digits.substr(0, static_cast<size_t>(keep)) : std::string();
    std::string dropped = keep >= 0 ? d.digits.substr(static_cast<size_t>(keep))
                                    : std::string(static_cast<size_t>(-keep), '0') + d.digits;
    while (!dropped.empty() && dropped.back() == '0') dropped.pop_back();
    bool up = false;
    if (!dropped.empty() && dropped[0] > '5') {
      up = true;
    } else if (!dropped.empty() && dropped[0] == '5') {
      // Trailing zeros are gone by now, so a lone "5" is an exact half. 2.5 stays at 2 and 3.5
      // goes to 4, but 2.51 goes to 3. An empty kept counts as even, so 0.5 gives 0.
      const bool exactHalf = dropped.size() == 1;
      const bool odd = !kept.empty() && (kept.back() - '0') % 2 != 0;
      up = !exactHalf || odd;
    }
    d.digits = kept;
    d.places = 0;
    if (up) {
      Dec one;
      one.digits = "1";
      // With the same sign on both, AddDec adds magnitudes and so moves away from zero: -3.5
      // becomes -3 + -1 = -4.
      one.negative = d.negative;
      const bool negative = d.negative;
      d = AddDec(d, one);
      d.negative = negative && !d.IsZero();
    }
    StripLeadingZeros(d.digits);
    if (d.IsZero()) d.negative = false;
  }
  TBcd r;
  ToBcd(d, r);
  return r;
}

TBcd BcdNegate(const TBcd& b) {
  TBcd r = b;
  // Flips the bit in a copy, which keeps precision and places as they were; zero is returned
  // unchanged so that it does not gain a sign.
  if (BcdSign(b) != 0) r.SignSpecialPlaces ^= kBcdSignBit;
  return r;
}

}  // namespace kw
