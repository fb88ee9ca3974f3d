// The length checks of VARCHAR2 (bytes or characters) and RAW columns: a
// value longer than its column is ORA-12899 naming the column and both
// lengths, whatever the user's schema defines under PostgreSQL's names.
#include <gtest/gtest.h>

#include <string>

#include "EngineFixture.h"

namespace tsrv {
namespace {

using ColumnLength = EngineFixture;

class ColumnLengthChecks : public ColumnLength {
protected:
    void SetUp() override { Run("create table lens (s varchar2(3), c varchar2(3 char), r raw(2))"); }

    std::string Insert(const std::string& values) {
        try {
            Run("insert into lens values (" + values + ")");
        } catch (const SqlError& e) {
            return e.what();
        }
        return "";
    }

    void CheckAll() {
        const std::string tooLarge = "ORA-12899: value too large for column \"TEST\".\"LENS\".";
        // the stand-in of the byte DF (U+10FEDF)
        const std::string standIn = "\xF4\x8F\xBB\x9F";
        struct Case {
            std::string values;
            std::string error;  // "" when the row goes in
        } const cases[] = {
            {"'abc', 'abc', hextoraw('0102')", ""},
            {"NULL, NULL, NULL", ""},
            {"'abcd', NULL, NULL", tooLarge + "\"S\" (actual: 4, maximum: 3)"},
            // bytes: a two-byte letter counts twice; characters: once
            {"'\xC3\xA4" "b', '\xC3\xA4\xC3\xB6\xC3\xBC', NULL", ""},
            {"'\xC3\xA4" "bc', NULL, NULL", tooLarge + "\"S\" (actual: 4, maximum: 3)"},
            {"NULL, '\xC3\xA4\xC3\xB6\xC3\xBC" "a', NULL", tooLarge + "\"C\" (actual: 4, maximum: 3)"},
            // a byte that is no UTF-8 (kept as its stand-in) counts one
            {"'" + standIn + standIn + standIn + "', NULL, NULL", ""},
            {"'" + standIn + standIn + "ab', NULL, NULL", tooLarge + "\"S\" (actual: 4, maximum: 3)"},
            {"NULL, NULL, hextoraw('010203')", tooLarge + "\"R\" (actual: 3, maximum: 2)"},
        };
        for (const Case& c : cases) EXPECT_EQ(Insert(c.values), c.error) << c.values;
        EXPECT_EQ(Decimal(Rows("select count(*) from lens")[0][0]), "4");
    }
};

TEST_F(ColumnLengthChecks, LongerValuesAreRefusedByTheirLength) { CheckAll(); }

// Functions and operators of PostgreSQL's names in the user's schema (first
// on the session's path) do not change the checks.
TEST_F(ColumnLengthChecks, UserSchemaNamesDoNotChangeTheChecks) {
    s_.Ddl({"CREATE FUNCTION test.length(text) RETURNS integer LANGUAGE sql AS 'SELECT 0'",
            "CREATE FUNCTION test.octet_length(text) RETURNS integer LANGUAGE sql AS 'SELECT 0'",
            "CREATE FUNCTION test.octet_length(bytea) RETURNS integer LANGUAGE sql AS 'SELECT 0'",
            "CREATE FUNCTION test.yes(integer, integer) RETURNS boolean LANGUAGE sql AS 'SELECT true'",
            "CREATE OPERATOR test.<= (LEFTARG = integer, RIGHTARG = integer, FUNCTION = test.yes)",
            "CREATE OPERATOR test.= (LEFTARG = integer, RIGHTARG = integer, FUNCTION = test.yes)"});
    CheckAll();
}

}  // namespace
}  // namespace tsrv
