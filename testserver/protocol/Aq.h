// Advanced Queuing on the wire: the requests of the enqueue (121), dequeue
// (122) and array (145) calls as read, and the message properties written
// back. Reads are bounded; a request the reader cannot follow is a
// ProtocolError, a value it cannot take an SqlError.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "protocol/TtcCodes.h"
#include "protocol/Wire.h"

namespace tsrv {

// Limits of what one request may carry.
constexpr uint32_t kAqMaxNameLength = 1024;      // queue, consumer, correlation, condition texts
constexpr uint32_t kAqMaxConditionLength = 4000;
constexpr uint32_t kAqMaxRecipients = 1024;
constexpr uint32_t kAqMaxExtensions = 64;
constexpr uint32_t kAqMaxArray = 100000;          // messages of one array call
constexpr uint32_t kAqMaxRawPayload = 32767;     // Oracle's RAW payload limit

// A message's properties as the client sends them.
struct AqProps {
    int32_t priority = 0;
    int32_t delay = 0;
    int32_t expiration = -1;
    std::optional<std::string> correlation;
    std::optional<std::string> exceptionQueue;
    uint32_t flags = 0;
};

// A payload: a RAW's bytes, or an object's image (none: an atomically null
// object).
struct AqPayload {
    bool isObject = false;
    Bytes raw;
    std::optional<Bytes> image;
};

struct AqEnqueueRequest {
    std::string queue;
    AqProps props;
    std::optional<std::vector<std::string>> recipients;
    int32_t visibility = kAqOnCommit;
    Bytes payloadToid;
    AqPayload payload;
    uint32_t flags = 0;  // kAqBuffered: a buffered message
};

struct AqDequeueRequest {
    std::string queue;
    std::optional<std::string> consumer;
    int32_t mode = kAqRemove;
    int32_t navigation = kAqNextMsg;
    int32_t visibility = kAqOnCommit;
    int32_t wait = -1;  // seconds; negative: for ever
    std::optional<Bytes> msgid;
    std::optional<std::string> correlation;
    std::optional<std::string> condition;
    Bytes payloadToid;
    uint32_t flags = 0;  // kAqBuffered or kAqEither
};

// The messages of an array call: enqueues (all to one queue) or one dequeue
// for up to count messages.
struct AqArrayRequest {
    uint32_t operation = 0;
    std::vector<AqEnqueueRequest> enqueues;
    AqDequeueRequest dequeue;
    uint32_t count = 0;
};

// A message found by a dequeue.
struct AqMessage {
    Bytes msgid;
    int32_t priority = 0, delay = 0, expiration = -1, attempts = 0, state = 0;
    std::string correlation, exceptionQueue;
    std::string enqTime;  // "YYYY-MM-DD HH:MM:SS"
    bool buffered = false;
    std::string position;  // its place in the queue's order
    bool payloadNull = true;
    Bytes raw;               // a RAW payload
    std::optional<Bytes> image;  // an object payload's image
};

// The request bodies after the function code and sequence number.
// fieldVersion: the client's TTC field version (later ones add fields).
AqEnqueueRequest ReadAqEnqueue(TtcReader& in, uint8_t fieldVersion);
AqDequeueRequest ReadAqDequeue(TtcReader& in, uint8_t fieldVersion);
AqArrayRequest ReadAqArray(TtcReader& in, uint8_t fieldVersion);

// A message's properties as a dequeue's answer carries them.
void WriteAqProps(const AqMessage& m, TtcWriter& w);
// The payload of a dequeued message: a RAW's (in its image header) or an
// object's image.
void WriteAqPayload(const AqMessage& m, bool isObject, TtcWriter& w);

// The payload type OID the client names for RAW queues.
const Bytes& AqRawToid();

}  // namespace tsrv
