// Pinning a REF: the referenced object fetched through the REF's service
// context with one internal query.
#include "oracle/client/OraOCINames.h"
#include "oracle/client/OraOCITypes.h"
#include "oracle/direct/OraNetEntries.h"
#include "oracle/direct/OraNetErrors.h"
#include "oracle/direct/OraNetInstances.h"
#include "oracle/direct/OraNetServiceContext.h"
#include "oracle/direct/OraNetStatement.h"
#include "oracle/direct/OraNetTypeDescriptor.h"

namespace kw {

namespace {

constexpr const char* kDerefQuery = "SELECT DEREF(:1) FROM SYS.DUAL";

void CheckStep(int32_t status, TNetErrorHandle* error) {
  if (status != OCI_SUCCESS && status != OCI_SUCCESS_WITH_INFO) CheckDirectStatus(status, error);
}

}  // namespace

TNetObjectInstance* TNetRefInstance::Pin(TNetServiceContext& context, TNetErrorHandle* error) {
  if (pinned_) return pinned_.get();
  if (type_ == nullptr) RaiseOraError(oraInconsistentTypes);
  auto* type = const_cast<TNetTypeDescriptor*>(type_);
  TNetErrorHandle scratch(nullptr);
  TNetErrorHandle* err = error != nullptr ? error : &scratch;
  TNetStatement statement(context.GetEnvHandle());
  statement.SetServiceContext(&context);
  statement.SetSql(kDerefQuery);
  CheckStep(statement.Prepare(err), err);
  // The REF itself travels; no bytes bind a null REF.
  TNetBindParam* bind = nullptr;
  int16_t indicator = bytes_.empty() ? OCI_IND_NULL : OCI_IND_NOTNULL;
  CheckStep(statement.BindByPos(&bind, err, 1, nullptr, 0, SQLT_REF, &indicator, nullptr, 0, nullptr), err);
  void* self = GetHandle();
  void* indicatorAt = &indicator;
  CheckStep(statement.BindObject(bind, err, type, &self, &indicatorAt), err);
  CheckStep(statement.Execute(err, 0, 0, 0), err);
  TNetDefineParam* define = nullptr;
  CheckStep(statement.DefineByPos(&define, err, 1, nullptr, 0, SQLT_NTY, nullptr, nullptr), err);
  void* object = nullptr;
  CheckStep(statement.DefineObject(define, err, type, &object, nullptr), err);
  const int32_t status = statement.Fetch(err, 1);
  // Whatever the fetch made is this value's from here on.
  std::unique_ptr<TNetObjectInstance> fetched;
  if (object != nullptr) {
    auto* handle = TNetHandle::Checked<TNetObjectInstance>(object);
    if (handle == nullptr) RaiseOraError(oraInconsistentTypes);
    fetched.reset(handle);
  }
  if (status == OCI_NO_DATA) return nullptr;
  CheckStep(status, err);
  // A dangling REF reads as a NULL object.
  if (!fetched || fetched->GetNull()) return nullptr;
  if (dynamic_cast<TNetStructInstance*>(fetched.get()) == nullptr) RaiseOraError(oraInconsistentTypes);
  pinned_ = std::move(fetched);
  return pinned_.get();
}

}  // namespace kw
