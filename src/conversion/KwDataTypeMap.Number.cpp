// Number narrowing, scaled and decimal BCD, and the text grammars.
#include <cctype>
#include <cmath>
#include <cstring>

#include "base/KwFunctions.Number.h"
#include "base/KwNumber.h"
#include "conversion/KwDataTypeMap.Primitives.h"

namespace kw {

namespace {

// Times 10^4 this is 9223372036854770000, just inside the signed 64-bit range, so scaling a value
// within the limit cannot overflow.
constexpr long double kScaledBcdLimit = 922337203685477.0L;
// Indexed by scale 0 to 3: the divisor is 10^(4 - scale), so scale 2 uses 100.
constexpr int64_t kScaleDivisors[4] = {10000, 1000, 100, 10};

// 128 bits hold both the lowest signed and the highest unsigned 64-bit value, so one comparison
// serves all kinds.
struct Range {
  __int128 lo, hi;
};

// Any other kind gets a range that admits only 0.
Range IntegerRange(TDataTypeCode kind) {
  switch (kind) {
    case dtInt8: return {-128, 127};
    case dtUInt8: return {0, 255};
    case dtInt16: return {-32768, 32767};
    case dtUInt16: return {0, 65535};
    case dtInt32: return {INT32_MIN, INT32_MAX};
    case dtUInt32: return {0, UINT32_MAX};
    case dtInt64: return {INT64_MIN, INT64_MAX};
    case dtUInt64: return {0, static_cast<__int128>(UINT64_MAX)};
    default: return {0, 0};
  }
}

char DefaultDecimalSeparator() { return DefaultFormatSettings().DecimalSeparator; }

}  // namespace

// The value stored in place of text that cannot be parsed. Its precision sets it apart from the
// Precision 0 value that ParseBcdText gives for blank text.
TBcd DecimalZero() {
  TBcd b;
  b.Precision = 8;
  b.SignSpecialPlaces = 2;
  return b;
}

// Kinds not listed count as 8 bytes, so the destination of WriteInteger must have that much room
// for them.
int IntegerWidth(TDataTypeCode kind) {
  switch (kind) {
    case dtInt8:
    case dtUInt8: return 1;
    case dtInt16:
    case dtUInt16: return 2;
    case dtInt32:
    case dtUInt32: return 4;
    default: return 8;
  }
}

bool IntegerFits(TDataTypeCode dest, __int128 value) {
  const Range r = IntegerRange(dest);
  return value >= r.lo && value <= r.hi;
}

// Saturates at the nearer bound: for dtUInt8, 300 becomes 255 and -5 becomes 0.
__int128 IntegerClamp(TDataTypeCode dest, __int128 value) {
  const Range r = IntegerRange(dest);
  return value < r.lo ? r.lo : (value > r.hi ? r.hi : value);
}

// Does no range test and keeps just the low bytes: 300 written as dtUInt8 would store 44. Call
// IntegerFits or IntegerClamp first.
void WriteInteger(void* dest, TDataTypeCode kind, __int128 value) {
  const uint64_t bits = static_cast<uint64_t>(value);  // two's complement, little-endian
  std::memcpy(dest, &bits, static_cast<size_t>(IntegerWidth(kind)));
}

// Cuts toward zero and leaves value at 0 when out of range. 2.7 gives 2 with csFractionTruncated;
// -0.5 gives 0 with that status when signed, but is out of range when unsigned.
TConvertStatus TruncFloatToInt(long double x, bool toUnsigned, __int128& value) {
  value = 0;
  // Tested before the casts below, since converting a float outside the integer's range is
  // undefined.
  const bool out = toUnsigned ? (x < 0.0L || x > 18446744073709551615.0L)
                              : (x > 9223372036854775807.0L || x < -9223372036854775808.0L);
  if (out) return csValueOutOfRange;
  // NaN makes every comparison above false, so it needs its own test.
  if (std::isnan(x)) return csValueOutOfRange;
  const long double t = std::trunc(x);
  if (toUnsigned)
    value = static_cast<__int128>(static_cast<unsigned long long>(t));
  else
    value = static_cast<__int128>(static_cast<long long>(t));
  return x - t != 0.0L ? csFractionTruncated : csSuccess;
}

// Works on values scaled by 10^4. With scale 2, 123450 (12.345) leaves a remainder of 50, so
// csInvalidValueScale is returned and dest becomes 123400 if errors are ignored, or stays
// untouched if not. Scales outside 0 to 3 pass untested, as does a destination with neither length
// nor scale; destLen only helps to switch the test on.
TConvertStatus CheckScaledBCDScale(int64_t value, int64_t& dest, int32_t destLen, int32_t destScale,
                                   bool ignoreErrors) {
  if ((destLen > 0 || destScale > 0) && destScale >= 0 && destScale <= 3) {
    const int64_t d = kScaleDivisors[destScale];
    if (value % d != 0) {
      if (ignoreErrors) dest = d * (value / d);
      return csInvalidValueScale;
    }
  }
  dest = value;
  return csSuccess;
}

TConvertStatus FloatToScaledBCD(int64_t& dest, int32_t destLen, int32_t destScale, bool ignoreErrors,
                                long double x, bool currency) {
  TConvertStatus st = csSuccess;
  // NaN is stored as 0 and raises no status.
  if (std::isnan(x)) x = 0;
  if (x < -kScaledBcdLimit) {
    st = csValueOutOfRange;
    if (!ignoreErrors) return st;
    x = -kScaledBcdLimit;
  } else if (x > kScaledBcdLimit) {
    st = csValueOutOfRange;
    if (!ignoreErrors) return st;
    x = kScaledBcdLimit;
  }
  const long double whole = std::trunc(x);
  // Counts the fraction in units of 10^-4, rounded to eight decimals so that binary noise does not
  // pull 0.1 down to 999 units. 1.23456 gives 2345.6, and the .6 is what gets lost. Splitting off
  // the whole part first leaves more digits for the fraction.
  const long double f = std::nearbyint((x - whole) * 10000.0L * 10000.0L) / 10000.0L;
  const long double fFrac = f - std::trunc(f);
  // Currency input tolerates a small remainder: 1.234505 leaves 0.05 of a unit, which counts as
  // truncated only when currency is false.
  const bool truncated = currency ? std::fabs(fFrac) > 0.09L : fFrac != 0.0L;
  if (truncated && st == csSuccess) {
    st = csFractionTruncated;
    if (!ignoreErrors) return st;
  }
  // Both parts carry the sign of x, so -1.5 gives -10000 - 5000. A fraction that rounded up to
  // 10000 units carries into the whole part by the same sum.
  const int64_t s = static_cast<int64_t>(whole) * 10000 + static_cast<int64_t>(std::trunc(f));
  const TConvertStatus sc = CheckScaledBCDScale(s, dest, destLen, destScale, ignoreErrors);
  // A range or fraction status found earlier wins over the scale status.
  return st != csSuccess ? st : sc;
}

// Leading zeros are not counted, so 007.5 gives 1. The result is negative when there are more
// places than stored digits; callers test for greater than 0.
int BcdIntegerDigits(const TBcd& b) {
  const int intDigits = b.Precision - BcdPlaces(b);
  int i = 0;
  while (i < intDigits && BcdGetDigit(b, i) == 0) ++i;
  return intDigits - i;
}

namespace {

bool BcdIsZeroValue(const TBcd& b) {
  for (int i = 0; i < b.Precision && i < kMaxBcdDigits; ++i)
    if (BcdGetDigit(b, i) != 0) return false;
  return true;
}

// The decimal position of the first significant digit: the count of integer
// digits, or minus the zeros between the point and the first digit (0.05
// gives -1). The value is not zero.
int BcdLeadingPosition(const TBcd& b) {
  const int intDigits = BcdIntegerDigits(b);
  if (intDigits > 0) return intDigits;
  const int first = b.Precision - BcdPlaces(b);
  // With the single digit 5 and two places (0.05), first is -1, which already accounts for the one
  // zero after the point.
  int zeros = first < 0 ? -first : 0;  // places beyond the stored digits
  for (int i = first < 0 ? 0 : first; i < b.Precision && i < kMaxBcdDigits && BcdGetDigit(b, i) == 0; ++i) ++zeros;
  return -zeros;
}

}  // namespace

namespace {

// The value times 10^4 (decimals beyond the fourth dropped); false when it
// does not fit 64 bits.
bool BcdTimes10000(const TBcd& b, int64_t& n) {
  const int places = BcdPlaces(b);
  const int intDigits = b.Precision - places;
  __int128 v = 0;
  // Runs four positions past the point whatever the stored length; missing digits read as 0, so
  // 1.5 becomes 15000.
  for (int i = 0; i < intDigits + 4; ++i) {
    const int digit = (i < b.Precision && i < kMaxBcdDigits) ? BcdGetDigit(b, i) : 0;
    const int fracIndex = i - intDigits;
    if (fracIndex >= places && fracIndex >= 0) {
      v = v * 10;
    } else {
      v = v * 10 + digit;
    }
    // Stopping here keeps v far from overflowing 128 bits. The extra 1 lets the magnitude of
    // INT64_MIN through until the sign is known; the test below then refuses it for positive
    // values.
    if (v > static_cast<__int128>(INT64_MAX) + 1) return false;
  }
  if (BcdIsNegative(b)) v = -v;
  if (v > INT64_MAX || v < INT64_MIN) return false;
  n = static_cast<int64_t>(v);
  return true;
}

}  // namespace

TConvertStatus DecimalBCDToScaledBCD(const TBcd& value, int64_t& dest, int32_t destLen, int32_t destScale,
                                     bool ignoreErrors) {
  TConvertStatus st = csSuccess;
  // More than four decimals ends the call before dest is touched, unless errors are ignored.
  if (BcdFractionDigits(value) > 4) {
    st = csFractionTruncated;
    if (!ignoreErrors) return st;
  }
  int64_t n;
  if (!BcdTimes10000(value, n)) {
    st = csValueOutOfRange;
    n = BcdIsNegative(value) ? INT64_MIN : INT64_MAX;
    dest = n;  // stored even without ignoreErrors
  }
  // The saturated value is tested against the scale as well: INT64_MAX with scale 2 ends as
  // 9223372036854775800 when errors are ignored. The earlier status still wins.
  const TConvertStatus sc = CheckScaledBCDScale(n, dest, destLen, destScale, ignoreErrors);
  return st != csSuccess ? st : sc;
}

// Fits value to a precision and scale, first cutting the decimals, then testing the digit count. A
// negative scale or length means no limit of that sort, and with neither above 0 the value is
// stored as it is. Without ignoreErrors a failure leaves dest untouched; a range failure replaces
// an earlier scale status.
TConvertStatus FitDecimalBCD(TBcd& dest, int32_t destLen, int32_t destScale, bool ignoreErrors, TBcd value) {
  if (!(destLen > 0 || destScale > 0)) {
    dest = value;
    return csSuccess;
  }
  TConvertStatus st = csSuccess;
  const int p = BcdFractionDigits(value);
  if (destScale >= 0 && destScale < p) {
    st = csInvalidValueScale;
    if (!ignoreErrors) return st;
    TBcd cut;
    const int intDigits = BcdIntegerDigits(value);
    // Room for at least one integer digit is kept, so 0.125 cut to scale 2 asks for precision 3.
    NormalizeBcdTo(value, cut, (intDigits > 0 ? intDigits : 1) + destScale, destScale);
    value = cut;
  }
  // The digits the precision must hold: from the value's first significant
  // digit down to the last place of the scale (or of the value when no
  // scale is given). Zero needs none; leading zeros after the point count
  // against the places.
  const int places = destScale >= 0 ? destScale : BcdFractionDigits(value);
  // 123.45 with scale 2 needs 3 + 2 = 5 digits, and 0.05 needs -1 + 2 = 1. The places of the scale
  // count even when unused: 12 with scale 2 needs 4.
  const int needed = BcdIsZeroValue(value) ? 0 : BcdLeadingPosition(value) + places;
  if (destLen >= 0 && destLen < needed) {
    st = csValueOutOfRange;
    if (!ignoreErrors) return st;
    // Saturates to the largest value of that shape, keeping the sign: length 5 and scale 2 give
    // 999.99, length 2 and scale 2 give 0.99.
    if (destLen > 0) {
      std::string text = BcdIsNegative(value) && BcdSign(value) != 0 ? "-" : "";
      if (destScale >= destLen)
        text += "0";
      else
        text.append(static_cast<size_t>(destLen - (destScale > 0 ? destScale : 0)), '9');
      if (destScale > 0) {
        // StrToBcd is called below without format settings, so the text uses the default separator
        // and not a fixed point.
        text += DefaultDecimalSeparator();
        text.append(static_cast<size_t>(destScale), '9');
      }
      value = StrToBcd(text);
    } else {
      // A length of 0 has no digit to fill with nines.
      value = DecimalZero();
    }
  }
  dest = value;
  return st;
}

// Goes through decimal text and has no status to return, so a value beyond 64 bits is left to
// StrToUInt64 or StrToInt64 to deal with.
__int128 DecimalBCDIntegerPart(const TBcd& b, bool isUnsigned) {
  TBcd whole;
  const int intDigits = b.Precision - BcdPlaces(b);
  NormalizeBcdTo(b, whole, intDigits > 0 ? intDigits : 1, 0);
  const std::string text = BcdToStr(whole);
  if (isUnsigned) return static_cast<__int128>(StrToUInt64(text));
  return static_cast<__int128>(StrToInt64(text));
}

std::string TextFromScaledBCD(int64_t v) {
  const int64_t r = v % 10000;
  if (r == 0) return IntToStr(v / 10000);
  // Adding 10000 keeps the zeros after the point: a remainder of 5 becomes "10005", and dropping
  // the leading 1 leaves "0005". For 12500 the text "12500" is stripped to "125", which gives
  // 1.25.
  std::string d = IntToStr(10000 + (r < 0 ? -r : r));
  while (d.size() > 1 && d.back() == '0') d.pop_back();
  // Dividing before negating avoids overflow at INT64_MIN. The sign is written separately because
  // -5000 / 10000 is 0 and would lose it; the result is -0.5.
  const uint64_t whole = v < 0 ? static_cast<uint64_t>(-(v / 10000)) : static_cast<uint64_t>(v / 10000);
  std::string s = v < 0 ? "-" : "";
  s += UIntToStr(whole);
  s += DefaultDecimalSeparator();
  s += d.substr(1);
  return s;
}

std::string GeneralFloatText(long double value, int digits) {
  return FloatToStrGeneral(value, digits, DefaultFormatSettings());
}

// Tells whether cutting the text to destLen would lose only decimals. "123.45" gives
// csFractionTruncated for 3 to 5 characters and csValueOverflow for 2; text without a separator
// overflows as soon as it is too long.
TConvertStatus NumberTextStatus(const std::string& text, int32_t destLen) {
  if (destLen >= static_cast<int32_t>(text.size())) return csSuccess;
  const size_t q = text.find(DefaultDecimalSeparator());
  if (q == std::string::npos || destLen < static_cast<int32_t>(q)) return csValueOverflow;
  return csFractionTruncated;
}

// ---------------------------------------------------------------- grammars

std::string TrimBlanks(std::string_view s) {
  // Control characters up to code 32 are trimmed too, not just spaces and tabs.
  size_t b = 0, e = s.size();
  while (b < e && static_cast<unsigned char>(s[b]) <= 32) ++b;
  while (e > b && static_cast<unsigned char>(s[e - 1]) <= 32) --e;
  return std::string(s.substr(b, e - b));
}

namespace {

// Radix-prefixed or decimal digits into a 64-bit magnitude; false on a bad
// digit, no digit or overflow of 64 bits.
bool ReadMagnitude(std::string_view s, size_t& i, int& radix, uint64_t& mag) {
  // The prefixes $, x and 0x select radix 16, & radix 8 and % radix 2, so "$1F" and "x1F" both
  // give 31. Everything after the prefix must be digits, so callers have to trim trailing blanks.
  radix = 10;
  if (i < s.size() && s[i] == '$') {
    radix = 16;
    ++i;
  } else if (i < s.size() && (s[i] == 'x' || s[i] == 'X')) {
    radix = 16;
    ++i;
  } else if (i + 1 < s.size() && s[i] == '0' && (s[i + 1] == 'x' || s[i + 1] == 'X')) {
    radix = 16;
    i += 2;
  } else if (i < s.size() && s[i] == '&') {
    radix = 8;
    ++i;
  } else if (i < s.size() && s[i] == '%') {
    radix = 2;
    ++i;
  }
  mag = 0;
  bool any = false;
  for (; i < s.size(); ++i) {
    const char c = s[i];
    int d;
    if (c >= '0' && c <= '9')
      d = c - '0';
    else if (c >= 'a' && c <= 'f')
      d = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F')
      d = c - 'A' + 10;
    else
      return false;
    // Letters are decoded for every radix and refused here, as the A in decimal "12A" is.
    if (d >= radix) return false;
    // The wider type shows an overflow before the result is narrowed.
    const unsigned __int128 next = static_cast<unsigned __int128>(mag) * radix + d;
    if (next > UINT64_MAX) return false;
    mag = static_cast<uint64_t>(next);
    any = true;
  }
  // Still false for a prefix with nothing after it, such as "$".
  return any;
}

// Skips leading spaces and tabs and takes one sign, which comes before any radix prefix: "-$10"
// reads as -16. A second sign fails later as a bad digit.
bool IntegerPrelude(std::string_view text, size_t& i, bool& negative) {
  if (text.size() > 255) return false;
  i = 0;
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
  negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    negative = text[i] == '-';
    ++i;
  }
  return true;
}

}  // namespace

bool ParseIntegerText(std::string_view text, int64_t& value) {
  size_t i;
  bool negative;
  if (!IntegerPrelude(text, i, negative)) return false;
  int radix;
  uint64_t mag;
  if (!ReadMagnitude(text, i, radix, mag)) return false;
  // Decimal text must fit the signed range, while prefixed text may use all 64 bits as a pattern:
  // "$FFFFFFFFFFFFFFFF" gives -1.
  if (radix == 10) {
    if (negative ? mag > 9223372036854775808ull : mag > 9223372036854775807ull) return false;
    // Negating as unsigned is well defined even for 2^63, the magnitude of INT64_MIN.
    value = negative ? static_cast<int64_t>(0 - mag) : static_cast<int64_t>(mag);
  } else {
    const int64_t v = static_cast<int64_t>(mag);  // two's complement
    value = negative ? static_cast<int64_t>(0 - mag) : v;
  }
  return true;
}

// Any minus sign is refused, even in "-0"; TextToIntegerKind then gets its 0 from the float
// parser.
bool ParseUIntegerText(std::string_view text, uint64_t& value) {
  size_t i;
  bool negative;
  if (!IntegerPrelude(text, i, negative) || negative) return false;
  int radix;
  uint64_t mag;
  if (!ReadMagnitude(text, i, radix, mag)) return false;
  value = mag;
  return true;
}

// Checks the grammar by hand and passes strtold a rebuilt copy, so forms that strtold itself would
// take, such as hexadecimal floats or "infinity", are refused. Blanks are not allowed, so callers
// trim first. The decimal mark is always a point, whatever the default separator.
bool ParseFloatText(std::string_view text, long double& value) {
  if (text.empty() || text.size() > 255) return false;
  size_t i = 0;
  bool negative = false;
  if (text[i] == '+' || text[i] == '-') {
    negative = text[i] == '-';
    ++i;
  }
  const std::string_view rest = text.substr(i);
  // Folds only its first argument, so the word compared with must be in lower case.
  auto same = [](std::string_view a, const char* b) {
    if (a.size() != std::strlen(b)) return false;
    for (size_t k = 0; k < a.size(); ++k)
      if (std::tolower(static_cast<unsigned char>(a[k])) != b[k]) return false;
    return true;
  };
  if (same(rest, "inf")) {
    value = negative ? -HUGE_VALL : HUGE_VALL;
    return true;
  }
  if (same(rest, "nan")) {
    value = std::nanl("");
    return true;
  }
  std::string plain(text.substr(0, i) == "-" ? "-" : "");
  size_t digits = 0;
  for (; i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])); ++i, ++digits) plain += text[i];
  if (i < text.size() && text[i] == '.') {
    plain += '.';
    for (++i; i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])); ++i, ++digits) plain += text[i];
  }
  // Digits on either side of the point are enough: "5." and ".5" pass, "." does not.
  if (digits == 0) return false;
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    plain += 'e';
    ++i;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) plain += text[i++];
    size_t expDigits = 0;
    for (; i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])); ++i, ++expDigits) plain += text[i];
    if (expDigits == 0) return false;
  }
  if (i != text.size()) return false;
  // An exponent too large for the type gives infinity and still returns true; limits are left to
  // the callers.
  value = std::strtold(plain.c_str(), nullptr);
  return true;
}

bool ParseBooleanText(std::string_view text, bool& value) {
  long double x;
  // Numbers are tried before words: "0.0" is false, and any other number, "nan" included, is true.
  if (ParseFloatText(TrimBlanks(text), x)) {
    value = x != 0.0L;
    return true;
  }
  const std::string t = TrimBlanks(text);
  auto same = [&](const char* w) {
    if (t.size() != std::strlen(w)) return false;
    for (size_t k = 0; k < t.size(); ++k)
      if (std::tolower(static_cast<unsigned char>(t[k])) != std::tolower(static_cast<unsigned char>(w[k])))
        return false;
    return true;
  };
  if (same("True")) {
    value = true;
    return true;
  }
  if (same("False")) {
    value = false;
    return true;
  }
  return false;
}

bool ParseBcdText(std::string_view text, TBcd& value) {
  std::string t = TrimBlanks(text);
  if (t.size() > 255) t.resize(255);
  // The cut to 255 characters may have left blanks at the end.
  t = TrimBlanks(t);
  // Blank text succeeds here, unlike in the integer and float parsers.
  if (t.empty()) {
    value = TBcd{};
    value.Precision = 0;
    return true;
  }
  size_t i = 0;
  if (t[i] == '+' || t[i] == '-') ++i;
  size_t digits = 0;
  bool point = false;
  for (; i < t.size(); ++i) {
    if (std::isdigit(static_cast<unsigned char>(t[i]))) {
      ++digits;
    } else if (t[i] == '.' && !point) {
      point = true;
    } else {
      break;
    }
  }
  if (digits == 0) return false;
  if (i < t.size() && (t[i] == 'e' || t[i] == 'E')) {
    ++i;
    if (i < t.size() && (t[i] == '+' || t[i] == '-')) ++i;
    int exp = 0;
    size_t expDigits = 0;
    for (; i < t.size() && std::isdigit(static_cast<unsigned char>(t[i])); ++i, ++expDigits) {
      exp = exp * 10 + (t[i] - '0');
      // Refuses exponents above 999 and so keeps exp from overflowing on a long run of digits.
      if (exp > 999) return false;
    }
    if (expDigits == 0) return false;
  }
  if (i != t.size()) return false;
  TFormatSettings fs = DefaultFormatSettings();
  // The scan above accepts only a point, so the conversion must use it too, whatever the default
  // separator is.
  fs.DecimalSeparator = '.';
  return TryStrToBcd(t, value, fs);
}

// ---------------------------------------------------------------- text parsers

TConvertStatus TextToIntegerKind(std::string_view text, TDataTypeCode dest, void* destPtr, bool ignoreErrors) {
  // Tries a whole number, then a float. "3.7" fails the first and gives 3 with csFractionTruncated
  // from the second, which is stored only if errors are ignored.
  const std::string t = TrimBlanks(text);
  __int128 v = 0;
  TConvertStatus parse = csSuccess;
  bool ok;
  // Values above INT64_MAX do not fit the signed parser, so dtUInt64 has its own.
  if (dest == dtUInt64) {
    uint64_t u;
    ok = ParseUIntegerText(t, u);
    if (ok) v = u;
  } else {
    int64_t s;
    ok = ParseIntegerText(t, s);
    if (ok) v = s;
  }
  if (!ok) {
    long double e;
    if (!ParseFloatText(t, e)) {
      parse = csInvalidIntegerValue;
      v = 0;
    } else {
      // Beyond 64 bits, or not a number: out of range with 0, as for floats.
      parse = TruncFloatToInt(e, dest == dtUInt64, v);
    }
  }
  if (parse != csSuccess && !ignoreErrors) return parse;
  TConvertStatus range = csSuccess;
  if (IntegerFits(dest, v)) {
    WriteInteger(destPtr, dest, v);
  } else {
    range = csValueOutOfRange;
    // v is 0 here for unreadable text and clamped for wide values: "300" into dtUInt8 stores 255.
    if (ignoreErrors) WriteInteger(destPtr, dest, IntegerClamp(dest, v));
  }
  // Both steps can fail, as for "300.5" into dtUInt8; the larger status is reported.
  return MaxConvertStatus(parse, range);
}

TConvertStatus TextToFloatKind(std::string_view text, TDataTypeCode dest, void* destPtr, bool ignoreErrors) {
  long double e;
  if (!ParseFloatText(TrimBlanks(text), e)) {
    // Unreadable text stores a zero of the destination's width if errors are ignored. Kinds other
    // than dtSingle and dtExtended are written as 8-byte doubles.
    if (ignoreErrors) {
      if (dest == dtSingle) {
        const float z = 0;
        std::memcpy(destPtr, &z, 4);
      } else if (dest == dtExtended) {
        Extended80::FromLongDouble(0).CopyTo(destPtr);
      } else {
        const double z = 0;
        std::memcpy(destPtr, &z, 8);
      }
    }
    return csInvalidNumericValue;
  }
  if (dest == dtSingle) {
    // Infinity is caught here and becomes plus or minus 3.4e38 if errors are ignored; NaN fails
    // both comparisons and is stored.
    if (e < -3.4e38L || e > 3.4e38L) {
      if (ignoreErrors) {
        const float f = static_cast<float>(e < 0 ? -3.4e38L : 3.4e38L);
        std::memcpy(destPtr, &f, 4);
      }
      return csValueOutOfRange;
    }
    const float f = static_cast<float>(e);
    std::memcpy(destPtr, &f, 4);
  } else if (dest == dtExtended) {
    Extended80::FromLongDouble(e).CopyTo(destPtr);
  } else {
    const double d = static_cast<double>(e);
    std::memcpy(destPtr, &d, 8);
  }
  return csSuccess;
}

TConvertStatus TextToScaledBCD(std::string_view text, int64_t& dest, int32_t destLen, int32_t destScale,
                               bool ignoreErrors) {
  TBcd b;
  if (!ParseBcdText(text, b)) {
    if (!ignoreErrors) return csInvalidNumericValue;
    // The substitute zero takes the normal path, and the larger of the two statuses is returned.
    const TConvertStatus st = DecimalBCDToScaledBCD(DecimalZero(), dest, destLen, destScale, true);
    return MaxConvertStatus(st, csInvalidNumericValue);
  }
  return DecimalBCDToScaledBCD(b, dest, destLen, destScale, ignoreErrors);
}

TConvertStatus TextToDecimalBCD(std::string_view text, TBcd& dest, int32_t destLen, int32_t destScale,
                                bool ignoreErrors) {
  TBcd b;
  if (!ParseBcdText(text, b)) {
    if (!ignoreErrors) return csInvalidNumericValue;
    // Zero needs no digits, so it fits any length.
    const TConvertStatus st = FitDecimalBCD(dest, destLen, destScale, true, DecimalZero());
    return MaxConvertStatus(st, csInvalidNumericValue);
  }
  return FitDecimalBCD(dest, destLen, destScale, ignoreErrors, b);
}

TConvertStatus TextToBoolean(std::string_view text, int16_t& dest, bool ignoreErrors) {
  bool b;
  if (!ParseBooleanText(text, b)) {
    if (ignoreErrors) dest = 0;
    return csInvalidBooleanValue;
  }
  // True is stored as -1, all 16 bits set, so test for nonzero and not for 1.
  dest = b ? -1 : 0;
  return csSuccess;
}

}  // namespace kw
