// Evaluation of expression trees over a record: filters and constraints.
#include <cmath>
#include <cstring>
#include <limits>

#include "base/KwDateUtils.h"
#include "base/KwFormatSettings.h"
#include "base/KwTextUtils.h"
#include "memdata/MemData.Data.h"
#include "memdata/MemData.Errors.h"
#include "memdata/MemData.Filter.h"

namespace kw {

namespace {

bool IsDateKind(TDataTypeCode t) { return t == dtDate || t == dtTime || t == dtDateTime; }
bool IsFloatKind(TDataTypeCode t) { return t == dtSingle || t == dtDouble || t == dtCurrency; }
bool IsFunctionKind(TExpressionType t) {
  return t == ntLower || t == ntUpper || (t >= ntYear && t <= ntTrimRight);
}
bool IsDateVariant(const Variant& v) { return v.VType() == varDate; }

// Null and empty count as false, so AND, OR and NOT work with two truth values rather than three.
bool AsBool(const Variant& v) {
  if (VarIsNull(v) || VarIsEmpty(v)) return false;
  return VarToBoolean(v);
}

TDateTime TextDate(const Variant& v, bool timeOnly) {
  TDateTime d = 0;
  std::string s = VarToStr(v);
  bool ok = timeOnly ? TryStrToTime(s, d) : TryStrToDate(s, d);
  if (!ok) {
    if (timeOnly) throw EConvertError("'" + s + "' is not a valid time");
    throw EConvertError("'" + s + "' is not a valid date");
  }
  return d;
}

}  // namespace

// Matches the whole text: '*' and '%' stand for any run of characters, '_' for one. With text
// "abc" and pattern "a*c", 'a' matches, the star tries "c" against "bc" and fails, moves on one
// character, and "c" against "c" succeeds.
bool TData::MatchesPattern(std::string_view text, std::string_view pattern) {
  // 0 no match, 1 match, 2 text exhausted.
  auto matchFrom = [&](auto&& self, size_t i, size_t j) -> int {
    while (j < pattern.size() && (i < text.size() || pattern[j] == '*' || pattern[j] == '%')) {
      char p = pattern[j];
      if (p == '*' || p == '%') {
        if (j + 1 == pattern.size()) return 1;
        // The star takes one more character of text per round. Any nonzero result ends the search:
        // 1 is a match, and 2 means the rest of the pattern needs more text than is left, which a
        // later start can't cure.
        for (;;) {
          int r = self(self, i, j + 1);
          if (r != 0) return r;
          if (i >= text.size()) return 2;
          ++i;
        }
      }
      bool escaped = false;
      // A backslash makes a following '%', '*', '_' or backslash literal, so "50\%" matches "50%"
      // only. Before any other character the backslash stands for itself.
      if (p == '\\' && j + 1 < pattern.size() &&
          (pattern[j + 1] == '%' || pattern[j + 1] == '*' || pattern[j + 1] == '\\' || pattern[j + 1] == '_')) {
        ++j;
        p = pattern[j];
        escaped = true;
      }
      if (i < text.size() && (p == text[i] || (p == '_' && !escaped))) {
        ++i;
        ++j;
      } else {
        return 0;
      }
    }
    // Leftover text is a mismatch, while a leftover pattern returns 2 so that an enclosing star
    // stops trying.
    if (i < text.size()) return 0;
    return j >= pattern.size() ? 1 : 2;
  };
  return matchFrom(matchFrom, 0, 0) == 1;
}

// Callers skip nulls before coming here. Text given to a date or time function is parsed first and
// raises EConvertError when it is not valid; other values go through the variant conversions.
Variant TData::ApplyFunction(TExpressionType kind, const Variant& value) {
  switch (kind) {
    case ntUpper: return Variant(UpperCase(VarToStr(value)));
    case ntLower: return Variant(LowerCase(VarToStr(value)));
    case ntTrim:
    case ntTrimLeft:
    case ntTrimRight: {
      std::string s = VarToStr(value);
      size_t b = 0, e = s.size();
      // Each end is trimmed unless the function names only the other one. Every character up to
      // the space counts as blank, control characters included.
      if (kind != ntTrimRight)
        while (b < e && static_cast<unsigned char>(s[b]) <= ' ') ++b;
      if (kind != ntTrimLeft)
        while (e > b && static_cast<unsigned char>(s[e - 1]) <= ' ') --e;
      return Variant(s.substr(b, e - b));
    }
    case ntYear:
    case ntMonth:
    case ntDay: {
      TDateTime d = VarIsStr(value) ? TextDate(value, false) : VarToDateTime(value);
      int y, m, dd;
      DecodeDate(d, y, m, dd);
      return Variant(static_cast<uint16_t>(kind == ntYear ? y : kind == ntMonth ? m : dd));
    }
    case ntHour:
    case ntMinute:
    case ntSecond: {
      TDateTime d = VarIsStr(value) ? TextDate(value, true) : VarToDateTime(value);
      int h, mi, s, ms;
      DecodeTime(d, h, mi, s, ms);
      return Variant(static_cast<uint16_t>(kind == ntHour ? h : kind == ntMinute ? mi : s));
    }
    case ntDate: {
      // The whole part of a date value is the day, so truncation drops the time: 45000.75 becomes
      // 45000.
      TDateTime d = VarIsStr(value) ? TextDate(value, false) : std::trunc(VarToDouble(value));
      return Variant::FromDate(d);
    }
    case ntTime: {
      if (VarIsStr(value)) return Variant::FromDate(TextDate(value, true));
      double x = VarToDateTime(value);
      // Keeps only the fraction of the day: 45000.75 becomes 0.75, which is 18:00.
      return Variant::FromDate(x - std::trunc(x));
    }
    default: KW_ASSERT(false, "MemData"); return value;
  }
}

void TData::ConvertToDateTime(Variant& value) {
  // Only text is converted; nulls, numbers and values that are already dates keep their type.
  if (!VarIsStr(value)) return;
  TDateTime d;
  if (TryStrToDateTime(VarToStr(value), d))
    value = Variant::FromDate(d);
  else
    value = Variant::FromDate(VarToDateTime(value));
}

// Picks where a field's value is read from. The special field comes straight from valueBuf as a
// bare value, a calculated field reads valueBuf as a record, and everything else comes from
// FilterRecBuf, which has to point at the record before evaluation starts.
Variant TData::GetOperandValue(TFieldDesc* field, TFieldDesc* specialField, void* valueBuf) {
  Variant v;
  if (specialField && field == specialField && valueBuf) {
    GetValueAsVariant(field, valueBuf, 0, v, false, false);
  } else if (field->Kind == fdkCalculated && valueBuf) {
    GetFieldAsVariant(field, valueBuf, v, false);
  } else {
    GetFieldAsVariant(field, FilterRecBuf, v, PostingRecord);
  }
  return v;
}

// usesCalc is only ever raised during evaluation, never cleared, so the caller must initialise it.
void TData::Evaluate(Variant& result, TExpressionNode* node, bool& usesCalc) {
  EvaluateNode(result, node, nullptr, nullptr, dtNone, usesCalc);
}

void TData::EvaluateConstraint(Variant& result, TExpressionNode* node) {
  bool usesCalc = false;
  EvaluateNode(result, node, nullptr, nullptr, dtNone, usesCalc);
}

void TData::EvaluateExpression(Variant& result, TExpressionNode* node) {
  bool usesCalc = false;
  EvaluateNode(result, node, nullptr, nullptr, dtNone, usesCalc);
}

// Evaluates the tree recursively. Comparison, matching and arithmetic nodes first fetch both
// operands, align dates, fold case and apply the functions attached to leaves; the switch then
// computes the result. AND, OR and NOT skip that stage and evaluate their operands themselves.
void TData::EvaluateNode(Variant& result, TExpressionNode* node, TFieldDesc* specialField, void* valueBuf,
                         TDataTypeCode valueType, bool& usesCalc) {
  KW_ASSERT(node != nullptr, "MemData");
  result = Variant(false);
  // Raised when a null has to reach the caller as null; otherwise the last line of the method
  // turns it into false.
  bool keepNull = false;
  const TExpressionType type = node->NodeType;
  const bool twoOperands = (type >= ntEqual && type <= ntNoEqual) || (type >= ntLike && type <= ntNotIn) ||
                           (type >= ntPlus && type <= ntDiv);
  Variant v1, v2;
  bool dateOperand = false, floatOperand = false, boolOperand = false;
  bool negateMatch = false;
  auto fieldValue = [&](TFieldDesc* f) {
    Variant v = GetOperandValue(f, specialField, valueBuf);
    if (f->Kind == fdkCalculated || f->Kind == fdkInternalCalc) {
      usesCalc = true;
      if (VarIsNull(v)) keepNull = true;
    }
    return v;
  };
  if (twoOperands) {
    KW_ASSERT(node->LeftOperand && node->RightOperand, "MemData");
    auto operand = [&](TExpressionNode* op, bool left) {
      Variant v;
      switch (op->NodeType) {
        case ntField:
          v = fieldValue(op->FieldDesc);
          if (left && IsDateKind(op->FieldDesc->DataType())) dateOperand = true;
          if (IsFloatKind(op->FieldDesc->DataType())) floatOperand = true;
          if (left && op->FieldDesc->DataType() == dtBoolean) boolOperand = true;
          break;
        case ntValue: v = op->Value; break;
        case ntNot:
          // NOT binds to the operand when parsed, so NOT Name LIKE 'A%' arrives as a LIKE whose
          // left side is an ntNot node. The operand is unwrapped here and negateMatch moves the
          // negation to the match result.
          if (left && (type == ntLike || type == ntNotLike)) {
            negateMatch = true;
            TExpressionNode* inner = op->LeftOperand;
            if (inner->NodeType == ntField)
              v = fieldValue(inner->FieldDesc);
            else if (inner->NodeType == ntValue)
              v = inner->Value;
            else
              EvaluateNode(v, inner, specialField, valueBuf, valueType, usesCalc);
            if ((inner->NodeType == ntField || inner->NodeType == ntValue) && inner->LeftOperand &&
                !VarIsNull(v))
              v = ApplyFunction(inner->LeftOperand->NodeType, v);
            return v;
          }
          EvaluateNode(v, op, specialField, valueBuf, valueType, usesCalc);
          break;
        default:
          if (!left || op->NodeType == ntNot || (op->NodeType >= ntPlus && op->NodeType <= ntDiv))
            EvaluateNode(v, op, specialField, valueBuf, valueType, usesCalc);
          else
            v = Variant();
          break;
      }
      return v;
    };
    v1 = operand(node->LeftOperand, true);
    v2 = operand(node->RightOperand, false);
    // A date field on either side makes text on the other side a date, so that the two compare as
    // points in time and not as strings.
    if (dateOperand) ConvertToDateTime(v2);
    if (node->RightOperand->NodeType == ntField && IsDateKind(node->RightOperand->FieldDesc->DataType()))
      ConvertToDateTime(v1);
    // Folding both sides to upper case makes the later comparisons ignore case. The elements of an
    // IN list need the same treatment one by one.
    if (FilterCaseInsensitive) {
      if (VarIsStr(v1)) v1 = Variant(UpperCase(VarToStr(v1)));
      if (VarIsStr(v2)) v2 = Variant(UpperCase(VarToStr(v2)));
      if (VarIsArray(v2)) {
        for (int32_t i = VarArrayLowBound(v2, 1); i <= VarArrayHighBound(v2, 1); ++i) {
          Variant e = VarArrayGet(v2, {i});
          if (VarIsStr(e)) VarArrayPut(v2, Variant(UpperCase(VarToStr(e))), {i});
        }
      }
    }
    // Applies the function a leaf carries, after date conversion and case folding. Nulls are left
    // alone so that the null rules below still see them.
    auto carried = [&](TExpressionNode* op, Variant& v) {
      if ((op->NodeType == ntField || op->NodeType == ntValue) && op->LeftOperand &&
          IsFunctionKind(op->LeftOperand->NodeType) && !VarIsNull(v))
        v = ApplyFunction(op->LeftOperand->NodeType, v);
    };
    if (!negateMatch) carried(node->LeftOperand, v1);
    carried(node->RightOperand, v2);

    const bool anyNull = VarIsNull(v1) || VarIsNull(v2);
    // Ordering against null is false rather than null. An enclosing NOT therefore gives true: NOT
    // (Price > 5) accepts a record whose Price is null.
    if (anyNull && (type == ntMore || type == ntLess || type == ntMoreEqual || type == ntLessEqual)) {
      result = Variant(false);
      return;
    }
    // Once a calculated field has been read, arithmetic with a null leaves here as null, bypassing
    // the conversion to false at the end of the method.
    if (usesCalc && anyNull && type >= ntPlus && type <= ntDiv) {
      result = Variant::Null();
      return;
    }
  }

  switch (type) {
    case ntEqual:
    case ntNoEqual:
    case ntLike:
    case ntNotLike:
    case ntIn:
    case ntNotIn: {
      std::vector<Variant> elements;
      // An IN list is compared element by element; every other case becomes a list of one, so a
      // single loop serves all six types.
      if ((type == ntIn || type == ntNotIn) && VarIsArray(v2)) {
        for (int32_t i = VarArrayLowBound(v2, 1); i <= VarArrayHighBound(v2, 1); ++i)
          elements.push_back(VarArrayGet(v2, {i}));
      } else {
        elements.push_back(v2);
      }
      bool r = false;
      const bool likeKind = type == ntLike || type == ntNotLike;
      for (const Variant& e : elements) {
        // LIKE uses pattern matching in every mode. With FilterExactCompare off, plain equality on
        // text does too, so Name = 'A*' accepts "ABC". Dates on the right are kept out unless this
        // is a LIKE against text.
        if ((!FilterExactCompare || likeKind) &&
            ((VarIsStr(v1) && !IsDateVariant(e)) || (VarIsStr(e) && type != ntEqual))) {
          // A null on either side never matches, so NOT LIKE and a negated LIKE are both true for
          // a null field.
          r = !VarIsNull(v1) && !VarIsNull(e) && MatchesPattern(VarToStr(v1), VarToStr(e));
          if (likeKind && negateMatch) r = !r;
        } else if (floatOperand && FloatCompareTolerance > 0 && VarIsNumeric(v1) && VarIsNumeric(e)) {
          // Applies only when a float field takes part and a positive tolerance is set. A
          // difference equal to the tolerance still counts as equal.
          r = std::fabs(VarToDouble(v1) - VarToDouble(e)) <= FloatCompareTolerance;
        } else if (boolOperand) {
          if (VarIsNull(v1) || VarIsNull(e))
            r = VarIsNull(v1) && VarIsNull(e);
          else
            r = VarToBoolean(v1) == VarToBoolean(e);
        } else if (IsDateVariant(v1) && IsDateVariant(e)) {
          // The bound is one millisecond expressed in days, which absorbs rounding in the
          // fractional part of a date.
          r = std::fabs(v1.VDate() - e.VDate()) < 1.0 / 86400000.0;
        } else {
          const bool n1 = VarIsNull(v1) || VarIsEmpty(v1), n2 = VarIsNull(e) || VarIsEmpty(e);
          // Null equals null here, which is what makes IS NULL work, since the parser turns it
          // into an equality with a null value.
          if (n1 || n2)
            r = n1 && n2;
          else
            r = VarCompareValue(v1, e) == TVariantRelationship::vrEqual;
        }
        if (r) break;
      }
      // Negation comes after the loop, so NOT IN means that no element matched: 3 NOT IN (1, 2)
      // fails both comparisons and the result flips to true.
      if (type == ntNoEqual || type == ntNotLike || type == ntNotIn) r = !r;
      result = Variant(r);
      break;
    }
    case ntMore:
    case ntLess:
    case ntMoreEqual:
    case ntLessEqual: {
      TVariantRelationship rel = VarCompareValue(v1, v2);
      bool r = type == ntMore        ? rel == TVariantRelationship::vrGreaterThan
               : type == ntLess      ? rel == TVariantRelationship::vrLessThan
               : type == ntMoreEqual ? rel != TVariantRelationship::vrLessThan
                                     : rel != TVariantRelationship::vrGreaterThan;
      // Values that are unequal without an order satisfy none of the four operators. Without this
      // line, >= and <= would accept them, because they only test that the opposite relation is
      // absent.
      if (rel == TVariantRelationship::vrNotEqual) r = false;
      result = Variant(r);
      break;
    }
    case ntAnd: {
      Variant l;
      EvaluateNode(l, node->LeftOperand, specialField, valueBuf, valueType, usesCalc);
      // The right side is evaluated only when the left is true, so a calculated field there may
      // never be read and may leave usesCalc untouched.
      if (AsBool(l)) {
        Variant r;
        EvaluateNode(r, node->RightOperand, specialField, valueBuf, valueType, usesCalc);
        result = Variant(AsBool(r));
      } else {
        result = Variant(false);
      }
      break;
    }
    case ntOr: {
      Variant l;
      EvaluateNode(l, node->LeftOperand, specialField, valueBuf, valueType, usesCalc);
      if (AsBool(l)) {
        result = Variant(true);
      } else {
        Variant r;
        EvaluateNode(r, node->RightOperand, specialField, valueBuf, valueType, usesCalc);
        result = Variant(AsBool(r));
      }
      break;
    }
    case ntNot: {
      Variant l;
      EvaluateNode(l, node->LeftOperand, specialField, valueBuf, valueType, usesCalc);
      result = Variant(!AsBool(l));
      break;
    }
    case ntField: {
      result = fieldValue(node->FieldDesc);
      if (node->LeftOperand && !VarIsNull(result)) {
        result = ApplyFunction(node->LeftOperand->NodeType, result);
      } else if (VarIsNull(result) && node->LeftOperand) {
        // A function of a null field stays null instead of turning into false.
        keepNull = true;
      }
      break;
    }
    case ntValue:
      result = node->Value;
      if (node->LeftOperand && !VarIsNull(result)) result = ApplyFunction(node->LeftOperand->NodeType, result);
      break;
    case ntTrue: result = Variant(true); break;
    case ntFalse: result = Variant(false); break;
    case ntPlus:
    case ntMinus:
    case ntMul: {
      if (VarIsNull(v1) || VarIsNull(v2)) {
        result = Variant::Null();
        break;
      }
      // Two strings are joined. If only one side is text, both are converted to numbers below.
      if (type == ntPlus && VarIsStr(v1) && VarIsStr(v2)) {
        result = Variant(VarToStr(v1) + VarToStr(v2));
        break;
      }
      // Whole numbers are computed in 64 bits to stay exact. Booleans are excluded, so an operand
      // of that type sends the calculation through double.
      const bool ints = VarIsOrdinal(v1) && VarIsOrdinal(v2) && v1.VType() != varBoolean && v2.VType() != varBoolean;
      if (ints) {
        int64_t a = VarToInt64(v1), b = VarToInt64(v2);
        result = Variant(static_cast<long long>(type == ntPlus ? a + b : type == ntMinus ? a - b : a * b));
      } else {
        double a = VarToDouble(v1), b = VarToDouble(v2);
        result = Variant(type == ntPlus ? a + b : type == ntMinus ? a - b : a * b);
      }
      break;
    }
    case ntDiv: {
      if (VarIsNull(v1) || VarIsNull(v2)) {
        result = Variant::Null();
        break;
      }
      // Division is done in double even for whole numbers, so 7 / 2 gives 3.5.
      double a = VarToDouble(v1), b = VarToDouble(v2);
      // A zero divisor raises no error: 0 / 0 gives NaN, and other dividends give infinity with
      // the sign of the dividend.
      if (b == 0) {
        float r = a == 0 ? std::numeric_limits<float>::quiet_NaN()
                  : a > 0 ? std::numeric_limits<float>::infinity()
                          : -std::numeric_limits<float>::infinity();
        result = Variant(r);
      } else {
        result = Variant(a / b);
      }
      break;
    }
    default: KW_ASSERT(false, "MemData");
  }
  // Hides a null from callers that expect a truth value, unless a calculated field or a function
  // of a null field asked to keep it.
  if (VarIsNull(result) && !keepNull) result = Variant(false);
}

// Leaves FilterRecBuf pointing at the record, because field values are read through it. A
// constraint without a parsed tree passes.
void TData::CheckFieldConstraint(void* recBuf, TFieldConstraint* constraint) {
  FilterRecBuf = recBuf;
  if (!constraint->Root) return;
  Variant r;
  EvaluateConstraint(r, constraint->Root);
  // Only a boolean true passes. A number such as 1 is rejected, and so is a comparison like Qty >
  // 0 on a null Qty, which evaluates to false.
  if (!(r.VType() == varBoolean && r.VBoolean())) throw Exception(constraint->ErrorMessage);
}

void TData::CheckConstraints(void* recBuf, const std::vector<TConstraint*>& constraints) {
  FilterRecBuf = recBuf;
  // Constraints are checked in list order, and the first that fails throws its own message, so
  // later ones are not evaluated.
  for (TConstraint* c : constraints) {
    if (!c->Root) continue;
    Variant r;
    EvaluateConstraint(r, c->Root);
    if (!(r.VType() == varBoolean && r.VBoolean())) throw Exception(c->ErrorMessage);
  }
}

}  // namespace kw
