// One statement over many rows of parameters in libpq's pipeline mode: all
// rows go out before the first result is read, so a batch costs one round
// trip instead of one a row.
#include <poll.h>

#include <cerrno>

#include "pg/PgConn.h"

namespace tsrv {

namespace {

// What each queued command of a pipeline is, to match its result.
enum class Queued { Before, Prepare, Row, After };

struct QueuedCommand {
    Queued kind;
    size_t row;
};

// Leaves pipeline mode however the run ends (a broken connection is then
// dropped by its owner).
struct PipelineScope {
    PGconn* conn;
    ~PipelineScope() {
        PQsetnonblocking(conn, 0);
        if (PQpipelineStatus(conn) != PQ_PIPELINE_OFF) PQexitPipelineMode(conn);
    }
};

}  // namespace

[[noreturn]] void PgConn::LostConnection() {
    PgError e = ErrorOf(nullptr);
    if (e.sqlstate.empty()) e.sqlstate = "08006";
    throw PgFailure(e);
}

void PgConn::FlushPipeline() {
    for (;;) {
        const int rc = PQflush(conn_);
        if (rc == 0) return;
        if (rc < 0) LostConnection();
        pollfd p{PQsocket(conn_), POLLIN | POLLOUT, 0};
        if (::poll(&p, 1, -1) < 0 && errno != EINTR) LostConnection();
        if ((p.revents & POLLIN) && PQconsumeInput(conn_) == 0) LostConnection();
    }
}

PgRowsOutcome PgConn::RunRows(const std::string& before, const std::string& sql, const std::string& after,
                              size_t from, size_t to,
                              const std::function<const std::vector<PgParam>&(size_t)>& paramsOf, bool watch) {
    PgRowsOutcome out;
    out.failedAt = to;
    if (from >= to) return out;
    if (!PQenterPipelineMode(conn_)) LostConnection();
    PipelineScope scope{conn_};
    if (PQsetnonblocking(conn_, 1) != 0) LostConnection();

    std::vector<QueuedCommand> queued;
    queued.reserve(to - from + 3);
    if (!before.empty()) {
        if (!PQsendQueryParams(conn_, before.c_str(), 0, nullptr, nullptr, nullptr, nullptr, 0)) LostConnection();
        queued.push_back({Queued::Before, from});
    }
    // the statement is parsed again only when the parameter types change
    std::vector<Oid> prepared;
    bool havePrepared = false;
    PgParamArrays a;
    for (size_t r = from; r < to; ++r) {
        const std::vector<PgParam>& params = paramsOf(r);
        const int n = static_cast<int>(params.size());
        a.Fill(params);
        if (!havePrepared || a.types != prepared) {
            if (!PQsendPrepare(conn_, "", sql.c_str(), n, a.types.data())) LostConnection();
            queued.push_back({Queued::Prepare, r});
            prepared = a.types;
            havePrepared = true;
        }
        if (!PQsendQueryPrepared(conn_, "", n, a.values.data(), a.lengths.data(), a.formats.data(), 0))
            LostConnection();
        queued.push_back({Queued::Row, r});
    }
    if (!after.empty()) {
        if (!PQsendQueryParams(conn_, after.c_str(), 0, nullptr, nullptr, nullptr, nullptr, 0)) LostConnection();
        queued.push_back({Queued::After, to - 1});
    }
    if (!PQpipelineSync(conn_)) LostConnection();
    FlushPipeline();

    out.results.reserve(to - from);
    auto next = [&]() -> PGresult* {
        if (!AwaitResult(watch && !out.failed)) LostConnection();
        return PQgetResult(conn_);
    };
    for (const QueuedCommand& q : queued) {
        PGresult* r = next();
        if (!r) LostConnection();
        const ExecStatusType st = PQresultStatus(r);
        if (st == PGRES_FATAL_ERROR || st == PGRES_BAD_RESPONSE) {
            if (!out.failed) {
                out.failed = true;
                out.failedAt = q.row;
                out.error = ErrorOf(r);
            }
            PQclear(r);
        } else if (st == PGRES_PIPELINE_ABORTED || out.failed || q.kind != Queued::Row) {
            PQclear(r);
        } else {
            out.results.emplace_back(r);
        }
        // each command's results end with a null
        while (PGresult* extra = next()) PQclear(extra);
    }
    PGresult* sync = next();
    const bool synced = sync && PQresultStatus(sync) == PGRES_PIPELINE_SYNC;
    if (sync) PQclear(sync);
    if (!synced) LostConnection();
    if (out.failed && out.results.size() > out.failedAt - from) out.results.resize(out.failedAt - from);
    return out;
}

}  // namespace tsrv
