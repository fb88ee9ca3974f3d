// The SQL that prepares a database for Oracle's dialect (schema ora, the
// SYS views, orafce), embedded from testserver/sql at build time.
#pragma once
#include <string>

namespace tsrv {

const std::string& BootstrapSql();

}  // namespace tsrv
