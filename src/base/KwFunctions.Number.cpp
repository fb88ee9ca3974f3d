/*
 * Inspects and re-scales packed decimal values, and converts currency and floating-point values to
 * and from other representations. The BCD functions treat digit 0 as the leftmost and find the
 * decimal point by subtracting the places from the precision. Precision is capped at kMaxBcdDigits
 * before digits are scanned. NormalizeBcdTo reads through DigitOrZero, so positions outside the
 * source count as zeros.
 */
#include "base/KwFunctions.Number.h"

#include <algorithm>
#include <cstring>

#include "base/KwErrors.h"
#include "base/KwFormat.h"

namespace kw {

namespace {
constexpr const char* kSBcdOverflow = "BCD overflow";
constexpr const char* kSExtendedBytes = "Extended value needs 10 bytes, %u given";

int DigitOrZero(const TBcd& b, int i) {
  return (i >= 0 && i < b.Precision && i < kMaxBcdDigits) ? BcdGetDigit(b, i) : 0;
}
}  // namespace

int BcdSignificantDigits(const TBcd& b) {
  const int precision = std::min<int>(b.Precision, kMaxBcdDigits);
  int first = -1;
  int last = -1;
  for (int i = 0; i < precision; ++i) {
    if (BcdGetDigit(b, i) != 0) {
      if (first < 0) first = i;
      last = i;
    }
  }
  return first < 0 ? 0 : last - first + 1;
}

int BcdFractionDigits(const TBcd& b) {
  const int precision = std::min<int>(b.Precision, kMaxBcdDigits);
  // Index of the first fraction digit. For 12.345 with precision 5 and 3 places it is 2; the scan
  // from the right stops at index 4 and returns 4 - 2 + 1 = 3.
  const int intDigits = precision - BcdPlaces(b);
  if (intDigits < 0) return 0;
  for (int i = precision - 1; i >= intDigits; --i) {
    if (BcdGetDigit(b, i) != 0) return i - intDigits + 1;
  }
  return 0;
}

bool BcdFractionIsZero(const TBcd& b) {
  const int precision = std::min<int>(b.Precision, kMaxBcdDigits);
  // With more places than digits the start would be negative; it is held at 0 and all digits count
  // as fraction.
  const int start = std::max(0, precision - BcdPlaces(b));
  for (int i = start; i < precision; ++i) {
    if (BcdGetDigit(b, i) != 0) return false;
  }
  return true;
}

bool BcdIsZero(const TBcd& b) {
  // Whole bytes are compared without regard to Precision, so a digit left behind past the last
  // used one makes the value non-zero.
  for (uint8_t byte : b.Fraction) {
    if (byte != 0) return false;
  }
  return true;
}

bool NormalizeBcdTo(const TBcd& source, TBcd& dest, int newPrecision, int newPlaces) {
  // Places beyond 6 bits would spill into the sign and special bits.
  if (newPrecision > kMaxBcdDigits || newPrecision < 0 || newPlaces < 0 ||
      newPlaces > kBcdPlacesMask) {
    return false;
  }
  // Work goes on in a copy, so digits that need no move are already in place and dest is written
  // only at the end.
  TBcd r = source;
  const int oldPrecision = source.Precision;
  const int oldPlaces = BcdPlaces(source);
  bool result = true;
  if (newPrecision != oldPrecision || newPlaces != oldPlaces) {
    if (newPlaces < oldPlaces) {
      for (int k = 0; k < oldPlaces - newPlaces; ++k) {
        if (DigitOrZero(source, oldPrecision - 1 - k) != 0) result = false;
      }
    }
    // The change in the number of integer digits. 12.345 (precision 5, places 3) taken to
    // precision 6 and 2 places gives 2 - 4 = -2: digits move two positions right into 0012.34, and
    // the dropped 5 makes the result false.
    const int shift = (oldPrecision - oldPlaces) - (newPrecision - newPlaces);
    if (shift < 0) {
      for (int e = newPrecision - 1; e >= 0; --e) BcdSetDigit(r, e, DigitOrZero(source, e + shift));
    } else if (shift > 0) {
      for (int k = 0; k < shift; ++k) {
        if (DigitOrZero(source, k) != 0) result = false;
      }
      for (int e = 0; e < newPrecision; ++e) BcdSetDigit(r, e, DigitOrZero(source, e + shift));
    }
  }
  // Clear everything past the last used digit.
  if (newPrecision % 2 != 0) r.Fraction[newPrecision / 2] &= 0xF0;
  // A byte holds two digits, the high half first. With precision 5, byte 2 keeps its high digit
  // and clearing starts at byte 3. BcdIsZero relies on this tail being zero.
  for (int i = (newPrecision + 1) / 2; i < 32; ++i) r.Fraction[i] = 0;
  r.Precision = static_cast<uint8_t>(newPrecision);
  r.SignSpecialPlaces =
      static_cast<uint8_t>((source.SignSpecialPlaces & kBcdSignBit) | newPlaces);
  dest = r;
  return result;
}

TBcd CurrencyToBcd(Currency c) {
  TBcd b;
  const bool ok = CurrToBCD(c, b, 32, 4);
  KW_ASSERT(ok, "KwFunctions");  // 19 digits always fit 32
  return b;
}

Currency BcdToCurrency(const TBcd& b) {
  Currency c;
  if (!BcdToCurr(b, c)) throw EBcdException(kSBcdOverflow);
  return c;
}

float KwBitConverter::Int32BitsToSingle(int32_t bits) noexcept {
  // Copying the bytes keeps the bit pattern, where a cast would convert the number: 0x3F800000
  // becomes 1.0f.
  float f;
  std::memcpy(&f, &bits, sizeof f);
  return f;
}

int32_t KwBitConverter::SingleToInt32Bits(float value) noexcept {
  int32_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  return bits;
}

TBytes KwBitConverter::GetBytes(long double value) {
  const Extended80 e = Extended80::FromLongDouble(value);
  return TBytes(e.bytes, e.bytes + sizeof e.bytes);
}

long double KwBitConverter::ToExtended(const TBytes& bytes) {
  // Must come before FromBytes, which gets a bare pointer without a length. Bytes after the tenth
  // are ignored.
  if (bytes.size() < 10) {
    throw EOutOfRange(Format(kSExtendedBytes, {static_cast<unsigned long>(bytes.size())}));
  }
  return Extended80::FromBytes(bytes.data()).ToLongDouble();
}

int64_t GreedyDivisorAtMost(int64_t a, int64_t b) {
  static constexpr int64_t kPrimes[] = {7, 5, 3, 2};
  int64_t result = 1;
  size_t index = 0;
  // Each pass either divides a or moves to the next prime, so the loop ends. For a = 12 and b = 10
  // it takes 3, then 2, and stops at 6 because 12 would exceed b. An a of 1 or less returns 1.
  while (a > 1 && index < 4) {
    const int64_t p = kPrimes[index];
    if (a % p == 0 && p * result < b) {
      a /= p;
      result *= p;
    } else if (p * result == b) {
      result = b;
      break;
    } else {
      ++index;
    }
  }
  return result;
}

}  // namespace kw
