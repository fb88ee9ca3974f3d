// The fetch path encodes rows straight from the SQLite statement; its bytes
// must be those of the value path (ColumnValue then WriteRow) for every value
// and column type, including the values that fall back to the value path in
// the middle of a row.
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

#include "Database.h"
#include "Dialect.h"
#include "Values.h"
#include "Wire.h"

namespace tsrv {
namespace {

ColumnType Type(uint8_t oraType, uint8_t csfrm = 1) {
    ColumnType t;
    t.oraType = oraType;
    t.csfrm = csfrm;
    return t;
}

struct Encoded {
    Bytes bytes;
    int error = 0;  // ORA code when encoding failed
};

class RowFromStatement : public ::testing::Test {
protected:
    Database db_{""};
    DbSession s_{db_, "TEST"};

    // Encodes one row of the given values both ways.
    void Both(const std::vector<SqlValue>& values, const std::vector<ColumnType>& cols, Encoded& direct, Encoded& held) {
        std::string sql = "SELECT ";
        for (size_t i = 0; i < values.size(); ++i) sql += (i ? ", ?" : "?") + std::to_string(i + 1);
        sqlite3_stmt* st = s_.Prepare(sql);
        for (size_t i = 0; i < values.size(); ++i) BindValue(st, static_cast<int>(i + 1), values[i]);
        ASSERT_EQ(sqlite3_step(st), SQLITE_ROW);
        TtcWriter a, b;
        a.UB1(0xAA);  // something already in the reply must stay
        b.UB1(0xAA);
        try { WriteRowFrom(st, cols, a); } catch (const SqlError& e) { direct.error = e.code; }
        std::vector<SqlValue> row;
        for (size_t i = 0; i < values.size(); ++i) row.push_back(ColumnValue(st, static_cast<int>(i)));
        try { WriteRow(row, cols, b); } catch (const SqlError& e) { held.error = e.code; }
        sqlite3_finalize(st);
        direct.bytes = a.buf;
        held.bytes = b.buf;
    }
};

TEST_F(RowFromStatement, SameBytesAsTheValuePath) {
    struct Case { const char* what; SqlValue v; ColumnType t; };
    const double tiny = 1e-140, huge = 1e200;
    const Case cases[] = {
        {"zero", SqlValue::OfInt(0), Type(kNumber)},
        {"small int", SqlValue::OfInt(42), Type(kNumber)},
        {"negative int", SqlValue::OfInt(-12345), Type(kNumber)},
        {"int max", SqlValue::OfInt(std::numeric_limits<int64_t>::max()), Type(kNumber)},
        {"int min", SqlValue::OfInt(std::numeric_limits<int64_t>::min()), Type(kNumber)},
        {"int as text column", SqlValue::OfInt(7), Type(kVarchar)},
        {"decimal", SqlValue::OfReal(1.25), Type(kNumber)},
        {"negative decimal", SqlValue::OfReal(-0.001), Type(kNumber)},
        {"double without image", SqlValue::OfReal(tiny), Type(kNumber)},
        {"large double", SqlValue::OfReal(huge), Type(kNumber)},
        {"double as float", SqlValue::OfReal(2.5), Type(kBinaryDouble)},
        {"numeric text", SqlValue::OfText("123.456"), Type(kNumber)},
        {"bad numeric text", SqlValue::OfText("abc"), Type(kNumber)},
        {"text", SqlValue::OfText("row 1"), Type(kVarchar)},
        {"empty text", SqlValue::OfText(""), Type(kVarchar)},
        {"long text", SqlValue::OfText(std::string(40000, 'x')), Type(kVarchar)},
        {"UTF-8 text", SqlValue::OfText("\xC3\xA9t\xC3\xA9 \xF0\x9F\x98\x80"), Type(kVarchar)},
        {"national text", SqlValue::OfText("\xC3\xA9t\xC3\xA9"), Type(kVarchar, 2)},
        {"char", SqlValue::OfText("ab  "), Type(kChar)},
        {"date", SqlValue::OfText("2026-12-14 09:51:10"), Type(kDate)},
        {"date only", SqlValue::OfText("1999-02-28"), Type(kDate)},
        {"date with fraction", SqlValue::OfText("2024-02-29 23:59:59.123456"), Type(kDate)},
        {"not a date", SqlValue::OfText("2024-02-30 00:00:00"), Type(kDate)},
        {"timestamp", SqlValue::OfText("2024-02-29 23:59:59.123456"), Type(kTimestamp)},
        {"timestamp with zone", SqlValue::OfText("2024-02-29 23:59:59.5 +05:30"), Type(kTimestampTz)},
        {"raw", SqlValue::OfBlob(std::string("\x00\x01\xFF", 3)), Type(kRaw)},
        {"null", SqlValue{}, Type(kNumber)},
        {"null long", SqlValue{}, Type(kLong)},
        {"long", SqlValue::OfText("long text"), Type(kLong)},
    };
    for (const Case& c : cases) {
        // alone, and after and before values the fast path writes, so that a
        // fallback in the middle of a row restarts it cleanly
        const std::vector<std::vector<SqlValue>> rows = {
            {c.v}, {SqlValue::OfInt(7), SqlValue::OfText("x"), c.v}, {c.v, SqlValue::OfReal(0.5)}};
        const std::vector<std::vector<ColumnType>> types = {
            {c.t}, {Type(kNumber), Type(kVarchar), c.t}, {c.t, Type(kNumber)}};
        for (size_t k = 0; k < rows.size(); ++k) {
            Encoded direct, held;
            Both(rows[k], types[k], direct, held);
            EXPECT_EQ(direct.error, held.error) << c.what << " layout " << k;
            if (direct.error == 0) {
                EXPECT_EQ(Hex(direct.bytes), Hex(held.bytes)) << c.what << " layout " << k;
            }
        }
    }
}

TEST_F(RowFromStatement, FewerColumnTypesThanValues) {
    Encoded direct, held;
    Both({SqlValue::OfInt(1), SqlValue::OfText("two")}, {Type(kNumber)}, direct, held);
    EXPECT_EQ(Hex(direct.bytes), Hex(held.bytes));
    Both({SqlValue::OfInt(1)}, {Type(kNumber), Type(kVarchar)}, direct, held);
    EXPECT_EQ(Hex(direct.bytes), Hex(held.bytes));
}

TEST_F(RowFromStatement, GeneratedRowsMatchRowByRow) {
    // the benchmark's query shape: generated levels, text, decimals, TO_CHAR, SYSDATE
    std::string sql = Translate("select level, 'row ' || level, level * 1.25, to_char(level), sysdate, "
                                "-level / 3 from dual connect by level <= 2000")
                          .steps.front()
                          .sql;
    sqlite3_stmt* st = s_.Prepare(sql);
    std::vector<ColumnType> cols = {Type(kNumber), Type(kVarchar), Type(kNumber), Type(kVarchar), Type(kDate),
                                    Type(kNumber)};
    int rows = 0;
    while (sqlite3_step(st) == SQLITE_ROW) {
        TtcWriter a, b;
        WriteRowFrom(st, cols, a);
        std::vector<SqlValue> row;
        for (int i = 0; i < 6; ++i) row.push_back(ColumnValue(st, i));
        WriteRow(row, cols, b);
        ASSERT_EQ(Hex(a.buf), Hex(b.buf)) << "row " << rows + 1;
        ++rows;
    }
    sqlite3_finalize(st);
    EXPECT_EQ(rows, 2000);
}

// One writer serves every row of a fetch and keeps the last DATE it read:
// rows whose dates change, repeat, or are no dates at all must still give
// the bytes of the value path, row by row.
TEST_F(RowFromStatement, OneWriterOverChangingDates) {
    const char* texts[] = {"2026-12-14 09:51:10", "2026-12-14 09:51:10", "2026-12-14 09:51:11", "",
                           "2026-12-14 09:51:11", "2024-02-29", "2024-02-29 00:00:00", "2024-02-30 00:00:00",
                           "2024-02-29 00:00:00", "2026-12-14 09:51:10.5", "2026-12-14 09:51:10"};
    std::string sql = "SELECT column1, column2 FROM (VALUES ";
    for (size_t i = 0; i < std::size(texts); ++i) sql += (i ? ", (" : "(") + std::to_string(i) + ", ?" + std::to_string(i + 1) + ")";
    sql += ")";
    sqlite3_stmt* st = s_.Prepare(sql);
    for (size_t i = 0; i < std::size(texts); ++i) BindValue(st, static_cast<int>(i + 1), SqlValue::OfText(texts[i]));
    const std::vector<ColumnType> cols = {Type(kNumber), Type(kDate)};
    RowWriter writer(cols);
    size_t row = 0;
    while (sqlite3_step(st) == SQLITE_ROW) {
        TtcWriter a, b;
        int directError = 0, heldError = 0;
        try { writer.Write(st, a); } catch (const SqlError& e) { directError = e.code; }
        try { WriteRow({ColumnValue(st, 0), ColumnValue(st, 1)}, cols, b); } catch (const SqlError& e) { heldError = e.code; }
        EXPECT_EQ(directError, heldError) << texts[row];
        if (!directError) {
            EXPECT_EQ(Hex(a.buf), Hex(b.buf)) << texts[row];
        }
        ++row;
    }
    sqlite3_finalize(st);
    EXPECT_EQ(row, std::size(texts));
}

// SYSDATE is read once per run of a statement, as in Oracle: rows stepped a
// second apart carry the same value, and the next run takes a new one.
TEST_F(RowFromStatement, SysdateIsOneValuePerStatement) {
    sqlite3_stmt* st = s_.Prepare(Translate("select sysdate, level from dual connect by level <= 2").steps.front().sql);
    ASSERT_EQ(sqlite3_step(st), SQLITE_ROW);
    const std::string first = ColumnValue(st, 0).s;
    std::this_thread::sleep_for(std::chrono::milliseconds(1100));
    ASSERT_EQ(sqlite3_step(st), SQLITE_ROW);
    EXPECT_EQ(ColumnValue(st, 0).s, first);
    sqlite3_reset(st);
    ASSERT_EQ(sqlite3_step(st), SQLITE_ROW);
    EXPECT_NE(ColumnValue(st, 0).s, first);
    sqlite3_finalize(st);
}

// The SYSDATE text a running statement holds outlives other statements of
// later seconds (under AddressSanitizer a freed text would be caught).
TEST_F(RowFromStatement, SysdateOfARunningCursorOutlivesLaterStatements) {
    const std::string sql = Translate("select sysdate, level from dual connect by level <= 3").steps.front().sql;
    sqlite3_stmt* open = s_.Prepare(sql);
    ASSERT_EQ(sqlite3_step(open), SQLITE_ROW);
    const std::string first = ColumnValue(open, 0).s;
    for (int k = 0; k < 2; ++k) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1100));
        sqlite3_stmt* other = s_.Prepare(sql);
        ASSERT_EQ(sqlite3_step(other), SQLITE_ROW);
        EXPECT_NE(ColumnValue(other, 0).s, first);
        sqlite3_finalize(other);
    }
    ASSERT_EQ(sqlite3_step(open), SQLITE_ROW);
    EXPECT_EQ(ColumnValue(open, 0).s, first);
    const std::vector<ColumnType> cols = {Type(kDate), Type(kNumber)};
    TtcWriter a, b;
    WriteRowFrom(open, cols, a);
    WriteRow({SqlValue::OfText(first), SqlValue::OfInt(2)}, cols, b);
    EXPECT_EQ(Hex(a.buf), Hex(b.buf));
    sqlite3_finalize(open);
    // nothing runs now: the next statement lets the old texts go
    sqlite3_stmt* last = s_.Prepare(sql);
    ASSERT_EQ(sqlite3_step(last), SQLITE_ROW);
    EXPECT_NE(ColumnValue(last, 0).s, first);
    sqlite3_finalize(last);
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
