/*
 * Walks a MemStore through opening, filling, handing over and closing, and checks what is left
 * after each step. Fields are built by Open and dropped by Close, so rows go in only between the
 * two. The hook test works on process-wide function hooks instead of a store and has to put them
 * back.
 */
#include <gtest/gtest.h>

#include "MemFixture.h"
#include "memdata/MemData.Blob.h"

namespace kw {
namespace {

using test::MemStore;

TEST(MemDataLifeCycle, OpenTwiceAndCloseTwiceAreNoOps) {
  MemStore s({{"ID", dtInt32}});
  s.Close();
  s.Open();
  s.AddRow(1);
  s.Open();  // active: nothing
  EXPECT_EQ(s.GetRecordCount(), 1);
  s.Close();
  EXPECT_FALSE(s.Active);
  EXPECT_EQ(s.Fields->Count(), 0);  // fields come from the source
  s.Close();
}

TEST(MemDataLifeCycle, LargeHeapStringsAndBlobsAreFreedOnClose) {
  MemStore s({{"ID", dtInt32}, {"BIG", dtAnsiStringRef, 5000}, {"M", dtBlob}, {"V", dtVariant}});
  s.Open();
  const std::string big(4000, 'x');
  for (int i = 0; i < 60; ++i) {
    void* buf = s.AllocRecBuf();
    s.InitRecord(buf);
    s.CreateComplexFields(buf, true);
    s.PutField((*s.Fields)[0], buf, &i, 0);
    s.PutField((*s.Fields)[1], buf, big.data(), static_cast<uint16_t>(big.size()));
    s.GetBlob((*s.Fields)[2], buf)->SetAsString(big);
    Variant v(std::string("variant"));
    s.PutField((*s.Fields)[3], buf, &v, 0);
    s.AppendRecord(buf);
    s.FreeRecBuf(buf);
  }
  EXPECT_TRUE(s.StringHeap->HasLargeBuffers());
  // Deleting one row first makes the large values go by two routes: this row's through
  // DeleteRecord, the other 59 through Close.
  s.SetRecNo(10);
  s.DeleteRecord();
  s.Close();  // LeakSanitizer reports anything left behind
  EXPECT_TRUE(s.StringHeap->Empty());
}

TEST(MemDataLifeCycle, HandOverComponentsKeepsRecordsInOther) {
  MemStore a({{"ID", dtInt32}});
  a.Open();
  a.AddRow(1);
  a.AddRow(2);
  MemStore b({{"ID", dtInt32}});
  // b is never opened itself; the fields and items it lists below came from a, which is left with
  // neither.
  a.HandOverComponents(&b);
  EXPECT_FALSE(b.IsAttached());
  EXPECT_EQ(b.Ids(), (std::vector<int32_t>{1, 2}));
  EXPECT_EQ(a.Fields->Count(), 0);
  EXPECT_EQ(a.FirstItem, nullptr);
}

TEST(MemDataLifeCycle, HooksDoNothingUntilInstalled) {
  NotifyLongOperationStart(nullptr, nullptr);
  NotifyLongOperationEnd();
  std::string text = "x";
  GetHookText(text);
  EXPECT_EQ(text, "");
  // The hook lambda captures nothing, so it can reach this counter only because it is static.
  static int starts = 0;
  LongOperationStartHook = [](void*, void*, int64_t, int64_t, int64_t, int64_t) { ++starts; };
  NotifyLongOperationStart(nullptr, nullptr);
  // The hook outlives the test body, so it is cleared before other tests run.
  LongOperationStartHook = nullptr;
  EXPECT_EQ(starts, 1);
  EXPECT_THROW(RaiseStoreError("boom"), Exception);
}

TEST(MemDataLifeCycle, CachedFieldsHandlerAndCalculatedFilter) {
  MemStore s({{"ID", dtInt32}, {"DOUBLE", dtInt32, 0, 0, false, fdkCalculated}});
  int cachedCalls = 0;
  s.OnGetCachedFields = [&] { ++cachedCalls; };
  s.Open();
  EXPECT_EQ(cachedCalls, 1);
  EXPECT_GT(s.CalcRecordSize, 0);
  for (int i = 1; i <= 4; ++i) s.AddRow(i);
  TFieldDesc* calc = (*s.Fields)[1];
  s.OnGetCachedBuffer = [&](void* buffer, void* source) {
    // Calculated fields lie behind the first RecordSize bytes, so the stored part is copied first
    // and PutField then adds the calculated value. Ids 1 to 4 give 2, 4, 6 and 8, and the filter
    // keeps 6 and 8.
    std::memcpy(buffer, source, static_cast<size_t>(s.RecordSize));
    int32_t id;
    std::memcpy(&id, static_cast<char*>(source) + (*s.Fields)[0]->Offset, 4);
    int32_t twice = id * 2;
    s.PutField(calc, buffer, &twice, 0);
  };
  s.SetFilterText("DOUBLE > 4");
  s.Refilter();
  EXPECT_EQ(s.Ids(), (std::vector<int32_t>{3, 4}));
}

}  // namespace
}  // namespace kw
