/*
 * Applies Oracle's naming rules to SQL text: which characters force quotes, how a name is brought
 * to one form, and how it splits into schema, name and database link. Normalizing cuts a name at
 * the first separator outside quotes, treats that part alone and recurses on the rest. The parser
 * hook and the overload parser work on their own and share no state with it.
 */
#include "oracle/OraSQLInfo.h"

#include "base/KwStrUtils.h"
#include "base/KwTextUtils.h"
#include "oracle/OraParser.h"

namespace kw {

namespace {

// These must equal the codes GetNext returns for ".", "@", "(" and ")", or TableNameHook misses
// the link or the clause.
constexpr int32_t kCodeDot = 14;
constexpr int32_t kCodeAt = 22;
constexpr int32_t kCodeOpen = 8;
constexpr int32_t kCodeClose = 9;

bool IsNameLexeme(int32_t code) { return code == lcIdent || code >= 100; }

}  // namespace

TOCISQLInfo::TOCISQLInfo(const TSQLParserClass* parserClass) : TSQLInfo(parserClass) {}

// Tests one character without its position, so a leading digit passes here. Under icUpper "a"
// needs quotes and "A" does not; bytes outside ASCII need them in every case.
bool TOCISQLInfo::CharNeedsQuote(char ch, TIdentCase identCase) const {
  if (ch == '#' || ch == '$' || ch == '_' || (ch >= '0' && ch <= '9')) return false;
  const bool upper = ch >= 'A' && ch <= 'Z';
  const bool lower = ch >= 'a' && ch <= 'z';
  if (identCase == icUpper) return !upper;
  if (identCase == icLower) return !lower;
  return !upper && !lower;
}

void TOCISQLInfo::TableNameHook(TSQLParser& parser, int32_t& code, std::string& lexeme, std::string& tableName) {
  if (code == kCodeAt) {
    code = parser.GetNext(lexeme);
    if (IsNameLexeme(code)) {
      tableName += "@" + lexeme;
      bool afterDot = false;
      for (;;) {
        code = parser.GetNext(lexeme);
        // Names and dots must alternate, so in EMP@HQ E the second name ends the link and stays
        // available as the alias.
        if (!afterDot && code == kCodeDot) {
          tableName += lexeme;
          afterDot = true;
        } else if (afterDot && IsNameLexeme(code)) {
          tableName += lexeme;
          afterDot = false;
        } else {
          break;
        }
      }
    }
  }
  if (code == oracode::Partition) {
    code = parser.GetNext(lexeme);
    if (code == kCodeOpen) {
      while (code != kCodeClose && code != lcEnd) code = parser.GetNext(lexeme);
      if (code == kCodeClose) code = parser.GetNext(lexeme);
    }
  }
}

std::string TOCISQLInfo::NormalizeName(const std::string& name, bool keepCase, bool noQuotes) const {
  return NormalizeName(name, LeftQuote(), RightQuote(), keepCase, noQuotes);
}

std::string TOCISQLInfo::NormalizeOnePart(const std::string& part, char leftQ, char rightQ, bool keepCase,
                                          bool noQuotes) const {
  // A quoted part keeps its case, an unquoted one is upper-cased unless keepCase is set: emp with
  // keepCase gives "emp" in quotes.
  const bool quoted = part.size() >= 2 && part.front() == leftQ && part.back() == rightQ;
  const std::string s = !quoted && !keepCase ? UpperCase(part) : part;
  if (!noQuotes && (keepCase || QuotesNeeded(s))) {
    const bool isQuoted = s.size() >= 2 && s.front() == leftQ && s.back() == rightQ;
    return isQuoted ? s : std::string(1, leftQ) + s + std::string(1, rightQ);
  }
  const bool isQuoted = s.size() >= 2 && s.front() == leftQ && s.back() == rightQ;
  return isQuoted ? s.substr(1, s.size() - 2) : s;
}

std::string TOCISQLInfo::NormalizeName(const std::string& name, char leftQ, char rightQ, bool keepCase,
                                       bool noQuotes) const {
  if (name.empty()) return std::string();
  bool inQuotes = false;
  for (size_t i = 0; i < name.size(); ++i) {
    const char c = name[i];
    if (c == '"') {
      inQuotes = !inQuotes;
    } else if (!inQuotes && (c == '.' || c == '@')) {
      return NormalizeOnePart(name.substr(0, i), leftQ, rightQ, keepCase, noQuotes) + c +
             NormalizeName(name.substr(i + 1), leftQ, rightQ, keepCase, noQuotes);
    }
  }
  return NormalizeOnePart(name, leftQ, rightQ, keepCase, noQuotes);
}

void TOCISQLInfo::SplitObjectName(const std::string& name, TSQLObjectInfo& info) const {
  info = TSQLObjectInfo();
  size_t start = 0;
  bool quoted = false;
  for (size_t pos = 0; pos <= name.size(); ++pos) {
    const char c = pos < name.size() ? name[pos] : '\0';
    if (pos < name.size() && c == '"') {
      quoted = !quoted;
      continue;
    }
    const bool end = pos == name.size();
    if (end || (!quoted && (c == '.' || c == '@'))) {
      if (start > 0) info.Schema = info.Name;
      info.Name = name.substr(start, pos - start);
      start = pos + 1;
      if (!end && c == '@') {
        info.DBLink = name.substr(pos + 1);
        break;
      }
    }
  }
}

TOCISQLInfo& OCISQLInfo() {
  static TOCISQLInfo* info = new TOCISQLInfo(&OraParserClass());
  return *info;
}

bool ParseOverloadSuffix(const std::string& name, std::string& baseName, int32_t& overload) {
  baseName = name;
  overload = 0;
  size_t colon = std::string::npos;
  // Scanning from the end stops at a quote or dot, so a colon inside a quoted name is no overload
  // mark.
  for (size_t i = name.size(); i-- > 0;) {
    const char c = name[i];
    if (c == '"' || c == '.') break;
    if (c == ':') {
      if (colon != std::string::npos) return false;
      colon = i;
    }
  }
  if (colon == std::string::npos || colon == 0) return false;
  int32_t number = 0;
  if (!TryStrToInt(Trim(std::string_view(name).substr(colon + 1)), number)) return false;
  baseName = Trim(std::string_view(name).substr(0, colon));
  overload = number;
  return true;
}

}  // namespace kw
