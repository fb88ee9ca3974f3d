// Queries run on a session's PostgreSQL connection: a query's PostgreSQL
// cursor declared, its rows read in batches ahead of the client's fetches,
// a failing fetch's rows recovered one by one, and open cursors read whole
// before the transaction ends.
#pragma once
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <vector>

#include "protocol/Cursor.h"

namespace tsrv {

class QueryExecutor {
public:
    // interrupted: the client broke the current call (a failed fetch then
    // ends the query instead of recovering its rows).
    QueryExecutor(DbSession& dbs, std::function<bool()> interrupted)
        : dbs_(dbs), interrupted_(std::move(interrupted)) {}

    // The query runs: its PostgreSQL cursor is declared and its first rows
    // read (a FOR UPDATE query is read whole at once, so that all its rows
    // are locked now).
    void Start(Cursor& c, std::vector<PgParam> params, uint32_t firstRows);
    // More rows into the cursor's batches, one beyond those asked for; the
    // end closes the PostgreSQL cursor.
    void ReadRows(Cursor& c, uint32_t count);
    // Every open cursor's rows read into memory, to be fetched after the
    // PostgreSQL transaction ends.
    void Drain(std::map<uint32_t, std::unique_ptr<Cursor>>& cursors);

private:
    void RecoverRows(Cursor& c, const SqlError& e);

    DbSession& dbs_;
    std::function<bool()> interrupted_;
};

}  // namespace tsrv
