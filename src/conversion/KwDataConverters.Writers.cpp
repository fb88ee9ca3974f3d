/*
 * Places values that a converter has already produced into the destination described by a
 * TConvertInfo, choosing the layout by destination kind. Text and byte writers first set
 * info.SourceLen to the size of the produced data, then mostly pass the work to the copy
 * primitives, which adjust the lengths given to them by reference. Problems come back as a
 * TConvertStatus, and IgnoreConvertErrors decides whether a clamped, cut or zero value is stored
 * along with the error. Heap kinds are reached through HeapCell, which writes the new pointer back
 * to the record once the call ends.
 */
#include "conversion/KwDataConverters.Writers.h"

#include "base/KwMemUtils.h"
#include "base/KwNumber.h"
#include "base/KwUtf.h"
#include "memdata/MemData.Blob.h"
#include "memdata/MemData.VariantObject.h"

namespace kw::conv {

// These four tests rely on the numeric order of the type codes. A code inserted inside one of the
// ranges would silently join that family.
bool IsIntegerKind(TDataTypeCode t) { return t >= dtInt8 && t <= dtUInt64; }
bool IsTextKind(TDataTypeCode t) { return t >= dtAnsiString && t <= dtWideStringRef; }
bool IsWideTextKind(TDataTypeCode t) { return t == dtWideString || t == dtWideStringRef; }
bool IsByteKind(TDataTypeCode t) { return t >= dtFixedBytes && t <= dtVarBytesRef; }

// The 128-bit parameter holds the full range of both signed and unsigned 64-bit sources, so the
// check happens before any narrowing. For example, 300 into dtInt8 with errors ignored stores 127
// and still returns csValueOutOfRange.
TConvertStatus StoreInteger(TConvertInfo& info, TDataTypeCode dest, __int128 value) {
  if (IntegerFits(dest, value)) {
    WriteInteger(info.Dest, dest, value);
    return csSuccess;
  }
  if (info.IgnoreConvertErrors) WriteInteger(info.Dest, dest, IntegerClamp(dest, value));
  return csValueOutOfRange;
}

void StoreFloat(void* dest, TDataTypeCode kind, long double value) {
  if (kind == dtSingle) {
    const float f = static_cast<float>(value);
    std::memcpy(dest, &f, 4);
  } else if (kind == dtExtended) {
    Extended80::FromLongDouble(value).CopyTo(dest);
  } else {
    const double d = static_cast<double>(value);
    std::memcpy(dest, &d, 8);
  }
}

TConvertStatus WriteText(TConvertInfo& info, TDataTypeCode dest, const std::string& text,
                         TConvertStatus earlier, bool overflowOnTruncation) {
  const bool ign = info.IgnoreConvertErrors;
  TConvertStatus st;
  switch (dest) {
    case dtAnsiString:
      // The length is that of the produced text, and the copy starts at 0 because SourceOffset
      // refers to the original source.
      info.SourceLen = static_cast<int32_t>(text.size());
      st = CopyAnsiChars(text.c_str(), 0, info.SourceLen, info.Dest, info.DestOffset, info.DestLen, ign);
      break;
    case dtAnsiStringRef:
      info.SourceLen = static_cast<int32_t>(text.size());
      st = CopyAnsiCharsToHeap(info.StringHeap, text.c_str(), 0, info.SourceLen, HeapCell(info.Dest),
                               info.DestOffset, info.DestLen, ign);
      break;
    case dtWideString:
    case dtWideStringRef: {
      const std::u16string w = ConvertAnsiToWide(text);
      info.SourceLen = static_cast<int32_t>(w.size());
      if (dest == dtWideString)
        st = CopyWideChars(w.c_str(), 0, info.SourceLen, info.Dest, info.DestOffset, info.DestLen, ign);
      else
        st = CopyWideCharsToHeap(info.StringHeap, w.c_str(), 0, info.SourceLen, HeapCell(info.Dest),
                                 info.DestOffset, info.DestLen, ign);
      break;
    }
    case dtMemo:
      st = WriteAnsiStringToBlob(text, info.SourceOffset, info.SourceLen, BlobAt(info.Dest), info.DestOffset,
                                 info.DestLen, ign);
      return earlier != csSuccess ? earlier : st;
    case dtWideMemo:
      st = WriteWideStringToBlob(ConvertAnsiToWide(text), info.SourceOffset, info.SourceLen, BlobAt(info.Dest),
                                 info.DestOffset, info.DestLen, ign, true);
      return earlier != csSuccess ? earlier : st;
    default:
      return csInvalidDataMapping;
  }
  // With "12345", DestLen 3 and errors ignored, "123" is stored and the truncation is reported as
  // an overflow, since a number without its last digits is another value. The memo cases return
  // earlier and keep their own status.
  if (st == csStringTruncated && overflowOnTruncation) st = csValueOverflow;
  return earlier != csSuccess ? earlier : st;
}

TConvertStatus WriteRawBytes(TConvertInfo& info, TDataTypeCode dest, const void* value, int32_t size) {
  const bool ign = info.IgnoreConvertErrors;
  info.SourceLen = size;
  switch (dest) {
    case dtFixedBytes:
    case dtVarBytes: {
      // Work on a local m, so info.DestLen keeps the caller's value. If the room is larger than
      // the value, the bytes after it are left unchanged.
      int32_t m = info.DestLen;
      TConvertStatus st = csSuccess;
      if (m >= size) {
        m = size;
      } else {
        st = csBinaryTruncated;
        if (!ign) return st;
      }
      if (m < 0) m = 0;
      auto* d = static_cast<uint8_t*>(info.Dest);
      if (dest == dtVarBytes) {
        // Variable bytes begin with a 16-bit count of the bytes stored. An 8-byte value cut to
        // DestLen 4 gives the count 4, four bytes and csBinaryTruncated.
        const uint16_t count = static_cast<uint16_t>(m);
        std::memcpy(d, &count, 2);
        d += 2;
      }
      if (m > 0) std::memcpy(d, value, static_cast<size_t>(m));
      return st;
    }
    case dtBytesByPointer: {
      int32_t len = size;
      return CopyBytesToHeap(info.StringHeap, value, 0, len, HeapCell(info.Dest), 0, info.DestLen, ign);
    }
    case dtVarBytesRef: {
      // The primitives change their length arguments. Local copies keep info.SourceLen and
      // info.DestLen as they were.
      int32_t len = size, destLen = info.DestLen;
      return CopyBytesToHeapVarBytes(info.StringHeap, value, 0, len, HeapCell(info.Dest), 0, destLen, ign);
    }
    case dtBlob: {
      int32_t len = size, destLen = info.DestLen;
      return WriteBytesToBlob(value, 0, len, BlobAt(info.Dest), 0, destLen, ign);
    }
    default:
      return csInvalidDataMapping;
  }
}

// Unlike WriteRawBytes, this passes the fields of info themselves, so the adjusted SourceLen and
// DestLen go back to the caller.
TConvertStatus WriteBytesWithOffsets(TConvertInfo& info, TDataTypeCode dest, const void* bytes, int32_t count) {
  const bool ign = info.IgnoreConvertErrors;
  info.SourceLen = count;
  switch (dest) {
    case dtFixedBytes:
      return CopyBytes(bytes, info.SourceOffset, info.SourceLen, info.Dest, info.DestOffset, info.DestLen, ign);
    case dtVarBytes:
      return CopyBytesToVarBytes(bytes, info.SourceOffset, info.SourceLen, info.Dest, info.DestOffset, info.DestLen,
                                 ign);
    case dtBytesByPointer:
      return CopyBytesToHeap(info.StringHeap, bytes, info.SourceOffset, info.SourceLen, HeapCell(info.Dest),
                             info.DestOffset, info.DestLen, ign);
    case dtVarBytesRef:
      return CopyBytesToHeapVarBytes(info.StringHeap, bytes, info.SourceOffset, info.SourceLen, HeapCell(info.Dest),
                                     info.DestOffset, info.DestLen, ign);
    // Memo kinds are written as plain bytes, and their Unicode mark is neither set nor checked.
    case dtBlob:
    case dtMemo:
    case dtWideMemo:
      return WriteBytesToBlob(bytes, info.SourceOffset, info.SourceLen, BlobAt(info.Dest), info.DestOffset,
                              info.DestLen, ign);
    default:
      return csInvalidDataMapping;
  }
}

void StoreVariant(TConvertInfo& info, const Variant& value) {
  // The cell must already hold a variant object. Its Value is replaced, while the pointer in the
  // record stays the same.
  TVariantObject* obj = LoadCell<TVariantObject>(info.Dest);
  KW_ASSERT(obj != nullptr, "KwDataTypeMap");
  obj->Value = value;
}

TConvertStatus StoreDecimalText(TConvertInfo& info, const std::string& text) {
  TBcd b;
  TConvertStatus st = csSuccess;
  if (!TryStrToBcd(text, b)) {
    // Text that cannot be parsed becomes zero when errors are ignored, and that zero still passes
    // through the fitting below.
    st = csValueOutOfRange;
    if (!info.IgnoreConvertErrors) return st;
    b = DecimalZero();
  }
  TBcd out;
  const TConvertStatus fit = FitDecimalBCD(out, info.DestLen, info.DestScale, info.IgnoreConvertErrors, b);
  if (fit == csSuccess || info.IgnoreConvertErrors) std::memcpy(info.Dest, &out, sizeof out);
  // A parse failure takes precedence, because fitting the substituted zero may well succeed.
  return st != csSuccess ? st : fit;
}

void StoreSQLTimeStampFromRec(TConvertInfo& info, TDataTypeCode dest, const TTimeStamp& rec) {
  const TDateTime dt = ConvertTimeStampToDateTime(rec);
  const TSQLTimeStamp ts = DateTimeToSQLTimeStamp(dt);
  if (dest == dtSQLTimeStamp) {
    std::memcpy(info.Dest, &ts, sizeof ts);
  } else {
    int16_t h, m;
    // The zone is looked up for dt, the stored moment, and not for the current time.
    LocalZone(dt, h, m);
    const TSQLTimeStampOffset o = WithZone(ts, h, m);
    std::memcpy(info.Dest, &o, sizeof o);
  }
}

}  // namespace kw::conv
