#include "oracle/objects/OraObjectSpares.h"

#include <typeinfo>

#include "oracle/objects/OraObject.h"

namespace kw {

bool TOraObjectSpares::Park(TSharedObject* value) {
  if (value == nullptr || value->RefCount() != 1 || value->CarriedByVariant() ||
      typeid(*value) != typeid(TOraObject) || spares_.size() >= kMaxSpares)
    return false;
  auto* object = static_cast<TOraObject*>(value);
  if (object->GetOwner() != nullptr || object->GetOraType() == nullptr) return false;
  try {
    spares_.push_back(object);
  } catch (...) {
    return false;
  }
  try {
    // What the object's destructor would free now: its instance (back to
    // the client library) and its child values.
    object->FreeObject(true);
  } catch (...) {
    spares_.pop_back();
    return false;
  }
  object->Cached = false;
  return true;
}

TOraObject* TOraObjectSpares::Take(TOraType* type) {
  while (!spares_.empty()) {
    TOraObject* object = spares_.back();
    spares_.pop_back();
    if (type != nullptr && object->GetOraType() == type) {
      object->SetSvcCtx(type->SvcCtx());
      return object;
    }
    object->Release();
  }
  return nullptr;
}

void TOraObjectSpares::Clear() {
  std::vector<TOraObject*> spares;
  spares.swap(spares_);
  for (TOraObject* object : spares) object->Release();
}

}  // namespace kw
