// DDL by statement kind: CREATE, DROP and ALTER of tables, views, indexes,
// sequences, synonyms, directories and users; TRUNCATE, RENAME, COMMENT.
#include "dialect/DdlTranslate.h"
#include "dialect/ObjectTables.h"

#include <algorithm>
#include <cctype>

#include "dialect/TypeDdl.h"

namespace tsrv {

// Reads name or owner.name at i and leaves i just past it. With no owner the session user's name
// in upper case is used, and pg stays unqualified so PostgreSQL resolves it by its search path.
// HR.EMP gives owner HR, name EMP and a pg of two parts joined by a dot. A dot not followed by a
// word or quoted name is left unread for the caller. Whatever kind of object is being named, a bad
// first token raises ORA-00903.
ObjName ReadName(const Toks& s, size_t& i, const std::string& user) {
    if (i >= s.size() || (s[i].kind != Token::Word && s[i].kind != Token::Quoted)) throw OraErr(903, "invalid table name");
    ObjName n;
    n.name = s[i].upper;
    n.owner = UpperText(user);
    n.pg = PgIdent(s[i]);
    ++i;
    if (i + 1 < s.size() && Is(s[i], ".") && (s[i + 1].kind == Token::Word || s[i + 1].kind == Token::Quoted)) {
        n.owner = n.name;
        n.name = s[i + 1].upper;
        n.pg += "." + PgIdent(s[i + 1]);
        i += 2;
    }
    return n;
}

namespace {

// What Column hands back. Nothing is added to the plan there, because the parts belong at
// different points: domain has to run before the table or column is made, sql and checks go into
// the definition or follow it, and the change for invisible needs the column to exist already.
struct ColumnOut {
    std::string sql;                 // the column definition
    std::string name;                // the column's name as written
    bool invisible = false;          // INVISIBLE: left out of SELECT * and the like
    std::vector<std::string> checks;  // table constraints for it
    std::string domain;              // a domain to make first
    bool userType = false;           // of an object type or collection
};

// One column definition: name, type, default, constraints.
ColumnOut Column(const Toks& item, Mapper& m, const ObjName& table, bool alter) {
    // Works in two passes: the type is read from the front of the item, then the remaining tokens
    // are copied to rest with Oracle-only words dropped or rewritten, and the mapper translates
    // rest as one expression. The item must hold the tokens of a single column, without its
    // separating comma.
    ColumnOut out;
    size_t j = 0;
    if (item.empty() || (item[0].kind != Token::Word && item[0].kind != Token::Quoted)) throw OraErr(904, "invalid identifier");
    const std::string col = item[0].upper;
    const std::string pgCol = PgIdent(item[0]);
    out.name = pgCol;
    ++j;
    OraTypeDesc typeDesc;
    // Built-in types are tried first, then REF types, then names of user types. At most one of
    // typed and a non-empty userType holds afterwards, which the building of out.sql relies on.
    bool typed = ParseOraType(item, j, typeDesc);
    std::string userType;  // an object type or collection
    if (!typed && ReadRefType(item, j, m.User(), userType, out.domain)) {
        // a REF column: its REF type is made first
    } else if (!typed && j < item.size() && (item[j].kind == Token::Word || item[j].kind == Token::Quoted)) {
        // Words that can follow a column name when no type is given. Without this list, in a
        // column written as total AS (price * qty), AS would be looked up as a user type. A quoted
        // name skips the list, since quoting makes it an identifier even when it spells a keyword.
        static const char* const kNotTypes[] = {"AS", "GENERATED", "DEFAULT", "NOT", "NULL", "CONSTRAINT", "PRIMARY",
                                                "UNIQUE", "CHECK", "REFERENCES"};
        bool word = item[j].kind == Token::Word;
        for (const char* w : kNotTypes) word = word && !Is(item[j], w);
        if (word || item[j].kind == Token::Quoted) ReadUserType(item, j, m.User(), userType);
    }
    // A column without any type is accepted only when AS or GENERATED comes next, so a bare name,
    // or a name followed directly by DEFAULT, raises ORA-00902.
    if (!typed && userType.empty() && !alter) {
        // a virtual column or one of CREATE TABLE AS: no type of its own
        if (!(j < item.size() && (Is(item[j], "AS") || Is(item[j], "GENERATED")))) throw OraErr(902, "invalid datatype");
    }
    Toks rest;
    bool identity = false;
    // Where a clause is skipped, k is left on its last token, because the loop itself adds one.
    // Setting k one further would swallow the first word of the next clause.
    for (size_t k = j; k < item.size(); ++k) {
        const Token& x = item[k];
        // PostgreSQL's column definitions have no place for these words, so they are dropped
        // rather than passed on to cause a syntax error. VISIBLE needs no action because a new
        // column is visible anyway.
        if (Is(x, "ENABLE") || Is(x, "VALIDATE") || Is(x, "NOVALIDATE") || Is(x, "RELY") || Is(x, "NORELY") ||
            Is(x, "VISIBLE") || Is(x, "SORT") || Is(x, "NOSORT"))
            continue;
        // Visibility is not part of PostgreSQL's column syntax. It is only noted here, and the
        // caller adds a SetVisibility statement after the column has been made.
        if (Is(x, "INVISIBLE")) {
            out.invisible = true;
            continue;
        }
        if (Is(x, "DISABLE")) continue;
        // For SCOPE IS hr.emp, k moves two tokens to hr, then two more over the dot to emp. An
        // unqualified table stops after the first move.
        if (Is(x, "SCOPE") && k + 2 < item.size() && Is(item[k + 1], "IS")) {
            // SCOPE IS table [of a REF column]: not kept
            k += 2;
            if (k + 2 < item.size() && Is(item[k + 1], ".")) k += 2;
            continue;
        }
        // The index clause of a key has no counterpart here, as PostgreSQL builds its own index
        // for the key. A parenthesised group after it is skipped whole, so words inside it cannot
        // be taken for column clauses.
        if (Is(x, "USING") && k + 1 < item.size() && Is(item[k + 1], "INDEX")) {
            ++k;
            if (k + 1 < item.size() && Is(item[k + 1], "(")) k = Closing(item, k + 1);
            continue;
        }
        // Remembers that GENERATED was seen, for the two tests below. GENERATED BY DEFAULT ON NULL
        // AS IDENTITY loses its ON NULL, which PostgreSQL does not accept, and comes out as
        // GENERATED BY DEFAULT AS IDENTITY.
        if (Is(x, "GENERATED")) identity = true;
        if (identity && Is(x, "ON") && k + 1 < item.size() && Is(item[k + 1], "NULL")) { ++k; continue; }
        if (Is(x, "AS") && k + 1 < item.size() && Is(item[k + 1], "(") && !identity) {
            // a virtual column: computed from the others
            size_t c = Closing(item, k + 1);
            // The range runs from the opening parenthesis to the closing one, both included, since
            // PostgreSQL requires them. So AS (price * qty) VIRTUAL becomes GENERATED ALWAYS AS (
            // price * qty ) STORED: the value is computed on write and takes up space in the row,
            // and the word VIRTUAL is dropped further down.
            Toks expr(item.begin() + static_cast<long>(k) + 1, item.begin() + static_cast<long>(c) + 1);
            rest.push_back(Text("GENERATED ALWAYS AS"));
            for (auto& e : expr) rest.push_back(e);
            rest.push_back(Text("STORED"));
            k = c;
            continue;
        }
        if (Is(x, "VIRTUAL")) continue;
        rest.push_back(x);
    }
    // The item comes from a list without space tokens, so one is put after each token. Otherwise
    // neighbouring words such as NOT and NULL could run together in the mapper's output.
    Toks spaced;
    for (auto& x : rest) { spaced.push_back(x); spaced.push_back({Token::Space, " ", ""}); }
    std::string tail = m.Expression(spaced);
    out.sql = pgCol + (typed ? " " + typeDesc.pg : userType.empty() ? "" : " " + userType) + " " + tail;
    out.userType = !userType.empty();
    // A REF column has its domain statement set by ReadRefType already. It is not typed, so this
    // block leaves that statement alone.
    if (typed) {
        out.domain = MakeDomain(typeDesc);
        // The length limit is kept by a check constraint rather than by the type. For column NAME
        // of HR.EMP with length 10 counted in characters, the check calls ora.fits with the
        // column, 10, true, 'HR', 'EMP' and 'NAME'. AlterTableModify finds the constraint again by
        // its name, ORA$LEN_ and the column's upper-case name, so both places must build it alike.
        if (typeDesc.length > 0) {
            out.checks.push_back("CONSTRAINT " + PgNameOf("ORA$LEN_" + col) + " CHECK (ora.fits(" + pgCol + ", " +
                                 std::to_string(typeDesc.length) + ", " + (typeDesc.charSemantics ? "true" : "false") + ", " +
                                 Literal(table.owner) + ", " + Literal(table.name) + ", " + Literal(col) + "))");
        }
    }
    return out;
}

// A column made INVISIBLE or VISIBLE (name as written).
std::string SetVisibility(const ObjName& table, const std::string& column, bool invisible) {
    // The table is always given with its owner, even when the statement named it without one, so
    // the function does not depend on the search path. The column is passed in its PostgreSQL
    // spelling, and the statement must run after the column exists.
    return "SELECT ora.set_column_visibility(" + Literal(PgNameOf(table.owner) + "." + PgNameOf(table.name)) + ", " +
           Literal(column) + ", " + (invisible ? "true" : "false") + ")";
}

// Handles four forms: OF type, a column name list before AS query, a list of definitions, and a
// plain AS query. The statements are pushed in the order they depend on each other: domains, the
// table, checks on object attributes, then hidden columns.
void CreateTable(const Toks& all, Plan& plan, Mapper& m, const TranslateContext& ctx) {
    Toks s = Significant(all);
    // Words between CREATE and TABLE, such as GLOBAL TEMPORARY, are passed over and leave no mark
    // on the table that is made.
    size_t i = 1;
    while (i < s.size() && !Is(s[i], "TABLE")) ++i;
    ++i;
    ObjName table = ReadName(s, i, ctx.user);
    std::vector<std::string> domains;
    if (i < s.size() && Is(s[i], "OF")) {
        CreateObjectTable(s, i, table, plan, m);
        return;
    }
    if (i < s.size() && Is(s[i], "(")) {
        size_t close = Closing(s, i);
        if (close == std::string::npos) throw OraErr(907, "missing right parenthesis");
        // (a, b) AS SELECT: names for the query's columns
        size_t after = close + 1;
        if (after < s.size() && Is(s[after], "AS")) {
            std::string cols;
            // The names are joined as they stand instead of going through Column, since in this
            // form they carry no types. The types come from the query.
            for (auto [a, b] : ListParts(s, i)) cols += (cols.empty() ? "" : ", ") + Join(s, a, b);
            Toks q(s.begin() + static_cast<long>(after) + 1, s.end());
            plan.ddl.push_back("CREATE TABLE " + table.pg + " (" + cols + ") AS " + m.Statement(q, false));
            return;
        }
        // Definitions and length checks are gathered separately and the checks are appended last,
        // so the columns keep the order in which they were written. What follows the closing
        // parenthesis, such as TABLESPACE or STORAGE, is not read.
        std::vector<std::string> defs, checks, hidden;
        bool userTypes = false;
        for (auto [a, b] : ListParts(s, i)) {
            Toks item(s.begin() + static_cast<long>(a), s.begin() + static_cast<long>(b));
            if (item.empty()) throw OraErr(904, "invalid identifier");
            const std::string& k = item[0].upper;
            // Only an unquoted word can start a table constraint. A column named "CHECK" in quotes
            // has the same upper text but another token kind, and goes on to Column.
            if (item[0].kind == Token::Word &&
                (k == "CONSTRAINT" || k == "PRIMARY" || k == "UNIQUE" || k == "CHECK" || k == "FOREIGN")) {
                Toks kept;
                // Constraint states and the index clause are dropped here much as Column does for
                // inline constraints. A space is added after each kept token, because s no longer
                // has any.
                for (size_t x = 0; x < item.size(); ++x) {
                    if (Is(item[x], "ENABLE") || Is(item[x], "VALIDATE") || Is(item[x], "NOVALIDATE") ||
                        Is(item[x], "RELY") || Is(item[x], "DISABLE"))
                        continue;
                    if (Is(item[x], "USING") && x + 1 < item.size() && Is(item[x + 1], "INDEX")) {
                        ++x;
                        if (x + 1 < item.size() && Is(item[x + 1], "(")) x = Closing(item, x + 1);
                        continue;
                    }
                    kept.push_back(item[x]);
                    kept.push_back({Token::Space, " ", ""});
                }
                defs.push_back(m.Expression(kept));
                continue;
            }
            ColumnOut c = Column(item, m, table, false);
            defs.push_back(c.sql);
            // One column of a user type is enough to ask for the attribute checks, and the
            // statement is then pushed once for the whole table.
            userTypes = userTypes || c.userType;
            if (c.invisible) hidden.push_back(SetVisibility(table, c.name, true));
            checks.insert(checks.end(), c.checks.begin(), c.checks.end());
            if (!c.domain.empty()) domains.push_back(c.domain);
        }
        if (defs.empty()) throw OraErr(904, "invalid identifier");
        std::string body;
        for (const auto& d : defs) body += (body.empty() ? "" : ", ") + d;
        // The checks are table constraints, so they stand in the same comma-separated list as the
        // columns. A table with one column of length 10 gets a body of two entries: the column and
        // its ORA$LEN_ check.
        for (const auto& c : checks) body += ", " + c;
        for (const auto& d : domains) plan.ddl.push_back(d);
        plan.ddl.push_back("CREATE TABLE " + table.pg + " (" + body + ")");
        // the attributes of object columns are checked as columns are
        if (userTypes)
            plan.ddl.push_back("SELECT ora.add_object_column_checks(" +
                               Literal(PgNameOf(table.owner) + "." + PgNameOf(table.name)) + ", " + Literal(table.owner) +
                               ", " + Literal(table.name) + ")");
        for (auto& h : hidden) plan.ddl.push_back(std::move(h));
        return;
    }
    // CREATE TABLE name AS query: the mapper translates the query, and PostgreSQL takes names and
    // types of the columns from its result.
    if (i < s.size() && Is(s[i], "AS")) {
        Toks q(s.begin() + static_cast<long>(i) + 1, s.end());
        plan.ddl.push_back("CREATE TABLE " + table.pg + " AS " + m.Statement(q, false));
        return;
    }
    throw OraErr(906, "missing left parenthesis");
}

// ALTER TABLE name's parts: the table, its statements' head and what follows.
struct AlterTarget {
    // A reference to the token list of AlterTable, which must outlive this struct. The handlers
    // only use it during the call.
    const Toks& s;
    ObjName table;
    // Ends in a space, so the handlers append their clause directly. PostgreSQL repeats this head
    // for each change, as they are pushed as separate statements.
    std::string head;  // "ALTER TABLE name "
};

// The column definitions of ADD or MODIFY: a parenthesised list or one.
std::vector<Toks> ColumnItems(const Toks& s, size_t at) {
    // Without a parenthesis all remaining tokens form one item. If nothing remains, that item is
    // empty: AlterTableModify passes over it, while Column rejects it with ORA-00904. The position
    // may equal the size of s but must not exceed it.
    std::vector<Toks> items;
    if (at < s.size() && Is(s[at], "(")) {
        for (auto [a, b] : ListParts(s, at))
            items.emplace_back(s.begin() + static_cast<long>(a), s.begin() + static_cast<long>(b));
    } else {
        items.emplace_back(s.begin() + static_cast<long>(at), s.end());
    }
    return items;
}

// Tells a constraint from a column definition by its first word. AlterTableAdd asks this once for
// the whole clause and again for each item, since one parenthesised ADD list may mix both.
bool StartsConstraint(const Token& t) {
    return Is(t, "CONSTRAINT") || Is(t, "PRIMARY") || Is(t, "UNIQUE") || Is(t, "CHECK") || Is(t, "FOREIGN");
}

void AlterTableAdd(const AlterTarget& at, size_t i, Plan& plan, Mapper& m) {
    const Toks& s = at.s;
    if (i < s.size() && StartsConstraint(s[i])) {
        Toks rest(s.begin() + static_cast<long>(i), s.end());
        Toks spaced;
        for (auto& x : rest)
            if (!Is(x, "ENABLE") && !Is(x, "VALIDATE") && !Is(x, "NOVALIDATE")) { spaced.push_back(x); spaced.push_back({Token::Space, " ", ""}); }
        plan.ddl.push_back(at.head + "ADD " + m.Expression(spaced));
        return;
    }
    for (const Toks& item : ColumnItems(s, i)) {
        if (!item.empty() && StartsConstraint(item[0])) {
            Toks spaced;
            for (auto& x : item) { spaced.push_back(x); spaced.push_back({Token::Space, " ", ""}); }
            plan.ddl.push_back(at.head + "ADD " + m.Expression(spaced));
            continue;
        }
        // Unlike in CreateTable, the length checks cannot sit inside the column's definition, so
        // each becomes an ADD of its own. The domain must come before ADD COLUMN, and checks and
        // visibility after it, since they refer to the new column.
        ColumnOut c = Column(item, m, at.table, false);
        if (!c.domain.empty()) plan.ddl.push_back(c.domain);
        plan.ddl.push_back(at.head + "ADD COLUMN " + c.sql);
        for (const auto& k : c.checks) plan.ddl.push_back(at.head + "ADD " + k);
        // The column is passed as a fourth argument here, where CreateTable passes only the table,
        // so that the request concerns the column just added.
        if (c.userType)
            plan.ddl.push_back("SELECT ora.add_object_column_checks(" +
                               Literal(PgNameOf(at.table.owner) + "." + PgNameOf(at.table.name)) + ", " +
                               Literal(at.table.owner) + ", " + Literal(at.table.name) + ", " + Literal(PgIdent(item[0])) + ")");
        if (c.invisible) plan.ddl.push_back(SetVisibility(at.table, c.name, true));
    }
}

void AlterTableModify(const AlterTarget& at, size_t i, Plan& plan, Mapper& m) {
    const std::string& head = at.head;
    // Each item is a column name followed by the properties that change. Those not mentioned are
    // left alone: MODIFY name NOT NULL produces a single statement and no type change.
    for (const Toks& item : ColumnItems(at.s, i)) {
        if (item.empty()) continue;
        const std::string col = item[0].upper;
        const std::string pgCol = PgIdent(item[0]);
        size_t j = 1;
        OraTypeDesc typeDesc;
        if (ParseOraType(item, j, typeDesc)) {
            if (!typeDesc.domain.empty()) plan.ddl.push_back(MakeDomain(typeDesc));
            // The old length check goes first. When a column grows from 20 to 50, the limit of 20
            // would otherwise stay in force and adding a constraint of the same name would fail.
            // IF EXISTS covers columns that never had a limit.
            plan.ddl.push_back(head + "DROP CONSTRAINT IF EXISTS " + PgNameOf("ORA$LEN_" + col));
            // PostgreSQL converts existing values by itself only where an implicit or assignment
            // cast exists. The explicit CAST also allows changes such as text to number, and fails
            // if a stored value cannot be converted.
            plan.ddl.push_back(head + "ALTER COLUMN " + pgCol + " TYPE " + typeDesc.pg + " USING CAST(" + pgCol + " AS " +
                               typeDesc.pg + ")");
            if (typeDesc.length > 0)
                plan.ddl.push_back(head + "ADD CONSTRAINT " + PgNameOf("ORA$LEN_" + col) + " CHECK (ora.fits(" + pgCol +
                                   ", " + std::to_string(typeDesc.length) + ", " + (typeDesc.charSemantics ? "true" : "false") +
                                   ", " + Literal(at.table.owner) + ", " + Literal(at.table.name) + ", " + Literal(col) + "))");
        }
        for (; j < item.size(); ++j) {
            // NOT NULL has to be tested before NULL, and j is moved past both words. Otherwise the
            // NULL of NOT NULL would be read on the next round and take the constraint off again.
            if (Is(item[j], "NOT") && j + 1 < item.size() && Is(item[j + 1], "NULL")) {
                plan.ddl.push_back(head + "ALTER COLUMN " + pgCol + " SET NOT NULL");
                ++j;
            } else if (Is(item[j], "NULL")) {
                plan.ddl.push_back(head + "ALTER COLUMN " + pgCol + " DROP NOT NULL");
            } else if (Is(item[j], "VISIBLE") || Is(item[j], "INVISIBLE")) {
                plan.ddl.push_back(SetVisibility(at.table, pgCol, Is(item[j], "INVISIBLE")));
            } else if (Is(item[j], "DEFAULT")) {
                // The default runs up to the next word that starts another property. For c DEFAULT
                // 5 NOT NULL, j is 1 and e stops at 3, so the expression is the 5 alone. Setting j
                // to 2 lets the loop go on at NOT.
                size_t e = j + 1;
                while (e < item.size() && !Is(item[e], "NOT") && !Is(item[e], "NULL") && !Is(item[e], "VISIBLE") &&
                       !Is(item[e], "INVISIBLE"))
                    ++e;
                Toks expr(item.begin() + static_cast<long>(j) + 1, item.begin() + static_cast<long>(e));
                Toks spaced;
                for (auto& x : expr) { spaced.push_back(x); spaced.push_back({Token::Space, " ", ""}); }
                plan.ddl.push_back(head + "ALTER COLUMN " + pgCol + " SET DEFAULT " + m.Expression(spaced));
                j = e - 1;
            }
        }
    }
}

void AlterTableDrop(const AlterTarget& at, size_t i, Plan& plan) {
    const Toks& s = at.s;
    const std::string& head = at.head;
    if (i < s.size() && Is(s[i], "CONSTRAINT")) {
        plan.ddl.push_back(head + "DROP CONSTRAINT " + PgIdent(s[i + 1 < s.size() ? i + 1 : i]) +
                           (i + 2 < s.size() && Is(s[i + 2], "CASCADE") ? " CASCADE" : ""));
        return;
    }
    if (i + 1 < s.size() && Is(s[i], "PRIMARY") && Is(s[i + 1], "KEY")) {
        plan.ddl.push_back("DO $p$ DECLARE c text; BEGIN SELECT conname INTO c FROM pg_constraint WHERE conrelid = CAST(" +
                           Literal(at.table.pg) + " AS regclass) AND contype = 'p'; IF c IS NULL THEN PERFORM ora.raise(2441, " +
                           "'Cannot drop nonexistent primary key'); END IF; EXECUTE format('ALTER TABLE %s DROP CONSTRAINT %I', " +
                           Literal(at.table.pg) + ", c); END $p$");
        return;
    }
    if (i < s.size() && Is(s[i], "COLUMN")) {
        plan.ddl.push_back(head + "DROP COLUMN " + PgIdent(s[i + 1 < s.size() ? i + 1 : i]));
        return;
    }
    if (i < s.size() && Is(s[i], "(")) {
        // DROP (a, b) becomes two statements, one for each column. Only the first token of each
        // part is used, as a part is expected to be a bare column name.
        for (auto [a, b] : ListParts(s, i)) plan.ddl.push_back(head + "DROP COLUMN " + PgIdent(s[a]));
        return;
    }
    throw OraErr(1735, "invalid ALTER TABLE option");
}

void AlterTableRename(const AlterTarget& at, size_t i, Plan& plan) {
    const Toks& s = at.s;
    const std::string& head = at.head;
    // COLUMN, old name, TO and new name stand at i to i + 3, so four tokens must be there before
    // the names are read. RENAME CONSTRAINT below has the same layout.
    if (i < s.size() && Is(s[i], "COLUMN") && i + 3 < s.size()) {
        plan.ddl.push_back(head + "RENAME COLUMN " + PgIdent(s[i + 1]) + " TO " + PgIdent(s[i + 3]));
        return;
    }
    if (i + 1 < s.size() && Is(s[i], "TO")) {
        plan.ddl.push_back(head + "RENAME TO " + PgIdent(s[i + 1]));
        return;
    }
    if (i + 3 < s.size() && Is(s[i], "CONSTRAINT")) {
        plan.ddl.push_back(head + "RENAME CONSTRAINT " + PgIdent(s[i + 1]) + " TO " + PgIdent(s[i + 3]));
        return;
    }
    throw OraErr(1735, "invalid ALTER TABLE option");
}

void AlterTable(const Toks& all, Plan& plan, Mapper& m, const TranslateContext& ctx) {
    Toks s = Significant(all);
    // Positions 0 and 1 hold ALTER and TABLE. After ReadName, i stands on the verb, and the
    // handlers are given the position after it.
    size_t i = 2;
    ObjName table = ReadName(s, i, ctx.user);
    if (i >= s.size()) throw OraErr(1735, "invalid ALTER TABLE option");
    const AlterTarget at{s, table, "ALTER TABLE " + table.pg + " "};
    const std::string& verb = s[i].upper;
    if (verb == "ADD") { AlterTableAdd(at, i + 1, plan, m); return; }
    if (verb == "MODIFY") { AlterTableModify(at, i + 1, plan, m); return; }
    if (verb == "DROP") { AlterTableDrop(at, i + 1, plan); return; }
    if (verb == "RENAME") { AlterTableRename(at, i + 1, plan); return; }
    // These verbs are accepted without effect, and the rest of the clause is not read. The plan
    // keeps its DDL kind but gets no statements from here, so a script that tunes storage runs on
    // instead of failing with ORA-01735.
    if (verb == "ENABLE" || verb == "DISABLE" || verb == "MOVE" || verb == "SHRINK" || verb == "CACHE" ||
        verb == "NOCACHE" || verb == "LOGGING" || verb == "NOLOGGING" || verb == "PARALLEL" || verb == "NOPARALLEL" ||
        verb == "ALLOCATE" || verb == "DEALLOCATE" || verb == "COMPRESS" || verb == "NOCOMPRESS" || verb == "READ")
        return;
    throw OraErr(1735, "invalid ALTER TABLE option");
}

// Translates the options of both CREATE SEQUENCE and ALTER SEQUENCE, starting at i. The result is
// empty or begins with a space, so callers append it straight to the sequence's name.
std::string SequenceOptions(const Toks& s, size_t i) {
    std::string out;
    // Reads an optional minus sign and a number, and moves the caller's position past them.
    // Anything else raises ORA-00933.
    auto value = [&](size_t& k) -> std::string {
        bool neg = k < s.size() && Is(s[k], "-");
        if (neg) ++k;
        if (k >= s.size() || s[k].kind != Token::Number) throw OraErr(933, "SQL command not properly ended");
        // Numbers of more than 18 digits are replaced by the limit of the 64-bit range. A MAXVALUE
        // of 28 nines becomes 9223372036854775807, and with a minus sign it becomes
        // -9223372036854775808. The test counts digits, because the number itself may be too large
        // for an integer type, while 18 digits always fit.
        std::string v = s[k++].text;
        // within PostgreSQL's 64-bit sequences
        if (v.size() > 18) v = neg ? "9223372036854775808" : "9223372036854775807";
        return (neg ? "-" : "") + v;
    };
    // Each branch moves i forward or throws, so the loop ends. Options without a counterpart are
    // skipped, and CACHE takes its number with it. RESTART START WITH 100 becomes RESTART WITH
    // 100, since PostgreSQL puts the new value directly after RESTART.
    while (i < s.size()) {
        const std::string& w = s[i].upper;
        if (w == "START" && i + 1 < s.size() && Is(s[i + 1], "WITH")) { i += 2; out += " START WITH " + value(i); }
        else if (w == "INCREMENT" && i + 1 < s.size() && Is(s[i + 1], "BY")) {
            i += 2;
            std::string v = value(i);
            // Checked on the text after the sign was added, hence the two spellings of zero.
            if (v == "0" || v == "-0") throw OraErr(4002, "INCREMENT must be a non-zero integer");
            out += " INCREMENT BY " + v;
        }
        else if (w == "MINVALUE") { ++i; out += " MINVALUE " + value(i); }
        else if (w == "MAXVALUE") { ++i; out += " MAXVALUE " + value(i); }
        else if (w == "NOMINVALUE") { ++i; out += " NO MINVALUE"; }
        else if (w == "NOMAXVALUE") { ++i; out += " NO MAXVALUE"; }
        else if (w == "CYCLE") { ++i; out += " CYCLE"; }
        else if (w == "NOCYCLE") { ++i; out += " NO CYCLE"; }
        else if (w == "CACHE") { i += 2; }
        else if (w == "RESTART") { ++i; out += " RESTART"; if (i < s.size() && Is(s[i], "START")) { i += 2; out += " WITH " + value(i); } }
        else if (w == "NOCACHE" || w == "ORDER" || w == "NOORDER" || w == "KEEP" || w == "NOKEEP" || w == "SCALE" ||
                 w == "NOSCALE" || w == "SESSION" || w == "GLOBAL") { ++i; }
        else throw OraErr(933, "SQL command not properly ended");
    }
    return out;
}

// A literal's doubled quotes undone.
std::string Unquote(const std::string& inner) {
    std::string out;
    // The first quote of a pair is copied and the second skipped, so O''Neil becomes O'Neil and
    // four quotes in a row become two. The outer quotes must have been taken off already.
    for (size_t k = 0; k < inner.size(); ++k) {
        out += inner[k];
        if (inner[k] == '\'' && k + 1 < inner.size() && inner[k + 1] == '\'') ++k;
    }
    return out;
}

// CREATE [UNIQUE] INDEX name ON table (columns).
void CreateIndex(const Toks& s, size_t i, const std::string& what, Plan& plan, Mapper& m, const TranslateContext& ctx) {
    // On entry i stands on UNIQUE or INDEX. UNIQUE takes one extra step, after which both forms
    // continue at the index name.
    bool unique = what == "UNIQUE";
    if (unique) ++i;
    ++i;
    ObjName index = ReadName(s, i, ctx.user);
    if (i >= s.size() || !Is(s[i], "ON")) throw OraErr(969, "missing ON keyword");
    ++i;
    ObjName table = ReadName(s, i, ctx.user);
    if (i >= s.size() || !Is(s[i], "(")) throw OraErr(906, "missing left parenthesis");
    size_t close = Closing(s, i);
    // Both parentheses are kept, as the mapper's result is used as the complete column list. Words
    // after the closing one, such as TABLESPACE, are not read.
    Toks cols(s.begin() + static_cast<long>(i), s.begin() + static_cast<long>(close) + 1);
    Toks spaced;
    for (auto& x : cols) { spaced.push_back(x); spaced.push_back({Token::Space, " ", ""}); }
    // PostgreSQL allows no schema in the name of a new index and always puts it in the schema of
    // its table. Only the part after the dot is therefore used.
    std::string name = index.pg;
    size_t dot = name.find('.');
    if (dot != std::string::npos) name = name.substr(dot + 1);
    plan.ddl.push_back(std::string("CREATE ") + (unique ? "UNIQUE " : "") + "INDEX " + name + " ON " + table.pg + " " +
                       m.Expression(spaced));
}

// CREATE [OR REPLACE] VIEW name [(columns)] AS query [WITH READ ONLY | CHECK OPTION].
void CreateView(const Toks& all, const Toks& s, size_t i, bool replace, Plan& plan, Mapper& m, const TranslateContext& ctx) {
    ++i;
    ObjName view = ReadName(s, i, ctx.user);
    std::string cols;
    if (i < s.size() && Is(s[i], "(")) {
        for (auto [a, b] : ListParts(s, i)) cols += (cols.empty() ? "" : ", ") + PgIdent(s[a]);
        i = Closing(s, i) + 1;
    }
    if (i >= s.size() || !Is(s[i], "AS")) throw OraErr(905, "missing keyword");
    size_t end = s.size();
    // Looks for a closing WITH READ ONLY or WITH CHECK OPTION. A WITH that begins a common table
    // expression does not match, because the word after it has to be READ or CHECK.
    for (size_t k = i + 1; k + 1 < s.size(); ++k)
        if (Is(s[k], "WITH") && (Is(s[k + 1], "READ") || Is(s[k + 1], "CHECK"))) { end = k; break; }
    // the query with its original spacing
    size_t at = 0, seen = 0;
    // i counts tokens without spaces, while all includes them, so the position is found by
    // counting again. In CREATE VIEW v AS, AS is at 3, and the loop stops once four such tokens
    // have passed, leaving at just behind AS.
    while (at < all.size() && seen <= i) { if (all[at].kind != Token::Space) ++seen; ++at; }
    Toks q(all.begin() + static_cast<long>(at), all.end());
    while (!q.empty() && (q.back().kind == Token::Space)) q.pop_back();
    if (end < s.size()) {
        // The end found in s is no index into q, which still has its spaces, so the clause is
        // searched for again. The last match wins, and everything from its WITH onward is cut off,
        // leaving only the query.
        size_t cut = q.size();
        for (size_t k = 0; k + 1 < q.size(); ++k)
            if (Is(q[k], "WITH")) {
                size_t n = NextSig(q, k + 1);
                if (n < q.size() && (Is(q[n], "READ") || Is(q[n], "CHECK"))) cut = k;
            }
        q.resize(cut);
    }
    // The view is dropped and made anew because PostgreSQL's CREATE OR REPLACE VIEW refuses to
    // remove, rename or retype existing columns, which Oracle permits.
    if (replace) plan.ddl.push_back("DROP VIEW IF EXISTS " + view.pg);
    plan.ddl.push_back("CREATE VIEW " + view.pg + (cols.empty() ? "" : " (" + cols + ")") + " AS " + m.Statement(q, false));
}

void CreateSynonym(const Toks& s, size_t i, Plan& plan, const TranslateContext& ctx) {
    // [PUBLIC] SYNONYM name FOR [schema.]object: kept for describe and
    // the dictionary; a synonym of a table or view is a view of it
    bool pub = false;
    // Create has already stepped over PUBLIC to reach SYNONYM, so the words before i are looked
    // through again.
    for (size_t k = 1; k < i; ++k)
        if (Is(s[k], "PUBLIC")) pub = true;
    ++i;
    ObjName syn = ReadName(s, i, ctx.user);
    if (i >= s.size() || !Is(s[i], "FOR")) throw OraErr(905, "missing keyword");
    ++i;
    ObjName target = ReadName(s, i, ctx.user);
    if (pub) {
        syn.owner = "PUBLIC";
        syn.pg = "public." + PgNameOf(syn.name);
    }
    const std::string schema = syn.owner == "PUBLIC" ? "public" : PgNameOf(syn.owner);
    // Creating a synonym again points the existing row at the new target, as owner and name
    // together identify it.
    plan.ddl.push_back("INSERT INTO ora.synonyms VALUES (" + Literal(syn.owner) + ", " + Literal(syn.name) + ", " +
                       Literal(target.owner) + ", " + Literal(target.name) +
                       ") ON CONFLICT (owner, name) DO UPDATE SET target_owner = EXCLUDED.target_owner, "
                       "target_name = EXCLUDED.target_name");
    // The view is made only if the target is found in pg_class as a table, partitioned table,
    // view, materialized view or foreign table. For a target such as a procedure, or one that does
    // not exist yet, the row in ora.synonyms is all that is kept.
    const std::string view = schema + "." + PgNameOf(syn.name);
    plan.ddl.push_back("DO $s$ BEGIN IF EXISTS (SELECT 1 FROM pg_class c JOIN pg_namespace n ON n.oid = c.relnamespace "
                       "WHERE n.nspname = " + Literal(StoredName(target.owner)) + " AND c.relname = " +
                       Literal(StoredName(target.name)) + " AND c.relkind IN ('r', 'p', 'v', 'm', 'f')) THEN "
                       "EXECUTE " + Literal("CREATE OR REPLACE VIEW " + view + " AS SELECT * FROM " + target.pg) +
                       "; END IF; END $s$");
}

void CreateDirectory(const Toks& s, size_t i, Plan& plan) {
    // CREATE DIRECTORY name AS 'folder': a name for BFILEs
    ++i;
    if (i + 2 >= s.size() || !Is(s[i + 1], "AS") || s[i + 2].kind != Token::String)
        throw OraErr(22929, "invalid or missing directory name");
    // Takes off the outer quotes. Unquote then undoes the doubled ones inside and Literal quotes
    // the path afresh. Skipping the middle step would store a folder name with its quotes still
    // doubled.
    std::string folder = s[i + 2].text.substr(1, s[i + 2].text.size() - 2);
    plan.ddl.push_back("INSERT INTO ora.directories (name, path) VALUES (" + Literal(s[i].upper) + ", " +
                       Literal(Unquote(folder)) + ") ON CONFLICT (name) DO UPDATE SET path = EXCLUDED.path");
}

void CreateUser(const Toks& s, size_t i, Plan& plan) {
    // CREATE USER name ...: its schema (it logs on with a password the server was started with)
    if (++i >= s.size()) throw OraErr(1935, "missing user or role name");
    const std::string name = s[i].upper;
    // The check comes first, so a name already in use is reported as ORA-01920 before a schema or
    // row is made. The schema itself may exist already and is then taken over. Clauses after the
    // name, such as IDENTIFIED BY, are not read.
    plan.ddl.push_back("DO $u$ BEGIN IF EXISTS (SELECT 1 FROM ora.users WHERE username = " + Literal(name) +
                       ") THEN PERFORM ora.raise(1920, " +
                       Literal("user name '" + name + "' conflicts with another user or role name") +
                       "); END IF; END $u$");
    plan.ddl.push_back("CREATE SCHEMA IF NOT EXISTS " + PgNameOf(name));
    plan.ddl.push_back("INSERT INTO ora.users (username) VALUES (" + Literal(name) + ")");
}

// CREATE EDITION name [AS CHILD OF parent]
void CreateEdition(const Toks& s, size_t i, Plan& plan) {
    // Checks the bounds as well as the token kind, so it can be called with a position past the
    // end and raises ORA-00922 there.
    auto name = [&](size_t k) {
        if (k >= s.size() || (s[k].kind != Token::Word && s[k].kind != Token::Quoted))
            throw OraErr(922, "missing or invalid option");
        return s[k].upper;
    };
    const std::string edition = name(++i);
    std::string parent = "NULL";
    // For CREATE EDITION e2 AS CHILD OF e1, i is 3 here, the parent is read at 6, and adding 4
    // gives 7, the number of tokens. Anything left over raises ORA-00933. Without a parent the
    // function gets a plain NULL, not a quoted text.
    if (++i < s.size()) {
        if (i + 3 > s.size() || !Is(s[i], "AS") || !Is(s[i + 1], "CHILD") || !Is(s[i + 2], "OF"))
            throw OraErr(922, "missing or invalid option");
        parent = Literal(name(i + 3));
        i += 4;
    }
    if (i < s.size()) throw OraErr(933, "SQL command not properly ended");
    plan.ddl.push_back("SELECT ora.create_edition(" + Literal(edition) + ", " + parent + ")");
}

// DROP [PUBLIC] SYNONYM name.
void DropSynonym(const Toks& s, size_t i, Plan& plan, const TranslateContext& ctx) {
    // Removes both things CreateSynonym makes, the row and the view. PUBLIC is read from position
    // 1, because Drop has already moved i past it, and owner and schema must be chosen as they
    // were at creation.
    bool pub = Is(s[1], "PUBLIC");
    ObjName syn = ReadName(s, i, ctx.user);
    const std::string owner = pub ? "PUBLIC" : syn.owner;
    const std::string schema = pub ? "public" : PgNameOf(syn.owner);
    plan.ddl.push_back("DELETE FROM ora.synonyms WHERE owner = " + Literal(owner) + " AND name = " + Literal(syn.name));
    plan.ddl.push_back("DROP VIEW IF EXISTS " + schema + "." + PgNameOf(syn.name));
}

// DROP PROCEDURE | FUNCTION | PACKAGE [BODY] name.
void DropRoutine(const Toks& s, size_t i, const std::string& what, Plan& plan, const TranslateContext& ctx) {
    const bool body = what == "PACKAGE" && i < s.size() && Is(s[i], "BODY");
    if (body) ++i;
    ObjName obj = ReadName(s, i, ctx.user);
    if (i < s.size()) throw OraErr(933, "SQL command not properly ended");
    // Turns a name into the spelling expected in PostgreSQL's catalog, where it is compared as
    // plain text. A name without lower-case letters is folded, so EMP_PKG becomes emp_pkg, while
    // MyPkg keeps its case.
    auto stored = [](const std::string& oracle) {
        std::string out = oracle;
        if (std::none_of(out.begin(), out.end(), [](char c) { return c >= 'a' && c <= 'z'; }))
            for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        return out;
    };
    const std::string missing = "PERFORM ora.raise(4043, " + Literal("object " + obj.name + " does not exist") + ");";
    // the unit's compilation errors go with it
    plan.ddl.push_back("DELETE FROM ora.unit_errors WHERE owner = " + Literal(obj.owner) + " AND name = " + Literal(obj.name) +
                       " AND type " + (what != "PACKAGE" ? "= " + Literal(what) : body ? "= 'PACKAGE BODY'" : "LIKE 'PACKAGE%'"));
    // PostgreSQL wants the argument types to drop an overloaded routine, so each match is dropped
    // by its regprocedure text, which includes them. The prokind test keeps DROP PROCEDURE from
    // touching functions of the same name, and a count of zero raises ORA-04043.
    if (what != "PACKAGE") {
        // every overload of the name in the owner's schema
        plan.ddl.push_back(
            "DO $d$ DECLARE r record; n integer := 0; BEGIN FOR r IN SELECT CAST(p.oid AS regprocedure) AS sig "
            "FROM pg_proc p JOIN pg_namespace ns ON ns.oid = p.pronamespace WHERE ns.nspname = " +
            Literal(stored(obj.owner)) + " AND p.proname = " + Literal(stored(obj.name)) + " AND p.prokind = " +
            (what == "PROCEDURE" ? "'p'" : "'f'") + " LOOP EXECUTE 'DROP " + what +
            " ' || CAST(r.sig AS text); n := n + 1; END LOOP; IF n = 0 THEN " + missing + " END IF; END $d$");
        return;
    }
    const std::string name = Literal(obj.name);
    // A package's routines live in a schema named after the package, not in that of its owner, so
    // the search below uses the package's name.
    const std::string schema = Literal(stored(obj.name));
    // the body: the package's routines; the package: its schema and records too
    plan.ddl.push_back(
        "DO $d$ DECLARE r record; BEGIN IF NOT EXISTS (SELECT 1 FROM ora.package_sources WHERE name = " + name +
        ") THEN " + missing + " END IF; FOR r IN SELECT CAST(p.oid AS regprocedure) AS sig, p.prokind FROM pg_proc p "
        "JOIN pg_namespace ns ON ns.oid = p.pronamespace WHERE ns.nspname = " + schema +
        " AND p.prokind IN ('f', 'p') LOOP EXECUTE 'DROP ' || CASE r.prokind WHEN 'p' THEN 'PROCEDURE ' ELSE "
        "'FUNCTION ' END || CAST(r.sig AS text); END LOOP; END $d$");
    // These rows go only with the whole package; dropping the body keeps them. They must follow
    // the block above, which looks in ora.package_sources to decide whether the package exists.
    if (!body) {
        plan.ddl.push_back("DELETE FROM ora.package_vars WHERE package = " + name);
        plan.ddl.push_back("DELETE FROM ora.package_sources WHERE name = " + name);
        plan.ddl.push_back("DELETE FROM ora.packages WHERE name = " + name);
        plan.ddl.push_back("SELECT ora.drop_plsql_types(" + name + ")");
        plan.ddl.push_back("DROP SCHEMA IF EXISTS " + PgNameOf(obj.name) + " CASCADE");
    }
}

void DropUser(const Toks& s, size_t i, Plan& plan) {
    // DROP USER name [CASCADE]: its schema and what is in it
    if (i >= s.size()) throw OraErr(1935, "missing user or role name");
    const std::string name = s[i].upper;
    const bool cascade = i + 1 < s.size() && Is(s[i + 1], "CASCADE");
    plan.ddl.push_back("DO $u$ BEGIN IF NOT EXISTS (SELECT 1 FROM ora.users WHERE username = " + Literal(name) +
                       ") THEN PERFORM ora.raise(1918, " + Literal("user '" + name + "' does not exist") +
                       "); END IF; END $u$");
    // Without CASCADE PostgreSQL refuses to drop a schema that still contains objects, so the
    // user's tables are not lost by a plain DROP USER.
    plan.ddl.push_back("DROP SCHEMA IF EXISTS " + PgNameOf(name) + (cascade ? " CASCADE" : ""));
    plan.ddl.push_back("DELETE FROM ora.object_types WHERE owner = " + Literal(name));
    // The user may appear on either side of a proxy grant, so rows are removed for both roles.
    plan.ddl.push_back("DELETE FROM ora.proxy_users WHERE client = " + Literal(name) + " OR proxy = " + Literal(name));
    plan.ddl.push_back("DELETE FROM ora.users WHERE username = " + Literal(name));
}

// ALTER USER client GRANT | REVOKE CONNECT THROUGH proxy; other changes of a
// user change nothing here.
void AlterUser(const Toks& s, Plan& plan) {
    // The tokens are ALTER, USER, client, GRANT or REVOKE, CONNECT, THROUGH and proxy, at 0 to 6,
    // so at least seven are needed. The size is tested first, which keeps the later lookups in
    // range. Other forms, such as a new password, are accepted without effect.
    if (s.size() < 7 || !(Is(s[3], "GRANT") || Is(s[3], "REVOKE")) || !Is(s[4], "CONNECT") || !Is(s[5], "THROUGH")) {
        plan.kind = Plan::Nothing;
        return;
    }
    const std::string client = s[2].upper, proxy = s[6].upper;
    plan.ddl.push_back("DO $u$ BEGIN IF NOT EXISTS (SELECT 1 FROM ora.users WHERE username = " + Literal(client) +
                       ") THEN PERFORM ora.raise(1918, " + Literal("user '" + client + "' does not exist") +
                       "); END IF; END $u$");
    // Both directions can be repeated: a second GRANT meets the existing row and does nothing, and
    // a REVOKE without a row deletes nothing.
    if (Is(s[3], "GRANT"))
        plan.ddl.push_back("INSERT INTO ora.proxy_users (client, proxy) VALUES (" + Literal(client) + ", " +
                           Literal(proxy) + ") ON CONFLICT DO NOTHING");
    else
        plan.ddl.push_back("DELETE FROM ora.proxy_users WHERE client = " + Literal(client) + " AND proxy = " +
                           Literal(proxy));
}

void Truncate(const Toks& s, const std::string& w1, Plan& plan, const TranslateContext& ctx) {
    if (w1 != "TABLE") throw OraErr(3290, "Invalid truncate command - missing CLUSTER or TABLE keyword");
    // The handler in the block only runs if PostgreSQL gives up on the lock, which for a plain
    // TRUNCATE takes a lock_timeout; without one it waits. AccessShareLock is what a SELECT holds,
    // and the DELETE can run beside it. Words after the table name, such as REUSE STORAGE, are not
    // read.
    size_t i = 2;
    ObjName t = ReadName(s, i, ctx.user);
    // Oracle's readers do not stop a TRUNCATE (PostgreSQL's open cursors
    // hold a lock that does): with only readers in the way the rows are
    // deleted; a session that changes the table still stops it (ORA-00054)
    plan.ddl.push_back("DO $t$ BEGIN TRUNCATE TABLE " + t.pg + "; EXCEPTION WHEN lock_not_available THEN "
                       "IF EXISTS (SELECT 1 FROM pg_locks WHERE relation = CAST(" + Literal(t.pg) +
                       " AS regclass) AND pid <> pg_backend_pid() AND mode <> 'AccessShareLock') THEN RAISE; "
                       "END IF; DELETE FROM " + t.pg + "; END $t$");
}

// RENAME old TO new.
void Rename(const Toks& s, Plan& plan, const TranslateContext& ctx) {
    size_t i = 1;
    ObjName from = ReadName(s, i, ctx.user);
    if (i >= s.size() || !Is(s[i], "TO")) throw OraErr(946, "missing TO keyword");
    ++i;
    ObjName to = ReadName(s, i, ctx.user);
    // ALTER TABLE ... RENAME in PostgreSQL also accepts views and sequences, so the kind of object
    // need not be known here.
    plan.ddl.push_back("ALTER TABLE " + from.pg + " RENAME TO " + to.pg);
}

void Create(const Toks& all, const Toks& s, Plan& plan, Mapper& m, const TranslateContext& ctx) {
    size_t i = 1;
    bool replace = false;
    // OR REPLACE only makes a difference for views here; the other kinds are not told about it.
    if (i + 1 < s.size() && Is(s[i], "OR") && Is(s[i + 1], "REPLACE")) { i += 2; replace = true; }
    // Modifiers are passed over so that i lands on the word for the kind of object. The handlers
    // called with i expect it there and step past it themselves, while CreateTable searches for
    // TABLE on its own. BITMAP disappears this way, and the index is made as an ordinary one.
    while (i < s.size() && (Is(s[i], "GLOBAL") || Is(s[i], "PRIVATE") || Is(s[i], "TEMPORARY") || Is(s[i], "FORCE") ||
                            Is(s[i], "NOFORCE") || Is(s[i], "EDITIONABLE") || Is(s[i], "NONEDITIONABLE") ||
                            Is(s[i], "BITMAP") || Is(s[i], "PUBLIC")))
        ++i;
    if (i >= s.size()) throw OraErr(901, "invalid CREATE command");
    const std::string what = s[i].upper;
    if (what == "TABLE") CreateTable(all, plan, m, ctx);
    else if (what == "UNIQUE" || what == "INDEX") CreateIndex(s, i, what, plan, m, ctx);
    else if (what == "VIEW") CreateView(all, s, i, replace, plan, m, ctx);
    else if (what == "SEQUENCE") {
        ++i;
        ObjName seq = ReadName(s, i, ctx.user);
        plan.ddl.push_back("CREATE SEQUENCE " + seq.pg + SequenceOptions(s, i));
    } else if (what == "SYNONYM") CreateSynonym(s, i, plan, ctx);
    else if (what == "DIRECTORY") CreateDirectory(s, i, plan);
    else if (what == "USER") CreateUser(s, i, plan);
    else if (what == "EDITION") CreateEdition(s, i, plan);
    else if (what == "ROLE" || what == "TABLESPACE" || what == "DATABASE") plan.kind = Plan::Nothing;
    else if (what == "PROCEDURE" || what == "FUNCTION" || what == "PACKAGE" || what == "TRIGGER" || what == "TYPE")
        throw OraErr(3001, "unimplemented feature: CREATE " + what);
    else throw OraErr(901, "invalid CREATE command");
}

void Drop(const Toks& s, Plan& plan, const TranslateContext& ctx) {
    size_t i = 1;
    if (i < s.size() && Is(s[i], "PUBLIC")) ++i;
    if (i >= s.size()) throw OraErr(950, "invalid DROP option");
    const std::string what = s[i].upper;
    // Unlike in Create, i is moved past the kind before the handlers are called, so they start at
    // the object's name.
    ++i;
    if (what == "TABLE" || what == "VIEW" || what == "SEQUENCE" || what == "INDEX") {
        ObjName obj = ReadName(s, i, ctx.user);
        // CASCADE may stand anywhere after the name, and the other words are ignored. DROP TABLE t
        // CASCADE CONSTRAINTS PURGE therefore ends in a plain CASCADE.
        bool cascade = false;
        for (; i < s.size(); ++i)
            if (Is(s[i], "CASCADE")) cascade = true;
        // Tables need two statements ahead of the DROP, which run while the table is still there
        // to be examined.
        if (what == "TABLE") {
            plan.ddl.push_back("SELECT ora.drop_unused_index_tables(" + Literal(PgNameOf(obj.owner) + "." + PgNameOf(obj.name)) + ")");
            plan.ddl.push_back(UnwrapObjectTable(obj));
        }
        plan.ddl.push_back("DROP " + what + " " + obj.pg + (cascade ? " CASCADE" : ""));
    } else if (what == "SYNONYM") DropSynonym(s, i, plan, ctx);
    else if (what == "TYPE") DropType(s, i, plan, ctx);
    else if (what == "PROCEDURE" || what == "FUNCTION" || what == "PACKAGE") DropRoutine(s, i, what, plan, ctx);
    else if (what == "DIRECTORY" && i < s.size())
        plan.ddl.push_back("DELETE FROM ora.directories WHERE name = " + Literal(s[i].upper));
    else if (what == "USER") DropUser(s, i, plan);
    else if (what == "EDITION" && i < s.size())
        plan.ddl.push_back("SELECT ora.drop_edition(" + Literal(s[i].upper) + ")");
    else if (what == "ROLE" || what == "TABLESPACE") plan.kind = Plan::Nothing;
    else throw OraErr(950, "invalid DROP option");
}

// ALTER SYSTEM KILL SESSION 'sid,serial[,@instance]' [IMMEDIATE | NOREPLAY]
void KillSession(const Toks& s, Plan& plan) {
    // Builds the error without throwing it, so each place that finds a malformed ID can throw the
    // same ORA-00026.
    auto invalid = [] { return OraErr(26, "missing or invalid session ID"); };
    if (s.size() < 5 || s[4].kind != Token::String) throw invalid();
    std::string text = s[4].text;
    if (text.size() < 2) throw invalid();
    // The token's text still has its quotes, which is why at least two characters are required
    // above.
    text = text.substr(1, text.size() - 2);
    // Accepts digits and spaces with at least one digit. The limit of nine characters keeps the
    // value at 999999999 or less, which fits even a 32-bit long, so stol below cannot overflow.
    auto digits = [](const std::string& t) {
        return !t.empty() && t.size() <= 9 && t.find_first_not_of("0123456789 ") == std::string::npos &&
               t.find_first_of("0123456789") != std::string::npos;
    };
    const size_t comma = text.find(',');
    if (comma == std::string::npos) throw invalid();
    // An instance after a second comma is cut off: '12,345,@1' gives sid 12 and serial 345.
    std::string serial = text.substr(comma + 1);
    if (const size_t at = serial.find(','); at != std::string::npos) serial.resize(at);
    const std::string sid = text.substr(0, comma);
    if (!digits(sid) || !digits(serial)) throw invalid();
    // Replaces the DDL kind set by TranslateDdl, as no SQL is produced here: the plan carries the
    // sid in name and the serial in value. Going through a number removes leading zeros and
    // spaces, so 007 becomes 7.
    plan.kind = Plan::KillSession;
    plan.isDdl = false;
    plan.name = std::to_string(std::stol(sid));
    plan.value = std::to_string(std::stol(serial));
}

void Alter(const Toks& all, const Toks& s, const std::string& w1, Plan& plan, Mapper& m, const TranslateContext& ctx) {
    // Has to come before the general SYSTEM case further down, which accepts other ALTER SYSTEM
    // statements without effect.
    if (w1 == "SYSTEM" && s.size() > 3 && Is(s[2], "KILL") && Is(s[3], "SESSION")) {
        KillSession(s, plan);
    } else if (w1 == "TABLE") {
        AlterTable(all, plan, m, ctx);
    } else if (w1 == "SEQUENCE") {
        size_t i = 2;
        ObjName seq = ReadName(s, i, ctx.user);
        plan.ddl.push_back("ALTER SEQUENCE " + seq.pg + SequenceOptions(s, i));
    } else if (w1 == "USER") {
        AlterUser(s, plan);
    } else if (w1 == "INDEX" || w1 == "VIEW" || w1 == "SYSTEM" || w1 == "DATABASE" || w1 == "TRIGGER" ||
               w1 == "PROCEDURE" || w1 == "FUNCTION" || w1 == "PACKAGE") {
        plan.kind = Plan::Nothing;
    } else {
        throw OraErr(940, "invalid ALTER command");
    }
}

// GRANT privileges ON [TYPE] object TO grantees and REVOKE ... FROM: the
// grants of EXECUTE (or ALL) on a type are kept; other grants change
// nothing here.
void GrantOnType(const Toks& s, bool grant, Plan& plan, const TranslateContext& ctx) {
    // Begins as a statement without effect, so the early returns need no cleanup. The kind changes
    // to DDL at the end only if a statement was added.
    plan.kind = Plan::Nothing;
    std::vector<std::string> privileges;
    // Collects the words of one privilege up to a comma, joined by spaces, so CREATE SESSION stays
    // together. PRIVILEGES is left out, which makes ALL PRIVILEGES the same as ALL.
    std::string current;
    size_t i = 1;
    for (; i < s.size() && !Is(s[i], "ON"); ++i) {
        if (Is(s[i], "(")) {
            // Skips a column list such as the one in UPDATE (a, b), whose commas would otherwise
            // split the privilege. The loop then steps past the closing parenthesis.
            i = Closing(s, i);
            if (i == std::string::npos) return;
            continue;
        }
        if (Is(s[i], ",")) {
            privileges.push_back(current);
            current.clear();
        } else if (!Is(s[i], "PRIVILEGES")) {
            current += (current.empty() ? "" : " ") + s[i].upper;
        }
    }
    privileges.push_back(current);
    if (i >= s.size() || current.empty()) return;  // system privileges and roles
    ++i;
    if (Is(s[i], "TYPE")) ++i;
    else if (i + 1 < s.size() && s[i].kind == Token::Word && (s[i + 1].kind == Token::Word || s[i + 1].kind == Token::Quoted) &&
             !Is(s[i + 1], "TO") && !Is(s[i + 1], "FROM"))
        return;  // ON DIRECTORY, ON EDITION and the like
    // Nothing here checks that the object is a type. EXECUTE on a procedure's name takes the same
    // path and is left to ora.grant_on_type.
    const ObjName object = ReadName(s, i, ctx.user);
    if (i >= s.size() || !Is(s[i], grant ? "TO" : "FROM")) throw OraErr(905, "missing keyword");
    std::vector<std::string> grantees;
    // Commas are skipped and the list ends at a trailing clause such as WITH GRANT OPTION, which
    // is not read further.
    for (++i; i < s.size(); ++i) {
        if (Is(s[i], ",")) continue;
        if (Is(s[i], "WITH") || Is(s[i], "CASCADE") || Is(s[i], "FORCE")) break;
        if (s[i].kind != Token::Word && s[i].kind != Token::Quoted) throw OraErr(987, "missing or invalid username(s)");
        grantees.push_back(s[i].upper);
    }
    if (grantees.empty()) throw OraErr(987, "missing or invalid username(s)");
    // One statement is made for each pair of kept privilege and grantee. GRANT EXECUTE, SELECT ON
    // t TO a, b gives two, since SELECT is passed over.
    for (const std::string& p : privileges) {
        if (p != "EXECUTE" && p != "ALL") continue;
        for (const std::string& g : grantees)
            plan.ddl.push_back("SELECT ora.grant_on_type(" + Literal(object.owner) + ", " + Literal(object.name) + ", " +
                               Literal(p) + ", " + Literal(g) + ", " + (grant ? "true" : "false") + ")");
    }
    if (!plan.ddl.empty()) plan.kind = Plan::Ddl;
}

}  // namespace

// Entry point: picks the handler by the first word, and the handlers append to plan.ddl in the
// order the statements must run. The list must hold at least one token that is not a space, as
// s[0] is read at once. The original tokens are passed on too, because CreateView needs the
// query's own spacing.
void TranslateDdl(const Toks& all, Plan& plan, Mapper& m, const TranslateContext& ctx) {
    Toks s = Significant(all);
    const std::string& w0 = s[0].upper;
    std::string w1 = s.size() > 1 ? s[1].upper : "";
    // Set before the handlers run, since some of them change it: to Nothing for statements without
    // effect, or to KillSession.
    plan.kind = Plan::Ddl;
    plan.isDdl = true;
    if (w0 == "CREATE") Create(all, s, plan, m, ctx);
    else if (w0 == "DROP") Drop(s, plan, ctx);
    else if (w0 == "ALTER") Alter(all, s, w1, plan, m, ctx);
    else if (w0 == "TRUNCATE") Truncate(s, w1, plan, ctx);
    else if (w0 == "RENAME") Rename(s, plan, ctx);
    else if (w0 == "COMMENT") {
        // PostgreSQL has the same COMMENT ON syntax, so the whole statement goes through the
        // mapper as if it were an expression, with spaces put back between the tokens.
        Toks spaced;
        for (auto& x : s) { spaced.push_back(x); spaced.push_back({Token::Space, " ", ""}); }
        plan.ddl.push_back(m.Expression(spaced));
    } else if (w0 == "GRANT" || w0 == "REVOKE") {
        GrantOnType(s, w0 == "GRANT", plan, ctx);
    } else {
        // ANALYZE, AUDIT and the like change nothing here
        plan.kind = Plan::Nothing;
    }
}

}  // namespace tsrv
