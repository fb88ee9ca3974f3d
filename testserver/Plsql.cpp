// PL/SQL blocks: their steps run over the binds, index-by table binds
// included, and the I/O vector with the output values of the combined call.
#include <algorithm>

#include "Session.h"

namespace tsrv {

namespace {

constexpr uint8_t kMsgRowData = 7, kMsgIoVector = 11;

SqlError WrongType() { return OraErr(6550, "line 1, column 1:\nPLS-00382: expression is of wrong type"); }

}  // namespace

// Resolves the n-th collection reference of the plan (a count, first, last or element) against the
// tables as they are now. An empty table has a count of 0, but its first and last are null.
SqlValue PlsqlState::RefValue(size_t n) const {
    if (!refs || n >= refs->size()) throw OraErr(1008, "not all variables bound");
    const ArrayRef& r = (*refs)[n];
    auto it = arrays.find(r.bind);
    if (it == arrays.end())
        throw OraErr(6550, "line 1, column 1:\nPLS-00487: Invalid reference to variable");
    const std::vector<SqlValue>& a = it->second;
    const auto size = static_cast<int64_t>(a.size());
    switch (r.kind) {
        case ArrayRef::Count: return SqlValue::OfInt(size);
        case ArrayRef::First: return a.empty() ? SqlValue{} : SqlValue::OfInt(1);
        case ArrayRef::Last: return a.empty() ? SqlValue{} : SqlValue::OfInt(size);
        case ArrayRef::Element: break;
    }
    int64_t index = r.index;
    // An index held in a bind replaces the literal one, and r.indexBind counts from 1. A real is
    // cut towards zero, so 2.9 reads element 2; a null, a text or a bind beyond the values raises
    // ORA-06502.
    if (r.indexBind > 0) {
        const SqlValue& v = static_cast<size_t>(r.indexBind) <= values.size() ? values[static_cast<size_t>(r.indexBind - 1)]
                                                                             : SqlValue{};
        if (v.kind == SqlValue::Int) index = v.i;
        else if (v.kind == SqlValue::Real) index = static_cast<int64_t>(v.d);
        else throw OraErr(6502, "PL/SQL: numeric or value error");
    }
    if (index < 1 || index > size) throw OraErr(1403, "no data found");
    return a[static_cast<size_t>(index - 1)];
}

// Builds the state one execution works on. arrays is keyed by bind number from 1, while values and
// isArray are indexed from 0. refs points into the cursor's plan, so that plan must outlive the
// state.
PlsqlState Session::StartPlsql(const Cursor& c, const std::vector<SqlValue>& input) {
    PlsqlState s;
    s.values = input;
    // The larger of the two counts is used so that a bind named in the block but not supplied
    // still has a slot, which a step can read as null or assign to.
    s.values.resize(std::max(c.plan.bindNames.size(), c.binds.size()));
    s.isArray.assign(s.values.size(), false);
    s.refs = &c.plan.arrayRefs;
    for (size_t i = 0; i < c.binds.size(); ++i) {
        if (!(c.binds[i].flags & 0x40)) continue;
        s.isArray[i] = true;
        // A table bind without input still gets an empty entry. RefValue then gives it a count of
        // 0 instead of raising PLS-00487.
        auto it = c.inArrays.find(i);
        s.arrays[static_cast<int>(i + 1)] = it == c.inArrays.end() ? std::vector<SqlValue>{} : it->second;
    }
    return s;
}

// Runs the steps in order and calls itself for nested blocks. All levels share one state, so an
// assignment in an inner block is seen by the steps after it.
void Session::RunSteps(const std::vector<Step>& steps, PlsqlState& state) {
    // The lambda holds the state by reference and is called when a statement needs a value, so a
    // count used after a bulk select reflects the newly filled table.
    const DerivedValue derived = [&state](size_t n) { return state.RefValue(n); };
    auto isArray = [&state](int bind) { return bind > 0 && static_cast<size_t>(bind) <= state.isArray.size() && state.isArray[static_cast<size_t>(bind - 1)]; };
    for (const Step& st : steps) {
        switch (st.kind) {
            case Step::Block:
                // Only an SqlError reaches the handler. The state is not put back first, so the
                // handler sees what the steps before the failure assigned. An error raised in the
                // handler itself goes on to the enclosing block.
                try {
                    RunSteps(st.body, state);
                } catch (const SqlError&) {
                    if (!st.hasHandler) throw;
                    RunSteps(st.handler, state);
                }
                break;
            case Step::Assign: case Step::SelectInto: {
                if (st.kind == Step::Assign && (isArray(st.sourceBind) || isArray(st.targets.front()))) {
                    // one index-by table assigned to another
                    if (!isArray(st.sourceBind) || !isArray(st.targets.front())) throw WrongType();
                    state.arrays[st.targets.front()] = state.arrays[st.sourceBind];
                    break;
                }
                if (st.targets.empty()) throw OraErr(947, "not enough values");
                // A bulk select needs a table in every target and a plain one needs none; a
                // mixture is refused before the statement is prepared.
                for (int t : st.targets)
                    if (isArray(t) != st.bulk)
                        throw st.bulk ? OraErr(6550, "line 1, column 1:\nPLS-00497: cannot mix between single row and multi-row (BULK) in INTO list")
                                      : WrongType();
                sqlite3_stmt* q = dbs_->Prepare(st.sql);
                try {
                    BindAll(q, state.values, &derived);
                    // This has to be tested before stepping: a bulk query that finds no rows would
                    // not reach the per-row check below.
                    if (st.bulk && static_cast<size_t>(sqlite3_column_count(q)) != st.targets.size())
                        throw OraErr(947, "not enough values");
                    // Results are collected by column and moved to the targets only after the
                    // query has ended. An error in a later row, or a second row of a plain select,
                    // thus leaves the targets unchanged.
                    std::vector<std::vector<SqlValue>> columns(st.targets.size());
                    int rc;
                    size_t rows = 0;
                    while ((rc = sqlite3_step(q)) == SQLITE_ROW) {
                        std::vector<SqlValue> vals;
                        for (int i = 0; i < sqlite3_column_count(q); ++i) vals.push_back(ColumnValue(q, i));
                        if (vals.size() != st.targets.size()) throw OraErr(947, "not enough values");
                        if (!st.bulk && ++rows > 1) throw OraErr(1422, "exact fetch returns more than requested number of rows");
                        for (size_t k = 0; k < vals.size(); ++k) columns[k].push_back(std::move(vals[k]));
                    }
                    if (rc != SQLITE_DONE) throw dbs_->LastError(rc);
                    // Only a plain select needs a row. A bulk select that finds none replaces its
                    // targets with empty tables.
                    if (!st.bulk && columns.front().empty()) throw OraErr(1403, "no data found");
                    for (size_t k = 0; k < st.targets.size(); ++k) {
                        if (st.bulk) state.arrays[st.targets[k]] = std::move(columns[k]);
                        else state.values[static_cast<size_t>(st.targets[k] - 1)] = std::move(columns[k].front());
                    }
                } catch (...) {
                    // The statement is finalized on each way out. LastError has built its
                    // exception by then, so finalizing cannot disturb what it reports.
                    sqlite3_finalize(q);
                    throw;
                }
                sqlite3_finalize(q);
                break;
            }
            case Step::Dml: RunDml(st.sql, state.values, nullptr, &derived); break;
            case Step::Commit: dbs_->Commit(); break;
            case Step::Rollback: dbs_->Rollback(); break;
            default: break;
        }
    }
}

// The combined call's block: the I/O vector, then one row-data message with
// the output values (an index-by table as its count and its elements), each
// followed by its returned length.
void Session::RunPlsql(Cursor& c, const std::vector<SqlValue>& input, TtcWriter& w) {
    // The steps run to their end before a byte is written, so an error in the block leaves w as it
    // was.
    PlsqlState state = StartPlsql(c, input);
    RunSteps(c.plan.steps, state);
    size_t n = c.binds.size();
    // A bind without a recorded direction counts as 32, the direction for which no output value is
    // sent.
    auto dirOf = [&](size_t i) -> uint8_t { return i < c.plan.bindDirs.size() ? c.plan.bindDirs[i] : 32; };
    for (size_t i = 0; i < n; ++i) {
        if (dirOf(i) == 32 || !state.isArray[i]) continue;
        // The table's size is checked against what the client made room for, also ahead of the
        // first write, so that this error does not leave half a message behind.
        if (state.arrays[static_cast<int>(i + 1)].size() > c.binds[i].maxElements)
            throw OraErr(6513, "PL/SQL: index for PL/SQL table out of range for host language array");
    }
    w.UB1(kMsgIoVector);
    w.UB1(0);
    // The bind count is split into a remainder and a number of 256s: 300 binds are sent as 44 and
    // 1.
    w.UB2(static_cast<uint16_t>(n % 256));
    w.UB4(static_cast<uint32_t>(n / 256));
    w.UB4(1);
    w.UB2(0);
    w.UB2(0);
    w.UB2(0);
    bool anyOut = false;
    for (size_t i = 0; i < n; ++i) {
        w.UB1(dirOf(i));
        if (dirOf(i) != 32) anyOut = true;
    }
    // Without an output bind the message ends after the directions and no row data follows.
    if (!anyOut) return;
    w.UB1(kMsgRowData);
    auto value = [&](const SqlValue& v, const Cursor::BindMeta& m) {
        ColumnType t;
        t.oraType = m.type;
        t.csfrm = m.csfrm;
        t.size = 0;
        if (v.IsNull()) w.UB1(0);
        else {
            Bytes img = EncodeValue(v, t);
            // A value whose image is empty is sent as the same single zero byte as a null.
            if (img.empty()) w.UB1(0); else w.Run(img);
        }
        w.UB1(0);  // returned length indicator
    };
    for (size_t i = 0; i < n; ++i) {
        if (dirOf(i) == 32) continue;
        if (state.isArray[i]) {
            const auto& elements = state.arrays[static_cast<int>(i + 1)];
            w.UB4(static_cast<uint32_t>(elements.size()));
            for (const SqlValue& e : elements) value(e, c.binds[i]);
        } else {
            value(i < state.values.size() ? state.values[i] : SqlValue{}, c.binds[i]);
        }
    }
}

}  // namespace tsrv
