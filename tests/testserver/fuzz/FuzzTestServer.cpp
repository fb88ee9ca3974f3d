// libFuzzer target: bytes from a hostile client. The first byte picks the
// surface: a whole connection (framing, negotiation, logon parsing), the SQL
// dialect layer, the value images, the AQ calls' requests, or the direct
// path load's requests and row streams.
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <thread>

#include "Config.h"
#include "dialect/Dialect.h"
#include "pg/Database.h"
#include "protocol/Aq.h"
#include "protocol/DirectPath.h"
#include "protocol/Session.h"
#include "protocol/Tpc.h"
#include "protocol/Values.h"

namespace {

tsrv::Config& Cfg() {
    static tsrv::Config cfg = [] {
        tsrv::Config c;
        tsrv::UserAccount u;
        u.name = "SCOTT";
        u.password = "tiger";
        tsrv::PrepareAccount(u);
        c.users.push_back(u);
        c.services.push_back("FREEPDB1");
        return c;
    }();
    return cfg;
}

tsrv::Database& Db() {
    static tsrv::Database db("");
    return db;
}

void FuzzConnection(const uint8_t* data, size_t size) {
    int sv[2];
    if (socketpair(AF_UNIX, SOCK_STREAM, 0, sv) != 0) return;
    // drain the server's replies so that it never blocks on a full socket
    std::thread drain([fd = sv[0], data, size] {
        size_t sent = 0;
        while (sent < size) {
            ssize_t n = ::send(fd, data + sent, size - sent, MSG_NOSIGNAL);
            if (n <= 0) break;
            sent += static_cast<size_t>(n);
        }
        ::shutdown(fd, SHUT_WR);
        char buf[4096];
        while (::read(fd, buf, sizeof buf) > 0) {}
    });
    {
        tsrv::Session s(sv[1], Cfg(), Db(), 1);
        s.Run();
    }
    drain.join();
    ::close(sv[0]);
}

void FuzzValues(const uint8_t* data, size_t size) {
    if (size < 2) return;
    tsrv::Bytes b(data + 2, data + size);
    try {
        tsrv::SqlValue v = tsrv::DecodeValue(b, data[0], data[1] % 3);
        tsrv::ColumnType t;
        t.oraType = data[0];
        t.csfrm = data[1] % 3;
        t.size = static_cast<uint32_t>(size);
        tsrv::EncodeValue(v, t);
    } catch (const tsrv::SqlError&) {
    } catch (const tsrv::ProtocolError&) {
    }
    try {
        tsrv::EncodeNumber(std::string(reinterpret_cast<const char*>(data), size));
    } catch (const tsrv::SqlError&) {
    }
}

void FuzzSql(const uint8_t* data, size_t size) {
    try {
        tsrv::Translate(std::string(reinterpret_cast<const char*>(data), size));
    } catch (const tsrv::SqlError&) {
    }
}

// A global-transaction request body (bit 0: switch or change state), and
// the rest as the name of a prepared transaction.
void FuzzTpc(const uint8_t* data, size_t size) {
    bool given = false;
    tsrv::TtcReader in([&](tsrv::Bytes& out) {
        if (given) throw tsrv::ProtocolError("end of input");
        given = true;
        out.assign(data + 1, data + size);
    });
    try {
        if (data[0] & 1) tsrv::ReadTpcChangeState(in);
        else tsrv::ReadTpcSwitch(in);
    } catch (const tsrv::ProtocolError&) {
    }
    tsrv::Xid x, again;
    if (tsrv::XidOfGid(std::string(reinterpret_cast<const char*>(data + 1), size - 1), x) &&
        !(tsrv::XidOfGid(tsrv::GidOf(x), again) && again == x))
        __builtin_trap();  // the id read from a name comes back from its own name
}

// An AQ request body: the second byte picks enqueue, dequeue or the array
// call, and the client's field version (with bit 0x40: a global-transaction
// request instead).
void FuzzAq(const uint8_t* data, size_t size) {
    if (size >= 1 && (data[0] & 0x40)) {
        FuzzTpc(data, size);
        return;
    }
    if (size < 1) return;
    bool given = false;
    tsrv::TtcReader in([&](tsrv::Bytes& out) {
        if (given) throw tsrv::ProtocolError("end of input");
        given = true;
        out.assign(data + 1, data + size);
    });
    const uint8_t fieldVersion = (data[0] & 0x80) ? 16 : 13;
    try {
        switch (data[0] % 3) {
            case 0: tsrv::ReadAqEnqueue(in, fieldVersion); break;
            case 1: tsrv::ReadAqDequeue(in, fieldVersion); break;
            default: tsrv::ReadAqArray(in, fieldVersion); break;
        }
    } catch (const tsrv::SqlError&) {
    } catch (const tsrv::ProtocolError&) {
    }
}

// A direct path request body or a row stream: the second byte picks the
// request, or the stream's column count.
void FuzzDirectPath(const uint8_t* data, size_t size) {
    if (size < 1) return;
    bool given = false;
    tsrv::TtcReader in([&](tsrv::Bytes& out) {
        if (given) throw tsrv::ProtocolError("end of input");
        given = true;
        out.assign(data + 1, data + size);
    });
    try {
        switch (data[0] % 4) {
            case 0: tsrv::ReadDirectPathPrepare(in); break;
            case 1: tsrv::ReadDirectPathStream(in); break;
            case 2: tsrv::ReadDirectPathOp(in); break;
            default:
                tsrv::DecodeDirectPathStream(tsrv::Bytes(data + 1, data + size), data[0] / 4 % 16 + 1);
                break;
        }
    } catch (const tsrv::SqlError&) {
    } catch (const tsrv::ProtocolError&) {
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0 || size > 65536) return 0;
    switch (data[0] % 5) {
        case 0: FuzzConnection(data + 1, size - 1); break;
        case 1: FuzzValues(data + 1, size - 1); break;
        case 2: FuzzSql(data + 1, size - 1); break;
        case 3: FuzzAq(data + 1, size - 1); break;
        default: FuzzDirectPath(data + 1, size - 1); break;
    }
    return 0;
}
