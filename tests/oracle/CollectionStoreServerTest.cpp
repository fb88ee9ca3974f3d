// The record store over a VARRAY or nested table in Direct mode against the
// test server: walking, reading and writing rows gives what the
// collection's own element accessors give, and rows keep their elements
// when others of a nested table are deleted.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "CollectionServerFixture.h"
#include "base/KwVariant.h"
#include "oracle/client/OraError.h"
#include "oracle/objects/OraObjectCache.h"
#include "oracle/objects/OraTableData.h"

namespace kw::test {
namespace {

// A record buffer of the store, freed (with its values) at scope end.
struct RecordBuffer {
  TTableData& store;
  void* p;
  explicit RecordBuffer(TTableData& s) : store(s), p(s.AllocRecBuf()) { store.InitRecord(p); }
  ~RecordBuffer() { store.FreeRecBuf(p); }
};

struct Row {
  int32_t Index;
  bool Null;
  Variant Value;
};

class OraCollectionStoreTest : public OraCollectionServerTest {
 protected:
  // Every row from the first: its element index and first field's value.
  static std::vector<Row> Walk(TTableData& store) {
    std::vector<Row> rows;
    RecordBuffer buf(store);
    store.SetToBegin();
    for (store.GetNextRecord(buf.p); !store.GetEOF(); store.GetNextRecord(buf.p)) {
      Row r{store.RecordIndex(buf.p), false, Variant()};
      TFieldDesc* f = store.Fields->GetItem(0);
      r.Null = store.GetNull(f, buf.p);
      if (!r.Null) store.GetFieldAsVariant(f, buf.p, r.Value);
      rows.push_back(std::move(r));
    }
    return rows;
  }
  // Moves to the row of element index; its record into buf.
  static void Seek(TTableData& store, void* buf, int32_t index) {
    store.SetToBegin();
    for (store.GetNextRecord(buf); !store.GetEOF(); store.GetNextRecord(buf))
      if (store.RecordIndex(buf) == index) return;
    FAIL() << "no row for element " << index;
  }
  // Edits the first field of element index's row and posts it.
  static void Post(TTableData& store, int32_t index, const Variant& value) {
    RecordBuffer buf(store);
    Seek(store, buf.p, index);
    store.EditRecord(buf.p);
    store.PutFieldAsVariant(store.Fields->GetItem(0), buf.p, value);
    store.PostRecord(buf.p);
  }
  static void Append(TTableData& store, const Variant& value) {
    RecordBuffer buf(store);
    store.PutFieldAsVariant(store.Fields->GetItem(0), buf.p, value);
    store.AppendRecord(buf.p);
  }
};

TEST_P(OraCollectionStoreTest, VarrayOfNumbersWalksReadsAndWritesLikeTheAccessors) {
  Held<TOraArray> nums(New("CL_NUMS"));
  nums->SetItemAsFloat(0, 1.5);
  nums->SetItemIsNull(1, true);
  nums->SetItemAsInteger(2, -7);
  Run("DELETE FROM CL_NUMS_T");
  Travel("INSERT INTO CL_NUMS_T (ID, V) VALUES (2, :1)", nums.p, true);
  Held<TOraArray> a(New("CL_NUMS"));
  Travel("SELECT V FROM CL_NUMS_T WHERE ID = 2", a.p, false);

  TTableData store;
  store.SetTable(a.p);
  store.Open();
  ASSERT_EQ(store.Fields->Count(), 1);
  EXPECT_EQ(store.Fields->GetItem(0)->Name, "ELEMENT");
  EXPECT_EQ(store.GetRecordCount(), 0) << "rows come as they are walked";
  auto check = [&] {
    const std::vector<Row> rows = Walk(store);
    ASSERT_EQ(int32_t(rows.size()), a->GetSize());
    for (int32_t i = 0; i < int32_t(rows.size()); ++i) {
      EXPECT_EQ(rows[size_t(i)].Index, i);
      EXPECT_EQ(rows[size_t(i)].Null, a->GetItemIsNull(i)) << i;
      if (!rows[size_t(i)].Null) EXPECT_DOUBLE_EQ(VarToDouble(rows[size_t(i)].Value), a->GetItemAsFloat(i)) << i;
    }
    EXPECT_EQ(store.GetRecordCount(), a->GetSize());
  };
  check();
  EXPECT_DOUBLE_EQ(a->GetItemAsFloat(0), 1.5);

  Post(store, 2, 42.25);
  Post(store, 0, Variant::Null());
  Post(store, 1, 2.0);
  Append(store, 9.5);
  EXPECT_EQ(a->GetSize(), 4);
  EXPECT_TRUE(a->GetItemIsNull(0));
  EXPECT_DOUBLE_EQ(a->GetItemAsFloat(1), 2.0);
  EXPECT_DOUBLE_EQ(a->GetItemAsFloat(2), 42.25);
  EXPECT_DOUBLE_EQ(a->GetItemAsFloat(3), 9.5);
  check();

  // What the store wrote travels.
  Run("DELETE FROM CL_NUMS_T");
  Travel("INSERT INTO CL_NUMS_T (ID, V) VALUES (3, :1)", a.p, true);
  Held<TOraArray> back(New("CL_NUMS"));
  Travel("SELECT V FROM CL_NUMS_T WHERE ID = 3", back.p, false);
  ASSERT_EQ(back->GetSize(), 4);
  EXPECT_TRUE(back->GetItemIsNull(0));
  EXPECT_DOUBLE_EQ(back->GetItemAsFloat(3), 9.5);

  // A full VARRAY refuses the row and keeps its elements.
  Append(store, 1.0);
  EXPECT_NE(ErrorText([&] { Append(store, 2.0); }), "<no error>");
  EXPECT_EQ(a->GetSize(), 5);
  store.Close();
}

TEST_P(OraCollectionStoreTest, VarrayOfMultiByteTextKeepsEveryCharacter) {
  const std::vector<std::string> texts = {"\xC3\xA4\xC3\xB6\xC3\xBC\xE2\x82\xAC", "plain", "",
                                          "\xF0\x9F\x98\x80x"};
  Held<TOraArray> a(New("CL_VTEXTS"));
  for (size_t i = 0; i < texts.size(); ++i) a->SetItemAsString(int32_t(i), texts[i]);
  TTableData store;
  store.SetTable(a.p);
  store.Open();
  std::vector<Row> rows = Walk(store);
  ASSERT_EQ(rows.size(), texts.size());
  for (int32_t i = 0; i < int32_t(rows.size()); ++i) {
    EXPECT_EQ(rows[size_t(i)].Null, a->GetItemIsNull(i)) << i;
    if (!rows[size_t(i)].Null) EXPECT_EQ(VarToStr(rows[size_t(i)].Value), a->GetItemAsString(i)) << i;
  }
  EXPECT_EQ(VarToStr(rows[0].Value), texts[0]);
  EXPECT_TRUE(rows[2].Null) << "empty text is NULL";

  // Ten characters of two bytes: more bytes than the declared length.
  const std::string wide = "\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9";
  Post(store, 1, Variant(wide));
  EXPECT_EQ(a->GetItemAsString(1), wide);
  Post(store, 2, Variant(std::string("z")));
  EXPECT_EQ(a->GetItemAsString(2), "z");
  Post(store, 3, Variant(std::string()));
  EXPECT_TRUE(a->GetItemIsNull(3));
  rows = Walk(store);
  EXPECT_EQ(VarToStr(rows[1].Value), wide);
  EXPECT_EQ(VarToStr(rows[2].Value), "z");
  EXPECT_TRUE(rows[3].Null);
  store.Close();
}

TEST_P(OraCollectionStoreTest, NestedTableOfObjectsKeepsIndexesAcrossDeletes) {
  Held<TOraNestTable> items(New<TOraNestTable>("CL_ITEMS"));
  for (int32_t i = 0; i < 5; ++i) {
    items->GetItemAsObject(i)->SetAttrAsInteger("ID", 10 + i);
    items->GetItemAsObject(i)->SetAttrAsString("NAME", "n" + std::to_string(i));
  }
  items->SetItemIsNull(3, true);
  Run("DELETE FROM CL_ITEMS_T");
  Travel("INSERT INTO CL_ITEMS_T (ID, V) VALUES (2, :1)", items.p, true);
  Held<TOraNestTable> t(New<TOraNestTable>("CL_ITEMS"));
  Travel("SELECT V FROM CL_ITEMS_T WHERE ID = 2", t.p, false);

  TTableData store;
  store.SetTable(t.p);
  store.Open();
  TFieldDesc* id = store.FieldByName("ID");
  TFieldDesc* name = store.FieldByName("NAME");
  ASSERT_NE(id, nullptr);
  ASSERT_NE(name, nullptr);
  EXPECT_EQ(store.Fields->GetItem(0)->DataType(), dtObject);
  // Each row's attributes against the element's through the accessors.
  auto check = [&](const std::vector<int32_t>& indexes) {
    RecordBuffer buf(store);
    std::vector<int32_t> seen;
    store.SetToBegin();
    for (store.GetNextRecord(buf.p); !store.GetEOF(); store.GetNextRecord(buf.p)) {
      const int32_t i = store.RecordIndex(buf.p);
      seen.push_back(i);
      const bool isNull = t->GetItemIsNull(i);
      EXPECT_EQ(store.GetNull(store.Fields->GetItem(0), buf.p), isNull) << i;
      if (isNull) continue;
      Variant v;
      store.GetFieldAsVariant(id, buf.p, v);
      EXPECT_EQ(VarToInt64(v), t->GetItemAsObject(i)->GetAttrAsInteger("ID")) << i;
      store.GetFieldAsVariant(name, buf.p, v);
      EXPECT_EQ(VarToStr(v), t->GetItemAsObject(i)->GetAttrAsString("NAME")) << i;
    }
    EXPECT_EQ(seen, indexes);
  };
  check({0, 1, 2, 3, 4});

  // Deleting the middle row deletes its element; the others keep theirs.
  {
    RecordBuffer buf(store);
    Seek(store, buf.p, 2);
    store.DeleteRecord();
  }
  EXPECT_FALSE(t->ItemExists(2));
  EXPECT_EQ(t->GetSize(), 4);
  EXPECT_EQ(store.GetRecordCount(), 5) << "the last index fetched plus one";
  check({0, 1, 3, 4});
  EXPECT_EQ(t->GetItemAsObject(4)->GetAttrAsInteger("ID"), 14);

  // An attribute written through the row lands in its element.
  {
    RecordBuffer buf(store);
    Seek(store, buf.p, 4);
    store.EditRecord(buf.p);
    const char text[] = "four";
    store.PutField(name, buf.p, text, uint16_t(std::strlen(text)));
    store.PostRecord(buf.p);
  }
  EXPECT_EQ(t->GetItemAsObject(4)->GetAttrAsString("NAME"), "four");
  // A cancelled edit leaves the element as it was, and the row still
  // edits the element afterwards.
  {
    RecordBuffer buf(store);
    Seek(store, buf.p, 1);
    store.EditRecord(buf.p);
    const int32_t changed = 99;
    store.PutField(id, buf.p, &changed, sizeof changed);
    EXPECT_EQ(t->GetItemAsObject(1)->GetAttrAsInteger("ID"), 99) << "edits go to the element";
    store.CancelRecord(buf.p);
  }
  EXPECT_EQ(t->GetItemAsObject(1)->GetAttrAsInteger("ID"), 11);
  {
    RecordBuffer buf(store);
    Seek(store, buf.p, 1);
    store.EditRecord(buf.p);
    const int32_t changed = 21;
    store.PutField(id, buf.p, &changed, sizeof changed);
    store.PostRecord(buf.p);
  }
  EXPECT_EQ(t->GetItemAsObject(1)->GetAttrAsInteger("ID"), 21);

  // An appended row is a new last element with the row's values.
  {
    RecordBuffer buf(store);
    store.CreateComplexFields(buf.p, true);
    const int32_t newId = 77;
    store.PutField(id, buf.p, &newId, sizeof newId);
    const char text[] = "new";
    store.PutField(name, buf.p, text, uint16_t(std::strlen(text)));
    store.AppendRecord(buf.p);
  }
  EXPECT_EQ(t->GetItemAsObject(5)->GetAttrAsInteger("ID"), 77);
  EXPECT_EQ(t->GetItemAsObject(5)->GetAttrAsString("NAME"), "new");
  check({0, 1, 3, 4, 5});

  // The whole table travels as the store left it.
  Run("DELETE FROM CL_ITEMS_T");
  Travel("INSERT INTO CL_ITEMS_T (ID, V) VALUES (3, :1)", t.p, true);
  Held<TOraNestTable> back(New<TOraNestTable>("CL_ITEMS"));
  Travel("SELECT V FROM CL_ITEMS_T WHERE ID = 3", back.p, false);
  ASSERT_EQ(back->GetSize(), 5);
  store.Close();
}

TEST_P(OraCollectionStoreTest, EmptyAndNullCollectionsVarrayDeletesAndEarlyAppends) {
  Held<TOraNestTable> empty(New<TOraNestTable>("CL_TEXTS"));
  Held<TOraNestTable> null(New<TOraNestTable>("CL_TEXTS"));
  null->SetIsNull(true);
  for (TOraArray* c : {static_cast<TOraArray*>(empty.p), static_cast<TOraArray*>(null.p)}) {
    TTableData store;
    store.SetTable(c);
    store.Open();
    RecordBuffer buf(store);
    store.GetNextRecord(buf.p);
    EXPECT_TRUE(store.GetEOF());
    EXPECT_EQ(store.GetRecordCount(), 0);
    store.Close();
  }
  // A VARRAY has no deletes.
  Held<TOraArray> nums(New("CL_NUMS"));
  nums->SetItemAsInteger(0, 1);
  TTableData store;
  store.SetTable(nums.p);
  store.Open();
  {
    RecordBuffer buf(store);
    store.GetNextRecord(buf.p);
    EXPECT_EQ(ErrorText([&] { store.DeleteRecord(); }), "Type of object must be Table");
  }
  EXPECT_EQ(nums->GetSize(), 1);
  store.Close();

  // A row appended before any was walked comes after every element's.
  nums->SetItemAsInteger(1, 2);
  TTableData fresh;
  fresh.SetTable(nums.p);
  fresh.Open();
  Append(fresh, 3.0);
  const std::vector<Row> rows = Walk(fresh);
  ASSERT_EQ(rows.size(), 3u);
  for (int32_t i = 0; i < 3; ++i) {
    EXPECT_EQ(rows[size_t(i)].Index, i);
    EXPECT_DOUBLE_EQ(VarToDouble(rows[size_t(i)].Value), i + 1.0);
  }
}

// Direct mode keeps no client-side object cache: its sizes are refused
// with the module's error, never read as a number.
TEST_P(OraCollectionStoreTest, ObjectCacheSizesAreRefusedInDirectMode) {
  if (!GetParam().Direct) GTEST_SKIP() << "Direct mode only: a client library has an object cache";
  TOCISvcCtx* svc = connection_.GetSvcCtx();
  EXPECT_THROW(GetObjectCacheMaxSize(svc), EOraError);
  EXPECT_THROW(GetObjectCacheOptSize(svc), EOraError);
  EXPECT_THROW(SetObjectCacheMaxSize(svc, 1000), EOraError);
  EXPECT_THROW(SetObjectCacheOptSize(svc, 100), EOraError);
  EXPECT_THROW(GetObjectCacheMaxSize(nullptr), Exception);
}

INSTANTIATE_TEST_SUITE_P(Modes, OraCollectionStoreTest, ::testing::ValuesIn(ObjectModesFrom80()), ModeName);

}  // namespace
}  // namespace kw::test
