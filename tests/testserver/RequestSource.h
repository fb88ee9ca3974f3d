// One request's bytes as a TTC reader sees them: reading past them is a
// ProtocolError, as a cut request from a client is.
#pragma once

#include "protocol/Values.h"

namespace tsrv {

struct RequestSource {
    Bytes data;
    bool given = false;
    TtcReader reader{[this](Bytes& out) {
        if (given) throw ProtocolError("request cut");
        given = true;
        out = data;
    }};
    explicit RequestSource(Bytes b) : data(std::move(b)) {}
};

}  // namespace tsrv
