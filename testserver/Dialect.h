// The Oracle-dialect layer: turns the SQL a client sends into statements
// SQLite runs, with the column types Oracle would describe.
#pragma once
#include <memory>
#include <string>
#include <vector>

#include "Values.h"

namespace tsrv {

struct Token {
    enum Kind { Word, Quoted, String, Number, Bind, Punct, Space } kind;
    std::string text;   // as written
    std::string upper;  // words in upper case; quoted names without quotes
};

std::vector<Token> Tokenize(const std::string& sql);

struct GeneratorPlan;  // RowGenerator.h

struct ColumnDef {
    std::string name;
    ColumnType type;
};

// One step of a translated statement.
struct Step {
    enum Kind {
        Query, Dml, Ddl, Commit, Rollback, Nothing,
        CreateTable, DropTable, CreateSequence, DropSequence,
        Assign,       // PL/SQL ":x := expr": sql is "SELECT expr", targets the bind
        SelectInto,   // PL/SQL "SELECT ... INTO :a, :b FROM ...": sql without INTO
        Block,        // PL/SQL BEGIN body [EXCEPTION WHEN OTHERS THEN handler] END
    } kind = Nothing;
    std::string sql;                  // for SQLite, binds as ?N
    std::vector<ColumnDef> columns;   // CreateTable
    std::string object;               // table or sequence name
    int64_t seqStart = 1, seqIncrement = 1;
    std::vector<int> targets;         // Assign/SelectInto: bind numbers (1-based)
    std::vector<Step> body, handler;  // Block
    bool hasHandler = false;          // Block: errors of the body run the handler
    int sourceBind = 0;               // Assign ":x := :y": y's number (an array bind is copied whole)
    bool bulk = false;                // SelectInto with BULK COLLECT: every row, into array binds
};

// An index-by table bind read inside a PL/SQL block: ":a.COUNT", ":a.FIRST",
// ":a.LAST" or ":a(i)"; the SQL names it ":ora_dN" (N its place, from 1).
struct ArrayRef {
    enum Kind { Count, First, Last, Element } kind = Count;
    int bind = 0;           // the array's bind number (from 1)
    int64_t index = 0;      // Element: a literal index
    int indexBind = 0;      // Element: or the bind holding it
};

struct Plan {
    bool isQuery = false, isPlsql = false, isDdl = false;
    uint8_t commandType = 0;  // Oracle's SQL command code: 3 SELECT, 2 INSERT, 6 UPDATE, 7 DELETE, 47 PL/SQL ...
    std::vector<Step> steps;
    std::vector<std::string> bindNames;  // one per bind the client sends
    std::vector<uint8_t> bindDirs;       // PL/SQL: 16 out, 32 in, 48 in/out
    std::vector<std::string> quotedNames;  // identifiers written in double quotes
    // DML ... RETURNING exprs INTO :a, :b: bind numbers (1-based) that receive
    // the returned values; the client sends no values for them
    std::vector<int> returnBinds;
    // The table the DML changes and, per returned value, the column it
    // names when it is a plain (or qualified) column, else empty: the values
    // of rounded NUMBER(p,s) columns are returned as stored.
    std::string returnTable;
    std::vector<std::string> returnColumns;
    std::vector<ArrayRef> arrayRefs;
    // a row generator the server runs itself, without SQLite's steps
    std::shared_ptr<const GeneratorPlan> generator;
};

// The SQL parameter name of arrayRefs[n].
std::string ArrayRefName(size_t n);

// Throws SqlError for text it does not support.
Plan Translate(const std::string& sql);

}  // namespace tsrv
