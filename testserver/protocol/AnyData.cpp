/*
 * Converts an AnyValue to and from its byte form: version, type part mark, flags, type code, an
 * optional type OID, then the value's image behind a 4-byte length or a mark for no value. Numbers
 * are big-endian. AnyDataBody writes this form; AnyValueOfBody reads it through Reader, which
 * throws when the bytes run out.
 */
#include "protocol/AnyData.h"

#include "protocol/Values.h"

namespace tsrv {

namespace {

// Type part flag word bits.
constexpr uint16_t kAnyFlagBase = 0x0200;
constexpr uint16_t kAnyFlagNoDescriptor = 0x0002;  // a built-in type: no OID follows
constexpr uint16_t kAnyFlagDescriptor = 0x0004;    // a type with its own descriptor
constexpr uint16_t kAnyFlagUnsupported = 0x0020;
constexpr uint16_t kAnyFlagNumbered = 0x0001;
constexpr uint8_t kAnyVersion = 1;
constexpr uint8_t kAnyTypePart = 1;
constexpr uint8_t kAnyValueFollows = 0;
constexpr uint8_t kAnyNoValue = 255;

void U16(Bytes& b, uint16_t v) {
    b.push_back(static_cast<uint8_t>(v >> 8));
    b.push_back(static_cast<uint8_t>(v));
}

void U32(Bytes& b, uint32_t v) {
    for (int s = 24; s >= 0; s -= 8) b.push_back(static_cast<uint8_t>(v >> s));
}

SqlError Cut() { return OraErr(22626, "Type Mismatch while constructing or accessing OCIAnyData"); }

struct Reader {
    const uint8_t* p;
    size_t n, at = 0;
    uint8_t U8() {
        if (at + 1 > n) throw Cut();
        return p[at++];
    }
    uint16_t U16() { uint16_t hi = U8(); return static_cast<uint16_t>((hi << 8) | U8()); }
    uint32_t U32() {
        uint32_t v = 0;
        for (int i = 0; i < 4; ++i) v = (v << 8) | U8();
        return v;
    }
    Bytes Take(size_t k) {
        // Compared by subtraction, as at never passes n; adding a huge k to at could wrap around.
        if (k > n - at) throw Cut();
        Bytes b(p + at, p + at + k);
        at += k;
        return b;
    }
};

}  // namespace

Bytes AnyDataBody(const AnyValue& v) {
    Bytes b;
    b.push_back(kAnyVersion);
    b.push_back(kAnyTypePart);
    const bool described = !v.typeOid.empty();
    uint16_t flags = kAnyFlagBase;
    // A reference gets this flag too, yet its OID still follows when it has one, so the reader
    // tests the type code as well.
    if (v.typeCode != kAnyObject && v.typeCode != kAnyCollection) flags |= kAnyFlagNoDescriptor;
    if (described && v.typeCode != kAnyRef) flags |= kAnyFlagDescriptor;
    U16(b, flags);
    U16(b, v.typeCode);
    if (described) {
        b.insert(b.end(), v.typeOid.begin(), v.typeOid.end());
        U16(b, 1);
    }
    // An empty image is written just like a null.
    if (v.null || v.image.empty()) {
        b.push_back(kAnyNoValue);
        return b;
    }
    b.push_back(kAnyValueFollows);
    U32(b, static_cast<uint32_t>(v.image.size()));
    b.insert(b.end(), v.image.begin(), v.image.end());
    return b;
}

AnyValue AnyValueOfBody(const uint8_t* p, size_t n) {
    Reader r{p, n};
    AnyValue v;
    // Version 2 has four more bytes here, which are skipped.
    if (r.U8() == 2) r.U32();
    r.U8();
    const uint16_t flags = r.U16();
    v.typeCode = r.U16();
    if (flags & kAnyFlagUnsupported) throw OraErr(3115, "unsupported network datatype or representation");
    // A type given by number instead of OID is always refused.
    if (flags & kAnyFlagNumbered) {
        const uint32_t number = r.U32();
        if (v.typeCode != kAnyObject && number == 1) r.U8();
        throw OraErr(3115, "unsupported network datatype or representation");
    }
    if (!(flags & kAnyFlagNoDescriptor) || v.typeCode == kAnyRef) {
        v.typeOid = r.Take(16);
        // The two bytes after the OID, written as 1 above, are ignored.
        r.U16();
    }
    if (r.U8() == kAnyValueFollows) {
        const uint32_t k = r.U32();
        v.image = r.Take(k);
        v.null = false;
    }
    return v;
}

}  // namespace tsrv
