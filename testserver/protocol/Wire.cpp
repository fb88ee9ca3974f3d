/*
 * Turns a stream of payloads into integers, byte runs and text, and writes the same forms into a
 * buffer. Reads go through Need, which swaps in the next payload once the current one is used up,
 * so a value may straddle payloads without its caller noticing. The reader's data_ and pos_ are
 * shared by its methods, so calls must follow the order of the fields on the wire. The writer only
 * appends to buf, and its length bytes follow the rules that IntAfter and RunAfter decode.
 */
#include "protocol/Wire.h"

#include <cstring>

namespace tsrv {

// A loop rather than a single test, because refill_ may deliver an empty payload. On return at
// least one unread byte exists, so the copy loops always advance; only a throw from refill_ ends
// the wait otherwise.
void TtcReader::Need() {
    while (pos_ >= data_.size()) {
        Bytes next;
        refill_(next);
        data_ = std::move(next);
        pos_ = 0;
    }
}

uint8_t TtcReader::UB1() {
    Need();
    return data_[pos_++];
}

void TtcReader::Raw(uint8_t* out, size_t n) {
    while (n > 0) {
        Need();
        size_t c = std::min(n, data_.size() - pos_);
        std::memcpy(out, data_.data() + pos_, c);
        pos_ += c;
        out += c;
        n -= c;
    }
}

Bytes TtcReader::Raw(size_t n) {
    if (n > kMaxRun) throw ProtocolError("byte count too large");
    // grows with the bytes that actually arrive, so that a large announced
    // length costs nothing until the peer sends the data
    Bytes b;
    while (b.size() < n) {
        Need();
        size_t c = std::min(n - b.size(), data_.size() - pos_);
        b.insert(b.end(), data_.begin() + static_cast<long>(pos_), data_.begin() + static_cast<long>(pos_ + c));
        pos_ += c;
    }
    return b;
}

void TtcReader::Skip(size_t n) {
    while (n > 0) {
        Need();
        size_t c = std::min(n, data_.size() - pos_);
        pos_ += c;
        n -= c;
    }
}

uint16_t TtcReader::U16BE() {
    uint8_t b[2];
    Raw(b, 2);
    return static_cast<uint16_t>(b[0] << 8 | b[1]);
}

uint16_t TtcReader::U16LE() {
    uint8_t b[2];
    Raw(b, 2);
    return static_cast<uint16_t>(b[1] << 8 | b[0]);
}

uint32_t TtcReader::U32BE() {
    uint8_t b[4];
    Raw(b, 4);
    return uint32_t(b[0]) << 24 | uint32_t(b[1]) << 16 | uint32_t(b[2]) << 8 | b[3];
}

uint8_t TtcReader::Peek() {
    Need();
    return data_[pos_];
}

// The top bit of the length byte is the sign and the low seven bits count the big-endian magnitude
// bytes: 0x82 0x01 0x00 gives -256. A length of 0 yields 0 without reading further.
uint64_t TtcReader::IntAfter(uint8_t len, unsigned maxLen, bool allowNegative) {
    bool negative = false;
    if (len & 0x80) {
        if (!allowNegative) throw ProtocolError("unexpected negative integer");
        negative = true;
        len &= 0x7f;
    }
    if (len > maxLen) throw ProtocolError("integer too long");
    uint64_t v = 0;
    for (unsigned i = 0; i < len; ++i) v = (v << 8) | UB1();
    return negative ? static_cast<uint64_t>(-static_cast<int64_t>(v)) : v;
}

Bytes TtcReader::Run(bool* isNull) { return RunAfter(UB1(), isNull); }

Bytes TtcReader::RunAfter(uint8_t first, bool* isNull) {
    if (isNull) *isNull = false;
    if (first == 0 || first == 255) {
        if (isNull) *isNull = true;
        return {};
    }
    if (first == 253) throw ProtocolError("invalid run length");
    // Lengths 1 to 252 are the byte count itself; 254 starts chunks, each with its own integer
    // length, up to a chunk of length 0.
    if (first != 254) return Raw(first);
    Bytes out;
    for (;;) {
        uint32_t c = UB4();
        if (c == 0) break;
        if (out.size() + c > kMaxRun) throw ProtocolError("byte run too long");
        Bytes chunk = Raw(c);
        out.insert(out.end(), chunk.begin(), chunk.end());
    }
    return out;
}

Bytes TtcReader::RunWithLength() {
    uint32_t n = UB4();
    if (n == 0) return {};
    if (n > kMaxRun) throw ProtocolError("byte run too long");
    // The announced count only tells whether a run follows; the run's own length bytes decide how
    // much is read.
    return Run();
}

std::string TtcReader::NullTerminated(size_t limit) {
    std::string s;
    for (;;) {
        uint8_t c = UB1();
        if (c == 0) break;
        // Tested before appending, so a text of exactly limit bytes passes when its terminator
        // comes next.
        if (s.size() >= limit) throw ProtocolError("text too long");
        s.push_back(static_cast<char>(c));
    }
    return s;
}

// Bytes are collected lowest first and emitted in reverse, without leading zeros: 300 becomes 02
// 01 2C, and 0 is a lone zero byte.
void TtcWriter::Int(uint64_t v) {
    if (v == 0) { buf.push_back(0); return; }
    uint8_t tmp[8];
    int n = 0;
    while (v) { tmp[n++] = v & 0xff; v >>= 8; }
    buf.push_back(static_cast<uint8_t>(n));
    while (n) buf.push_back(tmp[--n]);
}

void TtcWriter::SB4(int32_t v) {
    if (v >= 0) { Int(static_cast<uint64_t>(v)); return; }
    // Widening before negating keeps the smallest int32_t representable: its magnitude 2^31 goes
    // out as 84 80 00 00 00.
    uint64_t m = static_cast<uint64_t>(-static_cast<int64_t>(v));
    uint8_t tmp[8];
    int n = 0;
    while (m) { tmp[n++] = m & 0xff; m >>= 8; }
    buf.push_back(static_cast<uint8_t>(0x80 | n));
    while (n) buf.push_back(tmp[--n]);
}

void TtcWriter::U32BE(uint32_t v) {
    buf.push_back(v >> 24);
    buf.push_back((v >> 16) & 0xff);
    buf.push_back((v >> 8) & 0xff);
    buf.push_back(v & 0xff);
}

void TtcWriter::Raw(const void* p, size_t n) {
    auto* b = static_cast<const uint8_t*>(p);
    buf.insert(buf.end(), b, b + n);
}

void TtcWriter::Run(const void* p, size_t n) {
    auto* b = static_cast<const uint8_t*>(p);
    // 252 is the longest short form, since RunAfter gives 253, 254 and 255 other meanings. An
    // empty run is a single 0, which the reader reports as null.
    if (n <= 252) {
        const size_t at = buf.size();
        buf.resize(at + 1 + n);
        buf[at] = static_cast<uint8_t>(n);
        if (n) std::memcpy(buf.data() + at + 1, b, n);
        return;
    }
    buf.push_back(254);
    while (n > 0) {
        // 40000 bytes go out as chunks of 32767 and 7233, then the closing zero length.
        size_t c = std::min<size_t>(n, 32767);
        UB4(static_cast<uint32_t>(c));
        Raw(b, c);
        b += c;
        n -= c;
    }
    UB4(0);
}

void TtcWriter::StrWithLength(const std::string& s) {
    UB4(static_cast<uint32_t>(s.size()));
    if (!s.empty()) Run(s);
}

std::string Hex(const uint8_t* p, size_t n) {
    static const char* d = "0123456789ABCDEF";
    std::string s;
    s.reserve(n * 2);
    for (size_t i = 0; i < n; ++i) {
        s.push_back(d[p[i] >> 4]);
        s.push_back(d[p[i] & 15]);
    }
    return s;
}

// An odd length fails before out is touched, while a bad digit leaves the bytes decoded so far in
// out. Either letter case is accepted, and an empty text succeeds with no bytes.
bool FromHex(const std::string& s, Bytes& out) {
    if (s.size() % 2) return false;
    out.clear();
    auto val = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    };
    for (size_t i = 0; i < s.size(); i += 2) {
        int a = val(s[i]), b = val(s[i + 1]);
        if (a < 0 || b < 0) return false;
        out.push_back(static_cast<uint8_t>(a << 4 | b));
    }
    return true;
}

}  // namespace tsrv
