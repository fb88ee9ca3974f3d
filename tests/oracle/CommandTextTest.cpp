// What the Oracle command makes of SQL text without a server: parameter
// markers, statement types, line ends, procedure call texts and the type
// tables.
#include <gtest/gtest.h>

#include "base/KwErrors.h"
#include "oracle/OraCommand.h"
#include "oracle/OraDataTypeMap.h"
#include "oracle/OraProcDescribe.h"
#include "oracle/OraPropCodes.h"
#include "oracle/client/OraOCITypes.h"

namespace kw {
namespace {

std::vector<std::string> Names(TOCICommand& c) {
  std::vector<std::string> names;
  for (int32_t i = 0; i < c.Params.Count(); ++i) names.push_back(c.Params.Items(i)->GetName());
  return names;
}

TEST(OraParseSQL, QuestionMarksBecomeNumberedNames) {
  TOCICommand c;
  c.SetSQL("select * from t where a = ? and b = ?");
  EXPECT_EQ(c.FinalSQL, "select * from t where a = :p1 and b = :p2");
  EXPECT_EQ(Names(c), (std::vector<std::string>{"p1", "p2"}));
  EXPECT_EQ(c.ParsedSQLType, qtSelect);
}

TEST(OraParseSQL, NamedMarkersOncePerNameWhateverTheCase) {
  TOCICommand c;
  c.SetSQL("insert into t values (:a, :A, :b1, :\"Quoted\")");
  EXPECT_EQ(c.FinalSQL, "insert into t values (:a, :A, :b1, :\"Quoted\")");
  EXPECT_EQ(c.ParsedSQLType, qtInsert);
  const auto names = Names(c);
  ASSERT_GE(names.size(), 2u);
  EXPECT_EQ(names[0], "a");
  EXPECT_EQ(names[1], "b1");
}

TEST(OraParseSQL, MarkersInStringsCommentsAndStoredCodeAreNoParameters) {
  struct Case {
    const char* sql;
    std::vector<std::string> names;
    TParsedSQLType type;
  } cases[] = {
      {"select ':x', q'[:y]' /* :z */ from dual -- :w\n where c = :v", {"v"}, qtSelect},
      {"create or replace procedure p(a number) is begin :x := a; end;", {}, qtUnknown},
      {"create trigger t before insert on x for each row begin :new.a := 1; end;", {}, qtUnknown},
      {"begin :out := :in + 1; end;", {"out", "in"}, qtUnknown},
      {"declare v number; begin :r := 1; end;", {"r"}, qtUnknown},
      {"update t set a = :a where b = :b", {"a", "b"}, qtUpdate},
      {"delete from t where a = :a", {"a"}, qtDelete},
      {"with q as (select :a x from dual) select * from q", {"a"}, qtSelect},
      {"explain plan for select :a from dual", {"a"}, qtUnknown},
      {"select a::int from t", {"int"}, qtSelect},
  };
  for (const Case& k : cases) {
    TOCICommand c;
    c.SetSQL(k.sql);
    EXPECT_EQ(Names(c), k.names) << k.sql;
    EXPECT_EQ(c.ParsedSQLType, k.type) << k.sql;
  }
}

// A text set again (the same statement run again, also after another)
// gives what a fresh command makes of it, with parameters of its own; a
// list that is not empty still gets the markers' names appended after its
// items.
TEST(OraParseSQL, TheSameTextAgainParsesAsANewCommandWould) {
  const char* texts[] = {
      "select * from t where a = ? and b = ?",
      "insert into t values (:a, :A, :b1)",
      "select a::int from t",
      "begin :out := :in + 1; end;",
      "create trigger t before insert on x for each row begin :new.a := 1; end;",
      "select 1 from dual",
  };
  TOCICommand reused;
  for (int round = 0; round < 2; ++round)
    for (const char* text : texts) {
      TOCICommand fresh;
      fresh.SetSQL(text);
      reused.Params.Clear();
      for (int again = 0; again < 2; ++again) {
        if (again == 1) {
          for (int32_t i = 0; i < reused.Params.Count(); ++i) reused.Params.Items(i)->SetValue(Variant(int32_t(7)));
          reused.Params.Clear();
        }
        reused.SetSQL(text);
        EXPECT_EQ(reused.FinalSQL, fresh.FinalSQL) << text;
        EXPECT_EQ(Names(reused), Names(fresh)) << text;
        EXPECT_EQ(reused.ParsedSQLType, fresh.ParsedSQLType) << text;
        for (int32_t i = 0; i < reused.Params.Count(); ++i)
          EXPECT_TRUE(reused.Params.Items(i)->GetNull()) << text << ": a parameter kept the value of the last run";
      }
    }

  // Set again without clearing, a text has exactly its own markers: none
  // left from the last parse, no name twice.
  TOCICommand again;
  again.SetSQL("select ? from t where b = ?");
  again.SetSQL("select ? from t where b = ?");
  EXPECT_EQ(Names(again), (std::vector<std::string>{"p1", "p2"}));
  again.SetSQL("select :a || :b from dual");
  again.SetSQL("select :b from dual");
  EXPECT_EQ(Names(again), (std::vector<std::string>{"b"}));
}

TEST(OraParseSQL, NoParsingWithoutParameterCheck) {
  TOCICommand c;
  c.SetProp(prParamCheck, Variant(false));
  c.SetSQL("select ? from dual");
  EXPECT_EQ(c.FinalSQL, "select ? from dual");
  EXPECT_EQ(c.Params.Count(), 0);
}

TEST(OraDetectSQLType, FirstKeywordAfterBrackets) {
  struct Case {
    const char* sql;
    TParsedSQLType type;
  } cases[] = {{"((select 1 from dual))", qtSelect}, {"insert into t values (1)", qtInsert},
               {"  UPDATE t set a = 1", qtUpdate}, {"delete t", qtDelete}, {"begin null; end;", qtUnknown},
               {"merge into t using s on (1=1)", qtUnknown}};
  for (const Case& k : cases) {
    TOCICommand c;
    c.SetProp(prDisableParamParsing, Variant(true));
    c.SetSQL(k.sql);
    c.DetectSQLType();
    EXPECT_EQ(c.ParsedSQLType, k.type) << k.sql;
  }
}

TEST(OraNormalizeSQL, LineEndsOutsideLiterals) {
  int32_t none = -1;
  EXPECT_EQ(TOCICommand::NormalizeSQL("a\r\nb\rc\nd", none), "a\nb\nc\nd");
  EXPECT_EQ(TOCICommand::NormalizeSQL("select 'x\r\ny' from dual\r\n", none), "select 'x\r\ny' from dual\n");
  EXPECT_EQ(TOCICommand::NormalizeSQL("select q'[it's\r\n]' from dual\r\n", none),
            "select q'[it's\r\n]' from dual\n");
  EXPECT_EQ(TOCICommand::NormalizeSQL("select 'a''\r\n' x\r\n", none), "select 'a''\r\n' x\n");
  EXPECT_EQ(TOCICommand::NormalizeSQL("-- it's\r\nselect 1\r\n", none), "-- it's\nselect 1\n");
  EXPECT_EQ(TOCICommand::NormalizeSQL("/* it's */\r\nselect 1", none), "/* it's */\nselect 1");
  // Quotes of a wrapped body are not tracked.
  EXPECT_EQ(TOCICommand::NormalizeSQL("create package p wrapped\r\na'b\r\nc", none), "create package p wrapped\na'b\nc");
}

TEST(OraNormalizeSQL, ErrorOffsetsMapBackToTheSource) {
  const std::string source = "select\r\n1\r\nfrom duall where x = 1";
  int32_t offset = 20;  // in the normalised text
  const std::string normal = TOCICommand::NormalizeSQL(source, offset);
  EXPECT_EQ(normal[20], source[22]);
  EXPECT_EQ(offset, 22);
  int32_t beyond = 1000;
  TOCICommand::NormalizeSQL(source, beyond);
  EXPECT_EQ(beyond, 1000);
  // Without a carriage return (lines ending in LF, comments, literals)
  // the text comes back as it is and every offset maps to itself.
  const std::string plain = "select 'a''\nb' -- c\n/* d */ from dual\nwhere q'[x]' = :y";
  for (int32_t at : {-1, 0, 7, 20, static_cast<int32_t>(plain.size()) - 1, static_cast<int32_t>(plain.size()), 5000}) {
    int32_t mapped = at;
    EXPECT_EQ(TOCICommand::NormalizeSQL(plain, mapped), plain);
    EXPECT_EQ(mapped, at);
  }
}

TOraParamDesc* AddParam(TOCICommand& c, const std::string& name, TParamDirection direction, TDataTypeCode type) {
  auto* p = static_cast<TOraParamDesc*>(c.AddParam());
  p->SetName(name);
  p->SetParamType(direction);
  p->SetDataType(type);
  return p;
}

TEST(OraProcCall, PositionalCall) {
  TOCICommand c;
  AddParam(c, "A", pdInput, dtDouble);
  AddParam(c, "B", pdOutput, dtAnsiString);
  EXPECT_EQ(c.CreateProcCall("P", false, false), "begin\r  P(:A, :B);\rend;");
  EXPECT_EQ(c.Params.Count(), 2);
}

TEST(OraProcCall, UnboundDefaultBeforeABoundParameterSwitchesToNamedNotation) {
  TOCICommand c;
  TOraParamDesc* a = AddParam(c, "A", pdInput, dtDouble);
  a->HasDefault = true;
  a->SetBound(false);
  AddParam(c, "B", pdOutput, dtAnsiString);
  EXPECT_EQ(c.CreateProcCall("P", false, false), "begin\r  P(B => :B);\rend;");
  // An unbound parameter after the bound ones keeps positional notation.
  TOCICommand d;
  AddParam(d, "A", pdInput, dtDouble);
  TOraParamDesc* b = AddParam(d, "B", pdInput, dtDouble);
  b->HasDefault = true;
  b->SetBound(false);
  EXPECT_EQ(d.CreateProcCall("P", false, false), "begin\r  P(:A);\rend;");
  d.SetProp(prNamedNotation, Variant(true));
  EXPECT_EQ(d.CreateProcCall("P", false, false), "begin\r  P(A => :A);\rend;");
}

TEST(OraProcCall, BooleansGoThroughIntegerVariables) {
  TOCICommand c;
  AddParam(c, "RESULT", pdResult, dtDouble);
  AddParam(c, "A", pdInput, dtDouble);
  AddParam(c, "B", pdInputOutput, dtBoolean);
  EXPECT_EQ(c.CreateProcCall("F", false, false),
            "declare\r  v_B boolean := sys.DIUTIL.INT_TO_BOOL(:B);\rbegin\r  :RESULT := F(:A, v_B);\r"
            "  :B := sys.DIUTIL.BOOL_TO_INT(v_B);\rend;");
  TOCICommand d;
  AddParam(d, "O", pdOutput, dtBoolean);
  EXPECT_EQ(d.CreateProcCall("P", false, false),
            "declare\r  v_O boolean;\rbegin\r  P(v_O);\r  :O := sys.DIUTIL.BOOL_TO_INT(v_O);\rend;");
}

TEST(OraProcCall, OverloadSuffixAndNamesThatCannotChangeTheText) {
  std::string name;
  int32_t overload = -1;
  SplitOverload("PKG.PROC:2", name, overload);
  EXPECT_EQ(name, "PKG.PROC");
  EXPECT_EQ(overload, 2);
  SplitOverload("PKG.PROC", name, overload);
  EXPECT_EQ(name, "PKG.PROC");
  EXPECT_EQ(overload, 0);
  TOCICommand c;
  AddParam(c, "A", pdInput, dtDouble);
  // A name that is no identifier travels as one quoted identifier.
  const std::string text = c.CreateProcCall("P(1); drop table t; --", false, false);
  EXPECT_EQ(text, "begin\r  \"P(1); DROP TABLE T; --\"(:A);\rend;");
  EXPECT_NE(c.CreateProcCall("scott.pkg.proc@remote", false, false).find("SCOTT.PKG.PROC@REMOTE(:A)"),
            std::string::npos);
}

TEST(OraProcCall, ArgumentQueryBindsTheNameParts) {
  const TArgumentQuery q = BuildArgumentQuery("SCOTT'--", "PKG", "PROC", 2);
  EXPECT_EQ(q.Text.find("SCOTT"), std::string::npos);
  EXPECT_EQ(q.Text.find('\''), std::string::npos);
  ASSERT_EQ(q.Binds.size(), 4u);
  EXPECT_EQ(q.Binds[0].Name, "OWNER");
  EXPECT_EQ(q.Binds[0].Value, "SCOTT'--");
  EXPECT_EQ(q.Binds[2].Value, "PKG");
  EXPECT_EQ(q.Binds[3].Value, "2");
  EXPECT_NE(q.Text.find("from ALL_ARGUMENTS"), std::string::npos);
  const TArgumentQuery own = BuildArgumentQuery("", "", "PROC", 1);
  EXPECT_NE(own.Text.find("from USER_ARGUMENTS"), std::string::npos);
  EXPECT_EQ(own.Binds.size(), 2u);
}

// ---------------------------------------------------------------- type tables

TEST(OraTypeCodes, DatabaseTypeIdsToDataTypes) {
  TOCICommand c;
  struct Case {
    uint16_t id;
    TDataTypeCode code;
  } cases[] = {{oraChar, dtFixedAnsiChar},      {oraVarchar2, dtAnsiString}, {oraNChar, dtOraFixedNChar},
               {oraNVarchar2, dtOraNVarChar},   {oraNumber, dtOraNumberObj}, {oraInteger, dtInt32},
               {oraFloat, dtDouble},            {oraBinaryFloat, dtOraBinaryFloat},
               {oraBinaryDouble, dtOraBinaryDouble}, {oraDate, dtDateTime}, {oraTimeStamp, dtOraTimeStampObj},
               {oraTimeStampTZ, dtOraTimeStampTZObj}, {oraTimeStampLTZ, dtOraTimeStampLTZObj},
               {oraIntervalYM, dtOraIntervalYMObj}, {oraIntervalDS, dtOraIntervalDSObj}, {oraBlob, dtOraBlobObj},
               {oraClob, dtOraClobObj},         {oraNClob, dtOraNClobObj},   {oraBFile, dtOraBFileObj},
               {oraCFile, dtOraCFileObj},       {oraLong, dtMemo},           {oraRaw, dtVarBytes},
               {oraLongRaw, dtBlob},            {oraRowID, dtOraRowId},      {oraURowID, dtOraURowId},
               {oraCursor, dtCursor},           {oraObject, dtObject},       {oraReference, dtReference},
               {oraXML, dtXML},                 {oraAnyData, dtOraAnyDataObj}, {oraLabel, dtOraLabel},
               {oraUndefined, dtOraUnknown},    {110, dtNone},               {oraDecimal, dtNone}};
  for (const Case& k : cases) EXPECT_EQ(c.OraTypeToDataType(k.id), k.code) << k.id;
}

TEST(OraTypeCodes, NumberColumnsByPrecisionScaleAndOptions) {
  TOCIConnection connection;
  TOCICommand c;
  c.SetConnection(&connection);
  EXPECT_EQ(c.GetFieldDataType(oraNumber, 5, 0, 0, false), dtInt32);
  EXPECT_EQ(c.GetFieldDataType(oraNumber, 20, 0, 0, false), dtDouble);
  connection.SetProp(prEnableLargeInt, Variant(true));
  EXPECT_EQ(c.GetFieldDataType(oraNumber, 18, 0, 0, false), dtInt64);
  EXPECT_EQ(c.GetFieldDataType(oraNumber, 20, 0, 0, false), dtDouble);
  connection.SetProp(prEnableNumbers, Variant(true));
  EXPECT_EQ(c.GetFieldDataType(oraNumber, 20, 0, 0, false), dtOraNumberObj);
  connection.SetProp(prNumberAsScaledBCD, Variant(true));
  EXPECT_EQ(c.GetFieldDataType(oraNumber, 10, 2, 0, false), dtScaledBCD);
  EXPECT_EQ(c.GetFieldDataType(oraNumber, 0, -127, 0, false), dtDouble);
  c.SetProp(prNumberAsString, Variant(true));
  EXPECT_EQ(c.GetFieldDataType(oraNumber, 5, 0, 0, false), dtAnsiString);
  c.SetProp(prNumberAsString, Variant(false));
  // A command's own limit wins over the connection's.
  c.SetProp(prIntegerPrecision, Variant(4));
  EXPECT_EQ(c.GetFieldDataType(oraNumber, 5, 0, 0, false), dtInt64);
  EXPECT_EQ(c.GetFieldDataType(oraVarchar2, 300, 0, 0, false), dtMemo);
  EXPECT_EQ(c.GetFieldDataType(oraVarchar2, 300, 0, 0, true), dtAnsiString);
  EXPECT_EQ(c.GetFieldDataType(oraRaw, 8, 0, 0, false), dtAnsiString);
  c.SetProp(prRawAsString, Variant(false));
  EXPECT_EQ(c.GetFieldDataType(oraRaw, 8, 0, 0, false), dtVarBytes);
  connection.SetProp(prUseUnicode, Variant(true));
  EXPECT_EQ(c.GetFieldDataType(oraVarchar2, 20, 0, 0, false), dtWideString);
  EXPECT_EQ(c.GetFieldDataType(oraClob, 0, 0, 0, false), dtOraWideClobObj);
  EXPECT_THROW(c.GetFieldDataType(oraInteger, 0, 0, 0, false), Exception);
}

TEST(OraTypeCodes, ExternalTypesOfEachCallStyle) {
  TOCICommand c;
  c.CallStyle = kCallStyleOCI80;
  struct Case {
    TDataTypeCode type;
    uint16_t sub;
    ub2 external;
  } oci8[] = {{dtAnsiString, 0, SQLT_CHR},       {dtAnsiString, dtFixedAnsiChar, SQLT_AFC},
              {dtWideString, dtOraFixedWideNChar, SQLT_AFC}, {dtFixedAnsiChar, 0, SQLT_AFC},
              {dtInt32, 0, SQLT_INT},            {dtUInt16, 0, SQLT_UIN},   {dtInt64, 0, SQLT_VNU},
              {dtOraNumberObj, 0, SQLT_VNU},     {dtDateTime, 0, SQLT_DAT}, {dtBoolean, 0, SQLT_INT},
              {dtVarBytes, 0, SQLT_BIN},         {dtBlob, 0, SQLT_LBI},     {dtMemo, 0, SQLT_LNG},
              {dtMemo, dtAnsiString, SQLT_CHR},  {dtCursor, 0, SQLT_RSET},  {dtOraRowId, 0, SQLT_RDD},
              {dtOraBlobObj, 0, SQLT_BLOB},      {dtOraWideClobObj, 0, SQLT_CLOB}, {dtOraBFileObj, 0, SQLT_BFILEE},
              {dtOraLabel, 0, SQLT_OSL},         {dtOraUnknown, 0, SQLT_CHR}};
  for (const Case& k : oci8) EXPECT_EQ(c.GetOCIType(k.type, k.sub, false), k.external) << k.type;
  EXPECT_THROW(c.GetOCIType(dtGuid, 0, false), Exception);
  c.CallStyle = kCallStyleOCI73;
  Case oci7[] = {{dtAnsiString, 0, SQLT_STR}, {dtWideString, dtFixedWideChar, SQLT_AFC}, {dtInt32, 0, SQLT_INT},
                 {dtBoolean, 0, SQLT_INT},    {dtDouble, 0, SQLT_FLT},   {dtDateTime, 0, SQLT_DAT},
                 {dtVarBytes, 0, SQLT_BIN},   {dtBlob, 0, SQLT_LBI},     {dtMemo, 0, SQLT_LNG},
                 {dtCursor, 0, SQLT_CUR},     {dtOraRowId, 0, SQLT_RID}, {dtOraLabel, 0, SQLT_OSL}};
  for (const Case& k : oci7) EXPECT_EQ(c.GetOCIType(k.type, k.sub, false), k.external) << k.type;
  EXPECT_THROW(c.GetOCIType(dtInt64, 0, false), Exception);
  // A label goes as the client's OS label (106) in both styles, never as
  // the label type 105.
  static_assert(SQLT_OSL == 106 && SQLT_LAB == 105);
  EXPECT_EQ(c.GetOCIType(dtOraLabel, 0, true), 106);
  c.CallStyle = kCallStyleOCI80;
  EXPECT_EQ(c.GetOCIType(dtOraLabel, 0, true), 106);
  c.CallStyle = kCallStyleNone;
  EXPECT_THROW(c.GetOCIType(dtInt32, 0, false), Exception);
}

TEST(OraCommandState, ExecuteWhileExecutingIsRefused) {
  TOCICommand c;
  c.SetCursorState(csExecuting);
  try {
    c.Execute();
    FAIL() << "reported success while executing";
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(), "The statement is already executing");
  }
  c.SetCursorState(csInactive);
  try {
    c.Execute();
    FAIL() << "executed without a session";
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(), "Session is not defined");
  }
}

TEST(OraCommandState, OptionsByPropertyCode) {
  TOCICommand c;
  struct Case {
    int32_t prop;
    Variant value;
  } cases[] = {{prFieldsAsString, Variant(true)}, {prCommandTimeout, Variant(5)},  {prCacheLobs, Variant(false)},
               {prReadRowId, Variant(true)},      {prRawAsString, Variant(false)}, {prNumberAsString, Variant(true)},
               {prTemporaryLobUpdate, Variant(true)}, {prNamedNotation, Variant(true)},
               {prLobPrefetchSize, Variant(4096)}};
  for (const Case& k : cases) {
    EXPECT_TRUE(c.SetProp(k.prop, k.value)) << k.prop;
    Variant v;
    EXPECT_TRUE(c.GetProp(k.prop, v)) << k.prop;
    EXPECT_EQ(VarToStr(v), VarToStr(k.value)) << k.prop;
  }
  EXPECT_TRUE(c.SetProp(prBCDPrecision, Variant("16 , 2")));
  EXPECT_EQ(c.NumberLimits[nlBCDPrecision], 16);
  EXPECT_EQ(c.NumberLimits[nlBCDScale], 2);
  Variant v;
  EXPECT_TRUE(c.GetProp(prNonBlocking, v));
  EXPECT_FALSE(VarToBoolean(v));
  EXPECT_TRUE(c.SetProp(prPrefetchRows, Variant(-1)));
  EXPECT_EQ(c.OwnCursor->EffectivePrefetch(), 0);
  EXPECT_THROW(c.GetProp(prThreadSafety, v), EAssertionFailed);
}

TEST(OraCursor, PrefetchFromFetchRows) {
  TOCICommand c;
  TOraCursor* cursor = c.OwnCursor;
  cursor->SetFetchRows(25);
  EXPECT_EQ(cursor->EffectivePrefetch(), 26);
  cursor->SetFetchRows(500);
  EXPECT_EQ(cursor->EffectivePrefetch(), 101);
  cursor->SetFetchRows(0);
  EXPECT_EQ(cursor->EffectivePrefetch(), 1);
  cursor->SetPrefetchRows(7);
  EXPECT_EQ(cursor->EffectivePrefetch(), 7);
  cursor->SetPrefetchRows(-1);
  EXPECT_EQ(cursor->EffectivePrefetch(), 0);
  for (TCursorState s : {csExecuted, csFetching, csFetchingAll}) {
    cursor->State = s;
    EXPECT_TRUE(cursor->CanFetch());
  }
  for (TCursorState s : {csPrepared, csFetched, csInactive}) {
    cursor->State = s;
    EXPECT_FALSE(cursor->CanFetch());
  }
}

}  // namespace
}  // namespace kw
