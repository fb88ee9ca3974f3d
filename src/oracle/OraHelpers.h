// Small routines shared by the Oracle classes: the text forms of ROWIDs,
// the 7-byte Oracle DATE against the system's date-time values, and the
// parser of precision-and-scale option texts.
#pragma once

#include <cstdint>
#include <string>

#include "base/KwDateUtils.h"

namespace kw {

// The ROWID of an OCI 7 cursor data area: 13 packed bytes, native order.
#pragma pack(push, 1)
struct TOCI7RowId {
  uint32_t ObjectNo;
  uint16_t FileNo;
  uint8_t Filler;
  uint32_t BlockNo;
  uint16_t RowNo;
};
#pragma pack(pop)
static_assert(sizeof(TOCI7RowId) == 13);

// The body of an OCI 8.0 ROWID descriptor (native order, aligned).
struct TOCI80RowId {
  uint32_t ObjectNo;
  uint16_t FileNo;
  uint32_t BlockNo;
  uint16_t RowNo;
};
static_assert(sizeof(TOCI80RowId) == 16);

inline constexpr int kBinaryRowIdSize = 13;
inline constexpr uint8_t kUniversalRowIdKind = 2;

void ToBigEndian16(uint16_t value, uint8_t (&bytes)[2]);
void ToBigEndian32(uint32_t value, uint8_t (&bytes)[4]);
// A non-zero value whose lowest byte is 0 is shifted right by 8 bits.
uint32_t AdjustRowidPart(uint32_t value);
// The bits of the bytes, preceded by -padding zero bits (padding 0, -2 or
// -4), written 6 at a time in the ROWID alphabet; a last partial group is
// filled with zero bits.
std::string EncodeRowidBase64(const uint8_t* bytes, int count, int padding);

std::string RowidToString(const TOCI7RowId& rowId);
std::string RowidToString(const TOCI80RowId& rowId);
// 13 big-endian bytes: kind, object (4), file (2), block (4), row (2).
std::string BinaryRowidToString(const uint8_t* bytes);
// Kind byte 2 and the ROWID bytes; length counts both.
std::string UniversalRowidToString(const uint8_t* bytes, int length);

// The 7-byte Oracle DATE: century + 100, year of century + 100, month,
// day, hour + 1, minute + 1, second + 1. Years before 1 (BC) keep their
// sign: their day numbers are 0 or below (proleptic Gregorian calendar).
inline constexpr int kOraDateSize = 7;
// (day number with 0001-01-01 = 1, milliseconds of the day); EConvertError
// for bytes that are no date.
void OraDateToTimeStamp(const uint8_t* date, int32_t& dayNumber, int32_t& msecs);
TDateTime OraDateToDateTime(const uint8_t* date);
double OraDateToMilliseconds(const uint8_t* date);
// Milliseconds are dropped.
void DateTimeToOraDate(TDateTime value, uint8_t* date);
void MillisecondsToOraDate(double msecs, uint8_t* date);

class TOraTimeStamp;
struct TSQLTimeStampImage;
struct TSQLTimeStampOffset;

// Time stamps between the value object and the SQL time-stamp records
// (whose fractions count milliseconds). A NULL object gives the empty
// record; an all-zero record makes the object NULL.
TSQLTimeStampImage OraTimeStampToSQLTimeStamp(TOraTimeStamp& value);
void SQLTimeStampToOraTimeStamp(const TSQLTimeStampImage& value, TOraTimeStamp& dest);
TSQLTimeStampOffset OraTimeStampToSQLTimeStampOffset(TOraTimeStamp& value);
void SQLTimeStampOffsetToOraTimeStamp(const TSQLTimeStampOffset& value, TOraTimeStamp& dest);

// "p" or "p,s" (blanks and control characters around either number are
// trimmed); a number that is not an integer raises EConvertError.
void ParsePrecisionScale(const std::string& text, int32_t& precision, int32_t& scale);

}  // namespace kw
