// The conversation of the project's own Direct client, played against the
// server: TNS 314 framing, the time-zone block of the data-type exchange,
// the DES (2361) logon, the error layout without end-of-call status and the
// version call ended by message 9.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <thread>

#include "Config.h"
#include "pg/Database.h"
#include "protocol/Crypto.h"
#include "protocol/Session.h"
#include "protocol/Tns.h"
#include "protocol/Wire.h"

namespace tsrv {
namespace {

class ModuleClient : public ::testing::Test {
protected:
    void SetUp() override {
        UserAccount u;
        u.name = "SCOTT";
        u.password = "tiger";
        u.verifier = kVerifier10g;
        PrepareAccount(u);
        cfg_.users.push_back(u);
        cfg_.services.push_back("FREEPDB1");
        db_ = std::make_unique<Database>("");
    }
    // Starts the session once the test has finished its settings.
    void Start() {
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
    }
    void TearDown() override {
        if (fd_ < 0) return;
        ::shutdown(fd_, SHUT_RDWR);
        server_.join();
        ::close(fd_);
    }

    void Connect() {
        Start();
        std::string data = "(DESCRIPTION=(ADDRESS=(PROTOCOL=TCP)(HOST=localhost)(PORT=1521))"
                           "(CONNECT_DATA=(SERVICE_NAME=FREEPDB1)(CID=(PROGRAM=x)(HOST=h)(USER=u))))";
        Bytes body(50, 0);  // bytes 8..57 of the CONNECT
        auto put16 = [&](size_t at, uint16_t v) { body[at - 8] = v >> 8; body[at - 8 + 1] = v & 0xff; };
        put16(8, 314);
        put16(10, 300);
        put16(14, 8192);
        put16(16, 32767);
        put16(18, 0x4F98);
        put16(22, 1);
        put16(24, static_cast<uint16_t>(data.size()));
        put16(26, 58);
        body[32 - 8] = 4;
        body[33 - 8] = 4;
        TtcWriter packet;
        packet.Raw(body);
        packet.Raw(data.data(), data.size());
        ch_->Write(kConnect, 0, packet.buf);
        Packet acc;
        ASSERT_TRUE(ch_->Read(acc));
        ASSERT_EQ(acc.type, kAccept);
        ASSERT_EQ(acc.bytes.size(), 32u);  // a 2-byte length and the version 314 layout
        EXPECT_EQ((acc.bytes[8] << 8 | acc.bytes[9]), 314);
        EXPECT_LE((acc.bytes[12] << 8 | acc.bytes[13]), 32767);
        EXPECT_EQ(acc.bytes[22] & 0x01, 0);  // no native encryption negotiation
    }

    void Negotiate(uint8_t tzVersion, uint8_t logonCaps = 15) {
        TtcWriter w;
        w.UB1(1);
        for (uint8_t v : {6, 5, 4, 3, 2, 1, 0}) w.UB1(v);
        w.Raw("NET_TTC-8.1.0", 14);
        ch_->SendData(w.buf);
        in_->Reset({});
        ASSERT_EQ(in_->UB1(), 1);
        ASSERT_EQ(in_->UB1(), 6);
        in_->UB1();
        in_->NullTerminated(50);
        EXPECT_EQ(in_->U16LE(), 873);
        in_->UB1();
        EXPECT_EQ(in_->U16LE(), 0);
        uint16_t fdoLen = in_->U16BE();
        Bytes fdo = in_->Raw(fdoLen);
        ASSERT_GE(fdo.size(), 11u);
        EXPECT_EQ((fdo[fdo[5] + fdo[6] + 9] << 8 | fdo[fdo[5] + fdo[6] + 10]), 2000);
        Bytes ccaps = in_->Run();
        ASSERT_GE(ccaps.size(), 8u);
        in_->Run();

        TtcWriter d;
        d.UB1(2);
        d.U16LE(873);
        d.U16LE(873);
        d.UB1(2);  // run mode 2: byte runs carry a length byte
        Bytes cc{0, 0, 0, 0, logonCaps, 0, 0, 7, 0, 0, 0, 0, 0, 0, 0, 0x28, 0, 3, 0, 0, 0, 0, 0, 1, 0, 0, 5, 1,
                 0, 0, 0, 0, 0, 0, 0, 0, 2, 26};
        d.Run(cc);
        d.Run(Bytes{2, 1, 0, 0, 0, 0, 6});
        Bytes tz(15, 0);
        tz[0] = 0x80; tz[4] = 60; tz[5] = 60; tz[7] = 0x80; tz[14] = tzVersion;
        d.Raw(tz);
        d.UB1(0xD0);
        d.UB1(0x07);
        for (uint16_t v : {1, 1, 1, 0, 2, 2, 10, 0, 13, 0, 27, 27, 1, 0, 0}) d.U16BE(v);
        ch_->SendData(d.buf);
        in_->Reset({});
        ASSERT_EQ(in_->UB1(), 2);
        EXPECT_EQ(in_->Raw(15), tz);  // echoed: no time-zone mismatch
        uint16_t prev = 1;
        for (int n = 0; n < 100; ++n) {  // values until two zeros in a row
            uint16_t v = in_->U16BE();
            if (v == 0 && prev == 0) break;
            prev = v;
        }
    }

    // Reads an error message in the layout without end-of-call status.
    int ReadStatus(std::string* text = nullptr) {
        EXPECT_EQ(in_->UB1(), 4);
        in_->UB4();                      // row count
        int code = in_->UB2();
        in_->UB2(); in_->UB2(); in_->UB2(); in_->UB2();
        commandType_ = in_->UB1();
        in_->UB1(); in_->UB2(); in_->UB2(); in_->UB1(); in_->UB1();
        in_->UB4(); in_->UB2(); in_->UB1(); in_->UB4(); in_->UB2();  // ROWID
        in_->UB4(); in_->UB1(); in_->UB1(); in_->UB2(); in_->UB4();
        in_->RunWithLength();
        EXPECT_EQ(in_->UB2(), 0);
        EXPECT_EQ(in_->UB4(), 0u);
        EXPECT_EQ(in_->UB2(), 0);
        if (code != 0) {
            std::string t = in_->Str();
            if (text) *text = t;
        }
        EXPECT_TRUE(in_->Drained());
        return code;
    }

    std::map<std::string, std::pair<std::string, uint32_t>> Logon(int func, const std::vector<AuthPair>& pairs, int& status) {
        TtcWriter w;
        w.UB1(3); w.UB1(static_cast<uint8_t>(func)); w.UB1(0);
        w.UB1(1); w.UB4(5);
        w.UB4(func == 118 ? 1 : 0x101);
        w.UB1(1); w.UB4(static_cast<uint32_t>(pairs.size())); w.UB1(1); w.UB1(1);
        w.Run(std::string("SCOTT"));
        for (const auto& p : pairs) {
            w.StrWithLength(p.key);
            w.StrWithLength(p.value);
            w.UB4(p.flags);
        }
        ch_->SendData(w.buf);
        in_->Reset({});
        std::map<std::string, std::pair<std::string, uint32_t>> kv;
        uint8_t m = in_->UB1();
        if (m == 8) {
            uint16_t n = in_->UB2();
            for (uint16_t i = 0; i < n; ++i) {
                std::string k = in_->StrWithLength();
                std::string v = in_->StrWithLength();
                uint32_t f = in_->UB4();
                kv[k] = {v, f};
            }
        } else {
            EXPECT_EQ(m, 4);
        }
        status = ReadStatusAfter(m);
        return kv;
    }

    // PBKDF2 over the hex text of the first 16 bytes of both keys, salted
    // with the server's CSK salt (the DES verifier's combined key)
    static Bytes CombinedKey(const std::map<std::string, std::pair<std::string, uint32_t>>& one, const Bytes& serverKey,
                             const Bytes& clientKey) {
        Bytes salt;
        EXPECT_TRUE(FromHex(one.at("AUTH_PBKDF2_CSK_SALT").first, salt));
        int count = std::stoi(one.at("AUTH_PBKDF2_SDER_COUNT").first);
        Bytes temp(clientKey.begin(), clientKey.begin() + 16);
        temp.insert(temp.end(), serverKey.begin(), serverKey.begin() + 16);
        std::string hex = Hex(temp);
        return Pbkdf2Sha512(Bytes(hex.begin(), hex.end()), salt, count, 16);
    }

    int ReadStatusAfter(uint8_t consumed) {
        if (consumed == 4) {
            // put the code back by reading the rest directly
            in_->UB4();
            int code = in_->UB2();
            for (int i = 0; i < 4; ++i) in_->UB2();
            in_->UB1(); in_->UB1(); in_->UB2(); in_->UB2(); in_->UB1(); in_->UB1();
            in_->UB4(); in_->UB2(); in_->UB1(); in_->UB4(); in_->UB2();
            in_->UB4(); in_->UB1(); in_->UB1(); in_->UB2(); in_->UB4();
            in_->RunWithLength();
            in_->UB2(); in_->UB4(); in_->UB2();
            if (code != 0) last_ = in_->Str();
            return code;
        }
        return ReadStatus(&last_);
    }

    // Connects, negotiates and logs on as SCOTT with the DES verifier.
    void LogOn() {
        Connect();
        Negotiate(26);
        int status = -1;
        auto one = Logon(118, {}, status);
        ASSERT_EQ(status, 0);
        Bytes sk;
        ASSERT_TRUE(FromHex(one.at("AUTH_SESSKEY").first, sk));
        Bytes key = DesVerifier("SCOTT", "tiger");
        key.resize(16, 0);
        Bytes serverKey = AesCbcDecrypt(key, sk);
        Bytes clientKey = RandomBytes(32);
        Bytes plain = RandomBytes(16);
        plain.insert(plain.end(), {'t', 'i', 'g', 'e', 'r'});
        Logon(115, {{"AUTH_PASSWORD", Hex(AesCbcEncrypt(CombinedKey(one, serverKey, clientKey), PadBlock(plain))), 0},
                    {"AUTH_SESSKEY", Hex(AesCbcEncrypt(key, clientKey)), 1}}, status);
        ASSERT_EQ(status, 0) << last_;
    }

    Config cfg_;
    std::unique_ptr<Database> db_;
    int fd_ = -1;
    std::thread server_;
    std::unique_ptr<TnsChannel> ch_;
    std::unique_ptr<TtcReader> in_;
    std::string last_;
    int commandType_ = -1;
};

TEST_F(ModuleClient, DesLogonVersionCallAndErrors) {
    Connect();
    Negotiate(26);
    int status = -1;
    auto one = Logon(118, {{"AUTH_TERMINAL", "UNKNOWN", 0}, {"AUTH_PROGRAM_NM", "ZEMB Direct", 0}}, status);
    ASSERT_EQ(status, 0);
    ASSERT_EQ(one.at("AUTH_VFR_DATA").second, kVerifier10g);
    Bytes sk;
    ASSERT_TRUE(FromHex(one.at("AUTH_SESSKEY").first, sk));
    ASSERT_EQ(sk.size(), 32u);

    // the client side of the DES-verifier key exchange
    Bytes key = DesVerifier("SCOTT", "tiger");
    key.resize(16, 0);
    Bytes serverKey = AesCbcDecrypt(key, sk);
    Bytes clientKey = RandomBytes(32);
    Bytes combined = CombinedKey(one, serverKey, clientKey);
    auto encryptPassword = [&](const std::string& pw) {
        Bytes plain = RandomBytes(16);
        plain.insert(plain.end(), pw.begin(), pw.end());
        return Hex(AesCbcEncrypt(combined, PadBlock(plain)));
    };
    auto two = Logon(115, {{"AUTH_PASSWORD", encryptPassword("tiger"), 0},
                           {"AUTH_SESSKEY", Hex(AesCbcEncrypt(key, clientKey)), 1}}, status);
    ASSERT_EQ(status, 0) << last_;
    EXPECT_FALSE(two.at("AUTH_SESSION_ID").first.empty());

    // version call: message 8, banner, version, then the single byte 9
    TtcWriter v;
    v.UB1(3); v.UB1(59); v.UB1(0); v.UB1(1); v.UB4(256); v.UB1(1); v.UB1(1);
    ch_->SendData(v.buf);
    in_->Reset({});
    ASSERT_EQ(in_->UB1(), 8);
    std::string banner = in_->StrWithLength();
    EXPECT_NE(banner.find("19"), std::string::npos);
    uint32_t ver = in_->UB4();
    EXPECT_EQ(ver >> 24, 19u);
    EXPECT_EQ(in_->UB1(), 9);
    EXPECT_TRUE(in_->Drained());

    // a failing statement: the error code and the server's text
    TtcWriter e;
    std::string sql = "select * from no_such_table";
    e.UB1(3); e.UB1(94); e.UB1(0);
    e.UB4(0x8021); e.UB4(0); e.UB1(1); e.UB4(static_cast<uint32_t>(sql.size())); e.UB1(1); e.UB4(13);
    e.UB1(0); e.UB1(0); e.UB4(0); e.UB4(0); e.UB4(32760); e.UB1(0); e.UB4(0);
    for (int i = 0; i < 5; ++i) e.UB1(0);
    e.UB1(0); e.UB4(0);            // defines
    e.UB4(0); e.UB1(0); e.UB1(1);  // registration
    for (int i = 0; i < 8; ++i) e.UB1(0);
    e.Run(sql);
    for (uint32_t a : {1u, 0u, 0u, 0u, 0u, 0u, 0u, 1u, 0u, 32768u, 0u, 0u, 0u}) e.UB4(a);
    ch_->SendData(e.buf);
    in_->Reset({});
    std::string text;
    EXPECT_EQ(ReadStatus(&text), 942);
    EXPECT_EQ(commandType_, 3);  // SELECT: the client keeps the described columns only for it
    EXPECT_EQ(text.rfind("ORA-00942", 0), 0u) << text;
}

TEST_F(ModuleClient, WrongPasswordGives1017) {
    Connect();
    Negotiate(26);
    int status = -1;
    auto one = Logon(118, {}, status);
    ASSERT_EQ(status, 0);
    auto two = Logon(115, {{"AUTH_PASSWORD", std::string(64, 'A'), 0}, {"AUTH_SESSKEY", std::string(64, 'B'), 1}}, status);
    EXPECT_EQ(status, 1017);
    EXPECT_EQ(last_.rfind("ORA-01017", 0), 0u);
}

}  // namespace
}  // namespace tsrv

#include <openssl/bn.h>

namespace tsrv {
namespace {

// The Direct client's NA request (both levels ACCEPTED, 152 bytes) and the
// shape of the server's answer: two supervisor services, the chosen ids, and
// a 512-bit Diffie-Hellman group with 64-byte prime and public value.
TEST_F(ModuleClient, NativeEncryptionNegotiationFor314) {
    cfg_.ano.encryption = AnoLevel::Requested;
    cfg_.ano.integrity = AnoLevel::Requested;
    Start();
    std::string data = "(DESCRIPTION=(CONNECT_DATA=(SERVICE_NAME=FREEPDB1)))";
    Bytes body(50, 0);
    auto put16 = [&](size_t at, uint16_t v) { body[at - 8] = v >> 8; body[at - 8 + 1] = v & 0xff; };
    put16(8, 314);
    put16(10, 300);
    put16(14, 8192);
    put16(16, 32767);
    put16(24, static_cast<uint16_t>(data.size()));
    put16(26, 58);
    body[32 - 8] = 1;  // the client wants native encryption
    body[33 - 8] = 1;
    TtcWriter connect;
    connect.Raw(body);
    connect.Raw(data.data(), data.size());
    ch_->Write(kConnect, 0, connect.buf);
    Packet acc;
    ASSERT_TRUE(ch_->Read(acc));
    ASSERT_EQ(acc.type, kAccept);
    EXPECT_EQ(acc.bytes[22] & 0x05, 0x01);
    EXPECT_EQ(acc.bytes[23] & 0x08, 0);

    TtcWriter na;
    auto u16 = [&](uint16_t v) { na.U16BE(v); };
    auto u32 = [&](uint32_t v) { na.U32BE(v); };
    auto sub = [&](uint16_t type, const Bytes& d) { u16(static_cast<uint16_t>(d.size())); u16(type); na.Raw(d); };
    Bytes version{0x0A, 0x20, 0x00, 0x00};
    u32(0xDEADBEEF); u16(152); u32(0x0A200000); u16(4); na.UB1(0);
    u16(4); u16(3); u32(0);
    sub(5, version);
    sub(1, Bytes{0, 0, 0x10, 0x1C, 0x66, 0xEC, 0x28, 0xEA});
    sub(1, Bytes{0xDE, 0xAD, 0xBE, 0xEF, 0, 3, 0, 0, 0, 4, 0, 4, 0, 1, 0, 2, 0, 3});
    u16(1); u16(3); u32(0);
    sub(5, version);
    sub(3, Bytes{0xE0, 0xE1});
    sub(6, Bytes{0xFC, 0xFF});
    u16(2); u16(3); u32(0);
    sub(5, version);
    sub(1, Bytes{0, 1, 8, 10, 6, 11, 12, 15, 16, 17});
    sub(2, Bytes{1});
    u16(3); u16(2); u32(0);
    sub(5, version);
    sub(1, Bytes{0, 1, 3, 4, 5, 6});
    ASSERT_EQ(na.buf.size(), 152u);
    ch_->SendData(na.buf);

    Packet reply;
    ASSERT_TRUE(ch_->Read(reply));
    Bytes r(reply.bytes.begin() + 10, reply.bytes.end());
    size_t at = 0;
    auto get = [&](int n) {
        uint32_t v = 0;
        for (int i = 0; i < n; ++i) v = v << 8 | r.at(at++);
        return v;
    };
    ASSERT_EQ(get(4), 0xDEADBEEFu);
    EXPECT_EQ(get(2), r.size());
    get(4);
    uint32_t services = get(2);
    get(1);
    Bytes prime, serverPublic;
    int encChoice = -1, intChoice = -1;
    for (uint32_t s = 0; s < services; ++s) {
        uint32_t id = get(2), subs = get(2), err = get(4);
        EXPECT_EQ(err, 0u);
        std::vector<Bytes> parts;
        for (uint32_t k = 0; k < subs; ++k) {
            uint32_t len = get(2);
            get(2);
            parts.emplace_back(r.begin() + static_cast<long>(at), r.begin() + static_cast<long>(at + len));
            at += len;
        }
        if (id == 4) {
            ASSERT_EQ(parts.size(), 3u);
            EXPECT_EQ((parts[1][0] << 8 | parts[1][1]), 31);
            ASSERT_EQ(parts[2].size(), 14u);  // magic, 3, count 2, two services
            EXPECT_EQ(parts[2][9], 2);
        } else if (id == 2) {
            encChoice = parts.at(1).at(0);
        } else if (id == 3) {
            intChoice = parts.at(1).at(0);
            ASSERT_EQ(parts.size(), 8u);
            EXPECT_EQ((parts[3][0] << 8 | parts[3][1]), 512);  // prime bits
            EXPECT_EQ(parts[4].size(), 64u);                   // generator
            prime = parts[5];
            serverPublic = parts[6];
            EXPECT_EQ(parts[7].size(), 16u);                   // IV
        }
    }
    EXPECT_EQ(encChoice, 17);  // the server's first preference that was offered
    EXPECT_EQ(intChoice, 5);
    EXPECT_EQ(prime.size(), 64u);
    EXPECT_EQ(serverPublic.size(), 64u);
}

}  // namespace
}  // namespace tsrv

namespace tsrv {
namespace {

// The Direct client's session set-up block with its wire-type-9 output bind:
// an I/O vector naming one output, then the value with its indicator.
TEST_F(ModuleClient, SessionSetUpBlock) {
    Connect();
    Negotiate(26);
    int status = -1;
    auto one = Logon(118, {}, status);
    ASSERT_EQ(status, 0);
    Bytes sk;
    ASSERT_TRUE(FromHex(one.at("AUTH_SESSKEY").first, sk));
    Bytes key = DesVerifier("SCOTT", "tiger");
    key.resize(16, 0);
    Bytes serverKey = AesCbcDecrypt(key, sk);
    Bytes clientKey = RandomBytes(32);
    Bytes plain = RandomBytes(16);
    plain.insert(plain.end(), {'t', 'i', 'g', 'e', 'r'});
    Logon(115, {{"AUTH_PASSWORD", Hex(AesCbcEncrypt(CombinedKey(one, serverKey, clientKey), PadBlock(plain))), 0},
                {"AUTH_SESSKEY", Hex(AesCbcEncrypt(key, clientKey)), 1}}, status);
    ASSERT_EQ(status, 0) << last_;

    std::string sql = "BEGIN  BEGIN   EXECUTE IMMEDIATE 'alter session set TIME_ZONE = ''+2:00'''; "
                      " EXCEPTION  WHEN OTHERS THEN   NULL;  END;  BEGIN   SELECT TZ_OFFSET(DBTIMEZONE) INTO :TimeZone "
                      "FROM SYS.DUAL;  EXCEPTION  WHEN OTHERS THEN   :TimeZone := '+00:00';  END;  END;";
    TtcWriter e;
    e.UB1(3); e.UB1(94); e.UB1(0);
    e.UB4(0x29); e.UB4(0); e.UB1(1); e.UB4(static_cast<uint32_t>(sql.size())); e.UB1(1); e.UB4(13);
    e.UB1(0); e.UB1(0); e.UB4(0); e.UB4(0); e.UB4(32760); e.UB1(1); e.UB4(1);
    for (int i = 0; i < 5; ++i) e.UB1(0);
    e.UB1(0); e.UB4(0);
    e.UB4(0); e.UB1(0); e.UB1(1);
    for (int i = 0; i < 8; ++i) e.UB1(0);
    e.Run(sql);
    for (uint32_t a : {1u, 1u, 0u, 0u, 0u, 0u, 0u, 0u, 0u, 32768u, 0u, 0u, 0u}) e.UB4(a);
    // bind metadata: wire type 9, 30 bytes, no OID, charset form 1
    e.UB1(9); e.UB1(1); e.UB1(0); e.UB1(0); e.UB4(30); e.UB4(0); e.UB4(1);
    e.UB1(0); e.UB4(0); e.UB4(0); e.UB1(1); e.UB4(0);
    e.UB1(7); e.UB1(0);  // one bind row: a null value
    ch_->SendData(e.buf);
    in_->Reset({});
    ASSERT_EQ(in_->UB1(), 11);
    in_->UB1();
    EXPECT_EQ(in_->UB2() + in_->UB2() * 256, 1);
    in_->UB2(); in_->UB2();
    in_->RunWithLength(); in_->RunWithLength();
    EXPECT_EQ(in_->UB1(), 16);  // an output
    ASSERT_EQ(in_->UB1(), 7);
    std::string tz = in_->Str();
    EXPECT_EQ(tz.size(), 6u) << tz;
    EXPECT_TRUE(tz[0] == '+' || tz[0] == '-') << tz;
    EXPECT_EQ(in_->UB2(), 0);   // indicator
    std::string text;
    EXPECT_EQ(ReadStatus(&text), 0) << text;
}

}  // namespace
}  // namespace tsrv

namespace tsrv {
namespace {

// The open-cursor and close-cursor calls of the older call style: return
// values then the end-of-call byte for a client without end-of-call status.
TEST_F(ModuleClient, OpenAndCloseCursor) {
    Connect();
    Negotiate(26);
    int status = -1;
    auto one = Logon(118, {}, status);
    Bytes sk;
    ASSERT_TRUE(FromHex(one.at("AUTH_SESSKEY").first, sk));
    Bytes key = DesVerifier("SCOTT", "tiger");
    key.resize(16, 0);
    Bytes serverKey = AesCbcDecrypt(key, sk);
    Bytes clientKey = RandomBytes(32);
    Bytes plain = RandomBytes(16);
    plain.insert(plain.end(), {'t', 'i', 'g', 'e', 'r'});
    Logon(115, {{"AUTH_PASSWORD", Hex(AesCbcEncrypt(CombinedKey(one, serverKey, clientKey), PadBlock(plain))), 0},
                {"AUTH_SESSKEY", Hex(AesCbcEncrypt(key, clientKey)), 1}}, status);
    ASSERT_EQ(status, 0) << last_;

    TtcWriter open;
    open.UB1(3); open.UB1(2); open.UB1(0); open.UB1(1); open.UB4(0);
    ch_->SendData(open.buf);
    in_->Reset({});
    ASSERT_EQ(in_->UB1(), 8);
    uint32_t id = in_->UB4();
    EXPECT_GT(id, 0u);
    EXPECT_EQ(in_->UB1(), 9);
    EXPECT_TRUE(in_->Drained());

    TtcWriter close;
    close.UB1(3); close.UB1(8); close.UB1(0); close.UB4(id);
    ch_->SendData(close.buf);
    in_->Reset({});
    EXPECT_EQ(in_->UB1(), 9);
    EXPECT_TRUE(in_->Drained());
}

}  // namespace
}  // namespace tsrv

namespace tsrv {
namespace {

// A client that announces no O5 logon gets ORA-28040 in phase one.
TEST_F(ModuleClient, NoMatchingAuthenticationProtocol) {
    Connect();
    Negotiate(26, 0);
    int status = -1;
    Logon(118, {}, status);
    EXPECT_EQ(status, 28040);
    EXPECT_EQ(last_.rfind("ORA-28040", 0), 0u) << last_;
}

}  // namespace
}  // namespace tsrv

namespace tsrv {
namespace {

// Function 98 by text and by cursor: a column list in message 8 (count, then
// per column the metadata record, nullability, name and the level-9 and -12
// fields), ended by message 9; errors in the status layout.
TEST_F(ModuleClient, DescribeByTextAndByCursor) {
    LogOn();
    auto execute71 = [&](uint32_t options, uint32_t cursor, const std::string& sql) {
        TtcWriter w;
        w.UB1(3); w.UB1(71); w.UB1(0);
        w.UB4(options); w.UB4(cursor);
        w.UB1(1); w.UB4(static_cast<uint32_t>(sql.size()));
        w.UB1(0); w.UB4(0); w.UB1(1); w.UB4(7); w.UB1(1); w.UB4(2); w.UB1(0);
        w.UB1(0); w.UB4(0); w.UB1(0); w.UB4(0);
        w.Run(sql);
        for (int i = 0; i < 7; ++i) w.UB4(i == 0 ? 1 : 0);
        ch_->SendData(w.buf);
        in_->Reset({});
        return ReadStatus(&last_);
    };
    auto describe = [&](uint32_t cursor, const std::string& sql) {
        TtcWriter w;
        w.UB1(3); w.UB1(98); w.UB1(0); w.UB1(7); w.UB4(cursor);
        w.UB1(sql.empty() ? 0 : 1); w.UB4(static_cast<uint32_t>(sql.size())); w.UB4(2); w.UB1(1); w.UB1(1);
        if (!sql.empty()) w.Run(sql);
        ch_->SendData(w.buf);
        in_->Reset({});
    };
    struct Column { uint8_t type, precision; int scale; uint32_t size; uint8_t csfrm, nullable; std::string name; };
    auto readColumns = [&] {
        std::vector<Column> out;
        EXPECT_EQ(in_->UB1(), 8);
        uint16_t n = in_->UB2();
        for (uint16_t i = 0; i < n; ++i) {
            Column c;
            c.type = in_->UB1();
            in_->UB1();
            c.precision = in_->UB1();
            c.scale = static_cast<int>(in_->SB4());
            c.size = in_->UB4();
            in_->UB4(); in_->UB4();
            EXPECT_EQ(in_->UB4(), 0u);  // no type OID
            in_->UB2(); in_->UB2();
            c.csfrm = in_->UB1();
            in_->UB4();                 // character length
            c.nullable = in_->UB1();
            in_->UB1();
            c.name = in_->StrWithLength();
            in_->RunWithLength(); in_->RunWithLength();
            EXPECT_EQ(in_->UB2(), i + 1);  // position (TTC level 9)
            in_->UB4();                    // (TTC level 12)
            out.push_back(c);
        }
        EXPECT_EQ(in_->UB1(), 9);
        EXPECT_TRUE(in_->Drained());
        return out;
    };

    TtcWriter open;
    open.UB1(3); open.UB1(2); open.UB1(0); open.UB1(1); open.UB4(0);
    ch_->SendData(open.buf);
    in_->Reset({});
    ASSERT_EQ(in_->UB1(), 8);
    uint32_t id = in_->UB4();
    ASSERT_EQ(in_->UB1(), 9);
    ASSERT_EQ(execute71(0x21, id, "create table t98 (a number(9,2) not null, b varchar2(30), c nvarchar2(5))"), 0) << last_;

    describe(0, "select a, b, c, 'x' || b as d from t98");
    auto cols = readColumns();
    ASSERT_EQ(cols.size(), 4u);
    EXPECT_EQ(cols[0].type, 2); EXPECT_EQ(cols[0].precision, 9); EXPECT_EQ(cols[0].scale, 2);
    EXPECT_EQ(cols[0].nullable, 0); EXPECT_EQ(cols[0].name, "A");
    EXPECT_EQ(cols[1].type, 1); EXPECT_EQ(cols[1].size, 30u); EXPECT_EQ(cols[1].csfrm, 1);
    EXPECT_EQ(cols[2].type, 1); EXPECT_EQ(cols[2].csfrm, 2);
    EXPECT_EQ(cols[3].name, "D");

    // by cursor: parsed by the older execute call, described without a text
    ASSERT_EQ(execute71(0x01, id, "select b, a from t98"), 0) << last_;
    describe(id, "");
    cols = readColumns();
    ASSERT_EQ(cols.size(), 2u);
    EXPECT_EQ(cols[0].name, "B");
    EXPECT_EQ(cols[1].name, "A");

    describe(0, "update t98 set a = 1");
    EXPECT_TRUE(readColumns().empty());

    describe(0, "select * from no_such_table");
    EXPECT_EQ(ReadStatus(&last_), 942);
    describe(id + 100, "");
    EXPECT_EQ(ReadStatus(&last_), 1001);
    describe(0, "selec 1 from dual");
    EXPECT_EQ(ReadStatus(&last_), 900);
    describe(0, "select 1 one from dual");  // the session goes on
    EXPECT_EQ(readColumns().size(), 1u);
}

// A described element, read as the Direct client reads it (kinds: 0 other,
// 1 table, 2 view, 3 procedure, 4 function, 5 package, 7 synonym, 8
// sequence, 9 column, 10 argument).
struct Described {
    uint8_t kind = 0, levelFlag = 0, listType = 0, type = 0, precision = 0, scale = 0, csfrm = 0, mode = 0, hasDefault = 0;
    uint16_t charset = 0;
    uint32_t size = 0;
    std::string owner, name, schema, typeName;
    std::vector<Described> list;
};

class DescribeReader {
public:
    explicit DescribeReader(TtcReader& r) : r_(r) {}
    bool Optional(Described& out) {
        const uint16_t marker = r_.UB2();
        if (marker == 0) return false;
        EXPECT_EQ(marker, 1);
        out = Element();
        return true;
    }

private:
    std::string Text() {
        const uint32_t n = r_.UB4();
        if (n == 0) return "";
        Bytes b = r_.Run();
        return std::string(b.begin(), b.begin() + std::min<size_t>(n, b.size()));
    }
    void Run() {
        if (r_.UB4() != 0) r_.Run();
    }
    void Gap(size_t n) { r_.Skip(n); }
    void ListFlag(Described& p) {
        if (r_.UB1() == 0) return;
        if (r_.UB2() == 0) return;
        r_.UB1();
        EXPECT_EQ(r_.UB1(), 11);
        Run();
        r_.UB2();
        Gap(8);
        p.listType = r_.UB1();
        r_.UB2();
        if (r_.UB1() == 0) return;
        Described e;
        while (Optional(e)) p.list.push_back(e);
    }
    Described Element() {
        Described p;
        r_.UB1();
        p.kind = r_.UB1();
        Run();
        p.levelFlag = static_cast<uint8_t>(r_.UB2() & 0xff);
        switch (p.kind) {
            case 0: Gap(18); Gap(6); break;
            case 1:
                p.owner = Text(); p.name = Text(); r_.UB4(); Gap(3); r_.UB1(); r_.UB2(); r_.UB4(); Run(); r_.UB2();
                ListFlag(p);
                Gap(11); Gap(6); r_.UB2(); r_.UB2(); r_.UB4(); Gap(4); r_.UB2();
                p.schema = Text(); p.typeName = Text(); r_.UB1(); Text(); Run(); Run(); Run(); r_.UB1(); r_.UB2();
                Gap(5); Gap(4); Gap(9); r_.UB1();
                break;
            case 2:
                p.owner = Text(); p.name = Text(); r_.UB4(); Gap(4); r_.UB1(); r_.UB2(); r_.UB4(); r_.UB1(); r_.UB2();
                ListFlag(p);
                Gap(11); Gap(6); r_.UB2(); Gap(13); Gap(4); Gap(6); r_.UB1();
                break;
            case 3: case 4: {
                const bool f = p.kind == 4;
                if (p.levelFlag) Gap(f ? 12 : 11);
                else p.owner = Text();
                p.name = Text();
                r_.UB4();
                if (!p.levelFlag) { Gap(f ? 6 : 5); r_.UB2(); r_.UB1(); r_.UB2(); r_.UB4(); }
                r_.UB2();
                ListFlag(p);
                Gap(f ? 19 : 20); Gap(12);
                break;
            }
            case 5:
                p.owner = Text(); p.name = Text(); r_.UB4(); Gap(7); r_.UB2(); r_.UB1();
                if (r_.UB2() != 0) { ListFlag(p); Gap(17); }
                if (r_.UB2() != 0) { Described skip; ListFlag(skip); Gap(18); }
                Gap(12);
                break;
            case 7:
                p.owner = Text(); p.name = Text(); r_.UB4(); Gap(8); r_.UB1(); r_.UB2(); r_.UB4();
                p.schema = Text(); p.typeName = Text(); Gap(7); Gap(6);
                break;
            case 8:
                p.owner = Text(); p.name = Text(); r_.UB4(); Gap(11); r_.UB1(); r_.UB2(); r_.UB4();
                Run(); Run(); Run(); Run(); r_.UB1(); r_.UB2(); r_.UB4(); Gap(3); Gap(6);
                break;
            case 9:
                Gap(12); r_.UB1(); r_.UB2(); p.size = r_.UB4(); r_.UB1(); p.type = r_.UB1(); p.name = Text();
                p.precision = r_.UB1(); p.scale = static_cast<uint8_t>(r_.UB2()); r_.UB1();
                p.schema = Text(); p.typeName = Text(); Run(); p.charset = r_.UB2(); p.csfrm = r_.UB1();
                p.typeName = Text(); Run(); Run(); Run(); r_.UB2(); Gap(4); Gap(7); r_.UB1();
                break;
            case 10:
                Gap(13); r_.UB1(); r_.UB2(); r_.UB2(); p.size = r_.UB4(); r_.UB1(); p.type = r_.UB1(); p.name = Text();
                p.precision = r_.UB1(); p.scale = static_cast<uint8_t>(r_.UB2()); r_.UB2(); r_.UB1();
                p.mode = r_.UB1(); r_.UB1(); p.hasDefault = r_.UB1(); p.charset = r_.UB2(); p.csfrm = r_.UB1();
                p.schema = Text(); p.typeName = Text(); Text(); r_.UB1(); Run(); r_.UB2();
                if (r_.UB1() != 0) ADD_FAILURE() << "sub-arguments";
                Gap(3); Gap(6);
                break;
            default: ADD_FAILURE() << "kind " << int(p.kind);
        }
        return p;
    }
    TtcReader& r_;
};

TEST_F(ModuleClient, DescribeAnyOfTablesViewsRoutinesPackagesSynonymsSequences) {
    LogOn();
    auto execute71 = [&](const std::string& sql) {
        TtcWriter w;
        w.UB1(3); w.UB1(71); w.UB1(0);
        w.UB4(0x21); w.UB4(0);
        w.UB1(1); w.UB4(static_cast<uint32_t>(sql.size()));
        w.UB1(0); w.UB4(0); w.UB1(1); w.UB4(7); w.UB1(1); w.UB4(2); w.UB1(0);
        w.UB1(0); w.UB4(0); w.UB1(0); w.UB4(0);
        w.Run(sql);
        for (int i = 0; i < 7; ++i) w.UB4(i == 0 ? 1 : 0);
        ch_->SendData(w.buf);
        in_->Reset({});
        return ReadStatus(&last_);
    };
    // function 119: the element, or the error code
    auto describe = [&](const std::string& name, uint8_t type, Described& out) {
        TtcWriter w;
        w.UB1(3); w.UB1(119); w.UB1(0);
        w.UB1(1); w.UB4(static_cast<uint32_t>(name.size())); w.UB1(type); w.UB4(0); w.UB4(0); w.UB4(2);
        w.Run(name);
        ch_->SendData(w.buf);
        in_->Reset({});
        if (in_->Peek() == 4) return ReadStatus(&last_);
        EXPECT_EQ(in_->UB1(), 8);
        EXPECT_EQ(in_->UB2(), 1);
        DescribeReader reader(*in_);
        EXPECT_TRUE(reader.Optional(out));
        return ReadStatus(&last_);
    };
    ASSERT_EQ(execute71("create table d_emp (id number(6) not null, name varchar2(20), hired date, "
                        "photo blob, notes nclob, rate binary_double)"), 0) << last_;
    ASSERT_EQ(execute71("create view d_names as select id, name from d_emp"), 0) << last_;
    ASSERT_EQ(execute71("create sequence d_seq"), 0) << last_;
    ASSERT_EQ(execute71("create synonym d_syn for d_emp"), 0) << last_;

    Described t;
    ASSERT_EQ(describe("d_emp", 0, t), 0) << last_;
    EXPECT_EQ(t.kind, 1);
    EXPECT_EQ(t.owner, "SCOTT");
    EXPECT_EQ(t.name, "D_EMP");
    ASSERT_EQ(t.list.size(), 6u);
    EXPECT_EQ(t.listType, 1);
    EXPECT_EQ(t.list[0].kind, 9);
    EXPECT_EQ(t.list[0].name, "ID");
    EXPECT_EQ(t.list[0].type, 2);
    EXPECT_EQ(t.list[0].precision, 6);
    EXPECT_EQ(t.list[1].type, 1);
    EXPECT_EQ(t.list[1].size, 20u);
    EXPECT_EQ(t.list[1].csfrm, 1);
    EXPECT_EQ(t.list[2].type, 12);
    EXPECT_EQ(t.list[3].type, 113);
    EXPECT_EQ(t.list[4].type, 112);
    EXPECT_EQ(t.list[4].csfrm, 2);
    EXPECT_EQ(t.list[5].type, 101);

    // an invisible column is left out; one made visible again comes last
    ASSERT_EQ(execute71("create table d_vis (a number, h number invisible, b number, c number)"), 0) << last_;
    ASSERT_EQ(execute71("alter table d_vis modify a invisible"), 0) << last_;
    ASSERT_EQ(execute71("alter table d_vis modify a visible"), 0) << last_;
    Described iv;
    ASSERT_EQ(describe("d_vis", 0, iv), 0) << last_;
    ASSERT_EQ(iv.list.size(), 3u);
    EXPECT_EQ(iv.list[0].name, "B");
    EXPECT_EQ(iv.list[1].name, "C");
    EXPECT_EQ(iv.list[2].name, "A");

    Described v;
    ASSERT_EQ(describe("SCOTT.D_NAMES", 0, v), 0) << last_;
    EXPECT_EQ(v.kind, 2);
    ASSERT_EQ(v.list.size(), 2u);
    EXPECT_EQ(v.list[1].name, "NAME");

    Described q;
    ASSERT_EQ(describe("d_seq", 0, q), 0) << last_;
    EXPECT_EQ(q.kind, 8);
    EXPECT_EQ(q.name, "D_SEQ");

    Described s;
    ASSERT_EQ(describe("d_syn", 0, s), 0) << last_;
    EXPECT_EQ(s.kind, 7);
    EXPECT_EQ(s.schema, "SCOTT");
    EXPECT_EQ(s.typeName, "D_EMP");

    // a package with overloads: one subprogram element each
    Described pkg;
    ASSERT_EQ(describe("dbms_lob", 0, pkg), 0) << last_;
    EXPECT_EQ(pkg.kind, 5);
    EXPECT_EQ(pkg.listType, 4);
    int trims = 0;
    for (const auto& sub : pkg.list) {
        EXPECT_EQ(sub.levelFlag, 1);
        if (sub.name != "TRIM") continue;
        ++trims;
        // a procedure: its arguments counted from 1 after an element of kind 0
        EXPECT_EQ(sub.kind, 3);
        EXPECT_EQ(sub.listType, 2);
        ASSERT_EQ(sub.list.size(), 3u);
        EXPECT_EQ(sub.list[0].kind, 0);
        EXPECT_EQ(sub.list[1].name, "LOB_LOC");
        EXPECT_EQ(sub.list[1].mode, 2);
        EXPECT_EQ(sub.list[2].name, "NEWLEN");
        EXPECT_EQ(sub.list[2].type, 2);
        EXPECT_EQ(sub.list[2].mode, 0);
    }
    EXPECT_EQ(trims, 2);  // CLOB and BLOB
    for (const auto& sub : pkg.list) {
        if (sub.name != "SUBSTR" || sub.list.empty() || sub.list[1].type != 112) continue;
        // a function: its result first, then its arguments with their defaults
        EXPECT_EQ(sub.kind, 4);
        EXPECT_EQ(sub.listType, 3);
        ASSERT_EQ(sub.list.size(), 4u);
        EXPECT_EQ(sub.list[0].name, "");
        EXPECT_EQ(sub.list[0].type, 1);
        EXPECT_EQ(sub.list[0].mode, 1);
        EXPECT_EQ(sub.list[1].hasDefault, 0);
        EXPECT_EQ(sub.list[2].hasDefault, 1);
        EXPECT_EQ(sub.list[3].name, "OFFSET");
    }

    // a package by its name, with or without its owner; a member by its
    // dotted name is no object (a client describes the package instead),
    // a standalone procedure is found with or without its owner
    ASSERT_EQ(execute71("create procedure d_proc(a number) is begin null; end;"), 0) << last_;
    ASSERT_EQ(execute71("create package d_pkg is procedure p(a number); procedure p(a varchar2, b varchar2); end;"), 0)
        << last_;
    ASSERT_EQ(execute71("create package body d_pkg is procedure p(a number) is begin null; end; "
                        "procedure p(a varchar2, b varchar2) is begin null; end; end;"), 0)
        << last_;
    const struct {
        const char* name;
        uint8_t asked;
        int code;
        int kind;
        const char* objectName;
    } names[] = {
        {"d_pkg", 0, 0, 5, "D_PKG"},
        {"SCOTT.D_PKG", 5, 0, 5, "D_PKG"},
        {"sys.dbms_lob", 0, 0, 5, "DBMS_LOB"},
        {"d_proc", 3, 0, 3, "D_PROC"},
        {"scott.d_proc", 0, 0, 3, "D_PROC"},
        {"d_pkg.p", 0, 4043, 0, ""},
        {"d_pkg.p", 3, 4043, 0, ""},
        {"dbms_lob.trim", 0, 4043, 0, ""},
        {"scott.dbms_lob", 0, 4043, 0, ""},  // owned by SYS
        {"\"D_PKG\".\"P\"", 3, 4043, 0, ""},
    };
    for (const auto& c : names) {
        Described d;
        EXPECT_EQ(describe(c.name, c.asked, d), c.code) << c.name << " " << int(c.asked) << ": " << last_;
        if (c.code != 0) continue;
        EXPECT_EQ(d.kind, c.kind) << c.name;
        EXPECT_EQ(d.name, c.objectName) << c.name;
    }
    Described overloads;
    ASSERT_EQ(describe("d_pkg", 5, overloads), 0) << last_;
    ASSERT_EQ(overloads.list.size(), 2u);
    EXPECT_EQ(overloads.list[0].list.size(), 2u);  // the element of kind 0 and A
    EXPECT_EQ(overloads.list[1].list.size(), 3u);

    Described none;
    EXPECT_EQ(describe("no_such_thing", 0, none), 4043);
    EXPECT_EQ(describe("d_emp", 3, none), 4043);  // not a procedure
    EXPECT_EQ(execute71("drop synonym d_syn"), 0) << last_;
    EXPECT_EQ(describe("d_syn", 0, none), 4043);
}

}  // namespace
}  // namespace tsrv
