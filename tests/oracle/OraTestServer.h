// The project's test server on a free loopback port for the Oracle data
// access tests, and the connections the suite runs in each mode.
#pragma once

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace kw::test {

class OraTestServer {
 public:
  explicit OraTestServer(const std::vector<std::string>& args = {}) {
#ifdef KW_TESTSERVER_BIN
    int out[2];
    if (pipe(out) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      setenv("ASAN_OPTIONS", "detect_leaks=0", 1);
      dup2(out[1], 1);
      close(out[0]);
      close(out[1]);
      std::vector<std::string> all{KW_TESTSERVER_BIN, "--port", "0", "--user", "scott/tiger/18453", "--service",
                                   "XEPDB1"};
      all.insert(all.end(), args.begin(), args.end());
      std::vector<char*> argv;
      for (auto& a : all) argv.push_back(a.data());
      argv.push_back(nullptr);
      execv(argv[0], argv.data());
      _exit(127);
    }
    close(out[1]);
    FILE* f = fdopen(out[0], "r");
    char line[32] = {};
    if (f && fgets(line, sizeof line, f)) port_ = std::atoi(line);
    if (f) fclose(f);
#else
    (void)args;
#endif
  }
  ~OraTestServer() { Stop(); }
  OraTestServer(const OraTestServer&) = delete;
  OraTestServer& operator=(const OraTestServer&) = delete;

  void Stop() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      int status = 0;
      waitpid(pid_, &status, 0);
      pid_ = -1;
    }
  }
  // Kills the server at once (connections drop in the middle of a call).
  void Kill() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      int status = 0;
      waitpid(pid_, &status, 0);
      pid_ = -1;
    }
  }
  int Port() const { return port_; }
  bool Running() const { return port_ > 0; }
  int Pid() const { return pid_; }
  std::string Address() const { return "127.0.0.1:" + std::to_string(port_) + "/XEPDB1"; }

 private:
  pid_t pid_ = -1;
  int port_ = 0;
};

}  // namespace kw::test
