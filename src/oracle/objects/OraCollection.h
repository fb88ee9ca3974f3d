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
  // The declared bound of a VARRAY (0 for a nested table); the client
  // library's call (Direct mode has none).
  int32_t GetMaxSize();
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
  // The handle an element holds (its string, REF, LOB locator or
  // descriptor); nullptr for a NULL or missing element.
  void* GetItemData(int32_t index);
  // Stores a copy of the value behind element (a handle of the element's
  // kind) at index, growing to it, and makes the element not null.
  void SetItemData(int32_t index, const void* element);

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
  std::string GetItemAsAnsiString(int32_t index) { return GetItemAsString(index); }
  void SetItemAsAnsiString(int32_t index, const std::string& value) { SetItemAsString(index, value); }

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
  // LOB, TIMESTAMP and INTERVAL elements: the value stays owned by the
  // collection; a LOB is read whole when it is made. The setters store a
  // copy of the value (NULL for a null value).
  TOraLob* GetItemAsLob(int32_t index);
  void SetItemAsLob(int32_t index, TOraLob* value);
  TOraTimeStamp* GetItemAsOraTimeStamp(int32_t index);
  void SetItemAsOraTimeStamp(int32_t index, TOraTimeStamp* value);
  TOraInterval* GetItemAsOraInterval(int32_t index);
  void SetItemAsOraInterval(int32_t index, TOraInterval* value);
  // An XMLTYPE or ANYDATA element's value, read when it is made.
  TOraObject* GetItemAsOpaque(int32_t index);

 protected:
  ~TOraArray() override = default;

  TAttribute* Element();
  int32_t CollSize();
  // The element slot at index: grown to and marked not null for writes.
  TLocation ItemForRead(int32_t index);
  TLocation ItemForWrite(int32_t index);
  TOraObject* ElementValue(int32_t index, int dataType);
  void AssignElement(int32_t index, TOraObject* value);
  // The handle the element at index holds; nullptr when NULL or missing.
  void* ElementHandle(int32_t index);
  // A LOB, TIMESTAMP or INTERVAL element: grown to, the collection made not
  // null, and the value object cached at index (made on first use).
  TSharedObject* ScalarValue(int32_t index);
  // Stores handle at index as a not-null element; the value cached there
  // (unless it is given) follows the element's new handle.
  void AssignHandle(int32_t index, const void* handle, const TSharedObject* given);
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
