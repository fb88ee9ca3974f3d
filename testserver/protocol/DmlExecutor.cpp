// DML on PostgreSQL. Array DML: one execute's rows of binds go together, as
// one statement of many rows where that means the same as one a row, else
// pipelined one a row.
#include "protocol/DmlExecutor.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "dialect/MultiRowInsert.h"
#include "dialect/SqlTokens.h"

namespace tsrv {

namespace {

// Rows of one multi-row INSERT, and PostgreSQL's limit of parameters.
constexpr size_t kRowsPerStatement = 500;
constexpr size_t kMostParameters = 65535;
// Fewer rows than this go one a row (the table check would cost more).
constexpr size_t kFewestForOneStatement = 16;

}  // namespace

bool DmlExecutor::PlainTable(const std::string& table) {
    const uint64_t epoch = db_.DdlEpoch();
    if (epoch != plainTablesEpoch_) {
        plainTables_.clear();
        plainTablesEpoch_ = epoch;
    }
    if (auto it = plainTables_.find(table); it != plainTables_.end()) return it->second;
    bool plain = false;
    try {
        PgResult r = dbs_.Statement(
            "SELECT c.relkind = 'r' AND NOT c.relhasrules AND NOT EXISTS (SELECT 1 FROM pg_trigger t WHERE t.tgrelid = c.oid) "
            "FROM pg_class c WHERE c.oid = to_regclass($1)",
            {PgParam{0, false, false, table}}, false);
        plain = r.Rows() == 1 && !r.IsNull(0, 0) && r.Value(0, 0)[0] == 't';
    } catch (const SqlError&) {
    }
    if (plainTables_.size() > 256) plainTables_.clear();
    plainTables_[table] = plain;
    return plain;
}

unsigned DmlExecutor::ArrayTypeOf(unsigned element) {
    const uint64_t epoch = db_.DdlEpoch();
    if (epoch != arrayTypesEpoch_) {
        arrayTypes_.clear();
        arrayTypesEpoch_ = epoch;
    }
    if (auto it = arrayTypes_.find(element); it != arrayTypes_.end()) return it->second;
    unsigned array = 0;
    try {
        PgResult r = dbs_.Statement("SELECT typarray FROM pg_catalog.pg_type WHERE oid = $1",
                                    {PgParam{0, false, false, std::to_string(element)}}, false);
        if (r.Rows() == 1 && !r.IsNull(0, 0)) array = static_cast<unsigned>(std::strtoul(r.Value(0, 0), nullptr, 10));
    } catch (const SqlError&) {
    }
    arrayTypes_[element] = array;
    return array;
}

bool DmlExecutor::ParamArrays(const Cursor& c, const std::vector<std::vector<SqlValue>>& rows, size_t from, size_t to,
                              std::vector<PgParam>& arrays) {
    static const char kHex[] = "0123456789abcdef";
    std::vector<PgParam> params;
    std::vector<unsigned> types;
    for (size_t r = from; r < to; ++r) {
        Params(c, rows[r], params);
        if (r == from) {
            arrays.assign(params.size(), PgParam{});
            types.assign(params.size(), 0);
            for (PgParam& a : arrays) {
                a.isNull = false;
                a.value = "{";
            }
        } else if (params.size() != arrays.size()) {
            return false;
        }
        for (size_t k = 0; k < params.size(); ++k) {
            const PgParam& p = params[k];
            // a NULL of no type takes its place's type: its row's parameter
            // alone can say which
            if (p.type == 0) return false;
            if (types[k] == 0) types[k] = p.type;
            else if (types[k] != p.type) return false;
            std::string& out = arrays[k].value;
            if (r != from) out += ',';
            if (p.isNull) {
                out += "NULL";
                continue;
            }
            out += '"';
            if (p.binary) {
                out += "\\\\x";  // bytea in hex, its backslash escaped
                for (unsigned char b : p.value) {
                    out += kHex[b >> 4];
                    out += kHex[b & 15];
                }
            } else {
                for (char ch : p.value) {
                    if (ch == '"' || ch == '\\') out += '\\';
                    out += ch;
                }
            }
            out += '"';
        }
    }
    for (size_t k = 0; k < arrays.size(); ++k) {
        arrays[k].type = ArrayTypeOf(types[k]);
        if (arrays[k].type == 0) return false;
        arrays[k].value += '}';
    }
    return true;
}

void DmlExecutor::RunRows(const Cursor& c, const std::vector<std::vector<SqlValue>>& rows, bool batchErrors,
                          std::vector<uint64_t>& counts, uint64_t& done, std::vector<BatchError>& batch,
                          RowidParts& lastRowid) {
    const bool rowids = Rowids(c);
    const std::string sql = Text(c, rowids);
    std::vector<PgParam> params;  // of the row asked for last
    auto paramsOf = [&](size_t r) -> const std::vector<PgParam>& {
        Params(c, rows[r], params);
        return params;
    };
    counts.reserve(rows.size());
    // rows [from, to) one a row
    auto oneARow = [&](size_t from, size_t to) {
        dbs_.StatementRows(
            sql, to - from, [&](size_t r) -> const std::vector<PgParam>& { return paramsOf(from + r); },
            [&](size_t, PgResult& result) {
                const uint64_t k = Result(result, nullptr, rowids, &lastRowid);
                counts.push_back(k);
                done += k;
            },
            // a failing row stops the batch, earlier rows stay; with batch
            // errors it is recorded and the other rows go on
            [&](size_t r, const SqlError& e) {
                if (!batchErrors || interrupted_() || e.code == 1013) return false;
                batch.push_back(BatchError{static_cast<uint32_t>(from + r), e.code, e.what()});
                counts.push_back(0);
                return true;
            });
    };
    const size_t width = paramsOf(0).size();
    // two rows of parameters at least must fit in one statement
    if (rows.size() < kFewestForOneStatement || width == 0 || width > kMostParameters / 2) {
        oneARow(0, rows.size());
        return;
    }
    const MultiRowInsert multi(sql, width);
    if (!multi.Usable() || !PlainTable(multi.Table())) {
        oneARow(0, rows.size());
        return;
    }
    // each part in one statement; a part that fails runs again one a row,
    // which finds the failing row and keeps the rows before it
    const size_t per = std::max<size_t>(2, std::min(kRowsPerStatement, kMostParameters / width));
    std::vector<PgParam> all;
    std::string text, arraysText;
    size_t textRows = 0;
    for (size_t from = 0; from < rows.size(); from += per) {
        const size_t to = std::min(rows.size(), from + per);
        if (to - from < 2) {
            oneARow(from, to);
            continue;
        }
        PgResult result;
        // rows of parameters only go as one array a parameter
        if (multi.ParamsInOrder() && ParamArrays(c, rows, from, to, all)) {
            if (arraysText.empty()) arraysText = multi.ArraysText();
            if (!dbs_.TryStatement("ora$rows_arrays", arraysText, all, to - from, result)) {
                oneARow(from, to);
                continue;
            }
            Result(result, nullptr, rowids, &lastRowid);
            counts.insert(counts.end(), to - from, 1);
            done += to - from;
            continue;
        }
        all.clear();
        for (size_t r = from; r < to; ++r) {
            paramsOf(r);
            for (PgParam& p : params) all.push_back(std::move(p));
        }
        if (textRows != to - from) {
            text = multi.Text(to - from);
            textRows = to - from;
        }
        // the statement of a whole part is kept prepared, and that of the rest
        if (!dbs_.TryStatement(to - from == per ? "ora$rows" : "ora$rows_rest", text, all, to - from, result)) {
            oneARow(from, to);
            continue;
        }
        Result(result, nullptr, rowids, &lastRowid);
        counts.insert(counts.end(), to - from, 1);
        done += to - from;
    }
}

bool DmlExecutor::Rowids(const Cursor& c) {
    if (!c.plan.rowidOfRows) return false;
    const uint64_t epoch = db_.DdlEpoch();
    if (epoch != viewsEpoch_) {
        views_.clear();
        viewsEpoch_ = epoch;
    }
    if (auto it = views_.find(c.plan.sql); it != views_.end()) return !it->second;
    // the target: INSERT INTO name, UPDATE name, DELETE [FROM] name
    const Toks s = Significant(Tokenize(c.plan.sql));
    size_t i = 1;
    if (i < s.size() && (Is(s[i], "INTO") || Is(s[i], "FROM"))) ++i;
    bool view = false;
    if (i < s.size() && (s[i].kind == Token::Word || s[i].kind == Token::Quoted)) {
        std::string table = s[i].text;
        if (i + 2 < s.size() && Is(s[i + 1], ".")) table += "." + s[i + 2].text;
        try {
            PgResult r = dbs_.Statement("SELECT c.relkind = 'v' FROM pg_class c WHERE c.oid = to_regclass($1)",
                                        {PgParam{0, false, false, table}}, false);
            view = r.Rows() == 1 && !r.IsNull(0, 0) && r.Value(0, 0)[0] == 't';
        } catch (const SqlError&) {
        }
    }
    if (views_.size() > 256) views_.clear();
    views_.emplace(c.plan.sql, view);
    return !view;
}

std::string DmlExecutor::Text(const Cursor& c, bool rowids) const {
    std::string sql = c.plan.sql;
    if (rowids) sql += " RETURNING tableoid, ctid";
    // LOBs returned: their rows, to write them back there
    size_t extra = 0;
    bool raw = false;
    for (int rb : c.plan.returnBinds) {
        const size_t bi = static_cast<size_t>(rb - 1);
        if (bi < c.binds.size() && (c.binds[bi].type == kClob || c.binds[bi].type == kBlob) && extra == 0) {
            sql += ", CAST(CAST(tableoid AS regclass) AS text), ctid";
            extra = 2;
        }
        raw = raw || (bi < c.binds.size() && c.binds[bi].type == kRaw);
    }
    if (!raw) return sql;
    // a value returned into a RAW bind converts as Oracle converts it (a
    // text is hex digits, ORA-01465 undoing the statement when it is not)
    const size_t n = c.plan.returnBinds.size() + extra;
    std::string names, list;
    for (size_t k = 0; k < n; ++k) {
        const std::string r = "r" + std::to_string(k + 1);
        names += (k ? ", " : "") + r;
        const size_t bi = k < c.plan.returnBinds.size() ? static_cast<size_t>(c.plan.returnBinds[k] - 1) : c.binds.size();
        const bool toRaw = bi < c.binds.size() && c.binds[bi].type == kRaw;
        list += (k ? ", " : "") + (toRaw ? "ora.returned_raw(" + r + ")" : r);
    }
    return "WITH ora$returned(" + names + ") AS (" + sql + ") SELECT " + list + " FROM ora$returned";
}

void DmlExecutor::Params(const Cursor& c, const std::vector<SqlValue>& binds, std::vector<PgParam>& params) const {
    params.clear();
    const size_t n = std::min(binds.size(), c.plan.bindNames.size());
    // the RETURNING INTO binds are not the statement's parameters
    for (size_t i = 0; i < n; ++i) {
        if (std::find(c.plan.returnBinds.begin(), c.plan.returnBinds.end(), static_cast<int>(i + 1)) != c.plan.returnBinds.end())
            continue;
        params.push_back(ParamOf(binds[i], db_.TypeIds()));
    }
}

uint64_t DmlExecutor::Result(const PgResult& r, std::vector<std::vector<SqlValue>>* returned, bool rowid,
                             RowidParts* lastRowid) const {
    const int rows = r.Rows();
    if (returned) {
        for (int row = 0; row < rows; ++row) {
            std::vector<SqlValue> vals;
            for (int col = 0; col < r.Fields(); ++col) {
                if (r.IsNull(row, col)) { vals.emplace_back(); continue; }
                vals.push_back(ValueOf(r.Value(row, col), static_cast<size_t>(r.Length(row, col)),
                                       KindOf(PQftype(r.get(), col), db_.TypeIds())));
            }
            returned->push_back(std::move(vals));
        }
    }
    if (rowid && rows > 0 && lastRowid) {
        // tableoid and ctid "(block,row)" of the last row
        const int last = rows - 1;
        lastRowid->object = static_cast<uint32_t>(std::strtoul(r.Value(last, 0), nullptr, 10));
        lastRowid->file = 1;
        const char* t = r.Value(last, 1);
        lastRowid->block = static_cast<uint32_t>(std::strtoul(t + 1, nullptr, 10));
        const char* comma = std::strchr(t, ',');
        lastRowid->row = static_cast<uint16_t>(comma ? std::strtoul(comma + 1, nullptr, 10) : 0);
    }
    return r.Affected();
}

uint64_t DmlExecutor::Run(const Cursor& c, const std::vector<SqlValue>& binds,
                          std::vector<std::vector<SqlValue>>* returned, RowidParts* lastRowid) {
    std::vector<PgParam> params;
    Params(c, binds, params);
    const bool rowids = Rowids(c);
    PgResult r = dbs_.Statement(Text(c, rowids), params, true);
    return Result(r, returned, rowids, lastRowid);
}

}  // namespace tsrv
