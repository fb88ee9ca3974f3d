#include "protocol/Values.h"

#include "protocol/ObjectTypes.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string_view>


namespace tsrv {

SqlError OraErr(int code, const std::string& text) {
    char head[32];
    std::snprintf(head, sizeof head, "ORA-%05d: ", code);
    return SqlError(code, head + text);
}

SqlError Placed(const SqlError& e, const std::string& text) {
    if (e.near.empty() || e.offset != 0) return e;
    auto wordChar = [](char ch) {
        return std::isalnum(static_cast<unsigned char>(ch)) || ch == '_' || ch == '$' || ch == '#' || (static_cast<uint8_t>(ch) & 0x80);
    };
    auto same = [&](size_t k) {
        const std::string& w = e.near;
        if (k + w.size() > text.size()) return false;
        for (size_t j = 0; j < w.size(); ++j)
            if (std::toupper(static_cast<unsigned char>(text[k + j])) != std::toupper(static_cast<unsigned char>(w[j]))) return false;
        return k + w.size() == text.size() || !wordChar(text[k + w.size()]) || !wordChar(w.back());
    };
    // the words of the text, literals, quoted names and comments aside
    size_t at = std::string::npos;
    int seen = 0;
    for (size_t k = 0; k < text.size() && at == std::string::npos;) {
        const char c = text[k];
        if (c == '\'' || c == '"') {
            size_t end = text.find(c, k + 1);
            k = end == std::string::npos ? text.size() : end + 1;
        } else if (c == '-' && k + 1 < text.size() && text[k + 1] == '-') {
            size_t end = text.find('\n', k);
            k = end == std::string::npos ? text.size() : end;
        } else if (c == '/' && k + 1 < text.size() && text[k + 1] == '*') {
            size_t end = text.find("*/", k + 2);
            k = end == std::string::npos ? text.size() : end + 2;
        } else if (wordChar(c)) {
            size_t end = k;
            while (end < text.size() && wordChar(text[end])) ++end;
            if ((k == 0 || text[k - 1] != ':') && same(k) && seen++ == e.nearCount) at = k;
            k = end;
        } else {
            if (!wordChar(e.near[0]) && same(k) && seen++ == e.nearCount) at = k;
            ++k;
        }
    }
    if (at == std::string::npos) return e;
    int line = 1, column = 1;
    for (size_t k = 0; k < at; ++k) {
        if (text[k] == '\n') { ++line; column = 1; }
        else if ((static_cast<uint8_t>(text[k]) & 0xC0) != 0x80) ++column;
    }
    std::string msg = e.what();
    const std::string from = "line 1, column 1:", to = "line " + std::to_string(line) + ", column " + std::to_string(column) + ":";
    for (size_t p = msg.find(from); p != std::string::npos; p = msg.find(from, p + to.size())) msg.replace(p, from.size(), to);
    SqlError out(e.code, msg);
    out.offset = static_cast<int>(at);
    return out;
}

uint32_t BufferSize(const ColumnType& t) {
    switch (t.oraType) {
        case kNumber: return 22;
        case kDate: return 7;
        case kTimestamp: case kTimestampLtz: return 11;
        case kTimestampTz: return 13;
        case kBinaryFloat: return 4;
        case kBinaryDouble: return 8;
        case kIntervalDS: return 11;
        case kIntervalYM: return 5;
        case kCursor: return 8;  // not 0: a column of size 0 is NULL in every row
        case kNamedType: return 2000;
        case kRef: return 36;
        case kVarchar: case kChar: return t.csfrm == 2 ? t.size * 2 : t.size;
        default: return t.size;
    }
}

// ---------------------------------------------------------------- NUMBER

namespace {

// Splits a decimal text into significant digits and the position of the
// decimal point relative to them (value = 0.DIGITS x 10^point).
bool ParseDecimal(const std::string& text, bool& negative, std::string& digits, long& point) {
    size_t i = 0, n = text.size();
    while (i < n && (text[i] == ' ' || text[i] == '\t')) ++i;
    while (n > i && (text[n - 1] == ' ' || text[n - 1] == '\t')) --n;
    negative = false;
    if (i < n && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    digits.clear();
    point = 0;
    bool seenDot = false, any = false;
    for (; i < n; ++i) {
        char c = text[i];
        if (c >= '0' && c <= '9') {
            any = true;
            if (digits.empty() && c == '0') {
                if (seenDot) --point;
                continue;
            }
            digits.push_back(c);
            if (!seenDot) ++point;
        } else if (c == '.' && !seenDot) {
            seenDot = true;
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
        if (i >= n) return false;
        long e = 0;
        for (; i < n; ++i) {
            if (text[i] < '0' || text[i] > '9') return false;
            if (e < 100000) e = e * 10 + (text[i] - '0');
        }
        point += eneg ? -e : e;
    }
    while (!digits.empty() && digits.back() == '0') digits.pop_back();
    return true;
}

}  // namespace

Bytes EncodeNumber(const std::string& decimal) {
    bool negative;
    std::string digits;
    long point;
    if (!ParseDecimal(decimal, negative, digits, point)) throw OraErr(1722, "invalid number");
    if (digits.empty()) return Bytes{0x80};
    if (point % 2 != 0) { digits.insert(digits.begin(), '0'); ++point; }
    if (digits.size() % 2) digits.push_back('0');
    std::vector<int> pairs;
    for (size_t i = 0; i < digits.size(); i += 2) pairs.push_back((digits[i] - '0') * 10 + digits[i + 1] - '0');
    long exp100 = point / 2 - 1;
    if (pairs.size() > 20) {
        bool up = pairs[20] >= 50;
        pairs.resize(20);
        for (int k = 19; up && k >= 0; --k) {
            if (++pairs[k] == 100) { pairs[k] = 0; up = true; } else { up = false; }
        }
        if (up) { pairs.insert(pairs.begin(), 1); pairs.resize(20); ++exp100; }
    }
    while (!pairs.empty() && pairs.back() == 0) pairs.pop_back();
    if (exp100 > 62) throw OraErr(1426, "numeric overflow");
    if (exp100 < -65 || pairs.empty()) return Bytes{0x80};
    Bytes out;
    if (!negative) {
        out.push_back(static_cast<uint8_t>(193 + exp100));
        for (int p : pairs) out.push_back(static_cast<uint8_t>(p + 1));
    } else {
        out.push_back(static_cast<uint8_t>(62 - exp100));
        for (int p : pairs) out.push_back(static_cast<uint8_t>(101 - p));
        if (pairs.size() < 20) out.push_back(102);
    }
    return out;
}

std::string DecodeNumber(const uint8_t* p, size_t n) {
    if (n == 0 || n > 22) throw ProtocolError("bad NUMBER length");
    if (n == 1 && p[0] == 0x80) return "0";
    bool positive = p[0] & 0x80;
    long exp100 = positive ? long(p[0]) - 193 : 62 - long(p[0]);
    std::string s;
    for (size_t i = 1; i < n; ++i) {
        int d = positive ? p[i] - 1 : 101 - p[i];
        if (!positive && p[i] == 102 && i == n - 1) break;
        if (d < 0 || d > 99) throw ProtocolError("bad NUMBER digit");
        s.push_back(static_cast<char>('0' + d / 10));
        s.push_back(static_cast<char>('0' + d % 10));
    }
    long point = (exp100 + 1) * 2;
    while (!s.empty() && s[0] == '0') { s.erase(0, 1); --point; }
    while (!s.empty() && s.back() == '0') s.pop_back();
    if (s.empty()) return "0";
    std::string out = positive ? "" : "-";
    if (point <= 0) out += "0." + std::string(static_cast<size_t>(-point), '0') + s;
    else if (point >= static_cast<long>(s.size())) out += s + std::string(static_cast<size_t>(point) - s.size(), '0');
    else out += s.substr(0, static_cast<size_t>(point)) + "." + s.substr(static_cast<size_t>(point));
    return out;
}

namespace {

// The integer 0.DIGITS x 10^point, when it is one that fits 64 bits.
bool FitsInt64(bool negative, const std::string& digits, long point, int64_t& out) {
    if (point < static_cast<long>(digits.size()) || point > 19) return false;
    uint64_t v = 0;  // below 10^19, within 64 bits
    for (char c : digits) v = v * 10 + static_cast<uint64_t>(c - '0');
    for (long k = static_cast<long>(digits.size()); k < point; ++k) v *= 10;
    const uint64_t limit = negative ? uint64_t(1) << 63 : (uint64_t(1) << 63) - 1;
    if (v > limit) return false;
    out = negative ? static_cast<int64_t>(uint64_t(0) - v) : static_cast<int64_t>(v);
    return true;
}

}  // namespace

SqlValue NumericValue(const std::string& decimal) {
    bool negative;
    std::string digits;
    long point;
    if (!ParseDecimal(decimal, negative, digits, point)) throw OraErr(1722, "invalid number");
    SqlValue v;
    if (digits.empty()) v = SqlValue::OfInt(0);
    else {
        int64_t whole;
        if (FitsInt64(negative, digits, point, whole)) v = SqlValue::OfInt(whole);
        else v = SqlValue::OfText(decimal);
    }
    v.ora = kNumber;
    return v;
}

bool ValueAsDecimal(const SqlValue& v, std::string& out) {
    switch (v.kind) {
        case SqlValue::Int: out = std::to_string(v.i); return true;
        case SqlValue::Real: {
            if (!std::isfinite(v.d)) return false;
            char b[40];
            auto r = std::to_chars(b, b + sizeof b, v.d, std::chars_format::general, 15);
            out.assign(b, r.ptr);
            return true;
        }
        case SqlValue::Text: {
            bool neg;
            std::string digits;
            long point;
            if (!ParseDecimal(v.s, neg, digits, point)) return false;
            out = v.s;
            return true;
        }
        default: return false;
    }
}

// ---------------------------------------------------------------- dates

namespace {

int64_t DaysFromCivil(int y, int m, int d) {
    y -= m <= 2;
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

void CivilFromDays(int64_t z, int& y, int& m, int& d) {
    z += 719468;
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = static_cast<unsigned>(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const int64_t yy = static_cast<int64_t>(yoe) + era * 400;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    y = static_cast<int>(yy + (m <= 2));
}

// Moves a date-time by a number of minutes.
void ShiftMinutes(DateTime& dt, int minutes) {
    int64_t total = (DaysFromCivil(dt.year, dt.month, dt.day) * 1440) + dt.hour * 60 + dt.minute + minutes;
    int64_t days = total >= 0 ? total / 1440 : -((-total + 1439) / 1440);
    int64_t rest = total - days * 1440;
    CivilFromDays(days, dt.year, dt.month, dt.day);
    dt.hour = static_cast<int>(rest / 60);
    dt.minute = static_cast<int>(rest % 60);
}

int DaysInMonth(int y, int m) {
    static const int d[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (m == 2 && ((y % 4 == 0 && y % 100 != 0) || y % 400 == 0)) return 29;
    return d[m - 1];
}

bool Digits(std::string_view s, size_t& i, int count, int& out) {
    out = 0;
    for (int k = 0; k < count; ++k, ++i) {
        if (i >= s.size() || s[i] < '0' || s[i] > '9') return false;
        out = out * 10 + (s[i] - '0');
    }
    return true;
}

}  // namespace

namespace {

bool ParseDateTimeText(std::string_view s, DateTime& dt) {
    dt = DateTime{};
    if (s.size() == 19 && s[4] == '-' && s[7] == '-' && s[10] == ' ' && s[13] == ':' && s[16] == ':') {
        // the plain "YYYY-MM-DD HH:MM:SS" of every DATE, read in place
        auto two = [&s](size_t at) { return (s[at] - '0') * 10 + (s[at + 1] - '0'); };
        bool digits = true;
        for (size_t at : {0, 1, 2, 3, 5, 6, 8, 9, 11, 12, 14, 15, 17, 18}) digits = digits && s[at] >= '0' && s[at] <= '9';
        if (digits) {
            dt.year = two(0) * 100 + two(2);
            dt.month = two(5);
            dt.day = two(8);
            dt.hour = two(11);
            dt.minute = two(14);
            dt.second = two(17);
            return dt.month >= 1 && dt.month <= 12 && dt.day >= 1 && dt.day <= DaysInMonth(dt.year, dt.month) &&
                   dt.hour <= 23 && dt.minute <= 59 && dt.second <= 59;
        }
    }
    size_t i = 0;
    while (i < s.size() && s[i] == ' ') ++i;
    // a year before 1: "-YYYY" (Oracle's sign) or "YYYY ... BC" (PostgreSQL's era)
    const bool minus = i < s.size() && s[i] == '-';
    if (minus) ++i;
    if (!Digits(s, i, 4, dt.year) || i >= s.size() || s[i++] != '-') return false;
    if (minus) dt.year = -dt.year;
    if (!Digits(s, i, 2, dt.month) || i >= s.size() || s[i++] != '-') return false;
    if (!Digits(s, i, 2, dt.day)) return false;
    if (dt.month < 1 || dt.month > 12 || dt.day < 1 || dt.day > DaysInMonth(dt.year, dt.month)) return false;
    if (i < s.size() && (s[i] == ' ' || s[i] == 'T') && i + 1 < s.size() && s[i + 1] >= '0' && s[i + 1] <= '9') {
        ++i;
        if (!Digits(s, i, 2, dt.hour) || i >= s.size() || s[i++] != ':') return false;
        if (!Digits(s, i, 2, dt.minute)) return false;
        if (i < s.size() && s[i] == ':') {
            ++i;
            if (!Digits(s, i, 2, dt.second)) return false;
            if (i < s.size() && s[i] == '.') {
                ++i;
                int n = 0;
                uint32_t v = 0;
                while (i < s.size() && s[i] >= '0' && s[i] <= '9') {
                    if (n < 9) { v = v * 10 + static_cast<uint32_t>(s[i] - '0'); ++n; }
                    ++i;
                }
                while (n++ < 9) v *= 10;
                dt.nanos = v;
            }
        }
        if (dt.hour > 23 || dt.minute > 59 || dt.second > 59) return false;
    }
    while (i < s.size() && s[i] == ' ') ++i;
    auto era = [&]() {
        if (s.size() - i >= 2 && s[i] == 'B' && s[i + 1] == 'C' && dt.year > 0) {
            dt.year = -dt.year;
            i += 2;
            while (i < s.size() && s[i] == ' ') ++i;
        }
    };
    era();
    if (i < s.size()) {
        if (s[i] == 'Z') { dt.hasTz = true; ++i; }
        else if (s[i] == '+' || s[i] == '-') {
            int sign = s[i++] == '-' ? -1 : 1;
            int h, m;
            if (!Digits(s, i, 2, h) || i >= s.size() || s[i++] != ':' || !Digits(s, i, 2, m)) return false;
            if (h > 14 || m > 59) return false;
            dt.tzMinutes = sign * (h * 60 + m);
            dt.hasTz = true;
        }
        while (i < s.size() && s[i] == ' ') ++i;
        era();
        if (i != s.size()) return false;
    }
    return true;
}

}  // namespace

bool ParseDateTime(const std::string& s, DateTime& dt) { return ParseDateTimeText(s, dt); }

std::string FormatDateTime(const DateTime& dt, bool fraction, bool tz) {
    char b[64];
    // a year before 1 is PostgreSQL's "BC" year of the same number
    int n = std::snprintf(b, sizeof b, "%04d-%02d-%02d %02d:%02d:%02d", dt.year < 0 ? -dt.year : dt.year, dt.month, dt.day,
                          dt.hour, dt.minute, dt.second);
    std::string out(b, static_cast<size_t>(n));
    if (fraction) {
        std::snprintf(b, sizeof b, ".%09u", dt.nanos);
        out += b;
    }
    if (tz) {
        int m = dt.tzMinutes < 0 ? -dt.tzMinutes : dt.tzMinutes;
        std::snprintf(b, sizeof b, " %c%02d:%02d", dt.tzMinutes < 0 ? '-' : '+', m / 60, m % 60);
        out += b;
    }
    if (dt.year < 0) out += " BC";
    return out;
}

DateTime NowLocal(bool withTz) {
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    tm lt{};
    localtime_r(&ts.tv_sec, &lt);
    DateTime dt;
    dt.year = lt.tm_year + 1900;
    dt.month = lt.tm_mon + 1;
    dt.day = lt.tm_mday;
    dt.hour = lt.tm_hour;
    dt.minute = lt.tm_min;
    dt.second = lt.tm_sec;
    dt.nanos = static_cast<uint32_t>(ts.tv_nsec / 1000) * 1000;
    dt.tzMinutes = static_cast<int>(lt.tm_gmtoff / 60);
    dt.hasTz = withTz;
    return dt;
}

namespace {

void PutDate(Bytes& out, const DateTime& dt) {
    out.push_back(static_cast<uint8_t>(dt.year / 100 + 100));
    out.push_back(static_cast<uint8_t>(dt.year % 100 + 100));
    out.push_back(static_cast<uint8_t>(dt.month));
    out.push_back(static_cast<uint8_t>(dt.day));
    out.push_back(static_cast<uint8_t>(dt.hour + 1));
    out.push_back(static_cast<uint8_t>(dt.minute + 1));
    out.push_back(static_cast<uint8_t>(dt.second + 1));
}

void PutU32(Bytes& out, uint32_t v) {
    out.push_back(v >> 24); out.push_back((v >> 16) & 0xff); out.push_back((v >> 8) & 0xff); out.push_back(v & 0xff);
}

uint32_t GetU32(const uint8_t* p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; }

std::string Trimmed(const std::string& s) {
    size_t a = s.find_first_not_of(' '), b = s.find_last_not_of(' ');
    return a == std::string::npos ? "" : s.substr(a, b - a + 1);
}

// "[+-]D HH:MM:SS[.f]" -> image
Bytes EncodeIntervalDS(const std::string& text) {
    std::string s = Trimmed(text);
    // a zero interval reads as one of years and months
    if (s == "+00-00" || s == "-00-00") s = "+00 00:00:00";
    int sign = 1;
    size_t i = 0;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) sign = s[i++] == '-' ? -1 : 1;
    long days = 0;
    bool any = false;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') { days = days * 10 + (s[i++] - '0'); any = true; if (days > 999999999) break; }
    int h = 0, m = 0, sec = 0;
    uint32_t ns = 0;
    if (!any || i >= s.size() || s[i++] != ' ' || !Digits(s, i, 2, h) || i >= s.size() || s[i++] != ':' ||
        !Digits(s, i, 2, m) || i >= s.size() || s[i++] != ':' || !Digits(s, i, 2, sec))
        throw OraErr(1867, "the interval is invalid");
    if (i < s.size() && s[i] == '.') {
        ++i;
        int n = 0;
        while (i < s.size() && s[i] >= '0' && s[i] <= '9') { if (n < 9) { ns = ns * 10 + static_cast<uint32_t>(s[i] - '0'); ++n; } ++i; }
        while (n++ < 9) ns *= 10;
    }
    if (i != s.size() || h > 23 || m > 59 || sec > 59) throw OraErr(1867, "the interval is invalid");
    Bytes out;
    PutU32(out, static_cast<uint32_t>(sign * days + 0x80000000LL));
    out.push_back(static_cast<uint8_t>(sign * h + 60));
    out.push_back(static_cast<uint8_t>(sign * m + 60));
    out.push_back(static_cast<uint8_t>(sign * sec + 60));
    PutU32(out, static_cast<uint32_t>(sign * static_cast<int64_t>(ns) + 0x80000000LL));
    return out;
}

std::string DecodeIntervalDS(const Bytes& b) {
    if (b.size() < 11) throw ProtocolError("bad interval length");
    int64_t days = int64_t(GetU32(b.data())) - 0x80000000LL;
    int h = b[4] - 60, m = b[5] - 60, s = b[6] - 60;
    int64_t ns = int64_t(GetU32(b.data() + 7)) - 0x80000000LL;
    // the fields may differ in sign (clients send -1 day and +23 hours for
    // an hour back): the interval is their sum
    const int64_t kNsPerDay = 86400LL * 1000000000LL;
    int64_t rest = (int64_t(h) * 3600 + m * 60 + s) * 1000000000LL + ns;  // under 3 days
    days += rest / kNsPerDay;
    rest %= kNsPerDay;
    if (days > 0 && rest < 0) { --days; rest += kNsPerDay; }
    if (days < 0 && rest > 0) { ++days; rest -= kNsPerDay; }
    const bool neg = days < 0 || rest < 0;
    const uint64_t r = static_cast<uint64_t>(rest < 0 ? -rest : rest);
    char out[80];
    std::snprintf(out, sizeof out, "%c%lld %02llu:%02llu:%02llu.%09llu", neg ? '-' : '+', static_cast<long long>(std::llabs(days)),
                  static_cast<unsigned long long>(r / 3600000000000ULL), static_cast<unsigned long long>(r / 60000000000ULL % 60),
                  static_cast<unsigned long long>(r / 1000000000ULL % 60), static_cast<unsigned long long>(r % 1000000000ULL));
    return out;
}

Bytes EncodeIntervalYM(const std::string& text) {
    std::string s = Trimmed(text);
    int sign = 1;
    size_t i = 0;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) sign = s[i++] == '-' ? -1 : 1;
    long years = 0;
    bool any = false;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') { years = years * 10 + (s[i++] - '0'); any = true; if (years > 999999999) break; }
    int months = 0;
    if (!any || i >= s.size() || s[i++] != '-') throw OraErr(1867, "the interval is invalid");
    size_t st = i;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9' && i - st < 2) months = months * 10 + (s[i++] - '0');
    if (i == st || i != s.size() || months > 11) throw OraErr(1867, "the interval is invalid");
    Bytes out;
    PutU32(out, static_cast<uint32_t>(sign * years + 0x80000000LL));
    out.push_back(static_cast<uint8_t>(sign * months + 60));
    return out;
}

std::string DecodeIntervalYM(const Bytes& b) {
    if (b.size() < 5) throw ProtocolError("bad interval length");
    int64_t y = int64_t(GetU32(b.data())) - 0x80000000LL;
    int m = b[4] - 60;
    // years and months may differ in sign: the interval is their sum
    const int64_t total = y * 12 + m;
    const int64_t a = total < 0 ? -total : total;
    char out[40];
    std::snprintf(out, sizeof out, "%c%lld-%02lld", total < 0 ? '-' : '+', static_cast<long long>(a / 12),
                  static_cast<long long>(a % 12));
    return out;
}

Bytes EncodeDouble(double d) {
    uint64_t bits;
    std::memcpy(&bits, &d, 8);
    if (bits >> 63) bits = ~bits; else bits |= uint64_t(1) << 63;
    Bytes out(8);
    for (int k = 7; k >= 0; --k) { out[static_cast<size_t>(k)] = bits & 0xff; bits >>= 8; }
    return out;
}

Bytes EncodeFloat(float f) {
    uint32_t bits;
    std::memcpy(&bits, &f, 4);
    if (bits >> 31) bits = ~bits; else bits |= 0x80000000u;
    Bytes out;
    PutU32(out, bits);
    return out;
}

double DecodeDouble(const Bytes& b) {
    if (b.size() != 8) throw ProtocolError("bad BINARY_DOUBLE length");
    uint64_t bits = 0;
    for (uint8_t x : b) bits = bits << 8 | x;
    if (bits >> 63) bits &= ~(uint64_t(1) << 63); else bits = ~bits;
    double d;
    std::memcpy(&d, &bits, 8);
    return d;
}

double DecodeFloat(const Bytes& b) {
    if (b.size() != 4) throw ProtocolError("bad BINARY_FLOAT length");
    uint32_t bits = GetU32(b.data());
    if (bits >> 31) bits &= 0x7fffffffu; else bits = ~bits;
    float f;
    std::memcpy(&f, &bits, 4);
    return f;
}

// A value as text where a client asks for one: numbers in Oracle's text
// (".5", "-12.25"), raw bytes in hexadecimal.
std::string AsText(const SqlValue& v) {
    switch (v.kind) {
        case SqlValue::Int: return std::to_string(v.i);
        case SqlValue::Real: {
            std::string d;
            if (NumberAsOracleText(v, d)) return d;
            ValueAsDecimal(v, d);
            return d;
        }
        case SqlValue::Text:
            if (v.ora == kNumber) {
                std::string d;
                if (NumberAsOracleText(v, d)) return d;
            }
            return v.s;
        case SqlValue::Blob: return Hex(reinterpret_cast<const uint8_t*>(v.s.data()), v.s.size());
        default: return v.s;
    }
}

bool AsDouble(const SqlValue& v, double& d) {
    if (v.kind == SqlValue::Int) { d = static_cast<double>(v.i); return true; }
    if (v.kind == SqlValue::Real) { d = v.d; return true; }
    if (v.kind == SqlValue::Text) {
        char* end = nullptr;
        d = std::strtod(v.s.c_str(), &end);
        return end && *end == 0 && !v.s.empty();
    }
    return false;
}

}  // namespace

Bytes EncodeValue(const SqlValue& v, const ColumnType& t) {
    switch (t.oraType) {
        case kVarchar: case kChar: case kLong: case kVcs: case kRowid: {
            // a VARCHAR2 held as bytes goes as those bytes
            std::string s = v.kind == SqlValue::Blob && v.ora == kVarchar && t.csfrm != 2 ? v.s : AsText(v);
            if (t.oraType == kChar && t.size > 0 && s.size() < t.size) s.append(t.size - s.size(), ' ');
            if (t.csfrm == 2) return Utf8ToUtf16be(s);
            return Bytes(s.begin(), s.end());
        }
        case kNumber: case kBinaryInteger: {
            std::string d;
            if (!ValueAsDecimal(v, d)) throw OraErr(1722, "invalid number");
            return EncodeNumber(d);
        }
        case kBinaryDouble: case kBinaryFloat: {
            double d;
            if (!AsDouble(v, d)) throw OraErr(1722, "invalid number");
            return t.oraType == kBinaryDouble ? EncodeDouble(d) : EncodeFloat(static_cast<float>(d));
        }
        case kDate: case kTimestamp: case kTimestampLtz: case kTimestampTz: {
            DateTime dt;
            if (v.kind != SqlValue::Text || !ParseDateTime(v.s, dt)) throw OraErr(1861, "literal does not match format string");
            Bytes out;
            if (t.oraType == kTimestampTz) {
                DateTime utc = dt;
                ShiftMinutes(utc, -dt.tzMinutes);
                PutDate(out, utc);
                PutU32(out, dt.nanos);
                int m = dt.tzMinutes;
                out.push_back(static_cast<uint8_t>(m / 60 + 20));
                out.push_back(static_cast<uint8_t>(m % 60 + 60));
                return out;
            }
            PutDate(out, dt);
            if (t.oraType != kDate && dt.nanos) PutU32(out, dt.nanos);
            return out;
        }
        case kRaw: case kLongRaw:
            if (v.kind == SqlValue::Blob || v.kind == SqlValue::Text) return Bytes(v.s.begin(), v.s.end());
            throw OraErr(932, "inconsistent datatypes: expected BINARY got NUMBER");
        case kIntervalDS: return EncodeIntervalDS(AsText(v));
        case kIntervalYM: return EncodeIntervalYM(AsText(v));
        case kRef: {
            // a REF (an output of a block): its bytes from the composite's text
            Bytes ref;
            if (!RefBytesOfPgText(AsText(v), ref)) throw OraErr(22880, "invalid REF");
            return ref;
        }
        case kBoolean: {
            bool on = false;
            if (v.kind == SqlValue::Text) {
                on = v.s == "TRUE" || v.s == "true" || v.s == "t" || v.s == "1";
            } else {
                double d = 0;
                AsDouble(v, d);
                on = d != 0;
            }
            return on ? Bytes{1, 1} : Bytes{0};
        }
        default: throw OraErr(3115, "unsupported network datatype or representation");
    }
}

namespace {

SqlValue DecodeImage(const Bytes& b, uint8_t oraType, uint8_t csfrm) {
    switch (oraType) {
        case kVarchar: case kChar: case kLong: case kVcs: case kRowid:
            if (csfrm == 2) return SqlValue::OfText(Utf16beToUtf8(b));
            return SqlValue::OfText(std::string(b.begin(), b.end()));
        case kNumber: case kBinaryInteger: return NumericValue(DecodeNumber(b.data(), b.size()));
        case kBinaryDouble: return SqlValue::OfReal(DecodeDouble(b));
        case kBinaryFloat: return SqlValue::OfReal(DecodeFloat(b));
        case kDate: case kTimestamp: case kTimestampLtz: case kTimestampTz: {
            if (b.size() < 7) throw ProtocolError("bad date length");
            DateTime dt;
            dt.year = (b[0] - 100) * 100 + (b[1] - 100);
            dt.month = b[2];
            dt.day = b[3];
            dt.hour = b[4] - 1;
            dt.minute = b[5] - 1;
            dt.second = b[6] - 1;
            if (dt.month < 1 || dt.month > 12 || dt.day < 1 || dt.day > 31 || dt.hour < 0 || dt.hour > 23 ||
                dt.minute < 0 || dt.minute > 59 || dt.second < 0 || dt.second > 59)
                throw OraErr(1858, "a non-numeric character was found where a numeric was expected");
            if (b.size() >= 11) dt.nanos = GetU32(b.data() + 7) % 1000000000u;
            bool tz = false;
            if (oraType == kTimestampTz && b.size() >= 13 && b[11] && b[12] && !(b[11] & 0x80)) {
                dt.tzMinutes = (b[11] - 20) * 60 + (b[12] - 60);
                ShiftMinutes(dt, dt.tzMinutes);
                tz = true;
            }
            return SqlValue::OfText(FormatDateTime(dt, oraType != kDate, oraType == kTimestampTz ? true : tz));
        }
        case kRaw: case kLongRaw: return SqlValue::OfBlob(std::string(b.begin(), b.end()));
        case kIntervalDS: return SqlValue::OfText(DecodeIntervalDS(b));
        case kIntervalYM: return SqlValue::OfText(DecodeIntervalYM(b));
        case kBoolean: return SqlValue::OfInt(!b.empty() && b[0] == 1);
        default: throw OraErr(3115, "unsupported network datatype or representation");
    }
}

}  // namespace

SqlValue DecodeValue(const Bytes& b, uint8_t oraType, uint8_t csfrm) {
    SqlValue v = DecodeImage(b, oraType, csfrm);
    v.ora = oraType == kVcs || oraType == kChar || oraType == kLong || oraType == kRowid ? uint8_t(kVarchar) : oraType;
    return v;
}

namespace {

// NUMBER image of m x 100^-scale100, straight from the base-100 digits of m.
size_t ScaledImage(bool negative, uint64_t m, int scale100, uint8_t* out) {
    if (m == 0) { out[0] = 0x80; return 1; }
    // base-100 digits from the last: four at a time in 32-bit steps
    uint8_t pairs[10];
    int n = 0;
    while (m >= 100000000u) {
        auto group = static_cast<uint32_t>(m % 100000000u);
        m /= 100000000u;
        for (int k = 0; k < 4; ++k, group /= 100) pairs[n++] = static_cast<uint8_t>(group % 100);
    }
    for (auto v = static_cast<uint32_t>(m); v; v /= 100) pairs[n++] = static_cast<uint8_t>(v % 100);
    int low = 0;  // trailing zero pairs are implied
    while (pairs[low] == 0) ++low;
    const int exp100 = n - 1 - scale100;
    size_t k = 0;
    out[k++] = static_cast<uint8_t>(negative ? 62 - exp100 : 193 + exp100);
    if (negative) {
        for (int i = n - 1; i >= low; --i) out[k++] = static_cast<uint8_t>(101 - pairs[i]);
        out[k++] = 102;
    } else {
        for (int i = n - 1; i >= low; --i) out[k++] = static_cast<uint8_t>(pairs[i] + 1);
    }
    return k;
}

// NUMBER image of an integer.
size_t IntegerImage(int64_t v, uint8_t* out) {
    const bool negative = v < 0;
    const uint64_t m = negative ? uint64_t(0) - static_cast<uint64_t>(v) : static_cast<uint64_t>(v);
    return ScaledImage(negative, m, 0, out);
}

}  // namespace

namespace {

// NUMBER image of 0.DIGITS x 10^point (digits as text, no leading zero).
size_t DigitsImage(bool negative, const char* digits, int nd, long point, uint8_t* out) {
    while (nd > 0 && digits[nd - 1] == '0') --nd;
    int lead = 0;
    char pairsText[24];
    if (point % 2 != 0) { pairsText[0] = '0'; lead = 1; ++point; }
    std::memcpy(pairsText + lead, digits, static_cast<size_t>(nd));
    int len = nd + lead;
    if (len % 2) pairsText[len++] = '0';
    long exp100 = point / 2 - 1;
    if (exp100 > 62 || exp100 < -65) return 0;
    size_t k = 0;
    out[k++] = static_cast<uint8_t>(negative ? 62 - exp100 : 193 + exp100);
    for (int i = 0; i < len; i += 2) {
        int pair = (pairsText[i] - '0') * 10 + (pairsText[i + 1] - '0');
        out[k++] = static_cast<uint8_t>(negative ? 101 - pair : pair + 1);
    }
    if (negative) out[k++] = 102;
    return k;
}

}  // namespace

// NUMBER image of a plain decimal text ([-]digits[.digits], as PostgreSQL
// writes numerics) of up to 40 significant digits, without allocations; 0
// when the text is of another form or out of range (the general encoder
// then answers).
size_t NumberTextImage(std::string_view s, uint8_t* out) {
    size_t i = 0;
    const bool negative = !s.empty() && s[0] == '-';
    if (negative) ++i;
    char digits[48];
    int nd = 0;
    long point = 0;
    bool dot = false, any = false;
    for (; i < s.size(); ++i) {
        const char c = s[i];
        if (c >= '0' && c <= '9') {
            any = true;
            if (nd == 0 && c == '0') {
                if (dot) --point;
                continue;
            }
            if (nd == 40) return 0;
            digits[nd++] = c;
            if (!dot) ++point;
        } else if (c == '.' && !dot) {
            dot = true;
        } else {
            return 0;
        }
    }
    if (!any) return 0;
    while (nd > 0 && digits[nd - 1] == '0') --nd;
    if (nd == 0) { out[0] = 0x80; return 1; }
    int len = nd;
    char pairs[48];
    int lead = 0;
    if (point % 2 != 0) { pairs[0] = '0'; lead = 1; ++point; }
    std::memcpy(pairs + lead, digits, static_cast<size_t>(nd));
    len += lead;
    if (len % 2) pairs[len++] = '0';
    const long exp100 = point / 2 - 1;
    if (exp100 > 62 || exp100 < -65) return 0;
    size_t k = 0;
    out[k++] = static_cast<uint8_t>(negative ? 62 - exp100 : 193 + exp100);
    for (int p = 0; p < len; p += 2) {
        const int pair = (pairs[p] - '0') * 10 + (pairs[p + 1] - '0');
        out[k++] = static_cast<uint8_t>(negative ? 101 - pair : pair + 1);
    }
    if (negative && k < 21) out[k++] = 102;
    return k;
}

// NUMBER image of a double (15 significant digits) without allocations;
// 0 when the value has no image (not finite, out of range).
size_t DoubleImage(double d, uint8_t* out) {
    if (!std::isfinite(d)) return 0;
    if (d == 0) { out[0] = 0x80; return 1; }
    const bool negative = d < 0;
    const double a = negative ? -d : d;
    if (a < 1e11 && a >= 1e-4) {
        // a value whose ten-thousandfold rounds to a whole number m (below
        // 10^15): m / 10^4 is within one part in 2^53 of the double, far
        // inside the rounding margin of 15 digits, so it is the 15-digit
        // text's value too; m x 100^-2 gives its image
        const double m = a * 10000;
        if (m == static_cast<double>(static_cast<uint64_t>(m))) return ScaledImage(negative, static_cast<uint64_t>(m), 2, out);
    }
    char text[40];
    auto r = std::to_chars(text, text + sizeof text, d, std::chars_format::scientific, 14);
    if (r.ec != std::errc()) return 0;
    // text: [-]D.DDDDDDDDDDDDDDe[+-]XX
    const char* p = text;
    if (negative) ++p;
    char digits[16];
    int nd = 0;
    for (; p < r.ptr && *p != 'e'; ++p)
        if (*p >= '0' && *p <= '9') digits[nd++] = *p;
    if (p >= r.ptr) return 0;
    // The text is not NUL-terminated: read the exponent within its bounds.
    const char* ep = p + 1;
    if (ep < r.ptr && *ep == '+') ++ep;
    long e = 0;
    if (std::from_chars(ep, r.ptr, e).ec != std::errc()) return 0;
    // value = 0.DIGITS x 10^(e + 1)
    return DigitsImage(negative, digits, nd, e + 1, out);
}

namespace {

// DATE image of a date-time text; false when it is not one.
bool DateImageOf(std::string_view text, uint8_t* img) {
    DateTime dt;
    if (!ParseDateTimeText(text, dt)) return false;
    img[0] = static_cast<uint8_t>(dt.year / 100 + 100);
    img[1] = static_cast<uint8_t>(dt.year % 100 + 100);
    img[2] = static_cast<uint8_t>(dt.month);
    img[3] = static_cast<uint8_t>(dt.day);
    img[4] = static_cast<uint8_t>(dt.hour + 1);
    img[5] = static_cast<uint8_t>(dt.minute + 1);
    img[6] = static_cast<uint8_t>(dt.second + 1);
    return true;
}

}  // namespace

size_t IntegerNumberImage(int64_t v, uint8_t* out) { return IntegerImage(v, out); }
bool DateTextImage(std::string_view text, uint8_t* out) { return DateImageOf(text, out); }

void WriteRow(const std::vector<SqlValue>& row, const std::vector<ColumnType>& cols, TtcWriter& w,
              const LobColumnWriter* lobs) {
    w.UB1(7);
    for (size_t i = 0; i < cols.size() && i < row.size(); ++i) {
        const SqlValue& v = row[i];
        const ColumnType& t = cols[i];
        bool longType = t.oraType == kLong || t.oraType == kLongRaw || t.trailer;
        if (v.IsNull()) {
            w.UB1(0);
            if (longType) { w.UB1(0); w.UB1(0); }
            continue;
        }
        if (t.oraType == kClob || t.oraType == kBlob || t.oraType == kBfile || t.oraType == kCursor) {
            if (!lobs) throw OraErr(3115, "unsupported network datatype or representation");
            (*lobs)(v, t, i, w);
            continue;
        }
        if (v.kind == SqlValue::Int && t.oraType == kNumber) {
            uint8_t img[16];
            w.Run(img, IntegerImage(v.i, img));
            continue;
        }
        if (v.kind == SqlValue::Real && t.oraType == kNumber) {
            uint8_t img[24];
            size_t n = DoubleImage(v.d, img);
            if (n) { w.Run(img, n); continue; }
        }
        if (v.kind == SqlValue::Text && t.oraType == kDate) {
            uint8_t img[7];
            if (DateImageOf(v.s, img)) {
                w.Run(img, 7);
                continue;
            }
        }
        if (v.kind == SqlValue::Text && t.oraType == kVarchar && t.csfrm != 2) {
            if (v.s.empty()) w.UB1(0); else w.Run(v.s);
            continue;
        }
        if (t.oraType == kRowid) {
            WriteRowidValue(AsText(v), w);
            continue;
        }
        Bytes img = EncodeValue(v, t);
        if (img.empty()) w.UB1(0);
        else w.Run(img);
        if (longType) { w.UB1(0); w.UB1(0); }  // indicator, return code
    }
}

bool RowidOfText(const std::string& s, RowidParts& r) {
    if (s.size() != 18) return false;
    uint64_t parts[4] = {};
    const int widths[4] = {6, 3, 6, 3};
    size_t at = 0;
    for (int p = 0; p < 4; ++p) {
        for (int k = 0; k < widths[p]; ++k, ++at) {
            const char c = s[at];
            int d = c >= 'A' && c <= 'Z' ? c - 'A' : c >= 'a' && c <= 'z' ? c - 'a' + 26 : c >= '0' && c <= '9' ? c - '0' + 52
                  : c == '+' ? 62 : c == '/' ? 63 : -1;
            if (d < 0) return false;
            parts[p] = parts[p] << 6 | static_cast<uint64_t>(d);
        }
    }
    if (parts[0] > 0xffffffffu || parts[2] > 0xffffffffu) return false;
    r.object = static_cast<uint32_t>(parts[0]);
    r.file = static_cast<uint16_t>(parts[1]);
    r.block = static_cast<uint32_t>(parts[2]);
    r.row = static_cast<uint16_t>(parts[3]);
    return true;
}

// A ROWID in row data: the length of what follows, then object, file, a
// kind byte, block and row.
void WriteRowidValue(const std::string& text, TtcWriter& w) {
    RowidParts r;
    if (!RowidOfText(text, r)) throw OraErr(1410, "invalid ROWID");
    TtcWriter body;
    body.UB4(r.object);
    body.UB2(r.file);
    body.UB1(0);
    body.UB4(r.block);
    body.UB2(r.row);
    w.UB1(static_cast<uint8_t>(body.buf.size()));
    w.Raw(body.buf);
}

std::string RowidText(const RowidParts& r) {
    static const char* kDigits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    auto put = [&](uint64_t v, int width) {
        std::string part(static_cast<size_t>(width), 'A');
        for (int i = width - 1; i >= 0; --i) { part[static_cast<size_t>(i)] = kDigits[v & 63]; v >>= 6; }
        out += part;
    };
    put(r.object, 6);
    put(r.file, 3);
    put(r.block, 6);
    put(r.row, 3);
    return out;
}

std::string Utf16beToUtf8(const Bytes& b) {
    std::string out;
    for (size_t i = 0; i + 1 < b.size(); i += 2) {
        uint32_t c = uint32_t(b[i]) << 8 | b[i + 1];
        if (c >= 0xD800 && c < 0xDC00 && i + 3 < b.size()) {
            uint32_t lo = uint32_t(b[i + 2]) << 8 | b[i + 3];
            if (lo >= 0xDC00 && lo < 0xE000) { c = 0x10000 + ((c - 0xD800) << 10) + (lo - 0xDC00); i += 2; }
        }
        if (c < 0x80) out.push_back(static_cast<char>(c));
        else if (c < 0x800) { out.push_back(static_cast<char>(0xC0 | c >> 6)); out.push_back(static_cast<char>(0x80 | (c & 0x3F))); }
        else if (c < 0x10000) { out.push_back(static_cast<char>(0xE0 | c >> 12)); out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F))); out.push_back(static_cast<char>(0x80 | (c & 0x3F))); }
        else { out.push_back(static_cast<char>(0xF0 | c >> 18)); out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F))); out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F))); out.push_back(static_cast<char>(0x80 | (c & 0x3F))); }
    }
    return out;
}

Bytes Utf8ToUtf16be(const std::string& s) {
    Bytes out;
    auto put = [&](uint32_t u) { out.push_back(static_cast<uint8_t>(u >> 8)); out.push_back(static_cast<uint8_t>(u & 0xff)); };
    for (size_t i = 0; i < s.size();) {
        uint8_t c = static_cast<uint8_t>(s[i]);
        uint32_t cp;
        size_t len;
        if (c < 0x80) { cp = c; len = 1; }
        else if ((c >> 5) == 6) { cp = c & 0x1F; len = 2; }
        else if ((c >> 4) == 14) { cp = c & 0x0F; len = 3; }
        else if ((c >> 3) == 30) { cp = c & 0x07; len = 4; }
        else { cp = '?'; len = 1; }
        if (i + len > s.size()) { cp = '?'; len = 1; }
        for (size_t k = 1; k < len; ++k) cp = cp << 6 | (static_cast<uint8_t>(s[i + k]) & 0x3F);
        i += len;
        if (cp >= 0x10000) { cp -= 0x10000; put(0xD800 + (cp >> 10)); put(0xDC00 + (cp & 0x3FF)); }
        else put(cp);
    }
    return out;
}

bool NumberAsOracleText(const SqlValue& v, std::string& out) {
    std::string d;
    if (!ValueAsDecimal(v, d)) return false;
    try {
        Bytes img = EncodeNumber(d);
        out = DecodeNumber(img.data(), img.size());
        // Oracle writes no zero before the point: ".5", "-.25"
        size_t z = out[0] == '-' ? 1 : 0;
        if (out.size() > z + 1 && out[z] == '0' && out[z + 1] == '.') out.erase(z, 1);
        return true;
    } catch (const SqlError&) {
        return false;
    }
}

}  // namespace tsrv
