// The remaining primitives of the converter families: short forms of the
// byte copies, blob readers into byte destinations, number and date texts
// with length checks, text-to-integer readers, time-stamp record routines
// and the decimal-separator helpers.
#pragma once

#include <cstdint>
#include <string>

#include "conversion/KwDataTypeMap.Primitives.h"

namespace kw {

// ---- copies (offsets 0; lengths by value)
TConvertStatus CopyBytesNoOffsets(const void* source, int32_t sourceLen, void* dest, int32_t destLen,
                                  bool ignoreErrors);
TConvertStatus CopyBytesToVarBytesNoOffsets(const void* source, int32_t sourceLen, void* dest, int32_t destLen,
                                            bool ignoreErrors);
TConvertStatus CopyBytesToHeapNoOffsets(TStringHeap* heap, const void* source, int32_t sourceLen, void*& cell,
                                        int32_t& destLen, bool ignoreErrors);
TConvertStatus CopyBytesToHeapVarBytesNoOffsets(TStringHeap* heap, const void* source, int32_t sourceLen,
                                                void*& cell, int32_t destLen, bool ignoreErrors);
// The source length is its 16-bit prefix.
TConvertStatus CopyVarBytesToFixed(const void* source, void* dest, int32_t destLen, bool ignoreErrors);
TConvertStatus WriteBytesToBlobNoOffsets(const void* source, int32_t sourceLen, TBlob* blob, int32_t destLen,
                                         bool ignoreErrors);

// ---- byte values into strings
std::string VarBytesToAnsiString(const void* value, int32_t& len);
std::u16string VarBytesToWideString(const void* value, int32_t& len);
std::string BufferToAnsiString(const void* buffer, int32_t count);
std::string HeapBufferToAnsiString(const void* cell, int32_t count);
std::u16string BufferToWideString(const void* buffer, int32_t count);
std::u16string HeapBufferToWideString(const void* cell, int32_t count);

// ---- blob bytes into byte destinations (room: destLen - destOffset)
TConvertStatus ReadBlobBytes(TBlob* blob, int32_t sourceOffset, int32_t& sourceLen, void* dest, int32_t destOffset,
                             int32_t& destLen, bool ignoreErrors);
TConvertStatus ReadBlobToVarBytes(TBlob* blob, int32_t sourceOffset, int32_t& sourceLen, void* dest,
                                  int32_t destOffset, int32_t& destLen, bool ignoreErrors);
TConvertStatus ReadBlobToHeapBytes(TStringHeap* heap, TBlob* blob, int32_t sourceOffset, int32_t& sourceLen,
                                   void*& cell, int32_t destOffset, int32_t& destLen, bool ignoreErrors);
TConvertStatus ReadBlobToHeapVarBytes(TStringHeap* heap, TBlob* blob, int32_t sourceOffset, int32_t& sourceLen,
                                      void*& cell, int32_t destOffset, int32_t& destLen, bool ignoreErrors);

// ---- number texts
std::string IntegerToText(const void* value, TDataTypeCode kind);  // the eight integer kinds
std::string BooleanToText(const void* value);                        // "True" / "False"
TConvertStatus CheckNumberTextLength(const std::string& text, int32_t maxLen);
TConvertStatus CheckNumberTextPrecision(const std::string& text, int32_t precision, int32_t scale);
TConvertStatus PadNumberTextFraction(std::string& text, int32_t scale, int32_t maxLen);
// Float, scaled and decimal BCD text tested against a length or a
// precision and scale.
TConvertStatus NumberToText(long double value, int digits, std::string& text, int32_t maxLen);
TConvertStatus NumberToTextScaled(long double value, int digits, std::string& text, int32_t precision,
                                  int32_t scale);
TConvertStatus ScaledBCDToTextChecked(int64_t value, std::string& text, int32_t maxLen);
TConvertStatus DecimalBCDToText(const TBcd& value, std::string& text, int32_t maxLen);
TConvertStatus DateNumberToText(int32_t day, std::string& text, const std::string& format);
TConvertStatus TimeMSecsToText(int32_t msecs, std::string& text, const std::string& format);
TConvertStatus DateTimeMSecsToText(double msecs, std::string& text, const std::string& format);

// ---- text to integers: whole number first, then float with range and
// fraction checks; the narrowing forms give the larger status.
TConvertStatus TextToInt64(const std::string& text, int64_t& value);
TConvertStatus TextToUInt64(const std::string& text, uint64_t& value);
TConvertStatus TextToInt64Checked(const std::string& text, int64_t& dest, bool ignoreErrors);
TConvertStatus TextToUInt64Checked(const std::string& text, uint64_t& dest, bool ignoreErrors);
TConvertStatus TextToSingle(std::string_view text, float& dest, bool ignoreErrors);
TConvertStatus TextToDouble(std::string_view text, double& dest, bool ignoreErrors);
TConvertStatus TextToExtended(std::string_view text, long double& dest, bool ignoreErrors);

// ---- narrowing and scaled BCD
// Range-tested narrowing of a 64-bit value into an integer kind.
TConvertStatus ClampInteger(__int128 value, TDataTypeCode dest, void* destPtr, bool ignoreErrors);
TConvertStatus Int64FromScaledBCD(int64_t value, int64_t& dest);
TConvertStatus UInt64FromScaledBCD(uint64_t value, uint64_t& dest);
TConvertStatus CurrencyToScaledBCD(int64_t& dest, int32_t destLen, int32_t destScale, bool ignoreErrors,
                                   long double value);
TConvertStatus DecimalBCDToInt64(const TBcd& value, int64_t& dest);    // EConvertError beyond 64 bits
TConvertStatus DecimalBCDToUInt64(const TBcd& value, uint64_t& dest);  // also for negative values

// ---- time-stamp records
TConvertStatus CopyValidSQLTimeStamp(const TSQLTimeStamp& source, TSQLTimeStamp& dest);
TConvertStatus CopyValidSQLTimeStampOffset(const TSQLTimeStampOffset& source, TSQLTimeStampOffset& dest);
TConvertStatus SQLTimeStampOffsetToTimeStampRec(const TSQLTimeStampOffset& source, TTimeStamp& dest);
TConvertStatus SQLTimeStampToDateNumber(const TSQLTimeStamp& source, int32_t& dest);
TConvertStatus SQLTimeStampToTimeMSecs(const TSQLTimeStamp& source, int32_t& dest);
TSQLTimeStamp TimeStampRecToSQLTimeStamp(const TTimeStamp& value);
TSQLTimeStampOffset TimeStampRecToSQLTimeStampOffset(const TTimeStamp& value);
TSQLTimeStampOffset SQLTimeStampToLocalOffset(const TSQLTimeStamp& value);

// ---- decimal separator
void ReplaceFirstDecimalMark(std::string& s, char separator);
void NormalizeDecimalSeparator(std::string& s);

}  // namespace kw
