// TNS packet framing over one socket: 2-byte lengths before the ACCEPT and
// for version 314, 4-byte lengths for versions 315 and later.
#pragma once
#include <sys/uio.h>

#include <cstdint>
#include <string>

#include "protocol/Wire.h"

namespace tsrv { class AnoSession; }

namespace tsrv {

enum PacketType : uint8_t {
    kConnect = 1, kAccept = 2, kRefuse = 4, kRedirect = 5, kData = 6,
    kResend = 11, kMarker = 12, kControl = 14,
};
// What a MARKER packet's last byte says.
enum MarkerKind : uint8_t { kMarkerBreak = 1, kMarkerReset = 2, kMarkerInterrupt = 3 };

struct Packet {
    uint8_t type = 0;
    uint8_t flags = 0;
    Bytes bytes;  // the whole packet, header included
};

// Checks one packet header; gives the whole length or throws.
size_t CheckedPacketLength(const uint8_t* header, bool largeLengths, size_t limit);

class TnsChannel {
public:
    TnsChannel(int fd, bool dump, std::string tag) : fd_(fd), dump_(dump), tag_(std::move(tag)) {}

    // Reads one packet; false at an orderly end of stream.
    bool Read(Packet& p);
    void Write(uint8_t type, uint8_t flags, const Bytes& body);
    // Splits a TTC reply into DATA packets of at most the SDU.
    void SendData(const Bytes& payload, uint16_t dataFlags = 0);
    void SendMarker(uint8_t value);

    bool largeLengths = false;
    AnoSession* ano = nullptr;  // seals and opens DATA packets once active
    uint32_t sdu = 8192;
    size_t readLimit = 65535;

private:
    // DATA packets that need no sealing or dump: no copies of the payload.
    void SendPlainData(const Bytes& payload, uint16_t dataFlags);
    void SendAll(iovec* iov, size_t count);
    void Dump(const char* dir, const uint8_t* p, size_t n);
    bool ReadFully(uint8_t* p, size_t n);

    int fd_;
    bool dump_;
    std::string tag_;
};

}  // namespace tsrv
