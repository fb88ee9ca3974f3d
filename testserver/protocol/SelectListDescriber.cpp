// The select list of a query, as PostgreSQL describes it, in Oracle's types.
#include "protocol/SelectListDescriber.h"

#include <algorithm>
#include <string>

#include "dialect/ErrorMap.h"

namespace tsrv {

// The select list's types, names and readers. The rows of a query whose
// LOBs are a table's carry their places too: such a LOB can be written back
// to its row (Oracle locks the row then), also without FOR UPDATE.
void SelectListDescriber::DescribeQuery(Cursor& c, const std::vector<unsigned>& paramTypes) {
    DescribeSelectList(c, paramTypes);
    if (c.plan.rowKey || c.plan.forUpdate || c.plan.sql.empty()) return;
    const bool tableLobs = std::any_of(c.columns.begin(), c.columns.end(), [](const ColumnType& t) {
        return (t.oraType == kClob || t.oraType == kBlob) && !t.lobTemp;
    });
    if (!tableLobs) return;
    Plan keyed = c.plan;
    AddRowKey(keyed);
    if (!keyed.rowKey) return;
    Plan plain = std::move(c.plan);
    c.plan = std::move(keyed);
    try {
        DescribeSelectList(c, paramTypes);
    } catch (const SqlError&) {
        c.plan = std::move(plain);
        DescribeSelectList(c, paramTypes);
    }
}


// The select list's types, names and readers, from PostgreSQL's describe
// of the statement (table columns by their declared Oracle types).
void SelectListDescriber::DescribeSelectList(Cursor& c, const std::vector<unsigned>& paramTypes) {
    constexpr size_t kMostDescribedLists = 512;
    std::string key;
    for (unsigned t : paramTypes) key += std::to_string(t) + ",";
    const uint64_t epoch = db_.DdlEpoch();
    auto described = [&] {
        c.describedFor = key;
        c.describedEpoch = epoch;
        c.described = true;
    };
    if (listsEpoch_ != epoch) {
        lists_.clear();
        listsEpoch_ = epoch;
    }
    const std::string listKey = key + (c.plan.rowKey ? "|row|" : "|") + c.plan.sql;
    if (auto it = lists_.find(listKey); it != lists_.end()) {
        c.columns = it->second.columns;
        c.names = it->second.names;
        c.kinds = it->second.kinds;
        c.lobWhere = it->second.lobWhere;
        described();
        return;
    }
    PgResult r = dbs_.Describe(c.plan.sql, paramTypes);
    const int n = r.Fields() - (c.plan.rowKey && r.Fields() > 0 ? 1 : 0);  // the row's place is no column
    c.lobWhere.clear();
    c.columns.assign(static_cast<size_t>(n), ColumnType{});
    c.names.assign(static_cast<size_t>(n), "");
    c.kinds.assign(static_cast<size_t>(n), PgKind::Text);
    for (int i = 0; i < n; ++i) {
        const size_t k = static_cast<size_t>(i);
        const unsigned type = PQftype(r.get(), i);
        ColumnType t = ResultColumn(r, i);
        const unsigned table = PQftable(r.get(), i);
        const int att = PQftablecol(r.get(), i);
        if (c.plan.rowKey && table != 0 && att > 0 && (t.oraType == kClob || t.oraType == kBlob)) {
            // the locked row's LOBs are written back to it
            PgResult w = dbs_.Pg().Exec(
                "SELECT CAST(CAST(a.attrelid AS regclass) AS text), quote_ident(a.attname) FROM pg_attribute a "
                "WHERE a.attrelid = $1 AND a.attnum = $2",
                {PgParam{0, false, false, std::to_string(table)}, PgParam{0, false, false, std::to_string(att)}});
            if (w.Rows() == 1) c.lobWhere[k] = {w.Value(0, 0), w.Value(0, 1)};
        }
        if (k < c.plan.columnTypes.size() && c.plan.columnTypes[k] && KindOf(type, db_.TypeIds()) == PgKind::Text) {
            const bool nullable = t.nullable;
            t = *c.plan.columnTypes[k];
            t.nullable = nullable;
        }
        if (ObjShapePtr shape = ObjectColumnType(type)) {
            t = ColumnType{};
            t.oraType = kNamedType;
            t.csfrm = 0;
            t.size = 0;
            t.object = std::move(shape);
        } else if (ObjShapePtr target = RefColumnType(type)) {
            t = ColumnType{};
            t.oraType = kRef;
            t.csfrm = 0;
            t.size = 36;
            t.object = std::move(target);
        }
        c.columns[k] = t;
        c.kinds[k] = KindOf(type, db_.TypeIds());
        const std::string& given = k < c.plan.columnNames.size() ? c.plan.columnNames[k] : std::string();
        c.names[k] = given.empty() ? OracleName(PQfname(r.get(), i)) : given;
    }
    ExpressionCollections(c, r, paramTypes);
    if (lists_.size() >= kMostDescribedLists) lists_.clear();
    lists_[listKey] = DescribedList{c.columns, c.names, c.kinds, c.lobWhere};
    described();
}


ColumnType SelectListDescriber::ResultColumn(const PgResult& r, int i) {
    ColumnType t = TypeOfResult(PQftype(r.get(), i), PQfmod(r.get(), i), db_.TypeIds());
    const unsigned table = PQftable(r.get(), i);
    const int att = PQftablecol(r.get(), i);
    if (table != 0 && att > 0) return TableColumn(table, att, t);
    t.lobTemp = true;  // a LOB an expression makes is a temporary one
    return t;
}

// A collection an expression makes (a constructor, a bind of one): PostgreSQL
// describes it by its domain's array type, so the declared type of each such
// column is asked of it (over no row: the query is not run).
void SelectListDescriber::ExpressionCollections(Cursor& c, const PgResult& r, const std::vector<unsigned>& paramTypes) {
    const OraTypeIds& ids = db_.TypeIds();
    std::vector<size_t> asked;
    for (size_t k = 0; k < c.columns.size(); ++k) {
        const int i = static_cast<int>(k);
        const unsigned type = PQftype(r.get(), i);
        if (PQftable(r.get(), i) != 0 || c.columns[k].object || KindOf(type, ids) != PgKind::Text) continue;
        if (type == pgoid::kText || type == pgoid::kVarchar || type == pgoid::kBpchar || type == pgoid::kName ||
            type == pgoid::kUnknown || type == pgoid::kXml || type == pgoid::kVoid || type == pgoid::kRecord)
            continue;
        asked.push_back(k);
    }
    // (a locking query cannot be the nullable side of a join: its collections stay as they are)
    if (asked.empty() || c.plan.rowKey) return;
    std::string list, names;
    for (size_t k : asked) list += std::string(list.empty() ? "" : ", ") + "CAST(pg_typeof(q.c" + std::to_string(k + 1) + ") AS oid)";
    for (int i = 0; i < r.Fields(); ++i) names += std::string(i ? ", " : "") + "c" + std::to_string(i + 1);
    std::vector<PgParam> nulls;
    for (unsigned t : paramTypes) nulls.push_back(PgParam{t, true, false, ""});
    try {
        PgResult types = dbs_.Statement("SELECT " + list + " FROM (SELECT) AS one LEFT JOIN (" + c.plan.sql + "\n) AS q(" +
                                             names + ") ON false", nulls, false);
        if (types.Rows() != 1) return;
        for (size_t j = 0; j < asked.size(); ++j) {
            const std::string oid = types.Value(0, static_cast<int>(j));
            if (oid.empty() || oid.find_first_not_of("0123456789") != std::string::npos) continue;
            if (ObjShapePtr shape = ObjectColumnType(static_cast<unsigned>(std::stoul(oid)))) {
                ColumnType t;
                t.oraType = kNamedType;
                t.csfrm = 0;
                t.size = 0;
                t.object = std::move(shape);
                c.columns[asked[j]] = std::move(t);
            }
        }
    } catch (const SqlError&) {
    }
}


// The Oracle type of a table column: its domain or its base type, and
// whether it takes nulls (kept until the next DDL of any session).
ColumnType SelectListDescriber::TableColumn(unsigned rel, int att, const ColumnType& fallback) {
    ColumnType t;
    if (db_.CachedColumn(rel, att, t)) return t;
    t = fallback;
    try {
        PgResult r = dbs_.Pg().Exec(
            "SELECT t.typtype, n.nspname, t.typname, a.attnotnull, "
            "EXISTS (SELECT 1 FROM pg_constraint k WHERE k.conrelid = a.attrelid AND k.contype = 'c' AND "
            "k.conkey = ARRAY[a.attnum] AND pg_get_constraintdef(k.oid) LIKE '%is_json(%' AND "
            "pg_get_constraintdef(k.oid) NOT LIKE '%NOT %is_json(%'), a.atttypid FROM pg_attribute a "
            "JOIN pg_type t ON t.oid = a.atttypid JOIN pg_namespace n ON n.oid = t.typnamespace "
            "WHERE a.attrelid = $1 AND a.attnum = $2",
            {PgParam{0, false, false, std::to_string(rel)}, PgParam{0, false, false, std::to_string(att)}});
        if (r.Rows() == 1) {
            ColumnType d;
            if (r.Text(0, 0) == "d" && r.Text(0, 1) == "ora" && TypeOfDomain(r.Text(0, 2), d)) {
                t = d;
            } else if (r.Text(0, 0) == "d") {
                // a collection's or XMLTYPE's domain (results name its base type only)
                if (ObjShapePtr shape = ObjectColumnType(static_cast<unsigned>(std::stoul(r.Text(0, 5))))) {
                    t = ColumnType{};
                    t.oraType = kNamedType;
                    t.csfrm = 0;
                    t.size = 0;
                    t.object = std::move(shape);
                }
            }
            t.nullable = r.Text(0, 3) != "t";
            t.json = r.Text(0, 4) == "t";
        }
    } catch (const PgFailure&) {
        return fallback;
    }
    db_.CacheColumn(rel, att, t);
    return t;
}


ObjShapePtr SelectListDescriber::RefColumnType(unsigned pgType) {
    constexpr unsigned kFirstUserOid = 16384;
    if (pgType < kFirstUserOid) return nullptr;
    try {
        return objectTypes_.ByRefPgOid(dbs_.Pg(), pgType, db_.DdlEpoch(), db_.TypeIds());
    } catch (const PgFailure&) {
        return nullptr;
    }
}


ObjShapePtr SelectListDescriber::ObjectColumnType(unsigned pgType) {
    constexpr unsigned kFirstUserOid = 16384;  // PostgreSQL's own types are below
    const OraTypeIds& ids = db_.TypeIds();
    // xml is the one built-in type of an object type's (XMLTYPE)
    if ((pgType < kFirstUserOid && pgType != pgoid::kXml) || pgType == ids.date || pgType == ids.clob || pgType == ids.blob || pgType == ids.bfile ||
        pgType == ids.rowid || pgType == ids.intervalYm)
        return nullptr;
    try {
        return objectTypes_.ByPgOid(dbs_.Pg(), pgType, db_.DdlEpoch(), ids);
    } catch (const PgFailure&) {
        return nullptr;
    }
}

}  // namespace tsrv
