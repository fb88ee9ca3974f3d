// Global (two-phase) transactions: the transaction ids, the names their
// prepared transactions take in PostgreSQL, and the two calls' requests as
// the client lays them out. Reads are bounded; a request the reader cannot
// follow is a ProtocolError, a transaction id that breaks the rules is kept
// with xidValid false (the call answers an error).
#pragma once
#include <cstdint>
#include <string>

#include "protocol/Wire.h"

namespace tsrv {

struct Xid {
    uint32_t formatId = 0;
    Bytes gtrid;  // global transaction id
    Bytes bqual;  // branch qualifier
    bool operator==(const Xid& o) const { return formatId == o.formatId && gtrid == o.gtrid && bqual == o.bqual; }
};

// The name of a branch's PostgreSQL transaction: "oraxid.", the format id
// in decimal, then the two parts in base64, separated by dots (at most 199
// characters; characters that need no quoting).
std::string GidOf(const Xid& x);
// The transaction id of such a name (false for any other name).
bool XidOfGid(const std::string& gid, Xid& out);
// The display form Oracle's messages use: format id, then the parts in hex.
std::string XidText(const Xid& x);

struct TpcSwitchRequest {
    uint32_t op = 0;
    uint32_t flags = 0;
    uint32_t timeout = 0;
    uint32_t appValue = 0;
    bool hasXid = false;
    bool xidValid = true;
    Xid xid;
    Bytes context;  // as an earlier switch answered it (empty: none)
    std::string internalName, externalName;
};

struct TpcChangeRequest {
    uint32_t op = 0;
    uint32_t state = 0;  // the state asked for
    uint32_t flags = 0;
    uint32_t timeout = 0;
    bool hasXid = false;
    bool xidValid = true;
    Xid xid;
    Bytes context;
};

// The request bodies after the function code and sequence number.
TpcSwitchRequest ReadTpcSwitch(TtcReader& in);
TpcChangeRequest ReadTpcChangeState(TtcReader& in);

}  // namespace tsrv
