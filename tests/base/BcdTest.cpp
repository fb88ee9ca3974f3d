#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <string>

#include "base/KwBcd.h"

namespace kw {
namespace {

std::string Digits(const TBcd& b) {
  std::string s;
  for (int i = 0; i < b.Precision; ++i) s.push_back(static_cast<char>('0' + BcdGetDigit(b, i)));
  return s;
}

bool TailIsClear(const TBcd& b) {
  for (int i = b.Precision; i < kMaxBcdDigits; ++i) {
    if (BcdGetDigit(b, i) != 0) return false;
  }
  return true;
}

TEST(BcdText, ParseKeepsWrittenPlacesAndLayout) {
  struct Case {
    const char* text;
    int precision, places;
    bool negative;
    const char* digits;
    const char* back;  // BcdToStr
  };
  const Case cases[] = {
      {"0", 1, 0, false, "0", "0"},
      {"-0", 1, 0, false, "0", "0"},
      {"123", 3, 0, false, "123", "123"},
      {"-1.50", 3, 2, true, "150", "-1.5"},
      {"0.05", 2, 2, false, "05", "0.05"},
      {"00012.340", 5, 3, false, "12340", "12.34"},
      {" +7.25 ", 3, 2, false, "725", "7.25"},
      {"1.5E3", 4, 0, false, "1500", "1500"},
      {"1.5e-3", 4, 4, false, "0015", "0.0015"},
      {".5", 1, 1, false, "5", "0.5"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    TBcd b;
    ASSERT_TRUE(TryStrToBcd(c.text, b));
    EXPECT_EQ(b.Precision, c.precision);
    EXPECT_EQ(BcdPlaces(b), c.places);
    EXPECT_EQ(BcdIsNegative(b), c.negative);
    EXPECT_EQ(Digits(b), c.digits);
    EXPECT_TRUE(TailIsClear(b));
    EXPECT_EQ(BcdToStr(b), c.back);
  }
}

TEST(BcdText, RejectsBadTextAndOverflow) {
  const char* bad[] = {"", " ", "abc", "1.2.3", "1e", "--1", "1,5", "12x"};
  TBcd b;
  for (const char* t : bad) EXPECT_FALSE(TryStrToBcd(t, b)) << t;
  EXPECT_TRUE(TryStrToBcd(std::string(64, '9'), b));
  EXPECT_EQ(b.Precision, 64);
  EXPECT_FALSE(TryStrToBcd(std::string(65, '9'), b));
  EXPECT_THROW(StrToBcd("abc"), EConvertError);
}

TEST(BcdText, DecimalSeparatorFromSettings) {
  TFormatSettings fs;
  fs.DecimalSeparator = ',';
  TBcd b;
  ASSERT_TRUE(TryStrToBcd("-3,125", b, fs));
  EXPECT_EQ(BcdToStr(b, fs), "-3,125");
  EXPECT_EQ(BcdToStr(b), "-3.125");
  EXPECT_FALSE(TryStrToBcd("3.125", b, fs));
}

TEST(BcdText, LongFractionRoundsToFitSixtyFourDigits) {
  // 3 integer digits + 70 fraction digits: 61 places kept, rounded half away.
  const std::string text = "123." + std::string(60, '4') + "5" + std::string(9, '0');
  TBcd b;
  ASSERT_TRUE(TryStrToBcd(text, b));
  EXPECT_EQ(b.Precision, 64);
  EXPECT_EQ(BcdPlaces(b), 61);
  EXPECT_EQ(BcdToStr(b), "123." + std::string(60, '4') + "5");
  ASSERT_TRUE(TryStrToBcd("-0." + std::string(63, '0') + "5", b));
  EXPECT_EQ(BcdToStr(b), "-0." + std::string(62, '0') + "1");
}

TEST(BcdText, RoundTripTable) {
  const char* values[] = {"1", "-1", "0.0001", "123456789012345678901234567890.123456789",
                          "-99999999999999999999999999999999999999999999999999999999999999.99",
                          "0.000000000000000000000000000000000000000000000000000000000000001"};
  for (const char* v : values) {
    TBcd b;
    ASSERT_TRUE(TryStrToBcd(v, b)) << v;
    EXPECT_EQ(BcdToStr(b), v);
    TBcd again;
    ASSERT_TRUE(TryStrToBcd(BcdToStr(b), again));
    EXPECT_EQ(BcdCompare(b, again), 0);
  }
}

TEST(BcdScale, PrecisionAndScale) {
  EXPECT_EQ(BcdScale(StrToBcd("123.40")), 2);
  EXPECT_EQ(BcdPrecision(StrToBcd("123.40")), 5);
  EXPECT_EQ(BcdPrecision(StrToBcd("0.05")), 2);
  TBcd padded;
  ASSERT_TRUE(NormalizeBcd(StrToBcd("1.5"), padded, 10, 1));
  EXPECT_EQ(padded.Precision, 10);
  EXPECT_EQ(BcdPrecision(padded), 2);  // leading zeros do not count
}

TEST(BcdNormalize, RoundsHalfAwayAndChecksIntegerRoom) {
  struct Case {
    const char* source;
    int precision, places;
    bool ok;
    const char* digits;
    const char* text;
  };
  const Case cases[] = {
      {"1.25", 2, 1, true, "13", "1.3"},
      {"-1.25", 2, 1, true, "13", "-1.3"},
      {"1.24", 2, 1, true, "12", "1.2"},
      {"1.25", 5, 4, true, "12500", "1.25"},
      {"1.25", 6, 2, true, "000125", "1.25"},
      {"9.99", 2, 1, false, "", ""},  // 10.0 needs two integer digits
      {"9.99", 3, 1, true, "100", "10"},
      {"123", 2, 0, false, "", ""},
      {"0.004", 3, 2, true, "000", "0"},
      {"1", 65, 0, false, "", ""},
      {"1", 4, 5, false, "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.source) + " " + std::to_string(c.precision) + "," +
                 std::to_string(c.places));
    const TBcd src = StrToBcd(c.source);
    TBcd dest = StrToBcd("777");
    const TBcd before = dest;
    ASSERT_EQ(NormalizeBcd(src, dest, c.precision, c.places), c.ok);
    if (!c.ok) {
      EXPECT_EQ(0, std::memcmp(&dest, &before, sizeof dest));
      continue;
    }
    EXPECT_EQ(dest.Precision, c.precision);
    EXPECT_EQ(BcdPlaces(dest), c.places);
    EXPECT_EQ(Digits(dest), c.digits);
    EXPECT_TRUE(TailIsClear(dest));
    EXPECT_EQ(BcdToStr(dest), c.text);
  }
  // A negative value rounding to zero loses its sign.
  TBcd z;
  ASSERT_TRUE(NormalizeBcd(StrToBcd("-0.004"), z, 3, 2));
  EXPECT_FALSE(BcdIsNegative(z));
}

TEST(BcdCompare, NumericOrder) {
  struct Case {
    const char *a, *b;
    int expected;
  };
  const Case cases[] = {
      {"1.50", "1.5", 0},   {"-0", "0", 0},       {"2", "10", -1},  {"-2", "-10", 1},
      {"0.001", "0", 1},    {"-0.001", "0", -1},  {"12.3", "12.29", 1},
      {"99999999999999999999999999999999", "100000000000000000000000000000000", -1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(BcdCompare(StrToBcd(c.a), StrToBcd(c.b)), c.expected) << c.a << " vs " << c.b;
    EXPECT_EQ(BcdCompare(StrToBcd(c.b), StrToBcd(c.a)), -c.expected) << c.b << " vs " << c.a;
  }
  TBcd wide;
  ASSERT_TRUE(NormalizeBcd(StrToBcd("1.5"), wide, 20, 10));
  EXPECT_EQ(BcdCompare(wide, StrToBcd("1.5")), 0);
}

TEST(BcdArithmetic, MatchesPythonDecimal) {
  // a, b, a+b, a-b, a*b, a/b (as many places as fit, half away), a/b to 4
  // places; from Python's decimal module with ROUND_HALF_UP.
  struct Case {
    const char *a, *b, *sum, *diff, *product, *quotient, *quotient4;
  };
  const Case cases[] = {
#include "BcdArithmeticTable.inc"
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.a) + " op " + c.b);
    const TBcd a = StrToBcd(c.a);
    const TBcd b = StrToBcd(c.b);
    TBcd r;
    BcdAdd(a, b, r);
    EXPECT_EQ(BcdToStr(r), c.sum);
    BcdSubtract(a, b, r);
    EXPECT_EQ(BcdToStr(r), c.diff);
    BcdMultiply(a, b, r);
    EXPECT_EQ(BcdToStr(r), c.product);
    if (*c.quotient == '\0') {
      EXPECT_THROW(BcdDivide(a, b, r), EBcdException);
      continue;
    }
    BcdDivide(a, b, r);
    EXPECT_EQ(BcdToStr(r), c.quotient);
    EXPECT_LE(r.Precision, 64);
    BcdDivide(a, b, r, 4);
    EXPECT_EQ(BcdToStr(r), c.quotient4);
  }
}

TEST(BcdArithmetic, OverflowRaises) {
  const TBcd big = StrToBcd(std::string(64, '9'));
  TBcd r;
  EXPECT_THROW(BcdAdd(big, StrToBcd("1"), r), EBcdException);
  EXPECT_THROW(BcdMultiply(big, StrToBcd("10"), r), EBcdException);
  EXPECT_THROW(BcdDivide(big, StrToBcd("0.1"), r), EBcdException);
  BcdSubtract(big, big, r);
  EXPECT_EQ(BcdToStr(r), "0");
  EXPECT_EQ(BcdToStr(BcdNegate(StrToBcd("2.5"))), "-2.5");
}

TEST(BcdConversions, IntegersFloatsAndCurrency) {
  EXPECT_EQ(BcdToStr(IntegerToBcd(INT64_MIN)), "-9223372036854775808");
  EXPECT_EQ(BcdToStr(UInt64ToBcd(UINT64_MAX)), "18446744073709551615");
  EXPECT_EQ(BcdToInt64(StrToBcd("-12.99")), -12);
  EXPECT_EQ(BcdToInt64(StrToBcd("-9223372036854775808.5")), INT64_MIN);
  EXPECT_THROW(BcdToInt64(StrToBcd("9223372036854775808")), EBcdException);
  EXPECT_THROW(BcdToUInt64(StrToBcd("-1")), EBcdException);
  EXPECT_THROW(BcdToInteger(StrToBcd("2147483648")), EBcdException);

  EXPECT_EQ(BcdToDouble(StrToBcd("0.1")), 0.1);
  EXPECT_EQ(BcdToDouble(StrToBcd("-1234.5678")), -1234.5678);
  EXPECT_EQ(BcdToExtended(StrToBcd("0.1")), 0.1L);
  EXPECT_EQ(BcdToStr(DoubleToBcd(0.1)), "0.1");
  EXPECT_EQ(BcdToStr(DoubleToBcd(1e20)), "100000000000000000000");
  EXPECT_EQ(BcdToStr(DoubleToBcd(-1.5e-10)), "-0.00000000015");
  EXPECT_EQ(BcdToStr(ExtendedToBcd(1.0L / 3.0L)), "0.333333333333333333");
  EXPECT_THROW(DoubleToBcd(std::numeric_limits<double>::infinity()), EBcdException);
  EXPECT_THROW(DoubleToBcd(1e300), EBcdException);  // 301 integer digits
  EXPECT_EQ(BcdToStr(DoubleToBcd(1e-300)), "0");     // below the 63rd place

  TBcd c;
  ASSERT_TRUE(CurrToBCD(Currency{-123456789}, c));
  EXPECT_EQ(c.Precision, 32);
  EXPECT_EQ(BcdPlaces(c), 4);
  EXPECT_EQ(BcdToStr(c), "-12345.6789");
  Currency back;
  ASSERT_TRUE(BcdToCurr(c, back));
  EXPECT_EQ(back.value, -123456789);
  ASSERT_TRUE(BcdToCurr(StrToBcd("1.00005"), back));
  EXPECT_EQ(back.value, 10001);  // half away from zero
  ASSERT_TRUE(BcdToCurr(StrToBcd("-1.00005"), back));
  EXPECT_EQ(back.value, -10001);
  ASSERT_TRUE(BcdToCurr(StrToBcd("-922337203685477.5808"), back));
  EXPECT_EQ(back.value, INT64_MIN);
  EXPECT_FALSE(BcdToCurr(StrToBcd("922337203685477.5808"), back));
  ASSERT_TRUE(CurrToBCD(Currency{INT64_MAX}, c));
  EXPECT_EQ(BcdToStr(c), "922337203685477.5807");
  EXPECT_FALSE(CurrToBCD(Currency{INT64_MAX}, c, 10, 4));
}

}  // namespace
}  // namespace kw
