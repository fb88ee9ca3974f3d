// UTF-8 <-> UTF-16 conversion of whole strings and of caller buffers, UTF-8
// sequence boundaries, UTF-16 byte swaps, and text in the LANG code page.
//
// Decoding rules (ConvertAnsiToWide and the buffer decoder): every invalid,
// overlong or incomplete sequence becomes one '?'; a three-byte sequence for
// a surrogate or a value above U+FFFD, a four-byte sequence above U+10FFFF
// and the five- and six-byte forms become '?'. Encoding rules: a surrogate
// that is not part of a pair is left out; a pair becomes four bytes.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace kw {

std::string ConvertWideToAnsi(std::u16string_view w);
std::u16string ConvertAnsiToWide(std::string_view s);

// Text in the LANG code page <-> UTF-8 (through GetLangEncoding).
std::string LangAnsiToUtf8(std::string_view s);
std::string Utf8ToLangAnsi(std::string_view s);

// Encodes whole characters of Source into Dest (at most DestSize bytes),
// stopping before the first one that does not fit; returns the bytes
// written plus one. Nothing is zero-terminated.
int32_t WideToUtf8Raw(uint8_t* dest, int32_t destSize, const char16_t* source, int32_t count);

// UTF-16 -> UTF-8 into a buffer; a null Dest returns the bytes needed. The
// last character is encoded on its own and becomes '?' when it does not fit
// (the rest never takes the buffer's last byte). Returns the bytes written.
int32_t WideToUtf8Buffer(uint8_t* dest, int32_t destSize, const char16_t* source, int32_t count);

// UTF-8 -> UTF-16 into a buffer of DestSize units; a null Dest returns the
// units needed. The last (possibly incomplete) character is decoded on its
// own. Only whole characters are written. Returns the units written.
int32_t Utf8ToWideBuffer(char16_t* dest, int32_t destSize, const uint8_t* source, int32_t count);

// 0-based index of the start of the last character (looking at most at the
// last six bytes); -1 for Count 0; Count - 1 when all looked-at bytes are
// continuation bytes.
int32_t Utf8LastCharStart(const uint8_t* source, int32_t count);

// Length of an incomplete multi-byte sequence at the end of the buffer,
// 0 when it ends on a character boundary.
int32_t Utf8IncompleteTailLength(const uint8_t* p, int32_t len);

// Swap the two bytes of every 16-bit unit of the first ByteCount bytes; an
// odd last byte is left alone (and not copied by SwapUtf16Bytes).
void SwapUtf16BytesInPlace(void* p, int32_t byteCount);
void SwapUtf16Bytes(const void* source, void* dest, int32_t byteCount);
uint32_t SwapUInt32(uint32_t v);

}  // namespace kw
