// Time zone offsets as Oracle writes them (+HH:MM), whatever functions the
// session's own schema defines under the built-ins' names.
#include <gtest/gtest.h>

#include <string>

#include "EngineFixture.h"

namespace tsrv {
namespace {

class TimeZoneOffset : public EngineFixture {
protected:
    std::string Pg(const std::string& sql) {
        PgResult r = s_.Statement(sql, {}, false);
        return r.IsNull(0, 0) ? "null" : r.Text(0, 0);
    }
};

struct OffsetCase {
    const char* zone;
    const char* expected;
};

const OffsetCase kOffsets[] = {
    {"+5:30", "+05:30"}, {"-05:30", "-05:30"}, {"+00:00", "+00:00"}, {"-0:45", "-00:45"},
    {"+14:00", "+14:00"}, {" -12:00 ", "-12:00"}, {"UTC", "+00:00"},
};

TEST_F(TimeZoneOffset, OffsetsOfZonesAndSecondsAreWrittenAsOracleDoes) {
    // functions of the session's schema named as the built-ins the text uses
    PgConn a(db_.SessionConnInfo());
    a.Run("CREATE FUNCTION test.lpad(text, integer, text) RETURNS text LANGUAGE sql AS $$ SELECT 'L' $$; "
          "CREATE FUNCTION test.mod(integer, integer) RETURNS integer LANGUAGE sql AS $$ SELECT 7 $$; "
          "CREATE FUNCTION test.abs(integer) RETURNS integer LANGUAGE sql AS $$ SELECT 1 $$");
    for (const OffsetCase& c : kOffsets) {
        auto rows = Rows(std::string("SELECT TZ_OFFSET('") + c.zone + "') FROM dual");
        ASSERT_EQ(rows.size(), 1u) << c.zone;
        EXPECT_EQ(Text(rows[0][0]), c.expected) << c.zone;
    }
    // called on the session's path (inlined there)
    EXPECT_EQ(Pg("SELECT ora.offset_text(-34200)"), "-09:30");
    EXPECT_EQ(Pg("SELECT ora.offset_text(50400)"), "+14:00");
    EXPECT_EQ(Pg("SELECT ora.offset_text(59)"), "+00:00");
    EXPECT_EQ(Pg("SELECT ora.offset_text(NULL)"), "null");
    EXPECT_EQ(Pg("SELECT ora.offset_text(x) FROM (VALUES (-3600)) v(x)"), "-01:00");
}

}  // namespace
}  // namespace tsrv
