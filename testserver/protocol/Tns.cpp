/*
 * Frames packets over one socket and splits long payloads into DATA packets that fit the SDU.
 * Incoming bytes go from ReadFully through the header check to Read, which opens sealed payloads.
 * Outgoing data goes packet by packet through Write when it must be sealed or dumped, otherwise in
 * one gathered write. Both directions depend on largeLengths, so it may change only between
 * packets, where the peer changes too.
 */
#include "protocol/Tns.h"

#include "protocol/Ano.h"

#include <limits.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <vector>

namespace tsrv {

namespace {
// Shared by all channels, so that rows of two dumps do not mix on stderr.
std::mutex gDumpLock;
}

// The length is big-endian and counts the header itself: bytes 01 2C mean 300 in the 2-byte form,
// 00 00 01 2C in the 4-byte form.
size_t CheckedPacketLength(const uint8_t* h, bool largeLengths, size_t limit) {
    size_t len = largeLengths
        ? (size_t(h[0]) << 24 | size_t(h[1]) << 16 | size_t(h[2]) << 8 | h[3])
        : (size_t(h[0]) << 8 | h[1]);
    if (len < 8) throw ProtocolError("packet shorter than its header");
    if (len > limit) throw ProtocolError("packet longer than the limit");
    if (h[4] == 0 || h[4] > 19) throw ProtocolError("unknown packet type");
    return len;
}

// recv may return fewer bytes than asked, so the loop collects until n are there. False means the
// stream ended before the first byte; an end after that throws.
bool TnsChannel::ReadFully(uint8_t* p, size_t n) {
    size_t got = 0;
    while (got < n) {
        ssize_t r = ::recv(fd_, p + got, n - got, 0);
        if (r == 0) {
            if (got == 0) return false;
            throw ProtocolError("end of stream inside a packet");
        }
        if (r < 0) {
            if (errno == EINTR) continue;
            throw ProtocolError("socket read failed");
        }
        got += static_cast<size_t>(r);
    }
    return true;
}

bool TnsChannel::Read(Packet& p) {
    uint8_t h[8];
    if (!ReadFully(h, 8)) return false;
    size_t len = CheckedPacketLength(h, largeLengths, readLimit);
    p.type = h[4];
    p.flags = h[5];
    p.bytes.assign(h, h + 8);
    p.bytes.resize(len);
    if (len > 8 && !ReadFully(p.bytes.data() + 8, len - 8)) throw ProtocolError("end of stream inside a packet");
    if (dump_) Dump("recv", p.bytes.data(), p.bytes.size());
    if (ano && ano->Active() && p.type != kMarker && p.bytes.size() > 10) {
        // The header and the two data flag bytes are not sealed and stay in place. Opening may
        // change the payload's size, so afterwards bytes.size() counts, while the length in the
        // header is still the one from the wire.
        Bytes payload(p.bytes.begin() + 10, p.bytes.end());
        ano->Open(payload);
        p.bytes.resize(10);
        p.bytes.insert(p.bytes.end(), payload.begin(), payload.end());
    }
    return true;
}

void TnsChannel::Write(uint8_t type, uint8_t flags, const Bytes& plainBody) {
    Bytes sealed;
    bool seal = ano && ano->Active() && type != kMarker && plainBody.size() > 2;
    if (seal) {
        Bytes payload(plainBody.begin() + 2, plainBody.end());
        ano->Seal(payload);
        sealed.assign(plainBody.begin(), plainBody.begin() + 2);
        sealed.insert(sealed.end(), payload.begin(), payload.end());
    }
    const Bytes& body = seal ? sealed : plainBody;
    Bytes pkt(8);
    size_t len = body.size() + 8;
    if (largeLengths) {
        pkt[0] = len >> 24; pkt[1] = (len >> 16) & 0xff; pkt[2] = (len >> 8) & 0xff; pkt[3] = len & 0xff;
    } else {
        if (len > 65535) throw ProtocolError("packet too long for 2-byte lengths");
        pkt[0] = len >> 8; pkt[1] = len & 0xff;
    }
    pkt[4] = type;
    pkt[5] = flags;
    pkt.insert(pkt.end(), body.begin(), body.end());
    if (dump_) Dump("send", pkt.data(), pkt.size());
    size_t sent = 0;
    while (sent < pkt.size()) {
        // MSG_NOSIGNAL turns a closed peer into an error return instead of a SIGPIPE that could
        // end the process.
        ssize_t w = ::send(fd_, pkt.data() + sent, pkt.size() - sent, MSG_NOSIGNAL);
        if (w < 0) {
            if (errno == EINTR) continue;
            throw ProtocolError("socket write failed");
        }
        sent += static_cast<size_t>(w);
    }
}

// Works on the caller's array in place, so the entries are used up afterwards. With entries of 10
// and 100 bytes and 60 sent, the first is dropped and the second moves on by 50, leaving 50.
void TnsChannel::SendAll(iovec* iov, size_t count) {
    while (count > 0) {
        msghdr m{};
        m.msg_iov = iov;
        m.msg_iovlen = std::min<size_t>(count, IOV_MAX);
        ssize_t w = ::sendmsg(fd_, &m, MSG_NOSIGNAL);
        if (w < 0) {
            if (errno == EINTR) continue;
            throw ProtocolError("socket write failed");
        }
        auto done = static_cast<size_t>(w);
        // An entry of length 0, as for an empty payload, also passes here with done at 0; without
        // that the loop would not end.
        while (count > 0 && done >= iov->iov_len) {
            done -= iov->iov_len;
            ++iov;
            --count;
        }
        if (count > 0) {
            iov->iov_base = static_cast<uint8_t*>(iov->iov_base) + done;
            iov->iov_len -= done;
        }
    }
}

void TnsChannel::SendData(const Bytes& payload, uint16_t dataFlags) {
    if (!dump_ && !(ano && ano->Active())) {
        SendPlainData(payload, dataFlags);
        return;
    }
    // a sealed packet grows by the digest, the fill and two trailer bytes
    size_t room = sdu - 10 - (ano && ano->Active() ? 100 : 0);
    size_t pos = 0;
    // Runs at least once, so an empty payload still sends a packet that carries the flags.
    do {
        size_t c = std::min(room, payload.size() - pos);
        Bytes body;
        body.reserve(c + 2);
        uint16_t f = (pos + c >= payload.size()) ? dataFlags : 0;
        body.push_back(f >> 8);
        body.push_back(f & 0xff);
        body.insert(body.end(), payload.begin() + pos, payload.begin() + pos + c);
        Write(kData, 0, body);
        pos += c;
    } while (pos < payload.size());
}

void TnsChannel::SendPlainData(const Bytes& payload, uint16_t dataFlags) {
    // every packet's header and the payload in place, in one gathered write
    const size_t room = sdu > 10 ? sdu - 10 : 1;
    // Rounded up: an SDU of 8192 leaves room for 8182, so 20000 bytes take 3 packets of 8182, 8182
    // and 3636.
    const size_t packets = payload.empty() ? 1 : (payload.size() + room - 1) / room;
    // Sized once, because the iovecs point into these headers and a growing vector would move
    // them.
    std::vector<std::array<uint8_t, 10>> heads(packets);
    std::vector<iovec> iov(packets * 2);
    size_t pos = 0;
    for (size_t k = 0; k < packets; ++k) {
        const size_t c = std::min(room, payload.size() - pos);
        const size_t len = c + 10;
        uint8_t* h = heads[k].data();
        std::memset(h, 0, 10);
        if (largeLengths) {
            h[0] = static_cast<uint8_t>(len >> 24); h[1] = static_cast<uint8_t>(len >> 16);
            h[2] = static_cast<uint8_t>(len >> 8); h[3] = static_cast<uint8_t>(len);
        } else {
            if (len > 65535) throw ProtocolError("packet too long for 2-byte lengths");
            h[0] = static_cast<uint8_t>(len >> 8); h[1] = static_cast<uint8_t>(len);
        }
        h[4] = kData;
        const uint16_t f = k + 1 == packets ? dataFlags : 0;
        h[8] = static_cast<uint8_t>(f >> 8);
        h[9] = static_cast<uint8_t>(f);
        iov[2 * k] = iovec{h, 10};
        iov[2 * k + 1] = iovec{const_cast<uint8_t*>(payload.data() + pos), c};
        pos += c;
    }
    SendAll(iov.data(), iov.size());
}

void TnsChannel::SendMarker(uint8_t value) { Write(kMarker, 0, Bytes{1, 0, value}); }

void TnsChannel::Dump(const char* dir, const uint8_t* p, size_t n) {
    std::lock_guard<std::mutex> g(gDumpLock);
    std::fprintf(stderr, "[%s] %s %zu bytes\n", tag_.c_str(), dir, n);
    for (size_t i = 0; i < n; i += 16) {
        std::fprintf(stderr, "%04zx:", i);
        for (size_t j = i; j < i + 16; ++j) {
            // Blank cells fill up a short last row so that its text column lines up.
            if (j < n) std::fprintf(stderr, " %02x", p[j]);
            else std::fprintf(stderr, "   ");
        }
        std::fprintf(stderr, "  |");
        for (size_t j = i; j < i + 16 && j < n; ++j) std::fputc(p[j] >= 32 && p[j] < 127 ? p[j] : '.', stderr);
        std::fprintf(stderr, "|\n");
    }
}

}  // namespace tsrv
