// Oracle's column and variable types read from SQL text, with the
// PostgreSQL types and domains that hold them.
#pragma once
#include <cstdint>
#include <string>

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

}  // namespace tsrv
