// The SQL dialect of the lexer, its tables, and helpers that take a SELECT
// apart or change it at the top level (FROM, WHERE and ORDER BY clauses).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/KwParser.h"

namespace kw {

// Clause codes in clause order.
class TClauseList {
 public:
  void AddClause(int32_t code) { items_.push_back(code); }
  int32_t GetItem(int32_t index) const;
  void SetItem(int32_t index, int32_t code);
  int32_t IndexOfClause(int32_t code) const;
  int32_t Count() const { return static_cast<int32_t>(items_.size()); }

 private:
  std::vector<int32_t> items_;
};

// SQL keyword codes used by the clause helpers and their callers.
inline constexpr int32_t sqlAll = 100;
inline constexpr int32_t sqlBy = 104;
inline constexpr int32_t sqlCase = 105;
inline constexpr int32_t sqlDesc = 109;
inline constexpr int32_t sqlDistinct = 110;
inline constexpr int32_t sqlEnd = 112;
inline constexpr int32_t sqlFrom = 116;
inline constexpr int32_t sqlGroup = 118;
inline constexpr int32_t sqlHaving = 119;
inline constexpr int32_t sqlMinus = 129;
inline constexpr int32_t sqlOffset = 131;
inline constexpr int32_t sqlOrder = 135;
inline constexpr int32_t sqlSelect = 147;
inline constexpr int32_t sqlUnion = 152;
inline constexpr int32_t sqlWhere = 155;
inline constexpr int32_t sqlWith = 156;

// The shared SQL tables, built once and read-only afterwards: 11 symbols,
// 51 keywords (codes 100..161) and the SELECT clauses WHERE, GROUP, HAVING,
// UNION, 122, MINUS, ORDER.
TLexemList& SQLSymbolLexems();
TLexemList& SQLKeywordLexems();
TClauseList& SQLClauseLexems();

class TSQLParserClass;

// SQL lexer: "'" strings, '"' quoted identifiers, "--" line comments, "."
// decimal separator, "#" and "$" in identifiers.
class TSQLParser : public TParser {
 public:
  explicit TSQLParser(std::string text);
  TSQLParser(std::istream& stream, int64_t size = -1, const Encoding* encoding = nullptr);

  TClauseList* ClauseLexems = nullptr;  // shared, not owned

  // True for every code but lcString.
  virtual bool IsNotStringLexem(int32_t code);
  // True for ALL and DISTINCT.
  virtual bool IsSelectModifier(int32_t code);
  virtual bool DialectFlag() { return false; }
  // The class of this lexer (its factory and class-level queries).
  virtual const TSQLParserClass& ParserClass() const;
  bool IsValueKeyword(std::string_view word) const;
  bool IsRowIdName(std::string_view word) const;

  bool IsClauseLexem(int32_t code) const;
  // -2 when either code is not a clause; else 1 / -1 / 0 as Code1 comes
  // later than, earlier than, or is Code2.
  int32_t CompareClauses(int32_t code1, int32_t code2) const;

 protected:
  void InitParser() override;
  bool IsAlpha(char c) const override;
  bool IsStringQuote(char c) const override;
  bool IsIdentQuote(char c) const override;
  bool IsLineComment(char c, int32_t pos) override;
};

// A parser class: creates lexers of one dialect and answers the dialect's
// class-level questions. Dialects derive from it.
class TSQLParserClass {
 public:
  virtual ~TSQLParserClass() = default;
  virtual std::unique_ptr<TSQLParser> Create(std::string text) const;
  // Words that stand for a value rather than a column: "NULL".
  virtual bool IsValueKeyword(std::string_view word) const;
  // The server's row-identifier pseudo-column: none here.
  virtual bool IsRowIdName(std::string_view word) const;
};

// The generic SQL parser class.
const TSQLParserClass& SQLParserClass();

// Clause helpers. They work on the first SELECT at bracket depth 0 (the
// query part of a WITH statement); a text without one is "not a SELECT".
// MacroMarker: a keyword right after a lexeme with this text (not a string)
// is a macro name, not a clause keyword.
std::string GetClauseText(const std::string& sql, const TSQLParserClass& parserClass,
                          bool omitComment, int32_t clauseCode, std::string_view macroMarker);
std::string GetFromClauseText(const std::string& sql, const TSQLParserClass& parserClass,
                              bool omitComment, std::string_view macroMarker);
std::string GetWhereClauseText(const std::string& sql, const TSQLParserClass& parserClass,
                               bool omitComment, std::string_view macroMarker);
std::string GetOrderByClauseText(const std::string& sql, const TSQLParserClass& parserClass);
// Decorates Condition for insertion and gives the 1-based position of the
// "(" before an existing condition (WherePos; it belongs there only when
// WherePos <= InsertPos) and the 0-based insertion index (InsertPos); both
// -1 for a text that is not a SELECT.
void FindWhereInsertPositions(const std::string& sql, std::string& condition,
                              const TSQLParserClass& parserClass, bool omitComment,
                              std::string_view macroMarker, int32_t& wherePos, int32_t& insertPos);
std::string AddWhereCondition(const std::string& sql, const std::string& condition,
                              const TSQLParserClass& parserClass, bool omitComment,
                              std::string_view macroMarker);
// Replaces the WHERE condition; an empty condition removes the clause.
std::string SetWhereClause(const std::string& sql, const std::string& condition,
                           const TSQLParserClass& parserClass, bool omitComment);
// Replaces the ORDER BY list (";" in Fields become ","); empty Fields
// remove the clause.
std::string SetOrderByClause(const std::string& sql, const std::string& fields,
                             const TSQLParserClass& parserClass);

}  // namespace kw
