// The Oracle parameter: values kept in the memory layout the OCI bind
// calls read and write (a value buffer, an indicator per value and a length
// per value for variable-length kinds), for one value, an array of values
// or a PL/SQL index-by table.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "base/KwBcd.h"
#include "base/KwNumber.h"
#include "dataaccess/KwParamDesc.h"
#include "oracle/OraDataTypeMap.h"
#include "oracle/client/OraOCITypes.h"

namespace kw {

class TOCICommand;
class TOCIConnection;
class TOCISvcCtx;
class TOraCursor;
class TBlob;
class TOraNumber;
class TOraTimeStamp;
class TOraInterval;
class TOraLob;
struct TSQLTimeStampImage;
struct TSQLTimeStampOffset;

// Values of object types bound through OCIBindObject: objects, REFs,
// VARRAYs, nested tables, XMLTYPE and ANYDATA.
inline bool IsObjectValueType(TDataTypeCode t) {
  return t == dtObject || t == dtReference || t == dtArray || t == dtTable || t == dtXML || t == dtOraAnyDataObj;
}

class TOraParamDesc : public TParamDesc {
 public:
  TOraParamDesc();
  ~TOraParamDesc() override;

  // ---- framework operations
  void AllocValueArray() override;
  void FreeValueArray() override;
  bool GetItemNull(int32_t index) override;
  void SetItemNull(int32_t index, bool value) override;
  TSharedObject* GetItemObject(int32_t index) override;
  void SetItemObject(int32_t index, TSharedObject* obj) override;
  Variant GetItemValue(int32_t index) override;
  void SetItemValue(int32_t index, const Variant& value) override;
  int32_t GetMaxStringSize(TKwConnection* connection) override;
  void SetDataType(TDataTypeCode value) override;
  void SetParamType(TParamDirection value) override;
  void SetValueCount(int32_t count) override;
  void SetSize(int32_t value) override;
  Variant GetValue() const override;
  // A by-reference value array (kParamArrayVarType) is taken over as the
  // framework's SetValue does; its values are copied into the buffers.
  void SetValue(const Variant& value) override;
  // The taking-over form: the array becomes Value (not copied).
  void SetValueArray(std::unique_ptr<TParamValueArray> cell) override;
  void AllocObjectValues() override;
  bool IsObjectDataType() const override;
  TSharedObject* GetObject() const override;
  void SetObject(TSharedObject* obj) override;
  bool GetNull() const override;
  void SetNull(bool value) override;

  static int32_t GetMaxChars() { return 1333; }
  // The copying form: each value goes through SetItemValue.
  void SetValueArray(const std::vector<Variant>& values);

  // ---- typed accessors
  std::string GetAsString(int32_t index);
  void SetAsString(int32_t index, const std::string& value);
  // The same from bytes in place (no copy unless ConvertEOL).
  void SetAsText(int32_t index, const char* data, size_t size);
  std::u16string GetAsWideString(int32_t index);
  void SetAsWideString(int32_t index, const std::u16string& value);
  std::vector<uint8_t> GetAsBytes(int32_t index);
  void SetAsBytes(int32_t index, const void* data, int32_t length);
  int64_t GetAsInteger(int32_t index);
  void SetAsInteger(int32_t index, int64_t value, TDataTypeCode type);
  double GetAsFloat(int32_t index);
  void SetAsFloat(int32_t index, double value);
  void SetAsSingle(int32_t index, float value);
  double GetAsDateTime(int32_t index);
  void SetAsDateTime(int32_t index, double value);
  bool GetAsBoolean(int32_t index);
  void SetAsBoolean(int32_t index, bool value);
  int64_t GetAsLargeInt(int32_t index);
  void SetAsLargeInt(int32_t index, int64_t value);
  Currency GetAsBCD(int32_t index);
  void SetAsBCD(int32_t index, Currency value);
  TBcd GetAsFMTBCD(int32_t index);
  void SetAsFMTBCD(int32_t index, const TBcd& value);
  TSQLTimeStampImage GetAsSQLTimeStamp(int32_t index);
  void SetAsSQLTimeStamp(int32_t index, const TSQLTimeStampImage& value);
  // A TIMESTAMP's fields straight into the buffer as the image that
  // travels (the parameter becomes dtOraTimeStampImage; Direct mode binds
  // it without a value object or descriptor). Fields as a Python datetime
  // allows them: years 1..9999.
  void SetAsTimeStampFields(int32_t index, int year, int month, int day, int hour, int minute, int second,
                            uint32_t nanoseconds);
  TSQLTimeStampOffset GetAsSQLTimeStampOffset(int32_t index);
  void SetAsSQLTimeStampOffset(int32_t index, const TSQLTimeStampOffset& value);
  TOraCursor* GetAsCursor();
  // The blob of a large value (data types 31-33), or null.
  TBlob* GetItemBlob(int32_t index);
  // The value objects of the kinds that keep one (null when none).
  TOraNumber* GetItemNumber(int32_t index);
  TOraTimeStamp* GetItemTimeStamp(int32_t index);
  TOraInterval* GetItemInterval(int32_t index);
  TOraLob* GetItemLob(int32_t index);
  // The item's value object, made when missing.
  TSharedObject* ItemValueObject(int32_t index);
  // After an execution: array elements take their values and indicators
  // back from the buffers.
  void TakeOutputValues();
  void SetAsCursor(TOraCursor* cursor);

  // ---- binding
  // Indicators refreshed from the value objects before a bind.
  void PrepareBuffers();
  // Wide values become 8-bit text (clients before 9.0).
  void DowngradeWideStrings();
  // Trailing blanks of every value removed (fixed-character output).
  void TrimFixedChars();
  TOCIConnection* GetConnection() const;
  TOCISvcCtx* GetSvcCtx() const;
  // UTF-16 values little-endian with lengths in characters (the Direct
  // home and clients from 12.2), else big-endian with lengths in bytes.
  bool WideLittleEndian() const;

  uint8_t* ValueBuffer() { return valueBuffer_.empty() ? nullptr : valueBuffer_.data(); }
  uint8_t* ValuePtr(int32_t index) { return ValueBuffer() + static_cast<size_t>(index) * valueSize_; }
  int32_t ValueSize() const { return valueSize_; }
  bool HasValueLen() const { return hasValueLen_; }
  ub2* Lengths() { return lengths_.empty() ? nullptr : lengths_.data(); }
  sb2* IndicatorPtr() { return indicatorPtr_; }
  sb2& IndicatorAt(int32_t index) { return indicatorPtr_[valueCount_ > 1 ? index : 0]; }
  bool BufferAllocated() const { return bufferAllocated_; }

  // The buffers of an array of values of the type they hold, for a caller
  // that writes many values in place exactly as the typed setters would
  // (SetAsInteger of dtInt32, SetAsFloat, SetAsText, SetAsTimeStampFields).
  // Values is null where they cannot be written so: not an array of that
  // type, or text the setter would change (ConvertEOL).
  struct TArraySlots {
    uint8_t* Values = nullptr;
    int32_t ValueSize = 0;
    int32_t TextRoom = 0;  // bytes a text value may have without growing
    sb2* Indicators = nullptr;
    ub2* Lengths = nullptr;  // null for kinds of fixed size
  };
  TArraySlots ArraySlots(TDataTypeCode type);

  TOCICommand* OCICommand = nullptr;
  sb2 Indicator = -1;
  bool IsTable = false;
  ub4 TableLength = 0;
  void* BindHandle = nullptr;
  bool HasDefault = false;
  bool BindDone = false;
  bool ConvertEOL = false;
  // Pieces of a large value handed to a dynamic bind so far.
  int32_t PieceCounter = 0;
  // Object binds: the null-indicator structure handed to the client (an
  // ANYDATA or XMLTYPE value's: this parameter's indicator), and a cell
  // for the instance a client makes for a value that has none.
  void* ObjectIndicatorCell = nullptr;
  void* ObjectScratch = nullptr;

 private:
  int32_t ValueSizeFor(TDataTypeCode type, int32_t size) const;
  void CheckItem(int32_t index) const;
  // Makes the buffers hold values of the type: allocates them, or lays
  // them out anew when the type needs another element size.
  void PrepareType(TDataTypeCode type);
  void SetDataTypeDirect(TDataTypeCode type);
  // Grows Size keeping every value already set.
  void GrowSize(int32_t size);
  void SetItemNullFlag(int32_t index, bool null);
  bool IsNumberKind() const;
  TParamValueArray* ItemArray() const;
  TSharedObject* NewValueObject() const;
  void AttachIndicator(TSharedObject* obj);
  [[noreturn]] void RaiseParamTooLong() const;

  std::vector<uint8_t> valueBuffer_;
  int32_t valueSize_ = 0;
  bool hasValueLen_ = false;
  std::vector<ub2> lengths_;
  std::vector<sb2> indicatorArray_;
  sb2* indicatorPtr_;
  bool bufferAllocated_ = false;
};

}  // namespace kw
