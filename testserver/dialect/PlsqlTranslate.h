// PL/SQL into PL/pgSQL: anonymous blocks become the body of a procedure of
// the session whose parameters are the block's binds (b1, b2, ...).
#pragma once
#include <string>
#include <vector>

#include "dialect/Dialect.h"

namespace tsrv {

Plan TranslatePlsqlBlock(const std::string& sql, const std::vector<Token>& tokens, const TranslateContext& ctx);
// CREATE [OR REPLACE] PROCEDURE / FUNCTION / PACKAGE [BODY] / TRIGGER / TYPE
Plan TranslateProgramUnit(const std::string& sql, const std::vector<Token>& tokens, const TranslateContext& ctx);

// The SQLSTATE PL/pgSQL raises for an Oracle error number (the ones
// PostgreSQL raises itself, else the one ora.raise gives it).
std::string SqlStateOf(int oraCode);

}  // namespace tsrv
