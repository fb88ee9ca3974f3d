/*
 * Splits SQL text into words, quoted names, string literals, numbers and symbols, without checking
 * its grammar. Each call of Next skips blanks and comments from pos_, chooses the kind by the
 * first characters, and moves pos_ past the lexeme it returns. Comments and quotes left open run
 * to the end of the text, so they end the scan without an error.
 */
#include "oracle/direct/OraNetSqlScanner.h"

#include "base/KwTextUtils.h"

namespace kw {
namespace {

// Bytes from here on belong to UTF-8 characters beyond ASCII: word characters.
constexpr unsigned char kFirstNonAscii = 0x80;
// Lengths of "*/", of "q'" and "q'[", and of a doubled quote.
constexpr size_t kCommentClose = 2, kQuotePrefix = 2, kQuoteOpen = 3, kDoubledQuote = 2;

// Takes unsigned char because a plain char may be signed, and bytes beyond ASCII would then
// compare as negative.
bool IsWordStart(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || c >= kFirstNonAscii;
}
bool IsWordChar(unsigned char c) { return IsWordStart(c) || (c >= '0' && c <= '9') || c == '$' || c == '#'; }
bool IsDigit(unsigned char c) { return c >= '0' && c <= '9'; }

char CloserOf(char c) {
  switch (c) {
    case '[': return ']';
    case '{': return '}';
    case '(': return ')';
    case '<': return '>';
    // Any other delimiter closes itself, as in q'!it's!'.
    default: return c;
  }
}

}  // namespace

void TNetSqlScanner::SkipBlanksAndComments() {
  for (;;) {
    while (pos_ < text_.size() && (text_[pos_] == ' ' || text_[pos_] == '\t' || text_[pos_] == '\r' ||
                                   text_[pos_] == '\n'))
      ++pos_;
    const bool pair = pos_ + 1 < text_.size();
    if (pair && text_[pos_] == '-' && text_[pos_ + 1] == '-') {
      size_t e = text_.find('\n', pos_);
      pos_ = e == std::string::npos ? text_.size() : e + 1;
      continue;
    }
    if (pair && text_[pos_] == '/' && text_[pos_ + 1] == '*') {
      size_t e = text_.find("*/", pos_ + kCommentClose);
      pos_ = e == std::string::npos ? text_.size() : e + kCommentClose;
      continue;
    }
    return;
  }
}

TNetSqlLexeme TNetSqlScanner::Next() {
  SkipBlanksAndComments();
  TNetSqlLexeme l;
  l.Start = pos_;
  // At the end Start and Stop both equal the text size, and Kind and Text keep their defaults.
  if (pos_ >= text_.size()) {
    l.Stop = pos_;
    return l;
  }
  const unsigned char c = static_cast<unsigned char>(text_[pos_]);
  // q'[...]' literals, also after N.
  size_t q = pos_;
  if (text_[q] == 'n' || text_[q] == 'N') ++q;
  // Tested before the word branch, which would otherwise take the q as a Word. N'abc' fails here
  // and comes out as the Word N followed by a String.
  if (q + kQuotePrefix < text_.size() && (text_[q] == 'q' || text_[q] == 'Q') && text_[q + 1] == '\'') {
    const char close = CloserOf(text_[q + kQuotePrefix]);
    size_t e = q + kQuoteOpen;
    while (e + 1 < text_.size() && !(text_[e] == close && text_[e + 1] == '\'')) ++e;
    // For q'[it's]' at position 0, e stops at 7 and pos_ becomes 9; the quote at 5 has no closer
    // before it.
    pos_ = e + 1 < text_.size() ? e + kQuotePrefix : text_.size();  // past the closer and the quote
    l.Kind = TNetSqlLexeme::String;
  } else if (c == '\'') {
    size_t e = pos_ + 1;
    for (;;) {
      if (e >= text_.size()) break;
      if (text_[e] == '\'') {
        // A doubled quote belongs to the literal: in 'a''b' e jumps from 2 to 4, and the literal
        // ends at 6.
        if (e + 1 < text_.size() && text_[e + 1] == '\'') {
          e += kDoubledQuote;
          continue;
        }
        ++e;
        break;
      }
      ++e;
    }
    pos_ = e;
    l.Kind = TNetSqlLexeme::String;
  } else if (c == '"') {
    size_t e = text_.find('"', pos_ + 1);
    pos_ = e == std::string::npos ? text_.size() : e + 1;
    l.Kind = TNetSqlLexeme::QuotedName;
  } else if (IsWordStart(c)) {
    while (pos_ < text_.size() && IsWordChar(static_cast<unsigned char>(text_[pos_]))) ++pos_;
    l.Kind = TNetSqlLexeme::Word;
  } else if (IsDigit(c) || (c == '.' && pos_ + 1 < text_.size() && IsDigit(static_cast<unsigned char>(text_[pos_ + 1])))) {
    while (pos_ < text_.size() && (IsDigit(static_cast<unsigned char>(text_[pos_])) || text_[pos_] == '.')) ++pos_;
    l.Kind = TNetSqlLexeme::Number;
  } else {
    // Symbols are one byte each, so ":=" arrives as two lexemes.
    ++pos_;
    l.Kind = TNetSqlLexeme::Symbol;
  }
  l.Stop = pos_;
  // Text is a view into text_, usable only while that buffer stays alive and unchanged.
  l.Text = std::string_view(text_).substr(l.Start, l.Stop - l.Start);
  return l;
}

bool TNetSqlLexeme::IsWord(std::string_view upperKeyword) const {
  // The Kind test keeps a quoted name such as "SELECT" from matching the keyword.
  return Kind == Word && Text.size() == upperKeyword.size() && SameText(Text, upperKeyword);
}

}  // namespace kw
