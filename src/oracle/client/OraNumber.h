// Oracle NUMBER byte images: comparison and conversion to and from 64-bit
// integers, doubles, decimal text and the decimal BCD record.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "base/KwBcd.h"
#include "base/KwBytes.h"

namespace kw {

// A NUMBER image is 1 to 21 bytes: an exponent byte and up to 20 base-100
// mantissa bytes (a negative image with fewer than 20 ends with 102).
class TOCINumber {
 public:
  TOCINumber() = delete;

  static int Compare(const TBytes& a, const TBytes& b);
  static bool IsZero(const TBytes& image);

  static void FromInt(TBytes& image, int64_t value);
  // Raises "ORA-22053: overflow error" when the value does not fit.
  static int64_t ToInt(const TBytes& image);
  // Integers of 1, 2, 4 or 8 bytes, signed or not, given and returned as
  // their bits (sign-extended when signed); ToInt raises the overflow
  // error beyond the range of that size.
  static void FromInt(TBytes& image, uint64_t bits, int size, bool isSigned);
  static uint64_t ToInt(const TBytes& image, int size, bool isSigned);
  // The same of an image held elsewhere (length bytes at image).
  static uint64_t ToInt(const uint8_t* image, size_t length, int size, bool isSigned);
  // An integer below 10^18 in magnitude from its image of length bytes,
  // exactly; false for any other image (a fraction, a longer number, a
  // special value, bytes that are no NUMBER), which the general readers take.
  static bool ShortIntegerToInt(const uint8_t* image, size_t length, int64_t& value);

  // Stores the shortest decimal that reads back as the same double (at most
  // 17 digits). size: bytes of the source number (unused). Raises for NaN
  // and for magnitudes of 10^126 and above; magnitudes below 10^-130 give
  // zero.
  static void FromReal(TBytes& image, int size, double value);

  // The longest image: exponent, 20 mantissa bytes and a terminator.
  static constexpr size_t kMaxImageSize = 22;
  // FromReal and FromInt writing into out (room for kMaxImageSize bytes):
  // they return the image's length. Nothing is known written when they
  // raise.
  static size_t EncodeReal(uint8_t* out, double value);
  static size_t EncodeInt(uint8_t* out, int64_t value);
  static size_t EncodeInt(uint8_t* out, uint64_t bits, int size, bool isSigned);
  // The double nearest the image's exact value (correctly rounded, every
  // digit counted).
  static double ToReal(const TBytes& image);
  // size 4 gives the float nearest the exact value (rounded once).
  static double ToReal(const TBytes& image, int size);
  static double ToReal(const uint8_t* image, size_t length, int size);

  // Raises "'%s' is not a valid Oracle Number value" for malformed text and
  // for values beyond the NUMBER range.
  static void FromText(const std::string& text, TBytes& image);
  static void ToText(std::string& text, const TBytes& image, const std::string& format = "TM9");

  static void FromBCD(TBytes& image, const TBcd& bcd);
  // Raises "Cannot convert to Number to BCD" when the value needs more than
  // 64 digit places.
  static void ToBCD(TBcd& bcd, const uint8_t* image, uint8_t length);

 private:
  static size_t EncodeMagnitude(uint8_t* out, bool negative, uint64_t magnitude);
};

}  // namespace kw
