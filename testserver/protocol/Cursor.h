// One cursor of a session: its parsed statement, the binds and defines the
// client described, the open PostgreSQL cursor and the rows not yet sent.
#pragma once
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "dialect/Dialect.h"
#include "dialect/RowGenerator.h"
#include "pg/Database.h"
#include "pg/PgValues.h"
#include "protocol/ObjectTypes.h"
#include "protocol/TtcCodes.h"
#include "protocol/Wire.h"

namespace tsrv {

// A parsed statement with its open PostgreSQL cursor, kept by cursor id.
struct Cursor {
    uint32_t id = 0;
    std::string sqlText;
    Plan plan;
    uint64_t planEpoch = 0;             // the DDL epoch the plan was translated at
    std::string portal;                 // the open PostgreSQL cursor, or empty
    std::vector<PgParam> params;        // the execute's parameters (to read the rows again)
    std::vector<SqlValue> queryBinds;   // the query's bound values (to run it again from its first row)
    std::deque<std::vector<SqlValue>> pending;  // rows made or read back as values, not yet sent
    std::deque<PgResult> batches;       // rows read from PostgreSQL, not yet sent (after pending)
    int batchRow = 0;                   // the next row of batches.front()
    uint64_t rowsRead = 0;              // rows read from the PostgreSQL cursor
    std::vector<ColumnType> columns;
    std::vector<std::string> names;
    std::vector<PgKind> kinds;          // how each column's text is read
    std::string describedFor;           // the parameter types the columns were described with
    uint64_t describedEpoch = 0;
    std::unique_ptr<RowGenerator> gen;  // rows made without PostgreSQL
    // rows encoded while the client read the previous reply (row-data
    // messages, the end of each), and an error met after the rows held
    // (these or batches): the fetch that reaches it sends it behind them
    TtcWriter ahead;
    std::vector<size_t> aheadEnds;
    std::optional<SqlError> aheadError;
    uint64_t rowsSent = 0;
    bool exhausted = true;
    bool failed = false;  // a fetch ended in an error: further fetches are out of sequence
    bool endUntold = false;  // run, and the end of its rows not yet told to the client
    bool described = false;
    struct BindMeta {
        uint8_t type = kVarchar, flags = 0, csfrm = 0;
        uint32_t size = 0, maxElements = 0;
        uint64_t contFlags = 0;    // 0x2000000: a LOB's length (and a prefetched part) come with it
        uint32_t lobPrefetch = 0;  // characters or bytes of a LOB's value asked for with it
        Bytes typeOid;             // an object's (kNamedType) type OID, and its type once known
        ObjShapePtr object;
    };
    std::vector<BindMeta> binds;
    std::vector<BindMeta> defines;  // the types a client of the older execute call asks rows in
    // the combined call's defines: rows go in rowTypes (the columns' types
    // changed by the defines) instead of the described types
    std::vector<BindMeta> defineMeta;
    std::vector<ColumnType> rowTypes;
    std::map<size_t, Bytes> lobInputs;  // LOB locators bound (by bind index), for IN OUT ones
    std::map<size_t, std::pair<std::string, std::string>> lobWhere;  // a locked row's LOB columns: table, column
    int bindError = 0;                  // an error found in the binds (raised once they are read)
    const std::vector<ColumnType>& RowTypes() const { return rowTypes.empty() ? columns : rowTypes; }
    bool HasLobColumns() const;
    std::map<size_t, std::vector<SqlValue>> inArrays;  // elements of array binds (by bind index) sent with a block
    bool HasRows() const { return !pending.empty() || !batches.empty(); }
    void DropRows() { pending.clear(); batches.clear(); batchRow = 0; }
    void CloseQuery();
    // Ends the statement after an error; the rows and the error held stay.
    void FailQuery();
    DbSession* db = nullptr;  // the session its PostgreSQL cursor belongs to
    ~Cursor();
};

}  // namespace tsrv
