#include "dialect/SessionCatalog.h"

#include <cctype>
#include <cstdlib>

#include "dialect/SqlTokens.h"
#include "pg/PgValues.h"

namespace tsrv {

namespace {

// "{a,b}" -> parts (names without quotes)
std::vector<std::string> TextArray(const std::string& text) {
    std::vector<std::string> out;
    for (const SqlValue& v : ArrayElements(text, PgKind::Text)) out.push_back(v.IsNull() ? "" : v.s);
    return out;
}

}  // namespace

std::vector<Routine> SessionCatalog::FindRoutines(const std::vector<std::string>& name) {
    std::vector<Routine> out;
    asked_ = true;
    if (name.empty() || name.size() > 3) return out;
    const std::string proname = StoredName(name.back());
    const std::string schema = name.size() >= 2 ? StoredName(name[name.size() - 2]) : "";
    PgResult r;
    try {
        r = db_.Pg().Exec(
            "SELECT n.nspname, p.proname, p.prokind, coalesce(CAST(p.proargmodes AS text), ''), "
            "coalesce(CAST(p.proargnames AS text), ''), p.pronargs, p.pronargdefaults, "
            "format_type(p.prorettype, NULL), coalesce(array_length(p.proallargtypes, 1), p.pronargs), "
            "(SELECT coalesce(string_agg(CASE WHEN y.typcategory = 'A' AND y.typtype <> 'd' THEN 'a' ELSE '-' END, '' ORDER BY o.k), '') "
            "FROM unnest(coalesce(p.proallargtypes, CAST(p.proargtypes AS oid[]))) WITH ORDINALITY AS o(typ, k) "
            "JOIN pg_type y ON y.oid = o.typ), "
            "(SELECT coalesce(string_agg(format_type(o.typ, NULL), '|' ORDER BY o.k), '') "
            "FROM unnest(coalesce(p.proallargtypes, CAST(p.proargtypes AS oid[]))) WITH ORDINALITY AS o(typ, k)), "
            // a procedure's translated body has each statement on a line of its own
            "p.prokind = 'p' AND p.prosrc ~ '(^|\\n)(COMMIT|ROLLBACK);' "
            "FROM pg_proc p JOIN pg_namespace n ON n.oid = p.pronamespace "
            "WHERE p.proname = $1 AND ((CAST($2 AS text) = '' AND n.nspname = ANY(current_schemas(true))) OR n.nspname = $2) "
            "AND p.prokind IN ('f', 'p') "
            "ORDER BY array_position(current_schemas(true), n.nspname), p.pronargs",
            {PgParam{0, false, false, proname}, PgParam{0, false, false, schema}});
    } catch (const PgFailure&) {
        failed_ = true;
        return out;
    }
    std::string firstSchema;
    for (int row = 0; row < r.Rows(); ++row) {
        const std::string nsp = r.Text(row, 0);
        if (schema.empty()) {
            // a name without schema: the first schema of the path that has it
            if (firstSchema.empty()) firstSchema = nsp;
            else if (nsp != firstSchema) break;
        }
        Routine rt;
        rt.pgName = db_.Pg().Identifier(nsp) + "." + db_.Pg().Identifier(r.Text(row, 1));
        rt.procedure = r.Text(row, 2) == "p";
        rt.commits = r.Text(row, 11) == "t";
        const int all = std::atoi(r.Value(row, 8));
        const int nargs = std::atoi(r.Value(row, 5));
        const int ndefaults = std::atoi(r.Value(row, 6));
        std::vector<std::string> modes = TextArray(r.Text(row, 3));
        std::vector<std::string> names = TextArray(r.Text(row, 4));
        // per parameter: 'a' an array (of any element type), not a collection type's domain over one
        const std::string arrays = r.Text(row, 9);
        std::vector<std::string> types;              // per parameter: its type's name
        const std::string typeList = r.Text(row, 10);
        for (size_t at = 0; !typeList.empty() && at <= typeList.size();) {
            size_t bar = typeList.find('|', at);
            if (bar == std::string::npos) bar = typeList.size();
            types.push_back(typeList.substr(at, bar - at));
            at = bar + 1;
        }
        int inputs = 0;
        for (int k = 0; k < all; ++k) {
            char m = modes.empty() ? 'i' : (static_cast<size_t>(k) < modes.size() && !modes[static_cast<size_t>(k)].empty()
                                                ? modes[static_cast<size_t>(k)][0] : 'i');
            if (m == 'v') m = 'i';
            if (m == 't') continue;
            rt.modes.push_back(m);
            std::string nm = static_cast<size_t>(k) < names.size() ? names[static_cast<size_t>(k)] : "";
            std::string upper;
            for (char c : nm) upper.push_back(static_cast<char>(std::toupper(static_cast<unsigned char>(c))));
            rt.names.push_back(upper);
            bool input = m == 'i' || m == 'b';
            rt.defaults.push_back(input && inputs >= nargs - ndefaults);
            rt.types.push_back(static_cast<size_t>(k) < types.size() ? types[static_cast<size_t>(k)] : std::string());
            // an index-by table's composite (the server's own type) takes an array bind too
            const std::string& type = rt.types.back();
            const bool keyed = type.rfind("ora.ibt_", 0) == 0 || type.rfind("ibt_", 0) == 0;
            rt.keyed.push_back(keyed ? (type[0] == 'o' ? type : "ora." + type) : std::string());
            rt.arrays.push_back(keyed || (static_cast<size_t>(k) < arrays.size() && arrays[static_cast<size_t>(k)] == 'a'));
            if (input) ++inputs;
        }
        rt.returns = r.Text(row, 7);
        out.push_back(std::move(rt));
    }
    return out;
}

std::pair<std::string, std::string> SessionCatalog::PackageVariable(const std::string& pkg, const std::string& name) {
    asked_ = true;
    try {
        const uint64_t epoch = db_.Db().DdlEpoch();
        if (epoch != packagesEpoch_) {
            packages_.clear();
            PgResult r = db_.Pg().Exec("SELECT name FROM ora.packages");
            for (int i = 0; i < r.Rows(); ++i) packages_.insert(r.Text(i, 0));
            packagesEpoch_ = epoch;
        }
        if (!packages_.count(pkg)) return {};
        PgResult v = db_.Pg().Exec("SELECT type, coalesce(dflt, '') FROM ora.package_vars WHERE package = $1 AND name = $2",
                                   {PgParam{0, false, false, pkg}, PgParam{0, false, false, name}});
        if (v.Rows() != 1) return {};
        return {v.Text(0, 0), v.Text(0, 1)};
    } catch (const PgFailure&) {
        failed_ = true;
        return {};
    }
}

std::string SessionCatalog::PackageHeader(const std::string& pkg) {
    asked_ = true;
    try {
        PgResult r = db_.Pg().Exec("SELECT header FROM ora.package_sources WHERE name = $1", {PgParam{0, false, false, pkg}});
        return r.Rows() == 1 ? r.Text(0, 0) : std::string();
    } catch (const PgFailure&) {
        failed_ = true;
        return "";
    }
}

const ObjectTypeInfo* SessionCatalog::FindObjectType(const std::string& owner, const std::string& name) {
    asked_ = true;
    try {
        const uint64_t epoch = db_.Db().DdlEpoch();
        if (epoch != typesEpoch_) {
            types_.clear();
            // an object's attribute types (its fields after the present
            // marker), a collection's element type
            PgResult r = db_.Pg().Exec(
                "SELECT t.owner, t.type_name, t.typecode, t.pg_type, coalesce(t.upper_bound, 0), CASE WHEN t.typecode = 'OBJECT' THEN "
                "(SELECT string_agg(format_type(a.atttypid, a.atttypmod), '|' ORDER BY a.attnum) FROM pg_type y "
                "JOIN pg_attribute a ON a.attrelid = y.typrelid WHERE y.oid = t.pg_oid AND a.attnum > 1 AND NOT a.attisdropped) "
                "ELSE (SELECT format_type(b.typelem, NULL) FROM pg_type d JOIN pg_type b ON b.oid = d.typbasetype "
                "WHERE d.oid = t.pg_oid) END, (SELECT string_agg(a.attr_name, '|' ORDER BY a.attr_no) FROM ora.object_type_attrs a "
                "WHERE a.owner = t.owner AND a.type_name = t.type_name) "
                "FROM ora.object_types t WHERE t.typecode IN ('OBJECT', 'COLLECTION') AND t.pg_oid IS NOT NULL");
            for (int i = 0; i < r.Rows(); ++i) {
                ObjectTypeInfo info;
                info.collection = r.Text(i, 2) == "COLLECTION";
                info.pgType = r.Text(i, 3);
                info.bound = std::atoi(r.Value(i, 4));
                const std::string list = r.Text(i, 5);
                for (size_t at = 0; !list.empty() && at <= list.size();) {
                    size_t bar = list.find('|', at);
                    if (bar == std::string::npos) bar = list.size();
                    info.argTypes.push_back(list.substr(at, bar - at));
                    at = bar + 1;
                }
                const std::string names = r.Text(i, 6);
                for (size_t at = 0; !names.empty() && at <= names.size();) {
                    size_t bar = names.find('|', at);
                    if (bar == std::string::npos) bar = names.size();
                    info.attrNames.push_back(names.substr(at, bar - at));
                    at = bar + 1;
                }
                types_[{r.Text(i, 0), r.Text(i, 1)}] = std::move(info);
            }
            typesEpoch_ = epoch;
        }
    } catch (const PgFailure&) {
        failed_ = true;
        return nullptr;
    }
    auto it = types_.find({owner, name});
    return it == types_.end() ? nullptr : &it->second;
}

std::vector<TableColumn> SessionCatalog::TableColumns(const std::string& table) {
    asked_ = true;
    const uint64_t epoch = db_.Db().DdlEpoch();
    if (epoch != tablesEpoch_) {
        tables_.clear();
        tablesEpoch_ = epoch;
    }
    auto it = tables_.find(table);
    if (it != tables_.end()) return it->second;
    std::vector<TableColumn> cols;
    try {
        PgResult r = db_.Pg().Exec(
            "SELECT a.attname, coalesce(nullif(t.typbasetype, 0), t.oid) IN (CAST('bytea' AS regtype), CAST('ora.blob' AS regtype)), "
            "coalesce(v.invisible, false), v.relid IS NOT NULL "
            "FROM pg_attribute a JOIN pg_type t ON t.oid = a.atttypid "
            "LEFT JOIN ora.column_visibility v ON v.relid = a.attrelid AND v.attnum = a.attnum "
            "WHERE a.attrelid = to_regclass($1) AND a.attnum > 0 AND NOT a.attisdropped "
            "ORDER BY coalesce(v.invisible, false), coalesce(v.place, a.attnum)",
            {PgParam{0, false, false, table}});
        for (int i = 0; i < r.Rows(); ++i)
            cols.push_back(TableColumn{r.Text(i, 0), r.Text(i, 1) == "t", r.Text(i, 2) == "t", r.Text(i, 3) == "t"});
    } catch (const PgFailure&) {
        failed_ = true;
        return cols;
    }
    if (tables_.size() > 256) tables_.clear();
    tables_[table] = cols;
    return cols;
}

std::pair<std::string, std::string> SessionCatalog::ObjectTableType(const std::string& table) {
    asked_ = true;
    const uint64_t epoch = db_.Db().DdlEpoch();
    if (epoch != objectTablesEpoch_) {
        objectTables_.clear();
        objectTablesEpoch_ = epoch;
    }
    auto it = objectTables_.find(table);
    if (it != objectTables_.end()) return it->second;
    std::pair<std::string, std::string> type;
    try {
        // the table's name is a view over the base table
        PgResult r = db_.Pg().Exec(
            "SELECT o.type_owner, o.type_name FROM ora.object_tables o "
            "JOIN pg_depend d ON d.refobjid = o.base_oid AND d.classid = CAST('pg_rewrite' AS regclass) "
            "JOIN pg_rewrite w ON w.oid = d.objid WHERE w.ev_class = to_regclass($1) LIMIT 1",
            {PgParam{0, false, false, table}});
        if (r.Rows() == 1) type = {r.Text(0, 0), r.Text(0, 1)};
    } catch (const PgFailure&) {
        failed_ = true;
        return type;
    }
    if (objectTables_.size() > 256) objectTables_.clear();
    objectTables_[table] = type;
    return type;
}

bool SessionCatalog::AnyPlacedColumns() {
    const uint64_t epoch = db_.Db().DdlEpoch();
    if (epoch == placedEpoch_) return anyPlaced_;
    try {
        PgResult r = db_.Pg().Exec("SELECT EXISTS (SELECT 1 FROM ora.column_visibility)");
        anyPlaced_ = r.Rows() == 1 && r.Text(0, 0) == "t";
    } catch (const PgFailure&) {
        failed_ = true;
        return false;
    }
    placedEpoch_ = epoch;
    return anyPlaced_;
}

}  // namespace tsrv

namespace tsrv {

bool SessionCatalog::IsMethod(const std::string& name) {
    asked_ = true;
    try {
        const uint64_t epoch = db_.Db().DdlEpoch();
        if (epoch != methodsEpoch_) {
            methods_.clear();
            PgResult r = db_.Pg().Exec("SELECT DISTINCT proname FROM pg_proc WHERE pronamespace = "
                                       "CAST('ora$method' AS regnamespace)");
            for (int i = 0; i < r.Rows(); ++i) methods_.insert(UpperText(r.Text(i, 0)));
            methodsEpoch_ = epoch;
        }
    } catch (const PgFailure&) {
        failed_ = true;
        return false;
    }
    return methods_.count(name) > 0;
}

}  // namespace tsrv
