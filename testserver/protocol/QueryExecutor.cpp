#include "protocol/QueryExecutor.h"

#include <algorithm>
#include <utility>

namespace tsrv {

void QueryExecutor::Start(Cursor& c, std::vector<PgParam> params, uint32_t firstRows) {
    c.params = std::move(params);
    c.rowsRead = 0;
    c.endUntold = true;
    if (c.plan.forUpdate) {
        PgResult r = dbs_.Statement(c.plan.sql, c.params, true, c.plan.lockWait);
        c.rowsRead = static_cast<uint64_t>(r.Rows());
        if (r.Rows() > 0) c.batches.push_back(std::move(r));
        c.exhausted = true;
        return;
    }
    c.portal = dbs_.Declare(c.plan.sql, c.params);
    ReadRows(c, std::max<uint32_t>(firstRows, 1));
}

// One row beyond those asked for: a fetch that reaches the last row knows
// it is the last, as the generator does.
void QueryExecutor::ReadRows(Cursor& c, uint32_t count) {
    if (c.portal.empty() || c.exhausted) return;
    count = std::max<uint32_t>(count, 1) + 1;
    PgResult r;
    try {
        r = dbs_.Fetch(c.portal, static_cast<int>(count));
    } catch (const SqlError& e) {
        if (interrupted_() || e.code == 1013) {
            c.portal.clear();
            throw;
        }
        RecoverRows(c, e);
        return;
    }
    const int got = r.Rows();
    c.rowsRead += static_cast<uint64_t>(got);
    if (got > 0) c.batches.push_back(std::move(r));
    if (static_cast<uint32_t>(got) < count) {
        c.exhausted = true;
        dbs_.Close(c.portal);
        c.portal.clear();
    }
}

// A fetch failed at some row: PostgreSQL gives none of the rows before it.
// The query runs again past the rows already read and gives them one by
// one up to the failing row, whose error then follows them.
void QueryExecutor::RecoverRows(Cursor& c, const SqlError& e) {
    if (!c.portal.empty()) dbs_.Close(c.portal);
    c.portal.clear();
    c.exhausted = true;
    const bool none = c.rowsRead == 0 && c.batches.empty() && c.pending.empty();
    try {
        std::string again = dbs_.Declare(c.plan.sql, c.params);
        dbs_.Move(again, static_cast<int64_t>(c.rowsRead));
        for (int k = 0; k < 100000; ++k) {
            PgResult one;
            try {
                one = dbs_.Fetch(again, 1);
            } catch (const SqlError& err) {
                // the first row fails: the execute itself does
                if (none && c.batches.empty()) throw;
                c.aheadError = err;
                return;
            }
            if (one.Rows() == 0) break;
            ++c.rowsRead;
            c.batches.push_back(std::move(one));
        }
        dbs_.Close(again);
    } catch (const SqlError& err) {
        if (none && c.batches.empty()) throw;
        c.aheadError = err;
        return;
    }
    if (none && c.batches.empty()) throw e;
    c.aheadError = e;
}

// Before a commit, rollback or DDL ends the PostgreSQL transaction.
void QueryExecutor::Drain(std::map<uint32_t, std::unique_ptr<Cursor>>& cursors) {
    for (auto& [id, c] : cursors) {
        if (c->portal.empty()) continue;
        while (!c->portal.empty() && !c->exhausted) ReadRows(*c, 10000);
        if (!c->portal.empty()) {
            dbs_.Close(c->portal);
            c->portal.clear();
        }
    }
}

}  // namespace tsrv
