// TStringList: an ordered list of strings, each with an attached object
// pointer (not owned). When Sorted, the strings are kept in order and found
// by binary search; comparison ignores ASCII case unless CaseSensitive.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kw {

enum class TDuplicates { dupIgnore, dupAccept, dupError };

class TStringList {
 public:
  TStringList() = default;
  virtual ~TStringList() = default;

  int32_t Count() const noexcept { return static_cast<int32_t>(items_.size()); }
  const std::string& Strings(int32_t index) const;
  void* Objects(int32_t index) const;
  void SetObject(int32_t index, void* object);
  // Replaces a string; not allowed on a sorted list.
  void SetString(int32_t index, std::string_view s);

  bool Sorted() const noexcept { return sorted_; }
  // Switching sorting on sorts the list.
  void SetSorted(bool sorted);
  bool CaseSensitive() const noexcept { return caseSensitive_; }
  // Re-sorts a sorted list under the new comparison.
  void SetCaseSensitive(bool caseSensitive);
  TDuplicates Duplicates() const noexcept { return duplicates_; }
  void SetDuplicates(TDuplicates duplicates) noexcept { duplicates_ = duplicates; }

  // Sorted: inserted in order; a duplicate is ignored (its index returned),
  // accepted or refused with EListError as Duplicates says. Unsorted: appended.
  int32_t Add(std::string_view s) { return AddObject(s, nullptr); }
  int32_t AddObject(std::string_view s, void* object);
  // Inserts at index; not allowed on a sorted list.
  void InsertObject(int32_t index, std::string_view s, void* object);
  void Delete(int32_t index);
  void Clear() noexcept { items_.clear(); }

  // Sorted: binary search, Index is the match or the insertion point.
  // Unsorted: linear search, Index -1 when absent.
  bool Find(std::string_view s, int32_t& index) const;
  int32_t IndexOf(std::string_view s) const;
  int32_t IndexOfObject(const void* object) const noexcept;
  void Sort();

  // -1, 0 or 1 under the list's case rule.
  int CompareStrings(std::string_view a, std::string_view b) const noexcept;

 private:
  struct Item {
    std::string Text;
    void* Object = nullptr;
  };
  size_t Checked(int32_t index) const;

  std::vector<Item> items_;
  bool sorted_ = false;
  bool caseSensitive_ = false;
  TDuplicates duplicates_ = TDuplicates::dupIgnore;
};

}  // namespace kw
