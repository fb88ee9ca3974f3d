// SOCKS proxies for one test, on free loopback ports: dante (SOCKS4 and
// SOCKS5, no authentication) and microsocks (SOCKS5 with a user name and
// password). Each runs in its own process group, stopped by its own id.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "ChildProcess.h"

namespace kw::test {

constexpr const char* kSocksUser = "tester";
constexpr const char* kSocksPassword = "s3cret-pw";

class ProxyProcess {
 public:
  ProxyProcess() = default;
  ProxyProcess(const ProxyProcess&) = delete;
  ProxyProcess& operator=(const ProxyProcess&) = delete;
  ~ProxyProcess() { Stop(); }

  // Starts the program and waits until it accepts on the port.
  bool Start(std::vector<std::string> args, int port) {
    if (access(args[0].c_str(), X_OK) != 0) return false;
    pid_ = fork();
    if (pid_ == 0) {
      setpgid(0, 0);
      int null = open("/dev/null", O_RDWR);
      dup2(null, 0);
      dup2(null, 1);
      dup2(null, 2);
      for (int fd = 3; fd < 1024; ++fd) close(fd);
      std::vector<char*> argv;
      for (auto& a : args) argv.push_back(a.data());
      argv.push_back(nullptr);
      execv(argv[0], argv.data());
      _exit(127);
    }
    if (pid_ < 0) return false;
    setpgid(pid_, pid_);
    int status = 0;
    return WaitForPort(port) && waitpid(pid_, &status, WNOHANG) == 0;
  }

  // Dante forks helper processes: the whole group goes.
  void Stop() {
    if (pid_ <= 0) return;
    kill(-pid_, SIGTERM);
    int status = 0;
    for (int i = 0; i < 150 && waitpid(pid_, &status, WNOHANG) == 0; ++i) {
      if (i == 100) kill(-pid_, SIGKILL);
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    pid_ = -1;
  }

 private:
  pid_t pid_ = -1;
};

// Dante on a free port, passing loopback to loopback only.
inline int StartDante(ProxyProcess& p, const std::string& dir) {
  const int port = FreePort();
  const std::string conf = dir + "/sockd.conf";
  FILE* f = fopen(conf.c_str(), "w");
  if (!f) return 0;
  fprintf(f,
          "logoutput: stderr\ninternal: 127.0.0.1 port = %d\nexternal: 127.0.0.1\n"
          "clientmethod: none\nsocksmethod: none\nuser.privileged: root\nuser.unprivileged: nobody\n"
          "client pass { from: 127.0.0.0/8 to: 0.0.0.0/0 }\n"
          "socks pass { from: 127.0.0.0/8 to: 127.0.0.0/8 }\n"
          "socks block { from: 0.0.0.0/0 to: 0.0.0.0/0 }\n",
          port);
  fclose(f);
  return p.Start({"/usr/sbin/danted", "-f", conf, "-p", dir + "/sockd.pid"}, port) ? port : 0;
}

// Microsocks on a free port, asking for kSocksUser / kSocksPassword.
inline int StartMicroSocks(ProxyProcess& p) {
  const int port = FreePort();
  return p.Start({"/usr/bin/microsocks", "-i", "127.0.0.1", "-p", std::to_string(port), "-u", kSocksUser, "-P",
                  kSocksPassword},
                 port)
             ? port
             : 0;
}

}  // namespace kw::test
