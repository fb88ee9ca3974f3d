// Object and collection columns in the Oracle record set, Direct mode
// against the test server: the fields a describe adds for attributes and
// elements, the value objects of a block fetch and of the row-by-row fetch,
// NULL states, copies of records, and the registry left empty afterwards.
#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "OraModes.h"
#include "ObjectServerFixture.h"
#include "OraServerFixture.h"
#include "base/KwErrors.h"
#include "dataaccess/KwPropCodes.h"
#include "oracle/OraConnection.h"
#include "oracle/OraDataTypeMap.h"
#include "oracle/OraPropCodes.h"
#include "oracle/OraRecordSet.h"
#include "oracle/objects/OraAnyData.h"
#include "oracle/objects/OraCollection.h"
#include "oracle/objects/OraObject.h"
#include "oracle/objects/OraObjectTypes.h"
#include "oracle/objects/OraRef.h"
#include "oracle/objects/OraXml.h"

namespace kw::test {
namespace {

class OraObjectRecordSetTest : public OraObjectServerTest {
 protected:
  OraObjectRecordSetTest() { autoCommit_ = true; }
  static void SetUpTestSuite() {
    MakeSchema([](TOCIConnection& c) {
      DropAll(c, {"DROP TABLE ORS_T", "DROP TYPE ORS_PERSON FORCE", "DROP TYPE ORS_ADDR FORCE",
                  "DROP TYPE ORS_NUMS FORCE", "DROP TYPE ORS_TEXTS FORCE"});
      RunAll(c, {
          "CREATE TYPE ORS_ADDR AS OBJECT (STREET VARCHAR2(20), ZIP NUMBER(5))",
          "CREATE TYPE ORS_PERSON AS OBJECT (NAME VARCHAR2(10), HOME ORS_ADDR)",
          "CREATE TYPE ORS_NUMS AS VARRAY(3) OF NUMBER(5)",
          "CREATE TYPE ORS_TEXTS AS TABLE OF VARCHAR2(10)",
          "CREATE TABLE ORS_T (ID NUMBER(3), P ORS_PERSON, V ORS_NUMS, T ORS_TEXTS)"});
      for (int id = 1; id <= 7; ++id) {
        const std::string n = std::to_string(id);
        Run(c, id == 4 ? "INSERT INTO ORS_T VALUES (4, NULL, NULL, NULL)"
                       : "INSERT INTO ORS_T VALUES (" + n + ", ORS_PERSON('P" + n + "', ORS_ADDR('S" + n + "', " + n +
                             ")), ORS_NUMS(" + n + ", NULL), ORS_TEXTS('a', 'b'))");
      }
    });
  }

  std::unique_ptr<TOCIRecordSet> Query(int32_t fetchRows, bool scrollable) {
    auto rs = std::make_unique<TOCIRecordSet>();
    rs->SetConnection(&connection_);
    rs->SetSQL("SELECT ID, P, V, T FROM ORS_T ORDER BY ID");
    rs->SetProp(prFetchRows, Variant(fetchRows));
    if (scrollable) rs->GetCommand()->SetProp(prScrollableCursor, Variant(true));
    else rs->SetProp(prFetchAll, Variant(true));
    rs->Open();
    return rs;
  }
  static TFieldDesc* Field(TOCIRecordSet& rs, const std::string& actualName) {
    for (int32_t i = 0; i < rs.Fields->Count(); ++i)
      if (rs.Fields->Items(i)->ActualName == actualName) return rs.Fields->Items(i);
    ADD_FAILURE() << "no field " << actualName;
    return nullptr;
  }
  // "<null>" or the text of the person's name and zip, the array's first
  // element and the table's NULL state, row by row.
  static std::vector<std::string> Rows(TOCIRecordSet& rs) {
    std::vector<std::string> rows;
    void* buf = rs.AllocRecBuf();
    TFieldDesc* p = Field(rs, "P");
    TFieldDesc* v = Field(rs, "V");
    TFieldDesc* t = Field(rs, "T");
    rs.SetToBegin();
    for (;;) {
      rs.GetNextRecord(buf);
      if (rs.GetEOF()) break;
      std::string row;
      auto* person = static_cast<TOraObject*>(TData::GetObjectRef(static_cast<uint8_t*>(buf) + p->Offset));
      auto* nums = static_cast<TOraArray*>(TData::GetObjectRef(static_cast<uint8_t*>(buf) + v->Offset));
      if (rs.GetNull(p, buf)) {
        row += "<null>";
      } else {
        row += person->GetAttrAsString("NAME") + "/" + std::to_string(person->GetAttrAsInteger("HOME.ZIP"));
      }
      row += rs.GetNull(v, buf) ? "|<null>" : "|" + std::to_string(nums->GetSize()) + ":" +
                                                    std::to_string(nums->GetItemAsInteger(0));
      row += rs.GetNull(t, buf) ? "|<null>" : "|table";
      rows.push_back(row);
    }
    rs.FreeRecBuf(buf);
    return rows;
  }
};

const std::vector<std::string> kExpected = {"P1/1|2:1|table", "P2/2|2:2|table", "P3/3|2:3|table", "<null>|<null>|<null>",
                                            "P5/5|2:5|table", "P6/6|2:6|table", "P7/7|2:7|table"};

TEST_P(OraObjectRecordSetTest, DescribeAddsAttributeAndElementFields) {
  std::unique_ptr<TOCIRecordSet> rs = Query(25, false);
  std::vector<std::string> names;
  for (int32_t i = 0; i < rs->Fields->Count(); ++i) names.push_back(rs->Fields->Items(i)->ActualName);
  EXPECT_EQ(names, (std::vector<std::string>{"ID", "P", "P.NAME", "P.HOME", "P.HOME.STREET", "P.HOME.ZIP", "V",
                                             "V[0]", "V[1]", "V[2]", "T"}));
  EXPECT_EQ(Field(*rs, "P")->DataType(), dtObject);
  EXPECT_EQ(Field(*rs, "V")->DataType(), dtArray);
  EXPECT_EQ(Field(*rs, "T")->DataType(), dtTable);
  EXPECT_EQ(Field(*rs, "P.NAME")->DBType, oraVarchar2);
  EXPECT_EQ(Field(*rs, "P.HOME")->DBType, oraObject);
  EXPECT_EQ(Field(*rs, "V[1]")->DBType, oraNumber);
  Variant has;
  ASSERT_TRUE(rs->GetProp(prHasObjectColumns, has));
  EXPECT_TRUE(VarToBoolean(has));
}

TEST_P(OraObjectRecordSetTest, BlockFetchGivesEachRowItsOwnValues) {
  // Blocks of 2 rows: several blocks, one of them partly filled.
  std::unique_ptr<TOCIRecordSet> rs = Query(2, false);
  EXPECT_EQ(Rows(*rs), kExpected);
}

TEST_P(OraObjectRecordSetTest, RowByRowFetchOverAScrollableCursor) {
  if (GetParam().IsOCI() && GetParam().ClientVersion < 9000) {
    EXPECT_EQ(ErrorText([&] { Query(3, true); }), "Need Oracle 9 Call Interface");
    return;
  }
  std::unique_ptr<TOCIRecordSet> rs = Query(3, true);
  EXPECT_EQ(Rows(*rs), kExpected);
}

TEST_P(OraObjectRecordSetTest, NullStateAndCopiesGoThroughTheValueObject) {
  std::unique_ptr<TOCIRecordSet> rs = Query(25, false);
  TFieldDesc* p = Field(*rs, "P");
  TFieldDesc* name = Field(*rs, "P.NAME");
  void* buf = rs->AllocRecBuf();
  rs->SetToBegin();
  rs->GetNextRecord(buf);
  ASSERT_FALSE(rs->GetEOF());
  EXPECT_FALSE(rs->GetNull(p, buf));
  EXPECT_FALSE(rs->GetNull(name, buf));
  // A copy is deep: the copy changes alone.
  void* copy = rs->AllocRecBuf();
  rs->CreateComplexFields(copy, true);
  rs->CopyComplexField(buf, copy, p);
  auto* source = static_cast<TOraObject*>(TData::GetObjectRef(static_cast<uint8_t*>(buf) + p->Offset));
  auto* target = static_cast<TOraObject*>(TData::GetObjectRef(static_cast<uint8_t*>(copy) + p->Offset));
  ASSERT_NE(source, target);
  EXPECT_EQ(target->GetAttrAsString("NAME"), "P1");
  target->SetAttrAsString("NAME", "Changed");
  EXPECT_EQ(source->GetAttrAsString("NAME"), "P1");
  // An attribute set NULL through its field; then the whole object.
  rs->SetNull(name, copy, true);
  EXPECT_TRUE(rs->GetNull(name, copy));
  EXPECT_FALSE(rs->GetNull(p, copy));
  // Not NULL again: the flag goes, nothing else changes.
  rs->SetNull(name, copy, false);
  EXPECT_FALSE(rs->GetNull(name, copy));
  EXPECT_FALSE(rs->GetNull(p, copy));
  rs->SetNull(Field(*rs, "P.HOME.ZIP"), copy, false);
  EXPECT_FALSE(rs->GetNull(Field(*rs, "P.HOME.ZIP"), copy));
  EXPECT_EQ(target->GetAttrAsInteger("HOME.ZIP"), 1);
  rs->SetNull(name, copy, true);
  rs->SetNull(p, copy, true);
  EXPECT_TRUE(rs->GetNull(p, copy));
  EXPECT_TRUE(rs->GetNull(name, copy));
  rs->FreeComplexFields(copy, true);
  rs->FreeRecBuf(copy);
  rs->FreeRecBuf(buf);
}

// Attribute fields written as variants: the value reaches the object (not
// a copy of it), the attribute reads back not null, and a NULL object is
// made by the write.
TEST_P(OraObjectRecordSetTest, VariantWritesOfAttributeFieldsReachTheObject) {
  std::unique_ptr<TOCIRecordSet> rs = Query(25, false);
  TFieldDesc* p = Field(*rs, "P");
  TFieldDesc* name = Field(*rs, "P.NAME");
  TFieldDesc* zip = Field(*rs, "P.HOME.ZIP");
  TFieldDesc* street = Field(*rs, "P.HOME.STREET");
  void* buf = rs->AllocRecBuf();
  rs->SetToBegin();
  for (int row = 1;; ++row) {
    rs->GetNextRecord(buf);
    if (rs->GetEOF()) break;
    SCOPED_TRACE(row);
    const std::string text = "w\xC3\xA9" + std::to_string(row);  // wé<row>
    rs->PutFieldAsVariant(name, buf, Variant(text));
    rs->PutFieldAsVariant(zip, buf, Variant(int32_t(100 + row)));
    rs->PutFieldAsVariant(street, buf, Variant(std::u16string(u"s\u20AC")));  // s€
    auto* person = static_cast<TOraObject*>(TData::GetObjectRef(static_cast<uint8_t*>(buf) + p->Offset));
    ASSERT_NE(person, nullptr);
    EXPECT_FALSE(rs->GetNull(p, buf));
    EXPECT_FALSE(rs->GetNull(name, buf));
    EXPECT_EQ(person->GetAttrAsString("NAME"), text);
    EXPECT_EQ(person->GetAttrAsInteger("HOME.ZIP"), 100 + row);
    EXPECT_EQ(person->GetAttrAsString("HOME.STREET"), "s\xE2\x82\xAC");
    Variant v;
    rs->GetFieldAsVariant(name, buf, v);
    EXPECT_EQ(VarToStr(v), text);
    rs->GetFieldAsVariant(zip, buf, v);
    EXPECT_EQ(VarToInt64(v), 100 + row);
    // NULL through the same path.
    rs->PutFieldAsVariant(zip, buf, Variant::Null());
    EXPECT_TRUE(rs->GetNull(zip, buf));
    EXPECT_TRUE(person->GetAttrIsNull("HOME.ZIP"));
    EXPECT_EQ(person->GetAttrAsString("HOME.STREET"), "s\xE2\x82\xAC");
  }
  rs->FreeRecBuf(buf);
}

INSTANTIATE_TEST_SUITE_P(Modes, OraObjectRecordSetTest, ::testing::ValuesIn(ObjectModesFrom80()), ModeName);

// Object values a caller keeps from the rows of a block fetch (many rows a
// block, several blocks): each keeps its own values, texts included, while
// later results are read over the rows freed in between and after the
// record set is gone.
class OraKeptObjectTest : public OraObjectServerTest {
 protected:
  OraKeptObjectTest() { autoCommit_ = true; }
  static constexpr int kRows = 130;
  // The label of row id: NULL object, NULL label, a zero character inside,
  // a long text or a short one.
  static std::string Label(int id) {
    switch (id % 5) {
      case 0: return "<null object>";
      case 1: return "<null>";
      case 2: return std::string("a\0b", 3) + std::to_string(id);
      case 3: return "L" + std::string(size_t(250 + id % 40), 'x');
      default: return "t" + std::to_string(id);
    }
  }
  static void SetUpTestSuite() {
    MakeSchema([](TOCIConnection& c) {
      DropAll(c, {"DROP TABLE ORK_T", "DROP TABLE ORK_P", "DROP TYPE ORK_TRIPLE FORCE", "DROP TYPE ORK_PAIR FORCE"});
      RunAll(c, {"CREATE TYPE ORK_TRIPLE AS OBJECT (X NUMBER(9), LABEL VARCHAR2(300), AMOUNT NUMBER(9,2))",
                 "CREATE TABLE ORK_T (ID NUMBER(4), O ORK_TRIPLE)",
                 "CREATE TYPE ORK_PAIR AS OBJECT (CODE NVARCHAR2(12), N NUMBER(6))",
                 "CREATE TABLE ORK_P (ID NUMBER(4), O ORK_TRIPLE, P ORK_PAIR)"});
      for (int id = 1; id <= kRows; ++id) {
        const std::string n = std::to_string(id);
        std::string label = id % 5 == 1   ? "NULL"
                            : id % 5 == 2 ? "'a' || chr(0) || 'b" + n + "'"
                            : id % 5 == 3 ? "rpad('L', " + std::to_string(251 + id % 40) + ", 'x')"
                                          : "'t" + n + "'";
        const std::string triple =
            id % 5 == 0 ? "NULL" : "ORK_TRIPLE(" + n + ", " + label + ", " + n + ".25)";
        Run(c, "INSERT INTO ORK_T VALUES (" + n + ", " + triple + ")");
        // Beside it an object of another type, NULL in other rows.
        Run(c, "INSERT INTO ORK_P VALUES (" + n + ", " + triple + ", " +
                   (id % 3 == 0 ? "NULL" : "ORK_PAIR(N'c" + n + "\u00e9', " + n + " * 2)") + ")");
      }
    });
  }
  std::unique_ptr<TOCIRecordSet> Query(const std::string& order) {
    auto rs = std::make_unique<TOCIRecordSet>();
    rs->SetConnection(&connection_);
    rs->SetSQL("SELECT ID, O FROM ORK_T ORDER BY " + order);
    rs->SetProp(prFetchRows, Variant(int32_t(40)));
    rs->SetProp(prFetchAll, Variant(true));
    rs->Open();
    return rs;
  }
  // The objects of every row, one reference each, with their row's id.
  static std::vector<std::pair<int, Ref<TOraObject>>> Keep(TOCIRecordSet& rs) {
    std::vector<std::pair<int, Ref<TOraObject>>> kept;
    void* buf = rs.AllocRecBuf();
    TFieldDesc* id = rs.Fields->Items(0);
    TFieldDesc* o = rs.Fields->Items(1);
    rs.SetToBegin();
    for (;;) {
      rs.GetNextRecord(buf);
      if (rs.GetEOF()) break;
      Variant v;
      rs.GetFieldAsVariant(id, buf, v);
      auto* object = static_cast<TOraObject*>(TData::GetObjectRef(static_cast<uint8_t*>(buf) + o->Offset));
      kept.emplace_back(VarToInt32(v), Ref<TOraObject>::Share(object));
    }
    rs.FreeRecBuf(buf);
    return kept;
  }
  static std::string Describe(TOraObject& object) {
    if (object.GetIsNull()) return "<null object>";
    return object.GetAttrIsNull("LABEL") ? "<null>" : object.GetAttrAsString("LABEL");
  }
  static void Check(const std::vector<std::pair<int, Ref<TOraObject>>>& kept, const std::string& when) {
    ASSERT_EQ(kept.size(), size_t(kRows)) << when;
    for (const auto& [id, object] : kept) {
      ASSERT_NE(object.get(), nullptr) << when << " row " << id;
      EXPECT_EQ(Describe(*object), Label(id)) << when << " row " << id;
      if (id % 5 != 0) {
        EXPECT_EQ(object->GetAttrAsInteger("X"), id) << when << " row " << id;
        EXPECT_DOUBLE_EQ(object->GetAttrAsFloat("AMOUNT"), id + 0.25) << when << " row " << id;
      }
    }
  }
};

TEST_P(OraKeptObjectTest, KeptObjectsOutliveLaterResultsAndTheRecordSet) {
  std::unique_ptr<TOCIRecordSet> rs = Query("ID");
  auto kept = Keep(*rs);
  Check(kept, "first result");
  // The same record set reads other results over the freed rows; another
  // record set reads the rows meanwhile.
  for (const char* order : {"ID DESC", "MOD(ID, 3), ID"}) {
    rs->Close();
    rs->SetSQL(std::string("SELECT ID, O FROM ORK_T ORDER BY ") + order);
    rs->Open();
    std::unique_ptr<TOCIRecordSet> other = Query("ID DESC");
    Check(Keep(*other), std::string("other record set, ") + order);
    Check(Keep(*rs), std::string("later result ") + order);
    Check(kept, std::string("after ") + order);
  }
  rs.reset();
  Check(kept, "after the record set went");
}

// Two object columns of other types in one fetch, NULL objects of either
// among the others, read by calls of 40 rows, twice over: each value is
// decoded with its own type's layout and texts, 8-bit and UTF-16 alike.
class OraTwoObjectTypesTest : public OraKeptObjectTest {};

TEST_P(OraTwoObjectTypesTest, ObjectColumnsOfTwoTypesInOneFetchKeepTheirOwnValues) {
  auto rs = std::make_unique<TOCIRecordSet>();
  rs->SetConnection(&connection_);
  rs->SetProp(prFetchRows, Variant(int32_t(40)));
  rs->SetProp(prFetchAll, Variant(true));
  for (const char* order : {"ID", "ID DESC"}) {
    SCOPED_TRACE(order);
    rs->Close();
    rs->SetSQL(std::string("SELECT ID, O, P FROM ORK_P ORDER BY ") + order);
    rs->Open();
    void* buf = rs->AllocRecBuf();
    // Attribute fields follow their object's.
    TFieldDesc *o = nullptr, *p = nullptr;
    for (int32_t i = 0; i < rs->Fields->Count(); ++i) {
      TFieldDesc* f = rs->Fields->Items(i);
      if (f->ActualName == "O") o = f;
      if (f->ActualName == "P") p = f;
    }
    ASSERT_TRUE(o != nullptr && p != nullptr);
    int rows = 0;
    rs->SetToBegin();
    for (;; ++rows) {
      rs->GetNextRecord(buf);
      if (rs->GetEOF()) break;
      Variant v;
      rs->GetFieldAsVariant(rs->Fields->Items(0), buf, v);
      const int id = VarToInt32(v);
      auto* triple = static_cast<TOraObject*>(TData::GetObjectRef(static_cast<uint8_t*>(buf) + o->Offset));
      auto* pair = static_cast<TOraObject*>(TData::GetObjectRef(static_cast<uint8_t*>(buf) + p->Offset));
      ASSERT_NE(triple, nullptr);
      ASSERT_NE(pair, nullptr);
      EXPECT_EQ(Describe(*triple), Label(id)) << "row " << id;
      if (id % 5 != 0) EXPECT_DOUBLE_EQ(triple->GetAttrAsFloat("AMOUNT"), id + 0.25) << "row " << id;
      EXPECT_EQ(pair->GetIsNull(), id % 3 == 0) << "row " << id;
      if (id % 3 == 0) continue;
      const std::string digits = std::to_string(id);
      EXPECT_EQ(pair->GetAttrAsWideString("CODE"), u"c" + std::u16string(digits.begin(), digits.end()) + u"\u00e9")
          << "row " << id;
      EXPECT_EQ(pair->GetAttrAsInteger("N"), id * 2) << "row " << id;
    }
    rs->FreeRecBuf(buf);
    EXPECT_EQ(rows, kRows);
  }
}

// A kept row's object whose instance is copied over, replaced by another,
// written or freed keeps what it was given, and the rows around it keep
// theirs, while later results are read over the freed rows and after the
// record set is gone; objects whose instance went first go without harm.
TEST_P(OraKeptObjectTest, KeptObjectsTakeCopiesOtherInstancesWritesAndFrees) {
  enum TChange { chCopy, chReplace, chWrite, chFree };
  struct TCase {
    int Id;
    TChange Change;
    const char* Label;  // what the object holds afterwards
  };
  const TCase cases[] = {
      {2, chCopy, "donor"},   {5, chCopy, "donor"},   {3, chReplace, "donor"},  {10, chReplace, "donor"},
      {4, chWrite, "written"}, {6, chWrite, "written"}, {7, chFree, "<null object>"}, {15, chFree, "<null object>"},
  };
  std::unique_ptr<TOCIRecordSet> rs = Query("ID");
  auto kept = Keep(*rs);
  ASSERT_EQ(kept.size(), size_t(kRows));
  TOraObject& first = *kept[0].second;
  Ref<TOraObject> donor = Ref<TOraObject>::Adopt(new TOraObject(first.GetOraType()));
  donor->AllocObjectFor(first.GetSvcCtx());
  donor->SetAttrAsInteger("X", 999);
  donor->SetAttrAsString("LABEL", "donor");
  donor->SetAttrAsFloat("AMOUNT", 1.5);
  for (const TCase& c : cases) {
    TOraObject& o = *kept[size_t(c.Id - 1)].second;
    switch (c.Change) {
      case chCopy: o.Assign(donor.get()); break;
      case chReplace: o.SetInstance(donor->GetInstance()); break;
      case chWrite:
        o.SetAttrAsString("LABEL", "written");
        o.SetAttrAsInteger("X", -c.Id);
        break;
      case chFree: o.FreeObject(true); break;
    }
  }
  // Rows given the donor's instance read what it holds now.
  std::string donorLabel = "donor";
  auto check = [&](const std::string& when) {
    for (const auto& [id, object] : kept) {
      const TCase* changed = nullptr;
      for (const TCase& c : cases)
        if (c.Id == id) changed = &c;
      if (changed == nullptr) {
        EXPECT_EQ(Describe(*object), Label(id)) << when << " row " << id;
        continue;
      }
      EXPECT_EQ(Describe(*object), changed->Change == chReplace ? donorLabel : changed->Label)
          << when << " row " << id;
      if (changed->Change == chCopy || changed->Change == chReplace) {
        EXPECT_EQ(object->GetAttrAsInteger("X"), 999) << when << " row " << id;
        EXPECT_DOUBLE_EQ(object->GetAttrAsFloat("AMOUNT"), 1.5) << when << " row " << id;
      } else if (changed->Change == chWrite) {
        EXPECT_EQ(object->GetAttrAsInteger("X"), -id) << when << " row " << id;
        EXPECT_DOUBLE_EQ(object->GetAttrAsFloat("AMOUNT"), id + 0.25) << when << " row " << id;
      }
    }
  };
  check("after the changes");
  for (const char* order : {"ID DESC", "MOD(ID, 7), ID"}) {
    rs->Close();
    rs->SetSQL(std::string("SELECT ID, O FROM ORK_T ORDER BY ") + order);
    rs->Open();
    Check(Keep(*rs), std::string("later result ") + order);
    check(std::string("after ") + order);
  }
  // A copy holds values of its own: a later change of the donor is not
  // seen there.
  donorLabel = "changed donor";
  donor->SetAttrAsString("LABEL", donorLabel);
  rs.reset();
  check("after the record set went");
  // Objects whose instance was replaced go before the instance they use.
  kept.clear();
  EXPECT_EQ(donor->GetAttrAsString("LABEL"), donorLabel);
}

// One record set reads results of other sizes, orders and NULL objects one
// after another, its rows' objects not kept (so later rows read over them),
// apart from one result whose objects are kept: each row gets an object of
// its own holding its own values, and never a kept one.
TEST_P(OraKeptObjectTest, ReusedRowObjectsHoldOnlyTheirOwnRowsValues) {
  struct TResult {
    const char* Where;  // which rows
    const char* Order;
    int Rows;
    bool KeepObjects;
  };
  const TResult results[] = {
      {"1 = 1", "ID", kRows, false},
      {"ID <= 45", "ID DESC", 45, false},  // fewer rows than the block before held
      {"1 = 1", "MOD(ID, 5), ID", kRows, true},
      {"ID > 120", "ID", 10, false},
      {"MOD(ID, 5) = 0", "ID", kRows / 5, false},  // NULL objects only
      {"1 = 1", "ID DESC", kRows, false},
  };
  std::unique_ptr<TOCIRecordSet> rs = Query("ID");
  std::vector<std::pair<int, Ref<TOraObject>>> kept;
  for (const TResult& r : results) {
    const std::string when = std::string(r.Where) + " by " + r.Order;
    rs->Close();
    rs->SetSQL(std::string("SELECT ID, O FROM ORK_T WHERE ") + r.Where + " ORDER BY " + r.Order);
    rs->Open();
    auto rows = Keep(*rs);
    ASSERT_EQ(rows.size(), size_t(r.Rows)) << when;
    std::set<const TOraObject*> seen;
    for (const auto& [id, object] : rows) {
      ASSERT_NE(object.get(), nullptr) << when << " row " << id;
      EXPECT_TRUE(seen.insert(object.get()).second) << when << ": row " << id << " shares an object";
      for (const auto& k : kept) EXPECT_NE(object.get(), k.second.get()) << when << ": row " << id << " got a kept object";
      EXPECT_EQ(Describe(*object), Label(id)) << when << " row " << id;
      if (id % 5 != 0) {
        EXPECT_EQ(object->GetAttrAsInteger("X"), id) << when << " row " << id;
        EXPECT_DOUBLE_EQ(object->GetAttrAsFloat("AMOUNT"), id + 0.25) << when << " row " << id;
      }
    }
    if (r.KeepObjects) kept = std::move(rows);
  }
  Check(kept, "kept objects after the later results");
  rs.reset();
  Check(kept, "kept objects after the record set went");
}

INSTANTIATE_TEST_SUITE_P(Modes, OraKeptObjectTest, ::testing::ValuesIn(ObjectModesFrom80()), ModeName);
INSTANTIATE_TEST_SUITE_P(Modes, OraTwoObjectTypesTest, ::testing::ValuesIn(WithUtf16(ObjectModesFrom80())), ModeName);

// REF, XMLTYPE and ANYDATA columns: their value objects after a block fetch
// and after the row-by-row fetch.
class OraSpecialColumnRecordSetTest : public OraObjectServerTest {
 protected:
  OraSpecialColumnRecordSetTest() { autoCommit_ = true; }
  static std::string BigText() {
    std::string text;
    for (int i = 0; i < 1500; ++i) text += "\xC3\xA9\xE2\x82\xAC";  // é€: 5 bytes, 2 characters
    return text;
  }
  static void SetUpTestSuite() {
    MakeSchema([](TOCIConnection& c) {
      DropAll(c, {"DROP TABLE ORS_S", "DROP TABLE ORS_PLACES", "DROP TYPE ORS_PLACE FORCE"});
      RunAll(c, {"CREATE TYPE ORS_PLACE AS OBJECT (STREET VARCHAR2(20), ZIP NUMBER(5))",
                 "CREATE TABLE ORS_PLACES OF ORS_PLACE",
                 "CREATE TABLE ORS_S (ID NUMBER(3), X XMLTYPE, R REF ORS_PLACE, A SYS.ANYDATA)",
                 "INSERT INTO ORS_PLACES VALUES ('kept', 1)", "INSERT INTO ORS_PLACES VALUES ('gone', 2)",
                 "INSERT INTO ORS_S SELECT 1, XMLTYPE('<d>small</d>'), REF(p), SYS.ANYDATA.CONVERTNUMBER(42) "
                 "FROM ORS_PLACES p WHERE p.STREET = 'kept'",
                 "INSERT INTO ORS_S VALUES (2, NULL, NULL, NULL)"});
      const std::string big = "INSERT INTO ORS_S SELECT 3, XMLTYPE(TO_CLOB('<d>') || TO_CLOB('" + BigText() +
                              "') || TO_CLOB('</d>')), REF(p), SYS.ANYDATA.CONVERTVARCHAR2('h\xC3\xA9llo') "
                              "FROM ORS_PLACES p WHERE p.STREET = 'gone'";
      Run(c, big);
      Run(c, "DELETE FROM ORS_PLACES WHERE STREET = 'gone'");
    });
  }

  // Per row: the XML text, the referenced place's street and the ANYDATA's
  // text, "<null>" for each NULL.
  std::vector<std::string> Rows(int32_t fetchRows, bool scrollable) {
    auto rs = std::make_unique<TOCIRecordSet>();
    rs->SetConnection(&connection_);
    rs->SetSQL("SELECT ID, X, R, A FROM ORS_S ORDER BY ID");
    rs->SetProp(prFetchRows, Variant(fetchRows));
    if (scrollable) rs->GetCommand()->SetProp(prScrollableCursor, Variant(true));
    else rs->SetProp(prFetchAll, Variant(true));
    rs->Open();
    TFieldDesc* x = rs->Fields->Items(1);
    TFieldDesc* r = rs->Fields->Items(2);
    TFieldDesc* a = rs->Fields->Items(3);
    EXPECT_EQ(x->DataType(), dtXML);
    EXPECT_EQ(r->DataType(), dtReference);
    EXPECT_EQ(a->DataType(), dtOraAnyDataObj);
    std::vector<std::string> rows;
    void* buf = rs->AllocRecBuf();
    rs->SetToBegin();
    for (;;) {
      rs->GetNextRecord(buf);
      if (rs->GetEOF()) break;
      auto* rec = static_cast<uint8_t*>(buf);
      auto* xml = static_cast<TOraXML*>(TData::GetObjectRef(rec + x->Offset));
      auto* ref = static_cast<TOraRef*>(TData::GetObjectRef(rec + r->Offset));
      auto* any = static_cast<TOraAnyData*>(TData::GetObjectRef(rec + a->Offset));
      std::string row = rs->GetNull(x, buf) ? "<null>" : xml->GetAsString();
      row += rs->GetNull(r, buf) ? "|<null>" : "|" + ref->GetAttrAsString("STREET");
      row += rs->GetNull(a, buf) ? "|<null>" : "|" + VarToStr(any->GetAsVariant());
      rows.push_back(row);
    }
    rs->FreeRecBuf(buf);
    return rows;
  }
};

TEST_P(OraSpecialColumnRecordSetTest, ValuesNullsAndDanglingRefs) {
  const std::vector<std::string> expected = {"<d>small</d>|kept|42", "<null>|<null>|<null>",
                                             "<d>" + BigText() + "</d>|<null>|h\xC3\xA9llo"};
  struct Case {
    const char* name;
    int32_t fetchRows;
    bool scrollable;
  };
  for (const Case& c : {Case{"one block", 25, false}, Case{"blocks of two", 2, false}, Case{"row by row", 2, true}}) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> rows = Rows(c.fetchRows, c.scrollable);
    ASSERT_EQ(rows.size(), expected.size());
    for (size_t i = 0; i < rows.size(); ++i) EXPECT_EQ(rows[i], expected[i]) << "row " << i;
  }
}

// XMLTYPE text is read through Direct mode's XML stream, or through a
// client library in a UTF-16 environment only (the PL/SQL block): OCI mode
// runs in UTF-16.
std::vector<OraMode> SpecialColumnModes() {
  std::vector<OraMode> modes;
  for (const OraMode& m : WithUtf16(ObjectModes()))
    if (m.Direct != m.Utf16) modes.push_back(m);
  return modes;
}

INSTANTIATE_TEST_SUITE_P(Modes, OraSpecialColumnRecordSetTest, ::testing::ValuesIn(SpecialColumnModes()), ModeName);

}  // namespace
}  // namespace kw::test
