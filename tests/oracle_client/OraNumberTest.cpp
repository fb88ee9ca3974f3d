#include <gtest/gtest.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "base/KwErrors.h"
#include "oracle/client/OraNumber.h"

namespace kw {
namespace {

TBytes Hex(const std::string& hex) {
  TBytes out;
  for (size_t i = 0; i + 1 < hex.size() + 1;) {
    while (i < hex.size() && hex[i] == ' ') ++i;
    if (i >= hex.size()) break;
    out.push_back(static_cast<uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    i += 2;
  }
  return out;
}

std::string ToHex(const TBytes& b) {
  std::string s;
  char buf[4];
  for (size_t i = 0; i < b.size(); ++i) {
    std::snprintf(buf, sizeof buf, i ? " %02X" : "%02X", b[i]);
    s += buf;
  }
  return s;
}

std::string Text(const TBytes& image) {
  std::string t;
  TOCINumber::ToText(t, image);
  return t;
}

TBytes FromText(const std::string& text) {
  TBytes image;
  TOCINumber::FromText(text, image);
  return image;
}

// Values and their images, from Oracle's documented NUMBER encoding.
struct TextCase {
  const char* text;  // canonical TM9 text
  const char* image;
};
const TextCase kTextCases[] = {
    {"0", "80"},
    {"1", "C1 02"},
    {"-1", "3E 64 66"},
    {".1", "C0 0B"},
    {"-.1", "3F 5B 66"},
    {".5", "C0 33"},
    {"-.5", "3F 33 66"},
    {"100", "C2 02"},
    {"123.45", "C2 02 18 2E"},
    {"-123.45", "3D 64 4E 38 66"},
    {".01", "C0 02"},
    {".005", "BF 33"},
    {"1000000000000000000", "CA 02"},
    // 38 digits.
    {"12345678901234567890123456789012345678",
     "D3 0D 23 39 4F 5B 0D 23 39 4F 5B 0D 23 39 4F 5B 0D 23 39 4F"},
    // 40 digits: 20 mantissa bytes, 21 bytes in all.
    {"1234567890123456789012345678901234567890",
     "D4 0D 23 39 4F 5B 0D 23 39 4F 5B 0D 23 39 4F 5B 0D 23 39 4F 5B"},
    // Negative with 20 mantissa bytes: no terminator.
    {"-1234567890123456789012345678901234567890",
     "2B 59 43 2D 17 0B 59 43 2D 17 0B 59 43 2D 17 0B 59 43 2D 17 0B"},
    // Negative with 19 mantissa bytes keeps its terminator.
    {"-12345678901234567890123456789012345678",
     "2C 59 43 2D 17 0B 59 43 2D 17 0B 59 43 2D 17 0B 59 43 2D 17 66"},
    // int64 limits.
    {"9223372036854775807", "CA 0A 17 22 49 04 45 37 4E 3B 08"},
    {"-9223372036854775808", "35 5C 4F 44 1D 62 21 2F 18 2B 5D 66"},
};

TEST(OraNumber, TextImageTable) {
  for (const TextCase& c : kTextCases) {
    if (!c.text) continue;
    SCOPED_TRACE(c.text);
    const TBytes image = FromText(c.text);
    EXPECT_EQ(ToHex(image), c.image);
    EXPECT_EQ(Text(Hex(c.image)), c.text);
  }
}

TEST(OraNumber, RangeBoundaries) {
  const std::string big = "1" + std::string(125, '0');
  EXPECT_EQ(ToHex(FromText(big)), "FF 0B");
  EXPECT_EQ(Text(Hex("FF 0B")), big);
  EXPECT_EQ(ToHex(FromText("-" + big)), "00 5B 66");
  const std::string tiny = "." + std::string(129, '0') + "1";
  EXPECT_EQ(ToHex(FromText(tiny)), "80 02");
  EXPECT_EQ(Text(Hex("80 02")), tiny);
  // 10^126 has no image; below 10^-130 underflows to zero as on the server.
  EXPECT_THROW(FromText("1" + std::string(126, '0')), Exception);
  EXPECT_EQ(ToHex(FromText("." + std::string(130, '0') + "1")), "80");
}

TEST(OraNumber, FromTextAcceptsBlanksSignsAndZeros) {
  EXPECT_EQ(FromText("  -00123.4500  "), FromText("-123.45"));
  EXPECT_EQ(FromText("+7"), FromText("7"));
  for (const char* zero : {"0", "-0", "0.000", " 000 ", ".0"}) EXPECT_EQ(ToHex(FromText(zero)), "80");
  // 39 significant digits that start on a units half still fit.
  EXPECT_EQ(FromText("123456789012345678901234567890123456789").size(), 21u);
}

TEST(OraNumber, FromTextRejectsMalformedText) {
  for (const char* bad : {"1e5", "1 5", "0 0", "0x", "abc", "", "   ", "-", "+", ".", "--1",
                          "1.2.3", "1-", "12a", "0 junk", "1,5",
                          // 41 significant digits need 21 mantissa bytes.
                          "12345678901234567890123456789012345678901"}) {
    SCOPED_TRACE(bad);
    try {
      FromText(bad);
      FAIL() << "accepted";
    } catch (const Exception& e) {
      EXPECT_EQ(e.Message(), "'" + std::string(bad) + "' is not a valid Oracle Number value");
    }
  }
}

TEST(OraNumber, IntConversions) {
  struct Case {
    int64_t value;
    const char* image;
  };
  const Case cases[] = {{0, "80"},
                        {1, "C1 02"},
                        {-1, "3E 64 66"},
                        {100, "C2 02"},
                        {-100, "3D 64 66"},
                        {1000000000000000000LL, "CA 02"},
                        {std::numeric_limits<int64_t>::max(), "CA 0A 17 22 49 04 45 37 4E 3B 08"},
                        {std::numeric_limits<int64_t>::min(),
                         "35 5C 4F 44 1D 62 21 2F 18 2B 5D 66"}};
  for (const Case& c : cases) {
    TBytes image;
    TOCINumber::FromInt(image, c.value);
    EXPECT_EQ(ToHex(image), c.image);
    EXPECT_EQ(TOCINumber::ToInt(Hex(c.image)), c.value);
  }
  // Fractions truncate towards zero.
  EXPECT_EQ(TOCINumber::ToInt(FromText("123.99")), 123);
  EXPECT_EQ(TOCINumber::ToInt(FromText("-123.99")), -123);
  EXPECT_EQ(TOCINumber::ToInt(FromText(".5")), 0);
}

TEST(OraNumber, EncodedIntegersMatchTheirDecimalText) {
  // Every integer of up to two base-100 digits (both signs, trailing zero
  // digits), and the values around the ends of that form and of 64 bits,
  // as the image of their decimal text.
  std::vector<int64_t> values;
  for (int64_t v = -10001; v <= 10001; ++v) values.push_back(v);
  for (int64_t v : {int64_t(99999), int64_t(100000), int64_t(1000000), int64_t(2147483647), int64_t(-2147483648),
                    std::numeric_limits<int64_t>::max(), std::numeric_limits<int64_t>::min()})
    values.push_back(v);
  for (int64_t v : values) {
    uint8_t out[TOCINumber::kMaxImageSize];
    const size_t n = TOCINumber::EncodeInt(out, v);
    ASSERT_EQ(TBytes(out, out + n), FromText(std::to_string(v))) << v;
  }
}

TEST(OraNumber, ToIntRejectsOverflow) {
  for (const char* text : {"9223372036854775808", "-9223372036854775809", "10000000000000000000"}) {
    SCOPED_TRACE(text);
    EXPECT_THROW(TOCINumber::ToInt(FromText(text)), Exception);
  }
  EXPECT_THROW(TOCINumber::ToInt(FromText("1" + std::string(125, '0'))), Exception);
  EXPECT_THROW(TOCINumber::ToInt(Hex("FF 65")), Exception);
  EXPECT_THROW(TOCINumber::ToInt(Hex("00")), Exception);
  EXPECT_EQ(TOCINumber::ToInt(FromText("9223372036854775807.9")),
            std::numeric_limits<int64_t>::max());
}

TEST(OraNumber, RealConversions) {
  TBytes image;
  TOCINumber::FromReal(image, 8, 0.01);
  EXPECT_EQ(ToHex(image), "C0 02");
  TOCINumber::FromReal(image, 8, 123.45);
  EXPECT_EQ(image, FromText("123.45"));
  TOCINumber::FromReal(image, 8, -0.0);
  EXPECT_EQ(ToHex(image), "80");
  TOCINumber::FromReal(image, 8, INFINITY);
  EXPECT_EQ(ToHex(image), "FF 65");
  TOCINumber::FromReal(image, 8, -INFINITY);
  EXPECT_EQ(ToHex(image), "00");
  EXPECT_EQ(TOCINumber::ToReal(Hex("00")), -INFINITY);
  EXPECT_EQ(TOCINumber::ToReal(Hex("FF 65")), INFINITY);
  EXPECT_EQ(TOCINumber::ToReal(Hex("80")), 0.0);
  TOCINumber::FromReal(image, 8, 0.1);
  EXPECT_EQ(ToHex(image), "C0 0B");
  TOCINumber::FromReal(image, 8, 1e125);
  EXPECT_EQ(ToHex(image), "FF 0B");
  EXPECT_THROW(TOCINumber::FromReal(image, 8, 1e126), Exception);
  EXPECT_THROW(TOCINumber::FromReal(image, 8, std::nan("")), Exception);
  TOCINumber::FromReal(image, 8, 1e-131);
  EXPECT_EQ(ToHex(image), "80");
  TOCINumber::FromReal(image, 8, 1e-130);
  EXPECT_EQ(ToHex(image), "80 02");
  TOCINumber::FromReal(image, 8, 5e-324);
  EXPECT_EQ(ToHex(image), "80");
  EXPECT_DOUBLE_EQ(TOCINumber::ToReal(FromText("-123.45")), -123.45);
  EXPECT_DOUBLE_EQ(TOCINumber::ToReal(FromText("1" + std::string(125, '0'))), 1e125);
}

TEST(OraNumber, Compare) {
  EXPECT_EQ(TOCINumber::Compare(Hex("80"), Hex("00")), 0);
  EXPECT_EQ(TOCINumber::Compare(Hex("00"), Hex("3E 64 66")), -1);
  EXPECT_TRUE(TOCINumber::IsZero(Hex("80")));
  EXPECT_TRUE(TOCINumber::IsZero(Hex("00")));
  EXPECT_FALSE(TOCINumber::IsZero(Hex("80 02")));
  const char* ordered[] = {"-1000", "-123.45", "-123.4", "-1", "-.5", "0",
                           ".005",  ".5",      "1",      "1.5", "100", "123.45"};
  const size_t n = sizeof ordered / sizeof ordered[0];
  for (size_t i = 0; i < n; ++i)
    for (size_t j = 0; j < n; ++j) {
      const int want = i < j ? -1 : (i > j ? 1 : 0);
      EXPECT_EQ(TOCINumber::Compare(FromText(ordered[i]), FromText(ordered[j])), want)
          << ordered[i] << " vs " << ordered[j];
    }
}

TEST(OraNumber, BcdConversions) {
  TBcd bcd;
  const TBytes image = FromText("-123.45");
  TOCINumber::ToBCD(bcd, image.data(), static_cast<uint8_t>(image.size()));
  EXPECT_EQ(bcd.Precision, 5);
  EXPECT_EQ(bcd.SignSpecialPlaces, 0x80 | 2);
  EXPECT_EQ(bcd.Fraction[0], 0x12);
  EXPECT_EQ(bcd.Fraction[1], 0x34);
  EXPECT_EQ(bcd.Fraction[2], 0x50);
  TBytes back;
  TOCINumber::FromBCD(back, bcd);
  EXPECT_EQ(back, image);

  const TBytes small = FromText(".05");
  TOCINumber::ToBCD(bcd, small.data(), static_cast<uint8_t>(small.size()));
  EXPECT_EQ(bcd.Precision, 2);
  EXPECT_EQ(bcd.SignSpecialPlaces, 2);
  EXPECT_EQ(bcd.Fraction[0], 0x05);
  TOCINumber::FromBCD(back, bcd);
  EXPECT_EQ(back, small);

  const TBytes zero = Hex("80");
  TOCINumber::ToBCD(bcd, zero.data(), 1);
  EXPECT_EQ(bcd.Precision, 1);
  TOCINumber::FromBCD(back, bcd);
  EXPECT_EQ(ToHex(back), "80");

  const TBytes tiny = FromText("." + std::string(69, '0') + "1");
  try {
    TOCINumber::ToBCD(bcd, tiny.data(), static_cast<uint8_t>(tiny.size()));
    FAIL();
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(), "Cannot convert to Number to BCD");
  }
  const TBytes inf = Hex("FF 65");
  EXPECT_THROW(TOCINumber::ToBCD(bcd, inf.data(), 2), Exception);

  TBcd special{};
  special.Precision = 3;
  special.SignSpecialPlaces = 0x40;
  TOCINumber::FromBCD(back, special);
  EXPECT_EQ(ToHex(back), "80");
}

// Random decimal texts in canonical TM9 form survive text -> image -> text.
TEST(OraNumberProperty, TextRoundTrip) {
  std::mt19937_64 rng(20261214);
  for (int i = 0; i < 20000; ++i) {
    const int sig = 1 + static_cast<int>(rng() % 39);
    std::string digits;
    for (int k = 0; k < sig; ++k) digits.push_back(static_cast<char>('0' + rng() % 10));
    digits[0] = static_cast<char>('1' + rng() % 9);
    digits.back() = static_cast<char>('1' + rng() % 9);
    const int point = static_cast<int>(rng() % 120) - 60;  // integer digits
    std::string text;
    if (point >= sig) text = digits + std::string(static_cast<size_t>(point - sig), '0');
    else if (point > 0) text = digits.substr(0, static_cast<size_t>(point)) + "." + digits.substr(static_cast<size_t>(point));
    else text = "." + std::string(static_cast<size_t>(-point), '0') + digits;
    if (rng() % 2) text = "-" + text;
    const TBytes image = FromText(text);
    ASSERT_LE(image.size(), 21u) << text;
    ASSERT_EQ(Text(image), text);
    // And the order of images follows the order of values for neighbours.
    TBytes again;
    TOCINumber::FromText(Text(image), again);
    ASSERT_EQ(again, image);
  }
}

TEST(OraNumberProperty, Int64RoundTrip) {
  std::mt19937_64 rng(7);
  for (int i = 0; i < 20000; ++i) {
    int64_t v = static_cast<int64_t>(rng());
    v >>= rng() % 64;
    TBytes image;
    TOCINumber::FromInt(image, v);
    ASSERT_EQ(TOCINumber::ToInt(image), v);
    ASSERT_EQ(Text(image), std::to_string(v));
    ASSERT_EQ(FromText(std::to_string(v)), image);
  }
}

// The short integer reader gives exactly what ToInt gives for every
// integer below 10^18 (random ones and those at the edges of a digit pair),
// and declines fractions, longer numbers and bytes that are no NUMBER.
TEST(OraNumberProperty, ShortIntegerReaderAgreesWithToInt) {
  std::vector<int64_t> values{0, 1, -1, 99, 100, -100, 101, 9999, 10000, 999999999999999999LL,
                              -999999999999999999LL, 120000000, -5000000000LL};
  std::mt19937_64 rng(11);
  for (int i = 0; i < 20000; ++i) {
    int64_t v = static_cast<int64_t>(rng() % 1000000000000000000ULL);
    v >>= rng() % 60;
    values.push_back(rng() % 2 ? v : -v);
  }
  for (int64_t v : values) {
    TBytes image;
    TOCINumber::FromInt(image, v);
    int64_t got = 0;
    ASSERT_TRUE(TOCINumber::ShortIntegerToInt(image.data(), image.size(), got)) << v;
    ASSERT_EQ(got, v);
  }
  struct Case {
    const char* text;
  } declined[] = {{"1000000000000000000"}, {"-1000000000000000000"}, {"9223372036854775807"},
                  {"0.5"}, {"-0.5"}, {"12.25"}, {"-7.1"}, {"0.0000000000000000000001"}};
  for (const Case& c : declined) {
    int64_t got = 0;
    const TBytes image = FromText(c.text);
    EXPECT_FALSE(TOCINumber::ShortIntegerToInt(image.data(), image.size(), got)) << c.text;
  }
  const TBytes noNumber[] = {{}, {0x81}, {0xC1, 0}, {0xC1, 101}, {0x3E, 0}, {0x3E, 102, 102}};
  for (const TBytes& image : noNumber) {
    int64_t got = 0;
    EXPECT_FALSE(TOCINumber::ShortIntegerToInt(image.data(), image.size(), got)) << image.size();
  }
}

// NUMBER -> double gives the double nearest the exact decimal value: the
// expected doubles are Python's float() of the same text, and glibc's
// strtod (correctly rounded) must agree.
TEST(OraNumber, ToRealIsCorrectlyRounded) {
  struct Case {
    std::string text;  // TM9 text of the NUMBER
    double expected;
  };
  const Case cases[] = {
      {"." + std::string(29, '0') + "1", 0x1.4484bfeebc2a0p-100},  // 1e-30
      {".1", 0x1.999999999999ap-4},
      {".3", 0x1.3333333333333p-2},
      {".30000000000000004", 0x1.3333333333334p-2},  // .1 + .2
      {"-." + std::string(40, '3'), -0x1.5555555555555p-2},
      // 2^53 + 1 lies halfway: ties to even; any digit beyond breaks the tie.
      {"9007199254740993", 0x1.0000000000000p+53},
      {"9007199254740993.000000000000000000001", 0x1.0000000000001p+53},
      {"123456789012345678", 0x1.b69b4ba630f35p+56},  // NUMBER(18)
      {"-1234567890123456789012345678901234567890", -0x1.d064903ae06e0p+129},
      {std::string(40, '9') + std::string(86, '0'), 0x1.7a2ecc414a03fp+418},  // the largest NUMBER
      {"." + std::string(129, '0') + "1", 0x1.1bebdf578b2f4p-432},             // the smallest
      {"." + std::string(129, '0') + "123456789012345678901234567890123456789", 0x1.5e852ccedb057p-432},
      {"7.0000000000000001", 7.0},
      {"-2.5", -2.5},
      {"4503599627370497.5", 0x1.0000000000002p+52},  // a tie resolved upwards to even
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const TBytes image = FromText(c.text);
    EXPECT_EQ(TOCINumber::ToReal(image), c.expected);
    EXPECT_EQ(std::strtod(c.text.c_str(), nullptr), c.expected);
  }
}

// Random NUMBERs of 1 to 40 digits over the whole exponent range read as
// strtod reads their text, as doubles and (size 4) as floats.
TEST(OraNumberProperty, ToRealAgreesWithStrtod) {
  std::mt19937_64 rng(1e9 + 7);
  for (int i = 0; i < 40000; ++i) {
    const int sig = 1 + static_cast<int>(rng() % 40);
    std::string digits;
    for (int k = 0; k < sig; ++k) digits.push_back(static_cast<char>('0' + rng() % 10));
    digits[0] = static_cast<char>('1' + rng() % 9);
    const int exp10 = static_cast<int>(rng() % 250) - 129 - sig;  // of the last digit
    const std::string text = (rng() % 2 ? "-" : "") + digits + "e" + std::to_string(exp10);
    // The same value in TM9 form for FromText.
    const int point = sig + exp10;
    std::string tm9;
    if (point >= sig) tm9 = digits + std::string(static_cast<size_t>(point - sig), '0');
    else if (point > 0) tm9 = digits.substr(0, static_cast<size_t>(point)) + "." + digits.substr(static_cast<size_t>(point));
    else tm9 = "." + std::string(static_cast<size_t>(-point), '0') + digits;
    if (text[0] == '-') tm9 = "-" + tm9;
    TBytes image;
    try {
      TOCINumber::FromText(tm9, image);
    } catch (const Exception&) {
      continue;  // 40 digits starting on a units half need 21 bytes
    }
    if (TOCINumber::IsZero(image)) continue;  // underflow below 10^-130
    ASSERT_EQ(TOCINumber::ToReal(image), std::strtod(text.c_str(), nullptr)) << text;
    ASSERT_EQ(TOCINumber::ToReal(image, 4), static_cast<double>(std::strtof(text.c_str(), nullptr))) << text;
  }
}

// Size 4 rounds the decimal value to a float once: through the nearest
// double first, 1 + 2^-24 + 10^-35 would fall on the tie and go to 1.
TEST(OraNumber, ToRealOfSizeFourRoundsOnce) {
  struct Case {
    const char* text;
    float expected;
  };
  const Case cases[] = {
      {"1.00000005960464477539062500000000001", 0x1.000002p+0f},
      {"1.000000059604644775390625", 1.0f},
      {".1", 0.1f},
      {"-16777217", -16777216.0f},
      {"16777219", 16777220.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(TOCINumber::ToReal(FromText(c.text), 4), static_cast<double>(c.expected));
  }
  // Beyond a float's range: infinity, and zero below it.
  EXPECT_EQ(TOCINumber::ToReal(FromText("1" + std::string(40, '0')), 4), INFINITY);
  EXPECT_EQ(TOCINumber::ToReal(FromText("-1" + std::string(40, '0')), 4), -INFINITY);
  EXPECT_EQ(TOCINumber::ToReal(FromText("." + std::string(59, '0') + "1"), 4), 0.0);
}

// double -> NUMBER keeps the shortest decimal that reads back as the same
// double (Python's repr), so every double in range comes back whole.
TEST(OraNumber, FromRealKeepsTheShortestExactDecimal) {
  struct Case {
    double value;
    std::string text;  // TM9 text of the image
  };
  const Case cases[] = {
      {1e-30, "." + std::string(29, '0') + "1"},
      {0.1 + 0.2, ".30000000000000004"},
      {1.0 / 3, ".3333333333333333"},
      {-2.0 / 3, "-.6666666666666666"},
      {9007199254740993.0, "9007199254740992"},
      {123456789012345678.0, "123456789012345680"},
      {0x1.fffffffffffffp-1, ".9999999999999999"},
      {-0x1.0000000000001p+0, "-1.0000000000000002"},
      {-5e-130, "-." + std::string(129, '0') + "5"},
      {1.2345678901234566e125, "12345678901234566" + std::string(109, '0')},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    TBytes image;
    TOCINumber::FromReal(image, 8, c.value);
    EXPECT_EQ(Text(image), c.text);
    EXPECT_EQ(image, FromText(c.text));
    EXPECT_EQ(TOCINumber::ToReal(image), c.value);
  }
  // Out of the NUMBER range: an error at the top, zero at the bottom.
  TBytes image;
  for (double big : {1.7976931348623157e308, -1e126, 1e126}) {
    SCOPED_TRACE(big);
    try {
      TOCINumber::FromReal(image, 8, big);
      FAIL() << "accepted";
    } catch (const Exception& e) {
      EXPECT_EQ(e.Message(), "ORA-01426: numeric overflow");
    }
  }
  for (double tiny : {5e-324, -2.2250738585072014e-308, 9.99e-131}) {
    TOCINumber::FromReal(image, 8, tiny);
    EXPECT_EQ(ToHex(image), "80") << tiny;
  }
  // The largest double below 10^126 still has an image.
  TOCINumber::FromReal(image, 8, std::nextafter(1e126, 0.0));
  EXPECT_EQ(TOCINumber::ToReal(image), std::nextafter(1e126, 0.0));
}

// Random doubles of every scale in the NUMBER range come back exactly, with
// as many digits as the shortest %.*g form that strtod reads back.
TEST(OraNumberProperty, DoubleRoundTripIsExactAndShortest) {
  std::mt19937_64 rng(99);
  for (int i = 0; i < 20000; ++i) {
    double v;
    do {
      uint64_t bits = rng();
      std::memcpy(&v, &bits, 8);
    } while (!std::isfinite(v) || std::fabs(v) < 1e-130 || std::fabs(v) >= 1e126);
    TBytes image;
    TOCINumber::FromReal(image, 8, v);
    ASSERT_EQ(TOCINumber::ToReal(image), v) << v;
    int shortest = 1;
    char buf[40];
    for (; shortest < 17; ++shortest) {
      std::snprintf(buf, sizeof buf, "%.*g", shortest, v);
      if (std::strtod(buf, nullptr) == v) break;
    }
    const std::string text = Text(image);
    const size_t first = text.find_first_of("123456789");
    const size_t last = text.find_last_of("123456789");
    std::string digits;
    for (size_t k = first; k <= last; ++k)
      if (text[k] != '.') digits.push_back(text[k]);
    ASSERT_EQ(static_cast<int>(digits.size()), shortest) << v << " as " << text;
  }
  // Short decimal values come back exactly.
  for (double v : {0.1, 0.25, 1.5, 123.45, 1e10, 3.14159, 2.5e-7, 1234567890123456.0}) {
    TBytes image;
    TOCINumber::FromReal(image, 8, v);
    EXPECT_EQ(TOCINumber::ToReal(image), v);
  }
}


// Edge doubles and their images, each written over an image left by a
// longer value (the scratch buffer of a batch): the bytes are the shortest
// decimal's, and nothing of the earlier image stays.
TEST(OraNumber, FromRealEdgeValuesOverAReusedImage) {
  struct Case {
    double value;
    const char* image;
  };
  const Case cases[] = {
      {0.0, "80"},
      {-0.0, "80"},
      {1e-130, "80 02"},
      {-1e-130, "7F 64 66"},
      {9.99e125, "FF 64 5B"},
      {-9.99e125, "00 02 0B 66"},
      {9007199254740993.0, "C8 5B 08 14 5D 37 4B 0A 5D"},
      {-9007199254740993.0, "37 0B 5E 52 09 2F 1B 5C 09 66"},
      {0.1, "C0 0B"},
      {-0.1, "3F 5B 66"},
      {123456789.123, "C5 02 18 2E 44 5A 0D 1F"},
      {-123456789.123, "3A 64 4E 38 22 0C 59 47 66"},
      {1.25, "C1 02 1A"},
      {-1.25, "3E 64 4C 66"},
      {1000.0, "C2 0B"},
      {-1000.0, "3D 5B 66"},
      {0.005, "BF 33"},
      {1125899906842624.0, "C8 0C 1A 5A 64 07 55 1B 19"},
      {2.2250738585072014e-308, "80"},
      {-4.9406564584124654e-324, "80"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    TBytes image;
    TOCINumber::FromReal(image, 8, -1.2345678901234567e-100);  // a long image first
    TOCINumber::FromReal(image, 8, c.value);
    EXPECT_EQ(ToHex(image), c.image);
  }
  // Out of range and not a number: refused as before, the image untouched
  // by the failed value.
  for (double bad : {1e126, -1e126, std::nan("")}) {
    SCOPED_TRACE(bad);
    TBytes image = Hex("C1 02");
    EXPECT_THROW(TOCINumber::FromReal(image, 8, bad), Exception);
    EXPECT_EQ(ToHex(image), "C1 02");
  }
  TBytes image;
  TOCINumber::FromReal(image, 8, INFINITY);
  EXPECT_EQ(ToHex(image), "FF 65");
  TOCINumber::FromReal(image, 8, -INFINITY);
  EXPECT_EQ(ToHex(image), "00");
}

// The shortest decimal text of a double (std::to_chars), written out
// without an exponent, as FromText reads it.
std::string ShortestPlainText(double v) {
  char buf[40];
  const char* end = std::to_chars(buf, buf + sizeof buf, std::fabs(v), std::chars_format::scientific).ptr;
  const char* e = std::find(static_cast<const char*>(buf), end, 'e');
  std::string digits;
  for (const char* q = buf; q < e; ++q)
    if (*q != '.') digits.push_back(*q);
  int exp10 = 0;
  const char* x = e + 1;
  const bool below = *x == '-';
  std::from_chars(x + 1, end, exp10);  // after the exponent's sign
  if (below) exp10 = -exp10;
  const int point = exp10 + 1;  // integer digits
  std::string text = v < 0 ? "-" : "";
  if (point <= 0) {
    text += "." + std::string(static_cast<size_t>(-point), '0') + digits;
  } else if (point >= static_cast<int>(digits.size())) {
    text += digits + std::string(static_cast<size_t>(point) - digits.size(), '0');
  } else {
    text += digits.substr(0, static_cast<size_t>(point)) + "." + digits.substr(static_cast<size_t>(point));
  }
  return text;
}

// Doubles written with few decimals (prices, amounts, counters) and their
// neighbours take a shorter way to their image; every image must still be
// the shortest decimal's, digit for digit.
TEST(OraNumberProperty, ShortDecimalDoublesKeepTheirShortestImage) {
  std::vector<double> values = {1.25, -1.25, 0.1, 0.3, 0.7, 2.675, 1e-15, 1.5e-15, 123456789.125, 1e15,
                                999999999999999.9, 0.000123, 1125899906842623.0, 1125899906842624.0,
                                1125899906842625.0, 112589990684262.4, 11258999068426.24, 9007199254740991.0,
                                9007199254740992.0, 9007199254740993.0, 4503599627370495.5, 1e22, 1e23,
                                123e-20, 5e-324, 1e-130, 9.999999999999999e125};
  for (int i = 1; i < 3000; ++i) {
    values.push_back(i * 1.25);
    values.push_back(i / 100.0);
    values.push_back(i * 0.1);
    values.push_back(-i * 0.07);
  }
  std::mt19937_64 rng(7);
  const double scales[] = {1e0, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15, 1e16, 1e17};
  for (int i = 0; i < 40000; ++i) {
    // m / 10^k for m of every length up to 2^53, and the doubles beside it.
    const int bits = 1 + static_cast<int>(rng() % 53);
    const double m = static_cast<double>(rng() >> (64 - bits));
    const double v = (rng() & 1 ? -m : m) / scales[rng() % 18];
    values.push_back(v);
    values.push_back(std::nextafter(v, 1e300));
    values.push_back(std::nextafter(v, -1e300));
  }
  for (double v : values) {
    if (v == 0 || std::fabs(v) < 1e-130 || std::fabs(v) >= 1e126) continue;
    const std::string text = ShortestPlainText(v);
    TBytes image;
    TOCINumber::FromReal(image, 8, v);
    ASSERT_EQ(image, FromText(text)) << text;
    ASSERT_EQ(TOCINumber::ToReal(image), v) << text;
  }
}

}  // namespace
}  // namespace kw

namespace kw {
namespace {

TEST(OraNumberSized, IntegersBySizeAndSign) {
  struct Case {
    uint64_t bits;
    int size;
    bool isSigned;
    const char* text;
  };
  const Case cases[] = {
      {0xFFFFFFFFFFFFFFFFull, 8, false, "18446744073709551615"},
      {0xFFFFFFFFFFFFFFFFull, 8, true, "-1"},
      {0xFFFFFFFFull, 4, false, "4294967295"},
      {0x80000000ull, 4, true, "-2147483648"},
      {0xFFFFFF85ull, 1, true, "-123"},
      {0x85ull, 1, false, "133"},
      {0x7FFFull, 2, true, "32767"},
      {0ull, 4, true, "0"},
  };
  for (const Case& c : cases) {
    TBytes image;
    TOCINumber::FromInt(image, c.bits, c.size, c.isSigned);
    std::string text;
    TOCINumber::ToText(text, image);
    EXPECT_EQ(text, c.text);
    const uint64_t mask = c.size == 8 ? ~0ull : (1ull << (8 * c.size)) - 1;
    EXPECT_EQ(TOCINumber::ToInt(image, c.size, c.isSigned) & mask, c.bits & mask) << c.text;
  }
  struct Range {
    const char* text;
    int size;
    bool isSigned;
  };
  for (const Range& r : {Range{"128", 1, true}, Range{"-129", 1, true}, Range{"256", 1, false},
                         Range{"-1", 4, false}, Range{"2147483648", 4, true},
                         Range{"18446744073709551616", 8, false}, Range{"-1", 8, false}}) {
    TBytes image;
    TOCINumber::FromText(r.text, image);
    EXPECT_THROW(TOCINumber::ToInt(image, r.size, r.isSigned), Exception) << r.text;
  }
  // Whole numbers of every shape (trailing zero digits, one digit pair,
  // nine pairs, fractions that truncate) read by size as the general read
  // gives them.
  for (const char* text : {"1", "-1", "99", "-99", "100", "-100", "1200", "-1200", "10000000", "2147483647",
                           "-2147483647", "123456789012345678", "-123456789012345678", "1000000000000000000",
                           "-999999999999999999", "12.5", "-12.5", "0.01", "-0.99", "100.01", "9999999.99"}) {
    TBytes whole;
    TOCINumber::FromText(text, whole);
    const int64_t expected = TOCINumber::ToInt(whole);
    EXPECT_EQ(static_cast<int64_t>(TOCINumber::ToInt(whole, 8, true)), expected) << text;
    if (expected >= INT32_MIN && expected <= INT32_MAX)
      EXPECT_EQ(static_cast<int32_t>(TOCINumber::ToInt(whole, 4, true)), static_cast<int32_t>(expected)) << text;
    else
      EXPECT_THROW(TOCINumber::ToInt(whole, 4, true), Exception) << text;
  }
  TBytes image;
  TOCINumber::FromText("-0.9", image);
  EXPECT_EQ(TOCINumber::ToInt(image, 4, false), 0u);  // truncation first
  TOCINumber::FromText("18446744073709551615", image);
  EXPECT_EQ(TOCINumber::ToInt(image, 8, false), 0xFFFFFFFFFFFFFFFFull);
  EXPECT_EQ(static_cast<int64_t>(TOCINumber::ToInt(Hex("35 5C 4F 44 1D 62 21 2F 18 2B 5D 66"), 8, true)),
            INT64_MIN);
}

}  // namespace
}  // namespace kw

namespace kw {
namespace {

// Images from a peer are decoded without reading past their end, whatever
// their bytes.
TEST(OraNumberRobustness, ArbitraryImagesDecodeSafely) {
  std::mt19937 rng(11);
  for (int i = 0; i < 20000; ++i) {
    TBytes image(1 + rng() % 21);
    for (auto& b : image) b = static_cast<uint8_t>(rng());
    std::string text;
    TOCINumber::ToText(text, image);
    EXPECT_FALSE(text.empty());
    (void)TOCINumber::ToReal(image);
    try {
      (void)TOCINumber::ToInt(image);
    } catch (const Exception&) {
    }
    TBcd bcd;
    try {
      TOCINumber::ToBCD(bcd, image.data(), static_cast<uint8_t>(image.size()));
    } catch (const Exception&) {
    }
    (void)TOCINumber::Compare(image, Hex("C1 02"));
  }
  std::string text;
  TOCINumber::ToText(text, Hex("3E"));
  EXPECT_EQ(text, "0");
  EXPECT_EQ(TOCINumber::ToReal(Hex("C1 02"), 4), 1.0);
  TBytes third;
  TOCINumber::FromText(".1", third);
  EXPECT_EQ(TOCINumber::ToReal(third, 4), static_cast<double>(0.1f));
}

}  // namespace
}  // namespace kw
