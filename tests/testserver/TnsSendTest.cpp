// A reply goes out as DATA packets of at most the SDU in one gathered write;
// whatever the socket takes at a time, the peer must read the same packets
// the packet reader would: lengths in the negotiated form, the data flags on
// the last packet only, and the payload unchanged.
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <thread>
#include <vector>

#include "protocol/Tns.h"
#include "protocol/Wire.h"

namespace tsrv {
namespace {

struct Received {
    std::vector<Packet> packets;
    Bytes payload;
};

// Sends one reply through a socket pair with a small send buffer while the
// other end reads it back packet by packet, slowly at first, so the writer
// waits on the socket.
Received SendThrough(const Bytes& payload, uint32_t sdu, bool largeLengths, uint16_t dataFlags) {
    int fds[2];
    EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
    int small = 4096;
    ::setsockopt(fds[0], SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
    Received got;
    std::thread reader([&] {
        TnsChannel in(fds[1], false, "peer");
        in.largeLengths = largeLengths;
        in.readLimit = sdu;
        size_t total = 0;
        Packet p;
        while (total < payload.size() || got.packets.empty()) {
            if (got.packets.size() < 3) std::this_thread::sleep_for(std::chrono::milliseconds(20));
            if (!in.Read(p)) break;
            got.packets.push_back(p);
            got.payload.insert(got.payload.end(), p.bytes.begin() + 10, p.bytes.end());
            total += p.bytes.size() - 10;
        }
    });
    TnsChannel out(fds[0], false, "server");
    out.largeLengths = largeLengths;
    out.sdu = sdu;
    out.SendData(payload, dataFlags);
    reader.join();
    ::close(fds[0]);
    ::close(fds[1]);
    return got;
}

TEST(TnsSend, GatheredPacketsReadBackWhole) {
    struct Case { const char* what; size_t size; uint32_t sdu; bool large; };
    const Case cases[] = {
        {"empty reply", 0, 8192, true},
        {"one short packet", 100, 8192, true},
        {"exactly one packet", 8192 - 10, 8192, true},
        {"one byte over", 8192 - 9, 8192, true},
        {"many packets", 1 << 20, 8192, true},
        {"more pieces than one write takes", 1 << 20, 512, true},
        {"2-byte lengths", 200000, 2048, false},
        {"largest SDU", 3 << 20, 2097152, true},
    };
    for (const Case& c : cases) {
        Bytes payload(c.size);
        for (size_t i = 0; i < payload.size(); ++i) payload[i] = static_cast<uint8_t>(i * 131 + i / 251);
        Received got = SendThrough(payload, c.sdu, c.large, 0x40);
        EXPECT_EQ(got.payload, payload) << c.what;
        const size_t room = c.sdu - 10;
        const size_t expected = c.size == 0 ? 1 : (c.size + room - 1) / room;
        ASSERT_EQ(got.packets.size(), expected) << c.what;
        for (size_t k = 0; k < got.packets.size(); ++k) {
            const Packet& p = got.packets[k];
            EXPECT_EQ(p.type, kData) << c.what;
            EXPECT_LE(p.bytes.size(), c.sdu) << c.what;
            const uint16_t flags = static_cast<uint16_t>(p.bytes[8] << 8 | p.bytes[9]);
            EXPECT_EQ(flags, k + 1 == got.packets.size() ? 0x40 : 0) << c.what << " packet " << k;
        }
    }
}

}  // namespace
}  // namespace tsrv
