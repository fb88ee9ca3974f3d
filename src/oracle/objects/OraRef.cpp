#include "oracle/objects/OraRef.h"

#include <cstring>

#include "base/KwErrors.h"
#include "oracle/client/OraCall.h"
#include "oracle/client/OraError.h"
#include "oracle/client/OraOCINames.h"

namespace kw {

namespace {
constexpr const char* kUnit = "OraObjects";
constexpr const char* kNotAssigned = "OCIRef is not assigned";
// The client library's answer for a REF whose object is gone.
constexpr int32_t kOraObjectMissing = 21700;
constexpr ub4 kHexBufferSize = 1000;
}  // namespace

TOraRef::TOraRef(TOraType* type) : TOraObject(type) {}

TOraRef::~TOraRef() {
  try {
    FreeObject(true);
    FreeRef();
    if (pinnedRef_ != nullptr && oci_ != nullptr && oci_->IsLinked(oci8::OCIObjectFree))
      oci_->Call<oci8::OCIObjectFree>(Env(), svcCtx_->ErrorHandle(), pinnedRef_, OCI_OBJECTFREE_FORCE);
  } catch (...) {
  }
}

void* TOraRef::Env() const { return svcCtx_ != nullptr ? svcCtx_->EnvHandle() : nullptr; }

void TOraRef::FreeRef() {
  // A slot's REF belongs to its object; outside Direct mode the client
  // library's object cache keeps the REFs it made for fetches and binds
  // (a copy the value made is the value's in either mode).
  if (refCell_ != nullptr && refOwned_ && (IsDirect() || refAllocated_) && oci_ != nullptr &&
      oci_->IsLinked(oci8::OCIObjectFree))
    oci_->Call<oci8::OCIObjectFree>(Env(), svcCtx_->ErrorHandle(), refCell_, OCI_OBJECTFREE_FORCE);
  refCell_ = nullptr;
  refAllocated_ = false;
}

void TOraRef::BorrowSlot(void** slot, int16_t* indicator) {
  refSlot_ = slot;
  slotIndicator_ = indicator;
  refOwned_ = false;
  refCell_ = CurrentRef();
  invalid_ = false;
}

void* TOraRef::CurrentRef() const {
  if (refSlot_ == nullptr) return refCell_;
  // A fetch into the owner may have put another REF into the slot.
  void* ref = nullptr;
  std::memcpy(&ref, refSlot_, sizeof ref);
  return ref;
}

void TOraRef::FollowRef() {
  refCell_ = CurrentRef();
  if (instanceCell_ == nullptr && !invalid_) return;
  // Fetches write new REF bytes into the REF they find: the pointer alone
  // does not tell whether the target is still the same.
  const bool same = refCell_ != nullptr &&
                    (pinnedRef_ == nullptr ||
                     oci_->Call<oci8::OCIRefIsEqual>(Env(), static_cast<const void*>(pinnedRef_),
                                                     static_cast<const void*>(refCell_)) == 1);
  if (same) return;
  FreeObject(true);
  invalid_ = false;
}

void TOraRef::RememberPinnedRef() {
  if (!oci_->IsLinked(oci8::OCIRefAssign) || !oci_->IsLinked(oci8::OCIRefIsEqual)) return;
  Check(oci_->Call<oci8::OCIRefAssign>(Env(), svcCtx_->ErrorHandle(), static_cast<const void*>(refCell_),
                                       &pinnedRef_));
}

void TOraRef::CheckAlloc(bool raiseIfMissing) {
  FollowRef();
  TOraObject::CheckAlloc(raiseIfMissing);
}

bool TOraRef::GetIsNull() const {
  const_cast<TOraRef*>(this)->FollowRef();
  if (refCell_ == nullptr || invalid_) return true;
  if (slotIndicator_ != nullptr && *slotIndicator_ != kIndNotNull) return true;
  if (oci_ == nullptr) return true;
  return oci_->Call<oci8::OCIRefIsNull>(Env(), static_cast<const void*>(refCell_)) == 1;
}

bool TOraRef::IsDangling() const {
  const_cast<TOraRef*>(this)->FollowRef();
  return invalid_;
}

void TOraRef::SetIsNull(bool value) {
  if (value) Clear();
}

void TOraRef::SetOCIRef(void* ref) {
  if (ref == refCell_) return;
  FreeObject(true);
  if (refAllocated_) FreeRef();
  refCell_ = ref;
  refOwned_ = refSlot_ == nullptr;
  invalid_ = false;
}

void TOraRef::AllocObject() {
  if (instanceCell_ == nullptr && !GetIsNull()) Pin();
}

void TOraRef::Pin() {
  FollowRef();
  KW_ASSERT(instanceCell_ == nullptr, kUnit);
  if (GetIsNull()) RaiseError(kNotAssigned);
  CheckType();
  void* env = Env();
  void* err = svcCtx_->ErrorHandle();
  void* instance = nullptr;
  sword status = OCI_SUCCESS;
  if (IsDirect())
    status = oci_->Call<oci8::DirectObjectFromRef>(env, static_cast<void*>(svcCtx_->SvcCtxHandle()), err, refCell_,
                                                   static_cast<void*>(nullptr), int(OCI_PIN_ANY),
                                                   ub2(OCI_DURATION_SESSION), int(OCI_LOCK_NONE), &instance);
  else
    status = oci_->Call<oci8::OCIObjectPin>(env, err, refCell_, static_cast<void*>(nullptr), int(OCI_PIN_ANY),
                                            ub2(OCI_DURATION_SESSION), int(OCI_LOCK_NONE), &instance);
  if (status != OCI_SUCCESS) {
    // Only a dangling REF reads as null: a lost connection or any other
    // server error is the caller's to see.
    try {
      Check(status);
    } catch (const EKwError& e) {
      if (e.ErrorCode() != kOraObjectMissing) throw;
      RememberPinnedRef();
      invalid_ = true;
      return;
    }
  }
  RememberPinnedRef();
  if (instance == nullptr) {
    invalid_ = true;
    return;
  }
  instanceCell_ = instance;
  instanceOwned_ = false;
  // Attribute reads go through the pinned object's own null structure,
  // whatever indicator the value was given for the REF itself.
  Check(oci_->Call<oci8::OCIObjectGetInd>(env, err, instance, &indicatorCell_));
}

void TOraRef::Clear() {
  refCell_ = CurrentRef();
  FreeObject(true);
  invalid_ = false;
  if (refCell_ == nullptr) return;
  if (oci_ != nullptr) oci_->Call<oci8::OCIRefClear>(Env(), refCell_);
  if (refSlot_ != nullptr) {
    // The slot keeps its (now null) REF; its indicator says so.
    if (slotIndicator_ != nullptr) *slotIndicator_ = kIndNull;
    return;
  }
  FreeRef();
}

void TOraRef::Assign(TOraObject* source) {
  auto* from = dynamic_cast<TOraRef*>(source);
  if (from == nullptr) {
    TOraObject::Assign(source);
    return;
  }
  if (from == this) return;
  refCell_ = CurrentRef();
  from->refCell_ = from->CurrentRef();
  if (from->refCell_ == nullptr || from->oci_ == nullptr ||
      from->oci_->Call<oci8::OCIRefIsNull>(from->Env(), static_cast<const void*>(from->refCell_)) == 1 ||
      (from->slotIndicator_ != nullptr && *from->slotIndicator_ != kIndNotNull)) {
    Clear();
    return;
  }
  if (svcCtx_ == nullptr) SetSvcCtx(from->svcCtx_);
  CheckSvcCtx();
  FreeObject(true);
  invalid_ = false;
  // Into the REF the value holds (a slot's REF stays the slot's); a new
  // one when it holds none.
  void* target = refCell_;
  const bool makes = target == nullptr;
  Check(oci_->Call<oci8::OCIRefAssign>(Env(), svcCtx_->ErrorHandle(), static_cast<const void*>(from->refCell_),
                                       &target));
  if (target != refCell_) {
    refCell_ = target;
    if (refSlot_ != nullptr) std::memcpy(refSlot_, &target, sizeof target);
  }
  if (refSlot_ == nullptr) {
    refOwned_ = true;
    if (makes) refAllocated_ = true;
  }
  if (slotIndicator_ != nullptr) *slotIndicator_ = kIndNotNull;
}

std::string TOraRef::GetAsHex() {
  refCell_ = CurrentRef();
  if (refCell_ == nullptr) return std::string();
  CheckSvcCtx();
  OraText buffer[kHexBufferSize];
  ub4 length = kHexBufferSize;
  Check(oci_->Call<oci8::OCIRefToHex>(Env(), svcCtx_->ErrorHandle(), static_cast<const void*>(refCell_), buffer,
                                      &length));
  if (length > kHexBufferSize) length = kHexBufferSize;
  return std::string(reinterpret_cast<const char*>(buffer), length);
}

}  // namespace kw
