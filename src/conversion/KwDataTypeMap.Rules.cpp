/*
 * Keeps an ordered, owning list of mapping rules and finds the one that applies to a column, by
 * field name or by database type. AddRule has the requested mapping checked first, settles the
 * format, then builds the rule and appends it. Both finders scan from index 0 and return the first
 * match, so list order, which Move can change, decides between overlapping rules. Pointers handed
 * out are borrowed and dangle once Delete destroys the rule.
 */
#include "conversion/KwDataTypeMap.Rules.h"

#include "base/KwFormat.h"
#include "base/KwTextUtils.h"

namespace kw {

void TMapRule::AssignTo(TMapRule& dest) const {
  dest.FieldName = FieldName;
  dest.DBType = DBType;
  dest.DBLengthMin = DBLengthMin;
  dest.DBLengthMax = DBLengthMax;
  dest.DBScaleMin = DBScaleMin;
  dest.DBScaleMax = DBScaleMax;
  dest.FieldLength = FieldLength;
  dest.FieldScale = FieldScale;
  dest.Format = Format;
  dest.IgnoreErrors = IgnoreErrors;
}

void TKwMapRule::AssignTo(TMapRule& dest) const {
  TMapRule::AssignTo(dest);
  // A destination that is only a TMapRule has no FieldType, so it receives just the shared fields.
  if (auto* kw = dynamic_cast<TKwMapRule*>(&dest)) kw->FieldType = FieldType;
}

TMapRule* TMapRules::Items(int index) const {
  if (index < 0 || index >= Count())
    throw EListError(kw::Format("List index out of bounds (%d)", {index}));
  return items_[static_cast<size_t>(index)].get();
}

void TMapRules::Delete(int index) {
  (void)Items(index);
  // The Items call above serves as the bounds check: a bad index throws before the erase.
  items_.erase(items_.begin() + index);
}

void TMapRules::Move(int index, int newIndex) {
  (void)Items(index);
  (void)Items(newIndex);
  if (index == newIndex) return;
  auto rule = std::move(items_[static_cast<size_t>(index)]);
  items_.erase(items_.begin() + index);
  // newIndex is the final position, counted after the removal: moving 0 to 2 in A, B, C gives B,
  // C, A.
  items_.insert(items_.begin() + newIndex, std::move(rule));
}

int TMapRules::IndexOf(const TMapRule* rule) const {
  for (size_t i = 0; i < items_.size(); ++i)
    if (items_[i].get() == rule) return static_cast<int>(i);
  return -1;
}

TMapRule* TMapRules::AddItem(std::unique_ptr<TMapRule> rule) {
  items_.push_back(std::move(rule));
  return items_.back().get();
}

TConverterManager* TKwMapRules::GetConverterManager() const {
  // AddRule dereferences this result for date and time kinds given without a format, so this
  // fallback must not be what answers there.
  KW_ASSERT(false, "KwDataTypeMap");
  return nullptr;
}

TKwMapRule* TKwMapRules::AddRule(const std::string& fieldName, uint16_t dbType, int32_t dbLengthMin,
                                 int32_t dbLengthMax, int32_t dbScaleMin, int32_t dbScaleMax,
                                 TDataTypeCode fieldType, int32_t fieldLength, int32_t fieldScale,
                                 bool ignoreErrors, const std::string& format) {
  auto error = DBTypeInfos().CheckDBTypeMapping(dbType, dbLengthMin, dbLengthMax, dbScaleMin,
                                                dbScaleMax, fieldName.empty());
  if (error) {
    // Nothing has been added at this point, so callers that set IgnoreInvalidRules must expect a
    // null result.
    if (IgnoreInvalidRules) return nullptr;
    throw EInvalidDBTypeMapping(*error);
  }
  std::string ruleFormat = format;
  // The default is copied into the rule now; a later change of the manager's formats does not
  // reach it.
  if (ruleFormat.empty()) {
    if (fieldType == dtDate)
      ruleFormat = GetConverterManager()->GetDateFormat();
    else if (fieldType == dtTime)
      ruleFormat = GetConverterManager()->GetTimeFormat();
    else if (fieldType == dtDateTime || fieldType == dtSQLTimeStamp || fieldType == dtSQLTimeStampOffset)
      ruleFormat = GetConverterManager()->GetDateTimeFormat();
  }
  auto rule = NewMapRule();
  rule->FieldName = fieldName;
  rule->DBType = dbType;
  rule->DBLengthMin = dbLengthMin;
  rule->DBLengthMax = dbLengthMax;
  rule->DBScaleMin = dbScaleMin;
  rule->DBScaleMax = dbScaleMax;
  rule->FieldType = fieldType;
  rule->FieldLength = fieldLength;
  rule->FieldScale = fieldScale;
  rule->IgnoreErrors = ignoreErrors;
  rule->Format = ruleFormat;
  return static_cast<TKwMapRule*>(AddItem(std::move(rule)));
}

// A column value of -1 skips that range test, and a bound of -1 is open. With lengths 1 to 10, a
// length of 10 or -1 matches and 11 does not.
bool TKwMapRules::RuleMatches(const TMapRule& rule, uint16_t dbType, int32_t dbLength, int32_t dbScale) {
  if (rule.DBType != dbType) return false;
  if (dbLength != -1 && !((rule.DBLengthMin == -1 || rule.DBLengthMin <= dbLength) &&
                          (rule.DBLengthMax == -1 || rule.DBLengthMax >= dbLength)))
    return false;
  if (dbScale != -1 && !((rule.DBScaleMin == -1 || rule.DBScaleMin <= dbScale) &&
                         (rule.DBScaleMax == -1 || rule.DBScaleMax >= dbScale)))
    return false;
  return true;
}

TKwMapRule* TKwMapRules::FindRuleByFieldName(const std::string& fieldName, uint16_t dbType,
                                             int32_t dbLength, int32_t dbScale) const {
  for (int i = 0; i < Count(); ++i) {
    TKwMapRule* r = Items(i);
    if (r->FieldName.empty() || !SameText(r->FieldName, fieldName)) continue;
    // With DBType 0 the name alone decides, and length and scale bounds are ignored.
    if (r->DBType == 0 || RuleMatches(*r, dbType, dbLength, dbScale)) return r;
  }
  return nullptr;
}

TKwMapRule* TKwMapRules::FindRuleByDBType(uint16_t dbType, int32_t dbLength, int32_t dbScale) const {
  for (int i = 0; i < Count(); ++i) {
    TKwMapRule* r = Items(i);
    // The zero test keeps rules without a database type out, even when dbType itself is 0.
    if (r->DBType != 0 && RuleMatches(*r, dbType, dbLength, dbScale)) return r;
  }
  return nullptr;
}

}  // namespace kw
