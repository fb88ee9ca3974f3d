// The Oracle record set's own cost: 1,000,000 generated rows of five mixed
// columns (the query of the command-level benchmark and of the Python
// script beside python-oracledb thin) fetched once by the command alone
// into arrays of 1,000 rows, and once opened through a record set that
// reads every row into the in-memory store (fetch all, blocks growing from
// 25 to 800 rows), in Direct mode and in OCI mode through the forwarding
// stand-in. The record set's figures are rows per second, client CPU per
// row beside the command's, and the store's bytes per row.
#include <benchmark/benchmark.h>

#include <time.h>

#include <functional>
#include <string>
#include <vector>

#include "OraTestServer.h"
#include "oracle/OraCommand.h"
#include "oracle/OraConnection.h"
#include "oracle/OraPropCodes.h"
#include "oracle/OraRecordSet.h"
#include "oracle/client/OraCall.h"
#include "oracle/client/OraOCINames.h"
#include "oracle/direct/OraNetEntries.h"

namespace {

using kw::TOCICommand;
using kw::TOCIConnection;
using kw::TOCIRecordSet;
using kw::TOraColumnDefine;
using kw::Variant;

constexpr int kRows = 1000000;
constexpr uint32_t kArray = 1000;

const std::string kSql = "select level, 'row ' || level, level * 1.25, to_char(level), sysdate "
                         "from dual connect by level <= " + std::to_string(kRows);

double ProcessCpuSeconds() {
  timespec ts{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

bool Connect(benchmark::State& state, TOCIConnection& connection, const kw::test::OraTestServer& server) {
  const bool direct = state.range(0) == 0;
  static const bool registered = (kw::RegisterDirectEntryPoints(), true);
  (void)registered;
  if (direct) {
    connection.SetProp(kw::prDirect, Variant(true));
  } else {
#ifdef KW_OCI_STANDIN19
    kw::TOracleHomes& homes = kw::OracleHomes();
    if (!homes.FindHome("OCI19")) homes.AddHome("OCI19", KW_OCI_STANDIN19, "");
    connection.SetProp(kw::prHomeName, Variant("OCI19"));
#else
    state.SkipWithError("the client-library stand-in was not built");
    return false;
#endif
  }
  if (!server.Running()) {
    state.SkipWithError("test server not built");
    return false;
  }
  connection.SetProp(kw::prUsername, Variant("scott"));
  connection.SetProp(kw::prPassword, Variant("tiger"));
  connection.SetProp(kw::prServer, Variant(server.Address()));
  connection.Connect("");
  return true;
}

// Times the command's fetch of sql, kArray rows a call, with the columns
// defined by define; counts rows per second and client CPU per row.
void TimeCommandFetch(benchmark::State& state, const std::string& sql, const std::function<void(TOCICommand&)>& define) {
  kw::test::OraTestServer server;
  TOCIConnection connection;
  if (!Connect(state, connection, server)) return;
  int64_t rows = 0;
  double cpu = 0;
  for (auto _ : state) {
    const double cpu0 = ProcessCpuSeconds();
    TOCICommand q;
    q.SetConnection(&connection);
    q.SetSQL(sql);
    q.SetProp(kw::prPrefetchRows, Variant(int32_t(kArray)));
    q.Prepare();
    define(q);
    int64_t fetched = 0;
    uint32_t got = 0;
    while (q.GetCursorState() != kw::csFetched && (got = q.Fetch(kArray, kw::OCI_FETCH_NEXT, 0)) > 0) fetched += got;
    q.FinishFetch();
    if (fetched != kRows) {
      state.SkipWithError(("fetched " + std::to_string(fetched) + " rows").c_str());
      break;
    }
    rows += fetched;
    cpu += ProcessCpuSeconds() - cpu0;
  }
  connection.Disconnect();
  state.counters["rows/s"] = benchmark::Counter(double(rows), benchmark::Counter::kIsRate);
  if (cpu > 0) state.counters["ns client CPU/row"] = cpu / double(rows) * 1e9;
}

// The command alone: the five columns defined into arrays of 1,000 rows.
void CommandFetch(benchmark::State& state) {
  std::vector<int32_t> level(kArray);
  std::vector<char> text(kArray * 41), code(kArray * 41);
  std::vector<double> amount(kArray);
  std::vector<uint8_t> created(kArray * 7);
  std::vector<kw::sb2> indicators(kArray * 5);
  std::vector<kw::ub2> lengths(kArray * 2);
  TimeCommandFetch(state, kSql, [&](TOCICommand& q) {
    TOraColumnDefine c[5];
    c[0].DataType = kw::dtInt32;
    c[0].Size = 4;
    c[1].DataType = kw::dtAnsiString;
    c[1].Length = 40;
    c[2].DataType = kw::dtDouble;
    c[2].Size = 8;
    c[3].DataType = kw::dtAnsiString;
    c[3].Length = 40;
    c[4].DataType = kw::dtDateTime;
    c[4].Size = 7;
    for (uint32_t i = 0; i < 5; ++i) c[i].Position = i + 1;
    q.DefineField(c[0], level.data(), &indicators[0], nullptr, 4, 2, 0);
    q.DefineField(c[1], text.data(), &indicators[kArray], &lengths[0], 41, 2, 2);
    q.DefineField(c[2], amount.data(), &indicators[2 * kArray], nullptr, 8, 2, 0);
    q.DefineField(c[3], code.data(), &indicators[3 * kArray], &lengths[kArray], 41, 2, 2);
    q.DefineField(c[4], created.data(), &indicators[4 * kArray], nullptr, 7, 2, 0);
  });
}

// NUMBER into doubles: level / 7 has 20 or more significant digits (the
// long conversion), level * 1.25 a few (the short one).
void CommandFetchDoubles(benchmark::State& state) {
  std::vector<double> seventh(kArray), amount(kArray);
  std::vector<kw::sb2> indicators(kArray * 2);
  TimeCommandFetch(state, "select level / 7, level * 1.25 from dual connect by level <= " + std::to_string(kRows),
                   [&](TOCICommand& q) {
                     TOraColumnDefine c[2];
                     for (uint32_t i = 0; i < 2; ++i) {
                       c[i].DataType = kw::dtDouble;
                       c[i].Size = 8;
                       c[i].Position = i + 1;
                     }
                     q.DefineField(c[0], seventh.data(), &indicators[0], nullptr, 8, 2, 0);
                     q.DefineField(c[1], amount.data(), &indicators[kArray], nullptr, 8, 2, 0);
                   });
}

// The record set as a Python cursor uses it: opened with fetch all, text
// longer than 31 in the string heap, fixed-length text trimmed.
void RecordSetFetchAll(benchmark::State& state) {
  kw::test::OraTestServer server;
  TOCIConnection connection;
  if (!Connect(state, connection, server)) return;
  int64_t rows = 0;
  double cpu = 0;
  double bytesPerRow = 0;
  for (auto _ : state) {
    const double cpu0 = ProcessCpuSeconds();
    TOCIRecordSet rs;
    rs.SetConnection(&connection);
    rs.SetSQL(kSql);
    rs.GetCommand()->SetProp(kw::prPrefetchRows, Variant(int32_t(kArray)));
    rs.SetTrimFixedChar(true);
    rs.SetProp(kw::prOption15, Variant(false));
    rs.SetProp(kw::prOption14, Variant(true));
    rs.SetProp(kw::prFetchAll, Variant(true));
    rs.Open();
    if (rows == 0)
      for (int32_t i = 0; i < rs.Fields->Count(); ++i)
        state.counters["field " + std::to_string(i + 1) + " type"] = rs.Fields->Items(i)->DataType();
    const int32_t fetched = rs.GetRecordCount();
    cpu += ProcessCpuSeconds() - cpu0;
    if (fetched != kRows) {
      state.SkipWithError(("fetched " + std::to_string(fetched) + " rows").c_str());
      break;
    }
    rows += fetched;
    int64_t blockBytes = 0;
    for (kw::PBlockHeader b = rs.BlockManager->FirstBlock; b; b = b->Next)
      blockBytes += int64_t(sizeof(kw::TBlockHeader)) +
                    int64_t(b->ItemCount) * (int64_t(sizeof(kw::TItemHeader)) + rs.RecordSize);
    const int64_t heapBytes = int64_t(rs.StringHeap->BlockCount()) * kw::TStringHeap::kBlockSize;
    bytesPerRow = double(blockBytes + heapBytes) / double(fetched);
    state.PauseTiming();
    rs.Close();
    state.ResumeTiming();
  }
  connection.Disconnect();
  state.counters["rows/s"] = benchmark::Counter(double(rows), benchmark::Counter::kIsRate);
  if (cpu > 0) state.counters["ns client CPU/row"] = cpu / double(rows) * 1e9;
  state.counters["bytes/row"] = bytesPerRow;
}

}  // namespace

// Each benchmark in Direct mode (oci:0) and through the client-library
// stand-in (oci:1), three timed runs.
void InBothModes(benchmark::internal::Benchmark* b) {
  b->ArgName("oci")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
}

BENCHMARK(CommandFetch)->Apply(InBothModes);
BENCHMARK(CommandFetchDoubles)->Apply(InBothModes);
BENCHMARK(RecordSetFetchAll)->Apply(InBothModes);
BENCHMARK_MAIN();
