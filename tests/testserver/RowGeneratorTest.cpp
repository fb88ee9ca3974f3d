// The row generator against PostgreSQL: the same CONNECT BY LEVEL queries
// run once through the generator and once through PostgreSQL (the bound
// written in parentheses, which only PostgreSQL takes), on the same cursor of
// one session, and every reply (describe, rows, status) must be the same
// bytes.
#include <gtest/gtest.h>
#include <poll.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <thread>

#include "ModuleClientFixture.h"
#include "dialect/RowGenerator.h"

namespace tsrv {
namespace {

// A bind value as the client sends it: a NUMBER, a text, or a null.
struct BindArg {
    enum Kind { Number, Text, Null } kind = Null;
    std::string value;
    static BindArg Num(const std::string& v) { return {Number, v}; }
    static BindArg Str(const std::string& v) { return {Text, v}; }
};

// A logged-on session of the Direct client's kind on one end of a socket pair.
class TestServerGenerator : public ModuleClientFixture {
protected:
    // One reply: DATA packets until one shorter than a full one (a reply of
    // exactly full packets ends when nothing more comes).
    Bytes Reply() {
        Bytes all;
        for (;;) {
            Packet p;
            if (!ch_->Read(p)) throw ProtocolError("server closed");
            EXPECT_EQ(p.type, kData);
            all.insert(all.end(), p.bytes.begin() + 10, p.bytes.end());
            if (p.bytes.size() < sdu_) break;
            pollfd pf{fd_, POLLIN, 0};
            if (::poll(&pf, 1, 2000) <= 0) break;
        }
        return all;
    }

    // Execute (94) with a prefetch of rows on the given cursor (0: a new one).
    Bytes Execute(uint32_t cursor, const std::string& sql, const std::vector<BindArg>& binds, uint32_t prefetch,
                  uint32_t options = 0x01 | 0x20 | 0x40) {  // parse, execute, fetch
        TtcWriter w;
        w.UB1(3); w.UB1(94); w.UB1(++seq_);
        w.UB4(options);
        w.UB4(cursor);
        w.UB1(1); w.UB4(static_cast<uint32_t>(sql.size()));
        w.UB1(1); w.UB4(13);
        w.UB1(0); w.UB1(0); w.UB4(0);
        w.UB4(prefetch);
        w.UB4(0); w.UB1(0);
        w.UB4(static_cast<uint32_t>(binds.size()));
        for (int i = 0; i < 5; ++i) w.UB1(0);
        w.UB1(0); w.UB4(0);  // no defines
        w.UB4(0);
        w.UB1(0); w.UB1(0); w.UB1(0); w.UB4(0); w.UB1(0); w.UB4(0); w.UB4(0);
        w.UB1(0); w.UB4(0); w.UB1(0);
        w.Run(sql);
        for (int i = 0; i < 13; ++i) w.UB4(i == 0 ? 1 : i == 1 ? 1 : 0);
        for (const BindArg& b : binds) {
            w.UB1(b.kind == BindArg::Text ? kVarchar : kNumber);
            w.UB1(0x03); w.UB1(0);
            w.SB4(0);  // scale (SB1 fields travel as universal integers)
            w.UB4(b.kind == BindArg::Text ? 100 : 22);
            w.UB4(0); w.UB8(0);
            w.UB4(0); w.UB2(0);
            w.UB2(0);
            w.UB1(b.kind == BindArg::Text ? 1 : 0);
            w.UB4(0);
        }
        if (!binds.empty()) {
            w.UB1(7);
            for (const BindArg& b : binds) {
                if (b.kind == BindArg::Null) w.UB1(0);
                else if (b.kind == BindArg::Text) w.Run(b.value);
                else w.Run(EncodeNumber(b.value));
            }
        }
        ch_->SendData(w.buf);
        return Reply();
    }

    // The older call (71) fetching count rows into VARCHAR2 defines.
    Bytes Fetch71(uint32_t cursor, uint32_t count, uint32_t columns) {
        TtcWriter w;
        w.UB1(3); w.UB1(71); w.UB1(++seq_);
        w.UB4(0x40); w.UB4(cursor);
        w.UB1(0); w.UB4(0);
        w.UB1(0); w.UB4(0);
        w.UB1(1); w.UB4(7);
        w.UB1(1); w.UB4(2);
        w.UB1(0);
        w.UB1(1); w.UB4(columns);
        w.UB1(0); w.UB4(0);  // no binds
        for (uint32_t v : {1u, count, 0u, 0u, 0u, 0u, 0u}) w.UB4(v);
        for (uint32_t i = 0; i < columns; ++i) {
            w.UB1(kVarchar); w.UB1(1); w.UB1(0); w.SB4(0);
            w.UB4(4000); w.UB4(0); w.UB8(0);
            w.UB4(0); w.UB2(0); w.UB2(873); w.UB1(1); w.UB4(0);
        }
        ch_->SendData(w.buf);
        return Reply();
    }

    Bytes Fetch(uint32_t cursor, uint32_t count) {
        TtcWriter w;
        w.UB1(3); w.UB1(5); w.UB1(++seq_);
        w.UB4(cursor);
        w.UB4(count);
        ch_->SendData(w.buf);
        return Reply();
    }

    uint8_t seq_ = 0;
};

struct GenCase {
    const char* name;
    std::string select;       // up to and including "connect by level <="
    std::string bound;        // a literal or a bind name
    std::vector<BindArg> binds;
    uint32_t prefetch, fetch, rows;
};

std::vector<GenCase> Cases() {
    const char* bench = "select level, 'row ' || level, level * 1.25, to_char(level), sysdate from dual connect by level <=";
    return {
        {"benchmark query", bench, "1000", {}, 100, 250, 1000},
        {"large n", "select level, 'row ' || level, level * 1.25 from dual connect by level <=", "100000", {}, 1000, 20000,
         100000},
        {"n = 0", bench, "0", {}, 10, 10, 0},
        {"decimals", "select level / 3, level * 1.25, 0.5 * level, level * 0.1 + 0.7, (level + 7) * 3 - 1, 1 / level "
                     "from dual connect by level <=", "300", {}, 25, 100, 300},
        {"negative numbers", "select -level, -1.5, 0 - level * 2.5, level - 150, -level / 7, - -level, -(level * 3) "
                             "from dual connect by level <=", "300", {}, 7, 64, 300},
        {"texts and to_char", "select 'x' || level || 'y', to_char(level * 0.1), to_char(-level / 4), 'it''s', "
                              "'n' || -level, 'v' || (level * 0.5), 'r' || 1.0, to_char('abc') "
                              "from dual connect by level <=", "120", {}, 30, 30, 120},
        {"nulls", "select level || '', '' || 'a', '', '' / 0, level / '' "
                  "from dual connect by level <=", "10", {}, 3, 4, 10},
        // a zero divisor: the rows before its row, then ORA-01476
        {"a zero divisor at the first row", "select level, level / (level - 1) from dual connect by level <=", "10", {},
         3, 4, 10},
        {"a constant zero divisor", "select level, 1 / 0 from dual connect by level <=", "10", {}, 3, 4, 10},
        {"a zero divisor in a fetch", "select level, 60 / (level - 7), -level / (7 - level) * 2, level / 2 / 4 / (level - 7) "
                                      "from dual connect by level <=", "20", {}, 3, 2, 20},
        {"a zero divisor in the execute's rows", "select level / (5 - level) from dual connect by level <=", "20", {},
         10, 4, 20},
        {"a zero bind divisor after rows", "select level, 100 / (:z - level) from dual connect by level <=", ":n",
         {BindArg::Num("12"), BindArg::Num("30")}, 5, 3, 30},
        {"large integer products", "select level * 99999999 * 9999, 999999 * 999999 - level "
                                   "from dual connect by level <=", "50", {}, 5, 20, 50},
        {"aliases and case", "select LeVeL Lv, level * 2 AS \"Twice\", 'a' || level \"mixed Case\", sysdate d "
                             "from DUAL Connect By Level <=", "40", {}, 10, 15, 40},
        {"rownum", "select rownum, level * rownum from dual connect by rownum <=", "30", {}, 10, 10, 30},
        {"strict bound", "select level from dual connect by level <", "31", {}, 10, 10, 30},
        {"long texts", "select :a || level, 'x' from dual connect by level <=", "40",
         {BindArg::Str(std::string(300, 'L'))}, 10, 10, 40},
        {"RAW values", "select hextoraw('0A0b' || level), utl_raw.cast_to_raw('r' || level), hextoraw('') "
                       "from dual connect by level <=", "40", {}, 7, 10, 40},
        {"bind for n", bench, ":n", {BindArg::Num("777")}, 50, 100, 777},
        {"decimal bind for n", "select level from dual connect by level <", ":n", {BindArg::Num("25.5")}, 10, 10, 25},
        {"null bind for n", "select level from dual connect by level <=", ":n", {BindArg{}}, 10, 10, 0},
        {"null operands of ||", "select level || '', '' || level, '' || '', 'a' || '' || level, "
                                "'' || -level || '', (level || '') || ('' || 'z'), to_char('') || level, "
                                "level || ('' || '') "
                                "from dual connect by level <=", "25", {}, 7, 10, 25},
        {"null and empty binds in ||", "select :a || level, level || :b, :c || :d, :e || :f || :g, 'p' || :h || 'q' "
                                       "from dual connect by level <=", ":n",
         {BindArg{}, BindArg{}, BindArg{}, BindArg::Str(""), BindArg::Str("c"), BindArg{}, BindArg::Str("c"), BindArg{},
          BindArg::Num("12")}, 5, 5, 12},
        {"binds in the select list", "select :a || level, level * :b, :c, :d from dual connect by level <=", ":n",
         {BindArg::Str("p-"), BindArg::Num("2.5"), BindArg::Str("txt"), BindArg{}, BindArg::Num("60")}, 20, 20, 60},
        // || ranks with + and -, after * and / and signs
        {"precedence of ||", "select 1 + 2 || 3, level - 1 || 'x', 'a' || level * 2, level / 2 || 'x', "
                             "- level || 'x', 'y' || - level * 3, level * 3 || level / 4 || 'e', "
                             "2 - level || level * 1 || 7, -level - -1 || '' "
                             "from dual connect by level <=", "30", {}, 7, 10, 30},
        {"precedence of || with binds", "select :a || level * :b, level + :c || :d, :e / 2 || level "
                                        "from dual connect by level <=", ":n",
         {BindArg::Str("p"), BindArg::Num("2.5"), BindArg::Num("0.5"), BindArg::Str("q"), BindArg::Num("7"),
          BindArg::Num("12")}, 5, 5, 12},
        {"doubles in || as Oracle writes them", "select level / 2 || 'h', 'x' || level * 0.5, -level / 4 || '', "
                                                "6 / 2 || level, level / 3 || '', to_char(-level / 8) "
                                                "from dual connect by level <=", "12", {}, 5, 5, 12},
    };
}

TEST_F(TestServerGenerator, RepliesAreTheBytesOfThePostgresqlPath) {
    uint32_t cursor = 0;
    for (const GenCase& gc : Cases()) {
        SCOPED_TRACE(gc.name);
        const std::string ours = gc.select + " " + gc.bound;
        const std::string theirs = gc.select + " (" + gc.bound + ")";
        // the first form is the generator's, the second PostgreSQL's
        Plan plan = Translate(ours);
        ASSERT_TRUE(plan.generator);
        ASSERT_FALSE(Translate(theirs).generator);
        std::vector<SqlValue> values;
        for (const BindArg& b : gc.binds)
            values.push_back(b.kind == BindArg::Null ? SqlValue{} : b.kind == BindArg::Text ? SqlValue::OfText(b.value)
                                                                                             : NumericValue(b.value));
        ASSERT_TRUE(RowGenerator::Start(plan.generator, values, nullptr));

        // one cursor takes every text in turn, with binds and without
        auto run = [&](const std::string& sql) {
            seq_ = 0;  // the status echoes each call's sequence number
            std::vector<Bytes> replies;
            replies.push_back(Execute(cursor, sql, gc.binds, gc.prefetch));
            if (cursor == 0) cursor = 1;  // the session's first cursor
            const uint32_t fetches = gc.rows / gc.fetch + 2;
            for (uint32_t k = 0; k < fetches; ++k) replies.push_back(Fetch(cursor, gc.fetch));
            return replies;
        };
        std::vector<Bytes> engine = run(theirs);
        ASSERT_NE(cursor, 0u);
        std::vector<Bytes> generated = run(ours);
        if (generated != engine && gc.select.find("sysdate") != std::string::npos) {
            // SYSDATE moved on to the next second between the two: once more
            engine = run(theirs);
            generated = run(ours);
        }
        ASSERT_EQ(generated.size(), engine.size());
        for (size_t k = 0; k < engine.size(); ++k)
            EXPECT_EQ(Hex(generated[k]), Hex(engine[k])) << "reply " << k;
        // the rows asked for all came (each reply holds some of them)
        EXPECT_GT(engine.front().size(), 20u);
        // and a zero divisor's error came after them, in both
        if (std::string(gc.name).find("zero divisor") != std::string::npos) {
            const std::string error = "ORA-01476: divisor is equal to zero";
            bool seen = false;
            for (const Bytes& r : engine)
                seen = seen || std::search(r.begin(), r.end(), error.begin(), error.end()) != r.end();
            EXPECT_EQ(seen, gc.rows > 0);
        }
    }
}

// The older call's fetches on a cursor the combined call executed: the
// generator's rows go on from where they stand, as PostgreSQL's do, also
// after rows were read ahead in the combined call's layout.
TEST_F(TestServerGenerator, OlderFetchCallsGoOnWithTheRows) {
    const std::string select = "select level, 'r' || level, level / 4, '' || '' from dual connect by level <= ";
    const std::string ours = select + "23", theirs = select + "(23)";
    ASSERT_TRUE(Translate(ours).generator);
    uint32_t cursor = 0;
    // executed without rows (one held for the describe), then fetched by 71
    auto run = [&](const std::string& sql) {
        seq_ = 0;
        std::vector<Bytes> replies;
        replies.push_back(Execute(cursor, sql, {}, 0, 0x01 | 0x20));
        if (cursor == 0) cursor = 1;
        for (int k = 0; k < 6; ++k) replies.push_back(Fetch71(cursor, 5, 4));
        return replies;
    };
    std::vector<Bytes> engine = run(theirs), generated = run(ours);
    ASSERT_EQ(generated.size(), engine.size());
    for (size_t k = 0; k < engine.size(); ++k) EXPECT_EQ(Hex(generated[k]), Hex(engine[k])) << "reply " << k;

    // rows read ahead after the combined call's reply (made again by the
    // generator, taken back as values on PostgreSQL's path) are not lost: the
    // 71 fetch after it gives the same bytes as after the first rows of a
    // statement that read nothing ahead
    // (a new cursor: one with defines of the older call reads nothing ahead)
    uint32_t next = cursor + 1;  // the next cursor id
    for (const std::string& sql : {ours, theirs}) {
        SCOPED_TRACE(sql);
        const uint32_t fresh = next++;
        seq_ = 0;
        Execute(0, sql, {}, 3);
        std::this_thread::sleep_for(std::chrono::milliseconds(200));  // time to read ahead
        seq_ = 2;
        const Bytes got = Fetch71(fresh, 100, 4);
        seq_ = 0;
        Execute(fresh, theirs, {}, 0, 0x01 | 0x20);
        Fetch71(fresh, 3, 4);
        EXPECT_EQ(Hex(got), Hex(Fetch71(fresh, 100, 4)));
    }
}

// Statements with something beyond the generator's language stay PostgreSQL's.
TEST(TestServerGeneratorPlan, OtherStatementsAreLeftToPostgresql) {
    const char* const kEngine[] = {
        "select level from dual connect by level <= 10 order by level desc",
        "select level from dual where level > 2 connect by level <= 10",
        "select abs(level) from dual connect by level <= 10",
        "select level from dual connect by level <= 10 + 1",
        "select level from dual connect by level <= -1",
        "select (select 1 from dual) from dual connect by level <= 3",
        "select sysdate + 1 from dual connect by level <= 3",
        "select 'v' || level - 1 from dual connect by level <= 3",  // || ranks with -: a text minus 1
        "select to_char(level) - 1 from dual connect by level <= 3",
        "select to_char(level, '999') from dual connect by level <= 3",
        "select level from dual connect by level <= 1e3",
        "select to_char(sysdate) from dual connect by level <= 3",
        "select 'at ' || systimestamp from dual connect by level <= 3",
        "select level, * from dual connect by level <= 3",
        "select 1 from dual",
        "select level from (select level from dual connect by level <= 3)",
    };
    for (const char* sql : kEngine) EXPECT_FALSE(Translate(sql).generator) << sql;
    const char* const kOurs[] = {
        "select level from dual connect by level <= 10",
        "SELECT Level, RowNum, SysDate, SysTimestamp FROM Dual CONNECT BY ROWNUM < :n",
        "select to_char(to_char(level)) x, ((level)) \"y\" from dual connect by level <= 1000",
        "select level isnull from dual connect by level <= 3",
        "select level from dual connect by level <= 12345678901234567890",
        "select 'v' || level * 0.5 from dual connect by level <= 3",  // * binds first
    };
    for (const char* sql : kOurs) EXPECT_TRUE(Translate(sql).generator) << sql;
    // values beyond the exact decimals the generator keeps are PostgreSQL's
    Plan big = Translate("select 12345678901234567890 * level from dual connect by level <= 3");
    ASSERT_TRUE(big.generator);
    EXPECT_FALSE(RowGenerator::Start(big.generator, {}, nullptr));
}

// Expressions nested deeper or longer than the generator takes are
// PostgreSQL's; reading them stays within the stack.
TEST(TestServerGeneratorPlan, DeepAndLongExpressionsAreLeftToPostgresql) {
    const std::string tail = " from dual connect by level <= 3";
    const size_t deep = 200000;
    EXPECT_FALSE(Translate("select " + std::string(deep, '(') + "level" + std::string(deep, ')') + tail).generator);
    std::string minus;
    for (size_t k = 0; k < deep; ++k) minus += "- ";
    EXPECT_FALSE(Translate("select " + minus + "level" + tail).generator);
    std::string chain = "select level";
    for (int k = 0; k < 5000; ++k) chain += " + level";
    EXPECT_FALSE(Translate(chain + tail).generator);
    std::string calls = "select ";
    for (int k = 0; k < 5000; ++k) calls += "to_char(";
    EXPECT_FALSE(Translate(calls + "level" + std::string(5000, ')') + tail).generator);
    // within the bounds: the generator's
    std::string modest = "select level";
    for (int k = 0; k < 100; ++k) modest += " + (level * 2)";
    EXPECT_TRUE(Translate(modest + tail).generator);
}

// Bind values the generator leaves to PostgreSQL's own conversions.
TEST(TestServerGeneratorPlan, BindsOnlyPostgresqlConvertsAreLeftToIt) {
    Plan p = Translate("select level * :a from dual connect by level <= :n");
    ASSERT_TRUE(p.generator);
    EXPECT_TRUE(RowGenerator::Start(p.generator, {SqlValue::OfReal(1.5), SqlValue::OfInt(3)}, nullptr));
    EXPECT_FALSE(RowGenerator::Start(p.generator, {SqlValue::OfText("2"), SqlValue::OfInt(3)}, nullptr));
    EXPECT_FALSE(RowGenerator::Start(p.generator, {SqlValue::OfInt(2), SqlValue::OfText("3")}, nullptr));
    EXPECT_FALSE(RowGenerator::Start(p.generator, {SqlValue::OfBlob("x"), SqlValue::OfInt(3)}, nullptr));
    // a NaN bound is served: no rows, as PostgreSQL's series gives
    auto nanBound = RowGenerator::Start(p.generator, {SqlValue::OfInt(2), SqlValue::OfReal(std::nan(""))}, nullptr);
    ASSERT_TRUE(nanBound);
    EXPECT_TRUE(nanBound->Done());
    // too few binds: PostgreSQL reports it
    EXPECT_FALSE(RowGenerator::Start(p.generator, {SqlValue::OfInt(2)}, nullptr));
}

// SYSDATE and SYSTIMESTAMP are one value for the whole statement.
TEST(TestServerGeneratorValues, TimesAreOneValuePerStatement) {
    Plan p = Translate("select sysdate, systimestamp, level from dual connect by level <= 3");
    const std::string kept = "2030-01-02 03:04:05";
    auto g = RowGenerator::Start(p.generator, {}, &kept);
    ASSERT_TRUE(g);
    std::vector<std::vector<SqlValue>> rows;
    while (!g->Done()) rows.push_back(g->NextValues());
    ASSERT_EQ(rows.size(), 3u);
    for (const auto& r : rows) {
        EXPECT_EQ(r[0].s, kept);
        EXPECT_EQ(r[1].s, rows[0][1].s);
        DateTime dt;
        EXPECT_TRUE(ParseDateTime(r[1].s, dt));
        EXPECT_TRUE(dt.hasTz);
    }
    EXPECT_EQ(rows[2][2].i, 3);
}

}  // namespace
}  // namespace tsrv
