// The global-transaction calls as python-oracledb thin lays them out, read
// back; transaction ids and their PostgreSQL names. Cut or oversized
// requests are refused, never read past.
#include <gtest/gtest.h>

#include <cctype>

#include "protocol/Tpc.h"
#include "protocol/TtcCodes.h"
#include "RequestSource.h"

namespace tsrv {
namespace {

using Source = RequestSource;

Bytes Of(const std::string& s) { return Bytes(s.begin(), s.end()); }

Xid MakeXid(uint32_t format, const std::string& gtrid, const std::string& bqual) {
    Xid x;
    x.formatId = format;
    x.gtrid = Of(gtrid);
    x.bqual = Of(bqual);
    return x;
}

// The xid's head and its bytes padded to 128, as the client sends them.
struct XidWire {
    // Borrowed, so the id must outlive this object. Null stands for a request without an id:
    // lengths, flag and format are then written as 0 and no bytes follow.
    const Xid* xid = nullptr;
    // Kept apart from the bytes so that a test can overwrite a length after construction and send
    // a claim the bytes do not bear out.
    uint32_t gtridLength = 0, bqualLength = 0, length = 0;
    Bytes bytes;
    explicit XidWire(const Xid* x) : xid(x) {
        if (!x) return;
        gtridLength = static_cast<uint32_t>(x->gtrid.size());
        bqualLength = static_cast<uint32_t>(x->bqual.size());
        bytes = x->gtrid;
        bytes.insert(bytes.end(), x->bqual.begin(), x->bqual.end());
        // "txn3900" and "branchId" give 7 + 8 = 15 bytes, then zeros to the full size. Nothing
        // marks where one part ends and the other begins, so the reader depends on the two part
        // lengths in the head.
        bytes.resize(kXidBytesMax, 0);
        length = static_cast<uint32_t>(bytes.size());
    }
    void Head(TtcWriter& w) const {
        w.UB4(xid ? xid->formatId : 0);
        w.UB4(gtridLength);
        w.UB4(bqualLength);
        w.UB1(xid ? 1 : 0);
        w.UB4(length);
    }
};

// Lays out the request in two halves: first the fixed fields, with the flag and length of each
// variable part, then the parts themselves. A given wire replaces the head and bytes built from
// xid, but xid still decides whether the bytes are written, so a caller with a wire passes both.
Bytes Switch(uint32_t op, const Xid* xid, const Bytes& context, uint32_t flags, uint32_t timeout,
             const std::string& internalName = "", XidWire* wire = nullptr) {
    XidWire own(xid);
    XidWire& x = wire ? *wire : own;
    TtcWriter w;
    w.UB4(op);
    w.UB1(context.empty() ? 0 : 1);
    w.UB4(static_cast<uint32_t>(context.size()));
    x.Head(w);
    w.UB4(flags);
    w.UB4(timeout);
    w.UB1(1);
    w.UB1(1);
    w.UB1(1);
    w.UB1(internalName.empty() ? 0 : 1);
    w.UB4(static_cast<uint32_t>(internalName.size()));
    w.UB1(0);
    w.UB4(0);
    // Raw bytes carry no length of their own. The reader finds each part by the lengths sent
    // above, so the order context, id, application value, name must stay as it is.
    w.Raw(context);
    if (xid) w.Raw(x.bytes);
    w.UB4(7);  // application value
    w.Raw(internalName.data(), internalName.size());
    return w.buf;
}

// Differs from Switch after the head: the timeout comes first, the state follows it, and the flags
// come last. No application value or name ends the request, so the id's padded bytes are its tail.
Bytes Change(uint32_t op, const Xid* xid, const Bytes& context, uint32_t state) {
    XidWire x(xid);
    TtcWriter w;
    w.UB4(op);
    w.UB1(context.empty() ? 0 : 1);
    w.UB4(static_cast<uint32_t>(context.size()));
    x.Head(w);
    w.UB4(0);  // timeout
    w.UB4(state);
    w.UB1(1);
    w.UB4(0);  // flags
    w.Raw(context);
    if (xid) w.Raw(x.bytes);
    return w.buf;
}

TEST(TpcWire, SwitchStartReadsTheXidAndNames) {
    const Xid xid = MakeXid(3900, "txn3900", "branchId");
    Source s(Switch(kTpcStart, &xid, {}, kTpcBeginResume, 30, "inst"));
    TpcSwitchRequest r = ReadTpcSwitch(s.reader);
    EXPECT_EQ(r.op, kTpcStart);
    EXPECT_EQ(r.flags, kTpcBeginResume);
    EXPECT_EQ(r.timeout, 30u);
    EXPECT_EQ(r.appValue, 7u);
    ASSERT_TRUE(r.hasXid);
    EXPECT_TRUE(r.xidValid);
    EXPECT_EQ(r.xid, xid);
    EXPECT_TRUE(r.context.empty());
    EXPECT_EQ(r.internalName, "inst");
    // The fields alone could be right with bytes left over; a drained reader shows that both sides
    // agree on the whole layout.
    EXPECT_TRUE(s.reader.Drained());
}

TEST(TpcWire, SwitchDetachCarriesContextWithoutXid) {
    // Without an id the context is directly followed by the application value, so a reader that
    // took 128 id bytes regardless would run out here.
    const Bytes context = Of("oraxid.1.dHhu.YnI=");
    Source s(Switch(kTpcDetach, nullptr, context, kTpcEndSuspend, 0));
    TpcSwitchRequest r = ReadTpcSwitch(s.reader);
    EXPECT_EQ(r.op, kTpcDetach);
    EXPECT_FALSE(r.hasXid);
    EXPECT_EQ(r.context, context);
    EXPECT_EQ(r.flags, kTpcEndSuspend);
    EXPECT_TRUE(s.reader.Drained());
}

TEST(TpcWire, ChangeStateReadsOperationStateAndXid) {
    // An empty second part is valid. Its length of 0 must give an empty bqual, with the 121 zeros
    // after the 7 bytes of the first part taken as padding only.
    const Xid xid = MakeXid(4409, "txn4409", "");
    Source s(Change(kTpcCommit, &xid, Of("ctx"), kTpcStateReadOnly));
    TpcChangeRequest r = ReadTpcChangeState(s.reader);
    EXPECT_EQ(r.op, kTpcCommit);
    EXPECT_EQ(r.state, kTpcStateReadOnly);
    EXPECT_EQ(r.context, Of("ctx"));
    ASSERT_TRUE(r.hasXid);
    EXPECT_EQ(r.xid, xid);
    EXPECT_TRUE(s.reader.Drained());
}

// Part lengths that do not fit the bytes sent keep the request readable and
// mark the id invalid (the call answers an error).
TEST(TpcWire, PartLengthsOutsideTheRulesMarkTheXidInvalid) {
    const Xid xid = MakeXid(1, "g", "b");
    // In turn: no first part, a first part one byte over 64, a second part one over, both parts
    // together at 129 of 128 bytes, and both far over.
    struct Case { uint32_t gtrid, bqual; } cases[] = {{0, 1}, {65, 0}, {1, 65}, {64, 65}, {100, 100}};
    for (const Case& c : cases) {
        XidWire w(&xid);
        // Only the claimed part lengths change. The total stays 128 and matches the bytes sent, so
        // the reader can still step over the id.
        w.gtridLength = c.gtrid;
        w.bqualLength = c.bqual;
        Source s(Switch(kTpcStart, &xid, {}, kTpcBeginNew, 0, "", &w));
        TpcSwitchRequest r = ReadTpcSwitch(s.reader);
        EXPECT_TRUE(r.hasXid);
        EXPECT_FALSE(r.xidValid) << c.gtrid << "/" << c.bqual;
        // The bad id is consumed like a good one, which keeps the fields behind it in place and
        // lets the caller answer with an error on a connection still in step.
        EXPECT_TRUE(s.reader.Drained());
    }
}

TEST(TpcWire, OversizedOrCutRequestsAreRefused) {
    const Xid xid = MakeXid(1, "g", "b");
    {   // an xid longer than 128 bytes
        XidWire w(&xid);
        // Claims 1073741824 bytes where 128 follow.
        w.length = 1u << 30;
        Source s(Switch(kTpcStart, &xid, {}, kTpcBeginNew, 0, "", &w));
        EXPECT_THROW(ReadTpcSwitch(s.reader), ProtocolError);
    }
    {   // a context claimed far longer than any answered
        TtcWriter w;
        w.UB4(kTpcCommit);
        w.UB1(1);
        // The request ends right after this claim of 2147483647 bytes.
        w.UB4(0x7fffffff);
        Source s(w.buf);
        EXPECT_THROW(ReadTpcChangeState(s.reader), ProtocolError);
    }
    {   // a name claimed too long
        // The name is really sent at its full length, so the refusal comes from the limit and not
        // from missing bytes.
        Bytes b = Switch(kTpcStart, &xid, {}, kTpcBeginNew, 0, std::string(kTpcNameMax + 1, 'n'));
        Source s(b);
        EXPECT_THROW(ReadTpcSwitch(s.reader), ProtocolError);
    }
    // every cut of a whole request runs out of bytes, never past them
    const Bytes whole = Switch(kTpcStart, &xid, Of("ctx"), kTpcBeginNew, 0, "inst");
    // Starts at the empty request and stops one byte short of the whole, which would be read
    // without an error. The last cut leaves three of the four bytes of "inst".
    for (size_t n = 0; n < whole.size(); ++n) {
        Source s(Bytes(whole.begin(), whole.begin() + static_cast<long>(n)));
        EXPECT_THROW(ReadTpcSwitch(s.reader), ProtocolError) << n;
    }
    // The id comes last here, so the longest cuts lose nothing but padding zeros. They must still
    // be refused, because the head promised 128 bytes.
    const Bytes change = Change(kTpcPrepare, &xid, Of("ctx"), kTpcStatePrepare);
    for (size_t n = 0; n < change.size(); ++n) {
        Source s(Bytes(change.begin(), change.begin() + static_cast<long>(n)));
        EXPECT_THROW(ReadTpcChangeState(s.reader), ProtocolError) << n;
    }
}

TEST(TpcGid, RoundTripsEveryShapeWithinPostgresLimit) {
    // Holds each byte value once, so the full-size id below is built from bytes at both ends of
    // the range, zero included.
    Bytes all(256);
    for (size_t i = 0; i < all.size(); ++i) all[i] = static_cast<uint8_t>(i);
    const std::vector<Xid> xids = {
        MakeXid(0, "a", ""),
        MakeXid(0xFFFFFFFFu, "ab", "c"),
        MakeXid(3900, "txn3900", "branchId"),
        Xid{4294967295u, Bytes(all.begin(), all.begin() + 64), Bytes(all.begin() + 192, all.end())},
        Xid{7, Bytes(63, 0), Bytes(62, 0xff)},
    };
    for (const Xid& x : xids) {
        const std::string gid = GidOf(x);
        // Two parts of 64 bytes make the longest name: 88 base64 characters each, with "oraxid.",
        // a ten-digit format and two dots, come to 195.
        EXPECT_LT(gid.size(), 200u) << gid;  // PostgreSQL's limit
        // The cast matters: isalnum is undefined for a negative char.
        for (char c : gid) EXPECT_TRUE(std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '+' || c == '/' || c == '=') << gid;
        Xid back;
        ASSERT_TRUE(XidOfGid(gid, back)) << gid;
        EXPECT_EQ(back, x) << gid;
    }
}

TEST(TpcGid, OtherNamesAreNotXids) {
    // Among these are a missing last dot, a fourth field, a format one above the 32-bit maximum,
    // an empty first part, and base64 that is too short, wrongly padded or continued after its
    // padding. An empty second part alone is no fault, as the first id of the round trip shows.
    const char* names[] = {"", "oraxid.", "oraxid.1", "oraxid.1.YQ==", "oraxid.1.YQ==.YQ==.x", "oraxid.x.YQ==.",
                           "oraxid.4294967296.YQ==.", "oraxid.1..", "oraxid.1.Y.", "oraxid.1.YQ=A.", "oraxid.1.Y===.",
                           "oraxid.1.YQ==YQ==.", "other.1.YQ==.", "oraxid.1.*Q==."};
    for (const char* n : names) {
        Xid x;
        EXPECT_FALSE(XidOfGid(n, x)) << n;
    }
    // parts longer than 64 bytes are no xids either
    Xid big{1, Bytes(65, 1), {}};
    Xid x;
    EXPECT_FALSE(XidOfGid(GidOf(big), x));
}

}  // namespace
}  // namespace tsrv
