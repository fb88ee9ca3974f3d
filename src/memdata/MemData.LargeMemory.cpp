#include "memdata/MemData.LargeMemory.h"

#include <sys/mman.h>

#include <cstdlib>
#include <cstring>
#include <new>

namespace kw {

namespace {

// A block's prefix word: 0 from malloc; the mapping's length (a multiple
// of the page) for a block mapped alone; the chunk's address + 1 for a
// carved block. A chunk starts with the count of its holders.
constexpr size_t kPrefix = kLargeBlockPrefix;
constexpr size_t kPage = 4096;
constexpr uintptr_t kCarvedTag = 1;
constexpr size_t kChunkHeader = 16;  // the holder count, blocks stay 16-byte aligned

size_t RoundUp(size_t n, size_t unit) { return (n + unit - 1) / unit * unit; }

void SetWord(uint8_t* p, uintptr_t v) { std::memcpy(p, &v, sizeof v); }
uintptr_t GetWord(const uint8_t* p) {
  uintptr_t v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

// length bytes (a multiple of the page) at a 2 MiB boundary, its whole
// 2 MiB spans offered for huge pages.
uint8_t* MapAligned(size_t length) {
  // Reserve one alignment unit more and give back the unaligned ends.
  const size_t reserved = length + kLargeBlockSize;
  void* m = mmap(nullptr, reserved, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (m == MAP_FAILED) throw std::bad_alloc();
  const auto base = reinterpret_cast<uintptr_t>(m);
  const uintptr_t start = RoundUp(base, kLargeBlockSize);
  if (start > base) munmap(m, start - base);
  const uintptr_t end = start + length;
  if (base + reserved > end) munmap(reinterpret_cast<void*>(end), base + reserved - end);
  auto* p = reinterpret_cast<uint8_t*>(start);
#ifdef MADV_HUGEPAGE
  // Advice only: where the kernel keeps small pages the memory still works.
  madvise(p, length / kLargeBlockSize * kLargeBlockSize, MADV_HUGEPAGE);
#endif
  return p;
}

void DropChunkHold(uint8_t* chunk) noexcept {
  const uintptr_t holders = GetWord(chunk) - 1;
  if (holders == 0)
    munmap(chunk, kLargeBlockSize);
  else
    SetWord(chunk, holders);
}

}  // namespace

void* AllocBlockMemory(size_t size) {
  if (size > SIZE_MAX - kPrefix - 2 * kLargeBlockSize) throw std::bad_alloc();
  const size_t total = size + kPrefix;
  if (total < kLargeBlockSize) {
    auto* p = static_cast<uint8_t*>(std::malloc(total));
    if (!p) throw std::bad_alloc();
    SetWord(p, 0);
    return p + kPrefix;
  }
  const size_t length = RoundUp(total, kPage);
  uint8_t* p = MapAligned(length);
  SetWord(p, length);
  return p + kPrefix;
}

void FreeBlockMemory(void* p) noexcept {
  if (!p) return;
  auto* base = static_cast<uint8_t*>(p) - kPrefix;
  const uintptr_t word = GetWord(base);
  if (word == 0)
    std::free(base);
  else if (word & kCarvedTag)
    DropChunkHold(reinterpret_cast<uint8_t*>(word - kCarvedTag));
  else
    munmap(base, word);
}

void* TBlockCarver::Alloc(size_t size) {
  const size_t total = RoundUp(size + kPrefix, 16);
  if (asked_ < kCarveAfter || size > kMaxCarved) {
    asked_ += size;
    return AllocBlockMemory(size);
  }
  if (!chunk_ || used_ + total > kLargeBlockSize) {
    uint8_t* chunk = MapAligned(kLargeBlockSize);
    SetWord(chunk, 1);  // the carver's hold
    if (chunk_) DropChunkHold(chunk_);
    chunk_ = chunk;
    used_ = kChunkHeader;
  }
  uint8_t* p = chunk_ + used_;
  used_ += total;
  SetWord(chunk_, GetWord(chunk_) + 1);
  SetWord(p, reinterpret_cast<uintptr_t>(chunk_) + kCarvedTag);
  return p + kPrefix;
}

void TBlockCarver::Reset() noexcept {
  if (chunk_) DropChunkHold(chunk_);
  chunk_ = nullptr;
  used_ = 0;
  asked_ = 0;
}

}  // namespace kw
