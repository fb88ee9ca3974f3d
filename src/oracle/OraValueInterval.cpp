/*
 * Holds one interval either in an OCI descriptor, when there is an environment, or in a native
 * object, when there is none. The accessors create the storage on first use and branch on env_,
 * and the setters clear the null flag as their last step. That flag lives behind indicator_, apart
 * from the storage, and decides whether the stored parts mean anything. A value that changes
 * environment travels as its separate parts, through a temporary native copy.
 */
#include "oracle/OraValueInterval.h"

#include "oracle/OraDataTypeMap.h"
#include "oracle/client/OraText.h"

namespace kw {

namespace {

constexpr const char* kUnit = "OraValueInterval";
constexpr const char* kInvalidInterval = "Invalid interval";
constexpr ocival::uword kUnsigned = OCI_NUMBER_UNSIGNED;
// Native values read every text a client would: the largest precisions.
constexpr uint8_t kNativeLeadPrecision = 9;
constexpr uint8_t kNativeFractionPrecision = 9;

}  // namespace

TOraInterval::TOraInterval(TOCISvcCtx* svcCtx, uint16_t dataType)
    : TOraInterval(svcCtx ? svcCtx->Environment() : nullptr, dataType) {}

TOraInterval::TOraInterval(TOCIEnvironment* env, uint16_t dataType) : env_(env) {
  handleType_ = env ? htNative : htLocal;
  Init(dataType);
}

void TOraInterval::Init(uint16_t dataType) {
  // The flag starts at the object's own cell, which holds -1, so a new value is null until
  // something is set.
  indicator_ = &ownIndicator_;
  LeadPrecision = 2;
  FractionPrecision = 6;
  KW_ASSERT(dataType == dtOraIntervalYMObj || dataType == dtOraIntervalDSObj, kUnit);
  descriptorType_ = dataType == dtOraIntervalYMObj ? OCI_DTYPE_INTERVAL_YM : OCI_DTYPE_INTERVAL_DS;
}

TOraInterval::~TOraInterval() {
  try {
    FreeInterval();
  } catch (...) {
  }
}

// The class follows descriptorType_, so the type must be right before the first allocation.
// LeadPrecision and FractionPrecision are not applied here; they shape the text that GetAsString
// makes.
std::unique_ptr<TOCIInterval> TOraInterval::NewNative() const {
  std::unique_ptr<TOCIInterval> v;
  if (YearMonth())
    v = std::make_unique<TOCIIntervalYM>();
  else
    v = std::make_unique<TOCIIntervalDS>();
  v->SetLeadingPrecision(kNativeLeadPrecision);
  v->SetFractionalPrecision(kNativeFractionPrecision);
  return v;
}

// Does nothing when storage is there already, a borrowed descriptor included. One allocated here
// is marked htNative, which tells FreeInterval to give it back.
void TOraInterval::AllocInterval() {
  if (handleType_ == htLocal) {
    if (!native_) native_ = NewNative();
    return;
  }
  if (descriptor_ == nullptr) {
    CheckValueStatus(env_.get(), ValueAPI(env_.get()).Call<oci8::OCIDescriptorAlloc>(EnvHandle(), &descriptor_, descriptorType_,
                                     size_t{0}, static_cast<void**>(nullptr)));
    handleType_ = htNative;
  }
}

void TOraInterval::FreeInterval() {
  if (handleType_ == htLocal) {
    native_.reset();
    return;
  }
  if (descriptor_ != nullptr) {
    void* d = descriptor_;
    // Ownership is read before handleType_ is reset. The reset matters after a borrowed
    // descriptor: the next AllocInterval makes an own one, and that one must be freed. This branch
    // also sets the value to null, which SetEnvironment has to undo.
    const bool owned = handleType_ == htNative;
    descriptor_ = nullptr;
    SetIsNull(true);
    handleType_ = htNative;
    if (owned)
      ValueAPI(env_.get()).Call<oci8::OCIDescriptorFree>(d, descriptorType_);
  }
}

void TOraInterval::SetDescriptorType(ub4 type) {
  KW_ASSERT(type == OCI_DTYPE_INTERVAL_YM || type == OCI_DTYPE_INTERVAL_DS, kUnit);
  // A descriptor or native object of one kind cannot hold the other, so a change of type drops the
  // storage; the same type keeps the value.
  if (type == descriptorType_) return;
  FreeInterval();
  descriptorType_ = type;
}

void* TOraInterval::GetOCIInterval() {
  AllocInterval();
  return descriptor_;
}

void TOraInterval::SetOCIInterval(void* descriptor) {
  // Releases an owned descriptor before its pointer is overwritten; htShared below then keeps the
  // borrowed one from being freed.
  FreeInterval();
  descriptor_ = descriptor;
  if (descriptor != nullptr) {
    handleType_ = htShared;
    SetIsNull(false);
  }
}

void** TOraInterval::GetDescriptorSlot() {
  AllocInterval();
  return &descriptor_;
}

void TOraInterval::ZeroDescriptor() {
  uint8_t zero[22] = {};
  uint64_t value = 0;
  CheckValueStatus(env_.get(), ValueAPI(env_.get()).Call<oci8::OCINumberFromInt>(ErrorHandle(), &value, ocival::uword{8}, kUnsigned, zero));
  CheckValueStatus(env_.get(), ValueAPI(env_.get()).Call<oci8::OCIIntervalFromNumber>(EnvHandle(), ErrorHandle(), zero, descriptor_));
}

void TOraInterval::GetYearMonth(int32_t& years, int32_t& months) {
  AllocInterval();
  if (!env_) {
    native_->GetYearMonth(years, months);
    return;
  }
  // Locals take the parts, so the caller's variables stay as they were when the call raises.
  sb4 y = 0, m = 0;
  CheckValueStatus(env_.get(), ValueAPI(env_.get()).Call<oci8::OCIIntervalGetYearMonth>(EnvHandle(), ErrorHandle(), &y, &m, descriptor_));
  years = y;
  months = m;
}

void TOraInterval::SetYearMonth(int32_t years, int32_t months) {
  AllocInterval();
  if (!env_) {
    native_->SetYearMonth(years, months);
  } else {
    ZeroDescriptor();
    CheckValueStatus(env_.get(),
                     ValueAPI(env_.get()).Call<oci8::OCIIntervalSetYearMonth>(EnvHandle(), ErrorHandle(), years, months, descriptor_));
  }
  // Comes last: if a call above raises, the null flag keeps its earlier state.
  SetIsNull(false);
}

void TOraInterval::GetDaySecond(int32_t& days, int32_t& hours, int32_t& minutes, int32_t& seconds,
                                int32_t& nanoseconds) {
  AllocInterval();
  if (!env_) {
    native_->GetDaySecond(days, hours, minutes, seconds, nanoseconds);
    return;
  }
  sb4 d = 0, h = 0, mi = 0, s = 0, ns = 0;
  CheckValueStatus(env_.get(), ValueAPI(env_.get()).Call<oci8::OCIIntervalGetDaySecond>(EnvHandle(), ErrorHandle(), &d, &h, &mi, &s, &ns,
                                   descriptor_));
  days = d;
  hours = h;
  minutes = mi;
  seconds = s;
  nanoseconds = ns;
}

// The fraction is given in nanoseconds: 1.5 seconds is seconds 1 and nanoseconds 500000000.
void TOraInterval::SetDaySecond(int32_t days, int32_t hours, int32_t minutes, int32_t seconds, int32_t nanoseconds) {
  AllocInterval();
  if (!env_) {
    native_->SetDaySecond(days, hours, minutes, seconds, nanoseconds);
  } else {
    ZeroDescriptor();
    CheckValueStatus(env_.get(), ValueAPI(env_.get()).Call<oci8::OCIIntervalSetDaySecond>(EnvHandle(), ErrorHandle(), days, hours, minutes,
                                     seconds, nanoseconds, descriptor_));
  }
  SetIsNull(false);
}

std::string TOraInterval::GetAsString() {
  if (GetIsNull()) return std::string();
  AllocInterval();
  std::string text;
  if (!env_) {
    if (auto* ym = dynamic_cast<TOCIIntervalYM*>(native_.get()))
      ym->ToText(text, LeadPrecision);
    else
      static_cast<TOCIIntervalDS*>(native_.get())->ToText(text, LeadPrecision, FractionPrecision);
    return text;
  }
  const bool unicode = env_->UnicodeEnv();
  OraText buffer[255 * 2];
  size_t length = 0;
  CheckValueStatus(env_.get(), ValueAPI(env_.get()).Call<oci8::OCIIntervalToText>(EnvHandle(), ErrorHandle(), descriptor_, LeadPrecision,
                                   FractionPrecision, buffer, size_t(255 * OCICharSize(unicode)), &length));
  return CountedOCITextToString(buffer, static_cast<uint32_t>(length), unicode);
}

void TOraInterval::SetAsString(const std::string& text) {
  if (text.empty()) {
    SetIsNull(true);
    return;
  }
  AllocInterval();
  ub4 invalid = 0;
  if (!env_) {
    native_->FromText(text);
    invalid = native_->Check();
  } else {
    const TOCITextBuffer value(text, env_->UnicodeEnv());
    CheckValueStatus(env_.get(), ValueAPI(env_.get()).Call<oci8::OCIIntervalFromText>(EnvHandle(), ErrorHandle(), value.Data(),
                                     size_t(value.Size()), descriptor_));
    CheckValueStatus(env_.get(), ValueAPI(env_.get()).Call<oci8::OCIIntervalCheck>(EnvHandle(), ErrorHandle(), descriptor_, &invalid));
  }
  // A check result other than 0 names invalid parts. The flag is untouched at this point, so a
  // value that was null stays null after a rejected text.
  if (invalid != 0) throw Exception(kInvalidInterval);
  SetIsNull(false);
}

// Reads through the getters, so it works from either storage. The copy has no null flag of its
// own; callers must settle nullness themselves.
std::unique_ptr<TOCIInterval> TOraInterval::ToNative() {
  auto copy = NewNative();
  copy->AllocData();
  if (!GetIsNull()) {
    if (YearMonth()) {
      int32_t y = 0, m = 0;
      GetYearMonth(y, m);
      copy->SetYearMonth(y, m);
    } else {
      int32_t d = 0, h = 0, mi = 0, s = 0, ns = 0;
      GetDaySecond(d, h, mi, s, ns);
      copy->SetDaySecond(d, h, mi, s, ns);
    }
  }
  return copy;
}

void TOraInterval::AssignFromNative(const TOCIInterval& native) {
  // The target's own flag decides: it must say not null before the call, or nothing is copied.
  // SetEnvironment and AssignTo both set it first.
  if (GetIsNull()) return;
  if (YearMonth()) {
    int32_t y = 0, m = 0;
    native.GetYearMonth(y, m);
    SetYearMonth(y, m);
  } else {
    int32_t d = 0, h = 0, mi = 0, s = 0, ns = 0;
    native.GetDaySecond(d, h, mi, s, ns);
    SetDaySecond(d, h, mi, s, ns);
  }
}

void TOraInterval::SetEnvironment(TOCIEnvironment* env) {
  if (env == env_.get()) return;
  // The order counts. The flag is saved because FreeInterval may set it to null, and the copy and
  // the free both need the old environment's handles, so env_ changes only after them. The flag
  // goes back before AssignFromNative, which ignores a null target.
  const bool wasNull = GetIsNull();
  std::unique_ptr<TOCIInterval> copy;
  if (!wasNull) copy = ToNative();
  FreeInterval();
  env_.Reset(env);
  handleType_ = env ? htNative : htLocal;
  SetIsNull(wasNull);
  if (!wasNull) AssignFromNative(*copy);
}

void TOraInterval::AssignTo(TOraInterval& dest) {
  // The target takes type and precisions even from a null source. Changing its type frees its
  // storage, hence the allocation after it.
  dest.SetDescriptorType(descriptorType_);
  dest.AllocInterval();
  dest.FractionPrecision = FractionPrecision;
  dest.LeadPrecision = LeadPrecision;
  dest.SetIsNull(GetIsNull());
  if (GetIsNull()) return;
  if (!env_ && !dest.env_) {
    AllocInterval();
    dest.native_->Assign(*native_);
  } else if (env_.get() != dest.env_.get()) {
    // Different environments, or one side with none: a descriptor is handed only to calls of its
    // own environment, so the parts go over as numbers.
    auto copy = ToNative();
    dest.AssignFromNative(*copy);
  } else {
    CheckValueStatus(env_.get(), ValueAPI(env_.get()).Call<oci8::OCIIntervalAssign>(EnvHandle(), ErrorHandle(), descriptor_, dest.descriptor_));
  }
}

int TOraInterval::Compare(TOraInterval& other) {
  if (env_ && env_.get() == other.env_.get()) {
    AllocInterval();
    other.AllocInterval();
    sword result = 0;
    CheckValueStatus(env_.get(), ValueAPI(env_.get()).Call<oci8::OCIIntervalCompare>(EnvHandle(), ErrorHandle(), descriptor_,
                                     other.descriptor_, &result));
    return result < 0 ? -1 : (result > 0 ? 1 : 0);
  }
  if (GetIsNull() || other.GetIsNull()) throw EOraError(1870, kSNotComparable);
  if (!env_ && !other.env_) {
    AllocInterval();
    other.AllocInterval();
    return native_->Compare(*other.native_);
  }
  auto mine = ToNative();
  auto theirs = other.ToNative();
  return mine->Compare(*theirs);
}

}  // namespace kw
