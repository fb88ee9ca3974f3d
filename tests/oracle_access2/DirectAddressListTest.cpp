// Direct mode's address list from a server text: connect descriptors read
// by the descriptor lexer, with their lists, options and bad forms.
#include <gtest/gtest.h>

#include <string>

#include "oracle/direct/OraNetAddress.h"
#include "oracle/direct/OraNetErrors.h"

namespace kw {
namespace {

TNetAddressList Addresses(const std::string& text) {
  TNetAddressList list;
  BuildAddressList(text, list);
  return list;
}

std::string Describe(const TNetAddress& a) {
  return a.Protocol + "|" + a.Host + "|" + a.Port + "|" + a.SID + "|" + a.ServiceName + "|" + a.ServerKind + "|" +
         a.CertName;
}

TEST(DirectAddressList, RealDescriptors) {
  const struct {
    const char* text;
    std::vector<std::string> addresses;
  } cases[] = {
      {"(DESCRIPTION=(ADDRESS=(PROTOCOL=TCP)(HOST=db1)(PORT=1521))(CONNECT_DATA=(SERVICE_NAME=orcl)))",
       {"TCP|db1|1521||orcl||"}},
      // Address lists with failover and load-balance options, comments,
      // blanks, lower-case names and quoted values.
      {"# production\n(DESCRIPTION =\n  (FAILOVER = on)(LOAD_BALANCE = off)\n  (ADDRESS_LIST =\n"
       "    (ADDRESS = (PROTOCOL = tcp)(HOST = a.example)(PORT = 1521))\n"
       "    (address = (protocol = TCPS)(host = b.example)(port = 2484)))\n"
       "  (CONNECT_DATA = (SERVER = DEDICATED)(SID = \"ORCL\"))\n"
       "  (SECURITY = (SSL_SERVER_CERT_DN = 'CN=b.example')))",
       {"tcp|a.example|1521|ORCL||DEDICATED|CN=b.example", "TCPS|b.example|2484|ORCL||DEDICATED|CN=b.example"}},
      // A description list: each description keeps its own connect data;
      // protocols other than TCP and TCPS are skipped.
      {"(DESCRIPTION_LIST=(LOAD_BALANCE=off)(FAILOVER=on)"
       "(DESCRIPTION=(ADDRESS=(PROTOCOL=TCP)(HOST=p1)(PORT=1))(CONNECT_DATA=(SERVICE_NAME=s1)))"
       "(DESCRIPTION=(ADDRESS=(PROTOCOL=IPC)(KEY=x))(ADDRESS=(PROTOCOL=TCP)(HOST=p2)(PORT=2))"
       "(CONNECT_DATA=(SID=s2))))",
       {"TCP|p1|1||s1||", "TCP|p2|2|s2|||"}},
      // No DESCRIPTION at all: nothing to connect to.
      {"(CONNECT_DATA=(SERVICE_NAME=x))", {}},
  };
  for (const auto& c : cases) {
    TNetAddressList list = Addresses(c.text);
    ASSERT_EQ(list.size(), c.addresses.size()) << c.text;
    for (size_t i = 0; i < list.size(); ++i) EXPECT_EQ(Describe(*list[i]), c.addresses[i]) << c.text;
  }
}

TEST(DirectAddressList, ShortFormsStayAsTheyWere) {
  TNetAddressList list = Addresses("h1,h2:1522,1523/svc");
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0]->Host, "h1");
  EXPECT_EQ(list[0]->Port, "1522");
  EXPECT_EQ(list[1]->Port, "1523");
  EXPECT_EQ(list[1]->ServiceName, "svc");
}

// Every descriptor that cannot be read, nested beyond any real descriptor
// included, is refused as an unresolvable connect identifier.
TEST(DirectAddressList, BadDescriptorsAreUnresolvable) {
  std::string deep;
  for (int i = 0; i < 30000; ++i) deep += "(A=";
  deep += "x";
  for (int i = 0; i < 30000; ++i) deep += ")";
  std::string sixtyFive;
  for (int i = 0; i < 65; ++i) sixtyFive += "(DESCRIPTION=";
  sixtyFive += "(ADDRESS=(PROTOCOL=TCP)(HOST=h)(PORT=1))";
  for (int i = 0; i < 65; ++i) sixtyFive += ")";
  const std::string cases[] = {
      deep,
      sixtyFive,
      "(DESCRIPTION=(ADDRESS=(PROTOCOL=TCP)(HOST=h)(PORT=1))",   // unclosed
      "(DESCRIPTION=(ADDRESS=(PROTOCOL=TCP)(HOST=h)(PORT=1))))",  // one ")" too many
      "(DESCRIPTION=(ADDRESS=(PROTOCOL=TCP)(HOST=)(PORT=1)))",    // empty value
      "(DESCRIPTION=(HOST=h)(ADDRESS=(PROTOCOL=TCP)(PORT=1)))",   // HOST before any ADDRESS
      "(ADDRESS=(PROTOCOL=TCP)(HOST=h)(PORT=1))",                 // ADDRESS outside a DESCRIPTION
      "(DESCRIPTION (ADDRESS=(HOST=h)))",                         // no "="
      "(DESCRIPTION=(ADDRESS=(PROTOCOL=TCP)(HOST=h)(PORT=1)))x",  // text after it
  };
  for (const std::string& text : cases) {
    try {
      Addresses(text);
      ADD_FAILURE() << text.substr(0, 80);
    } catch (const EDBError& e) {
      EXPECT_EQ(e.ErrorCode(), 12154) << text.substr(0, 80);
      EXPECT_EQ(std::string(e.what()), NetOraErrorText(oraCannotResolve));
    }
  }
}

// 64 levels in all (62 descriptions, an address and its values) are read.
TEST(DirectAddressList, DepthOfSixtyFourIsRead) {
  std::string text;
  for (int i = 0; i < 62; ++i) text += "(DESCRIPTION=";
  text += "(ADDRESS=(PROTOCOL=TCP)(HOST=h)(PORT=1))";
  for (int i = 0; i < 62; ++i) text += ")";
  TNetAddressList list = Addresses(text);
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0]->Host, "h");
}

}  // namespace
}  // namespace kw
