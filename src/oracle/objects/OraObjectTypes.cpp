#include "oracle/objects/OraObjectTypes.h"

#include <algorithm>

#include "oracle/OraSQLInfo.h"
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
