// Converters whose source is a blob, a byte kind, a variant or GUID text,
// the plain copies, and the choice of a pair's converter.
#include <cstring>
#include <vector>

#include "base/KwMemUtils.h"
#include "base/KwUtf.h"
#include "conversion/KwDataConverters.Families.h"
#include "conversion/KwDataConverters.Writers.h"
#include "conversion/KwDataConverters.h"
#include "memdata/MemData.Blob.h"
#include "memdata/MemData.VariantObject.h"

namespace kw::conv {

namespace {

// Date-time cells hold a double of milliseconds: day number times MSecsPerDay plus the time of
// day. This is day DateDelta at midnight, the substitute for values that can't be used.
constexpr double kZeroDateMSecs = double(DateDelta) * MSecsPerDay;

// Size of the fixed-size destinations read from raw bytes.
int32_t FixedSize(TDataTypeCode d) {
  // The 0 for other kinds is a signal: FromBlob and FromBytes take the raw-bytes route only for
  // sizes above 0, so giving a kind a size here changes its route in both.
  switch (d) {
    case dtInt8:
    case dtUInt8: return 1;
    case dtInt16:
    case dtUInt16:
    case dtBoolean: return 2;
    case dtInt32:
    case dtUInt32:
    case dtSingle:
    case dtDate:
    case dtTime: return 4;
    case dtInt64:
    case dtUInt64:
    case dtDouble:
    case dtCurrency:
    case dtScaledBCD:
    case dtDateTime: return 8;
    case dtExtended: return 10;
    case dtSQLTimeStamp: return 16;
    case dtSQLTimeStampOffset: return 20;
    case dtDecimalBCD: return 34;
    default: return 0;
  }
}

// Relies on the order of the enumeration; a code placed between these two would be treated as a
// date.
bool IsDateKind(TDataTypeCode d) { return d >= dtDate && d <= dtSQLTimeStampOffset; }

// Validation of a date or time value read as raw bytes into scratch; the
// destination is written when valid or errors are ignored. sizeFault
// tells that the size rule failed (errors ignored).
TConvertStatus StoreCheckedDate(TConvertInfo& info, TDataTypeCode d, uint8_t* scratch, TConvertStatus sizeStatus) {
  TConvertStatus st = csSuccess;
  const bool ign = info.IgnoreConvertErrors;
  switch (d) {
    case dtDate:
    case dtTime: {
      int32_t v;
      std::memcpy(&v, scratch, 4);
      // A raw -5 for dtDate reports csInvalidDateTimeValue and, with errors ignored, stores
      // DateDelta; for dtTime it stores 0. Without that option the destination keeps its old
      // value.
      if (v < 0) {
        st = csInvalidDateTimeValue;
        v = d == dtDate ? DateDelta : 0;
      }
      if (st == csSuccess || ign) std::memcpy(info.Dest, &v, 4);
      break;
    }
    case dtDateTime: {
      double v;
      std::memcpy(&v, scratch, 8);
      // Unlike the integer kinds, a double pieced together from a wrong number of bytes is not
      // kept at all, even when it happens to be positive.
      if (v < 0 || sizeStatus != csSuccess) {
        if (v < 0) st = csInvalidDateTimeValue;
        v = kZeroDateMSecs;
      }
      if (st == csSuccess || ign) std::memcpy(info.Dest, &v, 8);
      break;
    }
    case dtSQLTimeStamp: {
      TSQLTimeStamp t;
      // scratch holds exactly FixedSize(d) bytes, so the structure must not be larger than the 16
      // given there.
      std::memcpy(&t, scratch, sizeof t);
      st = ValidateSQLTimeStampStatus(t);
      if (st == csSuccess || ign) std::memcpy(info.Dest, &t, sizeof t);
      break;
    }
    default: {
      TSQLTimeStampOffset t;
      // The same bond as above, here with 20 bytes.
      std::memcpy(&t, scratch, sizeof t);
      st = ValidateSQLTimeStampOffsetStatus(t);
      if (st == csSuccess || ign) std::memcpy(info.Dest, &t, sizeof t);
      break;
    }
  }
  // The size fault outranks the value fault, so the caller learns the first cause.
  return sizeStatus != csSuccess ? sizeStatus : st;
}

// Fixed-size destinations from raw bytes (size rule already applied into
// scratch when needed).
TConvertStatus StoreFixedFromBytes(TConvertInfo& info, TDataTypeCode d, const uint8_t* bytes, int32_t count,
                                   TConvertStatus sizeFault) {
  const int32_t n = FixedSize(d);
  const bool ign = info.IgnoreConvertErrors;
  const bool sizeOk = count == n;
  const TConvertStatus sizeStatus = sizeOk ? csSuccess : sizeFault;
  // Without ignored errors a wrong size ends here, before the destination is touched.
  if (!sizeOk && !ign) return sizeStatus;
  // Three bytes for a dtInt32 with errors ignored replace the first three bytes of the
  // destination, leave the fourth as it was and still return the fault. Six bytes are cut to four.
  const int32_t take = count < n ? count : n;
  if (IsDateKind(d)) {
    std::vector<uint8_t> scratch(static_cast<size_t>(n), 0);
    // A short source for dtDate, dtTime or dtDateTime is laid over the destination's present
    // bytes, as the plain copy at the end does; the two timestamp kinds start from zeros instead.
    if (!sizeOk && d != dtSQLTimeStamp && d != dtSQLTimeStampOffset) std::memcpy(scratch.data(), info.Dest, static_cast<size_t>(n));
    if (take > 0) std::memcpy(scratch.data(), bytes, static_cast<size_t>(take));
    return StoreCheckedDate(info, d, scratch.data(), sizeStatus);
  }
  if (d == dtBoolean) {
    // Starts at 0 so that a single source byte gives a defined value. Nonzero content of either
    // byte counts as true, and StoreBoolean writes its own form of it rather than the raw bytes.
    int16_t w = 0;
    if (take > 0) std::memcpy(&w, bytes, static_cast<size_t>(take));
    StoreBoolean(info.Dest, w != 0);
    return sizeStatus;
  }
  if (take > 0) std::memcpy(info.Dest, bytes, static_cast<size_t>(take));
  return sizeStatus;
}

std::vector<uint8_t> BlobBytes(TBlob* blob) {
  std::vector<uint8_t> bytes(static_cast<size_t>(blob->GetSize()));
  // Skipped for an empty blob, where data() may be null.
  if (!bytes.empty()) blob->Read(0, static_cast<int64_t>(bytes.size()), bytes.data());
  return bytes;
}

}  // namespace

// Tries the fixed-size kinds first, then hands text to FromMemo, and treats what is left as raw
// bytes. The source cell must refer to a blob; a missing one fails the assertion rather than
// reading as empty.
TConvertStatus FromBlob(TConvertInfo& info, TDataTypeCode s, TDataTypeCode d) {
  TBlob* blob = BlobAt(info.Source);
  KW_ASSERT(blob != nullptr, "KwDataTypeMap");
  const bool ign = info.IgnoreConvertErrors;
  if (FixedSize(d) > 0) {
    const int64_t size = blob->GetSize();
    if (size == 0) {
      // Zeros of the right size pass the size rule but still go through the date check and
      // StoreBoolean. For dtDateTime this stores 0.0 with success, not the substitute
      // kZeroDateMSecs.
      if (IsDateKind(d) || d == dtBoolean) {
        std::vector<uint8_t> zero(static_cast<size_t>(FixedSize(d)), 0);
        return StoreFixedFromBytes(info, d, zero.data(), FixedSize(d), csInvalidBlobValue);
      }
      // Numbers need no check, so they are cleared directly; this branch tolerates a null
      // destination.
      if (info.Dest) std::memset(info.Dest, 0, static_cast<size_t>(FixedSize(d)));
      return csSuccess;
    }
    const std::vector<uint8_t> bytes = BlobBytes(blob);
    // The blob must have exactly the size of the destination: 8 bytes suit dtInt64, 5 give
    // csInvalidBlobValue.
    return StoreFixedFromBytes(info, d, bytes.data(), static_cast<int32_t>(bytes.size()), csInvalidBlobValue);
  }
  if (IsTextKind(d)) return FromMemo(info, s, d);
  switch (d) {
    case dtFixedBytes:
    case dtVarBytes:
    case dtBytesByPointer:
    case dtVarBytesRef: {
      const std::vector<uint8_t> bytes = BlobBytes(blob);
      return WriteBytesWithOffsets(info, d, bytes.data(), static_cast<int32_t>(bytes.size()));
    }
    case dtVariant: {
      const std::vector<uint8_t> bytes = BlobBytes(blob);
      // Ten bytes with offset 4 give a variant of 6. With offset 12 the count becomes 0 and the
      // pointer below stays at the start, so it never points beyond the data.
      int32_t n = static_cast<int32_t>(bytes.size()) - info.SourceOffset;
      if (n < 0) n = 0;
      StoreVariant(info, VarArrayOfBytes(bytes.data() + (n > 0 ? info.SourceOffset : 0), static_cast<size_t>(n)));
      // Tells the caller how many bytes the variant received.
      info.SourceLen = n;
      return csSuccess;
    }
    default:
      (void)ign;
      return csInvalidDataMapping;
  }
}

TConvertStatus FromBytes(TConvertInfo& info, TDataTypeCode s, TDataTypeCode d) {
  const bool ign = info.IgnoreConvertErrors;
  if (FixedSize(d) > 0) {
    const uint8_t* bytes = static_cast<const uint8_t*>(info.Source);
    int32_t count = info.SourceLen;
    if (d == dtSQLTimeStamp && (s == dtVarBytes || s == dtVarBytesRef)) {
      uint16_t len;
      std::memcpy(&len, bytes, 2);
      count = len;
      bytes += 2;
    }
    // A negative length becomes 0, which fails the size rule with csInvalidBinaryValue.
    return StoreFixedFromBytes(info, d, bytes, count < 0 ? 0 : count, csInvalidBinaryValue);
  }
  // The value's bytes and count.
  const uint8_t* bytes;
  // Brings the source layouts to one form, a data pointer plus info.SourceLen, for the switch on
  // the destination below. Two layouts carry their own length, which replaces the caller's
  // SourceLen; the others rely on it.
  switch (s) {
    case dtVarBytes: {
      bytes = static_cast<const uint8_t*>(info.Source);
      uint16_t len;
      // The value starts with a 16-bit length in the machine's byte order. On a little-endian
      // machine 03 00 41 42 43 gives SourceLen 3 and data starting at 41.
      std::memcpy(&len, bytes, 2);
      info.SourceLen = len;
      bytes += 2;
      break;
    }
    case dtVarBytesRef: {
      // The cell holds a pointer to the same length-prefixed layout; a null pointer reads as an
      // empty value.
      bytes = LoadCell<const uint8_t>(info.Source);
      uint16_t len = 0;
      if (bytes) std::memcpy(&len, bytes, 2);
      info.SourceLen = len;
      if (bytes) bytes += 2;
      break;
    }
    case dtBytesByPointer:
      bytes = LoadCell<const uint8_t>(info.Source);
      break;
    default:
      bytes = static_cast<const uint8_t*>(info.Source);
      break;
  }
  static const uint8_t kNone = 0;
  // A null dtVarBytesRef has length 0 by now; the stand-by address keeps null out of the string
  // and vector constructors below.
  if (!bytes) bytes = &kNone;
  if (info.SourceLen < 0) info.SourceLen = 0;
  // The two variable kinds state their exact length, so all of their bytes count as text; these
  // two go through the trimming helpers.
  const bool trimmed = s == dtFixedBytes || s == dtBytesByPointer;
  switch (d) {
    case dtAnsiString:
    case dtAnsiStringRef: {
      int32_t len = info.SourceLen;
      const std::string text =
          trimmed ? BytesToAnsiStringTrimmed(bytes, len) : std::string(reinterpret_cast<const char*>(bytes), size_t(len));
      // From here on the length counts characters of the converted text, not source bytes, because
      // the copy routines take it together with w or text.
      info.SourceLen = static_cast<int32_t>(text.size());
      if (d == dtAnsiString)
        return CopyAnsiChars(text.c_str(), info.SourceOffset, info.SourceLen, info.Dest, info.DestOffset, info.DestLen,
                             ign);
      return CopyAnsiCharsToHeap(info.StringHeap, text.c_str(), info.SourceOffset, info.SourceLen, HeapCell(info.Dest),
                                 info.DestOffset, info.DestLen, ign);
    }
    case dtWideString:
    case dtWideStringRef: {
      int32_t len = info.SourceLen;
      const std::u16string w = trimmed ? BytesToWideStringTrimmed(bytes, len) : BytesToWideString(bytes, len);
      // Counts UTF-16 units, so a character outside the basic plane counts as two.
      info.SourceLen = static_cast<int32_t>(w.size());
      if (d == dtWideString)
        return CopyWideChars(w.c_str(), info.SourceOffset, info.SourceLen, info.Dest, info.DestOffset, info.DestLen,
                             ign);
      return CopyWideCharsToHeap(info.StringHeap, w.c_str(), info.SourceOffset, info.SourceLen, HeapCell(info.Dest),
                                 info.DestOffset, info.DestLen, ign);
    }
    case dtFixedBytes:
    case dtVarBytes:
    case dtBytesByPointer:
    case dtVarBytesRef:
    case dtBlob:
    case dtMemo:
    case dtWideMemo: {
      // Copy first: the source may live in the destination's heap buffer.
      const std::vector<uint8_t> copy(bytes, bytes + info.SourceLen);
      return WriteBytesWithOffsets(info, d, copy.data(), static_cast<int32_t>(copy.size()));
    }
    case dtVariant: {
      // Five bytes with offset 2 give 3; an offset beyond the end gives an empty array, again with
      // the pointer left at the start.
      int32_t n = info.SourceLen - info.SourceOffset;
      if (n < 0) n = 0;
      StoreVariant(info, VarArrayOfBytes(bytes + (n > 0 ? info.SourceOffset : 0), static_cast<size_t>(n)));
      info.SourceLen = n;
      return csSuccess;
    }
    case dtGuid:
      // Takes the value from its first byte; SourceOffset plays no part in this branch.
      return GuidBytesToChars(bytes, info.SourceLen, info.Dest, info.DestLen, ign);
    default:
      return csInvalidDataMapping;
  }
}

TConvertStatus FromVariant(TConvertInfo& info, TDataTypeCode, TDataTypeCode d) {
  // The source cell holds a pointer to a variant object, not the variant itself. The Var...
  // helpers signal a value they can't convert by throwing, and each branch turns that into a
  // status, so these exceptions don't leave the function.
  const TVariantObject* obj = LoadCell<const TVariantObject>(info.Source);
  KW_ASSERT(obj != nullptr, "KwDataTypeMap");
  const Variant& v = obj->Value;
  const bool ign = info.IgnoreConvertErrors;
  if (IsIntegerKind(d)) {
    // Wide enough for the full range of both 64-bit kinds, signed and unsigned, before
    // StoreInteger fits the number to the destination.
    __int128 n;
    try {
      // The reader must cover the destination's range: 4294967295 is valid for dtUInt32 but not
      // for a 32-bit signed read, so that kind goes through VarToInt64. Smaller kinds read 32
      // bits, and a 300 meant for dtUInt8 is left to StoreInteger.
      if (d == dtUInt64)
        n = VarToUInt64(v);
      else if (d == dtUInt32 || d == dtInt64)
        n = VarToInt64(v);
      else
        n = VarToInt32(v);
    } catch (const Exception&) {
      // Ignoring errors stores a 0 but does not hide the failure; the status is returned either
      // way.
      if (ign) WriteInteger(info.Dest, d, 0);
      return csInvalidIntegerValue;
    }
    return StoreInteger(info, d, n);
  }
  switch (d) {
    case dtSingle:
    case dtDouble:
    case dtCurrency:
    case dtExtended: {
      // Read at the widest precision so that dtExtended keeps what the variant gives; StoreFloat
      // narrows it for the others.
      long double x;
      try {
        x = VarToExtended(v);
      } catch (const Exception&) {
        if (ign) StoreFloat(info.Dest, d, 0);
        return csInvalidNumericValue;
      }
      StoreFloat(info.Dest, d, x);
      return csSuccess;
    }
    case dtScaledBCD:
    case dtDecimalBCD: {
      // With errors ignored, a variant that is no number goes on as 0 through the normal
      // conversion below.
      long double x = 0;
      TConvertStatus st = csSuccess;
      try {
        x = VarToExtended(v);
      } catch (const Exception&) {
        st = csInvalidNumericValue;
        if (!ign) return st;
      }
      TConvertStatus r;
      if (d == dtScaledBCD) {
        int64_t cur;
        // Loaded first so that, if the conversion leaves cur alone, copying it back changes
        // nothing.
        std::memcpy(&cur, info.Dest, 8);
        r = FloatToScaledBCD(cur, info.DestLen, info.DestScale, ign, x, false);
        std::memcpy(info.Dest, &cur, 8);
      } else {
        r = StoreDecimalText(info, GeneralFloatText(x, 15));
      }
      // The variant's own failure outranks the result of storing the substitute 0, which may well
      // have succeeded.
      return st != csSuccess ? st : r;
    }
    case dtBoolean:
      try {
        StoreBoolean(info.Dest, VarToBoolean(v));
      } catch (const Exception&) {
        if (ign) StoreBoolean(info.Dest, false);
        return csInvalidBooleanValue;
      }
      return csSuccess;
    case dtDate:
    case dtTime:
    case dtDateTime: {
      TTimeStamp rec;
      try {
        // Splits the value into a day number and the milliseconds since midnight, the two units
        // the date and time cells use.
        rec = DateTimeToTimeStamp(VarToDateTime(v));
      } catch (const Exception&) {
        // The substitute is the date-time 0 (1899-12-30 00:00), a value
        // that reads back, as for every other source.
        if (ign) {
          if (d == dtDateTime) {
            std::memcpy(info.Dest, &kZeroDateMSecs, 8);
          } else {
            const int32_t z = d == dtDate ? DateDelta : 0;
            std::memcpy(info.Dest, &z, 4);
          }
        }
        return csInvalidDateTimeValue;
      }
      TConvertStatus st = csSuccess;
      if (d == dtDate) {
        // Noon on some day has Time 43200000, which a date can't hold: the result is
        // csDataTruncated, and the bare date is stored only when errors are ignored.
        if (rec.Time != 0) st = csDataTruncated;
        if (st == csSuccess || ign) std::memcpy(info.Dest, &rec.Date, 4);
      } else if (d == dtTime) {
        // A pure time carries day 0 or the zero day DateDelta, and both pass. The variant date
        // 0.25 is day DateDelta with Time 21600000, so 06:00 is stored with success; a real
        // calendar day would be lost and is reported.
        if (rec.Date != 0 && rec.Date != DateDelta) st = csDataTruncated;
        if (st == csSuccess || ign) std::memcpy(info.Dest, &rec.Time, 4);
      } else {
        // The cast comes before the multiplication: in 32-bit integers, 25 days times 86,400,000
        // would already exceed 2,147,483,647.
        const double ms = double(rec.Date) * MSecsPerDay + rec.Time;
        std::memcpy(info.Dest, &ms, 8);
      }
      return st;
    }
    case dtAnsiString:
    case dtAnsiStringRef:
    case dtWideString:
    case dtWideStringRef: {
      TConvertStatus st = csSuccess;
      std::u16string w;
      std::string a;
      try {
        // Fills just one of the two strings, and the copy below tests the same condition, so both
        // tests have to stay in step.
        if (IsWideTextKind(d))
          w = VarToWideStr(v);
        else
          a = VarToStr(v);
      } catch (const Exception&) {
        // With errors ignored, the still empty string is copied, so the destination ends up with
        // an empty text.
        st = csInvalidDataMapping;
        if (!ign) return st;
      }
      TConvertStatus copy;
      if (IsWideTextKind(d)) {
        info.SourceLen = static_cast<int32_t>(w.size());
        copy = d == dtWideString
                   ? CopyWideChars(w.c_str(), info.SourceOffset, info.SourceLen, info.Dest, info.DestOffset, info.DestLen, ign)
                   : CopyWideCharsToHeap(info.StringHeap, w.c_str(), info.SourceOffset, info.SourceLen,
                                         HeapCell(info.Dest), info.DestOffset, info.DestLen, ign);
      } else {
        info.SourceLen = static_cast<int32_t>(a.size());
        copy = d == dtAnsiString
                   ? CopyAnsiChars(a.c_str(), info.SourceOffset, info.SourceLen, info.Dest, info.DestOffset, info.DestLen, ign)
                   : CopyAnsiCharsToHeap(info.StringHeap, a.c_str(), info.SourceOffset, info.SourceLen,
                                         HeapCell(info.Dest), info.DestOffset, info.DestLen, ign);
      }
      // A variant that has no text stays reported when errors are ignored.
      return st != csSuccess ? st : copy;
    }
    case dtFixedBytes:
    case dtVarBytes:
    case dtBytesByPointer:
    case dtVarBytesRef:
    case dtBlob: {
      const void* data;
      int32_t count;
      const TConvertStatus st = GetVariantBuffer(v, data, count);
      info.SourceLen = count;
      // An empty value writes nothing to the destination and reports its length as ending at the
      // offset.
      if (count == 0) {
        info.DestLen = info.DestOffset;
        return st;
      }
      // Copied first, as in FromBytes, so the write can't disturb its own source.
      const std::vector<uint8_t> copy(static_cast<const uint8_t*>(data), static_cast<const uint8_t*>(data) + count);
      return WriteBytesWithOffsets(info, d, copy.data(), count);
    }
    default:
      return csInvalidDataMapping;
  }
}

// The source is GUID text. For the wide and binary destinations a negative SourceLen means that
// the text ends at its terminating zero.
TConvertStatus FromGuid(TConvertInfo& info, TDataTypeCode, TDataTypeCode d) {
  const char* text = static_cast<const char*>(info.Source);
  const bool ign = info.IgnoreConvertErrors;
  switch (d) {
    case dtAnsiString:
      return CopyAnsiChars(text, info.SourceOffset, info.SourceLen, info.Dest, info.DestOffset, info.DestLen, ign);
    case dtAnsiStringRef:
      return CopyAnsiCharsToHeap(info.StringHeap, text, info.SourceOffset, info.SourceLen, HeapCell(info.Dest),
                                 info.DestOffset, info.DestLen, ign);
    case dtWideString:
    case dtWideStringRef: {
      // A braced GUID of 38 characters with SourceLen -1 gives n = 38; a length of 0 or more is
      // taken as given.
      const int32_t n = info.SourceLen < 0 ? static_cast<int32_t>(std::strlen(text)) : info.SourceLen;
      const std::u16string w = ConvertAnsiToWide(std::string_view(text, static_cast<size_t>(n)));
      info.SourceLen = static_cast<int32_t>(w.size());
      if (d == dtWideString)
        return CopyWideChars(w.c_str(), 0, info.SourceLen, info.Dest, info.DestOffset, info.DestLen, ign);
      return CopyWideCharsToHeap(info.StringHeap, w.c_str(), 0, info.SourceLen, HeapCell(info.Dest), info.DestOffset,
                                 info.DestLen, ign);
    }
    case dtFixedBytes: {
      const int32_t n = info.SourceLen < 0 ? static_cast<int32_t>(std::strlen(text)) : info.SourceLen;
      // Set to the size of a binary GUID, so the text length must be taken into n beforehand.
      info.SourceLen = 16;
      return GuidTextToBytes(text, n, info.Dest, info.DestLen, ign);
    }
    case dtVarBytes: {
      const int32_t n = info.SourceLen < 0 ? static_cast<int32_t>(std::strlen(text)) : info.SourceLen;
      info.SourceLen = 16;
      auto* dest = static_cast<uint8_t*>(info.Dest);
      // Writes behind the two bytes reserved for the length, which is known only after the
      // decoding.
      const TConvertStatus st = GuidTextToBytes(text, n, dest + 2, info.DestLen, ign);
      // The length is 16 only when the text decoded without fault and DestLen has room for 16
      // bytes; otherwise the value reads as empty whatever lies behind the prefix.
      const uint16_t len = st == csSuccess && info.DestLen >= 16 ? 16 : 0;
      std::memcpy(dest, &len, 2);
      return st;
    }
    case dtBytesByPointer:
    case dtVarBytesRef: {
      const int32_t n = info.SourceLen < 0 ? static_cast<int32_t>(std::strlen(text)) : info.SourceLen;
      // Decoded into a local array so that the common byte writer can deal with the destination's
      // layout and offsets.
      uint8_t bytes[16];
      GuidTextToBytes(text, n, bytes, 16, true);
      return WriteBytesWithOffsets(info, d, bytes, 16);
    }
    default:
      return csInvalidDataMapping;
  }
}

TConvertStatus CopyFloat64(TConvertInfo& info, TDataTypeCode, TDataTypeCode) {
  // Double and currency cells share the same 8-byte form, so the bits pass unchanged and no value
  // can be rejected.
  std::memcpy(info.Dest, info.Source, 8);
  return csSuccess;
}

TConvertStatus CopyBlobRef(TConvertInfo& info, TDataTypeCode, TDataTypeCode) {
  // Copies the pointer, not the content: afterwards both cells refer to the same blob, and no
  // reference count is changed here.
  std::memcpy(info.Dest, info.Source, sizeof(void*));
  return csSuccess;
}

// The first code parameter carries a byte count here, not a type. Copy8BitValue, Copy16BitValue
// and Copy32BitValue put 1, 2 and 4 in that slot, and both cells must have at least that many
// bytes.
TConvertStatus CopyFixedValue(TConvertInfo& info, TDataTypeCode width, TDataTypeCode) {
  std::memcpy(info.Dest, info.Source, width);
  return csSuccess;
}

}  // namespace kw::conv

namespace kw {

// The zeros fill the type slots, which this converter doesn't read.
TConvertProcedure TDataConverters::CopyFloat64Value() { return {&conv::CopyFloat64, 0, 0}; }
TConvertProcedure TDataConverters::CopyBlobReference() { return {&conv::CopyBlobRef, 0, 0}; }
TConvertProcedure TDataConverters::FromCurrencyToScaledBCD() {
  return {&conv::FromCurrencyToScaledBCD, dtCurrency, dtScaledBCD};
}
TConvertProcedure TDataConverters::Copy8BitValue() { return {&conv::CopyFixedValue, 1, 0}; }
TConvertProcedure TDataConverters::Copy16BitValue() { return {&conv::CopyFixedValue, 2, 0}; }
TConvertProcedure TDataConverters::Copy32BitValue() { return {&conv::CopyFixedValue, 4, 0}; }

// Settles special pairs first, then normalises the two codes and picks the function by the source
// alone. An unsuitable destination is therefore not noticed here: dtGuid to dtInt32 yields
// FromGuid, which answers csInvalidDataMapping when run.
TConvertProcedure TDataConverters::Get(TDataTypeCode s, TDataTypeCode d) {
  // Shared converters of the default table.
  if ((s == dtDouble && d == dtCurrency) || (s == dtCurrency && d == dtDouble)) return CopyFloat64Value();
  // Has to come before dtCurrency is replaced by dtDouble below, or the pair would end up in
  // FromFloat.
  if (s == dtCurrency && d == dtScaledBCD) return FromCurrencyToScaledBCD();
  // Blob and memo cells can share a reference, so no content is converted. Equal kinds are left
  // out and take the general route, dtMemo to dtMemo through FromMemo.
  if ((s == dtMemo || s == dtWideMemo || s == dtBlob) && (d == dtMemo || d == dtWideMemo) && s != d)
    return CopyBlobReference();
  // Currency cells hold a double, so the float converters serve them without a case of their own.
  if (s == dtCurrency) s = dtDouble;
  if (d == dtCurrency) d = dtDouble;
  // Sends memos bound for these byte kinds to FromBlob, which writes the raw bytes.
  // dtBytesByPointer is missing on purpose of the next line: both memo kinds reach FromMemo as
  // dtMemo for it.
  if ((s == dtMemo || s == dtWideMemo) && (d == dtFixedBytes || d == dtVarBytes || d == dtVarBytesRef)) s = dtBlob;
  if (s == dtWideMemo && d == dtBytesByPointer) s = dtMemo;
  // Goes to FromMemo directly as dtMemo. Other text destinations keep dtBlob and get there through
  // FromBlob, which passes that code on.
  if (s == dtBlob && (d == dtAnsiString || d == dtAnsiStringRef)) s = dtMemo;
  if ((s == dtAnsiString || s == dtAnsiStringRef) && d == dtBlob) d = dtMemo;
  TConvertProcedure::Code code = nullptr;
  switch (s) {
    case dtInt8:
    case dtUInt8:
    case dtInt16:
    case dtUInt16:
    case dtInt32:
    case dtUInt32:
    case dtInt64:
    case dtUInt64: code = &conv::FromInteger; break;
    case dtSingle:
    case dtDouble:
    case dtExtended: code = &conv::FromFloat; break;
    case dtScaledBCD: code = &conv::FromScaledBCD; break;
    case dtDecimalBCD: code = &conv::FromDecimalBCD; break;
    case dtBoolean: code = &conv::FromBoolean; break;
    case dtDate:
    case dtTime:
    case dtDateTime: code = &conv::FromDateKind; break;
    case dtSQLTimeStamp:
    case dtSQLTimeStampOffset: code = &conv::FromSQLTimeStamp; break;
    case dtAnsiString:
    case dtAnsiStringRef:
    case dtWideString:
    case dtWideStringRef: code = &conv::FromString; break;
    case dtMemo:
    case dtWideMemo: code = &conv::FromMemo; break;
    case dtBlob: code = &conv::FromBlob; break;
    case dtFixedBytes:
    case dtVarBytes:
    case dtBytesByPointer:
    case dtVarBytesRef: code = &conv::FromBytes; break;
    case dtVariant: code = &conv::FromVariant; break;
    case dtGuid: code = &conv::FromGuid; break;
    // An empty procedure tells the caller that no converter exists for this source kind.
    default: return {};
  }
  // Carries the normalised codes, not the caller's: dtCurrency to dtInt32 comes back as FromFloat
  // with dtDouble and dtInt32.
  return {code, s, d};
}

}  // namespace kw
