// Oracle query shapes that PostgreSQL writes otherwise (select-list aliases
// inside ORDER BY expressions, DISTINCT ordered by an expression, (+) outer
// joins), rewritten on Oracle's tokens before they are mapped.
#pragma once

#include "dialect/SqlTokens.h"

namespace tsrv {

void OracleSelectShapes(Toks& t);

}  // namespace tsrv
