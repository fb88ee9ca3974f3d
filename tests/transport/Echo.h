// Echo round trips over any byte stream.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "base/KwVio.h"

namespace kw::test {

inline std::vector<uint8_t> Pattern(size_t n, uint32_t seed = 7) {
  std::vector<uint8_t> v(n);
  uint32_t x = seed;
  for (size_t i = 0; i < n; ++i) {
    x = x * 1103515245u + 12345u;
    v[i] = static_cast<uint8_t>(x >> 16);
  }
  return v;
}

// Writes n bytes in chunks and reads each chunk back before the next.
inline ::testing::AssertionResult EchoRoundTrip(TKwVio& vio, size_t n, size_t chunk = 256 * 1024) {
  std::vector<uint8_t> out = Pattern(n), in(n);
  size_t off = 0;
  while (off < n) {
    size_t c = std::min(chunk, n - off);
    int32_t w = vio.Write(out.data(), static_cast<int32_t>(off), static_cast<int32_t>(c));
    if (w != static_cast<int32_t>(c))
      return ::testing::AssertionFailure() << "write of " << c << " at " << off << " gave " << w << ": " << vio.LastError();
    size_t got = 0;
    while (got < c) {
      int32_t r = vio.Read(in.data(), static_cast<int32_t>(off + got), static_cast<int32_t>(c - got));
      if (r <= 0)
        return ::testing::AssertionFailure() << "read at " << off + got << " gave " << r << ": " << vio.LastError();
      got += static_cast<size_t>(r);
    }
    off += c;
  }
  if (in != out) return ::testing::AssertionFailure() << "echoed bytes differ";
  return ::testing::AssertionSuccess();
}

inline const std::vector<size_t>& EchoSizes() {
  static const std::vector<size_t> sizes = {1, 100, 2047, 2048, 70000, 16u << 20};
  return sizes;
}

}  // namespace kw::test
