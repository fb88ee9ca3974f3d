// A query whose row k fails, read through the statement calls byte by byte:
// every reply holds the rows before the failing one (row header, row data)
// and then the error with the ORA code and the row count up to it, whether
// the row falls in the rows of a re-execute (78), of a fetch (5), in the rows
// read ahead between two fetches, or in the older execute call (71). A fetch
// after the error is out of sequence; the statement runs again in full.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "ModuleClientFixture.h"

namespace tsrv {
namespace {

// Rows 1..n of two NUMBER columns (level, level); row k fails with ORA-01722.
std::string FailingQuery(int k, int n) {
    return "select level, to_number(case when level = " + std::to_string(k) +
           " then 'x' else to_char(level) end) from dual connect by level <= " + std::to_string(n);
}

// One reply of the statement calls: the rows it carries and its status.
struct Reply {
    std::vector<int> rows;  // the level of each row, in order
    int code = -1;
    uint32_t rowCount = 0;
    uint32_t cursor = 0;
    std::string text;
};

// The project's own Direct client's conversation on one end of a socket pair.
class FetchErrors : public ModuleClientFixture {
public:
    FetchErrors() { timeZoneBlock_ = false; }

    // The status message without end-of-call fields; nothing follows it.
    void ReadStatus(Reply& r) {
        r.rowCount = in_->UB4();
        r.code = in_->UB2();
        in_->UB2(); in_->UB2();
        r.cursor = in_->UB2();
        in_->UB2();
        in_->UB1(); in_->UB1(); in_->UB2(); in_->UB2(); in_->UB1(); in_->UB1();
        in_->UB4(); in_->UB2(); in_->UB1(); in_->UB4(); in_->UB2();
        in_->UB4(); in_->UB1(); in_->UB1(); in_->UB2(); in_->UB4();
        in_->RunWithLength();
        EXPECT_EQ(in_->UB2(), 0);
        EXPECT_EQ(in_->UB4(), 0u);
        EXPECT_EQ(in_->UB2(), 0);
        if (r.code != 0) r.text = in_->Str();
        EXPECT_TRUE(in_->Drained());
    }

    // A reply of rows and a status; defineLayout: each value is followed by
    // its indicator (the rows of call 71).
    Reply ReadRows(bool defineLayout = false) {
        in_->Reset({});
        Reply r;
        bool header = false;
        for (;;) {
            uint8_t m = in_->UB1();
            if (m == 6) {
                EXPECT_FALSE(header) << "a second row header";
                EXPECT_TRUE(r.rows.empty()) << "a row header after rows";
                header = true;
                in_->UB1(); in_->UB2(); in_->UB4(); in_->UB4(); in_->UB2();
                EXPECT_EQ(in_->UB4(), 0u);  // no bit vector
                in_->UB4();
            } else if (m == 7) {
                EXPECT_TRUE(header) << "row data without a row header";
                int values[2];
                for (int& v : values) {
                    Bytes image = in_->Run();
                    v = defineLayout ? std::stoi(std::string(image.begin(), image.end()))
                                     : std::stoi(DecodeNumber(image.data(), image.size()));
                    if (defineLayout) {
                        EXPECT_EQ(in_->UB2(), 0);
                    }
                }
                EXPECT_EQ(values[0], values[1]);
                r.rows.push_back(values[0]);
            } else {
                EXPECT_EQ(m, 4);
                ReadStatus(r);
                EXPECT_EQ(header, !r.rows.empty()) << "a row header without rows";
                return r;
            }
        }
    }

    // A cursor (call 2) with the statement parsed and executed by call 94
    // without rows; its reply (describe and status, or an error) is skipped.
    uint32_t Parse(const std::string& sql) {
        TtcWriter open;
        open.UB1(3); open.UB1(2); open.UB1(0); open.UB1(1); open.UB4(0);
        ch_->SendData(open.buf);
        in_->Reset({});
        EXPECT_EQ(in_->UB1(), 8);
        const uint32_t cursor = in_->UB4();
        TtcWriter e;
        e.UB1(3); e.UB1(94); e.UB1(0);
        e.UB4(0x8021); e.UB4(cursor); e.UB1(1); e.UB4(static_cast<uint32_t>(sql.size())); e.UB1(1); e.UB4(13);
        e.UB1(0); e.UB1(0); e.UB4(0); e.UB4(0); e.UB4(32760); e.UB1(0); e.UB4(0);
        for (int i = 0; i < 5; ++i) e.UB1(0);
        e.UB1(0); e.UB4(0);
        e.UB4(0); e.UB1(0); e.UB1(1);
        for (int i = 0; i < 8; ++i) e.UB1(0);
        e.Run(sql);
        for (uint32_t a : {1u, 0u, 0u, 0u, 0u, 0u, 0u, 1u, 0u, 0u, 0u, 0u, 0u}) e.UB4(a);
        ch_->SendData(e.buf);
        in_->Reset({});
        const uint8_t first = in_->UB1();
        EXPECT_TRUE(first == 16 || first == 4);
        return cursor;
    }

    // Call 78: execute again and return up to count rows.
    Reply Execute(uint32_t cursor, uint32_t count) {
        TtcWriter w;
        w.UB1(3); w.UB1(78); w.UB1(0);
        w.UB4(cursor); w.UB4(count); w.UB4(0); w.UB4(0);
        ch_->SendData(w.buf);
        return ReadRows();
    }

    // Call 5: up to count rows.
    Reply Fetch(uint32_t cursor, uint32_t count) {
        TtcWriter w;
        w.UB1(3); w.UB1(5); w.UB1(0);
        w.UB4(cursor); w.UB4(count);
        ch_->SendData(w.buf);
        return ReadRows();
    }

    // Function 71 with two VARCHAR2(40) defines (rows in the define types):
    // the options say what it does; no text for a cursor already parsed.
    Reply Execute71(uint32_t cursor, uint32_t options, const std::string& sql, uint32_t count) {
        TtcWriter w;
        w.UB1(3); w.UB1(71); w.UB1(0);
        w.UB4(options); w.UB4(cursor);
        w.UB1(sql.empty() ? 0 : 1); w.UB4(static_cast<uint32_t>(sql.size()));
        w.UB1(0); w.UB4(0);
        w.UB1(1); w.UB4(7);
        w.UB1(1); w.UB4(2);
        w.UB1(0);
        w.UB1(1); w.UB4(2);  // two defines
        w.UB1(0); w.UB4(0);  // no binds
        if (!sql.empty()) w.Run(sql);
        for (uint32_t v : {1u, count, 0u, 0u, 0u, 0u, 0u}) w.UB4(v);
        for (int i = 0; i < 2; ++i) {  // the full metadata layout
            w.UB1(1); w.UB1(1); w.UB1(0); w.UB1(0);
            w.UB4(40); w.UB4(0); w.UB8(0);
            w.UB4(0); w.UB2(0); w.UB2(873); w.UB1(1); w.UB4(0);
        }
        ch_->SendData(w.buf);
        return ReadRows(true);
    }

};

std::vector<int> Range(int from, int to) {
    std::vector<int> v;
    for (int i = from; i <= to; ++i) v.push_back(i);
    return v;
}

// What each reply holds: the execute's rows (prefetch), then the fetches.
struct Step {
    uint32_t count;
    int first, last;  // the rows (first > last: none)
    int code;
};
struct Case {
    const char* what;
    int k;
    std::vector<Step> steps;  // the first is the execute (78)
};

// Runs the steps of a case on a fresh cursor: each reply's rows, code and
// row count; then a fetch out of sequence and the statement again in full.
void RunCase(FetchErrors& t, const Case& c, const std::string& sql, int code = 1722) {
    SCOPED_TRACE(c.what);
    uint32_t cursor = t.Parse(sql);
    ASSERT_GT(cursor, 0u);
    int sent = 0;
    for (size_t i = 0; i < c.steps.size(); ++i) {
        const Step& s = c.steps[i];
        SCOPED_TRACE(i);
        Reply r = i == 0 ? t.Execute(cursor, s.count) : t.Fetch(cursor, s.count);
        EXPECT_EQ(r.rows, Range(s.first, s.last));
        sent += static_cast<int>(r.rows.size());
        EXPECT_EQ(r.code, s.code) << r.text;
        EXPECT_EQ(r.rowCount, static_cast<uint32_t>(sent));  // the rows so far, up to the failing one
        EXPECT_EQ(r.cursor, cursor);
        if (s.code == 1722) {
            EXPECT_EQ(r.text.rfind("ORA-01722: invalid number", 0), 0u) << r.text;
        }
        (void)code;
    }
    // the statement is ended: a further fetch is out of sequence
    Reply after = t.Fetch(cursor, 10);
    EXPECT_TRUE(after.rows.empty());
    EXPECT_EQ(after.code, 1002) << after.text;
    // and it runs again in full
    Reply again = t.Execute(cursor, 10);
    EXPECT_EQ(again.code, c.k <= 10 ? code : 0);
    EXPECT_EQ(again.rows, Range(1, std::min(10, c.k - 1)));
}

TEST_F(FetchErrors, RowsBeforeTheFailingRowThenTheError) {
    const Case cases[] = {
        {"in the execute's rows", 8, {{10, 1, 7, 1722}}},
        {"the first row: the error alone", 1, {{10, 1, 0, 1722}}},
        {"right after the execute's rows, met reading ahead", 8, {{7, 1, 7, 0}, {5, 8, 7, 1722}}},
        {"in the rows read ahead, a larger fetch", 8, {{5, 1, 5, 0}, {10, 6, 7, 1722}}},
        {"in the rows read ahead, one row per fetch", 8, {{5, 1, 5, 0}, {1, 6, 6, 0}, {1, 7, 7, 0}, {1, 8, 7, 1722}}},
        {"past the rows read ahead, met by the fetch", 8, {{2, 1, 2, 0}, {10, 3, 7, 1722}}},
        {"in a later fetch", 30, {{3, 1, 3, 0}, {10, 4, 13, 0}, {10, 14, 23, 0}, {10, 24, 29, 1722}}},
        {"the last row", 40, {{20, 1, 20, 0}, {20, 21, 39, 1722}}},
    };
    for (const Case& c : cases) RunCase(*this, c, FailingQuery(c.k, 40));
}

// Row k's second value is text in a NUMBER column: it has no NUMBER image,
// so the row fails after its first value was written; that half row never
// reaches the reply, whichever way the row is encoded.
TEST_F(FetchErrors, AHalfWrittenRowIsTakenBackBeforeTheError) {
    const Case cases[] = {
        {"a row held since the execute", 5, {{10, 1, 4, 1426}}},
        {"a row written by the fetch", 5, {{2, 1, 2, 0}, {10, 3, 4, 1426}}},
        {"a row written while reading ahead", 5, {{4, 1, 4, 0}, {10, 5, 4, 1426}}},
    };
    // a value beyond NUMBER's range: the row fails in the server's encoding
    for (const Case& c : cases)
        RunCase(*this, c, "select level, case when level = " + std::to_string(c.k) +
                              " then 1e200 else level end from dual connect by level <= 40", 1426);
}

// Call 94 with a prefetch count: the describe, then the rows before the
// failing one and the error, in one reply.
TEST_F(FetchErrors, ExecuteWithRowsDescribesThenSendsRowsAndTheError) {
    TtcWriter open;
    open.UB1(3); open.UB1(2); open.UB1(0); open.UB1(1); open.UB4(0);
    ch_->SendData(open.buf);
    in_->Reset({});
    ASSERT_EQ(in_->UB1(), 8);
    const uint32_t cursor = in_->UB4();
    const std::string sql = FailingQuery(4, 20);
    TtcWriter e;
    e.UB1(3); e.UB1(94); e.UB1(0);
    e.UB4(0x8061); e.UB4(cursor); e.UB1(1); e.UB4(static_cast<uint32_t>(sql.size())); e.UB1(1); e.UB4(13);
    e.UB1(0); e.UB1(0); e.UB4(0); e.UB4(10); e.UB4(32760); e.UB1(0); e.UB4(0);  // 10 rows with it
    for (int i = 0; i < 5; ++i) e.UB1(0);
    e.UB1(0); e.UB4(0);
    e.UB4(0); e.UB1(0); e.UB1(1);
    for (int i = 0; i < 8; ++i) e.UB1(0);
    e.Run(sql);
    for (uint32_t a : {1u, 0u, 0u, 0u, 0u, 0u, 0u, 1u, 0u, 0u, 0u, 0u, 0u}) e.UB4(a);
    ch_->SendData(e.buf);
    in_->Reset({});
    ASSERT_EQ(in_->UB1(), 16);
    EXPECT_TRUE(in_->Run().empty());
    in_->UB4();                       // row size
    ASSERT_EQ(in_->UB4(), 2u);        // columns
    in_->UB1();
    for (uint16_t position = 1; position <= 2; ++position) {
        EXPECT_EQ(in_->UB1(), kNumber);
        in_->UB1(); in_->UB1(); in_->UB1();
        in_->UB4(); in_->UB4(); in_->UB8(); in_->UB4(); in_->UB2(); in_->UB2(); in_->UB1(); in_->UB4();
        in_->UB1(); in_->UB1();
        const std::string name = in_->StrWithLength();
        if (position == 1) {
            EXPECT_EQ(name, "LEVEL");
        }
        in_->UB4(); in_->UB4();
        EXPECT_EQ(in_->UB2(), position);
        in_->UB4();
    }
    for (int i = 0; i < 6; ++i) EXPECT_EQ(in_->UB4(), 0u);
    ASSERT_EQ(in_->UB1(), 6);
    in_->UB1(); in_->UB2(); in_->UB4(); in_->UB4(); in_->UB2(); in_->UB4(); in_->UB4();
    for (int r = 1; r <= 3; ++r) {
        ASSERT_EQ(in_->UB1(), 7);
        for (int col = 0; col < 2; ++col) {
            Bytes image = in_->Run();
            EXPECT_EQ(DecodeNumber(image.data(), image.size()), std::to_string(r));
        }
    }
    ASSERT_EQ(in_->UB1(), 4);
    Reply status;
    ReadStatus(status);
    EXPECT_EQ(status.code, 1722) << status.text;
    EXPECT_EQ(status.rowCount, 3u);
    EXPECT_EQ(status.cursor, cursor);
    Reply after = Fetch(cursor, 10);
    EXPECT_EQ(after.code, 1002) << after.text;
}

// Function 71 with defines (rows in the define types, text here): parse,
// execute and fetch in one call, then fetch again.
TEST_F(FetchErrors, OlderExecuteCallKeepsTheRowsBeforeTheError) {
    TtcWriter open;
    open.UB1(3); open.UB1(2); open.UB1(0); open.UB1(1); open.UB4(0);
    ch_->SendData(open.buf);
    in_->Reset({});
    ASSERT_EQ(in_->UB1(), 8);
    const uint32_t cursor = in_->UB4();
    in_->Reset({});

    auto execute71 = [&](uint32_t options, const std::string& sql, uint32_t count) {
        return Execute71(cursor, options, sql, count);
    };
    Reply first = execute71(0x61, FailingQuery(6, 20), 4);
    EXPECT_EQ(first.rows, Range(1, 4));
    EXPECT_EQ(first.code, 0) << first.text;
    Reply second = execute71(0x40, "", 4);
    EXPECT_EQ(second.rows, Range(5, 5));
    EXPECT_EQ(second.code, 1722) << second.text;
    EXPECT_EQ(second.rowCount, 5u);
    Reply third = execute71(0x40, "", 4);
    EXPECT_TRUE(third.rows.empty());
    EXPECT_EQ(third.code, 1002) << third.text;
    // the error inside the call that executes
    Reply again = execute71(0x60, "", 10);
    EXPECT_EQ(again.rows, Range(1, 5));
    EXPECT_EQ(again.code, 1722) << again.text;
    EXPECT_EQ(again.rowCount, 5u);
}

// The combined call's execute with rows, which reads the next rows ahead in
// its own layout, then fetches by the older call: the rows read ahead come
// in the define types, none lost, and an error met reading ahead after them.
TEST_F(FetchErrors, OlderFetchAfterRowsReadAhead) {
    struct OlderCase {
        const char* what;
        int k;
        uint32_t executeRows;
        std::vector<Step> fetches;  // by call 71
    };
    const OlderCase cases[] = {
        {"rows read ahead, then the statement's own", 30, 3, {{10, 4, 13, 0}, {100, 14, 29, 1722}}},
        {"the error met reading ahead", 6, 3, {{10, 4, 5, 1722}}},
        {"the error met reading ahead, one row per fetch", 6, 3, {{1, 4, 4, 0}, {1, 5, 5, 0}, {1, 6, 5, 1722}}},
        {"the last row failing", 1000, 3, {{2000, 4, 999, 1722}}},
        {"no failing row: the end of the rows", 2000, 3, {{500, 4, 503, 0}, {2000, 504, 1000, 1403}}},
    };
    for (const OlderCase& c : cases) {
        SCOPED_TRACE(c.what);
        const uint32_t cursor = Parse(FailingQuery(c.k, 1000));
        Reply first = Execute(cursor, c.executeRows);
        ASSERT_EQ(first.rows, Range(1, static_cast<int>(c.executeRows)));
        std::this_thread::sleep_for(std::chrono::milliseconds(100));  // time to read ahead
        int sent = static_cast<int>(c.executeRows);
        for (const Step& s : c.fetches) {
            Reply r = Execute71(cursor, 0x40, "", s.count);
            EXPECT_EQ(r.rows, Range(s.first, s.last));
            sent += static_cast<int>(r.rows.size());
            EXPECT_EQ(r.code, s.code) << r.text;
            EXPECT_EQ(r.rowCount, static_cast<uint32_t>(sent));
        }
        Reply after = Execute71(cursor, 0x40, "", 10);
        EXPECT_TRUE(after.rows.empty());
        EXPECT_EQ(after.code, 1002) << after.text;
    }
}

}  // namespace
}  // namespace tsrv
