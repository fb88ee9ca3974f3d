// Shared primitives of the converters: text, byte and blob copies with the
// length protocol, number narrowing and BCD fitting, the text grammars of
// numbers and Booleans, GUID text and the time-stamp routines.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "base/KwBcd.h"
#include "base/KwDateUtils.h"
#include "base/KwVariant.h"
#include "conversion/KwDataTypeMap.Types.h"
#include "conversion/KwTimeStamp.h"

namespace kw {

class TBlob;

// ---------------------------------------------------------------- copies
// Lengths and offsets in units (bytes; UTF-16 units for the wide forms).
// A negative SourceLen of a text copy means "up to the NUL". Heap forms
// replace the buffer held in `cell` by a new one of the string heap.

TConvertStatus CopyAnsiChars(const char* source, int32_t sourceOffset, int32_t& sourceLen, void* dest,
                             int32_t destOffset, int32_t& destLen, bool ignoreErrors);
TConvertStatus CopyAnsiCharsToHeap(TStringHeap* heap, const char* source, int32_t sourceOffset,
                                   int32_t& sourceLen, void*& cell, int32_t destOffset, int32_t& destLen,
                                   bool ignoreErrors);
TConvertStatus CopyWideChars(const char16_t* source, int32_t sourceOffset, int32_t& sourceLen, void* dest,
                             int32_t destOffset, int32_t& destLen, bool ignoreErrors);
TConvertStatus CopyWideCharsToHeap(TStringHeap* heap, const char16_t* source, int32_t sourceOffset,
                                   int32_t& sourceLen, void*& cell, int32_t destOffset, int32_t& destLen,
                                   bool ignoreErrors);
TConvertStatus CopyBytes(const void* source, int32_t sourceOffset, int32_t& sourceLen, void* dest,
                         int32_t destOffset, int32_t& destLen, bool ignoreErrors);
// dest starts with a 16-bit length that receives destOffset + count.
TConvertStatus CopyBytesToVarBytes(const void* source, int32_t sourceOffset, int32_t& sourceLen, void* dest,
                                   int32_t destOffset, int32_t& destLen, bool ignoreErrors);
TConvertStatus CopyBytesToHeap(TStringHeap* heap, const void* source, int32_t sourceOffset, int32_t& sourceLen,
                               void*& cell, int32_t destOffset, int32_t& destLen, bool ignoreErrors);
TConvertStatus CopyBytesToHeapVarBytes(TStringHeap* heap, const void* source, int32_t sourceOffset,
                                       int32_t& sourceLen, void*& cell, int32_t destOffset, int32_t& destLen,
                                       bool ignoreErrors);
// Fixed-length values: unequal lengths give csInvalidBinaryValue.
TConvertStatus CopyFixedBytes(const void* source, int32_t sourceLen, void* dest, int32_t destLen,
                              bool ignoreErrors);

// Trailing zero bytes dropped; len becomes the kept count.
std::string BytesToAnsiStringTrimmed(const void* buffer, int32_t& len);
// len counts bytes on entry and characters on exit.
std::u16string BytesToWideStringTrimmed(const void* buffer, int32_t& len);
std::u16string BytesToWideString(const void* buffer, int32_t byteCount);  // odd count: zero high byte

// Blob writers: a positive destLen (less destOffset) limits the write; 0
// or less means no limit. Offsets 0 empty the blob first.
TConvertStatus WriteBytesToBlob(const void* source, int32_t sourceOffset, int32_t& sourceLen, TBlob* blob,
                                int32_t destOffset, int32_t& destLen, bool ignoreErrors);
TConvertStatus WriteAnsiStringToBlob(const std::string& s, int32_t sourceOffset, int32_t& sourceLen,
                                     TBlob* blob, int32_t destOffset, int32_t& destLen, bool ignoreErrors);
TConvertStatus WriteWideStringToBlob(const std::u16string& w, int32_t sourceOffset, int32_t& sourceLen,
                                     TBlob* blob, int32_t destOffset, int32_t& destLen, bool ignoreErrors,
                                     bool makeUnicode);
// Blob readers. The text readers take at most destLen - destOffset units
// (-1: all) with csStringTruncated, and reset sourceOffset to 0.
TConvertStatus ReadBlobToFixedBuffer(TBlob* blob, void* dest, int32_t destLen, bool ignoreErrors);
TConvertStatus ReadBlobAsAnsiString(TBlob* blob, int32_t& sourceOffset, int32_t& sourceLen, int32_t destOffset,
                                    int32_t destLen, std::string& s);
TConvertStatus ReadBlobAsWideString(TBlob* blob, int32_t& sourceOffset, int32_t& sourceLen, int32_t destOffset,
                                    int32_t destLen, std::u16string& w, bool requireUnicode);
TConvertStatus ReadAnsiBlobAsWideString(TBlob* blob, int32_t& sourceOffset, int32_t& sourceLen,
                                        int32_t destOffset, int32_t destLen, std::u16string& w);
TConvertStatus ReadWideBlobAsAnsiString(TBlob* blob, int32_t& sourceOffset, int32_t& sourceLen,
                                        int32_t destOffset, int32_t destLen, std::string& s, bool requireUnicode);

// ---------------------------------------------------------------- numbers

// The decimal zero: precision 8, 2 places, all digits 0.
TBcd DecimalZero();
// Clamp-narrowing of any integer into one of the eight integer kinds.
bool IntegerFits(TDataTypeCode dest, __int128 value);
__int128 IntegerClamp(TDataTypeCode dest, __int128 value);
void WriteInteger(void* dest, TDataTypeCode kind, __int128 value);
int IntegerWidth(TDataTypeCode kind);
// Float to 64-bit integer: csValueOutOfRange (value 0), csFractionTruncated
// or csSuccess. toUnsigned selects 0 <= x <= 2^64-1.
TConvertStatus TruncFloatToInt(long double x, bool toUnsigned, __int128& value);
// The scaled-BCD scale check and store.
TConvertStatus CheckScaledBCDScale(int64_t value, int64_t& dest, int32_t destLen, int32_t destScale,
                                   bool ignoreErrors);
// Float to scaled BCD; currency tolerates noise up to 0.09 ten-thousandths.
TConvertStatus FloatToScaledBCD(int64_t& dest, int32_t destLen, int32_t destScale, bool ignoreErrors,
                                long double x, bool currency);
TConvertStatus DecimalBCDToScaledBCD(const TBcd& value, int64_t& dest, int32_t destLen, int32_t destScale,
                                     bool ignoreErrors);
// Fits a decimal to precision destLen and scale destScale.
TConvertStatus FitDecimalBCD(TBcd& dest, int32_t destLen, int32_t destScale, bool ignoreErrors, TBcd value);
// Digits before the point without leading zeros.
int BcdIntegerDigits(const TBcd& b);
// The integer part (fraction dropped); EConvertError beyond 64 bits or,
// unsigned, for a negative value.
__int128 DecimalBCDIntegerPart(const TBcd& b, bool isUnsigned);
// "1.2345" from 12345; the default decimal separator.
std::string TextFromScaledBCD(int64_t value);
// General float text: 15 significant digits (7 for a Single).
std::string GeneralFloatText(long double value, int digits = 15);
// The number-text test of a text that must fit destLen characters.
TConvertStatus NumberTextStatus(const std::string& text, int32_t destLen);

// ---------------------------------------------------------------- grammars

std::string TrimBlanks(std::string_view s);  // codes 32 and below at both ends
bool ParseIntegerText(std::string_view text, int64_t& value);
bool ParseUIntegerText(std::string_view text, uint64_t& value);
bool ParseFloatText(std::string_view text, long double& value);
bool ParseBooleanText(std::string_view text, bool& value);
// BCD grammar; an empty (or blank) text reads as zero of precision 0.
bool ParseBcdText(std::string_view text, TBcd& value);

// Text to integer kind: whole number first, then float with range and
// fraction checks; the larger of the parse and range statuses.
TConvertStatus TextToIntegerKind(std::string_view text, TDataTypeCode dest, void* destPtr, bool ignoreErrors);
TConvertStatus TextToFloatKind(std::string_view text, TDataTypeCode dest, void* destPtr, bool ignoreErrors);
TConvertStatus TextToScaledBCD(std::string_view text, int64_t& dest, int32_t destLen, int32_t destScale,
                               bool ignoreErrors);
TConvertStatus TextToDecimalBCD(std::string_view text, TBcd& dest, int32_t destLen, int32_t destScale,
                                bool ignoreErrors);
TConvertStatus TextToBoolean(std::string_view text, int16_t& dest, bool ignoreErrors);

// ---------------------------------------------------------------- dates

// Parses with a format in the unit's settings record, else with defaults.
bool TryTextToDate(std::string_view text, const std::string& format, TDateTime& value);
bool TryTextToTime(std::string_view text, const std::string& format, TDateTime& value);
bool TryTextToDateTime(std::string_view text, const std::string& format, TDateTime& value);
TConvertStatus TextToDate(std::string_view text, const std::string& format, int32_t& dest, bool ignoreErrors);
TConvertStatus TextToTime(std::string_view text, const std::string& format, int32_t& dest, bool ignoreErrors);
TConvertStatus TextToDateTime(std::string_view text, const std::string& format, double& dest,
                              bool ignoreErrors);
// The fraction after the seconds of a "date time.fraction" text, as
// milliseconds; the text before it. EConvertError for a non-integer tail.
void SplitTimeStampFraction(std::string_view text, const TFormatSettings& fs, std::string& dateTimeText,
                            int32_t& fraction);
bool StrToSQLTimeStampWithFormat(std::string_view text, const std::string& format, TSQLTimeStamp& dest);
TConvertStatus TextToSQLTimeStamp(std::string_view text, const std::string& format, TSQLTimeStamp& dest,
                                  bool ignoreErrors);
TConvertStatus TextToSQLTimeStampOffset(std::string_view text, const std::string& format,
                                        TSQLTimeStampOffset& dest, bool ignoreErrors);

// ---------------------------------------------------------------- time stamps

// Replaces an invalid stamp by 1899-12-30 00:00:00 (csInvalidSQLTimeStampValue).
TConvertStatus ValidateSQLTimeStampStatus(TSQLTimeStamp& value);
// Also a zone minute outside 0..59 (set to 0).
TConvertStatus ValidateSQLTimeStampOffsetStatus(TSQLTimeStampOffset& value);
TConvertStatus SQLTimeStampToTimeStampRec(const TSQLTimeStamp& source, TTimeStamp& dest);
TConvertStatus MSecsToTimeStampRec(double msecs, TTimeStamp& dest);
// The local zone as (hour, minute) for a date-time value.
void LocalZone(TDateTime at, int16_t& zoneHour, int16_t& zoneMinute);
// The local wall time of a stamp with offset (Fractions kept).
TSQLTimeStamp SQLTimeStampOffsetToLocal(const TSQLTimeStampOffset& value);
// Precision > 0 appends "." and that many fraction digits (milliseconds
// written as a decimal fraction); midnight appends the long time.
std::string SQLTimeStampToText(const TSQLTimeStamp& ts, int32_t precision, const std::string& format,
                               const TFormatSettings& fs);
std::string SQLTimeStampOffsetToText(const TSQLTimeStampOffset& ts, int32_t precision,
                                     const std::string& format);
std::string FitDateTimeFormat(const std::string& format, int32_t maxLen);

// ---------------------------------------------------------------- GUIDs and variants

extern const char* const ZeroGuidText;
TConvertStatus GuidTextToChars(std::string_view text, int32_t& sourceLen, void* dest, int32_t& destLen,
                               bool ignoreErrors);
TConvertStatus GuidBytesToChars(const void* source, int32_t& sourceLen, void* dest, int32_t& destLen,
                                bool ignoreErrors);
TConvertStatus GuidTextToBytes(const char* source, int32_t sourceLen, void* dest, int32_t destLen,
                               bool ignoreErrors);
// The raw bytes of a variant's value (strings with their NUL).
TConvertStatus GetVariantBuffer(const Variant& value, const void*& data, int32_t& size);

}  // namespace kw
