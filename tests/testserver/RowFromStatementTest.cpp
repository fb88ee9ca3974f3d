// The fetch path encodes rows straight from PostgreSQL's texts; its bytes
// must be those of the value path (ValueOf then WriteRow) for every value
// and column type. And the codecs' short cuts against their general forms.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <iterator>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "EngineFixture.h"
#include "protocol/Wire.h"

namespace tsrv {
namespace {

ColumnType Type(uint8_t oraType, uint8_t csfrm = 1) {
    ColumnType t;
    t.oraType = oraType;
    t.csfrm = csfrm;
    return t;
}

using RowFromResult = EngineFixture;

// Each row of a PostgreSQL result written straight from its text (the fetch
// path) and through values (ValueOf, then WriteRow): the same bytes, or the
// same error.
void ExpectSameRows(const PgResult& r, const std::vector<ColumnType>& cols, const OraTypeIds& ids) {
    std::vector<PgKind> kinds;
    for (int c = 0; c < r.Fields(); ++c) kinds.push_back(KindOf(PQftype(r.get(), c), ids));
    PgRowWriter writer(cols, kinds);
    for (int row = 0; row < r.Rows(); ++row) {
        TtcWriter a, b;
        int directError = 0, heldError = 0;
        try { writer.Write(r, row, a); } catch (const SqlError& e) { directError = e.code; }
        std::vector<SqlValue> values;
        for (int c = 0; c < r.Fields(); ++c)
            values.push_back(r.IsNull(row, c) ? SqlValue{} : ValueOf(r.Value(row, c), static_cast<size_t>(r.Length(row, c)), kinds[static_cast<size_t>(c)]));
        try { WriteRow(values, cols, b); } catch (const SqlError& e) { heldError = e.code; }
        EXPECT_EQ(directError, heldError) << "row " << row;
        if (!directError && !heldError) {
            EXPECT_EQ(Hex(a.buf), Hex(b.buf)) << "row " << row;
        }
    }
}

TEST_F(RowFromResult, SameBytesAsTheValuePath) {
    const char* sql =
        "SELECT v::numeric, ('t' || v)::text, CAST('2024-02-29 13:14:15' AS ora.date) + v, "
        "CAST('2024-02-29 13:14:15.123456' AS timestamp) + v * interval '1 hour', "
        "CAST('2024-01-02 03:04:05.6+02' AS timestamptz), interval '3 days 4 hours 5.000006 seconds', "
        "interval '2 years 3 months', decode(lpad(to_hex(v), 4, '0'), 'hex'), v::float8 / 3, v > 2, NULL::text, ''::text "
        "FROM generate_series(-3, 5) v";
    PgResult r = s_.Pg().Exec(sql);
    ASSERT_EQ(r.Rows(), 9);
    const std::vector<ColumnType> cols = {Type(kNumber, 0), Type(kVarchar), Type(kDate, 0), Type(kTimestamp, 0),
                                          Type(kTimestampTz, 0), Type(kIntervalDS, 0), Type(kIntervalYM, 0),
                                          Type(kRaw, 0), Type(kBinaryDouble, 0), Type(kVarchar), Type(kVarchar),
                                          Type(kVarchar)};
    ExpectSameRows(r, cols, db_.TypeIds());
    // national texts, and values written as text
    const std::vector<ColumnType> other = {Type(kVarchar), Type(kVarchar, 2), Type(kChar), Type(kNumber, 0),
                                           Type(kVarchar), Type(kVarchar), Type(kVarchar), Type(kVarchar),
                                           Type(kBinaryFloat, 0), Type(kVarchar), Type(kLong), Type(kLong)};
    ExpectSameRows(r, other, db_.TypeIds());
}

TEST_F(RowFromResult, TheBenchmarkQueryMatchesRowByRow) {
    Plan plan = Translate("select level, 'row ' || level, level * 1.25, to_char(level), sysdate, -level / 3 "
                          "from dual connect by level <= (2000)");
    PgResult r = s_.Statement(plan.sql, {}, false);
    ASSERT_EQ(r.Rows(), 2000);
    ExpectSameRows(r, {Type(kNumber, 0), Type(kVarchar), Type(kNumber, 0), Type(kVarchar), Type(kDate, 0),
                       Type(kNumber, 0)},
                   db_.TypeIds());
}

// A plain 19-character date-time is read in place; a trailing space sends the
// same text through the general reader, which must agree on every field.
TEST(DateTimeText, PlainFormMatchesGeneralReader) {
    const char* texts[] = {"2026-12-14 09:51:10", "0001-01-01 00:00:00", "9999-12-31 23:59:59", "2024-02-29 12:00:00",
                           "2023-02-29 12:00:00", "1900-02-29 00:00:00", "2000-02-29 00:00:00", "2024-13-01 00:00:00",
                           "2024-00-10 00:00:00", "2024-04-31 00:00:00", "2024-04-00 00:00:00", "2024-01-01 24:00:00",
                           "2024-01-01 23:60:00", "2024-01-01 23:59:60", "2024-01-01 2a:00:00", "2O24-01-01 00:00:00",
                           "2024-01-01 -1:00:00", "2024-01-01T00:00:00", "2024-01-01 00:00:0 "};
    for (const char* text : texts) {
        DateTime plain, general;
        bool a = ParseDateTime(text, plain);
        bool b = ParseDateTime(std::string(text) + " ", general);
        EXPECT_EQ(a, b) << text;
        if (a && b) {
            EXPECT_EQ(FormatDateTime(plain, true, true), FormatDateTime(general, true, true)) << text;
        }
    }
}

// Decimal doubles take a short cut to their image; it must agree with the
// image of their 15-digit text everywhere, above all at its edges.
TEST(RowWriterDoubles, ImagesMatchTheirFifteenDigitText) {
    std::vector<double> values = {0.1 + 0.2, 1e11, 1e11 - 1, 99999999999.0, 9999999.9999, 0.0001, 0.00015,
                                  0.00009999, 1e-5, 123.45678, 1.0 / 3, 2.0 / 3, 1.005, 2.675, 0.125, 5e-324,
                                  1.7976931348623157e308, 4503599627370495.5, 9007199254740993.0, 1e15, 123456789012.5};
    std::mt19937_64 rng(20261214);
    std::uniform_int_distribution<int64_t> ints(-99999999999, 99999999999);
    std::uniform_int_distribution<int> scale(0, 7);
    std::uniform_real_distribution<double> unit(-1, 1);
    const double p10[] = {1, 10, 100, 1000, 10000, 100000, 1e6, 1e7};
    for (int i = 0; i < 200000; ++i) {
        values.push_back(static_cast<double>(ints(rng)) / p10[scale(rng)]);
        values.push_back(unit(rng) * p10[scale(rng)]);
        values.push_back(static_cast<double>(ints(rng) % 100000) * 1.25 / p10[scale(rng)]);
    }
    std::vector<ColumnType> cols = {Type(kNumber)};
    int mismatches = 0;
    for (double v : values) {
        for (double x : {v, -v}) {
            TtcWriter fast, slow;
            int fastError = 0, slowError = 0;
            try { WriteRow({SqlValue::OfReal(x)}, cols, fast); } catch (const SqlError& e) { fastError = e.code; }
            std::string d;
            ASSERT_TRUE(ValueAsDecimal(SqlValue::OfReal(x), d));
            slow.UB1(7);
            try { slow.Run(EncodeNumber(d)); } catch (const SqlError& e) { slowError = e.code; }
            EXPECT_EQ(fastError, slowError) << d;
            if (fastError || slowError) continue;
            if (fast.buf != slow.buf && ++mismatches <= 10) ADD_FAILURE() << d << ": " << Hex(fast.buf) << " vs " << Hex(slow.buf);
        }
    }
    EXPECT_EQ(mismatches, 0);
}

// Integers of every length, with and without trailing zero pairs, get the
// image of their decimal text.
TEST(RowWriterIntegers, ImagesMatchTheirText) {
    std::vector<int64_t> values = {0, 1, 9, 10, 99, 100, 101, 10000, 4294967295, 4294967296, 4294967300,
                                   999999999999999999, 1000000000000000000, std::numeric_limits<int64_t>::max(),
                                   std::numeric_limits<int64_t>::min(), std::numeric_limits<int64_t>::min() + 1};
    std::mt19937_64 rng(1214);
    for (int i = 0; i < 100000; ++i) {
        const uint64_t bits = rng();
        int64_t v = static_cast<int64_t>(bits >> (rng() % 64));
        if (i % 3 == 0) v = v / 1000 * 1000;
        values.push_back(v);
    }
    const std::vector<ColumnType> cols = {Type(kNumber)};
    int mismatches = 0;
    for (int64_t v : values) {
        for (int64_t x : {v, v == std::numeric_limits<int64_t>::min() ? v : -v}) {
            TtcWriter fast, slow;
            WriteRow({SqlValue::OfInt(x)}, cols, fast);
            slow.UB1(7);
            slow.Run(EncodeNumber(std::to_string(x)));
            if (fast.buf != slow.buf && ++mismatches <= 10) ADD_FAILURE() << x << ": " << Hex(fast.buf) << " vs " << Hex(slow.buf);
        }
    }
    EXPECT_EQ(mismatches, 0);
}

// Whatever lies on the stack after a double's text, its exponent is read
// within the text (a digit there once turned 1.23e-04 into 1.23e-048).
__attribute__((noinline)) void FillStackWithDigits() {
    volatile char junk[8192];
    for (auto& c : junk) c = '8';
}

TEST(RowWriterDoubles, ExponentReadWithinItsText) {
    std::vector<ColumnType> cols = {Type(kNumber)};
    // A longer (negative) text first leaves its last digit past the end of
    // the next, shorter one.
    for (double x : {-6.02e23, 0.000123, -0.000123, 1.5e-7, -3.3e-9, 6.02e23, 1.2345678901234567e100}) {
        std::string d;
        ASSERT_TRUE(ValueAsDecimal(SqlValue::OfReal(x), d));
        TtcWriter slow;
        slow.UB1(7);
        slow.Run(EncodeNumber(d));
        FillStackWithDigits();
        TtcWriter fast;
        WriteRow({SqlValue::OfReal(x)}, cols, fast);
        EXPECT_EQ(Hex(fast.buf), Hex(slow.buf)) << d;
    }
}

}  // namespace
}  // namespace tsrv
