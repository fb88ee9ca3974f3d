/*
 * Handles the end of a shared object's life: Release deletes it with the last reference, and the
 * destructor takes it off the variant-carried set if it was marked.
 */
#include "memdata/MemData.Shared.h"

#include "base/KwFormat.h"
#include "memdata/MemData.Errors.h"

namespace kw {

TSharedObject::~TSharedObject() {
  refCount_.store(0, std::memory_order_relaxed);
  if (carried_) ForgetCarriedSharedObject(this);
}

void TSharedObject::Release() {
  // Decrement first so that two threads never both see 1.
  int32_t before = refCount_.load(std::memory_order_relaxed);
  for (;;) {
    if (before <= 0) {
      MemDataAssertion(Format("%s.Free RefCount = %d", {ClassName(), before}), __LINE__);
    }
    // A failed exchange reloads before, so the next pass checks the fresh count.
    if (refCount_.compare_exchange_weak(before, before - 1, std::memory_order_acq_rel)) break;
  }
  if (before == 1) delete this;
}

void CheckSharedObjectAlive(const TSharedObject* obj) {
  if (obj && obj->RefCount() == 0) throw Exception(std::string(memdata_msg::InvalidSharedObject));
}

}  // namespace kw
