// Converters whose source is an integer, a float, currency, a BCD kind or
// a Boolean.
#include <cmath>
#include <cstring>

#include "base/KwFunctions.Number.h"
#include "base/KwNumber.h"
#include "conversion/KwDataConverters.Families.h"
#include "conversion/KwDataConverters.Writers.h"

namespace kw::conv {

namespace {

// Converts integers, floats, currency, BCD values and Booleans into the destination kind d. Each
// converter loads the source into a wide local form, then either stores it directly or passes it
// to a shared writer for integers, text, bytes or BCD. Where a conversion has two steps that can
// fail, the status of the first takes precedence over that of the second. IgnoreConvertErrors lets
// a clamped or truncated value be stored, but the status is still returned.
constexpr __int128 kScaledLimit = 922337203685477;

// A 128-bit result holds the full range of both int64_t and uint64_t, so later range tests need no
// separate signed and unsigned paths. Codes not listed are read as 8 unsigned bytes.
__int128 ReadInteger(const void* p, TDataTypeCode kind) {
  switch (kind) {
    case dtInt8: { int8_t v; std::memcpy(&v, p, 1); return v; }
    case dtUInt8: { uint8_t v; std::memcpy(&v, p, 1); return v; }
    case dtInt16: { int16_t v; std::memcpy(&v, p, 2); return v; }
    case dtUInt16: { uint16_t v; std::memcpy(&v, p, 2); return v; }
    case dtInt32: { int32_t v; std::memcpy(&v, p, 4); return v; }
    case dtUInt32: { uint32_t v; std::memcpy(&v, p, 4); return v; }
    case dtInt64: { int64_t v; std::memcpy(&v, p, 8); return v; }
    default: { uint64_t v; std::memcpy(&v, p, 8); return v; }
  }
}

std::string IntegerText(__int128 v) {
  return v < 0 ? IntToStr(static_cast<int64_t>(v)) : UIntToStr(static_cast<uint64_t>(v));
}

// The variant keeps the width and sign of the source type. The casts lose nothing as long as kind
// is the code that v was read with.
Variant IntegerVariant(__int128 v, TDataTypeCode kind) {
  switch (kind) {
    case dtInt8: return Variant(static_cast<int8_t>(v));
    case dtUInt8: return Variant(static_cast<uint8_t>(v));
    case dtInt16: return Variant(static_cast<int16_t>(v));
    case dtUInt16: return Variant(static_cast<uint16_t>(v));
    case dtInt32: return Variant(static_cast<int32_t>(v));
    case dtUInt32: return Variant(static_cast<uint32_t>(v));
    case dtInt64: return Variant(static_cast<long long>(v));
    default: return Variant(static_cast<unsigned long long>(v));
  }
}

int64_t ReadInt64(const void* p) {
  int64_t v;
  std::memcpy(&v, p, 8);
  return v;
}

// Runs a scaled-BCD store on the destination without touching it unless
// the primitive writes.
template <class F>
TConvertStatus WithScaledDest(TConvertInfo& info, F f) {
  // The local starts out with the current destination bytes, so if f leaves it alone the same
  // bytes are written back. The destination must therefore be 8 bytes that can be read as well as
  // written, even for a conversion that fails.
  int64_t v = ReadInt64(info.Dest);
  const TConvertStatus st = f(v);
  std::memcpy(info.Dest, &v, 8);
  return st;
}

TConvertStatus StoreFitted(TConvertInfo& info, const TBcd& value) {
  TBcd out;
  // DestLen and DestScale set the limits the value is fitted to. On failure the output is copied
  // only when errors are ignored.
  const TConvertStatus st = FitDecimalBCD(out, info.DestLen, info.DestScale, info.IgnoreConvertErrors, value);
  if (st == csSuccess || info.IgnoreConvertErrors) std::memcpy(info.Dest, &out, sizeof out);
  return st;
}

// Text and memo destinations of a number text with the number-text test.
TConvertStatus WriteNumberText(TConvertInfo& info, TDataTypeCode d, const std::string& t) {
  if (d == dtMemo || d == dtWideMemo) {
    // A memo is tested against DestLen only when that is positive; otherwise its length is
    // unlimited. String targets below are tested in every case.
    const TConvertStatus pre = info.DestLen > 0 ? NumberTextStatus(t, info.DestLen) : csSuccess;
    return WriteText(info, d, t, pre, false);
  }
  return WriteText(info, d, t, NumberTextStatus(t, info.DestLen), false);
}

}  // namespace

TConvertStatus FromInteger(TConvertInfo& info, TDataTypeCode s, TDataTypeCode d) {
  const __int128 v = ReadInteger(info.Source, s);
  if (IsIntegerKind(d)) return StoreInteger(info, d, v);
  switch (d) {
    case dtSingle:
    case dtDouble:
    case dtCurrency:
    case dtExtended:
      StoreFloat(info.Dest, d, static_cast<long double>(v));
      return csSuccess;
    case dtScaledBCD: {
      TConvertStatus st = csSuccess;
      // This product cannot overflow: a 64-bit value times 10000 stays far below the 128-bit
      // limit. The narrowing to int64_t further down is valid only because of the range test that
      // follows.
      __int128 scaled = v * 10000;
      // kScaledLimit is the largest whole number that still fits int64_t after scaling by 10000. A
      // source of 1,000,000,000,000,000 exceeds it, so with errors ignored 9223372036854770000
      // goes on to the scale check and csValueOutOfRange is returned.
      if (v > kScaledLimit || v < -kScaledLimit) {
        st = csValueOutOfRange;
        if (!info.IgnoreConvertErrors) return st;
        scaled = (v < 0 ? -kScaledLimit : kScaledLimit) * 10000;
      }
      const TConvertStatus sc = WithScaledDest(info, [&](int64_t& dst) {
        return CheckScaledBCDScale(static_cast<int64_t>(scaled), dst, info.DestLen, info.DestScale,
                                   info.IgnoreConvertErrors);
      });
      return st != csSuccess ? st : sc;
    }
    case dtDecimalBCD:
      return StoreDecimalText(info, IntegerText(v));
    case dtBoolean:
      StoreBoolean(info.Dest, v != 0);
      return csSuccess;
    case dtAnsiString:
    case dtAnsiStringRef:
    case dtWideString:
    case dtWideStringRef:
      return WriteText(info, d, IntegerText(v), csSuccess, true);
    case dtMemo:
    case dtWideMemo:
      return WriteText(info, d, IntegerText(v), csSuccess, false);
    case dtFixedBytes:
    case dtVarBytes:
    case dtBytesByPointer:
    case dtVarBytesRef:
    case dtBlob:
      // The bytes are taken from the source itself, so their number follows the source type s and
      // not the widened v.
      return WriteRawBytes(info, d, info.Source, IntegerWidth(s));
    case dtVariant:
      StoreVariant(info, IntegerVariant(v, s));
      return csSuccess;
    default:
      return csInvalidDataMapping;
  }
}

TConvertStatus FromFloat(TConvertInfo& info, TDataTypeCode s, TDataTypeCode d) {
  long double x;
  int width;
  // The digit count limits the generated text. A single holding 0.1 widens to 0.100000001490116 at
  // 15 digits, whereas 7 digits give 0.1 again.
  int digits = 15;
  if (s == dtSingle) {
    float f;
    std::memcpy(&f, info.Source, 4);
    x = f;
    width = 4;
    digits = 7;
  } else if (s == dtExtended) {
    // The 80-bit format is decoded from its 10 bytes, because the size and layout of long double
    // differ between platforms.
    x = Extended80::FromBytes(info.Source).ToLongDouble();
    width = 10;
  } else {
    double f;
    std::memcpy(&f, info.Source, 8);
    x = f;
    width = 8;
  }
  if (IsIntegerKind(d)) {
    __int128 n;
    // The flag tells the truncation that the target is dtUInt64, whose upper range exceeds
    // int64_t. StoreInteger then checks n against the actual target width. With errors ignored n
    // is used after a failure too, so TruncFloatToInt has to set it on that path as well.
    const TConvertStatus st = TruncFloatToInt(x, d == dtUInt64, n);
    if (st != csSuccess && !info.IgnoreConvertErrors) return st;
    const TConvertStatus ds = StoreInteger(info, d, n);
    return st != csSuccess ? st : ds;
  }
  switch (d) {
    case dtSingle:
      // Infinities are caught here as well, while NaN fails both comparisons and goes on to the
      // plain store. A source of 1e39 with errors ignored stores 3.4e38 and still returns
      // csValueOutOfRange.
      if (x < -3.4e38L || x > 3.4e38L) {
        if (info.IgnoreConvertErrors) StoreFloat(info.Dest, d, x < 0 ? -3.4e38L : 3.4e38L);
        return csValueOutOfRange;
      }
      StoreFloat(info.Dest, d, x);
      return csSuccess;
    case dtDouble:
    case dtCurrency:
    case dtExtended:
      StoreFloat(info.Dest, d, x);
      return csSuccess;
    case dtScaledBCD:
      return WithScaledDest(info, [&](int64_t& dst) {
        return FloatToScaledBCD(dst, info.DestLen, info.DestScale, info.IgnoreConvertErrors, x, false);
      });
    case dtDecimalBCD:
      return StoreDecimalText(info, GeneralFloatText(x, digits));
    case dtBoolean:
      // Any non-zero value is true, fractions included, so 0.5 gives true here. The BCD converters
      // test the integer part instead.
      StoreBoolean(info.Dest, x != 0.0L);
      return csSuccess;
    case dtAnsiString:
    case dtAnsiStringRef:
    case dtWideString:
    case dtWideStringRef:
    case dtMemo:
    case dtWideMemo:
      return WriteNumberText(info, d, GeneralFloatText(x, digits));
    case dtFixedBytes:
    case dtVarBytes:
    case dtBytesByPointer:
    case dtVarBytesRef:
    case dtBlob:
      return WriteRawBytes(info, d, info.Source, width);
    case dtVariant:
      StoreVariant(info, Variant(static_cast<double>(x)));
      return csSuccess;
    default:
      return csInvalidDataMapping;
  }
}

TConvertStatus FromCurrencyToScaledBCD(TConvertInfo& info, TDataTypeCode, TDataTypeCode) {
  // The currency source is read as an 8-byte double, not as a scaled integer.
  double f;
  std::memcpy(&f, info.Source, 8);
  return WithScaledDest(info, [&](int64_t& dst) {
    return FloatToScaledBCD(dst, info.DestLen, info.DestScale, info.IgnoreConvertErrors, f, true);
  });
}

TConvertStatus FromScaledBCD(TConvertInfo& info, TDataTypeCode, TDataTypeCode d) {
  const int64_t s = ReadInt64(info.Source);
  // The source counts ten-thousandths, so 12.5 is held as 125000 and a remainder modulo 10000
  // means there is a fraction.
  const bool whole = s % 10000 == 0;
  if (IsIntegerKind(d)) {
    const TConvertStatus st = whole ? csSuccess : csFractionTruncated;
    if (st != csSuccess && !info.IgnoreConvertErrors) return st;
    // The division cuts towards zero: 125000 gives 12 and -125000 gives -12. If StoreInteger fails
    // too, csFractionTruncated is still the status returned.
    const TConvertStatus ds = StoreInteger(info, d, s / 10000);
    return st != csSuccess ? st : ds;
  }
  switch (d) {
    case dtSingle:
    case dtDouble:
    case dtCurrency:
    case dtExtended:
      StoreFloat(info.Dest, d, static_cast<double>(s) / 10000.0);
      return csSuccess;
    case dtScaledBCD:
      return WithScaledDest(info, [&](int64_t& dst) {
        // The value is already scaled, so only the limits in DestLen and DestScale have to be
        // applied.
        return CheckScaledBCDScale(s, dst, info.DestLen, info.DestScale, info.IgnoreConvertErrors);
      });
    case dtDecimalBCD:
      return StoreDecimalText(info, TextFromScaledBCD(s));
    case dtBoolean: {
      const TConvertStatus st = whole ? csSuccess : csFractionTruncated;
      // The test is on the integer part, so 5000 (0.5) reports csFractionTruncated and, with
      // errors ignored, stores false.
      if (st == csSuccess || info.IgnoreConvertErrors) StoreBoolean(info.Dest, s / 10000 != 0);
      return st;
    }
    case dtAnsiString:
    case dtAnsiStringRef:
    case dtWideString:
    case dtWideStringRef:
    case dtMemo:
    case dtWideMemo:
      return WriteNumberText(info, d, TextFromScaledBCD(s));
    case dtFixedBytes:
    case dtVarBytes:
    case dtBytesByPointer:
    case dtVarBytesRef:
    case dtBlob:
      return WriteRawBytes(info, d, info.Source, 8);
    case dtVariant:
      StoreVariant(info, Variant(static_cast<double>(s) / 10000.0));
      return csSuccess;
    default:
      return csInvalidDataMapping;
  }
}

TConvertStatus FromDecimalBCD(TConvertInfo& info, TDataTypeCode, TDataTypeCode d) {
  TBcd v;
  std::memcpy(&v, info.Source, sizeof v);
  // Booleans share the integer path because they too are decided by the integer part, and a
  // fraction is reported in the same way.
  if (IsIntegerKind(d) || d == dtBoolean) {
    const TConvertStatus st = BcdFractionIsZero(v) ? csSuccess : csFractionTruncated;
    const __int128 n = DecimalBCDIntegerPart(v, d == dtUInt64);
    if (st != csSuccess && !info.IgnoreConvertErrors) return st;
    if (d == dtBoolean) {
      StoreBoolean(info.Dest, n != 0);
      return st;
    }
    const TConvertStatus ds = StoreInteger(info, d, n);
    return st != csSuccess ? st : ds;
  }
  switch (d) {
    case dtSingle:
    case dtDouble:
    case dtCurrency:
    case dtExtended:
      StoreFloat(info.Dest, d, BcdToExtended(v));
      return csSuccess;
    case dtScaledBCD:
      return WithScaledDest(info, [&](int64_t& dst) {
        return DecimalBCDToScaledBCD(v, dst, info.DestLen, info.DestScale, info.IgnoreConvertErrors);
      });
    case dtDecimalBCD:
      // A decimal BCD target is not a plain copy, since its precision and scale may be narrower
      // than those of the source.
      return StoreFitted(info, v);
    case dtAnsiString:
    case dtAnsiStringRef:
    case dtWideString:
    case dtWideStringRef:
    case dtMemo:
    case dtWideMemo:
      return WriteNumberText(info, d, BcdToStr(v));
    case dtFixedBytes:
    case dtVarBytes:
    case dtBytesByPointer:
    case dtVarBytesRef:
    case dtBlob:
      return WriteRawBytes(info, d, info.Source, static_cast<int32_t>(sizeof(TBcd)));
    case dtVariant:
      // The variant carries a double, so digits beyond its precision of about 15 are not kept.
      StoreVariant(info, Variant(BcdToDouble(v)));
      return csSuccess;
    default:
      return csInvalidDataMapping;
  }
}

TConvertStatus FromBoolean(TConvertInfo& info, TDataTypeCode, TDataTypeCode d) {
  int16_t raw;
  std::memcpy(&raw, info.Source, 2);
  // Any non-zero 16-bit value counts as true and is reduced to 1, so a source of -1 yields the
  // number 1 and not -1.
  const int b = raw != 0 ? 1 : 0;
  if (IsIntegerKind(d)) return StoreInteger(info, d, b);
  switch (d) {
    case dtSingle:
    case dtDouble:
    case dtCurrency:
    case dtExtended:
      StoreFloat(info.Dest, d, b);
      return csSuccess;
    case dtScaledBCD:
      return WithScaledDest(info, [&](int64_t& dst) {
        // Scaling by 10000 turns true into 10000, the scaled form of 1, before the destination
        // limits are applied.
        return CheckScaledBCDScale(int64_t(b) * 10000, dst, info.DestLen, info.DestScale, info.IgnoreConvertErrors);
      });
    case dtDecimalBCD:
      return StoreDecimalText(info, b ? "1" : "0");
    case dtAnsiString:
    case dtAnsiStringRef:
    case dtWideString:
    case dtWideStringRef:
      return WriteText(info, d, b ? "True" : "False", csSuccess, true);
    case dtMemo:
    case dtWideMemo:
      return WriteText(info, d, b ? "True" : "False", csSuccess, false);
    case dtFixedBytes:
    case dtVarBytes:
    case dtBytesByPointer:
    case dtVarBytesRef:
    case dtBlob: {
      // Byte targets receive the reduced value rather than the source bytes, so a true stored as
      // -1 is written as a 16-bit 1.
      const int16_t v = static_cast<int16_t>(b);
      return WriteRawBytes(info, d, &v, 2);
    }
    case dtVariant:
      StoreVariant(info, Variant(b == 1));
      return csSuccess;
    default:
      return csInvalidDataMapping;
  }
}

}  // namespace kw::conv
