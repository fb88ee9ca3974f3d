// NUMBER(p,s) rounding and precision of the test server's column rules.
#include <gtest/gtest.h>

#include "ColumnRules.h"

namespace tsrv {
namespace {

// Checks the two steps of fitting a decimal text to a NUMBER(p,s) column: RoundDecimal brings it
// to the scale, and FitsPrecision then judges the rounded text. Both work on text, so numbers with
// more digits than a double holds stay exact.
TEST(TestServerColumnRules, RoundsHalfAwayFromZero) {
    struct Case { const char* in; int scale; const char* out; };
    // A negative scale rounds left of the point: 123456 at -2 is 1234.56 hundreds, so 1235
    // hundreds, 123500. Results drop trailing zeros (1.004999 gives "1") and the sign of a zero
    // (-0.4 gives "0").
    const Case cases[] = {
        {"1.005", 2, "1.01"},     {"-1.005", 2, "-1.01"},   {"1.004999", 2, "1"},
        {"2.5", 0, "3"},          {"-2.5", 0, "-3"},        {"0.5", 0, "1"},
        {"0.49", 0, "0"},         {"-0.4", 0, "0"},         {"999.995", 2, "1000"},
        {"99.96", 1, "100"},      {"123456", -2, "123500"}, {"149", -2, "100"},
        {"49", -2, "0"},          {"50", -2, "100"},        {"0.0012345", 5, "0.00123"},
        {"1.5E+3", 0, "1500"},    {"1.25e-1", 1, "0.1"},    {"1.25e-1", 2, "0.13"},
        {"0", 2, "0"},            {"-0.000", 2, "0"},       {"  7.77 ", 1, "7.8"},
        {"12", 3, "12"},          {"123456789012345678901234567890.125", 2, "123456789012345678901234567890.13"},
    };
    for (const Case& c : cases) {
        std::string out;
        ASSERT_TRUE(RoundDecimal(c.in, c.scale, out)) << c.in;
        EXPECT_EQ(out, c.out) << c.in << " at scale " << c.scale;
    }
    std::string out;
    for (const char* bad : {"", "abc", "1.2.3", "1e", "--1", "1e+x"}) EXPECT_FALSE(RoundDecimal(bad, 2, out)) << bad;
}

TEST(TestServerColumnRules, PrecisionCountsDigitsLeftOfTheScale) {
    struct Case { const char* rounded; int precision, scale; bool fits; };
    // The value must stay below 10 to the power p - s. For NUMBER(3,-2) that is 100000, so 99900
    // fits; for NUMBER(3,5) it is 0.01, so 0.00999 fits and 0.01 does not.
    const Case cases[] = {
        {"999.99", 5, 2, true},  {"1000", 5, 2, false},   {"-999.99", 5, 2, true},
        {"999", 3, 0, true},     {"1000", 3, 0, false},   {"99900", 3, -2, true},
        {"100000", 3, -2, false}, {"0.00999", 3, 5, true}, {"0.01", 3, 5, false},
        {"0", 1, 0, true},       {"0.5", 1, 1, true},     {"1", 1, 1, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FitsPrecision(c.rounded, c.precision, c.scale), c.fits)
            << c.rounded << " in NUMBER(" << c.precision << "," << c.scale << ")";
}

}  // namespace
}  // namespace tsrv
