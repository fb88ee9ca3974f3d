#include "memdata/MemData.VariantObject.h"

#include <mutex>
#include <unordered_set>

#include "memdata/MemData.Data.h"
#include "memdata/MemData.Errors.h"

namespace kw {

namespace {

// Live shared objects that were put into a variant: the only pointers a
// by-reference variant may hand back.
struct CarriedObjects {
  std::mutex lock;
  std::unordered_set<const TSharedObject*> live;
};

CarriedObjects& Carried() {
  static CarriedObjects c;
  return c;
}

}  // namespace

void ForgetCarriedSharedObject(const TSharedObject* obj) {
  auto& c = Carried();
  std::lock_guard<std::mutex> g(c.lock);
  c.live.erase(obj);
}

TVariantObject::~TVariantObject() = default;

void SharedObjectToVariant(TSharedObject* obj, Variant& v) {
  v.Clear();
  if (obj) {
    obj->MarkCarriedByVariant();
    auto& c = Carried();
    std::lock_guard<std::mutex> g(c.lock);
    c.live.insert(obj);
  }
  v = Variant::FromRef(0, obj);
}

TSharedObject* VariantToSharedObject(const Variant& v) {
  if (VarIsEmpty(v) || VarIsNull(v)) return nullptr;
  KW_ASSERT(v.VType() == varByRef, "MemData");
  void* p = v.VPointer();
  if (!p) return nullptr;
  auto* obj = static_cast<TSharedObject*>(p);
  {
    auto& c = Carried();
    std::lock_guard<std::mutex> g(c.lock);
    if (!c.live.count(obj)) throw Exception(std::string(memdata_msg::InvalidSharedObject));
  }
  return obj;
}

namespace {

TVariantObject* VariantObjectAt(const void* slot) {
  void* p;
  std::memcpy(&p, slot, sizeof p);
  return static_cast<TVariantObject*>(static_cast<TSharedObject*>(p));
}

}  // namespace

void TData::GetVariantToExternal(const void* slot, void* dest) const {
  TVariantObject* obj = VariantObjectAt(slot);
  *static_cast<Variant*>(dest) = obj ? obj->Value : Variant();
}

void TData::PutVariantFromExternal(void* slot, const void* source) {
  TVariantObject* obj = VariantObjectAt(slot);
  if (!obj) {
    obj = new TVariantObject();
    void* h = obj->GetHandle();
    std::memcpy(slot, &h, sizeof h);
  }
  obj->Value = *static_cast<const Variant*>(source);
}

}  // namespace kw
