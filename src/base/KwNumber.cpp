/*
 * Rounds extended values, and converts integers, floating-point numbers, currency amounts and
 * booleans to and from text. Text is first split into sign and digits, by ScanInteger for integers
 * and by ParseDecimalText for the rest, and the target type's range is checked before the result
 * is stored. The Try functions report bad text by returning false, and the StrTo functions wrap
 * them and raise EConvertError instead. Currency is computed on decimal digits and scaled
 * integers, never through a floating-point value, when it is read from or written to text.
 */
#include "base/KwNumber.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>

#include "base/KwDecimalText.h"
#include "base/KwErrors.h"
#include "base/KwFormat.h"

namespace kw {

// A 64-bit mantissa holds every int64_t exactly, so the rounding functions lose nothing on the way
// to an integer.
static_assert(std::numeric_limits<long double>::digits == 64,
              "long double must be the x87 80-bit extended type");

namespace {

constexpr const char* kSRoundRange = "Value %s is out of the 64-bit integer range";
constexpr const char* kSInvalidInteger = "\"%s\" is an invalid integer";
constexpr const char* kSInvalidFloat = "\"%s\" is an invalid floating-point value";
constexpr const char* kSInvalidCurrency = "\"%s\" is an invalid currency value";
constexpr const char* kSCurrencyRange = "Value %s is out of the currency range";

constexpr long double kTwo63 = 9223372036854775808.0L;

int64_t CheckedToInt64(long double rounded, long double original) {
  // The upper bound is exclusive because 2^63 itself does not fit, while -2^63 does. Written as a
  // negated test, it also refuses NaN, for which both comparisons are false. It must come before
  // the cast, which is undefined for values out of range.
  if (!(rounded >= -kTwo63 && rounded < kTwo63)) {
    throw EOutOfRange(Format(kSRoundRange, {ExtendedToStr(original)}));
  }
  return static_cast<int64_t>(rounded);
}

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Reads blanks, sign, then decimal digits or "$"/"0x" hexadecimal digits.
// magnitude receives the unsigned value; false on bad text or when the
// magnitude exceeds `limit`. For hexadecimal text `hex` is set.
bool ScanInteger(std::string_view text, uint64_t limit, bool& negative, uint64_t& magnitude,
                 bool& hex) {
  size_t i = 0;
  const size_t n = text.size();
  while (i < n && IsBlank(text[i])) ++i;
  negative = false;
  if (i < n && (text[i] == '+' || text[i] == '-')) {
    negative = text[i] == '-';
    ++i;
  }
  hex = false;
  if (i < n && text[i] == '$') {
    hex = true;
    ++i;
  } else if (i + 1 < n && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X')) {
    hex = true;
    i += 2;
  }
  // Nothing is left after the blanks, sign or prefix: "", "-" and "$" are refused.
  if (i >= n) return false;
  uint64_t v = 0;
  const uint64_t base = hex ? 16 : 10;
  for (; i < n; ++i) {
    int d = hex ? HexValue(text[i]) : (text[i] >= '0' && text[i] <= '9' ? text[i] - '0' : -1);
    if (d < 0) return false;
    // Tests v * base + d <= limit without computing a product that could wrap. With limit 255,
    // base 10 and v 25, the digit 5 gives 250 / 10 = 25 and passes; the digit 6 gives 249 / 10 =
    // 24 and is refused.
    if (v > (limit - static_cast<uint64_t>(d)) / base) return false;
    v = v * base + static_cast<uint64_t>(d);
  }
  magnitude = v;
  return true;
}

// Builds a signed value from sign and magnitude, writing it only on success. For int32_t
// "$FFFFFFFF" gives -1, while the same number in decimal, "4294967295", is refused.
template <typename T>
bool TryStrToSigned(std::string_view text, T& value) {
  using U = std::make_unsigned_t<T>;
  bool negative = false;
  bool hex = false;
  uint64_t m = 0;
  // Hexadecimal text gives the bit pattern of the full width.
  if (!ScanInteger(text, std::numeric_limits<U>::max(), negative, m, hex)) return false;
  if (!hex) {
    const uint64_t maxPos = static_cast<uint64_t>(std::numeric_limits<T>::max());
    // The negative side reaches one further: for int32_t "-2147483648" is accepted and
    // "2147483648" is not.
    if (negative ? m > maxPos + 1 : m > maxPos) return false;
  }
  U bits = static_cast<U>(m);
  // Negating in the unsigned type wraps as wanted; the smallest value has no positive counterpart
  // in T, so a signed negation would overflow.
  if (negative) bits = static_cast<U>(U{0} - bits);
  value = static_cast<T>(bits);
  return true;
}

// Removes trailing zeros from "d.ddd" mantissa digits.
void StripTrailingZeros(std::string& digits) {
  while (digits.size() > 1 && digits.back() == '0') digits.pop_back();
}

}  // namespace

// nearbyintl follows the current rounding mode; in the default one halves go to the even
// neighbour, so 2.5 gives 2 and 3.5 gives 4.
int64_t Round(long double value) { return CheckedToInt64(std::nearbyintl(value), value); }

// Halves move away from zero whatever the rounding mode: 2.5 gives 3 and -2.5 gives -3.
int64_t RoundHalfAway(long double value) { return CheckedToInt64(std::roundl(value), value); }

int64_t Trunc(long double value) { return CheckedToInt64(std::truncl(value), value); }

long double RoundToEven(long double value) { return std::nearbyintl(value); }

long double RoundAwayFromZero(long double value) { return std::roundl(value); }

double SimpleRoundTo(double value, int digits) {
  if (!std::isfinite(value)) return value;
  // digits is the power of ten to round to. With -2, 1.125 becomes 112.5, then 113, then 1.13;
  // with 2, 1250 becomes 12.5, then 13, then 1300. Negative powers multiply first because 0.01 has
  // no exact binary form, while 100 has.
  if (digits < 0) {
    const long double f = PowerOfTen(static_cast<uint32_t>(-digits));
    return static_cast<double>(RoundAwayFromZero(static_cast<long double>(value) * f) / f);
  }
  const long double f = PowerOfTen(static_cast<uint32_t>(digits));
  return static_cast<double>(RoundAwayFromZero(static_cast<long double>(value) / f) * f);
}

bool SameValue(double a, double b, double epsilon) {
  // An epsilon of 0 or less selects a tolerance relative to the smaller magnitude, but at least
  // 1e-12: two values near 1e6 may differ by about 1e-6. A NaN equals nothing, as its comparisons
  // are false.
  if (epsilon <= 0) epsilon = std::max(std::min(std::fabs(a), std::fabs(b)) * 1e-12, 1e-12);
  if (a > b) return a - b <= epsilon;
  return b - a <= epsilon;
}

double PowerOfTen(uint32_t n) {
  static constexpr double kTable[19] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,
                                        1e7,  1e8,  1e9,  1e10, 1e11, 1e12, 1e13,
                                        1e14, 1e15, 1e16, 1e17, 1e18};
  if (n <= 18) return kTable[n];
  double result = 1.0;
  // Takes out factors of 1e18 until the table covers the rest: 40 becomes 1e18 * 1e18 * 1e4. From
  // 309 on the result is infinity.
  while (n > 18) {
    result *= kTable[18];
    n -= 18;
  }
  return result * kTable[n];
}

// ---------------------------------------------------------------- Currency

Currency Currency::FromInt(int64_t whole) {
  constexpr int64_t kLimit = std::numeric_limits<int64_t>::max() / kScale;
  if (whole > kLimit || whole < -kLimit - 1) {
    throw EOutOfRange(Format(kSCurrencyRange, {IntToStr(whole)}));
  }
  return Currency{whole * kScale};
}

Currency Currency::FromDouble(long double v) {
  // Rounding comes before the range test, so a value that only reaches 2^63 by rounding is refused
  // too. NaN fails the test as well.
  const long double scaled = std::nearbyintl(v * kScale);
  if (!(scaled >= -kTwo63 && scaled < kTwo63)) {
    throw EOutOfRange(Format(kSCurrencyRange, {ExtendedToStr(v)}));
  }
  return Currency{static_cast<int64_t>(scaled)};
}

// ---------------------------------------------------------------- Extended80

Extended80 Extended80::FromLongDouble(long double v) {
  Extended80 e;
  // Moves the raw bytes without a numeric conversion; ToLongDouble does the reverse.
  std::memcpy(e.bytes, &v, sizeof e.bytes);
  return e;
}

long double Extended80::ToLongDouble() const {
  long double v = 0;
  std::memcpy(&v, bytes, sizeof bytes);
  return v;
}

// ---------------------------------------------------------------- integer text

std::string IntToStr(int64_t value) {
  // The longest results have 20 characters, so to_chars cannot run out of room. It writes no NUL,
  // hence the length taken from r.ptr.
  char buf[24];
  auto r = std::to_chars(buf, buf + sizeof buf, value);
  return std::string(buf, r.ptr);
}

std::string UIntToStr(uint64_t value) {
  char buf[24];
  auto r = std::to_chars(buf, buf + sizeof buf, value);
  return std::string(buf, r.ptr);
}

bool TryStrToInt(std::string_view text, int32_t& value) { return TryStrToSigned(text, value); }

bool TryStrToInt64(std::string_view text, int64_t& value) { return TryStrToSigned(text, value); }

bool TryStrToUInt64(std::string_view text, uint64_t& value) {
  bool negative = false;
  bool hex = false;
  uint64_t m = 0;
  if (!ScanInteger(text, std::numeric_limits<uint64_t>::max(), negative, m, hex)) return false;
  // "-0" is accepted as 0; any other negative number is refused.
  if (negative && m != 0) return false;
  value = m;
  return true;
}

int32_t StrToInt(std::string_view text) {
  int32_t v = 0;
  if (!TryStrToInt(text, v)) throw EConvertError(Format(kSInvalidInteger, {text}));
  return v;
}

int64_t StrToInt64(std::string_view text) {
  int64_t v = 0;
  if (!TryStrToInt64(text, v)) throw EConvertError(Format(kSInvalidInteger, {text}));
  return v;
}

uint64_t StrToUInt64(std::string_view text) {
  uint64_t v = 0;
  if (!TryStrToUInt64(text, v)) throw EConvertError(Format(kSInvalidInteger, {text}));
  return v;
}

// ---------------------------------------------------------------- float text

std::string FloatToStrGeneral(long double value, int precision, const TFormatSettings& fs) {
  // NaN and infinity must leave here, since their printed form has no 'e' for the parsing below to
  // find.
  if (std::isnan(value)) return "NAN";
  if (std::isinf(value)) return value < 0 ? "-INF" : "INF";
  if (precision < 1) precision = 1;
  if (precision > 18) precision = 18;
  // Also catches negative zero, which is therefore written without a sign.
  if (value == 0) return "0";
  char buf[64];
  // One digit stands before the point, so precision - 1 follow it. snprintf does the rounding, and
  // a carry is already in the exponent: 9.99 with two digits prints as 1.0e+01 and ends as "10".
  std::snprintf(buf, sizeof buf, "%.*Le", precision - 1, value);
  // buf: [-]d.ddddde[+-]xx
  std::string_view s(buf);
  bool negative = false;
  if (s.front() == '-') {
    negative = true;
    s.remove_prefix(1);
  }
  const size_t ePos = s.find('e');
  std::string digits;
  for (char c : s.substr(0, ePos)) {
    if (c != '.') digits.push_back(c);
  }
  int exponent = 0;
  // from_chars reads a minus sign but no plus sign, so the plus is stepped over.
  std::from_chars(s.data() + ePos + 1 + (s[ePos + 1] == '+' ? 1 : 0), s.data() + s.size(),
                  exponent);
  StripTrailingZeros(digits);

  std::string out;
  if (negative) out.push_back('-');
  // With 15 digits, 1e14 is written out in full and 1e15 becomes "1E15"; 0.00001 is still written
  // out and 0.000001 becomes "1E-6".
  if (exponent >= precision || exponent < -5) {
    out.push_back(digits[0]);
    if (digits.size() > 1) {
      out.push_back(fs.DecimalSeparator);
      out.append(digits, 1, std::string::npos);
    }
    out.push_back('E');
    out += IntToStr(exponent);
    return out;
  }
  if (exponent < 0) {
    out += '0';
    out.push_back(fs.DecimalSeparator);
    // The exponent -5 puts four zeros between the separator and the first digit.
    out.append(static_cast<size_t>(-exponent - 1), '0');
    out += digits;
    return out;
  }
  const size_t intDigits = static_cast<size_t>(exponent) + 1;
  // 1200 has the digits "12" and four integer places, so two zeros are added back; 12.5 has "125"
  // and two places, so the separator goes after "12".
  if (digits.size() <= intDigits) {
    out += digits;
    out.append(intDigits - digits.size(), '0');
  } else {
    out.append(digits, 0, intDigits);
    out.push_back(fs.DecimalSeparator);
    out.append(digits, intDigits, std::string::npos);
  }
  return out;
}

std::string FloatToStr(double value, const TFormatSettings& fs) {
  // A decimal number of up to 15 significant digits survives the way through a normal double, but
  // a double may need 17 digits to be read back exactly.
  return FloatToStrGeneral(value, 15, fs);
}

std::string ExtendedToStr(long double value, const TFormatSettings& fs) {
  return FloatToStrGeneral(value, 18, fs);
}

namespace {

// Converts the number digits * 10^exponent and writes value only on success. Digits "15" with
// exponent -1 are parsed as "15e-1", with the sign applied afterwards.
template <typename F>
bool TryDecimalToFloat(const DecimalText& d, F& value) {
  // No digits means zero; the sign is kept, which gives a negative zero.
  if (d.digits.empty()) {
    value = d.negative ? -F{0} : F{0};
    return true;
  }
  // Magnitude far outside any float range: decide without parsing.
  const int64_t magnitude = d.exponent + static_cast<int64_t>(d.digits.size());
  if (magnitude < -5000) {
    value = d.negative ? -F{0} : F{0};
    return true;
  }
  if (magnitude > 5000) return false;
  std::string s = d.digits;
  s.push_back('e');
  s += IntToStr(d.exponent);
  F v{};
  auto r = std::from_chars(s.data(), s.data() + s.size(), v, std::chars_format::scientific);
  if (r.ec == std::errc::result_out_of_range) {
    // from_chars reports overflow and underflow with the same code, so the magnitude decides. For
    // a double, 1e-400 has the magnitude -399 and reads as zero, while 1e400 is refused.
    if (magnitude < 0) {
      v = 0;  // underflow reads as zero
    } else {
      return false;
    }
  } else if (r.ec != std::errc() || r.ptr != s.data() + s.size()) {
    return false;
  }
  value = d.negative ? -v : v;
  return true;
}

}  // namespace

bool TryStrToFloat(std::string_view text, double& value, const TFormatSettings& fs) {
  DecimalText d;
  if (!ParseDecimalText(text, fs.DecimalSeparator, true, d)) return false;
  return TryDecimalToFloat(d, value);
}

bool TryStrToFloat(std::string_view text, long double& value, const TFormatSettings& fs) {
  DecimalText d;
  if (!ParseDecimalText(text, fs.DecimalSeparator, true, d)) return false;
  return TryDecimalToFloat(d, value);
}

double StrToFloat(std::string_view text, const TFormatSettings& fs) {
  double v = 0;
  if (!TryStrToFloat(text, v, fs)) throw EConvertError(Format(kSInvalidFloat, {text}));
  return v;
}

// ---------------------------------------------------------------- currency text

std::string CurrToStr(Currency value, const TFormatSettings& fs) {
  const bool negative = value.value < 0;
  // Negated as unsigned, because the smallest int64_t has no positive counterpart.
  uint64_t m = negative ? uint64_t{0} - static_cast<uint64_t>(value.value)
                        : static_cast<uint64_t>(value.value);
  std::string out = negative ? "-" : "";
  out += UIntToStr(m / 10000);
  uint64_t frac = m % 10000;
  if (frac != 0) {
    char buf[8];
    // The leading zeros carry place value: 120500 gives 12 and 500, printed as "0500", trimmed to
    // "05" and joined to "12.05". As frac is not 0, the trimming stops at a digit.
    std::snprintf(buf, sizeof buf, "%04u", static_cast<unsigned>(frac));
    std::string f(buf);
    while (f.back() == '0') f.pop_back();
    out.push_back(fs.DecimalSeparator);
    out += f;
  }
  return out;
}

bool TryStrToCurr(std::string_view text, Currency& value, const TFormatSettings& fs) {
  DecimalText d;
  if (!ParseDecimalText(text, fs.DecimalSeparator, true, d)) return false;
  if (d.digits.empty()) {
    value = Currency{0};
    return true;
  }
  // Scaled value = digits * 10^(exponent + 4), rounded half to even.
  const int64_t shift = d.exponent + 4;
  // An int64_t has at most 19 digits, so more than 20 cannot fit. The test also bounds the zeros
  // appended below and lets the 128-bit sum hold every remaining case.
  if (static_cast<int64_t>(d.digits.size()) + shift > 20) return false;
  std::string whole;  // digits of the scaled integer part
  bool roundUp = false;
  if (shift >= 0) {
    whole = d.digits + std::string(static_cast<size_t>(shift), '0');
  } else {
    // Number of digits that stay in the scaled integer. "1.23456" has six digits and shift -1, so
    // "12345" stays, "6" is dropped and the result is 12346, that is 1.2346.
    const int64_t keep = static_cast<int64_t>(d.digits.size()) + shift;
    if (keep < 0) {
      // The first dropped digit is an implicit zero: the value rounds to 0.
      value = Currency{0};
      return true;
    }
    if (keep > 0) whole = d.digits.substr(0, static_cast<size_t>(keep));
    const std::string dropped = d.digits.substr(static_cast<size_t>(keep));
    // dropped is not empty and its last digit is not zero (trailing zeros
    // went into the exponent), so a first digit of 5 with nothing after it
    // is an exact half.
    if (dropped[0] > '5') {
      roundUp = true;
    } else if (dropped[0] == '5') {
      const bool exactHalf = dropped.size() == 1;
      // An empty whole counts as an even 0, so 0.00005 gives 0. Likewise 1.00005 stays at 10000,
      // while 1.00015 goes from the odd 10001 up to 10002.
      const bool lastEven = whole.empty() || ((whole.back() - '0') % 2 == 0);
      roundUp = !exactHalf || !lastEven;
    }
  }
  unsigned __int128 m = 0;
  for (char c : whole) m = m * 10 + static_cast<unsigned>(c - '0');
  if (roundUp) ++m;
  const unsigned __int128 limit =
      d.negative ? static_cast<unsigned __int128>(std::numeric_limits<int64_t>::max()) + 1
                 : static_cast<unsigned __int128>(std::numeric_limits<int64_t>::max());
  // Checked after rounding, since the added unit can push the value over the limit. Negative
  // amounts may be one unit larger.
  if (m > limit) return false;
  const uint64_t bits = static_cast<uint64_t>(m);
  value = Currency{d.negative ? static_cast<int64_t>(uint64_t{0} - bits)
                              : static_cast<int64_t>(bits)};
  return true;
}

Currency StrToCurr(std::string_view text, const TFormatSettings& fs) {
  Currency c;
  if (!TryStrToCurr(text, c, fs)) throw EConvertError(Format(kSInvalidCurrency, {text}));
  return c;
}

// ---------------------------------------------------------------- boolean text

std::string BoolToStr(bool value) { return value ? "True" : "False"; }

bool TryStrToBool(std::string_view text, bool& value, const TFormatSettings& fs) {
  // Folds ASCII letters only, so the result does not depend on the locale; blanks around the word
  // make it unequal.
  auto equalsNoCase = [](std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
      char x = a[i], y = b[i];
      if (x >= 'A' && x <= 'Z') x = static_cast<char>(x + 32);
      if (y >= 'A' && y <= 'Z') y = static_cast<char>(y + 32);
      if (x != y) return false;
    }
    return true;
  };
  if (equalsNoCase(text, "True")) {
    value = true;
    return true;
  }
  if (equalsNoCase(text, "False")) {
    value = false;
    return true;
  }
  double d = 0;
  // Other text counts as a number: zero is false and anything else, such as "-1" or "0.5", is
  // true. On failure value keeps its old content.
  if (TryStrToFloat(text, d, fs)) {
    value = d != 0;
    return true;
  }
  return false;
}

}  // namespace kw
