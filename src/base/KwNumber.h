// Number facilities of the run-time layer: rounding rules, Currency,
// the 80-bit Extended value, powers of ten and number <-> text conversions
// under a TFormatSettings record.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "base/KwFormatSettings.h"

namespace kw {

// ---------------------------------------------------------------- rounding

// Banker's rounding: halves go to the even neighbour (2.5 -> 2, 3.5 -> 4).
// Values outside the int64 range (and NaN) raise EOutOfRange.
int64_t Round(long double value);
// Halves go away from zero (2.5 -> 3, -2.5 -> -3). Range as Round.
int64_t RoundHalfAway(long double value);
// Toward zero. Range as Round.
int64_t Trunc(long double value);

// The same rules on a float result (no range limit), used when a value is
// rounded to a number of decimals.
long double RoundToEven(long double value);
long double RoundAwayFromZero(long double value);

// Rounds to 10^digits with halves away from zero: SimpleRoundTo(1.235, -2)
// is 1.24, SimpleRoundTo(1250, 2) is 1300.
double SimpleRoundTo(double value, int digits = -2);

// |a - b| <= epsilon; an epsilon of 0 (or below) means a relative
// tolerance of 1E-12 of the smaller magnitude (at least 1E-12).
bool SameValue(double a, double b, double epsilon = 0);

// 10^n as a double: exact from a table up to 18, above that
// (10^18)^k * 10^r with n = 18k + r, 1 <= r <= 18.
double PowerOfTen(uint32_t n);

// ---------------------------------------------------------------- Currency

// Fixed-point currency: the value times 10^4 held in an int64.
struct Currency {
  int64_t value = 0;

  static constexpr int64_t kScale = 10000;
  static constexpr Currency FromScaled(int64_t scaled) { return Currency{scaled}; }
  static Currency FromInt(int64_t whole);  // EOutOfRange beyond the range
  // Banker's rounding at the fourth decimal; EOutOfRange beyond the range.
  static Currency FromDouble(long double v);
  long double ToExtended() const { return static_cast<long double>(value) / kScale; }
  double ToDouble() const { return static_cast<double>(ToExtended()); }

  friend constexpr bool operator==(Currency a, Currency b) { return a.value == b.value; }
  friend constexpr auto operator<=>(Currency a, Currency b) { return a.value <=> b.value; }
};

// Largest and smallest Currency values as floats (+-922337203685477.5807).
constexpr long double kMaxCurrency = 922337203685477.5807L;
constexpr long double kMinCurrency = -922337203685477.5808L;

// ---------------------------------------------------------------- Extended80

// The 10-byte image of an x87 80-bit extended value: 64-bit mantissa
// (explicit integer bit) then 16 bits of sign and exponent, little-endian.
struct Extended80 {
  uint8_t bytes[10] = {};

  static Extended80 FromLongDouble(long double v);
  long double ToLongDouble() const;
  static Extended80 FromBytes(const void* p) {
    Extended80 e;
    std::memcpy(e.bytes, p, sizeof e.bytes);
    return e;
  }
  void CopyTo(void* p) const { std::memcpy(p, bytes, sizeof bytes); }
  friend bool operator==(const Extended80& a, const Extended80& b) {
    return std::memcmp(a.bytes, b.bytes, sizeof a.bytes) == 0;
  }
};
static_assert(sizeof(Extended80) == 10);

// ---------------------------------------------------------------- text

std::string IntToStr(int64_t value);
std::string UIntToStr(uint64_t value);

// Decimal integer text with optional sign and surrounding blanks; "$" or
// "0x" prefixes read hexadecimal. False on bad text or overflow.
bool TryStrToInt(std::string_view text, int32_t& value);
bool TryStrToInt64(std::string_view text, int64_t& value);
bool TryStrToUInt64(std::string_view text, uint64_t& value);
// Raising forms: EConvertError "\"%s\" is an invalid integer".
int32_t StrToInt(std::string_view text);
int64_t StrToInt64(std::string_view text);
uint64_t StrToUInt64(std::string_view text);

// General format with `precision` significant digits: fixed notation
// unless the value needs more than `precision` integer digits or is below
// 1E-5, then "d.dddE[-]x". Decimal separator from the settings; NaN and
// infinities give "NAN", "INF", "-INF".
std::string FloatToStrGeneral(long double value, int precision, const TFormatSettings& fs);
// 15 significant digits (the platform's FloatToStr for doubles).
std::string FloatToStr(double value, const TFormatSettings& fs = DefaultFormatSettings());
// 18 significant digits for Extended values.
std::string ExtendedToStr(long double value, const TFormatSettings& fs = DefaultFormatSettings());

// Text to float: blanks around, optional sign, digits with the settings'
// decimal separator, optional exponent (E/e, optional sign). No thousand
// separators. False on bad text or overflow.
bool TryStrToFloat(std::string_view text, double& value,
                   const TFormatSettings& fs = DefaultFormatSettings());
bool TryStrToFloat(std::string_view text, long double& value,
                   const TFormatSettings& fs = DefaultFormatSettings());
// Raising form: EConvertError "\"%s\" is an invalid floating-point value".
double StrToFloat(std::string_view text, const TFormatSettings& fs = DefaultFormatSettings());

// Currency text: the shortest exact form ("1.5", "-0.0001", "100").
std::string CurrToStr(Currency value, const TFormatSettings& fs = DefaultFormatSettings());
// Same syntax as TryStrToFloat; read exactly, rounded half to even at the
// fourth decimal; False outside the Currency range.
bool TryStrToCurr(std::string_view text, Currency& value,
                  const TFormatSettings& fs = DefaultFormatSettings());
Currency StrToCurr(std::string_view text, const TFormatSettings& fs = DefaultFormatSettings());

// "True" / "False".
std::string BoolToStr(bool value);
// "True"/"False" in any case, or a number (non-zero is true).
bool TryStrToBool(std::string_view text, bool& value,
                  const TFormatSettings& fs = DefaultFormatSettings());

}  // namespace kw
