// The shared object behind dtVariant fields, and variants that carry a
// shared object by reference.
#pragma once

#include "base/KwVariant.h"
#include "memdata/MemData.Shared.h"

namespace kw {

class TVariantObject : public TSharedObject {
 public:
  TVariantObject() = default;
  ~TVariantObject() override;
  const char* ClassName() const override { return "TVariantObject"; }

  Variant Value;
};

// The variant (type tag 0x4000, no base type) carries the object; it holds
// no reference of its own.
void SharedObjectToVariant(TSharedObject* obj, Variant& v);
// nullptr for empty/null variants and nil pointers; "Invalid SharedObject"
// for a pointer that no SharedObjectToVariant made from a live object.
TSharedObject* VariantToSharedObject(const Variant& v);

}  // namespace kw
