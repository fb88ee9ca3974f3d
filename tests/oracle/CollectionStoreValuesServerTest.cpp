// The record store over collections whose elements are value objects (REFs,
// XMLTYPE and ANYDATA) against the test server in every mode: every row is
// read, each holding its element's value, NULL elements as NULL rows; and
// the value objects record fields of those kinds start with.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "CollectionServerFixture.h"
#include "base/KwErrors.h"
#include "oracle/OraFieldDesc.h"
#include "oracle/objects/OraAnyData.h"
#include "oracle/objects/OraRef.h"
#include "oracle/objects/OraRefData.h"
#include "oracle/objects/OraTableData.h"
#include "oracle/objects/OraXml.h"

namespace kw::test {
namespace {

class OraCollectionStoreValuesTest : public OraCollectionServerTest {
 protected:
  inline static bool anyDataElements = false;

  static void SetUpTestSuite() {
    MakeSchema([](TOCIConnection& c) {
      DropAll(c, {"DROP TABLE CS_REFS_T", "DROP TABLE CS_XMLS_T", "DROP TABLE CS_ANYS_T", "DROP TABLE CS_PEOPLE",
                  "DROP TYPE CS_REFS FORCE", "DROP TYPE CS_XMLS FORCE", "DROP TYPE CS_ANYS FORCE",
                  "DROP TYPE CS_P FORCE"});
      RunAll(c, {"CREATE TYPE CS_P AS OBJECT (NAME VARCHAR2(10), AGE NUMBER(3))",
                 "CREATE TABLE CS_PEOPLE OF CS_P",
                 "INSERT INTO CS_PEOPLE VALUES ('ann', 30)",
                 "INSERT INTO CS_PEOPLE VALUES ('bob', 40)",
                 "CREATE TYPE CS_REFS AS TABLE OF REF CS_P",
                 "CREATE TABLE CS_REFS_T (ID NUMBER, V CS_REFS)",
                 "INSERT INTO CS_REFS_T SELECT 1, CS_REFS(REF(a), NULL, REF(b), REF(a)) "
                 "FROM CS_PEOPLE a, CS_PEOPLE b WHERE a.NAME = 'ann' AND b.NAME = 'bob'",
                 "CREATE TYPE CS_XMLS AS TABLE OF XMLTYPE",
                 "CREATE TABLE CS_XMLS_T (ID NUMBER, V CS_XMLS)",
                 "INSERT INTO CS_XMLS_T VALUES (1, CS_XMLS(XMLTYPE('<a>1</a>'), NULL, "
                 "XMLTYPE('<b>\xC3\xA9t\xC3\xA9</b>')))",
                 "COMMIT"});
      try {
        RunAll(c, {"CREATE TYPE CS_ANYS AS TABLE OF SYS.ANYDATA", "CREATE TABLE CS_ANYS_T (ID NUMBER, V CS_ANYS)",
                   "INSERT INTO CS_ANYS_T VALUES (1, CS_ANYS(SYS.ANYDATA.CONVERTNUMBER(42), NULL, "
                   "SYS.ANYDATA.CONVERTVARCHAR2('x'), SYS.ANYDATA.CONVERTOBJECT(CS_P('cy', 7))))",
                   "COMMIT"});
        anyDataElements = true;
      } catch (const std::exception&) {
      }
    });
  }

  // Each row of the store: its element index, then "<null>" or what see
  // makes of the row's value object.
  template <class T, class F>
  static std::vector<std::string> Rows(TTableData& store, F see) {
    std::vector<std::string> rows;
    void* buf = store.AllocRecBuf();
    store.InitRecord(buf);
    store.SetToBegin();
    TFieldDesc* f = store.Fields->GetItem(0);
    for (store.GetNextRecord(buf); !store.GetEOF(); store.GetNextRecord(buf)) {
      std::string row = std::to_string(store.RecordIndex(buf)) + ":";
      auto* value = dynamic_cast<T*>(TData::GetObjectRef(static_cast<uint8_t*>(buf) + f->Offset));
      if (store.GetNull(f, buf))
        row += "<null>";
      else if (value == nullptr)
        row += "<no value>";
      else
        row += see(value);
      rows.push_back(row);
    }
    store.FreeRecBuf(buf);
    return rows;
  }
  template <class C = TOraNestTable>
  C* Fetched(const std::string& typeName, const std::string& table) {
    C* made = New<C>(typeName);
    Travel("SELECT V FROM " + table + " WHERE ID = 1", made, false);
    return made;
  }
};

TEST_P(OraCollectionStoreValuesTest, NestedTableOfRefsReadsEveryRow) {
  Held<TOraNestTable> refs(Fetched("CS_REFS", "CS_REFS_T"));
  ASSERT_EQ(refs->GetSize(), 4);
  TTableData store;
  store.SetTable(refs.p);
  store.Open();
  ASSERT_GE(store.Fields->Count(), 1);
  EXPECT_EQ(store.Fields->GetItem(0)->DataType(), dtReference);
  const auto rows = Rows<TOraRef>(store, [](TOraRef* r) {
    r->AllocObject();
    return r->GetAttrAsString("NAME") + "/" + std::to_string(r->GetAttrAsInteger("AGE"));
  });
  EXPECT_EQ(rows, (std::vector<std::string>{"0:ann/30", "1:<null>", "2:bob/40", "3:ann/30"}));
  EXPECT_EQ(store.GetRecordCount(), 4);
  // The row's value is the collection's own element value.
  void* buf = store.AllocRecBuf();
  store.InitRecord(buf);
  store.SetToBegin();
  store.GetNextRecord(buf);
  EXPECT_EQ(TData::GetObjectRef(static_cast<uint8_t*>(buf) + store.Fields->GetItem(0)->Offset),
            refs->GetItemAsRef(0));
  // A NULL posted makes the element NULL.
  store.EditRecord(buf);
  store.SetNull(store.Fields->GetItem(0), buf, true);
  store.PostRecord(buf);
  store.FreeRecBuf(buf);
  EXPECT_TRUE(refs->GetItemIsNull(0));
}

TEST_P(OraCollectionStoreValuesTest, NestedTableOfXmlTypeReadsEveryRow) {
  // A client library offers no XML stream: 8-bit OCI environments read no
  // document text.
  if (GetParam().IsOCI() && !GetParam().Utf16) GTEST_SKIP() << "no XML text in this mode";
  Held<TOraNestTable> docs(Fetched("CS_XMLS", "CS_XMLS_T"));
  ASSERT_EQ(docs->GetSize(), 3);
  TTableData store;
  store.SetTable(docs.p);
  store.Open();
  EXPECT_EQ(store.Fields->GetItem(0)->DataType(), dtXML);
  const auto rows = Rows<TOraXML>(store, [](TOraXML* x) { return x->GetAsString(); });
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_NE(rows[0].find("<a>1</a>"), std::string::npos) << rows[0];
  EXPECT_EQ(rows[1], "1:<null>");
  EXPECT_NE(rows[2].find("<b>\xC3\xA9t\xC3\xA9</b>"), std::string::npos) << rows[2];
  EXPECT_EQ(rows[2].rfind("2:", 0), 0u) << rows[2];
}

TEST_P(OraCollectionStoreValuesTest, NestedTableOfAnyDataReadsEveryRow) {
  if (!anyDataElements) GTEST_SKIP() << "the server has no collection of ANYDATA";
  Held<TOraNestTable> values(Fetched("CS_ANYS", "CS_ANYS_T"));
  ASSERT_EQ(values->GetSize(), 4);
  TTableData store;
  store.SetTable(values.p);
  store.Open();
  EXPECT_EQ(store.Fields->GetItem(0)->DataType(), dtOraAnyDataObj);
  const auto rows = Rows<TOraAnyData>(store, [](TOraAnyData* a) {
    if (a->GetValueType() == dtObject) return "object " + a->GetAsObject()->GetAttrAsString("NAME");
    return VarToStr(a->GetAsVariant());
  });
  EXPECT_EQ(rows, (std::vector<std::string>{"0:42", "1:<null>", "2:x", "3:object cy"}));
}

// Record fields of XMLTYPE and ANYDATA kinds start with a value of their
// kind in both stores, ready for a write.
TEST_P(OraCollectionStoreValuesTest, XmlAndAnyDataFieldsStartWithTheirValues) {
  Held<TOraType> xmlType(TOraType::Create(Svc(), "SYS.XMLTYPE"));
  Held<TOraType> anyType(TOraType::Create(Svc(), "SYS.ANYDATA"));
  Held<TOraNestTable> refs(Fetched("CS_REFS", "CS_REFS_T"));
  TTableData table;
  table.SetTable(refs.p);
  TRefData ref;
  ref.SetRef(refs->GetItemAsRef(0));
  struct Kind {
    TDataTypeCode DataType;
    TOraType* Type;
    const char* ClassName;
  };
  for (const Kind& k : {Kind{dtXML, xmlType.p, "TOraXML"}, Kind{dtOraAnyDataObj, anyType.p, "TOraAnyData"}}) {
    SCOPED_TRACE(k.ClassName);
    for (TData* store : {static_cast<TData*>(&table), static_cast<TData*>(&ref)}) {
      TOCIFieldDesc field(OCIRecordSetClass());
      field.SetDataType(k.DataType);
      field.SetObjectType(k.Type);
      field.Offset = 0;
      alignas(8) uint8_t record[16] = {};
      store->CreateComplexField(record, &field);
      TSharedObject* value = TData::GetObjectRef(record);
      ASSERT_NE(value, nullptr);
      EXPECT_STREQ(value->ClassName(), k.ClassName);
      auto* o = dynamic_cast<TOraObject*>(value);
      ASSERT_NE(o, nullptr);
      EXPECT_EQ(o->GetSvcCtx(), Svc());
      EXPECT_TRUE(o->GetIsNull());
      store->FreeComplexField(record, &field);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Modes, OraCollectionStoreValuesTest, ::testing::ValuesIn(WithUtf16(ObjectModes())),
                         ModeName);

}  // namespace
}  // namespace kw::test
