/*
 * Builds the connect string from call arguments and makes a displayable form of it. Joining and
 * masking share QuoteConnectValue, so a value with separators stays one value in both results.
 */
#include "python_module/Python_ConnectArguments.h"

#include "base/KwErrors.h"
#include "base/KwFormat.h"
#include "base/KwNameValueLists.h"
#include "base/KwTextUtils.h"
#include "dataaccess/KwConnectionString.h"

namespace kw {

namespace {

constexpr const char* kSInvalidParamName = "invalid connection parameter name: %s";

// A builder with no keys: only its parser is used.
class TPlainBuilder : public TConnectionStringBuilder {
 protected:
  void InitParams() override {}
};

// Any key containing PASSWORD counts, whatever its case, while PWD must be the whole trimmed name.
bool IsSecretKey(const std::string& name) {
  const std::string upper = UpperCase(Trim(name));
  return upper.find("PASSWORD") != std::string::npos || upper == "PWD";
}

}  // namespace

std::string QuoteConnectValue(const std::string& value) {
  // A value a"b becomes "a""b", and x;y becomes "x;y"; an empty value stays unquoted.
  const bool needs = value.find_first_of(";=\"") != std::string::npos ||
                     (!value.empty() && (value.front() == ' ' || value.back() == ' '));
  if (!needs) return value;
  std::string out = "\"";
  for (char c : value) {
    if (c == '"') out += '"';
    out += c;
  }
  out += '"';
  return out;
}

std::string JoinConnectArguments(const std::string& positional,
                                 const std::vector<std::pair<std::string, std::string>>& keywords) {
  std::string text = positional;
  if (keywords.empty()) return text;
  if (!text.empty()) text += ';';
  bool first = true;
  for (const auto& [key, value] : keywords) {
    // Keys are not quoted, so a separator inside one would start another parameter; it is refused
    // instead.
    if (key.find_first_of(";=\"") != std::string::npos) throw Exception(Format(kSInvalidParamName, {key}));
    if (!first) text += ';';
    first = false;
    text += key + "=" + QuoteConnectValue(value);
  }
  return text;
}

std::string MaskConnectString(const std::string& text) {
  TPlainBuilder parser;
  TStrValueStringList pairs;
  try {
    parser.ParseConnectionString(text, pairs);
  } catch (const std::exception&) {
    // Text that cannot be split into pairs may hold a password anywhere, so none of it is shown.
    return "<hidden>";
  }
  bool secret = false;
  for (int32_t i = 0; i < pairs.GetCount(); ++i) secret = secret || IsSecretKey(pairs.GetName(i));
  // Without a secret key the text comes back exactly as written; otherwise it is rebuilt from the
  // parsed pairs.
  if (!secret) return text;
  std::string out;
  for (int32_t i = 0; i < pairs.GetCount(); ++i) {
    if (i) out += ';';
    out += pairs.GetName(i) + "=" + (IsSecretKey(pairs.GetName(i)) ? "***" : QuoteConnectValue(pairs.GetValueByIndex(i)));
  }
  return out;
}

}  // namespace kw
