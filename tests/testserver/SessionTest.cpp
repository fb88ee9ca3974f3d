/*
 * Runs a server session in its own thread on one end of a Unix socket pair, while the test writes
 * raw packets to the other end and checks the bytes that come back. SetUp fills the configuration
 * and makes the database before the thread starts, because the session is handed both. Each
 * connection test opens with a CONNECT packet and then looks at the refusal, at the accept, or at
 * how the session ends. The packet header checks run on byte tables alone, with no session.
 */
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <thread>

#include "Config.h"
#include "pg/Database.h"
#include "protocol/Session.h"

namespace tsrv {
namespace {

// A session on one end of a socket pair; the test plays the client.
class SessionFixture : public ::testing::Test {
protected:
    void SetUp() override {
        UserAccount u;
        u.name = "SCOTT";
        u.password = "tiger";
        PrepareAccount(u);
        cfg_.users.push_back(u);
        cfg_.services.push_back("FREEPDB1");
        db_ = std::make_unique<Database>("");
        int sv[2];
        ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
        client_ = sv[0];
        // The descriptor is captured by value because sv is gone once SetUp returns, while the
        // thread runs on until TearDown joins it.
        server_ = std::thread([this, fd = sv[1]] { Session(fd, cfg_, *db_, 1).Run(); });
    }
    // The shutdown comes before the join: it gives a session still waiting for input an end of
    // stream, without which the join could wait forever.
    void TearDown() override {
        ::shutdown(client_, SHUT_RDWR);
        server_.join();
        ::close(client_);
    }
    void Send(const Bytes& b) { ASSERT_EQ(::write(client_, b.data(), b.size()), static_cast<ssize_t>(b.size())); }
    // Reads until the server closes; returns everything it sent.
    Bytes Drain() {
        // Blocks for as long as the server keeps its end open, so call it only where the server is
        // expected to close.
        Bytes all;
        uint8_t buf[4096];
        for (;;) {
            ssize_t n = ::read(client_, buf, sizeof buf);
            if (n <= 0) break;
            all.insert(all.end(), buf, buf + n);
        }
        return all;
    }
    static Bytes Connect(const std::string& data, uint16_t version = 318) {
        // Lengths are big-endian and 16 bits wide: 48 characters of data make 122 bytes, written
        // as 0x00 0x7A. Byte 27 holds the offset where the data begins.
        Bytes p(74, 0);
        size_t len = 74 + data.size();
        p[0] = static_cast<uint8_t>(len >> 8);
        p[1] = static_cast<uint8_t>(len);
        p[4] = 1;
        p[8] = version >> 8; p[9] = version & 0xff;
        p[14] = 0x20; p[15] = 0;                       // SDU 8192
        p[24] = static_cast<uint8_t>(data.size() >> 8); p[25] = static_cast<uint8_t>(data.size());
        p[27] = 74;
        p[60] = 0x20;                                  // SDU 8192 (large)
        p.insert(p.end(), data.begin(), data.end());
        return p;
    }

    Config cfg_;
    std::unique_ptr<Database> db_;
    int client_ = -1;
    std::thread server_;
};

TEST_F(SessionFixture, UnknownServiceIsRefusedWith12514) {
    Send(Connect("(DESCRIPTION=(CONNECT_DATA=(SERVICE_NAME=NOPE)))"));
    Bytes r = Drain();
    ASSERT_GE(r.size(), 12u);
    EXPECT_EQ(r[4], kRefuse);
    size_t textLen = size_t(r[10]) << 8 | r[11];
    std::string text(r.begin() + 12, r.begin() + 12 + static_cast<long>(textLen));
    EXPECT_NE(text.find("(ERR=12514)"), std::string::npos);
}

TEST_F(SessionFixture, AcceptCarriesLargeSduAtOffset32) {
    Send(Connect("(DESCRIPTION=(CONNECT_DATA=(SERVICE_NAME=FREEPDB1)))"));
    uint8_t h[45];
    ASSERT_EQ(::read(client_, h, sizeof h), 45);  // version 318: 45 bytes
    EXPECT_EQ(h[4], kAccept);
    EXPECT_EQ((h[8] << 8 | h[9]), 318);
    EXPECT_EQ(h[22] & 0x10, 0);  // no negotiation required
    EXPECT_EQ((uint32_t(h[32]) << 24 | uint32_t(h[33]) << 16 | uint32_t(h[34]) << 8 | h[35]), 8192u);
}

struct BadInput { const char* name; Bytes bytes; };

TEST_F(SessionFixture, MalformedInputEndsOnlyTheConnection) {
    // after a good CONNECT: a DATA packet whose length field lies, then garbage
    Send(Connect("(DESCRIPTION=(CONNECT_DATA=(SERVICE_NAME=FREEPDB1)))"));
    uint8_t h[45];
    ASSERT_EQ(::read(client_, h, sizeof h), 45);
    // The first four bytes announce 2147483647 bytes, but only 12 are sent.
    Bytes data{0x7f, 0xff, 0xff, 0xff, 6, 0, 0, 0, 0, 0, 3, 94};
    Send(data);
    ::shutdown(client_, SHUT_WR);
    Drain();  // returns once the server closed: no crash, no hang
}

TEST(TestServerPackets, HeaderChecks) {
    // With large set the length takes four bytes, so 0, 0, 1, 0 means 256; otherwise it takes two.
    struct Case { Bytes header; bool large; bool ok; };
    const Case cases[] = {
        {{0, 8, 0, 0, 6, 0, 0, 0}, false, true},
        {{0, 7, 0, 0, 6, 0, 0, 0}, false, false},        // shorter than its header
        {{0, 20, 0, 0, 20, 0, 0, 0}, false, false},      // type above 19
        {{0, 0x10, 0, 0, 6, 0, 0, 0}, true, false},      // longer than the limit
        {{0, 0, 0x01, 0, 6, 0, 0, 0}, true, true},
    };
    for (const auto& c : cases) {
        if (c.ok) EXPECT_NO_THROW(CheckedPacketLength(c.header.data(), c.large, 65535));
        else EXPECT_THROW(CheckedPacketLength(c.header.data(), c.large, 65535), ProtocolError);
    }
}

}  // namespace
}  // namespace tsrv
