// Small byte and bit helpers shared by the ciphers, the digests and the
// random generator.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace kw {

inline uint32_t RotateLeft32(uint32_t x, uint32_t n) {
  n &= 31;
  return n == 0 ? x : (x << n) | (x >> (32 - n));
}
inline uint32_t RotateRight32(uint32_t x, uint32_t n) {
  n &= 31;
  return n == 0 ? x : (x >> n) | (x << (32 - n));
}
inline uint64_t RotateRight64(uint64_t x, uint32_t n) {
  n &= 63;
  return n == 0 ? x : (x >> n) | (x << (64 - n));
}

// The low 4 bits of x in reverse order.
uint32_t ReverseNibble(uint32_t x);

inline uint32_t SwapBytes32(uint32_t x) { return __builtin_bswap32(x); }
inline uint64_t SwapBytes64(uint64_t x) { return __builtin_bswap64(x); }

// count words byte-swapped; source and destination may be the same.
void SwapBytesArray32(const void* source, void* destination, uint32_t count);
void SwapBytesArray64(const void* source, void* destination, uint32_t count);

// destination bytes from 4 * wordOffset on are xored with count source bytes.
void XorBuffer(void* destination, uint32_t wordOffset, const void* source, uint32_t count);

// Linear congruential scrambler: for each byte b, x := (x xor b) * 134775813 + 1
// and the byte := the top 8 bits of x. Returns the final x.
uint32_t MixWithLcg(uint32_t x, void* buffer, uint32_t count);

// 0 when equal, else b[i] - a[i] at the first difference (unsigned bytes).
int CompareBuffers(const void* a, const void* b, uint32_t count);

// Reverses count bytes from start in place.
void ReverseBytes(void* buffer, uint32_t start, uint32_t count);

inline uint32_t ReadUInt32BE(const void* buffer, uint32_t offset) {
  uint32_t v;
  std::memcpy(&v, static_cast<const uint8_t*>(buffer) + offset, 4);
  return __builtin_bswap32(v);
}
inline void WriteUInt32BE(uint32_t value, void* buffer, uint32_t offset) {
  value = __builtin_bswap32(value);
  std::memcpy(static_cast<uint8_t*>(buffer) + offset, &value, 4);
}
inline uint64_t ReadUInt64BE(const void* buffer, uint32_t offset) {
  uint64_t v;
  std::memcpy(&v, static_cast<const uint8_t*>(buffer) + offset, 8);
  return __builtin_bswap64(v);
}
inline void WriteUInt64BE(uint64_t value, void* buffer, uint32_t offset) {
  value = __builtin_bswap64(value);
  std::memcpy(static_cast<uint8_t*>(buffer) + offset, &value, 8);
}
inline uint32_t ReadUInt32(const void* buffer, uint32_t offset) {
  uint32_t v;
  std::memcpy(&v, static_cast<const uint8_t*>(buffer) + offset, 4);
  return v;
}
inline void WriteUInt32(uint32_t value, void* buffer, uint32_t offset) {
  std::memcpy(static_cast<uint8_t*>(buffer) + offset, &value, 4);
}
inline uint64_t ReadUInt64(const void* buffer, uint32_t offset) {
  uint64_t v;
  std::memcpy(&v, static_cast<const uint8_t*>(buffer) + offset, 8);
  return v;
}
inline void WriteUInt64(uint64_t value, void* buffer, uint32_t offset) {
  std::memcpy(static_cast<uint8_t*>(buffer) + offset, &value, 8);
}

// Overwrites count bytes with zeros in a way the compiler cannot drop.
void SecureWipe(void* buffer, size_t count);

// An allocator that wipes memory before giving it back, for containers of
// secret values (big-integer words and their temporaries).
template <class T>
struct SecureAllocator {
  using value_type = T;
  SecureAllocator() = default;
  template <class U>
  SecureAllocator(const SecureAllocator<U>&) noexcept {}
  T* allocate(size_t n) { return static_cast<T*>(::operator new(n * sizeof(T))); }
  void deallocate(T* p, size_t n) noexcept {
    SecureWipe(p, n * sizeof(T));
    ::operator delete(p);
  }
  template <class U>
  bool operator==(const SecureAllocator<U>&) const noexcept {
    return true;
  }
};

// Fills count bytes from the operating system's CSPRNG (getrandom); raises
// kw::Exception when the kernel cannot deliver.
void OsRandomBytes(void* buffer, size_t count);

// Constant-time equality of two byte ranges.
bool ConstantTimeEquals(const void* a, const void* b, size_t count);

}  // namespace kw
