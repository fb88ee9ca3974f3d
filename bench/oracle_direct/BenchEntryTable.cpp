// The Direct client through the entry-point table, as the data-access
// layer calls it, beside python-oracledb thin on the same test server in
// the same run: fetches of 1,000,000 rows of five mixed columns (a RAW
// among them) at 100 and 1,000 rows per call, and connect + logon +
// logoff. For each: rows (or connects) per second and the client's CPU,
// medians of alternating runs; and the Direct client's CPU per received
// byte beside a plain socket read of as many bytes.
//
//   bench_direct_entry_table [--rows N] [--runs K] [--connects N] [--per-call N]
//                            [--no-python]
// (--per-call runs that one fetch size only, --connects 0 skips the connect
// runs and --no-python the comparison: handy under a profiler.)
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "EntryTable.h"
#include "TestServerProcess.h"
#include "oracle/direct/OraNetEntries.h"
#include "oracle/direct/OraNetServiceContext.h"
#include "oracle/direct/OraNetSession.h"

using namespace kw;
using namespace kw::test;

namespace {

// Fills a table on a test server through one Direct session, then compares ways of reading it. For
// each fetch size, every run takes a Direct fetch, a plain socket read of the same number of bytes
// and, while available, a fetch by the Python script, so that drift in machine load touches them
// alike. Connect cycles are timed afterwards in the same alternating way. Session wraps the
// entry-point calls and their handles, Sample carries one measurement, and main reduces the runs
// to medians.
double CpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

// A steady clock is not moved by clock adjustments; only differences between two readings have a
// meaning.
double WallSeconds() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// CPU the kernel spent for the process (system time).
double SystemSeconds() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return double(u.ru_stime.tv_sec) + double(u.ru_stime.tv_usec) * 1e-6;
}

// The count is rows or connects, and the times are in seconds. Only FetchDirect fills in the
// system time; elsewhere it stays 0.
struct Sample {
  double count = 0, wall = 0, cpu = 0, system = 0;
};

// Takes a copy so that sorting leaves the caller's order alone. An even number of values gives the
// upper middle one: 1, 2, 3, 4 gives 3. No values give 0.
double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

const char* kUser = "scott";
const char* kPassword = "tiger";
const char* kService = "XEPDB1";

// One Direct session through the table.
struct Session {
  // Held by reference, so the table must outlive the session.
  EntryTable& t;
  void *env = nullptr, *err = nullptr, *ctx = nullptr, *srv = nullptr, *ses = nullptr;
  explicit Session(EntryTable& table) : t(table) {}
  bool Open(int port) {
    // The environment has to exist first, because Alloc passes it as the parent of the other
    // handles.
    t.Call<oci8::OCIEnvCreate>(&env, ub4(0), nullptr, nullptr, nullptr, nullptr, size_t(0),
                               static_cast<void**>(nullptr));
    Alloc(&err, OCI_HTYPE_ERROR);
    Alloc(&ctx, OCI_HTYPE_SVCCTX);
    Alloc(&srv, OCI_HTYPE_SERVER);
    Alloc(&ses, OCI_HTYPE_SESSION);
    const std::string server = "127.0.0.1:" + std::to_string(port) + "/" + kService;
    t.Call<oci8::OCIServerAttach>(srv, err, reinterpret_cast<const OraText*>(server.data()),
                                  sb4(server.size()), ub4(0));
    // The context must know its server, and the session handle its user name and password, before
    // OCISessionBegin uses them.
    t.Call<oci8::OCIAttrSet>(ctx, OCI_HTYPE_SVCCTX, srv, ub4(0), OCI_ATTR_SERVER, err);
    t.Call<oci8::OCIAttrSet>(ses, OCI_HTYPE_SESSION, static_cast<void*>(const_cast<char*>(kUser)),
                             ub4(std::strlen(kUser)), OCI_ATTR_USERNAME, err);
    t.Call<oci8::OCIAttrSet>(ses, OCI_HTYPE_SESSION, static_cast<void*>(const_cast<char*>(kPassword)),
                             ub4(std::strlen(kPassword)), OCI_ATTR_PASSWORD, err);
    if (t.Call<oci8::OCISessionBegin>(ctx, err, ses, OCI_CRED_RDBMS, OCI_DEFAULT) != 0) {
      std::fprintf(stderr, "logon: %s\n", Error().c_str());
      return false;
    }
    // Statements run on the context, so the session is attached to it once the logon has
    // succeeded.
    t.Call<oci8::OCIAttrSet>(ctx, OCI_HTYPE_SVCCTX, ses, ub4(0), OCI_ATTR_SESSION, err);
    return true;
  }
  void Close() {
    t.Call<oci8::OCISessionEnd>(ctx, err, ses, ub4(0));
    // Handles are freed in the reverse order of their allocation, with the environment last
    // because it is the parent of the rest.
    for (void* h : {ses, srv, ctx, err, env}) t.Call<oci8::OCIHandleFree>(h, ub4(0));
  }
  void Alloc(void** h, ub4 type) {
    t.Call<oci8::OCIHandleAlloc>(static_cast<const void*>(env), h, type, size_t(0),
                                 static_cast<void**>(nullptr));
  }
  std::string Error() {
    sb4 code = 0;
    OraText text[512] = {};
    t.Call<oci8::OCIErrorGet>(err, ub4(1), static_cast<OraText*>(nullptr), &code, text,
                              ub4(sizeof text), OCI_HTYPE_ERROR);
    return reinterpret_cast<char*>(text);
  }
  // The returned handle belongs to the caller, who releases it with OCIHandleFree.
  void* Statement(const std::string& sql) {
    void* st = nullptr;
    Alloc(&st, OCI_HTYPE_STMT);
    t.Call<oci8::OCIStmtPrepare>(st, err, reinterpret_cast<const OraText*>(sql.data()),
                                 ub4(sql.size()), OCI_NTV_SYNTAX, OCI_DEFAULT);
    return st;
  }
  // The iteration count is 1 for a plain statement, the number of rows for an array insert, and 0
  // for a query whose rows are fetched later.
  sword Execute(void* st, ub4 iterations) {
    return t.Call<oci8::OCIStmtExecute>(ctx, st, err, iterations, ub4(0),
                                        static_cast<const void*>(nullptr), static_cast<void*>(nullptr), OCI_DEFAULT);
  }
  // Binds an array without indicators or lengths. The size is both the room for one value and the
  // step to the next row's value, so it must match the buffer's layout.
  void Bind(void* st, ub4 pos, void* value, sb4 size, ub2 type) {
    void* b = nullptr;
    t.Call<oci8::OCIBindByPos>(st, &b, err, pos, value, size, type, static_cast<void*>(nullptr),
                               static_cast<ub2*>(nullptr), static_cast<ub2*>(nullptr), ub4(0), static_cast<ub4*>(nullptr),
                               OCI_DEFAULT);
  }
  void Define(void* st, ub4 pos, void* value, sb4 size, ub2 type, int16_t* ind, ub2* len) {
    void* d = nullptr;
    t.Call<oci8::OCIDefineByPos>(st, &d, err, pos, value, size, type, static_cast<void*>(ind), len,
                                 static_cast<ub2*>(nullptr), OCI_DEFAULT);
  }
  // The cast holds only because the context was created by the Direct entry points; a context of
  // another client library has a different type behind the pointer.
  uint64_t BytesReceived() { return static_cast<TNetServiceContext*>(ctx)->GetSession().BytesReceived(); }
};

// The table of the fetch: id, name, amount, a RAW code and a date.
bool Fill(Session& s, int rows) {
  s.Execute(s.Statement("CREATE TABLE bench5 (id NUMBER, name VARCHAR2(30), amount NUMBER, code RAW(16), "
                        "created DATE)"),
            1);
  constexpr int kBatch = 10000;
  std::vector<int64_t> id(kBatch);
  std::vector<char> name(size_t(kBatch) * 30);
  std::vector<double> amount(kBatch);
  std::vector<uint8_t> code(size_t(kBatch) * 16);
  std::vector<uint8_t> created(size_t(kBatch) * 7);
  void* ins = s.Statement("INSERT INTO bench5 VALUES (:1, :2, :3, :4, :5)");
  for (int base = 0; base < rows; base += kBatch) {
    // The last batch may be shorter: 25,000 rows go in as 10,000, 10,000 and 5,000.
    const int n = std::min(kBatch, rows - base);
    for (int i = 0; i < n; ++i) {
      const int v = base + i + 1;
      id[size_t(i)] = v;
      // The slot is 30 bytes wide and bound as SQLT_STR, so the terminating zero marks the end of
      // the text. Row 1,000,000 needs 12 bytes with it.
      std::snprintf(&name[size_t(i) * 30], 30, "row %d", v);
      amount[size_t(i)] = v * 1.25;
      // The bytes count up from the row number and wrap at 256: row 250 holds 250 to 255, then 0
      // to 9.
      for (int k = 0; k < 16; ++k) code[size_t(i) * 16 + size_t(k)] = uint8_t(v + k);
      // The day stays within 1 to 28, so it is valid in every month: row 27 gets month 4 and day
      // 28.
      const uint8_t date[7] = {120, 124, uint8_t(1 + v % 12), uint8_t(1 + v % 28), 11, 31, 1};
      std::memcpy(&created[size_t(i) * 7], date, 7);
    }
    s.Bind(ins, 1, id.data(), 8, SQLT_INT);
    s.Bind(ins, 2, name.data(), 30, SQLT_STR);
    s.Bind(ins, 3, amount.data(), 8, SQLT_FLT);
    s.Bind(ins, 4, code.data(), 16, SQLT_BIN);
    s.Bind(ins, 5, created.data(), 7, SQLT_DAT);
    // One call inserts n rows, reading the first n slots of each bound array.
    if (s.Execute(ins, ub4(n)) != 0) {
      std::fprintf(stderr, "insert: %s\n", s.Error().c_str());
      return false;
    }
  }
  // Without the commit the Python client, which reads over a connection of its own, would not see
  // the rows.
  s.t.Call<oci8::OCITransCommit>(s.ctx, s.err, ub4(0));
  s.t.Call<oci8::OCIHandleFree>(ins, ub4(0));
  return true;
}

const char* kQuery = "SELECT id, name, amount, code, created FROM bench5";

// One fetch of the whole table through the table's entry points, into
// preallocated arrays of perCall rows.
Sample FetchDirect(Session& s, ub4 perCall, uint64_t& bytes) {
  std::vector<int64_t> id(perCall);
  std::vector<char> name(size_t(perCall) * 31);
  std::vector<double> amount(perCall);
  std::vector<uint8_t> code(size_t(perCall) * 16);
  std::vector<uint8_t> created(size_t(perCall) * 7);
  // Indicators and lengths lie column after column, perCall entries each: with 100 rows per call,
  // the third column uses entries 200 to 299.
  std::vector<int16_t> ind(size_t(perCall) * 5);
  std::vector<ub2> len(size_t(perCall) * 5);
  // The starting figures are read after the arrays are allocated, so their cost is left out, while
  // preparing, executing and defining are included.
  const uint64_t bytes0 = s.BytesReceived();
  const double cpu0 = CpuSeconds(), wall0 = WallSeconds(), system0 = SystemSeconds();
  void* st = s.Statement(kQuery);
  ub4 prefetch = perCall;
  s.t.Call<oci8::OCIAttrSet>(st, OCI_HTYPE_STMT, static_cast<void*>(&prefetch), ub4(4),
                             OCI_ATTR_PREFETCH_ROWS, s.err);
  // Zero iterations execute the query without storing rows, since the output arrays are defined
  // only afterwards.
  s.Execute(st, 0);
  s.Define(st, 1, id.data(), 8, SQLT_INT, &ind[0], &len[0]);
  s.Define(st, 2, name.data(), 31, SQLT_CHR, &ind[perCall], &len[perCall]);
  s.Define(st, 3, amount.data(), 8, SQLT_FLT, &ind[2 * perCall], &len[2 * perCall]);
  s.Define(st, 4, code.data(), 16, SQLT_BIN, &ind[3 * perCall], &len[3 * perCall]);
  s.Define(st, 5, created.data(), 7, SQLT_DAT, &ind[4 * perCall], &len[4 * perCall]);
  double rows = 0;
  for (;;) {
    const sword status = s.t.Call<oci8::OCIStmtFetch>(st, s.err, perCall, OCI_FETCH_NEXT, OCI_DEFAULT);
    ub4 total = 0;
    // The row count is cumulative over the statement, so it is assigned and not added: three calls
    // of 1,000 rows read 1000, 2000 and 3000. It is read before the status is tested because the
    // call that reports the end may still have delivered a partial batch.
    s.t.Call<oci8::OCIAttrGet>(static_cast<const void*>(st), OCI_HTYPE_STMT, static_cast<void*>(&total),
                               static_cast<ub4*>(nullptr), OCI_ATTR_ROW_COUNT, s.err);
    rows = total;
    if (status != 0) {
      // OCI_NO_DATA is the normal end. Other failures are printed and also stop the loop, leaving
      // a smaller count for main to report.
      if (status != OCI_NO_DATA) std::fprintf(stderr, "fetch: %s\n", s.Error().c_str());
      break;
    }
  }
  s.t.Call<oci8::OCIHandleFree>(st, ub4(0));
  Sample r{rows, WallSeconds() - wall0, CpuSeconds() - cpu0, SystemSeconds() - system0};
  bytes = s.BytesReceived() - bytes0;
  return r;
}

Sample ConnectDirect(EntryTable& t, int port, int count) {
  const double cpu0 = CpuSeconds(), wall0 = WallSeconds();
  for (int i = 0; i < count; ++i) {
    // The session is built anew for each cycle, so creating and freeing its environment and
    // handles is part of the measured cost.
    Session s(t);
    if (!s.Open(port)) break;
    s.Close();
  }
  return {double(count), WallSeconds() - wall0, CpuSeconds() - cpu0};
}

// python-oracledb thin doing the same: its one output line.
bool Python(const std::vector<std::string>& args, Sample& r) {
  std::string cmd = "python3 '" KW_BENCH_DIR "/python_thin.py'";
  // Single quotes keep the query, with its spaces and commas, one shell argument; an argument must
  // therefore contain no single quote itself.
  for (const std::string& a : args) cmd += " '" + a + "'";
  FILE* p = popen(cmd.c_str(), "r");
  if (p == nullptr) return false;
  char line[256] = {};
  const bool got = std::fgets(line, sizeof line, p) != nullptr;
  // Waits for the script to exit, so that it does not run on into the next measurement.
  pclose(p);
  if (!got || std::strncmp(line, "skipped", 7) == 0) return false;
  // The line must hold count, wall seconds and CPU seconds in that order; fewer than three numbers
  // count as no result.
  return std::sscanf(line, "%lf %lf %lf", &r.count, &r.wall, &r.cpu) == 3;
}

// CPU per byte of reading as many bytes from a loopback TCP socket, in
// packets of the session data unit, with no decoding.
double SocketCpuPerByte(uint64_t bytes) {
  const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof a;
  // Port 0 from the zeroed address lets the kernel pick a free port, and getsockname writes it
  // back into the address that the reader connects to.
  if (::bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(listener, 1) != 0 ||
      ::getsockname(listener, reinterpret_cast<sockaddr*>(&a), &length) != 0) {
    ::close(listener);
    return 0;
  }
  // The sender needs its own thread because the data exceeds what socket buffers hold, and a
  // single thread would block in send before it could read.
  std::thread writer([&] {
    const int fd = ::accept(listener, nullptr, nullptr);
    std::vector<uint8_t> packet(8192, 0x5A);
    for (uint64_t sent = 0; fd >= 0 && sent < bytes;) {
      // The last packet is cut to what remains: 20,000 bytes go out as 8192, 8192 and 3616.
      const ssize_t n = ::send(fd, packet.data(), size_t(std::min<uint64_t>(packet.size(), bytes - sent)), 0);
      if (n <= 0) break;
      sent += uint64_t(n);
    }
    // Closing the socket makes the reader's recv return 0, which ends its loop.
    if (fd >= 0) ::close(fd);
  });
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  uint64_t got = 0;
  timespec t0{}, t1{};
  // The thread clock leaves out the sender's CPU, which the process clock would add to the
  // reader's.
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t0);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) {
    std::vector<uint8_t> buffer(8192);
    for (;;) {
      const ssize_t n = ::recv(fd, buffer.data(), buffer.size(), 0);
      if (n <= 0) break;
      got += uint64_t(n);
    }
  }
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t1);
  ::close(fd);
  // The writer uses local variables by reference, so it has to finish before they go out of scope
  // and before the listener is closed.
  writer.join();
  ::close(listener);
  const double cpu = double(t1.tv_sec - t0.tv_sec) + double(t1.tv_nsec - t0.tv_nsec) * 1e-9;
  return got > 0 ? cpu / double(got) : 0;
}

}  // namespace

int main(int argc, char** argv) {
  int rows = 1000000, runs = 5, connects = 200;
  std::vector<ub4> perCalls = {100u, 1000u};
  bool python = true;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    // This option takes no value, so it skips the extra step that passes over a value below.
    if (a == "--no-python") {
      python = false;
      continue;
    }
    // An option at the very end without a value stops the parsing and leaves its default in place.
    if (i + 1 >= argc) break;
    if (a == "--rows") rows = std::atoi(argv[i + 1]);
    if (a == "--runs") runs = std::atoi(argv[i + 1]);
    if (a == "--connects") connects = std::atoi(argv[i + 1]);
    if (a == "--per-call") perCalls = {ub4(std::atoi(argv[i + 1]))};
    ++i;
  }
  RegisterDirectEntryPoints();
  TestServerProcess server({"--user", std::string(kUser) + "/" + kPassword + "/18453", "--service", kService});
  if (!server.Running()) {
    std::printf("test server not built\n");
    return 1;
  }
  EntryTable t;
  Session s(t);
  if (!s.Open(server.Port()) || !Fill(s, rows)) return 1;
  const std::string port = std::to_string(server.Port());
  std::printf("Direct client through the entry-point table beside python-oracledb thin, same test server;\n"
              "%d rows x 5 columns (NUMBER, VARCHAR2, NUMBER, RAW(16), DATE), medians of %d alternating runs\n\n",
              rows, runs);
  for (ub4 perCall : perCalls) {
    std::vector<double> dRate, dCpu, pRate, pCpu, perByte, directNs, socketNs, kernelShare;
    for (int run = 0; run < runs; ++run) {
      uint64_t bytes = 0;
      const Sample d = FetchDirect(s, perCall, bytes);
      if (d.count != rows) std::fprintf(stderr, "Direct fetched %.0f rows\n", d.count);
      dRate.push_back(d.count / d.wall);
      // Microseconds per row equal seconds per million rows, the unit printed: 2.5 s for 1,000,000
      // rows gives 2.5.
      dCpu.push_back(d.cpu / d.count * 1e6);
      const double socket = SocketCpuPerByte(bytes);
      // Client CPU per byte as a multiple of the plain read's: 5 ns against 0.5 ns gives 10.
      perByte.push_back(d.cpu / double(bytes) / socket);
      directNs.push_back(d.cpu / double(bytes) * 1e9);
      kernelShare.push_back(d.cpu > 0 ? 100 * d.system / d.cpu : 0);
      socketNs.push_back(socket * 1e9);
      Sample p;
      // The flag is tested first, so after one failure no further script is started, and the
      // comparison is left out for the remaining runs, fetch sizes and connects.
      if (python && Python({"fetch", port, kService, kUser, kPassword, std::to_string(perCall), kQuery}, p)) {
        pRate.push_back(p.count / p.wall);
        pCpu.push_back(p.cpu / p.count * 1e6);
      } else {
        python = false;
      }
    }
    std::printf("fetch, %u rows per call:\n", perCall);
    std::printf("  Direct          %10.0f rows/s   %7.3f client CPU s per million rows\n", Median(dRate), Median(dCpu));
    if (python) {
      std::printf("  python-oracledb %10.0f rows/s   %7.3f client CPU s per million rows\n", Median(pRate),
                  Median(pCpu));
      // These are ratios of the two medians, not medians of the ratios of single runs.
      std::printf("  Direct / python-oracledb: %.2fx the rows per second, %.2fx the CPU per row\n",
                  Median(dRate) / Median(pRate), Median(dCpu) / Median(pCpu));
    }
    std::printf("  Direct CPU per received byte: %.1fx a loopback socket read of the same bytes (%.2f ns beside %.2f ns;\n"
                "  system time's share of the Direct client's CPU: %.0f%%)\n\n",
                Median(perByte), Median(directNs), Median(socketNs), Median(kernelShare));
  }
  s.Close();
  if (connects <= 0) return 0;
  std::vector<double> dRate, dCpu, pRate, pCpu;
  for (int run = 0; run < runs; ++run) {
    const Sample d = ConnectDirect(t, server.Port(), connects);
    dRate.push_back(d.count / d.wall);
    // Seconds become milliseconds per connect: 0.4 s for 200 connects gives 2.
    dCpu.push_back(d.cpu / d.count * 1e3);
    Sample p;
    if (python && Python({"connect", port, kService, kUser, kPassword, std::to_string(connects)}, p)) {
      pRate.push_back(p.count / p.wall);
      pCpu.push_back(p.cpu / p.count * 1e3);
    }
  }
  std::printf("connect + logon + logoff (%d per run):\n", connects);
  std::printf("  Direct          %8.1f per s   %7.3f client CPU ms each\n", Median(dRate), Median(dCpu));
  // Tests for collected results and not the flag, because a failed connect run leaves the flag
  // unchanged.
  if (!pRate.empty()) {
    std::printf("  python-oracledb %8.1f per s   %7.3f client CPU ms each\n", Median(pRate), Median(pCpu));
    std::printf("  Direct / python-oracledb: %.2fx the rate, %.2fx the CPU\n", Median(dRate) / Median(pRate),
                Median(dCpu) / Median(pCpu));
  } else {
    std::printf("  python-oracledb not installed: no comparison\n");
  }
  return 0;
}
