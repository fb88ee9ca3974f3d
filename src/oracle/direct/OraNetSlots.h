// Value slots of object instances that hold a handle: the handle's
// pointer in the slot's first bytes (slots need not be aligned).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "oracle/direct/OraNetHandles.h"

namespace kw {

template <class T>
T* SlotHandle(const uint8_t* slot) {
  T* h = nullptr;
  std::memcpy(&h, slot, sizeof h);
  return h;
}

// Any pointer, as a scratch slot holds a caller's value.
inline void SetSlotHandle(uint8_t* slot, const void* handle) { std::memcpy(slot, &handle, sizeof handle); }
inline void SetSlotHandle(uint8_t* slot, std::nullptr_t) { SetSlotHandle(slot, static_cast<const void*>(nullptr)); }
// A value the instance holds from now on.
inline void SetSlotHandle(uint8_t* slot, TNetDescriptor* value) {
  if (value != nullptr) value->HeldInSlot = true;
  SetSlotHandle(slot, static_cast<const void*>(value));
}

}  // namespace kw
