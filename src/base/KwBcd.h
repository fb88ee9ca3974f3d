// Decimal BCD: the 34-byte TBcd record and its exact decimal operations
// (text, floats, integers, currency, comparison, re-scaling, arithmetic).
// No operation goes through a binary float except the float conversions.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "base/KwErrors.h"
#include "base/KwFormatSettings.h"
#include "base/KwNumber.h"

namespace kw {

// Precision: 1..64 digits. SignSpecialPlaces: bit 7 negative, bit 6 special
// value, bits 0-5 places (digits after the point). Fraction: 64 packed
// digits, two per byte, high nibble first, most significant digit first;
// the first Precision - places digits are the integer part; nibbles beyond
// Precision are zero.
struct TBcd {
  uint8_t Precision = 1;
  uint8_t SignSpecialPlaces = 0;
  uint8_t Fraction[32] = {};
};
static_assert(sizeof(TBcd) == 34);

inline constexpr int kMaxBcdDigits = 64;
inline constexpr uint8_t kBcdSignBit = 0x80;
inline constexpr uint8_t kBcdSpecialBit = 0x40;
inline constexpr uint8_t kBcdPlacesMask = 0x3F;

// Overflow (more than 64 integer digits, out of a target's range) and
// division by zero.
KW_DECLARE_EXCEPTION(EBcdException, Exception);

// Digit access; i from 0 (most significant) to 63.
int BcdGetDigit(const TBcd& b, int i);
void BcdSetDigit(TBcd& b, int i, int digit);
inline int BcdPlaces(const TBcd& b) { return b.SignSpecialPlaces & kBcdPlacesMask; }
inline bool BcdIsNegative(const TBcd& b) { return (b.SignSpecialPlaces & kBcdSignBit) != 0; }
// -1, 0 or 1 (negative zero counts as 0).
int BcdSign(const TBcd& b);

// Places of the value (digits after the point).
int BcdScale(const TBcd& b);
// Digits from the first non-zero integer digit (or the point) to the last
// place: 123.40 (precision 6, 2 places, "012340") gives 5; 0.05 gives 2.
int BcdPrecision(const TBcd& b);

// Text: optional sign, digits with the settings' decimal separator,
// optional exponent, blanks around. The value keeps the written fraction
// digits (1.50 has 2 places); precision is integer digits (without leading
// zeros) plus places, at least 1. More than 64 digits: the fraction is
// rounded half away from zero to fit; more than 64 integer digits fail.
bool TryStrToBcd(std::string_view text, TBcd& value,
                 const TFormatSettings& fs = DefaultFormatSettings());
// Raising form: EConvertError "\"%s\" is not a valid BCD value".
TBcd StrToBcd(std::string_view text, const TFormatSettings& fs = DefaultFormatSettings());
// Plain decimal text: "-" for negative values, "0" before the point when
// there is no integer digit, trailing zeros of the fraction left out.
std::string BcdToStr(const TBcd& b, const TFormatSettings& fs = DefaultFormatSettings());

// Floats: BcdToDouble/BcdToExtended are correctly rounded; DoubleToBcd
// takes the 15-digit general text of the value, ExtendedToBcd 18 digits.
// NaN and infinities raise EBcdException.
double BcdToDouble(const TBcd& b);
long double BcdToExtended(const TBcd& b);
TBcd DoubleToBcd(double value);
TBcd ExtendedToBcd(long double value);

// Integers: the fraction is dropped (toward zero); EBcdException when the
// integer part does not fit.
TBcd IntegerToBcd(int64_t value);
TBcd UInt64ToBcd(uint64_t value);
int64_t BcdToInt64(const TBcd& b);
uint64_t BcdToUInt64(const TBcd& b);
int32_t BcdToInteger(const TBcd& b);

// Currency: precision 32 with 4 places by default. BcdToCurr rounds extra
// places half away from zero and fails outside the Currency range.
bool CurrToBCD(Currency value, TBcd& b, int precision = 32, int places = 4);
bool BcdToCurr(const TBcd& b, Currency& value);

// Numeric comparison: -1, 0 or 1 (trailing zeros and precision ignored).
int BcdCompare(const TBcd& a, const TBcd& b);

// Re-expresses `source` with `precision` digits of which `places` after the
// point, rounding dropped places half away from zero. False (dest
// untouched) when the integer part needs more than precision - places
// digits or the arguments are outside 1..64 / 0..min(63, precision).
bool NormalizeBcd(const TBcd& source, TBcd& dest, int precision, int places);

// Exact arithmetic. A result of more than 64 digits keeps its integer
// digits and is rounded half away from zero in the fraction; more than 64
// integer digits raise EBcdException "BCD overflow".
void BcdAdd(const TBcd& a, const TBcd& b, TBcd& result);
void BcdSubtract(const TBcd& a, const TBcd& b, TBcd& result);
void BcdMultiply(const TBcd& a, const TBcd& b, TBcd& result);
// Quotient rounded half away from zero to `places` fraction digits
// (at most 63, limited further so the value fits 64 digits); by default as
// many as fit. Division by zero raises EBcdException.
void BcdDivide(const TBcd& a, const TBcd& b, TBcd& result, int places = -1);
TBcd BcdNegate(const TBcd& b);
// The nearest whole value, halves to the even neighbour (no places).
TBcd BcdRoundToInteger(const TBcd& b);

}  // namespace kw
