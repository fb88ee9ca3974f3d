#include "dialect/MultiRowInsert.h"

#include <algorithm>
#include <cctype>
#include <string_view>

namespace tsrv {

namespace {

constexpr const char* kRowidReturning = " RETURNING tableoid, ctid";

bool WordAt(const std::string& s, size_t i, const char* w) {
    size_t k = 0;
    for (; w[k]; ++k)
        if (i + k >= s.size() || std::toupper(static_cast<unsigned char>(s[i + k])) != w[k]) return false;
    auto wordChar = [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '$'; };
    return (i == 0 || !wordChar(s[i - 1])) && (i + k >= s.size() || !wordChar(s[i + k]));
}

// Past a quoted text starting at i ('...' or "..." with doubled quotes),
// or npos when it does not end.
size_t PastQuoted(const std::string& s, size_t i) {
    const char q = s[i];
    for (size_t k = i + 1; k < s.size(); ++k) {
        if (s[k] != q) continue;
        if (k + 1 < s.size() && s[k + 1] == q) { ++k; continue; }
        return k + 1;
    }
    return std::string::npos;
}

bool WordChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

// The row between its parameters holds constants, NULL, DEFAULT and casts
// only: each word is one of those keywords or a type name after AS or ::.
bool PlainRow(const std::vector<std::string>& pieces) {
    bool typeNext = false;
    for (const std::string& p : pieces) {
        for (size_t k = 0; k < p.size();) {
            const char c = p[k];
            if (c == '\'' || c == '"') {
                k = PastQuoted(p, k);
                if (k == std::string::npos) return false;
                continue;
            }
            if (std::isdigit(static_cast<unsigned char>(c))) {
                while (k < p.size() && (WordChar(p[k]) || p[k] == '.')) ++k;
                continue;
            }
            if (WordChar(c)) {
                size_t e = k;
                while (e < p.size() && WordChar(p[e])) ++e;
                std::string w;
                for (size_t i = k; i < e; ++i) w.push_back(static_cast<char>(std::toupper(static_cast<unsigned char>(p[i]))));
                k = e;
                if (typeNext) {
                    // a qualified name and its modifiers belong to the type
                    typeNext = k < p.size() && p[k] == '.';
                    continue;
                }
                if (w == "AS") typeNext = true;
                else if (w != "CAST" && w != "NULL" && w != "DEFAULT" && w != "TRUE" && w != "FALSE") return false;
                continue;
            }
            if (c == ':' && k + 1 < p.size() && p[k + 1] == ':') {
                typeNext = true;
                k += 2;
                continue;
            }
            if (c == '.' && typeNext) { ++k; continue; }
            if (std::isspace(static_cast<unsigned char>(c))) { ++k; continue; }
            if (std::string_view(",()+-.").find(c) == std::string_view::npos) return false;
            ++k;
        }
    }
    return true;
}

}  // namespace

MultiRowInsert::MultiRowInsert(const std::string& sql, size_t params) : params_(params) {
    size_t i = 0;
    while (i < sql.size() && std::isspace(static_cast<unsigned char>(sql[i]))) ++i;
    if (!WordAt(sql, i, "INSERT") || params == 0) return;
    // one pass: the row after the one VALUES at depth 0; anything the pass
    // cannot vouch for (comments, E'' or dollar quoting, a parameter outside
    // the row) leaves the statement as it is
    size_t open = std::string::npos, close = std::string::npos, valuesAt = 0, columns = std::string::npos;
    int depth = 0;
    std::string piece;
    for (size_t k = i; k < sql.size();) {
        const char c = sql[k];
        const bool inRow = open != std::string::npos && close == std::string::npos;
        if (c == '\'' || c == '"') {
            if (c == '\'' && k > 0 && (sql[k - 1] == 'E' || sql[k - 1] == 'e')) return;
            const size_t e = PastQuoted(sql, k);
            if (e == std::string::npos) return;
            if (inRow) piece.append(sql, k, e - k);
            k = e;
            continue;
        }
        if ((c == '-' && k + 1 < sql.size() && sql[k + 1] == '-') || (c == '/' && k + 1 < sql.size() && sql[k + 1] == '*'))
            return;
        if (c == '$') {
            size_t e = k + 1;
            while (e < sql.size() && std::isdigit(static_cast<unsigned char>(sql[e]))) ++e;
            if (!inRow || e == k + 1 || e - k > 6) return;
            const size_t n = std::stoul(sql.substr(k + 1, e - k - 1));
            if (n < 1 || n > params) return;
            pieces_.push_back(piece);
            piece.clear();
            numbers_.push_back(n);
            k = e;
            continue;
        }
        if (c == '(' && depth == 0 && open == std::string::npos && columns == std::string::npos) columns = k;
        if (c == '(') ++depth;
        if (c == ')') {
            if (--depth < 0) return;
            if (inRow && depth == 0) {
                close = k;
                ++k;
                continue;
            }
        }
        if (close != std::string::npos) break;  // past the row
        if (open == std::string::npos && depth == 0 && WordAt(sql, k, "VALUES")) {
            size_t p = k + 6;
            while (p < sql.size() && std::isspace(static_cast<unsigned char>(sql[p]))) ++p;
            if (p >= sql.size() || sql[p] != '(') return;
            head_ = sql.substr(0, p);
            insertHead_ = sql.substr(0, k);
            valuesAt = k;
            open = p;
            depth = 1;
            k = p + 1;
            continue;
        }
        if (inRow) piece.push_back(c);
        ++k;
    }
    if (close == std::string::npos) return;
    tail_ = sql.substr(close + 1);
    if (!tail_.empty() && tail_ != kRowidReturning) return;
    pieces_.push_back(piece);
    if (!PlainRow(pieces_)) return;
    // the table: after INTO, up to its column list or VALUES
    size_t into = std::string::npos;
    for (size_t k = i; k + 4 <= head_.size(); ++k)
        if (WordAt(head_, k, "INTO")) { into = k + 4; break; }
    if (into == std::string::npos || into >= std::min(columns, valuesAt)) return;
    const size_t end = std::min(columns, valuesAt);
    size_t a = into, b = end;
    while (a < b && std::isspace(static_cast<unsigned char>(head_[a]))) ++a;
    while (b > a && std::isspace(static_cast<unsigned char>(head_[b - 1]))) --b;
    if (a == b) return;
    table_ = head_.substr(a, b - a);
    usable_ = true;
    // $1, $2, ... $n: blank pieces around them, a comma between
    auto blankBut = [](const std::string& piece, std::string_view rest) {
        std::string t;
        for (char c : piece)
            if (!std::isspace(static_cast<unsigned char>(c))) t.push_back(c);
        return t == rest;
    };
    paramsInOrder_ = numbers_.size() == params_ && blankBut(pieces_.front(), "") && blankBut(pieces_.back(), "");
    for (size_t k = 0; paramsInOrder_ && k < numbers_.size(); ++k)
        paramsInOrder_ = numbers_[k] == k + 1 && (k == 0 || blankBut(pieces_[k], ","));
}

std::string MultiRowInsert::ArraysText() const {
    std::string out = insertHead_ + "SELECT * FROM ROWS FROM (";
    for (size_t k = 1; k <= params_; ++k) {
        if (k > 1) out += ", ";
        out += "pg_catalog.unnest($" + std::to_string(k) + ")";
    }
    return out + ")" + tail_;
}

std::string MultiRowInsert::Text(size_t rows) const {
    std::string out = head_;
    for (size_t r = 0; r < rows; ++r) {
        out += r == 0 ? "(" : ", (";
        for (size_t k = 0; k < numbers_.size(); ++k) {
            out += pieces_[k];
            out += '$';
            out += std::to_string(numbers_[k] + r * params_);
        }
        out += pieces_.back();
        out += ')';
    }
    return out + tail_;
}

}  // namespace tsrv
