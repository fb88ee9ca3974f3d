// How many rows per second the test server produces for a query: its own
// row generator, and PostgreSQL's rows (fetched from a cursor in replies of
// 1000 rows) with the encoding of each row into row-data messages; the bytes
// are discarded.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "dialect/Dialect.h"
#include "dialect/RowGenerator.h"
#include "pg/Database.h"
#include "pg/PgValues.h"
#include "protocol/Values.h"
#include "protocol/Wire.h"

namespace {

const char* const kGenerated =
    "select level, 'row ' || level, level * 1.25, to_char(level), sysdate from dual connect by level <= 1000000";
// the same rows, made by PostgreSQL (its bound in parentheses)
const char* const kEngine =
    "select level, 'row ' || level, level * 1.25, to_char(level), sysdate from dual connect by level <= (200000)";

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
// 1000 fetches them.
constexpr int kRowsPerReply = 1000;

// The server's own generator, as a fetch runs it: rows encoded from the
// expressions, in replies of 1000 rows.
void BM_GeneratorRows(benchmark::State& state) {
    const tsrv::Plan plan = tsrv::Translate(kGenerated);
    const std::vector<tsrv::ColumnType> cols = Columns();
    int64_t rows = 0;
    size_t bytes = 0;
    for (auto _ : state) {
        auto gen = tsrv::RowGenerator::Start(plan.generator, {}, nullptr);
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

// PostgreSQL's rows through a cursor, each reply's rows fetched then
// encoded (wall time: PostgreSQL's work in its own process counts).
void BM_EngineRows(benchmark::State& state) {
    tsrv::Database db("");
    tsrv::DbSession s(db, "BENCH", 1);
    const tsrv::Plan plan = tsrv::Translate(kEngine);
    const std::vector<tsrv::ColumnType> cols = Columns();
    int64_t rows = 0;
    size_t bytes = 0;
    for (auto _ : state) {
        const std::string portal = s.Declare(plan.sql, {});
        std::vector<tsrv::PgKind> kinds;
        tsrv::TtcWriter w;
        for (;;) {
            tsrv::PgResult r = s.Fetch(portal, kRowsPerReply);
            if (kinds.empty())
                for (int c = 0; c < r.Fields(); ++c) kinds.push_back(tsrv::KindOf(PQftype(r.get(), c), db.TypeIds()));
            tsrv::PgRowWriter writer(cols, kinds);
            for (int row = 0; row < r.Rows(); ++row) writer.Write(r, row, w);
            rows += r.Rows();
            bytes += w.buf.size();
            w.buf.clear();
            if (r.Rows() < kRowsPerReply) break;
        }
        s.Close(portal);
        s.Commit();
        benchmark::DoNotOptimize(bytes);
    }
    state.SetItemsProcessed(rows);
    state.SetBytesProcessed(static_cast<int64_t>(bytes));
}

// The encoding alone: rows PostgreSQL made, held, written again and again.
void BM_EncodeEngineRows(benchmark::State& state) {
    tsrv::Database db("");
    tsrv::DbSession s(db, "BENCH", 1);
    const tsrv::Plan plan = tsrv::Translate(kEngine);
    const std::vector<tsrv::ColumnType> cols = Columns();
    tsrv::PgResult r = s.Statement(plan.sql, {}, false);
    std::vector<tsrv::PgKind> kinds;
    for (int c = 0; c < r.Fields(); ++c) kinds.push_back(tsrv::KindOf(PQftype(r.get(), c), db.TypeIds()));
    int64_t rows = 0;
    size_t bytes = 0;
    for (auto _ : state) {
        tsrv::PgRowWriter writer(cols, kinds);
        tsrv::TtcWriter w;
        for (int row = 0; row < r.Rows(); ++row) {
            writer.Write(r, row, w);
            if ((row + 1) % kRowsPerReply == 0) {
                bytes += w.buf.size();
                w.buf.clear();
            }
        }
        rows += r.Rows();
        bytes += w.buf.size();
        benchmark::DoNotOptimize(bytes);
    }
    state.SetItemsProcessed(rows);
    state.SetBytesProcessed(static_cast<int64_t>(bytes));
}

}  // namespace

BENCHMARK(BM_GeneratorRows)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_EngineRows)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();
BENCHMARK(BM_EncodeEngineRows)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK_MAIN();
