/*
 * Tracks each unprepared branch in a map under lock_, while prepared ones are looked up in
 * PostgreSQL over one shared control connection under controlLock_. A branch enters through Start,
 * moves between attached and left through Leave and Take, and goes out through Ended, Remove or a
 * passed deadline. The backend moves with it: the map owns it while the branch is left, the caller
 * otherwise.
 */
#include "pg/GlobalBranches.h"

namespace tsrv {

// No timer runs this: an expired branch keeps its backend until the next call that sweeps.
void GlobalBranches::Sweep() {
    const auto now = std::chrono::steady_clock::now();
    for (auto it = branches_.begin(); it != branches_.end();) {
        // a left branch past its time is rolled back (its backend closed)
        if (it->second.sessionId == 0 && it->second.timed && it->second.deadline <= now) it = branches_.erase(it);
        else ++it;
    }
}

GlobalBranches::Where GlobalBranches::Find(const std::string& gid, int* sessionId) {
    {
        std::lock_guard<std::mutex> g(lock_);
        Sweep();
        auto it = branches_.find(gid);
        if (it != branches_.end()) {
            if (sessionId) *sessionId = it->second.sessionId;
            return it->second.sessionId != 0 ? Where::kAttached : Where::kDetached;
        }
    }
    // Asked after lock_ is released, so a slow query here does not hold up the other sessions'
    // branches.
    return IsPrepared(gid) ? Where::kPrepared : Where::kNone;
}

bool GlobalBranches::Start(const std::string& gid, int sessionId) {
    std::lock_guard<std::mutex> g(lock_);
    Sweep();
    // lock_ stays held during the query, so two sessions cannot both find the name free and start
    // it.
    if (branches_.count(gid) || IsPrepared(gid)) return false;
    branches_[gid].sessionId = sessionId;
    return true;
}

bool GlobalBranches::Take(const std::string& gid, int sessionId, std::unique_ptr<PgConn>& conn,
                          uint32_t& timeoutSeconds) {
    std::lock_guard<std::mutex> g(lock_);
    Sweep();
    auto it = branches_.find(gid);
    if (it == branches_.end() || it->second.sessionId != 0) return false;
    it->second.sessionId = sessionId;
    it->second.timed = false;
    timeoutSeconds = it->second.timeout;
    // The entry stays, without a backend, so the name remains taken while the session works.
    conn = std::move(it->second.conn);
    return true;
}

bool GlobalBranches::Leave(const std::string& gid, std::unique_ptr<PgConn>& conn, uint32_t timeoutSeconds) {
    std::lock_guard<std::mutex> g(lock_);
    Sweep();
    size_t left = 0;
    for (const auto& [name, b] : branches_) left += b.sessionId == 0 ? 1 : 0;
    // Checked before conn is moved, so a refused caller still owns its backend; with 63 left one
    // more fits, with 64 none.
    if (left >= kMaxLeft) return false;
    Branch& b = branches_[gid];
    b.sessionId = 0;
    b.conn = std::move(conn);
    b.timeout = timeoutSeconds;
    b.timed = timeoutSeconds > 0;
    if (b.timed) b.deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeoutSeconds);
    return true;
}

bool GlobalBranches::Remove(const std::string& gid, std::unique_ptr<PgConn>& conn) {
    std::lock_guard<std::mutex> g(lock_);
    Sweep();
    auto it = branches_.find(gid);
    if (it == branches_.end() || it->second.sessionId != 0) return false;
    conn = std::move(it->second.conn);
    branches_.erase(it);
    return true;
}

void GlobalBranches::Ended(const std::string& gid) {
    std::lock_guard<std::mutex> g(lock_);
    branches_.erase(gid);
}

PgConn& GlobalBranches::Control() {
    if (!control_) control_ = std::make_unique<PgConn>(conninfo_);
    return *control_;
}

bool GlobalBranches::IsPrepared(const std::string& gid) {
    std::lock_guard<std::mutex> g(controlLock_);
    try {
        PgResult r = Control().Exec(
            "SELECT 1 FROM pg_catalog.pg_prepared_xacts WHERE gid = $1 AND database = current_database()",
            {PgParam{0, false, false, gid}});
        return r.Rows() > 0;
    } catch (const PgFailure&) {
        return false;
    } catch (const std::exception&) {
        // Dropped so that the next Control() connects anew; a PgFailure keeps the connection.
        control_.reset();
        throw;
    }
}

void GlobalBranches::FinishPrepared(const std::string& gid, bool commit) {
    std::lock_guard<std::mutex> g(controlLock_);
    try {
        PgConn& c = Control();
        // These commands take no $1 parameter, so the name goes into the text as a quoted literal.
        c.Run((commit ? "COMMIT PREPARED " : "ROLLBACK PREPARED ") + c.Literal(gid));
    } catch (const PgFailure&) {
        throw;
    } catch (const std::exception&) {
        control_.reset();
        throw;
    }
}

}  // namespace tsrv
