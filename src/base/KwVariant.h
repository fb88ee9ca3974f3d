// kw::Variant: the tagged value of the run-time layer. Keeps the platform's
// type codes, owns its strings, arrays and custom payloads, and converts
// between kinds under the default TFormatSettings.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "base/KwErrors.h"
#include "base/KwNumber.h"

namespace kw {

using TVarType = uint16_t;

inline constexpr TVarType varEmpty = 0x0000;
inline constexpr TVarType varNull = 0x0001;
inline constexpr TVarType varSmallint = 0x0002;
inline constexpr TVarType varInteger = 0x0003;
inline constexpr TVarType varSingle = 0x0004;
inline constexpr TVarType varDouble = 0x0005;
inline constexpr TVarType varCurrency = 0x0006;
inline constexpr TVarType varDate = 0x0007;
inline constexpr TVarType varOleStr = 0x0008;
inline constexpr TVarType varError = 0x000A;
inline constexpr TVarType varBoolean = 0x000B;
inline constexpr TVarType varVariant = 0x000C;
inline constexpr TVarType varUnknown = 0x000D;
inline constexpr TVarType varShortInt = 0x0010;
inline constexpr TVarType varByte = 0x0011;
inline constexpr TVarType varWord = 0x0012;
inline constexpr TVarType varLongWord = 0x0013;
inline constexpr TVarType varInt64 = 0x0014;
inline constexpr TVarType varUInt64 = 0x0015;
inline constexpr TVarType varString = 0x0100;
inline constexpr TVarType varUString = 0x0102;
inline constexpr TVarType varFirstCustom = 0x010F;
inline constexpr TVarType varTypeMask = 0x0FFF;
inline constexpr TVarType varArray = 0x2000;
inline constexpr TVarType varByRef = 0x4000;

// Conversion of a value whose kind cannot become the target kind.
KW_DECLARE_EXCEPTION(EVariantTypeCastError, EVariantError);
// Conversion of a value outside the target kind's range.
KW_DECLARE_EXCEPTION(EVariantRangeError, EVariantError);

// The message of a cast that the kinds do not allow.
inline constexpr const char* SInvalidVarCast = "Invalid variant type cast";

// Raise the conversion errors with the kinds' names (for custom kinds).
[[noreturn]] void VarCastError(TVarType from, TVarType to);
[[noreturn]] void VarRangeError(TVarType from, TVarType to);

class Variant;
class CustomVariantType;

// Binary arithmetic operators on variants.
enum class TVarOp { opAdd, opSubtract, opMultiply, opDivide };

// Payload of a custom-type variant; the variant owns it.
class CustomVariantData {
 public:
  virtual ~CustomVariantData() = default;
  virtual std::unique_ptr<CustomVariantData> Clone() const = 0;
};

// One dimension of a variant array.
struct TVarArrayBound {
  int32_t LowBound = 0;
  int32_t ElementCount = 0;
};

// Storage of a variant array: fixed-size elements in one packed buffer,
// string and variant elements as Variants. Indices run row-major with the
// last dimension fastest.
class VarArrayData {
 public:
  VarArrayData(TVarType elementType, std::vector<TVarArrayBound> bounds);
  TVarType ElementType() const { return elementType_; }
  const std::vector<TVarArrayBound>& Bounds() const { return bounds_; }
  size_t ElementCount() const { return count_; }
  // 0 for elements held as Variants.
  size_t ElementSize() const { return elementSize_; }
  // The packed buffer (nullptr for Variant-held elements).
  uint8_t* Data() { return raw_.empty() ? nullptr : raw_.data(); }
  const uint8_t* Data() const { return raw_.empty() ? nullptr : raw_.data(); }
  // Flat position of the indices; EVariantError when out of bounds.
  size_t FlatIndex(const std::vector<int32_t>& indices) const;
  Variant Get(size_t flat) const;
  void Put(size_t flat, const Variant& value);

 private:
  TVarType elementType_;
  std::vector<TVarArrayBound> bounds_;
  size_t count_ = 0;
  size_t elementSize_ = 0;
  std::vector<uint8_t> raw_;
  std::vector<Variant> items_;
};

class Variant {
 public:
  Variant() noexcept { u_.u64 = 0; }
  Variant(const Variant& other);
  Variant(Variant&& other) noexcept;
  Variant& operator=(const Variant& other);
  Variant& operator=(Variant&& other) noexcept;
  ~Variant() { Clear(); }

  // Kind follows the C++ type: bool varBoolean, int8_t varShortInt,
  // uint8_t varByte, int16_t varSmallint, uint16_t varWord, int32_t
  // varInteger, uint32_t varLongWord, 64-bit varInt64/varUInt64, float
  // varSingle, double varDouble, Currency varCurrency, std::string and
  // const char* varString, std::u16string varUString.
  Variant(bool v);
  Variant(int8_t v);
  Variant(uint8_t v);
  Variant(int16_t v);
  Variant(uint16_t v);
  Variant(int32_t v);
  Variant(uint32_t v);
  Variant(long v);
  Variant(unsigned long v);
  Variant(long long v);
  Variant(unsigned long long v);
  Variant(float v);
  Variant(double v);
  Variant(Currency v);
  Variant(const char* v);
  Variant(std::string v);
  Variant(std::u16string v);
  Variant(char) = delete;

  static Variant Null();
  static Variant FromDate(double dateTime);
  static Variant FromOleStr(std::u16string v);
  static Variant FromError(uint32_t code);
  // A by-reference variant: `baseType | varByRef` and the pointer; the
  // variant does not own what it points to. A base type of varEmpty gives
  // the bare 0x4000 reference.
  static Variant FromRef(TVarType baseType, void* pointer);
  static Variant FromArray(std::unique_ptr<VarArrayData> array);
  static Variant FromCustom(const CustomVariantType& type, std::unique_ptr<CustomVariantData> data);

  TVarType VType() const { return vtype_; }
  void Clear() noexcept;

  // Raw access; the kind must match (KW_ASSERT otherwise).
  int8_t VShortInt() const;
  uint8_t VByte() const;
  int16_t VSmallint() const;
  uint16_t VWord() const;
  int32_t VInteger() const;
  uint32_t VLongWord() const;
  int64_t VInt64() const;
  uint64_t VUInt64() const;
  float VSingle() const;
  double VDouble() const;
  Currency VCurrency() const;
  double VDate() const;
  bool VBoolean() const;
  uint32_t VError() const;
  const std::string& VString() const;         // varString
  const std::u16string& VUString() const;     // varOleStr or varUString
  void* VPointer() const;                     // by-reference
  const VarArrayData& VArray() const;         // varArray
  VarArrayData& VArray();
  CustomVariantData* VCustom() const;         // custom type
  // Address of the held value for fixed-size kinds (the 16-bit
  // VARIANT_BOOL image for Boolean), nullptr otherwise.
  const void* ValueAddress() const;

 private:
  void CopyFrom(const Variant& other);

  TVarType vtype_ = varEmpty;
  union {
    int8_t i8;
    uint8_t u8;
    int16_t i16;
    uint16_t u16;
    int32_t i32;
    uint32_t u32;
    int64_t i64;
    uint64_t u64;
    float f32;
    double f64;
    void* ptr;
    std::string* str;
    std::u16string* wstr;
    VarArrayData* arr;
    CustomVariantData* custom;
  } u_;
};

// A custom variant kind. Constructing one registers a new type code (from
// 0x10F up, under `name`); destroying it unregisters the code. Instances
// are made at start-up and live as long as variants of the kind do.
class CustomVariantType {
 public:
  explicit CustomVariantType(std::string name);
  virtual ~CustomVariantType();
  CustomVariantType(const CustomVariantType&) = delete;
  CustomVariantType& operator=(const CustomVariantType&) = delete;

  TVarType VarType() const { return varType_; }
  const std::string& Name() const { return name_; }

  // A new payload copied from `source` (default: Clone).
  virtual std::unique_ptr<CustomVariantData> Copy(const CustomVariantData& source) const;
  // -1, 0 or 1; both variants are of this kind. Default: EVariantError.
  virtual int Compare(const Variant& left, const Variant& right) const;
  // `source` (of this kind) as a variant of the standard kind `target`.
  // Default: EVariantTypeCastError.
  virtual Variant CastTo(const Variant& source, TVarType target) const;
  // A standard-kind `source` as a variant of this kind. Default:
  // EVariantTypeCastError.
  virtual Variant CastFrom(const Variant& source) const;
  // left op right, both of this kind. Default: EVariantError.
  virtual Variant BinaryOp(TVarOp op, const Variant& left, const Variant& right) const;

 private:
  std::string name_;
  TVarType varType_;
};

// The registered custom kind of a code, nullptr when none.
const CustomVariantType* FindCustomVariantType(TVarType code);

// ---------------------------------------------------------------- tests
TVarType VarType(const Variant& v);
bool VarIsEmpty(const Variant& v);
bool VarIsNull(const Variant& v);
bool VarIsClear(const Variant& v);  // empty, or a custom/array kind holding nothing
bool VarIsArray(const Variant& v);
bool VarIsByRef(const Variant& v);
bool VarIsCustom(const Variant& v);
bool VarIsStr(const Variant& v);      // varString, varOleStr, varUString
bool VarIsOrdinal(const Variant& v);  // integer kinds and Boolean
// The signed and unsigned integer type codes (not Boolean, not by-reference).
bool VarTypeIsInteger(TVarType t);
bool VarIsFloat(const Variant& v);    // single, double, currency, date
bool VarIsNumeric(const Variant& v);  // ordinal or float
// A display name of a kind ("Integer", "UnicodeString", a custom name).
std::string VarTypeAsText(TVarType type);

// ---------------------------------------------------------------- conversions
// Each raises EVariantTypeCastError when the kind cannot convert (Null, an
// array, an error value, text that does not read as the target), and
// EVariantRangeError when the value does not fit the target. Floats and
// Currency become integers with banker's rounding; Boolean True is -1;
// Empty is 0, "" or False. Text becomes an integer as an integer, else as a
// rounded float, else as "True"/"False"; text to Date uses the date-time
// parser of the default settings and raises EConvertError when it fails.
// Written as text: Single with 7 significant digits, Double with 15,
// Currency exactly, Date by FormatDateTime("c"), Boolean "True"/"False".
Variant VarAsType(const Variant& v, TVarType type);
int32_t VarToInt32(const Variant& v);
int64_t VarToInt64(const Variant& v);
uint64_t VarToUInt64(const Variant& v);
double VarToDouble(const Variant& v);
long double VarToExtended(const Variant& v);  // exact for 64-bit integers
Currency VarToCurrency(const Variant& v);
bool VarToBoolean(const Variant& v);
double VarToDateTime(const Variant& v);  // EConvertError for text that is no date
std::string VarToAnsiString(const Variant& v);      // VarAsType varString
std::u16string VarToUnicodeString(const Variant& v);  // VarAsType varUString
// Like VarToAnsiString / VarToUnicodeString but Null gives "".
std::string VarToStr(const Variant& v);
std::u16string VarToWideStr(const Variant& v);

// ---------------------------------------------------------------- comparison
enum class TVariantRelationship { vrEqual, vrLessThan, vrGreaterThan, vrNotEqual };
// Null equals Null and is below everything else; Empty compares as the
// other side's zero (0, "", False); numbers by value (a text compared with
// a number is read as a number, with a Date as a date); texts by code
// units; Booleans
// False < True; custom kinds by their type (the other side cast to it).
// Other mixes raise EVariantTypeCastError.
TVariantRelationship VarCompareValue(const Variant& a, const Variant& b);
// The equality operator: Null equals only Null; otherwise
// VarCompareValue(a, b) == vrEqual.
bool VarEquals(const Variant& a, const Variant& b);

// ---------------------------------------------------------------- arithmetic
// Null on either side gives Null; Empty counts as 0 (or "" for texts).
// Two texts (or a text and Empty) added are concatenated; a text with a
// number is read as a number (EVariantTypeCastError when it is none).
// Integer kinds give the wider kind when the result fits, else Int64, else
// Double; Currency with integers or Currency stays Currency (range errors
// as conversions); a Date plus or minus a number stays a Date, Date minus
// Date is a Double; Single or Double give Double. Division always gives a
// Double (Currency for Currency divided by a number); a zero divisor raises
// EVariantError "Division by zero". A custom kind on either side casts the
// other side to it and uses its BinaryOp.
Variant VarOp(TVarOp op, const Variant& a, const Variant& b);
inline Variant VarAdd(const Variant& a, const Variant& b) { return VarOp(TVarOp::opAdd, a, b); }
inline Variant VarSub(const Variant& a, const Variant& b) { return VarOp(TVarOp::opSubtract, a, b); }
inline Variant VarMul(const Variant& a, const Variant& b) { return VarOp(TVarOp::opMultiply, a, b); }
inline Variant VarDiv(const Variant& a, const Variant& b) { return VarOp(TVarOp::opDivide, a, b); }

// ---------------------------------------------------------------- arrays
// bounds holds (low, high) pairs, one per dimension. An odd count, a high
// bound below low - 1, or an element kind that arrays cannot hold raises
// EVariantError.
Variant VarArrayCreate(const std::vector<int32_t>& bounds, TVarType elementType);
int VarArrayDimCount(const Variant& v);  // 0 for a non-array
int32_t VarArrayLowBound(const Variant& v, int dim);   // dim from 1
int32_t VarArrayHighBound(const Variant& v, int dim);  // dim from 1
// The packed element buffer (nullptr for Variant-held elements).
void* VarArrayDataPtr(Variant& v);
Variant VarArrayGet(const Variant& v, const std::vector<int32_t>& indices);
void VarArrayPut(Variant& v, const Variant& value, const std::vector<int32_t>& indices);
// One-dimensional byte array with bounds 0..size-1 holding the bytes.
Variant VarArrayOfBytes(const void* data, size_t size);

}  // namespace kw
