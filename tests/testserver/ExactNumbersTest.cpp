// NUMBER values of more digits than a double keeps: held in SQLite as doubles
// that stand for them, read back digit for digit, compared and sorted as the
// numbers they are.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "Database.h"
#include "Dialect.h"
#include "ExactNumbers.h"
#include "Values.h"
#include "Wire.h"

namespace tsrv {
namespace {

// The column description that the encoding helpers need to write a value as a NUMBER.
ColumnType NumberType() {
    ColumnType t;
    t.oraType = kNumber;
    t.csfrm = 0;
    return t;
}

// The image a value gets in a row (the length byte dropped).
std::string RowImage(const SqlValue& v) {
    // Writes a one-column row and takes the image from its third byte on, so that it can be
    // compared directly with what Image returns.
    TtcWriter w;
    WriteRow({v}, {NumberType()}, w);
    return Hex(Bytes(w.buf.begin() + 2, w.buf.end()));
}

// The reference for the comparisons: the image made straight from the decimal text, without
// passing through a SqlValue or a double. Comparing images also makes different spellings of one
// number equal.
std::string Image(const std::string& decimal) { return Hex(EncodeNumber(decimal)); }

// Copies the bytes because reading a double through an integer pointer is undefined in C++. The
// result is the key under which a decimal is kept in ora_exact_numbers.
uint64_t Bits(double d) {
    uint64_t b;
    std::memcpy(&b, &d, sizeof b);
    return b;
}

TEST(TestServerExactNumbers, DecimalsComeBackDigitForDigit) {
    // {stored, as read back}: NUMBER keeps 40 digits and rounds the rest
    struct Case { const char* in; const char* out; };
    // Rounding at 40 digits can carry through the whole number: the row of nines ending in .5
    // becomes 1E+41.
    const Case cases[] = {
        {"12345678901234567890.123456789", "12345678901234567890.123456789"},
        {"123456789012345678901234567890", "123456789012345678901234567890"},
        {"9.9999999999999999999999999999999999999E+125", "9.9999999999999999999999999999999999999E+125"},
        {"-0.12345678901234567890123456789012345678", "-0.12345678901234567890123456789012345678"},
        {"0.1000000000000000000001", "0.1000000000000000000001"},
        {"1.2345678901234567890123456789E-120", "1.2345678901234567890123456789E-120"},
        {"9223372036854775808", "9223372036854775808"},
        {"-98765432109876543210987654321098765432.1", "-98765432109876543210987654321098765432.1"},
        {"1234567890123456789012345678901234567890123", "1234567890123456789012345678901234567890000"},
        {"99999999999999999999999999999999999999999.5", "1E+41"},
        {"1E-100", "1E-100"},
        {"9223372036854775807", "9223372036854775807"},
        {"-9223372036854775808", "-9223372036854775808"},
    };
    for (const Case& c : cases) {
        SqlValue v = NumericValue(c.in);
        // Text would mean that the decimal was not taken as a number at all.
        ASSERT_NE(v.kind, SqlValue::Text) << c.in;
        // The same value is read back in three ways, as a single encoded value, as part of a row
        // and as decimal text, and they must agree on the digits.
        EXPECT_EQ(Hex(EncodeValue(v, NumberType())), Image(c.out)) << c.in;
        EXPECT_EQ(RowImage(v), Image(c.out)) << c.in;
        std::string text;
        ASSERT_TRUE(ValueAsDecimal(v, text));
        EXPECT_EQ(Image(text), Image(c.out)) << c.in;
        // Only values held as doubles are negated here. SQLite can change the sign of a stored
        // double by itself, and the result must still lead back to the decimal.
        if (v.kind == SqlValue::Real) {
            // the negation stands for the negated decimal
            const std::string negated = c.out[0] == '-' ? c.out + 1 : "-" + std::string(c.out);
            EXPECT_EQ(RowImage(SqlValue::OfReal(-v.d)), Image(negated)) << c.in;
        }
    }
    // integers of 64 bits stay integers
    EXPECT_EQ(NumericValue("9223372036854775807").kind, SqlValue::Int);
    EXPECT_EQ(NumericValue("-9223372036854775808").i, INT64_MIN);
    EXPECT_EQ(NumericValue("1234567890123456789").i, 1234567890123456789);
    // One above the largest 64-bit integer, so it can no longer be held as Int.
    EXPECT_EQ(NumericValue("9223372036854775808").kind, SqlValue::Real);
}

TEST(TestServerExactNumbers, StandInDoublesAreCloseAndStandForNothingElse) {
    for (const char* x : {"12345678901234567890.123456789", "0.1000000000000000000001", "3.14159265358979323846264338",
                          "-2.71828182845904523536028747", "1.23456789012345678E+100", "777777777777777777777.7"}) {
        // The double that stands for the decimal is not necessarily the nearest one. It is chosen
        // so that it cannot be mistaken for another value, and the checks below set out the limits
        // of that choice.
        const double d = NumericValue(x).d;
        const double nearest = std::strtod(x, nullptr);
        // A short double already means its own short decimal, so using one here would make two
        // numbers look the same.
        EXPECT_FALSE(IsShortDouble(d)) << x;
        // A whole double in the integer range would be turned into an integer by SQLite and its
        // link to the decimal lost.
        EXPECT_FALSE(std::trunc(d) == d && std::fabs(d) < 9223372036854775808.0) << x;
        EXPECT_LE(std::fabs(d - nearest), std::fabs(nearest) * 1e-14) << x;
        // Asking again must give the same double, since equality in SQL compares the doubles and
        // not the digits.
        EXPECT_EQ(NumericValue(x).d, d) << "one double per decimal: " << x;
    }
    // two decimals with one nearest double get doubles of their own, each on
    // the side of the short decimal 0.1 its value is
    const double above1 = NumericValue("0.10000000000000000000000000000000000002").d;
    // Differs from the decimal above only in the last digit and shares its nearest double, so it
    // has to be given another one.
    const double above2 = NumericValue("0.10000000000000000000000000000000000001").d;
    const double below = NumericValue("0.09999999999999999999999999999999999999").d;
    EXPECT_NE(above1, above2);
    // Being on the correct side of 0.1 is what lets SQLite's plain comparison with the literal 0.1
    // come out right.
    EXPECT_GT(above1, 0.1);
    EXPECT_GT(above2, 0.1);
    EXPECT_LT(below, 0.1);
    std::string text;
    // Looks up the second of the two neighbours, to show that it did not take over the digits of
    // the first.
    ASSERT_TRUE(ValueAsDecimal(SqlValue::OfReal(above2), text));
    EXPECT_EQ(text, "0.10000000000000000000000000000000000001");
    // a short decimal's double stands for the short decimal
    ASSERT_TRUE(ValueAsDecimal(NumericValue("0.1"), text));
    EXPECT_EQ(Image(text), Image("0.1"));
    // 2^63 is the decimal's own value; its negation the smallest integer
    EXPECT_EQ(NumericValue("9223372036854775808").d, 9223372036854775808.0);
}

TEST(TestServerExactNumbers, WholeDoublesOfTheIntegerRangeAreNotUsed) {
    // SQLite stores a whole double below 2^63 as an integer: a decimal with
    // a fraction between 2^52 and 2^63 has no double of its own and keeps
    // 15 digits, as any double does
    SqlValue v = NumericValue("12345678901234567.5");
    // The value is about 1.2E16, where neighbouring doubles are 2 apart and all of them whole, so
    // no double is left that could stand for the .5.
    ASSERT_EQ(v.kind, SqlValue::Real);
    EXPECT_TRUE(IsShortDouble(v.d));
    // The first 15 digits, 123456789012345, are followed by 67.5 and so round up to
    // 123456789012346, with two zeros after them.
    EXPECT_EQ(RowImage(v), Image("12345678901234600"));
}

// Gives each test its own database and session with a one-column table. The session is built on
// the database, so db_ has to be declared before s_.
class ExactNumbersInSqlite : public ::testing::Test {
protected:
    Database db_{""};
    DbSession s_{db_, "TEST"};

    // NUMERIC affinity lets SQLite convert what it stores, which is the behaviour that the values
    // have to survive.
    void SetUp() override { s_.Exec("CREATE TABLE t(v NUMERIC)"); }

    void Insert(const std::string& decimal) {
        sqlite3_stmt* st = s_.Prepare("INSERT INTO t VALUES(?1)");
        // Binds the value as NumericValue made it, an integer or a double, so the digits of a long
        // decimal do not reach SQLite themselves.
        BindValue(st, 1, NumericValue(decimal));
        EXPECT_EQ(sqlite3_step(st), SQLITE_DONE);
        // Prepare hands out a raw statement, so the caller finalizes it. The check above is an
        // EXPECT, so this line is reached even when the step fails.
        sqlite3_finalize(st);
    }

    // Each row's image as the fetch path writes it.
    std::vector<std::string> Images(const std::string& sql) {
        std::vector<std::string> out;
        sqlite3_stmt* st = s_.Prepare(sql);
        const std::vector<ColumnType> cols = {NumberType()};
        while (sqlite3_step(st) == SQLITE_ROW) {
            TtcWriter w;
            // Reads the row the statement currently stands on, so it has to run before the next
            // step.
            WriteRowFrom(st, cols, w);
            out.push_back(Hex(Bytes(w.buf.begin() + 2, w.buf.end())));
        }
        sqlite3_finalize(st);
        return out;
    }
};

TEST_F(ExactNumbersInSqlite, StoredReadCompareAndSortAsNumbers) {
    const std::vector<std::string> sorted = {
        "-98765432109876543210.5", "-1E-100", "1E-100", "0.1", "0.1000000000000000000001", "2.5", "5",
        "9223372036854775807", "12345678901234567890.123456789", "123456789012345678901234567890"};
    // Scrambled, with each index used once, so that sorted output cannot come from insertion
    // order.
    for (size_t i : {4u, 0u, 8u, 2u, 6u, 9u, 1u, 3u, 7u, 5u}) Insert(sorted[i]);
    // a literal of the SQL text holds every digit too
    s_.Exec(Translate("insert into t values (-12345678901234567890123.45678)").steps.front().sql);
    std::vector<std::string> expected;
    // At about -1.2E22 the literal is below the listed values and comes first.
    expected.push_back(Image("-12345678901234567890123.45678"));
    for (const auto& x : sorted) expected.push_back(Image(x));
    EXPECT_EQ(Images("SELECT v FROM t ORDER BY v"), expected);
    // no value was turned into text or lost to the column's affinity
    sqlite3_stmt* st = s_.Prepare("SELECT count(*) FROM t WHERE typeof(v) NOT IN ('integer', 'real')");
    // The query returns one row in any case; the count in it has to be zero.
    ASSERT_EQ(sqlite3_step(st), SQLITE_ROW);
    EXPECT_EQ(sqlite3_column_int(st, 0), 0);
    sqlite3_finalize(st);
    // comparisons with binds, max and min
    st = s_.Prepare("SELECT v FROM t WHERE v = ?1");
    BindValue(st, 1, NumericValue("12345678901234567890.123456789"));
    ASSERT_EQ(sqlite3_step(st), SQLITE_ROW);
    // The second step must not find a row: the long decimal equals itself and no other stored
    // value.
    EXPECT_NE(sqlite3_step(st), SQLITE_ROW);
    sqlite3_finalize(st);
    EXPECT_EQ(Images("SELECT max(v) FROM t"), std::vector<std::string>{Image("123456789012345678901234567890")});
    EXPECT_EQ(Images("SELECT v FROM t WHERE v > 0.1 AND v < 1"), std::vector<std::string>{Image("0.1000000000000000000001")});
}

TEST_F(ExactNumbersInSqlite, ColumnRulesRoundAndCheckEveryDigit) {
    Insert("1234567890123456789012345678.12345678905");
    // The value has 28 digits before the point and 11 after. Rounding to 10 places turns the final
    // 8905 into 891, which a double of about 16 digits could not show.
    EXPECT_EQ(Images("SELECT ora_num_round(v, 10) FROM t"), std::vector<std::string>{Image("1234567890123456789012345678.1234567891")});
    // Scale -20 keeps the first 8 of the 28 integer digits; 12345678 is followed by a 9 and
    // becomes 12345679.
    EXPECT_EQ(Images("SELECT ora_num_round(v, -20) FROM t"), std::vector<std::string>{Image("1234567900000000000000000000")});
    sqlite3_stmt* st = s_.Prepare("SELECT ora_num_check(v, 38, 10), ora_num_check(v, 37, 10) FROM t");
    // At scale 10 the number needs 28 + 10 = 38 digits. The first check passes, but the second
    // allows only 37 and makes the whole step fail.
    EXPECT_EQ(sqlite3_step(st), SQLITE_ERROR);
    sqlite3_finalize(st);
    // The text is taken from the connection, so it has to be read before another statement on it
    // replaces the message.
    EXPECT_NE(std::string(sqlite3_errmsg(s_.Handle())).find("ORA-01438"), std::string::npos);
    st = s_.Prepare("SELECT ora_num_check(v, 38, 10), to_char(v), to_number(v) FROM t");
    ASSERT_EQ(sqlite3_step(st), SQLITE_ROW);
    EXPECT_EQ(sqlite3_column_int(st, 0), 1);
    // The text belongs to the statement and is valid only until it is finalized, so it is compared
    // first.
    EXPECT_STREQ(reinterpret_cast<const char*>(sqlite3_column_text(st, 1)), "1234567890123456789012345678.12345678905");
    sqlite3_finalize(st);
}

TEST(TestServerExactNumbers, LongLiteralsAreReadFromTheirText) {
    struct Case { const char* sql; const char* expect; };
    // A literal with more digits than a double holds is passed to ora_number as text, since SQLite
    // would read a bare one as a double. Leading zeros do not count: 0.000000000000000000001 has
    // one significant digit and stays as it is.
    const Case cases[] = {
        {"select 12345678901234567890.5 from dual", "(ora_number('12345678901234567890.5'))"},
        {"select 0.0000000000000000001234567890123456 from dual", "(ora_number('0.0000000000000000001234567890123456'))"},
        {"select 1.2345678901234567e+50 from dual", "(ora_number('1.2345678901234567e+50'))"},
        {"select 123456789012345.5 from dual", "123456789012345.5"},
        {"select 0.000000000000000000001 from dual", "0.000000000000000000001"},
    };
    for (const Case& c : cases) {
        const std::string sql = Translate(c.sql).steps.front().sql;
        EXPECT_NE(sql.find(c.expect), std::string::npos) << sql;
    }
}

TEST(TestServerExactNumbers, ReturningNamesItsTableAndPlainColumns) {
    struct Case { const char* sql; const char* table; std::vector<std::string> columns; };
    // The table is named without its schema, and quoted names keep their case. A returned item
    // that is an expression, such as a + 1, gets an empty name but keeps its place, so positions
    // still match the INTO list. DELETE gives no table.
    const Case cases[] = {
        {"insert into t (a, b) values (1, 2) returning a, b into :x, :y", "T", {"A", "B"}},
        {"insert into scott.t values (1) returning t.a, a + 1, \"Mixed\" into :x, :y, :z", "T", {"A", "", "Mixed"}},
        {"update t set a = 2 where b = 1 return nvl(a, 0), b into :x, :y", "T", {"", "B"}},
        {"update \"T2\" set a = 2 returning a into :x", "T2", {"A"}},
        {"delete from t returning a into :x", "", {}},
    };
    for (const Case& c : cases) {
        Plan p = Translate(c.sql);
        EXPECT_EQ(p.returnTable, c.table) << c.sql;
        // Without a table the column names are not checked.
        if (p.returnTable.empty()) continue;
        EXPECT_EQ(p.returnColumns, c.columns) << c.sql;
    }
}

TEST(TestServerExactNumbers, KeptInADatabaseFileAndCheckedOnLoad) {
    char path[] = "/tmp/tsrv-exact-XXXXXX";
    int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    // mkstemp is used only to reserve a unique name. SQLite opens the empty file as a new
    // database.
    close(fd);
    // Converting the decimal records it in the process, and SaveExactNumbers then writes it to the
    // file. The conversion therefore has to come before the save.
    const double d = NumericValue("-31415926535897932384626.4338").d;
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path, &db), SQLITE_OK);
    SaveExactNumbers(db);
    sqlite3_stmt* st = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(db, "SELECT digits FROM ora_exact_numbers WHERE bits = ?1", -1, &st, nullptr), SQLITE_OK);
    // The table holds magnitudes only, so the negative d is looked up by the bits of -d and its
    // digits come back without a sign.
    sqlite3_bind_int64(st, 1, static_cast<sqlite3_int64>(Bits(-d)));
    ASSERT_EQ(sqlite3_step(st), SQLITE_ROW);
    EXPECT_STREQ(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)), "31415926535897932384626.4338");
    sqlite3_finalize(st);
    // rows that break the rules are not taken: a short double, a decimal
    // that is not canonical, a double already standing for another, a
    // double far from its decimal; a sound one is
    double fresh = 987654.3219876543219876;
    while (IsShortDouble(fresh)) fresh = std::nextafter(fresh, 1e300);
    // Moved off short doubles for the same reason: this row should fail only because 5.43 is far
    // from the 6.43 stored with it.
    double far = 5.4321098765432109876;
    while (IsShortDouble(far)) far = std::nextafter(far, 1e300);
    // Clears the saved row and adds five others, one for each rule and a sound one last. The bits
    // are written as signed numbers because SQLite integers are signed 64-bit.
    const std::string insert = "DELETE FROM ora_exact_numbers; INSERT INTO ora_exact_numbers VALUES(" + std::to_string(static_cast<int64_t>(Bits(0.5))) +
                               ", '0.5000000000000000000001'), (" + std::to_string(static_cast<int64_t>(Bits(std::nextafter(0.25, 1.0)))) +
                               ", '+0.25000000000000000000001'), (" + std::to_string(static_cast<int64_t>(Bits(-d))) +
                               ", '31415926535897932384626.4339'), (" + std::to_string(static_cast<int64_t>(Bits(far))) +
                               ", '6.43210987654321098765432'), (" + std::to_string(static_cast<int64_t>(Bits(fresh))) +
                               ", '987654.3219876543219876')";
    ASSERT_EQ(sqlite3_exec(db, insert.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
    LoadExactNumbers(db);
    sqlite3_close(db);
    // The file can go before the checks, because the lookups below use what was loaded into the
    // process.
    unlink(path);
    std::string text;
    EXPECT_FALSE(ExactNumberText(0.5, text));
    EXPECT_FALSE(ExactNumberText(std::nextafter(0.25, 1.0), text));
    EXPECT_FALSE(ExactNumberText(far, text));
    // Still the original digits ending in 4338: the loaded row ending in 4339 did not replace
    // them, and removing the saved row from the file did not make the process forget them.
    ASSERT_TRUE(ExactNumberText(d, text));
    EXPECT_EQ(text, "-31415926535897932384626.4338");
    // The sound row was taken although the four before it were refused, so a bad row does not stop
    // the load.
    ASSERT_TRUE(ExactNumberText(fresh, text));
    EXPECT_EQ(text, "987654.3219876543219876");
}

}  // namespace
}  // namespace tsrv
