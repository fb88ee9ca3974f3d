// Logon, logoff and the session of the Oracle connection against the test
// server, in every mode.
#include <gtest/gtest.h>

#include "OraModes.h"
#include "OraTestServer.h"
#include "base/KwErrors.h"
#include "oracle/OraCommand.h"
#include "oracle/OraConnection.h"
#include "oracle/OraPropCodes.h"
#include "oracle/client/OraOCINames.h"

namespace kw::test {
namespace {

class OraConnectionTest : public ::testing::TestWithParam<OraMode> {
 protected:
  void SetUp() override {
    KW_NEED_TEST_SERVER(server_.Running());
  }
  void TearDown() override {
    const OraHandleReport left = LeftOverHandles(GetParam());
    EXPECT_EQ(left.Handles + left.Descriptors + left.Sessions + left.Attachments, 0) << left.Text();
  }
  std::unique_ptr<TOCIConnection> NewConnection(const std::string& user = "scott",
                                                const std::string& password = "tiger") {
    auto c = std::make_unique<TOCIConnection>();
    ApplyMode(GetParam(), *c);
    c->SetProp(prUsername, Variant(user));
    c->SetProp(prPassword, Variant(password));
    c->SetProp(prServer, Variant(server_.Address()));
    return c;
  }
  // The Oracle error a statement with one numeric output gets on this
  // server, 0 when it runs.
  static int ServerErrorOf(TOCIConnection& c, const std::string& sql) {
    TOCICommand q;
    q.SetConnection(&c);
    q.SetSQL(sql);
    for (int i = 0; i < q.Params.Count(); ++i) {
      q.Params[i]->SetParamType(pdOutput);
      q.Params[i]->SetDataType(dtInt32);
    }
    try {
      q.Execute();
      return 0;
    } catch (const EOraError& e) {
      return e.ErrorCode();
    }
  }
  OraTestServer server_;
};

TEST_P(OraConnectionTest, ConnectAndDisconnect) {
  auto c = NewConnection();
  c->Connect("");
  ASSERT_TRUE(c->Connected);
  EXPECT_TRUE(c->IsValid);
  EXPECT_EQ(c->StatementCallStyle, kCallStyleOCI80);
  EXPECT_FALSE(c->GetServerVersionFull().empty());
  EXPECT_FALSE(c->GetServerVersion().empty()) << c->GetServerVersionFull();
  EXPECT_GE(c->GetServerVersionNumber(), 10000);
  EXPECT_NE(c->CharsetId, 0) << "the session's character set is never 0";
  EXPECT_EQ(c->GetMaxStringSize(), 4000);
  c->Connect("");  // a second Connect does nothing
  EXPECT_TRUE(c->Connected);
  c->Disconnect();
  EXPECT_FALSE(c->Connected);
  EXPECT_EQ(c->GetSvcCtx(), nullptr);
  EXPECT_EQ(c->CharsetId, 0);
  EXPECT_TRUE(c->ServerVersion.empty());
  c->Disconnect();  // nothing when not connected
  c->Connect("");
  EXPECT_TRUE(c->Connected);
}

// The count the other tests end with sees a handle or a descriptor left
// behind, in Direct mode as through the stand-in.
TEST_P(OraConnectionTest, TheHandleCountSeesWhatIsLeftBehind) {
  auto c = NewConnection();
  c->Connect("");
  TOCISvcCtx* svc = c->GetSvcCtx();
  TOCI8API* api = svc->OCI8();
  void* stmt = nullptr;
  void* lob = nullptr;
  ASSERT_EQ(api->Call<oci8::OCIHandleAlloc>(svc->EnvHandle(), &stmt, ub4(OCI_HTYPE_STMT),
                                            size_t(0), nullptr),
            OCI_SUCCESS);
  ASSERT_EQ(api->Call<oci8::OCIDescriptorAlloc>(svc->EnvHandle(), &lob,
                                                ub4(OCI_DTYPE_LOB), size_t(0), nullptr),
            OCI_SUCCESS);
  OraHandleReport left = LeftOverHandles(GetParam());
  // The connection's own service context, server, session and error
  // handles, the statement and the locator.
  EXPECT_GE(left.Handles, 5) << left.Text();
  EXPECT_EQ(left.Descriptors, 1) << left.Text();
  EXPECT_EQ(left.Sessions, 1) << left.Text();
  EXPECT_EQ(left.Attachments, 1) << left.Text();
  EXPECT_EQ(api->Call<oci8::OCIHandleFree>(stmt, ub4(OCI_HTYPE_STMT)), OCI_SUCCESS);
  EXPECT_EQ(api->Call<oci8::OCIDescriptorFree>(lob, ub4(OCI_DTYPE_LOB)), OCI_SUCCESS);
  c->Disconnect();
  left = LeftOverHandles(GetParam());
  EXPECT_EQ(left.Handles + left.Descriptors + left.Sessions + left.Attachments, 0) << left.Text();
}

TEST_P(OraConnectionTest, WrongPasswordIsOra1017AndLeavesNothingOpen) {
  auto c = NewConnection("scott", "lion");
  try {
    c->Connect("");
    FAIL() << "logon accepted";
  } catch (const EOraError& e) {
    EXPECT_EQ(e.ErrorCode(), 1017);
    EXPECT_NE(e.Message().find("ORA-01017"), std::string::npos);
  }
  EXPECT_FALSE(c->Connected);
  EXPECT_EQ(c->GetSvcCtx(), nullptr);
  EXPECT_EQ(c->ServerHandle, nullptr);
  EXPECT_EQ(c->SessionHandle, nullptr);
  EXPECT_EQ(c->LastErrorCode, 1017u);
  c->SetProp(prPassword, Variant("tiger"));
  c->Connect("");
  EXPECT_TRUE(c->Connected);
}

TEST_P(OraConnectionTest, UnknownServiceIsRefused) {
  auto c = NewConnection();
  c->SetProp(prServer, Variant("127.0.0.1:" + std::to_string(server_.Port()) + "/NOSUCH"));
  EXPECT_THROW(c->Connect(""), EOraError);
  EXPECT_FALSE(c->Connected);
}

TEST_P(OraConnectionTest, UnicodeEnvironmentNeedsUseUnicode) {
  auto c = NewConnection();
  c->SetProp(prUnicodeEnvironment, Variant(true));
  try {
    c->Connect("");
    FAIL() << "connected";
  } catch (const EOraError&) {
    FAIL() << "an Oracle error instead of the option's message";
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(), "UseUnicode option must be set to True for Unicode OCI environment");
  }
  EXPECT_FALSE(c->Connected);
  EXPECT_EQ(c->GetSvcCtx(), nullptr);
}

TEST_P(OraConnectionTest, UnicodeEnvironmentLogon) {
  auto c = NewConnection();
  c->SetProp(prUnicodeEnvironment, Variant(true));
  c->SetProp(prUseUnicode, Variant(true));
  if (GetParam().IsOCI() && GetParam().ClientVersion < 9000) GTEST_SKIP() << "an 8.0 client has no Unicode environment";
  c->Connect("");
  EXPECT_TRUE(c->Connected);
  EXPECT_TRUE(c->GetSvcCtx()->UnicodeEnv());
  EXPECT_NE(c->GetServerVersionNumber(), 0);
}

TEST_P(OraConnectionTest, NlsSettingsAtLogon) {
  auto c = NewConnection();
  c->SetProp(prDateFormat, Variant("YYYY-MM-DD"));
  c->SetProp(prDateLanguage, Variant("GERMAN"));
  ClearPreparedTexts(GetParam());
  c->Connect("");
  EXPECT_TRUE(c->Connected);
  const std::string texts = PreparedTexts(GetParam());
  EXPECT_NE(texts.find("ALTER SESSION SET NLS_DATE_LANGUAGE='GERMAN'\n"), std::string::npos) << texts;
  EXPECT_NE(texts.find("ALTER SESSION SET NLS_DATE_FORMAT='YYYY-MM-DD'\n"), std::string::npos) << texts;
  EXPECT_NE(texts.find("FROM nls_session_parameters"), std::string::npos) << "the session query follows";
  EXPECT_LT(texts.find("ALTER SESSION"), texts.find("nls_session_parameters")) << texts;
}

// The session query reads the NLS values and the character lengths back
// from the server at logon.
TEST_P(OraConnectionTest, SessionInformationAtLogon) {
  auto c = NewConnection();
  c->SetProp(prDateFormat, Variant("YYYY-MM-DD"));
  c->Connect("");
  ClearPreparedTexts(GetParam());
  EXPECT_EQ(c->GetNlsParameter(nlsDateFormat), "YYYY-MM-DD");
  EXPECT_EQ(c->GetNlsParameter(nlsDateLanguage), "AMERICAN");
  EXPECT_EQ(c->GetNlsParameter(nlsNumericCharacters), ".,");
  EXPECT_FALSE(c->GetNlsParameter(nlsTimeStampFormat).empty());
  EXPECT_FALSE(c->GetNlsParameter(nlsTimeStampTZFormat).empty());
  EXPECT_EQ(PreparedTexts(GetParam()), "") << "nothing asked again";
  EXPECT_EQ(c->MinCharLength, 1);
  EXPECT_EQ(c->MaxCharLength, 4) << "an AL32UTF8 database";
  EXPECT_EQ(c->CharsetId, 873);
}

// Values that would end the literal they are written into, a schema that
// would end the identifier and a character-set name stay what they are:
// the server sees one statement each, with the value whole.
TEST_P(OraConnectionTest, SessionValuesCannotChangeTheirStatements) {
  const char* const charset = "UTF8'); drop table t; --";
  auto c = NewConnection();
  c->SetProp(prDateFormat, Variant("YYYY' TIME_ZONE='+05:00"));
  if (GetParam().Direct) {
    // Direct mode encodes text itself and refuses a character set it does
    // not know before logging on.
    c->SetProp(prCharset, Variant(charset));
    EXPECT_THROW(c->Connect(""), Exception);
    EXPECT_FALSE(c->Connected);
    c->SetProp(prCharset, Variant(""));
  } else {
    c->SetProp(prCharset, Variant(charset));
  }
  ClearPreparedTexts(GetParam());
  c->Connect("");
  ASSERT_TRUE(c->Connected);
  std::string texts = PreparedTexts(GetParam());
  EXPECT_NE(texts.find("ALTER SESSION SET NLS_DATE_FORMAT='YYYY'' TIME_ZONE=''+05:00'\n"), std::string::npos)
      << texts;
  if (!GetParam().Direct) {
    EXPECT_NE(texts.find("NLS_CHARSET_ID(:CharsetName)"), std::string::npos) << texts;
    EXPECT_EQ(texts.find("drop table"), std::string::npos) << "the character-set name travels as a bind value";
  }
  EXPECT_NE(c->CharsetId, 0) << "a name the server does not know never gives 0";
  ClearPreparedTexts(GetParam());
  try {
    c->SetProp(prSchema, Variant("HR\" ; drop table t; --"));
    FAIL() << "the whole text is one schema name, and no schema has it";
  } catch (const EOraError& e) {
    EXPECT_EQ(e.ErrorCode(), 1435);
  }
  texts = PreparedTexts(GetParam());
  EXPECT_NE(texts.find("ALTER SESSION SET CURRENT_SCHEMA = \"HR\"\" ; drop table t; --\"\n"), std::string::npos)
      << texts;
}

TEST_P(OraConnectionTest, AnOlderClientRefusesAUnicodeEnvironment) {
  if (!GetParam().IsOCI() || GetParam().ClientVersion >= 9000) GTEST_SKIP() << "the client has Unicode environments";
  auto c = NewConnection();
  c->SetProp(prUnicodeEnvironment, Variant(true));
  c->SetProp(prUseUnicode, Variant(true));
  try {
    c->Connect("");
    FAIL() << "an 8.0 client connected in a Unicode environment";
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(), "A Unicode OCI environment needs an Oracle client 9.0 or later");
  }
  EXPECT_FALSE(c->Connected);
  EXPECT_EQ(c->GetSvcCtx(), nullptr);
}

TEST_P(OraConnectionTest, LogonModes) {
  for (TConnectMode mode : {cmNormal, cmSysDBA, cmSysOper}) {
    auto c = NewConnection();
    c->SetProp(prConnectMode, Variant(static_cast<int32_t>(mode)));
    Variant v;
    c->GetProp(prConnectMode, v);
    EXPECT_EQ(VarToInt32(v), mode);
    c->Connect("");
    EXPECT_TRUE(c->Connected) << mode;
    EXPECT_EQ(c->DefaultSchema(), mode == cmNormal ? "SCOTT" : "SYS");
  }
}

TEST_P(OraConnectionTest, ProxySessions) {
  auto proxy = NewConnection();
  proxy->Connect("");
  auto c = NewConnection("scott", "");
  c->ProxyConnection = proxy.get();
  try {
    c->Connect("");
    FAIL() << "a proxy session was begun";
  } catch (const EOraError& e) {
    // A client library that refuses the proxy logon.
    EXPECT_TRUE(GetParam().IsOCI()) << e.Message();
    EXPECT_EQ(e.ErrorCode(), 28150);
  } catch (const Exception& e) {
    EXPECT_TRUE(GetParam().Direct);
    EXPECT_EQ(e.Message(), "Proxy sessions are not supported in Direct mode");
  }
  EXPECT_FALSE(c->Connected);
  EXPECT_EQ(c->SessionHandle, nullptr);
  EXPECT_TRUE(proxy->Connected);
}

INSTANTIATE_TEST_SUITE_P(Modes, OraConnectionTest, ::testing::ValuesIn(AllModes()), ModeName);

}  // namespace
}  // namespace kw::test
