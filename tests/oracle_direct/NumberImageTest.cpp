// The short NUMBER image reader of the fetch path against the general view
// of an image and the decimal text it came from.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "oracle/client/OraNumber.h"
#include "oracle/direct/OraNetNumberImage.h"

namespace kw {
namespace {

using namespace netnumber;
using Bytes = std::vector<uint8_t>;

TEST(NetNumberImage, ShortReaderAgreesWithTheViewAndTheText) {
  // Odd and even counts of base-100 digits on both sides of the nine the
  // short reader takes, both signs, fractions and the extremes.
  const std::string big = "1" + std::string(125, '0');              // 1e125
  const std::string tiny = "0." + std::string(129, '0') + "1";       // 1e-130
  const std::string widest = std::string(38, '9') + std::string(88, '0');  // 38 digits, near 1e126
  const std::string texts[] = {"0", "1", "-1", "99", "-99", "100", "-100", "101", "-10101", "0.5", "-0.25",
                               "12345.25", "-12345.25", "150000", "187500", "123456789", "-123456789",
                               "12345678901234567", "-12345678901234567", "123456789012345678",
                               "-123456789012345678", "1234567890123456789", "-1234567890123456789", big, "-" + big,
                               tiny, "-" + tiny, widest, "-" + widest, "0.000001", "-98765.4321"};
  for (const std::string& text : texts) {
    SCOPED_TRACE(text);
    Bytes image;
    TOCINumber::FromText(text, image);
    TNumberView view;
    ASSERT_TRUE(ViewNumber(image.data(), image.size(), view));
    TShortNumber sn;
    const bool isShort = ReadShortNumber(image.data(), image.size(), sn);
    EXPECT_EQ(isShort, view.Count <= 9);
    if (!isShort) continue;
    uint64_t mantissa = 0;
    for (int i = 0; i < view.Count; ++i) mantissa = mantissa * 100 + view.Digits[i];
    EXPECT_EQ(sn.Mantissa, mantissa);
    EXPECT_EQ(sn.Count, view.Count);
    if (view.Count == 0) continue;
    EXPECT_EQ(sn.Negative, view.Negative);
    EXPECT_EQ(sn.Exponent, view.Exponent);
    double d = 0;
    if (ShortNumberToDouble(sn, d)) EXPECT_EQ(d, std::strtod(text.c_str(), nullptr));
    int64_t whole = 0;
    __int128 wide = 0;
    if (ShortIntegerPart(sn, whole)) {
      ASSERT_TRUE(NumberIntegerPart(view, wide));
      EXPECT_TRUE(wide == whole);
    }
  }
}

TEST(NetNumberImage, ShortReaderRefusesBytesThatAreNoDigits) {
  const Bytes images[] = {
      {0xC1, 0x00},              // positive digit byte below 1
      {0xC1, 0x02, 0x65},        // positive digit byte 101
      {0xC2, 0x02, 0x03, 0x00},  // the last of an odd count
      {0xC2, 0x02, 0x03, 0xFF, 0x02},
      {0x3E, 0x01, 0x66},        // negative digit byte 1 (101 - 1 = 100)
      {0x3D, 0x64, 0x66, 0x66},  // 102 before the terminator
      {0x3D, 0x64, 0x64, 0x64, 0x80, 0x66},
      {0x3E},                     // a negative exponent byte alone
      {0x81},                     // a positive exponent byte alone that is no zero
      {},
      {0xC5, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2},  // ten digits
  };
  for (const Bytes& b : images) {
    TShortNumber sn;
    EXPECT_FALSE(ReadShortNumber(b.data(), b.size(), sn)) << testing::PrintToString(b);
  }
}

}  // namespace
}  // namespace kw
