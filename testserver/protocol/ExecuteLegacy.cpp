// The older execute call (71) of clients that open their cursors first: parse,
// execute and fetch as the options ask, rows in the types the client's defines
// name, and the PL/SQL binds exchanged through the I/O vector.
#include <algorithm>
#include <optional>

#include "protocol/Session.h"

namespace tsrv {

namespace {

constexpr uint32_t kMaxSqlText = 1u << 20, kMaxRows = 1000000, kMaxOptions = 64;
constexpr uint16_t kNullIndicator = 0xFFFF;

// A value in the wire image of a client type; the column's own type when the
// client names one the server cannot convert to.
Bytes ImageAs(const SqlValue& v, const Cursor::BindMeta& m, const ColumnType& natural) {
    ColumnType t;
    t.oraType = m.type;
    t.csfrm = m.csfrm ? m.csfrm : 1;
    t.size = 0;
    try {
        return EncodeValue(v, t);
    } catch (const SqlError& e) {
        if (e.code != 3115) throw;
        return EncodeValue(v, natural);
    }
}

// Rows read ahead in the combined call's layout (row-data messages of the
// columns' own images) become values again, behind the rows still held, so
// the older call sends them in its defines' types instead of skipping them.
void TakeBackAheadRows(Cursor& c) {
    if (c.aheadEnds.empty()) return;
    TtcReader r([](Bytes&) -> void { throw ProtocolError("row read ahead ends early"); });
    r.Reset(Bytes(c.ahead.buf.begin(), c.ahead.buf.begin() + static_cast<long>(c.aheadEnds.back())));
    for (size_t row = 0; row < c.aheadEnds.size(); ++row) {
        if (r.UB1() != kMsgRowData) throw ProtocolError("row read ahead is no row");
        std::vector<SqlValue> values(c.columns.size());
        for (size_t i = 0; i < c.columns.size(); ++i) {
            const ColumnType& t = c.columns[i];
            bool isNull = false;
            Bytes image = r.Run(&isNull);
            if (t.oraType == kLong || t.oraType == kLongRaw) { r.UB1(); r.UB1(); }
            if (!isNull) values[i] = DecodeValue(image, t.oraType, t.csfrm);
        }
        c.pending.push_back(std::move(values));
    }
    c.ahead.buf.clear();
    c.aheadEnds.clear();
}

}  // namespace

// Function 71: options, cursor id, text pointer and length, an empty array,
// the option array (present, 7 entries), two more fields, the define and bind
// counts; then the text, the option array, the define and bind metadata and,
// for SQL, the bind rows (one per iteration).
void Session::OnExecuteLegacy() {
    uint32_t options = in_.UB4();
    uint32_t cursorId = in_.UB4();
    uint8_t hasText = in_.UB1();
    uint32_t textLen = in_.UB4();
    in_.UB1();
    in_.UB4();
    in_.UB1();
    uint32_t optionCount = in_.UB4();
    in_.UB1();
    in_.UB4();
    in_.UB1();
    in_.UB1();
    uint32_t numDefines = in_.UB4();
    in_.UB1();
    uint32_t numBinds = in_.UB4();
    if (textLen > kMaxSqlText || optionCount > kMaxOptions) throw ProtocolError("execute values too large");
    std::string sql;
    if (hasText && textLen > 0) {
        Bytes raw = convLength_ ? in_.Run() : in_.Raw(textLen);
        sql.assign(raw.begin(), raw.end());
    }
    std::vector<uint32_t> opts(optionCount);
    for (auto& v : opts) v = in_.UB4();
    const uint32_t count = opts.size() > 1 ? opts[1] : 0;
    std::vector<Cursor::BindMeta> defines = ReadParamMeta(numDefines);
    // more binds than a statement takes: read past, then refused
    const bool tooManyBinds = numBinds > kMaxBinds;
    std::vector<uint8_t> pastForms;
    std::vector<Cursor::BindMeta> binds;
    if (tooManyBinds) pastForms = ReadBindForms(numBinds);
    else binds = ReadParamMeta(numBinds);

    auto it = cursors_.find(cursorId);
    Cursor* c = it == cursors_.end() ? nullptr : it->second.get();
    // a text with cursor 0 and no open call before it: a cursor is opened
    // for it, as the combined call does, and the reply carries its id
    std::unique_ptr<Cursor> fresh;
    if (!c && cursorId == 0 && !sql.empty()) {
        fresh = std::make_unique<Cursor>();
        fresh->db = dbs_.get();
        c = fresh.get();
    }
    std::optional<SqlError> failure;
    if (!c) failure = OraErr(1001, "invalid cursor");
    Plan plan;
    if (c && !sql.empty()) {
        try {
            plan = TranslateText(sql);
        } catch (const SqlError& e) {
            failure = e;
        }
    }
    const bool plsql = failure ? false : (sql.empty() ? c->plan.isPlsql : plan.isPlsql);
    std::vector<std::vector<SqlValue>> rows;
    if ((!binds.empty() || tooManyBinds) && !plsql) {
        // the bind rows travel even when the call fails: read them all
        Cursor holder;
        holder.binds = binds;
        if (c && !failure) holder.plan = sql.empty() ? c->plan : plan;
        uint32_t n = (!defines.empty() || count == 0) ? 1 : std::min(count, kMaxRows);
        if (tooManyBinds) SkipBindValues(std::move(pastForms), n, holder.plan);
        else rows = ReadBindRows(holder, n, false, 0);
    }
    if (failure) throw *failure;
    if (tooManyBinds) throw TooManyBinds();
    if (fresh) {
        fresh->id = NewCursorId();
        cursors_[fresh->id] = std::move(fresh);
    }
    if (!sql.empty()) {
        c->CloseQuery();
        c->plan = plan;
        c->sqlText = sql;
        c->described = false;
        c->columns.clear();
        c->names.clear();
    }
    if (!binds.empty()) c->binds = binds;
    if (!defines.empty()) c->defines = defines;
    sqlType_ = c->plan.commandType;

    TtcWriter w;
    if ((options & kOptParse) && !(options & (kOptExecute | kOptFetch))) {
        WriteError(w, 0, "", c->id);
        Reply(w);
        return;
    }
    uint64_t done = 0;
    uint32_t iterationsDone = 0;
    try {
        if (c->plan.isQuery) {
            if (options & kOptExecute) {
                c->CloseQuery();
                c->DropRows();
                c->rowsSent = 0;
                c->exhausted = false;
                c->failed = false;
                const std::vector<SqlValue> binds = rows.empty() ? std::vector<SqlValue>{} : rows.front();
                std::vector<unsigned> types;
                for (const auto& p : ParamsOf(binds)) types.push_back(p.type);
                describer_->DescribeQuery(*c, types);
                try {
                    query_->Start(*c, ParamsOf(binds), 1);
                } catch (...) {
                    c->FailQuery();
                    throw;
                }
            } else if (!c->endUntold && c->portal.empty() && !c->gen && !c->HasRows() && c->exhausted &&
                       c->aheadEnds.empty() && !c->aheadError) {
                throw OraErr(1002, "fetch out of sequence");
            }
            const uint64_t sentBefore = c->rowsSent;
            if ((options & kOptFetch) && !c->defines.empty()) {
                try {
                    FetchLegacyRows(*c, std::min(count, kMaxRows), w);
                } catch (const SqlError& e) {
                    // the rows before the error, then the error with the rows so far
                    if (breakSeen_) throw;
                    WriteError(w, e.code, e.what(), c->id, c->rowsSent, ErrorOffset(e, *c));
                    Reply(w);
                    return;
                }
            }
            if (c->exhausted && !c->HasRows() && c->aheadEnds.empty() && !c->aheadError &&
                (!(options & kOptFetch) || c->rowsSent - sentBefore < std::min(count, kMaxRows))) {
                c->CloseQuery();
                if (options & kOptFetch) {
                    c->endUntold = false;
                    WriteError(w, 1403, "ORA-01403: no data found", c->id, c->rowsSent);
                    Reply(w);
                    return;
                }
            }
            WriteError(w, 0, "", c->id, c->rowsSent);
            Reply(w);
            return;
        }
        if (!(options & kOptExecute)) throw OraErr(1002, "fetch out of sequence");
        if (c->plan.isPlsql) {
            RunLegacyPlsql(*c, w);
            if (options & kOptCommit) dbs_->Commit();
            WriteError(w, 0, "", c->id, 1);
            Reply(w);
            return;
        }
        if (c->plan.kind == Plan::Dml) {
            size_t n = rows.empty() ? std::max<uint32_t>(count, 1) : rows.size();
            static const std::vector<SqlValue> none;
            for (size_t r = 0; r < n; ++r) {
                done += dml_->Run(*c, rows.empty() ? none : rows[r], nullptr, nullptr);
                ++iterationsDone;
            }
        } else {
            RunStatement(*c);
        }
        if (options & kOptCommit) dbs_->Commit();
        WriteError(w, 0, "", c->id, done);
        Reply(w);
    } catch (const SqlError& e) {
        if (breakSeen_) {
            AnswerBreak();
            return;
        }
        TtcWriter ew;
        WriteError(ew, e.code, e.what(), c->id, done, ErrorOffset(e, *c), nullptr, nullptr, iterationsDone);
        Reply(ew);
    }
}

// Rows in the types of the defines: a row header, then per row the values,
// each followed by its indicator (0, or -1 for a null). An error ends the
// rows at the last whole one and the statement.
void Session::FetchLegacyRows(Cursor& c, uint32_t count, TtcWriter& w) {
    if (c.defines.size() < c.columns.size()) throw OraErr(1007, "variable not in select list");
    const size_t start = w.buf.size();
    size_t rowsEnd = start;
    try {
        WriteLegacyRows(c, count, w, rowsEnd);
    } catch (const SqlError&) {
        w.buf.resize(rowsEnd);
        c.DropRows();
        c.FailQuery();
        throw;
    }
}

void Session::WriteLegacyRows(Cursor& c, uint32_t count, TtcWriter& w, size_t& rowsEnd) {
    w.UB1(kMsgRowHeader);
    if (legacy_) {
        w.UB1(0); w.UB1(0); w.UB2(0); w.UB2(0); w.UB2(0);
    } else {
        w.UB1(0); w.UB2(0); w.UB4(0); w.UB4(0); w.UB2(0); w.UB4(0); w.UB4(0);
    }
    auto writeRow = [&](const std::vector<SqlValue>& row) {
        w.UB1(kMsgRowData);
        for (size_t i = 0; i < c.columns.size(); ++i) {
            const SqlValue& v = row[i];
            Bytes img;
            if (!v.IsNull()) img = ImageAs(v, c.defines[i], c.columns[i]);
            if (img.empty()) { w.UB1(0); w.UB2(kNullIndicator); }
            else { w.Run(img); w.UB2(0); }
        }
        ++c.rowsSent;
        rowsEnd = w.buf.size();
    };
    // rows read ahead are sent from the values they hold; an error met
    // there follows them
    if (!c.gen) TakeBackAheadRows(c);
    uint32_t sent = 0;
    {
        size_t taken = 0;
        for (; sent < count && taken < c.pending.size(); ++taken, ++sent) writeRow(c.pending[taken]);
        c.pending.erase(c.pending.begin(), c.pending.begin() + static_cast<long>(taken));
    }
    if (!c.gen && sent < count && c.aheadError && c.batches.empty()) {
        SqlError e = *c.aheadError;
        c.aheadError.reset();
        throw e;
    }
    if (c.gen && (!c.aheadEnds.empty() || c.aheadError)) {
        // rows read ahead in the combined call's layout are made again here
        c.gen->Rewind(static_cast<int64_t>(c.aheadEnds.size()));
        c.ahead.buf.clear();
        c.aheadEnds.clear();
        c.aheadError.reset();
        c.exhausted = false;
    }
    // the generator's rows go on where it stands
    while (c.gen && sent < count && !c.exhausted) {
        if (c.gen->Done()) {
            c.exhausted = true;
            break;
        }
        writeRow(c.gen->NextValues());
        ++sent;
    }
    // rows read from PostgreSQL, as values in the defines' types
    while (!c.gen && sent < count) {
        if (c.batches.empty()) {
            if (c.aheadError) {
                SqlError e = *c.aheadError;
                c.aheadError.reset();
                throw e;
            }
            if (c.exhausted || c.portal.empty()) break;
            query_->ReadRows(c, std::max<uint32_t>(count - sent, 1));
            continue;
        }
        const PgResult& b = c.batches.front();
        if (c.batchRow >= b.Rows()) {
            c.batches.pop_front();
            c.batchRow = 0;
            continue;
        }
        std::vector<SqlValue> row(c.columns.size());
        for (size_t i = 0; i < row.size(); ++i) {
            const int col = static_cast<int>(i);
            if (!b.IsNull(c.batchRow, col))
                row[i] = ValueOf(b.Value(c.batchRow, col), static_cast<size_t>(b.Length(c.batchRow, col)), c.kinds[i]);
        }
        ++c.batchRow;
        writeRow(row);
        ++sent;
    }
}

// The I/O vector names each bind an input (0x20), an output (0x10) or both.
// With inputs the client answers it with a bind row of the inputs; then the
// block runs and the outputs follow, each value with its indicator.
void Session::RunLegacyPlsql(Cursor& c, TtcWriter& w) {
    const size_t n = c.binds.size();
    auto dirOf = [&](size_t i) -> uint8_t { return i < c.plan.bindDirs.size() ? c.plan.bindDirs[i] : kBindDirInput; };
    bool anyIn = false, anyOut = false;
    c.inArrays.clear();
    if (n > 0) {
        w.UB1(kMsgIoVector);
        w.UB1(0);
        if (legacy_) {
            w.UB1(static_cast<uint8_t>(std::min<size_t>(n, 255)));
            w.UB2(0); w.UB2(0); w.UB2(0);
        } else {
            w.UB2(static_cast<uint16_t>(n % 256));
            w.UB4(static_cast<uint32_t>(n / 256));
            w.UB4(1);
            w.UB2(0);
            w.UB2(0);
            w.UB2(0);
        }
        for (size_t i = 0; i < n; ++i) {
            w.UB1(dirOf(i));
            anyIn = anyIn || (dirOf(i) & kBindDirInput);
            anyOut = anyOut || (dirOf(i) & kBindDirOutput);
        }
    }
    std::vector<SqlValue> values(n);
    if (anyIn) {
        Reply(w);
        w.buf.clear();
        in_.Reset({});
        Cursor inputs;
        inputs.plan.isPlsql = true;
        std::vector<size_t> map;
        for (size_t i = 0; i < n; ++i)
            if (dirOf(i) & kBindDirInput) { inputs.binds.push_back(c.binds[i]); map.push_back(i); }
        auto got = ReadBindRows(inputs, 1, false, 0);
        c.inArrays.clear();
        for (auto& [k, elements] : inputs.inArrays) c.inArrays[map[k]] = std::move(elements);
        for (size_t k = 0; k < map.size() && !got.empty(); ++k) values[map[k]] = got.front()[k];
    }
    PlsqlValues state = ExecPlsql(c, values);
    if (!anyOut) return;
    w.UB1(kMsgRowData);
    ColumnType natural;
    natural.oraType = kVarchar;
    auto value = [&](const SqlValue& v, const Cursor::BindMeta& m) {
        Bytes img;
        if (!v.IsNull()) img = ImageAs(v, m, natural);
        if (img.empty()) { w.UB1(0); w.UB2(kNullIndicator); }
        else { w.Run(img); w.UB2(0); }
    };
    // an index-by table: its count, then the elements
    for (size_t i = 0; i < n; ++i) {
        if (!(dirOf(i) & kBindDirOutput)) continue;
        if (c.binds[i].flags & kBindArray) {
            const auto& elements = state.arrays[i];
            w.UB4(static_cast<uint32_t>(elements.size()));
            for (const SqlValue& e : elements) value(e, c.binds[i]);
        } else {
            value(state.values[i], c.binds[i]);
        }
    }
}

}  // namespace tsrv
