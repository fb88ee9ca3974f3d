// The set of handle addresses that exist now: open addressing with linear
// probing over a power-of-two slot array, so that registering a handle,
// dropping it and checking one allocate nothing and touch a slot or two.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace kw {

class TNetHandleSet {
 public:
  // Adds a non-null address; one already present stays once.
  void Insert(const void* item);
  // Drops an address; one not present is ignored.
  void Erase(const void* item);
  bool Contains(const void* item) const {
    if (count_ == 0 || item == nullptr) return false;
    for (size_t i = Home(item);; i = (i + 1) & mask_) {
      if (slots_[i] == item) return true;
      if (slots_[i] == nullptr) return false;
    }
  }
  size_t Count() const { return count_; }

 private:
  size_t Home(const void* item) const {
    // Fibonacci hashing: the high bits of the product mix all address bits.
    return size_t((uint64_t(reinterpret_cast<uintptr_t>(item)) * 0x9E3779B97F4A7C15ull) >> shift_);
  }
  void Rehash(size_t slotCount);

  std::vector<const void*> slots_;  // nullptr = empty
  size_t mask_ = 0;
  unsigned shift_ = 64;
  size_t count_ = 0;
};

}  // namespace kw
