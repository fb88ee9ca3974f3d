// The Oracle command's fetch: 1,000,000 generated rows of five mixed columns
// (the query python-oracledb thin is measured with in
// bench/testserver/bench_python_fetch.py) defined into arrays of 1000 rows
// and fetched with a prefetch of 1000, in Direct mode and in OCI mode
// through the forwarding stand-in. Besides the wall-clock rate it gives the
// client's rate per CPU second of this process and the server's per CPU
// second of the test server, as the Python script does.
#include <benchmark/benchmark.h>

#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "OraTestServer.h"
#include "oracle/OraCommand.h"
#include "oracle/OraConnection.h"
#include "oracle/OraPropCodes.h"
#include "oracle/client/OraCall.h"
#include "oracle/client/OraOCINames.h"
#include "oracle/direct/OraNetEntries.h"

namespace {

using kw::TOCICommand;
using kw::TOCIConnection;
using kw::TOraColumnDefine;
using kw::Variant;

constexpr int kRows = 1000000;
constexpr uint32_t kArray = 1000;

// Built from kRows, so the query and the row check after the fetch cannot drift apart. The five
// expressions match define positions 1 to 5.
const std::string kSql = "select level, 'row ' || level, level * 1.25, to_char(level), sysdate "
                         "from dual connect by level <= " + std::to_string(kRows);

// CPU time of all threads of this process; the test server is a process of its own and is not
// included.
double ProcessCpuSeconds() {
  timespec ts{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

// User plus system time of another process, from /proc.
double OtherProcessCpuSeconds(int pid) {
  std::string path = "/proc/" + std::to_string(pid) + "/stat";
  FILE* f = std::fopen(path.c_str(), "r");
  if (!f) return 0;
  char buffer[1024] = {};
  const size_t n = std::fread(buffer, 1, sizeof buffer - 1, f);
  std::fclose(f);
  std::string text(buffer, n);
  // The program name in parentheses may contain spaces, so splitting starts behind the last
  // closing parenthesis.
  const size_t close = text.rfind(')');
  if (close == std::string::npos) return 0;
  std::vector<std::string> fields;
  size_t at = close + 2;
  while (at < text.size()) {
    size_t end = text.find(' ', at);
    if (end == std::string::npos) end = text.size();
    fields.push_back(text.substr(at, end - at));
    at = end + 1;
  }
  // The first entry is field 3 of the stat line, so user and system time, fields 14 and 15, are
  // entries 11 and 12. At least 13 entries are needed to read both.
  if (fields.size() < 13) return 0;
  return (std::stod(fields[11]) + std::stod(fields[12])) / double(sysconf(_SC_CLK_TCK));
}

// The arrays the five columns are defined into.
struct Rows {
  std::vector<int32_t> level = std::vector<int32_t>(kArray);
  // 41 bytes per row: 40 characters and room for a terminator. The defines below must pass the
  // same step.
  std::vector<char> text = std::vector<char>(kArray * 41);
  std::vector<double> amount = std::vector<double>(kArray);
  std::vector<char> code = std::vector<char>(kArray * 41);
  std::vector<uint8_t> created = std::vector<uint8_t>(kArray * 7);  // DATE bytes
  // Five runs of 1000 indicators, one column after another, so column 3 starts at 2000. The
  // lengths have two runs, for the two text columns.
  std::vector<kw::sb2> indicators = std::vector<kw::sb2>(kArray * 5);
  std::vector<kw::ub2> lengths = std::vector<kw::ub2>(kArray * 2);
};

// mode 0: Direct; 1: OCI 19 through the stand-in
void CommandFetch(benchmark::State& state) {
  const bool direct = state.range(0) == 0;
#ifndef KW_OCI_STANDIN19
  if (!direct) {
    state.SkipWithError("the client-library stand-in was not built");
    return;
  }
#endif
  kw::test::OraTestServer server;
  if (!server.Running()) {
    state.SkipWithError("test server not built");
    return;
  }
  // The framework may call this function several times; the static's initialiser registers the
  // entry points on the first call only, before a connection is made.
  static const bool registered = (kw::RegisterDirectEntryPoints(), true);
  (void)registered;
  TOCIConnection connection;
  if (direct) {
    connection.SetProp(kw::prDirect, Variant(true));
  } else {
#ifdef KW_OCI_STANDIN19
    kw::TOracleHomes& homes = kw::OracleHomes();
    // The list of homes outlives this call, so the home is added only if an earlier call has not
    // done so.
    if (!homes.FindHome("OCI19")) homes.AddHome("OCI19", KW_OCI_STANDIN19, "");
    connection.SetProp(kw::prHomeName, Variant("OCI19"));
#endif
  }
  connection.SetProp(kw::prUsername, Variant("scott"));
  connection.SetProp(kw::prPassword, Variant("tiger"));
  connection.SetProp(kw::prServer, Variant(server.Address()));
  connection.Connect("");

  // Allocated once and filled again by each fetch. The vectors must not be resized while a command
  // is defined on them, since it holds their addresses.
  Rows r;
  int64_t rows = 0;
  double clientCpu = 0, serverCpu = 0;
  for (auto _ : state) {
    // Read after the connect, so logon costs stay out of the CPU figures; preparing and defining
    // the command are in them.
    const double client0 = ProcessCpuSeconds();
    const double server0 = OtherProcessCpuSeconds(server.Pid());
    TOCICommand q;
    q.SetConnection(&connection);
    q.SetSQL(kSql);
    q.SetProp(kw::prPrefetchRows, Variant(int32_t(kArray)));
    q.Prepare();
    TOraColumnDefine level, text, amount, code, created;
    level.DataType = kw::dtInt32;
    level.Size = sizeof(int32_t);
    level.Position = 1;
    text.DataType = kw::dtAnsiString;
    text.Length = 40;
    text.Position = 2;
    amount.DataType = kw::dtDouble;
    amount.Size = sizeof(double);
    amount.Position = 3;
    code.DataType = kw::dtAnsiString;
    code.Length = 40;
    code.Position = 4;
    created.DataType = kw::dtDateTime;
    created.Size = 7;
    created.Position = 5;
    // The last three arguments are the steps from one row to the next in the data, indicator and
    // length arrays. Columns of fixed size have no length array and pass null with a step of 0.
    q.DefineField(level, r.level.data(), &r.indicators[0], nullptr, sizeof(int32_t), sizeof(kw::sb2), 0);
    q.DefineField(text, r.text.data(), &r.indicators[kArray], &r.lengths[0], 41, sizeof(kw::sb2), sizeof(kw::ub2));
    q.DefineField(amount, r.amount.data(), &r.indicators[2 * kArray], nullptr, sizeof(double), sizeof(kw::sb2), 0);
    q.DefineField(code, r.code.data(), &r.indicators[3 * kArray], &r.lengths[kArray], 41, sizeof(kw::sb2),
                  sizeof(kw::ub2));
    q.DefineField(created, r.created.data(), &r.indicators[4 * kArray], nullptr, 7, sizeof(kw::sb2), 0);
    int64_t fetched = 0;
    uint32_t got = 0;
    // The state is tested first, so no further fetch is made once the cursor reports its end; a
    // fetch of 0 rows also ends the loop. The last batch may be short, so got, not kArray, is
    // added and used to find the last row.
    while (q.GetCursorState() != kw::csFetched && (got = q.Fetch(kArray, kw::OCI_FETCH_NEXT, 0)) > 0) {
      fetched += got;
      benchmark::DoNotOptimize(r.level[got - 1]);
    }
    q.FinishFetch();
    // A short or long result ends the benchmark with an error before its rows and CPU time enter
    // the totals.
    if (fetched != kRows) {
      state.SkipWithError(("fetched " + std::to_string(fetched) + " rows").c_str());
      break;
    }
    rows += fetched;
    clientCpu += ProcessCpuSeconds() - client0;
    serverCpu += OtherProcessCpuSeconds(server.Pid()) - server0;
  }
  connection.Disconnect();
  state.counters["rows/s"] = benchmark::Counter(double(rows), benchmark::Counter::kIsRate);
  // The test avoids dividing by zero. For instance, 3,000,000 rows in 1.5 CPU seconds give 2.0.
  if (clientCpu > 0) state.counters["M rows/client-CPU-s"] = double(rows) / clientCpu / 1e6;
  if (serverCpu > 0) state.counters["M rows/server-CPU-s"] = double(rows) / serverCpu / 1e6;
  // The ratio of the two rates above, in which the rows cancel out: 1.5 s of client and 3 s of
  // server CPU give 0.5, meaning the server handles half as many rows per CPU second as the
  // client.
  if (clientCpu > 0 && serverCpu > 0) state.counters["server/client"] = clientCpu / serverCpu;
}

}  // namespace

// Real time is used because much of the work happens in the server process, which this process's
// CPU time would not show. The argument oci is 0 for Direct mode and 1 for OCI mode.
BENCHMARK(CommandFetch)->ArgName("oci")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK_MAIN();
