#include "oracle/direct/OraNetHandleSet.h"

#include <memory>
#include <thread>

#include "memdata/MemData.LargeMemory.h"

namespace kw {

namespace {
constexpr size_t kFirstHomeCount = 64;
// From this many homes on the set grows fourfold, not twofold: a large
// fetch that registers its rows' handles moves each address into a new
// array a third as often.
constexpr size_t kFourfoldFrom = 4096;
// Lookups that meet a change spin this often before giving the writer the
// processor.
constexpr int kSpinsBeforeYield = 64;
}  // namespace

TNetHandleSet::TSlots::TSlots(size_t homeCount)
    : Shift(64),
      HomeCount(homeCount),
      SlotCount(homeCount + homeCount / 2 + 1),
      Slot(static_cast<std::atomic<const void*>*>(AllocBlockMemory(SlotCount * sizeof(std::atomic<const void*>)))) {
  // Value-initialized: every slot starts empty.
  std::uninitialized_value_construct_n(Slot.get(), SlotCount);
  for (size_t n = homeCount; n > 1; n >>= 1) --Shift;
}

void TNetHandleSet::TSlots::TFreeSlots::operator()(std::atomic<const void*>* slots) const noexcept {
  FreeBlockMemory(slots);
}

TNetHandleSet::~TNetHandleSet() = default;

bool TNetHandleSet::ContainsAfterChange(const void* item) const {
  if (item == nullptr) return false;
  for (int waits = 1;; ++waits) {
    const uint32_t before = version_.load(std::memory_order_acquire);
    const TSlots* slots = slots_.load(std::memory_order_acquire);
    if (slots == nullptr) return false;  // nothing was ever inserted
    if ((before & 1) == 0) {
      const bool found = slots->Find(item);
      std::atomic_thread_fence(std::memory_order_acquire);
      if (version_.load(std::memory_order_relaxed) == before) return found;
    }
    if (waits % kSpinsBeforeYield == 0) std::this_thread::yield();
  }
}

void TNetHandleSet::BeginChange() {
  version_.store(version_.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
  std::atomic_thread_fence(std::memory_order_release);
}

void TNetHandleSet::EndChange() {
  version_.store(version_.load(std::memory_order_relaxed) + 1, std::memory_order_release);
}

// Called inside a change: lookups that saw the old array look again.
void TNetHandleSet::Grow() {
  static_assert(kFirstHomeCount >= kWindowHomes, "a window lies inside the homes");
  const TSlots* old = slots_.load(std::memory_order_relaxed);
  const size_t homes = old == nullptr                       ? kFirstHomeCount
                      : old->HomeCount >= kFourfoldFrom ? old->HomeCount * 4
                                                        : old->HomeCount * 2;
  auto grown = std::make_unique<TSlots>(homes);
  if (old != nullptr)
    for (size_t j = 0; j < old->SlotCount; ++j) {
      const void* item = old->At(j);
      if (item == nullptr) continue;
      size_t i = grown->Home(item);
      while (grown->At(i) != nullptr) ++i;
      grown->Slot[i].store(item, std::memory_order_relaxed);
    }
  slots_.store(grown.get(), std::memory_order_release);
  // The old array stays: a lookup may still be reading it.
  arrays_.push_back(std::move(grown));
}

void TNetHandleSet::Insert(const void* item) {
  if (item == nullptr) return;
  BeginChange();
  TSlots* slots = slots_.load(std::memory_order_relaxed);
  // At most half as many addresses as homes, so probes stay short and
  // never reach the last slot.
  if (slots == nullptr || (count_ + 1) * 2 > slots->HomeCount) {
    Grow();
    slots = slots_.load(std::memory_order_relaxed);
  }
  for (size_t i = slots->Home(item);; ++i) {
    const void* at = slots->At(i);
    if (at == item) break;
    if (at == nullptr) {
      slots->Slot[i].store(item, std::memory_order_relaxed);
      ++count_;
      break;
    }
  }
  EndChange();
}

void TNetHandleSet::Erase(const void* item) {
  if (count_ == 0 || item == nullptr) return;
  TSlots* slots = slots_.load(std::memory_order_relaxed);
  size_t hole = slots->Home(item);
  for (;; ++hole) {
    const void* at = slots->At(hole);
    if (at == nullptr) return;
    if (at == item) break;
  }
  BeginChange();
  slots->Slot[hole].store(nullptr, std::memory_order_relaxed);
  --count_;
  // Moves back each later entry of the run whose home is not after the
  // hole, so that no probe meets a gap before its item.
  for (size_t j = hole + 1; slots->At(j) != nullptr; ++j) {
    const void* at = slots->At(j);
    if (slots->Home(at) > hole) continue;
    slots->Slot[hole].store(at, std::memory_order_relaxed);
    slots->Slot[j].store(nullptr, std::memory_order_relaxed);
    hole = j;
  }
  EndChange();
}

}  // namespace kw
