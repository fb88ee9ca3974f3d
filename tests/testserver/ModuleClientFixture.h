// A logged-on session of the project's own Direct client's kind on one end of
// a socket pair, the test being the client: TNS 314, run mode 2, the time-zone
// block, the status layout without end-of-call fields, the DES-verifier logon
// of SCOTT/tiger on an in-memory database.
#pragma once
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "Config.h"
#include "pg/Database.h"
#include "protocol/Crypto.h"
#include "protocol/Session.h"
#include "protocol/Tns.h"
#include "protocol/Wire.h"

namespace tsrv {

class ModuleClientFixture : public ::testing::Test {
protected:
    // The body of message 4 (after its type byte).
    struct Status {
        int code = -1;
        uint32_t cursor = 0;
        uint32_t rows = 0;
        std::string text;
    };

    void SetUp() override {
        UserAccount u;
        u.name = "SCOTT";
        u.password = "tiger";
        u.verifier = kVerifier10g;
        PrepareAccount(u);
        cfg_.users.push_back(u);
        cfg_.services.push_back("FREEPDB1");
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
        LogOn();
    }
    void TearDown() override {
        if (fd_ < 0) return;
        ::shutdown(fd_, SHUT_RDWR);
        server_.join();
        ::close(fd_);
    }

    // The status layout without end-of-call fields.
    Status ReadStatusBody() {
        Status s;
        s.rows = in_->UB4();
        s.code = in_->UB2();
        in_->UB2(); in_->UB2();
        s.cursor = in_->UB2();
        in_->UB2(); in_->UB1();
        in_->UB1(); in_->UB2(); in_->UB2(); in_->UB1(); in_->UB1();
        in_->UB4(); in_->UB2(); in_->UB1(); in_->UB4(); in_->UB2();  // ROWID
        in_->UB4(); in_->UB1(); in_->UB1(); in_->UB2(); in_->UB4();
        in_->RunWithLength();
        in_->UB2(); in_->UB4(); in_->UB2();
        if (s.code != 0) s.text = in_->Str();
        return s;
    }

    // Functions 118 and 115 with key/value pairs: the pairs of message 8.
    std::map<std::string, std::string> Logon(int func, const std::vector<AuthPair>& pairs, int& status) {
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
        std::map<std::string, std::string> kv;
        uint8_t m = in_->UB1();
        if (m == 8) {
            uint16_t n = in_->UB2();
            for (uint16_t i = 0; i < n; ++i) {
                std::string k = in_->StrWithLength();
                kv[k] = in_->StrWithLength();
                in_->UB4();
            }
            m = in_->UB1();
        }
        EXPECT_EQ(m, 4);
        status = ReadStatusBody().code;
        return kv;
    }

    // Whether the client asks for the time-zone block (newer compile and
    // run-time capabilities); set before SetUp.
    bool timeZoneBlock_ = true;
    Config cfg_;
    std::unique_ptr<Database> db_;
    int fd_ = -1;
    size_t sdu_ = 8192;  // of the ACCEPT
    std::thread server_;
    std::unique_ptr<TnsChannel> ch_;
    std::unique_ptr<TtcReader> in_;

private:
    void Connect() {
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
        sdu_ = static_cast<size_t>(acc.bytes[12] << 8 | acc.bytes[13]);
    }

    void Negotiate() {
        TtcWriter w;
        w.UB1(1);
        for (uint8_t v : {6, 5, 4, 3, 2, 1, 0}) w.UB1(v);
        w.Raw("NET_TTC-8.1.0", 14);
        ch_->SendData(w.buf);
        in_->Reset({});
        ASSERT_EQ(in_->UB1(), 1);
        in_->UB1();
        in_->UB1();
        in_->NullTerminated(50);
        in_->U16LE();
        in_->UB1();
        in_->U16LE();
        in_->Raw(in_->U16BE());
        in_->Run();
        in_->Run();

        TtcWriter d;
        d.UB1(2);
        d.U16LE(873);
        d.U16LE(873);
        d.UB1(2);
        Bytes compileCaps{0, 0, 0, 0, 15, 0, 0, 7, 0, 0, 0, 0, 0, 0, 0, 0x28, 0, 3, 0, 0, 0, 0, 0, 1, 0, 0, 5, 1};
        if (timeZoneBlock_) compileCaps.insert(compileCaps.end(), {0, 0, 0, 0, 0, 0, 0, 0, 2, 26});
        d.Run(compileCaps);
        d.Run(Bytes{2, static_cast<uint8_t>(timeZoneBlock_ ? 1 : 0), 0, 0, 0, 0, 6});
        if (timeZoneBlock_) {
            Bytes tz(15, 0);
            tz[0] = 0x80; tz[4] = 60; tz[5] = 60; tz[7] = 0x80; tz[14] = 26;
            d.Raw(tz);
        }
        d.UB1(0xD0);
        d.UB1(0x07);
        if (timeZoneBlock_) {
            for (uint16_t v : {1, 1, 1, 0, 2, 2, 10, 0, 13, 0, 27, 27, 1, 0, 0}) d.U16BE(v);
        } else {
            for (uint16_t v : {1, 1, 1, 0, 2, 2, 10, 0, 13, 0, 0}) d.U16BE(v);
        }
        ch_->SendData(d.buf);
        in_->Reset({});
        ASSERT_EQ(in_->UB1(), 2);
        if (timeZoneBlock_) in_->Raw(15);
        uint16_t prev = 1;
        for (int n = 0; n < 100; ++n) {  // values until two zeros in a row
            uint16_t v = in_->U16BE();
            if (v == 0 && prev == 0) break;
            prev = v;
        }
    }

    void LogOn() {
        int status = -1;
        auto one = Logon(118, {}, status);
        ASSERT_EQ(status, 0);
        Bytes sk, salt;
        ASSERT_TRUE(FromHex(one.at("AUTH_SESSKEY"), sk));
        ASSERT_TRUE(FromHex(one.at("AUTH_PBKDF2_CSK_SALT"), salt));
        Bytes key = DesVerifier("SCOTT", "tiger");
        key.resize(16, 0);
        Bytes serverKey = AesCbcDecrypt(key, sk);
        Bytes clientKey = RandomBytes(32);
        Bytes temp(clientKey.begin(), clientKey.begin() + 16);
        temp.insert(temp.end(), serverKey.begin(), serverKey.begin() + 16);
        std::string hex = Hex(temp);
        Bytes combined = Pbkdf2Sha512(Bytes(hex.begin(), hex.end()), salt,
                                      std::stoi(one.at("AUTH_PBKDF2_SDER_COUNT")), 16);
        Bytes plain = RandomBytes(16);
        plain.insert(plain.end(), {'t', 'i', 'g', 'e', 'r'});
        Logon(115, {{"AUTH_PASSWORD", Hex(AesCbcEncrypt(combined, PadBlock(plain))), 0},
                    {"AUTH_SESSKEY", Hex(AesCbcEncrypt(key, clientKey)), 1}}, status);
        ASSERT_EQ(status, 0);
    }
};

}  // namespace tsrv
