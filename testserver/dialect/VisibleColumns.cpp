// INVISIBLE columns in SQL: * and INSERT without a column list name a
// table's visible columns only, in Oracle's order (a column made visible
// again comes last). PostgreSQL's * would give all of them in their places,
// so for a table with such columns the list is written out.
#include <algorithm>
#include <set>

#include "dialect/ErrorMap.h"
#include "dialect/SqlMapper.h"

namespace tsrv {

namespace {

bool IsName(const Token& t) { return t.kind == Token::Word || t.kind == Token::Quoted; }

// Words that end a FROM item or its alias.
bool ClauseWord(const Token& t) {
    static const std::set<std::string> kWords = {
        "JOIN", "LEFT", "RIGHT", "INNER", "OUTER", "CROSS", "FULL", "NATURAL", "ON", "USING", "WHERE", "GROUP", "ORDER",
        "CONNECT", "START", "HAVING", "UNION", "MINUS", "INTERSECT", "EXCEPT", "FETCH", "OFFSET", "FOR", "PARTITION",
        "SAMPLE", "AS", "VERSIONS", "PIVOT", "UNPIVOT", "MODEL", "WINDOW", "LIMIT", "VALUES", "SELECT", "WITH", "SET",
        "RETURNING", "RETURN", "INTO", "LOG", "APPLY", "LATERAL", "WHEN", "OF"};
    return t.kind == Token::Word && kWords.count(t.upper) > 0;
}

Token Punct(const char* p) { return {Token::Punct, p, p}; }

// A FROM item: a table (its name's tokens) or something else (a subquery,
// a table function), with the name it is qualified by.
struct FromItem {
    std::vector<Token> table;      // [owner .] table; empty: not a plain table
    std::vector<Token> qualifier;  // its alias, or the table's name as written
    std::vector<TableColumn> columns;
    bool placed = false;           // a table whose * the columns spell out
    bool aliased = false;
};

std::string PgTable(const std::vector<Token>& name) {
    std::string pg;
    for (const Token& k : name) pg += IsName(k) ? PgIdent(k) : k.text;
    return pg;
}

// The table's visible columns, each qualified.
std::vector<Token> Spelled(const FromItem& item, const std::vector<Token>& qualifier) {
    std::vector<Token> out;
    for (const TableColumn& c : item.columns) {
        if (c.invisible) continue;
        if (!out.empty()) {
            out.push_back(Punct(","));
            out.push_back({Token::Space, " ", ""});
        }
        for (const Token& q : qualifier) out.push_back(q);
        if (!qualifier.empty()) out.push_back(Punct("."));
        const std::string name = OracleName(c.name);
        out.push_back({Token::Quoted, "\"" + name + "\"", name});
    }
    return out;
}

bool SameName(const std::vector<Token>& a, const std::vector<Token>& b) {
    if (a.size() != b.size()) return false;
    for (size_t k = 0; k < a.size(); ++k)
        if (a[k].upper != b[k].upper || (IsName(a[k]) != IsName(b[k]))) return false;
    return true;
}

struct Edit {
    size_t from, to;  // tokens [from, to) replaced
    std::vector<Token> with;
};

}  // namespace

void Mapper::VisibleColumns(Toks& t) {
    Catalog* catalog = ctx_.catalog;
    if (!catalog) return;
    bool candidate = false;
    for (const Token& k : t) candidate = candidate || Is(k, "*") || Is(k, "INSERT");
    if (!candidate || !catalog->AnyPlacedColumns()) return;
    const std::vector<int> at = Nesting(t);
    auto readTable = [&](const std::vector<Token>& name, FromItem& item) {
        item.table = name;
        item.columns = catalog->TableColumns(PgTable(name));
        for (const TableColumn& c : item.columns) item.placed = item.placed || c.placed;
    };
    // a table name at i: its tokens (i moved past them)
    auto tableName = [&](size_t& i, int d) {
        std::vector<Token> name;
        if (!IsName(t[i]) || ClauseWord(t[i])) return name;
        name.push_back(t[i]);
        size_t n = NextSig(t, i + 1);
        if (n < t.size() && at[n] == d && Is(t[n], ".") && IsName(t[NextSig(t, n + 1)])) {
            name.push_back(t[n]);
            n = NextSig(t, n + 1);
            name.push_back(t[n]);
            n = NextSig(t, n + 1);
        }
        i = n;
        return name;
    };
    std::vector<Edit> edits;
    for (size_t s = 0; s < t.size(); ++s) {
        // INSERT INTO table [alias] VALUES | SELECT: the visible columns
        if (Is(t[s], "INTO") && PrevSig(t, s) != std::string::npos && Is(t[PrevSig(t, s)], "INSERT")) {
            size_t i = NextSig(t, s + 1);
            FromItem item;
            std::vector<Token> name = tableName(i, at[s]);
            if (name.empty()) continue;
            if (i < t.size() && IsName(t[i]) && !ClauseWord(t[i])) i = NextSig(t, i + 1);
            if (Is(t[i], "(") && !Is(t[NextSig(t, i + 1)], "SELECT") && !Is(t[NextSig(t, i + 1)], "WITH")) continue;
            // (not VALUES record in PL/SQL: a record holds every column)
            if (!((Is(t[i], "VALUES") && Is(t[NextSig(t, i + 1)], "(")) || Is(t[i], "SELECT") || Is(t[i], "WITH") ||
                  Is(t[i], "(")))
                continue;
            readTable(name, item);
            if (!item.placed) continue;
            std::vector<Token> list{Punct("(")};
            for (const Token& k : Spelled(item, {})) list.push_back(k);
            list.push_back(Punct(")"));
            list.push_back({Token::Space, " ", ""});
            edits.push_back({i, i, std::move(list)});
            continue;
        }
        if (!Is(t[s], "SELECT")) continue;
        const int d = at[s];
        // the select list's items and the FROM clause
        size_t a = NextSig(t, s + 1);
        while (a < t.size() && (Is(t[a], "DISTINCT") || Is(t[a], "UNIQUE") || Is(t[a], "ALL"))) a = NextSig(t, a + 1);
        std::vector<std::pair<size_t, size_t>> stars;  // [first, last] of * items
        size_t from = std::string::npos, itemStart = a;
        for (size_t b = a; b < t.size() && at[b] >= d; ++b) {
            if (at[b] != d) continue;
            const bool end = Is(t[b], ",") || Is(t[b], "FROM") || Is(t[b], "INTO") || Is(t[b], "BULK");
            if (!end) continue;
            const size_t last = PrevSig(t, b);
            if (last != std::string::npos && last >= itemStart && Is(t[last], "*")) {
                const size_t p = PrevSig(t, last);
                if (last == NextSig(t, itemStart) || (p != std::string::npos && Is(t[p], ".")))
                    stars.emplace_back(NextSig(t, itemStart), last);
            }
            itemStart = b + 1;
            if (Is(t[b], "FROM")) { from = b; break; }
            if (!Is(t[b], ",")) break;
        }
        if (stars.empty() || from == std::string::npos) continue;
        // the FROM items
        std::vector<FromItem> items;
        bool natural = false, unknown = false;
        std::vector<Token> usingCols;  // JOIN ... USING (columns): each once, first
        bool expect = true;
        for (size_t i = NextSig(t, from + 1); i < t.size() && at[i] >= d;) {
            if (at[i] != d) { ++i; continue; }
            if (Is(t[i], "WHERE") || Is(t[i], "GROUP") || Is(t[i], "ORDER") || Is(t[i], "CONNECT") || Is(t[i], "START") ||
                Is(t[i], "HAVING") || Is(t[i], "UNION") || Is(t[i], "MINUS") || Is(t[i], "INTERSECT") ||
                Is(t[i], "FETCH") || Is(t[i], "OFFSET") || Is(t[i], "FOR") || Is(t[i], "MODEL") || Is(t[i], ";") ||
                Is(t[i], "INTO") || Is(t[i], "RETURNING"))
                break;
            if (Is(t[i], "NATURAL")) natural = true;
            if (Is(t[i], "USING") && Is(t[NextSig(t, i + 1)], "(")) {
                const size_t open = NextSig(t, i + 1), close = Closing(t, open);
                if (close == std::string::npos) { unknown = true; break; }
                for (size_t k = open + 1; k < close; ++k)
                    if (IsName(t[k])) usingCols.push_back(t[k]);
                i = NextSig(t, close + 1);
                continue;
            }
            if (Is(t[i], ",") || Is(t[i], "JOIN")) { expect = true; i = NextSig(t, i + 1); continue; }
            if (!expect) { i = NextSig(t, i + 1); continue; }
            expect = false;
            FromItem item;
            if (Is(t[i], "(")) {
                const size_t close = Closing(t, i);
                if (close == std::string::npos) { unknown = true; break; }
                i = NextSig(t, close + 1);
            } else {
                std::vector<Token> name = tableName(i, d);
                if (name.empty() || Is(t[i], "(") || Is(t[i], "@")) {
                    // a table function or a remote table
                    unknown = unknown || name.empty();
                    if (Is(t[i], "(")) {
                        const size_t close = Closing(t, i);
                        if (close == std::string::npos) { unknown = true; break; }
                        i = NextSig(t, close + 1);
                    }
                } else {
                    readTable(name, item);
                    item.qualifier = name;
                }
            }
            if (Is(t[i], "AS")) i = NextSig(t, i + 1);
            if (i < t.size() && IsName(t[i]) && !ClauseWord(t[i])) {
                item.qualifier = {t[i]};
                item.aliased = true;
                i = NextSig(t, i + 1);
            }
            if (item.qualifier.empty()) unknown = true;
            items.push_back(std::move(item));
        }
        bool anyPlaced = false;
        for (const FromItem& item : items) anyPlaced = anyPlaced || item.placed;
        if (!anyPlaced) continue;
        for (auto [first, last] : stars) {
            if (first == last) {
                // * of all the items: those of a table with invisible
                // columns spelled out (not after a NATURAL JOIN or where an
                // item has no name to qualify it by); the columns of USING
                // come first, once, then each table's others
                if (natural || unknown) continue;
                std::set<std::string> merged;
                std::vector<Token> with;
                for (const Token& k : usingCols) {
                    if (!merged.insert(StoredName(k.upper)).second) continue;
                    if (!with.empty()) {
                        with.push_back(Punct(","));
                        with.push_back({Token::Space, " ", ""});
                    }
                    with.push_back(k);
                }
                bool known = true;
                for (const FromItem& item : items) {
                    const bool comma = !with.empty();
                    if (comma) {
                        with.push_back(Punct(","));
                        with.push_back({Token::Space, " ", ""});
                    }
                    if (!merged.empty()) {
                        // (with USING every item's columns must be known)
                        known = known && !item.columns.empty();
                        FromItem rest = item;
                        rest.columns.clear();
                        for (const TableColumn& c : item.columns)
                            if (!merged.count(c.name)) rest.columns.push_back(c);
                        const std::vector<Token> cols = Spelled(rest, item.qualifier);
                        if (cols.empty() && comma) {
                            with.pop_back();
                            with.pop_back();
                        }
                        for (const Token& k : cols) with.push_back(k);
                    } else if (item.placed) {
                        for (const Token& k : Spelled(item, item.qualifier)) with.push_back(k);
                    } else {
                        for (const Token& k : item.qualifier) with.push_back(k);
                        with.push_back(Punct("."));
                        with.push_back(Punct("*"));
                    }
                }
                if (known) edits.push_back({first, last + 1, std::move(with)});
                continue;
            }
            // qualifier.*: the item it names
            std::vector<Token> q;
            for (size_t k = first; k < last; k = NextSig(t, k + 1))
                if (!Is(t[k], ".") || NextSig(t, k + 1) != last) q.push_back(t[k]);
            for (const FromItem& item : items) {
                // (a table without an alias is named with or without its owner)
                const bool named = SameName(item.qualifier, q) ||
                                   (!item.aliased && item.table.size() == 3 && q.size() == 1 &&
                                    SameName({item.table[2]}, q));
                if (!named) continue;
                if (item.placed) edits.push_back({first, last + 1, Spelled(item, q)});
                break;
            }
        }
    }
    // from the end: earlier places stay where they are
    std::sort(edits.begin(), edits.end(), [](const Edit& x, const Edit& y) { return x.from > y.from; });
    for (Edit& e : edits) {
        t.erase(t.begin() + static_cast<long>(e.from), t.begin() + static_cast<long>(e.to));
        t.insert(t.begin() + static_cast<long>(e.from), e.with.begin(), e.with.end());
    }
}

}  // namespace tsrv
