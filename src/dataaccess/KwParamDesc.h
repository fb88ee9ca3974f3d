// Parameter descriptors of a command: name, type, direction, size and a
// single value or an array of values (one per row of an array execution).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "base/KwObjectList.h"
#include "base/KwVariant.h"
#include "memdata/MemData.Types.h"

namespace kw {

class TKwCommand;
class TKwConnection;
class TSharedObject;
class TBlob;

enum TParamDirection : uint8_t { pdUnknown, pdInput, pdOutput, pdInputOutput, pdResult };

// Kinds handed to an encryption handler.
inline constexpr int kEncryptAnsiText = 1;
inline constexpr int kEncryptWideText = 3;
inline constexpr int kEncryptBytes = 27;
inline constexpr int kEncryptAnsiBlob = 32;
inline constexpr int kEncryptWideBlob = 33;

// Fills dest with the encrypted form of length bytes at source; sets length
// to the encrypted length (0: the value was not encrypted).
using TEncryptionHandler = std::function<void(Variant& dest, const void* source, int kind, int32_t& length)>;

// The value array of a multi-valued parameter, held through a by-reference
// variant (varArray | varVariant | varByRef).
using TParamValueArray = std::vector<Variant>;
inline constexpr TVarType kParamArrayVarType = varArray | varVariant | varByRef;

class TParamDesc {
 public:
  TParamDesc();
  virtual ~TParamDesc();
  TParamDesc(const TParamDesc&) = delete;
  TParamDesc& operator=(const TParamDesc&) = delete;

  virtual void AllocValueArray();
  virtual void FreeValueArray();
  virtual bool GetItemNull(int32_t index);
  virtual void SetItemNull(int32_t index, bool value);
  virtual TSharedObject* GetItemObject(int32_t index);
  virtual void SetItemObject(int32_t index, TSharedObject* obj);
  virtual Variant GetItemValue(int32_t index);
  virtual void SetItemValue(int32_t index, const Variant& value);
  virtual void Assign(const TParamDesc& source);
  virtual void Clear();
  virtual int32_t GetMaxStringSize(TKwConnection* connection);
  virtual void SetDataType(TDataTypeCode value);
  virtual void SetSubDataType(uint16_t value) { subDataType_ = value; }
  virtual void SetParamType(TParamDirection value) { paramType_ = value; }
  virtual void SetValueCount(int32_t count);
  virtual void SetSize(int32_t value);
  virtual Variant GetValue() const { return value_; }
  // A by-reference value array (kParamArrayVarType) is taken over: the
  // pointer must come from `new TParamValueArray`.
  virtual void SetValue(const Variant& value);
  virtual void SetValueArray(std::unique_ptr<TParamValueArray> cell);
  // Address of item index (the single value for ValueCount 1).
  virtual Variant* GetItemPtr(int32_t index);
  virtual void AllocObjectValues();
  virtual void FreeObjectValues();
  virtual bool IsObjectDataType() const;
  virtual TSharedObject* GetObject() const;
  virtual void SetObject(TSharedObject* obj);
  virtual bool GetNull() const { return isNull_; }
  virtual void SetNull(bool value);
  virtual void SetBound(bool value) { bound_ = value; }
  virtual bool GetFieldFlag() const { return fieldFlag_; }
  virtual void SetFieldFlag(bool value) { fieldFlag_ = value; }

  // Object references of every item are released.
  void FreeItemObjects() { FreeObjectValues(); }
  void SetNational(bool value) { national_ = value; }
  bool GetNational() const { return national_; }

  const std::string& GetName() const { return name_; }
  void SetName(const std::string& value) { name_ = value; }
  TDataTypeCode GetDataType() const { return dataType_; }
  uint16_t GetSubDataType() const { return subDataType_; }
  TParamDirection GetParamType() const { return paramType_; }
  int32_t GetSize() const { return size_; }
  int32_t GetValueCount() const { return valueCount_; }
  bool GetBound() const { return bound_; }
  bool GetSourceFlag() const { return sourceFlag_; }
  void SetSourceFlag(bool value) { sourceFlag_ = value; }
  void SetEncryptionHandler(TEncryptionHandler handler) { encryptionHandler_ = std::move(handler); }
  TBlob* GetEncryptedBlob() const { return encryptedBlob_; }

  TKwCommand* Command = nullptr;

 protected:
  bool IsObjectType(TDataTypeCode t) const { return t == 31 || t == 32 || t == 33 || t == 35; }
  TParamValueArray* ValueArray() const;
  void CheckIndex(int32_t index) const;
  void EncryptValue(Variant& dest, TDataTypeCode dataType, const Variant& value);
  TBlob* EncryptBlob(TDataTypeCode dataType, TBlob* blob);

  std::string name_;
  TDataTypeCode dataType_ = 0;
  uint16_t subDataType_ = 0;
  TParamDirection paramType_ = pdUnknown;
  int32_t size_ = 0;
  Variant value_;
  bool isNull_ = true;
  bool bound_ = true;
  bool sourceFlag_ = false;
  bool fieldFlag_ = false;
  bool national_ = false;
  TSharedObject* objectValue_ = nullptr;
  int32_t valueCount_ = 1;
  TEncryptionHandler encryptionHandler_;
  TBlob* encryptedBlob_ = nullptr;
};

class TParamDescs : public TKwObjectList<TParamDesc> {
 public:
  // The first parameter of the name (case-insensitive), or -1. A long list
  // is searched through an index of the names, built again when it no
  // longer matches the list.
  int32_t FindIndex(const std::string& name) const;
  TParamDesc* FindParam(const std::string& name) const;
  TParamDesc* ParamByName(const std::string& name) const;
  TParamDesc* GetItem(int32_t index) const { return Items(index); }

 private:
  int32_t ScanIndex(const std::string& name) const;
  void BuildNameIndex() const;
  // Upper-case name to its first index; valid while indexedCount_ matches
  // the list and an entry's parameter still has its name.
  mutable std::unordered_map<std::string, int32_t> nameIndex_;
  mutable int32_t indexedCount_ = -1;
};

}  // namespace kw
