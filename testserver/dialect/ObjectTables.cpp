#include "dialect/ObjectTables.h"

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

bool ReadRefType(const Toks& s, size_t& i, const std::string& user, std::string& pg, std::string& ensure) {
    if (i + 1 >= s.size() || !Is(s[i], "REF") || !IsName(s[i + 1])) return false;
    ++i;
    ObjName type = ReadName(s, i, user);
    pg = PgNameOf(type.owner) + "." + PgNameOf(type.name + "$REF");
    ensure = "SELECT ora.ensure_ref_type(" + Literal(type.owner) + ", " + Literal(type.name) + ")";
    return true;
}

}  // namespace tsrv
