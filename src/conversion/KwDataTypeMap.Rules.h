// Data-type mapping rules: a column (by name, or by database type within
// length and scale bounds) is presented as a field data type.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "conversion/KwDataTypeMap.Manager.h"

namespace kw {

class TMapRules;

class TMapRule {
 public:
  virtual ~TMapRule() = default;
  // Copies the rule's settings into dest when it is a rule.
  virtual void AssignTo(TMapRule& dest) const;
  uint16_t GetDBProvider() const { return static_cast<uint16_t>(DBType / 100 * 100); }

  std::string FieldName;
  uint16_t DBType = 0;
  int32_t DBLengthMin = -1, DBLengthMax = -1;
  int32_t DBScaleMin = -1, DBScaleMax = -1;
  int32_t FieldLength = -1;
  int32_t FieldScale = -1;
  std::string Format;
  bool IgnoreErrors = false;
};

class TKwMapRule : public TMapRule {
 public:
  void AssignTo(TMapRule& dest) const override;
  TDataTypeCode FieldType = 0;
};

// Owning, ordered collection of rules.
class TMapRules {
 public:
  virtual ~TMapRules() = default;
  int Count() const { return static_cast<int>(items_.size()); }
  TMapRule* Items(int index) const;
  void Clear() { items_.clear(); }
  void Delete(int index);
  // Moves the rule at index to newIndex (the others shift).
  void Move(int index, int newIndex);
  int IndexOf(const TMapRule* rule) const;

 protected:
  TMapRule* AddItem(std::unique_ptr<TMapRule> rule);
  std::vector<std::unique_ptr<TMapRule>> items_;
};

class TKwMapRules : public TMapRules {
 public:
  TKwMapRules() = default;

  virtual std::unique_ptr<TKwMapRule> NewMapRule() const { return std::make_unique<TKwMapRule>(); }
  // The manager whose default formats the rules take; none here (an
  // internal assertion fails), provider rule classes return theirs.
  virtual TConverterManager* GetConverterManager() const;

  TKwMapRule* Items(int index) const { return static_cast<TKwMapRule*>(TMapRules::Items(index)); }

  // Validates against the type registry and appends; raises
  // EInvalidDBTypeMapping, or gives nullptr when IgnoreInvalidRules is set.
  TKwMapRule* AddRule(const std::string& fieldName, uint16_t dbType, int32_t dbLengthMin,
                      int32_t dbLengthMax, int32_t dbScaleMin, int32_t dbScaleMax,
                      TDataTypeCode fieldType, int32_t fieldLength, int32_t fieldScale,
                      bool ignoreErrors, const std::string& format);

  TKwMapRule* FindRuleByFieldName(const std::string& fieldName, uint16_t dbType, int32_t dbLength,
                                  int32_t dbScale) const;
  TKwMapRule* FindRuleByDBType(uint16_t dbType, int32_t dbLength, int32_t dbScale) const;

  static bool RuleMatches(const TMapRule& rule, uint16_t dbType, int32_t dbLength, int32_t dbScale);

  bool Enabled = true;
  bool IgnoreInvalidRules = false;
};

}  // namespace kw
