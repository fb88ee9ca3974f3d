// Parameter markers of Oracle SQL, statement-type detection and the
// line-end normalisation of text sent to the server.
#include <algorithm>
#include <cctype>
#include <set>

#include "base/KwLexemList.h"
#include "base/KwTextUtils.h"
#include "oracle/OraCommand.h"
#include "oracle/OraMessages.h"

namespace kw {

namespace {

using namespace sqlcode;

// Keyword codes of the Oracle lexer; the generic lexer gives these words
// as identifiers.
constexpr int32_t kwBegin = 103;
constexpr int32_t kwDeclare = 107;
constexpr int32_t kwCreate = 1003;
constexpr int32_t kwExplain = 1010;
constexpr int32_t kwTrigger = 1025;

bool IsWord(int32_t code, const std::string& text, int32_t keyword, const char* word) {
  if (code == keyword) return true;
  return (code == lcIdent || code >= 100) && SameText(text, word);
}

struct TCaseLess {
  bool operator()(const std::string& a, const std::string& b) const { return CompareText(a, b) < 0; }
};

}  // namespace

std::string TOCICommand::ParseSQL(const std::string& sql, TParamDescs* params, const std::string& renamePrefix) {
  std::string result = renamePrefix.empty() ? sql : TKwCommand::ParseSQL(sql, nullptr, renamePrefix);
  ParamsInfo.Clear();
  if (!ParamCheck || !params) return result;
  // The list holds the markers of this text only: a descriptor left from an
  // earlier parse would share a name with a new one, and the later bind by
  // that name (unassigned, so null) would replace the value set on the first.
  params->Clear();
  // Only a parse into this command's own list is kept.
  const bool cacheable = renamePrefix.empty() && params == &Params;
  if (cacheable && parseCache_.Valid && parseCache_.Text == sql) {
    ParsedSQLType = parseCache_.Type;
    for (const std::string& name : parseCache_.Names) AddParam()->SetName(name);
    return parseCache_.Result;
  }
  parseCache_.Valid = false;
  ParsedSQLType = qtUnknown;
  auto parser = GetParserClass()->Create(result);
  parser->OmitBlank = true;
  parser->OmitComment = true;
  parser->QuotedString = true;
  parser->QQuoting = true;
  parser->DecimalSeparator = '.';
  std::set<std::string, TCaseLess> seen;
  bool stateSet = false;
  std::vector<size_t> questionMarks;
  questionMarks.reserve(32);
  std::string lex;
  auto addParam = [&](const std::string& name) {
    if (!seen.insert(name).second) return;
    TParamDesc* p = AddParam();
    p->SetName(name);
  };
  for (;;) {
    const int32_t code = parser->GetNext(lex);
    if (code == lcEnd) break;
    if (IsWord(code, lex, kwCreate, "CREATE") || IsWord(code, lex, kwTrigger, "TRIGGER")) break;
    if (!stateSet) {
      if (IsWord(code, lex, kwBegin, "BEGIN") || IsWord(code, lex, kwDeclare, "DECLARE") ||
          IsWord(code, lex, kwExplain, "EXPLAIN")) {
        stateSet = true;
      } else if (code == Delete) {
        ParsedSQLType = qtDelete;
        stateSet = true;
      } else if (code == Insert) {
        ParsedSQLType = qtInsert;
        stateSet = true;
      } else if (code == Select || code == With) {
        ParsedSQLType = qtSelect;
        stateSet = true;
      } else if (code == Update) {
        ParsedSQLType = qtUpdate;
        stateSet = true;
      }
    }
    if (code == Question) {
      questionMarks.push_back(static_cast<size_t>(parser->GetCurrPos() - 1));
      addParam("p" + IntToStr(params->Count() + 1));
    } else if (code == Colon) {
      const int32_t next = parser->GetNext(lex);
      if (next == lcIdent || next == lcNumber || IsKeyword(next))
        addParam(lex);
      else if (next != lcEnd)
        parser->BackToLastLexem();
    }
  }
  auto remember = [&](const std::string& text) {
    if (!cacheable) return;
    parseCache_.Text = sql;
    parseCache_.Result = text;
    parseCache_.Type = ParsedSQLType;
    parseCache_.Names.clear();
    for (int32_t i = 0; i < Params.Count(); ++i) parseCache_.Names.push_back(Params.GetItem(i)->GetName());
    parseCache_.Valid = true;
  };
  if (questionMarks.empty()) {
    remember(result);
    return result;
  }
  std::string rebuilt;
  rebuilt.reserve(result.size() + questionMarks.size() * 4);
  size_t last = 0;
  for (size_t i = 0; i < questionMarks.size(); ++i) {
    rebuilt.append(result, last, questionMarks[i] - last);
    rebuilt += ":p" + IntToStr(static_cast<int64_t>(i + 1));
    last = questionMarks[i] + 1;
  }
  rebuilt.append(result, last, std::string::npos);
  remember(rebuilt);
  return rebuilt;
}

void TOCICommand::DetectSQLType() {
  if (ParsedSQLType != qtUnparsed) return;
  ParsedSQLType = qtUnknown;
  auto parser = GetParserClass()->Create(FinalSQL);
  parser->OmitBlank = true;
  parser->OmitComment = true;
  parser->QuotedString = true;
  parser->QQuoting = true;
  std::string lex;
  int32_t code;
  do {
    code = parser->GetNext(lex);
  } while (code == LeftParen);
  switch (code) {
    case Delete: ParsedSQLType = qtDelete; break;
    case Insert: ParsedSQLType = qtInsert; break;
    case Select:
    case With: ParsedSQLType = qtSelect; break;
    case Update: ParsedSQLType = qtUpdate; break;
    default: break;
  }
}

std::string TOCICommand::NormalizeSQL(const std::string& source, int32_t& offset) {
  // Only carriage returns change: without one the text and its offsets
  // stay as they are.
  if (source.find('\r') == std::string::npos) return source;
  std::string out;
  out.reserve(source.size());
  const size_t n = source.size();
  const int64_t wanted = offset >= 0 ? static_cast<int64_t>(offset) + 1 : -1;
  int64_t mapped = -1;
  bool inString = false, inQuoted = false, inLineComment = false, inBlockComment = false, wrapped = false;
  char qClose = 0;  // closing character of a q'' literal, 0 for a plain one
  auto emit = [&](char c, size_t at) {
    out += c;
    if (mapped < 0 && static_cast<int64_t>(out.size()) == wanted) mapped = static_cast<int64_t>(at);
  };
  auto isWordEnd = [&](size_t at) {
    return at >= n || source[at] == '\n' || source[at] == '\r' || source[at] == ' ' || source[at] == '/';
  };
  for (size_t i = 0; i < n; ++i) {
    const char c = source[i];
    if (inString) {
      emit(c, i);
      if (c == '\'' && (qClose == 0 || source[i - 1] == qClose)) {
        if (qClose == 0 && i + 1 < n && source[i + 1] == '\'') {
          ++i;
          emit(source[i], i);
          continue;
        }
        inString = false;
      }
      continue;
    }
    if (c == '\r') {
      emit('\n', i);
      if (i + 1 < n && source[i + 1] == '\n') ++i;
      if (inLineComment) inLineComment = false;
      continue;
    }
    if (c == '\n') {
      emit('\n', i);
      inLineComment = false;
      continue;
    }
    emit(c, i);
    if (wrapped || inLineComment) continue;
    if (inBlockComment) {
      if (c == '/' && i > 0 && source[i - 1] == '*') inBlockComment = false;
      continue;
    }
    if (inQuoted) {
      if (c == '"') inQuoted = false;
      continue;
    }
    if (c == '-' && i + 1 < n && source[i + 1] == '-') {
      inLineComment = true;
    } else if (c == '/' && i + 1 < n && source[i + 1] == '*') {
      inBlockComment = true;
      ++i;
      emit(source[i], i);
    } else if (c == '"') {
      inQuoted = true;
    } else if (c == '\'') {
      inString = true;
      qClose = 0;
      if (i > 0 && (source[i - 1] == 'q' || source[i - 1] == 'Q') && i + 1 < n) {
        const char open = source[i + 1];
        qClose = open == '(' ? ')' : open == '<' ? '>' : open == '[' ? ']' : open == '{' ? '}' : open;
        ++i;
        emit(source[i], i);
      }
    } else if ((c == 'w' || c == 'W') && i + 7 <= n && SameText(std::string_view(source).substr(i, 7), "WRAPPED") &&
               (i == 0 || source[i - 1] == '\n' || source[i - 1] == '\r' || source[i - 1] == ' ' ||
                source[i - 1] == '/') &&
               isWordEnd(i + 7)) {
      wrapped = true;
    }
  }
  if (offset >= 0 && mapped >= 0) offset = static_cast<int32_t>(mapped);
  return out;
}

}  // namespace kw
