#include "dialect/TypeDdl.h"

#include <optional>
#include <vector>

#include "dialect/ObjectTables.h"
#include "dialect/OraTypes.h"

namespace tsrv {

namespace {

bool IsName(const Token& t) { return t.kind == Token::Word || t.kind == Token::Quoted; }

std::string SchemaOf(const std::string& owner) { return PgNameOf(owner); }

// An attribute's or element's type as the catalogue records it.
struct TypePart {
    std::string name, pgName;  // attributes only
    std::string pgType;
    std::string typeOwner, typeName;
    std::optional<int> length, precision, scale, charsetForm;
    std::string charUsed;
};

std::string IntOrNull(const std::optional<int>& v) { return v ? std::to_string(*v) : "NULL"; }
std::string TextOrNull(const std::string& v) { return v.empty() ? "NULL" : Literal(v); }

std::string PartSql(const TypePart& p) {
    return "CAST(ROW(" + TextOrNull(p.name) + ", " + TextOrNull(p.pgName) + ", " + Literal(p.pgType) + ", " +
           TextOrNull(p.typeOwner) + ", " + Literal(p.typeName) + ", " + IntOrNull(p.length) + ", " + IntOrNull(p.precision) +
           ", " + IntOrNull(p.scale) + ", " + TextOrNull(p.charUsed) + ", " + IntOrNull(p.charsetForm) + ") AS ora.type_part)";
}

// Oracle's name of a built-in type (first: the type's first word).
std::string BuiltinName(const std::string& first, const ColumnType& ct) {
    if (first == "INTEGER" || first == "INT") return "INTEGER";
    if (first == "SMALLINT") return "SMALLINT";
    if (first == "REAL") return "REAL";
    if (first == "DOUBLE") return "DOUBLE PRECISION";
    if (first == "FLOAT") return "FLOAT";
    if (first == "ROWID" || first == "UROWID") return first;
    switch (ct.oraType) {
        case kVarchar: return ct.csfrm == 2 ? "NVARCHAR2" : "VARCHAR2";
        case kChar: return ct.csfrm == 2 ? "NCHAR" : "CHAR";
        case kNumber: return "NUMBER";
        case kBinaryFloat: return "BINARY_FLOAT";
        case kBinaryDouble: return "BINARY_DOUBLE";
        case kDate: return "DATE";
        case kTimestamp: return "TIMESTAMP";
        case kTimestampTz: return "TIMESTAMP WITH TZ";
        case kTimestampLtz: return "TIMESTAMP WITH LOCAL TZ";
        case kIntervalYM: return "INTERVAL YEAR TO MONTH";
        case kIntervalDS: return "INTERVAL DAY TO SECOND";
        case kRaw: return "RAW";
        case kClob: return ct.csfrm == 2 ? "NCLOB" : "CLOB";
        case kBlob: return "BLOB";
        case kBfile: return "BFILE";
        case kBoolean: return "BOOLEAN";
        default: break;
    }
    throw OraErr(902, "invalid datatype");
}

// A type at s[i]: built-in (its domain, if any, added to domains) or a
// user's; i moved past it.
TypePart ReadPartType(const Toks& s, size_t& i, const std::string& user, std::vector<std::string>& domains) {
    TypePart p;
    if (i >= s.size()) throw OraErr(902, "invalid datatype");
    const std::string first = s[i].upper;
    OraTypeDesc d;
    if (ParseOraType(s, i, d)) {
        if (first == "XMLTYPE" || first == "SYS") {
            p.typeOwner = "SYS";
            p.typeName = "XMLTYPE";
            p.pgType = "xml";
            return p;
        }
        if (first == "LONG") throw OraErr(902, "invalid datatype");
        const ColumnType& ct = d.type;
        p.typeName = BuiltinName(first, ct);
        p.pgType = d.pg;
        if (!d.domain.empty()) domains.push_back(MakeDomain(d));
        switch (ct.oraType) {
            case kVarchar: case kChar:
                if (first == "ROWID" || first == "UROWID") break;
                p.length = static_cast<int>(ct.size);
                p.charUsed = d.charSemantics ? "C" : "B";
                p.charsetForm = ct.csfrm;
                break;
            case kRaw: p.length = static_cast<int>(ct.size); break;
            case kClob: p.charsetForm = ct.csfrm; break;
            case kNumber:
                if (p.typeName == "NUMBER" && ct.precision != 0) { p.precision = ct.precision; p.scale = ct.scale; }
                else if (p.typeName == "FLOAT" || p.typeName == "REAL" || p.typeName == "DOUBLE PRECISION")
                    p.precision = static_cast<uint8_t>(ct.precision);
                break;
            case kTimestamp: case kTimestampTz: case kTimestampLtz: p.scale = ct.scale; break;
            case kIntervalYM: p.precision = ct.precision; break;
            case kIntervalDS: p.precision = ct.precision; p.scale = ct.scale; break;
            default: break;
        }
        return p;
    }
    if (Is(s[i], "REF") && i + 1 < s.size() && IsName(s[i + 1])) {
        // a REF attribute: its REF type is made first
        std::string ensure;
        ReadRefType(s, i, user, p.pgType, ensure);
        domains.push_back(ensure);
        size_t k = i;
        do { --k; } while (k > 0 && s[k].kind == Token::Space);
        p.typeName = s[k].upper;
        p.typeOwner = k >= 2 && Is(s[k - 1], ".") ? s[k - 2].upper : UpperText(user);
        return p;
    }
    if (!ReadUserType(s, i, user, p.pgType)) throw OraErr(902, "invalid datatype");
    // the owner and name as written
    size_t k = i;
    do { --k; } while (k > 0 && s[k].kind == Token::Space);
    p.typeName = s[k].upper;
    p.typeOwner = k >= 2 && Is(s[k - 1], ".") ? s[k - 2].upper : UpperText(user);
    if (p.typeOwner == "SYS" && p.typeName == "XMLTYPE") p.pgType = "xml";
    return p;
}

// Words that begin a method's declaration in an object type's list.
bool MethodStart(const Token& t) {
    return Is(t, "MEMBER") || Is(t, "STATIC") || Is(t, "MAP") || Is(t, "ORDER") || Is(t, "CONSTRUCTOR") ||
           Is(t, "FINAL") || Is(t, "NOT") || Is(t, "OVERRIDING") || Is(t, "INSTANTIABLE") || Is(t, "PRAGMA");
}

// A type of the user's that the catalogue does not hold (empty: all
// there are known, or no catalogue to ask).
std::string MissingType(const std::vector<TypePart>& parts, const TranslateContext& ctx) {
    if (!ctx.catalog) return "";
    for (const TypePart& p : parts) {
        // SYS's opaque types are no object types of the catalogue
        if (p.typeOwner.empty() || (p.typeOwner == "SYS" && (p.typeName == "XMLTYPE" || p.typeName == "ANYDATA"))) continue;
        if (!ctx.catalog->FindObjectType(p.typeOwner, p.typeName)) return p.typeName;
    }
    return "";
}

// A type that names one that does not exist is made all the same, invalid,
// with its error kept for USER_ERRORS (the client is warned); it has no
// PostgreSQL form until it is made again.
void InvalidType(const ObjName& ty, bool replace, const std::string& missing, Plan& plan) {
    plan.compileErrors = true;
    const std::string owner = Literal(ty.owner), name = Literal(ty.name);
    if (replace)
        plan.ddl.push_back("DO $r$ BEGIN IF EXISTS (SELECT 1 FROM ora.object_types WHERE owner = " + owner +
                           " AND type_name = " + name + ") THEN PERFORM ora.drop_object_type(" + owner + ", " + name +
                           ", false); END IF; END $r$");
    plan.ddl.push_back("INSERT INTO ora.object_types (owner, type_name, typecode) VALUES (" + owner + ", " + name + ", 'OBJECT')");
    plan.ddl.push_back("INSERT INTO ora.unit_errors VALUES (" + owner + ", " + name + ", 'TYPE', 1, 1, 1, " +
                       Literal("PLS-00201: identifier '" + missing + "' must be declared") + ", 'ERROR', 201)");
}

}  // namespace

bool ReadUserType(const Toks& s, size_t& i, const std::string& user, std::string& pg) {
    if (i >= s.size() || !IsName(s[i])) return false;
    if (i + 2 < s.size() && Is(s[i + 1], ".") && IsName(s[i + 2])) {
        if (s[i].upper == "SYS" && s[i + 2].upper == "XMLTYPE") pg = "xml";
        else pg = SchemaOf(s[i].upper) + "." + PgNameOf(s[i + 2].upper);
        i += 3;
        return true;
    }
    pg = SchemaOf(UpperText(user)) + "." + PgNameOf(s[i].upper);
    ++i;
    return true;
}

bool IndexTableElement(const Toks& s, size_t& i, std::string& partSql, std::vector<std::string>& domains) {
    OraTypeDesc d;
    size_t k = i;
    if (k >= s.size() || !ParseOraType(s, k, d)) return false;
    const std::string& first = s[i].upper;
    if (first == "XMLTYPE" || first == "SYS" || first == "LONG" || first == "ROWID" || first == "UROWID") return false;
    std::vector<std::string> needed;
    TypePart p;
    try {
        p = ReadPartType(s, i, "", needed);
    } catch (const SqlError&) {
        return false;
    }
    for (auto& n : needed) domains.push_back(std::move(n));
    partSql = PartSql(p);
    return true;
}

bool DeclaresType(const Toks& s, size_t i) {
    size_t k = i + 1;
    if (k < s.size() && Is(s[k], "BODY")) return false;
    if (k >= s.size() || !IsName(s[k])) return false;
    ++k;
    if (k + 1 < s.size() && Is(s[k], ".") && IsName(s[k + 1])) k += 2;
    while (k < s.size() && (Is(s[k], "FORCE") || Is(s[k], "AUTHID") || Is(s[k], "CURRENT_USER") || Is(s[k], "DEFINER") ||
                            Is(s[k], "OID") || s[k].kind == Token::String))
        ++k;
    if (k < s.size() && Is(s[k], "UNDER")) return true;
    if (k + 1 >= s.size() || !(Is(s[k], "AS") || Is(s[k], "IS"))) return false;
    const Token& w = s[k + 1];
    return Is(w, "OBJECT") || Is(w, "VARRAY") || Is(w, "VARYING") || Is(w, "TABLE");
}

void CreateType(const Toks& in, size_t i, bool replace, Plan& plan, const TranslateContext& ctx) {
    Toks s = in;
    while (!s.empty() && (Is(s.back(), ";") || Is(s.back(), "/"))) s.pop_back();
    plan.kind = Plan::Ddl;
    plan.isDdl = true;
    ++i;
    ObjName ty = ReadName(s, i, ctx.user);
    const std::string pgType = SchemaOf(ty.owner) + "." + PgNameOf(ty.name);
    while (i < s.size() && (Is(s[i], "FORCE") || Is(s[i], "AUTHID") || Is(s[i], "CURRENT_USER") || Is(s[i], "DEFINER") ||
                            Is(s[i], "OID") || s[i].kind == Token::String))
        ++i;
    std::vector<std::string> domains;
    std::string superOwner, superName;
    if (i < s.size() && Is(s[i], "UNDER")) {
        ++i;
        ObjName sup = ReadName(s, i, ctx.user);
        superOwner = sup.owner;
        superName = sup.name;
    } else {
        if (i + 1 >= s.size()) throw OraErr(6550, "line 1, column 1:\nPLS-00103: Encountered the symbol \"end-of-file\"");
        ++i;  // AS | IS
        if (Is(s[i], "VARRAY") || Is(s[i], "VARYING") || Is(s[i], "TABLE")) {
            const bool varray = !Is(s[i], "TABLE");
            ++i;
            if (varray && !Is(s[i - 1], "VARRAY")) {
                if (i >= s.size() || !Is(s[i], "ARRAY")) throw OraErr(902, "invalid datatype");
                ++i;
            }
            int bound = 0;
            if (varray) {
                if (i + 2 >= s.size() || !Is(s[i], "(") || s[i + 1].kind != Token::Number || !Is(s[i + 2], ")"))
                    throw OraErr(902, "invalid datatype");
                const std::string& n = s[i + 1].text;
                if (n.find_first_not_of("0123456789") != std::string::npos || n.size() > 9 || std::stoi(n) < 1)
                    throw OraErr(902, "invalid datatype");
                bound = std::stoi(n);
                i += 3;
            }
            if (i >= s.size() || !Is(s[i], "OF")) throw OraErr(905, "missing keyword");
            ++i;
            TypePart elem = ReadPartType(s, i, ctx.user, domains);
            if (i + 1 < s.size() && Is(s[i], "NOT") && Is(s[i + 1], "NULL")) i += 2;
            if (i < s.size() && Is(s[i], "INDEX"))
                throw OraErr(6550, "line 1, column 1:\nPLS-00355: use of pl/sql table not allowed in this context");
            if (i < s.size()) throw OraErr(933, "SQL command not properly ended");
            if (const std::string missing = MissingType({elem}, ctx); !missing.empty()) {
                InvalidType(ty, replace, missing, plan);
                return;
            }
            for (const auto& d : domains) plan.ddl.push_back(d);
            plan.ddl.push_back("SELECT ora.create_collection_type(" + Literal(ty.owner) + ", " + Literal(ty.name) + ", " +
                               Literal(pgType) + ", " + (replace ? "true" : "false") + ", " +
                               (varray ? "'VARRAY'" : "'TABLE'") + ", " + (varray ? std::to_string(bound) : "NULL") + ", " +
                               PartSql(elem) + ")");
            return;
        }
        if (!Is(s[i], "OBJECT")) throw OraErr(3001, "unimplemented feature: CREATE TYPE AS " + s[i].upper);
        ++i;
    }
    std::vector<TypePart> attrs;
    if (i < s.size() && Is(s[i], "(")) {
        const size_t close = Closing(s, i);
        if (close == std::string::npos) throw OraErr(907, "missing right parenthesis");
        for (auto [a, b] : ListParts(s, i)) {
            if (a == b) throw OraErr(6550, "line 1, column 1:\nPLS-00103: Encountered the symbol \",\"");
            if (MethodStart(s[a])) continue;  // methods are accepted and not kept
            if (!IsName(s[a])) throw OraErr(6550, "line 1, column 1:\nPLS-00103: Encountered the symbol \"" + s[a].text + "\"");
            Toks part(s.begin() + static_cast<long>(a), s.begin() + static_cast<long>(b));
            size_t k = 1;
            TypePart p = ReadPartType(part, k, ctx.user, domains);
            if (k != part.size()) throw OraErr(902, "invalid datatype");
            p.name = s[a].upper;
            p.pgName = PgNameOf(p.name);
            attrs.push_back(std::move(p));
        }
        i = close + 1;
    } else if (superName.empty()) {
        throw OraErr(6550, "line 1, column 1:\nPLS-00103: Encountered the symbol \"end-of-file\" when expecting \"(\"");
    }
    bool final = true, instantiable = true;
    for (; i < s.size(); ++i) {
        const bool negated = Is(s[i], "NOT") && i + 1 < s.size();
        if (negated) ++i;
        if (Is(s[i], "FINAL")) final = !negated;
        else if (Is(s[i], "INSTANTIABLE")) instantiable = !negated;
        else if (Is(s[i], "PERSISTABLE")) continue;
        else throw OraErr(933, "SQL command not properly ended");
    }
    if (const std::string missing = MissingType(attrs, ctx); !missing.empty()) {
        InvalidType(ty, replace, missing, plan);
        return;
    }
    std::string list;
    for (const auto& a : attrs) list += (list.empty() ? "" : ", ") + PartSql(a);
    for (const auto& d : domains) plan.ddl.push_back(d);
    plan.ddl.push_back("SELECT ora.create_object_type(" + Literal(ty.owner) + ", " + Literal(ty.name) + ", " + Literal(pgType) +
                       ", " + (replace ? "true" : "false") + ", " + (final ? "true" : "false") + ", " +
                       (instantiable ? "true" : "false") + ", " + TextOrNull(superOwner) + ", " + TextOrNull(superName) +
                       ", CAST(ARRAY[" + list + "] AS ora.type_part[]))");
}

void DropType(const Toks& in, size_t i, Plan& plan, const TranslateContext& ctx) {
    Toks s = in;
    while (!s.empty() && Is(s.back(), ";")) s.pop_back();
    if (i < s.size() && Is(s[i], "BODY")) {
        // its member functions go
        ++i;
        ObjName ty = ReadName(s, i, ctx.user);
        if (i < s.size()) throw OraErr(933, "SQL command not properly ended");
        plan.ddl.push_back("SELECT ora.drop_type_methods(" + Literal(ty.owner) + ", " + Literal(ty.name) + ")");
        return;
    }
    ObjName ty = ReadName(s, i, ctx.user);
    bool force = false;
    for (; i < s.size(); ++i) {
        if (Is(s[i], "FORCE")) force = true;
        else if (!Is(s[i], "VALIDATE")) throw OraErr(933, "SQL command not properly ended");
    }
    // (its grants go with it)
    plan.ddl.push_back("DELETE FROM ora.type_grants WHERE owner = " + Literal(ty.owner) + " AND type_name = " +
                       Literal(ty.name));
    plan.ddl.push_back("SELECT ora.drop_object_type(" + Literal(ty.owner) + ", " + Literal(ty.name) + ", " +
                       (force ? "true" : "false") + ")");
}

}  // namespace tsrv
