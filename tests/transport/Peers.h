// Real peers for the transport tests, started on demand on loopback on
// free ports and stopped when the test program ends: an echo server
// (IPv4 and IPv6), dante (SOCKS4/5), microsocks (SOCKS5, with and without
// a password), tinyproxy (HTTP CONNECT with Basic authentication), a TLS
// terminator in front of the echo server with a test CA, and PHP's
// built-in server with the tunnel script.
#pragma once

#include <sys/types.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace kw::test {

constexpr const char* kProxyUser = "tester";
constexpr const char* kProxyPassword = "s3cret-pw";

class Peers {
 public:
  static Peers& Get();
  ~Peers();

  int Echo4();       // socat echo on 127.0.0.1
  int Echo6();       // socat echo on [::1] (0 when IPv6 loopback is missing)
  int Dante();       // SOCKS4 and SOCKS5, no authentication
  int MicroSocks();  // SOCKS5, user kProxyUser / kProxyPassword
  int MicroSocksOpen();  // SOCKS5, no authentication
  int TinyProxy();   // HTTP CONNECT, Basic kProxyUser / kProxyPassword
  int TlsEcho();     // TLS terminator in front of Echo4
  int TlsFront(int backendPort);  // TLS terminator in front of any port
  int PhpTunnel();   // php -S serving the tunnel folder
  const std::string& CaFile();      // CA that signed the TLS server
  const std::string& OtherCaFile(); // an unrelated CA
  const std::string& Dir() const { return dir_; }

  // Runs a command and waits; true on exit status 0.
  bool Run(const std::vector<std::string>& argv);

 private:
  Peers();
  using ArgvFor = std::function<std::vector<std::string>(int port)>;
  int StartProcess(const std::string& name, const ArgvFor& argvFor, const std::vector<std::string>& extraEnv = {},
                   bool v6 = false);
  void MakeCertificates();

  std::string dir_;
  std::map<std::string, int> ports_;
  std::vector<pid_t> pids_;
  std::string ca_, otherCa_;
};

int FreePort(bool v6 = false);
bool WaitForPort(int port, bool v6, int timeoutMs);
bool HaveIPv6Loopback();

int CountOpenFds();
int CountThreads();
// Waits (briefly) until the counts are back to the given ones.
bool BackTo(int fds, int threads, int timeoutMs = 3000);

}  // namespace kw::test
