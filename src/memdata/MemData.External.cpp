// External value forms of field values, line-break conversion of buffers,
// rounding to scale, and the date/time forms.
#include <cmath>
#include <cstring>

#include "memdata/MemData.Blob.h"
#include "memdata/MemData.Data.h"
#include "memdata/MemData.Errors.h"
#include "memdata/MemData.Text.h"

namespace kw {

double SingleCompareTolerance = 0.0;
double FloatCompareTolerance = 0.0;
// TDateTime counts days, so this is about 0.99 ms, just under one millisecond.
double DateTimeCompareTolerance = 0.0000000115;

namespace {

// Copies through memcpy because the address may not be aligned for a 16-bit read; the other small
// helpers here do the same.
uint16_t ReadU16(const void* p) {
  uint16_t v;
  std::memcpy(&v, p, 2);
  return v;
}
void WriteU16(void* p, uint16_t v) {
  // A null target is skipped, so callers whose field has no length prefix can pass null.
  if (p) std::memcpy(p, &v, 2);
}
void* ReadPtr(const void* p) {
  void* v;
  std::memcpy(&v, p, sizeof v);
  return v;
}
void WritePtr(void* p, const void* v) { std::memcpy(p, &v, sizeof v); }

char16_t LoadW(const char16_t* p) {
  char16_t c;
  std::memcpy(&c, p, 2);
  return c;
}
void StoreW(char16_t* p, char16_t c) { std::memcpy(p, &c, 2); }

// Shared body of the three UTF-16 line-break adders.
template <class Load, class Store>
int32_t AddCRWideImpl(const char16_t* source, int32_t sourceLength, char16_t* dest, int32_t destLength,
                      bool* truncated, char16_t cr, char16_t lf, Load load, Store store) {
  int32_t i = 0, o = 0;
  bool cut = false;
  // Room is checked once per step, yet a line break writes two units. The index can therefore end
  // at destLength + 1, and dest must hold destLength + 1 units.
  while (i < sourceLength && o < destLength) {
    char16_t c = load(source + i);
    if (c == 0) break;
    // An existing CR LF is copied as a pair; otherwise its LF would gain a second CR.
    if (c == cr && i + 1 < sourceLength && load(source + i + 1) == lf) {
      store(dest + o++, cr);
      store(dest + o++, lf);
      i += 2;
    } else if (c == lf) {
      store(dest + o++, cr);
      store(dest + o++, lf);
      ++i;
    } else {
      store(dest + o++, c);
      ++i;
    }
  }
  // The LF that went over the limit sits in the terminator's slot and is overwritten below. With
  // destLength 2, "a" plus LF ends as "a" plus CR, reported as cut.
  if (o > destLength) {
    o = destLength;
    cut = true;
  }
  // Input left over counts as truncation unless the loop stopped at a zero character, which ends
  // the text early.
  if (i < sourceLength && load(source + i) != 0) cut = true;
  store(dest + o, 0);
  if (truncated) *truncated = cut;
  return o;
}

template <class Load, class Store>
int32_t RemoveCRWideImpl(const char16_t* source, int32_t sourceLength, char16_t* dest, char16_t cr, char16_t lf,
                         Load load, Store store) {
  // Drops a CR only when an LF follows, so a lone CR survives. The output is never longer than the
  // input: "a", CR, LF, "b" shrinks from 4 units to 3, and dest needs at most sourceLength + 1.
  int32_t o = 0;
  for (int32_t i = 0; i < sourceLength; ++i) {
    char16_t c = load(source + i);
    if (c == cr && i + 1 < sourceLength && load(source + i + 1) == lf) continue;
    store(dest + o++, c);
  }
  store(dest + o, 0);
  return o;
}

// Exchanges the two bytes, so 0x000D becomes 0x0D00; the cast discards the bits that the shift
// pushes above 16.
char16_t Swap(char16_t c) { return static_cast<char16_t>((c >> 8) | (c << 8)); }

}  // namespace

// Byte version of the wide adder, with the same need for destLength + 1 bytes. Scanning bytes
// works for UTF-8, since CR and LF values do not occur inside multibyte characters. A cut can
// still split a character, which GetDataToExternal repairs.
int32_t AddCRAnsi(const char* source, int32_t sourceLength, char* dest, int32_t destLength, bool* truncated) {
  int32_t i = 0, o = 0;
  bool cut = false;
  while (i < sourceLength && o < destLength) {
    char c = source[i];
    if (c == 0) break;
    if (c == '\r' && i + 1 < sourceLength && source[i + 1] == '\n') {
      dest[o++] = '\r';
      dest[o++] = '\n';
      i += 2;
    } else if (c == '\n') {
      dest[o++] = '\r';
      dest[o++] = '\n';
      ++i;
    } else {
      dest[o++] = c;
      ++i;
    }
  }
  if (o > destLength) {
    o = destLength;
    cut = true;
  }
  if (i < sourceLength && source[i] != 0) cut = true;
  dest[o] = 0;
  if (truncated) *truncated = cut;
  return o;
}

// The unnamed last parameter is ignored, so the caller must provide sourceLength + 1 bytes. Unlike
// the adder, this loop copies zero bytes and runs on to sourceLength.
int32_t RemoveCRAnsi(const char* source, int32_t sourceLength, char* dest, int32_t) {
  int32_t o = 0;
  for (int32_t i = 0; i < sourceLength; ++i) {
    if (source[i] == '\r' && i + 1 < sourceLength && source[i + 1] == '\n') continue;
    dest[o++] = source[i];
  }
  dest[o] = 0;
  return o;
}

int32_t AddCRWide(const char16_t* source, int32_t sourceLength, char16_t* dest, int32_t destLength, bool* truncated) {
  return AddCRWideImpl(source, sourceLength, dest, destLength, truncated, u'\r', u'\n', LoadW, StoreW);
}

int32_t RemoveCRWide(const char16_t* source, int32_t sourceLength, char16_t* dest, int32_t) {
  return RemoveCRWideImpl(source, sourceLength, dest, u'\r', u'\n', LoadW, StoreW);
}

int32_t AddCRWideBE(const char16_t* source, int32_t sourceLength, char16_t* dest, int32_t destLength,
                    bool* truncated) {
  // The text keeps its byte order; the two searched constants are swapped to match it instead, so
  // LF is looked for and written as 0x0A00.
  return AddCRWideImpl(source, sourceLength, dest, destLength, truncated, Swap(u'\r'), Swap(u'\n'), LoadW, StoreW);
}

int32_t RemoveCRWideBE(const char16_t* source, int32_t sourceLength, char16_t* dest, int32_t) {
  return RemoveCRWideImpl(source, sourceLength, dest, Swap(u'\r'), Swap(u'\n'), LoadW, StoreW);
}

// Rounds to scale decimals, with halves going away from zero. Zero, NaN, infinities and subnormals
// come back unchanged, as do magnitudes from 2^50 up, where neighbouring doubles are already at
// least 0.25 apart.
double RoundToScale(int32_t scale, double value) {
  if (scale <= 0 || value == 0 || !std::isnormal(value) || std::fabs(value) >= 1125899906842624.0) return value;
  const long double p = std::pow(10.0L, scale);
  const double x = value * static_cast<double>(p);
  // A value with no digits beyond the scale is returned as it is, so that multiplying and dividing
  // cannot disturb its last bits.
  if (x == std::trunc(x)) return value;
  const long double lx = x;
  // With scale 2, 1.236 becomes 123.6, then 124.1, is cut to 124 and yields 1.24. Truncation goes
  // toward zero, so the negative branch subtracts the half instead.
  if (value > 0) return static_cast<double>(std::trunc(lx + 0.5L) / p);
  return static_cast<double>(std::trunc(lx - 0.5L) / p);
}

TTimeStampValue DateTimeToTimeStampValue(TDateTime value) {
  double ms = value * static_cast<double>(kMSecsPerDay);
  // Rounds to the nearest millisecond, halves away from zero, in both signs.
  auto m = static_cast<int64_t>(ms < 0 ? std::ceil(ms - 0.5) : std::floor(ms + 0.5));
  int64_t absm = m < 0 ? -m : m;
  TTimeStampValue ts;
  // The time of day is a magnitude even before day zero. For -1.25 the total is -108000000 ms: the
  // time becomes 21600000 (06:00) and the date kDateDelta - 1.
  ts.Time = static_cast<int32_t>(absm % kMSecsPerDay);
  ts.Date = static_cast<int32_t>(m / kMSecsPerDay + kDateDelta);
  return ts;
}

TDateTime TimeStampValueToDateTime(TTimeStampValue ts) {
  double days = static_cast<double>(ts.Date - kDateDelta);
  double frac = static_cast<double>(ts.Time) / static_cast<double>(kMSecsPerDay);
  // Undoes that split: day -1 with 06:00 must give -1 - 0.25 = -1.25, so the fraction is
  // subtracted for negative days.
  return days >= 0 ? days + frac : days - frac;
}

// The format decides how much of dest is written: 8 bytes for dfMSecs and dfDateTime, 4 for dfTime
// and dfDate.
void TData::DateTimeToExternal(const void* source, void* dest, bool, TDateFormat format) const {
  TDateTime v;
  std::memcpy(&v, source, 8);
  TTimeStampValue ts = DateTimeToTimeStampValue(v);
  switch (format) {
    case dfMSecs: {
      // Multiplied as doubles because days times milliseconds per day does not fit the 32-bit
      // fields.
      double d = static_cast<double>(ts.Date) * static_cast<double>(kMSecsPerDay) + ts.Time;
      std::memcpy(dest, &d, 8);
      break;
    }
    case dfDateTime: std::memcpy(dest, &v, 8); break;
    case dfTime: std::memcpy(dest, &ts.Time, 4); break;
    case dfDate: std::memcpy(dest, &ts.Date, 4); break;
  }
}

void TData::ExternalToDateTime(void* dest, const void* source, bool, TDateFormat format) const {
  TDateTime v = 0;
  switch (format) {
    case dfMSecs: {
      double d;
      std::memcpy(&d, source, 8);
      auto ms = static_cast<int64_t>(d);
      // Time is the first member and Date the second. Any fraction of a millisecond was already
      // dropped by the integer cast.
      TTimeStampValue ts{static_cast<int32_t>(ms % kMSecsPerDay), static_cast<int32_t>(ms / kMSecsPerDay)};
      v = TimeStampValueToDateTime(ts);
      break;
    }
    case dfDateTime: std::memcpy(&v, source, 8); break;
    case dfTime: {
      // Using kDateDelta as the date makes the day part 0, so 21600000 ms becomes plain 0.25.
      TTimeStampValue ts{0, kDateDelta};
      std::memcpy(&ts.Time, source, 4);
      v = TimeStampValueToDateTime(ts);
      break;
    }
    case dfDate: {
      TTimeStampValue ts{0, 0};
      std::memcpy(&ts.Date, source, 4);
      v = TimeStampValueToDateTime(ts);
      break;
    }
  }
  std::memcpy(dest, &v, 8);
}

// Converts a stored value to its external form. On entry length is the stored length; for strings
// it may be changed to the length actually delivered, counted in bytes or UTF-16 units. Ref types
// keep a pointer in the record, so the data is reached through it. String targets need
// field->Length plus one terminator unit.
void TData::GetDataToExternal(TFieldDesc* field, const void* source, uint16_t& length, void* dest, bool* truncated) {
  if (truncated) *truncated = false;
  switch (const TDataTypeCode t = field->DataType()) {
    case dtAnsiString:
    case dtAnsiStringRef: {
      const char* s = t == dtAnsiStringRef ? static_cast<const char*>(ReadPtr(source)) : static_cast<const char*>(source);
      auto* d = static_cast<char*>(dest);
      // A null reference is delivered as an empty string.
      if (!s) {
        length = 0;
        d[0] = 0;
      } else if (NeedAddCR()) {
        bool cut = false;
        // Added CRs can push the text past the field: five characters with one LF need six places,
        // so a field of Length 5 gets a cut value.
        int32_t n = AddCRAnsi(s, length, d, field->Length, &cut);
        if (cut) {
          // Keep whole characters only, and say that the tail was lost.
          n = static_cast<int32_t>(memdata_detail::Utf8CompleteLength(d, static_cast<size_t>(n)));
          d[n] = 0;
          if (truncated) *truncated = true;
        }
        length = static_cast<uint16_t>(n);
      } else {
        std::memcpy(d, s, length);
        d[length] = 0;
      }
      break;
    }
    case dtWideString:
    case dtWideStringRef: {
      const auto* s = t == dtWideStringRef ? static_cast<const char16_t*>(ReadPtr(source))
                                           : static_cast<const char16_t*>(source);
      auto* d = static_cast<char16_t*>(dest);
      if (!s) {
        length = 0;
        std::memset(d, 0, 2);
      } else if (NeedAddCR()) {
        bool cut = false;
        int32_t n = AddCRWide(s, length, d, field->Length, &cut);
        if (cut) {
          // Keep whole characters only, and say that the tail was lost.
          if (n > 0 && LoadW(d + n - 1) >= 0xD800 && LoadW(d + n - 1) <= 0xDBFF) StoreW(d + --n, 0);
          if (truncated) *truncated = true;
        }
        length = static_cast<uint16_t>(n);
      } else {
        std::memcpy(d, s, static_cast<size_t>(length) * 2);
        // Two zero bytes end the text; memset avoids an aligned 16-bit store.
        std::memset(reinterpret_cast<char*>(d) + 2 * length, 0, 2);
      }
      break;
    }
    case dtUInt32: {
      uint32_t v;
      std::memcpy(&v, source, 4);
      // The external form is 8 bytes wide, so the value is zero-extended first.
      uint64_t w = v;
      std::memcpy(dest, &w, 8);
      break;
    }
    case dtSingle: {
      float v;
      std::memcpy(&v, source, 4);
      double w = v;
      std::memcpy(dest, &w, 8);
      break;
    }
    case dtDecimalBCD: std::memcpy(dest, source, 34); break;
    case dtDate: DateTimeToExternal(source, dest, field->HasParent(), dfDate); break;
    case dtTime: DateTimeToExternal(source, dest, field->HasParent(), dfTime); break;
    case dtDateTime: DateTimeToExternal(source, dest, field->HasParent(), dfMSecs); break;
    case dtFixedBytes: std::memcpy(dest, source, length); break;
    case dtVarBytes:
    case dtVarBytesRef: {
      const void* b = t == dtVarBytesRef ? ReadPtr(source) : source;
      // External byte values carry their own 16-bit length in front, so 3 data bytes occupy 5
      // bytes of dest.
      WriteU16(dest, length);
      if (b && length) std::memcpy(static_cast<uint8_t*>(dest) + 2, b, length);
      break;
    }
    case dtVariant: GetVariantToExternal(source, dest); break;
    case dtGuid:
      std::memcpy(dest, source, length);
      static_cast<char*>(dest)[length] = 0;
      break;
    default:
      // For a blob just the object pointer is copied; no reference is added here.
      if (field->IsBlob)
        std::memcpy(dest, source, sizeof(void*));
      else
        std::memcpy(dest, source, static_cast<size_t>(field->Size));
      break;
  }
}

// Stores an external value in a record slot, the reverse of GetDataToExternal. Values longer than
// field->Length are shortened, and the length kept goes to destLengthPrefix where there is one.
// The length argument is not used for variable bytes, which bring their own prefix.
void TData::PutDataFromExternal(TFieldDesc* field, void* dest, void* destLengthPrefix, const void* source,
                                uint16_t length, bool raw) {
  switch (const TDataTypeCode t = field->DataType()) {
    case dtAnsiString:
    case dtAnsiStringRef: {
      const auto* s = static_cast<const char*>(source);
      // Never split a UTF-8 character when the value is longer than the field.
      if (length > field->Length)
        length = static_cast<uint16_t>(memdata_detail::Utf8CutLength(s, length, field->Length));
      if (t == dtAnsiStringRef) {
        // The old buffer is returned before its pointer is overwritten, or it would leak. The slot
        // must therefore hold an initialized pointer, and source must not lie in that buffer.
        StringHeap->DisposeBuf(ReadPtr(dest));
        WritePtr(dest, StringHeap->AllocStr(s, length));
      } else {
        std::memcpy(dest, s, length);
        // Inline strings need one byte beyond field->Length for this terminator.
        static_cast<char*>(dest)[length] = 0;
      }
      WriteU16(destLengthPrefix, length);
      break;
    }
    case dtWideString:
    case dtWideStringRef: {
      const auto* s = static_cast<const char16_t*>(source);
      // Never split a surrogate pair either.
      if (length > field->Length)
        length = static_cast<uint16_t>(memdata_detail::Utf16CutLength(s, length, field->Length));
      if (t == dtWideStringRef) {
        StringHeap->DisposeBuf(ReadPtr(dest));
        WritePtr(dest, StringHeap->AllocWideStr(s, length));
      } else {
        std::memcpy(dest, s, static_cast<size_t>(length) * 2);
        std::memset(static_cast<char*>(dest) + 2 * length, 0, 2);
      }
      WriteU16(destLengthPrefix, length);
      break;
    }
    case dtSingle: {
      double v;
      std::memcpy(&v, source, 8);
      auto f = static_cast<float>(v);
      std::memcpy(dest, &f, 4);
      break;
    }
    case dtDouble: {
      double v;
      std::memcpy(&v, source, 8);
      // With raw set, the value is stored without rounding to the field's scale.
      if (!raw) v = RoundToScale(field->Scale, v);
      std::memcpy(dest, &v, 8);
      break;
    }
    case dtDate: ExternalToDateTime(dest, source, field->HasParent(), dfDate); break;
    case dtTime: ExternalToDateTime(dest, source, field->HasParent(), dfTime); break;
    case dtDateTime: ExternalToDateTime(dest, source, field->HasParent(), dfMSecs); break;
    case dtFixedBytes:
      if (length > field->Length) length = field->Length;
      std::memcpy(dest, source, length);
      WriteU16(destLengthPrefix, length);
      break;
    case dtVarBytes:
    case dtVarBytesRef: {
      // A null source stores an empty value with length 0, and a ref slot also gives up its
      // buffer.
      if (!source) {
        if (t == dtVarBytesRef) {
          StringHeap->DisposeBuf(ReadPtr(dest));
          WritePtr(dest, nullptr);
        } else {
          // Only the value's own bytes: a short field has fewer than 8.
          std::memset(dest, 0, std::min<size_t>(8, field->Length));
        }
        WriteU16(destLengthPrefix, 0);
        break;
      }
      // The count comes from the value's own prefix and is limited by the field: a prefix of 20
      // with Length 16 stores 16 bytes and records 16.
      uint16_t n = ReadU16(source);
      if (n > field->Length) n = field->Length;
      const auto* bytes = static_cast<const uint8_t*>(source) + 2;
      if (t == dtVarBytesRef) {
        StringHeap->DisposeBuf(ReadPtr(dest));
        void* buf = StringHeap->NewBuf(n);
        if (n) std::memcpy(buf, bytes, n);
        WritePtr(dest, buf);
      } else if (n) {
        std::memcpy(dest, bytes, n);
      }
      WriteU16(destLengthPrefix, n);
      break;
    }
    case dtVariant: PutVariantFromExternal(dest, source); break;
    case dtGuid:
      if (length > field->Length) length = field->Length;
      std::memcpy(dest, source, length);
      static_cast<char*>(dest)[length] = 0;
      WriteU16(destLengthPrefix, length);
      break;
    default:
      if (field->IsBlob)
        std::memcpy(dest, source, sizeof(void*));
      else
        std::memcpy(dest, source, static_cast<size_t>(field->Size));
      break;
  }
}

}  // namespace kw
