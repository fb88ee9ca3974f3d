// Texts of Direct mode: client-interface text arguments, server bytes,
// character-set ids and names, BINARY_FLOAT/BINARY_DOUBLE wire forms.
#pragma once

#include <cstdint>
#include <string>

#include "base/KwBytes.h"

namespace kw {

// Character sets.
inline bool IsUnicodeCharsetId(int32_t id) { return id >= 870 && id <= 873; }
// 873 from version 10000, 870 below 8000, else 871.
int32_t DefaultUnicodeCharsetId(int32_t protocolVersion);
// Case-insensitive lookup in the name table ("DEFAULT" is -1).
bool FindCharsetByName(const std::string& name, int32_t& id);
size_t CharsetNameCount();
// The code page of an id; 0 (the process code page) when none is listed.
int32_t CharsetIdToCodePage(int32_t id);

// Text conversions.
std::string DecodeServerText(bool unicodeCharset, bool utf16Mode, const uint8_t* bytes, size_t count);
// The same into out (its capacity kept).
void DecodeServerTextTo(bool unicodeCharset, bool utf16Mode, const uint8_t* bytes, size_t count, std::string& out);
// The same for count bytes of an array from an offset; a range beyond the
// array raises EOutOfRange.
std::string DecodeServerTextAt(bool unicodeCharset, bool utf16Mode, const TBytes& bytes, size_t offset, size_t count);
std::string OCITextLenToString(bool utf16Mode, const void* text, uint32_t byteLength);
TBytes StringToServerBytes(bool utf16Mode, bool unicodeCharset, const std::string& s);
// Writes the text and its terminating zero(s), cut to the buffer; returns
// the text bytes copied.
uint32_t StringToOCIBuffer(const std::string& s, void* buffer, uint32_t bufferSize, bool utf16Mode);

// schema.name@link, with dots and at signs inside double quotes kept.
struct TObjectName {
  std::string Schema, Name, Link;
};
TObjectName SplitObjectName(const std::string& text);
std::string NormalizeIdentifier(const std::string& text);

// Order-preserving IEEE forms of BINARY_FLOAT and BINARY_DOUBLE.
struct TNetBinaryFloat {
  static float Decode(const uint8_t* wire);
  static void Encode(float value, uint8_t* wire);
};
struct TNetBinaryDouble {
  static double Decode(const uint8_t* wire);
  static void Encode(double value, uint8_t* wire);
};

}  // namespace kw
