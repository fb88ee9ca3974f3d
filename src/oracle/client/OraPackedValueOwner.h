// The caller's room for the values of a packed define (kAttrPackedOwner):
// each value is written once, straight into memory the caller owns. A
// fetch that returns has placed values only into the rows it counts; one
// that fails may have placed some into any row it was asked for.
#pragma once

#include <cstddef>
#include <cstdint>

namespace kw {

struct TPackedValueOwner {
  void* Context = nullptr;
  // Room for size bytes and two zero bytes after them, at an even address;
  // it belongs to the caller from then on. Throws when there is none.
  uint8_t* (*Take)(void* context, size_t size) = nullptr;
};

}  // namespace kw
