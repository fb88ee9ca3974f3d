// Field values as variants: reading a record value into a variant and
// writing a variant into a record value.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <vector>

#include "base/KwBcdVariant.h"
#include "base/KwFormat.h"
#include "base/KwNumber.h"
#include "base/KwPointerUtils.h"
#include "memdata/MemData.Blob.h"
#include "memdata/MemData.Data.h"
#include "memdata/MemData.Errors.h"
#include "memdata/MemData.Text.h"
#include "memdata/MemData.TimeStampServices.h"
#include "memdata/MemData.VariantObject.h"

namespace kw {

namespace {

// The exact type code that ByteArrayCount demands; arrays with other element types do not match
// it.
constexpr TVarType kByteArray = varArray | varByte;

// A pointer kept in a record may lie at any address, so it is loaded by bytes instead of through a
// void**.
void* ReadPtr(const void* p) { return LoadUnaligned<void*>(p); }

// Being noreturn, it lets callers leave a local such as v unassigned on the branch that fails.
[[noreturn]] void CannotConvert(TDataTypeCode t) {
  throw EConvertError(Format(memdata_msg::CannotConvertType, {static_cast<int>(t)}));
}

// Called before the value is stored, so a refused number leaves the old bytes of the record in
// place.
[[noreturn]] void OutOfRange(const Variant& v, TDataTypeCode t) {
  throw EVariantRangeError(Format("Value %s is out of range for data type %d", {VarToStr(v), static_cast<int>(t)}));
}

bool IsStringVariant(const Variant& v) { return VarIsStr(v); }

// The numeric kinds that convert to integer fields.
bool IsNumericKind(TVarType t) {
  return VarTypeIsInteger(t) || t == varSingle || t == varDouble || t == varCurrency;
}

// Text read as a whole 64-bit number (no 32-bit detour).
int64_t TextToInt64(const Variant& v) { return VarToInt64(Variant(VarToStr(v))); }

// With n = 0 the pointer is replaced by null, so it does not matter what data() of an empty vector
// returned.
Variant BytesVariant(const void* p, size_t n) { return VarArrayOfBytes(n ? p : nullptr, n); }

// The bounds are inclusive: 0 to 3 counts 4 bytes. A high bound below the low one, as in an empty
// array, counts 0.
size_t ByteArrayCount(const Variant& v) {
  KW_MEMDATA_CHECK(v.VType() == kByteArray, "Invalid VType");
  int32_t lo = VarArrayLowBound(v, 1), hi = VarArrayHighBound(v, 1);
  return hi >= lo ? static_cast<size_t>(hi - lo + 1) : 0;
}

}  // namespace

// The type code decides how valuePtr is read. For the Ref types, blobs and variants it points at a
// slot that holds a pointer; for the others it points at the value itself. The length matters only
// to text, GUID and byte types, and counts 16-bit units for wide text. No null flag is looked at
// here, so the caller must have dealt with null fields before.
void TData::GetDataAsVariant(const void* valuePtr, uint16_t length, TDataTypeCode dataType, uint16_t,
                             bool hasParent, bool fixed, Variant& value, bool oldValue) {
  const bool trim = fixed ? TrimFixedChar : TrimVarChar;
  switch (dataType) {
    case dtAnsiString:
    case dtAnsiStringRef: {
      const char* s = dataType == dtAnsiStringRef ? static_cast<const char*>(ReadPtr(valuePtr))
                                                  : static_cast<const char*>(valuePtr);
      // A null heap pointer reads as empty text, not as Null.
      size_t n = s ? length : 0;
      if (trim && s) n = memdata_detail::TrimmedLength(s, n);
      value = Variant(std::string(s ? s : "", n));
      break;
    }
    case dtWideString:
    case dtWideStringRef: {
      const auto* s = dataType == dtWideStringRef ? static_cast<const char16_t*>(ReadPtr(valuePtr))
                                                  : static_cast<const char16_t*>(valuePtr);
      size_t n = s ? length : 0;
      if (trim && s) n = memdata_detail::TrimmedLengthW(s, n);
      std::u16string w(n, u'\0');
      // Copied by bytes because the text may start at an odd address, where reading char16_t
      // directly is not allowed.
      if (n) std::memcpy(w.data(), s, n * 2);
      value = Variant(std::move(w));
      break;
    }
    case dtInt8: value = Variant(LoadUnaligned<int8_t>(valuePtr)); break;
    case dtInt16: value = Variant(LoadUnaligned<int16_t>(valuePtr)); break;
    case dtInt32: value = Variant(LoadUnaligned<int32_t>(valuePtr)); break;
    case dtInt64: value = Variant(static_cast<long long>(LoadUnaligned<int64_t>(valuePtr))); break;
    case dtUInt8: value = Variant(LoadUnaligned<uint8_t>(valuePtr)); break;
    case dtUInt16: value = Variant(LoadUnaligned<uint16_t>(valuePtr)); break;
    case dtUInt32: value = Variant(LoadUnaligned<uint32_t>(valuePtr)); break;
    case dtUInt64: value = Variant(static_cast<unsigned long long>(LoadUnaligned<uint64_t>(valuePtr))); break;
    case dtSingle: value = Variant(LoadUnaligned<float>(valuePtr)); break;
    // Currency fields are stored as a double; it is dtScaledBCD that holds the scaled 64-bit
    // integer of a Currency.
    case dtDouble:
    case dtCurrency: value = Variant(LoadUnaligned<double>(valuePtr)); break;
    // The variant carries a double, so digits of the 80-bit value beyond its 53 bits are lost on
    // reading.
    case dtExtended: value = Variant(static_cast<double>(Extended80::FromBytes(valuePtr).ToLongDouble())); break;
    case dtScaledBCD: value = Variant(Currency::FromScaled(LoadUnaligned<int64_t>(valuePtr))); break;
    case dtDecimalBCD: value = VarFMTBcdCreate(LoadUnaligned<TBcd>(valuePtr)); break;
    case dtDate: {
      int32_t day;
      DateTimeToExternal(valuePtr, &day, hasParent, dfDate);
      // Moves the day number, where 0001-01-01 is day 1, to the day count of TDateTime.
      value = Variant::FromDate(static_cast<double>(day - kDateDelta));
      break;
    }
    case dtTime: {
      int32_t ms;
      DateTimeToExternal(valuePtr, &ms, hasParent, dfTime);
      // TDateTime keeps the time as a fraction of a day: 21600000 ms gives 0.25, which is 06:00.
      value = Variant::FromDate(static_cast<double>(ms) / static_cast<double>(kMSecsPerDay));
      break;
    }
    case dtDateTime: {
      double ms;
      DateTimeToExternal(valuePtr, &ms, hasParent, dfMSecs);
      // The external form is one count of milliseconds, split here into time and day: 176400000
      // gives day 2 and 3600000 ms, which is 01:00. The count needs 64 bits, and a fraction of a
      // millisecond is dropped.
      auto m = static_cast<int64_t>(ms);
      value = Variant::FromDate(TimeStampValueToDateTime(
          {static_cast<int32_t>(m % kMSecsPerDay), static_cast<int32_t>(m / kMSecsPerDay)}));
      break;
    }
    case dtSQLTimeStamp: {
      // The callback is fetched on each read because it is installed at run time; while it is null
      // the read fails with the conversion error instead of calling through a null pointer.
      auto create = SQLTimeStampServices().VarSQLTimeStampCreate;
      if (!create) CannotConvert(dataType);
      create(value, LoadUnaligned<TSQLTimeStampImage>(valuePtr));
      break;
    }
    case dtSQLTimeStampOffset: {
      // The zone travels with the value: a key, filter or parameter built
      // from it names the same instant.
      auto create = SQLTimeStampServices().VarSQLTimeStampOffsetCreate;
      if (!create) CannotConvert(dataType);
      create(value, LoadUnaligned<TSQLTimeStampOffsetImage>(valuePtr));
      break;
    }
    // Any nonzero 16-bit value is true, which fits the writing side, where numbers other than 1
    // may be stored.
    case dtBoolean: value = Variant(LoadUnaligned<uint16_t>(valuePtr) != 0); break;
    case dtFixedBytes: value = BytesVariant(valuePtr, length); break;
    case dtVarBytes: value = BytesVariant(valuePtr, length); break;
    case dtVarBytesRef: value = BytesVariant(ReadPtr(valuePtr), length); break;
    case dtBlob:
    case dtMemo:
    case dtWideMemo: {
      // The untyped pointer goes back to TSharedObject first, and the dynamic cast then checks the
      // real class. An empty slot or an object that is no blob reads as Null.
      auto* blob = dynamic_cast<TBlob*>(static_cast<TSharedObject*>(ReadPtr(valuePtr)));
      if (!blob) {
        value = Variant::Null();
        break;
      }
      // An old value is read by switching the blob itself to its rollback content for a moment.
      // This is done only when there is such content and the switch is still off, so a blob that
      // was already switched stays as it was found.
      const bool view = oldValue && blob->HasRollback() && !blob->UseRollback();
      if (view) blob->SetUseRollback(true);
      try {
        if (blob->IsNull()) {
          value = Variant::Null();
        } else if (dataType == dtBlob) {
          std::vector<uint8_t> b = blob->GetAsBytes();
          value = BytesVariant(b.data(), b.size());
        } else if (dataType == dtMemo) {
          value = Variant(blob->ReadAsString());
        } else {
          value = Variant(blob->GetAsWideString());
        }
      } catch (...) {
        // The switch belongs to the blob object, not to this call, so it must be undone on failure
        // too; otherwise later reads would still get the old content.
        if (view) blob->SetUseRollback(false);
        throw;
      }
      if (view) blob->SetUseRollback(false);
      break;
    }
    case dtVariant: {
      auto* obj = static_cast<TVariantObject*>(static_cast<TSharedObject*>(ReadPtr(valuePtr)));
      // An empty slot gives a default variant here, whereas an empty blob slot gives Null.
      value = obj ? obj->Value : Variant();
      break;
    }
    case dtGuid: {
      // A GUID is kept as text, and unlike the string types it is never trimmed.
      std::string s(static_cast<const char*>(valuePtr), length);
      value = Variant(s.empty() ? std::string("{00000000-0000-0000-0000-000000000000}") : s);
      break;
    }
    default: CannotConvert(dataType);
  }
}

// Converts the value to the stored form of dataType and writes it at dest. The length is the
// capacity of the field, in 16-bit units for wide text, while destLengthPrefix, which may be null,
// receives the length really stored. For the Ref types dest must already hold an initialised
// pointer, because the old buffer is released before the new one is stored. Empty and Null values
// are not singled out here; PutFieldAsVariant handles them first.
void TData::PutDataAsVariant(void* dest, void* destLengthPrefix, TDataTypeCode dataType, uint16_t length,
                             int16_t scale, bool hasParent, const Variant& value, bool raw) {
  const TVarType vt = value.VType();
  switch (dataType) {
    case dtAnsiString:
    case dtAnsiStringRef:
    case dtGuid: {
      std::string s = VarToStr(value);
      // Text that is too long is cut, not refused. With length 5, four letters followed by a
      // two-byte character make 6 bytes, and only the 4 letters are stored.
      auto n = static_cast<uint16_t>(memdata_detail::Utf8CutLength(s.data(), s.size(), length));
      if (dataType == dtAnsiStringRef) {
        // The old buffer goes back to the heap first, since overwriting the slot would lose the
        // pointer to it.
        StringHeap->DisposeBuf(ReadPtr(dest));
        StoreUnaligned<void*>(dest, StringHeap->AllocStr(s.data(), n));
      } else {
        std::memcpy(dest, s.data(), n);
        // The terminator comes after the text, so an inline slot needs room for length + 1 bytes.
        static_cast<char*>(dest)[n] = 0;
      }
      if (destLengthPrefix) StoreUnaligned<uint16_t>(destLengthPrefix, n);
      break;
    }
    case dtWideString:
    case dtWideStringRef: {
      std::u16string s = VarToWideStr(value);
      auto n = static_cast<uint16_t>(memdata_detail::Utf16CutLength(s.data(), s.size(), length));
      if (dataType == dtWideStringRef) {
        StringHeap->DisposeBuf(ReadPtr(dest));
        StoreUnaligned<void*>(dest, StringHeap->AllocWideStr(s.data(), n));
      } else {
        std::memcpy(dest, s.data(), static_cast<size_t>(n) * 2);
        // The terminating unit is written by bytes because dest may be unaligned; the slot needs
        // room for length + 1 units.
        std::memset(static_cast<char*>(dest) + 2 * n, 0, 2);
      }
      if (destLengthPrefix) StoreUnaligned<uint16_t>(destLengthPrefix, n);
      break;
    }
    case dtInt8:
    case dtUInt8: {
      int64_t v = VarToInt64(value);
      // Here length is the stored width in bytes. In a two-byte slot -1 becomes 0xFFFF, and the
      // reading side, which loads one byte, gets 0xFF on a little-endian machine and so -1 again.
      KW_ASSERT(length == 1 || length == 2, "MemData");
      // Out-of-range values fail instead of keeping only the low bits (the
      // value reads back as an 8-bit integer whatever the stored width).
      const int64_t lo = dataType == dtInt8 ? INT8_MIN : 0;
      const int64_t hi = dataType == dtInt8 ? INT8_MAX : UINT8_MAX;
      if (v < lo || v > hi) OutOfRange(value, dataType);
      if (length == 1)
        StoreUnaligned<uint8_t>(dest, static_cast<uint8_t>(v));
      else
        StoreUnaligned<uint16_t>(dest, static_cast<uint16_t>(v));
      break;
    }
    case dtInt16:
    case dtUInt16:
    case dtInt32:
    case dtUInt32: {
      int64_t v;
      // An unsigned 64-bit value is capped at INT64_MAX before the cast. Without the cap 2^63
      // would turn negative; with it the value stays above every upper limit below and is refused
      // as out of range.
      if (IsNumericKind(vt))
        v = vt == varUInt64 ? static_cast<int64_t>(std::min<uint64_t>(VarToUInt64(value), INT64_MAX)) : VarToInt64(value);
      else if (IsStringVariant(value))
        v = TextToInt64(value);
      else
        CannotConvert(dataType);
      // Out-of-range values fail instead of keeping only the low bits.
      const int64_t lo = dataType == dtInt16 ? INT16_MIN : dataType == dtInt32 ? INT32_MIN : 0;
      const int64_t hi = dataType == dtInt16 ? INT16_MAX : dataType == dtUInt16 ? UINT16_MAX
                         : dataType == dtInt32 ? INT32_MAX : UINT32_MAX;
      if (v < lo || v > hi) OutOfRange(value, dataType);
      // Signed and unsigned types of one width share a store, as the bits are the same: -1 is
      // written as 0xFFFF and reads back as -1 from dtInt16.
      if (dataType == dtInt16 || dataType == dtUInt16)
        StoreUnaligned<uint16_t>(dest, static_cast<uint16_t>(v));
      else
        StoreUnaligned<uint32_t>(dest, static_cast<uint32_t>(v));
      break;
    }
    case dtInt64: {
      int64_t v;
      if (IsNumericKind(vt))
        v = VarToInt64(value);
      else if (IsStringVariant(value))
        v = TextToInt64(value);
      else
        CannotConvert(dataType);
      StoreUnaligned<int64_t>(dest, v);
      break;
    }
    case dtUInt64: {
      // Read as unsigned: a negative value fails instead of wrapping, and
      // texts above the signed range are kept.
      uint64_t v;
      if (IsNumericKind(vt) || IsStringVariant(value))
        v = VarToUInt64(value);
      else
        CannotConvert(dataType);
      StoreUnaligned<uint64_t>(dest, v);
      break;
    }
    case dtBoolean: {
      uint16_t v;
      if (vt == varBoolean)
        v = value.VBoolean() ? 1 : 0;
      else if (IsNumericKind(vt)) {
        // The integer value when it fits the 16 bits; a larger one is true
        // (its low bits alone could read as false).
        const long double x = VarToExtended(value);
        // For example, 65536 has sixteen zero low bits and is stored as 1, while -1 fits and is
        // stored as 0xFFFF, which also reads as true.
        v = x >= -32768.0L && x <= 65535.0L ? static_cast<uint16_t>(VarToInt64(value)) : 1;
      } else if (IsStringVariant(value))
        v = VarToBoolean(value) ? 1 : 0;
      else
        CannotConvert(dataType);
      StoreUnaligned<uint16_t>(dest, v);
      break;
    }
    case dtSingle:
    case dtDouble:
    case dtCurrency:
    case dtExtended: {
      if (!(IsNumericKind(vt) || IsStringVariant(value) || vt == varDate || vt == varBoolean)) CannotConvert(dataType);
      double v = VarToDouble(value);
      // Integers have no fraction to round, and raw asks for the value as it comes. Rounding is
      // done in double, before a dtSingle value is narrowed to float.
      if (!VarTypeIsInteger(vt) && !raw) v = RoundToScale(scale, v);
      // For dtExtended an integer is read again as a long double, because v has passed through a
      // double with 53 bits: 9007199254740993 would already have become 9007199254740992.
      if (dataType == dtSingle)
        StoreUnaligned<float>(dest, static_cast<float>(v));
      else if (dataType == dtExtended)
        Extended80::FromLongDouble(VarTypeIsInteger(vt) ? VarToExtended(value) : v).CopyTo(dest);
      else
        StoreUnaligned<double>(dest, v);
      break;
    }
    // Stores the scaled integer of the Currency, the same number that the reading side hands to
    // FromScaled.
    case dtScaledBCD: StoreUnaligned<int64_t>(dest, VarToCurrency(value).value); break;
    case dtDecimalBCD: StoreUnaligned<TBcd>(dest, VarToBcd(value)); break;
    case dtDate:
    case dtTime:
    case dtDateTime: {
      double v = VarToDateTime(value);
      // The format code says that v is a TDateTime itself; dataType is not passed on, so one call
      // serves all three types.
      ExternalToDateTime(dest, &v, hasParent, dfDateTime);
      break;
    }
    case dtSQLTimeStamp:
    case dtSQLTimeStampOffset: {
      const TSQLTimeStampServices& services = SQLTimeStampServices();
      // The test for a zone is optional: if its callback is not installed, the value is written
      // through the plain time stamp path below.
      if (dataType == dtSQLTimeStampOffset && services.VarIsSQLTimeStampOffset &&
          services.VarIsSQLTimeStampOffset(value)) {
        // A value with its own zone is stored whole.
        StoreUnaligned<TSQLTimeStampOffsetImage>(dest, services.VarToSQLTimeStampOffset(value));
        break;
      }
      // Other values give the date and time; a zone offset stays as it was.
      auto read = services.VarToSQLTimeStamp;
      if (!read) CannotConvert(dataType);
      // TimeStamp is the first member of the offset image, so for dtSQLTimeStampOffset this writes
      // the first 16 of its 20 bytes.
      StoreUnaligned<TSQLTimeStampImage>(dest, read(value));
      break;
    }
    case dtFixedBytes:
    case dtVarBytes:
    case dtVarBytesRef: {
      size_t n = ByteArrayCount(value);
      // Bytes that do not fit are refused, whereas text is cut. The check also keeps n within the
      // 16 bits of the length prefix.
      KW_MEMDATA_CHECK(n <= length, "Invalid data size");
      // The value is const, so the data pointer is taken from a copy, which has to live until the
      // bytes have been copied out.
      Variant copy = value;
      const void* data = VarArrayDataPtr(copy);
      if (dataType == dtVarBytesRef) {
        StringHeap->DisposeBuf(ReadPtr(dest));
        void* buf = StringHeap->NewBuf(static_cast<int32_t>(n));
        if (n) std::memcpy(buf, data, n);
        StoreUnaligned<void*>(dest, buf);
      } else if (n) {
        std::memcpy(dest, data, n);
      }
      if (destLengthPrefix) StoreUnaligned<uint16_t>(destLengthPrefix, static_cast<uint16_t>(n));
      break;
    }
    case dtBlob:
    case dtMemo:
    case dtWideMemo: {
      // The blob object must already be in the slot: it is filled, not replaced, so whoever else
      // refers to it sees the new content.
      auto* blob = dynamic_cast<TBlob*>(static_cast<TSharedObject*>(ReadPtr(dest)));
      KW_MEMDATA_CHECK(blob != nullptr, "Object for blob field = nil");
      if (dataType == dtWideMemo)
        blob->SetAsWideString(VarToWideStr(value));
      else
        blob->SetAsString(VarToStr(value));
      break;
    }
    case dtVariant: {
      auto* obj = static_cast<TVariantObject*>(static_cast<TSharedObject*>(ReadPtr(dest)));
      // Unlike a blob, a variant object is created at the first write; later writes reuse it and
      // only replace its Value.
      if (!obj) {
        obj = new TVariantObject();
        StoreUnaligned<void*>(dest, obj->GetHandle());
      }
      obj->Value = value;
      break;
    }
    default: CannotConvert(dataType);
  }
}

// Checks for null before any value is read, then takes one of two ways: a field with a parent gets
// its value from the owner object through GetChildFieldValue, and any other field is read in place
// from the record buffer.
void TData::GetFieldAsVariant(TFieldDesc* field, void* recBuf, Variant& value, bool oldValue) {
  if (GetNull(field, recBuf)) {
    value = Variant::Null();
    return;
  }
  if (field->HasParent()) {
    void* v = nullptr;
    uint16_t len = 0;
    bool blank = true, noCopy = true;
    GetChildFieldValue(field, recBuf, v, len, blank, noCopy);
    try {
      if (blank || !v)
        value = Variant::Null();
      else
        GetDataAsVariant(v, len, field->DataType(), field->SubDataType(), true, field->Fixed, value, oldValue);
    } catch (...) {
      // When noCopy comes back false, v is a buffer that this method must free, also when the
      // conversion throws.
      if (!noCopy) std::free(v);
      throw;
    }
    if (!noCopy) std::free(v);
    return;
  }
  uint8_t* base = static_cast<uint8_t*>(recBuf);
  // A field without a stored length passes 0, which the number, date and time cases never look at.
  uint16_t len = field->HasValueLen ? LoadUnaligned<uint16_t>(base + field->DataOffset) : 0;
  GetDataAsVariant(base + field->Offset, len, field->DataType(), field->SubDataType(), false, field->Fixed, value,
                   oldValue);
}

// Converts a value that the caller has already located. With inlineHeapKinds set, valuePtr points
// at the characters or bytes themselves, so the Ref types are read as their inline twins;
// otherwise the first characters would be taken for an address.
void TData::GetValueAsVariant(TFieldDesc* field, void* valuePtr, uint16_t length, Variant& value, bool oldValue,
                              bool inlineHeapKinds) {
  TDataTypeCode t = field->DataType();
  if (inlineHeapKinds) {
    if (t == dtAnsiStringRef) t = dtAnsiString;
    if (t == dtWideStringRef) t = dtWideString;
    if (t == dtVarBytesRef) t = dtVarBytes;
  }
  GetDataAsVariant(valuePtr, length, t, field->SubDataType(), field->HasParent(), field->Fixed, value, oldValue);
}

// Like GetFieldAsVariant, but the value of a field without a parent goes through GetValueBuffer,
// which may return a separate buffer in place of the field's own bytes.
void TData::GetMappedFieldAsVariant(TFieldDesc* field, void* recBuf, Variant& value, bool oldValue,
                                    bool inlineHeapKinds) {
  if (field->HasParent()) {
    GetFieldAsVariant(field, recBuf, value, oldValue);
    return;
  }
  if (GetNull(field, recBuf)) {
    value = Variant::Null();
    return;
  }
  uint8_t* base = static_cast<uint8_t*>(recBuf);
  uint16_t len = field->HasValueLen ? LoadUnaligned<uint16_t>(base + field->DataOffset) : 0;
  void* v = GetValueBuffer(field, base + field->Offset);
  // An address other than that of the field means a separate buffer, which must be freed on both
  // ways out.
  const bool allocated = v != base + field->Offset;
  try {
    // If the value is still in the record, a Ref slot there holds a pointer that has to be
    // followed, so the caller's flag counts only for a separate buffer.
    GetValueAsVariant(field, v, len, value, oldValue, inlineHeapKinds && allocated);
  } catch (...) {
    if (allocated) std::free(v);
    throw;
  }
  if (allocated) std::free(v);
}

// Writes a value and keeps the null and changed flags in step with it. Both Empty and Null make
// the field null, and that counts as a change as well.
void TData::PutFieldAsVariant(TFieldDesc* field, void* recBuf, const Variant& value, bool raw) {
  if (VarIsEmpty(value) || VarIsNull(value)) {
    SetNull(field, recBuf, true);
    SetChanged(field, recBuf, true);
    return;
  }
  if (field->HasParent()) {
    // The owner object takes the value in the field's external form (text
    // with its length, a number, a date-time as milliseconds), as PutField
    // hands it; the attribute becomes not null by the write itself.
    const TDataTypeCode t = field->DataType();
    // Room for the inline size, four bytes for each character and the terminator, and a reserve:
    // Size 20 and Length 10 give 20 + 44 + 16 = 80 bytes. A negative Size counts as 0. The zero
    // fill matters because PutDataAsVariant releases the pointer it finds in the slot of a Ref
    // type.
    std::vector<uint8_t> buf(size_t(std::max<int32_t>(field->Size, 0)) + 4 * (size_t(field->Length) + 1) + 16, 0);
    uint16_t len = 0;
    PutDataAsVariant(buf.data(), &len, t, field->Length, field->Scale, true, value, raw);
    if (t == dtDate || t == dtTime || t == dtDateTime) {
      // Converted into a separate variable first, since the buffer is the source of the conversion
      // and then takes its result.
      double ms = 0;
      DateTimeToExternal(buf.data(), &ms, true, dfMSecs);
      std::memcpy(buf.data(), &ms, sizeof ms);
    }
    PutChildFieldValue(field, recBuf, buf.data(), len);
    SetChanged(field, recBuf, true);
    return;
  }
  uint8_t* base = static_cast<uint8_t*>(recBuf);
  // A field that keeps no length passes null, so no prefix is written over other record bytes.
  PutDataAsVariant(base + field->Offset, field->HasValueLen ? base + field->DataOffset : nullptr, field->DataType(),
                   field->Length, field->Scale, false, value, raw);
  // The flags follow the write, so a conversion that throws leaves them as they were.
  SetNull(field, recBuf, false);
  SetChanged(field, recBuf, true);
}

}  // namespace kw
