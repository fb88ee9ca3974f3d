// ANYDATA values of the object model in Direct mode against the test
// server: values the server made (ConvertNumber, ConvertVarchar2,
// ConvertDate, ConvertObject) read back with their types, and values the
// module wrote (SetAsLargeInt, SetAsString, SetAsObject ...) inserted into
// an ANYDATA column and read back equal.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "OraModes.h"
#include "ObjectServerFixture.h"
#include "ObjectTravel.h"
#include "OraServerFixture.h"
#include "base/KwDateUtils.h"
#include "base/KwErrors.h"
#include "oracle/OraConnection.h"
#include "oracle/OraDataTypeMap.h"
#include "oracle/client/OraCall.h"
#include "oracle/client/OraOCINames.h"
#include "oracle/OraRecordSet.h"
#include "oracle/OraValueInterval.h"
#include "oracle/OraValueTimeStamp.h"
#include "oracle/objects/OraAnyData.h"
#include "oracle/objects/OraCollection.h"
#include "oracle/objects/OraRef.h"
#include "oracle/objects/OraObject.h"
#include "oracle/objects/OraObjectTypes.h"

namespace kw::test {
namespace {

class OraAnyDataModelTest : public OraObjectServerTest {
 protected:
  // The first column of a query's first row as text ("<null>" for NULL or no row).
  std::string serverText(const std::string& sql) {
    TOCIRecordSet rs;
    rs.SetConnection(&connection_);
    rs.SetSQL(sql);
    rs.Open();
    void* buf = rs.AllocRecBuf();
    rs.SetToBegin();
    rs.GetNextRecord(buf);
    Variant v;
    if (!rs.GetEOF()) rs.GetFieldAsVariant(rs.Fields->Items(0), buf, v);
    rs.FreeRecBuf(buf);
    return v.VType() == varNull ? std::string("<null>") : VarToStr(v);
  }

  static void SetUpTestSuite() {
    MakeSchema([](TOCIConnection& c) {
      DropAll(c, {"DROP TABLE AD_R", "DROP TABLE AD_W", "DROP TABLE AD_HT", "DROP TABLE AD_PEOPLE", "DROP TYPE AD_H FORCE",
                  "DROP TYPE AD_P FORCE", "DROP TYPE AD_NUMS FORCE", "DROP TYPE AD_TEXTS FORCE",
                  "DROP TYPE AD_Q1 FORCE", "DROP TYPE AD_Q2 FORCE", "DROP TYPE AD_Q3 FORCE"});
      RunAll(c, {"CREATE TYPE AD_P AS OBJECT (NAME VARCHAR2(20), AGE NUMBER)",
                 "CREATE TABLE AD_R (ID NUMBER, A SYS.ANYDATA)",
                 "CREATE TABLE AD_W (ID NUMBER, A SYS.ANYDATA)",
                 "INSERT INTO AD_R VALUES (1, SYS.ANYDATA.CONVERTNUMBER(42))",
                 "INSERT INTO AD_R VALUES (2, SYS.ANYDATA.CONVERTVARCHAR2('x'))",
                 "INSERT INTO AD_R VALUES (3, SYS.ANYDATA.CONVERTDATE(DATE '2024-03-05'))",
                 "INSERT INTO AD_R VALUES (4, SYS.ANYDATA.CONVERTOBJECT(AD_P('ann', 30)))",
                 "INSERT INTO AD_R VALUES (5, NULL)",
                 "INSERT INTO AD_R VALUES (6, SYS.ANYDATA.CONVERTNUMBER(NULL))",
                 "INSERT INTO AD_R VALUES (7, SYS.ANYDATA.CONVERTNUMBER(-12.5))",
                 "CREATE TYPE AD_H AS OBJECT (ID NUMBER, V SYS.ANYDATA)",
                 "CREATE TABLE AD_HT (ID NUMBER, H AD_H)",
                 "INSERT INTO AD_HT VALUES (1, AD_H(1, SYS.ANYDATA.CONVERTNUMBER(42)))",
                 "INSERT INTO AD_HT VALUES (2, AD_H(2, SYS.ANYDATA.CONVERTOBJECT(AD_P('ann', 30))))",
                 "INSERT INTO AD_HT VALUES (3, AD_H(3, NULL))",
                 "CREATE TYPE AD_NUMS AS VARRAY(3) OF NUMBER",
                 "CREATE TYPE AD_TEXTS AS TABLE OF VARCHAR2(10)",
                 "INSERT INTO AD_R VALUES (8, SYS.ANYDATA.CONVERTCOLLECTION(AD_NUMS(1, NULL, 3)))",
                 "INSERT INTO AD_R VALUES (9, SYS.ANYDATA.CONVERTCOLLECTION(AD_TEXTS('a', 'b')))",
                 "INSERT INTO AD_R VALUES (10, SYS.ANYDATA.CONVERTCOLLECTION(CAST(NULL AS AD_NUMS)))",
                 "CREATE TABLE AD_PEOPLE OF AD_P",
                 "INSERT INTO AD_PEOPLE VALUES ('ann', 30)",
                 "INSERT INTO AD_PEOPLE VALUES ('gone', 1)",
                 "INSERT INTO AD_R SELECT 11, SYS.ANYDATA.CONVERTREF(REF(p)) FROM AD_PEOPLE p WHERE p.NAME = 'ann'",
                 "INSERT INTO AD_R SELECT 12, SYS.ANYDATA.CONVERTREF(REF(p)) FROM AD_PEOPLE p WHERE p.NAME = 'gone'",
                 "DELETE FROM AD_PEOPLE WHERE NAME = 'gone'",
                 "CREATE TYPE AD_Q1 AS OBJECT (N NUMBER)",
                 "CREATE TYPE AD_Q2 AS OBJECT (N NUMBER)",
                 "CREATE TYPE AD_Q3 AS OBJECT (N NUMBER)",
                 "INSERT INTO AD_R VALUES (21, SYS.ANYDATA.CONVERTOBJECT(AD_Q1(1)))",
                 "INSERT INTO AD_R VALUES (22, SYS.ANYDATA.CONVERTOBJECT(AD_Q2(2)))",
                 "INSERT INTO AD_R VALUES (23, SYS.ANYDATA.CONVERTOBJECT(AD_Q3(3)))"});
    });
  }
  TOraAnyData* New() {
    auto* a = new TOraAnyData(Svc());
    a->AllocObject();
    return a;
  }
  // Runs sql with the value bound at :1 (bind) or defined at column 1 of
  // its one row, as object and record-set values are: the value's own
  // instance cell takes the instance, no indicator.
  void Travel(const std::string& sql, TOraAnyData* value, bool bind) {
    value->AllocObject();
    const void* tdo = value->GetOraType()->TDO;
    if (!bind) {
      ASSERT_EQ(TravelObject(connection_, sql, tdo, value->GetInstancePtr(), nullptr, false), "");
      return;
    }
    // A null value binds an indicator of -1.
    static int16_t nullInd = -1;
    void* ind = value->GetIsNull() ? &nullInd : nullptr;
    void* none = nullptr;
    const std::string failed =
        TravelObject(connection_, sql, tdo, value->GetInstance() ? value->GetInstancePtr() : &none, &ind, true);
    if (none != nullptr)
      Svc()->OCI8()->Call<oci8::OCIObjectFree>(Svc()->EnvHandle(), Svc()->ErrorHandle(), none, ub2(0));
    ASSERT_EQ(failed, "");
  }
  TOraAnyData* Read(int id, const char* table = "AD_R") {
    TOraAnyData* a = New();
    Travel("SELECT A FROM " + std::string(table) + " WHERE ID = " + std::to_string(id), a, false);
    return a;
  }
  // Writes the value into AD_W under id and reads it back.
  TOraAnyData* RoundTrip(int id, TOraAnyData* value) {
    Travel("INSERT INTO AD_W (ID, A) VALUES (" + std::to_string(id) + ", :1)", value, true);
    return Read(id, "AD_W");
  }
  TOraObject* NewPerson(const std::string& name, int age) {
    Held<TOraType> type(TOraType::Create(Svc(), "AD_P"));
    auto* o = new TOraObject(type.p);
    o->AllocObject();
    o->SetAttrAsString("NAME", name);
    o->SetAttrAsInteger("AGE", age);
    return o;
  }
};

TEST_P(OraAnyDataModelTest, ServerValuesReadBackWithTheirTypes) {
  {
    Held<TOraAnyData> a(Read(1));
    EXPECT_FALSE(a->GetIsNull());
    EXPECT_EQ(a->GetValueTypeCode(), OCI_TYPECODE_NUMBER);
    // A NUMBER content reads as a double.
    EXPECT_EQ(a->GetValueType(), dtDouble);
    const Variant v = a->GetAsVariant();
    EXPECT_EQ(v.VType(), varDouble);
    EXPECT_EQ(VarToDouble(v), 42.0);
    EXPECT_EQ(a->GetAsInteger(), 42);
    EXPECT_EQ(a->GetAsLargeInt(), 42);
    EXPECT_EQ(ErrorText([&] { a->GetAsDateTime(); }), "Cannot convert type to OCIDate");
    EXPECT_EQ(ErrorText([&] { a->GetAsObject(); }), "Cannot convert type to Object");
  }
  {
    Held<TOraAnyData> a(Read(2));
    EXPECT_EQ(a->GetValueTypeCode(), OCI_TYPECODE_VARCHAR2);
    EXPECT_EQ(VarToAnsiString(a->GetAsVariant()), "x");
    EXPECT_EQ(a->GetAsString(), "x");
    EXPECT_EQ(a->GetAsWideString(), u"x");
    EXPECT_EQ(ErrorText([&] { a->GetAsFloat(); }), "Cannot convert type to OCINumber");
  }
  {
    Held<TOraAnyData> a(Read(3));
    EXPECT_EQ(a->GetValueTypeCode(), OCI_TYPECODE_DATE);
    EXPECT_EQ(a->GetValueType(), dtDateTime);
    const Variant v = a->GetAsVariant();
    EXPECT_EQ(v.VType(), varDate);
    EXPECT_EQ(v.VDate(), EncodeDate(2024, 3, 5));
  }
  {
    Held<TOraAnyData> a(Read(4));
    EXPECT_EQ(a->GetValueTypeCode(), OCI_TYPECODE_OBJECT);
    EXPECT_EQ(a->GetValueType(), dtObject);
    EXPECT_EQ(a->GetValueTypeName(), "SCOTT.AD_P");
    TOraObject* p = a->GetAsObject();
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(a->GetAsObject(), p);
    EXPECT_FALSE(p->GetIsNull());
    EXPECT_EQ(p->GetAttrAsString("NAME"), "ann");
    EXPECT_EQ(p->GetAttrAsInteger("AGE"), 30);
    EXPECT_EQ(ErrorText([&] { a->GetAsVariant(); }), "Cannot convert type to Variant");
    EXPECT_EQ(ErrorText([&] { a->GetAsArray(); }), "Cannot convert type to Array");
    EXPECT_EQ(ErrorText([&] { a->GetAsRef(); }), "Cannot convert type to Reference");
    EXPECT_EQ(ErrorText([&] { a->GetAsLob(); }), "Cannot convert type to Lob");
  }
  {
    Held<TOraAnyData> a(Read(5));
    EXPECT_TRUE(a->GetIsNull());
    EXPECT_EQ(a->GetValueType(), 0);
    EXPECT_EQ(a->GetAsVariant().VType(), varNull);
  }
  {
    // A typed NULL reads as NULL, not as 0.
    Held<TOraAnyData> a(Read(6));
    EXPECT_EQ(a->GetValueTypeCode(), OCI_TYPECODE_NUMBER);
    EXPECT_TRUE(a->GetValueIsNull());
    EXPECT_EQ(a->GetAsVariant().VType(), varNull);
  }
  {
    Held<TOraAnyData> a(Read(7));
    EXPECT_EQ(VarToDouble(a->GetAsVariant()), -12.5);
    // Truncated toward zero, as the number layer converts.
    EXPECT_EQ(a->GetAsLargeInt(), -12);
  }
}

TEST_P(OraAnyDataModelTest, RowsFetchedIntoOneValueReadAsTheirOwn) {
  Held<TOraAnyData> a(New());
  Travel("SELECT A FROM AD_R WHERE ID = 1", a.p, false);
  EXPECT_EQ(VarToDouble(a->GetAsVariant()), 42.0);
  // The same instance filled again: another value, another type, NULL.
  Travel("SELECT A FROM AD_R WHERE ID = 7", a.p, false);
  EXPECT_EQ(VarToDouble(a->GetAsVariant()), -12.5);
  Travel("SELECT A FROM AD_R WHERE ID = 2", a.p, false);
  EXPECT_EQ(a->GetAsString(), "x");
  Travel("SELECT A FROM AD_R WHERE ID = 4", a.p, false);
  EXPECT_EQ(a->GetAsObject()->GetAttrAsString("NAME"), "ann");
  TOraObject* ann = a->GetAsObject();
  Travel("SELECT A FROM AD_R WHERE ID = 4", a.p, false);
  // The null state is that of the value now held (ASan sees a stale one).
  EXPECT_FALSE(a->GetIsNull());
  EXPECT_EQ(a->GetAsObject(), ann);
  EXPECT_EQ(ann->GetAttrAsInteger("AGE"), 30);
  Travel("SELECT A FROM AD_R WHERE ID = 5", a.p, false);
  EXPECT_EQ(a->GetAsVariant().VType(), varNull);
  EXPECT_EQ(a->GetValueType(), 0);
}

TEST_P(OraAnyDataModelTest, LargeIntegersKeepEveryDigit) {
  const int64_t big = int64_t(1) << 40;
  Held<TOraAnyData> a(New());
  a->SetAsLargeInt(big);
  // Described as what was written: a 64-bit integer, not a 32-bit one.
  EXPECT_EQ(a->GetValueType(), dtInt64);
  Variant v = a->GetAsVariant();
  EXPECT_EQ(v.VType(), varInt64);
  EXPECT_EQ(v.VInt64(), big);
  EXPECT_EQ(a->GetAsLargeInt(), big);
  // Too large for 32 bits: an error, never a wrapped value.
  EXPECT_NE(ErrorText([&] { a->GetAsInteger(); }), "<no error>");
  a->SetAsInteger(-7);
  EXPECT_EQ(a->GetValueType(), dtInt32);
  EXPECT_EQ(a->GetAsVariant().VType(), varInteger);
  EXPECT_EQ(a->GetAsInteger(), -7);
  // Through the server: a NUMBER that reads back whole.
  Run("DELETE FROM AD_W");
  a->SetAsLargeInt(big);
  Held<TOraAnyData> back(RoundTrip(1, a.p));
  EXPECT_EQ(back->GetValueTypeCode(), OCI_TYPECODE_NUMBER);
  EXPECT_EQ(back->GetAsLargeInt(), big);
  EXPECT_EQ(VarToDouble(back->GetAsVariant()), double(big));
  // Beyond a double's 53 bits too.
  const int64_t odd = (int64_t(1) << 62) + 1;
  a->SetAsLargeInt(odd);
  Held<TOraAnyData> back2(RoundTrip(2, a.p));
  EXPECT_EQ(back2->GetAsLargeInt(), odd);
}

TEST_P(OraAnyDataModelTest, WrittenValuesReadBackEqual) {
  Run("DELETE FROM AD_W");
  {
    Held<TOraAnyData> a(New());
    a->SetAsString("hello, \xC3\xA9t\xC3\xA9");
    EXPECT_EQ(a->GetAsString(), "hello, \xC3\xA9t\xC3\xA9");
    Held<TOraAnyData> back(RoundTrip(1, a.p));
    EXPECT_EQ(back->GetValueTypeCode(), OCI_TYPECODE_VARCHAR2);
    EXPECT_EQ(back->GetAsString(), "hello, \xC3\xA9t\xC3\xA9");
    EXPECT_EQ(VarToAnsiString(back->GetAsVariant()), "hello, \xC3\xA9t\xC3\xA9");
  }
  {
    Held<TOraAnyData> a(New());
    a->SetAsWideString(u"\u20AC1");
    Held<TOraAnyData> back(RoundTrip(2, a.p));
    EXPECT_EQ(back->GetAsWideString(), u"\u20AC1");
  }
  {
    Held<TOraAnyData> a(New());
    const TDateTime when = EncodeDate(2001, 2, 3) + EncodeTime(4, 5, 6, 0);
    a->SetAsDateTime(when);
    Held<TOraAnyData> back(RoundTrip(3, a.p));
    EXPECT_EQ(back->GetValueTypeCode(), OCI_TYPECODE_DATE);
    EXPECT_DOUBLE_EQ(back->GetAsDateTime(), when);
  }
  {
    Held<TOraAnyData> a(New());
    a->SetAsFloat(-2.25);
    Held<TOraAnyData> back(RoundTrip(4, a.p));
    EXPECT_EQ(back->GetAsFloat(), -2.25);
  }
  {
    Held<TOraObject> bob(NewPerson("bob", 7));
    Held<TOraAnyData> a(New());
    a->SetAsObject(bob.p);
    // The value is a copy: later changes of the object stay out of it.
    bob->SetAttrAsInteger("AGE", 8);
    // The server's name, though the type was registered without schema.
    EXPECT_EQ(bob->GetOraType()->Name, "AD_P");
    EXPECT_EQ(a->GetValueTypeName(), "SCOTT.AD_P");
    EXPECT_EQ(a->GetAsObject()->GetAttrAsInteger("AGE"), 7);
    Held<TOraAnyData> back(RoundTrip(5, a.p));
    EXPECT_EQ(back->GetValueTypeCode(), OCI_TYPECODE_OBJECT);
    EXPECT_EQ(back->GetValueTypeName(), "SCOTT.AD_P");
    TOraObject* p = back->GetAsObject();
    EXPECT_EQ(p->GetAttrAsString("NAME"), "bob");
    EXPECT_EQ(p->GetAttrAsInteger("AGE"), 7);
    // A copy of the ANYDATA carries the object too.
    Held<TOraAnyData> copy(New());
    copy->Assign(back.p);
    EXPECT_EQ(copy->GetAsObject()->GetAttrAsString("NAME"), "bob");
  }
  {
    // SetIsNull drops the value: the row holds NULL, not the old value.
    Held<TOraAnyData> a(New());
    a->SetAsInteger(5);
    a->SetIsNull(true);
    EXPECT_TRUE(a->GetIsNull());
    Held<TOraAnyData> back(RoundTrip(6, a.p));
    EXPECT_TRUE(back->GetIsNull());
    EXPECT_EQ(back->GetAsVariant().VType(), varNull);
  }
  {
    // A variant of every kind the value takes.
    Held<TOraAnyData> a(New());
    a->SetAsVariant(Variant(int64_t(1) << 33));
    EXPECT_EQ(a->GetAsVariant().VInt64(), int64_t(1) << 33);
    a->SetAsVariant(Variant(std::string("v")));
    EXPECT_EQ(a->GetAsString(), "v");
    a->SetAsVariant(Variant::FromOleStr(u"w"));
    EXPECT_EQ(a->GetAsString(), "w");
    a->SetAsVariant(Variant(1.5));
    EXPECT_EQ(a->GetAsFloat(), 1.5);
    a->SetAsVariant(Variant::FromDate(40000.0));
    EXPECT_EQ(a->GetAsDateTime(), 40000.0);
    EXPECT_EQ(ErrorText([&] { a->SetAsVariant(Variant(std::u16string(u"u"))); }), "Cannot convert type");
    EXPECT_EQ(ErrorText([&] { a->SetAsVariant(Variant(~uint64_t(0))); }) == "<no error>", false);
    a->SetAsVariant(Variant::Null());
    EXPECT_TRUE(a->GetIsNull());
  }
}

TEST_P(OraAnyDataModelTest, TypesAndChildren) {
  // Only SYS.ANYDATA's descriptor makes an ANYDATA.
  Held<TOraType> person(TOraType::Create(Svc(), "AD_P"));
  EXPECT_EQ(ErrorText([&] { Held<TOraAnyData> bad(new TOraAnyData(Svc(), person.p)); }),
            "Type of object must be AnyData");
  Held<TOraAnyData> a(New());
  EXPECT_EQ(a->GetOraType()->Name, "SYS.ANYDATA");
  EXPECT_EQ(int(a->GetOraType()->DataType), dtOraAnyDataObj);
  EXPECT_TRUE(a->GetIsNull());
  EXPECT_EQ(a->GetAsVariant().VType(), varNull);
  // An object whose type is not an object type is refused.
  Held<TOraAnyData> other(New());
  EXPECT_EQ(ErrorText([&] { a->SetAsObject(other.p); }), "Cannot convert type to Object");
  // Client type codes of data types; currency has none.
  EXPECT_EQ(TOraAnyData::TypeCodeOf(dtInt64), OCI_TYPECODE_NUMBER);
  EXPECT_EQ(TOraAnyData::TypeCodeOf(dtWideString), OCI_TYPECODE_VARCHAR2);
  EXPECT_EQ(TOraAnyData::TypeCodeOf(dtFixedAnsiChar), OCI_TYPECODE_CHAR);
  EXPECT_EQ(TOraAnyData::TypeCodeOf(dtOraNClobObj), OCI_TYPECODE_NCLOB);
  EXPECT_EQ(TOraAnyData::TypeCodeOf(dtOraAnyDataObj), OCI_TYPECODE_OPAQUE);
  EXPECT_THROW(TOraAnyData::TypeCodeOf(dtCurrency), EAssertionFailed);
  // An ANYDATA attribute is an ANYDATA value of its owner.
  Held<TOraType> holder(TOraType::Create(Svc(), "AD_H"));
  std::string names;
  for (int i = 0; i < holder->AttributeCount(); ++i) names += holder->GetAttribute(i)->Name + ";";
  ASSERT_EQ(names, "ID;V;");
  EXPECT_EQ(int(holder->GetAttribute(1)->DataType), dtOraAnyDataObj);
  Held<TOraObject> h(new TOraObject(holder.p));
  h->AllocObject();
  h->SetAttrAsInteger("ID", 9);
  auto* v = dynamic_cast<TOraAnyData*>(h->GetAttrAsObject("V"));
  ASSERT_NE(v, nullptr);
  v->SetAsString("inner");
  EXPECT_FALSE(h->GetAttrIsNull("V"));
  EXPECT_EQ(v->GetAsString(), "inner");

  // Values the server made, read through the attribute.
  auto fetch = [&](int id) {
    auto* o = new TOraObject(holder.p);
    o->AllocObject();
    EXPECT_EQ(TravelObject(connection_, "SELECT H FROM AD_HT WHERE ID = " + std::to_string(id), holder->TDO,
                           o->GetInstancePtr(), o->GetIndicatorPtr(), false),
              "");
    return o;
  };
  {
    Held<TOraObject> one(fetch(1));
    auto* any = dynamic_cast<TOraAnyData*>(one->GetAttrAsObject("V"));
    ASSERT_NE(any, nullptr);
    EXPECT_EQ(any->GetValueTypeCode(), OCI_TYPECODE_NUMBER);
    EXPECT_EQ(any->GetAsInteger(), 42);
    Held<TOraObject> two(fetch(2));
    any = dynamic_cast<TOraAnyData*>(two->GetAttrAsObject("V"));
    ASSERT_NE(any, nullptr);
    EXPECT_EQ(any->GetValueTypeCode(), OCI_TYPECODE_OBJECT);
    EXPECT_EQ(any->GetAsObject()->GetAttrAsString("NAME"), "ann");
    Held<TOraObject> three(fetch(3));
    EXPECT_TRUE(three->GetAttrIsNull("V"));
  }
  // The value written travels and comes back.
  ASSERT_EQ(TravelObject(connection_, "INSERT INTO AD_HT VALUES (9, :1)", holder->TDO, h->GetInstancePtr(),
                         h->GetIndicatorPtr(), true),
            "");
  Held<TOraObject> back(fetch(9));
  auto* any = dynamic_cast<TOraAnyData*>(back->GetAttrAsObject("V"));
  ASSERT_NE(any, nullptr);
  EXPECT_EQ(any->GetAsString(), "inner");
  EXPECT_EQ(back->GetAttrAsInteger("ID"), 9);
}

// ANYDATA values holding collections (ConvertCollection): the server's
// type name, the content's kind, a VARRAY read as an array value, and the
// value travelling back to the server and in again.
TEST_P(OraAnyDataModelTest, CollectionContents) {
  EXPECT_EQ(serverText("SELECT SYS.ANYDATA.GETTYPENAME(A) FROM AD_R WHERE ID = 8"), "SCOTT.AD_NUMS");
  EXPECT_EQ(serverText("SELECT SYS.ANYDATA.GETTYPENAME(A) FROM AD_R WHERE ID = 9"), "SCOTT.AD_TEXTS");
  auto items = [](TOraArray* a) {
    std::string s;
    for (int32_t i = 0; i < a->GetSize(); ++i)
      s += (i > 0 ? "," : "") + (a->GetItemIsNull(i) ? std::string("<null>") : std::to_string(a->GetItemAsInteger(i)));
    return s;
  };
  {
    Held<TOraAnyData> a(Read(8));
    ASSERT_FALSE(a->GetIsNull());
    EXPECT_EQ(a->GetValueTypeCode(), OCI_TYPECODE_NAMEDCOLLECTION);
    EXPECT_EQ(a->GetValueType(), dtArray);
    auto* nums = dynamic_cast<TOraArray*>(a->GetAsArray());
    ASSERT_NE(nums, nullptr);
    EXPECT_EQ(items(nums), "1,<null>,3");
    EXPECT_EQ(a->GetAsArray(), nums);
    EXPECT_EQ(ErrorText([&] { a->GetAsObject(); }), "Cannot convert type to Object");
    EXPECT_EQ(ErrorText([&] { a->GetAsInteger(); }), "Cannot convert type to OCINumber");
    // Back to the server and in again.
    Held<TOraAnyData> back(RoundTrip(80, a.p));
    EXPECT_EQ(back->GetValueTypeCode(), OCI_TYPECODE_NAMEDCOLLECTION);
    auto* again = dynamic_cast<TOraArray*>(back->GetAsArray());
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(items(again), "1,<null>,3");
    EXPECT_EQ(serverText("SELECT SYS.ANYDATA.GETTYPENAME(A) FROM AD_W WHERE ID = 80"), "SCOTT.AD_NUMS");
  }
  {
    // A nested table is no array content.
    Held<TOraAnyData> a(Read(9));
    EXPECT_EQ(a->GetValueTypeCode(), OCI_TYPECODE_NAMEDCOLLECTION);
    EXPECT_EQ(a->GetValueType(), dtTable);
    EXPECT_EQ(ErrorText([&] { a->GetAsArray(); }), "Cannot convert type to Array");
    Held<TOraAnyData> back(RoundTrip(90, a.p));
    EXPECT_EQ(back->GetValueType(), dtTable);
    EXPECT_EQ(serverText("SELECT SYS.ANYDATA.GETTYPENAME(A) FROM AD_W WHERE ID = 90"), "SCOTT.AD_TEXTS");
  }
  {
    // A NULL collection: the type is known, the value is NULL.
    Held<TOraAnyData> a(Read(10));
    EXPECT_EQ(a->GetValueTypeCode(), OCI_TYPECODE_NAMEDCOLLECTION);
    EXPECT_TRUE(a->GetValueIsNull());
  }
  // A collection type goes with its ConvertCollection (no FORCE needed).
  Run("CREATE TYPE AD_TMP AS VARRAY(2) OF NUMBER");
  EXPECT_EQ(serverText("SELECT SYS.ANYDATA.GETTYPENAME(SYS.ANYDATA.CONVERTCOLLECTION(AD_TMP(1))) FROM SYS.DUAL"),
            "SCOTT.AD_TMP");
  Run("DROP TYPE AD_TMP");
  Run("CREATE TYPE AD_TMP AS VARRAY(2) OF NUMBER");
  Run("DROP TYPE AD_TMP");
}

// ANYDATA values holding REFs (ConvertRef): the REF read as a REF value
// and pinned, a dangling one, and the value travelling back and in again.
TEST_P(OraAnyDataModelTest, RefContents) {
  EXPECT_EQ(serverText("SELECT SYS.ANYDATA.GETTYPENAME(A) FROM AD_R WHERE ID = 11"), "SCOTT.AD_P");
  const std::string annHex = serverText("SELECT REFTOHEX(REF(p)) FROM AD_PEOPLE p WHERE p.NAME = 'ann'");
  {
    Held<TOraAnyData> a(Read(11));
    ASSERT_FALSE(a->GetIsNull());
    EXPECT_EQ(a->GetValueTypeCode(), OCI_TYPECODE_REF);
    EXPECT_EQ(a->GetValueType(), dtReference);
    auto* ref = dynamic_cast<TOraRef*>(a->GetAsRef());
    ASSERT_NE(ref, nullptr);
    EXPECT_EQ(a->GetAsRef(), ref);
    EXPECT_EQ(ref->GetAsHex(), annHex);
    ASSERT_FALSE(ref->GetIsNull());
    EXPECT_EQ(ref->GetAttrAsString("NAME"), "ann");
    EXPECT_EQ(ref->GetAttrAsInteger("AGE"), 30);
    EXPECT_EQ(ErrorText([&] { a->GetAsObject(); }), "Cannot convert type to Object");
    EXPECT_EQ(ErrorText([&] { a->GetAsArray(); }), "Cannot convert type to Array");
    // Back to the server and in again.
    Held<TOraAnyData> back(RoundTrip(110, a.p));
    EXPECT_EQ(back->GetValueTypeCode(), OCI_TYPECODE_REF);
    auto* again = dynamic_cast<TOraRef*>(back->GetAsRef());
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->GetAsHex(), annHex);
    EXPECT_EQ(again->GetAttrAsString("NAME"), "ann");
    EXPECT_EQ(serverText("SELECT SYS.ANYDATA.GETTYPENAME(A) FROM AD_W WHERE ID = 110"), "SCOTT.AD_P");
  }
  {
    // A REF whose row is gone reads as a dangling (NULL) REF.
    Held<TOraAnyData> a(Read(12));
    EXPECT_EQ(a->GetValueTypeCode(), OCI_TYPECODE_REF);
    auto* ref = dynamic_cast<TOraRef*>(a->GetAsRef());
    ASSERT_NE(ref, nullptr);
    EXPECT_TRUE(ref->GetIsNull());
    EXPECT_TRUE(ref->IsDangling());
  }
}

// The content type's name is the server's "SCHEMA.NAME" whichever way its
// descriptor was found first: registered by the caller without or with its
// schema, or first met as an ANYDATA's content; for values the server made
// and for values written here.
TEST_P(OraAnyDataModelTest, ContentTypeNameIsTheSameWhateverFoundItFirst) {
  struct Case {
    int id;
    const char* type;
    const char* registeredAs;  // nullptr: the read meets it first
  } cases[] = {{21, "AD_Q1", "AD_Q1"}, {22, "AD_Q2", "SCOTT.AD_Q2"}, {23, "AD_Q3", nullptr}};
  Run("DELETE FROM AD_W");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    const std::string expected = std::string("SCOTT.") + c.type;
    Held<TOraType> first(c.registeredAs != nullptr ? TOraType::Create(Svc(), c.registeredAs) : nullptr);
    Held<TOraAnyData> read(Read(c.id));
    EXPECT_EQ(read->GetValueTypeName(), expected);
    EXPECT_EQ(serverText("SELECT SYS.ANYDATA.GETTYPENAME(A) FROM AD_R WHERE ID = " + std::to_string(c.id)),
              expected);
    // A value written with the type as the caller names it.
    Held<TOraType> type(TOraType::Create(Svc(), c.registeredAs != nullptr ? c.registeredAs : c.type));
    Held<TOraObject> o(new TOraObject(type.p));
    o->AllocObject();
    o->SetAttrAsInteger("N", c.id);
    Held<TOraAnyData> written(New());
    written->SetAsObject(o.p);
    EXPECT_EQ(written->GetValueTypeName(), expected);
    Held<TOraAnyData> back(RoundTrip(c.id, written.p));
    EXPECT_EQ(back->GetValueTypeName(), expected);
    EXPECT_EQ(back->GetAsObject()->GetAttrAsInteger("N"), c.id);
  }
}

// REFs the caller sets (SetAsRef): the content is the REF itself, of the
// referenced type; it travels to the server and back equal, pins to its
// object, and a NULL REF is a typed NULL.
TEST_P(OraAnyDataModelTest, RefsSetByTheCallerTravelAndReadBack) {
  Run("DELETE FROM AD_W");
  const std::string annHex = serverText("SELECT REFTOHEX(REF(p)) FROM AD_PEOPLE p WHERE p.NAME = 'ann'");
  // The type registered without its schema first.
  Held<TOraType> person(TOraType::Create(Svc(), "AD_P"));
  // A REF column fetched into a REF value of the record set.
  TOCIRecordSet rs;
  rs.SetConnection(&connection_);
  rs.SetSQL("SELECT REF(p) FROM AD_PEOPLE p WHERE p.NAME = 'ann'");
  rs.Open();
  void* buf = rs.AllocRecBuf();
  rs.SetToBegin();
  rs.GetNextRecord(buf);
  ASSERT_FALSE(rs.GetEOF());
  TFieldDesc* field = rs.Fields->Items(0);
  ASSERT_EQ(field->DataType(), dtReference);
  auto* column = static_cast<TOraRef*>(TData::GetObjectRef(static_cast<uint8_t*>(buf) + field->Offset));
  ASSERT_NE(column, nullptr);
  // And a REF that came as an ANYDATA's content.
  Held<TOraAnyData> source(Read(11));
  auto* content = dynamic_cast<TOraRef*>(source->GetAsRef());
  ASSERT_NE(content, nullptr);
  struct Case {
    const char* what;
    TOraRef* ref;
    int id;
  } cases[] = {{"REF column", column, 120}, {"ANYDATA content", content, 121}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Held<TOraAnyData> a(New());
    a->SetAsRef(c.ref);
    EXPECT_EQ(a->GetValueTypeCode(), OCI_TYPECODE_REF);
    EXPECT_EQ(a->GetValueType(), dtReference);
    EXPECT_FALSE(a->GetValueIsNull());
    EXPECT_EQ(a->GetValueTypeName(), "SCOTT.AD_P");
    auto* held = dynamic_cast<TOraRef*>(a->GetAsRef());
    ASSERT_NE(held, nullptr);
    EXPECT_EQ(held->GetAsHex(), annHex);
    EXPECT_EQ(held->GetAttrAsString("NAME"), "ann");
    EXPECT_EQ(ErrorText([&] { a->GetAsObject(); }), "Cannot convert type to Object");
    Held<TOraAnyData> back(RoundTrip(c.id, a.p));
    EXPECT_EQ(back->GetValueTypeCode(), OCI_TYPECODE_REF);
    EXPECT_EQ(back->GetValueTypeName(), "SCOTT.AD_P");
    auto* again = dynamic_cast<TOraRef*>(back->GetAsRef());
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->GetAsHex(), annHex);
    EXPECT_FALSE(again->IsDangling());
    EXPECT_EQ(again->GetAttrAsString("NAME"), "ann");
    EXPECT_EQ(again->GetAttrAsInteger("AGE"), 30);
    EXPECT_EQ(serverText("SELECT SYS.ANYDATA.GETTYPENAME(A) FROM AD_W WHERE ID = " + std::to_string(c.id)),
              "SCOTT.AD_P");
    // Its own content set again, and a copy of the ANYDATA: the same REF.
    a->SetAsRef(held);
    auto* same = dynamic_cast<TOraRef*>(a->GetAsRef());
    ASSERT_NE(same, nullptr);
    EXPECT_EQ(same->GetAsHex(), annHex);
    Held<TOraAnyData> copy(New());
    copy->Assign(back.p);
    auto* copied = dynamic_cast<TOraRef*>(copy->GetAsRef());
    ASSERT_NE(copied, nullptr);
    EXPECT_EQ(copied->GetAsHex(), annHex);
    EXPECT_EQ(copied->GetAttrAsString("NAME"), "ann");
  }
  rs.FreeRecBuf(buf);
  rs.Close();
  {
    // A NULL REF: the type is known, the value is NULL.
    Held<TOraRef> none(new TOraRef(person.p));
    none->SetSvcCtx(Svc());
    Held<TOraAnyData> a(New());
    a->SetAsRef(none.p);
    EXPECT_EQ(a->GetValueTypeCode(), OCI_TYPECODE_REF);
    EXPECT_TRUE(a->GetValueIsNull());
    Held<TOraAnyData> back(RoundTrip(122, a.p));
    EXPECT_EQ(back->GetValueTypeCode(), OCI_TYPECODE_REF);
    EXPECT_TRUE(back->GetValueIsNull());
    EXPECT_EQ(serverText("SELECT SYS.ANYDATA.GETTYPENAME(A) FROM AD_W WHERE ID = 122"), "SCOTT.AD_P");
  }
  {
    // A dangling REF travels as it is and still reads dangling.
    Held<TOraAnyData> gone(Read(12));
    auto* ref = dynamic_cast<TOraRef*>(gone->GetAsRef());
    ASSERT_NE(ref, nullptr);
    const std::string goneHex = ref->GetAsHex();
    Held<TOraAnyData> a(New());
    a->SetAsRef(ref);
    Held<TOraAnyData> back(RoundTrip(123, a.p));
    auto* again = dynamic_cast<TOraRef*>(back->GetAsRef());
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->GetAsHex(), goneHex);
    EXPECT_TRUE(again->GetIsNull());
    EXPECT_TRUE(again->IsDangling());
  }
  Held<TOraAnyData> a(New());
  EXPECT_EQ(ErrorText([&] { a->SetAsRef(nullptr); }), "Cannot convert type to Reference");
}

// TIMESTAMP and INTERVAL contents written from their value objects: each
// descriptor is freed once, by whichever side holds it (checked under the
// address sanitizer and by the handle count after each test), and the
// stored content is what the value object held.
TEST_P(OraAnyDataModelTest, TimeStampAndIntervalValueObjectsAreStored) {
  struct Case {
    const char* Name;
    int DataType;
    std::function<void(TOraAnyData*)> Write;
    std::function<std::string(TOraAnyData*)> Read;
  };
  auto daySecond = [](TOraInterval* iv) {
    int32_t d = 0, h = 0, m = 0, s = 0, ns = 0;
    iv->GetDaySecond(d, h, m, s, ns);
    return std::to_string(d) + " " + std::to_string(h) + ":" + std::to_string(m) + ":" + std::to_string(s) + "." +
           std::to_string(ns);
  };
  const Case cases[] = {
      {"INTERVAL DAY TO SECOND", dtOraIntervalDSObj,
       [](TOraAnyData* a) { a->GetAsOraInterval()->SetDaySecond(3, 4, 5, 6, 7000); },
       [&](TOraAnyData* a) { return daySecond(a->GetAsOraInterval()); }},
      {"INTERVAL YEAR TO MONTH", dtOraIntervalYMObj,
       [](TOraAnyData* a) { a->GetAsOraInterval()->SetYearMonth(2, 11); },
       [](TOraAnyData* a) {
         int32_t y = 0, m = 0;
         a->GetAsOraInterval()->GetYearMonth(y, m);
         return std::to_string(y) + "-" + std::to_string(m);
       }},
      {"TIMESTAMP", dtOraTimeStampObj,
       [](TOraAnyData* a) { a->GetAsOraTimeStamp()->Construct(2020, 2, 29, 1, 2, 3, 4000, ""); },
       [](TOraAnyData* a) {
         int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0;
         uint32_t ns = 0;
         a->GetAsOraTimeStamp()->GetDate(y, mo, d);
         a->GetAsOraTimeStamp()->GetTime(h, mi, s, ns);
         return std::to_string(y) + "-" + std::to_string(mo) + "-" + std::to_string(d) + " " + std::to_string(h) +
                ":" + std::to_string(mi) + ":" + std::to_string(s) + "." + std::to_string(ns);
       }},
  };
  const char* const expected[] = {"3 4:5:6.7000", "2-11", "2020-2-29 1:2:3.4000"};
  for (size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.Name);
    Held<TOraAnyData> a(new TOraAnyData(Svc()));
    a->SetValueType(c.DataType);
    c.Write(a.p);
    a->StoreValueObject();
    EXPECT_FALSE(a->GetIsNull());
    EXPECT_EQ(a->GetValueType(), c.DataType);
    EXPECT_EQ(c.Read(a.p), expected[i]);
    // Stored again over the first content, then dropped with the value.
    a->StoreValueObject();
    EXPECT_EQ(c.Read(a.p), expected[i]);
    // A value read from the content (its descriptor the content's) and
    // stored back over it: the value keeps a descriptor of its own.
    Held<TOraAnyData> reader(new TOraAnyData(Svc()));
    reader->SetInstance(a->GetInstance());
    EXPECT_EQ(c.Read(reader.p), expected[i]);
    reader->StoreValueObject();
    EXPECT_EQ(c.Read(reader.p), expected[i]);
    EXPECT_EQ(reader->GetValueType(), c.DataType);
  }
}

INSTANTIATE_TEST_SUITE_P(Modes, OraAnyDataModelTest, ::testing::ValuesIn(ObjectModes()), ModeName);

}  // namespace
}  // namespace kw::test
