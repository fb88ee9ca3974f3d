// Private text helpers of the record store (UTF-8 <-> UTF-16, cutting at
// character boundaries, trimming). To be unified with the base library's
// encodings once they are in place.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace kw::memdata_detail {

// Invalid sequences become "?" (one per invalid sequence).
std::u16string Utf8ToUtf16(std::string_view s);
std::string Utf16ToUtf8(std::u16string_view s);

// The largest length <= maxBytes that does not split a UTF-8 character of s.
size_t Utf8CutLength(const char* s, size_t len, size_t maxBytes);
// n without an incomplete UTF-8 character at its end.
size_t Utf8CompleteLength(const char* s, size_t n);
// The largest length <= maxUnits that does not split a surrogate pair.
size_t Utf16CutLength(const char16_t* s, size_t len, size_t maxUnits);

// Length without trailing blanks and NULs.
size_t TrimmedLength(const char* s, size_t len);
size_t TrimmedLengthW(const char16_t* s, size_t len);

std::string UpperCase8(std::string_view s);
std::string LowerCase8(std::string_view s);

}  // namespace kw::memdata_detail
