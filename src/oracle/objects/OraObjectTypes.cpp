#include "oracle/objects/OraObjectTypes.h"

#include <algorithm>

#include "oracle/OraSQLInfo.h"
#include "oracle/client/OraCall.h"
#include "oracle/client/OraOCINames.h"
#include "oracle/client/OraText.h"
#include "oracle/objects/OraObjectType.h"

namespace kw {

std::string NormalizeTypeName(const std::string& typeName) { return OCISQLInfo().NormalizeName(typeName, false, false); }

TObjectTypes& ObjectTypes() {
  static TObjectTypes registry;
  return registry;
}

void TObjectTypes::Add(TOraType* type) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  types_.push_back(type);
}

void TObjectTypes::Remove(TOraType* type) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  auto it = std::find(types_.begin(), types_.end(), type);
  if (it != types_.end()) types_.erase(it);
  auto gone = std::find(forgotten_.begin(), forgotten_.end(), type);
  if (gone != forgotten_.end()) forgotten_.erase(gone);
}

void TObjectTypes::Forget(TOraType* type) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  auto it = std::find(types_.begin(), types_.end(), type);
  if (it == types_.end()) return;
  types_.erase(it);
  forgotten_.push_back(type);
}

std::string TObjectTypes::GetTypeName(TOCISvcCtx* svcCtx, void* tdo) {
  if (svcCtx == nullptr || tdo == nullptr) return {};
  {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    for (TOraType* t : types_)
      if (t->SvcCtx() == svcCtx && t->TDO == tdo && t->State == tsInit) return t->Name;
  }
  std::string schema, name;
  DescribeTypeName(svcCtx, tdo, schema, name);
  return schema.empty() ? OCISQLInfo().QuoteIfNeeded(name)
                        : OCISQLInfo().QuoteIfNeeded(schema) + "." + OCISQLInfo().QuoteIfNeeded(name);
}

void TObjectTypes::DescribeTypeName(TOCISvcCtx* svcCtx, void* tdo, std::string& schema, std::string& name) {
  schema.clear();
  name.clear();
  if (svcCtx == nullptr || tdo == nullptr) return;
  TOCI8API* oci = svcCtx->OCI8();
  void* err = svcCtx->ErrorHandle();
  void* describe = nullptr;
  auto check = [&](sword status) {
    if (status != OCI_SUCCESS) oci->RaiseSvcCtxError(status, svcCtx);
  };
  check(oci->Call<oci8::OCIHandleAlloc>(static_cast<const void*>(svcCtx->EnvHandle()), &describe,
                                        ub4(OCI_HTYPE_DESCRIBE), size_t(0), static_cast<void**>(nullptr)));
  try {
    check(oci->Call<oci8::OCIDescribeAny>(svcCtx->SvcCtxHandle(), err, tdo, ub4(0), ub1(OCI_OTYPE_PTR), ub1(0),
                                          ub1(OCI_PTYPE_TYPE), describe));
    void* param = nullptr;
    check(oci->Call<oci8::OCIAttrGet>(describe, OCI_HTYPE_DESCRIBE, &param, nullptr, OCI_ATTR_PARAM, err));
    auto text = [&](uint32_t attribute) {
      void* p = nullptr;
      ub4 size = 0;
      check(oci->Call<oci8::OCIAttrGet>(param, OCI_DTYPE_PARAM, &p, &size, attribute, err));
      return p != nullptr ? CountedOCITextToString(p, size, svcCtx->UnicodeEnv()) : std::string();
    };
    schema = text(OCI_ATTR_SCHEMA_NAME);
    name = text(OCI_ATTR_NAME);
  } catch (...) {
    oci->Call<oci8::OCIHandleFree>(describe, ub4(OCI_HTYPE_DESCRIBE));
    throw;
  }
  oci->Call<oci8::OCIHandleFree>(describe, ub4(OCI_HTYPE_DESCRIBE));
}

size_t TObjectTypes::Count() {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  return types_.size();
}

TOraType* TObjectTypes::FindType(TOCISvcCtx* svcCtx, const std::string& typeName) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  if (svcCtx == nullptr) return nullptr;
  const std::string name = NormalizeTypeName(typeName);
  for (TOraType* t : types_)
    if (t->SvcCtx() == svcCtx && t->Name == name) return t;
  return nullptr;
}

void TObjectTypes::ClearTypes(TOCISvcCtx* svcCtx, bool keepOCIData) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  std::vector<TOraType*> mine;
  for (TOraType* t : types_)
    if (t->SvcCtx() == svcCtx) mine.push_back(t);
  // A forgotten descriptor lets go of the connection's type descriptor; it
  // is never re-attached by name (the name is another type's now).
  for (TOraType* t : forgotten_)
    if (t->SvcCtx() == svcCtx) {
      t->State = tsUnknown;
      t->SetSvcCtx(nullptr);
      t->TDO = nullptr;
    }
  if (keepOCIData) {
    for (TOraType* t : mine) {
      t->State = tsDisconnected;
      t->SetSvcCtx(nullptr);
      t->TDO = nullptr;
    }
    return;
  }
  for (TOraType* t : mine) {
    t->State = tsUnknown;
    t->AddRef();
  }
  // Clearing the attributes lets go of the nested types they held.
  for (TOraType* t : mine) t->ClearAttributes();
  for (auto it = mine.rbegin(); it != mine.rend(); ++it) {
    TOraType* t = *it;
    if (t->RefCount() > 1) {
      t->SetSvcCtx(nullptr);
      t->TDO = nullptr;
    }
    t->Release();
  }
}

}  // namespace kw
