/*
 * Keeps strings and their object pointers in one vector, where the sorted flag decides which edits
 * are allowed and how a lookup runs. Find is the centre: IndexOf relays its answer and AddObject
 * takes the insertion point from it. Its binary search is valid only while items_ is ordered by
 * CompareStrings, so switching sorting on or changing the case rule re-sorts, and placing or
 * replacing text by position is refused on a sorted list.
 */
#include "base/KwStringList.h"

#include <algorithm>

#include "base/KwErrors.h"
#include "base/KwNameValueLists.h"
#include "base/KwObjectList.h"

namespace kw {

namespace {
constexpr const char* kDuplicates = "String list does not allow duplicates";
constexpr const char* kSortedListError = "Operation not allowed on sorted list";
}  // namespace

size_t TStringList::Checked(int32_t index) const {
  if (index < 0 || index >= Count()) RaiseListIndexError(index);
  return static_cast<size_t>(index);
}

const std::string& TStringList::Strings(int32_t index) const { return items_[Checked(index)].Text; }

void* TStringList::Objects(int32_t index) const { return items_[Checked(index)].Object; }

void TStringList::SetObject(int32_t index, void* object) { items_[Checked(index)].Object = object; }

void TStringList::SetString(int32_t index, std::string_view s) {
  if (sorted_) throw EListError(kSortedListError);
  items_[Checked(index)].Text = std::string(s);
}

// Equal strings already present survive the switch, whatever Duplicates says. Switching off leaves
// the items in their current order.
void TStringList::SetSorted(bool sorted) {
  if (sorted && !sorted_) Sort();
  sorted_ = sorted;
}

void TStringList::SetCaseSensitive(bool caseSensitive) {
  if (caseSensitive == caseSensitive_) return;
  caseSensitive_ = caseSensitive;
  if (sorted_) Sort();
}

int TStringList::CompareStrings(std::string_view a, std::string_view b) const noexcept {
  if (!caseSensitive_) return CompareNamesNoCase(a, b);
  int c = a.compare(b);
  return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

int32_t TStringList::AddObject(std::string_view s, void* object) {
  int32_t index = Count();
  // Unsorted, the test stops before Find, so index stays Count() and the item goes last. Sorted,
  // Find replaces index even when it fails: adding "b" to a, c gives 1.
  if (sorted_ && Find(s, index)) {
    // The existing item keeps its own object; the one passed in is not stored.
    if (duplicates_ == TDuplicates::dupIgnore) return index;
    if (duplicates_ == TDuplicates::dupError) throw EListError(kDuplicates);
  }
  items_.insert(items_.begin() + index, Item{std::string(s), object});
  return index;
}

void TStringList::InsertObject(int32_t index, std::string_view s, void* object) {
  if (sorted_) throw EListError(kSortedListError);
  // An index equal to Count() is valid and appends.
  if (index < 0 || index > Count()) RaiseListIndexError(index);
  items_.insert(items_.begin() + index, Item{std::string(s), object});
}

void TStringList::Delete(int32_t index) { items_.erase(items_.begin() + static_cast<std::ptrdiff_t>(Checked(index))); }

bool TStringList::Find(std::string_view s, int32_t& index) const {
  index = -1;
  if (!sorted_) {
    for (size_t i = 0; i < items_.size(); ++i) {
      if (CompareStrings(items_[i].Text, s) == 0) {
        index = static_cast<int32_t>(i);
        return true;
      }
    }
    return false;
  }
  int32_t low = 0, high = Count() - 1;
  bool found = false;
  while (low <= high) {
    int32_t mid = (low + high) / 2;
    int c = CompareStrings(items_[static_cast<size_t>(mid)].Text, s);
    if (c < 0) {
      low = mid + 1;
    } else {
      high = mid - 1;
      if (c == 0) {
        // In a, b, b, b a search for "b" hits 1, goes on with 0 and ends with low = 1, the first
        // match. Otherwise low = mid exceeds high and stops the loop at this match.
        found = true;
        // with duplicates accepted, keep searching left for the first one
        if (duplicates_ != TDuplicates::dupAccept) low = mid;
      }
    }
  }
  index = low;
  return found;
}

int32_t TStringList::IndexOf(std::string_view s) const {
  int32_t index;
  return Find(s, index) ? index : -1;
}

int32_t TStringList::IndexOfObject(const void* object) const noexcept {
  for (size_t i = 0; i < items_.size(); ++i)
    if (items_[i].Object == object) return static_cast<int32_t>(i);
  return -1;
}

void TStringList::Sort() {
  if (items_.size() < 2) return;  // no temporary buffer for nothing to order
  // A stable sort keeps strings that compare equal, such as "A" and "a" without case, in their
  // previous order.
  std::stable_sort(items_.begin(), items_.end(),
                   [this](const Item& a, const Item& b) { return CompareStrings(a.Text, b.Text) < 0; });
}

}  // namespace kw
