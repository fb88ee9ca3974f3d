// Scrollable cursors: an execute call on an open query that names a fetch
// orientation and a row sends the rows from that row on. The query runs
// again from its first row when the position lies behind the rows sent.
#include <algorithm>

#include "dialect/ErrorMap.h"
#include "protocol/Session.h"

namespace tsrv {

namespace {

// rows passed over in one go
constexpr uint32_t kSkipChunk = 4096;

}  // namespace

bool IsScrollMove(uint32_t orientation, uint32_t row) {
    return orientation == kOrientFirst || orientation == kOrientLast || orientation == kOrientAbsolute ||
           orientation == kOrientRelative || (orientation == kOrientCurrent && row > 1);
}

// Passes over up to count rows (encoded and dropped); the rows passed.
uint64_t Session::SkipRows(Cursor& c, uint64_t count) {
    uint64_t skipped = 0;
    while (skipped < count) {
        const auto chunk = static_cast<uint32_t>(std::min<uint64_t>(count - skipped, kSkipChunk));
        TtcWriter scratch;
        const uint64_t before = c.rowsSent;
        FetchRows(c, chunk, scratch);
        const uint64_t got = c.rowsSent - before;
        skipped += got;
        if (got < chunk) break;
    }
    return skipped;
}

void Session::ScrollCursor(Cursor& c, uint32_t orientation, uint32_t row, uint32_t count, bool execute) {
    TtcWriter w;
    if (count == 0) count = 1;
    try {
        // a fetch (the current orientation) goes on from the row the client
        // names; the other orientations may run the query again
        if (c.failed && (!execute || orientation == kOrientCurrent)) throw OraErr(1002, "fetch out of sequence");
        uint64_t target = orientation == kOrientFirst ? 1 : row;
        bool changed = false;
        if (orientation == kOrientLast) {
            // the number of rows: all of them passed over from the start
            changed = RestartQuery(c, c.queryBinds, 1);
            target = SkipRows(c, UINT64_MAX);
            changed = RestartQuery(c, c.queryBinds, 1) || changed;
        } else if ((execute && orientation != kOrientCurrent) || target == 0 || target <= c.rowsSent) {
            changed = RestartQuery(c, c.queryBinds, 1);
        }
        if (changed) Describe(c, w);
        ApplyDefines(c);
        if (target > 0 && c.rowsSent < target - 1) SkipRows(c, target - 1 - c.rowsSent);
        const uint64_t sentBefore = c.rowsSent;
        if (target > 0 && c.rowsSent == target - 1) FetchRows(c, count, w);
        if (c.rowsSent == sentBefore || (orientation == kOrientCurrent && c.rowsSent - sentBefore < count &&
                                         c.exhausted && !c.HasRows() && c.aheadEnds.empty() && !c.aheadError)) {
            // no row there (the client tells the caller it is out of the
            // rows), or a fetch reached the last row
            c.CloseQuery();
            WriteError(w, 1403, "ORA-01403: no data found", c.id, c.rowsSent);
        } else {
            WriteError(w, 0, "", c.id, c.rowsSent);
        }
        Reply(w);
    } catch (const SqlError& e) {
        if (breakSeen_) {
            AnswerBreak();
            return;
        }
        TtcWriter ew;
        WriteError(ew, e.code, e.what(), c.id, c.rowsSent);
        Reply(ew);
    }
}

}  // namespace tsrv
