// Big-endian fields of the Oracle Net packets and of the native-service
// negotiation, read from and written to byte buffers.
#pragma once

#include <cstddef>
#include <cstdint>

namespace kw {

inline uint16_t LoadBE16(const uint8_t* p) { return uint16_t(uint16_t(p[0]) << 8 | p[1]); }

inline uint32_t LoadBE32(const uint8_t* p) {
  return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

// The unsigned value of the first width (0 to 4) bytes.
inline uint32_t LoadBE(const uint8_t* p, size_t width) {
  uint32_t v = 0;
  for (size_t i = 0; i < width; ++i) v = v << 8 | p[i];
  return v;
}

inline void StoreBE16(uint8_t* p, uint32_t v) {
  p[0] = uint8_t(v >> 8);
  p[1] = uint8_t(v);
}

inline void StoreBE32(uint8_t* p, uint32_t v) {
  p[0] = uint8_t(v >> 24);
  p[1] = uint8_t(v >> 16);
  p[2] = uint8_t(v >> 8);
  p[3] = uint8_t(v);
}

}  // namespace kw
