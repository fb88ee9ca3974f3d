#include "dialect/ObjectTables.h"

#include <algorithm>
#include <cctype>

namespace tsrv {

namespace {

bool IsName(const Token& t) { return t.kind == Token::Word || t.kind == Token::Quoted; }

}  // namespace

namespace {

// The tokens a..b with ENABLE, VALIDATE and the like left out, spaced for
// the mapper.
Toks Kept(const Toks& s, size_t a, size_t b) {
    Toks kept;
    for (size_t x = a; x < b; ++x) {
        if (Is(s[x], "ENABLE") || Is(s[x], "VALIDATE") || Is(s[x], "NOVALIDATE") || Is(s[x], "RELY")) continue;
        if (Is(s[x], "DISABLE")) throw OraErr(3001, "unimplemented feature: disabled constraints");
        kept.push_back(s[x]);
        kept.push_back({Token::Space, " ", ""});
    }
    return kept;
}

// One item of an object table's list: a table constraint, or an attribute
// with column constraints; the statements that add them to the table base.
void ObjectTableConstraint(const Toks& s, size_t a, size_t b, const std::string& base, const ObjName& table,
                           int& unnamed, Plan& plan, Mapper& m) {
    const std::string alter = "ALTER TABLE " + base + " ";
    // a name for a constraint the statement does not name (not the base's)
    auto name = [&](const char* kind) {
        return "CONSTRAINT " + PgNameOf(table.name + "_" + kind + std::to_string(++unnamed)) + " ";
    };
    if (Is(s[a], "CONSTRAINT") || Is(s[a], "PRIMARY") || Is(s[a], "UNIQUE") || Is(s[a], "CHECK") || Is(s[a], "FOREIGN")) {
        const std::string head = Is(s[a], "CONSTRAINT") ? "" : name(Is(s[a], "CHECK") ? "CK" : "UK");
        plan.ddl.push_back(alter + "ADD " + head + m.Expression(Kept(s, a, b)));
        return;
    }
    if (!IsName(s[a])) throw OraErr(904, "invalid identifier");
    const std::string col = PgIdent(s[a]);
    std::string named;
    for (size_t k = a + 1; k < b; ++k) {
        if (Is(s[k], "ENABLE") || Is(s[k], "VALIDATE") || Is(s[k], "NOVALIDATE") || Is(s[k], "RELY")) continue;
        if (Is(s[k], "CONSTRAINT") && k + 1 < b && IsName(s[k + 1])) {
            named = "CONSTRAINT " + PgIdent(s[++k]) + " ";
            continue;
        }
        const std::string head = named;
        named.clear();
        if (Is(s[k], "PRIMARY") && k + 1 < b && Is(s[k + 1], "KEY")) {
            plan.ddl.push_back(alter + "ADD " + (head.empty() ? name("PK") : head) + "PRIMARY KEY (" + col + ")");
            ++k;
        } else if (Is(s[k], "UNIQUE")) {
            plan.ddl.push_back(alter + "ADD " + (head.empty() ? name("UK") : head) + "UNIQUE (" + col + ")");
        } else if (Is(s[k], "NOT") && k + 1 < b && Is(s[k + 1], "NULL")) {
            plan.ddl.push_back(alter + "ALTER COLUMN " + col + " SET NOT NULL");
            ++k;
        } else if (Is(s[k], "NULL")) {
        } else if (Is(s[k], "CHECK") && k + 1 < b && Is(s[k + 1], "(")) {
            const size_t close = Closing(s, k + 1);
            if (close == std::string::npos || close >= b) throw OraErr(907, "missing right parenthesis");
            plan.ddl.push_back(alter + "ADD " + (head.empty() ? name("CK") : head) + m.Expression(Kept(s, k, close + 1)));
            k = close;
        } else if (Is(s[k], "DEFAULT")) {
            // up to the next constraint
            size_t e = k + 1;
            while (e < b && !(Is(s[e], "CONSTRAINT") || Is(s[e], "PRIMARY") || Is(s[e], "UNIQUE") || Is(s[e], "NOT") ||
                              Is(s[e], "NULL") || Is(s[e], "CHECK") || Is(s[e], "ENABLE")))
                e = Is(s[e], "(") ? Closing(s, e) + 1 : e + 1;
            if (e == k + 1) throw OraErr(936, "missing expression");
            plan.ddl.push_back(alter + "ALTER COLUMN " + col + " SET DEFAULT " + m.Expression(Kept(s, k + 1, e)));
            k = e - 1;
        } else {
            throw OraErr(3001, "unimplemented feature: " + s[k].upper + " of an object table's attribute");
        }
    }
}

}  // namespace

void CreateObjectTable(const Toks& s, size_t i, const ObjName& table, Plan& plan, Mapper& m) {
    ++i;  // OF
    if (i >= s.size() || !IsName(s[i])) throw OraErr(902, "invalid datatype");
    ObjName type = ReadName(s, i, m.User());
    const std::string base = PgNameOf(table.owner) + "." + PgNameOf(table.name + "$OBJ");
    plan.ddl.push_back("SELECT ora.create_object_table(" + Literal(table.owner) + ", " + Literal(table.name) + ", " +
                       Literal(PgNameOf(table.owner) + "." + PgNameOf(table.name)) + ", " + Literal(base) + ", " +
                       Literal(type.owner) + ", " + Literal(type.name) + ")");
    // the constraints; (OIDs, storage and the like after them change
    // nothing here)
    if (i < s.size() && Is(s[i], "(")) {
        if (Closing(s, i) == std::string::npos) throw OraErr(907, "missing right parenthesis");
        int unnamed = 0;
        for (auto [a, b] : ListParts(s, i)) {
            if (a == b) throw OraErr(904, "invalid identifier");
            ObjectTableConstraint(s, a, b, base, table, unnamed, plan, m);
        }
    }
}

std::string UnwrapObjectTable(const ObjName& table) {
    return "SELECT ora.unwrap_object_table(" + Literal(table.owner) + ", " + Literal(table.name) + ", " +
           Literal(PgNameOf(table.owner) + "." + PgNameOf(table.name)) + ")";
}

namespace {

// The name of a call at t[c] ([owner.]name followed by its parenthesis):
// owner (empty when not given), name and the index of the parenthesis
// opening its arguments; npos there when it is no call.
size_t CallName(const Toks& t, size_t c, std::string& owner, std::string& name) {
    auto spelling = [&t](size_t k) { return t[k].kind == Token::Quoted ? t[k].text : t[k].upper; };
    if (!IsName(t[c])) return std::string::npos;
    name = spelling(c);
    size_t n = NextSig(t, c + 1);
    if (Is(t[n], ".") && IsName(t[NextSig(t, n + 1)])) {
        owner = name;
        c = NextSig(t, n + 1);
        name = spelling(c);
        n = NextSig(t, c + 1);
    }
    return Is(t[n], "(") ? n : std::string::npos;
}

// The attributes of the object table's rows as a select list over the
// object ora$v.ora$o (empty when a name cannot be written so).
std::string AttributeList(Catalog* catalog, const std::string& table) {
    std::string list;
    for (const TableColumn& col : catalog->TableColumns(table)) {
        if (col.invisible) continue;
        // the column's name as Oracle spells it, quoted
        std::string name = col.name;
        if (std::none_of(name.begin(), name.end(), [](unsigned char ch) { return std::isupper(ch); }))
            for (char& ch : name) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
        if (name.find('"') != std::string::npos) return "";
        list += (list.empty() ? "ora$v.ora$o.\"" : ", ora$v.ora$o.\"") + name + "\"";
    }
    return list;
}

void Replace(Toks& t, size_t a, size_t b, const std::string& text) {
    const std::vector<Token> with = Tokenize(text);
    t.erase(t.begin() + static_cast<long>(a), t.begin() + static_cast<long>(b));
    t.insert(t.begin() + static_cast<long>(a), with.begin(), with.end());
}

}  // namespace

void ObjectTableInsert(Toks& t, Catalog* catalog) {
    if (!catalog) return;
    size_t i = NextSig(t, 0);
    if (!Is(t[i], "INSERT")) return;
    i = NextSig(t, i + 1);
    if (!Is(t[i], "INTO")) return;
    i = NextSig(t, i + 1);
    if (!IsName(t[i])) return;
    std::string table = PgIdent(t[i]);
    i = NextSig(t, i + 1);
    if (Is(t[i], ".") && IsName(t[NextSig(t, i + 1)])) {
        i = NextSig(t, i + 1);
        table += "." + PgIdent(t[i]);
        i = NextSig(t, i + 1);
    }
    if (IsName(t[i]) && !Is(t[i], "VALUES") && !Is(t[i], "SELECT")) i = NextSig(t, i + 1);  // an alias
    const size_t at = i;
    // the values or selected items
    std::vector<std::pair<size_t, size_t>> items;
    if (Is(t[at], "VALUES")) {
        const size_t open = NextSig(t, at + 1);
        if (!Is(t[open], "(")) return;
        for (auto [a, b] : ListParts(t, open)) items.emplace_back(NextSig(t, a), b);
    } else if (Is(t[at], "SELECT")) {
        for (size_t v = NextSig(t, at + 1); v < t.size();) {
            const size_t e = ExprEnd(t, v, {"FROM"});
            items.emplace_back(v, e);
            if (e >= t.size() || !Is(t[e], ",")) break;
            v = NextSig(t, e + 1);
        }
        if (items.empty() || !Is(t[items.back().second], "FROM")) return;
    } else {
        return;
    }
    const auto type = catalog->ObjectTableType(table);
    if (type.second.empty()) return;
    // An item that is a call of the table's type ([owner.]type(...)): its
    // closing parenthesis; npos for any other item.
    auto constructor = [&](size_t first, size_t end) {
        std::string owner, name;
        const size_t args = CallName(t, first, owner, name);
        if (args == std::string::npos) return std::string::npos;
        const size_t close = Closing(t, args);
        if (close == std::string::npos || NextSig(t, close + 1) != end) return std::string::npos;
        if (name != type.second || (!owner.empty() && owner != type.first)) return std::string::npos;
        return close;
    };
    // an object is the whole row: it takes no other values beside it
    if (items.size() > 1)
        for (auto [a, b] : items)
            if (constructor(a, b) != std::string::npos) throw OraErr(913, "too many values");
    if (items.size() != 1) return;
    const size_t end = items[0].second;
    const size_t close = constructor(items[0].first, end);
    if (close == std::string::npos) return;
    const std::string list = AttributeList(catalog, table);
    if (list.empty()) return;
    if (Is(t[at], "VALUES")) {
        // VALUES (type(...)) -> SELECT v.o.a, v.o.b FROM (SELECT type(...) o FROM dual) v
        Replace(t, end, end + 1, " ora$o FROM dual) ora$v");
        Replace(t, at, NextSig(t, at + 1) + 1, "SELECT " + list + " FROM (SELECT ");
    } else {
        // SELECT type(...) FROM ... -> SELECT v.o.a, v.o.b FROM (SELECT type(...) o FROM ...) v
        Replace(t, t.size(), t.size(), ") ora$v");
        Replace(t, close + 1, close + 1, " ora$o");
        Replace(t, at, at, "SELECT " + list + " FROM (");
    }
}

bool ReadRefType(const Toks& s, size_t& i, const std::string& user, std::string& pg, std::string& ensure) {
    if (i + 1 >= s.size() || !Is(s[i], "REF") || !IsName(s[i + 1])) return false;
    ++i;
    ObjName type = ReadName(s, i, user);
    pg = PgNameOf(type.owner) + "." + PgNameOf(type.name + "$REF");
    ensure = "SELECT ora.ensure_ref_type(" + Literal(type.owner) + ", " + Literal(type.name) + ")";
    return true;
}

}  // namespace tsrv
