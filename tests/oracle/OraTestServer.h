// The project's test server on a free loopback port for the Oracle data
// access tests, with the user and service the suites log on to.
#pragma once

#include <string>
#include <vector>

#include "TestServerProcess.h"

namespace kw::test {

class OraTestServer : public TestServerProcess {
 public:
  explicit OraTestServer(const std::vector<std::string>& args = {}) : TestServerProcess(WithLogon(args)) {}
  std::string Address() const { return "127.0.0.1:" + std::to_string(Port()) + "/XEPDB1"; }

 private:
  static std::vector<std::string> WithLogon(const std::vector<std::string>& args) {
    std::vector<std::string> all{"--user", "scott/tiger/18453", "--service", "XEPDB1"};
    all.insert(all.end(), args.begin(), args.end());
    return all;
  }
};

}  // namespace kw::test
