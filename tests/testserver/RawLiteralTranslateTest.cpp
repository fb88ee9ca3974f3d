// Text literals the statement reads as RAW (a RAW or BLOB column's value, a
// comparison with one, UTL_RAW's arguments, a PL/SQL RAW variable) are hex
// digits: written for PostgreSQL as HEXTORAW's conversion.
#include <gtest/gtest.h>

#include <string>

#include "dialect/Dialect.h"

namespace tsrv {
namespace {

// T (ID NUMBER, R RAW, B BLOB, V VARCHAR2); U (ID NUMBER, R VARCHAR2)
struct Tables : Catalog {
    std::vector<Routine> FindRoutines(const std::vector<std::string>&) override { return {}; }
    std::vector<TableColumn> TableColumns(const std::string& table) override {
        if (table == "t" || table == "scott.t") return {{"id", false}, {"r", true}, {"b", true}, {"v", false}};
        if (table == "u") return {{"id", false}, {"r", false}};
        return {};
    }
};

std::string Sql(const std::string& sql) {
    Tables tables;
    return Translate(sql, TranslateContext{"SCOTT", &tables}).sql;
}

constexpr const char* kHex = "ora.hextoraw('";

TEST(RawLiteralTranslate, TextsReadAsRawBecomeHexDigits) {
    struct Case {
        const char* sql;
        const char* hex;  // the literal read as hex digits ("" none)
    } const cases[] = {
        {"insert into t (id, r) values (1, '41AB')", "ora.hextoraw('41AB')"},
        {"insert into t values (1, '41', '42', '43')", "ora.hextoraw('41'), ora.hextoraw('42'), '43'"},
        {"insert into scott.t (v, b) values ('x', q'[0a]')", "'x', ora.hextoraw('0a')"},
        {"update t set r = 'ff', v = 'ff' where r <> '00'", "r = ora.hextoraw('ff'), v = 'ff' where r <> ora.hextoraw('00')"},
        {"delete t where '0A' = r and v = '0A'", "ora.hextoraw('0A') = r and v = '0A'"},
        {"select id from t x where x.r in ('01', '02') and x.r not in ('03')",
         "x.r in (ora.hextoraw('01'), ora.hextoraw('02')) and x.r not in (ora.hextoraw('03'))"},
        {"select utl_raw.length('4142') from dual", "ora.hextoraw('4142')"},
        // a bind compared with a RAW column is read as RAW too
        {"select id from t where r = :a and v = :b", "r = ora.as_raw($1) and v = $2"},
        {"select id from t where :a = r or r in (:b, 'ff')", "ora.as_raw($1) = r or r in (ora.as_raw($2), ora.hextoraw('ff'))"},
        {"update t set r = :1, v = :2 where id = :3", "r = ora.as_raw($1), v = $2 where id = $3"},
        {"select utl_raw.substr('4142', 1, 1) from dual", "ora.hextoraw('4142'), 1, 1"},
        // a part of a larger expression, a column of another type in a
        // table of the statement, an empty text (NULL): as they are
        {"update t set r = '41' || '42'", ""},
        {"select t.id from t join u on u.id = t.id where r = '41'", ""},
        {"insert into t (id, r) values (1, '')", ""},
        {"insert into t (id, r) values (1, 'a' || 'b')", ""},
        {"insert into t (id, r) select 1, '41' from dual", ""},
        {"select utl_raw.cast_to_raw('41') from dual", ""},
    };
    for (const Case& c : cases) {
        const std::string sql = Sql(c.sql);
        if (*c.hex) EXPECT_NE(sql.find(c.hex), std::string::npos) << c.sql << "\n" << sql;
        else EXPECT_EQ(sql.find(kHex), std::string::npos) << c.sql << "\n" << sql;
    }
}

// A statement cut short is handed on whole for PostgreSQL to refuse: no
// word of it is lost, and only a literal that is complete is converted.
TEST(RawLiteralTranslate, CutStatementsArePassedOnWhole) {
    struct Case {
        const char* sql;
        const char* expected;
    };
    const Case cases[] = {
        {"insert into t (", "insert into t ("},
        {"insert into t (r", "insert into t (r"},
        {"insert into t (r) values (", "insert into t (r) values ("},
        {"insert into t (r) values ('41'", "insert into t (r) values (ora.hextoraw('41')"},
        {"insert into t values", "insert into t values"},
        {"insert into", "insert into"},
        {"update t set r =", "update t set r ="},
        {"select * from t where r = '41' =", "select * from t where r = '41' ="},
        {"select * from t where r in (", "select * from t where r in ("},
        {"select * from t where r in ('41',", "select * from t where r in (ora.hextoraw('41'),"},
        {"select utl_raw.length(", "select utl_raw.length( AS \"UTL_RAW.LENGTH(\""},
        {"select utl_raw.", "select utl_raw. AS \"UTL_RAW.\""},
        {"delete from t where '41' =", "delete from t where '41' ="},
        {"select * from", "select * from"},
    };
    for (const Case& c : cases) {
        try {
            EXPECT_EQ(Sql(c.sql), c.expected) << c.sql;
        } catch (const SqlError& e) {
            ADD_FAILURE() << c.sql << ": refused with ORA-" << e.code << " " << e.what();
        }
    }
}

}  // namespace
}  // namespace tsrv
