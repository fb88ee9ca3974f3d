/*
 * Keeps Oracle-style data in a SQLite file and teaches SQLite the Oracle functions the SQL needs.
 * Database prepares the file, loads the sequences into memory and writes them back when a kept
 * database closes. Each DbSession opens its own connection to that file and registers the SQL
 * functions, the level generator and the column rules on it. Errors raised inside those functions
 * travel through SQLite as message text, and LastError turns them back into ORA errors. Sequences
 * are shared between sessions under seqLock, while CURRVAL and the transaction state belong to one
 * session.
 */
#include "Database.h"

#include "ColumnRules.h"
#include "Division.h"
#include "ExactNumbers.h"
#include "RowGenerator.h"

#include <strings.h>
#include <unistd.h>

#include <cctype>
#include <charconv>
#include <cmath>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <ctime>

namespace tsrv {


Database::Database(const std::string& path) : path_(path) {
    if (path_.empty()) {
        // mkstemp writes the final name into this array and creates the file, which reserves the
        // name. The descriptor is not needed, because SQLite opens the file by its path.
        char tmpl[] = "/tmp/tsrv-db-XXXXXX";
        int fd = mkstemp(tmpl);
        if (fd < 0) throw std::runtime_error("cannot create the database file");
        close(fd);
        path_ = tmpl;
        temporary_ = true;
    }
    // no global memory statistics: they cost a mutex on every allocation
    // (refused once SQLite is initialised, which is harmless)
    sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0);
    sqlite3* db = nullptr;
    int rc = sqlite3_open(path_.c_str(), &db);
    // A failed open can still leave a handle behind, and closing a null one does nothing.
    if (rc != SQLITE_OK) { sqlite3_close(db); throw std::runtime_error("cannot open the database"); }
    char* err = nullptr;
    // This runs on new and kept files alike, so each statement tolerates what is already there.
    // DUAL gets its row only while it is empty and so keeps exactly one across restarts.
    const char* setup =
        "PRAGMA journal_mode=WAL;"
        "CREATE TABLE IF NOT EXISTS ora_catalog(tab TEXT, col TEXT, pos INT, typ INT, csfrm INT, prec INT, scale INT,"
        " size INT, nullable INT, PRIMARY KEY(tab, col));"
        "CREATE TABLE IF NOT EXISTS ora_sequences(name TEXT PRIMARY KEY, next INT, incr INT);"
        "CREATE TABLE IF NOT EXISTS \"DUAL\"(\"DUMMY\" TEXT);"
        "INSERT INTO \"DUAL\" SELECT 'X' WHERE NOT EXISTS (SELECT 1 FROM \"DUAL\");"
        "INSERT OR IGNORE INTO ora_catalog VALUES('DUAL','DUMMY',1,1,1,0,0,1,1);";
    rc = sqlite3_exec(db, setup, nullptr, nullptr, &err);
    // The message is copied before it is freed and used further down, after the connection is
    // closed.
    std::string msg = err ? err : "";
    sqlite3_free(err);
    if (rc == SQLITE_OK) {
        // sequences of an earlier run of the server
        sqlite3_stmt* st = nullptr;
        if (sqlite3_prepare_v2(db, "SELECT name, next, incr FROM ora_sequences", -1, &st, nullptr) == SQLITE_OK) {
            while (sqlite3_step(st) == SQLITE_ROW) {
                const char* name = reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
                if (name) sequences[name] = Sequence{sqlite3_column_int64(st, 1), sqlite3_column_int64(st, 2)};
            }
        }
        sqlite3_finalize(st);
        LoadExactNumbers(db);
    }
    sqlite3_close(db);
    // Thrown last because the destructor does not run for an object whose constructor throws; the
    // connection has to be closed by then.
    if (rc != SQLITE_OK) throw std::runtime_error("database set-up failed: " + msg);
}

// Replaces the stored sequences as a whole inside one transaction, so another connection sees
// either the old rows or the new ones. The lock keeps NextVal from moving a sequence during the
// copy. Errors are not reported, since the caller is a destructor.
void Database::SaveSequences() {
    sqlite3* db = nullptr;
    if (sqlite3_open(path_.c_str(), &db) != SQLITE_OK) { sqlite3_close(db); return; }
    sqlite3_busy_timeout(db, 10000);
    std::lock_guard<std::mutex> g(seqLock);
    sqlite3_exec(db, "BEGIN IMMEDIATE; DELETE FROM ora_sequences", nullptr, nullptr, nullptr);
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db, "INSERT INTO ora_sequences VALUES(?1, ?2, ?3)", -1, &st, nullptr) == SQLITE_OK) {
        for (const auto& [name, seq] : sequences) {
            sqlite3_bind_text(st, 1, name.c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_int64(st, 2, seq.next);
            sqlite3_bind_int64(st, 3, seq.increment);
            sqlite3_step(st);
            // A statement has to be reset before it can take the next row's values.
            sqlite3_reset(st);
        }
    }
    sqlite3_finalize(st);
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    SaveExactNumbers(db);
    sqlite3_close(db);
}

Database::~Database() {
    // A temporary database loses its sequences along with the file. WAL mode keeps two more files
    // beside it, which are removed as well.
    if (!temporary_) SaveSequences();
    if (temporary_) {
        ::unlink(path_.c_str());
        ::unlink((path_ + "-wal").c_str());
        ::unlink((path_ + "-shm").c_str());
    }
}

// ---------------------------------------------------------------- functions

namespace {

// The pointer is the session that registered the function in its constructor, so callbacks reach
// the session's own state.
DbSession* Self(sqlite3_context* c) { return static_cast<DbSession*>(sqlite3_user_data(c)); }

void ResultText(sqlite3_context* c, const std::string& s) {
    // SQLITE_TRANSIENT makes SQLite copy the text now; callers pass strings that are gone when the
    // callback returns.
    sqlite3_result_text(c, s.data(), static_cast<int>(s.size()), SQLITE_TRANSIENT);
}

SqlValue Arg(sqlite3_value* v) {
    switch (sqlite3_value_type(v)) {
        case SQLITE_INTEGER: return SqlValue::OfInt(sqlite3_value_int64(v));
        case SQLITE_FLOAT: return SqlValue::OfReal(sqlite3_value_double(v));
        case SQLITE_TEXT: return SqlValue::OfText(reinterpret_cast<const char*>(sqlite3_value_text(v)));
        case SQLITE_BLOB: {
            const char* p = static_cast<const char*>(sqlite3_value_blob(v));
            // SQLite returns a null pointer for a blob of length zero, and a std::string must not
            // be built from one.
            return SqlValue::OfBlob(std::string(p ? p : "", static_cast<size_t>(sqlite3_value_bytes(v))));
        }
        default: return SqlValue{};
    }
}

void ResultValue(sqlite3_context* c, const SqlValue& v) {
    switch (v.kind) {
        case SqlValue::Int: sqlite3_result_int64(c, v.i); break;
        case SqlValue::Real: sqlite3_result_double(c, v.d); break;
        case SqlValue::Text: ResultText(c, v.s); break;
        case SqlValue::Blob: sqlite3_result_blob(c, v.s.data(), static_cast<int>(v.s.size()), SQLITE_TRANSIENT); break;
        default: sqlite3_result_null(c);
    }
}

// C++ exceptions must not cross SQLite's C code, so callbacks that can meet a SqlError catch it
// and report it here. When the statement fails, LastError reads the code back out of a message
// that starts with "ORA-".
void Fail(sqlite3_context* c, const SqlError& e) {
    std::string m = e.what();
    sqlite3_result_error(c, m.c_str(), static_cast<int>(m.size()));
}

// SYSDATE is one value for a whole statement, as in Oracle: registered as
// deterministic, SQLite reads it once per run of the statement and copies
// it into every row, which costs nothing for a text it may keep pointing to.
void FnSysdate(sqlite3_context* c, int, sqlite3_value**) {
    // SQLITE_STATIC means SQLite keeps the pointer without copying. The string must therefore stay
    // at its address while a statement runs, and adding to sysdates_ must not move earlier
    // entries.
    if (const std::string* kept = Self(c)->SysdateText()) {
        sqlite3_result_text(c, kept->data(), static_cast<int>(kept->size()), SQLITE_STATIC);
        return;
    }
    // Reached when SysdateText keeps no more texts; this one is copied instead.
    ResultText(c, FormatDateTime(NowLocal(false), false, false));
}
void FnSystimestamp(sqlite3_context* c, int, sqlite3_value**) { ResultText(c, FormatDateTime(NowLocal(true), true, true)); }
void FnUser(sqlite3_context* c, int, sqlite3_value**) { ResultText(c, Self(c)->User()); }

// The session and database time zone: the server's local offset.
void FnTimeZone(sqlite3_context* c, int, sqlite3_value**) {
    DateTime now = NowLocal(true);
    // The sign is printed separately because the division would lose it: an offset of -30 minutes
    // has 0 hours but must read "-00:30".
    int m = now.tzMinutes < 0 ? -now.tzMinutes : now.tzMinutes;
    char b[16];
    std::snprintf(b, sizeof b, "%c%02d:%02d", now.tzMinutes < 0 ? '-' : '+', m / 60, m % 60);
    ResultText(c, b);
}

// The ROWID text of a SQLite row id.
void FnRowid(sqlite3_context* c, int, sqlite3_value** a) {
    if (sqlite3_value_type(a[0]) == SQLITE_NULL) { sqlite3_result_null(c); return; }
    ResultText(c, RowidText(RowidOf(sqlite3_value_int64(a[0]))));
}

// Date text and whole days since 1970 (with the time as a fraction).
bool DateDays(sqlite3_value* v, DateTime& dt) {
    // Numbers, blobs and nulls are not dates. The date functions answer them with null, and
    // FnTrunc goes on to treat them as numbers.
    if (sqlite3_value_type(v) != SQLITE_TEXT) return false;
    return ParseDateTime(reinterpret_cast<const char*>(sqlite3_value_text(v)), dt);
}

// Days from 1970-01-01, negative before it. The year is taken to start in March, so a leap day
// falls at its end and the month lengths follow one formula. 400 years always have 146097 days.
// For 1970-01-01 the year becomes 1969, era 4, year 369 of the era and day 306, which add up to
// 719468 and give 0.
int64_t CivilDays(int y, int m, int d) {
    y -= m <= 2;
    // Subtracting 399 first makes the division round down for negative years, where C++ would
    // round toward zero.
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const int64_t yoe = y - era * 400;
    const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    return era * 146097 + yoe * 365 + yoe / 4 - yoe / 100 + doy - 719468;
}

// Reverses CivilDays: day 0 becomes 719468, then era 4, year 369 and day 306, which is 1 January
// 1970. It sets year, month and day and leaves the time fields to the caller.
void FromCivilDays(int64_t z, DateTime& dt) {
    z += 719468;
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const int64_t doe = z - era * 146097;
    const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const int64_t mp = (5 * doy + 2) / 153;
    dt.day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    dt.month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    dt.year = static_cast<int>(yoe + era * 400 + (dt.month <= 2));
}

int MonthDays(int y, int m) {
    static const int d[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // The month indexes the table directly, so it must be 1 to 12.
    return m == 2 && ((y % 4 == 0 && y % 100 != 0) || y % 400 == 0) ? 29 : d[m - 1];
}

// date + days (fractions are hours, minutes, seconds)
void FnDateAdd(sqlite3_context* c, int, sqlite3_value** a) {
    DateTime dt;
    if (sqlite3_value_type(a[1]) == SQLITE_NULL || !DateDays(a[0], dt)) { sqlite3_result_null(c); return; }
    double secs = static_cast<double>(CivilDays(dt.year, dt.month, dt.day)) * 86400.0 + dt.hour * 3600 + dt.minute * 60 +
                  dt.second + sqlite3_value_double(a[1]) * 86400.0;
    // A fraction such as 1/24 is not exact in binary and can land just under a full second. The
    // small addition keeps 3599.9999999 from losing a second.
    double whole = std::floor(secs + 1e-6);
    // Rounding down also works before 1970: one second before the epoch is day -1 with 86399
    // seconds left, or 23:59:59.
    int64_t day = static_cast<int64_t>(std::floor(whole / 86400.0));
    int64_t rest = static_cast<int64_t>(whole) - day * 86400;
    FromCivilDays(day, dt);
    dt.hour = static_cast<int>(rest / 3600);
    dt.minute = static_cast<int>(rest / 60 % 60);
    dt.second = static_cast<int>(rest % 60);
    ResultText(c, FormatDateTime(dt, false, false));
}

void FnAddMonths(sqlite3_context* c, int, sqlite3_value** a) {
    DateTime dt;
    if (sqlite3_value_type(a[1]) == SQLITE_NULL || !DateDays(a[0], dt)) { sqlite3_result_null(c); return; }
    // The last day of a month stays the last day: 28 February 2023 plus one month is 31 March.
    // Other days are only cut to fit, so 30 January 2023 plus one month is 28 February.
    bool lastDay = dt.day == MonthDays(dt.year, dt.month);
    // Months are counted from year 0 with January as 0. November 2023 plus 3 is 24289, which
    // splits into year 2024 and remainder 1, February.
    int64_t months = static_cast<int64_t>(dt.year) * 12 + (dt.month - 1) + sqlite3_value_int64(a[1]);
    dt.year = static_cast<int>(months >= 0 ? months / 12 : (months - 11) / 12);
    dt.month = static_cast<int>(months - static_cast<int64_t>(dt.year) * 12 + 1);
    int last = MonthDays(dt.year, dt.month);
    if (lastDay || dt.day > last) dt.day = last;
    ResultText(c, FormatDateTime(dt, false, false));
}

void FnLastDay(sqlite3_context* c, int, sqlite3_value** a) {
    DateTime dt;
    if (!DateDays(a[0], dt)) { sqlite3_result_null(c); return; }
    dt.day = MonthDays(dt.year, dt.month);
    ResultText(c, FormatDateTime(dt, false, false));
}

// TRUNC of a number (toward zero, to n decimals) or of a date (to the day,
// month or year)
void FnTrunc(sqlite3_context* c, int n, sqlite3_value** a) {
    int t = sqlite3_value_type(a[0]);
    if (t == SQLITE_NULL) { sqlite3_result_null(c); return; }
    DateTime dt;
    // Text that is not a date falls through to the numeric part below, where SQLite reads it as a
    // number.
    if (t == SQLITE_TEXT && DateDays(a[0], dt)) {
        std::string fmt = n >= 2 && sqlite3_value_type(a[1]) == SQLITE_TEXT
            ? reinterpret_cast<const char*>(sqlite3_value_text(a[1])) : "DD";
        for (char& ch : fmt) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
        dt.hour = dt.minute = dt.second = 0;
        dt.nanos = 0;
        if (fmt == "MM" || fmt == "MONTH" || fmt == "MON") dt.day = 1;
        else if (fmt == "YYYY" || fmt == "YEAR" || fmt == "YY") { dt.day = 1; dt.month = 1; }
        else if (fmt != "DD" && fmt != "DDD" && fmt != "J") {
            sqlite3_result_error(c, "ORA-01898: too many precision specifiers", -1);
            return;
        }
        ResultText(c, FormatDateTime(dt, false, false));
        return;
    }
    // Returned as it is, since a trip through double would lose digits of large integers.
    if (t == SQLITE_INTEGER && n < 2) { sqlite3_result_int64(c, sqlite3_value_int64(a[0])); return; }
    double v = sqlite3_value_double(a[0]);
    int places = n >= 2 ? sqlite3_value_int(a[1]) : 0;
    double scale = std::pow(10.0, places);
    // With one place, -12.37 is scaled to about -123.7, cut to -123 and scaled back to -12.3. A
    // negative number of places cuts left of the point.
    double r = std::trunc(v * scale) / scale;
    // The range test comes before the cast, because converting a double that does not fit into
    // int64_t is undefined.
    if (places <= 0 && std::fabs(r) < 9.2e18) sqlite3_result_int64(c, static_cast<int64_t>(r));
    else sqlite3_result_double(c, r);
}

// TZ_OFFSET of an offset text is the text itself.
void FnTzOffset(sqlite3_context* c, int, sqlite3_value** a) { sqlite3_result_value(c, a[0]); }

// Oracle's ||: null operands count as empty texts, numbers as SQLite's ||
// writes them, and an empty result is null (Oracle's '' is null).
void FnConcat(sqlite3_context* c, int n, sqlite3_value** a) {
    std::string s;
    for (int k = 0; k < n; ++k) {
        int t = sqlite3_value_type(a[k]);
        if (t == SQLITE_NULL) continue;
        std::string num;
        if (t == SQLITE_FLOAT && NumberAsOracleText(Arg(a[k]), num)) {  // Oracle's text: "3", ".5"
            s += num;
            continue;
        }
        const unsigned char* p = sqlite3_value_text(a[k]);
        // The value is not null here, so a missing text means the conversion ran out of memory.
        if (!p) { sqlite3_result_error_nomem(c); return; }
        s.append(reinterpret_cast<const char*>(p), static_cast<size_t>(sqlite3_value_bytes(a[k])));
    }
    if (s.empty()) sqlite3_result_null(c);
    else ResultText(c, s);
}

void FnNvl(sqlite3_context* c, int, sqlite3_value** a) {
    sqlite3_result_value(c, sqlite3_value_type(a[0]) != SQLITE_NULL ? a[0] : a[1]);
}

void FnNvl2(sqlite3_context* c, int, sqlite3_value** a) {
    sqlite3_result_value(c, sqlite3_value_type(a[0]) != SQLITE_NULL ? a[1] : a[2]);
}

bool SameValue(sqlite3_value* x, sqlite3_value* y) {
    int tx = sqlite3_value_type(x), ty = sqlite3_value_type(y);
    if (tx == SQLITE_NULL || ty == SQLITE_NULL) return tx == ty;  // DECODE matches NULL with NULL
    bool nx = tx == SQLITE_INTEGER || tx == SQLITE_FLOAT, ny = ty == SQLITE_INTEGER || ty == SQLITE_FLOAT;
    // Compared by value, so the integer 1 matches the real 1.0.
    if (nx && ny) return sqlite3_value_double(x) == sqlite3_value_double(y);
    // There is no conversion between numbers and texts: 1 does not match '1'.
    if (nx != ny) return false;
    int bx = sqlite3_value_bytes(x), by = sqlite3_value_bytes(y);
    return bx == by && std::memcmp(sqlite3_value_blob(x), sqlite3_value_blob(y), static_cast<size_t>(bx)) == 0;
}

void FnDecode(sqlite3_context* c, int n, sqlite3_value** a) {
    if (n < 3) { sqlite3_result_error(c, "ORA-00938: not enough arguments for function", -1); return; }
    // Search and result values come in pairs from index 1. DECODE(x, 1, 'a', 2, 'b', 'z') has six
    // arguments: pairs at 1 and 3, and the default at 5.
    for (int i = 1; i + 1 < n; i += 2) {
        if (SameValue(a[0], a[i])) { sqlite3_result_value(c, a[i + 1]); return; }
    }
    // An even count leaves one argument without a partner, which is the default. Without a default
    // the result is null.
    if (n % 2 == 0) sqlite3_result_value(c, a[n - 1]);
    else sqlite3_result_null(c);
}

// Oracle datetime format -> our text form; the common elements only.
bool ApplyFormat(const std::string& fmt, const DateTime& dt, std::string& out) {
    // Elements are matched on this upper-case copy, while quoted text and separators are taken
    // from fmt and keep their case. "DD-MON-YY" gives "05-MAR-24" for 5 March 2024.
    std::string f;
    for (char ch : fmt) f.push_back(static_cast<char>(std::toupper(static_cast<unsigned char>(ch))));
    static const char* months[] = {"JANUARY", "FEBRUARY", "MARCH", "APRIL", "MAY", "JUNE", "JULY", "AUGUST", "SEPTEMBER", "OCTOBER", "NOVEMBER", "DECEMBER"};
    out.clear();
    char b[32];
    for (size_t i = 0; i < f.size();) {
        // Moves past an element when it matches. The order of the tests below matters: a longer
        // element must come before its own prefix, as YYYY before YY, MONTH before MON and HH24
        // before HH.
        auto at = [&](const char* p) { size_t n = std::strlen(p); if (f.compare(i, n, p) == 0) { i += n; return true; } return false; };
        if (at("YYYY")) { std::snprintf(b, sizeof b, "%04d", dt.year); out += b; }
        else if (at("YY")) { std::snprintf(b, sizeof b, "%02d", dt.year % 100); out += b; }
        else if (at("MONTH")) { out += months[dt.month - 1]; }
        else if (at("MON")) { out += std::string(months[dt.month - 1]).substr(0, 3); }
        else if (at("MM")) { std::snprintf(b, sizeof b, "%02d", dt.month); out += b; }
        else if (at("DD")) { std::snprintf(b, sizeof b, "%02d", dt.day); out += b; }
        else if (at("HH24")) { std::snprintf(b, sizeof b, "%02d", dt.hour); out += b; }
        else if (at("HH12") || at("HH")) { std::snprintf(b, sizeof b, "%02d", dt.hour % 12 == 0 ? 12 : dt.hour % 12); out += b; }
        else if (at("MI")) { std::snprintf(b, sizeof b, "%02d", dt.minute); out += b; }
        else if (at("SS")) { std::snprintf(b, sizeof b, "%02d", dt.second); out += b; }
        else if (at("AM") || at("PM")) { out += dt.hour < 12 ? "AM" : "PM"; }
        else if (f.compare(i, 2, "FF") == 0) {
            i += 2;
            int digits = 9;
            if (i < f.size() && f[i] >= '1' && f[i] <= '9') digits = f[i++] - '0';
            // The fraction is written with nine digits and cut, not rounded: FF3 of 123456789
            // nanoseconds gives "123".
            std::snprintf(b, sizeof b, "%09u", dt.nanos);
            out += std::string(b).substr(0, static_cast<size_t>(digits));
        }
        else if (f[i] == '"') { size_t e = f.find('"', i + 1); if (e == std::string::npos) return false; out += fmt.substr(i + 1, e - i - 1); i = e + 1; }
        else if (std::isalpha(static_cast<unsigned char>(f[i]))) return false;
        else out.push_back(fmt[i++]);
    }
    return true;
}

// Parses text by an Oracle datetime format.
bool ParseByFormat(const std::string& text, const std::string& fmt, DateTime& dt) {
    std::string f;
    for (char ch : fmt) f.push_back(static_cast<char>(std::toupper(static_cast<unsigned char>(ch))));
    // Fields that the format does not mention keep the defaults of DateTime.
    dt = DateTime{};
    size_t p = 0;
    bool pm = false, twelve = false;
    // Reads up to maxDigits digits and accepts fewer, so "5/3/2024" matches DD/MM/YYYY. It fails
    // when there is no digit at all.
    auto num = [&](int maxDigits, int& out) {
        int n = 0;
        out = 0;
        while (p < text.size() && n < maxDigits && std::isdigit(static_cast<unsigned char>(text[p]))) { out = out * 10 + (text[p++] - '0'); ++n; }
        return n > 0;
    };
    static const char* mons[] = {"JAN", "FEB", "MAR", "APR", "MAY", "JUN", "JUL", "AUG", "SEP", "OCT", "NOV", "DEC"};
    // Position i walks the format and p the text. A separator skips one character of the text
    // whatever it is, so "2024/03/05" is accepted for YYYY-MM-DD.
    for (size_t i = 0; i < f.size();) {
        auto at = [&](const char* s) { size_t n = std::strlen(s); if (f.compare(i, n, s) == 0) { i += n; return true; } return false; };
        // Takes the two digits of YY, which count from 2000: 24 becomes 2024.
        int v = 0;
        if (at("YYYY")) { if (!num(4, dt.year)) return false; }
        else if (at("YY")) { if (!num(2, v)) return false; dt.year = 2000 + v; }
        else if (at("MON")) {
            bool ok = false;
            for (int m = 0; m < 12 && !ok; ++m) {
                if (p + 3 <= text.size() && strncasecmp(text.c_str() + p, mons[m], 3) == 0) { dt.month = m + 1; p += 3; ok = true; }
            }
            if (!ok) return false;
        }
        else if (at("MM")) { if (!num(2, dt.month)) return false; }
        else if (at("DD")) { if (!num(2, dt.day)) return false; }
        else if (at("HH24")) { if (!num(2, dt.hour)) return false; }
        else if (at("HH12") || at("HH")) { if (!num(2, dt.hour)) return false; twelve = true; }
        else if (at("MI")) { if (!num(2, dt.minute)) return false; }
        else if (at("SS")) { if (!num(2, dt.second)) return false; }
        else if (at("AM") || at("PM")) {
            // Either marker in the format accepts both in the text; the first letter read decides.
            if (p + 2 > text.size()) return false;
            pm = std::toupper(static_cast<unsigned char>(text[p])) == 'P';
            p += 2;
        }
        else if (f.compare(i, 2, "FF") == 0) {
            i += 2;
            // The digit after FF is skipped, as the fraction's length is taken from the text.
            if (i < f.size() && f[i] >= '1' && f[i] <= '9') ++i;
            int n = 0;
            uint32_t ns = 0;
            // Digits after the ninth are read but dropped. Shorter fractions are filled up below:
            // "25" becomes 250000000 nanoseconds.
            while (p < text.size() && std::isdigit(static_cast<unsigned char>(text[p]))) { if (n < 9) { ns = ns * 10 + static_cast<uint32_t>(text[p] - '0'); ++n; } ++p; }
            while (n++ < 9) ns *= 10;
            dt.nanos = ns;
        }
        else if (f[i] == '"') { size_t e = f.find('"', i + 1); if (e == std::string::npos) return false; p += e - i - 1; i = e + 1; }
        else { if (p < text.size()) ++p; ++i; }
    }
    // Done after the loop because the AM or PM mark may stand before or after the hour. 12 AM
    // becomes 0, 12 PM stays 12 and 1 PM becomes 13.
    if (twelve) { if (dt.hour == 12) dt.hour = 0; if (pm) dt.hour += 12; }
    // Text left over after the format ends is an error.
    if (p != text.size()) return false;
    // The fields were read without range checks. Writing them out and parsing them again leaves it
    // to ParseDateTime to refuse what it does not accept.
    std::string check = FormatDateTime(dt, true, false);
    DateTime tmp;
    return ParseDateTime(check, tmp);
}

void FnToDate(sqlite3_context* c, int n, sqlite3_value** a) {
    if (sqlite3_value_type(a[0]) == SQLITE_NULL) { sqlite3_result_null(c); return; }
    std::string text = reinterpret_cast<const char*>(sqlite3_value_text(a[0]));
    DateTime dt;
    // A null format counts as no format, and the text is then read in the server's own date form.
    bool ok = n >= 2 && sqlite3_value_type(a[1]) != SQLITE_NULL
        ? ParseByFormat(text, reinterpret_cast<const char*>(sqlite3_value_text(a[1])), dt)
        : ParseDateTime(text, dt);
    if (!ok) { sqlite3_result_error(c, "ORA-01861: literal does not match format string", -1); return; }
    ResultText(c, FormatDateTime(dt, false, false));
}

// Follows the same steps as FnToDate apart from the first flag given to FormatDateTime, so a
// change in how text is parsed belongs in both.
void FnToTimestamp(sqlite3_context* c, int n, sqlite3_value** a) {
    if (sqlite3_value_type(a[0]) == SQLITE_NULL) { sqlite3_result_null(c); return; }
    std::string text = reinterpret_cast<const char*>(sqlite3_value_text(a[0]));
    DateTime dt;
    bool ok = n >= 2 && sqlite3_value_type(a[1]) != SQLITE_NULL
        ? ParseByFormat(text, reinterpret_cast<const char*>(sqlite3_value_text(a[1])), dt)
        : ParseDateTime(text, dt);
    if (!ok) { sqlite3_result_error(c, "ORA-01861: literal does not match format string", -1); return; }
    ResultText(c, FormatDateTime(dt, true, false));
}

void FnToChar(sqlite3_context* c, int n, sqlite3_value** a) {
    int t = sqlite3_value_type(a[0]);
    if (t == SQLITE_NULL) { sqlite3_result_null(c); return; }
    if (t == SQLITE_INTEGER && n < 2) {
        // Room enough for the longest 64-bit integer, which takes 20 characters with its sign.
        char b[24];
        auto r = std::to_chars(b, b + sizeof b, sqlite3_value_int64(a[0]));
        sqlite3_result_text(c, b, static_cast<int>(r.ptr - b), SQLITE_TRANSIENT);
        return;
    }
    SqlValue v = Arg(a[0]);
    if (t == SQLITE_TEXT) {
        DateTime dt;
        // Dates are stored as text, so text that parses as a date is formatted as one. Other text
        // is returned unchanged, even when a format was given.
        if (ParseDateTime(v.s, dt)) {
            std::string fmt = n >= 2 && sqlite3_value_type(a[1]) != SQLITE_NULL
                ? reinterpret_cast<const char*>(sqlite3_value_text(a[1])) : "YYYY-MM-DD HH24:MI:SS";
            std::string out;
            if (!ApplyFormat(fmt, dt, out)) { sqlite3_result_error(c, "ORA-01821: date format not recognized", -1); return; }
            ResultText(c, out);
            return;
        }
        ResultText(c, v.s);
        return;
    }
    std::string d;
    if (!ValueAsDecimal(v, d)) { ResultText(c, v.s); return; }
    try {
        // The digits go through EncodeNumber and back, so the text shows what the encoded number
        // holds. A SqlError raised on the way becomes the statement's error.
        Bytes img = EncodeNumber(d);
        std::string text = DecodeNumber(img.data(), img.size());
        if (n < 2 || sqlite3_value_type(a[1]) == SQLITE_NULL) NumberAsOracleText(v, text);
        if (n >= 2 && sqlite3_value_type(a[1]) != SQLITE_NULL) {
            std::string fmt = reinterpret_cast<const char*>(sqlite3_value_text(a[1]));
            size_t dot = fmt.find_first_of(".D");
            // Each character after the point stands for one decimal: "990.00" has length 6 with
            // the point at 3, which gives 2.
            int decimals = dot == std::string::npos ? 0 : static_cast<int>(fmt.size() - dot - 1);
            char b[128];
            std::snprintf(b, sizeof b, "%.*f", decimals, std::strtod(text.c_str(), nullptr));
            text = b;
            if (fmt.find_first_of("0") == 0 || fmt.find("FM") == std::string::npos) {
                // One place more than the format is reserved for the sign. With "990.00" the
                // number 5 becomes "5.00" with three blanks in front, seven characters in all.
                size_t width = fmt.size() + 1;
                if (text.size() < width) text.insert(0, width - text.size(), ' ');
            }
        }
        ResultText(c, text);
    } catch (const SqlError& e) {
        Fail(c, e);
    }
}

void FnToNumber(sqlite3_context* c, int, sqlite3_value** a) {
    SqlValue v = Arg(a[0]);
    if (v.IsNull()) { sqlite3_result_null(c); return; }
    std::string d;
    if (!ValueAsDecimal(v, d)) { sqlite3_result_error(c, "ORA-01722: invalid number", -1); return; }
    try {
        ResultValue(c, NumericValue(d));
    } catch (const SqlError& e) {
        Fail(c, e);
    }
}

void FnNextval(sqlite3_context* c, int, sqlite3_value** a) {
    try {
        sqlite3_result_int64(c, Self(c)->NextVal(reinterpret_cast<const char*>(sqlite3_value_text(a[0]))));
    } catch (const SqlError& e) {
        Fail(c, e);
    }
}

void FnCurrval(sqlite3_context* c, int, sqlite3_value** a) {
    try {
        sqlite3_result_int64(c, Self(c)->CurrVal(reinterpret_cast<const char*>(sqlite3_value_text(a[0]))));
    } catch (const SqlError& e) {
        Fail(c, e);
    }
}

void FnPad(sqlite3_context* c, int n, sqlite3_value** a, bool left) {
    if (sqlite3_value_type(a[0]) == SQLITE_NULL) { sqlite3_result_null(c); return; }
    std::string s = reinterpret_cast<const char*>(sqlite3_value_text(a[0]));
    int64_t width = sqlite3_value_int64(a[1]);
    // The limit bounds how much memory one call can ask for; a width outside it gives null.
    if (width < 0 || width > 32767) { sqlite3_result_null(c); return; }
    std::string pad = n >= 3 ? reinterpret_cast<const char*>(sqlite3_value_text(a[2])) : " ";
    // An empty pad would never fill the space, and the loop below would not end.
    if (pad.empty()) { sqlite3_result_null(c); return; }
    size_t w = static_cast<size_t>(width);
    // Text that is too long loses its end in both functions: padding 'abcdef' to 4 gives 'abcd' on
    // the left as well as on the right. Widths count bytes.
    if (s.size() >= w) { ResultText(c, s.substr(0, w)); return; }
    std::string fill;
    while (fill.size() < w - s.size()) fill += pad;
    // The last repetition may overshoot. Padding 'ab' to 7 with 'xyz' first fills 'xyzxyz' and
    // then cuts it to 'xyzxy'.
    fill.resize(w - s.size());
    ResultText(c, left ? fill + s : s + fill);
}

void FnLpad(sqlite3_context* c, int n, sqlite3_value** a) { FnPad(c, n, a, true); }
void FnRpad(sqlite3_context* c, int n, sqlite3_value** a) { FnPad(c, n, a, false); }

void FnMod(sqlite3_context* c, int, sqlite3_value** a) {
    if (sqlite3_value_type(a[0]) == SQLITE_NULL || sqlite3_value_type(a[1]) == SQLITE_NULL) { sqlite3_result_null(c); return; }
    if (sqlite3_value_type(a[0]) == SQLITE_INTEGER && sqlite3_value_type(a[1]) == SQLITE_INTEGER) {
        int64_t x = sqlite3_value_int64(a[0]), y = sqlite3_value_int64(a[1]);
        // A zero divisor returns x, as Oracle does. The case -1 is answered directly because the
        // smallest 64-bit integer % -1 overflows. The sign follows x: MOD(-7, 3) is -1.
        sqlite3_result_int64(c, y == 0 ? x : (y == -1 ? 0 : x % y));
        return;
    }
    double x = sqlite3_value_double(a[0]), y = sqlite3_value_double(a[1]);
    sqlite3_result_double(c, y == 0 ? x : std::fmod(x, y));
}

// ora_levels(bound, strict): the row generator behind CONNECT BY LEVEL, an
// eponymous table of the numbers 1, 2, ... up to the bound (below it when
// strict).
struct LevelsCursor {
    // Has to stay the first member: SQLite holds a pointer to it, and the callbacks cast that
    // pointer back to LevelsCursor.
    sqlite3_vtab_cursor base;
    int64_t level = 1, last = 0;
};

int LevelsConnect(sqlite3* db, void*, int, const char* const*, sqlite3_vtab** out, char**) {
    // The order gives the column numbers that LevelsBestIndex tests: level 0, bound 1, strict 2.
    // Hidden columns can be filled by writing the table like a function call.
    int rc = sqlite3_declare_vtab(db, "CREATE TABLE x(level INTEGER, bound HIDDEN, strict HIDDEN)");
    if (rc != SQLITE_OK) return rc;
    auto* v = static_cast<sqlite3_vtab*>(sqlite3_malloc(sizeof(sqlite3_vtab)));
    if (!v) return SQLITE_NOMEM;
    std::memset(v, 0, sizeof *v);
    *out = v;
    return SQLITE_OK;
}

int LevelsDisconnect(sqlite3_vtab* v) {
    sqlite3_free(v);
    return SQLITE_OK;
}

int LevelsBestIndex(sqlite3_vtab*, sqlite3_index_info* info) {
    int bound = -1, strict = -1;
    for (int i = 0; i < info->nConstraint; ++i) {
        const auto& c = info->aConstraint[i];
        // An argument counts when it is given as an equality whose value is already known in the
        // plan being tried.
        if (!c.usable || c.op != SQLITE_INDEX_CONSTRAINT_EQ) continue;
        if (c.iColumn == 1) bound = i;
        if (c.iColumn == 2) strict = i;
    }
    // Without both arguments the sequence has no end. Refusing makes SQLite look for a plan that
    // supplies them.
    if (bound < 0 || strict < 0) return SQLITE_CONSTRAINT;
    // The numbers start at 1 and set the order for LevelsFilter: the bound arrives as argv[0] and
    // strict as argv[1].
    info->aConstraintUsage[bound].argvIndex = 1;
    // Asks SQLite not to test the argument again on each row. LevelsColumn returns the level for
    // whichever column is read, so such a test would compare the level with the bound.
    info->aConstraintUsage[bound].omit = 1;
    info->aConstraintUsage[strict].argvIndex = 2;
    info->aConstraintUsage[strict].omit = 1;
    info->estimatedCost = 10;
    return SQLITE_OK;
}

int LevelsOpen(sqlite3_vtab*, sqlite3_vtab_cursor** out) {
    // The nothrow form reports a failed allocation as null, since an exception must not pass
    // through SQLite.
    auto* c = new (std::nothrow) LevelsCursor();
    if (!c) return SQLITE_NOMEM;
    *out = &c->base;
    return SQLITE_OK;
}

int LevelsClose(sqlite3_vtab_cursor* c) {
    delete reinterpret_cast<LevelsCursor*>(c);
    return SQLITE_OK;
}

int LevelsFilter(sqlite3_vtab_cursor* base, int, const char*, int argc, sqlite3_value** argv) {
    auto* c = reinterpret_cast<LevelsCursor*>(base);
    // Called at the start of each scan, and one cursor can be scanned repeatedly, for instance
    // inside a join, so the position is reset.
    c->level = 1;
    c->last = 0;
    // A null bound leaves last at 0, below the first level, so the scan ends at once without a
    // row.
    if (argc < 2 || sqlite3_value_type(argv[0]) == SQLITE_NULL) return SQLITE_OK;
    c->last = LastLevel(sqlite3_value_double(argv[0]), sqlite3_value_int(argv[1]) != 0);
    return SQLITE_OK;
}

int LevelsNext(sqlite3_vtab_cursor* base) {
    ++reinterpret_cast<LevelsCursor*>(base)->level;
    return SQLITE_OK;
}

int LevelsEof(sqlite3_vtab_cursor* base) {
    auto* c = reinterpret_cast<LevelsCursor*>(base);
    return c->level > c->last;
}

int LevelsColumn(sqlite3_vtab_cursor* base, sqlite3_context* ctx, int) {
    sqlite3_result_int64(ctx, reinterpret_cast<LevelsCursor*>(base)->level);
    return SQLITE_OK;
}

int LevelsRowid(sqlite3_vtab_cursor* base, sqlite_int64* id) {
    *id = reinterpret_cast<LevelsCursor*>(base)->level;
    return SQLITE_OK;
}

sqlite3_module MakeLevelsModule() {
    // Callbacks left null are features the table does not have. Without xCreate it can be used by
    // name with no CREATE VIRTUAL TABLE, and without xUpdate it is read-only.
    sqlite3_module m{};
    m.xConnect = LevelsConnect;
    m.xBestIndex = LevelsBestIndex;
    m.xDisconnect = LevelsDisconnect;
    m.xOpen = LevelsOpen;
    m.xClose = LevelsClose;
    m.xFilter = LevelsFilter;
    m.xNext = LevelsNext;
    m.xEof = LevelsEof;
    m.xColumn = LevelsColumn;
    m.xRowid = LevelsRowid;
    return m;
}

// SQLite keeps a pointer to the module, so it must live longer than the connections that use it.
const sqlite3_module kLevelsModule = MakeLevelsModule();

}  // namespace

// ---------------------------------------------------------------- session

DbSession::DbSession(Database& db, std::string user) : shared_(db), user_(std::move(user)) {
    // The open does not create a file, so the Database must have prepared it. NOMUTEX drops
    // SQLite's own locking, which means two threads must not use this connection at the same time.
    int rc = sqlite3_open_v2(db.Path().c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr);
    if (rc != SQLITE_OK) {
        sqlite3_close(db_);
        db_ = nullptr;
        throw std::runtime_error("cannot open the database");
    }
    // A lock held elsewhere is waited for up to ten seconds; after that SQLite reports busy and
    // LastError makes it ORA-00054.
    sqlite3_busy_timeout(db_, 10000);
    struct Fn { const char* name; int args; void (*fn)(sqlite3_context*, int, sqlite3_value**); bool det; };
    // Each entry has a name, an argument count with -1 for any number, the callback and whether it
    // is deterministic. A function with an optional argument is listed once per count. NEXTVAL and
    // CURRVAL must run on each call, so they are not marked deterministic.
    static const Fn fns[] = {
        {"ora_sysdate", 0, FnSysdate, true}, {"ora_systimestamp", 0, FnSystimestamp, false},
        {"ora_user", 0, FnUser, true}, {"ora_timezone", 0, FnTimeZone, true}, {"tz_offset", 1, FnTzOffset, true},
        {"ora_rowid", 1, FnRowid, true}, {"ora_date_add", 2, FnDateAdd, true},
        {"add_months", 2, FnAddMonths, true}, {"last_day", 1, FnLastDay, true},
        {"trunc", 1, FnTrunc, true}, {"trunc", 2, FnTrunc, true}, {"nvl", 2, FnNvl, true}, {"ora_concat", -1, FnConcat, true}, {"nvl2", 3, FnNvl2, true},
        {"decode", -1, FnDecode, true}, {"to_date", 1, FnToDate, true}, {"to_date", 2, FnToDate, true},
        {"to_timestamp", 1, FnToTimestamp, true}, {"to_timestamp", 2, FnToTimestamp, true},
        {"to_char", 1, FnToChar, true}, {"to_char", 2, FnToChar, true}, {"to_number", 1, FnToNumber, true},
        {"ora_nextval", 1, FnNextval, false}, {"ora_currval", 1, FnCurrval, false},
        {"lpad", 2, FnLpad, true}, {"lpad", 3, FnLpad, true}, {"rpad", 2, FnRpad, true}, {"rpad", 3, FnRpad, true},
        {"mod", 2, FnMod, true},
    };
    for (const Fn& f : fns)
        sqlite3_create_function_v2(db_, f.name, f.args, SQLITE_UTF8 | (f.det ? SQLITE_DETERMINISTIC : 0), this, f.fn, nullptr, nullptr, nullptr);
    // The functions above hold a pointer to this session, so it must not change its address while
    // the connection is open.
    sqlite3_create_module(db_, "ora_levels", &kLevelsModule, nullptr);
    // The address of user_ is safe to lend, because the destructor closes the connection before
    // the members are destroyed.
    RegisterColumnRules(db_, &user_);
    RegisterExactNumbers(db_);
    RegisterDivision(db_);
}

DbSession::~DbSession() {
    // Work that was not committed is undone when the session ends.
    if (inTxn_) sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close_v2(db_);
}

void DbSession::SetInterruptCheck(std::function<bool()> check) {
    interruptCheck_ = std::move(check);
    // SQLite calls back after about 20000 steps of its virtual machine, on the thread running the
    // statement. A result of 1 stops the statement, which LastError reports as ORA-01013. An empty
    // check passes 0, which removes the handler.
    sqlite3_progress_handler(db_, interruptCheck_ ? 20000 : 0, [](void* self) -> int {
        auto* s = static_cast<DbSession*>(self);
        return s->interruptCheck_ && s->interruptCheck_() ? 1 : 0;
    }, this);
}

void DbSession::Exec(const std::string& sql) {
    char* err = nullptr;
    int rc = sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &err);
    // The text can be freed at once because LastError reads the message from the connection. No
    // other call on db_ may come between the failure and LastError.
    sqlite3_free(err);
    if (rc != SQLITE_OK) throw LastError(rc);
}

void DbSession::BeginWork() {
    if (inTxn_) return;
    // IMMEDIATE takes the write lock now, so a conflict with another session shows up here and not
    // halfway through the work. A call inside an open transaction joins it.
    Exec("BEGIN IMMEDIATE");
    inTxn_ = true;
}

void DbSession::Commit() {
    if (!inTxn_) return;
    Exec("COMMIT");
    // Reached only if COMMIT worked. After a failure the transaction still counts as open, so the
    // caller can roll back or try again.
    inTxn_ = false;
}

void DbSession::Rollback() {
    if (!inTxn_) return;
    Exec("ROLLBACK");
    inTxn_ = false;
}

// Keeps one text for each second in which SYSDATE is read and returns the newest. Earlier ones
// stay because a running statement may still point to them; Prepare clears them.
const std::string* DbSession::SysdateText() {
    constexpr size_t kMaxKept = 100000;
    const time_t now = time(nullptr);
    if (sysdates_.empty() || now != sysdateSecond_) {
        // The limit bounds memory when a statement stays open for long: 100000 seconds of use are
        // nearly 28 hours. Null tells the caller to copy its text instead.
        if (sysdates_.size() >= kMaxKept) return nullptr;
        sysdates_.push_back(FormatDateTime(NowLocal(false), false, false));
        sysdateSecond_ = now;
    }
    return &sysdates_.back();
}

sqlite3_stmt* DbSession::Prepare(const std::string& sql) {
    // SYSDATE texts of earlier seconds go once no statement runs: nothing
    // holds them then (a statement that runs again reads SYSDATE again)
    if (sysdates_.size() > 1) {
        bool running = false;
        // A statement is busy from its first step until it finishes or is reset.
        for (sqlite3_stmt* p = sqlite3_next_stmt(db_, nullptr); p && !running; p = sqlite3_next_stmt(db_, p))
            running = sqlite3_stmt_busy(p) != 0;
        // The newest text stays, as it can still serve calls within the current second.
        if (!running) sysdates_.erase(sysdates_.begin(), sysdates_.end() - 1);
    }
    sqlite3_stmt* st = nullptr;
    // Compiles the first statement of the text; anything after it is ignored. The caller owns the
    // result and must finalize it.
    int rc = sqlite3_prepare_v2(db_, sql.c_str(), static_cast<int>(sql.size()), &st, nullptr);
    if (rc != SQLITE_OK) {
        sqlite3_finalize(st);
        throw LastError(rc);
    }
    // Text that is empty or holds just a comment compiles without an error but gives no statement.
    if (!st) throw OraErr(900, "invalid SQL statement");
    return st;
}

// Translates the connection's latest error, so it must be called right after the failing call. The
// message is searched before the result code is looked at, and special messages have to be tested
// before general ones.
SqlError DbSession::LastError(int rc) {
    std::string m = sqlite3_errmsg(db_);
    if (m.rfind("ORA-", 0) == 0) {
        // Messages from the SQL functions carry their own code: "ORA-01438: ..." gives 1438, and
        // the text is kept.
        int code = std::atoi(m.c_str() + 4);
        return SqlError(code, m);
    }
    // Returns what follows the key, or an empty text when the key is missing. "no such column:
    // foo" leaves "foo", which is reported as "FOO".
    auto after = [&](const char* key) { size_t p = m.find(key); return p == std::string::npos ? std::string() : m.substr(p + std::strlen(key)); };
    auto upper = [](std::string s) { for (char& ch : s) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch))); return s; };
    if (m.find("no such table") != std::string::npos) return OraErr(942, "table or view does not exist");
    if (m.find("no such column") != std::string::npos) return OraErr(904, "\"" + upper(after("no such column: ")) + "\": invalid identifier");
    if (m.find("no such function") != std::string::npos) return OraErr(904, "\"" + upper(after("no such function: ")) + "\": invalid identifier");
    if (m.find("already exists") != std::string::npos) return OraErr(955, "name is already used by an existing object");
    if (m.find("UNIQUE constraint failed") != std::string::npos || m.find("PRIMARY KEY") != std::string::npos)
        return OraErr(1, "unique constraint (" + upper(user_) + "." + upper(after("failed: ")) + ") violated");
    if (m.find("NOT NULL constraint failed") != std::string::npos) {
        std::string col = upper(after("failed: "));
        // SQLite names the column as table.column, and Oracle quotes both parts separately:
        // EMP.NAME becomes "EMP"."NAME" after the user.
        size_t dot = col.find('.');
        std::string tab = dot == std::string::npos ? "" : col.substr(0, dot);
        std::string c = dot == std::string::npos ? col : col.substr(dot + 1);
        return OraErr(1400, "cannot insert NULL into (\"" + upper(user_) + "\".\"" + tab + "\".\"" + c + "\")");
    }
    // Must precede the general CHECK test below, which would match this message too and report
    // ORA-02290.
    if (m.find("CHECK constraint failed: ora_len_") != std::string::npos)
        return OraErr(12899, "value too large for column \"" + after("ora_len_") + "\"");
    if (m.find("CHECK constraint failed") != std::string::npos)
        return OraErr(2290, "check constraint (" + upper(user_) + "." + upper(after("failed: ")) + ") violated");
    if (m.find("FOREIGN KEY") != std::string::npos) return OraErr(2291, "integrity constraint violated - parent key not found");
    if (rc == SQLITE_INTERRUPT) return OraErr(1013, "user requested cancel of current operation");
    if (rc == SQLITE_BUSY || rc == SQLITE_LOCKED) return OraErr(54, "resource busy and acquire with NOWAIT specified or timeout expired");
    if (m.find("syntax error") != std::string::npos || m.find("incomplete input") != std::string::npos)
        return OraErr(900, "invalid SQL statement");
    if (m.find("wrong number of arguments") != std::string::npos) return OraErr(909, "invalid number of arguments");
    // Anything not recognised keeps SQLite's own text, so the cause stays visible.
    return OraErr(604, "error occurred at recursive SQL level 1\n" + m);
}

// Looks a column up by its exact stored name. A failed query counts as not found, and out is then
// left unchanged.
bool DbSession::CatalogType(const std::string& table, const std::string& column, ColumnType& out) {
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db_, "SELECT typ, csfrm, prec, scale, size, nullable FROM ora_catalog WHERE tab = ?1 AND col = ?2",
                           -1, &st, nullptr) != SQLITE_OK) {
        sqlite3_finalize(st);
        return false;
    }
    sqlite3_bind_text(st, 1, table.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(st, 2, column.c_str(), -1, SQLITE_TRANSIENT);
    bool found = sqlite3_step(st) == SQLITE_ROW;
    if (found) {
        out.oraType = static_cast<uint8_t>(sqlite3_column_int(st, 0));
        out.csfrm = static_cast<uint8_t>(sqlite3_column_int(st, 1));
        out.precision = static_cast<int8_t>(sqlite3_column_int(st, 2));
        out.scale = static_cast<int8_t>(sqlite3_column_int(st, 3));
        out.size = static_cast<uint32_t>(sqlite3_column_int(st, 4));
        out.nullable = sqlite3_column_int(st, 5) != 0;
    }
    sqlite3_finalize(st);
    return found;
}

void DbSession::CatalogAdd(const std::string& table, const std::vector<ColumnDef>& cols) {
    // Table and column form the primary key, so rows left from an earlier table of the same name
    // would make the inserts fail.
    CatalogDrop(table);
    int pos = 1;
    for (const auto& c : cols) {
        sqlite3_stmt* st = Prepare("INSERT INTO ora_catalog VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9)");
        sqlite3_bind_text(st, 1, table.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(st, 2, c.name.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_int(st, 3, pos++);
        sqlite3_bind_int(st, 4, c.type.oraType);
        sqlite3_bind_int(st, 5, c.type.csfrm);
        sqlite3_bind_int(st, 6, c.type.precision);
        sqlite3_bind_int(st, 7, c.type.scale);
        sqlite3_bind_int64(st, 8, c.type.size);
        sqlite3_bind_int(st, 9, c.type.nullable ? 1 : 0);
        int rc = sqlite3_step(st);
        // Finalized before the check, so the statement is released even when the error is thrown.
        sqlite3_finalize(st);
        if (rc != SQLITE_DONE) throw LastError(rc);
    }
}

void DbSession::CatalogDrop(const std::string& table) {
    sqlite3_stmt* st = Prepare("DELETE FROM ora_catalog WHERE tab = ?1");
    sqlite3_bind_text(st, 1, table.c_str(), -1, SQLITE_TRANSIENT);
    // A table without catalog rows is not an error; the delete then removes nothing.
    sqlite3_step(st);
    sqlite3_finalize(st);
}

int64_t DbSession::NextVal(const std::string& seq) {
    // Reading and advancing happen under one lock, so two sessions cannot draw the same value.
    // With next 10 and increment 5 the call returns 10 and leaves 15. A rollback does not give the
    // value back, as the sequence lives outside the SQL transaction.
    std::lock_guard<std::mutex> g(shared_.seqLock);
    auto it = shared_.sequences.find(seq);
    if (it == shared_.sequences.end()) throw OraErr(2289, "sequence does not exist");
    int64_t v = it->second.next;
    it->second.next += it->second.increment;
    // Remembered for this session alone, which is where CurrVal looks.
    currval_[seq] = v;
    return v;
}

int64_t DbSession::CurrVal(const std::string& seq) {
    // No lock is taken, because this map belongs to the session and not to the shared database.
    // Values drawn by other sessions do not appear here.
    auto it = currval_.find(seq);
    if (it == currval_.end()) throw OraErr(8002, "sequence " + seq + ".CURRVAL is not yet defined in this session");
    return it->second;
}

// Parameter numbers start at 1, whereas the columns of ColumnValue start at 0. Texts and blobs are
// copied, so v may change or vanish before the statement runs.
void BindValue(sqlite3_stmt* st, int i, const SqlValue& v) {
    switch (v.kind) {
        case SqlValue::Int: sqlite3_bind_int64(st, i, v.i); break;
        case SqlValue::Real: sqlite3_bind_double(st, i, v.d); break;
        case SqlValue::Text: sqlite3_bind_text(st, i, v.s.data(), static_cast<int>(v.s.size()), SQLITE_TRANSIENT); break;
        case SqlValue::Blob: sqlite3_bind_blob(st, i, v.s.data(), static_cast<int>(v.s.size()), SQLITE_TRANSIENT); break;
        default: sqlite3_bind_null(st, i);
    }
}

SqlValue ColumnValue(sqlite3_stmt* st, int c) {
    switch (sqlite3_column_type(st, c)) {
        case SQLITE_INTEGER: return SqlValue::OfInt(sqlite3_column_int64(st, c));
        case SQLITE_FLOAT: return SqlValue::OfReal(sqlite3_column_double(st, c));
        case SQLITE_TEXT: {
            const char* p = reinterpret_cast<const char*>(sqlite3_column_text(st, c));
            // The length is passed explicitly, so a zero byte inside the text does not cut it
            // short. The pointer is fetched before the length, since fetching may convert the
            // value.
            return SqlValue::OfText(std::string(p, static_cast<size_t>(sqlite3_column_bytes(st, c))));
        }
        case SQLITE_BLOB: {
            const char* p = static_cast<const char*>(sqlite3_column_blob(st, c));
            return SqlValue::OfBlob(std::string(p ? p : "", static_cast<size_t>(sqlite3_column_bytes(st, c))));
        }
        default: return SqlValue{};
    }
}

}  // namespace tsrv
