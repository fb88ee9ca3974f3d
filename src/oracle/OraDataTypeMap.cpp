#include "oracle/OraDataTypeMap.h"

#include <cmath>
#include <cstring>
#include <initializer_list>

#include "base/KwBcd.h"
#include "base/KwUtf.h"
#include "conversion/KwDataConverters.h"
#include "conversion/KwDataTypeMap.Primitives.h"
#include "oracle/OraValueInterval.h"
#include "oracle/OraValueNumber.h"
#include "oracle/client/OraOCITypes.h"

namespace kw {

// ---------------------------------------------------------------- ids

void RegisterOraDBTypes() {
  static const struct {
    TOraDBType id;
    const char* name;
    bool hasLength;
    bool hasScale;
  } kTypes[] = {
      {oraChar, "Char", true, false},
      {oraVarchar2, "Varchar2", true, false},
      {oraNChar, "NChar", true, false},
      {oraNVarchar2, "NVarchar2", true, false},
      {oraNumber, "Number", true, true},
      {oraInteger, "Integer", false, false},
      {oraFloat, "Float", false, false},
      {oraBinaryFloat, "BinaryFloat", false, false},
      {oraBinaryDouble, "BinaryDouble", false, false},
      {oraDate, "Date", false, false},
      {oraTimeStamp, "TimeStamp", false, false},
      {oraTimeStampTZ, "Time Stamp With Time Zone", false, false},
      {oraTimeStampLTZ, "Time Stamp With Local Time Zone", false, false},
      {oraBlob, "Blob", false, false},
      {oraClob, "Clob", false, false},
      {oraNClob, "NClob", false, false},
      {oraBFile, "BFile", false, false},
      {oraCFile, "CFile", false, false},
      {oraLong, "Long", false, false},
      {oraRaw, "Raw", true, false},
      {oraLongRaw, "LongRaw", false, false},
      {oraRowID, "RowID", false, false},
      {oraURowID, "URowID", false, false},
      {oraXML, "XML", false, false},
      {oraIntervalYM, "IntervalYM", false, false},
      {oraIntervalDS, "IntervalDS", false, false},
      {oraCursor, "Cursor", false, false},
      {oraObject, "Object", false, false},
      {oraReference, "Reference", false, false},
      {oraLabel, "Label", false, false},
      {oraUndefined, "Undefined", false, false},
      {oraDecimal, "Decimal", false, false},
      {oraAnyData, "AnyData", false, false},
  };
  for (const auto& t : kTypes) DBTypeInfos().Add(t.id, t.name, t.hasLength, t.hasScale);
}

TOraDBType TOraConverterManager::GetDBType(uint16_t externalType, TDataTypeCode objectDataType, bool national) {
  // An external type of 25 has no name in the interface; it stands for a
  // type the client does not know.
  constexpr uint16_t kExternalUndefined = 25;
  switch (externalType) {
    case SQLT_CHR:
    case SQLT_AVC:
      return national ? oraNVarchar2 : oraVarchar2;
    case SQLT_AFC:
      return national ? oraNChar : oraChar;
    case SQLT_NUM:
      return oraNumber;
    case SQLT_INT:
      return oraInteger;
    case SQLT_FLT:
      return oraFloat;
    case SQLT_PDN:
      return oraDecimal;
    case SQLT_LNG:
      return oraLong;
    case SQLT_RID:
      return oraRowID;
    case SQLT_DAT:
      return oraDate;
    case SQLT_BIN:
      return oraRaw;
    case SQLT_LBI:
      return oraLongRaw;
    case kExternalUndefined:
      return oraUndefined;
    case SQLT_IBFLOAT:
      return oraBinaryFloat;
    case SQLT_IBDOUBLE:
      return oraBinaryDouble;
    case SQLT_CUR:
    case SQLT_RSET:
      return oraCursor;
    case SQLT_RDD:
      return oraURowID;
    case SQLT_OSL:
      return oraLabel;
    case SQLT_NTY:
      return objectDataType == dtXML ? oraXML : objectDataType == dtOraAnyDataObj ? oraAnyData : oraObject;
    case SQLT_REF:
      return oraReference;
    case SQLT_CLOB:
      return national ? oraNClob : oraClob;
    case SQLT_BLOB:
      return oraBlob;
    case SQLT_BFILEE:
      return oraBFile;
    case SQLT_CFILEE:
      return oraCFile;
    case SQLT_TIMESTAMP:
      return oraTimeStamp;
    case SQLT_TIMESTAMP_TZ:
      return oraTimeStampTZ;
    case SQLT_INTERVAL_YM:
      return oraIntervalYM;
    case SQLT_INTERVAL_DS:
      return oraIntervalDS;
    case SQLT_TIMESTAMP_LTZ:
      return oraTimeStampLTZ;
    default:
      return 0;
  }
}

// ---------------------------------------------------------------- converters

namespace {

constexpr int32_t kAny = -1;

// The room of a NUMBER's text: its longest (TM9) form.
int32_t NumberTextLength(int32_t) { return 64; }

// The object a slot refers to; a record's slot need not be aligned.
template <class T>
T* SlotObject(const void* slot) {
  TSharedObject* object;
  std::memcpy(&object, slot, sizeof object);
  return static_cast<T*>(object);
}

const char* AnsiSource(const TConvertInfo& info, TDataTypeCode s) {
  return s == dtAnsiString ? static_cast<const char*>(info.Source) : *static_cast<const char* const*>(info.Source);
}

const char16_t* WideSource(const TConvertInfo& info, TDataTypeCode s) {
  return s == dtWideString ? static_cast<const char16_t*>(info.Source)
                           : *static_cast<const char16_t* const*>(info.Source);
}

// The source text as 8-bit text (UTF-16 converted).
std::string SourceText(const TConvertInfo& info, TDataTypeCode s) {
  if (s == dtWideString || s == dtWideStringRef) {
    const char16_t* p = WideSource(info, s);
    if (p == nullptr) return {};
    size_t n = info.SourceLen >= 0 ? static_cast<size_t>(info.SourceLen) : std::char_traits<char16_t>::length(p);
    return ConvertWideToAnsi(std::u16string_view(p, n));
  }
  const char* p = AnsiSource(info, s);
  if (p == nullptr) return {};
  return info.SourceLen >= 0 ? std::string(p, static_cast<size_t>(info.SourceLen)) : std::string(p);
}

// Copies a text into a text destination (inline or in the string heap);
// csStringTruncated when it does not fit (cut only under IgnoreErrors).
TConvertStatus WriteText(TConvertInfo& info, TDataTypeCode dest, const std::string& text) {
  const bool ign = info.IgnoreConvertErrors;
  switch (dest) {
    case dtAnsiString:
      info.SourceLen = static_cast<int32_t>(text.size());
      return CopyAnsiChars(text.c_str(), 0, info.SourceLen, info.Dest, info.DestOffset, info.DestLen, ign);
    case dtAnsiStringRef:
      info.SourceLen = static_cast<int32_t>(text.size());
      return CopyAnsiCharsToHeap(info.StringHeap, text.c_str(), 0, info.SourceLen, *static_cast<void**>(info.Dest),
                                 info.DestOffset, info.DestLen, ign);
    case dtWideString:
    case dtWideStringRef: {
      const std::u16string w = ConvertAnsiToWide(text);
      info.SourceLen = static_cast<int32_t>(w.size());
      if (dest == dtWideString)
        return CopyWideChars(w.c_str(), 0, info.SourceLen, info.Dest, info.DestOffset, info.DestLen, ign);
      return CopyWideCharsToHeap(info.StringHeap, w.c_str(), 0, info.SourceLen, *static_cast<void**>(info.Dest),
                                 info.DestOffset, info.DestLen, ign);
    }
    default:
      return csInvalidDataMapping;
  }
}

// The integer kinds: the whole value is range-checked; a NUMBER beyond 64
// bits is out of range on its sign's side.
TConvertStatus NumberToInteger(TConvertInfo& info, const TOraNumber* n, TDataTypeCode dest) {
  __int128 value = 0;
  bool fits = true;
  if (n != nullptr && !n->GetIsNull()) {
    try {
      value = n->GetAsLargeInt();
    } catch (const Exception&) {
      fits = false;
      value = n->GetAsFloat() < 0 ? -(static_cast<__int128>(1) << 100) : (static_cast<__int128>(1) << 100);
    }
  }
  if (fits && IntegerFits(dest, value)) {
    WriteInteger(info.Dest, dest, value);
    return csSuccess;
  }
  if (info.IgnoreConvertErrors) WriteInteger(info.Dest, dest, IntegerClamp(dest, value));
  return csValueOutOfRange;
}

TConvertStatus NumberToScaledBCD(TConvertInfo& info, const TOraNumber* n) {
  const double v = (n != nullptr ? n->GetAsFloat() : 0.0) * 10000.0;
  TConvertStatus status = csSuccess;
  if (v != std::trunc(v)) {
    if (!info.IgnoreConvertErrors) return csFractionTruncated;
    status = csFractionTruncated;
  }
  if (!(std::fabs(v) < 9223372036854775807.0)) {
    if (!info.IgnoreConvertErrors) return csValueOutOfRange;
    const int64_t bound = v < 0 ? INT64_MIN : INT64_MAX;
    std::memcpy(info.Dest, &bound, 8);
    return csValueOutOfRange;
  }
  int64_t value = static_cast<int64_t>(std::trunc(v));
  if ((info.DestLen > 0 || info.DestScale > 0) && info.DestScale >= 0 && info.DestScale <= 3) {
    static const int64_t kUnits[] = {10000, 1000, 100, 10};
    const int64_t unit = kUnits[info.DestScale];
    // A negative value with too many decimals is reported like a positive one.
    if (value % unit != 0) {
      if (!info.IgnoreConvertErrors) return csInvalidValueScale;
      value = value / unit * unit;
      if (status == csSuccess) status = csInvalidValueScale;
    }
  }
  std::memcpy(info.Dest, &value, 8);
  return status;
}

// The digits a decimal needs: from its first non-zero integer digit to the
// point, plus its fraction up to the last non-zero digit (the latter alone
// is `scale`). Trailing zeros of the integer part count: 100 needs 3.
void SignificantDigits(const TBcd& b, int& precision, int& scale) {
  const int total = b.Precision;
  const int pointAt = total - BcdPlaces(b);  // index of the first fraction digit
  int first = -1;
  int last = -1;
  for (int i = 0; i < total; ++i)
    if (BcdGetDigit(b, i) != 0) {
      if (first < 0) first = i;
      last = i;
    }
  if (first < 0) {
    precision = 0;
    scale = 0;
    return;
  }
  scale = last >= pointAt ? last - pointAt + 1 : 0;
  precision = (first < pointAt ? pointAt - first : 0) + scale;
}

// The decimal with its fraction cut (not rounded) to `places` digits.
TBcd CutPlaces(const TBcd& b, int places) {
  const TFormatSettings& fs = DefaultFormatSettings();
  std::string text = BcdToStr(b, fs);
  const size_t point = text.find(fs.DecimalSeparator);
  if (point != std::string::npos) {
    if (places <= 0)
      text.erase(point);
    else if (text.size() > point + 1 + static_cast<size_t>(places))
      text.erase(point + 1 + static_cast<size_t>(places));
  }
  return StrToBcd(text, fs);
}

TConvertStatus NumberToDecimalBCD(TConvertInfo& info, const TOraNumber* n) {
  TBcd b = n != nullptr ? n->GetAsBCD() : IntegerToBcd(0);
  TConvertStatus status = csSuccess;
  const int32_t len = info.DestLen;
  const int32_t scale = info.DestScale;
  if (len > 0 || scale > 0) {
    int p = 0;
    int s = 0;
    SignificantDigits(b, p, s);
    if (scale >= 0 && scale < s) {
      if (!info.IgnoreConvertErrors) return csInvalidValueScale;
      b = CutPlaces(b, scale);
      SignificantDigits(b, p, s);
      status = csInvalidValueScale;
    }
    if (len >= 0 && len < p) {
      if (!info.IgnoreConvertErrors) return csValueOutOfRange;
      if (len == 0) {
        b = DecimalZero();
      } else {
        std::string text = len > scale ? std::string(static_cast<size_t>(len - std::max(scale, 0)), '9') : "0";
        if (scale > 0) text += DefaultFormatSettings().DecimalSeparator + std::string(static_cast<size_t>(scale), '9');
        if (BcdIsNegative(b)) text.insert(0, "-");
        b = StrToBcd(text);
      }
      status = csValueOutOfRange;
    }
  }
  std::memcpy(info.Dest, &b, sizeof b);
  return status;
}

TConvertStatus NumberToText(TConvertInfo& info, const TOraNumber* n, TDataTypeCode dest) {
  const std::string text = n != nullptr ? n->GetAsString() : std::string();
  TConvertStatus status = csSuccess;
  if (info.DestLen < static_cast<int32_t>(text.size())) {
    const size_t q = text.find(DefaultFormatSettings().DecimalSeparator);
    status = q != std::string::npos && info.DestLen >= static_cast<int32_t>(q) ? csFractionTruncated : csValueOverflow;
  }
  const TConvertStatus copy = WriteText(info, dest, text);
  return status != csSuccess ? status : copy;
}

}  // namespace

TConvertStatus TOraDataConverters::NumberToValue(TConvertInfo& info, TDataTypeCode, TDataTypeCode dest) {
  const TOraNumber* n = SlotObject<TOraNumber>(info.Source);
  if (n != nullptr && n->GetIsNull()) n = nullptr;
  switch (dest) {
    case dtInt8:
    case dtUInt8:
    case dtInt16:
    case dtUInt16:
    case dtInt32:
    case dtUInt32:
    case dtInt64:
      return NumberToInteger(info, n, dest);
    case dtDouble:
    case dtCurrency: {
      const double v = n != nullptr ? n->GetAsFloat() : 0.0;
      std::memcpy(info.Dest, &v, 8);
      return csSuccess;
    }
    case dtSingle: {
      const float v = static_cast<float>(n != nullptr ? n->GetAsFloat() : 0.0);
      std::memcpy(info.Dest, &v, 4);
      return csSuccess;
    }
    case dtScaledBCD:
      return NumberToScaledBCD(info, n);
    case dtDecimalBCD:
      return NumberToDecimalBCD(info, n);
    default:
      return NumberToText(info, n, dest);
  }
}

TConvertStatus TOraDataConverters::ValueToNumber(TConvertInfo& info, TDataTypeCode source, TDataTypeCode) {
  TOraNumber* n = SlotObject<TOraNumber>(info.Dest);
  KW_ASSERT(n != nullptr, "OraDataTypeMap");
  const void* s = info.Source;
  auto read = [s](auto v) {
    std::memcpy(&v, s, sizeof v);
    return v;
  };
  switch (source) {
    case dtInt8:
      n->SetAsInteger(read(int8_t{}));
      break;
    case dtUInt8:
      n->SetAsInteger(read(uint8_t{}));
      break;
    case dtInt16:
      n->SetAsInteger(read(int16_t{}));
      break;
    case dtUInt16:
      n->SetAsInteger(read(uint16_t{}));
      break;
    case dtInt32:
      n->SetAsInteger(read(int32_t{}));
      break;
    case dtUInt32:
      n->SetAsLargeInt(read(uint32_t{}));
      break;
    case dtInt64:
      n->SetAsLargeInt(read(int64_t{}));
      break;
    case dtDouble:
    case dtCurrency:
      n->SetAsFloat(read(double{}));
      break;
    case dtSingle:
      n->SetAsFloat(read(float{}));
      break;
    case dtScaledBCD: {
      // Exact: the scaled integer as a decimal with four places.
      const int64_t v = read(int64_t{});
      TBcd b = IntegerToBcd(v);
      TBcd scaled;
      BcdDivide(b, IntegerToBcd(10000), scaled, 4);
      n->SetAsBCD(scaled);
      break;
    }
    case dtDecimalBCD:
      n->SetAsBCD(read(TBcd{}));
      break;
    default: {
      try {
        n->SetAsString(SourceText(info, source));
      } catch (const Exception&) {
        if (info.IgnoreConvertErrors) n->SetAsLargeInt(0);
        return csInvalidNumericValue;
      }
      break;
    }
  }
  n->SetIsNull(false);
  return csSuccess;
}

TConvertStatus TOraDataConverters::IntervalToText(TConvertInfo& info, TDataTypeCode, TDataTypeCode dest) {
  TOraInterval* v = SlotObject<TOraInterval>(info.Source);
  return WriteText(info, dest, v != nullptr ? v->GetAsString() : std::string());
}

TConvertStatus TOraDataConverters::TextToInterval(TConvertInfo& info, TDataTypeCode source, TDataTypeCode) {
  TOraInterval* v = SlotObject<TOraInterval>(info.Dest);
  KW_ASSERT(v != nullptr, "OraDataTypeMap");
  v->SetAsString(SourceText(info, source));
  return csSuccess;
}

// ---------------------------------------------------------------- manager

TOraConverterManager::TOraConverterManager() {
  struct Row {
    TOraDBType id;
    int32_t lengthMin, lengthMax, scaleMin, scaleMax;
    std::initializer_list<std::pair<TDataTypeCode, TDataTypeCode>> fields;  // field type, fetch type
  };
  const std::initializer_list<std::pair<TDataTypeCode, TDataTypeCode>> kIntegers8 = {
      {26, 8}, {7, 8}, {11, 8}, {8, 8}, {12, 8}, {9, 8}, {13, 8}, {10, 8}};
  const std::initializer_list<std::pair<TDataTypeCode, TDataTypeCode>> kIntegers9 = {
      {26, 9}, {7, 9}, {11, 9}, {8, 9}, {12, 9}, {9, 9}, {13, 9}, {10, 9}};
  const std::initializer_list<std::pair<TDataTypeCode, TDataTypeCode>> kIntegers10 = {
      {26, 10}, {7, 10}, {11, 10}, {8, 10}, {12, 10}, {9, 10}, {13, 10}, {10, 10}};
  auto stamps = [](TDataTypeCode object) {
    return std::vector<std::pair<TDataTypeCode, TDataTypeCode>>{
        {22, 23},     {21, 23},     {23, 23}, {24, 24}, {109, object}, {110, object}, {111, object},
        {1, 24},      {2, 24},      {3, 24},  {4, 24},  {27, 24},      {28, 24},      {30, 24}};
  };
  const Row kRows[] = {
      {oraChar, kAny, kAny, kAny, kAny, {{1, 1}, {5, 1}, {3, 3}, {6, 3}}},
      {oraVarchar2, kAny, kAny, kAny, kAny, {{1, 1}, {3, 3}}},
      {oraNChar, kAny, kAny, kAny, kAny, {{1, 1}, {5, 1}, {118, 1}, {3, 3}, {6, 3}, {119, 3}}},
      {oraNVarchar2, kAny, kAny, kAny, kAny, {{1, 1}, {3, 3}}},
      {oraNumber, 1, 4, 0, 0, kIntegers8},
      {oraNumber, 5, 9, 0, 0, kIntegers9},
      // Beyond 18 digits a value may not fit 64 bits: the integer kinds are
      // converted from the NUMBER when read, so that a value out of range is
      // refused on its own instead of failing the fetch of every row.
      {oraNumber, 19, kAny, 0, 0, {{7, 114}, {11, 114}, {8, 114}, {12, 114}, {9, 114}, {13, 114}, {10, 114}}},
      {oraNumber, 10, kAny, 0, 0, kIntegers10},
      {oraNumber, kAny, kAny, kAny, kAny, {{16, 16}, {18, 16}, {15, 16}}},
      {oraNumber, kAny, 14, kAny, 4, {{19, 19}}},
      {oraNumber, kAny, kAny, kAny, kAny, {{19, 20}}},
      {oraNumber, kAny, kAny, kAny, kAny, {{20, 20}, {114, 114}}},
      // Integer kinds that the rows above do not fetch as such, and text:
      // converted from the NUMBER itself, so that no digit is lost on the
      // way (a double holds 15 to 17 of them).
      {oraNumber, kAny, kAny, kAny, kAny, {{7, 114}, {11, 114}, {8, 114}, {12, 114}, {9, 114}, {13, 114},
                                           {10, 114}, {1, 114}, {2, 114}, {3, 114}, {4, 114}}},
      {oraBinaryFloat, kAny, kAny, kAny, kAny, {{16, 16}, {15, 15}}},
      {oraFloat, kAny, kAny, kAny, kAny, {{114, 114}}},
      {oraBinaryFloat, kAny, kAny, kAny, kAny, {{114, 114}}},
      {oraBinaryDouble, kAny, kAny, kAny, kAny, {{114, 114}}},
  };
  for (const Row& r : kRows)
    for (const auto& [field, fetch] : r.fields)
      AddFetchConverterRangeEx(r.id, r.lengthMin, r.lengthMax, r.scaleMin, r.scaleMax, field, fetch);
  const std::pair<TOraDBType, TDataTypeCode> kStamps[] = {
      {oraTimeStamp, dtOraTimeStampObj}, {oraTimeStampTZ, dtOraTimeStampTZObj}, {oraTimeStampLTZ, dtOraTimeStampLTZObj}};
  for (const auto& [id, object] : kStamps)
    for (const auto& [field, fetch] : stamps(object)) AddFetchConverterRangeEx(id, kAny, kAny, kAny, kAny, field, fetch);
  const Row kLater[] = {
      {oraIntervalYM, kAny, kAny, kAny, kAny, {{1, 1}, {2, 2}, {3, 3}, {4, 4}}},
      {oraIntervalDS, kAny, kAny, kAny, kAny, {{1, 1}, {2, 2}, {3, 3}, {4, 4}}},
      {oraBlob, kAny, kAny, kAny, kAny, {{31, 103}}},
      {oraClob, kAny, kAny, kAny, kAny, {{104, 104}, {32, 104}, {105, 105}, {33, 105}}},
      {oraNClob, kAny, kAny, kAny, kAny, {{104, 104}, {32, 104}, {105, 105}, {33, 105}}},
      {oraLong, kAny, kAny, kAny, kAny, {{32, 32}, {33, 33}}},
  };
  for (const Row& r : kLater)
    for (const auto& [field, fetch] : r.fields)
      AddFetchConverterRangeEx(r.id, r.lengthMin, r.lengthMax, r.scaleMin, r.scaleMax, field, fetch);

  // On-demand conversions. The LOB, BFILE and LONG values are blobs and
  // memos to the record store: they take over those conversions and copy
  // references among themselves.
  const TConvertProcedure ref = TDataConverters::CopyBlobReference();
  auto byReference = [&](TDataTypeCode a, TDataTypeCode b) {
    AddOnDemandConverter(a, b, ref, ref);
    AddOnDemandConverter(b, a, ref, ref);
  };
  CloneOnDemandConverters(dtBlob, dtOraBlobObj);
  byReference(dtOraBlobObj, dtBlob);
  CloneOnDemandConverters(dtBlob, dtOraBFileObj);
  byReference(dtOraBFileObj, dtBlob);
  CloneOnDemandConverters(dtMemo, dtOraClobObj);
  byReference(dtOraClobObj, dtMemo);
  CloneOnDemandConverters(dtWideMemo, dtOraWideClobObj);
  byReference(dtOraWideClobObj, dtWideMemo);
  CloneOnDemandConverters(dtMemo, dtOraNClobObj);
  byReference(dtOraNClobObj, dtMemo);

  for (TDataTypeCode t : {dtInt8, dtUInt8, dtInt16, dtUInt16, dtInt32, dtUInt32, dtInt64, dtDouble, dtSingle,
                          dtCurrency, dtScaledBCD, dtDecimalBCD, dtAnsiString, dtAnsiStringRef, dtWideString,
                          dtWideStringRef}) {
    const bool text = t == dtAnsiString || t == dtAnsiStringRef || t == dtWideString || t == dtWideStringRef;
    AddOnDemandConverter(dtOraNumberObj, t, {&TOraDataConverters::NumberToValue, dtOraNumberObj, t},
                         {&TOraDataConverters::ValueToNumber, t, dtOraNumberObj},
                         text ? &NumberTextLength : nullptr);
  }
  // XMLTYPE values register their text conversions with the object layer.
  for (TDataTypeCode interval : {dtOraIntervalYMObj, dtOraIntervalDSObj})
    for (TDataTypeCode t : {dtAnsiString, dtWideString})
      AddOnDemandConverter(interval, t, {&TOraDataConverters::IntervalToText, interval, t},
                           {&TOraDataConverters::TextToInterval, t, interval});
}

TOraConverterManager& OraConverterManager() {
  static TOraConverterManager* manager = [] {
    RegisterOraDBTypes();
    return new TOraConverterManager();
  }();
  return *manager;
}

}  // namespace kw
