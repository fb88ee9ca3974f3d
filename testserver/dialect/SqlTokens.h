// Helpers over token lists for the translation of SQL and PL/SQL.
#pragma once
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "dialect/Dialect.h"

namespace tsrv {

// A token list whose reads past its end give a blank token: a text cut short
// never makes the parsers read outside the list (they find no keyword there
// and report the text as cut short).
class Toks : public std::vector<Token> {
public:
    using std::vector<Token>::vector;
    Toks() = default;
    Toks(std::vector<Token> v) : std::vector<Token>(std::move(v)) {}
    const Token& operator[](size_t i) const { return i < size() ? data()[i] : Past(); }
    // a write past the end goes to a scratch token of its own
    Token& operator[](size_t i) {
        if (i < size()) return data()[i];
        static thread_local Token scratch;
        scratch = Past();
        return scratch;
    }

private:
    static const Token& Past() {
        static const Token blank{Token::Space, "", ""};
        return blank;
    }
};

std::string UpperText(std::string s);
// s as an SQL string literal (each quote doubled).
std::string Literal(const std::string& s);
// The text of a string literal token.
std::string StringValue(const Token& t);
// PostgreSQL's stored spelling of an Oracle name part: as it stands when it
// holds a lower-case letter (it was quoted), else lower-cased.
std::string StoredName(const std::string& oracle);
bool Is(const Token& t, const char* w);
// Index of the next significant (not blank) token from i, or t.size().
size_t NextSig(const Toks& t, size_t i);
// Index of the significant token before i, or npos.
size_t PrevSig(const Toks& t, size_t i);
std::string Join(const Toks& t, size_t a, size_t b);
Toks Significant(const Toks& t);
void Blank(Toks& t, size_t a, size_t b);
Token Text(const std::string& text);
// Index just past an expression starting at i: a comma, closing parenthesis,
// semicolon or stop word at its own depth, or the end.
size_t ExprEnd(const Toks& t, size_t i, std::initializer_list<const char*> stops);
// The index of the parenthesis that closes the one at open, or npos.
size_t Closing(const Toks& t, size_t open);
// The comma-separated parts of a parenthesised list (open at i): the index
// ranges [first, last) of each part.
std::vector<std::pair<size_t, size_t>> ListParts(const Toks& t, size_t open);
// The start of the operand that ends at e (npos when there is none).
size_t OperandStart(const Toks& t, size_t e);
// Depth of each token in parentheses and CASE ... END.
std::vector<int> Nesting(const Toks& t);

// Oracle's || on mapped tokens: each chain a || b || c becomes one call of
// ora.cat over the operands' texts, its operands the ones Oracle's
// precedence gives (|| ranks with binary + and -, after signs, * and /).
void Concats(Toks& t);

}  // namespace tsrv
