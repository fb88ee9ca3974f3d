/*
 * Moves the cursor of a MemStore by step, by record number and by bookmark, and checks where it
 * lands. SetToBegin and SetToEnd park the cursor outside the records, so a Get call must follow
 * before CurrentItem is read. Filters, sorting, inserts and a reopen change the list between
 * moves, and record numbers have to follow the visible order each time.
 */
#include <gtest/gtest.h>

#include "MemFixture.h"

namespace kw {
namespace {

using test::MemStore;

// Returns a copy, so that EXPECT_EQ and push_back bind their reference parameters to a temporary
// and not to the RecNo field inside the item header.
template <class T>
T V(T x) {
  return x;
}

TEST(MemDataNavigation, EmptyStore) {
  MemStore s({{"ID", dtInt32}});
  s.Open();
  EXPECT_TRUE(s.GetBOF());
  EXPECT_TRUE(s.GetEOF());
  EXPECT_EQ(s.GetRecNo(), 0);
  // With no record to go to, the request is ignored and CurrentItem stays null.
  s.SetRecNo(1);
  EXPECT_EQ(s.CurrentItem, nullptr);
  s.GetNextRecord(nullptr);
  EXPECT_TRUE(s.GetEOF());
}

TEST(MemDataNavigation, ForwardBackwardAndFilteredItems) {
  MemStore s({{"ID", dtInt32}});
  s.Open();
  for (int i = 1; i <= 6; ++i) s.AddRow(i);
  EXPECT_EQ(s.GetRecordCount(), 6);
  EXPECT_EQ(s.Ids(), (std::vector<int32_t>{1, 2, 3, 4, 5, 6}));
  // Backward from the end.
  s.SetToEnd();
  std::vector<int32_t> back;
  // The step comes before the test: the first GetPriorRecord lands on 6, and BOF turns true only
  // on the step past 1, which must not be recorded.
  for (;;) {
    s.GetPriorRecord(nullptr);
    if (s.GetBOF()) break;
    back.push_back(s.IdOf(s.CurrentItem));
  }
  EXPECT_EQ(back, (std::vector<int32_t>{6, 5, 4, 3, 2, 1}));
  // The first three filtered out: the first record is the fourth.
  s.FilterFunc = [&](void* rec) {
    int32_t id;
    std::memcpy(&id, static_cast<char*>(rec) + (*s.Fields)[0]->Offset, 4);
    return id > 3;
  };
  // Setting FilterFunc alone is followed by Refilter here, which applies it to the records already
  // stored and brings the count to 3.
  s.Refilter();
  EXPECT_EQ(s.GetRecordCount(), 3);
  s.SetToBegin();
  s.GetNextRecord(nullptr);
  EXPECT_EQ(s.IdOf(s.CurrentItem), 4);
  EXPECT_EQ(s.GetRecNo(), 1);
  s.FilterFunc = [](void*) { return false; };
  s.Refilter();
  EXPECT_EQ(s.GetRecordCount(), 0);
  // Refilter itself leaves the end flag set when nothing passes, before any navigation call.
  EXPECT_TRUE(s.EOF_);
  s.SetToBegin();
  s.GetNextRecord(nullptr);
  EXPECT_TRUE(s.GetEOF());
}

TEST(MemDataNavigation, RecordNumbersAfterInsertNearStart) {
  MemStore s({{"ID", dtInt32}});
  s.Open();
  for (int i = 1; i <= 1000; ++i) s.AddRow(i);
  // The item pointers are collected before the insert, so the same nine items can be compared
  // afterwards whatever their new numbers are.
  std::vector<PItemHeader> items;
  for (PItemHeader i = s.FirstItem; i; i = i->Next) items.push_back(i);
  std::vector<int32_t> before;
  for (int k = 0; k < 9; ++k) before.push_back(V(items[static_cast<size_t>(k)]->RecNo));
  const int32_t offsetBefore = s.RecNoOffset;
  s.SetRecNo(10);
  ASSERT_EQ(s.IdOf(s.CurrentItem), 10);
  void* buf = s.AllocRecBuf();
  s.InitRecord(buf);
  int32_t id = 5000;
  s.PutField((*s.Fields)[0], buf, &id, 0);
  s.InsertRecord(buf);
  s.FreeRecBuf(buf);
  EXPECT_EQ(s.GetRecordCount(), 1001);
  // The new record goes in before position 10. The nine items ahead of it each lose one from RecNo
  // while RecNoOffset gains one, so the sum of the two is unchanged for them. Id 10 moves from
  // position 10 to 11.
  EXPECT_EQ(s.RecNoOffset, offsetBefore + 1);
  for (int k = 0; k < 9; ++k) EXPECT_EQ(V(items[static_cast<size_t>(k)]->RecNo), before[static_cast<size_t>(k)] - 1);
  // Every record still answers its position.
  int pos = 1;
  for (PItemHeader i = s.FirstItem; i; i = i->Next, ++pos) {
    s.CurrentItem = i;
    ASSERT_EQ(s.GetRecNo(), pos);
  }
  s.SetRecNo(10);
  EXPECT_EQ(s.IdOf(s.CurrentItem), 5000);
  s.SetRecNo(11);
  EXPECT_EQ(s.IdOf(s.CurrentItem), 10);
  s.SetRecNo(1);
  EXPECT_EQ(s.IdOf(s.CurrentItem), 1);
  s.SetRecNo(1001);
  EXPECT_EQ(s.IdOf(s.CurrentItem), 1000);
  s.SetRecNo(2000);  // no such record: the cursor stays
  EXPECT_EQ(s.IdOf(s.CurrentItem), 1000);
}

TEST(MemDataNavigation, BookmarksAcrossRefreshAndSort) {
  MemStore s({{"ID", dtInt32}});
  s.Open();
  for (int i = 1; i <= 5; ++i) s.AddRow(6 - i);  // ids 5 4 3 2 1
  s.SetRecNo(2);
  TRecBookmark bm;
  s.GetBookmark(bm);
  EXPECT_EQ(bm.RecNo, 2);
  EXPECT_EQ(s.IdOf(static_cast<PItemHeader>(bm.Item)), 4);
  // Same generation: the bookmark follows its item through a sort.
  s.SetIndexFieldNames("ID");
  s.SetToBegin();
  // Ascending order puts id 4 at position 4, so following the stored number 2 would have landed on
  // id 2.
  s.SetToBookmark(&bm);
  EXPECT_EQ(s.IdOf(s.CurrentItem), 4);
  EXPECT_EQ(s.GetRecNo(), 4);
  EXPECT_TRUE(s.BookmarkValid(&bm));
  // A refresh starts a new generation: the bookmark moves by number.
  s.Close();
  s.Open();
  for (int i = 1; i <= 5; ++i) s.AddRow(10 + i);
  s.SetToBegin();
  // The new rows are 11 to 15, so number 2 now means id 12.
  s.SetToBookmark(&bm);
  EXPECT_EQ(s.GetRecNo(), 2);
  EXPECT_EQ(s.IdOf(s.CurrentItem), 12);
  // Number 6 lies one past the five records, and there is no item to fall back on.
  TRecBookmark far{bm.RefreshIteration, nullptr, 6};
  EXPECT_FALSE(s.BookmarkValid(&far));
  EXPECT_EQ(s.CompareBookmarks(nullptr, nullptr), 0);
  // A null bookmark compares as greater than a real one, and two nulls are equal.
  EXPECT_EQ(s.CompareBookmarks(nullptr, &bm), 1);
  EXPECT_EQ(s.CompareBookmarks(&bm, nullptr), -1);
  TRecBookmark b1, b2;
  s.SetRecNo(1);
  s.GetBookmark(b1);
  s.SetRecNo(3);
  s.GetBookmark(b2);
  EXPECT_EQ(s.CompareBookmarks(&b1, &b2), -1);
  EXPECT_EQ(s.CompareBookmarks(&b2, &b1), 1);
  EXPECT_EQ(s.CompareBookmarks(&b1, &b1), 0);
}

TEST(MemDataNavigation, StaleBookmarkItemIsNotTrusted) {
  MemStore s({{"ID", dtInt32}});
  s.Open();
  s.AddRow(1);
  s.AddRow(2);
  TRecBookmark bm;
  s.GetBookmark(bm);  // on 2
  s.DeleteRecord();   // the item goes back to the free list
  s.SetToBegin();
  // No reopen happened, so the generation still matches; that alone must not make the store follow
  // the item pointer.
  s.SetToBookmark(&bm);  // by number: record 2 no longer exists
  EXPECT_NE(s.CurrentItem, static_cast<PItemHeader>(bm.Item));
}

TEST(MemDataNavigation, AttachedStoreSharesRecords) {
  MemStore parent({{"ID", dtInt32}});
  parent.Open();
  parent.AddRow(7);
  parent.AddRow(8);
  MemStore child({{"ID", dtInt32}});
  // The child is active without an Open of its own and reads the parent's two records.
  child.Attach(&parent);
  EXPECT_TRUE(child.Active);
  EXPECT_EQ(child.GetRecordCount(), 2);
  EXPECT_EQ(child.Ids(), (std::vector<int32_t>{7, 8}));
  child.SetFilterText("ID = 7");  // no effect on an attached store
  EXPECT_EQ(child.GetFilterText(), "");
  parent.Close();  // closes (detaches) the child
  EXPECT_FALSE(child.IsAttached());
  EXPECT_FALSE(child.Active);
}

}  // namespace
}  // namespace kw
