/*
 * Turns the text of one Oracle statement or PL/SQL block into a Plan whose steps carry SQL for
 * SQLite. Tokenize cuts the text into tokens, Translate picks a path by the first word, and a
 * Rewriter edits the tokens and joins them into text again; DDL and PL/SQL have functions of their
 * own that call the Rewriter for the parts it can handle. The passes of Rewriter::Run depend on
 * their order, and many of them blank tokens instead of removing them so that indices stay valid.
 * Bind names and numbers collect in the Plan as the rewriting goes on, so the order in which parts
 * are rewritten decides the numbers. Much of the output calls ora_ functions, which the SQLite
 * connection has to provide. Input that cannot be served ends in an OraErr with an Oracle error
 * number.
 */
#include "Dialect.h"

#include "RowGenerator.h"

#include <algorithm>
#include <cctype>
#include <map>

namespace tsrv {

namespace {

// The cast to unsigned char is needed because toupper is undefined for negative values, which
// bytes from 0x80 up have where char is signed. In the default C locale such bytes come back
// unchanged, so UTF-8 names survive.
std::string Upper(std::string s) {
    for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

// Bytes from 0x80 up count as word characters, so a UTF-8 name stays one token. Digits count too,
// which is why Tokenize tests for a number before it tests for a word.
bool IsWordChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '$' || c == '#' || (static_cast<unsigned char>(c) >= 0x80); }

// A numeric literal of more digits than a double keeps (leading zeros aside).
bool LongNumber(const std::string& literal) {
    // Counts the significant digits before the exponent: 0.00123 gives 3 and 1234567890123456
    // gives 16, so of these two the second is long. Zeros after the first other digit are counted.
    int digits = 0;
    bool leading = true;
    for (char c : literal) {
        if (c == 'e' || c == 'E') break;
        if (c < '0' || c > '9') continue;
        if (leading && c == '0') continue;
        leading = false;
        ++digits;
    }
    // Any decimal of 15 significant digits survives a trip through a double, but not any of 16.
    return digits > 15;
}

}  // namespace

// Each branch starts with st = i and moves i past its token. A token's text is the piece as
// written, and its upper is the form it is compared by: upper-cased for a word, without the quotes
// and in its own case for a quoted name. Apart from comments, joining the texts gives the input
// back.
std::vector<Token> Tokenize(const std::string& s) {
    std::vector<Token> out;
    size_t i = 0, n = s.size();
    while (i < n) {
        char c = s[i];
        size_t st = i;
        if (std::isspace(static_cast<unsigned char>(c))) {
            while (i < n && std::isspace(static_cast<unsigned char>(s[i]))) ++i;
            out.push_back({Token::Space, s.substr(st, i - st), ""});
        } else if (c == '-' && i + 1 < n && s[i + 1] == '-') {
            while (i < n && s[i] != '\n') ++i;
            // The newline that ends the comment is not consumed; it is read as white space on the
            // next turn.
            out.push_back({Token::Space, " ", ""});
        } else if (c == '/' && i + 1 < n && s[i + 1] == '*') {
            size_t e = s.find("*/", i + 2);
            // An unclosed comment runs to the end of the text and raises no error, unlike an
            // unclosed quote.
            i = e == std::string::npos ? n : e + 2;
            out.push_back({Token::Space, " ", ""});
        } else if (c == '\'') {
            ++i;
            for (;;) {
                if (i >= n) throw OraErr(1756, "quoted string not properly terminated");
                if (s[i] == '\'') {
                    // Two quotes in a row are one quote inside the literal: in 'it''s' the scan
                    // steps over the pair and ends at the last quote. The text keeps the doubled
                    // form, which SQLite reads the same way.
                    if (i + 1 < n && s[i + 1] == '\'') { i += 2; continue; }
                    ++i;
                    break;
                }
                ++i;
            }
            out.push_back({Token::String, s.substr(st, i - st), ""});
        } else if (c == '"') {
            size_t e = s.find('"', i + 1);
            if (e == std::string::npos) throw OraErr(1740, "missing double quote in identifier");
            i = e + 1;
            out.push_back({Token::Quoted, s.substr(st, i - st), s.substr(st + 1, e - st - 1)});
        } else if (c == ':' && i + 1 < n && (IsWordChar(s[i + 1]) || s[i + 1] == '"')) {
            // A colon starts a bind when a word character or a double quote follows it, so :=
            // falls through to the punctuation branch and :1 is a bind named 1.
            ++i;
            std::string name;
            if (s[i] == '"') {
                size_t e = s.find('"', i + 1);
                if (e == std::string::npos) throw OraErr(1740, "missing double quote in identifier");
                name = s.substr(i + 1, e - i - 1);
                i = e + 1;
            } else {
                while (i < n && IsWordChar(s[i])) ++i;
                // Upper-casing makes :id and :ID one name; a bind in double quotes keeps its case.
                name = Upper(s.substr(st + 1, i - st - 1));
            }
            out.push_back({Token::Bind, s.substr(st, i - st), name});
        } else if (std::isdigit(static_cast<unsigned char>(c)) || (c == '.' && i + 1 < n && std::isdigit(static_cast<unsigned char>(s[i + 1])))) {
            while (i < n && (std::isdigit(static_cast<unsigned char>(s[i])) || s[i] == '.')) ++i;
            // The exponent is taken when digits follow it: 1e-5 is one number, while 1em is the
            // number 1 followed by the word em.
            if (i < n && (s[i] == 'e' || s[i] == 'E') && i + 1 < n &&
                (std::isdigit(static_cast<unsigned char>(s[i + 1])) || ((s[i + 1] == '+' || s[i + 1] == '-') && i + 2 < n && std::isdigit(static_cast<unsigned char>(s[i + 2]))))) {
                i += 2;
                while (i < n && std::isdigit(static_cast<unsigned char>(s[i]))) ++i;
            }
            out.push_back({Token::Number, s.substr(st, i - st), ""});
        } else if (IsWordChar(c)) {
            while (i < n && IsWordChar(s[i])) ++i;
            std::string w = s.substr(st, i - st);
            out.push_back({Token::Word, w, Upper(w)});
        } else {
            // These pairs have to come out as one token, because the rewrites look for || or <= as
            // a whole. Any other character becomes a token of its own.
            static const char* two[] = {"<=", ">=", "<>", "!=", "||", ":=", "=>", "^="};
            std::string p(1, c);
            for (const char* t : two)
                if (i + 1 < n && s[i] == t[0] && s[i + 1] == t[1]) p = t;
            i += p.size();
            out.push_back({Token::Punct, p, p});
        }
    }
    return out;
}

namespace {

using Toks = std::vector<Token>;

// Compares against upper-case text. Strings, quoted names and binds do not match, so a column
// named "FROM" is not taken for the keyword.
bool Is(const Token& t, const char* w) { return (t.kind == Token::Word || t.kind == Token::Punct) && t.upper == w; }

// Starts at i itself, so callers pass i + 1 to look beyond a token. With nothing left the result
// is t.size() or more, since a start past the end comes back unchanged; test it before indexing.
size_t NextSig(const Toks& t, size_t i) {
    while (i < t.size() && t[i].kind == Token::Space) ++i;
    return i;
}

// Looks strictly before i, unlike NextSig, so passing t.size() finds the last significant token.
size_t PrevSig(const Toks& t, size_t i) {  // index of the previous significant token, or npos
    while (i > 0) {
        --i;
        if (t[i].kind != Token::Space) return i;
    }
    return std::string::npos;
}

// Joins the half-open range [a, b); a range that reaches past the end is cut there.
std::string Join(const Toks& t, size_t a, size_t b) {
    std::string s;
    for (size_t i = a; i < b && i < t.size(); ++i) s += t[i].text;
    return s;
}

// Wraps finished SQL in one token. Its upper form is the whole text, such as 1 = 1, which matches
// no keyword, so the later passes leave it alone.
Token Literal(const std::string& text) { return {Token::Word, text, Upper(text)}; }

// The tokens are emptied but keep their places, so indices held by the caller stay valid. As Space
// tokens they are skipped by NextSig and PrevSig and add nothing to Join.
void Blank(Toks& t, size_t a, size_t b) {
    for (size_t i = a; i < b && i < t.size(); ++i) t[i] = {Token::Space, "", ""};
}

// Index just past an expression starting at i, ending at a depth-0 comma,
// closing parenthesis, one of the stop words, or the end.
size_t ExprEnd(const Toks& t, size_t i, std::initializer_list<const char*> stops) {
    // Commas and stop words count at depth 0: in nvl(a, 1) + 2 ROWS the inner comma is passed over
    // and ROWS ends the expression.
    int depth = 0;
    for (; i < t.size(); ++i) {
        if (Is(t[i], "(")) ++depth;
        else if (Is(t[i], ")")) { if (depth == 0) return i; --depth; }
        else if (depth == 0) {
            if (Is(t[i], ",") || Is(t[i], ";")) return i;
            for (const char* s : stops) if (t[i].kind == Token::Word && t[i].upper == s) return i;
        }
    }
    return i;
}

// ---- Oracle's ||
// SQLite's || gives null when either side is null; Oracle's counts a null as
// an empty text. Each a || b becomes ora_concat(a, b), its operands the ones
// Oracle's precedence gives: || ranks with binary + and - (from the left),
// after signs, * and /. SQLite binds || first, so its grouping is not used.

// Tokens that carry text (a blanked token or DATE before its literal do not).
bool Shown(const Token& k) { return k.kind != Token::Space && !k.text.empty(); }

// The operator rewrites use this in place of PrevSig because they run after Simple, which leaves a
// DATE token a Word with no text. PrevSig would stop there; this walks past it.
size_t PrevShown(const Toks& t, size_t i) {
    while (i > 0)
        if (Shown(t[--i])) return i;
    return std::string::npos;
}

size_t NextShown(const Toks& t, size_t i) {
    while (i < t.size() && !Shown(t[i])) ++i;
    return i;
}

// Words that are never a value or a function's name.
bool Keyword(const Token& k) {
    // A word that is not listed counts as a name, NULL included, so a || NULL has two operands.
    // Adding a word here stops the operand walks below from accepting it as an operand or a
    // function name.
    static const char* const kWords[] = {
        "SELECT", "DISTINCT", "UNIQUE", "ALL", "FROM", "WHERE", "AND", "OR", "NOT", "CASE", "WHEN", "THEN", "ELSE",
        "END", "ON", "IN", "VALUES", "BY", "HAVING", "RETURN", "RETURNING", "IS", "LIKE", "BETWEEN", "EXISTS",
        "UNION", "INTERSECT", "EXCEPT", "MINUS", "AS", "INTO", "SET", "USING", "JOIN", "ESCAPE", "LIMIT", "OFFSET",
        "WITH", "GLOB", "DEFAULT", "ORDER", "GROUP", "OVER", "COLLATE"};
    if (k.kind != Token::Word) return false;
    for (const char* w : kWords)
        if (k.upper == w) return true;
    return false;
}

// Whether a token can end an operand (so a sign after it is binary).
bool EndsOperand(const Token& k) {
    switch (k.kind) {
        case Token::String: case Token::Number: case Token::Bind: case Token::Quoted: return true;
        case Token::Punct: return k.upper == ")";
        // END is a listed keyword but closes a CASE, and that is an operand as a whole.
        case Token::Word: return !Keyword(k) || k.upper == "END";
        default: return false;
    }
}

bool IsSign(const Token& k) { return k.kind == Token::Punct && (k.upper == "-" || k.upper == "+" || k.upper == "~"); }
bool IsName(const Token& k) { return (k.kind == Token::Word && !Keyword(k)) || k.kind == Token::Quoted; }

// The start of the operand that ends at e (npos when there is none).
size_t OperandStart(const Toks& t, size_t e) {
    // Walks back in three stages: the core (parentheses with a function name, CASE ... END, or one
    // token), then qualifiers, then unary signs. For - t.f(x) with e at the closing parenthesis, s
    // goes from the opening one to f, to t, to the minus sign.
    size_t s = std::string::npos;
    if (Is(t[e], ")")) {
        int depth = 0;
        // The test comes before the decrement, so the body sees e down to 0 and the unsigned index
        // does not wrap.
        for (size_t p = e + 1; p-- > 0;) {
            if (Is(t[p], ")")) ++depth;
            else if (Is(t[p], "(") && --depth == 0) { s = p; break; }
        }
        if (s == std::string::npos) return s;
        size_t q = PrevShown(t, s);
        if (q != std::string::npos && Is(t[q], "OVER")) {
            // a window function: its call before OVER
            size_t r = PrevShown(t, q);
            // In sum(x) OVER (...) the parentheses just matched are the window, so the operand
            // starts where the call before OVER starts.
            return r != std::string::npos && Is(t[r], ")") ? OperandStart(t, r) : std::string::npos;
        }
        if (q != std::string::npos && IsName(t[q])) s = q;  // a call
    } else if (Is(t[e], "END")) {
        int depth = 0;
        for (size_t p = e + 1; p-- > 0;) {
            if (Is(t[p], "END")) ++depth;
            else if (Is(t[p], "CASE") && --depth == 0) { s = p; break; }
        }
        if (s == std::string::npos) return s;
    } else if (t[e].kind == Token::String || t[e].kind == Token::Number || t[e].kind == Token::Bind || IsName(t[e])) {
        s = e;
    } else {
        return s;
    }
    // a qualified name or call (a.b, s.f(x))
    for (;;) {
        size_t dot = PrevShown(t, s);
        if (dot == std::string::npos || !Is(t[dot], ".")) break;
        size_t q = PrevShown(t, dot);
        if (q == std::string::npos || !IsName(t[q])) break;
        s = q;
    }
    // unary signs bind before ||
    for (;;) {
        size_t u = PrevShown(t, s);
        if (u == std::string::npos || !IsSign(t[u])) break;
        size_t before = PrevShown(t, u);
        // A sign after an operand is binary and left to the caller. In a - -b the walk from b
        // takes the second minus and stops at the first, because a stands before it.
        if (before != std::string::npos && EndsOperand(t[before])) break;
        s = u;
    }
    return s;
}

// The last token of the operand that starts at s (npos when there is none).
size_t OperandEnd(const Toks& t, size_t s) {
    while (s < t.size() && IsSign(t[s])) s = NextShown(t, s + 1);
    if (s >= t.size()) return std::string::npos;
    // Matches parentheses forward from the one at open. npos means the text ended first, which the
    // callers pass on as "no operand".
    auto close = [&t](size_t open) {
        int depth = 0;
        for (size_t p = open; p < t.size(); ++p) {
            if (Is(t[p], "(")) ++depth;
            else if (Is(t[p], ")") && --depth == 0) return p;
        }
        return std::string::npos;
    };
    if (Is(t[s], "(")) return close(s);
    if (Is(t[s], "CASE")) {
        int depth = 0;
        for (size_t p = s; p < t.size(); ++p) {
            if (Is(t[p], "CASE")) ++depth;
            else if (Is(t[p], "END") && --depth == 0) return p;
        }
        return std::string::npos;
    }
    if (t[s].kind == Token::String || t[s].kind == Token::Number || t[s].kind == Token::Bind) return s;
    if (!IsName(t[s])) return std::string::npos;
    size_t e = s;
    for (;;) {
        size_t n = NextShown(t, e + 1);
        if (n < t.size() && Is(t[n], ".")) {
            size_t w = NextShown(t, n + 1);
            if (w >= t.size() || !IsName(t[w])) return std::string::npos;
            e = w;
            continue;
        }
        if (n < t.size() && Is(t[n], "(")) {
            e = close(n);
            if (e == std::string::npos) return e;
            size_t o = NextShown(t, e + 1);
            // sum(x) OVER (...) and sum(x) OVER w are one operand each, so the end moves on to the
            // end of the window.
            if (o < t.size() && Is(t[o], "OVER")) {
                size_t w = NextShown(t, o + 1);
                if (w < t.size() && Is(t[w], "(")) return close(w);
                if (w < t.size() && IsName(t[w])) return w;
                return std::string::npos;
            }
        }
        return e;
    }
}

// Nesting of each token in parentheses and CASE ... END.
std::vector<int> Nesting(const Toks& t) {
    // Both ends of a pair get the depth outside them and what lies between gets one more: in f(a)
    // the tokens f, ( and ) have 0 and a has 1. That is why closers are counted before the store
    // and openers after it.
    std::vector<int> at(t.size());
    int depth = 0;
    for (size_t i = 0; i < t.size(); ++i) {
        if (Is(t[i], ")") || Is(t[i], "END")) --depth;
        at[i] = depth;
        if (Is(t[i], "(") || Is(t[i], "CASE")) ++depth;
    }
    return at;
}

// Longest name given to an item below: an item that holds text rewritten
// before (a nested statement's, with its own names) is named by its first
// bytes, so names cannot grow with each level of nesting.
constexpr size_t kMaxItemName = 4000;

// A select-list item with a || or a / and no alias is named as SQLite would
// name it before the rewrite: the text it was written in.
void NameRewrittenItems(Toks& t) {
    // Has to run before Divisions and Concats, which melt an item's tokens into calls. Here a is
    // the first shown token of the current item and b looks for its end; comparing at[b] with d
    // keeps commas inside calls from ending the item.
    const std::vector<int> at = Nesting(t);
    std::vector<std::pair<size_t, std::string>> names;  // insert after token, the alias
    for (size_t i = 0; i < t.size(); ++i) {
        if (!Is(t[i], "SELECT")) continue;
        size_t a = NextShown(t, i + 1);
        while (a < t.size() && (Is(t[a], "DISTINCT") || Is(t[a], "UNIQUE") || Is(t[a], "ALL"))) a = NextShown(t, a + 1);
        const int d = at[i];
        for (size_t b = a;; ++b) {
            const bool end = b >= t.size() || at[b] < d ||
                             (at[b] == d && (Is(t[b], ",") || Is(t[b], ";") || Is(t[b], "FROM") || Is(t[b], "INTO") ||
                                             Is(t[b], "UNION") || Is(t[b], "INTERSECT") || Is(t[b], "EXCEPT")));
            if (!end) continue;
            bool rewritten = false;
            // Operators at any depth count, since one inside a call or a scalar subquery changes
            // the item's text as well.
            for (size_t k = a; k < b && k < t.size(); ++k) rewritten = rewritten || Is(t[k], "||") || Is(t[k], "/");
            size_t last = PrevShown(t, b);
            if (rewritten && last != std::string::npos && last >= a) {
                size_t prev = PrevShown(t, last);
                // The last token is an alias when it is a name that follows AS or a complete
                // operand: a || b x has the alias x, while in a || b the name b follows an
                // operator.
                bool aliased = IsName(t[last]) && prev != std::string::npos && prev >= a &&
                               (Is(t[prev], "AS") || EndsOperand(t[prev]));
                if (!aliased) {
                    std::string name;
                    // Stops adding once the limit is passed, so a very long item is not copied in
                    // full; the exact cut comes below.
                    for (size_t k = a; k <= last && name.size() <= kMaxItemName; ++k) name += t[k].text;
                    size_t f = name.find_first_not_of(" \t\r\n");
                    name = f == std::string::npos ? "" : name.substr(f);
                    if (name.size() > kMaxItemName) {
                        size_t cut = kMaxItemName;  // at a character's first byte
                        while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80) --cut;
                        name.resize(cut);
                    }
                    std::string quoted = "\"";
                    for (char c : name) quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
                    // Noted here and inserted later, because an insertion now would shift the
                    // tokens against at, a and b. Items of a nested SELECT are noted after those
                    // of the outer one, so the places are not yet in order.
                    names.emplace_back(last, quoted + "\"");
                }
            }
            // An item that ends at anything but a comma of this level was the last of its SELECT.
            if (b >= t.size() || !Is(t[b], ",") || at[b] != d) break;
            a = NextShown(t, b + 1);
            // The loop's ++b then brings b to a, the start of the next item.
            b = a - 1;
            if (a >= t.size()) break;
        }
    }
    // from the last place back, so that the places before stay where they are
    std::sort(names.begin(), names.end(), [](const auto& x, const auto& y) { return x.first < y.first; });
    for (size_t k = names.size(); k-- > 0;) {
        // One token with an empty upper form, so that a || or / inside the quoted name is not
        // taken for an operator by the passes that follow.
        Token alias{Token::Word, " AS " + names[k].second, ""};
        t.insert(t.begin() + static_cast<long>(names[k].first) + 1, alias);
    }
}

bool IsAdditiveOp(const Token& k) { return k.kind == Token::Punct && (k.upper == "+" || k.upper == "-"); }
bool IsProductOp(const Token& k) { return k.kind == Token::Punct && (k.upper == "*" || k.upper == "/" || k.upper == "%"); }

// The left operand of a || ending at le: the terms joined by +, -, * and /
// before it (a call made here is a whole operand; npos when there is none).
// before[k] is the token shown before the call made at k, so that a long
// chain is not walked again for each of its operators.
size_t ConcatLeftStart(const Toks& t, size_t le, const std::vector<int>& args, const std::vector<size_t>& before) {
    // In a + b * 2 || c with le at 2 the walk goes from 2 to b to a, and the call becomes
    // ora_concat(a + b * 2, c). A token with args above 0 already holds a concat call and is taken
    // as one operand without a further look.
    size_t ls = args[le] > 0 ? le : OperandStart(t, le);
    while (ls != std::string::npos) {
        const size_t op = args[ls] > 0 ? before[ls] : PrevShown(t, ls);
        if (op == std::string::npos || !(IsAdditiveOp(t[op]) || IsProductOp(t[op]))) break;
        const size_t pe = PrevShown(t, op);
        if (pe == std::string::npos || !EndsOperand(t[pe])) break;
        const size_t ps = args[pe] > 0 ? pe : OperandStart(t, pe);
        if (ps == std::string::npos) break;
        ls = ps;
    }
    return ls;
}

// The right operand of a || starting at rs: the product that starts there.
size_t ConcatRightEnd(const Toks& t, size_t rs) {
    // A + or - ends the right operand, because these rank with || from the left: a || b * c + d
    // takes b * c here, and + d applies to the result.
    size_t re = OperandEnd(t, rs);
    while (re != std::string::npos) {
        const size_t op = NextShown(t, re + 1);
        if (op >= t.size() || !IsProductOp(t[op])) break;
        const size_t ns = NextShown(t, op + 1);
        const size_t ne = ns >= t.size() ? std::string::npos : OperandEnd(t, ns);
        if (ne == std::string::npos) break;
        re = ne;
    }
    return re;
}

void Concats(Toks& t) {
    if (std::none_of(t.begin(), t.end(), [](const Token& k) { return Is(k, "||"); })) return;
    // On a || b || c the first operator writes ora_concat(a, b) at the place of b; the second
    // finds that token as its left operand and extends it to ora_concat(a, b, c).
    const std::vector<int> at = Nesting(t);
    std::vector<size_t> ops;
    for (size_t i = 0; i < t.size(); ++i)
        if (Is(t[i], "||")) ops.push_back(i);
    // the innermost first, and left to right: a rewritten a || b is one
    // token, the left operand of the next ||
    std::stable_sort(ops.begin(), ops.end(), [&at](size_t x, size_t y) { return at[x] > at[y]; });
    // A chain a || b || c is one call of up to kMaxArgs operands (within
    // SQLite's limit on a function's arguments), then a call of that call and
    // the next ones. Calls nested deeper than SQLite's parser takes are left
    // as they are (SQLite refuses the statement), so the copies of nested
    // operands stay bounded.
    constexpr int kMaxArgs = 100, kMaxNesting = 100;
    // These run parallel to t: nesting is how deep the calls in a token's text go, args the
    // operand count of the call it holds, 0 for none. This pass blanks tokens but inserts and
    // erases none, which keeps the arrays aligned.
    std::vector<int> nesting(t.size(), 0), args(t.size(), 0);
    std::vector<size_t> before(t.size(), std::string::npos);
    for (size_t i : ops) {
        if (at[i] > kMaxNesting) continue;  // deeper than SQLite's parser goes
        size_t le = PrevShown(t, i);
        size_t ls = le == std::string::npos ? le : ConcatLeftStart(t, le, args, before);
        size_t rs = NextShown(t, i + 1);
        size_t re = rs >= t.size() ? std::string::npos : ConcatRightEnd(t, rs);
        if (ls == std::string::npos || re == std::string::npos) continue;  // SQLite reports it
        int inner = 0;
        for (size_t k = rs; k <= re; ++k) inner = std::max(inner, nesting[k]);
        // a call on the left, bare or in parentheses, takes the operand as
        // its next one (|| with nulls as empty texts is associative)
        size_t head = ls;
        // For (a || b) || c the tokens shown from ls to le are one pair of parentheses around one
        // call. head then points at the call, and blanking ls to re drops the parentheses with it.
        if (Is(t[ls], "(") && Is(t[le], ")")) {
            const size_t in = PrevShown(t, le);
            if (in != std::string::npos && PrevShown(t, in) == ls) head = in;
        }
        // Has to be read before Blank wipes the range. What stands before the left operand also
        // stands before the finished call, so the value is handed on to the new token.
        const size_t shownBefore = args[ls] > 0 ? before[ls] : PrevShown(t, ls);
        if ((ls == le || head != ls) && args[head] > 0 && args[head] < kMaxArgs) {
            std::string text = std::move(t[head].text);
            // Removes the call's closing parenthesis so that the new operand goes in before it.
            text.pop_back();
            text += ", " + Join(t, rs, re + 1) + ")";
            // Extending a call adds no level to the operands already in it; the new operand alone
            // can make it deeper.
            const int n = args[head] + 1, depth = std::max(nesting[head], inner + 1);
            Blank(t, ls, re + 1);
            t[re] = {Token::Word, std::move(text), ""};
            args[re] = n;
            nesting[re] = depth;
            before[re] = shownBefore;
            continue;
        }
        for (size_t k = ls; k <= le; ++k) inner = std::max(inner, nesting[k]);
        // Past the limit the loop ends, so this || and those after it in ops stay as they are.
        if (inner >= kMaxNesting) break;
        // Both operands are joined into text before Blank empties their tokens; the other order
        // would lose them.
        std::string text = "ora_concat(" + Join(t, ls, le + 1) + ", " + Join(t, rs, re + 1) + ")";
        Blank(t, ls, re + 1);
        // at the end of its place: the next || of a chain finds it at once
        t[re] = {Token::Word, std::move(text), ""};
        nesting[re] = inner + 1;
        args[re] = 2;
        before[re] = shownBefore;
    }
}

// ---- Oracle's /
// Oracle divides exactly, and a zero divisor is an error (ORA-01476) where
// SQLite's / gives null: each a / b becomes ora_div(a, b), its operands the
// ones Oracle's precedence gives (*, / and % from the left; signs bind
// first, || after, so this runs before the || rewrite).

void Divisions(Toks& t) {
    if (std::none_of(t.begin(), t.end(), [](const Token& k) { return Is(k, "/"); })) return;
    // a * b / c becomes ora_div(a * b, c), while a / b * c becomes ora_div(a, b) * c: the dividend
    // reaches back to the start of the product, the divisor is a single operand.
    const std::vector<int> at = Nesting(t);
    std::vector<size_t> ops;
    for (size_t i = 0; i < t.size(); ++i)
        if (Is(t[i], "/")) ops.push_back(i);
    // the innermost first, and left to right: a rewritten a / b is one
    // token, the left operand of the next operator
    std::stable_sort(ops.begin(), ops.end(), [&at](size_t x, size_t y) { return at[x] > at[y]; });
    std::map<size_t, std::vector<std::string>> quotients;  // per rewritten token: its operands
    for (size_t i : ops) {
        if (!Is(t[i], "/")) continue;  // within an operand rewritten before
        size_t le = PrevShown(t, i);
        size_t ls = le == std::string::npos ? le : OperandStart(t, le);
        // the dividend is the whole product before the /
        while (ls != std::string::npos) {
            const size_t op = PrevShown(t, ls);
            if (op == std::string::npos || !IsProductOp(t[op])) break;
            const size_t pe = PrevShown(t, op);
            const size_t ps = pe == std::string::npos ? pe : OperandStart(t, pe);
            if (ps == std::string::npos) break;
            ls = ps;
        }
        size_t rs = NextShown(t, i + 1);
        size_t re = rs >= t.size() ? std::string::npos : OperandEnd(t, rs);
        if (ls == std::string::npos || re == std::string::npos) {
            t[i].text = " * 1.0 / ";  // SQLite reports what is wrong with it
            continue;
        }
        // a / b / c is ora_div(a, b, c): a chain of divisions nests one
        // level per 100 of them (SQLite's parser takes little nesting, and
        // a function at most 127 arguments)
        auto chain = quotients.find(ls);
        std::vector<std::string> parts;
        // With ls == le the left side is a bare quotient, and its operand list is reused: a / b /
        // c grows from (a, b) to (a, b, c). In a / b * c / d the first call is part of a product,
        // so the result is ora_div(ora_div(a, b) * c, d).
        if (ls == le && chain != quotients.end() && chain->second.size() < 100) parts = chain->second;
        else parts.push_back(Join(t, ls, le + 1));
        parts.push_back(Join(t, rs, re + 1));
        std::string text = "ora_div(";
        for (size_t k = 0; k < parts.size(); ++k) text += (k ? ", " : "") + parts[k];
        text += ")";
        Blank(t, ls, re + 1);
        // Stands at ls, the key in quotients, where the next / of the chain looks it up. With an
        // empty upper form the token is a Word but no keyword, so OperandStart accepts it as a
        // name.
        t[ls] = {Token::Word, text, ""};
        quotients[ls] = std::move(parts);
    }
}

// Turns the tokens of a statement or expression into SQLite text and numbers its binds in the
// Plan. One object serves a whole translation. The Plan is held by reference and the bind map by
// pointer, so both must outlive it.
class Rewriter {
public:
    // maxText bounds the SQLite text of any part: rewrites that feed text
    // already rewritten to the next level must not grow without end.
    Rewriter(Plan& plan, std::map<std::string, int>* plsqlBinds, size_t maxText)
        : plan_(plan), plsql_(plsqlBinds), maxText_(maxText) {}

    // Rewrites tokens [a, b) into SQLite text.
    std::string Run(Toks t) {
        // The first four passes match keywords and move tokens about. ConnectBy precedes Rownum
        // because CONNECT BY ROWNUM <= n would otherwise be taken for a row limit. Simple then
        // settles the text of single tokens, and the operator rewrites come last because they join
        // those texts into larger ones.
        DateArithmetic(t);
        ConnectBy(t);
        Rownum(t);
        Paging(t);
        for (size_t i = 0; i < t.size(); ++i) Simple(t, i);
        if (std::any_of(t.begin(), t.end(), [](const Token& k) { return Is(k, "||") || Is(k, "/"); }))
            NameRewrittenItems(t);
        Divisions(t);
        Concats(t);
        std::string text = Join(t, 0, t.size());
        // Rownum calls Run again for its bound, so inner text meets this limit as well as the
        // whole statement.
        if (text.size() > maxText_) throw OraErr(900, "invalid SQL statement");
        return text;
    }

    // Numbers start at 1 and match both SQLite's ?1, ?2 and the place in bindNames. In plain SQL a
    // = :x OR b = :x gives ?1 and ?2, with X listed twice; in a PL/SQL block, where a map is
    // given, both are ?1.
    int BindNumber(const std::string& name) {
        if (!plsql_) {
            plan_.bindNames.push_back(name);
            return static_cast<int>(plan_.bindNames.size());
        }
        auto it = plsql_->find(name);
        if (it != plsql_->end()) return it->second;
        plan_.bindNames.push_back(name);
        // In a block bindDirs grows in step with bindNames, so number k is entry k - 1 in both. 32
        // is the start value of a bind that is read; PlsqlStatement sets 16 for a target or adds
        // it, which gives 48 for a bind that is both.
        plan_.bindDirs.push_back(32);
        int k = static_cast<int>(plan_.bindNames.size());
        (*plsql_)[name] = k;
        return k;
    }

private:
    // Changes the text of token i but not its kind or upper, so later tokens still recognise it by
    // what was written. A construct of several tokens is written into one and the rest is blanked,
    // which keeps the caller's index valid.
    void Simple(Toks& t, size_t i) {
        Token& k = t[i];
        if (k.kind == Token::Bind) {
            // Tried before the plain case, or :a.COUNT would come out as ?1 with .COUNT behind it.
            if (plsql_ && ArrayReference(t, i)) return;
            k.text = "?" + std::to_string(BindNumber(k.upper));
            return;
        }
        if (k.kind == Token::Quoted) {
            // A quoted name goes into the SQL as it stands; upper holds it without quotes, in its
            // own case.
            plan_.quotedNames.push_back(k.upper);
            return;
        }
        // Oracle treats an empty text as null, SQLite does not. The token stays a String, so the
        // operand walks still accept it.
        if (k.kind == Token::String && k.text == "''") { k.text = "NULL"; return; }
        // SQLite would read it as a double: its value comes from the text
        if (k.kind == Token::Number && LongNumber(k.text)) { k.text = "(ora_number('" + k.text + "'))"; return; }
        if (k.kind != Token::Word) return;
        size_t p = PrevSig(t, i);
        // The neighbours decide how a word is read: after a dot, or before a parenthesis, a word
        // such as SYSDATE can be an ordinary name and is then left alone.
        bool afterDot = p != std::string::npos && Is(t[p], ".");
        size_t nx = NextSig(t, i + 1);
        bool call = nx < t.size() && Is(t[nx], "(");
        if (k.upper == "ROWID" && !call) {
            // the ROWID text of the row; "t.rowid" keeps its qualifier
            if (afterDot) {
                size_t q = PrevSig(t, p);
                if (q != std::string::npos && (t[q].kind == Token::Word || t[q].kind == Token::Quoted)) {
                    // t.rowid becomes ora_rowid(t.rowid). The qualifier moves into the call, so
                    // its own token and the dot are blanked.
                    k.text = "ora_rowid(" + t[q].text + ".rowid)";
                    Blank(t, q, i);
                }
                return;
            }
            k.text = "ora_rowid(rowid)";
            return;
        }
        if (afterDot) return;
        if (k.upper == "SYS" && nx < t.size() && Is(t[nx], ".")) {
            size_t w = NextSig(t, nx + 1);
            // SYS.DUAL is cut down to DUAL: SYS and the dot go, and DUAL gets its own turn in the
            // caller's loop.
            if (w < t.size() && Is(t[w], "DUAL")) { Blank(t, i, w); return; }
        }
        if ((k.upper == "DBTIMEZONE" || k.upper == "SESSIONTIMEZONE") && !call) k.text = "ora_timezone()";
        else if ((k.upper == "SYSDATE" || k.upper == "CURRENT_DATE") && !call) k.text = "ora_sysdate()";
        else if ((k.upper == "SYSTIMESTAMP" || k.upper == "CURRENT_TIMESTAMP" || k.upper == "LOCALTIMESTAMP") && !call) k.text = "ora_systimestamp()";
        else if (k.upper == "USER" && !call && !(nx < t.size() && Is(t[nx], "."))) k.text = "ora_user()";
        else if (k.upper == "MINUS") k.text = "EXCEPT";
        else if (k.upper == "ROWNUM") k.text = "ROW_NUMBER() OVER ()";
        else if ((k.upper == "DATE" || k.upper == "TIMESTAMP") && nx < t.size() && t[nx].kind == Token::String) {
            // SQLite has no typed literals, so the keyword loses its text and the literal stays.
            // '2024-01-02' is 12 characters with its quotes and index 11 is the closing one, so
            // DATE '2024-01-02' becomes '2024-01-02 00:00:00'. A DATE literal of another length is
            // not changed.
            k.text = "";
            std::string lit = t[nx].text;
            if (k.upper == "DATE" && lit.size() == 12) lit.insert(11, " 00:00:00");
            t[nx].text = lit;
        } else if (nx < t.size() && Is(t[nx], ".")) {
            size_t w = NextSig(t, nx + 1);
            if (w < t.size() && t[w].kind == Token::Word && (t[w].upper == "NEXTVAL" || t[w].upper == "CURRVAL")) {
                // seq.NEXTVAL becomes ora_nextval('SEQ'); the dot and NEXTVAL are blanked.
                k.text = (t[w].upper == "NEXTVAL" ? "ora_nextval('" : "ora_currval('") + k.upper + "')";
                Blank(t, i + 1, w + 1);
            }
        }
    }

    // ":a.COUNT", ":a.FIRST", ":a.LAST" and ":a(i)" (i a number or a bind)
    // of a PL/SQL block become named parameters filled at run time.
    bool ArrayReference(Toks& t, size_t i) {
        // Every return of false comes before a bind has been numbered, so the caller can go on and
        // treat the name as a plain bind.
        ArrayRef r;
        size_t nx = NextSig(t, i + 1), end = 0;
        if (nx < t.size() && Is(t[nx], ".")) {
            size_t w = NextSig(t, nx + 1);
            if (w >= t.size() || t[w].kind != Token::Word) return false;
            if (t[w].upper == "COUNT") r.kind = ArrayRef::Count;
            else if (t[w].upper == "FIRST") r.kind = ArrayRef::First;
            else if (t[w].upper == "LAST") r.kind = ArrayRef::Last;
            else return false;
            r.bind = BindNumber(t[i].upper);
            end = w + 1;
        } else if (nx < t.size() && Is(t[nx], "(")) {
            size_t a = NextSig(t, nx + 1), close = NextSig(t, a + 1);
            // The index has to be one token right before the closing parenthesis; :a(:i + 1) is
            // refused here.
            if (close >= t.size() || !Is(t[close], ")")) return false;
            r.kind = ArrayRef::Element;
            if (t[a].kind == Token::Number) {
                r.bind = BindNumber(t[i].upper);
                r.index = std::atoll(t[a].text.c_str());
            } else if (t[a].kind == Token::Bind) {
                r.bind = BindNumber(t[i].upper);
                // The array is numbered before its index, as they stand in the text.
                r.indexBind = BindNumber(t[a].upper);
            } else {
                return false;
            }
            end = close + 1;
        } else {
            return false;
        }
        plan_.arrayRefs.push_back(r);
        // The name is made from the entry's position in arrayRefs, so the order of that list must
        // not change afterwards. Blanking what follows keeps the index from being written out a
        // second time.
        t[i].text = ArrayRefName(plan_.arrayRefs.size() - 1);
        Blank(t, i + 1, end);
        return true;
    }

    // SYSDATE + n, SYSDATE - n (days, fractions allowed): the date moves.
    // The operand is a number, a bind or a parenthesised expression.
    void DateArithmetic(Toks& t) {
        // SYSDATE - 1/24 becomes ora_date_add(SYSDATE, -(1/24)). The SYSDATE token itself is kept,
        // so Simple still turns it into ora_sysdate(), and the division is left for Divisions.
        for (size_t i = 0; i < t.size(); ++i) {
            if (!(Is(t[i], "SYSDATE") || Is(t[i], "CURRENT_DATE"))) continue;
            size_t op = NextSig(t, i + 1);
            if (op >= t.size() || !(Is(t[op], "+") || Is(t[op], "-"))) continue;
            size_t v = NextSig(t, op + 1);
            if (v >= t.size()) continue;
            // end is one past the operand: v + 1 for a number or a bind, or one past the matching
            // parenthesis.
            size_t end = v + 1;
            if (Is(t[v], "(")) {
                int depth = 0;
                for (end = v; end < t.size(); ++end) {
                    if (Is(t[end], "(")) ++depth;
                    if (Is(t[end], ")") && --depth == 0) { ++end; break; }
                }
            } else if (t[v].kind != Token::Number && t[v].kind != Token::Bind) {
                continue;
            }
            // a division right after the operand belongs to it (sysdate - 1/24)
            size_t div = NextSig(t, end);
            if (div < t.size() && Is(t[div], "/")) {
                size_t d2 = NextSig(t, div + 1);
                if (d2 < t.size() && (t[d2].kind == Token::Number || t[d2].kind == Token::Bind)) end = d2 + 1;
            }
            // Copied out first, because the erase below removes these tokens from t.
            Toks operand(t.begin() + static_cast<long>(v), t.begin() + static_cast<long>(end));
            std::string sign = Is(t[op], "-") ? "-" : "";
            Toks head = Tokenize("ora_date_add(");
            // The parentheses make the sign cover the whole operand, not just its first term.
            Toks mid = Tokenize(", " + sign + "(");
            Toks tail = Tokenize("))");
            Toks repl = head;
            repl.push_back(t[i]);
            repl.insert(repl.end(), mid.begin(), mid.end());
            repl.insert(repl.end(), operand.begin(), operand.end());
            repl.insert(repl.end(), tail.begin(), tail.end());
            t.erase(t.begin() + static_cast<long>(i), t.begin() + static_cast<long>(end));
            t.insert(t.begin() + static_cast<long>(i), repl.begin(), repl.end());
            i += repl.size();
        }
    }

    // SELECT ... FROM DUAL CONNECT BY LEVEL <= n: a recursive row generator,
    // at any nesting level.
    void ConnectBy(Toks& t) {
        // Replaces the first CONNECT BY and then calls itself on the changed tokens, because the
        // insertion makes depthAt and the indices stale. Each call takes away one CONNECT, so the
        // recursion ends.
        std::vector<int> depthAt(t.size());
        int depth = 0;
        for (size_t i = 0; i < t.size(); ++i) {
            if (Is(t[i], ")")) --depth;
            depthAt[i] = depth;
            if (Is(t[i], "(")) ++depth;
        }
        for (size_t i = 0; i < t.size(); ++i) {
            if (!Is(t[i], "CONNECT")) continue;
            // Each index is greater than the one before it, so the test of op against the size,
            // made first, also covers by and lv.
            size_t by = NextSig(t, i + 1), lv = NextSig(t, by + 1), op = NextSig(t, lv + 1);
            if (op >= t.size() || !Is(t[by], "BY") || !(Is(t[lv], "LEVEL") || Is(t[lv], "ROWNUM")) ||
                !(Is(t[op], "<=") || Is(t[op], "<")))
                throw OraErr(1436, "CONNECT BY loop in user data");
            size_t e = ExprEnd(t, op + 1, {"ORDER", "GROUP", "UNION", "INTERSECT", "MINUS", "EXCEPT", "FETCH", "OFFSET"});
            std::string bound = Join(t, op + 1, e);
            bool strict = Is(t[op], "<");
            Blank(t, i, e);
            size_t dual = std::string::npos;
            // Searches back for the DUAL of the same query: equal depth means the same level, and
            // a lower depth means the walk has left the subquery.
            for (size_t d = i; d-- > 0;) {
                if (depthAt[d] < depthAt[i]) break;
                if (depthAt[d] == depthAt[i] && Is(t[d], "DUAL")) { dual = d; break; }
            }
            if (dual == std::string::npos) throw OraErr(1436, "CONNECT BY loop in user data");
            // the bound appears once so that its binds keep their order
            Toks gen = Tokenize("(SELECT level AS LEVEL FROM ora_levels((" + bound + "), " + (strict ? "1" : "0") + "))");
            t.erase(t.begin() + static_cast<long>(dual));
            t.insert(t.begin() + static_cast<long>(dual), gen.begin(), gen.end());
            ConnectBy(t);
            return;
        }
    }

    // WHERE ROWNUM <= n at the outer level becomes LIMIT n.
    void Rownum(Toks& t) {
        // Takes the first comparison at depth 0 that fits. A ROWNUM in parentheses, or one used in
        // another way, stays and becomes ROW_NUMBER() OVER () in Simple.
        int depth = 0;
        for (size_t i = 0; i < t.size(); ++i) {
            if (Is(t[i], "(")) { ++depth; continue; }
            if (Is(t[i], ")")) { --depth; continue; }
            if (depth != 0 || !Is(t[i], "ROWNUM")) continue;
            size_t op = NextSig(t, i + 1);
            if (op >= t.size() || !(Is(t[op], "<=") || Is(t[op], "<") || Is(t[op], "="))) continue;
            size_t e = ExprEnd(t, op + 1, {"AND", "OR", "ORDER", "GROUP", "UNION", "INTERSECT", "MINUS", "FETCH"});
            // The bound is translated on its own because it ends up inside a Literal token, which
            // the later passes do not look into.
            std::string bound = Run(Toks(t.begin() + static_cast<long>(op) + 1, t.begin() + static_cast<long>(e)));
            // ROWNUM < 5 gives LIMIT (5) - 1, four rows. ROWNUM = n can hold for the first row
            // alone, so n = 1 gives one row and another n gives none.
            std::string limit = Is(t[op], "<") ? "(" + bound + ") - 1" : Is(t[op], "=") ? "CASE WHEN (" + bound + ") = 1 THEN 1 ELSE 0 END" : bound;
            Blank(t, i, e);
            // A true condition takes the place of the comparison, so that WHERE, AND or OR around
            // it keep their operand.
            t[i] = Literal("1 = 1");
            t.push_back(Literal(" LIMIT " + limit));
            return;
        }
    }

    // OFFSET m ROWS FETCH FIRST n ROWS ONLY -> LIMIT n OFFSET m.
    void Paging(Toks& t) {
        for (size_t i = 0; i < t.size(); ++i) {
            bool off = Is(t[i], "OFFSET"), fetch = Is(t[i], "FETCH");
            if (!off && !fetch) continue;
            // SQLite accepts OFFSET after a LIMIT only, and -1 means no limit: OFFSET 10 ROWS
            // alone becomes LIMIT -1 OFFSET 10.
            std::string offset, count = "-1";
            size_t j = i;
            if (off) {
                size_t e = ExprEnd(t, j + 1, {"ROW", "ROWS"});
                offset = Join(t, j + 1, e);
                j = NextSig(t, e + 1);
                if (j < t.size() && Is(t[j], "FETCH")) fetch = true;
            }
            if (fetch) {
                size_t f = NextSig(t, j + 1);
                if (f >= t.size() || !(Is(t[f], "FIRST") || Is(t[f], "NEXT"))) continue;
                size_t e = ExprEnd(t, f + 1, {"ROW", "ROWS"});
                std::string n = Join(t, f + 1, e);
                bool blankN = n.find_first_not_of(" \t\r\n") == std::string::npos;
                // FETCH FIRST ROW ONLY gives no count and means one row.
                count = blankN ? "1" : n;
                size_t only = NextSig(t, NextSig(t, e + 1));
                // ROWS WITH TIES is refused here, because ONLY has to follow ROWS.
                if (only >= t.size() || !Is(t[only], "ONLY")) throw OraErr(933, "SQL command not properly ended");
                j = only + 1;
            }
            std::string text = " LIMIT " + count + (offset.empty() ? "" : " OFFSET " + offset) + " ";
            // keep binds inside the expressions numbered in order
            Toks inner = Tokenize(text);
            Toks rest;
            for (size_t k = i; k < j && k < t.size(); ++k)
                if (t[k].kind == Token::Bind) rest.push_back(t[k]);
            size_t bi = 0;
            for (auto& tk : inner)
                if (tk.kind == Token::Bind && bi < rest.size()) tk = rest[bi++];
            Blank(t, i, j);
            t.erase(t.begin() + static_cast<long>(i));
            t.insert(t.begin() + static_cast<long>(i), inner.begin(), inner.end());
            // Moves past the inserted tokens, whose own OFFSET word would otherwise be matched
            // again.
            i += inner.size();
        }
    }

    Plan& plan_;
    std::map<std::string, int>* plsql_;
    size_t maxText_;
};

// Block nesting of a token: BEGIN and CASE open, END closes.
int BlockDelta(const Token& t) {
    // CASE has to count, or its END would close the BEGIN block around it.
    if (Is(t, "BEGIN") || Is(t, "CASE")) return 1;
    if (Is(t, "END")) return -1;
    return 0;
}

// Splits [a, b) at semicolons outside parentheses and nested blocks; the
// statements before a depth-0 EXCEPTION go to body, the rest to handler.
void SplitStatements(const Toks& t, size_t a, size_t b, std::vector<Toks>& body, std::vector<Toks>* handler,
                     bool* sawException) {
    // Cutting at depth 0 keeps a nested BEGIN ... END together as one statement with its
    // semicolons inside. The separators are dropped, and so are pieces of nothing but white space.
    std::vector<Toks>* out = &body;
    Toks cur;
    int paren = 0, block = 0;
    auto flush = [&]() {
        bool any = false;
        for (auto& x : cur) if (x.kind != Token::Space) any = true;
        if (any) out->push_back(cur);
        cur.clear();
    };
    for (size_t i = a; i < b; ++i) {
        if (Is(t[i], "(")) ++paren;
        if (Is(t[i], ")")) --paren;
        block += BlockDelta(t[i]);
        // An END or a closing parenthesis without its opener. The range is passed without the
        // block's own BEGIN and END, so a balanced text does not go below 0.
        if (block < 0 || paren < 0) throw OraErr(6550, "line 1, column 1:\nPLS-00103: Encountered the symbol \"END\"");
        if (paren == 0 && block == 0 && Is(t[i], ";")) { flush(); continue; }
        // From here on the pieces go to handler. The EXCEPTION of a nested block is met with block
        // above 0 and stays in its statement.
        if (paren == 0 && block == 0 && Is(t[i], "EXCEPTION") && handler) {
            flush();
            out = handler;
            if (sawException) *sawException = true;
            continue;
        }
        cur.push_back(t[i]);
    }
    flush();
}

// Positions in the result are not positions in t; code that needs both has to count its way from
// one to the other, as PlsqlBlock does.
Toks Significant(const Toks& t) {
    Toks s;
    for (auto& x : t) if (x.kind != Token::Space) s.push_back(x);
    return s;
}

// Oracle column type from the type words of a column definition.
// charSemantics: the length counts characters (CHAR qualifier, national types).
bool ParseType(const Toks& s, size_t& i, ColumnType& ct, std::string& sqliteType, bool* charSemantics = nullptr) {
    // Leaves i after the last token used, so the caller finds NOT NULL or DEFAULT there. An
    // unknown type word gives false; a known type with bad arguments throws.
    if (i >= s.size() || s[i].kind != Token::Word) return false;
    std::string w = s[i++].upper;
    auto num = [&](int& out) -> bool {
        if (i < s.size() && s[i].kind == Token::Number) { out = std::atoi(s[i++].text.c_str()); return true; }
        // A star stands for a precision that is not given, as in NUMBER(*, 0), and is returned as
        // 0.
        if (i < s.size() && Is(s[i], "*")) { ++i; out = 0; return true; }
        return false;
    };
    auto args = [&](int& a, int& b, bool& has2) -> bool {
        has2 = false;
        // No parenthesis means no arguments: i and a stay as they are, so a default set before the
        // call holds.
        if (i >= s.size() || !Is(s[i], "(")) return false;
        ++i;
        if (!num(a)) throw OraErr(902, "invalid datatype");
        if (i < s.size() && (Is(s[i], "BYTE") || Is(s[i], "CHAR"))) {
            if (charSemantics) *charSemantics = Is(s[i], "CHAR");
            ++i;
        }
        // A scale can be negative. The minus is a token of its own, so NUMBER(5,-2) reads 2 and
        // then negates it.
        if (i < s.size() && Is(s[i], ",")) { ++i; if (i < s.size() && Is(s[i], "-")) { ++i; num(b); b = -b; } else num(b); has2 = true; }
        if (i >= s.size() || !Is(s[i], ")")) throw OraErr(907, "missing right parenthesis");
        ++i;
        return true;
    };
    int a = 0, b = 0;
    bool two = false;
    ct = ColumnType{};
    if (w == "VARCHAR2" || w == "VARCHAR" || w == "NVARCHAR2" || w == "CHAR" || w == "NCHAR" || w == "CHARACTER") {
        // CHAR without a length is CHAR(1). VARCHAR2 without one keeps a = 0 and fails the range
        // check below.
        if (w == "CHAR" || w == "CHARACTER" || w == "NCHAR") { ct.oraType = kChar; a = 1; }
        if (w == "NVARCHAR2" || w == "NCHAR") {
            ct.csfrm = 2;
            if (charSemantics) *charSemantics = true;
        }
        if (i < s.size() && Is(s[i], "VARYING")) { ++i; ct.oraType = kVarchar; }
        args(a, b, two);
        if (a <= 0 || a > 32767) throw OraErr(910, "specified length too long for its datatype");
        ct.size = static_cast<uint32_t>(a);
        sqliteType = "TEXT";
    } else if (w == "NUMBER" || w == "NUMERIC" || w == "DECIMAL" || w == "DEC") {
        ct.oraType = kNumber;
        // NUMBER(10) gets precision 10 and scale 0, and DECIMAL without arguments gets 38 and 0. A
        // bare NUMBER gets scale -127, the mark by which ColumnChecks and RoundingTriggers leave a
        // column without limits.
        if (args(a, b, two)) { ct.precision = static_cast<int8_t>(a); ct.scale = static_cast<int8_t>(two ? b : 0); }
        else if (w != "NUMBER") { ct.precision = 38; ct.scale = 0; }
        else { ct.precision = 0; ct.scale = -127; }
        ct.size = 22;
        sqliteType = "NUMERIC";
    } else if (w == "INTEGER" || w == "INT" || w == "SMALLINT") {
        ct.oraType = kNumber; ct.precision = 38; ct.scale = 0; ct.size = 22;
        sqliteType = "NUMERIC";
    } else if (w == "FLOAT" || w == "REAL" || (w == "DOUBLE" && i < s.size() && Is(s[i], "PRECISION"))) {
        if (w == "DOUBLE") ++i;
        // Scale -127 marks a floating value here as well, so no rounding and no precision check is
        // added.
        ct.oraType = kNumber; ct.precision = static_cast<int8_t>(w == "REAL" ? 63 : 126); ct.scale = -127; ct.size = 22;
        if (args(a, b, two)) ct.precision = static_cast<int8_t>(a);
        sqliteType = "NUMERIC";
    } else if (w == "BINARY_FLOAT" || w == "BINARY_DOUBLE") {
        ct.oraType = w == "BINARY_FLOAT" ? kBinaryFloat : kBinaryDouble;
        ct.size = w == "BINARY_FLOAT" ? 4 : 8;
        sqliteType = "REAL";
    } else if (w == "DATE") {
        ct.oraType = kDate; ct.size = 7; sqliteType = "TEXT";
    } else if (w == "TIMESTAMP") {
        ct.oraType = kTimestamp; ct.size = 11; ct.scale = 6;
        if (args(a, b, two)) ct.scale = static_cast<int8_t>(a);
        if (i < s.size() && Is(s[i], "WITH")) {
            ++i;
            bool local = i < s.size() && Is(s[i], "LOCAL");
            if (local) ++i;
            if (i + 1 >= s.size() || !Is(s[i], "TIME") || !Is(s[i + 1], "ZONE")) throw OraErr(902, "invalid datatype");
            i += 2;
            ct.oraType = local ? kTimestampLtz : kTimestampTz;
            ct.size = local ? 11 : 13;
        }
        sqliteType = "TEXT";
    } else if (w == "INTERVAL") {
        if (i < s.size() && Is(s[i], "YEAR")) {
            ++i;
            ct.oraType = kIntervalYM; ct.size = 5; ct.precision = 2;
            if (args(a, b, two)) ct.precision = static_cast<int8_t>(a);
            if (i + 1 >= s.size() || !Is(s[i], "TO") || !Is(s[i + 1], "MONTH")) throw OraErr(902, "invalid datatype");
            i += 2;
        } else if (i < s.size() && Is(s[i], "DAY")) {
            ++i;
            // Two argument lists can follow: DAY(3) TO SECOND(2) sets precision 3 for the days and
            // scale 2 for the fraction of a second.
            ct.oraType = kIntervalDS; ct.size = 11; ct.precision = 2; ct.scale = 6;
            if (args(a, b, two)) ct.precision = static_cast<int8_t>(a);
            if (i + 1 >= s.size() || !Is(s[i], "TO") || !Is(s[i + 1], "SECOND")) throw OraErr(902, "invalid datatype");
            i += 2;
            if (args(a, b, two)) ct.scale = static_cast<int8_t>(a);
        } else {
            throw OraErr(902, "invalid datatype");
        }
        sqliteType = "TEXT";
    } else if (w == "RAW") {
        ct.oraType = kRaw;
        if (!args(a, b, two) || a <= 0 || a > 32767) throw OraErr(906, "missing left parenthesis");
        ct.size = static_cast<uint32_t>(a);
        sqliteType = "BLOB";
    } else if (w == "LONG") {
        if (i < s.size() && Is(s[i], "RAW")) { ++i; ct.oraType = kLongRaw; sqliteType = "BLOB"; }
        else { ct.oraType = kLong; sqliteType = "TEXT"; }
        ct.size = 0;
    } else if (w == "BOOLEAN") {
        ct.oraType = kBoolean; ct.size = 4; sqliteType = "INTEGER";
    } else {
        return false;
    }
    // Character types alone keep a csfrm: 2 where a national type set it above, otherwise 1. Other
    // types get 0.
    ct.csfrm = (ct.oraType == kVarchar || ct.oraType == kChar || ct.oraType == kLong) ? (ct.csfrm ? ct.csfrm : 1) : 0;
    return true;
}

std::string ObjectName(const Token& t) { return t.kind == Token::Quoted ? t.upper : t.upper; }

// Doubles the quotes within s, so O'Brien becomes 'O''Brien' and stays one literal.
std::string SqlLiteral(const std::string& s) {
    std::string out = "'";
    for (char c : s) out += c == '\'' ? std::string("''") : std::string(1, c);
    return out + "'";
}

std::string SqlName(const std::string& s) {
    std::string out = "\"";
    for (char c : s) out += c == '"' ? std::string("\"\"") : std::string(1, c);
    return out + "\"";
}

// Oracle's limits of a column as SQLite constraints: text and raw lengths,
// and NUMBER(p,s) precision (checked on the value as rounded).
std::string ColumnChecks(const std::string& table, const ColumnDef& def, bool charSemantics) {
    const ColumnType& t = def.type;
    std::string col = SqlName(def.name);
    // VARCHAR2(10) for column NAME of table T gives CHECK (ora_len_check("NAME", 10, 'B', 'T',
    // 'NAME')), with C in place of B when the length counts characters. Raw values are marked B
    // whatever charSemantics says.
    if ((t.oraType == kVarchar || t.oraType == kChar || t.oraType == kRaw) && t.size > 0)
        return " CHECK (ora_len_check(" + col + ", " + std::to_string(t.size) + ", '" +
               (charSemantics && t.oraType != kRaw ? "C" : "B") + "', " + SqlLiteral(table) + ", " +
               SqlLiteral(def.name) + "))";
    if (t.oraType == kNumber && t.scale != -127 && t.precision > 0)
        return " CHECK (ora_num_check(" + col + ", " + std::to_string(t.precision) + ", " + std::to_string(t.scale) + "))";
    return "";
}

// Triggers that round NUMBER(p,s) values to the scale after insert and update.
std::string RoundingTriggers(const std::string& table, const ColumnDef& def) {
    const ColumnType& t = def.type;
    // The same cases as the number check in ColumnChecks, so a column has both the check and the
    // triggers or neither.
    if (t.oraType != kNumber || t.scale == -127 || t.precision <= 0) return "";
    std::string tab = SqlName(table), col = SqlName(def.name), scale = std::to_string(t.scale);
    // The WHEN clause stops a chain: the UPDATE inside a trigger can fire the update trigger,
    // which then finds the value rounded already and does nothing. IS NOT is used because <> gives
    // null, not true or false, when a side is null.
    std::string when = " WHEN NEW." + col + " IS NOT ora_num_round(NEW." + col + ", " + scale + ") BEGIN UPDATE " + tab +
                       " SET " + col + " = ora_num_round(" + col + ", " + scale + ") WHERE rowid = NEW.rowid; END";
    std::string base = "ora_round_" + table + "_" + def.name;
    // Begins with a semicolon because CreateTable appends it to its own statement. The step's sql
    // then holds several statements, and all of them have to be run.
    return "; CREATE TRIGGER " + SqlName(base + "_i") + " AFTER INSERT ON " + tab + when + "; CREATE TRIGGER " +
           SqlName(base + "_u") + " AFTER UPDATE OF " + col + " ON " + tab + when;
}

Step CreateTable(const Toks& all, Rewriter& rw) {
    // The column list is read here and not just passed on, because the Oracle types have to be
    // kept in the step's columns besides the SQLite text. Items end at a comma of depth 0, so the
    // comma in NUMBER(5,2) does not split one.
    Toks s = Significant(all);
    size_t i = 1;
    while (i < s.size() && !Is(s[i], "TABLE")) ++i;
    if (++i >= s.size()) throw OraErr(903, "invalid table name");
    size_t nameAt = i;
    // For owner.name the name alone is kept.
    if (i + 2 < s.size() && Is(s[i + 1], ".")) { nameAt = i + 2; i += 2; }
    Step st;
    st.kind = Step::CreateTable;
    st.object = ObjectName(s[nameAt]);
    ++i;
    if (i < s.size() && Is(s[i], "AS")) {
        st.kind = Step::Ddl;
        st.sql = "CREATE TABLE \"" + st.object + "\" AS " + rw.Run(Toks(s.begin() + static_cast<long>(i) + 1, s.end()));
        return st;
    }
    if (i >= s.size() || !Is(s[i], "(")) throw OraErr(906, "missing left parenthesis");
    ++i;
    std::string body, triggers;
    bool first = true;
    while (i < s.size() && !Is(s[i], ")")) {
        size_t e = ExprEnd(s, i, {});
        Toks item(s.begin() + static_cast<long>(i), s.begin() + static_cast<long>(e));
        if (item.empty()) throw OraErr(904, "invalid identifier");
        std::string text;
        const std::string& k = item[0].upper;
        // The test of the kind lets a quoted column named "CHECK" through as a column. Table
        // constraints are copied word by word and do not pass through the Rewriter.
        if (item[0].kind == Token::Word && (k == "CONSTRAINT" || k == "PRIMARY" || k == "UNIQUE" || k == "CHECK" || k == "FOREIGN")) {
            for (auto& x : item) text += x.text + " ";
        } else {
            ColumnDef def;
            def.name = item[0].upper;
            size_t j = 1;
            std::string sqliteType;
            bool charSemantics = false;
            if (!ParseType(item, j, def.type, sqliteType, &charSemantics)) throw OraErr(902, "invalid datatype");
            text = "\"" + def.name + "\" " + sqliteType + " ";
            Toks rest(item.begin() + static_cast<long>(j), item.end());
            for (size_t r = 0; r < rest.size(); ++r) {
                // Noted for the column's description; the words stay in the text too, so SQLite
                // enforces them.
                if (Is(rest[r], "NOT") && r + 1 < rest.size() && Is(rest[r + 1], "NULL")) def.type.nullable = false;
                if (Is(rest[r], "PRIMARY")) def.type.nullable = false;
                if (Is(rest[r], "ENABLE") || Is(rest[r], "DISABLE")) { rest[r].text = ""; }
            }
            Toks spaced;
            // Significant took the blanks out; without new ones DEFAULT and its value would join
            // into a single word.
            for (auto& x : rest) { spaced.push_back(x); spaced.push_back({Token::Space, " ", ""}); }
            text += rw.Run(spaced);
            text += ColumnChecks(st.object, def, charSemantics);
            triggers += RoundingTriggers(st.object, def);
            st.columns.push_back(def);
        }
        body += (first ? "" : ", ") + text;
        first = false;
        i = e;
        if (i < s.size() && Is(s[i], ",")) ++i;
    }
    // A list made of constraints alone has no column and is refused.
    if (st.columns.empty()) throw OraErr(904, "invalid identifier");
    st.sql = "CREATE TABLE \"" + st.object + "\" (" + body + ")" + triggers;
    return st;
}

Step Ddl(const Toks& all, Rewriter& rw) {
    // A statement is either rebuilt from its names, passed through rw.Run, or described by the
    // step's kind and fields alone, as sequences are, with no SQL.
    Toks s = Significant(all);
    Step st;
    st.kind = Step::Ddl;
    const std::string& w0 = s[0].upper;
    std::string w1 = s.size() > 1 ? s[1].upper : "";
    if (w0 == "CREATE") {
        size_t i = 1;
        // Steps over OR REPLACE and the words for temporary tables, so that s[i] is the kind of
        // object.
        if (i + 1 < s.size() && Is(s[i], "OR") && Is(s[i + 1], "REPLACE")) i += 2;
        while (i < s.size() && (Is(s[i], "GLOBAL") || Is(s[i], "PRIVATE") || Is(s[i], "TEMPORARY"))) ++i;
        if (i < s.size() && Is(s[i], "TABLE")) return CreateTable(all, rw);
        if (i < s.size() && Is(s[i], "SEQUENCE")) {
            if (i + 1 >= s.size()) throw OraErr(2277, "invalid sequence name");
            st.kind = Step::CreateSequence;
            st.object = ObjectName(s[i + 1]);
            // Finds the two options wherever they stand and passes over others. START WITH 10
            // INCREMENT BY -2 gives seqStart 10 and seqIncrement -2, the minus being a token
            // before the number.
            for (size_t k = i + 2; k + 1 < s.size(); ++k) {
                auto val = [&](size_t at) -> int64_t {
                    bool neg = at < s.size() && Is(s[at], "-");
                    if (neg) ++at;
                    if (at >= s.size() || s[at].kind != Token::Number) throw OraErr(933, "SQL command not properly ended");
                    int64_t v = std::atoll(s[at].text.c_str());
                    return neg ? -v : v;
                };
                if (Is(s[k], "START") && Is(s[k + 1], "WITH")) st.seqStart = val(k + 2);
                if (Is(s[k], "INCREMENT") && Is(s[k + 1], "BY")) st.seqIncrement = val(k + 2);
            }
            if (st.seqIncrement == 0) throw OraErr(4002, "INCREMENT must be a non-zero integer");
            return st;
        }
        st.sql = rw.Run(all);
        return st;
    }
    if (w0 == "DROP" && (w1 == "TABLE" || w1 == "SEQUENCE" || w1 == "VIEW" || w1 == "INDEX")) {
        if (s.size() < 3) throw OraErr(903, "invalid table name");
        size_t at = 2;
        if (at + 2 < s.size() && Is(s[at + 1], ".")) at += 2;
        st.object = ObjectName(s[at]);
        if (w1 == "SEQUENCE") { st.kind = Step::DropSequence; return st; }
        if (w1 == "TABLE") st.kind = Step::DropTable;
        // Rebuilt from the bare name, so the schema and trailing options such as PURGE or CASCADE
        // CONSTRAINTS are left out.
        st.sql = "DROP " + w1 + " \"" + st.object + "\"";
        return st;
    }
    if (w0 == "TRUNCATE" && w1 == "TABLE" && s.size() >= 3) {
        // SQLite has no TRUNCATE, so the rows are deleted.
        st.sql = "DELETE FROM \"" + ObjectName(s[2]) + "\"";
        return st;
    }
    // Accepted without effect, so that a client's session settings do not end in an error; the
    // same goes for the commands in the next test.
    if (w0 == "ALTER" && (w1 == "SESSION" || w1 == "SYSTEM")) { st.kind = Step::Nothing; return st; }
    if (w0 == "COMMENT" || w0 == "GRANT" || w0 == "REVOKE" || w0 == "ANALYZE") { st.kind = Step::Nothing; return st; }
    st.sql = rw.Run(all);
    return st;
}

// Declared ahead because a block holds statements and a statement can itself be a block.
Step PlsqlBlock(const Toks& t, size_t from, size_t endAt, Rewriter& rw, Plan& plan, std::map<std::string, int>& binds);

Step PlsqlStatement(const Toks& all, Rewriter& rw, Plan& plan, std::map<std::string, int>& binds) {
    // Works with two views: s, without blanks, to recognise the statement, and all, with blanks,
    // to build text and to find positions.
    Toks s = Significant(all);
    Step st;
    if (s.empty() || (s.size() == 1 && Is(s[0], "NULL"))) return st;
    const std::string& w0 = s[0].upper;
    // Binds are numbered in the order of the text (the client sends them so);
    // a target is an output, and an input too when an earlier statement
    // named it or this one also reads it.
    auto numberTargets = [&](const std::vector<size_t>& targetAt) {
        std::vector<bool> knownBefore;
        // Has to be noted before the loop below numbers the binds, after which all names of the
        // statement are in the map.
        for (size_t at : targetAt) knownBefore.push_back(binds.count(all[at].upper) > 0);
        for (const Token& x : all)
            if (x.kind == Token::Bind) rw.BindNumber(x.upper);
        for (size_t n = 0; n < targetAt.size(); ++n) {
            const std::string& name = all[targetAt[n]].upper;
            bool reads = false;
            for (size_t j = 0; j < all.size(); ++j)
                if (all[j].kind == Token::Bind && all[j].upper == name &&
                    std::find(targetAt.begin(), targetAt.end(), j) == targetAt.end())
                    reads = true;
            int k = rw.BindNumber(name);
            uint8_t& dir = plan.bindDirs[static_cast<size_t>(k - 1)];
            // In a first statement :x := :x + 1 the name is new but also read, so 32 becomes 48.
            // With :x := 1 it is a plain output and gets 16.
            dir = !knownBefore[n] && !reads ? 16 : static_cast<uint8_t>(dir | 16);
            st.targets.push_back(k);
        }
    };
    if (w0 == "BEGIN") {
        size_t b = 0;
        while (!Is(all[b], "BEGIN")) ++b;
        size_t e = all.size();
        while (e > 0 && !Is(all[e - 1], "END")) --e;
        // b is the first BEGIN and e - 1 the last END, so nested pairs stay between them.
        if (e == 0 || e - 1 <= b) throw OraErr(6550, "line 1, column 1:\nPLS-00103: Encountered the symbol \"end-of-file\"");
        return PlsqlBlock(all, b + 1, e - 1, rw, plan, binds);
    }
    if (s[0].kind == Token::Bind && s.size() > 2 && Is(s[1], ":=")) {
        // the target is an output unless the expression also reads it
        size_t i = 0;
        while (i < all.size() && !Is(all[i], ":=")) ++i;
        st.kind = Step::Assign;
        // Called before Run, which would otherwise number the binds on the right first and put the
        // target after them.
        numberTargets({NextSig(all, 0)});
        Toks expr = Significant(Toks(all.begin() + static_cast<long>(i) + 1, all.end()));
        // A right side that is one bare bind is also recorded by its number, besides the SELECT
        // that reads it.
        if (expr.size() == 1 && expr[0].kind == Token::Bind) st.sourceBind = rw.BindNumber(expr[0].upper);
        st.sql = "SELECT " + rw.Run(Toks(all.begin() + static_cast<long>(i) + 1, all.end()));
        return st;
    }
    if (w0 == "DBMS_SESSION" || w0 == "DBMS_APPLICATION_INFO" || w0 == "DBMS_OUTPUT" ||
        (w0 == "EXECUTE" && s.size() > 1 && Is(s[1], "IMMEDIATE"))) {
        // The call is not carried out, but its binds still take their numbers; leaving them out
        // would shift those of the statements that follow.
        for (auto& x : s) if (x.kind == Token::Bind) rw.BindNumber(x.upper);
        return st;
    }
    if (w0 == "COMMIT") { st.kind = Step::Commit; return st; }
    if (w0 == "ROLLBACK") { st.kind = Step::Rollback; return st; }
    if (w0 == "INSERT" || w0 == "UPDATE" || w0 == "DELETE" || w0 == "MERGE") {
        st.kind = Step::Dml;
        st.sql = rw.Run(all);
        return st;
    }
    if (w0 == "SELECT") {
        size_t into = 0, from = 0;
        int depth = 0;
        for (size_t i = 0; i < all.size(); ++i) {
            if (Is(all[i], "(")) ++depth;
            if (Is(all[i], ")")) --depth;
            // 0 can stand for "not found", because the first significant token is SELECT. Depth 0
            // keeps the clauses of subqueries out, and FROM is looked for once INTO has been seen.
            if (depth == 0 && Is(all[i], "INTO") && !into) into = i;
            if (depth == 0 && Is(all[i], "FROM") && into && !from) from = i;
        }
        if (!into) throw OraErr(6550, "line 1, column 7:\nPLS-00428: an INTO clause is expected in this SELECT statement");
        // SELECT ... BULK COLLECT INTO :arrays: every row
        size_t selectEnd = into;
        size_t collect = PrevSig(all, into);
        if (collect != std::string::npos && Is(all[collect], "COLLECT")) {
            size_t bulk = PrevSig(all, collect);
            if (bulk != std::string::npos && Is(all[bulk], "BULK")) { st.bulk = true; selectEnd = bulk; }
        }
        // SELECT a INTO :x FROM t is run as SELECT a FROM t: the INTO list is cut out, together
        // with BULK COLLECT, and its binds become the targets.
        Toks sel(all.begin(), all.begin() + static_cast<long>(selectEnd));
        if (from) sel.insert(sel.end(), all.begin() + static_cast<long>(from), all.end());
        st.kind = Step::SelectInto;
        size_t stop = from ? from : all.size();
        std::vector<size_t> targetAt;
        for (size_t i = into + 1; i < stop; ++i)
            if (all[i].kind == Token::Bind) targetAt.push_back(i);
        // Numbers the binds of the full statement, INTO list included, before Run gets the
        // shortened one. Run then finds the numbers by name.
        numberTargets(targetAt);
        st.sql = rw.Run(sel);
        return st;
    }
    throw OraErr(6550, "line 1, column 7:\nPLS-00201: identifier '" + w0 + "' must be declared");
}

// The statements between BEGIN (exclusive, at from) and END (at endAt).
Step PlsqlBlock(const Toks& t, size_t from, size_t endAt, Rewriter& rw, Plan& plan, std::map<std::string, int>& binds) {
    std::vector<Toks> body, handler;
    Step block;
    block.kind = Step::Block;
    // Body and handler are translated in the order of the text, so their binds are numbered in
    // that order too.
    SplitStatements(t, from, endAt, body, &handler, &block.hasHandler);
    for (auto& stmt : body) {
        Step st = PlsqlStatement(stmt, rw, plan, binds);
        if (st.kind != Step::Nothing) block.body.push_back(st);
    }
    for (auto& stmt : handler) {
        // only WHEN OTHERS THEN is served
        Toks s = Significant(stmt);
        size_t k = 0;
        if (s.size() >= 3 && Is(s[0], "WHEN") && Is(s[1], "OTHERS") && Is(s[2], "THEN")) {
            k = 0;
            size_t seen = 0;
            // The indices of s do not fit stmt, which still has its blanks, so three significant
            // tokens are counted off; k ends just past THEN.
            while (k < stmt.size() && seen < 3) { if (stmt[k].kind != Token::Space) ++seen; ++k; }
            Toks rest(stmt.begin() + static_cast<long>(k), stmt.end());
            Step st = PlsqlStatement(rest, rw, plan, binds);
            if (st.kind != Step::Nothing) block.handler.push_back(st);
        } else if (!s.empty() && Is(s[0], "WHEN")) {
            throw OraErr(6550, "line 1, column 1:\nPLS-00201: only WHEN OTHERS handlers are supported by this server");
        } else {
            // A later statement of the same handler: after the split, WHEN OTHERS THEN stands on
            // the first one alone.
            Step st = PlsqlStatement(stmt, rw, plan, binds);
            if (st.kind != Step::Nothing) block.handler.push_back(st);
        }
    }
    return block;
}

}  // namespace

namespace {

// The table of an INSERT or UPDATE and the plain columns among its RETURNING
// values (tokens before `into`, the INTO of the RETURNING clause).
void ReturningTargets(const Toks& t, size_t into, Plan& plan) {
    // The INTO that ends the clause is outside the copy, so the last returned value ends where s
    // ends.
    Toks s = Significant(Toks(t.begin(), t.begin() + static_cast<long>(into)));
    if (s.empty()) return;
    size_t at = 1;
    if (Is(s[0], "INSERT")) {
        while (at < s.size() && !Is(s[at], "INTO")) ++at;
        ++at;
    } else if (!Is(s[0], "UPDATE")) {
        return;
    }
    if (at >= s.size() || (s[at].kind != Token::Word && s[at].kind != Token::Quoted)) return;
    if (at + 2 < s.size() && Is(s[at + 1], ".")) at += 2;  // schema.table
    plan.returnTable = ObjectName(s[at]);
    size_t r = 0;
    while (r < s.size() && !Is(s[r], "RETURNING") && !Is(s[r], "RETURN")) ++r;
    int depth = 0;
    size_t start = r + 1;
    // Goes one step past the last token, so that the end closes the last value as a comma would.
    // RETURNING id, t.name, a + 1 gives ID, NAME and an empty text.
    for (size_t i = r + 1; i <= s.size(); ++i) {
        if (i < s.size() && Is(s[i], "(")) ++depth;
        if (i < s.size() && Is(s[i], ")")) --depth;
        if (i < s.size() && !(depth == 0 && Is(s[i], ","))) continue;
        // one value: "col" or "qualifier.col"
        size_t n = i - start;
        const Token* name = nullptr;
        if (n == 1) name = &s[start];
        else if (n == 3 && Is(s[start + 1], ".")) name = &s[start + 2];
        bool plain = name && (name->kind == Token::Word || name->kind == Token::Quoted);
        // Expressions get an empty entry, which keeps returnColumns in line with the returned
        // values by position.
        plan.returnColumns.push_back(plain ? ObjectName(*name) : std::string());
        start = i + 1;
    }
}

}  // namespace

// Entry 0 of arrayRefs is :ora_d1. In SQLite the colon is part of a parameter's name, so a lookup
// has to use this full text.
std::string ArrayRefName(size_t n) { return ":ora_d" + std::to_string(n + 1); }

// Far more than any statement's rewrite adds (names of items, calls for
// || and /), far less than text that grows with each level of nesting.
namespace {
// A statement of 1000 bytes may grow to 16000 + 1048576 = 1064576 bytes. The fixed part leaves
// room for short statements.
size_t MaxTranslatedText(const std::string& sql) { return 16 * sql.size() + (size_t(1) << 20); }
}  // namespace

Plan Translate(const std::string& sql) {
    // The plan comes back with one entry in steps; a PL/SQL block is a single step with its
    // statements nested inside. Errors leave as exceptions, so a half-filled plan is not returned.
    Toks t = Tokenize(sql);
    Plan plan;
    size_t f = NextSig(t, 0);
    // Reached for an empty text and for one of nothing but white space and comments.
    if (f >= t.size()) throw OraErr(900, "invalid SQL statement");
    const std::string w = t[f].upper;
    static const std::map<std::string, uint8_t> kCommands = {
        {"SELECT", 3}, {"WITH", 3}, {"INSERT", 2}, {"UPDATE", 6}, {"DELETE", 7}, {"MERGE", 189},
        {"BEGIN", 47}, {"DECLARE", 47}, {"CALL", 170}, {"COMMIT", 44}, {"ROLLBACK", 45},
        {"TRUNCATE", 85}, {"ALTER", 42}, {"COMMENT", 29}, {"GRANT", 17}, {"REVOKE", 18}};
    auto cmd = kCommands.find(w);
    // A word that is not in the map leaves commandType as the Plan was constructed; CREATE and
    // DROP are settled below by the word that follows them.
    if (cmd != kCommands.end()) plan.commandType = cmd->second;
    if (w == "CREATE" || w == "DROP") {
        size_t n = NextSig(t, f + 1);
        std::string what = n < t.size() ? t[n].upper : "";
        // CREATE OR REPLACE is counted as a view, whatever object follows.
        if (what == "OR") what = "VIEW";
        if (what == "GLOBAL" || what == "PRIVATE") what = "TABLE";
        bool create = w == "CREATE";
        if (what == "TABLE") plan.commandType = create ? 1 : 12;
        else if (what == "INDEX" || what == "UNIQUE") plan.commandType = create ? 9 : 10;
        else if (what == "VIEW") plan.commandType = create ? 21 : 22;
        else if (what == "SEQUENCE") plan.commandType = create ? 13 : 16;
    }
    if (w == "BEGIN" || w == "DECLARE" || w == "CALL") {
        plan.isPlsql = true;
        if (w != "BEGIN") throw OraErr(6550, "line 1, column 1:\nPLS-00103: declarations are not supported by this server");
        std::map<std::string, int> binds;
        Rewriter rw(plan, &binds, MaxTranslatedText(sql));
        size_t end = t.size();
        size_t last = PrevSig(t, end);
        // One semicolon after the closing END belongs to the block and is skipped; plain SQL
        // refuses it further down.
        if (last != std::string::npos && Is(t[last], ";")) last = PrevSig(t, last);
        if (last == std::string::npos || !Is(t[last], "END"))
            throw OraErr(6550, "line 1, column 1:\nPLS-00103: Encountered the symbol \"end-of-file\"");
        // The range runs from after BEGIN up to the closing END, without either of them.
        plan.steps.push_back(PlsqlBlock(t, f + 1, last, rw, plan, binds));
        return plan;
    }
    Rewriter rw(plan, nullptr, MaxTranslatedText(sql));
    // a trailing semicolon is not part of SQL
    size_t last = PrevSig(t, t.size());
    if (last != std::string::npos && Is(t[last], ";")) throw OraErr(933, "SQL command not properly ended");
    Step st;
    if (w == "SELECT" || w == "WITH" || (Is(t[f], "("))) {
        plan.isQuery = true;
        st.kind = Step::Query;
        st.sql = rw.Run(t);
        // Run takes its tokens by value, so t still holds the statement as written.
        plan.generator = PlanGenerator(t);
    } else if (w == "INSERT" || w == "UPDATE" || w == "DELETE" || w == "MERGE") {
        st.kind = Step::Dml;
        // RETURNING ... INTO :binds at the outer level: SQLite returns the
        // rows; the INTO binds are numbered in place and marked
        int depth = 0;
        size_t into = std::string::npos;
        bool returning = false;
        for (size_t i = 0; i < t.size(); ++i) {
            if (Is(t[i], "(")) ++depth;
            if (Is(t[i], ")")) --depth;
            // Both spellings are written as RETURNING, the one SQLite knows. The flag has to be
            // set before INTO counts, which keeps the INTO of INSERT INTO from being taken for
            // this clause.
            if (depth == 0 && (Is(t[i], "RETURNING") || Is(t[i], "RETURN"))) { returning = true; t[i].text = "RETURNING"; }
            if (depth == 0 && returning && Is(t[i], "INTO")) { into = i; break; }
        }
        if (into != std::string::npos) {
            ReturningTargets(t, into, plan);
            // The SQL stops before INTO, which SQLite does not accept here. Running this part
            // first gives its binds the lower numbers: INSERT INTO t VALUES (:a) RETURNING id INTO
            // :r gives ?1 for A and 2 in returnBinds.
            Toks head(t.begin(), t.begin() + static_cast<long>(into));
            st.sql = rw.Run(head);
            for (size_t i = into + 1; i < t.size(); ++i) {
                // The list may hold binds and commas and nothing else, and at least one bind has
                // to be there.
                if (t[i].kind == Token::Bind) plan.returnBinds.push_back(rw.BindNumber(t[i].upper));
                else if (t[i].kind != Token::Space && !Is(t[i], ",")) throw OraErr(933, "SQL command not properly ended");
            }
            if (plan.returnBinds.empty()) throw OraErr(933, "SQL command not properly ended");
        } else {
            st.sql = rw.Run(t);
        }
    } else if (w == "COMMIT") {
        st.kind = Step::Commit;
    } else if (w == "ROLLBACK") {
        st.kind = Step::Rollback;
    } else if (w == "CREATE" || w == "DROP" || w == "ALTER" || w == "TRUNCATE" || w == "COMMENT" || w == "GRANT" ||
               w == "REVOKE" || w == "ANALYZE" || w == "RENAME") {
        plan.isDdl = true;
        st = Ddl(t, rw);
    } else {
        throw OraErr(900, "invalid SQL statement");
    }
    plan.steps.push_back(st);
    return plan;
}

}  // namespace tsrv
