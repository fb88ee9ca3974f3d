// PL/SQL blocks on PostgreSQL: the translated block runs as a procedure
// whose in/out parameters are the binds (index-by tables as arrays), made
// once for all sessions where it can be, else once in the session.
#include "protocol/PlsqlExecutor.h"

#include <algorithm>
#include <cstdio>

namespace tsrv {

namespace {

SqlError WrongType() { return OraErr(6550, "line 1, column 1:\nPLS-00382: expression is of wrong type"); }

std::string DollarQuoted(const std::string& body) {
    std::string tag = "$ora$";
    for (int k = 0; body.find(tag) != std::string::npos && k < 1000; ++k) tag = "$ora" + std::to_string(k) + "$";
    return tag + body + tag;
}

uint64_t Fnv(const std::string& s) {
    uint64_t h = 1469598103934665603ull;
    for (unsigned char c : s) h = (h ^ c) * 1099511628211ull;
    return h;
}

// PostgreSQL's most arguments of a routine.
constexpr size_t kMostArguments = 100;

bool IsArray(const Cursor& c, size_t i) { return i < c.binds.size() && (c.binds[i].flags & kBindArray); }

// An object bind of an index-by table's type: the composite of its keys and
// elements the routines' parameters take, in one value.
bool IsIndexTable(const Cursor& c, size_t i) {
    return i < c.binds.size() && c.binds[i].type == kNamedType && c.binds[i].object && c.binds[i].object->type.indexed;
}

// Whether the block's binds leave nothing that lives on in the transaction
// after its call (a cursor it opened, a LOB or object value read later).
bool BindsHoldNothing(const Cursor& c) {
    for (const Cursor::BindMeta& b : c.binds)
        if (b.type == kCursor || b.type == kClob || b.type == kBlob || b.type == kBfile || b.type == kNamedType) return false;
    return true;
}

// The PostgreSQL type of bind i (of Oracle type type): an object's is its
// type's.
std::string BindPgType(const Cursor& c, size_t i, uint8_t type) {
    // an index-by table's: its keys and elements, as the routines' parameters
    // take it (an OUT argument must be of the very type)
    if (IsIndexTable(c, i) && !IsArray(c, i)) return c.binds[i].object->pgType;
    if (type == kNamedType && i < c.binds.size() && c.binds[i].object)
        return c.binds[i].object->pgType + (IsArray(c, i) ? "[]" : "");
    // a REF passed to a routine's REF parameter: of that type
    if (type == kRef && i < c.plan.bindUses.size() && !c.plan.bindUses[i].refType.empty() && !IsArray(c, i))
        return c.plan.bindUses[i].refType;
    return PgTypeNameOfBind(type, IsArray(c, i));
}

}  // namespace

// The block's body when its binds travel as one array of texts (ora$args):
// each bind a variable of its type, read from the array, and written back to
// it when the block ends.
std::string PlsqlExecutor::PackedBody(const Cursor& c, const std::function<bool(size_t)>& isArray) {
    const size_t n = std::max(c.plan.bindNames.size(), c.binds.size());
    const std::string& sql = c.plan.sql;
    const std::string directive = "#variable_conflict use_column\n";
    const std::string inner = sql.rfind(directive, 0) == 0 ? sql.substr(directive.size()) : sql;
    // a RETURN would leave before the binds are written back
    if (inner.find("\nRETURN;") != std::string::npos)
        throw OraErr(6550, "line 1, column 1:\nPLS-00999: RETURN in a block of more than 100 binds is not supported by this server");
    std::string decls, back;
    for (size_t i = 0; i < n; ++i) {
        const uint8_t type = i < c.binds.size() ? c.binds[i].type : static_cast<uint8_t>(kVarchar);
        const std::string pgType = BindPgType(c, i, type);
        const std::string var = "b" + std::to_string(i + 1), arg = "ora$args[" + std::to_string(i + 1) + "]";
        // binary values by their hex text (a cast from text reads Oracle's RAW text)
        const bool binary = !isArray(i) && (type == kRaw || type == kLongRaw || type == kBlob);
        if (binary) {
            decls += var + " " + pgType + " := CAST(pg_catalog.decode(pg_catalog.substr(" + arg + ", 3), 'hex') AS " + pgType + ");\n";
            back += (i ? ", " : "") + std::string("'\\x' || pg_catalog.encode(") + var + ", 'hex')";
        } else {
            decls += var + " " + pgType + " := CAST(" + arg + " AS " + pgType + ");\n";
            back += (i ? ", " : "") + std::string("CAST(") + var + " AS text)";
        }
    }
    return directive + "DECLARE\n" + decls + "BEGIN\n" + inner + ";\nora$args := ARRAY[" + back + "];\nEND";
}

// A table where a value is used, or the other way round: the block's error.
void PlsqlExecutor::CheckShapes(const Cursor& c) {
    for (size_t i = 0; i < c.plan.bindUses.size(); ++i) {
        const BindUse& u = c.plan.bindUses[i];
        if ((IsArray(c, i) && u.asScalar) || (!IsArray(c, i) && !IsIndexTable(c, i) && u.asArray)) throw WrongType();
        if (u.copyOf > 0 && IsArray(c, i) != IsArray(c, static_cast<size_t>(u.copyOf - 1))) throw WrongType();
    }
}

// The CALL of the block's procedure and its parameters: the binds one by
// one, or all in one array of texts when packed.
std::string PlsqlExecutor::CallOf(const Cursor& c, const std::string& name, const std::vector<SqlValue>& input, size_t n,
                                  bool packed, std::vector<PgParam>& params) const {
    auto isArray = [&](size_t i) { return IsArray(c, i); };
    std::string call = std::string("CALL ") + name + "(";
    if (packed) {
        std::vector<SqlValue> all(n);
        for (size_t i = 0; i < n; ++i) {
            const uint8_t type = i < c.binds.size() ? c.binds[i].type : static_cast<uint8_t>(kVarchar);
            if (isArray(i)) {
                auto it = c.inArrays.find(i);
                std::vector<SqlValue> elements = it == c.inArrays.end() ? std::vector<SqlValue>{} : it->second;
                for (auto& e : elements) e.ora = e.ora ? e.ora : type;
                all[i].kind = SqlValue::Text;
                all[i].s = ArrayLiteral(elements);
            } else if (i < input.size()) {
                all[i] = input[i];
            }
        }
        PgParam p;
        p.isNull = false;
        p.value = ArrayLiteral(all);
        params.push_back(std::move(p));
        call += "CAST($1 AS text[])";
    }
    for (size_t i = 0; i < n && !packed; ++i) {
        uint8_t type = i < c.binds.size() ? c.binds[i].type : static_cast<uint8_t>(kVarchar);
        PgParam p;
        if (isArray(i)) {
            auto it = c.inArrays.find(i);
            std::vector<SqlValue> elements = it == c.inArrays.end() ? std::vector<SqlValue>{} : it->second;
            for (auto& e : elements) e.ora = e.ora ? e.ora : type;
            p.isNull = false;
            p.value = ArrayLiteral(elements);
            p.type = 0;
        } else {
            SqlValue v = i < input.size() ? input[i] : SqlValue{};
            if (v.IsNull()) v.ora = type;
            p = ParamOf(v, db_.TypeIds());
            if (p.binary) {
                p.type = pgoid::kBytea;
            } else {
                p.type = 0;
                p.binary = false;
            }
        }
        params.push_back(std::move(p));
        call += (i ? ", " : "") + std::string("CAST($") + std::to_string(i + 1) + " AS " + BindPgType(c, i, type) + ")";
    }
    call += ")";
    return call;
}

// The block's output values: one row of its INOUT parameters (or of the
// packed array of texts).
PlsqlValues PlsqlExecutor::Outputs(const Cursor& c, const PgResult& r, size_t n, bool packed) const {
    auto isArray = [&](size_t i) { return IsArray(c, i); };
    PlsqlValues out;
    out.values.resize(n);
    if (r.Rows() < 1) return out;
    const std::vector<SqlValue> texts = packed && r.Fields() > 0 && !r.IsNull(0, 0) ? ArrayElements(r.Text(0, 0), PgKind::Text)
                                                                                  : std::vector<SqlValue>{};
    for (size_t i = 0; i < n && (packed || static_cast<int>(i) < r.Fields()); ++i) {
        const int col = static_cast<int>(i);
        if (packed ? i >= texts.size() || texts[i].IsNull() : r.IsNull(0, col)) {
            if (isArray(i)) out.arrays[i] = {};
            continue;
        }
        uint8_t type = i < c.binds.size() ? c.binds[i].type : static_cast<uint8_t>(kVarchar);
        PgKind kind = KindOf(PgTypeOfBind(type, db_.TypeIds()), db_.TypeIds());
        const std::string text = packed ? texts[i].s : std::string();
        if (isArray(i)) out.arrays[i] = ArrayElements(packed ? text : r.Text(0, col), kind);
        else if (packed) out.values[i] = ValueOf(text.data(), text.size(), kind);
        else out.values[i] = ValueOf(r.Value(0, col), static_cast<size_t>(r.Length(0, col)), kind);
        if (type == kNamedType && !isArray(i)) out.values[i].ora = kNamedType;  // the object's text
    }
    for (size_t i = 0; i < n; ++i) {
        const uint8_t dir = i < c.plan.bindDirs.size() ? c.plan.bindDirs[i] : kBindDirInput;
        if (dir == kBindDirInput || !isArray(i)) continue;
        if (out.arrays[i].size() > c.binds[i].maxElements)
            throw OraErr(6513, "PL/SQL: index for PL/SQL table out of range for host language array");
    }
    return out;
}

PlsqlValues PlsqlExecutor::Run(Cursor& c, const std::vector<SqlValue>& input, const std::function<void()>& ran) {
    const size_t n = std::max(c.plan.bindNames.size(), c.binds.size());
    auto isArray = [&](size_t i) { return IsArray(c, i); };
    CheckShapes(c);
    // the procedure, made once per text and bind types in the session; more
    // binds than a routine takes arguments travel as one array of texts
    const bool packed = n > kMostArguments;
    std::string signature, body = c.plan.sql;
    if (packed) {
        signature = "INOUT ora$args text[]";
        body = PackedBody(c, isArray);
    } else {
        for (size_t i = 0; i < n; ++i) {
            uint8_t type = i < c.binds.size() ? c.binds[i].type : static_cast<uint8_t>(kVarchar);
            signature += (i ? ", " : "") + std::string("INOUT b") + std::to_string(i + 1) + " " + BindPgType(c, i, type);
        }
    }
    // the procedure's name from its text and bind types: one for all
    // sessions, else one of the session's own
    char hash[32];
    std::snprintf(hash, sizeof hash, "ora_blk_%016llx", static_cast<unsigned long long>(Fnv(body + "|" + signature)));
    auto createOf = [&](const std::string& name) {
        return "CREATE OR REPLACE PROCEDURE " + name + "(" + signature + ") LANGUAGE plpgsql AS " + DollarQuoted(body);
    };
    // what the block needs made first (record types, local subprograms):
    // made once for all sessions
    for (const std::string& made : c.plan.ddl) db_.SharedProcedure(made, made);
    const bool shared = !c.plan.plsqlCommits && db_.SharedProcedure(std::string("ora.") + hash, createOf(std::string("ora.") + hash));
    const std::string name = (shared ? "ora." : "pg_temp.") + std::string(hash);
    std::vector<PgParam> params;
    const std::string call = CallOf(c, name, input, n, packed, params);
    const std::string create = createOf(name);
    // a block that changes no data needs no transaction of its own
    const bool alone = shared && !c.plan.plsqlWrites && !c.plan.isDdl && BindsHoldNothing(c);
    PgResult r;
    auto run = [&]() {
        if (c.plan.plsqlCommits) {
            // COMMIT and ROLLBACK inside: the procedure runs outside a
            // transaction block (pending work is committed first)
            dbs_.Commit();
            r = dbs_.Autonomous(create, call, params);
        } else {
            if (!shared && !madeBlocks_.count(name)) dbs_.Statement(create, {}, false);
            madeBlocks_.insert(name);
            r = alone ? dbs_.StatementAlone(call, params) : dbs_.Statement(call, params, false);
            if (c.plan.plsqlWrites) dbs_.WorkIfHeld();
        }
    };
    try {
        run();
    } catch (const SqlError& e) {
        // the procedure went with a rolled-back transaction: made again
        if (e.code != 904 && e.code != 6550) throw;
        if (shared || !madeBlocks_.count(name)) throw;
        madeBlocks_.erase(name);
        run();
    }
    if (c.plan.isDdl) db_.DdlDone();
    // a block of the session's start that changes no data: new backends
    // compile it before their sessions come
    constexpr int kStartBlocks = 3;
    if (blocksRun_ < kStartBlocks && shared && !c.plan.plsqlWrites && !c.plan.isDdl) {
        std::string warm = "CALL " + name + "(" + (packed ? "CAST(NULL AS text[])" : "");
        for (size_t i = 0; i < n && !packed; ++i) {
            uint8_t type = i < c.binds.size() ? c.binds[i].type : static_cast<uint8_t>(kVarchar);
            warm += (i ? ", " : "") + std::string("CAST(NULL AS ") + BindPgType(c, i, type) + ")";
        }
        db_.StartBlocks().Note(dbs_.User(), dbs_.StartSettings(), c.plan.sql, warm + ")");
    }
    ++blocksRun_;
    ran();
    return Outputs(c, r, n, packed);
}

}  // namespace tsrv
