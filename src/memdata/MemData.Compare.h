// Comparison primitives of record values: texts, bytes and variants. Each
// answers -1, 0 or 1 for Key against Value under TCompareOptions.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "memdata/MemData.Types.h"

namespace kw {

class TVariantObject;
struct TBcd;

int CompareText8(const char* key, const char* value, TCompareOptions options);
int CompareAnsiText(std::string_view key, std::string_view value, TCompareOptions options);
int CompareTextWithOptions(std::string_view key, std::string_view value, TCompareOptions options);
int CompareWideText(std::u16string_view key, std::u16string_view value, TCompareOptions options);
int CompareWideOrdinal(std::u16string_view key, std::u16string_view value);
int CompareWideWithBuffer(std::u16string_view key, std::u16string_view buffer, TCompareOptions options);
int CompareWideWithOptions(std::u16string_view key, std::u16string_view value, TCompareOptions options);

int CompareBytes(const void* key, int32_t keyLength, const void* value, int32_t valueLength, TCompareOptions options);
int CompareByteRange(const void* value, const void* key, int32_t n);
// The longer of two fixed-length byte values loses its trailing zero
// bytes, never becoming shorter than the other.
void TrimTrailingZeroBytes(const void* key, int32_t& keyLength, const void* value, int32_t& valueLength);
int CompareVariantValues(const TVariantObject* key, const TVariantObject* value);
int CompareUnsigned(uint32_t a, uint32_t b);
void CopyBcd(TBcd& dest, const TBcd& source);

}  // namespace kw
