// Text measures of the record store that the base library has no twin for:
// cut lengths of a field (never splitting a character) and trailing-blank
// lengths of a record buffer that may be unaligned and must not be written.
// Conversions and case folding use the base library (base/KwUtf.h,
// base/KwTextUtils.h).
#pragma once

#include <cstddef>
#include <cstdint>

namespace kw::memdata_detail {

// The largest length <= maxBytes that does not split a UTF-8 character of s.
size_t Utf8CutLength(const char* s, size_t len, size_t maxBytes);
// n without an incomplete UTF-8 character at its end.
size_t Utf8CompleteLength(const char* s, size_t n);
// The largest length <= maxUnits that does not split a surrogate pair.
size_t Utf16CutLength(const char16_t* s, size_t len, size_t maxUnits);

// Length without trailing blanks and NULs.
size_t TrimmedLength(const char* s, size_t len);
size_t TrimmedLengthW(const char16_t* s, size_t len);

}  // namespace kw::memdata_detail
