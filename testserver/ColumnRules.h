// Oracle's limits on column values, enforced inside SQLite: NUMBER(p,s)
// rounding and precision, and the length of VARCHAR2, CHAR and RAW values.
#pragma once
#include <sqlite3.h>

#include <string>

namespace tsrv {

// A decimal text rounded to `scale` digits after the point (a negative scale
// rounds left of it), half away from zero; plain decimal text ("-12.35",
// "0", "1200"). False when the text is not a number.
bool RoundDecimal(const std::string& decimal, int scale, std::string& out);

// Whether a rounded decimal fits NUMBER(precision, scale): its magnitude is
// below 10^(precision - scale).
bool FitsPrecision(const std::string& rounded, int precision, int scale);

// The SQL functions behind the column rules, for one connection; `schema`
// names the table owner in the messages and must outlive the connection:
//   ora_num_round(v, scale)              the value rounded as NUMBER(*, scale)
//   ora_num_check(v, precision, scale)   1, or ORA-01438
//   ora_len_check(v, max, 'B'|'C', table, column)  1, or ORA-12899
void RegisterColumnRules(sqlite3* db, const std::string* schema);

}  // namespace tsrv
