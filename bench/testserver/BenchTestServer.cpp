// How many rows per second the test server produces for a query: SQLite
// stepping plus the encoding of each row into row-data messages, for
// 1,000,000 generated rows of five mixed columns; the bytes are discarded.
#include <benchmark/benchmark.h>

#include "Database.h"
#include "Dialect.h"
#include "Values.h"
#include "Wire.h"

namespace {

void BM_EncodeGeneratedRows(benchmark::State& state) {
    tsrv::Database db("");
    tsrv::DbSession s(db, "BENCH");
    const std::string sql =
        "select level, 'row ' || level, level * 1.25, to_char(level), sysdate from dual connect by level <= 1000000";
    std::string translated = tsrv::Translate(sql).steps.front().sql;
    int64_t rows = 0;
    size_t bytes = 0;
    for (auto _ : state) {
        sqlite3_stmt* st = s.Prepare(translated);
        std::vector<tsrv::ColumnType> cols(5);
        cols[0].oraType = tsrv::kNumber;
        cols[1].oraType = tsrv::kVarchar;
        cols[2].oraType = tsrv::kNumber;
        cols[3].oraType = tsrv::kVarchar;
        cols[4].oraType = tsrv::kDate;
        tsrv::TtcWriter w;
        std::vector<tsrv::SqlValue> row(5);
        while (sqlite3_step(st) == SQLITE_ROW) {
            for (int i = 0; i < 5; ++i) row[static_cast<size_t>(i)] = tsrv::ColumnValue(st, i);
            tsrv::WriteRow(row, cols, w);
            ++rows;
            if (w.buf.size() > 256 * 1024) {  // one fetch reply's worth, then discarded
                bytes += w.buf.size();
                w.buf.clear();
            }
        }
        bytes += w.buf.size();
        sqlite3_finalize(st);
        benchmark::DoNotOptimize(bytes);
    }
    state.SetItemsProcessed(rows);
    state.SetBytesProcessed(static_cast<int64_t>(bytes));
}

}  // namespace

BENCHMARK(BM_EncodeGeneratedRows)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK_MAIN();
