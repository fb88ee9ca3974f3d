// Whether a PL/SQL block may change data: such a block's transaction is
// checked for work after it runs, and it is never run ahead in new backends.
// EXECUTE IMMEDIATE of a literal ALTER SESSION changes only settings.
#include <gtest/gtest.h>

#include <string>

#include "dialect/Dialect.h"

namespace tsrv {
namespace {

TEST(PlsqlWritesTranslate, ExecuteImmediateWritesUnlessItOnlySetsTheSession) {
    struct Case {
        const char* sql;
        bool writes;
    } const cases[] = {
        {"BEGIN EXECUTE IMMEDIATE 'alter session set TIME_ZONE = ''+1:00'''; END;", false},
        {"BEGIN BEGIN EXECUTE IMMEDIATE 'alter session set TIME_ZONE = ''-5:30''';  EXCEPTION WHEN OTHERS THEN NULL; END; "
         "BEGIN SELECT TZ_OFFSET(DBTIMEZONE) INTO :tz FROM SYS.DUAL; EXCEPTION WHEN OTHERS THEN :tz := '+00:00'; END; END;",
         false},
        {"BEGIN EXECUTE IMMEDIATE 'ALTER SESSION SET NLS_DATE_FORMAT = ''YYYY-MM-DD'''; :x := 1; END;", false},
        // data, or a text only known when it runs
        {"BEGIN EXECUTE IMMEDIATE 'insert into t values (1)'; END;", true},
        {"BEGIN EXECUTE IMMEDIATE 'delete from t'; END;", true},
        {"BEGIN EXECUTE IMMEDIATE 'create table t2 (n number)'; END;", true},
        {"BEGIN EXECUTE IMMEDIATE :stmt; END;", true},
        {"DECLARE s VARCHAR2(100) := 'alter session set TIME_ZONE = ''+1:00'''; BEGIN EXECUTE IMMEDIATE s; END;", true},
        // a setting beside a write still writes
        {"BEGIN EXECUTE IMMEDIATE 'alter session set TIME_ZONE = ''+1:00'''; INSERT INTO t VALUES (1); END;", true},
        {"BEGIN INSERT INTO t VALUES (1); EXECUTE IMMEDIATE 'alter session set TIME_ZONE = ''+1:00'''; END;", true},
    };
    for (const Case& c : cases) {
        const Plan plan = Translate(c.sql);
        EXPECT_EQ(plan.kind, Plan::Plsql) << c.sql;
        EXPECT_EQ(plan.plsqlWrites, c.writes) << c.sql << "\n" << plan.sql;
    }
}

}  // namespace
}  // namespace tsrv
