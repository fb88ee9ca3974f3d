/*
 * Decodes two requests that carry a transaction id, and converts such an id to a single text and
 * back. A request puts its pointers and lengths first and the bytes they announce afterwards, so
 * each reader keeps the lengths in locals and fetches the bytes in the same order. Oversized
 * lengths throw, while an id whose parts do not fit together is only marked invalid and left to
 * the caller.
 */
#include "protocol/Tpc.h"

#include <cstdio>

#include "protocol/TtcCodes.h"

namespace tsrv {

namespace {

constexpr char kGidPrefix[] = "oraxid.";
constexpr char kB64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Three bytes become four characters, and a rest of one or two is padded with '=': 01 02 03 gives
// AQID, 01 alone gives AQ==. The alphabet has no dot, so GidOf can use dots as separators.
std::string Base64(const Bytes& b) {
    std::string out;
    size_t i = 0;
    for (; i + 2 < b.size(); i += 3) {
        const uint32_t v = uint32_t(b[i]) << 16 | uint32_t(b[i + 1]) << 8 | b[i + 2];
        for (int s = 18; s >= 0; s -= 6) out.push_back(kB64[(v >> s) & 63]);
    }
    if (i < b.size()) {
        const bool two = i + 1 < b.size();
        const uint32_t v = uint32_t(b[i]) << 16 | (two ? uint32_t(b[i + 1]) << 8 : 0);
        out.push_back(kB64[(v >> 18) & 63]);
        out.push_back(kB64[(v >> 12) & 63]);
        out.push_back(two ? kB64[(v >> 6) & 63] : '=');
        out.push_back('=');
    }
    return out;
}

int B64Value(char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
}

// Empty text is valid and gives no bytes. On false, out may already hold part of the result.
bool FromBase64(const std::string& s, Bytes& out) {
    out.clear();
    if (s.size() % 4 != 0) return false;
    for (size_t i = 0; i < s.size(); i += 4) {
        const bool last = i + 4 == s.size();
        const int pad = (s[i + 3] == '=' ? 1 : 0) + (s[i + 2] == '=' ? 1 : 0);
        if (pad > 0 && !last) return false;
        if (s[i + 2] == '=' && s[i + 3] != '=') return false;
        uint32_t v = 0;
        for (int k = 0; k < 4; ++k) {
            // Padding counts as 0 to keep the shifts aligned: AQ== gives v = 0x010000, of which
            // only the top byte is kept. A '=' further left goes to B64Value and fails.
            int d = k >= 4 - pad ? 0 : B64Value(s[i + k]);
            if (d < 0) return false;
            v = v << 6 | static_cast<uint32_t>(d);
        }
        out.push_back(static_cast<uint8_t>(v >> 16));
        if (pad < 2) out.push_back(static_cast<uint8_t>(v >> 8));
        if (pad < 1) out.push_back(static_cast<uint8_t>(v));
    }
    return true;
}

// A pointer byte, then a ub4 length (the bytes follow later).
uint32_t PointerAndLength(TtcReader& in, bool& present) {
    // The length is on the wire even when the pointer byte is 0, so it is read either way.
    present = in.UB1() != 0;
    return in.UB4();
}

// The xid's head: format id, the two lengths, pointer and byte length.
struct XidHead {
    uint32_t formatId = 0, gtridLength = 0, bqualLength = 0, length = 0;
    bool present = false;
};

XidHead ReadXidHead(TtcReader& in) {
    XidHead h;
    h.formatId = in.UB4();
    h.gtridLength = in.UB4();
    h.bqualLength = in.UB4();
    h.length = PointerAndLength(in, h.present);
    if (h.present && h.length > kXidBytesMax) throw ProtocolError("transaction id too long");
    return h;
}

void ReadXidBytes(TtcReader& in, const XidHead& h, bool& hasXid, bool& valid, Xid& x) {
    hasXid = h.present;
    if (!h.present) return;
    // Takes all announced bytes before judging the parts, so a malformed id still leaves the
    // reader at the next field.
    const Bytes all = in.Raw(h.length);
    x.formatId = h.formatId;
    // gtrid needs at least one byte, bqual may be empty. The sum comes after both limits, so
    // oversized values cannot wrap it around.
    valid = h.gtridLength >= 1 && h.gtridLength <= kXidPartMax && h.bqualLength <= kXidPartMax &&
            h.gtridLength + h.bqualLength <= h.length;
    if (!valid) return;
    x.gtrid.assign(all.begin(), all.begin() + h.gtridLength);
    x.bqual.assign(all.begin() + h.gtridLength, all.begin() + h.gtridLength + h.bqualLength);
}

Bytes ReadContext(TtcReader& in, bool present, uint32_t length) {
    if (!present || length == 0) return {};
    if (length > kTpcContextMax) throw ProtocolError("transaction context too long");
    return in.Raw(length);
}

std::string ReadName(TtcReader& in, bool present, uint32_t length) {
    if (!present || length == 0) return {};
    if (length > kTpcNameMax) throw ProtocolError("transaction name too long");
    const Bytes b = in.Raw(length);
    return std::string(b.begin(), b.end());
}

}  // namespace

// Format 1 with gtrid 01 02 03 and bqual 01 gives oraxid.1.AQID.AQ==.
std::string GidOf(const Xid& x) {
    return kGidPrefix + std::to_string(x.formatId) + "." + Base64(x.gtrid) + "." + Base64(x.bqual);
}

// Accepts only the shape GidOf writes: the prefix, a decimal format id and exactly two Base64
// parts. out is set only on success.
bool XidOfGid(const std::string& gid, Xid& out) {
    const size_t n = sizeof kGidPrefix - 1;
    if (gid.compare(0, n, kGidPrefix) != 0) return false;
    const size_t a = gid.find('.', n);
    // Ten digits are enough for the largest 32-bit value, 4294967295, and keep the 64-bit sum
    // below from overflowing.
    if (a == std::string::npos || a == n || a - n > 10) return false;
    const size_t b = gid.find('.', a + 1);
    if (b == std::string::npos || gid.find('.', b + 1) != std::string::npos) return false;
    uint64_t format = 0;
    for (size_t i = n; i < a; ++i) {
        if (gid[i] < '0' || gid[i] > '9') return false;
        format = format * 10 + static_cast<uint64_t>(gid[i] - '0');
    }
    if (format > 0xFFFFFFFFull) return false;
    Xid x;
    x.formatId = static_cast<uint32_t>(format);
    if (!FromBase64(gid.substr(a + 1, b - a - 1), x.gtrid) || !FromBase64(gid.substr(b + 1), x.bqual)) return false;
    if (x.gtrid.empty() || x.gtrid.size() > kXidPartMax || x.bqual.size() > kXidPartMax) return false;
    out = std::move(x);
    return true;
}

std::string XidText(const Xid& x) {
    return std::to_string(x.formatId) + "." + Hex(x.gtrid) + "." + Hex(x.bqual);
}

TpcSwitchRequest ReadTpcSwitch(TtcReader& in) {
    TpcSwitchRequest r;
    r.op = in.UB4();
    bool contextGiven = false;
    const uint32_t contextLength = PointerAndLength(in, contextGiven);
    const XidHead xid = ReadXidHead(in);
    r.flags = in.UB4();
    r.timeout = in.UB4();
    in.UB1();  // pointers: application value, context returned, its length
    in.UB1();
    in.UB1();
    bool internalGiven = false, externalGiven = false;
    const uint32_t internalLength = PointerAndLength(in, internalGiven);
    const uint32_t externalLength = PointerAndLength(in, externalGiven);
    r.context = ReadContext(in, contextGiven, contextLength);
    ReadXidBytes(in, xid, r.hasXid, r.xidValid, r.xid);
    r.appValue = in.UB4();
    r.internalName = ReadName(in, internalGiven, internalLength);
    r.externalName = ReadName(in, externalGiven, externalLength);
    return r;
}

// Here the timeout comes before the state and the flags last, whereas the switch request has its
// flags before the timeout; the reads must keep each request's own order.
TpcChangeRequest ReadTpcChangeState(TtcReader& in) {
    TpcChangeRequest r;
    r.op = in.UB4();
    bool contextGiven = false;
    const uint32_t contextLength = PointerAndLength(in, contextGiven);
    const XidHead xid = ReadXidHead(in);
    r.timeout = in.UB4();
    r.state = in.UB4();
    in.UB1();  // pointer: the state returned
    r.flags = in.UB4();
    r.context = ReadContext(in, contextGiven, contextLength);
    ReadXidBytes(in, xid, r.hasXid, r.xidValid, r.xid);
    return r;
}

}  // namespace tsrv
