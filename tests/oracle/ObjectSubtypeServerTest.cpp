// Types that are NOT FINAL against the test server, in every mode: an
// object attribute of such a type is held by pointer (one pointer, one
// indicator) and read, written and made null through its owner's
// indicator; a subtype's own attributes begin on 8 bytes in a client
// library's image once an inherited one was put there.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "ObjectServerFixture.h"
#include "OraModes.h"
#include "OraServerFixture.h"
#include "dataaccess/KwPropCodes.h"
#include "oracle/OraDataTypeMap.h"
#include "oracle/OraPropCodes.h"
#include "oracle/OraConnection.h"
#include "oracle/OraRecordSet.h"
#include "oracle/objects/OraObject.h"
#include "oracle/objects/OraObjectTypes.h"

namespace kw::test {
namespace {

class OraSubtypeTest : public OraObjectServerTest {
 protected:
  static void SetUpTestSuite() {
    MakeSchema([](TOCIConnection& c) {
      DropAll(c, {"DROP TABLE ST_T", "DROP TYPE ST_FIRST FORCE", "DROP TYPE ST_HOLD FORCE", "DROP TYPE ST_SUB FORCE", "DROP TYPE ST_SUP FORCE",
                  "DROP TYPE ST_BASE FORCE"});
      RunAll(c, {"CREATE TYPE ST_BASE AS OBJECT (K NUMBER(5), S VARCHAR2(10)) NOT FINAL",
                 "CREATE TYPE ST_HOLD AS OBJECT (X NUMBER(5), B ST_BASE, Y VARCHAR2(5))",
                 "CREATE TYPE ST_FIRST AS OBJECT (B ST_BASE, X NUMBER(5))",
                 "CREATE TYPE ST_SUP AS OBJECT (S VARCHAR2(10), N NUMBER(5)) NOT FINAL",
                 "CREATE TYPE ST_SUB UNDER ST_SUP (M NUMBER(5))",
                 "CREATE TABLE ST_T (ID NUMBER(3), H ST_HOLD)",
                 "INSERT INTO ST_T VALUES (1, ST_HOLD(1, ST_BASE(11, 'b1'), 'y1'))",
                 "INSERT INTO ST_T VALUES (2, ST_HOLD(2, NULL, 'y2'))",
                 "INSERT INTO ST_T VALUES (3, ST_HOLD(3, ST_BASE(NULL, NULL), NULL))"});
    });
  }
  TOraType* Type(const std::string& name) { return TOraType::Create(Svc(), name); }

  // The objects of the query's first column, row by row, each handed to
  // visit while its row is current.
  void EachObject(const std::string& sql, const std::function<void(TOraObject*, bool null)>& visit) {
    TOCIRecordSet rs;
    rs.SetConnection(&connection_);
    rs.SetSQL(sql);
    rs.SetProp(prFetchAll, Variant(true));
    rs.Open();
    TFieldDesc* f = rs.Fields->Items(0);
    void* buf = rs.AllocRecBuf();
    rs.SetToBegin();
    for (;;) {
      rs.GetNextRecord(buf);
      if (rs.GetEOF()) break;
      visit(static_cast<TOraObject*>(TData::GetObjectRef(static_cast<uint8_t*>(buf) + f->Offset)),
            rs.GetNull(f, buf));
    }
    rs.FreeRecBuf(buf);
  }
};

std::vector<int32_t> Offsets(TOraType& t) {
  std::vector<int32_t> r;
  for (int32_t i = 0; i < t.AttributeCount(); ++i) r.push_back(t.GetAttribute(i)->Offset);
  return r;
}

TEST_P(OraSubtypeTest, AnAttributeOfATypeNotFinalIsHeldByPointer) {
  Held<TOraType> t(Type("ST_HOLD"));
  TAttribute* b = t->AttributeByName("B");
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(b->DataType, dtObject);
  EXPECT_FALSE(static_cast<TOraType*>(b->ObjectType())->IsFinal);
  EXPECT_EQ(b->DataSize, 8);
  // One indicator for B: Y's follows it.
  EXPECT_EQ(t->AttributeByName("Y")->IndicatorOffset, 6);
  EXPECT_EQ(t->IndicatorSize, 8);
  // A client library puts the pointer on 4 bytes; Direct mode pads nothing.
  EXPECT_EQ(Offsets(*t.p), GetParam().Direct ? (std::vector<int32_t>{0, 22, 30}) : (std::vector<int32_t>{0, 24, 32}));
}

TEST_P(OraSubtypeTest, FetchedAttributesHeldByPointerRead) {
  std::vector<std::string> rows;
  EachObject("SELECT H FROM ST_T ORDER BY ID", [&](TOraObject* h, bool null) {
    ASSERT_FALSE(null);
    std::string row = std::to_string(h->GetAttrAsInteger("X")) + "|";
    row += h->GetAttrIsNull("B") ? "<null>" : (h->GetAttrIsNull("B.K") ? "-" : std::to_string(h->GetAttrAsInteger("B.K"))) +
                                                 "," + (h->GetAttrIsNull("B.S") ? "-" : h->GetAttrAsString("B.S"));
    row += "|" + (h->GetAttrIsNull("Y") ? std::string("-") : h->GetAttrAsString("Y"));
    // The child value of B sees the same instance and null state.
    TOraObject* base = h->GetAttrAsObject("B");
    EXPECT_EQ(base->GetIsNull(), h->GetAttrIsNull("B"));
    if (!base->GetIsNull()) EXPECT_EQ(base->GetAttrIsNull("K"), h->GetAttrIsNull("B.K"));
    rows.push_back(row);
  });
  EXPECT_EQ(rows, (std::vector<std::string>{"1|11,b1|y1", "2|<null>|y2", "3|-,-|-"}));
}

// The null state of a child standing for an attribute held by pointer lies
// in its owner's indicator for the attribute as well as in its own first
// indicator: set through either, read through both.
TEST_P(OraSubtypeTest, TheOwnersIndicatorHoldsTheChildsNullState) {
  EachObject("SELECT H FROM ST_T WHERE ID = 1", [&](TOraObject* h, bool) {
    TOraObject* base = h->GetAttrAsObject("B");
    ASSERT_FALSE(base->GetIsNull());
    base->SetIsNull(true);
    EXPECT_TRUE(h->GetAttrIsNull("B"));
    EXPECT_TRUE(h->GetAttrIsNull("B.K"));
    EXPECT_TRUE(base->GetIsNull());
    base->SetIsNull(false);
    EXPECT_FALSE(h->GetAttrIsNull("B"));
    EXPECT_EQ(h->GetAttrAsInteger("B.K"), 11);
    h->SetAttrIsNull("B", true);
    EXPECT_TRUE(base->GetIsNull());
  });
  // A new object: writing through the path makes the attribute and its
  // owner not null; the child value then reads what was written.
  Held<TOraType> t(Type("ST_HOLD"));
  Held<TOraObject> h(new TOraObject(t.p));
  h->AllocObject();
  EXPECT_TRUE(h->GetIsNull());
  EXPECT_TRUE(h->GetAttrIsNull("B"));
  h->SetAttrAsInteger("B.K", 42);
  h->SetAttrAsString("B.S", "new");
  EXPECT_FALSE(h->GetIsNull());
  EXPECT_FALSE(h->GetAttrIsNull("B"));
  EXPECT_EQ(h->GetAttrAsInteger("B.K"), 42);
  TOraObject* base = h->GetAttrAsObject("B");
  EXPECT_FALSE(base->GetIsNull());
  EXPECT_EQ(base->GetAttrAsString("S"), "new");
  base->SetIsNull(true);
  EXPECT_TRUE(h->GetAttrIsNull("B"));
  // The same for the owner's first attribute.
  Held<TOraType> ft(Type("ST_FIRST"));
  Held<TOraObject> f(new TOraObject(ft.p));
  f->AllocObject();
  f->SetAttrAsInteger("B.K", 1);
  TOraObject* first = f->GetAttrAsObject("B");
  EXPECT_FALSE(first->GetIsNull());
  first->SetIsNull(true);
  EXPECT_TRUE(f->GetAttrIsNull("B"));
  EXPECT_TRUE(first->GetIsNull());
  first->SetIsNull(false);
  EXPECT_FALSE(f->GetAttrIsNull("B"));
  EXPECT_EQ(f->GetAttrAsInteger("B.K"), 1);
}

// A client library's layout: ST_SUB's own NUMBER(5) follows the inherited
// VARCHAR2 (on 8 bytes) and NUMBER(5) (22 bytes, ending at 30).
TEST_P(OraSubtypeTest, ASubtypesOwnAttributesBeginOnEightBytes) {
  Held<TOraType> sup(Type("ST_SUP"));
  EXPECT_FALSE(sup->IsFinal);
  Held<TOraType> sub(Type("ST_SUB"));
  EXPECT_TRUE(sub->IsFinal);
  ASSERT_EQ(sub->AttributeCount(), 3);
  EXPECT_EQ(Offsets(*sub.p), GetParam().Direct ? (std::vector<int32_t>{0, 8, 30}) : (std::vector<int32_t>{0, 8, 32}));
  EXPECT_EQ(Offsets(*sup.p), (std::vector<int32_t>{0, 8}));
  std::vector<std::string> rows;
  EachObject("SELECT ST_SUB('a', 1, 2) FROM DUAL UNION ALL SELECT ST_SUB('b', NULL, 7) FROM DUAL",
             [&](TOraObject* o, bool) {
               rows.push_back(o->GetAttrAsString("S") + "," +
                              (o->GetAttrIsNull("N") ? "-" : std::to_string(o->GetAttrAsInteger("N"))) + "," +
                              std::to_string(o->GetAttrAsInteger("M")));
             });
  EXPECT_EQ(rows, (std::vector<std::string>{"a,1,2", "b,-,7"}));
}

INSTANTIATE_TEST_SUITE_P(Modes, OraSubtypeTest, ::testing::ValuesIn(WithUtf16(ObjectModes())), ModeName);

}  // namespace
}  // namespace kw::test
