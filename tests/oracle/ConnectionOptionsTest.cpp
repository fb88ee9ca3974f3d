// The options of the Oracle connection by property code, and the text of
// the session set-up statements.
#include <gtest/gtest.h>

#include <functional>

#include "base/KwErrors.h"
#include "memdata/MemData.Types.h"
#include "oracle/OraConnection.h"
#include "oracle/OraPropCodes.h"

namespace kw {
namespace {

TEST(OraConnectionOptions, DefaultsOfANewConnection) {
  TOCIConnection c;
  EXPECT_TRUE(c.AutoCommit);
  EXPECT_TRUE(c.ThreadSafety);
  EXPECT_EQ(c.CallStyle, kCallStyleNone);
  EXPECT_TRUE(c.EnableIntegers);
  EXPECT_TRUE(c.UnicodeClobs);
  EXPECT_FALSE(c.UnicodeAsNational);
  EXPECT_TRUE(c.MaxCharSizeAuto);
  EXPECT_EQ(c.NumberLimits, (TNumberLimits{0, 9, 0, 15, 14, 4, 39, 39}));
  EXPECT_EQ(c.Nls[nlsDateLanguage].Name, "NLS_DATE_LANGUAGE");
  EXPECT_EQ(c.Nls[nlsTimeStampTZFormat].Name, "NLS_TIMESTAMP_TZ_FORMAT");
}

// Each code sets its field; the codes the connection answers itself give
// the value back.
TEST(OraConnectionOptions, EveryCodeByTable) {
  struct Case {
    int32_t prop;
    Variant value;
    bool gettable;
    std::function<bool(const TOCIConnection&)> check;
  } cases[] = {
      {prConnectionTimeout, Variant(15), true, [](const TOCIConnection& c) { return c.ConnectionTimeout == 15; }},
      {prIPVersion, Variant(2), true, [](const TOCIConnection& c) { return c.IPVersion == 2; }},
      {prUseUnicode, Variant(true), true, [](const TOCIConnection& c) { return c.UseUnicode; }},
      {prThreadSafety, Variant(false), false, [](const TOCIConnection& c) { return !c.ThreadSafety; }},
      {prConnectMode, Variant(2), true, [](const TOCIConnection& c) { return c.ConnectMode == cmSysDBA; }},
      {prCharLength, Variant(3), true, [](const TOCIConnection& c) { return c.MaxCharSize == 3 && !c.MaxCharSizeAuto; }},
      {prEnableIntegers, Variant(false), false, [](const TOCIConnection& c) { return !c.EnableIntegers; }},
      {prInternalName, Variant("app"), false, [](const TOCIConnection& c) { return c.InternalName == "app"; }},
      {prCharset, Variant("WE8ISO8859P1"), true, [](const TOCIConnection& c) { return c.CharsetName == "WE8ISO8859P1"; }},
      {prDateLanguage, Variant("GERMAN"), true,
       [](const TOCIConnection& c) { return c.Nls[nlsDateLanguage].Value == "GERMAN" && c.Nls[nlsDateLanguage].Changed; }},
      {prDateFormat, Variant("YYYY-MM-DD"), true,
       [](const TOCIConnection& c) { return c.Nls[nlsDateFormat].Value == "YYYY-MM-DD"; }},
      {prTimeStampFormat, Variant("YYYY"), true, [](const TOCIConnection& c) { return c.Nls[nlsTimeStampFormat].Changed; }},
      {prTimeStampTZFormat, Variant("YYYY TZH"), true,
       [](const TOCIConnection& c) { return c.Nls[nlsTimeStampTZFormat].Changed; }},
      {prNumericCharacters, Variant(",."), true,
       [](const TOCIConnection& c) { return c.Nls[nlsNumericCharacters].Value == ",."; }},
      {prEnableNumbers, Variant(true), false, [](const TOCIConnection& c) { return c.EnableNumbers; }},
      {prIntegerPrecision, Variant(5), false, [](const TOCIConnection& c) { return c.NumberLimits[nlInteger] == 5; }},
      {prFloatPrecision, Variant(12), false, [](const TOCIConnection& c) { return c.NumberLimits[nlFloat] == 12; }},
      {prKeepOCIData, Variant(true), false, [](const TOCIConnection& c) { return c.KeepOCIData; }},
      {prStatementCache, Variant(true), false, [](const TOCIConnection& c) { return c.StatementCache; }},
      {prStatementCacheSize, Variant(40), false, [](const TOCIConnection& c) { return c.StatementCacheSize == 40u; }},
      {prHomeName, Variant("other"), true, [](const TOCIConnection& c) { return c.HomeName == "other"; }},
      {prDirect, Variant(true), true,
       [](const TOCIConnection& c) { return c.Direct && c.CallStyle == kCallStyleOCI80; }},
      {prClientIdentifier, Variant("job 7"), false, [](const TOCIConnection& c) { return c.ClientIdentifier == "job 7"; }},
      {prOptimizerMode, Variant(3), false, [](const TOCIConnection& c) { return c.OptimizerMode == omFirstRows10; }},
      {prSchema, Variant("HR"), true, [](const TOCIConnection& c) { return c.Schema == "HR"; }},
      {prTimeStampAsString, Variant(true), false, [](const TOCIConnection& c) { return c.TimeStampAsString; }},
      {prIntervalAsString, Variant(true), false, [](const TOCIConnection& c) { return c.IntervalAsString; }},
      {prSmallIntPrecision, Variant(4), false, [](const TOCIConnection& c) { return c.NumberLimits[nlSmallInt] == 4; }},
      {prLargeIntPrecision, Variant(18), false, [](const TOCIConnection& c) { return c.NumberLimits[nlLargeInt] == 18; }},
      {prBCDPrecision, Variant("10"), false,
       [](const TOCIConnection& c) { return c.NumberLimits[nlBCDPrecision] == 10 && c.NumberLimits[nlBCDScale] == 0; }},
      {prFmtBCDPrecision, Variant(" 16 , 2 "), false,
       [](const TOCIConnection& c) { return c.NumberLimits[nlFmtBCDPrecision] == 16 && c.NumberLimits[nlFmtBCDScale] == 2; }},
      {prEnableLargeInt, Variant(true), false, [](const TOCIConnection& c) { return c.EnableLargeInt; }},
      {prUnicodeEnvironment, Variant(true), true, [](const TOCIConnection& c) { return c.UnicodeEnvironment; }},
      {prUnicodeClobs, Variant(false), false, [](const TOCIConnection& c) { return !c.UnicodeClobs; }},
      {prUnicodeAsNational, Variant(true), false, [](const TOCIConnection& c) { return c.UnicodeAsNational; }},
      {prSubscriptionPort, Variant(5000), false, [](const TOCIConnection& c) { return c.SubscriptionPort == 5000u; }},
      {prSSLServerCertDN, Variant("CN=db"), true, [](const TOCIConnection& c) { return c.SSLOptions->ServerCertDN == "CN=db"; }},
  };
  for (const Case& k : cases) {
    TOCIConnection c;
    EXPECT_TRUE(c.SetProp(k.prop, k.value)) << k.prop;
    EXPECT_TRUE(k.check(c)) << k.prop;
    if (!k.gettable) continue;
    Variant v;
    EXPECT_TRUE(c.GetProp(k.prop, v)) << k.prop;
    EXPECT_EQ(VarToStr(v), VarToStr(k.value)) << k.prop;
  }
}

TEST(OraConnectionOptions, CodesPassedToTheFramework) {
  TOCIConnection c;
  EXPECT_TRUE(c.SetProp(prUsername, Variant("scott")));
  EXPECT_EQ(c.Username, "scott");
  EXPECT_TRUE(c.SetProp(prAutoCommit, Variant(false)));
  EXPECT_FALSE(c.AutoCommit);
  Variant v;
  EXPECT_TRUE(c.GetProp(prMaxStringSize, v));
  EXPECT_EQ(VarToInt32(v), 0) << "not known before a session";
  // A code no class knows is an internal error.
  EXPECT_THROW(c.SetProp(6, Variant(1)), EAssertionFailed);
  EXPECT_THROW(c.GetProp(prThreadSafety, v), EAssertionFailed);
}

TEST(OraConnectionOptions, CallStyleSwitches) {
  TOCIConnection c;
  c.SetProp(prUseOCI7, Variant(true));
  EXPECT_EQ(c.CallStyle, kCallStyleOCI73);
  c.SetProp(prDirect, Variant(true));
  EXPECT_EQ(c.CallStyle, kCallStyleOCI80);
  c.SetProp(prDirect, Variant(false));
  EXPECT_EQ(c.CallStyle, kCallStyleOCI80) << "leaving Direct mode keeps the style";
  c.SetProp(prUseOCI7, Variant(false));
  EXPECT_EQ(c.CallStyle, kCallStyleNone);
}

TEST(OraConnectionOptions, CharLengthZeroIsAutomatic) {
  TOCIConnection c;
  c.SetProp(prCharLength, Variant(3));
  Variant v;
  c.GetProp(prCharLength, v);
  EXPECT_EQ(VarToInt32(v), 3);
  c.SetProp(prCharLength, Variant(0));
  EXPECT_TRUE(c.MaxCharSizeAuto);
  c.GetProp(prCharLength, v);
  EXPECT_EQ(VarToInt32(v), 0);
}

TEST(OraConnectionOptions, EmptyNlsValueClearsWithoutTellingTheServer) {
  TOCIConnection c;
  c.SetProp(prDateFormat, Variant("YYYY"));
  EXPECT_TRUE(c.Nls[nlsDateFormat].Changed);
  c.SetProp(prDateFormat, Variant(""));
  EXPECT_FALSE(c.Nls[nlsDateFormat].Changed);
  EXPECT_EQ(c.Nls[nlsDateFormat].Value, "");
}

TEST(OraConnectionOptions, AssignCopiesTheOptions) {
  TOCIConnection a, b;
  a.SetProp(prUsername, Variant("scott"));
  a.SetProp(prConnectMode, Variant(2));
  a.SetProp(prDateFormat, Variant("YYYY"));
  a.SetProp(prBCDPrecision, Variant("12,3"));
  a.SetProp(prSchema, Variant("HR"));
  a.SetProp(prDirect, Variant(true));
  b.Assign(&a);
  EXPECT_EQ(b.Username, "scott");
  EXPECT_EQ(b.ConnectMode, cmSysDBA);
  EXPECT_EQ(b.Nls[nlsDateFormat].Value, "YYYY");
  EXPECT_EQ(b.NumberLimits[nlBCDPrecision], 12);
  EXPECT_EQ(b.Schema, "HR");
  EXPECT_TRUE(b.Direct);
}

TEST(OraSessionText, ValuesCannotChangeTheStatement) {
  EXPECT_EQ(SessionParameterSQL("NLS_DATE_FORMAT", "YYYY-MM-DD"), "ALTER SESSION SET NLS_DATE_FORMAT='YYYY-MM-DD'");
  EXPECT_EQ(SessionParameterSQL("NLS_DATE_FORMAT", "YYYY' TIME_ZONE='+05:00"),
            "ALTER SESSION SET NLS_DATE_FORMAT='YYYY'' TIME_ZONE=''+05:00'");
  EXPECT_EQ(CurrentSchemaSQL("HR"), "ALTER SESSION SET CURRENT_SCHEMA = HR");
  EXPECT_EQ(CurrentSchemaSQL("\"Mixed Case\""), "ALTER SESSION SET CURRENT_SCHEMA = \"Mixed Case\"");
  EXPECT_EQ(CurrentSchemaSQL("hr; drop table t"), "ALTER SESSION SET CURRENT_SCHEMA = \"hr; drop table t\"");
  EXPECT_EQ(CurrentSchemaSQL("a.b"), "ALTER SESSION SET CURRENT_SCHEMA = \"a.b\"");
  EXPECT_EQ(CurrentSchemaSQL("x\" y"), "ALTER SESSION SET CURRENT_SCHEMA = \"x\"\" y\"");
}

TEST(OraConnectionOptions, ObjectValuesWithoutTheObjectLayer) {
  TOCIConnection c;
  try {
    c.CreateObject(dtCursor);
    FAIL() << "a cursor object was made";
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(), "Invalid object type");
  }
}

}  // namespace
}  // namespace kw
