// REF values: a reference to a row object of an object table, held as the
// client library's REF pointer. Pinning brings the referenced object into
// the value's instance, whose attributes are then read as any object's;
// the null state is the REF's own. The pinned object always belongs to the
// REF the value holds now: a fetch that writes other REF bytes into the
// value's cell (or its owner's slot) drops it, and the next use pins the
// new target.
#pragma once

#include <cstdint>
#include <string>

#include "oracle/objects/OraObject.h"

namespace kw {

class TOraRef : public TOraObject {
  friend class TOraObject;
  friend class TOraArray;

 public:
  // type: the type of the referenced objects.
  explicit TOraRef(TOraType* type = nullptr);
  const char* ClassName() const override { return "TOraRef"; }

  bool GetIsNull() const override;
  void SetIsNull(bool value) override;
  void Assign(TOraObject* source) override;
  // A REF that is not null brings its object in on first use.
  void AllocObject() override;

  void* GetOCIRef() const { return CurrentRef(); }
  // The cell defines and binds fill; what they put there the value holds.
  void** GetOCIRefPtr() { return &refCell_; }
  // Holds another REF (the value frees it in Direct mode); the pinned
  // object is dropped. The current REF changes nothing.
  void SetOCIRef(void* ref);
  // Brings the referenced object in. A dangling REF (its row is gone)
  // leaves the value null; any other failure raises. An object pinned for
  // other REF bytes than the current ones is dropped first.
  void Pin();
  // Makes the REF null.
  void Clear();
  // The REF as hexadecimal text; empty without a REF.
  std::string GetAsHex();
  // Set when a pin found the referenced object gone (for the REF held
  // now).
  bool IsDangling() const;

 protected:
  ~TOraRef() override;
  void CheckAlloc(bool raiseIfMissing) override;

 private:
  // A REF attribute or element of another object: the REF lives in that
  // object's slot, with the slot's indicator; the value never frees it.
  void BorrowSlot(void** slot, int16_t* indicator);
  void FreeRef();
  void* Env() const;
  // The REF in the cell, or in the slot for a borrowed one.
  void* CurrentRef() const;
  // Drops the pinned object (or the dangling answer) when the REF is no
  // longer the one it was got for.
  void FollowRef();
  // Keeps a copy of the REF just pinned (or found dangling).
  void RememberPinnedRef();

  bool invalid_ = false;
  void* refCell_ = nullptr;
  // Whether the value frees the REF it holds (not a slot's).
  bool refOwned_ = true;
  // Whether the value made the REF itself (a copy by Assign).
  bool refAllocated_ = false;
  void** refSlot_ = nullptr;
  int16_t* slotIndicator_ = nullptr;
  // A copy of the REF the pinned object (or the dangling answer) belongs
  // to; the value's own, made once and refilled by each pin.
  void* pinnedRef_ = nullptr;
};

}  // namespace kw
