// The fixture of the suites that run against one test server in every mode:
// the server started once per suite, a connection of the test's mode, and
// the check after each test that the client library holds no handle still.
#pragma once

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "OraModes.h"
#include "OraTestServer.h"
#include "oracle/OraConnection.h"

namespace kw::test {

class OraServerTest : public ::testing::TestWithParam<OraMode> {
 protected:
  static void SetUpTestSuite() { StartServer(); }
  static void TearDownTestSuite();
  // The server for the suite, with more arguments than the logon.
  static void StartServer(const std::vector<std::string>& args = {});

  // Skips the test when the server was not built.
  void SetUp() override;
  // Disconnects connection_ and expects every handle freed.
  void TearDown() override;

  // Logs c on to the server in the mode; auto-commit is set only when given.
  static void Open(const OraMode& mode, TOCIConnection& c, const char* user = "scott",
                   const char* password = "tiger", std::optional<bool> autoCommit = std::nullopt);
  void Open(TOCIConnection& c, std::optional<bool> autoCommit = std::nullopt) const {
    Open(GetParam(), c, "scott", "tiger", autoCommit);
  }
  static void Run(TOCIConnection& c, const std::string& sql);
  void Run(const std::string& sql) { Run(connection_, sql); }
  // The object name of this mode (the modes share one server).
  std::string Name(const std::string& stem) const { return stem + "_" + GetParam().Name; }

  static OraTestServer* server_;
  TOCIConnection connection_;
};

}  // namespace kw::test
