/*
 * Reads decimal text in one pass from left to right into digits and a power of ten, without
 * rounding. The number is built in a local, so out changes only when the whole text is accepted.
 * "-12.50" collects 1250 with two fraction digits and ends as negative, digits 125, exponent -1.
 */
#include "base/KwDecimalText.h"

namespace kw {

namespace {
bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }
}  // namespace

bool ParseDecimalText(std::string_view text, char decimalSeparator, bool allowExponent,
                      DecimalText& out) {
  constexpr int64_t kExponentLimit = 100000000;
  size_t i = 0;
  const size_t n = text.size();
  while (i < n && IsBlank(text[i])) ++i;
  DecimalText r;
  if (i < n && (text[i] == '+' || text[i] == '-')) {
    r.negative = text[i] == '-';
    ++i;
  }
  bool anyDigit = false;
  bool seenSeparator = false;
  int64_t fractionDigits = 0;
  for (; i < n; ++i) {
    char c = text[i];
    if (IsDigit(c)) {
      anyDigit = true;
      // Leading zeros are not stored but still count as fraction digits: 0.05 gives digits 5 and
      // exponent -2.
      if (!(r.digits.empty() && c == '0')) r.digits.push_back(c);
      if (seenSeparator) ++fractionDigits;
    } else if (c == decimalSeparator && !seenSeparator) {
      seenSeparator = true;
    } else {
      break;
    }
  }
  if (!anyDigit) return false;
  int64_t exponent = 0;
  if (i < n && (text[i] == 'E' || text[i] == 'e')) {
    if (!allowExponent) return false;
    ++i;
    bool expNegative = false;
    if (i < n && (text[i] == '+' || text[i] == '-')) {
      expNegative = text[i] == '-';
      ++i;
    }
    if (i >= n || !IsDigit(text[i])) return false;
    for (; i < n && IsDigit(text[i]); ++i) {
      exponent = exponent * 10 + (text[i] - '0');
      // Tested after each digit, so a long exponent is refused before it can overflow.
      if (exponent > kExponentLimit) return false;
    }
    if (expNegative) exponent = -exponent;
  }
  while (i < n && IsBlank(text[i])) ++i;
  if (i != n) return false;
  r.exponent = exponent - fractionDigits;
  // Trailing zeros of the digits move into the exponent.
  while (!r.digits.empty() && r.digits.back() == '0') {
    r.digits.pop_back();
    ++r.exponent;
  }
  // Gives zero a single exponent; 0.00 would otherwise keep a nonzero one.
  if (r.digits.empty()) r.exponent = 0;
  out = std::move(r);
  return true;
}

}  // namespace kw
