#include <gtest/gtest.h>

#include "MemFixture.h"
#include "memdata/MemData.Blob.h"

namespace kw {
namespace {

using test::MemStore;

template <class T>
T V(T x) {
  return x;
}

int32_t GetId(TData& d, void* rec) {
  int32_t v = 0;
  uint16_t len;
  bool blank;
  d.GetField((*d.Fields)[0], rec, &v, len, blank);
  return v;
}

// Edits the current record: its id becomes newId.
void UpdateCurrent(TMemData& s, int32_t newId, const char* name = nullptr) {
  void* buf = s.AllocRecBuf();
  try {
    s.GetRecord(buf);
    s.EditRecord(buf);
    s.PutField((*s.Fields)[0], buf, &newId, 0);
    if (name) s.PutField((*s.Fields)[1], buf, name, static_cast<uint16_t>(std::strlen(name)));
    s.PostRecord(buf);
  } catch (...) {
    s.CancelRecord(buf);
    s.FreeRecBuf(buf);
    throw;
  }
  s.FreeRecBuf(buf);
}

TEST(MemDataEditing, InsertAppendDelete) {
  MemStore s({{"ID", dtInt32}});
  s.Open();
  s.AddRow(1);
  EXPECT_EQ(s.GetRecordCount(), 1);
  EXPECT_EQ(s.GetRecNo(), 1);
  s.AddRow(2);
  s.SetToBegin();
  void* buf = s.AllocRecBuf();
  s.InitRecord(buf);
  int32_t zero = 0;
  s.PutField((*s.Fields)[0], buf, &zero, 0);
  s.InsertRecord(buf);  // at BOF: first
  s.FreeRecBuf(buf);
  EXPECT_EQ(s.Ids(), (std::vector<int32_t>{0, 1, 2}));
  s.SetRecNo(2);
  s.DeleteRecord();
  EXPECT_EQ(s.Ids(), (std::vector<int32_t>{0, 2}));
  EXPECT_EQ(s.GetRecordCount(), 2);
}

TEST(MemDataEditing, ServerHandlerErrorLeavesStoreUnchanged) {
  MemStore s({{"ID", dtInt32}});
  s.Open();
  s.AddRow(1);
  s.OnUpdateRecord = [] { throw Exception("server says no"); };
  s.OnDeleteRecord = [] { throw Exception("server says no"); };
  s.SetRecNo(1);
  EXPECT_THROW(UpdateCurrent(s, 9), Exception);
  EXPECT_EQ(s.Ids(), (std::vector<int32_t>{1}));
  s.SetRecNo(1);
  EXPECT_THROW(s.DeleteRecord(), Exception);
  EXPECT_EQ(s.GetRecordCount(), 1);
}

TEST(MemDataEditing, UpdateOutOfFilterLowersCount) {
  MemStore s({{"ID", dtInt32}});
  s.Open();
  for (int i = 1; i <= 3; ++i) s.AddRow(i);
  s.SetFilterText("ID < 10");
  s.Refilter();
  EXPECT_EQ(s.GetRecordCount(), 3);
  s.SetRecNo(2);
  UpdateCurrent(s, 50);
  EXPECT_EQ(s.GetRecordCount(), 2);
  EXPECT_EQ(s.Ids(), (std::vector<int32_t>{1, 3}));
}

TEST(MemDataEditing, HeapStringsAndBlobsThroughEdit) {
  MemStore s({{"ID", dtInt32}, {"NAME", dtAnsiStringRef, 20}, {"M", dtMemo}});
  s.Open();
  s.AddRow(1, "first");
  s.SetRecNo(1);
  void* buf = s.AllocRecBuf();
  s.GetRecord(buf);
  s.EditRecord(buf);
  s.PutField((*s.Fields)[1], buf, "second", 6);
  s.GetBlob((*s.Fields)[2], buf)->SetAsString("memo");
  s.CancelRecord(buf);
  s.FreeRecBuf(buf);
  // The stored record kept its own values.
  char out[32];
  uint16_t len;
  bool blank;
  s.GetField((*s.Fields)[1], s.ItemRecord(s.CurrentItem), out, len, blank);
  EXPECT_EQ(std::string(out, len), "first");
  EXPECT_EQ(s.GetBlobSize((*s.Fields)[2], s.ItemRecord(s.CurrentItem), false, false), 0);
  UpdateCurrent(s, 1, "third");
  s.GetField((*s.Fields)[1], s.ItemRecord(s.CurrentItem), out, len, blank);
  EXPECT_EQ(std::string(out, len), "third");
  s.Close();  // frees heap strings and blobs (LeakSanitizer)
}

TEST(MemDataCachedUpdates, UpdateTwiceAppliesOnceWithFirstOldValues) {
  MemStore s({{"ID", dtInt32}, {"NAME", dtAnsiStringRef, 20}});
  s.Open();
  s.AddRow(1, "a");
  s.AddRow(2, "b");
  s.SetCachedUpdates(true);
  s.SetRecNo(1);
  UpdateCurrent(s, 10);
  s.SetRecNo(1);
  UpdateCurrent(s, 100);
  EXPECT_EQ(s.FirstCacheItem, s.LastCacheItem);  // one entry
  void* nb = s.AllocRecBuf();
  void* ob = s.AllocRecBuf();
  s.SetCacheRecBufs(nb, ob);
  int calls = 0;
  s.OnApplyRecord = [&](TUpdateRecKind kind, TUpdateRecAction& action, bool) {
    ++calls;
    EXPECT_EQ(kind, ukUpdate);
    EXPECT_EQ(GetId(s, nb), 100);
    EXPECT_EQ(GetId(s, ob), 1);
    action = urApplied;
  };
  s.ApplyUpdates(ukAllKinds);
  EXPECT_EQ(calls, 1);
  EXPECT_FALSE(s.UpdatesPending());
  // A failed transaction: restore and apply again with the same old values.
  s.RestoreUpdates();
  EXPECT_TRUE(s.UpdatesPending());
  s.ApplyUpdates(ukAllKinds);
  EXPECT_EQ(calls, 2);
  s.CommitUpdates();
  EXPECT_EQ(s.FirstCacheItem, nullptr);
  EXPECT_EQ(s.GetUpdateStatus(), isUnmodified);
  s.FreeRecBuf(nb);
  s.FreeRecBuf(ob);
}

TEST(MemDataCachedUpdates, SuspendedRunSettledByFinalAnswerAndRetry) {
  MemStore s({{"ID", dtInt32}});
  s.Open();
  for (int i = 1; i <= 3; ++i) s.AddRow(i);
  s.SetCachedUpdates(true);
  for (int r = 1; r <= 3; ++r) {
    s.SetRecNo(r);
    UpdateCurrent(s, r * 10);
  }
  void* nb = s.AllocRecBuf();
  void* ob = s.AllocRecBuf();
  s.SetCacheRecBufs(nb, ob);
  std::vector<int32_t> seen;
  bool retried = false;
  s.OnApplyRecord = [&](TUpdateRecKind, TUpdateRecAction& action, bool) {
    int32_t id = GetId(s, nb);
    seen.push_back(id);
    if (id == 10 || id == 20) {
      action = urSuspended;
    } else if (!retried) {
      retried = true;
      action = urRetry;
    } else {
      action = urApplied;
    }
  };
  s.ApplyUpdates(ukAllKinds);
  // The retry goes back to the start of the suspended batch.
  EXPECT_EQ(seen, (std::vector<int32_t>{10, 20, 30, 10, 20, 30}));
  for (TCacheItem* e = s.FirstCacheItem; e; e = e->Next) EXPECT_EQ(V(e->Item->UpdateResult), urApplied);
  s.FreeRecBuf(nb);
  s.FreeRecBuf(ob);
}

TEST(MemDataCachedUpdates, CancelRestoresFetchedRecordsAndCount) {
  MemStore s({{"ID", dtInt32}, {"NAME", dtAnsiStringRef, 10}});
  s.Open();
  for (int i = 1; i <= 3; ++i) s.AddRow(i, "x");
  s.SetCachedUpdates(true);
  s.AddRow(4, "new");
  s.AddRow(5, "new");
  s.SetRecNo(2);
  s.DeleteRecord();
  EXPECT_EQ(s.GetRecordCount(), 4);
  EXPECT_EQ(s.Ids(), (std::vector<int32_t>{1, 3, 4, 5}));
  s.CancelUpdates();
  EXPECT_EQ(s.GetRecordCount(), 3);
  EXPECT_EQ(s.Ids(), (std::vector<int32_t>{1, 2, 3}));
  EXPECT_FALSE(s.UpdatesPending());
}

TEST(MemDataCachedUpdates, InsertThenDeleteLeavesNoEntry) {
  MemStore s({{"ID", dtInt32}});
  s.Open();
  s.AddRow(1);
  s.SetCachedUpdates(true);
  s.AddRow(2);
  EXPECT_EQ(s.GetRecordCount(), 2);
  s.DeleteRecord();
  EXPECT_EQ(s.FirstCacheItem, nullptr);
  EXPECT_EQ(s.GetRecordCount(), 1);
}

TEST(MemDataCachedUpdates, DeleteOfUpdatedSendsOldValuesAndKindsFilter) {
  MemStore s({{"ID", dtInt32}});
  s.Open();
  s.AddRow(1);
  s.AddRow(2);
  s.SetCachedUpdates(true);
  s.SetRecNo(1);
  UpdateCurrent(s, 11);
  s.SetRecNo(1);
  s.DeleteRecord();
  s.AddRow(3);
  void* nb = s.AllocRecBuf();
  void* ob = s.AllocRecBuf();
  s.SetCacheRecBufs(nb, ob);
  std::vector<std::pair<int, int32_t>> applied;
  s.OnApplyRecord = [&](TUpdateRecKind kind, TUpdateRecAction& action, bool) {
    applied.emplace_back(kind, GetId(s, ob));
    action = urApplied;
  };
  s.ApplyUpdates(4);  // deletions only
  ASSERT_EQ(applied.size(), 1u);
  EXPECT_EQ(applied[0].first, ukDelete);
  EXPECT_EQ(applied[0].second, 1);  // the value before the update
  EXPECT_TRUE(s.UpdatesPending());  // the insert waits
  s.CommitUpdates();
  EXPECT_EQ(applied.size(), 2u);
  EXPECT_EQ(s.Ids(), (std::vector<int32_t>{2, 3}));
  s.FreeRecBuf(nb);
  s.FreeRecBuf(ob);
}

TEST(MemDataCachedUpdates, RevertRecordAndBlobRollback) {
  MemStore s({{"ID", dtInt32}, {"M", dtMemo}});
  s.Open();
  s.AddRow(1);
  s.SetRecNo(1);
  s.GetBlob((*s.Fields)[1], s.ItemRecord(s.CurrentItem))->SetAsString("old");
  s.GetBlob((*s.Fields)[1], s.ItemRecord(s.CurrentItem))->Commit();
  s.SetCachedUpdates(true);
  void* buf = s.AllocRecBuf();
  s.GetRecord(buf);
  s.EditRecord(buf);
  TBlob* blob = s.GetBlob((*s.Fields)[1], buf);
  blob->SetAsString("new");
  s.PostRecord(buf);
  s.FreeRecBuf(buf);
  TBlob* held = s.GetBlob((*s.Fields)[1], s.ItemRecord(s.CurrentItem));
  EXPECT_EQ(held->GetAsString(), "new");
  EXPECT_EQ(s.GetBlob((*s.Fields)[1], s.ItemRecord(s.CurrentItem->Rollback))->GetAsString(), "old");
  s.RevertRecord();
  EXPECT_EQ(s.GetBlob((*s.Fields)[1], s.ItemRecord(s.CurrentItem)), held);  // same object
  EXPECT_EQ(held->GetAsString(), "old");
  EXPECT_EQ(s.FirstCacheItem, nullptr);
}

TEST(MemDataCachedUpdates, HandlerErrorRecordsFailAndPropagates) {
  MemStore s({{"ID", dtInt32}});
  s.Open();
  s.AddRow(1);
  s.AddRow(2);
  s.SetCachedUpdates(true);
  s.SetRecNo(2);
  UpdateCurrent(s, 20);
  void* nb = s.AllocRecBuf();
  void* ob = s.AllocRecBuf();
  s.SetCacheRecBufs(nb, ob);
  s.OnApplyRecord = [](TUpdateRecKind, TUpdateRecAction&, bool) { throw Exception("apply failed"); };
  EXPECT_THROW(s.ApplyUpdates(ukAllKinds), Exception);
  EXPECT_FALSE(s.InCacheProcessing);
  EXPECT_EQ(s.GetUpdateResult(), urFail);
  EXPECT_EQ(s.IdOf(s.CurrentItem), 20);
  s.FreeRecBuf(nb);
  s.FreeRecBuf(ob);
}

}  // namespace
}  // namespace kw
