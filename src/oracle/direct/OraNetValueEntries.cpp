// Direct entry points of the value codecs: NUMBER images, date-time and
// interval descriptors.
#include <cstring>

#include "base/KwErrors.h"
#include "oracle/client/OraCall.h"
#include "oracle/client/OraDateTime.h"
#include "oracle/client/OraInterval.h"
#include "oracle/client/OraNumber.h"
#include "oracle/client/OraOCITypes.h"
#include "oracle/direct/OraNetHandles.h"
#include "oracle/direct/OraNetLob.h"
#include "oracle/direct/OraNetParams.h"
#include "oracle/direct/OraNetText.h"

namespace kw {

void* DirectValueEntryPoint(int entry);

namespace {

using uword = unsigned int;
constexpr size_t kNumberSize = 22;  // length byte and at most 21 image bytes

TNetHandle* H(const void* handle) { return static_cast<TNetHandle*>(const_cast<void*>(handle)); }
bool Utf16Of(const void* handle) {
  TNetEnvHandle* env = handle ? EnvOf(H(handle)) : nullptr;
  return env != nullptr && env->Utf16Mode;
}
TOCIDateTime& DT(const void* d) { return static_cast<TNetDateTimeDescriptor*>(H(d))->Value(); }
TOCIInterval& IV(const void* d) { return static_cast<TNetIntervalDescriptor*>(H(d))->Value(); }

// The interval class a call needs; the other class is refused.
template <class T>
T& As(TOCIInterval& value) {
  if (auto* p = dynamic_cast<T*>(&value)) return *p;
  throw EInvalidOperation("Invalid class typecast");
}

TBytes NumberImage(const void* number) {
  const auto* p = static_cast<const uint8_t*>(number);
  size_t n = std::min<size_t>(p[0], kNumberSize - 1);
  return TBytes(p + 1, p + 1 + n);
}

void StoreNumber(void* number, const TBytes& image) {
  auto* p = static_cast<uint8_t*>(number);
  size_t n = std::min<size_t>(image.size(), kNumberSize - 1);
  p[0] = uint8_t(n);
  if (n > 0) std::memcpy(p + 1, image.data(), n);
}

sword DescriptorAlloc(const void* parent, void** descriptor, ub4 type, size_t, void**) {
  if ((parent != nullptr && !TNetHandle::IsLive(parent)) || descriptor == nullptr) return OCI_INVALID_HANDLE;
  TNetHandle* h = nullptr;
  switch (type) {
    case OCI_DTYPE_LOB: h = new TNetLobLocator(H(parent), 0); break;
    case OCI_DTYPE_FILE: h = new TNetLobLocator(H(parent), SQLT_BFILE); break;
    case OCI_DTYPE_INTERVAL_YM:
    case OCI_DTYPE_INTERVAL_DS: h = new TNetIntervalDescriptor(H(parent), type); break;
    case OCI_DTYPE_TIMESTAMP:
    case OCI_DTYPE_TIMESTAMP_TZ:
    case OCI_DTYPE_TIMESTAMP_LTZ: h = new TNetDateTimeDescriptor(H(parent), type); break;
    case OCI_DTYPE_ROWID: h = new TNetRowid(H(parent)); break;
    default: return OCI_INVALID_HANDLE;  // XML streams come with the object layer
  }
  *descriptor = h->GetHandle();
  return OCI_SUCCESS;
}

sword RowidToChar(void* rowid, OraText* buffer, ub2* length, void*) {
  auto* descriptor = TNetHandle::Checked<TNetRowid>(rowid);
  if (descriptor == nullptr) return OCI_INVALID_HANDLE;
  const std::string text = descriptor->DescriptorToText();
  const uint32_t size = length != nullptr ? *length : 0;
  const uint32_t n = StringToOCIBuffer(text, buffer, size, false);
  if (length != nullptr) *length = ub2(n);
  return OCI_SUCCESS;
}

sword NumberAssign(void*, const void* from, void* to) {
  StoreNumber(to, NumberImage(from));
  return OCI_SUCCESS;
}

sword NumberCmp(void*, const void* a, const void* b, sword* result) {
  *result = TOCINumber::Compare(NumberImage(a), NumberImage(b));
  return OCI_SUCCESS;
}

sword NumberFromInt(void*, const void* value, uword length, uword flag, void* number) {
  uint64_t bits = 0;
  std::memcpy(&bits, value, 8);
  TBytes image;
  TOCINumber::FromInt(image, bits, int(length), flag == 2);
  StoreNumber(number, image);
  return OCI_SUCCESS;
}

sword NumberToInt(void*, const void* number, uword length, uword flag, void* result) {
  uint64_t v = TOCINumber::ToInt(NumberImage(number), int(length), flag == 2);
  std::memcpy(result, &v, 8);
  return OCI_SUCCESS;
}

sword NumberFromReal(void*, const void* value, uword length, void* number) {
  double d = 0;
  std::memcpy(&d, value, 8);
  TBytes image;
  TOCINumber::FromReal(image, int(length), d);
  StoreNumber(number, image);
  return OCI_SUCCESS;
}

sword NumberToReal(void*, const void* number, uword, void* result) {
  double d = TOCINumber::ToReal(NumberImage(number), 8);
  std::memcpy(result, &d, 8);
  return OCI_SUCCESS;
}

sword NumberFromText(void* error, const OraText* text, ub4 length, const OraText*, ub4, const OraText*, ub4,
                     void* number) {
  TBytes image;
  TOCINumber::FromText(OCITextLenToString(Utf16Of(error), text, length), image);
  StoreNumber(number, image);
  return OCI_SUCCESS;
}

sword NumberToText(void* error, const void* number, const OraText* format, ub4 formatLength, const OraText*, ub4,
                   ub4* size, OraText* buffer) {
  const bool utf16 = Utf16Of(error);
  std::string text, model = OCITextLenToString(utf16, format, formatLength);
  TOCINumber::ToText(text, NumberImage(number), model.empty() ? "TM9" : model);
  *size = StringToOCIBuffer(text, buffer, *size, utf16);
  return OCI_SUCCESS;
}

sword DateTimeAssign(void*, void*, const void* from, void* to) {
  DT(to).Assign(DT(from));
  return OCI_SUCCESS;
}

sword DateTimeCheck(void*, void*, const void* d, ub4* valid) {
  *valid = DT(d).Check();
  return OCI_SUCCESS;
}

sword DateTimeCompare(void*, void*, const void* a, const void* b, sword* result) {
  *result = DT(a).Compare(DT(b));
  return OCI_SUCCESS;
}

sword DateTimeConstruct(void* handle, void*, void* d, sb2 year, ub1 month, ub1 day, ub1 hour, ub1 minute,
                        ub1 second, ub4 fraction, OraText* zone, size_t zoneLength) {
  DT(d).Construct(year, month, day, hour, minute, second, fraction,
                  OCITextLenToString(Utf16Of(handle), zone, ub4(zoneLength)));
  return OCI_SUCCESS;
}

sword DateTimeFromText(void* handle, void*, const OraText* text, size_t length, const OraText* format,
                       ub1 formatLength, const OraText*, size_t, void* d) {
  const bool utf16 = Utf16Of(handle);
  DT(d).FromText(OCITextLenToString(utf16, text, ub4(length)), OCITextLenToString(utf16, format, formatLength));
  return OCI_SUCCESS;
}

sword DateTimeToText(void* handle, void* error, const void* d, const OraText* format, ub1 formatLength,
                     ub1 precision, const OraText*, size_t, ub4* size, OraText* buffer) {
  const bool utf16 = Utf16Of(handle);
  std::string text;
  try {
    DT(d).ToText(text, OCITextLenToString(utf16, format, formatLength), precision);
  } catch (const EConvertError&) {
    auto* e = static_cast<TNetErrorHandle*>(H(error));
    if (e != nullptr) e->Set(oraStringTooLong);
    return OCI_ERROR;
  }
  *size = StringToOCIBuffer(text, buffer, *size, utf16);
  return OCI_SUCCESS;
}

sword DateTimeGetDate(void*, void*, const void* d, sb2* year, ub1* month, ub1* day) {
  int y = 0, m = 0, dd = 0;
  DT(d).GetDate(y, m, dd);
  *year = sb2(y);
  *month = ub1(m);
  *day = ub1(dd);
  return OCI_SUCCESS;
}

sword DateTimeGetTime(void*, void*, void* d, ub1* hour, ub1* minute, ub1* second, ub4* fraction) {
  int h = 0, m = 0, s = 0;
  uint32_t f = 0;
  DT(d).GetTime(h, m, s, f);
  *hour = ub1(h);
  *minute = ub1(m);
  *second = ub1(s);
  *fraction = f;
  return OCI_SUCCESS;
}

sword DateTimeGetTimeZoneOffset(void*, void*, const void* d, sb1* hour, sb1* minute) {
  int h = 0, m = 0;
  DT(d).GetTimeZoneOffset(h, m);
  *hour = sb1(h);
  *minute = sb1(m);
  return OCI_SUCCESS;
}

sword DateTimeGetTimeZoneName(void* handle, void*, const void* d, ub1* buffer, ub4* length) {
  std::string name;
  DT(d).GetTimeZoneName(name);
  *length = StringToOCIBuffer(name, buffer, *length, Utf16Of(handle));
  return OCI_SUCCESS;
}

sword IntervalAssign(void*, void*, const void* from, void* to) {
  IV(to).Assign(IV(from));
  return OCI_SUCCESS;
}

sword IntervalCompare(void*, void*, void* a, void* b, sword* result) {
  *result = IV(a).Compare(IV(b));
  return OCI_SUCCESS;
}

sword IntervalCheck(void*, void*, const void* i, ub4* valid) {
  *valid = IV(i).Check();
  return OCI_SUCCESS;
}

sword IntervalFromText(void* handle, void*, const OraText* text, size_t length, void* i) {
  IV(i).FromText(OCITextLenToString(Utf16Of(handle), text, ub4(length)));
  return OCI_SUCCESS;
}

sword IntervalToText(void* handle, void*, const void* i, ub1 leading, ub1 fraction, OraText* buffer, size_t size,
                     size_t* resultLength) {
  std::string text;
  TOCIInterval& v = IV(i);
  if (auto* ym = dynamic_cast<TOCIIntervalYM*>(&v))
    ym->ToText(text, leading);
  else
    As<TOCIIntervalDS>(v).ToText(text, leading, fraction);
  *resultLength = StringToOCIBuffer(text, buffer, ub4(size), Utf16Of(handle));
  return OCI_SUCCESS;
}

sword IntervalSetYearMonth(void*, void*, sb4 years, sb4 months, void* i) {
  As<TOCIIntervalYM>(IV(i)).SetYearMonth(years, months);
  return OCI_SUCCESS;
}

sword IntervalGetYearMonth(void*, void*, sb4* years, sb4* months, const void* i) {
  As<TOCIIntervalYM>(IV(i)).GetYearMonth(*years, *months);
  return OCI_SUCCESS;
}

sword IntervalSetDaySecond(void*, void*, sb4 days, sb4 hours, sb4 minutes, sb4 seconds, sb4 fraction, void* i) {
  As<TOCIIntervalDS>(IV(i)).SetDaySecond(days, hours, minutes, seconds, fraction);
  return OCI_SUCCESS;
}

sword IntervalGetDaySecond(void*, void*, sb4* days, sb4* hours, sb4* minutes, sb4* seconds, sb4* fraction,
                           const void* i) {
  As<TOCIIntervalDS>(IV(i)).GetDaySecond(*days, *hours, *minutes, *seconds, *fraction);
  return OCI_SUCCESS;
}

sword IntervalFromNumber(void*, void*, const void* number, void* i) {
  IV(i).FromNumber(NumberImage(number));
  return OCI_SUCCESS;
}

template <class F>
void* P(F f) {
  return reinterpret_cast<void*>(f);
}

}  // namespace

void* DirectValueEntryPoint(int entry) {
  switch (entry) {
    case oci8::OCIDescriptorAlloc: return P(&DescriptorAlloc);
    case oci8::OCIRowidToChar: return P(&RowidToChar);
    case oci8::OCINumberAssign: return P(&NumberAssign);
    case oci8::OCINumberCmp: return P(&NumberCmp);
    case oci8::OCINumberFromInt: return P(&NumberFromInt);
    case oci8::OCINumberToInt: return P(&NumberToInt);
    case oci8::OCINumberFromReal: return P(&NumberFromReal);
    case oci8::OCINumberToReal: return P(&NumberToReal);
    case oci8::OCINumberFromText: return P(&NumberFromText);
    case oci8::OCINumberToText: return P(&NumberToText);
    case oci8::OCIDateTimeAssign: return P(&DateTimeAssign);
    case oci8::OCIDateTimeCheck: return P(&DateTimeCheck);
    case oci8::OCIDateTimeCompare: return P(&DateTimeCompare);
    case oci8::OCIDateTimeConstruct: return P(&DateTimeConstruct);
    case oci8::OCIDateTimeFromText: return P(&DateTimeFromText);
    case oci8::OCIDateTimeToText: return P(&DateTimeToText);
    case oci8::OCIDateTimeGetDate: return P(&DateTimeGetDate);
    case oci8::OCIDateTimeGetTime: return P(&DateTimeGetTime);
    case oci8::OCIDateTimeGetTimeZoneOffset: return P(&DateTimeGetTimeZoneOffset);
    case oci8::OCIDateTimeGetTimeZoneName: return P(&DateTimeGetTimeZoneName);
    case oci8::OCIIntervalAssign: return P(&IntervalAssign);
    case oci8::OCIIntervalCompare: return P(&IntervalCompare);
    case oci8::OCIIntervalCheck: return P(&IntervalCheck);
    case oci8::OCIIntervalFromText: return P(&IntervalFromText);
    case oci8::OCIIntervalToText: return P(&IntervalToText);
    case oci8::OCIIntervalSetYearMonth: return P(&IntervalSetYearMonth);
    case oci8::OCIIntervalGetYearMonth: return P(&IntervalGetYearMonth);
    case oci8::OCIIntervalSetDaySecond: return P(&IntervalSetDaySecond);
    case oci8::OCIIntervalGetDaySecond: return P(&IntervalGetDaySecond);
    case oci8::OCIIntervalFromNumber: return P(&IntervalFromNumber);
    default: return nullptr;
  }
}

}  // namespace kw
