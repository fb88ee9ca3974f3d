// Throughput of the framework's hot paths: taking and returning pooled
// connections (a constant-time ring), fetching rows block by block, and
// parsing parameter markers.
#include <benchmark/benchmark.h>

#include "Fakes.h"
#include "dataaccess/KwConnectionPool.h"

using namespace kw;
using namespace fake;

namespace {

class BenchPool : public TKwLocalConnectionPool {
 public:
  using TKwLocalConnectionPool::TKwLocalConnectionPool;
  // Supplies fake connections, so the benchmark needs no database and measures the pool's own
  // work.
  std::unique_ptr<TKwConnection> NewConnection() override { return std::make_unique<FakeConnection>(); }
};

struct BenchManager : TKwOverflowConnectionPoolManager {
  BenchManager() : TKwOverflowConnectionPoolManager(TKwPoolManagerClassOf<BenchManager>::Instance()) {}
  explicit BenchManager(const TKwPoolManagerClass& c) : TKwOverflowConnectionPoolManager(c) {}
};

void BM_PoolTakeAndReturn(benchmark::State& state) {
  BenchManager manager;
  TKwConnectionParameters params;
  // The argument is the pool's limit. Just one connection is out at a time, so similar times for
  // 10 and 1000 show that the limit does not affect the cost.
  params.MaxPoolSize = static_cast<int32_t>(state.range(0));
  BenchPool pool(&manager, params);
  for (auto _ : state) {
    std::unique_ptr<TKwConnection> c = pool.GetConnection();
    // Ownership goes back to the pool: without release() the unique_ptr would delete a connection
    // the pool had taken back.
    c.release()->ReturnToPool();
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_PoolTakeAndReturn)->Arg(10)->Arg(1000);

void BM_FetchRows(benchmark::State& state) {
  FakeRecordSet rs;
  rs.Columns = {{"ID", dtInt32, 0, 0}, {"NAME", dtAnsiString, 20, 0}};
  // Built once outside the timing; the 10000 reappears in SetItemsProcessed and must change with
  // it.
  for (int i = 0; i < 10000; ++i) rs.Rows.push_back({Variant(i), Variant("row")});
  rs.SetProp(11, Variant(static_cast<int32_t>(state.range(0))));
  rs.SetSQL("SELECT id, name FROM t");
  for (auto _ : state) {
    rs.Open();
    rs.SetToBegin();
    int64_t n = 0;
    for (;;) {
      rs.GetNextRecord(nullptr);
      // The end shows only after the step past the last record, so the test stands between the
      // move and the count.
      if (rs.GetEOF()) break;
      ++n;
    }
    benchmark::DoNotOptimize(n);
    rs.Close();
  }
  state.SetItemsProcessed(state.iterations() * 10000);
}
BENCHMARK(BM_FetchRows)->Arg(25)->Arg(500);

void BM_ParseMarkers(benchmark::State& state) {
  FakeCommand cmd;
  // Five real markers, plus two colons that are not: one inside a string literal and one in a
  // comment ending at the line break.
  const std::string sql =
      "SELECT a, b, c FROM t WHERE a = :a AND b = :b AND c IN (:c1, :c2, :c3) AND d = 'x:y' -- :z\n ORDER BY 1";
  for (auto _ : state) {
    cmd.SetSQL(sql);
    benchmark::DoNotOptimize(cmd.FinalSQL);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(sql.size()));
}
BENCHMARK(BM_ParseMarkers);

}  // namespace

BENCHMARK_MAIN();
