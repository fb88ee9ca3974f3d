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
    if (IsName(t[i]) && !Is(t[i], "VALUES")) i = NextSig(t, i + 1);  // an alias
    if (!Is(t[i], "VALUES")) return;
    const size_t values = i, open = NextSig(t, i + 1);
    if (!Is(t[open], "(")) return;
    const auto parts = ListParts(t, open);
    if (parts.size() != 1) return;
    // the one value is a call of the constructor: [owner.]type(...)
    size_t c = NextSig(t, parts[0].first);
    if (!IsName(t[c])) return;
    std::string owner, name = t[c].upper;
    if (t[c].kind == Token::Quoted) name = t[c].text;
    size_t n = NextSig(t, c + 1);
    if (Is(t[n], ".") && IsName(t[NextSig(t, n + 1)])) {
        owner = name;
        c = NextSig(t, n + 1);
        name = t[c].kind == Token::Quoted ? t[c].text : t[c].upper;
        n = NextSig(t, c + 1);
    }
    if (!Is(t[n], "(")) return;
    const size_t close = Closing(t, n);
    if (close == std::string::npos || NextSig(t, close + 1) != parts[0].second) return;
    const auto type = catalog->ObjectTableType(table);
    if (type.second.empty() || name != type.second || (!owner.empty() && owner != type.first)) return;
    std::string list;
    for (const TableColumn& col : catalog->TableColumns(table)) {
        if (col.invisible) continue;
        // the column's name as Oracle spells it, quoted
        std::string name = col.name;
        if (std::none_of(name.begin(), name.end(), [](unsigned char ch) { return std::isupper(ch); }))
            for (char& ch : name) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
        if (name.find('"') != std::string::npos) return;
        list += (list.empty() ? "ora$v.ora$o.\"" : ", ora$v.ora$o.\"") + name + "\"";
    }
    if (list.empty()) return;
    // VALUES (type(...)) -> SELECT v.o.a, v.o.b FROM (SELECT type(...) o FROM dual) v
    const size_t end = parts[0].second;
    const std::vector<Token> tail = Tokenize(" ora$o FROM dual) ora$v");
    t.erase(t.begin() + static_cast<long>(end));
    t.insert(t.begin() + static_cast<long>(end), tail.begin(), tail.end());
    const std::vector<Token> head = Tokenize("SELECT " + list + " FROM (SELECT ");
    t.erase(t.begin() + static_cast<long>(values), t.begin() + static_cast<long>(open) + 1);
    t.insert(t.begin() + static_cast<long>(values), head.begin(), head.end());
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
