// Value slots of object instances that hold a handle: the handle's
// pointer in the slot's first bytes (slots need not be aligned).
#pragma once

#include <cstdint>
#include <cstring>

namespace kw {

template <class T>
T* SlotHandle(const uint8_t* slot) {
  T* h = nullptr;
  std::memcpy(&h, slot, sizeof h);
  return h;
}

inline void SetSlotHandle(uint8_t* slot, const void* handle) { std::memcpy(slot, &handle, sizeof handle); }

}  // namespace kw
