#include "ExactNumbers.h"

#include <atomic>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <shared_mutex>
#include <unordered_map>

#include "Values.h"

namespace tsrv {

namespace {

// The registry holds magnitudes: a decimal without its sign, the positive
// double standing for it and that double's NUMBER image.
struct Entry {
    std::string digits;
    uint8_t image[22] = {};
    uint8_t length = 0;
};

// Past this many decimals a long value keeps 15 digits, as a double does (the
// registry never forgets, so a client cannot make it grow without end).
constexpr size_t kMaxEntries = size_t(1) << 22;

class Registry {
public:
    bool Empty() const { return size_.load(std::memory_order_acquire) == 0; }

    // Calls f with the entry of a double's bits, if there is one. Most
    // doubles of a reply stand for nothing: a filter of the registered bits,
    // read without the lock, turns nearly all of them away.
    template <typename F>
    bool Find(uint64_t bits, F f) {
        const uint64_t h = Hash(bits);
        if (!(filter_[h / 64 % kFilterWords].load(std::memory_order_acquire) & (uint64_t(1) << (h % 64)))) return false;
        std::shared_lock<std::shared_mutex> g(lock_);
        auto it = byBits_.find(bits);
        if (it == byBits_.end()) return false;
        f(it->second);
        return true;
    }

    // The positive double for a magnitude text; the double of its first 15
    // digits when none is left for it.
    double Double(const std::string& digits) {
        {
            std::shared_lock<std::shared_mutex> g(lock_);
            auto it = byDigits_.find(digits);
            if (it != byDigits_.end()) return FromBits(it->second);
        }
        const double nearest = std::strtod(digits.c_str(), nullptr);
        // when no double is left for it: the double of its 15 digits, which
        // stands for no other decimal
        const double fallback = std::strtod(ShortText(nearest).c_str(), nullptr);
        // the side of the short decimal of the nearest double the value
        // lies on: the double found there keeps the order of the two
        const bool above = Compare(digits, ShortText(nearest)) > 0;
        Entry e;
        if (!MakeEntry(digits, e)) return fallback;
        std::unique_lock<std::shared_mutex> g(lock_);
        auto it = byDigits_.find(digits);
        if (it != byDigits_.end()) return FromBits(it->second);
        if (byBits_.size() >= kMaxEntries) return fallback;
        // the first free double from the nearest one on that side, else on
        // the other
        for (bool up : {above, !above}) {
            double d = nearest;
            for (int k = 0; k < 4096 && std::isfinite(d) && d > 0; ++k, d = std::nextafter(d, up ? HUGE_VAL : 0.0)) {
                if (Usable(d, e.digits) && !byBits_.count(ToBits(d))) {
                    Insert(ToBits(d), std::move(e));
                    return d;
                }
            }
        }
        return fallback;
    }

    // A stored pair, when it still fits the rules (a file may have been
    // edited or come from elsewhere).
    void Restore(uint64_t bits, const std::string& digits) {
        const double d = FromBits(bits);
        Entry e;
        if (!std::isfinite(d) || d <= 0 || !MakeEntry(digits, e) || !Usable(d, e.digits)) return;
        const double nearest = std::strtod(digits.c_str(), nullptr);
        if (std::fabs(d - nearest) > nearest * 1e-12) return;  // far from its value
        std::unique_lock<std::shared_mutex> g(lock_);
        if (byBits_.count(bits) || byDigits_.count(digits) || byBits_.size() >= kMaxEntries) return;
        Insert(bits, std::move(e));
    }

    template <typename F>
    void ForEach(F f) {
        std::shared_lock<std::shared_mutex> g(lock_);
        for (const auto& [bits, e] : byBits_) f(bits, e.digits);
    }

    static uint64_t ToBits(double d) {
        uint64_t b;
        std::memcpy(&b, &d, sizeof b);
        return b;
    }
    static double FromBits(uint64_t b) {
        double d;
        std::memcpy(&d, &b, sizeof d);
        return d;
    }

private:
    // A double for a magnitude: one no short decimal converts to, that
    // SQLite keeps as a double (it turns whole doubles of the 64-bit range
    // into integers in a NUMERIC column) and whose negation is no 64-bit
    // integer, unless it is the decimal's own value (2^63, whose negation
    // is the smallest 64-bit integer).
    static bool Usable(double d, const std::string& digits) {
        if (std::trunc(d) == d && d <= 9223372036854775808.0)
            return d == 9223372036854775808.0 && digits == "9223372036854775808";
        return !IsShortDouble(d);
    }

    static std::string ShortText(double d) {
        char text[40];
        auto r = std::to_chars(text, text + sizeof text, d, std::chars_format::scientific, 14);
        return std::string(text, r.ptr);
    }

    // Digits without leading or trailing zeros and the place of the point
    // (value = 0.DIGITS x 10^point) of an unsigned decimal text.
    static void Split(const std::string& text, std::string& digits, long& point) {
        digits.clear();
        point = 0;
        bool dot = false;
        size_t i = 0;
        for (; i < text.size(); ++i) {
            const char c = text[i];
            if (c == '.') { dot = true; continue; }
            if (c < '0' || c > '9') break;
            if (digits.empty() && c == '0') {
                if (dot) --point;
                continue;
            }
            digits.push_back(c);
            if (!dot) ++point;
        }
        if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) point += std::strtol(text.c_str() + i + 1, nullptr, 10);
        while (!digits.empty() && digits.back() == '0') digits.pop_back();
    }

    // <0, 0 or >0 as the unsigned decimal a is below, at or above b.
    static int Compare(const std::string& a, const std::string& b) {
        std::string da, db;
        long pa, pb;
        Split(a, da, pa);
        Split(b, db, pb);
        if (da.empty() || db.empty()) return da.empty() ? (db.empty() ? 0 : -1) : 1;
        if (pa != pb) return pa < pb ? -1 : 1;
        return da.compare(db);
    }

    // The image of a canonical magnitude; false for anything else.
    static bool MakeEntry(const std::string& digits, Entry& e) {
        if (digits.empty() || digits[0] == '-') return false;
        Bytes img;
        try {
            img = EncodeNumber(digits);
        } catch (const SqlError&) {
            return false;
        }
        if (img.size() < 2 || img.size() > sizeof e.image || DecodeNumber(img.data(), img.size()) != digits) return false;
        std::memcpy(e.image, img.data(), img.size());
        e.length = static_cast<uint8_t>(img.size());
        e.digits = digits;
        return true;
    }

    static uint64_t Hash(uint64_t bits) {
        bits ^= bits >> 29;
        bits *= 0xBF58476D1CE4E5B9ull;
        return bits ^ (bits >> 32);
    }

    void Insert(uint64_t bits, Entry e) {
        const uint64_t h = Hash(bits);
        filter_[h / 64 % kFilterWords].fetch_or(uint64_t(1) << (h % 64), std::memory_order_release);
        byDigits_[e.digits] = bits;
        byBits_.emplace(bits, std::move(e));
        size_.store(byBits_.size(), std::memory_order_release);
    }

    std::shared_mutex lock_;
    std::unordered_map<uint64_t, Entry> byBits_;
    std::unordered_map<std::string, uint64_t> byDigits_;
    std::atomic<size_t> size_{0};
    static constexpr size_t kFilterWords = 4096;
    std::atomic<uint64_t> filter_[kFilterWords] = {};
};

Registry& TheRegistry() {
    static Registry r;
    return r;
}

// Calls f with the magnitude entry of a double, if it stands for a decimal.
template <typename F>
bool Lookup(double d, F f) {
    Registry& r = TheRegistry();
    if (r.Empty() || !std::isfinite(d) || d == 0) return false;
    return r.Find(Registry::ToBits(std::fabs(d)), f);
}

void FnNumber(sqlite3_context* c, int, sqlite3_value** a) {
    if (sqlite3_value_type(a[0]) == SQLITE_NULL) { sqlite3_result_null(c); return; }
    const auto* p = reinterpret_cast<const char*>(sqlite3_value_text(a[0]));
    try {
        SqlValue v = NumericValue(p ? p : "");
        if (v.kind == SqlValue::Int) sqlite3_result_int64(c, v.i);
        else sqlite3_result_double(c, v.d);
    } catch (const SqlError& e) {
        sqlite3_result_error(c, e.what(), -1);
    }
}

}  // namespace

bool IsShortDouble(double d) {
    char text[40];
    auto r = std::to_chars(text, text + sizeof text, d, std::chars_format::scientific, 14);
    if (r.ec != std::errc()) return false;
    double back = 0;
    auto b = std::from_chars(text, r.ptr, back);
    return b.ec == std::errc() && back == d;
}

double ExactNumberDouble(const std::string& canonical) {
    const bool negative = !canonical.empty() && canonical[0] == '-';
    const double d = TheRegistry().Double(negative ? canonical.substr(1) : canonical);
    return negative ? -d : d;
}

bool ExactNumberText(double d, std::string& out) {
    return Lookup(d, [&](const Entry& e) { out = d < 0 ? "-" + e.digits : e.digits; });
}

size_t ExactNumberImage(double d, uint8_t* out) {
    size_t n = 0;
    Lookup(d, [&](const Entry& e) {
        n = e.length;
        if (d > 0) {
            std::memcpy(out, e.image, n);
            return;
        }
        // a negative image: exponent and base-100 digits complemented, and
        // the closing 102 below 20 digits
        out[0] = static_cast<uint8_t>(255 - e.image[0]);
        for (size_t i = 1; i < n; ++i) out[i] = static_cast<uint8_t>(102 - e.image[i]);
        if (n - 1 < 20) out[n++] = 102;
    });
    return n;
}

void LoadExactNumbers(sqlite3* db) {
    sqlite3_exec(db, "CREATE TABLE IF NOT EXISTS ora_exact_numbers(bits INTEGER PRIMARY KEY, digits TEXT)", nullptr,
                 nullptr, nullptr);
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db, "SELECT bits, digits FROM ora_exact_numbers", -1, &st, nullptr) == SQLITE_OK) {
        while (sqlite3_step(st) == SQLITE_ROW) {
            const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(st, 1));
            if (text) TheRegistry().Restore(static_cast<uint64_t>(sqlite3_column_int64(st, 0)), text);
        }
    }
    sqlite3_finalize(st);
}

void SaveExactNumbers(sqlite3* db) {
    if (TheRegistry().Empty()) return;
    sqlite3_exec(db, "CREATE TABLE IF NOT EXISTS ora_exact_numbers(bits INTEGER PRIMARY KEY, digits TEXT)", nullptr,
                 nullptr, nullptr);
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db, "INSERT OR IGNORE INTO ora_exact_numbers VALUES(?1, ?2)", -1, &st, nullptr) == SQLITE_OK) {
        sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
        TheRegistry().ForEach([st](uint64_t bits, const std::string& digits) {
            sqlite3_bind_int64(st, 1, static_cast<sqlite3_int64>(bits));
            sqlite3_bind_text(st, 2, digits.data(), static_cast<int>(digits.size()), SQLITE_TRANSIENT);
            sqlite3_step(st);
            sqlite3_reset(st);
        });
        sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    }
    sqlite3_finalize(st);
}

void RegisterExactNumbers(sqlite3* db) {
    sqlite3_create_function_v2(db, "ora_number", 1, SQLITE_UTF8 | SQLITE_DETERMINISTIC, nullptr, FnNumber, nullptr,
                               nullptr, nullptr);
}

}  // namespace tsrv
