// The fixture of the suites over VARRAY and nested-table values in Direct
// mode: the collection types and tables made once per suite, a connection
// per test, and helpers that make collections and send them through the
// server.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "ObjectTravel.h"
#include "OraModes.h"
#include "ObjectServerFixture.h"
#include "OraServerFixture.h"
#include "oracle/OraConnection.h"
#include "oracle/OraDataTypeMap.h"
#include "oracle/client/OraCall.h"
#include "oracle/client/OraOCINames.h"
#include "oracle/objects/OraCollection.h"
#include "oracle/objects/OraObject.h"
#include "oracle/objects/OraObjectTypes.h"

namespace kw::test {

class OraCollectionServerTest : public OraObjectServerTest {
 protected:
  // Whether the server made a VARRAY of nested tables.
  inline static bool nestedTablesOfTables = false;

  static void SetUpTestSuite() {
    MakeSchema([](TOCIConnection& c) {
      DropAll(c, {"DROP TYPE CL_NEST FORCE", "DROP TYPE CL_ITEMS FORCE", "DROP TYPE CL_ITEM FORCE",
                  "DROP TYPE CL_NUMS FORCE", "DROP TYPE CL_BDS FORCE", "DROP TYPE CL_TEXTS FORCE",
                  "DROP TYPE CL_DATES FORCE", "DROP TYPE CL_NUMT FORCE",
                  "DROP TYPE CL_VTEXTS FORCE"});
      RunAll(c, {"CREATE TYPE CL_NUMS AS VARRAY(5) OF NUMBER",
                 "CREATE TYPE CL_BDS AS VARRAY(5) OF BINARY_DOUBLE",
                 "CREATE TYPE CL_TEXTS AS TABLE OF VARCHAR2(10)",
                 "CREATE TYPE CL_DATES AS VARRAY(3) OF DATE",
                 "CREATE TYPE CL_NUMT AS TABLE OF NUMBER",
                 "CREATE TYPE CL_VTEXTS AS VARRAY(4) OF VARCHAR2(12)",
                 "CREATE TYPE CL_ITEM AS OBJECT (ID NUMBER(5), NAME VARCHAR2(20))",
                 "CREATE TYPE CL_ITEMS AS TABLE OF CL_ITEM",
                 "CREATE TABLE CL_NUMS_T (ID NUMBER, V CL_NUMS)",
                 "CREATE TABLE CL_ITEMS_T (ID NUMBER, V CL_ITEMS)"});
      try {
        Run(c, "CREATE TYPE CL_NEST AS VARRAY(3) OF CL_TEXTS");
        nestedTablesOfTables = true;
      } catch (const std::exception&) {
      }
    });
  }
  std::string CallError() {
    TOCISvcCtx* svc = connection_.GetSvcCtx();
    sb4 code = 0;
    OraText text[512] = {};
    svc->OCI8()->Call<oci8::OCIErrorGet>(svc->ErrorHandle(), ub4(1), static_cast<OraText*>(nullptr), &code, text,
                                         ub4(sizeof text), OCI_HTYPE_ERROR);
    return std::to_string(code) + " " + reinterpret_cast<char*>(text);
  }
  // Runs sql with the value bound at :1 (INSERT) or defined at column 1
  // (SELECT) as a named type.
  void Travel(const std::string& sql, TOraObject* value, bool bind) {
    void* instance = value->GetInstance();
    void* indicator = value->GetIndicator();
    ASSERT_EQ(TravelObject(connection_, sql, value->GetOraType()->TDO, &instance, &indicator, bind), "");
    // A fetch fills the value's own instance.
    if (!bind) EXPECT_EQ(instance, value->GetInstance());
  }
  // A new empty collection of the named type.
  template <class C = TOraArray>
  C* New(const std::string& typeName) {
    Held<TOraType> type(TOraType::Create(connection_.GetSvcCtx(), typeName));
    auto* made = static_cast<C*>(type->DataType == dtTable ? OraObjectMakers().NewNestTable(type.p)
                                                           : OraObjectMakers().NewArray(type.p));
    made->SetSvcCtx(connection_.GetSvcCtx());
    made->AllocObject();
    return made;
  }
};

}  // namespace kw::test
