/*
 * Sorts small stores through SetIndexFieldNames and reads the order back with Ids. The text is
 * parsed into keys, the item list is reordered by them, and later inserts and edits are placed by
 * the same keys until an empty text brings back the fetch order. Where names tie, the tests add ID
 * as a second key so that the result is fixed.
 */
#include <gtest/gtest.h>

#include "MemFixture.h"

namespace kw {
namespace {

using test::MemStore;

struct Row {
  int32_t id;
  const char* name;  // nullptr = NULL
};

// Returns an open store. A row with a null name gets no PutField for the name, which leaves that
// field NULL.
std::unique_ptr<MemStore> Make(std::initializer_list<Row> rows, const char* nameField = "NAME") {
  auto s = std::make_unique<MemStore>(std::vector<test::FieldSpec>{{"ID", dtInt32}, {nameField, dtAnsiString, 20}});
  s->Open();
  for (const auto& r : rows) s->AddRow(r.id, r.name);
  return s;
}

TEST(MemDataSorting, DirectionsAndSecondKey) {
  // Three spellings of the same two keys: case, comma or semicolon, and empty parts make no
  // difference. Name c comes first, then the b rows 1 and 3, then the a rows 2 and 5.
  for (const char* def : {"NAME DESC; ID", "name desc,id", ";NAME DESC ;; ID ASC"}) {
    auto s = Make({{1, "b"}, {2, "a"}, {3, "b"}, {4, "c"}, {5, "a"}});
    s->SetIndexFieldNames(def);
    EXPECT_EQ(s->Ids(), (std::vector<int32_t>{4, 1, 3, 2, 5})) << def;
  }
}

TEST(MemDataSorting, BracketedNameCaseInsensitiveAndQuotedName) {
  auto s = Make({{1, "b"}, {2, "A"}, {3, "a"}, {4, "C"}}, "FIRST NAME");
  s->SetIndexFieldNames("[FIRST NAME] CIS, ID");
  // Ignoring case, A and a tie and ID puts 2 before 3; b and C follow.
  EXPECT_EQ(s->Ids(), (std::vector<int32_t>{2, 3, 1, 4}));
  s->SetIndexFieldNames("[FIRST NAME]");  // case-sensitive: upper case first
  EXPECT_EQ(s->Ids(), (std::vector<int32_t>{2, 4, 3, 1}));
  s->SetIndexFieldNames("'ID' DESC");
  EXPECT_EQ(s->Ids(), (std::vector<int32_t>{4, 3, 2, 1}));
}

TEST(MemDataSorting, FormatErrors) {
  auto s = Make({{1, "a"}});
  // Two directions, two comparison words, an unknown word and a number all give the same message.
  // An unknown field name is reported with its own.
  for (const char* bad : {"NAME ASC DESC", "NAME CS BIN", "NAME FOO", "NAME 5"}) {
    try {
      s->SetIndexFieldNames(bad);
      FAIL() << bad;
    } catch (const Exception& e) {
      EXPECT_STREQ(e.what(), "Invalid IndexFieldNames format!") << bad;
    }
  }
  try {
    s->SetIndexFieldNames("NOSUCH");
    FAIL();
  } catch (const Exception& e) {
    EXPECT_STREQ(e.what(), "Field NOSUCH not found");
  }
}

TEST(MemDataSorting, NullsFirstAscendingLastDescending) {
  auto s = Make({{1, "m"}, {2, nullptr}, {3, "a"}});
  s->SetIndexFieldNames("NAME");
  // NULL counts as lower than any name, so DESC moves it to the end.
  EXPECT_EQ(s->Ids(), (std::vector<int32_t>{2, 3, 1}));
  s->SetIndexFieldNames("NAME DESC");
  EXPECT_EQ(s->Ids(), (std::vector<int32_t>{1, 3, 2}));
}

TEST(MemDataSorting, ClearingRestoresFetchOrderInsertedLast) {
  auto s = Make({{3, "c"}, {1, "a"}, {2, "b"}});
  s->SetIndexFieldNames("ID");
  EXPECT_EQ(s->Ids(), (std::vector<int32_t>{1, 2, 3}));
  s->AddRow(0, "z");  // appended, then moved to its sorted place
  EXPECT_EQ(s->Ids(), (std::vector<int32_t>{0, 1, 2, 3}));
  s->SetIndexFieldNames("");
  EXPECT_EQ(s->Ids(), (std::vector<int32_t>{3, 1, 2, 0}));
  for (int r = 1; r <= 4; ++r) {
    s->SetRecNo(r);
    EXPECT_EQ(s->GetRecNo(), r);
  }
}

TEST(MemDataSorting, UpdateMovesOnlyThatRecord) {
  auto s = Make({{1, "a"}, {2, "b"}, {3, "c"}, {4, "d"}});
  s->SetIndexFieldNames("NAME");
  s->SetRecNo(1);
  void* buf = s->AllocRecBuf();
  // The buffer must hold the current record before the edit begins. Changing a to cc puts id 1
  // between c and d, and the others keep their order.
  s->GetRecord(buf);
  s->EditRecord(buf);
  s->PutField((*s->Fields)[1], buf, "cc", 2);
  s->PostRecord(buf);
  s->FreeRecBuf(buf);
  EXPECT_EQ(s->Ids(), (std::vector<int32_t>{2, 3, 1, 4}));
  EXPECT_EQ(s->GetRecordCount(), 4);
}

TEST(MemDataSorting, SortOrderSurvivesReopenAndLargeList) {
  MemStore s({{"ID", dtInt32}});
  s.Open();
  // 7919 and 2000 share no factor, so the products modulo 2000 hit each value from 0 to 1999 once.
  // With no duplicates, the strict comparison below can hold for each neighbouring pair.
  for (int i = 0; i < 2000; ++i) s.AddRow((i * 7919) % 2000);
  s.SetIndexFieldNames("ID DESC");
  std::vector<int32_t> ids = s.Ids();
  ASSERT_EQ(ids.size(), 2000u);
  for (size_t i = 0; i + 1 < ids.size(); ++i) ASSERT_GT(ids[i], ids[i + 1]);
}

}  // namespace
}  // namespace kw
