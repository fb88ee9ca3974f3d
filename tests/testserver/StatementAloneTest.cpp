// A statement that holds nothing after it runs in PostgreSQL's own
// transaction of the statement when none is open, inside the open one
// otherwise.
#include <gtest/gtest.h>

#include <string>

#include "EngineFixture.h"

namespace tsrv {
namespace {

class StatementAlone : public EngineFixture {
protected:
    void SetUp() override {
        PgConn a(db_.SessionConnInfo());
        a.Run("CREATE TABLE test.sa (x int)");
    }
    std::string One(const std::string& sql) { return s_.StatementAlone(sql, {}).Text(0, 0); }
};

struct AloneCase {
    const char* title;
    bool openFirst;       // a row inserted (not committed) before
    const char* sql;      // run alone
    const char* value;    // its one value ("" when it fails)
    int error;            // the ORA code it fails with (0 none)
    bool openAfter;       // a PostgreSQL transaction is open after it
};

const AloneCase kAloneCases[] = {
    {"no transaction", false, "SELECT count(*) FROM test.sa", "0", 0, false},
    // inside the open one it sees its uncommitted row
    {"in a transaction", true, "SELECT count(*) FROM test.sa", "1", 0, true},
    {"fails, no transaction", false, "SELECT 1 / 0", "", 1476, false},
    // the row before stays: only the failing statement is undone
    {"fails in a transaction", true, "SELECT 1 / 0", "", 1476, true},
};

TEST_F(StatementAlone, RunsInTheOpenTransactionElseInItsOwn) {
    for (const AloneCase& c : kAloneCases) {
        if (c.openFirst) s_.Statement("INSERT INTO test.sa VALUES (1)", {}, true);
        int error = 0;
        std::string value;
        try {
            value = One(c.sql);
        } catch (const SqlError& e) {
            error = e.code;
        }
        EXPECT_EQ(error, c.error) << c.title;
        EXPECT_EQ(value, c.value) << c.title;
        EXPECT_EQ(s_.PgTransactionOpen(), c.openAfter) << c.title;
        EXPECT_EQ(s_.Pg().InTransaction(), c.openAfter) << c.title;
        // the session goes on; the row is still the transaction's
        EXPECT_EQ(s_.Statement("SELECT count(*) FROM test.sa", {}, false).Text(0, 0), c.openFirst ? "1" : "0") << c.title;
        s_.Rollback();
    }
}

TEST_F(StatementAlone, SettingsItChangesStayAsAfterACommit) {
    EXPECT_EQ(One("SELECT set_config('ora.client_info', 'alone', false)"), "alone");
    EXPECT_FALSE(s_.Pg().InTransaction());
    s_.Rollback();
    EXPECT_EQ(One("SELECT ora.setting('client_info')"), "alone");
}

TEST_F(StatementAlone, AFailureKeepsTheSessionsAlterSession) {
    s_.AlterSession("NLS_DATE_FORMAT", "YYYY-MM-DD");
    EXPECT_THROW(One("SELECT set_config('ora.nls_date_format', 'DD', false), 1 / 0"), SqlError);
    EXPECT_EQ(One("SELECT ora.setting('nls_date_format')"), "YYYY-MM-DD");
}

}  // namespace
}  // namespace tsrv
