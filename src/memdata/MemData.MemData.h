// TMemData: the record store that keeps all records in memory, in a doubly
// linked list of record items cut out of blocks; navigation, record
// numbers, bookmarks, editing, cached updates, filtering and sorting.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "base/KwObjectList.h"
#include "memdata/MemData.Blocks.h"
#include "memdata/MemData.Data.h"

namespace kw {

// One key of the sort order. ParseIndexFieldNames adds a column for each name it finds, and
// CompareRecords goes through them in list order, so a later column counts only when the earlier
// ones compared equal.
class TSortColumn {
 public:
  // ParseIndexFieldNames throws when FindField returns null, before it makes a column, so
  // CompareRecords uses this pointer without a test. The column does not own the field.
  TFieldDesc* Field = nullptr;
  bool Descending = false;
  // Turned into compare options by GetSortOptions at each comparison. The words CIS, CS and BIN in
  // the index text replace the value set here or by InitSortColumn.
  TSortType SortType = stCaseSensitive;
};

// One changed item of the cached-updates list.
class TCacheItem {
 public:
  PItemHeader Item = nullptr;
  PItemHeader SavedRollback = nullptr;
  // Links run forward only, so unlinking an entry needs the one before it; FindCacheItem has an
  // out parameter for that.
  TCacheItem* Next = nullptr;
};

// Tells RenumberItems what changed. SortItems passes roFull with a null item, since a sort can
// move rows anywhere in the list.
enum TReorderOption : uint8_t { roInsert, roDelete, roFull };

using TRecordNoCache = std::vector<PItemHeader>;

// Rows are items linked from FirstItem to LastItem, and CurrentItem marks the position. Sorting
// relinks the items and leaves them at their addresses, so item pointers stay good across a sort,
// while record numbers must be renewed by RenumberItems afterwards.
class TMemData : public TData {
 public:
  TMemData();
  ~TMemData() override;

  // ---- own virtual operations
  virtual void InitItem(PItemHeader item);
  virtual void DeleteItem(PItemHeader item);
  // Called once Field is set and before the option words are read, so defaults chosen by an
  // override still give way to DESC or CIS in the text.
  virtual void InitSortColumn(TSortColumn&) {}
  virtual bool GetSortExpression(TFieldDesc* field, int32_t& kind, std::string& text, int32_t& a, int32_t& b);
  virtual bool Fetch(bool fetchBack);
  virtual void SetIndexFieldNames(const std::string& value);
  virtual void SortItems();
  // Called from ParseIndexFieldNames after the old columns are dropped and before the text is
  // parsed, and only when the text has a non-blank character. An override that throws stops the
  // parse before a column is added.
  virtual void CheckIndexFieldNames() {}

  // ---- life cycle overrides
  void Reopen() override;
  void Attach(TData* parent) override;
  void Detach() override;
  void SyncWithParent() override;
  void InitFields() override;
  void ClearFields() override;

  // ---- navigation
  bool GetEOF() const override { return CurrentItem == nullptr && EOF_; }
  // The BOF_ and EOF_ flags count only while there is no current item; with one set, both GetBOF
  // and GetEOF are false whatever the flags say.
  bool GetBOF() const override { return CurrentItem == nullptr && BOF_; }
  int32_t GetRecNo() const override;
  void SetRecNo(int32_t index) override;
  void SetToBegin() override;
  void SetToEnd() override;
  bool SetToItem(PItemHeader item);
  PItemHeader GetFirstItem() const { return FirstItem; }
  PItemHeader GetLastItem() const { return LastItem; }
  PItemHeader GetCurrentItem() const { return CurrentItem; }
  int32_t GetRefreshIteration() const { return RefreshIteration; }
  void GetRecord(void* recBuf) override;
  void GetNextRecord(void* recBuf) override;
  void GetPriorRecord(void* recBuf) override;
  void PutRecord(void* recBuf) override;
  void GetOldRecord(void* recBuf) override;
  void RenumberItems(PItemHeader item, TReorderOption mode);
  void RenumberFrom(PItemHeader item, bool keepCount, bool backward);
  int32_t BuildRecordNoCache();
  void ApplyRecordHook(PItemHeader first = nullptr, PItemHeader last = nullptr);
  // Comparison works on record buffers, not items, so CompareItems and MoveToSortedPosition
  // convert each item with this first.
  void* ItemRecord(PItemHeader item) const { return TBlockManager::GetRecordPtr(item); }

  // ---- bookmarks
  void GetBookmark(TRecBookmark& bookmark) override;
  void SetToBookmark(const TRecBookmark* bookmark) override;
  bool BookmarkValid(const TRecBookmark* bookmark) override;
  int32_t CompareBookmarks(const TRecBookmark* b1, const TRecBookmark* b2) override;

  // ---- editing
  void InsertItem();
  void AppendItem();
  void InsertRecord(void* recBuf) override;
  void AppendRecord(void* recBuf) override;
  void UpdateRecord(void* recBuf) override;
  void DeleteRecord() override;
  void PostRecord(void* recBuf) override;
  void RemoveCurrentItem();

  // ---- cached updates
  void SetCachedUpdates(bool value);
  void SetCacheRecBufs(void* newBuf, void* oldBuf) override;
  TItemStatus GetUpdateStatus() override;
  TUpdateRecAction GetUpdateResult() override;
  bool UpdatesPending() override;
  bool UpdatesOrDeletesPending() override;
  void ApplyUpdates(TUpdateRecKinds kinds) override;
  void CommitUpdates() override;
  void CancelUpdates() override;
  void RestoreUpdates() override;
  void RevertRecord() override;
  void AddCacheItem(TCacheItem* entry);
  void RemoveCacheItem(PItemHeader item);
  void FreeCacheItem(TCacheItem* entry);
  void PutRecordAsUnmodified(void* recBuf);

  // ---- filtering
  void SetItemStatusFilter(TItemTypes value) override;
  bool IsFiltered() const;
  bool ItemIsFilteredOut(PItemHeader item);
  void Refilter() override;
  void SetFilterRecord(void* recBuf) override;
  void ResetFilterStates();

  // ---- sorting
  void ParseIndexFieldNames();
  int32_t CompareRecords(void* recBuf1, void* recBuf2);
  void MoveToSortedPosition(int32_t direction);
  // Dereferences SortColumns without a test, so the list must exist and index must lie between 0
  // and GetSortColumnCount() - 1.
  TSortColumn* GetSortColumn(int32_t index) const { return (*SortColumns)[index]; }
  int32_t GetSortColumnCount() const { return SortColumns->Count(); }
  void FreeSortResources();
  const std::string& GetIndexFieldNames() const { return IndexFieldNames; }

  // ---- state
  TCacheItem* FirstCacheItem = nullptr;
  TCacheItem* LastCacheItem = nullptr;
  int32_t RefreshIteration = 0;
  TKwObjectList<TSortColumn>* SortColumns = nullptr;
  // Scratch record for the first side of a comparison on a calculated field, with CalcRecBuf2 for
  // the second. Both are released with std::free, so they must be allocated with malloc or calloc.
  void* CalcRecBuf = nullptr;
  void* CalcRecBuf2 = nullptr;
  TRecordNoCache* RecordNoCache = nullptr;
  std::string IndexFieldNames;
  int32_t FetchedCount = 0;
  // Lets SortItems go back to the SavedRecNo order when no sort columns are left. It stays true
  // while the rows are renumbered and is cleared straight after.
  bool OrderSaved = false;
  PItemHeader FirstItem = nullptr;
  PItemHeader LastItem = nullptr;
  // ExchangeItems and QuickSortItems leave this pointer alone: after a sort the same row is
  // current, though perhaps at another place in the list.
  PItemHeader CurrentItem = nullptr;
  TBlockManager* BlockManager = nullptr;

 protected:
  void InitData() override;
  void FreeData() override;
  void CreateComponents() override;
  void FreeComponents() override;
  // True when records hold complex values that need releasing one by one.
  bool NeedsComplexFree(bool withStrings) const;
  // Releases the complex values of every row and of every row's rollback
  // copy, before the blocks go.
  virtual void FreeItemsComplexFields();

 private:
  void CreateMemComponents();
  void FreeMemComponents();
  void ClearRecordNoCache();
  bool IsVisible(PItemHeader item) { return !ItemIsFilteredOut(item); }
  void RevertItem(PItemHeader item);
  void RevertItemValues(PItemHeader item);
  void SetBatchResults(TCacheItem* batchFirst, TCacheItem* entry, TUpdateRecAction action);
  TCacheItem* FindCacheItem(PItemHeader item, TCacheItem** prev = nullptr) const;
  void ReleaseItem(PItemHeader item);  // free values and return to the manager
  void QuickSortItems(PItemHeader l, PItemHeader r, PItemHeader pivot, bool bySavedRecNo);
  int32_t CompareItems(PItemHeader a, PItemHeader b, bool bySavedRecNo);
  void ExchangeItems(PItemHeader p, PItemHeader q);
  void EnsureCalcBufs();
  // Reset at the start of each CompareRecords call, so that two calculated columns in one
  // comparison fill the scratch buffers once, not twice.
  bool calcFilledThisCompare_ = false;
};

}  // namespace kw
