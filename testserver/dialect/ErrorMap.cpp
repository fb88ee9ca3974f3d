#include "dialect/ErrorMap.h"

#include <cctype>
#include <cstdlib>
#include <cstring>

namespace tsrv {

std::string OracleName(const std::string& pgName) {
    bool capitals = false;
    for (char c : pgName) capitals = capitals || (c >= 'A' && c <= 'Z');
    if (capitals) return pgName;
    std::string out;
    for (char c : pgName) out.push_back(static_cast<char>(std::toupper(static_cast<unsigned char>(c))));
    return out;
}

namespace {

bool Has(const std::string& s, const char* part) { return s.find(part) != std::string::npos; }

// The first double-quoted name in a message ("column "x" does not exist").
std::string QuotedIn(const std::string& m) {
    size_t a = m.find('"');
    if (a == std::string::npos) return "";
    size_t b = m.find('"', a + 1);
    if (b == std::string::npos) return "";
    return m.substr(a + 1, b - a - 1);
}

// The number of an error our own SQL raised: "ORA-nnnnn: text".
bool OwnError(const PgError& e, SqlError& out) {
    if (e.message.rfind("ORA-", 0) != 0 || e.message.size() < 9) return false;
    int code = std::atoi(e.message.c_str() + 4);
    if (code <= 0) return false;
    out = SqlError(code, e.message);
    return true;
}

}  // namespace

namespace {
SqlError MappedError(const PgError& e, const std::string& user);
}  // namespace

SqlError OracleError(const PgError& e, const std::string& user) {
    SqlError r = MappedError(e, user);
    r.pgPosition = e.position;
    r.untypedParameter = e.sqlstate == "42P18" || e.sqlstate == "42725";
    return r;
}

namespace {

SqlError MappedError(const PgError& e, const std::string& user) {
    SqlError own(0, "");
    if (OwnError(e, own)) return own;
    const std::string& s = e.sqlstate;
    const std::string& m = e.message;
    // translated PL/SQL that does not compile (PL/pgSQL reads a statement's
    // SQL when it first runs it; text run by EXECUTE is no PL/SQL):
    // PL/SQL's compile errors
    const std::string where = e.context.substr(0, e.context.find('\n'));
    const bool dynamic = where.size() >= 11 && (where.compare(where.size() - 11, 11, " at EXECUTE") == 0 ||
                                                where.compare(where.size() - 8, 8, " at OPEN") == 0);
    if (where.rfind("compilation of PL/pgSQL function", 0) == 0 || (where.rfind("PL/pgSQL function", 0) == 0 && !dynamic)) {
        if (s == "42601") {
            std::string near = QuotedIn(m);
            return OraErr(6550, "line 1, column 1:\nPLS-00103: Encountered the symbol \"" +
                                    (near.empty() ? std::string("end-of-file") : near[0] == '\'' ? near : OracleName(near)) + "\"");
        }
        if (s == "42704") return OraErr(6550, "line 1, column 1:\nPLS-00201: identifier '" + OracleName(QuotedIn(m)) + "' must be declared");
    }
    // a stored function PL/SQL called with arguments of types it does not take
    if (s == "42883" && e.context.find("PL/pgSQL function") != std::string::npos && m.rfind("function ", 0) == 0 &&
        Has(m, "does not exist")) {
        std::string fn = m.substr(9, m.find('(') == std::string::npos ? std::string::npos : m.find('(') - 9);
        if (fn.rfind('.') != std::string::npos) fn = fn.substr(fn.rfind('.') + 1);
        return OraErr(6550, "line 1, column 7:\nPLS-00306: wrong number or types of arguments in call to '" + OracleName(fn) + "'");
    }
    const std::string owner = OracleName(e.schema.empty() ? user : e.schema);
    auto named = [&](const std::string& what) { return owner + "." + OracleName(what); };
    if (s == "23505") return OraErr(1, "unique constraint (" + named(e.constraint) + ") violated");
    if (s == "23502") {
        // (an object table's rows are held in its base table$OBJ)
        std::string table = OracleName(e.table);
        if (table.size() > 4 && table.compare(table.size() - 4, 4, "$OBJ") == 0) table.resize(table.size() - 4);
        return OraErr(1400, "cannot insert NULL into (\"" + owner + "\".\"" + table + "\".\"" +
                                OracleName(e.column) + "\")");
    }
    if (s == "23503") {
        if (Has(m, "still referenced") || Has(e.detail, "still referenced"))
            return OraErr(2292, "integrity constraint (" + named(e.constraint) + ") violated - child record found");
        return OraErr(2291, "integrity constraint (" + named(e.constraint) + ") violated - parent key not found");
    }
    if (s == "23514") return OraErr(2290, "check constraint (" + named(e.constraint) + ") violated");
    if (s == "22003") {
        if (Has(m, "numeric field overflow"))
            return OraErr(1438, "value larger than specified precision allowed for this column");
        return OraErr(1426, "numeric overflow");
    }
    if (s == "22012") return OraErr(1476, "divisor is equal to zero");
    if (s == "22P02" || s == "22018") {
        if (Has(m, "bytea")) return OraErr(1465, "invalid hex number");
        if (Has(m, "timestamp") || Has(m, "type date") || Has(m, "interval"))
            return OraErr(1861, "literal does not match format string");
        if (Has(m, "boolean")) return OraErr(6502, "PL/SQL: numeric or value error");
        return OraErr(1722, "invalid number");
    }
    if (s == "2200N" || s == "2200M") return OraErr(31011, "XML parsing failed");
    if (s == "22007") return OraErr(1861, "literal does not match format string");
    if (s == "22008") return OraErr(1847, "day of month must be between 1 and last day of month");
    if (s == "22009") return OraErr(1874, "time zone hour must be between -15 and 15");
    if (s == "22001") return OraErr(12899, "value too large for column");
    if (s == "22004" || s == "39004") return OraErr(1400, "cannot insert NULL");
    if (s == "22019" || s == "22025") return OraErr(1424, "missing or illegal character following the escape character");
    if (s == "2202E") return OraErr(6532, "Subscript outside of limit");
    if (s == "22023") return OraErr(6502, "PL/SQL: numeric or value error");
    if (s == "22000" || s == "22026") return OraErr(6502, "PL/SQL: numeric or value error: " + m);
    if (s == "21000") return OraErr(1427, "single-row subquery returns more than one row");
    // a qualifier naming no table of the FROM list (home.zip without an
    // alias) is Oracle's invalid identifier, not a missing table
    if (s == "42P01" && Has(m, "missing FROM-clause entry"))
        return OraErr(904, "\"" + OracleName(QuotedIn(m)) + "\": invalid identifier");
    if (s == "42P01") return OraErr(942, "table or view does not exist");
    if (s == "42703") {
        std::string col = QuotedIn(m);
        size_t dot = col.rfind('.');
        if (dot != std::string::npos) col = col.substr(dot + 1);
        return OraErr(904, "\"" + OracleName(col) + "\": invalid identifier");
    }
    if (s == "42883") {
        if (Has(m, "operator does not exist")) return OraErr(932, "inconsistent datatypes: " + m.substr(m.find(':') + 2));
        std::string fn = m.substr(m.find(' ') + 1);
        fn = fn.substr(0, fn.find('('));
        size_t dot = fn.rfind('.');
        if (dot != std::string::npos) fn = fn.substr(dot + 1);
        if (Has(m, "procedure")) return OraErr(6550, "line 1, column 7:\nPLS-00201: identifier '" + OracleName(fn) + "' must be declared");
        return OraErr(904, "\"" + OracleName(fn) + "\": invalid identifier");
    }
    if (s == "42725") return OraErr(6553, "PLS-307: too many declarations of '" + OracleName(QuotedIn(m)) + "' match this call");
    if (s == "42702") return OraErr(918, "column ambiguously defined");
    if (s == "42P07" || s == "42710" || s == "42723" || s == "42P06" || s == "42712")
        return OraErr(955, "name is already used by an existing object");
    if (s == "42704") {
        if (Has(m, "type")) return OraErr(902, "invalid datatype");
        return OraErr(4043, "object " + OracleName(QuotedIn(m)) + " does not exist");
    }
    if (s == "42804" || s == "42846" || s == "42P18") return OraErr(932, "inconsistent datatypes: " + m);
    if (s == "42601" || s == "42P10" || s == "42611") {
        if (Has(m, "at end of input")) return OraErr(936, "missing expression");
        if (Has(m, "more expressions than target columns") || Has(m, "subquery has too many columns") ||
            Has(m, "subquery must return only one column"))
            return OraErr(913, "too many values");
        if (Has(m, "more target columns than expressions") || Has(m, "subquery has too few columns"))
            return OraErr(947, "not enough values");
        return OraErr(933, "SQL command not properly ended");
    }
    if (s == "42803") return OraErr(979, "not a GROUP BY expression");
    if (s == "42809") return OraErr(942, "table or view does not exist");
    if (s == "42501") return OraErr(1031, "insufficient privileges");
    if (s == "42P02") return OraErr(1008, "not all variables bound");
    if (s == "55P03") return OraErr(54, "resource busy and acquire with NOWAIT specified or timeout expired");
    if (s == "55006") return OraErr(54, "resource busy and acquire with NOWAIT specified or timeout expired");
    if (s == "55000" && Has(m, "currval")) {
        std::string seq = QuotedIn(m);
        return OraErr(8002, "sequence " + OracleName(seq) + ".CURRVAL is not yet defined in this session");
    }
    if (s == "2200H") return OraErr(8004, "sequence exceeds MAXVALUE and cannot be instantiated");
    if (s == "40P01") return OraErr(60, "deadlock detected while waiting for resource");
    if (s == "40001") return OraErr(8177, "can't serialize access for this transaction");
    if (s == "57014") return OraErr(1013, "user requested cancel of current operation");
    if (s == "25006") return OraErr(1456, "may not perform insert/delete/update operation inside a READ ONLY transaction");
    if (s == "3B001") {
        std::string sp = QuotedIn(m);
        return OraErr(1086, "savepoint '" + OracleName(sp) + "' never established in this session or is invalid");
    }
    if (s == "P0002") return OraErr(1403, "no data found");
    if (s == "P0003") return OraErr(1422, "exact fetch returns more than requested number of rows");
    if (s == "2BP01") return OraErr(2449, "unique/primary keys in table referenced by foreign keys");
    if (s == "0A000") return OraErr(3001, "unimplemented feature");
    if (s == "24000" || s == "34000") return OraErr(1001, "invalid cursor");
    if (s == "2D000" || s == "25001") return OraErr(2089, "COMMIT is not allowed in a subordinate session");
    if (s.rfind("08", 0) == 0) return OraErr(3113, "end-of-file on communication channel");
    if (s == "53400") return OraErr(1652, "unable to extend temp segment by 128 in tablespace TEMP");
    if (s.rfind("53", 0) == 0) return OraErr(4031, "unable to allocate memory: " + m);
    if (s == "54001") return OraErr(1000, "maximum open cursors exceeded");
    // more columns than PostgreSQL takes in a select list, a row or a table
    // (Oracle's own limit is lower)
    if (s == "54011" && (Has(m, "target lists") || Has(m, "columns")))
        return OraErr(1792, "maximum number of columns in a table or view is 1000");
    return OraErr(604, "error occurred at recursive SQL level 1\n" + m);
}

}  // namespace

}  // namespace tsrv
