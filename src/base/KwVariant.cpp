/*
 * Implements the Variant value type: its storage and ownership, conversion between kinds,
 * comparison, arithmetic, arrays and a process-wide registry of custom kinds. A kind tag decides
 * which union member is live; strings, arrays and custom data are heap objects owned by the
 * variant, while by-reference variants only borrow a pointer. Conversions, comparison and
 * arithmetic first pass operands through Resolve, then switch on the kind. VarAsType picks the
 * converter for a target kind, and arrays use it to fit stored elements. Custom kinds are found
 * through the mutex-guarded registry and must be registered before their codes are used.
 */
#include "base/KwVariant.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <mutex>
#include <new>

#include "base/KwDateUtils.h"
#include "base/KwFormat.h"
#include "base/KwUtf.h"

namespace kw {

namespace {

// The first %s receives the source kind and the second the target kind, both as VarTypeAsText
// spells them.
constexpr const char* kSVarTypeCouldNotConvert =
    "Could not convert variant of type (%s) into type (%s)";
constexpr const char* kSVarRangeCheck =
    "Range check error while converting variant of type (%s) into type (%s)";
constexpr const char* kSVarArrayBounds = "Variant or safe array index out of bounds";
constexpr const char* kSVarArrayCreate = "Error creating variant or safe array";
constexpr const char* kSVarNotArray = "Variant is not an array";
constexpr const char* kSVarInvalidOp = "Invalid variant operation";
constexpr const char* kSInvalidDateText = "\"%s\" is not a valid date and time";
constexpr const char* kSTooManyCustomTypes = "Too many custom variant types have been registered";

using int128 = __int128;

// Marked noreturn so that the converters can end a branch with it and need no return value.
// VarTypeAsText may look up a custom type and lock the registry, so this must not be called while
// that lock is held: std::mutex is not recursive.
[[noreturn]] void CastError(TVarType from, TVarType to) {
  throw EVariantTypeCastError(
      Format(kSVarTypeCouldNotConvert, {VarTypeAsText(from), VarTypeAsText(to)}));
}

[[noreturn]] void RangeError(TVarType from, TVarType to) {
  throw EVariantRangeError(Format(kSVarRangeCheck, {VarTypeAsText(from), VarTypeAsText(to)}));
}

// ---- custom type registry

struct Registry {
  // Guards types. It is taken by the CustomVariantType constructor and destructor and by
  // FindCustomVariantType.
  std::mutex lock;
  // A null entry is a slot whose type was destroyed; the next registration may take it over.
  std::vector<const CustomVariantType*> types;  // index = code - varFirstCustom
};

// A function-local static is built on first use, so custom types that are themselves static
// objects can register during start-up. As its construction finishes before the constructor of the
// type that first needed it, it is also destroyed after that type.
Registry& TheRegistry() {
  static Registry r;
  return r;
}

// Size of a packed array element, 0 for Variant-held elements, -1 for a
// kind that arrays cannot hold.
int ArrayElementSize(TVarType t) {
  // Each kind given a size above 0 here must also be handled by Resolve and Variant::ValueAddress,
  // since VarArrayData::Get reads packed elements through the one and Put writes them through the
  // other.
  switch (t) {
    case varShortInt:
    case varByte: return 1;
    case varSmallint:
    case varWord:
    case varBoolean: return 2;
    case varInteger:
    case varLongWord:
    case varSingle:
    case varError: return 4;
    case varDouble:
    case varCurrency:
    case varDate:
    case varInt64:
    case varUInt64: return 8;
    case varOleStr:
    case varString:
    case varUString:
    case varVariant: return 0;
    default: return -1;
  }
}

bool IsIntegerKind(TVarType t) { return VarTypeIsInteger(t); }

bool IsStringKind(TVarType t) { return t == varString || t == varOleStr || t == varUString; }

// True only while a type is registered under the code. Codes with the array or by-reference flag
// are refused by the mask test, and varUString is ruled out by name so that a string is not looked
// up as a custom type. The lookup takes the registry lock.
bool IsCustomKind(TVarType t) {
  return (t & ~varTypeMask) == 0 && t >= varFirstCustom && t != varUString &&
         FindCustomVariantType(t) != nullptr;
}

// The value a by-reference variant points to, as an owned variant; other
// variants are returned as they are.
const Variant& Resolve(const Variant& v, Variant& holder) {
  // The result refers to v, to holder, or to a variant that v points at, so all of them must
  // outlive its use. No by-reference kind comes back: references to variants are followed until a
  // plain value is reached. A null pointer raises, and so does a reference to an array, because
  // its base code still carries the array flag and matches no case.
  const TVarType t = v.VType();
  if ((t & varByRef) == 0) return v;
  const TVarType base = t & ~varByRef;
  const void* p = v.VPointer();
  if (p == nullptr) throw EVariantTypeCastError(SInvalidVarCast);
  switch (base) {
    case varSmallint: holder = *static_cast<const int16_t*>(p); break;
    case varInteger: holder = *static_cast<const int32_t*>(p); break;
    case varSingle: holder = *static_cast<const float*>(p); break;
    case varDouble: holder = *static_cast<const double*>(p); break;
    case varCurrency: holder = Currency{*static_cast<const int64_t*>(p)}; break;
    case varDate: holder = Variant::FromDate(*static_cast<const double*>(p)); break;
    case varError: holder = Variant::FromError(*static_cast<const uint32_t*>(p)); break;
    // Any nonzero 16-bit value counts as true, not just the -1 that the bool constructor stores.
    case varBoolean: holder = *static_cast<const int16_t*>(p) != 0; break;
    case varShortInt: holder = *static_cast<const int8_t*>(p); break;
    case varByte: holder = *static_cast<const uint8_t*>(p); break;
    case varWord: holder = *static_cast<const uint16_t*>(p); break;
    case varLongWord: holder = *static_cast<const uint32_t*>(p); break;
    case varInt64: holder = *static_cast<const int64_t*>(p); break;
    case varUInt64: holder = *static_cast<const uint64_t*>(p); break;
    case varString: holder = *static_cast<const std::string*>(p); break;
    case varOleStr: holder = Variant::FromOleStr(*static_cast<const std::u16string*>(p)); break;
    case varUString: holder = *static_cast<const std::u16string*>(p); break;
    // Returns the target itself, not a copy, and recurses because that target may be a reference
    // too. The holder is filled only if the chain ends in a reference to a simple value.
    case varVariant: return Resolve(*static_cast<const Variant*>(p), holder);
    default: throw EVariantTypeCastError(SInvalidVarCast);
  }
  return holder;
}

// The 128-bit result holds the full signed and unsigned 64-bit ranges, so callers can compare and
// add mixed kinds without wrap-around. True gives -1. Other kinds give 0 with no error, so callers
// check the kind first.
int128 IntegerValue(const Variant& v) {
  switch (v.VType()) {
    case varSmallint: return v.VSmallint();
    case varInteger: return v.VInteger();
    case varShortInt: return v.VShortInt();
    case varByte: return v.VByte();
    case varWord: return v.VWord();
    case varLongWord: return v.VLongWord();
    case varInt64: return v.VInt64();
    case varUInt64: return v.VUInt64();
    case varBoolean: return v.VBoolean() ? -1 : 0;
    default: return 0;
  }
}

// Gives UTF-16 text without copying when v already holds it; otherwise the decoded text lives in
// holder. The result is therefore valid only as long as both v and holder. v must be of a string
// kind.
const std::u16string& WideOf(const Variant& v, std::u16string& holder) {
  if (v.VType() == varString) {
    holder = ConvertAnsiToWide(v.VString());
    return holder;
  }
  return v.VUString();
}

// For string kinds only: VUString asserts on any other. UTF-16 text comes out as UTF-8.
std::string AnsiOf(const Variant& v) {
  return v.VType() == varString ? v.VString() : ConvertWideToAnsi(v.VUString());
}

// Banker's rounding of a currency value to a whole number.
int128 RoundCurrency(int64_t scaled) {
  // Division truncates toward zero, so the remainder has the sign of the value and the correction
  // goes away from zero. A tie moves only an odd quotient: 25000 (2.5) stays 2, 35000 (3.5)
  // becomes 4, and -15000 gives q = -1, r = -5000 and so -2.
  int128 q = scaled / 10000;
  int64_t r = scaled % 10000;
  const int64_t ar = r < 0 ? -r : r;
  if (ar > 5000 || (ar == 5000 && (q % 2 != 0))) q += r < 0 ? -1 : 1;
  return q;
}

// Inclusive bounds of an integer kind. Whatever is not listed gets the UInt64 range, so pass
// integer kinds only.
void IntegerRange(TVarType t, int128& lo, int128& hi) {
  switch (t) {
    case varSmallint: lo = INT16_MIN; hi = INT16_MAX; break;
    case varInteger: lo = INT32_MIN; hi = INT32_MAX; break;
    case varShortInt: lo = INT8_MIN; hi = INT8_MAX; break;
    case varByte: lo = 0; hi = UINT8_MAX; break;
    case varWord: lo = 0; hi = UINT16_MAX; break;
    case varLongWord: lo = 0; hi = UINT32_MAX; break;
    case varInt64: lo = INT64_MIN; hi = INT64_MAX; break;
    default: lo = 0; hi = UINT64_MAX; break;
  }
}

// Converts to an integer kind `target`, checking its range.
int128 ToInteger(const Variant& source, TVarType target) {
  // Every source kind is first brought to a 128-bit whole number, and a single range check at the
  // end serves all targets. Null, Error and array sources raise a cast error. A Boolean True is
  // -1, so it fits the signed targets but raises a range error for Byte, Word, LongWord and
  // UInt64.
  Variant holder;
  const Variant& v = Resolve(source, holder);
  const TVarType t = v.VType();
  int128 result = 0;
  auto fromFloat = [&](long double x) {
    if (!std::isfinite(x)) RangeError(t, target);
    const long double r = RoundToEven(x);
    // A coarse window, a little wider than Int64 and UInt64 together, that keeps the cast to
    // int128 defined. The exact limits of the target are checked at the end of the function. NaN
    // and infinities were refused above.
    if (r < -1.8e19L || r > 1.9e19L) RangeError(t, target);
    result = static_cast<int128>(r);
  };
  switch (t) {
    case varEmpty: result = 0; break;
    case varSingle: fromFloat(v.VSingle()); break;
    case varDouble: fromFloat(v.VDouble()); break;
    case varDate: fromFloat(v.VDate()); break;
    case varCurrency: result = RoundCurrency(v.VCurrency().value); break;
    case varString:
    case varOleStr:
    case varUString: {
      const std::string s = AnsiOf(v);
      int64_t i64 = 0;
      uint64_t u64 = 0;
      long double x = 0;
      bool b = false;
      // The order matters: whole numbers are tried first so that large values stay exact, and
      // UInt64 catches those above the Int64 maximum, such as 18446744073709551615. Only then is
      // the text read as a floating-point number, which gets rounded, and last as a Boolean word.
      if (TryStrToInt64(s, i64)) {
        result = i64;
      } else if (TryStrToUInt64(s, u64)) {
        result = u64;
      } else if (TryStrToFloat(s, x)) {
        fromFloat(x);
      } else if (TryStrToBool(s, b)) {
        result = b ? -1 : 0;
      } else {
        CastError(t, target);
      }
      break;
    }
    default:
      if (IsIntegerKind(t) || t == varBoolean) {
        result = IntegerValue(v);
      } else if (IsCustomKind(t)) {
        // The custom type may return some other kind than the target, so its result is converted
        // again. CastTo must not return a value of its own custom kind, or this recursion would
        // not end.
        return ToInteger(FindCustomVariantType(t)->CastTo(v, target), target);
      } else {
        CastError(t, target);
      }
  }
  int128 lo = 0, hi = 0;
  IntegerRange(target, lo, hi);
  if (result < lo || result > hi) RangeError(t, target);
  return result;
}

// The target does not change the arithmetic; it names the wanted kind in error messages and is
// handed to a custom type's CastTo. Empty gives 0, a Boolean or Boolean text gives -1 or 0, and
// Null raises a cast error.
long double ToExtended(const Variant& source, TVarType target) {
  Variant holder;
  const Variant& v = Resolve(source, holder);
  const TVarType t = v.VType();
  switch (t) {
    case varEmpty: return 0;
    case varSingle: return v.VSingle();
    case varDouble: return v.VDouble();
    case varDate: return v.VDate();
    case varCurrency: return v.VCurrency().ToExtended();
    case varString:
    case varOleStr:
    case varUString: {
      const std::string s = AnsiOf(v);
      long double x = 0;
      bool b = false;
      if (TryStrToFloat(s, x)) return x;
      if (TryStrToBool(s, b)) return b ? -1 : 0;
      CastError(t, target);
    }
    default:
      if (IsIntegerKind(t) || t == varBoolean) return static_cast<long double>(IntegerValue(v));
      if (IsCustomKind(t)) return ToExtended(FindCustomVariantType(t)->CastTo(v, target), target);
      CastError(t, target);
  }
}

Currency ToCurrency(const Variant& source) {
  Variant holder;
  const Variant& v = Resolve(source, holder);
  const TVarType t = v.VType();
  auto fromFloat = [&](long double x) {
    if (!std::isfinite(x)) RangeError(t, varCurrency);
    // Currency counts ten-thousandths, so 1.5 becomes 15000. The upper limit is exclusive because
    // 2^63 is one more than the largest int64_t, and the negated test also turns away a product
    // that is not a number.
    const long double scaled = RoundToEven(x * 10000);
    if (!(scaled >= -9223372036854775808.0L && scaled < 9223372036854775808.0L)) {
      RangeError(t, varCurrency);
    }
    return Currency{static_cast<int64_t>(scaled)};
  };
  switch (t) {
    case varEmpty: return Currency{0};
    case varCurrency: return v.VCurrency();
    case varSingle: return fromFloat(v.VSingle());
    case varDouble: return fromFloat(v.VDouble());
    case varDate: return fromFloat(v.VDate());
    case varString:
    case varOleStr:
    case varUString: {
      const std::string s = AnsiOf(v);
      Currency c;
      long double x = 0;
      bool b = false;
      if (TryStrToCurr(s, c)) return c;
      if (TryStrToFloat(s, x)) return fromFloat(x);  // out of range: raises
      // Boolean text becomes -1.0000 or 0, in line with the -1 that True has in the integer
      // conversions.
      if (TryStrToBool(s, b)) return Currency{b ? -10000 : 0};
      CastError(t, varCurrency);
    }
    default:
      if (IsIntegerKind(t) || t == varBoolean) {
        const int128 i = IntegerValue(v);
        const int128 limit = std::numeric_limits<int64_t>::max() / 10000;
        if (i > limit || i < -limit - 1) RangeError(t, varCurrency);
        return Currency{static_cast<int64_t>(i * 10000)};
      }
      if (IsCustomKind(t)) return ToCurrency(FindCustomVariantType(t)->CastTo(v, varCurrency));
      CastError(t, varCurrency);
  }
}

// Numbers are true when nonzero, whatever their sign or fraction, so 0.5 is true although it would
// not survive a conversion to an integer kind unchanged. Text must be something TryStrToBool
// accepts; Null raises a cast error.
bool ToBoolean(const Variant& source) {
  Variant holder;
  const Variant& v = Resolve(source, holder);
  const TVarType t = v.VType();
  switch (t) {
    case varEmpty: return false;
    case varBoolean: return v.VBoolean();
    case varSingle: return v.VSingle() != 0;
    case varDouble: return v.VDouble() != 0;
    case varDate: return v.VDate() != 0;
    case varCurrency: return v.VCurrency().value != 0;
    case varString:
    case varOleStr:
    case varUString: {
      bool b = false;
      if (TryStrToBool(AnsiOf(v), b)) return b;
      CastError(t, varBoolean);
    }
    default:
      if (IsIntegerKind(t)) return IntegerValue(v) != 0;
      if (IsCustomKind(t)) return ToBoolean(FindCustomVariantType(t)->CastTo(v, varBoolean));
      CastError(t, varBoolean);
  }
}

// Text is read only as a date, never as a plain number, and text that cannot be read raises
// EConvertError, not the cast error of the other converters. Numeric kinds are taken over as the
// date's numeric value, so Empty gives 0.
double ToDateTime(const Variant& source) {
  Variant holder;
  const Variant& v = Resolve(source, holder);
  const TVarType t = v.VType();
  switch (t) {
    case varString:
    case varOleStr:
    case varUString: {
      const std::string s = AnsiOf(v);
      TDateTime d = 0;
      if (TryStrToDateTime(s, d)) return d;
      throw EConvertError(Format(kSInvalidDateText, {s}));
    }
    default:
      if (IsCustomKind(t)) return ToDateTime(FindCustomVariantType(t)->CastTo(v, varDate));
      return static_cast<double>(ToExtended(v, varDate));
  }
}

// Both string targets use this, directly or through ToWide; the target only matters for error
// messages and for a custom type's CastTo. Empty becomes an empty string, while Null raises.
// VarToStr is the variant of this that accepts Null.
std::string ToAnsi(const Variant& source, TVarType target) {
  Variant holder;
  const Variant& v = Resolve(source, holder);
  const TVarType t = v.VType();
  switch (t) {
    case varEmpty: return std::string();
    case varString: return v.VString();
    case varOleStr:
    case varUString: return ConvertWideToAnsi(v.VUString());
    case varBoolean: return BoolToStr(v.VBoolean());
    case varSingle: return FloatToStrGeneral(v.VSingle(), 7, DefaultFormatSettings());
    case varDouble: return FloatToStr(v.VDouble());
    case varCurrency: return CurrToStr(v.VCurrency());
    case varDate: return FormatDateTime("", v.VDate(), DefaultFormatSettings());
    // Kept apart from the other integers because the cast to int64_t below would show values above
    // the Int64 maximum as negative numbers.
    case varUInt64: return UIntToStr(v.VUInt64());
    default:
      if (IsIntegerKind(t)) return IntToStr(static_cast<int64_t>(IntegerValue(v)));
      if (IsCustomKind(t)) return ToAnsi(FindCustomVariantType(t)->CastTo(v, target), target);
      CastError(t, target);
  }
}

std::u16string ToWide(const Variant& source, TVarType target) {
  Variant holder;
  const Variant& v = Resolve(source, holder);
  // UTF-16 text is returned as it is. A detour through UTF-8 would lose surrogates that are not
  // part of a pair, which the encoder leaves out.
  if (v.VType() == varOleStr || v.VType() == varUString) return v.VUString();
  // Handled before the fallback for the same reason: a custom type can hand back UTF-16 text
  // directly, without passing through ToAnsi.
  if (IsCustomKind(v.VType())) {
    return ToWide(FindCustomVariantType(v.VType())->CastTo(v, target), target);
  }
  return ConvertAnsiToWide(ToAnsi(v, target));
}

}  // namespace

void VarCastError(TVarType from, TVarType to) { CastError(from, to); }

void VarRangeError(TVarType from, TVarType to) { RangeError(from, to); }

// ---------------------------------------------------------------- registry

CustomVariantType::CustomVariantType(std::string name) : name_(std::move(name)) {
  // Registers the object under the first free code and keeps only a raw pointer to it, so it must
  // stay at its address while registered. The lock covers the search and the store together;
  // otherwise two types built at once could pick the same slot.
  Registry& r = TheRegistry();
  std::lock_guard<std::mutex> guard(r.lock);
  size_t slot = 0;
  while (slot < r.types.size() && r.types[slot] != nullptr) ++slot;
  // The highest code allowed is varTypeMask, since larger numbers would run into the flag bits.
  // The check comes before the table grows, so a refused registration leaves it unchanged.
  if (varFirstCustom + slot > varTypeMask) throw EVariantError(kSTooManyCustomTypes);
  if (slot == r.types.size()) r.types.push_back(nullptr);
  r.types[slot] = this;
  varType_ = static_cast<TVarType>(varFirstCustom + slot);
}

// Empties the slot instead of erasing it, because erasing would shift the codes of the types
// behind it. The freed code can be given to a later type, so no variant carrying it should outlive
// this object; copying such a variant asserts that a type is found.
CustomVariantType::~CustomVariantType() {
  Registry& r = TheRegistry();
  std::lock_guard<std::mutex> guard(r.lock);
  const size_t slot = varType_ - varFirstCustom;
  if (slot < r.types.size() && r.types[slot] == this) r.types[slot] = nullptr;
}

std::unique_ptr<CustomVariantData> CustomVariantType::Copy(const CustomVariantData& source) const {
  return source.Clone();
}

// This base version refuses every pair. A type that supports comparison returns a negative, zero
// or positive number, which VarCompareValue turns into a relationship.
int CustomVariantType::Compare(const Variant&, const Variant&) const {
  throw EVariantError(kSVarInvalidOp);
}

// Refuses each target until a type provides its own conversion. CastError does not return, so no
// value is needed here.
Variant CustomVariantType::CastTo(const Variant& source, TVarType target) const {
  CastError(source.VType(), target);
}

Variant CustomVariantType::CastFrom(const Variant& source) const {
  CastError(source.VType(), varType_);
}

// VarOp calls this with both operands already converted to this type, in their original order.
Variant CustomVariantType::BinaryOp(TVarOp, const Variant&, const Variant&) const {
  throw EVariantError(kSVarInvalidOp);
}

// Returns null for codes outside the custom range and for freed or unassigned slots. The lock is
// released on return, so the pointer is good only as long as the type object itself lives.
const CustomVariantType* FindCustomVariantType(TVarType code) {
  if (code < varFirstCustom || code > varTypeMask) return nullptr;
  Registry& r = TheRegistry();
  std::lock_guard<std::mutex> guard(r.lock);
  const size_t slot = code - varFirstCustom;
  return slot < r.types.size() ? r.types[slot] : nullptr;
}

// ---------------------------------------------------------------- arrays

VarArrayData::VarArrayData(TVarType elementType, std::vector<TVarArrayBound> bounds)
    : elementType_(elementType), bounds_(std::move(bounds)) {
  // Elements live in one of two stores: fixed-size kinds are packed into raw_, while strings and
  // variants take one Variant each in items_. An elementSize_ of 0 marks the second case for Get
  // and Put. An array needs at least one dimension, but a dimension may have no elements.
  const int size = ArrayElementSize(elementType);
  if (size < 0 || bounds_.empty()) throw EVariantError(kSVarArrayCreate);
  uint64_t count = 1;
  for (const TVarArrayBound& b : bounds_) {
    if (b.ElementCount < 0) throw EVariantError(kSVarArrayCreate);
    count *= static_cast<uint64_t>(b.ElementCount);
    // Checking after each factor keeps the product from overflowing: count is at most 2^31 before
    // a multiplication and a factor is below 2^31, so the result stays under 2^62.
    if (count > (uint64_t{1} << 31)) throw EVariantError(kSVarArrayCreate);
  }
  count_ = static_cast<size_t>(count);
  elementSize_ = static_cast<size_t>(size);
  try {
    if (size > 0) {
      // Zero bytes make the numbers 0 and the Booleans false.
      raw_.assign(count_ * elementSize_, 0);
    } else {
      items_.resize(count_);
      if (elementType != varVariant) {
        // A new string array holds empty strings of its own kind, so each element already has the
        // array's element kind. Elements of a varVariant array stay Empty.
        for (Variant& item : items_) item = VarAsType(Variant(), elementType);
      }
    }
  } catch (const std::bad_alloc&) {
    throw EVariantError(kSVarArrayCreate);
  }
}

// Row-major order, with the last index moving fastest. With bounds 1..2 and 0..2, the indices (2,
// 1) have offsets 1 and 1, which gives 1 * 3 + 1 = 4. Too few or too many indices raise the same
// error as one out of bounds.
size_t VarArrayData::FlatIndex(const std::vector<int32_t>& indices) const {
  if (indices.size() != bounds_.size()) throw EVariantError(kSVarArrayBounds);
  size_t flat = 0;
  for (size_t d = 0; d < bounds_.size(); ++d) {
    // Subtracted in 64 bits, because an int32_t difference could overflow with a large index and a
    // negative low bound.
    const int64_t offset = int64_t{indices[d]} - bounds_[d].LowBound;
    if (offset < 0 || offset >= bounds_[d].ElementCount) throw EVariantError(kSVarArrayBounds);
    flat = flat * static_cast<size_t>(bounds_[d].ElementCount) + static_cast<size_t>(offset);
  }
  return flat;
}

// Returns a copy, so changing the result does not touch the array. flat must come from FlatIndex;
// it is only asserted here.
Variant VarArrayData::Get(size_t flat) const {
  KW_ASSERT(flat < count_, "KwVariant");
  if (elementSize_ == 0) return items_[flat];
  const uint8_t* p = raw_.data() + flat * elementSize_;
  // Wraps the packed bytes in a temporary reference so that Resolve does the decoding for each
  // kind. The const_cast is needed only by the signature of FromRef; the bytes are just read.
  Variant ref = Variant::FromRef(elementType_, const_cast<uint8_t*>(p));
  Variant holder;
  return Resolve(ref, holder);
}

void VarArrayData::Put(size_t flat, const Variant& value) {
  KW_ASSERT(flat < count_, "KwVariant");
  if (elementSize_ == 0) {
    // The value is converted before the element is assigned, so a failing conversion leaves the
    // old element in place.
    items_[flat] = elementType_ == varVariant ? value : VarAsType(value, elementType_);
    return;
  }
  // After this the value has exactly the element kind, so ValueAddress is not null and its first
  // elementSize_ bytes are the packed form. An array of Error elements accepts only Error values,
  // as VarAsType has no conversion to that kind.
  const Variant c = VarAsType(value, elementType_);
  uint8_t* p = raw_.data() + flat * elementSize_;
  std::memcpy(p, c.ValueAddress(), elementSize_);
}

// ---------------------------------------------------------------- Variant

Variant::Variant(const Variant& other) {
  // Clears all eight bytes first, so that kinds which fill only part of the union do not leave the
  // rest undefined.
  u_.u64 = 0;
  CopyFrom(other);
}

// Takes over the payload pointer and resets the source to Empty, so that only one of the two
// variants ever frees it.
Variant::Variant(Variant&& other) noexcept : vtype_(other.vtype_), u_(other.u_) {
  other.vtype_ = varEmpty;
  other.u_.u64 = 0;
}

Variant& Variant::operator=(const Variant& other) {
  if (this != &other) {
    // Copying first has two uses. If an allocation fails, the old value is still there, and other
    // may lie inside the array owned by this variant, where clearing first would destroy it before
    // it was read.
    Variant copy(other);
    *this = std::move(copy);
  }
  return *this;
}

Variant& Variant::operator=(Variant&& other) noexcept {
  if (this != &other) {
    // Frees the old payload before the union is overwritten, as the pointer would be lost
    // otherwise.
    Clear();
    vtype_ = other.vtype_;
    u_ = other.u_;
    other.vtype_ = varEmpty;
    other.u_.u64 = 0;
  }
  return *this;
}

// Deep copy for owned payloads, plain copy for the rest. It does not free an existing payload, so
// the target must hold none. The kind is set last, after everything that can throw.
void Variant::CopyFrom(const Variant& other) {
  const TVarType t = other.vtype_;
  // The flag is tested before the array flag because a reference to an array has both, and its
  // pointer must be shared and not cloned. The copy thus points at the same target, which must
  // outlive both variants.
  if (t & varByRef) {
    u_.ptr = other.u_.ptr;
  } else if (t & varArray) {
    u_.arr = new VarArrayData(*other.u_.arr);
  } else if (t == varString) {
    u_.str = new std::string(*other.u_.str);
  } else if (t == varOleStr || t == varUString) {
    u_.wstr = new std::u16string(*other.u_.wstr);
  } else if (t >= varFirstCustom && t != varUString) {
    const CustomVariantType* type = FindCustomVariantType(t);
    KW_ASSERT(type != nullptr, "KwVariant");
    // Custom data may be null, which VarIsClear reports as clear; the copy keeps it null.
    u_.custom = other.u_.custom ? type->Copy(*other.u_.custom).release() : nullptr;
  } else {
    u_ = other.u_;
  }
  vtype_ = t;
}

// The branches must match those of CopyFrom, or a payload would leak or be deleted through the
// wrong type. References come first, as they own nothing. Ending as Empty with a zero union makes
// a second call harmless.
void Variant::Clear() noexcept {
  const TVarType t = vtype_;
  if (t & varByRef) {
    // not owned
  } else if (t & varArray) {
    delete u_.arr;
  } else if (t == varString) {
    delete u_.str;
  } else if (t == varOleStr || t == varUString) {
    delete u_.wstr;
  } else if (t >= varFirstCustom) {
    // Deletes the data without asking the registry, so this works without taking its lock.
    delete u_.custom;
  }
  vtype_ = varEmpty;
  u_.u64 = 0;
}

// True is stored as -1 in 16 bits, the form in which Boolean array elements and referenced
// Booleans are kept as well.
Variant::Variant(bool v) : vtype_(varBoolean) {
  u_.u64 = 0;
  u_.i16 = v ? -1 : 0;
}
// The integer constructors write the full 64-bit member, so no byte stays undefined. The accessors
// then read the narrow member, which relies on the low bytes coming first (little-endian order).
Variant::Variant(int8_t v) : vtype_(varShortInt) { u_.i64 = v; }
Variant::Variant(uint8_t v) : vtype_(varByte) { u_.u64 = v; }
Variant::Variant(int16_t v) : vtype_(varSmallint) { u_.i64 = v; }
Variant::Variant(uint16_t v) : vtype_(varWord) { u_.u64 = v; }
Variant::Variant(int32_t v) : vtype_(varInteger) { u_.i64 = v; }
Variant::Variant(uint32_t v) : vtype_(varLongWord) { u_.u64 = v; }
// long and long long are distinct types even where both have 64 bits, so each needs its own
// constructor to avoid ambiguous calls. Both give varInt64.
Variant::Variant(long v) : vtype_(varInt64) { u_.i64 = v; }
Variant::Variant(unsigned long v) : vtype_(varUInt64) { u_.u64 = v; }
Variant::Variant(long long v) : vtype_(varInt64) { u_.i64 = v; }
Variant::Variant(unsigned long long v) : vtype_(varUInt64) { u_.u64 = v; }
Variant::Variant(float v) : vtype_(varSingle) {
  u_.u64 = 0;
  u_.f32 = v;
}
Variant::Variant(double v) : vtype_(varDouble) { u_.f64 = v; }
Variant::Variant(Currency v) : vtype_(varCurrency) { u_.i64 = v.value; }
// A null pointer is accepted and gives an empty string, not Null or Empty.
Variant::Variant(const char* v) : vtype_(varString) { u_.str = new std::string(v ? v : ""); }
Variant::Variant(std::string v) : vtype_(varString) { u_.str = new std::string(std::move(v)); }
Variant::Variant(std::u16string v) : vtype_(varUString) {
  u_.wstr = new std::u16string(std::move(v));
}

Variant Variant::Null() {
  Variant v;
  v.vtype_ = varNull;
  return v;
}

// Built as a Double and retagged, since both kinds use the same union member. FromOleStr and
// FromError reuse a constructor in the same way.
Variant Variant::FromDate(double dateTime) {
  Variant v(dateTime);
  v.vtype_ = varDate;
  return v;
}

Variant Variant::FromOleStr(std::u16string s) {
  Variant v(std::move(s));
  v.vtype_ = varOleStr;
  return v;
}

Variant Variant::FromError(uint32_t code) {
  Variant v(code);
  v.vtype_ = varError;
  return v;
}

// The variant does not own the target, which must stay alive while this variant or any copy of it
// is used. The pointer must address data laid out as Resolve expects for the base kind, such as an
// int16_t for varBoolean or a std::string for varString.
Variant Variant::FromRef(TVarType baseType, void* pointer) {
  Variant v;
  v.vtype_ = static_cast<TVarType>((baseType & ~varByRef) | varByRef);
  v.u_.ptr = pointer;
  return v;
}

Variant Variant::FromArray(std::unique_ptr<VarArrayData> array) {
  KW_ASSERT(array != nullptr, "KwVariant");
  Variant v;
  // The tag combines the element kind with the array flag. It is read before release() gives the
  // pointer to the variant, whose Clear then deletes it.
  v.vtype_ = static_cast<TVarType>(array->ElementType() | varArray);
  v.u_.arr = array.release();
  return v;
}

// Takes ownership of the data, which may be null. The type object is not stored, only its code, so
// it has to stay registered for as long as the variant is in use.
Variant Variant::FromCustom(const CustomVariantType& type,
                            std::unique_ptr<CustomVariantData> data) {
  Variant v;
  v.vtype_ = type.VarType();
  v.u_.custom = data.release();
  return v;
}

// The accessors read one union member and never convert, so the caller must check the kind first.
// For a conversion use VarAsType or the VarTo functions.
#define KW_CHECK_KIND(cond) KW_ASSERT((cond), "KwVariant")

int8_t Variant::VShortInt() const { KW_CHECK_KIND(vtype_ == varShortInt); return u_.i8; }
uint8_t Variant::VByte() const { KW_CHECK_KIND(vtype_ == varByte); return u_.u8; }
int16_t Variant::VSmallint() const { KW_CHECK_KIND(vtype_ == varSmallint); return u_.i16; }
uint16_t Variant::VWord() const { KW_CHECK_KIND(vtype_ == varWord); return u_.u16; }
int32_t Variant::VInteger() const { KW_CHECK_KIND(vtype_ == varInteger); return u_.i32; }
uint32_t Variant::VLongWord() const { KW_CHECK_KIND(vtype_ == varLongWord); return u_.u32; }
int64_t Variant::VInt64() const { KW_CHECK_KIND(vtype_ == varInt64); return u_.i64; }
uint64_t Variant::VUInt64() const { KW_CHECK_KIND(vtype_ == varUInt64); return u_.u64; }
float Variant::VSingle() const { KW_CHECK_KIND(vtype_ == varSingle); return u_.f32; }
double Variant::VDouble() const { KW_CHECK_KIND(vtype_ == varDouble); return u_.f64; }
Currency Variant::VCurrency() const { KW_CHECK_KIND(vtype_ == varCurrency); return Currency{u_.i64}; }
double Variant::VDate() const { KW_CHECK_KIND(vtype_ == varDate); return u_.f64; }
bool Variant::VBoolean() const { KW_CHECK_KIND(vtype_ == varBoolean); return u_.i16 != 0; }
uint32_t Variant::VError() const { KW_CHECK_KIND(vtype_ == varError); return u_.u32; }
const std::string& Variant::VString() const { KW_CHECK_KIND(vtype_ == varString); return *u_.str; }
const std::u16string& Variant::VUString() const {
  KW_CHECK_KIND(vtype_ == varOleStr || vtype_ == varUString);
  return *u_.wstr;
}
void* Variant::VPointer() const { KW_CHECK_KIND((vtype_ & varByRef) != 0); return u_.ptr; }
// References to arrays are refused even though they carry the array flag, because their union
// holds a borrowed pointer and not an owned VarArrayData.
const VarArrayData& Variant::VArray() const {
  KW_CHECK_KIND((vtype_ & varArray) != 0 && (vtype_ & varByRef) == 0);
  return *u_.arr;
}
VarArrayData& Variant::VArray() {
  KW_CHECK_KIND((vtype_ & varArray) != 0 && (vtype_ & varByRef) == 0);
  return *u_.arr;
}
CustomVariantData* Variant::VCustom() const {
  KW_CHECK_KIND(vtype_ >= varFirstCustom && vtype_ <= varTypeMask && vtype_ != varUString);
  return u_.custom;
}

// Gives the address of the stored bytes for fixed-size kinds, and null for Empty, Null, strings,
// arrays, references and custom kinds. All union members start at the same address, so copying as
// many bytes as the kind has yields its packed form.
const void* Variant::ValueAddress() const {
  switch (vtype_) {
    case varSmallint:
    case varInteger:
    case varSingle:
    case varDouble:
    case varCurrency:
    case varDate:
    case varError:
    case varBoolean:
    case varShortInt:
    case varByte:
    case varWord:
    case varLongWord:
    case varInt64:
    case varUInt64: return &u_;
    default: return nullptr;
  }
}

// ---------------------------------------------------------------- tests

TVarType VarType(const Variant& v) { return v.VType(); }
bool VarIsEmpty(const Variant& v) { return v.VType() == varEmpty; }
bool VarIsNull(const Variant& v) { return v.VType() == varNull; }
// Besides Empty, a custom variant without data counts as clear. Null does not.
bool VarIsClear(const Variant& v) {
  if (v.VType() == varEmpty) return true;
  if (IsCustomKind(v.VType())) return v.VCustom() == nullptr;
  return false;
}
bool VarIsArray(const Variant& v) { return (v.VType() & varArray) != 0; }
bool VarIsByRef(const Variant& v) { return (v.VType() & varByRef) != 0; }
bool VarIsCustom(const Variant& v) { return IsCustomKind(v.VType()); }
// Looks through the by-reference flag, as the ordinal and float tests do, but not through a
// reference to another variant. The array flag is kept, so an array of strings is not a string.
bool VarIsStr(const Variant& v) { return IsStringKind(v.VType() & ~varByRef); }
bool VarTypeIsInteger(TVarType t) {
  switch (t) {
    case varSmallint:
    case varInteger:
    case varShortInt:
    case varByte:
    case varWord:
    case varLongWord:
    case varInt64:
    case varUInt64: return true;
    default: return false;
  }
}

bool VarIsOrdinal(const Variant& v) {
  const TVarType t = v.VType() & ~varByRef;
  return IsIntegerKind(t) || t == varBoolean;
}
// Currency and Date count as floats here, although Currency is stored as a scaled integer.
bool VarIsFloat(const Variant& v) {
  const TVarType t = v.VType() & ~varByRef;
  return t == varSingle || t == varDouble || t == varCurrency || t == varDate;
}
bool VarIsNumeric(const Variant& v) { return VarIsOrdinal(v) || VarIsFloat(v); }

// Safe for any code, including those without a name: an unknown base is shown in hexadecimal, for
// example 0x0ABC as $0ABC. An array of Integer reads "Array Integer". It locks the registry for
// codes in the custom range.
std::string VarTypeAsText(TVarType type) {
  std::string prefix;
  if (type & varArray) prefix += "Array ";
  if (type & varByRef) prefix += "ByRef ";
  const TVarType base = type & varTypeMask;
  const char* name = nullptr;
  switch (base) {
    case varEmpty: name = "Empty"; break;
    case varNull: name = "Null"; break;
    case varSmallint: name = "Smallint"; break;
    case varInteger: name = "Integer"; break;
    case varSingle: name = "Single"; break;
    case varDouble: name = "Double"; break;
    case varCurrency: name = "Currency"; break;
    case varDate: name = "Date"; break;
    case varOleStr: name = "OleStr"; break;
    case varError: name = "Error"; break;
    case varBoolean: name = "Boolean"; break;
    case varVariant: name = "Variant"; break;
    case varUnknown: name = "Unknown"; break;
    case varShortInt: name = "ShortInt"; break;
    case varByte: name = "Byte"; break;
    case varWord: name = "Word"; break;
    case varLongWord: name = "LongWord"; break;
    case varInt64: name = "Int64"; break;
    case varUInt64: name = "UInt64"; break;
    case varString: name = "String"; break;
    case varUString: name = "UnicodeString"; break;
    default: break;
  }
  if (name != nullptr) return prefix + name;
  if (const CustomVariantType* c = FindCustomVariantType(base)) return prefix + c->Name();
  return prefix + Format("$%.4X", {static_cast<unsigned>(base)});
}

// ---------------------------------------------------------------- conversions

Variant VarAsType(const Variant& v, TVarType type) {
  // A value that already has the kind is simply copied, which includes arrays and custom values.
  // Targets not listed below, such as varError, varVariant, arrays or by-reference kinds, succeed
  // only by this shortcut or end in a cast error.
  if (v.VType() == type && (type & varByRef) == 0) return v;
  switch (type) {
    // A conversion to Empty or Null works from any source and drops the value.
    case varEmpty: return Variant();
    case varNull: return Variant::Null();
    // The narrowing casts here lose nothing, because ToInteger has already checked the value
    // against the range of the target.
    case varSmallint: return Variant(static_cast<int16_t>(ToInteger(v, type)));
    case varInteger: return Variant(static_cast<int32_t>(ToInteger(v, type)));
    case varShortInt: return Variant(static_cast<int8_t>(ToInteger(v, type)));
    case varByte: return Variant(static_cast<uint8_t>(ToInteger(v, type)));
    case varWord: return Variant(static_cast<uint16_t>(ToInteger(v, type)));
    case varLongWord: return Variant(static_cast<uint32_t>(ToInteger(v, type)));
    case varInt64: return Variant(static_cast<int64_t>(ToInteger(v, type)));
    case varUInt64: return Variant(static_cast<uint64_t>(ToInteger(v, type)));
    case varSingle: {
      const long double x = ToExtended(v, type);
      // Only finite values too large for a float are refused. NaN and infinities exist in a float
      // too and pass through.
      if (std::isfinite(x) && std::fabs(x) > std::numeric_limits<float>::max()) {
        RangeError(v.VType(), type);
      }
      return Variant(static_cast<float>(x));
    }
    case varDouble: return Variant(static_cast<double>(ToExtended(v, type)));
    case varCurrency: return Variant(ToCurrency(v));
    case varDate: return Variant::FromDate(ToDateTime(v));
    case varBoolean: return Variant(ToBoolean(v));
    case varString: return Variant(ToAnsi(v, type));
    case varOleStr: return Variant::FromOleStr(ToWide(v, type));
    case varUString: return Variant(ToWide(v, type));
    default: break;
  }
  if (const CustomVariantType* custom = FindCustomVariantType(type)) {
    Variant holder;
    const Variant& r = Resolve(v, holder);
    // A reference may point to a value that already has the custom kind; that is copied without
    // asking the type to convert from itself.
    if (r.VType() == type) return r;
    return custom->CastFrom(r);
  }
  CastError(v.VType(), type);
}

int32_t VarToInt32(const Variant& v) { return static_cast<int32_t>(ToInteger(v, varInteger)); }
int64_t VarToInt64(const Variant& v) { return static_cast<int64_t>(ToInteger(v, varInt64)); }
uint64_t VarToUInt64(const Variant& v) { return static_cast<uint64_t>(ToInteger(v, varUInt64)); }
double VarToDouble(const Variant& v) { return static_cast<double>(ToExtended(v, varDouble)); }
// The kind passed on is varDouble, but the result keeps the full long double precision.
long double VarToExtended(const Variant& v) { return ToExtended(v, varDouble); }
Currency VarToCurrency(const Variant& v) { return ToCurrency(v); }
bool VarToBoolean(const Variant& v) { return ToBoolean(v); }
double VarToDateTime(const Variant& v) { return ToDateTime(v); }
std::string VarToAnsiString(const Variant& v) { return ToAnsi(v, varString); }
std::u16string VarToUnicodeString(const Variant& v) { return ToWide(v, varUString); }
// Unlike VarToAnsiString, which raises a cast error for Null, this gives an empty string.
std::string VarToStr(const Variant& v) {
  return VarIsNull(v) ? std::string() : ToAnsi(v, varString);
}
std::u16string VarToWideStr(const Variant& v) {
  return VarIsNull(v) ? std::u16string() : ToWide(v, varUString);
}

// ---------------------------------------------------------------- comparison

namespace {
// Needs only operator<. Strings are therefore ordered by code units, with regard to case and
// without any language rules.
template <typename T>
TVariantRelationship Relate(const T& a, const T& b) {
  if (a < b) return TVariantRelationship::vrLessThan;
  if (b < a) return TVariantRelationship::vrGreaterThan;
  return TVariantRelationship::vrEqual;
}
}  // namespace

// Brings the two sides to a common form step by step, and the order of the tests decides which
// rule wins: Null, Empty, custom, strings, Boolean, date against text, integers, then floating
// point. Text against a number is compared as a number and raises a cast error when it cannot be
// read as one.
TVariantRelationship VarCompareValue(const Variant& a0, const Variant& b0) {
  Variant ha, hb;
  const Variant& a1 = Resolve(a0, ha);
  const Variant& b1 = Resolve(b0, hb);
  const TVarType ta1 = a1.VType();
  const TVarType tb1 = b1.VType();
  if (ta1 == varNull || tb1 == varNull) {
    // Null equals Null and sorts below everything else, even Empty. This comes before the kind
    // checks, so Null can be compared with an array without an error.
    return Relate(ta1 == varNull ? 0 : 1, tb1 == varNull ? 0 : 1);
  }
  if (ta1 == varEmpty && tb1 == varEmpty) return TVariantRelationship::vrEqual;
  // Empty takes the other side's zero.
  auto zeroLike = [](TVarType t) -> Variant {
    if (IsStringKind(t)) return Variant(std::string());
    if (t == varBoolean) return Variant(false);
    return Variant(int32_t{0});
  };
  Variant za, zb;
  // Replaces Empty by an empty string, False or Integer 0, depending on the other side. Empty
  // therefore equals "", False and 0, and a custom type gets the 0 through its CastFrom.
  if (ta1 == varEmpty) za = zeroLike(tb1);
  if (tb1 == varEmpty) zb = zeroLike(ta1);
  const Variant& a = ta1 == varEmpty ? za : a1;
  const Variant& b = tb1 == varEmpty ? zb : b1;
  const TVarType ta = a.VType();
  const TVarType tb = b.VType();
  if (IsCustomKind(ta) || IsCustomKind(tb)) {
    // If both sides are custom, the left one's type decides and has to convert the right one.
    const TVarType ct = IsCustomKind(ta) ? ta : tb;
    const CustomVariantType* type = FindCustomVariantType(ct);
    const Variant ca = ta == ct ? a : type->CastFrom(a);
    const Variant cb = tb == ct ? b : type->CastFrom(b);
    const int c = type->Compare(ca, cb);
    return c < 0 ? TVariantRelationship::vrLessThan
                 : c > 0 ? TVariantRelationship::vrGreaterThan : TVariantRelationship::vrEqual;
  }
  if ((ta & varArray) || (tb & varArray) || ta == varError || tb == varError ||
      (ta & varByRef) || (tb & varByRef)) {
    throw EVariantTypeCastError(SInvalidVarCast);
  }
  if (IsStringKind(ta) && IsStringKind(tb)) {
    // Two 8-bit strings are compared byte by byte without conversion; as soon as one side is
    // UTF-16, both are compared in that form.
    if (ta == varString && tb == varString) return Relate(a.VString(), b.VString());
    std::u16string wa, wb;
    return Relate(WideOf(a, wa), WideOf(b, wb));
  }
  if (ta == varBoolean || tb == varBoolean) {
    // One Boolean side turns the other into a Boolean, so 5 equals True. False sorts before True,
    // as the values are compared as 0 and 1.
    return Relate(static_cast<int>(ToBoolean(a)), static_cast<int>(ToBoolean(b)));
  }
  // A date against text reads the text as a date.
  if ((ta == varDate && IsStringKind(tb)) || (tb == varDate && IsStringKind(ta))) {
    return Relate(ToDateTime(a), ToDateTime(b));
  }
  const bool intA = IsIntegerKind(ta);
  const bool intB = IsIntegerKind(tb);
  // Compared exactly in 128 bits, so Integer -1 is less than any UInt64 value.
  if (intA && intB) return Relate(IntegerValue(a), IntegerValue(b));
  // The values are widened, not rounded to a common precision: a Single 0.1 is about 0.1000000015
  // and so greater than a Double 0.1.
  return Relate(ToExtended(a, varDouble), ToExtended(b, varDouble));
}

// Null equals only Null. Other kinds go through VarCompareValue, so values that cannot be
// compared, such as arrays, raise an exception instead of giving false. A reference to a variant
// is followed one level for the Null test, as VarIsNull itself does not look behind references.
bool VarEquals(const Variant& a, const Variant& b) {
  const bool nullA = VarIsNull(a) || ((a.VType() & varByRef) && (a.VType() & ~varByRef) == varVariant &&
                                      a.VPointer() && VarIsNull(*static_cast<const Variant*>(a.VPointer())));
  const bool nullB = VarIsNull(b) || ((b.VType() & varByRef) && (b.VType() & ~varByRef) == varVariant &&
                                      b.VPointer() && VarIsNull(*static_cast<const Variant*>(b.VPointer())));
  if (nullA || nullB) return nullA && nullB;
  return VarCompareValue(a, b) == TVariantRelationship::vrEqual;
}

// ---------------------------------------------------------------- arithmetic

namespace {

constexpr const char* kSDivByZero = "Division by zero";

// Numeric class of an operand in arithmetic.
enum class NumClass { Integer, Currency, Date, Float };

// Only the fields that belong to cls are meaningful: kind and i for Integer, cur in
// ten-thousandths for Currency, and f for Date and Float. Defaults make a fresh operand an Integer
// 0, which is how Empty takes part in arithmetic.
struct Operand {
  NumClass cls = NumClass::Integer;
  TVarType kind = varInteger;  // the integer kind for NumClass::Integer
  int128 i = 0;
  int64_t cur = 0;
  long double f = 0;
};

// v must be resolved already. A Boolean counts as a Smallint of -1 or 0, so True + True gives -2.
// The other operand's kind is used only to name the target in a cast error; Double stands in when
// that operand is Empty.
Operand ClassifyOperand(const Variant& v, TVarType other) {
  Operand o;
  const TVarType t = v.VType();
  switch (t) {
    case varEmpty: o.kind = varInteger; return o;
    case varBoolean: o.kind = varSmallint; o.i = IntegerValue(v); return o;
    case varCurrency: o.cls = NumClass::Currency; o.cur = v.VCurrency().value; return o;
    case varDate: o.cls = NumClass::Date; o.f = v.VDate(); return o;
    case varSingle: o.cls = NumClass::Float; o.f = v.VSingle(); return o;
    case varDouble: o.cls = NumClass::Float; o.f = v.VDouble(); return o;
    case varString:
    case varOleStr:
    case varUString: {
      const std::string s = AnsiOf(v);
      int64_t i64 = 0;
      long double x = 0;
      // Whole-number text becomes an Int64 and keeps integer arithmetic: "7" - 2 gives the Int64
      // 5. Text beyond the Int64 range is read as a floating-point number.
      if (TryStrToInt64(s, i64)) {
        o.kind = varInt64;
        o.i = i64;
      } else if (TryStrToFloat(s, x)) {
        o.cls = NumClass::Float;
        o.f = x;
      } else {
        CastError(t, other == varEmpty ? varDouble : other);
      }
      return o;
    }
    default:
      if (IsIntegerKind(t)) {
        o.kind = t;
        o.i = IntegerValue(v);
        return o;
      }
      CastError(t, other == varEmpty ? varDouble : other);
  }
}

long double AsFloat(const Operand& o) {
  switch (o.cls) {
    case NumClass::Integer: return static_cast<long double>(o.i);
    case NumClass::Currency: return static_cast<long double>(o.cur) / 10000;
    default: return o.f;
  }
}

// Decides which of two integer kinds a result should prefer. Wider kinds rank higher, and at equal
// width the unsigned kind does.
int IntegerRank(TVarType t) {
  switch (t) {
    case varShortInt: return 1;
    case varByte: return 2;
    case varSmallint: return 3;
    case varWord: return 4;
    case varInteger: return 5;
    case varLongWord: return 6;
    case varInt64: return 7;
    default: return 8;  // varUInt64
  }
}

// Casts without a check, so r must lie within the range of t; IntegerResult makes sure of that.
Variant MakeInteger(int128 r, TVarType t) {
  switch (t) {
    case varShortInt: return Variant(static_cast<int8_t>(r));
    case varByte: return Variant(static_cast<uint8_t>(r));
    case varSmallint: return Variant(static_cast<int16_t>(r));
    case varWord: return Variant(static_cast<uint16_t>(r));
    case varInteger: return Variant(static_cast<int32_t>(r));
    case varLongWord: return Variant(static_cast<uint32_t>(r));
    case varInt64: return Variant(static_cast<int64_t>(r));
    default: return Variant(static_cast<uint64_t>(r));
  }
}

// The preferred kind when the result fits, else Integer, Int64, UInt64,
// else Double.
Variant IntegerResult(int128 r, TVarType preferred) {
  // Byte 200 + Byte 100 is 300, which does not fit a Byte and becomes an Integer. Word 1 -
  // Smallint 2 prefers Word, but -1 is below its range, so it becomes an Integer too. Integer
  // 2147483647 + 1 moves on to Int64.
  for (TVarType t : {preferred, varInteger, varInt64, varUInt64}) {
    int128 lo = 0, hi = 0;
    IntegerRange(t, lo, hi);
    if (r >= lo && r <= hi) return MakeInteger(r, t);
  }
  return Variant(static_cast<double>(r));
}

// Rounds a value scaled by 10^4 * 10^4 to currency, half to even.
int128 RoundScaledProduct(int128 p) {
  int128 q = p / 10000;
  const int128 r = p % 10000;
  const int128 ar = r < 0 ? -r : r;
  if (ar > 5000 || (ar == 5000 && q % 2 != 0)) q += r < 0 ? -1 : 1;
  return q;
}

// For exact integer results of addition, subtraction and multiplication. CurrencyResult does the
// same for quotients, which still have to be rounded.
Variant CurrencyFromScaled(int128 scaled, TVarType from) {
  if (scaled < INT64_MIN || scaled > INT64_MAX) RangeError(from, varCurrency);
  return Variant(Currency{static_cast<int64_t>(scaled)});
}

Variant CurrencyResult(long double scaled, TVarType from) {
  const long double r = RoundToEven(scaled);
  if (!(r >= -9223372036854775808.0L && r < 9223372036854775808.0L)) RangeError(from, varCurrency);
  return Variant(Currency{static_cast<int64_t>(r)});
}

}  // namespace

// Null, custom types, invalid kinds and string concatenation are dealt with first. What remains is
// classified into operands, and the strongest class decides the result: Date before Float, Float
// before Currency, Currency before Integer.
Variant VarOp(TVarOp op, const Variant& a0, const Variant& b0) {
  Variant ha, hb;
  const Variant& a = Resolve(a0, ha);
  const Variant& b = Resolve(b0, hb);
  const TVarType ta = a.VType();
  const TVarType tb = b.VType();
  // Null wins over everything, so even Null combined with an array gives Null and not an error.
  if (ta == varNull || tb == varNull) return Variant::Null();
  if (IsCustomKind(ta) || IsCustomKind(tb)) {
    const TVarType ct = IsCustomKind(ta) ? ta : tb;
    const CustomVariantType* type = FindCustomVariantType(ct);
    const Variant ca = ta == ct ? a : type->CastFrom(a);
    const Variant cb = tb == ct ? b : type->CastFrom(b);
    return type->BinaryOp(op, ca, cb);
  }
  if ((ta & (varArray | varByRef)) || (tb & (varArray | varByRef)) || ta == varError ||
      tb == varError) {
    throw EVariantError(kSVarInvalidOp);
  }
  // Adding joins text only if no number is involved: "2" + "3" gives "23", but "2" + 3 gives 5.
  // Empty next to a string counts as an empty string. The result is 8-bit unless one side is
  // UTF-16.
  if (op == TVarOp::opAdd && (IsStringKind(ta) || ta == varEmpty) &&
      (IsStringKind(tb) || tb == varEmpty) && (IsStringKind(ta) || IsStringKind(tb))) {
    if ((ta == varString || ta == varEmpty) && (tb == varString || tb == varEmpty)) {
      return Variant(ToAnsi(a, varString) + ToAnsi(b, varString));
    }
    return Variant(ToWide(a, varUString) + ToWide(b, varUString));
  }
  if (ta == varEmpty && tb == varEmpty) return Variant(int32_t{0});
  const Operand x = ClassifyOperand(a, tb);
  // Each operand is classified with the other's kind, which ends up in the message if text cannot
  // be read as a number.
  const Operand y = ClassifyOperand(b, ta);
  const TVarType from = ta;

  if (op == TVarOp::opDivide) {
    // Division is always done in floating point, so Integer 7 / 2 gives the Double 3.5. A zero
    // divisor raises for every class, floats included.
    const long double d = AsFloat(y);
    if (d == 0) throw EVariantError(kSDivByZero);
    if (x.cls == NumClass::Currency && y.cls != NumClass::Float && y.cls != NumClass::Date) {
      // The scale of the dividend carries over to the quotient: 10.00 / 4 is 100000 / 4 = 25000,
      // which is 2.5 in ten-thousandths. AsFloat has already removed the scale of a Currency
      // divisor.
      return CurrencyResult(static_cast<long double>(x.cur) / d, from);
    }
    return Variant(static_cast<double>(AsFloat(x) / d));
  }
  auto apply = [op](long double p, long double q) -> long double {
    switch (op) {
      case TVarOp::opAdd: return p + q;
      case TVarOp::opSubtract: return p - q;
      default: return p * q;
    }
  };
  if (x.cls == NumClass::Integer && y.cls == NumClass::Integer) {
    int128 r = 0;
    switch (op) {
      case TVarOp::opAdd: r = x.i + y.i; break;
      case TVarOp::opSubtract: r = x.i - y.i; break;
      default: {
        // |x|, |y| < 2^64: the product can pass 2^127 only near the ends.
        const long double estimate = static_cast<long double>(x.i) * static_cast<long double>(y.i);
        // The limit lies below 2^127 (about 1.7e38) with room for the rounding of the estimate. No
        // exact result is lost, since any product of this size is beyond UInt64 and would become a
        // Double in IntegerResult anyway.
        if (estimate > 1e38L || estimate < -1e38L) return Variant(static_cast<double>(estimate));
        r = x.i * y.i;
        break;
      }
    }
    const TVarType wider = IntegerRank(x.kind) >= IntegerRank(y.kind) ? x.kind : y.kind;
    return IntegerResult(r, wider);
  }
  if (x.cls == NumClass::Date || y.cls == NumClass::Date) {
    const long double r = apply(AsFloat(x), AsFloat(y));
    // A product, or the distance between two dates, is a plain number and becomes a Double. Other
    // sums and differences that involve a date stay dates.
    if (op == TVarOp::opMultiply || (op == TVarOp::opSubtract && x.cls == NumClass::Date &&
                                     y.cls == NumClass::Date)) {
      return Variant(static_cast<double>(r));
    }
    return Variant::FromDate(static_cast<double>(r));
  }
  if (x.cls == NumClass::Float || y.cls == NumClass::Float) {
    // Single survives only if both operands are Single; any other mix gives a Double. Both f
    // fields are then set, so AsFloat is not needed.
    if (ta == varSingle && tb == varSingle) {
      return Variant(static_cast<float>(apply(x.f, y.f)));
    }
    return Variant(static_cast<double>(apply(AsFloat(x), AsFloat(y))));
  }
  // Currency with integers or currency, exactly.
  const int128 sx = x.cls == NumClass::Currency ? int128{x.cur} : x.i * 10000;
  // Both sides are brought to ten-thousandths, so no floating point touches the result. Currency
  // 1.25 * Integer 3 is 12500 * 30000 = 375000000, which RoundScaledProduct reduces to 37500, or
  // 3.75.
  const int128 sy = y.cls == NumClass::Currency ? int128{y.cur} : y.i * 10000;
  switch (op) {
    case TVarOp::opAdd: return CurrencyFromScaled(sx + sy, from);
    case TVarOp::opSubtract: return CurrencyFromScaled(sx - sy, from);
    default: {
      const long double estimate = static_cast<long double>(sx) * static_cast<long double>(sy);
      // Keeps the 128-bit product from overflowing. Even after division by 10000, such a value
      // would be far outside the currency range, so raising here refuses nothing that could be
      // stored.
      if (estimate > 1e37L || estimate < -1e37L) RangeError(from, varCurrency);
      return CurrencyFromScaled(RoundScaledProduct(sx * sy), from);
    }
  }
}

// ---------------------------------------------------------------- arrays

Variant VarArrayCreate(const std::vector<int32_t>& bounds, TVarType elementType) {
  // The bounds come as pairs of low and high, one pair for each dimension; an odd number of values
  // is refused.
  if (bounds.empty() || bounds.size() % 2 != 0) throw EVariantError(kSVarArrayCreate);
  std::vector<TVarArrayBound> dims;
  for (size_t i = 0; i < bounds.size(); i += 2) {
    // Computed in 64 bits, as the full int32_t range has 2^32 values. The pair {0, 9} gives 10
    // elements, {5, 4} gives a valid empty dimension and {5, 3} gives -1 and is refused.
    const int64_t count = int64_t{bounds[i + 1]} - bounds[i] + 1;
    if (count < 0 || count > INT32_MAX) throw EVariantError(kSVarArrayCreate);
    dims.push_back(TVarArrayBound{bounds[i], static_cast<int32_t>(count)});
  }
  return Variant::FromArray(std::make_unique<VarArrayData>(elementType, std::move(dims)));
}

namespace {
// Raises a catchable error for anything that is not an owned array. VArray itself only asserts, so
// the functions below call this first, some of them just for the check.
const VarArrayData& ArrayOf(const Variant& v) {
  if ((v.VType() & varArray) == 0 || (v.VType() & varByRef) != 0) {
    throw EVariantError(kSVarNotArray);
  }
  return v.VArray();
}
// Dimensions are numbered from 1, so dim 1 is the first entry of Bounds(). The returned reference
// points into v.
const TVarArrayBound& DimOf(const Variant& v, int dim) {
  const VarArrayData& a = ArrayOf(v);
  if (dim < 1 || static_cast<size_t>(dim) > a.Bounds().size()) {
    throw EVariantError(kSVarArrayBounds);
  }
  return a.Bounds()[static_cast<size_t>(dim - 1)];
}
}  // namespace

// Gives 0 for a non-array instead of raising, and also for a reference to an array, for which
// VarIsArray is true.
int VarArrayDimCount(const Variant& v) {
  if ((v.VType() & varArray) == 0 || (v.VType() & varByRef) != 0) return 0;
  return static_cast<int>(v.VArray().Bounds().size());
}

int32_t VarArrayLowBound(const Variant& v, int dim) { return DimOf(v, dim).LowBound; }

int32_t VarArrayHighBound(const Variant& v, int dim) {
  const TVarArrayBound& b = DimOf(v, dim);
  // Added in 64 bits so that a large low bound does not overflow on the way. An empty dimension
  // gives a high bound one below its low bound.
  return static_cast<int32_t>(int64_t{b.LowBound} + b.ElementCount - 1);
}

// The pointer leads into storage owned by v, so it must not be used after v is assigned, moved
// from and cleared, or destroyed.
void* VarArrayDataPtr(Variant& v) {
  ArrayOf(v);
  return v.VArray().Data();
}

Variant VarArrayGet(const Variant& v, const std::vector<int32_t>& indices) {
  const VarArrayData& a = ArrayOf(v);
  return a.Get(a.FlatIndex(indices));
}

// Changes the array inside v directly. The value is converted to the element kind, and a bad index
// or a failed conversion raises with the array unchanged.
void VarArrayPut(Variant& v, const Variant& value, const std::vector<int32_t>& indices) {
  ArrayOf(v);
  VarArrayData& a = v.VArray();
  a.Put(a.FlatIndex(indices), value);
}

Variant VarArrayOfBytes(const void* data, size_t size) {
  if (size > static_cast<size_t>(INT32_MAX)) throw EVariantError(kSVarArrayCreate);
  // Size 0 gives the bounds 0..-1, an array with one empty dimension. The size check above keeps
  // the cast to int32_t exact.
  Variant v = VarArrayCreate({0, static_cast<int32_t>(size) - 1}, varByte);
  // Skipped for size 0, so data may be null then.
  if (size > 0) std::memcpy(v.VArray().Data(), data, size);
  return v;
}

}  // namespace kw
