// A call that announces more binds than a statement takes (65,535), byte by
// byte in the combined execute call (94) and the older one (71): the server
// reads its bind metadata and values past, answers ORA-01745 and the session
// goes on; a count beyond any client's reach ends the connection before
// anything is read for it.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>

#include <string>

#include "ModuleClientFixture.h"

namespace tsrv {
namespace {

constexpr uint32_t kMostBinds = 65535;  // Oracle's limit
constexpr uint32_t kOverLimit = 70000;

class ManyBinds : public ModuleClientFixture {
protected:
    ManyBinds() { timeZoneBlock_ = false; }

    // The status of a call; the DML parameters before it (message 8) are
    // read past.
    Status Call(const Bytes& payload) {
        ch_->SendData(payload);
        in_->Reset({});
        uint8_t m = in_->UB1();
        if (m == 8) {
            const uint16_t n = in_->UB2();
            for (uint16_t k = 0; k < n; ++k) in_->UB4();
            in_->UB2(); in_->UB2(); in_->UB2();
            m = in_->UB1();
        }
        EXPECT_EQ(m, 4);
        Status s = ReadStatusBody();
        EXPECT_TRUE(in_->Drained());
        return s;
    }

    // The metadata of n VARCHAR2 binds, then rows of n one-byte values.
    static void Binds(TtcWriter& e, uint32_t n, uint32_t rows) {
        for (uint32_t i = 0; i < n; ++i) {
            e.UB1(kVarchar); e.UB1(3); e.UB1(0); e.UB1(0);
            e.UB4(10); e.UB4(0); e.UB8(0);
            e.UB4(0); e.UB2(0);  // no type OID
            e.UB2(0); e.UB1(1); e.UB4(0);
        }
        for (uint32_t r = 0; r < rows; ++r) {
            e.UB1(kMsgRowData);
            for (uint32_t i = 0; i < n; ++i) e.Run(std::string(1, static_cast<char>('a' + i % 26)));
        }
    }

    // Call 94: parse and execute a text on a new cursor, with n binds and
    // one row of their values.
    static Bytes Execute94(const std::string& sql, uint32_t n) {
        TtcWriter e;
        e.UB1(3); e.UB1(kFnExecute); e.UB1(0);
        e.UB4(0x8021); e.UB4(0); e.UB1(1); e.UB4(static_cast<uint32_t>(sql.size())); e.UB1(1); e.UB4(13);
        e.UB1(0); e.UB1(0); e.UB4(0); e.UB4(0); e.UB4(32760);
        e.UB1(n > 0 ? 1 : 0); e.UB4(n);
        for (int i = 0; i < 5; ++i) e.UB1(0);
        e.UB1(0); e.UB4(0);
        e.UB4(0); e.UB1(0); e.UB1(1);
        for (int i = 0; i < 8; ++i) e.UB1(0);
        e.Run(sql);
        for (uint32_t a : {1u, 1u, 0u, 0u, 0u, 0u, 0u, 0u, 0u, 0u, 0u, 0u, 0u}) e.UB4(a);
        Binds(e, n, n > 0 ? 1 : 0);
        return e.buf;
    }

    // Call 71 on a new cursor: parse and execute once, with n binds.
    static Bytes Execute71(const std::string& sql, uint32_t n) {
        TtcWriter e;
        e.UB1(3); e.UB1(kFnExecuteLegacy); e.UB1(0);
        e.UB4(0x21); e.UB4(0); e.UB1(1); e.UB4(static_cast<uint32_t>(sql.size()));
        e.UB1(0); e.UB4(0); e.UB1(1); e.UB4(7); e.UB1(0); e.UB4(0); e.UB1(0);
        e.UB1(0); e.UB4(0);  // no defines
        e.UB1(n > 0 ? 1 : 0); e.UB4(n);
        e.Run(sql);
        for (uint32_t a : {1u, 1u, 0u, 0u, 0u, 0u, 0u}) e.UB4(a);
        Binds(e, n, n > 0 ? 1 : 0);
        return e.buf;
    }

    // An INSERT of one row whose condition holds n binds (IN lists of 1,000;
    // the values cycle through the letters, 'a' first).
    static std::string InsertWhereIn(const std::string& table, uint32_t n) {
        std::string sql = "insert into " + table + " select 'x' from dual where ";
        for (uint32_t k = 1; k <= n; ++k) {
            if (k % 1000 == 1) sql += k == 1 ? "'a' in (" : ") or 'a' in (";
            else sql += ",";
            sql += ":" + std::to_string(k);
        }
        return sql + ")";
    }

    void SessionGoesOn(const std::string& table) {
        Status s = Call(Execute94("insert into " + table + " values (:1)", 1));
        EXPECT_EQ(s.code, 0) << s.text;
        EXPECT_EQ(s.rows, 1u);
    }
};

TEST_F(ManyBinds, MoreBindsThanAStatementTakesAreRefusedAndTheSessionGoesOn) {
    ASSERT_EQ(Call(Execute94("create table t_binds (s varchar2(10))", 0)).code, 0);
    // the limit itself runs
    Status atLimit = Call(Execute94(InsertWhereIn("t_binds", kMostBinds), kMostBinds));
    EXPECT_EQ(atLimit.code, 0) << atLimit.text;
    EXPECT_EQ(atLimit.rows, 1u);
    // the combined call: the count the call announces, whatever its text
    // has; a text that does not translate keeps its own error
    const struct {
        std::string sql;
        int code;
    } cases[] = {
        {"insert into t_binds values (:1)", 1745},
        {"select :1 from dual", 1745},
        {InsertWhereIn("t_binds", kOverLimit), 1745},
        {"no such statement :1", 900},
    };
    for (const auto& c : cases) {
        Status s = Call(Execute94(c.sql, kOverLimit));
        EXPECT_EQ(s.code, c.code) << c.sql.substr(0, 40) << ": " << s.text;
        SessionGoesOn("t_binds");
    }
    // the older call
    Status legacy = Call(Execute71("insert into t_binds values (:1)", kOverLimit));
    EXPECT_EQ(legacy.code, 1745) << legacy.text;
    SessionGoesOn("t_binds");
    // nothing of the refused calls was run: one row at the limit, one after each refusal
    Status rows = Call(Execute94("delete from t_binds where s = 'x'", 0));
    EXPECT_EQ(rows.code, 0) << rows.text;
    EXPECT_EQ(rows.rows, 1u);
}

TEST_F(ManyBinds, ACountBeyondAnyClientEndsTheConnectionAtOnce) {
    // the header alone: nothing of the binds follows, and the server reads
    // no further (it would wait for the rest otherwise)
    TtcWriter e;
    e.UB1(3); e.UB1(kFnExecute); e.UB1(0);
    e.UB4(0x8021); e.UB4(0); e.UB1(1); e.UB4(19); e.UB1(1); e.UB4(13);
    e.UB1(0); e.UB1(0); e.UB4(0); e.UB4(0); e.UB4(32760);
    e.UB1(1); e.UB4(0xFFFFFFFFu);
    for (int i = 0; i < 5; ++i) e.UB1(0);
    e.UB1(0); e.UB4(0);
    e.UB4(0); e.UB1(0); e.UB1(1);
    for (int i = 0; i < 8; ++i) e.UB1(0);
    e.Run(std::string("select :1 from dual"));
    for (uint32_t a : {1u, 1u, 0u, 0u, 0u, 0u, 0u, 0u, 0u, 0u, 0u, 0u, 0u}) e.UB4(a);
    ch_->SendData(e.buf);
    pollfd p{fd_, POLLIN, 0};
    ASSERT_EQ(::poll(&p, 1, 10000), 1) << "the server waits for the binds";
    char byte = 0;
    EXPECT_EQ(::recv(fd_, &byte, 1, 0), 0) << "an answer instead of the end";
}

}  // namespace
}  // namespace tsrv
