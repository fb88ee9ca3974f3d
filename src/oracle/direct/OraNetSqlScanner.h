// A small lexer over SQL and PL/SQL text for what statement preparation
// needs: keywords, placeholders, string literals and their spans.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace kw {

struct TNetSqlLexeme {
  enum Kind { End, Word, Number, String, QuotedName, Symbol } Kind = End;
  std::string_view Text;  // as written, in the scanned text
  size_t Start = 0;       // first character
  size_t Stop = 0;        // one past the last character
  // Whether this is a word spelled as the upper-case keyword, in any case.
  bool IsWord(std::string_view upperKeyword) const;
};

class TNetSqlScanner {
 public:
  explicit TNetSqlScanner(const std::string& text) : text_(text) {}
  // The next lexeme; comments and blanks are passed over.
  TNetSqlLexeme Next();
  void Rewind() { pos_ = 0; }

 private:
  void SkipBlanksAndComments();
  const std::string& text_;
  size_t pos_ = 0;
};

}  // namespace kw
