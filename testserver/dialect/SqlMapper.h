// The translation of Oracle SQL text (queries, DML, expressions) into
// PostgreSQL's, shared by SQL statements, DDL and PL/SQL.
#pragma once
#include <map>
#include <string>
#include <vector>

#include "dialect/Dialect.h"
#include "dialect/SqlTokens.h"

namespace tsrv {

// An Oracle column or variable type and its PostgreSQL form.
struct OraTypeDesc {
    ColumnType type;          // as describe shows it
    bool charSemantics = false;
    uint32_t length = 0;      // length limit to check (0: none)
    bool binaryLength = false;  // RAW: the limit counts bytes of a bytea
    std::string pg;           // PostgreSQL's type for a column (a domain of schema ora, or a base type)
    std::string pgPlain;      // PostgreSQL's type for a value (CAST, PL/SQL variables)
    std::string domain;       // the domain to make, when pg names one
    std::string domainBase;   // its base type
};
// Reads an Oracle type at s[i] (significant tokens); false when none is there.
bool ParseOraType(const Toks& s, size_t& i, OraTypeDesc& out);
// The statement that makes a domain unless it exists.
std::string MakeDomain(const OraTypeDesc& t);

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

    // The PostgreSQL spelling of one token (names, literals, pseudo-columns).
    void MapToken(Toks& t, size_t i);

private:
    void NestedCursors(Toks& t);
    void ConnectBy(Toks& t);
    void Rownum(Toks& t);
    void ForUpdate(Toks& t);
    void SubqueryNames(Toks& t);
    void OrderByRowid(Toks& t);
    void NameItems(Toks& t, bool top);
    void Casts(Toks& t);
    void Calls(Toks& t);
    void RowidCompare(Toks& t);
    void IsJson(Toks& t);
    void MapAll(Toks& t);
    std::string Finish(Toks& t);

    Plan& plan_;
    const TranslateContext& ctx_;
    Binds binds_;
    std::map<std::string, int> named_;
    const std::vector<std::string>* locals_ = nullptr;
};

}  // namespace tsrv
