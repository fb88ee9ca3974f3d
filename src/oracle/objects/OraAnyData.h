// SYS.ANYDATA values: a self-describing value that carries a type and a
// value of that type, read and written through the client interface's
// ANYDATA calls (OCIAnyDataGetType, OCIAnyDataAccess, OCIAnyDataConvert).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "base/KwVariant.h"
#include "oracle/objects/OraObject.h"

namespace kw {

class TOraRef;

class TOraAnyData : public TOraObject {
 public:
  // type, when given, must be SYS.ANYDATA's descriptor.
  explicit TOraAnyData(TOCISvcCtx* svcCtx, TOraType* type = nullptr);
  const char* ClassName() const override { return "TOraAnyData"; }

  bool GetIsNull() const override;
  void CheckType() override;
  void SetIsNull(bool value) override;
  void** GetIndicatorPtr() override;
  void AllocObject() override;
  void Assign(TOraObject* source) override;

  // The contained value's data-type code; 0 for a null value.
  int GetValueType();
  void SetValueType(int dataType);
  // The content is described but holds no value (a typed NULL).
  bool GetValueIsNull();
  // The client-interface type code of the content (after a read or write).
  uint16_t GetValueTypeCode();
  // The name of a named content's type ("SCHEMA.NAME"), else empty.
  std::string GetValueTypeName();

  TDateTime GetAsDateTime();
  double GetAsFloat();
  int32_t GetAsInteger();
  int64_t GetAsLargeInt();
  std::string GetAsString();
  std::u16string GetAsWideString();
  // The contained value objects; the ANYDATA keeps them (no reference for
  // the caller).
  TOraObject* GetAsObject();
  TOraObject* GetAsRef();
  TOraObject* GetAsArray();
  TOraLob* GetAsLob();
  TOraTimeStamp* GetAsOraTimeStamp();
  TOraInterval* GetAsOraInterval();
  Variant GetAsVariant();

  void SetAsDateTime(TDateTime value);
  void SetAsFloat(double value);
  void SetAsInteger(int32_t value);
  void SetAsLargeInt(int64_t value);
  void SetAsString(const std::string& value);
  void SetAsWideString(const std::u16string& value);
  // A copy of the object's value (its type travels with it).
  void SetAsObject(TOraObject* value);
  // The REF itself (the content's type is the referenced one); a null REF
  // gives a typed NULL.
  void SetAsRef(TOraRef* value);
  void SetAsVariant(const Variant& value);
  // Writes a held value object (object, LOB, TIMESTAMP, INTERVAL) back.
  void StoreValueObject();

  // The client type code of a data-type code; an unknown one fails an
  // internal check.
  static uint16_t TypeCodeOf(int dataType);

 protected:
  ~TOraAnyData() override;

 private:
  void ClearValue();
  void DescribeValue();
  // Points the held description at the instance's current value.
  void RefreshValue();
  // Prepares a new content of dataType: its descriptor from the client
  // type code. Returns the type code.
  uint16_t PrepareValue(int dataType, uint16_t length, uint8_t precision, int8_t scale,
                        const std::string& typeName);
  void WriteValue(uint16_t typeCode, const void* value);
  void ConvertValue(uint16_t typeCode, void* typeDescriptor, const void* value, const void* indicator);
  void DropDescription();
  // The located content for the object layer's typed readers and writers.
  TLocation Content(uint8_t* value);
  int16_t ContentIndicator() const;
  // Runs write(buffer) on a zeroed buffer of the prepared content's size,
  // then stores it; a failure drops the prepared description.
  template <class F>
  void WriteScalar(uint16_t typeCode, F write);
  template <class T>
  T* ValueObjectAs(int wantedType, const char* message);

  std::unique_ptr<TAttribute> valueDescriptor_;
  uint16_t valueTypeCode_ = 0;
  void* valuePtr_ = nullptr;
  TSharedObject* valueObject_ = nullptr;  // one reference
  std::vector<uint8_t> floatBuffer_;
  // A scalar content's 2-byte indicator, or for an object, REF or
  // collection content the address of its null-indicator structure.
  alignas(8) uint8_t indicator_[8] = {};
  void* valueTypeDescriptor_ = nullptr;
  // The content type's "SCHEMA.NAME" once asked for.
  std::string valueTypeName_;
  // The content's data type as written, kept over what the type code maps
  // to (an integer content stays an integer).
  int preparedType_ = 0;
};

}  // namespace kw
