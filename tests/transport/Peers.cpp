/*
 * Runs real servers as child processes on loopback and gives tests their port numbers, along with
 * probes for ports, IPv6, open descriptors and threads. A getter looks its name up in ports_; on a
 * miss it passes an argv builder to StartProcess, which picks a port, forks, waits for an answer
 * and records pid and port. Logs, configs and certificates share the temporary directory made by
 * the constructor. The destructor stops the process groups, removes that directory and reaps what
 * is left. There is no locking, so calls on the shared object must not overlap.
 */
#include "Peers.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace kw::test {

namespace {

// Skips names that start with a dot, which drops "." and "..". A directory that cannot be opened
// counts as 0.
int CountDir(const char* path) {
  int n = 0;
  if (DIR* d = opendir(path)) {
    while (dirent* e = readdir(d))
      if (e->d_name[0] != '.') ++n;
    closedir(d);
  }
  return n;
}

// The stream closes on return, so the text is on disk before a child started afterwards reads it.
// An existing file is replaced, which a retry with a new port relies on.
void WriteFile(const std::string& path, const std::string& text) {
  std::ofstream f(path);
  f << text;
}

}  // namespace

int CountOpenFds() { return CountDir("/proc/self/fd") - 1; }  // minus the one opendir holds
int CountThreads() { return CountDir("/proc/self/task"); }

// Both counts must match exactly in the same pass, so having fewer than expected is also a
// mismatch. The counts are compared before the clock, so even a timeout of 0 gets one check.
bool BackTo(int fds, int threads, int timeoutMs) {
  auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    if (CountOpenFds() == fds && CountThreads() == threads) return true;
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

bool HaveIPv6Loopback() {
  int s = socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (s < 0) return false;
  sockaddr_in6 a{};
  a.sin6_family = AF_INET6;
  a.sin6_addr = in6addr_loopback;
  // The port is 0, so only the address is tested. A kernel can create IPv6 sockets while ::1 is
  // not configured, and then it is bind that fails.
  bool ok = bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  close(s);
  return ok;
}

int FreePort(bool v6) {
  int s = socket(v6 ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_storage ss{};
  socklen_t len;
  if (v6) {
    auto* a = reinterpret_cast<sockaddr_in6*>(&ss);
    a->sin6_family = AF_INET6;
    a->sin6_addr = in6addr_loopback;
    len = sizeof *a;
  } else {
    auto* a = reinterpret_cast<sockaddr_in*>(&ss);
    a->sin_family = AF_INET;
    a->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    len = sizeof *a;
  }
  // ss was zeroed, so the port is 0 and the kernel picks a free one, which getsockname then reads
  // back. Once the socket is closed nothing reserves that port.
  bind(s, reinterpret_cast<sockaddr*>(&ss), len);
  getsockname(s, reinterpret_cast<sockaddr*>(&ss), &len);
  int port = v6 ? ntohs(reinterpret_cast<sockaddr_in6*>(&ss)->sin6_port)
                : ntohs(reinterpret_cast<sockaddr_in*>(&ss)->sin_port);
  close(s);
  return port;
}

bool WaitForPort(int port, bool v6, int timeoutMs) {
  auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (std::chrono::steady_clock::now() < end) {
    // Each try needs a new socket, because one whose connect has failed cannot be relied on for
    // another try. The connection that succeeds is closed at once, so the peer sees one client
    // that sends nothing.
    int s = socket(v6 ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int rc;
    if (v6) {
      sockaddr_in6 a{};
      a.sin6_family = AF_INET6;
      a.sin6_addr = in6addr_loopback;
      a.sin6_port = htons(static_cast<uint16_t>(port));
      rc = connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
    } else {
      sockaddr_in a{};
      a.sin_family = AF_INET;
      a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      a.sin_port = htons(static_cast<uint16_t>(port));
      rc = connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
    }
    close(s);
    if (rc == 0) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

Peers& Peers::Get() {
  // Built on the first call and destroyed at normal program exit, so all tests in the program
  // share the same running peers.
  static Peers peers;
  return peers;
}

Peers::Peers() {
  // Orphans of the peers (their forked workers) come back to this process,
  // which reaps them at the end.
  prctl(PR_SET_CHILD_SUBREAPER, 1);
  char tmpl[] = "/tmp/kw-transport-XXXXXX";
  if (!mkdtemp(tmpl)) throw std::runtime_error("mkdtemp");
  dir_ = tmpl;
  // mkdtemp creates the directory with mode 0700. Peers that switch to the user nobody, as the
  // proxy configs ask, could not enter it without this.
  chmod(dir_.c_str(), 0755);
}

Peers::~Peers() {
  // A negative pid signals the whole process group, so the children a peer forked get it too. All
  // groups are signalled before the first wait, which lets them shut down side by side.
  for (pid_t pid : pids_) kill(-pid, SIGTERM);
  for (pid_t pid : pids_) {
    int status;
    for (int i = 0; i < 100; ++i) {
      // Non-zero means the peer was reaped here or, with -1, was already reaped by StartProcess.
      // Either way there is nothing more to wait for.
      if (waitpid(pid, &status, WNOHANG) != 0) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      // Reached after 51 sleeps of 20 ms, so a peer has about one second to end by itself and
      // about one more after SIGKILL.
      if (i == 50) kill(-pid, SIGKILL);
    }
  }
  std::vector<std::string> rm = {"rm", "-rf", dir_};
  // This must come before the loop below, which takes any child: Run has to collect the status of
  // its own rm.
  Run(rm);
  for (int i = 0; i < 100; ++i) {
    int status;
    // Collects the orphans handed over by the subreaper setting. 0 means that children exist but
    // none has ended yet, so the loop sleeps and asks again, for about a second at most.
    pid_t p = waitpid(-1, &status, WNOHANG);
    if (p < 0) break;  // no children left
    if (p == 0) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

bool Peers::Run(const std::vector<std::string>& argv) {
  std::vector<char*> args;
  for (auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  // Built before fork, since the child of a threaded program should make only async-signal-safe
  // calls until exec, and building a string may allocate.
  std::string log = dir_ + "/run.log";
  pid_t pid = fork();
  if (pid == 0) {
    int fd = open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    if (fd >= 0) {
      dup2(fd, 1);
      dup2(fd, 2);
    }
    execvp(args[0], args.data());
    // _exit skips the static destructors. With exit, the child would run ~Peers and kill the peers
    // of its parent. The status 127 makes Run return false.
    _exit(127);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

int Peers::StartProcess(const std::string& name, const ArgvFor& argvFor, const std::vector<std::string>& extraEnv,
                        bool v6) {
  // A port taken by another program between the probe and the start
  // makes the peer exit at once: try again with another port.
  for (int attempt = 0; attempt < 3; ++attempt) {
    int port = FreePort(v6);
    // Called anew for each attempt, so an argvFor that writes a config file writes it again with
    // the new port.
    std::vector<std::string> argv = argvFor(port);
    std::vector<char*> args;
    for (auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    std::vector<std::string> envStore;
    for (char** e = environ; *e; ++e) envStore.emplace_back(*e);
    for (auto& e : extraEnv) envStore.push_back(e);
    std::vector<char*> env;
    for (auto& e : envStore) env.push_back(const_cast<char*>(e.c_str()));
    env.push_back(nullptr);
    std::string log = dir_ + "/" + name + ".log";
    pid_t pid = fork();
    if (pid == 0) {
      // Set here and again in the parent, because either may run first. The group must exist
      // before anyone signals it through -pid.
      setpgid(0, 0);
      int fd = open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
      if (fd >= 0) {
        dup2(fd, 1);
        dup2(fd, 2);
      }
      int devnull = open("/dev/null", O_RDONLY);
      if (devnull >= 0) dup2(devnull, 0);
      // Keeps the peer from inheriting descriptors of the test program, which would hold sockets
      // open after the tests close them.
      for (int i = 3; i < 1024; ++i) close(i);
      execve(args[0], args.data(), env.data());
      _exit(127);
    }
    setpgid(pid, pid);
    // Recorded before the peer is known to work, so the destructor also stops one that never
    // answered.
    pids_.push_back(pid);
    bool up = WaitForPort(port, v6, 10000);
    // An answer on the port may come from another program that took it first. The pause gives a
    // peer that failed to bind time to exit, and waitpid returning 0 then proves it is still
    // running.
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    int status;
    if (up && waitpid(pid, &status, WNOHANG) == 0) {
      ports_[name] = port;
      return port;
    }
  }
  throw std::runtime_error("peer did not start: " + name);
}

int Peers::Echo4() {
  if (ports_.count("echo4")) return ports_["echo4"];
  return StartProcess("echo4", [](int p) -> std::vector<std::string> {
    return {"/usr/bin/socat", "TCP4-LISTEN:" + std::to_string(p) + ",bind=127.0.0.1,reuseaddr,fork,backlog=64",
            "EXEC:/bin/cat"};
  });
}

int Peers::Echo6() {
  if (ports_.count("echo6")) return ports_["echo6"];
  // The 0 is not stored in ports_, so a later call checks again.
  if (!HaveIPv6Loopback()) return 0;
  return StartProcess(
      "echo6",
      [](int p) -> std::vector<std::string> {
        return {"/usr/bin/socat",
                "TCP6-LISTEN:" + std::to_string(p) + ",bind=[::1],ipv6only=1,reuseaddr,fork,backlog=64",
                "EXEC:/bin/cat"};
      },
      {}, true);
}

int Peers::Dante() {
  if (ports_.count("dante")) return ports_["dante"];
  std::string conf = dir_ + "/sockd.conf";
  return StartProcess("dante", [&](int p) -> std::vector<std::string> {
  // Written inside the callback because the port is part of the file. The rules let loopback
  // clients reach loopback targets and block the rest.
  WriteFile(conf, "logoutput: stderr\n"
                  "internal: 127.0.0.1 port = " + std::to_string(p) + "\n"
                  "external: 127.0.0.1\n"
                  "clientmethod: none\n"
                  "socksmethod: none\n"
                  "user.privileged: root\n"
                  "user.unprivileged: nobody\n"
                  "client pass { from: 127.0.0.0/8 to: 0.0.0.0/0 }\n"
                  "socks pass { from: 127.0.0.0/8 to: 127.0.0.0/8 }\n"
                  "socks block { from: 0.0.0.0/0 to: 0.0.0.0/0 }\n");
    return {"/usr/sbin/danted", "-f", conf, "-p", dir_ + "/sockd.pid"};
  });
}

int Peers::MicroSocks() {
  if (ports_.count("microsocks")) return ports_["microsocks"];
  return StartProcess("microsocks", [](int p) -> std::vector<std::string> {
    return {"/usr/bin/microsocks", "-i", "127.0.0.1", "-p", std::to_string(p), "-u", kProxyUser, "-P", kProxyPassword};
  });
}

int Peers::MicroSocksOpen() {
  if (ports_.count("microsocks-open")) return ports_["microsocks-open"];
  return StartProcess("microsocks-open", [](int p) -> std::vector<std::string> {
    return {"/usr/bin/microsocks", "-i", "127.0.0.1", "-p", std::to_string(p)};
  });
}

int Peers::TinyProxy() {
  if (ports_.count("tinyproxy")) return ports_["tinyproxy"];
  std::string conf = dir_ + "/tinyproxy.conf";
  return StartProcess("tinyproxy", [&](int p) -> std::vector<std::string> {
  WriteFile(conf, "User nobody\nGroup nogroup\nPort " + std::to_string(p) +
                      "\nListen 127.0.0.1\nTimeout 60\nMaxClients 50\nAllow 127.0.0.1\n"
                      "BasicAuth " + kProxyUser + " " + kProxyPassword + "\n");
    // With -d tinyproxy stays in the foreground, so the pid that StartProcess watches is the
    // server itself.
    return {"/usr/bin/tinyproxy", "-d", "-c", conf};
  });
}

void Peers::MakeCertificates() {
  // ca_ is set only after the last openssl command, so a failure part way leaves it empty and the
  // next call starts over.
  if (!ca_.empty()) return;
  auto ok = [&](const std::vector<std::string>& argv) {
    if (!Run(argv)) throw std::runtime_error("openssl failed: " + argv[1]);
  };
  std::string d = dir_ + "/";
  for (const char* name : {"ca", "other-ca"}) {
    ok({"openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
        "-keyout", d + name + ".key", "-out", d + name + ".pem", "-days", "2", "-subj",
        std::string("/CN=Transport Test ") + name});
  }
  WriteFile(d + "ext.cnf", "subjectAltName=DNS:localhost,IP:127.0.0.1\nbasicConstraints=CA:FALSE\n"
                           "keyUsage=digitalSignature\nextendedKeyUsage=serverAuth\n");
  ok({"openssl", "req", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-keyout",
      d + "server.key", "-out", d + "server.csr", "-subj", "/CN=localhost/O=Transport Test"});
  ok({"openssl", "x509", "-req", "-in", d + "server.csr", "-CA", d + "ca.pem", "-CAkey", d + "ca.key",
      "-CAcreateserial", "-out", d + "server.pem", "-days", "2", "-extfile", d + "ext.cnf"});
  ca_ = d + "ca.pem";
  otherCa_ = d + "other-ca.pem";
}

const std::string& Peers::CaFile() {
  MakeCertificates();
  return ca_;
}

const std::string& Peers::OtherCaFile() {
  MakeCertificates();
  return otherCa_;
}

int Peers::TlsEcho() {
  if (ports_.count("tls")) return ports_["tls"];
  return TlsFront(Echo4());
}

int Peers::TlsFront(int backendPort) {
  std::string name = "tls" + std::to_string(backendPort);
  if (ports_.count(name)) return ports_[name];
  MakeCertificates();
  auto echo4 = ports_.find("echo4");
  // A front for the port of Echo4 is stored as plain "tls", the key TlsEcho looks up. With Echo4
  // on 40001, the name "tls40001" becomes "tls"; other backends keep the number.
  if (echo4 != ports_.end() && echo4->second == backendPort) name = "tls";
  return StartProcess(name, [&](int p) -> std::vector<std::string> {
    return {"/usr/bin/socat",
            "OPENSSL-LISTEN:" + std::to_string(p) + ",bind=127.0.0.1,reuseaddr,fork,cert=" + dir_ +
                "/server.pem,key=" + dir_ + "/server.key,verify=0",
            "TCP4:127.0.0.1:" + std::to_string(backendPort)};
  });
}

int Peers::PhpTunnel() {
  if (ports_.count("php")) return ports_["php"];
  return StartProcess(
      "php",
      [](int p) -> std::vector<std::string> {
        return {"/usr/bin/php", "-S", "127.0.0.1:" + std::to_string(p), "-t", KW_TUNNEL_DIR};
      },
      {"PHP_CLI_SERVER_WORKERS=4", "KW_TUNNEL_STATE_DIR=" + dir_});
}

}  // namespace kw::test
