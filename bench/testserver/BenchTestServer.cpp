// How many rows per second the test server produces for a query: SQLite
// stepping plus the encoding of each row into row-data messages, for
// 1,000,000 generated rows of five mixed columns; the bytes are discarded.
// Fetches encode straight from the statement (RowWriter); the rows read
// ahead at execute go through their values first (WriteRow).
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "Database.h"
#include "Dialect.h"
#include "RowGenerator.h"
#include "Values.h"
#include "Wire.h"

namespace {

const char* const kSql =
    "select level, 'row ' || level, level * 1.25, to_char(level), sysdate from dual connect by level <= 1000000";

std::vector<tsrv::ColumnType> Columns() {
    std::vector<tsrv::ColumnType> cols(5);
    cols[0].oraType = tsrv::kNumber;
    cols[1].oraType = tsrv::kVarchar;
    cols[2].oraType = tsrv::kNumber;
    cols[3].oraType = tsrv::kVarchar;
    cols[4].oraType = tsrv::kDate;
    return cols;
}

// Rows go out in replies of this many, as a client with an array size of
// 1000 fetches them; each reply has a row writer of its own.
constexpr int64_t kRowsPerReply = 1000;

template <typename Encode>
void RunGenerated(benchmark::State& state, Encode encode) {
    tsrv::Database db("");
    tsrv::DbSession s(db, "BENCH");
    std::string translated = tsrv::Translate(kSql).steps.front().sql;
    const std::vector<tsrv::ColumnType> cols = Columns();
    int64_t rows = 0;
    size_t bytes = 0;
    for (auto _ : state) {
        sqlite3_stmt* st = s.Prepare(translated);
        tsrv::TtcWriter w;
        auto writer = std::make_unique<tsrv::RowWriter>(cols);
        int64_t inReply = 0;
        while (sqlite3_step(st) == SQLITE_ROW) {
            encode(st, cols, *writer, w);
            ++rows;
            if (++inReply == kRowsPerReply) {  // the reply is sent; its bytes discarded
                bytes += w.buf.size();
                w.buf.clear();
                writer = std::make_unique<tsrv::RowWriter>(cols);
                inReply = 0;
            }
        }
        bytes += w.buf.size();
        sqlite3_finalize(st);
        benchmark::DoNotOptimize(bytes);
    }
    state.SetItemsProcessed(rows);
    state.SetBytesProcessed(static_cast<int64_t>(bytes));
}

// The fetch path: each row encoded from the statement.
void BM_EncodeGeneratedRows(benchmark::State& state) {
    RunGenerated(state, [](sqlite3_stmt* st, const std::vector<tsrv::ColumnType>&, tsrv::RowWriter& writer,
                           tsrv::TtcWriter& w) { writer.Write(st, w); });
}

// Rows held as values first, as the rows read ahead at execute are.
void BM_EncodeHeldRows(benchmark::State& state) {
    std::vector<tsrv::SqlValue> row(5);
    RunGenerated(state, [&row](sqlite3_stmt* st, const std::vector<tsrv::ColumnType>& cols, tsrv::RowWriter&,
                               tsrv::TtcWriter& w) {
        for (int i = 0; i < 5; ++i) row[static_cast<size_t>(i)] = tsrv::ColumnValue(st, i);
        tsrv::WriteRow(row, cols, w);
    });
}

// SQLite alone, each value read and nothing encoded: the floor under the two above.
void BM_StepGeneratedRows(benchmark::State& state) {
    size_t sum = 0;
    RunGenerated(state, [&sum](sqlite3_stmt* st, const std::vector<tsrv::ColumnType>&, tsrv::RowWriter&,
                               tsrv::TtcWriter&) {
        sum += static_cast<size_t>(sqlite3_column_int64(st, 0)) + static_cast<size_t>(sqlite3_column_bytes(st, 1)) +
               static_cast<size_t>(sqlite3_column_double(st, 2)) + static_cast<size_t>(sqlite3_column_bytes(st, 3)) +
               static_cast<size_t>(sqlite3_column_bytes(st, 4));
    });
    benchmark::DoNotOptimize(sum);
}

// The server's own generator, as a fetch runs it: rows encoded from the
// expressions without SQLite, in replies of 1000 rows.
void BM_GeneratorRows(benchmark::State& state) {
    tsrv::Database db("");
    tsrv::DbSession s(db, "BENCH");
    const tsrv::Plan plan = tsrv::Translate(kSql);
    const std::vector<tsrv::ColumnType> cols = Columns();
    int64_t rows = 0;
    size_t bytes = 0;
    for (auto _ : state) {
        auto gen = tsrv::RowGenerator::Start(plan.generator, {}, s.SysdateText());
        if (!gen) {
            state.SkipWithError("the generator does not take the query");
            return;
        }
        gen->SetColumns(cols);
        tsrv::TtcWriter w;
        int64_t inReply = 0;
        while (!gen->Done()) {
            gen->Write(w);
            ++rows;
            if (++inReply == kRowsPerReply) {
                bytes += w.buf.size();
                w.buf.clear();
                inReply = 0;
            }
        }
        bytes += w.buf.size();
        benchmark::DoNotOptimize(bytes);
    }
    state.SetItemsProcessed(rows);
    state.SetBytesProcessed(static_cast<int64_t>(bytes));
}

}  // namespace

BENCHMARK(BM_GeneratorRows)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_EncodeGeneratedRows)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_EncodeHeldRows)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_StepGeneratedRows)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK_MAIN();
