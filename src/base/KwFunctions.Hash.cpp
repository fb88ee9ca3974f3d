/*
 * Hashes a byte range into 32 bits by running three state words over blocks of twelve bytes.
 * HashMix follows each block except the last, which goes through HashFinal instead. The string
 * versions only pass their bytes on to HashBytes.
 */
#include "base/KwFunctions.Hash.h"

namespace kw {

// Each step uses words changed by the steps before it, so reordering them changes the hashes.
void HashMix(uint32_t& a, uint32_t& b, uint32_t& c) {
  a -= c;  a ^= RotateLeft32(c, 4);   c += b;
  b -= a;  b ^= RotateLeft32(a, 6);   a += c;
  c -= b;  c ^= RotateLeft32(b, 8);   b += a;
  a -= c;  a ^= RotateLeft32(c, 16);  c += b;
  b -= a;  b ^= RotateLeft32(a, 19);  a += c;
  c -= b;  c ^= RotateLeft32(b, 4);   b += a;
}

void HashFinal(uint32_t& a, uint32_t& b, uint32_t& c) {
  c ^= b;  c -= RotateLeft32(b, 14);
  a ^= c;  a -= RotateLeft32(c, 11);
  b ^= a;  b -= RotateLeft32(a, 25);
  c ^= b;  c -= RotateLeft32(b, 16);
  a ^= c;  a -= RotateLeft32(c, 4);
  b ^= a;  b -= RotateLeft32(a, 14);
  c ^= b;  c -= RotateLeft32(b, 24);
}

namespace {
// Up to four bytes as a little-endian word (reads only what is there).
uint32_t Word(const uint8_t* p, size_t n) {
  uint32_t w = 0;
  // Assembling by shifts gives the same word on hosts of either byte order: bytes 01 02 give
  // 0x0201.
  for (size_t i = 0; i < n && i < 4; ++i) w |= static_cast<uint32_t>(p[i]) << (8 * i);
  return w;
}
}  // namespace

uint32_t HashBytes(const void* data, size_t length, uint32_t seed) {
  const auto* k = static_cast<const uint8_t*>(data);
  uint32_t a = 0xDEADBEEFu + static_cast<uint32_t>(length) * 4u + seed;
  uint32_t b = a;
  uint32_t c = a;
  // Empty input returns the starting state unmixed and never touches data.
  if (length == 0) return c;
  // Strictly greater, so 1 to 12 bytes are left for the final step: 24 bytes make one pass and
  // leave 12.
  while (length > 12) {
    a += Word(k, 4);
    b += Word(k + 4, 4);
    c += Word(k + 8, 4);
    HashMix(a, b, c);
    length -= 12;
    k += 12;
  }
  // The last 1..12 bytes.
  a += Word(k, length);
  if (length > 4) b += Word(k + 4, length - 4);
  if (length > 8) c += Word(k + 8, length - 8);
  HashFinal(a, b, c);
  return c;
}

uint32_t HashString(std::string_view s, uint32_t seed) { return HashBytes(s.data(), s.size(), seed); }

uint32_t HashWideString(std::u16string_view w, uint32_t seed) {
  return HashBytes(w.data(), w.size() * 2, seed);
}

}  // namespace kw
