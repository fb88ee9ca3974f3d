// Stored procedures with object-typed arguments described into parameters,
// on both describe roads (the client interface's describe, and the
// DBMS_DESCRIBE block a server of version 8.0.5 gets): each argument's kind,
// the value object of its type (from the dictionary's argument views or the
// describe itself), and the text that calls it, positional and named;
// then calls through that text with object values both ways, every
// argument read back.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ObjectServerFixture.h"
#include "OraModes.h"
#include "OraServerFixture.h"
#include "base/KwErrors.h"
#include "oracle/OraCommand.h"
#include "oracle/OraConnection.h"
#include "oracle/OraDataTypeMap.h"
#include "oracle/OraParamDesc.h"
#include "oracle/client/OraCall.h"
#include "oracle/objects/OraCollection.h"
#include "oracle/objects/OraObject.h"
#include "oracle/objects/OraObjectType.h"
#include "oracle/objects/OraObjectTypes.h"
#include "oracle/objects/OraRef.h"
#include "oracle/objects/OraXml.h"

namespace kw::test {
namespace {

// The describe road of a test.
enum TRoad { rdDescribe, rdPackage };
const char* RoadName(TRoad road) { return road == rdDescribe ? "describe" : "DBMS_DESCRIBE"; }

class OraProcObjectServerTest : public OraServerTest {
 protected:
  static void SetUpTestSuite() {
    StartServer({"--user", "blake/lion/18453"});
    if (!server_->Running()) return;
    const OraMode first = AllModes().front();
    TOCIConnection scott, blake;
    Open(first, scott);
    Open(first, blake, "blake", "lion");
    for (const char* sql : {
             "CREATE TYPE PO_PT AS OBJECT (X NUMBER, Y VARCHAR2(20))",
             "CREATE TYPE PO_NUMS AS VARRAY(5) OF NUMBER",
             "CREATE TYPE PO_PTS AS TABLE OF PO_PT",
             "CREATE TABLE PO_STORE (ID NUMBER, P PO_PT)",
             "CREATE TABLE PO_OBJS OF PO_PT",
             "INSERT INTO PO_OBJS VALUES (PO_PT(3, 'three'))",
             "CREATE PROCEDURE PO_PUT(ID NUMBER, P PO_PT) IS BEGIN INSERT INTO PO_STORE VALUES (ID, P); END;",
             "CREATE PROCEDURE PO_NUMS_OUT(N NUMBER, A OUT PO_NUMS) IS BEGIN A := PO_NUMS(N, N * 10, N * 100); END;",
             "CREATE PROCEDURE PO_SHIFT(A IN OUT PO_PTS) IS BEGIN "
             "FOR I IN 1 .. A.COUNT LOOP A(I).X := A(I).X + 1; END LOOP; A.EXTEND; A(A.COUNT) := PO_PT(99, 'new'); END;",
             "CREATE FUNCTION PO_MAKE(X NUMBER, Y VARCHAR2) RETURN PO_PT IS BEGIN RETURN PO_PT(X, Y); END;",
             "CREATE PROCEDURE PO_DEREF(R REF PO_PT, Y OUT VARCHAR2) IS BEGIN "
             "SELECT O.Y INTO Y FROM PO_OBJS O WHERE REF(O) = R; END;",
             "CREATE PROCEDURE PO_GETREF(X NUMBER, R OUT REF PO_PT) IS BEGIN "
             "SELECT REF(O) INTO R FROM PO_OBJS O WHERE O.X = X; END;",
             "CREATE PROCEDURE PO_XML(D IN OUT XMLTYPE) IS BEGIN D := XMLTYPE('<r>' || D.GETSTRINGVAL() || '</r>'); END;",
             "CREATE PACKAGE PO_PKG IS PROCEDURE P(A NUMBER, R OUT VARCHAR2); "
             "PROCEDURE P(A PO_PT, R OUT VARCHAR2); END;",
             "CREATE PACKAGE BODY PO_PKG IS PROCEDURE P(A NUMBER, R OUT VARCHAR2) IS BEGIN R := 'n' || A; END; "
             "PROCEDURE P(A PO_PT, R OUT VARCHAR2) IS BEGIN R := A.Y || A.X; END; END;",
             "CREATE TYPE PO_GONE AS OBJECT (N NUMBER)",
             "CREATE PROCEDURE PO_USES_GONE(G PO_GONE, R OUT NUMBER) IS BEGIN R := G.N; END;",
             "DROP TYPE PO_GONE FORCE",
         })
      Run(scott, sql);
    for (const char* sql : {
             "CREATE TYPE PO_B AS OBJECT (N NUMBER)",
             "CREATE PROCEDURE PO_OTHER(B IN OUT PO_B) IS BEGIN B.N := B.N * 2; END;",
             "GRANT EXECUTE ON PO_OTHER TO SCOTT",
             "GRANT EXECUTE ON PO_B TO SCOTT",
         })
      Run(blake, sql);
    blake.Disconnect();
    scott.Disconnect();
  }

  void SetUp() override {
    OraServerTest::SetUp();
    if (IsSkipped()) return;
    Open(connection_);
    serverVersion_ = connection_.GetServerVersionNumber();
  }
  void TearDown() override {
    command_.reset();
    if (!IsSkipped()) {
      OraServerTest::TearDown();
      EXPECT_EQ(ObjectTypes().Count(), 0u) << "descriptors left in the registry";
    }
  }

  // A new command whose parameters are the procedure's, described on the
  // road; the text that calls it.
  std::string Describe(const std::string& name, TRoad road) {
    command_ = std::make_unique<TOCICommand>();
    command_->SetConnection(&connection_);
    // A server of 8.0.5 is described through the DBMS_DESCRIBE block; a
    // client library of the OCI 7 calls would take odessp instead, which
    // the stand-in has not.
    TOracleHome* home = connection_.GetSvcCtx()->Home();
    const uint8_t capabilities = home->Capabilities;
    connection_.ServerVersionNumber = road == rdPackage ? 8050 : serverVersion_;
    if (road == rdPackage) home->Capabilities &= static_cast<uint8_t>(~kCapOCI7);
    struct Restore {
      TOCIConnection& c;
      uint16_t v;
      TOracleHome* home;
      uint8_t capabilities;
      ~Restore() {
        c.ServerVersionNumber = v;
        home->Capabilities = capabilities;
      }
    } restore{connection_, serverVersion_, home, capabilities};
    return command_->CreateProcCall(name, true, false);
  }
  // What PO_STORE holds for the id, as "X|Y", read through the server.
  std::string StoredPoint(int id) {
    TOCICommand q;
    q.SetConnection(&connection_);
    q.SetSQL("BEGIN SELECT TO_CHAR(s.P.X) || '|' || s.P.Y INTO :R FROM PO_STORE s WHERE s.ID = :ID; END;");
    q.Params.ParamByName("ID")->SetValue(Variant(id));
    auto* r = static_cast<TOraParamDesc*>(q.Params.ParamByName("R"));
    r->SetDataType(dtAnsiString);
    r->SetParamType(pdOutput);
    r->SetSize(100);
    q.Execute();
    return VarToStr(r->GetValue());
  }
  TOraParamDesc* Param(int32_t i) const { return static_cast<TOraParamDesc*>(command_->Params.Items(i)); }

  uint16_t serverVersion_ = 0;
  std::unique_ptr<TOCICommand> command_;
};

// What one described parameter must be.
struct TExpectedParam {
  const char* Name;
  TParamDirection Direction;
  TDataTypeCode DataType;
  const char* TypeName;  // the value object's type; nullptr: no value object
};

struct TDescribeCase {
  const char* Procedure;
  std::vector<TExpectedParam> Params;
  const char* Positional;  // the call text
  const char* Named;       // the same with NamedNotation on
};

const std::vector<TDescribeCase>& DescribeCases() {
  static const std::vector<TDescribeCase> cases = {
      {"PO_PUT",
       {{"ID", pdInput, dtDouble, nullptr}, {"P", pdInput, dtObject, "SCOTT.PO_PT"}},
       "begin\r  PO_PUT(:ID, :P);\rend;",
       "begin\r  PO_PUT(ID => :ID, P => :P);\rend;"},
      {"PO_NUMS_OUT",
       {{"N", pdInput, dtDouble, nullptr}, {"A", pdOutput, dtArray, "SCOTT.PO_NUMS"}},
       "begin\r  PO_NUMS_OUT(:N, :A);\rend;",
       "begin\r  PO_NUMS_OUT(N => :N, A => :A);\rend;"},
      {"PO_SHIFT",
       {{"A", pdInputOutput, dtTable, "SCOTT.PO_PTS"}},
       "begin\r  PO_SHIFT(:A);\rend;",
       "begin\r  PO_SHIFT(A => :A);\rend;"},
      {"po_make",
       {{"RESULT", pdResult, dtObject, "SCOTT.PO_PT"},
        {"X", pdInput, dtDouble, nullptr},
        {"Y", pdInput, dtAnsiString, nullptr}},
       "begin\r  :RESULT := PO_MAKE(:X, :Y);\rend;",
       "begin\r  :RESULT := PO_MAKE(X => :X, Y => :Y);\rend;"},
      {"PO_DEREF",
       {{"R", pdInput, dtReference, "SCOTT.PO_PT"}, {"Y", pdOutput, dtAnsiString, nullptr}},
       "begin\r  PO_DEREF(:R, :Y);\rend;",
       "begin\r  PO_DEREF(R => :R, Y => :Y);\rend;"},
      {"PO_XML",
       {{"D", pdInputOutput, dtXML, "SYS.XMLTYPE"}},
       "begin\r  PO_XML(:D);\rend;",
       "begin\r  PO_XML(D => :D);\rend;"},
      {"PO_PKG.P:2",
       {{"A", pdInput, dtObject, "SCOTT.PO_PT"}, {"R", pdOutput, dtAnsiString, nullptr}},
       "begin\r  PO_PKG.P(:A, :R);\rend;",
       "begin\r  PO_PKG.P(A => :A, R => :R);\rend;"},
      {"PO_PKG.P:1",
       {{"A", pdInput, dtDouble, nullptr}, {"R", pdOutput, dtAnsiString, nullptr}},
       "begin\r  PO_PKG.P(:A, :R);\rend;",
       "begin\r  PO_PKG.P(A => :A, R => :R);\rend;"},
      // another schema's procedure by a two-part name: the first part is
      // no package but its owner
      {"BLAKE.PO_OTHER",
       {{"B", pdInputOutput, dtObject, "BLAKE.PO_B"}},
       "begin\r  BLAKE.PO_OTHER(:B);\rend;",
       "begin\r  BLAKE.PO_OTHER(B => :B);\rend;"},
  };
  return cases;
}

// The value object a parameter of that kind must hold.
bool HoldsKindOf(TSharedObject* value, TDataTypeCode type) {
  switch (type) {
    case dtReference: return dynamic_cast<TOraRef*>(value) != nullptr;
    case dtXML: return dynamic_cast<TOraXML*>(value) != nullptr;
    case dtTable: return dynamic_cast<TOraNestTable*>(value) != nullptr;
    case dtArray: return dynamic_cast<TOraArray*>(value) != nullptr && dynamic_cast<TOraNestTable*>(value) == nullptr;
    case dtObject:
      return dynamic_cast<TOraObject*>(value) != nullptr && dynamic_cast<TOraArray*>(value) == nullptr &&
             dynamic_cast<TOraRef*>(value) == nullptr && dynamic_cast<TOraXML*>(value) == nullptr;
    default: return false;
  }
}

TEST_P(OraProcObjectServerTest, ObjectTypedArgumentsOnBothRoads) {
  for (TRoad road : {rdDescribe, rdPackage}) {
    for (const TDescribeCase& k : DescribeCases()) {
      SCOPED_TRACE(std::string(RoadName(road)) + " " + k.Procedure);
      const std::string text = Describe(k.Procedure, road);
      ASSERT_EQ(command_->Params.Count(), static_cast<int32_t>(k.Params.size()));
      for (size_t i = 0; i < k.Params.size(); ++i) {
        const TExpectedParam& e = k.Params[i];
        TOraParamDesc* p = Param(static_cast<int32_t>(i));
        SCOPED_TRACE(e.Name);
        EXPECT_EQ(p->GetName(), e.Name);
        EXPECT_EQ(p->GetParamType(), e.Direction);
        if (e.DataType == dtDouble || e.DataType == dtAnsiString) {
          // scalar kinds follow the connection's number and text rules
          EXPECT_EQ(dynamic_cast<TOraObject*>(p->GetObject()), nullptr);
          continue;
        }
        EXPECT_EQ(p->GetDataType(), e.DataType);
        auto* value = dynamic_cast<TOraObject*>(p->GetObject());
        ASSERT_NE(value, nullptr);
        EXPECT_TRUE(HoldsKindOf(value, e.DataType)) << value->ClassName();
        ASSERT_NE(value->GetOraType(), nullptr);
        EXPECT_EQ(value->GetOraType()->Name, e.TypeName);
      }
      EXPECT_EQ(text, k.Positional);
      command_->NamedNotation = true;
      EXPECT_EQ(command_->CreateProcCall(k.Procedure, false, false), k.Named);
    }
  }
}

// OWNER.PACKAGE.PROCEDURE through DBMS_DESCRIBE: the argument views are
// asked with the owner and the package.
TEST_P(OraProcObjectServerTest, AThreePartNameThroughThePackage) {
  EXPECT_EQ(Describe("scott.po_pkg.p:2", rdPackage), "begin\r  SCOTT.PO_PKG.P(:A, :R);\rend;");
  ASSERT_EQ(command_->Params.Count(), 2);
  auto* a = dynamic_cast<TOraObject*>(Param(0)->GetObject());
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->GetOraType()->Name, "SCOTT.PO_PT");
}

// Two describes of procedures over one type share its descriptor.
TEST_P(OraProcObjectServerTest, TheTypeComesFromTheRegistryWhenKnown) {
  Describe("PO_PUT", rdDescribe);
  auto first = std::unique_ptr<TOCICommand>(command_.release());
  Describe("PO_MAKE", rdPackage);
  auto* a = dynamic_cast<TOraObject*>(static_cast<TOraParamDesc*>(first->Params.Items(1))->GetObject());
  auto* b = dynamic_cast<TOraObject*>(Param(0)->GetObject());
  ASSERT_TRUE(a && b);
  EXPECT_EQ(a->GetOraType(), b->GetOraType());
  EXPECT_EQ(ObjectTypes().Count(), 1u);
}

// A procedure whose argument type was dropped (FORCE) after it was made is
// invalid: the describe gives the server's error on either road, never a
// parameter of another type or none.
TEST_P(OraProcObjectServerTest, AnArgumentTypeDroppedSinceIsTheServersError) {
  for (TRoad road : {rdDescribe, rdPackage}) {
    SCOPED_TRACE(RoadName(road));
    try {
      Describe("PO_USES_GONE", road);
      ADD_FAILURE() << "described: " << command_->Params.Count() << " parameters";
    } catch (const EOraError& e) {
      EXPECT_EQ(e.ErrorCode(), road == rdDescribe ? 24372 : 20003) << e.Message();
    }
  }
}

// A call of a described procedure: its arguments set, then each read back
// after the call (and what it stored, through the server).
struct TCallCase {
  const char* Procedure;
  std::function<void(TOCICommand&)> Set;
  std::function<std::string(TOCICommand&)> Read;
  std::string Expected;
};

TOraParamDesc* ParamOf(TOCICommand& c, const char* name) {
  return static_cast<TOraParamDesc*>(c.Params.ParamByName(name));
}
TOraObject* ObjectOf(TOCICommand& c, const char* name) { return dynamic_cast<TOraObject*>(ParamOf(c, name)->GetObject()); }
std::string PointText(TOraObject* o) {
  if (!o) return "<no value>";
  if (o->GetIsNull()) return "<null>";
  return std::to_string(o->GetAttrAsInteger("X")) + ":" + o->GetAttrAsString("Y");
}

TEST_P(OraProcObjectServerTest, CallsWithObjectArgumentsReadBack) {
  // a row of PO_STORE of each mode and road
  const auto modes = WithUtf16(ObjectModes());
  int modeIndex = 0;
  for (size_t i = 0; i < modes.size(); ++i)
    if (modes[i].Name == GetParam().Name) modeIndex = static_cast<int>(i);
  int storeId = 0;
  // XMLTYPE text is read back in Direct mode and in UTF-16 environments
  // only; elsewhere the call fails with an error saying so.
  const bool readsXml = GetParam().Direct || GetParam().Utf16;
  std::string storeRead;  // the stored row's text, read by the server
  const std::vector<TCallCase> cases = {
      {"PO_PUT",
       [&](TOCICommand& c) {
         ParamOf(c, "ID")->SetValue(Variant(storeId));
         TOraObject* p = ObjectOf(c, "P");
         p->AllocObject();
         p->SetAttrAsInteger("X", 5);
         p->SetAttrAsString("Y", "f\xC3\xAFve");
       },
       [&](TOCICommand& c) {
         return std::to_string(VarToInt32(ParamOf(c, "ID")->GetValue())) + "/" + PointText(ObjectOf(c, "P")) + "/" +
                storeRead;
       },
       "@/5:f\xC3\xAFve/5|f\xC3\xAFve"},
      {"PO_NUMS_OUT",
       [&](TOCICommand& c) { ParamOf(c, "N")->SetValue(Variant(3)); },
       [&](TOCICommand& c) {
         auto* a = dynamic_cast<TOraArray*>(ObjectOf(c, "A"));
         if (!a) return std::string("<no value>");
         std::string s = std::to_string(VarToInt32(ParamOf(c, "N")->GetValue())) + "/";
         for (int32_t i = 0; i < a->GetSize(); ++i) s += (i ? "," : "") + std::to_string(a->GetItemAsInteger(i));
         return s;
       },
       "3/3,30,300"},
      {"PO_SHIFT",
       [&](TOCICommand& c) {
         auto* a = dynamic_cast<TOraArray*>(ObjectOf(c, "A"));
         a->AllocObject();
         a->SetIsNull(false);
         for (int k = 1; k <= 2; ++k) {
           TOraObject* item = a->GetItemAsObject(a->AppendItem());
           item->SetAttrAsInteger("X", k * 10);
           item->SetAttrAsString("Y", "p" + std::to_string(k));
         }
       },
       [&](TOCICommand& c) {
         auto* a = dynamic_cast<TOraArray*>(ObjectOf(c, "A"));
         std::string s;
         for (int32_t i = 0; a && i < a->GetSize(); ++i) s += (i ? "," : "") + PointText(a->GetItemAsObject(i));
         return s;
       },
       "11:p1,21:p2,99:new"},
      {"PO_MAKE",
       [&](TOCICommand& c) {
         ParamOf(c, "X")->SetValue(Variant(7));
         ParamOf(c, "Y")->SetValue(Variant("seven"));
       },
       [&](TOCICommand& c) {
         return PointText(ObjectOf(c, "RESULT")) + "/" + VarToStr(ParamOf(c, "X")->GetValue()) + "/" +
                VarToStr(ParamOf(c, "Y")->GetValue());
       },
       "7:seven/7/seven"},
      {"PO_GETREF",
       [&](TOCICommand& c) { ParamOf(c, "X")->SetValue(Variant(3)); },
       [&](TOCICommand& c) {
         auto* r = dynamic_cast<TOraRef*>(ObjectOf(c, "R"));
         return r && !r->GetIsNull() ? r->GetAttrAsString("Y") : std::string("<no ref>");
       },
       "three"},
      {"PO_XML",
       [&](TOCICommand& c) { dynamic_cast<TOraXML*>(ObjectOf(c, "D"))->SetAsString("<a>1</a>"); },
       [&](TOCICommand& c) { return dynamic_cast<TOraXML*>(ObjectOf(c, "D"))->GetAsString(); },
       "<r><a>1</a></r>"},
      {"PO_PKG.P:2",
       [&](TOCICommand& c) {
         TOraObject* a = ObjectOf(c, "A");
         a->AllocObject();
         a->SetAttrAsInteger("X", 5);
         a->SetAttrAsString("Y", "five");
         ParamOf(c, "R")->SetSize(100);
       },
       [&](TOCICommand& c) { return PointText(ObjectOf(c, "A")) + "/" + VarToStr(ParamOf(c, "R")->GetValue()); },
       "5:five/five5"},
      {"PO_PKG.P:1",
       [&](TOCICommand& c) {
         ParamOf(c, "A")->SetValue(Variant(4));
         ParamOf(c, "R")->SetSize(100);
       },
       [&](TOCICommand& c) {
         return VarToStr(ParamOf(c, "A")->GetValue()) + "/" + VarToStr(ParamOf(c, "R")->GetValue());
       },
       "4/n4"},
      {"BLAKE.PO_OTHER",
       [&](TOCICommand& c) {
         TOraObject* b = ObjectOf(c, "B");
         b->AllocObject();
         b->SetAttrAsInteger("N", 21);
       },
       [&](TOCICommand& c) { return std::to_string(ObjectOf(c, "B")->GetAttrAsInteger("N")); },
       "42"},
  };
  for (TRoad road : {rdDescribe, rdPackage}) {
    storeId = (modeIndex + 1) * 10 + (road == rdPackage ? 1 : 0);
    Run("DELETE FROM PO_STORE WHERE ID = " + std::to_string(storeId));
    for (const TCallCase& k : cases) {
      SCOPED_TRACE(std::string(RoadName(road)) + " " + k.Procedure);
      std::string text;
      ASSERT_EQ(ErrorText([&] { text = Describe(k.Procedure, road); }), "<no error>");
      TOCICommand& c = *command_;
      // the parameters are the described ones, not parsed from the text
      c.DisableParamParsing = true;
      c.SetSQL(text);
      ASSERT_EQ(ErrorText([&] { k.Set(c); }), "<no error>");
      const std::string error = ErrorText([&] { c.Execute(); });
      if (std::string(k.Procedure) == "PO_XML" && !readsXml) {
        EXPECT_NE(error, "<no error>");
        continue;
      }
      ASSERT_EQ(error, "<no error>");
      if (std::string(k.Procedure) == "PO_PUT")
        ASSERT_EQ(ErrorText([&] { storeRead = StoredPoint(storeId); }), "<no error>");
      std::string expected = k.Expected;
      if (const size_t at = expected.find('@'); at != std::string::npos)
        expected.replace(at, 1, std::to_string(storeId));
      EXPECT_EQ(ErrorText([&] { EXPECT_EQ(k.Read(c), expected); }), "<no error>");
    }
  }
}

// The REF a call gave back is an argument of the next call.
TEST_P(OraProcObjectServerTest, ARefFromOneCallIntoTheNext) {
  for (TRoad road : {rdDescribe, rdPackage}) {
    SCOPED_TRACE(RoadName(road));
    Describe("PO_GETREF", road);
    ParamOf(*command_, "X")->SetValue(Variant(3));
    command_->Execute();
    TSharedObject* ref = ParamOf(*command_, "R")->GetObject();
    ASSERT_NE(dynamic_cast<TOraRef*>(ref), nullptr);
    ref->AddRef();
    Held<TSharedObject> held(ref);
    auto first = std::move(command_);
    Describe("PO_DEREF", road);
    TOraParamDesc* r = ParamOf(*command_, "R");
    r->SetObject(ref);
    ParamOf(*command_, "Y")->SetSize(100);
    ASSERT_EQ(ErrorText([&] { command_->Execute(); }), "<no error>");
    EXPECT_EQ(VarToStr(ParamOf(*command_, "Y")->GetValue()), "three");
    EXPECT_EQ(r->GetObject(), ref);
  }
}

INSTANTIATE_TEST_SUITE_P(Modes, OraProcObjectServerTest, ::testing::ValuesIn(WithUtf16(ObjectModes())), ModeName);

}  // namespace
}  // namespace kw::test
