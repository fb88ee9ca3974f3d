// The statement calls: execute (94), re-execute (4, 78) and fetch (5).
#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>

#include "ColumnRules.h"
#include "Session.h"

namespace tsrv {

namespace {

// Option bits as RunCursor tests them. An execute message brings them in this form; OnReexecute
// builds the same bits from its own two option words, so both calls can share RunCursor.
constexpr uint32_t kOptFetch = 0x40, kOptCommit = 0x100, kOptBatchErrors = 0x80000;
constexpr uint32_t kExecDmlRowCounts = 0x4000;
constexpr uint8_t kMsgRowHeader = 6, kMsgRowData = 7, kMsgParameter = 8, kMsgIoVector = 11, kMsgDescribe = 16;
constexpr size_t kMaxBinds = 4096;
constexpr uint32_t kMaxRows = 1000000;
// Generator rows do not pass through sqlite3_step, so FetchRows itself looks for a break marker
// after this many rows.
constexpr size_t kRowsPerBreakLook = 4096;

// Fills t only when it returns true. A text of exactly 19 characters, such as "2024-01-31
// 10:20:30", becomes a DATE, a longer one a TIMESTAMP, and one with a zone a TIMESTAMP WITH TIME
// ZONE whatever its length. On false the caller's type is untouched, which InferTypes relies on
// when it falls back to VARCHAR2.
bool LooksLikeDate(const std::string& s, ColumnType& t) {
    DateTime dt;
    if (s.size() < 19 || !ParseDateTime(s, dt)) return false;
    if (dt.hasTz) { t.oraType = kTimestampTz; t.size = 13; t.scale = 6; }
    else if (s.size() > 19) { t.oraType = kTimestamp; t.size = 11; t.scale = 6; }
    else { t.oraType = kDate; t.size = 7; }
    t.csfrm = 0;
    return true;
}

// SQLite returns the values of a row before the triggers that round
// NUMBER(p,s) columns ran: such columns are rounded here as they are stored.
void RoundReturned(DbSession& db, const Plan& plan, std::vector<std::vector<SqlValue>>& rows) {
    if (rows.empty() || plan.returnTable.empty()) return;
    for (size_t k = 0; k < plan.returnColumns.size(); ++k) {
        ColumnType t;
        // An empty column name marks a returned expression that is no plain column; it has no
        // stored scale to round to.
        if (plan.returnColumns[k].empty() || !db.CatalogType(plan.returnTable, plan.returnColumns[k], t)) continue;
        // Scale -127 marks a NUMBER declared without a scale, whose value is stored as given.
        if (t.oraType != kNumber || t.scale == -127 || t.precision <= 0) continue;
        for (auto& row : rows) {
            if (k >= row.size() || row[k].IsNull()) continue;
            std::string text, rounded;
            // Rounding works on the decimal text, then reads the result back as a value: 12.347 in
            // a column of scale 2 is returned as 12.35. A value that has no decimal form stays as
            // it was.
            if (ValueAsDecimal(row[k], text) && RoundDecimal(text, t.scale, rounded)) row[k] = NumericValue(rounded);
        }
    }
}

}  // namespace

// Gives each parameter of a prepared statement its value, from the client's binds or, for an array
// reference of a PL/SQL block, from the derived callback. A parameter without a source raises
// ORA-01008, so SQLite never runs the statement with a silent null in its place.
void BindAll(sqlite3_stmt* st, const std::vector<SqlValue>& binds, const DerivedValue* derived) {
    // The common prefix of the array reference names, made by cutting the digit off the first one:
    // ":ora_d1" gives ":ora_d". Built once, as it is the same for every statement.
    static const std::string kRef = ArrayRefName(0).substr(0, ArrayRefName(0).size() - 1);
    int n = sqlite3_bind_parameter_count(st);
    for (int i = 1; i <= n; ++i) {
        const char* name = sqlite3_bind_parameter_name(st, i);
        if (name && std::strncmp(name, kRef.c_str(), kRef.size()) == 0) {
            // The number after the prefix counts from 1, while the callback takes an index from 0:
            // ":ora_d3" asks for derived(2).
            int r = std::atoi(name + kRef.size());
            if (!derived || r < 1) throw OraErr(1008, "not all variables bound");
            BindValue(st, i, (*derived)(static_cast<size_t>(r - 1)));
            continue;
        }
        // "?3" takes binds[2]. A parameter without a name takes the bind at its own position; that
        // also covers gaps, since SQLite counts parameters up to the highest number used.
        int k = name && name[0] == '?' ? std::atoi(name + 1) : i;
        if (k < 1 || static_cast<size_t>(k) > binds.size()) throw OraErr(1008, "not all variables bound");
        BindValue(st, i, binds[static_cast<size_t>(k - 1)]);
    }
}

// Each list is announced by its count, then a marker byte (0xFE), each value
// behind a chunk length, and a closing 0; the texts follow their length.
// Row offset 0 is written in the long form (1, 0): readers that scan the
// list for its closing 0 byte must not stop at it.
void WriteBatchErrors(TtcWriter& w, const std::vector<BatchError>& batch) {
    // The counts travel in two bytes, so a longer list is cut to 65535 entries, and all three
    // lists are cut alike to keep their entries matched.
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

// The cursor owns its prepared statement; destroying the cursor finalizes it.
Cursor::~Cursor() { CloseQuery(); }

// Ends the statement and drops whatever was read ahead from it, so that rows or an error of an
// earlier run cannot reach a later one. The pending rows and the exhausted and failed flags are
// left alone: RunQuery resets them, and a cursor read to its end must stay exhausted.
void Cursor::CloseQuery() {
    if (query) sqlite3_finalize(query);
    query = nullptr;
    gen.reset();
    ahead.buf.clear();
    aheadEnds.clear();
    aheadError.reset();
}

// Ends the statement after an error. The failed flag makes OnFetch answer ORA-01002 until RunQuery
// binds the statement again.
void Cursor::FailQuery() {
    if (query) sqlite3_finalize(query);
    query = nullptr;
    gen.reset();
    exhausted = true;
    failed = true;
}

// One metadata record per bind or define; below TTC level 5 the record ends
// after the continuation flags.
std::vector<Cursor::BindMeta> Session::ReadParamMeta(uint32_t count) {
    // The count comes from the client, so it is checked before the loop grows the list.
    if (count > kMaxBinds) throw ProtocolError("too many binds");
    std::vector<Cursor::BindMeta> out;
    for (uint32_t i = 0; i < count; ++i) {
        Cursor::BindMeta m;
        m.type = in_.UB1();
        m.flags = in_.UB1();
        in_.UB1();  // precision
        // The width of this field depends on what was negotiated for the session. Reading the
        // wrong form would shift each field after it.
        if (sb1Universal_) in_.SB4(); else in_.UB1();  // scale, an SB1 field
        m.size = in_.UB4();
        m.maxElements = in_.UB4();
        in_.UB8();
        if (legacy_) {
            // A legacy record carries no character set form, so it is derived from the type: 1 for
            // character types, 0 for the rest.
            m.csfrm = m.type == kVarchar || m.type == kChar || m.type == kLong ? 1 : 0;
        } else {
            uint32_t oidLen = in_.UB4();
            // The object id has two shapes, a run followed by a number when its length is not 0,
            // and a lone two-byte field otherwise. Both are consumed only to reach the next field.
            if (oidLen > 0) { in_.Run(); in_.UB4(); } else { in_.UB2(); }
            in_.UB2();
            m.csfrm = in_.UB1();
            in_.UB4();
            if (fieldVersion_ >= 8) in_.UB4();
        }
        out.push_back(m);
    }
    return out;
}

// Reads the bind values of an execute into one vector per row, with index k - 1 holding bind
// number k. Without new metadata the types kept in c.binds from an earlier execute describe the
// values. A statement without binds gives no rows at all, which RunCursor takes as "run execCount
// times".
std::vector<std::vector<SqlValue>> Session::ReadBindRows(Cursor& c, uint32_t rowCount, bool readMeta, uint32_t numBinds) {
    if (readMeta) c.binds = ReadParamMeta(numBinds);
    std::vector<std::vector<SqlValue>> rows;
    if (c.binds.empty()) return rows;
    if (rowCount > kMaxRows) throw ProtocolError("too many bind rows");
    if (c.binds.size() == c.plan.returnBinds.size()) {
        // only RETURNING binds: the client sends no bind rows
        rows.assign(std::max<uint32_t>(rowCount, 1), std::vector<SqlValue>(c.binds.size()));
        return rows;
    }
    bool unsupported = false;
    c.inArrays.clear();
    for (uint32_t r = 0; r < rowCount; ++r) {
        if (in_.UB1() != kMsgRowData) throw ProtocolError("bind row expected");
        std::vector<SqlValue> row;
        for (size_t bi = 0; bi < c.binds.size(); ++bi) {
            const auto& m = c.binds[bi];
            // returnBinds counts from 1, bi from 0. The null pushed for such a bind keeps the
            // later values at their own positions.
            if (std::find(c.plan.returnBinds.begin(), c.plan.returnBinds.end(), static_cast<int>(bi + 1)) !=
                c.plan.returnBinds.end()) {
                row.push_back(SqlValue{});  // returned by the statement, not sent
                continue;
            }
            // Reads one value, whether it stands alone in the row or is an element of an array.
            // The first byte is taken separately because a boolean uses 253 there, with one more
            // byte behind it, to say null.
            auto one = [&]() -> SqlValue {
                uint8_t first = in_.UB1();
                if (m.type == kBoolean && first == 253) { in_.UB1(); return SqlValue{}; }
                // The refusal is only noted here and raised after the last row, so that the
                // remaining values are still consumed from the message.
                if (m.type == kCursor) { in_.UB1(); unsupported = true; return SqlValue{}; }
                bool isNull = false;
                Bytes b = in_.RunAfter(first, &isNull);
                if (isNull) return SqlValue{};
                return DecodeValue(b, m.type, m.csfrm);
            };
            if (m.flags & 0x40) {
                // an index-by table: the count, then the elements
                uint32_t n = in_.UB4();
                // The element count is the client's word; the limit applies before any element is
                // stored.
                if (n > kMaxRows) throw ProtocolError("bind array too long");
                std::vector<SqlValue> elements;
                for (uint32_t k = 0; k < n; ++k) elements.push_back(one());
                if (!c.plan.isPlsql) unsupported = true;
                // The elements are kept under the bind's position from 0, and the row holds a null
                // in their place. A PL/SQL call reads one row, so there is one array per bind.
                c.inArrays[bi] = std::move(elements);
                row.push_back(SqlValue{});
            } else {
                row.push_back(one());
            }
        }
        rows.push_back(std::move(row));
    }
    if (unsupported) throw OraErr(3115, "unsupported network datatype or representation");
    return rows;
}

// Reads the execute message strictly in wire order: fixed fields, SQL text, option array, then
// binds. The fields whose values are dropped must still be read, as nothing else marks where the
// next one starts. The cursor is then found or created, the text translated and RunCursor called
// to answer.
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
    // Newer field versions append further fields to the fixed part; the test must match the
    // negotiated version or the SQL text is read from the wrong place.
    if (fieldVersion_ >= 8) {
        in_.UB1(); in_.UB4(); in_.UB1(); in_.UB4(); in_.UB1();
        if (fieldVersion_ >= 9) { in_.UB1(); in_.UB4(); }
    }
    // These lengths size the reads and the vector below, so they are checked first.
    if (sqlLen > kMaxRun || al8i4Len > 64 || numDefs > kMaxBinds) throw ProtocolError("execute values too large");
    std::string sql;
    if (sqlPtr) {
        // In one form of the message the text carries its own length; in the other it is exactly
        // sqlLen raw bytes.
        if (convLength_) {
            sql = in_.Str();
        } else {
            Bytes raw = in_.Raw(sqlLen);
            sql.assign(raw.begin(), raw.end());
        }
    }
    std::vector<uint32_t> al8i4(al8i4Len);
    for (auto& v : al8i4) v = in_.UB4();
    // Element 1 is the iteration count and element 9 the execution flags. A shorter array means
    // one iteration and no flags.
    uint32_t execCount = al8i4Len > 1 ? al8i4[1] : 1;
    uint32_t execFlags = al8i4Len > 9 ? al8i4[9] : 0;
    if (defPtr && numDefs > 0) throw ProtocolError("defines are not served");

    Cursor* c = nullptr;
    std::unique_ptr<Cursor> fresh;
    auto it = cursors_.find(cursorId);
    // A known cursor id is used again, with or without new text. An unknown id or 0 is accepted
    // only together with SQL text, which then gets a new cursor.
    if (cursorId != 0 && it != cursors_.end()) c = it->second.get();
    else if (!sqlPtr) {
        // consume the binds with a scratch cursor, then refuse
        Cursor scratch;
        ReadBindRows(scratch, 1, numBinds > 0, numBinds);
        throw OraErr(1001, "invalid cursor");
    } else {
        fresh = std::make_unique<Cursor>();
        c = fresh.get();
    }
    bool isQueryGuess = sqlPtr ? false : c->plan.isQuery;
    if (sqlPtr) {
        try {
            // The assignment happens only when Translate returns, so a text it refuses leaves the
            // plan of a reused cursor as it was.
            c->plan = Translate(sql);
        } catch (const SqlError& e) {
            Cursor scratch;
            ReadBindRows(scratch, 1, numBinds > 0, numBinds);
            SendError(e);
            return;
        }
        c->sqlText = sql;
        isQueryGuess = c->plan.isQuery;
        // a new text without binds leaves none of the earlier text's
        if (numBinds == 0) c->binds.clear();
    }
    // An INSERT executed with a count of 3 is followed by three bind rows; a query or PL/SQL block
    // has one row whatever the count says.
    uint32_t rowCount = (isQueryGuess || c->plan.isPlsql) ? 1 : execCount;
    auto rows = ReadBindRows(*c, rowCount, numBinds > 0, numBinds);
    // A new cursor enters the map only after its binds were read, so a bad message leaves no
    // half-made cursor behind. The map takes over the same object, so c stays valid after the
    // move.
    if (fresh) {
        fresh->id = NewCursorId();
        c = fresh.get();
        cursors_[c->id] = std::move(fresh);
    }
    RunCursor(*c, options, numIters, execCount, execFlags, rows, true);
}

// Runs a cursor again without its text. The plan and bind types are those of the last execute;
// only values arrive. Function 78 also fetches, function 4 does not unless the plan and counts ask
// for no rows at all.
void Session::OnReexecute(uint8_t func) {
    uint32_t cursorId = in_.UB4();
    uint32_t numIters = in_.UB4();
    uint32_t options1 = in_.UB4();
    uint32_t options2 = in_.UB4();
    auto it = cursors_.find(cursorId);
    if (it == cursors_.end()) throw OraErr(1001, "invalid cursor");
    Cursor& c = *it->second;
    uint32_t rowCount = func == 78 || c.plan.isQuery || c.plan.isPlsql ? 1 : numIters;
    std::vector<std::vector<SqlValue>> rows;
    if (c.plan.isPlsql) {
        // only the binds that are not pure outputs travel again
        std::vector<Cursor::BindMeta> all = c.binds;
        // A scratch cursor holding just the binds that travel lets ReadBindRows do the reading,
        // and map remembers where each belongs. With directions 16, 32 and 48, map is {1, 2} and
        // the values a, b become the full row null, a, b.
        Cursor sub;
        sub.plan.isPlsql = true;
        std::vector<size_t> map;
        for (size_t i = 0; i < all.size(); ++i) {
            // A bind without a recorded direction counts as input, so its value is read.
            uint8_t dir = i < c.plan.bindDirs.size() ? c.plan.bindDirs[i] : 32;
            if (dir != 16) { sub.binds.push_back(all[i]); map.push_back(i); }
        }
        auto subRows = ReadBindRows(sub, rowCount, false, 0);
        c.inArrays.clear();
        // The scratch cursor numbered its arrays by its own shorter list; map turns these into the
        // positions of the whole one.
        for (auto& [k, elements] : sub.inArrays) c.inArrays[map[k]] = std::move(elements);
        for (auto& sr : subRows) {
            std::vector<SqlValue> full(all.size());
            for (size_t k = 0; k < map.size(); ++k) full[map[k]] = sr[k];
            rows.push_back(std::move(full));
        }
        // When each bind is a pure output nothing was read, yet the block still needs a row with a
        // slot per bind; an empty one would leave BindAll short of values.
        if (subRows.empty()) rows.push_back(std::vector<SqlValue>(all.size()));
    } else {
        rows = ReadBindRows(c, rowCount, false, 0);
    }
    // Translates the option words into the bits of a full execute.
    uint32_t options = (func == 78 ? kOptFetch : 0) | ((options2 & 1) ? kOptCommit : 0) | (options1 & kOptBatchErrors);
    RunCursor(c, options, numIters, numIters, options2 & kExecDmlRowCounts, rows, false);
}

// Runs the cursor's plan and sends the answer. Queries go to RunQuery, which replies itself;
// PL/SQL, DML, transaction statements and DDL are answered here. fullExecute makes a query
// describe its columns even when they did not change.
void Session::RunCursor(Cursor& c, uint32_t options, uint32_t numIters, uint32_t execCount, uint32_t execFlags,
                        const std::vector<std::vector<SqlValue>>& rows, bool fullExecute) {
    TtcWriter w;
    uint64_t done = 0;
    int64_t lastRowid = 0;
    std::vector<BatchError> batch;
    std::vector<uint64_t> counts;  // rows of each DML iteration done
    sqlType_ = c.plan.commandType;
    static const std::vector<SqlValue> none;
    const std::vector<SqlValue>& first = rows.empty() ? none : rows.front();
    try {
        if (c.plan.isQuery) {
            if (numIters > kMaxRows) numIters = kMaxRows;
            // rows travel with the execute when asked for, or when the client
            // gives a prefetch count (some clients leave the fetch option out)
            bool fetch = (options & kOptFetch) != 0 || (numIters > 0 && (options & 0x20) != 0);
            RunQuery(c, first, numIters, fetch, fullExecute, w);
            return;
        }
        if (c.plan.isPlsql) {
            RunPlsql(c, first, w);
            // Reached only when the block ended without an error, so a failed block is not
            // committed by this option.
            if (options & kOptCommit) dbs_->Commit();
            WriteError(w, 0, "", c.id, 1);
            Reply(w);
            return;
        }
        // A plan that is neither a query nor PL/SQL is run from its first step alone, so it must
        // have one.
        const Step& st = c.plan.steps.front();
        switch (st.kind) {
            case Step::Dml: {
                // a failing row stops the batch, earlier rows stay; with batch
                // errors it is recorded and the other rows go on
                size_t n = rows.empty() ? std::max<uint32_t>(execCount, 1) : rows.size();
                // Without bind rows the same statement runs execCount times, and a count of 0
                // still runs it once.
                for (size_t r = 0; r < n; ++r) {
                    std::vector<std::vector<SqlValue>> returned;
                    uint64_t k = 0;
                    try {
                        k = RunDml(st.sql, rows.empty() ? none : rows[r], c.plan.returnBinds.empty() ? nullptr : &returned);
                    } catch (const SqlError& e) {
                        // A cancel is not an error of one row: it ends the whole batch even when
                        // batch errors are asked for.
                        if (!(options & kOptBatchErrors) || breakSeen_ || e.code == 1013) throw;
                        batch.push_back(BatchError{static_cast<uint32_t>(r), e.code, e.what()});
                        // The failed row gets a count of 0 to keep the counts in step with the
                        // rows: three inserts with the second failing report 1, 0, 1.
                        counts.push_back(0);
                        continue;
                    }
                    if (!c.plan.returnBinds.empty()) {
                        RoundReturned(*dbs_, c.plan, returned);
                        // Each execution adds its own row-data message, before the return
                        // parameters that close the reply.
                        WriteReturned(c, returned, w);
                    }
                    counts.push_back(k);
                    done += k;
                    // SQLite keeps the rowid of an earlier insert, so it is read only after an
                    // INSERT that added a row.
                    if (k > 0 && c.plan.commandType == 2) lastRowid = sqlite3_last_insert_rowid(dbs_->Handle());
                }
                break;
            }
            case Step::Commit: dbs_->Commit(); break;
            case Step::Rollback: dbs_->Rollback(); break;
            default: RunDdl(st); break;
        }
        // Errors collected in batch do not stop this commit, since they were not thrown; the rows
        // that succeeded are kept.
        if (options & kOptCommit) dbs_->Commit();
        if (st.kind == Step::Dml) {
            // return parameters: the output array (element 2 the cursor id),
            // then the row count of each iteration when asked for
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
        if (batch.empty()) WriteError(w, 0, "", c.id, done, 0, lastRowid);
        else WriteError(w, 24381, "ORA-24381: error(s) in array DML", c.id, done, 0, lastRowid, &batch);
        Reply(w);
    } catch (const SqlError& e) {
        if (breakSeen_) {
            AnswerBreak();
            return;
        }
        // The error goes into a new writer, which discards what was already put in w. The rows
        // done and the iterations finished are still reported, so the client can tell which row
        // failed.
        TtcWriter ew;
        WriteError(ew, e.code, e.what(), c.id, done, e.offset, 0, nullptr, static_cast<uint32_t>(counts.size()));
        Reply(ew);
    }
}

// Starts a query afresh: prepare, bind, read the first rows into pending, find the column types
// from them, then describe, fetch and reply. The types must be settled before the first row is
// encoded, which is why rows are held here first.
void Session::RunQuery(Cursor& c, const std::vector<SqlValue>& binds, uint32_t numIters, bool fetch, bool describe,
                       TtcWriter& w) {
    c.CloseQuery();
    c.pending.clear();
    c.rowsSent = 0;
    c.exhausted = false;
    c.failed = true;  // until the statement is bound: no fetch of it
    c.query = dbs_->Prepare(c.plan.steps.front().sql);
    BindAll(c.query, binds);
    c.failed = false;
    if (c.plan.generator) c.gen = RowGenerator::Start(c.plan.generator, binds, dbs_->SysdateText());
    // At least one row is read even when none is to be sent, because InferTypes needs a sample
    // value and an error of the first step should fail the execute itself.
    uint32_t want = std::max<uint32_t>(fetch ? numIters : 0, 1);
    while (!c.exhausted && c.pending.size() < want) {
        if (c.gen) {
            // rows the server makes itself; the statement only describes them
            try {
                if (c.gen->Done()) c.exhausted = true;
                else c.pending.push_back(c.gen->NextValues());
            } catch (const SqlError& e) {
                if (c.pending.empty()) {
                    c.CloseQuery();
                    c.FailQuery();
                    throw;
                }
                c.aheadError = e;
                c.exhausted = true;
            }
            continue;
        }
        int rc = sqlite3_step(c.query);
        if (rc == SQLITE_ROW) {
            int n = sqlite3_column_count(c.query);
            std::vector<SqlValue> row(static_cast<size_t>(n));
            for (int i = 0; i < n; ++i) row[static_cast<size_t>(i)] = ColumnValue(c.query, i);
            c.pending.push_back(std::move(row));
        } else if (rc == SQLITE_DONE) {
            c.exhausted = true;
        } else {
            // Taken before the statement is finalized, as later calls on the connection may
            // replace its message.
            SqlError e = dbs_->LastError(rc);
            if (c.pending.empty() || breakSeen_) {
                c.CloseQuery();
                c.FailQuery();
                throw e;
            }
            // the rows before it travel first; the statement stays open
            // for the types and ends when the error is sent
            c.aheadError = e;
            c.exhausted = true;
        }
    }
    // types are found again on every execute; a change after DDL is described again
    std::vector<ColumnType> before = c.columns;
    std::vector<std::string> beforeNames = c.names;
    bool wasDescribed = c.described;
    // Needs the statement still open and the pending rows in place, so neither is given up above
    // when the rows run out.
    InferTypes(c);
    if (c.gen) c.gen->SetColumns(c.columns);
    // A re-execute describes the columns only when the client's view of them would be wrong: a
    // name, type, character set form, buffer size or the number of columns differs from the last
    // run.
    bool changed = !wasDescribed || beforeNames != c.names || before.size() != c.columns.size();
    for (size_t i = 0; !changed && i < before.size(); ++i)
        changed = before[i].oraType != c.columns[i].oraType || before[i].csfrm != c.columns[i].csfrm ||
                  BufferSize(before[i]) != BufferSize(c.columns[i]);
    if (describe || changed) Describe(c, w);
    if (fetch) {
        try {
            FetchRows(c, numIters, w);
        } catch (const SqlError& e) {
            // A break goes up to RunCursor, which answers it. Other errors are answered here
            // because RunCursor would drop w, and with it the description and the rows already
            // written.
            if (breakSeen_) throw;
            WriteError(w, e.code, e.what(), c.id, c.rowsSent, e.offset);
            Reply(w);
            return;
        }
    }
    // A held-back error needs no test here. It arises only while fewer rows than wanted are
    // pending, so FetchRows has already thrown it.
    bool end = c.exhausted && c.pending.empty();
    if (end) {
        c.CloseQuery();
        WriteError(w, 1403, "ORA-01403: no data found", c.id, c.rowsSent);
    } else {
        WriteError(w, 0, "", c.id, c.rowsSent);
    }
    Reply(w);
    // Runs after the reply has gone out, so the next rows are prepared while the client is busy
    // with these.
    if (fetch && !end) ReadAhead(c, numIters);
}

// Finds the name and type of each result column. The catalog comes first, then the first non-null
// pending value, then SQLite's declared type, and last a default type of size 4000. A computed
// column's type thus depends on the rows held when the query started.
void Session::InferTypes(Cursor& c) {
    int n = sqlite3_column_count(c.query);
    c.columns.assign(static_cast<size_t>(n), ColumnType{});
    c.names.assign(static_cast<size_t>(n), "");
    for (int i = 0; i < n; ++i) {
        std::string name = sqlite3_column_name(c.query, i) ? sqlite3_column_name(c.query, i) : "";
        bool quoted = false;
        // Names written in double quotes keep their case; the others are shown in upper case as
        // Oracle does.
        for (const auto& q : c.plan.quotedNames) if (q == name) quoted = true;
        if (!quoted) for (char& ch : name) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
        // An unaliased call would show its internal name. The four characters in front and the two
        // brackets are cut: "ORA_SYSDATE()" has 13 characters, and 13 - 6 leaves the 7 of
        // "SYSDATE".
        for (const char* f : {"ORA_SYSDATE()", "ORA_SYSTIMESTAMP()", "ORA_USER()"}) {
            size_t p;
            while ((p = name.find(f)) != std::string::npos) name.replace(p, std::strlen(f), std::string(f + 4, std::strlen(f) - 6));
        }
        c.names[static_cast<size_t>(i)] = name;
        ColumnType& t = c.columns[static_cast<size_t>(i)];
        const char* tab = sqlite3_column_table_name(c.query, i);
        const char* col = sqlite3_column_origin_name(c.query, i);
        // SQLite reports the origin table and column even behind an alias, so a plain column gets
        // its declared Oracle type whatever it is called in the query.
        if (tab && col && dbs_->CatalogType(tab, col, t)) continue;
        t = ColumnType{};
        t.size = 4000;
        const SqlValue* sample = nullptr;
        for (const auto& row : c.pending)
            if (!row[static_cast<size_t>(i)].IsNull()) { sample = &row[static_cast<size_t>(i)]; break; }
        const char* decl = sqlite3_column_decltype(c.query, i);
        std::string d = decl ? decl : "";
        if (sample) {
            // A computed number has no declared precision, which precision 0 with scale -127
            // expresses.
            if (sample->kind == SqlValue::Int || sample->kind == SqlValue::Real) {
                t.oraType = kNumber; t.precision = 0; t.scale = -127; t.size = 22; t.csfrm = 0;
            } else if (sample->kind == SqlValue::Blob) {
                t.oraType = kRaw; t.size = 2000; t.csfrm = 0;
            } else if (!LooksLikeDate(sample->s, t)) {
                t.oraType = kVarchar; t.csfrm = 1;
            }
        } else if (d == "NUMERIC" || d == "INTEGER" || d == "REAL") {
            t.oraType = kNumber; t.precision = 0; t.scale = -127; t.size = 22; t.csfrm = 0;
        } else if (d == "BLOB") {
            t.oraType = kRaw; t.size = 2000; t.csfrm = 0;
        }
    }
    c.described = true;
}

void Session::Describe(Cursor& c, TtcWriter& w) {
    w.UB1(kMsgDescribe);
    w.UB1(0);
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

// Writes up to count rows into w, taking them in the order they were produced: pending, rows
// encoded ahead, then the generator or statement. On an error it cuts w back to the last whole
// row, ends the query and rethrows, leaving the caller to append the error.
void Session::FetchRows(Cursor& c, uint32_t count, TtcWriter& w) {
    if (count > kMaxRows) count = kMaxRows;
    // rows read ahead at execute first, then straight from the statement
    // into the reply without holding them; an error met on the way ends the
    // rows at the last whole one, which stay in the reply before it
    const size_t held = std::min<size_t>(count, c.pending.size());
    // Where to cut the reply when no row was completed, so that a row header without rows does not
    // stay in it.
    const size_t start = w.buf.size();
    size_t sent = 0, fromPending = 0, rowsEnd = start;
    auto header = [&w] {
        w.UB1(kMsgRowHeader);
        w.UB1(0); w.UB2(0); w.UB4(0); w.UB4(0); w.UB2(0); w.UB4(0); w.UB4(0);
    };
    try {
        if (held > 0) {
            header();
            while (fromPending < held) {
                WriteRow(c.pending[fromPending], c.columns, w);
                // Moved forward only after a row is complete; bytes of a row that fails halfway
                // lie behind it and are cut off.
                rowsEnd = w.buf.size();
                sent = ++fromPending;
            }
        }
        if (sent < count && !c.aheadEnds.empty()) {
            // rows encoded while the client read the previous reply
            if (sent == 0) header();
            // aheadEnds holds the end offset of each encoded row in the buffer. With ends 10, 25,
            // 40 and two rows taken, 25 bytes are copied and the remaining end becomes 15.
            const size_t take = std::min<size_t>(count - sent, c.aheadEnds.size());
            const size_t bytes = c.aheadEnds[take - 1];
            w.Raw(c.ahead.buf.data(), bytes);
            c.ahead.buf.erase(c.ahead.buf.begin(), c.ahead.buf.begin() + static_cast<long>(bytes));
            c.aheadEnds.erase(c.aheadEnds.begin(), c.aheadEnds.begin() + static_cast<long>(take));
            for (size_t& end : c.aheadEnds) end -= bytes;
            sent += take;
            rowsEnd = w.buf.size();
        }
        // Reached with sent below count only when the rows read before the error are used up, so
        // the client gets all of them first.
        if (sent < count && c.aheadError) {
            SqlError e = *c.aheadError;
            c.aheadError.reset();
            throw e;
        }
        while (c.gen && sent < count && !c.exhausted) {
            if (c.gen->Done()) {
                c.exhausted = true;
                break;
            }
            if (sent == 0) header();
            const size_t before = w.buf.size();
            c.gen->Write(w);
            rowsEnd = w.buf.size();
            // The first row made here gives the size for the rest: 40 bytes with 999 rows to go
            // reserves 39960 bytes and a little more. The cap of 32 MiB keeps a large count from
            // claiming memory for rows that may not exist.
            if (++sent == held + 1 && sent < count) {
                const size_t room = std::min<size_t>((w.buf.size() - before) * (count - sent), 32u << 20);
                w.buf.reserve(w.buf.size() + room + 256);
            }
            // a break from the client stops these rows as it stops SQLite
            if (sent % kRowsPerBreakLook == 0 && MarkerWaiting())
                throw OraErr(1013, "user requested cancel of current operation");
        }
        RowWriter rowWriter(c.columns);
        // A generator's loop above ends only at count or when exhausted, so the statement that
        // merely describes its rows is not stepped here.
        while (sent < count && !c.exhausted && c.query) {
            int rc = sqlite3_step(c.query);
            if (rc == SQLITE_ROW) {
                if (sent == 0) header();
                const size_t before = w.buf.size();
                rowWriter.Write(c.query, w);
                rowsEnd = w.buf.size();
                if (++sent == held + 1 && sent < count) {
                    // room for the rest at this row's size, so the reply grows once
                    const size_t room = std::min<size_t>((w.buf.size() - before) * (count - sent), 32u << 20);
                    w.buf.reserve(w.buf.size() + room + 256);
                }
            } else if (rc == SQLITE_DONE) {
                // Remembered because stepping a finished statement again would start it over and
                // send the rows twice.
                c.exhausted = true;
            } else {
                throw dbs_->LastError(rc);
            }
        }
    } catch (const SqlError&) {
        // a statement SQLite would start again on the next step is ended
        w.buf.resize(sent == 0 ? start : rowsEnd);
        c.pending.erase(c.pending.begin(), c.pending.begin() + static_cast<long>(fromPending));
        // Counted before rethrowing, as the callers put rowsSent into the error message.
        c.rowsSent += sent;
        c.FailQuery();
        throw;
    }
    c.pending.erase(c.pending.begin(), c.pending.begin() + static_cast<long>(held));
    c.rowsSent += sent;
}

// Continues a query that an execute started. The cursor must exist, hold a query and not have
// failed.
void Session::OnFetch() {
    uint32_t cursorId = in_.UB4();
    uint32_t count = in_.UB4();
    auto it = cursors_.find(cursorId);
    if (it == cursors_.end() || !it->second->plan.isQuery) throw OraErr(1001, "invalid cursor");
    Cursor& c = *it->second;
    sqlType_ = c.plan.commandType;
    if (c.failed) throw OraErr(1002, "fetch out of sequence");
    TtcWriter w;
    try {
        FetchRows(c, count, w);
    } catch (const SqlError& e) {
        // the rows before the error, then the error with the rows so far
        if (breakSeen_) AnswerBreak();
        else {
            WriteError(w, e.code, e.what(), c.id, c.rowsSent, e.offset);
            Reply(w);
        }
        return;
    }
    // The end is reported only when nothing is left in any place: statement, pending rows, encoded
    // rows or an error still to be told. A fetch after the end gets ORA-01403 again, since
    // exhausted stays set.
    const bool end = c.exhausted && c.pending.empty() && c.aheadEnds.empty() && !c.aheadError;
    if (end) {
        c.CloseQuery();
        WriteError(w, 1403, "ORA-01403: no data found", c.id, c.rowsSent);
    } else {
        WriteError(w, 0, "", c.id, c.rowsSent);
    }
    Reply(w);
    if (!end) ReadAhead(c, count);
}

// One row-data message with the RETURNING values of one execution: per
// return bind a count and the values.
void Session::WriteReturned(const Cursor& c, const std::vector<std::vector<SqlValue>>& rows, TtcWriter& w) {
    w.UB1(kMsgRowData);
    for (size_t k = 0; k < c.plan.returnBinds.size(); ++k) {
        size_t bi = static_cast<size_t>(c.plan.returnBinds[k] - 1);
        ColumnType t;
        // Values are encoded in the type the client declared for the bind, not the type of the
        // table's column.
        if (bi < c.binds.size()) { t.oraType = c.binds[bi].type; t.csfrm = c.binds[bi].csfrm; }
        t.size = 0;
        // A statement that changed no row still writes a count of 0 for each bind.
        w.UB4(static_cast<uint32_t>(rows.size()));
        for (const auto& row : rows) {
            const SqlValue& v = k < row.size() ? row[k] : SqlValue{};
            if (v.IsNull()) w.UB1(0);
            else {
                Bytes img = EncodeValue(v, t);
                // A value that encodes to nothing is sent like a null, as a single 0 byte.
                if (img.empty()) w.UB1(0); else w.Run(img);
            }
            w.UB1(0);  // returned length indicator
        }
    }
}

// Runs one DML statement to its end and gives the number of rows it changed. RETURNING rows are
// collected when returned is set. A failure finalizes the statement and rethrows without rolling
// back, so earlier work of the transaction stays.
uint64_t Session::RunDml(const std::string& sql, const std::vector<SqlValue>& binds,
                         std::vector<std::vector<SqlValue>>* returned, const DerivedValue* derived) {
    dbs_->BeginWork();
    sqlite3_stmt* st = dbs_->Prepare(sql);
    try {
        BindAll(st, binds, derived);
        int rc;
        // The rows are stepped through even when nobody wants them, because the statement is
        // complete only at SQLITE_DONE.
        while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
            if (!returned) continue;
            std::vector<SqlValue> row;
            for (int i = 0; i < sqlite3_column_count(st); ++i) row.push_back(ColumnValue(st, i));
            returned->push_back(std::move(row));
        }
        if (rc != SQLITE_DONE) throw dbs_->LastError(rc);
    } catch (...) {
        sqlite3_finalize(st);
        throw;
    }
    uint64_t n = static_cast<uint64_t>(sqlite3_changes(dbs_->Handle()));
    sqlite3_finalize(st);
    return n;
}

void Session::RunDdl(const Step& st) {
    if (st.kind == Step::Nothing) return;
    // This holds even when the DDL then fails: the client's earlier changes are already permanent.
    dbs_->Commit();  // DDL ends the transaction first
    switch (st.kind) {
        case Step::CreateSequence: {
            // Sequences live in the shared Database object, not in SQLite tables, so the lock
            // guards them and there is nothing to roll back. The name test and the insert share
            // one lock, so two sessions cannot both create it.
            std::lock_guard<std::mutex> g(db_.seqLock);
            if (db_.sequences.count(st.object)) throw OraErr(955, "name is already used by an existing object");
            db_.sequences[st.object] = Database::Sequence{st.seqStart, st.seqIncrement};
            return;
        }
        case Step::DropSequence: {
            std::lock_guard<std::mutex> g(db_.seqLock);
            if (!db_.sequences.erase(st.object)) throw OraErr(2289, "sequence does not exist");
            return;
        }
        default: break;
    }
    // The table change and its catalog entry share one transaction, so a failure of either undoes
    // both and the recorded column types keep matching the tables.
    dbs_->BeginWork();
    try {
        dbs_->Exec(st.sql);
        if (st.kind == Step::CreateTable) dbs_->CatalogAdd(st.object, st.columns);
        if (st.kind == Step::DropTable) dbs_->CatalogDrop(st.object);
        dbs_->Commit();
    } catch (...) {
        // Undoes this DDL alone, since the work before it was committed above.
        dbs_->Rollback();
        throw;
    }
}

}  // namespace tsrv
