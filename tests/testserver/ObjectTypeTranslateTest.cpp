// Object types in the dialect layer, without a database: what CREATE and
// DROP TYPE ask of the bootstrap routines, the statements they refuse, and
// how attribute paths, TABLE() and IS NOT NULL are written for PostgreSQL.
#include <gtest/gtest.h>

#include <string>

#include "dialect/Dialect.h"

namespace tsrv {
namespace {

Plan Scott(const std::string& sql) { return Translate(sql, TranslateContext{"SCOTT", nullptr}); }

int ErrorOf(const std::string& sql) {
    try {
        Scott(sql);
    } catch (const SqlError& e) {
        return e.code;
    }
    return 0;
}

TEST(ObjectTypeTranslate, TypesAreMadeByTheBootstrapRoutines) {
    struct Case {
        const char* sql;
        const char* want;  // in the last statement
    } const cases[] = {
        {"create type t_a as object (x number(5,2), y varchar2(10 char))",
         "ora.create_object_type('SCOTT', 'T_A', 'scott.t_a', false, true, true, NULL, NULL"},
        {"create or replace type hr.t_b as object (x number) not final",
         "ora.create_object_type('HR', 'T_B', 'hr.t_b', true, false, true, NULL, NULL"},
        {"create type t_c under t_a (z date)", "ora.create_object_type('SCOTT', 'T_C', 'scott.t_c', false, true, true, 'SCOTT', 'T_A'"},
        {"create type t_d as varray(5) of number", "ora.create_collection_type('SCOTT', 'T_D', 'scott.t_d', false, 'VARRAY', 5,"},
        {"create type t_e as varying array (7) of t_a", "'VARRAY', 7, CAST(ROW(NULL, NULL, 'scott.t_a', 'SCOTT', 'T_A'"},
        {"create type t_f as table of hr.t_b;", "'TABLE', NULL, CAST(ROW(NULL, NULL, 'hr.t_b', 'HR', 'T_B'"},
        {"create type t_g as table of sys.xmltype", "CAST(ROW(NULL, NULL, 'xml', 'SYS', 'XMLTYPE'"},
        // methods are accepted and not kept
        {"create type t_h as object (x number, member function f return number, map member function m return number)",
         "CAST(ARRAY[CAST(ROW('X', 'x', 'numeric', NULL, 'NUMBER'"},
        {"drop type t_a force", "ora.drop_object_type('SCOTT', 'T_A', true)"},
        {"drop type hr.t_b", "ora.drop_object_type('HR', 'T_B', false)"},
    };
    for (const Case& c : cases) {
        const Plan plan = Scott(c.sql);
        ASSERT_EQ(plan.kind, Plan::Ddl) << c.sql;
        ASSERT_FALSE(plan.ddl.empty()) << c.sql;
        EXPECT_NE(plan.ddl.back().find(c.want), std::string::npos) << c.sql << "\n" << plan.ddl.back();
    }
}

TEST(ObjectTypeTranslate, MalformedTypesAreRefused) {
    struct Case {
        const char* sql;
        int code;
    } const cases[] = {
        {"create type t as varray(0) of number", 902},
        {"create type t as varray(n) of number", 902},
        {"create type t as varray(5) number", 905},
        {"create type t as table of number index by pls_integer", 6550},
        {"create type t as object (x number) extra", 933},
        {"create type t as object (x long)", 902},
        {"create type t as object (x number", 907},
        {"create type t as object ()", 6550},
        {"drop type t cascade", 933},
        {"create type t as opaque varying (*) using library l", 3001},
    };
    for (const Case& c : cases) EXPECT_EQ(ErrorOf(c.sql), c.code) << c.sql;
}

TEST(ObjectTypeTranslate, PathsTablesAndNotNull) {
    struct Case {
        const char* sql;
        const char* want;  // in the PostgreSQL text
    } const cases[] = {
        {"select t.o.a from tab t", "(t.o).a"},
        {"select t.o.a.b from tab t where t.o.a.b > 1", "(t.o).a.b > 1"},
        // the user's schema, SYS and sequences name no attribute
        {"select scott.tab.col from scott.tab", "scott.tab.col"},
        {"select hr.seq.nextval from dual", "nextval('hr.seq')"},
        {"select x.column_value from tab t, table(t.c) x", "unnest(t.c) x (column_value)"},
        {"select column_value from table(t_d(1, 2))", "unnest(t_d(1, 2)) AS \"ora$coll1\" (column_value)"},
        {"select 1 from tab t where t.o is not null", "t.o is NULL IS FALSE"},
        {"select cast(multiset(select 1 from dual) as t_d) from dual", "ARRAY(select 1 AS \"1\" from dual) as scott.t_d)"},
    };
    for (const Case& c : cases) {
        const Plan plan = Scott(c.sql);
        EXPECT_NE(plan.sql.find(c.want), std::string::npos) << c.sql << "\n" << plan.sql;
    }
}

}  // namespace
}  // namespace tsrv
