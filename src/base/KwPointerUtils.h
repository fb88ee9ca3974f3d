// Address arithmetic on raw buffers and callback identity.
#pragma once

#include <cstdint>
#include <cstring>

namespace kw {

inline void* OffsetPointer(void* p, int32_t offset) { return static_cast<uint8_t*>(p) + offset; }
inline const void* OffsetPointer(const void* p, int32_t offset) {
  return static_cast<const uint8_t*>(p) + offset;
}

// A value of type T read from or written to any address (no alignment
// asked of it).
template <class T>
T LoadUnaligned(const void* p) {
  T v;
  std::memcpy(&v, p, sizeof v);
  return v;
}
template <class T>
void StoreUnaligned(void* p, T v) {
  std::memcpy(p, &v, sizeof v);
}

// A - B in bytes.
inline intptr_t PointerDiff(const void* a, const void* b) {
  return static_cast<intptr_t>(reinterpret_cast<uintptr_t>(a) - reinterpret_cast<uintptr_t>(b));
}

// 1 when A is above B, -1 when below, 0 when equal (unsigned addresses).
inline int ComparePointers(const void* a, const void* b) {
  const uintptr_t ua = reinterpret_cast<uintptr_t>(a);
  const uintptr_t ub = reinterpret_cast<uintptr_t>(b);
  return ua > ub ? 1 : (ua < ub ? -1 : 0);
}

// ComparePointers of A + OffsetA and B + OffsetB.
inline int ComparePointerOffsets(const void* a, int32_t offsetA, const void* b, int32_t offsetB) {
  const uintptr_t ua = reinterpret_cast<uintptr_t>(a) + static_cast<uintptr_t>(intptr_t{offsetA});
  const uintptr_t ub = reinterpret_cast<uintptr_t>(b) + static_cast<uintptr_t>(intptr_t{offsetB});
  return ua > ub ? 1 : (ua < ub ? -1 : 0);
}
inline int ComparePointerOffsets(const void* a, int64_t offsetA, const void* b, int64_t offsetB) {
  const uintptr_t ua = reinterpret_cast<uintptr_t>(a) + static_cast<uintptr_t>(offsetA);
  const uintptr_t ub = reinterpret_cast<uintptr_t>(b) + static_cast<uintptr_t>(offsetB);
  return ua > ub ? 1 : (ua < ub ? -1 : 0);
}

// A callback: code taking one pointer, and the pointer it is called with.
using TCallbackProc = void (*)(void* data);

// Both the code and the data pointers are equal.
inline bool SameMethod(TCallbackProc code1, const void* data1, TCallbackProc code2,
                       const void* data2) {
  return code1 == code2 && data1 == data2;
}

}  // namespace kw
