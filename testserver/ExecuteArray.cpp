// Array DML: one execute's rows of binds go to PostgreSQL together.
#include "Session.h"

namespace tsrv {

void Session::RunDmlRows(Cursor& c, const std::vector<std::vector<SqlValue>>& rows, bool batchErrors,
                         std::vector<uint64_t>& counts, uint64_t& done, std::vector<BatchError>& batch,
                         RowidParts& lastRowid) {
    const std::string sql = DmlText(c);
    std::vector<PgParam> params;  // of the row asked for last
    counts.reserve(rows.size());
    dbs_->StatementRows(
        sql, rows.size(),
        [&](size_t r) -> const std::vector<PgParam>& {
            DmlParams(c, rows[r], params);
            return params;
        },
        [&](size_t, PgResult& result) {
            const uint64_t k = DmlResult(result, nullptr, c.plan.insertRowid, &lastRowid);
            counts.push_back(k);
            done += k;
        },
        // a failing row stops the batch, earlier rows stay; with batch
        // errors it is recorded and the other rows go on
        [&](size_t r, const SqlError& e) {
            if (!batchErrors || breakSeen_ || e.code == 1013) return false;
            batch.push_back(BatchError{static_cast<uint32_t>(r), e.code, e.what()});
            counts.push_back(0);
            return true;
        });
}

}  // namespace tsrv
