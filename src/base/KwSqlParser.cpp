/*
 * Sets up the generic lexer for SQL and supplies the symbol, keyword and clause tables it works
 * with. The tables are built together on first use, and each lexer gets pointers to them when it
 * is constructed, so they are shared state. A parser class object creates lexers and answers
 * questions about its dialect; the lexer passes such questions on through the virtual ParserClass.
 * The clause list is more than a set: its order decides which clause counts as later.
 */
#include "base/KwSqlParser.h"

#include "base/KwErrors.h"
#include "base/KwFormat.h"

namespace kw {

namespace {

constexpr const char* kListIndexError = "List index out of bounds (%d)";

// Filled by its constructor alone; both lexeme lists are sorted after their last Add.
struct SqlTables {
  TLexemList symbols;
  TLexemList keywords;
  TClauseList clauses;
  SqlTables() {
    static const struct {
      const char* name;
      int32_t code;
    } kSymbols[] = {{"*", 10}, {",", 12}, {".", 14}, {"/", 15}, {":", 16}, {";", 17},
                    {"=", 19}, {"(", 8},  {")", 9},  {"@", 22}, {"?", 21}};
    for (const auto& s : kSymbols) symbols.Add(s.name, s.code);
    symbols.Sort();
    static const struct {
      const char* name;
      int32_t code;
    } kKeywords[] = {
        {"ALL", 100},       {"AND", 101},         {"AS", 102},       {"BEGIN", 103},
        {"BY", 104},        {"CASE", 105},        {"COMMIT", 106},   {"DELETE", 108},
        {"DESC", 109},      {"DISTINCT", 110},    {"ELSE", 111},     {"END", 112},
        {"EXECUTE", 113},   {"FETCH", 114},       {"FOR", 115},      {"FROM", 116},
        {"FULL", 117},      {"GROUP", 118},       {"HAVING", 119},   {"INNER", 120},
        {"INSERT", 121},    {"INTO", 123},        {"IS", 124},       {"JOIN", 125},
        {"LEFT", 126},      {"LIMIT", 127},       {"LOCK", 128},     {"MINUS", 129},
        {"NOT", 130},       {"OFFSET", 131},      {"ON", 132},       {"OR", 134},
        {"ORDER", 135},     {"OUTER", 137},       {"RELEASE", 142},  {"RETURNING", 143},
        {"RIGHT", 144},     {"ROLLBACK", 145},    {"SAVEPOINT", 146}, {"SELECT", 147},
        {"SET", 148},       {"THEN", 149},        {"TO", 150},       {"TRANSACTION", 151},
        {"UNION", 152},     {"UPDATE", 153},      {"WHEN", 154},     {"WHERE", 155},
        {"WITH", 156},      {"VALUES", 157},      {"CONFLICT", 161}};
    for (const auto& k : kKeywords) keywords.Add(k.name, k.code);
    keywords.Sort();
    // The order is the clause order that CompareClauses works with, so this list must not be
    // sorted by code.
    for (int32_t code : {155, 118, 119, 152, 122, 129, 135}) clauses.AddClause(code);
  }
};

// A local static is built on the first call, so the tables are ready even for a lexer made during
// static initialisation. The references handed out are not const: a change reaches the other
// lexers that use the same table.
SqlTables& Tables() {
  static SqlTables tables;
  return tables;
}

}  // namespace

TLexemList& SQLSymbolLexems() { return Tables().symbols; }
TLexemList& SQLKeywordLexems() { return Tables().keywords; }
TClauseList& SQLClauseLexems() { return Tables().clauses; }

int32_t TClauseList::GetItem(int32_t index) const {
  // The test also catches a negative index, which the cast below would turn into a huge one.
  if (index < 0 || index >= Count()) throw EListError(Format(kListIndexError, {index}));
  return items_[static_cast<size_t>(index)];
}

void TClauseList::SetItem(int32_t index, int32_t code) {
  if (index < 0 || index >= Count()) throw EListError(Format(kListIndexError, {index}));
  items_[static_cast<size_t>(index)] = code;
}

int32_t TClauseList::IndexOfClause(int32_t code) const {
  for (size_t i = 0; i < items_.size(); ++i) {
    if (items_[i] == code) return static_cast<int32_t>(i);
  }
  return -1;
}

// While the base constructor runs, a virtual call cannot reach this class, so InitParser is called
// here again by name. For the same reason a dialect with its own InitParser has to call it from
// its own constructor.
TSQLParser::TSQLParser(std::string text) : TParser(std::move(text)) { TSQLParser::InitParser(); }

TSQLParser::TSQLParser(std::istream& stream, int64_t size, const Encoding* encoding)
    : TParser(stream, size, encoding) {
  TSQLParser::InitParser();
}

void TSQLParser::InitParser() {
  // The base goes first so that the SQL settings below are the ones that stand.
  TParser::InitParser();
  KeywordLexems = &SQLKeywordLexems();
  SymbolLexems = &SQLSymbolLexems();
  ClauseLexems = &SQLClauseLexems();
  DecimalSeparator = '.';
}

bool TSQLParser::IsAlpha(char c) const { return TParser::IsAlpha(c) || c == '#' || c == '$'; }

bool TSQLParser::IsStringQuote(char c) const { return c == '\''; }

bool TSQLParser::IsIdentQuote(char c) const { return c == '"'; }

bool TSQLParser::IsLineComment(char c, int32_t pos) {
  // The length test comes before GetChar, so a "-" at the very end of the text is not looked past
  // and starts no comment.
  return c == '-' && pos < TextLength() && GetChar(pos + 1) == '-';
}

bool TSQLParser::IsNotStringLexem(int32_t code) { return code != lcString; }

bool TSQLParser::IsSelectModifier(int32_t code) { return code == sqlAll || code == sqlDistinct; }

const TSQLParserClass& TSQLParser::ParserClass() const { return SQLParserClass(); }

bool TSQLParser::IsValueKeyword(std::string_view word) const {
  // ParserClass is virtual, so a dialect changes this answer by returning its own class object.
  return ParserClass().IsValueKeyword(word);
}

bool TSQLParser::IsRowIdName(std::string_view word) const {
  return ParserClass().IsRowIdName(word);
}

bool TSQLParser::IsClauseLexem(int32_t code) const {
  return ClauseLexems != nullptr && ClauseLexems->IndexOfClause(code) >= 0;
}

// The result comes from list positions, not from the codes: ORDER (135) against WHERE (155)
// compares index 6 with index 0 and gives 1. FROM is not in the shared list, so a comparison with
// it gives -2.
int32_t TSQLParser::CompareClauses(int32_t code1, int32_t code2) const {
  if (ClauseLexems == nullptr) return -2;
  const int32_t i1 = ClauseLexems->IndexOfClause(code1);
  const int32_t i2 = ClauseLexems->IndexOfClause(code2);
  if (i1 < 0 || i2 < 0) return -2;
  return i1 > i2 ? 1 : (i1 < i2 ? -1 : 0);
}

std::unique_ptr<TSQLParser> TSQLParserClass::Create(std::string text) const {
  return std::make_unique<TSQLParser>(std::move(text));
}

// The comparison is exact, so "null" in lower case does not match.
bool TSQLParserClass::IsValueKeyword(std::string_view word) const { return word == "NULL"; }

bool TSQLParserClass::IsRowIdName(std::string_view /*word*/) const { return false; }

const TSQLParserClass& SQLParserClass() {
  static const TSQLParserClass instance;
  return instance;
}

}  // namespace kw
