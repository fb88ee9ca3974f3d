// The describe calls: 98 (the select list of a text or an open cursor) and
// 43 (the select list in batches, with the names packed behind them).
#include <algorithm>

#include "protocol/Session.h"

namespace tsrv {

namespace {

constexpr uint32_t kMaxSqlText = 1u << 20;

}  // namespace

// One column of a describe: its metadata record, nullability, name and the
// fields that follow it from TTC level 9 and 12 on.
void Session::WriteColumn(const ColumnType& t, const std::string& name, size_t position, TtcWriter& w) {
    if ((t.oraType == kNamedType || t.oraType == kRef) && t.object) {
        WriteObjectColumnDescribe(t, name, position, w);
        return;
    }
    bool text = t.oraType == kVarchar || t.oraType == kChar || t.oraType == kLong;
    w.UB1(t.oraType);
    w.UB1(0);
    w.UB1(static_cast<uint8_t>(t.precision));
    if (!sb1Universal_) w.UB1(static_cast<uint8_t>(t.scale));
    else if (t.scale < 0) { w.UB1(0x81); w.UB1(static_cast<uint8_t>(-t.scale)); }
    else if (t.scale == 0) w.UB1(0);
    else { w.UB1(1); w.UB1(static_cast<uint8_t>(t.scale)); }
    w.UB4(BufferSize(t));
    w.UB4(0);
    w.UB8(0);
    w.UB4(0);   // type OID
    w.UB2(0);   // version
    const bool chars = text || t.oraType == kClob;  // a character set and its form
    w.UB2(chars ? (t.csfrm == 2 ? 2000 : 873) : 0);
    w.UB1(chars ? t.csfrm : 0);
    w.UB4(text ? t.size : 0);
    if (fieldVersion_ >= 8) w.UB4(0);
    w.UB1(t.nullable ? 1 : 0);
    w.UB1(0);
    w.StrWithLength(name);
    w.UB4(0);   // schema
    w.UB4(0);   // type name
    w.UB2(static_cast<uint16_t>(position));
    w.UB4(t.json ? kColumnIsJson : 0);   // UDS flags
}

// An object or collection column: type 109 with its type's OID, version,
// owner and name; a REF column: type 111 with those of the type it refers to.
void Session::WriteObjectColumnDescribe(const ColumnType& t, const std::string& name, size_t position, TtcWriter& w) {
    const ObjType& type = t.object->type;
    w.UB1(t.oraType);
    w.UB1(0);   // flags
    w.UB1(0);   // precision
    w.UB1(0);   // scale
    w.UB4(BufferSize(t));
    w.UB4(0);
    w.UB8(0);
    w.UB4(static_cast<uint32_t>(type.oid.size()));
    w.Run(type.oid);
    w.UB2(static_cast<uint16_t>(type.version));
    w.UB2(0);   // character set
    w.UB1(0);   // form
    w.UB4(0);
    if (fieldVersion_ >= 8) w.UB4(0);
    w.UB1(t.nullable ? 1 : 0);
    w.UB1(0);
    w.StrWithLength(name);
    w.StrWithLength(type.owner);
    w.StrWithLength(type.name);
    w.UB2(static_cast<uint16_t>(position));
    w.UB4(0);   // UDS flags
}

// The select list of a parsed statement without running it: the types come
// from PostgreSQL's describe of it, as an execute would give them.
void Session::DescribeOnly(Cursor& c) {
    if (!c.plan.isQuery) {
        c.columns.clear();
        c.names.clear();
        return;
    }
    // a cursor PL/SQL opened has no text: its columns are those of its open
    // PostgreSQL cursor, which no later DDL changes
    if (c.described && (c.plan.sql.empty() || c.describedEpoch == db_.DdlEpoch())) return;
    std::vector<unsigned> types;
    for (const auto& b : c.binds) types.push_back(PgTypeOfBind(b.type, db_.TypeIds()));
    // binds not described yet: PostgreSQL infers their types
    for (size_t i = types.size(); i < c.plan.bindNames.size(); ++i) types.push_back(0);
    describer_->DescribeQuery(c, types);
}

// Function 98: ub1, cursor id, text pointer and length, ub4, two ub1, then the
// text. A text is described on its own; without one the open cursor is.
void Session::OnDescribe() {
    in_.UB1();
    uint32_t cursorId = in_.UB4();
    uint8_t hasText = in_.UB1();
    uint32_t textLen = in_.UB4();
    in_.UB4();
    in_.UB1();
    in_.UB1();
    if (textLen > kMaxSqlText) throw ProtocolError("describe text too long");
    std::string sql;
    if (hasText && textLen > 0) {
        Bytes raw = convLength_ ? in_.Run() : in_.Raw(textLen);
        sql.assign(raw.begin(), raw.end());
    }
    Cursor scratch;
    Cursor* c = &scratch;
    if (!sql.empty()) {
        scratch.plan = TranslateText(sql);
        scratch.sqlText = sql;
    } else {
        auto it = cursors_.find(cursorId);
        if (it == cursors_.end()) throw OraErr(1001, "invalid cursor");
        c = it->second.get();
    }
    sqlType_ = c->plan.commandType;
    DescribeOnly(*c);
    TtcWriter w;
    w.UB1(kMsgParameter);
    w.UB2(static_cast<uint16_t>(c->columns.size()));
    for (size_t i = 0; i < c->columns.size(); ++i) WriteColumn(c->columns[i], c->names[i], i + 1, w);
    if (eocs_) WriteError(w, 0, "", c == &scratch ? 0 : c->id);
    else w.UB1(kMsgEndOfCall);
    Reply(w);
}

// Function 43: cursor id, first position (from 1), then the client's limits:
// columns per batch and the room for the packed names. The reply holds the
// columns of the batch, each with its nullability and name length (from
// protocol 8.0 also the name), then the names, each followed by a 0 byte.
void Session::OnDescribeBatch() {
    uint32_t cursorId = in_.UB4();
    uint32_t first = in_.UB4();
    in_.UB1();
    in_.UB1();
    uint32_t maxColumns = in_.UB4();
    in_.UB1();
    in_.UB1();
    uint32_t room = in_.UB4();
    in_.UB1();
    auto it = cursors_.find(cursorId);
    if (it == cursors_.end()) throw OraErr(1001, "invalid cursor");
    Cursor& c = *it->second;
    sqlType_ = c.plan.commandType;
    DescribeOnly(c);
    const size_t total = c.columns.size();
    if (total > 0 && (first < 1 || first > total)) throw OraErr(1007, "variable not in select list");
    maxColumns = std::max<uint32_t>(maxColumns, 1);
    room = std::clamp<uint32_t>(room, 1, 960);
    std::string names;  // packed, each followed by a 0 byte
    std::vector<std::string> batch;
    for (size_t i = first - 1; total > 0 && i < total && batch.size() < maxColumns; ++i) {
        std::string name = c.names[i].substr(0, std::min<size_t>(255, room - 1));
        if (names.size() + name.size() + 1 > room) break;
        names += name;
        names.push_back('\0');
        batch.push_back(std::move(name));
    }
    const size_t n = batch.size();
    TtcWriter w;
    w.UB1(kMsgParameter);
    w.UB2(static_cast<uint16_t>(n));
    w.UB2(static_cast<uint16_t>(total));
    for (size_t k = 0; k < n; ++k) {
        const ColumnType& t = c.columns[first - 1 + k];
        const std::string& name = batch[k];
        w.UB1(t.oraType);
        w.UB1(0);
        w.UB1(static_cast<uint8_t>(t.precision));
        w.UB2(static_cast<uint8_t>(t.scale));
        w.UB4(BufferSize(t));
        w.UB4(0);  // maximum array elements
        w.UB4(0);  // column flags
        if (!legacy_) {
            bool text = t.oraType == kVarchar || t.oraType == kChar || t.oraType == kLong;
            w.UB4(0);  // type OID
            w.UB2(0);  // version
            w.UB2(text ? (t.csfrm == 2 ? 2000 : 873) : 0);
            w.UB1(text ? t.csfrm : 0);
            w.UB4(text ? t.size : 0);
        }
        w.UB1(t.nullable ? 1 : 0);
        w.UB1(static_cast<uint8_t>(name.size()));
        if (!legacy_) {
            w.StrWithLength(name);
            w.UB4(0);
            w.UB4(0);
        }
    }
    w.UB2(static_cast<uint16_t>(names.size()));
    w.Run(names);
    if (eocs_) WriteError(w, 0, "", c.id);
    else w.UB1(kMsgEndOfCall);
    Reply(w);
}

}  // namespace tsrv
