// Arbitrary-precision signed integers in two's complement over 32-bit words,
// with modular arithmetic (Barrett reduction), primality, radix text and
// GF(2^m) polynomial arithmetic.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "crypto/KwRNG.Utils.h"

namespace kw {

class IJtRandom;

class TBigInteger {
 public:
  // The empty value: no words, counts as zero, prints as an empty text.
  TBigInteger();
  ~TBigInteger();
  TBigInteger(const TBigInteger& other);  // the same words and used length
  TBigInteger(TBigInteger&& other) noexcept;
  TBigInteger& operator=(const TBigInteger& other);
  TBigInteger& operator=(TBigInteger&& other) noexcept;

  static TBigInteger CreateFromInt64(int64_t value);
  static TBigInteger CreateFromUInt64(uint64_t value, bool isUnsigned);
  static TBigInteger CreateCopy(const TBigInteger& other) { return TBigInteger(other); }
  // Unsigned big-endian bytes.
  static TBigInteger CreateFromBytes(const std::vector<uint8_t>& bytes);
  static TBigInteger CreateFromByteRange(const std::vector<uint8_t>& bytes, int32_t offset, int32_t count);
  // Words most significant first; highestIndex + 1 of them are used.
  static TBigInteger CreateFromWords(const std::vector<uint32_t>& words, int32_t highestIndex);
  // A packed BCD record (precision, sign and places, digit nibbles): all
  // precision digits read as one integer.
  static TBigInteger CreateFromBCD(const uint8_t* bcd);
  static TBigInteger CreateFromString(const std::string& text, int radix);

  void Assign(const TBigInteger& source);
  void SetZero();

  // Arithmetic; operands stay unchanged.
  TBigInteger Add(const TBigInteger& other) const;
  TBigInteger Add(int64_t other) const;
  TBigInteger Subtract(const TBigInteger& other) const;
  TBigInteger Subtract(int64_t other) const;
  TBigInteger Negate() const;
  TBigInteger Abs() const;
  TBigInteger Multiply(const TBigInteger& other) const;
  TBigInteger Multiply(int64_t other) const;
  // Quotient truncated toward zero.
  TBigInteger Divide(const TBigInteger& divisor) const;
  // Engines of Divide on non-negative values.
  static void DivMod(const TBigInteger& dividend, const TBigInteger& divisor, TBigInteger& quotient,
                     TBigInteger& remainder);
  static void DivModShort(const TBigInteger& dividend, uint32_t divisor, TBigInteger& quotient,
                          TBigInteger& remainder);
  TBigInteger ShiftLeft(uint32_t bits) const;
  TBigInteger ShiftRight(uint32_t bits) const;  // floor of value / 2^bits
  void HalveInPlace();

  // Comparison and tests.
  bool Equals(const TBigInteger* other) const;
  bool NotEquals(const TBigInteger* other) const { return !Equals(other); }
  bool Greater(const TBigInteger& other) const { return Compare(other) > 0; }
  bool Less(const TBigInteger& other) const { return Compare(other) < 0; }
  bool GreaterOrEqual(const TBigInteger& other) const { return Compare(other) >= 0; }
  bool LessOrEqual(const TBigInteger& other) const { return Compare(other) <= 0; }
  TBigInteger Max(const TBigInteger& other) const { return Compare(other) >= 0 ? *this : other; }
  TBigInteger Min(const TBigInteger& other) const { return Compare(other) <= 0 ? *this : other; }
  int Compare(const TBigInteger& other) const;
  bool IsNegative() const;
  bool IsNotPositive() const;
  bool IsOdd() const;

  // Bits.
  int32_t BitCount() const;
  void SetBit(uint32_t n);
  int TestBit(uint32_t n) const;
  TBigInteger Or(const TBigInteger& other) const;
  TBigInteger And(const TBigInteger& other) const;
  TBigInteger Xor(const TBigInteger& other) const;
  void XorInPlace(const TBigInteger& other);

  // Conversions.
  std::vector<uint8_t> ToBytes(int32_t length) const;
  std::vector<uint8_t> ToMinimalBytes() const { return ToBytes(-1); }
  std::vector<uint8_t> ToBytesLE() const;
  std::vector<uint32_t> ToWords() const;
  int64_t AsInt64() const;
  uint32_t AsUInt32() const;
  static int32_t WriteBytesLE(const TBigInteger& value, std::vector<uint8_t>& buffer, int32_t offset);
  static std::vector<uint8_t> BytesLEToBE(const std::vector<uint8_t>& bytes, int32_t offset, int32_t count);
  static std::vector<uint8_t> BytesLEToBE(const std::vector<uint8_t>& bytes);

  // Modular arithmetic.
  TBigInteger Mod(const TBigInteger& m) const;
  TBigInteger ModInt64(int64_t m) const;
  TBigInteger ModInverse(const TBigInteger& m) const;
  TBigInteger GCD(const TBigInteger& other) const;
  TBigInteger ModPow(const TBigInteger& exponent, const TBigInteger& modulus) const;
  TBigInteger MulMod(const TBigInteger& other, const TBigInteger& m) const;
  void PrepareBarrett() const;
  void ClearBarrett() const;
  static TBigInteger BarrettReduce(const TBigInteger& x, const TBigInteger& m);
  bool BarrettPrepared() const;
  uint32_t BarrettPreparations() const { return barrettPreparations_; }

  // Random values and primes.
  void SetRandomBits(int32_t bits, IJtRandom* generator);
  bool IsProbablePrime(int32_t trials) const;
  bool CheckPrime(int32_t trials) const;
  static TBigInteger GeneratePrime(int32_t bits, int32_t trials, IJtRandom* generator);

  // Text.
  std::string ToString() const { return ToStringRadix(10); }
  std::string ToStringRadix(int radix) const;

  // GF(2^m) arithmetic over a polynomial p whose set bits are its terms.
  std::vector<int32_t> GetPolyExponents() const;
  static TBigInteger PolyMod(const TBigInteger& a, const TBigInteger& p);
  static TBigInteger PolyMulMod(const TBigInteger& a, const TBigInteger& b, const TBigInteger& p);
  static TBigInteger PolySquareMod(const TBigInteger& a, const TBigInteger& p);
  static TBigInteger PolyInverse(const TBigInteger& a, const TBigInteger& p);
  static TBigInteger PolyDivMod(const TBigInteger& a, const TBigInteger& b, const TBigInteger& p);
  static int HighBit(uint32_t word);

  int32_t UsedLength() const { return used_; }

  // Internal: the magnitude and sign of the value.
  using Magnitude = std::vector<uint32_t, SecureAllocator<uint32_t>>;
  Magnitude GetMagnitude() const;
  static TBigInteger FromMagnitude(Magnitude magnitude, bool negative);

 private:
  void Normalize();
  uint32_t SignWord() const { return IsNegative() ? 0xFFFFFFFFu : 0u; }
  uint32_t WordAt(size_t i) const;  // sign-extended
  static TBigInteger Bitwise(const TBigInteger& a, const TBigInteger& b, int op);

  Magnitude words_;
  int32_t used_ = 0;

  // Barrett cache and polynomial exponents, guarded by lock_.
  struct Cache;
  mutable std::unique_ptr<std::recursive_mutex> lock_;
  mutable std::unique_ptr<Cache> cache_;
  mutable std::atomic<bool> prepared_{false};
  mutable uint32_t barrettPreparations_ = 0;
  mutable bool polyPrepared_ = false;
  mutable std::vector<int32_t> polyExponents_;
};

// The generator of the big-integer unit (prime tests draw their bases
// from it).
IJtRandom* BigIntegerRandom();

}  // namespace kw
