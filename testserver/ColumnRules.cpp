/*
 * Applies NUMBER rounding, NUMBER precision and length limits to column values through three SQL
 * functions. A number is turned into decimal text, parsed into a Decimal, rounded on its digits
 * and formatted again, so the rounding itself does no binary arithmetic. The check functions
 * return 1 for a value that fits and raise an ORA error otherwise. RegisterColumnRules ties them
 * to one connection and hands them the schema name used in the length message.
 */
#include "ColumnRules.h"

#include <charconv>
#include <cmath>
#include <cstdlib>

#include "ExactNumbers.h"
#include "Values.h"

namespace tsrv {

namespace {

// value = 0.digits * 10^point; digits without leading or trailing zeros.
struct Decimal {
    // "12.35" is digits 1235 with point 2, and "0.005" is digits 5 with point -2. Zero has no
    // digits, point 0 and no sign, so there is no negative zero.
    bool negative = false;
    std::string digits;
    long point = 0;
};

// Adds to the fields of d, so d must be freshly constructed. Blanks around the number are allowed,
// but an empty text, a lone sign or trailing letters make it fail.
bool Parse(const std::string& text, Decimal& d) {
    size_t i = 0, n = text.size();
    while (i < n && (text[i] == ' ' || text[i] == '\t')) ++i;
    while (n > i && (text[n - 1] == ' ' || text[n - 1] == '\t')) --n;
    if (i < n && (text[i] == '+' || text[i] == '-')) d.negative = text[i++] == '-';
    bool dot = false, any = false;
    for (; i < n; ++i) {
        char c = text[i];
        if (c >= '0' && c <= '9') {
            any = true;
            // Leading zeros are not stored, but those after the point still count: "0.05" ends as
            // digits 5 with point -1.
            if (d.digits.empty() && c == '0') {
                if (dot) --d.point;
                continue;
            }
            d.digits.push_back(c);
            if (!dot) ++d.point;
        } else if (c == '.' && !dot) {
            dot = true;
        } else {
            break;
        }
    }
    if (!any) return false;
    if (i < n) {
        if (text[i] != 'e' && text[i] != 'E') return false;
        ++i;
        bool eneg = false;
        if (i < n && (text[i] == '+' || text[i] == '-')) eneg = text[i++] == '-';
        if (i == n) return false;
        long e = 0;
        for (; i < n; ++i) {
            if (text[i] < '0' || text[i] > '9') return false;
            // The exponent stops growing once it reaches 100000, so a long run of exponent digits
            // stays below a million and cannot overflow.
            if (e < 100000) e = e * 10 + (text[i] - '0');
        }
        d.point += eneg ? -e : e;
    }
    while (!d.digits.empty() && d.digits.back() == '0') d.digits.pop_back();
    if (d.digits.empty()) { d.negative = false; d.point = 0; }
    return true;
}

std::string Format(const Decimal& d) {
    if (d.digits.empty()) return "0";
    std::string s = d.negative ? "-" : "";
    long len = static_cast<long>(d.digits.size());
    // Digits 5 with point -1 give "0.05", digits 12 with point 4 give "1200", and digits 1235 with
    // point 2 give "12.35".
    if (d.point <= 0) s += "0." + std::string(static_cast<size_t>(-d.point), '0') + d.digits;
    else if (d.point >= len) s += d.digits + std::string(static_cast<size_t>(d.point - len), '0');
    else s += d.digits.substr(0, static_cast<size_t>(d.point)) + "." + d.digits.substr(static_cast<size_t>(d.point));
    return s;
}

void Round(Decimal& d, int scale) {
    long keep = d.point + scale;  // digits left of the rounding place
    if (keep >= static_cast<long>(d.digits.size())) return;
    // The first digit lies at least one place below the one that decides the rounding, so the
    // result is zero: 0.001 at scale 1 has keep -1.
    if (keep < 0) { d = Decimal{}; return; }
    // Looking at this one digit is enough for half away from zero, as the sign is kept apart.
    // 12.345 at scale 2 has keep 4, finds the 5 and becomes 12.35.
    bool up = d.digits[static_cast<size_t>(keep)] >= '5';
    d.digits.resize(static_cast<size_t>(keep));
    if (up) {
        long k = keep - 1;
        for (; k >= 0; --k) {
            char& c = d.digits[static_cast<size_t>(k)];
            if (c == '9') { c = '0'; continue; }
            ++c;
            break;
        }
        // The carry ran past the first digit. 9.99 at scale 1 turns 99 into 00, then 100 with
        // point 2, which is 10 once the zeros are stripped.
        if (k < 0) { d.digits.insert(d.digits.begin(), '1'); ++d.point; }
    }
    while (!d.digits.empty() && d.digits.back() == '0') d.digits.pop_back();
    if (d.digits.empty()) { d.negative = false; d.point = 0; }
}

// The decimal text of a numeric SQLite value, or false for other values.
// Doubles give the decimal they stand for, or their 15 significant digits:
// the decimal the client sent.
bool NumberText(sqlite3_value* v, std::string& out) {
    switch (sqlite3_value_type(v)) {
        case SQLITE_INTEGER: out = std::to_string(sqlite3_value_int64(v)); return true;
        case SQLITE_FLOAT: {
            double x = sqlite3_value_double(v);
            // Infinity and NaN have no decimal text; ora_num_round then returns them unchanged and
            // ora_num_check lets them pass.
            if (!std::isfinite(x)) return false;
            if (ExactNumberText(x, out)) return true;
            char b[40];
            auto r = std::to_chars(b, b + sizeof b, x, std::chars_format::general, 15);
            out.assign(b, r.ptr);
            return true;
        }
        case SQLITE_TEXT: {
            out.assign(reinterpret_cast<const char*>(sqlite3_value_text(v)), static_cast<size_t>(sqlite3_value_bytes(v)));
            Decimal d;
            return Parse(out, d);
        }
        default: return false;
    }
}

void Result(sqlite3_context* c, const SqlValue& v) {
    switch (v.kind) {
        case SqlValue::Int: sqlite3_result_int64(c, v.i); break;
        case SqlValue::Real: sqlite3_result_double(c, v.d); break;
        case SqlValue::Text: sqlite3_result_text(c, v.s.data(), static_cast<int>(v.s.size()), SQLITE_TRANSIENT); break;
        default: sqlite3_result_null(c);
    }
}

void Fail(sqlite3_context* c, const std::string& m) { sqlite3_result_error(c, m.data(), static_cast<int>(m.size())); }

void FnNumRound(sqlite3_context* c, int, sqlite3_value** a) {
    int scale = sqlite3_value_int(a[1]);
    std::string text, rounded;
    // An integer has no digits after the point to round, so it skips the trip through text. A
    // negative scale still needs it.
    if (sqlite3_value_type(a[0]) == SQLITE_INTEGER && scale >= 0) { sqlite3_result_value(c, a[0]); return; }
    if (!NumberText(a[0], text) || !RoundDecimal(text, scale, rounded)) { sqlite3_result_value(c, a[0]); return; }
    Result(c, NumericValue(rounded));
}

void FnNumCheck(sqlite3_context* c, int, sqlite3_value** a) {
    int precision = sqlite3_value_int(a[1]), scale = sqlite3_value_int(a[2]);
    std::string text, rounded;
    // Rounding comes before the precision test. For NUMBER(4,2), 99.994 becomes 99.99 and fits,
    // while 99.995 becomes 100 and fails. A value that is not a number passes.
    if (NumberText(a[0], text) && RoundDecimal(text, scale, rounded) && !FitsPrecision(rounded, precision, scale)) {
        Fail(c, "ORA-01438: value larger than specified precision allowed for this column");
        return;
    }
    sqlite3_result_int(c, 1);
}

// Characters of UTF-8 text: the bytes that do not continue a sequence.
size_t CharCount(const unsigned char* p, size_t n) {
    size_t k = 0;
    for (size_t i = 0; i < n; ++i) k += (p[i] & 0xC0) != 0x80;
    return k;
}

void FnLenCheck(sqlite3_context* c, int, sqlite3_value** a) {
    int type = sqlite3_value_type(a[0]);
    if (type == SQLITE_NULL) { sqlite3_result_int(c, 1); return; }
    int64_t max = sqlite3_value_int64(a[1]);
    const unsigned char* mode = sqlite3_value_text(a[2]);
    size_t actual;
    if (type == SQLITE_BLOB) {
        actual = static_cast<size_t>(sqlite3_value_bytes(a[0]));
    } else {
        // The text is fetched before its byte count, because fetching may convert the value and
        // the count must describe the converted form.
        const unsigned char* p = sqlite3_value_text(a[0]);
        size_t n = static_cast<size_t>(sqlite3_value_bytes(a[0]));
        // In mode 'C' a two-byte letter counts once; in other modes, and for blobs above, the
        // bytes count.
        actual = mode && mode[0] == 'C' ? CharCount(p, n) : n;
    }
    if (static_cast<int64_t>(actual) <= max) { sqlite3_result_int(c, 1); return; }
    auto text = [](sqlite3_value* v) {
        const unsigned char* p = sqlite3_value_text(v);
        return p ? std::string(reinterpret_cast<const char*>(p)) : std::string();
    };
    const auto* schema = static_cast<const std::string*>(sqlite3_user_data(c));
    Fail(c, "ORA-12899: value too large for column \"" + (schema ? *schema : std::string()) + "\".\"" + text(a[3]) +
                "\".\"" + text(a[4]) + "\" (actual: " + std::to_string(actual) + ", maximum: " + std::to_string(max) +
                ")");
}

}  // namespace

bool RoundDecimal(const std::string& decimal, int scale, std::string& out) {
    Decimal d;
    if (!Parse(decimal, d)) return false;
    Round(d, scale);
    out = Format(d);
    return true;
}

bool FitsPrecision(const std::string& rounded, int precision, int scale) {
    Decimal d;
    if (!Parse(rounded, d)) return false;
    // NUMBER(5,2) leaves three digits before the point: 999.99 has point 3 and fits, 1000 has
    // point 4 and does not. Zero fits any precision.
    return d.digits.empty() || d.point <= static_cast<long>(precision) - scale;
}

void RegisterColumnRules(sqlite3* db, const std::string* schema) {
    void* user = const_cast<std::string*>(schema);
    // SQLite may reuse the result for equal arguments. That holds because the results depend on
    // nothing but the arguments and the fixed schema name.
    const int flags = SQLITE_UTF8 | SQLITE_DETERMINISTIC;
    sqlite3_create_function_v2(db, "ora_num_round", 2, flags, user, FnNumRound, nullptr, nullptr, nullptr);
    sqlite3_create_function_v2(db, "ora_num_check", 3, flags, user, FnNumCheck, nullptr, nullptr, nullptr);
    sqlite3_create_function_v2(db, "ora_len_check", 5, flags, user, FnLenCheck, nullptr, nullptr, nullptr);
}

}  // namespace tsrv
