#include "oracle/objects/OraObjectSpares.h"

#include <cstddef>
#include <typeinfo>

#include "oracle/objects/OraObject.h"
#include "oracle/objects/OraObjectType.h"

namespace kw {

bool TOraObjectSpares::Park(TSharedObject* value) {
  if (value == nullptr || value->RefCount() != 1 || value->CarriedByVariant() ||
      typeid(*value) != typeid(TOraObject))
    return false;
  auto* object = static_cast<TOraObject*>(value);
  TOraType* type = object->GetOraType();
  if (object->GetOwner() != nullptr || type == nullptr) return false;
  try {
    spares_.push_back(TSpare{object, nullptr});
  } catch (...) {
    return false;
  }
  try {
    // An instance of only plain scalars is read over in place by the next
    // row's image: no slot holds a handle a caller may keep.
    if (type->State == tsInit && type->HoldsOnlyPlainScalars() && object->KeepInstanceForRefetch()) {
      spares_.back().TypeHandle = type->TDO;
    } else {
      // What the object's destructor would free now: its instance (back
      // to the client library) and its child values.
      object->FreeObject(true);
      object->Cached = false;
    }
  } catch (...) {
    spares_.pop_back();
    return false;
  }
  return true;
}

TOraObject* TOraObjectSpares::Take(TOraType* type) {
  while (!spares_.empty()) {
    const TSpare spare = spares_.back();
    spares_.pop_back();
    if (older_ > spares_.size()) older_ = spares_.size();
    TOraObject* object = spare.Object;
    if (type != nullptr && object->GetOraType() == type) {
      try {
        // An instance of a type since described again is not read over.
        if (spare.TypeHandle != nullptr && (spare.TypeHandle != type->TDO || type->State != tsInit))
          object->FreeObject(true);
        object->SetSvcCtx(type->SvcCtx());
      } catch (...) {
        object->Release();
        throw;
      }
      return object;
    }
    object->Release();
  }
  return nullptr;
}

void TOraObjectSpares::StartRelease() {
  // The list keeps its room for the rows about to be freed.
  for (size_t i = 0; i < older_; ++i) spares_[i].Object->Release();
  spares_.erase(spares_.begin(), spares_.begin() + std::ptrdiff_t(older_));
  older_ = 0;
}

void TOraObjectSpares::Clear() {
  std::vector<TSpare> spares;
  spares.swap(spares_);
  older_ = 0;
  for (const TSpare& spare : spares) spare.Object->Release();
}

}  // namespace kw
