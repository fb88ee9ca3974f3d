/*
 * Checks the decimal, currency, GUID, bit-conversion, divisor and hash helpers against known
 * results. BCD inputs are built by MakeBcd from a digit string and a place count, and Digits turns
 * a result back into such a string, so tables can state numbers as text. Table-driven tests walk
 * their cases in a loop and label failures with the case. The tests share no state and can run in
 * any order.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "base/KwFunctions.Guid.h"
#include "base/KwFunctions.Hash.h"
#include "base/KwFunctions.Number.h"

namespace kw {
namespace {

// A BCD with the given digits (as many as the precision) and places.
TBcd MakeBcd(const std::string& digits, int places, bool negative = false) {
  // Just digits.size() digits are written below, so the zero tests rely on a default-constructed
  // TBcd having the rest of its digit bytes clear.
  TBcd b;
  // Leading zeros count towards the precision: "0500" has precision 4, although its value with 3
  // places is 0.500.
  b.Precision = static_cast<uint8_t>(digits.size());
  // Places and flags share one byte, so places has to stay within its 6 bits or it would run into
  // the flag bits.
  b.SignSpecialPlaces = static_cast<uint8_t>(places | (negative ? kBcdSignBit : 0));
  for (size_t i = 0; i < digits.size(); ++i) BcdSetDigit(b, static_cast<int>(i), digits[i] - '0');
  return b;
}

std::string Digits(const TBcd& b) {
  std::string s;
  for (int i = 0; i < b.Precision; ++i) s.push_back(static_cast<char>('0' + BcdGetDigit(b, i)));
  return s;
}

TEST(BcdInspection, SignificantAndFractionDigits) {
  struct Case {
    const char* digits;
    int places;
    // Significant digits leave out zeros at both ends but keep inner ones: "105" gives 3, "12300"
    // gives 3, "100" gives 1. Fraction digits leave out trailing zeros: 0.0500 gives 2, because
    // the zero after the point still holds a place.
    int significant, fraction;
    bool fractionIsZero;
  };
  const Case cases[] = {
      {"150", 2, 2, 1, false},    // 1.50
      {"105", 2, 3, 2, false},    // 1.05
      {"0500", 3, 1, 1, false},   // 0.500
      {"123", 0, 3, 0, true},     // 123
      {"12345", 3, 5, 3, false},  // 12.345
      {"1200", 2, 2, 0, true},    // 12.00
      {"12300", 0, 3, 0, true},   // 12300
      {"00500", 4, 1, 2, false},  // 0.0500
      {"0", 0, 0, 0, true},       // 0
      {"100", 0, 1, 0, true},     // 100
      {"05", 3, 1, 0, false},     // places above precision: no fraction count
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.digits) + "/" + std::to_string(c.places));
    const TBcd b = MakeBcd(c.digits, c.places);
    EXPECT_EQ(BcdSignificantDigits(b), c.significant);
    EXPECT_EQ(BcdFractionDigits(b), c.fraction);
    EXPECT_EQ(BcdFractionIsZero(b), c.fractionIsZero);
  }
}

// Sign and places play no part: "000" with one place and the sign bit set still counts as zero.
TEST(BcdInspection, IsZeroLooksAtDigitBytesOnly) {
  EXPECT_TRUE(BcdIsZero(MakeBcd("000", 1, true)));
  EXPECT_FALSE(BcdIsZero(MakeBcd("001", 1)));
  TBcd stray = MakeBcd("0", 0);
  stray.Fraction[31] = 0x01;  // beyond the precision, still a digit byte
  EXPECT_FALSE(BcdIsZero(stray));
}

TEST(NormalizeBcdTo, MovesDigitsWithoutRounding) {
  struct Case {
    const char* name;
    TBcd source;
    int precision, places;
    // False when a nonzero digit is lost at either end. 123 into 2,0 keeps "23" and gives false;
    // 0123 into 3,0 loses just a zero and gives true. The destination is filled in both cases.
    bool result;
    std::string digits;
  };
  const Case cases[] = {
      {"1.25 -> 2,1", MakeBcd("125", 2), 2, 1, false, "12"},
      {"1.25 -> 5,4", MakeBcd("125", 2), 5, 4, true, "12500"},
      {"1.25 -> 6,2", MakeBcd("125", 2), 6, 2, true, "000125"},
      {"123 -> 2,0", MakeBcd("123", 0), 2, 0, false, "23"},
      {"0123 -> 3,0", MakeBcd("0123", 0), 3, 0, true, "123"},
      {"12.30 -> 3,1", MakeBcd("1230", 2), 3, 1, true, "123"},
      {"same shape", MakeBcd("125", 2), 3, 2, true, "125"},
      {"1.25 -> 1,0", MakeBcd("125", 2), 1, 0, false, "1"},
      {"9 -> 64,63", MakeBcd("9", 0), 64, 63, true, "9" + std::string(63, '0')},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TBcd dest;
    // Prefilling with 0xEE makes a digit that was left unwritten show up as 14 in the loop over
    // the digits past the precision.
    std::memset(static_cast<void*>(&dest), 0xEE, sizeof dest);
    EXPECT_EQ(NormalizeBcdTo(c.source, dest, c.precision, c.places), c.result);
    EXPECT_EQ(dest.Precision, c.precision);
    EXPECT_EQ(BcdPlaces(dest), c.places);
    EXPECT_EQ(Digits(dest), c.digits);
    for (int i = c.precision; i < kMaxBcdDigits; ++i) EXPECT_EQ(BcdGetDigit(dest, i), 0) << i;
  }
}

TEST(NormalizeBcdTo, KeepsSignClearsSpecialAndRejectsBadShapes) {
  TBcd source = MakeBcd("125", 2, true);
  // Sets the special bit on the source so that its absence in the result proves it was cleared,
  // not merely unset from the start.
  source.SignSpecialPlaces |= kBcdSpecialBit;
  TBcd dest;
  EXPECT_TRUE(NormalizeBcdTo(source, dest, 4, 2));
  EXPECT_TRUE(BcdIsNegative(dest));
  EXPECT_EQ(dest.SignSpecialPlaces & kBcdSpecialBit, 0);
  EXPECT_EQ(BcdToStr(dest), "-1.25");

  // This snapshot proves that a refused shape leaves the destination untouched, unlike a lossy
  // conversion, which also returns false but writes the shortened digits.
  const TBcd before = dest;
  EXPECT_FALSE(NormalizeBcdTo(source, dest, 65, 0));
  EXPECT_FALSE(NormalizeBcdTo(source, dest, 10, 64));  // places do not fit 6 bits
  EXPECT_EQ(0, std::memcmp(&dest, &before, sizeof dest));
}

TEST(NormalizeBcdTo, OddPrecisionClearsTheUnusedNibble) {
  const TBcd source = MakeBcd("123456", 0);
  TBcd dest;
  EXPECT_FALSE(NormalizeBcdTo(source, dest, 3, 0));  // drops 123
  EXPECT_EQ(Digits(dest), "456");
  // Two digits share a byte, high nibble first, so 456 is stored as 45 60 and the low nibble of
  // the second byte must be zero.
  EXPECT_EQ(dest.Fraction[1], 0x60);
  for (int i = 2; i < 32; ++i) EXPECT_EQ(dest.Fraction[i], 0);
}

TEST(CurrencyBcd, PrecisionThirtyTwoWithFourPlaces) {
  // Currency counts ten-thousandths, so -123450 stands for -12.345.
  const TBcd b = CurrencyToBcd(Currency{-123450});
  EXPECT_EQ(b.Precision, 32);
  EXPECT_EQ(BcdPlaces(b), 4);
  EXPECT_EQ(BcdToStr(b), "-12.345");
  EXPECT_EQ(BcdToCurrency(b).value, -123450);
  // INT64_MIN has no positive counterpart in int64_t, so the round trip fails if the magnitude is
  // formed by plain negation.
  EXPECT_EQ(BcdToCurrency(CurrencyToBcd(Currency{INT64_MIN})).value, INT64_MIN);
  // 1e15 scaled by 10000 is 1e19, above the int64_t maximum of about 9.22e18.
  EXPECT_THROW(BcdToCurrency(StrToBcd("1e15")), EBcdException);
}

TEST(PowerOfTen, EdgeValues) {
  EXPECT_EQ(PowerOfTen(0), 1.0);
  EXPECT_EQ(PowerOfTen(18), 1e18);
  EXPECT_EQ(PowerOfTen(19), 1e19);
  EXPECT_EQ(PowerOfTen(36), 1e18 * 1e18);
}

TEST(Guid, TextForms) {
  TGUID g;
  // The input mixes upper and lower case; the text written back is upper case throughout.
  ASSERT_TRUE(TryStringToGuid("{6f9619ff-8B86-D011-b42d-00C04FC964FF}", g));
  EXPECT_EQ(g.D1, 0x6F9619FFu);
  EXPECT_EQ(g.D2, 0x8B86);
  EXPECT_EQ(g.D3, 0xD011);
  // The last two groups are stored byte by byte in text order, so B42D becomes B4, 2D whatever the
  // machine's byte order.
  const uint8_t d4[8] = {0xB4, 0x2D, 0x00, 0xC0, 0x4F, 0xC9, 0x64, 0xFF};
  EXPECT_EQ(0, std::memcmp(g.D4, d4, 8));
  EXPECT_EQ(GuidToText(g, false), "6F9619FF-8B86-D011-B42D-00C04FC964FF");
  EXPECT_EQ(GuidToText(g, true), "{6F9619FF-8B86-D011-B42D-00C04FC964FF}");
  EXPECT_EQ(GuidToText(TGUID{}, false).size(), 36u);
  EXPECT_EQ(GuidToText(TGUID{}, false), "00000000-0000-0000-0000-000000000000");

  // Braces are required when reading. The first entry is what GuidToText writes without braces, so
  // that form cannot be read back by TryStringToGuid.
  const char* bad[] = {
      "6F9619FF-8B86-D011-B42D-00C04FC964FF",     // no braces
      "{6F9619FF-8B86-D011-B42D-00C04FC964F}",    // short
      "{6F9619FF-8B86-D011-B42D-00C04FC964FFF}",  // long
      "{6F9619FF-8B86-D011-B42D-00C04FC964FG}",   // not hex
      "{6F9619FF_8B86-D011-B42D-00C04FC964FF}",   // separator
      "(6F9619FF-8B86-D011-B42D-00C04FC964FF)",
      "{6F9619FF-8B86-D011-B42D00-C04FC964FF}",
      "{+F9619FF-8B86-D011-B42D-00C04FC964FF}",
      "",
  };
  for (const char* s : bad) EXPECT_FALSE(TryStringToGuid(s, g)) << s;
}

TEST(KwBitConverter, ReinterpretsBits) {
  EXPECT_EQ(KwBitConverter::SingleToInt32Bits(1.0f), 0x3F800000);
  EXPECT_EQ(KwBitConverter::Int32BitsToSingle(static_cast<int32_t>(0xC0200000u)), -2.5f);
  const TBytes one = KwBitConverter::GetBytes(1.0L);
  // The ten bytes are little-endian: the 64-bit mantissa with its leading one bit stored
  // explicitly, then sign and exponent 0x3FFF.
  const TBytes expected = {0, 0, 0, 0, 0, 0, 0, 0x80, 0xFF, 0x3F};
  EXPECT_EQ(one, expected);
  TBytes longer = KwBitConverter::GetBytes(-1234.5L);
  // Bytes past the tenth are ignored, while an array of nine is refused below.
  longer.push_back(0xAA);
  EXPECT_EQ(KwBitConverter::ToExtended(longer), -1234.5L);
  EXPECT_THROW(KwBitConverter::ToExtended(TBytes(9, 0)), EOutOfRange);
}

// Prime factors of a are multiplied together from larger to smaller while the product stays within
// b: for 360 and 50, 5*3*3 = 45, and a further 2 would give 90. The result need not divide a,
// since a candidate that lands exactly on b ends the search: 11 with limit 5 gives 5.
TEST(GreedyDivisorAtMost, Table) {
  struct Case {
    int64_t a, b, expected;
  };
  const Case cases[] = {
      {1, 10, 1},      // nothing to divide
      {12, 10, 6},     // 3*2 = 6, another 2 would give 12 > 10
      {12, 6, 6},      // 3 then 2 reaches 6 exactly
      {49, 100, 49},   // 7*7
      {49, 7, 7},      // 7 equals the limit
      {7, 2, 2},       // the limit is met by the product alone
      {11, 5, 5},      // 5*1 = 5 ends the search
      {11, 100, 1},    // no prime divides
      {360, 50, 45},   // 5, 3, 3 then 2 would exceed
      {1024, 64, 64},  // 2^5 = 32 < 64, then 2*32 = 64
  };
  for (const Case& c : cases) {
    EXPECT_EQ(GreedyDivisorAtMost(c.a, c.b), c.expected) << c.a << "," << c.b;
  }
}

TEST(Hash, PublishedLookup3Vectors) {
  // The published hashlittle starts at 0xDEADBEEF + length + seed; this
  // one at 0xDEADBEEF + 4 * length + seed, so seed - 3 * length matches.
  const std::string s = "Four score and seven years ago";
  // The text has 30 characters, so the shift is 90. Subtracting it from the seed wraps modulo
  // 2^32, which the hash's own additions undo.
  const uint32_t shift = 3u * static_cast<uint32_t>(s.size());
  EXPECT_EQ(HashString(s, 0u - shift), 0x17770551u);
  EXPECT_EQ(HashString(s, 1u - shift), 0xCD628161u);
  // An empty input returns the starting value with no mixing, which makes the seed's plain
  // addition visible.
  EXPECT_EQ(HashString("", 0), 0xDEADBEEFu);
  EXPECT_EQ(HashString("", 5), 0xDEADBEEFu + 5u);
  // The sum passes 2^32 and is cut to 0x0EADBEEF.
  EXPECT_EQ(HashString("", 0x30000000u), 0xDEADBEEFu + 0x30000000u);  // wraps
}

TEST(Hash, TailLengthsMatchReference) {
  // Reference values from an independent implementation (seed 7, bytes
  // 1, 2, 3, ...).
  struct Case {
    size_t length;
    uint32_t hash;
  };
  // The lengths sit around multiples of 12, the block size of lookup3, where the split between
  // full blocks and tail changes.
  const Case cases[] = {
      {1, 0xB302F24Eu},  {3, 0xB17C116Du},  {4, 0xA0CA069Bu},  {5, 0xB3368811u},
      {8, 0x6F8C2E64u},  {9, 0xF8A314E9u},  {11, 0xC68E24F3u}, {12, 0xCA27B4F6u},
      {13, 0x1E65AB0Du}, {24, 0xAE213091u}, {25, 0xA548315Au}, {39, 0x750B48A1u},
  };
  uint8_t data[40];
  for (int i = 0; i < 40; ++i) data[i] = static_cast<uint8_t>(i + 1);
  for (const Case& c : cases) {
    EXPECT_EQ(HashBytes(data, c.length, 7), c.hash) << c.length;
    // Unaligned input gives the same value.
    uint8_t shifted[41];
    // The offset of one puts the data at a different alignment from the first call, so the two
    // results cover both ways of reading the input.
    std::memcpy(shifted + 1, data, c.length);
    EXPECT_EQ(HashBytes(shifted + 1, c.length, 7), c.hash) << c.length;
  }
  EXPECT_EQ(HashWideString(u"h\u00e9llo", 0), 0x39B86A9Bu);
  // The top bit re-enters at the bottom: 0x80000001 becomes 2 from the shift plus 1 from the
  // wrapped bit.
  EXPECT_EQ(RotateLeft32(0x80000001u, 1), 0x00000003u);
}

}  // namespace
}  // namespace kw
