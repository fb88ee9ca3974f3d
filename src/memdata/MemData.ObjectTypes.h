// Descriptors of structured types (objects, collections, nested tables),
// their attributes, resolved attribute paths, and the base of object values.
#pragma once

#include <cstdint>
#include <string>

#include "base/KwObjectList.h"
#include "memdata/MemData.Shared.h"
#include "memdata/MemData.Types.h"

namespace kw {

class TObjectType;

class TAttribute {
 public:
  TAttribute() = default;
  virtual ~TAttribute();
  TAttribute(const TAttribute&) = delete;
  TAttribute& operator=(const TAttribute&) = delete;

  virtual std::string GetName() const { return Name; }
  virtual void Changed() {}

  void SetObjectType(TObjectType* value);
  TObjectType* ObjectType() const { return objectType_; }

  std::string Name;
  TDataTypeCode DataType = dtNone;
  uint16_t SubDataType = 0;
  uint16_t Length = 0;
  int16_t Scale = 0;
  int32_t Size = 0;
  int32_t DataSize = 0;
  int32_t Offset = 0;
  int32_t IndicatorOffset = 0;
  int16_t AttributeNo = 0;
  TObjectType* Owner = nullptr;  // no reference held
  bool Fixed = false;

 private:
  TObjectType* objectType_ = nullptr;  // one reference held
};

// One link of a resolved attribute path. Deleting any link deletes the
// whole chain.
class TAttributeChain {
 public:
  TAttributeChain(TAttribute* attribute, TAttributeChain* outer, int32_t index);
  ~TAttributeChain();
  TAttributeChain(const TAttributeChain&) = delete;
  TAttributeChain& operator=(const TAttributeChain&) = delete;

  TAttributeChain* GetFirst();
  TAttributeChain* GetLast();
  // "A[3].B": names of named steps joined by ".", element steps as "[n]".
  std::string AsString() const;

  TAttribute* Attribute;
  int32_t Index;  // -1 for a named step
  TAttributeChain* Outer;
  TAttributeChain* Inner = nullptr;
};

class TObjectType : public TSharedObject {
 public:
  TObjectType() = default;
  ~TObjectType() override;
  const char* ClassName() const override { return "TObjectType"; }

  void ClearAttributes() { Attributes.Clear(); }
  TAttribute* GetAttribute(int32_t index) const { return Attributes[index]; }
  int32_t AttributeCount() const { return Attributes.Count(); }
  // Adds an attribute, setting its Owner and AttributeNo.
  TAttribute* AddAttribute(std::unique_ptr<TAttribute> attr);

  // The attribute a path addresses, or nullptr.
  virtual TAttribute* FindAttribute(const std::string& path);
  // The resolved chain (its first link; the caller deletes it), or raises
  // "Attribute %s not found".
  TAttributeChain* AttributeChainByName(const std::string& path);
  TAttribute* AttributeByName(const std::string& path);

  std::string Name;
  TDataTypeCode DataType = dtObject;
  int32_t Size = 0;
  TKwObjectList<TAttribute> Attributes;

 private:
  // The last link of the resolved chain, or nullptr.
  TAttributeChain* Resolve(const std::string& path);
};

// Base of structured values held by object-typed fields.
class TDBObject : public TSharedObject {
 public:
  TDBObject() = default;
  ~TDBObject() override;
  const char* ClassName() const override { return "TDBObject"; }

  virtual void SetObjectType(TObjectType* value);
  virtual bool GetIsNull() const = 0;
  // Provider: a pointer to the attribute value in external form. noCopy
  // False means the caller frees valuePtr with std::free.
  virtual void GetAttributeValue(const std::string& path, void*& valuePtr, uint16_t& length, bool& isBlank,
                                 bool& noCopy);
  // The same read by a path resolved once on this value's type
  // (AttributeChainByName, its first link), for reads of many values of
  // one type; path is the chain's text.
  virtual void GetAttributeValueAt(TAttributeChain* chain, const std::string& path, void*& valuePtr,
                                   uint16_t& length, bool& isBlank, bool& noCopy) {
    (void)chain;
    GetAttributeValue(path, valuePtr, length, isBlank, noCopy);
  }
  // valuePtr nullptr means NULL.
  virtual void SetAttributeValue(const std::string& path, const void* valuePtr, uint16_t length);
  virtual bool GetAttrIsNull(const std::string& path);

  TObjectType* ObjectType() const { return objectType_; }

 private:
  TObjectType* objectType_ = nullptr;
};

}  // namespace kw
