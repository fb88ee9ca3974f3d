#include "protocol/Aq.h"

#include <algorithm>

#include "protocol/ObjectTypes.h"
#include "protocol/Values.h"

namespace tsrv {

namespace {

// A text or byte value with its length ahead (ub4, then a run when it is
// not zero); none for length zero.
std::optional<Bytes> ValueWithLength(TtcReader& in, uint32_t limit) {
    const uint32_t n = in.UB4();
    if (n == 0) return std::nullopt;
    if (n > limit) throw ProtocolError("AQ value too long");
    Bytes b = in.Run();
    if (b.size() > limit) throw ProtocolError("AQ value too long");
    return b;
}

std::optional<std::string> TextWithLength(TtcReader& in, uint32_t limit) {
    std::optional<Bytes> b = ValueWithLength(in, limit);
    if (!b) return std::nullopt;
    return std::string(b->begin(), b->end());
}

std::string RunText(TtcReader& in, uint32_t limit) {
    Bytes b = in.Run();
    if (b.size() > limit) throw ProtocolError("AQ value too long");
    return std::string(b.begin(), b.end());
}

// Keyword/value pairs: a text, a binary value, the keyword.
struct AqPair {
    std::optional<std::string> text;
    std::optional<Bytes> binary;
    uint16_t keyword = 0;
};

AqPair ReadPair(TtcReader& in) {
    AqPair p;
    p.text = TextWithLength(in, kAqMaxNameLength);
    p.binary = ValueWithLength(in, kAqMaxNameLength);
    p.keyword = in.UB2();
    return p;
}

// Recipients: three pairs each (name, address, protocol).
std::vector<std::string> ReadRecipients(TtcReader& in, uint32_t pairs) {
    if (pairs > 3 * kAqMaxRecipients) throw ProtocolError("too many AQ recipients");
    std::vector<std::string> names;
    for (uint32_t i = 0; i < pairs; ++i) {
        AqPair p = ReadPair(in);
        if (i % 3 == 0) names.push_back(p.text.value_or(""));
    }
    return names;
}

AqProps ReadProps(TtcReader& in, uint8_t fieldVersion) {
    AqProps p;
    p.priority = static_cast<int32_t>(in.SB4());
    p.delay = static_cast<int32_t>(in.SB4());
    p.expiration = static_cast<int32_t>(in.SB4());
    p.correlation = TextWithLength(in, kAqMaxNameLength);
    in.SB4();  // attempts
    p.exceptionQueue = TextWithLength(in, kAqMaxNameLength);
    in.SB4();  // state
    if (in.UB4() > 0) in.Run();  // enqueue time (the server's to give)
    ValueWithLength(in, kAqMaxNameLength);  // enqueue transaction id
    const uint32_t extensions = in.UB4();
    if (extensions > kAqMaxExtensions) throw ProtocolError("too many AQ message extensions");
    if (extensions > 0) {
        in.UB1();
        for (uint32_t i = 0; i < extensions; ++i) ReadPair(in);
    }
    if (in.UB4() > 0) throw OraErr(25215, "user_data type and queue type do not match");  // user properties
    in.UB4();  // commit SCN
    in.UB4();  // dequeue SCN
    p.flags = in.UB4();
    if (fieldVersion >= 16) in.UB4();  // shard
    return p;
}

// An object value as a bind carries it: type OID, OID, snapshot, version,
// image length, flags, the image.
std::optional<Bytes> ReadObject(TtcReader& in) {
    ValueWithLength(in, kAqMaxNameLength);  // type OID
    ValueWithLength(in, kAqMaxNameLength);  // OID
    if (in.UB4() > 0) in.Run();              // snapshot
    in.UB4();                                // version
    const uint32_t length = in.UB4();
    in.UB4();                                // flags
    if (length == 0) return std::nullopt;
    return in.Run();
}

// A RAW payload; one beyond Oracle's limit is read whole (the stream stays
// in step), then refused.
Bytes ReadRaw(TtcReader& in, uint32_t length) {
    if (length > kMaxRun) throw ProtocolError("AQ payload too long");
    Bytes b = in.Raw(length);
    if (b.size() > kAqMaxRawPayload) throw OraErr(25215, "user_data type and queue type do not match");
    return b;
}

Bytes ReadToid(TtcReader& in, uint32_t length) {
    if (length != kAqMsgIdLength) throw ProtocolError("AQ payload type OID of a wrong length");
    return in.Raw(kAqMsgIdLength);
}

}  // namespace

const Bytes& AqRawToid() {
    static const Bytes toid = [] {
        Bytes b(kAqMsgIdLength, 0);
        b.back() = kRaw;
        return b;
    }();
    return toid;
}

AqEnqueueRequest ReadAqEnqueue(TtcReader& in, uint8_t fieldVersion) {
    AqEnqueueRequest r;
    const uint8_t queuePtr = in.UB1();
    in.UB4();  // queue name length
    r.props = ReadProps(in, fieldVersion);
    const uint8_t recipientsPtr = in.UB1();
    const uint32_t recipientPairs = in.UB4();
    r.visibility = static_cast<int32_t>(in.SB4());
    in.UB1();  // relative message id
    in.UB4();
    in.SB4();  // sequence deviation
    const uint8_t toidPtr = in.UB1();
    const uint32_t toidLength = in.UB4();
    in.UB2();  // message version
    const uint8_t objectPtr = in.UB1();
    const uint8_t rawPtr = in.UB1();
    const uint32_t rawLength = in.UB4();
    in.UB1();  // return the message id
    in.UB4();
    r.flags = in.UB4();
    for (int i = 0; i < 4; ++i) {  // extensions (two lists), source and maximum sequence numbers
        in.UB1();
        if (in.UB4() > 0) throw ProtocolError("AQ enqueue extensions are not served");
    }
    in.UB1();  // output acknowledgement
    for (int i = 0; i < 3; ++i) {  // correlation, sender name and address of the call
        in.UB1();
        in.UB4();
    }
    in.UB1();  // sender character set ids
    in.UB1();
    bool json = false;
    if (fieldVersion >= 14) json = in.UB1() != 0;
    if (!queuePtr || !toidPtr) throw ProtocolError("AQ enqueue without a queue");
    r.queue = RunText(in, kAqMaxNameLength);
    if (recipientsPtr && recipientPairs > 0) r.recipients = ReadRecipients(in, recipientPairs);
    r.payloadToid = ReadToid(in, toidLength);
    if (json) throw OraErr(25215, "user_data type and queue type do not match");
    if (objectPtr) {
        r.payload.isObject = true;
        r.payload.image = ReadObject(in);
    } else if (rawPtr) {
        r.payload.raw = ReadRaw(in, rawLength);
    } else {
        throw OraErr(25215, "user_data type and queue type do not match");
    }
    return r;
}

AqDequeueRequest ReadAqDequeue(TtcReader& in, uint8_t fieldVersion) {
    AqDequeueRequest r;
    const uint8_t queuePtr = in.UB1();
    in.UB4();  // queue name length
    in.UB1();  // message properties (wanted)
    in.UB1();
    in.UB1();  // recipients (wanted)
    in.UB1();
    const uint8_t consumerPtr = in.UB1();
    in.UB4();
    r.mode = static_cast<int32_t>(in.SB4());
    r.navigation = static_cast<int32_t>(in.SB4());
    r.visibility = static_cast<int32_t>(in.SB4());
    r.wait = static_cast<int32_t>(in.SB4());
    const uint8_t msgidPtr = in.UB1();
    const uint32_t msgidLength = in.UB4();
    const uint8_t correlationPtr = in.UB1();
    in.UB4();
    const uint8_t toidPtr = in.UB1();
    const uint32_t toidLength = in.UB4();
    in.UB2();  // message version
    in.UB1();  // payload (wanted)
    in.UB1();  // message id (wanted)
    in.UB4();
    r.flags = in.UB4();
    const uint8_t conditionPtr = in.UB1();
    in.UB4();
    in.UB1();  // extensions
    if (in.UB4() > 0) throw ProtocolError("AQ dequeue extensions are not served");
    if (fieldVersion >= 14) in.UB1();  // JSON payload
    if (fieldVersion >= 16) in.UB4();  // shard
    if (!queuePtr || !toidPtr) throw ProtocolError("AQ dequeue without a queue");
    r.queue = RunText(in, kAqMaxNameLength);
    if (consumerPtr) r.consumer = RunText(in, kAqMaxNameLength);
    if (msgidPtr) {
        if (msgidLength > kAqMaxNameLength) throw ProtocolError("AQ message id too long");
        r.msgid = in.Raw(msgidLength);
    }
    if (correlationPtr) r.correlation = RunText(in, kAqMaxNameLength);
    r.payloadToid = ReadToid(in, toidLength);
    if (conditionPtr) r.condition = RunText(in, kAqMaxConditionLength);
    return r;
}

AqArrayRequest ReadAqArray(TtcReader& in, uint8_t fieldVersion) {
    AqArrayRequest r;
    in.UB1();  // input parameters
    const uint32_t inputCount = in.UB4();
    in.UB4();  // flags (return the message ids)
    in.UB1();  // output parameters
    in.UB1();
    r.operation = static_cast<uint32_t>(in.SB4());
    in.UB1();  // the count of messages (pointer)
    if (fieldVersion >= 16) in.UB4();  // shard
    if (r.operation == kAqArrayEnqueue) {
        const uint32_t n = in.UB4();
        if (n == 0 || n > kAqMaxArray) throw ProtocolError("AQ array of a wrong size");
        in.UB4();  // relative message id length
        if (in.UB1() != kMsgRowHeader) throw ProtocolError("AQ array enqueue without its header");
        std::optional<std::string> queue = TextWithLength(in, kAqMaxNameLength);
        if (!queue) throw ProtocolError("AQ enqueue without a queue");
        const Bytes toid = in.Raw(kAqMsgIdLength);
        in.UB2();  // message version
        const uint32_t flags = in.UB4();
        const bool isObject = toid != AqRawToid();
        std::optional<SqlError> refused;
        r.enqueues.reserve(std::min<uint32_t>(n, 256));  // grown as the messages come, not as claimed
        for (uint32_t i = 0; i < n; ++i) {
            if (in.UB1() != kMsgRowData) throw ProtocolError("AQ array enqueue message out of place");
            AqEnqueueRequest e;
            e.queue = *queue;
            e.payloadToid = toid;
            e.flags = flags;
            in.UB4();  // message flags
            e.props = ReadProps(in, fieldVersion);
            const uint32_t pairs = in.UB4();
            if (pairs > 0) e.recipients = ReadRecipients(in, pairs);
            e.visibility = static_cast<int32_t>(in.SB4());
            in.UB4();  // relative message id
            in.SB4();  // sequence deviation
            e.payload.isObject = isObject;
            if (isObject) {
                e.payload.image = ReadObject(in);
            } else {
                try {
                    e.payload.raw = ReadRaw(in, in.UB4());
                } catch (const SqlError& x) {  // the rest is read first
                    if (!refused) refused = x;
                }
            }
            r.enqueues.push_back(std::move(e));
        }
        if (in.UB1() != kMsgEndOfCall) throw ProtocolError("AQ array enqueue without its end");
        if (refused) throw *refused;
        return r;
    }
    if (r.operation != kAqArrayDequeue) throw ProtocolError("unknown AQ array operation");
    if (inputCount == 0 || inputCount > kAqMaxArray) throw ProtocolError("AQ array of a wrong size");
    r.count = inputCount;
    for (uint32_t i = 0; i < inputCount; ++i) {
        AqDequeueRequest d;
        std::optional<std::string> queue = TextWithLength(in, kAqMaxNameLength);
        if (!queue) throw ProtocolError("AQ dequeue without a queue");
        d.queue = *queue;
        ReadProps(in, fieldVersion);
        const uint32_t pairs = in.UB4();
        if (pairs > 0) ReadRecipients(in, pairs);
        d.consumer = TextWithLength(in, kAqMaxNameLength);
        d.mode = static_cast<int32_t>(in.SB4());
        d.navigation = static_cast<int32_t>(in.SB4());
        d.visibility = static_cast<int32_t>(in.SB4());
        d.wait = static_cast<int32_t>(in.SB4());
        d.msgid = ValueWithLength(in, kAqMaxNameLength);
        d.correlation = TextWithLength(in, kAqMaxNameLength);
        d.condition = TextWithLength(in, kAqMaxConditionLength);
        if (in.UB4() > 0) throw ProtocolError("AQ dequeue extensions are not served");
        in.UB4();  // relative message id
        in.SB4();  // sequence deviation
        std::optional<Bytes> toid = ValueWithLength(in, kAqMaxNameLength);
        if (!toid || toid->size() != kAqMsgIdLength) throw ProtocolError("AQ payload type OID of a wrong length");
        d.payloadToid = *toid;
        in.UB2();  // message version
        in.UB4();  // payload length
        in.UB4();  // RAW payload length
        in.UB4();
        d.flags = in.UB4();
        in.UB4();  // extensions length
        in.UB4();  // source sequence length
        if (i == 0) r.dequeue = std::move(d);  // the options are the same for each
    }
    return r;
}

void WriteAqProps(const AqMessage& m, TtcWriter& w) {
    w.SB4(m.priority);
    w.SB4(m.delay);
    w.SB4(m.expiration);
    w.StrWithLength(m.correlation);
    w.SB4(m.attempts);
    w.StrWithLength(m.exceptionQueue);
    w.SB4(m.state);
    uint8_t date[7];
    if (DateTextImage(m.enqTime, date)) {
        w.UB4(sizeof date);
        w.Run(date, sizeof date);
    } else {
        w.UB4(0);
    }
    w.UB4(0);  // enqueue transaction id
    w.UB4(0);  // extensions
    w.UB4(0);  // user properties
    w.UB4(0);  // commit SCN
    w.UB4(0);  // dequeue SCN
    w.UB4(m.buffered ? kAqBuffered : 0);
}

void WriteAqPayload(const AqMessage& m, bool isObject, TtcWriter& w) {
    if (isObject) {
        WriteObjectColumn(m.image ? &*m.image : nullptr, w);
        return;
    }
    w.UB4(0);  // type OID
    w.UB4(0);  // OID
    w.UB4(0);  // snapshot
    w.UB2(0);  // version
    if (m.payloadNull) {
        w.UB4(0);
        w.UB2(0);
        return;
    }
    // the image: a 4-byte header, then the bytes
    Bytes image(4, 0);
    image.insert(image.end(), m.raw.begin(), m.raw.end());
    w.UB4(static_cast<uint32_t>(image.size()));
    w.UB2(0);
    w.Run(image);
}

}  // namespace tsrv
