// Field descriptors, the descriptor list and the record-store class whose
// type predicates fill a descriptor's flags.
#pragma once

#include <cstdint>
#include <string>

#include "base/KwObjectList.h"
#include "memdata/MemData.Types.h"

namespace kw {

class TObjectType;
class TFieldConstraint;

// A record-store class: the five type predicates of a store and its
// providers. TData's answers are the defaults; providers derive.
class TDataClass {
 public:
  virtual ~TDataClass() = default;
  virtual const char* Name() const { return "TData"; }
  virtual bool IsBlobDataType(TDataTypeCode t) const;
  virtual bool IsObjectDataType(TDataTypeCode t) const;
  virtual bool IsSharedObjectDataType(TDataTypeCode t) const;
  virtual bool IsComplexDataType(TDataTypeCode t) const;
  virtual bool DataTypeHasValueLen(TDataTypeCode t) const;
  // Bytes a value of the type and length takes in a record buffer.
  virtual int32_t GetBufferSize(TDataTypeCode t, int32_t length) const;
};
using TRecordSetClass = const TDataClass*;

// The class of the base record store.
TRecordSetClass TDataRecordSetClass();

class TFieldDesc {
 public:
  explicit TFieldDesc(TRecordSetClass recordSetClass);
  virtual ~TFieldDesc();
  TFieldDesc(const TFieldDesc&) = delete;
  TFieldDesc& operator=(const TFieldDesc&) = delete;

  virtual uint16_t GetLength() const { return Length; }
  virtual TDataTypeCode GetDataType() const { return dataType_; }
  virtual void SetDataType(TDataTypeCode value);
  virtual void SetSubDataType(uint16_t value) { subDataType_ = value; }
  // Copies the base description and the source's predicate flags.
  virtual void Assign(const TFieldDesc& source);

  TDataTypeCode DataType() const { return dataType_; }
  uint16_t SubDataType() const { return subDataType_; }
  TObjectType* ObjectType() const { return objectType_; }
  void SetObjectType(TObjectType* value);
  TFieldDesc* ParentField() const { return parentField_; }
  void SetParentField(TFieldDesc* parent);
  bool HasParent() const { return hasParent_; }
  TRecordSetClass RecordSetClass() const { return recordSetClass_; }

  bool KeyCandidate = true;
  TFieldConstraint* Constraint = nullptr;  // not owned
  std::string Name;
  std::string ActualName;
  uint16_t Length = 0;
  int16_t Scale = 0;
  uint16_t FieldNo = 0;
  int32_t ActualFieldNo = -1;
  int32_t Size = 0;
  int32_t DataOffset = 0;
  int32_t Offset = 0;
  bool Required = false;
  bool Hidden = false;
  bool Fixed = false;
  bool DuplicateName = false;
  TFieldDescKind Kind = fdkData;
  bool IsBlob = false;
  bool IsObject = false;
  bool IsSharedObject = false;
  bool IsComplex = false;
  bool HasValueLen = false;
  // Kept for the providers (no meaning inside the store).
  bool ReadOnly = false;
  uint16_t DBType = 0;              // the database-type id
  int32_t ExternalBufferSize = 0;   // size of the provider's fetch buffer
  void* DefineHandle = nullptr;     // the provider's define handle
  TDataTypeCode MapDataType = 0;    // target type of an on-demand conversion, 0 = none

 private:
  TRecordSetClass recordSetClass_;
  TDataTypeCode dataType_ = dtNone;
  uint16_t subDataType_ = 0;
  TObjectType* objectType_ = nullptr;  // one reference held
  TFieldDesc* parentField_ = nullptr;
  bool hasParent_ = false;
};

class TFieldDescs : public TKwObjectList<TFieldDesc> {
 public:
  TFieldDesc* FindField(const std::string& name) const;
  TFieldDesc* FieldByName(const std::string& name) const;
  TFieldDesc* FindFieldByActualNo(int32_t number) const;
  TFieldDesc* GetItem(int32_t index) const { return Items(index); }
};

// Case-insensitive name comparison of the record store (8-bit upper case).
bool SameFieldName(const std::string& a, const std::string& b);

}  // namespace kw
