#include "dialect/SqlTokens.h"

#include <algorithm>
#include <cctype>

namespace tsrv {

namespace {

bool IsWordChar(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '$' || c == '#' || (static_cast<unsigned char>(c) >= 0x80);
}

}  // namespace

std::string UpperText(std::string s) {
    for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

std::string Literal(const std::string& s) {
    std::string out = "'";
    for (char c : s) out += c == '\'' ? std::string("''") : std::string(1, c);
    return out + "'";
}

std::string StoredName(const std::string& oracle) {
    bool lower = false;
    for (char c : oracle) lower = lower || (c >= 'a' && c <= 'z');
    if (lower) return oracle;
    std::string out;
    for (char c : oracle) out.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
    return out;
}

std::string StringValue(const Token& t) {
    std::string v;
    for (size_t i = 1; i + 1 < t.text.size(); ++i) {
        v.push_back(t.text[i]);
        if (t.text[i] == '\'') ++i;
    }
    return v;
}

std::vector<Token> Tokenize(const std::string& s) {
    std::vector<Token> out;
    size_t i = 0, n = s.size();
    auto quoted = [&](size_t st, char close) {
        // a q'x...x' literal: the text between its delimiters, no escapes
        size_t e = i;
        for (;;) {
            if (e + 1 >= n) throw OraErr(1756, "quoted string not properly terminated");
            if (s[e] == close && s[e + 1] == '\'') break;
            ++e;
        }
        std::string body = s.substr(i, e - i);
        i = e + 2;
        std::string lit = "'";
        for (char c : body) lit += c == '\'' ? std::string("''") : std::string(1, c);
        out.push_back({Token::String, lit + "'", s.substr(st, i - st)});
    };
    while (i < n) {
        char c = s[i];
        size_t st = i;
        if (std::isspace(static_cast<unsigned char>(c))) {
            while (i < n && std::isspace(static_cast<unsigned char>(s[i]))) ++i;
            out.push_back({Token::Space, s.substr(st, i - st), ""});
        } else if (c == '-' && i + 1 < n && s[i + 1] == '-') {
            while (i < n && s[i] != '\n') ++i;
            out.push_back({Token::Space, " ", ""});
        } else if (c == '/' && i + 1 < n && s[i + 1] == '*') {
            size_t e = s.find("*/", i + 2);
            i = e == std::string::npos ? n : e + 2;
            out.push_back({Token::Space, " ", ""});
        } else if ((c == 'q' || c == 'Q' || ((c == 'n' || c == 'N') && i + 1 < n && (s[i + 1] == 'q' || s[i + 1] == 'Q'))) &&
                   i + 2 < n && s[i + (c == 'n' || c == 'N' ? 2 : 1)] == '\'') {
            // q'[...]', Q'{...}', nq'<...>'
            i += c == 'n' || c == 'N' ? 3 : 2;
            if (i >= n) throw OraErr(1756, "quoted string not properly terminated");
            char open = s[i++];
            char close = open == '[' ? ']' : open == '{' ? '}' : open == '(' ? ')' : open == '<' ? '>' : open;
            quoted(st, close);
        } else if ((c == 'n' || c == 'N') && i + 1 < n && s[i + 1] == '\'' &&
                   (out.empty() || out.back().kind != Token::Word || out.back().text.empty())) {
            // N'...': a national literal is a literal
            ++i;
        } else if (c == '\'') {
            ++i;
            for (;;) {
                if (i >= n) throw OraErr(1756, "quoted string not properly terminated");
                if (s[i] == '\'') {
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
            if (e == i + 1) throw OraErr(1741, "illegal zero-length identifier");
            i = e + 1;
            out.push_back({Token::Quoted, s.substr(st, i - st), s.substr(st + 1, e - st - 1)});
        } else if (c == ':' && i + 1 < n && (IsWordChar(s[i + 1]) || s[i + 1] == '"')) {
            ++i;
            std::string name;
            if (s[i] == '"') {
                size_t e = s.find('"', i + 1);
                if (e == std::string::npos) throw OraErr(1740, "missing double quote in identifier");
                name = s.substr(i + 1, e - i - 1);
                i = e + 1;
            } else {
                while (i < n && IsWordChar(s[i])) ++i;
                name = UpperText(s.substr(st + 1, i - st - 1));
            }
            out.push_back({Token::Bind, s.substr(st, i - st), name});
        } else if (std::isdigit(static_cast<unsigned char>(c)) || (c == '.' && i + 1 < n && std::isdigit(static_cast<unsigned char>(s[i + 1])))) {
            while (i < n && (std::isdigit(static_cast<unsigned char>(s[i])) || (s[i] == '.' && !(i + 1 < n && s[i + 1] == '.')))) ++i;
            if (i < n && (s[i] == 'e' || s[i] == 'E') && i + 1 < n &&
                (std::isdigit(static_cast<unsigned char>(s[i + 1])) ||
                 ((s[i + 1] == '+' || s[i + 1] == '-') && i + 2 < n && std::isdigit(static_cast<unsigned char>(s[i + 2]))))) {
                i += 2;
                while (i < n && std::isdigit(static_cast<unsigned char>(s[i]))) ++i;
            }
            std::string lit = s.substr(st, i - st);
            // 1.5f, 2d: BINARY_FLOAT and BINARY_DOUBLE literals
            if (i < n && (s[i] == 'f' || s[i] == 'F' || s[i] == 'd' || s[i] == 'D') && !(i + 1 < n && IsWordChar(s[i + 1]))) {
                out.push_back({Token::Number, lit, UpperText(std::string(1, s[i]))});
                ++i;
                continue;
            }
            out.push_back({Token::Number, lit, ""});
        } else if (IsWordChar(c)) {
            while (i < n && IsWordChar(s[i])) ++i;
            std::string w = s.substr(st, i - st);
            out.push_back({Token::Word, w, UpperText(w)});
        } else {
            static const char* two[] = {"<=", ">=", "<>", "!=", "||", ":=", "=>", "^=", "..", "**", "(+)"};
            std::string p(1, c);
            for (const char* t : two) {
                size_t len = std::char_traits<char>::length(t);
                if (i + len <= n && s.compare(i, len, t) == 0 && len > p.size()) p = t;
            }
            i += p.size();
            out.push_back({Token::Punct, p, p});
        }
    }
    return out;
}

bool Is(const Token& t, const char* w) { return (t.kind == Token::Word || t.kind == Token::Punct) && t.upper == w; }

size_t NextSig(const Toks& t, size_t i) {
    while (i < t.size() && t[i].kind == Token::Space) ++i;
    return i;
}

size_t PrevSig(const Toks& t, size_t i) {
    while (i > 0) {
        --i;
        if (t[i].kind != Token::Space) return i;
    }
    return std::string::npos;
}

std::string Join(const Toks& t, size_t a, size_t b) {
    std::string s;
    for (size_t i = a; i < b && i < t.size(); ++i) s += t[i].text;
    return s;
}

Toks Significant(const Toks& t) {
    Toks s;
    for (const auto& x : t)
        if (x.kind != Token::Space) s.push_back(x);
    return s;
}

void Blank(Toks& t, size_t a, size_t b) {
    for (size_t i = a; i < b && i < t.size(); ++i) t[i] = {Token::Space, "", ""};
}

Token Text(const std::string& text) { return {Token::Word, text, UpperText(text)}; }

size_t ExprEnd(const Toks& t, size_t i, std::initializer_list<const char*> stops) {
    int depth = 0;
    for (; i < t.size(); ++i) {
        if (Is(t[i], "(")) ++depth;
        else if (Is(t[i], ")")) { if (depth == 0) return i; --depth; }
        else if (depth == 0) {
            if (Is(t[i], ",") || Is(t[i], ";")) return i;
            for (const char* s : stops)
                if (t[i].kind == Token::Word && t[i].upper == s) return i;
        }
    }
    return i;
}

size_t Closing(const Toks& t, size_t open) {
    int depth = 0;
    for (size_t p = open; p < t.size(); ++p) {
        if (Is(t[p], "(")) ++depth;
        else if (Is(t[p], ")") && --depth == 0) return p;
    }
    return std::string::npos;
}

std::vector<std::pair<size_t, size_t>> ListParts(const Toks& t, size_t open) {
    std::vector<std::pair<size_t, size_t>> parts;
    size_t close = Closing(t, open);
    if (close == std::string::npos) return parts;
    size_t a = open + 1;
    int depth = 0;
    for (size_t i = open + 1; i < close; ++i) {
        if (Is(t[i], "(")) ++depth;
        else if (Is(t[i], ")")) --depth;
        else if (depth == 0 && Is(t[i], ",")) { parts.emplace_back(a, i); a = i + 1; }
    }
    parts.emplace_back(a, close);
    return parts;
}

std::vector<int> Nesting(const Toks& t) {
    std::vector<int> at(t.size());
    int depth = 0;
    for (size_t i = 0; i < t.size(); ++i) {
        if (Is(t[i], ")") || Is(t[i], "END")) --depth;
        at[i] = depth;
        if (Is(t[i], "(") || Is(t[i], "CASE")) ++depth;
    }
    return at;
}

namespace {

// ---- Oracle's ||
// PostgreSQL's || gives null when either side is null; Oracle's counts a
// null as an empty text. Each chain becomes ora.cat of its operands' texts,
// its operands the ones Oracle's precedence gives: || ranks with binary +
// and - (from the left), after signs, * and /; PostgreSQL binds || after
// them both, so its grouping is not used.

// Tokens that carry text (a blanked token or DATE before its literal do not).
bool Shown(const Token& k) { return k.kind != Token::Space && !k.text.empty(); }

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
        case Token::Word: return !Keyword(k) || k.upper == "END";
        default: return false;
    }
}

bool IsSign(const Token& k) { return k.kind == Token::Punct && (k.upper == "-" || k.upper == "+" || k.upper == "~"); }
bool IsName(const Token& k) { return (k.kind == Token::Word && !Keyword(k)) || k.kind == Token::Quoted; }

}  // namespace

size_t OperandStart(const Toks& t, size_t e) {
    size_t s = std::string::npos;
    if (Is(t[e], ")")) {
        int depth = 0;
        for (size_t p = e + 1; p-- > 0;) {
            if (Is(t[p], ")")) ++depth;
            else if (Is(t[p], "(") && --depth == 0) { s = p; break; }
        }
        if (s == std::string::npos) return s;
        size_t q = PrevShown(t, s);
        if (q != std::string::npos && Is(t[q], "OVER")) {
            // a window function: its call before OVER
            size_t r = PrevShown(t, q);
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
    // a qualified name or call (a.b, s.f(x)), a field of a value ((a.b).c)
    for (;;) {
        size_t dot = PrevShown(t, s);
        if (dot == std::string::npos || !Is(t[dot], ".")) break;
        size_t q = PrevShown(t, dot);
        if (q != std::string::npos && Is(t[q], ")")) {
            const size_t open = OperandStart(t, q);
            if (open == std::string::npos) break;
            s = open;
            continue;
        }
        if (q == std::string::npos || !IsName(t[q])) break;
        s = q;
    }
    // unary signs bind before ||
    for (;;) {
        size_t u = PrevShown(t, s);
        if (u == std::string::npos || !IsSign(t[u])) break;
        size_t before = PrevShown(t, u);
        if (before != std::string::npos && EndsOperand(t[before])) break;
        s = u;
    }
    return s;
}

namespace {

// The last token of the operand that starts at s (npos when there is none).
size_t OperandEnd(const Toks& t, size_t s) {
    while (s < t.size() && IsSign(t[s])) s = NextShown(t, s + 1);
    if (s >= t.size()) return std::string::npos;
    auto close = [&t](size_t open) {
        int depth = 0;
        for (size_t p = open; p < t.size(); ++p) {
            if (Is(t[p], "(")) ++depth;
            else if (Is(t[p], ")") && --depth == 0) return p;
        }
        return std::string::npos;
    };
    if (Is(t[s], "(")) {
        // and the fields read from the value: (a.b).c.d
        size_t e = close(s);
        for (;;) {
            if (e == std::string::npos) return e;
            const size_t n = NextShown(t, e + 1);
            if (n >= t.size() || !Is(t[n], ".")) return e;
            const size_t w = NextShown(t, n + 1);
            if (w >= t.size() || !IsName(t[w])) return e;
            e = w;
        }
    }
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

bool IsAdditiveOp(const Token& k) { return k.kind == Token::Punct && (k.upper == "+" || k.upper == "-"); }
bool IsProductOp(const Token& k) { return k.kind == Token::Punct && (k.upper == "*" || k.upper == "/" || k.upper == "%"); }

// The left operand of a || ending at le: the terms joined by +, -, * and /
// before it (a call made here is a whole operand; npos when there is none).
// before[k] is the token shown before the call made at k, so that a long
// chain is not walked again for each of its operators.
size_t ConcatLeftStart(const Toks& t, size_t le, const std::vector<int>& args, const std::vector<size_t>& before) {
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

}  // namespace

void Concats(Toks& t) {
    if (std::none_of(t.begin(), t.end(), [](const Token& k) { return Is(k, "||"); })) return;
    const std::vector<int> at = Nesting(t);
    std::vector<size_t> ops;
    for (size_t i = 0; i < t.size(); ++i)
        if (Is(t[i], "||")) ops.push_back(i);
    // the innermost first, and left to right: a rewritten a || b is one
    // token, the left operand of the next ||
    std::stable_sort(ops.begin(), ops.end(), [&at](size_t x, size_t y) { return at[x] > at[y]; });
    // A chain a || b || c is one call of up to kMaxArgs operands (within
    // PostgreSQL's limit on a function's arguments), then a call of that
    // call and the next ones. Calls nested deeper are left as they are
    // (PostgreSQL refuses the statement), so the copies of nested
    // operands stay bounded.
    constexpr int kMaxArgs = 100, kMaxNesting = 100;
    std::vector<int> nesting(t.size(), 0), args(t.size(), 0);
    std::vector<size_t> before(t.size(), std::string::npos);
    for (size_t i : ops) {
        if (at[i] > kMaxNesting) continue;  // deeper than any statement needs
        size_t le = PrevShown(t, i);
        size_t ls = le == std::string::npos ? le : ConcatLeftStart(t, le, args, before);
        size_t rs = NextShown(t, i + 1);
        size_t re = rs >= t.size() ? std::string::npos : ConcatRightEnd(t, rs);
        if (ls == std::string::npos || re == std::string::npos) continue;  // PostgreSQL reports it
        int inner = 0;
        for (size_t k = rs; k <= re; ++k) inner = std::max(inner, nesting[k]);
        // a call on the left, bare or in parentheses, takes the operand as
        // its next one (|| with nulls as empty texts is associative)
        size_t head = ls;
        if (Is(t[ls], "(") && Is(t[le], ")")) {
            const size_t in = PrevShown(t, le);
            if (in != std::string::npos && PrevShown(t, in) == ls) head = in;
        }
        const size_t shownBefore = args[ls] > 0 ? before[ls] : PrevShown(t, ls);
        if ((ls == le || head != ls) && args[head] > 0 && args[head] < kMaxArgs) {
            std::string text = std::move(t[head].text);
            text.pop_back();
            text += ", ora.str(" + Join(t, rs, re + 1) + "))";
            const int n = args[head] + 1, depth = std::max(nesting[head], inner + 1);
            Blank(t, ls, re + 1);
            t[re] = {Token::Word, std::move(text), ""};
            args[re] = n;
            nesting[re] = depth;
            before[re] = shownBefore;
            continue;
        }
        for (size_t k = ls; k <= le; ++k) inner = std::max(inner, nesting[k]);
        if (inner >= kMaxNesting) break;
        std::string text = "ora.cat(ora.str(" + Join(t, ls, le + 1) + "), ora.str(" + Join(t, rs, re + 1) + "))";
        Blank(t, ls, re + 1);
        // at the end of its place: the next || of a chain finds it at once
        t[re] = {Token::Word, std::move(text), ""};
        nesting[re] = inner + 1;
        args[re] = 2;
        before[re] = shownBefore;
    }
}

}  // namespace tsrv
