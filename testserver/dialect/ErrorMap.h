// PostgreSQL's errors as the ORA errors an Oracle client expects.
#pragma once
#include <string>

#include "pg/PgConn.h"
#include "protocol/Values.h"

namespace tsrv {

// The Oracle error of a PostgreSQL error; user names the session's schema
// in messages that show one.
SqlError OracleError(const PgError& e, const std::string& user);

// An Oracle name as written in messages and the dictionary: PostgreSQL's
// folded (lower-case) names in upper case, names with capitals as they are.
std::string OracleName(const std::string& pgName);

}  // namespace tsrv
