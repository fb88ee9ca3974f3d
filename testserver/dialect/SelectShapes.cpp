// Oracle query shapes PostgreSQL writes otherwise, rewritten on Oracle's
// tokens before they are mapped:
// - a select-list alias inside an ORDER BY expression (PostgreSQL takes
//   aliases only as whole ORDER BY items): the aliased expression instead;
// - SELECT DISTINCT ordered by an expression over select-list columns
//   (PostgreSQL wants the expression in the list): the same rows grouped
//   by the select-list expressions;
// - outer joins written with (+) on one table's columns: that table joined
//   with LEFT JOIN ... ON those conditions.
#include "dialect/SelectShapes.h"

#include <map>
#include <set>

namespace tsrv {

namespace {

constexpr size_t npos = std::string::npos;

struct Item {
    size_t a = 0, b = 0;  // the expression, without its alias
    std::string alias;
};

struct Block {
    size_t select = 0, distinct = npos, from = npos, where = npos, group = npos, order = npos, end = 0;
    bool setOp = false;
    std::vector<Item> items;
};

Token Punct(const char* p) { return {Token::Punct, p, p}; }
// Text that is PostgreSQL's already (the mapper leaves it alone).
Token Plain(const std::string& text) { return {Token::Word, text, ""}; }

bool Named(const Token& k) {
    static const std::set<std::string> kNot = {"END", "NULL", "DISTINCT", "ALL", "FROM", "AND", "OR", "NOT", "ASC",
                                               "DESC", "CASE", "ELSE", "THEN", "WHEN", "IS", "IN", "LIKE", "AS"};
    return k.kind == Token::Quoted || (k.kind == Token::Word && !k.upper.empty() && !kNot.count(k.upper));
}

// The comma-separated parts of [a, b) at depth d.
std::vector<std::pair<size_t, size_t>> Parts(const Toks& t, const std::vector<int>& at, size_t a, size_t b, int d) {
    std::vector<std::pair<size_t, size_t>> parts;
    size_t s = a;
    for (size_t k = a; k <= b; ++k) {
        if (k == b || (at[k] == d && Is(t[k], ","))) {
            parts.emplace_back(s, k);
            s = k + 1;
        }
    }
    return parts;
}

// The significant token indexes of [a, b).
std::vector<size_t> Sig(const Toks& t, size_t a, size_t b) {
    std::vector<size_t> s;
    for (size_t k = a; k < b; ++k)
        if (t[k].kind != Token::Space) s.push_back(k);
    return s;
}

bool ParseBlock(const Toks& t, const std::vector<int>& at, size_t s, Block& out) {
    const int d = at[s];
    out = Block{};
    out.select = s;
    size_t k = NextSig(t, s + 1);
    if (k < t.size() && (Is(t[k], "DISTINCT") || Is(t[k], "UNIQUE"))) {
        out.distinct = k;
        k = NextSig(t, k + 1);
    }
    const size_t listBegin = k;
    size_t j = k;
    for (; j < t.size(); ++j) {
        if (at[j] < d || (at[j] == d && Is(t[j], ";"))) break;
        if (at[j] != d) continue;
        if (Is(t[j], "SELECT") && j != s) break;
        if (Is(t[j], "FROM") && out.from == npos) out.from = j;
        else if (Is(t[j], "WHERE") && out.where == npos) out.where = j;
        else if ((Is(t[j], "GROUP") || Is(t[j], "HAVING") || Is(t[j], "CONNECT") || Is(t[j], "START")) && out.group == npos) out.group = j;
        else if (Is(t[j], "ORDER") && out.order == npos) out.order = j;
        else if (Is(t[j], "UNION") || Is(t[j], "INTERSECT") || Is(t[j], "MINUS")) out.setOp = true;
    }
    out.end = j;
    if (out.from == npos) return false;
    for (auto [a, b] : Parts(t, at, listBegin, out.from, d)) {
        const std::vector<size_t> sig = Sig(t, a, b);
        if (sig.empty()) return false;
        Item item{sig.front(), sig.back() + 1, ""};
        const size_t n = sig.size();
        if (n >= 2 && Named(t[sig[n - 1]]) && !Is(t[sig[n - 2]], ".") &&
            (t[sig[n - 2]].kind != Token::Punct || Is(t[sig[n - 2]], ")"))) {
            item.alias = t[sig[n - 1]].upper;
            item.b = Is(t[sig[n - 2]], "AS") && n >= 3 ? sig[n - 3] + 1 : sig[n - 2] + 1;
        } else if (n == 1 && Named(t[sig[0]])) {
            item.alias = t[sig[0]].upper;
        } else if (n == 3 && Is(t[sig[1]], ".") && Named(t[sig[2]])) {
            item.alias = t[sig[2]].upper;
        }
        out.items.push_back(item);
    }
    return true;
}

// The end of the clause that starts at begin: the next clause of the block.
size_t ClauseEnd(const Block& b, size_t begin) {
    size_t e = b.end;
    for (size_t x : {b.where, b.group, b.order})
        if (x != npos && x > begin && x < e) e = x;
    return e;
}

// The ORDER BY items, each without ASC/DESC/NULLS FIRST/LAST.
std::vector<std::pair<size_t, size_t>> OrderItems(const Toks& t, const std::vector<int>& at, const Block& b) {
    const size_t by = NextSig(t, b.order + 1);
    std::vector<std::pair<size_t, size_t>> items;
    for (auto [x, y] : Parts(t, at, by + 1, b.end, at[b.select])) {
        std::vector<size_t> sig = Sig(t, x, y);
        while (!sig.empty() && (Is(t[sig.back()], "ASC") || Is(t[sig.back()], "DESC") || Is(t[sig.back()], "FIRST") ||
                                Is(t[sig.back()], "LAST") || Is(t[sig.back()], "NULLS")))
            sig.pop_back();
        if (!sig.empty()) items.emplace_back(sig.front(), sig.back() + 1);
    }
    return items;
}

bool Simple(const Toks& t, size_t a, size_t b) {
    const std::vector<size_t> sig = Sig(t, a, b);
    if (sig.size() == 1) return Named(t[sig[0]]) || t[sig[0]].kind == Token::Number;
    return sig.size() == 3 && Is(t[sig[1]], ".");
}

// An alias used inside an ORDER BY expression becomes its expression.
bool AliasesInOrder(Toks& t, const std::vector<int>& at, const Block& b) {
    if (b.order == npos || b.setOp) return false;
    std::map<std::string, const Item*> aliases;
    for (const Item& i : b.items) {
        if (i.alias.empty()) continue;
        // a column under its own name is the column
        const std::vector<size_t> sig = Sig(t, i.a, i.b);
        if (!sig.empty() && t[sig.back()].upper == i.alias && (sig.size() == 1 || Is(t[sig[sig.size() - 2]], "."))) continue;
        aliases[i.alias] = &i;
    }
    if (aliases.empty()) return false;
    std::vector<std::pair<size_t, const Item*>> uses;
    for (auto [x, y] : OrderItems(t, at, b)) {
        if (Simple(t, x, y)) continue;
        for (size_t k = x; k < y; ++k) {
            if (!Named(t[k])) continue;
            const size_t p = PrevSig(t, k), n = NextSig(t, k + 1);
            if ((p != npos && Is(t[p], ".")) || (n < t.size() && (Is(t[n], ".") || Is(t[n], "(")))) continue;
            auto it = aliases.find(t[k].upper);
            if (it != aliases.end()) uses.emplace_back(k, it->second);
        }
    }
    if (uses.empty()) return false;
    for (size_t u = uses.size(); u-- > 0;) {
        const auto [k, item] = uses[u];
        Toks expr{Punct("(")};
        expr.insert(expr.end(), t.begin() + static_cast<long>(item->a), t.begin() + static_cast<long>(item->b));
        expr.push_back(Punct(")"));
        t.erase(t.begin() + static_cast<long>(k));
        t.insert(t.begin() + static_cast<long>(k), expr.begin(), expr.end());
    }
    return true;
}

// SELECT DISTINCT ... ORDER BY f(column) as SELECT ... GROUP BY the list.
bool DistinctOrderedByExpression(Toks& t, const std::vector<int>& at, const Block& b) {
    if (b.distinct == npos || b.order == npos || b.group != npos || b.setOp) return false;
    bool expression = false;
    for (auto [x, y] : OrderItems(t, at, b)) expression = expression || !Simple(t, x, y);
    if (!expression) return false;
    Toks group{Plain(" GROUP BY ")};
    bool any = false;
    for (const Item& i : b.items) {
        const std::vector<size_t> sig = Sig(t, i.a, i.b);
        if (sig.empty() || Is(t[sig.back()], "*")) return false;
        if (sig.size() == 1 && (t[sig[0]].kind == Token::String || t[sig[0]].kind == Token::Number || Is(t[sig[0]], "NULL")))
            continue;  // a constant groups nothing
        if (any) group.push_back(Punct(","));
        group.insert(group.end(), t.begin() + static_cast<long>(i.a), t.begin() + static_cast<long>(i.b));
        any = true;
    }
    if (!any) return false;
    group.push_back(Plain(" "));
    t.insert(t.begin() + static_cast<long>(b.order), group.begin(), group.end());
    Blank(t, b.distinct, b.distinct + 1);
    return true;
}

// FROM a, b, c WHERE ... c.x (+) = a.y ... as
// FROM a CROSS JOIN b LEFT JOIN c ON (c.x = a.y) WHERE ...
bool OuterJoins(Toks& t, const std::vector<int>& at, const Block& b) {
    if (b.where == npos) return false;
    const int d = at[b.select];
    const size_t whereEnd = ClauseEnd(b, b.where);
    bool plus = false;
    for (size_t k = b.where; k < whereEnd; ++k) plus = plus || (at[k] == d && Is(t[k], "(+)"));
    if (!plus) return false;
    // the conditions joined by AND at the block's depth
    std::vector<std::pair<size_t, size_t>> conds;
    size_t s = b.where + 1;
    bool between = false;
    for (size_t k = b.where + 1; k <= whereEnd; ++k) {
        if (k < whereEnd && at[k] == d && Is(t[k], "OR")) return false;
        if (k < whereEnd && at[k] == d && Is(t[k], "BETWEEN")) between = true;
        if (k == whereEnd || (at[k] == d && Is(t[k], "AND"))) {
            if (k < whereEnd && between) {
                between = false;
                continue;
            }
            conds.emplace_back(s, k);
            s = k + 1;
        }
    }
    // each outer condition names the table its (+) columns belong to
    std::map<std::string, std::vector<std::pair<size_t, size_t>>> outer;
    for (auto [x, y] : conds) {
        std::string table;
        for (size_t k = x; k < y; ++k) {
            if (!Is(t[k], "(+)")) continue;
            const size_t col = PrevSig(t, k);
            const size_t dot = col == npos ? npos : PrevSig(t, col);
            const size_t q = dot == npos || !Is(t[dot], ".") ? npos : PrevSig(t, dot);
            if (q == npos || !Named(t[q])) return false;
            if (!table.empty() && table != t[q].upper) return false;
            table = t[q].upper;
        }
        if (!table.empty()) outer[table].emplace_back(x, y);
    }
    // the FROM list: plain tables with their names
    struct Entry {
        size_t a, b;
        std::string name;
    };
    std::vector<Entry> entries;
    for (auto [x, y] : Parts(t, at, b.from + 1, b.where, d)) {
        const std::vector<size_t> sig = Sig(t, x, y);
        if (sig.empty()) return false;
        for (size_t k : sig)
            if (Is(t[k], "JOIN") || Is(t[k], "(") || Is(t[k], "ON")) return false;
        entries.push_back({sig.front(), sig.back() + 1, t[sig.back()].upper});
    }
    size_t found = 0;
    for (const Entry& e : entries) found += outer.count(e.name);
    if (found != outer.size() || found >= entries.size()) return false;
    // the new FROM list
    Toks from{Plain(" ")};
    bool first = true;
    for (const Entry& e : entries) {
        if (outer.count(e.name)) continue;
        if (!first) from.push_back(Plain(" CROSS JOIN "));
        from.insert(from.end(), t.begin() + static_cast<long>(e.a), t.begin() + static_cast<long>(e.b));
        first = false;
    }
    for (const Entry& e : entries) {
        auto it = outer.find(e.name);
        if (it == outer.end()) continue;
        from.push_back(Plain(" LEFT JOIN "));
        from.insert(from.end(), t.begin() + static_cast<long>(e.a), t.begin() + static_cast<long>(e.b));
        from.push_back(Plain(" ON ("));
        bool firstCond = true;
        for (auto [x, y] : it->second) {
            if (!firstCond) from.push_back(Plain(" AND "));
            for (size_t k = x; k < y; ++k)
                if (!Is(t[k], "(+)")) from.push_back(t[k]);
            firstCond = false;
        }
        from.push_back(Plain(") "));
    }
    // the outer conditions leave the WHERE clause (back to front), then
    // the FROM list is replaced
    std::vector<std::pair<size_t, size_t>> moved;
    for (const auto& [name, list] : outer) moved.insert(moved.end(), list.begin(), list.end());
    for (auto [x, y] : moved) {
        Blank(t, x, y);
        t[x] = Plain(" true ");
    }
    t.erase(t.begin() + static_cast<long>(b.from) + 1, t.begin() + static_cast<long>(b.where));
    t.insert(t.begin() + static_cast<long>(b.from) + 1, from.begin(), from.end());
    return true;
}

}  // namespace

void OracleSelectShapes(Toks& t) {
    // each rewrite changes its block so that it no longer applies
    for (int round = 0; round < 64; ++round) {
        const std::vector<int> at = Nesting(t);
        bool changed = false;
        for (size_t i = 0; i < t.size() && !changed; ++i) {
            if (!Is(t[i], "SELECT")) continue;
            Block b;
            if (!ParseBlock(t, at, i, b)) continue;
            changed = OuterJoins(t, at, b) || AliasesInOrder(t, at, b) || DistinctOrderedByExpression(t, at, b);
        }
        if (!changed) return;
    }
}

}  // namespace tsrv
