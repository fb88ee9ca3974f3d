// Which translated INSERTs become one statement of many rows, and the text
// they become.
#include <gtest/gtest.h>

#include "dialect/MultiRowInsert.h"

namespace tsrv {
namespace {

struct Usable {
    const char* sql;
    size_t params;
    const char* table;
    const char* twoRows;
};

const Usable kUsable[] = {
    {"insert into t values ($1, $2)", 2, "t", "insert into t values ($1, $2), ($3, $4)"},
    {"INSERT INTO s.t (a, b) VALUES ($2, $1) RETURNING tableoid, ctid", 2, "s.t",
     "INSERT INTO s.t (a, b) VALUES ($2, $1), ($4, $3) RETURNING tableoid, ctid"},
    {"insert into \"Odd (name)\" values ($1, 'x$1''y', NULL, DEFAULT, -2.5)", 1, "\"Odd (name)\"",
     "insert into \"Odd (name)\" values ($1, 'x$1''y', NULL, DEFAULT, -2.5), ($2, 'x$1''y', NULL, DEFAULT, -2.5)"},
    {"insert into t values (CAST($1 AS numeric(10,2)), $2::pg_catalog.text, CAST($1 AS ora.date))", 2, "t",
     "insert into t values (CAST($1 AS numeric(10,2)), $2::pg_catalog.text, CAST($1 AS ora.date)), "
     "(CAST($3 AS numeric(10,2)), $4::pg_catalog.text, CAST($3 AS ora.date))"},
};

TEST(MultiRowInsert, SimpleRowsRepeatWithTheirParametersNumberedOn) {
    for (const Usable& u : kUsable) {
        SCOPED_TRACE(u.sql);
        MultiRowInsert m(u.sql, u.params);
        ASSERT_TRUE(m.Usable());
        EXPECT_EQ(m.Table(), u.table);
        EXPECT_EQ(m.Text(1), u.sql);
        EXPECT_EQ(m.Text(2), u.twoRows);
    }
}

// A row of its parameters in order, and nothing else, inserts from one array
// a parameter; any other row keeps its multi-row text.
TEST(MultiRowInsert, ARowOfItsParametersInOrderInsertsFromArrays) {
    const struct {
        const char* sql;
        size_t params;
        const char* arrays;  // nullptr: not by arrays
    } kCases[] = {
        {"insert into t values ($1, $2)", 2,
         "insert into t SELECT * FROM ROWS FROM (pg_catalog.unnest($1), pg_catalog.unnest($2))"},
        {"INSERT INTO s.t (a, b, c) VALUES ( $1 ,$2,\n$3 ) RETURNING tableoid, ctid", 3,
         "INSERT INTO s.t (a, b, c) SELECT * FROM ROWS FROM (pg_catalog.unnest($1), pg_catalog.unnest($2), "
         "pg_catalog.unnest($3)) RETURNING tableoid, ctid"},
        {"insert into t values ($2, $1)", 2, nullptr},
        {"insert into t values ($1, $1)", 2, nullptr},
        {"insert into t values ($1, NULL, $2)", 2, nullptr},
        {"insert into t values ($1, DEFAULT)", 1, nullptr},
        {"insert into t values (CAST($1 AS ora.date))", 1, nullptr},
        {"insert into t values (-$1)", 1, nullptr},
        {"insert into t values ($1, 'x')", 1, nullptr},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.sql);
        MultiRowInsert m(c.sql, c.params);
        ASSERT_TRUE(m.Usable());
        EXPECT_EQ(m.ParamsInOrder(), c.arrays != nullptr);
        if (c.arrays) EXPECT_EQ(m.ArraysText(), c.arrays);
    }
}

// Texts that must stay one statement a row: what a row reads or calls
// could see the rows inserted before it, and what the scan cannot vouch for.
TEST(MultiRowInsert, AnythingBeyondConstantsAndCastsStaysOneARow) {
    const char* kKept[] = {
        "insert into t values ((select max(id) + 1 from t), $1)",
        "insert into t values (nextval('s'), $1)",
        "insert into t values (ora.sysdate(), $1)",
        "insert into t values ($1 || $2)",
        "insert into t select $1 from dual",
        "insert into t values ($1) on conflict do nothing",
        "insert into t values ($1) RETURNING id",
        "insert into t values ($1), ($2)",
        "insert into t default values",
        "insert into t (a) select * from (values ($1)) v",
        "insert into t values ($1, E'it\\'s')",
        "insert into t values ($1, $$x$$)",
        "insert into t values ($1) -- note",
        "insert into t values ($3)",
        "update t set a = $1",
        "insert into t values ($1, 'open",
        "insert into t values (CAST($1 AS timestamp with time zone))",
    };
    for (const char* sql : kKept) {
        SCOPED_TRACE(sql);
        EXPECT_FALSE(MultiRowInsert(sql, 2).Usable());
    }
}

}  // namespace
}  // namespace tsrv
