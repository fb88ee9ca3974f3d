// 32-bit hash of byte ranges and strings for hashed look-ups: Bob
// Jenkins' lookup3 (hashlittle) with the state starting at
// 0xDEADBEEF + 4 * length + seed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace kw {

constexpr uint32_t RotateLeft32(uint32_t x, int k) {
  return (x << (k & 31)) | (x >> ((32 - k) & 31));
}

// The mixing step over twelve bytes and the final step of the state.
void HashMix(uint32_t& a, uint32_t& b, uint32_t& c);
void HashFinal(uint32_t& a, uint32_t& b, uint32_t& c);

uint32_t HashBytes(const void* data, size_t length, uint32_t seed);
// The bytes of 8-bit text.
uint32_t HashString(std::string_view s, uint32_t seed);
// The 2 x length bytes of UTF-16 text (host order).
uint32_t HashWideString(std::u16string_view w, uint32_t seed);

}  // namespace kw
