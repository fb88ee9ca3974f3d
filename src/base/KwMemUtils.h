// Small stateless helpers of the inner loops: time stamps to date-times,
// range-checked date and time encoding, byte copies, trailing-blank trims
// of fixed-width texts, UTF-16 comparisons, hexadecimal text and byte swaps.
// The copy, trim, hex and swap functions check nothing: the caller keeps
// the counts inside its buffers.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "base/KwBytes.h"
#include "base/KwDateUtils.h"

namespace kw {

class Variant;
struct TGUID;

// ---- time and date ----

// Raises EConvertError "'Date.Time' is not a valid timestamp" for a
// negative Time or a Date of 0 or less.
double ConvertTimeStampToDateTime(const TTimeStamp& timeStamp);
double ConvertTimeStampToDateTime(int32_t date, int32_t time);
bool TryEncodeDateValue(uint16_t year, uint16_t month, uint16_t day, double& date);
bool TryEncodeTimeValue(uint16_t hour, uint16_t minute, uint16_t second, uint16_t millisecond, double& time);
bool TryEncodeDateTimeValue(uint16_t year, uint16_t month, uint16_t day, uint16_t hour, uint16_t minute,
                            uint16_t second, uint16_t millisecond, double& dateTime);
// Raises EConvertError "Invalid argument to date encode".
double EncodeDateTimeValue(uint16_t year, uint16_t month, uint16_t day, uint16_t hour, uint16_t minute,
                           uint16_t second, uint16_t millisecond);

// ---- bytes, strings and arrays ----

void MoveBytes(const void* source, void* dest, int32_t count);
// Count bytes of the string's characters (an empty string reads as one NUL).
void CopyStringBytes(const std::string& text, void* dest, int32_t count);
// Count bytes of a buffer (a null buffer reads as an empty text).
void CopyBufferBytes(const char* source, void* dest, int32_t count);
void BytesFromBuffer(TBytes& bytes, const void* source, int32_t count);
// Length + 1 bytes, the terminating NUL included.
void BytesFromZString(TBytes& bytes, const char* source, int32_t length);
void FillBytes(void* dest, int32_t count, uint8_t value);
void CopyByteArray(const TBytes& source, int32_t sourceIndex, TBytes& dest, int32_t destIndex, int32_t count);
inline uint8_t* GetBytesPointer(TBytes& bytes) { return bytes.data(); }
// Units before the first 0 unit; 0 for null.
int32_t WideStrLength(const char16_t* p);

// ---- trimming (a blank is the space or NUL) ----

// Cuts trailing blanks in place, writes a NUL after the text (the buffer
// holds Length + 1 characters) and returns the new length.
int32_t TrimTrailingBlanks(char* buffer, int32_t length);
// Text := the characters up to the last non-blank one; Length -1 measures
// a NUL-terminated buffer. An all-blank or empty buffer leaves Text alone.
void TrimTrailingBlanksToString(std::string& text, const char* buffer, int32_t length);
int32_t TrimTrailingBlanksWide(char16_t* buffer, int32_t length);
void TrimTrailingBlanksToWideString(std::u16string& text, const char16_t* buffer, int32_t length);

// ---- comparisons (below 0, 0, above 0; locale-aware collation) ----

// Compares Count UTF-16 units at each address as text, zero units included.
int CompareWideBytes(const void* p1, const void* p2, int32_t count);
int CompareWideBytesNoCase(const void* p1, const void* p2, int32_t count);
int WideCompareCase(std::u16string_view s1, std::u16string_view s2);
int WideCompareNoCase(std::u16string_view s1, std::u16string_view s2);
int StrCompLocale(const char* s1, const char* s2);
int StrICompLocale(const char* s1, const char* s2);
int CompareStrLocale(std::string_view s1, std::string_view s2);
int CompareTextLocale(std::string_view s1, std::string_view s2);

// ---- hexadecimal text (upper-case digits) ----

void BytesToHexAnsi(const void* source, char* dest, int32_t count);
void BytesToHexWide(const void* source, char16_t* dest, int32_t count);
// Pairs of characters into at most Count bytes; stops at the first pair
// with a character outside '0'..'f' (a NUL stops it too); inside that range
// characters that are no hexadecimal digit count as 0. Source and Dest may
// be the same buffer. Returns the bytes written.
int32_t HexToBytesAnsi(const char* source, void* dest, int32_t count);
int32_t HexToBytesWide(const char16_t* source, void* dest, int32_t count);

// ---- byte order ----

inline uint16_t ByteSwap16(uint16_t v) { return __builtin_bswap16(v); }
inline uint32_t ByteSwap32(uint32_t v) { return __builtin_bswap32(v); }
inline uint64_t ByteSwap64(uint64_t v) { return __builtin_bswap64(v); }

// ---- further helpers ----

bool GuidsEqual(const TGUID& g1, const TGUID& g2);
// Wide strings against strings compare as wide text, exactly; Null equals
// only Null; an empty string only an empty string; a one-dimensional byte
// array only a byte array with the same bytes; else the variant comparison.
bool VariantsEqual(const Variant& v1, const Variant& v2);
void SetVariantEmpty(Variant& v);
void CopyVariant(Variant& dest, const Variant& source);
// The bytes Encoding::Default gives for Count UTF-16 units at P.
void BytesFromChars(TBytes& bytes, const char16_t* p, int32_t count);
void* AllocPointerBlock();
void FreePointerBlock(void* p);
// Copies the units before Source's 0 unit (no terminator); returns Dest.
char16_t* WideStrCopyChars(char16_t* dest, const char16_t* source);
// Copies at most Count units, stopping at a 0 unit, then writes a 0 unit.
char16_t* WideStrLCopy(char16_t* dest, const char16_t* source, int32_t count);

}  // namespace kw
