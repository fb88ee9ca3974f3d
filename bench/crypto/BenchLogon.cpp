// Connect + logon + logoff (verifier 18453: PBKDF2-HMAC-SHA-512, 4096
// iterations, on each side) against one test server on loopback: Direct
// mode beside python-oracledb thin, in alternating rounds of the same run.
// Prints per round and as medians: connects per second, client and server
// CPU per connect, and the ratios ours / python-oracledb.
//
//     bench_logon [--rounds N] [--seconds S]
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "oracle/direct/OraNetServiceContext.h"

namespace {

// A child process with its stdin and stdout on pipes.
class Child {
 public:
  // Sets up two pipes, forks, and joins the child's stdin and stdout to them. If a pipe cannot be
  // made, pid_ stays -1 and the streams stay null, and the other methods cope with that.
  explicit Child(std::vector<std::string> argv) {
    int in[2], out[2];
    if (pipe(in) != 0 || pipe(out) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      dup2(in[0], 0);
      dup2(out[1], 1);
      close(in[0]);
      close(in[1]);
      close(out[0]);
      close(out[1]);
      // execv takes a null-terminated array of pointers into argv's strings and does not search
      // PATH, so the first element must be a path to the program.
      std::vector<char*> args;
      for (auto& a : argv) args.push_back(a.data());
      args.push_back(nullptr);
      execv(args[0], args.data());
      // Reached only when execv fails. _exit leaves the parent's exit handlers and unflushed stdio
      // buffers, copied by fork, alone; the parent notices the failure as an empty ReadLine.
      _exit(127);
    }
    close(in[0]);
    // While the parent held this write end open, reading from a child that has died would block
    // and not report end of file.
    close(out[1]);
    to_ = fdopen(in[1], "w");
    from_ = fdopen(out[0], "r");
  }
  ~Child() {
    if (to_) fclose(to_);
    if (from_) fclose(from_);
    // The check matters: kill with -1 would signal every process the user may signal. waitpid then
    // blocks until the child is gone, so no zombie stays behind.
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      int status = 0;
      waitpid(pid_, &status, 0);
    }
  }
  // Returns an empty string at end of file as well as for an empty line; callers treat both as
  // failure. A line longer than 255 characters arrives in pieces.
  std::string ReadLine() {
    char line[256] = {};
    if (from_ == nullptr || fgets(line, sizeof line, from_) == nullptr) return {};
    std::string s(line);
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
    return s;
  }
  void WriteLine(const std::string& s) {
    if (to_ == nullptr) return;
    std::fputs((s + "\n").c_str(), to_);
    // A pipe is fully buffered, so without the flush the child would not see the command while the
    // parent waits for its reply.
    std::fflush(to_);
  }
  pid_t Pid() const { return pid_; }

 private:
  pid_t pid_ = -1;
  FILE* to_ = nullptr;
  FILE* from_ = nullptr;
};

// User plus system CPU seconds of a process.
double ProcessCpu(pid_t pid) {
  std::ifstream f("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  // The second field is the program name in parentheses, which may itself hold spaces or
  // parentheses, so counting starts after the last one. The text from there begins with field 3.
  auto close = text.rfind(')');
  if (close == std::string::npos) return 0;
  std::istringstream rest(text.substr(close + 2));
  std::string field;
  double ticks = 0;
  // Fields 14 and 15 are user and system time in clock ticks; with 100 ticks per second, a sum of
  // 250 gives 2.5 s.
  for (int i = 3; i <= 15 && rest >> field; ++i)
    if (i == 14 || i == 15) ticks += std::stod(field);
  return ticks / double(sysconf(_SC_CLK_TCK));
}

double SelfCpu() {
  rusage u{};
  // Covers this process alone, so the CPU time of the server and of Python is not counted as ours.
  getrusage(RUSAGE_SELF, &u);
  return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + 1e-6 * double(u.ru_utime.tv_usec + u.ru_stime.tv_usec);
}

double Now() { return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count(); }

struct Round {
  double rate = 0, clientMs = 0, serverMs = 0;
};

bool ConnectOnce(const std::string& text) {
  // The environment comes first because the other handles keep its address; locals are destroyed
  // in reverse order, so it also goes last.
  kw::TNetEnvHandle env(0);
  kw::TNetErrorHandle error(&env);
  kw::TNetServerHandle srv(&env);
  kw::TNetUserSessionHandle user(&env);
  kw::TNetServiceContext ctx(&env);
  srv.ServerText = text;
  // User, password and verifier type have to agree with the --user argument main passes to the
  // test server.
  user.UserName = "scott";
  user.Password = "tiger";
  ctx.Server = &srv;
  ctx.UserSession = &user;
  if (ctx.Logon(&error, 1, 0) != 0) {
    std::fprintf(stderr, "logon failed: %s\n", error.LastMessage.c_str());
    return false;
  }
  ctx.Logoff(&error);
  return true;
}

// Connects until the time is up, then divides by the wall time really spent, since the last
// connect may run past the limit. For example, 400 connects in 2.0 s with 0.6 s of client CPU give
// 200 per second and 1.5 ms each. The first failed logon ends the round.
bool RunOurs(const std::string& text, double seconds, pid_t server, Round& r) {
  const double s0 = ProcessCpu(server), c0 = SelfCpu(), w0 = Now();
  int count = 0;
  while (Now() - w0 < seconds) {
    if (!ConnectOnce(text)) return false;
    ++count;
  }
  const double wall = Now() - w0, client = SelfCpu() - c0, srv = ProcessCpu(server) - s0;
  r = {count / wall, 1e3 * client / count, 1e3 * srv / count};
  return true;
}

bool RunPython(Child& py, double seconds, pid_t server, Round& r) {
  const double s0 = ProcessCpu(server);
  py.WriteLine("run " + std::to_string(seconds));
  // Blocks until the script has finished its round and answers with connects, wall seconds and its
  // own CPU seconds. The server's CPU time is read again only after that.
  std::istringstream reply(py.ReadLine());
  int count = 0;
  double wall = 0, client = 0;
  if (!(reply >> count >> wall >> client) || count == 0) return false;
  const double srv = ProcessCpu(server) - s0;
  r = {count / wall, 1e3 * client / count, 1e3 * srv / count};
  return true;
}

// Sorts its own copy, so the caller's order is kept. For an even count it takes the upper of the
// middle two: 1, 2, 3, 4 gives 3.
double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  int rounds = 7;
  double seconds = 2;
  // Options come in pairs of name and value; an unknown pair is skipped and a lone last word is
  // ignored. Text that is not a number counts as 0 and is raised to the minimum.
  for (int i = 1; i + 1 < argc; i += 2) {
    if (std::strcmp(argv[i], "--rounds") == 0) rounds = std::max(1, std::atoi(argv[i + 1]));
    if (std::strcmp(argv[i], "--seconds") == 0) seconds = std::max(0.1, std::atof(argv[i + 1]));
  }
  Child server({KW_TESTSERVER_BIN, "--port", "0", "--user", "scott/tiger/18453", "--service", "XEPDB1"});
  // The server's first line is its port. If it could not start, the line is empty, atoi gives 0
  // and the run ends.
  const int port = std::atoi(server.ReadLine().c_str());
  if (port <= 0) {
    std::fprintf(stderr, "the test server did not start\n");
    return 1;
  }
  const std::string text = "127.0.0.1:" + std::to_string(port) + "/XEPDB1";
  Child python({KW_PYTHON, KW_BENCH_DIR "/bench_logon_python.py", text, "scott", "tiger"});
  const std::string hello = python.ReadLine();
  // Any other greeting, or none at all, turns the Python half off without failing the run.
  const bool withPython = hello.rfind("ready", 0) == 0;
  if (!withPython) std::printf("python-oracledb is not available (%s): Direct mode only\n", hello.c_str());
  if (!ConnectOnce(text)) return 1;  // warm up

  std::printf("connect + logon + logoff, verifier 18453, %d rounds of %.1f s each, one test server\n", rounds,
              seconds);
  std::printf("%-6s %-16s %12s %16s %16s\n", "round", "client", "connects/s", "client CPU ms", "server CPU ms");
  std::vector<double> ourRate, ourCpu, pyRate, pyCpu, ratio;
  for (int i = 1; i <= rounds; ++i) {
    Round ours, py;
    if (!RunOurs(text, seconds, server.Pid(), ours)) return 1;
    std::printf("%-6d %-16s %12.1f %16.3f %16.3f\n", i, "Direct mode", ours.rate, ours.clientMs, ours.serverMs);
    ourRate.push_back(ours.rate);
    ourCpu.push_back(ours.clientMs);
    if (!withPython) continue;
    if (!RunPython(python, seconds, server.Pid(), py)) {
      std::fprintf(stderr, "python-oracledb failed\n");
      return 1;
    }
    std::printf("%-6d %-16s %12.1f %16.3f %16.3f\n", i, "python-oracledb", py.rate, py.clientMs, py.serverMs);
    pyRate.push_back(py.rate);
    pyCpu.push_back(py.clientMs);
    // Taken within one round, where both clients ran right after each other, so slow drift of the
    // machine's load largely cancels out. The CPU ratio at the end is instead a ratio of two
    // medians.
    ratio.push_back(ours.rate / py.rate);
  }
  std::printf("\nmedian Direct mode: %.1f connects/s, %.3f ms client CPU each\n", Median(ourRate), Median(ourCpu));
  if (withPython) {
    std::printf("median python-oracledb %s: %.1f connects/s, %.3f ms client CPU each\n", hello.substr(6).c_str(),
                Median(pyRate), Median(pyCpu));
    std::printf("ours / python-oracledb: rate %.2fx (median of the rounds' ratios), client CPU %.2fx\n",
                Median(ratio), Median(ourCpu) / Median(pyCpu));
  }
  // The destructors follow in reverse order, so the Python client is stopped before the server it
  // talks to.
  python.WriteLine("quit");
  return 0;
}
