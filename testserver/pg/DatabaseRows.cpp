// Array DML on a session's connection: many rows a round trip, with
// Oracle's rules for the rows before, at and after a failing one.
#include <algorithm>
#include <optional>
#include <set>

#include "pg/Database.h"
#include "pg/PgValues.h"

namespace tsrv {

namespace {

// Rows run under one savepoint at a time: a failure rolls back to it and
// the rows before the failing one run again, so this bounds that work. After
// a failure runs are as short as the rows between failures were, doubling
// while none fails (rows that fail often cost few rows sent in vain).
constexpr size_t kRowsPerRun = 1000;

std::vector<unsigned> TypesOf(const std::vector<PgParam>& params) {
    std::vector<unsigned> t(params.size());
    for (size_t i = 0; i < params.size(); ++i) t[i] = params[i].type;
    return t;
}

}  // namespace

void DbSession::StatementRows(const std::string& sql, size_t count,
                              const std::function<const std::vector<PgParam>&(size_t)>& paramsOf,
                              const std::function<void(size_t, PgResult&)>& onRow,
                              const std::function<bool(size_t, const SqlError&)>& onError) {
    Begin();
    // parameter types PostgreSQL could not infer (as Statement does, such a
    // parameter is then text)
    std::set<std::vector<unsigned>> untyped;
    std::vector<PgParam> typed;
    auto params = [&](size_t r) -> const std::vector<PgParam>& {
        const std::vector<PgParam>& p = paramsOf(r);
        if (untyped.empty() || !untyped.count(TypesOf(p))) return p;
        typed = p;
        for (PgParam& x : typed)
            if (x.type == 0) x.type = pgoid::kText;
        return typed;
    };
    std::optional<std::pair<size_t, SqlError>> pending;  // a failed row, undone, not yet reported
    bool quiet = false;  // the rows before a cancelled one run again without watching for breaks
    size_t pos = 0;
    size_t runLength = kRowsPerRun;
    while (pos < count) {
        if (pending && pending->first == pos) {
            SqlError e = std::move(pending->second);
            pending.reset();
            if (!onError(pos, e)) throw e;
            ++pos;
            continue;
        }
        const size_t end = pending ? pending->first : std::min(count, pos + runLength);
        PgRowsOutcome o;
        try {
            o = pg_->RunRows("SAVEPOINT ora$stmt", sql, "RELEASE SAVEPOINT ora$stmt", pos, end, params, !quiet);
        } catch (const PgFailure& f) {
            Abandon();
            Fail(f);
        }
        quiet = false;
        for (size_t i = 0; i < o.results.size(); ++i) {
            if (o.failed) break;
            onRow(pos + i, o.results[i]);
        }
        if (!o.failed) {
            work_ = true;
            pos = end;
            runLength = std::min(kRowsPerRun, runLength * 2);
            continue;
        }
        runLength = std::max<size_t>(1, o.failedAt - pos);
        // the failing row and those before it in this run are undone
        try {
            pg_->Run("ROLLBACK TO SAVEPOINT ora$stmt; RELEASE SAVEPOINT ora$stmt");
        } catch (const PgFailure& f) {
            Abandon();
            Fail(f);
        }
        SqlError e = Translate(PgFailure(o.error));
        const std::vector<PgParam>& failing = paramsOf(o.failedAt);
        if (e.untypedParameter && std::any_of(failing.begin(), failing.end(), [](const PgParam& p) { return p.type == 0; }) &&
            untyped.insert(TypesOf(failing)).second) {
            pending.reset();
            continue;  // again, those parameters as text
        }
        if (e.code == 1013) quiet = true;
        pending.emplace(o.failedAt, std::move(e));
    }
}

bool DbSession::TryStatement(const std::string& slot, const std::string& sql, const std::vector<PgParam>& params,
                             uint64_t rows, PgResult& out) {
    Begin();
    try {
        pg_->Run("SAVEPOINT ora$stmt");
    } catch (const PgFailure& f) {
        Fail(f);
    }
    bool kept = false;
    std::optional<SqlError> cancelled;
    try {
        out = pg_->ExecKept(slot, sql, params);
        kept = out.Affected() == rows;
    } catch (const PgFailure& f) {
        SqlError e = Translate(f);
        if (e.code == 1013) cancelled = std::move(e);
    }
    try {
        pg_->Run(kept ? "RELEASE SAVEPOINT ora$stmt" : "ROLLBACK TO SAVEPOINT ora$stmt; RELEASE SAVEPOINT ora$stmt");
    } catch (const PgFailure& f) {
        Abandon();
        Fail(f);
    }
    if (cancelled) throw *cancelled;
    if (kept) work_ = true;
    else out.Reset();
    return kept;
}

}  // namespace tsrv
