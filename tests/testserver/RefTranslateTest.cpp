// Object tables and REFs in the dialect layer, without a database: the
// statements DDL asks of the bootstrap routines (sql/refs.sql) and how
// REF(alias), DEREF, IS [NOT] DANGLING and REFTOHEX are written.
#include <gtest/gtest.h>

#include <string>

#include "dialect/Dialect.h"

namespace tsrv {
namespace {

Plan Scott(const std::string& sql) { return Translate(sql, TranslateContext{"SCOTT", nullptr}); }

std::string AllDdl(const Plan& p) {
    std::string all;
    for (const std::string& s : p.ddl) all += s + "\n";
    return all;
}

TEST(RefTranslate, DdlAsksTheBootstrapRoutines) {
    struct Case {
        const char* sql;
        std::vector<const char*> want;  // in this order
    } const cases[] = {
        {"create table people of person_t",
         {"ora.create_object_table('SCOTT', 'PEOPLE', 'scott.people', 'scott.people$obj', 'SCOTT', 'PERSON_T')"}},
        {"create table hr.staff of scott.person_t",
         {"ora.create_object_table('HR', 'STAFF', 'hr.staff', 'hr.staff$obj', 'SCOTT', 'PERSON_T')"}},
        // an object table becomes a plain one before it is dropped
        {"drop table people", {"ora.unwrap_object_table('SCOTT', 'PEOPLE', 'scott.people')", "DROP TABLE people"}},
        // a REF column: its REF type is made first; SCOPE IS is not kept
        {"create table holder (id number, r ref person_t scope is people)",
         {"ora.ensure_ref_type('SCOTT', 'PERSON_T')", "r scott.person_t$ref"}},
        {"create type emp_t as object (id number, boss ref person_t)",
         {"ora.ensure_ref_type('SCOTT', 'PERSON_T')", "'scott.person_t$ref', 'SCOTT', 'PERSON_T'"}},
    };
    for (const Case& c : cases) {
        const std::string all = AllDdl(Scott(c.sql));
        size_t at = 0;
        for (const char* w : c.want) {
            const size_t found = all.find(w, at);
            EXPECT_NE(found, std::string::npos) << c.sql << "\nwant: " << w << "\nin:\n" << all;
            if (found != std::string::npos) at = found;
        }
    }
}

TEST(RefTranslate, QueriesReadRefsFromTheBaseTable) {
    struct Case {
        const char* sql;
        std::vector<const char*> want;
        const char* absent;  // not in the text (empty: nothing to check)
    } const cases[] = {
        {"select ref(p) from people p", {"p.\"ora$ref\"", "from people$obj p"}, ""},
        {"select p.name, reftohex(ref(p)) from scott.people p where p.age > 1",
         {"ora.reftohex(p.\"ora$ref\")", "scott.people$obj p"}, ""},
        {"select deref(h.r).name from holder h", {"(ora.deref(h.r)).name"}, "$obj"},
        {"select id from holder where r is dangling", {"ora.ref_dangling(r"}, "DANGLING"},
        {"select id from holder where r is not dangling", {"NOT ora.ref_dangling(r"}, "DANGLING"},
        // a column alias named as the REF's alias is no FROM item
        {"select x p from people q, people p where ref(p) is not null", {"from people q, people$obj p"}, "x$obj"},
    };
    for (const Case& c : cases) {
        const std::string sql = Scott(c.sql).sql;
        size_t at = 0;
        for (const char* w : c.want) {
            const size_t found = sql.find(w, at);
            EXPECT_NE(found, std::string::npos) << c.sql << "\nwant: " << w << "\nin: " << sql;
            if (found != std::string::npos) at = found;
        }
        if (*c.absent) EXPECT_EQ(sql.find(c.absent), std::string::npos) << c.sql << "\nin: " << sql;
    }
}

}  // namespace
}  // namespace tsrv
