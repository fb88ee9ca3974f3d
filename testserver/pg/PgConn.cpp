#include "pg/PgConn.h"

#include <poll.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

namespace tsrv {

uint64_t PgResult::Affected() const {
    const char* n = r_ ? PQcmdTuples(r_) : "";
    return n && *n ? std::strtoull(n, nullptr, 10) : 0;
}

PgConn::PgConn(const std::string& conninfo) {
    conn_ = PQconnectdb(conninfo.c_str());
    if (PQstatus(conn_) != CONNECTION_OK) {
        std::string m = PQerrorMessage(conn_);
        PQfinish(conn_);
        conn_ = nullptr;
        throw std::runtime_error("cannot connect to PostgreSQL: " + m);
    }
    PQsetNoticeReceiver(conn_, [](void*, const PGresult*) {}, nullptr);
}

PgConn::~PgConn() {
    if (conn_) PQfinish(conn_);
}

void PgConn::SetInterrupt(std::function<bool()> check, int fd) {
    interrupt_ = std::move(check);
    interruptFd_ = fd;
}

PgError PgConn::ErrorOf(const PGresult* r) const {
    PgError e;
    auto field = [r](int code) -> std::string {
        const char* v = r ? PQresultErrorField(r, code) : nullptr;
        return v ? v : "";
    };
    e.sqlstate = field(PG_DIAG_SQLSTATE);
    e.message = field(PG_DIAG_MESSAGE_PRIMARY);
    if (e.message.empty()) e.message = r ? PQresultErrorMessage(r) : PQerrorMessage(conn_);
    if (e.message.empty()) e.message = PQerrorMessage(conn_);
    while (!e.message.empty() && (e.message.back() == '\n' || e.message.back() == ' ')) e.message.pop_back();
    e.detail = field(PG_DIAG_MESSAGE_DETAIL);
    e.hint = field(PG_DIAG_MESSAGE_HINT);
    e.schema = field(PG_DIAG_SCHEMA_NAME);
    e.table = field(PG_DIAG_TABLE_NAME);
    e.column = field(PG_DIAG_COLUMN_NAME);
    e.constraint = field(PG_DIAG_CONSTRAINT_NAME);
    e.datatype = field(PG_DIAG_DATATYPE_NAME);
    e.position = std::atoi(field(PG_DIAG_STATEMENT_POSITION).c_str());
    e.context = field(PG_DIAG_CONTEXT);
    if (e.sqlstate.empty() && PQstatus(conn_) != CONNECTION_OK) e.sqlstate = "08006";
    return e;
}

bool PgConn::AwaitResult(bool watch) {
    watch = watch && interrupt_ != nullptr;
    bool cancelled = false;
    for (;;) {
        if (PQconsumeInput(conn_) == 0) return false;
        if (!PQisBusy(conn_)) return true;
        pollfd fds[2] = {{PQsocket(conn_), POLLIN, 0}, {interruptFd_, POLLIN, 0}};
        const nfds_t n = watch && !cancelled && interruptFd_ >= 0 ? 2 : 1;
        int rc = ::poll(fds, n, watch && interruptFd_ < 0 ? 200 : -1);
        if (rc < 0 && errno != EINTR) return false;
        if (watch && !cancelled && ((n == 2 && fds[1].revents) || (interruptFd_ < 0 && rc == 0))) {
            if (interrupt_()) {
                cancelled = true;
                if (PGcancel* c = PQgetCancel(conn_)) {
                    char err[256];
                    PQcancel(c, err, sizeof err);
                    PQfreeCancel(c);
                }
            } else if (n == 2 && (fds[1].revents & (POLLHUP | POLLERR))) {
                watch = false;  // the client is gone; the statement ends on its own
            } else if (n == 2) {
                watch = false;  // input that is no break waits for the next call
            }
        }
    }
}

// Waits for the results of the statement sent, watching for a client's
// break meanwhile; the last result is returned (an error throws).
PgResult PgConn::Wait() {
    AwaitResult(true);
    PgResult last;
    PgError failure;
    bool failed = false;
    while (PGresult* r = PQgetResult(conn_)) {
        ExecStatusType st = PQresultStatus(r);
        if (st == PGRES_FATAL_ERROR || st == PGRES_BAD_RESPONSE || st == PGRES_NONFATAL_ERROR) {
            if (!failed) failure = ErrorOf(r);
            failed = true;
            PQclear(r);
            continue;
        }
        last = PgResult(r);
    }
    if (PQstatus(conn_) != CONNECTION_OK && !failed) {
        failure = ErrorOf(nullptr);
        failed = true;
    }
    if (failed) throw PgFailure(failure);
    return last;
}

void PgParamArrays::Fill(const std::vector<PgParam>& params) {
    const size_t n = params.size();
    types.resize(n);
    values.resize(n);
    lengths.resize(n);
    formats.resize(n);
    for (size_t i = 0; i < n; ++i) {
        types[i] = params[i].type;
        values[i] = params[i].isNull ? nullptr : params[i].value.data();
        lengths[i] = static_cast<int>(params[i].value.size());
        formats[i] = params[i].binary ? 1 : 0;
    }
}

PgResult PgConn::Exec(const std::string& sql, const std::vector<PgParam>& params, bool binaryResults) {
    PgParamArrays a;
    a.Fill(params);
    if (!PQsendQueryParams(conn_, sql.c_str(), static_cast<int>(params.size()), a.types.data(), a.values.data(),
                           a.lengths.data(), a.formats.data(), binaryResults ? 1 : 0)) {
        PgError e = ErrorOf(nullptr);
        if (e.sqlstate.empty()) e.sqlstate = "08006";
        throw PgFailure(e);
    }
    return Wait();
}

PgConn::KeptStatement& PgConn::Prepared(const std::string& slot, const std::string& sql,
                                        const std::vector<Oid>& types) {
    KeptStatement& k = kept_[slot];
    if (k.prepared && !k.stale && k.types == types && k.sql == sql) return k;
    if (k.prepared) {
        k.prepared = false;
        Run("DEALLOCATE " + Identifier(slot));
    }
    if (!PQsendPrepare(conn_, slot.c_str(), sql.c_str(), static_cast<int>(types.size()), types.data())) LostConnection();
    Wait();
    k.sql = sql;
    k.types = types;
    k.prepared = true;
    k.stale = false;
    return k;
}

PgResult PgConn::ExecKept(const std::string& slot, const std::string& sql, const std::vector<PgParam>& params) {
    PgParamArrays a;
    a.Fill(params);
    KeptStatement& k = Prepared(slot, sql, a.types);
    if (!PQsendQueryPrepared(conn_, slot.c_str(), static_cast<int>(params.size()), a.values.data(), a.lengths.data(),
                             a.formats.data(), 0))
        LostConnection();
    try {
        return Wait();
    } catch (const PgFailure&) {
        k.stale = true;
        throw;
    }
}

void PgConn::Keep(const std::string& slot, const std::string& sql, size_t params) {
    Prepared(slot, sql, std::vector<Oid>(params, 0));
}

void PgConn::Run(const std::string& sql) {
    if (!PQsendQuery(conn_, sql.c_str())) {
        PgError e = ErrorOf(nullptr);
        if (e.sqlstate.empty()) e.sqlstate = "08006";
        throw PgFailure(e);
    }
    Wait();
}

namespace {

// libpq takes no parameter description longer than 30,000 bytes (its length,
// count, then 4 bytes a parameter): a statement of more parameters is
// described through a cursor.
constexpr size_t kMostParametersDescribed = (30000 - 6) / 4;

}  // namespace

PgResult PgConn::Describe(const std::string& sql, const std::vector<unsigned>& paramTypes) {
    if (paramTypes.size() > kMostParametersDescribed) return DescribeThroughCursor(sql, paramTypes);
    std::vector<Oid> types(paramTypes.begin(), paramTypes.end());
    if (!PQsendPrepare(conn_, "", sql.c_str(), static_cast<int>(types.size()), types.data())) {
        PgError e = ErrorOf(nullptr);
        if (e.sqlstate.empty()) e.sqlstate = "08006";
        throw PgFailure(e);
    }
    Wait();
    if (!PQsendDescribePrepared(conn_, "")) {
        PgError e = ErrorOf(nullptr);
        if (e.sqlstate.empty()) e.sqlstate = "08006";
        throw PgFailure(e);
    }
    return Wait();
}

// The columns of a query from a cursor declared over it with NULL parameters
// of the given types: planned, never run; gone with the transaction (one of
// its own when none is open) or closed.
PgResult PgConn::DescribeThroughCursor(const std::string& sql, const std::vector<unsigned>& paramTypes) {
    const bool own = !InTransaction();
    if (own) Run("BEGIN");
    try {
        std::vector<PgParam> nulls(paramTypes.size());
        for (size_t i = 0; i < paramTypes.size(); ++i) nulls[i].type = paramTypes[i];
        Exec("DECLARE \"ora$describe\" NO SCROLL CURSOR FOR " + sql, nulls);
        PgResult r = DescribePortal("ora$describe");
        Run(own ? "ROLLBACK" : "CLOSE \"ora$describe\"");
        return r;
    } catch (const PgFailure&) {
        if (own) {
            try {
                Run("ROLLBACK");
            } catch (const PgFailure&) {
            }
        }
        throw;
    }
}

std::string PgConn::Literal(const std::string& s) const {
    char* q = PQescapeLiteral(conn_, s.data(), s.size());
    if (!q) throw std::runtime_error("cannot quote a literal");
    std::string out(q);
    PQfreemem(q);
    return out;
}

PgResult PgConn::DescribePortal(const std::string& name) {
    if (!PQsendDescribePortal(conn_, name.c_str())) {
        PgError e = ErrorOf(nullptr);
        if (e.sqlstate.empty()) e.sqlstate = "08006";
        throw PgFailure(e);
    }
    return Wait();
}

std::string PgConn::Identifier(const std::string& s) const {
    char* q = PQescapeIdentifier(conn_, s.data(), s.size());
    if (!q) throw std::runtime_error("cannot quote an identifier");
    std::string out(q);
    PQfreemem(q);
    return out;
}

}  // namespace tsrv
