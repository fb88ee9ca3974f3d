/*
 * Converts between PostgreSQL's text forms and the Oracle types the server speaks, in both
 * directions. For results, KindOf and TypeOfResult classify a column by its type id, and
 * PgRowWriter::Write then sends a field either straight from its text or through ValueOf and
 * EncodeValue. For binds, ParamOf and ArrayLiteral turn a SqlValue into parameter text, and
 * PgTypeOfBind gives the type id. Text that PostgreSQL cannot hold passes NulsStoredAsStandIns on
 * the way in and NulsFromStandIns on the way out, so the two must stay exact inverses. Only the
 * row writer keeps anything between calls: a decoding buffer.
 */
#include "pg/PgValues.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "protocol/ObjectTypes.h"
#include "protocol/TtcCodes.h"

namespace tsrv {

PgKind KindOf(unsigned oid, const OraTypeIds& ids) {
    switch (oid) {
        case pgoid::kNumeric: case pgoid::kInt2: case pgoid::kInt4: case pgoid::kInt8: case pgoid::kOid: return PgKind::Number;
        case pgoid::kFloat4: case pgoid::kFloat8: return PgKind::Float;
        case pgoid::kTimestamp: return PgKind::Timestamp;
        case pgoid::kPgDate: return PgKind::Date;
        case pgoid::kTimestampTz: return PgKind::TimestampTz;
        case pgoid::kInterval: return PgKind::Interval;
        case pgoid::kBytea: return PgKind::Bytea;
        case pgoid::kBool: return PgKind::Bool;
        case pgoid::kRefcursor: return PgKind::Refcursor;
        default: break;
    }
    // These ids come from the caller and can be 0. The test of oid against 0 keeps such an entry
    // from matching a column whose own oid is 0, which belongs to Text.
    if (oid == ids.date && oid != 0) return PgKind::Date;
    if (oid == ids.blob && oid != 0) return PgKind::Bytea;
    if (oid == ids.intervalYm && oid != 0) return PgKind::Interval;
    if (oid == ids.tstz && oid != 0) return PgKind::TimestampTz;
    if (oid == ids.rawText && oid != 0) return PgKind::RawText;
    return PgKind::Text;
}

ColumnType TypeOfResult(unsigned oid, int typmod, const OraTypeIds& ids) {
    ColumnType t;
    t.nullable = true;
    auto number = [&](int precision, int scale) {
        t.oraType = kNumber; t.csfrm = 0; t.size = 22;
        t.precision = static_cast<int8_t>(precision);
        t.scale = static_cast<int8_t>(scale);
    };
    switch (oid) {
        case pgoid::kNumeric:
            // PostgreSQL packs a numeric's modifier as (precision << 16 | scale) + 4, so anything
            // below 4 means none was declared.
            if (typmod >= 4) {
                int p = ((typmod - 4) >> 16) & 0xffff;
                // The scale is an 11-bit signed number; the xor and subtraction extend its sign.
                // For numeric(10,2) the modifier is 655366, giving 10 and 2; a stored scale of
                // 0x7fe gives 1022 - 1024 = -2.
                int s = (((typmod - 4) & 0x7ff) ^ 1024) - 1024;
                number(p, s);
            } else {
                // Precision 0 with scale -127 is how Oracle describes a NUMBER declared without
                // either; the integer types below use the same pair.
                number(0, -127);
            }
            return t;
        case pgoid::kInt2: case pgoid::kInt4: case pgoid::kInt8: case pgoid::kOid: number(0, -127); return t;
        case pgoid::kFloat4: t.oraType = kBinaryFloat; t.size = 4; t.csfrm = 0; return t;
        case pgoid::kFloat8: t.oraType = kBinaryDouble; t.size = 8; t.csfrm = 0; return t;
        case pgoid::kTimestamp:
            // A timestamp's modifier is its count of fractional digits as it stands, with no
            // offset of 4; a negative one means the default of 6.
            t.oraType = kTimestamp; t.size = 11; t.csfrm = 0; t.scale = static_cast<int8_t>(typmod >= 0 ? typmod : 6);
            return t;
        case pgoid::kTimestampTz:
            t.oraType = kTimestampTz; t.size = 13; t.csfrm = 0; t.scale = static_cast<int8_t>(typmod >= 0 ? typmod : 6);
            return t;
        case pgoid::kPgDate: t.oraType = kDate; t.size = 7; t.csfrm = 0; return t;
        case pgoid::kInterval: {
            // the field mask in the upper 16 bits: years or months alone make YEAR TO MONTH
            const int fields = typmod >= 0 ? (typmod >> 16) & 0x7fff : 0x7fff;
            // Bit 1 is the month and bit 2 the year. INTERVAL YEAR TO MONTH has the mask 6, and
            // nothing is left once both bits are cleared; INTERVAL DAY has 8, which stays, so it
            // becomes DAY TO SECOND.
            const bool ym = typmod >= 0 && (fields & ~((1 << 2) | (1 << 1))) == 0;
            if (ym) { t.oraType = kIntervalYM; t.size = 5; t.precision = 2; t.csfrm = 0; return t; }
            const int prec = typmod >= 0 ? typmod & 0xffff : 0xffff;
            // The low 16 bits hold the fractional digits, and 0xffff there means none were given:
            // interval(3) gets scale 3, a plain interval 6.
            t.oraType = kIntervalDS; t.size = 11; t.precision = 2; t.scale = static_cast<int8_t>(prec == 0xffff ? 6 : prec);
            t.csfrm = 0;
            return t;
        }
        case pgoid::kBytea: t.oraType = kRaw; t.size = 2000; t.csfrm = 0; return t;
        // Booleans travel as text: ValueOf gives TRUE or FALSE, and five characters hold the
        // longer one.
        case pgoid::kBool: t.oraType = kVarchar; t.size = 5; t.csfrm = 1; return t;
        case pgoid::kBpchar:
            // of no length (an expression's): its value has the blanks it has, none added
            t.oraType = typmod > 4 ? kChar : kVarchar; t.csfrm = 1;
            // The modifier of a character type is its length plus 4, so char(10) arrives as 14 and
            // gets size 10.
            t.size = typmod > 4 ? static_cast<uint32_t>(typmod - 4) : 2000;
            return t;
        case pgoid::kVarchar:
            t.oraType = kVarchar; t.csfrm = 1; t.size = typmod > 4 ? static_cast<uint32_t>(typmod - 4) : 4000;
            return t;
        case pgoid::kRefcursor: t.oraType = kCursor; t.size = 0; t.csfrm = 0; return t;
        default: break;
    }
    if (oid == ids.date && oid != 0) { t.oraType = kDate; t.size = 7; t.csfrm = 0; return t; }
    if (oid == ids.clob && oid != 0) { t.oraType = kClob; t.size = 4000; t.csfrm = 1; return t; }
    if (oid == ids.blob && oid != 0) { t.oraType = kBlob; t.size = 4000; t.csfrm = 0; return t; }
    if (oid == ids.bfile && oid != 0) { t.oraType = kBfile; t.size = 4000; t.csfrm = 0; return t; }
    if (oid == ids.rowid && oid != 0) { t.oraType = kRowid; t.size = 10; t.csfrm = 0; return t; }
    if (oid == ids.tstz && oid != 0) { t.oraType = kTimestampTz; t.size = 13; t.csfrm = 0; t.scale = 6; return t; }
    if (oid == ids.rawText && oid != 0) { t.oraType = kVarchar; t.size = 4000; t.csfrm = 1; return t; }
    t.oraType = kVarchar; t.csfrm = 1; t.size = 4000;
    return t;
}

// Works from the domain's name alone: the part before the first underscore picks the type, and the
// numbers after it give size, precision or scale. intervalds_2_6 splits into intervalds, 2 and 6.
bool TypeOfDomain(const std::string& name, ColumnType& t) {
    // kind_N[_c], kind_P[_S]
    const size_t u = name.find('_');
    const std::string kind = name.substr(0, u);
    const std::string rest = u == std::string::npos ? "" : name.substr(u + 1);
    // atoi stops at the first character that is no digit, so the rest "30_c" of varchar2_30_c
    // still gives 30. A name without a number gives 0.
    const int n = std::atoi(rest.c_str());
    const size_t u2 = rest.find('_');
    const std::string second = u2 == std::string::npos ? "" : rest.substr(u2 + 1);
    // The caller's t is reset before the name is known to match, so after a false result it no
    // longer holds what it held before.
    t = ColumnType{};
    t.nullable = true;
    if (kind == "varchar2" || kind == "nvarchar2" || kind == "char" || kind == "nchar") {
        t.oraType = kind == "char" || kind == "nchar" ? kChar : kVarchar;
        // A leading n marks the national character set, form 2; the other character types use form
        // 1, and types without characters use 0.
        t.csfrm = kind[0] == 'n' ? 2 : 1;
        t.size = static_cast<uint32_t>(n);
        return true;
    }
    if (kind == "raw") { t.oraType = kRaw; t.csfrm = 0; t.size = static_cast<uint32_t>(n); return true; }
    // INTEGER and SMALLINT: NUMBER(38)
    if (name == "integer") { t.oraType = kNumber; t.csfrm = 0; t.size = 22; t.precision = 38; t.scale = 0; return true; }
    // Oracle describes FLOAT as a NUMBER with a binary precision and scale -127, so float_126
    // becomes 126 and -127.
    if (kind == "float") { t.oraType = kNumber; t.csfrm = 0; t.size = 22; t.precision = static_cast<int8_t>(n); t.scale = -127; return true; }
    if (kind == "timestamp") { t.oraType = kTimestamp; t.csfrm = 0; t.size = 11; t.scale = static_cast<int8_t>(n); return true; }
    if (kind == "timestamptz") { t.oraType = kTimestampTz; t.csfrm = 0; t.size = 13; t.scale = static_cast<int8_t>(n); return true; }
    if (kind == "timestampltz") { t.oraType = kTimestampLtz; t.csfrm = 0; t.size = 11; t.scale = static_cast<int8_t>(n); return true; }
    if (kind == "intervalym") { t.oraType = kIntervalYM; t.csfrm = 0; t.size = 5; t.precision = static_cast<int8_t>(n); return true; }
    if (kind == "intervalds") {
        t.oraType = kIntervalDS; t.csfrm = 0; t.size = 11; t.precision = static_cast<int8_t>(n);
        t.scale = static_cast<int8_t>(std::atoi(second.c_str()));
        return true;
    }
    if (name == "clob" || name == "nclob") { t.oraType = kClob; t.csfrm = name == "nclob" ? 2 : 1; t.size = 4000; return true; }
    if (name == "rowid_col") { t.oraType = kRowid; t.csfrm = 0; t.size = 10; return true; }
    if (name == "blob") { t.oraType = kBlob; t.csfrm = 0; t.size = 4000; return true; }
    if (name == "bfile") { t.oraType = kBfile; t.csfrm = 0; t.size = 4000; return true; }
    if (name == "long") { t.oraType = kLong; t.csfrm = 1; t.size = 0; return true; }
    // Compared by the whole name, since the part before the underscore is "long" here too and
    // could not tell this domain from the plain one.
    if (name == "long_raw") { t.oraType = kLongRaw; t.csfrm = 0; t.size = 0; return true; }
    return false;
}

namespace {

// "2024-01-02 03:04:05.6+01" -> "2024-01-02 03:04:05.6 +01:00"
std::string ZoneText(const char* p, size_t n) {
    std::string s(p, n);
    size_t z = s.find_last_of("+-");
    // The date and time to the second take 19 characters, so a sign found earlier is a dash of the
    // date, not a zone. Texts such as "infinity" and "-infinity" also leave here unchanged.
    if (z == std::string::npos || z < 19) return s;
    std::string zone = s.substr(z);
    std::string head = s.substr(0, z);
    while (!head.empty() && head.back() == ' ') head.pop_back();
    // +HH[:MM[:SS]]
    int sign = zone[0] == '-' ? -1 : 1;
    int h = std::atoi(zone.c_str() + 1), m = 0;
    size_t c = zone.find(':');
    if (c != std::string::npos) m = std::atoi(zone.c_str() + c + 1);
    char b[16];
    // Hours and minutes are both written with two digits, so "+01" becomes "+01:00" and "+05:30"
    // keeps its minutes. Seconds of an offset are dropped.
    std::snprintf(b, sizeof b, " %c%02d:%02d", sign < 0 ? '-' : '+', h, m);
    return head + b;
}

// An ISO 8601 interval ("P1Y2M3DT4H5M6.5S", fields may be negative) as
// Oracle's text: "+YY-MM" for years and months alone, else "+DD HH:MM:SS.f"
// (the leading field of at least two digits, as Oracle's default precision).
std::string IntervalText(const char* p, size_t n) {
    double years = 0, months = 0, days = 0, hours = 0, minutes = 0, seconds = 0;
    // The letter M means months before the T and minutes after it, so the parser has to remember
    // whether it has passed the T.
    bool time = false;
    size_t i = 0;
    if (i < n && p[i] == 'P') ++i;
    while (i < n) {
        if (p[i] == 'T') { time = true; ++i; continue; }
        char* end = nullptr;
        std::string num;
        while (i < n && (p[i] == '-' || p[i] == '+' || p[i] == '.' || (p[i] >= '0' && p[i] <= '9'))) num.push_back(p[i++]);
        // A number at the very end with no unit letter after it is ignored; this also keeps p[i]
        // below from reading past the text.
        if (i >= n) break;
        double v = std::strtod(num.c_str(), &end);
        switch (p[i]) {
            case 'Y': years = v; break;
            case 'M': if (time) minutes = v; else months = v; break;
            case 'W': days += v * 7; break;
            case 'D': days += v; break;
            case 'H': hours = v; break;
            case 'S': seconds = v; break;
            default: break;
        }
        // Steps over the unit letter, known or not, so every pass makes progress.
        ++i;
    }
    char b[80];
    if (days == 0 && hours == 0 && minutes == 0 && seconds == 0) {
        // Years and months are joined into one count, which gives the result a single sign: P1Y2M
        // is 14 months, written "+01-02", and P-1Y-2M is -14, written "-01-02".
        long long total = static_cast<long long>(years * 12 + months);
        long long a = total < 0 ? -total : total;
        std::snprintf(b, sizeof b, "%c%02lld-%02lld", total < 0 ? '-' : '+', a / 12, a % 12);
        return b;
    }
    // whole microseconds of the time part, with days (a month of 30 days)
    long double micros = ((static_cast<long double>(years) * 12 + months) * 30 + days) * 86400e6L +
                         (static_cast<long double>(hours) * 3600 + minutes * 60) * 1e6L + static_cast<long double>(seconds) * 1e6L;
    // Adding all fields before splitting them again settles mixed signs: P1DT-1H becomes "+00
    // 23:00:00.000000". For P1DT2H3M4.5S the sum is 93784500000, which splits into 1 day and
    // 7384500000 microseconds and prints as "+01 02:03:04.500000".
    long long m = static_cast<long long>(std::llround(static_cast<double>(micros)));
    const bool neg = m < 0;
    if (neg) m = -m;
    long long d = m / 86400000000LL;
    long long r = m % 86400000000LL;
    std::snprintf(b, sizeof b, "%c%02lld %02lld:%02lld:%02lld.%06lld", neg ? '-' : '+', d, r / 3600000000LL,
                  r / 60000000LL % 60, r / 1000000LL % 60, r % 1000000LL);
    return b;
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

// Reads the n bytes of a field by its kind. Where v.ora is set here, it records the Oracle type
// beside the value; ParamOf and ArrayLiteral choose by that tag as well as by the value's own
// kind.
SqlValue ValueOf(const char* text, size_t n, PgKind kind) {
    switch (kind) {
        case PgKind::Number: {
            SqlValue v = NumericValue(std::string(text, n));
            return v;
        }
        case PgKind::Float: {
            std::string s(text, n);
            double d;
            if (s == "Infinity") d = HUGE_VAL;
            else if (s == "-Infinity") d = -HUGE_VAL;
            else if (s == "NaN") d = std::nan("");
            else d = std::strtod(s.c_str(), nullptr);
            SqlValue v = SqlValue::OfReal(d);
            v.ora = kBinaryDouble;
            return v;
        }
        case PgKind::TimestampTz: {
            SqlValue v = SqlValue::OfText(ZoneText(text, n));
            v.ora = kTimestampTz;
            return v;
        }
        case PgKind::Date: case PgKind::Timestamp: {
            SqlValue v = SqlValue::OfText(std::string(text, n));
            v.ora = kind == PgKind::Date ? kDate : kTimestamp;
            return v;
        }
        case PgKind::Interval: return SqlValue::OfText(IntervalText(text, n));
        case PgKind::Bytea: case PgKind::RawText: {
            std::string out;
            // PostgreSQL writes bytea as \x and two hex digits a byte, so \x4142 gives the two
            // bytes 0x41 and 0x42. Text without that prefix is taken as the bytes themselves.
            if (n >= 2 && text[0] == '\\' && text[1] == 'x') {
                out.reserve((n - 2) / 2);
                for (size_t i = 2; i + 1 < n; i += 2) out.push_back(static_cast<char>(HexDigit(text[i]) << 4 | HexDigit(text[i + 1])));
            } else {
                out.assign(text, n);
            }
            SqlValue v = SqlValue::OfBlob(std::move(out));
            // RawText is held as bytes like a bytea but tagged as VARCHAR, since the column is a
            // character one.
            v.ora = kind == PgKind::RawText ? uint8_t(kVarchar) : uint8_t(kRaw);
            return v;
        }
        case PgKind::Bool: return SqlValue::OfText(n > 0 && text[0] == 't' ? "TRUE" : "FALSE");
        case PgKind::Refcursor: break;
        case PgKind::Text: return SqlValue::OfText(NulsFromStandIns(text, n));
    }
    return SqlValue::OfText(std::string(text, n));
}

namespace {
// Stand-ins (see ora.text_of_bytes): NUL is U+10FFFD, a byte 0x80-0xFF that
// is not UTF-8 is U+10FE00 plus the byte; in UTF-8 all begin F4 8F.
constexpr char kNulStandIn[] = "\xF4\x8F\xBF\xBD";  // U+10FFFD in UTF-8
constexpr size_t kStandInSize = 4;
// ORA-01460: unimplemented or unreasonable conversion requested
constexpr int kUnreasonableConversion = 1460;

// The byte the stand-in at p (4 bytes there) stands for; -1: none.
int StandInByte(const unsigned char* p) {
    if (p[0] != 0xF4 || p[1] != 0x8F) return -1;
    if (p[2] == 0xBF && p[3] == 0xBD) return 0;
    // The third byte supplies bit 6 and the fourth the low six bits. F4 8F BA 80 gives 0x80; F4 8F
    // BB A9 gives 0x80 + 0x40 + 0x29 = 0xE9.
    if ((p[2] == 0xBA || p[2] == 0xBB) && p[3] >= 0x80 && p[3] <= 0xBF) return 0x80 + ((p[2] - 0xBA) << 6) + (p[3] - 0x80);
    return -1;
}

// The length of the UTF-8 sequence at p (left bytes there); 0: not UTF-8.
size_t Utf8Length(const unsigned char* p, size_t left) {
    // Needs at least one byte at p. A NUL counts as a valid sequence of length 1, so callers that
    // must catch it test for it first.
    const unsigned c = p[0];
    size_t len = c < 0x80 ? 1 : c >= 0xC2 && c <= 0xDF ? 2 : c >= 0xE0 && c <= 0xEF ? 3 : c >= 0xF0 && c <= 0xF4 ? 4 : 0;
    if (len <= 1) return len;
    if (len > left) return 0;
    const unsigned c1 = p[1];
    // The second byte has a narrower range after some lead bytes: this refuses overlong forms (E0,
    // F0), surrogates (ED) and code points above U+10FFFF (F4). ED A0 80, for example, would be
    // U+D800 and gives 0.
    if ((c == 0xE0 && c1 < 0xA0) || (c == 0xED && c1 > 0x9F) || (c == 0xF0 && c1 < 0x90) || (c == 0xF4 && c1 > 0x8F)) return 0;
    for (size_t k = 1; k < len; ++k)
        if ((p[k] & 0xC0) != 0x80) return 0;
    return len;
}

}  // namespace

std::string NulsStoredAsStandIns(std::string s) {
    // a stand-in itself cannot be stored: it would come back as a byte
    if (HasNulStandIn(s.data(), s.size()))
        throw OraErr(kUnreasonableConversion, "unimplemented or unreasonable conversion requested");
    const auto* p = reinterpret_cast<const unsigned char*>(s.data());
    const size_t n = s.size();
    size_t i = 0;
    for (size_t len; i < n && p[i] != 0 && (len = Utf8Length(p + i, n - i)) > 0;) i += len;
    if (i == n) return s;
    // a NUL or a byte that is not UTF-8 (a client sent the bytes as they are)
    std::string out(s, 0, i);
    // Each replaced byte grows from one to four, so the 16 spare bytes cover five of them before
    // the string has to grow again.
    out.reserve(n + 16);
    while (i < n) {
        const size_t len = p[i] == 0 ? 0 : Utf8Length(p + i, n - i);
        if (len > 0) {
            out.append(s, i, len);
            i += len;
            continue;
        }
        const unsigned c = p[i++];
        if (c == 0) {
            out.append(kNulStandIn, kStandInSize);
        } else {
            // The four pushes below are the UTF-8 encoding of v. For c = 0xE9, v is U+10FEE9 and
            // the bytes are F4 8F BB A9, which StandInByte turns back into 0xE9.
            const unsigned v = 0x10FE00 + c;  // U+10FE80 - U+10FEFF
            out.push_back(static_cast<char>(0xF0 | (v >> 18)));
            out.push_back(static_cast<char>(0x80 | ((v >> 12) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | ((v >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (v & 0x3F)));
        }
    }
    return out;
}

bool HasNulStandIn(const char* p, size_t n) {
    const auto* u = reinterpret_cast<const unsigned char*>(p);
    // The search leaves out the last three bytes, so a match always has the four bytes that
    // StandInByte reads. Most text has no F4 byte at all, and one memchr settles it.
    for (const void* at; n >= kStandInSize && (at = std::memchr(u, 0xF4, n - kStandInSize + 1)) != nullptr;) {
        const auto* f = static_cast<const unsigned char*>(at);
        if (StandInByte(f) >= 0) return true;
        // n has to shrink before u moves, because the distance is measured from the old u.
        n -= static_cast<size_t>(f + 1 - u);
        u = f + 1;
    }
    return false;
}

std::string NulsFromStandIns(const char* p, size_t n) {
    std::string out(p, n);
    if (!HasNulStandIn(p, n)) return out;
    const auto* u = reinterpret_cast<const unsigned char*>(p);
    size_t w = 0;
    for (size_t r = 0; r < n;) {
        const int b = r + kStandInSize <= n ? StandInByte(u + r) : -1;
        if (b >= 0) {
            // Four bytes read become one written, so w never gets ahead of r and the copy can be
            // overwritten in place; resize then cuts off the rest. The result need not be valid
            // UTF-8.
            out[w++] = static_cast<char>(b);
            r += kStandInSize;
        } else {
            out[w++] = p[r++];
        }
    }
    out.resize(w);
    return out;
}

namespace {

std::string DoubleText(double d) {
    if (std::isnan(d)) return "NaN";
    if (std::isinf(d)) return d < 0 ? "-Infinity" : "Infinity";
    char b[40];
    // 17 significant digits are enough for a double to read back as the same value. The special
    // values above use PostgreSQL's spellings, the ones ValueOf recognises.
    std::snprintf(b, sizeof b, "%.17g", d);
    return b;
}

// Oracle's interval texts in PostgreSQL's: each field with its sign.
std::string PgInterval(const std::string& oracle, bool ym) {
    DateTime unused;
    (void)unused;
    const char* p = oracle.c_str();
    bool neg = *p == '-';
    if (*p == '+' || *p == '-') ++p;
    char b[96];
    // Oracle has one sign for the whole interval, but PostgreSQL reads a sign per field, so it is
    // repeated: "-01 02:03:04.5" becomes "-1 days -02:03:04.500000". Written once, it would negate
    // the days and add the time.
    const char sign = neg ? '-' : '+';
    if (ym) {
        long long y = std::atoll(p);
        // The leading sign has been skipped by now, so the first dash is the one between years and
        // months; "+01-02" gives "+1 years +2 months".
        const char* m = std::strchr(p, '-');
        long long mo = m ? std::atoll(m + 1) : 0;
        std::snprintf(b, sizeof b, "%c%lld years %c%lld months", sign, y, sign, mo);
        return b;
    }
    long long d = std::atoll(p);
    const char* t = std::strchr(p, ' ');
    int h = 0, mi = 0;
    double s = 0;
    // If there is no time part, hours, minutes and seconds keep their zeros.
    if (t) std::sscanf(t + 1, "%d:%d:%lf", &h, &mi, &s);
    std::snprintf(b, sizeof b, "%c%lld days %c%02d:%02d:%09.6f", sign, d, sign, h, mi, s);
    return b;
}

}  // namespace

// An id of 0 leaves the type for PostgreSQL to infer. TIMESTAMP WITH TIME ZONE and INTERVAL YEAR
// TO MONTH fall back to a built-in type when their own id is 0, while the date and LOB ids are
// passed on as they are.
unsigned PgTypeOfBind(uint8_t oraType, const OraTypeIds& ids) {
    switch (oraType) {
        case kNumber: case kBinaryInteger: return pgoid::kNumeric;
        case kBinaryDouble: return pgoid::kFloat8;
        case kBinaryFloat: return pgoid::kFloat4;
        case kDate: return ids.date;
        case kTimestamp: return pgoid::kTimestamp;
        case kTimestampTz: return ids.tstz ? ids.tstz : pgoid::kTimestampTz;
        case kTimestampLtz: return pgoid::kTimestampTz;
        case kIntervalDS: return pgoid::kInterval;
        case kIntervalYM: return ids.intervalYm ? ids.intervalYm : pgoid::kInterval;
        case kRaw: case kLongRaw: return pgoid::kBytea;
        case kClob: return ids.clob;
        case kBlob: return ids.blob;
        case kBfile: return ids.bfile;
        case kBoolean: return pgoid::kBool;
        case kCursor: return pgoid::kRefcursor;
        case kNamedType: return 0;  // an object's type is its value's (PostgreSQL infers it without one)
        default: return pgoid::kText;
    }
}

// Keep these names in step with PgTypeOfBind when adding a type. They differ in that INTERVAL YEAR
// TO MONTH is the plain interval here, and a named type falls to text instead of being left open.
std::string PgTypeNameOfBind(uint8_t oraType, bool array) {
    std::string t;
    switch (oraType) {
        case kNumber: case kBinaryInteger: t = "numeric"; break;
        case kBinaryDouble: t = "double precision"; break;
        case kBinaryFloat: t = "real"; break;
        case kDate: t = "ora.date"; break;
        case kTimestamp: t = "timestamp"; break;
        case kTimestampTz: t = "ora.tstz"; break;
        case kTimestampLtz: t = "timestamptz"; break;
        case kIntervalDS: case kIntervalYM: t = "interval"; break;
        case kRaw: case kLongRaw: t = "bytea"; break;
        case kClob: t = "ora.clob"; break;
        case kBlob: t = "ora.blob"; break;
        case kBfile: t = "ora.bfile"; break;
        case kBoolean: t = "boolean"; break;
        case kCursor: t = "refcursor"; break;
        default: t = "pg_catalog.text"; break;
    }
    return array ? t + "[]" : t;
}

PgParam ParamOf(const SqlValue& v, const OraTypeIds& ids) {
    PgParam p;
    // A first choice from the Oracle type alone; the branches below replace it where the value's
    // kind or a NULL asks for another.
    p.type = PgTypeOfBind(v.ora, ids);
    // an object's text, typed by its PostgreSQL type (which travels in i)
    if (v.ora == kNamedType) {
        p.type = static_cast<unsigned>(v.i);
        p.isNull = v.IsNull();
        p.value = v.s;
        return p;
    }
    if (v.IsNull()) {
        // a NULL bound as text is NULL of whatever type its place takes, as
        // Oracle converts a VARCHAR2 to a NUMBER, DATE or RAW there
        if (p.type == pgoid::kText) p.type = 0;
        return p;
    }
    p.isNull = false;
    switch (v.kind) {
        // Without an Oracle type (ora is 0) the first choice would be text, so a number takes its
        // type from its own kind: numeric here, float8 for a Real.
        case SqlValue::Int: p.value = std::to_string(v.i); if (v.ora == 0) p.type = pgoid::kNumeric; break;
        case SqlValue::Real:
            p.value = DoubleText(v.d);
            if (v.ora != kBinaryFloat) p.type = v.ora == 0 ? pgoid::kFloat8 : p.type;
            break;
        case SqlValue::Blob:
            p.value = v.s;
            p.binary = true;
            // a BLOB stays one (selected back, it describes as BLOB)
            p.type = v.ora == kBlob && ids.blob != 0 ? ids.blob : pgoid::kBytea;
            break;
        case SqlValue::Text:
            if (v.ora == kIntervalDS || v.ora == kIntervalYM) p.value = PgInterval(v.s, v.ora == kIntervalYM);
            else p.value = NulsStoredAsStandIns(v.s);
            break;
        default: break;
    }
    return p;
}

// Gives "{}" for no elements. An element's text is formed as in ParamOf, except that bytes become
// hex, since a literal has no binary form.
std::string ArrayLiteral(const std::vector<SqlValue>& elements) {
    std::string out = "{";
    for (size_t k = 0; k < elements.size(); ++k) {
        if (k) out += ",";
        const SqlValue& e = elements[k];
        if (e.IsNull()) { out += "NULL"; continue; }
        std::string text;
        if (e.kind == SqlValue::Int) text = std::to_string(e.i);
        else if (e.kind == SqlValue::Real) text = DoubleText(e.d);
        else if (e.kind == SqlValue::Blob) {
            text = "\\x" + Hex(reinterpret_cast<const uint8_t*>(e.s.data()), e.s.size());
        } else if (e.ora == kIntervalDS || e.ora == kIntervalYM) text = PgInterval(e.s, e.ora == kIntervalYM);
        else text = NulsStoredAsStandIns(e.s);
        // Every element but a NULL is quoted, which keeps commas, braces, empty strings and the
        // word NULL as data. Quotes and backslashes inside are escaped, so \x41 is written as
        // \\x41 within its quotes.
        out += "\"";
        for (char c : text) {
            if (c == '"' || c == '\\') out += '\\';
            out += c;
        }
        out += "\"";
    }
    return out + "}";
}

std::vector<SqlValue> ArrayElements(const std::string& text, PgKind kind) {
    std::vector<SqlValue> out;
    size_t i = 0, n = text.size();
    // an optional dimension decoration: [1:3]={...}
    if (i < n && text[i] == '[') {
        size_t eq = text.find('=');
        // The bounds are skipped and not kept: [5:6]={a,b} gives the same two elements as {a,b}.
        if (eq != std::string::npos) i = eq + 1;
    }
    // Text that does not begin with a brace gives no elements instead of an error.
    if (i >= n || text[i] != '{') return out;
    ++i;
    while (i < n && text[i] != '}') {
        std::string item;
        bool quoted = false;
        if (text[i] == '"') {
            quoted = true;
            ++i;
            while (i < n && text[i] != '"') {
                // Skips the backslash and takes the next character as it is, undoing the escapes
                // that ArrayLiteral writes.
                if (text[i] == '\\' && i + 1 < n) ++i;
                item.push_back(text[i++]);
            }
            ++i;
        } else {
            while (i < n && text[i] != ',' && text[i] != '}') item.push_back(text[i++]);
        }
        // Only the bare word is a null; "NULL" in quotes is a four-letter text, hence the quoted
        // flag.
        if (!quoted && item == "NULL") out.emplace_back();
        else out.push_back(ValueOf(item.data(), item.size(), kind));
        if (i < n && text[i] == ',') ++i;
    }
    return out;
}

// Writes the message code and then one field per column, in order. The fields carry no column
// number, so each branch must write its column's whole field before it continues, or the client
// misreads the columns after it.
void PgRowWriter::Write(const PgResult& r, int row, TtcWriter& w) {
    const size_t n = cols_.size();
    w.UB1(kMsgRowData);
    for (size_t c = 0; c < n; ++c) {
        const ColumnType& t = cols_[c];
        const int col = static_cast<int>(c);
        // Marks columns whose field is followed by two more zero bytes, here for a null and below
        // after plain text and after the general encoding.
        const bool longType = t.oraType == kLong || t.oraType == kLongRaw || t.trailer;
        if (r.IsNull(row, col)) {
            if (t.oraType == kNamedType) {
                WriteObjectColumn(nullptr, w);
                continue;
            }
            if (t.oraType == kRef) {
                w.UB1(0);
                continue;
            }
            w.UB1(0);
            if (longType) { w.UB1(0); w.UB1(0); }
            continue;
        }
        const char* v = r.Value(row, col);
        const size_t len = static_cast<size_t>(r.Length(row, col));
        const PgKind kind = kinds_[c];
        if (t.oraType == kRef) {
            // a REF: its bytes as one run
            Bytes ref;
            // An exception here, or below for a missing LOB writer, leaves the message code and
            // the earlier columns already in w.
            if (!RefBytesOfPgText(std::string_view(v, len), ref)) throw OraErr(22880, "invalid REF");
            w.Run(ref);
            continue;
        }
        if (t.oraType == kNamedType) {
            static const ObjLobs none;
            Bytes img = PickleImage(t.object->type, ObjValueOfPgText(*t.object, std::string_view(v, len), objLobs_ ? *objLobs_ : none));
            WriteObjectColumn(&img, w);
            continue;
        }
        if (t.oraType == kClob || t.oraType == kBlob || t.oraType == kBfile || t.oraType == kCursor) {
            // LOBs and cursors are written by the callback, which gets the column's index; without
            // one such a column cannot be sent and fails with ORA-03115.
            if (!lobs_) throw OraErr(3115, "unsupported network datatype or representation");
            (*lobs_)(ValueOf(v, len, kind), t, c, w);
            continue;
        }
        // Plain text goes out straight from the result, with no SqlValue built. National text
        // (form 2) is left to EncodeValue below. An empty text is sent as the same zero byte as a
        // null, which is what Oracle takes it for.
        if (kind == PgKind::Text && (t.oraType == kVarchar || t.oraType == kLong) && t.csfrm != 2) {
            if (len == 0) w.UB1(0);
            else if (HasNulStandIn(v, len)) w.Run(NulsFromStandIns(v, len));
            else w.Run(v, len);
            if (longType) { w.UB1(0); w.UB1(0); }
            continue;
        }
        if (t.oraType == kRowid) {
            WriteRowidValue(std::string(v, len), w);
            continue;
        }
        if (kind == PgKind::Number && t.oraType == kNumber) {
            uint8_t img[24];
            // A length of 0 means the direct conversion did not take this text, and EncodeNumber
            // handles it instead.
            if (const size_t k = NumberTextImage(std::string_view(v, len), img)) w.Run(img, k);
            else w.Run(EncodeNumber(std::string(v, len)));
            continue;
        }
        if (((kind == PgKind::Bytea && t.oraType == kRaw) || (kind == PgKind::RawText && t.oraType == kVarchar && t.csfrm != 2)) &&
            len >= 2 && v[0] == '\\' && v[1] == 'x') {
            // hex text: decoded into the writer's buffer
            const size_t bytes = (len - 2) / 2;
            if (bytes == 0) { w.UB1(0); continue; }
            // The buffer only grows and is reused from row to row, so its size may exceed this
            // value's; the write below must use bytes, not raw_.size(). For \x4142, len is 6 and
            // bytes is 2.
            raw_.resize(std::max(raw_.size(), bytes));
            for (size_t i = 0; i < bytes; ++i) raw_[i] = static_cast<uint8_t>(HexDigit(v[2 + 2 * i]) << 4 | HexDigit(v[3 + 2 * i]));
            w.Run(raw_.data(), bytes);
            continue;
        }
        if (kind == PgKind::Date && t.oraType == kDate) {
            uint8_t img[7];
            // If the text does not convert directly, control falls through to the general encoding
            // below.
            if (DateTextImage(std::string_view(v, len), img)) {
                w.Run(img, 7);
                continue;
            }
        }
        // The general path for whatever pairs of kind and type no branch above took; an empty
        // encoding is sent like a null.
        Bytes img = EncodeValue(ValueOf(v, len, kind), t);
        if (img.empty()) w.UB1(0);
        else w.Run(img);
        if (longType) { w.UB1(0); w.UB1(0); }
    }
}

}  // namespace tsrv
