// Direct path load: a prepare names a table and its columns (they are
// described back, with a cursor for the load), streams of rows follow, and
// a finish commits them (an abort rolls them back).
#include <algorithm>
#include <cctype>
#include <cstdlib>

#include "dialect/ErrorMap.h"
#include "dialect/SqlTokens.h"
#include "pg/PgValues.h"
#include "protocol/Session.h"

namespace tsrv {

namespace {

// A name as the load gives it: quoted, it stands as written; else in
// capitals, as Oracle folds it.
std::string LoadName(const std::string& given) {
    if (given.size() >= 2 && given.front() == '"' && given.back() == '"') return given.substr(1, given.size() - 2);
    std::string out = given;
    for (char& ch : out) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    return out;
}

PgParam TextParam(const std::string& v) { return PgParam{0, false, false, v}; }

// The value a column's image stands for. CLOBs come as LONG text in the
// national character set (the database's is multi-byte) and BLOBs as LONG
// RAW; an empty value is NULL, as everywhere in Oracle.
SqlValue LoadValue(const std::optional<Bytes>& image, const ColumnType& t) {
    if (!image || image->empty()) return SqlValue();
    try {
        switch (t.oraType) {
            case kClob: return DecodeValue(*image, kLong, 2);
            case kBlob: return DecodeValue(*image, kLongRaw, 0);
            case kBoolean:
                if (image->size() != 1 || (*image)[0] > 1) throw OraErr(3146, "invalid buffer length for TTC field");
                return SqlValue::OfText((*image)[0] ? "true" : "false");
            default: return DecodeValue(*image, t.oraType, t.csfrm);
        }
    } catch (const ProtocolError& e) {
        throw OraErr(3146, std::string("invalid buffer length for TTC field (") + e.what() + ")");
    }
}

}  // namespace

Session::DirectLoad Session::DirectLoadOf(const DirectPathPrepare& p) {
    if (p.operation != kDpOpLoad) throw OraErr(3115, "unsupported network datatype or representation");
    const std::string schema = LoadName(p.schema.empty() ? userName_ : p.schema);
    const std::string table = LoadName(p.table);
    PgConn& pg = dbs_->Pg();
    PgResult rel = pg.Exec("SELECT c.oid FROM pg_class c JOIN pg_namespace n ON n.oid = c.relnamespace "
                           "WHERE n.nspname = $1 AND c.relname = $2 AND c.relkind IN ('r', 'p')",
                           {TextParam(StoredName(schema)), TextParam(StoredName(table))});
    if (table.empty() || rel.Rows() != 1) throw OraErr(942, "table or view does not exist");
    const unsigned oid = static_cast<unsigned>(std::strtoul(rel.Value(0, 0), nullptr, 10));
    if (p.columns.empty()) throw OraErr(904, "\"\": invalid identifier");
    if (p.columns.size() > kDpMaxColumns) throw OraErr(1792, "maximum number of columns in a table or view is 1000");

    DirectLoad load;
    std::vector<std::string> stored;
    std::string list;
    for (const std::string& given : p.columns) {
        const std::string name = LoadName(given);
        const std::string pgName = StoredName(name);
        if (std::find(stored.begin(), stored.end(), pgName) != stored.end())
            throw OraErr(957, "duplicate column name");
        PgResult col = pg.Exec("SELECT a.attnum, a.atttypid, a.atttypmod FROM pg_attribute a "
                               "WHERE a.attrelid = $1 AND a.attname = $2 AND a.attnum > 0 AND NOT a.attisdropped",
                               {TextParam(std::to_string(oid)), TextParam(pgName)});
        if (col.Rows() != 1) throw OraErr(904, "\"" + name + "\": invalid identifier");
        const int att = std::atoi(col.Value(0, 0));
        const ColumnType fallback = TypeOfResult(static_cast<unsigned>(std::strtoul(col.Value(0, 1), nullptr, 10)),
                                                 std::atoi(col.Value(0, 2)), db_.TypeIds());
        load.columns.push_back(describer_->TableColumn(oid, att, fallback));
        stored.push_back(pgName);
        load.nullTargets.push_back("(\"" + schema + "\".\"" + table + "\".\"" + name + "\")");
        if (!list.empty()) list += ", ";
        list += pg.Identifier(pgName);
    }
    load.insertHead = "INSERT INTO " + pg.Identifier(StoredName(schema)) + "." + pg.Identifier(StoredName(table)) +
                      " (" + list + ") VALUES ";
    return load;
}

void Session::OnDirectPathPrepare() {
    const DirectPathPrepare p = ReadDirectPathPrepare(in_);
    DirectLoad load = DirectLoadOf(p);
    const uint32_t cursor = NewCursorId();
    TtcWriter w;
    w.UB1(kMsgParameter);
    w.UB4(static_cast<uint32_t>(load.columns.size()));
    for (size_t i = 0; i < load.columns.size(); ++i) WriteColumn(load.columns[i], LoadName(p.columns[i]), i + 1, w);
    w.UB2(0);  // parameters
    w.UB2(kDpOutValues);
    for (uint16_t i = 0; i < kDpOutValues; ++i) w.UB4(i == kDpOutCursor ? cursor : 0);
    directLoads_.emplace(cursor, std::move(load));
    WriteError(w, 0, "");
    Reply(w);
}

void Session::DirectPathInsert(const DirectLoad& load, const std::vector<DirectPathRow>& rows) {
    const size_t width = load.columns.size();
    // PostgreSQL takes at most 65535 parameters a statement
    const size_t perStatement = std::max<size_t>(1, 60000 / width);
    std::vector<PgParam> params;
    std::string sql;
    for (size_t start = 0; start < rows.size(); start += perStatement) {
        const size_t count = std::min(perStatement, rows.size() - start);
        params.clear();
        params.reserve(count * width);
        sql = load.insertHead;
        for (size_t r = 0; r < count; ++r) {
            const DirectPathRow& row = rows[start + r];
            sql += r ? ",(" : "(";
            for (size_t c = 0; c < width; ++c) {
                if (c) sql += ",";
                sql += "$" + std::to_string(params.size() + 1);
                const ColumnType& t = load.columns[c];
                SqlValue v = LoadValue(row[c], t);
                if (v.IsNull() && !t.nullable)
                    throw OraErr(1400, "cannot insert NULL into " + load.nullTargets[c]);
                PgParam param = ParamOf(v, db_.TypeIds());
                param.type = 0;  // the column's type
                params.push_back(std::move(param));
            }
            sql += ")";
        }
        dbs_->Statement(sql, params, true);
    }
}

void Session::OnDirectPathStream() {
    const DirectPathStream s = ReadDirectPathStream(in_);
    auto it = directLoads_.find(s.cursor);
    if (it == directLoads_.end()) throw OraErr(1001, "invalid cursor");
    const std::vector<DirectPathRow> rows = DecodeDirectPathStream(s.data, it->second.columns.size());
    DirectPathInsert(it->second, rows);
    TtcWriter w;
    w.UB1(kMsgParameter);
    w.UB2(0);  // output values
    WriteError(w, 0, "");
    Reply(w);
}

void Session::OnDirectPathOp() {
    const DirectPathOp o = ReadDirectPathOp(in_);
    auto it = directLoads_.find(o.cursor);
    if (it == directLoads_.end()) throw OraErr(1001, "invalid cursor");
    if (o.operation != kDpOpFinish && o.operation != kDpOpAbort)
        throw OraErr(3115, "unsupported network datatype or representation");
    directLoads_.erase(it);
    // the load's rows are saved, or undone, with the transaction
    if (o.operation == kDpOpFinish) dbs_->Commit();
    else dbs_->Rollback();
    TtcWriter w;
    w.UB1(kMsgParameter);
    w.UB2(0);  // output values
    WriteError(w, 0, "");
    Reply(w);
}

}  // namespace tsrv
