// How an attribute read hands out its result: a value copied into the
// caller's buffer, or text held by the handle and handed out by pointer,
// each with its size when the caller asks for it.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>

#include "oracle/direct/OraNetEntryChecks.h"
#include "oracle/direct/OraNetHandles.h"

namespace kw {

template <class T>
int32_t PutAttrValue(void* value, uint32_t* size, T v) {
  if (value) std::memcpy(value, &v, sizeof v);
  if (size) *size = sizeof v;
  return 0;
}

// The text in the environment's encoding, kept by the handle until its
// next text result.
inline int32_t PutAttrText(TNetHandle& h, void* value, uint32_t* size, const std::string& text) {
  uint32_t length = 0;
  const uint8_t* p = h.SetTextResult(Utf16Of(&h), text, length);
  if (value) std::memcpy(value, &p, sizeof p);
  if (size) *size = length;
  return 0;
}

}  // namespace kw
