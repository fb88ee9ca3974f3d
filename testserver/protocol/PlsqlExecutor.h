// PL/SQL blocks run on a session's PostgreSQL connection: each block a
// procedure whose in/out parameters are its binds, made once for all
// sessions where it can be, else once in the session.
#pragma once
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "protocol/Cursor.h"

namespace tsrv {

// The values of a PL/SQL block's binds after it ran: scalars by bind index,
// index-by tables (elements from index 1) by bind index.
struct PlsqlValues {
    std::vector<SqlValue> values;
    std::map<size_t, std::vector<SqlValue>> arrays;
};

class PlsqlExecutor {
public:
    PlsqlExecutor(Database& db, DbSession& dbs) : db_(db), dbs_(dbs) {}

    // Runs the cursor's block with the input values of its binds (index-by
    // tables from c.inArrays); ran is called once it has run (the block may
    // have changed the session). Gives the output values.
    PlsqlValues Run(Cursor& c, const std::vector<SqlValue>& input, const std::function<void()>& ran);

private:
    static void CheckShapes(const Cursor& c);
    static std::string PackedBody(const Cursor& c, const std::function<bool(size_t)>& isArray);
    std::string CallOf(const Cursor& c, const std::string& name, const std::vector<SqlValue>& input, size_t n, bool packed,
                       std::vector<PgParam>& params) const;
    PlsqlValues Outputs(const Cursor& c, const PgResult& r, size_t n, bool packed) const;

    Database& db_;
    DbSession& dbs_;
    std::set<std::string> madeBlocks_;  // procedures of blocks made in this session
    int blocksRun_ = 0;                 // the first few are called again in new backends
};

}  // namespace tsrv
