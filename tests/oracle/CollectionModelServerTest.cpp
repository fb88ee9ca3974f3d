// VARRAY and nested-table values of the object model in Direct mode
// against the test server: growth, element null states, typed element
// access, stable indexes across nested-table deletes and VARRAY bounds.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "CollectionServerFixture.h"
#include "ObjectTravel.h"
#include "OraModes.h"
#include "OraServerFixture.h"
#include "base/KwErrors.h"
#include "oracle/OraConnection.h"
#include "oracle/OraDataTypeMap.h"
#include "oracle/client/OraCall.h"
#include "oracle/client/OraOCINames.h"
#include "oracle/objects/OraCollection.h"
#include "oracle/objects/OraObject.h"
#include "oracle/objects/OraObjectTypes.h"

namespace kw::test {
namespace {

class OraCollectionModelTest : public OraCollectionServerTest {};

TEST_P(OraCollectionModelTest, MakersBuildTheCollectionClasses) {
  Held<TOraArray> nums(New("CL_NUMS"));
  Held<TOraArray> texts(New("CL_TEXTS"));
  EXPECT_STREQ(nums->ClassName(), "TOraArray");
  EXPECT_STREQ(texts->ClassName(), "TOraNestTable");
  EXPECT_EQ(nums->GetSize(), 0);
  const int numberType = nums->ItemType();
  EXPECT_TRUE(numberType == dtInt32 || numberType == dtInt64 || numberType == dtDouble) << numberType;
  EXPECT_EQ(texts->ItemType(), GetParam().Utf16 ? dtWideString : dtAnsiString);
}

TEST_P(OraCollectionModelTest, EdgeCases) {
  struct Case {
    const char* Name;
    std::function<void()> Run;
  };
  const Case cases[] = {
      {"SetItemAsInteger beyond the end appends NULLs",
       [&] {
         Held<TOraArray> a(New("CL_NUMT"));
         a->SetItemAsInteger(0, 10);
         a->SetItemAsInteger(1, 11);
         a->SetItemAsInteger(5, 7);
         EXPECT_EQ(a->GetSize(), 6);
         for (int i : {2, 3, 4}) EXPECT_TRUE(a->GetItemIsNull(i)) << i;
         EXPECT_FALSE(a->GetItemIsNull(5));
         EXPECT_EQ(a->GetItemAsInteger(5), 7);
         EXPECT_EQ(a->GetItemAsInteger(1), 11);
         Held<TOraNestTable> t(New<TOraNestTable>("CL_TEXTS"));
         t->SetItemAsString(0, "a");
         t->SetItemAsString(1, "b");
         t->SetItemAsString(5, "f");
         EXPECT_EQ(t->GetSize(), 6);
         for (int i : {2, 3, 4}) EXPECT_TRUE(t->GetItemIsNull(i)) << i;
         EXPECT_EQ(t->GetItemAsString(5), "f");
       }},
      {"a setter of the wrong type beyond the end grows, then raises",
       [&] {
         Held<TOraArray> a(New("CL_NUMS"));
         EXPECT_EQ(ErrorText([&] { a->SetItemAsString(2, "x"); }), "Cannot convert type to String");
         EXPECT_EQ(a->GetSize(), 3);
         EXPECT_TRUE(a->GetItemIsNull(2));
         EXPECT_EQ(ErrorText([&] { a->GetItemAsObject(0); }), "Cannot convert type to Object");
       }},
      {"GetItemAsObject beyond the end appends and keeps one value per index",
       [&] {
         Held<TOraNestTable> t(New<TOraNestTable>("CL_ITEMS"));
         TOraObject* first = t->GetItemAsObject(2);
         ASSERT_NE(first, nullptr);
         EXPECT_EQ(t->GetSize(), 3);
         EXPECT_EQ(t->GetItemAsObject(2), first);
         first->SetAttrAsInteger("ID", 5);
         first->SetAttrAsString("NAME", "five");
         // Growing moves element storage; the handed-out value follows.
         t->GetItemAsObject(40);
         EXPECT_EQ(t->GetItemAsObject(2), first);
         EXPECT_EQ(first->GetAttrAsInteger("ID"), 5);
         EXPECT_EQ(t->GetItemAsObject(2)->GetAttrAsString("NAME"), "five");
         EXPECT_TRUE(t->GetItemIsNull(0));
         EXPECT_FALSE(t->GetItemIsNull(2));
       }},
      {"GetItemIsNull on a missing index is False",
       [&] {
         Held<TOraArray> a(New("CL_NUMS"));
         EXPECT_FALSE(a->GetItemIsNull(3));
         EXPECT_FALSE(a->ItemExists(3));
         EXPECT_EQ(a->GetSize(), 0);
         // A negative index is refused, never read as something else.
         for (const auto& f : std::vector<std::function<void()>>{[&] { a->GetItemAsInteger(-1); },
                                                                 [&] { a->SetItemAsInteger(-1, 1); },
                                                                 [&] { a->GetItemIsNull(-1); },
                                                                 [&] { a->SetItemIsNull(-1, true); }})
           EXPECT_EQ(ErrorText(f), "Collection index -1 is negative");
         EXPECT_EQ(a->GetSize(), 0);
       }},
      {"BINARY_DOUBLE read as integer truncates toward zero",
       [&] {
         Held<TOraArray> a(New("CL_BDS"));
         a->SetItemAsFloat(0, 2.9);
         a->SetItemAsFloat(1, -2.9);
         EXPECT_EQ(a->GetItemAsInteger(0), 2);
         EXPECT_EQ(a->GetItemAsInteger(1), -2);
         EXPECT_EQ(a->GetItemAsLargeInt(1), -2);
         EXPECT_DOUBLE_EQ(a->GetItemAsFloat(0), 2.9);
       }},
      {"SetItemAsArray refuses a nested-table element type",
       [&] {
         if (!nestedTablesOfTables) GTEST_SKIP() << "no collection of collections";
         Held<TOraArray> a(New("CL_NEST"));
         Held<TOraNestTable> inner(New<TOraNestTable>("CL_TEXTS"));
         EXPECT_EQ(ErrorText([&] { a->SetItemAsArray(0, inner.p); }), "Cannot convert type to Array");
         Held<TOraArray> nums(New("CL_NUMS"));
         EXPECT_EQ(ErrorText([&] { nums->SetItemAsArray(0, inner.p); }), "Cannot convert type to Array");
       }},
      {"a date getter on a NULL element of a non-date collection gives 0",
       [&] {
         Held<TOraArray> a(New("CL_NUMS"));
         a->SetItemIsNull(0, true);
         EXPECT_EQ(a->GetItemAsDateTime(0), 0);
         a->SetItemAsInteger(0, 1);
         EXPECT_EQ(ErrorText([&] { a->GetItemAsDateTime(0); }), "Cannot convert type to DateTime");
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    c.Run();
  }
}

TEST_P(OraCollectionModelTest, VarrayOfNumbersWithANullElement) {
  Held<TOraArray> a(New("CL_NUMS"));
  a->SetItemAsInteger(0, 1);
  a->SetItemIsNull(1, true);
  a->SetItemAsLargeInt(2, 4000000000LL);
  a->SetItemAsFloat(3, 2.5);
  EXPECT_EQ(a->GetSize(), 4);
  EXPECT_FALSE(a->GetIsNull());
  EXPECT_TRUE(a->GetItemIsNull(1));
  EXPECT_EQ(a->GetItemAsInteger(1), 0);
  EXPECT_EQ(a->GetItemAsLargeInt(2), 4000000000LL);
  EXPECT_DOUBLE_EQ(a->GetItemAsFloat(3), 2.5);
  // A copy holds the same elements.
  Held<TOraArray> b(New("CL_NUMS"));
  b->Assign(a.p);
  EXPECT_EQ(b->GetSize(), 4);
  EXPECT_TRUE(b->GetItemIsNull(1));
  EXPECT_EQ(b->GetItemAsLargeInt(2), 4000000000LL);
  // Trimming and growing again.
  a->SetSize(2);
  EXPECT_EQ(a->GetSize(), 2);
  a->SetSize(3);
  EXPECT_TRUE(a->GetItemIsNull(2));
  a->Clear();
  EXPECT_EQ(a->GetSize(), 0);
}

TEST_P(OraCollectionModelTest, FullVarrayRefusesAppends) {
  Held<TOraArray> a(New("CL_NUMS"));
  a->SetItemAsInteger(4, 5);
  EXPECT_EQ(a->GetSize(), 5);
  EXPECT_NE(ErrorText([&] { a->AppendItem(); }), "<no error>");
  EXPECT_NE(ErrorText([&] { a->SetItemAsInteger(5, 6); }), "<no error>");
  EXPECT_EQ(a->GetSize(), 5);
  EXPECT_EQ(a->GetItemAsInteger(4), 5);
  Held<TOraArray> d(New("CL_DATES"));
  d->SetItemAsDateTime(2, 45000.5);
  EXPECT_DOUBLE_EQ(d->GetItemAsDateTime(2), 45000.5);
  EXPECT_NE(ErrorText([&] { d->SetItemAsDateTime(3, 1); }), "<no error>");
}

TEST_P(OraCollectionModelTest, NestedTableDeleteKeepsIndexes) {
  Held<TOraNestTable> t(New<TOraNestTable>("CL_TEXTS"));
  for (int i = 0; i < 4; ++i) t->SetItemAsString(i, std::string(1, char('a' + i)));
  t->DeleteItem(1);
  EXPECT_EQ(t->GetSize(), 3);  // elements left, not the index range
  EXPECT_FALSE(t->ItemExists(1));
  EXPECT_EQ(t->GetItemAsString(2), "c");
  EXPECT_EQ(t->GetItemAsString(3), "d");
  // Writing the last index changes that element and appends nothing.
  t->SetItemAsString(3, "D");
  EXPECT_EQ(t->GetItemAsString(3), "D");
  EXPECT_FALSE(t->ItemExists(4));
  EXPECT_EQ(t->GetSize(), 3);
  // Growing starts after the last index.
  t->SetItemAsString(4, "e");
  EXPECT_EQ(t->GetSize(), 4);
  EXPECT_EQ(t->GetItemAsString(4), "e");
  EXPECT_EQ(t->GetItemAsString(3), "D");
  // A copy keeps the deleted position.
  Held<TOraNestTable> copy(New<TOraNestTable>("CL_TEXTS"));
  copy->Assign(t.p);
  EXPECT_FALSE(copy->ItemExists(1));
  EXPECT_EQ(copy->GetItemAsString(4), "e");
  EXPECT_EQ(copy->GetSize(), 4);
}

TEST_P(OraCollectionModelTest, TextElements) {
  Held<TOraNestTable> t(New<TOraNestTable>("CL_TEXTS"));
  // Empty text is NULL, as Oracle stores it.
  t->SetItemAsString(0, "");
  EXPECT_TRUE(t->GetItemIsNull(0));
  EXPECT_EQ(t->GetItemAsString(0), "");
  t->SetItemAsWideString(1, u"");
  EXPECT_TRUE(t->GetItemIsNull(1));
  // Ten multi-byte characters come back whole.
  const std::string text = "\xC3\x84\xC3\x96\xC3\x9C\xC3\x9F\xC3\xA9\xC3\xA8\xC3\xA0\xC3\xA7\xC3\xB1\xE2\x82\xAC";
  t->SetItemAsString(2, text);
  EXPECT_EQ(t->GetItemAsString(2), text);
  EXPECT_EQ(t->GetItemAsWideString(2), u"\u00C4\u00D6\u00DC\u00DF\u00E9\u00E8\u00E0\u00E7\u00F1\u20AC");
  t->SetItemAsWideString(3, u"\u20AC\u20AC");
  EXPECT_EQ(t->GetItemAsString(3), "\xE2\x82\xAC\xE2\x82\xAC");
  // Beyond 65,535 characters a write raises and changes nothing.
  EXPECT_NE(ErrorText([&] { t->SetItemAsString(2, std::string(65536, 'x')); }), "<no error>");
  EXPECT_NE(ErrorText([&] { t->SetItemAsWideString(2, std::u16string(65536, u'x')); }), "<no error>");
  EXPECT_EQ(t->GetItemAsString(2), text);
  EXPECT_EQ(ErrorText([&] { t->GetItemAsInteger(2); }), "Cannot convert type to Integer");
}

TEST_P(OraCollectionModelTest, CollectionAttributeOfAnObjectIsACollectionValue) {
  // CL_ITEMS elements reached as objects; element attributes by path.
  Held<TOraNestTable> t(New<TOraNestTable>("CL_ITEMS"));
  Held<TOraType> itemType(TOraType::Create(connection_.GetSvcCtx(), "CL_ITEM"));
  Held<TOraObject> item(new TOraObject(itemType.p));
  item->AllocObject();
  item->SetAttrAsInteger("ID", 9);
  item->SetAttrAsString("NAME", "nine");
  t->SetItemAsObject(1, item.p);
  EXPECT_TRUE(t->GetItemIsNull(0));
  EXPECT_EQ(t->GetItemAsObject(1)->GetAttrAsInteger("ID"), 9);
  EXPECT_EQ(t->GetItemAsObject(1)->GetAttrAsString("NAME"), "nine");
  // The element is a copy.
  item->SetAttrAsInteger("ID", 10);
  EXPECT_EQ(t->GetItemAsObject(1)->GetAttrAsInteger("ID"), 9);
  t->SetItemIsNull(1, true);
  EXPECT_TRUE(t->GetItemIsNull(1));
}

// Object elements copy out to a value of their own and into another
// collection, in Direct mode too, where an element is reached through the
// slot holding its instance.
TEST_P(OraCollectionModelTest, ObjectElementsCopyOutAndIn) {
  Held<TOraNestTable> t(New<TOraNestTable>("CL_ITEMS"));
  t->GetItemAsObject(0)->SetAttrAsInteger("ID", 5);
  t->GetItemAsObject(0)->SetAttrAsString("NAME", "five");
  Held<TOraType> itemType(TOraType::Create(connection_.GetSvcCtx(), "CL_ITEM"));
  Held<TOraObject> copy(new TOraObject(itemType.p));
  copy->AllocObjectFor(connection_.GetSvcCtx());
  copy->Assign(t->GetItemAsObject(0));
  EXPECT_EQ(copy->GetAttrAsInteger("ID"), 5);
  EXPECT_EQ(copy->GetAttrAsString("NAME"), "five");
  // Into an element from a value, and from another collection's element.
  copy->SetAttrAsInteger("ID", 6);
  t->GetItemAsObject(1)->Assign(copy.p);
  EXPECT_EQ(t->GetItemAsObject(1)->GetAttrAsInteger("ID"), 6);
  Held<TOraNestTable> u(New<TOraNestTable>("CL_ITEMS"));
  u->SetItemAsObject(0, t->GetItemAsObject(0));
  EXPECT_EQ(u->GetItemAsObject(0)->GetAttrAsString("NAME"), "five");
  // The copies are copies.
  t->GetItemAsObject(0)->SetAttrAsInteger("ID", 7);
  EXPECT_EQ(u->GetItemAsObject(0)->GetAttrAsInteger("ID"), 5);
  EXPECT_EQ(copy->GetAttrAsInteger("ID"), 6);
}

TEST_P(OraCollectionModelTest, BoundAndReadBackThroughTheServer) {
  {
    Held<TOraArray> nums(New("CL_NUMS"));
    nums->SetItemAsInteger(0, 1);
    nums->SetItemIsNull(1, true);
    nums->SetItemAsFloat(2, -2.25);
    Run(connection_, "DELETE FROM CL_NUMS_T");
    Travel("INSERT INTO CL_NUMS_T (ID, V) VALUES (1, :1)", nums.p, true);
    Held<TOraArray> back(New("CL_NUMS"));
    Travel("SELECT V FROM CL_NUMS_T WHERE ID = 1", back.p, false);
    ASSERT_EQ(back->GetSize(), 3);
    EXPECT_EQ(back->GetItemAsInteger(0), 1);
    EXPECT_TRUE(back->GetItemIsNull(1));
    EXPECT_DOUBLE_EQ(back->GetItemAsFloat(2), -2.25);
  }
  {
    Held<TOraNestTable> items(New<TOraNestTable>("CL_ITEMS"));
    items->GetItemAsObject(0)->SetAttrAsInteger("ID", 1);
    items->GetItemAsObject(0)->SetAttrAsString("NAME", "one");
    items->SetItemIsNull(1, true);
    items->GetItemAsObject(2)->SetAttrAsInteger("ID", 3);
    Run(connection_, "DELETE FROM CL_ITEMS_T");
    Travel("INSERT INTO CL_ITEMS_T (ID, V) VALUES (1, :1)", items.p, true);
    Held<TOraNestTable> back(New<TOraNestTable>("CL_ITEMS"));
    Travel("SELECT V FROM CL_ITEMS_T WHERE ID = 1", back.p, false);
    ASSERT_EQ(back->GetSize(), 3);
    EXPECT_EQ(back->GetItemAsObject(0)->GetAttrAsInteger("ID"), 1);
    EXPECT_EQ(back->GetItemAsObject(0)->GetAttrAsString("NAME"), "one");
    EXPECT_TRUE(back->GetItemIsNull(1));
    EXPECT_EQ(back->GetItemAsObject(2)->GetAttrAsInteger("ID"), 3);
    EXPECT_TRUE(back->GetItemAsObject(2)->GetAttrIsNull("NAME"));
  }
}

INSTANTIATE_TEST_SUITE_P(Modes, OraCollectionModelTest, ::testing::ValuesIn(WithUtf16(ObjectModesFrom80())), ModeName);

}  // namespace
}  // namespace kw::test
