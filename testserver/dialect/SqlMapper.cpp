#include "dialect/SqlMapper.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <set>

#include "dialect/RowGenerator.h"
#include "dialect/SelectShapes.h"
#include "dialect/TypeDdl.h"

namespace tsrv {

namespace {

bool HasLower(const std::string& s) {
    for (char c : s)
        if (c >= 'a' && c <= 'z') return true;
    return false;
}

std::string Lower(std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

std::string QuoteIdent(const std::string& s) {
    std::string out = "\"";
    for (char c : s) out += c == '"' ? std::string("\"\"") : std::string(1, c);
    return out + "\"";
}

// Words PostgreSQL reserves that are plain names in Oracle.
bool PgReserved(const std::string& u) {
    static const char* const kWords[] = {
        "ANALYSE", "ANALYZE", "ARRAY", "ASYMMETRIC", "AUTHORIZATION", "BINARY", "COLLATION", "CONCURRENTLY",
        "CURRENT_CATALOG", "CURRENT_ROLE", "CURRENT_SCHEMA", "CURRENT_TIME", "CURRENT_USER", "DEFERRABLE", "DO",
        "FREEZE", "ILIKE", "INITIALLY", "ISNULL", "LATERAL", "LIMIT", "LOCALTIME", "NOTNULL", "OVERLAPS", "PLACING",
        "SESSION_USER", "SIMILAR", "SYMMETRIC", "TABLESAMPLE", "VARIADIC", "VERBOSE", "WINDOW", "ANY", "SOME"};
    for (const char* w : kWords)
        if (u == w) return true;
    return false;
}

// Oracle's SQL keywords: never a name the translation maps.
bool SqlKeyword(const std::string& u) {
    static const char* const kWords[] = {
        "SELECT", "FROM", "WHERE", "AND", "OR", "NOT", "NULL", "IS", "IN", "LIKE", "ESCAPE", "BETWEEN", "EXISTS",
        "CASE", "WHEN", "THEN", "ELSE", "END", "AS", "ON", "JOIN", "INNER", "LEFT", "RIGHT", "FULL", "OUTER", "CROSS",
        "NATURAL", "USING", "GROUP", "BY", "HAVING", "ORDER", "ASC", "DESC", "NULLS", "FIRST", "LAST", "UNION", "ALL",
        "INTERSECT", "MINUS", "EXCEPT", "DISTINCT", "UNIQUE", "INSERT", "INTO", "VALUES", "UPDATE", "SET", "DELETE",
        "MERGE", "MATCHED", "WITH", "RECURSIVE", "OVER", "PARTITION", "ROWS", "RANGE", "UNBOUNDED", "PRECEDING",
        "FOLLOWING", "CURRENT", "ROW", "FETCH", "NEXT", "ONLY", "OFFSET", "FOR", "OF", "NOWAIT", "WAIT", "SKIP",
        "LOCKED", "TRUE", "FALSE", "ANY", "SOME", "PRIOR", "CONNECT", "START", "RETURNING", "RETURN", "INTERVAL",
        "DAY", "MONTH", "YEAR", "HOUR", "MINUTE", "SECOND", "TO", "TIME", "ZONE", "AT", "LOCAL", "DEFAULT",
        "KEEP", "DENSE_RANK", "WITHIN", "FILTER", "SIBLINGS", "LEVEL", "COLLATE", "BOTH", "LEADING", "TRAILING"};
    for (const char* w : kWords)
        if (u == w) return true;
    return false;
}

// The Oracle name of a select-list item without an alias: its text in
// upper case without blanks (how Oracle names expressions).
std::string ItemName(const Toks& t, size_t a, size_t b) {
    std::string name;
    for (size_t k = a; k < b && k < t.size(); ++k) {
        if (t[k].kind == Token::Space) continue;
        if (t[k].kind == Token::Quoted) name += t[k].upper;
        else if (t[k].kind == Token::Bind) name += t[k].text.substr(0, 1) + UpperText(t[k].text.substr(1));
        else name += UpperText(t[k].text);
        if (name.size() > 4000) break;
    }
    if (name.size() > 4000) {
        size_t cut = 4000;
        while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80) --cut;
        name.resize(cut);
    }
    return name;
}

// A PostgreSQL alias for a name (within its 63-byte limit).
std::string Alias(const std::string& name) {
    std::string a = name;
    if (a.size() > 63) {
        size_t cut = 63;
        while (cut > 0 && (static_cast<unsigned char>(a[cut]) & 0xC0) == 0x80) --cut;
        a.resize(cut);
    }
    return QuoteIdent(a);
}

}  // namespace

std::string PgNameOf(const std::string& oracleName) {
    if (HasLower(oracleName)) return QuoteIdent(oracleName);
    std::string l = Lower(oracleName);
    bool plain = !l.empty() && (std::isalpha(static_cast<unsigned char>(l[0])) || l[0] == '_');
    for (char c : l) plain = plain && (std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '$');
    if (plain && !PgReserved(oracleName) && !SqlKeyword(oracleName)) return l;
    return QuoteIdent(l);
}

std::string PgIdent(const Token& t) {
    if (t.kind == Token::Quoted) return PgNameOf(t.upper);
    if (t.kind == Token::Word) {
        if (PgReserved(t.upper) || t.text.find('#') != std::string::npos) return QuoteIdent(Lower(t.text));
        return t.text;
    }
    return t.text;
}

// ---------------------------------------------------------------- binds

int Mapper::NamedBind(const std::string& name) {
    auto it = named_.find(name);
    if (it != named_.end()) return it->second;
    plan_.bindNames.push_back(name);
    plan_.bindDirs.push_back(kBindDirInput);
    BindUse u;
    u.name = name;
    plan_.bindUses.push_back(u);
    int k = static_cast<int>(plan_.bindNames.size());
    named_[name] = k;
    return k;
}

// ---------------------------------------------------------------- tokens

void Mapper::MapToken(Toks& t, size_t i) {
    Token& k = t[i];
    if (k.kind == Token::Word && k.upper.empty()) return;  // PostgreSQL's text already
    switch (k.kind) {
        case Token::Space: return;
        case Token::Bind:
            if (binds_ == Binds::Named) {
                k.text = BindParam(k.upper);
            } else {
                plan_.bindNames.push_back(k.upper);
                k.text = "$" + std::to_string(plan_.bindNames.size());
            }
            return;
        case Token::Quoted: k.text = PgNameOf(k.upper); return;
        case Token::String:
            if (k.text == "''") k.text = "NULL";
            return;
        case Token::Number:
            if (k.upper == "F") k.text = "CAST(" + k.text + " AS real)";
            else if (k.upper == "D") k.text = "CAST(" + k.text + " AS double precision)";
            else if (k.text.find_first_not_of("0123456789") == std::string::npos) {
                // an integer PostgreSQL would take as int4 or int8, whose
                // products overflow where Oracle's NUMBER does not (a small
                // one only as a factor: as a count or a position it stays)
                const size_t before = PrevSig(t, i), after = NextSig(t, i + 1);
                auto product = [](const Token& x) { return Is(x, "*") || Is(x, "**"); };
                if (k.text.size() >= 5 || (before != std::string::npos && product(t[before])) ||
                    (after < t.size() && product(t[after])))
                    k.text = "CAST(" + k.text + " AS numeric)";
            }
            return;
        case Token::Punct:
            if (k.text == "!=" || k.text == "^=") k.text = "<>";
            else if (k.text == "(+)")
                throw OraErr(1719, "outer join operator (+) not allowed in operand of OR or IN; use ANSI joins with this server");
            else if (k.text == "**") k.text = "^";
            return;
        case Token::Word: break;
    }
    const size_t p = PrevSig(t, i);
    const bool afterDot = p != std::string::npos && Is(t[p], ".");
    const size_t nx = NextSig(t, i + 1);
    const bool call = nx < t.size() && Is(t[nx], "(");
    const bool beforeDot = nx < t.size() && Is(t[nx], ".");
    const std::string& u = k.upper;
    if (afterDot) {
        k.text = PgIdent(k);
        return;
    }
    const bool local = locals_ && std::find(locals_->begin(), locals_->end(), u) != locals_->end();
    if (beforeDot && !local) {
        // [SYS.]PACKAGE.FUNCTION of the packages' functions without arguments
        // (PostgreSQL calls them with parentheses)
        {
            size_t at = i;
            if (u == "SYS") {
                size_t n2 = NextSig(t, nx + 1);
                if (n2 < t.size() && t[n2].kind == Token::Word) at = n2;
            }
            const size_t dot = NextSig(t, at + 1);
            const size_t fn = dot < t.size() && Is(t[dot], ".") ? NextSig(t, dot + 1) : t.size();
            const size_t after = fn < t.size() ? NextSig(t, fn + 1) : t.size();
            if (fn < t.size() && t[fn].kind == Token::Word && !(after < t.size() && Is(t[after], "(")) &&
                (after >= t.size() || !Is(t[after], "."))) {
                static const char* const kNiladic[] = {
                    "DBMS_TRANSACTION.LOCAL_TRANSACTION_ID", "DBMS_SESSION.UNIQUE_SESSION_ID", "DBMS_UTILITY.GET_TIME",
                    "DBMS_RANDOM.VALUE", "DBMS_RANDOM.RANDOM", "DBMS_LOB.CALL", "DBMS_LOB.SESSION", "DBMS_LOB.LOBMAXSIZE",
                    "DBMS_LOB.LOB_READONLY", "DBMS_LOB.LOB_READWRITE", "DBMS_LOB.FILE_READONLY", "DBMS_LOB.DEFAULT_CSID",
                    "DBMS_LOB.DEFAULT_LANG_CTX", "DBMS_LOB.WARN_INCONVERTIBLE_CHAR", "DBMS_PIPE.NEXT_ITEM_TYPE",
                    "DBMS_DEBUG_JDWP.CURRENT_SESSION_ID", "DBMS_DEBUG_JDWP.CURRENT_SESSION_SERIAL"};
                const std::string full = t[at].upper + "." + t[fn].upper;
                for (const char* f : kNiladic) {
                    if (full != f) continue;
                    k.text = Lower(t[at].upper) + "." + Lower(t[fn].upper) + "()";
                    Blank(t, i + 1, fn + 1);
                    return;
                }
            }
        }
        // SYS.PACKAGE.NAME: the package is a schema of its own
        if (u == "SYS") {
            const size_t p1 = NextSig(t, nx + 1);
            const size_t d2 = p1 < t.size() ? NextSig(t, p1 + 1) : t.size();
            if (p1 < t.size() && t[p1].kind == Token::Word && d2 < t.size() && Is(t[d2], ".")) {
                k.text = "";
                t[nx].text = "";
                return;
            }
        }
        // q.ROWID, sequence.NEXTVAL / CURRVAL, schema.sequence.NEXTVAL
        size_t w = NextSig(t, nx + 1);
        if (w < t.size() && t[w].kind == Token::Word && t[w].upper == "ROWID") {
            k.text = "ora.rowid(" + PgIdent(k) + ".tableoid, " + PgIdent(k) + ".ctid)";
            Blank(t, i + 1, w + 1);
            return;
        }
        std::string seq = PgIdent(k);
        size_t last = w;
        if (w < t.size() && (t[w].kind == Token::Word || t[w].kind == Token::Quoted)) {
            size_t d2 = NextSig(t, w + 1);
            if (d2 < t.size() && Is(t[d2], ".")) {
                size_t w2 = NextSig(t, d2 + 1);
                if (w2 < t.size() && t[w2].kind == Token::Word && (t[w2].upper == "NEXTVAL" || t[w2].upper == "CURRVAL")) {
                    seq += "." + PgIdent(t[w]);
                    last = w2;
                }
            }
        }
        if (last < t.size() && t[last].kind == Token::Word && (t[last].upper == "NEXTVAL" || t[last].upper == "CURRVAL")) {
            k.text = (t[last].upper == "NEXTVAL" ? "nextval(" : "currval(") + Literal(seq) + ")";
            Blank(t, i + 1, last + 1);
            return;
        }
        k.text = PgIdent(k);
        return;
    }
    if (call) {
        if (u == "NVL") {
            k.text = "coalesce";
            // Oracle converts the second argument to the first's type: after
            // a column, an integer literal goes as an untyped one, which
            // takes the column's type (NVL(text_column, 1) compares as text)
            const auto parts = ListParts(t, nx);
            auto column = [&](size_t a, size_t b) {
                size_t n = 0;
                for (size_t j = NextSig(t, a); j < b; j = NextSig(t, j + 1), ++n)
                    if (n % 2 == 0 ? !(t[j].kind == Token::Word || t[j].kind == Token::Quoted) : !Is(t[j], "."))
                        return false;
                return n % 2 == 1;
            };
            if (parts.size() == 2 && column(parts[0].first, parts[0].second)) {
                const size_t a = NextSig(t, parts[1].first);
                if (a < parts[1].second && NextSig(t, a + 1) >= parts[1].second && t[a].kind == Token::Number &&
                    t[a].text.find_first_not_of("0123456789") == std::string::npos)
                    t[a] = Token{Token::String, "'" + t[a].text + "'", ""};
            }
        }
        else if (u == "SUBSTRB") k.text = "ora.substr";
        else if (PgReserved(u) && u != "ANY" && u != "SOME") k.text = QuoteIdent(Lower(k.text));
        return;
    }
    if (local) {
        k.text = PgIdent(k);
        return;
    }
    if (p != std::string::npos && Is(t[p], "AS") &&
        (u == "SYSDATE" || u == "SYSTIMESTAMP" || u == "CURRENT_DATE" || u == "USER" || u == "UID" || u == "DBTIMEZONE" ||
         u == "SESSIONTIMEZONE" || u == "ROWNUM" || u == "ROWID" || u == "CURRENT_TIMESTAMP" || u == "LOCALTIMESTAMP")) {
        // a column alias of that name
        k.text = QuoteIdent(Lower(k.text));
        return;
    }
    if (u == "SYSDATE") { k.text = "ora.sysdate()"; return; }
    if (u == "SYSTIMESTAMP") { k.text = "ora.systimestamp()"; return; }
    if (u == "CURRENT_DATE") { k.text = "ora.current_date()"; return; }
    if (u == "USER") { k.text = "ora.user()"; return; }
    if (u == "UID") { k.text = "ora.uid()"; return; }
    if (u == "DBTIMEZONE") { k.text = "ora.dbtimezone()"; return; }
    if (u == "SESSIONTIMEZONE") { k.text = "ora.sessiontimezone()"; return; }
    if (u == "ROWNUM") { k.text = "row_number() OVER ()"; return; }
    if (u == "ROWID") { k.text = "ora.rowid(tableoid, ctid)"; return; }
    if (u == "MINUS") { k.text = "EXCEPT"; return; }
    if (u == "UNIQUE" && p != std::string::npos && Is(t[p], "SELECT")) { k.text = "DISTINCT"; return; }
    if (u == "INTERVAL" && nx < t.size() && t[nx].kind == Token::String) {
        // the sign of the literal is the whole interval's (PostgreSQL's text
        // gives it to the first field only)
        std::string& lit = t[nx].text;
        size_t q = 1;
        while (q < lit.size() && lit[q] == ' ') ++q;
        if (q + 1 < lit.size() && (lit[q] == '-' || lit[q] == '+')) {
            const bool neg = lit[q] == '-';
            lit = "'" + lit.substr(q + 1);
            if (!neg) return;
            k.text = " -INTERVAL";
            // a negated YEAR TO MONTH literal stays one (the minus would
            // leave an interval of no kind, which describes as DAY TO SECOND)
            const size_t f = NextSig(t, nx + 1);
            if (!(f < t.size() && (Is(t[f], "YEAR") || Is(t[f], "MONTH")))) return;
            size_t last = f, a = NextSig(t, f + 1);
            if (a < t.size() && Is(t[a], "(")) {
                const size_t c = Closing(t, a);
                if (c == std::string::npos) return;
                t[a] = Text("(");
                t[a].upper = "";
                t[c] = Text(")");
                t[c].upper = "";
                last = c;
                a = NextSig(t, c + 1);
            }
            if (a < t.size() && Is(t[a], "TO")) {
                const size_t m = NextSig(t, a + 1);
                if (m < t.size() && Is(t[m], "MONTH")) last = m;
            }
            for (size_t j = f; j <= last; ++j) {
                if (t[j].kind != Token::Word || t[j].upper.empty()) continue;
                t[j] = Text(t[j].text);
                t[j].upper = "";
            }
            k.text = "CAST(-INTERVAL";
            t[last].text += " AS interval year to month)";
        }
        return;
    }
    if ((u == "DATE" || u == "TIMESTAMP") && nx < t.size() && t[nx].kind == Token::String) {
        std::string lit = t[nx].text;
        bool zone = u == "TIMESTAMP" && (lit.find('+') != std::string::npos ||
                                         lit.find_first_of("ABCDEFGHIJKLMNOPQRSTUVWXYZ/", 12) != std::string::npos ||
                                         lit.rfind('-') > 11);
        k.text = zone ? "ora.tstz_of_text(" + lit + ")" : "CAST(" + lit + " AS " + (u == "DATE" ? "ora.date" : "timestamp") + ")";
        t[nx].text = "";
        return;
    }
    if (u == "FETCH" && !(nx < t.size() && (Is(t[nx], "FIRST") || Is(t[nx], "NEXT")))) { k.text = PgIdent(k); k.text = "\"fetch\""; return; }
    if (u == "OFFSET") {
        size_t e = ExprEnd(t, nx, {"ROW", "ROWS"});
        if (!(e < t.size() && (Is(t[e], "ROW") || Is(t[e], "ROWS")))) { k.text = "\"offset\""; return; }
        return;
    }
    if (u == "ONLY" && !(p != std::string::npos && (Is(t[p], "ROW") || Is(t[p], "ROWS") || Is(t[p], "READ")))) {
        k.text = "\"only\"";
        return;
    }
    if ((u == "LEADING" || u == "TRAILING" || u == "BOTH")) {
        size_t q = p == std::string::npos ? p : PrevSig(t, p);
        if (!(p != std::string::npos && Is(t[p], "(") && q != std::string::npos && Is(t[q], "TRIM"))) k.text = QuoteIdent(Lower(k.text));
        return;
    }
    if ((u == "LEFT" || u == "RIGHT" || u == "FULL" || u == "CROSS" || u == "INNER" || u == "NATURAL") &&
        !(nx < t.size() && (Is(t[nx], "JOIN") || Is(t[nx], "OUTER")))) {
        k.text = QuoteIdent(Lower(k.text));
        return;
    }
    k.text = PgIdent(k);
}

// ---------------------------------------------------------------- structure

// SELECT ... FROM DUAL CONNECT BY LEVEL <= n (or ROWNUM, or <): the levels
// 1 to n as rows of a series, at any nesting level.
void Mapper::ConnectBy(Toks& t) {
    for (size_t i = 0; i < t.size(); ++i) {
        if (!Is(t[i], "CONNECT")) continue;
        size_t by = NextSig(t, i + 1);
        if (by >= t.size() || !Is(t[by], "BY")) continue;
        size_t lv = NextSig(t, by + 1);
        if (lv < t.size() && Is(t[lv], "NOCYCLE")) lv = NextSig(t, lv + 1);
        if (lv >= t.size() || !(Is(t[lv], "LEVEL") || Is(t[lv], "ROWNUM")))
            throw OraErr(1436, "CONNECT BY over tables is not supported by this server; use a recursive WITH");
        size_t op = NextSig(t, lv + 1);
        if (op >= t.size() || !(Is(t[op], "<=") || Is(t[op], "<")))
            throw OraErr(1436, "CONNECT BY loop in user data");
        const bool strict = Is(t[op], "<");
        size_t e = ExprEnd(t, op + 1, {"ORDER", "GROUP", "UNION", "INTERSECT", "MINUS", "FETCH", "OFFSET", "START", "AND", "OR"});
        // the FROM DUAL of this query: the last FROM before CONNECT at its depth
        int depth = 0;
        size_t dual = std::string::npos;
        for (size_t k = i; k-- > 0;) {
            if (Is(t[k], ")")) ++depth;
            else if (Is(t[k], "(")) { if (depth == 0) break; --depth; }
            else if (depth == 0 && Is(t[k], "DUAL")) {
                size_t f = PrevSig(t, k);
                if (f != std::string::npos && Is(t[f], ".")) f = PrevSig(t, PrevSig(t, f));
                if (f != std::string::npos && Is(t[f], "FROM")) { dual = k; break; }
            }
        }
        if (dual == std::string::npos) throw OraErr(1436, "CONNECT BY LEVEL is supported with FROM DUAL only");
        Toks bound(t.begin() + static_cast<long>(op) + 1, t.begin() + static_cast<long>(e));
        Blank(t, i, e);
        // the qualifier of SYS.DUAL goes with it
        size_t q = PrevSig(t, dual);
        if (q != std::string::npos && Is(t[q], ".")) Blank(t, PrevSig(t, q), dual);
        // the series in the select list: its rows come one by one (in FROM
        // PostgreSQL would make them all first), so a LIMIT stops it
        Toks gen = Tokenize("(SELECT CAST(generate_series(1, ora.last_level(CAST((");
        for (auto& g : gen)
            if (g.kind == Token::Word) g.upper = "";
        const size_t head = gen.size();
        gen.insert(gen.end(), bound.begin(), bound.end());
        Toks tail = Tokenize(std::string(") AS numeric), ") + (strict ? "true" : "false") + ")) AS numeric) AS level) dual");
        // PostgreSQL's words already: no translation touches them
        for (auto& g : tail)
            if (g.kind == Token::Word) g.upper = "";
        gen.insert(gen.end(), tail.begin(), tail.end());
        (void)head;
        t.erase(t.begin() + static_cast<long>(dual));
        t.insert(t.begin() + static_cast<long>(dual), gen.begin(), gen.end());
        i = 0;  // the next one, if any
    }
}

// WHERE ROWNUM <= n, < n, = 1 (a conjunct of a query's WHERE): a LIMIT of
// that query; ROWNUM elsewhere numbers the rows.
void Mapper::Rownum(Toks& t) {
    for (size_t i = 0; i < t.size(); ++i) {
        if (!Is(t[i], "ROWNUM")) continue;
        size_t p = PrevSig(t, i);
        if (p == std::string::npos || !(Is(t[p], "WHERE") || Is(t[p], "AND"))) continue;
        size_t op = NextSig(t, i + 1);
        if (op >= t.size() || !(Is(t[op], "<=") || Is(t[op], "<") || Is(t[op], "="))) continue;
        size_t e = ExprEnd(t, op + 1, {"AND", "OR", "ORDER", "GROUP", "UNION", "INTERSECT", "MINUS", "FETCH", "FOR", "CONNECT"});
        if (e < t.size() && Is(t[e], "OR")) continue;
        // the end of this query: its closing parenthesis or a set operator at its depth
        int depth = 0;
        size_t end = e;
        for (; end < t.size(); ++end) {
            if (Is(t[end], "(")) ++depth;
            else if (Is(t[end], ")")) { if (depth == 0) break; --depth; }
            else if (depth == 0 && (Is(t[end], "UNION") || Is(t[end], "INTERSECT") || Is(t[end], "MINUS") ||
                                    Is(t[end], "FOR") || Is(t[end], ";")))
                break;
        }
        Toks bound(t.begin() + static_cast<long>(op) + 1, t.begin() + static_cast<long>(e));
        std::string kind = Is(t[op], "<=") ? "le" : Is(t[op], "<") ? "lt" : "eq";
        Toks limit = Tokenize(" LIMIT ora.rownum_limit((");
        Toks tail = Tokenize("), '" + kind + "') ");
        for (Toks* x : {&limit, &tail})
            for (auto& k : *x)
                if (k.kind == Token::Word) k.upper = "";
        limit.insert(limit.end(), bound.begin(), bound.end());
        limit.insert(limit.end(), tail.begin(), tail.end());
        t.insert(t.begin() + static_cast<long>(end), limit.begin(), limit.end());
        Blank(t, i, e);
        t[i] = Text("true");
        t[i].upper = "";
        i = end + limit.size();
    }
}

// A subquery in FROM needs a name in PostgreSQL: one is given where Oracle
// has none.
// CURSOR(subquery) in a select list: a cursor opened for each row, over the
// subquery's text with the outer row's values it names written into it as
// literals of their types (ora.lit), so that the subquery runs on its own.
void Mapper::NestedCursors(Toks& t) {
    for (size_t i = 0; i < t.size(); ++i) {
        if (!(t[i].kind == Token::Word && t[i].upper == "CURSOR")) continue;
        const size_t open = NextSig(t, i + 1);
        if (open >= t.size() || !Is(t[open], "(")) continue;
        const size_t close = Closing(t, open);
        if (close == std::string::npos) continue;
        Toks inner = Significant(Toks(t.begin() + static_cast<long>(open) + 1, t.begin() + static_cast<long>(close)));
        // each level is translated on its own: a bounded nesting
        {
            constexpr size_t kMostNested = 8;
            std::vector<int> opened;  // the parenthesis depths of the CURSOR( inside
            int depth = 0;
            for (size_t k = 0; k < inner.size(); ++k) {
                if (Is(inner[k], "(")) ++depth;
                else if (Is(inner[k], ")")) {
                    --depth;
                    while (!opened.empty() && opened.back() > depth) opened.pop_back();
                } else if (inner[k].kind == Token::Word && inner[k].upper == "CURSOR" && Is(inner[k + 1], "(")) {
                    opened.push_back(depth + 1);
                    if (opened.size() >= kMostNested) throw OraErr(3001, "unimplemented feature: CURSOR expressions nested this deep");
                }
            }
        }
        // the names the subquery's FROM clauses give (tables and aliases)
        std::set<std::string> own;
        bool from = false;
        for (size_t k = 0; k < inner.size(); ++k) {
            const Token& x = inner[k];
            if (Is(x, "FROM") || Is(x, "JOIN")) { from = true; continue; }
            if (Is(x, "WHERE") || Is(x, "GROUP") || Is(x, "ORDER") || Is(x, "CONNECT") || Is(x, "START") || Is(x, "HAVING") ||
                Is(x, "UNION") || Is(x, "MINUS") || Is(x, "INTERSECT") || Is(x, "ON") || Is(x, "SELECT") || Is(x, ")"))
                from = false;
            else if (from && (x.kind == Token::Word || x.kind == Token::Quoted)) own.insert(x.upper);
        }
        const bool dualOnly = std::all_of(own.begin(), own.end(), [](const std::string& n) { return n == "DUAL" || n == "SYS"; });
        // the outer row's names in it (not inside a cursor nested deeper)
        Toks text;
        std::vector<std::string> outerRefs;
        auto outer = [&](std::string pg) {
            outerRefs.push_back(std::move(pg));
            text.push_back({Token::Word, "ora_outer_ref_" + std::to_string(outerRefs.size()) + "_", ""});
        };
        for (size_t k = 0; k < inner.size(); ++k) {
            const Token& x = inner[k];
            if (x.kind == Token::Bind) throw OraErr(3001, "unimplemented feature: binds inside a CURSOR expression");
            if (x.kind == Token::Word && x.upper == "CURSOR" && Is(inner[k + 1], "(")) {
                const size_t c = Closing(inner, k + 1);
                if (c == std::string::npos) break;
                for (; k <= c; ++k) text.push_back(inner[k]);
                --k;
                continue;
            }
            const bool name = x.kind == Token::Word || x.kind == Token::Quoted;
            const bool afterDot = k > 0 && Is(inner[k - 1], ".");
            if (name && !afterDot && Is(inner[k + 1], ".") && (inner[k + 2].kind == Token::Word || inner[k + 2].kind == Token::Quoted) &&
                !Is(inner[k + 3], "(") && !own.count(x.upper) && !Is(inner[k + 2], "NEXTVAL") && !Is(inner[k + 2], "CURRVAL")) {
                outer(PgIdent(x) + "." + PgIdent(inner[k + 2]));
                k += 2;
                continue;
            }
            static const char* const kPseudo[] = {"ROWNUM", "ROWID", "SYSDATE", "SYSTIMESTAMP", "USER", "UID", "LEVEL", "DUMMY",
                                                   "CURRENT_DATE", "CURRENT_TIMESTAMP", "LOCALTIMESTAMP", "DBTIMEZONE",
                                                   "SESSIONTIMEZONE", "DUAL", "CURSOR", "DATE", "TIMESTAMP"};
            const bool pseudo = std::any_of(std::begin(kPseudo), std::end(kPseudo), [&](const char* w) { return Is(x, w); });
            // a name after a value or AS names an item
            const Token& before = inner[k - 1];
            const bool alias = k > 0 && (Is(before, "AS") || (before.kind == Token::Word && !SqlKeyword(before.upper)) ||
                                         before.kind == Token::Quoted || before.kind == Token::Number ||
                                         before.kind == Token::String || Is(before, ")"));
            if (dualOnly && name && !afterDot && !Is(inner[k + 1], "(") && !Is(inner[k + 1], ".") && !pseudo && !alias &&
                !(x.kind == Token::Word && SqlKeyword(x.upper)) && !own.count(x.upper)) {
                outer(PgIdent(x));
                continue;
            }
            text.push_back(x);
        }
        std::string query;
        for (const Token& x : text) query += x.text + " ";
        Plan inside = Translate(query, ctx_);
        if (!inside.isQuery) throw OraErr(933, "SQL command not properly ended");
        std::string sql = Literal(inside.sql);
        for (size_t r = 0; r < outerRefs.size(); ++r) {
            const std::string mark = "ora_outer_ref_" + std::to_string(r + 1) + "_";
            for (size_t at = sql.find(mark); at != std::string::npos; at = sql.find(mark, at + 1))
                sql.replace(at, mark.size(), "' || ora.lit(" + outerRefs[r] + ") || '");
        }
        Blank(t, i, close + 1);
        t[i] = Token{Token::Word, "ora.nested_cursor(" + sql + ")", ""};
        i = close;
    }
}

void Mapper::SubqueryNames(Toks& t) {
    int made = 0;
    for (size_t i = 0; i < t.size(); ++i) {
        if (!Is(t[i], "(")) continue;
        size_t p = PrevSig(t, i);
        if (p == std::string::npos || !(Is(t[p], "FROM") || Is(t[p], "JOIN") || Is(t[p], ","))) continue;
        size_t in = NextSig(t, i + 1);
        if (in >= t.size() || !(Is(t[in], "SELECT") || Is(t[in], "WITH") || Is(t[in], "("))) continue;
        if (Is(t[p], ",")) {
            // a comma of a FROM list, not of a select list or call
            const std::vector<int> at = Nesting(t);
            bool inFrom = false;
            for (size_t k = p; k-- > 0;) {
                if (at[k] < at[p]) break;
                if (at[k] != at[p]) continue;
                if (Is(t[k], "FROM")) { inFrom = true; break; }
                if (Is(t[k], "SELECT") || Is(t[k], "WHERE") || Is(t[k], "SET") || Is(t[k], "VALUES")) break;
            }
            if (!inFrom) continue;
        }
        size_t close = Closing(t, i);
        if (close == std::string::npos) return;
        size_t a = NextSig(t, close + 1);
        const bool named = a < t.size() && (t[a].kind == Token::Quoted || Is(t[a], "AS") ||
                                            (t[a].kind == Token::Word && !SqlKeyword(t[a].upper) && !Is(t[a], "CONNECT") &&
                                             !Is(t[a], "START") && !Is(t[a], "PIVOT") && !Is(t[a], "UNPIVOT")));
        if (named) continue;
        Token alias{Token::Space, " ora$q" + std::to_string(++made), ""};
        t.insert(t.begin() + static_cast<long>(close) + 1, alias);
    }
}

// FOR UPDATE [OF ...] [NOWAIT | WAIT n | SKIP LOCKED] at the outer level.
void Mapper::ForUpdate(Toks& t) {
    int depth = 0;
    for (size_t i = 0; i < t.size(); ++i) {
        if (Is(t[i], "(")) ++depth;
        else if (Is(t[i], ")")) --depth;
        if (depth != 0 || !Is(t[i], "FOR")) continue;
        size_t u = NextSig(t, i + 1);
        if (u >= t.size() || !Is(t[u], "UPDATE")) continue;
        plan_.forUpdate = true;
        size_t k = NextSig(t, u + 1);
        std::string tail;
        if (k < t.size() && Is(t[k], "OF")) {
            // Oracle names columns; PostgreSQL would take tables: all are locked
            k = NextSig(t, k + 1);
            while (k < t.size() && !Is(t[k], "NOWAIT") && !Is(t[k], "WAIT") && !Is(t[k], "SKIP") && !Is(t[k], ";")) ++k;
        }
        if (k < t.size() && Is(t[k], "NOWAIT")) { tail = " NOWAIT"; ++k; }
        else if (k < t.size() && Is(t[k], "WAIT")) {
            size_t n = NextSig(t, k + 1);
            if (n >= t.size() || t[n].kind != Token::Number) throw OraErr(30005, "missing or invalid WAIT interval");
            plan_.lockWait = std::atoi(t[n].text.c_str());
            k = n + 1;
        } else if (k < t.size() && Is(t[k], "SKIP")) {
            size_t l = NextSig(t, k + 1);
            if (l < t.size() && Is(t[l], "LOCKED")) { tail = " SKIP LOCKED"; k = l + 1; }
        }
        Blank(t, i, k);
        t[i] = Text("FOR UPDATE" + tail);
        return;
    }
}

// Select-list items without an alias that are no plain column get Oracle's
// name for them; the client's statement keeps the names whole.
namespace {

size_t CharacterCount(const std::string& s) {
    size_t n = 0;
    for (unsigned char c : s) n += (c & 0xC0) != 0x80;
    return n;
}

}  // namespace

// The type Oracle describes for a select-list item (significant tokens, with
// its alias) where PostgreSQL's cannot tell it: a text literal is CHAR of its
// length; CAST(x AS NCHAR(n) | NVARCHAR2(n)) is national.
std::optional<ColumnType> DescribedItemType(const Toks& item) {
    size_t n = item.size();
    if (n >= 2 && (item[n - 1].kind == Token::Quoted || (item[n - 1].kind == Token::Word && !SqlKeyword(item[n - 1].upper)))) {
        --n;  // the alias
        if (Is(item[n - 1], "AS")) --n;
    }
    if (n == 1 && item[0].kind == Token::String && item[0].text != "''") {
        ColumnType c;
        c.oraType = kChar;
        c.csfrm = 1;
        c.size = static_cast<uint32_t>(CharacterCount(StringValue(item[0])));
        return c;
    }
    // CAST ( expr AS NVARCHAR2|NCHAR ( len [CHAR|BYTE] ) )
    if (n >= 8 && Is(item[0], "CAST") && Is(item[1], "(") && Closing(item, 1) == n - 1 && Is(item[n - 2], ")")) {
        size_t k = n - 3;
        if (k > 0 && (Is(item[k], "CHAR") || Is(item[k], "BYTE"))) --k;
        if (item[k].kind != Token::Number || !Is(item[k - 1], "(")) return std::nullopt;
        const Token& type = item[k - 2];
        if (!(Is(type, "NVARCHAR2") || Is(type, "NCHAR")) || !Is(item[k - 3], "AS")) return std::nullopt;
        const long len = std::strtol(item[k].text.c_str(), nullptr, 10);
        if (len <= 0 || len > 32767) return std::nullopt;
        ColumnType c;
        c.oraType = Is(type, "NCHAR") ? kChar : kVarchar;
        c.csfrm = 2;
        c.size = static_cast<uint32_t>(len);
        return c;
    }
    return std::nullopt;
}

std::vector<std::optional<ColumnType>> SelectListTypes(const std::string& sql) {
    std::vector<std::optional<ColumnType>> out;
    Toks t;
    try {
        t = Significant(Tokenize(sql));
    } catch (const SqlError&) {
        return out;
    }
    if (t.empty() || !Is(t[0], "SELECT")) return out;
    // a set operation's columns are those of all its parts
    const std::vector<int> depth = Nesting(t);
    for (size_t k = 0; k < t.size(); ++k)
        if (depth[k] == 0 && (Is(t[k], "UNION") || Is(t[k], "INTERSECT") || Is(t[k], "EXCEPT") || Is(t[k], "MINUS")))
            return out;
    size_t a = 1;
    while (a < t.size() && (Is(t[a], "DISTINCT") || Is(t[a], "ALL"))) ++a;
    for (size_t b = a; b < t.size(); ++b) {
        if (depth[b] < 0) return {};
        const bool end = depth[b] == 0 && (Is(t[b], ",") || Is(t[b], "FROM") || Is(t[b], "INTO"));
        if (!end && b + 1 < t.size()) continue;
        const size_t last = end ? b : b + 1;
        if (last == a) return {};
        out.push_back(DescribedItemType(Toks(t.begin() + static_cast<long>(a), t.begin() + static_cast<long>(last))));
        if (!end || !Is(t[b], ",")) break;
        a = b + 1;
    }
    return out;
}

void Mapper::NameItems(Toks& t, bool top) {
    const std::vector<int> at = Nesting(t);
    std::vector<std::pair<size_t, std::string>> names;
    bool outer = true;
    // the items of a set operation take their types from all of its queries
    bool setOperator = false;
    for (size_t i = 0; i < t.size(); ++i)
        setOperator = setOperator || (at[i] == 0 && (Is(t[i], "UNION") || Is(t[i], "INTERSECT") || Is(t[i], "MINUS")));
    for (size_t i = 0; i < t.size(); ++i) {
        if (!Is(t[i], "SELECT")) continue;
        const bool first = top && outer && at[i] == 0;
        outer = false;
        size_t a = NextSig(t, i + 1);
        while (a < t.size() && (Is(t[a], "DISTINCT") || Is(t[a], "UNIQUE") || Is(t[a], "ALL"))) a = NextSig(t, a + 1);
        const int d = at[i];
        bool star = false;
        std::vector<std::string> itemNames;
        std::vector<std::optional<ColumnType>> itemTypes;
        for (size_t b = a;; ++b) {
            const bool end = b >= t.size() || at[b] < d ||
                             (at[b] == d && (Is(t[b], ",") || Is(t[b], "FROM") || Is(t[b], "INTO") || Is(t[b], "BULK") ||
                                             Is(t[b], ";") || Is(t[b], "UNION") || Is(t[b], "MINUS") ||
                                             Is(t[b], "INTERSECT")));
            if (!end) continue;
            size_t last = PrevSig(t, b);
            std::string name;
            if (last != std::string::npos && last >= a) {
                Toks item = Significant(Toks(t.begin() + static_cast<long>(a), t.begin() + static_cast<long>(last) + 1));
                const size_t n = item.size();
                auto isName = [](const Token& x) { return x.kind == Token::Quoted || (x.kind == Token::Word && !SqlKeyword(x.upper)); };
                bool aliased = n >= 2 && isName(item[n - 1]) &&
                               (Is(item[n - 2], "AS") || item[n - 2].kind != Token::Punct || Is(item[n - 2], ")")) &&
                               !(n == 3 && Is(item[1], "."));
                if (n >= 1 && Is(item[n - 1], "*")) star = true;
                if (aliased) {
                    name = item[n - 1].kind == Token::Quoted ? item[n - 1].upper : item[n - 1].upper;
                } else if (n == 3 && Is(item[1], ".") && (Is(item[2], "ROWID") || Is(item[2], "NEXTVAL") || Is(item[2], "CURRVAL"))) {
                    name = item[2].upper;
                    names.emplace_back(last, Alias(name));
                } else if (n == 5 && Is(item[1], ".") && Is(item[3], ".") && (Is(item[4], "NEXTVAL") || Is(item[4], "CURRVAL"))) {
                    name = item[4].upper;
                    names.emplace_back(last, Alias(name));
                } else if ((n == 1 && isName(item[0]) && !Is(item[0], "ROWNUM") && !Is(item[0], "ROWID") &&
                            !Is(item[0], "SYSDATE") && !Is(item[0], "SYSTIMESTAMP") && !Is(item[0], "USER") &&
                            !Is(item[0], "LEVEL") && !Is(item[0], "UID") && !Is(item[0], "CURRENT_DATE") &&
                            !Is(item[0], "DBTIMEZONE") && !Is(item[0], "SESSIONTIMEZONE")) ||
                           (n == 3 && Is(item[1], ".") && isName(item[2]) && !Is(item[2], "ROWID") &&
                            !Is(item[2], "NEXTVAL") && !Is(item[2], "CURRVAL")) ||
                           (n == 5 && Is(item[1], ".") && Is(item[3], ".") && isName(item[4]) && !Is(item[4], "NEXTVAL") &&
                            !Is(item[4], "CURRVAL"))) {
                    name = item[n - 1].kind == Token::Quoted ? item[n - 1].upper : item[n - 1].upper;
                } else if (n > 0 && !Is(item[n - 1], "*")) {
                    name = ItemName(t, a, last + 1);
                    names.emplace_back(last, Alias(name));
                }
            }
            itemNames.push_back(name);
            itemTypes.push_back(first && !setOperator && last != std::string::npos && last >= a
                                    ? DescribedItemType(Significant(Toks(t.begin() + static_cast<long>(a),
                                                                         t.begin() + static_cast<long>(last) + 1)))
                                    : std::nullopt);
            if (b >= t.size() || !Is(t[b], ",") || at[b] != d) break;
            a = NextSig(t, b + 1);
            b = a - 1;
            if (a >= t.size()) break;
        }
        if (first && !star) {
            plan_.columnNames = itemNames;
            plan_.columnTypes = itemTypes;
        }
    }
    std::sort(names.begin(), names.end(), [](const auto& x, const auto& y) { return x.first < y.first; });
    for (size_t k = names.size(); k-- > 0;) {
        Token alias{Token::Word, " AS " + names[k].second, "AS"};
        alias.upper = "";
        t.insert(t.begin() + static_cast<long>(names[k].first) + 1, alias);
    }
}

// CAST(x AS type): Oracle's type in PostgreSQL's words; a text type takes
// Oracle's text of the value.
void Mapper::Casts(Toks& t) {
    for (size_t i = 0; i < t.size(); ++i) {
        if (!Is(t[i], "CAST")) continue;
        size_t open = NextSig(t, i + 1);
        if (open >= t.size() || !Is(t[open], "(")) continue;
        size_t close = Closing(t, open);
        if (close == std::string::npos) throw OraErr(907, "missing right parenthesis");
        int depth = 0;
        size_t as = std::string::npos;
        for (size_t k = open + 1; k < close; ++k) {
            if (Is(t[k], "(")) ++depth;
            else if (Is(t[k], ")")) --depth;
            else if (depth == 0 && Is(t[k], "AS")) as = k;
        }
        if (as == std::string::npos) throw OraErr(905, "missing keyword");
        Toks type = Significant(Toks(t.begin() + static_cast<long>(as) + 1, t.begin() + static_cast<long>(close)));
        size_t j = 0;
        OraTypeDesc typeDesc;
        std::string pg;
        if (!ParseOraType(type, j, typeDesc) || j != type.size()) {
            // an object type or collection; CAST(MULTISET(query) AS collection)
            j = 0;
            if (!ReadUserType(type, j, ctx_.user, pg) || j != type.size()) throw OraErr(902, "invalid datatype");
            const size_t ms = NextSig(t, open + 1);
            if (ms < t.size() && Is(t[ms], "MULTISET")) {
                t[ms] = Text("ARRAY");
                t[ms].upper = "";
            }
            Blank(t, as + 1, close);
            t[as + 1].text = " " + pg;
            i = as;
            continue;
        }
        pg = typeDesc.pgPlain;
        if (typeDesc.type.oraType == kVarchar || typeDesc.type.oraType == kChar) {
            pg = (typeDesc.type.oraType == kChar ? "char(" : "varchar(") + std::to_string(typeDesc.type.size) + ")";
            t[open].text = "(ora.str(";
            t[as].text = ") AS ";
        }
        Blank(t, as + 1, close);
        t[as + 1].text = " " + pg;
        i = as;
    }
}

// Calls Oracle writes in forms of its own: DECODE, NVL2, LISTAGG ... WITHIN
// GROUP; the innermost first, on mapped tokens.
void Mapper::Calls(Toks& t) {
    const std::vector<int> at = Nesting(t);
    std::vector<size_t> calls;
    for (size_t i = 0; i < t.size(); ++i) {
        if (!(Is(t[i], "DECODE") || Is(t[i], "NVL2") || Is(t[i], "LISTAGG") || Is(t[i], "GREATEST") || Is(t[i], "LEAST") ||
              Is(t[i], "TO_YMINTERVAL") || Is(t[i], "NUMTOYMINTERVAL")))
            continue;
        size_t open = NextSig(t, i + 1);
        if (open < t.size() && Is(t[open], "(")) calls.push_back(i);
    }
    std::stable_sort(calls.begin(), calls.end(), [&at](size_t x, size_t y) { return at[x] > at[y]; });
    for (size_t i : calls) {
        const size_t open = NextSig(t, i + 1);
        const size_t close = Closing(t, open);
        if (close == std::string::npos) throw OraErr(907, "missing right parenthesis");
        auto parts = ListParts(t, open);
        std::vector<std::string> args;
        for (auto [a, b] : parts) args.push_back("(" + Join(t, a, b) + ")");
        std::string text;
        size_t end = close;
        if (Is(t[i], "DECODE")) {
            if (args.size() < 3) throw OraErr(938, "not enough arguments for function");
            text = "CASE";
            size_t k = 1;
            for (; k + 1 < args.size(); k += 2) text += " WHEN " + args[0] + " IS NOT DISTINCT FROM " + args[k] + " THEN " + args[k + 1];
            if (k < args.size()) text += " ELSE " + args[k];
            text += " END";
        } else if (Is(t[i], "GREATEST") || Is(t[i], "LEAST")) {
            // NULL when any argument is (PostgreSQL's would pass over it)
            if (args.empty()) throw OraErr(938, "not enough arguments for function");
            text = "CASE WHEN ";
            for (size_t k = 0; k < args.size(); ++k) text += (k ? " OR " : "") + args[k] + " IS NULL";
            text += " THEN NULL ELSE " + Lower(t[i].upper) + "(";
            for (size_t k = 0; k < args.size(); ++k) text += (k ? ", " : "") + args[k];
            text += ") END";
        } else if (Is(t[i], "TO_YMINTERVAL") || Is(t[i], "NUMTOYMINTERVAL")) {
            // a function's result has no interval kind: this one is YEAR TO MONTH
            text = "CAST(ora." + Lower(t[i].upper) + "(";
            for (size_t k = 0; k < args.size(); ++k) text += (k ? ", " : "") + args[k];
            text += ") AS interval year to month)";
        } else if (Is(t[i], "NVL2")) {
            if (args.size() != 3) throw OraErr(909, "invalid number of arguments");
            text = "CASE WHEN " + args[0] + " IS NOT NULL THEN " + args[1] + " ELSE " + args[2] + " END";
        } else {
            // LISTAGG(x [, sep]) [WITHIN GROUP (ORDER BY ...)]
            std::string sep = args.size() > 1 ? args[1] : "NULL";
            std::string order;
            size_t w = NextSig(t, close + 1);
            if (w < t.size() && Is(t[w], "WITHIN")) {
                size_t g = NextSig(t, w + 1), o = NextSig(t, g + 1);
                size_t oc = o < t.size() ? Closing(t, o) : std::string::npos;
                if (oc == std::string::npos) throw OraErr(907, "missing right parenthesis");
                order = " " + Join(t, o + 1, oc);
                end = oc;
            }
            text = "string_agg(ora.str" + args[0] + ", coalesce(" + sep + ", '')" + order + ")";
        }
        Blank(t, i, end + 1);
        t[i] = Text(text);
        t[i].upper = "";
    }
}

// A text literal passed where UTL_RAW takes a RAW is hex digits (ORA-01465
// when it is not), as Oracle converts it; PostgreSQL would take its
// characters as the bytes.
void Mapper::RawArguments(Toks& t) {
    // the functions and how many of their first arguments are RAW (-1: all)
    static const std::map<std::string, int> kRawFirst = {
        {"LENGTH", 1}, {"CONCAT", -1}, {"SUBSTR", 1}, {"BIT_XOR", 2}, {"BIT_AND", 2}, {"BIT_OR", 2},
        {"BIT_COMPLEMENT", 1}, {"CAST_TO_VARCHAR2", 1}, {"CAST_TO_NVARCHAR2", 1}, {"REVERSE", 1}, {"COMPARE", 2},
        {"CAST_TO_NUMBER", 1}, {"CAST_TO_BINARY_INTEGER", 1}, {"CAST_TO_BINARY_DOUBLE", 1}, {"CAST_TO_BINARY_FLOAT", 1},
        {"OVERLAY", 2}, {"COPIES", 1}, {"TRANSLATE", 3}, {"TRANSLITERATE", 3}, {"XRANGE", 2}, {"CONVERT", 1}};
    for (size_t i = 0; i < t.size(); ++i) {
        if (!Is(t[i], "UTL_RAW")) continue;
        const size_t dot = NextSig(t, i + 1), name = NextSig(t, dot + 1), open = NextSig(t, name + 1);
        if (!Is(t[dot], ".") || !Is(t[open], "(")) continue;
        auto fn = kRawFirst.find(t[name].upper);
        if (fn == kRawFirst.end()) continue;
        const auto parts = ListParts(t, open);
        for (size_t k = 0; k < parts.size() && (fn->second < 0 || k < static_cast<size_t>(fn->second)); ++k) {
            const size_t v = NextSig(t, parts[k].first);
            if (v >= parts[k].second || NextSig(t, v + 1) != parts[k].second) continue;
            if (t[v].kind != Token::String || t[v].text.size() <= 2 || t[v].text[0] != '\'') continue;
            t[v] = Token{Token::Word, "ora.hextoraw(" + t[v].text + ")", ""};
        }
    }
}

// ORDER BY ROWID: the rows' physical order (the tuple ids), not their texts'.
void Mapper::OrderByRowid(Toks& t) {
    const std::vector<int> at = Nesting(t);
    for (size_t i = 0; i + 1 < t.size(); ++i) {
        if (!Is(t[i], "ORDER")) continue;
        size_t by = NextSig(t, i + 1);
        if (by >= t.size() || !Is(t[by], "BY")) continue;
        for (size_t k = by + 1; k < t.size() && at[k] >= at[i]; ++k) {
            if (at[k] == at[i] && (Is(t[k], "FOR") || Is(t[k], "FETCH") || Is(t[k], "OFFSET") || Is(t[k], "UNION") ||
                                   Is(t[k], "MINUS") || Is(t[k], "INTERSECT")))
                break;
            if (!Is(t[k], "ROWID")) continue;
            size_t dot = PrevSig(t, k);
            if (dot != std::string::npos && Is(t[dot], ".")) {
                size_t q = PrevSig(t, dot);
                t[q] = Text(PgIdent(t[q]) + ".ctid");
                t[q].upper = "";
                Blank(t, dot, k + 1);
            } else {
                t[k] = Text("ctid");
                t[k].upper = "";
            }
        }
    }
}

// ROWID = value: found by its tuple (a TID scan) and its table.
void Mapper::RowidCompare(Toks& t) {
    for (size_t i = 0; i < t.size(); ++i) {
        if (!Is(t[i], "ROWID")) continue;
        size_t q = PrevSig(t, i);
        std::string qual;
        size_t from = i;
        if (q != std::string::npos && Is(t[q], ".")) {
            size_t n = PrevSig(t, q);
            if (n == std::string::npos) continue;
            qual = PgIdent(t[n]) + ".";
            from = n;
        }
        size_t op = NextSig(t, i + 1);
        if (op >= t.size() || !Is(t[op], "=")) continue;
        size_t v = NextSig(t, op + 1);
        if (v >= t.size() || !(t[v].kind == Token::Bind || t[v].kind == Token::String)) continue;
        size_t after = NextSig(t, v + 1);
        if (after < t.size() && !(Is(t[after], "AND") || Is(t[after], ")") || Is(t[after], ";") ||
                                  Is(t[after], "ORDER") || Is(t[after], "RETURNING") || Is(t[after], "RETURN") ||
                                  Is(t[after], "FOR")))
            continue;
        // binds before it keep their numbers (they come first in the text)
        for (size_t j = 0; j < v; ++j) {
            if (t[j].kind != Token::Bind) continue;
            MapToken(t, j);
            t[j].kind = Token::Word;
            t[j].upper.clear();
        }
        MapToken(t, v);
        const std::string value = t[v].text;
        Blank(t, from, v + 1);
        t[from] = Text("(" + qual + "ctid = ora.rowid_tid(" + value + ") AND " + qual + "tableoid = ora.rowid_rel(" + value + "))");
        t[from].upper = "";
    }
}

// x IS [NOT] JSON [FORMAT JSON] [STRICT | LAX] [WITH | WITHOUT UNIQUE KEYS]:
// whether the text (or a BLOB's UTF-8) is a JSON document.
void Mapper::IsJson(Toks& t) {
    for (size_t i = t.size(); i-- > 0;) {
        if (!Is(t[i], "IS")) continue;
        size_t j = NextSig(t, i + 1);
        const bool negated = Is(t[j], "NOT");
        if (negated) j = NextSig(t, j + 1);
        if (!Is(t[j], "JSON")) continue;
        const size_t operandEnd = PrevSig(t, i);
        const size_t start = operandEnd == std::string::npos ? operandEnd : OperandStart(t, operandEnd);
        if (start == std::string::npos) throw OraErr(936, "missing expression");
        size_t last = j;
        for (size_t k = NextSig(t, j + 1); k < t.size(); k = NextSig(t, k + 1)) {
            if (Is(t[k], "FORMAT") && Is(t[NextSig(t, k + 1)], "JSON")) k = NextSig(t, k + 1);
            else if (Is(t[k], "STRICT") || Is(t[k], "LAX") || Is(t[k], "ALLOW") || Is(t[k], "DISALLOW") || Is(t[k], "SCALARS")) {}
            else if ((Is(t[k], "WITH") || Is(t[k], "WITHOUT")) && Is(t[NextSig(t, k + 1)], "UNIQUE")) {
                k = NextSig(t, k + 1);
                if (Is(t[NextSig(t, k + 1)], "KEYS")) k = NextSig(t, k + 1);
            } else break;
            last = k;
        }
        Blank(t, i, last + 1);
        t[i] = Text(")");
        t[i].upper = "";
        Token open = Text(negated ? "NOT ora.is_json(" : "ora.is_json(");
        open.upper = "";
        t.insert(t.begin() + static_cast<long>(start), open);
    }
}

void Mapper::MapAll(Toks& t) {
    for (size_t i = 0; i < t.size(); ++i) MapToken(t, i);
}

std::string Mapper::Finish(Toks& t) {
    Calls(t);
    Concats(t);
    return Join(t, 0, t.size());
}

std::string Mapper::Statement(Toks t, bool top) {
    VisibleColumns(t);
    XmlSyntax(t);
    NestedCursors(t);
    OracleSelectShapes(t);
    ConnectBy(t);
    Rownum(t);
    ForUpdate(t);
    NameItems(t, top);
    MemberCalls(t);
    ObjectValues(t);
    ObjectRefs(t);
    CollectionTables(t);
    UpdateTargets(t);
    AttributePaths(t);
    NotNullTests(t);
    Constructors(t);
    SubqueryNames(t);
    OrderByRowid(t);
    Casts(t);
    RowidCompare(t);
    IsJson(t);
    RawArguments(t);
    MapAll(t);
    return Finish(t);
}

std::string Mapper::Expression(Toks t) {
    MemberCalls(t);
    ObjectValues(t);
    ObjectRefs(t);
    XmlSyntax(t);
    AttributePaths(t);
    NotNullTests(t);
    Constructors(t);
    Casts(t);
    IsJson(t);
    RawArguments(t);
    MapAll(t);
    return Finish(t);
}

}  // namespace tsrv
