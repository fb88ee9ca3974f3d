// Memory for record blocks and string-heap blocks, laid out so that large
// results can live in huge pages: a large result then costs a few page
// faults instead of one per 4 KiB page.
// - A block of 2 MiB or more is mapped on its own, 2 MiB aligned, and its
//   whole 2 MiB spans are offered to the kernel for huge pages.
// - TBlockCarver cuts smaller blocks out of such 2 MiB chunks once its
//   owner has asked for kCarveAfter bytes; below that they come from malloc.
// Every block records where it came from, so FreeBlockMemory frees any of
// them; a chunk goes with the last of its blocks.
#pragma once

#include <cstddef>
#include <cstdint>

namespace kw {

constexpr size_t kLargeBlockSize = size_t{2} << 20;
// Bytes kept before each block: a request of kLargeBlockSize -
// kLargeBlockPrefix fills one 2 MiB unit exactly.
constexpr size_t kLargeBlockPrefix = 16;

// At least size bytes, 16-byte aligned; throws std::bad_alloc.
void* AllocBlockMemory(size_t size);
// Frees what AllocBlockMemory or a carver gave; nullptr does nothing.
void FreeBlockMemory(void* p) noexcept;

class TBlockCarver {
 public:
  static constexpr size_t kCarveAfter = size_t{2} << 20;
  static constexpr size_t kMaxCarved = kLargeBlockSize / 4;

  TBlockCarver() = default;
  ~TBlockCarver() { Reset(); }
  TBlockCarver(const TBlockCarver&) = delete;
  TBlockCarver& operator=(const TBlockCarver&) = delete;

  // As AllocBlockMemory; freed by FreeBlockMemory.
  void* Alloc(size_t size);
  // Starts counting again (the owner freed its blocks) and lets go of the
  // chunk being cut; blocks still alive keep their chunk.
  void Reset() noexcept;

 private:
  uint8_t* chunk_ = nullptr;  // the chunk being cut, held once by the carver
  size_t used_ = 0;
  size_t asked_ = 0;
};

}  // namespace kw
