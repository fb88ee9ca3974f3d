#include "dialect/PlsqlTranslate.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <map>
#include <set>

#include "dialect/ObjectTables.h"
#include "dialect/SqlMapper.h"
#include "dialect/TypeDdl.h"

namespace tsrv {

namespace {

// Whether a routine is a user's rather than one of the server's own.
bool UserRoutine(const Routine& r);

SqlError Pls(int pls, const std::string& text) {
    return OraErr(6550, "line 1, column 1:\nPLS-" + std::string(pls < 100 ? "000" : "00") + std::to_string(pls) + ": " + text);
}

// The same, placed at the token s[i] of the client's text (end-of-file: at
// none).
SqlError PlsAt(int pls, const std::string& text, const Toks& s, size_t i) {
    SqlError e = Pls(pls, text);
    if (i >= s.size() || s[i].kind == Token::String || s[i].kind == Token::Quoted || s[i].kind == Token::Bind) return e;
    e.near = s[i].text;
    for (size_t k = 0; k < i; ++k)
        if (s[k].kind == s[i].kind && s[k].upper == s[i].upper && s[k].text.size() == s[i].text.size()) ++e.nearCount;
    return e;
}

Toks Spaced(const Toks& s, size_t a, size_t b) {
    Toks out;
    for (size_t k = a; k < b && k < s.size(); ++k) {
        if (!out.empty()) out.push_back({Token::Space, " ", ""});
        out.push_back(s[k]);
    }
    return out;
}

bool IsName(const Token& t) { return t.kind == Token::Word || t.kind == Token::Quoted; }

// Oracle's predefined exceptions as PL/pgSQL conditions.
std::string Condition(const std::string& u) {
    static const std::map<std::string, std::string> kNames = {
        {"NO_DATA_FOUND", "no_data_found"}, {"TOO_MANY_ROWS", "too_many_rows"},
        {"ZERO_DIVIDE", "division_by_zero"}, {"DUP_VAL_ON_INDEX", "unique_violation"},
        {"VALUE_ERROR", "data_exception"}, {"INVALID_NUMBER", "invalid_text_representation"},
        {"INVALID_CURSOR", "invalid_cursor_state"}, {"CURSOR_ALREADY_OPEN", "duplicate_cursor"},
        {"STORAGE_ERROR", "out_of_memory"}, {"PROGRAM_ERROR", "internal_error"},
        {"TIMEOUT_ON_RESOURCE", "lock_not_available"}, {"ROWTYPE_MISMATCH", "datatype_mismatch"},
        {"SUBSCRIPT_BEYOND_COUNT", "array_subscript_error"}, {"SUBSCRIPT_OUTSIDE_LIMIT", "array_subscript_error"},
        {"COLLECTION_IS_NULL", "null_value_not_allowed"}, {"CASE_NOT_FOUND", "case_not_found"},
        {"LOGIN_DENIED", "invalid_authorization_specification"}, {"NOT_LOGGED_ON", "connection_does_not_exist"},
        {"ACCESS_INTO_NULL", "null_value_not_allowed"}, {"SELF_IS_NULL", "null_value_not_allowed"},
        {"OTHERS", "OTHERS"}};
    auto it = kNames.find(u);
    return it == kNames.end() ? "" : it->second;
}

// PostgreSQL's own SQLSTATE of an Oracle error it raises itself.
const std::map<int, std::string>& NativeStates() {
    static const std::map<int, std::string> kStates = {
        {1, "23505"}, {1400, "23502"}, {1407, "23502"}, {1476, "22012"}, {1722, "22P02"}, {54, "55P03"},
        {942, "42P01"}, {904, "42703"}, {2291, "23503"}, {2292, "23503"}, {2290, "23514"}, {1403, "P0002"},
        {1422, "P0003"}, {1438, "22003"}, {1426, "22003"}, {60, "40P01"}, {1013, "57014"}, {1427, "21000"},
        {1861, "22007"}, {12899, "22001"}, {6502, "22000"}, {1001, "24000"}, {6511, "42P03"}, {6592, "20000"}};
    return kStates;
}

// The SQLSTATE of a user-defined exception, from its name: the same in
// every unit that names it (a package's exception raised in one and caught
// in another).
std::string UserState(const std::string& name) {
    uint32_t h = 2166136261u;
    for (char c : name) h = (h ^ static_cast<uint8_t>(c)) * 16777619u;
    static const char* kDigits = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";
    std::string out = "OU";
    for (int k = 0; k < 3; ++k) {
        out.push_back(kDigits[h % 36]);
        h /= 36;
    }
    return out;
}

}  // namespace

std::string SqlStateOf(int oraCode) {
    auto it = NativeStates().find(oraCode < 0 ? -oraCode : oraCode);
    if (it != NativeStates().end()) return it->second;
    int v = oraCode < 0 ? -oraCode : oraCode;
    std::string s = "O";
    static const char* kDigits = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";
    std::string d;
    for (int k = 0; k < 4; ++k) { d.insert(d.begin(), kDigits[v % 36]); v /= 36; }
    return s + d;
}

namespace {

class Writer;

struct Unit {
    std::string name;  // Oracle's
    bool function = false;
    std::string pg;    // the CREATE statement
    Routine routine;   // how it is called
};

// PROCEDURE ... or FUNCTION ... at s[i] (see below); qualified: the name it
// is made under, else schema and its own.
bool ReadUnit(Writer& w, const Toks& s, size_t& i, const std::string& schema, Unit& out, const std::string* qualified = nullptr);

uint64_t Fnv64(const std::string& text) {
    uint64_t h = 1469598103934665603ull;
    for (unsigned char c : text) h = (h ^ c) * 1099511628211ull;
    return h;
}

std::string Hex(uint64_t v) {
    char out[17];
    std::snprintf(out, sizeof out, "%016llx", static_cast<unsigned long long>(v));
    return out;
}

class Writer {
public:
    Writer(Plan& plan, const TranslateContext& ctx) : plan_(plan), ctx_(ctx), m_(plan, ctx, Mapper::Binds::Named) {
        m_.SetLocalNames(&locals_);
    }

    // [<<label>>] [DECLARE ...] BEGIN ... [EXCEPTION ...] END [label] [;]
    std::string Block(const Toks& s, size_t& i) {
        std::string out;
        while (i < s.size() && Is(s[i], "<")) out += Label(s, i);
        std::string decls;
        const size_t localsBefore = locals_.size();
        if (i < s.size() && Is(s[i], "DECLARE")) {
            ++i;
            decls = Declarations(s, i);
        }
        const std::string block = BeginEnd(s, i);
        ForgetLocals(localsBefore);
        out += (decls.empty() ? "" : "DECLARE\n" + decls) + block + ";\n";
        return out;
    }

    // BEGIN statements [EXCEPTION handlers] END [label] [;] in PL/pgSQL,
    // without the closing semicolon.
    std::string BeginEnd(const Toks& s, size_t& i) {
        if (i >= s.size() || !Is(s[i], "BEGIN")) throw PlsAt(103, "Encountered the symbol \"" + At(s, i) + "\" when expecting \"begin\"", s, i);
        ++i;
        std::string body = Statements(s, i, {"EXCEPTION", "END"});
        std::string handlers;
        if (i < s.size() && Is(s[i], "EXCEPTION")) {
            ++i;
            handlers = Handlers(s, i);
        }
        Expect(s, i, "END");
        if (i < s.size() && IsName(s[i]) && !Is(s[i], "END")) ++i;  // END label
        if (i < s.size() && Is(s[i], ";")) ++i;
        return "BEGIN\n" + (body.empty() ? "NULL;\n" : body) + (handlers.empty() ? "" : "EXCEPTION\n" + handlers) + "END";
    }

    // The binds numbered in the order of the text (the client sends them so).
    void NumberBinds(const Toks& s) {
        for (const Token& t : s)
            if (t.kind == Token::Bind) m_.NamedBind(t.upper);
    }

    // ---------------------------------------------------------- program units

    struct Param {
        std::string oracle, pg;
        char mode = 'i';  // 'i' IN, 'o' OUT, 'b' IN OUT
        std::string type, def;
    };
    struct PackageVariable {
        std::string name, type, def;
    };

    // ( p [IN | OUT | IN OUT] [NOCOPY] type [:= | DEFAULT expr], ... ); the
    // parameters become the unit's names
    std::vector<Param> Params(const Toks& s, size_t& i) {
        std::vector<Param> out;
        if (i >= s.size() || !Is(s[i], "(")) return out;
        const size_t c = Closing(s, i);
        if (c == std::string::npos) throw Pls(103, "Encountered the symbol \"end-of-file\"");
        for (auto [a, b] : ListParts(s, i)) {
            if (a == b) continue;
            if (!IsName(s[a])) throw PlsAt(103, "Encountered the symbol \"" + At(s, a) + "\"", s, a);
            Param p;
            p.oracle = s[a].upper;
            p.pg = PgIdent(s[a]);
            size_t k = a + 1;
            if (k < b && Is(s[k], "IN")) {
                ++k;
                if (k < b && Is(s[k], "OUT")) {
                    p.mode = 'b';
                    ++k;
                }
            } else if (k < b && Is(s[k], "OUT")) {
                p.mode = 'o';
                ++k;
            }
            if (k < b && Is(s[k], "NOCOPY")) ++k;
            lastTypeCollection_ = lastTypeObject_ = false;
            p.type = PgType(s, k);
            if (lastTypeObject_) objectVars_.insert(p.oracle);
            if (lastTypeCollection_) userCollections_[p.oracle] = lastBound_;
            if ((p.type.size() > 2 && p.type.compare(p.type.size() - 2, 2, "[]") == 0) || lastTypeCollection_ ||
                keyedTypes_.count(p.type))
                KnowCollection(p.oracle, p.type);
            if (k < b && (Is(s[k], ":=") || Is(s[k], "DEFAULT"))) p.def = Expr(s, k + 1, b);
            else if (k < b) throw PlsAt(103, "Encountered the symbol \"" + At(s, k) + "\"", s, k);
            locals_.push_back(p.oracle);
            out.push_back(p);
        }
        i = c + 1;
        return out;
    }

    std::string TypeOf(const Toks& s, size_t& i) { return PgType(s, i); }
    void ForgetLocals(size_t n) {
        locals_.resize(n);
        while (!scopedCollections_.empty() && scopedCollections_.back().first >= n) {
            collections_.erase(scopedCollections_.back().second);
            keyedVars_.erase(scopedCollections_.back().second);
            scopedCollections_.pop_back();
        }
    }
    size_t LocalCount() const { return locals_.size(); }
    void SetResultVariable(bool on) { resultVar_ = on; }
    void SetPackage(const std::string& name) { package_ = name; }

    // After IS or AS: [declarations] BEGIN ... [EXCEPTION ...] END [name] ;
    // as the body of a PL/pgSQL routine.
    std::string UnitBody(const Toks& s, size_t& i) {
        std::string decls = Declarations(s, i);
        return "#variable_conflict use_column\nDECLARE\nora$rc integer := 0;\n" + decls + BeginEnd(s, i);
    }

    // One declaration of a package: variables and constants become the
    // package's state (kept for the session); types and exceptions are
    // known to its subprograms.
    void PackageItem(const Toks& s, size_t& i, std::vector<PackageVariable>* vars) {
        if (Is(s[i], "CURSOR")) throw Pls(999, "cursors declared in a package are not supported by this server");
        const bool variable = IsName(s[i]) && !Is(s[i], "TYPE") && !Is(s[i], "SUBTYPE") && !Is(s[i], "PRAGMA") &&
                              !(i + 1 < s.size() && Is(s[i + 1], "EXCEPTION"));
        if (!variable) {
            DeclarationsUntil(s, i, true);
            return;
        }
        const size_t e = Find(s, i, {";"});
        PackageVariable v;
        v.name = s[i].upper;
        size_t k = i + 1;
        if (k < e && Is(s[k], "CONSTANT")) ++k;
        v.type = PgType(s, k);
        if (k + 1 < e && Is(s[k], "NOT") && Is(s[k + 1], "NULL")) k += 2;
        if (k < e && (Is(s[k], ":=") || Is(s[k], "DEFAULT"))) v.def = Expr(s, k + 1, e);
        pkgVars_[v.name] = {v.type, v.def};
        if (vars) vars->push_back(v);
        i = e + 1;
    }
    void KnowPackageVariable(const std::string& name, const std::string& type, const std::string& def) {
        pkgVars_[name] = {type, def};
    }

    bool Commits() const { return commits_; }
    bool IsKeyedType(const std::string& type) const { return keyedTypes_.count(type) > 0; }
    bool Writes() const { return writes_; }

private:
    static std::string At(const Toks& s, size_t i) { return i < s.size() ? s[i].text : "end-of-file"; }

    void Expect(const Toks& s, size_t& i, const char* w) {
        if (i >= s.size() || !Is(s[i], w))
            throw PlsAt(103, "Encountered the symbol \"" + At(s, i) + "\" when expecting \"" + UpperText(w) + "\"", s, i);
        ++i;
    }

    std::string Label(const Toks& s, size_t& i) {
        // << name >>: the tokenizer gives < < name > >
        if (i + 4 < s.size() && Is(s[i], "<") && Is(s[i + 1], "<") && IsName(s[i + 2]) && Is(s[i + 3], ">") && Is(s[i + 4], ">")) {
            std::string l = "<<" + PgIdent(s[i + 2]) + ">>\n";
            i += 5;
            return l;
        }
        throw Pls(103, "Encountered the symbol \"<\"");
    }

    // Index of the first stop word (or ;) at depth 0 from i; CASE ... END
    // inside counts as depth.
    size_t Find(const Toks& s, size_t i, std::initializer_list<const char*> stops) {
        int depth = 0, cases = 0;
        for (; i < s.size(); ++i) {
            if (Is(s[i], "(")) ++depth;
            else if (Is(s[i], ")")) --depth;
            else if (depth == 0 && Is(s[i], "CASE")) ++cases;
            else if (depth == 0 && cases > 0 && Is(s[i], "END")) --cases;
            else if (depth == 0 && cases == 0) {
                for (const char* w : stops)
                    if (Is(s[i], w)) return i;
            }
        }
        return i;
    }

    // ------------------------------------------------------------ binds

    void Read(const std::string& name) {
        int k = m_.NamedBind(name);
        if (!seen_.count(name)) {
            seen_.insert(name);
            plan_.bindDirs[static_cast<size_t>(k - 1)] = kBindDirInput;
        }
    }
    void Write(const std::string& name, bool alsoRead) {
        int k = m_.NamedBind(name);
        uint8_t& dir = plan_.bindDirs[static_cast<size_t>(k - 1)];
        if (!seen_.count(name)) {
            seen_.insert(name);
            dir = alsoRead ? kBindDirInOut : kBindDirOutput;
        } else {
            dir = static_cast<uint8_t>(dir | kBindDirOutput);
        }
    }
    BindUse& Use(const std::string& name) { return plan_.bindUses[static_cast<size_t>(m_.NamedBind(name) - 1)]; }

    // The binds a statement reads: every bind token of s[a, b) but those at
    // the target positions.
    void ReadsIn(const Toks& s, size_t a, size_t b, const std::set<size_t>& targets) {
        for (size_t k = a; k < b && k < s.size(); ++k)
            if (s[k].kind == Token::Bind && !targets.count(k)) Read(s[k].upper);
    }
    bool ReadsName(const Toks& s, size_t a, size_t b, const std::string& name, const std::set<size_t>& targets) {
        for (size_t k = a; k < b && k < s.size(); ++k)
            if (s[k].kind == Token::Bind && s[k].upper == name && !targets.count(k)) return true;
        return false;
    }

    // ------------------------------------------------------------ expressions

    // PL/SQL's own forms in an expression, before the SQL mapping: bind and
    // collection elements, collection methods, cursor attributes, SQLCODE.
    Toks Prepare(const Toks& s, size_t a, size_t b) {
        Toks out;
        for (size_t k = a; k < b && k < s.size(); ++k) {
            const Token& x = s[k];
            if (x.kind == Token::Bind) {
                // :a(i), :a.COUNT / FIRST / LAST
                if (k + 1 < b && Is(s[k + 1], "(")) {
                    size_t c = Closing(s, k + 1);
                    if (c != std::string::npos && c < b) {
                        std::string p = m_.BindParam(x.upper);
                        Use(x.upper).asArray = true;
                        Read(x.upper);
                        std::string idx = Expr(s, k + 2, c);
                        out.push_back(Raw("ora.elem(" + p + ", " + idx + ")"));
                        k = c;
                        continue;
                    }
                }
                if (k + 2 < b && Is(s[k + 1], ".") && (Is(s[k + 2], "COUNT") || Is(s[k + 2], "FIRST") || Is(s[k + 2], "LAST"))) {
                    std::string p = m_.BindParam(x.upper);
                    Use(x.upper).asArray = true;
                    Read(x.upper);
                    const std::string& w = s[k + 2].upper;
                    if (w == "COUNT") out.push_back(Raw("coalesce(cardinality(" + p + "), 0)"));
                    else if (w == "FIRST") out.push_back(Raw("CASE WHEN cardinality(" + p + ") > 0 THEN 1 END"));
                    else out.push_back(Raw("nullif(coalesce(cardinality(" + p + "), 0), 0)"));
                    k += 2;
                    continue;
                }
                std::string keyed, paramType;
                if (ArrayArgument(s, a, k, &keyed, &paramType)) Use(x.upper).asArray = true;
                else Use(x.upper).asScalar = true;
                // to a REF parameter: the bind is of that REF type (a REF bind
                // comes as the text of its composite)
                if (IsRefTypeName(paramType)) Use(x.upper).refType = paramType;
                if (!keyed.empty()) {
                    // to an index-by table's parameter: the table (an array bind's elements with keys 1 to n)
                    Read(x.upper);
                    out.push_back(Raw("ora.ib_arg(" + m_.BindParam(x.upper) + ", CAST(NULL AS " + keyed + "))"));
                    continue;
                }
                out.push_back(x);
                continue;
            }
            if (IsName(x) && (k == a || !Is(s[k - 1], "."))) {
                // a user's stored function: its arguments converted to its
                // parameters' types, as PL/SQL converts them
                size_t end = 0;
                std::string call = ConvertedCall(s, k, b, end);
                if (!call.empty()) {
                    out.push_back(Raw(call));
                    k = end;
                    continue;
                }
            }
            if (IsName(x) && (k == a || !Is(s[k - 1], "."))) {
                // a package's variable: VAR inside its package, PKG.VAR anywhere
                std::string getter;
                size_t used = 0;
                if (k + 2 < b && Is(s[k + 1], ".") && IsName(s[k + 2]) && !(k + 3 < b && Is(s[k + 3], "(")) &&
                    !IsLocal(x.upper))
                    getter = PackageGetter(x.upper, s[k + 2].upper), used = 2;
                if (getter.empty() && !(k + 1 < b && (Is(s[k + 1], ".") || Is(s[k + 1], "("))) && !IsLocal(x.upper) &&
                    !package_.empty() && pkgVars_.count(x.upper))
                    getter = PackageGetter(package_, x.upper);
                if (!getter.empty()) {
                    out.push_back(Raw(getter));
                    k += used;
                    continue;
                }
            }
            if (x.kind == Token::Word && (k == a || !Is(s[k - 1], ".")) && !IsLocal(x.upper) && !collections_.count(x.upper)) {
                // a subprogram the text declared
                if (const Routine* r = LocalRoutine(x.upper); r && !r->procedure) {
                    out.push_back(Raw(r->pgName + (k + 1 < b && Is(s[k + 1], "(") ? "" : "()")));
                    continue;
                }
                // an overloaded function of the package: PostgreSQL picks the overload
                if (auto ov = overloaded_.find(x.upper); ov != overloaded_.end() && k + 1 < b && Is(s[k + 1], "(")) {
                    out.push_back(Raw(ov->second));
                    continue;
                }
            }
            if (const Keyed* kv = x.kind == Token::Word && (k == a || !Is(s[k - 1], ".")) ? KeyedVar(x.upper) : nullptr) {
                // an index-by table: its keys in order, its elements in that order
                const std::string v = "(" + PgIdent(x) + ")";
                if (k + 1 < b && Is(s[k + 1], "(")) {
                    size_t c = Closing(s, k + 1);
                    if (c != std::string::npos && c < b) {
                        out.push_back(Raw("(" + ElementOf(x.upper, PgIdent(x), Expr(s, k + 2, c)) + ")"));
                        k = c;
                        continue;
                    }
                }
                if (k + 2 < b && Is(s[k + 1], ".")) {
                    const std::string& w = s[k + 2].upper;
                    const std::string n = "coalesce(cardinality(" + v + ".keys), 0)";
                    if (w == "COUNT") { out.push_back(Raw(n)); k += 2; continue; }
                    if (w == "FIRST") { out.push_back(Raw(v + ".keys[1]")); k += 2; continue; }
                    if (w == "LAST") { out.push_back(Raw(v + ".keys[" + n + "]")); k += 2; continue; }
                    if ((w == "NEXT" || w == "PRIOR" || w == "EXISTS") && k + 3 < b && Is(s[k + 3], "(")) {
                        const size_t c = Closing(s, k + 3);
                        if (c == std::string::npos || c >= b) throw PlsAt(103, "Encountered the symbol \"end-of-file\"", s, b);
                        const char* f = w == "NEXT" ? "ora.ib_next(" : w == "PRIOR" ? "ora.ib_prior(" : "ora.ib_exists(";
                        out.push_back(Raw(std::string(f) + v + ".keys, " + KeyOf(*kv, Expr(s, k + 4, c)) + ")"));
                        k = c;
                        continue;
                    }
                }
            }
            if (x.kind == Token::Word && collections_.count(x.upper) && (k == a || !Is(s[k - 1], "."))) {
                std::string v = PgIdent(x);
                if (k + 1 < b && Is(s[k + 1], "(")) {
                    size_t c = Closing(s, k + 1);
                    if (c != std::string::npos && c < b) {
                        out.push_back(Raw("(" + ElementOf(x.upper, v, Expr(s, k + 2, c)) + ")"));
                        k = c;
                        continue;
                    }
                }
                if (k + 2 < b && Is(s[k + 1], ".")) {
                    const std::string& w = s[k + 2].upper;
                    // a NULL VARRAY or nested table has no count (ORA-06531)
                    const std::string n = userCollections_.count(x.upper) ? "ora.coll_count(" + v + ")"
                                                                          : "coalesce(cardinality(" + v + "), 0)";
                    if (w == "COUNT") { out.push_back(Raw(n)); k += 2; continue; }
                    // an index-by table's keys are its array's subscripts (they need not start at 1)
                    const bool indexBy = !userCollections_.count(x.upper);
                    if (w == "FIRST") {
                        out.push_back(Raw(indexBy ? "array_lower(" + v + ", 1)" : "CASE WHEN " + n + " > 0 THEN 1 END"));
                        k += 2;
                        continue;
                    }
                    if (w == "LAST") {
                        out.push_back(Raw(indexBy ? "array_upper(" + v + ", 1)" : "nullif(" + n + ", 0)"));
                        k += 2;
                        continue;
                    }
                    if (w == "LIMIT" && userCollections_.count(x.upper)) {
                        const int bound = userCollections_[x.upper];
                        out.push_back(Raw("CASE WHEN " + n + " >= 0 THEN " + (bound > 0 ? std::to_string(bound) : "NULL") + " END"));
                        k += 2;
                        continue;
                    }
                    if ((w == "NEXT" || w == "PRIOR") && k + 3 < b && Is(s[k + 3], "(")) {
                        const size_t c = Closing(s, k + 3);
                        const char* f = indexBy ? (w == "NEXT" ? "ora.index_next(" : "ora.index_prior(")
                                                : (w == "NEXT" ? "ora.coll_next(" : "ora.coll_prior(");
                        out.push_back(Raw(std::string(f) + v + ", " + Expr(s, k + 4, c) + ")"));
                        k = c;
                        continue;
                    }
                    if (w == "EXISTS" && k + 3 < b && Is(s[k + 3], "(")) {
                        size_t c = Closing(s, k + 3);
                        out.push_back(Raw(userCollections_.count(x.upper)
                                              ? "(" + Expr(s, k + 4, c) + " BETWEEN 1 AND coalesce(cardinality(" + v + "), 0))"
                                              : "(" + Expr(s, k + 4, c) + " BETWEEN coalesce(array_lower(" + v + ", 1), 1) AND "
                                                "coalesce(array_upper(" + v + ", 1), 0))"));
                        k = c;
                        continue;
                    }
                }
            }
            if (IsName(x) && k + 2 < b && Is(s[k + 1], "%")) {
                const std::string& w = s[k + 2].upper;
                const bool sql = x.upper == "SQL";
                if (w == "FOUND") { out.push_back(Raw(sql ? "(ora$rc > 0)" : "FOUND")); k += 2; continue; }
                if (w == "NOTFOUND") { out.push_back(Raw(sql ? "(ora$rc = 0)" : "(NOT FOUND)")); k += 2; continue; }
                if (w == "ROWCOUNT") { out.push_back(Raw(sql ? "ora$rc" : "ora$rc")); k += 2; continue; }
                if (w == "ISOPEN") {
                    out.push_back(Raw(sql ? "false" : "(SELECT count(*) > 0 FROM pg_cursors WHERE name = " +
                                                        Literal(PgIdent(x)) + ")"));
                    k += 2;
                    continue;
                }
            }
            if (x.kind == Token::Word && x.upper == "SQLCODE" && !(k + 1 < b && Is(s[k + 1], "("))) {
                out.push_back(Raw(inHandler_ ? "ora.sqlcode(SQLSTATE, SQLERRM)" : "0"));
                continue;
            }
            if (x.kind == Token::Word && x.upper == "SQLERRM") {
                if (k + 1 < b && Is(s[k + 1], "(")) {
                    size_t c = Closing(s, k + 1);
                    out.push_back(Raw("ora.sqlerrm_of(" + Expr(s, k + 2, c) + ")"));
                    k = c;
                    continue;
                }
                out.push_back(Raw(inHandler_ ? "ora.sqlerrm(SQLSTATE, SQLERRM)" : "'ORA-0000: normal, successful completion'"));
                continue;
            }
            out.push_back(x);
        }
        return out;
    }

    static Token Raw(const std::string& text) { return {Token::Word, text, ""}; }

    // Element i of the collection variable v (name: as Oracle names it): an
    // index-by table's, or a VARRAY's or nested table's with Oracle's errors.
    std::string ElementOf(const std::string& name, const std::string& v, const std::string& i) {
        if (const Keyed* kv = KeyedVar(name)) return "(" + v + ").vals[ora.ib_at((" + v + ").keys, " + KeyOf(*kv, i) + ")]";
        auto uc = userCollections_.find(name);
        if (uc == userCollections_.end()) return "ora.elem(" + v + ", " + i + ")";
        return "ora.coll_elem(" + v + ", " + i + ", " + (uc->second > 0 ? std::to_string(uc->second) : "NULL") + ")";
    }

    // The routines of a name as written (asked of the catalog once).
    const std::vector<Routine>& Routines(const std::vector<std::string>& parts) {
        std::string key;
        for (const auto& p : parts) key += p + ".";
        auto it = routines_.find(key);
        if (it == routines_.end()) {
            // a type's constructor is no routine here: the SQL layer converts its arguments
            const bool constructor =
                ctx_.catalog && parts.size() <= 2 &&
                ctx_.catalog->FindObjectType(parts.size() == 2 ? parts[0] : UpperText(ctx_.user), parts.back());
            it = routines_.emplace(key, ctx_.catalog && !constructor ? ctx_.catalog->FindRoutines(parts) : std::vector<Routine>{})
                     .first;
        }
        return it->second;
    }

    // Calls of a user's stored routines inside an expression: a procedure is
    // no function, and the arguments must fit one of the overloads.
    void CheckCalls(const Toks& s, size_t a, size_t b) {
        if (!ctx_.catalog) return;
        for (size_t k = a; k < b; ++k) {
            if (!IsName(s[k]) || (k > a && Is(s[k - 1], "."))) continue;
            std::vector<std::string> parts{s[k].upper};
            size_t j = k + 1;
            while (j + 1 < b && Is(s[j], ".") && IsName(s[j + 1]) && parts.size() < 3) {
                parts.push_back(s[j + 1].upper);
                j += 2;
            }
            if (j >= b || !Is(s[j], "(") || IsLocal(parts.front()) || collections_.count(parts.front())) continue;
            if (parts.size() == 1 && LocalRoutine(parts[0])) {
                if (LocalRoutine(parts[0])->procedure)
                    throw PlsAt(222, "no function with name '" + parts[0] + "' exists in this scope", s, k);
                continue;
            }
            const std::vector<Routine>& found = Routines(parts);
            if (found.empty() || !std::all_of(found.begin(), found.end(), [](const Routine& r) { return UserRoutine(r); })) continue;
            if (std::all_of(found.begin(), found.end(), [](const Routine& r) { return r.procedure; }))
                throw PlsAt(222, "no function with name '" + parts.back() + "' exists in this scope", s, k);
            size_t given = 0;
            for (auto [x, y] : ListParts(s, j))
                if (x != y) ++given;
            bool fits = false;
            for (const Routine& r : found) {
                if (r.procedure) continue;
                size_t most = 0, least = 0;
                for (size_t q = 0; q < r.modes.size(); ++q) {
                    if (r.names[q] == "ORA$RESULT" || r.modes[q] == 'o') continue;
                    ++most;
                    if (!r.defaults[q]) ++least;
                }
                fits = fits || (given >= least && given <= most);
            }
            if (!fits)
                throw PlsAt(306, "wrong number or types of arguments in call to '" + parts.back() + "'", s, k);
        }
    }

    // name[.name...](args) at s[k] calling the one stored function of a
    // user that takes those arguments by position (IN parameters of known
    // types, no tables): the call with each argument cast to its parameter's
    // type; empty when it is none of these. end: its closing parenthesis.
    std::string ConvertedCall(const Toks& s, size_t k, size_t b, size_t& end) {
        if (!ctx_.catalog || s[k].kind != Token::Word || IsLocal(s[k].upper) || collections_.count(s[k].upper) ||
            LocalRoutine(s[k].upper))
            return "";
        std::vector<std::string> parts{s[k].upper};
        size_t j = k + 1;
        while (j + 1 < b && Is(s[j], ".") && IsName(s[j + 1]) && parts.size() < 3) {
            parts.push_back(s[j + 1].upper);
            j += 2;
        }
        if (j >= b || !Is(s[j], "(")) return "";
        const size_t close = Closing(s, j);
        if (close == std::string::npos || close >= b) return "";
        const std::vector<Routine>& found = Routines(parts);
        if (found.size() != 1) return "";
        const Routine& r = found[0];
        if (r.procedure || !UserRoutine(r) || r.types.size() != r.modes.size()) return "";
        for (size_t q = 0; q < r.modes.size(); ++q)
            if (r.modes[q] != 'i' || r.arrays[q] || r.types[q].empty()) return "";
        std::vector<std::pair<size_t, size_t>> args;
        for (auto [x, y] : ListParts(s, j)) {
            if (x == y) continue;
            for (size_t z = x; z < y; ++z)
                if (Is(s[z], "=>")) return "";  // by name: left to PostgreSQL
            // TRUE or FALSE converts to nothing else: left to PostgreSQL's
            // resolution, which finds no function
            if (y == x + 1 && (Is(s[x], "TRUE") || Is(s[x], "FALSE")) &&
                (args.size() >= r.types.size() || r.types[args.size()] != "boolean"))
                return "";
            args.emplace_back(x, y);
        }
        size_t least = 0;
        for (bool d : r.defaults) least += d ? 0 : 1;
        if (args.size() < least || args.size() > r.modes.size()) return "";
        std::string call = r.pgName + "(";
        for (size_t q = 0; q < args.size(); ++q) {
            const std::string arg = Expr(s, args[q].first, args[q].second);
            call += (q ? ", " : "") + (r.types[q] == "numeric" ? "ora.plsql_number(" + arg + ")" : "CAST((" + arg + ") AS " + r.types[q] + ")");
        }
        end = close;
        return call + ")";
    }

    // A REF type's name as PostgreSQL formats it (the server names them
    // after their object type and "$ref").
    static bool IsRefTypeName(const std::string& t) {
        return t.size() > 5 && (t.compare(t.size() - 4, 4, "$ref") == 0 || t.compare(t.size() - 5, 5, "$ref\"") == 0);
    }

    // Whether the bind at s[k] is a whole argument of a call, within s[a, k),
    // whose parameter there is an index-by table; paramType: that
    // parameter's type (empty when the bind is no whole argument).
    bool ArrayArgument(const Toks& s, size_t a, size_t k, std::string* keyed = nullptr, std::string* paramType = nullptr) {
        if (!ctx_.catalog || k == a || k + 1 >= s.size() || !(Is(s[k + 1], ")") || Is(s[k + 1], ","))) return false;
        if (!(Is(s[k - 1], "(") || Is(s[k - 1], ","))) return false;
        // back to the call's opening parenthesis, counting the arguments before
        size_t position = 0, open = k;
        for (int depth = 0;; ) {
            if (open == a) return false;
            --open;
            if (Is(s[open], ")")) ++depth;
            else if (Is(s[open], "(") && depth-- == 0) break;
            else if (depth == 0 && Is(s[open], ",")) ++position;
        }
        std::vector<std::string> parts;
        for (size_t j = open; j > a && IsName(s[j - 1]) && parts.size() < 3;) {
            parts.insert(parts.begin(), s[j - 1].upper);
            j -= 1;
            if (j > a && Is(s[j - 1], ".")) --j;
            else break;
        }
        if (parts.empty() || IsLocal(parts.front())) return false;
        for (const Routine& r : ctx_.catalog->FindRoutines(parts)) {
            // a function's parameters that are passed: its OUT ones too when
            // translated from Oracle's (ora$result aside)
            size_t p = 0;
            for (size_t q = 0; q < r.modes.size(); ++q) {
                if (r.names[q] == "ORA$RESULT") continue;
                if (p++ != position) continue;
                if (keyed && q < r.keyed.size()) *keyed = r.keyed[q];
                if (paramType && q < r.types.size()) *paramType = r.types[q];
                return q < r.arrays.size() && r.arrays[q];
            }
        }
        return false;
    }

    std::string Expr(const Toks& s, size_t a, size_t b) {
        CheckCalls(s, a, b);
        Toks t = Prepare(s, a, b);
        Toks spaced;
        for (auto& x : t) {
            if (!spaced.empty()) spaced.push_back({Token::Space, " ", ""});
            spaced.push_back(x);
        }
        for (size_t k = 0; k < spaced.size(); ++k)
            if (spaced[k].kind == Token::Bind) Read(spaced[k].upper);
        return m_.Expression(spaced);
    }

    std::string Sql(const Toks& s, size_t a, size_t b) {
        Toks t = Prepare(s, a, b);
        Toks spaced;
        for (auto& x : t) {
            if (!spaced.empty()) spaced.push_back({Token::Space, " ", ""});
            spaced.push_back(x);
        }
        RawLiterals(spaced, ctx_.catalog);
        return m_.Statement(spaced, false);
    }

    // A target of an assignment or INTO: a variable, record field, bind or
    // element of a collection.
    std::string Target(const Toks& s, size_t a, size_t b, bool alsoRead) {
        if (a >= b) throw Pls(103, "Encountered the symbol \";\"");
        if (s[a].kind == Token::Bind) {
            std::string p = m_.BindParam(s[a].upper);
            if (a + 1 < b && Is(s[a + 1], "(")) {
                size_t c = Closing(s, a + 1);
                Use(s[a].upper).asArray = true;
                Write(s[a].upper, true);
                return p + "[" + Expr(s, a + 2, c) + "]";
            }
            Write(s[a].upper, alsoRead);
            return p;
        }
        if (s[a].kind == Token::Word && KeyedVar(s[a].upper) && a + 1 < b && Is(s[a + 1], "("))
            throw Pls(999, "an element of an index-by table as the target of INTO or of an OUT argument is not supported by "
                           "this server");
        if (s[a].kind == Token::Word && collections_.count(s[a].upper) && a + 1 < b && Is(s[a + 1], "(")) {
            size_t c = Closing(s, a + 1);
            const std::string v = PgIdent(s[a]), i = Expr(s, a + 2, c);
            auto uc = userCollections_.find(s[a].upper);
            if (uc != userCollections_.end())
                return v + "[ora.coll_index(" + v + ", " + i + ", " + (uc->second > 0 ? std::to_string(uc->second) : "NULL") + ")]" +
                       Join(s, c + 1, b);
            return v + "[" + i + "]";
        }
        std::string out;
        for (size_t k = a; k < b; ++k) out += Is(s[k], ".") ? "." : PgIdent(s[k]);
        return out;
    }

    // ------------------------------------------------------------ declarations

    std::string PgType(const Toks& s, size_t& i) {
        if (i >= s.size()) throw Pls(103, "Encountered the symbol \"end-of-file\"");
        // name%TYPE, name%ROWTYPE, table.column%TYPE
        if (IsName(s[i])) {
            size_t j = i;
            std::string ref = PgIdent(s[j]);
            ++j;
            while (j + 1 < s.size() && Is(s[j], ".") && IsName(s[j + 1])) { ref += "." + PgIdent(s[j + 1]); j += 2; }
            if (j + 1 < s.size() && Is(s[j], "%") && (Is(s[j + 1], "TYPE") || Is(s[j + 1], "ROWTYPE"))) {
                bool rowtype = Is(s[j + 1], "ROWTYPE");
                i = j + 2;
                if (rowtype && cursors_.count(UpperText(ref))) return "record";
                // a table's row: its composite, which parameters and element types take too
                if (rowtype) rowtypes_.insert(ref);
                return rowtype ? ref : ref + "%TYPE";
            }
            auto ct = collectionTypes_.find(s[i].upper);
            if (ct != collectionTypes_.end()) {
                ++i;
                return ct->second;
            }
            // a type of another package: pkg.t
            if (j == i + 3 && s[i].kind == Token::Word && s[i + 2].kind == Token::Word && s[i].upper != package_) {
                std::string t = PackageType(s[i].upper, s[i + 2].upper);
                if (!t.empty()) {
                    i = j;
                    return t;
                }
            }
            if (refCursorTypes_.count(s[i].upper) || Is(s[i], "SYS_REFCURSOR")) {
                ++i;
                return "refcursor";
            }
            // REF [owner.]type: the type's REF type, made when first needed
            if (Is(s[i], "REF") && i + 1 < s.size() && IsName(s[i + 1])) {
                std::string pg, ensure;
                if (ReadRefType(s, i, ctx_.user, pg, ensure)) {
                    Prerequisite(ensure);
                    lastTypeObject_ = true;  // a composite: SELECT INTO fills it whole
                    return pg;
                }
            }
            // an object type or collection of the user's: [owner.]name
            if (ctx_.catalog && (j == i + 1 || j == i + 3)) {
                const std::string owner = j == i + 3 ? s[i].upper : UpperText(ctx_.user);
                if (const ObjectTypeInfo* info = ctx_.catalog->FindObjectType(owner, s[j - 1].upper)) {
                    i = j;
                    if (info->collection) {
                        lastTypeCollection_ = true;
                        lastBound_ = info->bound;
                    } else {
                        lastTypeObject_ = true;
                    }
                    return info->pgType;
                }
            }
        }
        // the types of parameters and results take no length
        if (s[i].kind == Token::Word && !(i + 1 < s.size() && Is(s[i + 1], "("))) {
            const std::string& w = s[i].upper;
            if (w == "VARCHAR2" || w == "VARCHAR" || w == "NVARCHAR2" || w == "STRING" || w == "CHAR" || w == "NCHAR" ||
                w == "CHARACTER") {
                ++i;
                return "pg_catalog.text";
            }
            if (w == "RAW") {
                ++i;
                return "bytea";
            }
        }
        OraTypeDesc typeDesc;
        if (!ParseOraType(s, i, typeDesc))
            throw PlsAt(201, "identifier '" + (s[i].kind == Token::Word ? s[i].upper : At(s, i)) + "' must be declared", s, i);
        return typeDesc.pgPlain;
    }

    std::string Declarations(const Toks& s, size_t& i) { return DeclarationsUntil(s, i, false); }

    // Declarations up to BEGIN (one only when single is set).
    std::string DeclarationsUntil(const Toks& s, size_t& i, bool single) {
        std::string out;
        for (bool first = true; i < s.size() && !Is(s[i], "BEGIN") && (first || !single); first = false) {
            if (Is(s[i], "PRAGMA")) {
                // PRAGMA EXCEPTION_INIT(name, -n); others are ignored
                size_t e = Find(s, i, {";"});
                if (i + 6 < e && Is(s[i + 1], "EXCEPTION_INIT")) {
                    std::string name = s[i + 3].upper;
                    size_t n = i + 5;
                    bool neg = Is(s[n], "-");
                    if (neg) ++n;
                    int code = std::atoi(s[n].text.c_str());
                    exceptions_[name] = SqlStateOf(code);
                }
                i = e + 1;
                continue;
            }
            if (Is(s[i], "CURSOR")) {
                // CURSOR c [(params)] IS select;
                if (i + 1 >= s.size() || !IsName(s[i + 1])) throw Pls(103, "Encountered the symbol \"" + At(s, i + 1) + "\"");
                std::string name = PgIdent(s[i + 1]);
                cursors_.insert(UpperText(name));
                size_t k = i + 2;
                std::string params;
                if (k < s.size() && Is(s[k], "(")) {
                    size_t c = Closing(s, k);
                    for (auto [a, b] : ListParts(s, k)) {
                        size_t j = a + 1;
                        if (j < b && Is(s[j], "IN")) ++j;
                        params += (params.empty() ? "" : ", ") + PgIdent(s[a]) + " " + PgType(s, j);
                        locals_.push_back(s[a].upper);
                    }
                    k = c + 1;
                }
                if (k < s.size() && Is(s[k], "RETURN")) k = Find(s, k, {"IS"});
                Expect(s, k, "IS");
                size_t e = Find(s, k, {";"});
                out += name + " CURSOR" + (params.empty() ? "" : " (" + params + ")") + " FOR " + Sql(s, k, e) + ";\n";
                i = e + 1;
                continue;
            }
            if (Is(s[i], "TYPE") || Is(s[i], "SUBTYPE")) {
                // TYPE t IS TABLE OF x [INDEX BY ...]; TYPE t IS REF CURSOR; SUBTYPE s IS x
                size_t e = Find(s, i, {";"});
                if (i + 1 >= e || !IsName(s[i + 1])) throw Pls(103, "Encountered the symbol \"" + At(s, i + 1) + "\"");
                std::string name = s[i + 1].upper;
                size_t k = i + 2;
                Expect(s, k, "IS");
                if (k >= e) throw Pls(103, "Encountered the symbol \"" + At(s, k) + "\"");
                if (Is(s[k], "TABLE") || Is(s[k], "VARRAY") || Is(s[k], "VARYING")) {
                    while (k < e && !Is(s[k], "OF")) ++k;
                    ++k;
                    std::string elem = PgType(s, k);
                    if (k + 1 < e && Is(s[k], "NOT") && Is(s[k + 1], "NULL")) k += 2;
                    if (k + 2 < e && Is(s[k], "INDEX") && Is(s[k + 1], "BY"))
                        collectionTypes_[name] = KeyedType(elem, !(Is(s[k + 2], "PLS_INTEGER") || Is(s[k + 2], "BINARY_INTEGER") ||
                                                                   Is(s[k + 2], "SIMPLE_INTEGER")));
                    else collectionTypes_[name] = elem + "[]";
                } else if (Is(s[k], "REF")) {
                    refCursorTypes_.insert(name);
                } else if (Is(s[i], "SUBTYPE")) {
                    size_t j = k;
                    collectionTypes_[name] = PgType(s, j);
                } else if (Is(s[k], "RECORD") && Is(s[k + 1], "(")) {
                    collectionTypes_[name] = RecordType(s, k + 1);
                } else {
                    throw PlsAt(103, "Encountered the symbol \"" + At(s, k) + "\"", s, k);
                }
                i = e + 1;
                continue;
            }
            if (Is(s[i], "PROCEDURE") || Is(s[i], "FUNCTION")) {
                LocalSubprogram(s, i);
                continue;
            }
            // name [CONSTANT] type [NOT NULL] [:= | DEFAULT expr];  name EXCEPTION;
            size_t e = Find(s, i, {";"});
            if (!IsName(s[i])) throw PlsAt(103, "Encountered the symbol \"" + At(s, i) + "\"", s, i);
            const std::string name = s[i].upper;
            size_t k = i + 1;
            if (k < e && Is(s[k], "EXCEPTION")) {
                exceptions_[name] = UserState(name);
                i = e + 1;
                continue;
            }
            bool constant = k < e && Is(s[k], "CONSTANT");
            if (constant) ++k;
            const size_t typeAt = k;
            lastTypeCollection_ = lastTypeObject_ = false;
            std::string type = PgType(s, k);
            if (lastTypeObject_) objectVars_.insert(name);
            if (lastTypeCollection_) userCollections_[name] = lastBound_;
            if ((s[typeAt].kind == Token::Word && collectionTypes_.count(s[typeAt].upper) &&
                 collectionTypes_[s[typeAt].upper].find("[]") != std::string::npos) ||
                keyedTypes_.count(type))
                KnowCollection(name, type);
            const bool userCollection = lastTypeCollection_;
            if (userCollection) KnowCollection(name);
            std::string line = PgIdent(s[i]) + (constant ? " CONSTANT " : " ") + type;
            const bool raw = type == "bytea" || type.rfind("ora.raw_", 0) == 0 || type == "ora.long_raw";
            if (raw) rawVars_.insert(name); else rawVars_.erase(name);
            if (k + 1 < e && Is(s[k], "NOT") && Is(s[k + 1], "NULL")) { line += " NOT NULL"; k += 2; }
            std::string hex = raw && k < e ? RawLiteral(s, k + 1, e) : "";
            if (!hex.empty()) line += " := " + hex;
            else if (k < e && (Is(s[k], ":=") || Is(s[k], "DEFAULT"))) line += " := " + Expr(s, k + 1, e);
            else if (KeyedVar(name)) line += " := ROW('{}', '{}')";
            else if (collections_.count(name) && !userCollection) line += " := '{}'";
            locals_.push_back(name);
            out += line + ";\n";
            i = e + 1;
        }
        return out;
    }

    // The PostgreSQL type of a TYPE a package's header declares (empty
    // when it has none of the name).
    std::string PackageType(const std::string& pkg, const std::string& name) {
        // (a header naming a type of a header being read names none)
        if (!ctx_.catalog || readingHeaders_.count(pkg)) return "";
        const std::string header = ctx_.catalog->PackageHeader(pkg);
        if (header.empty()) return "";
        Toks h = Significant(Tokenize(header));
        for (size_t k = 0; k + 3 < h.size(); ++k) {
            if (!(Is(h[k], "TYPE") && h[k + 1].upper == name && Is(h[k + 2], "IS"))) continue;
            // read with the header's other types known, then forgotten
            const auto known = collectionTypes_;
            const std::string savedPackage = package_;
            package_ = pkg;
            readingHeaders_.insert(pkg);
            size_t at = 0;
            std::string type;
            try {
                while (at < h.size() && !(Is(h[at], "IS") || Is(h[at], "AS"))) ++at;
                ++at;
                while (at < h.size() && at <= k) {
                    if (Is(h[at], "TYPE") || Is(h[at], "SUBTYPE")) DeclarationsUntil(h, at, true);
                    else at = Find(h, at, {";"}) + 1;
                }
                auto it = collectionTypes_.find(name);
                if (it != collectionTypes_.end()) type = it->second;
            } catch (const SqlError&) {
            }
            collectionTypes_ = known;
            package_ = savedPackage;
            readingHeaders_.erase(pkg);
            return type;
        }
        return "";
    }

    // TYPE t IS RECORD (field type, ...): a composite type of the server's
    // own, named by its fields (made before the code that uses it).
    std::string RecordType(const Toks& s, size_t open) {
        const size_t close = Closing(s, open);
        if (close == std::string::npos) throw Pls(103, "Encountered the symbol \"end-of-file\"");
        std::string fields;
        for (auto [a, b] : ListParts(s, open)) {
            if (a == b || !IsName(s[a])) throw PlsAt(103, "Encountered the symbol \"" + At(s, a) + "\"", s, a);
            size_t j = a + 1;
            const std::string type = PgType(s, j);
            if (type.find('%') != std::string::npos)
                throw Pls(999, "RECORD fields of a %TYPE or %ROWTYPE are not supported by this server");
            if (j + 1 < b && Is(s[j], "NOT") && Is(s[j + 1], "NULL")) j += 2;
            if (j < b && (Is(s[j], ":=") || Is(s[j], "DEFAULT")))
                throw Pls(999, "defaults of RECORD fields are not supported by this server");
            if (j < b) throw PlsAt(103, "Encountered the symbol \"" + At(s, j) + "\"", s, j);
            fields += (fields.empty() ? "" : ", ") + PgIdent(s[a]) + " " + type;
        }
        const std::string name = "ora.rec_" + Hex(Fnv64(fields));
        Prerequisite("DO $t$ BEGIN CREATE TYPE " + name + " AS (" + fields +
                     "); EXCEPTION WHEN duplicate_object OR unique_violation THEN NULL; END $t$");
        return name;
    }

    // PROCEDURE / FUNCTION declared in a block: a routine of the server's
    // own, named by the text it is declared in and its place there, which
    // the block calls by that name. It sees its own parameters and
    // variables (not the enclosing block's) and takes no binds.
    void LocalSubprogram(const Toks& s, size_t& i) {
        if (i + 1 >= s.size() || !IsName(s[i + 1])) throw PlsAt(103, "Encountered the symbol \"" + At(s, i + 1) + "\"", s, i + 1);
        std::string text;
        for (const Token& t : s) text += t.text + " ";
        std::string own = StoredName(s[i + 1].upper);
        for (char& c : own) if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
        const std::string pgName = "ora.sub_" + Hex(Fnv64(text + "#" + std::to_string(i))) + "_" + own.substr(0, 30);
        const size_t start = i;
        const bool wasResult = resultVar_;
        const std::vector<std::string> outer = locals_;
        const std::set<std::string> outerCollections = collections_;
        const auto outerKeyed = keyedVars_;
        const auto outerScoped = scopedCollections_;
        locals_.clear();
        collections_.clear();
        scopedCollections_.clear();
        KnowRoutine(s, i, pgName);  // known before its body is read: it may call itself
        locals_.clear();
        collections_.clear();
        scopedCollections_.clear();
        Unit u;
        const bool body = ReadUnit(*this, s, i, "ora", u, &pgName);
        locals_ = outer;
        collections_ = outerCollections;
        keyedVars_ = outerKeyed;
        scopedCollections_ = outerScoped;
        resultVar_ = wasResult;
        for (size_t k = start; k < i; ++k)
            if (s[k].kind == Token::Bind) throw Pls(999, "binds inside a local subprogram are not supported by this server");
        u.routine.pgName = pgName;
        localRoutines_[u.name] = u.routine;
        if (body) Prerequisite(u.pg);
    }

public:
    // The subprogram at s[i] (PROCEDURE or FUNCTION, its name, parameters)
    // is called by that name as pgName in the text read from now on.
    void KnowRoutine(const Toks& s, size_t i, const std::string& pgName) {
        const std::vector<std::string> outer = locals_;
        const std::set<std::string> outerCollections = collections_;
        const auto outerScoped = scopedCollections_;
        Routine r;
        r.pgName = pgName;
        r.procedure = Is(s[i], "PROCEDURE");
        size_t j = i + 2;
        for (const Param& p : Params(s, j)) {
            r.modes.push_back(p.mode);
            r.names.push_back(p.oracle);
            r.defaults.push_back(!p.def.empty());
            r.arrays.push_back((p.type.size() > 2 && p.type.compare(p.type.size() - 2, 2, "[]") == 0) || keyedTypes_.count(p.type));
            r.keyed.push_back(keyedTypes_.count(p.type) ? p.type : std::string());
        }
        if (!r.procedure && std::any_of(r.modes.begin(), r.modes.end(), [](char m) { return m != 'i'; })) {
            r.modes.push_back('o');
            r.names.push_back("ORA$RESULT");
            r.defaults.push_back(false);
            r.arrays.push_back(false);
            r.keyed.emplace_back();
        }
        localRoutines_[s[i + 1].upper] = r;
        locals_ = outer;
        collections_ = outerCollections;
        scopedCollections_ = outerScoped;
    }

    // The package's subprograms of a name with several overloads: called
    // without the package's name inside it, as pgName.
    void KnowOverloads(const std::string& name, const std::string& pgName) { overloaded_[name] = pgName; }

private:
    void Prerequisite(const std::string& sql) {
        if (std::find(prerequisites_.begin(), prerequisites_.end(), sql) == prerequisites_.end()) prerequisites_.push_back(sql);
    }

public:
    // What the translated code needs made first (record types, local
    // subprograms), in order.
    const std::vector<std::string>& Prerequisites() const { return prerequisites_; }
    // The server's type of a TYPE the text read so far declares (empty: none).
    std::string DeclaredType(const std::string& name) const {
        auto it = collectionTypes_.find(name);
        return it == collectionTypes_.end() ? "" : it->second;
    }
    // A subprogram declared in the text (its routine), or none.
    const Routine* LocalRoutine(const std::string& name) const {
        auto it = localRoutines_.find(name);
        return it == localRoutines_.end() ? nullptr : &it->second;
    }
    bool ResultVariable() const { return resultVar_; }

private:
    // ------------------------------------------------------------ statements

    std::string Statements(const Toks& s, size_t& i, std::initializer_list<const char*> stops) {
        std::string out;
        for (;;) {
            if (i >= s.size()) throw Pls(103, "Encountered the symbol \"end-of-file\"");
            for (const char* w : stops)
                if (Is(s[i], w)) return out;
            out += Statement(s, i);
        }
    }

    std::string Handlers(const Toks& s, size_t& i) {
        std::string out;
        const bool was = inHandler_;
        inHandler_ = true;
        while (i < s.size() && Is(s[i], "WHEN")) {
            ++i;
            std::string conds;
            for (;;) {
                if (i >= s.size()) throw Pls(103, "Encountered the symbol \"end-of-file\"");
                std::string name = s[i].upper;
                // a qualified name: the last part counts
                while (i + 2 < s.size() && Is(s[i + 1], ".")) { i += 2; name = s[i].upper; }
                ++i;
                const bool qualified = i >= 2 && Is(s[i - 2], ".");
                std::string c = Condition(name);
                if (c.empty()) {
                    auto it = exceptions_.find(name);
                    if (it != exceptions_.end()) c = "SQLSTATE '" + it->second + "'";
                    else if (qualified) c = "SQLSTATE '" + UserState(name) + "'";
                    else throw Pls(201, "identifier '" + name + "' must be declared");
                }
                conds += (conds.empty() ? "" : " OR ") + c;
                if (i < s.size() && Is(s[i], "OR")) { ++i; continue; }
                break;
            }
            Expect(s, i, "THEN");
            std::string body = Statements(s, i, {"WHEN", "END"});
            out += "WHEN " + conds + " THEN\n" + (body.empty() ? "NULL;\n" : body);
        }
        inHandler_ = was;
        return out;
    }

    std::string AfterDml() { return "GET DIAGNOSTICS ora$rc = ROW_COUNT;\n"; }

    std::string Statement(const Toks& s, size_t& i) {
        const Token& w = s[i];
        if (Is(w, "<")) return Label(s, i);
        if (Is(w, "BEGIN") || Is(w, "DECLARE")) return Block(s, i);
        if (Is(w, "NULL") && i + 1 < s.size() && Is(s[i + 1], ";")) { i += 2; return "NULL;\n"; }
        if (Is(w, ";")) { ++i; return ""; }
        if (Is(w, "IF")) return If(s, i);
        if (Is(w, "LOOP") || Is(w, "WHILE") || Is(w, "FOR")) return Loop(s, i);
        if (Is(w, "FORALL")) return Forall(s, i);
        if (Is(w, "CASE")) return Case(s, i);
        size_t e = Find(s, i, {";"});
        std::string out;
        if (Is(w, "EXIT") || Is(w, "CONTINUE")) {
            size_t k = i + 1;
            std::string label;
            if (k < e && IsName(s[k]) && !Is(s[k], "WHEN")) label = " " + PgIdent(s[k++]);
            out = w.upper + label;
            if (k < e && Is(s[k], "WHEN")) out += " WHEN " + Expr(s, k + 1, e);
            out += ";\n";
        } else if (Is(w, "RETURN")) {
            if (resultVar_ && i + 1 < e) out = "\"ora$result\" := " + Expr(s, i + 1, e) + ";\nRETURN;\n";
            else out = i + 1 < e ? "RETURN " + Expr(s, i + 1, e) + ";\n" : "RETURN;\n";
        } else if (Is(w, "RAISE")) {
            out = Raise(s, i, e);
        } else if (Is(w, "GOTO")) {
            throw Pls(999, "GOTO is not supported by this server");
        } else if (Is(w, "COMMIT") || Is(w, "ROLLBACK")) {
            if (i + 1 < e && Is(s[i + 1], "TO")) throw Pls(999, "ROLLBACK TO SAVEPOINT in PL/SQL is not supported by this server");
            commits_ = true;
            out = w.upper + ";\n";
        } else if (Is(w, "SAVEPOINT") || (Is(w, "SET") && i + 1 < e && Is(s[i + 1], "TRANSACTION"))) {
            throw Pls(999, w.upper + " inside a larger PL/SQL block is not supported by this server");
        } else if (Is(w, "SELECT") || Is(w, "WITH")) {
            if (Find(s, i, {"FOR"}) < e) writes_ = true;
            out = SelectInto(s, i, e);
        } else if (Is(w, "INSERT") || Is(w, "UPDATE") || Is(w, "DELETE") || Is(w, "MERGE")) {
            writes_ = true;
            out = Dml(s, i, e) + AfterDml();
        } else if (Is(w, "LOCK")) {
            writes_ = true;
            Plan inner = Translate(Join(Spaced(s, i, e), 0, 2 * (e - i)), ctx_);
            out = inner.sql + ";\n";
        } else if (Is(w, "EXECUTE") && i + 1 < e && Is(s[i + 1], "IMMEDIATE")) {
            out = ExecuteImmediate(s, i + 2, e);
        } else if (Is(w, "OPEN")) {
            out = Open(s, i, e);
        } else if (Is(w, "FETCH")) {
            out = Fetch(s, i, e);
        } else if (Is(w, "CLOSE")) {
            out = "CLOSE " + PgIdent(s[i + 1]) + ";\n";
        } else {
            size_t assign = Find(s, i, {":=", ";"});
            if (assign < e && Is(s[assign], ":=")) out = Assignment(s, i, assign, e);
            else if (i + 2 < e && s[i].kind == Token::Word && collections_.count(s[i].upper) && Is(s[i + 1], ".") &&
                     (Is(s[i + 2], "EXTEND") || Is(s[i + 2], "TRIM") || Is(s[i + 2], "DELETE")))
                out = CollectionMethod(s, i, e);
            else out = Call(s, i, e);
        }
        i = e < s.size() ? e + 1 : e;
        return out;
    }

    std::string If(const Toks& s, size_t& i) {
        std::string out;
        ++i;
        size_t t = Find(s, i, {"THEN"});
        out = "IF " + Expr(s, i, t) + " THEN\n";
        i = t + 1;
        out += Statements(s, i, {"ELSIF", "ELSE", "END"});
        while (Is(s[i], "ELSIF")) {
            ++i;
            t = Find(s, i, {"THEN"});
            out += "ELSIF " + Expr(s, i, t) + " THEN\n";
            i = t + 1;
            out += Statements(s, i, {"ELSIF", "ELSE", "END"});
        }
        if (Is(s[i], "ELSE")) {
            ++i;
            out += "ELSE\n" + Statements(s, i, {"END"});
        }
        Expect(s, i, "END");
        Expect(s, i, "IF");
        Expect(s, i, ";");
        return out + "END IF;\n";
    }

    std::string Loop(const Toks& s, size_t& i) {
        std::string head;
        std::string record;  // a loop over a query's rows: its record, declared around it
        if (Is(s[i], "WHILE")) {
            size_t l = Find(s, i + 1, {"LOOP"});
            head = "WHILE " + Expr(s, i + 1, l) + " ";
            i = l;
        } else if (Is(s[i], "FOR")) {
            // FOR i IN [REVERSE] a .. b LOOP; FOR r IN cursor[(args)] LOOP; FOR r IN (select) LOOP
            const std::string var = PgIdent(s[i + 1]);
            locals_.push_back(s[i + 1].upper);
            size_t k = i + 2;
            Expect(s, k, "IN");
            bool reverse = k < s.size() && Is(s[k], "REVERSE");
            if (reverse) ++k;
            size_t l = Find(s, k, {"LOOP"});
            size_t dots = Find(s, k, {"..", "LOOP"});
            if (dots < l) {
                head = "FOR " + var + " IN " + (reverse ? "REVERSE " : "") + Expr(s, k, dots) + " .. " + Expr(s, dots + 1, l) + " ";
            } else if (Is(s[k], "(")) {
                size_t c = Closing(s, k);
                head = "FOR " + var + " IN " + Sql(s, k + 1, c) + " ";
                record = var;
            } else if (IsName(s[k]) && cursors_.count(UpperText(PgIdent(s[k])))) {
                std::string args;
                if (k + 1 < l && Is(s[k + 1], "(")) args = "(" + Expr(s, k + 2, Closing(s, k + 1)) + ")";
                head = "FOR " + var + " IN " + PgIdent(s[k]) + args + " ";
            } else {
                head = "FOR " + var + " IN " + Sql(s, k, l) + " ";
                record = var;
            }
            i = l;
        }
        Expect(s, i, "LOOP");
        std::string body = Statements(s, i, {"END"});
        Expect(s, i, "END");
        Expect(s, i, "LOOP");
        if (i < s.size() && IsName(s[i])) ++i;
        Expect(s, i, ";");
        if (!record.empty()) return "DECLARE " + record + " record;\nBEGIN\n" + head + "LOOP\n" + body + "END LOOP;\nEND;\n";
        return head + "LOOP\n" + body + "END LOOP;\n";
    }

    // FORALL i IN a .. b dml;  (also INDICES OF / VALUES OF are not served)
    std::string Forall(const Toks& s, size_t& i) {
        const std::string var = PgIdent(s[i + 1]);
        locals_.push_back(s[i + 1].upper);
        size_t k = i + 2;
        Expect(s, k, "IN");
        size_t dots = Find(s, k, {".."});
        size_t e = Find(s, k, {";"});
        // the DML starts at its verb after the bound
        size_t verb = dots + 1;
        while (verb < e && !(Is(s[verb], "INSERT") || Is(s[verb], "UPDATE") || Is(s[verb], "DELETE") || Is(s[verb], "MERGE"))) ++verb;
        if (dots >= e || verb >= e) throw Pls(103, "FORALL needs a range and a DML statement");
        std::string out = "FOR " + var + " IN " + Expr(s, k, dots) + " .. " + Expr(s, dots + 1, verb) + " LOOP\n" +
                          Dml(s, verb, e) + "END LOOP;\n" + AfterDml();
        i = e + 1;
        return out;
    }

    std::string Case(const Toks& s, size_t& i) {
        ++i;
        std::string out = "CASE";
        if (!Is(s[i], "WHEN")) {
            size_t w = Find(s, i, {"WHEN"});
            out += " " + Expr(s, i, w);
            i = w;
        }
        out += "\n";
        while (Is(s[i], "WHEN")) {
            size_t t = Find(s, i + 1, {"THEN"});
            out += "WHEN " + Expr(s, i + 1, t) + " THEN\n";
            i = t + 1;
            out += Statements(s, i, {"WHEN", "ELSE", "END"});
        }
        if (Is(s[i], "ELSE")) {
            ++i;
            out += "ELSE\n" + Statements(s, i, {"END"});
        }
        Expect(s, i, "END");
        Expect(s, i, "CASE");
        if (i < s.size() && IsName(s[i])) ++i;
        Expect(s, i, ";");
        return out + "END CASE;\n";
    }

    std::string Raise(const Toks& s, size_t i, size_t e) {
        if (i + 1 >= e) return "RAISE;\n";
        std::string name = s[e - 1].upper;
        std::string c = Condition(name);
        if (!c.empty()) return "RAISE " + c + ";\n";
        auto it = exceptions_.find(name);
        std::string state;
        if (it != exceptions_.end()) state = it->second;
        else if (e >= i + 3 && Is(s[e - 2], ".")) state = UserState(name);  // a package's exception
        else throw Pls(201, "identifier '" + name + "' must be declared");
        return "RAISE EXCEPTION USING ERRCODE = '" + state +
               "', MESSAGE = 'ORA-06510: PL/SQL: unhandled user-defined exception';\n";
    }

    // A name of the scope being read that holds an index-by table; it goes
    // with the scope's other names.
    void KnowCollection(const std::string& name, const std::string& type = "") {
        if (collections_.insert(name).second) scopedCollections_.emplace_back(locals_.size(), name);
        if (keyedTypes_.count(type)) keyedVars_[name] = type;
        else keyedVars_.erase(name);
    }

    // An index-by table's type in the code: a composite of its keys in order
    // and its elements in that order, one for each element type and kind of
    // key (made before the code that uses it).
    struct Keyed {
        std::string elem;        // the elements' type
        bool textKeys = false;   // INDEX BY VARCHAR2: texts in binary order, else integers
    };
    std::string KeyedType(std::string elem, bool textKeys) {
        // a table's row: the table of the user's schema (the type outlives the code)
        if (rowtypes_.count(elem) && elem.find('.') == std::string::npos) elem = PgNameOf(UpperText(ctx_.user)) + "." + elem;
        const std::string name = "ora.ibt_" + Hex(Fnv64(elem + (textKeys ? "|s" : "|i")));
        Prerequisite("DO $t$ BEGIN CREATE TYPE " + name + " AS (keys " + (textKeys ? "text" : "integer") + "[], vals " + elem +
                     "[]); EXCEPTION WHEN duplicate_object OR unique_violation THEN NULL; END $t$");
        keyedTypes_[name] = {elem, textKeys};
        return name;
    }
    // The index-by table a variable or parameter holds (none: null).
    const Keyed* KeyedVar(const std::string& name) const {
        auto v = keyedVars_.find(name);
        if (v == keyedVars_.end() || !collections_.count(name)) return nullptr;
        auto t = keyedTypes_.find(v->second);
        return t == keyedTypes_.end() ? nullptr : &t->second;
    }
    static std::string KeyOf(const Keyed& k, const std::string& expr) {
        return "CAST((" + expr + ") AS " + (k.textKeys ? "text" : "integer") + ")";
    }
    // v(key) := value of the index-by table in v (the value assigned to an
    // element's type first, as PL/pgSQL assigns: a record to a row too).
    static std::string KeyedPut(const Keyed& k, const std::string& v, const std::string& key, const std::string& value) {
        return "DECLARE ora$e " + k.elem + " := " + value + "; BEGIN " + v + " := ROW(ora.ib_put_keys((" + v + ").keys, " + key +
               "), ora.ib_put_vals((" + v + ").keys, (" + v + ").vals, " + key + ", ora$e)); END;\n";
    }

    bool IsLocal(const std::string& name) const { return std::find(locals_.begin(), locals_.end(), name) != locals_.end(); }

    // The value of a package's variable (empty when the name is none).
    std::string PackageGetter(const std::string& pkg, const std::string& name) {
        std::string type, def;
        if (pkg == package_ && pkgVars_.count(name)) {
            type = pkgVars_[name].first;
            def = pkgVars_[name].second;
        } else if (ctx_.catalog) {
            std::pair<std::string, std::string> v = ctx_.catalog->PackageVariable(pkg, name);
            if (v.first.empty()) return "";
            type = v.first;
            def = v.second;
        } else {
            return "";
        }
        return "CAST(ora.pkgvar_get(" + Literal(PackageKey(pkg, name)) + ", " + (def.empty() ? "NULL" : "CAST((" + def + ") AS text)") +
               ") AS " + type + ")";
    }
    static std::string PackageKey(const std::string& pkg, const std::string& name) {
        std::string key;
        for (char c : pkg + "__" + name) key.push_back(std::isalnum(static_cast<unsigned char>(c)) ? static_cast<char>(std::tolower(static_cast<unsigned char>(c))) : '_');
        return key;
    }

    // v.EXTEND [(n)], v.TRIM [(n)], v.DELETE of a collection (dense, from 1);
    // DELETE of one element would leave a gap an array cannot hold.
    std::string CollectionMethod(const Toks& s, size_t i, size_t e) {
        const std::string v = PgIdent(s[i]);
        const std::string& w = s[i + 2].upper;
        if (const Keyed* kv = KeyedVar(s[i].upper)) {
            // an index-by table: DELETE, DELETE(k) or DELETE(lo, hi)
            if (w != "DELETE") throw PlsAt(306, "wrong number or types of arguments in call to '" + w + "'", s, i + 2);
            if (i + 3 >= e) return v + " := ROW('{}', '{}');\n";
            if (!Is(s[i + 3], "(")) throw PlsAt(103, "Encountered the symbol \"" + At(s, i + 3) + "\"", s, i + 3);
            const size_t c = Closing(s, i + 3);
            if (c == std::string::npos || c >= e) throw PlsAt(103, "Encountered the symbol \";\"", s, e);
            std::vector<std::string> keys;
            for (auto [x, y] : ListParts(s, i + 3))
                if (x != y) keys.push_back(KeyOf(*kv, Expr(s, x, y)));
            if (keys.empty() || keys.size() > 2)
                throw PlsAt(306, "wrong number or types of arguments in call to 'DELETE'", s, i + 2);
            const std::string& lo = keys.front();
            const std::string& hi = keys.back();
            return v + " := ROW(ora.ib_del_keys((" + v + ").keys, " + lo + ", " + hi + "), ora.ib_del_vals((" + v + ").keys, (" + v +
                   ").vals, " + lo + ", " + hi + "));\n";
        }
        std::string n = "1";
        if (i + 3 < e) {
            if (!Is(s[i + 3], "(")) throw PlsAt(103, "Encountered the symbol \"" + At(s, i + 3) + "\"", s, i + 3);
            const size_t c = Closing(s, i + 3);
            if (c == std::string::npos || c >= e) throw PlsAt(103, "Encountered the symbol \";\"", s, e);
            if (w == "DELETE" || (w == "EXTEND" && Find(s, i + 4, {","}) < c))
                throw Pls(999, "collection method " + w + " with these arguments is not supported by this server");
            n = Expr(s, i + 4, c);
        }
        if (w == "DELETE") return v + " := '{}';\n";
        const std::string count = "coalesce(cardinality(" + v + "), 0)";
        // EXTEND past a VARRAY's bound: ORA-06532
        if (w == "EXTEND")
            return "BEGIN " + v + " := ora.coll_extend(" + v + ", " + n + "); EXCEPTION WHEN SQLSTATE '" + SqlStateOf(22909) +
                   "' THEN PERFORM ora.raise(6532, 'Subscript outside of limit'); END;\n";
        // TRIM: beyond the count is ORA-06533
        return "IF (" + n + ") > " + count + " THEN PERFORM ora.raise(6533, 'Subscript beyond count'); END IF;\n" + v +
               " := " + v + "[1:" + count + " - (" + n + ")];\n";
    }

    std::string Assignment(const Toks& s, size_t a, size_t assign, size_t e) {
        // a package's variable: VAR inside its package, PKG.VAR
        {
            std::string pkg, name;
            if (assign == a + 1 && IsName(s[a]) && !package_.empty() && pkgVars_.count(s[a].upper) && !IsLocal(s[a].upper)) {
                pkg = package_;
                name = s[a].upper;
            } else if (assign == a + 3 && IsName(s[a]) && Is(s[a + 1], ".") && IsName(s[a + 2]) &&
                       !PackageGetter(s[a].upper, s[a + 2].upper).empty()) {
                pkg = s[a].upper;
                name = s[a + 2].upper;
            }
            if (!name.empty())
                return "PERFORM ora.pkgvar_set(" + Literal(PackageKey(pkg, name)) + ", CAST((" + Expr(s, assign + 1, e) + ") AS text));\n";
        }
        // :x := :y between two binds copies a whole index-by table too
        if (assign == a + 1 && s[a].kind == Token::Bind && e == assign + 2 && s[assign + 1].kind == Token::Bind) {
            const std::string& to = s[a].upper;
            const std::string& from = s[assign + 1].upper;
            Read(from);
            Write(to, to == from);
            Use(to).copyOf = m_.NamedBind(from);
            return m_.BindParam(to) + " := " + m_.BindParam(from) + ";\n";
        }
        // a plain name assigned must be one the block declared
        if (s[a].kind == Token::Word && !IsLocal(s[a].upper) && !collections_.count(s[a].upper) &&
            !(!package_.empty() && pkgVars_.count(s[a].upper)) && !(a + 1 < assign && Is(s[a + 1], ".")))
            throw PlsAt(201, "identifier '" + s[a].upper + "' must be declared", s, a);
        if (std::string call = FunctionWithOuts(s, a, assign, e); !call.empty()) return call;
        // v(key) := value of an index-by table
        if (const Keyed* kv = s[a].kind == Token::Word && a + 1 < assign && Is(s[a + 1], "(") ? KeyedVar(s[a].upper) : nullptr) {
            const size_t c = Closing(s, a + 1);
            if (c == std::string::npos || c + 1 != assign)
                throw Pls(999, "assigning to a part of an index-by table's element is not supported by this server");
            const std::string rhs = Expr(s, assign + 1, e);
            return KeyedPut(*kv, PgIdent(s[a]), KeyOf(*kv, Expr(s, a + 2, c)), rhs);
        }
        std::set<size_t> targets{a};
        bool reads = s[a].kind == Token::Bind && ReadsName(s, assign + 1, e, s[a].upper, targets);
        std::string rhs = assign == a + 1 && s[a].kind == Token::Word && rawVars_.count(s[a].upper)
                              ? RawLiteral(s, assign + 1, e) : "";
        if (rhs.empty()) rhs = Expr(s, assign + 1, e);
        if (s[a].kind == Token::Bind && !(a + 1 < assign && Is(s[a + 1], "("))) Use(s[a].upper).asScalar = true;
        std::string target = Target(s, a, assign, reads);
        return target + " := " + rhs + ";\n";
    }

    // SELECT ... [BULK COLLECT] INTO targets FROM ...
    std::string SelectInto(const Toks& s, size_t i, size_t e) {
        size_t into = Find(s, i, {"INTO"});
        if (into >= e) throw Pls(428, "an INTO clause is expected in this SELECT statement");
        size_t selEnd = into;
        bool bulk = false;
        if (into >= 2 && Is(s[into - 1], "COLLECT") && Is(s[into - 2], "BULK")) { bulk = true; selEnd = into - 2; }
        size_t from = Find(s, into + 1, {"FROM"});
        if (from > e) from = e;
        // the targets
        std::vector<std::pair<size_t, size_t>> targets;
        size_t a = into + 1;
        for (size_t k = into + 1; k <= from; ++k) {
            if (k == from || Is(s[k], ",")) {
                if (k > a) targets.emplace_back(a, k);
                a = k + 1;
            }
        }
        if (targets.empty()) throw OraErr(947, "not enough values");
        // the select list's items
        size_t items = 1;
        {
            int depth = 0;
            for (size_t k = i + 1; k < selEnd; ++k) {
                if (Is(s[k], "(")) ++depth;
                else if (Is(s[k], ")")) --depth;
                else if (depth == 0 && Is(s[k], ",")) ++items;
            }
        }
        if (items < targets.size()) throw OraErr(947, "not enough values");
        if (items > targets.size()) throw OraErr(913, "too many values");
        std::set<size_t> tpos;
        for (auto [x, y] : targets) tpos.insert(x);
        Toks q(s.begin() + static_cast<long>(i), s.begin() + static_cast<long>(selEnd));
        q.insert(q.end(), s.begin() + static_cast<long>(from), s.begin() + static_cast<long>(e));
        std::string query = Sql(q, 0, q.size());
        std::vector<std::string> ts;
        std::string keys;  // index-by tables bulk-collected into: their keys 1 to n
        for (auto [x, y] : targets) {
            bool reads = s[x].kind == Token::Bind && ReadsName(s, i, e, s[x].upper, tpos);
            if (s[x].kind == Token::Bind) {
                if (bulk) Use(s[x].upper).asArray = true;
                else Use(s[x].upper).asScalar = true;
            }
            ts.push_back(Target(s, x, y, reads));
            if (bulk && y == x + 1 && s[x].kind == Token::Word && KeyedVar(s[x].upper)) {
                keys += ts.back() + ".keys := ora.ib_keys(coalesce(cardinality(" + ts.back() + ".vals), 0));\n";
                ts.back() += ".vals";
            }
        }
        ReadsIn(s, i, e, tpos);
        std::string list;
        for (const auto& t : ts) list += (list.empty() ? "" : ", ") + t;
        // one object into a variable of its type: its fields, one by one
        if (!bulk && targets.size() == 1 && targets[0].second == targets[0].first + 1 && s[targets[0].first].kind == Token::Word &&
            objectVars_.count(s[targets[0].first].upper))
            return "SELECT (q.c1).* INTO STRICT " + list + " FROM (" + query + ") AS q(c1);\n";
        if (!bulk) return query + " INTO STRICT " + list + ";\n";
        std::string cols, aggs;
        for (size_t k = 0; k < ts.size(); ++k) {
            cols += (k ? ", " : "") + std::string("c") + std::to_string(k + 1);
            aggs += (k ? ", " : "") + std::string("coalesce(array_agg(q.c") + std::to_string(k + 1) + "), '{}')";
        }
        return "SELECT " + aggs + " INTO " + list + " FROM (" + query + ") AS q(" + cols + ");\n" + keys +
               "ora$rc := coalesce(cardinality(" + ts.front() + "), 0);\n";
    }

    std::string Dml(const Toks& s, size_t i, size_t e) {
        // RETURNING ... INTO targets
        size_t ret = Find(s, i, {"RETURNING", "RETURN"});
        if (ret < e) {
            size_t into = Find(s, ret, {"INTO"});
            if (into < e) {
                bool bulk = into >= 2 && Is(s[into - 1], "COLLECT") && Is(s[into - 2], "BULK");
                if (bulk) throw Pls(999, "RETURNING BULK COLLECT is not supported by this server");
                std::vector<std::pair<size_t, size_t>> targets;
                size_t a = into + 1;
                for (size_t k = into + 1; k <= e; ++k)
                    if (k == e || Is(s[k], ",")) { if (k > a) targets.emplace_back(a, k); a = k + 1; }
                std::set<size_t> tpos;
                for (auto [x, y] : targets) tpos.insert(x);
                std::string sql = Sql(s, i, into);
                std::string list;
                for (auto [x, y] : targets) {
                    if (s[x].kind == Token::Bind) Use(s[x].upper).asScalar = true;
                    list += (list.empty() ? "" : ", ") + Target(s, x, y, false);
                }
                ReadsIn(s, i, into, tpos);
                // no row: the targets become NULL; more than one: TOO_MANY_ROWS
                return sql + " INTO " + list + ";\n";
            }
        }
        for (size_t k = i; k < e; ++k)
            if (s[k].kind == Token::Bind) Read(s[k].upper);
        return Sql(s, i, e) + ";\n";
    }

    std::string ExecuteImmediate(const Toks& s, size_t i, size_t e) {
        size_t into = Find(s, i, {"INTO", "USING", "BULK"});
        size_t using_ = Find(s, i, {"USING"});
        std::string tail;
        if (into < e && Is(s[into], "INTO")) {
            size_t end = std::min(using_, e);
            std::string list;
            size_t a = into + 1;
            for (size_t k = into + 1; k <= end; ++k)
                if (k == end || Is(s[k], ",")) { if (k > a) list += (list.empty() ? "" : ", ") + Target(s, a, k, false); a = k + 1; }
            tail += " INTO " + list;
        }
        if (using_ < e) {
            std::string args;
            size_t a = using_ + 1;
            for (size_t k = using_ + 1; k <= e; ++k) {
                if (k == e || (Is(s[k], ",") && Find(s, a, {","}) == k)) {
                    size_t x = a;
                    if (x < k && (Is(s[x], "IN") || Is(s[x], "OUT"))) ++x;
                    if (x < k && Is(s[x], "OUT")) ++x;
                    args += (args.empty() ? "" : ", ") + Expr(s, x, k);
                    a = k + 1;
                }
            }
            tail += " USING " + args;
        }
        const size_t textEnd = std::min(into, e);
        if (textEnd == i + 1 && s[i].kind == Token::String) {
            // a literal: translated now, as the client's SQL would be
            std::string text = StringValue(s[i]);
            while (!text.empty() && (text.back() == ' ' || text.back() == ';' || text.back() == '\n')) {
                if (text.back() == ';') {
                    // a PL/SQL block keeps its semicolon
                    Toks tt = Tokenize(text);
                    size_t f = NextSig(tt, 0);
                    if (f < tt.size() && (Is(tt[f], "BEGIN") || Is(tt[f], "DECLARE"))) break;
                }
                text.pop_back();
            }
            Plan inner = Translate(text, ctx_);
            // only a session setting or nothing leaves the data as it was
            if (inner.kind != Plan::AlterSession && inner.kind != Plan::Nothing) writes_ = true;
            switch (inner.kind) {
                case Plan::AlterSession:
                    return "PERFORM ora.alter_session(" + Literal(inner.name) + ", " + Literal(inner.value) + ");\n";
                case Plan::Nothing: return "NULL;\n";
                case Plan::Ddl: {
                    std::string out;
                    for (const auto& d : inner.ddl) out += "EXECUTE " + Literal(d) + ";\n";
                    plan_.isDdl = true;
                    return out;
                }
                case Plan::Query: case Plan::Dml:
                    return "EXECUTE " + Literal(inner.sql) + tail + ";\n" + (inner.kind == Plan::Dml ? AfterDml() : "");
                case Plan::Commit: commits_ = true; return "COMMIT;\n";
                case Plan::Rollback: commits_ = true; return "ROLLBACK;\n";
                case Plan::Lock: return "EXECUTE " + Literal(inner.sql) + ";\n";
                default:
                    throw Pls(999, "this statement is not supported by this server in EXECUTE IMMEDIATE");
            }
        }
        // a text made at run time: PostgreSQL reads it as it is
        writes_ = true;
        return "EXECUTE " + Expr(s, i, textEnd) + tail + ";\n";
    }

    std::string Open(const Toks& s, size_t i, size_t e) {
        size_t f = Find(s, i, {"FOR"});
        std::string name = Target(s, i + 1, std::min(f, e), false);
        if (f < e) {
            if (s[i + 1].kind == Token::Bind) Use(s[i + 1].upper).refCursor = true;
            if (f + 1 < e && s[f + 1].kind == Token::String) {
                std::string text = StringValue(s[f + 1]);
                Plan inner = Translate(text, ctx_);
                std::string tail;
                size_t u = Find(s, f + 2, {"USING"});
                if (u < e) tail = " USING " + Expr(s, u + 1, e);
                return "OPEN " + name + " FOR EXECUTE " + Literal(inner.sql) + tail + ";\n";
            }
            return "OPEN " + name + " FOR " + Sql(s, f + 1, e) + ";\n";
        }
        std::string args;
        if (i + 2 < e && Is(s[i + 2], "(")) args = "(" + Expr(s, i + 3, Closing(s, i + 2)) + ")";
        return "OPEN " + name + args + ";\n";
    }

    std::string Fetch(const Toks& s, size_t i, size_t e) {
        size_t into = Find(s, i, {"INTO", "BULK"});
        if (into >= e || Is(s[into], "BULK")) throw Pls(999, "FETCH ... BULK COLLECT is not supported by this server");
        std::string list;
        size_t a = into + 1;
        for (size_t k = into + 1; k <= e; ++k)
            if (k == e || Is(s[k], ",")) { if (k > a) list += (list.empty() ? "" : ", ") + Target(s, a, k, false); a = k + 1; }
        return "FETCH " + Target(s, i + 1, into, true) + " INTO " + list + ";\n";
    }

    // A procedure call: name[.name...] [(args)]
    std::string Call(const Toks& s, size_t i, size_t e) { return CallInto(s, i, e, nullptr); }

    // target := f(args) of a function with OUT parameters (translated from
    // Oracle's: its value comes back as "ora$result"); empty when it is none.
    std::string FunctionWithOuts(const Toks& s, size_t a, size_t assign, size_t e) {
        size_t k = assign + 1;
        std::vector<std::string> parts;
        while (k < e && IsName(s[k])) {
            parts.push_back(s[k].upper);
            ++k;
            if (k < e && Is(s[k], ".")) ++k;
            else break;
        }
        if (parts.empty() || parts.size() > 3 || k >= e || !Is(s[k], "(") || Closing(s, k) + 1 != e || !ctx_.catalog) return "";
        if (IsLocal(parts.front()) || collections_.count(parts.front())) return "";
        std::vector<Routine> found;
        if (const Routine* local = parts.size() == 1 ? LocalRoutine(parts[0]) : nullptr) found.push_back(*local);
        else found = ctx_.catalog->FindRoutines(parts);
        bool outs = false;
        for (const auto& r : found)
            outs = outs || std::find(r.names.begin(), r.names.end(), "ORA$RESULT") != r.names.end();
        if (!outs) return "";
        std::set<size_t> targets{a};
        const bool reads = s[a].kind == Token::Bind && ReadsName(s, assign + 1, e, s[a].upper, targets);
        if (s[a].kind == Token::Bind) Use(s[a].upper).asScalar = true;
        const std::string target = Target(s, a, assign, reads);
        return CallInto(s, assign + 1, e, &target);
    }

    std::string CallInto(const Toks& s, size_t i, size_t e, const std::string* result) {
        std::vector<std::string> parts;
        size_t k = i;
        while (k < e && IsName(s[k])) {
            parts.push_back(s[k].kind == Token::Quoted ? s[k].upper : s[k].upper);
            ++k;
            if (k < e && Is(s[k], ".")) ++k;
            else break;
        }
        if (parts.empty()) throw PlsAt(103, "Encountered the symbol \"" + At(s, i) + "\"", s, i);
        if (parts.size() > 1 && parts[0] == "SYS") parts.erase(parts.begin());
        if (!(parts.size() == 2 && (parts[0] == "DBMS_OUTPUT" || parts[0] == "DBMS_SESSION" ||
                                    parts[0] == "DBMS_APPLICATION_INFO" || parts[0] == "DBMS_LOCK")))
            writes_ = true;
        // the arguments, by position or by name
        struct Arg { std::string name; size_t a, b; };
        std::vector<Arg> args;
        if (k < e && Is(s[k], "(")) {
            for (auto [a, b] : ListParts(s, k)) {
                if (a == b) continue;
                Arg x{"", a, b};
                if (b - a >= 3 && IsName(s[a]) && Is(s[a + 1], "=>")) { x.name = s[a].upper; x.a = a + 2; }
                args.push_back(x);
            }
            k = Closing(s, k) + 1;
        }
        if (k != e) throw PlsAt(103, "Encountered the symbol \"" + At(s, k) + "\"", s, k);
        // SET TRANSACTION and the like have their own forms; known calls here
        const std::string full = [&] { std::string n; for (auto& p : parts) n += (n.empty() ? "" : ".") + p; return n; }();
        if (full == "DBMS_SQL.RETURN_RESULT") plan_.implicitResults = true;
        std::vector<Routine> found;
        if (const Routine* local = parts.size() == 1 ? LocalRoutine(parts[0]) : nullptr) found.push_back(*local);
        else if (ctx_.catalog) found = ctx_.catalog->FindRoutines(parts);
        if (found.empty()) throw PlsAt(201, "identifier '" + full + "' must be declared", s, i);
        if (!result && std::all_of(found.begin(), found.end(), [](const Routine& r) { return !r.procedure && UserRoutine(r); }))
            throw PlsAt(221, "'" + parts.back() + "' is not a procedure or is undefined", s, i);
        // the overload whose parameters take the arguments
        // a function translated from Oracle's takes its OUT arguments by
        // position; PostgreSQL's own functions do not
        // (or one of PostgreSQL's called with all its parameters, as
        // DBMS_OUTPUT.GET_LINE(line, status) is)
        auto oracleStyle = [&args](const Routine& r) {
            if (std::find(r.names.begin(), r.names.end(), "ORA$RESULT") != r.names.end()) return true;
            if (r.procedure) return false;
            size_t inputs = 0, outputs = 0;
            for (char md : r.modes) (md == 'o' ? outputs : inputs)++;
            return outputs > 0 && args.size() > inputs && args.size() <= inputs + outputs;
        };
        auto passed = [&](const Routine& r, size_t p) {
            if (r.procedure) return true;
            if (oracleStyle(r)) return r.names[p] != "ORA$RESULT";
            return r.modes[p] != 'o';
        };
        const Routine* r = nullptr;
        for (const auto& cand : found) {
            if ((result != nullptr) != oracleStyle(cand) && result != nullptr) continue;
            size_t required = 0;
            for (size_t p = 0; p < cand.modes.size(); ++p)
                if (!cand.defaults[p] && passed(cand, p) && !(cand.modes[p] == 'o' && !cand.procedure && !oracleStyle(cand)))
                    ++required;
            size_t given = args.size();
            size_t maxArgs = 0;
            for (size_t p = 0; p < cand.modes.size(); ++p)
                if (passed(cand, p)) ++maxArgs;
            if (given > maxArgs) continue;
            bool named = true;
            for (const auto& a : args)
                if (!a.name.empty() && std::find(cand.names.begin(), cand.names.end(), UpperText(a.name)) == cand.names.end() &&
                    std::find(cand.names.begin(), cand.names.end(), a.name) == cand.names.end())
                    named = false;
            if (!named) continue;
            if (given < required && args.size() == given && std::none_of(args.begin(), args.end(), [](const Arg& a) { return !a.name.empty(); }))
                continue;
            r = &cand;
            break;
        }
        if (!r) throw OraErr(6550, "line 1, column 7:\nPLS-00306: wrong number or types of arguments in call to '" + parts.back() + "'");
        // a user's procedure may hand cursors to the client itself
        if (r->procedure && UserRoutine(*r)) plan_.implicitResults = true;
        // each argument to its parameter
        std::vector<int> param(args.size(), -1);
        size_t next = 0;
        for (size_t a = 0; a < args.size(); ++a) {
            if (args[a].name.empty()) {
                while (next < r->modes.size() && !passed(*r, next)) ++next;
                param[a] = static_cast<int>(next++);
            } else {
                for (size_t p = 0; p < r->names.size(); ++p)
                    if (UpperText(r->names[p]) == UpperText(args[a].name)) param[a] = static_cast<int>(p);
            }
        }
        std::vector<std::string> outs;  // functions with out parameters: their targets, in order
        std::map<int, std::string> outAt;
        std::string list;
        std::string before, after;  // binds given to index-by tables' parameters: their tables, and back
        std::set<size_t> tpos;
        for (size_t a = 0; a < args.size(); ++a) {
            const char mode = param[a] >= 0 && static_cast<size_t>(param[a]) < r->modes.size() ? r->modes[static_cast<size_t>(param[a])] : 'i';
            if (mode != 'i') tpos.insert(args[a].a);
        }
        for (size_t a = 0; a < args.size(); ++a) {
            const char mode = param[a] >= 0 && static_cast<size_t>(param[a]) < r->modes.size() ? r->modes[static_cast<size_t>(param[a])] : 'i';
            std::string text;
            const std::string keyed = param[a] >= 0 && static_cast<size_t>(param[a]) < r->keyed.size()
                                          ? r->keyed[static_cast<size_t>(param[a])] : std::string();
            // a bind given whole to a REF parameter: of that REF type
            if (args[a].b == args[a].a + 1 && s[args[a].a].kind == Token::Bind && param[a] >= 0 &&
                static_cast<size_t>(param[a]) < r->types.size() && IsRefTypeName(r->types[static_cast<size_t>(param[a])]))
                Use(s[args[a].a].upper).refType = r->types[static_cast<size_t>(param[a])];
            if (!keyed.empty() && args[a].b == args[a].a + 1 && s[args[a].a].kind == Token::Bind) {
                const std::string& name = s[args[a].a].upper;
                const std::string p = m_.BindParam(name);
                Use(name).asArray = true;
                if (mode != 'o') Read(name);
                if (mode == 'i') {
                    text = "ora.ib_arg(" + p + ", CAST(NULL AS " + keyed + "))";
                } else {
                    if (!r->procedure) throw Pls(999, "a bind as an OUT index-by table of a function is not supported by this server");
                    Write(name, mode == 'b');
                    text = "ora$ib" + std::to_string(a + 1);
                    before += text + " " + keyed + (mode == 'b' ? " := ora.ib_arg(" + p + ", CAST(NULL AS " + keyed + "))" : "") + ";\n";
                    after += p + " := ora.ib_back(" + text + ", " + p + ");\n";
                }
            } else if (mode == 'i') {
                text = Expr(s, args[a].a, args[a].b);
            } else {
                const bool array = param[a] >= 0 && static_cast<size_t>(param[a]) < r->arrays.size() &&
                                   r->arrays[static_cast<size_t>(param[a])];
                if (s[args[a].a].kind == Token::Bind) {
                    if (array) Use(s[args[a].a].upper).asArray = true;
                    else Use(s[args[a].a].upper).asScalar = true;
                }
                text = Target(s, args[a].a, args[a].b, mode == 'b');
                if (mode == 'b' && s[args[a].a].kind == Token::Bind) Read(s[args[a].a].upper);
            }
            if (!r->procedure && (mode == 'o' || (mode == 'b' && oracleStyle(*r)))) {
                outAt[param[a]] = text;
                if (mode == 'o') continue;
            }
            std::string named = args[a].name.empty() ? "" : PgNameOf(args[a].name) + " => ";
            list += (list.empty() ? "" : ", ") + named + text;
        }
        // the OUT columns come back in the order of the parameters
        for (const auto& [p, text] : outAt) outs.push_back(text);
        if (result) outs.push_back(*result);
        if (r->procedure) {
            const std::string call = "CALL " + r->pgName + "(" + list + ");\n";
            return before.empty() ? call : "DECLARE\n" + before + "BEGIN\n" + call + after + "END;\n";
        }
        if (!outs.empty()) {
            std::string targets;
            for (const auto& o : outs) targets += (targets.empty() ? "" : ", ") + o;
            return "SELECT * INTO " + targets + " FROM " + r->pgName + "(" + list + ");\n";
        }
        return "PERFORM " + r->pgName + "(" + list + ");\n";
    }

    Plan& plan_;
    const TranslateContext& ctx_;
    Mapper m_;
    std::vector<std::string> locals_;
    std::set<std::string> seen_;
    std::map<std::string, std::string> exceptions_;
    std::map<std::string, std::string> collectionTypes_;
    std::set<std::string> refCursorTypes_;
    bool lastTypeCollection_ = false;  // the type PgType read last is a collection of the user's
    bool lastTypeObject_ = false;      // ... an object type of the user's
    std::set<std::string> objectVars_; // variables and parameters of an object type
    std::set<std::string> rawVars_;    // variables of RAW types

    // a text literal given to a RAW variable is hex digits (ORA-01465 when
    // it is not): its conversion, or empty when [from, e) is no such literal
    static std::string RawLiteral(const Toks& s, size_t from, size_t e) {
        if (e != from + 1 || s[from].kind != Token::String || s[from].text.size() <= 2 || s[from].text[0] != '\'')
            return "";
        return "ora.hextoraw(" + s[from].text + ")";
    }
    int lastBound_ = 0;                // the VARRAY bound of that collection type (0: none)
    std::map<std::string, int> userCollections_;  // variables and parameters of a collection type: its bound
    std::set<std::string> collections_;
    std::set<std::string> rowtypes_;                 // types read as a table's %ROWTYPE
    std::map<std::string, Keyed> keyedTypes_;        // index-by tables' composites by name
    std::map<std::string, std::string> keyedVars_;   // variables and parameters of one: its composite
    std::map<std::string, std::vector<Routine>> routines_;  // the catalog's answers, by name as written
    std::map<std::string, Routine> localRoutines_;           // subprograms declared in the text
    std::map<std::string, std::string> overloaded_;          // the package's overloaded subprograms: their qualified names
    std::vector<std::string> prerequisites_;
    std::set<std::string> readingHeaders_;  // packages whose header PackageType reads now
    std::vector<std::pair<size_t, std::string>> scopedCollections_;  // (locals count when named, name)
    std::set<std::string> cursors_;
    bool inHandler_ = false;
    bool commits_ = false;
    bool writes_ = false;
    bool resultVar_ = false;  // a function with OUT parameters: RETURN sets "ora$result"
    std::string package_;     // the package being translated
    std::map<std::string, std::pair<std::string, std::string>> pkgVars_;  // its variables: type, default
};

}  // namespace

namespace {

// Whether a schema holds the server's own routines (which change no data
// from inside an expression) rather than a user's.
bool BuiltinSchema(const std::string& nsp) {
    static const char* const kPrefixes[] = {"dbms_", "utl_", "plv", "plunit"};
    for (const char* p : kPrefixes)
        if (nsp.rfind(p, 0) == 0) return true;
    return nsp == "ora" || nsp == "oracle" || nsp == "pg_catalog" || nsp == "sys" || nsp == "public" || nsp == "diutil";
}

bool UserRoutine(const Routine& r) {
    std::string nsp = r.pgName.substr(0, r.pgName.find("\"."));
    if (!nsp.empty() && nsp[0] == '"') nsp.erase(0, 1);
    return !BuiltinSchema(nsp);
}

// Functions called inside expressions may change data (a user's function
// with DML, a transaction id asked to be made): the block then runs in the
// session's transaction like one with DML of its own.
bool CallsUserFunctions(const Toks& s, const TranslateContext& ctx) {
    std::set<std::string> asked;
    for (size_t k = 0; k + 1 < s.size(); ++k) {
        if (!IsName(s[k]) || !Is(s[k + 1], "(")) continue;
        std::vector<std::string> parts{s[k].upper};
        for (size_t j = k; j >= 2 && Is(s[j - 1], ".") && IsName(s[j - 2]); j -= 2) parts.insert(parts.begin(), s[j - 2].upper);
        if (parts.back() == "LOCAL_TRANSACTION_ID") return true;
        if (!ctx.catalog || parts.size() > 3) continue;
        std::string key;
        for (const auto& p : parts) key += p + ".";
        if (!asked.insert(key).second) continue;
        for (const Routine& r : ctx.catalog->FindRoutines(parts))
            if (UserRoutine(r)) return true;
    }
    return false;
}

// A block that calls a procedure which commits or rolls back commits too.
bool CallsCommittingProcedure(const Toks& s, const TranslateContext& ctx) {
    if (!ctx.catalog) return false;
    std::set<std::string> asked;
    for (size_t k = 0; k + 1 < s.size(); ++k) {
        if (!IsName(s[k]) || !(Is(s[k + 1], "(") || Is(s[k + 1], ";"))) continue;
        std::vector<std::string> parts{s[k].upper};
        for (size_t j = k; j >= 2 && Is(s[j - 1], ".") && IsName(s[j - 2]); j -= 2) parts.insert(parts.begin(), s[j - 2].upper);
        if (parts.size() > 3) continue;
        std::string key;
        for (const auto& p : parts) key += p + ".";
        if (!asked.insert(key).second) continue;
        for (const Routine& r : ctx.catalog->FindRoutines(parts))
            if (r.procedure && r.commits) return true;
    }
    return false;
}

}  // namespace

Plan TranslatePlsqlBlock(const std::string& sql, const std::vector<Token>& tokens, const TranslateContext& ctx) {
    Plan plan;
    plan.kind = Plan::Plsql;
    plan.isPlsql = true;
    plan.commandType = 47;
    Toks s = Significant(tokens);
    // CALL p(args) is a block of one call
    if (!s.empty() && Is(s[0], "CALL")) {
        s.erase(s.begin());
        if (!s.empty() && Is(s.back(), ";")) s.pop_back();
        s.push_back({Token::Punct, ";", ";"});
        s.insert(s.begin(), {Token::Word, "BEGIN", "BEGIN"});
        s.push_back({Token::Word, "END", "END"});
        s.push_back({Token::Punct, ";", ";"});
    }
    // a block of SET TRANSACTION alone is the statement itself
    if (s.size() >= 5 && Is(s[0], "BEGIN") && Is(s[1], "SET") && Is(s[2], "TRANSACTION")) {
        size_t e = 3;
        while (e < s.size() && !Is(s[e], ";")) ++e;
        if (e + 2 < s.size() + 1 && e + 1 < s.size() && Is(s[e + 1], "END")) {
            Toks stmt(tokens.begin(), tokens.end());
            std::string inner;
            for (size_t k = 1; k < e; ++k) inner += s[k].text + " ";
            Plan p = Translate(inner, ctx);
            p.commandType = 47;
            p.isPlsql = true;
            return p;
        }
    }
    Writer w(plan, ctx);
    w.NumberBinds(s);
    size_t i = 0;
    std::string body = w.Block(s, i);
    if (i < s.size()) throw PlsAt(103, "Encountered the symbol \"" + s[i].text + "\" when expecting \"end-of-file\"", s, i);
    // the outer block: the translated one nested in it
    plan.sql = "#variable_conflict use_column\nDECLARE\nora$rc integer := 0;\nBEGIN\n" + body + "END";
    plan.plsqlCommits = w.Commits() || CallsCommittingProcedure(s, ctx);
    plan.plsqlWrites = w.Writes() || CallsUserFunctions(s, ctx);
    plan.ddl = w.Prerequisites();
    (void)sql;
    return plan;
}

namespace {

// Drops every routine of a name (all its overloads) in a schema, or all of
// the schema's routines when the name is empty.
std::string DropRoutines(const std::string& schema, const std::string& name) {
    return "DO $d$ DECLARE r record; BEGIN FOR r IN SELECT p.oid::regprocedure AS sig, p.prokind FROM pg_proc p "
           "JOIN pg_namespace n ON n.oid = p.pronamespace WHERE n.nspname = " + Literal(schema) +
           (name.empty() ? "" : " AND p.proname = " + Literal(name)) +
           " AND p.prokind IN ('f', 'p') LOOP EXECUTE 'DROP ' || CASE r.prokind WHEN 'p' THEN 'PROCEDURE ' "
           "ELSE 'FUNCTION ' END || r.sig; END LOOP; END $d$";
}

// Attributes between a routine's heading and its IS/AS.
void SkipRoutineClauses(const Toks& s, size_t& i) {
    for (;;) {
        if (i >= s.size()) return;
        if (Is(s[i], "AUTHID") || Is(s[i], "ACCESSIBLE")) {
            i += 2;
            continue;
        }
        if (Is(s[i], "DETERMINISTIC") || Is(s[i], "PIPELINED") || Is(s[i], "PARALLEL_ENABLE") || Is(s[i], "RESULT_CACHE") ||
            Is(s[i], "EDITIONABLE") || Is(s[i], "NONEDITIONABLE")) {
            ++i;
            if (i < s.size() && Is(s[i], "(")) i = Closing(s, i) + 1;
            continue;
        }
        return;
    }
}

// PROCEDURE name [(params)] IS|AS body, or FUNCTION name [(params)] RETURN type
// ... IS|AS body, from s[i] (at PROCEDURE or FUNCTION); a declaration alone
// (ending in ";") gives no statement. schema: where it is made.
bool ReadUnit(Writer& w, const Toks& s, size_t& i, const std::string& schema, Unit& out, const std::string* qualified) {
    out.function = Is(s[i], "FUNCTION");
    ++i;
    if (i >= s.size() || !IsName(s[i])) throw Pls(103, "Encountered the symbol \"end-of-file\"");
    out.name = s[i].upper;
    const std::string pgName = PgIdent(s[i]);
    ++i;
    const size_t locals = w.LocalCount();
    std::vector<Writer::Param> params = w.Params(s, i);
    std::string returns;
    if (out.function) {
        if (i >= s.size() || !Is(s[i], "RETURN")) throw Pls(103, "Encountered the symbol \"" + (i < s.size() ? s[i].text : std::string("end-of-file")) + "\" when expecting \"return\"");
        ++i;
        returns = w.TypeOf(s, i);
    }
    SkipRoutineClauses(s, i);
    if (i < s.size() && Is(s[i], ";")) {  // a declaration only
        ++i;
        w.ForgetLocals(locals);
        return false;
    }
    if (i >= s.size() || !(Is(s[i], "IS") || Is(s[i], "AS")))
        throw Pls(103, "Encountered the symbol \"" + (i < s.size() ? s[i].text : std::string("end-of-file")) + "\" when expecting \"is\"");
    ++i;
    if (i < s.size() && Is(s[i], "LANGUAGE")) throw Pls(999, "external routines are not supported by this server");
    bool outs = false;
    for (const auto& p : params) outs = outs || p.mode != 'i';
    std::string list;
    for (const auto& p : params) {
        list += (list.empty() ? "" : ", ") + std::string(p.mode == 'o' ? "OUT " : p.mode == 'b' ? "INOUT " : "") + p.pg + " " +
                p.type + (p.def.empty() ? "" : " DEFAULT " + p.def);
    }
    // a function with OUT parameters returns its value as one more of them
    const bool resultVar = out.function && outs;
    if (resultVar) list += (list.empty() ? "" : ", ") + std::string("OUT \"ora$result\" ") + returns;
    w.SetResultVariable(resultVar);
    std::string body = w.UnitBody(s, i);
    w.SetResultVariable(false);
    w.ForgetLocals(locals);
    out.pg = std::string(qualified ? "CREATE OR REPLACE " : "CREATE ") + (out.function ? "FUNCTION " : "PROCEDURE ") +
             (qualified ? *qualified : schema + "." + pgName) + "(" + list + ")" +
             (out.function && !resultVar ? " RETURNS " + returns : "") + " LANGUAGE plpgsql AS $ora$" + body + "$ora$";
    out.routine.procedure = !out.function;
    for (const auto& p : params) {
        out.routine.modes.push_back(p.mode);
        out.routine.names.push_back(p.oracle);
        out.routine.defaults.push_back(!p.def.empty());
        out.routine.arrays.push_back((p.type.size() > 2 && p.type.compare(p.type.size() - 2, 2, "[]") == 0) || w.IsKeyedType(p.type));
        out.routine.keyed.push_back(w.IsKeyedType(p.type) ? p.type : std::string());
    }
    if (resultVar) {
        out.routine.modes.push_back('o');
        out.routine.names.push_back("ORA$RESULT");
        out.routine.defaults.push_back(false);
        out.routine.arrays.push_back(false);
        out.routine.keyed.emplace_back();
    }
    out.routine.returns = returns;
    return true;
}

// Records a package's variables (for other units that name them).
void PackageVariables(Plan& plan, const std::string& pkg, const std::vector<Writer::PackageVariable>& vars) {
    for (const auto& v : vars)
        plan.ddl.push_back("INSERT INTO ora.package_vars VALUES (" + Literal(pkg) + ", " + Literal(v.name) + ", " + Literal(v.type) + ", " +
                           (v.def.empty() ? "NULL" : Literal(v.def)) +
                           ") ON CONFLICT (package, name) DO UPDATE SET type = EXCLUDED.type, dflt = EXCLUDED.dflt");
}

// A package header's declarations, its subprograms' headings skipped.
void ReadHeaderItems(Writer& w, const Toks& s, size_t& i, std::vector<Writer::PackageVariable>* vars) {
    while (i < s.size() && !Is(s[i], "END")) {
        if (Is(s[i], "PROCEDURE") || Is(s[i], "FUNCTION")) {
            int depth = 0;
            while (i < s.size() && !(depth == 0 && Is(s[i], ";"))) {
                if (Is(s[i], "(")) ++depth;
                if (Is(s[i], ")")) --depth;
                ++i;
            }
            ++i;
            continue;
        }
        w.PackageItem(s, i, vars);
    }
}

}  // namespace

namespace {

// PL/SQL's own types a record's field may be of, as the catalogue names them.
const char* PlsqlFieldType(const Token& t) {
    if (Is(t, "BOOLEAN")) return "PL/SQL BOOLEAN";
    if (Is(t, "PLS_INTEGER")) return "PL/SQL PLS INTEGER";
    if (Is(t, "BINARY_INTEGER")) return "PL/SQL BINARY INTEGER";
    return nullptr;
}

// TYPE name IS RECORD (field type, ...) at s[k] (the word TYPE): the calls
// that catalogue it, its composite being pgType; none when a field is of a
// type clients cannot be told of. records: the package's records read so far.
std::vector<std::string> PackageRecord(const Toks& s, size_t k, const std::string& owner, const std::string& pkg,
                                       const std::string& pgType, std::set<std::string>& records) {
    const std::string name = s[k + 1].upper;
    const std::string key = Literal(owner) + ", " + Literal(pkg) + ", " + Literal(name);
    std::vector<std::string> out{"SELECT ora.create_plsql_record(" + key + ", " + Literal(pgType) + ")"};
    int no = 0;
    for (auto [a, b] : ListParts(s, k + 4)) {
        if (a + 1 >= b || !IsName(s[a])) return {};
        size_t j = a + 1;
        std::string part, fieldPkg = "NULL";
        std::vector<std::string> domains;
        if (const char* plsql = PlsqlFieldType(s[j])) {
            part = "CAST(ROW(NULL, NULL, '', NULL, " + Literal(plsql) + ", NULL, NULL, NULL, NULL, NULL) AS ora.type_part)";
            ++j;
        } else if (records.count(s[j].upper)) {
            part = "CAST(ROW(NULL, NULL, '', " + Literal(owner) + ", " + Literal(s[j].upper) +
                   ", NULL, NULL, NULL, NULL, NULL) AS ora.type_part)";
            fieldPkg = Literal(pkg);
            ++j;
        } else if (!IndexTableElement(s, j, part, domains)) {  // (the field's type is the composite's)
            return {};
        }
        if (j + 1 < b && Is(s[j], "NOT") && Is(s[j + 1], "NULL")) j += 2;
        if (j != b) return {};
        out.push_back("SELECT ora.add_plsql_record_field(" + key + ", " + std::to_string(++no) + ", " +
                      Literal(s[a].upper) + ", " + part + ", " + fieldPkg + ")");
    }
    records.insert(name);
    return out;
}

// The types of a package's header that clients bind and describe: records
// and index-by tables (TYPE t IS TABLE OF x INDEX BY PLS_INTEGER |
// BINARY_INTEGER) of built-in types or of its records, made again with
// each header.
void PackageTypes(const Writer& w, const Toks& s, size_t from, const std::string& owner, const std::string& pkg,
                  const std::string& schema, Plan& plan) {
    plan.ddl.push_back("SELECT ora.drop_plsql_types(" + Literal(pkg) + ")");
    std::set<std::string> records;
    // SUBTYPE name IS [owner.]table%ROWTYPE: the table's owner and name
    std::map<std::string, std::pair<std::string, std::string>> rowtypes;
    // [owner.]table%ROWTYPE from s[at] to s[end]
    auto rowtypeAt = [&](size_t at, size_t end, std::pair<std::string, std::string>& table) {
        if (end == at + 3 && IsName(s[at]) && Is(s[at + 1], "%") && Is(s[at + 2], "ROWTYPE")) {
            table = {owner, s[at].upper};
            return true;
        }
        if (end == at + 5 && IsName(s[at]) && Is(s[at + 1], ".") && IsName(s[at + 2]) && Is(s[at + 3], "%") &&
            Is(s[at + 4], "ROWTYPE")) {
            table = {s[at].upper, s[at + 2].upper};
            return true;
        }
        return false;
    };
    for (size_t k = from; k + 5 < s.size(); ++k) {
        if (Is(s[k], "SUBTYPE") && IsName(s[k + 1]) && Is(s[k + 2], "IS")) {
            size_t e = k + 3;
            while (e < s.size() && !Is(s[e], ";")) ++e;
            std::pair<std::string, std::string> table;
            if (e < s.size() && rowtypeAt(k + 3, e, table)) rowtypes[s[k + 1].upper] = table;
            continue;
        }
        if (Is(s[k], "TYPE") && IsName(s[k + 1]) && Is(s[k + 2], "IS") && Is(s[k + 3], "RECORD") && Is(s[k + 4], "(")) {
            const std::string pg = w.DeclaredType(s[k + 1].upper);
            if (!pg.empty())
                for (auto& call : PackageRecord(s, k, owner, pkg, pg, records)) plan.ddl.push_back(std::move(call));
            continue;
        }
        if (!(Is(s[k], "TYPE") && IsName(s[k + 1]) && Is(s[k + 2], "IS") && Is(s[k + 3], "TABLE") && Is(s[k + 4], "OF")))
            continue;
        size_t e = k;
        while (e < s.size() && !Is(s[e], ";")) ++e;
        if (e >= s.size() || e < k + 8 || !Is(s[e - 3], "INDEX") || !Is(s[e - 2], "BY") ||
            !(Is(s[e - 1], "PLS_INTEGER") || Is(s[e - 1], "BINARY_INTEGER")))
            continue;
        size_t at = k + 5;
        // the composite the package's code holds the table in
        const std::string keyed = w.DeclaredType(s[k + 1].upper);
        if (!w.IsKeyedType(keyed)) continue;
        // a table of a table's %ROWTYPE (or of a subtype of one)
        std::pair<std::string, std::string> table;
        if (auto sub = at + 1 == e - 3 ? rowtypes.find(s[at].upper) : rowtypes.end(); sub != rowtypes.end()) table = sub->second;
        if (!table.second.empty() || rowtypeAt(at, e - 3, table)) {
            plan.ddl.push_back("SELECT ora.create_plsql_rowtype_table(" + Literal(owner) + ", " + Literal(pkg) + ", " +
                               Literal(s[k + 1].upper) + ", " + Literal(schema + "." + PgIdent(s[k + 1])) + ", " +
                               Literal(table.first) + ", " + Literal(table.second) + ", " + Literal(keyed) + ")");
            continue;
        }
        if (at + 1 == e - 3 && records.count(s[at].upper)) {
            plan.ddl.push_back("SELECT ora.create_plsql_record_table(" + Literal(owner) + ", " + Literal(pkg) + ", " +
                               Literal(s[k + 1].upper) + ", " + Literal(schema + "." + PgIdent(s[k + 1])) + ", " +
                               Literal(pkg) + ", " + Literal(s[at].upper) + ", " + Literal(keyed) + ")");
            continue;
        }
        std::string part;
        std::vector<std::string> domains;
        if (!IndexTableElement(s, at, part, domains) || at != e - 3) continue;
        for (const auto& d : domains) plan.ddl.push_back(d);
        plan.ddl.push_back("SELECT ora.create_plsql_index_table(" + Literal(owner) + ", " + Literal(pkg) + ", " +
                           Literal(s[k + 1].upper) + ", " + Literal(schema + "." + PgIdent(s[k + 1])) + ", " + part + ", " +
                           Literal(keyed) + ")");
    }
}

// CREATE TYPE BODY [owner.]type AS|IS ... END; s[i] follows the type's
// name. Each member function becomes a function of the schema ora$method
// of the method's name whose first parameter SELF is of the type; a bare
// attribute name in it reads SELF's attribute.
void TypeBody(Writer& w, const Toks& s, size_t i, const std::string& owner, const std::string& name,
              const TranslateContext& ctx, Plan& plan) {
    const ObjectTypeInfo* info = ctx.catalog ? ctx.catalog->FindObjectType(owner, name) : nullptr;
    if (!info || info->collection) throw Pls(201, "identifier '" + name + "' must be declared");
    if (i >= s.size() || !(Is(s[i], "IS") || Is(s[i], "AS"))) throw Pls(103, "Encountered the symbol \"end-of-file\" when expecting \"is\"");
    ++i;
    const std::set<std::string> attrs(info->attrNames.begin(), info->attrNames.end());
    const Toks self = Significant(Tokenize("SELF \"" + owner + "\".\"" + name + "\""));
    // the members as functions of their own
    // a call on an atomically NULL object gives NULL in SQL
    const Toks guard = Significant(Tokenize("IF SELF IS NULL THEN RETURN NULL; END IF;"));
    Toks out;
    bool inMethod = false, guarded = true;
    for (; i < s.size(); ++i) {
        if (!guarded && Is(s[i], "BEGIN")) {
            out.push_back(s[i]);
            out.insert(out.end(), guard.begin(), guard.end());
            guarded = true;
            continue;
        }
        if (Is(s[i], "MAP") || Is(s[i], "ORDER")) continue;  // (no comparisons by them here)
        if (Is(s[i], "STATIC") || Is(s[i], "CONSTRUCTOR") || (Is(s[i], "MEMBER") && i + 1 < s.size() && !Is(s[i + 1], "FUNCTION")))
            throw OraErr(3001, "unimplemented feature: type methods other than member functions");
        if (Is(s[i], "MEMBER")) {
            // FUNCTION name [(params)]: SELF first
            if (i + 2 >= s.size() || !IsName(s[i + 2])) throw Pls(103, "Encountered the symbol \"end-of-file\"");
            out.push_back(s[i + 1]);
            out.push_back(s[i + 2]);
            i += 3;
            out.push_back(Token{Token::Punct, "(", "("});
            out.insert(out.end(), self.begin(), self.end());
            if (i < s.size() && Is(s[i], "(")) {
                const size_t close = Closing(s, i);
                if (close == std::string::npos) throw Pls(103, "Encountered the symbol \"end-of-file\"");
                out.push_back(Token{Token::Punct, ",", ","});
                out.insert(out.end(), s.begin() + static_cast<long>(i) + 1, s.begin() + static_cast<long>(close) + 1);
                i = close;
            } else {
                out.push_back(Token{Token::Punct, ")", ")"});
                --i;
            }
            inMethod = true;
            guarded = false;
            continue;
        }
        const bool attribute = inMethod && s[i].kind == Token::Word && attrs.count(s[i].upper) > 0 &&
                               !(i > 0 && (Is(s[i - 1], ".") || Is(s[i - 1], "%"))) &&
                               !(i + 1 < s.size() && (Is(s[i + 1], "=>") || Is(s[i + 1], "(")));
        if (attribute) {
            out.push_back(self[0]);
            out.push_back(Token{Token::Punct, ".", "."});
        }
        out.push_back(s[i]);
    }
    std::vector<Unit> units;
    size_t k = 0;
    while (k < out.size() && Is(out[k], "FUNCTION")) {
        Unit u;
        if (!ReadUnit(w, out, k, "ora$method", u)) throw Pls(103, "Encountered the symbol \";\" when expecting \"is\"");
        units.push_back(std::move(u));
    }
    if (k >= out.size() || !Is(out[k], "END")) throw Pls(103, "Encountered the symbol \"" + (k < out.size() ? out[k].text : std::string("end-of-file")) + "\" when expecting \"end\"");
    plan.ddl.push_back("SELECT ora.drop_type_methods(" + Literal(owner) + ", " + Literal(name) + ")");
    for (const auto& p : w.Prerequisites()) plan.ddl.push_back(p);
    for (const auto& u : units) plan.ddl.push_back(u.pg);
}

// The unit a CREATE statement makes, as USER_ERRORS names it.
struct UnitName {
    std::string owner, name, type;  // type: PROCEDURE, FUNCTION, PACKAGE, PACKAGE BODY
    bool replace = false;
};

Plan TranslateUnit(const std::string& sql, const std::vector<Token>& tokens, const TranslateContext& ctx, UnitName& id) {
    Plan plan;
    plan.kind = Plan::Ddl;
    plan.isDdl = true;
    Toks s = Significant(tokens);
    while (!s.empty() && Is(s.back(), "/")) s.pop_back();  // SQL*Plus' end of a unit
    size_t i = 1;
    bool replace = false;
    if (i + 1 < s.size() && Is(s[i], "OR") && Is(s[i + 1], "REPLACE")) {
        replace = true;
        i += 2;
    }
    while (i < s.size() && (Is(s[i], "EDITIONABLE") || Is(s[i], "NONEDITIONABLE"))) ++i;
    if (i >= s.size()) throw OraErr(901, "invalid CREATE command");
    const std::string what = s[i].upper;
    ++i;
    const bool body = (what == "PACKAGE" || what == "TYPE") && i < s.size() && Is(s[i], "BODY");
    if (body) ++i;
    if (what == "TRIGGER" || (what == "TYPE" && !body)) throw OraErr(3001, "unimplemented feature: CREATE " + what);
    // [schema.]name
    if (i >= s.size() || !IsName(s[i])) throw OraErr(901, "invalid CREATE command");
    std::string owner = UpperText(ctx.user);
    std::string name = s[i].upper;
    if (i + 2 < s.size() && Is(s[i + 1], ".") && IsName(s[i + 2])) {
        owner = name;
        name = s[i + 2].upper;
        i += 2;
    }
    id = UnitName{owner, name, body ? what + " BODY" : what, replace};
    const size_t nameAt = i;
    // names in the unit resolve in its owner's schema (a unit made for
    // another user takes that user's types)
    TranslateContext unitCtx = ctx;
    unitCtx.user = owner;
    Writer w(plan, unitCtx);
    if (what == "TYPE") {
        plan.commandType = 81;
        TypeBody(w, s, i + 1, owner, name, unitCtx, plan);
        return plan;
    }
    if (what == "PROCEDURE" || what == "FUNCTION") {
        plan.commandType = what == "PROCEDURE" ? 24 : 91;
        i = nameAt - 0;
        // ReadUnit starts at the keyword: rebuild it around the name
        Toks unit;
        unit.push_back(Token{Token::Word, what, what});
        unit.insert(unit.end(), s.begin() + static_cast<long>(nameAt), s.end());
        size_t k = 0;
        Unit u;
        const std::string schema = PgNameOf(owner);
        if (!ReadUnit(w, unit, k, schema, u)) throw Pls(103, "Encountered the symbol \";\" when expecting \"is\"");
        if (k < unit.size()) throw Pls(103, "Encountered the symbol \"" + unit[k].text + "\" when expecting \"end-of-file\"");
        if (replace) plan.ddl.push_back(DropRoutines(StoredName(owner), StoredName(name)));
        for (const auto& p : w.Prerequisites()) plan.ddl.push_back(p);
        plan.ddl.push_back(u.pg);
        return plan;
    }
    if (what != "PACKAGE") throw OraErr(901, "invalid CREATE command");
    plan.commandType = body ? 97 : 94;
    ++i;
    SkipRoutineClauses(s, i);
    if (i >= s.size() || !(Is(s[i], "IS") || Is(s[i], "AS"))) throw Pls(103, "Encountered the symbol \"end-of-file\" when expecting \"is\"");
    ++i;
    const std::string schema = PgNameOf(name);
    const size_t headerAt = i;
    if (!body) {
        std::vector<Writer::PackageVariable> vars;
        w.SetPackage(name);
        ReadHeaderItems(w, s, i, &vars);
        if (i >= s.size()) throw Pls(103, "Encountered the symbol \"end-of-file\" when expecting \"end\"");
        plan.ddl.push_back("CREATE SCHEMA IF NOT EXISTS " + schema);
        plan.ddl.push_back("INSERT INTO ora.packages VALUES (" + Literal(name) + ", " + Literal(owner) +
                           ") ON CONFLICT (name) DO UPDATE SET owner = EXCLUDED.owner");
        plan.ddl.push_back("INSERT INTO ora.package_sources VALUES (" + Literal(name) + ", " + Literal(owner) + ", " + Literal(sql) +
                           ") ON CONFLICT (name) DO UPDATE SET owner = EXCLUDED.owner, header = EXCLUDED.header");
        plan.ddl.push_back("DELETE FROM ora.package_vars WHERE package = " + Literal(name));
        PackageVariables(plan, name, vars);
        for (const auto& p : w.Prerequisites()) plan.ddl.push_back(p);
        PackageTypes(w, s, headerAt, owner, name, schema, plan);
        return plan;
    }
    // the body: the header's declarations first, then the body's
    const std::string header = ctx.catalog ? ctx.catalog->PackageHeader(name) : "";
    if (header.empty()) throw Pls(201, "identifier '" + name + "' must be declared");
    w.SetPackage(name);
    {
        Toks st = Significant(Tokenize(header));
        size_t k = 0;
        while (k < st.size() && !(Is(st[k], "IS") || Is(st[k], "AS"))) ++k;
        ++k;
        ReadHeaderItems(w, st, k, nullptr);
    }
    // the package's own subprograms (those of one name only): called
    // without the package's name inside it
    {
        std::map<std::string, std::vector<size_t>> at;
        for (size_t k = i; k + 1 < s.size(); ++k)
            if ((Is(s[k], "PROCEDURE") || Is(s[k], "FUNCTION")) && IsName(s[k + 1]) && !(k > 0 && Is(s[k - 1], "END")))
                at[s[k + 1].upper].push_back(k);
        for (const auto& [unit, places] : at)
            if (places.size() == 1) w.KnowRoutine(s, places[0], schema + "." + PgIdent(s[places[0] + 1]));
            else w.KnowOverloads(unit, schema + "." + PgIdent(s[places[0] + 1]));
    }
    std::vector<Writer::PackageVariable> vars;
    std::vector<Unit> units;
    while (i < s.size() && !Is(s[i], "END") && !Is(s[i], "BEGIN")) {
        if (Is(s[i], "PROCEDURE") || Is(s[i], "FUNCTION")) {
            Unit u;
            if (ReadUnit(w, s, i, schema, u)) units.push_back(std::move(u));
            continue;
        }
        w.PackageItem(s, i, &vars);
    }
    if (i < s.size() && Is(s[i], "BEGIN")) throw Pls(999, "package initialization sections are not supported by this server");
    if (i >= s.size()) throw Pls(103, "Encountered the symbol \"end-of-file\" when expecting \"end\"");
    plan.ddl.push_back("CREATE SCHEMA IF NOT EXISTS " + schema);
    plan.ddl.push_back(DropRoutines(StoredName(name), ""));
    PackageVariables(plan, name, vars);
    for (const auto& p : w.Prerequisites()) plan.ddl.push_back(p);
    for (const auto& u : units) plan.ddl.push_back(u.pg);
    return plan;
}

// The number of a PLS error's text ("...PLS-00103: ..."), 0 when none.
int PlsNumber(const std::string& text) {
    size_t at = text.find("PLS-");
    return at == std::string::npos ? 0 : std::atoi(text.c_str() + at + 4);
}

std::string ClearErrors(const UnitName& id) {
    return "DELETE FROM ora.unit_errors WHERE owner = " + Literal(id.owner) + " AND name = " + Literal(id.name) +
           " AND type = " + Literal(id.type);
}

}  // namespace

Plan TranslateProgramUnit(const std::string& sql, const std::vector<Token>& tokens, const TranslateContext& ctx) {
    UnitName id;
    try {
        Plan plan = TranslateUnit(sql, tokens, ctx, id);
        if (!id.name.empty()) plan.ddl.insert(plan.ddl.begin(), ClearErrors(id));
        return plan;
    } catch (const SqlError& e) {
        // a unit that does not compile is made all the same, with its errors
        // kept for USER_ERRORS; what this server leaves out stays an error
        const int pls = PlsNumber(e.what());
        if (e.code != 6550 || pls == 0 || pls == 999 || id.name.empty()) throw;
        Plan plan;
        plan.kind = Plan::Ddl;
        plan.isDdl = true;
        plan.compileErrors = true;
        plan.commandType = id.type == "PROCEDURE" ? 24 : id.type == "FUNCTION" ? 91 : id.type == "PACKAGE" ? 94
                           : id.type == "TYPE BODY"                                   ? 81
                                                                                      : 97;
        const SqlError placed = Placed(e, sql);
        int line = 1, position = 1;
        for (int k = 0; k < placed.offset && static_cast<size_t>(k) < sql.size(); ++k) {
            if (sql[static_cast<size_t>(k)] == '\n') { ++line; position = 1; }
            else if ((static_cast<uint8_t>(sql[static_cast<size_t>(k)]) & 0xC0) != 0x80) ++position;
        }
        const std::string what = e.what();
        const std::string text = what.substr(what.find("PLS-"));
        plan.ddl.push_back(ClearErrors(id));
        plan.ddl.push_back("INSERT INTO ora.unit_errors VALUES (" + Literal(id.owner) + ", " + Literal(id.name) + ", " +
                           Literal(id.type) + ", 1, " + std::to_string(line) + ", " + std::to_string(position) + ", " +
                           Literal(text) + ", 'ERROR', " + std::to_string(pls) + ")");
        if (id.type == "PROCEDURE" || id.type == "FUNCTION") {
            // calling it tells that it is invalid
            const std::string schema = PgNameOf(id.owner), pgName = PgNameOf(id.name);
            if (id.replace) plan.ddl.push_back(DropRoutines(StoredName(id.owner), StoredName(id.name)));
            const std::string raise = "BEGIN RAISE EXCEPTION '%', " +
                                      Literal("ORA-06550: line 1, column 7:\nPLS-00905: object " + id.owner + "." + id.name + " is invalid") +
                                      "; END";
            plan.ddl.push_back("CREATE " + std::string(id.type == "FUNCTION" ? "FUNCTION " : "PROCEDURE ") + schema + "." + pgName +
                               "()" + (id.type == "FUNCTION" ? " RETURNS text" : "") + " LANGUAGE plpgsql AS $ora$" + raise +
                               "$ora$");
        }
        return plan;
    }
}

}  // namespace tsrv
