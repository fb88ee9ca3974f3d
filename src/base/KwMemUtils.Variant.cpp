/*
 * Compares variants by kind, settling strings, nulls and byte arrays itself before falling back on
 * the general variant comparison, and offers small helpers to clear and copy them.
 */
#include "base/KwMemUtils.h"

#include <cstring>

#include "base/KwUtf.h"
#include "base/KwVariant.h"

namespace kw {

namespace {

bool IsWideString(const Variant& v) {
  TVarType t = VarType(v);
  return t == varOleStr || t == varUString;
}

bool IsByteArray(const Variant& v) {
  return VarIsArray(v) && VarArrayDimCount(v) == 1 && v.VArray().ElementType() == varByte;
}

std::u16string AsWide(const Variant& v) { return IsWideString(v) ? v.VUString() : ConvertAnsiToWide(v.VString()); }

}  // namespace

bool VariantsEqual(const Variant& v1, const Variant& v2) {
  bool w1 = IsWideString(v1), w2 = IsWideString(v2);
  bool s1 = VarType(v1) == varString, s2 = VarType(v2) == varString;
  // Must precede the empty-string test, so that an empty wide string equals an empty byte string.
  if ((w1 && (w2 || s2)) || (w2 && s1)) return AsWide(v1) == AsWide(v2);
  bool n1 = VarIsNull(v1), n2 = VarIsNull(v2);
  if (n1 || n2) return n1 && n2;
  // An empty byte string equals only another empty string, never a number.
  bool e1 = s1 && v1.VString().empty(), e2 = s2 && v2.VString().empty();
  if (e1 || e2) return e1 && e2;
  bool b1 = IsByteArray(v1), b2 = IsByteArray(v2);
  if (b1 || b2) {
    if (!(b1 && b2)) return false;
    const VarArrayData& a = v1.VArray();
    const VarArrayData& b = v2.VArray();
    // Elements are single bytes, so the element count is also memcmp's size.
    return a.ElementCount() == b.ElementCount() &&
           (a.ElementCount() == 0 || std::memcmp(a.Data(), b.Data(), a.ElementCount()) == 0);
  }
  return VarCompareValue(v1, v2) == TVariantRelationship::vrEqual;
}

void SetVariantEmpty(Variant& v) { v.Clear(); }

void CopyVariant(Variant& dest, const Variant& source) { dest = source; }

}  // namespace kw
