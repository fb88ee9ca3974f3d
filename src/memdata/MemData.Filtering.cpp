// TMemData: the filter verdict of items, refiltering and the item-status
// filter of cached updates.
#include <cstdlib>
#include <cstring>
#include <new>

#include "memdata/MemData.Errors.h"
#include "memdata/MemData.Filter.h"
#include "memdata/MemData.MemData.h"

namespace kw {

// The value is a bit set with one bit per item status, which ItemIsFilteredOut tests only while
// CachedUpdates is on. An open store refilters at once, because the verdicts kept in the items
// were made with the old set.
void TMemData::SetItemStatusFilter(TItemTypes value) {
  if (value == FilterItemTypes) return;
  FilterItemTypes = value;
  if (Active) Refilter();
}

bool TMemData::IsFiltered() const {
  return CachedUpdates || FilterFunc || FilterFunc2 || (Filter && Filter->Root);
}

void TMemData::EnsureCalcBufs() {
  const size_t size = static_cast<size_t>(RecordSize + CalcRecordSize);
  if (!CalcRecBuf) {
    // A zero size still asks for one byte, since calloc(0) may return null and would look like a
    // failed allocation.
    CalcRecBuf = std::calloc(1, size ? size : 1);
    if (!CalcRecBuf) throw std::bad_alloc();
  }
  if (!CalcRecBuf2) {
    CalcRecBuf2 = std::calloc(1, size ? size : 1);
    if (!CalcRecBuf2) throw std::bad_alloc();
  }
}

bool TMemData::ItemIsFilteredOut(PItemHeader item) {
  if (!item) return true;
  if (item->FilterState != fsNotChecked && !NoFilterCache) return item->FilterState == fsOmitted;
  // Nothing filters: every item stays (the common case, met once per row).
  if (!CachedUpdates && !FilterFunc && !FilterFunc2 && !FinalFilterFunc && (!Filter || !Filter->Root)) {
    if (!NoFilterCache) item->FilterState = fsNotOmitted;
    return false;
  }
  bool out = false;
  // Status is a bit position: an item whose status has the value 2 stays only if FilterItemTypes
  // contains 1 << 2 = 4. A rejected item skips the filter functions and the expression.
  if (CachedUpdates && !(FilterItemTypes & (1 << item->Status))) {
    out = true;
  } else {
    FilterRecBuf = ItemRecord(item);
    TExpressionNode* root = Filter ? Filter->Root : nullptr;
    // Filters that may read calculated fields get a copy with room for them behind the RecordSize
    // stored bytes.
    if (CalcRecordSize > 0 && (FilterFunc || FilterFunc2 || (root && root->UsesCalcFields))) {
      EnsureCalcBufs();
      if (OnGetCachedBuffer)
        OnGetCachedBuffer(CalcRecBuf, ItemRecord(item));
      else
        std::memcpy(CalcRecBuf, ItemRecord(item), static_cast<size_t>(RecordSize));
      FilterRecBuf = CalcRecBuf;
    }
    if (FilterFunc && !FilterFunc(FilterRecBuf)) out = true;
    if (!out && FilterFunc2 && !FilterFunc2(FilterRecBuf)) out = true;
    if (!out && root) {
      Variant r;
      bool usesCalc = false;
      Evaluate(r, root, usesCalc);
      // A Null or Empty result omits the record, just as False does.
      if (!(r.VType() == varBoolean ? r.VBoolean() : (!VarIsNull(r) && !VarIsEmpty(r) && VarToBoolean(r))))
        out = true;
    }
    if (!out && FinalFilterFunc && !FinalFilterFunc(FilterRecBuf)) out = true;
  }
  if (!NoFilterCache) item->FilterState = out ? fsOmitted : fsNotOmitted;
  return out;
}

void TMemData::ResetFilterStates() {
  for (PItemHeader i = FirstItem; i; i = i->Next) i->FilterState = fsNotChecked;
}

void TMemData::Refilter() {
  // Old verdicts must go first, or RenumberItems would number by them. Its full pass then sets
  // RecordCount, which EOF_ reads.
  ResetFilterStates();
  RenumberItems(nullptr, roFull);
  EOF_ = RecordCount == 0;
}

void TMemData::SetFilterRecord(void* recBuf) {
  if (recBuf) {
    FilterRecBuf = recBuf;
    return;
  }
  KW_ASSERT(CurrentItem != nullptr, "MemData");
  FilterRecBuf = ItemRecord(CurrentItem);
}

}  // namespace kw
