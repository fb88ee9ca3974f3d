// Direct connect-and-logon against the test server on loopback: connects
// per second with no native encryption and with AES-256 + SHA-256.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "TestServerProcess.h"
#include "oracle/direct/OraNetServiceContext.h"

namespace {

using kw::test::TestServerProcess;

// Measures full logon and logoff cycles against a test server process started with the caller's
// arguments. Each pass builds its handles, links them, logs on and logs off; the two wrappers
// differ only in the encryption and checksum options they give the server.
void ConnectLogonLogoff(benchmark::State& state, const std::vector<std::string>& serverArgs) {
  TestServerProcess server(serverArgs);
  if (!server.Running()) {
    state.SkipWithError("test server not built");
    return;
  }
  const std::string text = "127.0.0.1:" + std::to_string(server.Port()) + "/XEPDB1";
  for (auto _ : state) {
    // The environment is declared first because the other handles take its address; it is
    // therefore also destroyed last.
    kw::TNetEnvHandle env(0);
    kw::TNetErrorHandle error(&env);
    kw::TNetServerHandle srv(&env);
    kw::TNetUserSessionHandle user(&env);
    kw::TNetServiceContext ctx(&env);
    srv.ServerText = text;
    user.UserName = "scott";
    user.Password = "tiger";
    ctx.Server = &srv;
    ctx.UserSession = &user;
    // A failed logon ends the benchmark with the error handle's text, and no rate is reported.
    if (ctx.Logon(&error, 1, 0) != 0) {
      state.SkipWithError(error.LastMessage.c_str());
      return;
    }
    ctx.Logoff(&error);
  }
  // The rate divides by wall time because of UseRealTime: 500 passes in 2 s give 250.
  state.counters["connects/s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_ConnectPlain(benchmark::State& state) {
  ConnectLogonLogoff(state, {"--user", "scott/tiger/18453", "--service", "XEPDB1"});
}

void BM_ConnectAes256Sha256(benchmark::State& state) {
  ConnectLogonLogoff(state, {"--user", "scott/tiger/18453", "--service", "XEPDB1", "--encryption", "REQUIRED",
                             "--encryption-types", "AES256", "--crypto-checksum", "REQUIRED",
                             "--crypto-checksum-types", "SHA256"});
}

}  // namespace

BENCHMARK(BM_ConnectPlain)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_ConnectAes256Sha256)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

BENCHMARK_MAIN();
