// PL/SQL blocks in the statement calls: the block runs in the session's
// PlsqlExecutor, and its output values travel in the combined call's I/O
// vector and row data.
#include <algorithm>
#include <functional>
#include <set>

#include "protocol/Session.h"

namespace tsrv {

PlsqlValues Session::ExecPlsql(Cursor& c, const std::vector<SqlValue>& input) {
    return plsql_->Run(c, input, [this] { describer_->Forget(); });  // the block may have changed the session
}

// The combined call's block: the I/O vector, then one row-data message with
// the output values (an index-by table as its count and its elements), each
// followed by its returned length.
void Session::RunPlsql(Cursor& c, const std::vector<SqlValue>& input, TtcWriter& w, bool firstIteration) {
    PlsqlValues state = ExecPlsql(c, input);
    size_t n = c.binds.size();
    auto dirOf = [&](size_t i) -> uint8_t { return i < c.plan.bindDirs.size() ? c.plan.bindDirs[i] : kBindDirInput; };
    bool anyOut = false;
    for (size_t i = 0; i < n; ++i)
        if (dirOf(i) != kBindDirInput) anyOut = true;
    // the directions once, then the outputs of each iteration
    if (!firstIteration) {
        if (anyOut) WritePlsqlOutputs(c, state, w);
        return;
    }
    w.UB1(kMsgIoVector);
    w.UB1(0);
    w.UB2(static_cast<uint16_t>(n % 256));
    w.UB4(static_cast<uint32_t>(n / 256));
    w.UB4(1);
    w.UB2(0);
    w.UB2(0);
    w.UB2(0);
    for (size_t i = 0; i < n; ++i) w.UB1(dirOf(i));
    if (anyOut) WritePlsqlOutputs(c, state, w);
}

void Session::WritePlsqlOutputs(Cursor& c, const PlsqlValues& state, TtcWriter& w) {
    size_t n = c.binds.size();
    auto dirOf = [&](size_t i) -> uint8_t { return i < c.plan.bindDirs.size() ? c.plan.bindDirs[i] : kBindDirInput; };
    w.UB1(kMsgRowData);
    auto value = [&](const SqlValue& v, const Cursor::BindMeta& m, size_t index) {
        ColumnType t;
        t.oraType = m.type;
        t.csfrm = m.csfrm;
        t.size = 0;
        if ((m.type == kClob || m.type == kBlob || m.type == kBfile) && !v.IsNull()) {
            // an IN OUT LOB changes the LOB its locator names
            t.lobLength = (m.contFlags & 0x2000000) != 0;
            t.lobTemp = true;  // an output's own LOB is a temporary one
            auto in = c.lobInputs.find(index);
            WriteLobColumn(v, t, w, nullptr, in == c.lobInputs.end() ? nullptr : &in->second);
            w.UB1(0);  // returned length indicator
            return;
        }
        if (m.type == kNamedType) {
            // an object: its image (its type known from the bind)
            if (v.IsNull() || !m.object) {
                WriteObjectColumn(nullptr, w);
            } else {
                Bytes img = PickleImage(m.object->type, ObjValueOfPgText(*m.object, v.s, objLobs_));
                WriteObjectColumn(&img, w);
            }
            w.UB1(0);  // returned length indicator
            return;
        }
        if (m.type == kCursor) {
            // a REF CURSOR the block opened: one of the session's cursors now;
            // one never opened is a cursor of no columns and id 0
            if (v.IsNull() || v.s.empty()) WriteUnopenedCursorValue(w);
            else WriteCursorValue(v.s, w);
            w.UB1(0);  // returned length indicator
            return;
        }
        if (v.IsNull()) w.UB1(0);
        else {
            Bytes img = EncodeValue(v, t);
            if (img.empty()) w.UB1(0); else w.Run(img);
        }
        w.UB1(0);  // returned length indicator
    };
    for (size_t i = 0; i < n; ++i) {
        if (dirOf(i) == kBindDirInput) continue;
        if (c.binds[i].flags & kBindArray) {
            auto found = state.arrays.find(i);
            static const std::vector<SqlValue> noElements;
            const auto& elements = found == state.arrays.end() ? noElements : found->second;
            w.UB4(static_cast<uint32_t>(elements.size()));
            for (const SqlValue& e : elements) value(e, c.binds[i], static_cast<size_t>(-1));
        } else {
            value(i < state.values.size() ? state.values[i] : SqlValue{}, c.binds[i], i);
        }
    }
}

}  // namespace tsrv
