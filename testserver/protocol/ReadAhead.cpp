// Rows read ahead: once a fetch reply is on its way, the next rows of the
// query are read and encoded while the client reads it, so the next fetch
// finds them ready instead of the client waiting for the server's share of
// the work.
#include <poll.h>

#include <algorithm>

#include "protocol/Session.h"

namespace tsrv {

namespace {

// What one read-ahead may hold.
constexpr uint32_t kMaxAheadRows = 100000;
constexpr size_t kMaxAheadBytes = 8u << 20;
// Rows between two looks at the socket.
constexpr size_t kRowsPerLook = 128;

// Something from the client waits on the socket (checked without blocking).
bool InputWaiting(int fd) {
    pollfd p{fd, POLLIN, 0};
    return ::poll(&p, 1, 0) > 0 && (p.revents & (POLLIN | POLLHUP | POLLERR));
}

}  // namespace

void Session::ReadAhead(Cursor& c, uint32_t count) {
    // rows in the types of an older client's defines travel another way
    // (nor are LOBs kept for rows the client may never ask for)
    if (legacy_ || c.exhausted || c.HasRows() || !c.aheadEnds.empty() || c.aheadError || !c.defines.empty() ||
        c.HasLobColumns())
        return;
    count = std::min(count, kMaxAheadRows);
    if (c.gen) {
        while (c.aheadEnds.size() < count && c.ahead.buf.size() < kMaxAheadBytes) {
            // the client's next call is not kept waiting for rows it may not want
            if (c.aheadEnds.size() % kRowsPerLook == kRowsPerLook - 1 && InputWaiting(fd_)) return;
            if (c.gen->Done()) {
                c.exhausted = true;
                return;
            }
            try {
                c.gen->Write(c.ahead);
            } catch (const SqlError& e) {
                c.ahead.buf.resize(c.aheadEnds.empty() ? 0 : c.aheadEnds.back());
                c.aheadError = e;
                return;
            }
            c.aheadEnds.push_back(c.ahead.buf.size());
        }
        return;
    }
    if (c.portal.empty() || InputWaiting(fd_)) return;
    try {
        query_->ReadRows(c, count);
    } catch (const SqlError& e) {
        c.aheadError = e;
        c.exhausted = true;
        return;
    }
    // the rows read, encoded in the combined call's layout
    PgRowWriter writer(c.RowTypes(), c.kinds, nullptr, &objLobs_);
    while (!c.batches.empty()) {
        const PgResult& b = c.batches.front();
        for (; c.batchRow < b.Rows(); ++c.batchRow) {
            try {
                writer.Write(b, c.batchRow, c.ahead);
            } catch (const SqlError& e) {
                c.ahead.buf.resize(c.aheadEnds.empty() ? 0 : c.aheadEnds.back());
                c.aheadError = e;
                c.batches.clear();
                c.batchRow = 0;
                c.exhausted = true;
                if (!c.portal.empty()) {
                    dbs_->Close(c.portal);
                    c.portal.clear();
                }
                return;
            }
            c.aheadEnds.push_back(c.ahead.buf.size());
        }
        c.batches.pop_front();
        c.batchRow = 0;
    }
}

}  // namespace tsrv
