/*
 * Converts between "key=value" text and option values that live behind a pair of get and set
 * callbacks. Reading splits the text into a name/value list, matches the names against the key
 * table by priority and passes converted values to the set callback; names still in the list at
 * the end are errors. Writing walks the same table through the get callback and leaves out values
 * equal to their defaults. A nested builder shares the callbacks and is offered the items its
 * outer builder did not take. Init has to run first, because it registers the keys and stores the
 * callbacks.
 */
#include "dataaccess/KwConnectionString.h"

#include <algorithm>

#include "base/KwFormat.h"
#include "base/KwLexemList.h"
#include "base/KwNumber.h"
#include "base/KwTextUtils.h"
#include "dataaccess/KwPropCodes.h"

namespace kw {

namespace {

constexpr const char* kSParamNameMissing = "Connection parameter name missing";
constexpr const char* kSParamValueMissing = "Connection parameter value missing: %s";
constexpr const char* kSParamAddedTwice = "Connection parameter can't be added twice: %s";
constexpr const char* kSParamNameUnknown = "Connection parameter name is unknown: %s";
constexpr const char* kSInvalidParamValue = "Invalid connection parameter or value:\r\n  %s=%s";
// Has no slot for the value, so a message built from it can name a secret key without showing its
// text.
constexpr const char* kSInvalidSecretParamValue = "Invalid connection parameter or value:\r\n  %s";
constexpr const char* kSInternalParamError = "Internal error\r\nConnection parameter: %s";
constexpr const char* kSUnknownParamType = "Unknown parameter type";
constexpr const char* kSValueEmpty = "Value can't be Empty";
constexpr const char* kSValueNull = "Value can't be Null";
constexpr const char* kSValueUnknown = "Value can't be Unknown";
constexpr const char* kSNotOrdinal = "Could not convert into ordinal value";
constexpr const char* kSNotBoolean = "Could not convert into boolean value";
constexpr const char* kSNotEnum = "Could not convert into enumeration";
constexpr const char* kSInvalidBoolean = "\"%s\" is not a valid boolean value";

// Symbol codes as GetNext returns them. ParseItems compares against these numbers, so they have to
// stay in step with the lexer's symbol table.
constexpr int32_t kSymSemicolon = 17;
constexpr int32_t kSymEquals = 19;

// The text without the blanks (space, tab, CR, LF) at both ends.
std::string TrimBlanksOnly(std::string_view s) {
  auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  size_t b = 0;
  size_t e = s.size();
  while (b < e && blank(s[b])) ++b;
  while (e > b && blank(s[e - 1])) --e;
  return std::string(s.substr(b, e - b));
}

// Text of a value for comparisons, never raising.
std::string PlainText(const Variant& v) {
  try {
    return VarToStr(v);
  } catch (const std::exception&) {
    return std::string();
  }
}

}  // namespace

// ---------------------------------------------------------------- param

TConnectionStringParam::TConnectionStringParam(TConnectionStringParamPriotity priority, std::string name,
                                               std::vector<std::string> synonyms, int32_t code,
                                               uint16_t dataType, Variant defaultValue,
                                               const TConnectionStringEnum* enumType, std::string enumPrefix)
    : Priority(priority),
      Name(std::move(name)),
      Synonyms(std::move(synonyms)),
      Code(code),
      DataType(dataType),
      DefaultValue(std::move(defaultValue)),
      OmittedValues(Variant::Null()),
      EnumType(enumType),
      EnumPrefix(std::move(enumPrefix)) {
  // Upper-cased once here so that Matches can compare exactly. Changing Name or Synonyms later
  // does not refresh these copies.
  UpperName = UpperCase(Name);
  for (const auto& s : Synonyms) UpperSynonyms.push_back(UpperCase(s));
}

bool TConnectionStringParam::Matches(std::string_view upperText) const {
  if (upperText == UpperName) return true;
  for (const auto& s : UpperSynonyms)
    if (upperText == s) return true;
  return false;
}

// Throws when integer or boolean text is malformed; SetParamFromText turns that into an error
// naming the key.
Variant TConnectionStringParam::TextToValue(const std::string& text) const {
  switch (DataType) {
    case cptInteger:
      return Variant(StrToInt(text));
    case cptBoolean: {
      if (SameText(text, "True")) return Variant(true);
      if (SameText(text, "False")) return Variant(false);
      // Numbers count as booleans too: "0" gives False, while "1" and "-1" give True. Other text
      // is an error.
      int64_t n = 0;
      if (TryStrToInt64(text, n)) return Variant(n != 0);
      throw EConvertError(Format(kSInvalidBoolean, {text}));
    }
    case cptString:
      return Variant(text);
    case cptEnum: {
      if (EnumType) {
        const auto& names = EnumType->Names;
        for (size_t i = 0; i < names.size(); ++i)
          if (SameText(names[i], text)) return Variant(static_cast<int32_t>(i));
        // Second pass for names written without their prefix: with names {"omRead", "omWrite"} and
        // prefix "om", the text "write" becomes "omwrite" and matches index 1. The full spelling
        // is tried first, so both forms are accepted.
        if (!EnumPrefix.empty()) {
          const std::string full = EnumPrefix + text;
          for (size_t i = 0; i < names.size(); ++i)
            if (SameText(names[i], full)) return Variant(static_cast<int32_t>(i));
        }
      }
      // Unknown enumeration text is not an error: the key falls back to its default, which is also
      // the result when there is no EnumType.
      return DefaultValue;
    }
    default:
      throw Exception(kSUnknownParamType);
  }
}

// Inverse of TextToValue. Values that are already strings pass through unchecked for every known
// type, so only non-string values have to fit the key's type.
std::string TConnectionStringParam::ValueToText(const Variant& value) const {
  const TVarType vt = VarType(value);
  if (vt == varEmpty) throw Exception(kSValueEmpty);
  if (vt == varNull) throw Exception(kSValueNull);
  if (vt == varUnknown) throw Exception(kSValueUnknown);
  switch (DataType) {
    case cptInteger:
      if (VarIsStr(value)) return VarToStr(value);
      if (VarIsOrdinal(value)) return IntToStr(VarToInt32(value));
      throw Exception(kSNotOrdinal);
    case cptBoolean:
      if (VarIsStr(value)) return VarToStr(value);
      if (vt == varBoolean) return value.VBoolean() ? "True" : "False";
      throw Exception(kSNotBoolean);
    case cptString:
      return VarToStr(value);
    case cptEnum:
      if (VarIsStr(value)) return VarToStr(value);
      if (VarIsOrdinal(value) && EnumType) {
        const int32_t ord = VarToInt32(value);
        // The ordinal is an index into Names, so it is range-checked before use; one outside the
        // list ends in the enumeration error below.
        if (ord >= 0 && static_cast<size_t>(ord) < EnumType->Names.size()) {
          const std::string& name = EnumType->Names[static_cast<size_t>(ord)];
          // The prefix is dropped only where the name really starts with it: "omRead" with prefix
          // "om" is written as "Read", which TextToValue can find again by adding the prefix.
          if (!EnumPrefix.empty() && name.compare(0, EnumPrefix.size(), EnumPrefix) == 0)
            return name.substr(EnumPrefix.size());
          return name;
        }
      }
      throw Exception(kSNotEnum);
    default:
      throw Exception(kSUnknownParamType);
  }
}

// ---------------------------------------------------------------- parser

TConnectionStringParser::TConnectionStringParser(std::string text) : TParser(std::move(text)) {}

// ---------------------------------------------------------------- builder

TConnectionStringBuilder::~TConnectionStringBuilder() {
  nested_.reset();
  params_.Clear();
}

// Runs from Create once the object is complete, because the virtual InitParams would not reach the
// subclass from a base constructor. The callbacks are still empty during InitParams, so that
// method may register keys but must not read or set values.
void TConnectionStringBuilder::Init(TGetConnectionStringParamMethod get, TSetConnectionStringParamMethod set) {
  InitParams();
  KW_ASSERT(get && set, "KwConnectionString");
  getMethod_ = std::move(get);
  setMethod_ = std::move(set);
  // A nested builder chosen while this one was made (in its constructor or
  // InitParams) is made now that the callbacks exist.
  if (nestedClass_ && !nested_) nested_ = nestedClass_(getMethod_, setMethod_);
}

// Keys with an ignored code are still recognized in the text and removed from the list, but their
// value is not set, defaulted or written.
bool TConnectionStringBuilder::IsIgnoredCode(int32_t) const { return false; }

Variant TConnectionStringBuilder::GetParamValue(const TConnectionStringParam& param) {
  return getMethod_(param.Code);
}

void TConnectionStringBuilder::SetParamValue(const TConnectionStringParam& param, const Variant& value) {
  setMethod_(param.Code, value);
}

std::string TConnectionStringBuilder::ValueToText(const TConnectionStringParam& param, const Variant& value) {
  return param.ValueToText(value);
}

Variant TConnectionStringBuilder::TextToValue(const TConnectionStringParam& param, const std::string& text) {
  return param.TextToValue(text);
}

// Hook for a subclass to reject or inspect an item as it is parsed. It gets the unquoted value
// plus a flag telling whether quotes were there, and runs before the duplicate check.
void TConnectionStringBuilder::CheckParsedParam(const std::string&, const std::string&, bool) {}

bool TConnectionStringBuilder::IsQuotedValue(std::string_view value) {
  // The length test keeps a lone double quote, which is both first and last character, from
  // passing as a quoted value.
  return value.size() > 1 && value.front() == '"' && value.back() == '"';
}

// SetParamFromText asks this before building an error message. The search runs on the upper-cased
// names, so any spelling of "password" inside a name or synonym counts.
bool TConnectionStringBuilder::IsSecretParam(const TConnectionStringParam& param) const {
  if (param.Code == prPassword || param.Code == prHttpPassword || param.Code == prProxyPassword) return true;
  if (param.UpperName.find("PASSWORD") != std::string::npos) return true;
  for (const auto& s : param.UpperSynonyms)
    if (s.find("PASSWORD") != std::string::npos) return true;
  return false;
}

void TConnectionStringBuilder::UnquoteValue(const std::string& value, std::string& unquoted, bool& quoted) {
  if (IsQuotedValue(value)) {
    // Blanks just inside the quotes go; other control characters are part
    // of the value (that is why such a value is written in quotes).
    const std::string inner = TrimBlanksOnly(std::string_view(value).substr(1, value.size() - 2));
    // Doubled quotes are reduced only after the outer pair is gone: "a""b" in quotes becomes a"b.
    // An empty pair of quotes gives an empty value.
    unquoted = StringReplaceAll(inner, "\"\"", "\"");
    quoted = true;
  } else {
    unquoted = value;
    quoted = false;
  }
}

void TConnectionStringBuilder::ParseConnectionString(const std::string& text, TStrValueStringList& list) {
  ParseItems(text, list, this);
}

// Each turn of the outer loop reads one item: lexemes are joined into a name up to "=", then into
// a value up to ";" or the end. Items already added stay in the list when a later one throws.
void TConnectionStringBuilder::ParseItems(const std::string& text, TStrValueStringList& list,
                                          TConnectionStringBuilder* checker) {
  TConnectionStringParser parser(Trim(text));
  // Blanks have to arrive as lexemes, since names and values are rebuilt by joining lexemes;
  // otherwise "User Name" would become "UserName".
  parser.OmitBlank = false;
  parser.DisableLineComments = true;
  // UnquoteValue decides by the outer quotes, so they must still be part of the lexeme.
  parser.QuotedString = true;
  // Values are taken as written: no keyword folding (AND, OR, NOT).
  parser.OmitKeywords = true;
  std::string lexeme;
  for (;;) {
    std::string name;
    int32_t code = lcEnd;
    for (;;) {
      code = parser.GetNext(lexeme);
      if (code == lcEnd || code == kSymEquals || code == kSymSemicolon) break;
      name += lexeme;
    }
    name = Trim(name);
    if (code != kSymEquals) {
      // An item without "=": an empty segment is skipped; a name alone has
      // no value, which is an error naming the key only.
      if (name.empty()) {
        // Reached for empty text and after a trailing ";". In "A=1;;B=2" the empty middle segment
        // takes the continue below instead.
        if (code == lcEnd) break;
        continue;
      }
      throw EConnectionStringError(Format(kSParamValueMissing, {name}));
    }
    if (name.empty()) throw EConnectionStringError(kSParamNameMissing);
    std::string value;
    for (;;) {
      code = parser.GetNext(lexeme);
      // Unlike the name loop, "=" does not stop this one, so "A=b=c" gives the value "b=c".
      if (code == lcEnd || code == kSymSemicolon) break;
      value += lexeme;
    }
    std::string unquoted;
    bool quoted = false;
    UnquoteValue(Trim(value), unquoted, quoted);
    if (checker) checker->CheckParsedParam(name, unquoted, quoted);
    // Compares names as written, not keys: two different synonyms of one key both get through, and
    // ApplyList then sets that key twice, in text order.
    if (list.IndexOf(name) >= 0) throw EConnectionStringError(Format(kSParamAddedTwice, {name}));
    list.Add(name, unquoted);
    if (code == lcEnd) break;
  }
}

// Takes out of the list the items that belong to this builder's own keys and leaves the rest for
// the caller. Keys of higher priority are set first wherever they stand in the text, so a key
// whose setter affects others can be given a higher priority.
void TConnectionStringBuilder::ApplyList(TStrValueStringList& list) {
  // A signed int is needed: ppLowest is 0, and the loop ends when p reaches -1.
  for (int p = ppHighest; p >= ppLowest; --p) {
    int32_t i = 0;
    while (i < list.GetCount()) {
      const std::string upper = UpperCase(list.GetName(i));
      TConnectionStringParam* found = nullptr;
      for (int32_t k = 0; k < params_.Count(); ++k) {
        TConnectionStringParam* prm = params_.Items(k);
        if (prm->Priority == p && prm->Matches(upper)) {
          found = prm;
          break;
        }
      }
      if (!found) {
        ++i;
        continue;
      }
      if (!IsIgnoredCode(found->Code)) SetParamFromText(*found, list.GetValueByIndex(i));
      // The next item slides into position i, so the index is not advanced after a delete.
      list.Delete(i);
    }
  }
}

// Own keys come first, so a name known to both builders is consumed here and the nested one does
// not see it. Ignorable keys are removed only after both had their turn. When an unknown name is
// reported, the known keys have already been set; undoing that is left to SetConnectionString.
void TConnectionStringBuilder::ApplyConnectionString(const std::string& text) {
  TStrValueStringList list;
  ParseConnectionString(text, list);
  ApplyList(list);
  if (nested_) nested_->ApplyList(list);
  RemoveIgnorableKeys(list);
  if (nested_) nested_->RemoveIgnorableKeys(list);
  if (list.GetCount() > 0) throw EConnectionStringError(Format(kSParamNameUnknown, {list.GetName(0)}));
}

// Passing null just removes the nested builder. The old one is destroyed before its successor is
// made.
void TConnectionStringBuilder::SetNestedBuilderClass(TConnectionStringBuilderClass builderClass) {
  nested_.reset();
  nestedClass_ = builderClass;
  // Before the callbacks are stored the builder is still being made: Init
  // makes the nested builder then.
  if (builderClass && getMethod_ && setMethod_) nested_ = builderClass(getMethod_, setMethod_);
}

void TConnectionStringBuilder::SetNestedBuilderClassProp(TConnectionStringBuilderClass builderClass) {
  // Setting the same class again keeps the existing nested builder, along with any state it holds.
  if (builderClass != nestedClass_) SetNestedBuilderClass(builderClass);
}

void TConnectionStringBuilder::FreeNestedBuilder() { nested_.reset(); }

// Resets the builder's own keys. A key with a Null default is skipped and keeps its current value.
void TConnectionStringBuilder::ApplyDefaults() {
  for (int32_t i = 0; i < params_.Count(); ++i) {
    const TConnectionStringParam* p = params_.Items(i);
    if (!IsIgnoredCode(p->Code) && !VarIsNull(p->DefaultValue)) SetParamValue(*p, p->DefaultValue);
  }
}

void TConnectionStringBuilder::SetParamFromText(const TConnectionStringParam& param, const std::string& text) {
  try {
    SetParamValue(param, TextToValue(param, text));
  } catch (const EConnectionStringError&) {
    throw;
  } catch (const std::exception& e) {
    // A secret's text, and the conversion message that may echo it, never
    // reach the message.
    if (IsSecretParam(param)) throw EConnectionStringError(Format(kSInvalidSecretParamValue, {param.Name}));
    // For a key Port and the text "abc" the message shows "Port=abc", followed by the conversion
    // error on its own line.
    throw EConnectionStringError(Format(kSInvalidParamValue, {param.Name, text}) + "\r\n" + e.what());
  }
}

// Hook for names a subclass wants to tolerate without registering them. By default there are none,
// so each unmatched name is an error.
bool TConnectionStringBuilder::IsIgnorableKey(const std::string&, const std::string&) { return false; }

void TConnectionStringBuilder::RemoveIgnorableKeys(TStrValueStringList& list) {
  int32_t i = 0;
  while (i < list.GetCount()) {
    if (IsIgnorableKey(list.GetName(i), list.GetValueByIndex(i)))
      list.Delete(i);
    else
      ++i;
  }
}

// Goes through the virtual ValueToText, as AppendParam does for the current value, so both sides
// of the comparison have the same form. A default that ValueToText refuses is compared by its
// plain text.
std::string TConnectionStringBuilder::DefaultText(const TConnectionStringParam& param) {
  try {
    return ValueToText(param, param.DefaultValue);
  } catch (const std::exception&) {
    return PlainText(param.DefaultValue);
  }
}

// Appends nothing when the value is Null, equals the default or is one of the omitted values.
// Otherwise it adds one item, preceded by ";" unless it is the first.
void TConnectionStringBuilder::AppendParam(std::string& text, const TConnectionStringParam& param) {
  try {
    const Variant value = GetParamValue(param);
    if (VarIsNull(value)) return;
    // Empty text cannot be read back as a number, boolean or enumeration. For string keys it is a
    // real value: with the default "x", an empty value is written as "Name=".
    if (param.DataType != cptString && VarIsStr(value) && VarToStr(value).empty()) return;
    std::string valueText = ValueToText(param, value);
    // Leaving the default out loses nothing, because SetConnectionString applies defaults before
    // the text. Comparing as text also makes the string "15" equal to the number 15.
    if (!VarIsNull(param.DefaultValue) && valueText == DefaultText(param)) return;
    if (!VarIsNull(param.OmittedValues)) {
      if (VarIsArray(param.OmittedValues)) {
        const int32_t lo = VarArrayLowBound(param.OmittedValues, 1);
        const int32_t hi = VarArrayHighBound(param.OmittedValues, 1);
        // An empty list has bounds 0 and -1, so the loop does not run and nothing is omitted.
        for (int32_t i = lo; i <= hi; ++i)
          if (valueText == PlainText(VarArrayGet(param.OmittedValues, {i}))) return;
      } else if (valueText == PlainText(param.OmittedValues)) {
        return;
      }
    }
    // Written in quotes when the text as it stands would not read back as
    // this value ending this item: ";" and "=", a comment opener "/*" that
    // would swallow the items after it, a lone double quote that would open
    // a string running over them, a control character the lexer refuses,
    // a value that itself looks quoted.
    if (!ReadsBackAs(valueText, valueText)) valueText = "\"" + StringReplaceAll(valueText, "\"", "\"\"") + "\"";
    if (!text.empty()) text += ";";
    text += param.Name;
    text += "=";
    text += valueText;
  } catch (const EConnectionStringError&) {
    throw;
  } catch (const std::exception& e) {
    throw EConnectionStringError(Format(kSInternalParamError, {param.Name}) + "\r\n" + e.what());
  }
}

// Hook to adjust the finished text. GetConnectionString calls it for this builder first and then
// for the nested one, on the same string.
void TConnectionStringBuilder::FinishConnectionString(std::string&) {}

// Orders items by priority and, within one priority, by registration. The nested builder's items
// follow all of this builder's, whatever their priority.
void TConnectionStringBuilder::WriteParams(std::string& text) {
  for (int p = ppHighest; p >= ppLowest; --p)
    for (int32_t i = 0; i < params_.Count(); ++i) {
      const TConnectionStringParam* prm = params_.Items(i);
      if (prm->Priority == p && !IsIgnoredCode(prm->Code)) AppendParam(text, *prm);
    }
  if (nested_) nested_->WriteParams(text);
}

std::string TConnectionStringBuilder::GetConnectionString() {
  std::string text;
  WriteParams(text);
  FinishConnectionString(text);
  if (nested_) nested_->FinishConnectionString(text);
  return text;
}

// Replaces the options as a whole: keys missing from the new text go back to their defaults. On
// failure the earlier options are applied again and the first error is rethrown.
void TConnectionStringBuilder::SetConnectionString(const std::string& text) {
  // Also the fallback for the catch block, so it has to be taken before anything is changed. An
  // error while reading it leaves the options untouched.
  const std::string previous = GetConnectionString();
  if (text == previous) return;
  try {
    // Nested defaults go first so that, where both builders have a key for the same code, this
    // builder's default wins. The text comes last and overrides both.
    if (nested_) nested_->ApplyDefaults();
    ApplyDefaults();
    ApplyConnectionString(text);
  } catch (...) {
    // Put back the options the previous text described; a failure there
    // must not hide the first error.
    try {
      if (GetConnectionString() != previous) {
        if (nested_) nested_->ApplyDefaults();
        ApplyDefaults();
        ApplyConnectionString(previous);
      }
    } catch (...) {
    }
    throw;
  }
}

// Codes are unique within a builder: adding a code again replaces the earlier entry at its old
// position, which lets a subclass redefine an inherited key without changing the written order.
TConnectionStringParam& TConnectionStringBuilder::AddParam(TConnectionStringParamPriotity priority, std::string name,
                                                           std::vector<std::string> synonyms, int32_t code,
                                                           uint16_t dataType, Variant defaultValue,
                                                           const TConnectionStringEnum* enumType,
                                                           std::string enumPrefix) {
  auto param = std::make_unique<TConnectionStringParam>(priority, std::move(name), std::move(synonyms), code,
                                                        dataType, std::move(defaultValue), enumType,
                                                        std::move(enumPrefix));
  // Taken before the move, since param is empty once the list has the object.
  TConnectionStringParam* raw = param.get();
  for (int32_t i = params_.Count() - 1; i >= 0; --i)
    if (params_.Items(i)->Code == code) {
      params_.SetItem(i, std::move(param));
      return *raw;
    }
  params_.Add(std::move(param));
  return *raw;
}

TConnectionStringParam& TConnectionStringBuilder::AddParam(TConnectionStringParamPriotity priority, std::string name,
                                                           std::vector<std::string> synonyms, int32_t code,
                                                           uint16_t dataType, Variant defaultValue,
                                                           const TConnectionStringEnum* enumType,
                                                           std::string enumPrefix,
                                                           const std::vector<Variant>& omittedValues) {
  TConnectionStringParam& p = AddParam(priority, std::move(name), std::move(synonyms), code, dataType,
                                       std::move(defaultValue), enumType, std::move(enumPrefix));
  // Bounds are inclusive: three values give 0 to 2, an empty vector gives 0 to -1.
  Variant arr = VarArrayCreate({0, static_cast<int32_t>(omittedValues.size()) - 1}, varVariant);
  for (size_t i = 0; i < omittedValues.size(); ++i) VarArrayPut(arr, omittedValues[i], {static_cast<int32_t>(i)});
  p.OmittedValues = std::move(arr);
  return p;
}

// Looks only at this builder's own table, not the nested one; a code that is not there is ignored.
void TConnectionStringBuilder::RemoveParam(int32_t code) {
  for (int32_t i = 0; i < params_.Count(); ++i)
    if (params_.Items(i)->Code == code) {
      params_.Delete(i);
      return;
    }
}

// The builder's own table hides the nested one when both have the code. Returns null when neither
// has it.
TConnectionStringParam* TConnectionStringBuilder::FindParamByCode(int32_t code) const {
  for (int32_t i = 0; i < params_.Count(); ++i)
    if (params_.Items(i)->Code == code) return params_.Items(i);
  return nested_ ? nested_->FindParamByCode(code) : nullptr;
}

TConnectionStringParam* TConnectionStringBuilder::FindParamByName(std::string_view name) const {
  const std::string upper = UpperCase(name);
  for (int32_t i = 0; i < params_.Count(); ++i)
    if (params_.Items(i)->Matches(upper)) return params_.Items(i);
  return nested_ ? nested_->FindParamByName(name) : nullptr;
}

// Keys come in registration order, not in the priority order used for writing.
std::vector<TConnectionStringParam*> TConnectionStringBuilder::GetAllParams() const {
  std::vector<TConnectionStringParam*> all;
  for (int32_t i = 0; i < params_.Count(); ++i) all.push_back(params_.Items(i));
  if (nested_) {
    auto more = nested_->GetAllParams();
    all.insert(all.end(), more.begin(), more.end());
  }
  return all;
}

bool TConnectionStringBuilder::IsValueInList(const std::vector<std::string>& values, std::string_view value) {
  for (const auto& v : values)
    if (SameText(v, value)) return true;
  return false;
}

// Tests by really parsing, so the quoting rule cannot drift from the parser. For "x;y" the "y"
// becomes an item without "=", the parse throws and the answer is false. A value that itself has
// outer quotes comes back without them and also fails.
bool TConnectionStringBuilder::ReadsBackAs(const std::string& written, const std::string& value) {
  // The item as it is written, between two others.
  TStrValueStringList list;
  try {
    // The item after it shows whether an open quote or comment ran on. The null checker keeps
    // these made-up items away from CheckParsedParam.
    ParseItems("A=1;B=" + written + ";C=1", list, nullptr);
  } catch (const std::exception&) {
    return false;
  }
  return list.GetCount() == 3 && list.GetName(1) == "B" && list.GetValueByIndex(1) == value &&
         list.GetName(2) == "C" && list.GetValueByIndex(2) == "1";
}

bool TKwConnectionStringBuilder::IsIgnoredCode(int32_t code) const { return code == prIgnoredKey; }

}  // namespace kw
