// Name-value lists: TIntValueStringList (name -> Int32) and
// TStrValueStringList (name -> string). Names are found and sorted with an
// ASCII case-insensitive byte comparison (CompareNamesNoCase).
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "base/KwPersistent.h"

namespace kw {

class TStringList;

// Compares two names byte by byte; only 'a'..'z' are folded to upper case,
// bytes of 128 and above compare by value; a prefix sorts first.
// Result below 0, 0 or above 0.
int CompareNamesNoCase(std::string_view a, std::string_view b) noexcept;

struct TIntValueItem {
  std::string Name;
  int32_t Value = 0;
};

class TIntValueStringList {
 public:
  TIntValueStringList() = default;
  TIntValueStringList(const TIntValueStringList&) = delete;
  TIntValueStringList& operator=(const TIntValueStringList&) = delete;
  virtual ~TIntValueStringList() = default;

  int32_t GetCount() const noexcept { return static_cast<int32_t>(items_.size()); }
  const std::string& GetName(int32_t index) const;
  int32_t GetValue(int32_t index) const;
  // Replaces the value in place; no notification, order untouched.
  void SetValue(int32_t index, int32_t value);
  bool Sorted() const noexcept { return sorted_; }

  // Sorted: binary search; Index is the match or the insertion point.
  // Unsorted: first match; Index stays -1 when there is none.
  bool Find(std::string_view name, int32_t& index) const;
  int32_t IndexOf(std::string_view name) const;
  bool TryGetValue(std::string_view name, int32_t& value) const;

  // Appends (unsorted, duplicates allowed) or inserts in order (sorted; a
  // name already present raises 'String "name" is already in the list').
  int32_t Add(std::string_view name, int32_t value);
  void InsertItem(int32_t index, std::string_view name, int32_t value);
  void Delete(int32_t index);
  void Clear();
  // Sorts by name (not stable) and marks the list sorted.
  void Sort();
  // Clear, then Add of every source pair in order.
  void Assign(const TIntValueStringList& source);

 protected:
  virtual void Changed() {}

 private:
  size_t Checked(int32_t index) const;

  std::vector<TIntValueItem> items_;
  bool sorted_ = false;
};

struct TStrValueItem {
  std::string Name;
  std::string Value;
};

class TStrValueStringList : public TPersistent {
 public:
  using TNotifyEvent = std::function<void(TStrValueStringList& sender)>;

  TStrValueStringList() = default;
  TStrValueStringList(const TStrValueStringList&) = delete;
  TStrValueStringList& operator=(const TStrValueStringList&) = delete;
  // Destruction sends no change notification.
  ~TStrValueStringList() override;

  int32_t GetCount() const noexcept { return static_cast<int32_t>(items_.size()); }
  const std::string& GetName(int32_t index) const;
  const std::string& GetValueByIndex(int32_t index) const;
  void SetValueByIndex(int32_t index, std::string_view value);
  bool Sorted() const noexcept { return sorted_; }
  int32_t UpdateCount() const noexcept { return updateCount_; }

  bool Find(std::string_view name, int32_t& index) const;
  int32_t IndexOf(std::string_view name) const;
  bool TryGetValue(std::string_view name, std::string& value) const;

  // The value of the name, or empty text when it is absent.
  virtual std::string GetValue(std::string_view name) const;
  // Replaces the value of a present name, else inserts the pair where Add
  // would put it.
  virtual void SetValue(std::string_view name, std::string_view value);

  int32_t Add(std::string_view name, std::string_view value);
  // CheckInsert first (it may refuse by raising), then inserts and notifies.
  void InsertItem(int32_t index, std::string_view name, std::string_view value);
  void Delete(int32_t index);
  void Remove(std::string_view name);
  void Clear();
  // Sorts by name and marks the list sorted; no notification.
  void Sort();

  void BeginUpdate() noexcept { ++updateCount_; }
  // Lowers the count, then notifies (one notification when it reaches 0).
  void EndUpdate();

  // Add of every source pair, inside BeginUpdate/EndUpdate.
  void AddList(const TStrValueStringList& source);
  // Lines "name=value" (text before the first '=' is the name; a line
  // without '=' gives an empty name and value), inside an update.
  void AddStrings(const std::vector<std::string>& lines);
  void AddStrings(const TStringList& lines);

  TNotifyEvent OnChange;

 protected:
  void AssignTo(TPersistent& dest) const override;
  // Refuses a new pair by raising; accepts everything here.
  virtual void CheckInsert(std::string_view /*name*/, std::string_view /*value*/) {}
  // Calls OnChange when it is set.
  virtual void Changed();
  void NotifyChanged();

 private:
  size_t Checked(int32_t index) const;

  std::vector<TStrValueItem> items_;
  bool sorted_ = false;
  int32_t updateCount_ = 0;
};

}  // namespace kw
