// Array DML on a session's connection: many rows a round trip, and for a
// failing row Oracle's rules (the rows before stay, the row is undone whole,
// the caller decides whether the others go on).
#include <set>

#include "EngineFixture.h"

namespace tsrv {
namespace {

// The table offers two ways to make a row fail: a repeated id gives code 1, and a val of 100 or
// more gives code 2290.
class StatementRows : public EngineFixture {
protected:
    void SetUp() override {
        Run("create table arr (id number primary key, grp number, val number check (val < 100))");
        // Committed so that a test's Rollback takes away its rows but not the table.
        s_.Commit();
    }

    // kept and counts run in parallel, as do failed and codes; the numbers in kept and failed are
    // positions in the input, not ids.
    struct Outcome {
        std::vector<size_t> kept, failed;
        std::vector<int> codes;
        std::vector<uint64_t> counts;
        int thrown = 0;  // the code of the error that stopped the rows
    };

    // Runs sql over the rows (each a list of texts, "" for NULL, typed as
    // types says: 0 for none); goOn: failing rows are recorded and the
    // others go on.
    Outcome RunRows(const std::string& sql, const std::vector<std::vector<std::string>>& rows,
                    const std::vector<unsigned>& types, bool goOn) {
        Outcome o;
        std::vector<PgParam> params;
        try {
            s_.StatementRows(
                sql, rows.size(),
                [&](size_t r) -> const std::vector<PgParam>& {
                    // One vector serves all rows, so the reference handed out holds a row's values
                    // only until the next row is asked for. types must have an entry for each
                    // value of the row.
                    params.clear();
                    for (size_t i = 0; i < rows[r].size(); ++i)
                        params.push_back(PgParam{types[i], rows[r][i].empty(), false, rows[r][i]});
                    return params;
                },
                [&](size_t r, PgResult& result) {
                    o.kept.push_back(r);
                    o.counts.push_back(result.Affected());
                },
                [&](size_t r, const SqlError& e) {
                    o.failed.push_back(r);
                    o.codes.push_back(e.code);
                    // When this returns false, the failing row has already been recorded; the
                    // error then reaches the catch below and sets thrown.
                    return goOn;
                });
        } catch (const SqlError& e) {
            o.thrown = e.code;
        }
        return o;
    }

    std::vector<int64_t> Ids() {
        std::vector<int64_t> out;
        for (const auto& row : Rows("select id from arr order by id", {}, nullptr, 100000))
            out.push_back(std::stoll(*Decimal(row[0])));
        return out;
    }
};

// Row i gets id i, or -1 if it is listed in repeats. A single -1 fails only if the table already
// holds that id, so the tests insert it first.
std::vector<std::vector<std::string>> Inserts(size_t n, const std::set<size_t>& repeats) {
    std::vector<std::vector<std::string>> rows;
    for (size_t i = 0; i < n; ++i) rows.push_back({repeats.count(i) ? "-1" : std::to_string(i), "0", "1"});
    return rows;
}

// The positions 0 to n-1 without the skipped ones: Upto(5, {0, 3}) gives 1, 2, 4.
std::vector<size_t> Upto(size_t n, const std::set<size_t>& skip = {}) {
    std::vector<size_t> v;
    for (size_t i = 0; i < n; ++i)
        if (!skip.count(i)) v.push_back(i);
    return v;
}

constexpr const char* kInsert = "INSERT INTO arr VALUES ($1, $2, $3)";
const std::vector<unsigned> kNumbers = {pgoid::kNumeric, pgoid::kNumeric, pgoid::kNumeric};

TEST_F(StatementRows, TheFirstFailureStopsWhereverItFalls) {
    struct Case {
        // The failing row is the first, the last, one in between, or on either side of position
        // 1000.
        size_t rows, failing;
    } cases[] = {{4, 0}, {2500, 999}, {2500, 1000}, {2500, 1777}, {2500, 2499}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.failing);
        // Left uncommitted, so the check of the ids also shows that work done before the call
        // survives the failure. The Rollback at the end empties the table for the next case.
        Run("insert into arr values (-1, 0, 0)");
        Outcome o = RunRows(kInsert, Inserts(c.rows, {c.failing}), kNumbers, false);
        EXPECT_EQ(o.thrown, 1);
        EXPECT_EQ(o.failed, std::vector<size_t>{c.failing});
        EXPECT_EQ(o.kept, Upto(c.failing));
        std::vector<int64_t> ids{-1};
        for (size_t i = 0; i < c.failing; ++i) ids.push_back(static_cast<int64_t>(i));
        EXPECT_EQ(Ids(), ids);
        EXPECT_TRUE(s_.InTransaction());
        s_.Rollback();
    }
}

TEST_F(StatementRows, FailingRowsAreReportedInOrderAndTheOthersApplied) {
    // Takes in the first and last rows and three failures in a row, 999 to 1001.
    const std::set<size_t> repeats = {0, 5, 999, 1000, 1001, 2048, 2499};
    Run("insert into arr values (-1, 0, 0)");
    Outcome o = RunRows(kInsert, Inserts(2500, repeats), kNumbers, true);
    EXPECT_EQ(o.thrown, 0);
    EXPECT_EQ(o.failed, std::vector<size_t>(repeats.begin(), repeats.end()));
    EXPECT_EQ(o.codes, std::vector<int>(repeats.size(), 1));
    EXPECT_EQ(o.kept, Upto(2500, repeats));
    EXPECT_EQ(o.counts, std::vector<uint64_t>(2500 - repeats.size(), 1));
    // 2500 rows less 7 failures, plus the row inserted beforehand, make 2494.
    EXPECT_EQ(Ids().size(), 2500 - repeats.size() + 1);
}

TEST_F(StatementRows, RowsThatAllFailStartNoWork) {
    Run("insert into arr values (-1, 0, 0)");
    // Without this commit the inserted row would itself hold a transaction open, and the last
    // check could not tell whether the failing rows had started one.
    s_.Commit();
    const std::vector<size_t> all = Upto(1200);
    Outcome o = RunRows(kInsert, Inserts(1200, {all.begin(), all.end()}), kNumbers, true);
    EXPECT_EQ(o.failed.size(), 1200u);
    EXPECT_TRUE(o.kept.empty());
    EXPECT_FALSE(s_.InTransaction());
}

TEST_F(StatementRows, AFailingRowUndoesEveryTableRowItChanged) {
    std::vector<std::vector<std::string>> rows;
    // Each group gets 500 rows, 100 for each val of 0, 10, 20, 30 and 40, so every group starts
    // with a sum of 10000.
    for (size_t i = 0; i < 1500; ++i) rows.push_back({std::to_string(i), std::to_string(i % 3), std::to_string(10 * (i % 5))});
    ASSERT_EQ(RunRows(kInsert, rows, kNumbers, false).kept.size(), 1500u);
    // group 1 holds rows at 40: +65 breaks the check for some, so for none
    Outcome o = RunRows("UPDATE arr SET val = val + $1 WHERE grp = $2", {{"5", "0"}, {"65", "1"}, {"1", "2"}, {"1", "9"}},
                        {pgoid::kNumeric, pgoid::kNumeric}, true);
    EXPECT_EQ(o.failed, std::vector<size_t>{1});
    EXPECT_EQ(o.codes, std::vector<int>{2290});
    // Counts exist only for the rows kept, 0, 2 and 3. Group 9 matches nothing, which is a success
    // with count 0 and not a failure.
    EXPECT_EQ(o.counts, (std::vector<uint64_t>{500, 500, 0}));
    auto sums = Rows("select grp, sum(val) from arr group by grp order by grp");
    ASSERT_EQ(sums.size(), 3u);
    EXPECT_EQ(*Decimal(sums[0][1]), "12500");  // 500 rows of 0..40 (10000) + 5 each
    // In group 1 a val of 30 would reach an allowed 95, but 40 would reach 105, so the whole
    // update is undone and the sum is unchanged.
    EXPECT_EQ(*Decimal(sums[1][1]), "10000");
    EXPECT_EQ(*Decimal(sums[2][1]), "10500");
}

TEST_F(StatementRows, ParametersOfNoTypeBecomeTextWherePostgresCannotTell) {
    ASSERT_EQ(RunRows(kInsert, Inserts(10, {}), kNumbers, false).kept.size(), 10u);
    // $2 alone tells no type: the rows run again with it as text
    Outcome o = RunRows("UPDATE arr SET val = 50 WHERE id = $1 AND $2 IS NULL",
                        {{"1", ""}, {"2", "x"}, {"3", ""}, {"4", ""}}, {pgoid::kNumeric, 0}, false);
    EXPECT_EQ(o.thrown, 0);
    // The second row passes "x", which is not null, so it updates nothing; the empty texts arrive
    // as NULL and let ids 1, 3 and 4 change.
    EXPECT_EQ(o.counts, (std::vector<uint64_t>{1, 0, 1, 1}));
    auto changed = Rows("select count(*) from arr where val = 50");
    EXPECT_EQ(*Decimal(changed[0][0]), "3");
}

}  // namespace
}  // namespace tsrv
