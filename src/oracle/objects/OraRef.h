// REF values: a reference to a row object of an object table, held as the
// client library's REF pointer. Pinning brings the referenced object into
// the value's instance, whose attributes are then read as any object's;
// the null state is the REF's own.
#pragma once

#include <cstdint>
#include <string>

#include "oracle/objects/OraObject.h"

namespace kw {

class TOraRef : public TOraObject {
  friend class TOraObject;

 public:
  // type: the type of the referenced objects.
  explicit TOraRef(TOraType* type = nullptr);
  const char* ClassName() const override { return "TOraRef"; }

  bool GetIsNull() const override;
  void SetIsNull(bool value) override;
  void Assign(TOraObject* source) override;
  // A REF that is not null brings its object in on first use.
  void AllocObject() override;

  void* GetOCIRef() const { return refCell_; }
  // The cell defines and binds fill; what they put there the value holds.
  void** GetOCIRefPtr() { return &refCell_; }
  // Holds another REF (the value frees it in Direct mode); the pinned
  // object is dropped. The current REF changes nothing.
  void SetOCIRef(void* ref);
  // Brings the referenced object in. A dangling REF (its row is gone)
  // leaves the value null; any other failure raises.
  void Pin();
  // Makes the REF null.
  void Clear();
  // The REF as hexadecimal text; empty without a REF.
  std::string GetAsHex();
  // Set when the referenced object does not exist (any more).
  bool IsDangling() const { return invalid_; }

 protected:
  ~TOraRef() override;

 private:
  // A REF attribute or element of another object: the REF lives in that
  // object's slot, with the slot's indicator; the value never frees it.
  void BorrowSlot(void** slot, int16_t* indicator);
  void FreeRef();
  void* Env() const;

  bool invalid_ = false;
  void* refCell_ = nullptr;
  // Whether the value frees the REF it holds (not a slot's).
  bool refOwned_ = true;
  // Whether the value made the REF itself (a copy by Assign).
  bool refAllocated_ = false;
  void** refSlot_ = nullptr;
  int16_t* slotIndicator_ = nullptr;
};

}  // namespace kw
