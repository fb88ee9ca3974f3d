// A connection to PostgreSQL over libpq and the results it gives: one per
// Oracle session, and short-lived ones for setting up databases.
#pragma once
#include <libpq-fe.h>

#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace tsrv {

// An error PostgreSQL reported, with its fields.
struct PgError {
    std::string sqlstate;
    std::string message;
    std::string detail;
    std::string hint;
    std::string schema, table, column, constraint, datatype;
    int position = 0;  // in the statement text, from 1; 0 when none
    std::string context;  // where it was raised (a PL/pgSQL routine's line, its compilation)
};

// Owns one PGresult.
class PgResult {
public:
    PgResult() = default;
    explicit PgResult(PGresult* r) : r_(r) {}
    PgResult(PgResult&& o) noexcept : r_(o.r_) { o.r_ = nullptr; }
    PgResult& operator=(PgResult&& o) noexcept {
        if (this != &o) { Reset(); r_ = o.r_; o.r_ = nullptr; }
        return *this;
    }
    PgResult(const PgResult&) = delete;
    PgResult& operator=(const PgResult&) = delete;
    ~PgResult() { Reset(); }

    void Reset() { if (r_) PQclear(r_); r_ = nullptr; }
    PGresult* get() const { return r_; }
    explicit operator bool() const { return r_ != nullptr; }
    int Rows() const { return r_ ? PQntuples(r_) : 0; }
    int Fields() const { return r_ ? PQnfields(r_) : 0; }
    bool IsNull(int row, int col) const { return PQgetisnull(r_, row, col) != 0; }
    const char* Value(int row, int col) const { return PQgetvalue(r_, row, col); }
    int Length(int row, int col) const { return PQgetlength(r_, row, col); }
    std::string Text(int row, int col) const { return std::string(Value(row, col), static_cast<size_t>(Length(row, col))); }
    uint64_t Affected() const;  // rows a command changed

private:
    PGresult* r_ = nullptr;
};

// One statement parameter: text (or bytes) and its type (0: PostgreSQL
// infers it), or null.
struct PgParam {
    unsigned type = 0;
    bool isNull = true;
    bool binary = false;
    std::string value;
};

// A row of parameters as libpq's parallel arrays (they point into it).
struct PgParamArrays {
    std::vector<Oid> types;
    std::vector<const char*> values;
    std::vector<int> lengths, formats;

    void Fill(const std::vector<PgParam>& params);
};

// Thrown for an error PostgreSQL reported.
struct PgFailure : std::runtime_error {
    PgError error;
    explicit PgFailure(PgError e) : std::runtime_error(e.message), error(std::move(e)) {}
};

// The outcome of a pipelined run of one statement over rows of parameters.
struct PgRowsOutcome {
    size_t failedAt = 0;          // the failing row; the end of the rows when none failed
    bool failed = false;
    PgError error;
    std::vector<PgResult> results;  // of the rows before failedAt, in order
};

class PgConn {
public:
    // Connects (throws std::runtime_error when it cannot).
    explicit PgConn(const std::string& conninfo);
    ~PgConn();
    PgConn(const PgConn&) = delete;
    PgConn& operator=(const PgConn&) = delete;

    PGconn* Handle() const { return conn_; }

    // Asked while a statement runs; true cancels it (its error is then
    // query_canceled). fd is the socket the check watches (-1: polled).
    void SetInterrupt(std::function<bool()> check, int fd);

    // Runs a statement (parameters $1..$n) and returns its result; throws
    // PgFailure for an error. Results in text form unless binaryResults.
    PgResult Exec(const std::string& sql, const std::vector<PgParam>& params = {}, bool binaryResults = false);
    // Runs a statement kept prepared under the name slot: prepared again
    // only when the text or the parameter types change, or after a run of
    // it failed (a table it names may have changed).
    PgResult ExecKept(const std::string& slot, const std::string& sql, const std::vector<PgParam>& params);
    // Prepares a statement under the name slot as ExecKept keeps it, for a
    // run with params parameters of no type (it is not run).
    void Keep(const std::string& slot, const std::string& sql, size_t params);
    // Runs statements without parameters (several, separated by ';').
    void Run(const std::string& sql);
    // Runs `before`, then sql once for each row of parameters in [from, to),
    // then `after`, as one pipeline (one round trip); the first failure
    // skips the rest. A failure of `before` counts as one of row `from`, one
    // of `after` as one of the last row. watch: a client's break cancels.
    PgRowsOutcome RunRows(const std::string& before, const std::string& sql, const std::string& after, size_t from,
                          size_t to, const std::function<const std::vector<PgParam>&(size_t)>& paramsOf, bool watch);
    // The result types of a statement (and its parameters' types, up to
    // kMostParametersDescribed of them), without running it.
    PgResult Describe(const std::string& sql, const std::vector<unsigned>& paramTypes);
    // The columns of an open cursor (by its name, unquoted).
    PgResult DescribePortal(const std::string& name);
    // Quotes a text as a literal / an identifier.
    std::string Literal(const std::string& s) const;
    std::string Identifier(const std::string& s) const;

    bool InTransaction() const { return PQtransactionStatus(conn_) != PQTRANS_IDLE; }
    bool TransactionFailed() const { return PQtransactionStatus(conn_) == PQTRANS_INERROR; }

private:
    PgResult Wait();
    // Waits until a result can be taken without blocking (watching for a
    // break when watch); false when the connection broke.
    bool AwaitResult(bool watch);
    // Sends what libpq holds, reading meanwhile (a pipeline's results may
    // fill the server's output before all its input is read).
    void FlushPipeline();
    [[noreturn]] void LostConnection();
    PgResult DescribeThroughCursor(const std::string& sql, const std::vector<unsigned>& paramTypes);
    PgError ErrorOf(const PGresult* r) const;

    struct KeptStatement {
        std::string sql;
        std::vector<Oid> types;
        bool prepared = false, stale = false;
    };
    std::map<std::string, KeptStatement> kept_;
    // The statement kept under slot, prepared again first unless it stands
    // prepared, not stale, with this text and these parameter types.
    KeptStatement& Prepared(const std::string& slot, const std::string& sql, const std::vector<Oid>& types);
    PGconn* conn_ = nullptr;
    std::function<bool()> interrupt_;
    int interruptFd_ = -1;
};

}  // namespace tsrv
