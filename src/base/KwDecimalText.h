// Scanner of decimal number text shared by the float, currency and BCD
// readers: the value is read exactly as digits times a power of ten.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace kw {

struct DecimalText {
  bool negative = false;
  // Significant digits as characters '0'..'9', leading zeros removed
  // (empty for zero).
  std::string digits;
  // value = digits * 10^exponent
  int64_t exponent = 0;
};

// Reads: blanks, optional sign, digits with at most one `decimalSeparator`
// (at least one digit in all), optional exponent "E"/"e" with an optional
// sign and at least one digit when allowExponent, blanks. Anything else
// fails. Exponents are limited to +-100000000.
bool ParseDecimalText(std::string_view text, char decimalSeparator, bool allowExponent,
                      DecimalText& out);

}  // namespace kw
