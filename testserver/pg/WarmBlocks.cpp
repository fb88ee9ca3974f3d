/*
 * Remembers recent calls for one user and one set of settings, newest first, and runs them on a
 * connection in read-only transactions that are rolled back. Note fills the list, and Warm copies
 * it under lock_ and runs the calls without holding that lock. SideLock admits several holders of
 * one side but never both sides at once; Warm only tries for its side, so it gives way to DDL.
 */
#include "pg/WarmBlocks.h"

#include <algorithm>
#include <cctype>

namespace tsrv {

namespace {

constexpr const char* kUndefinedFunction = "42883";

// Words of a block's text that call for something a rollback does not undo.
constexpr const char* kLasting[] = {"random",     "setseed", "advisory",  "sleep",      "prepare",
                                    "deallocate", "dblink",  "dbms_pipe", "dbms_alert", "dbms_lock"};

std::string Lower(const std::string& s) {
    std::string out(s);
    for (char& ch : out) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    return out;
}

}  // namespace

bool WarmBlocks::Warmable(const std::string& body) {
    const std::string text = Lower(body);
    // A plain substring search, so a longer word such as "randomize" also rules a block out.
    for (const char* w : kLasting)
        if (text.find(w) != std::string::npos) return false;
    return true;
}

void WarmBlocks::Note(const std::string& user, const std::string& settings, const std::string& body,
                      const std::string& call) {
    if (!Warmable(body)) return;
    std::lock_guard<std::mutex> g(lock_);
    // The list serves a single user and settings; a change of either drops all earlier calls.
    if (user != user_ || settings != settings_) {
        calls_.clear();
        user_ = user;
        settings_ = settings;
    }
    auto it = std::find(calls_.begin(), calls_.end(), call);
    // Already the newest. The second test matters for an empty list, where begin and end are
    // equal.
    if (it == calls_.begin() && it != calls_.end()) return;
    if (it != calls_.end()) calls_.erase(it);
    calls_.push_front(call);
    if (calls_.size() > kMostBlocks) calls_.pop_back();
}

std::vector<std::string> WarmBlocks::Calls() {
    std::lock_guard<std::mutex> g(lock_);
    return {calls_.begin(), calls_.end()};
}

void SideLock::Lock(Side side) {
    std::unique_lock<std::mutex> g(m_);
    // Counted while waiting so that TryLock on the other side fails and cannot keep this one out.
    ++waiting_[side];
    free_.wait(g, [&] { return held_[1 - side] == 0; });
    --waiting_[side];
    ++held_[side];
}

bool SideLock::TryLock(Side side) {
    std::lock_guard<std::mutex> g(m_);
    if (held_[1 - side] != 0 || waiting_[1 - side] != 0) return false;
    ++held_[side];
    return true;
}

void SideLock::Unlock(Side side) {
    {
        std::lock_guard<std::mutex> g(m_);
        --held_[side];
    }
    free_.notify_all();
}

std::string WarmBlocks::Warm(PgConn& c) {
    std::string user, settings;
    std::vector<std::string> calls;
    {
        std::lock_guard<std::mutex> g(lock_);
        user = user_;
        settings = settings_;
        calls.assign(calls_.begin(), calls_.end());
    }
    if (calls.empty()) return "";
    // the session's settings (the names and literals of the body mean what
    // they will mean to it); a block that waits or loops is stopped soon
    const std::string begin = "BEGIN TRANSACTION READ ONLY; SET LOCAL statement_timeout = '200ms'; " + settings;
    for (const std::string& call : calls) {
        const SideLock::Held quiet = ddl_.TryLock(SideLock::sdWarm) ? SideLock::Held(&ddl_, SideLock::sdWarm) : SideLock::Held();
        if (!quiet.Owns()) continue;  // a DDL runs: the block stays cold
        try {
            c.Run(begin);
            c.Run(call);
        } catch (const PgFailure& f) {
            if (f.error.sqlstate == kUndefinedFunction) {
                std::lock_guard<std::mutex> g(lock_);
                // A call whose function no longer exists is forgotten; after other failures it
                // stays listed.
                calls_.erase(std::remove(calls_.begin(), calls_.end(), call), calls_.end());
            }
        }
        // Runs after success and failure alike, since a failed transaction must end before the
        // next BEGIN.
        c.Run("ROLLBACK");
    }
    return user;
}

}  // namespace tsrv
