// What a new database session sets up: the user's schema (made once per
// change of objects), its start settings and its first end-to-end
// attributes (set together).
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "pg/Database.h"

namespace tsrv {
namespace {

class SessionStartFixture : public ::testing::Test {
protected:
    Database db_{""};
    PgConn own_{db_.SessionConnInfo()};

    std::string Value(const std::string& sql) { return own_.Exec(sql).Text(0, 0); }
    bool SchemaOf(const std::string& user) {
        return Value("SELECT count(*) FROM pg_namespace WHERE nspname = lower(" + own_.Literal(user) + ")") == "1" &&
               Value("SELECT count(*) FROM ora.users WHERE username = " + own_.Literal(user)) == "1";
    }
    // Drops the user's schema behind the server's back (no DDL of a session).
    void DropBehind(const std::string& user) {
        own_.Run("DROP SCHEMA " + own_.Identifier(LowerOf(user)) + " CASCADE; DELETE FROM ora.users WHERE username = " +
                 own_.Literal(user));
    }
    static std::string LowerOf(std::string s) {
        for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        return s;
    }
};

TEST_F(SessionStartFixture, SchemaIsMadeOncePerEpochAndAgainAfterDdl) {
    { DbSession first(db_, "SS_ONCE", 1); }
    ASSERT_TRUE(SchemaOf("SS_ONCE"));
    // a logon at the same epoch trusts what the first one made
    DropBehind("SS_ONCE");
    { DbSession again(db_, "SS_ONCE", 2); }
    EXPECT_FALSE(SchemaOf("SS_ONCE"));
    // another user is not covered by it
    { DbSession other(db_, "SS_OTHER", 3); }
    EXPECT_TRUE(SchemaOf("SS_OTHER"));
    // any DDL (a DROP USER among them) makes the next logon look again
    db_.DdlDone();
    { DbSession after(db_, "SS_ONCE", 4); }
    EXPECT_TRUE(SchemaOf("SS_ONCE"));
}

TEST_F(SessionStartFixture, SessionDdlForgetsMadeUsers) {
    { DbSession first(db_, "SS_DDL", 1); }
    DropBehind("SS_DDL");
    {
        DbSession s(db_, "SS_DDL_RUNNER", 2);
        s.Ddl({"CREATE TABLE ss_ddl_runner.t (x int)"});
    }
    { DbSession again(db_, "SS_DDL", 3); }
    EXPECT_TRUE(SchemaOf("SS_DDL"));
}

TEST(SessionStartMemo, AUserMadeBeforeADdlIsNotNoted) {
    Database db("");
    const uint64_t before = db.DdlEpoch();
    db.DdlDone();
    db.NoteUserMade("LATE", before);  // its making raced a DDL
    EXPECT_FALSE(db.UserMade("LATE", before));
    EXPECT_FALSE(db.UserMade("LATE", db.DdlEpoch()));
    db.NoteUserMade("LATE", db.DdlEpoch());
    EXPECT_TRUE(db.UserMade("LATE", db.DdlEpoch()));
    EXPECT_FALSE(db.UserMade("OTHER", db.DdlEpoch()));
}

struct AttributeCase {
    const char* title;
    std::vector<std::pair<std::string, std::string>> attributes;
    const char* expected;  // module|client_info|user|search path's first schema
};

const AttributeCase kAttributeCases[] = {
    {"none", {}, "-|-|SS_ATTR|ss_attr"},
    {"two", {{"MODULE", "m1"}, {"CLIENT_INFO", "it's"}}, "m1|it's|SS_ATTR|ss_attr"},
    // a name PostgreSQL refuses as a setting's: the start settings still hold
    {"refused name", {{"MODULE", "m2"}, {"BAD NAME", "x"}}, "-|-|SS_ATTR|ss_attr"},
};

TEST_F(SessionStartFixture, FirstAttributesComeWithTheStartSettings) {
    const std::string probe =
        "SELECT concat_ws('|', coalesce(ora.setting('module'), '-'), coalesce(ora.setting('client_info'), '-'), "
        "current_setting('ora.user'), (current_schemas(false))[1])";
    int id = 1;
    for (const AttributeCase& c : kAttributeCases) {
        DbSession s(db_, "SS_ATTR", id++, c.attributes);
        EXPECT_EQ(s.Pg().Exec(probe).Text(0, 0), c.expected) << c.title;
        // a rollback keeps them (they are no part of a transaction)
        s.Statement("SELECT 1", {}, true);
        s.Rollback();
        EXPECT_EQ(s.Pg().Exec(probe).Text(0, 0), c.expected) << c.title << " after rollback";
    }
}

}  // namespace
}  // namespace tsrv
