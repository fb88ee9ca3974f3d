/*
 * Tests how a record set pulls rows from its source block by block as the cursor needs them, and
 * how a dotted path finds an attribute inside nested object types. The store gives rows the IDs 1,
 * 2, 3 and so on, so an ID also tells the row's position in the source. Opening links the first
 * block into the item list, and moving beyond the loaded rows brings in more.
 */
#include <gtest/gtest.h>

#include "MemFixture.h"
#include "memdata/MemData.ObjectTypes.h"

namespace kw {
namespace {

using test::MemStore;

// A record set that fetches rows of a source in blocks of `blockRows`,
// following the contract of record sets that fill blocks themselves.
class FetchingStore : public MemStore {
 public:
  FetchingStore(int total, uint16_t blockRows) : MemStore({{"ID", dtInt32}}), total_(total), blockRows_(blockRows) {}
  bool Fetch(bool) override {
    if (next_ > total_) return false;
    PBlockHeader block = nullptr;
    BlockManager->AllocBlock(block, blockRows_);
    int filled = 0;
    // Numbering and the record hook start from this item, so rows of earlier blocks are not
    // handled twice.
    PItemHeader firstNew = nullptr;
    for (int i = 0; i < blockRows_; ++i) {
      PItemHeader item = BlockManager->ItemAt(block, i);
      item->Block = block;
      // Slots beyond the end of the source go to the free list: 12 rows in blocks of 5 leave three
      // free slots in the third block.
      if (next_ > total_) {
        item->Marker = kItemFree;
        item->Prev = nullptr;
        item->Next = BlockManager->FirstFree;
        if (BlockManager->FirstFree) BlockManager->FirstFree->Prev = item;
        BlockManager->FirstFree = item;
        continue;
      }
      InitItem(item);
      item->Marker = kItemUsed;
      void* rec = ItemRecord(item);
      InitRecord(rec);
      int32_t id = next_++;
      PutField((*Fields)[0], rec, &id, 0);
      item->Prev = LastItem;
      item->Next = nullptr;
      if (LastItem)
        LastItem->Next = item;
      else
        FirstItem = item;
      LastItem = item;
      if (!firstNew) firstNew = item;
      ++filled;
    }
    block->UsedItems = static_cast<uint16_t>(filled);
    // A filter may reject rows, so the count of filled slots cannot give RecordCount. Without one,
    // numbers continue from the item before firstNew.
    if (IsFiltered()) {
      RenumberFrom(firstNew, false, false);
    } else {
      for (PItemHeader i = firstNew; i; i = i->Next) i->RecNo = (i->Prev ? i->Prev->RecNo : 0) + 1;
      RecordCount += filled;
    }
    ApplyRecordHook(firstNew, LastItem);
    return filled > 0;
  }
  void InternalOpen() override {
    MemStore::InternalOpen();
    Fetch(false);
  }
  int next_ = 1;

 private:
  int total_;
  uint16_t blockRows_;
};

TEST(MemDataFetch, SetRecNoFetchesOnDemand) {
  FetchingStore s(50, 10);
  s.Open();
  EXPECT_EQ(s.GetRecordCount(), 10);
  // Row 35 lies in the fourth block of 10, so 40 rows are loaded afterwards.
  s.SetRecNo(35);
  EXPECT_EQ(s.IdOf(s.CurrentItem), 35);
  EXPECT_EQ(s.GetRecordCount(), 40);
  s.SetRecNo(60);  // walks to the end, fetching everything
  EXPECT_EQ(s.GetRecordCount(), 50);
  // There is no row 60, so the cursor stays where it was.
  EXPECT_EQ(s.IdOf(s.CurrentItem), 35);
  s.Refilter();
  EXPECT_EQ(s.BuildRecordNoCache(), 50);
  s.SetRecNo(7);
  EXPECT_EQ(s.IdOf(s.CurrentItem), 7);
}

TEST(MemDataFetch, DeletingLastFetchedRecordFetchesMore) {
  FetchingStore s(25, 10);
  s.Open();
  s.SetRecNo(10);
  s.DeleteRecord();
  // Row 11 comes from the second block and takes over number 10; the count is 10 - 1 + 10 = 19.
  EXPECT_EQ(s.IdOf(s.CurrentItem), 11);
  EXPECT_EQ(s.GetRecNo(), 10);
  EXPECT_EQ(s.GetRecordCount(), 19);
}

TEST(MemDataFetch, FilteredFetchNumbersThroughRenumberFrom) {
  FetchingStore s(30, 10);
  s.FilterFunc = [&](void* rec) {
    int32_t id;
    std::memcpy(&id, static_cast<char*>(rec) + (*s.Fields)[0]->Offset, 4);
    return id % 2 == 0;
  };
  s.Open();
  // IDs 1 to 10 hold five even ones. Three blocks give 15, the last being ID 30.
  EXPECT_EQ(s.GetRecordCount(), 5);
  s.Fetch(false);
  s.Fetch(false);
  EXPECT_EQ(s.GetRecordCount(), 15);
  s.SetRecNo(15);
  EXPECT_EQ(s.IdOf(s.CurrentItem), 30);
}

TEST(MemDataFetch, RecordHookRunsOnFetchedRows) {
  FetchingStore s(12, 5);
  int hooked = 0;
  s.OnGetCachedBuffer = [&](void*, void* source) {
    EXPECT_EQ(source, nullptr);
    ++hooked;
  };
  s.Open();
  EXPECT_EQ(hooked, 5);
}

TEST(MemDataAttributePath, ObjectThenArrayElement) {
  auto arr = MakeRef<TObjectType>();
  arr->DataType = dtArray;
  auto el = std::make_unique<TAttribute>();
  el->Name = "ELEMENT";
  el->DataType = dtInt32;
  arr->AddAttribute(std::move(el));
  auto inner = MakeRef<TObjectType>();
  auto b = std::make_unique<TAttribute>();
  b->Name = "B";
  b->DataType = dtArray;
  b->SetObjectType(arr.get());
  inner->AddAttribute(std::move(b));
  auto outer = MakeRef<TObjectType>();
  auto a = std::make_unique<TAttribute>();
  a->Name = "A";
  a->DataType = dtObject;
  a->SetObjectType(inner.get());
  outer->AddAttribute(std::move(a));
  TAttributeChain* chain = outer->AttributeChainByName("a.b[3]");
  EXPECT_EQ(chain->AsString(), "A.B[3]");
  EXPECT_EQ(chain->GetLast()->Index, 3);
  // The index leads past B to the element attribute of the array type.
  EXPECT_EQ(outer->FindAttribute("A.B[3]"), arr->GetAttribute(0));
  delete chain;
}

}  // namespace
}  // namespace kw
