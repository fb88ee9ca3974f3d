#include "oracle/direct/OraNetHandleSet.h"

namespace kw {

namespace {
constexpr size_t kFirstSlotCount = 64;
}

void TNetHandleSet::Rehash(size_t slotCount) {
  std::vector<const void*> old;
  old.swap(slots_);
  slots_.assign(slotCount, nullptr);
  mask_ = slotCount - 1;
  shift_ = 64;
  for (size_t n = slotCount; n > 1; n >>= 1) --shift_;
  for (const void* item : old) {
    if (item == nullptr) continue;
    size_t i = Home(item);
    while (slots_[i] != nullptr) i = (i + 1) & mask_;
    slots_[i] = item;
  }
}

void TNetHandleSet::Insert(const void* item) {
  if (item == nullptr) return;
  // At most half the slots are used, so probes stay short.
  if ((count_ + 1) * 2 > slots_.size()) Rehash(slots_.empty() ? kFirstSlotCount : slots_.size() * 2);
  size_t i = Home(item);
  for (; slots_[i] != nullptr; i = (i + 1) & mask_)
    if (slots_[i] == item) return;
  slots_[i] = item;
  ++count_;
}

void TNetHandleSet::Erase(const void* item) {
  if (count_ == 0 || item == nullptr) return;
  size_t hole = Home(item);
  for (;; hole = (hole + 1) & mask_) {
    if (slots_[hole] == nullptr) return;
    if (slots_[hole] == item) break;
  }
  slots_[hole] = nullptr;
  --count_;
  // Moves back each later entry of the run whose home does not lie
  // cyclically in (hole, j], so that no probe meets a gap before its item.
  for (size_t j = (hole + 1) & mask_; slots_[j] != nullptr; j = (j + 1) & mask_) {
    const size_t home = Home(slots_[j]);
    const bool homeAfterHole = hole <= j ? (home > hole && home <= j) : (home > hole || home <= j);
    if (homeAfterHole) continue;
    slots_[hole] = slots_[j];
    slots_[j] = nullptr;
    hole = j;
  }
}

}  // namespace kw
