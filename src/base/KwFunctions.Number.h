// Numeric helpers shared by the converters, the Oracle type map and the
// NUMBER codec: inspection and re-scaling of decimal BCD values, currency
// <-> BCD, bit-level access to floats and a small divisor search.
#pragma once

#include <cstdint>

#include "base/KwBcd.h"
#include "base/KwBytes.h"
#include "base/KwNumber.h"  // PowerOfTen

namespace kw {

// Digits from the first to the last non-zero digit among the Precision
// digits, regardless of the point; 0 for zero (12300 -> 3, 0.0500 -> 1).
int BcdSignificantDigits(const TBcd& b);
// Fraction digits up to and including the last non-zero one (1.50 -> 1,
// 12.345 -> 3, 12.00 -> 0); 0 when Precision - places is negative.
int BcdFractionDigits(const TBcd& b);
// True when every fraction digit is zero.
bool BcdFractionIsZero(const TBcd& b);
// True when all 32 digit bytes are zero (the sign is ignored).
bool BcdIsZero(const TBcd& b);

// Re-expresses source with newPrecision digits and newPlaces places by
// moving digits, without rounding: dropped non-zero digits (leading or
// trailing) make the result false, the move happens all the same. Dest
// keeps source's sign; the special flag is cleared. newPrecision above 64,
// or places outside 0..63, give false with dest untouched. source and dest
// must be different records.
bool NormalizeBcdTo(const TBcd& source, TBcd& dest, int newPrecision, int newPlaces);

// Currency as a BCD of precision 32 with 4 places, and back (extra places
// rounded half away from zero; EBcdException "BCD overflow" outside the
// Currency range).
TBcd CurrencyToBcd(Currency c);
Currency BcdToCurrency(const TBcd& b);

class KwBitConverter {
 public:
  static float Int32BitsToSingle(int32_t bits) noexcept;
  static int32_t SingleToInt32Bits(float value) noexcept;
  // The 10-byte image of an 80-bit extended value: 64-bit mantissa, then
  // the 16-bit sign and exponent, little-endian.
  static TBytes GetBytes(long double value);
  // Reads such a value from the first 10 bytes; fewer bytes raise
  // EOutOfRange.
  static long double ToExtended(const TBytes& bytes);
};

// Multiplies primes 7, 5, 3, 2 (each as often as it divides a) into a
// result kept below b; a product equal to b ends the search with b.
int64_t GreedyDivisorAtMost(int64_t a, int64_t b);

}  // namespace kw
