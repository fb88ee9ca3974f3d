// Comparison primitives and the comparison of field values by data type.
#include "memdata/MemData.Compare.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <cwctype>
#include <string>

#include "base/KwBcd.h"
#include "base/KwDateUtils.h"
#include "base/KwFormat.h"
#include "base/KwFormatSettings.h"
#include "base/KwMemUtils.h"
#include "base/KwNumber.h"
#include "base/KwPointerUtils.h"
#include "base/KwUtf.h"
#include "base/KwVariant.h"
#include "memdata/MemData.Blob.h"
#include "memdata/MemData.Data.h"
#include "memdata/MemData.Errors.h"
#include "memdata/MemData.Text.h"
#include "memdata/MemData.TimeStampServices.h"
#include "memdata/MemData.VariantObject.h"

namespace kw {

namespace {

// Taking int64_t lets a wider result be reduced to its sign without being narrowed first.
int Sign(int64_t v) { return v < 0 ? -1 : v > 0 ? 1 : 0; }

// ASCII letters are folded by arithmetic, so they never depend on the C locale; units from 0x80 up
// go through towupper, which does. Each unit maps to exactly one unit, so folding never changes
// the length of a text.
char16_t FoldUpper(char16_t c) {
  if (c < 0x80) return (c >= u'a' && c <= u'z') ? static_cast<char16_t>(c - 32) : c;
  return static_cast<char16_t>(std::towupper(static_cast<wint_t>(c)));
}

// By UTF-16 code units, no locale rules.
int CompareUnits(std::u16string_view a, std::u16string_view b) {
  // The first differing unit decides, and if the common part is equal the shorter text comes
  // first: "ab" against "abc" gives -1. Because units and not code points are compared, a
  // surrogate pair (0xD800 to 0xDFFF) sorts before characters from U+E000 to U+FFFF.
  const size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; ++i)
    if (a[i] != b[i]) return a[i] < b[i] ? -1 : 1;
  return a.size() < b.size() ? -1 : a.size() > b.size() ? 1 : 0;
}

// The platform's locale-aware comparison, with or without case.
int CompareLocale(std::u16string_view a, std::u16string_view b, bool ignoreCase) {
  return ignoreCase ? WideCompareNoCase(a, b) : WideCompareCase(a, b);
}

int CompareOrdinalBytes(std::string_view a, std::string_view b) {
  // memcmp compares bytes as unsigned, so 0xE9 sorts after 'z' even where char is signed. Its
  // result can be any nonzero number and is reduced to -1 or 1 below.
  int c = std::memcmp(a.data(), b.data(), std::min(a.size(), b.size()));
  if (c != 0) return c < 0 ? -1 : 1;
  return a.size() < b.size() ? -1 : a.size() > b.size() ? 1 : 0;
}

std::u16string Upper(std::u16string_view s) {
  std::u16string r(s);
  for (auto& c : r) c = FoldUpper(c);
  return r;
}

}  // namespace

// coOrdinalCompare is tested first and wins over coCaseInsensitive: with both set, "a" and "A"
// still differ. Without it, both texts are widened so that 8-bit and UTF-16 values follow the same
// locale rules.
int CompareAnsiText(std::string_view key, std::string_view value, TCompareOptions options) {
  if (options & coOrdinalCompare) return CompareOrdinalBytes(key, value);
  return CompareLocale(ConvertAnsiToWide(key), ConvertAnsiToWide(value), (options & coCaseInsensitive) != 0);
}

// A null pointer counts as an empty text. Otherwise both texts must end with a null character,
// since no lengths are passed on.
int CompareText8(const char* key, const char* value, TCompareOptions options) {
  return CompareAnsiText(key ? key : "", value ? value : "", options);
}

// There are three modes, tested in this order: substring search, prefix match, whole text. When
// both partial flags are set, the substring search is used.
int CompareTextWithOptions(std::string_view key, std::string_view value, TCompareOptions options) {
  if (options & coPartialCompare) {
    std::u16string k = ConvertAnsiToWide(key), v = ConvertAnsiToWide(value);
    if (options & coCaseInsensitive) {
      k = Upper(k);
      v = Upper(v);
    }
    // The search answers found or not found, so it gives 0 or 1 and never -1; the result can
    // filter records but cannot order them. An empty key is found in every value. The units are
    // matched exactly after the optional folding, so locale rules play no part here.
    return v.find(k) != std::u16string::npos ? 0 : 1;
  }
  if (options & coPartialKey) {
    size_t n = key.empty() ? value.size() : key.size();
    // A value shorter than the key cannot start with it, so the answer is 1 at once. Otherwise the
    // value is cut to the key's length: key "ab" against "abc" compares "ab" with "ab" and gives
    // 0.
    if (value.size() < n) return 1;
    return CompareAnsiText(key, value.substr(0, n), options);
  }
  return CompareAnsiText(key, value, options);
}

int CompareWideOrdinal(std::u16string_view key, std::u16string_view value) { return CompareUnits(key, value); }

int CompareWideText(std::u16string_view key, std::u16string_view value, TCompareOptions options) {
  if (options & coOrdinalCompare) return CompareWideOrdinal(key, value);
  return CompareLocale(key, value, (options & coCaseInsensitive) != 0);
}

// The buffer is cut to the key's length at most, so text beyond it is ignored: key "ab" against
// "abcd" gives 0. A shorter buffer is compared whole, because min keeps the cut inside it.
int CompareWideWithBuffer(std::u16string_view key, std::u16string_view buffer, TCompareOptions options) {
  std::u16string_view head = buffer.substr(0, std::min(buffer.size(), key.size()));
  return CompareWideText(key, head, options);
}

// This is the UTF-16 counterpart of CompareTextWithOptions, with the same order of modes and the
// same 0 or 1 answer from the substring search.
int CompareWideWithOptions(std::u16string_view key, std::u16string_view value, TCompareOptions options) {
  if (options & coPartialCompare) {
    std::u16string k(key), v(value);
    if (options & coCaseInsensitive) {
      k = Upper(k);
      v = Upper(v);
    }
    return v.find(k) != std::u16string::npos ? 0 : 1;
  }
  if (options & coPartialKey) {
    size_t n = key.empty() ? value.size() : key.size();
    if (value.size() < n) return 1;
    // An empty key is replaced by the value itself, so an empty prefix matches every value.
    return CompareWideWithBuffer(key.empty() ? value : key, value, options);
  }
  return CompareWideText(key, value, options);
}

// The value comes first and the key second, the reverse of CompareBytes, yet the answer is still
// that of the key against the value: 1 when the key's first differing byte is larger. Both buffers
// must hold n bytes; n of 0 gives 0 without reading either.
int CompareByteRange(const void* value, const void* key, int32_t n) {
  const auto* v = static_cast<const uint8_t*>(value);
  const auto* k = static_cast<const uint8_t*>(key);
  for (int32_t i = 0; i < n; ++i)
    if (k[i] != v[i]) return k[i] > v[i] ? 1 : -1;
  return 0;
}

int CompareBytes(const void* key, int32_t keyLength, const void* value, int32_t valueLength,
                 TCompareOptions options) {
  // Every start position that leaves room for the whole key is tried. An empty key matches at
  // position 0, even in an empty value, without calling memcmp. As with texts, the answer is 0 or
  // 1 and gives no order.
  if (options & coPartialCompare) {
    if (keyLength > valueLength) return 1;
    const auto* v = static_cast<const uint8_t*>(value);
    for (int32_t pos = 0; pos + keyLength <= valueLength; ++pos)
      if (keyLength == 0 || std::memcmp(v + pos, key, static_cast<size_t>(keyLength)) == 0) return 0;
    return 1;
  }
  if (options & coPartialKey) {
    if (keyLength > valueLength) return 1;
    return CompareByteRange(value, key, keyLength);
  }
  // The common part decides first and the length breaks a tie, so 01 02 against 01 02 00 gives -1.
  // Callers for whom trailing zeros are mere padding run TrimTrailingZeroBytes beforehand.
  int r = CompareByteRange(value, key, std::min(keyLength, valueLength));
  if (r != 0) return r;
  return keyLength > valueLength ? 1 : keyLength < valueLength ? -1 : 0;
}

// Only the lengths change, not the buffers. Key 01 02 00 00 against value 01 stops at length 2,
// because the byte 02 is not zero; key 01 00 00 against value 01 shrinks to length 1 and then
// compares equal. Equal lengths are left alone, even if both end in zeros.
void TrimTrailingZeroBytes(const void* key, int32_t& keyLength, const void* value, int32_t& valueLength) {
  const auto* k = static_cast<const uint8_t*>(key);
  const auto* v = static_cast<const uint8_t*>(value);
  if (keyLength > valueLength) {
    while (keyLength > valueLength && k[keyLength - 1] == 0) --keyLength;
  } else if (valueLength > keyLength) {
    while (valueLength > keyLength && v[valueLength - 1] == 0) --valueLength;
  }
}

// The values are compared and not subtracted, as an unsigned difference wraps: 1 - 2 would give
// 4294967295.
int CompareUnsigned(uint32_t a, uint32_t b) { return a < b ? -1 : a > b ? 1 : 0; }

void CopyBcd(TBcd& dest, const TBcd& source) { std::memcpy(&dest, &source, sizeof(TBcd)); }

namespace {

bool IsByteArray(const Variant& v) { return v.VType() == (varArray | varByte); }

std::string ArrayBytes(const Variant& v) {
  Variant copy = v;
  // Both bounds are inclusive, so bounds 0 and 3 mean 4 bytes. An upper bound below the lower one
  // means an empty array and gives an empty string.
  int32_t lo = VarArrayLowBound(copy, 1), hi = VarArrayHighBound(copy, 1);
  size_t n = hi >= lo ? static_cast<size_t>(hi - lo + 1) : 0;
  const void* p = VarArrayDataPtr(copy);
  return n && p ? std::string(static_cast<const char*>(p), n) : std::string();
}

bool IsNumericType(TVarType t) { return (t >= varSmallint && t <= varCurrency) || (t >= 14 && t <= varUInt64); }

}  // namespace

int CompareVariantValues(const TVariantObject* key, const TVariantObject* value) {
  // A missing object is treated as an empty Variant, so both pointers may be null. The values are
  // copied into locals, and the shared objects stay unchanged.
  const Variant kv = key ? key->Value : Variant();
  const Variant vv = value ? value->Value : Variant();
  // Byte arrays are settled before the general rules, and each path in this block returns. A null
  // operand sorts before a byte array here.
  if (IsByteArray(kv) || IsByteArray(vv)) {
    const bool kn = VarIsNull(kv), vn = VarIsNull(vv);
    if (kn && vn) return 0;
    if (kn) return -1;
    if (vn) return 1;
    if (IsByteArray(kv) && IsByteArray(vv)) {
      std::string a = ArrayBytes(kv), b = ArrayBytes(vv);
      if (a.empty() && b.empty()) return 0;
      if (a.empty()) return -1;
      if (b.empty()) return 1;
      // Length ranks before content: an array of 3 bytes is greater than one of 2 bytes, whatever
      // the bytes are. The contents are looked at just for equal lengths.
      if (a.size() != b.size()) return a.size() > b.size() ? 1 : -1;
      return CompareBytes(b.data(), static_cast<int32_t>(b.size()), a.data(), static_cast<int32_t>(a.size()), 0);
    }
    // One side is a byte array and the other is neither null nor a byte array, so the type codes
    // differ and decide alone. The lower code ranks higher, as in the other type code fallbacks
    // below.
    return kv.VType() < vv.VType() ? 1 : -1;
  }
  const TVarType kt = kv.VType(), vt = vv.VType();
  // Values of one type, or two numeric types such as an integer and a double, are compared by
  // value. If that yields no order, the type codes decide.
  if (kt == vt || (IsNumericType(kt) && IsNumericType(vt))) {
    switch (VarCompareValue(kv, vv)) {
      case TVariantRelationship::vrEqual: return 0;
      case TVariantRelationship::vrLessThan: return -1;
      case TVariantRelationship::vrGreaterThan: return 1;
      default: return kt < vt ? 1 : kt > vt ? -1 : 0;
    }
  }
  // The types are known to differ here, because equal types have returned above. If neither side
  // is a string, the type codes decide; if at least one is, both are compared as text with no
  // options, so by locale and with case.
  if (!VarIsStr(kv) && !VarIsStr(vv)) return kt < vt ? 1 : -1;
  return CompareTextWithOptions(VarToStr(kv), VarToStr(vv), 0);
}

// ---- field values

namespace {

// Reference types keep a pointer in the record and not the data itself. The slot may lie at any
// address, hence the unaligned load.
const void* ReadPtr(const void* p) { return LoadUnaligned<const void*>(p); }

std::string_view Str8(const void* p, int32_t len) {
  const char* s = static_cast<const char*>(p);
  if (!s) return {};
  // A length of zero or less means that the length is not known, and the text is read up to its
  // null character. A caller that passes 0 must therefore supply a terminated text; a null pointer
  // gives an empty view.
  if (len <= 0) return std::string_view(s);
  return std::string_view(s, static_cast<size_t>(len));
}

std::u16string_view Str16(const void* p, int32_t len) {
  const auto* s = static_cast<const char16_t*>(p);
  if (!s) return {};
  if (len <= 0) return std::u16string_view(s);
  return std::u16string_view(s, static_cast<size_t>(len));
}

template <class T>
int Cmp(T a, T b) {
  // Two tests in place of a subtraction avoid overflow and serve integers, bool and floating point
  // alike. With a NaN operand neither test holds and the answer is 0.
  return a < b ? -1 : a > b ? 1 : 0;
}

int CmpTolerance(double a, double b, double tol) {
  // A tolerance of zero or less switches to exact comparison. With a tolerance of 0.5, 1.0 against
  // 1.4 gives 0, while 1.0 against 1.8 gives -1.
  if (tol > 0 && std::fabs(a - b) <= tol) return 0;
  return Cmp(a, b);
}

[[noreturn]] void CannotConvert(TDataTypeCode t) {
  throw EConvertError(Format(memdata_msg::CannotConvertType, {static_cast<int>(t)}));
}

}  // namespace

// The value's text for comparison; sets `immediate` when the rendering
// decides the comparison at once with coCaseInsensitive added.
std::string TData::ValueAsText8(const void* value, int32_t length, TDataTypeCode type, bool trim, bool& special) {
  // The flag is set by the two BCD types and by dtGuid. Callers respond by adding
  // coCaseInsensitive and by leaving the key untrimmed.
  special = false;
  const TFormatSettings& fs = DefaultFormatSettings();
  switch (type) {
    case dtAnsiString:
    case dtAnsiStringRef: {
      const void* p = type == dtAnsiStringRef ? ReadPtr(value) : value;
      std::string s(Str8(p, length));
      // The resize keeps the front of the text, so trimming can remove characters only from its
      // end.
      if (trim) s.resize(memdata_detail::TrimmedLength(s.data(), s.size()));
      return s;
    }
    case dtWideString:
    case dtWideStringRef: {
      const void* p = type == dtWideStringRef ? ReadPtr(value) : value;
      std::u16string w(Str16(p, length));
      if (trim) w.resize(memdata_detail::TrimmedLengthW(w.data(), w.size()));
      return ConvertWideToAnsi(w);
    }
    case dtInt8: return IntToStr(LoadUnaligned<int8_t>(value));
    case dtInt16: return IntToStr(LoadUnaligned<int16_t>(value));
    case dtInt32: return IntToStr(LoadUnaligned<int32_t>(value));
    case dtInt64: return IntToStr(LoadUnaligned<int64_t>(value));
    case dtUInt8: return UIntToStr(LoadUnaligned<uint8_t>(value));
    case dtUInt16: return UIntToStr(LoadUnaligned<uint16_t>(value));
    case dtUInt32: return UIntToStr(LoadUnaligned<uint32_t>(value));
    case dtUInt64: return UIntToStr(LoadUnaligned<uint64_t>(value));
    case dtSingle: return FloatToStr(LoadUnaligned<float>(value), fs);
    case dtDouble:
    // dtCurrency is stored as a plain double here; the scaled 64-bit integer form belongs to
    // dtScaledBCD.
    case dtCurrency: return FloatToStr(LoadUnaligned<double>(value), fs);
    case dtScaledBCD: special = true; return CurrToStr(Currency::FromScaled(LoadUnaligned<int64_t>(value)), fs);
    case dtDecimalBCD: special = true; return BcdToStr(LoadUnaligned<TBcd>(value), fs);
    case dtDate:
    case dtTime:
    case dtDateTime: {
      double dt;
      // The stored form is first converted to a TDateTime and then rendered with the default
      // format settings. A text key matches only if it is written in those same formats.
      DateTimeToExternal(value, &dt, false, dfDateTime);
      if (type == dtDate) return FormatDateTime(fs.ShortDateFormat, dt, fs);
      if (type == dtTime) return FormatDateTime(fs.LongTimeFormat, dt, fs);
      return FormatDateTime("c", dt, fs);
    }
    case dtSQLTimeStamp: {
      auto ts = LoadUnaligned<TSQLTimeStampImage>(value);
      std::string format = fs.ShortDateFormat + " " + fs.LongTimeFormat;
      // The fraction is added only when it is nonzero, so a value with whole seconds matches a key
      // written without one. With '.' as separator, Fractions of 250 add ".250".
      if (ts.Fractions != 0) format += std::string(1, fs.DecimalSeparator) + "zzz";
      TDateTime d = 0, t = 0;
      // Year, month, day and time parts that form no valid date or time raise EConvertError, as no
      // text could stand for them.
      if (!TryEncodeDate(ts.Year, ts.Month, ts.Day, d) ||
          !TryEncodeTime(ts.Hour, ts.Minute, ts.Second, static_cast<int>(ts.Fractions), t))
        CannotConvert(type);
      return FormatDateTime(format, ComposeDateTime(d, t), fs);
    }
    case dtVariant: {
      // The slot holds a TSharedObject pointer, so the void pointer is cast to that base first and
      // only then to the derived class. A direct cast would be wrong if the base did not start at
      // the object's own address. Nothing is checked at run time; the data type must be right.
      auto* obj = static_cast<const TVariantObject*>(static_cast<const TSharedObject*>(ReadPtr(value)));
      return obj ? VarToStr(obj->Value) : std::string();
    }
    case dtGuid: special = true; return std::string(Str8(value, length));
    default:
      if (IsBlobDataType(type)) {
        // The dynamic_cast gives null both for an empty slot and for an object that is not a
        // TBlob, and either case renders as an empty text.
        auto* blob = dynamic_cast<TBlob*>(const_cast<TSharedObject*>(static_cast<const TSharedObject*>(ReadPtr(value))));
        return blob ? blob->GetAsString() : std::string();
      }
      CannotConvert(type);
  }
}

int TData::CompareAsText(const void* key, int32_t keyLength, const void* value, int32_t valueLength,
                         TDataTypeCode valueType, bool trim, TCompareOptions options) {
  const bool valueIsText = valueType == dtAnsiString || valueType == dtAnsiStringRef;
  // With no trimming and no partial match, the stored text can be compared in place, without the
  // copies made below.
  if (valueIsText && !trim && !(options & (coPartialKey | coPartialCompare))) {
    const void* p = valueType == dtAnsiStringRef ? ReadPtr(value) : value;
    return CompareAnsiText(Str8(key, keyLength), Str8(p, valueLength), options);
  }
  bool special = false;
  std::string text = ValueAsText8(value, valueLength, valueType, trim, special);
  std::string k(Str8(key, keyLength));
  if (special) return CompareTextWithOptions(k, text, options | coCaseInsensitive);
  const bool textKind = valueIsText || valueType == dtWideString || valueType == dtWideStringRef;
  // The key is trimmed like the value, or the two could never match when the key carries padding:
  // "ab  " and "ab" compare equal with trim on. Numbers and dates have no padding, so for them the
  // key is left as given.
  if (trim && textKind) k.resize(memdata_detail::TrimmedLength(k.data(), k.size()));
  return CompareTextWithOptions(k, text, options);
}

int TData::CompareAsWideText(const void* key, int32_t keyLength, const void* value, int32_t valueLength,
                             TDataTypeCode valueType, bool trim, TCompareOptions options) {
  // A GUID is rendered as 8-bit text only, so comparing it with a UTF-16 key raises EConvertError.
  if (valueType == dtGuid) CannotConvert(valueType);
  std::u16string text;
  bool special = false;
  if (valueType == dtWideString || valueType == dtWideStringRef) {
    const void* p = valueType == dtWideStringRef ? ReadPtr(value) : value;
    text = std::u16string(Str16(p, valueLength));
    if (trim) text.resize(memdata_detail::TrimmedLengthW(text.data(), text.size()));
  } else if (IsBlobDataType(valueType)) {
    auto* blob = dynamic_cast<TBlob*>(const_cast<TSharedObject*>(static_cast<const TSharedObject*>(ReadPtr(value))));
    text = blob ? blob->GetAsWideString() : std::u16string();
  } else {
    // Every type without a UTF-16 form of its own is rendered as 8-bit text first and then
    // widened, so both key widths see the same rendering.
    text = ConvertAnsiToWide(ValueAsText8(value, valueLength, valueType, trim, special));
  }
  std::u16string k(Str16(key, keyLength));
  if (special) return CompareWideWithOptions(k, text, options | coCaseInsensitive);
  // The range test relies on the four text types being adjacent in TDataTypeCode, from
  // dtAnsiString to dtWideStringRef.
  const bool textKind = valueType >= dtAnsiString && valueType <= dtWideStringRef;
  if (trim && textKind) k.resize(memdata_detail::TrimmedLengthW(k.data(), k.size()));
  return CompareWideWithOptions(k, text, options);
}

int TData::CompareFieldValue(const void* value1, int32_t length1, TDataTypeCode dataType, const void* value2,
                             int32_t length2, TDataTypeCode dataType2, bool hasParent, bool fixed,
                             TCompareOptions options) {
  // The type of the first operand picks the branch. For the integer, boolean, BCD and timestamp
  // types the second operand is read as that same type without looking at dataType2, so the caller
  // must supply matching layouts.
  const bool trim = fixed ? TrimFixedChar : TrimVarChar;
  switch (dataType) {
    case dtAnsiString:
    case dtAnsiStringRef:
    case dtGuid: {
      const void* v1 = dataType == dtAnsiStringRef ? ReadPtr(value1) : value1;
      // This shortcut passes no lengths on, so both texts are read up to their null characters.
      // Trimming or a partial match needs the longer way through CompareAsText.
      if ((dataType2 == dtAnsiString || dataType2 == dtAnsiStringRef) &&
          !(options & (coPartialKey | coPartialCompare)) && !trim) {
        const void* v2 = dataType2 == dtAnsiStringRef ? ReadPtr(value2) : value2;
        return CompareText8(static_cast<const char*>(v1), static_cast<const char*>(v2), options);
      }
      return CompareAsText(v1, length1, value2, length2, dataType2, trim, options);
    }
    case dtWideString:
    case dtWideStringRef: {
      const void* v1 = dataType == dtWideStringRef ? ReadPtr(value1) : value1;
      return CompareAsWideText(v1, length1, value2, length2, dataType2, trim, options);
    }
    case dtInt8: return Cmp(LoadUnaligned<int8_t>(value1), LoadUnaligned<int8_t>(value2));
    case dtUInt8: return Cmp(LoadUnaligned<uint8_t>(value1), LoadUnaligned<uint8_t>(value2));
    case dtInt16: return Cmp(LoadUnaligned<int16_t>(value1), LoadUnaligned<int16_t>(value2));
    case dtUInt16: return Cmp(LoadUnaligned<uint16_t>(value1), LoadUnaligned<uint16_t>(value2));
    case dtInt32: return Cmp(LoadUnaligned<int32_t>(value1), LoadUnaligned<int32_t>(value2));
    case dtUInt32: return Cmp(LoadUnaligned<uint32_t>(value1), LoadUnaligned<uint32_t>(value2));
    case dtInt64: return Cmp(LoadUnaligned<int64_t>(value1), LoadUnaligned<int64_t>(value2));
    case dtUInt64: return Cmp(LoadUnaligned<uint64_t>(value1), LoadUnaligned<uint64_t>(value2));
    case dtBoolean: {
      const bool a = LoadUnaligned<uint8_t>(value1) != 0, b = LoadUnaligned<uint8_t>(value2) != 0;
      return Cmp(a, b);
    }
    case dtSingle: return CmpTolerance(LoadUnaligned<float>(value1), LoadUnaligned<float>(value2), SingleCompareTolerance);
    case dtDouble:
    case dtCurrency: {
      // A date may be searched for by a plain number. The field is then converted to a TDateTime,
      // and the date tolerance is used in place of the floating point one.
      if (dataType2 >= dtDate && dataType2 <= dtDateTime) {
        double b;
        DateTimeToExternal(value2, &b, hasParent, dfDateTime);
        return CmpTolerance(LoadUnaligned<double>(value1), b, DateTimeCompareTolerance);
      }
      return CmpTolerance(LoadUnaligned<double>(value1), LoadUnaligned<double>(value2), FloatCompareTolerance);
    }
    case dtDate:
    case dtTime:
    case dtDateTime: {
      double a, b;
      // Both operands are converted with the same hasParent flag, so they must be stored in the
      // same layout.
      DateTimeToExternal(value1, &a, hasParent, dfDateTime);
      DateTimeToExternal(value2, &b, hasParent, dfDateTime);
      return CmpTolerance(a, b, DateTimeCompareTolerance);
    }
    // Scaled BCD is compared exactly: a detour through double would make
    // distinct values above 2^53 equal.
    case dtScaledBCD: return Cmp(LoadUnaligned<int64_t>(value1), LoadUnaligned<int64_t>(value2));
    case dtDecimalBCD: return Sign(BcdCompare(LoadUnaligned<TBcd>(value1), LoadUnaligned<TBcd>(value2)));
    case dtSQLTimeStamp:
      return SQLTimeStampCompare(LoadUnaligned<TSQLTimeStampImage>(value1), LoadUnaligned<TSQLTimeStampImage>(value2));
    case dtSQLTimeStampOffset:
      return SQLTimeStampOffsetCompare(LoadUnaligned<TSQLTimeStampOffsetImage>(value1), LoadUnaligned<TSQLTimeStampOffsetImage>(value2));
    case dtFixedBytes:
    case dtVarBytes:
    case dtVarBytesRef: {
      const void* v1 = dataType == dtVarBytesRef ? ReadPtr(value1) : value1;
      const void* v2 = dataType2 == dtVarBytesRef ? ReadPtr(value2) : value2;
      int32_t l1 = length1, l2 = length2;
      // Fixed-length values are padded with zeros, so 01 00 00 equals 01 after trimming. For
      // variable-length bytes the zeros are data and the longer value stays greater. The lengths
      // are copied to locals because trimming changes them.
      if (dataType == dtFixedBytes) TrimTrailingZeroBytes(v1, l1, v2, l2);
      return CompareBytes(v1, l1, v2, l2, options);
    }
    case dtVariant:
      // The variant comparison takes no options, so case and partial flags have no effect on this
      // type.
      return CompareVariantValues(static_cast<const TVariantObject*>(static_cast<const TSharedObject*>(ReadPtr(value1))),
                                  static_cast<const TVariantObject*>(static_cast<const TSharedObject*>(ReadPtr(value2))));
    default:
      if (IsBlobDataType(dataType)) {
        auto* blob =
            dynamic_cast<TBlob*>(const_cast<TSharedObject*>(static_cast<const TSharedObject*>(ReadPtr(value1))));
        KW_ASSERT(blob != nullptr, "MemData");
        if (blob->IsUnicode()) {
          // The text is held in a local because its raw pointer is passed on and must stay valid
          // during the call. An empty blob passes length 0, which is read up to the terminator
          // that the string object keeps, and so gives an empty key.
          std::u16string k = blob->GetAsWideString();
          return CompareAsWideText(k.data(), static_cast<int32_t>(k.size()), value2, length2, dataType2, false,
                                   options);
        }
        std::string k = blob->GetAsString();
        return CompareAsText(k.data(), static_cast<int32_t>(k.size()), value2, length2, dataType2, false, options);
      }
      KW_ASSERT(false, "MemData");
      return 0;
  }
}

int TData::CompareFieldWithValue(const void* value, int32_t length, TDataTypeCode valueType, TFieldDesc* field,
                                 void* recBuf, TCompareOptions options, bool external) {
  void* fieldValue;
  uint16_t fieldLength = 0;
  bool noCopy = true;
  if (field->HasParent() || external) {
    TDataTypeCode t;
    bool hasParent, fixed, blank;
    // GetFieldData clears noCopy when it returns a separately allocated buffer. That buffer then
    // belongs to this method, which must free it.
    fieldValue = GetFieldData(field, recBuf, fieldLength, t, hasParent, fixed, blank, noCopy);
  } else {
    // For an ordinary field the data is compared inside the record without copying. If the field
    // stores no length, fieldLength stays 0, which the text readers take as null-terminated.
    fieldValue = static_cast<uint8_t*>(recBuf) + field->Offset;
    if (field->HasValueLen) fieldLength = LoadUnaligned<uint16_t>(static_cast<uint8_t*>(recBuf) + field->DataOffset);
  }
  try {
    // The given value is the first operand; its type drives the comparison.
    int r = CompareFieldValue(value, length, valueType, fieldValue, fieldLength, field->DataType(),
                              field->HasParent(), field->Fixed, options);
    if (!noCopy) std::free(fieldValue);
    return r;
  } catch (...) {
    // A failed conversion can throw out of the comparison, so the buffer is freed here as well
    // before the exception goes on.
    if (!noCopy) std::free(fieldValue);
    throw;
  }
}

int TData::CompareValueWithField(const void* value, int32_t length, bool valueIsNull, TDataTypeCode valueType,
                                 void* recBuf, TFieldDesc* field, TCompareOptions options, bool external) {
  // Nulls are settled before any data is read. By default a null value sorts before a non-null
  // field and gives -1; with coInvertNullOrder it gives 1. Two nulls are equal under either
  // setting.
  const bool fieldIsNull = GetNull(field, recBuf);
  const int invert = (options & coInvertNullOrder) ? -1 : 1;
  if (valueIsNull && fieldIsNull) return 0;
  if (valueIsNull) return -invert;
  if (fieldIsNull) return invert;
  return CompareFieldWithValue(value, length, valueType, field, recBuf, options, external);
}

int TData::CompareRecordFields(void* recBuf1, void* recBuf2, TFieldDesc* field, TCompareOptions options,
                               bool external) {
  uint16_t len = 0;
  TDataTypeCode t;
  bool hasParent, fixed, blank, noCopy = true;
  // The field of the first record is turned into a plain value, with blank as its null flag, so
  // that two records follow the same path as a value against a record. The buffer, if one was
  // allocated, is freed on both ways out.
  void* v = GetFieldData(field, recBuf1, len, t, hasParent, fixed, blank, noCopy);
  try {
    int r = CompareValueWithField(v, len, blank, field->DataType(), recBuf2, field, options, external);
    if (!noCopy) std::free(v);
    return r;
  } catch (...) {
    if (!noCopy) std::free(v);
    throw;
  }
}

}  // namespace kw
