// Object values of Direct mode: instances of object types, VARRAYs,
// nested tables and opaque types (XMLTYPE), laid out from their type
// descriptor as an indicator array and typed value slots.
#pragma once

#include <algorithm>
#include <cstdint>
#include <deque>
#include <memory>
#include <vector>

#include "base/KwBytes.h"
#include "oracle/direct/OraNetHandles.h"
#include "oracle/direct/OraNetString.h"

namespace kw {

class TNetErrorHandle;
class TNetObjectParam;
class TNetServiceContext;
class TNetString;
class TNetTypeDescriptor;

// Bytes of the value slot of an attribute or element; one width for
// instances, the layout and the picklers.
uint32_t ValueSlotSize(const TNetObjectParam& entry);

// The indicators of an instance: up to 16 inside the instance (most
// types'), more in a block. Storage stays while the count does not grow.
class TNetIndicatorArray {
 public:
  void assign(size_t count, int16_t value) {
    if (count > capacity()) {
      heap_ = std::make_unique<int16_t[]>(count);
      heapCapacity_ = count;
    }
    size_ = count;
    std::fill(data(), data() + count, value);
  }
  size_t capacity() const { return heap_ ? heapCapacity_ : kInline; }
  int16_t* data() { return heap_ ? heap_.get() : inline_; }
  bool empty() const { return size_ == 0; }
  size_t size() const { return size_; }
  int16_t& operator[](size_t i) { return data()[i]; }
  int16_t* begin() { return data(); }
  int16_t* end() { return data() + size_; }

 private:
  static constexpr size_t kInline = 16;
  int16_t inline_[kInline] = {};
  std::unique_ptr<int16_t[]> heap_;
  size_t heapCapacity_ = 0;
  size_t size_ = 0;
};

class TNetObjectInstance : public TNetDescriptor {
 public:
  // indicatorCount: the instance's own indicator and those of its entries.
  TNetObjectInstance(TNetHandle* owner, const TNetTypeDescriptor* type, uint16_t duration,
                     size_t indicatorCount = 1);
  ~TNetObjectInstance() override;

  // A kept spare (see TNetTypeDescriptor::KeepFetchInstance) is no
  // instance to a caller.
  TNetObjectInstance* AsObjectInstance() override { return Spare ? nullptr : this; }
  TNetDescriptor* AsDescriptor() override { return Spare ? nullptr : this; }
  const TNetTypeDescriptor* Type() const { return type_; }
  uint16_t Duration() const { return duration_; }

  // Indicator and value slot of attribute entry or element n (from 0);
  // nullptr where there is none.
  virtual int16_t* GetIndicatorPtr(int32_t) { return nullptr; }
  virtual uint8_t* GetValuePtr(int32_t) { return nullptr; }
  virtual void SetAllNull();
  virtual void FreeValues() {}
  // Deep copy of the source's values; the source has the same type.
  virtual void Assign(const TNetObjectInstance& source) = 0;
  // The descriptor of attribute entry or element n; nullptr where none.
  virtual const TNetObjectParam* EntryDescriptor(int32_t) const { return nullptr; }

  // Stores a caller's value and indicator into entry or element n. The
  // value is the handle for entries that hold one (texts, LOBs, date-times,
  // intervals, instances) and points at the value's bytes otherwise; nil
  // sets the indicator only. False (nothing stored) when n has no slot or
  // the value is no live handle of the entry's class.
  bool AssignFromValue(int32_t n, const void* value, int16_t indicator);

  // Indicator of entry n; Net error 17003 when there is none.
  int16_t GetIndicator(int32_t n);
  void SetIndicator(int32_t n, int16_t value);
  int16_t* GetIndicatorArray() { return indicators_.empty() ? nullptr : indicators_.data(); }
  bool GetNull() const { return *ownIndicator_ == pickle::kIndNull; }
  void SetNull(bool null) { *ownIndicator_ = null ? pickle::kIndNull : pickle::kIndNotNull; }
  int16_t* GetNullPointer() const { return ownIndicator_; }
  // An instance held in another's slot keeps its own indicator there.
  void SetNullPointer(int16_t* indicator) { ownIndicator_ = indicator != nullptr ? indicator : &indicators_[0]; }

  // Made by a fetch for a row's value (it may be kept for a later row when
  // freed); kept as a spare now.
  bool FetchMade = false;
  bool Spare = false;

 protected:
  // The handle a slot of this entry holds when the instance is created
  // (stored into the slot), for entries that hold one.
  void CreateValue(const TNetObjectParam& entry, uint8_t* slot, int16_t* indicator, bool redirect);
  void FreeValue(const TNetObjectParam& entry, uint8_t* slot);
  void AssignValue(const TNetObjectParam& entry, const uint8_t* sourceSlot, int16_t sourceIndicator,
                   uint8_t* targetSlot, int16_t* targetIndicator);
  void ResetIndicators(size_t count);

  const TNetTypeDescriptor* type_;
  uint16_t duration_;
  TNetIndicatorArray indicators_;
  int16_t* ownIndicator_ = nullptr;
};

class TNetStructInstance : public TNetObjectInstance {
 public:
  TNetStructInstance(TNetHandle* owner, const TNetTypeDescriptor* type, uint16_t duration);
  ~TNetStructInstance() override;
  int16_t* GetIndicatorPtr(int32_t n) override;
  uint8_t* GetValuePtr(int32_t n) override;
  void SetAllNull() override;
  void FreeValues() override;
  void Assign(const TNetObjectInstance& source) override;
  const TNetObjectParam* EntryDescriptor(int32_t n) const override;
  // The value area (the attribute data of the instance).
  uint8_t* ValueArea() { return values_; }
  // Whether the indicators and the value area are laid out for the type.
  bool HoldsLayout() const;
  // Lays the instance out for another type (a subtype's value read into
  // an instance of its supertype, or back): all null, the values freed.
  // Its own indicator stays where it is.
  void TakeLayout(const TNetTypeDescriptor& type);
  // The text of attribute entry n, whose slot lies at offset in the value
  // area (nullptr for none); false when n is no text attribute there.
  bool TextAt(uint32_t n, uint32_t offset, const TNetString*& text) const;
  // Where the texts a read of an image makes for the slots lie.
  TNetTextCells& TextCells() { return textCells_; }

 private:
  // A zeroed value area of the type's size with the handles its entries
  // hold made; the old handles are freed already.
  void MakeValueArea();
  // The value area: inside the instance when it is small (as most types'
  // are), else a block of its own; nullptr until the values are made.
  static constexpr size_t kInlineValueArea = 96;
  uint8_t* values_ = nullptr;
  size_t valueSize_ = 0;
  std::unique_ptr<uint8_t[]> heapValues_;
  alignas(8) uint8_t inlineValues_[kInlineValueArea];
  TNetTextCells textCells_;
};

// XMLTYPE and every opaque type but SYS.ANYDATA: the value's raw image.
class TNetOpaqueInstance : public TNetObjectInstance {
 public:
  using TNetObjectInstance::TNetObjectInstance;
  void Assign(const TNetObjectInstance& source) override;
  void FreeValues() override { Image.clear(); }
  TBytes Image;
};

class TNetXMLTypeInstance : public TNetOpaqueInstance {
 public:
  TNetXMLTypeInstance(TNetHandle* owner, const TNetTypeDescriptor* type, uint16_t duration);
};

// SYS.ANYDATA: a value with its type, kept as the value's pickled bytes
// (the value image) and read into a value of its type on first access.
class TNetAnyDataInstance : public TNetOpaqueInstance {
 public:
  TNetAnyDataInstance(TNetHandle* owner, const TNetTypeDescriptor* type, uint16_t duration);
  ~TNetAnyDataInstance() override;
  void Assign(const TNetObjectInstance& source) override;
  void FreeValues() override;

  // Whether an ANYDATA may hold a value of this type code.
  static bool HoldsTypeCode(uint16_t typeCode);
  // The contained value's type code; 0 when it has none.
  uint16_t ValueTypeCode() const;
  // Its type descriptor, loaded by OID when only that is known; nullptr
  // for a built-in type.
  const TNetTypeDescriptor* GetValueType();
  const TBytes& ValueTypeOid() const { return valueOid_; }
  // A new contained type (the value is dropped); size is the value's size
  // for types whose size is not fixed.
  void SetValueType(uint16_t typeCode, const TNetTypeDescriptor* type, uint32_t size);
  void SetValueTypeByOID(uint16_t typeCode, const TBytes& oid, uint32_t size);
  // Stores a caller's value of the contained type: the bytes of a NUMBER,
  // DATE or binary float, the handle of a text, LOB, date-time or
  // interval, or the instance of an object or collection. A null indicator
  // stores no value.
  void SetValue(const void* value, int16_t indicator);

  // The contained value as OCIAnyDataAccess hands it out.
  struct TAccess {
    void* Value = nullptr;        // the slot, or the instance itself
    int16_t* Indicator = nullptr;  // the value's, or the instance's own
    uint32_t Size = 0;
    bool IsInstance = false;
  };
  TAccess GetValue();

  // The contained value's pickled bytes; empty for none.
  TBytes ValueImage;

 private:
  void DropValue();
  // A REF content: the REF's bytes are the value image.
  void SetRefValue(const void* value, int16_t indicator);
  bool HoldsInstanceCode() const;
  std::unique_ptr<TNetObjectParam> valueDesc_;
  TBytes valueOid_;
  std::vector<uint8_t> valueSlot_;
  bool valueRead_ = false;
  int16_t valueIndicator_ = pickle::kIndNull;
};

// A REF: its bytes as the server sent them (none for a null REF) and, once
// pinned, the object they point at. Its type is the referenced objects'.
class TNetRefInstance : public TNetObjectInstance {
 public:
  TNetRefInstance(TNetHandle* owner, const TNetTypeDescriptor* type, uint16_t duration);
  ~TNetRefInstance() override;
  void SetAllNull() override;
  // Drops the pinned object.
  void FreeValues() override;
  // The bytes and null state; the pinned object is not copied.
  void Assign(const TNetObjectInstance& source) override;
  const TBytes& Bytes() const { return bytes_; }
  // New REF bytes (none: a null REF); the pinned object is dropped unless
  // the bytes are the same.
  void SetBytes(const uint8_t* bytes, size_t count);
  void Clear() { SetBytes(nullptr, 0); }
  // The referenced object, fetched once through the context (the value
  // owns it); nullptr for a null REF and for a REF whose object is gone.
  // A failure of the fetch raises.
  TNetObjectInstance* Pin(TNetServiceContext& context, TNetErrorHandle* error);
  TNetObjectInstance* Pinned() const { return pinned_.get(); }

 private:
  TBytes bytes_;
  std::unique_ptr<TNetObjectInstance> pinned_;
  // Objects pinned for earlier bytes: callers may still hold them, so they
  // live as long as the REF's values.
  std::vector<std::unique_ptr<TNetObjectInstance>> retired_;
};

// A new instance for a slot of entry e holding a value of type (a REF for
// REF entries); nullptr when the type makes none.
std::unique_ptr<TNetObjectInstance> NewSlotInstance(const TNetObjectParam& e, const TNetTypeDescriptor* type,
                                                    uint16_t duration);

// VARRAYs and nested tables: elements with an indicator and a value slot
// each. Element slots never move while the collection lives, so pointers
// handed out stay valid across appends.
class TNetCollectionInstance : public TNetObjectInstance {
 public:
  TNetCollectionInstance(TNetHandle* owner, const TNetTypeDescriptor* type, uint16_t duration);
  ~TNetCollectionInstance() override;
  // Positions, deleted ones of a nested table included (OCICollSize).
  int32_t Count() const { return int32_t(elements_.size()); }
  // Elements that exist (OCITableSize).
  int32_t ExistingCount() const { return existing_; }
  bool Exists(int32_t n) const { return n >= 0 && n < Count() && !elements_[size_t(n)].Deleted; }
  // Adds a null element; false when a VARRAY is full.
  virtual bool Append();
  // Frees the last n positions; false (nothing done) when n exceeds the count.
  bool Trim(int32_t n);
  // The next existing position after n, or -1 (OCITableNext).
  int32_t Next(int32_t n) const;
  int16_t* GetIndicatorPtr(int32_t n) override;
  uint8_t* GetValuePtr(int32_t n) override;
  void SetAllNull() override;
  void FreeValues() override;
  void Assign(const TNetObjectInstance& source) override;
  const TNetObjectParam* EntryDescriptor(int32_t n) const override;
  const TNetObjectParam& ElementDescriptor() const;

 protected:
  static constexpr size_t kMaxElementSlot = 24;
  struct TElement {
    int16_t Indicator;
    bool Deleted;
    alignas(8) uint8_t Value[kMaxElementSlot];
  };
  void FreeElement(TElement& e);
  std::deque<TElement> elements_;
  int32_t existing_ = 0;
};

class TNetVarrayInstance : public TNetCollectionInstance {
 public:
  using TNetCollectionInstance::TNetCollectionInstance;
  bool Append() override;
  // Capacity grows like an array: doubled, 8 at first, bounded by the
  // maximum and at least the count.
  void Reserve(uint32_t capacity) { capacity_ = capacity; }
  uint32_t Capacity() const { return capacity_; }
  void FreeValues() override;
  void Assign(const TNetObjectInstance& source) override;

 private:
  uint32_t capacity_ = 0;
};

class TNetNestedTableInstance : public TNetCollectionInstance {
 public:
  using TNetCollectionInstance::TNetCollectionInstance;
  // Deletes the element at n: later elements keep their positions.
  void Delete(int32_t n);
};

}  // namespace kw
