#include "Division.h"

#include <cmath>

namespace tsrv {

const char* const kDivisorIsZero = "ORA-01476: divisor is equal to zero";

namespace {

// Whether SQLite reads the value as a number (a text or blob of other
// characters it reads as 0 without being one).
bool IsNumeric(sqlite3_value* v) {
    const int type = sqlite3_value_type(v);
    if (type == SQLITE_INTEGER || type == SQLITE_FLOAT) return true;
    sqlite3_value* copy = sqlite3_value_dup(v);  // the numeric test converts its value
    if (!copy) return false;
    const int numeric = sqlite3_value_numeric_type(copy);
    sqlite3_value_free(copy);
    return numeric == SQLITE_INTEGER || numeric == SQLITE_FLOAT;
}

// ora_div(a, b, c ...): ((a / b) / c) ..., each step as SQLite's / of a
// double, a null or NaN ending it as null and a zero divisor as an error.
void FnDiv(sqlite3_context* c, int n, sqlite3_value** a) {
    if (sqlite3_value_type(a[0]) == SQLITE_NULL) {
        sqlite3_result_null(c);
        return;
    }
    double r = sqlite3_value_double(a[0]);
    for (int k = 1; k < n; ++k) {
        if (sqlite3_value_type(a[k]) == SQLITE_NULL) {
            sqlite3_result_null(c);
            return;
        }
        const double y = sqlite3_value_double(a[k]);
        if (y == 0) {
            if (IsNumeric(a[k])) sqlite3_result_error(c, kDivisorIsZero, -1);
            else sqlite3_result_null(c);
            return;
        }
        r /= y;
        if (std::isnan(r)) {
            sqlite3_result_null(c);
            return;
        }
    }
    sqlite3_result_double(c, r);
}

}  // namespace

void RegisterDivision(sqlite3* db) {
    sqlite3_create_function_v2(db, "ora_div", -1, SQLITE_UTF8 | SQLITE_DETERMINISTIC, nullptr, FnDiv, nullptr, nullptr,
                               nullptr);
}

}  // namespace tsrv
