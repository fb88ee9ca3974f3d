// The Oracle-dialect layer: turns the SQL and PL/SQL a client sends into
// what PostgreSQL runs, with Oracle's names, types and semantics.
//
// Names: Oracle folds unquoted names to upper case, PostgreSQL to lower
// case, so unquoted names pass as they are; a quoted Oracle name in capitals
// ("EMP") is PostgreSQL's folded name (emp), one with lower-case letters
// stays quoted. Names shown to clients go back the other way (OracleName).
#pragma once
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "protocol/TtcCodes.h"
#include "protocol/Values.h"

namespace tsrv {

struct Token {
    enum Kind { Word, Quoted, String, Number, Bind, Punct, Space } kind;
    std::string text;   // as written
    std::string upper;  // words in upper case; quoted names without quotes; binds: the name
};

std::vector<Token> Tokenize(const std::string& sql);

struct GeneratorPlan;  // RowGenerator.h

// What the translation asks of the database: the routines a PL/SQL call
// names (their parameter modes and whether they are procedures).
struct Routine {
    std::string pgName;              // schema-qualified, as PostgreSQL calls it
    bool procedure = false;          // CALL, else a function
    std::vector<char> modes;         // per parameter: 'i' in, 'o' out, 'b' in out
    std::vector<std::string> names;  // parameter names (lower case)
    std::vector<bool> defaults;      // per parameter: it has a default
    std::vector<bool> arrays;        // per parameter: an array (an index-by table's values)
    std::vector<std::string> keyed; // per parameter: an index-by table's composite (keys and elements), else empty
    std::vector<std::string> types;  // per parameter: its type as PostgreSQL names it (empty: not known)
    std::string returns;             // a function's result type (PostgreSQL's name)
    bool commits = false;            // a procedure whose body commits or rolls back
};
// An object type or collection as its constructor takes arguments.
struct ObjectTypeInfo {
    std::string pgType;                 // its PostgreSQL type, qualified
    bool collection = false;
    int bound = 0;                      // a VARRAY's bound (0: none)
    std::vector<std::string> argTypes;  // PostgreSQL's types: an object's attributes; a collection's element
    std::vector<std::string> attrNames; // an object's attributes (Oracle's names)
};
// A table's column as a statement's text literals and * are read for it.
struct TableColumn {
    std::string name;        // PostgreSQL's spelling
    bool bytes = false;      // RAW, LONG RAW or BLOB
    bool invisible = false;  // INVISIBLE: named only explicitly
    bool placed = false;     // made invisible or visible again: * lists the columns itself
};
struct Catalog {
    virtual ~Catalog() = default;
    // The columns of a table (PostgreSQL's spelling, qualified or not) in
    // Oracle's order, the invisible ones last; empty when there is no such
    // table.
    virtual std::vector<TableColumn> TableColumns(const std::string& table) {
        (void)table;
        return {};
    }
    // The type (owner, name; Oracle spelling) of an object table (PostgreSQL's
    // spelling, qualified or not); empty for other tables.
    virtual std::pair<std::string, std::string> ObjectTableType(const std::string& table) {
        (void)table;
        return {};
    }
    // Whether a type body made a member function of that name (Oracle's
    // spelling) for some type.
    virtual bool IsMethod(const std::string& name) {
        (void)name;
        return false;
    }
    // Whether any table has a column made invisible (or visible again).
    virtual bool AnyPlacedColumns() { return false; }
    // The user's type owner.name (Oracle spelling); none when there is none.
    virtual const ObjectTypeInfo* FindObjectType(const std::string& owner, const std::string& name) {
        (void)owner;
        (void)name;
        return nullptr;
    }
    // Routines (overloads) of a name as written (one to three parts, Oracle
    // spelling); empty when there is none.
    virtual std::vector<Routine> FindRoutines(const std::vector<std::string>& name) = 0;
    // A package's variable or constant: PostgreSQL type and default (the
    // SQL of its expression); empty when the package has none of the name.
    virtual std::pair<std::string, std::string> PackageVariable(const std::string& pkg, const std::string& name) {
        (void)pkg;
        (void)name;
        return {};
    }
    // The text of a package's header (empty when there is none).
    virtual std::string PackageHeader(const std::string& pkg) {
        (void)pkg;
        return "";
    }
};

// How a PL/SQL block uses one of its binds.
struct BindUse {
    std::string name;
    uint8_t dir = kBindDirInput;  // kBindDirInput, kBindDirOutput or kBindDirInOut
    bool asArray = false;   // indexed, counted or collected into: an index-by table
    bool asScalar = false;  // assigned or read as a single value
    int copyOf = 0;         // :this := :other (bind number): both tables or both values
    bool refCursor = false; // OPEN :this FOR ...
    std::string refType;    // passed whole to a routine's REF parameter: that REF type
};

struct Plan {
    enum Kind {
        Query, Dml, Ddl, Plsql, Commit, Rollback, Savepoint, RollbackTo, SetTransaction, AlterSession, Lock,
        KillSession, Nothing,
    } kind = Nothing;
    bool isQuery = false, isPlsql = false, isDdl = false;
    bool readsSessionStats = false;  // names V$SESSTAT, V$MYSTAT or V$TEMPORARY_LOBS: the counts are published first
    uint8_t commandType = 0;  // Oracle's SQL command code: 3 SELECT, 2 INSERT, 6 UPDATE, 7 DELETE, 47 PL/SQL ...
    std::string sql;          // PostgreSQL text; binds as $1, $2, ... (for Plsql: the procedure body)
    std::vector<std::string> ddl;     // Ddl: the statements, run as one transaction
    std::string name;                 // savepoint name; AlterSession: parameter; SetTransaction: clause; KillSession: sid
    std::string value;                // AlterSession: value; KillSession: serial
    std::vector<std::string> bindNames;  // one per bind the client sends
    std::vector<uint8_t> bindDirs;       // PL/SQL: kBindDir... per bind
    std::vector<BindUse> bindUses;       // PL/SQL: per bind
    bool plsqlCommits = false;           // PL/SQL: a COMMIT or ROLLBACK inside
    bool plsqlWrites = false;            // PL/SQL: DML or calls that may change data (a transaction starts)
    // DML ... RETURNING exprs INTO :a, :b: bind numbers (1-based) that receive
    // the returned values; the client sends no values for them
    std::vector<int> returnBinds;
    bool forUpdate = false;       // SELECT ... FOR UPDATE: rows locked at execute
    bool implicitResults = false; // the block may hand cursors to the client (DBMS_SQL.RETURN_RESULT)
    bool rowKey = false;          // the query's last column is the row's place (ctid) of its one table
    int lockWait = -1;            // FOR UPDATE WAIT n: seconds (-1 none)
    bool rowidOfRows = false;     // INSERT, UPDATE, DELETE: the statement returns its rows' ROWIDs
    bool compileErrors = false;   // Ddl: a stored unit made with compilation errors (the client is warned)
    // the names of the top query's columns as Oracle gives them (empty: the
    // name PostgreSQL reports), when its select list has no *
    std::vector<std::string> columnNames;
    // per item of that select list: the type Oracle describes where
    // PostgreSQL's type cannot tell it (a text literal is CHAR of its length,
    // a CAST to NCHAR or NVARCHAR2 is national); none: PostgreSQL's stands
    std::vector<std::optional<ColumnType>> columnTypes;
    // a row generator the server runs itself, without PostgreSQL
    std::shared_ptr<const GeneratorPlan> generator;
};

struct TranslateContext {
    std::string user;            // the session's user (owner of what it creates)
    Catalog* catalog = nullptr;  // for PL/SQL calls; none: calls are functions
};

// Throws SqlError for text it does not support.
Plan Translate(const std::string& sql, const TranslateContext& ctx);
inline Plan Translate(const std::string& sql) { return Translate(sql, TranslateContext{}); }
// Per item of a query's top select list (the query as PostgreSQL runs it,
// e.g. that of a cursor PL/SQL opened): the type Oracle describes where
// PostgreSQL's cannot tell it (a text literal is CHAR of its length); empty
// when the text is no plain query.
std::vector<std::optional<ColumnType>> SelectListTypes(const std::string& sql);

// A query of one table gives each row's place too (a hidden last column),
// so that the LOBs it returns can be written back there; no change to a
// query of several tables, a set operation or a grouping.
void AddRowKey(Plan& plan);

// An Oracle name in PostgreSQL's spelling (see above), quoted as needed.
std::string PgIdent(const Token& t);
// PostgreSQL's spelling of an Oracle name given as text (no quotes): upper
// case becomes lower case; a name with lower-case letters is quoted.
std::string PgNameOf(const std::string& oracleName);

}  // namespace tsrv
