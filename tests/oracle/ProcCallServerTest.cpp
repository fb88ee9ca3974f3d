// Stored procedures of the test server described into parameters and called
// through the text the command builds, in every mode: IN, OUT and IN OUT
// arguments and a function result, BOOLEAN through the conversion package,
// package overloads, and an argument left to its default.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "OraModes.h"
#include "OraServerFixture.h"
#include "base/KwErrors.h"
#include "dataaccess/KwPropCodes.h"
#include "oracle/OraCommand.h"
#include "oracle/OraConnection.h"
#include "oracle/OraDataTypeMap.h"
#include "oracle/OraParamDesc.h"
#include "oracle/OraPropCodes.h"

namespace kw::test {
namespace {

class OraProcCallServerTest : public OraServerTest {
 protected:
  void SetUp() override {
    OraServerTest::SetUp();
    if (!IsSkipped() && !HasFatalFailure()) Open(connection_);
  }
  void TearDown() override {
    command_.reset();
    OraServerTest::TearDown();
  }

  // A command whose text is the call of the named procedure, its
  // parameters from the server's describe.
  TOCICommand& Call(const std::string& name) {
    command_ = std::make_unique<TOCICommand>();
    command_->SetConnection(&connection_);
    text_ = command_->CreateProcCall(name, true, false);
    // The parameters are the described ones, not parsed from the text.
    command_->DisableParamParsing = true;
    command_->SetSQL(text_);
    return *command_;
  }
  static TOraParamDesc* Param(TOCICommand& c, const char* name) {
    return static_cast<TOraParamDesc*>(c.Params.ParamByName(name));
  }
  static std::vector<std::string> Names(TOCICommand& c) {
    std::vector<std::string> names;
    for (int32_t i = 0; i < c.Params.Count(); ++i) names.push_back(c.Params.Items(i)->GetName());
    return names;
  }

  std::unique_ptr<TOCICommand> command_;
  std::string text_;  // the call text of the last Call
};


TEST_P(OraProcCallServerTest, AFunctionWithInOutAndInOutArguments) {
  const std::string f = Name("pc_add");
  Run("CREATE OR REPLACE FUNCTION " + f +
      " (a NUMBER, b IN OUT VARCHAR2, c OUT NUMBER) RETURN NUMBER IS "
      "BEGIN b := b || '!'; c := a * 2; RETURN a + 1; END;");
  TOCICommand& c = Call(f);
  ASSERT_EQ(Names(c), (std::vector<std::string>{"RESULT", "A", "B", "C"}));
  EXPECT_EQ(Param(c, "RESULT")->GetParamType(), pdResult);
  EXPECT_EQ(Param(c, "A")->GetParamType(), pdInput);
  EXPECT_EQ(Param(c, "B")->GetParamType(), pdInputOutput);
  EXPECT_EQ(Param(c, "C")->GetParamType(), pdOutput);
  Param(c, "A")->SetValue(Variant(41));
  Param(c, "B")->SetSize(100);  // a described VARCHAR2 argument has no length
  Param(c, "B")->SetValue(Variant("hi"));
  c.Execute();
  EXPECT_EQ(VarToInt32(Param(c, "RESULT")->GetValue()), 42);
  EXPECT_EQ(VarToStr(Param(c, "B")->GetValue()), "hi!");
  EXPECT_EQ(VarToInt32(Param(c, "C")->GetValue()), 82);
}

// BOOLEAN has no bind type: the call goes through integer variables.
TEST_P(OraProcCallServerTest, BooleansBothWays) {
  const std::string f = Name("pc_not");
  Run("CREATE OR REPLACE FUNCTION " + f + " (x BOOLEAN, y OUT BOOLEAN) RETURN BOOLEAN IS "
      "BEGIN y := x; RETURN NOT x; END;");
  TOCICommand& c = Call(f);
  ASSERT_EQ(Names(c), (std::vector<std::string>{"RESULT", "X", "Y"}));
  for (const char* n : {"RESULT", "X", "Y"}) EXPECT_EQ(Param(c, n)->GetDataType(), dtBoolean) << n;
  EXPECT_NE(text_.find("DIUTIL.INT_TO_BOOL"), std::string::npos) << text_;
  for (bool x : {true, false}) {
    Param(c, "X")->SetValue(Variant(x));
    c.Execute();
    EXPECT_EQ(VarToBoolean(Param(c, "RESULT")->GetValue()), !x);
    EXPECT_EQ(VarToBoolean(Param(c, "Y")->GetValue()), x);
  }
}

// Each overload of a package procedure by its number.
TEST_P(OraProcCallServerTest, PackageOverloads) {
  const std::string pkg = Name("pc_pkg");
  Run("CREATE OR REPLACE PACKAGE " + pkg +
      " IS PROCEDURE p(a NUMBER, r OUT VARCHAR2); PROCEDURE p(a VARCHAR2, b VARCHAR2, r OUT VARCHAR2); END;");
  Run("CREATE OR REPLACE PACKAGE BODY " + pkg +
      " IS PROCEDURE p(a NUMBER, r OUT VARCHAR2) IS BEGIN r := 'number ' || TO_CHAR(a); END; "
      "PROCEDURE p(a VARCHAR2, b VARCHAR2, r OUT VARCHAR2) IS BEGIN r := a || '+' || b; END; END;");
  {
    TOCICommand& c = Call(pkg + ".p:1");
    ASSERT_EQ(Names(c), (std::vector<std::string>{"A", "R"}));
    Param(c, "R")->SetSize(100);
    Param(c, "A")->SetValue(Variant(7));
    c.Execute();
    EXPECT_EQ(VarToStr(Param(c, "R")->GetValue()), "number 7");
  }
  TOCICommand& c = Call(pkg + ".p:2");
  ASSERT_EQ(Names(c), (std::vector<std::string>{"A", "B", "R"}));
  Param(c, "R")->SetSize(100);
  Param(c, "A")->SetValue(Variant("x"));
  Param(c, "B")->SetValue(Variant("y"));
  c.Execute();
  EXPECT_EQ(VarToStr(Param(c, "R")->GetValue()), "x+y");
}

// An argument with a default that is left unbound before a bound one: the
// call names its arguments and the server takes the default.
TEST_P(OraProcCallServerTest, ADefaultLeftOutSwitchesToNamedNotation) {
  const std::string p = Name("pc_def");
  Run("CREATE OR REPLACE FUNCTION " + p +
      " (b NUMBER, a NUMBER := 5, c NUMBER := 7) RETURN NUMBER IS BEGIN RETURN b * 100 + a * 10 + c; END;");
  TOCICommand& c = Call(p);
  ASSERT_EQ(Names(c), (std::vector<std::string>{"RESULT", "B", "A", "C"}));
  EXPECT_FALSE(Param(c, "B")->HasDefault);
  EXPECT_TRUE(Param(c, "A")->HasDefault);
  Param(c, "A")->SetBound(false);
  Param(c, "B")->SetValue(Variant(1));
  Param(c, "C")->SetValue(Variant(3));
  const std::string text = c.CreateProcCall(p, false, false);
  EXPECT_NE(text.find("C => :C"), std::string::npos) << text;
  EXPECT_EQ(text.find(":A"), std::string::npos) << text;
  c.SetSQL(text);
  c.Execute();
  EXPECT_EQ(VarToInt32(Param(c, "RESULT")->GetValue()), 153);
}

TEST_P(OraProcCallServerTest, AnUnknownProcedureIsTheServersError) {
  try {
    Call(Name("pc_none"));
    ADD_FAILURE() << "described a procedure that does not exist";
  } catch (const EOraError& e) {
    EXPECT_NE(e.ErrorCode(), 0) << e.Message();
  }
}

INSTANTIATE_TEST_SUITE_P(Modes, OraProcCallServerTest, ::testing::ValuesIn(AllModes()), ModeName);

}  // namespace
}  // namespace kw::test
