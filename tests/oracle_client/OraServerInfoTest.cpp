/*
 * Checks how TDirectServerInfo splits a server name into protocol, host, port, SID and service
 * name, and how it composes one again. SetServerName parses and the public fields show the result;
 * GetServerName and the getters read those fields back, with gaps filled from defaults when
 * UseDefaults is set. Other cases pin which fields survive a rejected text or a Clear.
 */
#include <gtest/gtest.h>

#include "base/KwErrors.h"
#include "oracle/client/OraServerInfo.h"

namespace kw {
namespace {

TEST(OraServerInfo, Parse) {
  struct Case {
    const char* text;
    const char* protocol;
    const char* host;
    const char* port;
    const char* sid;
    const char* service;
  };
  // Splitting works from the right: in "a:b:c:d" the last two parts become SID and port, and "a:b"
  // is left as the host. The port is kept as text, so "orcl" is accepted there.
  const Case cases[] = {
      {"dbhost", "", "dbhost", "", "", ""},
      {"dbhost:1521", "", "dbhost", "1521", "", ""},
      {"dbhost:orcl", "", "dbhost", "orcl", "", ""},
      {"dbhost/sales", "", "dbhost", "", "", "sales"},
      {"dbhost:1522/sales", "", "dbhost", "1522", "", "sales"},
      {"dbhost:1521:sid=X", "", "dbhost", "1521", "X", ""},
      {"dbhost:1521:SN=svc", "", "dbhost", "1521", "", "svc"},
      {"dbhost:1521:orcl", "", "dbhost", "1521", "orcl", ""},
      {"TCPS://dbhost:2484:orcl", "TCPS", "dbhost", "2484", "orcl", ""},
      {"a:b:c:d", "", "a:b", "c", "d", ""},
      {"::orcl", "", "", "", "orcl", ""},
      {"", "", "", "", "", ""},
  };
  for (const Case& c : cases) {
    TDirectServerInfo info;
    info.SetServerName(c.text);
    EXPECT_EQ(info.Protocol, c.protocol) << c.text;
    EXPECT_EQ(info.Host, c.host) << c.text;
    EXPECT_EQ(info.Port, c.port) << c.text;
    EXPECT_EQ(info.SID, c.sid) << c.text;
    EXPECT_EQ(info.ServiceName, c.service) << c.text;
  }
}

TEST(OraServerInfo, InvalidThirdPartKeepsTheEarlierParts) {
  TDirectServerInfo info;
  try {
    // XX= is neither sid= nor SN=, so the third part throws, but only after the parts before it
    // have been stored.
    info.SetServerName("TCP://dbhost:1521:XX=1");
    FAIL();
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(), "Invalid SID or Service Name");
  }
  EXPECT_EQ(info.Protocol, "TCP");
  EXPECT_EQ(info.Host, "dbhost");
  EXPECT_EQ(info.Port, "1521");
}

TEST(OraServerInfo, ComposeAndDefaults) {
  TDirectServerInfo info;
  info.Host = "host";
  EXPECT_EQ(info.GetServerName(), "host");
  EXPECT_EQ(info.GetProtocol(), "");
  EXPECT_EQ(info.GetPort(), "");
  EXPECT_EQ(info.GetSID(), "");
  info.UseDefaults = true;
  EXPECT_EQ(info.GetServerName(), "TCP://host:1521:orcl");
  EXPECT_EQ(info.GetProtocol(), "TCP");
  EXPECT_EQ(info.GetPort(), "1521");
  EXPECT_EQ(info.GetSID(), "orcl");
  info.ServiceName = "sales";
  // A service name suppresses the default SID, since the two may not be defined together.
  EXPECT_EQ(info.GetSID(), "");
  EXPECT_EQ(info.GetServerName(), "TCP://host:1521/sales");

  TDirectServerInfo only;
  only.ServiceName = "sales";
  // Even without UseDefaults an empty host and port are filled in here, though no protocol is
  // added; GetHost still returns the empty field.
  EXPECT_EQ(only.GetServerName(), "localhost:1521/sales");
  EXPECT_EQ(only.GetHost(), "");
  only.UseDefaults = true;
  EXPECT_EQ(only.GetHost(), "localhost");
  only.SID = "orcl";
  try {
    only.GetServerName();
    FAIL();
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(), "SID and Service Name cannot be defined at the same time");
  }
  TDirectServerInfo none;
  EXPECT_EQ(none.GetServerName(), "");
  none.Protocol = "TCPS";
  none.SetServerName("h:1");
  EXPECT_EQ(none.Protocol, "");  // a text without "://" names no protocol
  none.Protocol = "TCPS";
  none.Clear();
  // Clear leaves Protocol alone, whereas SetServerName resets it.
  EXPECT_EQ(none.Protocol, "TCPS");
  EXPECT_EQ(none.Host, "");
  // Round trip.
  TDirectServerInfo parsed;
  parsed.SetServerName("TCPS://dbhost:2484/sales");
  EXPECT_EQ(parsed.GetServerName(), "TCPS://dbhost:2484/sales");
}

}  // namespace
}  // namespace kw
