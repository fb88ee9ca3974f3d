// Small string functions of the lexers and parsers. Positions of PosFrom,
// GetCodePointAt and NextCharIndex are 1-based, as their callers count.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kw {

// The byte at the 1-based Index (CharLength = 1); an Index outside
// 1..Length(S) raises EArgumentOutOfRangeException.
uint32_t GetCodePointAt(std::string_view s, int32_t index, int32_t& charLength);
// 1-based index of the next character: Index + 1, or past a multi-byte
// character of a multi-byte locale. An Index outside the text asserts.
int32_t NextCharIndex(std::string_view s, int32_t index);

std::string LeftString(std::string_view s, int32_t n);
std::string RightString(std::string_view s, int32_t n);
// 1-based position of Sub in S at or after Offset (>= 1), or 0.
int32_t PosFrom(std::string_view sub, std::string_view s, int32_t offset);
// The part before the first Delimiter, or all of Text.
std::string TextBefore(std::string_view text, std::string_view delimiter);
// The text inside a pair of Quote characters ('a''b' -> a'b).
std::string DequoteString(std::string_view s, char quote);
int32_t IndexOfString(std::string_view s, const std::vector<std::string>& values);
void FillString(std::string& s, char c, int32_t count);
void FillWideString(std::u16string& w, char16_t c, int32_t count);
// Parts between delimiter characters; empty S gives no parts.
std::vector<std::string> SplitString(std::string_view s, std::string_view delimiters);
// Bit N of a 256-bit set (32 bytes).
bool IsByteInSet(uint8_t n, const uint8_t* set);
bool CharInString(char c, std::string_view s);
int32_t StringLength(const std::string& s);
void SetStringLength(std::string& s, int32_t n);

}  // namespace kw
