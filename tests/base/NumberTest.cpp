/*
 * Checks rounding, powers of ten, scaled currency, the 80-bit floating-point image, conversions
 * between numbers and text, and comparison with a tolerance. Most tests are tables of input,
 * success flag and expected value, and the value is compared just where the conversion is expected
 * to succeed. Limits of the integer types appear throughout, because overflow must be reported and
 * not wrapped. Decimal separators come from a TFormatSettings passed in, with a dot expected where
 * none is given.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "base/KwErrors.h"
#include "base/KwNumber.h"

namespace kw {
namespace {

// Ties separate the rules: 2.5 goes to the even neighbour 2, away from zero to 3, and is cut to 2,
// while 3.5 gives 4, 4 and 3. Away from a tie the first two agree: -0.6 gives -1 in both and 0
// when cut.
TEST(NumberRounding, ThreeRules) {
  struct Case {
    long double value;
    int64_t bankers, halfAway, trunc;
  };
  const Case cases[] = {
      {2.5L, 2, 3, 2},    {3.5L, 4, 4, 3},    {-2.5L, -2, -3, -2}, {-3.5L, -4, -4, -3},
      {0.5L, 0, 1, 0},    {1.49L, 1, 1, 1},   {-0.6L, -1, -1, 0},  {7.0L, 7, 7, 7},
      {1e18L, 1000000000000000000, 1000000000000000000, 1000000000000000000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<double>(c.value));
    EXPECT_EQ(Round(c.value), c.bankers);
    EXPECT_EQ(RoundHalfAway(c.value), c.halfAway);
    EXPECT_EQ(Trunc(c.value), c.trunc);
  }
}

TEST(NumberRounding, OutOfInt64RangeRaises) {
  // 1e19 is above 2^63, about 9.22e18, so there is no int64_t to return.
  EXPECT_THROW(Round(1e19L), EOutOfRange);
  EXPECT_THROW(Trunc(-1e19L), EOutOfRange);
  EXPECT_THROW(RoundHalfAway(std::numeric_limits<long double>::quiet_NaN()), EOutOfRange);
  // The lower limit, -2^63, is itself a valid result and must not be refused.
  EXPECT_EQ(Trunc(-9223372036854775808.0L), INT64_MIN);
}

// The second argument is a power of ten: -2 rounds to hundredths and 2 to hundreds, so 1250
// becomes 1300.
TEST(NumberRounding, SimpleRoundToIsHalfAwayFromZero) {
  EXPECT_DOUBLE_EQ(SimpleRoundTo(1.235, -2), 1.24);
  EXPECT_DOUBLE_EQ(SimpleRoundTo(-1.235, -2), -1.24);
  EXPECT_DOUBLE_EQ(SimpleRoundTo(1250, 2), 1300);
  EXPECT_DOUBLE_EQ(SimpleRoundTo(2.5, 0), 3);
}

TEST(PowerOfTen, TableAndRepeatedProducts) {
  EXPECT_EQ(PowerOfTen(0), 1.0);
  EXPECT_EQ(PowerOfTen(18), 1e18);
  EXPECT_EQ(PowerOfTen(19), 1e18 * 1e1);
  EXPECT_EQ(PowerOfTen(36), 1e18 * 1e18);
  // Beyond the table, 37 is reached as 18 + 18 + 1. The comparison is exact, so the factors are
  // multiplied in that order here too.
  EXPECT_EQ(PowerOfTen(37), 1e18 * 1e18 * 10.0);
  for (uint32_t n = 0; n <= 18; ++n) EXPECT_EQ(PowerOfTen(n), std::pow(10.0, n)) << n;
}

TEST(Currency, ScaledValueAndRange) {
  EXPECT_EQ(Currency::FromInt(12).value, 120000);
  // 1.23456 scaled by 10000 is 12345.6, which rounds to 12346.
  EXPECT_EQ(Currency::FromDouble(1.23456L).value, 12346);
  EXPECT_EQ(Currency::FromDouble(0.00005L).value, 0);   // half to even
  // 0.00015 scales to 1.5, whose even neighbour is 2, whereas the 0.5 above goes down to 0.
  EXPECT_EQ(Currency::FromDouble(0.00015L).value, 2);
  EXPECT_DOUBLE_EQ(Currency{-15000}.ToDouble(), -1.5);
  // Scaled, this is 9223372036854780000, just above the int64_t maximum of 9223372036854775807.
  EXPECT_THROW(Currency::FromInt(922337203685478), EOutOfRange);
  EXPECT_THROW(Currency::FromDouble(1e15L), EOutOfRange);
}

TEST(Extended80, ImageRoundTrip) {
  // 1e4000 lies far outside the range of double, so a detour through double would lose it.
  const long double values[] = {0.0L, 1.0L, -2.5L, 1e4000L, 3.14159265358979323846L};
  for (long double v : values) {
    Extended80 e = Extended80::FromLongDouble(v);
    EXPECT_EQ(e.ToLongDouble(), v);
    // The image is exactly ten bytes, whatever padding the compiler adds to a long double.
    uint8_t buf[10];
    e.CopyTo(buf);
    EXPECT_EQ(Extended80::FromBytes(buf), e);
  }
  // 1.0: mantissa 0x8000000000000000, exponent 0x3FFF, little-endian.
  const Extended80 one = Extended80::FromLongDouble(1.0L);
  const uint8_t expected[10] = {0, 0, 0, 0, 0, 0, 0, 0x80, 0xFF, 0x3F};
  EXPECT_EQ(0, std::memcmp(one.bytes, expected, 10));
}

TEST(IntegerText, TryStrToIntForms) {
  struct Case {
    const char* text;
    bool ok;
    int64_t value;
  };
  // Leading blanks are accepted but trailing ones are not. Hex text may fill all 32 bits and is
  // taken as a bit pattern, so $FFFFFFFF is -1, while decimal 2147483648 is out of range.
  const Case cases[] = {
      {"12", true, 12},          {"-12", true, -12},   {"+7", true, 7},
      {"  42", true, 42},        {"42 ", false, 0},    {"", false, 0},
      {"-", false, 0},           {"1.5", false, 0},    {"$FF", true, 255},
      {"0x10", true, 16},        {"2147483647", true, 2147483647},
      {"2147483648", false, 0},  {"-2147483648", true, -2147483648LL},
      {"$FFFFFFFF", true, -1},   {"12a", false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    int32_t v = 0;
    EXPECT_EQ(TryStrToInt(c.text, v), c.ok);
    // On failure the output value is left unchecked; the table's 0 is just a filler.
    if (c.ok) {
      EXPECT_EQ(v, c.value);
    }
  }
  int64_t v64 = 0;
  EXPECT_TRUE(TryStrToInt64("-9223372036854775808", v64));
  EXPECT_EQ(v64, INT64_MIN);
  EXPECT_FALSE(TryStrToInt64("9223372036854775808", v64));
  uint64_t u64 = 0;
  EXPECT_TRUE(TryStrToUInt64("18446744073709551615", u64));
  EXPECT_EQ(u64, UINT64_MAX);
  EXPECT_FALSE(TryStrToUInt64("18446744073709551616", u64));
  EXPECT_FALSE(TryStrToUInt64("-1", u64));
}

TEST(IntegerText, RaisingFormsNameTheText) {
  try {
    StrToInt64("12x");
    FAIL();
  } catch (const EConvertError& e) {
    EXPECT_STREQ(e.what(), "\"12x\" is an invalid integer");
  }
  // The magnitude of INT64_MIN does not fit in int64_t, so the digits cannot come from simply
  // negating it.
  EXPECT_EQ(IntToStr(INT64_MIN), "-9223372036854775808");
  EXPECT_EQ(UIntToStr(UINT64_MAX), "18446744073709551615");
}

TEST(FloatText, GeneralFormatFifteenDigits) {
  TFormatSettings fs;
  // A comma shows that the separator comes from the settings; the calls further down without
  // settings use a dot.
  fs.DecimalSeparator = ',';
  struct Case {
    double value;
    const char* text;
  };
  // With 15 significant digits, plain notation ends at 1E15 on the large side and after 0.00001 on
  // the small side. Rounding to 15 digits also turns 0.30000000000000004 into 0,3.
  const Case cases[] = {
      {0.0, "0"},
      {1.0, "1"},
      {-2.5, "-2,5"},
      {0.1, "0,1"},
      {1.0 / 3.0, "0,333333333333333"},
      {123456789012345.0, "123456789012345"},
      {1e15, "1E15"},
      {1234567890123456.0, "1,23456789012346E15"},
      {0.00001, "0,00001"},
      {0.000001, "1E-6"},
      {-1.5e-10, "-1,5E-10"},
      {1e100, "1E100"},
      {100.0, "100"},
      {0.30000000000000004, "0,3"},
  };
  for (const Case& c : cases) EXPECT_EQ(FloatToStr(c.value, fs), c.text) << c.value;
  EXPECT_EQ(FloatToStr(std::numeric_limits<double>::infinity()), "INF");
  EXPECT_EQ(FloatToStr(-std::numeric_limits<double>::infinity()), "-INF");
  EXPECT_EQ(FloatToStr(std::numeric_limits<double>::quiet_NaN()), "NAN");
  // A long double gets more digits than the fifteen of a double.
  EXPECT_EQ(ExtendedToStr(1.0L / 3.0L), "0.333333333333333333");
}

TEST(FloatText, TryStrToFloatSyntax) {
  TFormatSettings comma;
  comma.DecimalSeparator = ',';
  struct Case {
    const char* text;
    bool ok;
    double value;
  };
  // Blanks are accepted on both sides, unlike for integers. A number too large fails, while one
  // too small, such as 1e-400, succeeds as 0.
  const Case cases[] = {
      {"1.5", true, 1.5},     {"  -1.5  ", true, -1.5}, {"1e3", true, 1000},
      {"1.5E-2", true, 0.015}, {"+.5", true, 0.5},       {"5.", true, 5},
      {"", false, 0},         {" ", false, 0},          {"1,5", false, 0},
      {"1e", false, 0},       {"e5", false, 0},         {"1.2.3", false, 0},
      {"1e400", false, 0},    {"1e-400", true, 0},      {"12abc", false, 0},
      {"0.1", true, 0.1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    double v = -99;
    EXPECT_EQ(TryStrToFloat(c.text, v), c.ok);
    if (c.ok) {
      EXPECT_EQ(v, c.value);
    }
  }
  double v = 0;
  EXPECT_TRUE(TryStrToFloat("1,25", v, comma));
  EXPECT_EQ(v, 1.25);
  // The separator in the settings replaces the dot and is not accepted alongside it.
  EXPECT_FALSE(TryStrToFloat("1.25", v, comma));
  long double x = 0;
  EXPECT_TRUE(TryStrToFloat("0.1", x));
  // 0.1L differs from 0.1 read as a double, so this shows that the text is converted at full long
  // double precision.
  EXPECT_EQ(x, 0.1L);
  EXPECT_THROW(StrToFloat("abc"), EConvertError);
}

TEST(FloatText, RoundTripOfDoubles) {
  // 15 digits do not always round-trip, but the text always reads back
  // within one part in 10^15.
  const double values[] = {3.14159, 2.0 / 3.0, 1e-7, 6.02214076e23, -0.1};
  for (double d : values) {
    double back = 0;
    ASSERT_TRUE(TryStrToFloat(FloatToStr(d), back));
    EXPECT_NEAR(back, d, std::fabs(d) * 1e-14);
  }
}

TEST(CurrencyText, ExactReadAndShortestWrite) {
  struct Case {
    const char* text;
    bool ok;
    int64_t scaled;
  };
  // Text is scaled by 10000 and rounded half to even from its exact digits: -2.00025 becomes
  // -20002.5 and then -20002, while 0.000051 becomes 0.51 and then 1. The largest value has 19
  // digits, more than a double can hold. The negative side reaches one unit further than the
  // positive.
  const Case cases[] = {
      {"1.5", true, 15000},
      {"-0.0001", true, -1},
      {"0.00005", true, 0},       // half to even
      {"0.00015", true, 2},
      {"0.000051", true, 1},
      {"-2.00025", true, -20002},
      {"1e2", true, 1000000},
      {"922337203685477.5807", true, INT64_MAX},
      {"-922337203685477.5808", true, INT64_MIN},
      {"922337203685477.5808", false, 0},
      {"abc", false, 0},
      {" 12 ", true, 120000},
      {"0.000009", true, 0},
      {"-0.00005", true, 0},
      {"1e-99999999", true, 0},
      {"1e99999999", false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    Currency v;
    EXPECT_EQ(TryStrToCurr(c.text, v), c.ok);
    if (c.ok) {
      EXPECT_EQ(v.value, c.scaled);
    }
  }
  EXPECT_EQ(CurrToStr(Currency{15000}), "1.5");
  EXPECT_EQ(CurrToStr(Currency{-1}), "-0.0001");
  // Zeros after the point are dropped, and the point with them, but those of the whole part stay:
  // 1000000 is 100.
  EXPECT_EQ(CurrToStr(Currency{1000000}), "100");
  EXPECT_EQ(CurrToStr(Currency{INT64_MIN}), "-922337203685477.5808");
}

TEST(BooleanText, NamesAndNumbers) {
  bool b = false;
  EXPECT_TRUE(TryStrToBool("TRUE", b));
  EXPECT_TRUE(b);
  EXPECT_TRUE(TryStrToBool("false", b));
  EXPECT_FALSE(b);
  // A nonzero number reads as true and 0 as false; names are matched without regard to case, and
  // "yes" is not among them.
  EXPECT_TRUE(TryStrToBool("-1", b));
  EXPECT_TRUE(b);
  EXPECT_TRUE(TryStrToBool("0", b));
  EXPECT_FALSE(b);
  EXPECT_FALSE(TryStrToBool("yes", b));
  EXPECT_EQ(BoolToStr(true), "True");
}

}  // namespace
}  // namespace kw

namespace kw {
namespace {

TEST(SameValue, ToleranceRules) {
  EXPECT_TRUE(SameValue(1.0, 1.05, 0.1));
  EXPECT_FALSE(SameValue(1.0, 1.2, 0.1));
  // In double arithmetic 0.1 + 0.2 misses 0.3 by a tiny amount, which the default tolerance
  // absorbs.
  EXPECT_TRUE(SameValue(0.1 + 0.2, 0.3));
  EXPECT_FALSE(SameValue(1.0, 1.0001));
  // The default tolerance grows with the values: a gap of 1e6 is just 1e-14 of 1e20, while 0.0001
  // next to 1.0 is too much.
  EXPECT_TRUE(SameValue(1e20, 1e20 + 1e6));
}

}  // namespace
}  // namespace kw
