// The describe of a named object (function 119): a table or view with its
// columns, a procedure or function with its arguments, a package with its
// subprograms (overloads one element each), a synonym with its target, a
// sequence. The request: the name (a run), the object type asked for (0 any,
// 1 table, 2 view, 3 procedure, 4 function, 5 package, 7 synonym, 8
// sequence). The reply: message 8 with a count and the element, then the
// call's status.
//
// An element: a byte, its kind, an empty sized run, a ub2 level flag (1 for
// a package's subprogram), then its body. Texts are a ub4 count and a run,
// sized runs a ub4 size and a run, "gap n" n zero bytes; the fields no
// client reads are zeros. A list: a byte, kind 11, an empty run, a ub2, a
// gap of 8, the list type (1 columns, 2 arguments of a procedure, 3 of a
// function, 4 subprograms), a ub2, a flag and its elements, each after a
// ub2 1, closed by a ub2 0. A procedure's argument list begins with an
// element of kind 0 (its arguments are counted from 1); a function's first
// argument is its result.
#include <algorithm>
#include <cstdlib>
#include <map>

#include "dialect/ErrorMap.h"
#include "dialect/SqlTokens.h"
#include "protocol/Session.h"

namespace tsrv {

// One argument or column as describe gives it.
struct DescItem {
    std::string name;
    uint8_t type = kVarchar;
    uint32_t size = 0;
    uint8_t precision = 0;
    int8_t scale = 0;
    uint16_t charset = 0;
    uint8_t csfrm = 0;
    uint8_t mode = 0;  // 0 in, 1 out, 2 in out
    bool hasDefault = false;
    std::string typeSchema, typeName;  // an object-typed argument's type
};

namespace {

enum Kind : uint8_t {
    kUnknown = 0,
    kTable = 1,
    kView = 2,
    kProcedure = 3,
    kFunction = 4,
    kPackage = 5,
    kSynonym = 7,
    kSequence = 8,
    kColumn = 9,
    kArgument = 10,
    kList = 11,
};
enum ListType : uint8_t { kColumns = 1, kProcArguments = 2, kFuncArguments = 3, kSubprograms = 4 };
// The describe codes of object-typed arguments.
enum ArgType : uint8_t { kArgOpaque = 58, kArgObject = 108, kArgRef = 110, kArgNestedTable = 122, kArgVarray = 123 };

}  // namespace

struct DescRoutine {
    std::string name;
    bool function = false;
    std::vector<DescItem> args;  // a function's result first
};

namespace {

class DescWriter {
public:
    explicit DescWriter(TtcWriter& w) : w_(w) {}
    void Gap(size_t n) {
        for (size_t i = 0; i < n; ++i) w_.UB1(0);
    }
    void Text(const std::string& s) {
        w_.UB4(static_cast<uint32_t>(s.size()));
        if (!s.empty()) w_.Run(s);
    }
    void EmptyRun() { w_.UB4(0); }
    void Header(uint8_t kind, uint8_t levelFlag) {
        w_.UB1(0);
        w_.UB1(kind);
        EmptyRun();
        w_.UB2(levelFlag);
    }
    template <typename F>
    void List(uint8_t type, size_t count, F element) {
        w_.UB1(1);  // the list flag
        w_.UB2(1);  // a list follows
        w_.UB1(0);
        w_.UB1(kList);
        EmptyRun();
        w_.UB2(0);
        Gap(8);
        w_.UB1(type);
        w_.UB2(0);
        w_.UB1(count > 0 ? 1 : 0);
        if (count == 0) return;
        for (size_t i = 0; i < count; ++i) {
            w_.UB2(1);
            element(i);
        }
        w_.UB2(0);
    }
    void Placeholder() {
        Header(kUnknown, 0);
        Gap(18);
        Gap(6);
    }
    void Column(const DescItem& c) {
        Header(kColumn, 0);
        Gap(12);
        w_.UB1(0);
        w_.UB2(0);
        w_.UB4(c.size);
        w_.UB1(0);
        w_.UB1(c.type);
        Text(c.name);
        w_.UB1(c.precision);
        w_.UB2(static_cast<uint8_t>(c.scale));
        w_.UB1(0);
        Text("");  // schema of the type
        Text("");  // type name
        EmptyRun();
        w_.UB2(c.charset);
        w_.UB1(c.csfrm);
        Text("");
        EmptyRun();
        EmptyRun();
        EmptyRun();
        w_.UB2(0);
        Gap(4);
        Gap(7);
        w_.UB1(0);
    }
    void Argument(const DescItem& a) {
        Header(kArgument, 0);
        Gap(13);
        w_.UB1(0);
        w_.UB2(0);
        w_.UB2(0);
        w_.UB4(a.size);
        w_.UB1(0);
        w_.UB1(a.type);
        Text(a.name);
        w_.UB1(a.precision);
        w_.UB2(static_cast<uint8_t>(a.scale));
        w_.UB2(0);
        w_.UB1(0);
        w_.UB1(a.mode);
        w_.UB1(0);
        w_.UB1(a.hasDefault ? 1 : 0);
        w_.UB2(a.charset);
        w_.UB1(a.csfrm);
        Text(a.typeSchema);
        Text(a.typeName);
        Text("");
        w_.UB1(0);
        EmptyRun();
        w_.UB2(0);
        w_.UB1(0);  // no sub-arguments
        Gap(3);
        Gap(6);
    }
    // A procedure or function; inPackage: a subprogram (no owner).
    void Routine(const DescRoutine& r, const std::string& owner, bool inPackage) {
        const bool f = r.function;
        Header(f ? kFunction : kProcedure, inPackage ? 1 : 0);
        if (inPackage) Gap(f ? 12 : 11);
        else Text(owner);
        Text(r.name);
        w_.UB4(0);
        if (!inPackage) {
            Gap(f ? 6 : 5);
            w_.UB2(0);
            w_.UB1(0);
            w_.UB2(0);
            w_.UB4(0);
        }
        w_.UB2(0);
        const size_t n = r.args.size() + (f ? 0 : 1);
        List(f ? kFuncArguments : kProcArguments, n, [&](size_t i) {
            if (!f && i == 0) Placeholder();
            else Argument(r.args[f ? i : i - 1]);
        });
        Gap(f ? 19 : 20);
        Gap(12);
    }

private:
    TtcWriter& w_;
};

// The describe code, size, precision and scale of a column's type.
DescItem ItemOf(const ColumnType& t) {
    DescItem d;
    d.size = t.size;
    d.precision = static_cast<uint8_t>(t.precision);
    d.scale = t.scale;
    switch (t.oraType) {
        case kVarchar: case kChar: case kLong: case kClob:
            d.type = t.oraType;
            d.charset = t.csfrm == 2 ? 2000 : 873;
            d.csfrm = t.csfrm ? t.csfrm : 1;
            if (t.oraType == kClob) d.size = 4000;
            break;
        case kNumber: d.type = kNumber; d.size = 22; break;
        case kDate: d.type = kDate; d.size = 7; break;
        case kTimestamp: d.type = kTimestamp; d.size = 11; d.precision = 0; break;
        case kTimestampTz: d.type = kTimestampTz; d.size = 13; d.precision = 0; break;
        case kTimestampLtz: d.type = kTimestampLtz; d.size = 11; d.precision = 0; break;
        case kIntervalYM: d.type = kIntervalYM; d.size = 5; break;
        case kIntervalDS: d.type = kIntervalDS; d.size = 11; break;
        default: d.type = t.oraType; break;
    }
    if (t.oraType == kTimestamp || t.oraType == kTimestampTz || t.oraType == kTimestampLtz) d.scale = t.scale;
    return d;
}

std::vector<std::string> ArrayItems(const char* text) {
    std::vector<std::string> out;
    if (!text) return out;
    std::string s(text);
    if (s.size() >= 2 && s.front() == '{' && s.back() == '}') s = s.substr(1, s.size() - 2);
    std::string item;
    bool quoted = false;
    for (size_t i = 0; i < s.size(); ++i) {
        const char ch = s[i];
        if (ch == '"') { quoted = !quoted; continue; }
        if (ch == '\\' && i + 1 < s.size()) { item += s[++i]; continue; }
        if ((ch == ',' || ch == ' ') && !quoted) {
            if (!item.empty()) out.push_back(item);
            item.clear();
            continue;
        }
        item += ch;
    }
    if (!item.empty()) out.push_back(item);
    return out;
}

// "A.B" with quoted parts keeping their case, others in capitals; a
// database link is left out.
std::vector<std::string> NameParts(const std::string& name) {
    std::vector<std::string> parts;
    std::string cur;
    bool quoted = false, wasQuoted = false;
    auto push = [&] {
        if (!wasQuoted) {
            std::string t;
            size_t a = cur.find_first_not_of(" \t\r\n"), b = cur.find_last_not_of(" \t\r\n");
            if (a != std::string::npos) t = cur.substr(a, b - a + 1);
            for (char& ch : t) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
            cur = t;
        }
        parts.push_back(cur);
        cur.clear();
        wasQuoted = false;
    };
    for (char ch : name) {
        if (ch == '"') {
            quoted = !quoted;
            wasQuoted = true;
            continue;
        }
        if (!quoted && ch == '@') break;
        if (!quoted && ch == '.') {
            push();
            continue;
        }
        cur += ch;
    }
    push();
    return parts;
}

}  // namespace

void Session::OnDescribeAny() {
    const uint8_t namePtr = in_.UB1();
    const uint32_t nameLen = in_.UB4();
    const uint8_t wanted = in_.UB1();
    in_.UB4();
    in_.UB4();
    in_.UB4();
    if (nameLen > 4096) throw ProtocolError("describe name too long");
    std::string name;
    if (namePtr && nameLen > 0) {
        Bytes raw = convLength_ ? in_.Run() : in_.Raw(nameLen);
        name.assign(raw.begin(), raw.end());
    }
    TtcWriter w;
    try {
        DescribeAny(name, wanted, w);
    } catch (const SqlError& e) {
        TtcWriter ew;
        WriteError(ew, e.code, e.what());
        Reply(ew);
        return;
    }
    WriteError(w, 0, "");
    Reply(w);
}

void Session::DescribeAny(const std::string& text, uint8_t wanted, TtcWriter& w) {
    std::vector<std::string> parts = NameParts(text);
    const SqlError missing = OraErr(4043, "object " + text + " does not exist");
    if (parts.empty() || parts.size() > 2 || parts.back().empty()) throw missing;
    std::string owner = parts.size() == 2 ? parts[0] : userName_;
    std::string object = parts.back();
    PgConn& pg = dbs_->Pg();
    auto param = [](const std::string& v) { return PgParam{0, false, false, v}; };
    // "PKG.MEMBER": a package is no schema, so its members are not found by
    // name; a client describes the package and picks from its list.
    if (parts.size() == 2) {
        PgResult pkgOwner = pg.Exec("SELECT 1 FROM ora.packages WHERE name = $1 AND NOT EXISTS "
                                    "(SELECT 1 FROM ora.users WHERE username = $1)",
                                    {param(owner)});
        if (pkgOwner.Rows() > 0) throw missing;
    }
    for (int hop = 0; hop < 8; ++hop) {
        // a table, view or sequence
        PgResult rel = pg.Exec("SELECT c.oid, c.relkind FROM pg_class c JOIN pg_namespace n ON n.oid = c.relnamespace "
                               "WHERE n.nspname = $1 AND c.relname = $2 AND c.relkind IN ('r', 'p', 'v', 'm', 'S', 'f')",
                               {param(StoredName(owner)), param(StoredName(object))});
        // a synonym (the user's, then a public one)
        PgResult syn = pg.Exec("SELECT target_owner, target_name FROM ora.synonyms WHERE owner = $1 AND name = $2",
                               {param(owner), param(object)});
        if (syn.Rows() == 0 && parts.size() == 1 && hop == 0)
            syn = pg.Exec("SELECT target_owner, target_name FROM ora.synonyms WHERE owner = 'PUBLIC' AND name = $1",
                          {param(object)});
        if (syn.Rows() == 1 && (wanted == 0 || wanted == kSynonym)) {
            // the synonym itself is described (its target travels with it)
            const std::string targetOwner = syn.Value(0, 0), targetName = syn.Value(0, 1);
            DescWriter d(w);
            w.UB1(kMsgParameter);
            w.UB2(1);
            w.UB2(1);
            d.Header(kSynonym, 0);
            d.Text(owner);
            d.Text(object);
            w.UB4(0);
            d.Gap(8);
            w.UB1(0);
            w.UB2(0);
            w.UB4(0);
            d.Text(targetOwner);
            d.Text(targetName);
            d.Gap(7);
            d.Gap(6);
            return;
        }
        if (rel.Rows() == 1) {
            const unsigned oid = static_cast<unsigned>(std::strtoul(rel.Value(0, 0), nullptr, 10));
            const char kind = rel.Value(0, 1)[0];
            const uint8_t k = kind == 'S' ? kSequence : (kind == 'v' || kind == 'm') ? kView : kTable;
            if (wanted != 0 && wanted != k) throw missing;
            DescribeRelation(oid, k, owner, object, w);
            return;
        }
        // a procedure or function of the user
        std::vector<DescRoutine> routines;
        ReadRoutines(StoredName(owner), StoredName(object), routines);
        if (!routines.empty()) {
            const uint8_t k = routines.front().function ? kFunction : kProcedure;
            if (wanted != 0 && wanted != k) throw missing;
            // one made with errors (or left invalid by a dropped type)
            PgResult invalid = pg.Exec("SELECT 1 FROM ora.unit_errors WHERE owner = $1 AND name = $2 "
                                       "AND type IN ('PROCEDURE', 'FUNCTION')",
                                       {param(owner), param(object)});
            if (invalid.Rows() > 0) throw OraErr(24372, "invalid object for describe");
            w.UB1(kMsgParameter);
            w.UB2(1);
            w.UB2(1);
            DescWriter(w).Routine(routines.front(), owner, false);
            return;
        }
        // a package: a schema of its own ("OWNER.PKG" names its owner)
        PgResult pkg = pg.Exec("SELECT owner FROM ora.packages WHERE name = $1 AND ($2 = '' OR owner = $2)",
                               {param(object), param(parts.size() == 2 ? owner : std::string())});
        if (pkg.Rows() == 1) {
            if (wanted != 0 && wanted != kPackage) throw missing;
            std::vector<DescRoutine> subprograms;
            ReadRoutines(StoredName(object), "", subprograms);
            DescWriter d(w);
            w.UB1(kMsgParameter);
            w.UB2(1);
            w.UB2(1);
            d.Header(kPackage, 0);
            d.Text(pkg.Value(0, 0));
            d.Text(object);
            w.UB4(0);
            d.Gap(7);
            w.UB2(0);
            w.UB1(0);
            w.UB2(subprograms.empty() ? 0 : 1);
            if (!subprograms.empty()) {
                d.List(kSubprograms, subprograms.size(),
                       [&](size_t i) { d.Routine(subprograms[i], pkg.Value(0, 0), true); });
                d.Gap(17);
            }
            w.UB2(0);
            d.Gap(12);
            return;
        }
        // a public synonym of the name (without an owner given)
        break;
    }
    throw missing;
}

void Session::DescribeRelation(unsigned oid, uint8_t kind, const std::string& owner, const std::string& name,
                               TtcWriter& w) {
    DescWriter d(w);
    w.UB1(kMsgParameter);
    w.UB2(1);
    w.UB2(1);
    d.Header(kind, 0);
    d.Text(owner);
    d.Text(name);
    w.UB4(0);
    if (kind == kSequence) {
        d.Gap(11);
        w.UB1(0);
        w.UB2(0);
        w.UB4(0);
        d.EmptyRun();
        d.EmptyRun();
        d.EmptyRun();
        d.EmptyRun();
        w.UB1(0);
        w.UB2(0);
        w.UB4(0);
        d.Gap(3);
        d.Gap(6);
        return;
    }
    // (the visible columns in their order: one made visible again last)
    std::vector<DescItem> columns;
    PgResult cols = dbs_->Pg().Exec(
        "SELECT a.attnum, a.attname, a.atttypid, a.atttypmod, a.attnotnull FROM pg_attribute a "
        "LEFT JOIN ora.column_visibility v ON v.relid = a.attrelid AND v.attnum = a.attnum "
        "WHERE a.attrelid = $1 AND a.attnum > 0 AND NOT a.attisdropped AND NOT coalesce(v.invisible, false) "
        "ORDER BY coalesce(v.place, a.attnum)",
        {PgParam{0, false, false, std::to_string(oid)}});
    for (int r = 0; r < cols.Rows(); ++r) {
        const int att = std::atoi(cols.Value(r, 0));
        ColumnType fallback = TypeOfResult(static_cast<unsigned>(std::strtoul(cols.Value(r, 2), nullptr, 10)),
                                           std::atoi(cols.Value(r, 3)), db_.TypeIds());
        DescItem c = ItemOf(describer_->TableColumn(oid, att, fallback));
        c.name = OracleName(cols.Value(r, 1));
        columns.push_back(c);
    }
    if (kind == kTable) {
        d.Gap(3);
        w.UB1(0);
        w.UB2(0);
        w.UB4(0);
        d.EmptyRun();  // object id
        w.UB2(0);
        d.List(kColumns, columns.size(), [&](size_t i) { d.Column(columns[i]); });
        d.Gap(11);
        d.Gap(6);
        w.UB2(0);
        w.UB2(0);
        w.UB4(0);
        d.Gap(4);
        w.UB2(0);
        d.Text("");
        d.Text("");
        w.UB1(0);
        d.Text("");
        d.EmptyRun();
        d.EmptyRun();
        d.EmptyRun();
        w.UB1(0);
        w.UB2(0);
        d.Gap(5);
        d.Gap(4);
        d.Gap(9);
        w.UB1(0);
        return;
    }
    // a view
    d.Gap(4);
    w.UB1(0);
    w.UB2(0);
    w.UB4(0);
    w.UB1(0);
    w.UB2(0);
    d.List(kColumns, columns.size(), [&](size_t i) { d.Column(columns[i]); });
    d.Gap(11);
    d.Gap(6);
    w.UB2(0);
    d.Gap(13);
    d.Gap(4);
    d.Gap(6);
    w.UB1(0);
}

// The routines of a schema (all of them for a package, else those of one
// name), as describe gives them: Oracle's types, modes and defaults.
void Session::ReadRoutines(const std::string& schema, const std::string& name, std::vector<DescRoutine>& out) {
    PgResult r = dbs_->Pg().Exec(
        "SELECT p.proname, p.prokind, p.prorettype, p.proargtypes, p.proallargtypes, p.proargmodes, p.proargnames, "
        "p.pronargdefaults FROM pg_proc p JOIN pg_namespace n ON n.oid = p.pronamespace "
        "WHERE n.nspname = $1 AND ($2 = '' OR p.proname = $2) AND p.prokind IN ('f', 'p') ORDER BY p.proname, p.oid",
        {PgParam{0, false, false, schema}, PgParam{0, false, false, name}});
    const OraTypeIds& ids = db_.TypeIds();
    // The object-typed arguments' types of these routines: objects,
    // collections, opaque types and REFs, by their PostgreSQL types.
    std::map<unsigned, DescItem> named;
    PgResult types = dbs_->Pg().Exec(
        "WITH used AS (SELECT unnest(coalesce(p.proallargtypes, CAST(p.proargtypes AS oid[])) || p.prorettype) AS t "
        "FROM pg_proc p JOIN pg_namespace n ON n.oid = p.pronamespace "
        "WHERE n.nspname = $1 AND ($2 = '' OR p.proname = $2) AND p.prokind IN ('f', 'p')) "
        "SELECT pg_oid, owner, type_name, CASE WHEN typecode = 'OPAQUE' THEN 'O' WHEN coll_kind = 'VARRAY' THEN 'V' "
        "WHEN coll_kind = 'TABLE' THEN 'T' ELSE 'B' END FROM ora.object_types WHERE pg_oid IN (SELECT t FROM used) "
        "UNION ALL SELECT pg_oid, owner, type_name, 'R' FROM ora.ref_types WHERE pg_oid IN (SELECT t FROM used)",
        {PgParam{0, false, false, schema}, PgParam{0, false, false, name}});
    for (int i = 0; i < types.Rows(); ++i) {
        DescItem d;
        switch (types.Value(i, 3)[0]) {
            case 'O': d.type = kArgOpaque; break;
            case 'V': d.type = kArgVarray; break;
            case 'T': d.type = kArgNestedTable; break;
            case 'R': d.type = kArgRef; break;
            default: d.type = kArgObject; break;
        }
        d.typeSchema = types.Value(i, 1);
        d.typeName = types.Value(i, 2);
        named.emplace(static_cast<unsigned>(std::strtoul(types.Value(i, 0), nullptr, 10)), d);
    }
    auto itemOfType = [&](unsigned type) {
        if (auto it = named.find(type); it != named.end()) return it->second;
        DescItem d;
        switch (type) {
            case pgoid::kInt4: case pgoid::kInt2: d.type = kBinaryInteger; d.size = 22; return d;  // PLS_INTEGER
            case pgoid::kBool: d.type = kBoolean; d.size = 1; return d;
            case pgoid::kRefcursor: d.type = kCursor; return d;
            case pgoid::kInterval: d.type = kIntervalDSExternal; d.size = 11; return d;
            case pgoid::kText: case pgoid::kVarchar:
                d.type = kVarchar; d.charset = 873; d.csfrm = 1; return d;
            default: break;
        }
        d = ItemOf(TypeOfResult(type, -1, ids));
        if (d.type == kVarchar || d.type == kChar) d.size = 0;
        return d;
    };
    for (int row = 0; row < r.Rows(); ++row) {
        DescRoutine rt;
        rt.name = OracleName(r.Value(row, 0));
        rt.function = r.Value(row, 1)[0] == 'f';
        const unsigned ret = static_cast<unsigned>(std::strtoul(r.Value(row, 2), nullptr, 10));
        std::vector<std::string> inTypes = ArrayItems(r.IsNull(row, 3) ? nullptr : r.Value(row, 3));
        std::vector<std::string> allTypes = ArrayItems(r.IsNull(row, 4) ? nullptr : r.Value(row, 4));
        std::vector<std::string> modes = ArrayItems(r.IsNull(row, 5) ? nullptr : r.Value(row, 5));
        std::vector<std::string> names = ArrayItems(r.IsNull(row, 6) ? nullptr : r.Value(row, 6));
        const int defaults = std::atoi(r.Value(row, 7));
        if (allTypes.empty()) allTypes = inTypes;
        // the inputs with defaults are the last ones
        int inputs = 0;
        for (size_t i = 0; i < allTypes.size(); ++i)
            if (modes.empty() || modes[i] == "i" || modes[i] == "b" || modes[i] == "v") ++inputs;
        int inputSeen = 0;
        std::optional<DescItem> result;
        for (size_t i = 0; i < allTypes.size(); ++i) {
            const std::string mode = modes.empty() ? "i" : modes[i];
            if (mode == "t") continue;
            DescItem a = itemOfType(static_cast<unsigned>(std::strtoul(allTypes[i].c_str(), nullptr, 10)));
            a.name = i < names.size() ? OracleName(names[i]) : "";
            if (a.name == "ORA$RESULT") {
                a.name.clear();
                a.mode = 1;
                result = a;
                continue;
            }
            a.mode = mode == "o" ? 1 : mode == "b" ? 2 : 0;
            if (mode == "i" || mode == "b" || mode == "v") {
                a.hasDefault = inputSeen >= inputs - defaults;
                ++inputSeen;
            }
            // a procedure's OUT arguments come back as PostgreSQL's INOUT ones
            if (!rt.function && mode == "b" && a.name.rfind("O$", 0) == 0) a.name = a.name.substr(2), a.mode = 1;
            rt.args.push_back(a);
        }
        if (rt.function) {
            if (!result && ret != pgoid::kVoid && ret != pgoid::kRecord) result = itemOfType(ret);
            if (!result) {
                DescItem none;
                none.mode = 1;
                result = none;
            }
            result->mode = 1;
            rt.args.insert(rt.args.begin(), *result);
        }
        out.push_back(std::move(rt));
    }
}

}  // namespace tsrv
