// Blocks called in a new backend before its session comes: nothing they do
// stays but the backend's caches.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "EngineFixture.h"
#include "pg/WarmBlocks.h"

namespace tsrv {
namespace {

// A block that would leave a trace, and what the warmed backend must see
// (as it saw before; and so, where given, the expected value).
struct Trace {
    const char* name;
    const char* body;
    const char* check;  // a query of one value
    const char* expected;
};

const Trace kTraces[] = {
    {"ins", "INSERT INTO w VALUES (1); b1 := 1;", "SELECT count(*) FROM test.w", "0"},
    {"upd", "UPDATE w2 SET x = x + 1;", "SELECT string_agg(x::text, ',') FROM test.w2", "7"},
    {"seq", "PERFORM nextval('wseq');", "SELECT last_value || '/' || is_called FROM test.wseq", "1/false"},
    // (a custom setting a rolled-back transaction made stays defined, empty:
    // the server reads that as unset)
    {"guc",
     "PERFORM set_config('ora.client_info', 'warm', false); PERFORM ora.pkgvar_set('p.v', 'x'); "
     "PERFORM set_config('search_path', 'public', false); PERFORM set_config('datestyle', 'SQL, DMY', false);",
     "SELECT concat_ws('|', coalesce(ora.setting('client_info'), '-'), ora.pkgvar_get('p.v', 'dflt'), "
     "current_setting('search_path'), "
     "current_setting('datestyle'), current_setting('statement_timeout'), current_setting('transaction_read_only'))",
     nullptr},
    {"tmp", "CREATE TEMP TABLE wt (x int); INSERT INTO wt VALUES (1);",
     "SELECT count(*) FROM pg_class WHERE relpersistence = 't'", "0"},
    {"ddl", "EXECUTE 'DROP TABLE test.w2';", "SELECT count(*) FROM pg_class WHERE relname = 'w2'", "1"},
    {"cur", "OPEN c FOR SELECT 1; b1 := 2;", "SELECT count(*) FROM pg_cursors WHERE name <> ''", "0"},
};

class WarmBlocksFixture : public EngineFixture {
protected:
    void SetUp() override {
        PgConn a(db_.SessionConnInfo());
        a.Run("CREATE TABLE test.w (x int); CREATE TABLE test.w2 (x int); INSERT INTO test.w2 VALUES (7); "
              "CREATE SEQUENCE test.wseq");
        a.Run("CREATE PROCEDURE ora.warm_read(INOUT b1 numeric) LANGUAGE plpgsql AS "
              "$$BEGIN SELECT count(*) INTO b1 FROM w; PERFORM pg_sleep(0.01); END$$");
        for (const Trace& t : kTraces)
            a.Run(std::string("CREATE PROCEDURE ora.warm_") + t.name +
                  "(INOUT b1 numeric) LANGUAGE plpgsql AS $$DECLARE c refcursor; BEGIN " + t.body + " END$$");
    }
    static std::string CallOf(const std::string& name) { return "CALL ora.warm_" + name + "(CAST(NULL AS numeric))"; }
    static std::string Value(PgConn& c, const std::string& sql) { return c.Exec(sql).Text(0, 0); }
};

TEST_F(WarmBlocksFixture, WarmedBackendKeepsNoTraceOfTheBlocks) {
    WarmBlocks blocks;
    for (const Trace& t : kTraces) blocks.Note("TEST", s_.StartSettings(), t.body, CallOf(t.name));
    ASSERT_EQ(blocks.Calls().size(), std::size(kTraces));
    PgConn c(db_.SessionConnInfo());
    std::vector<std::string> before;
    for (const Trace& t : kTraces) before.push_back(Value(c, t.check));
    EXPECT_EQ(blocks.Warm(c), "TEST");
    EXPECT_FALSE(c.InTransaction());
    // nor does any other backend see one
    PgConn other(db_.SessionConnInfo());
    for (size_t i = 0; i < std::size(kTraces); ++i) {
        const Trace& t = kTraces[i];
        SCOPED_TRACE(t.name);
        EXPECT_EQ(Value(c, t.check), before[i]);
        EXPECT_EQ(Value(other, t.check), before[i]);
        if (t.expected) {
            EXPECT_EQ(before[i], t.expected);
        }
    }
    // the blocks are all still there to warm the next backend
    EXPECT_EQ(blocks.Calls().size(), std::size(kTraces));
}

TEST_F(WarmBlocksFixture, BlockDroppedMeanwhileLeavesTheList) {
    WarmBlocks blocks;
    blocks.Note("TEST", s_.StartSettings(), "b1 := 1;", CallOf("ins"));
    blocks.Note("TEST", s_.StartSettings(), "b1 := 1;", CallOf("gone"));
    blocks.Note("TEST", s_.StartSettings(), "b1 := 1;", CallOf("seq"));
    PgConn c(db_.SessionConnInfo());
    EXPECT_EQ(blocks.Warm(c), "TEST");
    EXPECT_EQ(blocks.Calls(), (std::vector<std::string>{CallOf("seq"), CallOf("ins")}));
    EXPECT_FALSE(c.InTransaction());
    EXPECT_EQ(Value(c, "SELECT count(*) FROM test.w"), "0");
}

// A block being called holds its tables as a reader would (this one for a
// while); a session's DDL (which gives up at once on a table another
// session holds) must never meet that, with two backends warmed at once
// (nor wait for ever behind them).
TEST_F(WarmBlocksFixture, SessionDdlNeverMeetsABlockBeingCalled) {
    WarmBlocks& blocks = db_.StartBlocks();
    blocks.Note("TEST", s_.StartSettings(), "", CallOf("read"));
    std::atomic<bool> stop{false};
    auto warm = [&] {
        PgConn c(db_.SessionConnInfo());
        while (!stop) blocks.Warm(c);
    };
    std::thread warmer(warm), second(warm);
    for (int i = 0; i < 30; ++i) {
        try {
            s_.Ddl({"ALTER TABLE test.w ADD COLUMN c" + std::to_string(i) + " int"});
        } catch (const SqlError& e) {
            ADD_FAILURE() << e.code << ": " << e.what();
        }
    }
    stop = true;
    warmer.join();
    second.join();
}

// Either side holds it, as many at once as come, never both; a side that
// waits stops the other's new holders.
TEST(SideLock, SidesExcludeEachOther) {
    SideLock l;
    ASSERT_TRUE(l.TryLock(SideLock::sdWarm));
    ASSERT_TRUE(l.TryLock(SideLock::sdWarm));
    EXPECT_FALSE(l.TryLock(SideLock::sdDdl));
    std::atomic<bool> got{false};
    std::thread ddl([&] {
        l.Lock(SideLock::sdDdl);
        got = true;
        l.Unlock(SideLock::sdDdl);
    });
    while (l.TryLock(SideLock::sdWarm)) {  // until the DDL waits
        l.Unlock(SideLock::sdWarm);
        std::this_thread::yield();
    }
    l.Unlock(SideLock::sdWarm);
    EXPECT_FALSE(got);
    l.Unlock(SideLock::sdWarm);
    ddl.join();
    EXPECT_TRUE(got);
    EXPECT_TRUE(l.TryLock(SideLock::sdWarm));
    l.Unlock(SideLock::sdWarm);
}

TEST(WarmBlocks, BlocksOfLastingEffectsAreNotKept) {
    struct Case {
        const char* body;
        bool warmable;
    };
    const Case cases[] = {
        {"SELECT count(*) INTO b1 FROM all_users;", true},
        {"b1 := ora.dbms_random_value();", false},
        {"PERFORM setseed(0.5);", false},
        {"PERFORM pg_catalog.pg_advisory_lock(1);", false},
        {"CALL dbms_lock.sleep(1);", false},
        {"PERFORM pg_sleep(1);", false},
        {"EXECUTE 'PREPARE p AS SELECT 1';", false},
        {"PERFORM dbms_pipe.send_message('p');", false},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.body);
        EXPECT_EQ(WarmBlocks::Warmable(k.body), k.warmable);
        WarmBlocks blocks;
        blocks.Note("U", "u", k.body, "CALL ora.x()");
        EXPECT_EQ(blocks.Calls().size(), k.warmable ? 1u : 0u);
    }
}

TEST(WarmBlocks, ListIsOfTheLastUserBoundedAndMostRecentFirst) {
    WarmBlocks blocks;
    for (size_t i = 0; i < WarmBlocks::kMostBlocks + 3; ++i) blocks.Note("A", "a", "", "CALL b" + std::to_string(i));
    std::vector<std::string> calls = blocks.Calls();
    ASSERT_EQ(calls.size(), WarmBlocks::kMostBlocks);
    EXPECT_EQ(calls.front(), "CALL b" + std::to_string(WarmBlocks::kMostBlocks + 2));
    // noted again: moves to the front, once
    blocks.Note("A", "a", "", calls.back());
    EXPECT_EQ(blocks.Calls().front(), calls.back());
    EXPECT_EQ(blocks.Calls().size(), WarmBlocks::kMostBlocks);
    // another user's (or another search path's) block starts a new list
    blocks.Note("B", "b", "", "CALL other");
    EXPECT_EQ(blocks.Calls(), std::vector<std::string>{"CALL other"});
    blocks.Note("B", "b2", "", "CALL third");
    EXPECT_EQ(blocks.Calls(), std::vector<std::string>{"CALL third"});
}

}  // namespace
}  // namespace tsrv
