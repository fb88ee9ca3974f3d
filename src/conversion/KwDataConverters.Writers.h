// Destination writers shared by the converter families (private to the
// conversion library).
#pragma once

#include <cstring>
#include <string>

#include "base/KwBcd.h"
#include "base/KwVariant.h"
#include "conversion/KwDataTypeMap.Primitives.h"
#include "conversion/KwDataTypeMap.Types.h"

namespace kw {

class TBlob;
class TVariantObject;

namespace conv {

// Pointer cells of a record (heap buffers, blobs, variant objects) sit at
// any byte offset: they are read and written with unaligned copies.
template <class T>
T* LoadCell(const void* cell) {
  T* p;
  std::memcpy(&p, cell, sizeof p);
  return p;
}
inline void StoreCell(void* cell, const void* p) { std::memcpy(cell, &p, sizeof p); }

inline TBlob* BlobAt(const void* cell) { return LoadCell<TBlob>(cell); }
inline const char* HeapText(const void* cell) { return LoadCell<const char>(cell); }

// A heap cell bound as the `void*&` of the copy primitives for one call:
// the pointer is copied out when made and copied back when destroyed (at
// the end of the call's full expression, also when the call throws).
class HeapCellRef {
 public:
  explicit HeapCellRef(void* cell) : cell_(cell), value_(LoadCell<void>(cell)) {}
  ~HeapCellRef() { StoreCell(cell_, value_); }
  HeapCellRef(const HeapCellRef&) = delete;
  HeapCellRef& operator=(const HeapCellRef&) = delete;
  operator void*&() { return value_; }

 private:
  void* cell_;
  void* value_;
};
inline HeapCellRef HeapCell(void* cell) { return HeapCellRef(cell); }

bool IsIntegerKind(TDataTypeCode t);
bool IsTextKind(TDataTypeCode t);      // 1..4
bool IsWideTextKind(TDataTypeCode t);  // 3, 4
bool IsByteKind(TDataTypeCode t);      // 27..30

// Integer destination: csSuccess and the value, or csValueOutOfRange and
// (ignoreErrors) the bound on the value's side.
TConvertStatus StoreInteger(TConvertInfo& info, TDataTypeCode dest, __int128 value);
void StoreFloat(void* dest, TDataTypeCode kind, long double value);  // 15, 16/18, 17
// Text writers (1..4) and memo writers (32, 33) of a produced 8-bit text.
// A copy's csStringTruncated becomes csValueOverflow when asked; an earlier
// status wins.
TConvertStatus WriteText(TConvertInfo& info, TDataTypeCode dest, const std::string& text,
                         TConvertStatus earlier, bool overflowOnTruncation);
// Raw bytes of a fixed-size value into 27..31.
TConvertStatus WriteRawBytes(TConvertInfo& info, TDataTypeCode dest, const void* value, int32_t size);
// Bytes with offsets and DestLen into 27..31 (and the memo kinds as blobs).
TConvertStatus WriteBytesWithOffsets(TConvertInfo& info, TDataTypeCode dest, const void* bytes, int32_t count);
void StoreVariant(TConvertInfo& info, const Variant& value);
// Decimal BCD destination from a decimal text (fitted).
TConvertStatus StoreDecimalText(TConvertInfo& info, const std::string& text);
// Destination Boolean from a flag.
inline void StoreBoolean(void* dest, bool value) {
  const int16_t v = value ? -1 : 0;
  std::memcpy(dest, &v, 2);
}

// Date and time destinations (21..25) from a day number and milliseconds
// of a valid value.
void StoreSQLTimeStampFromRec(TConvertInfo& info, TDataTypeCode dest, const TTimeStamp& rec);

}  // namespace conv
}  // namespace kw
