// Oracle's division for SQLite: a / b of the SQL text becomes ora_div(a, b),
// and a / b / c becomes ora_div(a, b, c).
#pragma once
#include <sqlite3.h>

namespace tsrv {

// The text of the error a zero divisor raises.
extern const char* const kDivisorIsZero;

// ora_div(a, b, ...): a divided by each divisor in turn. Null when an
// operand is null before a zero divisor is met; ORA-01476 for a zero divisor
// (a text that is no number divides as SQLite's / does: null); otherwise a
// double, as SQLite divides a * 1.0 by b (null for NaN).
void RegisterDivision(sqlite3* db);

}  // namespace tsrv
