// Direct entry points of SYS.ANYDATA values: the contained value's type,
// access to the value, and a new value made of a typed one.
#include <cstring>
#include <exception>
#include <memory>
#include <string>

#include "oracle/client/OraCall.h"
#include "oracle/client/OraOCINames.h"
#include "oracle/client/OraOCITypes.h"
#include "oracle/direct/OraNetEntries.h"
#include "oracle/direct/OraNetEntryChecks.h"
#include "oracle/direct/OraNetErrors.h"
#include "oracle/direct/OraNetInstances.h"
#include "oracle/direct/OraNetServiceContext.h"
#include "oracle/direct/OraNetTypeDescriptor.h"

namespace kw {

namespace {

using TOptionalType = TOptionalHandle<TNetTypeDescriptor>;

// Oracle's error for an access of another type than the value's.
constexpr int32_t kOraAnyDataTypeMismatch = 22626;

sword TypeMismatch(TNetErrorHandle* error) {
  if (error != nullptr) {
    error->LastCode = kOraAnyDataTypeMismatch;
    error->LastMessage = "ORA-22626: Type Mismatch while constructing or accessing OCIAnyData\n";
  }
  return OCI_ERROR;
}

sword AnyDataGetType(TNetServiceContext*, TOptionalError, TNetAnyDataInstance* anyData, ub2* typeCode, void** type) {
  if (typeCode == nullptr) return OCI_INVALID_HANDLE;
  // A NULL ANYDATA (a NULL column fetched into it) has no type: what it
  // held before never reads as its value.
  if (anyData->GetNull()) {
    *typeCode = 0;
    if (type != nullptr) *type = nullptr;
    return OCI_SUCCESS;
  }
  *typeCode = anyData->ValueTypeCode();
  const TNetTypeDescriptor* t = anyData->GetValueType();
  if (type != nullptr) *type = t != nullptr ? const_cast<TNetTypeDescriptor*>(t)->GetHandle() : nullptr;
  return OCI_SUCCESS;
}

// value receives the address of the stored value (the instance itself for
// an object or collection); indicator the 2-byte indicator of a scalar or
// the address of an instance's null-indicator structure.
sword AnyDataAccess(TNetServiceContext*, TOptionalError error, TNetAnyDataInstance* anyData, ub2 typeCode,
                    TOptionalType, void* indicator, void* value, ub4* length) {
  if (anyData->GetNull() || anyData->ValueTypeCode() == 0 || typeCode != anyData->ValueTypeCode())
    return TypeMismatch(error);
  const TNetAnyDataInstance::TAccess a = anyData->GetValue();
  if (value != nullptr) std::memcpy(value, &a.Value, sizeof a.Value);
  if (indicator != nullptr) {
    if (a.IsInstance)
      std::memcpy(indicator, &a.Indicator, sizeof a.Indicator);
    else
      std::memcpy(indicator, a.Indicator, sizeof *a.Indicator);
  }
  if (length != nullptr) *length = a.Value != nullptr ? a.Size : 0;
  return OCI_SUCCESS;
}

// A new value in the ANYDATA *anyData holds (one of the connection's
// SYS.ANYDATA is made when it holds none): the typed value, or a typed
// NULL for a NULL indicator.
sword AnyDataConvert(TNetServiceContext* ctx, TOptionalError error, ub2 typeCode, TOptionalType type, ub2 duration,
                     const void* indicator, const void* value, ub4 length, void** anyData) {
  if (anyData == nullptr) return OCI_INVALID_HANDLE;
  TNetAnyDataInstance* target = nullptr;
  std::unique_ptr<TNetObjectInstance> made;
  void* held = nullptr;
  std::memcpy(&held, anyData, sizeof held);
  if (held != nullptr) {
    target = TNetHandle::Checked<TNetAnyDataInstance>(held);
    if (target == nullptr) return OCI_INVALID_HANDLE;
  }
  try {
    if (target == nullptr) {
      TNetTypeDescriptor* anyType = ctx->GetTypeByName("SYS", "ANYDATA");
      if (anyType != nullptr) made = anyType->CreateInstance(duration);
      target = dynamic_cast<TNetAnyDataInstance*>(made.get());
      if (target == nullptr) RaiseOraError(oraUnsupportedType);
    }
    int16_t ind = pickle::kIndNotNull;
    if (indicator != nullptr) std::memcpy(&ind, indicator, sizeof ind);
    target->FreeValues();
    target->SetValueType(typeCode, type.Handle, length);
    target->SetValue(value, ind);
    target->SetNull(false);
  } catch (const std::exception& e) {
    if (!made && target != nullptr) target->FreeValues();
    return ctx->ExceptionToError(e, error, nullptr);
  }
  if (made) {
    void* handle = made.release()->GetHandle();
    std::memcpy(anyData, &handle, sizeof handle);
  }
  return OCI_SUCCESS;
}

}  // namespace

std::span<const TDirectEntryInfo> DirectAnyDataEntries() {
  static const TDirectEntryInfo entries[] = {
      DirectEntry<oci8::OCIAnyDataGetType, &AnyDataGetType>(),
      DirectEntry<oci8::OCIAnyDataAccess, &AnyDataAccess>(),
      DirectEntry<oci8::OCIAnyDataConvert, &AnyDataConvert>(),
  };
  return entries;
}

}  // namespace kw
