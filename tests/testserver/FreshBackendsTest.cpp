// Backends made ahead of their sessions come with the statements they were
// given prepared.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "pg/Database.h"
#include "pg/FreshBackends.h"

namespace tsrv {
namespace {

TEST(FreshBackendsKept, NewBackendsComeWithTheirStatementsPrepared) {
    Database db("");
    FreshBackends fresh(db.SessionConnInfo(), "", 1, [] { return uint64_t{0}; },
                        {{"t_kept", "SELECT 41 + 1", 0},
                         {"t_broken", "SELECT * FROM no_such_table", 0},
                         {"t_param", "SELECT CAST($1 AS integer) + 1", 1}});
    const std::string count = "SELECT count(*) FROM pg_prepared_statements WHERE name = 't_kept'";
    std::unique_ptr<PgConn> first = fresh.Take("");  // made now: nothing prepared
    EXPECT_EQ(first->Exec(count).Text(0, 0), "0");
    std::unique_ptr<PgConn> made;
    for (int i = 0; i < 200 && !made; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
        std::unique_ptr<PgConn> c = fresh.Take("");
        if (c->Exec(count).Text(0, 0) == "1") made = std::move(c);
    }
    ASSERT_TRUE(made) << "no backend made ahead came with its statement";
    // used as it was kept: not prepared a second time
    EXPECT_EQ(made->ExecKept("t_kept", "SELECT 41 + 1", {}).Text(0, 0), "42");
    EXPECT_EQ(made->Exec(count).Text(0, 0), "1");
    // none of them ran: a statement of parameters was only prepared
    EXPECT_EQ(made->ExecKept("t_param", "SELECT CAST($1 AS integer) + 1", {PgParam{0, false, false, "6"}}).Text(0, 0), "7");
    EXPECT_EQ(made->Exec("SELECT count(*) FROM pg_prepared_statements WHERE name IN ('t_kept', 't_param')").Text(0, 0), "2");
    // one that failed is not there, and made at its first use
    EXPECT_EQ(made->Exec("SELECT count(*) FROM pg_prepared_statements WHERE name = 't_broken'").Text(0, 0), "0");
}

// With none ready, a session takes the one being made rather than making a
// cold one of its own; it waits no longer than it was told.
TEST(FreshBackendsKept, ASessionTakesTheBackendBeingMade) {
    Database db("");
    const std::string count = "SELECT count(*) FROM pg_prepared_statements WHERE name = 't_kept'";
    for (const bool patient : {true, false}) {
        // backends take a while to make (their warm-up sleeps)
        FreshBackends fresh(db.SessionConnInfo(), "SELECT pg_sleep(0.3)", 1, [] { return uint64_t{0}; },
                            {{"t_kept", "SELECT 1", 0}}, std::chrono::milliseconds(patient ? 10000 : 0));
        std::unique_ptr<PgConn> first = fresh.Take("");  // starts the makers
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        const auto start = std::chrono::steady_clock::now();
        std::unique_ptr<PgConn> second = fresh.Take("");
        const auto waited = std::chrono::steady_clock::now() - start;
        EXPECT_EQ(second->Exec(count).Text(0, 0), patient ? "1" : "0") << patient;
        if (!patient) {
            EXPECT_LT(waited, std::chrono::milliseconds(250));
        }
    }
}

}  // namespace
}  // namespace tsrv
