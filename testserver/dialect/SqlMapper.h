// The translation of Oracle SQL text (queries, DML, expressions) into
// PostgreSQL's, shared by SQL statements, DDL and PL/SQL.
#pragma once
#include <map>
#include <string>
#include <vector>

#include "dialect/Dialect.h"
#include "dialect/OraTypes.h"
#include "dialect/SqlTokens.h"

namespace tsrv {

// Texts a statement reads as RAW (a RAW or BLOB column's value, one compared
// with such a column) written as RAW's conversion: a literal as hex digits,
// a bind as hex digits when it is a text (the catalog tells the columns).
void RawLiterals(Toks& t, Catalog* catalog);

class Mapper {
public:
    enum class Binds { Positional, Named };
    Mapper(Plan& plan, const TranslateContext& ctx, Binds binds) : plan_(plan), ctx_(ctx), binds_(binds) {}

    // A query or DML statement's PostgreSQL text; top: the statement the
    // client runs (its select list names the columns it describes).
    std::string Statement(Toks t, bool top);
    // An expression or condition.
    std::string Expression(Toks t);

    // PL/SQL: the parameter a bind is (b1, b2, ...), numbered by name; the
    // bind's number (1-based).
    int NamedBind(const std::string& name);
    std::string BindParam(const std::string& name) { return "b" + std::to_string(NamedBind(name)); }
    // Words of PL/SQL that are its variables' and parameters' names: kept
    // as names, not taken for Oracle's pseudo-columns.
    void SetLocalNames(const std::vector<std::string>* names) { locals_ = names; }

    // The session's user (owner of the names of one part).
    const std::string& User() const { return ctx_.user; }

    // The PostgreSQL spelling of one token (names, literals, pseudo-columns).
    void MapToken(Toks& t, size_t i);

private:
    void VisibleColumns(Toks& t);     // VisibleColumns.cpp
    void NestedCursors(Toks& t);
    void ConnectBy(Toks& t);
    void Rownum(Toks& t);
    void ForUpdate(Toks& t);
    void SubqueryNames(Toks& t);
    void OrderByRowid(Toks& t);
    void NameItems(Toks& t, bool top);
    void Casts(Toks& t);
    void Calls(Toks& t);
    void RawArguments(Toks& t);
    void RowidCompare(Toks& t);
    void IsJson(Toks& t);
    void AttributePaths(Toks& t);     // ObjectSyntax.cpp
    void CollectionTables(Toks& t);   // ObjectSyntax.cpp
    void RefElements(Toks& t, const std::vector<std::string>& aliases);  // ObjectSyntax.cpp
    void NotNullTests(Toks& t);       // ObjectSyntax.cpp
    void Constructors(Toks& t);       // ObjectSyntax.cpp
    void UpdateTargets(Toks& t);      // ObjectSyntax.cpp
    void ObjectValues(Toks& t);       // ObjectSyntax.cpp
    void MemberCalls(Toks& t);        // ObjectSyntax.cpp
    void ObjectRefs(Toks& t);         // RefSyntax.cpp
    void XmlSyntax(Toks& t);          // XmlSyntax.cpp
    void MapAll(Toks& t);
    std::string Finish(Toks& t);

    Plan& plan_;
    const TranslateContext& ctx_;
    Binds binds_;
    std::map<std::string, int> named_;
    const std::vector<std::string>* locals_ = nullptr;
};

}  // namespace tsrv
