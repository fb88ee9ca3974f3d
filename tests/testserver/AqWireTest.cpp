// The AQ requests as python-oracledb thin lays them out (field version 13),
// read back; cut or oversized requests are refused, never read past.
#include <gtest/gtest.h>

#include "protocol/Aq.h"
#include "protocol/Values.h"
#include "RequestSource.h"

namespace tsrv {
namespace {

using Source = RequestSource;

// Writes AQ requests field by field with a TtcWriter, hands the bytes to a RequestSource and
// compares what ReadAqEnqueue, ReadAqDequeue and ReadAqArray make of them. The small writers nest:
// a Pair is two TwoLengths texts and a keyword, Props holds pairs, and RawEnqueue holds Props.
// Order is everything here, since the fields carry no names and one misplaced write shifts all
// that follow. The last test goes the other way and reads back an answer written by WriteAqProps
// and WriteAqPayload.
void TwoLengths(TtcWriter& w, const std::string& s) {
    w.UB4(static_cast<uint32_t>(s.size()));
    if (!s.empty()) w.Run(s);
}

// An extension or a recipient attribute: both values are written even when empty, in which case
// each is just a zero length, and the keyword tells which attribute it is.
void Pair(TtcWriter& w, const std::string& text, const std::string& binary, uint16_t keyword) {
    TwoLengths(w, text);
    TwoLengths(w, binary);
    w.UB2(keyword);
}

// The extension count is written as given, but at most four pairs follow it. A test can so claim
// 100000 extensions without building them.
void Props(TtcWriter& w, uint32_t priority, const std::string& correlation, uint32_t extensions = 4) {
    w.UB4(priority);
    w.UB4(0);   // delay
    w.SB4(-1);  // expiration
    TwoLengths(w, correlation);
    w.UB4(0);
    TwoLengths(w, "");
    w.UB4(0);
    w.UB4(0);
    TwoLengths(w, "");
    w.UB4(extensions);
    if (extensions > 0) {
        w.UB1(0x0e);
        for (uint32_t i = 0; i < extensions && i < 4; ++i) Pair(w, "", i == 2 ? std::string(1, '\0') : "", kAqExtAgentName);
    }
    w.UB4(0);
    w.UB4(0);
    w.UB4(0);
    w.UB4(0);
}

// The head comes first, with a presence flag and a length for most variable parts; the parts
// themselves follow in the same order: queue, recipients, type OID, payload. A nonzero
// pairsClaimed replaces the true pair count and adds no pairs.
Bytes RawEnqueue(const std::string& queue, const Bytes& payload, const std::vector<std::string>& recipients,
                 uint32_t pairsClaimed = 0) {
    TtcWriter w;
    w.UB1(1);
    w.UB4(static_cast<uint32_t>(queue.size()));
    Props(w, 7, "corr");
    w.UB1(recipients.empty() ? 0 : 1);
    // The count is in pairs, not recipients: each recipient takes three, so "r1" and "r2" give 6.
    w.UB4(pairsClaimed ? pairsClaimed : static_cast<uint32_t>(3 * recipients.size()));
    w.UB4(kAqImmediate);
    w.UB1(0); w.UB4(0); w.UB4(0);
    w.UB1(1); w.UB4(16); w.UB2(1);
    w.UB1(0); w.UB1(1); w.UB4(static_cast<uint32_t>(payload.size()));
    w.UB1(1); w.UB4(16);
    w.UB4(kAqBuffered);
    for (int i = 0; i < 4; ++i) { w.UB1(0); w.UB4(0); }
    w.UB1(0);
    for (int i = 0; i < 3; ++i) { w.UB1(0); w.UB4(0); }
    w.UB1(0); w.UB1(0);
    w.Run(queue);
    for (const std::string& r : recipients) {
        Pair(w, r, "", 0);
        Pair(w, "", "", 1);
        Pair(w, "", std::string(1, '\0'), 2);
    }
    w.Raw(AqRawToid());
    w.Raw(payload);
    return w.buf;
}

// A null msgid or an empty condition gets flag 0 and length 0 in the head, and its bytes must then
// be left out at the end as well, or the reader would take them for the next part.
Bytes Dequeue(const std::string& queue, int32_t wait, const Bytes* msgid, const std::string& condition) {
    TtcWriter w;
    w.UB1(1); w.UB4(static_cast<uint32_t>(queue.size()));
    w.UB1(1); w.UB1(1); w.UB1(1); w.UB1(1);
    // The 4 is the length of "SUB1", written after the queue name below; the two must change
    // together.
    w.UB1(1); w.UB4(4);                                  // consumer
    w.SB4(kAqBrowse); w.SB4(kAqFirstMsg); w.SB4(kAqImmediate); w.SB4(wait);
    w.UB1(msgid ? 1 : 0); w.UB4(msgid ? 16 : 0);
    w.UB1(0); w.UB4(0);                                  // correlation
    w.UB1(1); w.UB4(16); w.UB2(1);
    w.UB1(1); w.UB1(1); w.UB4(16);
    w.UB4(kAqEither);
    w.UB1(condition.empty() ? 0 : 1); w.UB4(static_cast<uint32_t>(condition.size()));
    w.UB1(0); w.UB4(0);
    w.Run(queue);
    w.Run(std::string("SUB1"));
    if (msgid) w.Raw(*msgid);
    w.Raw(AqRawToid());
    if (!condition.empty()) w.Run(condition);
    return w.buf;
}

TEST(AqWire, EnqueueOfARawMessageReadsEveryField) {
    const Bytes payload = {0, 1, 2, 0xff};
    Source s(RawEnqueue("SCOTT.Q", payload, {"r1", "r2"}));
    AqEnqueueRequest r = ReadAqEnqueue(s.reader, 13);
    EXPECT_EQ(r.queue, "SCOTT.Q");
    EXPECT_EQ(r.props.priority, 7);
    EXPECT_EQ(r.props.expiration, -1);
    // An absent correlation becomes "?" and fails the comparison, where reading the empty optional
    // directly would not be defined.
    EXPECT_EQ(r.props.correlation.value_or("?"), "corr");
    EXPECT_FALSE(r.props.exceptionQueue);
    ASSERT_TRUE(r.recipients);
    EXPECT_EQ(*r.recipients, (std::vector<std::string>{"r1", "r2"}));
    EXPECT_EQ(r.visibility, kAqImmediate);
    EXPECT_EQ(r.flags, kAqBuffered);
    EXPECT_FALSE(r.payload.isObject);
    EXPECT_EQ(r.payload.raw, payload);
    EXPECT_EQ(r.payloadToid, AqRawToid());
    // Drained shows that the reader took exactly the bytes written; a field read too narrowly at
    // the end would leave some behind.
    EXPECT_TRUE(s.reader.Drained());
}

TEST(AqWire, DequeueReadsItsOptions) {
    const Bytes id(16, 0x5a);
    Source s(Dequeue("Q", -1, &id, "priority = 9"));
    AqDequeueRequest d = ReadAqDequeue(s.reader, 13);
    EXPECT_EQ(d.queue, "Q");
    EXPECT_EQ(d.consumer.value_or("?"), "SUB1");
    EXPECT_EQ(d.mode, kAqBrowse);
    EXPECT_EQ(d.navigation, kAqFirstMsg);
    EXPECT_EQ(d.wait, -1);
    EXPECT_EQ(d.msgid.value_or(Bytes{}), id);
    EXPECT_FALSE(d.correlation);
    EXPECT_EQ(d.condition.value_or("?"), "priority = 9");
    EXPECT_EQ(d.flags, kAqEither);
    EXPECT_TRUE(s.reader.Drained());
}

// Every request cut short is refused as a protocol fault.
TEST(AqWire, CutRequestsAreRefused) {
    const Bytes id(16, 1);
    const std::vector<Bytes> whole = {RawEnqueue("Q", {1, 2, 3}, {"a"}), Dequeue("Q", 5, &id, "x = 1")};
    for (size_t which = 0; which < whole.size(); ++which) {
        // Tries each prefix from no bytes up to one byte short of the whole, so a cut falls inside
        // every field once. The full length is left out because it reads without error.
        for (size_t n = 0; n < whole[which].size(); ++n) {
            Source s(Bytes(whole[which].begin(), whole[which].begin() + static_cast<long>(n)));
            if (which == 0) EXPECT_THROW(ReadAqEnqueue(s.reader, 13), ProtocolError) << n;
            else EXPECT_THROW(ReadAqDequeue(s.reader, 13), ProtocolError) << n;
        }
    }
}

TEST(AqWire, OversizedCountsAndPayloadsAreRefused) {
    {  // a recipient count beyond the limit
        // The claim is one recipient more than the limit, in pairs of three, while only the pairs
        // of "a" are in the buffer.
        Source s(RawEnqueue("Q", {1}, {"a"}, 3 * kAqMaxRecipients + 3));
        EXPECT_THROW(ReadAqEnqueue(s.reader, 13), ProtocolError);
    }
    {  // a RAW payload beyond Oracle's limit: an ORA error once it is read
        // This request is well formed and complete, so it is a SqlError and not a ProtocolError.
        // The payload must still be consumed before the throw, which the Drained check below
        // confirms.
        Source s(RawEnqueue("Q", Bytes(kAqMaxRawPayload + 1, 7), {}));
        try {
            ReadAqEnqueue(s.reader, 13);
            FAIL();
        } catch (const SqlError& e) {
            EXPECT_EQ(e.code, 25215);
        }
        EXPECT_TRUE(s.reader.Drained());
    }
    {  // message extensions beyond the limit
        TtcWriter w;
        w.UB1(1); w.UB4(1);
        Props(w, 1, "", 100000);
        Source s(w.buf);
        EXPECT_THROW(ReadAqEnqueue(s.reader, 13), ProtocolError);
    }
    // Both neighbours of the accepted range, 1 to kAqMaxArray.
    for (uint32_t count : {0u, kAqMaxArray + 1}) {  // an array call of no or too many messages
        TtcWriter w;
        w.UB1(1); w.UB4(count); w.UB4(1); w.UB1(1); w.UB1(1); w.SB4(kAqArrayDequeue); w.UB1(0);
        Source s(w.buf);
        EXPECT_THROW(ReadAqArray(s.reader, 13), ProtocolError) << count;
    }
    {  // an unknown array operation
        TtcWriter w;
        // The message count of 1 is in range, which leaves the operation 7 as the reason for the
        // refusal.
        w.UB1(1); w.UB4(1); w.UB4(1); w.UB1(1); w.UB1(1); w.SB4(7); w.UB1(0);
        Source s(w.buf);
        EXPECT_THROW(ReadAqArray(s.reader, 13), ProtocolError);
    }
}

TEST(AqWire, ArrayEnqueueReadsEachMessage) {
    TtcWriter w;
    // An array enqueue has 0 for the count in its head and gives the number of messages after it,
    // unlike the dequeue above, which has the count in the head.
    w.UB1(0); w.UB4(0); w.UB4(1); w.UB1(1); w.UB1(0); w.SB4(kAqArrayEnqueue); w.UB1(1);
    w.UB4(3);                 // messages
    w.UB4(0);
    // Queue name and type OID are sent once, in this row header; the reader has to copy the queue
    // into each of the three requests.
    w.UB1(kMsgRowHeader);
    TwoLengths(w, "Q");
    w.Raw(AqRawToid());
    w.UB2(1);
    w.UB4(0);
    for (uint8_t i = 0; i < 3; ++i) {
        w.UB1(kMsgRowData);
        w.UB4(0);
        Props(w, i, "c" + std::to_string(i));
        w.UB4(0);
        w.SB4(kAqOnCommit);
        w.UB4(0);
        w.SB4(0);
        w.UB4(i);
        // The payload is i bytes of value i, its length written just before. Message 0 therefore
        // covers an empty payload. The parentheses matter: braces would make a list of two bytes.
        w.Raw(Bytes(i, i));
    }
    w.UB1(kMsgEndOfCall);
    Source s(w.buf);
    AqArrayRequest a = ReadAqArray(s.reader, 13);
    ASSERT_EQ(a.enqueues.size(), 3u);
    for (uint8_t i = 0; i < 3; ++i) {
        EXPECT_EQ(a.enqueues[i].queue, "Q");
        EXPECT_EQ(a.enqueues[i].props.priority, i);
        EXPECT_EQ(a.enqueues[i].props.correlation.value_or("?"), "c" + std::to_string(i));
        EXPECT_EQ(a.enqueues[i].payload.raw, Bytes(i, i));
    }
    EXPECT_TRUE(s.reader.Drained());
}

// The answer's properties and payload as the client reads them.
TEST(AqWire, PropertiesAndRawPayloadAsTheClientReadsThem) {
    AqMessage m;
    m.priority = -3;
    m.delay = 10;
    m.expiration = -1;
    m.correlation = "c";
    m.enqTime = "2026-12-15 10:20:30";
    m.buffered = true;
    m.payloadNull = false;
    m.raw = {9, 8};
    TtcWriter w;
    WriteAqProps(m, w);
    WriteAqPayload(m, false, w);
    Source s(w.buf);
    TtcReader& r = s.reader;
    EXPECT_EQ(r.SB4(), -3);
    EXPECT_EQ(r.SB4(), 10);
    EXPECT_EQ(r.SB4(), -1);
    EXPECT_EQ(r.StrWithLength(), "c");
    EXPECT_EQ(r.SB4(), 0);
    EXPECT_EQ(r.UB4(), 0u);  // no exception queue
    EXPECT_EQ(r.SB4(), 0);
    EXPECT_EQ(r.UB4(), 7u);
    // Seven bytes for 2026-12-15 10:20:30: century and year plus 100 (120, 126), month and day as
    // they are, then hour, minute and second plus 1 (11, 21, 31).
    EXPECT_EQ(r.Run(), (Bytes{120, 126, 12, 15, 11, 21, 31}));
    for (int i = 0; i < 5; ++i) EXPECT_EQ(r.UB4(), 0u);  // transaction id, extensions, user properties, SCNs
    EXPECT_EQ(r.UB4(), kAqBuffered);
    EXPECT_EQ(r.UB4(), 0u);  // type OID, OID, snapshot, version
    EXPECT_EQ(r.UB4(), 0u);
    EXPECT_EQ(r.UB4(), 0u);
    EXPECT_EQ(r.UB2(), 0u);
    EXPECT_EQ(r.UB4(), 6u);  // image length: its header and the bytes
    EXPECT_EQ(r.UB2(), 0u);
    const Bytes image = r.Run();
    // The first four image bytes are its header, so 4 + 2 payload bytes make the 6 read above.
    EXPECT_EQ(Bytes(image.begin() + 4, image.end()), m.raw);
    EXPECT_TRUE(r.Drained());
}

}  // namespace
}  // namespace tsrv
