// Direct entry points of the value codecs: NUMBER images, date-time and
// interval descriptors.
#include <cstring>

#include "base/KwErrors.h"
#include "oracle/client/OraCall.h"
#include "oracle/client/OraDateTime.h"
#include "oracle/client/OraInterval.h"
#include "oracle/client/OraNumber.h"
#include "oracle/client/OraOCITypes.h"
#include "oracle/direct/OraNetEntries.h"
#include "oracle/direct/OraNetEntryChecks.h"
#include "oracle/direct/OraNetHandles.h"
#include "oracle/direct/OraNetLob.h"
#include "oracle/direct/OraNetParams.h"
#include "oracle/direct/OraNetText.h"
#include "oracle/direct/OraNetXmlStream.h"

namespace kw {

namespace {

using uword = unsigned int;
constexpr size_t kNumberSize = 22;  // length byte and at most 21 image bytes

// The handles a value call is given: the environment (or session) whose
// encoding applies, the error handle, date-time and interval descriptors.
using TAnyHandle = TOptionalHandle<TNetHandle>;
using TDateTime = TNetDateTimeDescriptor*;
using TInterval = TNetIntervalDescriptor*;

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

sword DescriptorAlloc(TAnyHandle parent, void** descriptor, ub4 type, size_t, void**) {
  if (descriptor == nullptr) return OCI_INVALID_HANDLE;
  TNetHandle* h = nullptr;
  switch (type) {
    case OCI_DTYPE_LOB: h = new TNetLobLocator(parent, 0); break;
    case OCI_DTYPE_FILE: h = new TNetLobLocator(parent, SQLT_BFILE); break;
    case OCI_DTYPE_INTERVAL_YM:
    case OCI_DTYPE_INTERVAL_DS: h = new TNetIntervalDescriptor(parent, type); break;
    case OCI_DTYPE_TIMESTAMP:
    case OCI_DTYPE_TIMESTAMP_TZ:
    case OCI_DTYPE_TIMESTAMP_LTZ: h = new TNetDateTimeDescriptor(parent, type); break;
    case OCI_DTYPE_ROWID: h = new TNetRowid(parent); break;
    case OCI_DTYPE_XML_STREAM: h = new TNetXMLStream(parent); break;
    default: return OCI_INVALID_HANDLE;
  }
  *descriptor = h->GetHandle();
  return OCI_SUCCESS;
}

sword RowidToChar(TNetRowid* descriptor, OraText* buffer, ub2* length, TOptionalError) {
  const std::string text = descriptor->DescriptorToText();
  const uint32_t size = length != nullptr ? *length : 0;
  const uint32_t n = StringToOCIBuffer(text, buffer, size, false);
  if (length != nullptr) *length = ub2(n);
  return OCI_SUCCESS;
}

sword NumberAssign(TOptionalError, const void* from, void* to) {
  StoreNumber(to, NumberImage(from));
  return OCI_SUCCESS;
}

sword NumberCmp(TOptionalError, const void* a, const void* b, sword* result) {
  *result = TOCINumber::Compare(NumberImage(a), NumberImage(b));
  return OCI_SUCCESS;
}

// Integers of 1, 2, 4 or 8 bytes: only that many are read or written.
bool IsIntegerLength(uword length) { return length == 1 || length == 2 || length == 4 || length == 8; }

sword NumberFromInt(TOptionalError, const void* value, uword length, uword flag, void* number) {
  if (!IsIntegerLength(length)) return OCI_ERROR;
  uint64_t bits = 0;
  std::memcpy(&bits, value, length);
  TBytes image;
  TOCINumber::FromInt(image, bits, int(length), flag == 2);
  StoreNumber(number, image);
  return OCI_SUCCESS;
}

sword NumberToInt(TOptionalError, const void* number, uword length, uword flag, void* result) {
  if (!IsIntegerLength(length)) return OCI_ERROR;
  const auto* p = static_cast<const uint8_t*>(number);
  uint64_t v = TOCINumber::ToInt(p + 1, std::min<size_t>(p[0], kNumberSize - 1), int(length), flag == 2);
  std::memcpy(result, &v, length);
  return OCI_SUCCESS;
}

sword NumberFromReal(TOptionalError, const void* value, uword length, void* number) {
  double d = 0;
  std::memcpy(&d, value, 8);
  TBytes image;
  TOCINumber::FromReal(image, int(length), d);
  StoreNumber(number, image);
  return OCI_SUCCESS;
}

sword NumberToReal(TOptionalError, const void* number, uword, void* result) {
  const auto* p = static_cast<const uint8_t*>(number);
  double d = TOCINumber::ToReal(p + 1, std::min<size_t>(p[0], kNumberSize - 1), 8);
  std::memcpy(result, &d, 8);
  return OCI_SUCCESS;
}

sword NumberFromText(TOptionalError error, const OraText* text, ub4 length, const OraText*, ub4, const OraText*, ub4,
                     void* number) {
  TBytes image;
  TOCINumber::FromText(OCITextLenToString(Utf16Of(error), text, length), image);
  StoreNumber(number, image);
  return OCI_SUCCESS;
}

sword NumberToText(TOptionalError error, const void* number, const OraText* format, ub4 formatLength, const OraText*, ub4,
                   ub4* size, OraText* buffer) {
  const bool utf16 = Utf16Of(error);
  std::string text, model = OCITextLenToString(utf16, format, formatLength);
  TOCINumber::ToText(text, NumberImage(number), model.empty() ? "TM9" : model);
  *size = StringToOCIBuffer(text, buffer, *size, utf16);
  return OCI_SUCCESS;
}

sword DateTimeAssign(TAnyHandle, TOptionalError, TDateTime from, TDateTime to) {
  to->Value().Assign(from->Value());
  return OCI_SUCCESS;
}

sword DateTimeCheck(TAnyHandle, TOptionalError, TDateTime d, ub4* valid) {
  *valid = d->Value().Check();
  return OCI_SUCCESS;
}

sword DateTimeCompare(TAnyHandle, TOptionalError, TDateTime a, TDateTime b, sword* result) {
  *result = a->Value().Compare(b->Value());
  return OCI_SUCCESS;
}

sword DateTimeConstruct(TAnyHandle handle, TOptionalError, TDateTime d, sb2 year, ub1 month, ub1 day, ub1 hour, ub1 minute,
                        ub1 second, ub4 fraction, const OraText* zone, size_t zoneLength) {
  d->Value().Construct(year, month, day, hour, minute, second, fraction,
                  OCITextLenToString(Utf16Of(handle), zone, ub4(zoneLength)));
  return OCI_SUCCESS;
}

sword DateTimeFromText(TAnyHandle handle, TOptionalError, const OraText* text, size_t length, const OraText* format,
                       ub1 formatLength, const OraText*, size_t, TDateTime d) {
  const bool utf16 = Utf16Of(handle);
  d->Value().FromText(OCITextLenToString(utf16, text, ub4(length)), OCITextLenToString(utf16, format, formatLength));
  return OCI_SUCCESS;
}

sword DateTimeToText(TAnyHandle handle, TOptionalError error, TDateTime d, const OraText* format, ub1 formatLength,
                     ub1 precision, const OraText*, size_t, ub4* size, OraText* buffer) {
  const bool utf16 = Utf16Of(handle);
  std::string text;
  try {
    d->Value().ToText(text, OCITextLenToString(utf16, format, formatLength), precision);
  } catch (const EConvertError&) {
    if (error != nullptr) error->Set(oraStringTooLong);
    return OCI_ERROR;
  }
  *size = StringToOCIBuffer(text, buffer, *size, utf16);
  return OCI_SUCCESS;
}

sword DateTimeGetDate(TAnyHandle, TOptionalError, TDateTime d, sb2* year, ub1* month, ub1* day) {
  int y = 0, m = 0, dd = 0;
  d->Value().GetDate(y, m, dd);
  *year = sb2(y);
  *month = ub1(m);
  *day = ub1(dd);
  return OCI_SUCCESS;
}

sword DateTimeGetTime(TAnyHandle, TOptionalError, TDateTime d, ub1* hour, ub1* minute, ub1* second, ub4* fraction) {
  int h = 0, m = 0, s = 0;
  uint32_t f = 0;
  d->Value().GetTime(h, m, s, f);
  *hour = ub1(h);
  *minute = ub1(m);
  *second = ub1(s);
  *fraction = f;
  return OCI_SUCCESS;
}

sword DateTimeGetTimeZoneOffset(TAnyHandle, TOptionalError, TDateTime d, sb1* hour, sb1* minute) {
  int h = 0, m = 0;
  d->Value().GetTimeZoneOffset(h, m);
  *hour = sb1(h);
  *minute = sb1(m);
  return OCI_SUCCESS;
}

sword DateTimeGetTimeZoneName(TAnyHandle handle, TOptionalError, TDateTime d, ub1* buffer, ub4* length) {
  std::string name;
  d->Value().GetTimeZoneName(name);
  *length = StringToOCIBuffer(name, buffer, *length, Utf16Of(handle));
  return OCI_SUCCESS;
}

sword IntervalAssign(TAnyHandle, TOptionalError, TInterval from, TInterval to) {
  to->Value().Assign(from->Value());
  return OCI_SUCCESS;
}

sword IntervalCompare(TAnyHandle, TOptionalError, TInterval a, TInterval b, sword* result) {
  *result = a->Value().Compare(b->Value());
  return OCI_SUCCESS;
}

sword IntervalCheck(TAnyHandle, TOptionalError, TInterval i, ub4* valid) {
  *valid = i->Value().Check();
  return OCI_SUCCESS;
}

sword IntervalFromText(TAnyHandle handle, TOptionalError, const OraText* text, size_t length, TInterval i) {
  i->Value().FromText(OCITextLenToString(Utf16Of(handle), text, ub4(length)));
  return OCI_SUCCESS;
}

sword IntervalToText(TAnyHandle handle, TOptionalError, TInterval i, ub1 leading, ub1 fraction, OraText* buffer, size_t size,
                     size_t* resultLength) {
  std::string text;
  TOCIInterval& v = i->Value();
  if (auto* ym = dynamic_cast<TOCIIntervalYM*>(&v))
    ym->ToText(text, leading);
  else
    As<TOCIIntervalDS>(v).ToText(text, leading, fraction);
  *resultLength = StringToOCIBuffer(text, buffer, ub4(size), Utf16Of(handle));
  return OCI_SUCCESS;
}

sword IntervalSetYearMonth(TAnyHandle, TOptionalError, sb4 years, sb4 months, TInterval i) {
  As<TOCIIntervalYM>(i->Value()).SetYearMonth(years, months);
  return OCI_SUCCESS;
}

sword IntervalGetYearMonth(TAnyHandle, TOptionalError, sb4* years, sb4* months, TInterval i) {
  As<TOCIIntervalYM>(i->Value()).GetYearMonth(*years, *months);
  return OCI_SUCCESS;
}

sword IntervalSetDaySecond(TAnyHandle, TOptionalError, sb4 days, sb4 hours, sb4 minutes, sb4 seconds, sb4 fraction, TInterval i) {
  As<TOCIIntervalDS>(i->Value()).SetDaySecond(days, hours, minutes, seconds, fraction);
  return OCI_SUCCESS;
}

sword IntervalGetDaySecond(TAnyHandle, TOptionalError, sb4* days, sb4* hours, sb4* minutes, sb4* seconds, sb4* fraction,
                           TInterval i) {
  As<TOCIIntervalDS>(i->Value()).GetDaySecond(*days, *hours, *minutes, *seconds, *fraction);
  return OCI_SUCCESS;
}

sword IntervalFromNumber(TAnyHandle, TOptionalError, const void* number, TInterval i) {
  i->Value().FromNumber(NumberImage(number));
  return OCI_SUCCESS;
}

}  // namespace

std::span<const TDirectEntryInfo> DirectValueEntries() {
  static const TDirectEntryInfo entries[] = {
      DirectEntry<oci8::OCIDescriptorAlloc, &DescriptorAlloc>(),
      DirectEntry<oci8::OCIRowidToChar, &RowidToChar>(),
      DirectEntry<oci8::OCINumberAssign, &NumberAssign>(),
      DirectEntry<oci8::OCINumberCmp, &NumberCmp>(),
      DirectEntry<oci8::OCINumberFromInt, &NumberFromInt>(),
      DirectEntry<oci8::OCINumberToInt, &NumberToInt>(),
      DirectEntry<oci8::OCINumberFromReal, &NumberFromReal>(),
      DirectEntry<oci8::OCINumberToReal, &NumberToReal>(),
      DirectEntry<oci8::OCINumberFromText, &NumberFromText>(),
      DirectEntry<oci8::OCINumberToText, &NumberToText>(),
      DirectEntry<oci8::OCIDateTimeAssign, &DateTimeAssign>(),
      DirectEntry<oci8::OCIDateTimeCheck, &DateTimeCheck>(),
      DirectEntry<oci8::OCIDateTimeCompare, &DateTimeCompare>(),
      DirectEntry<oci8::OCIDateTimeConstruct, &DateTimeConstruct>(),
      DirectEntry<oci8::OCIDateTimeFromText, &DateTimeFromText>(),
      DirectEntry<oci8::OCIDateTimeToText, &DateTimeToText>(),
      DirectEntry<oci8::OCIDateTimeGetDate, &DateTimeGetDate>(),
      DirectEntry<oci8::OCIDateTimeGetTime, &DateTimeGetTime>(),
      DirectEntry<oci8::OCIDateTimeGetTimeZoneOffset, &DateTimeGetTimeZoneOffset>(),
      DirectEntry<oci8::OCIDateTimeGetTimeZoneName, &DateTimeGetTimeZoneName>(),
      DirectEntry<oci8::OCIIntervalAssign, &IntervalAssign>(),
      DirectEntry<oci8::OCIIntervalCompare, &IntervalCompare>(),
      DirectEntry<oci8::OCIIntervalCheck, &IntervalCheck>(),
      DirectEntry<oci8::OCIIntervalFromText, &IntervalFromText>(),
      DirectEntry<oci8::OCIIntervalToText, &IntervalToText>(),
      DirectEntry<oci8::OCIIntervalSetYearMonth, &IntervalSetYearMonth>(),
      DirectEntry<oci8::OCIIntervalGetYearMonth, &IntervalGetYearMonth>(),
      DirectEntry<oci8::OCIIntervalSetDaySecond, &IntervalSetDaySecond>(),
      DirectEntry<oci8::OCIIntervalGetDaySecond, &IntervalGetDaySecond>(),
      DirectEntry<oci8::OCIIntervalFromNumber, &IntervalFromNumber>(),
  };
  return entries;
}

}  // namespace kw
