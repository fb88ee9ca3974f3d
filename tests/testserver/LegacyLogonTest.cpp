// The legacy logon (functions 82 and 81) of a server started with
// legacy-logon: protocol level 4, the byte-sized data-type table, the
// DES-sealed session key, the short status layout and ORA-01017.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <functional>
#include <thread>

#include "Config.h"
#include "pg/Database.h"
#include "protocol/Crypto.h"
#include "protocol/LegacyAuth.h"
#include "protocol/Session.h"
#include "protocol/Tns.h"
#include "protocol/Wire.h"

namespace tsrv {
namespace {

// Single DES known answer (key 0123456789ABCDEF, "Now is t"): CBC with a zero
// IV equals ECB on the first block.
TEST(TestServerLegacyLogon, DesKnownAnswer) {
    Bytes key;
    ASSERT_TRUE(FromHex("0123456789ABCDEF", key));
    std::string text = "Now is t";
    Bytes sealed = DesCbcEncrypt(key, Bytes(text.begin(), text.end()));
    EXPECT_EQ(Hex(sealed), "3FA40E8A984D4815");
    EXPECT_EQ(DesCbcDecrypt(key, sealed), Bytes(text.begin(), text.end()));
}

class LegacyClient : public ::testing::Test {
protected:
    void SetUp() override {
        for (auto [name, password, kind] : {std::tuple{"SCOTT", "tiger", kVerifier10g},
                                            std::tuple{"MODERN", "secret", kVerifier12c}}) {
            UserAccount u;
            u.name = name;
            u.password = password;
            u.verifier = kind;
            PrepareAccount(u);
            cfg_.users.push_back(u);
        }
        cfg_.services.push_back("FREEPDB1");
        cfg_.legacyLogon = true;
        db_ = std::make_unique<Database>("");
        int sv[2];
        ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
        fd_ = sv[0];
        server_ = std::thread([this, fd = sv[1]] { Session(fd, cfg_, *db_, 1).Run(); });
        ch_ = std::make_unique<TnsChannel>(fd_, false, "client");
        in_ = std::make_unique<TtcReader>([this](Bytes& out) {
            Packet p;
            if (!ch_->Read(p)) throw ProtocolError("server closed");
            if (p.type != kData) throw ProtocolError("DATA expected");
            out.assign(p.bytes.begin() + 10, p.bytes.end());
        });
        Connect();
        Negotiate();
    }
    void TearDown() override {
        ::shutdown(fd_, SHUT_RDWR);
        server_.join();
        ::close(fd_);
    }

    void Connect() {
        std::string data = "(DESCRIPTION=(ADDRESS=(PROTOCOL=TCP)(HOST=localhost)(PORT=1521))"
                           "(CONNECT_DATA=(SERVICE_NAME=FREEPDB1)))";
        Bytes body(50, 0);  // bytes 8..57 of the CONNECT
        auto put16 = [&](size_t at, uint16_t v) { body[at - 8] = v >> 8; body[at - 8 + 1] = v & 0xff; };
        put16(8, 314);
        put16(10, 300);
        put16(14, 8192);
        put16(16, 32767);
        put16(22, 1);
        put16(24, static_cast<uint16_t>(data.size()));
        put16(26, 58);
        TtcWriter packet;
        packet.Raw(body);
        packet.Raw(data.data(), data.size());
        ch_->Write(kConnect, 0, packet.buf);
        Packet acc;
        ASSERT_TRUE(ch_->Read(acc));
        ASSERT_EQ(acc.type, kAccept);
    }

    void Negotiate() {
        TtcWriter w;
        w.UB1(1);
        for (uint8_t v : {6, 5, 4, 3, 2, 1, 0}) w.UB1(v);
        w.Raw("NET_TTC-8.1.0", 14);
        ch_->SendData(w.buf);
        in_->Reset({});
        ASSERT_EQ(in_->UB1(), 1);
        ASSERT_EQ(in_->UB1(), 4);  // protocol version byte 4: TTC level 4
        in_->UB1();
        in_->NullTerminated(50);
        EXPECT_EQ(in_->U16LE(), 873);
        in_->UB1();
        EXPECT_EQ(in_->U16LE(), 0);
        EXPECT_TRUE(in_->Drained());  // no FDO block, no capabilities

        // charsets, run mode 2, then the one-byte table with a converted
        // entry, an unconverted one and the closing 0
        TtcWriter d;
        d.UB1(2);
        d.U16LE(873);
        d.U16LE(873);
        d.UB1(2);
        for (uint8_t v : {1, 1, 1, 0, 2, 2, 10, 0, 13, 0, 23, 23, 1, 0, 0}) d.UB1(v);
        ch_->SendData(d.buf);
        in_->Reset({});
        ASSERT_EQ(in_->UB1(), 2);
        Bytes table;
        while (!in_->Drained()) table.push_back(in_->UB1());
        // echoed; the first two zeros in a row end it, with nothing after
        EXPECT_EQ(table, (Bytes{1, 1, 1, 0, 2, 2, 10, 0, 13, 0, 23, 23, 1, 0, 0}));
    }

    // The request layout of functions 82 and 81.
    void SendLogon(uint8_t func, const std::string& user, const std::string& sealed) {
        TtcWriter w;
        auto pointer = [&](const std::string& v) { w.UB1(v.empty() ? 0 : 1); w.UB4(static_cast<uint32_t>(v.size())); };
        const std::string texts[5] = {"UNKNOWN", "UNKNOWN", "Unknown", "", "ZEMB Direct"};
        w.UB1(3); w.UB1(func); w.UB1(0);
        pointer(user);
        pointer(sealed);
        w.UB4(0); w.UB4(0); w.UB4(0); w.UB1(0);
        for (int i = 0; i < 3; ++i) pointer(texts[i]);
        w.UB4(4096);
        for (int i = 3; i < 5; ++i) pointer(texts[i]);
        w.UB2(0); w.UB4(0); w.UB1(0); w.UB4(0);
        w.UB1(func == 82); w.UB4(16); w.UB1(func == 82);
        for (const std::string* t : {&user, &sealed, &texts[0], &texts[1], &texts[2], &texts[3], &texts[4]})
            if (!t->empty()) w.Run(*t);
        ch_->SendData(w.buf);
        in_->Reset({});
    }

    // Fields 1 to 18 of the status message; nothing may follow but the text.
    int ReadShortStatus(std::string* text, uint32_t* rows = nullptr) {
        EXPECT_EQ(in_->UB1(), 4);
        uint32_t count = in_->UB4();
        if (rows) *rows = count;
        int code = in_->UB2();
        for (int i = 0; i < 4; ++i) in_->UB2();
        in_->UB1(); in_->UB1(); in_->UB2(); in_->UB2(); in_->UB1(); in_->UB1();
        in_->UB4(); in_->UB2(); in_->UB1(); in_->UB4(); in_->UB2();
        in_->UB4(); in_->UB1(); in_->UB1(); in_->UB2(); in_->UB4();
        if (code != 0) *text = in_->Str();
        EXPECT_TRUE(in_->Drained());
        return code;
    }

    // Phase 1: the session key text, or empty when the reply has none.
    std::string PhaseOne(const std::string& user) {
        SendLogon(82, user, "");
        EXPECT_EQ(in_->UB1(), 8);
        uint32_t size = in_->UB4();
        std::string key = in_->Str();
        EXPECT_EQ(size, key.size());
        std::string text;
        EXPECT_EQ(ReadShortStatus(&text), 0);
        return key;
    }

    // The client side: the session key under the DES verifier, the password
    // zero-padded to 8 bytes under the session key, then the pad count.
    static std::string Seal(const std::string& keyText, const std::string& user, const std::string& password) {
        Bytes sealedKey;
        EXPECT_TRUE(FromHex(keyText, sealedKey));
        Bytes key = DesCbcDecrypt(DesVerifier(user, password), sealedKey);
        Bytes plain(password.begin(), password.end());
        size_t pad = (8 - plain.size() % 8) % 8;
        plain.resize(plain.size() + pad, 0);
        return Hex(DesCbcEncrypt(key, plain)) + static_cast<char>('0' + pad);
    }

    int PhaseTwo(const std::string& user, const std::string& sealed, std::string* text) {
        SendLogon(81, user, sealed);
        return ReadShortStatus(text);
    }

    void LogOn() {
        std::string key = PhaseOne("SCOTT");
        std::string text;
        ASSERT_EQ(PhaseTwo("SCOTT", Seal(key, "SCOTT", "tiger"), &text), 0) << text;
    }

    // Function 2: the cursor id in message 8, then the end of the call.
    uint32_t OpenCursor() {
        TtcWriter w;
        w.UB1(3); w.UB1(2); w.UB1(0); w.UB1(1); w.UB4(0);
        ch_->SendData(w.buf);
        in_->Reset({});
        EXPECT_EQ(in_->UB1(), 8);
        uint32_t id = in_->UB4();
        EXPECT_EQ(in_->UB1(), 9);
        return id;
    }

    // A define or bind metadata record of the short layout.
    struct Param { uint8_t type; uint32_t size; uint32_t maxElements = 0; };

    // Function 71 as the older client writes it; bind rows are added by the
    // caller's row writer.
    void Execute71(uint32_t options, uint32_t cursor, const std::string& sql, uint32_t count,
                   const std::vector<Param>& defines, const std::vector<Param>& binds,
                   const std::function<void(TtcWriter&)>& rows = nullptr) {
        TtcWriter w;
        w.UB1(3); w.UB1(71); w.UB1(0);
        w.UB4(options); w.UB4(cursor);
        w.UB1(sql.empty() ? 0 : 1); w.UB4(static_cast<uint32_t>(sql.size()));
        w.UB1(0); w.UB4(0);
        w.UB1(1); w.UB4(7);
        w.UB1(1); w.UB4(2);
        w.UB1(0);
        w.UB1(defines.empty() ? 0 : 1); w.UB4(static_cast<uint32_t>(defines.size()));
        w.UB1(binds.empty() ? 0 : 1); w.UB4(static_cast<uint32_t>(binds.size()));
        if (!sql.empty()) w.Run(sql);
        for (uint32_t v : {1u, count, 0u, 0u, 0u, 0u, 0u}) w.UB4(v);
        for (const auto* list : {&defines, &binds})
            for (const Param& p : *list) {
                w.UB1(p.type); w.UB1((p.type == 23 ? 3 : 1) | (p.maxElements > 0 ? 64 : 0)); w.UB1(0); w.UB1(0);
                w.UB4(p.size); w.UB4(p.maxElements); w.UB4(1);
            }
        if (rows) rows(w);
        ch_->SendData(w.buf);
        in_->Reset({});
    }

    Config cfg_;
    std::unique_ptr<Database> db_;
    int fd_ = -1;
    std::thread server_;
    std::unique_ptr<TnsChannel> ch_;
    std::unique_ptr<TtcReader> in_;
};

TEST_F(LegacyClient, RightPasswordLogsOnAndCallsWork) {
    std::string key = PhaseOne("scott");
    ASSERT_EQ(key.size(), 16u);
    std::string text;
    ASSERT_EQ(PhaseTwo("scott", Seal(key, "SCOTT", "tiger"), &text), 0) << text;

    // version call: message 8, banner, version and end of call
    TtcWriter v;
    v.UB1(3); v.UB1(59); v.UB1(0); v.UB1(1); v.UB4(256); v.UB1(1); v.UB1(1);
    ch_->SendData(v.buf);
    in_->Reset({});
    ASSERT_EQ(in_->UB1(), 8);
    EXPECT_NE(in_->StrWithLength().find("Oracle"), std::string::npos);
    EXPECT_EQ(in_->UB4() >> 24, 19u);
    EXPECT_EQ(in_->UB1(), 9);
}

TEST_F(LegacyClient, EightCharacterPasswordNeedsNoPadding) {
    cfg_.users[0].password = "tiger123";  // read by the session only once a logon begins
    std::string key = PhaseOne("SCOTT");
    std::string sealed = Seal(key, "SCOTT", "tiger123");
    EXPECT_EQ(sealed.size(), 17u);
    EXPECT_EQ(sealed.back(), '0');
    std::string text;
    EXPECT_EQ(PhaseTwo("SCOTT", sealed, &text), 0) << text;
}

// Each case ends in ORA-01017 and leaves the connection usable for a retry.
TEST_F(LegacyClient, RefusedLogonsGive1017) {
    struct Case { const char* what; std::string user, phaseTwoUser, password; bool garble; };
    const Case cases[] = {
        {"wrong password", "SCOTT", "SCOTT", "lion", false},
        {"unknown user", "NOBODY", "NOBODY", "tiger", false},
        {"user without a DES verifier", "MODERN", "MODERN", "secret", false},
        {"other user in phase 2", "SCOTT", "MODERN", "tiger", false},
        {"pad digit out of range", "SCOTT", "SCOTT", "tiger", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string key = PhaseOne(c.user);
        ASSERT_EQ(key.size(), 16u);
        std::string sealed = Seal(key, c.user, c.password);
        if (c.garble) sealed.back() = '9';
        std::string text;
        EXPECT_EQ(PhaseTwo(c.phaseTwoUser, sealed, &text), 1017);
        EXPECT_EQ(text.rfind("ORA-01017", 0), 0u) << text;
    }
    // a retry with the right password still succeeds on the same connection
    std::string key = PhaseOne("SCOTT");
    std::string text;
    EXPECT_EQ(PhaseTwo("SCOTT", Seal(key, "SCOTT", "tiger"), &text), 0) << text;
}

TEST_F(LegacyClient, PhaseTwoWithoutPhaseOneIsRefused) {
    std::string text;
    EXPECT_EQ(PhaseTwo("SCOTT", std::string(16, 'A') + "3", &text), 1017);
}

}  // namespace
}  // namespace tsrv

namespace tsrv {
namespace {

// The older statement road of a level-4 client: open cursor, execute (71)
// with binds, parse only, describe in batches (43), then execute and fetch
// with defines naming the types the rows travel in.
TEST_F(LegacyClient, OpenParseDescribeExecuteAndFetch) {
    LogOn();
    uint32_t id = OpenCursor();
    ASSERT_GT(id, 0u);
    std::string text;
    Execute71(0x21, id, "create table t71 (id number(6) primary key, name varchar2(10), born date)", 0, {}, {});
    ASSERT_EQ(ReadShortStatus(&text), 0) << text;

    const std::vector<std::pair<std::string, std::string>> people = {{"1", "ann"}, {"2", "bob"}, {"3", "cy"}};
    Execute71(0x29, id, "insert into t71 values (:1, :2, to_date('2024-02-29', 'YYYY-MM-DD'))", 3, {},
              {{2, 22}, {1, 10}}, [&](TtcWriter& w) {
                  for (const auto& [n, name] : people) { w.UB1(7); w.Run(EncodeNumber(n)); w.Run(name); }
              });
    uint32_t rows = 0;
    ASSERT_EQ(ReadShortStatus(&text, &rows), 0) << text;
    EXPECT_EQ(rows, 3u);

    Execute71(0x01, id, "select id, name, born from t71 order by id", 0, {}, {});
    ASSERT_EQ(ReadShortStatus(&text), 0) << text;

    TtcWriter d;
    d.UB1(3); d.UB1(43); d.UB1(0); d.UB4(id); d.UB4(1); d.UB1(1); d.UB1(1); d.UB4(32); d.UB1(1); d.UB1(1); d.UB4(960); d.UB1(1);
    ch_->SendData(d.buf);
    in_->Reset({});
    ASSERT_EQ(in_->UB1(), 8);
    EXPECT_EQ(in_->UB2(), 3);  // in this batch
    EXPECT_EQ(in_->UB2(), 3);  // in the statement
    struct Want { uint8_t type, precision; uint32_t size; uint8_t nullable; size_t nameLength; };
    for (const Want& want : {Want{2, 6, 22, 0, 2}, Want{1, 0, 10, 1, 4}, Want{12, 0, 7, 1, 4}}) {
        EXPECT_EQ(in_->UB1(), want.type);
        in_->UB1();
        EXPECT_EQ(in_->UB1(), want.precision);
        in_->UB2();  // scale
        EXPECT_EQ(in_->UB4(), want.size);
        in_->UB4();
        in_->UB4();
        EXPECT_EQ(in_->UB1(), want.nullable);
        EXPECT_EQ(in_->UB1(), want.nameLength);
    }
    EXPECT_EQ(in_->UB2(), 13);
    std::string names = in_->Str();
    EXPECT_EQ(names, std::string("ID\0NAME\0BORN\0", 13));
    EXPECT_EQ(in_->UB1(), 9);
    EXPECT_TRUE(in_->Drained());

    // execute and fetch two rows: the id asked as text, the date as DATE
    const std::vector<Param> defines = {{1, 40}, {1, 40}, {12, 7}};
    Execute71(0x70, id, "", 2, defines, {});
    ASSERT_EQ(in_->UB1(), 6);
    for (int i = 0; i < 5; ++i) EXPECT_EQ(in_->UB1(), 0);  // the short row header
    const Bytes date{120, 124, 2, 29, 1, 1, 1};
    for (int r = 0; r < 2; ++r) {
        ASSERT_EQ(in_->UB1(), 7);
        EXPECT_EQ(in_->Str(), people[static_cast<size_t>(r)].first);
        EXPECT_EQ(in_->UB2(), 0);
        EXPECT_EQ(in_->Str(), people[static_cast<size_t>(r)].second);
        EXPECT_EQ(in_->UB2(), 0);
        EXPECT_EQ(in_->Run(), date);
        EXPECT_EQ(in_->UB2(), 0);
    }
    EXPECT_EQ(ReadShortStatus(&text, &rows), 0) << text;
    EXPECT_EQ(rows, 2u);

    // the rest: one row, then no data
    Execute71(0x50, id, "", 2, defines, {});
    ASSERT_EQ(in_->UB1(), 6);
    for (int i = 0; i < 5; ++i) in_->UB1();
    ASSERT_EQ(in_->UB1(), 7);
    EXPECT_EQ(in_->Str(), "3");
    in_->UB2();
    EXPECT_EQ(in_->Str(), "cy");
    in_->UB2();
    in_->Run();
    in_->UB2();
    EXPECT_EQ(ReadShortStatus(&text, &rows), 1403);
    EXPECT_EQ(rows, 3u);
}

// A block's binds go through the I/O vector: with an input the client answers
// it with the input values, then the outputs come; with outputs only they
// come at once.
TEST_F(LegacyClient, BlockBindsThroughTheIoVector) {
    LogOn();
    uint32_t id = OpenCursor();
    Execute71(0x29, id, "begin :o := :i * 2; end;", 1, {}, {{2, 22}, {2, 22}});
    ASSERT_EQ(in_->UB1(), 11);
    in_->UB1();
    EXPECT_EQ(in_->UB1(), 2);
    in_->UB2(); in_->UB2(); in_->UB2();
    EXPECT_EQ(in_->UB1(), 16);  // :o, an output
    EXPECT_EQ(in_->UB1(), 32);  // :i, an input
    EXPECT_TRUE(in_->Drained());
    TtcWriter row;
    row.UB1(7);
    row.Run(EncodeNumber("21"));
    ch_->SendData(row.buf);
    in_->Reset({});
    ASSERT_EQ(in_->UB1(), 7);
    Bytes out = in_->Run();
    EXPECT_EQ(DecodeNumber(out.data(), out.size()), "42");
    EXPECT_EQ(in_->UB2(), 0);
    std::string text;
    EXPECT_EQ(ReadShortStatus(&text), 0) << text;

    Execute71(0x29, id, "begin :t := 'x' || 'y'; :n := null; end;", 1, {}, {{1, 10}, {1, 10}});
    ASSERT_EQ(in_->UB1(), 11);
    in_->UB1();
    EXPECT_EQ(in_->UB1(), 2);
    in_->UB2(); in_->UB2(); in_->UB2();
    EXPECT_EQ(in_->UB1(), 16);
    EXPECT_EQ(in_->UB1(), 16);
    ASSERT_EQ(in_->UB1(), 7);
    EXPECT_EQ(in_->Str(), "xy");
    EXPECT_EQ(in_->UB2(), 0);
    EXPECT_EQ(in_->UB1(), 0);       // a null value
    EXPECT_EQ(in_->UB2(), 0xFFFF);  // with indicator -1
    EXPECT_EQ(ReadShortStatus(&text), 0) << text;
}

// Forty columns come in a batch of 32 and one of 8; a position past the end
// and an unknown cursor give errors, and the session goes on.
TEST_F(LegacyClient, DescribeInBatchesAndErrors) {
    LogOn();
    uint32_t id = OpenCursor();
    std::string sql = "select ";
    for (int i = 1; i <= 40; ++i) sql += (i > 1 ? ", " : "") + std::to_string(i) + " c" + std::to_string(i);
    sql += " from dual";
    std::string text;
    Execute71(0x01, id, sql, 0, {}, {});
    ASSERT_EQ(ReadShortStatus(&text), 0) << text;
    auto describe = [&](uint32_t cursor, uint32_t first) {
        TtcWriter d;
        d.UB1(3); d.UB1(43); d.UB1(0); d.UB4(cursor); d.UB4(first);
        d.UB1(1); d.UB1(1); d.UB4(32); d.UB1(1); d.UB1(1); d.UB4(960); d.UB1(1);
        ch_->SendData(d.buf);
        in_->Reset({});
    };
    uint32_t first = 1;
    std::vector<std::string> names;
    while (first != 0) {
        describe(id, first);
        ASSERT_EQ(in_->UB1(), 8);
        uint16_t n = in_->UB2(), total = in_->UB2();
        ASSERT_EQ(total, 40);
        EXPECT_EQ(n, first == 1 ? 32 : 8);
        for (uint16_t k = 0; k < n; ++k) {
            in_->UB1(); in_->UB1(); in_->UB1(); in_->UB2(); in_->UB4(); in_->UB4(); in_->UB4(); in_->UB1(); in_->UB1();
        }
        uint16_t m = in_->UB2();
        Bytes packed = in_->Run();
        ASSERT_EQ(packed.size(), m);
        size_t at = 0;
        for (uint16_t k = 0; k < n; ++k) {
            size_t end = std::find(packed.begin() + static_cast<long>(at), packed.end(), 0) - packed.begin();
            names.emplace_back(packed.begin() + static_cast<long>(at), packed.begin() + static_cast<long>(end));
            at = end + 1;
        }
        EXPECT_EQ(in_->UB1(), 9);
        first += n;
        if (first == total + 1u) first = 0;
    }
    ASSERT_EQ(names.size(), 40u);
    EXPECT_EQ(names.front(), "C1");
    EXPECT_EQ(names.back(), "C40");

    describe(id, 41);
    EXPECT_EQ(ReadShortStatus(&text), 1007);
    describe(id + 100, 1);
    EXPECT_EQ(ReadShortStatus(&text), 1001);
    Execute71(0x21, id + 100, "select 1 from dual", 0, {}, {});
    EXPECT_EQ(ReadShortStatus(&text), 1001);
    Execute71(0x21, id, "select * from no_such_table", 0, {}, {});
    EXPECT_EQ(ReadShortStatus(&text), 942);
    EXPECT_EQ(text.rfind("ORA-00942", 0), 0u) << text;
    // a failing row stops the array: the rows before it stay
    Execute71(0x21, id, "create table t72 (id number(3) primary key)", 0, {}, {});
    ASSERT_EQ(ReadShortStatus(&text), 0) << text;
    Execute71(0x29, id, "insert into t72 values (:1)", 3, {}, {{2, 22}}, [](TtcWriter& w) {
        for (const char* v : {"1", "1", "2"}) { w.UB1(7); w.Run(EncodeNumber(v)); }
    });
    uint32_t rows = 0;
    EXPECT_EQ(ReadShortStatus(&text, &rows), 1);
    EXPECT_EQ(rows, 1u);
}

}  // namespace
}  // namespace tsrv

namespace tsrv {
namespace {

// Index-by table binds (flag 64 with their maximum elements): an input table
// travels as its count and elements; an output table comes back the same
// way, and one longer than the client's maximum gives ORA-06513.
TEST_F(LegacyClient, IndexByTableBinds) {
    LogOn();
    uint32_t id = OpenCursor();
    const std::vector<Param> binds = {{2, 22}, {2, 22, 5}, {2, 22, 5}};
    auto send = [&](const std::string& sql, const std::vector<std::string>& elements) {
        Execute71(0x29, id, sql, 1, {}, binds);
        EXPECT_EQ(in_->UB1(), 11);
        in_->UB1();
        EXPECT_EQ(in_->UB1(), 3);
        in_->UB2(); in_->UB2(); in_->UB2();
        std::vector<int> dirs;
        for (int i = 0; i < 3; ++i) dirs.push_back(in_->UB1());
        EXPECT_EQ(dirs, (std::vector<int>{16, 32, 16}));
        TtcWriter row;
        row.UB1(7);
        row.UB4(static_cast<uint32_t>(elements.size()));
        for (const auto& e : elements) row.Run(EncodeNumber(e));
        ch_->SendData(row.buf);
        in_->Reset({});
    };
    auto number = [&] {
        Bytes b = in_->Run();
        return DecodeNumber(b.data(), b.size());
    };

    send("begin :n := :a.count + :a(2); :b := :a; end;", {"10", "20", "30"});
    ASSERT_EQ(in_->UB1(), 7);
    EXPECT_EQ(number(), "23");
    EXPECT_EQ(in_->UB2(), 0);
    ASSERT_EQ(in_->UB4(), 3u);
    for (const char* want : {"10", "20", "30"}) {
        EXPECT_EQ(number(), want);
        EXPECT_EQ(in_->UB2(), 0);
    }
    std::string text;
    EXPECT_EQ(ReadShortStatus(&text), 0) << text;

    send("begin :n := :a.count; select level bulk collect into :b from dual connect by level <= :n * 2; end;",
         {"1", "2", "3"});
    EXPECT_EQ(ReadShortStatus(&text), 6513);
    EXPECT_EQ(text.rfind("ORA-06513", 0), 0u) << text;

    send("begin :n := :a(4); :b := :a; end;", {"1"});
    EXPECT_EQ(ReadShortStatus(&text), 1403);
}

}  // namespace
}  // namespace tsrv
