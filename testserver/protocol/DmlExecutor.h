// DML run on a session's PostgreSQL connection: a statement over one row of
// binds or many, with the row counts, RETURNING values, last rowid and
// batch errors the execute call's reply reports.
#pragma once
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "protocol/Cursor.h"

namespace tsrv {

// A row of an array DML that failed while the others went on.
struct BatchError {
    uint32_t offset = 0;  // the row, from 0
    int code = 0;
    std::string text;
};
class DmlExecutor {
public:
    // interrupted: the client broke the current call (a failing row then
    // stops an array DML even with batch errors).
    DmlExecutor(Database& db, DbSession& dbs, std::function<bool()> interrupted)
        : db_(db), dbs_(dbs), interrupted_(std::move(interrupted)) {}

    // One row of binds: the row count; RETURNING INTO values and the last
    // inserted rowid when asked for.
    uint64_t Run(const Cursor& c, const std::vector<SqlValue>& binds, std::vector<std::vector<SqlValue>>* returned,
                 RowidParts* lastRowid);
    // A DML without RETURNING INTO over many rows of binds, pipelined; the
    // rows' counts, their sum, the batch errors and the last rowid as the
    // row-by-row loop makes them (it throws the error that stops it).
    void RunRows(const Cursor& c, const std::vector<std::vector<SqlValue>>& rows, bool batchErrors,
                 std::vector<uint64_t>& counts, uint64_t& done, std::vector<BatchError>& batch, RowidParts& lastRowid);

private:
    // A DML's PostgreSQL text, its parameters from a row of binds, and what
    // one run of it gives (its row count).
    std::string Text(const Cursor& c, bool rowids) const;
    // Whether the rows a DML changes give their ROWIDs (not through a view:
    // an object table's rows are changed through one).
    bool Rowids(const Cursor& c);
    void Params(const Cursor& c, const std::vector<SqlValue>& binds, std::vector<PgParam>& params) const;
    uint64_t Result(const PgResult& r, std::vector<std::vector<SqlValue>>* returned, bool rowid,
                    RowidParts* lastRowid) const;
    bool PlainTable(const std::string& table);
    // Rows [from, to) as one array a parameter (the element type each row's
    // parameter has), or false when a parameter's type differs between rows
    // or has no array type.
    bool ParamArrays(const Cursor& c, const std::vector<std::vector<SqlValue>>& rows, size_t from, size_t to,
                     std::vector<PgParam>& arrays);
    // The array type of an element type (0 when it has none).
    unsigned ArrayTypeOf(unsigned element);

    Database& db_;
    DbSession& dbs_;
    std::function<bool()> interrupted_;
    // Tables an array INSERT may fill with one statement of many rows (no
    // triggers, no foreign keys: nothing that checks row by row), by name as
    // written; cleared by DDL.
    std::map<std::string, bool> plainTables_;
    uint64_t plainTablesEpoch_ = 0;
    // Array types of element types; cleared by DDL.
    std::map<unsigned, unsigned> arrayTypes_;
    uint64_t arrayTypesEpoch_ = 0;
    // Whether a DML's target is a view, by the DML's text; cleared by DDL.
    std::map<std::string, bool> views_;
    uint64_t viewsEpoch_ = 0;
};

}  // namespace tsrv
