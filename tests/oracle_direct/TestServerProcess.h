// Starts the project's test server on a free loopback port and stops it
// again (by its own process id), or kills it to drop its connections.
#pragma once

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace kw::test {

class TestServerProcess {
 public:
  explicit TestServerProcess(const std::vector<std::string>& args) {
#ifdef KW_TESTSERVER_BIN
    int out[2];
    if (pipe(out) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      // The server's own leak report at SIGTERM is not this test's business.
      setenv("ASAN_OPTIONS", "detect_leaks=0", 1);
      dup2(out[1], 1);
      close(out[0]);
      close(out[1]);
      // KW_TESTSERVER in the environment names another build of the server.
      std::vector<std::string> all{Program(), "--port", "0"};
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
  ~TestServerProcess() { Stop(); }
  TestServerProcess(const TestServerProcess&) = delete;
  TestServerProcess& operator=(const TestServerProcess&) = delete;

  void Stop() { End(SIGTERM); }
  // Kills the server at once (connections drop in the middle of a call).
  void Kill() { End(SIGKILL); }
  int Port() const { return port_; }
  bool Running() const { return port_ > 0; }
  // The program started: KW_TESTSERVER from the environment, else the one
  // built beside the tests (empty in a build without the server).
  static std::string Program() {
#ifdef KW_TESTSERVER_BIN
    const char* other = std::getenv("KW_TESTSERVER");
    return other != nullptr && *other != 0 ? other : KW_TESTSERVER_BIN;
#else
    return std::string();
#endif
  }
  int Pid() const { return pid_; }

 private:
  void End(int signal) {
    if (pid_ > 0) {
      kill(pid_, signal);
      int status = 0;
      waitpid(pid_, &status, 0);
      pid_ = -1;
    }
  }

  pid_t pid_ = -1;
  int port_ = 0;
};

}  // namespace kw::test

// Ends a test whose server is not running. In a build with the server that
// is a failure (a server that cannot start must never let a suite pass);
// only a build without it skips.
#ifdef KW_TESTSERVER_BIN
#define KW_NEED_TEST_SERVER(running)                                                   \
  do {                                                                                \
    if (!(running))                                                                   \
      GTEST_FAIL() << "the test server did not start: " << ::kw::test::TestServerProcess::Program(); \
  } while (0)
#else
#define KW_NEED_TEST_SERVER(running)                                \
  do {                                                              \
    if (!(running)) GTEST_SKIP() << "test server not built";        \
  } while (0)
#endif
