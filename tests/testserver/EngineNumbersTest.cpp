// NUMBER on PostgreSQL's numeric: values of more digits than a double keeps
// are stored, compared and sorted exactly; NUMBER(p,s) rounds half away
// from zero to its scale and refuses what exceeds its precision (ORA-01438);
// integer literals and quotients are exact.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "EngineFixture.h"

namespace tsrv {
namespace {

using EngineNumbers = EngineFixture;

// The NUMBER image a value gets on the wire.
std::string Image(const std::string& decimal) { return Hex(EncodeNumber(decimal)); }

// Needs no database: the decimal is encoded to its NUMBER image and decoded again, so a lost digit
// here is the codec's and not the engine's.
TEST(NumberImages, DecimalsComeBackDigitForDigit) {
    // {stored, as read back}: NUMBER keeps 40 digits and rounds the rest
    struct Case { const char* in; std::string out; };
    // The 43-digit integer keeps its first 40 digits and ends in 000. Exponents come back written
    // out, so 1E-100 becomes a point, 99 zeros and a 1, and trailing zeros of a fraction are
    // dropped.
    const Case cases[] = {
        {"12345678901234567890.123456789", "12345678901234567890.123456789"},
        {"123456789012345678901234567890", "123456789012345678901234567890"},
        {"-0.12345678901234567890123456789012345678", "-0.12345678901234567890123456789012345678"},
        {"0.1000000000000000000001", "0.1000000000000000000001"},
        {"9223372036854775808", "9223372036854775808"},
        {"1234567890123456789012345678901234567890123", "1234567890123456789012345678901234567890000"},
        {"1E-100", "0." + std::string(99, '0') + "1"},
        {"-9223372036854775808", "-9223372036854775808"},
        {"0.50", "0.5"},
    };
    for (const Case& c : cases) {
        Bytes img = EncodeNumber(c.in);
        EXPECT_EQ(DecodeNumber(img.data(), img.size()), c.out) << c.in;
    }
}

TEST_F(EngineNumbers, StoredComparedAndSortedExactly) {
    Run("create table t (v number)");
    // Listed in ascending order, which the expected result relies on. 0.1 and
    // 0.1000000000000000000001 are neighbours that share their nearest double, so sorting by
    // doubles could not tell them apart.
    const std::vector<std::string> sorted = {
        "-98765432109876543210.5", "-1E-100", "1E-100", "0.1", "0.1000000000000000000001", "2.5", "5",
        "9223372036854775807", "12345678901234567890.123456789", "123456789012345678901234567890"};
    // Each index appears once, in scrambled order, so the sorted result must come from ORDER BY
    // and not from the order of insertion.
    for (size_t i : {4u, 0u, 8u, 2u, 6u, 9u, 1u, 3u, 7u, 5u}) Run("insert into t values (:1)", {NumericValue(sorted[i])});
    // a literal of the SQL text holds every digit too
    Run("insert into t values (-12345678901234567890123.45678)");
    // The literal is about -1.2E22, below the smallest listed value of about -9.9E19, so it leads
    // the expected rows.
    std::vector<std::string> expected{Image("-12345678901234567890123.45678")};
    for (const auto& x : sorted) expected.push_back(Image(x));
    std::vector<std::string> got;
    // Images are compared instead of texts because one number can be spelled in two ways, such as
    // 1E-100 and its written-out form.
    for (auto& row : Rows("select v from t order by v")) got.push_back(Image(*Decimal(row[0])));
    EXPECT_EQ(got, expected);
    EXPECT_EQ(Rows("select v from t where v = :1", {NumericValue("12345678901234567890.123456789")}).size(), 1u);
    // This bind differs from the stored value only in its 29th digit, so a match would mean the
    // comparison went through a double.
    EXPECT_EQ(Rows("select v from t where v = :1", {NumericValue("12345678901234567890.123456788")}).size(), 0u);
    EXPECT_EQ(Decimal(Rows("select max(v) from t")[0][0]), "123456789012345678901234567890");
    // The strict bound leaves out 0.1 itself, and of the values stored so far only its close
    // neighbour lies between 0.1 and 1.
    EXPECT_EQ(Decimal(Rows("select v from t where v > 0.1 and v < 1")[0][0]), "0.1000000000000000000001");
    // 0.1 + 0.2 is 0.3, not a double near it
    Run("insert into t values (0.3)");
    EXPECT_EQ(Rows("select v from t where v = 0.1 + 0.2").size(), 1u);
}

TEST_F(EngineNumbers, ColumnsRoundToTheirScaleAndCheckTheirPrecision) {
    // When error is set, out is null and is not read.
    struct Case { const char* type; const char* in; const char* out; int error; };
    // Precision is checked after rounding: 999.995 becomes 1000.00, six digits where number(5,2)
    // allows five. A negative scale rounds left of the point, so 123456 at scale -2 gives 123500,
    // while 10000 is 100 hundreds and too long for two digits. With number(3,5) the unit is
    // 0.00001, so 0.01 is 1000 units and is refused.
    const Case cases[] = {
        {"number(5,2)", "1.005", "1.01", 0},
        {"number(5,2)", "-2.345", "-2.35", 0},
        {"number(5,2)", "999.994", "999.99", 0},
        {"number(5,2)", "999.995", nullptr, 1438},
        {"number(6)", "2.5", "3", 0},
        {"number(6)", "-2.5", "-3", 0},
        {"number(4,-2)", "123456", "123500", 0},
        {"number(2,-2)", "10000", nullptr, 1438},
        {"number(3,5)", "0.0012345", "0.00123", 0},
        {"number(3,5)", "0.01", nullptr, 1438},
        {"number(38,10)", "1234567890123456789012345678.12345678905", "1234567890123456789012345678.1234567891", 0},
        {"integer", "7.5", "8", 0},
        {"number(3)", "1000", nullptr, 1438},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.type) + " " + c.in);
        Run(std::string("create table r (v ") + c.type + ")");
        const int error = ErrorOf("insert into r values (:1)", {NumericValue(c.in)});
        EXPECT_EQ(error, c.error);
        if (!error) {
            EXPECT_EQ(Decimal(Rows("select v from r")[0][0]), c.out);
            // Binds the unrounded input again; the stored value would stay the same only if the
            // update applies the column's scale as the insert did.
            Run("update r set v = :1", {NumericValue(c.in)});  // an update rounds too
            EXPECT_EQ(Decimal(Rows("select v from r")[0][0]), c.out);
        }
        // The next case creates r again with another type, so the table has to go after a refused
        // insert as well.
        Run("drop table r");
    }
}

TEST_F(EngineNumbers, IntegerLiteralsAndQuotientsAreExact) {
    struct Case { const char* sql; const char* want; };
    // The products and the sum exceed PostgreSQL's 32-bit integers, so literals typed that way
    // would overflow. The square of 999999999999999 has 30 digits, more than a double can hold.
    // MOD takes the sign of its first operand, and halves round away from zero.
    const Case cases[] = {
        {"select 7 / 2 from dual", "3.5"},
        {"select 100000 * 100000 from dual", "10000000000"},
        {"select 999999999999999 * 999999999999999 from dual", "999999999999998000000000000001"},
        {"select 2147483647 + 1 from dual", "2147483648"},
        {"select count(*) / 2 from dual", "0.5"},
        {"select mod(7, 0) from dual", "7"},
        {"select mod(-7, 2) from dual", "-1"},
        {"select trunc(12.756, 2) from dual", "12.75"},
        {"select round(2.5) from dual", "3"},
        {"select round(-2.5) from dual", "-3"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sql);
        auto rows = Rows(c.sql);
        ASSERT_EQ(rows.size(), 1u);
        EXPECT_EQ(Decimal(rows[0][0]), c.want);
    }
}

// A text that is no number raises ORA-01722 where Oracle converts it.
TEST_F(EngineNumbers, TextsThatAreNoNumbers) {
    EXPECT_EQ(ErrorOf("select 'abc' + 1 from dual"), 1722);
    EXPECT_EQ(ErrorOf("select to_number('abc') from dual"), 1722);
    EXPECT_EQ(Decimal(Rows("select '12' + 1 from dual")[0][0]), "13");
    Run("create table tv (s varchar2(10))");
    Run("insert into tv values ('5')");
    // The column is text and the literal a number, so the match shows that the text is converted
    // to a number for the comparison.
    EXPECT_EQ(Rows("select s from tv where s = 5").size(), 1u);
    Run("insert into tv values ('x')");
    // The same query that just succeeded now fails, because the new row holds a text that cannot
    // be converted.
    EXPECT_EQ(ErrorOf("select s from tv where s = 5"), 1722);
}

}  // namespace
}  // namespace tsrv
