/*
 * Stateless helpers over untyped buffers: swapping, xoring, comparing, scrambling, wiping and
 * drawing random bytes. Word access goes through the memcpy-based readers and writers, so buffers
 * need no alignment. Of these helpers only OsRandomBytes reports failure, by an exception.
 */
#include "crypto/KwRNG.Utils.h"

#include <sys/random.h>

#include <cerrno>
#include <cstring>

#include "base/KwErrors.h"
#include "crypto/KwCryptoConsts.h"

namespace kw {

uint32_t ReverseNibble(uint32_t x) {
  // Bits above the low four are dropped: 0x13 gives 0xC.
  return ((x & 1) << 3) | ((x & 2) << 1) | ((x & 4) >> 1) | ((x & 8) >> 3);
}

void SwapBytesArray32(const void* source, void* destination, uint32_t count) {
  auto* s = static_cast<const uint8_t*>(source);
  auto* d = static_cast<uint8_t*>(destination);
  for (uint32_t i = 0; i < count; ++i) WriteUInt32(SwapBytes32(ReadUInt32(s, 4 * i)), d, 4 * i);
}

void SwapBytesArray64(const void* source, void* destination, uint32_t count) {
  auto* s = static_cast<const uint8_t*>(source);
  auto* d = static_cast<uint8_t*>(destination);
  for (uint32_t i = 0; i < count; ++i) WriteUInt64(SwapBytes64(ReadUInt64(s, 8 * i)), d, 8 * i);
}

void XorBuffer(void* destination, uint32_t wordOffset, const void* source, uint32_t count) {
  if (destination == nullptr || source == nullptr) return;
  // The offset counts 32-bit words and is widened first, so the product cannot wrap.
  auto* d = static_cast<uint8_t*>(destination) + 4 * size_t(wordOffset);
  auto* s = static_cast<const uint8_t*>(source);
  uint32_t i = 0;
  // Widest steps first: a count of 15 takes one 8-byte step, one 4-byte step and three single
  // bytes.
  for (; i + 8 <= count; i += 8) WriteUInt64(ReadUInt64(d, i) ^ ReadUInt64(s, i), d, i);
  for (; i + 4 <= count; i += 4) WriteUInt32(ReadUInt32(d, i) ^ ReadUInt32(s, i), d, i);
  for (; i < count; ++i) d[i] ^= s[i];
}

uint32_t MixWithLcg(uint32_t x, void* buffer, uint32_t count) {
  if (buffer == nullptr) return x;
  auto* p = static_cast<uint8_t*>(buffer);
  for (uint32_t i = 0; i < count; ++i) {
    // x carries over, so a byte's result depends on the bytes before it as well.
    x = (x ^ p[i]) * 134775813u + 1u;
    p[i] = uint8_t(x >> 24);
  }
  return x;
}

// The sign is the opposite of memcmp's: 1 against 3 gives 2.
int CompareBuffers(const void* a, const void* b, uint32_t count) {
  auto* pa = static_cast<const uint8_t*>(a);
  auto* pb = static_cast<const uint8_t*>(b);
  for (uint32_t i = 0; i < count; ++i)
    if (pa[i] != pb[i]) return int(pb[i]) - int(pa[i]);
  return 0;
}

void ReverseBytes(void* buffer, uint32_t start, uint32_t count) {
  // Returning here also keeps count - 1 from wrapping at 0.
  if (count < 2) return;
  auto* p = static_cast<uint8_t*>(buffer) + start;
  for (uint32_t i = 0, j = count - 1; i < j; ++i, --j) {
    uint8_t t = p[i];
    p[i] = p[j];
    p[j] = t;
  }
}

void SecureWipe(void* buffer, size_t count) {
  if (buffer == nullptr || count == 0) return;
  std::memset(buffer, 0, count);
  // The compiler must assume the zeroed memory is read, so it keeps the stores.
  __asm__ __volatile__("" : : "r"(buffer) : "memory");
}

void OsRandomBytes(void* buffer, size_t count) {
  auto* p = static_cast<uint8_t*>(buffer);
  while (count > 0) {
    ssize_t n = getrandom(p, count, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      throw Exception(std::string(crypto_msg::sRandomSourceFailed));
    }
    // getrandom may deliver fewer bytes than asked, so the loop goes on with the remainder.
    p += n;
    count -= size_t(n);
  }
}

bool ConstantTimeEquals(const void* a, const void* b, size_t count) {
  auto* pa = static_cast<const volatile uint8_t*>(a);
  auto* pb = static_cast<const volatile uint8_t*>(b);
  uint8_t diff = 0;
  // Differences are gathered without an early exit, so the time does not show where the ranges
  // differ.
  for (size_t i = 0; i < count; ++i) diff |= uint8_t(pa[i] ^ pb[i]);
  return diff == 0;
}

}  // namespace kw
