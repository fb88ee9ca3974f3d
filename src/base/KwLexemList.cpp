/*
 * Builds an index from name length to item positions on first use and drops it when asked, so a
 * lookup sees only names of the right length. Readers test the atomic pointer without locking;
 * building and clearing take the lock.
 */
#include "base/KwLexemList.h"

namespace kw {

TLexemList::~TLexemList() { delete index_.exchange(nullptr); }

void TLexemList::BuildLengthIndex() {
  if (index_.load(std::memory_order_acquire) != nullptr) return;
  std::lock_guard<std::mutex> guard(lock_);
  // Another thread may have finished the index while this one waited for the lock.
  if (index_.load(std::memory_order_acquire) != nullptr) return;
  auto index = std::make_unique<LengthIndex>();
  // Entry 0 always exists, so an empty list has MaxLength 0.
  index->buckets.resize(1);
  for (int32_t i = 0; i < GetCount(); ++i) {
    const size_t length = GetName(i).size();
    if (length == 0) continue;
    if (index->buckets.size() <= length) index->buckets.resize(length + 1);
    if (!index->buckets[length]) index->buckets[length] = std::make_unique<TBucket>();
    index->buckets[length]->push_back(i);
  }
  index_.store(index.release(), std::memory_order_release);
}

void TLexemList::ClearLengthIndex() {
  if (index_.load(std::memory_order_acquire) == nullptr) return;
  std::lock_guard<std::mutex> guard(lock_);
  delete index_.exchange(nullptr, std::memory_order_acq_rel);
}

// The index owns the bucket; ClearLengthIndex ends the pointer's life.
const TLexemList::TBucket* TLexemList::GetLengthBucket(int32_t length) {
  BuildLengthIndex();
  const LengthIndex* index = index_.load(std::memory_order_acquire);
  if (length < 0 || static_cast<size_t>(length) >= index->buckets.size()) return nullptr;
  return index->buckets[static_cast<size_t>(length)].get();
}

int32_t TLexemList::MaxLength() {
  BuildLengthIndex();
  return static_cast<int32_t>(index_.load(std::memory_order_acquire)->buckets.size()) - 1;
}

}  // namespace kw
