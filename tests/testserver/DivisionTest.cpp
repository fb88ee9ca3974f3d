// Oracle's /: exact quotients (an integer's too), a zero divisor raises
// ORA-01476 in select lists, WHERE, VALUES, SET and PL/SQL assignments; null
// operands give null, and MOD(x, 0) is x.
#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "EngineFixture.h"
#include "dialect/RowGenerator.h"

namespace tsrv {
namespace {

using OracleDivision = EngineFixture;

std::optional<double> Number(const SqlValue& v) {
    if (v.IsNull()) return std::nullopt;
    if (v.kind == SqlValue::Int) return static_cast<double>(v.i);
    if (v.kind == SqlValue::Text) return std::strtod(v.s.c_str(), nullptr);
    EXPECT_EQ(v.kind, SqlValue::Real);
    return v.d;
}

struct DivCase {
    const char* sql;
    std::vector<SqlValue> binds;
    std::optional<double> want;  // the first column of the only row
};

// Quotients are exact, whatever the operands' types, and the operands are
// the ones Oracle's precedence gives.
TEST_F(OracleDivision, QuotientsAndPrecedence) {
    const SqlValue null{};
    const DivCase cases[] = {
        {"select 7 / 2 from dual", {}, 3.5},
        {"select -7/2 from dual", {}, -3.5},
        {"select 1 / 3 * 3 from dual", {}, 1.0},
        {"select 2 * 3 / 4 from dual", {}, 1.5},
        {"select 10 / 4 / 5 from dual", {}, 0.5},
        {"select 1 - 6 / 3 from dual", {}, -1.0},
        {"select 1 + 6 / 3 * 2 - 1 from dual", {}, 4.0},
        {"select 2 * -6 / 3 from dual", {}, -4.0},
        {"select - -6 / 3 from dual", {}, 2.0},
        {"select (8 / 2) / 2 from dual", {}, 2.0},
        {"select 8 / (2 / 2) from dual", {}, 8.0},
        {"select 8 / (4 - 2) * 3 from dual", {}, 12.0},
        {"select abs(-8) / abs(-2) from dual", {}, 4.0},
        {"select case when 1 = 1 then 9 end / 3 from dual", {}, 3.0},
        {"select count(*) / 2 from dual", {}, 0.5},
        {"select mod(7, 4) / 2 from dual", {}, 1.5},
        {"select nvl(null, 6) / nvl(null, 4) from dual", {}, 1.5},
        {"select 0 / 5 from dual", {}, 0.0},
        {"select '6' / 4 from dual", {}, 1.5},
        {"select :a / :b from dual", {SqlValue::OfInt(9), SqlValue::OfReal(0.5)}, 18.0},
        {"select 1 / 4 * 4 from dual", {}, 1.0},
        {"select 1e300 / 1e-300 * 0 + 1 from dual", {}, 1.0},
        // a null operand gives null before the divisor is looked at
        {"select null / 0 from dual", {}, std::nullopt},
        {"select '' / 0 from dual", {}, std::nullopt},
        {"select 5 / null from dual", {}, std::nullopt},
        {"select :a / :b from dual", {null, SqlValue::OfInt(0)}, std::nullopt},
        // MOD(x, 0) is x, as Oracle gives it
        {"select mod(7, 0) from dual", {}, 7.0},
        {"select mod(7.5, 0) from dual", {}, 7.5},
    };
    for (const DivCase& c : cases) {
        SCOPED_TRACE(c.sql);
        auto rows = Rows(c.sql, c.binds);
        ASSERT_EQ(rows.size(), 1u);
        EXPECT_EQ(Number(rows[0][0]), c.want);
    }
}

TEST_F(OracleDivision, ZeroDivisorsRaise) {
    const DivCase cases[] = {
        {"select 1 / 0 from dual", {}, {}},
        {"select 0 / 0 from dual", {}, {}},
        {"select 1 / 0.0 from dual", {}, {}},
        {"select 1 / -0.0 from dual", {}, {}},
        {"select 5 / (3 - 3) from dual", {}, {}},
        {"select 1 + 2 * 3 / (1 - 1) from dual", {}, {}},
        {"select abs(1 / 0) from dual", {}, {}},
        {"select 1 / (1 / 0) from dual", {}, {}},
        {"select 4 / '0' from dual", {}, {}},
        {"select 1 / :z from dual", {SqlValue::OfInt(0)}, {}},
        {"select 1 / :z from dual", {SqlValue::OfReal(0.0)}, {}},
        {"select 1 / :z from dual", {SqlValue::OfText("0")}, {}},
        {"select 'x' || 1 / 0 from dual", {}, {}},
        {"select (1 / 0) || 'x' from dual", {}, {}},
        {"select upper(1 / 0 || 'x') from dual", {}, {}},
        {"select 'x' || (2 - 2 || '') / (1 / 0) from dual", {}, {}},
        {"select 1 from dual where 1 / 0 = 1", {}, {}},
        {"select count(*) from dual group by dummy having count(*) / 0 > 1", {}, {}},
        {"select sysdate + 1 / 0 from dual", {}, {}},
        {"select level, 10 / (level - 3) from dual connect by level <= (5)", {}, {}},
    };
    for (const DivCase& c : cases) {
        SCOPED_TRACE(c.sql);
        EXPECT_EQ(ErrorOf(c.sql, c.binds), 1476);
    }
    try {
        Rows("select 1 / 0 from dual");
        FAIL();
    } catch (const SqlError& e) {
        EXPECT_STREQ(e.what(), "ORA-01476: divisor is equal to zero");
    }
}

// An item with a / is named by its text as Oracle names it (an alias wins).
TEST_F(OracleDivision, ItemsKeepTheirNames) {
    std::vector<std::string> names;
    Rows("select 7 / 2, 8 / 4 q, 'x' || 6 / 3 \"Mixed\", (1 + 1) / 2 as y, 2 * 3 from dual", {}, &names);
    EXPECT_EQ(names, (std::vector<std::string>{"7/2", "Q", "Mixed", "Y", "2*3"}));
}

// A chain of divisions is one call, however long; each step in turn (a
// null before the zero divisor gives null, the zero before a null fails).
TEST_F(OracleDivision, LongChains) {
    std::string chain = "select 1e300";
    for (int k = 0; k < 300; ++k) chain += " / 2";
    auto rows = Rows(chain + " from dual");
    ASSERT_EQ(rows.size(), 1u);
    ASSERT_TRUE(Number(rows[0][0]));
    EXPECT_NEAR(*Number(rows[0][0]) / (1e300 / std::pow(2.0, 300)), 1.0, 1e-12);
    const DivCase cases[] = {
        {"select 64 / 2 / 4 * 3 / 2 / 3 from dual", {}, 4.0},
        {"select 64 / :a / 0 from dual", {SqlValue{}}, std::nullopt},
        {"select 64 / 2 / :a / 0 / 2 from dual", {SqlValue{}}, std::nullopt},
        {"select 1e10 / 1e-10 / 1e10 from dual", {}, 1e10},
    };
    for (const DivCase& c : cases) {
        SCOPED_TRACE(c.sql);
        auto r = Rows(c.sql, c.binds);
        ASSERT_EQ(r.size(), 1u);
        EXPECT_EQ(Number(r[0][0]), c.want);
    }
    EXPECT_EQ(ErrorOf("select 64 / 0 / :a from dual", {SqlValue{}}), 1476);
    EXPECT_EQ(ErrorOf("select 64 / 2 / 4 / (1 - 1) / 2 from dual"), 1476);
}

// The rows before the failing one come first, then the error.
TEST_F(OracleDivision, RowsBeforeTheFailingRow) {
    Plan plan = Translate("select level, 12 / (level - 4) from dual connect by level <= (9)");
    const std::string portal = s_.Declare(plan.sql, {});
    std::vector<double> got;
    int code = 0;
    for (;;) {
        try {
            PgResult r = s_.Fetch(portal, 1);
            if (r.Rows() == 0) break;
            got.push_back(std::strtod(r.Value(0, 1), nullptr));
        } catch (const SqlError& e) {
            code = e.code;
            break;
        }
    }
    EXPECT_EQ(got, (std::vector<double>{-4.0, -6.0, -12.0}));
    EXPECT_EQ(code, 1476);
}

// A failing INSERT or UPDATE changes nothing; DELETE and WHERE raise too.
TEST_F(OracleDivision, DmlWithZeroDivisors) {
    Run("create table t (k number, n number, d number)");
    Run("insert into t values (1, 8, 2)");
    Run("insert into t values (2, 6, 3)");
    Run("insert into t values (3, 5, 0)");
    Run("insert into t values (4, 7, null)");
    auto table = [&] {
        std::vector<std::optional<double>> v;
        for (auto& r : Rows("select n from t order by k")) v.push_back(Number(r[0]));
        return v;
    };
    const std::vector<std::optional<double>> before{8.0, 6.0, 5.0, 7.0};
    EXPECT_EQ(ErrorOf("update t set n = n / d"), 1476);
    EXPECT_EQ(table(), before);
    EXPECT_EQ(ErrorOf("insert into t values (5, 1 / 0, 1)"), 1476);
    EXPECT_EQ(ErrorOf("insert into t select k, n / d, d from t"), 1476);
    EXPECT_EQ(ErrorOf("delete from t where n / d > 1"), 1476);
    EXPECT_EQ(table(), before);
    // without the zero the same statements run, and a null divisor is null
    Run("update t set n = n / d where d <> 0 or d is null");
    EXPECT_EQ(table(), (std::vector<std::optional<double>>{4.0, 2.0, 5.0, std::nullopt}));
}

// The generator gives the error at the row PostgreSQL does, and the rows before.
TEST(OracleDivisionGenerator, FailsAtTheRowPostgresqlDoes) {
    Plan plan = Translate("select level, 12 / (level - 4) from dual connect by level <= 9");
    ASSERT_TRUE(plan.generator);
    auto g = RowGenerator::Start(plan.generator, {}, nullptr);
    ASSERT_TRUE(g);
    std::vector<double> got;
    int code = 0;
    while (!g->Done()) {
        try {
            auto row = g->NextValues();
            got.push_back(row[1].kind == SqlValue::Int ? static_cast<double>(row[1].i) : std::strtod(row[1].s.c_str(), nullptr));
        } catch (const SqlError& e) {
            code = e.code;
            break;
        }
    }
    EXPECT_EQ(got, (std::vector<double>{-4.0, -6.0, -12.0}));
    EXPECT_EQ(code, 1476);

    // null operands stay null; a constant zero divisor fails the first row
    Plan nulls = Translate("select '' / 0, level / '' from dual connect by level <= 3");
    ASSERT_TRUE(nulls.generator);
    auto n = RowGenerator::Start(nulls.generator, {}, nullptr);
    ASSERT_TRUE(n);
    auto row = n->NextValues();
    EXPECT_TRUE(row[0].IsNull());
    EXPECT_TRUE(row[1].IsNull());
    Plan constant = Translate("select level, 1 / 0 from dual connect by level <= 3");
    ASSERT_TRUE(constant.generator);
    auto c = RowGenerator::Start(constant.generator, {}, nullptr);
    ASSERT_TRUE(c);
    EXPECT_THROW(c->NextValues(), SqlError);
}

}  // namespace
}  // namespace tsrv
