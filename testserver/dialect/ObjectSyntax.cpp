// Oracle's syntax of object types and collections in SQL: attribute paths
// and TABLE(collection) in FROM (how the types are held: sql/objects.sql).
#include <algorithm>

#include "dialect/SqlMapper.h"

namespace tsrv {

namespace {

bool IsName(const Token& t) { return t.kind == Token::Word || t.kind == Token::Quoted; }

Token Punct(const char* p) { return {Token::Punct, p, p}; }

Token Kept(const std::string& text) {
    Token k = Text(text);
    k.upper = "";
    return k;
}

std::string Quote(const std::string& name) {
    std::string q = "\"";
    for (char c : name) q += c == '"' ? std::string("\"\"") : std::string(1, c);
    return q + "\"";
}

// What the FROM item named alias is: the table (PostgreSQL's spelling,
// qualified or not) of "table [AS] alias", or "" with collection set for
// "TABLE(...) alias"; "" when no item has that alias.
std::string FromItemOf(const Toks& t, const std::string& alias, bool& collection) {
    collection = false;
    for (size_t k = 0; k < t.size(); ++k) {
        if (!IsName(t[k]) || t[k].upper != alias) continue;
        size_t before = PrevSig(t, k);
        if (before != std::string::npos && Is(t[before], "AS")) before = PrevSig(t, before);
        if (before == std::string::npos) continue;
        if (Is(t[before], ")")) {
            // TABLE ( ... ) alias
            int depth = 0;
            size_t open = before;
            for (; open != std::string::npos; open = PrevSig(t, open)) {
                if (Is(t[open], ")")) ++depth;
                if (Is(t[open], "(") && --depth == 0) break;
            }
            const size_t word = open == std::string::npos ? open : PrevSig(t, open);
            if (word != std::string::npos && Is(t[word], "TABLE")) {
                collection = true;
                return "";
            }
            continue;
        }
        if (!IsName(t[before])) continue;
        std::string table = PgIdent(t[before]);
        size_t lead = PrevSig(t, before);
        if (lead != std::string::npos && Is(t[lead], ".")) {
            lead = PrevSig(t, lead);
            if (lead == std::string::npos || !IsName(t[lead])) continue;
            table = PgIdent(t[lead]) + "." + table;
            lead = PrevSig(t, lead);
        }
        if (lead != std::string::npos && (Is(t[lead], "FROM") || Is(t[lead], "JOIN") || Is(t[lead], ","))) return table;
    }
    return "";
}

}  // namespace

// expr.method(args) of a member function a type body made:
// ora$method.method(expr, args), the type of expr choosing the function.
// expr: an object table's alias (its row's object), a TABLE() alias (the
// element), alias.column[.attribute ...], or a call's value (VALUE(p),
// DEREF(r), TREAT(...)).
void Mapper::MemberCalls(Toks& t) {
    if (!ctx_.catalog) return;
    const std::string user = UpperText(ctx_.user);
    for (size_t d = 0; d < t.size(); ++d) {
        if (!Is(t[d], ".")) continue;
        const size_t n = NextSig(t, d + 1);
        const size_t open = n < t.size() ? NextSig(t, n + 1) : t.size();
        if (open >= t.size() || !IsName(t[n]) || !Is(t[open], "(")) continue;
        const size_t close = Closing(t, open);
        const size_t last = PrevSig(t, d);
        if (close == std::string::npos || last == std::string::npos) continue;
        size_t start = last;
        bool objectRow = false;
        if (Is(t[last], ")")) {
            // a call: name ( ... )
            int depth = 0;
            size_t o = last;
            for (; o != std::string::npos; o = PrevSig(t, o)) {
                if (Is(t[o], ")")) ++depth;
                if (Is(t[o], "(") && --depth == 0) break;
            }
            const size_t fn = o == std::string::npos ? o : PrevSig(t, o);
            if (fn == std::string::npos || !IsName(t[fn])) continue;
            start = fn;
        } else if (IsName(t[last])) {
            // alias[.column[.attribute ...]]
            size_t parts = 1;
            for (size_t p = PrevSig(t, start); p != std::string::npos && Is(t[p], ".");) {
                const size_t w = PrevSig(t, p);
                if (w == std::string::npos || !IsName(t[w])) break;
                start = w;
                ++parts;
                p = PrevSig(t, w);
            }
            // (the first name an alias of the statement's FROM, no schema)
            const std::string& first = t[start].upper;
            if (first == "SYS" || first == "PUBLIC" || first == user) continue;
            bool collection = false;
            const std::string table = FromItemOf(t, first, collection);
            if (table.empty() && !collection) continue;
            if (parts == 1) {
                if (!collection && ctx_.catalog->ObjectTableType(table).second.empty()) continue;
                objectRow = !collection;
            }
        } else {
            continue;
        }
        if (!ctx_.catalog->IsMethod(t[n].upper)) continue;
        const bool noArgs = NextSig(t, open + 1) == close;
        const std::string method = PgIdent(t[n]);
        Blank(t, d, open + 1);
        if (!noArgs) t[d] = Punct(",");
        if (objectRow) {
            // VALUE(alias), as ObjectValues reads it
            t.insert(t.begin() + static_cast<long>(start) + 1, Punct(")"));
            t.insert(t.begin() + static_cast<long>(start), Punct("("));
            t.insert(t.begin() + static_cast<long>(start), Token{Token::Word, "VALUE", "VALUE"});
        }
        t.insert(t.begin() + static_cast<long>(start), Punct("("));
        t.insert(t.begin() + static_cast<long>(start), Kept("ora$method." + method));
        d = start;
    }
}

// VALUE(alias): the object of an object table's row, or the element of
// TABLE(collection of objects); VALUE(alias).attribute a field of it.
void Mapper::ObjectValues(Toks& t) {
    if (!ctx_.catalog) return;
    for (size_t i = 0; i < t.size(); ++i) {
        if (t[i].kind != Token::Word || !Is(t[i], "VALUE")) continue;
        const size_t p = PrevSig(t, i);
        if (p != std::string::npos && Is(t[p], ".")) continue;
        const size_t open = NextSig(t, i + 1);
        if (open >= t.size() || !Is(t[open], "(")) continue;
        const size_t a = NextSig(t, open + 1);
        const size_t close = a < t.size() ? NextSig(t, a + 1) : t.size();
        if (close >= t.size() || !IsName(t[a]) || !Is(t[close], ")")) continue;
        bool collection = false;
        const std::string table = FromItemOf(t, t[a].upper, collection);
        std::string value;
        if (collection) {
            // the element as the row of the collection's elements
            value = PgIdent(t[a]);
        } else {
            if (table.empty()) continue;
            const auto type = ctx_.catalog->ObjectTableType(table);
            if (type.second.empty()) continue;
            const ObjectTypeInfo* info = ctx_.catalog->FindObjectType(type.first, type.second);
            if (!info) continue;
            value = "CAST(ROW(true";
            for (const TableColumn& col : ctx_.catalog->TableColumns(table))
                if (!col.invisible) value += ", " + PgIdent(t[a]) + "." + Quote(col.name);
            value += ") AS " + info->pgType + ")";
        }
        const size_t dot = NextSig(t, close + 1);
        if (dot < t.size() && Is(t[dot], ".")) value = "(" + value + ")";
        Blank(t, i, close + 1);
        t[i] = Kept(value);
    }
}


// alias.column.attribute[.attribute ...]: PostgreSQL reads a field of a
// composite value as (alias.column).attribute. A chain that starts with SYS,
// the user's schema or a package names no attribute; one followed by "(" is
// a call, one ending in NEXTVAL or CURRVAL a sequence.
void Mapper::AttributePaths(Toks& t) {
    const std::string user = UpperText(ctx_.user);
    for (size_t i = 0; i < t.size(); ++i) {
        if (!IsName(t[i])) continue;
        const size_t p = PrevSig(t, i);
        if (p != std::string::npos && (Is(t[p], ".") || t[p].kind == Token::Bind)) continue;
        std::vector<size_t> parts{i};
        size_t k = i;
        for (;;) {
            const size_t d = NextSig(t, k + 1);
            if (d >= t.size() || !Is(t[d], ".")) break;
            const size_t n = NextSig(t, d + 1);
            if (n >= t.size() || !IsName(t[n])) break;
            parts.push_back(n);
            k = n;
        }
        if (parts.size() < 3) {
            i = k;
            continue;
        }
        const size_t after = NextSig(t, k + 1);
        const std::string& first = t[i].upper;
        const std::string& last = t[k].upper;
        const bool skip = (after < t.size() && Is(t[after], "(")) || first == "SYS" || first == "PUBLIC" || first == user ||
                          last == "NEXTVAL" || last == "CURRVAL" ||
                          (ctx_.catalog && t[i].kind == Token::Word && !ctx_.catalog->PackageHeader(first).empty());
        if (skip) {
            i = k;
            continue;
        }
        t.insert(t.begin() + static_cast<long>(parts[1]) + 1, Punct(")"));
        t.insert(t.begin() + static_cast<long>(i), Punct("("));
        i = k + 2;
    }
}

// UPDATE t a SET a.col = ..., a.col.attr = ...: PostgreSQL names a column
// or field it sets without the table (SET col.attr = ...).
void Mapper::UpdateTargets(Toks& t) {
    const size_t u = NextSig(t, 0);
    if (u >= t.size() || !Is(t[u], "UPDATE")) return;
    const std::vector<int> depth = Nesting(t);
    size_t i = u;
    while (i < t.size() && !(depth[i] == 0 && Is(t[i], "SET"))) ++i;
    bool start = true;
    for (++i; i < t.size(); ++i) {
        if (t[i].kind == Token::Space) continue;
        if (depth[i] == 0 && (Is(t[i], "WHERE") || Is(t[i], "RETURNING") || Is(t[i], "RETURN"))) break;
        if (depth[i] == 0 && Is(t[i], ",")) { start = true; continue; }
        if (!start) continue;
        start = false;
        // alias . column [. attribute ...] =
        const size_t d1 = NextSig(t, i + 1), c = NextSig(t, d1 + 1), d2 = NextSig(t, c + 1);
        if (!IsName(t[i]) || d2 >= t.size() || !Is(t[d1], ".") || !IsName(t[c])) continue;
        // the column and its fields as one name the later steps keep
        std::string target = PgIdent(t[c]);
        size_t e = d2;
        while (e < t.size() && Is(t[e], ".")) {
            const size_t w = NextSig(t, e + 1);
            if (w >= t.size() || !IsName(t[w])) break;
            target += "." + PgIdent(t[w]);
            e = NextSig(t, w + 1);
        }
        Blank(t, i, e);
        t[i] = Text(target);
        t[i].upper = "";
        i = e - 1;
    }
}

// TABLE(collection) [alias] in FROM: the collection's elements as rows, a
// column COLUMN_VALUE for elements of a built-in type.
void Mapper::CollectionTables(Toks& t) {
    int made = 0;
    std::vector<std::string> aliases;  // of the TABLE() items, PostgreSQL's spelling
    for (size_t i = 0; i < t.size(); ++i) {
        if (!Is(t[i], "TABLE")) continue;
        const size_t open = NextSig(t, i + 1);
        if (open >= t.size() || !Is(t[open], "(")) continue;
        const size_t before = PrevSig(t, i);
        if (before == std::string::npos ||
            !(Is(t[before], "FROM") || Is(t[before], ",") || Is(t[before], "JOIN") || Is(t[before], "LATERAL")))
            continue;
        size_t close = Closing(t, open);
        if (close == std::string::npos) throw OraErr(907, "missing right parenthesis");
        t[i] = Text("unnest");
        t[i].upper = "";  // PostgreSQL's text already
        // TABLE(SELECT ...): the query's one value, in its own parentheses
        if (Is(t[NextSig(t, open + 1)], "SELECT")) {
            t.insert(t.begin() + static_cast<long>(close), Punct(")"));
            t.insert(t.begin() + static_cast<long>(open) + 1, Punct("("));
            close += 2;
        }
        const size_t a = NextSig(t, close + 1);
        static const char* const kAfter[] = {"WHERE", "ON", "JOIN", "LEFT", "RIGHT", "INNER", "OUTER", "CROSS", "FULL",
                                             "NATURAL", "ORDER", "GROUP", "HAVING", "CONNECT", "START", "UNION",
                                             "INTERSECT", "MINUS", "FETCH", "FOR", "USING", "WITH"};
        bool alias = a < t.size() && IsName(t[a]);
        for (const char* w : kAfter) alias = alias && !(t[a].kind == Token::Word && Is(t[a], w));
        if (alias) {
            aliases.push_back(PgIdent(t[a]));
            t.insert(t.begin() + static_cast<long>(a) + 1, Text(" (column_value)"));
            t[a + 1].upper = "";
        } else {
            aliases.push_back("\"ora$coll" + std::to_string(++made) + "\"");
            Token named = Text(" AS " + aliases.back() + " (column_value)");
            named.upper = "";
            t.insert(t.begin() + static_cast<long>(close) + 1, named);
        }
        i = close;
    }
    if (!aliases.empty()) RefElements(t, aliases);
}

// DEREF, REFTOHEX and IS DANGLING of [alias.]COLUMN_VALUE of TABLE() over a
// collection of REFs: PostgreSQL spreads each element (a REF's composite)
// into its field, so the REF itself is the item's whole row.
void Mapper::RefElements(Toks& t, const std::vector<std::string>& aliases) {
    for (size_t i = 0; i < t.size(); ++i) {
        if (!t[i].upper.empty()) continue;
        const std::string& f = t[i].text;
        const bool call = f == "ora.deref" || f == "ora.reftohex";
        const bool dangling = f == "ora.ref_dangling(" || f == "NOT ora.ref_dangling(";
        if (!call && !dangling) continue;
        size_t open = i;
        if (call) {
            open = NextSig(t, i + 1);
            if (open >= t.size() || !Is(t[open], "(")) continue;
        }
        // [alias .] COLUMN_VALUE )
        size_t a = NextSig(t, open + 1), v = a;
        std::string alias;
        if (a < t.size() && IsName(t[a]) && Is(t[NextSig(t, a + 1)], ".")) {
            v = NextSig(t, NextSig(t, a + 1) + 1);
            alias = PgIdent(t[a]);
            if (std::find(aliases.begin(), aliases.end(), alias) == aliases.end()) continue;
        } else if (aliases.size() == 1) {
            alias = aliases[0];
        } else {
            continue;
        }
        if (v >= t.size() || !IsName(t[v]) || t[v].upper != "COLUMN_VALUE") continue;
        const size_t close = NextSig(t, v + 1);
        if (close >= t.size() || !(Is(t[close], ")") || t[close].text == ")")) continue;
        Blank(t, a, v + 1);
        t[a] = Kept(alias);
        i = close;
    }
}

// x IS NOT NULL: PostgreSQL's is false for a composite with a NULL field,
// Oracle's true for every object that is not atomically NULL. "x IS NULL IS
// FALSE" is Oracle's for objects and the same as before for other values
// (IS groups as before: its operand is the same).
void Mapper::NotNullTests(Toks& t) {
    for (size_t i = 0; i < t.size(); ++i) {
        if (!Is(t[i], "IS")) continue;
        const size_t n = NextSig(t, i + 1);
        if (n >= t.size() || !Is(t[n], "NOT")) continue;
        const size_t v = NextSig(t, n + 1);
        if (v >= t.size() || !Is(t[v], "NULL")) continue;
        t[n] = Text("NULL");
        t[n].upper = "";
        t[v] = Text("IS FALSE");
        t[v].upper = "";
        i = v;
    }
}

// type(args): a constructor takes each argument as Oracle converts it to
// the attribute's (or element's) type; a RAW attribute takes text as hex.
void Mapper::Constructors(Toks& t) {
    if (!ctx_.catalog) return;
    const std::string user = UpperText(ctx_.user);
    for (size_t i = 0; i < t.size(); ++i) {
        if (!IsName(t[i])) continue;
        const size_t p = PrevSig(t, i);
        if (p != std::string::npos && Is(t[p], ".")) continue;
        std::string owner = user, name = t[i].upper;
        size_t open = NextSig(t, i + 1);
        if (open < t.size() && Is(t[open], ".")) {
            const size_t n = NextSig(t, open + 1);
            if (n >= t.size() || !IsName(t[n])) continue;
            owner = t[i].upper;
            name = t[n].upper;
            open = NextSig(t, n + 1);
        }
        if (open >= t.size() || !Is(t[open], "(")) continue;
        const ObjectTypeInfo* info = ctx_.catalog->FindObjectType(owner, name);
        if (!info) continue;
        const auto args = ListParts(t, open);
        const bool none = args.size() == 1 && NextSig(t, args[0].first) >= args[0].second;
        if (none) {
            if (!info->collection && !info->argTypes.empty())
                throw OraErr(2315, "incorrect number of arguments for default constructor");
            continue;
        }
        if (!info->collection && args.size() != info->argTypes.size())
            throw OraErr(2315, "incorrect number of arguments for default constructor");
        if (info->collection && info->argTypes.size() != 1) continue;
        for (size_t k = args.size(); k-- > 0;) {
            const std::string& type = info->argTypes[info->collection ? 0 : k];
            const size_t a = NextSig(t, args[k].first);
            size_t b = args[k].second;
            while (b > a && t[b - 1].kind == Token::Space) --b;
            const bool raw = type.rfind("raw_", 0) == 0 || type.rfind("ora.raw_", 0) == 0 || type == "bytea";
            const bool text = b == a + 1 && t[a].kind == Token::String;
            Token close = Text(") AS " + type + ")");
            close.upper = "";
            Token start = Text(raw && text ? "CAST(ora.text_to_raw(" : "CAST((");
            start.upper = "";
            t.insert(t.begin() + static_cast<long>(b), close);
            t.insert(t.begin() + static_cast<long>(a), start);
        }
    }
}

}  // namespace tsrv
