// Statements by their kind: queries, DML with RETURNING INTO, DDL with
// Oracle's types, transaction control and session settings.
#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <map>
#include <set>

#include "dialect/DdlTranslate.h"
#include "dialect/ObjectTables.h"
#include "dialect/PlsqlTranslate.h"
#include "dialect/RowGenerator.h"
#include "dialect/SqlMapper.h"
#include "dialect/TypeDdl.h"

namespace tsrv {

namespace {

// Far more than any statement's rewrite adds, far less than text that grows
// with each level of nesting.
size_t MaxTranslatedText(const std::string& sql) { return 16 * sql.size() + (size_t(1) << 20); }

void CheckSize(const std::string& out, const std::string& sql) {
    if (out.size() > MaxTranslatedText(sql)) throw OraErr(900, "invalid SQL statement");
}

// Oracle SQL's reserved words.
bool ReservedWord(const std::string& upper) {
    static const std::set<std::string> kWords = {
        "ACCESS", "ADD", "ALL", "ALTER", "AND", "ANY", "AS", "ASC", "AUDIT", "BETWEEN", "BY", "CHAR", "CHECK", "CLUSTER",
        "COLUMN", "COMMENT", "COMPRESS", "CONNECT", "CREATE", "CURRENT", "DATE", "DECIMAL", "DEFAULT", "DELETE", "DESC",
        "DISTINCT", "DROP", "ELSE", "EXCLUSIVE", "EXISTS", "FILE", "FLOAT", "FOR", "FROM", "GRANT", "GROUP", "HAVING",
        "IDENTIFIED", "IMMEDIATE", "IN", "INCREMENT", "INDEX", "INITIAL", "INSERT", "INTEGER", "INTERSECT", "INTO", "IS",
        "LEVEL", "LIKE", "LOCK", "LONG", "MAXEXTENTS", "MINUS", "MLSLABEL", "MODE", "MODIFY", "NOAUDIT", "NOCOMPRESS",
        "NOT", "NOWAIT", "NULL", "NUMBER", "OF", "OFFLINE", "ON", "ONLINE", "OPTION", "OR", "ORDER", "PCTFREE", "PRIOR",
        "PUBLIC", "RAW", "RENAME", "RESOURCE", "REVOKE", "ROW", "ROWID", "ROWNUM", "ROWS", "SELECT", "SESSION", "SET",
        "SHARE", "SIZE", "SMALLINT", "START", "SUCCESSFUL", "SYNONYM", "SYSDATE", "TABLE", "THEN", "TO", "TRIGGER", "UID",
        "UNION", "UNIQUE", "UPDATE", "USER", "VALIDATE", "VALUES", "VARCHAR", "VARCHAR2", "VIEW", "WHENEVER", "WHERE",
        "WITH"};
    return kWords.count(upper) > 0;
}

// ---------------------------------------------------------------- RAW literals

// A text literal read as RAW (a RAW or BLOB column's value, or compared with
// one) is hex digits to Oracle, ORA-01465 when it is not; PostgreSQL would
// keep its characters as the bytes.
bool Literal(const Token& x) { return x.kind == Token::String && x.text.size() > 2 && x.text[0] == '\''; }

void AsRaw(Token& x) { x = Token{Token::Word, "ora.hextoraw(" + x.text + ")", ""}; }

bool Name(const Token& x) { return x.kind == Token::Word || x.kind == Token::Quoted; }

// where a whole operand ends or begins
bool OperandEdge(const Toks& t, size_t i) {
    if (i >= t.size() || i == std::string::npos) return true;
    static const std::set<std::string> kWords = {"AND", "OR", "WHERE", "RETURNING", "RETURN", "ORDER", "GROUP",
                                                  "HAVING", "THEN", "WHEN", "ELSE", "END", "UNION", "MINUS",
                                                  "INTERSECT", "FOR", "CONNECT", "START", "FETCH", "OFFSET", "SET",
                                                  "ON", "NOT"};
    const Token& x = t[i];
    if (x.kind == Token::Punct) return x.text == "," || x.text == "(" || x.text == ")" || x.text == ";";
    return x.kind == Token::Word && kWords.count(x.upper) > 0;
}

bool Comparison(const Token& x) {
    return x.kind == Token::Punct && (x.text == "=" || x.text == "<>" || x.text == "!=" || x.text == "^=" ||
                                      x.text == "<" || x.text == ">" || x.text == "<=" || x.text == ">=");
}

}  // namespace

void RawLiterals(Toks& t, Catalog* catalog) {
    auto compared = [&t](size_t i) {
        if (Literal(t[i])) return true;
        if (t[i].kind != Token::Bind) return false;
        const size_t p = PrevSig(t, i), n = NextSig(t, i + 1);
        return (p != std::string::npos && (Comparison(t[p]) || Is(t[p], "(") || Is(t[p], ","))) ||
               (n < t.size() && Comparison(t[n]));
    };
    bool any = false;
    for (size_t i = 0; i < t.size() && !any; ++i) any = compared(i);
    if (!catalog || !any) return;
    // the tables the statement names (DELETE's FROM is optional) and their
    // columns of bytes (a name that is another type in one of them is left
    // alone)
    std::set<std::string> bytes, other;
    std::vector<TableColumn> insertCols;
    size_t insertAt = std::string::npos;
    for (size_t i = 0; i < t.size(); ++i) {
        if (!(Is(t[i], "FROM") || Is(t[i], "JOIN") || Is(t[i], "INTO") || Is(t[i], "UPDATE") || Is(t[i], "DELETE")))
            continue;
        size_t n = NextSig(t, i + 1);
        if (n >= t.size() || !Name(t[n]) || Is(t[n], "FROM")) continue;
        std::string table = PgIdent(t[n]);
        size_t dot = NextSig(t, n + 1);
        if (dot < t.size() && Is(t[dot], ".") && Name(t[NextSig(t, dot + 1)])) {
            n = NextSig(t, dot + 1);
            table += "." + PgIdent(t[n]);
        }
        std::vector<TableColumn> cols = catalog->TableColumns(table);
        for (const TableColumn& c : cols) (c.bytes ? bytes : other).insert(c.name);
        if (Is(t[i], "INTO") && insertAt == std::string::npos) {
            insertCols = std::move(cols);
            insertAt = NextSig(t, n + 1);
        }
    }
    for (const std::string& n : other) bytes.erase(n);
    auto isBytes = [&](size_t i) {
        return i < t.size() && i != std::string::npos && Name(t[i]) && bytes.count(StoredName(t[i].upper)) > 0;
    };
    // column op 'text', 'text' op column; a bind there is read as RAW when
    // it is a text (bytes stay as they are)
    std::vector<size_t> wrap;
    auto asRaw = [&](size_t v) {
        if (t[v].kind == Token::Bind) wrap.push_back(v);
        else AsRaw(t[v]);
    };
    for (size_t v = 0; v < t.size(); ++v) {
        if (!Literal(t[v]) && t[v].kind != Token::Bind) continue;
        const size_t p = PrevSig(t, v), n = NextSig(t, v + 1);
        if (p != std::string::npos && Comparison(t[p]) && OperandEdge(t, n)) {
            const size_t c = PrevSig(t, p);
            if (isBytes(c)) asRaw(v);
        } else if (n < t.size() && Comparison(t[n]) && OperandEdge(t, p)) {
            const size_t c = NextSig(t, n + 1);
            if (isBytes(c) && OperandEdge(t, NextSig(t, c + 1))) asRaw(v);
        }
    }
    // column [NOT] IN ('text', ...)
    for (size_t c = 0; c < t.size(); ++c) {
        if (!isBytes(c)) continue;
        size_t k = NextSig(t, c + 1);
        if (k < t.size() && Is(t[k], "NOT")) k = NextSig(t, k + 1);
        if (k >= t.size() || !Is(t[k], "IN")) continue;
        size_t open = NextSig(t, k + 1);
        if (open >= t.size() || !Is(t[open], "(")) continue;
        for (size_t v = NextSig(t, open + 1); v < t.size(); v = NextSig(t, v + 1)) {
            const size_t n = NextSig(t, v + 1);
            if ((Literal(t[v]) || t[v].kind == Token::Bind) && (Is(t[n], ",") || Is(t[n], ")"))) asRaw(v);
            const size_t end = ExprEnd(t, v, {});
            if (end >= t.size() || !Is(t[end], ",")) break;
            v = end;
        }
    }
    // INSERT INTO table [(columns)] VALUES (values)
    [&] {
    if (insertAt >= t.size() || insertCols.empty()) return;
    std::vector<bool> target;
    size_t at = insertAt;
    if (Is(t[at], "(")) {
        for (size_t i = NextSig(t, at + 1); i < t.size() && !Is(t[i], ")"); i = NextSig(t, i + 1)) {
            if (Is(t[i], ",")) continue;
            if (!Name(t[i])) return;
            const std::string name = StoredName(t[i].upper);
            auto col = std::find_if(insertCols.begin(), insertCols.end(), [&](const TableColumn& x) { return x.name == name; });
            target.push_back(col != insertCols.end() && col->bytes);
            at = NextSig(t, i + 1);
        }
        at = NextSig(t, at + 1);
    } else {
        for (const TableColumn& x : insertCols)
            if (!x.invisible) target.push_back(x.bytes);
    }
    if (at >= t.size() || !Is(t[at], "VALUES")) return;
    size_t open = NextSig(t, at + 1);
    if (open >= t.size() || !Is(t[open], "(")) return;
    size_t item = 0;
    for (size_t v = NextSig(t, open + 1); v < t.size(); ++item) {
        const size_t end = ExprEnd(t, v, {});
        if (Literal(t[v]) && NextSig(t, v + 1) == end && item < target.size() && target[item]) AsRaw(t[v]);
        if (end >= t.size() || !Is(t[end], ",")) break;
        v = NextSig(t, end + 1);
    }
    }();
    // the binds last, from the end (the tokens after them move)
    std::sort(wrap.begin(), wrap.end());
    for (auto v = wrap.rbegin(); v != wrap.rend(); ++v) {
        t.insert(t.begin() + static_cast<long>(*v) + 1, Token{Token::Word, ")", ""});
        t.insert(t.begin() + static_cast<long>(*v), Token{Token::Word, "ora.as_raw(", ""});
    }
}

namespace {

// ---------------------------------------------------------------- DML

void Dml(Toks t, Plan& plan, Mapper& m, Catalog* catalog) {
    plan.kind = Plan::Dml;
    ObjectTableInsert(t, catalog);
    RawLiterals(t, catalog);
    size_t f = NextSig(t, 0);
    // DELETE t WHERE ...: Oracle's FROM is optional
    if (Is(t[f], "DELETE")) {
        size_t n = NextSig(t, f + 1);
        if (n < t.size() && !Is(t[n], "FROM")) t[f].text = "DELETE FROM";
    }
    if (Is(t[f], "INSERT")) {
        size_t n = NextSig(t, f + 1);
        if (n < t.size() && (Is(t[n], "ALL") || Is(t[n], "FIRST"))) throw OraErr(3001, "unimplemented feature: INSERT ALL");
    }
    // RETURNING ... INTO :binds at the outer level: PostgreSQL returns the
    // rows; the INTO binds are numbered in place and marked
    int depth = 0;
    size_t into = std::string::npos, returning = std::string::npos;
    for (size_t i = 0; i < t.size(); ++i) {
        if (Is(t[i], "(")) ++depth;
        if (Is(t[i], ")")) --depth;
        if (depth == 0 && (Is(t[i], "RETURNING") || Is(t[i], "RETURN")) && returning == std::string::npos) {
            returning = i;
            t[i].text = "RETURNING";
        }
        if (depth == 0 && returning != std::string::npos && Is(t[i], "INTO")) { into = i; break; }
    }
    if (into != std::string::npos) {
        Toks head(t.begin(), t.begin() + static_cast<long>(into));
        plan.sql = m.Statement(head, false);
        for (size_t i = into + 1; i < t.size(); ++i) {
            if (t[i].kind == Token::Bind) {
                plan.bindNames.push_back(t[i].upper);
                plan.returnBinds.push_back(static_cast<int>(plan.bindNames.size()));
            } else if (t[i].kind != Token::Space && !Is(t[i], ",")) {
                throw OraErr(933, "SQL command not properly ended");
            }
        }
        if (plan.returnBinds.empty()) throw OraErr(933, "SQL command not properly ended");
    } else {
        plan.sql = m.Statement(t, false);
        if ((Is(t[f], "INSERT") || Is(t[f], "UPDATE") || Is(t[f], "DELETE")) && returning == std::string::npos)
            plan.rowidOfRows = true;
    }
}

// ALTER SESSION SET name = value [name = value ...]
void AlterSession(const Toks& all, Plan& plan) {
    Toks s = Significant(all);
    plan.kind = Plan::AlterSession;
    if (s.size() < 3 || !Is(s[2], "SET")) {
        plan.kind = Plan::Nothing;  // ENABLE/DISABLE ... and the like
        return;
    }
    size_t i = 3;
    std::string names, values;
    while (i < s.size()) {
        if (s[i].kind != Token::Word) throw OraErr(2248, "invalid option for ALTER SESSION");
        std::string name = s[i].upper;
        ++i;
        if (i >= s.size() || !Is(s[i], "=")) throw OraErr(2248, "invalid option for ALTER SESSION");
        ++i;
        std::string v;
        if (i < s.size() && s[i].kind == Token::String) v = StringValue(s[i++]);
        else {
            while (i < s.size() && !(i + 1 < s.size() && Is(s[i + 1], "=") && s[i].kind == Token::Word && !v.empty())) {
                v += s[i].kind == Token::Quoted ? s[i].upper : s[i].text;
                ++i;
                if (i < s.size() && s[i].kind == Token::Word && i + 1 < s.size() && Is(s[i + 1], "=")) break;
            }
        }
        names += (names.empty() ? "" : "\n") + name;
        values += (values.empty() ? "" : "\n") + v;
    }
    plan.name = names;
    plan.value = values;
}

// SET TRANSACTION READ ONLY | READ WRITE | ISOLATION LEVEL ... | NAME '...'
// | USE ROLLBACK SEGMENT x: PostgreSQL's clause
std::string TransactionClause(const Toks& s, size_t i) {
    std::string out;
    for (; i < s.size(); ++i) {
        if (Is(s[i], "READ") && i + 1 < s.size() && Is(s[i + 1], "ONLY")) { out = "READ ONLY"; ++i; }
        else if (Is(s[i], "READ") && i + 1 < s.size() && Is(s[i + 1], "WRITE")) { out = "READ WRITE"; ++i; }
        else if (Is(s[i], "ISOLATION") && i + 2 < s.size() && Is(s[i + 1], "LEVEL")) {
            if (Is(s[i + 2], "SERIALIZABLE")) out = "ISOLATION LEVEL REPEATABLE READ";
            else if (i + 3 < s.size() && Is(s[i + 2], "READ") && Is(s[i + 3], "COMMITTED")) out = "ISOLATION LEVEL READ COMMITTED";
            else throw OraErr(2179, "valid options: ISOLATION LEVEL { SERIALIZABLE | READ COMMITTED }");
            i += 2;
        }
        else if (Is(s[i], "NAME") || Is(s[i], "USE") || Is(s[i], "ROLLBACK") || Is(s[i], "SEGMENT") ||
                 s[i].kind == Token::String || s[i].kind == Token::Word) continue;
        else throw OraErr(2179, "valid options: ISOLATION LEVEL { SERIALIZABLE | READ COMMITTED }");
    }
    return out;
}

}  // namespace

// Parts of a PL/SQL translation the statement level needs.
// A locking query of one table also gives each row's place, hidden behind
// its columns: the LOBs it returns are written back there.
void AddRowKey(Plan& plan) {
    Toks t = Tokenize(plan.sql);
    const std::vector<int> at = Nesting(t);
    size_t from = std::string::npos;
    for (size_t i = 0; i < t.size(); ++i) {
        if (at[i] != 0) continue;
        if (Is(t[i], "UNION") || Is(t[i], "INTERSECT") || Is(t[i], "EXCEPT") || Is(t[i], "DISTINCT")) return;
        if (Is(t[i], "FROM")) {
            from = i;
            break;
        }
    }
    if (from == std::string::npos) return;
    std::vector<size_t> item;
    for (size_t i = from + 1; i < t.size(); ++i) {
        if (t[i].kind == Token::Space) continue;
        if (at[i] == 0 && (Is(t[i], "WHERE") || Is(t[i], "ORDER") || Is(t[i], "GROUP") || Is(t[i], "FOR") ||
                           Is(t[i], "HAVING") || Is(t[i], "LIMIT") || Is(t[i], "OFFSET") || Is(t[i], "FETCH")))
            break;
        item.push_back(i);
    }
    std::string ref;
    auto name = [&](size_t k) {
        static const char* const kJoins[] = {"JOIN", "LEFT", "RIGHT", "INNER", "OUTER", "CROSS", "FULL", "NATURAL",
                                             "ON", "USING", "LATERAL", "ONLY", "AS", "TABLE"};
        if (t[k].kind == Token::Quoted) return true;
        if (t[k].kind != Token::Word) return false;
        for (const char* j : kJoins)
            if (t[k].upper == j) return false;
        return true;
    };
    if (item.size() == 1 && name(item[0])) ref = t[item[0]].text;
    else if (item.size() == 2 && name(item[0]) && name(item[1])) ref = t[item[1]].text;
    else if (item.size() == 3 && name(item[0]) && Is(t[item[1]], ".") && name(item[2])) ref = t[item[0]].text + "." + t[item[2]].text;
    else if (item.size() == 4 && name(item[0]) && Is(t[item[1]], ".") && name(item[2]) && name(item[3])) ref = t[item[3]].text;
    else return;
    for (size_t i = from; i < t.size(); ++i)
        if (at[i] == 0 && (Is(t[i], "GROUP") || Is(t[i], "HAVING"))) return;
    std::string out;
    for (size_t i = 0; i < t.size(); ++i) {
        if (i == from) out += ", " + ref + ".ctid AS \"ora$ctid\" ";
        out += t[i].text;
    }
    plan.sql = out;
    plan.rowKey = true;
}

Plan Translate(const std::string& sql, const TranslateContext& ctx) {
    Toks t = Tokenize(sql);
    Plan plan;
    size_t f = NextSig(t, 0);
    if (f >= t.size()) throw OraErr(900, "invalid SQL statement");
    const std::string w = t[f].upper;
    static const std::map<std::string, uint8_t> kCommands = {
        {"SELECT", 3}, {"WITH", 3}, {"INSERT", 2}, {"UPDATE", 6}, {"DELETE", 7}, {"MERGE", 189}, {"(", 3},
        {"BEGIN", 47}, {"DECLARE", 47}, {"CALL", 170}, {"COMMIT", 44}, {"ROLLBACK", 45}, {"SAVEPOINT", 46},
        {"TRUNCATE", 85}, {"ALTER", 42}, {"COMMENT", 29}, {"GRANT", 17}, {"REVOKE", 18}, {"LOCK", 26},
        {"RENAME", 28}, {"SET", 48}, {"ANALYZE", 62}, {"EXPLAIN", 50}};
    auto cmd = kCommands.find(w);
    if (cmd != kCommands.end()) plan.commandType = cmd->second;
    if (w == "CREATE" || w == "DROP" || w == "ALTER") {
        Toks s = Significant(t);
        size_t n = 1;
        if (n + 1 < s.size() && Is(s[n], "OR") && Is(s[n + 1], "REPLACE")) n += 2;
        while (n < s.size() && (Is(s[n], "GLOBAL") || Is(s[n], "PRIVATE") || Is(s[n], "TEMPORARY") || Is(s[n], "FORCE") ||
                                Is(s[n], "NOFORCE") || Is(s[n], "EDITIONABLE") || Is(s[n], "NONEDITIONABLE") ||
                                Is(s[n], "PUBLIC") || Is(s[n], "BITMAP")))
            ++n;
        std::string what = n < s.size() ? s[n].upper : "";
        bool create = w == "CREATE";
        if (w == "ALTER" && what == "SESSION") plan.commandType = 42;
        else if (w == "ALTER") {
            if (what == "TABLE") plan.commandType = 15;
            else if (what == "SEQUENCE") plan.commandType = 14;
        } else if (what == "TABLE") plan.commandType = create ? 1 : 12;
        else if (what == "INDEX" || what == "UNIQUE") plan.commandType = create ? 9 : 10;
        else if (what == "VIEW") plan.commandType = create ? 21 : 22;
        else if (what == "SEQUENCE") plan.commandType = create ? 13 : 16;
        else if (what == "SYNONYM") plan.commandType = create ? 19 : 20;
        else if (what == "PROCEDURE") plan.commandType = create ? 24 : 68;
        else if (what == "FUNCTION") plan.commandType = create ? 91 : 93;
        else if (what == "PACKAGE") plan.commandType = create ? (n + 1 < s.size() && Is(s[n + 1], "BODY") ? 97 : 94) : 96;
        else if (what == "TRIGGER") plan.commandType = create ? 59 : 61;
        else if (what == "TYPE") plan.commandType = create ? 77 : 78;
        if (create && what == "TYPE" && DeclaresType(s, n)) {
            CreateType(s, n, n > 1 && Is(s[1], "OR"), plan, ctx);
            plan.commandType = 77;
            return plan;
        }
        if (create && (what == "PROCEDURE" || what == "FUNCTION" || what == "PACKAGE" || what == "TRIGGER" || what == "TYPE")) {
            plan = TranslateProgramUnit(sql, t, ctx);
            return plan;
        }
    }
    if (w == "BEGIN" || w == "DECLARE" || w == "CALL") {
        plan = TranslatePlsqlBlock(sql, t, ctx);
        if (w == "CALL") plan.commandType = 170;
        return plan;
    }
    // a trailing semicolon is not part of SQL
    size_t last = PrevSig(t, t.size());
    if (last != std::string::npos && Is(t[last], ";")) throw OraErr(933, "SQL command not properly ended");
    // a bind of SQL is not named by a reserved word (unless quoted), and a
    // statement has at most kMaxBinds of them (each place is one)
    uint32_t binds = 0;
    for (const Token& x : t) {
        if (x.kind != Token::Bind) continue;
        if (++binds > kMaxBinds || (x.text.size() > 1 && x.text[1] != '"' && ReservedWord(x.upper)))
            throw OraErr(1745, "invalid host/bind variable name");
    }
    Mapper m(plan, ctx, Mapper::Binds::Positional);
    Toks s = Significant(t);
    if (w == "SELECT" || w == "WITH" || Is(t[f], "(")) {
        plan.kind = Plan::Query;
        plan.isQuery = true;
        plan.generator = PlanGenerator(t);
        RawLiterals(t, ctx.catalog);
        plan.sql = m.Statement(t, true);
        CheckSize(plan.sql, sql);
        if (plan.forUpdate) AddRowKey(plan);
        return plan;
    }
    if (w == "INSERT" || w == "UPDATE" || w == "DELETE" || w == "MERGE") {
        Dml(t, plan, m, ctx.catalog);
        CheckSize(plan.sql, sql);
        return plan;
    }
    if (w == "COMMIT") {
        plan.kind = Plan::Commit;
        return plan;
    }
    if (w == "ROLLBACK") {
        plan.kind = Plan::Rollback;
        size_t i = 1;
        if (i < s.size() && Is(s[i], "WORK")) ++i;
        if (i < s.size() && Is(s[i], "TO")) {
            ++i;
            if (i < s.size() && Is(s[i], "SAVEPOINT")) ++i;
            if (i >= s.size()) throw OraErr(933, "SQL command not properly ended");
            plan.kind = Plan::RollbackTo;
            plan.name = s[i].upper;
        }
        return plan;
    }
    if (w == "SAVEPOINT") {
        if (s.size() != 2 || (s[1].kind != Token::Word && s[1].kind != Token::Quoted))
            throw OraErr(933, "SQL command not properly ended");
        plan.kind = Plan::Savepoint;
        plan.name = s[1].upper;
        return plan;
    }
    if (w == "SET" && s.size() > 1 && Is(s[1], "TRANSACTION")) {
        plan.kind = Plan::SetTransaction;
        plan.name = TransactionClause(s, 2);
        return plan;
    }
    if (w == "SET" && s.size() > 1 && Is(s[1], "ROLE")) { plan.kind = Plan::Nothing; return plan; }
    if (w == "ALTER" && s.size() > 1 && Is(s[1], "SESSION")) {
        AlterSession(t, plan);
        return plan;
    }
    if (w == "LOCK") {
        // LOCK TABLE t IN mode MODE [NOWAIT]
        plan.kind = Plan::Lock;
        size_t i = 1;
        if (i < s.size() && Is(s[i], "TABLE")) ++i;
        ObjName tab = ReadName(s, i, ctx.user);
        std::string mode;
        if (i < s.size() && Is(s[i], "IN")) {
            ++i;
            while (i < s.size() && !Is(s[i], "MODE")) mode += (mode.empty() ? "" : " ") + s[i++].upper;
            ++i;
        }
        bool nowait = i < s.size() && Is(s[i], "NOWAIT");
        if (mode == "ROW SHARE" || mode == "SHARE UPDATE") mode = "ROW SHARE";
        else if (mode == "ROW EXCLUSIVE") mode = "ROW EXCLUSIVE";
        else if (mode == "SHARE") mode = "SHARE";
        else if (mode == "SHARE ROW EXCLUSIVE") mode = "SHARE ROW EXCLUSIVE";
        else mode = "EXCLUSIVE";
        plan.sql = "LOCK TABLE " + tab.pg + " IN " + mode + " MODE" + (nowait ? " NOWAIT" : "");
        return plan;
    }
    if (w == "EXPLAIN") { plan.kind = Plan::Nothing; return plan; }
    if (w == "CREATE" || w == "DROP" || w == "ALTER" || w == "TRUNCATE" || w == "COMMENT" || w == "GRANT" ||
        w == "REVOKE" || w == "ANALYZE" || w == "RENAME" || w == "AUDIT" || w == "NOAUDIT" || w == "PURGE" ||
        w == "FLASHBACK" || w == "ASSOCIATE" || w == "DISASSOCIATE") {
        TranslateDdl(t, plan, m, ctx);
        for (const auto& d : plan.ddl) CheckSize(d, sql);
        return plan;
    }
    throw OraErr(900, "invalid SQL statement");
}

}  // namespace tsrv
