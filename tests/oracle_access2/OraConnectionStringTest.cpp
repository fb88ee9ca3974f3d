/*
 * Feeds connection strings to the Oracle builder and checks the option values that come out, then
 * has the builder write the string back. The builder holds its options through two callbacks into
 * an Owner map, so a test looks at the map for what was set and at the builder for what is
 * written. Round trips use a second Owner with a second builder, so nothing carries over but the
 * text. Outside Direct mode the server text is taken as it stands; in Direct mode it is composed
 * from Host, Port, SID and Service Name and split into them again.
 */
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "oracle/OraConnectionString.h"

namespace kw {
namespace {

// Option values by code. A code that was never set reads as Null instead of being inserted,
// because Get uses find and not the subscript operator; looking at an option therefore never
// changes what a later count sees.
struct Owner {
  std::map<int32_t, Variant> values;
  Variant Get(int32_t code) const {
    auto it = values.find(code);
    return it == values.end() ? Variant::Null() : it->second;
  }
  // Gives Null a visible mark, so an option that was never set cannot pass for one set to an empty
  // string.
  std::string Text(int32_t code) const {
    const Variant v = Get(code);
    return VarIsNull(v) ? "<null>" : VarToStr(v);
  }
};

// Each test gets a new fixture and so starts with an empty map. The callbacks capture this and use
// owner, which is declared before the builder so that it is constructed first and destroyed last.
struct OraKeys : ::testing::Test {
  Owner owner;
  std::unique_ptr<TConnectionStringBuilder> b = TConnectionStringBuilder::Create<TOraConnectionStringBuilder>(
      [this](int32_t c) { return owner.Get(c); }, [this](int32_t c, const Variant& v) { owner.values[c] = v; });
};

// Pins the key table, order included: Params(i) is compared with row i, so inserting a key in the
// middle shifts every row after it. The server parts have negative codes.
TEST_F(OraKeys, TableOfKeys) {
  // Registration order, names, codes and types as the table gives them.
  const struct {
    const char* name;
    int32_t code;
    uint16_t type;
    TConnectionStringParamPriotity priority;
  } expected[] = {
      {"Direct", 1043, cptBoolean, ppHighest},
      {"Data Source", 3, cptString, ppHigh},
      {"Home Name", 1042, cptString, ppNormal},
      {"Host", -101, cptString, ppNormal},
      {"Port", -102, cptString, ppNormal},
      {"IP Version", 80, cptEnum, ppNormal},
      {"Service Name", -104, cptString, ppNormal},
      {"SID", -103, cptString, ppNormal},
      {"User ID", 1, cptString, ppNormal},
      {"Password", 2, cptString, ppNormal},
      {"Connect Mode", 1008, cptEnum, ppNormal},
      {"Schema", 1047, cptString, ppNormal},
      {"Character Set", 1015, cptString, ppNormal},
      {"Connection Timeout", 4, cptInteger, ppNormal},
      {"Use Unicode", 90, cptBoolean, ppNormal},
      {"Unicode Environment", 1058, cptBoolean, ppNormal},
      {"SSL CA Cert", 62, cptString, ppNormal},
      {"SSL Cert", 63, cptString, ppNormal},
      {"SSL Key", 64, cptString, ppNormal},
      {"SSL Cipher List", 65, cptString, ppNormal},
      {"SSL ServerCertDN", 1073, cptString, ppNormal},
      {"Http Url", 51, cptString, ppNormal},
      {"Http User Name", 52, cptString, ppNormal},
      {"Http Password", 53, cptString, ppNormal},
      {"Http Trust Server Certificate", 54, cptBoolean, ppNormal},
      {"Proxy Host Name", 55, cptString, ppNormal},
      {"Proxy Port", 56, cptInteger, ppNormal},
      {"Proxy User Name", 57, cptString, ppNormal},
      {"Proxy Password", 58, cptString, ppNormal},
  };
  // Asserted, not merely expected, because the loop below would otherwise index past the end of a
  // shorter table.
  ASSERT_EQ(b->ParamCount(), 29);
  for (int i = 0; i < 29; ++i) {
    const TConnectionStringParam* p = b->Params(i);
    EXPECT_EQ(p->Name, expected[i].name);
    EXPECT_EQ(p->Code, expected[i].code) << p->Name;
    EXPECT_EQ(p->DataType, expected[i].type) << p->Name;
    EXPECT_EQ(p->Priority, expected[i].priority) << p->Name;
  }
}

// Values are compared as text after conversion: an enumeration arrives as its number (cmSysDBA
// gives "2"), and a boolean arrives as "True" whether the text said true or 1.
TEST_F(OraKeys, SynonymsSetTheirProperty) {
  const struct {
    const char* text;
    int32_t code;
    const char* value;
  } cases[] = {
      {"Server=db1", 3, "db1"},
      {"Data Source=db2", 3, "db2"},
      {"HomeName=h", 1042, "h"},
      {"Home=h2", 1042, "h2"},
      {"UserID=u1", 1, "u1"},
      {"UID=u2", 1, "u2"},
      {"User=u3", 1, "u3"},
      {"user name=u4", 1, "u4"},
      {"USERNAME=u5", 1, "u5"},
      {"PWD=p", 2, "p"},
      {"ConnectMode=cmSysDBA", 1008, "2"},
      {"Connect Mode=cmSysKM", 1008, "6"},
      {"CharacterSet=AL32UTF8", 1015, "AL32UTF8"},
      {"Charset=UTF8", 1015, "UTF8"},
      {"ConnectTimeout=7", 4, "7"},
      {"Connect Timeout=8", 4, "8"},
      {"ConnectionTimeout=9", 4, "9"},
      {"UseUnicode=true", 90, "True"},
      {"UnicodeEnvironment=1", 1058, "True"},
      {"SSL CACert=ca.pem", 62, "ca.pem"},
      {"SSL Cipher=AES", 65, "AES"},
      {"SSL Chipher List=A1", 65, "A1"},
      {"SSL ChipherList=A2", 65, "A2"},
      {"SSL CipherList=A3", 65, "A3"},
      {"SSL Server Cert DN=CN", 1073, "CN"},
      {"SSLServerCertDN=CN2", 1073, "CN2"},
      {"Http Username=hu", 52, "hu"},
      {"HttpTrustServerCertificate=True", 54, "True"},
      {"Proxy Hostname=px", 55, "px"},
      {"Proxy Port=3128", 56, "3128"},
      {"Proxy Username=pu", 57, "pu"},
      {"Schema=HR", 1047, "HR"},
  };
  // The map is not cleared between cases. Cases that share a code expect different values, so a
  // synonym that was ignored cannot pass on the value left by the case before it.
  for (const auto& c : cases) {
    b->SetConnectionString(c.text);
    EXPECT_EQ(owner.Text(c.code), c.value) << c.text;
  }
}

TEST_F(OraKeys, ConnectModeWithAndWithoutItsPrefix) {
  // A mode named without its "cm" prefix must not fall back to a normal
  // logon: every form names the same mode, in any letter case.
  const struct {
    const char* text;
    const char* value;
  } cases[] = {
      {"Connect Mode=SysDBA", "2"},     {"Connect Mode=cmSysDBA", "2"}, {"ConnectMode=sysdba", "2"},
      {"Connect Mode=SYSOPER", "1"},    {"Connect Mode=SysASM", "3"},   {"Connect Mode=SysBackup", "4"},
      {"Connect Mode=SysDG", "5"},      {"Connect Mode=SysKM", "6"},    {"Connect Mode=Normal", "0"},
      {"Connect Mode=cmNormal", "0"},
  };
  for (const auto& c : cases) {
    // Neighbouring cases expect the same number, for instance three times "2", so the map is
    // emptied to make sure the value comes from this string.
    owner.values.clear();
    b->SetConnectionString(c.text);
    EXPECT_EQ(owner.Text(1008), c.value) << c.text;
  }
  // Written back without the prefix, and read again as the same mode.
  owner.values.clear();
  b->SetConnectionString("Connect Mode=cmSysDBA;User ID=sys");
  const std::string text = b->GetConnectionString();
  EXPECT_NE(text.find("Connect Mode=SysDBA"), std::string::npos) << text;
  // Emptied again so that the "2" below can only come from reading the written text.
  owner.values.clear();
  b->SetConnectionString(text);
  EXPECT_EQ(owner.Text(1008), "2");
}

// A server text made of parts has no blanks at its ends, as any value read
// from a connect string: what is written reads back as itself.
TEST_F(OraKeys, ComposedServerTextReadsBackAsItself) {
  // The second text is joined from pieces because a zero byte inside a plain literal would end the
  // string early. The literal is also split after \x02, since the following c is a hexadecimal
  // digit and would become part of the escape.
  const std::string texts[] = {
      std::string("Direct=True;Host=h;Data Source=\"t/\nx\n\""),
      std::string("Direct=True;Host=db0ue;Data Source=\"t") + std::string(1, '\0') + "\x02" "c\n/\n" +
          std::string(2, '\0') + "\n/\n",
      std::string("Direct=True;Service Name=\" s \";Data Source=h:1/x"),
  };
  for (const std::string& text : texts) {
    owner.values.clear();
    b->SetConnectionString(text);
    const std::string written = b->GetConnectionString();
    Owner again;
    auto b2 = TConnectionStringBuilder::Create<TOraConnectionStringBuilder>(
        [&again](int32_t c) { return again.Get(c); }, [&again](int32_t c, const Variant& v) { again.values[c] = v; });
    b2->SetConnectionString(written);
    // Writing must settle at once: reading the written text and writing it again gives the same
    // text, and both builders hold the same server text.
    EXPECT_EQ(b2->GetConnectionString(), written);
    EXPECT_EQ(again.Text(3), owner.Text(3));
  }
}

// Options the string does not mention still receive their defaults: Direct becomes False, Connect
// Mode 0 and the timeout 0. Those defaults are then left out of the written string.
TEST_F(OraKeys, DefaultsAndWriteBackOutsideDirectMode) {
  b->SetConnectionString("User ID=scott;Password=tiger;Data Source=db1:1521/orcl;Host=ignored;IP Version=ivIPv6");
  EXPECT_EQ(owner.Text(1043), "False");
  EXPECT_EQ(owner.Text(3), "db1:1521/orcl");
  EXPECT_EQ(owner.Text(1008), "0");
  EXPECT_EQ(owner.Text(4), "0");
  // IP Version and the server parts are dropped outside Direct mode.
  EXPECT_EQ(owner.Text(80), "<null>");
  // Counts entries instead of reading the value, so even a Null stored under the code of Host
  // would fail.
  EXPECT_EQ(owner.values.count(-101), 0u);
  // Server text in Data Source; the parts are not written.
  EXPECT_EQ(b->GetConnectionString(), "Data Source=db1:1521/orcl;User ID=scott;Password=tiger");
  EXPECT_TRUE(VarIsNull(b->GetParamValue(*b->FindParamByName("Port"))));
  // The written text reads back to the same options.
  Owner copy;
  auto b2 = TConnectionStringBuilder::Create<TOraConnectionStringBuilder>(
      [&copy](int32_t c) { return copy.Get(c); }, [&copy](int32_t c, const Variant& v) { copy.values[c] = v; });
  b2->SetConnectionString(b->GetConnectionString());
  EXPECT_EQ(copy.Text(3), "db1:1521/orcl");
  EXPECT_EQ(copy.Text(1), "scott");
  EXPECT_EQ(copy.Text(2), "tiger");
}

// A service name is joined with a slash and a SID with a colon. A missing host becomes localhost,
// and a missing port becomes 1521 once a service or SID follows, while a host alone stays bare.
// Parts replace their piece of a given Data Source: h:1:SID=orcl with Port=2 gives h:2:orcl. The
// second case names the service before Direct and the host, so the order of keys must not matter.
TEST_F(OraKeys, DirectModeServerParts) {
  const struct {
    const char* text;
    const char* server;
  } cases[] = {
      {"Direct=True;Host=db1;Port=1522;Service Name=sales", "db1:1522/sales"},
      {"Service Name=sales;Direct=True;Data Source=db1", "db1:1521/sales"},
      {"Direct=True;Host=db1", "db1"},
      {"Direct=True;Host=db1;Port=1600", "db1:1600"},
      {"Direct=True;SID=orcl", "localhost:1521:orcl"},
      {"Direct=True;Data Source=tcp://h:1:x;Host=h2", "tcp://h2:1:x"},
      {"Direct=True;Data Source=h:1:SID=orcl;Port=2", "h:2:orcl"},
      {"Direct=True;Data Source=h:1:SN=svc;Host=g", "g:1/svc"},
  };
  for (const auto& c : cases) {
    b->SetConnectionString(c.text);
    EXPECT_EQ(owner.Text(3), c.server) << c.text;
  }
  b->SetConnectionString("Direct=True;IP Version=ivIPBoth;Data Source=db1:1521:orcl");
  EXPECT_EQ(owner.Text(80), "2");
  // Reading: the parts of the server text; Data Source empty.
  EXPECT_EQ(b->GetConnectionString(), "Direct=True;Host=db1;IP Version=ivIPBoth;SID=orcl");
  const TConnectionStringParam* sid = b->FindParamByName("SID");
  const TConnectionStringParam* service = b->FindParamByName("ServiceName");
  const TConnectionStringParam* port = b->FindParamByName("Port");
  EXPECT_EQ(VarToStr(b->GetParamValue(*sid)), "orcl");
  EXPECT_TRUE(VarIsNull(b->GetParamValue(*service)));
  // The port is reported although the written string leaves it out, because 1521 is the default.
  // Reading that string puts it back, as the copy below shows.
  EXPECT_EQ(VarToStr(b->GetParamValue(*port)), "1521");
  // Server is a synonym of Data Source. It reads as empty here because the parts already say the
  // whole server text; the owner still holds that text under code 3.
  EXPECT_EQ(VarToStr(b->GetParamValue(*b->FindParamByName("Server"))), "");
  // The written text reads back to the same server text.
  Owner copy;
  auto b2 = TConnectionStringBuilder::Create<TOraConnectionStringBuilder>(
      [&copy](int32_t c) { return copy.Get(c); }, [&copy](int32_t c, const Variant& v) { copy.values[c] = v; });
  b2->SetConnectionString(b->GetConnectionString());
  EXPECT_EQ(copy.Text(3), "db1:1521:orcl");
}

// Server texts the parts cannot say are written whole, so that a connection
// made from the written string (a pooled one) goes to the same place in the
// same way.
TEST_F(OraKeys, DirectModeTextsThePartsCannotSay) {
  // The text db1/s has no port, and composing it from parts would add 1521. The form
  // db1:1521:SID=orcl must also survive unchanged here, although setting a part rewrites it
  // without the SID= prefix. The plain db1:1521:orcl is the contrast that parts can express.
  const char* servers[] = {
      "tcps://db1:2484/sales",
      "(DESCRIPTION=(ADDRESS=(PROTOCOL=TCPS)(HOST=db1)(PORT=2484))(CONNECT_DATA=(SERVICE_NAME=s)))",
      "db1:1521:XX=orcl",
      "db1:1521:SID=orcl",
      "db1,db2:1521/s",
      "db1:1521:orcl",
      "db1/s",
  };
  for (const char* server : servers) {
    b->SetConnectionString(std::string("Direct=True;Data Source=\"") + server + "\"");
    EXPECT_EQ(owner.Text(3), server);
    const std::string text = b->GetConnectionString();
    Owner copy;
    auto b2 = TConnectionStringBuilder::Create<TOraConnectionStringBuilder>(
        [&copy](int32_t c) { return copy.Get(c); }, [&copy](int32_t c, const Variant& v) { copy.values[c] = v; });
    b2->SetConnectionString(text);
    EXPECT_EQ(copy.Text(3), server) << text;
    EXPECT_EQ(b2->GetConnectionString(), text);
  }
  b->SetConnectionString("Direct=True;Data Source=tcps://db1:2484/sales");
  EXPECT_EQ(b->GetConnectionString(), "Direct=True;Data Source=tcps://db1:2484/sales");
}

TEST_F(OraKeys, DirectModeErrorsKeepTheServerText) {
  b->SetConnectionString("Direct=True;Data Source=db1:1521:orcl");
  const TConnectionStringParam* service = b->FindParamByName("Service Name");
  try {
    // The server text already carries a SID, so adding a service name is refused before the stored
    // text changes.
    b->SetParamValue(*service, Variant(std::string("sales")));
    ADD_FAILURE();
  } catch (const std::exception& e) {
    EXPECT_STREQ(e.what(), "SID and Service Name cannot be defined at the same time");
  }
  EXPECT_EQ(owner.Text(3), "db1:1521:orcl");
  // Through a connect string the error names the key and the old options come back.
  EXPECT_THROW(b->SetConnectionString("Direct=True;Data Source=db1:1:orcl;Service Name=s"), EConnectionStringError);
  // The refused string used port 1, so finding 1521 shows that the earlier options were restored
  // and not left half replaced.
  EXPECT_EQ(owner.Text(3), "db1:1521:orcl");
  b->SetConnectionString("Direct=True;Data Source=db1:1:XX=orcl");
  // A text with an XX= prefix is not split into parts, so there is no host to replace: the call
  // throws and the text stays whole.
  EXPECT_THROW(b->SetParamValue(*b->FindParamByName("Host"), Variant(std::string("h"))), Exception);
  EXPECT_EQ(owner.Text(3), "db1:1:XX=orcl");
}

TEST_F(OraKeys, BadKeysAndValues) {
  const struct {
    const char* text;
    const char* message;
  } cases[] = {
      {"Nonsense=1", "Connection parameter name is unknown: Nonsense"},
      {"Direct=maybe", "Invalid connection parameter or value:\r\n  Direct=maybe"},
      {"Proxy Port=abc", "Invalid connection parameter or value:\r\n  Proxy Port=abc"},
  };
  for (const auto& c : cases) {
    try {
      b->SetConnectionString(c.text);
      ADD_FAILURE() << c.text;
    } catch (const EConnectionStringError& e) {
      // Compares only the start of the message, so the text may go on after the expected part.
      EXPECT_EQ(std::string(e.what()).substr(0, std::string(c.message).size()), c.message) << e.what();
    }
  }
  // A password never appears in a message.
  try {
    b->SetConnectionString("Password=\"abc");
  } catch (const std::exception& e) {
    EXPECT_EQ(std::string(e.what()).find("abc"), std::string::npos);
  }
  // An enumeration name that names no value gives the default.
  b->SetConnectionString("Connect Mode=bogus");
  EXPECT_EQ(owner.Text(1008), "0");
}

// Inside quotes, a semicolon, an equals sign and a comment opener are ordinary characters of the
// value.
TEST_F(OraKeys, AwkwardPasswordRoundTrip) {
  b->SetConnectionString("User ID=\"ops/*admin\";Password=\"p;w=d\";Data Source=db");
  EXPECT_EQ(owner.Text(1), "ops/*admin");
  EXPECT_EQ(owner.Text(2), "p;w=d");
  // The written text is not compared with a literal, only read again, so the builder may choose
  // its own quoting as long as the values survive.
  const std::string text = b->GetConnectionString();
  Owner copy;
  auto b2 = TConnectionStringBuilder::Create<TOraConnectionStringBuilder>(
      [&copy](int32_t c) { return copy.Get(c); }, [&copy](int32_t c, const Variant& v) { copy.values[c] = v; });
  b2->SetConnectionString(text);
  EXPECT_EQ(copy.Text(1), "ops/*admin");
  EXPECT_EQ(copy.Text(2), "p;w=d");
  EXPECT_EQ(copy.Text(3), "db");
}

}  // namespace
}  // namespace kw
