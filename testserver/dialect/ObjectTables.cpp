#include "dialect/ObjectTables.h"

#include <algorithm>
#include <cctype>

namespace tsrv {

namespace {

bool IsName(const Token& t) { return t.kind == Token::Word || t.kind == Token::Quoted; }

}  // namespace

void CreateObjectTable(const Toks& s, size_t i, const ObjName& table, Plan& plan, const std::string& user) {
    ++i;  // OF
    if (i >= s.size() || !IsName(s[i])) throw OraErr(902, "invalid datatype");
    ObjName type = ReadName(s, i, user);
    // (OIDs, storage and the like change nothing here)
    for (; i < s.size(); ++i)
        if (Is(s[i], "(")) throw OraErr(3001, "unimplemented feature: constraints of an object table");
    const std::string base = PgNameOf(table.owner) + "." + PgNameOf(table.name + "$OBJ");
    plan.ddl.push_back("SELECT ora.create_object_table(" + Literal(table.owner) + ", " + Literal(table.name) + ", " +
                       Literal(PgNameOf(table.owner) + "." + PgNameOf(table.name)) + ", " + Literal(base) + ", " +
                       Literal(type.owner) + ", " + Literal(type.name) + ")");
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
