// The set of handle addresses that exist now: open addressing with linear
// probing, so that registering a handle, dropping it and checking one
// allocate nothing and touch a slot or two. An address's home is one of a
// power of two of slots; probes run on into a tail of half as many again
// and never wrap. At most half as many addresses as homes are held, so no
// run reaches the last slot, which stays empty and ends every probe.
//
// Insert and Erase are made by one thread at a time (the caller serializes
// them); Contains may run on any thread at any time and takes no lock. A
// version count, odd while a change is under way, tells a lookup that met
// a change to look again, and slot arrays outgrown stay allocated until the
// set goes, so a lookup never reads freed memory. An address erased before
// a lookup began (in the order the threads' own synchronization gives) is
// never reported present, and one inserted before it never absent.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace kw {

class TNetHandleSet {
 public:
  constexpr TNetHandleSet() = default;
  ~TNetHandleSet();
  TNetHandleSet(const TNetHandleSet&) = delete;
  TNetHandleSet& operator=(const TNetHandleSet&) = delete;

  // Adds a non-null address; one already present stays once.
  void Insert(const void* item);
  // Drops an address; one not present is ignored.
  void Erase(const void* item);
  bool Contains(const void* item) const {
    const uint32_t before = version_.load(std::memory_order_acquire);
    const TSlots* slots = slots_.load(std::memory_order_acquire);
    if ((before & 1) == 0 && slots != nullptr && item != nullptr) {
      const bool found = slots->Find(item);
      std::atomic_thread_fence(std::memory_order_acquire);
      if (version_.load(std::memory_order_relaxed) == before) return found;
    }
    return ContainsAfterChange(item);
  }
  size_t Count() const { return count_; }
  // Brings the slot a later Contains(item) reads into the cache.
  void Prefetch(const void* item) const {
    const TSlots* slots = slots_.load(std::memory_order_relaxed);
    if (slots != nullptr && item != nullptr) __builtin_prefetch(&slots->Slot[slots->Home(item)]);
  }

 private:
  static constexpr unsigned kPageBits = 12;
  // A page's window of homes: 64, one per 64 bytes of the page (a
  // row's few handles, and a text laid inside its instance, land on homes
  // of their own, so probes and the runs an erase walks stay short).
  static constexpr unsigned kWindowBits = 6;
  static constexpr size_t kWindowHomes = size_t{1} << kWindowBits;
  static constexpr unsigned kWindowStepBits = kPageBits - kWindowBits;

  // One slot array; nullptr marks an empty slot.
  struct TSlots {
    explicit TSlots(size_t homeCount);
    // The addresses of one page share a window of homes, in address order,
    // so a walk over handles made one after another reads a few lines of
    // slots per page, not one per handle. The window is placed by
    // Fibonacci hashing of the page number (the high bits of the product
    // mix all its bits).
    size_t Home(const void* item) const {
      const uint64_t address = reinterpret_cast<uintptr_t>(item);
      const size_t window = size_t(((address >> kPageBits) * 0x9E3779B97F4A7C15ull) >> Shift);
      return (window & ~(kWindowHomes - 1)) | size_t((address >> kWindowStepBits) & (kWindowHomes - 1));
    }
    const void* At(size_t i) const { return Slot[i].load(std::memory_order_relaxed); }
    // Ends at the last slot at the latest, whatever a change made meanwhile.
    bool Find(const void* item) const {
      for (const std::atomic<const void*>* slot = &Slot[Home(item)];; ++slot) {
        const void* at = slot->load(std::memory_order_relaxed);
        if (at == item) return true;
        if (at == nullptr) return false;
      }
    }
    unsigned Shift;
    size_t HomeCount;
    size_t SlotCount;  // HomeCount + HomeCount / 2 + 1
    struct TFreeSlots {
      void operator()(std::atomic<const void*>* slots) const noexcept;
    };
    // In huge pages once it spans 2 MiB: a lookup in a large set then
    // costs a cache miss, not a page walk as well.
    std::unique_ptr<std::atomic<const void*>[], TFreeSlots> Slot;
  };

  // The lookup again, until no change runs meanwhile (also nil, and the
  // set before its first insert).
  bool ContainsAfterChange(const void* item) const;
  // Brackets each change: the version is odd in between.
  void BeginChange();
  void EndChange();
  void Grow();

  std::atomic<uint32_t> version_{0};
  std::atomic<TSlots*> slots_{nullptr};
  size_t count_ = 0;
  // Every slot array made, the one in use last.
  std::vector<std::unique_ptr<TSlots>> arrays_;
};

}  // namespace kw
