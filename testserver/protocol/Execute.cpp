// The statement calls: execute (94), re-execute (4, 78) and fetch (5).
#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <map>
#include <sstream>

#include "dialect/ErrorMap.h"
#include "dialect/SqlTokens.h"
#include "protocol/Session.h"

namespace tsrv {

namespace {

// a client's defines: one per column of a query it fetches
constexpr uint32_t kMaxDefines = 65535;
// binds of a refused statement read past; a count beyond any client's reach
// ends the connection
constexpr uint32_t kMaxBindsReadPast = 1u << 24;
// ORA-01438: value larger than specified precision allowed for this column
constexpr int kValueTooLarge = 1438;
// the longest string value the server announces (MAX_STRING_SIZE EXTENDED)
constexpr uint32_t kMaxStringSize = 32767;
constexpr uint32_t kMaxRows = 1000000;
constexpr size_t kRowsPerBreakLook = 4096;
// rows read from PostgreSQL in one go when nothing asks for a number
constexpr uint32_t kMinBatch = 64;

// Whether a text is a query, by its first word as its translation tells it
// (for a text that does not translate: a query brings one row of binds).
bool QueryText(const std::string& sql) {
    const Toks t = Tokenize(sql);
    const size_t f = NextSig(t, 0);
    return f < t.size() && (Is(t[f], "SELECT") || Is(t[f], "WITH") || Is(t[f], "("));
}

}  // namespace

// Each list is announced by its count, then a marker byte (0xFE), each value
// behind a chunk length, and a closing 0; the texts follow their length.
// Row offset 0 is written in the long form (1, 0): readers that scan the
// list for its closing 0 byte must not stop at it.
void WriteBatchErrors(TtcWriter& w, const std::vector<BatchError>& batch) {
    const auto n = static_cast<uint16_t>(std::min<size_t>(batch.size(), 65535));
    w.UB2(n);
    w.UB1(0xFE);
    for (size_t i = 0; i < n; ++i) { w.UB4(1); w.UB2(static_cast<uint16_t>(batch[i].code)); }
    w.UB1(0);
    w.UB4(n);
    w.UB1(0xFE);
    for (size_t i = 0; i < n; ++i) {
        w.UB4(1);
        if (batch[i].offset == 0) { w.UB1(1); w.UB1(0); }
        else w.UB4(batch[i].offset);
    }
    w.UB1(0);
    w.UB2(n);
    w.UB1(0xFE);
    for (size_t i = 0; i < n; ++i) {
        w.UB2(static_cast<uint16_t>(batch[i].text.size()));
        w.Run(batch[i].text);
        w.UB1(1);
        w.UB1(0);
    }
}

// One metadata record per bind or define; below TTC level 5 the record ends
// after the continuation flags.
Cursor::BindMeta Session::ReadParamRecord() {
    Cursor::BindMeta m;
    m.type = in_.UB1();
    m.flags = in_.UB1();
    in_.UB1();  // precision
    if (sb1Universal_) in_.SB4(); else in_.UB1();  // scale, an SB1 field
    m.size = in_.UB4();
    m.maxElements = in_.UB4();
    m.contFlags = in_.UB8();
    if (legacy_) {
        m.csfrm = m.type == kVarchar || m.type == kChar || m.type == kLong ? 1 : 0;
    } else {
        uint32_t oidLen = in_.UB4();
        if (oidLen > 0) {
            m.typeOid = in_.Run();
            in_.UB4();  // version
        } else {
            in_.UB2();
        }
        in_.UB2();
        m.csfrm = in_.UB1();
        m.lobPrefetch = in_.UB4();
        if (fieldVersion_ >= 8) in_.UB4();
    }
    return m;
}

// The callers refuse more binds than a statement takes before they get here.
std::vector<Cursor::BindMeta> Session::ReadParamMeta(uint32_t count) {
    if (count > std::max(kMaxBinds, kMaxDefines)) throw ProtocolError("too many binds or defines");
    std::vector<Cursor::BindMeta> out;
    out.reserve(count);
    for (uint32_t i = 0; i < count; ++i) out.push_back(ReadParamRecord());
    return out;
}

// Outside PL/SQL the values longer than the longest string (the long form of
// their types) travel behind all the others of their row.
bool Session::TravelsLast(const Cursor::BindMeta& m) {
    return m.size > kMaxStringSize && !(m.flags & kBindArray) &&
           (m.type == kVarchar || m.type == kChar || m.type == kRaw || m.type == kLong || m.type == kLongRaw);
}

std::vector<std::vector<SqlValue>> Session::ReadBindRows(Cursor& c, uint32_t rowCount, bool readMeta, uint32_t numBinds) {
    if (readMeta && numBinds > kMaxBinds) {
        SkipBindValues(ReadBindForms(numBinds), rowCount, c.plan);
        throw TooManyBinds();
    }
    if (readMeta) c.binds = ReadParamMeta(numBinds);
    ResolveObjectBinds(c.binds);
    std::vector<std::vector<SqlValue>> rows;
    if (c.binds.empty()) return rows;
    if (rowCount > kMaxRows) throw ProtocolError("too many bind rows");
    if (c.binds.size() == c.plan.returnBinds.size()) {
        // only RETURNING binds: the client sends no bind rows
        rows.assign(std::max<uint32_t>(rowCount, 1), std::vector<SqlValue>(c.binds.size()));
        return rows;
    }
    bool unsupported = false;
    std::optional<SqlError> passError;  // raised once all binds are read
    std::optional<SqlError> objectError;  // held until the rows are read whole
    c.inArrays.clear();
    c.lobInputs.clear();
    c.bindError = 0;
    auto deferred = [&c](const Cursor::BindMeta& m) { return !c.plan.isPlsql && TravelsLast(m); };
    std::vector<size_t> order;
    order.reserve(c.binds.size());
    for (size_t bi = 0; bi < c.binds.size(); ++bi)
        if (!deferred(c.binds[bi])) order.push_back(bi);
    for (size_t bi = 0; bi < c.binds.size(); ++bi)
        if (deferred(c.binds[bi])) order.push_back(bi);
    for (uint32_t r = 0; r < rowCount; ++r) {
        if (in_.UB1() != kMsgRowData) throw ProtocolError("bind row expected");
        std::vector<SqlValue> row(c.binds.size());
        for (const size_t bi : order) {
            const auto& m = c.binds[bi];
            if (std::find(c.plan.returnBinds.begin(), c.plan.returnBinds.end(), static_cast<int>(bi + 1)) !=
                c.plan.returnBinds.end()) {
                continue;  // returned by the statement, not sent
            }
            auto one = [&]() -> SqlValue {
                uint8_t first = in_.UB1();
                if (m.type == kBoolean && first == 253) { in_.UB1(); return SqlValue{}; }
                if (m.type == kCursor) {
                    // a REF CURSOR: 1 and the cursor's id (0 for a new one, whose
                    // value comes from the block); an open query of the session
                    // goes in from the row its client reached
                    SqlValue v;
                    v.ora = kCursor;
                    if (first == 0 || in_.UB4After(first) == 0) return v;
                    const uint32_t id = in_.UB4();
                    if (id == 0) return v;
                    try {
                        // a block may be given back a cursor it opened before
                        // (clients reuse their cursor variables): as a new one
                        if (!PassCursor(id, v) && !c.plan.isPlsql) unsupported = true;
                    } catch (const SqlError& e) {
                        if (!passError) passError = e;
                    }
                    return v;
                }
                if (m.type == kRef) {
                    // a REF: its bytes as one run, typed as the REFs to its type
                    bool isNull = false;
                    Bytes ref = in_.RunAfter(first, &isNull);
                    SqlValue v;
                    v.ora = kNamedType;
                    if (m.object) {
                        try {
                            v.i = objectTypes_.RefPgOid(dbs_->Pg(), m.object->type, db_.DdlEpoch());
                        } catch (const PgFailure&) {
                        }
                    }
                    if (v.i == 0 && !objectError) objectError = OraErr(21700, "object does not exist or is marked for delete");
                    if (isNull || ref.empty()) return v;
                    v.kind = SqlValue::Text;
                    v.s = PgTextOfRefBytes(ref);
                    return v;
                }
                if (m.type == kNamedType) {
                    try {
                        return ObjectBindValue(m, first);
                    } catch (const SqlError& e) {
                        if (!objectError) objectError = e;
                        return SqlValue{};
                    }
                }
                if (m.type == kClob || m.type == kBlob || m.type == kBfile) {
                    // a locator: its length, then its bytes
                    const uint32_t n = in_.UB4After(first);
                    SqlValue v;
                    v.ora = m.type;
                    if (n == 0) return v;
                    Bytes loc = in_.Run();
                    if (r == 0) c.lobInputs[bi] = loc;
                    int error = 0;
                    v = LobBindValue(loc, m.type, error);
                    if (error && !c.bindError) c.bindError = error;
                    return v;
                }
                bool isNull = false;
                Bytes b = in_.RunAfter(first, &isNull);
                if (isNull) { SqlValue v; v.ora = m.type == kChar || m.type == kLong ? uint8_t(kVarchar) : m.type; return v; }
                return DecodeValue(b, m.type, m.csfrm);
            };
            if (m.flags & kBindArray) {
                // an index-by table: the count, then the elements
                uint32_t n = in_.UB4();
                if (n > kMaxRows) throw ProtocolError("bind array too long");
                std::vector<SqlValue> elements;
                for (uint32_t k = 0; k < n; ++k) elements.push_back(one());
                if (!c.plan.isPlsql) unsupported = true;
                c.inArrays[bi] = std::move(elements);
            } else {
                row[bi] = one();
            }
        }
        rows.push_back(std::move(row));
    }
    if (passError) throw *passError;
    if (unsupported) throw OraErr(3115, "unsupported network datatype or representation");
    if (objectError) throw *objectError;
    if (c.bindError == 22922) throw OraErr(22922, "nonexistent LOB value");
    if (c.bindError) throw OraErr(22275, "invalid LOB locator specified");
    return rows;
}

namespace {

// How a bind's value travels, as far as reading past it goes; an index-by
// table's form has bfArray added.
enum BindForm : uint8_t {
    bfNone,     // not sent (a RETURNING bind)
    bfRun,      // a run: its length, then its bytes
    bfLongRun,  // a run that outside PL/SQL travels behind the others of its row
    bfBoolean,  // 253 and one byte for NULL, else a run
    bfCursor,   // a REF CURSOR: a flag, then the cursor's id
    bfObject,   // an object's header and image
    bfLob,      // a locator: its length, then its bytes
    bfArray = 0x80,  // an index-by table: its count, then the elements
};

}  // namespace

SqlError Session::TooManyBinds() { return OraErr(1745, "invalid host/bind variable name"); }

// How each bind's value travels, from the metadata of a statement with more
// binds than it may have: one byte a bind, collected as the records arrive.
std::vector<uint8_t> Session::ReadBindForms(uint32_t count) {
    if (count > kMaxBindsReadPast) throw ProtocolError("too many binds");
    std::vector<uint8_t> forms;
    for (uint32_t i = 0; i < count; ++i) {
        const Cursor::BindMeta m = ReadParamRecord();
        uint8_t form = bfRun;
        if (TravelsLast(m)) form = bfLongRun;
        else if (m.type == kBoolean) form = bfBoolean;
        else if (m.type == kCursor) form = bfCursor;
        else if (m.type == kNamedType) form = bfObject;
        else if (m.type == kClob || m.type == kBlob || m.type == kBfile) form = bfLob;
        if (m.flags & kBindArray) form |= bfArray;
        forms.push_back(form);
    }
    return forms;
}

// The rows of values of those binds, read as ReadBindRows reads them and
// dropped.
void Session::SkipBindValues(std::vector<uint8_t> forms, uint32_t rowCount, const Plan& plan) {
    if (forms.empty()) return;
    if (rowCount > kMaxRows) throw ProtocolError("too many bind rows");
    for (const int rb : plan.returnBinds)
        if (rb >= 1 && static_cast<size_t>(rb) <= forms.size()) forms[static_cast<size_t>(rb - 1)] = bfNone;
    auto one = [this](uint8_t form) {
        const uint8_t first = in_.UB1();
        switch (form) {
            case bfBoolean:
                if (first == 253) { in_.UB1(); return; }
                break;
            case bfCursor:
                if (first != 0 && in_.UB4After(first) != 0) in_.UB4();
                return;
            case bfObject: ReadObjectImage(first); return;
            case bfLob:
                if (in_.UB4After(first) != 0) in_.Run();
                return;
            default: break;
        }
        bool isNull = false;
        in_.RunAfter(first, &isNull);
    };
    auto skip = [&](uint8_t form) {
        if (form == bfNone) return;
        if (!(form & bfArray)) { one(form); return; }
        const uint32_t n = in_.UB4();
        if (n > kMaxRows) throw ProtocolError("bind array too long");
        for (uint32_t k = 0; k < n; ++k) one(static_cast<uint8_t>(form & ~bfArray));
    };
    const bool longLast = !plan.isPlsql;
    for (uint32_t r = 0; r < rowCount; ++r) {
        if (in_.UB1() != kMsgRowData) throw ProtocolError("bind row expected");
        for (const uint8_t form : forms)
            if (!longLast || form != bfLongRun) skip(form);
        if (longLast)
            for (const uint8_t form : forms)
                if (form == bfLongRun) skip(form);
    }
}

// An open query of the session bound as a REF CURSOR: a PostgreSQL cursor
// of its text and parameters, past the rows its client already has; its
// name is the value. Closed after the call unless the statement closed it.
bool Session::PassCursor(uint32_t id, SqlValue& v) {
    auto it = cursors_.find(id);
    if (it == cursors_.end()) throw OraErr(1001, "invalid cursor");
    Cursor& q = *it->second;
    if (!q.plan.isQuery || q.plan.sql.empty() || q.plan.generator || q.plan.forUpdate || q.failed) return false;
    // its binds' values are those it ran with: one not run has none
    if (q.params.size() != q.plan.bindNames.size()) throw OraErr(24338, "statement handle not executed");
    // held: the statement may commit (a procedure it calls)
    std::string portal = dbs_->DeclareHeld(q.plan.sql, q.params);
    passedPortals_.push_back(portal);
    dbs_->Move(portal, static_cast<int64_t>(q.rowsSent));
    v = SqlValue::OfText(portal);
    v.ora = kCursor;
    return true;
}

void Session::ClosePassedCursors() {
    for (const std::string& portal : passedPortals_) {
        try {
            dbs_->CloseHeld(portal);
        } catch (...) {
        }
    }
    passedPortals_.clear();
}

// The types of the object binds, by their type OIDs (none for an unknown one:
// its values are refused).
void Session::ResolveObjectBinds(std::vector<Cursor::BindMeta>& binds) {
    for (auto& m : binds) {
        if ((m.type != kNamedType && m.type != kRef) || m.object || m.typeOid.empty()) continue;
        try {
            m.object = objectTypes_.ByTypeOid(dbs_->Pg(), m.typeOid, db_.DdlEpoch(), db_.TypeIds());
        } catch (const PgFailure&) {
        } catch (const SqlError&) {
        }
    }
}

// An object bind's image, after the first byte of its header: the type OID,
// OID and snapshot (each a length and bytes), version, the image's length,
// flags, then the image.
Bytes Session::ReadObjectImage(uint8_t first) {
    if (in_.UB4After(first) > 0) in_.Run();  // type OID
    if (in_.UB4() > 0) in_.Run();            // OID
    if (in_.UB4() > 0) in_.Run();            // snapshot
    in_.UB4();                               // version
    const uint32_t length = in_.UB4();
    in_.UB4();                               // flags
    return length > 0 ? in_.Run() : Bytes{};
}

// An object bind's value as the PostgreSQL text of the value, typed by its
// PostgreSQL type.
SqlValue Session::ObjectBindValue(const Cursor::BindMeta& m, uint8_t first) {
    const Bytes image = ReadObjectImage(first);
    if (!m.object) throw OraErr(21700, "object does not exist or is marked for delete");
    SqlValue v;
    v.ora = kNamedType;
    v.i = m.object->pgOid;
    if (image.empty()) return v;
    v.kind = SqlValue::Text;
    v.s = PgTextOfObjValue(*m.object, UnpickleImage(m.object->type, image), objLobs_, db_.TypeIds());
    return v;
}

std::vector<PgParam> Session::ParamsOf(const std::vector<SqlValue>& binds) const {
    std::vector<PgParam> out;
    out.reserve(binds.size());
    for (const SqlValue& v : binds) out.push_back(ParamOf(v, db_.TypeIds()));
    return out;
}

void Session::OnExecute() {
    uint32_t options = in_.UB4();
    uint32_t cursorId = in_.UB4();
    uint8_t sqlPtr = in_.UB1();
    uint32_t sqlLen = in_.UB4();
    in_.UB1();
    uint32_t al8i4Len = in_.UB4();
    in_.UB1();
    in_.UB1();
    in_.UB4();
    uint32_t numIters = in_.UB4();
    in_.UB4();
    in_.UB1();
    uint32_t numBinds = in_.UB4();
    for (int i = 0; i < 5; ++i) in_.UB1();
    uint8_t defPtr = in_.UB1();
    uint32_t numDefs = in_.UB4();
    in_.UB4();
    in_.UB1(); in_.UB1(); in_.UB1(); in_.UB4(); in_.UB1(); in_.UB4(); in_.UB4();
    in_.UB1(); in_.UB4(); in_.UB1();
    if (fieldVersion_ >= 8) {
        in_.UB1(); in_.UB4(); in_.UB1(); in_.UB4(); in_.UB1();
        if (fieldVersion_ >= 9) { in_.UB1(); in_.UB4(); }
    }
    if (sqlLen > kMaxRun || al8i4Len > 64 || numDefs > kMaxDefines) throw ProtocolError("execute values too large");
    std::string sql;
    if (sqlPtr) {
        if (convLength_) {
            sql = in_.Str();
        } else {
            Bytes raw = in_.Raw(sqlLen);
            sql.assign(raw.begin(), raw.end());
        }
    }
    std::vector<uint32_t> al8i4(al8i4Len);
    for (auto& v : al8i4) v = in_.UB4();
    uint32_t execCount = al8i4Len > 1 ? al8i4[1] : 1;
    uint32_t execFlags = al8i4Len > 9 ? al8i4[9] : 0;
    // the defines come before the binds
    std::vector<Cursor::BindMeta> defines;
    if (defPtr && numDefs > 0) defines = ReadParamMeta(numDefs);

    // a call refused before it runs: its binds are read with a scratch
    // cursor; the refusal is the answer, not what the values would have met
    auto readPast = [&](uint32_t rowCount) {
        Cursor scratch;
        try {
            ReadBindRows(scratch, rowCount, numBinds > 0, numBinds);
        } catch (const SqlError&) {
        }
    };
    Cursor* c = nullptr;
    std::unique_ptr<Cursor> fresh;
    auto it = cursors_.find(cursorId);
    if (cursorId != 0 && it != cursors_.end()) c = it->second.get();
    else if (!sqlPtr) {
        readPast(1);
        throw OraErr(1001, "invalid cursor");
    } else {
        fresh = std::make_unique<Cursor>();
        fresh->db = dbs_.get();
        c = fresh.get();
    }
    bool isQueryGuess = sqlPtr ? false : c->plan.isQuery;

    if (sqlPtr) {
        try {
            c->CloseQuery();
            c->planEpoch = db_.DdlEpoch();
            c->plan = TranslateText(sql);
            db_.CountParse(id_);
            c->described = false;
            c->defineMeta.clear();
            c->rowTypes.clear();
        } catch (const SqlError& e) {
            readPast(QueryText(sql) ? 1 : execCount);
            SendError(Placed(e, sql));
            return;
        }
        c->sqlText = sql;
        isQueryGuess = c->plan.isQuery;
        // a new text without binds leaves none of the earlier text's
        if (numBinds == 0) c->binds.clear();
    }
    if (c->plan.readsSessionStats && (options & kOptExecute)) PublishSessionStats();
    const uint32_t orientation = al8i4Len > 11 ? al8i4[10] : 0, position = al8i4Len > 11 ? al8i4[11] : 0;
    // a scrollable cursor's move or fetch sends the bind types, not their values
    const bool scroll = !sqlPtr && c->plan.isQuery && (execFlags & kExecScrollable) && IsScrollMove(orientation, position);
    uint32_t rowCount = scroll ? 0 : isQueryGuess ? 1 : execCount;
    // a call on an open cursor that neither binds nor executes (the define
    // call of a query run with binds, a describe) brings no bind rows
    const bool noBindRows = !(options & (kOptExecute | kOptBind)) && !sqlPtr && numBinds == 0;
    std::vector<std::vector<SqlValue>> rows;
    if (!noBindRows) rows = ReadBindRows(*c, rowCount, numBinds > 0, numBinds);
    if (!sqlPtr && !scroll && (options & kOptExecute)) {
        try {
            TranslateAgainAfterDdl(*c);
        } catch (const SqlError& e) {
            SendError(Placed(e, c->sqlText));
            return;
        }
    }
    if (fresh) {
        fresh->id = NewCursorId();
        c = fresh.get();
        cursors_[c->id] = std::move(fresh);
    }
    const bool defined = !defines.empty();
    if (defined) {
        c->defineMeta = std::move(defines);
        ApplyDefines(*c);
    }
    if (scroll) {
        ScrollCursor(*c, orientation, position, numIters, (options & kOptExecute) != 0);
        return;
    }
    if (!(options & (kOptExecute | kOptBind)) && !c->plan.isQuery && c->plan.kind != Plan::Ddl) {
        // a parse of DML or PL/SQL: nothing runs (DDL runs when parsed)
        SendOk(c->id, 0);
        return;
    }
    if (!(options & kOptExecute) && !sqlPtr && c->plan.isQuery && (defined || c->plan.sql.empty())) {
        // the define call of an executed query, or the first fetch of a REF
        // CURSOR: rows from where it stands
        // the clients that read a LOB's length with its locator, defining the
        // LOB columns of a query they executed, get the rows they prefetch
        // with the defines (without a fetch option, as their LOB queries
        // are not prefetched otherwise)
        if (defined && (lobCaps_ & kLobCapsLengthWithLocator) && numIters > 0 && execCount > 0) options |= kOptFetch;
        DefineAndFetch(*c, options, numIters > 0 ? numIters : execCount);
        return;
    }
    RunCursor(*c, options, numIters, execCount, execFlags, rows, true);
}

// PostgreSQL places an error in the translated text: the word there is
// looked for in the client's text (the first of it as a whole word).
int Session::ErrorOffset(const SqlError& e, const Cursor& c) {
    if (e.offset != 0 || e.pgPosition <= 0) return e.offset;
    const std::string& pg = c.plan.sql;
    // the position counts characters from 1
    size_t at = 0;
    for (int chars = 1; at < pg.size() && chars < e.pgPosition; ++chars) {
        ++at;
        while (at < pg.size() && (static_cast<uint8_t>(pg[at]) & 0xC0) == 0x80) ++at;
    }
    auto wordChar = [](char ch) {
        return std::isalnum(static_cast<unsigned char>(ch)) || ch == '_' || ch == '$' || ch == '#' ||
               (static_cast<uint8_t>(ch) & 0x80);
    };
    if (at < pg.size() && pg[at] == '"') ++at;
    // the word, or a qualified name (q.column) as a whole
    size_t end = at;
    while (end < pg.size() && wordChar(pg[end])) ++end;
    if (end == at) return 0;
    const size_t first = end;
    while (end + 1 < pg.size() && pg[end] == '.' && wordChar(pg[end + 1])) {
        ++end;
        while (end < pg.size() && wordChar(pg[end])) ++end;
    }
    const std::string& text = c.sqlText;
    auto find = [&](std::string word) -> int {
        for (char& ch : word) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
        for (size_t k = 0; k + word.size() <= text.size(); ++k) {
            if (k > 0 && (wordChar(text[k - 1]) || text[k - 1] == '.')) continue;
            if (k + word.size() < text.size() && wordChar(text[k + word.size()])) continue;
            bool same = true;
            for (size_t j = 0; j < word.size() && same; ++j)
                same = std::tolower(static_cast<unsigned char>(text[k + j])) == word[j];
            if (same) return static_cast<int>(k);
        }
        return -1;
    };
    int k = find(pg.substr(at, end - at));
    if (k < 0 && end != first) k = find(pg.substr(at, first - at));
    return k < 0 ? 0 : k;
}

// A cursor PL/SQL opened (a REF CURSOR's value, an implicit result) becomes
// one of the session's, fetched as a query's.
uint32_t Session::AdoptCursor(const std::string& portal) {
    auto c = std::make_unique<Cursor>();
    c->db = dbs_.get();
    c->id = NewCursorId();
    c->plan.kind = Plan::Query;
    c->plan.isQuery = true;
    c->plan.commandType = 3;
    PgResult r = dbs_->DescribePortal(portal);
    const int n = r.Fields();
    c->columns.assign(static_cast<size_t>(n), ColumnType{});
    c->names.assign(static_cast<size_t>(n), "");
    c->kinds.assign(static_cast<size_t>(n), PgKind::Text);
    for (int i = 0; i < n; ++i) {
        const size_t k = static_cast<size_t>(i);
        const unsigned type = PQftype(r.get(), i);
        c->columns[k] = describer_->ResultColumn(r, i);
        c->kinds[k] = KindOf(type, db_.TypeIds());
        c->names[k] = OracleName(PQfname(r.get(), i));
    }
    LiteralColumnTypes(portal, r, *c);
    c->portal = dbs_->Adopt(portal);
    c->described = true;
    c->describedEpoch = db_.DdlEpoch();
    c->exhausted = false;
    c->failed = false;
    c->endUntold = true;
    c->rowsSent = 0;
    ApplyDefines(*c);
    const uint32_t id = c->id;
    cursors_[id] = std::move(c);
    return id;
}

// The text columns of a cursor PL/SQL opened that are no table's: those the
// query's select list gives as literals are described as Oracle does (CHAR
// of their length), from the query's text.
void Session::LiteralColumnTypes(const std::string& portal, const PgResult& r, Cursor& c) {
    bool any = false;
    for (int i = 0; i < r.Fields() && !any; ++i)
        any = PQftable(r.get(), i) == 0 && c.kinds[static_cast<size_t>(i)] == PgKind::Text;
    if (!any) return;
    std::string text;
    try {
        PgResult q = dbs_->Pg().Exec("SELECT statement FROM pg_catalog.pg_cursors WHERE name = $1",
                                     {PgParam{0, false, false, portal}});
        if (q.Rows() != 1 || q.IsNull(0, 0)) return;
        text = q.Value(0, 0);
    } catch (const PgFailure&) {
        return;
    }
    const auto types = SelectListTypes(text);
    if (types.size() != c.columns.size()) return;
    for (size_t k = 0; k < types.size(); ++k) {
        if (!types[k] || PQftable(r.get(), static_cast<int>(k)) != 0 || c.kinds[k] != PgKind::Text) continue;
        const bool nullable = c.columns[k].nullable;
        c.columns[k] = *types[k];
        c.columns[k].nullable = nullable;
    }
}

// The cursors a block handed to the client (DBMS_SQL.RETURN_RESULT): a
// message 27 with their count and, for each, a byte, its describe
// information and its id.
void Session::WriteImplicitResults(TtcWriter& w) {
    PgResult r = dbs_->Statement(
        "SELECT current_setting('ora.implicit_results', true), set_config('ora.implicit_results', '', false)", {}, false);
    std::vector<std::string> portals;
    std::string names = r.Rows() > 0 && !r.IsNull(0, 0) ? r.Value(0, 0) : "";
    for (size_t at = 0; at < names.size();) {
        size_t end = names.find('\x01', at);
        if (end == std::string::npos) end = names.size();
        if (end > at) portals.push_back(names.substr(at, end - at));
        at = end + 1;
    }
    if (portals.empty()) return;
    w.UB1(kMsgImplicitResults);
    w.UB4(static_cast<uint32_t>(portals.size()));
    for (const auto& p : portals) {
        const uint32_t id = AdoptCursor(p);
        w.UB1(0);
        DescribeBody(*cursors_[id], w);
        w.UB2(static_cast<uint16_t>(id));
    }
}

// A REF CURSOR's value: a byte, the cursor's describe information, its id.
void Session::WriteCursorValue(const std::string& portal, TtcWriter& w) {
    const uint32_t id = AdoptCursor(portal);
    w.UB1(1);
    DescribeBody(*cursors_[id], w);
    w.UB2(static_cast<uint16_t>(id));
}

// A REF CURSOR a block left unopened: the same form, no columns, id 0.
void Session::WriteUnopenedCursorValue(TtcWriter& w) {
    Cursor none;
    w.UB1(1);
    DescribeBody(none, w);
    w.UB2(0);
}

ColumnType Session::RowTypeOf(const ColumnType& d, const Cursor::BindMeta* def) const {
    ColumnType t = d;
    const bool lob = d.oraType == kClob || d.oraType == kBlob;
    if (!def || def->type == 0) {
        return t;  // a LOB without a define: its locator alone
    }
    // LONG VARCHAR and LONG VARRAW travel as LONG and LONG RAW do
    const uint8_t want = def->type == kLongVarchar ? static_cast<uint8_t>(kLong) : def->type == kLongVarraw ? static_cast<uint8_t>(kLongRaw) : def->type;
    const bool withLength = (def->contFlags & kContLobLength) != 0;
    if (lob && (want == kClob || want == kBlob)) {
        t.lobLength = withLength;
        t.lobPrefetch = withLength ? def->lobPrefetch : 0;
        return t;
    }
    if (d.oraType == kBfile || want == d.oraType) return t;
    switch (want) {
        case kLong: case kVarchar: case kChar: case kVcs:
            // a LOB or another value as text
            if (d.oraType == kBlob) {
                t.oraType = want == kLong ? kLongRaw : kRaw;
            } else {
                t.oraType = want == kLong ? kLong : kVarchar;
                if (def->csfrm) t.csfrm = def->csfrm;
            }
            break;
        case kLongRaw: case kRaw:
            t.oraType = d.oraType == kClob ? static_cast<uint8_t>(kLong) : want;
            break;
        case kNumber: case kBinaryDouble: case kBinaryFloat:
            if (d.oraType == kNumber || d.oraType == kBinaryDouble || d.oraType == kBinaryFloat) t.oraType = want;
            break;
        default: break;
    }
    t.trailer = t.oraType == kLong || t.oraType == kLongRaw || def->size > 32767;
    return t;
}

void Session::ApplyDefines(Cursor& c) {
    c.rowTypes.clear();
    if (c.defineMeta.empty() && !c.HasLobColumns()) return;
    for (size_t i = 0; i < c.columns.size(); ++i)
        c.rowTypes.push_back(RowTypeOf(c.columns[i], i < c.defineMeta.size() ? &c.defineMeta[i] : nullptr));
}

void Session::DefineAndFetch(Cursor& c, uint32_t options, uint32_t numIters) {
    TtcWriter w;
    if (c.failed) throw OraErr(1002, "fetch out of sequence");
    const uint64_t sentBefore = c.rowsSent;
    const bool fetch = (options & kOptFetch) && numIters > 0;
    if (fetch && !FetchOrAnswerError(c, numIters, w)) return;
    const bool end = fetch && c.rowsSent - sentBefore < numIters && c.exhausted && !c.HasRows() &&
                     c.aheadEnds.empty() && !c.aheadError;
    if (end) {
        c.CloseQuery();
        c.endUntold = false;
        WriteError(w, 1403, "ORA-01403: no data found", c.id, c.rowsSent);
    } else {
        WriteError(w, 0, "", c.id, c.rowsSent);
    }
    Reply(w);
}

void Session::PublishSessionStats() {
    db_.SetTempLobs(id_, lobs_.TempCount());
    db_.PublishSessionStats();
}

// A query or DML statement run again after DDL is translated again: what
// its names stand for may have changed (the columns of a *).
void Session::TranslateAgainAfterDdl(Cursor& c) {
    const uint64_t epoch = db_.DdlEpoch();
    if (c.sqlText.empty() || c.planEpoch == epoch || !(c.plan.kind == Plan::Query || c.plan.kind == Plan::Dml)) return;
    Plan again = TranslateText(c.sqlText);
    c.CloseQuery();
    c.plan = std::move(again);
    c.planEpoch = epoch;
}

void Session::OnReexecute(uint8_t func) {
    uint32_t cursorId = in_.UB4();
    uint32_t numIters = in_.UB4();
    uint32_t options1 = in_.UB4();
    uint32_t options2 = in_.UB4();
    auto it = cursors_.find(cursorId);
    if (it == cursors_.end()) throw OraErr(1001, "invalid cursor");
    Cursor& c = *it->second;
    if (c.plan.readsSessionStats) PublishSessionStats();
    uint32_t rowCount = func == 78 || c.plan.isQuery ? 1 : numIters;
    std::vector<std::vector<SqlValue>> rows;
    if (c.plan.isPlsql) {
        // only the binds that are not pure outputs travel again
        std::vector<Cursor::BindMeta> all = c.binds;
        Cursor sub;
        sub.plan.isPlsql = true;
        std::vector<size_t> map;
        for (size_t i = 0; i < all.size(); ++i) {
            uint8_t dir = i < c.plan.bindDirs.size() ? c.plan.bindDirs[i] : kBindDirInput;
            if (dir != 16) { sub.binds.push_back(all[i]); map.push_back(i); }
        }
        auto subRows = ReadBindRows(sub, rowCount, false, 0);
        c.inArrays.clear();
        for (auto& [k, elements] : sub.inArrays) c.inArrays[map[k]] = std::move(elements);
        for (auto& sr : subRows) {
            std::vector<SqlValue> full(all.size());
            for (size_t k = 0; k < map.size(); ++k) full[map[k]] = sr[k];
            rows.push_back(std::move(full));
        }
        // only outputs: as many rows of them as executions (none without binds,
        // where the count of executions says how often the block runs)
        if (subRows.empty() && !all.empty()) rows.assign(std::max<uint32_t>(rowCount, 1), std::vector<SqlValue>(all.size()));
    } else {
        rows = ReadBindRows(c, rowCount, false, 0);
    }
    TranslateAgainAfterDdl(c);
    uint32_t options = (func == 78 ? kOptFetch : 0) | ((options2 & 1) ? kOptCommit : 0) | (options1 & kOptBatchErrors);
    RunCursor(c, options, numIters, numIters, options2 & kExecDmlRowCounts, rows, false);
}

// The statements that are neither queries, DML nor PL/SQL.
void Session::RunStatement(Cursor& c) {
    const Plan& p = c.plan;
    switch (p.kind) {
        case Plan::Commit: dbs_->Commit(); break;
        case Plan::Rollback: dbs_->Rollback(); break;
        case Plan::Savepoint: dbs_->Savepoint(p.name); break;
        case Plan::RollbackTo: dbs_->RollbackTo(p.name); break;
        case Plan::SetTransaction: dbs_->SetTransaction(p.name); break;
        case Plan::AlterSession:
            dbs_->AlterSession(p.name, p.value);
            describer_->Forget();
            break;
        case Plan::Lock: dbs_->Statement(p.sql, {}, true); break;
        case Plan::KillSession: {
            const int sid = std::stoi(p.name);
            if (sid == id_) throw OraErr(27, "cannot kill current session");
            int backend = 0;
            if (std::to_string(SerialOf(sid)) != p.value || !db_.KillSession(sid, backend))
                throw OraErr(30, "User session ID does not exist.");
            // its work is undone and its locks go now, as Oracle's cleanup
            // does: its PostgreSQL backend ends (waited for up to 5 s)
            if (backend > 0) {
                try {
                    dbs_->Statement("SELECT pg_catalog.pg_terminate_backend($1, 5000)",
                                    {PgParam{0, false, false, std::to_string(backend)}}, false);
                } catch (const SqlError&) {
                }
            }
            break;
        }
        case Plan::Ddl:
            // open cursors keep their rows, the DDL commits
            query_->Drain(cursors_);
            dbs_->Ddl(p.ddl);
            break;
        default: break;
    }
}

void Session::WriteSessionChanges(const Plan& p, TtcWriter& w) {
    if (!sessionSync_) return;
    std::map<uint16_t, std::string> changed;  // the last one of a name holds
    std::istringstream names(p.name), values(p.value);
    std::string name, value;
    while (std::getline(names, name) && std::getline(values, value)) {
        for (char& ch : value) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
        if (name == "CURRENT_SCHEMA") changed[kSyncKeywordCurrentSchema] = value;
        else if (name == "EDITION") changed[kSyncKeywordEdition] = value;
    }
    if (changed.empty()) return;
    w.UB1(kMsgServerPiggyback);
    w.UB1(kServerPiggybackSync);
    w.UB2(0);  // data types
    w.UB1(0);
    w.UB2(static_cast<uint16_t>(changed.size()));  // keyword/value pairs
    w.UB1(0);
    for (const auto& [keyword, text] : changed) {
        w.UB2(static_cast<uint16_t>(text.size()));
        w.Run(text);
        w.UB2(0);  // no binary value
        w.UB2(keyword);
    }
    w.UB4(0);  // flags
}

void Session::RunCursor(Cursor& c, uint32_t options, uint32_t numIters, uint32_t execCount, uint32_t execFlags,
                        const std::vector<std::vector<SqlValue>>& rows, bool fullExecute) {
    TtcWriter w;
    uint64_t done = 0;
    RowidParts lastRowid;
    std::vector<BatchError> batch;
    std::vector<uint64_t> counts;  // rows of each DML iteration done
    sqlType_ = c.plan.commandType;
    static const std::vector<SqlValue> none;
    const std::vector<SqlValue>& first = rows.empty() ? none : rows.front();
    try {
        if (c.plan.isQuery && !(options & kOptExecute) && first.size() < c.plan.bindNames.size()) {
            // a parse that describes a text whose binds are not bound yet:
            // its select list only, those binds of no type
            DescribeOnly(c);
            Describe(c, w);
            WriteError(w, 0, "", c.id, 0);
            Reply(w);
            return;
        }
        if (c.plan.isQuery) {
            if (numIters > kMaxRows) numIters = kMaxRows;
            // rows travel with the execute when asked for, or when the client
            // gives a prefetch count (some clients leave the fetch option out)
            const bool fetchAsked = (options & (kOptFetch | kOptDefine)) != 0;
            bool fetch = (options & kOptFetch) != 0 || (numIters > 0 && (options & kOptExecute) != 0);
            RunQuery(c, first, numIters, fetch, fetchAsked, fullExecute, w);
            return;
        }
        if (c.plan.isPlsql && c.plan.kind == Plan::Plsql) {
            // the block runs once per row of binds, or as often as asked
            // when it has none
            if (rows.empty() && execCount > kMaxRows) throw ProtocolError("too many executions");
            const size_t n = rows.empty() ? std::max<uint32_t>(execCount, 1) : rows.size();
            for (size_t r = 0; r < n; ++r) {
                RunPlsql(c, rows.empty() ? none : rows[r], w, r == 0);
                ++done;
            }
            if (c.plan.implicitResults) WriteImplicitResults(w);
            if (options & kOptCommit) dbs_->Commit();
            WriteError(w, 0, "", c.id, 1);
            Reply(w);
            return;
        }
        if (c.plan.kind == Plan::Dml && c.plan.returnBinds.empty() && rows.size() > 1) {
            dml_->RunRows(c, rows, (options & kOptBatchErrors) != 0, counts, done, batch, lastRowid);
        } else if (c.plan.kind == Plan::Dml) {
            // a failing row stops the batch, earlier rows stay; with batch
            // errors it is recorded and the other rows go on
            size_t n = rows.empty() ? std::max<uint32_t>(execCount, 1) : rows.size();
            for (size_t r = 0; r < n; ++r) {
                std::vector<std::vector<SqlValue>> returned;
                uint64_t k = 0;
                try {
                    k = dml_->Run(c, rows.empty() ? none : rows[r], c.plan.returnBinds.empty() ? nullptr : &returned,
                               &lastRowid);
                } catch (const SqlError& e) {
                    if (!(options & kOptBatchErrors) || breakSeen_ || e.code == 1013) throw;
                    batch.push_back(BatchError{static_cast<uint32_t>(r), e.code, e.what()});
                    counts.push_back(0);
                    continue;
                }
                if (!c.plan.returnBinds.empty()) WriteReturned(c, returned, w);
                counts.push_back(k);
                done += k;
            }
        } else {
            RunStatement(c);
            if (c.plan.kind == Plan::AlterSession) WriteSessionChanges(c.plan, w);
        }
        if (options & kOptCommit) dbs_->Commit();
        if (c.plan.kind == Plan::Dml) WriteDmlParameters(c, execFlags, counts, w);
        if (c.plan.compileErrors) warningFlags_ = kWarnCompileErrors;
        // Oracle finds a value too large for its column as it converts the
        // binds, before any row runs: those errors come first
        std::stable_partition(batch.begin(), batch.end(), [](const BatchError& b) { return b.code == kValueTooLarge; });
        if (batch.empty()) WriteError(w, 0, "", c.id, done, 0, &lastRowid);
        else WriteError(w, 24381, "ORA-24381: error(s) in array DML", c.id, done, 0, &lastRowid, &batch);
        Reply(w);
    } catch (const SqlError& e) {
        if (breakSeen_) {
            AnswerBreak();
            return;
        }
        TtcWriter ew;
        // the row counts of the rows done before the failing one come first
        if (c.plan.kind == Plan::Dml && (execFlags & kExecDmlRowCounts)) WriteDmlParameters(c, execFlags, counts, ew);
        WriteError(ew, e.code, e.what(), c.id, done, ErrorOffset(e, c), nullptr, nullptr, static_cast<uint32_t>(counts.size()));
        Reply(ew);
    }
}

// A DML call's return parameters: the output array (element 2 the cursor
// id), then the row count of each iteration done when asked for.
void Session::WriteDmlParameters(const Cursor& c, uint32_t execFlags, const std::vector<uint64_t>& counts, TtcWriter& w) {
    w.UB1(kMsgParameter);
    w.UB2(13);
    for (int k = 0; k < 13; ++k) w.UB4(k == 2 ? c.id : 0);
    w.UB2(0);
    w.UB2(0);
    w.UB2(0);
    if (execFlags & kExecDmlRowCounts) {
        w.UB4(static_cast<uint32_t>(counts.size()));
        for (uint64_t k : counts) w.UB8(k);
    }
}

bool Session::AnyCursorOpen() const {
    for (const auto& [id, c] : cursors_)
        if (!c->portal.empty()) return true;
    return false;
}

void Session::RunQuery(Cursor& c, const std::vector<SqlValue>& binds, uint32_t numIters, bool fetch, bool fetchAsked,
                       bool describe, TtcWriter& w) {
    c.queryBinds = binds;
    const bool changed = RestartQuery(c, c.queryBinds, std::max<uint32_t>(fetch ? numIters : 0, 1));
    if (describe || changed) Describe(c, w);
    ApplyDefines(c);
    // rows with LOBs wait for the client's defines (the clients that read
    // a LOB's length with its locator define before they fetch): those of a
    // query not defined yet, and those of a full execute that neither asks
    // for rows nor brings defines, as the describe it gets has such a client
    // make its fetch buffers anew (for a LOB fetched as a locator or as
    // text, whichever it wants now) and define again
    if (fetch && (lobCaps_ & kLobCapsLengthWithLocator) && c.HasLobColumns() &&
        (c.defineMeta.empty() || (describe && !fetchAsked)))
        fetch = false;
    if (!fetch) {
        // an execute without rows says nothing of the end
        WriteError(w, 0, "", c.id, c.rowsSent);
        Reply(w);
        return;
    }
    const uint64_t sentBefore = c.rowsSent;
    if (FetchOrAnswerError(c, numIters, w)) EndFetch(c, sentBefore, numIters, w);
}

// Runs the query again from its first row (want rows read at once); true
// when its columns are not those described before.
bool Session::RestartQuery(Cursor& c, const std::vector<SqlValue>& binds, uint32_t want) {
    c.CloseQuery();
    c.DropRows();
    c.rowsSent = 0;
    c.exhausted = false;
    c.failed = true;  // until the statement runs: no fetch of it
    std::vector<unsigned> paramTypes;
    std::vector<PgParam> params = ParamsOf(binds);
    for (const auto& p : params) paramTypes.push_back(p.type);
    std::string key;
    for (unsigned t : paramTypes) key += std::to_string(t) + ",";
    // types are found again when the binds' types or the tables changed
    const std::vector<ColumnType> before = c.columns;
    const std::vector<ColumnType> beforeRows = c.rowTypes;
    const std::vector<std::string> beforeNames = c.names;
    const bool wasDescribed = c.described;
    if (!c.described || c.describedFor != key || c.describedEpoch != db_.DdlEpoch()) {
        try {
            describer_->DescribeQuery(c, paramTypes);
        } catch (...) {
            c.described = false;
            throw;
        }
    }
    if (c.plan.generator) c.gen = RowGenerator::Start(c.plan.generator, binds, nullptr);
    if (c.gen) {
        // rows the server makes itself; PostgreSQL only described them
        c.gen->SetColumns(c.columns);
        while (c.pending.size() < want) {
            try {
                if (c.gen->Done()) break;
                c.pending.push_back(c.gen->NextValues());
            } catch (const SqlError& e) {
                if (c.pending.empty()) {
                    c.FailQuery();
                    throw;
                }
                c.aheadError = e;
                c.exhausted = true;
                break;
            }
        }
        if (c.gen->Done()) c.exhausted = true;
    } else {
        try {
            query_->Start(c, ParamsOf(binds), want);
        } catch (...) {
            c.FailQuery();
            throw;
        }
    }
    c.failed = false;
    bool changed = !wasDescribed || beforeNames != c.names || before.size() != c.columns.size();
    for (size_t i = 0; !changed && i < before.size(); ++i)
        changed = before[i].oraType != c.columns[i].oraType || before[i].csfrm != c.columns[i].csfrm ||
                  BufferSize(before[i]) != BufferSize(c.columns[i]);
    if (changed && wasDescribed) KeepFetchTypes(c, beforeRows.empty() ? before : beforeRows);
    return changed;
}

// The columns of an open statement changed (a view replaced, then the text
// run again): the client's defines and buffers are those of the old types.
// A LOB column the client fetched as text or raw bytes comes as LONG or
// LONG RAW (of the old character set form); every other column comes in its
// new type.
void Session::KeepFetchTypes(Cursor& c, const std::vector<ColumnType>& fetchedAs) {
    c.defineMeta.assign(c.columns.size(), Cursor::BindMeta{});
    bool any = false;
    for (size_t i = 0; i < c.columns.size() && i < fetchedAs.size(); ++i) {
        const uint8_t now = c.columns[i].oraType, was = fetchedAs[i].oraType;
        Cursor::BindMeta& d = c.defineMeta[i];
        d.type = 0;  // no define: the column's own type
        if (now == kClob && (was == kVarchar || was == kChar || was == kLong)) {
            d.type = kLong;
            d.csfrm = fetchedAs[i].csfrm;
        } else if (now == kBlob && (was == kRaw || was == kLongRaw)) {
            d.type = kLongRaw;
        }
        any = any || d.type != 0;
    }
    if (!any) c.defineMeta.clear();
}

// Rows of the query into the reply; a failure among them is answered with
// the rows before it (false), a break goes on to the caller.
bool Session::FetchOrAnswerError(Cursor& c, uint32_t count, TtcWriter& w) {
    try {
        FetchRows(c, count, w);
        return true;
    } catch (const SqlError& e) {
        if (breakSeen_) throw;
        WriteError(w, e.code, e.what(), c.id, c.rowsSent, ErrorOffset(e, c));
        Reply(w);
        return false;
    }
}

// Like Oracle: the end shows when a fetch gets fewer rows than asked for
// (one whose rows were all there says nothing); rows still to come are read
// ahead.
void Session::EndFetch(Cursor& c, uint64_t sentBefore, uint32_t asked, TtcWriter& w) {
    const bool end = c.rowsSent - sentBefore < asked && c.exhausted && !c.HasRows() && c.aheadEnds.empty() &&
                     !c.aheadError;
    if (end) {
        c.CloseQuery();
        c.endUntold = false;
        WriteError(w, 1403, "ORA-01403: no data found", c.id, c.rowsSent);
    } else {
        WriteError(w, 0, "", c.id, c.rowsSent);
    }
    Reply(w);
    if (!end) ReadAhead(c, asked);
}

void Session::Describe(Cursor& c, TtcWriter& w) {
    w.UB1(kMsgDescribe);
    w.UB1(0);
    DescribeBody(c, w);
}

// The describe information of a query: also that of a REF CURSOR's value
// and of an implicit result.
void Session::DescribeBody(Cursor& c, TtcWriter& w) {
    uint32_t rowSize = 0;
    for (const auto& t : c.columns) rowSize += BufferSize(t);
    w.UB4(rowSize);
    w.UB4(static_cast<uint32_t>(c.columns.size()));
    if (!c.columns.empty()) w.UB1(0);
    for (size_t i = 0; i < c.columns.size(); ++i) WriteColumn(c.columns[i], c.names[i], i + 1, w);
    w.UB4(0);
    w.UB4(0);
    w.UB4(0);
    w.UB4(0);
    w.UB4(0);
    w.UB4(0);
}

void Session::FetchRows(Cursor& c, uint32_t count, TtcWriter& w) {
    if (count > kMaxRows) count = kMaxRows;
    // rows held first (made, read back, read from PostgreSQL), then rows
    // encoded ahead, then new ones; an error met on the way ends the rows at
    // the last whole one, which stay in the reply before it
    const size_t start = w.buf.size();
    size_t sent = 0, rowsEnd = start;
    bool headerDone = false;
    auto header = [&w, &headerDone] {
        if (headerDone) return;
        headerDone = true;
        w.UB1(kMsgRowHeader);
        w.UB1(0); w.UB2(0); w.UB4(0); w.UB4(0); w.UB2(0); w.UB4(0); w.UB4(0);
    };
    const std::vector<ColumnType>& types = c.RowTypes();
    PgRowWriter pgWriter(types, c.kinds, &lobWriter_, &objLobs_);
    try {
        while (sent < count && !c.pending.empty()) {
            header();
            WriteRow(c.pending.front(), types, w, &lobWriter_);
            c.pending.pop_front();
            rowsEnd = w.buf.size();
            ++sent;
        }
        auto fromBatches = [&] {
            while (sent < count && !c.batches.empty()) {
                const PgResult& b = c.batches.front();
                if (c.batchRow >= b.Rows()) {
                    c.batches.pop_front();
                    c.batchRow = 0;
                    continue;
                }
                header();
                if (c.plan.rowKey) {
                    lobCursor_ = &c;
                    lobCtid_ = b.Value(c.batchRow, static_cast<int>(c.columns.size()));
                }
                pgWriter.Write(b, c.batchRow, w);
                lobCursor_ = nullptr;
                ++c.batchRow;
                rowsEnd = w.buf.size();
                ++sent;
                if (sent % kRowsPerBreakLook == 0 && MarkerWaiting())
                    throw OraErr(1013, "user requested cancel of current operation");
            }
            if (!c.batches.empty() && c.batchRow >= c.batches.front().Rows()) {
                c.batches.pop_front();
                c.batchRow = 0;
            }
        };
        fromBatches();
        if (sent < count && !c.aheadEnds.empty()) {
            // rows encoded while the client read the previous reply
            header();
            const size_t take = std::min<size_t>(count - sent, c.aheadEnds.size());
            const size_t bytes = c.aheadEnds[take - 1];
            w.Raw(c.ahead.buf.data(), bytes);
            c.ahead.buf.erase(c.ahead.buf.begin(), c.ahead.buf.begin() + static_cast<long>(bytes));
            c.aheadEnds.erase(c.aheadEnds.begin(), c.aheadEnds.begin() + static_cast<long>(take));
            for (size_t& end : c.aheadEnds) end -= bytes;
            sent += take;
            rowsEnd = w.buf.size();
        }
        if (sent < count && c.aheadEnds.empty() && c.aheadError) {
            SqlError e = *c.aheadError;
            c.aheadError.reset();
            throw e;
        }
        while (c.gen && sent < count && !c.exhausted) {
            if (c.gen->Done()) break;
            header();
            const size_t before = w.buf.size();
            c.gen->Write(w);
            rowsEnd = w.buf.size();
            if (++sent == 1 && sent < count) {
                const size_t room = std::min<size_t>((w.buf.size() - before) * (count - sent), 32u << 20);
                w.buf.reserve(w.buf.size() + room + 256);
            }
            // a break from the client stops these rows
            if (sent % kRowsPerBreakLook == 0 && MarkerWaiting())
                throw OraErr(1013, "user requested cancel of current operation");
        }
        if (c.gen && c.gen->Done()) c.exhausted = true;
        while (!c.gen && sent < count && !c.exhausted && !c.portal.empty()) {
            query_->ReadRows(c, std::max<uint32_t>(static_cast<uint32_t>(count - sent), kMinBatch));
            fromBatches();
            if (sent < count && c.batches.empty() && c.aheadError) {
                SqlError e = *c.aheadError;
                c.aheadError.reset();
                throw e;
            }
        }
    } catch (const SqlError&) {
        w.buf.resize(sent == 0 ? start : rowsEnd);
        c.rowsSent += sent;
        c.FailQuery();
        throw;
    }
    c.rowsSent += sent;
}

void Session::OnFetch() {
    uint32_t cursorId = in_.UB4();
    uint32_t count = in_.UB4();
    auto it = cursors_.find(cursorId);
    if (it == cursors_.end() || !it->second->plan.isQuery) throw OraErr(1001, "invalid cursor");
    Cursor& c = *it->second;
    sqlType_ = c.plan.commandType;
    if (c.failed) throw OraErr(1002, "fetch out of sequence");
    TtcWriter w;
    const uint64_t sentBefore = c.rowsSent;
    try {
        FetchRows(c, count, w);
    } catch (const SqlError& e) {
        // the rows before the error, then the error with the rows so far
        if (breakSeen_) AnswerBreak();
        else {
            WriteError(w, e.code, e.what(), c.id, c.rowsSent, ErrorOffset(e, c));
            Reply(w);
        }
        return;
    }
    EndFetch(c, sentBefore, count, w);
}

// One row-data message with the RETURNING values of one execution: per
// return bind a count and the values.
void Session::WriteReturned(const Cursor& c, const std::vector<std::vector<SqlValue>>& rows, TtcWriter& w) {
    w.UB1(kMsgRowData);
    const size_t n = c.plan.returnBinds.size();
    std::vector<std::string> columns;
    for (size_t k = 0; k < c.plan.returnBinds.size(); ++k) {
        size_t bi = static_cast<size_t>(c.plan.returnBinds[k] - 1);
        ColumnType t;
        if (bi < c.binds.size()) { t.oraType = c.binds[bi].type; t.csfrm = c.binds[bi].csfrm; }
        t.size = 0;
        const bool lob = t.oraType == kClob || t.oraType == kBlob || t.oraType == kBfile;
        if (lob) {
            t.lobLength = (c.binds[bi].contFlags & kContLobLength) != 0;
            if (columns.empty()) columns = ReturningColumns(c.plan.sql);
        }
        w.UB4(static_cast<uint32_t>(rows.size()));
        for (const auto& row : rows) {
            const SqlValue& v = k < row.size() ? row[k] : SqlValue{};
            if (t.oraType == kNamedType) {
                // an object: its image, its type known from the bind
                const ObjShapePtr& shape = c.binds[bi].object;
                if (v.IsNull() || !shape) {
                    WriteObjectColumn(nullptr, w);
                } else {
                    Bytes img = PickleImage(shape->type, ObjValueOfPgText(*shape, v.s, objLobs_));
                    WriteObjectColumn(&img, w);
                }
                w.UB1(0);  // returned length indicator
                continue;
            }
            if (lob && !v.IsNull()) {
                // the LOB of an inserted or updated row is written back to it
                LobRow where;
                const bool known = c.plan.commandType != 7 && row.size() >= n + 2 && k < columns.size() &&
                                   !columns[k].empty();
                if (known) where = LobRow{row[n].s, columns[k], row[n + 1].s};
                WriteLobColumn(v, t, w, known ? &where : nullptr);
                w.UB1(0);  // returned length indicator
            } else if (v.IsNull()) {
                w.UB1(0);
                w.UB1(0);
            } else {
                Bytes img = EncodeValue(v, t);
                // a value longer than the bind's buffer: what fits (whole
                // characters), and its full length, which the client reports
                const uint32_t room = bi < c.binds.size() ? c.binds[bi].size : 0;
                const bool text = t.oraType == kVarchar || t.oraType == kChar || t.oraType == kRaw;
                if (text && room > 0 && img.size() > room) {
                    size_t cut = room;
                    if (t.oraType != kRaw && t.csfrm == 2) cut &= ~static_cast<size_t>(1);
                    else if (t.oraType != kRaw) while (cut > 0 && (img[cut] & 0xC0) == 0x80) --cut;
                    if (cut == 0) w.UB1(0); else w.Run(img.data(), cut);
                    w.SB4(static_cast<int32_t>(img.size()));
                } else {
                    if (img.empty()) w.UB1(0); else w.Run(img);
                    w.UB1(0);  // returned length indicator
                }
            }
        }
    }
}

}  // namespace tsrv
