/*
 * Converts field values between raw buffers, blobs, string-heap cells, text, integers, scaled
 * decimals and time stamps, mostly reporting the outcome as a TConvertStatus. The copies without
 * offsets pass zero offsets to the general copy routines, while blob reads first settle a byte
 * count in one shared check and then fetch the data. Numbers are turned into their full text
 * before it is tested against a length or a precision and scale. Text for integers goes through a
 * 128-bit intermediate, so signed and unsigned targets share one path. Time stamps are validated
 * on a copy before they are converted.
 */
#include "conversion/KwDataTypeMap.Extras.h"

#include <cmath>
#include <cstring>

#include "base/KwFunctions.Number.h"
#include "base/KwMemUtils.h"
#include "base/KwNumber.h"
#include "memdata/MemData.Blob.h"

namespace kw {

namespace {
char DecimalSep() { return DefaultFormatSettings().DecimalSeparator; }
// A record's pointer cell may sit at any byte offset.
const void* LoadCellPtr(const void* cell) {
  // Copying the bytes avoids the aligned address that reading through a pointer type would need.
  const void* p;
  std::memcpy(&p, cell, sizeof p);
  return p;
}
}  // namespace

TConvertStatus CopyBytesNoOffsets(const void* source, int32_t sourceLen, void* dest, int32_t destLen,
                                  bool ignoreErrors) {
  return CopyBytes(source, 0, sourceLen, dest, 0, destLen, ignoreErrors);
}

TConvertStatus CopyBytesToVarBytesNoOffsets(const void* source, int32_t sourceLen, void* dest, int32_t destLen,
                                            bool ignoreErrors) {
  return CopyBytesToVarBytes(source, 0, sourceLen, dest, 0, destLen, ignoreErrors);
}

TConvertStatus CopyBytesToHeapNoOffsets(TStringHeap* heap, const void* source, int32_t sourceLen, void*& cell,
                                        int32_t& destLen, bool ignoreErrors) {
  return CopyBytesToHeap(heap, source, 0, sourceLen, cell, 0, destLen, ignoreErrors);
}

TConvertStatus CopyBytesToHeapVarBytesNoOffsets(TStringHeap* heap, const void* source, int32_t sourceLen,
                                                void*& cell, int32_t destLen, bool ignoreErrors) {
  return CopyBytesToHeapVarBytes(heap, source, 0, sourceLen, cell, 0, destLen, ignoreErrors);
}

TConvertStatus CopyVarBytesToFixed(const void* source, void* dest, int32_t destLen, bool ignoreErrors) {
  // The source starts with a 16-bit length in native byte order and its data follows at byte 2.
  // The length to copy is taken from there, so the caller passes none.
  uint16_t len;
  std::memcpy(&len, source, 2);
  return CopyFixedBytes(static_cast<const uint8_t*>(source) + 2, len, dest, destLen, ignoreErrors);
}

TConvertStatus WriteBytesToBlobNoOffsets(const void* source, int32_t sourceLen, TBlob* blob, int32_t destLen,
                                         bool ignoreErrors) {
  return WriteBytesToBlob(source, 0, sourceLen, blob, 0, destLen, ignoreErrors);
}

std::string VarBytesToAnsiString(const void* value, int32_t& len) {
  uint16_t n;
  std::memcpy(&n, value, 2);
  // len is an output taken from the prefix. The string is built with an explicit length, so zero
  // bytes inside the data are kept.
  len = n;
  return std::string(static_cast<const char*>(value) + 2, n);
}

std::u16string VarBytesToWideString(const void* value, int32_t& len) {
  uint16_t n;
  std::memcpy(&n, value, 2);
  std::u16string w = BytesToWideString(static_cast<const uint8_t*>(value) + 2, n);
  // len counts wide characters of the result, not the bytes named by the prefix.
  len = static_cast<int32_t>(w.size());
  return w;
}

std::string BufferToAnsiString(const void* buffer, int32_t count) {
  // A zero or negative count returns before the buffer is touched, so the buffer may then be null.
  return count > 0 ? std::string(static_cast<const char*>(buffer), static_cast<size_t>(count)) : std::string();
}

std::string HeapBufferToAnsiString(const void* cell, int32_t count) {
  // The cell holds a pointer to the data, and it is read before count is looked at. The cell
  // itself must therefore be readable even when count is 0.
  return BufferToAnsiString(LoadCellPtr(cell), count);
}

// count is in char16_t units, not bytes, and the buffer must be aligned for char16_t.
std::u16string BufferToWideString(const void* buffer, int32_t count) {
  return count > 0 ? std::u16string(static_cast<const char16_t*>(buffer), static_cast<size_t>(count))
                   : std::u16string();
}

std::u16string HeapBufferToWideString(const void* cell, int32_t count) {
  return BufferToWideString(LoadCellPtr(cell), count);
}

// ---------------------------------------------------------------- blob reads

namespace {

// Count of blob bytes from sourceOffset that fit the room; false when
// nothing may be written.
bool BlobReadCount(TBlob* blob, int32_t sourceOffset, int32_t& sourceLen, int32_t destOffset, int32_t destLen,
                   bool ignoreErrors, int32_t& count, TConvertStatus& st) {
  KW_ASSERT(blob != nullptr, "KwDataTypeMap");
  // sourceLen is set to the bytes left after the offset even if the read is then refused. With 10
  // blob bytes, offset 4, destLen 5 and destOffset 1, 6 bytes are left for a room of 4: the read
  // is refused, or count becomes 4 with ignoreErrors. An offset past the end makes count negative,
  // which callers treat as nothing to read.
  sourceLen = static_cast<int32_t>(blob->GetSize()) - sourceOffset;
  const int32_t room = destLen - destOffset;
  st = csSuccess;
  count = sourceLen;
  if (sourceLen > room) {
    st = csBinaryTruncated;
    if (!ignoreErrors) return false;
    count = room;
  }
  return true;
}

std::vector<uint8_t> ReadPart(TBlob* blob, int32_t offset, int32_t count) {
  // A count of zero or less gives an empty vector and no read, so a negative value is not turned
  // into a huge size.
  std::vector<uint8_t> b(count > 0 ? static_cast<size_t>(count) : 0);
  if (count > 0) blob->Read(offset, count, b.data());
  return b;
}

}  // namespace

// destLen enters as the capacity counted from the start of dest and leaves as the end of the
// written data, including destOffset. A refused read leaves dest and destLen alone.
TConvertStatus ReadBlobBytes(TBlob* blob, int32_t sourceOffset, int32_t& sourceLen, void* dest, int32_t destOffset,
                             int32_t& destLen, bool ignoreErrors) {
  int32_t count;
  TConvertStatus st;
  if (!BlobReadCount(blob, sourceOffset, sourceLen, destOffset, destLen, ignoreErrors, count, st)) return st;
  if (count > 0) blob->Read(sourceOffset, count, static_cast<uint8_t*>(dest) + destOffset);
  destLen = destOffset + (count > 0 ? count : 0);
  return st;
}

TConvertStatus ReadBlobToVarBytes(TBlob* blob, int32_t sourceOffset, int32_t& sourceLen, void* dest,
                                  int32_t destOffset, int32_t& destLen, bool ignoreErrors) {
  int32_t count;
  TConvertStatus st;
  if (!BlobReadCount(blob, sourceOffset, sourceLen, destOffset, destLen, ignoreErrors, count, st)) return st;
  // Must come before the total is formed, or a start past the blob's end would shorten the stored
  // length.
  if (count < 0) count = 0;
  auto* d = static_cast<uint8_t*>(dest);
  if (count > 0) blob->Read(sourceOffset, count, d + 2 + destOffset);
  // The prefix covers the bytes before destOffset as well: offset 3 and 5 bytes read store 8.
  // Neither it nor destLen counts the prefix itself, so dest needs two bytes more than destLen,
  // and the total must fit in 16 bits.
  const uint16_t total = static_cast<uint16_t>(destOffset + count);
  std::memcpy(d, &total, 2);
  destLen = destOffset + count;
  return st;
}

TConvertStatus ReadBlobToHeapBytes(TStringHeap* heap, TBlob* blob, int32_t sourceOffset, int32_t& sourceLen,
                                   void*& cell, int32_t destOffset, int32_t& destLen, bool ignoreErrors) {
  int32_t count;
  TConvertStatus st;
  if (!BlobReadCount(blob, sourceOffset, sourceLen, destOffset, destLen, ignoreErrors, count, st)) return st;
  const std::vector<uint8_t> bytes = ReadPart(blob, sourceOffset, count);
  // The count was already limited to the caller's room, so the heap copy gets exactly the size it
  // needs. Its status is not used; st from the count check tells the caller about truncation.
  int32_t len = static_cast<int32_t>(bytes.size()), room = destOffset + len;
  CopyBytesToHeap(heap, bytes.data(), 0, len, cell, destOffset, room, true);
  destLen = room;
  return st;
}

TConvertStatus ReadBlobToHeapVarBytes(TStringHeap* heap, TBlob* blob, int32_t sourceOffset, int32_t& sourceLen,
                                      void*& cell, int32_t destOffset, int32_t& destLen, bool ignoreErrors) {
  int32_t count;
  TConvertStatus st;
  if (!BlobReadCount(blob, sourceOffset, sourceLen, destOffset, destLen, ignoreErrors, count, st)) return st;
  // Takes the same route as ReadBlobToHeapBytes, through a temporary buffer, and differs in the
  // routine that stores the bytes.
  const std::vector<uint8_t> bytes = ReadPart(blob, sourceOffset, count);
  int32_t len = static_cast<int32_t>(bytes.size()), room = destOffset + len;
  CopyBytesToHeapVarBytes(heap, bytes.data(), 0, len, cell, destOffset, room, true);
  destLen = room;
  return st;
}

// ---------------------------------------------------------------- number texts

std::string IntegerToText(const void* value, TDataTypeCode kind) {
  // Each value is copied out, so it may lie at any address. Unsigned kinds return directly through
  // UIntToStr to keep the top bit from acting as a sign: the byte 200 reads "200" as dtUInt8 but
  // "-56" as dtInt8.
  int64_t s = 0;
  uint64_t u = 0;
  switch (kind) {
    case dtInt8: { int8_t v; std::memcpy(&v, value, 1); s = v; break; }
    case dtUInt8: { uint8_t v; std::memcpy(&v, value, 1); return UIntToStr(v); }
    case dtInt16: { int16_t v; std::memcpy(&v, value, 2); s = v; break; }
    case dtUInt16: { uint16_t v; std::memcpy(&v, value, 2); return UIntToStr(v); }
    case dtInt32: { int32_t v; std::memcpy(&v, value, 4); s = v; break; }
    case dtUInt32: { uint32_t v; std::memcpy(&v, value, 4); return UIntToStr(v); }
    case dtUInt64: std::memcpy(&u, value, 8); return UIntToStr(u);
    // A kind without its own case is read as a signed 64-bit value, so eight bytes must be
    // readable.
    default: std::memcpy(&s, value, 8); break;
  }
  return IntToStr(s);
}

// The value is a two-byte flag, and any non-zero content counts as true.
std::string BooleanToText(const void* value) {
  int16_t v;
  std::memcpy(&v, value, 2);
  return v != 0 ? "True" : "False";
}

// Only judges the text and does not shorten it. "123.45" against 4 gives csFractionTruncated,
// since the 3 integer digits fit, while against 2 it is csValueOverflow. The mark may stand right
// at the limit because it goes away with the fraction.
TConvertStatus CheckNumberTextLength(const std::string& text, int32_t maxLen) {
  if (static_cast<int32_t>(text.size()) <= maxLen) return csSuccess;
  const size_t p = text.find(DecimalSep());  // 0-based: p = P - 1
  if (p != std::string::npos && static_cast<int32_t>(p) <= maxLen) return csFractionTruncated;
  return csValueOverflow;
}

TConvertStatus CheckNumberTextPrecision(const std::string& text, int32_t precision, int32_t scale) {
  // c counts the characters that use up no precision: a minus sign and one leading zero, so
  // "-0.125" starts at its mark.
  int32_t c = 0;
  if (!text.empty() && text[0] == '-') ++c;
  if (static_cast<int32_t>(text.size()) > c && text[static_cast<size_t>(c)] == '0') ++c;
  if (static_cast<int32_t>(text.size()) - c <= precision) return csSuccess;
  const size_t p = text.find(DecimalSep());
  if (p == std::string::npos) return csValueOverflow;
  // With precision 5 and scale 2, "123.45" has 3 integer digits for 5 - 2 = 3 places and passes.
  // "-0.125" with precision 2 and scale 2 has no integer digits but 3 decimals, so its fraction is
  // truncated. Overflow is tested first because it is the graver loss.
  const int32_t intDigits = static_cast<int32_t>(p) - c;
  if (intDigits > precision - scale) return csValueOverflow;
  const int32_t fracDigits = static_cast<int32_t>(text.size() - p - 1);
  if (fracDigits > scale) return csFractionTruncated;
  return csSuccess;
}

// Fills up with zeros but does not cut extra decimals: "12" with scale 2 becomes "12.00". The
// length is checked afterwards, so added zeros count; with maxLen 4 this text reports
// csFractionTruncated.
TConvertStatus PadNumberTextFraction(std::string& text, int32_t scale, int32_t maxLen) {
  if (scale > 0) {
    size_t p = text.find(DecimalSep());
    if (p == std::string::npos) {
      text += DecimalSep();
      p = text.size() - 1;
    }
    const int32_t have = static_cast<int32_t>(text.size() - p - 1);
    if (have < scale) text.append(static_cast<size_t>(scale - have), '0');
  }
  return CheckNumberTextLength(text, maxLen);
}

TConvertStatus NumberToText(long double value, int digits, std::string& text, int32_t maxLen) {
  // The text is complete even when the status is not success, so the caller can decide how to cut
  // it.
  text = GeneralFloatText(value, digits);
  return CheckNumberTextLength(text, maxLen);
}

TConvertStatus NumberToTextScaled(long double value, int digits, std::string& text, int32_t precision,
                                  int32_t scale) {
  text = GeneralFloatText(value, digits);
  return CheckNumberTextPrecision(text, precision, scale);
}

TConvertStatus ScaledBCDToTextChecked(int64_t value, std::string& text, int32_t maxLen) {
  text = TextFromScaledBCD(value);
  return CheckNumberTextLength(text, maxLen);
}

TConvertStatus DecimalBCDToText(const TBcd& value, std::string& text, int32_t maxLen) {
  text = BcdToStr(value);
  return CheckNumberTextLength(text, maxLen);
}

TConvertStatus DateNumberToText(int32_t day, std::string& text, const std::string& format) {
  // Day numbers follow TTimeStamp.Date, where 1 is the first day, so zero and below have no text.
  // An empty format falls back to "ddddd", the short date pattern.
  if (day <= 0) {
    text.clear();
    return csInvalidDateTimeValue;
  }
  text = FormatDateTime(format.empty() ? "ddddd" : format, ConvertTimeStampToDateTime(day, 0),
                        DefaultFormatSettings());
  return csSuccess;
}

TConvertStatus TimeMSecsToText(int32_t msecs, std::string& text, const std::string& format) {
  if (msecs < 0) {
    text.clear();
    return csInvalidDateTimeValue;
  }
  // Whole days are carried into the date: 90000000 ms becomes day DateDelta + 1 with 3600000 ms,
  // which is 01:00. Negative input is turned away above because division and remainder would both
  // come out negative.
  text = FormatDateTime(format.empty() ? "tt" : format,
                        ConvertTimeStampToDateTime(DateDelta + msecs / MSecsPerDay, msecs % MSecsPerDay),
                        DefaultFormatSettings());
  return csSuccess;
}

TConvertStatus DateTimeMSecsToText(double msecs, std::string& text, const std::string& format) {
  TTimeStamp rec;
  const TConvertStatus st = MSecsToTimeStampRec(msecs, rec);
  // MSecsToTimeStampRec leaves a substitute in rec on failure; it is not formatted, so a bad count
  // gives empty text.
  if (st != csSuccess) {
    text.clear();
    return st;
  }
  text = FormatDateTime(format.empty() ? "c" : format, ConvertTimeStampToDateTime(rec), DefaultFormatSettings());
  return csSuccess;
}

// ---------------------------------------------------------------- text to integers

namespace {

TConvertStatus TextToWide(const std::string& text, bool isUnsigned, __int128& v) {
  // The exact integer parse is tried first to keep all 64 bits. Only text it refuses, such as
  // "12.7", goes through floating point, and the truncation then decides the status. __int128 can
  // hold the full signed and the full unsigned range.
  const std::string t = TrimBlanks(text);
  if (isUnsigned) {
    uint64_t u;
    if (ParseUIntegerText(t, u)) {
      v = u;
      return csSuccess;
    }
  } else {
    int64_t s;
    if (ParseIntegerText(t, s)) {
      v = s;
      return csSuccess;
    }
  }
  long double e;
  if (!ParseFloatText(t, e)) {
    v = 0;
    return csInvalidIntegerValue;
  }
  return TruncFloatToInt(e, isUnsigned, v);
}

}  // namespace

TConvertStatus TextToInt64(const std::string& text, int64_t& value) {
  __int128 v;
  const TConvertStatus st = TextToWide(text, false, v);
  // The value is stored whatever the status; unreadable text gives 0. Callers that must keep their
  // old value use the checked variant.
  value = static_cast<int64_t>(v);
  return st;
}

TConvertStatus TextToUInt64(const std::string& text, uint64_t& value) {
  __int128 v;
  const TConvertStatus st = TextToWide(text, true, v);
  value = static_cast<uint64_t>(v);
  return st;
}

TConvertStatus TextToInt64Checked(const std::string& text, int64_t& dest, bool ignoreErrors) {
  int64_t v;
  const TConvertStatus st = TextToInt64(text, v);
  // Any status but success leaves dest as it was, unless errors are ignored; then the value found
  // by TextToInt64 is stored along with the status.
  if (st == csSuccess || ignoreErrors) dest = v;
  return st;
}

TConvertStatus TextToUInt64Checked(const std::string& text, uint64_t& dest, bool ignoreErrors) {
  uint64_t v;
  const TConvertStatus st = TextToUInt64(text, v);
  if (st == csSuccess || ignoreErrors) dest = v;
  return st;
}

TConvertStatus TextToSingle(std::string_view text, float& dest, bool ignoreErrors) {
  return TextToFloatKind(text, dtSingle, &dest, ignoreErrors);
}

TConvertStatus TextToDouble(std::string_view text, double& dest, bool ignoreErrors) {
  return TextToFloatKind(text, dtDouble, &dest, ignoreErrors);
}

TConvertStatus TextToExtended(std::string_view text, long double& dest, bool ignoreErrors) {
  // The parser fills a ten-byte extended image, which is not the memory layout of long double on
  // every platform. The image starts uninitialised, so it is decoded only on success or with
  // ignoreErrors.
  uint8_t image[10];
  const TConvertStatus st = TextToFloatKind(text, dtExtended, image, ignoreErrors);
  if (st == csSuccess || ignoreErrors) dest = Extended80::FromBytes(image).ToLongDouble();
  return st;
}

// ---------------------------------------------------------------- narrowing

TConvertStatus ClampInteger(__int128 value, TDataTypeCode dest, void* destPtr, bool ignoreErrors) {
  if (IntegerFits(dest, value)) {
    WriteInteger(destPtr, dest, value);
    return csSuccess;
  }
  // The out-of-range status is returned even when the clamped value is written; without
  // ignoreErrors the destination stays untouched.
  if (ignoreErrors) WriteInteger(destPtr, dest, IntegerClamp(dest, value));
  return csValueOutOfRange;
}

TConvertStatus Int64FromScaledBCD(int64_t value, int64_t& dest) {
  // The value carries four decimals: 123456 means 12.3456 and gives 12 with a truncated fraction.
  // Division goes towards zero, so -15000 gives -1.
  dest = value / 10000;
  return value % 10000 != 0 ? csFractionTruncated : csSuccess;
}

TConvertStatus UInt64FromScaledBCD(uint64_t value, uint64_t& dest) {
  // Dividing as unsigned keeps values above the signed 64-bit range correct.
  dest = value / 10000;
  return value % 10000 != 0 ? csFractionTruncated : csSuccess;
}

TConvertStatus CurrencyToScaledBCD(int64_t& dest, int32_t destLen, int32_t destScale, bool ignoreErrors,
                                   long double value) {
  return FloatToScaledBCD(dest, destLen, destScale, ignoreErrors, value, true);
}

TConvertStatus DecimalBCDToInt64(const TBcd& value, int64_t& dest) {
  // The integer part is stored first, so dest is set even when a lost fraction is reported.
  dest = static_cast<int64_t>(DecimalBCDIntegerPart(value, false));
  return BcdFractionIsZero(value) ? csSuccess : csFractionTruncated;
}

TConvertStatus DecimalBCDToUInt64(const TBcd& value, uint64_t& dest) {
  dest = static_cast<uint64_t>(DecimalBCDIntegerPart(value, true));
  return BcdFractionIsZero(value) ? csSuccess : csFractionTruncated;
}

// ---------------------------------------------------------------- time stamps

TConvertStatus CopyValidSQLTimeStamp(const TSQLTimeStamp& source, TSQLTimeStamp& dest) {
  // Validation may replace an invalid stamp, so it runs on dest and source is not altered.
  dest = source;
  return ValidateSQLTimeStampStatus(dest);
}

TConvertStatus CopyValidSQLTimeStampOffset(const TSQLTimeStampOffset& source, TSQLTimeStampOffset& dest) {
  dest = source;
  return ValidateSQLTimeStampOffsetStatus(dest);
}

TConvertStatus SQLTimeStampOffsetToTimeStampRec(const TSQLTimeStampOffset& source, TTimeStamp& dest) {
  TSQLTimeStampOffset copy;
  // The zone fields must pass the check before the shift to local time uses them. The result is
  // local clock time, and the source offset is gone from it.
  if (CopyValidSQLTimeStampOffset(source, copy) != csSuccess) {
    dest = TTimeStamp{0, DateDelta};
    return csInvalidSQLTimeStampValue;
  }
  TSQLTimeStamp local = SQLTimeStampOffsetToLocal(copy);
  local.Fractions = copy.Fractions;
  dest = DateTimeToTimeStamp(SQLTimeStampToDateTime(local));
  return csSuccess;
}

TConvertStatus SQLTimeStampToDateNumber(const TSQLTimeStamp& source, int32_t& dest) {
  TTimeStamp rec;
  TConvertStatus st = SQLTimeStampToTimeStampRec(source, rec);
  dest = rec.Date;
  // Truncation is reported only for a valid stamp, so an invalid one keeps its own status and dest
  // holds DateDelta.
  if (st == csSuccess && rec.Time != 0) st = csDataTruncated;
  return st;
}

TConvertStatus SQLTimeStampToTimeMSecs(const TSQLTimeStamp& source, int32_t& dest) {
  TTimeStamp rec;
  TConvertStatus st = SQLTimeStampToTimeStampRec(source, rec);
  dest = rec.Time;
  // Day 0 and DateDelta both count as "no date", so a stamp that holds only a time converts
  // without a truncation status.
  if (st == csSuccess && rec.Date != 0 && rec.Date != DateDelta) st = csDataTruncated;
  return st;
}

TSQLTimeStamp TimeStampRecToSQLTimeStamp(const TTimeStamp& value) {
  return DateTimeToSQLTimeStamp(ConvertTimeStampToDateTime(value));
}

TSQLTimeStampOffset TimeStampRecToSQLTimeStampOffset(const TTimeStamp& value) {
  return SQLTimeStampToLocalOffset(TimeStampRecToSQLTimeStamp(value));
}

// Attaches the local offset to the clock fields as they stand, without shifting them. The offset
// is looked up for the stamp's own local time.
TSQLTimeStampOffset SQLTimeStampToLocalOffset(const TSQLTimeStamp& value) {
  TDateTime at;
  try {
    at = SQLTimeStampToDateTime(value);
  } catch (const EConvertError&) {
    // A stamp without a TDateTime equivalent still needs a zone, so the offset of the current
    // moment is used.
    at = Now();
  }
  int16_t h, m;
  LocalZone(at, h, m);
  return WithZone(value, h, m);
}

void ReplaceFirstDecimalMark(std::string& s, char separator) {
  // Finds the first '.' or ',' only, so "12,5" becomes "12.5" for '.', later marks stay, and text
  // without a mark is unchanged.
  const size_t p = s.find_first_of(".,");
  if (p != std::string::npos) s[p] = separator;
}

void NormalizeDecimalSeparator(std::string& s) { ReplaceFirstDecimalMark(s, DecimalSep()); }

}  // namespace kw
