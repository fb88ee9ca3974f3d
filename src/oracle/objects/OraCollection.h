// Values of VARRAY and nested-table types: size, growth and trimming,
// whole-collection assignment and typed access to elements by 0-based
// index.
#pragma once

#include <cstdint>
#include <string>

#include "oracle/objects/OraObject.h"

namespace kw {

class TOraArray : public TOraObject {
 public:
  using TOraObject::TOraObject;
  const char* ClassName() const override { return "TOraArray"; }

  void CheckType() override;
  void AllocChildObject(TOraObject* child) override;
  void Assign(TOraObject* source) override;

  int ItemType();
  int ItemSubType();

  // The number of elements; for a nested table, those not deleted.
  virtual int32_t GetSize();
  // Grows with NULL elements or trims so that indexes 0..count-1 exist.
  void SetSize(int32_t count);
  void Clear();
  // Appends a NULL element; gives its index.
  int32_t AppendItem();
  // Appends NULL elements until index exists.
  void GrowTo(int32_t index);
  void EnsureIndex(int32_t index);

  bool ItemExists(int32_t index);
  // The first existing element after index (-1: from the start), passing
  // over deleted ones; False when there is none.
  bool NextItem(int32_t index, int32_t& next);
  bool GetItemIsNull(int32_t index);
  void SetItemIsNull(int32_t index, bool value);

  TDateTime GetItemAsDateTime(int32_t index);
  void SetItemAsDateTime(int32_t index, TDateTime value);
  double GetItemAsFloat(int32_t index);
  void SetItemAsFloat(int32_t index, double value);
  int32_t GetItemAsInteger(int32_t index);
  void SetItemAsInteger(int32_t index, int32_t value);
  int64_t GetItemAsLargeInt(int32_t index);
  void SetItemAsLargeInt(int32_t index, int64_t value);
  std::string GetItemAsString(int32_t index);
  // Empty text is stored as NULL.
  void SetItemAsString(int32_t index, const std::string& value);
  std::u16string GetItemAsWideString(int32_t index);
  void SetItemAsWideString(int32_t index, const std::u16string& value);

  // Element values stay owned by the collection.
  TOraObject* GetItemAsObject(int32_t index);
  void SetItemAsObject(int32_t index, TOraObject* value);
  TOraArray* GetItemAsArray(int32_t index);
  void SetItemAsArray(int32_t index, TOraArray* value);
  // The element's REF stays in the collection; the value pins its object
  // on first use.
  TOraRef* GetItemAsRef(int32_t index);
  // A copy of value's REF (NULL for a null value).
  void SetItemAsRef(int32_t index, TOraRef* value);

 protected:
  ~TOraArray() override = default;

  TAttribute* Element();
  int32_t CollSize();
  // The element slot at index: grown to and marked not null for writes.
  TLocation ItemForRead(int32_t index);
  TLocation ItemForWrite(int32_t index);
  TOraObject* ElementValue(int32_t index, int dataType);
  void AssignElement(int32_t index, TOraObject* value);
};

class TOraNestTable : public TOraArray {
 public:
  using TOraArray::TOraArray;
  const char* ClassName() const override { return "TOraNestTable"; }

  void CheckType() override;
  void Assign(TOraObject* source) override;
  int32_t GetSize() override;
  // Later elements keep their indexes.
  void DeleteItem(int32_t index);

 protected:
  ~TOraNestTable() override = default;
};

// The collection makers of the object model.
TOraObject* NewOraArray(TOraType* type);
TOraObject* NewOraNestTable(TOraType* type);

}  // namespace kw
