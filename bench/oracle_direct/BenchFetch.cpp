// Direct statement fetches: rows per second from the test server with array
// fetches and with prefetch, and the client's own share (decoding rows of a
// reply held in memory).
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "StatementPeer.h"
#include "TestServerProcess.h"
#include "oracle/client/OraNumber.h"

namespace {

using kw::test::Msg;
using kw::test::Peer;
using kw::test::TestServerProcess;

// The other handles are built from the address of env, so env is declared first: it is constructed
// before them and, as members are destroyed in reverse order, outlives them.
struct Connected {
  kw::TNetEnvHandle env{0};
  kw::TNetErrorHandle error{&env};
  kw::TNetServerHandle server{&env};
  kw::TNetUserSessionHandle user{&env};
  kw::TNetServiceContext context{&env};
  // The statement is given the addresses of env and context, so it must be destroyed before this
  // object. It comes back prepared but not executed, which leaves room to bind or set attributes
  // first.
  std::unique_ptr<kw::TNetStatement> Statement(const std::string& sql) {
    auto st = std::make_unique<kw::TNetStatement>(&env);
    st->SetServiceContext(&context);
    st->SetSql(sql);
    st->Prepare(&error);
    return st;
  }
};

constexpr int kRows = 20000;

// rows per fetch call, prefetch rows
void FetchFromServer(benchmark::State& state) {
  TestServerProcess server({"--user", "scott/tiger/18453", "--service", "XEPDB1"});
  if (!server.Running()) {
    state.SkipWithError("test server not built");
    return;
  }
  Connected c;
  c.server.ServerText = "127.0.0.1:" + std::to_string(server.Port()) + "/XEPDB1";
  c.user.UserName = "scott";
  c.user.Password = "tiger";
  c.context.Server = &c.server;
  c.context.UserSession = &c.user;
  if (c.context.Logon(&c.error, 1, 0) != 0) {
    state.SkipWithError(c.error.LastMessage.c_str());
    return;
  }
  c.Statement("CREATE TABLE bench_t (id NUMBER, name VARCHAR2(20))")->Execute(&c.error, 1, 0, 0);
  {
    auto ins = c.Statement("INSERT INTO bench_t VALUES (:id, :name)");
    std::vector<int32_t> ids(kRows);
    // 20 bytes a row with no separator, so the name of row 3 starts at byte 60.
    std::vector<char> names(size_t(kRows) * 20, 'n');
    for (int i = 0; i < kRows; ++i) ids[size_t(i)] = i;
    // Binding passes addresses, and the single Execute below runs over kRows elements, so both
    // arrays must stay alive and unmoved until it returns.
    ins->BindByPos(nullptr, &c.error, 1, ids.data(), 4, 3, nullptr, nullptr, 0, nullptr);
    ins->BindByPos(nullptr, &c.error, 2, names.data(), 20, 1, nullptr, nullptr, 0, nullptr);
    if (ins->Execute(&c.error, kRows, 0, 0) != 0) {
      state.SkipWithError(c.error.LastMessage.c_str());
      return;
    }
  }
  const uint32_t perCall = uint32_t(state.range(0));
  uint32_t prefetch = uint32_t(state.range(1));
  std::vector<int32_t> id(perCall);
  // 21 bytes a row, one more than the 20 characters the column can hold.
  std::vector<char> name(size_t(perCall) * 21);
  int64_t rows = 0;
  for (auto _ : state) {
    auto q = c.Statement("SELECT id, name FROM bench_t");
    // Prefetch is set before Execute so that it is in force when the query starts. Execute runs
    // with a count of 0, which is why the output buffers can be defined after it.
    q->AttrSet(&prefetch, 4, 11, &c.error);
    q->Execute(&c.error, 0, 0, 0);
    q->DefineByPos(nullptr, &c.error, 1, id.data(), 4, 3, nullptr, nullptr);
    q->DefineByPos(nullptr, &c.error, 2, name.data(), 21, 5, nullptr, nullptr);
    // Fetches repeat until the first nonzero status. 20000 rows need at least 20 calls at 1000
    // rows a call, but 20000 calls at one row a call.
    int32_t status = 0;
    while (status == 0) status = q->Fetch(&c.error, perCall);
    rows += q->RowBuffer().ToClientRow(q->RowCount());
  }
  state.counters["rows/s"] = benchmark::Counter(double(rows), benchmark::Counter::kIsRate);
  c.context.Logoff(&c.error);
}

// Decoding only: a reply of 1000 rows of two columns from memory.
void DecodeRows(benchmark::State& state) {
  kw::TBytes number;
  kw::TOCINumber::FromInt(number, int64_t(123456));
  Msg reply;
  reply.RowHeader();
  for (int i = 0; i < 1000; ++i) reply.U1(7).Run(number).Text("a name of twenty....");
  reply.Status(1403, 7, 1000, 3, 0, "ORA-01403: no data found\n");
  // The reply is cut into payloads of at most 8000 bytes, each wrapped as its own packet: 20500
  // bytes would give 8000, 8000 and 4500. This is done once, outside the timed loop.
  const std::vector<uint8_t> packets = [&] {
    std::vector<uint8_t> all;
    for (size_t at = 0; at < reply.b.size(); at += 8000) {
      std::vector<uint8_t> part(reply.b.begin() + long(at), reply.b.begin() + long(std::min(reply.b.size(), at + 8000)));
      auto p = kw::test::DataPacket(part);
      all.insert(all.end(), p.begin(), p.end());
    }
    return all;
  }();
  std::vector<int32_t> id(1000);
  std::vector<char> name(1000 * 21);
  int64_t rows = 0;
  for (auto _ : state) {
    // Building the peer, executing and defining are kept off the clock. The row packets are
    // appended only after Execute has used the queued describe reply, so Fetch is what reads them.
    state.PauseTiming();
    Peer p;
    p.Queue(Msg().Describe({{2, 22, "ID"}, {1, 20, "NAME"}}).Status(0, 7, 0, 3));
    auto q = p.Stmt("select id, name from t");
    q->Execute(&p.error, 0, 0, 0);
    q->DefineByPos(nullptr, &p.error, 1, id.data(), 4, 3, nullptr, nullptr);
    q->DefineByPos(nullptr, &p.error, 2, name.data(), 21, 5, nullptr, nullptr);
    p.vio->input.insert(p.vio->input.end(), packets.begin(), packets.end());
    state.ResumeTiming();
    q->Fetch(&p.error, 1000);
    rows += 1000;
  }
  state.counters["rows/s"] = benchmark::Counter(double(rows), benchmark::Counter::kIsRate);
}

}  // namespace

// Args are rows per fetch call, then prefetch rows. Real time is used because the server works in
// its own process, which the client's CPU time would not show.
BENCHMARK(FetchFromServer)->Args({1, 0})->Args({100, 0})->Args({1, 100})->Args({1000, 0})
    ->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(DecodeRows)->Unit(benchmark::kMicrosecond);
