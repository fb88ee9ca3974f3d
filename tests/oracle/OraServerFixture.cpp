#include "OraServerFixture.h"

#include "dataaccess/KwPropCodes.h"
#include "oracle/OraCommand.h"

namespace kw::test {

OraTestServer* OraServerTest::server_ = nullptr;

void OraServerTest::StartServer(const std::vector<std::string>& args) { server_ = new OraTestServer(args); }

void OraServerTest::TearDownTestSuite() {
  delete server_;
  server_ = nullptr;
}

void OraServerTest::SetUp() {
  KW_NEED_TEST_SERVER(server_->Running());
}

void OraServerTest::TearDown() {
  connection_.Disconnect();
  const OraHandleReport left = LeftOverHandles(GetParam());
  EXPECT_EQ(left.Handles + left.Descriptors + left.Sessions + left.Attachments, 0) << left.Text();
}

void OraServerTest::Open(const OraMode& mode, TOCIConnection& c, const char* user, const char* password,
                         std::optional<bool> autoCommit) {
  ApplyMode(mode, c);
  c.SetProp(prUsername, Variant(user));
  c.SetProp(prPassword, Variant(password));
  c.SetProp(prServer, Variant(server_->Address()));
  if (autoCommit) c.SetProp(prAutoCommit, Variant(*autoCommit));
  c.Connect("");
}

void OraServerTest::Run(TOCIConnection& c, const std::string& sql) {
  TOCICommand command;
  command.SetConnection(&c);
  command.SetSQL(sql);
  command.Execute();
}

}  // namespace kw::test
