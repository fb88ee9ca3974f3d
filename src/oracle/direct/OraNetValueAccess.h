// Where the values of a bind or define lie in the caller's buffers, and
// the external types that need the same handling, for writing binds and
// reading rows alike.
#pragma once

#include <cstdint>
#include <cstring>

#include "oracle/client/OraOCINames.h"

namespace kw::netparam {

inline bool IsText(uint16_t t) { return t == SQLT_CHR || t == SQLT_STR || t == SQLT_AFC || t == SQLT_AVC; }
inline bool IsLong(uint16_t t) { return t == SQLT_LNG || t == SQLT_LBI; }
inline bool IsTerminated(uint16_t t) { return t == SQLT_STR || t == SQLT_AVC; }

// Element index of a buffer of elements skip bytes apart (null: none).
inline uint8_t* At(void* base, uint32_t index, uint32_t skip) {
  return base == nullptr ? nullptr : static_cast<uint8_t*>(base) + size_t(index) * skip;
}

template <typename T>
inline void PutAt(void* base, uint32_t index, uint32_t skip, T value) {
  if (uint8_t* p = At(base, index, skip)) std::memcpy(p, &value, sizeof value);
}

}  // namespace kw::netparam
