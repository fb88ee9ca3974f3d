/*
 * Adds decimal BCD values to the variant system as a custom kind. One type object, reached through
 * TheType, supplies the type code and carries out comparison, casts and arithmetic, while a BCD
 * variant owns a BcdData with its own TBcd. Values enter the kind through VarToBcd, which CastFrom
 * also uses, and leave it through CastTo, which picks a route per target so that integers and
 * Currency avoid a detour through double.
 */
#include "base/KwBcdVariant.h"

#include <cmath>

namespace kw {

namespace {

constexpr const char* kSDivByZero = "Division by zero";

struct BcdData : CustomVariantData {
  TBcd value;
  explicit BcdData(const TBcd& v) : value(v) {}
  std::unique_ptr<CustomVariantData> Clone() const override {
    return std::make_unique<BcdData>(value);
  }
};

// The downcast is unchecked: v must already be known to hold this kind, which VarToBcd establishes
// by comparing type codes. The reference is valid only while v keeps its payload.
const TBcd& ValueOf(const Variant& v) { return static_cast<const BcdData&>(*v.VCustom()).value; }

class BcdVariantType : public CustomVariantType {
 public:
  BcdVariantType() : CustomVariantType("FMTBcd") {}

  Variant Make(const TBcd& b) const {
    return Variant::FromCustom(*this, std::make_unique<BcdData>(b));
  }

  int Compare(const Variant& left, const Variant& right) const override {
    return BcdCompare(ValueOf(left), ValueOf(right));
  }

  Variant CastTo(const Variant& source, TVarType target) const override {
    const TBcd& b = ValueOf(source);
    switch (target) {
      case varString:
      case varOleStr:
      case varUString: return VarAsType(Variant(BcdToStr(b)), target);
      case varCurrency: {
        Currency c;
        // VarRangeError must not return, since c is not usable after a failed conversion.
        if (!BcdToCurr(b, c)) VarRangeError(source.VType(), target);
        return Variant(c);
      }
      case varBoolean: return Variant(BcdSign(b) != 0);
      case varSmallint:
      case varInteger:
      case varShortInt:
      case varByte:
      case varWord:
      case varLongWord:
      case varInt64:
      case varUInt64: {
        // Rounded half to even like the other float kinds, exactly.
        const TBcd whole = BcdRoundToInteger(b);
        // Unsigned 64-bit has its own path because its upper half, from 9223372036854775808 on,
        // does not fit the int64_t used for the other integers.
        if (target == varUInt64) {
          uint64_t u = 0;
          try {
            u = BcdToUInt64(whole);
          } catch (const EBcdException&) {
            VarRangeError(source.VType(), target);
          }
          return Variant(u);
        }
        int64_t i = 0;
        try {
          i = BcdToInt64(whole);
        } catch (const EBcdException&) {
          VarRangeError(source.VType(), target);
        }
        // Second narrowing step: 300 fits int64_t but not varByte. A range error here is raised
        // again so that it names the BCD kind as the source, not the intermediate varInt64.
        try {
          return VarAsType(Variant(i), target);
        } catch (const EVariantRangeError&) {
          VarRangeError(source.VType(), target);
        }
      }
      default: return VarAsType(Variant(BcdToDouble(b)), target);
    }
  }

  Variant CastFrom(const Variant& source) const override { return Make(VarToBcd(source)); }

  Variant BinaryOp(TVarOp op, const Variant& left, const Variant& right) const override {
    const TBcd& a = ValueOf(left);
    const TBcd& b = ValueOf(right);
    TBcd r;
    switch (op) {
      case TVarOp::opAdd: BcdAdd(a, b, r); break;
      case TVarOp::opSubtract: BcdSubtract(a, b, r); break;
      case TVarOp::opMultiply: BcdMultiply(a, b, r); break;
      case TVarOp::opDivide:
        if (BcdSign(b) == 0) throw EVariantError(kSDivByZero);
        BcdDivide(a, b, r);
        break;
    }
    return Make(r);
  }
};

const BcdVariantType& TheType() {
  // Built on the first call, so other static initialisers may use the kind whatever their order.
  static const BcdVariantType type;
  return type;
}

// Registered while the library starts.
[[maybe_unused]] const TVarType kRegistered = TheType().VarType();

}  // namespace

TVarType VarFMTBcd() { return TheType().VarType(); }

Variant VarFMTBcdCreate(const TBcd& value) { return TheType().Make(value); }

bool VarIsFMTBcd(const Variant& v) { return v.VType() == TheType().VarType(); }

TBcd VarToBcd(const Variant& v) {
  const TVarType t = v.VType();
  if (t == TheType().VarType()) return ValueOf(v);
  if (t == varEmpty) return IntegerToBcd(0);
  // The by-ref bit is cleared before the recursive call, so the value itself is converted.
  if ((t & varByRef) != 0) return VarToBcd(VarAsType(v, t & ~varByRef));
  switch (t) {
    case varSmallint:
    case varInteger:
    case varShortInt:
    case varByte:
    case varWord:
    case varLongWord:
    case varInt64:
    case varBoolean: return IntegerToBcd(VarToInt64(v));
    case varUInt64: return UInt64ToBcd(v.VUInt64());
    case varCurrency: {
      TBcd b;
      CurrToBCD(v.VCurrency(), b);
      return b;
    }
    case varSingle:
    case varDouble:
    case varDate: {
      const double d = VarToDouble(v);
      // Infinity and NaN have no decimal form.
      if (!std::isfinite(d)) VarRangeError(t, VarFMTBcd());
      return DoubleToBcd(d);
    }
    case varString:
    case varOleStr:
    case varUString: {
      TBcd b;
      if (TryStrToBcd(VarToAnsiString(v), b)) return b;
      break;
    }
    default: break;
  }
  // Reached by text that does not parse and by kinds not handled above. The function has no return
  // here, so VarCastError must throw.
  VarCastError(t, VarFMTBcd());
}

}  // namespace kw
