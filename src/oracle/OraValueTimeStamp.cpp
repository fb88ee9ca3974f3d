#include "oracle/OraValueTimeStamp.h"

#include <cmath>

#include "oracle/OraDataTypeMap.h"
#include "oracle/OraValueInterval.h"
#include "oracle/client/OraCharsets.h"
#include "oracle/client/OraText.h"

namespace kw {

namespace {

constexpr const char* kUnit = "OraValueTimeStamp";
constexpr size_t kZoneNameBytes = 255;
constexpr uint32_t kNanosPerMilli = 1000000;

}  // namespace

TOraTimeStamp::TOraTimeStamp(TOCISvcCtx* svcCtx, uint16_t dataType)
    : TOraTimeStamp(svcCtx ? svcCtx->Environment() : nullptr, dataType) {}

TOraTimeStamp::TOraTimeStamp(TOCIEnvironment* env, uint16_t dataType) : env_(env) {
  handleType_ = env ? htNative : htLocal;
  Init(dataType);
}

void TOraTimeStamp::Init(uint16_t dataType) {
  indicator_ = &ownIndicator_;
  precision_ = 6;
  switch (dataType) {
    case dtSQLTimeStamp:
    case dtOraTimeStampObj:
    case dtOraTimeStampLTZObj:
      descriptorType_ = OCI_DTYPE_TIMESTAMP;
      break;
    case dtOraTimeStampTZObj:
      descriptorType_ = OCI_DTYPE_TIMESTAMP_TZ;
      break;
    default:
      KW_ASSERT(false, kUnit);
  }
}

TOraTimeStamp::~TOraTimeStamp() {
  try {
    FreeDateTime();
  } catch (...) {
  }
}

void TOraTimeStamp::AllocDateTime() {
  if (!env_) {
    if (!native_) native_ = std::make_unique<TOCIDateTime>(descriptorType_);
    return;
  }
  if (descriptor_ == nullptr) {
    CheckValueStatus(env_.get(), ValueAPI(env_.get()).Call<oci8::OCIDescriptorAlloc>(EnvHandle(), &descriptor_, descriptorType_,
                                     size_t{0}, static_cast<void**>(nullptr)));
    handleType_ = htNative;
  }
}

void TOraTimeStamp::FreeDateTime() {
  if (!env_) {
    native_.reset();
    return;
  }
  if (descriptor_ != nullptr) {
    void* d = descriptor_;
    const bool owned = handleType_ == htNative;
    descriptor_ = nullptr;
    SetIsNull(true);
    handleType_ = htNative;
    if (owned) ValueAPI(env_.get()).Call<oci8::OCIDescriptorFree>(d, descriptorType_);
  }
}

void* TOraTimeStamp::GetOCIDateTime() {
  AllocDateTime();
  return descriptor_;
}

void** TOraTimeStamp::GetOCIDateTimePtr() {
  AllocDateTime();
  return &descriptor_;
}

void TOraTimeStamp::SetOCIDateTime(void* descriptor) {
  FreeDateTime();
  descriptor_ = descriptor;
  if (descriptor != nullptr) {
    handleType_ = htShared;
    SetIsNull(false);
  }
}

void TOraTimeStamp::SetDescriptorType(ub4 type) {
  if (type == descriptorType_) return;
  FreeDateTime();
  descriptorType_ = type;
}

void TOraTimeStamp::SetFormat(const std::string& format) {
  if (!format.empty()) {
    format_ = format;
  } else {
    format_ = descriptorType_ == OCI_DTYPE_TIMESTAMP_TZ ? GetTimeStampTZFormat(precision_)
                                                        : GetTimeStampFormat(precision_);
  }
}

void TOraTimeStamp::Construct(int year, int month, int day, int hour, int minute, int second, uint32_t nanoseconds,
                              const std::string& zoneText) {
  AllocDateTime();
  if (!env_) {
    native_->Construct(year, month, day, hour, minute, second, nanoseconds, zoneText);
  } else {
    const TOCITextBuffer zone(zoneText, env_->UnicodeEnv());
    CheckValueStatus(env_.get(), ValueAPI(env_.get()).Call<oci8::OCIDateTimeConstruct>(EnvHandle(), ErrorHandle(), descriptor_,
                                     static_cast<sb2>(year), static_cast<ub1>(month), static_cast<ub1>(day),
                                     static_cast<ub1>(hour), static_cast<ub1>(minute), static_cast<ub1>(second),
                                     static_cast<ub4>(nanoseconds), zoneText.empty() ? nullptr : zone.Data(),
                                     zoneText.empty() ? size_t{0} : size_t(zone.Size())));
  }
  SetIsNull(false);
}

void TOraTimeStamp::GetDate(int& year, int& month, int& day) {
  AllocDateTime();
  if (!env_) {
    native_->GetDate(year, month, day);
    return;
  }
  sb2 y = 0;
  ub1 m = 0, d = 0;
  CheckValueStatus(env_.get(), ValueAPI(env_.get()).Call<oci8::OCIDateTimeGetDate>(EnvHandle(), ErrorHandle(), descriptor_, &y, &m, &d));
  year = y;
  month = m;
  day = d;
}

void TOraTimeStamp::GetTime(int& hour, int& minute, int& second, uint32_t& nanoseconds) {
  AllocDateTime();
  if (!env_) {
    native_->GetTime(hour, minute, second, nanoseconds);
    return;
  }
  ub1 h = 0, mi = 0, s = 0;
  ub4 f = 0;
  CheckValueStatus(env_.get(), ValueAPI(env_.get()).Call<oci8::OCIDateTimeGetTime>(EnvHandle(), ErrorHandle(), descriptor_, &h, &mi, &s, &f));
  hour = h;
  minute = mi;
  second = s;
  nanoseconds = f;
}

void TOraTimeStamp::GetTimeZoneOffset(int& hour, int& minute) {
  AllocDateTime();
  if (!env_) {
    native_->GetTimeZoneOffset(hour, minute);
    return;
  }
  sb1 h = 0, m = 0;
  CheckValueStatus(env_.get(), ValueAPI(env_.get()).Call<oci8::OCIDateTimeGetTimeZoneOffset>(EnvHandle(), ErrorHandle(), descriptor_, &h,
                                   &m));
  hour = h;
  minute = m;
}

void TOraTimeStamp::GetTimeZoneName(std::string& text) {
  AllocDateTime();
  if (!env_) {
    native_->GetTimeZoneName(text);
    return;
  }
  ub1 buffer[kZoneNameBytes + 2] = {};
  ub4 length = kZoneNameBytes;
  CheckValueStatus(env_.get(), ValueAPI(env_.get()).Call<oci8::OCIDateTimeGetTimeZoneName>(EnvHandle(), ErrorHandle(), descriptor_, buffer,
                                   &length));
  text = CountedOCITextToString(buffer, std::min<ub4>(length, kZoneNameBytes), env_->UnicodeEnv());
}

std::unique_ptr<TOCIDateTime> TOraTimeStamp::ToNative() {
  auto copy = std::make_unique<TOCIDateTime>(descriptorType_);
  int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0;
  uint32_t ns = 0;
  GetDate(y, mo, d);
  GetTime(h, mi, s, ns);
  std::string zone;
  if (descriptorType_ == OCI_DTYPE_TIMESTAMP_TZ) GetTimeZoneName(zone);
  copy->Construct(y, mo, d, h, mi, s, ns, zone);
  return copy;
}

void TOraTimeStamp::AssignFromNative(const TOCIDateTime& native) {
  int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0;
  uint32_t ns = 0;
  native.GetDate(y, mo, d);
  native.GetTime(h, mi, s, ns);
  std::string zone;
  if (native.DescriptorType() == OCI_DTYPE_TIMESTAMP_TZ) native.GetTimeZoneName(zone);
  Construct(y, mo, d, h, mi, s, ns, zone);
}

void TOraTimeStamp::SetEnvironment(TOCIEnvironment* env) {
  if (env == env_.get()) return;
  const bool wasNull = GetIsNull();
  std::unique_ptr<TOCIDateTime> copy;
  if (!wasNull) copy = ToNative();
  FreeDateTime();
  env_.Reset(env);
  handleType_ = env ? htNative : htLocal;
  SetIsNull(wasNull);
  if (!wasNull) AssignFromNative(*copy);
}

void TOraTimeStamp::AssignTo(TOraTimeStamp& dest) {
  if (dest.descriptorType_ != OCI_DTYPE_TIMESTAMP_LTZ && descriptorType_ != OCI_DTYPE_TIMESTAMP)
    dest.SetDescriptorType(descriptorType_);
  dest.AllocDateTime();
  dest.format_ = format_;
  dest.precision_ = precision_;
  dest.SetIsNull(GetIsNull());
  if (GetIsNull()) return;
  if (!env_ && !dest.env_) {
    AllocDateTime();
    dest.native_->Assign(*native_);
  } else if (env_.get() != dest.env_.get()) {
    auto copy = ToNative();
    dest.AssignFromNative(*copy);
  } else {
    CheckValueStatus(env_.get(), ValueAPI(env_.get()).Call<oci8::OCIDateTimeAssign>(EnvHandle(), ErrorHandle(), descriptor_,
                                     dest.descriptor_));
  }
}

int TOraTimeStamp::Compare(TOraTimeStamp& other) {
  if (GetIsNull() || other.GetIsNull()) throw EOraError(1870, kSNotComparable);
  if (!env_ && !other.env_) {
    AllocDateTime();
    other.AllocDateTime();
    return native_->Compare(*other.native_);
  }
  if (env_.get() == other.env_.get()) {
    sword result = 0;
    CheckValueStatus(env_.get(), ValueAPI(env_.get()).Call<oci8::OCIDateTimeCompare>(EnvHandle(), ErrorHandle(), GetOCIDateTime(),
                                     other.GetOCIDateTime(), &result));
    return result < 0 ? -1 : (result > 0 ? 1 : 0);
  }
  auto mine = ToNative();
  auto theirs = other.ToNative();
  return mine->Compare(*theirs);
}

void TOraTimeStamp::SetAsString(const std::string& text) {
  if (text.empty()) {
    SetIsNull(true);
    return;
  }
  if (format_.empty()) SetFormat(std::string());
  if (!env_) {
    AllocDateTime();
    native_->FromText(text, format_);
    SetIsNull(false);
    return;
  }
  // A new descriptor takes the value; the old one comes back on failure.
  void* old = descriptor_;
  const THandleType oldType = handleType_;
  descriptor_ = nullptr;
  try {
    AllocDateTime();
    const bool unicode = env_->UnicodeEnv();
    const TOCITextBuffer value(text, unicode);
    const TOCITextBuffer format(format_, unicode);
    CheckValueStatus(env_.get(), ValueAPI(env_.get()).Call<oci8::OCIDateTimeFromText>(EnvHandle(), ErrorHandle(), value.Data(),
                                     size_t(value.Size()), format.Data(), static_cast<ub1>(format.Size()),
                                     static_cast<const OraText*>(nullptr), size_t{0}, descriptor_));
  } catch (...) {
    if (descriptor_ != nullptr && handleType_ == htNative)
      ValueAPI(env_.get()).Call<oci8::OCIDescriptorFree>(descriptor_, descriptorType_);
    descriptor_ = old;
    handleType_ = oldType;
    throw;
  }
  if (old != nullptr && oldType == htNative)
    ValueAPI(env_.get()).Call<oci8::OCIDescriptorFree>(old, descriptorType_);
  SetIsNull(false);
}

TDateTime TOraTimeStamp::GetAsDateTime() {
  if (GetIsNull()) return 0;
  int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0;
  uint32_t ns = 0;
  GetDate(y, mo, d);
  GetTime(h, mi, s, ns);
  const TDateTime date = EncodeDate(y, mo, d);
  const TDateTime time = EncodeTime(h, mi, s, static_cast<int>(ns / kNanosPerMilli));
  return date < 0 ? date - time : date + time;
}

void TOraTimeStamp::SetAsDateTime(TDateTime value) {
  int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0, ms = 0;
  DecodeDateTime(value, y, mo, d, h, mi, s, ms);
  Construct(y, mo, d, h, mi, s, static_cast<uint32_t>(ms) * kNanosPerMilli, std::string());
}

}  // namespace kw
