// Oracle's ||: a null operand is an empty text, and only an empty result is
// null; the translated SQL gives that wherever || stands, on PostgreSQL. And
// the CONNECT BY bound: every double (NaN, infinities, huge values) gives a
// defined count.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "EngineFixture.h"
#include "dialect/RowGenerator.h"
#include "dialect/SqlTokens.h"

namespace tsrv {
namespace {

using OracleConcat = EngineFixture;

// Runs Oracle queries through the translation on PostgreSQL and compares the first value as text,
// where an empty optional stands for SQL null. Most cases are tables of a query, its binds and the
// wanted text; others look at column names, at very long or deep input, and at the size of the
// translated SQL. The last tests cover CONNECT BY LEVEL bounds, first in LastLevel alone, then
// with the same bound given to PostgreSQL and to RowGenerator, whose rows must agree.
struct ConcatCase {
    const char* sql;
    std::vector<SqlValue> binds;
    std::optional<std::string> want;  // the first column of the first row
};

TEST_F(OracleConcat, NullsAreEmptyTextsInSelectLists) {
    const SqlValue null{};
    // The operands come as literals, binds, columns and nested expressions, since a null can
    // arrive by each way. A null in the middle must vanish without taking its neighbours along: 1
    // || 2.5 || null || -3 is "12.5-3".
    const ConcatCase cases[] = {
        {"select 'a' || null from dual", {}, "a"},
        {"select 'a' || '' from dual", {}, "a"},
        {"select '' || 'b' from dual", {}, "b"},
        {"select null || null from dual", {}, std::nullopt},
        {"select '' || '' from dual", {}, std::nullopt},
        {"select 'a' || :x from dual", {null}, "a"},
        {"select :x || 'b' from dual", {null}, "b"},
        {"select :x || :y from dual", {null, null}, std::nullopt},
        {"select :x || :y from dual", {SqlValue::OfText(""), null}, std::nullopt},
        {"select 'a' || null || 'b' || '' || 'c' from dual", {}, "abc"},
        {"select 1 || 2.5 || null || -3 from dual", {}, "12.5-3"},
        {"select 'a' || (null || (null || 'b')) from dual", {}, "ab"},
        {"select upper('x' || null) || lower(null || 'Y') from dual", {}, "Xy"},
        {"select case when 1 = 1 then 'c' || null end || '' from dual", {}, "c"},
        {"select nvl(null, 'n') || null x from dual", {}, "n"},
        {"select t.dummy || null from dual t", {}, "X"},
        {"select 'n' || -1 || null from dual", {}, "n-1"},
        {"select 'a' || 'b' || 'c' from dual", {}, "abc"},
        {"select (select 'q' || null from dual) || '!' from dual", {}, "q!"},
        {"select level || null from dual connect by level <= (2)", {}, "1"},
    };
    for (const ConcatCase& c : cases) {
        SCOPED_TRACE(c.sql);
        auto rows = Rows(c.sql, c.binds);
        // Stops the test before rows[0] is touched when a query gives no row.
        ASSERT_FALSE(rows.empty());
        // Both sides are optionals, so a null result and an empty text do not compare equal.
        EXPECT_EQ(Text(rows[0][0]), c.want);
    }
}

// || ranks with binary + and - (from the left), after signs, * and /.
TEST_F(OracleConcat, PrecedenceIsOracles) {
    // PostgreSQL ranks || below + and -, so the translation has to keep Oracle's grouping. In 'm'
    // || 7 * 3 / 2 * 3 the product goes first, from the left: 21, 10.5, 31.5, then "m31.5". In 5 /
    // 2 || 3 the division is not an integer one: "2.5" and "3" give "2.53".
    const ConcatCase cases[] = {
        {"select 1 + 2 || 3 from dual", {}, "33"},
        {"select 'a' || 2 * 3 from dual", {}, "a6"},
        {"select 2 * 3 || 4 * 5 from dual", {}, "620"},
        {"select 10 - 1 || 'y' from dual", {}, "9y"},
        {"select 1 - 2 - 3 || 'z' from dual", {}, "-4z"},
        {"select 5 / 2 || 3 from dual", {}, "2.53"},
        {"select 9 / 2 / 2 || 'q' from dual", {}, "2.25q"},
        {"select 'q' || 9 / 2 / 2 from dual", {}, "q2.25"},
        {"select 'm' || 7 * 3 / 2 * 3 from dual", {}, "m31.5"},
        {"select -1 || 'x' from dual", {}, "-1x"},
        {"select 'x' || -2 * 3 from dual", {}, "x-6"},
        {"select - 2 - -3 || '' from dual", {}, "1"},
        {"select '(' || (1 + 2) || ')' from dual", {}, "(3)"},
        {"select 1 + 1 || 'a' || 2 * 2 || null from dual", {}, "2a4"},
        {"select upper('p' || 1 * 2 || 'q') from dual", {}, "P2Q"},
        {"select case when 1 = 1 then 3 - 1 || 'c' end from dual", {}, "2c"},
        {"select :a + :b || :c from dual", {SqlValue::OfInt(1), SqlValue::OfInt(2), SqlValue{}}, "3"},
        {"select level - 1 || 'x' from dual connect by level <= (2)", {}, "0x"},
        {"select 'a' || level * 2 from dual connect by level <= (2)", {}, "a2"},
        // a number takes Oracle's text ("3", ".5")
        {"select 6 / 2 || 3 from dual", {}, "33"},
        {"select 'x' || 2.5 * 2 from dual", {}, "x5"},
        {"select 1 / 2 || 'h' from dual", {}, ".5h"},
        {"select 'n' || -1 / 4 from dual", {}, "n-.25"},
        {"select 'b' || :v from dual", {NumericValue("0.125")}, "b.125"},
        {"select level / 2 || '!' from dual connect by level <= (2)", {}, ".5!"},
        {"select to_char(1 / 2) || to_char(-0.75) from dual", {}, ".5-.75"},
        {"select to_char(level / 4) from dual connect by level <= (1)", {}, ".25"},
    };
    for (const ConcatCase& c : cases) {
        SCOPED_TRACE(c.sql);
        auto rows = Rows(c.sql, c.binds);
        ASSERT_FALSE(rows.empty());
        EXPECT_EQ(Text(rows[0][0]), c.want);
    }
    // a + or - after a || takes the concatenation as its left operand
    auto rows = Rows("select 1 + 1 || 1 + 1, 5 || 0 - 1 || 9 from dual");
    // From the left, 1 + 1 || 1 + 1 is 2, then "21", then 21 + 1 = 22, a number again. 5 || 0 - 1
    // || 9 is "50", then 49, then "499".
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0][0].kind, SqlValue::Int);
    EXPECT_EQ(rows[0][0].i, 22);
    EXPECT_EQ(Text(rows[0][1]), "499");
    // and in conditions
    EXPECT_EQ(Rows("select 1 from dual where 1 + 2 || 3 = '33' and 'a' || 2 * 3 = 'a6'").size(), 1u);
}

// Items without an alias are named as Oracle names them: their text in
// capitals without blanks.
TEST_F(OracleConcat, ItemsKeepTheirNames) {
    std::vector<std::string> names;
    auto rows = Rows("select 'row ' || null, 'a' || 'b' x, '' || 'c' \"Mixed\", 'd' || 'e' as y, 1 from dual", {},
                     &names);
    ASSERT_EQ(rows.size(), 1u);
    // The blank inside the literal 'row ' stays while those around || go. An unquoted alias turns
    // to capitals, and a quoted one keeps its case.
    EXPECT_EQ(names, (std::vector<std::string>{"'ROW '||NULL", "X", "Mixed", "Y", "1"}));
    EXPECT_EQ(Text(rows[0][0]), "row ");
    names.clear();
    // The item's name contains a double quote, which must be doubled inside a quoted PostgreSQL
    // identifier for the name to come back intact.
    Rows("select a || '\"' from (select 'q' a from dual)", {}, &names);
    EXPECT_EQ(names, (std::vector<std::string>{"A||'\"'"}));
}

// Long chains and deep nesting work, or PostgreSQL refuses them with an
// error; the translation stays quick either way.
TEST_F(OracleConcat, LongChainsAndDeepNesting) {
    std::string chain = "select 'a'", expect = "a";
    for (int k = 0; k < 300; ++k) {
        // Each third operand is null, starting with the first: 100 nulls and 200 times 'b', so
        // only the latter add to the expected text.
        chain += k % 3 ? " || 'b'" : " || null";
        if (k % 3) expect += "b";
    }
    auto rows = Rows(chain + " from dual");
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(Text(rows[0][0]), expect);
    std::string nested = "'z'";
    for (int k = 0; k < 40; ++k) nested = "(" + nested + " || null)";
    EXPECT_EQ(Text(Rows("select " + nested + " from dual")[0][0]), "z");

    std::string huge = "select 'a'";
    // A chain of 5000 has to succeed, since it is flat; no error is accepted here, unlike for the
    // nesting below.
    for (int k = 0; k < 5000; ++k) huge += " || 'b'";
    auto longRows = Rows(huge + " from dual");
    ASSERT_EQ(longRows.size(), 1u);
    EXPECT_EQ(Text(longRows[0][0]), "a" + std::string(5000, 'b'));
    std::string deep = "'z'";
    for (int k = 0; k < 5000; ++k) deep = "(" + deep + " || null)";
    // At 5000 levels both a result and a SqlError are fine. What counts is the query after it,
    // which shows that the session still answers.
    try {
        Rows("select " + deep + " from dual");
    } catch (const SqlError&) {
    }
    EXPECT_EQ(Text(Rows("select 'still' from dual")[0][0]), "still");
}

// Rewrites that hand text already rewritten to the next level (a ROWNUM
// bound inside an OFFSET, whose text is read again) once named every item
// again at each level, its earlier names quoted inside: the text grew about
// sixfold per level. Names are cut and the text is bounded.
TEST(DialectGrowth, NestedRewritesStayBounded) {
    // The % marks where the text of the level before goes, so each round puts one more complete
    // rewrite inside a ROWNUM bound.
    const char* patterns[] = {
        "select 'x' || 'y' offset rownum = %",
        "select 'x' || 'y' select 'x' || 'y' select 'x' || 'y' offset rownum = %",
        "select 1 / 2 select 1 / 2 select 1 / 2 offset rownum = %",
    };
    for (const char* pattern : patterns) {
        SCOPED_TRACE(pattern);
        std::string sql = "1";
        // Ten levels are enough to tell: at sixfold growth they would multiply the text by about
        // 60 million, far past the limit of 1 MiB checked below.
        for (int level = 0; level < 10; ++level) {
            std::string p = pattern;
            const size_t at = p.find('%');
            sql = p.substr(0, at) + sql + p.substr(at + 1);
        }
        try {
            // Either outcome is accepted, a translation under 1048576 bytes or the error 900, but
            // no other error code.
            EXPECT_LT(Translate(sql).sql.size(), size_t(1) << 20);
        } catch (const SqlError& e) {
            EXPECT_EQ(e.code, 900);
        }
    }
}

TEST_F(OracleConcat, LongItemsAreNamedByTheirFirstBytes) {
    std::vector<std::string> names;
    // a character of two bytes across the cut
    const std::string text = "'" + std::string(3998, 'a') + "\xc3\xa9" + std::string(100, 'b') + "'";
    auto rows = Rows("select " + text + " || 'c' from dual", {}, &names);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(Text(rows[0][0]), text.substr(1, text.size() - 2) + "c");
    ASSERT_EQ(names.size(), 1u);
    // The quote and 3998 letters fill 3999 bytes, and the two-byte character takes bytes 4000 and
    // 4001. A cut after 4000 would split it, so the name ends before it. The value itself is not
    // cut.
    EXPECT_EQ(names[0], UpperText(text.substr(0, 3999)));
}

TEST_F(OracleConcat, NullsAreEmptyTextsInWhereValuesAndPlsql) {
    EXPECT_EQ(Rows("select 1 from dual where 'a' || null = 'a' and null || '' is null").size(), 1u);
    EXPECT_EQ(Rows("select 1 from dual where 'a' || :x = 'a'", {SqlValue{}}).size(), 1u);

    Run("create table cc (k integer, v varchar2(10))");
    Run("insert into cc values (1, 'a' || null)");
    // Both operands are empty, so the column receives null and not an empty text; the update below
    // relies on this row.
    Run("insert into cc values (2, '' || :x)", {SqlValue{}});
    Run("insert into cc values (3, :x || 'z')", {SqlValue{}});
    auto rows = Rows("select v from cc order by k");
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(Text(rows[0][0]), "a");
    EXPECT_EQ(Text(rows[1][0]), std::nullopt);
    EXPECT_EQ(Text(rows[2][0]), "z");
    // v is null in this row, so two nulls stand before the 'x' and the result must be just "x".
    Run("update cc set v = v || null || 'x' where k = 2");
    EXPECT_EQ(Text(Rows("select v from cc where k = 2")[0][0]), "x");
}

// The bound of CONNECT BY LEVEL: a count for every double.
TEST(ConnectByBound, EveryDoubleHasADefinedLastLevel) {
    const double inf = std::numeric_limits<double>::infinity(), nan = std::nan("");
    struct Case { double bound; bool strict; int64_t last; };
    // A strict bound lowers the count only when it is a whole number: 3 gives 2, but 2.5 gives 2
    // either way. NaN and bounds below 1 give 0. 9.3e18 is just above the largest int64_t, where a
    // plain conversion would be undefined, so it must end at kMaxLevels.
    const Case cases[] = {
        {3, false, 3},       {3, true, 2},        {2.5, false, 2},     {2.5, true, 2},
        {0.5, false, 0},     {1, true, 0},        {-1e300, false, 0},  {-inf, true, 0},
        {nan, false, 0},     {nan, true, 0},      {1e300, false, kMaxLevels},
        {inf, true, kMaxLevels}, {9.3e18, false, kMaxLevels}, {1e12 - 0.5, false, 999999999999},
    };
    for (const Case& c : cases) EXPECT_EQ(LastLevel(c.bound, c.strict), c.last) << c.bound << " strict " << c.strict;
}

// The same bounds through PostgreSQL's series and through the generator.
TEST_F(OracleConcat, BoundsGiveTheSameRowsOnBothPaths) {
    const double inf = std::numeric_limits<double>::infinity();
    struct Case { SqlValue bound; size_t rows; };
    // Both paths are stopped at five rows, so 5 stands for a bound too large to run out. A null
    // bound gives no row, as does NaN, although PostgreSQL sorts NaN above every other number.
    const Case cases[] = {
        {SqlValue::OfReal(2.5), 2},     {SqlValue::OfReal(-1e300), 0}, {SqlValue::OfReal(-inf), 0},
        {SqlValue::OfReal(std::nan("")), 0}, {SqlValue{}, 0},         {SqlValue::OfReal(1e300), 5},
        {SqlValue::OfReal(inf), 5},     {SqlValue::OfInt(INT64_MIN), 0}, {SqlValue::OfInt(INT64_MAX), 5},
    };
    // With a bare bind as its bound the query must be planned for the generator, otherwise the
    // loop would have nothing to compare with PostgreSQL. One plan serves all cases, as only the
    // bind changes.
    Plan ours = Translate("select level from dual connect by level <= :n");
    ASSERT_TRUE(ours.generator);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bound.kind == SqlValue::Real ? std::to_string(c.bound.d) : "int or null");
        // The ROWNUM limit outside the subquery keeps the huge and infinite bounds from producing
        // rows without end.
        auto engine = Rows("select * from (select level from dual connect by level <= (:n)) where rownum <= 5", {c.bound});
        EXPECT_EQ(engine.size(), c.rows);
        auto g = RowGenerator::Start(ours.generator, {c.bound}, nullptr);
        ASSERT_TRUE(g);
        size_t n = 0;
        // Pulls rows one by one and stops at five or when the generator is done, whichever comes
        // first.
        for (; n < 5 && !g->Done(); ++n) {
            auto row = g->NextValues();
            // Must come before engine[n] is read: a generator that gives more rows than PostgreSQL
            // ends the test here and does not index past the end.
            ASSERT_LT(n, engine.size());
            EXPECT_EQ(row[0].i, engine[n][0].i);
        }
        EXPECT_EQ(n, c.rows);
    }
    // a bound computed by PostgreSQL, exactly
    EXPECT_EQ(Rows("select * from (select level from dual connect by level <= (1e308 * 10)) where rownum <= 3").size(), 3u);
    // 1e309 is beyond a double, but as an exact number the difference is 0, which is below the
    // first level, so no row comes.
    EXPECT_EQ(Rows("select level from dual connect by level <= (1e308 * 10 - 1e308 * 10)").size(), 0u);
    EXPECT_EQ(Rows("select level from dual connect by level < (-1e308 * 10)").size(), 0u);
}

}  // namespace
}  // namespace tsrv
