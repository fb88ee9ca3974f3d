/*
 * Keeps name-value pairs in vectors that are either unsorted, with duplicates and a linear search,
 * or sorted, with a binary search. Both list classes share the search and sort templates, and both
 * rest on CompareNamesNoCase, so the order made by sorting is the one the search expects. Add asks
 * Find for the position, and InsertItem stores the pair and reports the change. In the string list
 * the reports pass through NotifyChanged, which stays silent while an update is open; bulk
 * operations use this to report once at their end.
 */
#include "base/KwNameValueLists.h"

#include <algorithm>

#include "base/KwErrors.h"
#include "base/KwFormat.h"
#include "base/KwObjectList.h"
#include "base/KwStringList.h"

namespace kw {

namespace {

constexpr const char* kDuplicateName = "String \"%s\" is already in the list";

inline unsigned char FoldAscii(unsigned char c) noexcept { return (c >= 'a' && c <= 'z') ? c - 32 : c; }

// Binary or linear search over a vector of items with a Name member.
template <class Item>
bool FindName(const std::vector<Item>& items, bool sorted, std::string_view name, int32_t& index) {
  index = -1;
  if (sorted) {
    int32_t low = 0;
    int32_t high = static_cast<int32_t>(items.size()) - 1;
    bool found = false;
    while (low <= high) {
      // Searching "B" in "A", "C": mid 0 is smaller, so low becomes 1; mid 1 is larger, so high
      // becomes 0. The loop ends with low 1, the place where "B" belongs.
      int32_t mid = (low + high) / 2;
      int c = CompareNamesNoCase(items[static_cast<size_t>(mid)].Name, name);
      if (c < 0) {
        low = mid + 1;
      } else {
        high = mid - 1;
        if (c == 0) {
          found = true;
          // With high already at mid - 1 this ends the loop at once, so index is the item just
          // compared. Among equal names that need not be the first: with three equal names it is
          // 1.
          low = mid;
        }
      }
    }
    index = low;
    return found;
  }
  for (size_t i = 0; i < items.size(); ++i) {
    if (CompareNamesNoCase(items[i].Name, name) == 0) {
      index = static_cast<int32_t>(i);
      return true;
    }
  }
  return false;
}

template <class Item>
void SortByName(std::vector<Item>& items) {
  std::sort(items.begin(), items.end(),
            [](const Item& a, const Item& b) { return CompareNamesNoCase(a.Name, b.Name) < 0; });
}

[[noreturn]] void RaiseDuplicate(std::string_view name) { throw Exception(Format(kDuplicateName, {name})); }

}  // namespace

int CompareNamesNoCase(std::string_view a, std::string_view b) noexcept {
  size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; ++i) {
    // The unsigned casts keep bytes of 128 and above after the ASCII ones even where char is
    // signed.
    unsigned char x = FoldAscii(static_cast<unsigned char>(a[i]));
    unsigned char y = FoldAscii(static_cast<unsigned char>(b[i]));
    if (x != y) return x < y ? -1 : 1;
  }
  if (a.size() == b.size()) return 0;
  return a.size() < b.size() ? -1 : 1;
}

// ---- TIntValueStringList ----

size_t TIntValueStringList::Checked(int32_t index) const {
  // The cast and the element accesses of the callers count on RaiseListIndexError not returning.
  if (index < 0 || index >= GetCount()) RaiseListIndexError(index);
  return static_cast<size_t>(index);
}

const std::string& TIntValueStringList::GetName(int32_t index) const { return items_[Checked(index)].Name; }

int32_t TIntValueStringList::GetValue(int32_t index) const { return items_[Checked(index)].Value; }

void TIntValueStringList::SetValue(int32_t index, int32_t value) { items_[Checked(index)].Value = value; }

bool TIntValueStringList::Find(std::string_view name, int32_t& index) const {
  return FindName(items_, sorted_, name, index);
}

int32_t TIntValueStringList::IndexOf(std::string_view name) const {
  int32_t index;
  return Find(name, index) ? index : -1;
}

bool TIntValueStringList::TryGetValue(std::string_view name, int32_t& value) const {
  int32_t index;
  if (Find(name, index)) {
    value = items_[static_cast<size_t>(index)].Value;
    return true;
  }
  value = 0;
  return false;
}

int32_t TIntValueStringList::Add(std::string_view name, int32_t value) {
  int32_t index = GetCount();
  if (sorted_) {
    // In a sorted list Find replaces index by the insertion point; in an unsorted one it stays at
    // the count, so the pair is appended.
    if (Find(name, index)) RaiseDuplicate(name);
  }
  InsertItem(index, name, value);
  return index;
}

void TIntValueStringList::InsertItem(int32_t index, std::string_view name, int32_t value) {
  // An index equal to the count appends. Order and duplicates are not checked here, so a caller
  // inserting into a sorted list must pass the position Find gave, or later binary searches miss
  // names.
  if (index < 0 || index > GetCount()) RaiseListIndexError(index);
  items_.insert(items_.begin() + index, TIntValueItem{std::string(name), value});
  Changed();
}

void TIntValueStringList::Delete(int32_t index) {
  items_.erase(items_.begin() + static_cast<std::ptrdiff_t>(Checked(index)));
  Changed();
}

void TIntValueStringList::Clear() {
  items_.clear();
  Changed();
}

void TIntValueStringList::Sort() {
  // Duplicates collected while the list was unsorted stay in it; only later calls of Add refuse a
  // name already present.
  SortByName(items_);
  sorted_ = true;
  Changed();
}

void TIntValueStringList::Assign(const TIntValueStringList& source) {
  // Clear would empty the source as well if it were this list.
  if (&source == this) return;
  Clear();
  // The target keeps its own sorted flag. If it is sorted, a duplicate in the source raises, and
  // the pairs added before it remain.
  for (const auto& item : source.items_) Add(item.Name, item.Value);
}

// ---- TStrValueStringList ----

TStrValueStringList::~TStrValueStringList() {
  updateCount_ = 1;
  items_.clear();
}

size_t TStrValueStringList::Checked(int32_t index) const {
  if (index < 0 || index >= GetCount()) RaiseListIndexError(index);
  return static_cast<size_t>(index);
}

const std::string& TStrValueStringList::GetName(int32_t index) const { return items_[Checked(index)].Name; }

const std::string& TStrValueStringList::GetValueByIndex(int32_t index) const { return items_[Checked(index)].Value; }

void TStrValueStringList::SetValueByIndex(int32_t index, std::string_view value) {
  items_[Checked(index)].Value = std::string(value);
  NotifyChanged();
}

bool TStrValueStringList::Find(std::string_view name, int32_t& index) const {
  return FindName(items_, sorted_, name, index);
}

int32_t TStrValueStringList::IndexOf(std::string_view name) const {
  int32_t index;
  return Find(name, index) ? index : -1;
}

bool TStrValueStringList::TryGetValue(std::string_view name, std::string& value) const {
  int32_t index;
  if (Find(name, index)) {
    value = items_[static_cast<size_t>(index)].Value;
    return true;
  }
  // A miss empties the caller's text, so GetValue cannot tell an absent name from an empty value.
  value.clear();
  return false;
}

std::string TStrValueStringList::GetValue(std::string_view name) const {
  std::string value;
  TryGetValue(name, value);
  return value;
}

void TStrValueStringList::SetValue(std::string_view name, std::string_view value) {
  int32_t index;
  // Replacing a value does not go through CheckInsert; only new pairs do. With duplicates in an
  // unsorted list only the first match changes.
  if (Find(name, index)) {
    items_[static_cast<size_t>(index)].Value = std::string(value);
    NotifyChanged();
    return;
  }
  // After a miss index is the insertion point in a sorted list but -1 in an unsorted one, hence
  // the count there.
  InsertItem(sorted_ ? index : GetCount(), name, value);
}

int32_t TStrValueStringList::Add(std::string_view name, std::string_view value) {
  int32_t index = GetCount();
  if (sorted_) {
    if (Find(name, index)) RaiseDuplicate(name);
  }
  InsertItem(index, name, value);
  return index;
}

void TStrValueStringList::InsertItem(int32_t index, std::string_view name, std::string_view value) {
  // Runs before anything is changed, so a refusal leaves the list as it was.
  CheckInsert(name, value);
  if (index < 0 || index > GetCount()) RaiseListIndexError(index);
  items_.insert(items_.begin() + index, TStrValueItem{std::string(name), std::string(value)});
  NotifyChanged();
}

void TStrValueStringList::Delete(int32_t index) {
  items_.erase(items_.begin() + static_cast<std::ptrdiff_t>(Checked(index)));
  NotifyChanged();
}

void TStrValueStringList::Remove(std::string_view name) {
  // An absent name is ignored without a notification; of several equal names one is removed.
  int32_t index = IndexOf(name);
  if (index >= 0) Delete(index);
}

void TStrValueStringList::Clear() {
  items_.clear();
  NotifyChanged();
}

void TStrValueStringList::Sort() {
  SortByName(items_);
  sorted_ = true;
}

void TStrValueStringList::EndUpdate() {
  --updateCount_;
  NotifyChanged();
}

void TStrValueStringList::NotifyChanged() {
  // Updates nest: after two BeginUpdate calls the first EndUpdate lowers the count to 1 and
  // nothing is sent yet.
  if (updateCount_ == 0) Changed();
}

void TStrValueStringList::Changed() {
  if (OnChange) OnChange(*this);
}

void TStrValueStringList::AssignTo(TPersistent& dest) const {
  // A target of another type is left to the base class.
  auto* target = dynamic_cast<TStrValueStringList*>(&dest);
  if (!target) {
    TPersistent::AssignTo(dest);
    return;
  }
  if (target == this) return;
  target->BeginUpdate();
  try {
    target->Clear();
    // Add applies the target's own rules: its sorted flag decides the position, and its
    // CheckInsert may refuse a pair.
    for (const auto& item : items_) target->Add(item.Name, item.Value);
  } catch (...) {
    // Without this the count would stay raised and the target would never notify again. Pairs
    // added before the exception remain.
    target->EndUpdate();
    throw;
  }
  target->EndUpdate();
}

void TStrValueStringList::AddList(const TStrValueStringList& source) {
  // Copy first: the source may be this list.
  std::vector<TStrValueItem> pairs = source.items_;
  BeginUpdate();
  try {
    // Adding an unsorted list to itself doubles it; a sorted one that is not empty raises at its
    // first pair.
    for (const auto& item : pairs) Add(item.Name, item.Value);
  } catch (...) {
    EndUpdate();
    throw;
  }
  EndUpdate();
}

void TStrValueStringList::AddStrings(const std::vector<std::string>& lines) {
  BeginUpdate();
  try {
    for (const auto& line : lines) {
      // "a=b=c" gives the name "a" and the value "b=c". A sorted list takes the empty name only
      // once, so a second line without '=' raises there.
      size_t eq = line.find('=');
      if (eq == std::string::npos)
        Add(std::string_view(), std::string_view());
      else
        Add(std::string_view(line).substr(0, eq), std::string_view(line).substr(eq + 1));
    }
  } catch (...) {
    EndUpdate();
    throw;
  }
  EndUpdate();
}

void TStrValueStringList::AddStrings(const TStringList& lines) {
  std::vector<std::string> copy;
  copy.reserve(static_cast<size_t>(lines.Count()));
  for (int32_t i = 0; i < lines.Count(); ++i) copy.push_back(lines.Strings(i));
  AddStrings(copy);
}

}  // namespace kw
