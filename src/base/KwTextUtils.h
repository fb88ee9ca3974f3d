// Plain text operations: trimming control characters and blanks, ASCII
// case-insensitive comparison, hexadecimal numbers and replacing text.
// Integer text (IntToStr, StrToInt) is in KwNumber.h and formatting in
// KwFormat.h; both are included here for the callers of these helpers.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "base/KwFormat.h"
#include "base/KwNumber.h"

namespace kw {

// Removes characters with codes up to 32 at both ends / at the start / at
// the end.
std::string Trim(std::string_view s);
std::string TrimLeft(std::string_view s);
std::string TrimRight(std::string_view s);

// ASCII case-insensitive comparison: only 'a'..'z' fold; -1, 0 or 1.
int CompareText(std::string_view a, std::string_view b) noexcept;
inline bool SameText(std::string_view a, std::string_view b) noexcept { return CompareText(a, b) == 0; }
std::string UpperCase(std::string_view s);
std::string LowerCase(std::string_view s);

// Upper-case hexadecimal, padded with zeros to at least Digits digits.
std::string IntToHex(uint64_t value, int digits);

// Every occurrence of OldPattern replaced, left to right (an empty pattern
// replaces nothing).
std::string StringReplaceAll(std::string_view s, std::string_view oldPattern, std::string_view newPattern);

}  // namespace kw
