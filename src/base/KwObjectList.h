// TKwObjectList<T>: an ordered list that owns its objects. An object is
// freed when it is deleted, removed, replaced, cleared or when the list goes;
// Extract hands it back to the caller without freeing it.
#pragma once

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "base/KwErrors.h"
#include "base/KwFormat.h"

namespace kw {

enum class TListNotification { lnAdded, lnExtracted, lnDeleted };

// Raises EListError "List index out of bounds (N)".
[[noreturn]] void RaiseListIndexError(int64_t index);

template <class T>
class TKwObjectList {
 public:
  TKwObjectList() = default;
  TKwObjectList(const TKwObjectList&) = delete;
  TKwObjectList& operator=(const TKwObjectList&) = delete;
  // Frees every object. A subclass that wants Notify for these deletions
  // calls Clear() in its own destructor.
  virtual ~TKwObjectList() { items_.clear(); }

  int32_t Count() const noexcept { return static_cast<int32_t>(items_.size()); }
  bool Empty() const noexcept { return items_.empty(); }

  T* Items(int32_t index) const { return items_[Checked(index)].get(); }
  T* operator[](int32_t index) const { return Items(index); }
  T* First() const { return Items(0); }
  T* Last() const { return Items(Count() - 1); }

  // Appends the object (the list takes ownership); returns its index.
  int32_t Add(std::unique_ptr<T> item) {
    items_.push_back(std::move(item));
    int32_t index = Count() - 1;
    Notify(items_.back().get(), TListNotification::lnAdded);
    return index;
  }
  // Takes ownership of a raw pointer.
  int32_t Add(T* item) { return Add(std::unique_ptr<T>(item)); }

  void Insert(int32_t index, std::unique_ptr<T> item) {
    if (index < 0 || index > Count()) RaiseListIndexError(index);
    auto it = items_.insert(items_.begin() + index, std::move(item));
    Notify(it->get(), TListNotification::lnAdded);
  }

  // Replaces the object at index; the old one is freed.
  void SetItem(int32_t index, std::unique_ptr<T> item) {
    size_t i = Checked(index);
    if (items_[i].get() == item.get()) {
      item.release();
      return;
    }
    std::unique_ptr<T> old = std::move(items_[i]);
    items_[i] = std::move(item);
    if (items_[i]) Notify(items_[i].get(), TListNotification::lnAdded);
    if (old) Notify(old.get(), TListNotification::lnDeleted);
  }

  int32_t IndexOf(const T* item) const noexcept {
    for (size_t i = 0; i < items_.size(); ++i)
      if (items_[i].get() == item) return static_cast<int32_t>(i);
    return -1;
  }

  // Frees the object at index and removes it.
  void Delete(int32_t index) {
    size_t i = Checked(index);
    std::unique_ptr<T> old = std::move(items_[i]);
    items_.erase(items_.begin() + static_cast<std::ptrdiff_t>(i));
    if (old) Notify(old.get(), TListNotification::lnDeleted);
  }

  // Frees and removes the object; returns its former index or -1.
  int32_t Remove(const T* item) {
    int32_t index = IndexOf(item);
    if (index >= 0) Delete(index);
    return index;
  }

  // Removes the object without freeing it; null when it is not in the list.
  std::unique_ptr<T> Extract(const T* item) {
    int32_t index = IndexOf(item);
    if (index < 0) return nullptr;
    return ExtractAt(index);
  }
  std::unique_ptr<T> ExtractAt(int32_t index) {
    size_t i = Checked(index);
    std::unique_ptr<T> item = std::move(items_[i]);
    items_.erase(items_.begin() + static_cast<std::ptrdiff_t>(i));
    if (item) Notify(item.get(), TListNotification::lnExtracted);
    return item;
  }

  // Frees every object, last first.
  void Clear() {
    while (!items_.empty()) Delete(Count() - 1);
  }

  void Exchange(int32_t a, int32_t b) { std::swap(items_[Checked(a)], items_[Checked(b)]); }
  void Move(int32_t from, int32_t to) {
    size_t f = Checked(from), t = Checked(to);
    if (f == t) return;
    std::unique_ptr<T> item = std::move(items_[f]);
    items_.erase(items_.begin() + static_cast<std::ptrdiff_t>(f));
    items_.insert(items_.begin() + static_cast<std::ptrdiff_t>(t), std::move(item));
  }

  // Sorts with a comparison of two objects (less-than).
  void Sort(const std::function<bool(const T&, const T&)>& less) {
    std::stable_sort(items_.begin(), items_.end(),
                     [&](const std::unique_ptr<T>& a, const std::unique_ptr<T>& b) { return less(*a, *b); });
  }

  void Reserve(int32_t capacity) {
    if (capacity > 0) items_.reserve(static_cast<size_t>(capacity));
  }

  // Iteration over the owned pointers.
  auto begin() const noexcept { return items_.begin(); }
  auto end() const noexcept { return items_.end(); }

 protected:
  // Called after an object was added, and before an extracted or deleted
  // object leaves (a deleted object is freed right after the call).
  virtual void Notify(T* /*item*/, TListNotification /*action*/) {}

 private:
  size_t Checked(int32_t index) const {
    if (index < 0 || index >= Count()) RaiseListIndexError(index);
    return static_cast<size_t>(index);
  }

  std::vector<std::unique_ptr<T>> items_;
};

}  // namespace kw
