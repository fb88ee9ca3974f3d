// Array DML: one execute's rows of binds go to PostgreSQL together, as one
// statement of many rows where that means the same as one a row, else
// pipelined one a row.
#include "dialect/MultiRowInsert.h"
#include "protocol/Session.h"

namespace tsrv {

namespace {

// Rows of one multi-row INSERT, and PostgreSQL's limit of parameters.
constexpr size_t kRowsPerStatement = 500;
constexpr size_t kMostParameters = 65535;
// Fewer rows than this go one a row (the table check would cost more).
constexpr size_t kFewestForOneStatement = 16;

}  // namespace

bool Session::PlainTable(const std::string& table) {
    const uint64_t epoch = db_.DdlEpoch();
    if (epoch != plainTablesEpoch_) {
        plainTables_.clear();
        plainTablesEpoch_ = epoch;
    }
    if (auto it = plainTables_.find(table); it != plainTables_.end()) return it->second;
    bool plain = false;
    try {
        PgResult r = dbs_->Statement(
            "SELECT c.relkind = 'r' AND NOT c.relhasrules AND NOT EXISTS (SELECT 1 FROM pg_trigger t WHERE t.tgrelid = c.oid) "
            "FROM pg_class c WHERE c.oid = to_regclass($1)",
            {PgParam{0, false, false, table}}, false);
        plain = r.Rows() == 1 && !r.IsNull(0, 0) && r.Value(0, 0)[0] == 't';
    } catch (const SqlError&) {
    }
    if (plainTables_.size() > 256) plainTables_.clear();
    plainTables_[table] = plain;
    return plain;
}

void Session::RunDmlRows(Cursor& c, const std::vector<std::vector<SqlValue>>& rows, bool batchErrors,
                         std::vector<uint64_t>& counts, uint64_t& done, std::vector<BatchError>& batch,
                         RowidParts& lastRowid) {
    const std::string sql = DmlText(c);
    std::vector<PgParam> params;  // of the row asked for last
    auto paramsOf = [&](size_t r) -> const std::vector<PgParam>& {
        DmlParams(c, rows[r], params);
        return params;
    };
    counts.reserve(rows.size());
    // rows [from, to) one a row
    auto oneARow = [&](size_t from, size_t to) {
        dbs_->StatementRows(
            sql, to - from, [&](size_t r) -> const std::vector<PgParam>& { return paramsOf(from + r); },
            [&](size_t, PgResult& result) {
                const uint64_t k = DmlResult(result, nullptr, c.plan.insertRowid, &lastRowid);
                counts.push_back(k);
                done += k;
            },
            // a failing row stops the batch, earlier rows stay; with batch
            // errors it is recorded and the other rows go on
            [&](size_t r, const SqlError& e) {
                if (!batchErrors || breakSeen_ || e.code == 1013) return false;
                batch.push_back(BatchError{static_cast<uint32_t>(from + r), e.code, e.what()});
                counts.push_back(0);
                return true;
            });
    };
    const size_t width = paramsOf(0).size();
    if (rows.size() < kFewestForOneStatement || width == 0) {
        oneARow(0, rows.size());
        return;
    }
    const MultiRowInsert multi(sql, width);
    if (!multi.Usable() || !PlainTable(multi.Table())) {
        oneARow(0, rows.size());
        return;
    }
    // each part in one statement; a part that fails runs again one a row,
    // which finds the failing row and keeps the rows before it
    const size_t per = std::max<size_t>(2, std::min(kRowsPerStatement, kMostParameters / width));
    std::vector<PgParam> all;
    std::string text;
    size_t textRows = 0;
    for (size_t from = 0; from < rows.size(); from += per) {
        const size_t to = std::min(rows.size(), from + per);
        if (to - from < 2) {
            oneARow(from, to);
            continue;
        }
        all.clear();
        for (size_t r = from; r < to; ++r) {
            paramsOf(r);
            for (PgParam& p : params) all.push_back(std::move(p));
        }
        if (textRows != to - from) {
            text = multi.Text(to - from);
            textRows = to - from;
        }
        PgResult result;
        // the statement of a whole part is kept prepared, and that of the rest
        if (!dbs_->TryStatement(to - from == per ? "ora$rows" : "ora$rows_rest", text, all, to - from, result)) {
            oneARow(from, to);
            continue;
        }
        DmlResult(result, nullptr, c.plan.insertRowid, &lastRowid);
        counts.insert(counts.end(), to - from, 1);
        done += to - from;
    }
}

}  // namespace tsrv
