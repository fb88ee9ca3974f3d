// Connect strings: "key=value" items separated by ";", turned into property
// codes on an owner object through a table of keys, and written back.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/KwErrors.h"
#include "base/KwNameValueLists.h"
#include "base/KwObjectList.h"
#include "base/KwParser.h"
#include "base/KwVariant.h"

namespace kw {

// Spelling kept as the callers know it.
enum TConnectionStringParamPriotity : uint8_t { ppLowest = 0, ppLow = 1, ppNormal = 2, ppHigh = 3, ppHighest = 4 };

// Value types of a key (the first three equal the variant type codes).
inline constexpr uint16_t cptInteger = 3;
inline constexpr uint16_t cptBoolean = 11;
inline constexpr uint16_t cptString = 256;
inline constexpr uint16_t cptEnum = 511;

KW_DECLARE_EXCEPTION(EConnectionStringError, Exception);

// An enumeration: value names in ordinal order.
struct TConnectionStringEnum {
  std::vector<std::string> Names;
};

class TConnectionStringParam {
 public:
  TConnectionStringParam(TConnectionStringParamPriotity priority, std::string name,
                         std::vector<std::string> synonyms, int32_t code, uint16_t dataType,
                         Variant defaultValue, const TConnectionStringEnum* enumType,
                         std::string enumPrefix);

  // upperText is already upper-cased by the caller.
  bool Matches(std::string_view upperText) const;
  Variant TextToValue(const std::string& text) const;
  std::string ValueToText(const Variant& value) const;

  TConnectionStringParamPriotity Priority;
  std::string Name;
  std::string UpperName;
  std::vector<std::string> Synonyms;
  std::vector<std::string> UpperSynonyms;
  int32_t Code;
  uint16_t DataType;
  Variant DefaultValue;   // Null: no default
  Variant OmittedValues;  // Null, one value or an array of values
  const TConnectionStringEnum* EnumType;
  std::string EnumPrefix;
};

// Lexer of connect strings: only the double quote delimits strings.
class TConnectionStringParser : public TParser {
 public:
  explicit TConnectionStringParser(std::string text);

 protected:
  bool IsStringQuote(char c) const override { return c == '"'; }
  bool IsIdentQuote(char) const override { return false; }
};

using TGetConnectionStringParamMethod = std::function<Variant(int32_t code)>;
using TSetConnectionStringParamMethod = std::function<void(int32_t code, const Variant& value)>;

class TConnectionStringBuilder;
// A builder class: the factory that makes builders of one kind.
using TConnectionStringBuilderClass = std::unique_ptr<TConnectionStringBuilder> (*)(
    TGetConnectionStringParamMethod, TSetConnectionStringParamMethod);

class TConnectionStringBuilder {
 public:
  virtual ~TConnectionStringBuilder();
  TConnectionStringBuilder(const TConnectionStringBuilder&) = delete;
  TConnectionStringBuilder& operator=(const TConnectionStringBuilder&) = delete;

  // Makes a builder of class T: creates the key table with InitParams,
  // then stores the callbacks (both required). A nested builder class
  // chosen in T's constructor or InitParams gets its builder after that.
  template <class T>
  static std::unique_ptr<TConnectionStringBuilder> Create(TGetConnectionStringParamMethod get,
                                                          TSetConnectionStringParamMethod set) {
    std::unique_ptr<TConnectionStringBuilder> b(new T());
    b->Init(std::move(get), std::move(set));
    return b;
  }
  template <class T>
  static TConnectionStringBuilderClass ClassOf() {
    return &TConnectionStringBuilder::Create<T>;
  }

  virtual bool IsIgnoredCode(int32_t code) const;
  virtual Variant GetParamValue(const TConnectionStringParam& param);
  virtual void SetParamValue(const TConnectionStringParam& param, const Variant& value);
  virtual std::string ValueToText(const TConnectionStringParam& param, const Variant& value);
  virtual Variant TextToValue(const TConnectionStringParam& param, const std::string& text);
  virtual void CheckParsedParam(const std::string& name, const std::string& value, bool quoted);
  virtual void ApplyConnectionString(const std::string& text);
  static bool IsQuotedValue(std::string_view value);
  static bool IsQuoteChar(char c) { return c == ';' || c == '='; }
  void SetNestedBuilderClass(TConnectionStringBuilderClass builderClass);
  void FreeNestedBuilder();
  virtual void ApplyDefaults();
  virtual void SetParamFromText(const TConnectionStringParam& param, const std::string& text);
  virtual bool IsIgnorableKey(const std::string& name, const std::string& value);
  void RemoveIgnorableKeys(TStrValueStringList& list);
  virtual void AppendParam(std::string& text, const TConnectionStringParam& param);
  virtual void FinishConnectionString(std::string& text);
  static void UnquoteValue(const std::string& value, std::string& unquoted, bool& quoted);
  // Keys whose values are secrets: never echoed in any message. Password
  // keys (prPassword, prHttpPassword, prProxyPassword and names containing
  // PASSWORD) by default.
  virtual bool IsSecretParam(const TConnectionStringParam& param) const;

  std::string GetConnectionString();
  void SetConnectionString(const std::string& text);

  TConnectionStringParam& AddParam(TConnectionStringParamPriotity priority, std::string name,
                                   std::vector<std::string> synonyms, int32_t code, uint16_t dataType,
                                   Variant defaultValue, const TConnectionStringEnum* enumType = nullptr,
                                   std::string enumPrefix = std::string());
  TConnectionStringParam& AddParam(TConnectionStringParamPriotity priority, std::string name,
                                   std::vector<std::string> synonyms, int32_t code, uint16_t dataType,
                                   Variant defaultValue, const TConnectionStringEnum* enumType,
                                   std::string enumPrefix, const std::vector<Variant>& omittedValues);
  void RemoveParam(int32_t code);
  TConnectionStringParam* Params(int32_t index) const { return params_.Items(index); }
  int32_t ParamCount() const { return params_.Count(); }
  TConnectionStringParam* FindParamByCode(int32_t code) const;
  TConnectionStringParam* FindParamByName(std::string_view name) const;
  // Own keys then the nested builder's, recursively; not owning.
  std::vector<TConnectionStringParam*> GetAllParams() const;
  TConnectionStringBuilderClass NestedBuilderClass() const { return nestedClass_; }
  void SetNestedBuilderClassProp(TConnectionStringBuilderClass builderClass);
  TConnectionStringBuilder* NestedBuilder() const { return nested_.get(); }
  static bool IsValueInList(const std::vector<std::string>& values, std::string_view value);

  // Parses a connect string into (name, value) items in text order.
  void ParseConnectionString(const std::string& text, TStrValueStringList& list);
  // True when `written`, as the value of an item between two others, reads
  // back as `value` and ends its item there.
  static bool ReadsBackAs(const std::string& written, const std::string& value);

 protected:
  TConnectionStringBuilder() = default;
  // Registers the keys; a subclass calls the inherited one first.
  virtual void InitParams() = 0;

 private:
  void Init(TGetConnectionStringParamMethod get, TSetConnectionStringParamMethod set);
  // Parses; checker (may be null) sees every item through CheckParsedParam.
  static void ParseItems(const std::string& text, TStrValueStringList& list, TConnectionStringBuilder* checker);
  void ApplyList(TStrValueStringList& list);
  void WriteParams(std::string& text);
  std::string DefaultText(const TConnectionStringParam& param);

  TKwObjectList<TConnectionStringParam> params_;
  TGetConnectionStringParamMethod getMethod_;
  TSetConnectionStringParamMethod setMethod_;
  TConnectionStringBuilderClass nestedClass_ = nullptr;
  std::unique_ptr<TConnectionStringBuilder> nested_;
};

// The framework's builder: no keys of its own; prIgnoredKey ignored.
class TKwConnectionStringBuilder : public TConnectionStringBuilder {
 public:
  bool IsIgnoredCode(int32_t code) const override;

 protected:
  void InitParams() override {}
};

}  // namespace kw
