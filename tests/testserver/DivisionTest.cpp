// Oracle's /: exact quotients as before, a zero divisor raises ORA-01476
// (SQLite's / gives null) in select lists, WHERE, VALUES, SET and PL/SQL
// assignments; null operands still give null, and MOD(x, 0) is x.
#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "Database.h"
#include "Dialect.h"
#include "RowGenerator.h"
#include "Values.h"

namespace tsrv {
namespace {

class OracleDivision : public ::testing::Test {
protected:
    Database db_{""};
    DbSession s_{db_, "TEST"};

    // The rows of SQLite text (throws SqlError as the session reports it).
    std::vector<std::vector<SqlValue>> RowsOf(const std::string& sqlite, const std::vector<SqlValue>& binds = {}) {
        sqlite3_stmt* st = s_.Prepare(sqlite);
        for (size_t i = 0; i < binds.size(); ++i) BindValue(st, static_cast<int>(i + 1), binds[i]);
        std::vector<std::vector<SqlValue>> rows;
        const int n = sqlite3_column_count(st);
        int rc;
        while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
            rows.emplace_back();
            for (int c = 0; c < n; ++c) rows.back().push_back(ColumnValue(st, c));
        }
        if (rc != SQLITE_DONE) {
            SqlError e = s_.LastError(rc);
            sqlite3_finalize(st);
            throw e;
        }
        sqlite3_finalize(st);
        return rows;
    }
    // The rows of an Oracle statement (its first step).
    std::vector<std::vector<SqlValue>> Rows(const std::string& sql, const std::vector<SqlValue>& binds = {}) {
        return RowsOf(Translate(sql).steps.front().sql, binds);
    }
    // The error code a statement fails with (0: none).
    int ErrorOf(const std::string& sql, const std::vector<SqlValue>& binds = {}) {
        try {
            Rows(sql, binds);
        } catch (const SqlError& e) {
            return e.code;
        }
        return 0;
    }
    void Run(const std::string& sql) {
        Plan p = Translate(sql);
        s_.Exec(p.steps.front().sql);
    }
};

std::optional<double> Number(const SqlValue& v) {
    if (v.IsNull()) return std::nullopt;
    if (v.kind == SqlValue::Int) return static_cast<double>(v.i);
    EXPECT_EQ(v.kind, SqlValue::Real);
    return v.d;
}

struct DivCase {
    const char* sql;
    std::vector<SqlValue> binds;
    std::optional<double> want;  // the first column of the only row
};

// Quotients are exact doubles, whatever the operands' types, and the
// operands are the ones SQLite's precedence gives.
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
        {"select '6' / '4' from dual", {}, 1.5},
        {"select :a / :b from dual", {SqlValue::OfInt(9), SqlValue::OfReal(0.5)}, 18.0},
        {"select 1 / 24 * 24 from dual", {}, 1.0},
        {"select 1e300 / 1e-300 * 0 + 1 from dual", {}, std::nullopt},  // Inf * 0 is NaN: null, as SQLite gives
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

// An item with a / keeps the name it was written with (an alias wins).
TEST_F(OracleDivision, ItemsKeepTheirNames) {
    sqlite3_stmt* st = s_.Prepare(
        Translate("select 7 / 2, 8 / 4 q, 'x' || 6 / 3 \"Mixed\", (1 + 1) / 2 as y, 2 * 3 from dual").steps.front().sql);
    std::vector<std::string> names;
    for (int c = 0; c < sqlite3_column_count(st); ++c) names.push_back(sqlite3_column_name(st, c));
    sqlite3_finalize(st);
    EXPECT_EQ(names, (std::vector<std::string>{"7 / 2", "q", "Mixed", "y", "2 * 3"}));
}

// A chain of divisions is one call, however long; each step in turn (a
// null before the zero divisor gives null, the zero before a null fails).
TEST_F(OracleDivision, LongChains) {
    std::string chain = "select 1e300";
    for (int k = 0; k < 300; ++k) chain += " / 2";
    auto rows = Rows(chain + " from dual");
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(Number(rows[0][0]), 1e300 / std::pow(2.0, 300));
    const DivCase cases[] = {
        {"select 64 / 2 / 4 * 3 / 2 / 3 from dual", {}, 4.0},
        {"select 64 / :a / 0 from dual", {SqlValue{}}, std::nullopt},
        {"select 64 / 2 / :a / 0 / 2 from dual", {SqlValue{}}, std::nullopt},
        {"select 1e308 / 1e-308 / 1e308 from dual", {}, INFINITY},  // an infinity stays, as SQLite keeps it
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

// The rows before the failing one come from SQLite first, then the error.
TEST_F(OracleDivision, RowsBeforeTheFailingRow) {
    sqlite3_stmt* st = s_.Prepare(Translate("select level, 12 / (level - 4) from dual connect by level <= (9)").steps.front().sql);
    std::vector<double> got;
    int rc;
    while ((rc = sqlite3_step(st)) == SQLITE_ROW) got.push_back(sqlite3_column_double(st, 1));
    const int code = s_.LastError(rc).code;
    sqlite3_finalize(st);
    EXPECT_EQ(got, (std::vector<double>{-4.0, -6.0, -12.0}));
    EXPECT_EQ(code, 1476);
}

// A failing INSERT or UPDATE changes nothing; DELETE and WHERE raise too.
TEST_F(OracleDivision, DmlWithZeroDivisors) {
    Run("create table t (n number, d number)");
    Run("insert into t values (8, 2)");
    Run("insert into t values (6, 3)");
    Run("insert into t values (5, 0)");
    Run("insert into t values (7, null)");
    auto table = [&] {
        std::vector<std::optional<double>> v;
        for (auto& r : Rows("select n from t order by rowid")) v.push_back(Number(r[0]));
        return v;
    };
    const std::vector<std::optional<double>> before{8.0, 6.0, 5.0, 7.0};
    EXPECT_EQ(ErrorOf("update t set n = n / d"), 1476);
    EXPECT_EQ(table(), before);
    EXPECT_EQ(ErrorOf("insert into t values (1 / 0, 1)"), 1476);
    EXPECT_EQ(ErrorOf("insert into t select n / d, d from t"), 1476);
    EXPECT_EQ(ErrorOf("delete from t where n / d > 1"), 1476);
    EXPECT_EQ(table(), before);
    // without the zero the same statements run, and a null divisor is null
    Run("update t set n = n / d where d <> 0 or d is null");
    EXPECT_EQ(table(), (std::vector<std::optional<double>>{4.0, 2.0, 5.0, std::nullopt}));
}

// A PL/SQL assignment evaluates its expression as a query of one row.
TEST_F(OracleDivision, PlsqlAssignment) {
    Plan p = Translate("BEGIN :x := 1/0; END;");
    ASSERT_EQ(p.steps.size(), 1u);
    ASSERT_EQ(p.steps[0].body.size(), 1u);
    const Step& assign = p.steps[0].body[0];
    ASSERT_EQ(assign.kind, Step::Assign);
    try {
        RowsOf(assign.sql);
        FAIL();
    } catch (const SqlError& e) {
        EXPECT_EQ(e.code, 1476);
    }
    Plan ok = Translate("BEGIN :x := :y / 4; END;");
    auto rows = RowsOf(ok.steps[0].body[0].sql, {SqlValue{}, SqlValue::OfInt(10)});
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(Number(rows[0][0]), 2.5);
}

// The generator gives the error at the row SQLite does, and the rows before.
TEST(OracleDivisionGenerator, FailsAtTheRowSqliteDoes) {
    Plan plan = Translate("select level, 12 / (level - 4) from dual connect by level <= 9");
    ASSERT_TRUE(plan.generator);
    auto g = RowGenerator::Start(plan.generator, {}, nullptr);
    ASSERT_TRUE(g);
    std::vector<double> got;
    int code = 0;
    while (!g->Done()) {
        try {
            auto row = g->NextValues();
            got.push_back(row[1].d);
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
